/*
 * The synchronisation controller per mode on a line of 10 and of 100 clock
 * slaves written as an ENI with DC (SYNC0 every 1 ms) and the bus-shift
 * datagram, the factory-built master on the ICSS driver at a 1 ms cycle paced
 * by the auxiliary clock, whose timer drifts by -50 or +50 ppm against the
 * segment, in lockstep. Rows: DcmBusShift/<slaves>/<ppm>,
 * DcmMasterShift/<slaves>/<ppm>, DcmMasterRefClock/<slaves>/<ppm> (the
 * slaves follow the master's count of cycles; no start delay, a settle time
 * of 2000 ms). Counters: bus_cycles, the cycles from the
 * request for OP to the controller's "in sync" (its start delay of 1500
 * cycles, its settle time of 1500 ms and its convergence), and error_ns, the
 * largest distance over the 10^4 cycles after "in sync" of the master's
 * cycle's place in the bus time (the reference clock's system time in the
 * segment's truth against the master's own count of cycles) from its mean,
 * and spread_ns, the largest minus the smallest place.
 */
#include "AuxClockJobs.h"
#include "ManualTimeBenchmarks.h"
#include "NetworkRig.h"

#include <benchmark/benchmark.h>

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "SimEniNetwork.h"

namespace {

const EC_T_DWORD C_dwMaxJobs      = 20000;
const EC_T_DWORD C_dwSteadyCycles = 10000;

void RunMode(benchmark::State& state, EC_T_DCM_MODE eMode)
{
    const unsigned nSlaves = static_cast<unsigned>(state.range(0));
    EniLayout      oLayout;
    oLayout.nSlaves      = nSlaves;
    oLayout.bDc          = true;
    oLayout.bBusShift    = true;
    const std::string oEni = GenerateEni(oLayout);
    EC_T_DWORD dwCycles = 0;
    int64_t    llError  = 0;
    int64_t    llSpread = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        oOptions.fnVary  = [nSlaves](SimEniNetwork& n) {
            for (size_t i = 0; i < nSlaves; i++) {
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
            }
        };
        NetworkRig oRig(oOptions);
        if (oRig.dwScanResult != EC_E_NOERROR) {
            state.SkipWithError("the bus scan failed");
            break;
        }
        EC_T_DCM_CONFIG oConfig = {};
        oConfig.eMode           = eMode;
        oConfig.u.MasterShift.bCtlOff = (eMode == eDcmMode_MasterShift) ? EC_TRUE : EC_FALSE;
        CEcDistributedClocks& oClocks = *oRig.pMaster->m_pDistributedClks;
        if (oClocks.DcmConfigure(&oConfig) != EC_E_NOERROR) {
            state.SkipWithError("the mode was refused");
            break;
        }
        HostTimeDriverScope oDriver;
        AuxClockJobs        oJobs(oRig, (double)state.range(1));
        oRig.Request(eEcatState_OP);
        dwCycles = 0;
        while ((dwCycles < C_dwMaxJobs) && !oClocks.m_poDcm->IsInSync()) {
            HostTimeAdvanceMs(1);
            dwCycles++;
        }
        if (!oClocks.m_poDcm->IsInSync()) {
            state.SkipWithError("the controller did not reach in sync");
            break;
        }
        CyclePlaces oPlaces(oJobs);
        for (EC_T_DWORD c = 0; c < C_dwSteadyCycles; c++) {
            HostTimeAdvanceMs(1);
            oPlaces.Take();
        }
        llError  = oPlaces.LargestFromMeanNs();
        llSpread = oPlaces.SpreadNs();
    }
    state.counters["bus_cycles"] = (double)dwCycles;
    state.counters["error_ns"]   = (double)llError;
    state.counters["spread_ns"]  = (double)llSpread;
}

void DcmBusShift(benchmark::State& state)
{
    RunMode(state, eDcmMode_BusShift);
}

void DcmMasterShift(benchmark::State& state)
{
    RunMode(state, eDcmMode_MasterShift);
}

void DcmMasterRefClock(benchmark::State& state)
{
    RunMode(state, eDcmMode_MasterRefClock);
}

void Rows(benchmark::internal::Benchmark* b)
{
    for (int nSlaves : {10, 100}) {
        for (int nPpm : {-50, 50}) {
            b->Args({nSlaves, nPpm});
        }
    }
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(DcmBusShift)->Apply(Rows);
BENCHMARK(DcmMasterShift)->Apply(Rows);
BENCHMARK(DcmMasterRefClock)->Apply(Rows);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
