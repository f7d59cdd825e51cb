/*
 * The user jobs and the job gate: the gate closes only once the job that is
 * inside the master has left, and a process-data request that timed out is
 * never served into the caller's buffer afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"

namespace {

/* a memory provider whose input request holds the receive job until the test lets it go */
struct BlockingProvider
{
    static EC_T_VOID Request(EC_T_PVOID pvContext, EC_T_DWORD, EC_T_PBYTE* ppbyPDData)
    {
        BlockingProvider* p = static_cast<BlockingProvider*>(pvContext);
        p->bInside          = true;
        while (p->bHold) {
            NoOsSleep(1); /* a kernel wait: time moves on meanwhile */
        }
        p->bInside = false;
        *ppbyPDData = nullptr;
    }
    static EC_T_VOID Release(EC_T_PVOID, EC_T_DWORD) {}

    std::atomic<bool> bHold{true};
    std::atomic<bool> bInside{false};
};

/* a memory provider that lends its own buffers and counts what is lent and given back */
struct CountingProvider
{
    static EC_T_VOID Request(EC_T_PVOID pvContext, EC_T_DWORD, EC_T_PBYTE* ppbyPDData)
    {
        CountingProvider* p = static_cast<CountingProvider*>(pvContext);
        p->nRequests++;
        *ppbyPDData = p->aby;
    }
    static EC_T_VOID Release(EC_T_PVOID pvContext, EC_T_DWORD)
    {
        static_cast<CountingProvider*>(pvContext)->nReleases++;
    }
    EC_T_MEMPROV_DESC Desc()
    {
        EC_T_MEMPROV_DESC oDesc;
        memset(&oDesc, 0, sizeof(oDesc));
        oDesc.pvContext               = this;
        oDesc.pbyPDOutData            = aby;
        oDesc.dwPDOutDataLength       = sizeof(aby);
        oDesc.pbyPDInData             = aby;
        oDesc.dwPDInDataLength        = sizeof(aby);
        oDesc.pfPDOutDataReadRequest  = &Request;
        oDesc.pfPDOutDataReadRelease  = &Release;
        oDesc.pfPDOutDataWriteRequest = &Request;
        oDesc.pfPDOutDataWriteRelease = &Release;
        oDesc.pfPDInDataWriteRequest  = &Request;
        oDesc.pfPDInDataWriteRelease  = &Release;
        return oDesc;
    }

    std::atomic<int> nRequests{0};
    std::atomic<int> nReleases{0};
    EC_T_BYTE        aby[4096] = {};
};

class IfJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig());
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
    }

    CQuorInterface& If() { return *m_pRig->pIf; }
    EC_T_DWORD      Job(EC_T_USER_JOB eJob, EC_T_USER_JOB_PARMS* pParms = nullptr)
    {
        return If().ExecJobPrivate(eJob, pParms, EC_FALSE);
    }

    /* before the rig: the teardown's own jobs may still call them */
    BlockingProvider                   m_oProv;
    CountingProvider                   m_oLending;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(IfJobsTest, JobValues)
{
    EXPECT_EQ(Job(eUsrJob_RunMcSm), EC_E_NOERROR);
    EXPECT_EQ(Job(eUsrJob_FlushQueuedCmds), EC_E_NOERROR);
    EXPECT_EQ(Job(eUsrJob_Undefined), EC_E_INVALIDPARM);
    EXPECT_EQ(Job((EC_T_USER_JOB)12), EC_E_INVALIDPARM);
    EXPECT_EQ(Job(eUsrJob_SendCycFramesByTaskId), EC_E_INVALIDPARM) << "without parameters";
    EXPECT_EQ(Job(eUsrJob_ProcessRxFramesByTaskId), EC_E_FEATURE_DISABLED) << "frames are processed on receipt";
    EXPECT_EQ(Job(eUsrJob_ProcessAcycRxFrames), EC_E_FEATURE_DISABLED);
    const EC_T_DWORD dwCount = If().m_oVelEcatDesc.dwOnMasterTimerCnt;
    EXPECT_EQ(Job(eUsrJob_MasterTimerMinimal), EC_E_NOERROR);
    EXPECT_EQ(If().m_oVelEcatDesc.dwOnMasterTimerCnt, dwCount + 1);
}

