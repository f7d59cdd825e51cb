/*
 * The steady cycle of BM_CyclicExchangeDc with the master's synchronisation
 * controller in master shift: each cycle's bus time taken by the controller, its
 * filter, integral and the adjustment it hands out, the in-sync monitor and the controller's
 * dictionary entry. The bus time goes on by exactly a cycle, so the
 * controller holds the master on its set value, in sync. Instructions per
 * cycle beside the clocks alone: EC_BENCH="CyclicExchangeDc
 * CyclicExchangeDcmBusShift CyclicExchangeDcmMasterShift" scripts/bench-callgrind.sh.
 */
#include <benchmark/benchmark.h>

#include "CycleExchange.h"

namespace {

void BM_CyclicExchangeDcmMasterShift(benchmark::State& state)
{
    RunCycleExchange(state, true, CycleBus::Line, eDcmMode_MasterShift);
}

} // namespace

int main(int argc, char** argv)
{
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchangeDcmMasterShift", BM_CyclicExchangeDcmMasterShift, C_anSizes);
}
