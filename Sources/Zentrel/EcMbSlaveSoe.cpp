/*
 * CEcMbSlave: the SoE client. IDN elements of a drive are read and written;
 * data longer than one message goes in fragments, each carrying in its IDN
 * field how many fragments still follow; the last one carries the IDN. A
 * write sends its next fragment once the slave's mailbox took the previous
 * one. Notifications and emergencies of the slave go to the master's report
 * commands. Answers to SoE init commands continue or end the transition.
 *
 * Every length decoded is bounded by the received mailbox length (itself
 * bounded by the transport) and by the caller's buffer.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

const EC_T_BYTE  C_bySoeOpMask       = 0x07;
const EC_T_BYTE  C_bySoeOpReadReq    = 1;
const EC_T_BYTE  C_bySoeOpReadRes    = 2;
const EC_T_BYTE  C_bySoeOpWriteReq   = 3;
const EC_T_BYTE  C_bySoeOpWriteRes   = 4;
const EC_T_BYTE  C_bySoeOpNotify     = 5;
const EC_T_BYTE  C_bySoeOpEmergency  = 6;
const EC_T_BYTE  C_bySoeIncomplete   = 0x08;
const EC_T_BYTE  C_bySoeError        = 0x10;
const EC_T_DWORD C_dwSoeMsgOverhead  = ETHERCAT_MBOX_HEADER_LEN + EC_SOE_HDR_LEN;
const EC_T_DWORD C_dwSoeEmergencyLen = 64;
const EC_T_DWORD C_dwSoeErrorCodeLen = 2;
const EC_T_DWORD C_dwMaxFragments    = 0xFFFF;
const EC_T_DWORD C_dwCmdIdSoeRead    = 0xF501;
const EC_T_DWORD C_dwCmdIdSoeWrite   = 0xF503;
const EC_T_DWORD C_dwCmdIdSoeWriteNoData = 0xF505;

EC_T_VOID SoeHdrSet(EC_SOE_HDR* p, EC_T_BYTE byOpCode, EC_T_BOOL bIncomplete, EC_T_BYTE byDriveNo, EC_T_BYTE byElements,
                    EC_T_WORD wField)
{
    p->aby[0] = (EC_T_BYTE)(byOpCode | (bIncomplete ? C_bySoeIncomplete : 0) | ((byDriveNo & 0x07) << 5));
    p->aby[1] = byElements;
    EcSetWord(&p->aby[2], wField);
}

} // namespace

EC_T_DWORD CEcMbSlave::SoeFragmentSize() const
{
    return (MbxOutLen() > C_dwSoeMsgOverhead) ? (MbxOutLen() - C_dwSoeMsgOverhead) : 0;
}

EC_T_WORD CEcMbSlave::SoeFragmentsAfter(EC_T_DWORD dwRest) const
{
    /* ceil(rest / T) - 1: an exact multiple of T ends with a full fragment, never with an empty one */
    const EC_T_DWORD T = SoeFragmentSize();
    return ((T != 0) && (dwRest > T)) ? (EC_T_WORD)((dwRest - 1) / T) : (EC_T_WORD)0;
}

