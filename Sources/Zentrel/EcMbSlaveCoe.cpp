/*
 * CEcMbSlave: the CoE client's SDO transfers. The queue service takes the
 * slave's CoE commands one at a time, in order, and sends the first message
 * of each (an SDO upload or download request here, an SDO information
 * request in EcMbSlaveCoeInfo.cpp); the response entry point decodes the
 * slave's SDO answers (expedited, normal and segmented upload and download,
 * complete access, aborts) and sends the following segments; time-outs,
 * mailbox-write retries and the application's cancel end or repeat the
 * request. Every command completes exactly once, through MailboxRes.
 *
 * The mailbox length of a response has been bounded by the transport to the
 * data its datagram brought; every data length here is taken from that
 * length alone, never below 0. An SDO answer is taken only when it answers
 * the last request sent (its command specifier, in the transfer's direction)
 * and carries the fields it is decoded by; one cut short ends the transfer
 * with 0x98110005, and an upload never succeeds without its data.
 *
 * An answer is also taken only for a message the slave took (its write came
 * back with working counter 1, or was lost and may have reached it), and
 * never while the slave still owes the answer to a request that ended
 * before it came: that answer is read and dropped before the next request
 * is sent.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

const EC_T_DWORD C_dwExpeditedMax = 4;
/* bytes of a message in front of the data of an initiate request: mailbox, CoE and SDO header */
const EC_T_DWORD C_dwSdoMsgOverhead = ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_SDO_MBX_MIN_LEN;
/* mailbox length in front of segment data: CoE header and command byte */
const EC_T_WORD  C_wSegMbxOverhead = ETHERCAT_CANOPEN_HEADER_LEN + 1;
/* bytes of a message in front of segment data */
const EC_T_DWORD C_dwSegMsgOverhead = ETHERCAT_MBOX_HEADER_LEN + C_wSegMbxOverhead;

EC_T_DWORD Above(EC_T_DWORD dwValue, EC_T_DWORD dwBase)
{
    return (dwValue > dwBase) ? (dwValue - dwBase) : 0;
}

/* the n bits of an initiate response: data bytes not used of the 4 */
EC_T_DWORD InitUnused(EC_T_BYTE byCmd)
{
    return (EC_T_DWORD)((byCmd & SDO_HDR_SIZE_MASK) >> 2);
}

} // namespace

const EC_T_CHAR* CEcMbSlave::SdoCsName(EC_T_BYTE byCs)
{
    static const EC_T_CHAR* const C_aszNames[] = {"DownSeg", "InitDown", "InitUp", "UpSeg", "Abort"};
    return (byCs < sizeof(C_aszNames) / sizeof(C_aszNames[0])) ? C_aszNames[byCs] : "";
}

/* ---- the queue service -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::FailAllCoECmds(EC_T_DWORD dwResult)
{
    ECMBSLAVE_COE_CMD_DESC& cur  = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.bIsValid ? cur.pCurrPendQueuedMbxCmd : EC_NULL;
    if (pCmd != EC_NULL) {
        pCmd->oTimeout.Stop();
        NoteCoEAnswerOwed();
    }
    memset(&cur, 0, sizeof(cur));
    if (pCmd != EC_NULL) {
        MailboxRes(pCmd, dwResult, 0, EC_NULL);
    }
    AnswerQueuedCmds(m_pCoEDesc->pPendMailboxCmdFifo, dwResult);
}

EC_T_VOID CEcMbSlave::SendQueuedCoECmds()
{
    ECMBSLAVE_COE_CMD_DESC& cur      = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    const EC_T_BOOL         bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    if (!IsMbxUsable() || !bPresent) {
        FailAllCoECmds(bPresent ? EC_E_INVALID_SLAVE_STATE : EC_E_SLAVE_NOT_PRESENT);
        return;
    }
    if (cur.bIsValid) {
        /* a request in progress goes on, also while states change: the transition's init commands wait for it */
        ExpireQueueHead(eMbxProt_CoE, m_pCoEDesc->pPendMailboxCmdFifo);
        if (!CurrCoECmdEnded()) {
            SendDueCoEMsg();
        }
        return;
    }
    if ((m_mbxLayer.eState == eMbxLayerState_Repeat) || AwaitsOwedSdoAnswer()) {
        /* the next request goes once the message lost and the answers the slave owes are read: an SDO answer of
         * an earlier request cannot be taken for it */
        ExpireQueueHead(eMbxProt_CoE, m_pCoEDesc->pPendMailboxCmdFifo);
        return;
    }
    PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_CoE, m_pCoEDesc->pPendMailboxCmdFifo);
    if (pCmd == EC_NULL) {
        return;
    }
    memset(&cur, 0, sizeof(cur));
    cur.bIsValid              = EC_TRUE;
    cur.bSendEnabled          = EC_TRUE;
    cur.pCurrPendQueuedMbxCmd = pCmd;
    cur.dwRetryCounter        = m_wRetryAccessCount;
    if (pCmd->oTimeout.IsElapsed()) {
        LogCoETimeout();
        StopCurrCoEMbxRequest(EC_FALSE, EC_E_TIMEOUT, 0, 0, EC_NULL);
        return;
    }
    SendDueCoEMsg();
}

EC_T_VOID CEcMbSlave::SendDueCoEMsg()
{
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    if (cur.bFramePending) {
        SendDeferredCoESegment();
    } else if (cur.bSendEnabled) {
        cur.bSendEnabled = EC_FALSE;
        SendFirstCoEMsg();
    }
}

