/*
 * The steady cycle of BM_CyclicExchange with the distributed clocks'
 * datagrams in its frame, as a DC configuration has them behind the
 * AL-status read: the receive-time latch (a NOP until a run asks for it), the
 * reference clock's time distributed to all slaves (FRMW 0x0910, its answer
 * the bus time and the controller's sample) and one slave's system-time
 * difference read per cycle for the sync-window monitoring (FPRD 0x092C).
 * The clocks stand as a finished start-up leaves them. The same counters:
 * time, allocations per cycle (must be 0) and booked memory; instructions per
 * cycle: EC_BENCH=CyclicExchangeDc scripts/bench-callgrind.sh.
 */
#include <benchmark/benchmark.h>

#include "CycleExchange.h"

namespace {

void BM_CyclicExchangeDc(benchmark::State& state)
{
    RunCycleExchange(state, true);
}

} // namespace

int main(int argc, char** argv)
{
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchangeDc", BM_CyclicExchangeDc, C_anSizes);
}
