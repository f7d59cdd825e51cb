/*
 * CZentrel: notifications. Every event leaves through Notify, which records it
 * in the object dictionary's history and calls the interface's callback.
 * Payloads built in places that may run concurrently use one of the four
 * slots; those raised only from the job task's master timer use
 * m_oNotificationSm.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcLog.h"
#include "EcOs.h"
#include "EcSdoServ.h"
#include "EcText.h"

namespace {

/* "the code only": the first word of the payload */
const EC_T_DWORD EC_NOTIFY_CODE_ONLY_SIZE = 4;

// Copies the reply's data into the slot and points the descriptor at that copy, which stays valid
// until NotifyAndFree gives the slot back. The copy is limited to the slot's buffer.
EC_T_VOID CopyReplyIntoSlot(EC_T_NOTIFICATION_INTDESC* pSlot, const ETYPE_EC_CMD_HEADER* pHdr, EC_T_WORD wLen,
                            EC_T_BYTE** ppbyData)
{
    EC_T_WORD wCopy = EC_MIN(wLen, (EC_T_WORD)EC_NOTIFY_SLOT_DATA_LEN);
    memcpy(pSlot->abyData, &pHdr->aby[ETYPE_EC_CMD_HEADER_LEN], wCopy);
    *ppbyData = pSlot->abyData;
}

} // namespace

// With several bits in dwMaskBit, one of them being set is enough.
EC_T_BOOL CZentrel::NotifyMaskSet(EC_T_DWORD dwMaskBit) const
{
    return (m_FeatureField.dwNotificationMask & dwMaskBit) ? EC_TRUE : EC_FALSE;
}

// Decides whether a collective record goes out now or waits for more entries. While the state
// machine is still moving, entries gather; once it is stable in a known state, each goes out at
// once. wCount is the count after the new entry was added.
EC_T_BOOL CZentrel::CollectiveSendNow(EC_T_WORD wCount) const
{
    // A full record goes out regardless of the state. Sending resets the count, which keeps the
    // next entry's index inside the array.
    return ((wCount >= EC_NOTIFY_COLLECT_MAX) ||
            (m_bStateMachIsStable && (m_wCurMasterDeviceState != DEVICE_STATE_UNKNOWN)))
               ? EC_TRUE
               : EC_FALSE;
}

// Runs the callback in the caller's context and returns its result. The payload is passed by
// pointer, so it must stay unchanged until this returns.
EC_T_DWORD CZentrel::Notify(EC_T_DWORD dwNotificationCode, EC_T_DWORD dwClientId,
                            EC_T_NOTIFICATION_DATA* pNotificationData, EC_T_DWORD dwNotificationSize)
{
    // The history is written before the callback is looked at, so events are recorded even when no
    // application is registered.
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->AddHistoryNotification(dwNotificationCode, pNotificationData);
    }
    if (m_pfNotifyCallback == EC_NULL) {
        return EC_E_NOERROR;
    }
    EC_T_NOTIFYPARMS oParms;
    // Only the input side is filled in; zeroing leaves the remaining members empty for the
    // callback.
    memset(&oParms, 0, sizeof(oParms));
    oParms.pbyInBuf    = (EC_T_BYTE*)pNotificationData;
    oParms.dwInBufSize = dwNotificationSize;
    return m_pfNotifyCallback(m_dwInstanceID, dwClientId, dwNotificationCode, &oParms);
}

// Returns a cleared slot marked as used, or EC_NULL when there is no store or all slots are taken.
// It does not wait for one. A slot obtained here has to go back through NotifyAndFree, or it is
// lost for later notifications.
EC_T_NOTIFICATION_INTDESC* CZentrel::AllocNotification()
{
    EC_T_NOTIFICATION_INTDESC* pSlot = EC_NULL;
    if (m_pNotificationStore == EC_NULL) {
        return EC_NULL;
    }
    // Search and marking happen under one lock; otherwise two threads could find the same free
    // slot. Filling in the payload needs no lock, since a marked slot belongs to its caller.
    OsLock(m_pvNotificationStoreLock);
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_NUM_NOTIFICATION_SLOTS; dwIdx++) {
        if (!m_pNotificationStore[dwIdx].bUsed) {
            pSlot             = &m_pNotificationStore[dwIdx];
            pSlot->bUsed      = EC_TRUE;
            pSlot->dwClientID = 0;
            /* nothing of an earlier notification is handed on */
            memset(&pSlot->uNotification, 0, sizeof(pSlot->uNotification));
            break;
        }
    }
    OsUnlock(m_pvNotificationStoreLock);
    return pSlot;
}

