/*
 * Performance measurement.
 */
#include "EcPerfMeas.h"

#include <new>
#include <stdlib.h>

#include "EcOs.h"
#include "EcSharedLogParms.h"
#include "EcTimer.h"

// Zero until the first ecatPerfMeasInit; ecatPerfMeasEnd then records a duration of 0 instead of
// dividing by it. One value serves all measurement sets.
EC_T_UINT64 CPerfMeas::s_qw100kHzFrequency = 0;
EC_T_BOOL   CPerfMeas::s_bIrqCtlEnabled    = EC_TRUE;

/* replaced by every instance's initialisation while the application's tasks show their measurements */
static EC_T_LOG_PARMS S_oLogParmsEcPerfMeas = {0, EC_NULL, EC_NULL};
// Lock word for the record above; storing and loading must both go through it.
static EC_T_BOOL      S_bLogParmsLocked     = EC_FALSE;

#define PERF_MEAS_SHOW_PERIOD_MSEC  ((EC_T_DWORD)2000)
// The first display may come 2 ms after set-up, later ones 2000 ms apart.
#define PERF_MEAS_FIRST_SHOW_MSEC   ((EC_T_DWORD)2)
// Gives dwAvg fraction bits, so that small changes are not lost in the filter: 0.1 us becomes 160
// units.
#define PERF_MEAS_AVG_SCALE         ((EC_T_UINT64)160)

EC_T_VOID SetLogContextEcPerfMeas(const EC_T_LOG_PARMS* pLogParms)
{
    EcLogParmsStore(&S_bLogParmsLocked, &S_oLogParmsEcPerfMeas, pLogParms);
}

EC_T_VOID ecatPerfMeasSetIrqCtlEnabled(EC_T_BOOL bEnabled)
{
    CPerfMeas::s_bIrqCtlEnabled = bEnabled;
}

static EC_T_BOOL HasRecords(const EC_T_TSC_MEAS_DESC* pTscMeasDesc)
{
    return ((pTscMeasDesc != EC_NULL) && (pTscMeasDesc->aTscTime != EC_NULL) && (pTscMeasDesc->dwNumMeas != 0))
               ? EC_TRUE : EC_FALSE;
}

/* Start and End run every cycle: an index outside the set is ignored rather than written through */
static EC_T_TSC_TIME* ActiveRecord(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex)
{
    // A disabled set gives no record either, so Start and End can stay in the measured code at
    // little cost.
    if (!HasRecords(pTscMeasDesc) || !pTscMeasDesc->bMeasEnabled || (dwIndex >= pTscMeasDesc->dwNumMeas)) {
        return EC_NULL;
    }
    return &pTscMeasDesc->aTscTime[dwIndex];
}

static EC_T_DWORD Saturate32(EC_T_UINT64 qwVal)
{
    return (qwVal > 0xFFFFFFFFull) ? 0xFFFFFFFFu : (EC_T_DWORD)qwVal;
}

// The old pointers in the descriptor are overwritten, not freed, so a set in use must go through
// ecatPerfMeasDeinit first. The set starts disabled. If an allocation fails it stays empty, which
// the other functions accept and ignore.
EC_T_VOID ecatPerfMeasInit(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_UINT64 dwlFreqSet, EC_T_DWORD dwNumMeas,
                           EC_T_FNMESSAGE pfnMessage)
{
    if (pTscMeasDesc == EC_NULL) {
        return;
    }
    pTscMeasDesc->aTscTime     = EC_NULL;
    pTscMeasDesc->dwNumMeas    = 0;
    pTscMeasDesc->bMeasEnabled = EC_FALSE;
    pTscMeasDesc->pPrivateData = EC_NULL;
    pTscMeasDesc->pfnMessage   = pfnMessage;

    EC_T_TSC_TIME* aTscTime = (dwNumMeas != 0) ? (EC_T_TSC_TIME*)calloc(dwNumMeas, sizeof(EC_T_TSC_TIME)) : EC_NULL;
    CEcTimer*      poTimer  = new (std::nothrow) CEcTimer();
    // Also taken for dwNumMeas 0. Freeing or deleting the null one of the two does nothing.
    if ((aTscTime == EC_NULL) || (poTimer == EC_NULL)) {
        free(aTscTime);
        delete poTimer;
    } else {
        for (EC_T_DWORD i = 0; i < dwNumMeas; i++) {
            // Makes the first end seed minimum, maximum and average; until then the display leaves
            // the values blank.
            aTscTime[i].bMeasReset = EC_TRUE;
        }
        poTimer->Start(PERF_MEAS_FIRST_SHOW_MSEC);
        // Entered once both allocations have succeeded, so a set with records also has its timer.
        pTscMeasDesc->aTscTime     = aTscTime;
        pTscMeasDesc->dwNumMeas    = dwNumMeas;
        pTscMeasDesc->pPrivateData = poTimer;
    }
    OsMeasCalibrate(dwlFreqSet);
    // Read after the calibration, which can change it.
    CPerfMeas::s_qw100kHzFrequency = OsMeasGet100kHzFrequency();
}

