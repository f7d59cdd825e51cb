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
 * DcmDcx/<slaves>/<ppm>: the external clock mode, a bridge behind the slaves
 * stamping its own time and an external clock that drifts by <ppm> against
 * the bus (the master's timer too); "in sync" is both of its monitors', and
 * error_ns and spread_ns are taken, in the segment's truth, of the external
 * clock's time minus the bridge's system time.
 */
#include "AuxClockJobs.h"
#include "ManualTimeBenchmarks.h"
#include "NetworkRig.h"

#include <benchmark/benchmark.h>

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "SimDcxBridge.h"
#include "SimSegment.h"
#include "SimEniNetwork.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const EC_T_DWORD C_dwMaxJobs      = 20000;
const EC_T_DWORD C_dwSteadyCycles = 10000;

void RunMode(benchmark::State& state, EC_T_DCM_MODE eMode)
{
    const unsigned nSlaves = static_cast<unsigned>(state.range(0));
    const bool     bDcx    = (eMode == eDcmMode_Dcx);
    EniLayout      oLayout;
    oLayout.nSlaves      = nSlaves;
    oLayout.bDc          = true;
    oLayout.bBusShift    = true;
    oLayout.bDcxBridge   = bDcx;
    const std::string oEni = GenerateEni(oLayout);
    EC_T_DWORD dwCycles = 0;
    int64_t    llError  = 0;
    int64_t    llSpread = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        /* the reference clock runs at the segment's rate: the external clock's drift is its drift against the bus */
        const auto         pBridge = std::make_shared<SimDcxBridge>(123456789012LL, (double)state.range(1));
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        oOptions.fnVary  = [nSlaves, bDcx, pBridge](SimEniNetwork& n) {
            for (size_t i = 0; i < nSlaves; i++) {
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
            }
            if (bDcx) {
                n.Config(nSlaves).fnPdiFrame = [pBridge](SimSlave& oSlave, int64_t llNs) { pBridge->Frame(oSlave, llNs); };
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
        if (bDcx) {
            oConfig.u.Dcx.MasterShift.bCtlOff = EC_TRUE;
            oConfig.u.Dcx.dwExtClockTimeout   = 1000;
        }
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
        if (bDcx) {
            /* the external clock against the bridge's system time, as the segment has them */
            SimSegment& oSegment     = *oRig.pSegment;
            const auto  fnDifference = [&oSegment, pBridge, nSlaves] {
                const int64_t llNow = oSegment.Now();
                return (int64_t)(pBridge->ExternalAt(llNow) - oSegment.Slave(nSlaves).SystemTimeAt(llNow));
            };
            std::vector<int64_t> aDiff;
            aDiff.reserve(C_dwSteadyCycles);
            for (EC_T_DWORD c = 0; c < C_dwSteadyCycles; c++) {
                HostTimeAdvanceMs(1);
                aDiff.push_back(fnDifference());
            }
            int64_t llSum = 0;
            for (int64_t ll : aDiff) {
                llSum += ll - aDiff[0];
            }
            const int64_t llMean = aDiff[0] + llSum / (int64_t)aDiff.size();
            const auto    oMinMax = std::minmax_element(aDiff.begin(), aDiff.end());
            llError  = std::max(*oMinMax.second - llMean, llMean - *oMinMax.first);
            llSpread = *oMinMax.second - *oMinMax.first;
        } else {
            CyclePlaces oPlaces(oJobs);
            for (EC_T_DWORD c = 0; c < C_dwSteadyCycles; c++) {
                HostTimeAdvanceMs(1);
                oPlaces.Take();
            }
            llError  = oPlaces.LargestFromMeanNs();
            llSpread = oPlaces.SpreadNs();
        }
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

void DcmDcx(benchmark::State& state)
{
    RunMode(state, eDcmMode_Dcx);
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
BENCHMARK(DcmDcx)->Apply(Rows);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
