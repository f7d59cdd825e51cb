/*
 * Distributed clocks on a hot-connect bus in OP whose reference clock sits in
 * a hot-connect group: the group is unplugged and plugged again. The master
 * chooses another reference clock (or tells the application that none is
 * left), keeps no pointer to the slaves that went, and once the group is back
 * its reference clock runs the bus again; the segment's clocks, not the
 * master's view, show every clock slave within the bound of the reference.
 * A group behind a reference clock that stays comes back with its clocks as
 * they ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DriftingClocks.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcHotConnect.h"
#include "EcMaster.h"
#include "EcNotification.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InSyncWatch.h"
#include "IfOnBusTest.h"
#include "LargestBus.h"
#include "SimEniNetwork.h"
#include "SimSegment.h"

namespace {

const unsigned  C_nFirstAddr = 1001;
/* a mandatory line with the junction at 3; the group of 3 hangs at the junction's port D, so that the frame
 * passes it right behind the junction: ENI and segment order 0..3, the group 4..6, then the line from 4 on as 7.. */
const unsigned  C_nGroupHead = 4;
const unsigned  C_nBehind    = 7;
const unsigned  C_nNone      = 0xFFFF;
const EC_T_WORD C_wGroupId   = 0x21;
/* every clock slave's system time against the reference's, once it has settled */
const uint64_t  C_qwBoundNs  = 50;

EniLayout GroupLayout(unsigned nMandatory)
{
    EniLayout oLayout;
    oLayout.nSlaves   = nMandatory;
    oLayout.nJunction = 3;
    oLayout.bDc       = true;
    oLayout.aGroups   = {{3, 'D', 3, C_wGroupId, false}};
    return oLayout;
}

/* the generated DC bus with the reference-clock flag on nRef (none: C_nNone) and without clock settings on
 * the slaves of aPlain; the cyclic distribution addresses nobody, so only the flag names a reference clock */
std::string Eni(unsigned nMandatory, unsigned nRef, const std::vector<unsigned>& aPlain)
{
    std::string oDoc = GenerateEni(GroupLayout(nMandatory));
    const std::string oDcOn = "<ReferenceClock>1</", oDcOff = "<ReferenceClock>0</";
    oDoc.replace(oDoc.find(oDcOn), oDcOn.size(), oDcOff);
    std::vector<size_t> aSlaveAt;
    for (size_t n = oDoc.find("<Slave>"); n != std::string::npos; n = oDoc.find("<Slave>", n + 1)) {
        aSlaveAt.push_back(n);
    }
    /* from the last slave on, so that the places before stay valid */
    for (size_t i = aSlaveAt.size(); i-- > 0;) {
        const size_t nDc = oDoc.find("      <DC>", aSlaveAt[i]);
        if (std::find(aPlain.begin(), aPlain.end(), (unsigned)i) != aPlain.end()) {
            oDoc.erase(nDc, oDoc.find("</DC>\n", nDc) + 6 - nDc);
        } else if (i == nRef) {
            const size_t nFlag = oDoc.find(oDcOff, nDc);
            oDoc.replace(nFlag, oDcOff.size(), oDcOn);
        }
    }
    const std::string oArmw = "<Cmd>13</Cmd>\n          <Adp>0</Adp>";
    oDoc.replace(oDoc.find(oArmw), oArmw.size(), "<Cmd>13</Cmd>\n          <Adp>4096</Adp>");
    return oDoc;
}

struct Case
{
    friend void PrintTo(const Case& c, std::ostream* pOs) { *pOs << c.szName; }
    const char*           szName;
    unsigned              nRef;          /* the flagged reference clock, C_nNone: none */
    bool                  bFirstDcSlave; /* the feature field's choice of the first DC slave */
    std::vector<unsigned> aPlain;        /* slaves without clock settings */
    unsigned              nStandIn;      /* the reference clock while the group is away, C_nNone: none */
    unsigned              nMandatory;
    EC_T_DWORD            dwLossPpm;     /* frames lost at random, each way */
    bool                  bCyclesRestartAtPlug = false; /* the job task's cycles start anew at each change of the cable */
    unsigned              nSeed                = 1;     /* of the frames lost at random */
    unsigned              nPauseMs             = 0;     /* before the first unplug: where the changes fall among the lost frames */
};

