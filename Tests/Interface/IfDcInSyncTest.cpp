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
        for (CEcDeviceBase* pDevice : {static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcDevice),
                                       static_cast<CEcDeviceBase*>(oRig.pIf->m_oVelEcatDesc.poEcRedDevice)}) {
            if (pDevice != nullptr) {
                pDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
                pDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
            }
        }
        /* the frames lost are drawn from the C library's generator: the same ones in every run */
        srand(1);
        oRig.StartJobTask();
        return dwRes;
    }
    /* the master state requested and waited for, time moving meanwhile */
    EC_T_DWORD Request(EC_T_STATE eState)
    {
        oRig.oApi.Post([this, eState] { return oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eState); });
        while (oRig.oApi.Busy()) {
            Pass(1);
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
