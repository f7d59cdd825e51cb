/*
 * CEcMbSlave: mailbox init commands and the mailbox slave's versions of the
 * state-machine operations.
 *
 * A transition of a mailbox slave runs two lists: the register init commands
 * of CEcSlave and the mailbox init commands (the ENI's CoE, EoE, AoE and SoE
 * commands, then the CoE commands the application added at run time). From
 * INIT the register commands go first (the mailbox is not there before its
 * sync managers are written); from any higher state the mailbox commands go
 * first. One mailbox command is on its way at a time: the protocol client
 * that decodes its answer continues with StartInitCmds or ends the
 * transition with StopInitCmds, and OnTimer ends a command that gets no
 * answer in its time.
 *
 * Every mailbox command is bounded in time: its time-out runs from its first
 * attempt (also while it cannot be queued or the application's callback
 * answers Busy), a command the slave could never take (an unsupported
 * service, or a message larger than the mailbox) fails at once, and a start
 * put off because a protocol request is in progress is taken up again after
 * the retry time.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

const EC_T_WORD  C_wDefaultMbxInitCmdTimeoutMs = 1000;
const EC_T_WORD  C_wTransitionMask             = 0x7FFF;
const EC_T_WORD  C_wDeviceStateInit            = 1;
const EC_T_WORD  C_wDeviceStateBoot            = 3;
const EC_T_WORD  C_wSmMailboxesOn              = 0x0003; /* sync managers 0 and 1 */
/* mailbox, CoE and SDO headers in front of an SDO request's data */
const EC_T_DWORD C_dwSdoMsgOverhead = ETHERCAT_MBOX_HEADER_LEN + ETHERCAT_CANOPEN_HEADER_LEN + EC_SDO_HDR_LEN;
const EC_T_DWORD C_dwMaxExpedited   = 4;
/* SoE: op codes and the incomplete bit of the header's first byte, mailbox and SoE headers before the data */
const EC_T_BYTE  C_bySoeOpCodeMask    = 0x07;
const EC_T_BYTE  C_bySoeOpReadReq     = 1;
const EC_T_BYTE  C_bySoeOpWriteReq    = 3;
const EC_T_BYTE  C_bySoeIncomplete    = 0x08;
const EC_T_DWORD C_dwSoeMsgOverhead   = ETHERCAT_MBOX_HEADER_LEN + EC_SOE_HDR_LEN;
/* AoE header: command id and invoke id; the commands an init command may carry */
const EC_T_DWORD C_dwAoeCmdIdOffset    = 16;
const EC_T_DWORD C_dwAoeInvokeIdOffset = 28;
const EC_T_WORD  C_wAoeCmdRead         = 2;
const EC_T_WORD  C_wAoeCmdWrite        = 3;
const EC_T_WORD  C_wAoeCmdReadWrite    = 9;
/* what a run-time CoE init command's record holds besides its data and comment */
const EC_T_DWORD C_dwAddedCmdOverhead = 66;

/* the SDO header of a CoE init command's record: command byte, index, subindex, data length */
EC_T_BYTE SdoCmdByte(const EcMailboxCmdDesc* pCmd)
{
    return EcMbxCmdPayload(pCmd)[0];
}

EC_T_WORD SdoIndex(const EcMailboxCmdDesc* pCmd)
{
    return EcGetWord(EcMbxCmdPayload(pCmd) + 1);
}

EC_T_BYTE SdoSubIndex(const EcMailboxCmdDesc* pCmd)
{
    return EcMbxCmdPayload(pCmd)[3];
}

EC_T_DWORD SdoDataLen(const EcMailboxCmdDesc* pCmd)
{
    return EcGetDword(EcMbxCmdPayload(pCmd) + 4);
}

EC_T_BYTE* SdoData(const EcMailboxCmdDesc* pCmd)
{
    return (EC_T_BYTE*)EcMbxCmdPayload(pCmd) + EC_SDO_HDR_LEN;
}

/* a mailbox header of the type for a message of wLength bytes behind it */
ETHERCAT_MBOX_HEADER MbxHeader(EC_T_BYTE byType, EC_T_DWORD dwLength)
{
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)dwLength);
    EcMbxHdrSetType(&oMbx, byType);
    return oMbx;
}