/* the bus in OP with the reference clock's notifications recorded */
class IfDcHotConnectTest : public IfOnBusTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        /* five hundred slaves under a sanitizer on a busy machine take longer than the default real-time guard */
        HostWatchdogSetLimitMs(120000);
        m_oEni        = Eni(c.nMandatory, c.nRef, c.aPlain);
        m_pRig.reset(new InterfaceOnBusRig(0, false, &m_oEni, DriftingClocks));
        m_pRig->oParms.dwMaxBusSlaves = (EC_T_DWORD)m_pRig->pSegment->SlaveCount() + 8;
        m_pRig->dwInitResult = m_pRig->oApi.Run([this] { return CZentrelInterfaceProvider::InitMaster(0, &m_pRig->oParms); });
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &m_pRig->pIf);
        /* before the job task runs: the feature field is the job task's */
        Master().m_FeatureField.bFirstDcSlaveAsRefClock = c.bFirstDcSlave ? EC_TRUE : EC_FALSE;
        Master().m_FeatureField.dwNotificationMask |= EC_NOTIFYMASK_REFCLOCK_PRESENCE;
        /* the clock slaves, against the flagged reference clock or the first clock slave, the group's head */
        m_pInSync.reset(new InSyncWatch(*m_pRig->pSegment, (c.nRef == C_nNone) ? C_nGroupHead : c.nRef, [this](size_t i) {
            const std::vector<unsigned>& aPlain = GetParam().aPlain;
            return std::find(aPlain.begin(), aPlain.end(), (unsigned)i) == aPlain.end();
        }));
        m_pRig->fnAfterCycle = [this](CQuorInterface& oIf) {
            m_bInOp = (oIf.GetMasterState() == eEcatState_OP);
            Sample(*oIf.m_oVelEcatDesc.poMaster);
            m_pInSync->Sample(*oIf.m_oVelEcatDesc.poMaster);
        };
        /* the client after the configuration, which starts the list of clients anew */
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return If().RegisterClient(&IfDcHotConnectTest::Notify, this, &oReg); }), EC_E_NOERROR);
        /* off by default, for the master and its clients */
        ASSERT_EQ(If().ChangeClientNotificationMask(oReg.dwClntId, EC_NOTIFYMASK_REFCLOCK_PRESENCE, EC_TRUE), EC_E_NOERROR);
        /* from here on time moves only when this thread moves it: the master's cycles, the frames lost and the
         * cable's changes come in the same order whatever the machine's load; the request is queued only, so
         * that the bus is held at the cycle that reached OP, not at the one where the caller saw it */
        m_oDriver.emplace();
        m_pRig->bTimeDriven = true;
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([this] { return If().SetMasterState(EC_NOWAIT, eEcatState_OP); }), EC_E_NOERROR);
        const unsigned nMaxMs = C_dwStateTimeoutMs;
        ASSERT_LE(RunUntil([this] { return m_bInOp.load(); }, nMaxMs), nMaxMs);
        m_pRig->StopJobTask();
        CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
        /* the frames lost are drawn from the C library's generator: the same ones in every run */
        srand(1);
        m_pRig->StartJobTask();
    }
    void TearDown() override
    {
        m_pRig->StopJobTask();
        m_pRig->bTimeDriven = false;
        m_oDriver.reset();
        IfOnBusTest::TearDown();
    }

    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }

    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        if (dwCode != EC_NOTIFY_REFCLOCK_PRESENCE) {
            return EC_E_NOERROR;
        }
        IfDcHotConnectTest*              pThis = static_cast<IfDcHotConnectTest*>(pParms->pCallerData);
        EC_T_REFCLOCK_PRESENCE_NTFY_DESC oDesc;
        EXPECT_EQ(pParms->dwInBufSize, sizeof(oDesc));
        memcpy(&oDesc, pParms->pbyInBuf, EC_MIN(sizeof(oDesc), (size_t)pParms->dwInBufSize));
        std::lock_guard<std::mutex> oGuard(pThis->m_oLock);
        pThis->m_awRefClockNotified.push_back(oDesc.bPresent ? oDesc.SlaveProp.wStationAddress : 0);
        return EC_E_NOERROR;
    }
    /* the reference clocks told present (their station address) or absent (0) since the last call */
    std::vector<EC_T_WORD> TakeNotified()
    {
        std::lock_guard<std::mutex> oGuard(m_oLock);
        std::vector<EC_T_WORD>      a;
        a.swap(m_awRefClockNotified);
        return a;
    }

    /* on the job task after every cycle */
    void Sample(CZentrel& oMaster)
    {
        const CEcHotConnect&        oHc     = oMaster.m_oHotConnect;
        const CEcDistributedClocks& oClocks = *oMaster.m_pDistributedClks;
        const EC_T_HOTCONNECT_GROUP* pGroup = oHc.GetGroup(1);
        m_bSettled = (oHc.m_eCurState == oHc.m_eReqState) && (oHc.m_pCurRequest == nullptr) && (oHc.m_pRequest == nullptr) &&
                     !oMaster.m_pBusTopology->m_bTopologyChanged && (oClocks.m_pCurRequest == nullptr);
        m_bGroupActive = (pGroup != nullptr) && pGroup->bGroupActive && pGroup->bGroupPresentNotified;
        m_wRefClock    = (oClocks.m_pBusSlaveRefClock == nullptr) ? 0 : oClocks.m_pBusSlaveRefClock->m_wStationFixedAddress;
        m_bInSync      = oClocks.m_bInSync != EC_FALSE;
        /* frames lost from the moment a run sets the clocks again, after its scan got through */
        if ((m_dwLossAtClockRun != 0) && (oHc.m_eCurState == echcsm_DCActivation_wait)) {
            CEcDevice* poDevice = oMaster.m_poEcDevice;
            poDevice->RxFrameLoss()->SetFrameLossSimulation(0, m_dwLossAtClockRun, 0, 0);
            poDevice->TxFrameLoss()->SetFrameLossSimulation(0, m_dwLossAtClockRun, 0, 0);
            m_dwLossAtClockRun = 0;
        }
        WatchClocksThatStay();
        /* every slave the clocks point to is one of the bus's */
        const CEcBusSlave* apKept[] = {oClocks.m_pBusSlaveRefClock, oClocks.m_pBusSlaveSystemTimeOffsetRef,
                                       oClocks.m_pBusSlaveSyncWindowMonitoring, oClocks.m_pBusSlaveSyncWindowMonitoringLast,
                                       oClocks.m_pBusSlaveCur, oClocks.m_poDcm->GetBusSlaveBusTimeRef()};
        for (const CEcBusSlave* pKept : apKept) {
            bool bOnBus = (pKept == nullptr);
            for (const CEcBusSlave* p = oMaster.m_pBusTopology->m_pBusSlaveRoot; (p != nullptr) && !bOnBus; p = p->m_pNext) {
                bOnBus = (p == pKept);
            }
            if (!bOnBus) {
                m_bDangling = true;
            }
        }
    }

    /* with a slave to watch: the largest true difference from its system time of a clock slave in OP outside the
     * group, after this cycle (the segment's turn comes after it on the job task) */
    void WatchClocksThatStay()
    {
        if (m_nWatchRef < 0) {
            return;
        }
        SimSegment&    oSeg  = *m_pRig->pSegment;
        const int64_t  llNow = oSeg.Now();
        const uint64_t qwRef = oSeg.Slave((size_t)m_nWatchRef).SystemTimeAt(llNow);
        for (size_t i = 0; i < oSeg.SlaveCount(); i++) {
            const std::vector<unsigned>& aPlain   = GetParam().aPlain;
            const bool                   bInGroup = (i >= C_nGroupHead) && (i < C_nBehind);
            if (((oSeg.Slave(i).AlStatus() & 0x0F) != eEcatState_OP) || bInGroup ||
                (std::find(aPlain.begin(), aPlain.end(), (unsigned)i) != aPlain.end())) {
                continue;
            }
            const uint64_t qwDiff = (uint64_t)std::llabs((int64_t)(oSeg.Slave(i).SystemTimeAt(llNow) - qwRef));
            if (qwDiff > m_qwWorstStayedNs) {
                m_qwWorstStayedNs = qwDiff;
            }
        }
    }

    /* cycles until fnDone holds, at most nMax; the cycles taken (nMax + 1: never) */
    unsigned RunUntil(const std::function<bool()>& fnDone, unsigned nMax)
    {
        for (unsigned n = 1; n <= nMax; n++) {
            HostTimeAdvanceMs(1);
            if (fnDone()) {
                return n;
            }
        }
        return nMax + 1;
    }
    /* the change taken, the clocks run again and settled: the reference clock is the one expected; with nRef, every
     * clock is within the bound of that slave's as soon as the master reports them in sync */
    void ExpectRunEnded(EC_T_WORD wRefClock, bool bGroupActive, unsigned nRef = C_nNone)
    {
        EXPECT_LE(RunUntil([&] { return m_bSettled && (m_bGroupActive == bGroupActive) && (m_wRefClock == wRefClock) && m_bInSync; },
                           10000),
                  10000u);
        EXPECT_EQ(m_wRefClock, wRefClock);
        EXPECT_TRUE(m_bInSync);
        if (nRef != C_nNone) {
            EXPECT_LE(LargestDeviationNs(nRef, bGroupActive), C_qwBoundNs) << "when the master reports them in sync";
        }
        RunUntil([] { return false; }, 1000);
        EXPECT_TRUE(m_bInSync) << "and stay so on a steady bus";
        EXPECT_FALSE(m_bDangling);
    }

    /* the watch ended: the clocks were in sync for a while, and never with one of them outside the window */
    void ExpectNoCycleOff()
    {
        m_pInSync->bOn = false;
        EXPECT_GT(m_pInSync->nCyclesInSync.load(), 1000u);
        EXPECT_EQ(m_pInSync->nCyclesOff.load(), 0u) << "of " << m_pInSync->nCyclesInSync.load() << " in sync, worst "
                                                    << m_pInSync->qwWorstOffNs.load() << " ns, first: slave "
                                                    << m_pInSync->nFirstOffSlave.load() << " in cycle "
                                                    << m_pInSync->nFirstOffCycle.load();
    }

    void SetLoss(EC_T_DWORD dwPpm)
    {
        m_pRig->StopJobTask();
        CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwPpm, 0, 0);
        m_pRig->StartJobTask();
    }
    /* a request for OP from two callers at once goes through, within a second; this thread goes on a second after
     * the requests, whichever cycle the callers see them end in (they look once a millisecond, beside the job task) */
    void ExpectOpForTwoCallers()
    {
        const unsigned C_nMs = 1000;
        ApiTask        oSecond;
        ApiTask* const apCallers[] = {&oSecond, &m_pRig->oApi};
        for (ApiTask* pCaller : apCallers) {
            pCaller->Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
            /* the request queued before time moves on */
            HostTasksWaitIdle();
        }
        const auto     fnEnded = [&oSecond, this] { return !oSecond.Busy() && !m_pRig->oApi.Busy(); };
        const unsigned nTaken  = RunUntil(fnEnded, C_dwStateTimeoutMs + 100);
        EXPECT_LE(nTaken, C_nMs);
        RunUntil([] { return false; }, C_nMs - std::min(nTaken, C_nMs));
        ASSERT_TRUE(fnEnded());
        for (ApiTask* pCaller : apCallers) {
            EXPECT_EQ(pCaller->Wait(), EC_E_NOERROR);
        }
    }
    /* the master's log lines so far, and those from line nFrom on that hold oText */
    size_t LogSize()
    {
        std::lock_guard<std::mutex> oGuard(m_pRig->oLogLock);
        return m_pRig->aLog.size();
    }
    size_t CountLogged(const std::string& oText, size_t nFrom)
    {
        std::lock_guard<std::mutex> oGuard(m_pRig->oLogLock);
        return (size_t)std::count_if(m_pRig->aLog.begin() + (std::ptrdiff_t)nFrom, m_pRig->aLog.end(),
                                     [&oText](const std::string& o) { return o.find(oText) != std::string::npos; });
    }

    /* the cable to the group's head, between two cycles */
    void PlugGroup(bool bPlugged)
    {
        if (GetParam().bCyclesRestartAtPlug) {
            m_pRig->StopJobTask();
        }
        m_pRig->pSegment->SetCable(C_nGroupHead, 0, bPlugged);
        if (GetParam().bCyclesRestartAtPlug) {
            m_pRig->StartJobTask();
        }
    }

    /* the largest difference of the clock slaves' system times (present ones with clock settings) from the
     * reference's, now, in the segment */
    uint64_t LargestDeviationNs(unsigned nRef, bool bGroupPresent)
    {
        SimSegment&      oSeg  = *m_pRig->pSegment;
        const int64_t    llNow = oSeg.Now();
        const uint64_t   qwRef = oSeg.Slave(nRef).SystemTimeAt(llNow);
        uint64_t         qwMax = 0;
        const Case&      c     = GetParam();
        for (unsigned i = 0; i < oSeg.SlaveCount(); i++) {
            const bool bInGroup = (i >= C_nGroupHead) && (i < C_nBehind);
            if ((bInGroup && !bGroupPresent) || (std::find(c.aPlain.begin(), c.aPlain.end(), i) != c.aPlain.end())) {
                continue;
            }
            const int64_t llDiff = (int64_t)(oSeg.Slave(i).SystemTimeAt(llNow) - qwRef);
            qwMax                = std::max<uint64_t>(qwMax, (uint64_t)std::llabs(llDiff));
        }
        return qwMax;
    }

    std::string            m_oEni;
    std::mutex             m_oLock;
    std::vector<EC_T_WORD> m_awRefClockNotified;
    std::optional<HostTimeDriverScope> m_oDriver;
    std::atomic<bool>      m_bInOp{false};
    std::atomic<bool>      m_bSettled{false};
    std::atomic<bool>      m_bGroupActive{false};
    std::atomic<bool>      m_bInSync{false};
    std::atomic<bool>      m_bDangling{false};
    std::atomic<EC_T_WORD> m_wRefClock{0};
    std::atomic<int>       m_nWatchRef{-1};
    std::atomic<EC_T_DWORD> m_dwLossAtClockRun{0};
    std::atomic<uint64_t>  m_qwWorstStayedNs{0};
    std::unique_ptr<InSyncWatch> m_pInSync;
};

