/*
 * The bus-slave pool: its sizes and what it books, refused sizes and failed
 * allocations, the free list, taking a slave out of the topology, and the
 * configuration-generating pool with its scratch area.
 */
#include "TopologyRig.h"

#include "EcBusSlaveGenEni.h"
#include "EcDistributedClocks.h"
#include "EcError.h"

namespace {

typedef CHashTableDyn<EC_T_DWORD, CEcBusSlave*> IndexTable;
typedef CHashTableDyn<EC_T_WORD, CEcBusSlave*>  AddressTable;

/* what a pool of n records books: records, scratch, and both tables with nBuckets buckets */
size_t PoolBytes(size_t n, size_t nBuckets, bool bGenEni)
{
    size_t nRecords = n * (bGenEni ? sizeof(CEcBusSlaveGenEni) + ECBT_GENENI_MEM_PER_SLAVE : sizeof(CEcBusSlave));
    size_t nTables  = sizeof(IndexTable) + n * sizeof(IndexTable::HashEntry) + sizeof(AddressTable) +
                     n * sizeof(AddressTable::HashEntry) + 2 * nBuckets * sizeof(void*);
    return nRecords + nTables;
}

EC_T_DWORD Dword(const EC_T_BYTE* pby)
{
    return EcGetDword(pby);
}

size_t S_nFailSize = 0;
EC_T_BOOL FailSize(size_t nSize)
{
    return (nSize == S_nFailSize) ? EC_TRUE : EC_FALSE;
}

} // namespace

TEST(BusSlavePool, BooksItsRecordsTablesAndScratchAndGivesThemBack)
{
    struct Case
    {
        EC_T_DWORD dwRecords;
        bool       bGenEni;
        size_t     nBuckets;
    };
    const Case aCases[] = {{3, false, 5}, {53, false, 101}, {3, true, 5}, {256, false, 307}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.dwRecords << (c.bGenEni ? " generating" : ""));
        TopologyRig r(false);
        ASSERT_EQ(EC_E_NOERROR, r.pTopo->DeleteBusSlavesPool(EC_FALSE));
        size_t nBefore = r.oDevLog.nCurrUsage;
        ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateBusSlavesPool(c.dwRecords, c.bGenEni ? EC_TRUE : EC_FALSE));
        EXPECT_EQ(PoolBytes(c.dwRecords, c.nBuckets, c.bGenEni), r.oDevLog.nCurrUsage - nBefore);
        EXPECT_TRUE(r.pTopo->m_bBusSlavesPoolReady);
        EXPECT_EQ(c.dwRecords, r.pTopo->m_dwBusSlavesPoolSize);
        EXPECT_EQ(c.bGenEni ? c.dwRecords * ECBT_GENENI_MEM_PER_SLAVE : 0u, r.pTopo->m_dwBusSlavesMemSize);
        EXPECT_EQ(c.bGenEni, r.pTopo->m_poBusSlavesGenEniPool != nullptr);
        EXPECT_EQ(!c.bGenEni, r.pTopo->m_poBusSlavesPool != nullptr);
        ASSERT_EQ(EC_E_NOERROR, r.pTopo->DeleteBusSlavesPool(EC_FALSE));
        EXPECT_EQ(nBefore, r.oDevLog.nCurrUsage);
        EXPECT_FALSE(r.pTopo->m_bBusSlavesPoolReady);
        EXPECT_EQ(nullptr, r.pTopo->NewBusSlave());
    }
}

