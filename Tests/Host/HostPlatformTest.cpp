/*
 * The host platform: manual time and its event points, kernel waits,
 * interrupts, console capture and the fault-injection hooks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "HostKernel.h"
#include "HostPlatform.h"
#include "RealTimeRight.h"

#include <ti/board/board.h>
#include <ti/drv/uart/UART_stdio.h>
#include <ti/osal/HwiP.h>
#include <ti/sysbios/BIOS.h>
#include <ti/sysbios/gates/GateMutexPri.h>
#include <ti/sysbios/knl/Clock.h>
#include <ti/sysbios/knl/Event.h>
#include <ti/sysbios/knl/Task.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>
#include <xdc/runtime/Assert.h>
#include <xdc/runtime/Error.h>
#include <xdc/runtime/System.h>
#include <xdc/runtime/Timestamp.h>

namespace {

std::atomic<int> g_calls{0};
void CountCall(UArg) { ++g_calls; }

uint64_t Timestamp64()
{
    Types_Timestamp64 t;
    Timestamp_get64(&t);
    return ((uint64_t)t.hi << 32) | t.lo;
}

Task_Handle StartTask(Task_FuncPtr fxn, UArg arg0, Int priority = 5, const char* name = nullptr)
{
    Task_Params params;
    Task_Params_init(&params);
    params.arg0 = arg0;
    params.priority = priority;
    params.instance->name = const_cast<char*>(name);
    Error_Block eb;
    Error_init(&eb);
    return Task_create(fxn, &params, &eb);
}

void WaitTasksEnded()
{
    HostWaitUntil([] { return HostTasksAlive() == 0; }, "test tasks to end");
}

} // namespace

TEST(HostTime, CountersFollowManualTime)
{
    EXPECT_EQ(0u, Clock_getTicks());
    EXPECT_EQ(0u, Timestamp64());
    HostTimeAdvanceUs(1500);
    EXPECT_EQ(1u, Clock_getTicks());
    EXPECT_EQ(1500000u, Timestamp64()); /* 1 GHz default */

    HostTimestampSetFreq(20000000u);
    Types_FreqHz f;
    Timestamp_getFreq(&f);
    EXPECT_EQ(0u, f.hi);
    EXPECT_EQ(20000000u, f.lo);
    EXPECT_EQ(30000u, Timestamp64());
}

TEST(HostTime, TickCountWrapsAndClocksKeepFiring)
{
    HostTimeSetTicks(0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFEu, Clock_getTicks());
    g_calls = 0;
    Clock_Params params;
    Clock_Params_init(&params);
    params.period = 1;
    params.startFlag = TRUE;
    Clock_Handle clock = Clock_create(CountCall, 1, &params, nullptr);
    ASSERT_NE(nullptr, clock);
    HostTimeAdvanceMs(4);
    EXPECT_EQ(2u, Clock_getTicks());
    EXPECT_EQ(4, g_calls.load());
    Clock_delete(&clock);
    EXPECT_EQ(nullptr, clock);
}

TEST(HostTime, ClockPeriodicOneShotAndStop)
{
    g_calls = 0;
    Clock_Params params;
    Clock_Params_init(&params);
    params.period = 3;
    params.startFlag = TRUE;
    Clock_Handle periodic = Clock_create(CountCall, 2, &params, nullptr);
    HostTimeAdvanceMs(1);
    EXPECT_EQ(0, g_calls.load());
    HostTimeAdvanceMs(1); /* tick 2: first call */
    EXPECT_EQ(1, g_calls.load());
    HostTimeAdvanceMs(6); /* ticks 5 and 8 */
    EXPECT_EQ(3, g_calls.load());
    Clock_stop(periodic);
    HostTimeAdvanceMs(10);
    EXPECT_EQ(3, g_calls.load());
    Clock_delete(&periodic);

    Clock_Params_init(&params); /* period 0: one-shot, started later */
    Clock_Handle oneShot = Clock_create(CountCall, 5, &params, nullptr);
    HostTimeAdvanceMs(10);
    EXPECT_EQ(3, g_calls.load());
    Clock_start(oneShot);
    HostTimeAdvanceMs(20);
    EXPECT_EQ(4, g_calls.load());
    Clock_delete(&oneShot);
}

/* A timer woken late fires once, skips the periods it missed and counts
 * them, and stays on its grid: never back to back as a catch-up. */
TEST(HostTime, LateTimerFiresOnceAndCountsMissedPeriods)
{
    struct Case
    {
        uint64_t nowNs;
        uint64_t nextNs;
        uint64_t missed;
    };
    const uint64_t dueNs = 5000000;
    const uint64_t periodNs = 1000000;
    const Case aCases[] = {
        {5000000, 6000000, 0}, /* on time */
        {5999999, 6000000, 0}, /* late, within its period */
        {6000000, 7000000, 1}, /* one period missed */
        {9400000, 10000000, 4},
        {4000000, 6000000, 0}, /* early: as due */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nowNs);
        uint64_t missed = 7;
        EXPECT_EQ(c.nextNs, HostTimerNextNs(dueNs, periodNs, c.nowNs, &missed));
        EXPECT_EQ(7 + c.missed, missed);
    }
}

