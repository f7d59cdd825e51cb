/*
 * The master's "in sync" judged by the segment's own clocks: after every
 * cycle, no clock slave in SAFEOP or OP may be outside the sync window from
 * the reference clock while the master reports the clocks in sync. The bus
 * changes under running clocks (a slave or the reference clock power-cycled,
 * a ring repaired) and the clocks are set again; the bound is the sync
 * window whatever the time away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriftingClocks.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InSyncWatch.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const EC_T_DWORD C_dwLossPpm        = 10000;

/* a generated DC bus (a ring over both master ports with bRing) whose "in sync" is watched, driven in manual time
 * by this thread alone: the cycles, the frames lost and the changes of the bus come in the same order whatever the
 * machine's load */
class InSyncBus
{
public:
    InSyncBus(unsigned nSlaves, bool bRing = false)
        : m_oEni(GenerateEni(nSlaves, false, true)), oRig(0, false, &m_oEni, DriftingClocks, bRing),
          oWatch(*oRig.pSegment, 0)
    {
        /* a hundred slaves' clocks under a sanitizer on a busy machine outlast the default real-time guard */
        HostWatchdogSetLimitMs(120000);
        oRig.oParms.dwMaxBusSlaves = nSlaves + 16;
        oRig.CreateInstance();
        oRig.fnAfterCycle = [this](CQuorInterface& oIf) { oWatch.Sample(*oIf.m_oVelEcatDesc.poMaster); };
    }
    ~InSyncBus()
    {
        oRig.StopJobTask();
        oRig.bTimeDriven = false;
        m_oDriver.reset();
    }

    /* configured, in OP with dwLossPpm of the frames lost at random each way from there on */
    EC_T_DWORD ToOp(EC_T_DWORD dwLossPpm)
    {
        if ((oRig.dwInitResult != EC_E_NOERROR) || (oRig.Configure() != EC_E_NOERROR)) {
            return EC_E_ERROR;
        }
        m_oDriver.emplace();
        oRig.bTimeDriven = true;
        oRig.StartJobTask();
        const EC_T_DWORD dwRes = Request(eEcatState_OP);
        oRig.StopJobTask();
        SetLoss(dwLossPpm);
        /* the frames lost are drawn from the C library's generator: the same ones in every run */
        srand(1);
        oRig.StartJobTask();
        return dwRes;
    }
    /* dwLossPpm of the frames lost at random each way, on both ports; between two cycles */
    void SetLoss(EC_T_DWORD dwLossPpm)
    {
        for (CEcDeviceBase* pDevice : {static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcDevice),
                                       static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcRedDevice)}) {
            if (pDevice != nullptr) {
                pDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
                pDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
            }
        }
    }
    /* the master state requested and waited for, time moving meanwhile; fnEachMs after every millisecond */
    EC_T_DWORD Request(EC_T_STATE eState, const std::function<void()>& fnEachMs = nullptr)
    {
        oRig.oApi.Post([this, eState] { return oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eState); });
        while (oRig.oApi.Busy()) {
            Pass(1);
            if (fnEachMs) {
                fnEachMs();
            }
        }
        return oRig.oApi.Wait();
    }
    static void Pass(uint64_t ms) { HostTimeAdvanceMs(ms); }
    void        PowerCycle(size_t nSlave, uint64_t ms)
    {
        oRig.pSegment->SetPower(nSlave, false);
        Pass(ms);
        oRig.pSegment->SetPower(nSlave, true);
    }

    /* the watch from a bus in sync on; after the change and the request for OP again, the clocks are in sync
     * again and no cycle was reported in sync with a clock outside the window */
    void ExpectNoCycleOffThrough(const std::function<void()>& fnChange)
    {
        for (unsigned n = 0; (n < 10000) && !oWatch.bInSync; n++) {
            Pass(1);
        }
        ASSERT_TRUE(oWatch.bInSync);
        Pass(1000);
        oWatch.bOn = true;
        fnChange();
        Pass(3000);
        EXPECT_EQ(Request(eEcatState_OP), EC_E_NOERROR);
        Pass(3000);
        oWatch.bOn = false;
        EXPECT_TRUE(oWatch.bInSync) << "in sync again";
        EXPECT_GT(oWatch.nCyclesInSync.load(), 1000u);
        EXPECT_EQ(oWatch.nCyclesOff.load(), 0u) << "of " << oWatch.nCyclesInSync.load() << " in sync, worst "
                                                << oWatch.qwWorstOffNs.load() << " ns, first: slave "
                                                << oWatch.nFirstOffSlave.load() << " in cycle " << oWatch.nFirstOffCycle.load();
    }

