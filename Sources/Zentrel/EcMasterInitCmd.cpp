/*
 * CZentrel: the master's own init commands of a transition, sent one at a
 * time: the start of a transition code's commands, the check of each reply
 * (working counter, validation data), sending again until the command's
 * time-out, the next command, and the end of a change whose command failed;
 * and the trace line of a slave's register init command.
 */
#include "EcMaster.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcSlave.h"

namespace {

const EC_T_WORD C_wNoInitCmd = 0xFFFF;

/* a "before" code asks for bit 0x8000 and all its own bits, an "after" code for its bits without 0x8000 */
EC_T_BOOL BelongsToTransition(const EcInitCmdDesc* pInitCmd, EC_T_WORD wTransition)
{
    return ((EcInitCmdGetTransition(pInitCmd) & (wTransition | ECAT_INITCMD_BEFORE)) == wTransition) ? EC_TRUE
                                                                                                      : EC_FALSE;
}

/* the code without the "before" bit, as the transition texts take it */
EC_T_WORD TransitionOfName(EC_T_WORD wTransition)
{
    return (EC_T_WORD)(wTransition & ~ECAT_INITCMD_BEFORE);
}

EC_T_BOOL IsBroadcast(EC_T_BYTE byCmd)
{
    return ((byCmd == EC_CMD_TYPE_BRD) || (byCmd == EC_CMD_TYPE_BWR) || (byCmd == EC_CMD_TYPE_BRW)) ? EC_TRUE
                                                                                                    : EC_FALSE;
}

/* 0xFFFF accepts any count. A configuration cannot know how many slaves answer a broadcast and writes 0
 * for it (the embedded ENI clears registers on every slave so), so 0 is not checked there either. */
EC_T_BOOL IsCountChecked(const EcInitCmdDesc* pInitCmd)
{
    const EC_T_WORD wCnt = EcInitCmdGetCnt(pInitCmd);
    return ((wCnt == ECAT_INITCMD_NOWKC) || ((wCnt == 0) && IsBroadcast(EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader))))
               ? EC_FALSE
               : EC_TRUE;
}

const EC_T_CHAR* CommentOf(const EcInitCmdDesc* pInitCmd)
{
    return (EcInitCmdGetCmtLen(pInitCmd) == 0) ? "" : EcInitCmdComment(pInitCmd);
}

/* wLen bytes (1, 2 or 4) little-endian */
EC_T_DWORD LeValue(const EC_T_BYTE* pby, EC_T_WORD wLen)
{
    EC_T_DWORD dwValue = 0;
    for (EC_T_WORD i = wLen; i > 0; i--) {
        dwValue = (dwValue << 8) | pby[i - 1];
    }
    return dwValue;
}

typedef struct
{
    EC_T_WORD        wLen;
    const EC_T_CHAR* szPlain;
    const EC_T_CHAR* szMasked;
} VALIDATION_LOG;

const VALIDATION_LOG C_aValidationLogs[] = {
    {1, "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%02x' read and '0x%02x' expected.\n",
     "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%02x' read and '0x%02x' with mask '0x%02x' "
     "expected.\n"},
    {2, "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%04x' read and '0x%04x' expected.\n",
     "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%04x' read and '0x%04x' with mask '0x%04x' "
     "expected.\n"},
    {4, "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%08x' read and '0x%08x' expected.\n",
     "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%08x' read and '0x%08x' with mask '0x%08x' "
     "expected.\n"},
};

} // namespace

/* ---- starting and sending ---------------------------------------------------------------------- */

EC_T_WORD CZentrel::FindMasterInitCmd(EC_T_WORD wTransition, EC_T_DWORD dwFrom) const
{
    for (EC_T_DWORD dwIdx = dwFrom; dwIdx < m_nInitCmdsCount; dwIdx++) {
        if (BelongsToTransition(m_ppInitCmds[dwIdx], wTransition)) {
            return (EC_T_WORD)dwIdx;
        }
    }
    return C_wNoInitCmd;
}

EC_T_VOID CZentrel::StartMasterInitCmds(EC_T_WORD wTransition)
{
    m_nInitCmdsCurrent = C_wNoInitCmd;
    EC_T_WORD wIdx     = FindMasterInitCmd(wTransition, 0);
    if ((wIdx == C_wNoInitCmd) || !IsSendEnabled()) {
        return;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "-----\n");
    StartMasterInitCmd(wTransition, wIdx, "Master InitCmd QuCmd[%d]: %s: %s,adp=%d,ado=0x%x\n");
}