EC_T_VOID ecatPerfMeasDeinit(EC_T_TSC_MEAS_DESC* pTscMeasDesc)
{
    // A second call finds no records and returns, so nothing is freed twice.
    if (!HasRecords(pTscMeasDesc)) {
        return;
    }
    // The cast is needed: deleting through a void pointer would not run the timer's destructor.
    delete (CEcTimer*)pTscMeasDesc->pPrivateData;
    free(pTscMeasDesc->aTscTime);
    pTscMeasDesc->aTscTime     = EC_NULL;
    pTscMeasDesc->pPrivateData = EC_NULL;
    pTscMeasDesc->dwNumMeas    = 0;
    pTscMeasDesc->bMeasEnabled = EC_FALSE;
}

EC_T_VOID ecatPerfMeasEnable(EC_T_TSC_MEAS_DESC* pTscMeasDesc)
{
    if (pTscMeasDesc != EC_NULL) {
        pTscMeasDesc->bMeasEnabled = EC_TRUE;
    }
}

EC_T_VOID ecatPerfMeasDisable(EC_T_TSC_MEAS_DESC* pTscMeasDesc)
{
    if (pTscMeasDesc == EC_NULL) {
        return;
    }
    pTscMeasDesc->bMeasEnabled = EC_FALSE;
    // Marks every record, so that measuring after a later enable starts new statistics.
    ecatPerfMeasReset(pTscMeasDesc, EC_PERF_MEAS_ALL);
}

EC_T_VOID ecatPerfMeasStart(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex)
{
    EC_T_TSC_TIME* pTime = ActiveRecord(pTscMeasDesc, dwIndex);
    if (pTime != EC_NULL) {
        pTime->qwStart = OsMeasGetCounterTicks();
    }
}

EC_T_TSC_TIME* ecatPerfMeasEnd(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex)
{
    EC_T_TSC_TIME* pTime = ActiveRecord(pTscMeasDesc, dwIndex);
    // A section never started is returned as it is, with its reset still pending.
    if ((pTime == EC_NULL) || (pTime->qwStart == 0)) {
        return pTime;
    }
    // Kept in a local because the flag is cleared before the average is formed.
    EC_T_BOOL bFirst = pTime->bMeasReset;
    if (bFirst) {
        pTime->dwMin      = 0xFFFFFFFFu;
        pTime->dwMax      = 0;
        pTime->dwAvg      = 0;
        pTime->bMeasReset = EC_FALSE;
    }
    pTime->qwEnd        = OsMeasGetCounterTicks();
    // Unsigned subtraction stays right across one wrap of the counter.
    EC_T_UINT64 qwDiff  = pTime->qwEnd - pTime->qwStart;
    EC_T_UINT64 qwFreq  = CPerfMeas::s_qw100kHzFrequency;
    EC_T_UINT64 qwCurr  = 0;
    if (qwFreq != 0) {
        // Ticks to 0.1 us: with 10000 ticks per 10 us, 25000 ticks give 25000 * 100 / 10000 = 250,
        // that is 25.0 us. Below 2^56 the product fits in 64 bits; above, dividing first avoids
        // the overflow at the cost of the remainder.
        qwCurr = (qwDiff < (1ull << 56)) ? (qwDiff * 100 / qwFreq) : ((qwDiff / qwFreq) * 100);
    }
    pTime->dwCurr = Saturate32(qwCurr);

    /* 64-bit: dwAvg * 127 leaves 32 bits for sections longer than about 21 ms */
    EC_T_UINT64 qwScaled = (EC_T_UINT64)pTime->dwCurr * PERF_MEAS_AVG_SCALE;
    if (bFirst) {
        // Starting from the first value spares the average a slow climb from 0.
        pTime->dwAvg = Saturate32(qwScaled);
    } else {
        // The new value weighs 1/128, and 64 rounds to nearest. With an average of 40000 (25.0 us)
        // and a new value of 378, (40000 * 127 + 60480 + 64) >> 7 = 40160, that is 25.1 us.
        pTime->dwAvg = Saturate32(((EC_T_UINT64)pTime->dwAvg * 127 + qwScaled + 64) >> 7);
    }
    pTime->dwMin = EC_MIN(pTime->dwMin, pTime->dwCurr);
    pTime->dwMax = EC_MAX(pTime->dwMax, pTime->dwCurr);
    return pTime;
}

