/*
 * CEcMbSlave: slave-to-slave mailbox. A message that a slave addresses to
 * another station is copied into a command of the master's pool and queued
 * at the target, which writes it into its mailbox with the sender's address.
 * Only routes the configuration has pass: the target is a configured
 * mailbox slave other than the sender, both are configured for the
 * message's protocol, and the target's mailbox takes the whole message.
 * Everything else is refused, counted and reported; a slave's first refusal
 * is also logged, so that one that keeps sending does not flood the log.
 * The commands are the master's: every end gives them back to its pool.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

/* how long a forwarded message may wait for the target's mailbox */
const EC_T_DWORD C_dwS2SMbxTimeoutMs = 5000;

} // namespace

/* ---- forwarding: the sending slave -------------------------------------------------------------------- */

CEcMbSlave* CEcMbSlave::S2SMbxRoute(EC_T_WORD wTarget, EC_T_BYTE byType, EC_T_DWORD dwMsgLen, EC_T_DWORD* pdwCode,
                                    const EC_T_CHAR** pszWhy)
{
    CEcSlave* pSlave = m_pMaster->GetSlaveByCfgFixedAddr(wTarget);
    if ((pSlave == EC_NULL) || !pSlave->HasMailBox()) {
        *pdwCode = EC_E_S2SMBX_DEST_NOT_FOUND;
        *pszWhy  = "slave dest not found";
        return EC_NULL;
    }
    CEcMbSlave*     pTarget = static_cast<CEcMbSlave*>(pSlave);
    const EC_T_WORD wBit    = MbxProtocolBitOfType(byType);
    if ((pTarget == this) || (wBit == 0) || !(m_wSupportedMbxProtocols & wBit) ||
        !(pTarget->m_wSupportedMbxProtocols & wBit)) {
        *pdwCode = EC_E_S2SMBX_DEST_NOT_FOUND;
        *pszWhy  = "that route is not configured";
        return EC_NULL;
    }
    if (dwMsgLen > pTarget->MbxOutLen()) {
        *pdwCode = EC_E_S2SMBX_NO_MEMORY;
        *pszWhy  = "the message is longer than the dest mailbox";
        return EC_NULL;
    }
    return pTarget;
}

EC_T_VOID CEcMbSlave::RefuseS2SMbx(EC_T_DWORD dwCode, EC_T_WORD wTarget, const EC_T_CHAR* szWhy)
{
    m_dwS2SMbxRefused++;
    m_pMaster->NotifyProcessS2SMbxError(this, dwCode, wTarget);
    if (!m_bS2SMbxRefusalLogged) {
        m_bS2SMbxRefusalLogged = EC_TRUE;
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "Slave %x request slave to slave mailbox transfer to %x, but %s! (further refusals are only counted)\n",
                  (unsigned)m_wFixedAddr, (unsigned)wTarget, szWhy);
    }
}

EC_T_VOID CEcMbSlave::ProcessS2SMbx(ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_WORD  wTarget  = EcMbxHdrGetAddress(pMBox);
    const EC_T_DWORD dwMsgLen = (EC_T_DWORD)EcMbxHdrGetLength(pMBox) + ETHERCAT_MBOX_HEADER_LEN;
    CFiFoListDyn<TEcMailboxCmd*>* pFree = m_pMaster->m_pFreeS2SMbxCmd;
    if (pFree == EC_NULL) {
        RefuseS2SMbx(EC_E_S2SMBX_NOT_CONFIGURED, wTarget, "feature is currently not configured");
        return;
    }
    EC_T_DWORD       dwCode  = EC_E_NOERROR;
    const EC_T_CHAR* szWhy   = EC_NULL;
    CEcMbSlave*      pTarget = S2SMbxRoute(wTarget, EcMbxHdrGetType(pMBox), dwMsgLen, &dwCode, &szWhy);
    if (pTarget == EC_NULL) {
        RefuseS2SMbx(dwCode, wTarget, szWhy);
        return;
    }
    PEcMailboxCmd pCmd = EC_NULL;
    if (!pFree->Remove(pCmd)) {
        RefuseS2SMbx(EC_E_S2SMBX_NO_DESCRIPTOR, wTarget, "no descriptor available");
        return;
    }
    if (dwMsgLen > m_pMaster->m_pInitMasterParms->dwMaxS2SMbxSize) {
        ReturnS2SMbxCmd(pCmd);
        RefuseS2SMbx(EC_E_S2SMBX_NO_MEMORY, wTarget, "not enough memory available");
        return;
    }
    memcpy(pCmd->pbyData, pMBox->aby, dwMsgLen);
    EcMbxHdrSetAddress((ETHERCAT_MBOX_HEADER*)pCmd->pbyData, m_wFixedAddr);
    pCmd->length = dwMsgLen;
    pCmd->oTimeout.Start(C_dwS2SMbxTimeoutMs, &m_pMaster->m_dwMsecCounter);
    const EC_T_DWORD dwRes = pTarget->SendMailboxCmd(pCmd);
    if (dwRes != EC_E_NOERROR) {
        /* the target's queue is full or its mailbox not usable: the command stays the master's */
        ReturnS2SMbxCmd(pCmd);
        RefuseS2SMbx(dwRes, wTarget, "the dest mailbox does not take it now");
    }
}