EC_T_BOOL CEcMbSlave::CurrCoECmdEnded()
{
    ECMBSLAVE_COE_CMD_DESC& cur  = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    if (pCmd->oTimeout.IsElapsed()) {
        LogCoETimeout();
        StopCurrCoEMbxRequest(cur.bIsInitCmd, EC_E_TIMEOUT, SDO_ABORT_TIMEOUT, 0, EC_NULL);
        return EC_TRUE;
    }
    if (pCmd->bRetrySendMbx && pCmd->oRetryTimeout.IsElapsed()) {
        /* a write the slave did not take: the request starts again while retries last */
        if (cur.dwRetryCounter == 0) {
            LogCoETimeout();
            StopCurrCoEMbxRequest(cur.bIsInitCmd, EC_E_TIMEOUT, SDO_ABORT_TIMEOUT, 0, EC_NULL);
            return EC_TRUE;
        }
        DisarmWriteRetry(pCmd);
        cur.bSendEnabled = EC_TRUE;
        cur.dwRetryCounter--;
    }
    if ((pCmd->pvContext != EC_NULL) && pCmd->pvContext->bAbort) {
        StopCurrCoEMbxRequest(cur.bIsInitCmd, EC_E_TIMEOUT, SDO_ABORT_TIMEOUT, 0, EC_NULL);
        return EC_TRUE;
    }
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::LogCoETimeout()
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::SendQueuedCoECmds() "
              "m_pCoEDesc->CurrPendCoeMbxCmdDesc.pCurrPendQueuedMbxCmd->oTimeout.IsElapsed()\n");
}

EC_T_VOID CEcMbSlave::SendFirstCoEMsg()
{
    ECMBSLAVE_COE_CMD_DESC& cur  = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    EC_T_DWORD              dwRes = EC_E_NOERROR;
    if ((pCmd->dwInvokeId >= eMbxInvokeId_INITCMD_RECV_FROM_SLAVE) &&
        (pCmd->dwInvokeId <= eMbxInvokeId_INITCMD_SEND_TO_SLAVE)) {
        cur.bIsInitCmd = EC_TRUE;
        if ((pCmd->dwMailboxFlags & EC_MAILBOX_FLAG_SDO_COMPLETE) && (pCmd->sIndex.subIndex != 0)) {
            StopCurrCoEMbxRequest(cur.bIsInitCmd, EC_E_INVALIDINDEX, 0, 0, EC_NULL);
            return;
        }
    }
    switch (pCmd->cmdId) {
    case EC_MAILBOX_CMDID_COE_SDO:
        dwRes = SendSdoRequest(pCmd);
        break;
    case EC_MAILBOX_CMDID_COE_ODLIST:
    case EC_MAILBOX_CMDID_COE_OBDESC:
    case EC_MAILBOX_CMDID_COE_ENTRYDESC:
        dwRes = SendSdoInfoRequest(pCmd);
        break;
    default:
        dwRes = EC_E_INVALIDCMD;
        break;
    }
    if (CoEMsgNotQueued(dwRes)) {
        /* the next turn tries again, until the request's time-out */
        cur.bSendEnabled = EC_TRUE;
    } else if (dwRes != EC_E_NOERROR) {
        /* never sent: the slave knows nothing of it */
        StopCurrCoEMbxRequest(cur.bIsInitCmd, dwRes, 0, 0, EC_NULL);
    }
}

