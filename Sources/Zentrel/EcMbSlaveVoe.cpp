/*
 * CEcMbSlave: the VoE client. The application writes whole VoE messages
 * (VoE header and data as it made them); a write ends when the slave's
 * mailbox took it. What the slave sends on its own lands in the slave's one
 * receive object, which the application empties (VoeRead) or is told of;
 * a message that arrives while the last one is still there is dropped.
 *
 * The receive object is shared with the application's thread only through
 * its status: the job task fills it while the status is not idle, and the
 * status (done) is stored last, by the completion path.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcIf.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "LinkOsLayer.h"

namespace {

/* how long teardown waits for the master to give the receive object back */
const EC_T_DWORD C_dwVoeReturnWaitMs = 1000;

volatile EC_T_MBXTFER_STATUS* TferStatus(EC_T_MBXTFERP* pTferP)
{
    return (volatile EC_T_MBXTFER_STATUS*)&pTferP->MbxTfer.eTferStatus;
}

} // namespace

/* ---- the receive object -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::CreateVoeTferObj()
{
    EC_T_MEMORY_LOGGER* pMLog  = m_pMaster->GetMemLog();
    const EC_T_DWORD    dwSize = MbxOutLen();
    EC_T_BYTE*          pbyBuf = (EC_T_BYTE*)EcCfgAlloc(pMLog, dwSize);
    if (pbyBuf == EC_NULL) {
        return;
    }
    EC_T_MBXTFER_DESC oDesc;
    oDesc.dwMaxDataLen        = dwSize;
    oDesc.pbyMbxTferDescData  = pbyBuf;
    EC_T_MBXTFER* pTfer       = CQuorInterface::MbxTferCreate(&oDesc, pMLog);
    if (pTfer == EC_NULL) {
        EcCfgFree(pMLog, pbyBuf, dwSize);
        return;
    }
    EC_T_MBXTFERP* pTferP = (EC_T_MBXTFERP*)pTfer;
    pTfer->eMbxTferType   = eMbxTferType_VOE_MBX_READ;
    pTfer->eTferStatus    = eMbxTferStatus_Idle;
    pTfer->dwErrorCode    = EC_E_NOERROR;
    pTfer->dwClntId       = 0;
    EcMailboxCmd* pCmd    = &pTferP->oEcMbxCmd;
    pCmd->cmdId           = EC_MAILBOX_CMDID_VOE_READ;
    pCmd->wMbxCmdType     = EC_MAILBOX_CMD_UPLOAD;
    pCmd->wMbxType        = ETHERCAT_MBOX_TYPE_VOE;
    pCmd->length          = dwSize;
    pCmd->pbyData         = pbyBuf;
    pCmd->pvContext       = pTferP;
    m_pvVoeMbxTferObj     = pTferP;
}

EC_T_VOID CEcMbSlave::ReleaseVoeTferObj()
{
    if (m_pvVoeMbxTferObj == EC_NULL) {
        return;
    }
    /* the master may still be returning it to the interface: wait for that, but not for ever */
    for (EC_T_DWORD dwWaited = 0; dwWaited < C_dwVoeReturnWaitMs; dwWaited++) {
        const EC_T_MBXTFER_STATUS eStatus = EcWordLoad(TferStatus(m_pvVoeMbxTferObj));
        if ((eStatus == eMbxTferStatus_Idle) || (eStatus == eMbxTferStatus_TferDone)) {
            break;
        }
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "ecatDeinitMasterEx(): Waiting for master to return the VoE notification mailbox transfer object...\n");
        NoOsSleep(1);
    }
    EC_T_MEMORY_LOGGER* pMLog = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetMemLog();
    EC_T_MBXTFER&       oTfer = m_pvVoeMbxTferObj->MbxTfer;
    oTfer.eTferStatus         = eMbxTferStatus_Idle;
    EcCfgFree(pMLog, oTfer.MbxTferDesc.pbyMbxTferDescData, oTfer.MbxTferDesc.dwMaxDataLen);
    CQuorInterface::MbxTferDelete(&oTfer, pMLog);
    m_pvVoeMbxTferObj = EC_NULL;
}

