/*
 * CZentrel: notifications about configured slaves: state changes, unexpected
 * states and AL-status errors (single and collective), init-command errors,
 * answered CoE init commands, slave-to-slave mailbox errors, mailbox
 * transfers, and the errors of the master's own init commands. The
 * state-change record and the collective records are used only from the job
 * task's master timer; the others are built in a slot.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcLog.h"
#include "EcSlave.h"
#include "EcText.h"

namespace {

const EC_T_DWORD EC_TEXT_ID_STATE_NAME        = 0x240; /* + EC_T_STATE: "INIT", "PREOP", ... */
// CopyBoundedText works on a zeroed buffer and stops at this count, so at least the last two bytes
// of a comment field stay zero and the text is terminated however long the source is.
const EC_T_DWORD EC_MAX_COMMENT_CHARS         = EC_INITCMD_COMMENT_LEN - 2;
// The same reserve of two bytes applies to the transition name.
const EC_T_DWORD EC_MAX_TRANSITION_NAME_CHARS = EC_INITCMD_STATECHANGE_NAME_LEN - 2;

/* the AL state a state-change log line names */
const EC_T_CHAR* StateChangedName(EC_T_BYTE byState)
{
    // Only known states are turned into a text id. OP, for example, has the value 8 and gives id
    // 0x248. A value between the known ones, such as 5, would select an id that names no state, so
    // it gets the fixed text instead.
    switch (byState) {
    case eEcatState_UNKNOWN:
    case eEcatState_INIT:
    case eEcatState_PREOP:
    case eEcatState_BOOTSTRAP:
    case eEcatState_SAFEOP:
    case eEcatState_OP:
        return EcErrorText(EC_TEXT_ID_STATE_NAME + byState);
    default:
        return "STATE INVALID";
    }
}

/* at most dwMaxChars of a text of dwLen bytes (which need not be terminated), zero-padded */
EC_T_VOID CopyBoundedText(EC_T_CHAR* pDst, EC_T_DWORD dwDstSize, const EC_T_CHAR* szSrc, EC_T_DWORD dwLen,
                          EC_T_DWORD dwMaxChars)
{
    // Zeroing the whole target first provides both the padding and the terminator. This relies on
    // dwMaxChars being smaller than dwDstSize, since the loop does not check the target size
    // itself.
    memset(pDst, 0, dwDstSize);
    EC_T_DWORD dwCopy = EC_MIN(dwLen, dwMaxChars);
    // Copying ends at whichever comes first: the given length, the limit or a zero byte. With
    // dwLen 10 and the text "PDO" only three characters are copied. A null source gives an empty
    // text.
    for (EC_T_DWORD i = 0; (szSrc != EC_NULL) && (i < dwCopy) && (szSrc[i] != '\0'); i++) {
        pDst[i] = szSrc[i];
    }
}

/* the transition's name and the comment of an init-command error record */
EC_T_VOID FillInitCmdErrDesc(EC_T_INITCMD_ERR_DESC* pDesc, const EC_T_CHAR* szName, EC_T_INITCMD_ERR_TYPE eErrorType,
                             const EC_T_CHAR* szComment, EC_T_DWORD dwCommentLen)
{
    // The name is measured with strlen, so it must be a terminated, non-null string. The comment
    // comes with its own length instead, because it may lack a terminator.
    CopyBoundedText(pDesc->achStateChangeName, sizeof(pDesc->achStateChangeName), szName, (EC_T_DWORD)strlen(szName),
                    EC_MAX_TRANSITION_NAME_CHARS);
    pDesc->EErrorType = eErrorType;
    CopyBoundedText(pDesc->szComment, sizeof(pDesc->szComment), szComment, dwCommentLen, EC_MAX_COMMENT_CHARS);
}

// Without a bus slave this gives the marker DEVICE_STATE_UNKNOWN, not 0. Callers that report a
// state have to handle that case separately before applying the state mask.
EC_T_WORD BusAlStatus(const CEcSlave* pSlave)
{
    return (pSlave->m_pBusSlave == EC_NULL) ? DEVICE_STATE_UNKNOWN : pSlave->m_pBusSlave->m_wAlStatus;
}

} // namespace