/* ---- the queue service -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::FailAllSoECmds(EC_T_DWORD dwResult)
{
    if (m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid) {
        StopCurrSoEMbxRequest(dwResult, 0, EC_NULL);
    }
    AnswerQueuedCmds(m_pSoEDesc->pPendMailboxCmdFifo, dwResult);
}

EC_T_VOID CEcMbSlave::SendQueuedSoECmds()
{
    ECMBSLAVE_CUR_CMD_DESC& cur = m_pSoEDesc->CurrPendSoeMbxCmdDesc;
    const EC_T_DWORD dwUnusable = MbxUnusableCode();
    if (dwUnusable != EC_E_NOERROR) {
        FailAllSoECmds(dwUnusable);
        return;
    }
    if (!cur.bIsValid) {
        PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_SoE, m_pSoEDesc->pPendMailboxCmdFifo);
        if (pCmd == EC_NULL) {
            return;
        }
        memset(&cur, 0, sizeof(cur));
        memset(&m_pSoEDesc->EcSoeHeader, 0, sizeof(m_pSoEDesc->EcSoeHeader));
        cur.bIsValid              = EC_TRUE;
        cur.bSendEnabled          = EC_TRUE;
        cur.pCurrPendQueuedMbxCmd = pCmd;
        m_pSoEDesc->retry         = m_wRetryAccessCount;
        if (pCmd->oTimeout.IsElapsed()) {
            LogSoETimeout();
            StopCurrSoEMbxRequest(EC_E_TIMEOUT, 0, EC_NULL);
            return;
        }
    } else {
        ExpireQueueHead(eMbxProt_SoE, m_pSoEDesc->pPendMailboxCmdFifo);
        if (CurrSoECmdEnded()) {
            return;
        }
    }
    /* a request in progress goes on, also while states change: the transition's init commands wait for it */
    if (!cur.bSendEnabled) {
        return;
    }
    cur.bSendEnabled = EC_FALSE;
    const EC_T_BYTE byHdr = m_pSoEDesc->EcSoeHeader.aby[0];
    if (((byHdr & C_bySoeOpMask) == C_bySoeOpWriteReq) &&
        ((byHdr & C_bySoeIncomplete) || (m_pSoEDesc->nOffset != 0))) {
        /* a fragment the slave did not take, or the mailbox was taken for, goes again as it was */
        SendSoEFragment();
    } else {
        SendFirstSoEMsg();
    }
}

EC_T_VOID CEcMbSlave::LogSoETimeout()
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::SendQueuedSoECmds() m_pSoEDesc->CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd->oTimeout.IsElapsed()\n");
}

EC_T_BOOL CEcMbSlave::CurrSoECmdEnded()
{
    ECMBSLAVE_CUR_CMD_DESC& cur  = m_pSoEDesc->CurrPendSoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    const EC_T_BOOL bRetryDue    = (pCmd->bRetrySendMbx && pCmd->oRetryTimeout.IsElapsed()) ? EC_TRUE : EC_FALSE;
    if (pCmd->oTimeout.IsElapsed() || (bRetryDue && (m_pSoEDesc->retry == 0))) {
        LogSoETimeout();
        StopCurrSoEMbxRequest(EC_E_TIMEOUT, 0, EC_NULL);
        return EC_TRUE;
    }
    if (bRetryDue) {
        cur.bSendEnabled = EC_TRUE;
        DisarmWriteRetry(pCmd);
        m_pSoEDesc->retry--;
    }
    return EC_FALSE;
}

/* ---- sending ----------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::SendFirstSoEMsg()
{
    TECMBSLAVE_SOE_DESC& d    = *m_pSoEDesc;
    PEcMailboxCmd        pCmd = d.CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
    const EC_T_BYTE      byElements = (pCmd->pbyElementFlags != EC_NULL) ? *pCmd->pbyElementFlags : (EC_T_BYTE)0;
    d.nOffset        = 0;
    d.retry          = m_wRetryAccessCount;
    d.wFragmentsLeft = 0;
    EC_T_BYTE  byOpCode = C_bySoeOpWriteReq;
    EC_T_DWORD dwLen    = 0;
    switch (pCmd->cmdId) {
    case C_dwCmdIdSoeRead:
        byOpCode = C_bySoeOpReadReq;
        break;
    case C_dwCmdIdSoeWriteNoData:
        break;
    case C_dwCmdIdSoeWrite:
        dwLen = pCmd->length;
        break;
    default:
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::SendQueuedSoECmds() cmdId 0x%X is not allowed for an EtherCAT master.\n",
                  (unsigned)pCmd->cmdId);
        StopCurrSoEMbxRequest(EC_E_TIMEOUT, 0, EC_NULL);
        return;
    }
    pCmd->wMbxSubType = byOpCode;
    /* data that is not there, or more fragments than the header can count, is never sent */
    const EC_T_DWORD T = SoeFragmentSize();
    if (((dwLen != 0) && (pCmd->pbyData == EC_NULL)) || (T == 0) || ((dwLen != 0) && ((dwLen - 1) / T > C_dwMaxFragments))) {
        StopCurrSoEMbxRequest(EC_E_INVALIDSIZE, 0, EC_NULL);
        return;
    }
    d.wFragmentsLeft = SoeFragmentsAfter(dwLen);
    if (d.wFragmentsLeft == 0) {
        SoeHdrSet(&d.EcSoeHeader, byOpCode, EC_FALSE, pCmd->byDriveNo, byElements, pCmd->wIDN);
        SendSoEMsg(dwLen, pCmd->pbyData);
        return;
    }
    d.nOffset = T;
    SoeHdrSet(&d.EcSoeHeader, byOpCode, EC_TRUE, pCmd->byDriveNo, byElements, d.wFragmentsLeft);
    SendSoEFragment();
}

