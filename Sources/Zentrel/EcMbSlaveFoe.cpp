/*
 * CEcMbSlave: the FoE client. A file is read (upload) or written (download)
 * packet by packet: every data packet is acknowledged with its number, a
 * packet shorter than a full one ends the file, busy answers repeat the
 * outstanding packet and carry the slave's progress. Segmented transfers
 * hand each packet to the application (or take each from it) and wait for
 * its continue between packets.
 *
 * The application's continue comes from its own thread: it only marks the
 * transfer pending and raises m_bFoeContinueReq; the job task's queue
 * service does the rest, so the record and the send path are touched by the
 * job task alone. Every length decoded is bounded by the received mailbox
 * length (itself bounded by the transport) and by the caller's buffer.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

const EC_T_BYTE  C_byFoeOpRead  = 1;
const EC_T_BYTE  C_byFoeOpWrite = 2;
const EC_T_BYTE  C_byFoeOpData  = 3;
const EC_T_BYTE  C_byFoeOpAck   = 4;
const EC_T_BYTE  C_byFoeOpError = 5;
const EC_T_BYTE  C_byFoeOpBusy  = 6;
const EC_T_DWORD C_dwFoeErrNotDefined = 0x8000;
const EC_T_DWORD C_dwFoeErrDiskFull   = 0x8003;
const EC_T_DWORD C_dwFoeErrIllegal    = 0x8004;
const EC_T_DWORD C_dwFoeErrPacketNo   = 0x8005;
/* a full data packet: the mailbox less the mailbox and FoE headers */
const EC_T_DWORD C_dwFoeMsgOverhead = ETHERCAT_MBOX_HEADER_LEN + EC_FOE_HDR_LEN;
const EC_T_WORD  C_wSmMailboxesOn  = 0x0003;
const EC_T_WORD  C_wAlStateInit    = 1;
const EC_T_WORD  C_wAlStateBoot    = 3;
const EC_T_DWORD C_dwErrorTextMax  = 79;

EC_T_VOID FoeHdrSet(EC_FOE_HDR* p, EC_T_BYTE byOpCode, EC_T_DWORD dwField)
{
    p->aby[0] = byOpCode;
    p->aby[1] = 0;
    EcSetDword(&p->aby[2], dwField);
}

EC_T_BOOL IsSegmented(const EcMailboxCmd* pCmd, EC_T_MBXTFER_TYPE eType)
{
    return ((pCmd->pvContext != EC_NULL) && (pCmd->pvContext->MbxTfer.eMbxTferType == eType)) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_DWORD CEcMbSlave::FoeWritePacketSize() const
{
    return (MbxOutLen() > C_dwFoeMsgOverhead) ? (MbxOutLen() - C_dwFoeMsgOverhead) : 0;
}

EC_T_DWORD CEcMbSlave::FoeReadPacketSize() const
{
    return (MbxInLen() > C_dwFoeMsgOverhead) ? (MbxInLen() - C_dwFoeMsgOverhead) : 0;
}

/* ---- the queue service -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::FailAllFoECmds(EC_T_DWORD dwResult)
{
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    if (cur.bIsValid) {
        StopCurrFoEMbxRequest(EC_FALSE, dwResult, 0, 0, EC_NULL);
    }
    AnswerQueuedCmds(m_pFoEDesc->pPendMailboxCmdFifo, dwResult);
}

EC_T_VOID CEcMbSlave::SendQueuedFoECmds()
{
    ECMBSLAVE_FOE_CMD_DESC& cur      = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    const EC_T_BOOL         bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bUsable = ((((m_wSyncManagerEnabled & C_wSmMailboxesOn) == C_wSmMailboxesOn) &&
                                ((m_pBusSlave == EC_NULL) || (BusSlaveAlState() != C_wAlStateInit)) && bPresent) ||
                               (BusSlaveAlState() == C_wAlStateBoot))
                                  ? EC_TRUE
                                  : EC_FALSE;
    if (!bUsable) {
        m_bFoeContinueReq = EC_FALSE;
        FailAllFoECmds(bPresent ? EC_E_INVALID_SLAVE_STATE : EC_E_SLAVE_NOT_PRESENT);
        return;
    }
    if (!cur.bIsValid) {
        PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_FoE, m_pFoEDesc->pPendMailboxCmdFifo);
        if (pCmd == EC_NULL) {
            return;
        }
        memset(&cur, 0, sizeof(cur));
        cur.bIsValid              = EC_TRUE;
        cur.bSendEnabled          = EC_TRUE;
        cur.pCurrPendQueuedMbxCmd = pCmd;
        cur.dwRetryCounter        = m_wRetryAccessCount;
        if (pCmd->oTimeout.IsElapsed()) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::SendQueuedFoECmds() pCmd->oTimeout.IsElapsed() stop MbxRequest, don't send error to "
                      "Mbx \n");
            StopCurrFoEMbxRequest(EC_FALSE, EC_E_TIMEOUT, 0, 0, EC_NULL);
            return;
        }
    } else {
        ExpireQueueHead(eMbxProt_FoE, m_pFoEDesc->pPendMailboxCmdFifo);
        if (!cur.bSendEnabled && CurrFoECmdEnded()) {
            return;
        }
    }
    /* a request in progress goes on, also while states change: the transition's init commands wait for it */
    if (cur.bFramePending) {
        /* kept while the mailbox was taken: it goes once the send path takes it */
        SendDeferredFoEMsg();
        return;
    }
    if (m_bFoeContinueReq.exchange(EC_FALSE)) {
        ContinueSegmentedFoE();
    }
    if (cur.bSendEnabled) {
        cur.bSendEnabled = EC_FALSE;
        SendNextFoEMsg();
    }
}