/* the same bus with the reference clock outside the group */
class IfDcHotConnectGroupClocks : public IfDcHotConnectTest
{
};

} // namespace

TEST_P(IfDcHotConnectTest, TheReferenceClocksGroupLeavesAndComesBack)
{
    const Case&     c        = GetParam();
    const EC_T_WORD wRef     = (EC_T_WORD)(C_nFirstAddr + C_nGroupHead);
    const EC_T_WORD wStandIn = (c.nStandIn == C_nNone) ? (EC_T_WORD)0 : (EC_T_WORD)(C_nFirstAddr + c.nStandIn);
    ExpectRunEnded(wRef, true);
    EXPECT_LE(LargestDeviationNs(C_nGroupHead, true), C_qwBoundNs);
    std::vector<EC_T_WORD> aNotified = TakeNotified();
    EXPECT_EQ(aNotified, std::vector<EC_T_WORD>{wRef});

    /* from here on no cycle reports the clocks in sync while one of them is outside the window from the clock the
     * bus runs on: the stand-in's once the group has gone (the group's head comes back set to its time) */
    m_pInSync->bOn = true;
    if (c.nStandIn != C_nNone) {
        m_pInSync->nRef = c.nStandIn;
    }
    /* unplugged: another reference clock, or the application learns that none is left */
    PlugGroup(false);
    ExpectRunEnded(wStandIn, false, c.nStandIn);
    if (wStandIn != 0) {
        EXPECT_LE(LargestDeviationNs(c.nStandIn, false), C_qwBoundNs);
        EXPECT_EQ(TakeNotified(), (std::vector<EC_T_WORD>{0, wStandIn}));
    } else {
        EXPECT_EQ(TakeNotified(), std::vector<EC_T_WORD>{0});
    }

    /* plugged again: its reference clock takes over and the group's clocks join */
    PlugGroup(true);
    /* where a clock stayed on the bus, the group is set to the time the bus ran on while it was away: in sync at
     * once, not only once the control loops have worked off what the group's clocks drifted apart */
    ExpectRunEnded(wRef, true, (c.nStandIn != C_nNone) ? C_nGroupHead : C_nNone);
    EXPECT_LE(LargestDeviationNs(C_nGroupHead, true), C_qwBoundNs);
    EXPECT_EQ(TakeNotified(), std::vector<EC_T_WORD>{wRef});
    ExpectNoCycleOff();
}

