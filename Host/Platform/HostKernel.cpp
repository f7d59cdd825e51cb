/*
 * The host kernel core: time base (real or manual), the event points of
 * manual time, kernel waits with idle accounting, and the platform lifecycle.
 */
#include "HostKernel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {
/* Only this file reaches the thread-local itself, others go through the functions below: for a thread-local
 * of another file, the undefined-behaviour sanitizer of optimised builds checks its address with flags that
 * the linker's rewrite of the access no longer sets, and reports a store to a null pointer that is not. */
thread_local Task_Object* t_currentTask = nullptr;

/* the calling thread runs a Clock or timer function */
thread_local bool t_inTimerCall = false;

constexpr uint64_t kNsPerMs = 1000000u;
constexpr uint32_t kDefaultTimerHz = 20000000u;
constexpr UInt32   kDefaultTimerPeriod = 20000u; /* 1 ms at 20 MHz */
} // namespace

Task_Object* HostCurrentTask()
{
    return t_currentTask;
}

void HostSetCurrentTask(Task_Object* task)
{
    t_currentTask = task;
}

HostKernel& HostKernel::Get()
{
    /* never destroyed: detached task threads may still use it at exit */
    static HostKernel* kernel = new HostKernel();
    return *kernel;
}

void HostFatal(const char* what)
{
    std::fprintf(stderr, "host platform: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Manual time is a stored value that moves only when it is advanced; real time counts from the
// platform's start. It takes no lock, so SpinToNextPoint can poll it with the kernel unlocked.
uint64_t HostKernel::NowNs() const
{
    if (mode.load() == HostTimeMode::Manual) {
        return manualNs.load();
    }
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - realStart)
        .count();
}

// Turns a tick into kernel time: with an offset of 5000, tick 5003 starts at 3000000 ns. A tick
// before time zero gives 0, which makes it due at once.
uint64_t HostKernel::TickStartNs(uint64_t absTick) const
{
    int64_t ms = (int64_t)absTick - tickOffset.load();
    return ms <= 0 ? 0 : (uint64_t)ms * kNsPerMs;
}

// The stored number is how many creates still pass: with 2, the first two succeed, the third fails
// and removes the entry, and the fourth succeeds again. The caller holds the lock.
bool HostKernel::TakeFailure(HostObject kind)
{
    auto it = failNext.find(kind);
    if (it == failNext.end()) {
        return false;
    }
    if (it->second > 0) {
        it->second--;
        return false;
    }
    failNext.erase(it);
    return true;
}

/* ---- event points ------------------------------------------------------------ */

bool HostKernel::NextEventPoint(uint64_t limitNs, bool withWaiters, uint64_t* pointNs) const
{
    const uint64_t now = NowNs();
    bool found = false;
    uint64_t best = 0;
    auto consider = [&](uint64_t t) {
        // An overdue point counts as now, so it is still found and never lies in the past.
        t = t < now ? now : t;
        if (t <= limitNs && (!found || t < best)) {
            best = t;
            found = true;
        }
    };
    for (const Clock_Object* c : clocks) {
        if (c->active) {
            consider(TickStartNs(c->nextTick));
        }
    }
    // These tests match those in FireDueFunctions. If they differed, a point could be reported at
    // which nothing ever fires.
    if (timer1.running && timer1.fxn != nullptr && HostTimerPeriodNs(timer1) != 0) {
        consider(timer1.nextNs);
    }
    if (withWaiters) {
        for (const Waiter* w : waiters) {
            // A deadline already reached is left to its waiter. Counted here it would come back as
            // now each time, and AdvanceTo would not get past it.
            if (w->timed && w->deadlineNs > now) {
                consider(w->deadlineNs);
            }
        }
    }
    *pointNs = best;
    return found;
}

void HostKernel::FireDue(Lock& lk)
{
    const std::thread::id self = std::this_thread::get_id();
    // A due function may get here again on the same thread. It must not wait for its own firing to
    // end, and only the outermost call clears the flag.
    const bool outer = !(firing && firingThread == self);
    if (outer) {
        /* one event point's functions at a time */
        stateCv.wait(lk, [this] { return !firing; });
        firing = true;
        firingThread = self;
    }
    FireDueFunctions(lk);
    if (outer) {
        firing = false;
        stateCv.notify_all();
    }
}

/* A task that a due function of an event point woke (or that finds what it waits for set by one) runs once the
 * others due there have run too. */
void HostKernel::WaitOutFiring(Lock& lk, std::thread::id self)
{
    stateCv.wait(lk, [this, self] { return !firing || firingThread == self; });
}

void HostKernel::FireDueFunctions(Lock& lk)
{
    // Each round picks the earliest due function afresh, because the lock is released during the
    // call and the function may start, stop or change clocks and the timer.
    for (;;) {
        const uint64_t now = NowNs();
        Clock_Object* clock = nullptr;
        uint64_t clockAt = 0;
        for (Clock_Object* c : clocks) {
            uint64_t at = TickStartNs(c->nextTick);
            if (c->active && at <= now && (clock == nullptr || at < clockAt)) {
                clock = c;
                clockAt = at;
            }
        }
        const uint64_t timerPeriod = HostTimerPeriodNs(timer1);
        const bool timerDue = timer1.running && timer1.fxn != nullptr && timerPeriod != 0 && timer1.nextNs <= now;
        if (clock == nullptr && !timerDue) {
            return;
        }
        void (*fxn)(UArg);
        UArg arg;
        // At equal times the Clock goes before the timer.
        if (clock != nullptr && (!timerDue || clockAt <= timer1.nextNs)) {
            fxn = clock->fxn;
            arg = clock->arg;
            if (clock->period != 0) {
                // The next tick counts from the due one, not from now, so late periods are made up
                // one by one: due at 10 with period 5, at tick 21 the function runs for 10, 15 and
                // 20. The object is updated before the call, so the function may stop or restart
                // its own clock.
                clock->nextTick += clock->period;
            } else {
                clock->active = false;
            }
        } else {
            fxn = timer1.fxn;
            arg = timer1.arg;
            timer1LastDueNs.store(timer1.nextNs);
            timer1.nextNs = HostTimerNextNs(timer1.nextNs, timerPeriod, now, &timer1.missedPeriods);
            // Zero means that no call came before, so there is no interval to record yet.
            // Intervals are kept in microseconds.
            if (timer1.lastFireNs != 0) {
                timerIntervals.Add((now - timer1.lastFireNs) / 1000u);
            }
            timer1.lastFireNs = now;
        }
        if (fxn == nullptr) {
            continue;
        }
        // False means that this thread already held the interrupt lock; it then keeps it after the
        // call.
        bool taken = EnterIsrContext(lk);
        lk.unlock();
        // While this is set, Notify remembers which key the function signalled, and that picks the
        // task allowed to watch the timer.
        t_inTimerCall = true;
        fxn(arg);
        t_inTimerCall = false;
        lk.lock();
        LeaveIsrContext(taken);
    }
}

// Moves manual time from one event point to the next, and at each runs what is due and lets the
// tasks settle before going on. From 0 to 5 ms with a Clock due at 2 and a wait ending at 3, time
// stops at 2, 3 and 5. One thread advances at a time; the lock is held on entry and on return.
void HostKernel::AdvanceTo(Lock& lk, uint64_t targetNs)
{
    stateCv.wait(lk, [this] { return !advancing; });
    advancing = true;
    uint64_t point = 0;
    while (NextEventPoint(targetNs, true, &point)) {
        // Time never runs backwards, even if the clock moved while the lock was released.
        if (point > manualNs.load()) {
            manualNs.store(point);
        }
        FireDue(lk);
        StateChanged();
        WaitIdleLocked(lk, "tasks to settle after a manual time step");
        if (point >= targetNs) {
            break;
        }
    }
    // No event lies between here and the target, so the rest is one step, and the tasks settle
    // once more.
    if (manualNs.load() < targetNs) {
        manualNs.store(targetNs);
        StateChanged();
        WaitIdleLocked(lk, "tasks to settle after a manual time step");
    }
    advancing = false;
    StateChanged();
}

/* ---- waits ------------------------------------------------------------------- */

bool HostKernel::TasksIdle() const
{
    // A running handler or one about to be dispatched may still wake a task.
    if (isrRunning || EnabledIrqPending()) {
        return false;
    }
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t now = NowNs();
    // The calling task counts as idle, since it is in here asking and not working. With three live
    // tasks, the caller and two blocked ones give 1 + 2 = 3.
    unsigned idle = (t_currentTask != nullptr && t_currentTask->generation == generation) ? 1u : 0u;
    for (const Waiter* w : waiters) {
        // A waiter whose condition holds or whose deadline has passed is about to run, though it
        // is still listed. Threads that are no tasks, and tasks from before a reset, do not count.
        if (w->task != nullptr && w->generation == generation && w->tid != self && !(*w->pred)() &&
            !(w->timed && now >= w->deadlineNs)) {
            ++idle;
        }
    }
    return idle >= liveTasks;
}

void HostKernel::WaitIdleLocked(Lock& lk, const char* what)
{
    HostWatchdog watchdog(stateChanges, watchdogMs);
    while (!TasksIdle()) {
        // A timeout alone is not fatal: the tasks are checked once more, and the watchdog has to
        // have expired too.
        if (stateCv.wait_until(lk, watchdog.Limit()) == std::cv_status::timeout && !TasksIdle() &&
            watchdog.Expired()) {
            lk.unlock();
            HostFatal((std::string("watchdog: gave up waiting for ") + what).c_str());
        }
    }
}

// Blocks until the condition holds (true) or the deadline passes (false). The lock is held on
// entry and on return but released while sleeping, so state read before the call may be stale
// after it. The condition is tested before the deadline in each round, so one that comes true
// right at the deadline still counts as success.
bool HostKernel::Wait(Lock& lk, const void* key, const std::function<bool()>& pred, bool timed, uint64_t deadlineNs)
{
    const std::thread::id self = std::this_thread::get_id();
    if (pred()) {
        WaitOutFiring(lk, self);
        return true;
    }
    if (timed && NowNs() >= deadlineNs) {
        return false;
    }
    /* a blocked thread gives the interrupt lock back, as a task switch does */
    const bool heldHwi = hwiHeld && hwiOwner == self;
    if (heldHwi) {
        ReleaseHwi();
    }
    // A task from before a reset waits as a plain thread and no longer takes part in the idle
    // count.
    Task_Object* task = (t_currentTask != nullptr && t_currentTask->generation == generation) ? t_currentTask : nullptr;
    // This record lives on the stack and the kernel keeps a pointer to it, so the way out of the
    // loop must go through the erase below.
    Waiter me{key, &pred, timed, deadlineNs, task, generation, self, {}};
    waiters.push_back(&me);
    StateChanged();
    bool result;
    for (;;) {
        if (pred()) {
            result = true;
            break;
        }
        if (timed && NowNs() >= deadlineNs) {
            result = false;
            break;
        }
        if (mode.load() == HostTimeMode::Manual) {
            const bool selfDriven = !driven || driverThread == self;
            uint64_t point = 0;
            // In manual time nobody else may move the clock, so a timed wait does it itself once
            // every task is idle. It goes only to the next event point, at most its own deadline,
            // and then tests its condition again. With a driver set, only the driver's waits do
            // this.
            if (timed && selfDriven && !advancing && TasksIdle() && NextEventPoint(deadlineNs, true, &point)) {
                AdvanceTo(lk, point);
                continue;
            }
            me.cv.wait(lk);
        } else {
            BlockReal(lk, me);
        }
        // Counts returns from a real sleep; the step of manual time above skips it.
        if (task != nullptr) {
            ++task->wakeups;
        }
    }
    // Off the list the task counts as busy, so a time step cannot settle before it has run on and
    // blocked again.
    waiters.erase(std::find(waiters.begin(), waiters.end(), &me));
    WaitOutFiring(lk, self);
    // The ticker left the next point to this watcher and has to take it back.
    if (timerWatcher == &me) {
        timerWatcher = nullptr;
        ArmTicker();
    }
    // The caller entered with interrupts disabled and must find them so on return.
    if (heldHwi) {
        hwiCv.wait(lk, [this] { return !hwiHeld; });
        hwiHeld = true;
        hwiOwner = self;
    }
    StateChanged();
    return result;
}

/* On the board the timer's interrupt runs on the core the task it wakes
 * waits on: one switch. On the host a thread of its own would wake first and
 * then wake the task. So the task waiting on what the last Clock or timer
 * call changed (the cycle task waiting for its cycle's event) sleeps to the
 * next event point itself and calls the due functions there, as interrupt
 * context; the ticker keeps every point no task waits for. */
bool HostKernel::MayWatchTimer(const Waiter& me) const
{
    return me.task != nullptr && me.generation == generation && me.key != nullptr && me.key == timerWakeKey &&
           (timerWatcher == nullptr || timerWatcher == &me);
}

void HostKernel::BlockReal(Lock& lk, Waiter& me)
{
    const bool watch = MayWatchTimer(me);
    // The role is decided anew before each sleep. Taking it disarms the ticker and giving it up
    // arms it again, so a point is never left without a keeper.
    if (watch != (timerWatcher == &me)) {
        timerWatcher = watch ? &me : nullptr;
        ArmTicker();
    }
    uint64_t until = me.timed ? me.deadlineNs : UINT64_MAX;
    uint64_t point = 0;
    if (watch && NextEventPoint(until, false, &point)) {
        // Wakes early by the spin time: a point at 300000 ns with a spin of 50000 ends the sleep
        // at 250000. The minimum keeps the unsigned difference from wrapping near time zero.
        until = point - std::min(point, timerSpinNs.load());
    }
    // With no deadline and no point there is no time to convert; adding the largest value to the
    // start would overflow.
    if (until == UINT64_MAX) {
        me.cv.wait(lk);
    } else {
        me.cv.wait_until(lk, realStart + std::chrono::nanoseconds(until));
    }
    if (watch) {
        // If the condition already holds the task goes on without burning CPU, but whatever is due
        // by now still fires.
        if (!(*me.pred)()) {
            SpinToNextPoint(lk);
        }
        FireDue(lk);
    }
}

// Wakes only the waiters on this key, each of which then tests its own condition. The caller
// changes the state first and holds the lock, since the list is walked here.
void HostKernel::Notify(const void* key)
{
    if (t_inTimerCall) {
        timerWakeKey = key;
    }
    for (Waiter* w : waiters) {
        if (w->key == key) {
            w->cv.notify_one();
        }
    }
}

// Tells threads that wait for the kernel to settle to look again. In manual time the timed waiters
// are woken as well, because a step of the clock reaches them in no other way.
void HostKernel::StateChanged()
{
    stateChanges.fetch_add(1);
    stateCv.notify_all();
    if (mode.load() == HostTimeMode::Manual) {
        for (Waiter* w : waiters) {
            if (w->timed) {
                w->cv.notify_one();
            }
        }
    }
}

void HostKernel::ScheduleChanged()
{
    ArmTicker();
    // The watcher sleeps towards the old next point, and the ticker stays disarmed while there is
    // one, so the watcher must wake to work out the new point.
    if (timerWatcher != nullptr) {
        timerWatcher->cv.notify_one();
    }
}

void HostKernel::SpinWait(uint64_t deadlineNs)
{
    Lock lk(m);
    // The condition never holds, so only the deadline ends this. Going through Wait makes a
    // spinning task count as idle, and lets manual time move on.
    Wait(lk, nullptr, [] { return false; }, true, deadlineNs);
}

/* ---- interrupt context --------------------------------------------------------- */

bool HostKernel::EnabledIrqPending() const
{
    for (int32_t n : pendingIrqs) {
        auto it = hwis.find(n);
        if (it != hwis.end() && it->second->enabled) {
            return true;
        }
    }
    return false;
}

void HostKernel::KickDispatcher()
{
    if (InterruptDispatchable()) {
        dispatchCv.notify_one();
    }
}

// Wakes three kinds of waiters: threads in HwiP_disable through the key, threads waiting for
// interrupt context through hwiCv, and the dispatcher for lines raised meanwhile.
void HostKernel::ReleaseHwi()
{
    hwiHeld = false;
    Notify(&hwiHeld);
    hwiCv.notify_all();
    KickDispatcher();
}

// Returns whether this call took the interrupt lock. The result must go to LeaveIsrContext, or a
// nested use would release the outer holder's lock.
bool HostKernel::EnterIsrContext(Lock& lk)
{
    const std::thread::id self = std::this_thread::get_id();
    if (hwiHeld && hwiOwner == self) {
        return false;
    }
    hwiCv.wait(lk, [this] { return !hwiHeld; });
    hwiHeld = true;
    hwiOwner = self;
    return true;
}

// Waits until no other thread holds the interrupt lock but does not take it. A holder passes at
// once, since it would otherwise wait for itself.
void HostKernel::WaitOutIsrContext(Lock& lk)
{
    const std::thread::id self = std::this_thread::get_id();
    hwiCv.wait(lk, [this, self] { return !hwiHeld || hwiOwner == self; });
}

void HostKernel::LeaveIsrContext(bool taken)
{
    if (taken) {
        ReleaseHwi();
    }
}

/* ---- real-time ticker and interrupt dispatcher ------------------------------------ */

void HostKernel::ArmTicker()
{
    if (tickerFd < 0 || mode.load() != HostTimeMode::Real) {
        return;
    }
    itimerspec wake{}; /* zero: disarmed */
    uint64_t point = 0;
    if (tickerStop) {
        wake.it_value.tv_nsec = 1; /* long past */
    } else if (timerWatcher == nullptr && NextEventPoint(UINT64_MAX, false, &point)) {
        // The point counts from the platform's start, the timer from the clock's own zero. With a
        // start at 10 s, a point at 2 ms and a spin of 50 us, the timer is set to 10 s and 1950000
        // ns.
        const uint64_t ns =
            (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(realStart.time_since_epoch()).count() + point -
            std::min(point, timerSpinNs.load());
        wake.it_value.tv_sec = (time_t)(ns / 1000000000u);
        wake.it_value.tv_nsec = (long)(ns % 1000000000u);
    }
    if (timerfd_settime(tickerFd, TFD_TIMER_ABSTIME, &wake, nullptr) != 0) {
        HostFatal("the ticker's timer cannot be armed");
    }
}

/* An idle virtual CPU wakes late: a wait for the next Clock or timer call
 * ends timerSpinNs early and keeps the CPU awake up to the call. */
void HostKernel::SpinToNextPoint(Lock& lk)
{
    const uint64_t now = NowNs();
    uint64_t point = 0;
    // Only a point within the spin time is worth staying awake for; one that is already due needs
    // no wait.
    if (!NextEventPoint(now + timerSpinNs.load(), false, &point) || point <= now) {
        return;
    }
    // The lock is free during the spin so that tasks can go on using the kernel.
    lk.unlock();
    while (NowNs() < point) {
    }
    lk.lock();
}

/* Waits for the absolute deadline of the next Clock or timer call on the
 * monotonic clock, so that neither a late wake-up nor the kernel's traffic
 * shifts the timer. Its timer is re-armed under the kernel's lock (a Clock or
 * timer started or changed, a watcher taking or leaving the next point)
 * without waking it: it wakes only for a point it has to keep. */
void HostKernel::TickerLoop()
{
    HostUseRealTimePriority(kInterruptPriority);
    Lock lk(m);
    while (!tickerStop) {
        FireDue(lk);
        ArmTicker();
        // An expiry between this unlock and the read is not lost: the timer's descriptor keeps it
        // until it is read. The stop request relies on this too.
        lk.unlock();
        uint64_t expirations = 0;
        if (read(tickerFd, &expirations, sizeof expirations) < 0 && errno != EINTR) {
            HostFatal("the ticker's timer cannot be read");
        }
        lk.lock();
        SpinToNextPoint(lk);
    }
}

void HostKernel::DispatcherLoop()
{
    HostUseRealTimePriority(kInterruptPriority);
    Lock lk(m);
    while (!dispatcherStop) {
        if (!InterruptDispatchable()) {
            dispatchCv.wait(lk);
            continue;
        }
        HostHwi* hwi = nullptr;
        for (int32_t n : pendingIrqs) {
            auto it = hwis.find(n);
            if (it != hwis.end() && it->second->enabled) {
                hwi = it->second;
                // Erased before the call, so a line raised again while its handler runs is served
                // once more.
                pendingIrqs.erase(n);
                break;
            }
        }
        // Copied while locked, because the handler may delete its own interrupt object during the
        // call.
        HwiP_Fxn fxn = hwi->fxn;
        uintptr_t arg = hwi->arg;
        hwiHeld = true;
        hwiOwner = std::this_thread::get_id();
        // Keeps the tasks from counting as idle until the handler has returned, even though its
        // line is no longer pending.
        isrRunning = true;
        lk.unlock();
        fxn(arg);
        lk.lock();
        isrRunning = false;
        ReleaseHwi();
        StateChanged();
    }
}

/* ---- lifecycle ---------------------------------------------------------------------- */

void HostKernel::ResetLocked()
{
    // Whatever still carries the old number, a waiter or a running task, drops out of the idle
    // count from here on.
    ++generation;
    if (liveTasks != 0) {
        std::fprintf(stderr, "host platform: reset abandons %u task(s) that have not ended\n", liveTasks);
    }
    liveTasks = 0;
    for (Task_Object* t : tasks) {
        // Only a terminated task is freed. The others still have a thread that uses the object, so
        // it is marked deleted and its thread detached.
        if (t->mode == Task_Mode_TERMINATED) {
            delete t;
        } else {
            t->deleted = true;
            t->thread.detach();
        }
    }
    tasks.clear();
    for (Clock_Object* c : clocks) {
        c->active = false;
    }
    clocks.clear();
    for (auto& h : hwis) {
        // The objects stay with whoever holds their handles; the flag tells a later HwiP_delete
        // that the table no longer knows them.
        h.second->installed = false;
    }
    hwis.clear();
    pendingIrqs.clear();
    hwiHeld = false;
    isrRunning = false;
    timerWatcher = nullptr;
    timerWakeKey = nullptr;

    mode.store(HostTimeMode::Manual);
    driven = false;
    driverThread = std::thread::id();
    advancing = false;
    manualNs.store(0);
    tickOffset.store(0);
    timestampHz.store(1000000000u);
    schedulerStarted = true;
    // The timer runs without a function, so it makes no event points until one is set. Its period
    // is 20000 / 20 MHz = 1 ms.
    timer1 = Timer_Object{1, kDefaultTimerHz, kDefaultTimerPeriod, nullptr, 0, true, kNsPerMs, 0, 0, 0.0};
    timerIntervals = HostTimerIntervals();
    timer1LastDueNs.store(0);

    boardName = "AM572IDK";
    boardInitCfg = 0;
    failNext.clear();
    assertHandler = nullptr;
    watchdogMs = kHostWatchdogDefaultMs;
    timerSpinNs.store(0);
    // Waiters left from before test their conditions against the cleared state.
    for (Waiter* w : waiters) {
        w->cv.notify_one();
    }
    stateCv.notify_all();
    tasksEndedCv.notify_all();
    hwiCv.notify_all();
}

namespace {
// The flag and the wake-up are set under the lock, but the join is made without it, since the
// ticker needs the lock to leave its loop. The flag is cleared afterwards for the next start.
void StopTicker(HostKernel& k)
{
    if (!k.ticker.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> g(k.m);
        k.tickerStop = true;
        k.ArmTicker();
    }
    k.ticker.join();
    std::lock_guard<std::mutex> g(k.m);
    k.tickerStop = false;
}
} // namespace

void HostPlatformReset()
{
    HostKernel& k = HostKernel::Get();
    // The ticker is joined before the state is cleared, so it cannot fire a function in the middle
    // of the reset. The lock is not yet held, as the join requires.
    StopTicker(k);
    k.idleLoop.Stop();
    HostConsoleReset();
    std::lock_guard<std::mutex> g(k.m);
    k.ResetLocked();
}

void HostPlatformStart(HostTimeMode mode)
{
    HostKernel& k = HostKernel::Get();
    HostPlatformReset();
    {
        std::lock_guard<std::mutex> g(k.m);
        k.mode.store(mode);
        if (mode == HostTimeMode::Real) {
            k.realStart = std::chrono::steady_clock::now();
            k.schedulerStarted = false;
            k.timer1.nextNs = kNsPerMs;
            // The descriptor is kept over later starts and made only once.
            if (k.tickerFd < 0) {
                k.tickerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
            }
            if (k.tickerFd < 0) {
                HostFatal("no timer for the ticker");
            }
        }
    }
    if (mode == HostTimeMode::Real) {
        // Started last, since its loop reads the mode, the start time and the descriptor set
        // above.
        k.ticker = std::thread([&k] { k.TickerLoop(); });
    }
    // Unlike the ticker, the dispatcher outlives a reset, so a later start finds it running.
    if (!k.dispatcher.joinable()) {
        k.dispatcher = std::thread([&k] { k.DispatcherLoop(); });
    }
}

bool HostRunOnOneCpu(int cpu)
{
    HostKernel& k = HostKernel::Get();
    if (k.mode.load() != HostTimeMode::Real || cpu < 0 || !HostOneCpuPin(pthread_self(), cpu)) {
        return false;
    }
    /* threads inherit the affinity of the thread that starts them: pinning
     * the caller pins the tasks and the emulated hardware it starts later */
    (void)HostOneCpuPin(k.ticker.native_handle(), cpu);
    (void)HostOneCpuPin(k.dispatcher.native_handle(), cpu);
    k.idleLoop.Start(cpu);
    return true;
}

void HostUseHardwarePriority()
{
    HostUseRealTimePriority(kInterruptPriority);
}

uint64_t HostRunIdleLoopCpuNs()
{
    return HostKernel::Get().idleLoop.CpuNs();
}

void HostRunIdleLoopStop()
{
    HostKernel::Get().idleLoop.Stop();
}

void HostUseRealTimePriority(int taskPriority)
{
    if (HostKernel::Get().mode.load() != HostTimeMode::Real) {
        return; /* the tests' lockstep never depends on the host's scheduler */
    }
    sched_param param{};
    param.sched_priority = HostRealTimePriority(taskPriority, sched_get_priority_min(SCHED_FIFO),
                                                sched_get_priority_max(SCHED_FIFO));
    if (param.sched_priority != 0) {
        /* refused (EPERM) where the process may not: it then runs as before */
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
}

uint64_t HostTimerMissedPeriods(unsigned id)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return id == k.timer1.id ? k.timer1.missedPeriods : 0;
}

uint64_t HostTimerLastCallDueNs()
{
    return HostKernel::Get().timer1LastDueNs.load();
}

HostTimerIntervals HostTimerIntervalsGet()
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return k.timerIntervals;
}

void HostTimerIntervalsRestart()
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // The time of the last call is kept, so the next call already adds an interval.
    k.timerIntervals = HostTimerIntervals();
    k.timer1.missedPeriods = 0;
}

