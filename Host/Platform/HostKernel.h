/*
 * Internal state of the host platform: one mutex guards every kernel object
 * (except the state of a mutex gate, which is the gate's own, and the
 * console, which has its own lock) and the time base.
 * Kernel waits go through HostKernel::Wait so that manual time, the idle
 * accounting of tasks and the interrupt lock stay consistent. Each wait has
 * its own condition variable and names the object it waits on: a change
 * wakes only the waits of that object, so that a post costs one wake-up.
 */
#ifndef HOST_KERNEL_H
#define HOST_KERNEL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostOneCpu.h"
#include "HostPlatform.h"
#include "HostWatchdog.h"

#include <ti/osal/HwiP.h>
#include <ti/sysbios/knl/Clock.h>
#include <ti/sysbios/knl/Task.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>

struct Clock_Object
{
    Clock_FuncPtr fxn;
    UArg          arg;
    UInt32        period;
    UInt          timeout;
    bool          active;
    uint64_t      nextTick; /* absolute 64-bit tick of the next call */
};

struct Timer_Object
{
    UInt          id;
    uint32_t      inputHz;
    UInt32        period; /* input-clock counts */
    Timer_FuncPtr fxn;
    UArg          arg;
    bool          running;
    uint64_t      nextNs;
    uint64_t      missedPeriods; /* periods that passed while the host was late */
    uint64_t      lastFireNs;    /* 0: not fired since it started */
    double        driftPpm;      /* the input clock's error against its nominal frequency */
};

/* a period of counts of an input clock that runs driftPpm fast, in ns */
uint64_t HostTimerDriftedPeriodNs(uint32_t period, uint32_t inputHz, double driftPpm);

/* one timer period in ns; 0 when the timer cannot run */
inline uint64_t HostTimerPeriodNs(const Timer_Object& t)
{
    if (t.inputHz == 0) {
        return 0;
    }
    if (t.driftPpm == 0) {
        return (uint64_t)t.period * 1000000000u / t.inputHz;
    }
    return HostTimerDriftedPeriodNs(t.period, t.inputHz, t.driftPpm);
}

/* The deadline after the one due at dueNs fired at nowNs. A late timer fires
 * once and skips the periods it missed, counting them, as a hardware timer
 * does not queue them; it stays on its grid. */
inline uint64_t HostTimerNextNs(uint64_t dueNs, uint64_t periodNs, uint64_t nowNs, uint64_t* missed)
{
    const uint64_t late = nowNs > dueNs ? (nowNs - dueNs) / periodNs : 0;
    *missed += late;
    return dueNs + (late + 1) * periodNs;
}

struct Task_Object
{
    Task_FuncPtr fxn;
    UArg         arg0;
    UArg         arg1;
    Int          priority;
    std::string  name;
    Task_Mode    mode;
    unsigned     wakeups;    /* returns from a kernel wait's block, for the tests */
    bool         deleted;    /* Task_delete came before the thread ended */
    unsigned     generation; /* platform generation it was created in */
    std::thread  thread;
};

struct HostHwi
{
    int32_t   intNum;
    HwiP_Fxn  fxn;
    uintptr_t arg;
    uint32_t  trigger;
    bool      enabled;
    bool      installed;
};

class HostKernel
{
public:
    static HostKernel& Get();

    using Lock = std::unique_lock<std::mutex>;

    std::mutex m;
    /* watchers of the kernel's state as a whole: the idle point of manual
     * time, the end of an advance, the dispatch of raised interrupts */
    std::condition_variable stateCv;
    std::condition_variable tasksEndedCv; /* BIOS_start */
    std::condition_variable hwiCv;        /* threads waiting for the interrupt lock outside Wait */
    std::condition_variable dispatchCv;   /* the interrupt dispatcher */

    /* ---- time ---- */
    std::atomic<HostTimeMode> mode{HostTimeMode::Manual};
    bool                  driven = false;
    std::thread::id       driverThread;
    bool                  advancing = false;
    std::atomic<uint64_t> manualNs{0};
    std::atomic<int64_t>  tickOffset{0}; /* absolute tick = now in ms + tickOffset */
    std::atomic<uint64_t> timestampHz{1000000000u};
    std::chrono::steady_clock::time_point realStart;

