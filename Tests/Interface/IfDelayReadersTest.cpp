/*
 * The delays ztGetBusSlaveInfo hands out, read beside the job task: while the
 * job task runs the clocks' start-up (eight latches added up) and then runs it
 * again (the delays measured anew), the test thread reads every bus slave's
 * slave and propagation delay between two cycles, and an API task reads them
 * every millisecond as the cycles run. Every value read is one the master
 * settled: the slave's loop time and delay from the reference as the last
 * measurement ended, never a sum in progress nor the 0 of a measurement
 * starting again. Under ThreadSanitizer the readers and the job task also
 * meet only where they should.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "DriftingClocks.h"
#include "EcApi.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const unsigned   C_nSlaves          = 16;
const EC_T_WORD  C_wFirstStation    = 1001;
/* two measurements of one delay on the segment's fixed cables differ by the clocks' drift and the halving: a few ns */
const EC_T_DWORD C_dwSameNs = 3;

/* the delays of every station as read, one record per read */
struct Delays
{
    EC_T_DWORD adwSlave[C_nSlaves];
    EC_T_DWORD adwPropag[C_nSlaves];
};

/* the delays of every station now; FALSE when a read failed */
bool ReadDelays(Delays& o)
{
    for (unsigned i = 0; i < C_nSlaves; i++) {
        EC_T_BUS_SLAVE_INFO oInfo;
        if (ztGetBusSlaveInfo(0, EC_TRUE, (EC_T_WORD)(C_wFirstStation + i), &oInfo) != EC_E_NOERROR) {
            return false;
        }
        o.adwSlave[i]  = oInfo.dwSlaveDelay;
        o.adwPropag[i] = oInfo.dwPropagDelay;
    }
    return true;
}

/* a value read against the settled one: the same within the measurement's spread */
bool Settled(EC_T_DWORD dwRead, EC_T_DWORD dwSettled)
{
    return (dwRead + C_dwSameNs >= dwSettled) && (dwRead <= dwSettled + C_dwSameNs);
}

/* what one reader saw against the delays settled at the end: the reads whose slave delay is not the settled one,
 * and those whose propagation delay is neither the settled one nor, before the clocks were first measured, 0 */
struct Verdict
{
    unsigned    nReads        = 0;
    unsigned    nSlaveOff     = 0;
    unsigned    nPropagOff    = 0;
    std::string oFirst;

    void Judge(const std::vector<Delays>& aReads, const Delays& oSettled)
    {
        std::vector<bool> abMeasured(C_nSlaves, false);
        for (const Delays& o : aReads) {
            nReads++;
            for (unsigned i = 0; i < C_nSlaves; i++) {
                const bool bSlaveOk  = Settled(o.adwSlave[i], oSettled.adwSlave[i]);
                const bool bPropagOk = Settled(o.adwPropag[i], oSettled.adwPropag[i]) ||
                                       ((o.adwPropag[i] == 0) && !abMeasured[i]);
                abMeasured[i] = abMeasured[i] || ((o.adwPropag[i] != 0) && bPropagOk);
                nSlaveOff += bSlaveOk ? 0 : 1;
                nPropagOff += bPropagOk ? 0 : 1;
                if ((!bSlaveOk || !bPropagOk) && oFirst.empty()) {
                    oFirst = "station " + std::to_string(C_wFirstStation + i) + ": slave delay " +
                             std::to_string(o.adwSlave[i]) + " (" + std::to_string(oSettled.adwSlave[i]) +
                             "), propagation delay " + std::to_string(o.adwPropag[i]) + " (" +
                             std::to_string(oSettled.adwPropag[i]) + ")";
                }
            }
        }
    }
};

} // namespace

TEST(IfDelayReaders, ReadersBesideTheJobTaskSeeOnlySettledDelays)
{
    const std::string oEni = GenerateEni(C_nSlaves, false, true);
    InterfaceOnBusRig oRig(0, true, &oEni, DriftingClocks);
    ASSERT_EQ(EC_E_NOERROR, oRig.dwInitResult);
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure());
    std::optional<HostTimeDriverScope> oDriver;
    oDriver.emplace();
    oRig.StartJobTask();
    /* the scan at INIT settles the slave delays; no clock is measured yet */
    oRig.oApi.Post([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_INIT); });
    while (oRig.oApi.Busy()) {
        HostTimeAdvanceMs(1);
    }
    ASSERT_EQ(EC_E_NOERROR, oRig.oApi.Wait());

    std::vector<Delays> aBetween, aBeside;
    std::atomic<bool>   bRead{true};
    std::atomic<bool>   bReadFailed{false};
    ApiTask             oReader;
    oReader.Post([&] {
        while (bRead) {
            Delays o;
            if (ReadDelays(o)) {
                aBeside.push_back(o);
            } else {
                bReadFailed = true;
            }
            NoOsSleep(1);
        }
        return EC_E_NOERROR;
    });
    /* the start-up, back to INIT and the start-up again: the second measures the delays anew */
    for (EC_T_STATE eState : {eEcatState_OP, eEcatState_INIT, eEcatState_OP}) {
        oRig.oApi.Post([eState] { return ztSetMasterState(0, C_dwStateTimeoutMs, eState); });
        while (oRig.oApi.Busy()) {
            HostTimeAdvanceMs(1);
            Delays o;
            if (ReadDelays(o)) {
                aBetween.push_back(o);
            } else {
                bReadFailed = true;
            }
        }
        ASSERT_EQ(EC_E_NOERROR, oRig.oApi.Wait()) << "state " << eState;
    }
    bRead = false;
    while (oReader.Busy()) {
        HostTimeAdvanceMs(1);
    }
    EXPECT_EQ(EC_E_NOERROR, oReader.Wait());
    oDriver.reset();
    oRig.StopJobTask();

    Delays oSettled;
    ASSERT_TRUE(ReadDelays(oSettled));
    EXPECT_FALSE(bReadFailed);
    for (unsigned i = 1; i + 1 < C_nSlaves; i++) {
        EXPECT_NE(0u, oSettled.adwSlave[i]) << "station " << C_wFirstStation + i << " has slaves behind it";
        EXPECT_NE(0u, oSettled.adwPropag[i]) << "station " << C_wFirstStation + i << " lies behind the reference clock";
    }
    Verdict oLockstep, oTask;
    oLockstep.Judge(aBetween, oSettled);
    oTask.Judge(aBeside, oSettled);
    EXPECT_GT(oLockstep.nReads, 100u);
    EXPECT_GT(oTask.nReads, 100u);
    EXPECT_EQ(0u, oLockstep.nSlaveOff + oLockstep.nPropagOff) << oLockstep.oFirst;
    EXPECT_EQ(0u, oTask.nSlaveOff + oTask.nPropagOff) << oTask.oFirst;
}
