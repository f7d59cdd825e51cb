/*
 * CEcSlave: the replies of the register init commands and of the ECAT
 * event-mask write.
 *
 * A reply ends the transition, leaves the command for a timed retry, or
 * starts the next command. Replies are compared with the configuration and
 * never written into it: its records are shared (the master's commands by
 * every slave) and must go out unchanged on the next transition.
 */
#include "EcSlave.h"

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSdoServ.h"

namespace {

// An AL status read starts with the status word; the status code follows at byte 4. A reply has to
// hold 6 bytes before the code may be taken from it.
const EC_T_WORD  C_wAlStatusCodeOffset  = 4;
const EC_T_WORD  C_wAlStatusWithCodeLen = 6;
const EC_T_WORD  C_wAlStatusErrorFlag   = 0x0010;
const EC_T_WORD  C_wAlCodeNoBootstrap   = 0x0013;
// The range 0x0800 to 0x087F is 16 blocks of 8 bytes. The activate byte is byte 6 of a block, so
// sync manager 1 has it at 0x080E.
const EC_T_WORD  C_wAdoSmFirst          = 0x0800;
const EC_T_WORD  C_wAdoSmLast           = 0x087F;
const EC_T_WORD  C_wAdoSmActivate       = 0x0806;
const EC_T_WORD  C_wSmBlockLen          = 8;
const EC_T_WORD  C_wNumSm               = 16;
const EC_T_WORD  C_wTransitionMask      = 0x7FFF;
const EC_T_DWORD C_dwWkcErrorNotifySize = 200;

/* the reply's data read as the validation sees it (masked), the validation data and the mask (NULL: none) */
struct ValidationView
{
    // The pointers refer to the reply and to the command record and own nothing, so a view is good
    // for the handling of one reply. wLen holds for all three areas.
    const EC_T_BYTE* pbyRead;
    const EC_T_BYTE* pbyExpect;
    const EC_T_BYTE* pbyMask;
    EC_T_WORD        wLen;
};

// The mask applies to the read side alone; the expected data is compared as configured. With mask
// 0x0F a read 0x12 becomes 0x02, which matches an expected 0x02 but not an expected 0x12.
EC_T_BYTE MaskedByte(const ValidationView& v, EC_T_WORD i)
{
    return (v.pbyMask == EC_NULL) ? v.pbyRead[i] : (EC_T_BYTE)(v.pbyRead[i] & v.pbyMask[i]);
}

// Bytewise, so any data length works. Length 0 counts as a match.
EC_T_BOOL Matches(const ValidationView& v)
{
    for (EC_T_WORD i = 0; i < v.wLen; i++) {
        if (MaskedByte(v, i) != v.pbyExpect[i]) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

/* a little-endian value of 1, 2 or 4 bytes at pby, the read side masked; as the log's %x takes it */
unsigned ValueAt(const ValidationView& v, const EC_T_BYTE* pby, EC_T_WORD wOffset, EC_T_WORD wLen)
{
    EC_T_DWORD dwValue = 0;
    for (EC_T_WORD i = 0; i < wLen; i++) {
        // The pointer itself tells which side is meant: the mask is applied when pby is the read
        // data. The bytes 0x34 0x12 give 0x1234. The result holds 4 bytes, so callers split longer
        // data.
        EC_T_BYTE by = (pby == v.pbyRead) ? MaskedByte(v, (EC_T_WORD)(wOffset + i)) : pby[wOffset + i];
        dwValue |= (EC_T_DWORD)by << (8 * i);
    }
    return (unsigned)dwValue;
}

/* the failure line of a validation that ran out of time, by data length */
EC_T_VOID LogValidationFailure(const EC_T_LOG_PARMS* pLog, const CEcSlave* pSlave, const EC_T_CHAR* szTransition,
                               const EC_T_CHAR* szComment, const ValidationView& v)
{
    if (!EC_LOG_ENABLED(pLog, EC_LOG_LEVEL_ERROR)) {
        return;
    }
    const EC_T_CHAR* szName = pSlave->GetName();
    EC_T_INT         nAddr  = (EC_T_INT)pSlave->m_wFixedAddr;
    const EC_T_BOOL  bMask  = (v.pbyMask != EC_NULL) ? EC_TRUE : EC_FALSE;
    // Eight bytes do not fit ValueAt and are taken as two halves, the one at offset 4 first, so
    // that the printed value reads from high to low.
    if (v.wLen == 8) {
        /* high 32 bits first */
        unsigned adwRead[2]   = {ValueAt(v, v.pbyRead, 4, 4), ValueAt(v, v.pbyRead, 0, 4)};
        unsigned adwExpect[2] = {ValueAt(v, v.pbyExpect, 4, 4), ValueAt(v, v.pbyExpect, 0, 4)};
        if (bMask) {
            EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR,
                      "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%08x %08x' read and "
                      "'0x%08x %08x' with mask '0x%08x %08x' expected.\n",
                      szName, nAddr, szTransition, szComment, adwRead[0], adwRead[1], adwExpect[0], adwExpect[1],
                      ValueAt(v, v.pbyMask, 4, 4), ValueAt(v, v.pbyMask, 0, 4));
        } else {
            EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR,
                      "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%08x %08x' read and "
                      "'0x%08x %08x' expected.\n",
                      szName, nAddr, szTransition, szComment, adwRead[0], adwRead[1], adwExpect[0], adwExpect[1]);
        }
        return;
    }
    // Both formats are set together per length so that the digits fit the value: 8, 4 or 2 hex
    // digits for 4, 2 or 1 bytes. The masked format takes one argument more, so each must stay
    // paired with its own call below.
    const EC_T_CHAR* szMasked  = EC_NULL;
    const EC_T_CHAR* szPlain   = EC_NULL;
    switch (v.wLen) {
    case 4:
        szMasked = "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%08x' read and '0x%08x' with mask '0x%08x' expected.\n";
        szPlain  = "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%08x' read and '0x%08x' expected.\n";
        break;
    case 2:
        szMasked = "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%04x' read and '0x%04x' with mask '0x%04x' expected.\n";
        szPlain  = "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%04x' read and '0x%04x' expected.\n";
        break;
    case 1:
        szMasked = "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%02x' read and '0x%02x' with mask '0x%02x' expected.\n";
        szPlain  = "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nValue '0x%02x' read and '0x%02x' expected.\n";
        break;
    default:
        // Other lengths, such as 6 bytes, are logged without values and leave before ValueAt would
        // be asked for more than it can hold.
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'.\n", szName, nAddr,
                  szTransition, szComment);
        return;
    }
    unsigned dwRead   = ValueAt(v, v.pbyRead, 0, v.wLen);
    unsigned dwExpect = ValueAt(v, v.pbyExpect, 0, v.wLen);
    if (bMask) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, szMasked, szName, nAddr, szTransition, szComment, dwRead, dwExpect,
                  ValueAt(v, v.pbyMask, 0, v.wLen));
    } else {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, szPlain, szName, nAddr, szTransition, szComment, dwRead, dwExpect);
    }
}

