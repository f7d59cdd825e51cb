/* Distributed clocks brought up with the master on buses mirrored from generated ENIs, judged by the segment's
 * clock model: the propagation delays written against the true delays of the frame, the offsets written against
 * the true clocks before any clock loop has run, every slave's system time against the reference clock's, SYNC0
 * running from the start time written, on a line and behind junctions; the reference clock's choice and loss,
 * sync-window monitoring, no working-counter fault for a clock datagram sent as NOP, and runs that meet lost
 * frames, a slave that does not latch or answer, or a queue that refuses. */
#include "MasterSmRig.h"
#include "ClockWrap.h"
#include "LargestBus.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSlave.h"
#include "EcFrameTypes.h"
#include "EniGenerator.h"
#include "QueueRefusal.h"
#include "SimEniNetwork.h"

#include <cstdlib>

namespace {

const EC_T_WORD C_wInit  = 1;
const EC_T_WORD C_wPreop = 2;
const EC_T_WORD C_wOp    = 8;
/* jobs of 1 ms a DC start-up may take: eight latches, the burst of 10000 datagrams, the settle time */
const int C_nDcStartJobs = 6000;

/* drifts from -100 to +100 ppm over the line and clocks that started anywhere. The processing unit adds its
 * 10 ns to the forwarding delay, as the master assumes: receive times cannot show a frame's way through a slave
 * apart from its way back, so a larger difference would be an error no master could measure. */
std::function<void(SimEniNetwork&)> DriftingClocks(unsigned nSlaves, size_t n32Bit = SIZE_MAX)
{
    return [nSlaves, n32Bit](SimEniNetwork& n) {
        for (size_t i = 0; i < nSlaves; i++) {
            n.Config(i).dwForwardDelayNs    = 100;
            n.Config(i).dwProcessingDelayNs = 110;
            n.Config(i).dDriftPpm      = -100.0 + 200.0 * (double)i / (double)(nSlaves - 1);
            n.Config(i).llClockStartNs = (int64_t)(i * 7919u % 1000u) * 1000003;
            n.Config(i).bDc64          = (i != n32Bit);
        }
    };
}

/* the difference of two system times as a slave of that width sees it: a 32-bit clock's low words */
int64_t ClockDiff(const SimSlave& s, uint64_t qwA, uint64_t qwB)
{
    return s.Config().bDc64 ? (int64_t)(qwA - qwB) : (int64_t)(int32_t)(uint32_t)(qwA - qwB);
}

struct DcBus : EniDoc, BusMaster
{
    DcBus(unsigned nSlaves, const std::function<void(SimEniNetwork&)>& fnVary)
        : EniDoc{GenerateEni(nSlaves, false, true)}, BusMaster(Varied(Options(), fnVary))
    {
    }
    DcBus(const std::string& oDoc, const std::function<void(SimEniNetwork&)>& fnVary,
          const std::function<void(EC_T_INTFEATUREFIELD_DESC&)>& fnFeatures = nullptr)
        : EniDoc{oDoc}, BusMaster(Varied(Options(), fnVary, fnFeatures))
    {
    }
    static MasterOnBusOptions Varied(MasterOnBusOptions o, const std::function<void(SimEniNetwork&)>& fnVary,
                                     const std::function<void(EC_T_INTFEATUREFIELD_DESC&)>& fnFeatures = nullptr)
    {
        o.fnVary     = fnVary;
        o.fnFeatures = fnFeatures;
        /* room for the largest bus */
        o.fnParms    = [](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxBusSlaves = 512; };
        return o;
    }
    /* the status the last clock notification of the master carried */
    EC_T_DWORD LastDcStatus() const
    {
        const NotificationRecord* p = oSink.Last(EC_NOTIFY_DC_STATUS);
        return ((p == nullptr) || (p->aPayload.size() < 4)) ? 0xFFFFFFFFu : EcGetDword(p->aPayload.data());
    }
    CEcDistributedClocks& Clocks() const { return *pMaster->m_pDistributedClks; }
    /* the largest difference of any slave's system time from the reference clock's, now, in the segment */
    uint64_t LargestDeviationNs() const
    {
        const int64_t     llNow = pSegment->Now();
        const SimSlave&   oRef  = pSegment->Slave(0);
        uint64_t          qwMax = 0;
        for (size_t i = 1; i < pSegment->SlaveCount(); i++) {
            const SimSlave& s      = pSegment->Slave(i);
            const int64_t   llDiff = ClockDiff(s, s.SystemTimeAt(llNow), oRef.SystemTimeAt(llNow));
            qwMax = std::max<uint64_t>(qwMax, (uint64_t)std::llabs(llDiff));
        }
        return qwMax;
    }
};

/* the delays the master wrote against the frame's true way from the reference clock, as the reference clock
 * counts it: the system time runs at its pace, which along 500 slaves at 100 ppm is 5 ns off the segment's */
void ExpectTrueDelays(DcBus& r)
{
    const SimSlave& oRef = r.pSegment->Slave(0);
    const int64_t   llAtRef = r.pSegment->LastProcessingNs(0);
    for (size_t i = 1; i < r.pSegment->SlaveCount(); i++) {
        const int64_t llTrue = (int64_t)(oRef.SystemTimeAt(r.pSegment->LastProcessingNs(i)) - oRef.SystemTimeAt(llAtRef));
        const int64_t llWritten = r.pSegment->Slave(i).Reg32(0x0928);
        EXPECT_NEAR((double)llTrue, (double)llWritten, 5.0) << "slave " << i;
    }
}

/* SYNC0 of every slave runs from the start time the master wrote into it */
void ExpectSyncStarted(DcBus& r)
{
    for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
        const CEcSlave* pSlave = r.pMaster->m_ppEcSlave[i];
        EXPECT_TRUE(r.pSegment->Slave(i).SyncRunning()) << "slave " << i;
        EXPECT_EQ(pSlave->m_qwDcStartTime, r.pSegment->Slave(i).SyncStartTime()) << "slave " << i;
    }
}