EC_T_VOID CZentrel::StartMasterInitCmd(EC_T_WORD wTransition, EC_T_WORD wIdx, const EC_T_CHAR* szTraceFormat)
{
    m_nInitCmdsCurrent = wIdx;
    LogMasterInitCmd(szTraceFormat, EC_LOG_LEVEL_VERBOSE);
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "-----\n");
    m_oInitCmdTimeout.Start(EcInitCmdTotalTimeout(m_ppInitCmds[wIdx]), &m_dwMsecCounter);
    m_bInitCmdWkcErrorNotified = EC_FALSE;
    m_wInitCmdWkcExpected      = MasterInitCmdExpectedWkc(m_ppInitCmds[wIdx]);
    SendMasterInitCmd(wTransition);
}

EC_T_WORD CZentrel::MasterInitCmdExpectedWkc(const EcInitCmdDesc* pInitCmd) const
{
    const EC_T_WORD wCnt  = EcInitCmdGetCnt(pInitCmd);
    const EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader);
    if (!IsCountChecked(pInitCmd) || !IsBroadcast(byCmd)) {
        return wCnt;
    }
    /* the configuration counted the slaves it knows: the slaves an extension added answer a broadcast as well (a
     * reset of the extension takes them out of the arrays again), and those of a hot-connect group the last scan
     * found absent do not, so that the slaves there change state without the group */
    const EC_T_WORD wAdo   = EcCmdHdrGetAdo(&pInitCmd->EcCmdHeader);
    const EC_T_WORD wShare = (byCmd == EC_CMD_TYPE_BRW) ? 3 : 1;
    EC_T_WORD       wWkc   = wCnt;
    for (EC_T_DWORD dwId = 0; dwId < m_nCfgSlaveCount; dwId++) {
        const CEcSlave* pSlave = m_ppEcSlave[dwId];
        if ((pSlave == EC_NULL) || IsClockRegisterOfSlaveWithoutClock(pSlave, wAdo)) {
            continue;
        }
        if (pSlave->m_bIsExtended) {
            wWkc = (EC_T_WORD)(wWkc + wShare);
        } else if ((pSlave->m_dwHCGroupId != 0) && (pSlave->m_ePresenceOnBus == eABSENT)) {
            wWkc = (EC_T_WORD)(wWkc - wShare);
        }
    }
    return wWkc;
}

EC_T_VOID CZentrel::SendMasterInitCmd(EC_T_WORD wTransition)
{
    const EcInitCmdDesc* pInitCmd = m_ppInitCmds[m_nInitCmdsCurrent];
    /* a refused command brings no reply: the machine's wait sends it again (ResendRefusedMasterInitCmd) */
    m_wInitCmdTransition   = wTransition;
    m_dwInitCmdQueueResult = QueueRegisterCmdReq(EC_NULL, INVOKE_ID_MASTER_INITCMD_FIRST | wTransition,
                                                 EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader),
                                                 EcCmdHdrGetAdp(&pInitCmd->EcCmdHeader),
                                                 EcCmdHdrGetAdo(&pInitCmd->EcCmdHeader), EcInitCmdGetDataLen(pInitCmd),
                                                 EcInitCmdData(pInitCmd));
}

EC_T_VOID CZentrel::ResendRefusedMasterInitCmd()
{
    if ((m_nInitCmdsCurrent >= m_nInitCmdsCount) || (m_dwInitCmdQueueResult == EC_E_NOERROR)) {
        return;
    }
    /* a refusal is no lost reply: the command is queued again until the change is cancelled, which the state
     * request does at its own time-out */
    if (!m_bCancelStateMachine) {
        SendMasterInitCmd(m_wInitCmdTransition);
        return;
    }
    const EC_T_DWORD dwRefused = m_dwInitCmdQueueResult;
    m_dwInitCmdQueueResult     = EC_E_NOERROR;
    ProcessMasterInitCmd(dwRefused, INVOKE_ID_MASTER_INITCMD_FIRST | m_wInitCmdTransition, EC_NULL);
}

EC_T_VOID CZentrel::LogMasterInitCmd(const EC_T_CHAR* szFormat, EC_T_DWORD dwLevel)
{
    const EcInitCmdDesc* pInitCmd = m_ppInitCmds[m_nInitCmdsCurrent];
    EC_LOGMSG(GetLogParms(), dwLevel, szFormat, (EC_T_INT)m_nInitCmdsCurrent,
              CEcSlave::GetStateChangeNameShort(TransitionOfName(EcInitCmdGetTransition(pInitCmd))),
              EcCmdName(EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader)), (EC_T_INT)EcCmdHdrGetAdp(&pInitCmd->EcCmdHeader),
              (unsigned)EcCmdHdrGetAdo(&pInitCmd->EcCmdHeader));
}

/* ---- replies ----------------------------------------------------------------------------------- */

