/*
 * Soak of the mailbox flows of every CoE slave of a generated line (see MbxReadBackFlows): epochs of about 11 s of
 * the bus's time each, a fresh bus and seed every epoch, each with random loss and queue refusals throughout, a
 * link outage of 300 ms and a silence of a second, then a round without faults. Counted: the rounds, the uploads
 * and FoE downloads that succeeded, and the faults found (a request ended twice or late or never, a value read
 * back that is not the one the slave holds or the one confirmed, a message taken twice, a call after the faults
 * that failed). A hand run: --benchmark_filter picks the line; --benchmark_repetitions=N runs N times its epochs,
 * each with seeds of its own.
 */
#include "MbxReadBackFlows.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BusRunCounters.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "ManualTimeBenchmarks.h"

namespace {

void MbxReadBackSoak(benchmark::State& state, unsigned nSlaves)
{
    EniMailboxOptions oMbx;
    oMbx.bFoe              = true;
    const std::string oEni = GenerateEni(nSlaves, false, oMbx);
    uint64_t          nRounds = 0, nUploads = 0, nFoe = 0, nFaults = 0, nMs = 0;
    EC_T_DWORD        dwRes   = EC_E_NOERROR;
    static uint32_t   S_dwEpochs = 0; /* of the runs before: each repetition draws other faults */
    for (auto _ : state) {
        for (int64_t nEpoch = 0; nEpoch < state.range(0); nEpoch++) {
            HostPlatformStart(HostTimeMode::Manual);
            MbxReadBackFlows b(oEni, nSlaves, nSlaves * 100000u + S_dwEpochs++);
            if (!b.Start()) {
                dwRes = EC_E_ERROR;
                break;
            }
            const EC_T_DWORD dwStart = b.r.pMaster->m_dwMsecCounter;
            b.Run(1500, true, true);
            b.Outage(300);
            b.Run(1500, true, true);
            b.Silence(1000);
            b.Run(1500, true, true);
            b.Finish();
            b.NextRoundsSucceed();
            nMs += b.r.pMaster->m_dwMsecCounter - dwStart;
            nRounds += b.Rounds();
            nUploads += b.UploadsOk();
            nFoe += b.FoeOk();
            nFaults += b.aFaults.size();
            for (const std::string& o : b.aFaults) {
                fprintf(stderr, "seed %u: %s\n", (unsigned)(nSlaves * 100000u + S_dwEpochs - 1), o.c_str());
            }
        }
    }
    state.counters["slaves"]        = (double)nSlaves;
    state.counters["bus_seconds"]   = (double)nMs / 1000.0;
    state.counters["rounds"]        = (double)nRounds;
    state.counters["uploads_ok"]    = (double)nUploads;
    state.counters["foe_ok"]        = (double)nFoe;
    state.counters["faults"]        = (double)nFaults;
    ReportBusRun(state, (EC_T_DWORD)nMs, 0, ((dwRes == EC_E_NOERROR) && (nFaults == 0)) ? EC_E_NOERROR : EC_E_ERROR);
}

} // namespace

BENCHMARK_CAPTURE(MbxReadBackSoak, Line100, 100u)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MbxReadBackSoak, Line500, 500u)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunManualTimeBenchmarks(argc, argv);
}
