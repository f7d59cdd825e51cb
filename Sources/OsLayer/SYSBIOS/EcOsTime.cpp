/*
 * OS layer time: the millisecond count, the calibrated timestamp counter, the
 * system time and the auxiliary cycle clock that paces the bus cycle.
 */
#include "EcOs.h"

#include "EcError.h"
#include "EcLog.h"

#include <ti/osal/HwiP.h>
#include <ti/sysbios/knl/Clock.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>
#include <xdc/runtime/Error.h>
#include <xdc/runtime/Timestamp.h>

extern EC_PF_SYSTIME S_pfSystemTimeGet;

/* Calibration is written once at start-up and read by every task: atomics. */
static std::atomic<EC_T_BOOL>  S_bCalibrated(EC_FALSE);
static std::atomic<EC_T_DWORD> S_dw100kHzFrequency(0);
static std::atomic<EC_T_DWORD> s_dw1MHzFrequency(0); /* derived on first use after calibration */

static Clock_Handle s_hClock = EC_NULL;
static Clock_Params s_clockParams;
static Error_Block  s_clockErrorBlock;

EC_T_VOID* g_auxClocksTimerHandle = EC_NULL;

/* The timer form's trim: its nominal period in counts, the counts still to add or take and the step the timer
 * takes at its next reload. The job task adds counts, the timer's tick function works them off; both with the
 * interrupts held back. */
static std::atomic<EC_T_DWORD> s_dwAuxClkPeriod(0);
static std::atomic<EC_T_INT>   s_nAuxClkTrimCounts(0);
static std::atomic<EC_T_INT>   s_nAuxClkTrimStep(0);

/* ---- millisecond count and timestamp counter ------------------------------------- */

EC_T_DWORD OsQueryMsecCount(EC_T_VOID)
{
    EC_T_UINT64 qwUsec = (EC_T_UINT64)Clock_getTicks() * (EC_T_UINT64)Clock_tickPeriod;
    return (EC_T_DWORD)(qwUsec / 1000u);
}

EC_T_VOID OsMeasCalibrate(EC_T_UINT64 dwlFreqSet)
{
    EC_UNREFPARM(dwlFreqSet);
    if (S_bCalibrated.load()) {
        return;
    }
    Types_FreqHz oFreq;
    Timestamp_getFreq(&oFreq);
    EC_T_UINT64 qwFreq = ((EC_T_UINT64)oFreq.hi << 32) | (EC_T_UINT64)oFreq.lo;
    S_dw100kHzFrequency.store((EC_T_DWORD)(qwFreq / 100000u));
    S_bCalibrated.store(EC_TRUE);
}

EC_T_DWORD OsMeasGet100kHzFrequency(EC_T_VOID)
{
    /* said once: a run without calibration asks on every time read */
    static std::atomic<EC_T_BOOL> s_bToldUncalibrated(EC_FALSE);
    if (!S_bCalibrated.load() && !s_bToldUncalibrated.exchange(EC_TRUE)) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR, "TscGet100kHzFrequency() TSC not calibrated\n");
    }
    return S_dw100kHzFrequency.load();
}

EC_T_UINT64 OsMeasGetCounterTicks(EC_T_VOID)
{
    Types_Timestamp64 oTs;
    Timestamp_get64(&oTs);
    return ((EC_T_UINT64)oTs.hi << 32) | (EC_T_UINT64)oTs.lo;
}

/* ---- system time ------------------------------------------------------------------ */

/* Ticks per µs: fixed from the calibration on first use. Before calibration
 * the kernel's timestamp frequency stands in, so there is never a division
 * by zero (a counter slower than 1 MHz counts as 1 tick per µs). */
static EC_T_DWORD TicksPerUsec(EC_T_VOID)
{
    EC_T_DWORD dwTicksPerUs = s_dw1MHzFrequency.load(std::memory_order_relaxed);
    if (dwTicksPerUs != 0) {
        return dwTicksPerUs;
    }
    dwTicksPerUs = OsMeasGet100kHzFrequency() / 10u;
    if (dwTicksPerUs != 0) {
        s_dw1MHzFrequency.store(dwTicksPerUs, std::memory_order_relaxed);
        return dwTicksPerUs;
    }
    Types_FreqHz oFreq;
    Timestamp_getFreq(&oFreq);
    EC_T_UINT64 qwTicksPerUs = (((EC_T_UINT64)oFreq.hi << 32) | (EC_T_UINT64)oFreq.lo) / 1000000u;
    return qwTicksPerUs == 0 ? 1u : (EC_T_DWORD)qwTicksPerUs;
}

static EC_T_UINT64 GetTicksInNs(EC_T_VOID)
{
    return (OsMeasGetCounterTicks() / TicksPerUsec()) * 1000u;
}