// The slave id is the index into the table of configured slaves: with 3 slaves, 0 to 2 are valid.
// Larger ids and a table that does not exist yet give EC_NULL, which callers have to check.
CEcSlave* CZentrel::CfgSlaveById(EC_T_DWORD dwSlaveId) const
{
    return ((m_ppEcSlave == EC_NULL) || (dwSlaveId >= m_nCfgSlaveCount)) ? EC_NULL : m_ppEcSlave[dwSlaveId];
}

/* ---- slave state ------------------------------------------------------------------------- */

EC_T_VOID CZentrel::NotifySlaveStateChanged(EC_T_DWORD dwSlaveId)
{
    CEcSlave* pSlave = CfgSlaveById(dwSlaveId);
    if (pSlave == EC_NULL) {
        return;
    }
    // The remembered pair of current and expected state is cleared before any of the returns
    // below. NotifySlaveUnexpectedState can then report the same deviation again after a state
    // change instead of treating it as already told.
    pSlave->m_wUnexpStateCurAlStatusNotified = DEVICE_STATE_UNKNOWN;
    pSlave->m_wUnexpStateExpAlStatusNotified = DEVICE_STATE_UNKNOWN;
    EC_T_WORD wAlStatus = BusAlStatus(pSlave);
    // Nothing is sent while the slave's state machine has no known state, or when this AL status
    // was already told. The comparison uses the whole AL status before masking, so a change
    // outside the state bits also counts as a change.
    if ((pSlave->m_wCurrStateMachDevState == DEVICE_STATE_UNKNOWN) || (wAlStatus == pSlave->m_wAlStatusNotified)) {
        return;
    }
    // The case without bus slave is handled apart because masking the unknown marker would leave
    // arbitrary state bits. The record then carries state 0.
    EC_T_BYTE byState = (pSlave->m_pBusSlave == EC_NULL) ? (EC_T_BYTE)0 : (EC_T_BYTE)(wAlStatus & DEVICE_STATE_MASK);
    // The single and the collective notification have separate masks. With both enabled, one
    // change is reported in both ways.
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVE_STATECHANGED)) {
        EC_T_SLAVE_STATECHANGED_NTFY_DESC* pDesc = &m_oNotificationSm.Notification.desc.SlaveStateChangedDesc;
        pSlave->GetSlaveProp(&pDesc->SlaveProp);
        pDesc->newState = (EC_T_STATE)byState;
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SLAVE_STATECHANGED (%d, %s)\n",
                  (EC_T_INT)pSlave->m_wFixedAddr, StateChangedName(byState));
        Notify(EC_NOTIFY_SLAVE_STATECHANGED, 0, &m_oNotificationSm, sizeof(EC_T_SLAVE_STATECHANGED_NTFY_DESC));
    }
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_STATECHANGED)) {
        EC_T_SLAVES_STATECHANGED_NTFY_DESC* pColl = &m_SlavesStateChangedNotifyDesc;
        // wCount is the index of the next free entry, so it must be below the array size on entry.
        // The method relies on CollectiveSendNow asking for a send before the array is full.
        pColl->SlaveStates[pColl->wCount].wStationAddress = pSlave->GetCfgFixedAddr();
        pColl->SlaveStates[pColl->wCount].byState         = byState;
        pColl->wCount++;
        if (CollectiveSendNow(pColl->wCount)) {
            NotifySlavesStateChanged();
        }
    }
    // Stored whatever the masks say. A change that happened while masked is therefore not reported
    // later when the mask is opened.
    pSlave->m_wAlStatusNotified = wAlStatus;
}