/* INIT to OP with the clocks: in sync, the true delays, SYNC0 from its start time, the deviation bound a second
 * later */
void GoesToOpInSync(DcBus& r)
{
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
    EXPECT_TRUE(r.Clocks().m_bInSync);
    ExpectTrueDelays(r);
    ExpectSyncStarted(r);
    r.Jobs(1000);
    EXPECT_LE(r.LargestDeviationNs(), 50u);
}

} // namespace

/* the start-up's burst of drift-compensation datagrams lets every controller's clock take up the reference's
 * pace before the master waits for them to be in sync: right after it, every system time is within 100 ns of the
 * reference's, in the segment's truth (without the burst the clocks only start to pull together then) */
TEST(Dc, TheDriftBurstHasTheClocksTogetherWhenItEnds)
{
    DcBus r(10, DriftingClocks(10));
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.pMaster->RequestMasterSmState(C_wOp);
    int nJobs = 0;
    for (; nJobs < C_nDcStartJobs; nJobs++) {
        r.Job();
        if ((r.Clocks().m_eCurState == ecdcsm_waitforinsync) || r.Clocks().m_bInSync) {
            break;
        }
    }
    ASSERT_LT(nJobs, C_nDcStartJobs);
    EXPECT_LE(r.LargestDeviationNs(), 100u);
}

TEST(Dc, ALineOf10WithDriftingClocksGoesToOpInSync)
{
    /* one slave's clock is 32-bit only */
    DcBus r(10, DriftingClocks(10, 4));
    GoesToOpInSync(r);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
}

TEST(Dc, TheFirmwaresNetworkWithADcSlaveGoesToOpInSync)
{
    const std::string oDoc = FirmwaresDcEni();
    ASSERT_FALSE(oDoc.empty());
    DcBus r(oDoc, FirmwaresDcTimings);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
    EXPECT_TRUE(r.Clocks().m_bInSync);
    ASSERT_NE(nullptr, r.Clocks().m_pBusSlaveRefClock);
    EXPECT_EQ(1009, r.Clocks().m_pBusSlaveRefClock->m_wStationFixedAddress);
    EXPECT_TRUE(r.pSegment->Slave(r.pSegment->SlaveCount() - 1).SyncRunning());
    /* its only clock is the reference: the system-time difference read has nobody to ask and goes out as NOP,
     * in OP as on the way there and back, which is no working-counter fault */
    r.Jobs(200);
    r.Request(C_wInit, C_nDcStartJobs);
    EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
}


