/* The synchronisation controller on a bus of ten clock slaves mirrored from a generated ENI that carries the
 * bus-shift datagram: in sync within the start delay, the settle time and the controller's convergence, to OP,
 * and kept for 10^4 cycles, judged by the segment's clocks. */
#include "MasterSmRig.h"

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSdoServ.h"
#include "EniGenerator.h"
#include "SimEniNetwork.h"

#include <cstdlib>

namespace {

const EC_T_WORD C_wOp = 8;
/* the monitor's start delay (1500 cycles), its settle time (1500 ms) and the controller's convergence */
const int C_nToInSyncJobs = 6000;

std::string BusShiftEni(unsigned nSlaves)
{
    EniLayout o;
    o.nSlaves   = nSlaves;
    o.bDc       = true;
    o.bBusShift = true;
    return GenerateEni(o);
}

struct DcmBus : EniDoc, BusMaster
{
    /* dRefDriftPpm: the reference clock against the segment, which the master's timer follows */
    DcmBus(unsigned nSlaves, double dRefDriftPpm) : EniDoc{BusShiftEni(nSlaves)}, BusMaster(Varied(Options(), nSlaves, dRefDriftPpm)) {}
    static MasterOnBusOptions Varied(MasterOnBusOptions o, unsigned nSlaves, double dRefDriftPpm)
    {
        o.fnVary = [nSlaves, dRefDriftPpm](SimEniNetwork& n) {
            for (unsigned i = 0; i < nSlaves; i++) {
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
                n.Config(i).dDriftPpm           = (i == 0) ? dRefDriftPpm : 20.0 - 4.0 * i;
                n.Config(i).llClockStartNs      = (int64_t)(i * 7919u % 1000u) * 1000003;
            }
        };
        return o;
    }
    CEcDistributedClocks& Clocks() const { return *pMaster->m_pDistributedClks; }
    CEcDcmBase&           Dcm() const { return *Clocks().m_poDcm; }
    /* the reference clock's system time within the master's cycle, in ns: where the master's timer lies on the bus */
    int64_t PhaseNs() const
    {
        const int64_t llNow = pSegment->Now();
        return (int64_t)((pSegment->Slave(0).SystemTimeAt(llNow) - (uint64_t)llNow) % 1000000u);
    }
};

int64_t PhaseDistance(int64_t llA, int64_t llB)
{
    int64_t d = (llA - llB) % 1000000;
    if (d > 500000) {
        d -= 1000000;
    } else if (d < -500000) {
        d += 1000000;
    }
    return std::llabs(d);
}

} // namespace

TEST(DcmBus, BusShiftReachesSyncGoesToOpAndKeepsItForTenThousandCycles)
{
    DcmBus r(10, 0.0);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(eDcmMode_BusShift, r.Clocks().m_eDcmMode);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    /* the step to SAFEOP waits for the controller and the slaves' clocks */
    r.pMaster->RequestMasterSmState(C_wOp);
    for (int i = 0; (i < C_nToInSyncJobs) && (r.pMaster->m_wCurMasterDeviceState != C_wOp); i++) {
        r.Job();
    }
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    ASSERT_TRUE(r.Dcm().IsInSync());
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    const int64_t llPhase = r.PhaseNs();
    int64_t       llWorst = 0;
    int           nMaxErr = 0;
    for (int i = 0; i < 10000; i++) {
        r.Job();
        ASSERT_TRUE(r.Dcm().IsInSync()) << "cycle " << i;
        llWorst = std::max(llWorst, PhaseDistance(r.PhaseNs(), llPhase));
        EC_T_DWORD dwCode = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        ASSERT_EQ(EC_E_NOERROR, r.Dcm().GetStatus(&dwCode, &nCur, &nAvg, &nMax));
        ASSERT_EQ(EC_E_NOERROR, dwCode);
        nMaxErr = std::max(nMaxErr, std::abs(nCur));
    }
    EXPECT_LE(llWorst, 1000);
    EXPECT_LE(nMaxErr, 1000);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    /* the controller's part of the object dictionary */
    const EC_T_OBJ2102& o = r.pMaster->m_pSDOService->m_oDcmBusShiftObject;
    EXPECT_EQ(EC_E_NOERROR, o.dwErrorCode);
    EXPECT_EQ(1u, o.bDcmInSync);
    EXPECT_EQ(1u, o.bDcInSync);
}