void HostTimerSetSpinUs(uint32_t us)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    k.timerSpinNs.store((uint64_t)us * 1000u);
    k.ScheduleChanged();
}

HostTimeMode HostTimeGetMode()
{
    return HostKernel::Get().mode.load();
}

void HostTimeAdvanceUs(uint64_t us)
{
    HostKernel& k = HostKernel::Get();
    if (k.mode.load() != HostTimeMode::Manual) {
        HostFatal("HostTimeAdvance needs manual time");
    }
    HostKernel::Lock lk(k.m);
    // The target is worked out after any other advance has ended, so two threads that each ask for
    // 1 ms move time by 2 ms together.
    k.stateCv.wait(lk, [&k] { return !k.advancing; });
    k.AdvanceTo(lk, k.manualNs.load() + us * 1000u);
}

void HostTimeAdvanceMs(uint64_t ms)
{
    HostTimeAdvanceUs(ms * 1000u);
}

uint64_t HostTimeNowUs()
{
    return HostKernel::Get().NowNs() / 1000u;
}

uint64_t HostTimeNowNs()
{
    return HostKernel::Get().NowNs();
}

void HostTimeSetTicks(uint32_t ticks)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // Ticks get a new offset while kernel time stands still, and each clock moves by the same
    // amount to keep its remaining time. At 100 ms with offset 0, setting 1000 gives offset 900,
    // and a clock due at tick 150 moves to 1050, still 50 ms away.
    const int64_t newOffset = (int64_t)ticks - (int64_t)(k.NowNs() / kNsPerMs);
    const int64_t delta = newOffset - k.tickOffset.load();
    for (Clock_Object* c : k.clocks) {
        c->nextTick = (uint64_t)((int64_t)c->nextTick + delta);
    }
    k.tickOffset.store(newOffset);
    k.ScheduleChanged();
}