/* the fragment that ends at nOffset, as the record's header describes it: a full one while more follow, else the
 * rest behind the full ones */
EC_T_VOID CEcMbSlave::SendSoEFragment()
{
    TECMBSLAVE_SOE_DESC& d    = *m_pSoEDesc;
    const EC_T_DWORD     T    = SoeFragmentSize();
    const EC_T_DWORD     dwLen = (d.EcSoeHeader.aby[0] & C_bySoeIncomplete) ? T : (d.nOffset - (d.nOffset - 1) / T * T);
    SendSoEMsg(dwLen, d.CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd->pbyData + d.nOffset - dwLen);
}

EC_T_VOID CEcMbSlave::SendSoEMsg(EC_T_DWORD dwLen, EC_T_BYTE* pData)
{
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)(EC_SOE_HDR_LEN + dwLen));
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_SOE);
    if (EcatMbxSendCmdReq(MbxSender(eMbxProt_SoE, EC_FALSE), (dwLen != 0) ? pData : EC_NULL, &oMbx, EC_NULL, EC_NULL,
                          EC_NULL, EC_NULL, &m_pSoEDesc->EcSoeHeader, EC_NULL, EC_NULL) != EC_E_NOERROR) {
        /* not queued: the queue service repeats it */
        m_pSoEDesc->CurrPendSoeMbxCmdDesc.bSendEnabled = EC_TRUE;
    }
}

/* the slave's mailbox took a fragment of the write: the next one follows */
EC_T_VOID CEcMbSlave::SendNextSoEFragment()
{
    TECMBSLAVE_SOE_DESC& d    = *m_pSoEDesc;
    PEcMailboxCmd        pCmd = d.CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
    const EC_T_BYTE      byElements = d.EcSoeHeader.aby[1];
    const EC_T_DWORD     T          = SoeFragmentSize();
    d.retry                         = m_wRetryAccessCount;
    if (d.wFragmentsLeft < 2) {
        SoeHdrSet(&d.EcSoeHeader, C_bySoeOpWriteReq, EC_FALSE, pCmd->byDriveNo, byElements, pCmd->wIDN);
        d.wFragmentsLeft = 0;
        d.nOffset        = pCmd->length;
    } else {
        d.wFragmentsLeft--;
        d.nOffset += T;
        SoeHdrSet(&d.EcSoeHeader, C_bySoeOpWriteReq, EC_TRUE, pCmd->byDriveNo, byElements, d.wFragmentsLeft);
    }
    SendSoEFragment();
}

/* ---- returned writes ---------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessSoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(pMBox);
    /* a slave without SoE may still be sent an SoE init command: it has no request of its own */
    const EC_T_BOOL bCurrent = ((m_pSoEDesc != EC_NULL) && m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid) ? EC_TRUE : EC_FALSE;
    if (wWkc == 1) {
        if (m_pSoEDesc != EC_NULL) {
            m_pSoEDesc->retry = 0;
        }
        if (bIsInitCmd) {
            ContinueSoeInitCmd();
        } else if (bCurrent && ((m_pSoEDesc->EcSoeHeader.aby[0] & (C_bySoeOpMask | C_bySoeIncomplete)) ==
                                (C_bySoeOpWriteReq | C_bySoeIncomplete))) {
            DisarmWriteRetry(m_pSoEDesc->CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd);
            SendNextSoEFragment();
        }
        RequestMbxReadNow();
        return;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessSoEReturningRequest() WKC not correct. MBXSnd Slave '%s' WKC set/act=1/%d\n", GetName(),
              (int)wWkc);
    if (bIsInitCmd) {
        if ((wWkc != 0) || !RetryMbxInitCmdWrite()) {
            StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_MBX_CMD_WKC_ERROR);
        }
        return;
    }
    if ((wWkc == 0) && bCurrent && (m_pSoEDesc->retry > 0)) {
        ArmWriteRetry(m_pSoEDesc->CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd);
        return;
    }
    /* the request ends by its time-out */
    NotifyMbxSndWkcError(EC_NOTIFY_SOE_MBXSND_WKC_ERROR, pEcCmdHeader, wWkc);
}