/* a comment of at most dwMax characters, which need not be terminated: its length */
EC_T_DWORD BoundedLen(const EC_T_CHAR* sz, EC_T_DWORD dwMax)
{
    EC_T_DWORD dwLen = 0;
    while ((dwLen < dwMax) && (sz[dwLen] != '\0')) {
        dwLen++;
    }
    return dwLen;
}

} // namespace

/* ---- texts -------------------------------------------------------------------------------------------- */

const EC_T_CHAR* CEcMbSlave::MbxProtocolText(EC_T_WORD wProtocol)
{
    switch (wProtocol) {
    case 0:  return "ERR";
    case 1:  return "AOE";
    case 2:  return "EOE";
    case 3:  return "COE";
    case 4:  return "FOE";
    case 5:  return "SOE";
    case 15: return "VOE";
    default: return "UNK";
    }
}

/* ---- where a transition stands ------------------------------------------------------------------------ */

EC_T_BOOL CEcMbSlave::AreInitCmdsActive()
{
    return (CEcSlave::AreInitCmdsActive() || (m_wMbxInitCmdsCurrent != EC_SLAVE_NO_INITCMD) ||
            (m_wCoeInitCmdsCurrent != EC_SLAVE_NO_INITCMD))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcMbSlave::AreAllInitCmdsProcessed()
{
    return (CEcSlave::AreAllInitCmdsProcessed() && (m_wMbxInitCmdsCurrent >= m_wMbxInitCmdsCount) &&
            (m_wCoeInitCmdsCurrent >= m_wCoeInitCmdsCount))
               ? EC_TRUE
               : EC_FALSE;
}

EcMailboxCmdDesc* CEcMbSlave::GetMbxInitCmdsCurrent()
{
    return ((m_ppCoeInitCmds != EC_NULL) && (m_wCoeInitCmdsCurrent < m_wCoeInitCmdsCount))
               ? m_ppCoeInitCmds[m_wCoeInitCmdsCurrent]
               : EC_NULL;
}

EC_T_BOOL CEcMbSlave::HasMbxInitCmdFor(EC_T_WORD wTransition) const
{
    const auto fnAny = [wTransition](EcMailboxCmdDesc* const* ppCmds, EC_T_WORD wCount) {
        for (EC_T_WORD wIdx = 0; (ppCmds != EC_NULL) && (wIdx < wCount); wIdx++) {
            if (EcMbxCmdGetTransition(ppCmds[wIdx]) & wTransition) {
                return EC_TRUE;
            }
        }
        return EC_FALSE;
    };
    return (fnAny(m_ppMbxInitCmds, m_wMbxInitCmdsCount) || fnAny(m_ppCoeInitCmds, m_wCoeInitCmdsCount)) ? EC_TRUE
                                                                                                          : EC_FALSE;
}

EcMailboxCmdDesc* CEcMbSlave::NextMbxInitCmd(EC_T_WORD wTransition)
{
    if ((m_wMbxInitCmdsCurrent == EC_SLAVE_NO_INITCMD) || (m_wMbxInitCmdsCurrent < m_wMbxInitCmdsCount)) {
        EC_T_WORD wIdx = (m_wMbxInitCmdsCurrent == EC_SLAVE_NO_INITCMD) ? (EC_T_WORD)0
                                                                         : (EC_T_WORD)(m_wMbxInitCmdsCurrent + 1);
        for (; wIdx < m_wMbxInitCmdsCount; wIdx++) {
            if (EcMbxCmdGetTransition(m_ppMbxInitCmds[wIdx]) & wTransition) {
                m_wMbxInitCmdsCurrent = wIdx;
                NumberMbxRequest(0);
                return m_ppMbxInitCmds[wIdx];
            }
        }
        m_wMbxInitCmdsCurrent = m_wMbxInitCmdsCount;
    }
    EC_T_WORD wIdx = (m_wCoeInitCmdsCurrent == EC_SLAVE_NO_INITCMD) ? (EC_T_WORD)0
                                                                     : (EC_T_WORD)(m_wCoeInitCmdsCurrent + 1);
    for (; (m_ppCoeInitCmds != EC_NULL) && (wIdx < m_wCoeInitCmdsCount); wIdx++) {
        if (EcMbxCmdGetTransition(m_ppCoeInitCmds[wIdx]) & wTransition) {
            m_wCoeInitCmdsCurrent = wIdx;
            NumberMbxRequest(0);
            return m_ppCoeInitCmds[wIdx];
        }
    }
    m_wCoeInitCmdsCurrent = m_wCoeInitCmdsCount;
    return EC_NULL;
}

/* ---- sending ------------------------------------------------------------------------------------------ */

EC_T_BOOL CEcMbSlave::StartInitCmds(EC_T_WORD wTransition, EC_T_BOOL bRetry)
{
    if (MbxRequestInProgress(0) && HasMbxInitCmdFor(wTransition)) {
        /* its mailbox init commands wait for the transfer (a transition without any does not): taken up again
         * after the retry time (SlaveStateMachine), nothing else would start it */
        if (!bRetry) {
            m_bMbxInitCmdsDeferred = EC_TRUE;
            m_oInitCmdTimeout.Stop();
        }
        StartInitCmdRetryTimer();
        return EC_FALSE;
    }
    if (m_bMbxInitCmdsDeferred) {
        /* the start put off was the next command's, not a repetition */
        m_bMbxInitCmdsDeferred = EC_FALSE;
        bRetry                 = EC_FALSE;
    }
    if (m_bCancelStateMachine || (m_ePresenceOnBus != ePRESENT)) {
        /* the base ends the transition with the cancel's or the absence's code */
        return CEcSlave::StartInitCmds(wTransition, EC_FALSE);
    }
    if (((m_wCurrStateMachDevState == C_wDeviceStateInit) || (m_wCurrStateMachDevState == 0)) &&
        !m_bStandardInitCmdsDone) {
        m_bStandardInitCmdsFirst = EC_TRUE;
        m_bStandardInitCmdsDone  = CEcSlave::StartInitCmds(wTransition, bRetry);
        if (!m_bStandardInitCmdsDone) {
            return EC_FALSE;
        }
    }
    EcMailboxCmdDesc* pCmd = EC_NULL;
    for (;;) {
        const EC_T_BOOL bStarted = ((m_wMbxInitCmdsCurrent != EC_SLAVE_NO_INITCMD) ||
                                    (m_wCoeInitCmdsCurrent != EC_SLAVE_NO_INITCMD))
                                       ? EC_TRUE
                                       : EC_FALSE;
        pCmd = (bRetry && bStarted) ? CurrentMbxInitCmd() : NextMbxInitCmd(wTransition);
        if (pCmd == EC_NULL) {
            m_wCoeInitCmdsCurrent = m_wCoeInitCmdsCount;
            if (m_bStandardInitCmdsFirst) {
                StopInitCmds(wTransition, wTransition, EC_E_NOERROR);
                return EC_TRUE;
            }
            return CEcSlave::StartInitCmds(wTransition, bRetry);
        }
        if (!bRetry) {
            m_wInitCmdsRetries = EC_MAX(EcMbxCmdGetRetries(pCmd), m_wRetryAccessCount);
            StartMbxInitCmdTimeout(pCmd);
        }
        if ((GetMbxInitCmdsCurrent() == EC_NULL) || (m_pMaster->m_pfnSlaveCoeInitCmdCallback == EC_NULL)) {
            break;
        }
        EC_T_COE_INITCMD_CALLBACK_RESULT eResult = m_pMaster->m_pfnSlaveCoeInitCmdCallback(
            m_pMaster->m_pvSlaveCoeInitCmdCallbackParm, m_dwSlaveId, EcMbxCmdGetHandle(pCmd), SdoIndex(pCmd),
            SdoSubIndex(pCmd), SdoDataLen(pCmd), SdoData(pCmd));
        if (eResult == eCoeInitCmdCallbackResult_Busy) {
            StartInitCmdRetryTimer();
            return EC_FALSE;
        }
        if (eResult != eCoeInitCmdCallbackResult_Skip) {
            break;
        }
        bRetry = EC_FALSE;
    }
    return SendMbxInitCmd(pCmd);
}

EC_T_BOOL CEcMbSlave::SendMbxInitCmd(EcMailboxCmdDesc* pCmd)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    switch (EcMbxCmdGetProtocol(pCmd)) {
    case ETHERCAT_MBOX_TYPE_CANOPEN:
        dwRes = SendCoeInitCmd(pCmd);
        break;
    case ETHERCAT_MBOX_TYPE_SOE:
        dwRes = SendSoeInitCmd(pCmd);
        break;
    case ETHERCAT_MBOX_TYPE_ADS:
        dwRes = SendAoeInitCmd(pCmd);
        break;
    case ETHERCAT_MBOX_TYPE_ETHERNET:
        /* the EoE sender takes it on its turn; its time-out runs from now */
        if (m_pEoEDesc != EC_NULL) {
            m_pEoEDesc->bSendInitCmdReq = EC_TRUE;
        }
        return EC_FALSE;
    default:
        dwRes = EC_E_INVALIDDATA;
        break;
    }
    if ((dwRes == EC_E_INVALIDDATA) || (dwRes == EC_E_INVALIDSIZE)) {
        /* the slave could never take it: the command fails now rather than at its time-out */
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, dwRes);
    } else if (dwRes != EC_E_NOERROR) {
        StartInitCmdRetryTimer();
    } else {
        StartMbxInitCmdTimeout(pCmd);
        m_oInitCmdRetryTimeout.Stop();
    }
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::StartMbxInitCmdTimeout(const EcMailboxCmdDesc* pCmd)
{
    EC_T_WORD wTimeout = EcMbxCmdGetTimeout(pCmd);
    m_oInitCmdTimeout.Start((wTimeout == 0) ? C_wDefaultMbxInitCmdTimeoutMs : wTimeout, &m_pMaster->m_dwMsecCounter);
}

