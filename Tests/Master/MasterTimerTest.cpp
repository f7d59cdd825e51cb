/* The master timer: slave timers and removal, frame supervision, slave statistics, the all-devices-operational
 * check and the one-second tick */
#include "MasterSmRig.h"

#include "EcBusTopology.h"
#include "EcError.h"
#include "SimFault.h"

namespace {

const EC_T_WORD C_wInit  = 1;
const EC_T_WORD C_wPreop = 2;
const EC_T_WORD C_wOp    = 8;

std::vector<int> Timers(ScriptedSlaves& aSlaves)
{
    std::vector<int> a;
    for (size_t i = 0; i < aSlaves.Size(); i++) {
        a.push_back(aSlaves[i].m_nTimers);
        aSlaves[i].m_nTimers = 0;
    }
    return a;
}

} // namespace

TEST(MasterTimer, SlaveTimersRunInSlicesFromARotatingCursorOnceTheStateIsKnown)
{
    StubMaster     r([](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxSlavesProcessedPerCycle = 3; });
    CZentrel&      m = *r.pMaster;
    ScriptedSlaves aSlaves(m);
    ASSERT_EQ(8u, aSlaves.Size());
    m.OnMasterTimer();
    EXPECT_EQ(std::vector<int>(8, 0), Timers(aSlaves)) << "not before the master's state is known";

    r.Request(C_wInit);
    Timers(aSlaves);
    m.m_dwCfgSlaveOnTimerIdx = 0;
    m.OnMasterTimer();
    m.OnMasterTimer();
    m.OnMasterTimer();
    EXPECT_EQ((std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1}), Timers(aSlaves));

    /* with as many bus slaves as slaves per call one fewer runs, and never a slave twice in a call */
    m.m_wMaxSlavesProcessedPerCycle = 8;
    m.m_pBusTopology->m_dwBusSlaves = 8;
    m.OnMasterTimer();
    std::vector<int> aOnce = Timers(aSlaves);
    EXPECT_EQ(7, std::count(aOnce.begin(), aOnce.end(), 1));
    m.m_wMaxSlavesProcessedPerCycle = 20;
    m.OnMasterTimer();
    EXPECT_EQ(std::vector<int>(8, 1), Timers(aSlaves));
}

TEST(MasterTimer, AMarkedSlaveLeavesTheListsAndTheQueueOnceItsRequestsAreDoneAndStaysItsOwners)
{
    StubMaster     r([](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxSlavesProcessedPerCycle = 8; });
    CZentrel&      m = *r.pMaster;
    ScriptedSlaves aSlaves(m);
    r.Request(C_wInit);
    Timers(aSlaves);

    /* queued (and kept there) and with requests still pending: served by its timer, not removed */
    ScriptedSlave& oMarked = aSlaves[2];
    oMarked.m_nPending     = 1000;
    oMarked.m_bPendingRequests = EC_TRUE;
    oMarked.m_bRemoveOnTimer   = EC_TRUE;
    m.m_pSlavesStateMachineFifo->Add(&oMarked);
    m.OnMasterTimer();
    EXPECT_EQ(8u, m.m_nCfgSlaveCount);
    EXPECT_EQ(1, oMarked.m_nTimers);
    Timers(aSlaves);

    oMarked.m_bPendingRequests = EC_FALSE;
    m.OnMasterTimer();
    ASSERT_EQ(7u, m.m_nCfgSlaveCount);
    EXPECT_FALSE(oMarked.m_bRemoveOnTimer) << "the owner sees it taken out";
    EXPECT_EQ(&aSlaves[3], m.m_ppEcSlave[2]);
    EXPECT_EQ(2u, aSlaves[3].m_dwSlaveId);
    EXPECT_EQ(0u, m.m_pSlavesStateMachineFifo->GetCount()) << "whoever frees it must not leave it queued";
    /* the slave that moved into its place was not skipped, and the marked one got no timer */
    EXPECT_EQ((std::vector<int>{1, 1, 0, 1, 1, 1, 1, 1}), Timers(aSlaves));

    /* every slave removed: the cursor must not divide by a count of zero */
    for (size_t i = 0; i < aSlaves.Size(); i++) {
        aSlaves[i].m_bRemoveOnTimer = EC_TRUE;
    }
    m.m_dwCfgSlaveOnTimerIdx = 4;
    m.OnMasterTimer();
    m.OnMasterTimer();
    EXPECT_EQ(0u, m.m_nCfgSlaveCount);
    EXPECT_EQ(0u, m.m_dwCfgSlaveOnTimerIdx);
    m.OnMasterTimer();
    EXPECT_EQ(std::vector<int>(8, 0), Timers(aSlaves));
}

