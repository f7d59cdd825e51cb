/*
 * CEcMbSlave: the raw mailbox. The application hands over a whole mailbox
 * message; it is sent as it is, marked with the raw address, and the slave's
 * answer, which carries the same address, goes back to the client that sent
 * the request as a transfer of its own. An answer that no raw request waits
 * for reaches nobody.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

/* ---- the queue service -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::SendQueuedRawMbxCmds()
{
    MBXPROTOCOL_DESC&     d        = m_pRawMbxDesc->mbxDesc;
    MBXPROTOCOL_CUR_DESC& cur      = d.cur;
    const EC_T_BOOL       bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    if (!IsMbxUsable() || !bPresent) {
        const EC_T_DWORD dwRes = bPresent ? EC_E_INVALID_SLAVE_STATE : EC_E_SLAVE_NOT_PRESENT;
        if (cur.bIsValid) {
            CompleteCurrRawMbxCmd(dwRes);
        }
        AnswerQueuedCmds(d.pCmdFifo, dwRes);
        return;
    }
    if (cur.bIsValid) {
        ExpireQueueHead(eMbxProt_Raw, d.pCmdFifo);
        const EC_T_BOOL   bTimedOut = cur.pCmd->oTimeout.IsElapsed();
        const EWriteRetry eRetry    = DueWriteRetry(cur.pCmd, cur.wRetryCounter);
        if (bTimedOut || (eRetry == eWriteRetry_UsedUp)) {
            LogRawMbxTimeout();
            CompleteCurrRawMbxCmd(bTimedOut ? EC_E_TIMEOUT : EC_E_MBX_CMD_WKC_ERROR);
            return;
        }
        if (eRetry == eWriteRetry_Due) {
            cur.bSendEnabled = EC_TRUE;
        }
    } else {
        PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_Raw, d.pCmdFifo);
        if (pCmd == EC_NULL) {
            return;
        }
        ClearMbxProtoDesc(&d);
        cur.bIsValid      = EC_TRUE;
        cur.bSendEnabled  = EC_TRUE;
        cur.pCmd          = pCmd;
        cur.wRetryCounter = m_wRetryAccessCount;
        if (pCmd->oTimeout.IsElapsed()) {
            LogRawMbxTimeout();
            CompleteCurrRawMbxCmd(EC_E_TIMEOUT);
            return;
        }
        /* the answer goes to the request's client as a transfer of its own; the request itself ends quietly */
        EC_T_MBXTFER* pTfer = (pCmd->pvContext == EC_NULL) ? EC_NULL : &pCmd->pvContext->MbxTfer;
        m_pRawMbxDesc->dwClientId = (pTfer == EC_NULL) ? 0 : pTfer->dwClntId;
        if (pTfer != EC_NULL) {
            pTfer->dwClntId = 0;
        }
    }
    /* a request in progress goes on, also while states change: the transition's init commands wait for it */
    if (cur.bSendEnabled) {
        cur.bSendEnabled = EC_FALSE;
        SendRawMbxMsg();
    }
}

EC_T_VOID CEcMbSlave::LogRawMbxTimeout()
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::SendQueuedRawMbxCmds() m_pRawMbxDesc->mbxDesc.cur.pCmd->oTimeout.IsElapsed()\n");
}

EC_T_VOID CEcMbSlave::SendRawMbxMsg()
{
    MBXPROTOCOL_CUR_DESC& cur  = m_pRawMbxDesc->mbxDesc.cur;
    EC_T_BYTE*            pby  = cur.pCmd->pbyData;
    ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)pby;
    /* the message's own length was checked against the data given and the mailbox when it was queued */
    EcMbxHdrSetAddress(pMbx, ETHERCAT_MBOX_ADDRESS_RAW);
    if (EcatMbxSendCmdReq(MbxSender(eMbxProt_Raw, EC_FALSE), pby + ETHERCAT_MBOX_HEADER_LEN, pMbx, EC_NULL, EC_NULL,
                          EC_NULL, EC_NULL, EC_NULL, EC_NULL, EC_NULL) != EC_E_NOERROR) {
        /* not queued: the next turn tries again, until the request's time-out */
        cur.bSendEnabled = EC_TRUE;
    }
}

/* ---- the slave's answers ------------------------------------------------------------------------------ */