EC_T_DWORD CEcMbSlave::SendCoeInitCmd(const EcMailboxCmdDesc* pCmd)
{
    const EC_T_BYTE byCs = (EC_T_BYTE)(SdoCmdByte(pCmd) >> 5);
    if ((byCs != SDO_CCS_INITIATE_DOWNLOAD) && (byCs != SDO_CCS_INITIATE_UPLOAD)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::StartInitCmds(): CoE CCS 0x%x not supported for INIT Commands!\n",
                  (unsigned)byCs);
        return EC_E_INVALIDDATA;
    }
    const EC_T_DWORD dwOut  = MbxOutLen();
    const EC_T_DWORD dwData = SdoDataLen(pCmd);
    EC_T_BYTE        byCmd  = (EC_T_BYTE)((byCs << 5) | (SdoCmdByte(pCmd) & SDO_HDR_COMPLETE_ACCESS));
    EC_T_DWORD       dwSent = dwData;
    EC_SDO_HDR       oSdo;
    EcSdoHdrSet(&oSdo, 0, SdoIndex(pCmd), SdoSubIndex(pCmd), dwData);
    if ((dwOut >= C_dwSdoMsgOverhead) && (dwData > dwOut - C_dwSdoMsgOverhead)) {
        /* the rest follows in download segments */
        byCmd |= SDO_HDR_SIZE_INDICATOR;
        dwSent = dwOut - C_dwSdoMsgOverhead;
    } else if ((dwData >= 1) && (dwData <= C_dwMaxExpedited)) {
        byCmd |= (EC_T_BYTE)(SDO_HDR_SIZE_INDICATOR | SDO_HDR_EXPEDITED | ((C_dwMaxExpedited - dwData) << 2));
        memset(&oSdo.aby[4], 0, C_dwMaxExpedited);
        memcpy(&oSdo.aby[4], SdoData(pCmd), dwData);
    } else if (dwData == 0) {
        byCmd |= SDO_HDR_EXPEDITED;
    } else {
        byCmd |= SDO_HDR_SIZE_INDICATOR;
    }
    oSdo.aby[0] = byCmd;
    const EC_T_BOOL bExpedited = (byCmd & SDO_HDR_EXPEDITED) ? EC_TRUE : EC_FALSE;
    ETHERCAT_MBOX_HEADER oMbx =
        MbxHeader(ETHERCAT_MBOX_TYPE_CANOPEN, ETHERCAT_SDO_MBX_MIN_LEN + (bExpedited ? 0 : dwSent));
    ETHERCAT_CANOPEN_HEADER oCoe;
    EcCoeHdrSet(&oCoe, 0, ETHERCAT_CANOPEN_TYPE_SDOREQ);
    m_wMbxInitCmdsDataOffset = (EC_T_WORD)dwSent;
    return EcatMbxSendCmdReq(MbxSender(eMbxProt_CoE, EC_TRUE), bExpedited ? EC_NULL : SdoData(pCmd), &oMbx, &oCoe,
                             &oSdo, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL);
}