EC_T_BOOL CEcMbSlave::CurrFoECmdEnded()
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    if (pCmd->oTimeout.IsElapsed()) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::SendQueuedFoECmds() pCmd->oTimeout.IsElapsed() stop MbxRequest, send error to Mbx \n");
        StopCurrFoEMbxRequest(EC_FALSE, EC_E_TIMEOUT, C_dwFoeErrNotDefined, 0, EC_NULL);
        return EC_TRUE;
    }
    if (pCmd->bRetrySendMbx && pCmd->oRetryTimeout.IsElapsed()) {
        if (cur.dwRetryCounter == 0) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::SendQueuedFoECmds() pCmd->oTimeout.IsElapsed() RetryTimeout.IsElapsed! stop "
                      "MbxRequest, send error to Mbx \n");
            StopCurrFoEMbxRequest(EC_FALSE, EC_E_TIMEOUT, C_dwFoeErrNotDefined, 0, EC_NULL);
            return EC_TRUE;
        }
        DisarmWriteRetry(pCmd);
        cur.dwRetryCounter--;
        /* the write the slave's mailbox did not take is made again: the record holds it as it was built */
        cur.bFramePending = EC_TRUE;
    }
    if ((pCmd->pvContext != EC_NULL) && pCmd->pvContext->bAbort) {
        StopCurrFoEMbxRequest(EC_FALSE, EC_E_CANCEL, 0, 0, EC_NULL);
        return EC_TRUE;
    }
    return EC_FALSE;
}

/* the first message of the current request (read or write request), or the next segment of a segmented write */
EC_T_VOID CEcMbSlave::SendNextFoEMsg()
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    if (pCmd->wMbxSubType == C_byFoeOpData) {
        SendSegmentFoEData();
        return;
    }
    if ((pCmd->cmdId != EC_MAILBOX_CMDID_FOE_UPLOAD) && (pCmd->cmdId != EC_MAILBOX_CMDID_FOE_DOWNLOAD)) {
        return; /* not served: it ends by its time-out */
    }
    /* the name must fit the mailbox with the headers: never cut, never beyond the name field */
    const EC_T_DWORD dwNameLen = pCmd->FoE.dwFileNameLength;
    if ((dwNameLen > EC_MAILBOX_FOE_FILENAME_LEN) || (dwNameLen + C_dwFoeMsgOverhead > MbxOutLen())) {
        StopCurrFoEMbxRequest(EC_FALSE, EC_E_INVALIDPARM, 0, 0, EC_NULL);
        return;
    }
    cur.bRead                       = (pCmd->cmdId == EC_MAILBOX_CMDID_FOE_UPLOAD) ? EC_TRUE : EC_FALSE;
    cur.dwLastPacketNumber          = 0;
    cur.dwLastProcessedPacketNumber = 0;
    cur.nOffset                     = 0;
    pCmd->wMbxSubType               = cur.bRead ? C_byFoeOpRead : C_byFoeOpWrite;
    FoeHdrSet(&cur.EcFoeHeader, cur.bRead ? C_byFoeOpRead : C_byFoeOpWrite, pCmd->FoE.dwPassword);
    SendFoEMsg((EC_T_WORD)(EC_FOE_HDR_LEN + dwNameLen));
}