TEST(Dc, LargeBusesWithFramesLostGoToOpInSync)
{
    for (unsigned nSlaves : {100u, C_nLargestBus}) {
        SCOPED_TRACE(nSlaves);
        DcBus r(nSlaves, DriftingClocks(nSlaves));
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        /* 1 % of the frames each way */
        srand(7);
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 10000, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 10000, 0, 0);
        r.Request(C_wOp, 3 * C_nDcStartJobs);
        EXPECT_NE(0u, r.pDevice->TxFrameLoss()->GetLostFrameCounter());
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_TRUE(r.Clocks().m_bInSync);
        ExpectSyncStarted(r);
        /* along the line, the halved cable delays lose nothing that adds up */
        ExpectTrueDelays(r);
        r.Jobs(1000);
        EXPECT_LE(r.LargestDeviationNs(), 50u);
    }
}

TEST(Dc, AReferenceClockWithoutADcUnitEndsTheStartUpAndSaysWhy)
{
    DcBus r(4, [](SimEniNetwork& n) { n.Config(0).bDc = false; });
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wPreop, C_nDcStartJobs);
    EXPECT_EQ(EC_E_DC_REF_CLOCK_SYNC_OUT_UNIT_DISABLED, r.pMaster->m_dwMasterStateMachineResult);
    EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_TRUE(r.Logged("DC set-up failed in ecdcsm_start, slave 1001"));
    EXPECT_EQ(EC_E_DC_REF_CLOCK_SYNC_OUT_UNIT_DISABLED, r.LastDcStatus()) << "the application learns it too";
    EXPECT_EQ(nullptr, r.Clocks().m_pCurRequest);
}

/* a slave's system time offset (0x0920) written as the master would write it */
static void SetSystemTimeOffset(SimSlave& s, uint64_t qwOffset)
{
    std::vector<uint8_t> a(8);
    for (int i = 0; i < 8; i++) {
        a[i] = (uint8_t)(qwOffset >> (8 * i));
    }
    s.WriteMemory(0x0920, a);
}

TEST(Dc, SyncWindowMonitoringRaisesAndClearsInSync)
{
    DcBus r(10, DriftingClocks(10));
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_TRUE(r.Clocks().m_bInSync);
    /* a slave's system time jumps 20 us: it leaves the window of 1023 ns */
    SimSlave&      s        = r.pSegment->Slave(5);
    const uint64_t qwOffset = s.Reg64(0x0920);
    SetSystemTimeOffset(s, qwOffset + 20000);
    int nJobs = 0;
    for (; (nJobs < 100) && r.Clocks().m_bInSync; nJobs++) {
        r.Job();
    }
    EXPECT_FALSE(r.Clocks().m_bInSync);
    EXPECT_GT(r.Clocks().m_dwDeviation, 1023u);
    /* back where it was: in sync again once the settle time has passed */
    SetSystemTimeOffset(s, qwOffset);
    for (nJobs = 0; (nJobs < 3000) && !r.Clocks().m_bInSync; nJobs++) {
        r.Job();
    }
    EXPECT_TRUE(r.Clocks().m_bInSync);
    EXPECT_GE(nJobs, 1000) << "the settle time";
}

/* A clock run of a changed topology (as hot connect starts it once it has taken the change) switches the
 * monitoring off while it sets the clocks again: "in sync" is left at its start, since nothing measures the clocks
 * until it waits for them. Here a slave's clock jumps out of the window as the run starts; no job may report the
 * clocks in sync while it is out, and once it is back they are in sync after the settle time. */
TEST(Dc, AClockRunOfAChangedTopologyLeavesInSyncUntilTheClocksAreMeasuredAgain)
{
    DcBus r(10, DriftingClocks(10));
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_TRUE(r.Clocks().m_bInSync);
    SimSlave&      s        = r.pSegment->Slave(5);
    const uint64_t qwOffset = s.Reg64(0x0920);
    SetSystemTimeOffset(s, qwOffset + 20000);
    ASSERT_EQ(EC_E_NOERROR, r.Clocks().StartTopologyChanged());
    int nJobsOff = 0;
    auto fnJob   = [&] {
        r.Job();
        nJobsOff += (r.Clocks().m_bInSync && (r.LargestDeviationNs() > 1023u)) ? 1 : 0;
    };
    /* until the run waits for the clocks, and a while on */
    for (int nJobs = 0; (nJobs < C_nDcStartJobs) && (r.Clocks().m_eCurState != ecdcsm_waitforinsync) &&
                        (r.Clocks().m_pCurRequest != nullptr);
         nJobs++) {
        fnJob();
    }
    for (int nJobs = 0; nJobs < 100; nJobs++) {
        fnJob();
    }
    EXPECT_FALSE(r.Clocks().m_bInSync) << "a clock out of the window";
    SetSystemTimeOffset(s, qwOffset);
    int nJobs = 0;
    for (; (nJobs < 3000) && !r.Clocks().m_bInSync; nJobs++) {
        fnJob();
    }
    EXPECT_TRUE(r.Clocks().m_bInSync);
    EXPECT_GE(nJobs, 1000) << "the settle time";
    EXPECT_EQ(0, nJobsOff) << "jobs in sync with a clock out of the window";
}