/* the retry line: "Master" or "Slave" command, position, index in its list, short transition, name, address */
EC_T_VOID LogRetry(const EC_T_LOG_PARMS* pLog, EC_T_DWORD dwLevel, const EC_T_CHAR* szWhat, const CEcSlave* pSlave,
                   const EcInitCmdDesc* pCmd, EC_T_WORD wTransition)
{
    // The flag selects the cursor to print, since master and slave commands are counted in
    // separate lists.
    EC_T_BOOL bMaster = (EcInitCmdGetFlags(pCmd) & ECAT_INITCMD_FLAG_MASTER) ? EC_TRUE : EC_FALSE;
    EC_LOGMSG(pLog, dwLevel, "CEcSlave::ProcessCmdResult() %s retry send %s InitCmd[%d-%d]: %s: %s,adp=%d,ado=0x%x\n", szWhat,
              bMaster ? "Master" : "Slave", (EC_T_INT)pSlave->BusPosition(),
              (EC_T_INT)(bMaster ? pSlave->m_wMasterInitCmdsCurrent : pSlave->m_wInitCmdsCurrent),
              CEcSlave::GetStateChangeNameShort(wTransition), EcCmdName(EcCmdHdrGetCmd(&pCmd->EcCmdHeader)),
              (EC_T_INT)EcCmdHdrGetAdp(&pCmd->EcCmdHeader), (unsigned)EcCmdHdrGetAdo(&pCmd->EcCmdHeader));
}

