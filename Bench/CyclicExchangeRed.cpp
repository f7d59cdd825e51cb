/*
 * The steady cycle of BM_CyclicExchange with cable redundancy: the echo bus
 * closed to a ring over a second emulated PRU-ICSS port, which a redundancy
 * device drives. Every cyclic frame leaves on both ports; the main copy comes
 * back processed on the redundancy port, the redundancy copy unprocessed on
 * the main port, and the two are merged into one. The slaves' outputs and
 * inputs go in an LWR and an LRD (a ring cannot tell the working counter of a
 * several-slave LRW). Instructions per cycle
 * beside the single line's: EC_BENCH="CyclicExchange CyclicExchangeRed"
 * scripts/bench-callgrind.sh.
 */
#include "CycleExchange.h"

namespace {

void BM_CyclicExchangeRed(benchmark::State& state)
{
    RunCycleExchange(state, false, true);
}

} // namespace

int main(int argc, char** argv)
{
    /* on the ring, the cyclic send of 500 slaves fails (0x98110012): not looked into yet */
    static const long C_anSizes[] = {10, 100, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchangeRed", BM_CyclicExchangeRed, C_anSizes);
}