TEST(Dc, ContinuousDelayCompensationMeasuresAgainAfter30Seconds)
{
    DcBus r(4, DriftingClocks(4));
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_TRUE(r.Clocks().m_bInSync);
    r.Clocks().ContDelayCompEnable(EC_TRUE);
    r.Jobs(29000);
    EXPECT_FALSE(r.Logged("DcSM('ecdcsm_dccontinuousmeasuring')"));
    r.Jobs(2000);
    EXPECT_TRUE(r.Logged("DcSM('ecdcsm_dccontinuousmeasuring')"));
    EXPECT_EQ(nullptr, r.Clocks().m_pDCReqContinuousMeasuring) << "the run ended and gave its slot back";
    EXPECT_FALSE(r.Clocks().m_oRequest[0].bUsed || r.Clocks().m_oRequest[1].bUsed);
    ExpectTrueDelays(r);
    EXPECT_TRUE(r.Clocks().m_bInSync);
    r.Clocks().ContDelayCompEnable(EC_FALSE);
}

namespace {

/* eight slaves with an EK1122 third, a branch at each of its free ports: the frame passes the slaves behind it
 * and comes back; 13 slaves in all */
const unsigned C_nJunctionBusSlaves = 8 + 3 + 2;
std::string JunctionBusEni(bool bBusShift)
{
    EniLayout oLayout;
    oLayout.nSlaves   = 8;
    oLayout.bDc       = true;
    oLayout.bBusShift = bBusShift;
    oLayout.nJunction = 3;
    oLayout.aGroups   = {{3, 'D', 3, 1, false}, {3, 'C', 2, 2, false}};
    return GenerateEni(oLayout);
}

std::string LineEni(unsigned nSlaves, bool bBusShift)
{
    EniLayout oLayout;
    oLayout.nSlaves   = nSlaves;
    oLayout.bDc       = true;
    oLayout.bBusShift = bBusShift;
    return GenerateEni(oLayout);
}

} // namespace

TEST(Dc, ABusWithJunctionsGetsTheTrueDelays)
{
    DcBus r(JunctionBusEni(false), DriftingClocks(C_nJunctionBusSlaves));
    GoesToOpInSync(r);
}

namespace {

/* A clock run, job by job until the master has sent every new clock its offset and delay, stopped there: no
 * system time has been distributed since the run began, so no clock has been steered since its latch. The
 * segment's instants it took: when the last receive-time latch passed each slave, and when the reference-time
 * read passed the reference clock (every frame of a job leaves at the job's time). */
struct OffsetsWritten
{
    std::vector<int64_t> aLatchNs;
    int64_t              llReadAtRefNs = -1;
    bool                 bWritten      = false;
};

OffsetsWritten RunUntilOffsetsWritten(DcBus& r)
{
    OffsetsWritten o;
    for (int nJobs = 0; (nJobs < C_nDcStartJobs) && !o.bWritten; nJobs++) {
        const bool              bLatch  = r.pMaster->m_bLatchReceiveTimesRequest != EC_FALSE;
        const ECDCSM_T_DCSTATES eBefore = r.Clocks().m_eCurState;
        r.Job();
        const ECDCSM_T_DCSTATES eAfter = r.Clocks().m_eCurState;
        /* the latch rides on the cyclic frame of every job that begins with it requested, until its answer,
         * which comes in the next job, ends the request */
        if (bLatch && r.pMaster->m_bLatchReceiveTimesRequest) {
            o.aLatchNs.clear();
            for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
                o.aLatchNs.push_back(r.pSegment->LastProcessingNs(i));
            }
        }
        if ((eAfter == ecdcsm_readreferencetime_wait) && (eBefore != eAfter)) {
            o.llReadAtRefNs = r.pSegment->LastProcessingNs(0);
        }
        /* the last offsets went out at the end of this job; the master sees them taken in the next one */
        o.bWritten = (eAfter == ecdcsm_writesystimevalues_wait);
    }
    return o;
}