private:
    std::string                        m_oEni;
    std::optional<HostTimeDriverScope> m_oDriver;

public:
    InterfaceOnBusRig oRig;
    InSyncWatch       oWatch;
};

struct PowerCycled
{
    friend void PrintTo(const PowerCycled& c, std::ostream* pOs) { *pOs << c.szName; }
    const char* szName;
    size_t      nSlave;
    EC_T_DWORD  dwLossPpm;
};

class IfDcInSyncPowerCycle : public ::testing::TestWithParam<PowerCycled>
{
};

} // namespace

/* a slave powered off for a second comes back with its clock cleared; the master takes it back to OP on request */
TEST_P(IfDcInSyncPowerCycle, NoCycleIsInSyncWithAClockOutsideTheWindow)
{
    const PowerCycled& c = GetParam();
    InSyncBus          o(30);
    ASSERT_EQ(o.ToOp(c.dwLossPpm), EC_E_NOERROR);
    o.ExpectNoCycleOffThrough([&] { o.PowerCycle(c.nSlave, 1000); });
}

INSTANTIATE_TEST_SUITE_P(Slaves, IfDcInSyncPowerCycle,
                         ::testing::Values(PowerCycled{"TheReferenceClock", 0, 0}, PowerCycled{"OneInTheMiddle", 15, 0},
                                           PowerCycled{"TheReferenceClockLossy", 0, C_dwLossPpm},
                                           PowerCycled{"OneInTheMiddleLossy", 15, C_dwLossPpm}),
                         [](const ::testing::TestParamInfo<PowerCycled>& oInfo) { return std::string(oInfo.param.szName); });

/* a ring broken before the clocks start: the slaves behind the break take their delays from the red line; once the
 * ring is whole again they are no longer what the frames pass */
namespace {

struct RingBroken
{
    friend void PrintTo(const RingBroken& c, std::ostream* pOs) { *pOs << c.szName; }
    const char* szName;
    unsigned    nSlaves;
    unsigned    nBreakAt;
    EC_T_DWORD  dwLossPpm;
};

class IfDcInSyncRing : public ::testing::TestWithParam<RingBroken>
{
};

} // namespace

/* one case a test, so that the large rings run side by side */
TEST_P(IfDcInSyncRing, ARingRepairedAfterTheClocksStartedOnItsBreakIsNotInSyncWithTheOldDelays)
{
    const RingBroken& c = GetParam();
    InSyncBus o(c.nSlaves, true);
    o.oRig.pSegment->SetCable(c.nBreakAt, 0, false);
    ASSERT_EQ(o.ToOp(c.dwLossPpm), EC_E_NOERROR);
    o.ExpectNoCycleOffThrough([&] { o.oRig.pSegment->SetCable(c.nBreakAt, 0, true); });
}

INSTANTIATE_TEST_SUITE_P(Rings, IfDcInSyncRing,
                         ::testing::Values(RingBroken{"TenBrokenAtSix", 10, 6, 0},
                                           RingBroken{"HundredBrokenAtFifty", 100, 50, 0},
                                           RingBroken{"TenBrokenAtSixLossy", 10, 6, C_dwLossPpm},
                                           RingBroken{"HundredBrokenAtFiftyLossy", 100, 50, C_dwLossPpm}),
                         [](const ::testing::TestParamInfo<RingBroken>& oInfo) { return std::string(oInfo.param.szName); });

/* The bus falls silent with the link up: every frame is lost on its way out, so that the clocks get neither the
 * reference's time nor a measurement and drift apart. A stall of a few tens of cycles keeps "in sync"; a silence
 * longer than the settle time leaves it within that time, and it comes back only once the clocks are measured
 * inside the window again for the settle time. Whatever the silence, no cycle is reported in sync while a clock is
 * outside the window, and the clocks come back in sync once the bus answers again. */
