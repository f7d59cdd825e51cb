/*
 * Cable redundancy on large generated rings (a coupler, digital and analog
 * terminals with CoE init commands) with random frame loss on both lines,
 * each way: the ring reaches OP, a break mid-ring is taken with the bus
 * staying in OP, a state change round trip across the break ends in time,
 * and the repair is taken too.
 */
#include <gtest/gtest.h>
#include "LargestBus.h"

#include <cstdlib>
#include <string>

#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "RedRingRig.h"

namespace {


const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const EC_T_DWORD C_dwLossPpm        = 10000; /* 1 % of the frames, on each line each way */
const EC_T_DWORD C_dwLineCycles     = 2000;  /* a line-state change seen within */

class IfRedRingLargeTest : public ::testing::TestWithParam<unsigned>
{
protected:
    /* the request's result; it ends within its time-out */
    static EC_T_DWORD RequestState(RedRingRig& oRing, EC_T_STATE eState)
    {
        uint64_t         qwMs  = 0;
        const EC_T_DWORD dwRes = oRing.oRig.oApi.Run([&] {
            const uint64_t   qwStart = HostTimeNowUs();
            const EC_T_DWORD dwRet   = oRing.oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eState);
            qwMs                     = (HostTimeNowUs() - qwStart) / 1000;
            return dwRet;
        });
        EXPECT_LE(qwMs, (uint64_t)C_dwStateTimeoutMs + 1) << "state " << (int)eState;
        return dwRes;
    }
};

} // namespace

TEST_P(IfRedRingLargeTest, UnderFrameLossTheRingReachesOpAndABreakMidRingKeepsItThere)
{
    /* a large bus under a sanitizer on a busy machine takes longer than the default real-time guard */
    HostWatchdogSetLimitMs(120000);
    const unsigned    n    = GetParam();
    const std::string oEni = GenerateEni(n);
    RedRingRig        oRing(&oEni, n + 16);
    ASSERT_EQ(oRing.oRig.dwInitResult, EC_E_NOERROR);
    srand(5);
    ASSERT_EQ(oRing.ToOp(C_dwStateTimeoutMs, C_dwLossPpm), EC_E_NOERROR);
    EXPECT_LE(oRing.oRig.oApi.LastCallUs() / 1000, (uint64_t)C_dwStateTimeoutMs + 1);
    oRing.Cycles(100);
    EXPECT_FALSE(oRing.LineBreak()) << "a lost copy is no break";
    EXPECT_EQ(oRing.SlavesOnMain(), n);

    const size_t nBreak = n / 2;
    oRing.SetCable(nBreak, 0, false);
    EXPECT_LE(oRing.CyclesUntil([&] { return oRing.LineBreak() && (oRing.SlavesOnMain() == nBreak); }, C_dwLineCycles),
              C_dwLineCycles);
    EXPECT_EQ(oRing.SlavesOnRed(), n - nBreak);
    oRing.Cycles(200);
    EXPECT_EQ(oRing.MasterState(), (EC_T_WORD)eEcatState_OP);
    EXPECT_TRUE(oRing.EverySlaveIn((EC_T_WORD)eEcatState_OP));
    /* the slaves on both sides go down and up again through the broken ring */
    EXPECT_EQ(RequestState(oRing, eEcatState_PREOP), EC_E_NOERROR);
    EXPECT_TRUE(oRing.EverySlaveIn((EC_T_WORD)eEcatState_PREOP));
    EXPECT_EQ(RequestState(oRing, eEcatState_OP), EC_E_NOERROR);
    EXPECT_TRUE(oRing.EverySlaveIn((EC_T_WORD)eEcatState_OP));

    oRing.SetCable(nBreak, 0, true);
    EXPECT_LE(oRing.CyclesUntil([&] { return !oRing.LineBreak(); }, C_dwLineCycles), C_dwLineCycles);
    oRing.Cycles(200);
    EXPECT_EQ(oRing.SlavesOnMain(), n);
    EXPECT_EQ(oRing.MasterState(), (EC_T_WORD)eEcatState_OP);
    EXPECT_TRUE(oRing.EverySlaveIn((EC_T_WORD)eEcatState_OP));
    EXPECT_GT(oRing.FewestFramesLost(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Slaves, IfRedRingLargeTest, ::testing::Values(100u, C_nLargestBus));
