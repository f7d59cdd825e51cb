/*
 * Host-only control of the platform replacement: time modes, test hooks,
 * console capture, interrupts, fault injection and bounded waits.
 * Firmware never includes this header.
 *
 * Time: in real mode every count follows the monotonic clock; in manual mode
 * (the tests' mode) time stands still until a test moves it with
 * HostTimeAdvanceUs/Ms. Clock ticks, the timestamp counter, Clock objects and
 * DM timers all follow manual time; periodic functions fire synchronously in
 * the advancing thread, in time order. Timed kernel waits never sleep for
 * real: see docs/ARCHITECTURE.md for the rule that moves time when no test
 * drives it.
 */
#ifndef HOST_PLATFORM_H
#define HOST_PLATFORM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class HostTimeMode
{
    Real,
    Manual
};

/* ---- lifecycle ------------------------------------------------------------ */

/* Resets the platform and starts it in the given time mode. In manual mode
 * the kernel counts as started (tasks run at creation); in real mode tasks
 * created before BIOS_start wait for it. */
void HostPlatformStart(HostTimeMode mode);

/* Back to defaults for test isolation: manual time at 0, tick count 0, no
 * driver, captures cleared and off, board name "AM572IDK", timer inputs
 * 20 MHz, timestamp 1 GHz, fault injection off, default assert handler,
 * clocks/timers/interrupts removed. Tasks still alive are abandoned
 * (detached); tests should end their tasks first. */
void HostPlatformReset();

HostTimeMode HostTimeGetMode();

/* Real mode: the firmware runs on that one CPU, as on the single-core board
 * (HostOneCpu.h): the calling thread, the kernel's own threads and every
 * thread they start later (tasks, the emulated hardware) are pinned to it,
 * and an idle loop keeps it awake. False (and nothing pinned) in manual time
 * or when the system refuses the CPU. The idle loop stops at the next reset. */
bool HostRunOnOneCpu(int cpu);
/* the CPU time the idle loop has used, in ns (0 without one) */
uint64_t HostRunIdleLoopCpuNs();
/* stops the idle loop now: a process cannot end while a thread of its own waits for its CPU, and the loop's
 * lowest priority would make it wait seconds on a busy machine */
void HostRunIdleLoopStop();
/* Real mode: the calling thread, which plays hardware (the emulated PRU-ICSS),
 * runs at interrupt context's real-time priority where the process may use
 * real-time scheduling, so that a task never waits behind other work of the
 * machine for the hardware's lock; nothing changes in manual time. */
void HostUseHardwarePriority();

/* ---- time ----------------------------------------------------------------- */

/* Manual mode: moves time on, firing due Clock and timer functions and waking
 * timed waits on the way. Aborts when called in real mode. */
void HostTimeAdvanceUs(uint64_t us);
void HostTimeAdvanceMs(uint64_t ms);

/* Time since start in µs and in ns (manual or real). */
uint64_t HostTimeNowUs();
uint64_t HostTimeNowNs();

/* Manual mode: the tick count that Clock_getTicks shows now (e.g. just below
 * 2^32 to exercise the wrap); later ticks count on from it. */
void HostTimeSetTicks(uint32_t ticks);

/* Manual mode: declares that a test thread drives time. While driven, timed
 * waits only end when the driver advances time; while not driven, time jumps
 * to the earliest pending deadline once every task is blocked. */
void HostTimeSetDriven(bool driven);

class HostTimeDriverScope
{
public:
    HostTimeDriverScope() { HostTimeSetDriven(true); }
    ~HostTimeDriverScope() { HostTimeSetDriven(false); }
    HostTimeDriverScope(const HostTimeDriverScope&) = delete;
    HostTimeDriverScope& operator=(const HostTimeDriverScope&) = delete;
};

/* Frequency of the 64-bit timestamp counter (default 1 GHz). */
void HostTimestampSetFreq(uint64_t hz);

/* Input clock of a DM timer (default 20 MHz). */
void HostTimerSetInputFreq(unsigned id, uint32_t hz);

/* The DM timer's input clock runs ppm fast against the nominal frequency it
 * reports (a crystal's error): its periods are that much shorter in host
 * time. 0 after a reset. */
void HostTimerSetDriftPpm(unsigned id, double ppm);

/* Periods a DM timer skipped because the host woke it late (it fires once
 * for them, as the hardware would). */
uint64_t HostTimerMissedPeriods(unsigned id);