EC_T_VOID CEcMbSlave::ProcessRawMbxReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc,
                                                    ETYPE_EC_CMD_HEADER* pEcCmdHeader, ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
    /* a write echoed with a type this slave does not speak (a corrupt reply) has no request to end */
    if (m_pRawMbxDesc == EC_NULL) {
        return;
    }
    MBXPROTOCOL_CUR_DESC& cur = m_pRawMbxDesc->mbxDesc.cur;
    if (wWkc == 1) {
        cur.wRetryCounter = 0;
        if ((m_ePresenceOnBus == ePRESENT) && (m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_POLLING) &&
            (m_wMailboxActionState == 0)) {
            /* the answer is looked for at once */
            m_wMailboxActionRequest |= EC_MBX_ACTION_POLL;
        }
        return;
    }
    if ((wWkc == 0) && cur.bIsValid && (cur.wRetryCounter > 0)) {
        ArmWriteRetry(cur.pCmd);
        return;
    }
    StopCurrRawMbxRequest(bIsInitCmd, EC_E_MBX_CMD_WKC_ERROR, 0, EC_NULL);
}

EC_T_VOID CEcMbSlave::ProcessRawMbxResponse(ETHERCAT_MBOX_HEADER* pMBox)
{
    MBXPROTOCOL_CUR_DESC& cur = m_pRawMbxDesc->mbxDesc.cur;
    if (!cur.bIsValid) {
        /* nobody asked: an answer must not reach a client that has no raw request */
        DropMbxNoClient("raw", pMBox);
        return;
    }
    EcMbxHdrSetAddress(pMBox, m_wFixedAddr);
    EC_T_DWORD dwLen = (EC_T_DWORD)EcMbxHdrGetLength(pMBox) + ETHERCAT_MBOX_HEADER_LEN;
    if (dwLen > MbxOutLen()) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "Received raw mailbox data greater then the available mailbox size\n");
        dwLen = MbxOutLen();
    }
    EC_T_MBXTFERP oAnswer;
    memset((EC_T_VOID*)&oAnswer, 0, sizeof(oAnswer));
    EC_T_MBXTFER& oTfer                   = oAnswer.MbxTfer;
    oTfer.eMbxTferType                    = eMbxTferType_RAWMBX;
    oTfer.dwClntId                        = m_pRawMbxDesc->dwClientId;
    oTfer.MbxTferDesc.dwMaxDataLen        = dwLen;
    oTfer.MbxTferDesc.pbyMbxTferDescData  = pMBox->aby;
    oTfer.pbyMbxTferData                  = pMBox->aby;
    oTfer.dwDataLen                       = dwLen;
    oTfer.eTferStatus                     = eMbxTferStatus_TferDone;
    oTfer.dwTferId                        = cur.pCmd->dwInvokeId;
    oAnswer.dwSlaveId                     = m_dwSlaveId;
    EcMailboxCmd& oCmd                    = oAnswer.oEcMbxCmd;
    oCmd.cmdId                            = EC_MAILBOX_CMDID_RAW;
    oCmd.wMbxCmdType                      = EC_MAILBOX_CMD_UPLOAD;
    oCmd.wMbxType                         = EcMbxHdrGetType(pMBox);
    oCmd.bInUseByInterface                = EC_TRUE;
    oCmd.dwInvokeId                       = oTfer.dwTferId;
    oCmd.length                           = dwLen;
    oCmd.pbyData                          = pMBox->aby;
    oCmd.pvContext                        = &oAnswer;
    MailboxRes(&oCmd, EC_E_NOERROR, dwLen, pMBox->aby);
    StopCurrRawMbxRequest(EC_FALSE, EC_E_NOERROR, 0, EC_NULL);
}

/* ---- ending a request --------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::CompleteCurrRawMbxCmd(EC_T_DWORD dwResult)
{
    MBXPROTOCOL_CUR_DESC& cur  = m_pRawMbxDesc->mbxDesc.cur;
    PEcMailboxCmd         pCmd = cur.pCmd;
    ClearMbxProtoDesc(&m_pRawMbxDesc->mbxDesc);
    pCmd->oTimeout.Stop();
    MailboxRes(pCmd, dwResult, 0, EC_NULL);
}

EC_T_VOID CEcMbSlave::StopCurrRawMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD dwResult, EC_T_DWORD dwData,
                                            EC_T_VOID* pvData)
{
    /* never an init command, and the request ends without data: its answer went to the client already */
    EC_UNREFPARM(bIsInitCmd);
    EC_UNREFPARM(dwData);
    EC_UNREFPARM(pvData);
    if (m_pRawMbxDesc->mbxDesc.cur.bIsValid) {
        CompleteCurrRawMbxCmd(dwResult);
    }
}