TEST(HostTime, TimerIntervalPercentiles)
{
    HostTimerIntervals oIntervals;
    EXPECT_EQ(0u, oIntervals.PercentileUs(999));
    for (uint32_t i = 0; i < 998; ++i) {
        oIntervals.Add(1000);
    }
    oIntervals.Add(1500);
    oIntervals.Add(250000); /* beyond the histogram: counted at its end */
    EXPECT_EQ(1000u, oIntervals.PercentileUs(500));
    EXPECT_EQ(1000u, oIntervals.PercentileUs(998));
    EXPECT_EQ(1500u, oIntervals.PercentileUs(999));
    EXPECT_EQ(HostTimerIntervals::kMaxUs, oIntervals.PercentileUs(1000));
    EXPECT_EQ(1000u, oIntervals.dwMinUs);
    EXPECT_EQ(HostTimerIntervals::kMaxUs, oIntervals.dwMaxUs);
    EXPECT_EQ(998u * 1000 + 1500 + 250000, oIntervals.qwSumUs);
}

TEST(HostTime, DmTimerFollowsInputClockAndPeriod)
{
    Timer_Handle timer = Timer_getHandle(1);
    ASSERT_NE(nullptr, timer);
    EXPECT_EQ(nullptr, Timer_getHandle(2));
    Types_FreqHz f;
    Timer_getFreq(timer, &f);
    EXPECT_EQ(20000000u, f.lo);

    g_calls = 0;
    Timer_stop(timer);
    Timer_setPeriod(timer, 20000);
    Timer_setFunc(timer, CountCall, 0);
    Timer_start(timer);
    HostTimeAdvanceUs(999);
    EXPECT_EQ(0, g_calls.load());
    EXPECT_EQ(0u, HostTimerLastCallDueNs());
    HostTimeAdvanceUs(1);
    EXPECT_EQ(1, g_calls.load());
    EXPECT_EQ(1000000u, HostTimerLastCallDueNs());
    HostTimeAdvanceMs(9);
    EXPECT_EQ(10, g_calls.load());
    EXPECT_EQ(10000000u, HostTimerLastCallDueNs()); /* when it was due: manual time calls it right then */
    EXPECT_EQ(0u, HostTimerMissedPeriods(1)); /* manual time is never late */
    const HostTimerIntervals oIntervals = HostTimerIntervalsGet();
    EXPECT_EQ(9u, oIntervals.qwCount); /* between the 10 calls */
    EXPECT_EQ(1000u, oIntervals.dwMinUs);
    EXPECT_EQ(1000u, oIntervals.dwMaxUs);
    EXPECT_EQ(1000u, oIntervals.PercentileUs(999));

    HostTimerSetInputFreq(1, 10000000u); /* same period, half the clock: 2 ms */
    Timer_start(timer);
    HostTimeAdvanceMs(10);
    EXPECT_EQ(15, g_calls.load());
    HostTimerIntervalsRestart(); /* a phase of its own: the 2 ms pace alone */
    HostTimeAdvanceMs(6);
    const HostTimerIntervals oAfter = HostTimerIntervalsGet();
    EXPECT_EQ(3u, oAfter.qwCount) << "the first interval after a restart still counts";
    EXPECT_EQ(2000u, oAfter.dwMinUs);
    EXPECT_EQ(2000u, oAfter.dwMaxUs);
    EXPECT_EQ(18, g_calls.load());
    Timer_stop(timer);
    HostTimeAdvanceMs(10);
    EXPECT_EQ(18, g_calls.load());
}

TEST(HostTime, LongTimedWaitsMoveManualTimeNotRealTime)
{
    const auto realStart = std::chrono::steady_clock::now();
    Task_sleep(12000);
    EXPECT_EQ(12000000u, HostTimeNowUs());

    Event_Handle ev = Event_create(nullptr, nullptr);
    EXPECT_EQ(0u, Event_pend(ev, 0, Event_Id_00, 12000));
    EXPECT_EQ(24000000u, HostTimeNowUs());
    Event_delete(&ev);
    /* 24 s of kernel time passed without sleeping for them */
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(6));
}

TEST(HostTime, SleepEndsOnTheTickBoundary)
{
    HostTimeAdvanceUs(300);
    Task_sleep(2); /* from inside tick 0: wakes at the start of tick 2 */
    EXPECT_EQ(2000u, HostTimeNowUs());
}

namespace {
struct WaitProbe
{
    Event_Handle     ev;
    UInt32           timeout;
    std::atomic<int> done{0};
    std::atomic<UInt> result{0xFFFF};
};

void PendTask(UArg arg0, UArg)
{
    WaitProbe* probe = reinterpret_cast<WaitProbe*>(arg0);
    probe->result = Event_pend(probe->ev, 0, Event_Id_00, probe->timeout);
    probe->done = 1;
}
} // namespace