TEST(BusSlavePool, RefusesSizesAndFailedAllocationsAndLogsThem)
{
    struct Case
    {
        const char* szName;
        EC_T_DWORD  dwRecords;
        size_t      nFailSize; /* allocation of that size fails; 0: none */
        EC_T_DWORD  dwResult;
        const char* szLog;
    };
    const Case aCases[] = {
        {"no records", 0, 0, EC_E_INVALIDPARM, "CreateBusSlavesPool(0, 0) returns 0x9811000B"},
        {"beyond the largest table", 166561, 0, EC_E_NOMEMORY, "CreateBusSlavesPool(166561, 0) returns 0x9811000A"},
        {"a size that would overflow", 0xFFFFFFFF, 0, EC_E_NOMEMORY, "returns 0x9811000A"},
        {"records", 4, 4 * sizeof(CEcBusSlave), EC_E_NOMEMORY, "CreateBusSlavesPool(4, 0) returns 0x9811000A"},
        {"a table", 4, sizeof(AddressTable), EC_E_NOMEMORY, "CreateBusSlavesPool(4, 0) returns 0x9811000A"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        TopologyRig r(false);
        r.pTopo->DeleteBusSlavesPool(EC_FALSE);
        size_t nBefore = r.oDevLog.nCurrUsage;
        S_nFailSize    = c.nFailSize;
        EcCfgSetAllocFault(c.nFailSize == 0 ? nullptr : &FailSize);
        EXPECT_EQ(c.dwResult, r.pTopo->CreateBusSlavesPool(c.dwRecords, EC_FALSE));
        EcCfgSetAllocFault(nullptr);
        EXPECT_TRUE(r.Logged(c.szLog));
        EXPECT_FALSE(r.pTopo->m_bBusSlavesPoolReady);
        /* what was allocated stays until the pool is deleted */
        r.pTopo->DeleteBusSlavesPool(EC_FALSE);
        EXPECT_EQ(nBefore, r.oDevLog.nCurrUsage);
    }
}

TEST(BusSlavePool, FreeListIsLastInFirstOut)
{
    TopologyRig r(false);
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->RecreateBusSlavesPool(3, EC_FALSE));
    /* the records go onto the free list in index order: the last one comes first */
    CEcBusSlave* pA = r.AppendBusSlave(0x1001);
    EXPECT_EQ(&r.pTopo->m_poBusSlavesPool[2], pA);
    EXPECT_EQ(r.pMaster.get(), pA->m_pMaster);
    CEcBusSlave* pB = r.AppendBusSlave(0x1002);
    CEcBusSlave* pC = r.AppendBusSlave(0x1003);
    EXPECT_EQ(nullptr, r.pTopo->NewBusSlave()); /* empty */

    /* the whole list back at once: the record last in the list comes out first, initialised */
    pC->m_wFlagField = 0;
    r.pTopo->DeleteBusSlaves();
    EXPECT_EQ(nullptr, r.pTopo->m_pBusSlaveRoot);
    EXPECT_EQ(0u, r.pTopo->m_dwBusSlaves);
    CEcBusSlave* pFirst = r.pTopo->NewBusSlave();
    EXPECT_EQ(pC, pFirst);
    EXPECT_EQ(EC_BSFLAG_INITIAL, pFirst->m_wFlagField);
    EXPECT_EQ(pB, r.pTopo->NewBusSlave());
    EXPECT_EQ(pA, r.pTopo->NewBusSlave());
}

