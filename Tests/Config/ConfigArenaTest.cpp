/*
 * The arena the configuration keeps its records in: records zeroed, aligned
 * as asked and apart from each other, large ones in blocks of their own
 * without giving up the shared block, a block the heap refuses reported as
 * NULL, and every block booked off again when it is released.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ConfigTestUtil.h"
#include "EcConfigArena.h"

namespace {

TEST(ConfigArena, RecordsAreZeroedApartAndAllReleased)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigArena oArena(&oLog);
        /* small ones filling blocks, a large one between them, then small ones again in the block they had */
        const size_t aSizes[] = {1, 7, 8, 22, 300, 1023, 1024, 5000, 9, 64, 700, 700, 700, 0, 40};
        struct Record
        {
            EC_T_BYTE* pby;
            size_t     n;
        };
        std::vector<Record> aRecords;
        for (size_t i = 0; i < sizeof(aSizes) / sizeof(aSizes[0]); i++) {
            SCOPED_TRACE(aSizes[i]);
            EC_T_BYTE* pby = (EC_T_BYTE*)oArena.Alloc(aSizes[i]);
            ASSERT_NE(pby, nullptr);
            for (size_t b = 0; b < aSizes[i]; b++) {
                ASSERT_EQ(pby[b], 0) << "byte " << b;
            }
            memset(pby, (int)(i + 1), aSizes[i]);
            aRecords.push_back(Record{pby, aSizes[i]});
        }
        /* no record wrote into another */
        for (size_t i = 0; i < aRecords.size(); i++) {
            for (size_t b = 0; b < aRecords[i].n; b++) {
                ASSERT_EQ(aRecords[i].pby[b], (EC_T_BYTE)(i + 1)) << "record " << i << " byte " << b;
            }
        }
        EXPECT_GE(oLog.nCurrUsage, (size_t)(5000 + 1024 + 1023));
        EXPECT_LT(oLog.nCurrUsage, (size_t)(5000 + 1024 + 1023 + 4 * 2048));
        oArena.Release();
        EXPECT_EQ(oLog.nCurrUsage, 0u);
        EXPECT_NE(oArena.Alloc(16), nullptr) << "usable again after a release";
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u) << "the destructor releases what is left";
}

/* packed byte records and aligned ones mixed, over many blocks (which grow): each aligned as asked, zeroed though
 * its block was not, and none overlapping another; an alignment the blocks cannot give is refused */
TEST(ConfigArena, AlignedRecordsAmongPackedOnes)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigArena oArena(&oLog);
        struct Record
        {
            EC_T_BYTE* pby;
            size_t     n;
        };
        std::vector<Record> aRecords;
        const size_t        aAligns[] = {1, 8, 1, 4, 2, 8};
        for (size_t i = 0; i < 3000; i++) {
            const size_t nAlign = aAligns[i % 6];
            const size_t nSize  = 1 + (i * 37) % 200;
            EC_T_BYTE*   pby    = (EC_T_BYTE*)oArena.Alloc(nSize, nAlign);
            ASSERT_NE(pby, nullptr) << i;
            ASSERT_EQ((uintptr_t)pby % nAlign, 0u) << i;
            for (size_t b = 0; b < nSize; b++) {
                ASSERT_EQ(pby[b], 0) << "record " << i << " byte " << b;
            }
            memset(pby, (int)(i % 251) + 1, nSize);
            aRecords.push_back(Record{pby, nSize});
        }
        for (size_t i = 0; i < aRecords.size(); i++) {
            for (size_t b = 0; b < aRecords[i].n; b++) {
                ASSERT_EQ(aRecords[i].pby[b], (EC_T_BYTE)((i % 251) + 1)) << "record " << i << " byte " << b;
            }
        }
        EXPECT_EQ(oArena.Alloc(8, 3), nullptr) << "not a power of two";
        EXPECT_EQ(oArena.Alloc(8, 32), nullptr) << "more than the heap's blocks give";
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

/* a block the heap refuses: NULL, and the arena goes on with what it has */
TEST(ConfigArena, ARefusedBlockIsNull)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigArena oArena(&oLog);
        FailAllocationNumber(1);
        EXPECT_EQ(oArena.Alloc(16), nullptr) << "the first block";
        StopFailingAllocations();
        ASSERT_NE(oArena.Alloc(16), nullptr);
        FailAllocationNumber(1);
        EXPECT_NE(oArena.Alloc(16), nullptr) << "from the block it has, no allocation";
        EXPECT_EQ(oArena.Alloc(4000), nullptr) << "a block of its own";
        EXPECT_NE(oArena.Alloc(16), nullptr) << "the shared block is still there";
        StopFailingAllocations();
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

} // namespace