EC_T_VOID CEcMbSlave::SendSegmentFoEData()
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    EC_T_MBXTFER*           pTfer = &pCmd->pvContext->MbxTfer;
    /* the application's length must lie within its buffer and one packet: never read beyond, never cut */
    const EC_T_DWORD dwLen = pTfer->dwDataLen;
    if ((dwLen > pTfer->MbxTferDesc.dwMaxDataLen) || (dwLen > FoeWritePacketSize()) ||
        ((dwLen != 0) && (pTfer->pbyMbxTferData == EC_NULL))) {
        StopCurrFoEMbxRequest(EC_FALSE, EC_E_INVALIDSIZE, C_dwFoeErrNotDefined, 0, EC_NULL);
        return;
    }
    pCmd->pbyData = pTfer->pbyMbxTferData;
    cur.nOffset   = 0;
    if (pCmd->oTimeout.IsDefaultTimeout()) {
        pCmd->oTimeout.Restart();
    } else {
        pCmd->oTimeout.Start(m_pMaster->m_FeatureField.dwMbxCmdTimeout | EC_TIMER_DEFAULT_TMO_MARK,
                             &m_pMaster->m_dwMsecCounter);
    }
    SendFoEData(dwLen);
}

/* ---- sending ----------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::SendFoEMsg(EC_T_WORD wMbxLen)
{
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    memset(&cur.EcMbxHeader, 0, sizeof(cur.EcMbxHeader));
    EcMbxHdrSetLength(&cur.EcMbxHeader, wMbxLen);
    EcMbxHdrSetType(&cur.EcMbxHeader, ETHERCAT_MBOX_TYPE_FILEACCESS);
    SendDeferredFoEMsg();
}

EC_T_VOID CEcMbSlave::SendDeferredFoEMsg()
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    EC_T_BYTE*              pData = EC_NULL;
    switch (cur.EcFoeHeader.aby[0]) {
    case C_byFoeOpRead:
    case C_byFoeOpWrite:
        pData = (EC_T_BYTE*)pCmd->FoE.achFileName;
        break;
    case C_byFoeOpData:
        pData = (cur.dwSentLen != 0) ? (pCmd->pbyData + cur.nOffset) : EC_NULL;
        break;
    default:
        break;
    }
    const EC_T_DWORD dwRes = EcatMbxSendCmdReq(MbxSender(eMbxProt_FoE, EC_FALSE), pData, &cur.EcMbxHeader, EC_NULL,
                                               EC_NULL, EC_NULL, &cur.EcFoeHeader, EC_NULL, EC_NULL, EC_NULL);
    if (dwRes != EC_E_NOERROR) {
        /* stays pending: the queue service tries again */
        cur.bFramePending = EC_TRUE;
        if (dwRes != EC_E_BUSY) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::SendQueuedFoECmds(): ERROR send next data packet! Result is 0x%lx\n",
                      (unsigned long)dwRes);
        }
        return;
    }
    cur.bFramePending = EC_FALSE;
    cur.bSlaveKnows   = EC_TRUE;
    /* only progress restarts a default time-out: a slave that answers busy or repeats itself for ever would
     * otherwise keep the transfer pending for ever */
    if (pCmd->oTimeout.IsDefaultTimeout() && !cur.bNoProgress) {
        pCmd->oTimeout.Restart();
    }
    cur.bNoProgress = EC_FALSE;
}

EC_T_VOID CEcMbSlave::SendFoEAckToSlave(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwPacketNo)
{
    EC_UNREFPARM(bIsInitCmd);
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    cur.dwRetryCounter          = m_wRetryAccessCount;
    cur.pCurrPendQueuedMbxCmd->wMbxSubType = C_byFoeOpAck;
    FoeHdrSet(&cur.EcFoeHeader, C_byFoeOpAck, dwPacketNo);
    SendFoEMsg(EC_FOE_HDR_LEN);
}