TEST_F(IfJobsTest, ACableUnpluggedReportsAllCyclicFramesProcessed)
{
    m_pRig->pTap->m_bLinkUp = false;
    EC_T_USER_JOB_PARMS oParms;
    memset(&oParms, 0, sizeof(oParms));
    for (int i = 0; i < 3; i++) {
        Job(eUsrJob_SendAllCycFrames, &oParms);
        m_pRig->oEmu.Step();
        HostTimeAdvanceMs(1);
    }
    EXPECT_EQ(Job(eUsrJob_ProcessAllRxFrames, &oParms), EC_E_LINK_DISCONNECTED);
    EXPECT_TRUE(oParms.bAllCycFramesProcessed);
}

TEST_F(IfJobsTest, AClosedGateRefusesEveryJobUntilItOpens)
{
    m_pRig->oApi.Run([this] {
        If().DisableJobs(250);
        return EC_E_NOERROR;
    });
    EXPECT_EQ(Job(eUsrJob_MasterTimer), EC_E_INVALIDSTATE);
    EXPECT_EQ(Job(eUsrJob_SendAcycFrames), EC_E_INVALIDSTATE);
    If().EnableJobs();
    EXPECT_EQ(Job(eUsrJob_SendAcycFrames), EC_E_NOERROR);
}

TEST_F(IfJobsTest, DisableJobsWaitsForTheJobInsideTheMaster)
{
    BlockingProvider& oProv = m_oProv;
    EC_T_MEMPROV_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.pvContext              = &oProv;
    oDesc.pfPDInDataWriteRequest = &BlockingProvider::Request;
    oDesc.pfPDInDataWriteRelease = &BlockingProvider::Release;
    ASSERT_EQ(If().m_oVelEcatDesc.poMaster->SetPDMemProvider(&oDesc), EC_E_NOERROR);
    m_pRig->StartJobTask();
    HostWaitUntil([&oProv] { return oProv.bInside.load(); }, "receive job inside");
    m_pRig->oApi.Post([this] {
        If().DisableJobs(250);
        return EC_E_NOERROR;
    });
    InterfaceOnBusRig::LetTimePass(400);
    EXPECT_TRUE(m_pRig->oApi.Busy()) << "the gate's own time-out passed, the job is still inside";
    oProv.bHold = false;
    m_pRig->oApi.Wait();
    EXPECT_FALSE(oProv.bInside.load());
    /* the running job task still counts itself in for a moment at each refused job: the count is read once it
     * has ended */
    m_pRig->StopJobTask();
    EXPECT_EQ(EcWordLoad(&If().m_dwJobsInside), 0u);
}

TEST_F(IfJobsTest, TheTeardownGivesBackWhatTheProviderStillLends)
{
    EC_T_MEMPROV_DESC oDesc = m_oLending.Desc();
    CZentrel*         pMaster = If().m_oVelEcatDesc.poMaster;
    ASSERT_EQ(pMaster->SetPDMemProvider(&oDesc), EC_E_NOERROR);
    /* an entry's inputs, lent when the first frame of its cycle came in, and the outputs lent for all entries:
     * the cycle that would give them back never comes */
    ASSERT_NE(pMaster->RequestPDBasePointer(EC_FALSE, 0), nullptr);
    ASSERT_NE(pMaster->RequestPDBasePointer(EC_TRUE, EC_PD_BASE_ALL_ENTRIES), nullptr);
    EXPECT_EQ(m_oLending.nRequests.load(), 2);
    EXPECT_EQ(m_oLending.nReleases.load(), 0);
    /* the teardown's own jobs lend and give back as they go; what is held is given back with them */
    m_pRig.reset();
    EXPECT_EQ(m_oLending.nReleases.load(), m_oLending.nRequests.load());
}

