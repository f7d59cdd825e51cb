/*
 * Per-cycle costs of the common utilities: timer check, performance
 * measurement pair, FIFO round trip, hash lookup, and one formatted log line.
 */
#include <benchmark/benchmark.h>

#include "EcFiFo.h"
#include "EcHashTable.h"
#include "EcPerfMeas.h"
#include "EcPrintf.h"
#include "EcTimer.h"
#include "HostPlatform.h"

// The counter stays at 100 for the whole run, so the timeout of 1000 is never reached and the loop
// times the check of a timer that is still running.
static void BM_TimerIsElapsed(benchmark::State& state)
{
    EC_T_DWORD dwCounter = 100;
    CEcTimer   timer;
    timer.Start(1000, &dwCounter);
    for (auto _ : state) {
        benchmark::DoNotOptimize(timer.IsElapsed());
    }
}
BENCHMARK(BM_TimerIsElapsed);

static void BM_PerfMeasStartEnd(benchmark::State& state)
{
    HostPlatformStart(HostTimeMode::Manual);
    HostTimeAdvanceMs(1);
    EC_T_TSC_MEAS_DESC desc = {};
    ecatPerfMeasInit(&desc, 0, 4, nullptr);
    ecatPerfMeasEnable(&desc);
    for (auto _ : state) {
        // Start and end must name the same index, which has to lie below the 4 given to the init
        // call.
        ecatPerfMeasStart(&desc, 1);
        benchmark::DoNotOptimize(ecatPerfMeasEnd(&desc, 1));
    }
    ecatPerfMeasDeinit(&desc);
}
BENCHMARK(BM_PerfMeasStartEnd);

static void BM_FifoAddRemoveNoLock(benchmark::State& state)
{
    CFiFoListDyn<void*> fifo;
    fifo.InitInstance(64);
    void* pv = nullptr;
    for (auto _ : state) {
        // Each pass takes out what it put in, so the list never holds more than one of its 64
        // entries and cannot fill up, however many iterations run.
        fifo.AddNoLock(&pv);
        fifo.RemoveNoLock(pv);
        benchmark::DoNotOptimize(pv);
    }
}
BENCHMARK(BM_FifoAddRemoveNoLock);

static void BM_HashLookup(benchmark::State& state)
{
    CHashTableDyn<unsigned short, int> table(nullptr);
    table.Initinstance(512);
    for (unsigned short w = 0; w < 512; w++) {
        table.AddNoLock((unsigned short)(1001 + w), w);
    }
    unsigned short wKey = 1001;
    int            v    = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.LookupNoLock(wKey, v));
        // The key stays within the stored 1001 to 1512, so every lookup hits. It runs 1001, 1497,
        // 1481 and on down in steps of 16, returning to 1001 after 32 lookups.
        wKey = (unsigned short)(1001 + (wKey + 7) % 512);
    }
}
BENCHMARK(BM_HashLookup);

static void BM_Snprintf(benchmark::State& state)
{
    // The formatted line takes 38 characters, so 128 bytes hold it without truncation.
    EC_T_CHAR buf[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(EcSnprintf(buf, sizeof(buf), "Slave %d (0x%04x): state %s, wkc %u", 12, 0x3F1, "SAFEOP", 3u));
    }
}
BENCHMARK(BM_Snprintf);

BENCHMARK_MAIN();