EC_T_VOID CZentrel::NotifySlaveUnexpectedState(EC_T_DWORD dwSlaveId, EC_T_WORD wExpState)
{
    CEcSlave* pSlave = CfgSlaveById(dwSlaveId);
    if (pSlave == EC_NULL) {
        return;
    }
    EC_T_WORD wAlStatus = BusAlStatus(pSlave);
    /* the raw state, 0 without bus slave; undefined (0xFFEF) when 0 */
    EC_T_WORD wRawState = (pSlave->m_pBusSlave == EC_NULL) ? (EC_T_WORD)0 : (EC_T_WORD)(wAlStatus & DEVICE_STATE_MASK);
    EC_T_WORD wCurState = (wRawState == 0) ? DEVICE_STATE_UNKNOWN : wRawState;
    // Three cases stay silent: no expected state, the expected state reached, or the same pair
    // already told. With OP (8) expected and SAFEOP (4) found, the first call reports and a second
    // one does not; if the slave then drops to PREOP (2), the pair differs and is reported again.
    if ((wExpState == 0) || (wCurState == wExpState) ||
        ((wCurState == pSlave->m_wUnexpStateCurAlStatusNotified) &&
         (wExpState == pSlave->m_wUnexpStateExpAlStatusNotified))) {
        return;
    }
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVE_UNEXPECTED_STATE)) {
        EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_SLAVE_UNEXPECTED_STATE);
        // A missing slot loses only the single notification. The collective entry and the
        // remembered values below are still written.
        if (pSlot != EC_NULL) {
            EC_T_SLAVE_UNEXPECTED_STATE_DESC* pDesc =
                &pSlot->uNotification.ErrorNotification.desc.SlaveUnexpectedStateDesc;
            pSlave->GetSlaveProp(&pDesc->SlaveProp);
            // The record carries the raw state, 0 when there is none, while the log line and the
            // comparison use the undefined marker so that the text function gets a defined device
            // state.
            pDesc->curState = (EC_T_STATE)wRawState;
            pDesc->expState = (EC_T_STATE)wExpState;
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SLAVE_UNEXPECTED_STATE (%d, %s, %s)\n",
                      (EC_T_INT)pSlave->m_wFixedAddr, CEcSlave::GetDeviceStateText(wCurState),
                      CEcSlave::GetDeviceStateText(wExpState));
            NotifyAndFree(EC_NOTIFY_SLAVE_UNEXPECTED_STATE, pSlot,
                          EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_SLAVE_UNEXPECTED_STATE_DESC));
        }
    }
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_UNEXPECTED_STATE)) {
        EC_T_SLAVES_UNEXPECTED_STATE_DESC* pColl = &m_SlavesUnexpectedStateNotifyDesc.desc.SlavesUnexpectedStateDesc;
        EC_T_WORD wReqState = pSlave->m_wReqStateMachDevState;
        EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY& oEntry = pColl->SlaveStates[pColl->wCount];
        oEntry.wStationAddress = pSlave->GetCfgFixedAddr();
        oEntry.curState        = (EC_T_STATE)wRawState;
        // The collective entry takes the expected state from the request held by the slave's state
        // machine, not from wExpState, so it can differ from the single notification. An unknown
        // request is reported as 0.
        oEntry.expState        = (EC_T_STATE)((wReqState == DEVICE_STATE_UNKNOWN) ? 0 : wReqState);
        oEntry.wRes            = 0;
        pColl->wCount++;
        if (CollectiveSendNow(pColl->wCount)) {
            NotifySlavesUnexpectedState();
        }
    }
    // The pair is stored in the same form in which it is compared above, with the undefined marker
    // instead of 0. Storing the raw state would make the repeat check miss for a slave without a
    // state.
    pSlave->m_wUnexpStateCurAlStatusNotified = wCurState;
    pSlave->m_wUnexpStateExpAlStatusNotified = wExpState;
    // This also marks the AL status as told, so NotifySlaveStateChanged does not report the same
    // status a second time.
    pSlave->m_wAlStatusNotified              = wAlStatus;
}

EC_T_VOID CZentrel::NotifySlaveError(CEcSlave* pSlave, EC_T_WORD wAlStatus, EC_T_WORD wAlStatusCode)
{
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVE_ERROR)) {
        EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO);
        if (pSlot == EC_NULL) {
            return;
        }
        // Status and status code are passed on as the caller read them. There is no memory of
        // earlier errors here, so repeated calls with the same values produce repeated
        // notifications.
        EC_T_SLAVE_ERROR_INFO_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.SlaveErrInfoDesc;
        pSlave->GetSlaveProp(&pDesc->SlaveProp);
        pDesc->wStatus     = wAlStatus;
        pDesc->wStatusCode = wAlStatusCode;
        NotifyAndFree(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, pSlot,
                      EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_SLAVE_ERROR_INFO_DESC));
    }
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_ERROR)) {
        EC_T_SLAVES_ERROR_DESC* pColl       = &m_SlavesErrorNotifyDesc.desc.SlavesErrDesc;
        // The entry at wCount is filled completely, including wRes, because the collective record
        // is reused and would otherwise keep values from an earlier round.
        EC_T_SLAVES_ERROR_DESC_ENTRY& oEntry = pColl->SlaveError[pColl->wCount];
        oEntry.wStationAddress = pSlave->m_wFixedAddr;
        oEntry.wStatus         = wAlStatus;
        oEntry.wStatusCode     = wAlStatusCode;
        oEntry.wRes            = 0;
        pColl->wCount++;
        if (CollectiveSendNow(pColl->wCount)) {
            NotifySlavesError();
        }
    }
}