EC_T_VOID CZentrel::ProcessMasterInitCmd(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    const EC_T_WORD wTransition = (EC_T_WORD)(dwInvokeId & 0xFFFF);
    /* also a late reply of a command whose change has ended and another transition's command runs now */
    if ((m_nInitCmdsCurrent >= m_nInitCmdsCount) || !BelongsToTransition(m_ppInitCmds[m_nInitCmdsCurrent], wTransition)) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::ProcessCmdResult() Unexpected invokeId = 0x%lx, m_nInitCmdsCurrent=%d, m_nInitCmdsCount=%d\n",
                  (unsigned long)dwInvokeId, (EC_T_INT)m_nInitCmdsCurrent, (EC_T_INT)m_nInitCmdsCount);
        return;
    }
    const EcInitCmdDesc* pInitCmd = m_ppInitCmds[m_nInitCmdsCurrent];
    const EC_T_CHAR*     szName   = CEcSlave::GetStateChangeName(TransitionOfName(wTransition));
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "CZentrel::ProcessCmdResult() invokeId = %s (0x%lx)\n",
              CEcSlave::GetStateChangeNameShort(TransitionOfName(wTransition)), (unsigned long)dwInvokeId);
    const EC_T_BOOL bSendAgain   = (!m_oInitCmdTimeout.IsElapsed() && !m_bCancelStateMachine) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD dwEndResult = m_bCancelStateMachine ? EC_E_CANCEL : EC_E_TIMEOUT;

    if ((dwResult != EC_E_NOERROR) || (pEcCmdHeader == EC_NULL)) {
        if (bSendAgain) {
            LogMasterInitCmd("CZentrel::ProcessCmdResult() Error, retry send master InitCmd[%d]: %s: %s,adp=%d,ado=0x%x\n",
                             EC_LOG_LEVEL_ERROR);
            SendMasterInitCmd(wTransition);
            return;
        }
        NotifyMasterInitCmdResponseError(wTransition, eInitCmdErr_NO_RESPONSE, pInitCmd);
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nCommunication Error '0x%x'.\n", szName,
                  CommentOf(pInitCmd), (unsigned)dwResult);
        AbortMasterStateMachine(dwEndResult);
        return;
    }
    const EC_T_WORD wWkc = EcDgramGetWkc(pEcCmdHeader);
    if (IsCountChecked(pInitCmd) && (wWkc != m_wInitCmdWkcExpected)) {
        /* a command that keeps failing is sent again every cycle: one notification tells the application */
        if (!m_bInitCmdWkcErrorNotified) {
            m_bInitCmdWkcErrorNotified = EC_TRUE;
            NotifyMasterInitCmdWkcError(pEcCmdHeader, m_wInitCmdWkcExpected);
        }
        if (bSendAgain) {
            LogMasterInitCmd("CZentrel::ProcessCmdResult() Retry send master InitCmd[%d]: %s: %s,adp=%d,ado=0x%x\n",
                             EC_LOG_LEVEL_VERBOSE);
            SendMasterInitCmd(wTransition);
            return;
        }
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nWorking Counter '%d' read and '%d' expected.\n",
                  szName, CommentOf(pInitCmd), (EC_T_INT)wWkc, (EC_T_INT)m_wInitCmdWkcExpected);
        AbortMasterStateMachine(dwEndResult);
        return;
    }
    if (!IsMasterInitCmdReplyValid(pInitCmd, pEcCmdHeader)) {
        if (bSendAgain) {
            LogMasterInitCmd(
                "CZentrel::ProcessCmdResult() Invalid response, retry send master InitCmd[%d]: %s: %s,adp=%d,ado=0x%x\n",
                EC_LOG_LEVEL_ERROR);
            SendMasterInitCmd(wTransition);
            return;
        }
        NotifyMasterInitCmdResponseError(wTransition, eInitCmdErr_VALIDATION_ERR, pInitCmd);
        LogMasterInitCmdValidation(pInitCmd, szName, pEcCmdHeader);
        AbortMasterStateMachine(dwEndResult);
        return;
    }
    if (m_bCancelStateMachine) {
        /* the cancel waited for this reply: the change ends here, whatever the reply */
        AbortMasterStateMachine(EC_E_CANCEL);
        return;
    }
    EC_T_WORD wNext = FindMasterInitCmd(wTransition, (EC_T_DWORD)m_nInitCmdsCurrent + 1);
    if (wNext == C_wNoInitCmd) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "CZentrel::ProcessCmdResult() All init commands sent for transition %s\n",
                  szName);
        m_nInitCmdsCurrent = C_wNoInitCmd;
        return;
    }
    StartMasterInitCmd(wTransition, wNext, "CZentrel::ProcessCmdResult() Next InitCmd QuCmd[%d]: %s: %s,adp=%d,ado=0x%x\n");
}