/* at the instant the latching frame passed slave i, its system time is the reference clock's (slave 0) less the
 * frame's true way from the reference, which the slave's loop adds from the delay written */
void ExpectBehindTheReferenceByTheWay(const DcBus& r, const OffsetsWritten& o, size_t i)
{
    const SimSlave& oRef     = r.pSegment->Slave(0);
    const SimSlave& s        = r.pSegment->Slave(i);
    const int64_t   llAt     = o.aLatchNs[i];
    const int64_t   llWay    = ClockDiff(s, oRef.SystemTimeAt(llAt), oRef.SystemTimeAt(o.aLatchNs[0]));
    const int64_t   llBehind = ClockDiff(s, oRef.SystemTimeAt(llAt), s.SystemTimeAt(llAt));
    EXPECT_NEAR((double)llWay, (double)llBehind, 2.0) << "slave " << i;
}

} // namespace

/* The offsets the start-up writes, judged on the segment's true clocks before any clock loop has run (the loops
 * and the drift burst would heal an offset tens of microseconds off before anything else looks): every slave
 * behind the reference by the frame's true way at the latch; the reference's system time at the instant the
 * reference-time read passed it is the master's time when the read left, or with a start-time grid and a
 * controller, the grid's next point after it less the controller's set value. Drifting clocks started anywhere,
 * one of them 32 bits wide, on a line and behind a junction. */
TEST(Dc, TheOffsetsWrittenSetEveryClockToTheMastersTimeOnTheSegmentsTrueClocks)
{
    struct Row
    {
        const char* szCase;
        std::string oDoc;
        unsigned    nSlaves;
        EC_T_DWORD  dwGridNs; /* with the bus-shift controller; 0: no controller */
        EC_T_INT    nSetValNs;
    };
    const Row aRows[] = {
        {"a line of 10", LineEni(10, false), 10, 0, 0},
        {"behind a junction", JunctionBusEni(false), C_nJunctionBusSlaves, 0, 0},
        {"a line of 10 on a start-time grid", LineEni(10, true), 10, 700000, 300000},
        {"behind a junction on a start-time grid", JunctionBusEni(true), C_nJunctionBusSlaves, 700000, 300000},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        DcBus r(row.oDoc, DriftingClocks(row.nSlaves, 4));
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        if (row.dwGridNs != 0) {
            ASSERT_EQ(eDcmMode_BusShift, r.Clocks().m_eDcmMode);
            EC_T_DC_CONFIGURE oDc = {};
            ASSERT_EQ(EC_E_NOERROR, r.Clocks().GetConfig(&oDc));
            oDc.dwDcStartTimeGrid = row.dwGridNs;
            ASSERT_EQ(EC_E_NOERROR, r.Clocks().Configure(&oDc));
            EC_T_DCM_CONFIG oDcm       = {};
            oDcm.eMode                 = eDcmMode_BusShift;
            oDcm.u.BusShift.nCtlSetVal = row.nSetValNs;
            ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmConfigure(&oDcm));
        }
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        r.pMaster->RequestMasterSmState(C_wOp);
        const OffsetsWritten o = RunUntilOffsetsWritten(r);
        ASSERT_TRUE(o.bWritten);
        ASSERT_EQ(row.nSlaves, o.aLatchNs.size());
        ASSERT_GE(o.llReadAtRefNs, 0);
        const SimSlave& oRef = r.pSegment->Slave(0);
        for (size_t i = 0; i < row.nSlaves; i++) {
            ASSERT_EQ(0u, r.pSegment->Slave(i).Reg32(0x092C)) << "slave " << i << " has had a system time already";
        }
        /* the master's time as its link stamped the read when it sent it (this driver stamps no frame: 0) */
        uint64_t qwMasterTime = r.Clocks().m_qwReferenceTimeHost;
        if (row.dwGridNs != 0) {
            qwMasterTime += row.dwGridNs - qwMasterTime % row.dwGridNs - (uint64_t)(int64_t)row.nSetValNs;
        }
        EXPECT_EQ(0, ClockDiff(oRef, oRef.SystemTimeAt(o.llReadAtRefNs), qwMasterTime)) << "the reference clock";
        for (size_t i = 1; i < row.nSlaves; i++) {
            ExpectBehindTheReferenceByTheWay(r, o, i);
        }
    }
}

