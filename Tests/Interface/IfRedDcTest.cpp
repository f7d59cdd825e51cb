/*
 * Distributed clocks on a cable-redundancy ring: the master opens the ring at
 * the last slave's port before the receive times are latched and closes it
 * again afterwards, so that the delays written are the segment's true ones;
 * the red line is out of service meanwhile and nobody hears of a line break.
 * A ring with a break at start is left alone. A frame of the port steps lost
 * once is made good; a close that is lost every time ends the start-up with
 * its code, the port open again. Large rings with frames lost at random.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "ClockWrap.h"
#include "DriftingClocks.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcNotification.h"
#include "EcRedDevice.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "SimEniNetwork.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const uint8_t    C_byCmdNop  = 0;
const uint8_t    C_byCmdFprd = 4;
const uint8_t    C_byCmdFpwr = 5;
const uint8_t    C_byRedPort = 1;  /* the segment closes the ring at the last slave's port B */
const uint8_t    C_byMainLine = 0; /* the segment's master ports */
const uint8_t    C_byRedLine  = 1;
const uint8_t    C_byLoopClosed = 3;

/* a generated DC bus closed to a ring over both master ports, its line-break notifications counted */
class DcRing
{
public:
    explicit DcRing(unsigned nSlaves)
        : m_oEni(GenerateEni(nSlaves, false, true)), oRig(0, false, &m_oEni, DriftingClocks, true)
    {
        /* one call takes the ring through the clocks' start-up: long in real time under the sanitizers */
        HostWatchdogSetLimitMs(120000);
        oRig.oParms.dwMaxBusSlaves = nSlaves + 16;
        oRig.CreateInstance();
        oRig.fnAfterCycle = [this](CQuorInterface&) { Sample(); };
    }
    ~DcRing() { oRig.StopJobTask(); }

    CZentrel&             Master() { return *oRig.pIf->m_oVelEcatDesc.poMaster; }
    CEcDistributedClocks& Clocks() { return *Master().m_pDistributedClks; }
    size_t                RedSlave() const { return oRig.pSegment->SlaveCount() - 1; }

    /* configured, a client registered, the frame loss set, in INIT with the bus scanned (the clocks not yet set up), then oFault
     * added and the request for OP; its result */
    EC_T_DWORD ToOp(EC_T_DWORD dwLossPpm = 0, const SimFault* pFault = nullptr)
    {
        if ((oRig.dwInitResult != EC_E_NOERROR) || (oRig.Configure() != EC_E_NOERROR)) {
            return EC_E_ERROR;
        }
        EC_T_REGISTERRESULTS oReg;
        if (oRig.oApi.Run([&] { return oRig.pIf->RegisterClient(&DcRing::Notify, this, &oReg); }) != EC_E_NOERROR) {
            return EC_E_ERROR;
        }
        SetLoss(dwLossPpm);
        oRig.StartJobTask();
        EC_T_DWORD dwRes =
            oRig.oApi.Run([this] { return oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); });
        oRig.StopJobTask();
        if ((dwRes != EC_E_NOERROR) || Clocks().m_bDCInitialized) {
            return EC_E_ERROR;
        }
        if (pFault != nullptr) {
            oRig.pSegment->AddFault(*pFault);
        }
        oRig.StartJobTask();
        dwRes = oRig.oApi.Run([this] { return oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
        oRig.StopJobTask();
        return dwRes;
    }

    /* frames lost at random on both lines, both ways (job task held) */
    void SetLoss(EC_T_DWORD dwLossPpm)
    {
        for (CEcDeviceBase* pDevice : {static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcDevice),
                                       static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcRedDevice)}) {
            pDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
            pDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
        }
    }

    /* the delays the master wrote against the true way of a frame from the slave whose time the others take,
     * which a frame sent on that line alone shows: on the main line from the reference clock, on the red line of a
     * broken ring from the first slave behind the break, nFrom (job task held; the master sees its reply as a
     * stray) */
    void ExpectTrueDelays(uint8_t byLine = C_byMainLine, size_t nFrom = 0)
    {
        SimSegment&          s = *oRig.pSegment;
        const size_t         nTo = (byLine == C_byMainLine) ? s.SlaveCount() : RedSlave() + 1;
        std::vector<uint8_t> aFrame(14 + 2 + 12, 0);
        std::fill(aFrame.begin(), aFrame.begin() + 6, 0xFF);
        aFrame[12] = 0x88;
        aFrame[13] = 0xA4;
        aFrame[14] = 12; /* one NOP datagram without data */
        aFrame[15] = 0x10;
        s.Send(byLine, aFrame.data(), aFrame.size());
        for (size_t i = nFrom + 1; i < nTo; i++) {
            const int64_t llTrue = s.LastProcessingNs(i) - s.LastProcessingNs(nFrom);
            EXPECT_NEAR((double)llTrue, (double)s.Slave(i).Reg32(0x0928), 5.0) << "slave " << i;
        }
    }
    /* the red port's loop control at the slave now and when the receive times were latched */
    uint8_t RedLoopNow() { return (uint8_t)((oRig.pSegment->Slave(RedSlave()).Reg16(0x0100) >> (8 + 2 * C_byRedPort)) & 3); }
    uint8_t RedLoopAtLatch() { return (uint8_t)((oRig.pSegment->Slave(RedSlave()).LoopControlAtLatch() >> (2 * C_byRedPort)) & 3); }
    /* the ring is whole again on both sides: the port open, the red line in service, notifications on */
    void ExpectRingClosedAgain()
    {
        EXPECT_NE(C_byLoopClosed, RedLoopNow());
        CEcRedDevice* pRed = oRig.pIf->m_oVelEcatDesc.poEcRedDevice;
        EXPECT_FALSE(pRed->IsLinkStatusForced());
        EXPECT_EQ(eLinkStatus_OK, pRed->GetLinkStatusStored());
        EXPECT_TRUE(Master().m_bRedNotifyActive);
    }

    std::atomic<int> nLineBreaks{0};
    /* while watching: the worst distance of a clock from the reference clock's on the segment's true times, over
     * the cycles seen */
    std::atomic<bool>     bWatch{false};
    std::atomic<uint64_t> qwWorstNs{0};

