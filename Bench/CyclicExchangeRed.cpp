/*
 * The steady cycle of BM_CyclicExchange with cable redundancy: the echo bus
 * closed to a ring over a second emulated PRU-ICSS port, which a redundancy
 * device drives. Every cyclic frame leaves on both ports; the main copy comes
 * back processed on the redundancy port, the redundancy copy unprocessed on
 * the main port, and the two are merged into one. The slaves' outputs and
 * inputs go in an LWR and an LRD, as a ring's configuration must have them (an
 * LRW that more than one slave answers is refused with cable redundancy: the
 * merge takes one copy's data, which would lose the inputs of the slaves on
 * the other side of a break). Instructions per cycle beside the single line's,
 * with LRW datagrams and with this configuration (bench_CyclicExchangeRedLine):
 * EC_BENCH="CyclicExchange CyclicExchangeRedLine CyclicExchangeRed"
 * scripts/bench-callgrind.sh.
 */
#include "CycleExchange.h"

namespace {

void BM_CyclicExchangeRed(benchmark::State& state)
{
    RunCycleExchange(state, false, CycleBus::Ring);
}

} // namespace

int main(int argc, char** argv)
{
    /* 500 slaves need 8 full frames per port and cycle (an LWR and an LRD of 11 bytes a slave each), where a
     * port's two send queues take 4 until the PRU's next turn (and its receive queue 4 until the next poll;
     * 8 frames would also fill 984 us of a 1 ms cycle at 100 Mbit/s): the 5th send is refused (0x98110012),
     * which the row reports */
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchangeRed", BM_CyclicExchangeRed, C_anSizes);
}
