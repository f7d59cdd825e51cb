/*
 * Memory accounting and trace masks.
 */
#include "EcMemLog.h"

// Keeps a current and a peak byte count per logger, using relaxed atomics because the counts order
// no other memory. Adding raises the peak, subtracting leaves it alone, and release reports both
// before clearing them. The trace masks are separate plain globals.
EC_T_DWORD G_dwTraceMask    = 0;
EC_T_DWORD G_dwMemTraceMask = 0xFFFFFFFFu;

// One observer serves all loggers; its argument tells which is being released.
static EC_PF_MEMLOG_RELEASE_OBSERVER S_pfReleaseObserver = EC_NULL;

EC_T_VOID EcMemLogAddMem(EC_T_MEMORY_LOGGER* pLog, size_t nSize)
{
    if (pLog == EC_NULL) {
        return;
    }
    size_t nCurr = __atomic_add_fetch(&pLog->nCurrUsage, nSize, __ATOMIC_RELAXED);
    size_t nMax  = __atomic_load_n(&pLog->nMaxUsage, __ATOMIC_RELAXED);
    while (nCurr > nMax) {
        // A failed exchange reloads nMax, so the loop ends once another thread has stored an equal
        // or higher peak.
        if (__atomic_compare_exchange_n(&pLog->nMaxUsage, &nMax, nCurr, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
            break;
        }
    }
}

EC_T_VOID EcMemLogSubMem(EC_T_MEMORY_LOGGER* pLog, size_t nFreeSize)
{
    if (pLog == EC_NULL) {
        return;
    }
    size_t nCurr = __atomic_load_n(&pLog->nCurrUsage, __ATOMIC_RELAXED);
    size_t nNew;
    do {
        // Clamped because size_t would wrap: 100 booked minus 150 gives 0. A failed exchange
        // refreshes nCurr and this is recomputed.
        nNew = (nCurr > nFreeSize) ? (nCurr - nFreeSize) : 0;
    } while (!__atomic_compare_exchange_n(&pLog->nCurrUsage, &nCurr, nNew, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
}

EC_T_VOID EcMemLogFree(EC_T_MEMORY_LOGGER* pLog)
{
    if (pLog == EC_NULL) {
        return;
    }
    // Must precede the stores, or the observer would see zeros.
    if (S_pfReleaseObserver != EC_NULL) {
        S_pfReleaseObserver(pLog);
    }
    __atomic_store_n(&pLog->nCurrUsage, (size_t)0, __ATOMIC_RELAXED);
    __atomic_store_n(&pLog->nMaxUsage, (size_t)0, __ATOMIC_RELAXED);
}

EC_T_VOID EcMemLogSetReleaseObserver(EC_PF_MEMLOG_RELEASE_OBSERVER pfObserver)
{
    S_pfReleaseObserver = pfObserver;
}

EC_T_DWORD ecatGetTraceMask(EC_T_VOID)
{
    return G_dwTraceMask;
}

EC_T_VOID ecatSetTraceMask(EC_T_DWORD dwTraceMask)
{
    G_dwTraceMask = dwTraceMask;
}

EC_T_DWORD ecatGetMemTraceMask(EC_T_VOID)
{
    return G_dwMemTraceMask;
}

EC_T_VOID ecatSetMemTraceMask(EC_T_DWORD dwMemTraceMask)
{
    G_dwMemTraceMask = dwMemTraceMask;
}