TEST(MasterTimer, FrameSupervisionRunsOnlyWithTheTimerEnabled)
{
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    SimFault  oDrop;
    oDrop.kind    = SimFault::Kind::DropReply;
    oDrop.dwTimes = 0;
    r.pSegment->AddFault(oDrop);
    size_t nSent = r.pTap->m_aSent.size();

    m.m_bMasterTimerEnabled = EC_FALSE;
    m.QueueRegisterCmdReq(EC_NULL, INVOKE_ID_SLV_STATISTICS_CLR_ALL, EC_CMD_TYPE_BWR, 0, 0x0300, 20, EC_NULL);
    r.Jobs(200);
    EXPECT_EQ(1u, CountSent(SentDatagrams(r, true, nSent), EC_CMD_TYPE_BWR, 0x0300)) << "a lost frame waits";
    m.m_bMasterTimerEnabled = EC_TRUE;
    r.Jobs(200);
    EXPECT_GT(CountSent(SentDatagrams(r, true, nSent), EC_CMD_TYPE_BWR, 0x0300), 1u) << "and is sent again";
}

TEST(MasterTimer, SlaveStatisticsReadOneBusSlavePerCallUntilAllAreRead)
{
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel&  m     = *r.pMaster;
    EC_T_DWORD dwRes = m.StartBTBusScan(5000);
    ASSERT_EQ(EC_E_NOERROR, dwRes);
    for (int i = 0; (i < 2000) && ((dwRes = m.WaitForBTStateMachine()) == EC_E_BUSY); i++) {
        r.Job();
    }
    ASSERT_EQ(EC_E_NOERROR, m.ReleaseBTStateMachine(dwRes));
    const EC_T_DWORD dwBusSlaves = m.GetScanBusSlaveCount();
    ASSERT_EQ(8u, dwBusSlaves);

    /* one collection with no period */
    size_t nSent                  = r.pTap->m_aSent.size();
    m.m_dwSlaveStatisticsPeriod   = 0;
    m.m_bSlaveStatisticsRequested = EC_TRUE;
    r.Jobs(20);
    std::vector<SentDatagram> aReads;
    for (const SentDatagram& d : SentDatagrams(r, true, nSent)) {
        if ((d.byCmd == EC_CMD_TYPE_FPRD) && (d.wAdo == 0x0300)) {
            EXPECT_EQ(20, d.wLen);
            aReads.push_back(d);
        }
    }
    ASSERT_EQ(dwBusSlaves, aReads.size());
    for (size_t i = 1; i < aReads.size(); i++) {
        EXPECT_GT(aReads[i].nFrame, aReads[i - 1].nFrame) << "one per call";
        EXPECT_NE(aReads[i].wAdp, aReads[i - 1].wAdp);
    }
    EXPECT_FALSE(m.m_bSlaveStatisticsRequested);
    EXPECT_FALSE(m.m_oSlaveStatisticsTimer.IsStarted());

    /* with a period, the collection starts again when it has elapsed */
    m.m_dwSlaveStatisticsPeriod   = 100;
    m.m_bSlaveStatisticsRequested = EC_TRUE;
    r.Jobs(20);
    EXPECT_TRUE(m.m_oSlaveStatisticsTimer.IsStarted());
    nSent = r.pTap->m_aSent.size();
    r.Jobs(70);
    EXPECT_EQ(0u, CountSent(SentDatagrams(r, true, nSent), EC_CMD_TYPE_FPRD, 0x0300));
    r.Jobs(30);
    EXPECT_EQ(dwBusSlaves, CountSent(SentDatagrams(r, true, nSent), EC_CMD_TYPE_FPRD, 0x0300));
}

/* Each notification marks a change of the state it names, once: slaves out of OP while the notification is held back
 * are no change the application was told of, so their return is none either */