EC_T_DWORD CEcMbSlave::SendSoeInitCmd(const EcMailboxCmdDesc* pCmd)
{
    const EC_T_BYTE* pbyHdr   = EcMbxCmdPayload(pCmd);
    const EC_T_BYTE  byOpCode = (EC_T_BYTE)(pbyHdr[0] & C_bySoeOpCodeMask);
    if (byOpCode == C_bySoeOpReadReq) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::StartInitCmds(): SOE READ REQUEST not supported for INIT Commands!\n");
        return EC_E_INVALIDDATA;
    }
    if ((byOpCode != C_bySoeOpWriteReq) || (EcMbxCmdGetDataLen(pCmd) < EC_SOE_HDR_LEN)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::StartInitCmds(): SoE OpCode 0x%x not supported for INIT Commands!\n",
                  (unsigned)byOpCode);
        return EC_E_INVALIDDATA;
    }
    const EC_T_DWORD dwOut  = MbxOutLen();
    const EC_T_DWORD dwData = EcMbxCmdGetDataLen(pCmd) - EC_SOE_HDR_LEN;
    EC_SOE_HDR       oSoe;
    memcpy(oSoe.aby, pbyHdr, EC_SOE_HDR_LEN);
    EC_T_DWORD dwSent = dwData;
    if ((dwOut > C_dwSoeMsgOverhead) && (dwData > dwOut - C_dwSoeMsgOverhead)) {
        /* the first fragment; the IDN field counts the fragments still to come */
        const EC_T_DWORD dwFragment = dwOut - C_dwSoeMsgOverhead;
        oSoe.aby[0] |= C_bySoeIncomplete;
        EcSetWord(&oSoe.aby[2], (EC_T_WORD)((dwData + dwFragment - 1) / dwFragment - 1));
        dwSent = dwFragment;
    }
    ETHERCAT_MBOX_HEADER oMbx = MbxHeader(ETHERCAT_MBOX_TYPE_SOE, EC_SOE_HDR_LEN + dwSent);
    m_wMbxInitCmdsDataOffset  = (EC_T_WORD)dwSent;
    return EcatMbxSendCmdReq(MbxSender(eMbxProt_SoE, EC_TRUE), (EC_T_BYTE*)pbyHdr + EC_SOE_HDR_LEN, &oMbx, EC_NULL,
                             EC_NULL, EC_NULL, EC_NULL, &oSoe, EC_NULL, EC_NULL);
}