namespace {

/* every bus slave takes the frames in at port 0, as the generated lines are cabled */
void ExpectInputPortsZero(const DcBus& r)
{
    for (const CEcBusSlave* p = r.pMaster->m_pBusTopology->m_pBusSlaveRoot; p != nullptr; p = p->m_pNext) {
        EXPECT_EQ(0, p->m_wInputPort) << "bus slave " << p->m_dwBusIndex;
    }
}

} // namespace

/* The start-up latches the receive times eight times, and on a real bus one of them meets a slave's 32-bit clock
 * wrap now and then. Here the clocks wrap inside the frame's pass through a slave (its ports on either side of the
 * wrap) in the latches a case picks: every clock is set behind the reference by the frame's true way, the delays
 * written are the true ones, and the clocks are reported in sync only within the window. */
TEST(Dc, AStartUpWhoseLatchesMeetClockWrapsSetsTheClocksRight)
{
    struct Row
    {
        const char* szCase;
        unsigned    nSlaves;
        WrapPlace   fnPlace;
    };
    const Row aRows[] = {
        {"a line of 24, the first slave in every latch", 24,
         [](const LatchPass& o) { return (o.nSlave == 0) ? WrapInsidePass(o) : C_llNoWrap; }},
        {"a line of 24, every slave in every latch", 24, WrapInsidePass},
        {"a line of 100, each slave in one latch", 100,
         [](const LatchPass& o) { return (o.nLatch == o.nSlave % 8) ? WrapInsidePass(o) : C_llNoWrap; }},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        DcBus r(row.nSlaves, DriftingClocks(row.nSlaves, 4));
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        const auto pMoved = WrapClocksAtLatches(*r.pSegment, row.fnPlace);
        r.pMaster->RequestMasterSmState(C_wOp);
        const OffsetsWritten o = RunUntilOffsetsWritten(r);
        ASSERT_TRUE(o.bWritten);
        EXPECT_NE(0u, pMoved->load());
        ASSERT_EQ((size_t)row.nSlaves, o.aLatchNs.size());
        for (size_t i = 1; i < row.nSlaves; i++) {
            ExpectBehindTheReferenceByTheWay(r, o, i);
        }
        r.Request(C_wOp, C_nDcStartJobs);
        ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_TRUE(r.Clocks().m_bInSync);
        EXPECT_LE(r.LargestDeviationNs(), 1023u) << "in sync with the clocks in the window";
        ExpectTrueDelays(r);
        ExpectInputPortsZero(r);
        r.Jobs(1000);
        EXPECT_LE(r.LargestDeviationNs(), 50u);
    }
}

/* The clock run of a changed topology in OP measures the delays again, from one latch after the scan's: with the
 * clocks of the first and every fifth slave wrapping inside the passes of both, the input ports stay, the delays
 * written are the true ones and no job reports the clocks in sync with one out of the window. The slaves' system
 * times run on through the move (their offsets take it back), as a clock that started elsewhere would. */
TEST(Dc, AChangeRunInOpWhoseLatchesMeetClockWrapsKeepsTheTrueDelays)
{
    DcBus r(24, DriftingClocks(24));
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_TRUE(r.Clocks().m_bInSync);
    const auto pMoved = WrapClocksAtLatches(
        *r.pSegment, [](const LatchPass& o) { return ((o.nSlave % 5) == 0) ? WrapInsidePass(o) : C_llNoWrap; }, true);
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->StartHCTopologyChange());
    int nJobsOff = 0;
    for (int nJobs = 0; (nJobs < C_nDcStartJobs) && (r.pMaster->WaitForHCStateMachine() == EC_E_BUSY); nJobs++) {
        r.Job();
        nJobsOff += (r.Clocks().m_bInSync && (r.LargestDeviationNs() > 1023u)) ? 1 : 0;
    }
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->ReleaseHCStateMachine(r.pMaster->WaitForHCStateMachine()));
    EXPECT_EQ(2u * 5u, pMoved->load()) << "five slaves, in the scan's latch and the clock run's";
    ExpectInputPortsZero(r);
    ExpectTrueDelays(r);
    for (int nJobs = 0; nJobs < 2000; nJobs++) {
        r.Job();
        nJobsOff += (r.Clocks().m_bInSync && (r.LargestDeviationNs() > 1023u)) ? 1 : 0;
    }
    EXPECT_TRUE(r.Clocks().m_bInSync);
    EXPECT_EQ(0, nJobsOff) << "jobs in sync with a clock out of the window";
    EXPECT_LE(r.LargestDeviationNs(), 50u);
}