EC_T_BOOL CEcMbSlave::CoEMsgNotQueued(EC_T_DWORD dwRes)
{
    /* a sound message the queue did not take, as opposed to one that cannot be built or does not fit the mailbox */
    return ((dwRes != EC_E_NOERROR) && (dwRes != EC_E_INVALIDPARM) && (dwRes != EC_E_INVALIDCMD) &&
            (dwRes != EC_E_INVALIDSIZE))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_DWORD CEcMbSlave::SendCoEMsg(EC_T_WORD wMbxLen, EC_T_BYTE byService, EC_SDO_HDR* pSdo, EC_T_BYTE* pData)
{
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    memset(&cur.EcMbxHeader, 0, sizeof(cur.EcMbxHeader));
    EcMbxHdrSetLength(&cur.EcMbxHeader, wMbxLen);
    EcMbxHdrSetType(&cur.EcMbxHeader, ETHERCAT_MBOX_TYPE_CANOPEN);
    EcCoeHdrSet(&cur.EcCanHeader, 0, byService);
    return WriteCoEMsg(pSdo, pData);
}

EC_T_DWORD CEcMbSlave::WriteCoEMsg(EC_SDO_HDR* pSdo, EC_T_BYTE* pData)
{
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    EC_T_MBX_SENDER         oSender = MbxSender(eMbxProt_CoE, EC_FALSE);
    oSender.bIsInitCmd              = cur.bIsInitCmd;
    const EC_T_DWORD dwRes = EcatMbxSendCmdReq(oSender, pData, &cur.EcMbxHeader, &cur.EcCanHeader, pSdo, EC_NULL,
                                               EC_NULL, EC_NULL, EC_NULL, EC_NULL);
    if (dwRes == EC_E_NOERROR) {
        cur.byMsgState  = eCoeMsg_InFlight;
        cur.bSlaveKnows = EC_TRUE;
    }
    return dwRes;
}

EC_T_DWORD CEcMbSlave::SendSdoRequest(PEcMailboxCmd pCmd)
{
    ECMBSLAVE_COE_CMD_DESC& cur      = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    const EC_T_BYTE         byCa     = (pCmd->dwMailboxFlags & EC_MAILBOX_FLAG_SDO_COMPLETE) ? SDO_HDR_COMPLETE_ACCESS : 0;
    const EC_T_DWORD        dwMaxLen = Above(MbxOutLen(), C_dwSdoMsgOverhead);
    EC_T_BYTE               byCmd    = byCa;
    EC_T_DWORD              dwField  = 0;
    EC_T_DWORD              dwData   = 0; /* bytes behind the SDO header */
    if (pCmd->wMbxCmdType == EC_MAILBOX_CMD_UPLOAD) {
        byCmd |= (EC_T_BYTE)(SDO_CCS_INITIATE_UPLOAD << 5);
        cur.nOffset = 0;
    } else {
        const EC_T_DWORD L = pCmd->length;
        if ((L != 0) && (pCmd->pbyData == EC_NULL)) {
            return EC_E_INVALIDPARM;
        }
        byCmd |= (EC_T_BYTE)(SDO_CCS_INITIATE_DOWNLOAD << 5);
        if (L <= C_dwExpeditedMax) {
            byCmd |= SDO_HDR_EXPEDITED;
            if (L != 0) {
                byCmd |= (EC_T_BYTE)(SDO_HDR_SIZE_INDICATOR | ((C_dwExpeditedMax - L) << 2));
                EC_T_BYTE abyField[C_dwExpeditedMax] = {0, 0, 0, 0};
                memcpy(abyField, pCmd->pbyData, L);
                dwField = EcGetDword(abyField);
            }
        } else {
            byCmd |= SDO_HDR_SIZE_INDICATOR;
            dwField = L;
            dwData  = EC_MIN(L, dwMaxLen);
        }
        cur.nOffset = (L <= C_dwExpeditedMax) ? L : dwData;
    }
    EcSdoHdrSet(&cur.EcSdoHeader, byCmd, pCmd->sIndex.index, pCmd->sIndex.subIndex, dwField);
    return SendCoEMsg((EC_T_WORD)(ETHERCAT_SDO_MBX_MIN_LEN + dwData), ETHERCAT_CANOPEN_TYPE_SDOREQ, &cur.EcSdoHeader,
                      (dwData == 0) ? EC_NULL : pCmd->pbyData);
}

/* ---- segments ----------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::SendCoESegment(EC_T_WORD wMbxLen, EC_T_BYTE* pData)
{
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    cur.dwRetryCounter          = m_wRetryAccessCount;
    const EC_T_DWORD dwRes = SendCoEMsg(wMbxLen, ETHERCAT_CANOPEN_TYPE_SDOREQ, &cur.EcSdoHeader, pData);
    if (CoEMsgNotQueued(dwRes)) {
        /* the queue service sends it in a later turn, with the headers the record keeps, until the request's
         * time-out */
        cur.bFramePending     = EC_TRUE;
        cur.bFramePendingData = (pData != EC_NULL) ? EC_TRUE : EC_FALSE;
    } else if (dwRes != EC_E_NOERROR) {
        StopCurrCoEMbxRequest(cur.bIsInitCmd, dwRes, SDO_ABORT_GENERAL, 0, EC_NULL);
    }
}

EC_T_VOID CEcMbSlave::SendDeferredCoESegment()
{
    ECMBSLAVE_COE_CMD_DESC& cur  = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    EC_T_BYTE*              pData = EC_NULL;
    if (cur.bFramePendingData) {
        /* the segment ended at nOffset; its first 7 bytes are in the SDO header */
        const EC_T_DWORD dwSeg = Above(EcMbxHdrGetLength(&cur.EcMbxHeader), C_wSegMbxOverhead);
        pData                  = pCmd->pbyData + (cur.nOffset - dwSeg) + SDO_SEGMENT_HDR_DATA_LEN;
    }
    const EC_T_DWORD dwRes = WriteCoEMsg(&cur.EcSdoHeader, pData);
    if (CoEMsgNotQueued(dwRes)) {
        /* kept for the next turn; the time-out is not started again, so that it bounds the tries */
        return;
    }
    cur.bFramePending = EC_FALSE;
    if (dwRes == EC_E_NOERROR) {
        if (pCmd->oTimeout.IsDefaultTimeout()) {
            pCmd->oTimeout.Restart();
        }
    } else {
        StopCurrCoEMbxRequest(cur.bIsInitCmd, dwRes, SDO_ABORT_GENERAL, 0, EC_NULL);
    }
}

EC_T_VOID CEcMbSlave::RequestUploadSegment(EC_T_BOOL bToggle)
{
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    memset(&cur.EcSdoHeader, 0, sizeof(cur.EcSdoHeader));
    cur.EcSdoHeader.aby[0] = (EC_T_BYTE)((SDO_CCS_UPLOAD_SEGMENT << 5) | (bToggle ? SDO_HDR_TOGGLE : 0));
    SendCoESegment(ETHERCAT_SDO_MBX_MIN_LEN, EC_NULL);
}