// Called right before StopInitCmds, so the line shows the state in which the transition was given
// up.
EC_T_VOID LogInactivate(const EC_T_LOG_PARMS* pLog, const CEcSlave* pSlave)
{
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "CEcSlave::ProcessCmdResult() %s: inactivate init commands, m_wCurrStateMachDevState = %s\n",
              pSlave->GetName(), CEcSlave::GetDeviceStateText(pSlave->m_wCurrStateMachDevState));
}

/* The configured count of a master command is the whole bus's (broadcasts are configured with 0, since no
 * configuration knows how many slaves answer). Sent to this slave alone, its broadcast or auto-increment address
 * turned into the slave's own, it is answered by this slave only: any count but 0 is the slave's answer. */
EC_T_BOOL IsWkcExpected(const EcInitCmdDesc* pCmd, const ETYPE_EC_CMD_HEADER* pReply)
{
    // Example: a master BWR with count 0 goes out as FPWR and is answered with 1. The counts
    // differ, but so do the command types, as the record was put back after sending, and the
    // nonzero answer is accepted. A slave's own command lacks the master flag and must match its
    // count exactly.
    const EC_T_WORD wSet = EcInitCmdGetCnt(pCmd);
    const EC_T_WORD wAct = EcDgramGetWkc(pReply);
    if ((wSet == ECAT_INITCMD_NOWKC) || (wSet == wAct)) {
        return EC_TRUE;
    }
    const EC_T_BOOL bSentAlone = ((EcInitCmdGetFlags(pCmd) & ECAT_INITCMD_FLAG_MASTER) &&
                                  (EcCmdHdrGetCmd(&pCmd->EcCmdHeader) != EcCmdHdrGetCmd(pReply)))
                                     ? EC_TRUE
                                     : EC_FALSE;
    return (bSentAlone && (wAct != 0)) ? EC_TRUE : EC_FALSE;
}

} // namespace