/* the next fragment of the current SoE init command, when one is left */
EC_T_VOID CEcMbSlave::ContinueSoeInitCmd()
{
    const EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    if ((pCmd == EC_NULL) || (EcMbxCmdGetProtocol(pCmd) != ETHERCAT_MBOX_TYPE_SOE) ||
        (EcMbxCmdGetDataLen(pCmd) < EC_SOE_HDR_LEN)) {
        return;
    }
    const EC_T_BYTE* pbyHdr = EcMbxCmdPayload(pCmd);
    const EC_T_DWORD dwData = EcMbxCmdGetDataLen(pCmd) - EC_SOE_HDR_LEN;
    const EC_T_DWORD T      = SoeFragmentSize();
    if ((m_wMbxInitCmdsDataOffset >= dwData) || (T == 0)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessSoEReturningRequest() %s, complete\n",
                  GetName());
        return;
    }
    m_wInitCmdsRetries = (EC_T_WORD)EC_MAX((EC_T_WORD)EcMbxCmdGetRetries(pCmd), m_wRetryAccessCount);
    StartMbxInitCmdTimeout(pCmd);
    m_oInitCmdRetryTimeout.Stop();
    const EC_T_DWORD dwRest = dwData - m_wMbxInitCmdsDataOffset;
    const EC_T_DWORD Z      = EC_MIN(dwRest, T);
    EC_SOE_HDR       oSoe;
    memcpy(oSoe.aby, pbyHdr, EC_SOE_HDR_LEN);
    if (dwRest > T) {
        oSoe.aby[0] |= C_bySoeIncomplete;
        EcSetWord(&oSoe.aby[2], SoeFragmentsAfter(dwRest));
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
              "CEcMbSlave::ProcessSoEReturningRequest() Send next slave mailbox InitCmd[%d-%d] fragment: %s: %s - idn=0x%x\n",
              -(int)m_wAutoIncAddr, (int)m_wMbxInitCmdsCurrent, GetStateChangeNameShort(m_wActTransition),
              MbxProtocolText(ETHERCAT_MBOX_TYPE_SOE), (unsigned)EcGetWord(pbyHdr + 2));
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)(EC_SOE_HDR_LEN + Z));
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_SOE);
    EC_T_BYTE* pData = (EC_T_BYTE*)pbyHdr + EC_SOE_HDR_LEN + m_wMbxInitCmdsDataOffset;
    if (EcatMbxSendCmdReq(MbxSender(eMbxProt_SoE, EC_TRUE), pData, &oMbx, EC_NULL, EC_NULL, EC_NULL, EC_NULL, &oSoe,
                          EC_NULL, EC_NULL) != EC_E_NOERROR) {
        /* not queued: the retry sends the command again from its start */
        StartInitCmdRetryTimer();
        return;
    }
    m_wMbxInitCmdsDataOffset = (EC_T_WORD)(m_wMbxInitCmdsDataOffset + Z);
}