TEST(HostTime, DrivenTimedWaitEndsOnlyWhenTheDriverReachesItsDeadline)
{
    HostTimeDriverScope driver;
    WaitProbe probe;
    probe.ev = Event_create(nullptr, nullptr);
    probe.timeout = 5;
    ASSERT_NE(nullptr, StartTask(PendTask, (UArg)&probe));
    HostTasksWaitIdle();
    HostTimeAdvanceMs(4);
    EXPECT_EQ(0, probe.done.load());
    HostTimeAdvanceMs(1);
    EXPECT_EQ(1, probe.done.load()); /* the advance returns once the task settled */
    EXPECT_EQ(0u, probe.result.load());
    WaitTasksEnded();
    Event_delete(&probe.ev);
}

TEST(HostTime, SelfAdvanceWaitsForRunningTasks)
{
    /* without a driver, time only jumps once every task is blocked: a post
     * from a running task ends the wait before any time passes */
    WaitProbe probe;
    probe.ev = Event_create(nullptr, nullptr);
    probe.timeout = BIOS_WAIT_FOREVER;
    ASSERT_NE(nullptr, StartTask(PendTask, (UArg)&probe));
    HostTasksWaitIdle();
    Event_post(probe.ev, Event_Id_00);
    WaitTasksEnded();
    EXPECT_EQ(Event_Id_00, probe.result.load());
    EXPECT_EQ(0u, HostTimeNowUs());
    Event_delete(&probe.ev);
}

namespace {
struct CycleProbe
{
    Event_Handle      ev;
    std::atomic<int>  cycles{0};
    std::atomic<bool> stop{false};
};

void CycleTask(UArg arg0, UArg)
{
    CycleProbe* probe = reinterpret_cast<CycleProbe*>(arg0);
    while (Event_pend(probe->ev, 0, Event_Id_00, BIOS_WAIT_FOREVER) != 0 && !probe->stop) {
        ++probe->cycles;
    }
}

void PostCycle(UArg arg)
{
    Event_post(reinterpret_cast<Event_Handle>(arg), Event_Id_00);
}
} // namespace

TEST(HostTime, AdvanceRunsTasksInLockstepWithEveryClockCall)
{
    HostTimeDriverScope driver;
    CycleProbe probe;
    probe.ev = Event_create(nullptr, nullptr);
    Clock_Params params;
    Clock_Params_init(&params);
    params.period = 1;
    params.startFlag = TRUE;
    params.arg = (UArg)probe.ev;
    Clock_Handle clock = Clock_create(PostCycle, 1, &params, nullptr);
    ASSERT_NE(nullptr, StartTask(CycleTask, (UArg)&probe));
    HostTimeAdvanceMs(100); /* one go: each post is consumed before the next */
    EXPECT_EQ(100, probe.cycles.load());
    Clock_delete(&clock);
    probe.stop = true;
    Event_post(probe.ev, Event_Id_00);
    WaitTasksEnded();
    Event_delete(&probe.ev);
}

