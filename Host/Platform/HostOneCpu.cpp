/* The host run's one CPU and its idle loop (HostOneCpu.h). */
#include "HostOneCpu.h"

#include <time.h>

int HostOneCpuChoose(const cpu_set_t& oAllowed)
{
    if (CPU_COUNT(&oAllowed) < 2) {
        return -1;
    }
    for (int nCpu = CPU_SETSIZE - 1; nCpu >= 0; --nCpu) {
        if (CPU_ISSET(nCpu, &oAllowed)) {
            return nCpu;
        }
    }
    return -1;
}

int HostOneCpuOfProcess()
{
    cpu_set_t oAllowed;
    CPU_ZERO(&oAllowed);
    if (sched_getaffinity(0, sizeof oAllowed, &oAllowed) != 0) {
        return -1;
    }
    return HostOneCpuChoose(oAllowed);
}

bool HostOneCpuPin(pthread_t oThread, int nCpu)
{
    cpu_set_t oSet;
    CPU_ZERO(&oSet);
    CPU_SET(nCpu, &oSet);
    return pthread_setaffinity_np(oThread, sizeof oSet, &oSet) == 0;
}

void CHostIdleLoop::Start(int nCpu)
{
    Stop();
    m_bStop.store(false);
    m_oThread = std::thread([this] {
        while (!m_bStop.load(std::memory_order_relaxed)) {
        }
    });
    /* set here, not by the loop: a stop must find it at its lowest priority already, never lowered after */
    const pthread_t oLoop = m_oThread.native_handle();
    pthread_setname_np(oLoop, "idle loop");
    /* pinned first: a SCHED_IDLE spinner elsewhere would only take that CPU */
    if (!HostOneCpuPin(oLoop, nCpu)) {
        Stop();
        return;
    }
    sched_param oParam{};
    (void)pthread_setschedparam(oLoop, SCHED_IDLE, &oParam);
}

uint64_t CHostIdleLoop::CpuNs() const
{
    clockid_t oClock;
    timespec  oTime{};
    if (!Running() || pthread_getcpuclockid(const_cast<std::thread&>(m_oThread).native_handle(), &oClock) != 0 ||
        clock_gettime(oClock, &oTime) != 0) {
        return 0;
    }
    return uint64_t(oTime.tv_sec) * 1000000000u + uint64_t(oTime.tv_nsec);
}

void CHostIdleLoop::Stop()
{
    if (m_oThread.joinable()) {
        m_bStop.store(true);
        /* at the lowest priority the loop would see its stop only when its CPU has nothing else to do, seconds
         * later on a busy machine, and the process could not end before it: the lowest real-time priority
         * takes the CPU at once (an ordinary one where the process may not have it) */
        sched_param oParam{};
        oParam.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(m_oThread.native_handle(), SCHED_FIFO, &oParam) != 0) {
            oParam.sched_priority = 0;
            (void)pthread_setschedparam(m_oThread.native_handle(), SCHED_OTHER, &oParam);
        }
        m_oThread.join();
    }
}