EC_T_VOID CEcMbSlave::SendDownloadSegment(EC_T_BOOL bToggle)
{
    ECMBSLAVE_COE_CMD_DESC& cur   = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd  = cur.pCurrPendQueuedMbxCmd;
    const EC_T_DWORD        R     = pCmd->length - cur.nOffset;
    const EC_T_DWORD        Smax  = Above(MbxOutLen(), C_dwSegMsgOverhead);
    const EC_T_DWORD        Z     = EC_MIN(R, Smax);
    const EC_T_BYTE*        pbySeg = pCmd->pbyData + cur.nOffset;
    const EC_T_DWORD        dwHdrData = EC_MIN(Z, (EC_T_DWORD)SDO_SEGMENT_HDR_DATA_LEN);
    memset(&cur.EcSdoHeader, 0, sizeof(cur.EcSdoHeader));
    cur.EcSdoHeader.aby[0] = (EC_T_BYTE)((SDO_CCS_DOWNLOAD_SEGMENT << 5) | (bToggle ? SDO_HDR_TOGGLE : 0) |
                                         ((SDO_SEGMENT_HDR_DATA_LEN - dwHdrData) << 1) |
                                         ((R <= Smax) ? SDO_HDR_SIZE_INDICATOR : 0));
    memcpy(&cur.EcSdoHeader.aby[1], pbySeg, dwHdrData);
    cur.nOffset += Z;
    SendCoESegment((EC_T_WORD)(C_wSegMbxOverhead + EC_MAX(Z, (EC_T_DWORD)SDO_SEGMENT_HDR_DATA_LEN)),
                   (Z > SDO_SEGMENT_HDR_DATA_LEN) ? (EC_T_BYTE*)(pbySeg + SDO_SEGMENT_HDR_DATA_LEN) : EC_NULL);
}

/* ---- responses ---------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessCoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_WORD  wMbxLen = EcMbxHdrGetLength(pMBox);
    const EC_T_BYTE* pbyCoe  = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
    const EC_T_BYTE  byService =
        (wMbxLen >= ETHERCAT_CANOPEN_HEADER_LEN) ? EcCoeHdrGetService((const ETHERCAT_CANOPEN_HEADER*)pbyCoe) : 0;
    if (bIsInitCmd && ((byService == ETHERCAT_CANOPEN_TYPE_SDOREQ) || (byService == ETHERCAT_CANOPEN_TYPE_SDORES))) {
        ProcessCoEInitCmdResponse(pMBox);
        return;
    }
    switch (byService) {
    case ETHERCAT_CANOPEN_TYPE_EMERGENCY:
        ProcessCoEEmergency(pbyCoe, wMbxLen);
        break;
    case ETHERCAT_CANOPEN_TYPE_SDOREQ:
    case ETHERCAT_CANOPEN_TYPE_SDORES:
        ProcessSdoMsg(bIsInitCmd, byService, pbyCoe, wMbxLen);
        break;
    case ETHERCAT_CANOPEN_TYPE_SDOINFO:
        ProcessSdoInfoResponse(bIsInitCmd, pbyCoe, wMbxLen);
        break;
    default:
        break;
    }
}

EC_T_VOID CEcMbSlave::LogShortCoEMbx(EC_T_WORD wMbxLen, EC_T_WORD wMinLen)
{
    if (wMbxLen < wMinLen) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "Invalid length in the mailbox header length field. (MailboxHeader.length(%d) < %d for Slave with "
                  "fixed address %d)\n",
                  (int)wMbxLen, (int)wMinLen, (int)m_wFixedAddr);
    }
}

EC_T_BOOL CEcMbSlave::CoECmdExpects(EC_T_WORD wService)
{
    const EC_T_WORD wSubType = m_pCoEDesc->CurrPendCoeMbxCmdDesc.pCurrPendQueuedMbxCmd->wMbxSubType;
    const EC_T_BOOL bSdo     = ((wSubType == ETHERCAT_CANOPEN_TYPE_SDOREQ) || (wSubType == ETHERCAT_CANOPEN_TYPE_SDORES))
                                   ? EC_TRUE
                                   : EC_FALSE;
    if ((wService == ETHERCAT_CANOPEN_TYPE_SDOINFO) ? (wSubType == ETHERCAT_CANOPEN_TYPE_SDOINFO) : bSdo) {
        return EC_TRUE;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessCoEResponse()  '%s' (%d):  A not expected datagram was received (type %d expected and "
              "%d read)! \n",
              GetName(), (int)m_wFixedAddr, (int)wSubType, (int)wService);
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::ProcessSdoMsg(EC_T_BOOL bIsInitCmd, EC_T_BYTE byService, const EC_T_BYTE* pbyCoe, EC_T_WORD wMbxLen)
{
    LogShortCoEMbx(wMbxLen, ETHERCAT_SDO_MBX_MIN_LEN);
    if (byService == ETHERCAT_CANOPEN_TYPE_SDORES) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "CEcMbSlave::ProcessCoEResponse() ETHERCAT_CANOPEN_TYPE_SDORES. m_wMbxInitCmdsCurrent = %d\n",
                  (int)m_wMbxInitCmdsCurrent);
    } else {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "CEcMbSlave::ProcessCoEResponse() ETHERCAT_CANOPEN_TYPE_SDOREQ. m_wMbxInitCmdsCurrent = %d this = 0x%x\n",
                  (int)m_wMbxInitCmdsCurrent, (unsigned)(uintptr_t)this);
    }
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    /* the CoE and SDO headers as far as they came, the rest 0 */
    EC_T_BYTE abyHdr[ETHERCAT_SDO_MBX_MIN_LEN];
    memset(abyHdr, 0, sizeof(abyHdr));
    memcpy(abyHdr, pbyCoe, EC_MIN((EC_T_DWORD)wMbxLen, (EC_T_DWORD)sizeof(abyHdr)));
    EC_SDO_HDR* pSdo = (EC_SDO_HDR*)&abyHdr[ETHERCAT_CANOPEN_HEADER_LEN];
    const EC_T_BYTE byCs = EcSdoHdrGetCs(pSdo);
    /* a response or an abort answers one request: only the one the slave took last */
    if (IsSdoAnswer(byService, byCs) && !IsAwaitedSdoAnswer()) {
        return;
    }
    if (!cur.bIsValid) {
        return;
    }
    if (byService == ETHERCAT_CANOPEN_TYPE_SDOREQ) {
        if (byCs != SDO_CCS_ABORT_TRANSFER) {
            CoECmdExpects(ETHERCAT_CANOPEN_TYPE_SDOREQ);
            return;
        }
        const EC_T_DWORD dwAbort = EcSdoHdrGetData(pSdo);
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "CEcMbSlave::ProcessCoEResponse() '%s' (%d): CoE ('%s' 0x%04x:%d) - SDO Abort Code=0x%04x.\n", GetName(),
                  (int)m_wFixedAddr, SdoCsName(EcSdoHdrGetCs(&cur.EcSdoHeader)),
                  (unsigned)EcSdoHdrGetIndex(&cur.EcSdoHeader), (int)EcSdoHdrGetSubIndex(&cur.EcSdoHeader),
                  (unsigned)dwAbort);
        StopCurrCoEMbxRequest(bIsInitCmd, EcConvertCoeErrorToEcError(dwAbort), 0, 0, EC_NULL);
        return;
    }
    if (!CoECmdExpects(ETHERCAT_CANOPEN_TYPE_SDORES)) {
        return;
    }
    PEcMailboxCmd pCmd = cur.pCurrPendQueuedMbxCmd;
    if (wMbxLen < C_wSegMbxOverhead) {
        /* not even its command byte came: nothing the transfer needs */
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, 0, 0, EC_NULL);
        return;
    }
    if (byCs > SDO_SCS_ABORT_TRANSFER) {
        return;
    }
    if ((byCs != SDO_SCS_ABORT_TRANSFER) && !AnswersLastSdoRequest(byCs)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCoEResponse()  '%s' (%d):  A not expected datagram was received (scs %d does not "
                  "answer '%s')! \n",
                  GetName(), (int)m_wFixedAddr, (int)byCs, SdoCsName(EcSdoHdrGetCs(&cur.EcSdoHeader)));
        return;
    }
    const EC_T_BOOL bSegment = ((byCs == SDO_SCS_UPLOAD_SEGMENT) || (byCs == SDO_SCS_DOWNLOAD_SEGMENT)) ? EC_TRUE : EC_FALSE;
    if (!bSegment && (wMbxLen < ETHERCAT_SDO_MBX_MIN_LEN)) {
        /* an initiate answer or an abort whose index or data field did not come whole */
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, 0, 0, EC_NULL);
        return;
    }
    if (!bSegment &&
        ((EcSdoHdrGetIndex(pSdo) != pCmd->sIndex.index) || (EcSdoHdrGetSubIndex(pSdo) != pCmd->sIndex.subIndex))) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCoEResponse()  '%s' (%d):  A not expected datagram was received (Index 0x%x,0x%x "
                  "expected and 0x%x,0x%x read)! \n",
                  GetName(), (int)m_wFixedAddr, (unsigned)pCmd->sIndex.index, (unsigned)pCmd->sIndex.subIndex,
                  (unsigned)EcSdoHdrGetIndex(pSdo), (unsigned)EcSdoHdrGetSubIndex(pSdo));
        return;
    }
    switch (byCs) {
    case SDO_SCS_INITIATE_UPLOAD:
        ProcessInitUploadResponse(bIsInitCmd, pSdo, pbyCoe + ETHERCAT_SDO_MBX_MIN_LEN,
                                  Above(wMbxLen, ETHERCAT_SDO_MBX_MIN_LEN));
        break;
    case SDO_SCS_UPLOAD_SEGMENT:
        ProcessUploadSegment(bIsInitCmd, pSdo, pbyCoe + C_wSegMbxOverhead, Above(wMbxLen, C_wSegMbxOverhead));
        break;
    case SDO_SCS_DOWNLOAD_SEGMENT:
    case SDO_SCS_INITIATE_DOWNLOAD:
        if (cur.nOffset >= pCmd->length) {
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, 0, EC_NULL);
        } else {
            /* toggle 0 in the first segment, then the inverse of the last segment request's */
            SendDownloadSegment(((byCs == SDO_SCS_DOWNLOAD_SEGMENT) &&
                                             !(EcSdoHdrGetCmd(&cur.EcSdoHeader) & SDO_HDR_TOGGLE))
                                                ? EC_TRUE
                                                : EC_FALSE);
        }
        break;
    case SDO_SCS_ABORT_TRANSFER:
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCoEResponse() '%s' (%d): WARNING: Got SDO_SCS_ABORT_TRANSFER as SDO Response! "
                  "Expecting SDO Request with SDO Abort Code instead!\n",
                  GetName(), (int)m_wFixedAddr);
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_SDO_ABORTCODE_UNKNOWN, 0, 0, EC_NULL);
        break;
    default:
        break;
    }
}

