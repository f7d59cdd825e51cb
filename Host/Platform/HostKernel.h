/*
 * Internal state of the host platform: one mutex guards every kernel object
 * (except the state of a mutex gate, which is the gate's own) and the time
 * base; one condition variable is broadcast on every change.
 * Kernel waits go through HostKernel::Wait so that manual time, the idle
 * accounting of tasks and the interrupt lock stay consistent.
 */
#ifndef HOST_KERNEL_H
#define HOST_KERNEL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "HostPlatform.h"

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
};

/* one timer period in ns; 0 when the timer cannot run */
inline uint64_t HostTimerPeriodNs(const Timer_Object& t)
{
    return t.inputHz == 0 ? 0 : (uint64_t)t.period * 1000000000u / t.inputHz;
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

    std::mutex              m;
    std::condition_variable cv;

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
     * evaluated with the lock held. timed = false waits without limit. */
    bool Wait(Lock& lk, const std::function<bool()>& pred, bool timed, uint64_t deadlineNs);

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
    std::thread             ticker; /* real mode: calls due Clock and timer functions */
    bool                    tickerStop = false;

    /* ---- interrupts ---- */
    bool            hwiHeld = false;
    std::thread::id hwiOwner;
    bool            isrRunning = false;
    std::map<int32_t, HostHwi*> hwis;
    std::set<int32_t>           pendingIrqs;
    std::thread                 dispatcher;
    bool                        dispatcherStop = false;
    /* a raised interrupt waits whose line is enabled and has a handler */
    bool EnabledIrqPending() const;
    bool InterruptDispatchable() const { return !hwiHeld && EnabledIrqPending(); }
    /* takes the interrupt lock as interrupt context; returns whether it was
     * taken here (false: the caller already held it) */
    bool EnterIsrContext(Lock& lk);
    /* a task that stops or deletes a clock or timer waits until a handler running elsewhere has returned:
     * on the single core no task runs while an interrupt-context function does */
    void WaitOutIsrContext(Lock& lk);
    void LeaveIsrContext(bool taken);

    /* ---- console, board, checks ---- */
    bool              uartCapture = false;
    std::string       uartBuffer;
    std::string       systemBuffer;
    std::string       boardName;
    uint32_t          boardInitCfg = 0;
    std::map<HostObject, unsigned> failNext; /* creates of the kind still to pass before one fails */
    HostAssertHandler assertHandler;
    uint32_t          watchdogMs = 10000;

    /* consumes an injected failure of that kind */
    bool TakeFailure(HostObject kind);

    void ResetLocked();

private:
    struct Waiter
    {
        const std::function<bool()>* pred;
        bool                         timed;
        uint64_t                     deadlineNs;
        bool                         isTask;
        unsigned                     generation;
        std::thread::id              tid;
    };
    std::list<Waiter> waiters;

    bool NextEventPoint(uint64_t limitNs, bool withWaiters, uint64_t* pointNs) const;

public:
    /* Calls every Clock and timer function that is due, in time order. */
    void FireDue(Lock& lk);
    void TickerLoop();
    void DispatcherLoop();
};

/* the task the calling thread runs, NULL for other threads */
extern thread_local Task_Object* t_currentTask;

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
