/*
 * Cost of a configuration generated from the bus: a line of 10 and of 100
 * slaves written as an ENI, the segment mirrored from it, the instance told
 * to configure itself from the bus (up to OP) through the interface at a
 * 1 ms cycle in lockstep, no frame lost. Marked by the master's own log
 * lines; the host CPU is the configuring (API) thread's own clock, read
 * wherever a mark is logged:
 *   bus_cycles           the whole call (ms of manual time at 1 ms per cycle)
 *   scan_bus_cycles      of that, the scan with its EEPROM reads
 *   generate_bus_cycles  of that, from the scan's end to the configuration applied
 *   generate_cpu_ns      the generation itself: the configuring thread's host CPU
 *                        from the scan's end to the generated configuration built
 *                        and applied (the scan and the EEPROM reads run in the
 *                        job task meanwhile, while that thread waits), on a heap
 *                        committed as the board's is (HostHeap.h)
 *   generate_allocs      heap allocations of the stack on the configuring thread
 *                        in that span
 * Instructions of the generation itself (the same span, counted by function
 * under valgrind): scripts/bench-configgen-callgrind.sh.
 * A run that does not succeed names its result in the label.
 */
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "HostHeap.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "ManualTimeBenchmarks.h"

namespace {

/* a step's manual time and the configuring thread's CPU time then */
struct Mark
{
    uint64_t qwUs    = 0;
    uint64_t qwCpuNs = 0;
};

struct Marks
{
    bool      bCaller = false; /* the configuring thread is known */
    pthread_t oCaller;
    Mark      oCall, oScanEnd, oApplied;
};
Marks g_oMarks;
/* allocations on the configuring thread from the scan's end to the configuration applied (the marks may be
 * logged by another thread) */
std::atomic<bool> g_bCounting{false};
unsigned          g_nAllocs = 0;

Mark Now()
{
    Mark      oMark;
    clockid_t clk = 0;
    timespec  ts;
    oMark.qwUs = HostTimeNowUs();
    if (g_oMarks.bCaller && (pthread_getcpuclockid(g_oMarks.oCaller, &clk) == 0) && (clock_gettime(clk, &ts) == 0)) {
        oMark.qwCpuNs = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
    }
    return oMark;
}

/* counts the allocations, refuses none */
EC_T_BOOL CountAlloc(size_t)
{
    if (g_bCounting && g_oMarks.bCaller && pthread_equal(pthread_self(), g_oMarks.oCaller)) {
        g_nAllocs++;
    }
    return EC_FALSE;
}

EC_T_DWORD MarkHook(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    /* only the marks' lines are formatted: the rest would count the hook's printing as the master's work */
    if ((strstr(szFormat, "ConfigureMaster(") == nullptr) && (strstr(szFormat, "Finish order") == nullptr)) {
        return 0;
    }
    char    szText[256];
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    std::vsnprintf(szText, sizeof(szText), szFormat, vaArgs);
    va_end(vaArgs);
    if (strstr(szText, "+ConfigureMaster(6,") != nullptr) {
        g_oMarks.oCaller = pthread_self();
        g_oMarks.bCaller = true;
        g_oMarks.oCall   = Now();
    } else if (strstr(szText, "Finish order REQ_SB_FOR_GENERATE_ENI") != nullptr) {
        g_oMarks.oScanEnd = Now();
        g_bCounting       = true;
    } else if (strstr(szText, "ConfigureMaster(6, --, 0) = ") != nullptr) {
        g_oMarks.oApplied = Now();
        g_bCounting       = false;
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
        g_nAllocs = 0;
        EcCfgSetAllocFault(&CountAlloc);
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
                EC_T_DWORD      dw  = CZentrelInterfaceProvider::GetMasterInterface(0, &pIf, eIfHold_Exclusive);
                if (dw == EC_E_NOERROR) {
                    dw = pIf->ConfigureMaster(eCnfType_GenOpENI, nullptr, 0);
                    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Exclusive);
                }
                return dw;
            });
        }
        if ((dwRes == EC_E_NOERROR) && (oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount != nSlaves)) {
            state.SkipWithError(("the generated configuration holds " + std::to_string(oRig.pIf->m_oVelEcatDesc.poMaster->m_nCfgSlaveCount) + " slaves").c_str());
        }
        EcCfgSetAllocFault(nullptr);
        if ((dwRes == EC_E_NOERROR) && (g_oMarks.oScanEnd.qwUs == 0)) {
            state.SkipWithError("a step's log line was not seen");
        }
    }
    const Marks& m = g_oMarks;
    state.counters["bus_cycles"]          = (double)((m.oApplied.qwUs - m.oCall.qwUs) / 1000);
    state.counters["scan_bus_cycles"]     = (double)((m.oScanEnd.qwUs - m.oCall.qwUs) / 1000);
    state.counters["generate_bus_cycles"] = (double)((m.oApplied.qwUs - m.oScanEnd.qwUs) / 1000);
    state.counters["generate_cpu_ns"]     = (double)(m.oApplied.qwCpuNs - m.oScanEnd.qwCpuNs);
    state.counters["generate_allocs"]     = (double)g_nAllocs;
    if (dwRes != EC_E_NOERROR) {
        state.SetLabel(EcErrorText(dwRes));
    }
}

} // namespace

BENCHMARK(ConfigGen)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    /* the host CPU counted is the generation's, not the host kernel's first touch of the memory it takes */
    if (!HostHeapCommit(kHostHeapBytes)) {
        std::fprintf(stderr, "bench_ConfigGen: the heap could not be committed: host CPU times include page faults\n");
    }
    return RunManualTimeBenchmarks(argc, argv);
}
