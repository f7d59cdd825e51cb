/*
 * CEcMbSlave: what the protocol clients' queue services and write-result
 * handling share: whether the mailbox can be used, the time-out of a queued
 * command while states change, the other protocols that hold the mailbox,
 * the end of a running repeat and the retry of an init command's write.
 */
#include "EcMbSlave.h"

#include "EcError.h"
#include "EcMaster.h"

namespace {

const EC_T_WORD C_wSmMailboxesOn = 0x0003;
const EC_T_WORD C_wAlStateInit   = 1;
/* the raw and slave-to-slave mailboxes carry any type: they are never the asking protocol */
const EC_T_BYTE C_byNoMbxType = 0xFF;

} // namespace

EC_T_DWORD CEcMbSlave::MbxUnusableCode() const
{
    if (m_ePresenceOnBus != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    const EC_T_BOOL bUsable = (((m_wSyncManagerEnabled & C_wSmMailboxesOn) == C_wSmMailboxesOn) &&
                               ((m_pBusSlave == EC_NULL) || (BusSlaveAlState() != C_wAlStateInit)))
                                  ? EC_TRUE
                                  : EC_FALSE;
    return bUsable ? EC_E_NOERROR : EC_E_INVALID_SLAVE_STATE;
}

EC_T_VOID CEcMbSlave::ExpireQueueHead(CEcMbxCmdFifo* pFifo)
{
    /* while states change only a queued command's time-out is looked at, that of the first */
    PEcMailboxCmd pHead = EC_NULL;
    pFifo->Lock();
    const EC_T_BOOL bExpired =
        (pFifo->PeakNoLock(pHead) && pHead->oTimeout.IsElapsed() && pFifo->RemoveNoLock(pHead)) ? EC_TRUE : EC_FALSE;
    pFifo->Unlock();
    if (bExpired) {
        MailboxRes(pHead, EC_E_TIMEOUT, 0, EC_NULL);
    }
}

EC_T_BOOL CEcMbSlave::OtherMbxProtocolHolds(EC_T_BYTE byOwnType) const
{
    const EC_T_BOOL bSerial = m_bSerializeMbxProtocols;
    struct Hold
    {
        EC_T_BYTE byType;
        EC_T_BOOL bRetry;
        EC_T_BOOL bValid;
    };
    const Hold aHolds[] = {
        {ETHERCAT_MBOX_TYPE_CANOPEN, (m_pCoEDesc != EC_NULL) && m_pCoEDesc->CurrPendCoeMbxCmdDesc.bCoeWkcRetry,
         (m_pCoEDesc != EC_NULL) && m_pCoEDesc->CurrPendCoeMbxCmdDesc.bIsValid},
        {ETHERCAT_MBOX_TYPE_FILEACCESS, (m_pFoEDesc != EC_NULL) && m_pFoEDesc->CurrPendFoeMbxCmdDesc.bFoeWkcRetry,
         (m_pFoEDesc != EC_NULL) && m_pFoEDesc->CurrPendFoeMbxCmdDesc.bIsValid},
        {ETHERCAT_MBOX_TYPE_SOE, (m_pSoEDesc != EC_NULL) && m_pSoEDesc->CurrPendSoeMbxCmdDesc.bWkcRetry,
         (m_pSoEDesc != EC_NULL) && m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid},
        {ETHERCAT_MBOX_TYPE_VOE, (m_pVoEDesc != EC_NULL) && m_pVoEDesc->CurrPendVoeMbxCmdDesc.bWkcRetry,
         (m_pVoEDesc != EC_NULL) && m_pVoEDesc->CurrPendVoeMbxCmdDesc.bIsValid},
        {ETHERCAT_MBOX_TYPE_ADS, (m_pAoEDesc != EC_NULL) && m_pAoEDesc->CurrPendAoeMbxCmdDesc.bWkcRetry,
         (m_pAoEDesc != EC_NULL) && m_pAoEDesc->CurrPendAoeMbxCmdDesc.bIsValid},
        {C_byNoMbxType, (m_pRawMbxDesc != EC_NULL) && m_pRawMbxDesc->mbxDesc.cur.bRetry,
         (m_pRawMbxDesc != EC_NULL) && m_pRawMbxDesc->mbxDesc.cur.bIsValid},
        {C_byNoMbxType, (m_pS2SMbxDesc != EC_NULL) && m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bRetry,
         (m_pS2SMbxDesc != EC_NULL) && m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bIsValid},
    };
    for (const Hold& h : aHolds) {
        if ((h.byType != byOwnType) && (h.bRetry || (bSerial && h.bValid))) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

EC_T_VOID CEcMbSlave::EndMbxRepeat()
{
    if (m_mbxLayer.eState == eMbxLayerState_Repeat) {
        m_mbxLayer.oTimeout.Stop();
        m_mbxLayer.eState     = eMbxLayerState_Idle;
        m_bMbxReadStateIsBusy = EC_FALSE;
    }
}

EC_T_BOOL CEcMbSlave::RetryMbxInitCmdWrite()
{
    if (CurrentMbxInitCmd() == EC_NULL) {
        return EC_TRUE; /* nothing left to retry or to stop */
    }
    if ((m_wInitCmdsRetries == 0) || m_bCancelStateMachine) {
        return EC_FALSE;
    }
    if (!m_oInitCmdRetryTimeout.IsStarted() || m_oInitCmdRetryTimeout.IsElapsed()) {
        m_oInitCmdRetryTimeout.Start(m_pMaster->m_FeatureField.dwInitCmdRetryTimeout, &m_pMaster->m_dwMsecCounter);
        m_wInitCmdsRetries--;
    }
    return EC_TRUE;
}