namespace {

/* the stall that must not cost "in sync"; the settle time, the master's default */
const unsigned C_nStallMs  = 20;
const unsigned C_nSettleMs = 1000;
/* how long the master waits for its clocks to be in sync, its default */
const unsigned C_nInSyncTimeoutMs = 12000;

struct Silences
{
    friend void PrintTo(const Silences& c, std::ostream* pOs) { *pOs << c.szName; }
    const char*           szName;
    unsigned              nSlaves;
    unsigned              nBreakAt; /* a ring broken there, 0: a line */
    std::vector<unsigned> aMs;
};

class IfDcInSyncSilence : public ::testing::TestWithParam<Silences>
{
};

} // namespace

TEST_P(IfDcInSyncSilence, NoCycleIsInSyncOnClocksThatWentUnmeasured)
{
    const Silences& c = GetParam();
    InSyncBus       o(c.nSlaves, c.nBreakAt != 0);
    if (c.nBreakAt != 0) {
        o.oRig.pSegment->SetCable(c.nBreakAt, 0, false);
    }
    ASSERT_EQ(o.ToOp(0), EC_E_NOERROR);
    for (unsigned n = 0; (n < 10000) && !o.oWatch.bInSync; n++) {
        InSyncBus::Pass(1);
    }
    ASSERT_TRUE(o.oWatch.bInSync);
    o.oWatch.bOn = true;
    for (unsigned nMs : c.aMs) {
        SCOPED_TRACE(testing::Message() << nMs << " ms silent");
        ASSERT_TRUE(o.oWatch.bInSync);
        o.SetLoss(1000000);
        unsigned nInSyncMs = 0;
        for (unsigned n = 0; n < nMs; n++) {
            InSyncBus::Pass(1);
            nInSyncMs += o.oWatch.bInSync ? 1 : 0;
        }
        o.SetLoss(0);
        if (nMs <= C_nStallMs) {
            EXPECT_EQ(nInSyncMs, nMs) << "a stall costs no \"in sync\"";
        }
        if (nMs > C_nSettleMs) {
            EXPECT_LE(nInSyncMs, C_nSettleMs + 2) << "left within the settle time";
        }
        /* the bus answers again: the next request for OP is answered, and the clocks are back in sync within the
         * time the master waits for them, but only after the settle time of measurements where they were not */
        const bool bWasInSync     = o.oWatch.bInSync;
        unsigned   nUntilInSyncMs = 0;
        EXPECT_EQ(o.Request(eEcatState_OP, [&] { nUntilInSyncMs += o.oWatch.bInSync ? 0 : 1; }), EC_E_NOERROR);
        for (; (nUntilInSyncMs <= C_nInSyncTimeoutMs) && !o.oWatch.bInSync; nUntilInSyncMs++) {
            InSyncBus::Pass(1);
        }
        EXPECT_TRUE(o.oWatch.bInSync);
        if (!bWasInSync) {
            EXPECT_GE(nUntilInSyncMs, C_nSettleMs) << "measured inside the window for the settle time first";
        }
        InSyncBus::Pass(100);
    }
    o.oWatch.bOn = false;
    EXPECT_EQ(o.oWatch.nCyclesOff.load(), 0u) << "of " << o.oWatch.nCyclesInSync.load() << " in sync, worst "
                                              << o.oWatch.qwWorstOffNs.load() << " ns, first: slave "
                                              << o.oWatch.nFirstOffSlave.load() << " in cycle " << o.oWatch.nFirstOffCycle.load();
}

/* a line of 24 silent for 10 s; a ring of 100 broken in the middle, silent for longer and longer */
INSTANTIATE_TEST_SUITE_P(Buses, IfDcInSyncSilence,
                         ::testing::Values(Silences{"LineOf24", 24, 0, {C_nStallMs, 10000}},
                                           Silences{"HundredRingBrokenAtFifty", 100, 50, {C_nStallMs, 50, 500, 5000}}),
                         [](const ::testing::TestParamInfo<Silences>& oInfo) { return std::string(oInfo.param.szName); });
