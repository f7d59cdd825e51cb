/*
 * The synchronisation controller per mode on a line of 10 and of 100 clock
 * slaves written as an ENI with DC (SYNC0 every 1 ms) and the bus-shift
 * datagram, the reference clock drifting by 50 ppm against the master's
 * timer, the factory-built master on the ICSS driver at a 1 ms cycle in
 * lockstep. Counters: bus_cycles, the cycles from the request for OP to the
 * controller's "in sync" (its start delay of 1500 cycles, its settle time of
 * 1500 ms and its convergence), and error_ns, the largest distance of the
 * reference clock's place in the master's cycle from where it was at
 * "in sync", in the segment's truth, over 10^4 cycles.
 */
#include "NetworkRig.h"

#include <benchmark/benchmark.h>

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "SimEniNetwork.h"

#include <algorithm>
#include <cstdlib>

namespace {

const EC_T_DWORD C_dwMaxJobs      = 20000;
const EC_T_DWORD C_dwSteadyCycles = 10000;
const int64_t    C_llCycleNs      = 1000000;
const double     C_dDriftPpm      = 50.0;

/* the reference clock's system time within the master's cycle */
int64_t PhaseNs(const SimSegment& oSeg)
{
    const int64_t llNow = oSeg.Now();
    return (int64_t)((oSeg.Slave(0).SystemTimeAt(llNow) - (uint64_t)llNow) % (uint64_t)C_llCycleNs);
}

int64_t PhaseDistance(int64_t llA, int64_t llB)
{
    int64_t d = (llA - llB) % C_llCycleNs;
    d         = (d > C_llCycleNs / 2) ? d - C_llCycleNs : ((d < -C_llCycleNs / 2) ? d + C_llCycleNs : d);
    return std::llabs(d);
}

void DcmBusShift(benchmark::State& state)
{
    const unsigned nSlaves = static_cast<unsigned>(state.range(0));
    EniLayout      oLayout;
    oLayout.nSlaves      = nSlaves;
    oLayout.bDc          = true;
    oLayout.bBusShift    = true;
    const std::string oEni = GenerateEni(oLayout);
    EC_T_DWORD dwCycles = 0;
    int64_t    llError  = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        oOptions.fnVary  = [nSlaves](SimEniNetwork& n) {
            for (size_t i = 0; i < nSlaves; i++) {
                n.Config(i).dDriftPpm           = (i == 0) ? C_dDriftPpm : 0.0;
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
            }
        };
        NetworkRig oRig(oOptions);
        if (oRig.dwScanResult != EC_E_NOERROR) {
            state.SkipWithError("the bus scan failed");
            break;
        }
        CEcDcmBase& oDcm = *oRig.pMaster->m_pDistributedClks->m_poDcm;
        oRig.Request(eEcatState_OP);
        dwCycles = 0;
        while ((dwCycles < C_dwMaxJobs) && !oDcm.IsInSync()) {
            oRig.Job();
            dwCycles++;
        }
        if (!oDcm.IsInSync()) {
            state.SkipWithError("the controller did not reach in sync");
            break;
        }
        const int64_t llPhase = PhaseNs(*oRig.pSegment);
        llError               = 0;
        for (EC_T_DWORD c = 0; c < C_dwSteadyCycles; c++) {
            oRig.Job();
            llError = std::max(llError, PhaseDistance(PhaseNs(*oRig.pSegment), llPhase));
        }
    }
    state.counters["bus_cycles"] = (double)dwCycles;
    state.counters["error_ns"]   = (double)llError;
}

} // namespace

BENCHMARK(DcmBusShift)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    HostPlatformStart(HostTimeMode::Manual);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