EC_T_BOOL CZentrel::IsMasterInitCmdReplyValid(const EcInitCmdDesc* pInitCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader) const
{
    const EC_T_BYTE byFlags = EcInitCmdGetFlags(pInitCmd);
    if (!(byFlags & ECAT_INITCMD_FLAG_VALIDATE)) {
        return EC_TRUE;
    }
    const EC_T_WORD wLen = EcInitCmdGetDataLen(pInitCmd);
    /* a reply of another length cannot be compared, so it cannot pass */
    if (EcCmdHdrGetLen(pEcCmdHeader) != wLen) {
        return EC_FALSE;
    }
    const EC_T_BYTE* pbyExpected = EcInitCmdData(pInitCmd) + wLen;
    const EC_T_BYTE* pbyMask     = (byFlags & ECAT_INITCMD_FLAG_VALIDATEMASK) ? (pbyExpected + wLen) : EC_NULL;
    const EC_T_BYTE* pbyRead     = EcDgramData(pEcCmdHeader);
    for (EC_T_WORD i = 0; i < wLen; i++) {
        EC_T_BYTE byRead = (pbyMask == EC_NULL) ? pbyRead[i] : (EC_T_BYTE)(pbyRead[i] & pbyMask[i]);
        if (byRead != pbyExpected[i]) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

EC_T_VOID CZentrel::LogMasterInitCmdValidation(const EcInitCmdDesc* pInitCmd, const EC_T_CHAR* szTransition,
                                               ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    const EC_T_WORD  wLen        = EcInitCmdGetDataLen(pInitCmd);
    const EC_T_BOOL  bMask       = (EcInitCmdGetFlags(pInitCmd) & ECAT_INITCMD_FLAG_VALIDATEMASK) ? EC_TRUE : EC_FALSE;
    const EC_T_BYTE* pbyExpected = EcInitCmdData(pInitCmd) + wLen;
    /* the mask follows the validation data only when the command has one */
    const EC_T_BYTE* pbyMask     = bMask ? (pbyExpected + wLen) : pbyExpected;
    const EC_T_BYTE* pbyRead     = EcDgramData(pEcCmdHeader);
    const EC_T_CHAR* szComment   = CommentOf(pInitCmd);
    /* only a reply of the command's length has values to show */
    const EC_T_WORD wShown = (EcCmdHdrGetLen(pEcCmdHeader) == wLen) ? wLen : 0;
    for (const VALIDATION_LOG& oLog : C_aValidationLogs) {
        if (oLog.wLen == wShown) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, bMask ? oLog.szMasked : oLog.szPlain, szTransition, szComment,
                      (unsigned)LeValue(pbyRead, wLen), (unsigned)LeValue(pbyExpected, wLen),
                      (unsigned)LeValue(pbyMask, wLen));
            return;
        }
    }
    if (wShown == 8) {
        /* the upper four bytes first */
        if (bMask) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%08x %08x' read and '0x%08x %08x' "
                      "with mask '0x%08x %08x' expected.\n",
                      szTransition, szComment, (unsigned)LeValue(pbyRead + 4, 4), (unsigned)LeValue(pbyRead, 4),
                      (unsigned)LeValue(pbyExpected + 4, 4), (unsigned)LeValue(pbyExpected, 4),
                      (unsigned)LeValue(pbyMask + 4, 4), (unsigned)LeValue(pbyMask, 4));
        } else {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'. \nValue '0x%08x %08x' read and '0x%08x %08x' "
                      "expected.\n",
                      szTransition, szComment, (unsigned)LeValue(pbyRead + 4, 4), (unsigned)LeValue(pbyRead, 4),
                      (unsigned)LeValue(pbyExpected + 4, 4), (unsigned)LeValue(pbyExpected, 4));
        }
        return;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::ProcessCmdResult() '%s' failed! Error: '%s'.\n", szTransition,
              szComment);
}

/* ---- the slaves' trace line -------------------------------------------------------------------- */

EC_T_VOID CZentrel::LogInitCmd(const EcInitCmdDesc* pInitCmd, EC_T_WORD wTransition)
{
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "InitCmd: %s, %s, %s, %d, 0x%04x, \"%s\", WKC %d\n",
              CEcSlave::GetStateChangeNameShort(wTransition),
              (EcInitCmdGetFlags(pInitCmd) & ECAT_INITCMD_FLAG_MASTER) ? "Master" : "Slave",
              EcCmdName(EcCmdHdrGetCmd(&pInitCmd->EcCmdHeader)), (EC_T_INT)EcCmdHdrGetAdp(&pInitCmd->EcCmdHeader),
              (unsigned)EcCmdHdrGetAdo(&pInitCmd->EcCmdHeader), CommentOf(pInitCmd), (EC_T_INT)EcInitCmdGetCnt(pInitCmd));
}