EC_T_BOOL CEcMbSlave::AnswersLastSdoRequest(EC_T_BYTE byScs) const
{
    /* each request the client sends and the one answer it waits for */
    static const struct
    {
        EC_T_BYTE byCcs, byScs;
        EC_T_WORD wCmdType;
    } C_aAnswers[] = {{SDO_CCS_INITIATE_DOWNLOAD, SDO_SCS_INITIATE_DOWNLOAD, EC_MAILBOX_CMD_DOWNLOAD},
                      {SDO_CCS_DOWNLOAD_SEGMENT, SDO_SCS_DOWNLOAD_SEGMENT, EC_MAILBOX_CMD_DOWNLOAD},
                      {SDO_CCS_INITIATE_UPLOAD, SDO_SCS_INITIATE_UPLOAD, EC_MAILBOX_CMD_UPLOAD},
                      {SDO_CCS_UPLOAD_SEGMENT, SDO_SCS_UPLOAD_SEGMENT, EC_MAILBOX_CMD_UPLOAD}};
    const ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    if (cur.bSendEnabled) {
        /* its first request is not built yet */
        return EC_FALSE;
    }
    const EC_T_BYTE byCcs = EcSdoHdrGetCs(&cur.EcSdoHeader);
    for (const auto& a : C_aAnswers) {
        if (a.byCcs == byCcs) {
            return ((a.byScs == byScs) && (a.wCmdType == cur.pCurrPendQueuedMbxCmd->wMbxCmdType)) ? EC_TRUE : EC_FALSE;
        }
    }
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::ProcessInitUploadResponse(EC_T_BOOL bIsInitCmd, EC_SDO_HDR* pSdo, const EC_T_BYTE* pbyData,
                                                EC_T_DWORD F)
{
    ECMBSLAVE_COE_CMD_DESC& cur   = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd  = cur.pCurrPendQueuedMbxCmd;
    const EC_T_BYTE         byCmd = EcSdoHdrGetCmd(pSdo);
    const EC_T_DWORD        B     = pCmd->length;
    const EC_T_BOOL         bE    = (byCmd & SDO_HDR_EXPEDITED) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL         bS    = (byCmd & SDO_HDR_SIZE_INDICATOR) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE* const        pbyField = &pSdo->aby[4];
    if (bE) {
        EC_T_DWORD D = bS ? (C_dwExpeditedMax - InitUnused(byCmd)) : EC_MIN(B, C_dwExpeditedMax);
        if (D > B) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::ProcessCoEResponse()  '%s' (%d):  Size mismatch (slave returned more data than Mailbox "
                      "client has expected) (max. %d expected and %d read)! \n",
                      GetName(), (int)m_wFixedAddr, (int)B, (int)D);
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, 0, 0, EC_NULL);
            return;
        }
        CompleteUpload(bIsInitCmd, D, pbyField);
        return;
    }
    if (!bS) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_ERROR, SDO_ABORT_GENERAL, 0, EC_NULL);
        return;
    }
    const EC_T_DWORD S = EcSdoHdrGetData(pSdo);
    if (F == S) {
        if (F <= B) {
            CompleteUpload(bIsInitCmd, F, pbyData);
        } else {
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, 0, 0, EC_NULL);
        }
    } else if (F > S) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_LENGTH_NOT_MATCH, 0, EC_NULL);
    } else if (S > B) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_LENGTH_TOO_HIGH, 0, EC_NULL);
    } else if (pCmd->pbyData == EC_NULL) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOMEMORY, SDO_ABORT_OUT_OF_MEMORY, 0, EC_NULL);
    } else {
        /* segmented: what came is the start of the object */
        cur.nRetData = S;
        cur.nOffset  = F;
        memcpy(pCmd->pbyData, pbyData, F);
        RequestUploadSegment(EC_FALSE);
    }
}

