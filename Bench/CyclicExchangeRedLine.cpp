/*
 * The steady cycle of BM_CyclicExchangeRed on a single line: the same
 * configuration (the outputs and inputs in an LWR and an LRD, as a ring
 * needs them), the same frames, sent on the one port the echo bus plays. The
 * fair counterpart of the ring's figure: what the ring adds is its second
 * copy of each frame sent and the merge of the two copies that come back.
 * EC_BENCH="CyclicExchange CyclicExchangeRedLine CyclicExchangeRed"
 * scripts/bench-callgrind.sh.
 */
#include "CycleExchange.h"

namespace {

void BM_CyclicExchangeRedLine(benchmark::State& state)
{
    RunCycleExchange(state, false, CycleBus::LineWithRingEni);
}

} // namespace

int main(int argc, char** argv)
{
    /* 500 slaves take 8 full frames a cycle, where the port's send queues take 4 until the PRU's next turn: the
     * row reports the refused send, as the ring's does */
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchangeRedLine", BM_CyclicExchangeRedLine, C_anSizes);
}
