/*
 * Log parameters that one thread replaces while others log through them
 * (the records of modules that every master instance shares): level,
 * callback and context are copied in and out together, under a word lock
 * held only for the copy, so that no reader takes the callback of one
 * setting with the context of another.
 */
#ifndef EC_SHAREDLOGPARMS_H
#define EC_SHAREDLOGPARMS_H

#include "EcType.h"

/* *pTo = *pFrom under the lock word *pbLocked; a NULL pFrom leaves *pTo as it is */
EC_T_VOID EcLogParmsStore(volatile EC_T_BOOL* pbLocked, EC_T_LOG_PARMS* pTo, const EC_T_LOG_PARMS* pFrom);
/* a copy of *pFrom taken under the lock word *pbLocked */
EC_T_LOG_PARMS EcLogParmsLoad(volatile EC_T_BOOL* pbLocked, const EC_T_LOG_PARMS* pFrom);

#endif /* EC_SHAREDLOGPARMS_H */