TEST_F(IfJobsTest, ATimedOutReadIsNeverServedIntoTheCallersBuffer)
{
    EC_T_BYTE abyBuf[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    /* no job task: nobody serves the request */
    EXPECT_EQ(m_pRig->oApi.Run([this, &abyBuf] { return If().GetProcessDataBits(EC_TRUE, 0, abyBuf, 32, 20); }),
              EC_E_TIMEOUT);
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(20);
    m_pRig->StopJobTask();
    for (EC_T_BYTE by : abyBuf) {
        EXPECT_EQ(by, 0xA5);
    }
}

TEST_F(IfJobsTest, ProcessDataRequestsThroughTheTimerJob)
{
    m_pRig->StartJobTask();
    EC_T_BYTE abyOut[2] = {0x5A, 0x3C};
    EXPECT_EQ(m_pRig->oApi.Run([this, &abyOut] { return If().SetProcessData(EC_TRUE, 0, abyOut, 2, 100); }),
              EC_E_NOERROR);
    EC_T_BYTE abyIn[2] = {0, 0};
    EXPECT_EQ(m_pRig->oApi.Run([this, &abyIn] { return If().GetProcessData(EC_TRUE, 0, abyIn, 2, 100); }),
              EC_E_NOERROR);
    EXPECT_EQ(abyIn[0], 0x5A);
    EXPECT_EQ(abyIn[1], 0x3C);
    /* 3 bits from bit 6: bits 6 and 7 of byte 0 and bit 0 of byte 1; bits 3 to 7 of the destination stay */
    EC_T_BYTE byBits = 0xF8;
    EXPECT_EQ(m_pRig->oApi.Run([this, &byBits] { return If().GetProcessDataBits(EC_TRUE, 6, &byBits, 3, 100); }),
              EC_E_NOERROR);
    EXPECT_EQ(byBits, (EC_T_BYTE)(0xF8 | ((0x5A >> 6) & 3) | ((0x3C & 1) << 2)));
    /* force and release reach the master through the timer job's queue, under a registered client's id */
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(If().RegisterClient([](EC_T_DWORD, EC_T_NOTIFYPARMS*) { return (EC_T_DWORD)0; }, nullptr, &oReg),
              EC_E_NOERROR);
    const EC_T_DWORD dwClnt = oReg.dwClntId;
    EXPECT_EQ(m_pRig->oApi.Run(
                  [this, &abyOut, dwClnt] { return If().ForceProcessDataBits(dwClnt, EC_TRUE, 0, 8, abyOut, 100); }),
              EC_E_NOERROR);
    const EC_T_FORCE_RELEASE_PROCESS_DATA_INFO& oForced = If().m_oVelEcatDesc.poMaster->m_pForceProcessDataList[0];
    EXPECT_EQ(oForced.dwClientId, dwClnt);
    EXPECT_EQ(oForced.abyData[0], 0x5A);
    EXPECT_EQ(m_pRig->oApi.Run(
                  [this, dwClnt] { return If().ReleaseProcessDataBits(dwClnt, EC_TRUE, 0, 8, 100, EC_TRUE); }),
              EC_E_NOERROR);
    EXPECT_EQ(oForced.dwClientId, 0u) << "released";
    m_pRig->StopJobTask();

    EC_T_MEMPROV_DESC oProv;
    If().m_oVelEcatDesc.poMaster->GetPDMemProvider(&oProv);
    const EC_T_DWORD dwBits = oProv.dwPDOutDataLength * 8u;
    EXPECT_EQ(If().SetProcessDataBits(EC_FALSE, 0, abyOut, 8, 100), EC_E_ACCESSDENIED);
    EXPECT_EQ(If().SetProcessDataBits(EC_TRUE, dwBits, abyOut, 1, 100), EC_E_INVALIDSIZE);
    EXPECT_EQ(If().SetProcessDataBits(EC_TRUE, dwBits + 1, abyOut, 1, 100), EC_E_INVALIDOFFSET);
    EXPECT_EQ(If().GetProcessDataBits(EC_TRUE, 0, abyOut, 8, 0), EC_E_INVALIDPARM);
    EXPECT_EQ(If().ForceProcessDataBits(dwClnt, EC_TRUE, 0, 65, abyOut, 100), EC_E_INVALIDSIZE);
    EXPECT_EQ(If().ForceProcessDataBits(0, EC_TRUE, 0, 8, abyOut, 100), EC_E_INVALIDPARM);
}