void HostTimeSetDriven(bool driven)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // Makes the calling thread the only one whose timed waits move manual time; false lets any
    // timed wait do so again.
    k.driven = driven;
    k.driverThread = driven ? std::this_thread::get_id() : std::thread::id();
    k.StateChanged();
}

void HostTimestampSetFreq(uint64_t hz)
{
    HostKernel::Get().timestampHz.store(hz);
}

void HostTimerSetInputFreq(unsigned id, uint32_t hz)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (id == k.timer1.id) {
        k.timer1.inputHz = hz;
        k.ScheduleChanged();
    }
}

uint64_t HostTimerDriftedPeriodNs(uint32_t period, uint32_t inputHz, double driftPpm)
{
    // A positive drift means a faster input and a shorter period: 20000 counts at 20 MHz are
    // 1000000 ns, at +100 ppm 999900 ns.
    return (uint64_t)std::llround((double)period * 1e9 / ((double)inputHz * (1.0 + driftPpm * 1e-6)));
}

void HostTimerSetDriftPpm(unsigned id, double ppm)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (id == k.timer1.id) {
        k.timer1.driftPpm = ppm;
        k.ScheduleChanged();
    }
}

void HostTasksWaitIdle()
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    k.WaitIdleLocked(lk, "tasks to become idle");
}