    uint64_t NowNs() const;
    uint64_t AbsTick() const { return NowNs() / 1000000u + (uint64_t)tickOffset; }
    uint64_t TickStartNs(uint64_t absTick) const;
    /* absolute deadline of a wait of n ticks from now, in ns */
    uint64_t DeadlineAfterTicks(uint32_t nticks) const { return TickStartNs(AbsTick() + nticks); }

    /* Moves manual time to targetNs through every event point on the way
     * (Clock and timer calls, wait deadlines), waiting for idle tasks after
     * each. Called with the lock held; may release it in between. */
    void AdvanceTo(Lock& lk, uint64_t targetNs);

    /* ---- waits ---- */
    /* Blocks until pred holds (true) or the deadline passes (false). pred is
     * evaluated with the lock held and may only change with the object at
     * key (nullptr: nothing but time ends the wait); whoever changes that
     * object calls Notify(key). timed = false waits without limit. */
    bool Wait(Lock& lk, const void* key, const std::function<bool()>& pred, bool timed, uint64_t deadlineNs);

    /* wakes the waits on the object at key */
    void Notify(const void* key);
    /* The kernel's state changed in a way that may make the tasks idle or
     * moved manual time: wakes its watchers and, in manual time, the timed
     * waits (which move time or end on it). */
    void StateChanged();
    /* a Clock or timer was started or changed: whoever waits for the next
     * call looks again */
    void ScheduleChanged();
    /* arms the ticker's timer for the next event point no watcher takes
     * (disarms it when there is none; fires it at once to stop the ticker) */
    void ArmTicker();
    /* the wait for the next event point ends timerSpinNs early: spins to it */
    void SpinToNextPoint(Lock& lk);

    /* Every live task is blocked on an unsatisfied wait (self excluded) and no
     * interrupt waits for dispatch. */
    bool TasksIdle() const;

    /* A task that reads the same manual time over and over is busy-waiting
     * for time: after kSpinReads identical reads it waits like a timed wait
     * until deadlineNs, so that time can move (see docs/ARCHITECTURE.md). */
    static constexpr unsigned kSpinReads = 1000;
    void SpinWait(uint64_t deadlineNs);

    /* Waits (bounded by the watchdog) until TasksIdle. */
    void WaitIdleLocked(Lock& lk, const char* what);

    /* ---- tasks ---- */
    unsigned generation = 0;
    unsigned liveTasks = 0;
    bool     schedulerStarted = true;
    std::set<Task_Object*> tasks;

    /* ---- clocks and timers ---- */
    std::set<Clock_Object*> clocks;
    Timer_Object            timer1{};
    HostTimerIntervals      timerIntervals; /* between the calls of timer 1 */
    std::atomic<uint64_t>   timer1LastDueNs{0}; /* see HostTimerLastCallDueNs */
    std::thread             ticker; /* real mode: calls due Clock and timer functions */
    bool                    tickerStop = false;
    int                     tickerFd = -1; /* the ticker's timer (timerfd), re-armed without waking it */
    std::atomic<uint64_t>   timerSpinNs{0}; /* see HostTimerSetSpinUs */
    /* the object the last Clock or timer call changed: a task waiting on it
     * waits for the next call itself (see Wait) */
    const void*             timerWakeKey = nullptr;

    /* ---- interrupts ---- */
    bool            hwiHeld = false;
    std::thread::id hwiOwner;
    bool            isrRunning = false;
    std::map<int32_t, HostHwi*> hwis;
    std::set<int32_t>           pendingIrqs;
    std::thread                 dispatcher;
    bool                        dispatcherStop = false;

    /* ---- the host run's one CPU ---- */
    CHostIdleLoop idleLoop;
    /* a raised interrupt waits whose line is enabled and has a handler */
    bool EnabledIrqPending() const;
    bool InterruptDispatchable() const { return !hwiHeld && EnabledIrqPending(); }
    /* wakes the dispatcher when an interrupt can be dispatched now */
    void KickDispatcher();
    /* gives the interrupt lock back and wakes whoever waits for it */
    void ReleaseHwi();
    /* takes the interrupt lock as interrupt context; returns whether it was
     * taken here (false: the caller already held it) */
    bool EnterIsrContext(Lock& lk);
    /* a task that stops or deletes a clock or timer waits until a handler running elsewhere has returned:
     * on the single core no task runs while an interrupt-context function does */
    void WaitOutIsrContext(Lock& lk);
    void LeaveIsrContext(bool taken);