TEST(MasterTimer, NotAllDevicesOperationalIsHeldBackWhileHotConnectIsBusyAndAllowedAgainAfter)
{
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    r.Request(C_wOp);
    ASSERT_TRUE(m.m_bStateMachIsStable);
    m.m_pBusTopology->m_dwSlavesAtStart = 7;
    m.m_pBusTopology->m_dwBusSlaves     = 7;
    m.m_wALStatusWkc                    = 7;
    m.m_wALStatusExpectedWkc            = 7;
    auto fnAlStatus = [&](EC_T_WORD wAlStatus) {
        m.m_wAlStatusReg = wAlStatus;
        m.OnMasterTimer();
    };

    fnAlStatus(C_wInit);
    fnAlStatus(C_wInit);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL)) << "once";
    fnAlStatus(C_wOp);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL));

    /* while hot connect waits for the application, slaves out of OP are expected */
    m.m_oHotConnect.m_bWaitingForManualContinue = EC_TRUE;
    fnAlStatus(C_wPreop);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));
    EXPECT_FALSE(m.m_bNotAllDevOpNotificationEnabled);
    m.m_oHotConnect.m_bWaitingForManualContinue = EC_FALSE;
    fnAlStatus(C_wOp);
    EXPECT_TRUE(m.m_bNotAllDevOpNotificationEnabled);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL)) << "all were operational when last told";

    /* a slave that leaves OP later is reported again: the hold was not for ever */
    fnAlStatus(C_wPreop);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));
    fnAlStatus(C_wOp);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL));

    /* only a stable master in OP checks */
    fnAlStatus(C_wOp);
    m.RequestMasterSmState(C_wPreop);
    r.Step();
    fnAlStatus(C_wInit);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));
}

TEST(MasterTimer, EverySecondTheBusLoadIsClosedAboveInitAndDroppedBelow)
{
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    m.m_dwMsecCounter = 5000;
    m.OnMasterTimer();
    m.m_dwBytesPerSecondCnt = 1234;
    m.m_dwMsecCounter += 999;
    m.OnMasterTimer();
    EXPECT_EQ(1234u, m.m_dwBytesPerSecondCnt);
    m.m_dwMsecCounter += 1;
    m.OnMasterTimer();
    EXPECT_EQ(0u, m.m_dwBytesPerSecondCnt) << "dropped while the master is not above INIT";
    EXPECT_EQ(0u, m.m_dwBytesPerSecondAct);

    r.Request(C_wPreop);
    const EC_T_DWORD adwSeconds[] = {5000, 3000, 4000};
    for (EC_T_DWORD dwBytes : adwSeconds) {
        m.m_dwBytesPerSecondCnt = dwBytes;
        m.m_dwMsecCounter += 1000;
        m.OnMasterTimer();
    }
    EXPECT_EQ(4000u, m.m_dwBytesPerSecondAct);
    EXPECT_EQ(3000u, m.m_dwBytesPerSecondMin);
    EXPECT_EQ(5000u, m.m_dwBytesPerSecondMax);
    EXPECT_EQ(0u, m.m_dwBytesPerSecondCnt);
}

TEST(MasterTimer, EverySlaveRemovedFromARunningBusLeavesTheMasterRunning)
{
    /* the slaves leave the lists one by one in the timer, each with its state machine and queue entry done;
     * once the last has gone the cursor has nothing to divide by and the master still changes state */
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    CZentrel& m = *r.pMaster;
    r.Request(C_wOp);
    ASSERT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);

    std::vector<CEcSlave*> apRemoved(m.m_ppEcSlave, m.m_ppEcSlave + m.m_nCfgSlaveCount);
    m.RequestMasterSmState(C_wPreop);
    for (CEcSlave* pSlave : apRemoved) {
        pSlave->m_bRemoveOnTimer = EC_TRUE;
        r.Jobs(3);
    }
    r.Jobs(20);
    EXPECT_EQ(0u, m.m_nCfgSlaveCount);
    EXPECT_EQ(0u, m.m_nEcMbSlave);
    EXPECT_EQ(0u, m.m_dwCfgSlaveOnTimerIdx);
    EXPECT_EQ(0u, m.m_pSlavesStateMachineFifo->GetCount());
    for (CEcSlave* pSlave : apRemoved) {
        EXPECT_FALSE(pSlave->m_bRemoveOnTimer);
        EXPECT_TRUE(pSlave->m_pBusSlave == nullptr || pSlave->m_pBusSlave->m_pCfgSlave != pSlave);
        /* the owner frees what the timer took out */
        EC_T_DWORD dwSize = pSlave->GetThisSize();
        pSlave->~CEcSlave();
        EcCfgFree(m.GetMemLog(), pSlave, dwSize);
    }
    r.Request(C_wInit);
    EXPECT_TRUE(m.m_bStateMachIsStable);
    EXPECT_EQ(C_wInit, m.m_wCurMasterDeviceState);
    r.Jobs(10);
}
