/* The counters every bus benchmark reports: bus cycles and frames of its
 * run, and the result in the label when the run did not succeed. */
#ifndef BUS_RUN_COUNTERS_H
#define BUS_RUN_COUNTERS_H

#include <benchmark/benchmark.h>

#include <cstddef>

#include "EcType.h"

void ReportBusRun(benchmark::State& state, EC_T_DWORD dwJobs, size_t nFrames, EC_T_DWORD dwRes);

#endif