EC_T_VOID ecatPerfMeasReset(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex)
{
    if (!HasRecords(pTscMeasDesc)) {
        return;
    }
    for (EC_T_DWORD i = 0; i < pTscMeasDesc->dwNumMeas; i++) {
        if ((dwIndex == EC_PERF_MEAS_ALL) || (dwIndex == i)) {
            // The old numbers stay in the record until its next end; an index outside the set
            // matches nothing.
            pTscMeasDesc->aTscTime[i].bMeasReset = EC_TRUE;
        }
    }
}

static EC_T_VOID ShowRecord(const EC_T_LOG_PARMS& oLog, const EC_T_TSC_TIME* pTime, const EC_T_CHAR* szCaption)
{
    if ((pTime->dwMin != 0xFFFFFFFFu) && !pTime->bMeasReset) {
        EC_T_DWORD dwAvgWhole = pTime->dwAvg / 1600;
        // dwAvg / 16 is in 0.01 us, rounded here to tenths. 41520 gives 2595, so 95 + 5 makes ten
        // tenths, and the carry below turns 25 into 26.0.
        EC_T_DWORD dwAvgTenth = ((pTime->dwAvg / 16) % 100 + 5) / 10;
        if (dwAvgTenth == 10) {
            dwAvgWhole++;
            dwAvgTenth = 0;
        }
        oLog.pfLogMsg(oLog.pLogContext, 1, "PerfMsmt '%s' (min/avg/max) [usec]: %4d.%d/%4d.%d/%4d.%d\n",
                          szCaption, (EC_T_INT)(pTime->dwMin / 10), (EC_T_INT)(pTime->dwMin % 10), (EC_T_INT)dwAvgWhole,
                          (EC_T_INT)dwAvgTenth, (EC_T_INT)(pTime->dwMax / 10), (EC_T_INT)(pTime->dwMax % 10));
    } else {
        oLog.pfLogMsg(oLog.pLogContext, 1, "PerfMsmt '%s' (min/avg/max) [usec]:       /      /\n",
                          szCaption);
    }
}

EC_T_VOID ecatPerfMeasShow(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex, const EC_T_CHAR* const aszMeasCaption[])
{
    if (!HasRecords(pTscMeasDesc) || !pTscMeasDesc->bMeasEnabled || (pTscMeasDesc->pPrivateData == EC_NULL)) {
        return;
    }
    CEcTimer* poTimer = (CEcTimer*)pTscMeasDesc->pPrivateData;
    if (!poTimer->IsStarted()) {
        poTimer->Start(PERF_MEAS_SHOW_PERIOD_MSEC);
    }
    // Lets the caller ask every cycle while the output keeps its period.
    if (!poTimer->IsElapsed()) {
        return;
    }
    // Restarted before the log level is tested, so with logging off the parameters are still
    // loaded just once per period.
    poTimer->Start(PERF_MEAS_SHOW_PERIOD_MSEC);
    // A local copy keeps callback and context together and leaves the lock free while messages are
    // written.
    const EC_T_LOG_PARMS oLog = EcLogParmsLoad(&S_bLogParmsLocked, &S_oLogParmsEcPerfMeas);
    if ((oLog.dwLogLevel == 0) || (oLog.pfLogMsg == EC_NULL)) {
        return;
    }
    oLog.pfLogMsg(oLog.pLogContext, 1,
                      "============================================================================\n");
    for (EC_T_DWORD i = 0; i < pTscMeasDesc->dwNumMeas; i++) {
        if ((dwIndex == EC_PERF_MEAS_ALL) || (dwIndex == i)) {
            // Captions are indexed by record number even when one record is shown, so the array
            // must reach that index.
            ShowRecord(oLog, &pTscMeasDesc->aTscTime[i], (aszMeasCaption != EC_NULL) ? aszMeasCaption[i] : "");
        }
    }
}
