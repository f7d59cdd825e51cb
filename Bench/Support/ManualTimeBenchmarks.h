/* The main of a benchmark that runs the firmware in manual time: the host
 * platform started in manual time, then every benchmark the command line
 * selects. */
#ifndef MANUAL_TIME_BENCHMARKS_H
#define MANUAL_TIME_BENCHMARKS_H

int RunManualTimeBenchmarks(int argc, char** argv);

#endif
