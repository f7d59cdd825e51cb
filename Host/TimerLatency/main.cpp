/* The machine's own timer latency: one thread at the highest real-time
 * priority the process may use sleeps to an absolute deadline every
 * millisecond and reports how late it wakes. The measuring script prints it
 * beside the host run's cycle time, so that a late cycle can be told apart
 * from a machine that cannot wake a thread in time. */
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr long kPeriodNs = 1000000;

long NsBetween(const timespec& a, const timespec& b)
{
    return (b.tv_sec - a.tv_sec) * 1000000000L + (b.tv_nsec - a.tv_nsec);
}
} // namespace

int main(int argc, char** argv)
{
    const long nSeconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (argc != 2 || nSeconds <= 0 || nSeconds > 3600) {
        std::fprintf(stderr, "usage: %s <seconds 1..3600>\n", argv[0]);
        return 2;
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
        oDeadline.tv_nsec += kPeriodNs;
        if (oDeadline.tv_nsec >= 1000000000L) {
            oDeadline.tv_nsec -= 1000000000L;
            ++oDeadline.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &oDeadline, nullptr);
        timespec oNow{};
        clock_gettime(CLOCK_MONOTONIC, &oNow);
        aLateNs.push_back(NsBetween(oDeadline, oNow));
    }
    std::sort(aLateNs.begin(), aLateNs.end());
    auto Us = [&](size_t nPerMille) { return aLateNs[std::min(aLateNs.size() - 1, aLateNs.size() * nPerMille / 1000)] / 1000; };
    std::printf("timer latency%s [usec]: p50 %ld, p99 %ld, p99.9 %ld, max %ld\n", bRealTime ? "" : " (no real-time priority)", Us(500),
                Us(990), Us(999), aLateNs.back() / 1000);
    return 0;
}