/* the data packet numbered after the last acknowledged one: dwLen bytes from nOffset */
EC_T_VOID CEcMbSlave::SendFoEData(EC_T_DWORD dwLen)
{
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    cur.dwRetryCounter          = m_wRetryAccessCount;
    cur.pCurrPendQueuedMbxCmd->wMbxSubType = C_byFoeOpData;
    cur.bDataPend               = EC_TRUE;
    cur.dwSentLen               = dwLen;
    FoeHdrSet(&cur.EcFoeHeader, C_byFoeOpData, cur.dwLastProcessedPacketNumber + 1);
    SendFoEMsg((EC_T_WORD)(EC_FOE_HDR_LEN + dwLen));
}

/* ---- responses ---------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessFoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    if (!cur.bIsValid) {
        return;
    }
    const EC_T_WORD wMbxLen = EcMbxHdrGetLength(pMBox);
    if (wMbxLen < EC_FOE_HDR_LEN) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_ILLEGAL, C_dwFoeErrIllegal, 0, EC_NULL);
        return;
    }
    const EC_T_BYTE* pbyFoe   = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
    const EC_T_BYTE  byOpCode = pbyFoe[0];
    const EC_T_DWORD dwField  = EcGetDword(&pbyFoe[2]);
    const EC_T_BYTE* pbyData  = pbyFoe + EC_FOE_HDR_LEN;
    const EC_T_DWORD dwData   = (EC_T_DWORD)wMbxLen - EC_FOE_HDR_LEN;
    if (byOpCode == C_byFoeOpError) {
        ProcessFoEError(dwField, pbyData, dwData);
    } else if (cur.bRead) {
        ProcessFoEReadResponse(bIsInitCmd, byOpCode, dwField, pbyData, dwData);
    } else {
        ProcessFoEWriteResponse(bIsInitCmd, byOpCode, dwField, pbyData, dwData);
    }
}

EC_T_VOID CEcMbSlave::ProcessFoEError(EC_T_DWORD dwCode, const EC_T_BYTE* pbyText, EC_T_DWORD dwTextLen)
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
              "CEcMbSlave::ProcessFoEWriteResponse() FoE ('%s': Server sends an ERROR response %d\n", GetName(),
              (int)dwCode);
    EC_T_NOTIFICATION_INTDESC* pSlot = m_pMaster->AllocNotification();
    if (pSlot != EC_NULL) {
        pSlot->uNotification.ErrorNotification.dwNotifyErrorCode = EC_NOTIFY_FOE_MBSLAVE_ERROR;
        EC_T_MBOX_FOE_ABORT_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.FoeAbortDesc;
        GetSlaveProp(&pDesc->SlaveProp);
        pDesc->dwErrorCode = dwCode;
        const EC_T_DWORD dwCopy =
            EC_MIN(dwTextLen, EC_MIN(C_dwErrorTextMax, (EC_T_DWORD)sizeof(pDesc->achErrorString) - 1));
        memset(pDesc->achErrorString, 0, sizeof(pDesc->achErrorString));
        memcpy(pDesc->achErrorString, pbyText, dwCopy);
        m_pMaster->NotifyAndFree(EC_NOTIFY_FOE_MBSLAVE_ERROR, pSlot,
                                 EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_MBOX_FOE_ABORT_DESC));
    }
    StopCurrFoEMbxRequest(EC_FALSE, EcConvertFoeErrorToEcError(dwCode), 0, 0, EC_NULL);
}

/* progress through the interface: EC_TRUE when the application cancelled (the request has ended) */
EC_T_BOOL CEcMbSlave::ReportFoEProgress(EC_T_DWORD dwLen)
{
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    if (m_pMaster->MailboxResponse(cur.pCurrPendQueuedMbxCmd, EC_NULL, dwLen, EC_E_BUSY) == EC_E_CANCEL) {
        StopCurrFoEMbxRequest(EC_FALSE, EC_E_CANCEL, 0, 0, EC_NULL);
        return EC_TRUE;
    }
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::ProcessFoEWriteResponse(EC_T_BOOL bIsInitCmd, EC_T_BYTE byOpCode, EC_T_DWORD dwField,
                                              const EC_T_BYTE* pbyData, EC_T_DWORD dwData)
{
    ECMBSLAVE_FOE_CMD_DESC& cur   = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd  = cur.pCurrPendQueuedMbxCmd;
    EC_T_MBXTFERP*          pTferP = pCmd->pvContext;
    EC_T_MBX_DATA_FOE*      pFoe  = (pTferP != EC_NULL) ? &pTferP->MbxTfer.MbxData.FoE : EC_NULL;
    if (byOpCode == C_byFoeOpBusy) {
        if (!cur.bDataPend) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::ProcessFoEWriteResponse(): Got BUSY before DATA!\n");
            StopCurrFoEMbxRequest(bIsInitCmd, EC_E_INVALIDDATA, C_dwFoeErrPacketNo, 0, EC_NULL);
            return;
        }
        if (pFoe != EC_NULL) {
            pFoe->dwBusyDone   = dwField & 0xFFFF;
            pFoe->dwBusyEntire = dwField >> 16;
            const EC_T_DWORD dwCopy = EC_MIN(dwData, (EC_T_DWORD)sizeof(pFoe->szBusyComment) - 1);
            memset(pFoe->szBusyComment, 0, sizeof(pFoe->szBusyComment));
            memcpy(pFoe->szBusyComment, pbyData, dwCopy);
            if (pTferP->bAbort) {
                StopCurrFoEMbxRequest(bIsInitCmd, EC_E_CANCEL, 0, 0, EC_NULL);
                return;
            }
        }
        cur.bNoProgress = EC_TRUE;
        SendFoEData(cur.dwSentLen);
        return;
    }
    if (byOpCode != C_byFoeOpAck) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_ILLEGAL, C_dwFoeErrIllegal, 0, EC_NULL);
        return;
    }
    if (pFoe != EC_NULL) {
        pFoe->dwBusyDone   = 0;
        pFoe->dwBusyEntire = 0;
        memset(pFoe->szBusyComment, 0, sizeof(pFoe->szBusyComment));
    }
    const EC_T_DWORD P = cur.dwLastProcessedPacketNumber;
    if (pCmd->wMbxSubType == C_byFoeOpWrite) {
        /* the answer to the write request */
        if (dwField != 0) {
            StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_PACKENO, C_dwFoeErrPacketNo, 0, EC_NULL);
            return;
        }
        if (IsSegmented(pCmd, eMbxTferType_FOE_SEG_DOWNLOAD)) {
            HandFoESegmentToApp(EC_FALSE);
        } else {
            SendFoEData(EC_MIN(pCmd->length, FoeWritePacketSize()));
        }
        return;
    }
    if (!cur.bDataPend || (dwField != P + 1)) {
        if (dwField == P) {
            return; /* the previous acknowledge once more */
        }
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_PACKENO, C_dwFoeErrPacketNo, 0, EC_NULL);
        return;
    }
    /* the outstanding packet is acknowledged: the slave took it, also when its write was reported lost */
    NoteFoEWriteTaken(dwField);
    const EC_T_BOOL bFinal       = (cur.dwSentLen < FoeWritePacketSize()) ? EC_TRUE : EC_FALSE;
    cur.bDataPend                = EC_FALSE;
    cur.dwLastProcessedPacketNumber = dwField;
    if (IsSegmented(pCmd, eMbxTferType_FOE_SEG_DOWNLOAD)) {
        pFoe->dwTransferredBytes += cur.dwSentLen;
        m_pMaster->NotifyMbxTferProgress(&pTferP->MbxTfer);
        if (bFinal) {
            StopCurrFoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, 0, EC_NULL);
        } else {
            HandFoESegmentToApp(EC_FALSE);
        }
        return;
    }
    cur.nOffset += cur.dwSentLen;
    if (pFoe != EC_NULL) {
        pFoe->dwTransferredBytes = cur.nOffset;
    }
    if (ReportFoEProgress(cur.dwSentLen)) {
        return;
    }
    if (bFinal) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, 0, EC_NULL);
        return;
    }
    SendFoEData(EC_MIN(pCmd->length - cur.nOffset, FoeWritePacketSize()));
}