/* When the latest call of timer 1's function was due, in host ns (the clock
 * of HostTimeNowNs); 0 before its first call. Lock-free: a cable tap reads it
 * for every frame (CCycleFrameTap). */
uint64_t HostTimerLastCallDueNs();

/* The intervals between the calls of timer 1's function, in µs, as a
 * histogram: what the host run's cycle pace looked like. */
struct HostTimerIntervals
{
    static constexpr uint32_t kMaxUs = 100000; /* longer ones count here */
    uint64_t qwCount = 0;
    uint64_t qwSumUs = 0;
    uint32_t dwMinUs = UINT32_MAX;
    uint32_t dwMaxUs = 0;
    std::vector<uint32_t> oCounts = std::vector<uint32_t>(kMaxUs + 1);

    void Add(uint64_t qwUs);
    /* the interval that dwPerMille of all lie at or below (0 when empty) */
    uint32_t PercentileUs(uint32_t dwPerMille) const;
};
HostTimerIntervals HostTimerIntervalsGet();
/* Starts the intervals and timer 1's missed periods afresh: the pace of a
 * phase of the run alone (the host run's bus in OP). */
void HostTimerIntervalsRestart();

/* ---- tasks ---------------------------------------------------------------- */

/* Blocks (bounded by the watchdog) until every live task is blocked in a
 * kernel wait or has ended: the lockstep point after moving time. */
void HostTasksWaitIdle();

/* Number of tasks created and not yet ended. */
unsigned HostTasksAlive();

/* Number of task records created and not yet deleted: as the kernel is
 * configured (terminated tasks are not deleted automatically), an ended task
 * keeps its record and stack until Task_delete. */
unsigned HostTaskObjects();

/* ---- interrupts ----------------------------------------------------------- */

/* Marks the interrupt pending; the dispatcher thread runs its handler once
 * interrupts are not disabled and the line is enabled. One pending bit per
 * number: raises before dispatch merge into one. */
void HostRaiseInterrupt(int32_t intNum);

/* Blocks (bounded by the watchdog) until no raised interrupt waits for
 * dispatch, except those of lines that are disabled or have no handler. */
void HostInterruptsWaitIdle();

/* Whether a handler is installed for the number, and its trigger setting. */
bool     HostInterruptInstalled(int32_t intNum);
uint32_t HostInterruptTrigger(int32_t intNum);

/* ---- console -------------------------------------------------------------- */

/* UART: while captured, output goes to a buffer instead of standard output. */
void        HostUartCapture(bool capture);
std::string HostUartTake(); /* returns and clears the captured output */

/* The runtime's system printf buffer. */
std::string HostSystemPrintfTake();

/* ---- board ---------------------------------------------------------------- */

void        HostBoardSetName(const char* name);
uint32_t    HostBoardInitConfig(); /* last Board_init argument */

/* ---- fault injection and checks ------------------------------------------- */

enum class HostObject
{
    Gate,
    Event,
    Task,
    Clock,
    Hwi
};

/* The next create call of that kind fails (error block raised, NULL handle). */
void HostFailNextCreate(HostObject kind);
/* The create call of that kind after `passing` more successful ones fails. */
void HostFailCreateAfter(HostObject kind, unsigned passing);

/* Called by Assert_raise; default prints to stderr and aborts. */
using HostAssertHandler = std::function<void(const char* file, int line, uint32_t id)>;
void HostSetAssertHandler(HostAssertHandler handler);

/* Priority and name recorded for a task. */
int         HostTaskPriority(void* taskHandle);
std::string HostTaskName(void* taskHandle);
/* Times the task was woken in a kernel wait: a change wakes only the waits of
 * the object that changed (and, in manual time, the timed waits). */
unsigned    HostTaskWakeups(void* taskHandle);

/* ---- watchdog ------------------------------------------------------------- */

/* Real-time bound of every host wait that the hardware would end: the wait
 * aborts once the kernel's state has not changed for this long (default 10 s,
 * 60 s under the sanitizers). Never a time base: only a guard against hangs. */
void HostWatchdogSetLimitMs(uint32_t ms);

/* Polls cond (at each change of the kernel's state, at least every 1 ms)
 * until it holds; when the watchdog trips first, prints what was awaited to
 * stderr and aborts. */
void HostWaitUntil(const std::function<bool()>& cond, const char* what);

#endif /* HOST_PLATFORM_H */
