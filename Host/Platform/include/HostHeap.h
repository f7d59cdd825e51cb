/*
 * The board's runtime heap on the host: one heap for every task, in RAM from
 * power-on and never handed back. Left to itself the host's allocator gives
 * each thread a heap of its own, takes each page from the host kernel at its
 * first touch (about 10 µs a page on a virtual machine) and hands freed
 * memory back, so building a configuration would pay in host CPU for memory
 * the board simply has. Programs that measure the firmware's host CPU
 * or run it in real time commit the heap once, before their first thread.
 */
#ifndef HOST_HEAP_H
#define HOST_HEAP_H

#include <cstddef>

/* what the host run and the benchmarks commit: a 100-slave bus with its
 * simulated segment and a configuration generated for it take about 15 MiB;
 * a larger bus grows the heap past it page by page, as before */
constexpr size_t kHostHeapBytes = size_t(64) << 20;

/* Makes the process's heap the board's and has nBytes of it in memory now.
 * Call it before the process starts threads: threads that have allocated
 * before keep heaps of their own. False when the allocator refuses the
 * settings or the memory (the heap then works as before). */
bool HostHeapCommit(size_t nBytes);

#endif /* HOST_HEAP_H */