/* ---- init commands ----------------------------------------------------------------------- */

EC_T_VOID CZentrel::NotifySlaveInitCmdResponseError(CEcSlave* pSlave, EC_T_WORD wTransition,
                                                    EC_T_INITCMD_ERR_TYPE eErrorType, const EC_T_CHAR* szComment,
                                                    EC_T_DWORD dwCommentLen, EC_T_DWORD dwErrorCode)
{
    /* the comment comes from the configuration: never read past its length */
    EC_T_CHAR achComment[EC_INITCMD_COMMENT_LEN];
    // The log below prints the comment with %s and needs a terminated string, which the source
    // does not guarantee; hence the bounded local copy.
    CopyBoundedText(achComment, sizeof(achComment), szComment, dwCommentLen, EC_MAX_COMMENT_CHARS);
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
              "EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR: %s '%s' (%d): %s canceled. %s (0x%x)\n",
              CEcSlave::GetStateChangeNameShort(wTransition), pSlave->GetName(), (EC_T_INT)pSlave->m_wFixedAddr,
              achComment, EcErrorText(dwErrorCode), (unsigned)dwErrorCode);
    // The mask is checked only after logging, so a failed init command appears in the log even
    // when the application has switched off the notification.
    if (!NotifyMaskSet(EC_NOTIFYMASK_SLAVE_INITCMD_RESPONSE_ERROR)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_INITCMD_ERR_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.InitCmdErrDesc;
    pSlave->GetSlaveProp(&pDesc->SlaveProp);
    // The local copy serves as the source here. Passing the full buffer size as length is fine,
    // since copying stops at the terminator.
    FillInitCmdErrDesc(pDesc, CEcSlave::GetStateChangeName(wTransition), eErrorType, achComment, sizeof(achComment));
    NotifyAndFree(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR, pSlot,
                  EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_INITCMD_ERR_DESC));
}

// The record type is shared with the other init-command errors, but the error type is fixed to
// eInitCmdErr_FAILED; the caller gives no finer reason. No mask is consulted.
EC_T_VOID CZentrel::NotifySlaveSoeWriteError(CEcSlave* pSlave, EC_T_WORD wTransition, const EC_T_CHAR* szComment,
                                            EC_T_DWORD dwCommentLen)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_SOE_WRITE_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_INITCMD_ERR_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.InitCmdErrDesc;
    pSlave->GetSlaveProp(&pDesc->SlaveProp);
    // The comment goes straight from the configuration into the record with its length, since
    // nothing here needs it as a terminated string.
    FillInitCmdErrDesc(pDesc, CEcSlave::GetStateChangeName(wTransition), eInitCmdErr_FAILED, szComment, dwCommentLen);
    NotifyAndFree(EC_NOTIFY_SOE_WRITE_ERROR, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_INITCMD_ERR_DESC));
}

// Concerns the master's own commands, so there is no slave to describe. The ECAT_INITCMD_BEFORE
// flag is removed from the transition before its name is looked up, because the lookup expects the
// plain transition.
EC_T_VOID CZentrel::NotifyMasterInitCmdResponseError(EC_T_WORD wTransition, EC_T_INITCMD_ERR_TYPE eErrorType,
                                                     const EcInitCmdDesc* pInitCmd)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    /* the slot comes zeroed: the slave part of the record stays 0 */
    FillInitCmdErrDesc(&pSlot->uNotification.ErrorNotification.desc.InitCmdErrDesc,
                       CEcSlave::GetStateChangeName((EC_T_WORD)(wTransition & ~ECAT_INITCMD_BEFORE)), eErrorType,
                       EcInitCmdComment(pInitCmd), EcInitCmdGetCmtLen(pInitCmd));
    NotifyAndFree(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR, pSlot,
                  EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_INITCMD_ERR_DESC));
}