// For payloads that begin with the error code; the caller adds the rest of the descriptor, if
// there is one.
EC_T_NOTIFICATION_INTDESC* CZentrel::AllocErrorNotification(EC_T_DWORD dwCode)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot != EC_NULL) {
        pSlot->uNotification.ErrorNotification.dwNotifyErrorCode = dwCode;
    }
    return pSlot;
}

// Sends the slot's payload and releases the slot afterwards. The pointer must not be used after
// this call, because another thread may already have taken the slot.
EC_T_DWORD CZentrel::NotifyAndFree(EC_T_DWORD dwNotificationCode, EC_T_NOTIFICATION_INTDESC* pNotification,
                                   EC_T_DWORD dwNotificationSize)
{
    // The callback runs without the store's lock, so a notification raised from inside it can
    // still get a slot. This slot stays marked until the callback has returned, as the application
    // reads from it.
    EC_T_DWORD dwRes = Notify(dwNotificationCode, pNotification->dwClientID, &pNotification->uNotification,
                              dwNotificationSize);
    OsLock(m_pvNotificationStoreLock);
    m_pNotificationStore[pNotification->dwIdx].bUsed = EC_FALSE;
    OsUnlock(m_pvNotificationStoreLock);
    return dwRes;
}

/* ---- single notifications ------------------------------------------------------------ */

EC_T_VOID CZentrel::NotifyStateChanged(EC_T_STATE eOldState, EC_T_STATE eNewState)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_STATECHANGED)) {
        return;
    }
    m_oNotificationSm.Notification.desc.StatusChngNtfyDesc.oldState = eOldState;
    m_oNotificationSm.Notification.desc.StatusChngNtfyDesc.newState = eNewState;
    // The size is that of the state change alone and not of the whole union, so the callback is
    // told only of the part just written.
    Notify(EC_NOTIFY_STATECHANGED, 0, &m_oNotificationSm, sizeof(EC_T_STATECHANGE));
}

EC_T_VOID CZentrel::NotifyFrameResponseError(EC_T_CHAR chErrorInfo0, EC_T_CHAR chErrorInfo1, EC_T_BOOL bIsCyclicFrame,
                                             EC_T_FRAME_RSPERR_TYPE eErrorType, EC_T_BYTE byEcCmdHeaderIdxSet,
                                             EC_T_BYTE byEcCmdHeaderIdxAct)
{
    // The range check comes first because shifting a 32 bit value by 32 or more is undefined. Type
    // 3, for example, tests mask bit 0x8. A nonzero masked count suppresses the error altogether,
    // including the log messages below.
    if (((EC_T_DWORD)eErrorType >= 32) || !(m_FeatureField.dwFrameResponseErrorNotifyMask & (1u << eErrorType)) ||
        (m_dwFrameResponseNotifyMaskedCnt != 0)) {
        return;
    }
    // Logged before a slot is requested, so the message appears even if the notification has to be
    // dropped because all slots are in use.
    if (eErrorType == eRspErr_NO_RESPONSE) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Missing cyclic command response!\n");
    } else if (eErrorType == eRspErr_FRAME_RETRY) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "Timeout elapsed for acyclic frame IDX=0x%x\n",
                  (EC_T_DWORD)byEcCmdHeaderIdxSet);
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_FRAME_RESPONSE_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_ERROR_NOTIFICATION_DESC* pErr = &pSlot->uNotification.ErrorNotification;
    pErr->achErrorInfo[0]              = chErrorInfo0;
    pErr->achErrorInfo[1]              = chErrorInfo1;
    pErr->desc.FrameRspErrDesc.bIsCyclicFrame      = bIsCyclicFrame;
    pErr->desc.FrameRspErrDesc.EErrorType          = eErrorType;
    pErr->desc.FrameRspErrDesc.byEcCmdHeaderIdxSet = byEcCmdHeaderIdxSet;
    pErr->desc.FrameRspErrDesc.byEcCmdHeaderIdxAct = byEcCmdHeaderIdxAct;
    // The size covers the error header with the code and the two info characters, then the frame
    // descriptor only.
    NotifyAndFree(EC_NOTIFY_FRAME_RESPONSE_ERROR, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_FRAME_RSPERR_DESC));
}

