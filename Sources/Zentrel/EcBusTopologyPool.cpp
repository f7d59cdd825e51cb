/*
 * The bus-slave pool: every record, both tables and the scratch area of
 * configuration generation are created at initialisation, so a scan never
 * allocates. The free list is last in, first out.
 */
#include "EcBusTopology.h"

#include <new>

#include "EcAtomicWord.h"
#include "EcBusSlaveGenEni.h"
#include "EcCfgMem.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOsLockGuard.h"

namespace {

/* scratch blocks are handed out in whole 32-bit words */
const EC_T_DWORD C_dwScratchAlign = 4;

/* records constructed in place in one booked block; NULL when it cannot be had */
template <class T>
T* NewRecords(EC_T_MEMORY_LOGGER* pMLog, EC_T_DWORD dwCount)
{
    // Multiplying in size_t keeps the byte count from being formed in 32 bits where size_t is
    // wider.
    T* pRecords = (T*)EcCfgAlloc(pMLog, (size_t)dwCount * sizeof(T));
    for (EC_T_DWORD dwIdx = 0; (pRecords != EC_NULL) && (dwIdx < dwCount); dwIdx++) {
        new (&pRecords[dwIdx]) T();
    }
    return pRecords;
}

// Counterpart of NewRecords. Placement new gives no delete, so the destructors run by hand before
// the block goes back; dwCount must be the count used at creation, because it also gives the size
// that is returned. The pointer is cleared, so a second call does nothing.
template <class T>
EC_T_VOID DeleteRecords(EC_T_MEMORY_LOGGER* pMLog, T*& pRecords, EC_T_DWORD dwCount)
{
    if (pRecords == EC_NULL) {
        return;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwCount; dwIdx++) {
        pRecords[dwIdx].~T();
    }
    EcCfgFree(pMLog, pRecords, (size_t)dwCount * sizeof(T));
    pRecords = EC_NULL;
}

/* a booked table sized for dwCount entries under the given lock; the status in *pdwRes */
template <class KEY>
CHashTableDyn<KEY, CEcBusSlave*>* NewTable(EC_T_MEMORY_LOGGER* pMLog, EC_T_DWORD dwCount, EC_T_VOID* poLock,
                                          EC_T_DWORD* pdwRes)
{
    typedef CHashTableDyn<KEY, CEcBusSlave*> TABLE;
    EC_T_VOID* pvMem = EcCfgAlloc(pMLog, sizeof(TABLE));
    if (pvMem == EC_NULL) {
        *pdwRes = EC_E_NOMEMORY;
        return EC_NULL;
    }
    TABLE* pTable = new (pvMem) TABLE(pMLog);
    *pdwRes       = pTable->Initinstance((EC_T_INT)dwCount, poLock);
    // The table object already exists when its initialisation fails, so it is destroyed before its
    // block is freed; the caller gets NULL and keeps the status.
    if (*pdwRes != EC_E_NOERROR) {
        pTable->~TABLE();
        EcCfgFree(pMLog, pTable, sizeof(TABLE));
        return EC_NULL;
    }
    return pTable;
}

template <class KEY>
EC_T_VOID DeleteTable(EC_T_MEMORY_LOGGER* pMLog, CHashTableDyn<KEY, CEcBusSlave*>*& pTable)
{
    typedef CHashTableDyn<KEY, CEcBusSlave*> TABLE;
    if (pTable != EC_NULL) {
        pTable->~TABLE();
        EcCfgFree(pMLog, pTable, sizeof(TABLE));
        pTable = EC_NULL;
    }
}

/* removes the key when it maps to this very record */
template <class KEY>
EC_T_VOID RemoveOwnKey(CHashTableDyn<KEY, CEcBusSlave*>* pTable, KEY key, const CEcBusSlave* pBusSlave)
{
    CEcBusSlave* pFound = EC_NULL;
    // Another record may have taken over the same key since, for instance a second slave with the
    // same station address. Comparing the record keeps that newer entry. Both table calls are the
    // unlocked ones, so the caller must hold the list lock.
    if ((pTable != EC_NULL) && pTable->LookupNoLock(key, pFound) && (pFound == pBusSlave)) {
        pTable->RemoveNoLock(key);
    }
}

} // namespace

