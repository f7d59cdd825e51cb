/* The machine's own timer latency: one thread at the highest real-time
 * priority the process may use sleeps to an absolute deadline every
 * millisecond and reports how late it wakes. The measuring script prints it
 * beside the host run's cycle time, so that a late cycle can be told apart
 * from a machine that cannot wake a thread in time.
 *   --spin <usec>  sleeps to the deadline less that much, then spins to it,
 *                  as the host timer does with the same margin
 *   --all-cpus     runs on any CPU; by default it runs on the CPU the host run
 *                  chooses, beside the same idle loop (HostOneCpu.h) */
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HostOneCpu.h"

namespace {
constexpr long kPeriodNs = 1000000;

long NsBetween(const timespec& a, const timespec& b)
{
    return (b.tv_sec - a.tv_sec) * 1000000000L + (b.tv_nsec - a.tv_nsec);
}

void AddNs(timespec* t, long ns)
{
    t->tv_nsec += ns;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        ++t->tv_sec;
    }
    while (t->tv_nsec < 0) {
        t->tv_nsec += 1000000000L;
        --t->tv_sec;
    }
}

/* a number in 0..nMax, or -1 */
long ParseBounded(const char* sz, long nMax)
{
    char*      pEnd = nullptr;
    const long n = std::strtol(sz, &pEnd, 10);
    return (pEnd == sz || *pEnd != '\0' || n < 0 || n > nMax) ? -1 : n;
}
} // namespace

int main(int argc, char** argv)
{
    long nSeconds = -1;
    long nSpinUs = 0;
    bool bOneCpu = true;
    bool bUsage = argc < 2;
    for (int i = 1; i < argc && !bUsage; ++i) {
        if (std::strcmp(argv[i], "--spin") == 0 && i + 1 < argc) {
            nSpinUs = ParseBounded(argv[++i], 999);
            bUsage = nSpinUs < 0;
        } else if (std::strcmp(argv[i], "--all-cpus") == 0) {
            bOneCpu = false;
        } else if (nSeconds < 0) {
            nSeconds = ParseBounded(argv[i], 3600);
            bUsage = nSeconds <= 0;
        } else {
            bUsage = true;
        }
    }
    if (bUsage || nSeconds <= 0) {
        std::fprintf(stderr, "usage: %s <seconds 1..3600> [--spin <usec 0..999>] [--all-cpus]\n", argv[0]);
        return 2;
    }
    int           nCpu = bOneCpu ? HostOneCpuOfProcess() : -1;
    CHostIdleLoop oIdleLoop;
    if (nCpu >= 0 && HostOneCpuPin(pthread_self(), nCpu)) {
        oIdleLoop.Start(nCpu);
    } else {
        nCpu = -1;
    }
    sched_param oParam{};
    oParam.sched_priority = sched_get_priority_max(SCHED_FIFO);
    const bool bRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &oParam) == 0;

    const size_t      nWakes = static_cast<size_t>(nSeconds) * 1000;
    std::vector<long> aLateNs;
    aLateNs.reserve(nWakes);
    timespec oDeadline{};
    clock_gettime(CLOCK_MONOTONIC, &oDeadline);
    for (size_t i = 0; i < nWakes; ++i) {
        AddNs(&oDeadline, kPeriodNs);
        timespec oWake = oDeadline;
        AddNs(&oWake, -nSpinUs * 1000);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &oWake, nullptr);
        timespec oNow{};
        do {
            clock_gettime(CLOCK_MONOTONIC, &oNow);
        } while (NsBetween(oDeadline, oNow) < 0 && nSpinUs > 0);
        aLateNs.push_back(std::max(0L, NsBetween(oDeadline, oNow)));
    }
    std::sort(aLateNs.begin(), aLateNs.end());
    auto Us = [&](size_t nPerMille) { return aLateNs[std::min(aLateNs.size() - 1, aLateNs.size() * nPerMille / 1000)] / 1000; };
    oIdleLoop.Stop();
    char szWhere[48];
    if (nCpu < 0) {
        std::snprintf(szWhere, sizeof szWhere, "any CPU");
    } else {
        std::snprintf(szWhere, sizeof szWhere, "CPU %d beside an idle loop", nCpu);
    }
    std::printf("timer latency%s, spin %ld usec, %s [usec]: p50 %ld, p99 %ld, p99.9 %ld, max %ld\n",
                bRealTime ? "" : " (no real-time priority)", nSpinUs, szWhere, Us(500), Us(990), Us(999), aLateNs.back() / 1000);
    return 0;
}