// Reports changes only: repeated calls with the same status end at the comparison with the status
// last dealt with.
EC_T_VOID CZentrel::NotifyLinkStatus(EC_T_LINKSTATUS eLinkStatus)
{
    if (eLinkStatus == m_eLinkStatusNotified) {
        return;
    }
    // Every status other than eLinkStatus_OK is reported as not connected.
    EC_T_DWORD dwCode = (eLinkStatus == eLinkStatus_OK) ? EC_NOTIFY_ETH_LINK_CONNECTED : EC_NOTIFY_ETH_LINK_NOT_CONNECTED;
    if (NotifyMaskSet(EC_NOTIFYMASK_LINK_STATUS)) {
        EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(dwCode);
        if (pSlot == EC_NULL) {
            /* not told yet: the next call tries again */
            return;
        }
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify %s\n", EcNotifyText(dwCode));
        NotifyAndFree(dwCode, pSlot, EC_NOTIFY_CODE_ONLY_SIZE);
    }
    // Also reached when the notification is masked out. The change then counts as dealt with, and
    // enabling the mask later does not bring up an old one.
    m_eLinkStatusNotified = eLinkStatus;
}

// Takes the present condition and turns it into alternating notifications. With the notification
// enabled and both mask bits set, the calls false, false, true, true raise one "not all" and one
// "all". An "all" without a preceding "not all" is not raised.
EC_T_VOID CZentrel::NotifyAllDevicesOperational(EC_T_BOOL bAllOperational)
{
    /* Each notification marks a change of the state it names: slaves out of OP while the notification is held back
     * (a change being dealt with, frames lost) are no change the application was told of, so their return to OP is
     * none either */
    if (!bAllOperational && !m_bNotAllDevOpNotificationEnabled) {
        // Leaves without touching m_bNotAllDevOpNotified. If the slaves are still out of OP once
        // the notification is enabled again, the next call raises it.
        return;
    }
    EC_T_DWORD dwCode      = bAllOperational ? EC_NOTIFY_ALL_DEVICES_OPERATIONAL : EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL;
    EC_T_BOOL bRaise       = bAllOperational ? (NotifyMaskSet(EC_NOTIFYMASK_ALL_DEVICES_OP) && m_bNotAllDevOpNotified)
                                             : (NotifyMaskSet(EC_NOTIFYMASK_NOT_ALL_DEVICES_OP) && !m_bNotAllDevOpNotified);
    if (bRaise) {
        EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(dwCode);
        if (pSlot == EC_NULL) {
            /* not told yet: the next call tries again */
            return;
        }
        NotifyAndFree(dwCode, pSlot, EC_NOTIFY_CODE_ONLY_SIZE);
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO,
                  bAllOperational ? "Notify EC_NOTIFY_ALL_DEVICES_OPERATIONAL\n"
                                  : "Notify EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL\n");
    }
    // The flag follows the condition even if the mask kept the notification back. With only the
    // "all operational" bit set, a silent loss of OP still leads to the notification when OP is
    // reached again.
    m_bNotAllDevOpNotified = bAllOperational ? EC_FALSE : EC_TRUE;
}

// Carries no details beyond its code. It keeps no state, so it is raised on each call, and it is
// dropped when no slot is free.
EC_T_VOID CZentrel::NotifyStatusSlaveError()
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_STATUS_SLAVE_ERROR)) {
        return;
    }
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocErrorNotification(EC_NOTIFY_STATUS_SLAVE_ERROR);
    if (pSlot == EC_NULL) {
        return;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_STATUS_SLAVE_ERROR\n");
    NotifyAndFree(EC_NOTIFY_STATUS_SLAVE_ERROR, pSlot, EC_NOTIFY_CODE_ONLY_SIZE);
}