/* A hot-connect group powered anew while the bus runs in OP: the clock run of the changed topology gives its
 * clocks offsets from the running reference clock's, judged on the true clocks before the loops run on them.
 * One of them is 32 bits wide. */
TEST(Dc, AGroupPoweredAnewGetsItsOffsetsFromTheRunningReferenceClock)
{
    const size_t aGroup[] = {4, 5, 6}; /* the group at the junction's port D */
    DcBus        r(JunctionBusEni(false), DriftingClocks(C_nJunctionBusSlaves, 5));
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    r.Request(C_wOp, C_nDcStartJobs);
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    /* the change taken as the interface takes it, once the group has gone */
    for (size_t i : aGroup) {
        r.pSegment->SetPower(i, false);
    }
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->StartHCTopologyChange());
    for (int nJobs = 0; (nJobs < C_nDcStartJobs) && (r.pMaster->WaitForHCStateMachine() == EC_E_BUSY); nJobs++) {
        r.Job();
    }
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->ReleaseHCStateMachine(r.pMaster->WaitForHCStateMachine()));
    /* and once it is back */
    for (size_t i : aGroup) {
        r.pSegment->SetPower(i, true);
    }
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->StartHCTopologyChange());
    const OffsetsWritten o = RunUntilOffsetsWritten(r);
    ASSERT_TRUE(o.bWritten);
    ASSERT_EQ(ecdcsm_dctopologychanged, r.Clocks().m_eReqState);
    ASSERT_EQ((size_t)C_nJunctionBusSlaves, o.aLatchNs.size());
    for (size_t i : aGroup) {
        ExpectBehindTheReferenceByTheWay(r, o, i);
    }
}

namespace {

std::string Replaced(std::string oDoc, const std::string& oFrom, const std::string& oTo)
{
    for (size_t n = oDoc.find(oFrom); n != std::string::npos; n = oDoc.find(oFrom, n + oTo.size())) {
        oDoc.replace(n, oFrom.size(), oTo);
    }
    return oDoc;
}

/* the generated bus with no reference clock configured: no slave flagged as one, the distribution addressed to
 * a position no configured slave has */
std::string WithoutReferenceClock(unsigned nSlaves)
{
    const std::string oDoc = Replaced(GenerateEni(nSlaves, false, true), "<ReferenceClock>1</", "<ReferenceClock>0</");
    return Replaced(oDoc, "<Cmd>13</Cmd>\n          <Adp>0</Adp>", "<Cmd>13</Cmd>\n          <Adp>4096</Adp>");
}

} // namespace

TEST(Dc, TheReferenceClockIsTheConfiguredOneOrTheFirstDcSlave)
{
    struct Row
    {
        const char* szCase;
        bool        bConfigured;
        bool        bFirstDcSlave; /* the feature field's choice of the first DC slave */
        EC_T_DWORD  dwResult;
    };
    const Row aRows[] = {
        {"configured", true, false, EC_E_NOERROR},
        {"configured, the feature's first DC slave", true, true, EC_E_NOERROR},
        {"none configured, the feature's first DC slave", false, true, EC_E_NOERROR},
        {"none configured: no slave may take its place", false, false, EC_E_DC_SLAVES_BEFORE_REF_CLOCK},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        const bool bFirst = row.bFirstDcSlave;
        DcBus r(row.bConfigured ? GenerateEni(4, false, true) : WithoutReferenceClock(4), DriftingClocks(4),
                [bFirst](EC_T_INTFEATUREFIELD_DESC& f) {
                    f.bFirstDcSlaveAsRefClock = bFirst ? EC_TRUE : EC_FALSE;
                    f.dwNotificationMask |= EC_NOTIFYMASK_REFCLOCK_PRESENCE; /* off by default */
                });
        ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        r.Request(C_wOp, C_nDcStartJobs);
        EXPECT_EQ(row.dwResult, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(row.dwResult, r.LastDcStatus());
        if (row.dwResult != EC_E_NOERROR) {
            EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
            EXPECT_TRUE(r.Logged("DC set-up failed in ecdcsm_start, slave 1001"));
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_REFCLOCK_PRESENCE));
            continue;
        }
        ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_TRUE(r.Clocks().m_bInSync);
        ASSERT_NE(nullptr, r.Clocks().m_pBusSlaveRefClock);
        EXPECT_EQ(1001, r.Clocks().m_pBusSlaveRefClock->m_wStationFixedAddress);
        EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_REFCLOCK_PRESENCE));
        ExpectTrueDelays(r);
    }
}

