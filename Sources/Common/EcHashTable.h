/*
 * Hash table with a prime number of buckets and a pool of entries that is
 * allocated once by Initinstance; nothing allocates afterwards. Used entries
 * are also kept in one list, newest first, for walking the table. The
 * lock-taking forms hold the owner's OS lock (when set) around the whole
 * operation; the NoLock forms are for owners that hold it already.
 */
#ifndef EC_HASHTABLE_H
#define EC_HASHTABLE_H

#include <new>

#include "EcError.h"
#include "EcMemLog.h"
#include "EcOs.h"
#include "EcType.h"

/* Primes for the bucket count; each module that instantiates a table has its own copy. */
static const EC_T_INT C_anPrimes[] = {
    3,     5,     7,     11,    13,    17,    19,    23,    29,     31,    37,     41,     43,     47,     53,
    101,   151,   211,   251,   307,   353,   401,   457,   503,    557,   601,    653,    701,    751,    809,
    853,   907,   953,   1009,  1103,  1201,  1301,  1409,  1511,   1601,  1709,   1801,   1901,   2003,   2111,
    2203,  2309,  2411,  2503,  2609,  2707,  2801,  2903,  3001,   3203,  3407,   3607,   3803,   4001,   4201,
    4409,  4603,  4801,  5003,  6007,  7001,  8009,  9001,  10007,  12007, 14009,  16001,  18013,  20011,  22003,
    24001, 26003, 28001, 30011, 35023, 40009, 45007, 50021, 55001,  60013, 65003,  65537,  70439,  90619,  99991,
    115163, 135929, 153259, 166561};
static_assert(sizeof(C_anPrimes) / sizeof(C_anPrimes[0]) == 94, "prime table");

/* Hash of an integer key; key types that are not integers specialise this. */
template <class KEY>
inline EC_T_DWORD EcHashKeyValue(const KEY& key)
{
    return (EC_T_DWORD)key;
}

template <class KEY, class VALUE>
class CHashTableDyn
{
public:
    struct HashEntry
    {
        HashEntry* pNext;     /* bucket chain */
        HashEntry* pNextFree; /* free list */
        HashEntry* pNextGlob; /* list of all used entries */
        KEY        key;
        VALUE      value;
    };

    /* the creator books the object itself */
    explicit CHashTableDyn(EC_T_MEMORY_LOGGER* pLog)
        : m_nSize(0), m_pHashEntrys(EC_NULL), m_pFreeEntrys(EC_NULL), m_pFirstEntry(EC_NULL), m_pEntrys(EC_NULL),
          m_nKeyCount(0), m_nHashTableSize(0), m_poLock(EC_NULL), m_pLog(pLog), m_dwMemTrace(512)
    {
    }

    ~CHashTableDyn()
    {
        if (m_pEntrys != EC_NULL) {
            delete[] m_pEntrys;
            EcMemLogSubMem(m_pLog, (size_t)m_nHashTableSize * sizeof(HashEntry*));
        }
        if (m_pHashEntrys != EC_NULL) {
            delete[] m_pHashEntrys;
            EcMemLogSubMem(m_pLog, (size_t)m_nSize * sizeof(HashEntry));
        }
    }

    CHashTableDyn(const CHashTableDyn&)            = delete;
    CHashTableDyn& operator=(const CHashTableDyn&) = delete;

