/* The kernel tick, Clock objects, the DM timer and the timestamp counter. */
#include "HostKernel.h"

#include <xdc/runtime/Timestamp.h>

namespace {
/* how far a task busy-waiting on the timestamp counter lets time move at once */
constexpr uint64_t kSpinStepNs = 10000;

/* Counts identical reads of manual time by this task; true once the task is
 * plainly busy-waiting for time to move. Other threads are never held. */
bool Spinning(uint64_t nowNs, uint64_t& lastNs, unsigned& reads)
{
    // Any movement of time starts the count again, as does a caller that is no task or a mode
    // other than manual.
    if (HostCurrentTask() == nullptr || HostKernel::Get().mode.load() != HostTimeMode::Manual || nowNs != lastNs) {
        lastNs = nowNs;
        reads = 0;
        return false;
    }
    if (++reads < HostKernel::kSpinReads) {
        return false;
    }
    // Starting over makes the task read the same time kSpinReads more times before it is held
    // again.
    reads = 0;
    return true;
}

// The caller holds k.m. A timeout of 0 counts as one tick, so the Clock never expires in the tick
// that starts it: at tick 100, timeouts 0 and 1 both give 101, and 5 gives 105.
void StartClockLocked(HostKernel& k, Clock_Object* clock)
{
    clock->nextTick = k.AbsTick() + (clock->timeout == 0 ? 1u : clock->timeout);
    clock->active = true;
    k.ScheduleChanged();
    k.StateChanged();
}
} // namespace

void Clock_Params_init(Clock_Params* params)
{
    *params = Clock_Params{};
    // Points into the same structure, so a plain copy of the parameters would still refer to the
    // original's instance part.
    params->instance = &params->instanceParams;
}

Clock_Handle Clock_create(Clock_FuncPtr fxn, UInt timeout, const Clock_Params* params, Error_Block* eb)
{
    Clock_Params defaults;
    if (params == nullptr) {
        Clock_Params_init(&defaults);
        params = &defaults;
    }
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // A null function fails before TakeFailure() is asked, so it does not use up a failure set for
    // a later creation.
    if (fxn == nullptr || k.TakeFailure(HostObject::Clock)) {
        HostRaiseError(eb, "Clock_create failed");
        return nullptr;
    }
    Clock_Object* clock = new Clock_Object{fxn, params->arg, params->period, timeout, false, 0};
    k.clocks.insert(clock);
    // Without startFlag the Clock is registered but stays inactive until Clock_start().
    if (params->startFlag) {
        StartClockLocked(k, clock);
    }
    return clock;
}

void Clock_delete(Clock_Handle* handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    k.WaitOutIsrContext(lk);
    // Taken out of the kernel's set before it is freed, under the lock, so the set holds no
    // dangling pointer.
    k.clocks.erase(*handle);
    delete *handle;
    *handle = nullptr;
}

void Clock_start(Clock_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    StartClockLocked(k, handle);
}

void Clock_stop(Clock_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    k.WaitOutIsrContext(lk);
    // The object stays registered; Clock_start() computes a new expiry from its full timeout.
    handle->active = false;
}

UInt32 Clock_getTicks(void)
{
    thread_local uint64_t lastNs = UINT64_MAX;
    thread_local unsigned reads = 0;
    HostKernel& k = HostKernel::Get();
    // A task polling for the next tick would otherwise hold manual time still, so after enough
    // identical reads it waits for that tick.
    if (Spinning(k.NowNs(), lastNs, reads)) {
        k.SpinWait(k.DeadlineAfterTicks(1));
    }
    return (UInt32)k.AbsTick();
}

Timer_Handle Timer_getHandle(UInt id)
{
    HostKernel& k = HostKernel::Get();
    return id == k.timer1.id ? &k.timer1 : nullptr;
}

void Timer_getFreq(Timer_Handle handle, Types_FreqHz* freq)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    freq->hi = 0;
    freq->lo = handle->inputHz;
}

void Timer_stop(Timer_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    k.WaitOutIsrContext(lk);
    handle->running = false;
}

void Timer_start(Timer_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // The first expiry is a full period from now, whatever was left when the timer was stopped.
    handle->nextNs = k.NowNs() + HostTimerPeriodNs(*handle);
    handle->lastFireNs = 0;
    handle->running = true;
    k.ScheduleChanged();
    k.StateChanged();
}

void HostTimerIntervals::Add(uint64_t qwUs)
{
    // Long intervals share the last bucket, kMaxUs, which also limits the minimum and maximum; the
    // sum below takes the real value, so a mean is not clipped.
    const uint32_t dwUs = qwUs < kMaxUs ? (uint32_t)qwUs : kMaxUs;
    ++oCounts[dwUs];
    ++qwCount;
    qwSumUs += qwUs;
    dwMinUs = dwUs < dwMinUs ? dwUs : dwMinUs;
    dwMaxUs = dwUs > dwMaxUs ? dwUs : dwMaxUs;
}

uint32_t HostTimerIntervals::PercentileUs(uint32_t dwPerMille) const
{
    // Rank of the wanted sample, rounded up: of 10 samples, 500 per mille asks for the 5th
    // smallest and 990 for the 10th.
    const uint64_t qwWanted = (qwCount * dwPerMille + 999) / 1000;
    uint64_t qwSeen = 0;
    for (uint32_t dwUs = 0; dwUs <= kMaxUs; ++dwUs) {
        qwSeen += oCounts[dwUs];
        // The second condition matters for 0 per mille, where the wanted rank is 0: it skips empty
        // buckets up to the smallest sample. With no samples at all the loop runs out and the
        // result is 0.
        if (qwSeen >= qwWanted && qwSeen != 0) {
            return dwUs;
        }
    }
    return 0;
}

void Timer_setPeriod(Timer_Handle handle, UInt32 period)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // An expiry already set in nextNs is not moved here.
    handle->period = period;
    k.ScheduleChanged();
}

UInt32 Timer_getPeriod(Timer_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return handle->period;
}

void Timer_setFunc(Timer_Handle handle, Timer_FuncPtr fxn, UArg arg)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    handle->fxn = fxn;
    handle->arg = arg;
    k.ScheduleChanged();
}

void Timestamp_get64(Types_Timestamp64* result)
{
    thread_local uint64_t lastNs = UINT64_MAX;
    thread_local unsigned reads = 0;
    HostKernel& k = HostKernel::Get();
    if (Spinning(k.NowNs(), lastNs, reads)) {
        // Moves on by a small step instead of a tick, as a busy-wait on this counter usually wants
        // a short delay.
        k.SpinWait(k.NowNs() + kSpinStepNs);
    }
    // The product needs 128 bits: at 1 GHz it would pass 64 bits after about 18 seconds. Dividing
    // last keeps the fraction that dividing first would lose.
    const uint64_t ticks = (uint64_t)((unsigned __int128)k.NowNs() * k.timestampHz.load() / 1000000000u);
    result->hi = (Bits32)(ticks >> 32);
    result->lo = (Bits32)ticks;
}

Bits32 Timestamp_get32(void)
{
    Types_Timestamp64 t;
    // Goes through the 64-bit read, so polling this function counts as busy-waiting too; the
    // result wraps with the low word.
    Timestamp_get64(&t);
    return t.lo;
}

void Timestamp_getFreq(Types_FreqHz* freq)
{
    const uint64_t hz = HostKernel::Get().timestampHz.load();
    freq->hi = (Bits32)(hz >> 32);
    freq->lo = (Bits32)hz;
}