private:
    /* on the job task after each cycle */
    void Sample()
    {
        if (!bWatch) {
            return;
        }
        qwWorstNs = std::max<uint64_t>(qwWorstNs, WorstClockDistanceNs(*oRig.pSegment));
    }

    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        DcRing* pThis = static_cast<DcRing*>(pParms->pCallerData);
        if (dwCode == EC_NOTIFY_RED_LINEBRK) {
            pThis->nLineBreaks++;
        }
        return EC_E_NOERROR;
    }

    std::string m_oEni;

public:
    InterfaceOnBusRig oRig;
};

} // namespace

TEST(IfRedDc, ARingGoesToOpInSyncWithTheTrueDelaysMeasuredOnTheOpenedRing)
{
    DcRing r(10);
    ASSERT_EQ(EC_E_NOERROR, r.ToOp());
    EXPECT_TRUE(r.Clocks().m_bInSync);
    EXPECT_EQ(C_byLoopClosed, r.RedLoopAtLatch()) << "the receive times were latched on the opened ring";
    r.ExpectRingClosedAgain();
    EXPECT_FALSE(r.Master().m_bRedLineBreak);
    EXPECT_EQ(0, r.nLineBreaks.load()) << "opening the ring is no line break";
    /* the ring carries the process data on both lines again */
    r.oRig.StartJobTask();
    InterfaceOnBusRig::LetTimePass(200);
    r.oRig.StopJobTask();
    EXPECT_FALSE(r.Master().m_bRedLineBreak);
    EXPECT_EQ(10, r.Master().m_wRedNumSlavesOnMain);
    r.ExpectTrueDelays();
}

TEST(IfRedDc, ARingBrokenAtStartIsLeftAlone)
{
    DcRing r(10);
    r.oRig.pSegment->SetCable(6, 0, false);
    ASSERT_EQ(EC_E_NOERROR, r.ToOp());
    EXPECT_TRUE(r.Master().m_bRedLineBreak);
    EXPECT_TRUE(r.Clocks().m_bLineBreakAtStart);
    EXPECT_NE(C_byLoopClosed, r.RedLoopNow());
    EXPECT_NE(C_byLoopClosed, r.RedLoopAtLatch()) << "the red side's port stays as it was";
    EXPECT_FALSE(r.oRig.pIf->m_oVelEcatDesc.poEcRedDevice->IsLinkStatusForced());
    EXPECT_TRUE(r.Master().m_bRedNotifyActive);
    EXPECT_GE(r.nLineBreaks.load(), 1) << "the break is told";
}

/* a ring already broken when the clocks start: the slaves behind the break take the reference clock's time from
 * the red line, delayed by the red line's own way, and run with the reference within 50 ns (the segment's true
 * clocks after the controllers settled). There a frame passes each slave's processing unit on its way back from
 * the break, not on its way to it: the delays written are still the red line's true ones */
