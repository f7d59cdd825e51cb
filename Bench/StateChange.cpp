/*
 * Bus cycles and frames from the master's request of OP, on a network in
 * INIT, to OP settled with every slave in it: a line of 10 and of 100 slaves
 * written as an ENI, the segment mirrored from it and scanned, the factory-built
 * master on the ICSS driver at a 1 ms cycle in lockstep, without distributed
 * clocks, slaves answering at once. A run that does not end in OP names its
 * result in the label.
 */
#include "NetworkRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"

namespace {

const EC_T_DWORD C_dwMaxJobs = 20000;

/* every configured slave is in OP on the segment */
bool AllInOp(const NetworkRig& r)
{
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        if (r.pSegment->Slave(i).AlStatus() != eEcatState_OP) {
            return false;
        }
    }
    return true;
}

void StateChange(benchmark::State& state)
{
    const std::string oEni    = GenerateEni(static_cast<unsigned>(state.range(0)));
    EC_T_DWORD        dwJobs  = 0;
    EC_T_DWORD        dwRes   = EC_E_NOERROR;
    size_t            nFrames = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        MasterOnBusOptions oOptions;
        oOptions.pEniDoc = &oEni;
        NetworkRig oRig(oOptions);
        if (oRig.dwScanResult != EC_E_NOERROR) {
            dwRes = oRig.dwScanResult;
            break;
        }
        oRig.Request(eEcatState_INIT);
        oRig.Drive(C_dwMaxJobs);
        size_t nSentBefore = oRig.pTap->m_aSent.size();
        oRig.Request(eEcatState_OP);
        dwJobs  = oRig.Drive(C_dwMaxJobs);
        nFrames = oRig.pTap->m_aSent.size() - nSentBefore;
        dwRes   = oRig.pMaster->m_dwMasterStateMachineResult;
        if ((dwRes == EC_E_NOERROR) && !AllInOp(oRig)) {
            state.SkipWithError("the master reports OP, the slaves are not all in it");
        }
    }
    ReportBusRun(state, dwJobs, nFrames, dwRes);
}

} // namespace

BENCHMARK(StateChange)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
