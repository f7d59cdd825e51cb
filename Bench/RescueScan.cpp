/*
 * Bus cycles and frames of a rescue scan that locates a port swallowing every
 * frame: a line of 100 slaves written as an ENI, the segment mirrored from it,
 * the instance brought to OP through the interface, then slave 80 swallows
 * whatever enters its port 0 (second argument 1; with 0 the bus has nothing to
 * rescue). The rescue scan runs on the API task with the jobs stopped, driving
 * them itself once per millisecond (a bus cycle each); the cycles are the
 * master's millisecond count over the call. A run that does not end as it
 * should (the port located, or success) names its result in the label.
 */
#include "InterfaceOnBusRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs = 120000;
const size_t     C_nLossAt     = 80;

void RescueScan(benchmark::State& state)
{
    const unsigned    nSlaves = static_cast<unsigned>(state.range(0));
    const bool        bLoss   = (state.range(1) != 0);
    const std::string oEni    = GenerateEni(nSlaves);
    EC_T_DWORD        dwJobs  = 0;
    EC_T_DWORD        dwRes   = EC_E_NOERROR;
    size_t            nFrames = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        HostWatchdogSetLimitMs(600000);
        InterfaceOnBusRig oRig(0, false, &oEni);
        oRig.oParms.dwMaxBusSlaves = nSlaves + 16;
        dwRes = oRig.oApi.Run([&oRig] { return CZentrelInterfaceProvider::InitMaster(0, &oRig.oParms); });
        if (dwRes == EC_E_NOERROR) {
            CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &oRig.pIf);
            dwRes = oRig.Configure();
        }
        if (dwRes == EC_E_NOERROR) {
            oRig.StartJobTask();
            dwRes = oRig.oApi.Run([&oRig] { return oRig.pIf->SetMasterState(C_dwTimeoutMs, eEcatState_OP); });
        }
        if (dwRes != EC_E_NOERROR) {
            break;
        }
        oRig.pSegment->SetPortSwallow(C_nLossAt, 0, bLoss);
        /* counted on the API task, before the rescue scan stops the job task and after it lets it go again */
        const CZentrel* pMaster = oRig.pIf->m_oVelEcatDesc.poMaster;
        dwRes                   = oRig.oApi.Run([&] {
            const EC_T_DWORD dwMsBefore  = pMaster->m_dwMsecCounter;
            const size_t     nSentBefore = oRig.pTap->m_aSent.size();
            const EC_T_DWORD dwResult    = oRig.pIf->RescueScan(C_dwTimeoutMs);
            dwJobs                       = pMaster->m_dwMsecCounter - dwMsBefore;
            nFrames                      = oRig.pTap->m_aSent.size() - nSentBefore;
            return dwResult;
        });
        oRig.StopJobTask();
    }
    const EC_T_DWORD dwExpected = bLoss ? EC_E_FRAMELOSS_AFTER_SLAVE : EC_E_NOERROR;
    ReportBusRun(state, dwJobs, nFrames, (dwRes == dwExpected) ? EC_E_NOERROR : dwRes);
}

} // namespace

BENCHMARK(RescueScan)->Args({100, 1})->Args({100, 0})->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