TEST(IfRedDc, ARingBrokenBeforeTheClocksStartRunsInSyncBehindTheBreak)
{
    const struct
    {
        unsigned nSlaves;
        unsigned nBreakAt;
    } aCases[] = {{10, 6}, {100, 50}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nSlaves);
        DcRing r(c.nSlaves);
        r.oRig.pSegment->SetCable(c.nBreakAt, 0, false);
        ASSERT_EQ(EC_E_NOERROR, r.ToOp());
        ASSERT_TRUE(r.Master().m_bRedLineBreak);
        r.oRig.StartJobTask();
        InterfaceOnBusRig::LetTimePass(3000);
        r.oRig.StopJobTask();
        EXPECT_TRUE(r.Clocks().m_bInSync);
        SimSegment&    s     = *r.oRig.pSegment;
        const int64_t  llNow = s.Now();
        const uint64_t qwRef = s.Slave(0).SystemTimeAt(llNow);
        for (size_t i = 1; i < s.SlaveCount(); i++) {
            const int64_t llDiff = (int64_t)(int32_t)(uint32_t)(s.Slave(i).SystemTimeAt(llNow) - qwRef);
            EXPECT_LE(std::llabs(llDiff), 50) << "slave " << i << (i >= c.nBreakAt ? " behind the break" : "");
        }
        r.ExpectTrueDelays(C_byRedLine, c.nBreakAt);
    }
}

/* frames lost at random on a broken ring: the slaves behind the break are sent the time of the cycle that carries
 * it, not the one a lost frame left behind, and stay as close to the reference clock as without loss (50 ns), on the
 * segment's true clocks in every cycle */
TEST(IfRedDc, FramesLostOnABrokenRingLeaveTheClocksBehindTheBreakAsCloseAsWithoutLoss)
{
    const struct
    {
        const char* szName;
        unsigned    nSlaves;
        unsigned    nBreakAt;
        bool        bBrokenAtStart;
        EC_T_DWORD  dwLossPpm;
    } aCases[] = {{"broken at the start, 1 %", 10, 6, true, 10000},
                  {"broken in OP, 1 %", 10, 6, false, 10000},
                  {"broken in OP, 5 %", 10, 6, false, 50000},
                  {"100 slaves broken in OP, 1 %", 100, 50, false, 10000}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        srand(5);
        DcRing r(c.nSlaves);
        if (c.bBrokenAtStart) {
            r.oRig.pSegment->SetCable(c.nBreakAt, 0, false);
            ASSERT_EQ(EC_E_NOERROR, r.ToOp(c.dwLossPpm));
            r.oRig.StartJobTask();
        } else {
            ASSERT_EQ(EC_E_NOERROR, r.ToOp());
            r.SetLoss(c.dwLossPpm);
            r.oRig.StartJobTask();
            InterfaceOnBusRig::LetTimePass(1000);
            r.oRig.pSegment->SetCable(c.nBreakAt, 0, false);
        }
        InterfaceOnBusRig::LetTimePass(3000);
        ASSERT_TRUE(r.Master().m_bRedLineBreak);
        r.bWatch = true;
        InterfaceOnBusRig::LetTimePass(3000);
        r.bWatch = false;
        r.oRig.StopJobTask();
        EXPECT_TRUE(r.Clocks().m_bInSync);
        EXPECT_LE(r.qwWorstNs.load(), 50u);
    }
}

/* Receive times of a ring near its slaves' 32-bit clock wraps. The scan latches on the closed ring: its frame leaves
 * the segment at the ring's far end and comes back through no slave's port B, which keeps a time of no latch (0);
 * with each processing-unit time a little after or before its wrap, that time lies within a bus cycle of it. The
 * start-up latches on the opened ring, where every third slave's clock wraps inside the frame's pass. The scan
 * finds the ring as it is and the clocks are set by their true delays; so are they by the start-up after it. */
TEST(IfRedDc, ARingWhoseClocksWrapNearTheLatchesIsScannedAndSetRight)
{
    DcRing     r(100);
    const auto pMoved = WrapClocksAtLatches(*r.oRig.pSegment, [](const LatchPass& o) {
        if (o.llFirstRxNs == o.llLastRxNs) {
            return o.llProcNs + (((o.nSlave % 2) == 0) ? -300000 : 300000);
        }
        return ((o.nSlave % 3) == 0) ? WrapInsidePass(o) : C_llNoWrap;
    });
    ASSERT_EQ(EC_E_NOERROR, r.ToOp());
    EXPECT_LE(200u, pMoved->load()) << "the scan's latch and the start-up's";
    for (const CEcBusSlave* p = r.Master().m_pBusTopology->m_pBusSlaveRoot; p != nullptr; p = p->m_pNext) {
        EXPECT_EQ(0, p->m_wInputPort) << "bus slave " << p->m_dwBusIndex;
        EXPECT_FALSE(p->m_wFlagField & EC_BSFLAG_LINE_CROSSED) << "bus slave " << p->m_dwBusIndex;
    }
    EXPECT_TRUE(r.Clocks().m_bInSync);
    r.ExpectTrueDelays();
    r.ExpectRingClosedAgain();
    /* the next start-up, from INIT again, measures on the same clocks */
    r.oRig.StartJobTask();
    EXPECT_EQ(EC_E_NOERROR, r.oRig.oApi.Run([&r] { return r.oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); }));
    EXPECT_EQ(EC_E_NOERROR, r.oRig.oApi.Run([&r] { return r.oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }));
    r.oRig.StopJobTask();
    EXPECT_TRUE(r.Clocks().m_bInSync);
    r.ExpectTrueDelays();
}