EC_T_VOID CZentrel::NotifyMasterInitCmdWkcError(const ETYPE_EC_CMD_HEADER* pEcCmdHeader, EC_T_WORD wWkcSet)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    // Expected and actual working counter are put side by side. The actual one is taken from the
    // datagram that starts at pEcCmdHeader, so the pointer must refer to the complete returned
    // datagram and not to a copy of its header.
    EC_T_WKCERR_DESC* pWkc = &pSlot->uNotification.ErrorNotification.desc.WkcErrDesc;
    pWkc->byCmd            = EcCmdHdrGetCmd(pEcCmdHeader);
    pWkc->dwAddr           = EcCmdHdrGetAddr(pEcCmdHeader);
    pWkc->wWkcSet          = wWkcSet;
    pWkc->wWkcAct          = EcDgramGetWkc(pEcCmdHeader);
    NotifyAndFree(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_WKCERR_DESC));
}

EC_T_VOID CZentrel::NotifySlaveCoEInitCmd(CEcSlave* pSlave, EC_T_WORD wTransition, const EcMailboxCmdDesc* pCoeInitCmd,
                                          EC_T_DWORD dwResult, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen)
{
    // The other init-command methods here report errors, but this one carries the result of the
    // command in dwErrorCode, so a receiver must check it before using the data.
    if (!NotifyMaskSet(EC_NOTIFYMASK_COE_INIT_CMD)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    /* the record is packed: its members are written by name */
    EC_T_MBX_DATA_COE_INITCMD& oInit = pSlot->uNotification.MbxTfer.MbxData.CoE_InitCmd;
    // In a packed record the member may lie at an unaligned address. GetSlaveProp therefore writes
    // to an aligned local, and the assignment below lets the compiler copy it correctly.
    EC_T_SLAVE_PROP oProp;
    pSlave->GetSlaveProp(&oProp);
    oInit.SlaveProp   = oProp;
    oInit.dwHandle    = EcMbxCmdGetHandle(pCoeInitCmd);
    oInit.wTransition = wTransition;
    // The comment is likewise prepared in a local buffer and copied as a whole, so the zero
    // padding reaches the record too.
    EC_T_CHAR achComment[EC_MBX_COMMENT_LEN];
    CopyBoundedText(achComment, sizeof(achComment), EcMbxCmdComment(pCoeInitCmd), EcMbxCmdGetCmtLen(pCoeInitCmd),
                    EC_MAX_COMMENT_CHARS);
    memcpy(oInit.szComment, achComment, sizeof(achComment));
    oInit.dwErrorCode = dwResult;
    oInit.bFixed      = EcMbxCmdGetFixed(pCoeInitCmd) ? EC_TRUE : EC_FALSE;
    /* the SDO header in front of the data: command byte, index, subindex */
    const EC_T_BYTE* pbySdo = EcMbxCmdPayload(pCoeInitCmd);
    // The command specifier sits in the top three bits and complete access in bit 4. For the SDO
    // bytes 23 12 1C 01, 0x23 shifted by 5 gives specifier 1 and bit 4 is clear; index 0x1C12 and
    // subindex 1 follow, the index being stored low byte first. At least four payload bytes are
    // needed.
    oInit.byCcs           = (EC_T_BYTE)(pbySdo[0] >> 5);
    oInit.bCompleteAccess = (pbySdo[0] & 0x10) ? EC_TRUE : EC_FALSE;
    oInit.wIndex          = EcGetWord(&pbySdo[1]);
    oInit.bySubIndex      = pbySdo[3];
    oInit.dwDataLen       = dwDataLen;
    // The data is passed by pointer and not copied into the slot, so the caller's buffer must stay
    // valid until the notification has been handled.
    oInit.pbyData         = pbyData;
    // The length is that of the whole mailbox transfer record, although only its CoE init-command
    // part is filled.
    NotifyAndFree(EC_NOTIFY_COE_INIT_CMD, pSlot, sizeof(EC_T_MBXTFER));
}

EC_T_VOID CZentrel::NotifySlaveMbxInitCmdTimeout(CEcSlave* pSlave, const EcMailboxCmdDesc* pMbxInitCmd)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_INITCMD_ERR_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.InitCmdErrDesc;
    pSlave->GetSlaveProp(&pDesc->SlaveProp);
    // The top bit of the transition word is cleared before the lookup, so 0x8012 and 0x0012 give
    // the same name. The error type is fixed, since a timeout means that no answer arrived.
    FillInitCmdErrDesc(pDesc, CEcSlave::GetStateChangeNameShort((EC_T_WORD)(EcMbxCmdGetTransition(pMbxInitCmd) & 0x7FFF)),
                       eInitCmdErr_NO_RESPONSE, EcMbxCmdComment(pMbxInitCmd), EcMbxCmdGetCmtLen(pMbxInitCmd));
    NotifyAndFree(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_INITCMD_ERR_DESC));
}

