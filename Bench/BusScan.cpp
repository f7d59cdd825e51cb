/*
 * Cost of one full bus scan in bus cycles and frames, as a master runs it
 * with its configuration: a line of 10 and of 100 slaves written as an ENI,
 * the segment mirrored from it and the ENI's slaves configured, so that the
 * comparison with the configuration and the fixed addresses are counted too.
 * The master timer job scans through the ICSS driver at a 1 ms cycle in
 * lockstep with the feature field's defaults, no frame lost. A run that does
 * not end without error names its result in the label.
 */
#include "ScanRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"

namespace {

const EC_T_DWORD C_dwScanTimeoutMs = 10000;
const EC_T_DWORD C_dwMaxJobs       = C_dwScanTimeoutMs + 100;

void BusScan(benchmark::State& state)
{
    const std::string oEni    = GenerateEni(static_cast<unsigned>(state.range(0)));
    EC_T_DWORD        dwJobs  = 0;
    EC_T_DWORD        dwRes   = EC_E_NOERROR;
    size_t            nFrames = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        ScanRigOptions oOptions;
        oOptions.pEniDoc       = &oEni;
        oOptions.bMirror       = true;
        oOptions.bFeatureField = true;
        ScanRig oRig(oOptions);
        size_t nSentBefore = oRig.pTap->m_aSent.size();
        dwRes              = oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs, &dwJobs);
        nFrames            = oRig.pTap->m_aSent.size() - nSentBefore;
        if ((dwRes == EC_E_NOERROR) && (oRig.pMaster->m_pBusTopology->m_dwBusSlaves != oRig.pMaster->m_nCfgSlaveCount)) {
            state.SkipWithError("the scan did not find every configured slave");
        }
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
}

} // namespace

BENCHMARK(BusScan)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