/* ---- the queue service -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::SendQueuedVoECmds()
{
    ECMBSLAVE_VOE_CMD_DESC& cur      = m_pVoEDesc->CurrPendVoeMbxCmdDesc;
    const EC_T_BOOL         bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    if (!IsMbxUsable() || !bPresent) {
        const EC_T_DWORD dwRes = bPresent ? EC_E_INVALID_SLAVE_STATE : EC_E_SLAVE_NOT_PRESENT;
        if (cur.bIsValid) {
            CompleteCurrVoECmd(dwRes);
        }
        AnswerQueuedCmds(m_pVoEDesc->pPendMailboxCmdFifo, dwRes);
        return;
    }
    if (cur.bIsValid) {
        ExpireQueueHead(eMbxProt_VoE, m_pVoEDesc->pPendMailboxCmdFifo);
        const EC_T_BOOL   bTimedOut = cur.pCurrPendQueuedMbxCmd->oTimeout.IsElapsed();
        const EWriteRetry eRetry    = DueWriteRetry(cur.pCurrPendQueuedMbxCmd, cur.dwRetryCounter);
        if (bTimedOut || (eRetry == eWriteRetry_UsedUp)) {
            LogVoETimeout();
            CompleteCurrVoECmd(bTimedOut ? EC_E_TIMEOUT : EC_E_VOE_MBXRCV_WKC_ERROR);
            return;
        }
        if (eRetry == eWriteRetry_Due) {
            cur.bSendEnabled = EC_TRUE;
        }
    } else {
        PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_VoE, m_pVoEDesc->pPendMailboxCmdFifo);
        if (pCmd == EC_NULL) {
            return;
        }
        memset(&cur, 0, sizeof(cur));
        cur.bIsValid              = EC_TRUE;
        cur.bSendEnabled          = EC_TRUE;
        cur.pCurrPendQueuedMbxCmd = pCmd;
        cur.dwRetryCounter        = m_wRetryAccessCount;
        if (pCmd->oTimeout.IsElapsed()) {
            LogVoETimeout();
            CompleteCurrVoECmd(EC_E_TIMEOUT);
            return;
        }
        /* the whole message must fit the slave's receive mailbox (which the configuration made longer than a
         * mailbox header): never cut */
        if (pCmd->length > (EC_T_DWORD)MbxOutLen() - ETHERCAT_MBOX_HEADER_LEN) {
            CompleteCurrVoECmd(EC_E_INVALIDSIZE);
            return;
        }
    }
    /* a write in progress goes on, also while states change: the transition's init commands wait for it */
    if (cur.bSendEnabled) {
        cur.bSendEnabled = EC_FALSE;
        SendVoEMsg();
    }
}

EC_T_VOID CEcMbSlave::LogVoETimeout()
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::SendQueuedVoECmds() "
              "m_pVoEDesc->CurrPendVoeMbxCmdDesc.pCurrPendQueuedMbxCmd->oTimeout.IsElapsed()\n");
}

EC_T_VOID CEcMbSlave::SendVoEMsg()
{
    ECMBSLAVE_VOE_CMD_DESC& cur  = m_pVoEDesc->CurrPendVoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    ETHERCAT_MBOX_HEADER    oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)pCmd->length);
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_VOE);
    if (EcatMbxSendCmdReq(MbxSender(eMbxProt_VoE, EC_FALSE), pCmd->pbyData, &oMbx, EC_NULL, EC_NULL, EC_NULL, EC_NULL,
                          EC_NULL, EC_NULL, EC_NULL) != EC_E_NOERROR) {
        /* not queued: the next turn tries again, until the request's time-out */
        cur.bSendEnabled = EC_TRUE;
    }
}

/* ---- the slave's answers ------------------------------------------------------------------------------ */

