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
    while (m_bOk && !m_bStop) {
        llDue += kPeriodNs;
        const timespec oDue = At(llDue);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &oDue, nullptr);
        const int64_t llLate = Now(CLOCK_MONOTONIC) - llDue;
        if (llLate > kStallNs) {
            const int64_t llNow = Now(CLOCK_REALTIME);
            m_aStalls.push_back(Stall{llNow - llLate, llNow});
            llDue += llLate - llLate % kPeriodNs;
        }
    }
}