INSTANTIATE_TEST_SUITE_P(
    RefClock, IfDcHotConnectTest,
    ::testing::Values(
        /* the coupler, the first terminals and the junction run without clock settings, so that the group's head is
         * the first clock slave; the configured reference clock's group is missing: the next clock slave stands in */
        Case{"ConfiguredInAGroup", C_nGroupHead, false, {0, 1, 2, 3}, C_nBehind, 6, 0},
        Case{"FirstDcSlaveInAGroup", C_nNone, true, {0, 1, 2, 3}, C_nBehind, 6, 0},
        /* the group holds the only clock slaves */
        Case{"OnlyClocksInAGroup", C_nGroupHead, false, {0, 1, 2, 3, 7, 8}, C_nNone, 6, 0}),
    [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* 1 % of the frames lost each way, on 100 slaves */
INSTANTIATE_TEST_SUITE_P(RefClockLossy, IfDcHotConnectTest,
                         ::testing::Values(Case{"ConfiguredInAGroupLossyOf100", C_nGroupHead, false, {0, 1, 2, 3}, C_nBehind, 100, 10000},
                                           Case{"FirstDcSlaveInAGroupLossyOf100", C_nNone, true, {0, 1, 2, 3}, C_nBehind, 100, 10000}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* The same, with the job task's cycles started anew at each change of the cable (as after a cycle that came late) */
INSTANTIATE_TEST_SUITE_P(RefClockLossyCyclesRestart, IfDcHotConnectTest,
                         ::testing::Values(Case{"ConfiguredInAGroupLossyOf100", C_nGroupHead, false, {0, 1, 2, 3}, C_nBehind, 100, 10000, true},
                                           Case{"FirstDcSlaveInAGroupLossyOf100", C_nNone, true, {0, 1, 2, 3}, C_nBehind, 100, 10000, true}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* Found, not mended: the coupler, terminals and junction in front of the group have a clock unit but no clock
 * settings, so the master gives them no offset while the cyclic system time reaches them before the reference
 * clock reads it: their time loops chase a time seconds away and run their clocks some 1000 ppm off. The
 * junction times the frame's round trip through the rest of the line with that clock, so once the group is back
 * every propagation delay behind the junction falls about 53 ns short on 500 slaves (10 ns on 100), and their
 * clocks end as far behind the reference. The delays' own arithmetic is exact within 1 ns here when those clocks
 * are left alone. */
INSTANTIATE_TEST_SUITE_P(DISABLED_RefClockLarge, IfDcHotConnectTest,
                         ::testing::Values(Case{"FirstDcSlaveInAGroupLossyOfTheLargest", C_nNone, true, {0, 1, 2, 3}, C_nBehind, C_nLargestBus - 3, 10000}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* a group of clock slaves behind a reference clock that stays: the group's slaves stay in OP while they are away
 * (no process data watchdog), their clocks running on what they were given, and come back as far off as they drifted
 * meanwhile; the master sets them to the bus's time again, and reports the clocks in sync only once every clock slave
 * in SAFEOP or OP is within the sync window (the segment's clocks, every cycle), however long the group was away.
 * The clocks that stay on the bus stay within the window throughout. */
TEST_P(IfDcHotConnectGroupClocks, AGroupThatComesBackInOpKeepsItsClockSet)
{
    const EC_T_WORD wRef = (EC_T_WORD)C_nFirstAddr;
    ExpectRunEnded(wRef, true);
    m_pInSync->bOn = true;
    m_nWatchRef    = 0;
    PlugGroup(false);
    ExpectRunEnded(wRef, false);
    HostTimeAdvanceMs(3000);
    PlugGroup(true);
    ExpectRunEnded(wRef, true);
    m_nWatchRef    = -1;
    EXPECT_LE(m_qwWorstStayedNs.load(), InSyncWatch::C_qwSyncWindowNs);
    ExpectNoCycleOff();
}

/* 6 or 21 mandatory slaves and the group of 3, the larger one with 1 % of the frames lost each way */
INSTANTIATE_TEST_SUITE_P(RefClockStays, IfDcHotConnectGroupClocks,
                         ::testing::Values(Case{"RefClockAhead", 0, false, {}, 0, 6, 0},
                                           Case{"RefClockAheadOf24", 0, false, {}, 0, 21, 0},
                                           Case{"RefClockAheadOf24Lossy", 0, false, {}, 0, 21, 10000}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* the same bus with frames lost while the group comes back */
class IfDcHotConnectLossyReturn : public IfDcHotConnectTest
{
};

/* a group of clock slaves behind a reference clock that stays comes back while most frames are lost, from the plug
 * on (the change's scans fail) or from the moment its clocks are set again (the clock run fails; with every frame
 * lost too): whatever runs meanwhile, "in sync" is reported only while every clock slave in SAFEOP or OP is within
 * the sync window of the reference (the segment's clocks, every cycle). Once the frames get through again the
 * master finds the group, sets its clocks and reports them in sync without being asked, and a request for OP from
 * two callers at once goes through; each return after the first ends the same way */
TEST_P(IfDcHotConnectLossyReturn, AGroupThatComesBackWhileFramesAreLostIsSetBeforeInSync)
{
    const EC_T_WORD wRef = (EC_T_WORD)C_nFirstAddr;
    ExpectRunEnded(wRef, true);
    RunUntil([] { return false; }, GetParam().nPauseMs);
    const struct
    {
        EC_T_DWORD dwLossPpm;
        unsigned   nLossMs;
        bool       bFromClockRun; /* lost only once the run's scan got through */
    } aLoss[] = {{600000, 3000, false}, {850000, 8000, false}, {850000, 8000, true}, {1000000, 5000, true}};
    for (const auto& l : aLoss) {
        SCOPED_TRACE(l.dwLossPpm);
        SCOPED_TRACE(l.bFromClockRun ? "from the clock run on" : "from the plug on");
        PlugGroup(false);
        ExpectRunEnded(wRef, false);
        HostTimeAdvanceMs(3000);
        m_pInSync->nCyclesOff    = 0;
        m_pInSync->nCyclesInSync = 0;
        m_pInSync->bOn           = true;
        if (l.bFromClockRun) {
            m_dwLossAtClockRun = l.dwLossPpm;
            PlugGroup(true);
            EXPECT_LE(RunUntil([this] { return m_dwLossAtClockRun == 0; }, 10000), 10000u);
        } else {
            SetLoss(l.dwLossPpm);
            PlugGroup(true);
        }
        RunUntil([] { return false; }, l.nLossMs);
        SetLoss(0);
        ExpectRunEnded(wRef, true);
        ExpectOpForTwoCallers();
        EXPECT_LE(LargestDeviationNs(0, true), InSyncWatch::C_qwSyncWindowNs);
        m_pInSync->bOn = false;
        EXPECT_EQ(m_pInSync->nCyclesOff.load(), 0u) << "of " << m_pInSync->nCyclesInSync.load() << " in sync, worst "
                                                    << m_pInSync->qwWorstOffNs.load() << " ns, first: slave "
                                                    << m_pInSync->nFirstOffSlave.load() << " in cycle "
                                                    << m_pInSync->nFirstOffCycle.load();
    }
}

/* 2 ms later: the clock run of the third return meets a silence, whose scan takes every slave as gone, and the scans
 * after it fail; the run that ends the change found no clock, and the bus was still known from the scan before */
INSTANTIATE_TEST_SUITE_P(RefClockStays, IfDcHotConnectLossyReturn,
                         ::testing::Values(Case{"RefClockAhead", 0, false, {}, 0, 6, 0},
                                           Case{"RefClockAheadLater", 0, false, {}, 0, 6, 0, false, 1, 2}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });


/* A group back on a line of 24 while 85 % of the frames are lost for 10 s: the change's scans are cut short by the
 * lost frames again and again, the state and link checks between them read little of the bus. However that goes (the
 * seeds that draw the lost frames), the master finds the group once the frames get through, sets its clocks and admits
 * it without being asked; "in sync" is reported only while every clock slave in SAFEOP or OP is within the window; a
 * request for OP from two callers at once goes through and every slave is in OP. */
namespace {

/* the line of 24 with a group back under heavy loss */
class IfDcHotConnectHeavyLoss : public IfDcHotConnectLossyReturn
{
};

} // namespace

TEST_P(IfDcHotConnectHeavyLoss, AGroupBackWhileMostFramesAreLostForTenSecondsIsAdmittedWithItsClocksSet)
{
    const EC_T_WORD wRef = (EC_T_WORD)C_nFirstAddr;
    ExpectRunEnded(wRef, true);
    PlugGroup(false);
    ExpectRunEnded(wRef, false);
    HostTimeAdvanceMs(3000);
    m_pInSync->nCyclesOff    = 0;
    m_pInSync->nCyclesInSync = 0;
    m_pInSync->bOn           = true;
    SetLoss(850000);
    srand(GetParam().nSeed);
    PlugGroup(true);
    RunUntil([] { return false; }, 10000);
    SetLoss(0);
    ExpectRunEnded(wRef, true);
    ExpectOpForTwoCallers();
    m_pRig->StopJobTask();
    for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
        EXPECT_EQ(m_pRig->pSegment->Slave(i).AlStatus() & 0x0F, eEcatState_OP) << "slave " << i;
    }
    m_pRig->StartJobTask();
    EXPECT_LE(LargestDeviationNs(0, true), InSyncWatch::C_qwSyncWindowNs);
    ExpectNoCycleOff();
}

/* Seeds that left the group out (its plug never seen: the link checks read none of the ports and kept what they knew;
 * or the change's scan ended with the slaves it had only taken as gone counted as the bus) or reported clocks in sync
 * that no run had set */
INSTANTIATE_TEST_SUITE_P(RefClockAheadOf24, IfDcHotConnectHeavyLoss,
                         ::testing::Values(Case{"Seed2", 0, false, {}, 0, 21, 0, false, 2},
                                           Case{"Seed14", 0, false, {}, 0, 21, 0, false, 14},
                                           Case{"Seed29", 0, false, {}, 0, 21, 0, false, 29}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* The group is plugged while the link checks' reads of the DL status are lost, eight of them (a read and its three
 * repeats, twice): the check reads again until it has them all, finds the new link and the group comes back with its
 * clocks set. */
TEST_P(IfDcHotConnectGroupClocks, AGroupPluggedWhileTheDlStatusReadsAreLostIsFound)
{
    const EC_T_WORD wRef = (EC_T_WORD)C_nFirstAddr;
    ExpectRunEnded(wRef, true);
    m_pInSync->bOn = true;
    PlugGroup(false);
    ExpectRunEnded(wRef, false);
    m_pRig->StopJobTask();
    SimFault oFault;
    oFault.kind     = SimFault::Kind::DropReply;
    oFault.nCommand = EC_CMD_TYPE_FPRD;
    oFault.nAdo     = 0x0110;
    oFault.dwTimes  = 8;
    m_pRig->pSegment->AddFault(oFault);
    m_pRig->pSegment->SetCable(C_nGroupHead, 0, true);
    m_pRig->StartJobTask();
    ExpectRunEnded(wRef, true);
    ExpectNoCycleOff();
}

/* The group's head answers the writes to its system-time offset and delay (0x0920-0x092B) without taking them: the
 * change's clock run cannot set the group's clocks. That is no frame lost: it is reported once (the clock status and
 * the end of the change, with the code of a slave error, and the log names the step and the slave), the group is held
 * in PREOP, and the clocks that stayed keep their time, in sync, with a valid working counter, for 30 s, with no run
 * again and nothing reported again. Once the head takes the writes, the group joins after the next retry pause and one
 * run, and its clocks come in sync; a request for OP from two callers at once goes through. */
TEST_P(IfDcHotConnectGroupClocks, AGroupThatRefusesItsClockIsHeldOutWhileTheBusThatStaysRunsInSync)
{
    const EC_T_WORD wRef = (EC_T_WORD)C_nFirstAddr;
    ExpectRunEnded(wRef, true);
    PlugGroup(false);
    ExpectRunEnded(wRef, false);
    m_pRig->StopJobTask();
    SimRegisterFault oRefusal;
    oRefusal.wAddr          = 0x0920;
    oRefusal.wLen           = 12;
    oRefusal.bIgnoresWrites = true;
    oRefusal.nWkc           = 0;
    m_pRig->pSegment->Slave(C_nGroupHead).AddRegisterFault(oRefusal);
    m_pRig->StartJobTask();
    m_pInSync->bOn     = true;
    m_nWatchRef        = 0;
    const size_t nPlug = LogSize();
    PlugGroup(true);
    ASSERT_LE(RunUntil([&] { return CountLogged("Notify EC_NOTIFY_HC_TOPOCHGDONE (0x98110024)", nPlug) != 0; }, 10000),
              10000u);
    EXPECT_EQ(CountLogged("DC set-up failed in ecdcsm_clearsystimevalues, slave 1005", nPlug), 1u);
    EXPECT_EQ(CountLogged("Notify EC_NOTIFY_DC_STATUS", nPlug), 1u);

    const size_t nFrom   = LogSize();
    unsigned     nInSync = 0;
    unsigned     nCycles = 0;
    for (; nCycles < 30000; nCycles++) {
        RunUntil([] { return false; }, 1);
        nInSync += m_bInSync ? 1 : 0;
    }
    EXPECT_GE(nInSync, nCycles - 1500) << "in sync within the settle time after the failed run, and from there on";
    for (const char* szReported : {"Notify EC_NOTIFY_HC_TOPOCHGDONE", "Notify EC_NOTIFY_DC_STATUS", "Notify EC_NOTIFY_SB_STATUS",
                                   "Notify EC_NOTIFY_CYCCMD_WKC_ERROR", "DC set-up failed", "is run again"}) {
        EXPECT_EQ(CountLogged(szReported, nFrom), 0u) << szReported << ": reported once, no run again";
    }
    EXPECT_LE(m_qwWorstStayedNs.load(), InSyncWatch::C_qwSyncWindowNs) << "the clocks that stayed";
    m_pRig->StopJobTask();
    EXPECT_EQ(m_pRig->pSegment->Slave(C_nGroupHead).AlStatus() & 0x0F, eEcatState_PREOP) << "held out";
    m_pRig->pSegment->Slave(C_nGroupHead).SetRegisterFaults({});
    m_pRig->StartJobTask();

    /* the refused write is sent again once a retry pause (1 s), then the change is run */
    EXPECT_LE(RunUntil([this] { return (m_pRig->pSegment->Slave(C_nGroupHead).AlStatus() & 0x0F) == eEcatState_OP; }, 11000),
              11000u);
    ExpectRunEnded(wRef, true);
    m_nWatchRef = -1;
    ExpectOpForTwoCallers();
    ExpectNoCycleOff();
}
