/*
 * Heap use of the configuration: every allocation is zeroed and booked in
 * the instance's memory logger, every release unbooked with the same size.
 * Tests install a fault hook to make chosen allocations fail.
 */
#ifndef EC_CFGMEM_H
#define EC_CFGMEM_H

#include "EcType.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMemLog.h"

/* returns EC_TRUE when the allocation of nSize bytes is to fail */
typedef EC_T_BOOL (*EC_PF_CFG_ALLOC_FAULT)(size_t nSize);

EC_T_VOID* EcCfgAlloc(EC_T_MEMORY_LOGGER* pMLog, size_t nSize);
/* the same, not zeroed: for memory whose user writes every byte before reading it */
EC_T_VOID* EcCfgAllocUninit(EC_T_MEMORY_LOGGER* pMLog, size_t nSize);
EC_T_VOID  EcCfgFree(EC_T_MEMORY_LOGGER* pMLog, EC_T_VOID* pvMem, size_t nSize);
EC_T_VOID  EcCfgSetAllocFault(EC_PF_CFG_ALLOC_FAULT pfFault);

/* The module's log parameters: those of the instance initialised last, for the instance table's messages. Replaced
 * and copied under a lock word while other threads use them; objects that run without an instance (a configuration,
 * a switch, a bus slave of no master: tests and tools) report through the record itself. */
extern EC_T_LOG_PARMS* G_pLogParmsVelEthercat;
EC_T_VOID      EcModuleLogParmsSet(const EC_T_LOG_PARMS* pLogParms);
EC_T_LOG_PARMS EcModuleLogParms();

/* a message through the module's log parameters, copied under their lock word */
#define EC_MODULE_LOGMSG(level, ...)                               \
    do {                                                           \
        const EC_T_LOG_PARMS oModuleLog__ = EcModuleLogParms();    \
        EC_LOGMSG(&oModuleLog__, level, __VA_ARGS__);              \
    } while (0)


#include <new>
#include <string.h>

/* an object constructed in a booked allocation, NULL when there is no memory */
template <class T, class... ARGS>
inline T* EcCfgNew(EC_T_MEMORY_LOGGER* pMLog, ARGS... args)
{
    EC_T_VOID* pvMem = EcCfgAlloc(pMLog, sizeof(T));
    return (pvMem == EC_NULL) ? EC_NULL : new (pvMem) T(args...);
}

/* destroys an object of EcCfgNew and unbooks it; NULL is ignored */
template <class T>
inline EC_T_VOID EcCfgDelete(EC_T_MEMORY_LOGGER* pMLog, T* p)
{
    if (p != EC_NULL) {
        p->~T();
        EcCfgFree(pMLog, p, sizeof(T));
    }
}

static inline EC_T_DWORD EcCfgRoundUp(EC_T_DWORD dwValue, EC_T_DWORD dwStep)
{
    return ((dwValue + dwStep - 1) / dwStep) * dwStep;
}

/* Appends wNum entries to a pointer list whose 16-bit count also gives its size
 * (the count rounded up to a multiple of wStep). The count never wraps. */
template <typename T>
inline EC_T_DWORD EcCfgAppendManyToWordList(EC_T_MEMORY_LOGGER* pMLog, T*** pppList, EC_T_WORD* pwCount, EC_T_WORD wStep,
                                            T* const* apEntries, EC_T_WORD wNum)
{
    const EC_T_DWORD dwCount = *pwCount;
    const EC_T_DWORD dwNew   = dwCount + wNum;
    if (dwNew > 0xFFFF) {
        return EC_E_NOMEMORY;
    }
    if (wNum == 0) {
        return EC_E_NOERROR;
    }
    const size_t nSize    = (size_t)EcCfgRoundUp(dwCount, wStep) * sizeof(T*);
    const size_t nNewSize = (size_t)EcCfgRoundUp(dwNew, wStep) * sizeof(T*);
    if (nNewSize > nSize) {
        T** apNew = (T**)EcCfgAlloc(pMLog, nNewSize);
        if (apNew == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        if (dwCount != 0) {
            memcpy(apNew, *pppList, dwCount * sizeof(T*));
        }
        EcCfgFree(pMLog, *pppList, nSize);
        *pppList = apNew;
    }
    memcpy(*pppList + dwCount, apEntries, (size_t)wNum * sizeof(T*));
    *pwCount = (EC_T_WORD)dwNew;
    return EC_E_NOERROR;
}

template <typename T>
inline EC_T_DWORD EcCfgAppendToWordList(EC_T_MEMORY_LOGGER* pMLog, T*** pppList, EC_T_WORD* pwCount, EC_T_WORD wStep, T* pEntry)
{
    return EcCfgAppendManyToWordList(pMLog, pppList, pwCount, wStep, &pEntry, 1);
}

template <typename T>
inline EC_T_VOID EcCfgFreeWordList(EC_T_MEMORY_LOGGER* pMLog, T*** pppList, EC_T_WORD* pwCount, EC_T_WORD wStep)
{
    EcCfgFree(pMLog, *pppList, EcCfgRoundUp(*pwCount, wStep) * sizeof(T*));
    *pppList = EC_NULL;
    *pwCount = 0;
}

/* grows a record array to wNewSize entries (new entries zeroed) */
template <typename T>
inline EC_T_BOOL EcCfgGrowRecordArray(EC_T_MEMORY_LOGGER* pMLog, T** ppArray, EC_T_DWORD dwOldSize, EC_T_DWORD dwNewSize)
{
    T* pNew = (T*)EcCfgAlloc(pMLog, dwNewSize * sizeof(T));
    if (pNew == EC_NULL) {
        return EC_FALSE;
    }
    if (dwOldSize != 0) {
        memcpy(pNew, *ppArray, dwOldSize * sizeof(T));
    }
    EcCfgFree(pMLog, *ppArray, dwOldSize * sizeof(T));
    *ppArray = pNew;
    return EC_TRUE;
}

#endif /* EC_CFGMEM_H */
