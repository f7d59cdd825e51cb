/*
 * Atomic access to plain 32-bit words of records that are zeroed or laid out
 * as a whole (flags and counters shared by an API thread and the job task),
 * and a lock on such a word for short sections that nobody waits in: a word
 * that is 0 is free. Contention yields the processor for a 1 ms tick, so a
 * lower-priority holder gets to finish.
 * The relaxed forms serve counters whose readers need only the value itself
 * (the master's millisecond counter, the frame and mailbox statistics), at
 * little or no cost on the cyclic path: a 32-bit word is never torn, and on
 * the target the relaxed add is an exclusive load and store, no library call.
 */
#ifndef EC_ATOMICWORD_H
#define EC_ATOMICWORD_H

#include "EcType.h"

template <class T>
inline T EcWordLoad(const volatile T* pWord)
{
    return __atomic_load_n(pWord, __ATOMIC_SEQ_CST);
}

template <class T>
inline EC_T_VOID EcWordStore(volatile T* pWord, T value)
{
    __atomic_store_n(pWord, value, __ATOMIC_SEQ_CST);
}

template <class T>
inline T EcWordLoadRelaxed(const volatile T* pWord)
{
    return __atomic_load_n(pWord, __ATOMIC_RELAXED);
}

template <class T>
inline EC_T_VOID EcWordStoreRelaxed(volatile T* pWord, T value)
{
    __atomic_store_n(pWord, value, __ATOMIC_RELAXED);
}

/* TRUE when *pWord held expected and now holds value */
template <class T>
inline EC_T_BOOL EcWordCompareSwap(volatile T* pWord, T expected, T value)
{
    return __atomic_compare_exchange_n(pWord, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? EC_TRUE
                                                                                                          : EC_FALSE;
}

/* adds nDelta to a counter that other threads read (and may clear) while one thread counts */
template <class T>
inline EC_T_VOID EcWordAddRelaxed(volatile T* pWord, T nDelta)
{
    __atomic_fetch_add(pWord, nDelta, __ATOMIC_RELAXED);
}

/* the value after adding nDelta */
template <class T>
inline T EcWordAdd(volatile T* pWord, T nDelta)
{
    return __atomic_add_fetch(pWord, nDelta, __ATOMIC_SEQ_CST);
}

EC_T_VOID EcWordLock(volatile EC_T_BOOL* pbLocked);
EC_T_VOID EcWordUnlock(volatile EC_T_BOOL* pbLocked);

#endif /* EC_ATOMICWORD_H */
