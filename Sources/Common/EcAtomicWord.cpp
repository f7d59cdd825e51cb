/*
 * Takes a lock word by compare-and-swap and frees it with a store.
 */
#include "EcAtomicWord.h"

#include "LinkOsLayer.h"

EC_T_VOID EcWordLock(volatile EC_T_BOOL* pbLocked)
{
    // Not recursive: a holder that locks again waits on itself.
    while (!EcWordCompareSwap(pbLocked, (EC_T_BOOL)EC_FALSE, (EC_T_BOOL)EC_TRUE)) {
        NoOsSleep(1);
    }
}

EC_T_VOID EcWordUnlock(volatile EC_T_BOOL* pbLocked)
{
    EcWordStore(pbLocked, (EC_T_BOOL)EC_FALSE);
}