/* ---- the target slave's queue service ------------------------------------------------------------------ */

EC_T_VOID CEcMbSlave::ReturnS2SMbxCmd(PEcMailboxCmd pCmd)
{
    pCmd->oTimeout.Stop();
    DisarmWriteRetry(pCmd);
    if (m_pMaster->m_pFreeS2SMbxCmd != EC_NULL) {
        m_pMaster->m_pFreeS2SMbxCmd->Add(pCmd);
    }
}

EC_T_VOID CEcMbSlave::DropCurrS2SMbxCmd()
{
    ECMBSLAVE_S2S_CMD_DESC& cur  = m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCmd;
    memset(&cur, 0, sizeof(cur));
    ReturnS2SMbxCmd(pCmd);
}

EC_T_VOID CEcMbSlave::LogS2SMbxRetriesUsedUp()
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::SendQueuedS2SMbxCmds() m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.pCmd->oRetryTimeout.IsElapsed()\n");
}

EC_T_VOID CEcMbSlave::SendQueuedS2SMbxCmds()
{
    if (m_pMaster->m_pFreeS2SMbxCmd == EC_NULL) {
        return;
    }
    ECMBSLAVE_S2S_CMD_DESC& cur  = m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc;
    CEcMbxCmdFifo*          pFifo = m_pS2SMbxDesc->pPendMailboxCmdFifo;
    if (!IsMbxUsable() || (m_ePresenceOnBus != ePRESENT)) {
        if (cur.bIsValid) {
            DropCurrS2SMbxCmd();
        }
        PEcMailboxCmd pCmd = EC_NULL;
        while (pFifo->Remove(pCmd)) {
            ReturnS2SMbxCmd(pCmd);
        }
        return;
    }
    if (cur.bIsValid) {
        ExpireQueueHead(eMbxProt_S2S, pFifo);
        if (cur.pCmd->oTimeout.IsElapsed()) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::SendQueuedS2SMbxCmds() m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.pCmd->oTimeout.IsElapsed()\n");
            DropCurrS2SMbxCmd();
            return;
        }
        const EWriteRetry eRetry = DueWriteRetry(cur.pCmd, cur.wRetryCounter);
        if (eRetry == eWriteRetry_UsedUp) {
            LogS2SMbxRetriesUsedUp();
            DropCurrS2SMbxCmd();
            return;
        }
        if (eRetry == eWriteRetry_Due) {
            cur.bSendEnabled = EC_TRUE;
        }
    }
    if (!cur.bIsValid) {
        PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_S2S, pFifo);
        if (pCmd == EC_NULL) {
            return;
        }
        memset(&cur, 0, sizeof(cur));
        cur.bIsValid      = EC_TRUE;
        cur.bSendEnabled  = EC_TRUE;
        cur.pCmd          = pCmd;
        cur.wRetryCounter = m_wRetryAccessCount;
        if (pCmd->oTimeout.IsElapsed()) {
            LogS2SMbxRetriesUsedUp();
            DropCurrS2SMbxCmd();
            return;
        }
    }
    /* a message in progress goes on, also while states change */
    if (cur.bSendEnabled) {
        cur.bSendEnabled = EC_FALSE;
        EC_T_BYTE* pby   = cur.pCmd->pbyData;
        if (EcatMbxSendCmdReq(MbxSender(eMbxProt_S2S, EC_FALSE), pby + ETHERCAT_MBOX_HEADER_LEN,
                              (ETHERCAT_MBOX_HEADER*)pby, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL,
                              EC_NULL) != EC_E_NOERROR) {
            /* not queued: the next turn tries again, until the command's time-out */
            cur.bSendEnabled = EC_TRUE;
        }
    }
}

EC_T_VOID CEcMbSlave::ProcessS2SMbxReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc)
{
    EC_UNREFPARM(bIsInitCmd);
    if ((m_pS2SMbxDesc == EC_NULL) || (m_pMaster->m_pFreeS2SMbxCmd == EC_NULL)) {
        return;
    }
    ECMBSLAVE_S2S_CMD_DESC& cur = m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc;
    if (wWkc == 1) {
        /* delivered: the command goes back (a mailbox repeat of the receive side runs on) */
        if (cur.bIsValid) {
            DropCurrS2SMbxCmd();
        }
        return;
    }
    if ((wWkc == 0) && cur.bIsValid && (cur.wRetryCounter > 0)) {
        ArmWriteRetry(cur.pCmd);
        return;
    }
    StopCurrS2SMbxRequest(EC_E_MBX_CMD_WKC_ERROR);
}

EC_T_VOID CEcMbSlave::StopCurrS2SMbxRequest(EC_T_DWORD dwResult)
{
    /* the result goes nowhere: slave-to-slave commands are never answered */
    EC_UNREFPARM(dwResult);
    if ((m_pS2SMbxDesc == EC_NULL) || (m_pMaster->m_pFreeS2SMbxCmd == EC_NULL)) {
        return;
    }
    if (m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bIsValid) {
        DropCurrS2SMbxCmd();
    }
}
