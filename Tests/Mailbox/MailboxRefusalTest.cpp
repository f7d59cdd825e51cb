/*
 * The mailbox transport with its queueings refused as a full queue refuses them (the queue's fault knob), against
 * the embedded ENI's EL4132: an SDO upload whose write, poll, read or segment request cannot be queued, the repeat
 * protocol whose request, acknowledge read or mailbox read cannot be queued, and the CoE init commands of a
 * transition. Each ends with its code within its time-out, or goes on with its retry; the mailbox is read again
 * afterwards.
 */
#include "CoeBusFixture.h"
#include "QueueRefusal.h"

#include "EcError.h"
#include "EcNotification.h"

namespace {

/* an upload of this size takes an initiate and segment requests */
const EC_T_DWORD C_dwSegmented = 300;
/* an upload that ends in the middle tells the slave with an abort and waits this long (the master's mailbox command
 * time-out) before it reports */
const EC_T_DWORD C_dwAbortTimeMs = 10000;

class MbxRefusal : public CoeBus
{
protected:
    /* a segmented upload of the blob; its completion (nullptr when none came within dwMaxJobs) */
    const MbxCompletion* Upload(EC_T_DWORD dwMaxJobs = 300)
    {
        m_pTfer = Sdo(true, C_wBlob, 0, {}, 2000);
        return Run(*m_pTfer, dwMaxJobs);
    }
    /* the mailbox works: an upload brings the object */
    void ExpectUploadWorks()
    {
        const MbxCompletion* pDone = Upload();
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
        EXPECT_EQ(m_aValue, pDone->aData);
        EXPECT_EQ(eMbxLayerState_Idle, pSlave->m_mbxLayer.eState);
    }
    /* a read failed without its datagram: the repeat starts */
    void FailRead()
    {
        pSlave->m_bMbxReadStateIsBusy = EC_TRUE;
        pSlave->ProcessCmdResult(EC_E_CMD_MISSING, eMbxInvokeId_RECV_FROM_SLAVE, nullptr);
        ASSERT_EQ(eMbxLayerState_Repeat, pSlave->m_mbxLayer.eState);
    }
    void SetUp() override
    {
        CoeBus::SetUp();
        m_aValue.resize(C_dwSegmented);
        for (size_t i = 0; i < m_aValue.size(); i++) {
            m_aValue[i] = (EC_T_BYTE)(i * 7);
        }
        ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, m_aValue));
    }

    std::vector<EC_T_BYTE>       m_aValue;
    std::unique_ptr<MbxTransfer> m_pTfer;
};

} // namespace

TEST_F(MbxRefusal, AnUploadWhoseDatagramIsRefusedOnceEndsWithTheRefusalOrGoesOn)
{
    struct Row
    {
        const char* szCase;
        EC_T_DWORD  dwId;
        uint32_t    dwAfter;
        EC_T_DWORD  dwResult;  /* of the upload */
        EC_T_DWORD  dwMaxJobs; /* it has ended by then */
    };
    const Row aRows[] = {
        /* a request the slave never got ends at once with the queue's code */
        {"initiate request", eMbxInvokeId_SEND_TO_SLAVE, 0, EC_E_ACYC_FRM_FREEQ_EMPTY, 20},
        /* the slave waits in the middle of the transfer: it is told with an abort, and the upload ends with the
         * queue's code once the abort's time has run out */
        {"segment request", eMbxInvokeId_SEND_TO_SLAVE, 1, EC_E_ACYC_FRM_FREEQ_EMPTY, C_dwAbortTimeMs + 100},
        /* the transport polls and reads again in the next cycle */
        {"poll", eMbxInvokeId_POLL_RECV_FROM_SLAVE, 0, EC_E_NOERROR, 300},
        {"read", eMbxInvokeId_RECV_FROM_SLAVE, 0, EC_E_NOERROR, 300},
        {"second read", eMbxInvokeId_RECV_FROM_SLAVE, 1, EC_E_NOERROR, 300},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        {
            QueueRefusal         oKnob(row.dwId, row.dwId, row.dwAfter, 1);
            const MbxCompletion* pDone = Upload(row.dwMaxJobs);
            ASSERT_NE(nullptr, pDone);
            EXPECT_EQ(row.dwResult, pDone->dwResult);
            EXPECT_EQ(1u, oKnob.Refused());
            if (row.dwResult == EC_E_NOERROR) {
                EXPECT_EQ(m_aValue, pDone->aData);
            }
        }
        r.Jobs(50);
        ExpectUploadWorks();
    }
}