/* a segmented transfer waits for the application's continue: the interface marks it waiting and tells its client
 * with the transfer itself, which the client continues */
EC_T_VOID CEcMbSlave::HandFoESegmentToApp(EC_T_BOOL bRead)
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    pCmd->wMbxSubType            = C_byFoeOpData;
    cur.bDataPend                = EC_FALSE;
    ReportFoEProgress(bRead ? cur.nRetData : cur.dwSentLen);
}

EC_T_VOID CEcMbSlave::ProcessFoEReadResponse(EC_T_BOOL bIsInitCmd, EC_T_BYTE byOpCode, EC_T_DWORD dwField,
                                             const EC_T_BYTE* pbyData, EC_T_DWORD dwData)
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    const EC_T_BOOL         bSeg = IsSegmented(pCmd, eMbxTferType_FOE_SEG_UPLOAD);
    if ((byOpCode == C_byFoeOpData) && (dwField == cur.dwLastProcessedPacketNumber + 1) &&
        (cur.dwLastPacketNumber + 1 == cur.dwLastProcessedPacketNumber)) {
        /* the next packet while the last one's acknowledge was not back: the slave took that acknowledge */
        NoteFoEWriteTaken(cur.dwLastProcessedPacketNumber);
    }
    const EC_T_DWORD d = cur.dwLastPacketNumber;
    if (byOpCode == C_byFoeOpBusy) {
        cur.bNoProgress = EC_TRUE;
        SendFoEAckToSlave(bIsInitCmd, cur.dwLastProcessedPacketNumber);
        return;
    }
    if (byOpCode != C_byFoeOpData) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_ILLEGAL, C_dwFoeErrIllegal, 0, EC_NULL);
        return;
    }
    if ((dwField == d) && (d == cur.dwLastProcessedPacketNumber) && (d != 0)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessFoEReadResponse() ECAT_FOE_OPCODE_DATA nPacketNo (%d) received twice!\n", (int)d);
        if (!bSeg) {
            cur.bNoProgress = EC_TRUE;
            SendFoEAckToSlave(bIsInitCmd, dwField);
        }
        return;
    }
    if ((dwField != d + 1) || (d != cur.dwLastProcessedPacketNumber)) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_PACKENO, C_dwFoeErrPacketNo, 0, EC_NULL);
        return;
    }
    /* a new packet */
    EC_T_MBXTFERP* pTferP           = pCmd->pvContext;
    const EC_T_DWORD R              = dwData;
    const EC_T_DWORD O              = bSeg ? 0 : cur.nOffset;
    const EC_T_DWORD dwRoom         = (pCmd->length > O) ? (pCmd->length - O) : 0;
    const EC_T_DWORD K              = EC_MIN(R, dwRoom);
    cur.nRetData                    = R;
    cur.dwLastProcessedPacketNumber = dwField;
    cur.bLastRead                   = (R < FoeReadPacketSize()) ? EC_TRUE : EC_FALSE;
    if (K < R) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_ERRCODE_MAX_FILE_SIZE, C_dwFoeErrDiskFull, 0, EC_NULL);
        return;
    }
    if (K != 0) {
        memcpy(pCmd->pbyData + O, pbyData, K);
    }
    if (pTferP != EC_NULL) {
        EC_T_MBXTFER* pTfer = &pTferP->MbxTfer;
        pTfer->MbxData.FoE.dwTransferredBytes += K;
        if (bSeg) {
            pTfer->dwDataLen = K;
        } else if (cur.bLastRead) {
            pTfer->dwDataLen = pTfer->MbxData.FoE.dwTransferredBytes;
        }
    }
    if (bSeg) {
        /* the last segment too is acknowledged only once the application took it: the transfer ends after its
         * continue, never under it */
        HandFoESegmentToApp(EC_TRUE);
        if (cur.bIsValid) {
            m_pMaster->NotifyMbxTferProgress(&pTferP->MbxTfer);
        }
        return;
    }
    if (ReportFoEProgress(R)) {
        return;
    }
    if (pTferP != EC_NULL) {
        m_pMaster->NotifyMbxTferProgress(&pTferP->MbxTfer);
    }
    if (!cur.bLastRead) {
        cur.nOffset += R;
    }
    SendFoEAckToSlave(bIsInitCmd, dwField);
}