EC_T_VOID CEcMbSlave::ProcessVoEReturningRequest(EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(pMBox);
    /* a write echoed with a type this slave does not speak (a corrupt reply) has no request to end */
    if (m_pVoEDesc == EC_NULL) {
        return;
    }
    ECMBSLAVE_VOE_CMD_DESC& cur = m_pVoEDesc->CurrPendVoeMbxCmdDesc;
    if (wWkc == 1) {
        if (cur.bIsValid) {
            DisarmWriteRetry(cur.pCurrPendQueuedMbxCmd);
            /* a write ends when the slave's mailbox took it */
            CompleteCurrVoECmd(EC_E_NOERROR);
        }
        return;
    }
    if ((wWkc == 0) && cur.bIsValid && (cur.dwRetryCounter > 0)) {
        ArmWriteRetry(cur.pCurrPendQueuedMbxCmd);
        return;
    }
    if (cur.bIsValid) {
        StopCurrVoEMbxRequest(EC_E_VOE_MBXRCV_WKC_ERROR, 0, EC_NULL);
    }
    NotifyMbxSndWkcError(EC_NOTIFY_VOE_MBXSND_WKC_ERROR, pEcCmdHeader, wWkc);
}

EC_T_VOID CEcMbSlave::ProcessVoEResponse(ETHERCAT_MBOX_HEADER* pMBox)
{
    if (m_pvVoeMbxTferObj == EC_NULL) {
        return;
    }
    EC_T_DWORD       dwLen = EcMbxHdrGetLength(pMBox);
    const EC_T_DWORD dwMax = m_pvVoeMbxTferObj->MbxTfer.MbxTferDesc.dwMaxDataLen - ETHERCAT_MBOX_HEADER_LEN;
    if (dwLen > dwMax) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "Received VoE data greater then the available mailbox size\n");
        dwLen = dwMax;
    }
    /* the application has taken the last message when the object is idle: from here on it is the job task's
     * until the completion stores done */
    if (!EcWordCompareSwap(TferStatus(m_pvVoeMbxTferObj), eMbxTferStatus_Idle, eMbxTferStatus_Pend)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "VoE mailbox lost! Unretrieved VoE mailbox has blocked the incoming VoE mailbox\n");
        return;
    }
    EC_T_MBXTFER& oTfer = m_pvVoeMbxTferObj->MbxTfer;
    memcpy(oTfer.pbyMbxTferData, pMBox->aby + ETHERCAT_MBOX_HEADER_LEN, dwLen);
    /* the slave's id is known once the master has entered it, after the object was made */
    oTfer.dwTferId                          = m_dwSlaveId;
    m_pvVoeMbxTferObj->dwSlaveId            = m_dwSlaveId;
    m_pvVoeMbxTferObj->oEcMbxCmd.dwInvokeId = m_dwSlaveId;
    oTfer.dwDataLen   = dwLen;
    oTfer.dwErrorCode = EC_E_NOERROR;
    MailboxRes(&m_pvVoeMbxTferObj->oEcMbxCmd, EC_E_NOERROR, dwLen, oTfer.pbyMbxTferData);
}

/* ---- ending a write ---------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::CompleteCurrVoECmd(EC_T_DWORD dwResult)
{
    ECMBSLAVE_VOE_CMD_DESC& cur  = m_pVoEDesc->CurrPendVoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    memset(&cur, 0, sizeof(cur));
    pCmd->oTimeout.Stop();
    MailboxRes(pCmd, dwResult, 0, EC_NULL);
}

EC_T_VOID CEcMbSlave::StopCurrVoEMbxRequest(EC_T_DWORD result, EC_T_DWORD nData, EC_T_BYTE* pData)
{
    /* a write carries its own data back */
    EC_UNREFPARM(nData);
    EC_UNREFPARM(pData);
    if (m_pVoEDesc->CurrPendVoeMbxCmdDesc.bIsValid) {
        CompleteCurrVoECmd(result);
    }
}