/* one frame of the port steps lost on its way out: the start-up makes it good */
struct LostFrame
{
    const char* szName;
    uint8_t     byCmd;
    uint16_t    wAdo;
    uint32_t    dwAfter; /* matching frames let through first */
};

class IfRedDcLost : public ::testing::TestWithParam<LostFrame>
{
};

TEST_P(IfRedDcLost, OneLostFrameOfThePortStepsIsMadeGood)
{
    const LostFrame& c = GetParam();
    DcRing r(10);
    SimFault oFault;
    oFault.kind     = SimFault::Kind::DropFrame;
    oFault.nCommand = c.byCmd;
    oFault.nAdo     = c.wAdo;
    oFault.dwAfter  = c.dwAfter;
    ASSERT_EQ(EC_E_NOERROR, r.ToOp(0, &oFault));
    EXPECT_TRUE(r.Clocks().m_bInSync);
    r.ExpectTrueDelays();
    EXPECT_EQ(C_byLoopClosed, r.RedLoopAtLatch());
    r.ExpectRingClosedAgain();
    EXPECT_EQ(0, r.nLineBreaks.load());
}

INSTANTIATE_TEST_SUITE_P(Steps, IfRedDcLost,
                         ::testing::Values(LostFrame{"close", C_byCmdFpwr, 0x0100, 0},
                                           LostFrame{"nop_after_close", C_byCmdNop, 0x0000, 0},
                                           LostFrame{"dl_status", C_byCmdFprd, 0x0110, 0},
                                           LostFrame{"open", C_byCmdFpwr, 0x0100, 1},
                                           LostFrame{"dl_status_after_open", C_byCmdFprd, 0x0110, 1},
                                           LostFrame{"event_mask", C_byCmdFpwr, 0x0200, 0}),
                         [](const ::testing::TestParamInfo<LostFrame>& i) { return std::string(i.param.szName); });

TEST(IfRedDc, ACloseLostEveryTimeEndsTheStartUpWithItsCodeAndThePortOpenAgain)
{
    DcRing r(10);
    SimFault oFault;
    oFault.kind     = SimFault::Kind::DropFrame;
    oFault.nCommand = C_byCmdFpwr;
    oFault.nAdo     = 0x0100;
    oFault.dwTimes  = 0;
    const EC_T_DWORD dwRes = r.ToOp(0, &oFault);
    EXPECT_NE(EC_E_NOERROR, dwRes);
    EXPECT_LE(r.oRig.oApi.LastCallUs() / 1000, (uint64_t)C_dwStateTimeoutMs + 1);
    EXPECT_EQ(EC_E_TIMEOUT, r.Clocks().m_dwDCResult);
    r.oRig.pSegment->ClearFaults();
    /* the reopening write was lost as well: only the master's side is whole again */
    CEcRedDevice* pRed = r.oRig.pIf->m_oVelEcatDesc.poEcRedDevice;
    EXPECT_FALSE(pRed->IsLinkStatusForced());
    EXPECT_TRUE(r.Master().m_bRedNotifyActive);
}

TEST(IfRedDc, AStartUpFailingWhileTheRingIsOpenClosesItBeforeItEnds)
{
    DcRing r(10);
    /* no receive time can be read: the step ends the run after its repeats */
    SimFault oFault;
    oFault.kind     = SimFault::Kind::DropFrame;
    oFault.nCommand = C_byCmdFprd;
    oFault.nAdo     = 0x0900;
    oFault.dwTimes  = 0;
    EXPECT_NE(EC_E_NOERROR, r.ToOp(0, &oFault));
    EXPECT_EQ(EC_E_TIMEOUT, r.Clocks().m_dwDCResult);
    EXPECT_EQ(C_byLoopClosed, r.RedLoopAtLatch()) << "the ring was open";
    r.ExpectRingClosedAgain();
    EXPECT_EQ(0, r.nLineBreaks.load());
}

TEST(IfRedDc, LargeRingsWithFramesLostGoToOpInSync)
{
    srand(11);
    DcRing r(100);
    ASSERT_EQ(EC_E_NOERROR, r.ToOp(10000));
    EXPECT_TRUE(r.Clocks().m_bInSync);
    r.ExpectTrueDelays();
    EXPECT_EQ(C_byLoopClosed, r.RedLoopAtLatch());
    r.ExpectRingClosedAgain();
}