/* ---- returned writes and the end of a request ---------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessFoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    /* a write echoed with a type this slave does not speak (a corrupt reply) has no request to end */
    if (m_pFoEDesc == EC_NULL) {
        return;
    }
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    if (wWkc == 1) {
        if (!cur.bIsValid) {
            RequestMbxReadNow();
            return;
        }
        DisarmWriteRetry(cur.pCurrPendQueuedMbxCmd);
        const EC_T_BYTE* pbyFoe = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
        const EC_T_BYTE  byOp   = (EcMbxHdrGetLength(pMBox) >= EC_FOE_HDR_LEN) ? pbyFoe[0] : (EC_T_BYTE)0;
        if (cur.bLastRead && (byOp == C_byFoeOpAck)) {
            StopCurrFoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, 0, EC_NULL);
            RequestMbxReadNow();
            return;
        }
        if ((byOp != C_byFoeOpError) && (m_ePresenceOnBus == ePRESENT) &&
            !(m_wMailboxActionState & EC_MBX_ACTION_READ)) {
            /* the slave answers every message but an error: its answer is read at once, not when a poll or the
             * mailbox-state bit finds it, which saves a cycle per packet (an empty mailbox reads nothing) */
            m_wMailboxActionRequest |= EC_MBX_ACTION_READ;
        }
        if ((byOp >= C_byFoeOpData) && (byOp <= C_byFoeOpBusy)) {
            const EC_T_DWORD n = EcGetDword(&pbyFoe[2]);
            if ((n == cur.dwLastPacketNumber) || (n == cur.dwLastPacketNumber + 1)) {
                cur.dwLastPacketNumber = n;
            } else if ((byOp != C_byFoeOpError) && (cur.dwLastPacketNumber != 0)) {
                EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                          "CEcMbSlave::ProcessFoEReturningRequest() PacketNo not correct. MBXSnd Slave '%s' PacketNo "
                          "old/act=%d/%d\n",
                          GetName(), (int)cur.dwLastPacketNumber, (int)n);
                StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_MBXRCV_WKC_ERROR, C_dwFoeErrPacketNo, 0, EC_NULL);
            }
        }
        RequestMbxReadNow();
        return;
    }
    if ((wWkc == 0) && cur.bIsValid && (cur.dwRetryCounter > 0)) {
        ArmWriteRetry(cur.pCurrPendQueuedMbxCmd);
        return;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessFoEReturningRequest() WKC not correct. MBXSnd Slave '%s' WKC set/act=1/%d\n",
              GetName(), (int)wWkc);
    if (cur.bIsValid) {
        StopCurrFoEMbxRequest(bIsInitCmd, EC_E_FOE_MBXRCV_WKC_ERROR, C_dwFoeErrNotDefined, 0, EC_NULL);
    }
    NotifyMbxSndWkcError(EC_NOTIFY_FOE_MBXSND_WKC_ERROR, pEcCmdHeader, wWkc);
    if (bIsInitCmd) {
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_MBX_CMD_WKC_ERROR);
    }
}