EC_T_MEMORY_LOGGER* CEcBusTopology::GetMemLog() const
{
    return (m_poEthDevice == EC_NULL) ? EC_NULL : m_poEthDevice->GetMemLog();
}

// Fills exactly one of two record pools: plain records, or the larger GenEni records together with
// their scratch area. Both tables and the free list then serve either kind through the base class
// pointer.
EC_T_DWORD CEcBusTopology::CreateBusSlavesPool(EC_T_DWORD dwMaxBusSlaves, EC_T_BOOL bGenerateENI)
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    EC_T_DWORD          dwRes = EC_E_NOERROR;

    /* the table limits decide before any allocation, so that a size from outside never overflows one */
    if (dwMaxBusSlaves == 0) {
        dwRes = EC_E_INVALIDPARM;
    } else if ((dwMaxBusSlaves > 0x7FFFFFFF) ||
               (CHashTableDyn<EC_T_DWORD, CEcBusSlave*>::NextHigherPrime((EC_T_INT)dwMaxBusSlaves) == 0)) {
        // The first test keeps the cast to a signed int from turning negative; the second catches
        // counts for which the table has no prime size.
        dwRes = EC_E_NOMEMORY;
    } else if (bGenerateENI) {
        m_poBusSlavesGenEniPool = NewRecords<CEcBusSlaveGenEni>(pMLog, dwMaxBusSlaves);
        m_pbyBusSlavesMem       = (EC_T_BYTE*)EcCfgAlloc(pMLog, (size_t)dwMaxBusSlaves * ECBT_GENENI_MEM_PER_SLAVE);
        if ((m_poBusSlavesGenEniPool == EC_NULL) || (m_pbyBusSlavesMem == EC_NULL)) {
            dwRes = EC_E_NOMEMORY;
        } else {
            m_pbyBusSlavesMemCur = m_pbyBusSlavesMem;
            m_dwBusSlavesMemSize = dwMaxBusSlaves * ECBT_GENENI_MEM_PER_SLAVE;
        }
    } else {
        m_poBusSlavesPool = NewRecords<CEcBusSlave>(pMLog, dwMaxBusSlaves);
        if (m_poBusSlavesPool == EC_NULL) {
            dwRes = EC_E_NOMEMORY;
        }
    }
    if (dwRes == EC_E_NOERROR) {
        // Stored before the tables are built: if one of them fails, DeleteBusSlavesPool still
        // destroys and frees the right number of records.
        m_dwBusSlavesPoolSize = dwMaxBusSlaves;
        m_pBusSlavesByIndex   = NewTable<EC_T_DWORD>(pMLog, dwMaxBusSlaves, m_poBusSlaveListLock, &dwRes);
    }
    if (dwRes == EC_E_NOERROR) {
        m_pBusSlavesByFixedAddress = NewTable<EC_T_WORD>(pMLog, dwMaxBusSlaves, m_poBusSlaveListLock, &dwRes);
    }
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CreateBusSlavesPool(%d, %d) returns 0x%04X\n",
                  (EC_T_INT)dwMaxBusSlaves, (EC_T_INT)bGenerateENI, (unsigned)dwRes);
        return dwRes;
    }
    // Each record is pushed on the free list, so the last one ends on top: with 3 records
    // NewBusSlave hands out 2, then 1, then 0. The array is indexed by its real type, since the
    // two record types may differ in size.
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwMaxBusSlaves; dwIdx++) {
        CEcBusSlave* pRecord = bGenerateENI ? static_cast<CEcBusSlave*>(&m_poBusSlavesGenEniPool[dwIdx])
                                            : &m_poBusSlavesPool[dwIdx];
        DeleteBusSlave(pRecord);
    }
    // Raised last, when records, tables and free list are all complete.
    m_bBusSlavesPoolReady = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::DeleteBusSlavesPool(EC_T_BOOL bRemoveBusSlaves)
{
    EC_T_MEMORY_LOGGER* pMLog = GetMemLog();
    m_bBusSlavesPoolReady     = EC_FALSE;
    // Must come before anything is freed: removal writes to the records, their neighbours and the
    // tables.
    if (bRemoveBusSlaves) {
        RemoveBusSlaves();
    }
    DeleteTable(pMLog, m_pBusSlavesByFixedAddress);
    DeleteTable(pMLog, m_pBusSlavesByIndex);
    // The pool that was not created is NULL and is skipped, so both calls can share the one count,
    // which is reset only afterwards.
    DeleteRecords(pMLog, m_poBusSlavesPool, m_dwBusSlavesPoolSize);
    DeleteRecords(pMLog, m_poBusSlavesGenEniPool, m_dwBusSlavesPoolSize);
    EcCfgFree(pMLog, m_pbyBusSlavesMem, m_dwBusSlavesMemSize);
    m_pbyBusSlavesMem     = EC_NULL;
    m_pbyBusSlavesMemCur  = EC_NULL;
    m_dwBusSlavesMemSize  = 0;
    m_dwBusSlavesPoolSize = 0;
    // The next creation pushes onto this head; an old value would chain freed records behind the
    // new ones.
    m_poBusSlavesPoolFree = EC_NULL;
    return EC_E_NOERROR;
}

