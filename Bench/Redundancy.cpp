/*
 * Cable redundancy on a generated bus of 10 or 100 slaves closed to a ring
 * over both master ports (the master interface with its job task at a 1 ms
 * cycle in lockstep), in OP. RingIntact: 1000 cycles of the intact ring.
 * Break: the cable in front of the middle slave pulled, 1000 cycles on the
 * broken ring, then the cable plugged again until the master takes the ring
 * as repaired, and 100 cycles more. Counters: invalid_cycles, the cycles with
 * an invalid cyclic working counter of the run (across the break, for the
 * Break row; the target is at most 1 per break event), invalid_cycles_repair
 * across the repair, cycles_to_break_seen and cycles_to_repair_seen until the
 * master reports the line state changed.
 */
#include "RedRingRig.h"

#include <benchmark/benchmark.h>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs   = 15000;
const EC_T_DWORD C_dwRunCycles   = 1000;
const EC_T_DWORD C_dwMaxCycles   = 20000;
const EC_T_DWORD C_dwAfterRepair = 100;

void Run(benchmark::State& state, bool bBreak)
{
    const unsigned nSlaves   = static_cast<unsigned>(state.range(0));
    EC_T_DWORD     dwRes     = EC_E_NOERROR;
    EC_T_DWORD     dwCycles  = 0;
    size_t         nFrames   = 0;
    EC_T_DWORD     dwInvalid = 0, dwInvalidRepair = 0, dwToBreak = 0, dwToRepair = 0;
    for (auto _ : state) {
        HostPlatformStart(HostTimeMode::Manual);
        const std::string oEni = GenerateEni(nSlaves);
        RedRingRig        oRing(&oEni);
        dwRes = oRing.ToOp(C_dwTimeoutMs);
        if (dwRes != EC_E_NOERROR) {
            break;
        }
        const uint64_t   qwFramesBefore = oRing.oRig.pSegment->FramesSent();
        const EC_T_DWORD dwBefore       = oRing.InvalidCycles();
        if (bBreak) {
            const EC_T_DWORD dwStart = oRing.CyclesDone();
            oRing.ScheduleCable(nSlaves / 2, 0, false, 1);
            const bool bBreakSeen = oRing.CyclesUntil([&] { return oRing.LineBreak(); }, C_dwMaxCycles) <= C_dwMaxCycles;
            /* counted on the job task: from the cycle the cable changed in to the one the master's line state did */
            dwToBreak = oRing.LineChangedAt() - oRing.CableChangedAt();
            oRing.Cycles(C_dwRunCycles);
            dwInvalid = oRing.InvalidCycles() - dwBefore;
            const EC_T_DWORD dwBeforeRepair = oRing.InvalidCycles();
            oRing.ScheduleCable(nSlaves / 2, 0, true, 1);
            const bool bRepairSeen = oRing.CyclesUntil([&] { return !oRing.LineBreak(); }, C_dwMaxCycles) <= C_dwMaxCycles;
            dwToRepair = oRing.LineChangedAt() - oRing.CableChangedAt();
            oRing.Cycles(C_dwAfterRepair);
            dwInvalidRepair = oRing.InvalidCycles() - dwBeforeRepair;
            dwCycles        = oRing.CyclesDone() - dwStart;
            dwRes           = (bBreakSeen && bRepairSeen) ? EC_E_NOERROR : EC_E_TIMEOUT;
        } else {
            const EC_T_DWORD dwStart = oRing.CyclesDone();
            oRing.Cycles(C_dwRunCycles);
            dwInvalid = oRing.InvalidCycles() - dwBefore;
            dwCycles  = oRing.CyclesDone() - dwStart;
        }
        oRing.oRig.StopJobTask();
        nFrames = static_cast<size_t>(oRing.oRig.pSegment->FramesSent() - qwFramesBefore);
    }
    ReportBusRun(state, dwCycles, nFrames, dwRes);
    state.counters["invalid_cycles"] = dwInvalid;
    if (bBreak) {
        state.counters["invalid_cycles_repair"] = dwInvalidRepair;
        state.counters["cycles_to_break_seen"]  = dwToBreak;
        state.counters["cycles_to_repair_seen"] = dwToRepair;
    }
}

void RedundancyRingIntact(benchmark::State& state) { Run(state, false); }
void RedundancyBreak(benchmark::State& state) { Run(state, true); }

} // namespace

BENCHMARK(RedundancyRingIntact)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RedundancyBreak)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
