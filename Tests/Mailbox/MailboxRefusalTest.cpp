/*
 * The mailbox transport with its queueings refused as a full queue refuses them (the queue's fault knob), against
 * the embedded ENI's EL4132: an SDO upload whose write, poll, read or segment request cannot be queued, SDO
 * transfers of every kind on a queue that refuses for good or for a while, the repeat protocol whose request,
 * acknowledge read or mailbox read cannot be queued, and the CoE init commands of a transition. Each ends with its
 * code within its time-out, or goes on with its retry; the mailbox is read again afterwards.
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

TEST_F(MbxRefusal, AnUploadWhoseDatagramIsRefusedOnceGoesOn)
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
        /* a request the queue does not take is sent again in the next turn */
        {"initiate request", eMbxInvokeId_SEND_TO_SLAVE, 0, EC_E_NOERROR, 300},
        {"segment request", eMbxInvokeId_SEND_TO_SLAVE, 1, EC_E_NOERROR, 300},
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

TEST_F(MbxRefusal, SdoTransfersOnAQueueThatRefusesTheirWritesTryAgainUntilTheirTimeOut)
{
    /* each beside a second client's upload of another object of the same slave, queued at once */
    std::vector<EC_T_BYTE> aBlob(C_dwSegmented);
    for (size_t i = 0; i < aBlob.size(); i++) {
        aBlob[i] = (EC_T_BYTE)(i * 13 + 5);
    }
    struct Row
    {
        const char*            szCase;
        bool                   bUpload;
        EC_T_WORD              wIndex;
        EC_T_BYTE              bySub;
        std::vector<EC_T_BYTE> aData; /* downloaded, or expected */
    };
    const Row aRows[] = {
        {"expedited upload", true, C_wArray, 1, {0x11, 0x22, 0x33, 0x44}},
        {"segmented upload", true, C_wBlob, 0, m_aValue},
        {"expedited download", false, C_wArray, 1, {0x55, 0x66, 0x77, 0x88}},
        {"segmented download", false, C_wBlob, 0, aBlob},
    };
    const std::vector<EC_T_BYTE> aSecond = {0x99, 0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(pOd->SetValue(C_wArray, 2, aSecond));
    /* refused for good from the first write, for a while from the first, and, for a segmented transfer, for good
     * from its first segment (the second client's write waits behind it) */
    const struct
    {
        uint32_t dwAfter;
        uint32_t dwTimes;
    } aRefusals[] = {{0, 0}, {0, 30}, {1, 0}};
    for (const Row& row : aRows) {
        for (const auto& refusal : aRefusals) {
            if ((refusal.dwAfter != 0) && (row.aData.size() <= 4)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << row.szCase << ", refused from write " << refusal.dwAfter + 1 << " "
                                            << ((refusal.dwTimes == 0) ? "for good" : "for a while"));
            if (row.bUpload) {
                ASSERT_TRUE(pOd->SetValue(row.wIndex, row.bySub, row.aData));
            }
            const bool bEnds = (refusal.dwTimes == 0);
            std::unique_ptr<MbxTransfer> pMain =
                Sdo(row.bUpload, row.wIndex, row.bySub, row.bUpload ? std::vector<EC_T_BYTE>{} : row.aData,
                    (EC_T_DWORD)row.aData.size());
            std::unique_ptr<MbxTransfer> pSecond = Sdo(true, C_wArray, 2, {}, 4);
            EC_T_DWORD                   adwEndMs[2] = {0, 0};
            {
                QueueRefusal oKnob(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, refusal.dwAfter,
                                   refusal.dwTimes);
                nRunStart = r.aCompletions.size();
                for (MbxTransfer* p : {pMain.get(), pSecond.get()}) {
                    p->Cmd()->oTimeout.Start(C_dwTransferTimeoutMs, &r.pMaster->m_dwMsecCounter);
                    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(p->oTfer.dwSlaveId, p->Cmd()));
                }
                for (EC_T_DWORD dwMs = 1;
                     (dwMs <= 2 * C_dwTransferTimeoutMs) && ((adwEndMs[0] == 0) || (adwEndMs[1] == 0)); dwMs++) {
                    r.Job();
                    adwEndMs[0] = ((adwEndMs[0] == 0) && (Completions(*pMain) != 0)) ? dwMs : adwEndMs[0];
                    adwEndMs[1] = ((adwEndMs[1] == 0) && (Completions(*pSecond) != 0)) ? dwMs : adwEndMs[1];
                }
                EXPECT_GE(oKnob.Refused(), 1u);
            }
            const MbxCompletion* pMainDone   = nullptr;
            const MbxCompletion* pSecondDone = nullptr;
            for (size_t i = nRunStart; i < r.aCompletions.size(); i++) {
                pMainDone   = (r.aCompletions[i].pCmd == pMain->Cmd()) ? &r.aCompletions[i] : pMainDone;
                pSecondDone = (r.aCompletions[i].pCmd == pSecond->Cmd()) ? &r.aCompletions[i] : pSecondDone;
            }
            ASSERT_NE(nullptr, pMainDone);
            ASSERT_NE(nullptr, pSecondDone);
            EXPECT_EQ(1u, Completions(*pMain));
            if (bEnds) {
                /* tried until its time-out, not given up at the first refusal; the second client's time-out ran
                 * out while it waited behind */
                EXPECT_EQ(EC_E_TIMEOUT, pMainDone->dwResult);
                EXPECT_GE(adwEndMs[0], C_dwTransferTimeoutMs);
                EXPECT_LE(adwEndMs[0], C_dwTransferTimeoutMs + 2);
                EXPECT_EQ(EC_E_TIMEOUT, pSecondDone->dwResult);
                EXPECT_LE(adwEndMs[1], C_dwTransferTimeoutMs + 2);
            } else {
                EXPECT_EQ(EC_E_NOERROR, pMainDone->dwResult);
                EXPECT_LT(adwEndMs[0], C_dwTransferTimeoutMs);
                EXPECT_EQ(row.aData, row.bUpload ? pMainDone->aData : pOd->Value(row.wIndex, row.bySub));
                EXPECT_EQ(EC_E_NOERROR, pSecondDone->dwResult);
                EXPECT_EQ(aSecond, pSecondDone->aData);
            }
            r.Jobs(50);
            ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, m_aValue));
            ExpectUploadWorks();
        }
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
