/*
 * The host run's one CPU: the board has a single core whose kernel runs its
 * Idle task when no task runs, so the core never halts. On a virtual machine
 * a halted virtual CPU wakes milliseconds late; the host run therefore keeps
 * the firmware's threads on one CPU of the machine and keeps that CPU awake
 * with an idle loop: a thread at the lowest scheduling class (SCHED_IDLE),
 * pinned there, that spins whenever nothing else runs on it.
 * Only real-time runs use this; manual time never does.
 */
#ifndef HOST_ONE_CPU_H
#define HOST_ONE_CPU_H

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>

/* The CPU the firmware runs on, out of the CPUs the process may use: the
 * last of them (the first ones are where the machine's own work tends to
 * start); -1 when there are fewer than two, where setting one apart would
 * only take the process's one CPU from its other threads. */
int HostOneCpuChoose(const cpu_set_t& oAllowed);

/* the same, from the calling thread's affinity mask (the process's, before
 * anything is pinned) */
int HostOneCpuOfProcess();

/* pins the thread to the CPU; false when the system refuses it */
bool HostOneCpuPin(pthread_t oThread, int nCpu);

/* The idle loop on one CPU; stops when destroyed. */
class CHostIdleLoop
{
public:
    CHostIdleLoop() = default;
    ~CHostIdleLoop() { Stop(); }
    CHostIdleLoop(const CHostIdleLoop&) = delete;
    CHostIdleLoop& operator=(const CHostIdleLoop&) = delete;

    void Start(int nCpu);
    void Stop();
    bool Running() const { return m_oThread.joinable(); }
    /* the CPU time it has used, in ns (0 when not running): not the
     * firmware's, the idle time of its CPU */
    uint64_t CpuNs() const;

private:
    std::atomic<bool> m_bStop{false};
    std::thread       m_oThread;
};

#endif /* HOST_ONE_CPU_H */