EC_T_DWORD OsSystemTimeGet(EC_T_UINT64* pqwSystemTime)
{
    if (pqwSystemTime == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    if (S_pfSystemTimeGet != EC_NULL) {
        return S_pfSystemTimeGet(pqwSystemTime);
    }
    /* the target need not be aligned: little-endian, byte by byte */
    EC_T_UINT64 qwTime = GetTicksInNs();
    EC_T_BYTE*  pbyDst = (EC_T_BYTE*)pqwSystemTime;
    for (EC_T_DWORD i = 0; i < 8; i++) {
        pbyDst[i] = (EC_T_BYTE)(qwTime >> (8u * i));
    }
    return EC_E_NOERROR;
}

/* ---- auxiliary cycle clock -------------------------------------------------------- */

/* The step of the next reload, at most a thousandth of the period: the cycle changes in small steps, never by
 * a jump. The timer takes a new period at its next reload, after the one running now. */
static EC_T_VOID AuxClkSetNextStep(EC_T_INT nPeriod)
{
    const EC_T_INT nMax  = (nPeriod / 1000 == 0) ? 1 : nPeriod / 1000;
    const EC_T_INT nLeft = s_nAuxClkTrimCounts.load();
    const EC_T_INT nStep = (nLeft > nMax) ? nMax : ((nLeft < -nMax) ? -nMax : nLeft);
    if (nStep != s_nAuxClkTrimStep.load()) {
        s_nAuxClkTrimStep.store(nStep);
        Timer_setPeriod((Timer_Handle)g_auxClocksTimerHandle, (UInt32)(nPeriod + nStep));
    }
}

/* the reload that began this period took the step set for it */
static EC_T_VOID AuxClkTrimTick(EC_T_VOID)
{
    const EC_T_INT nPeriod = (EC_T_INT)s_dwAuxClkPeriod.load();
    if (nPeriod == 0) {
        return;
    }
    s_nAuxClkTrimCounts.fetch_sub(s_nAuxClkTrimStep.load());
    AuxClkSetNextStep(nPeriod);
}

static void ClockFunc(UArg arg)
{
    if (g_auxClocksTimerHandle != EC_NULL) {
        AuxClkTrimTick();
    }
    if (arg != 0) {
        EcOsSetEvent((EC_T_VOID*)arg);
    }
}

static EC_T_DWORD AuxClkInitUsingTimer(EC_T_DWORD dwFrequencyHz, EC_T_VOID* pvOsEvent)
{
    Timer_Handle hTimer = (Timer_Handle)g_auxClocksTimerHandle;
    Types_FreqHz oFreq;
    Timer_getFreq(hTimer, &oFreq);
    EC_T_DWORD dwInputHz = (EC_T_DWORD)oFreq.lo;
    if (dwInputHz < dwFrequencyHz || dwFrequencyHz == 0) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR,
                  "OsSetAuxClkFreq, minimum cycle Frequency = %d Hz, curr request = %d Hz\n", (int)dwInputHz,
                  (int)dwFrequencyHz);
        return EC_E_INVALIDPARM;
    }
    Timer_stop(hTimer);
    s_dwAuxClkPeriod.store(dwInputHz / dwFrequencyHz);
    s_nAuxClkTrimCounts.store(0);
    s_nAuxClkTrimStep.store(0);
    Timer_setPeriod(hTimer, dwInputHz / dwFrequencyHz);
    Timer_setFunc(hTimer, ClockFunc, (UArg)pvOsEvent);
    Timer_start(hTimer);
    return EC_E_NOERROR;
}

static EC_T_DWORD AuxClkInitUsingClock(EC_T_DWORD dwFrequencyHz, EC_T_VOID* pvOsEvent)
{
    EC_T_DWORD dwCycleUs = (dwFrequencyHz == 0) ? 0 : (1000000u / dwFrequencyHz);
    if (dwCycleUs < Clock_tickPeriod) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR,
                  "OsSetAuxClkFreq, minimum cycle time = %d usec, curr request = %d usec\n", (int)Clock_tickPeriod,
                  (int)dwCycleUs);
        return EC_E_INVALIDPARM;
    }
    if (s_hClock != EC_NULL) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR, "Aux clock already initialized. Please call OsAuxClkDeinit\n");
        return EC_E_INVALIDPARM;
    }
    Clock_Params_init(&s_clockParams);
    s_clockParams.period = dwCycleUs / Clock_tickPeriod;
    s_clockParams.startFlag = TRUE;
    s_clockParams.arg = (UArg)pvOsEvent;
    Error_init(&s_clockErrorBlock);
    s_hClock = Clock_create(ClockFunc, 1, &s_clockParams, &s_clockErrorBlock);
    if (s_hClock == EC_NULL) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR, "Clock create failed\n");
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD OsAuxClkInit(EC_T_DWORD dwCpuIndex, EC_T_DWORD dwFrequencyHz, EC_T_VOID* pvOsEvent)
{
    EC_UNREFPARM(dwCpuIndex);
    if (pvOsEvent == EC_NULL) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR, "Event is NULL\n");
        return EC_E_INVALIDPARM;
    }
    if (g_auxClocksTimerHandle != EC_NULL) {
        return AuxClkInitUsingTimer(dwFrequencyHz, pvOsEvent);
    }
    return AuxClkInitUsingClock(dwFrequencyHz, pvOsEvent);
}

EC_T_DWORD OsAuxClkDeinit(EC_T_VOID)
{
    if (s_hClock != EC_NULL) {
        Clock_delete(&s_hClock);
    }
    if (g_auxClocksTimerHandle != EC_NULL) {
        Timer_stop((Timer_Handle)g_auxClocksTimerHandle);
    }
    s_dwAuxClkPeriod.store(0);
    return EC_E_NOERROR;
}

EC_T_DWORD OsAuxClkAdjust(EC_T_INT nAdjustPermil)
{
    const EC_T_DWORD dwPeriod = s_dwAuxClkPeriod.load();
    if ((g_auxClocksTimerHandle == EC_NULL) || (dwPeriod == 0)) {
        return EC_E_NOTSUPPORTED;
    }
    /* the next reload already takes the first step: a trim that waited for the next tick would show a cycle
     * later, and the controller that asked for it would see it too late and ask again */
    const uintptr_t key = HwiP_disable();
    s_nAuxClkTrimCounts.fetch_add((EC_T_INT)((EC_T_INT64)dwPeriod * nAdjustPermil / 1000));
    AuxClkSetNextStep((EC_T_INT)dwPeriod);
    HwiP_restore(key);
    return EC_E_NOERROR;
}
