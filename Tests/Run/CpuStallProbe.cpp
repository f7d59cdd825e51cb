#include "CpuStallProbe.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "HostOneCpu.h"

namespace {

constexpr int64_t kPeriodNs = 1000000;
constexpr int64_t kStallNs  = 1000000;

int64_t Now(clockid_t oClock)
{
    timespec o{};
    clock_gettime(oClock, &o);
    return int64_t(o.tv_sec) * 1000000000 + o.tv_nsec;
}

/* the CPU time of the process so far, 0 when there is none (yet or any more) */
int64_t ProcessCpuNs(pid_t nPid)
{
    clockid_t oClock;
    timespec  o{};
    if (nPid <= 0 || clock_getcpuclockid(nPid, &oClock) != 0 || clock_gettime(oClock, &o) != 0) {
        return 0;
    }
    return int64_t(o.tv_sec) * 1000000000 + o.tv_nsec;
}

timespec At(int64_t llNs)
{
    return timespec{time_t(llNs / 1000000000), long(llNs % 1000000000)};
}

} // namespace

CCpuStallProbe::CCpuStallProbe(int nCpu)
{
    m_oThread = std::thread([this, nCpu] { Run(nCpu); });
    while (!m_bReady) {
        std::this_thread::yield();
    }
}

CCpuStallProbe::~CCpuStallProbe()
{
    Stop();
}

void CCpuStallProbe::Stop()
{
    if (m_oThread.joinable()) {
        m_bStop = true;
        m_oThread.join();
    }
}

void CCpuStallProbe::Run(int nCpu)
{
    sched_param oParam{};
    oParam.sched_priority = sched_get_priority_max(SCHED_FIFO);
    m_bOk = nCpu >= 0 && HostOneCpuPin(pthread_self(), nCpu) &&
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &oParam) == 0;
    m_bReady = true;
    int64_t llDue = Now(CLOCK_MONOTONIC);
    int64_t llWatchedCpu = 0;
    while (m_bOk && !m_bStop) {
        llDue += kPeriodNs;
        const timespec oDue = At(llDue);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &oDue, nullptr);
        const int64_t llLate = Now(CLOCK_MONOTONIC) - llDue;
        const int64_t llWatchedCpuBefore = llWatchedCpu;
        llWatchedCpu = ProcessCpuNs(m_nWatched);
        if (llLate > kStallNs) {
            const int64_t llNow = Now(CLOCK_REALTIME);
            const int64_t llUsed = (llWatchedCpu != 0 && llWatchedCpuBefore != 0) ? llWatchedCpu - llWatchedCpuBefore : 0;
            m_aStalls.push_back(Stall{llNow - llLate, llNow, llUsed});
            llDue += llLate - llLate % kPeriodNs;
        }
    }
}