// The object is identified by index and subindex as given by the caller, and the abort code is
// passed on untranslated. No mask is consulted.
EC_T_VOID CZentrel::NotifySlaveCoeSdoAbort(CEcSlave* pSlave, EC_T_DWORD dwErrorCode, EC_T_WORD wObjIndex,
                                           EC_T_BYTE bySubIndex)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_MBSLAVE_COE_SDO_ABORT);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_MBOX_SDO_ABORT_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.SdoAbortDesc;
    pSlave->GetSlaveProp(&pDesc->SlaveProp);
    pDesc->dwErrorCode = dwErrorCode;
    pDesc->wObjIndex   = wObjIndex;
    pDesc->bySubIndex  = bySubIndex;
    NotifyAndFree(EC_NOTIFY_MBSLAVE_COE_SDO_ABORT, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_MBOX_SDO_ABORT_DESC));
}

/* ---- mailbox ---------------------------------------------------------------------------- */

EC_T_VOID CZentrel::NotifyProcessS2SMbxError(CEcSlave* pSlave, EC_T_DWORD dwErrorCode, EC_T_WORD wTargetFixedAddress)
{
    // The mask is tested before the allocation, so a suppressed error does not use up a slot.
    if (!NotifyMaskSet(EC_NOTIFYMASK_S2SMBX_ERROR)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_S2SMBX_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_S2SMBX_ERROR_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.S2SMbxErrorDesc;
    pSlave->GetSlaveProp(&pDesc->SlaveProp);
    // Two slaves are involved: pSlave is described with its full properties, the target only by
    // its fixed address, so the target need not be known as a slave object.
    pDesc->wTargetFixedAddress = wTargetFixedAddress;
    pDesc->dwErrorCode         = dwErrorCode;
    NotifyAndFree(EC_NOTIFY_S2SMBX_ERROR, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_S2SMBX_ERROR_DESC));
}

EC_T_VOID CZentrel::NotifyMbxTferProgress(const EC_T_MBXTFER* pMbxTfer)
{
    // Client id 0 means that nobody registered is waiting for this transfer, so no progress is
    // reported. The test comes before the allocation.
    if (pMbxTfer->dwClntId == 0) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_MBXTFER& oCopy = pSlot->uNotification.MbxTfer;
    // The slot receives its own copy, so the type and length rewritten below do not disturb the
    // transfer that is still running.
    oCopy               = *pMbxTfer;
    /* the application sees a segmented FoE transfer as one file transfer of the whole size */
    if (oCopy.eMbxTferType == eMbxTferType_FOE_SEG_DOWNLOAD) {
        // For a 10000-byte file the record shows a file download with dwDataLen 10000, whatever
        // length the running segment has. The same is done for uploads below.
        oCopy.eMbxTferType = eMbxTferType_FOE_FILE_DOWNLOAD;
        oCopy.dwDataLen    = oCopy.MbxData.FoE.dwFileSize;
    } else if (oCopy.eMbxTferType == eMbxTferType_FOE_SEG_UPLOAD) {
        oCopy.eMbxTferType = eMbxTferType_FOE_FILE_UPLOAD;
        oCopy.dwDataLen    = oCopy.MbxData.FoE.dwFileSize;
    }
    // The client id is set in the slot as well as in the copied record, so it is available beside
    // the record, as for the interface operations.
    pSlot->dwClientID = pMbxTfer->dwClntId;
    NotifyAndFree(EC_NOTIFY_MBOXRCV, pSlot, sizeof(EC_T_MBXTFER));
}

// Uses the same notification code as NotifyMbxTferProgress but differs in two ways: the record
// goes out unchanged, without turning segmented FoE types into file types, and a transfer with
// client id 0 is sent as well.
EC_T_VOID CZentrel::NotifyMbxRcv(const EC_T_MBXTFER* pMbxTfer)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    pSlot->uNotification.MbxTfer = *pMbxTfer;
    pSlot->dwClientID            = pMbxTfer->dwClntId;
    NotifyAndFree(EC_NOTIFY_MBOXRCV, pSlot, sizeof(EC_T_MBXTFER));
}