EC_T_VOID CEcMbSlave::NoteFoEWriteTaken(EC_T_DWORD dwPacket)
{
    m_pFoEDesc->CurrPendFoeMbxCmdDesc.dwLastPacketNumber = dwPacket;
    /* what the slave has is not written again */
    m_oSendPath.Answered(eMbxProt_FoE);
}

EC_T_VOID CEcMbSlave::StopCurrFoEMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, EC_T_DWORD abortCode,
                                            EC_T_DWORD nData, EC_T_BYTE* pData)
{
    EC_UNREFPARM(bIsInitCmd);
    ECMBSLAVE_FOE_CMD_DESC& cur = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    cur.bFramePending           = EC_FALSE;
    if (!cur.bIsValid) {
        return;
    }
    if ((abortCode != 0) && cur.bSlaveKnows) {
        /* the slave hears of the end through the send path, after anything it is owed: the request ends now, and
         * a caller waits no longer than its time-out */
        ETHERCAT_MBOX_HEADER oMbx;
        EC_FOE_HDR           oFoe;
        memset(&oMbx, 0, sizeof(oMbx));
        EcMbxHdrSetLength(&oMbx, EC_FOE_HDR_LEN);
        EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_FILEACCESS);
        FoeHdrSet(&oFoe, C_byFoeOpError, abortCode);
        const EC_T_MBX_MSG oMsg = {&oMbx, EC_NULL, EC_NULL, EC_NULL, &oFoe, EC_NULL, EC_NULL, EC_NULL, EC_NULL};
        m_oSendPath.Notify(eMbxProt_FoE, oMsg);
    }
    PEcMailboxCmd pCmd = cur.pCurrPendQueuedMbxCmd;
    memset(&cur, 0, sizeof(cur));
    m_bFoeContinueReq = EC_FALSE;
    pCmd->oTimeout.Stop();
    MailboxRes(pCmd, result, nData, pData);
}

/* ---- segmented transfers ------------------------------------------------------------------------------- */