EC_T_VOID CEcMbSlave::CompleteUpload(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwLen, const EC_T_BYTE* pbyData)
{
    if ((dwLen != 0) && (m_pCoEDesc->CurrPendCoeMbxCmdDesc.pCurrPendQueuedMbxCmd->pbyData == EC_NULL)) {
        /* data came and the caller gave no buffer for it: never a success without the data */
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOMEMORY, 0, 0, EC_NULL);
        return;
    }
    StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, dwLen, (EC_T_BYTE*)pbyData);
}

EC_T_VOID CEcMbSlave::ProcessUploadSegment(EC_T_BOOL bIsInitCmd, EC_SDO_HDR* pSdo, const EC_T_BYTE* pbyData,
                                           EC_T_DWORD dwLen)
{
    ECMBSLAVE_COE_CMD_DESC& cur   = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    PEcMailboxCmd           pCmd  = cur.pCurrPendQueuedMbxCmd;
    const EC_T_BYTE         byCmd = EcSdoHdrGetCmd(pSdo);
    const EC_T_BOOL         bToggle = (byCmd & SDO_HDR_TOGGLE) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bLastToggle = (EcSdoHdrGetCmd(&cur.EcSdoHeader) & SDO_HDR_TOGGLE) ? EC_TRUE : EC_FALSE;
    if (pCmd->pbyData == EC_NULL) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDDATA, SDO_ABORT_GENERAL, 0, EC_NULL);
        return;
    }
    if (bToggle != bLastToggle) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_SDO_ABORTCODE_TOGGLE, SDO_ABORT_TOGGLE, 0, EC_NULL);
        return;
    }
    /* a segment of the shortest message tells its length by n; a longer one by its mailbox length */
    const EC_T_DWORD G = (dwLen == SDO_SEGMENT_HDR_DATA_LEN)
                             ? (SDO_SEGMENT_HDR_DATA_LEN - ((byCmd & SDO_HDR_SEG_SIZE_MASK) >> 1))
                             : dwLen;
    if (byCmd & SDO_HDR_SIZE_INDICATOR) {
        if (cur.nOffset + G == cur.nRetData) {
            memcpy(pCmd->pbyData + cur.nOffset, pbyData, G);
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_NOERROR, 0, cur.nRetData, pCmd->pbyData);
        } else {
            StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_BLOCK_SIZE, 0, EC_NULL);
        }
        return;
    }
    if (cur.nOffset + G >= cur.nRetData) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_INVALIDSIZE, SDO_ABORT_LENGTH_TOO_HIGH, 0, EC_NULL);
        return;
    }
    memcpy(pCmd->pbyData + cur.nOffset, pbyData, G);
    cur.nOffset += G;
    RequestUploadSegment(bToggle ? EC_FALSE : EC_TRUE);
}

/* ---- returned writes and the end of a request ---------------------------------------------------------- */