EC_T_DWORD CEcMbSlave::SendAoeInitCmd(const EcMailboxCmdDesc* pCmd)
{
    const EC_T_BYTE* pbyHdr = EcMbxCmdPayload(pCmd);
    const EC_T_WORD  wCmdId = (EcMbxCmdGetDataLen(pCmd) < EC_AOE_HDR_LEN_BYTES) ? (EC_T_WORD)0
                                                                                 : EcGetWord(pbyHdr + C_dwAoeCmdIdOffset);
    if ((m_pAoEDesc == EC_NULL) ||
        ((wCmdId != C_wAoeCmdRead) && (wCmdId != C_wAoeCmdWrite) && (wCmdId != C_wAoeCmdReadWrite))) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::StartInitCmds(): AoE command id 0x%x not supported for INIT Commands!\n", (unsigned)wCmdId);
        return EC_E_INVALIDDATA;
    }
    EC_AOE_HDR oAoe;
    memcpy(oAoe.aby, pbyHdr, EC_AOE_HDR_LEN_BYTES);
    EcSetDword(&oAoe.aby[C_dwAoeInvokeIdOffset], m_pAoEDesc->dwAoeInvokeId++);
    /* a message larger than the mailbox is refused by the send path: AoE is never fragmented */
    ETHERCAT_MBOX_HEADER oMbx = MbxHeader(ETHERCAT_MBOX_TYPE_ADS, EcMbxCmdGetDataLen(pCmd));
    m_wMbxInitCmdsDataOffset  = (EC_T_WORD)(EcMbxCmdGetDataLen(pCmd) - EC_AOE_HDR_LEN_BYTES);
    return EcatMbxSendCmdReq(MbxSender(eMbxProt_AoE, EC_TRUE), (EC_T_BYTE*)pbyHdr + EC_AOE_HDR_LEN_BYTES, &oMbx,
                             EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, &oAoe, EC_NULL);
}