    /* Pool of nSize entries, NextHigherPrime(nSize) buckets, the owner's lock (or NULL). */
    EC_T_DWORD Initinstance(EC_T_INT nSize, EC_T_VOID* poLock = EC_NULL)
    {
        if (nSize <= 0) {
            return EC_E_INVALIDPARM;
        }
        if (m_pEntrys != EC_NULL) {
            return EC_E_INVALIDSTATE;
        }
        EC_T_INT nPrime = NextHigherPrime(nSize);
        if (nPrime == 0) {
            return EC_E_NOMEMORY;
        }
        HashEntry** pEntrys = new (std::nothrow) HashEntry*[nPrime]();
        if (pEntrys == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        HashEntry* pHashEntrys = new (std::nothrow) HashEntry[nSize]();
        if (pHashEntrys == EC_NULL) {
            delete[] pEntrys;
            return EC_E_NOMEMORY;
        }
        EcMemLogAddMem(m_pLog, (size_t)nPrime * sizeof(HashEntry*));
        EcMemLogAddMem(m_pLog, (size_t)nSize * sizeof(HashEntry));
        for (EC_T_INT i = 0; i + 1 < nSize; i++) {
            pHashEntrys[i].pNextFree = &pHashEntrys[i + 1];
        }
        m_nSize          = nSize;
        m_pHashEntrys    = pHashEntrys;
        m_pFreeEntrys    = pHashEntrys;
        m_pFirstEntry    = EC_NULL;
        m_pEntrys        = pEntrys;
        m_nKeyCount      = 0;
        m_nHashTableSize = nPrime;
        m_poLock         = poLock;
        return EC_E_NOERROR;
    }

    /* the first prime of the table above n; 0 when there is none */
    static EC_T_INT NextHigherPrime(EC_T_INT n)
    {
        for (EC_T_INT nPrime : C_anPrimes) {
            if (nPrime > n) {
                return nPrime;
            }
        }
        return 0;
    }

    EC_T_DWORD GetHashValue(const KEY& key) const { return EcHashKeyValue(key) % (EC_T_DWORD)m_nHashTableSize; }
    EC_T_INT   KeyCount() const { return m_nKeyCount; }

    EC_T_BOOL Add(const KEY& key, const VALUE& newValue)
    {
        Lock();
        EC_T_BOOL bOk = AddNoLock(key, newValue);
        Unlock();
        return bOk;
    }

    /* an existing key takes the new value; FALSE when the pool is exhausted */
    EC_T_BOOL AddNoLock(const KEY& key, const VALUE& newValue)
    {
        if (m_pEntrys == EC_NULL) {
            return EC_FALSE;
        }
        HashEntry* pEntry = FindEntry(key);
        if (pEntry != EC_NULL) {
            pEntry->value = newValue;
            return EC_TRUE;
        }
        pEntry = m_pFreeEntrys;
        if (pEntry == EC_NULL) {
            return EC_FALSE;
        }
        m_pFreeEntrys     = pEntry->pNextFree;
        pEntry->pNextFree = EC_NULL;
        pEntry->key       = key;
        pEntry->value     = newValue;
        HashEntry*& rHead = m_pEntrys[GetHashValue(key)];
        pEntry->pNext     = rHead;
        rHead             = pEntry;
        pEntry->pNextGlob = m_pFirstEntry;
        m_pFirstEntry     = pEntry;
        m_nKeyCount++;
        return EC_TRUE;
    }

    EC_T_BOOL Lookup(const KEY& key, VALUE& rValue) const
    {
        Lock();
        EC_T_BOOL bOk = LookupNoLock(key, rValue);
        Unlock();
        return bOk;
    }

    EC_T_BOOL LookupNoLock(const KEY& key, VALUE& rValue) const
    {
        const HashEntry* pEntry = FindEntry(key);
        if (pEntry == EC_NULL) {
            return EC_FALSE;
        }
        rValue = pEntry->value;
        return EC_TRUE;
    }

    EC_T_BOOL KeyInUse(const KEY& key) const
    {
        Lock();
        EC_T_BOOL bInUse = KeyInUseNoLock(key);
        Unlock();
        return bInUse;
    }

    EC_T_BOOL KeyInUseNoLock(const KEY& key) const { return (FindEntry(key) != EC_NULL) ? EC_TRUE : EC_FALSE; }

    EC_T_BOOL Remove(const KEY& key)
    {
        Lock();
        EC_T_BOOL bOk = RemoveNoLock(key);
        Unlock();
        return bOk;
    }

    /* FALSE when the key is absent */
    EC_T_BOOL RemoveNoLock(const KEY& key)
    {
        if (m_pEntrys == EC_NULL) {
            return EC_FALSE;
        }
        HashEntry** ppLink = &m_pEntrys[GetHashValue(key)];
        while ((*ppLink != EC_NULL) && !((*ppLink)->key == key)) {
            ppLink = &(*ppLink)->pNext;
        }
        HashEntry* pEntry = *ppLink;
        if (pEntry == EC_NULL) {
            return EC_FALSE;
        }
        *ppLink = pEntry->pNext;
        ReleaseEntry(pEntry);
        return EC_TRUE;
    }

    /* removes the newest entry and hands out its key and value; FALSE when empty */
    EC_T_BOOL RemoveFirstEntry(KEY& rKey, VALUE& rValue)
    {
        Lock();
        EC_T_BOOL bOk = (m_pFirstEntry != EC_NULL) ? EC_TRUE : EC_FALSE;
        if (bOk) {
            rKey   = m_pFirstEntry->key;
            rValue = m_pFirstEntry->value;
            RemoveNoLock(rKey);
        }
        Unlock();
        return bOk;
    }

    EC_T_VOID RemoveAll()
    {
        Lock();
        RemoveAllNoLock();
        Unlock();
    }

    EC_T_VOID RemoveAllNoLock()
    {
        while (m_pFirstEntry != EC_NULL) {
            RemoveNoLock(m_pFirstEntry->key);
        }
    }

    /* walk of all used entries, newest first */
    HashEntry* GetFirstEntry() const { return m_pFirstEntry; }
    HashEntry* GetNextEntry(const HashEntry* pEntry) const { return (pEntry != EC_NULL) ? pEntry->pNextGlob : EC_NULL; }

    /* calls fn(key, value) for every used entry, newest first, under the lock; fn must not change the table */
    template <class FN>
    EC_T_VOID ForEach(FN fn)
    {
        Lock();
        for (HashEntry* pEntry = m_pFirstEntry; pEntry != EC_NULL; pEntry = pEntry->pNextGlob) {
            fn(pEntry->key, pEntry->value);
        }
        Unlock();
    }

private:
    EC_T_VOID Lock() const
    {
        if (m_poLock != EC_NULL) {
            OsLock(m_poLock);
        }
    }

    EC_T_VOID Unlock() const
    {
        if (m_poLock != EC_NULL) {
            OsUnlock(m_poLock);
        }
    }

    HashEntry* FindEntry(const KEY& key) const
    {
        if (m_pEntrys == EC_NULL) {
            return EC_NULL;
        }
        HashEntry* pEntry = m_pEntrys[GetHashValue(key)];
        while ((pEntry != EC_NULL) && !(pEntry->key == key)) {
            pEntry = pEntry->pNext;
        }
        return pEntry;
    }

    /* an entry already out of its bucket chain leaves the all-entries list for the free list */
    EC_T_VOID ReleaseEntry(HashEntry* pEntry)
    {
        HashEntry** ppGlob = &m_pFirstEntry;
        while (*ppGlob != pEntry) {
            ppGlob = &(*ppGlob)->pNextGlob;
        }
        *ppGlob           = pEntry->pNextGlob;
        pEntry->pNext     = EC_NULL;
        pEntry->pNextGlob = EC_NULL;
        pEntry->pNextFree = m_pFreeEntrys;
        m_pFreeEntrys     = pEntry;
        m_nKeyCount--;
    }

    EC_T_INT            m_nSize;
    HashEntry*          m_pHashEntrys;
    HashEntry*          m_pFreeEntrys;
    HashEntry*          m_pFirstEntry;
    HashEntry**         m_pEntrys;
    EC_T_INT            m_nKeyCount;
    EC_T_INT            m_nHashTableSize;
    EC_T_VOID*          m_poLock;
    EC_T_MEMORY_LOGGER* m_pLog;
    EC_T_DWORD          m_dwMemTrace; /* stored only */
};

#endif /* EC_HASHTABLE_H */