/* ---- responses ---------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessSoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_WORD wMbxLen = EcMbxHdrGetLength(pMBox);
    if (wMbxLen < EC_SOE_HDR_LEN) {
        DropMbxNoClient("short SoE", pMBox);
        return;
    }
    const EC_T_BYTE* pbySoe   = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
    const EC_T_BYTE  byOpCode = (EC_T_BYTE)(pbySoe[0] & C_bySoeOpMask);
    switch (byOpCode) {
    case C_bySoeOpNotify: {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessSoEResponse() '%s' (%d): SoE - Notification \n",
                  GetName(), (int)m_wFixedAddr);
        ReportSoE(m_pMaster->m_pEcMbxSoeNotificationCmd, pbySoe, wMbxLen);
        return;
    }
    case C_bySoeOpEmergency: {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessSoEResponse() '%s' (%d): SoE - Emergency \n",
                  GetName(), (int)m_wFixedAddr);
        /* an emergency is reported with its 64 bytes; what the slave did not send is 0 */
        EC_T_BYTE abyEmcy[C_dwSoeEmergencyLen];
        memset(abyEmcy, 0, sizeof(abyEmcy));
        memcpy(abyEmcy, pbySoe, EC_MIN((EC_T_DWORD)wMbxLen, C_dwSoeEmergencyLen));
        ReportSoE(m_pMaster->m_pEcMbxSoeEmergencyCmd, abyEmcy, C_dwSoeEmergencyLen);
        return;
    }
    case C_bySoeOpReadRes:
    case C_bySoeOpWriteRes:
        break;
    default:
        return;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessSoEResponse() read/write response. m_wMbxInitCmdsCurrent = %d\n",
              (int)m_wMbxInitCmdsCurrent);
    if (bIsInitCmd) {
        ProcessSoEInitCmdResponse(pbySoe, wMbxLen);
        return;
    }
    if ((m_pSoEDesc == EC_NULL) || !m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid) {
        return;
    }
    /* only the answer to the request in progress is taken */
    const EC_T_BYTE byReqOp = (EC_T_BYTE)(m_pSoEDesc->EcSoeHeader.aby[0] & C_bySoeOpMask);
    if (byOpCode != byReqOp + 1) {
        return;
    }
    /* the slave has the request: its write, should it be reported lost, is not written again */
    m_oSendPath.Answered(eMbxProt_SoE);
    PEcMailboxCmd pCmd = m_pSoEDesc->CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
    if (pbySoe[0] & C_bySoeError) {
        const EC_T_DWORD dwCode = (wMbxLen >= EC_SOE_HDR_LEN + C_dwSoeErrorCodeLen) ? EcGetWord(pbySoe + EC_SOE_HDR_LEN) : 0;
        StopCurrSoEMbxRequest(EcConvertSoeErrorToEcError(dwCode), 0, EC_NULL);
        return;
    }
    if ((EC_T_BYTE)(pbySoe[0] >> 5) != pCmd->byDriveNo) {
        StopCurrSoEMbxRequest(EC_E_SOE_ERRORCODE_DRIVE_NO, 0, EC_NULL);
        return;
    }
    if (byOpCode == C_bySoeOpWriteRes) {
        if (EcGetWord(pbySoe + 2) != pCmd->wIDN) {
            StopCurrSoEMbxRequest(EC_E_SOE_ERRORCODE_IDN, 0, EC_NULL);
            return;
        }
        SetSoeElementFlags(pCmd, pbySoe[1]);
        StopCurrSoEMbxRequest(EC_E_NOERROR, 0, EC_NULL);
        return;
    }
    ProcessSoEReadFragment(pbySoe, (EC_T_DWORD)wMbxLen - EC_SOE_HDR_LEN);
}

EC_T_VOID CEcMbSlave::ProcessSoEReadFragment(const EC_T_BYTE* pbySoe, EC_T_DWORD dwData)
{
    TECMBSLAVE_SOE_DESC& d    = *m_pSoEDesc;
    PEcMailboxCmd        pCmd = d.CurrPendSoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
    /* past a full buffer the fragments are still read to the last one, so that none is left in the slave's
     * mailbox for the next request; the last one ends the read with the buffer-full error */
    const EC_T_DWORD N      = (d.nOffset >= pCmd->length) ? 0 : EC_MIN(dwData, pCmd->length - d.nOffset);
    const EC_T_WORD  wField = EcGetWord(pbySoe + 2);
    if (pbySoe[0] & C_bySoeIncomplete) {
        if (d.nOffset == 0) {
            d.wFragmentsLeft = wField;
        } else if (wField == d.wFragmentsLeft) {
            return; /* a repetition: taken already */
        } else if ((d.wFragmentsLeft != 0) && (wField == d.wFragmentsLeft - 1)) {
            d.wFragmentsLeft--;
        } else {
            StopCurrSoEMbxRequest(EC_E_SOE_ERRORCODE_FRAGMENT_LOST, 0, EC_NULL);
            return;
        }
        memcpy(pCmd->pbyData + d.nOffset, pbySoe + EC_SOE_HDR_LEN, N);
        d.nOffset += N;
        return;
    }
    if (d.wFragmentsLeft > 1) {
        StopCurrSoEMbxRequest(EC_E_SOE_ERRORCODE_FRAGMENT_LOST, 0, EC_NULL);
        return;
    }
    if (wField != pCmd->wIDN) {
        StopCurrSoEMbxRequest(EC_E_SOE_ERRORCODE_IDN, 0, EC_NULL);
        return;
    }
    memcpy(pCmd->pbyData + d.nOffset, pbySoe + EC_SOE_HDR_LEN, N);
    d.nOffset += N;
    SetSoeElementFlags(pCmd, pbySoe[1]);
    /* a value cut to the buffer is delivered as far as it fits, never reported as read whole */
    StopCurrSoEMbxRequest((N < dwData) ? EC_E_SOE_ERRORCODE_BUFFER_FULL : EC_E_NOERROR, d.nOffset, pCmd->pbyData);
}