EC_T_DWORD CEcMbSlave::PrepareSegmentedFoE(EC_T_MBXTFERP* pMbxTferPriv, EC_T_BOOL bRead, const EC_T_CHAR* szDstFileName,
                                           EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword)
{
    if ((dwFileNameLen > EC_MAILBOX_FOE_FILENAME_LEN) || ((szDstFileName == EC_NULL) && (dwFileNameLen != 0))) {
        return EC_E_INVALIDPARM;
    }
    EcMailboxCmd* pCmd = &pMbxTferPriv->oEcMbxCmd;
    memset((EC_T_VOID*)pCmd, 0, sizeof(*pCmd));
    pCmd->cmdId       = bRead ? EC_MAILBOX_CMDID_FOE_UPLOAD : EC_MAILBOX_CMDID_FOE_DOWNLOAD;
    pCmd->wMbxCmdType = bRead ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD;
    pCmd->wMbxType    = ETHERCAT_MBOX_TYPE_FILEACCESS;
    pCmd->wMbxSubType = bRead ? C_byFoeOpRead : C_byFoeOpWrite;
    if (dwFileNameLen != 0) {
        memcpy(pCmd->FoE.achFileName, szDstFileName, dwFileNameLen);
    }
    pCmd->FoE.dwFileNameLength = dwFileNameLen;
    pCmd->FoE.dwPassword       = dwPassword;
    EC_T_MBXTFER* pTfer        = &pMbxTferPriv->MbxTfer;
    pTfer->eMbxTferType        = bRead ? eMbxTferType_FOE_SEG_UPLOAD : eMbxTferType_FOE_SEG_DOWNLOAD;
    memset(&pTfer->MbxData.FoE, 0, sizeof(pTfer->MbxData.FoE));
    pTfer->MbxData.FoE.dwFileSize       = dwFileSize;
    pTfer->MbxData.FoE.dwRequestedBytes = bRead ? dwFileSize : FoeWritePacketSize();
    return EC_E_NOERROR;
}

EC_T_DWORD CEcMbSlave::FoeSegmentedUploadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                               EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword)
{
    return PrepareSegmentedFoE(pMbxTferPriv, EC_TRUE, szDstFileName, dwFileNameLen, dwFileSize, dwPassword);
}

EC_T_DWORD CEcMbSlave::FoeSegmentedDownloadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                                 EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword)
{
    const EC_T_DWORD N = FoeWritePacketSize();
    if (pMbxTferPriv->MbxTfer.MbxTferDesc.dwMaxDataLen < EC_MIN(N, dwFileSize)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "FoeSegmentedDownloadStart: MbxTfer buffer too small!\n");
        return EC_E_NOMEMORY;
    }
    return PrepareSegmentedFoE(pMbxTferPriv, EC_FALSE, szDstFileName, dwFileNameLen, dwFileSize, dwPassword);
}

/* called by the application's thread: the job task's queue service sends the next message */
EC_T_VOID CEcMbSlave::FoeSegmentedUploadContinue(EC_T_MBXTFERP* pMbxTferPriv)
{
    /* only a transfer still waiting goes on: one the job task ended meanwhile (time-out) keeps its end */
    if (EcWordCompareSwap((volatile EC_T_MBXTFER_STATUS*)&pMbxTferPriv->MbxTfer.eTferStatus,
                          eMbxTferStatus_TferWaitingForContinue, eMbxTferStatus_Pend)) {
        m_bFoeContinueReq   = EC_TRUE;
        m_dwLastOnTimerCall = 0;
    }
}

EC_T_VOID CEcMbSlave::FoeSegmentedDownloadContinue(EC_T_MBXTFERP* pMbxTferPriv)
{
    FoeSegmentedUploadContinue(pMbxTferPriv);
}

/* the job task's part of a continue: the acknowledge that lets the slave send its next packet, or the next
 * packet of a write */
EC_T_VOID CEcMbSlave::ContinueSegmentedFoE()
{
    ECMBSLAVE_FOE_CMD_DESC& cur  = m_pFoEDesc->CurrPendFoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    if ((pCmd->wMbxSubType != C_byFoeOpData) || cur.bDataPend) {
        return; /* no segment is with the application */
    }
    if (IsSegmented(pCmd, eMbxTferType_FOE_SEG_UPLOAD)) {
        SendFoEAckToSlave(EC_FALSE, cur.dwLastProcessedPacketNumber);
    } else if (IsSegmented(pCmd, eMbxTferType_FOE_SEG_DOWNLOAD)) {
        cur.bSendEnabled = EC_TRUE;
    }
}
