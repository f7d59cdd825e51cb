/*
 * Distributed clocks of a bus in OP, judged by the segment's own clocks: after
 * every cycle the job task compares the true system time of every slave in OP
 * with the reference clock's. A short outage of the link must not disturb the
 * clocks the slaves run on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "DriftingClocks.h"
#include "EcApi.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
/* the master's sync window: a clock further off is out of sync */
const uint64_t   C_qwSyncWindowNs   = 1023;

/* a generated DC bus in OP whose slaves' true clocks are watched after every cycle */
class WatchedDcBus
{
public:
    explicit WatchedDcBus(const std::string& oEni, const std::function<void(SimEniNetwork&)>& fnVary = DriftingClocks)
        : m_oEni(oEni), oRig(0, true, &m_oEni, fnVary)
    {
        oRig.fnAfterCycle = [this](CQuorInterface&) { Sample(); };
    }
    ~WatchedDcBus() { oRig.StopJobTask(); }

    EC_T_DWORD ToOp()
    {
        if ((oRig.dwInitResult != EC_E_NOERROR) || (oRig.Configure() != EC_E_NOERROR)) {
            return EC_E_ERROR;
        }
        oRig.StartJobTask();
        return oRig.oApi.Run([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); });
    }
    /* the link to the first slave pulled for dwMs, while the job task holds */
    void Outage(EC_T_DWORD dwMs)
    {
        oRig.StopJobTask();
        oRig.pSegment->SetCable(0, 0, false);
        oRig.StartJobTask();
        InterfaceOnBusRig::LetTimePass(dwMs);
        oRig.StopJobTask();
        oRig.pSegment->SetCable(0, 0, true);
        oRig.StartJobTask();
    }
    CZentrel& Master() { return *oRig.pIf->m_oVelEcatDesc.poMaster; }

    std::atomic<bool>     bWatch{false};
    std::atomic<uint64_t> qwWorstNs{0};
    std::atomic<unsigned> nCyclesOff{0}; /* cycles with a slave in OP outside the sync window */

private:
    /* on the job task, between the master's jobs and the segment's turn */
    void Sample()
    {
        if (!bWatch) {
            return;
        }
        SimSegment&    s     = *oRig.pSegment;
        const int64_t  llNow = s.Now();
        const uint64_t qwRef = s.Slave(0).SystemTimeAt(llNow);
        uint64_t       qwMax = 0;
        for (size_t i = 1; i < s.SlaveCount(); i++) {
            if ((s.Slave(i).AlStatus() & 0x0F) != eEcatState_OP) {
                continue;
            }
            /* 32-bit clocks: the difference in their width */
            const int64_t llDiff = (int64_t)(int32_t)(uint32_t)(s.Slave(i).SystemTimeAt(llNow) - qwRef);
            qwMax                = std::max<uint64_t>(qwMax, (uint64_t)std::llabs(llDiff));
        }
        if (qwMax > qwWorstNs) {
            qwWorstNs = qwMax;
        }
        if (qwMax > C_qwSyncWindowNs) {
            nCyclesOff++;
        }
    }

    std::string m_oEni;

public:
    InterfaceOnBusRig oRig;
};

} // namespace

TEST(IfDcInOp, AShortOutageLeavesTheClocksOfTheSlavesInOpInTheSyncWindow)
{
    WatchedDcBus o(GenerateEni(12, false, true));
    ASSERT_EQ(o.ToOp(), EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(2000);
    o.bWatch = true;
    InterfaceOnBusRig::LetTimePass(200);
    ASSERT_LE(o.qwWorstNs.load(), C_qwSyncWindowNs) << "in sync before the outage";

    /* the output terminals' watchdog takes them to SAFEOP meanwhile; the others stay in OP */
    o.Outage(50);
    InterfaceOnBusRig::LetTimePass(5000);
    o.oRig.StopJobTask();
    EXPECT_EQ(o.nCyclesOff.load(), 0u) << "worst " << o.qwWorstNs.load() << " ns";
}
