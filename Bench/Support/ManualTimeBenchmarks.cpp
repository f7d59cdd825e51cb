/*
 * Sets up the benchmark library from the command line before the host platform starts.
 */
#include "ManualTimeBenchmarks.h"

#include <benchmark/benchmark.h>

#include "HostPlatform.h"

int RunManualTimeBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    HostPlatformStart(HostTimeMode::Manual);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