TEST(Dc, StartUpFaultsEndWithTheirCodeOrAreOvercome)
{
    struct Row
    {
        const char*      szCase;
        SimRegisterFault oFault; /* of the fourth slave, station 1004 */
        EC_T_DWORD       dwResult;
        const char*      szLog; /* the line that says why, or NULL */
    };
    const Row aRows[] = {
        {"a slave that does not latch: its port receive times stay 0", {0x0900, 16, std::vector<uint8_t>(16, 0), false, -1},
         EC_E_NOERROR, nullptr},
        {"a slave that never answers the read of its receive times: it is not read again", {0x0900, 32, {}, false, 0},
         EC_E_NOERROR, nullptr},
        {"a slave that never takes its offset", {0x0920, 12, {}, false, 0}, EC_E_TIMEOUT,
         "DC set-up failed in ecdcsm_writesystimevalues, slave 1004"},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        const SimRegisterFault oFault = row.oFault;
        DcBus r(6, [oFault](SimEniNetwork& n) {
            DriftingClocks(6)(n);
            n.Config(3).aRegisterFaults.push_back(oFault);
        });
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        r.Request(C_wOp, C_nDcStartJobs);
        ASSERT_TRUE(r.pMaster->m_bStateMachIsStable) << "the change has ended";
        EXPECT_EQ(row.dwResult, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(nullptr, r.Clocks().m_pCurRequest);
        if (row.szLog == nullptr) {
            EXPECT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
            EXPECT_TRUE(r.Clocks().m_bInSync);
            continue;
        }
        EXPECT_EQ(C_wInit, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_EQ(row.dwResult, r.LastDcStatus());
        EXPECT_TRUE(r.Logged(row.szLog));
    }
}

TEST(Dc, AQueueingRefusedDuringTheStartUpIsMadeAgainOrEndsTheChangeAtItsTimeOut)
{
    struct Row
    {
        const char* szCase;
        unsigned    nSlaves;
        uint32_t    dwTimes; /* refusals from the 20th clock datagram on, 0: every one */
        EC_T_WORD   wState;
        EC_T_DWORD  dwResult;
    };
    const Row aRows[] = {
        {"refused once: queued again", 6, 1, C_wOp, EC_E_NOERROR},
        {"refused once on the largest bus", C_nLargestBus, 1, C_wOp, EC_E_NOERROR},
        /* the caller's time-out cancels the change, as the interface does when its wait for the state ends */
        {"refused from then on: the change waits for its time-out", 6, 0, C_wInit, EC_E_CANCEL},
        {"refused from then on, 100 slaves", 100, 0, C_wInit, EC_E_CANCEL},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szCase);
        DcBus r(row.nSlaves, DriftingClocks(row.nSlaves));
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        QueueRefusal oKnob(INVOKE_ID_DC_FIRST, INVOKE_ID_DC_LAST, 20, row.dwTimes);
        r.Request(C_wOp, C_nDcStartJobs);
        EXPECT_NE(0u, oKnob.Refused());
        if (!r.pMaster->m_bStateMachIsStable) {
            r.pMaster->CancelMasterStateMachine();
            StepUntilStable(*r.pMaster, [&r]() { r.Job(); }, 20);
        }
        ASSERT_TRUE(r.pMaster->m_bStateMachIsStable) << "the change has ended";
        EXPECT_EQ(row.wState, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_EQ(row.dwResult, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(nullptr, r.Clocks().m_pCurRequest);
    }
}