namespace {
/* A Clock function wakes the task; the timer function due at the same point runs after it and gives the task a
 * moment to run early (bounded: the fault shows within it) before it counts its own call. */
struct SamePointProbe
{
    CycleProbe       cycle;
    std::atomic<int> timerCalls{0};
    std::atomic<int> early{0}; /* cycles the task ran before the point's timer call */
};

void SamePointTask(UArg arg0, UArg)
{
    SamePointProbe* probe = reinterpret_cast<SamePointProbe*>(arg0);
    while (Event_pend(probe->cycle.ev, 0, Event_Id_00, BIOS_WAIT_FOREVER) != 0 && !probe->cycle.stop) {
        if (probe->timerCalls.load() <= probe->cycle.cycles.load()) {
            ++probe->early;
        }
        ++probe->cycle.cycles;
    }
}

void TimerAfterTheClock(UArg arg)
{
    SamePointProbe* probe = reinterpret_cast<SamePointProbe*>(arg);
    const auto      end   = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (probe->cycle.cycles.load() <= probe->timerCalls.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    ++probe->timerCalls;
}
} // namespace

/* On the board every Clock and timer function due at a tick runs before any task: a task that one of them wakes
 * runs only once the others of that point have returned (it ran beside them and read what they had not yet
 * written). */
TEST(HostTime, ATaskWokenAtAnEventPointRunsAfterEveryFunctionDueThere)
{
    HostTimeAdvanceUs(1000 - HostTimeNowUs() % 1000); /* on a tick: the clock and the timer share their points */
    SamePointProbe probe;
    probe.cycle.ev = Event_create(nullptr, nullptr);
    ASSERT_NE(nullptr, StartTask(SamePointTask, (UArg)&probe));
    Clock_Params params;
    Clock_Params_init(&params);
    params.period    = 1;
    params.startFlag = TRUE;
    params.arg       = (UArg)probe.cycle.ev;
    Clock_Handle clock = Clock_create(PostCycle, 1, &params, nullptr);
    Timer_Handle timer = Timer_getHandle(1);
    Timer_stop(timer);
    Timer_setPeriod(timer, 20000); /* 1 ms at 20 MHz */
    Timer_setFunc(timer, TimerAfterTheClock, (UArg)&probe);
    Timer_start(timer);
    HostTimeAdvanceMs(6);
    EXPECT_EQ(6, probe.timerCalls.load());
    EXPECT_EQ(6, probe.cycle.cycles.load()); /* and none is held back past its point */
    EXPECT_EQ(0, probe.early.load());
    Timer_stop(timer);
    Clock_delete(&clock);
    probe.cycle.stop = true;
    Event_post(probe.cycle.ev, Event_Id_00);
    WaitTasksEnded();
    Event_delete(&probe.cycle.ev);
}

TEST(HostSync, EventPostsMergeAndMasksSelect)
{
    Event_Handle ev = Event_create(nullptr, nullptr);
    Event_post(ev, Event_Id_00);
    Event_post(ev, Event_Id_00);
    EXPECT_EQ(Event_Id_00, Event_pend(ev, 0, Event_Id_00, BIOS_NO_WAIT));
    EXPECT_EQ(0u, Event_pend(ev, 0, Event_Id_00, BIOS_NO_WAIT));

    Event_post(ev, Event_Id_01);
    EXPECT_EQ(0u, Event_pend(ev, Event_Id_01 | Event_Id_02, 0, BIOS_NO_WAIT)); /* and-mask incomplete */
    Event_post(ev, Event_Id_02);
    EXPECT_EQ(Event_Id_01 | Event_Id_02, Event_pend(ev, Event_Id_01 | Event_Id_02, 0, BIOS_NO_WAIT));
    EXPECT_EQ(0u, Event_getPostedEvents(ev));
    Event_delete(&ev);
    EXPECT_EQ(nullptr, ev);
}

namespace {
struct GateProbe
{
    GateMutexPri_Handle gate;
    std::atomic<int>    entered{0};
};

void EnterGateTask(UArg arg0, UArg)
{
    GateProbe* probe = reinterpret_cast<GateProbe*>(arg0);
    IArg key = GateMutexPri_enter(probe->gate);
    probe->entered = 1;
    GateMutexPri_leave(probe->gate, key);
}
} // namespace

TEST(HostSync, GateIsFreeOnlyAfterTheOutermostKey)
{
    GateProbe probe;
    probe.gate = GateMutexPri_create(nullptr, nullptr);
    IArg outer = GateMutexPri_enter(probe.gate);
    IArg inner = GateMutexPri_enter(probe.gate);
    EXPECT_NE(outer, inner);
    ASSERT_NE(nullptr, StartTask(EnterGateTask, (UArg)&probe));
    HostTasksWaitIdle(); /* the task is blocked on the gate */
    GateMutexPri_leave(probe.gate, inner);
    HostTasksWaitIdle();
    EXPECT_EQ(0, probe.entered.load());
    GateMutexPri_leave(probe.gate, outer);
    WaitTasksEnded();
    EXPECT_EQ(1, probe.entered.load());
    GateMutexPri_delete(&probe.gate);
}

namespace {
struct EnterAndLeaveProbe
{
    GateMutexPri_Handle gate;
    std::atomic<int>    done{0};
};

void EnterAndLeaveTask(UArg arg0, UArg)
{
    EnterAndLeaveProbe* probe = reinterpret_cast<EnterAndLeaveProbe*>(arg0);
    GateMutexPri_leave(probe->gate, GateMutexPri_enter(probe->gate));
    probe->done = 1;
}
} // namespace

/* A post or a leave wakes the task waiting on that object once, and no task
 * waiting on another one: a busy bus would otherwise wake every task on
 * every post. */
TEST(HostSync, AChangeWakesOnlyTheWaitersOfThatObject)
{
    struct Case
    {
        const char* what;
        bool        gate;
    };
    const Case aCases[] = {{"event post", false}, {"gate leave", true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.what);
        WaitProbe bystander;
        bystander.ev = Event_create(nullptr, nullptr);
        bystander.timeout = BIOS_WAIT_FOREVER;
        Task_Handle hBystander = StartTask(PendTask, (UArg)&bystander);

        WaitProbe pender;
        pender.ev = Event_create(nullptr, nullptr);
        pender.timeout = BIOS_WAIT_FOREVER;
        EnterAndLeaveProbe enterer;
        enterer.gate = GateMutexPri_create(nullptr, nullptr);
        const IArg key = GateMutexPri_enter(enterer.gate);
        Task_Handle hWaiter = c.gate ? StartTask(EnterAndLeaveTask, (UArg)&enterer) : StartTask(PendTask, (UArg)&pender);
        ASSERT_NE(nullptr, hBystander);
        ASSERT_NE(nullptr, hWaiter);
        HostTasksWaitIdle();
        const unsigned bystanderWakeups = HostTaskWakeups(hBystander);
        const unsigned waiterWakeups = HostTaskWakeups(hWaiter);

        if (c.gate) {
            GateMutexPri_leave(enterer.gate, key);
        } else {
            Event_post(pender.ev, Event_Id_00);
        }
        HostWaitUntil([&] { return HostTasksAlive() == 1; }, "the woken task to end");
        HostTasksWaitIdle();
        EXPECT_EQ(waiterWakeups + 1, HostTaskWakeups(hWaiter));
        EXPECT_EQ(bystanderWakeups, HostTaskWakeups(hBystander));

        Event_post(bystander.ev, Event_Id_00);
        WaitTasksEnded();
        if (!c.gate) {
            GateMutexPri_leave(enterer.gate, key);
        }
        Task_delete(&hBystander);
        Task_delete(&hWaiter);
        GateMutexPri_delete(&enterer.gate);
        Event_delete(&pender.ev);
        Event_delete(&bystander.ev);
    }
}

namespace {
struct SleepProbe
{
    UInt32           ticks;
    std::atomic<int> done{0};
};

void SleepTask(UArg arg0, UArg)
{
    SleepProbe* probe = reinterpret_cast<SleepProbe*>(arg0);
    Task_sleep(probe->ticks);
    probe->done = 1;
}
} // namespace

/* Moving time ends the timed waits whose deadline it reaches; a wait for an
 * object alone is not woken by it. */
TEST(HostTime, TimeMovingWakesOnlyTimedWaits)
{
    HostTimeDriverScope driver;
    WaitProbe bystander;
    bystander.ev = Event_create(nullptr, nullptr);
    bystander.timeout = BIOS_WAIT_FOREVER;
    Task_Handle hBystander = StartTask(PendTask, (UArg)&bystander);
    SleepProbe sleeper;
    sleeper.ticks = 5;
    ASSERT_NE(nullptr, StartTask(SleepTask, (UArg)&sleeper));
    ASSERT_NE(nullptr, hBystander);
    HostTasksWaitIdle();
    const unsigned bystanderWakeups = HostTaskWakeups(hBystander);
    for (int ms = 1; ms < 5; ++ms) {
        HostTimeAdvanceMs(1);
        EXPECT_EQ(0, sleeper.done.load()) << ms;
    }
    HostTimeAdvanceMs(1);
    EXPECT_EQ(1, sleeper.done.load());
    EXPECT_EQ(bystanderWakeups, HostTaskWakeups(hBystander));
    EXPECT_EQ(0, bystander.done.load());
    Event_post(bystander.ev, Event_Id_00);
    WaitTasksEnded();
    Task_delete(&hBystander);
    Event_delete(&bystander.ev);
}

namespace {
std::atomic<int> g_taskRuns{0};
void RecordRun(UArg arg0, UArg arg1)
{
    g_taskRuns += (int)(arg0 + arg1);
}
} // namespace

TEST(HostTasks, ParamsReachTheTaskAndModesFollowIt)
{
    g_taskRuns = 0;
    Task_Params params;
    Task_Params_init(&params);
    params.arg0 = 40;
    params.arg1 = 2;
    params.priority = 12;
    params.instance->name = const_cast<char*>("JobTask");
    Task_Handle task = Task_create(RecordRun, &params, nullptr);
    ASSERT_NE(nullptr, task);
    EXPECT_EQ(12, HostTaskPriority(task));
    EXPECT_EQ("JobTask", HostTaskName(task));
    WaitTasksEnded();
    EXPECT_EQ(42, g_taskRuns.load());
    EXPECT_EQ(Task_Mode_TERMINATED, Task_getMode(task));
    EXPECT_EQ(nullptr, Task_self());
    Task_delete(&task);
    EXPECT_EQ(nullptr, task);
}

TEST(HostTasks, RealModeHoldsTasksUntilBiosStart)
{
    HostPlatformStart(HostTimeMode::Real);
    g_taskRuns = 0;
    Task_Params params;
    Task_Params_init(&params);
    params.arg0 = 1;
    Task_Handle task = Task_create(RecordRun, &params, nullptr);
    EXPECT_EQ(0, g_taskRuns.load()); /* the scheduler has not started */
    BIOS_start();                    /* host: returns once every task ended */
    EXPECT_EQ(1, g_taskRuns.load());
    Task_delete(&task);
}

namespace {
/* a cycle task of the real-time run: the timer posts its event; who made each call */
struct TimerCycleProbe
{
    Event_Handle                 event = nullptr;
    std::atomic<std::thread::id> caller{};
    std::atomic<int>             calls{0};
    std::atomic<int>             early{0}; /* calls before their deadline on the 1 ms grid */
    int                          callsOnTask = 0;
    int                          callsWhileBusy = 0;
};

void PostTimerCycle(UArg arg)
{
    TimerCycleProbe* probe = reinterpret_cast<TimerCycleProbe*>(arg);
    probe->caller = std::this_thread::get_id();
    if (uint64_t(++probe->calls) > HostTimeNowUs() / 1000u) {
        ++probe->early;
    }
    Event_post(probe->event, Event_Id_00);
}

void TimerCycleTask(UArg arg0, UArg)
{
    TimerCycleProbe* probe = reinterpret_cast<TimerCycleProbe*>(arg0);
    for (int cycle = 0; cycle < 20; ++cycle) {
        Event_pend(probe->event, Event_Id_NONE, Event_Id_00, BIOS_WAIT_FOREVER);
        probe->callsOnTask += probe->caller.load() == std::this_thread::get_id() ? 1 : 0;
        if (cycle == 10) { /* a long cycle: the timer keeps its pace without the task */
            const int before = probe->calls.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            while (std::chrono::steady_clock::now() < until) {
            }
            probe->callsWhileBusy = probe->calls.load() - before;
        }
    }
}
} // namespace

TEST(HostTime, RealTimeTimerCallsRunOnTheTaskTheyWakeAndKeepThePaceWithoutIt)
{
    for (uint32_t spinUs : {0u, 300u}) {
        SCOPED_TRACE(spinUs);
        HostPlatformStart(HostTimeMode::Real);
        HostTimerSetSpinUs(spinUs);
        TimerCycleProbe probe;
        probe.event = Event_create(nullptr, nullptr);
        Timer_Handle timer = Timer_getHandle(1);
        Timer_setFunc(timer, PostTimerCycle, (UArg)&probe);
        Task_Handle task = StartTask(TimerCycleTask, (UArg)&probe, 12);
        BIOS_start();
        Timer_stop(timer);
        EXPECT_GT(probe.callsOnTask, 0);  /* the task waited for its cycle's call and made it */
        EXPECT_LT(probe.callsOnTask, 20); /* the first one came from the ticker */
        EXPECT_GE(probe.callsWhileBusy, 2); /* while it was busy the ticker made them */
        EXPECT_EQ(0, probe.early.load());   /* a spin ends at the deadline, never before */
        Task_delete(&task);
        Event_delete(&probe.event);
        HostPlatformReset();
    }
}

TEST(HostTasks, PrioritiesMapInOrderOntoTheRealTimeRange)
{
    struct Case
    {
        int taskPriority;
        int rtMin;
        int rtMax;
        int rt;
    };
    const Case aCases[] = {
        {1, 1, 99, 1},   {8, 1, 99, 49}, {15, 1, 99, 98}, {kInterruptPriority, 1, 99, 99},
        {0, 1, 99, 0},   {-1, 1, 99, 0}, {16 + 1, 1, 99, 0}, /* idle, inactive, out of scale: none */
        {15, 10, 20, 19}, {1, 10, 20, 10},
        {5, 0, 0, 0}, /* no real-time range */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.taskPriority);
        EXPECT_EQ(c.rt, HostRealTimePriority(c.taskPriority, c.rtMin, c.rtMax));
    }
    for (int p = 2; p < Task_numPriorities; ++p) {
        EXPECT_LT(HostRealTimePriority(p - 1, 1, 99), HostRealTimePriority(p, 1, 99));
    }
}