EC_T_VOID CEcMbSlave::RequestMbxReadNow()
{
    if ((m_ePresenceOnBus == ePRESENT) && (m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_POLLING) &&
        !(m_wMailboxActionState & EC_MBX_ACTION_POLL)) {
        m_wMailboxActionRequest |= EC_MBX_ACTION_POLL;
    }
}

EC_T_VOID CEcMbSlave::ProcessCoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    /* a slave without CoE may still be sent a CoE init command: it has no request of its own in progress */
    ECMBSLAVE_COE_CMD_DESC oNone;
    memset(&oNone, 0, sizeof(oNone));
    ECMBSLAVE_COE_CMD_DESC& cur = (m_pCoEDesc != EC_NULL) ? m_pCoEDesc->CurrPendCoeMbxCmdDesc : oNone;
    EC_UNREFPARM(pMBox);
    if (cur.bIsValid && (cur.bIsInitCmd == bIsInitCmd)) {
        NoteCoEWrite(wWkc);
    }
    if (wWkc == 1) {
        if (cur.bIsValid) {
            DisarmWriteRetry(cur.pCurrPendQueuedMbxCmd);
        }
        RequestMbxReadNow();
        return;
    }
    if ((wWkc == 0) && !bIsInitCmd && cur.bIsValid && (cur.dwRetryCounter > 0)) {
        ArmWriteRetry(cur.pCurrPendQueuedMbxCmd);
        return;
    }
    if ((wWkc == 0) && bIsInitCmd && (m_wInitCmdsRetries > 0) && !m_bCancelStateMachine) {
        if (!m_oInitCmdRetryTimeout.IsStarted() || m_oInitCmdRetryTimeout.IsElapsed()) {
            m_oInitCmdRetryTimeout.Start(m_pMaster->m_FeatureField.dwInitCmdRetryTimeout, &m_pMaster->m_dwMsecCounter);
            m_wInitCmdsRetries--;
        }
        return;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessCoEReturningRequest() WKC not correct. MBXSnd Slave '%s' WKC set/act=1/%d\n", GetName(),
              (int)wWkc);
    if (cur.bIsValid) {
        StopCurrCoEMbxRequest(bIsInitCmd, EC_E_COE_MBXSND_WKC_ERROR, SDO_ABORT_GENERAL, 0, EC_NULL);
    }
    NotifyMbxSndWkcError(EC_NOTIFY_COE_MBXSND_WKC_ERROR, pEcCmdHeader, wWkc);
    if (bIsInitCmd) {
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_MBX_CMD_WKC_ERROR);
    }
}

EC_T_VOID CEcMbSlave::NotifyMbxSndWkcError(EC_T_DWORD dwCode, ETYPE_EC_CMD_HEADER* pEcCmdHeader, EC_T_WORD wWkc)
{
    EC_T_NOTIFICATION_INTDESC* pSlot = m_pMaster->AllocNotification();
    if (pSlot == EC_NULL) {
        return;
    }
    pSlot->uNotification.ErrorNotification.dwNotifyErrorCode = dwCode;
    EC_T_WKCERR_DESC* pDesc = &pSlot->uNotification.ErrorNotification.desc.WkcErrDesc;
    GetSlaveProp(&pDesc->SlaveProp);
    pDesc->byCmd   = EcCmdHdrGetCmd(pEcCmdHeader);
    pDesc->dwAddr  = EcCmdHdrGetAddr(pEcCmdHeader);
    pDesc->wWkcSet = 1;
    pDesc->wWkcAct = wWkc;
    m_pMaster->NotifyAndFree(dwCode, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_WKCERR_DESC));
}

EC_T_VOID CEcMbSlave::StopCurrCoEMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, EC_T_DWORD abortCode,
                                            EC_T_DWORD nData, EC_T_BYTE* pData)
{
    /* the slave hears of the end through the send path, after anything it is owed: the request ends now, and a
     * caller waits no longer than its time-out */
    EC_UNREFPARM(bIsInitCmd);
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    cur.bFramePending           = EC_FALSE;
    if (!cur.bIsValid) {
        return;
    }
    PEcMailboxCmd pCmd = cur.pCurrPendQueuedMbxCmd;
    if (abortCode != 0) {
        NotifyCoEAbort(abortCode);
    }
    NoteCoEAnswerOwed();
    cur.bIsValid              = EC_FALSE;
    cur.pCurrPendQueuedMbxCmd = EC_NULL;
    pCmd->oTimeout.Stop();
    MailboxRes(pCmd, result, nData, pData);
}

EC_T_VOID CEcMbSlave::NotifyCoEAbort(EC_T_DWORD dwAbortCode)
{
    if (!m_pCoEDesc->CurrPendCoeMbxCmdDesc.bSlaveKnows) {
        return; /* nothing of the request reached the slave */
    }
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, ETHERCAT_SDO_MBX_MIN_LEN);
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
    ETHERCAT_CANOPEN_HEADER oCoe;
    EcCoeHdrSet(&oCoe, 0, ETHERCAT_CANOPEN_TYPE_SDOREQ);
    EC_SDO_HDR oAbort;
    EcSdoHdrSet(&oAbort, (EC_T_BYTE)(SDO_CCS_ABORT_TRANSFER << 5), 0, 0, dwAbortCode);
    const EC_T_MBX_MSG oMsg = {&oMbx, EC_NULL, &oCoe, &oAbort, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL};
    m_oSendPath.Notify(eMbxProt_CoE, oMsg);
}

/* ---- answers owed and the messages the slave took ----------------------------------------------------------- */

