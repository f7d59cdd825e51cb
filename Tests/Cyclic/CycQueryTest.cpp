/* Queries on the cyclic entries */
#include "CyclicRig.h"
#include "EcError.h"

namespace {

/* three entries; the third repeats the first one's task id */
struct QueryRig : public PdRig
{
    // The master is given a pointer to this array, so a test that changes an entry here changes
    // what the master reads on its next query.
    CYCLIC_ENTRY_MGMT_DESC aEntries[3];

    QueryRig()
    {
        memset(aEntries, 0, sizeof(aEntries));
        const EC_T_DWORD adwTask[3] = {7, 9, 7}, adwPrio[3] = {1, 2, 3}, adwCycle[3] = {1000, 4000, 250};
        // The command counts add up to 5, and entry 1 alone has a copy info; the totals expected
        // further down rest on these numbers.
        const EC_T_WORD  awCmds[3] = {3, 2, 0}, awCopy[3] = {0, 1, 0};
        for (int i = 0; i < 3; i++) {
            aEntries[i].dwTaskId        = adwTask[i];
            aEntries[i].dwPriority      = adwPrio[i];
            aEntries[i].dwCycleTime     = adwCycle[i];
            aEntries[i].wTotalNumCmds   = awCmds[i];
            aEntries[i].wNumOfCopyInfos = awCopy[i];
        }
        pMaster->m_aCyclicEntryMgmtDesc  = aEntries;
        pMaster->m_dwNumCycConfigEntries = 3;
    }
};

} // namespace

TEST(CycQuery, EntryByIndexAndItsConfiguration)
{
    QueryRig oRig;
    struct Case { EC_T_DWORD dwEntry; EC_T_DWORD dwRes; EC_T_DWORD dwTask, dwPrio, dwCycle; };
    // Index 3 is the first past the end and 0xFFFFFFFF the largest possible; both must be refused
    // with the task, priority and cycle time left at zero.
    const Case aCases[] = {
        {0, EC_E_NOERROR, 7, 1, 1000}, {1, EC_E_NOERROR, 9, 2, 4000}, {2, EC_E_NOERROR, 7, 3, 250},
        {3, EC_E_INVALIDINDEX, 0, 0, 0}, {0xFFFFFFFF, EC_E_INVALIDINDEX, 0, 0, 0},
    };
    for (const Case& c : aCases) {
        // Cleared for each case, so that values from an earlier entry cannot pass for this one's.
        EC_T_CYC_CONFIG_DESC oDesc = {};
        EXPECT_EQ(oRig.pMaster->GetMasterCycConfig(c.dwEntry, &oDesc), c.dwRes) << "entry " << c.dwEntry;
        EXPECT_EQ(oDesc.dwNumCycEntries, 3u) << "always the number of entries, entry " << c.dwEntry;
        EXPECT_EQ(oDesc.dwTaskId, c.dwTask) << "entry " << c.dwEntry;
        EXPECT_EQ(oDesc.dwPriority, c.dwPrio) << "entry " << c.dwEntry;
        EXPECT_EQ(oDesc.dwCycleTime, c.dwCycle) << "entry " << c.dwEntry;
        // Compared by address: the query must return the master's own entry, not an equal one.
        CYCLIC_ENTRY_MGMT_DESC* pExp = (c.dwRes == EC_E_NOERROR) ? &oRig.aEntries[c.dwEntry] : nullptr;
        EXPECT_EQ(oRig.pMaster->GetCycEntryDesc(c.dwEntry), pExp) << "entry " << c.dwEntry;
    }
    EXPECT_EQ(oRig.pMaster->GetMasterCycConfig(0, nullptr), EC_E_INVALIDPARM);
}

TEST(CycQuery, TaskIdsCommandsAndSlaveToSlaveCopies)
{
    QueryRig oRig;
    struct Case { EC_T_DWORD dwTask; EC_T_BOOL bFound; EC_T_DWORD dwEntry; };
    // Task 7 belongs to entries 0 and 2 and must give 0. For the unknown task 5 the preset 0xAA
    // must survive, which shows that a failed search leaves the output alone.
    const Case aCases[] = {{7, EC_TRUE, 0}, {9, EC_TRUE, 1}, {5, EC_FALSE, 0xAA}};
    for (const Case& c : aCases) {
        EC_T_DWORD dwEntry = 0xAA;
        EXPECT_EQ(oRig.pMaster->GetCycEntryIdxByTaskId(c.dwTask, &dwEntry), c.bFound) << "task " << c.dwTask;
        EXPECT_EQ(dwEntry, c.dwEntry) << "the first entry of the task, task " << c.dwTask;
    }
    EXPECT_EQ(oRig.pMaster->GetNumCycCmds(), 5u);
    EXPECT_TRUE(oRig.pMaster->IsSlaveToSlaveCommConfigured());
    // Takes away the only copy info, so the answer must turn false without any new set-up.
    oRig.aEntries[1].wNumOfCopyInfos = 0;
    EXPECT_FALSE(oRig.pMaster->IsSlaveToSlaveCommConfigured());
}

TEST(CycQuery, MasterWithoutCyclicEntries)
{
    PdRig oRig;
    EC_T_CYC_CONFIG_DESC oDesc = {};
    // A preset other than zero proves that the count is written even though the index is refused.
    oDesc.dwNumCycEntries = 99;
    EXPECT_EQ(oRig.pMaster->GetMasterCycConfig(0, &oDesc), EC_E_INVALIDINDEX);
    EXPECT_EQ(oDesc.dwNumCycEntries, 0u);
    EXPECT_EQ(oRig.pMaster->GetCycEntryDesc(0), nullptr);
    EXPECT_EQ(oRig.pMaster->GetNumCycCmds(), 0u);
    EXPECT_FALSE(oRig.pMaster->GetCycEntryIdxByTaskId(7, nullptr));
    EXPECT_FALSE(oRig.pMaster->IsSlaveToSlaveCommConfigured());
}