namespace {
struct PolicyProbe
{
    std::atomic<int> policy{-1};
    std::atomic<int> priority{-1};
};

void RecordPolicyTask(UArg arg0, UArg)
{
    PolicyProbe* probe = reinterpret_cast<PolicyProbe*>(arg0);
    sched_param param{};
    int policy = -1;
    pthread_getschedparam(pthread_self(), &policy, &param);
    probe->priority = param.sched_priority;
    probe->policy = policy;
}

/* runs a real-time task of priority 15 and prints how it was scheduled */
void RunRealTimeTask(PolicyProbe& probe)
{
    HostPlatformStart(HostTimeMode::Real);
    Task_Handle task = StartTask(RecordPolicyTask, (UArg)&probe, 15);
    BIOS_start();
    Task_delete(&task);
}
} // namespace

TEST(HostTasks, ManualTimeTasksKeepTheHostsScheduling)
{
    PolicyProbe probe;
    ASSERT_NE(nullptr, StartTask(RecordPolicyTask, (UArg)&probe, 15));
    WaitTasksEnded();
    EXPECT_EQ(SCHED_OTHER, probe.policy.load());
}

TEST(HostTasks, RealTimeTasksRunAtTheirRealTimePriorityWhereAllowed)
{
    const bool allowed = RealTimeAllowed();
    testing::internal::CaptureStderr();
    PolicyProbe probe;
    RunRealTimeTask(probe);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    if (allowed) {
        EXPECT_EQ(SCHED_FIFO, probe.policy.load());
        EXPECT_EQ(HostRealTimePriority(15, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO)),
                  probe.priority.load());
    } else {
        EXPECT_EQ(SCHED_OTHER, probe.policy.load());
    }
}