EC_T_VOID CEcMbSlave::NoteCoEWrite(EC_T_WORD wWkc)
{
    m_pCoEDesc->CurrPendCoeMbxCmdDesc.byMsgState = (wWkc == 1) ? (EC_T_BYTE)eCoeMsg_Taken : (EC_T_BYTE)eCoeMsg_NotTaken;
}

EC_T_VOID CEcMbSlave::NoteCoEAnswerOwed()
{
    ECMBSLAVE_COE_CMD_DESC& cur   = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    const EC_T_BYTE         byMsg = cur.byMsgState;
    cur.byMsgState                = eCoeMsg_None;
    if (cur.bIsValid && !cur.bIsInitCmd && (cur.pCurrPendQueuedMbxCmd->cmdId == EC_MAILBOX_CMDID_COE_SDO) &&
        (byMsg == eCoeMsg_Taken)) {
        OweSdoAnswer();
    }
}

EC_T_VOID CEcMbSlave::NoteEndedCoEWriteTaken(const ETHERCAT_MBOX_HEADER* pMsg)
{
    /* the write of a request that ended meanwhile: the slave answers what it took, and that answer must not be
     * taken for the next request's */
    const EC_T_BYTE* pbyCoe = pMsg->aby + ETHERCAT_MBOX_HEADER_LEN;
    if ((m_pCoEDesc != EC_NULL) && (EcMbxHdrGetLength(pMsg) >= ETHERCAT_SDO_MBX_MIN_LEN) &&
        (EcCoeHdrGetService((const ETHERCAT_CANOPEN_HEADER*)pbyCoe) == ETHERCAT_CANOPEN_TYPE_SDOREQ) &&
        ((pbyCoe[ETHERCAT_CANOPEN_HEADER_LEN] >> 5) != SDO_CCS_ABORT_TRANSFER)) {
        OweSdoAnswer();
    }
}

EC_T_VOID CEcMbSlave::OweSdoAnswer()
{
    if (m_pCoEDesc->dwSdoAnswersOwed++ == 0) {
        m_pCoEDesc->oOwedTimeout.Start(m_pMaster->m_FeatureField.dwMbxCmdTimeout, &m_pMaster->m_dwMsecCounter);
    }
}

EC_T_BOOL CEcMbSlave::IsSdoAnswer(EC_T_BYTE byService, EC_T_BYTE byCs)
{
    return ((byService == ETHERCAT_CANOPEN_TYPE_SDORES) ||
            ((byService == ETHERCAT_CANOPEN_TYPE_SDOREQ) && (byCs == SDO_CCS_ABORT_TRANSFER)))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcMbSlave::AwaitsOwedSdoAnswer()
{
    if ((m_pCoEDesc->dwSdoAnswersOwed != 0) && m_pCoEDesc->oOwedTimeout.IsElapsed()) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_WARNING, "'%s' (%d): %u SDO answers owed for ended requests never came\n",
                  GetName(), (int)m_wFixedAddr, (unsigned)m_pCoEDesc->dwSdoAnswersOwed);
        m_pCoEDesc->dwSdoAnswersOwed = 0;
    }
    return (m_pCoEDesc->dwSdoAnswersOwed != 0) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcMbSlave::IsAwaitedSdoAnswer()
{
    ECMBSLAVE_COE_CMD_DESC& cur = m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    if (m_pCoEDesc->dwSdoAnswersOwed != 0) {
        m_pCoEDesc->dwSdoAnswersOwed--;
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_WARNING, "'%s' (%d): SDO answer of a request already ended dropped\n",
                  GetName(), (int)m_wFixedAddr);
        return EC_FALSE;
    }
    const EC_T_BYTE byMsg = cur.bIsValid ? cur.byMsgState : (EC_T_BYTE)eCoeMsg_None;
    if ((byMsg != eCoeMsg_Taken) && (byMsg != eCoeMsg_InDoubt) && (byMsg != eCoeMsg_Answered)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_WARNING,
                  "'%s' (%d): SDO answer dropped, no request the slave took waits for it\n", GetName(), (int)m_wFixedAddr);
        return EC_FALSE;
    }
    if (byMsg == eCoeMsg_InDoubt) {
        /* the lost write had reached the slave: no copy is needed any more */
        m_oSendPath.Answered(eMbxProt_CoE);
    }
    cur.byMsgState = eCoeMsg_Answered;
    return EC_TRUE;
}

EC_T_VOID CEcMbSlave::CoEAnswerLost(const ETHERCAT_MBOX_HEADER* pMBox, EC_T_WORD wAvail)
{
    if ((m_pCoEDesc == EC_NULL) || (EcMbxHdrGetType(pMBox) != ETHERCAT_MBOX_TYPE_CANOPEN)) {
        return;
    }
    /* what did not come is taken for an answer: a request then waits for its time-out rather than for an answer
     * that went */
    const EC_T_BYTE* pbyCoe    = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
    const EC_T_BYTE  byService = (wAvail >= ETHERCAT_CANOPEN_HEADER_LEN)
                                     ? EcCoeHdrGetService((const ETHERCAT_CANOPEN_HEADER*)pbyCoe)
                                     : (EC_T_BYTE)ETHERCAT_CANOPEN_TYPE_SDORES;
    const EC_T_BYTE  byCs      = (wAvail > ETHERCAT_CANOPEN_HEADER_LEN)
                                     ? (EC_T_BYTE)(pbyCoe[ETHERCAT_CANOPEN_HEADER_LEN] >> 5)
                                     : (EC_T_BYTE)SDO_CCS_ABORT_TRANSFER;
    if (IsSdoAnswer(byService, byCs)) {
        IsAwaitedSdoAnswer();
    }
}
