/*
 * Copies a log parameter record in or out under a spin-style word lock; callers must pair each
 * record with the same lock word.
 */
#include "EcSharedLogParms.h"

#include "EcAtomicWord.h"

EC_T_VOID EcLogParmsStore(volatile EC_T_BOOL* pbLocked, EC_T_LOG_PARMS* pTo, const EC_T_LOG_PARMS* pFrom)
{
    if (pFrom == EC_NULL) {
        return;
    }
    EcWordLock(pbLocked);
    *pTo = *pFrom;
    EcWordUnlock(pbLocked);
}

EC_T_LOG_PARMS EcLogParmsLoad(volatile EC_T_BOOL* pbLocked, const EC_T_LOG_PARMS* pFrom)
{
    EcWordLock(pbLocked);
    const EC_T_LOG_PARMS oParms = *pFrom;
    EcWordUnlock(pbLocked);
    return oParms;
}