// The old pool is gone before the new one is tried, so a failure leaves no pool to fall back on.
EC_T_DWORD CEcBusTopology::RecreateBusSlavesPool(EC_T_DWORD dwMaxBusSlaves, EC_T_BOOL bGenerateENI)
{
    DeleteBusSlavesPool(EC_TRUE);
    return CreateBusSlavesPool(dwMaxBusSlaves, bGenerateENI);
}

// Pops the top record and initialises it, or returns NULL when the pool is used up. Linking it
// into the bus list and the tables is left to the caller, and no lock is taken here.
CEcBusSlave* CEcBusTopology::NewBusSlave()
{
    CEcBusSlave* pBusSlave = m_poBusSlavesPoolFree;
    if (pBusSlave == EC_NULL) {
        return EC_NULL;
    }
    m_poBusSlavesPoolFree = pBusSlave->m_pNext;
    pBusSlave->InitInstance(m_pMaster);
    return pBusSlave;
}

// The free list uses the same m_pNext as the bus list, so a record must be out of the bus list, or
// its successor saved, before this call.
EC_T_VOID CEcBusTopology::DeleteBusSlave(CEcBusSlave* pBusSlave)
{
    pBusSlave->m_pNext    = m_poBusSlavesPoolFree;
    m_poBusSlavesPoolFree = pBusSlave;
}

EC_T_DWORD CEcBusTopology::RemoveBusSlave(CEcBusSlave* pBusSlave)
{
    OsLock(m_poBusSlaveListLock);
    if ((m_pMaster != EC_NULL) && (m_pMaster->m_pDistributedClks != EC_NULL)) {
        m_pMaster->m_pDistributedClks->RemoveBusSlave(pBusSlave);
    }

    // A record without predecessor that is not the root either is not at the head of the list, so
    // the root stays untouched.
    if (pBusSlave->m_pPrev != EC_NULL) {
        pBusSlave->m_pPrev->m_pNext = pBusSlave->m_pNext;
    } else if (m_pBusSlaveRoot == pBusSlave) {
        m_pBusSlaveRoot = pBusSlave->m_pNext;
    }
    if (pBusSlave->m_pNext != EC_NULL) {
        pBusSlave->m_pNext->m_pPrev = pBusSlave->m_pPrev;
    }
    pBusSlave->m_pNext = EC_NULL;
    pBusSlave->m_pPrev = EC_NULL;
    if (m_dwBusSlaves != 0) {
        m_dwBusSlaves--;
    }
    if (pBusSlave->IsDcEnabled() && (m_dwBusSlavesDC != 0)) {
        m_dwBusSlavesDC--;
    }

    EC_T_WORD wParentPort   = pBusSlave->m_wParentPort;
    EC_T_WORD wPortAtParent = pBusSlave->m_wPortAtParent;
    // The child slot at the parent port holds the parent itself. If port 0 of this slave leads to
    // port 3 of its parent, slot 0 gives the parent and the parent's slot 3 is cleared.
    if ((wParentPort < EC_BS_NUM_PORTS) && (wPortAtParent < EC_BS_NUM_PORTS) &&
        (pBusSlave->m_apBusSlaveChildren[wParentPort] != EC_NULL)) {
        pBusSlave->m_apBusSlaveChildren[wParentPort]->m_apBusSlaveChildren[wPortAtParent] = EC_NULL;
    }

    CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
    if (pCfgSlave != EC_NULL) {
        pCfgSlave->SetSlavePresence(EC_FALSE);
        /* API calls follow the link while the job task drops it */
        EcWordStore(&pCfgSlave->m_pBusSlave, (CEcBusSlave*)EC_NULL);
    }

    // The keys go before the record returns to the pool; otherwise a lookup could find a record
    // already reused for another slave.
    RemoveBusSlaveKeys(pBusSlave);
    DeleteBusSlave(pBusSlave);
    OsUnlock(m_poBusSlaveListLock);
    return EC_E_NOERROR;
}