TEST_F(MbxRefusal, AnUploadWhoseReadsAreRefusedForGoodEndsWithItsTimeOut)
{
    {
        QueueRefusal         oKnob(eMbxInvokeId_RECV_FROM_SLAVE, eMbxInvokeId_POLL_RECV_FROM_SLAVE, 0, 0);
        const MbxCompletion* pDone = Upload(C_dwTransferTimeoutMs + C_dwAbortTimeMs + 100);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(EC_E_TIMEOUT, pDone->dwResult);
        EXPECT_GT(oKnob.Refused(), 1u);
    }
    r.Jobs(50);
    ExpectUploadWorks();
}

TEST_F(MbxRefusal, ARepeatWhoseDatagramsCannotBeQueuedEndsWithItsTimeOutAndTheMailboxIsReadAgain)
{
    struct Row
    {
        const char* szCase;
        EC_T_DWORD  dwId;
        uint32_t    dwTimes; /* 0: for good */
        bool        bEndsByTimeOut;
    };
    const Row aRows[] = {
        {"request once", eMbxInvokeId_TOGGLE_REPEAT_REQ, 1, false},
        {"acknowledge read once", eMbxInvokeId_TOGGLE_REPEAT_RES, 1, false},
        {"mailbox read after the acknowledge", eMbxInvokeId_RECV_FROM_SLAVE, 1, false},
        {"request for good", eMbxInvokeId_TOGGLE_REPEAT_REQ, 0, true},
        {"acknowledge read for good", eMbxInvokeId_TOGGLE_REPEAT_RES, 0, true},
    };
    const EC_T_DWORD dwRepeatTimeoutMs = 1000;
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        r.aLog.clear();
        {
            QueueRefusal oKnob(row.dwId, row.dwId, 0, row.dwTimes);
            FailRead();
            EC_T_DWORD dwJobs = 0;
            while ((pSlave->m_mbxLayer.eState == eMbxLayerState_Repeat) && (dwJobs < dwRepeatTimeoutMs + 20)) {
                r.Job();
                dwJobs++;
            }
            EXPECT_EQ(eMbxLayerState_Idle, pSlave->m_mbxLayer.eState);
            EXPECT_GE(oKnob.Refused(), 1u);
            EXPECT_EQ(row.bEndsByTimeOut, r.Logged("Timeout elapsed for repeating Mbx communication"));
            EXPECT_EQ(row.bEndsByTimeOut, dwJobs >= dwRepeatTimeoutMs);
            r.Jobs(20);
        }
        ExpectUploadWorks();
    }
}

TEST_F(MbxRefusal, ACoeInitCommandRefusedOnceIsSentAgainAndRefusedForGoodFailsItsTransition)
{
    r.Request(eEcatState_INIT);
    ASSERT_LT(r.Drive(500), 500u);
    {
        /* the EL4132's PDO assignment of PREOP to SAFEOP */
        QueueRefusal oKnob(eMbxInvokeId_INITCMD_SEND_TO_SLAVE, eMbxInvokeId_INITCMD_SEND_TO_SLAVE, 0, 1);
        r.Request(eEcatState_OP);
        EXPECT_LT(r.Drive(1000), 1000u);
        EXPECT_EQ(1u, oKnob.Refused());
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(eEcatState_OP, r.pMaster->m_wCurMasterDeviceState);
    }
    r.Request(eEcatState_INIT);
    ASSERT_LT(r.Drive(500), 500u);
    {
        QueueRefusal oKnob(eMbxInvokeId_INITCMD_SEND_TO_SLAVE, eMbxInvokeId_INITCMD_SEND_TO_SLAVE, 0, 0);
        r.Request(eEcatState_OP);
        EXPECT_LT(r.Drive(20000), 20000u);
        EXPECT_GT(oKnob.Refused(), 1u);
    }
    EXPECT_EQ(EC_E_SLAVE_ERROR, r.pMaster->m_dwMasterStateMachineResult);
    EXPECT_TRUE(pSlave->m_bInitCmdFailedError);
    r.Request(eEcatState_INIT);
    ASSERT_LT(r.Drive(500), 500u);
    r.Request(eEcatState_OP);
    EXPECT_LT(r.Drive(1000), 1000u);
    EXPECT_EQ(eEcatState_OP, r.pMaster->m_wCurMasterDeviceState);
}

TEST_F(MbxRefusal, AnUploadWhoseWritesTheLinkRefusesForAWhileIsWrittenAgainAndEndsWithItsData)
{
    /* the link refuses every send for the first 100 cycles: the upload's writes are lost, which ends nothing
     * before the transfer's own time-out */
    EC_T_DWORD dwCycle = 0;
    r.fnTimerJob       = [&] { r.pTap->m_bLinkUp = (++dwCycle > 100); };
    const MbxCompletion* pDone = Upload(C_dwTransferTimeoutMs);
    r.fnTimerJob       = nullptr;
    r.pTap->m_bLinkUp  = true;
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(m_aValue, pDone->aData);
}