/* ---- time-out and end --------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::CheckMbxInitCmdTimeout()
{
    EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    if ((pCmd == EC_NULL) || !m_oInitCmdTimeout.IsElapsed()) {
        return;
    }
    m_oInitCmdTimeout.Stop();
    m_pMaster->NotifySlaveMbxInitCmdTimeout(this, pCmd);
    const EC_T_BYTE* pbyHdr = EcMbxCmdPayload(pCmd);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::OnTimer() '%s' (%d): Timeout: '%s'. Mbx InitCmd [Num %d of %d]: %s: %s - %s: id=0x%x, subid=%d\n",
              GetName(), (int)m_wFixedAddr, CurrentMbxInitCmdComment(), (int)m_wMbxInitCmdsCurrent, (int)m_wMbxInitCmdsCount,
              GetStateChangeNameShort((EC_T_WORD)(EcMbxCmdGetTransition(pCmd) & C_wTransitionMask)),
              MbxProtocolText(EcMbxCmdGetProtocol(pCmd)), SdoCsName((EC_T_BYTE)(pbyHdr[0] >> 5)), (unsigned)EcGetWord(pbyHdr + 1),
              (int)pbyHdr[3]);
    StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_TIMEOUT);
}

EC_T_VOID CEcMbSlave::StopInitCmds(EC_T_WORD wTransition, EC_T_WORD wCurrTransition, EC_T_DWORD dwErrorCode)
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::StopInitCmds() %s: m_wCurrStateMachDevState = %s\n",
              GetName(), GetDeviceStateText(m_wCurrStateMachDevState));
    EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    if ((wTransition == EC_TRANSITION_FAILED) && (pCmd != EC_NULL)) {
        if (EcMbxCmdGetIgnoreFailure(pCmd)) {
            StartInitCmds(m_wActTransition, EC_FALSE);
            return;
        }
        m_pMaster->NotifySlaveInitCmdResponseError(this, wCurrTransition, eInitCmdErr_FAILED, EcMbxCmdComment(pCmd),
                                                   EcMbxCmdGetCmtLen(pCmd), dwErrorCode);
    }
    m_wMbxInitCmdsCurrent  = EC_SLAVE_NO_INITCMD;
    m_wCoeInitCmdsCurrent  = EC_SLAVE_NO_INITCMD;
    m_bMbxInitCmdsDeferred = EC_FALSE;
    /* the next transition decides again which list goes first */
    m_bStandardInitCmdsFirst = EC_FALSE;
    CEcSlave::StopInitCmds(wTransition, wCurrTransition, dwErrorCode);
}

/* ---- run-time CoE init commands ----------------------------------------------------------------------- */

