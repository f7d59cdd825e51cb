/*
 * The controller's adjustment, which an application reads every cycle, is read
 * without the instance lock: an API task reads it every millisecond while the
 * job task runs master shift on a DC bus and while the controller is replaced
 * between two cycles, from the job task itself and from an API task. Each read gets the
 * answer of the controller of that moment, never one of a controller gone. Run under
 * ThreadSanitizer, it watches the read and the replacement.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IfDcmBus.h"
#include "IfOnBusTest.h"
#include "LinkOsLayer.h"

namespace {

const unsigned C_nReads         = 3000;
const unsigned C_nSwitchAfterMs = 1500;

/* what the reads saw, counted on the reading task and taken after it ended */
struct Reads
{
    unsigned nAdjusting = 0; /* answered 0 with an adjustment other than 0 */
    unsigned nIdle      = 0; /* answered 0 with no adjustment */
    unsigned nRefused   = 0; /* answered "invalid state": the output is the master's own */
    unsigned nOther     = 0; /* any other answer, or an adjustment beyond 100 per mille */
    EC_T_DWORD dwLast   = 0;

    /* one query of the adjustment, counted by its answer */
    void Read()
    {
        EC_T_INT nAdjust = 0;
        dwLast           = ztDcmGetAdjust(0, &nAdjust);
        if ((dwLast == EC_E_NOERROR) && (nAdjust >= -100) && (nAdjust <= 100)) {
            (nAdjust != 0) ? nAdjusting++ : nIdle++;
        } else if (dwLast == EC_E_INVALIDSTATE) {
            nRefused++;
        } else {
            nOther++;
        }
    }
};

} // namespace

TEST_F(IfOnBusTest, WithoutAControllerTheAdjustmentIsLeftAlone)
{
    EC_T_INT nAdjust = 12345;
    EXPECT_EQ(ztDcmGetAdjust(0, &nAdjust), EC_E_NOERROR);
    EXPECT_EQ(nAdjust, 12345);
}

TEST(IfDcmAdjustTest, ReadEveryCycleWhileTheJobTaskAdjustsAndTheControllerIsReplacedBetweenCycles)
{
    /* bus shift applies its output itself: the controller that replaces master shift refuses the query. The
     * replacement comes between two cycles, as the job task uses the controller without a lock; the reader
     * goes on meanwhile. Declared before the rig, whose job task's hook uses them until the rig ends. */
    EC_T_DCM_CONFIG         oBusShift = ModeConfig(eDcmMode_BusShift, EC_FALSE);
    std::atomic<uint64_t>   qwSwitchAtUs{UINT64_MAX};
    std::atomic<EC_T_DWORD> dwSwitchRes{EC_E_BUSY};
    const std::string oEni = BusShiftEni();
    InterfaceOnBusRig oRig(0, true, &oEni, FastClocks);
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
    EC_T_DCM_CONFIG oMasterShift = ModeConfig(eDcmMode_MasterShift, EC_TRUE);
    ASSERT_EQ(oRig.oApi.Run([&] { return ztDcmConfigure(0, &oMasterShift, 0); }), EC_E_NOERROR);
    oRig.fnAfterCycle = [&](CQuorInterface&) {
        if ((dwSwitchRes.load() == EC_E_BUSY) && (HostTimeNowUs() >= qwSwitchAtUs.load())) {
            dwSwitchRes = ztDcmConfigure(0, &oBusShift, 0);
        }
    };
    oRig.StartJobTask();
    ASSERT_EQ(oRig.oApi.Run([] { return ztSetMasterState(0, 15000, eEcatState_PREOP); }), EC_E_NOERROR);

    Reads   oReads;
    ApiTask oReader;
    oReader.Post([&oReads] {
        for (unsigned i = 0; i < C_nReads; i++) {
            oReads.Read();
            NoOsSleep(1);
        }
        return EC_E_NOERROR;
    });
    qwSwitchAtUs = HostTimeNowUs() + C_nSwitchAfterMs * 1000u;
    ASSERT_EQ(oReader.Wait(), EC_E_NOERROR);
    oRig.StopJobTask();
    EXPECT_EQ(dwSwitchRes.load(), EC_E_NOERROR);

    EXPECT_GT(oReads.nAdjusting, 100u) << "master shift asks for an adjustment in one cycle of four";
    EXPECT_GT(oReads.nIdle, oReads.nAdjusting);
    EXPECT_GT(oReads.nRefused, 1000u);
    EXPECT_EQ(oReads.nOther, 0u);
    EXPECT_EQ(oReads.dwLast, EC_E_INVALIDSTATE);
}