    /* ---- board, checks ---- */
    std::string       boardName;
    uint32_t          boardInitCfg = 0;
    std::map<HostObject, unsigned> failNext; /* creates of the kind still to pass before one fails */
    HostAssertHandler assertHandler;
    uint32_t          watchdogMs = kHostWatchdogDefaultMs;
    /* counts StateChanged: the watchdog's sign that the run still moves */
    std::atomic<uint64_t> stateChanges{0};

    /* consumes an injected failure of that kind */
    bool TakeFailure(HostObject kind);

    void ResetLocked();

private:
    struct Waiter
    {
        const void*                  key;
        const std::function<bool()>* pred;
        bool                         timed;
        uint64_t                     deadlineNs;
        Task_Object*                 task; /* nullptr: not a task of this generation */
        unsigned                     generation;
        std::thread::id              tid;
        std::condition_variable      cv;
    };
    std::vector<Waiter*> waiters; /* on the waiting threads' stacks */
    /* real mode: the task that calls the due Clock and timer functions at the
     * next event point in place of the ticker */
    Waiter* timerWatcher = nullptr;

    /* whether the wait of me may call the due Clock and timer functions */
    bool MayWatchTimer(const Waiter& me) const;
    /* the real-time block of a wait: until a post, its deadline or, for the
     * timer's watcher, the next event point */
    void BlockReal(Lock& lk, Waiter& me);

    bool NextEventPoint(uint64_t limitNs, bool withWaiters, uint64_t* pointNs) const;
    void FireDueFunctions(Lock& lk);
    void WaitOutFiring(Lock& lk, std::thread::id self);
    /* the thread calling the due Clock and timer functions of one event point;
     * a task they wake runs only once all of them have returned, as on the
     * board, where they run before any task (see Wait) */
    bool            firing = false;
    std::thread::id firingThread;

public:
    /* Calls every Clock and timer function that is due, in time order. */
    void FireDue(Lock& lk);
    void TickerLoop();
    void DispatcherLoop();
};

/* Interrupt context (the timer and the dispatcher) runs above every task. */
constexpr int kInterruptPriority = Task_numPriorities;

/* The real-time priority (SCHED_FIFO) a task of that priority runs at on a
 * scheduler offering rtMin..rtMax: the task scale 1..Task_numPriorities-1
 * spread over rtMin..rtMax-1 in order, rtMax being interrupt context's.
 * 0: none (the idle priority and inactive tasks run as plain threads). */
inline int HostRealTimePriority(int taskPriority, int rtMin, int rtMax)
{
    if (taskPriority == kInterruptPriority) {
        return rtMax;
    }
    if (taskPriority < 1 || taskPriority >= Task_numPriorities || rtMax - 1 < rtMin) {
        return 0;
    }
    return rtMin + (taskPriority - 1) * (rtMax - 1 - rtMin) / (Task_numPriorities - 2);
}

/* Real time only: the calling thread runs at the real-time priority of that
 * task priority where the process may use real-time scheduling, and as
 * before, silently, where it may not. */
void HostUseRealTimePriority(int taskPriority);

/* Real time: the waits for a Clock or timer call end this much early and
 * spin the rest, so that an idle virtual CPU is awake at the deadline (the
 * host run's --timer-spin; 0 after a reset). */
void HostTimerSetSpinUs(uint32_t us);

/* the console's state back to defaults (HostConsole.cpp) */
void HostConsoleReset();

/* the task the calling thread runs, NULL for other threads */
Task_Object* HostCurrentTask();
void HostSetCurrentTask(Task_Object* task);

/* a create call's failure: the error block (if any) is raised */
inline void HostRaiseError(Error_Block* eb, const char* msg)
{
    if (eb != nullptr) {
        eb->raised = TRUE;
        eb->msg = msg;
    }
}

/* aborts with a message: the host's loud failure */
[[noreturn]] void HostFatal(const char* what);

#endif /* HOST_KERNEL_H */