// Handles two kinds of reply, told apart by the invoke ID: the event-mask write, and init
// commands, whose ID is the running transition. StartInitCmds also calls it directly, without a
// reply, when a command was refused.
EC_T_VOID CEcSlave::ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_T_LOG_PARMS* pLog = LogParms();
    if (dwInvokeId == EC_SLAVE_INVOKE_ID_EVENTMASK) {
        if (m_pBusSlave == EC_NULL) {
            return;
        }
        EC_T_BOOL bData = ((pEcCmdHeader != EC_NULL) && (EcCmdHdrGetLen(pEcCmdHeader) >= sizeof(EC_T_WORD))) ? EC_TRUE : EC_FALSE;
        // The reply's data tells which mask was written. Without data the mask kept for the bus
        // slave stands in for it.
        EC_T_WORD wWritten = bData ? EcGetWord(EcDgramData(pEcCmdHeader)) : m_pBusSlave->m_wEcatEventMask;
        // The write counts as done if exactly one slave has answered it. Otherwise the AL status
        // bit is flipped back in the kept mask.
        if ((dwResult == EC_E_NOERROR) && bData && (EcDgramGetWkc(pEcCmdHeader) == 1)) {
            m_pBusSlave->m_wEcatEventMask = wWritten;
        } else {
            /* the slave kept its mask: the next change writes again */
            m_pBusSlave->m_wEcatEventMask = (EC_T_WORD)(wWritten ^ EC_SLAVE_EVENTMASK_AL_STATUS);
        }
        return;
    }
    // The size test comes first because the cast would cut a larger ID down to a valid looking
    // one: 0x10001 would become 1.
    if ((dwInvokeId > 0xFFFF) || (GetTargetState((EC_T_WORD)dwInvokeId) == DEVICE_STATE_UNKNOWN)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "CEcSlave::ProcessCmdResult() %s: invalid dwInvokeId = 0x%x\n", GetName(),
                  (unsigned)dwInvokeId);
        return;
    }
    EcInitCmdDesc* pCmd = CurrentInitCmd();
    // A reply can arrive after StopInitCmds has cleared the cursors. It belongs to no command any
    // more and is dropped, so it cannot start a command of a transition that has ended.
    if (pCmd == EC_NULL) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "CEcSlave::ProcessCmdResult() %s: unprocessed dwInvokeId (0x%x)\n", GetName(),
                  (unsigned)dwInvokeId);
        return;
    }
    // Taken from the command and used for reports. It can hold several transitions at once, so it
    // does not tell which one is running; the invoke ID does.
    EC_T_WORD        wTransition = (EC_T_WORD)(EcInitCmdGetTransition(pCmd) & C_wTransitionMask);
    // Overdue decides in the branches below whether a failure is retried or final. A cancel
    // request counts as overdue, so no further retry is waited for, and the error code then says
    // cancelled instead of timed out.
    EC_T_BOOL        bOverdue    = (m_oInitCmdTimeout.IsElapsed() || m_bCancelStateMachine) ? EC_TRUE : EC_FALSE;
    EC_T_DWORD       dwCode      = m_bCancelStateMachine ? EC_E_CANCEL : EC_E_TIMEOUT;
    const EC_T_CHAR* szComment   = EcInitCmdComment(pCmd);
    EC_T_WORD        wCmtLen     = EcInitCmdGetCmtLen(pCmd);

    /* no valid reply: frame lost, datagram missing */
    if ((dwResult != EC_E_NOERROR) || (pEcCmdHeader == EC_NULL)) {
        // The cursor stays where it is, so the retry sends the same command again.
        if (!bOverdue) {
            StartInitCmdRetryTimer();
            LogRetry(pLog, EC_LOG_LEVEL_ERROR, "Error result", this, pCmd, wTransition);
            return;
        }
        // The specific error is reported first; StopInitCmds then adds its general failure
        // notification while the cursors are still set.
        m_pMaster->NotifySlaveInitCmdResponseError(this, wTransition, eInitCmdErr_NO_RESPONSE, szComment, wCmtLen, dwCode);
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR,
                  "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%s'. \nCommunication Error '0x%x'.\n", GetName(),
                  (EC_T_INT)m_wFixedAddr, GetStateChangeName(wTransition), szComment, (unsigned)dwResult);
        StopInitCmds(EC_TRANSITION_FAILED, wTransition, dwCode);
        return;
    }

    EC_T_WORD wWkcSet = EcInitCmdGetCnt(pCmd);
    EC_T_WORD wWkcAct = EcDgramGetWkc(pEcCmdHeader);
    if (!IsWkcExpected(pCmd, pEcCmdHeader)) {
        if (bOverdue) {
            LogInactivate(pLog, this);
            StopInitCmds(EC_TRANSITION_FAILED, wTransition, dwCode);
            return;
        }
        // The retry is arranged before the notification is tried. If no notification slot is free,
        // the report is dropped and the retry still happens.
        StartInitCmdRetryTimer();
        EC_T_NOTIFICATION_INTDESC* pSlot = m_pMaster->AllocNotification();
        if (pSlot != EC_NULL) {
            pSlot->uNotification.ErrorNotification.dwNotifyErrorCode = EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR;
            EC_T_WKCERR_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.WkcErrDesc;
            GetSlaveProp(&pDesc->SlaveProp);
            // The command type is taken from the reply, so it is the one that was sent; the
            // address is the configured one from the record.
            pDesc->byCmd   = EcCmdHdrGetCmd(pEcCmdHeader);
            pDesc->dwAddr  = EcCmdHdrGetAddr(&pCmd->EcCmdHeader);
            pDesc->wWkcSet = wWkcSet;
            pDesc->wWkcAct = wWkcAct;
            m_pMaster->NotifyAndFree(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR, pSlot, C_dwWkcErrorNotifySize);
        }
        LogRetry(pLog, EC_LOG_LEVEL_VERBOSE, "Invalid working counter", this, pCmd, wTransition);
        return;
    }

    EC_T_BOOL  bAccepted = EC_TRUE;
    EC_T_WORD  wLen      = EcCmdHdrGetLen(pEcCmdHeader);
    EC_T_BYTE* pbyData   = EcDgramData(pEcCmdHeader);
    EC_T_WORD  wCmdLen   = EcInitCmdGetDataLen(pCmd);
    EC_T_BYTE  byFlags   = EcInitCmdGetFlags(pCmd);
    if ((byFlags & ECAT_INITCMD_FLAG_VALIDATE) && (wLen == wCmdLen)) {
        // The record holds data, expected data and mask one after the other in equal lengths: for
        // 2 bytes the expected data starts at offset 2 and the mask at offset 4.
        const EC_T_BYTE* pbyExpect = EcInitCmdData(pCmd) + wCmdLen;
        ValidationView   oView     = {pbyData, pbyExpect,
                                      (byFlags & ECAT_INITCMD_FLAG_VALIDATEMASK) ? pbyExpect + wCmdLen : EC_NULL, wCmdLen};
        if (!Matches(oView)) {
            // Does not return here: an AL status reply that fails the comparison may carry the
            // error flag, and that has to be seen below without waiting for the time-out.
            bAccepted = EC_FALSE;
            if (bOverdue) {
                m_pMaster->NotifySlaveInitCmdResponseError(this, wTransition, eInitCmdErr_VALIDATION_ERR, szComment, wCmtLen,
                                                           dwCode);
                LogValidationFailure(pLog, this, GetStateChangeName(wTransition), szComment, oView);
                LogInactivate(pLog, this);
                StopInitCmds(EC_TRANSITION_FAILED, wTransition, dwCode);
            } else {
                /* read again when the retry time is up */
                StartInitCmdRetryTimer();
            }
        }
    }

    EC_T_BYTE byCmd = EcCmdHdrGetCmd(pEcCmdHeader);
    // Goes by the reply's own header, so a command converted for this slave is recognised too.
    // Replies shorter than a word are left out because the status could not be read.
    if (((byCmd == EC_CMD_TYPE_FPRD) || (byCmd == EC_CMD_TYPE_APRD)) && (EcCmdHdrGetAdo(pEcCmdHeader) == C_wAdoAlStatus) &&
        (wLen >= sizeof(EC_T_WORD)) && (m_pBusSlave != EC_NULL)) {
        EC_T_WORD wAlStatus       = EcGetWord(pbyData);
        // Stored for replies that failed validation as well, so the bus slave shows the state last
        // read, not the state last accepted.
        __atomic_store_n(&m_pBusSlave->m_wAlStatus, wAlStatus, __ATOMIC_RELAXED);
        if ((wAlStatus & DEVICE_STATE_MASK) == eEcatState_BOOTSTRAP) {
            m_pBusSlave->ChangeFlagField(EC_BSFLAG_BOOTSTRAP, 0);
        }
        // An error reported by the slave ends the transition at once, without retries: 0x0012
        // means PREOP with the error flag set. If an overdue validation has already ended it, the
        // cleared cursors keep StopInitCmds from notifying twice.
        if (wAlStatus & C_wAlStatusErrorFlag) {
            if (wLen >= C_wAlStatusWithCodeLen) {
                EC_T_WORD wCode              = EcGetWord(pbyData + C_wAlStatusCodeOffset);
                EcWordStoreRelaxed(&m_pBusSlave->m_wAlStatusCode, wCode);
                // This code says that the slave has no bootstrap state. The flag goes into the
                // other argument than above, where the slave reported BOOTSTRAP.
                if (wCode == C_wAlCodeNoBootstrap) {
                    m_pBusSlave->ChangeFlagField(0, EC_BSFLAG_BOOTSTRAP);
                }
                m_pMaster->NotifySlaveError(this, wAlStatus, wCode);
            } else {
                /* the code is read by the master's AL status refresh */
                m_pMaster->m_bSlaveErrorDetected = EC_TRUE;
            }
            StopInitCmds(EC_TRANSITION_FAILED, wTransition, EC_E_SLAVE_ERROR);
            bAccepted = EC_FALSE;
        }
        // Stands behind the error handling so that the SDO service learns the new status with and
        // without the error flag.
        if (m_pMaster->m_pSDOService != EC_NULL) {
            m_pMaster->m_pSDOService->UpdateSlaveState(BusPosition(), wAlStatus);
        }
    }
    // Either a retry is pending or the transition has ended; in both cases the next command must
    // not start.
    if (!bAccepted) {
        return;
    }

    EC_T_WORD wAdo = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
    if ((wAdo >= C_wAdoSmFirst) && (wAdo <= C_wAdoSmLast)) {
        for (EC_T_WORD wSm = 0; wSm < C_wNumSm; wSm++) {
            EC_T_DWORD dwActivate = (EC_T_DWORD)C_wAdoSmActivate + (EC_T_DWORD)wSm * C_wSmBlockLen;
            // Finds the activate bytes that the command covered. A command at 0x0800 with 16 bytes
            // covers 0x0806 and 0x080E, so bits 0 and 1 are updated from data bytes 6 and 14;
            // 0x0816 lies outside. The sum is formed in 32 bits because offset plus length can
            // exceed a word.
            if ((dwActivate >= wAdo) && (dwActivate < (EC_T_DWORD)wAdo + wCmdLen)) {
                EC_T_WORD wBit = (EC_T_WORD)(1u << wSm);
                // The value comes from the configured data, not from the reply. Bit 0 of the
                // activate byte sets or clears this sync manager's bit and leaves the others as
                // they are.
                const EC_T_WORD wNow = (EcInitCmdData(pCmd)[dwActivate - wAdo] & 0x01)
                                           ? (EC_T_WORD)(m_wSyncManagerEnabled | wBit)
                                           : (EC_T_WORD)(m_wSyncManagerEnabled & ~wBit);
                __atomic_store_n(&m_wSyncManagerEnabled, wNow, __ATOMIC_RELAXED);
            }
        }
    }
    /* a reply that comes after the command's time-out does not carry the transition on: the time-out bounds
     * every command, also one that is sent again and again (a distributed-clock start time that is late) */
    if (m_oInitCmdTimeout.IsElapsed()) {
        LogInactivate(pLog, this);
        StopInitCmds(EC_TRANSITION_FAILED, wTransition, EC_E_TIMEOUT);
        return;
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "CEcSlave::ProcessCmdResult() %s: start next init command\n", GetName());
    // Passes the invoke ID and not the command's own transition word, which may name several
    // transitions and would then select commands of the wrong one. If nothing is left to send,
    // this call ends the transition.
    StartInitCmds((EC_T_WORD)dwInvokeId, EC_FALSE);
}