namespace {
/* gives up the right to real-time scheduling, then runs a real-time task;
 * exits 0 when the task ran as a plain thread */
[[noreturn]] void RunWithoutRealTimeRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    syscall(SYS_capset, &header, data);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    if (RealTimeAllowed()) {
        std::fprintf(stderr, "cannot give up real-time scheduling\n");
        std::exit(3);
    }
    PolicyProbe probe;
    RunRealTimeTask(probe);
    std::fprintf(stderr, "policy %d\n", probe.policy.load());
    std::exit(probe.policy.load() == SCHED_OTHER ? 0 : 1);
}
} // namespace

/* A process that may not use real-time scheduling runs its tasks as plain
 * threads, silently. */
TEST(HostTasksDeathTest, RealTimeRefusedFallsBackSilently)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithoutRealTimeRight(), ::testing::ExitedWithCode(0), "^policy 0\n$");
}

namespace {
std::atomic<int> g_isrCalls{0};
std::atomic<uintptr_t> g_isrArg{0};
void Isr(uintptr_t arg)
{
    g_isrArg = arg;
    ++g_isrCalls;
}
} // namespace

TEST(HostInterrupts, DispatchHeldBackWhileDisabledAndRaisesMerge)
{
    g_isrCalls = 0;
    HwiP_Params params;
    HwiP_Params_init(&params);
    params.arg = 77;
    params.triggerSensitivity = 2;
    HwiP_Handle hwi = HwiP_create(20, Isr, &params);
    ASSERT_NE(nullptr, hwi);
    EXPECT_EQ(nullptr, HwiP_create(20, Isr, &params)); /* number taken */
    EXPECT_TRUE(HostInterruptInstalled(20));
    EXPECT_EQ(2u, HostInterruptTrigger(20));

    HostRaiseInterrupt(20);
    HostInterruptsWaitIdle();
    EXPECT_EQ(1, g_isrCalls.load());
    EXPECT_EQ(77u, g_isrArg.load());

    uintptr_t outer = HwiP_disable();
    uintptr_t inner = HwiP_disable();
    HostRaiseInterrupt(20);
    HostRaiseInterrupt(20);
    HwiP_restore(inner);
    EXPECT_EQ(1, g_isrCalls.load()); /* still disabled by the outer key */
    HwiP_restore(outer);
    HostInterruptsWaitIdle();
    EXPECT_EQ(2, g_isrCalls.load());

    HwiP_disableInterrupt(20);
    HostRaiseInterrupt(20);
    HostInterruptsWaitIdle(); /* a disabled line does not count as waiting */
    EXPECT_EQ(2, g_isrCalls.load());
    HwiP_enableInterrupt(20);
    HostInterruptsWaitIdle();
    EXPECT_EQ(3, g_isrCalls.load());

    EXPECT_EQ(HwiP_OK, HwiP_delete(hwi));
    EXPECT_FALSE(HostInterruptInstalled(20));
}