EC_T_VOID CEcMbSlave::SetSoeElementFlags(PEcMailboxCmd pCmd, EC_T_BYTE byElements)
{
    if (pCmd->pvContext != EC_NULL) {
        pCmd->pvContext->MbxTfer.MbxData.SoE.byElementFlags = byElements;
    }
}

EC_T_VOID CEcMbSlave::ReportSoE(PEcMailboxCmd pCmd, const EC_T_BYTE* pbySoe, EC_T_DWORD dwLen)
{
    if (pCmd == EC_NULL) {
        return;
    }
    pCmd->dwMailboxFlags = 0;
    pCmd->cmdId          = 0;
    pCmd->wMbxCmdType    = EC_MAILBOX_CMD_UPLOAD;
    pCmd->dwInvokeId     = m_wFixedAddr;
    m_pMaster->MailboxResponse(pCmd, (EC_T_BYTE*)pbySoe, dwLen, EC_E_NOERROR);
}

EC_T_VOID CEcMbSlave::ProcessSoEInitCmdResponse(const EC_T_BYTE* pbySoe, EC_T_WORD wMbxLen)
{
    const EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    if ((pCmd == EC_NULL) || (EcMbxCmdGetProtocol(pCmd) != ETHERCAT_MBOX_TYPE_SOE) ||
        ((pbySoe[0] & C_bySoeOpMask) != C_bySoeOpWriteRes)) {
        return;
    }
    if (!(pbySoe[0] & C_bySoeError)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessSoEResponse() %s: start next init command\n",
                  GetName());
        StartInitCmds(m_wActTransition, EC_FALSE);
        return;
    }
    const EC_T_DWORD dwCode = (wMbxLen >= EC_SOE_HDR_LEN + C_dwSoeErrorCodeLen) ? EcGetWord(pbySoe + EC_SOE_HDR_LEN) : 0;
    m_pMaster->NotifySlaveSoeWriteError(this, m_wActTransition, EcMbxCmdComment(pCmd), EcMbxCmdGetCmtLen(pCmd));
    StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EcConvertSoeErrorToEcError(dwCode));
}

EC_T_VOID CEcMbSlave::StopCurrSoEMbxRequest(EC_T_DWORD result, EC_T_DWORD nData, EC_T_BYTE* pData)
{
    ECMBSLAVE_CUR_CMD_DESC& cur = m_pSoEDesc->CurrPendSoeMbxCmdDesc;
    if (!cur.bIsValid) {
        return;
    }
    PEcMailboxCmd pCmd = cur.pCurrPendQueuedMbxCmd;
    memset(&cur, 0, sizeof(cur));
    memset(&m_pSoEDesc->EcSoeHeader, 0, sizeof(m_pSoEDesc->EcSoeHeader));
    m_pSoEDesc->nOffset        = 0;
    m_pSoEDesc->wFragmentsLeft = 0;
    pCmd->oTimeout.Stop();
    DisarmWriteRetry(pCmd);
    MailboxRes(pCmd, result, nData, pData);
}