EC_T_VOID CZentrel::NotifyDcStatus(EC_T_DWORD dwStatus)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_DC_STATUS)) {
        return;
    }
    // The payload starts with the status itself and not with an error code, so the plain
    // allocation is used. The four bytes sent are exactly that status.
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_DC_STATUS (%d)\n", (EC_T_INT)dwStatus);
    pSlot->uNotification.Notification.desc.dwStatus = dwStatus;
    NotifyAndFree(EC_NOTIFY_DC_STATUS, pSlot, EC_NOTIFY_CODE_ONLY_SIZE);
}

// Suppressed by the mask bit or by a nonzero masked count. A change suppressed in this way is not
// kept for later.
EC_T_VOID CZentrel::NotifyTopologyChangeDone(EC_T_DWORD dwStatus)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_HC_TOPOCHGDONE) || (m_dwNotifyTopoChangeDoneMaskedCnt != 0)) {
        return;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_HC_TOPOCHGDONE (0x%08X)\n", dwStatus);
    // The first word of the payload carries the result here, not the notification code; only that
    // word is handed on.
    m_oNotificationSm.ErrorNotification.dwNotifyErrorCode = dwStatus;
    Notify(EC_NOTIFY_HC_TOPOCHGDONE, 0, &m_oNotificationSm, EC_NOTIFY_CODE_ONLY_SIZE);
}

// Fills the payload shared with the other timer notifications, so it must run in the same task as
// they do; a second caller would overwrite the values during the callback.
EC_T_VOID CZentrel::NotifyScanBusStatus(EC_T_DWORD dwResultCode, EC_T_DWORD dwSlaveCount)
{
    if (!NotifyMaskSet(EC_NOTIFYMASK_SB_STATUS) || (m_dwNotifySBStatusMaskedCnt != 0)) {
        return;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SB_STATUS (0x%08X, %d)\n", dwResultCode,
              (EC_T_INT)dwSlaveCount);
    m_oNotificationSm.Notification.desc.ScanBusNtfyDesc.dwResultCode = dwResultCode;
    m_oNotificationSm.Notification.desc.ScanBusNtfyDesc.dwSlaveCount = dwSlaveCount;
    Notify(EC_NOTIFY_SB_STATUS, 0, &m_oNotificationSm, sizeof(EC_T_SB_STATUS_NTFY_DESC));
}

// Serves two independent notifications, each with its own mask bit: one for this slave at once,
// and one collective record. With both bits set the application hears of the slave twice.
EC_T_VOID CZentrel::NotifySlavePresence(EC_T_WORD wStationAddress, EC_T_BOOL bPresent)
{
    EC_T_BYTE byPresent = bPresent ? (EC_T_BYTE)1 : (EC_T_BYTE)0;
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVE_PRESENCE)) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SLAVE_PRESENCE (%d, %d)\n",
                  (EC_T_INT)wStationAddress, (EC_T_INT)byPresent);
        // The shared payload still holds the previous notification, so members not assigned below
        // are cleared first.
        memset(&m_oNotificationSm.Notification.desc.SlavePresenceDesc, 0, sizeof(EC_T_SLAVE_PRESENCE_NTFY_DESC));
        m_oNotificationSm.Notification.desc.SlavePresenceDesc.wStationAddress = wStationAddress;
        m_oNotificationSm.Notification.desc.SlavePresenceDesc.bPresent        = byPresent;
        Notify(EC_NOTIFY_SLAVE_PRESENCE, 0, &m_oNotificationSm, sizeof(EC_T_SLAVE_PRESENCE_NTFY_DESC));
    }
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_PRESENCE)) {
        EC_T_SLAVES_PRESENCE_NTFY_DESC* pColl = &m_SlavesPresenceNotifyDesc;
        // The count is the index of the next free entry. It stays in range because a record
        // reaching EC_NOTIFY_COLLECT_MAX is sent and emptied in the same call.
        pColl->SlavePresence[pColl->wCount].wStationAddress = wStationAddress;
        pColl->SlavePresence[pColl->wCount].bPresent        = byPresent;
        pColl->wCount++;
        if (CollectiveSendNow(pColl->wCount)) {
            NotifySlavesPresence();
        }
    }
}

/* ---- replies of register and raw transfers ---------------------------------------------- */

