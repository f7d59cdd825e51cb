/*
 * A thread at the highest real-time priority, pinned to one CPU, that sleeps
 * to every millisecond and notes each wake-up more than 1 ms late: what keeps
 * it from that CPU is the machine (the kernel, another program's system call
 * that does not yield, a virtual CPU not run), not any thread of a program at
 * a lower priority. A thread of the watched program at that same priority
 * (its emulated hardware's) can keep it too: the CPU time those threads used
 * while the probe waited is noted with each stall, with the thread of the
 * program that the host booked most time to. Times are the wall clock's, in
 * ns.
 */
#ifndef CPU_STALL_PROBE_H
#define CPU_STALL_PROBE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

class CCpuStallProbe
{
public:
    struct Stall
    {
        int64_t     llFromNs = 0; /* the wake-up that was due */
        int64_t     llToNs = 0;   /* when it came */
        int64_t     llWatchedCpuNs = 0; /* the CPU time its threads at the probe's priority used meanwhile */
        std::string oBusiest;           /* the thread of it that ran most meanwhile, and how long */
        int64_t     llBusiestNs = 0;
    };

    explicit CCpuStallProbe(int nCpu);
    ~CCpuStallProbe();
    CCpuStallProbe(const CCpuStallProbe&) = delete;
    CCpuStallProbe& operator=(const CCpuStallProbe&) = delete;

    /* false where the thread may not have its CPU or priority */
    bool Ok() const { return m_bOk; }
    /* the program whose CPU time each stall notes from now on */
    void Watch(pid_t nPid) { m_nWatched = nPid; }
    /* ends the probe; the stalls are complete after it */
    void Stop();

    std::vector<Stall> m_aStalls;

private:
    struct Thread
    {
        pid_t       nTid = 0;
        int         nFd = -1; /* its schedstat */
        std::string oName;
        int64_t     llCpuNs = -1;
        bool        bAtProbesPriority = false;
    };

    void Run(int nCpu);
    /* the watched program's threads not yet known */
    void Refresh(pid_t nPid);

    std::vector<Thread> m_aThreads; /* the probe thread's own */

    std::atomic<bool> m_bOk{true};
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<pid_t> m_nWatched{0};
    std::thread       m_oThread;
};

#endif /* CPU_STALL_PROBE_H */
