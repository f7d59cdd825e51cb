/*
 * The controller's adjustment, which an application reads every cycle, is read
 * without the instance lock: an API task reads it every millisecond while the
 * job task runs master shift on a DC bus and while the controller is replaced
 * between two cycles. Each read gets the answer of the controller of that moment, never
 * one of a controller gone. Run under ThreadSanitizer, it watches the read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "EcApi.h"
#include "EcError.h"
#include "EcOs.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "LinkOsLayer.h"
#include "SimEniNetwork.h"

namespace {

const unsigned C_nReads         = 3000;
const unsigned C_nSwitchAfterMs = 1500;

/* the bus's clocks 50 ppm ahead of the master's: its controller asks for adjustments all along */
void FastClocks(SimEniNetwork& n)
{
    for (size_t i = 0; i < n.Count(); i++) {
        n.Config(i).dwForwardDelayNs    = 100;
        n.Config(i).dwProcessingDelayNs = 110;
        n.Config(i).dDriftPpm           = 50.0;
    }
}

std::string BusShiftEni()
{
    EniLayout oLayout;
    oLayout.nSlaves   = 10;
    oLayout.bDc       = true;
    oLayout.bBusShift = true;
    return GenerateEni(oLayout);
}

EC_T_DCM_CONFIG ModeConfig(EC_T_DCM_MODE eMode, EC_T_BOOL bCtlOff)
{
    EC_T_DCM_CONFIG oConfig = {};
    oConfig.eMode           = eMode;
    oConfig.u.MasterShift.bCtlOff = bCtlOff; /* the first words of both modes' records are alike */
    return oConfig;
}

/* what the reads saw, counted on the reading task and taken after it ended */
struct Reads
{
    unsigned nAdjusting = 0; /* answered 0 with an adjustment other than 0 */
    unsigned nIdle      = 0; /* answered 0 with no adjustment */
    unsigned nRefused   = 0; /* answered "invalid state": the output is the master's own */
    unsigned nOther     = 0; /* any other answer, or an adjustment beyond 100 per mille */
    EC_T_DWORD dwLast   = 0;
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
            EC_T_INT nAdjust = 0;
            oReads.dwLast    = ztDcmGetAdjust(0, &nAdjust);
            if ((oReads.dwLast == EC_E_NOERROR) && (nAdjust >= -100) && (nAdjust <= 100)) {
                (nAdjust != 0) ? oReads.nAdjusting++ : oReads.nIdle++;
            } else if (oReads.dwLast == EC_E_INVALIDSTATE) {
                oReads.nRefused++;
            } else {
                oReads.nOther++;
            }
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