TEST(HostConsole, UartCaptureSystemBufferBoardAndAssert)
{
    HostUartCapture(true);
    UART_printf("boardName: %s\n", "x");
    UART_putc('!');
    EXPECT_EQ("boardName: x\n!", HostUartTake());
    EXPECT_EQ("", HostUartTake());

    System_printf("%d-%s", 7, "seven");
    EXPECT_EQ("7-seven", HostSystemPrintfTake());

    Board_IDInfo info = {};
    EXPECT_EQ(BOARD_SOK, Board_init(0xCA));
    EXPECT_EQ(0xCAu, HostBoardInitConfig());
    EXPECT_EQ(BOARD_SOK, Board_getIDInfo(&info));
    EXPECT_STREQ("AM572IDK", info.boardName);
    HostBoardSetName("AM571IDK");
    Board_getIDInfo(&info);
    EXPECT_STREQ("AM571IDK", info.boardName);
    static_assert(sizeof(Board_IDInfo) == 160, "board identity record");

    std::string where;
    HostSetAssertHandler([&where](const char* file, int line, uint32_t) { where = std::string(file) + ":" + std::to_string(line); });
    Assert_raise(0, "f.cpp", 12, 0);
    EXPECT_EQ("f.cpp:12", where);
}

TEST(HostFaults, InjectedCreateFailuresRaiseTheErrorBlock)
{
    struct Case
    {
        HostObject kind;
        std::function<void*(Error_Block*)> create;
    };
    const std::vector<Case> cases = {
        {HostObject::Gate, [](Error_Block* eb) -> void* { return GateMutexPri_create(nullptr, eb); }},
        {HostObject::Event, [](Error_Block* eb) -> void* { return Event_create(nullptr, eb); }},
        {HostObject::Task, [](Error_Block* eb) -> void* { return Task_create(RecordRun, nullptr, eb); }},
        {HostObject::Clock, [](Error_Block* eb) -> void* { return Clock_create(CountCall, 1, nullptr, eb); }},
    };
    for (const Case& c : cases) {
        HostFailNextCreate(c.kind);
        Error_Block eb;
        Error_init(&eb);
        EXPECT_EQ(nullptr, c.create(&eb));
        EXPECT_TRUE(Error_check(&eb));
    }
    HostFailNextCreate(HostObject::Hwi);
    EXPECT_EQ(nullptr, HwiP_create(5, Isr, nullptr));
    /* one failure per injection */
    Event_Handle ev = Event_create(nullptr, nullptr);
    EXPECT_NE(nullptr, ev);
    Event_delete(&ev);
}

