/*
 * Cost of the four user jobs of one steady OP cycle as the application's job
 * task calls them through the master interface: receive, send cyclic, master
 * timer (the control state machine idle) and send acyclic, then the emulated
 * PRU's turn. The instance is created through the instance table and
 * configured with N slaves of 11 bytes of inputs and 11 of outputs each in LRW
 * datagrams (the bus answers every datagram with its expected working
 * counter, no slave model). The counters report heap allocations per steady
 * cycle (every malloc of the process), which must be 0.
 *
 * Instructions per cycle: EC_BENCH=UserJobs bash scripts/bench-callgrind.sh
 * collects only inside SteadyCycle() and splits the count into the master
 * (stack and ICSS driver), the emulated PRU-ICSS and this harness.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcIf.h"
#include "EchoBus.h"
#include "IcssEmu.h"
#include "IcssEmuLinkParms.h"

namespace {

struct JobCycle
{
    EC_T_INIT_MASTER_PARMS   oParms{};
    EC_T_LINK_PARMS_ICSS     oLinkParms{};
    CIcssEmu                 oEmu{eIcssEmuBoard_am572x};
    std::unique_ptr<EchoBus> pBus;
    CQuorInterface*          pIf = nullptr;
    bool                     bOk = false;

    explicit JobCycle(unsigned nSlaves)
    {
        pBus.reset(new EchoBus((EC_T_WORD)nSlaves));
        FillCycleBenchParms(&oParms, &oLinkParms);
        oEmu.Install();
        oEmu.Plug(1, pBus.get());
        if ((CZentrelInterfaceProvider::InitMaster(0, &oParms) != EC_E_NOERROR) ||
            (CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, eIfHold_Exclusive) != EC_E_NOERROR)) {
            return;
        }
        /* the instance takes the configuration data over */
        CEcConfigData* pCfg = EcCfgNew<CEcConfigData>(&pIf->m_oMemLog, (EC_T_DWORD)0, &pIf->m_oMemLog);
        EC_T_DWORD     dwRes = EC_E_NOMEMORY;
        if ((pCfg != nullptr) && (BuildLrwCyclicConfig(*pCfg, nSlaves) != 0)) {
            dwRes = pIf->ConfigureMaster(eCnfType_ConfigData, (EC_T_BYTE*)pCfg, 0);
        }
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Exclusive);
        if (dwRes != EC_E_NOERROR) {
            return;
        }
        CZentrel* pMaster                = pIf->m_oVelEcatDesc.poMaster;
        pMaster->m_wReqMasterDeviceState = 8;
        pMaster->m_wCurMasterDeviceState = 8;
        for (int i = 0; i < 50; i++) {
            Cycle(); /* the link comes up, the datagrams are switched for OP */
        }
        /* the frames of the last cycle are back and every one of them processed */
        EC_T_USER_JOB_PARMS oJob;
        bOk = (pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oJob, EC_FALSE) == EC_E_NOERROR) &&
              oJob.bAllCycFramesProcessed;
    }
    ~JobCycle() { CZentrelInterfaceProvider::DeinitMaster(0); }

    /* the measured cycle: kept out of line so that callgrind can collect from its entry on */
    __attribute__((noinline)) void SteadyCycle() { Cycle(); }

    void Cycle()
    {
        EC_T_USER_JOB_PARMS oJob;
        pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oJob, EC_FALSE);
        pIf->ExecJobPrivate(eUsrJob_SendAllCycFrames, &oJob, EC_FALSE);
        pIf->ExecJobPrivate(eUsrJob_MasterTimer, nullptr, EC_FALSE);
        pIf->ExecJobPrivate(eUsrJob_SendAcycFrames, &oJob, EC_FALSE);
        /* the emulated PRU moves a bounded number of frames per step */
        for (int i = 0; i < 8; i++) {
            oEmu.Step();
        }
    }
};

void BM_UserJobs(benchmark::State& state)
{
    JobCycle oX((unsigned)state.range(0));
    if (!oX.bOk) {
        state.SkipWithError("the instance did not reach a steady cyclic exchange");
        return;
    }
    const size_t nAllocsBefore = HeapAllocationCount();
    for (auto _ : state) {
        oX.SteadyCycle();
    }
    state.counters["allocs_per_cycle"] =
        benchmark::Counter((double)(HeapAllocationCount() - nAllocsBefore), benchmark::Counter::kAvgIterations);
    state.counters["slaves"] = (double)state.range(0);
}

} // namespace

int main(int argc, char** argv)
{
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_UserJobs", BM_UserJobs, C_anSizes);
}