EC_T_VOID CZentrel::NotifyRawCmdDone(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                     ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    EC_T_RAWCMDRESPONSE_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.RawCmdRespNtfyDesc;
    // The top bit marks a client id other than 0: 5 becomes 0x80000005, while 0 stays 0 and names
    // no client.
    pSlot->dwClientID = (pSlaveCmd->oContext.dwClientId == 0) ? 0 : (pSlaveCmd->oContext.dwClientId | 0x80000000);
    // Only the low 16 bits of the invoke id are reported: 0x00012345 gives 0x2345.
    pDesc->dwInvokeId = pSlaveCmd->invokeId & 0xFFFF;
    pDesc->dwResult   = dwResult;
    // Without a reply there is only the result and the invoke id. The other members keep the zeros
    // from AllocNotification, so pbyData is null and the length 0.
    if (pEcCmdHeader != EC_NULL) {
        pDesc->dwWkc    = EcDgramGetWkc(pEcCmdHeader);
        // The first two bytes of the datagram header are read as one word, command in the low byte
        // and index in the high one: command 0x04 with index 0x12 gives 0x1204.
        pDesc->dwCmdIdx = EcGetWord(&pEcCmdHeader->aby[0]);
        pDesc->dwAddr   = EcCmdHdrGetAddr(pEcCmdHeader);
        pDesc->dwLength = EcCmdHdrGetLen(pEcCmdHeader);
        /* the reply's buffer goes back to the driver once the frame is processed */
        CopyReplyIntoSlot(pSlot, pEcCmdHeader, EcCmdHdrGetLen(pEcCmdHeader), &pDesc->pbyData);
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_RAWCMD_DONE(%d, %d, 0x%08x, %d, %d, %d)\n",
              (EC_T_INT)pDesc->dwInvokeId, (EC_T_INT)pDesc->dwCmdIdx, pDesc->dwResult, (EC_T_INT)pDesc->dwAddr,
              (EC_T_INT)pDesc->dwLength, (EC_T_INT)pDesc->dwWkc);
    NotifyAndFree(EC_NOTIFY_RAWCMD_DONE, pSlot, sizeof(EC_T_RAWCMDRESPONSE_NTFY_DESC));
}

// Completes a register transfer with the client and transfer id kept in the command's context, so
// the application can match it to its request. As with raw commands, a missing reply leaves
// address, offset, length and data at zero.
EC_T_VOID CZentrel::NotifySlaveRegisterTransfer(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                                ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    const EC_T_SLAVEREGISTER_TFER_DESC* pTfer  = &pSlaveCmd->oContext.oSlaveRegisterTferDesc;
    EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC* pDesc = &pSlot->uNotification.Notification.desc.SlaveRegisterTransferNtfyDesc;
    pSlot->dwClientID = pTfer->dwClientId;
    pDesc->dwTferId   = pTfer->dwTferId;
    pDesc->dwResult   = dwResult;
    pDesc->bRead      = (pSlaveCmd->invokeId == INVOKE_ID_SLV_REGISTER_READ) ? EC_TRUE : EC_FALSE;
    if (pEcCmdHeader != EC_NULL) {
        pDesc->wFixedAddr      = EcCmdHdrGetAdp(pEcCmdHeader);
        pDesc->wRegisterOffset = EcCmdHdrGetAdo(pEcCmdHeader);
        pDesc->wLen            = EcCmdHdrGetLen(pEcCmdHeader);
        if (pDesc->bRead && (pTfer->pbyData != EC_NULL)) {
            /* the caller's buffer holds what was asked for, whatever the reply's length */
            EC_T_WORD wCopy = EC_MIN(pDesc->wLen, pSlaveCmd->len);
            // Copies the smaller of the two lengths: if 4 bytes were asked for and 8 came back, 4
            // are written, so the caller's buffer is not overrun.
            memcpy(pTfer->pbyData, EcDgramData(pEcCmdHeader), wCopy);
            // A read with a buffer of the caller's own points the notification there, and the data
            // outlives the slot. Writes, and reads without such a buffer, use the slot's copy,
            // which is gone after the callback.
            pDesc->pbyData = pTfer->pbyData;
        } else {
            CopyReplyIntoSlot(pSlot, pEcCmdHeader, pDesc->wLen, &pDesc->pbyData);
        }
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_SLAVE_REGISTER_TRANSFER(%d, %d, 0x%08x, %d, %d, %d)\n",
              (EC_T_INT)pDesc->dwTferId, (EC_T_INT)pDesc->bRead, pDesc->dwResult, (EC_T_INT)pDesc->wFixedAddr,
              (EC_T_INT)pDesc->wRegisterOffset, (EC_T_INT)pDesc->wLen);
    NotifyAndFree(EC_NOTIFY_SLAVE_REGISTER_TRANSFER, pSlot, sizeof(EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC));
}