EC_T_DWORD CEcMbSlave::AddCoeInitCmds(EC_T_ADD_COE_INITCMD_DESC_ENTRY* pbCoeInitCmds, EC_T_WORD wCount)
{
    if (AreInitCmdsActive()) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_MEMORY_LOGGER* pMLog = m_pMaster->GetMemLog();
    EcCfgFree(pMLog, m_pCoeInitCmds, m_dwCoeInitCmdsSize);
    EcCfgFree(pMLog, m_ppCoeInitCmds, (size_t)m_wCoeInitCmdsCount * sizeof(EcMailboxCmdDesc*));
    m_pCoeInitCmds      = EC_NULL;
    m_ppCoeInitCmds     = EC_NULL;
    m_dwCoeInitCmdsSize = 0;
    m_wCoeInitCmdsCount = 0;
    if ((wCount == 0) || (pbCoeInitCmds == EC_NULL)) {
        return EC_E_NOERROR;
    }
    /* the application's comment need not be terminated within its array */
    const EC_T_DWORD dwMaxComment = sizeof(pbCoeInitCmds[0].szComment);
    EC_T_DWORD       dwSize       = 0;
    for (EC_T_WORD i = 0; i < wCount; i++) {
        dwSize += pbCoeInitCmds[i].wDataLen + BoundedLen(pbCoeInitCmds[i].szComment, dwMaxComment) + C_dwAddedCmdOverhead;
    }
    m_pCoeInitCmds  = (EC_T_BYTE*)EcCfgAlloc(pMLog, dwSize);
    m_ppCoeInitCmds = (EcMailboxCmdDesc**)EcCfgAlloc(pMLog, (size_t)wCount * sizeof(EcMailboxCmdDesc*));
    if ((m_pCoeInitCmds == EC_NULL) || (m_ppCoeInitCmds == EC_NULL)) {
        EcCfgFree(pMLog, m_pCoeInitCmds, dwSize);
        EcCfgFree(pMLog, m_ppCoeInitCmds, (size_t)wCount * sizeof(EcMailboxCmdDesc*));
        m_pCoeInitCmds  = EC_NULL;
        m_ppCoeInitCmds = EC_NULL;
        return EC_E_NOMEMORY;
    }
    memset(m_pCoeInitCmds, 0, dwSize);
    m_dwCoeInitCmdsSize = dwSize;
    m_wCoeInitCmdsCount = wCount;
    EC_T_BYTE* pbyRec   = m_pCoeInitCmds;
    for (EC_T_WORD i = 0; i < wCount; i++) {
        const EC_T_ADD_COE_INITCMD_DESC_ENTRY& e = pbCoeInitCmds[i];
        const EC_T_DWORD dwCmtLen = BoundedLen(e.szComment, dwMaxComment) + 1;
        const EC_T_DWORD dwLen    = (EC_T_DWORD)e.wDataLen + EC_SDO_HDR_LEN;
        EcSetWord(pbyRec + 0, e.wTransition);
        EcSetWord(pbyRec + 2, ETHERCAT_MBOX_TYPE_CANOPEN);
        EcSetDword(pbyRec + 4, dwLen);
        EcSetWord(pbyRec + 8, (EC_T_WORD)dwCmtLen);
        EcSetWord(pbyRec + 10, e.wTimeout);
        pbyRec[14] = e.bIgnoreFailure ? 1 : 0;
        EcSetDword(pbyRec + 16, e.dwHandle);
        EC_T_BYTE* pbySdo = pbyRec + EC_MBXINITCMD_HDR_LEN;
        pbySdo[0]         = (EC_T_BYTE)((e.byCcs << 5) | (e.bCompleteAccess ? SDO_HDR_COMPLETE_ACCESS : 0));
        EcSetWord(pbySdo + 1, e.wIndex);
        pbySdo[3] = e.bySubIndex;
        EcSetDword(pbySdo + 4, e.wDataLen);
        if ((e.wDataLen != 0) && (e.pbyData != EC_NULL)) {
            memcpy(pbySdo + EC_SDO_HDR_LEN, e.pbyData, e.wDataLen);
        }
        memcpy(pbySdo + dwLen, e.szComment, dwCmtLen - 1);
        m_ppCoeInitCmds[i] = (EcMailboxCmdDesc*)pbyRec;
        pbyRec += 1 + EC_MBXINITCMD_HDR_LEN + dwLen + dwCmtLen;
    }
    return EC_E_NOERROR;
}

/* ---- state machine, presence ---------------------------------------------------------------------------- */

