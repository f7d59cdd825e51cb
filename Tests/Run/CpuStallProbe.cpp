/*
 * Measures how late a pinned real-time thread wakes from sleeps on a 1 ms grid, and books to each
 * late wake-up the CPU time the watched process's threads used since the turn before. Construction
 * starts the loop and waits for its set-up; the loop itself picks up the pid given to Watch and
 * scans /proc for its threads. Stalls are appended without a lock, so read them only once Stop has
 * joined the thread.
 */
#include "CpuStallProbe.h"

#include <pthread.h>
#include <sched.h>
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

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

/* the time on a CPU of one thread so far, from its open schedstat; -1 once it has ended */
int64_t ThreadCpuNs(int nFd)
{
    char          aText[96];
    const ssize_t nLen = pread(nFd, aText, sizeof aText - 1, 0);
    if (nLen <= 0) {
        return -1;
    }
    aText[nLen] = '\0';
    // Parsing ends at the first space, so only the first field, the time run in ns, is taken.
    return std::strtoll(aText, nullptr, 10);
}

timespec At(int64_t llNs)
{
    return timespec{time_t(llNs / 1000000000), long(llNs % 1000000000)};
}

} // namespace

CCpuStallProbe::CCpuStallProbe(int nCpu)
{
    m_oThread = std::thread([this, nCpu] { Run(nCpu); });
    // m_bOk starts out true, so Ok() tells something only after the thread has tried for its CPU
    // and priority.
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

void CCpuStallProbe::Refresh(pid_t nPid)
{
    /* a thread takes its priority once it runs: asked again on every refresh */
    for (Thread& o : m_aThreads) {
        sched_param oParam{};
        o.bAtProbesPriority = sched_getscheduler(o.nTid) == SCHED_FIFO && sched_getparam(o.nTid, &oParam) == 0 &&
                              oParam.sched_priority == sched_get_priority_max(SCHED_FIFO);
    }
    DIR* pDir = opendir(("/proc/" + std::to_string(nPid) + "/task").c_str());
    if (pDir == nullptr) {
        return;
    }
    for (const dirent* p = readdir(pDir); p != nullptr; p = readdir(pDir)) {
        const pid_t nTid = pid_t(std::atoi(p->d_name));
        const bool  bKnown = std::any_of(m_aThreads.begin(), m_aThreads.end(),
                                         [nTid](const Thread& o) { return o.nTid == nTid; });
        // The entries . and .. turn into 0 and drop out here.
        if (nTid <= 0 || bKnown) {
            continue;
        }
        const std::string oPath = "/proc/" + std::to_string(nPid) + "/task/" + p->d_name;
        Thread            o;
        o.nTid = nTid;
        o.nFd  = open((oPath + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
        std::ifstream oComm(oPath + "/comm");
        std::getline(oComm, o.oName);
        // Time used before the thread was found goes into the baseline, so no stall is charged
        // with it.
        o.llCpuNs = o.nFd < 0 ? -1 : ThreadCpuNs(o.nFd);
        if (o.nFd >= 0) {
            m_aThreads.push_back(o);
        }
    }
    closedir(pDir);
}

void CCpuStallProbe::Run(int nCpu)
{
    sched_param oParam{};
    oParam.sched_priority = sched_get_priority_max(SCHED_FIFO);
    m_bOk = nCpu >= 0 && HostOneCpuPin(pthread_self(), nCpu) &&
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &oParam) == 0;
    m_bReady = true;
    int64_t  llDue = Now(CLOCK_MONOTONIC);
    unsigned nTurn = 0;
    while (m_bOk && !m_bStop) {
        // Steps on from the last due time, not from now, so the loop's own work does not shift the
        // grid.
        llDue += kPeriodNs;
        const timespec oDue = At(llDue);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &oDue, nullptr);
        const int64_t llLate = Now(CLOCK_MONOTONIC) - llDue;
        /* what each thread of the watched program ran since the last turn; only one at the probe's priority can
         * have kept the probe waiting (the time the host books to another one then is the machine's) */
        Stall oStall{};
        for (Thread& o : m_aThreads) {
            const int64_t llCpu = ThreadCpuNs(o.nFd);
            // An ended thread reads -1 and adds 0 from then on.
            const int64_t llRan = (llCpu < 0 || o.llCpuNs < 0) ? 0 : llCpu - o.llCpuNs;
            o.llCpuNs = llCpu;
            if (o.bAtProbesPriority) {
                oStall.llWatchedCpuNs += llRan;
            }
            if (llRan > oStall.llBusiestNs) {
                oStall.llBusiestNs = llRan;
                oStall.oBusiest    = o.oName + " " + std::to_string(o.nTid);
            }
        }
        if (llLate > kStallNs) {
            const int64_t llNow = Now(CLOCK_REALTIME);
            oStall.llFromNs = llNow - llLate;
            oStall.llToNs   = llNow;
            m_aStalls.push_back(oStall);
            // Skips the missed periods, which would otherwise be noted as further stalls: due at
            // 10 ms and 3.4 ms late, the due time moves to 13 ms and the next turn waits for 14
            // ms.
            llDue += llLate - llLate % kPeriodNs;
        }
        // Turns count only once a pid is set; 500 of them put about half a second between scans.
        if (m_nWatched > 0 && ++nTurn % 500 == 0) {
            Refresh(m_nWatched);
        }
    }
    for (const Thread& o : m_aThreads) {
        close(o.nFd);
    }
}
