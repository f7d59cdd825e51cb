/*
 * Per-instance memory accounting and the two exported trace masks.
 *
 * Every heap allocation of a master instance is followed by EcMemLogAddMem
 * with the size requested, every free by EcMemLogSubMem with the same size.
 * The counts are statistics only; they are updated without a lock but with
 * atomic operations, because several threads of one instance book into the
 * same logger.
 */
#ifndef EC_MEMLOG_H
#define EC_MEMLOG_H

#include "EcType.h"

typedef struct _EC_T_MEMORY_LOGGER
{
    size_t nCurrUsage; /* bytes currently booked */
    size_t nMaxUsage;  /* highest value nCurrUsage has reached */
} EC_T_MEMORY_LOGGER;

/* Books nSize bytes; the maximum follows the current usage upward. NULL pLog is ignored. */
EC_T_VOID EcMemLogAddMem(EC_T_MEMORY_LOGGER* pLog, size_t nSize);

/* Takes nFreeSize bytes back; the current usage never goes below 0. NULL pLog is ignored. */
EC_T_VOID EcMemLogSubMem(EC_T_MEMORY_LOGGER* pLog, size_t nFreeSize);

/* Clears both counts, after showing them to the release observer when one is set. NULL pLog is ignored. */
EC_T_VOID EcMemLogFree(EC_T_MEMORY_LOGGER* pLog);

/* Sees a logger's counts as the instance releases it, i.e. what its teardown left booked. Tests install it;
 * NULL removes it. */
typedef EC_T_VOID (*EC_PF_MEMLOG_RELEASE_OBSERVER)(const EC_T_MEMORY_LOGGER* pLog);
EC_T_VOID EcMemLogSetReleaseObserver(EC_PF_MEMLOG_RELEASE_OBSERVER pfObserver);

/* Exported trace masks; nothing else in the stack reads them */
extern EC_T_DWORD G_dwTraceMask;    /* initially 0 */
extern EC_T_DWORD G_dwMemTraceMask; /* initially 0xFFFFFFFF */

EC_T_DWORD ecatGetTraceMask(EC_T_VOID);
EC_T_VOID  ecatSetTraceMask(EC_T_DWORD dwTraceMask);
EC_T_DWORD ecatGetMemTraceMask(EC_T_VOID);
EC_T_VOID  ecatSetMemTraceMask(EC_T_DWORD dwMemTraceMask);

#endif /* EC_MEMLOG_H */
