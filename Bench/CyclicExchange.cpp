/*
 * Cost of one steady cycle of the process-data exchange on the master side:
 * the cyclic frames are built from the output image and sent through the ICSS
 * driver and the emulated PRU-ICSS, come back from a wire end that plays the
 * bus (every datagram answered with its expected working counter, no slave
 * model: the segment's own cost is BM_SimSegment's), and are processed into
 * the input image. N slaves with 11 bytes of inputs and 11 of outputs each,
 * in LRW datagrams, behind the AL-status read. Besides the time, the counters
 * report heap allocations per steady cycle (every malloc of the process) and
 * the master's booked memory, which must be 0.
 *
 * Instructions per cycle: scripts/bench-callgrind.sh runs this under
 * valgrind --tool=callgrind with --ec_cycles=N (a fixed number of steady
 * cycles per size), collecting only inside SteadyCycle(), and splits the
 * count into the master, the emulated PRU-ICSS and this harness. The same
 * cycle with the distributed clocks' datagrams: bench_CyclicExchangeDc.
 */
#include "CycleExchange.h"

namespace {

void BM_CyclicExchange(benchmark::State& state)
{
    RunCycleExchange(state, false);
}

} // namespace

int main(int argc, char** argv)
{
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchange", BM_CyclicExchange, C_anSizes);
}
