/*
 * The emulated PRU-ICSS in manual time: its PRU firmware stepped once per
 * millisecond by a kernel Clock (one tick), as the whole application runs in
 * manual time, where no run thread (CIcssEmu::StartRun) may step it against
 * the monotonic clock. A Clock function runs while every task is settled, so
 * each step sees the tasks' work of that millisecond done. An optional
 * function runs after each step.
 */
#ifndef ICSS_EMU_CLOCK_STEP_H
#define ICSS_EMU_CLOCK_STEP_H

#include <functional>

#include <ti/sysbios/knl/Clock.h>

class CIcssEmu;

class CIcssEmuClockStep
{
public:
    explicit CIcssEmuClockStep(CIcssEmu& oEmu);
    ~CIcssEmuClockStep();
    CIcssEmuClockStep(const CIcssEmuClockStep&)            = delete;
    CIcssEmuClockStep& operator=(const CIcssEmuClockStep&) = delete;

    /* from the next step on, after every step (set it while no step runs: before the tasks start or while they
     * are all settled) */
    void SetAfterStep(std::function<void()> fnAfterStep) { m_fnAfterStep = std::move(fnAfterStep); }

private:
    static void Step(UArg arg);

    CIcssEmu&             m_oEmu;
    Clock_Handle          m_hClock = nullptr;
    std::function<void()> m_fnAfterStep;
};

#endif /* ICSS_EMU_CLOCK_STEP_H */
