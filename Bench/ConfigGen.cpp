/*
 * Cost of a configuration generated from the bus, from the end of the scan
 * that reads the slaves' EEPROMs to the generated configuration applied: a
 * line of 10 and of 100 slaves written as an ENI, the segment mirrored from
 * it, the instance told to configure itself from the bus (up to OP) through
 * the interface at a 1 ms cycle in lockstep, no frame lost. Counted from the
 * master's own log lines: bus_cycles (ms of manual time at 1 ms per cycle),
 * cpu_ns (host CPU of the configuring thread) and generate_cpu_ns (of that,
 * from the scan's end until the old master is taken down, which is the
 * generation itself). A run that does not succeed names its result in the label.
 */
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "ManualTimeBenchmarks.h"

namespace {

/* manual time and thread CPU time at the log lines that mark the steps */
struct Marks
{
    uint64_t qwScanEndUs = 0, qwAppliedUs = 0;
    uint64_t qwScanEndCpuNs = 0, qwTearDownCpuNs = 0, qwAppliedCpuNs = 0;
};
Marks g_oMarks;

uint64_t ThreadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

EC_T_DWORD MarkHook(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    char    szText[256];
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    std::vsnprintf(szText, sizeof(szText), szFormat, vaArgs);
    va_end(vaArgs);
    if (strstr(szText, "Finish order REQ_SB_FOR_GENERATE_ENI") != nullptr) {
        g_oMarks.qwScanEndUs    = HostTimeNowUs();
        g_oMarks.qwScanEndCpuNs = ThreadCpuNs();
    } else if ((strstr(szText, "+DeinitMasterEx(1, 1)") != nullptr) && (g_oMarks.qwTearDownCpuNs == 0)) {
        g_oMarks.qwTearDownCpuNs = ThreadCpuNs();
    } else if (strstr(szText, "ConfigureMaster(6, --, 0) = ") != nullptr) {
        g_oMarks.qwAppliedUs    = HostTimeNowUs();
        g_oMarks.qwAppliedCpuNs = ThreadCpuNs();
    }
    return 0;
}

void ConfigGen(benchmark::State& state)
{
    const unsigned    nSlaves = static_cast<unsigned>(state.range(0));
    const std::string oEni    = GenerateEni(nSlaves);
    EC_T_DWORD        dwRes   = EC_E_NOERROR;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        HostWatchdogSetLimitMs(120000);
        g_oMarks = Marks();
        InterfaceOnBusRig oRig(0, false, &oEni);
        oRig.oParms.dwMaxBusSlaves       = nSlaves + 16;
        oRig.oParms.LogParms.pfLogMsg    = &MarkHook;
        oRig.oParms.LogParms.dwLogLevel  = EC_LOG_LEVEL_VERBOSE;
        dwRes = oRig.oApi.Run([&oRig] { return CZentrelInterfaceProvider::InitMaster(0, &oRig.oParms); });
        if (dwRes == EC_E_NOERROR) {
            CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &oRig.pIf);
            oRig.StartJobTask(); /* the job task also moves the emulated port's frames */
            dwRes = oRig.oApi.Run([] {
                CQuorInterface* pIf = nullptr;
                EC_T_DWORD      dw  = CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, EC_TRUE);
                if (dw == EC_E_NOERROR) {
                    dw = pIf->ConfigureMaster(eCnfType_GenOpENI, nullptr, 0);
                    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf);
                }
                return dw;
            });
        }
        if ((dwRes == EC_E_NOERROR) && (oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount != nSlaves)) {
            state.SkipWithError(("the generated configuration holds " + std::to_string(oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount) + " slaves").c_str());
        }
    }
    state.counters["bus_cycles"]      = (double)((g_oMarks.qwAppliedUs - g_oMarks.qwScanEndUs) / 1000);
    state.counters["cpu_ns"]          = (double)(g_oMarks.qwAppliedCpuNs - g_oMarks.qwScanEndCpuNs);
    state.counters["generate_cpu_ns"] = (double)(g_oMarks.qwTearDownCpuNs - g_oMarks.qwScanEndCpuNs);
    if (dwRes != EC_E_NOERROR) {
        state.SetLabel(EcErrorText(dwRes));
    }
}

} // namespace

BENCHMARK(ConfigGen)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