TEST(IfDcmAdjustTest, ModeChangedFromAnApiTaskWhileTheJobTaskRunsCyclesIsInPlaceWhenTheCallReturns)
{
    /* master shift (its output left to the application) answers the adjustment query, bus shift refuses it:
     * the answer right after each call tells
     * which controller the job task runs. The job task takes each one up between two cycles and is never kept
     * out of the master for it; the reader goes on all along. Declared before the rig, whose job task's hook
     * uses them until the rig ends. */
    std::atomic<unsigned> nJobsRefused{0};
    const std::string     oEni = BusShiftEni();
    InterfaceOnBusRig     oRig(0, true, &oEni, FastClocks);
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
    oRig.fnAfterCycle = [&](CQuorInterface&) {
        if (oRig.dwLastTimerJobResult.load() == EC_E_INVALIDSTATE) {
            nJobsRefused++;
        }
    };
    oRig.StartJobTask();
    ASSERT_EQ(oRig.oApi.Run([] { return ztSetMasterState(0, 15000, eEcatState_PREOP); }), EC_E_NOERROR);

    const unsigned  C_nChanges = 61; /* ends on master shift */
    std::atomic<bool> bChanging{true};
    Reads           oReads;
    ApiTask         oReader;
    oReader.Post([&] {
        while (bChanging.load()) {
            oReads.Read();
            NoOsSleep(1);
        }
        return EC_E_NOERROR;
    });

    struct Change
    {
        unsigned   nIndex;
        EC_T_DWORD dwConfigure;
        EC_T_DWORD dwAdjustRightAfter;
        EC_T_DWORD dwCyclesBefore;
        EC_T_DWORD dwCyclesAfter;
    };
    std::vector<Change> aChanges;
    ASSERT_EQ(oRig.oApi.Run([&] {
                  for (unsigned i = 0; i < C_nChanges; i++) {
                      const bool      bMasterShift = (i % 2) == 0;
                      EC_T_DCM_CONFIG oConfig = bMasterShift ? ModeConfig(eDcmMode_MasterShift, EC_TRUE)
                                                             : ModeConfig(eDcmMode_BusShift, EC_FALSE);
                      Change oChange = {i, 0, 0, oRig.dwCycles.load(), 0};
                      oChange.dwConfigure = ztDcmConfigure(0, &oConfig, 0);
                      EC_T_INT nAdjust    = 0;
                      oChange.dwAdjustRightAfter = ztDcmGetAdjust(0, &nAdjust);
                      /* a few cycles under the new controller before the next change */
                      NoOsSleep(5 + (i % 7));
                      oChange.dwCyclesAfter = oRig.dwCycles.load();
                      aChanges.push_back(oChange);
                  }
                  /* the last controller, left to settle, adjusts */
                  NoOsSleep(C_nSwitchAfterMs);
                  return EC_E_NOERROR;
              }),
              EC_E_NOERROR);
    bChanging = false;
    ASSERT_EQ(oReader.Wait(), EC_E_NOERROR);
    oRig.StopJobTask();

    for (const Change& c : aChanges) {
        const bool bMasterShift = (c.nIndex % 2) == 0;
        EXPECT_EQ(c.dwConfigure, EC_E_NOERROR) << "change " << c.nIndex;
        EXPECT_EQ(c.dwAdjustRightAfter, bMasterShift ? EC_E_NOERROR : EC_E_INVALIDSTATE) << "change " << c.nIndex;
        EXPECT_GT(c.dwCyclesAfter, c.dwCyclesBefore) << "the job task ran on through change " << c.nIndex;
    }
    EXPECT_EQ(nJobsRefused.load(), 0u) << "the job task took every controller up itself";
    EXPECT_GT(oReads.nAdjusting, 100u) << "the last master shift adjusts";
    EXPECT_GT(oReads.nRefused, 10u);
    EXPECT_EQ(oReads.nOther, 0u);
}