EC_T_STATEMACH_RES CEcMbSlave::SlaveStateMachine()
{
    if (m_bMbxInitCmdsDeferred && m_oInitCmdRetryTimeout.IsElapsed() && (m_ePresenceOnBus == ePRESENT) &&
        !m_bStateMachineStable) {
        m_oInitCmdRetryTimeout.Stop();
        StartInitCmds(m_wActTransition, EC_FALSE);
    }
    EC_T_STATEMACH_RES eRes = CEcSlave::SlaveStateMachine();
    if ((m_wMbxInitCmdsCurrent < m_wMbxInitCmdsCount) || (m_wCoeInitCmdsCurrent < m_wCoeInitCmdsCount)) {
        return eRes;
    }
    if (m_wCurrStateMachDevState == C_wDeviceStateInit) {
        m_mbxLayer.eState           = eMbxLayerState_Idle;
        m_mbxLayer.byCntRecv        = 0;
        m_oSendPath.Reset(EC_TRUE);
        m_mbxLayer.bToggleBit       = EC_FALSE;
        m_mbxLayer.bRepeatRequested = EC_FALSE;
        m_mbxLayer.oTimeout.Stop();
        m_bStandardInitCmdsDone = EC_FALSE;
        m_bMbxReadStateIsBusy   = EC_FALSE;
        /* the slave's mailbox started afresh: it owes no answer */
        if (m_pCoEDesc != EC_NULL) {
            m_pCoEDesc->dwSdoAnswersOwed = 0;
        }
    }
    /* API threads read the mailbox layout in use (MbxIdx) */
    if (m_wCurrStateMachDevState == C_wDeviceStateBoot) {
        __atomic_fetch_or(&m_sMboxFlags, (EC_T_WORD)EC_MBOXFLAG_MBX_IDX, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_and(&m_sMboxFlags, (EC_T_WORD)~EC_MBOXFLAG_MBX_IDX, __ATOMIC_RELAXED);
    }
    return eRes;
}

EC_T_VOID CEcMbSlave::ResetSlaveStateMachine()
{
    m_wMbxInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    m_wCoeInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    CEcSlave::ResetSlaveStateMachine();
}

EC_T_VOID CEcMbSlave::StabilizeSlaveStateMachine()
{
    m_wMbxInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    m_wCoeInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    CEcSlave::StabilizeSlaveStateMachine();
}

EC_T_VOID CEcMbSlave::SetSlavePresence(EC_T_BOOL bPresent)
{
    if (bPresent) {
        const EC_T_WORD wAlState = BusSlaveAlState();
        if ((m_pBusSlave != EC_NULL) && (wAlState > C_wDeviceStateInit)) {
            /* atomic: an API call checks the mailbox while the job task's scan records the slave */
            __atomic_store_n(&m_wSyncManagerEnabled, C_wSmMailboxesOn, __ATOMIC_RELAXED);
        }
        /* answers owed from before an absence are awaited anew; a scan that finds the slave where it was changes
         * nothing about them */
        if ((m_ePresenceOnBus != ePRESENT) && (m_pCoEDesc != EC_NULL) && (m_pCoEDesc->dwSdoAnswersOwed != 0)) {
            m_pCoEDesc->oOwedTimeout.Start(m_pMaster->m_FeatureField.dwMbxCmdTimeout, &m_pMaster->m_dwMsecCounter);
        }
    } else {
        /* the run-time CoE command too: a slave that is gone runs no init command */
        m_wMbxInitCmdsCurrent  = EC_SLAVE_NO_INITCMD;
        m_wCoeInitCmdsCurrent  = EC_SLAVE_NO_INITCMD;
        m_bMbxInitCmdsDeferred = EC_FALSE;
        m_wMailboxActionState  = (EC_T_WORD)(m_wMailboxActionState & ~(EC_MBX_ACTION_POLL | EC_MBX_ACTION_READ));
        if ((m_pCoEDesc != EC_NULL) && m_pCoEDesc->CurrPendCoeMbxCmdDesc.bIsValid) {
            StopCurrCoEMbxRequest(EC_FALSE, EC_E_SLAVE_NOT_PRESENT, 0, 0, EC_NULL);
        }
        if ((m_pFoEDesc != EC_NULL) && m_pFoEDesc->CurrPendFoeMbxCmdDesc.bIsValid) {
            StopCurrFoEMbxRequest(EC_FALSE, EC_E_SLAVE_NOT_PRESENT, 0, 0, EC_NULL);
        }
        if ((m_pSoEDesc != EC_NULL) && m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid) {
            StopCurrSoEMbxRequest(EC_E_SLAVE_NOT_PRESENT, 0, EC_NULL);
        }
        if ((m_pVoEDesc != EC_NULL) && m_pVoEDesc->CurrPendVoeMbxCmdDesc.bIsValid) {
            StopCurrVoEMbxRequest(EC_E_SLAVE_NOT_PRESENT, 0, EC_NULL);
        }
        if ((m_pAoEDesc != EC_NULL) && m_pAoEDesc->CurrPendAoeMbxCmdDesc.bIsValid) {
            StopCurrAoEMbxRequest(EC_E_SLAVE_NOT_PRESENT, 0, EC_NULL);
        }
        if ((m_pS2SMbxDesc != EC_NULL) && m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bIsValid) {
            StopCurrS2SMbxRequest(EC_E_SLAVE_NOT_PRESENT);
        }
        /* nothing is written to a slave that is gone, nor asked of it again */
        m_oSendPath.Reset(EC_FALSE);
        if (m_mbxLayer.eState == eMbxLayerState_Repeat) {
            EndRepeat(EC_FALSE);
        }
    }
    CEcSlave::SetSlavePresence(bPresent);
}