namespace {
struct SpinProbe
{
    uint64_t         waitTicks;
    std::atomic<int> done{0};
};

void BusyWaitTask(UArg arg0, UArg)
{
    SpinProbe* probe = reinterpret_cast<SpinProbe*>(arg0);
    const uint64_t start = Timestamp64();
    while (Timestamp64() - start < probe->waitTicks) {
    }
    probe->done = 1;
}
} // namespace

TEST(HostTime, TaskBusyWaitingOnTheCounterLetsTimeMove)
{
    SpinProbe undriven;
    undriven.waitTicks = 500000; /* 500 µs at 1 GHz */
    ASSERT_NE(nullptr, StartTask(BusyWaitTask, (UArg)&undriven));
    WaitTasksEnded();
    EXPECT_EQ(500u, HostTimeNowUs()); /* moved by itself, in 10 µs steps */

    HostTimeDriverScope driver;
    SpinProbe driven;
    driven.waitTicks = 2000000;
    ASSERT_NE(nullptr, StartTask(BusyWaitTask, (UArg)&driven));
    HostTasksWaitIdle(); /* a spinning task counts as waiting for time */
    HostTimeAdvanceUs(1990);
    EXPECT_EQ(0, driven.done.load());
    HostTimeAdvanceUs(10);
    EXPECT_EQ(1, driven.done.load());
    WaitTasksEnded();
}

namespace {
struct HwiWaitProbe
{
    Event_Handle     ev;
    std::atomic<int> isrCallsAfterWake{-1};
};

void DisableAndWaitTask(UArg arg0, UArg)
{
    HwiWaitProbe* probe = reinterpret_cast<HwiWaitProbe*>(arg0);
    uintptr_t key = HwiP_disable();
    Event_pend(probe->ev, 0, Event_Id_00, BIOS_WAIT_FOREVER);
    /* disabled again after the wake-up: a raise now must wait for the restore */
    HostRaiseInterrupt(21);
    probe->isrCallsAfterWake = g_isrCalls.load();
    HwiP_restore(key);
}
} // namespace

TEST(HostInterrupts, BlockedTaskGivesTheDisableBackUntilItWakes)
{
    g_isrCalls = 0;
    HwiP_Handle hwi = HwiP_create(21, Isr, nullptr);
    HwiWaitProbe probe;
    probe.ev = Event_create(nullptr, nullptr);
    ASSERT_NE(nullptr, StartTask(DisableAndWaitTask, (UArg)&probe));
    HostTasksWaitIdle(); /* blocked in the pend with interrupts "disabled" */
    HostRaiseInterrupt(21);
    HostInterruptsWaitIdle(); /* dispatched while the task is blocked */
    EXPECT_EQ(1, g_isrCalls.load());
    Event_post(probe.ev, Event_Id_00);
    WaitTasksEnded();
    HostInterruptsWaitIdle();
    EXPECT_EQ(1, probe.isrCallsAfterWake.load());
    EXPECT_EQ(2, g_isrCalls.load());
    HwiP_delete(hwi);
    Event_delete(&probe.ev);
}

namespace {
/* each ms of manual time costs 50 ms of real time, as on a machine far slower than the watchdog expects */
void SlowSteps(UArg steps, UArg)
{
    for (UArg i = 0; i < steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Task_sleep(1);
    }
}
} // namespace

/* The watchdog guards against hangs, not against slowness: a flow that moves, however slowly, outlasts its
 * limit... */
TEST(HostWatchdog, ASlowRunGoesOn)
{
    /* the run (2 s) outlasts the limit (1 s) many times over its steps; a step may wake most of the limit late on
     * a loaded machine */
    HostWatchdogSetLimitMs(1000);
    ASSERT_NE(nullptr, StartTask(SlowSteps, 40));
    HostWaitUntil([] { return HostTimeNowUs() >= 40000; }, "time passing");
    WaitTasksEnded();
    EXPECT_EQ(40000u, HostTimeNowUs());
}

/* ...while a wait on which nothing moves ends in an abort naming what it waited for. */
TEST(HostWatchdogDeathTest, ATrueHangAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            HostWatchdogSetLimitMs(100);
            HostWaitUntil([] { return false; }, "what never comes");
        },
        "watchdog: gave up waiting for what never comes");
}