unsigned HostTasksAlive()
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return k.liveTasks;
}

unsigned HostTaskObjects()
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return (unsigned)k.tasks.size();
}

void HostFailNextCreate(HostObject kind)
{
    HostFailCreateAfter(kind, 0);
}

void HostFailCreateAfter(HostObject kind, unsigned passing)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // Replaces a count still open for this kind; 0 makes the very next create fail.
    k.failNext[kind] = passing;
}

void HostWatchdogSetLimitMs(uint32_t ms)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    k.watchdogMs = ms;
}

void HostWaitUntil(const std::function<bool()>& cond, const char* what)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    HostWatchdog watchdog(k.stateChanges, k.watchdogMs);
    for (;;) {
        // Read before the condition is tested, so a change made while the lock is free shows up
        // below and the sleep is skipped. The condition runs unlocked and may itself call into the
        // kernel.
        const uint64_t seen = k.stateChanges.load();
        lk.unlock();
        if (cond()) {
            return;
        }
        lk.lock();
        if (watchdog.Expired()) {
            lk.unlock();
            HostFatal((std::string("watchdog: gave up waiting for ") + what).c_str());
        }
        /* a task makes what is awaited and then waits in the kernel, which wakes this; the short bound covers
         * what changes otherwise, without a spin that takes the tasks' CPU on a loaded machine */
        if (k.stateChanges.load() == seen) {
            k.stateCv.wait_for(lk, std::chrono::milliseconds(1));
        }
    }
}