// Looks the entries up by the record's present address and index, so it has to run before either
// field changes.
EC_T_VOID CEcBusTopology::RemoveBusSlaveKeys(const CEcBusSlave* pBusSlave)
{
    RemoveOwnKey(m_pBusSlavesByFixedAddress, pBusSlave->m_wStationFixedAddress, pBusSlave);
    RemoveOwnKey(m_pBusSlavesByIndex, pBusSlave->m_dwBusIndex, pBusSlave);
}

// Ends because each removal moves the root on, which relies on the root having no predecessor.
EC_T_VOID CEcBusTopology::RemoveBusSlaves()
{
    while (m_pBusSlaveRoot != EC_NULL) {
        RemoveBusSlave(m_pBusSlaveRoot);
    }
}

// Returns the whole list in one pass and rewinds the scratch area. Unlike RemoveBusSlave it leaves
// the tables, the distributed clocks and the links of configured slaves alone.
EC_T_VOID CEcBusTopology::DeleteBusSlaves()
{
    OsLock(m_poBusSlaveListLock);
    CEcBusSlave* pBusSlave = m_pBusSlaveRoot;
    while (pBusSlave != EC_NULL) {
        // Saved first, as DeleteBusSlave overwrites m_pNext and the loop would go on into the free
        // list.
        CEcBusSlave* pNext = pBusSlave->m_pNext;
        pBusSlave->m_pPrev = EC_NULL;
        DeleteBusSlave(pBusSlave);
        pBusSlave = pNext;
    }
    m_pBusSlaveRoot      = EC_NULL;
    // Every scratch block handed out so far becomes void here; blocks are not freed one by one.
    m_pbyBusSlavesMemCur = m_pbyBusSlavesMem;
    m_dwBusSlaves        = 0;
    m_dwBusSlavesDC      = 0;
    OsUnlock(m_poBusSlaveListLock);
}

// Hands out zeroed blocks by moving a cursor forward. Returns NULL when the pool was created
// without ENI generation or the area is too small.
EC_T_BYTE* CEcBusTopology::AllocBusSlaveMem(EC_T_DWORD dwSize)
{
    if (m_pbyBusSlavesMem == EC_NULL) {
        return EC_NULL;
    }
    EC_T_DWORD dwUsed  = (EC_T_DWORD)(m_pbyBusSlavesMemCur - m_pbyBusSlavesMem);
    EC_T_DWORD dwLeft  = m_dwBusSlavesMemSize - dwUsed;
    /* rounded without overflow: a size near 4 GiB never fits anyway */
    if (dwSize >= dwLeft) {
        return EC_NULL;
    }
    // Rounds up to whole words: 5 bytes become 8, and 8 stay 8.
    EC_T_DWORD dwBlock = ((dwSize + C_dwScratchAlign - 1) / C_dwScratchAlign) * C_dwScratchAlign;
    // Checked again because rounding can outgrow the rest: 5 bytes pass the first test with 6
    // left, but the block of 8 does not fit.
    if (dwBlock >= dwLeft) {
        return EC_NULL;
    }
    EC_T_BYTE* pbyBlock = m_pbyBusSlavesMemCur;
    memset(pbyBlock, 0, dwBlock);
    m_pbyBusSlavesMemCur += dwBlock;
    return pbyBlock;
}

EC_T_BOOL CEcBusTopology::HasNewPortConnection()
{
    // The guard also releases the lock on the early return below. An empty list yields false.
    CEcOsLockGuard oLock(m_poBusSlaveListLock);
    for (const CEcBusSlave* pBusSlave = m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
        if (pBusSlave->DetectNewPortConnection()) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}