/* ---- collective records ---------------------------------------------------------------------- */

EC_T_VOID CZentrel::NotifySlavesStateChanged()
{
    EC_T_SLAVES_STATECHANGED_NTFY_DESC* pColl = &m_SlavesStateChangedNotifyDesc;
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_STATECHANGED) && (pColl->wCount != 0)) {
        // The payload is a 2 byte count followed by 4 bytes per entry, so three entries make 14
        // bytes. Unused entries of the array are not sent.
        Notify(EC_NOTIFY_SLAVES_STATECHANGED, 0, (EC_T_NOTIFICATION_DATA*)pColl, 4 * (EC_T_DWORD)pColl->wCount + 2);
    }
    // Emptied even when the mask is off, so old entries are not delivered after the mask is
    // enabled, and the array has room again.
    pColl->wCount = 0;
}

// Called by NotifySlavePresence when the record is due. It can also be called at other times to
// send what has gathered; with an empty record it sends nothing.
EC_T_VOID CZentrel::NotifySlavesPresence()
{
    EC_T_SLAVES_PRESENCE_NTFY_DESC* pColl = &m_SlavesPresenceNotifyDesc;
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_PRESENCE) && (pColl->wCount != 0)) {
        Notify(EC_NOTIFY_SLAVES_PRESENCE, 0, (EC_T_NOTIFICATION_DATA*)pColl, 4 * (EC_T_DWORD)pColl->wCount + 2);
    }
    pColl->wCount = 0;
}

EC_T_VOID CZentrel::NotifySlavesUnexpectedState()
{
    EC_T_ERROR_NOTIFICATION_DESC* pColl = &m_SlavesUnexpectedStateNotifyDesc;
    EC_T_WORD wCount                    = pColl->desc.SlavesUnexpectedStateDesc.wCount;
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_UNEXPECTED_STATE) && (wCount != 0)) {
        pColl->dwNotifyErrorCode = EC_NOTIFY_SLAVES_UNEXPECTED_STATE;
        // This record is an error notification, so its size is the error header, 4 bytes ahead of
        // the entries for the count, and the entries in use.
        Notify(EC_NOTIFY_SLAVES_UNEXPECTED_STATE, 0, (EC_T_NOTIFICATION_DATA*)pColl,
               EC_ERROR_NOTIFICATION_HDR_LEN + 4 +
                   (EC_T_DWORD)sizeof(EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY) * (EC_T_DWORD)wCount);
    }
    // The record is a member that is filled again afterwards, so the count goes back to 0 only
    // after the callback has read it.
    pColl->desc.SlavesUnexpectedStateDesc.wCount = 0;
}

EC_T_VOID CZentrel::NotifySlavesError()
{
    EC_T_ERROR_NOTIFICATION_DESC* pColl = &m_SlavesErrorNotifyDesc;
    EC_T_WORD wCount                    = pColl->desc.SlavesErrDesc.wCount;
    if (NotifyMaskSet(EC_NOTIFYMASK_SLAVES_ERROR) && (wCount != 0)) {
        // The code is written just before sending, since the record comes from this member and not
        // from AllocErrorNotification, which would have set it.
        pColl->dwNotifyErrorCode = EC_NOTIFY_SLAVES_ERROR_STATUS;
        Notify(EC_NOTIFY_SLAVES_ERROR_STATUS, 0, (EC_T_NOTIFICATION_DATA*)pColl,
               EC_ERROR_NOTIFICATION_HDR_LEN + 4 + (EC_T_DWORD)sizeof(EC_T_SLAVES_ERROR_DESC_ENTRY) * (EC_T_DWORD)wCount);
    }
    // Clearing the count is enough to drop the entries: the size sent is worked out from it, and
    // their old contents are not passed on.
    pColl->desc.SlavesErrDesc.wCount = 0;
}
