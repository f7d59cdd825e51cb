/*
 * Distributed clocks brought up on a line of 10 and of 100 slaves written as
 * an ENI with DC (SYNC0 every 1 ms), the segment mirrored from it with clocks
 * drifting from -100 to +100 ppm, the factory-built master on the ICSS
 * driver at a 1 ms cycle in lockstep. Counters: bus_cycles, the cycles from
 * the start of the clock initialisation to "in sync" (eight receive-time
 * latches, the burst of 10000 time datagrams at 12 a cycle, the settle time
 * of 1000 ms), and deviation_ns, the largest difference of any slave's
 * system time from the reference clock's in the segment's truth over 10^4
 * steady cycles in OP; measure_cycles, burst_cycles and settle_cycles split
 * bus_cycles into the measuring and writing before the burst, the burst and
 * the wait for in-sync.
 */
#include "NetworkRig.h"

#include <benchmark/benchmark.h>

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"
#include "SimEniNetwork.h"

#include <algorithm>
#include <cstdlib>

namespace {

const EC_T_DWORD C_dwMaxJobs      = 20000;
const EC_T_DWORD C_dwSteadyCycles = 10000;

uint64_t LargestDeviationNs(const SimSegment& oSeg)
{
    const int64_t llNow = oSeg.Now();
    uint64_t      qwMax = 0;
    for (size_t i = 1; i < oSeg.SlaveCount(); i++) {
        const int64_t llDiff = (int64_t)(oSeg.Slave(i).SystemTimeAt(llNow) - oSeg.Slave(0).SystemTimeAt(llNow));
        qwMax                = std::max<uint64_t>(qwMax, (uint64_t)std::llabs(llDiff));
    }
    return qwMax;
}

void DcStartup(benchmark::State& state)
{
    const unsigned    nSlaves = static_cast<unsigned>(state.range(0));
    const std::string oEni    = GenerateEni(nSlaves, false, true);
    EC_T_DWORD        dwCycles = 0;
    EC_T_DWORD        dwBurstAt = 0; /* the cycle the burst began, and the one the wait for in-sync began */
    EC_T_DWORD        dwWaitAt  = 0;
    uint64_t          qwDeviation = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        oOptions.fnVary  = [nSlaves](SimEniNetwork& n) {
            for (size_t i = 0; i < nSlaves; i++) {
                n.Config(i).dDriftPpm           = -100.0 + 200.0 * (double)i / (double)(nSlaves - 1);
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
            }
        };
        NetworkRig oRig(oOptions);
        if (oRig.dwScanResult != EC_E_NOERROR) {
            state.SkipWithError("the bus scan failed");
            break;
        }
        CEcDistributedClocks& oDc = *oRig.pMaster->m_pDistributedClks;
        oRig.Request(eEcatState_OP);
        EC_T_DWORD dwJobs = 0;
        while ((dwJobs < C_dwMaxJobs) && (oDc.m_pCurRequest == nullptr) && (oDc.m_pDCReqExternal == nullptr)) {
            oRig.Job();
            dwJobs++;
        }
        dwCycles = 0;
        dwBurstAt = 0;
        dwWaitAt  = 0;
        while ((dwJobs < C_dwMaxJobs) && !oDc.m_bInSync) {
            oRig.Job();
            dwJobs++;
            dwCycles++;
            const ECDCSM_T_DCSTATES eState = oDc.m_eCurState;
            if ((dwBurstAt == 0) && ((eState == ecdcsm_armwburst_send) || (eState == ecdcsm_armwburst_wait))) {
                dwBurstAt = dwCycles;
            }
            if ((dwWaitAt == 0) && (eState == ecdcsm_waitforinsync)) {
                dwWaitAt = dwCycles;
            }
        }
        oRig.Drive(C_dwMaxJobs);
        if (oRig.pMaster->m_wCurMasterDeviceState != eEcatState_OP) {
            state.SkipWithError("the bus did not reach OP");
            break;
        }
        qwDeviation = 0;
        for (EC_T_DWORD c = 0; c < C_dwSteadyCycles; c++) {
            oRig.Job();
            qwDeviation = std::max(qwDeviation, LargestDeviationNs(*oRig.pSegment));
        }
    }
    state.counters["bus_cycles"]   = (double)dwCycles;
    state.counters["deviation_ns"] = (double)qwDeviation;
    /* where the cycles go: measuring and writing, the burst, the settle time */
    state.counters["measure_cycles"] = (double)dwBurstAt;
    state.counters["burst_cycles"]   = (double)(dwWaitAt - dwBurstAt);
    state.counters["settle_cycles"]  = (double)(dwCycles - dwWaitAt);
}

} // namespace

BENCHMARK(DcStartup)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