TEST(BusSlavePool, RemovingASlaveUndoesItsPlaceInTheTopology)
{
    TopologyRig r;
    CEcBusSlave* p0 = r.AppendBusSlave(0x1001);
    CEcBusSlave* p1 = r.AppendBusSlave(0x1002);
    CEcBusSlave* p2 = r.AppendBusSlave(0x1003);
    /* p1 hangs at port 1 of p0 and uses distributed clocks as reference clock */
    p1->m_wParentPort = 0;
    p1->m_wPortAtParent = 1;
    p1->m_apBusSlaveChildren[0] = p0;
    p0->m_apBusSlaveChildren[1] = p1;
    TopologyRig::Pair(p1, r.Cfg(1));
    r.Cfg(1)->m_bDcSendSyncActivation = EC_TRUE;
    p1->m_wFlagField |= EC_BSFLAG_DC_UNIT;
    r.pTopo->m_dwBusSlavesDC = 1;
    r.pMaster->m_pDistributedClks->m_pBusSlaveRefClock = p1;
    r.pMaster->m_FeatureField.dwNotificationMask |= EC_NOTIFYMASK_REFCLOCK_PRESENCE;
    /* another record under p1's station address: its key stays */
    CEcBusSlave oOther;
    r.pTopo->m_pBusSlavesByFixedAddress->Add(0x1002, &oOther);

    EXPECT_EQ(EC_E_NOERROR, r.pTopo->RemoveBusSlave(p1));
    EXPECT_EQ(p0, r.pTopo->m_pBusSlaveRoot);
    EXPECT_EQ(p2, p0->m_pNext);
    EXPECT_EQ(p0, p2->m_pPrev);
    EXPECT_EQ(2u, r.pTopo->m_dwBusSlaves);
    EXPECT_EQ(0u, r.pTopo->m_dwBusSlavesDC);
    EXPECT_EQ(nullptr, p0->m_apBusSlaveChildren[1]);
    EXPECT_EQ(nullptr, r.Cfg(1)->m_pBusSlave);
    EXPECT_EQ(eABSENT, r.Cfg(1)->m_ePresenceOnBus);
    EXPECT_EQ(nullptr, r.pMaster->m_pDistributedClks->m_pBusSlaveRefClock);
    ASSERT_NE(nullptr, r.oSink.Last(EC_NOTIFY_REFCLOCK_PRESENCE));
    EXPECT_EQ(0u, Dword(r.oSink.Last(EC_NOTIFY_REFCLOCK_PRESENCE)->aPayload.data()));
    CEcBusSlave* pFound = nullptr;
    EXPECT_TRUE(r.pTopo->m_pBusSlavesByFixedAddress->Lookup(0x1002, pFound));
    EXPECT_EQ(&oOther, pFound);
    EXPECT_FALSE(r.pTopo->m_pBusSlavesByIndex->Lookup(1, pFound));
    /* back on the free list */
    EXPECT_EQ(p1, r.pTopo->m_poBusSlavesPoolFree);

    /* the head: the list starts at the next one */
    EXPECT_EQ(EC_E_NOERROR, r.pTopo->RemoveBusSlave(p0));
    EXPECT_EQ(p2, r.pTopo->m_pBusSlaveRoot);
    EXPECT_EQ(nullptr, p2->m_pPrev);
    EXPECT_FALSE(r.pTopo->m_pBusSlavesByFixedAddress->Lookup(0x1001, pFound));
    r.pTopo->RemoveBusSlaves();
    EXPECT_EQ(nullptr, r.pTopo->m_pBusSlaveRoot);
    EXPECT_EQ(0u, r.pTopo->m_dwBusSlaves);
    r.pTopo->m_pBusSlavesByFixedAddress->Remove(0x1002);
}

TEST(BusSlavePool, ConfigurationGeneratingPoolHandsOutScratchBlocks)
{
    TopologyRig r;
    CEcBusSlave* pOld = r.AppendBusSlave(0x1001);
    TopologyRig::Pair(pOld, r.Cfg(0));
    EXPECT_EQ(nullptr, r.pTopo->AllocBusSlaveMem(4)); /* plain records have no scratch area */

    /* the listed slaves are removed first: their configured slaves are absent */
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->RecreateBusSlavesPool(2, EC_TRUE));
    EXPECT_EQ(eABSENT, r.Cfg(0)->m_ePresenceOnBus);
    EXPECT_EQ(nullptr, r.pTopo->m_pBusSlaveRoot);
    CEcBusSlave* pNew = r.AppendBusSlave(0x1001);
    ASSERT_NE(nullptr, pNew->GetBusSlaveGenEni());
    EXPECT_EQ(EC_BSGE_SM_UNUSED, pNew->GetBusSlaveGenEni()->m_aSmOutEntries[0].byIdx);

    /* blocks in whole words, zeroed; a block that would reach the end is refused */
    EC_T_BYTE* pbyA = r.pTopo->AllocBusSlaveMem(5);
    ASSERT_EQ(r.pTopo->m_pbyBusSlavesMem, pbyA);
    pbyA[5] = 0xAA;
    EC_T_BYTE* pbyB = r.pTopo->AllocBusSlaveMem(12);
    EXPECT_EQ(pbyA + 8, pbyB);
    EXPECT_EQ(nullptr, r.pTopo->AllocBusSlaveMem(2 * ECBT_GENENI_MEM_PER_SLAVE - 20));
    EXPECT_EQ(nullptr, r.pTopo->AllocBusSlaveMem(0xFFFFFFFF));
    EC_T_BYTE* pbyC = r.pTopo->AllocBusSlaveMem(2 * ECBT_GENENI_MEM_PER_SLAVE - 24);
    EXPECT_EQ(pbyB + 12, pbyC);
    EXPECT_EQ(nullptr, r.pTopo->AllocBusSlaveMem(1));

    /* the whole list back: the scratch area is free again, blocks come zeroed */
    r.pTopo->DeleteBusSlaves();
    EXPECT_EQ(pbyA, r.pTopo->AllocBusSlaveMem(8));
    EXPECT_EQ(0, pbyA[5]);
}
