/*
 * A thread at the highest real-time priority, pinned to one CPU, that sleeps
 * to every millisecond and notes each wake-up more than 1 ms late: what keeps
 * it from that CPU is the machine (the kernel, another program's system call
 * that does not yield, a virtual CPU not run), not any thread of a program at
 * a lower priority. Times are the wall clock's, in ns.
 */
#ifndef CPU_STALL_PROBE_H
#define CPU_STALL_PROBE_H

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class CCpuStallProbe
{
public:
    struct Stall
    {
        int64_t llFromNs; /* the wake-up that was due */
        int64_t llToNs;   /* when it came */
    };

    explicit CCpuStallProbe(int nCpu);
    ~CCpuStallProbe();
    CCpuStallProbe(const CCpuStallProbe&) = delete;
    CCpuStallProbe& operator=(const CCpuStallProbe&) = delete;

    /* false where the thread may not have its CPU or priority */
    bool Ok() const { return m_bOk; }
    /* ends the probe; the stalls are complete after it */
    void Stop();

    std::vector<Stall> m_aStalls;

private:
    void Run(int nCpu);

    std::atomic<bool> m_bOk{true};
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bStop{false};
    std::thread       m_oThread;
};

#endif /* CPU_STALL_PROBE_H */
