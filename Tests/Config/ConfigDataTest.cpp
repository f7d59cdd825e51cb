/*
 * Exercises the configuration data by building it through its own create and add calls and then
 * reading back the lists, links and counts. Address ranges are checked with a table of removals,
 * the other records by adding them in a chosen order. The later tests let single allocations fail
 * and check that the counts and earlier entries survive. In each test on created records the
 * configuration lives in an inner scope, so that its destructor has run before the memory logger
 * is expected to be back at zero.
 */
#include "ConfigTestUtil.h"
#include "EcConfigData.h"
#include "EcError.h"

#include <gtest/gtest.h>
#include <string.h>
#include <functional>
#include <vector>

namespace {

// One row of the range table: the addresses taken out, in this order, and the free ranges that
// must be left, largest first.
struct RangeCase
{
    std::vector<EC_T_WORD>       removed;
    std::vector<ECX_T_ADDRRANGE> expected; /* first entries, the rest empty */
};

TEST(ConfigDataRanges, FreeStationAddressRangesTable)
{
    // Removing an address splits the range that holds it. Taking 1001 from {1, 0xFFFF} leaves
    // {1002, 0xFFFF} and {1, 1000}, and the larger piece comes first. At the very edge only one
    // piece remains, as for address 1.
    const RangeCase aCases[] = {
        {{}, {{1, 0xFFFF}}},
        {{1}, {{2, 0xFFFF}}},
        {{1, 0xFFFF}, {{2, 0xFFFE}}},
        {{1001}, {{1002, 0xFFFF}, {1, 1000}}},
        {{1001, 1002}, {{1003, 0xFFFF}, {1, 1000}}},
        {{1001, 500}, {{1002, 0xFFFF}, {501, 1000}, {1, 499}}},
        {{1001, 500, 2000}, {{2001, 0xFFFF}, {1002, 1999}, {501, 1000}, {1, 499}}}, /* no free range is lost while entries are empty */
        {{0}, {{1, 0xFFFF}}}, /* in no range: only re-sorted */
        {{1001, 1003}, {{1004, 0xFFFF}, {1, 1000}}}, /* the one-address piece 1002 has size 0 and is dropped */
        {{1001, 500, 2000, 3000, 250}, {{3001, 0xFFFF}, {2001, 2999}, {1002, 1999}, {501, 1000}, {1, 249}}}, /* {251, 499} finds no smaller entry */
        /* all five in use, the largest split: the pieces replace the smallest entry and an emptied one; replacing
         * the greatest smaller entries instead would lose {2001, 2999} and {1002, 1999} and leave an entry empty */
        {{1001, 500, 2000, 3000, 250, 4000}, {{4001, 0xFFFF}, {3001, 3999}, {2001, 2999}, {1002, 1999}, {501, 1000}}},
    };
    for (const RangeCase& c : aCases) {
        // Each row gets a fresh configuration, as removals add up. The logger is declared first so
        // that it outlives the configuration that books on it.
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        CEcConfigData oCfg(0, &oLog);
        for (EC_T_WORD w : c.removed) {
            oCfg.RemoveAddressFromRange(w);
        }
        for (EC_T_DWORD i = 0; i < EC_CFG_NUM_ADDR_RANGES; i++) {
            // Entries beyond the expected ones must be {0, 0}, so a leftover piece is noticed as
            // well as a missing one.
            ECX_T_ADDRRANGE oExp = (i < c.expected.size()) ? c.expected[i] : ECX_T_ADDRRANGE{0, 0};
            EXPECT_EQ(oCfg.GetAddressRange(i)->wBegin, oExp.wBegin) << "range " << i << " after " << c.removed.size() << " removals";
            EXPECT_EQ(oCfg.GetAddressRange(i)->wEnd, oExp.wEnd) << "range " << i;
        }
        // There are five entries, so index 5 is the first one past the end and gives NULL.
        EXPECT_EQ(oCfg.GetAddressRange(5), nullptr);
    }
}

TEST(ConfigData, SyncUnitsSortedFramesInsertedExcludedSlavesHidden)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        EC_T_MSU_INFO* pA = nullptr;
        EC_T_MSU_INFO* pB = nullptr;
        ASSERT_EQ(oCfg.CreateMasterSyncUnitInfo(5, &pA), EC_E_NOERROR);
        ASSERT_EQ(oCfg.CreateMasterSyncUnitInfo(2, &pB), EC_E_NOERROR);
        // The unit with id 2 was created second but stands first, as the list is sorted by id. The
        // record of id 5 keeps its address, so pointers handed out earlier remain usable.
        EXPECT_EQ(oCfg.m_oEniMaster.apMasterSyncUnitInfos[0], pB);
        // A new record starts with all bits set in its offsets, not with zero, which would be a
        // valid offset.
        EXPECT_EQ((EC_T_DWORD)pB->dwBitOffsIn, 0xFFFFFFFFu);
        EXPECT_EQ((EC_T_WORD)pB->wWkcStateDiagOffsOut, 0xFFFF);
        EXPECT_EQ(oCfg.GetMasterSyncUnitInfo(5), pA);
        EXPECT_EQ(oCfg.GetMasterSyncUnitInfo(7), nullptr);

        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = nullptr;
        EcCycFrameDesc* apFrame[3] = {};
        ASSERT_EQ(oCfg.CreateCyclicEntry(&pEntry), EC_E_NOERROR);
        ASSERT_EQ(oCfg.CreateCyclicFrame(pEntry, &apFrame[0], 0), EC_E_NOERROR);
        ASSERT_EQ(oCfg.CreateCyclicFrame(pEntry, &apFrame[1], 1), EC_E_NOERROR);
        ASSERT_EQ(oCfg.CreateCyclicFrame(pEntry, &apFrame[2], 0), EC_E_NOERROR);
        // The last argument of CreateCyclicFrame is the position to insert at. Inserting at 0, 1
        // and 0 gives first {0}, then {0, 1} and finally {2, 0, 1}.
        EXPECT_EQ(pEntry->apCyclicFrameDesc[0], apFrame[2]);
        EXPECT_EQ(pEntry->apCyclicFrameDesc[1], apFrame[0]);
        EXPECT_EQ(pEntry->apCyclicFrameDesc[2], apFrame[1]);

        EC_T_ENI_SLAVE* pS1 = nullptr;
        EC_T_ENI_SLAVE* pS2 = nullptr;
        ASSERT_EQ(oCfg.CreateEniSlave(&pS1), EC_E_NOERROR);
        ASSERT_EQ(oCfg.CreateEniSlave(&pS2), EC_E_NOERROR);
        EXPECT_EQ(pS1->dwVendorId, 0xFFFFFFFFu);
        EXPECT_EQ(pS1->adwPDInOffset[3], 0xFFFFFFFFu);
        EXPECT_EQ(pS1->wJunctionRedPort, 255);
        // The address is needed before the next calls, because the second slave names its
        // predecessor by station address 1001.
        pS1->wPhysAddr = 1001;
        EXPECT_EQ(oCfg.SetSlavePreviousPort(1, 1001, 4), EC_E_INVALIDPARM) << "ports are A to D";
        EXPECT_EQ(oCfg.SetSlavePreviousPort(1, 1001, 1), EC_E_NOERROR);
        oCfg.SetSlaveExcludedFlag(0, EC_TRUE);
        // An excluded slave is hidden but keeps its index, so the second slave is still found at
        // 1.
        EXPECT_EQ(oCfg.GetEniSlave(0), nullptr);
        EXPECT_EQ(oCfg.GetEniSlave(1), pS2);
        // Excluding a slave sets the top bit in port entries that refer to it: 1 becomes 0x8001.
        // Including it again restores 1.
        EXPECT_EQ(pS2->aoPreviousPort[0].wPortNumber, 0x8001);
        oCfg.SetSlaveExcludedFlag(0, EC_FALSE);
        EXPECT_EQ(pS2->aoPreviousPort[0].wPortNumber, 1);
        EXPECT_EQ(oCfg.SetSlaveExcludedFlag(2, EC_TRUE), EC_E_INVALIDINDEX);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

TEST(ConfigData, HotConnectMembersBoundedByListedCount)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        EC_T_ENI_SLAVE* apSlave[3] = {};
        for (auto& p : apSlave) {
            ASSERT_EQ(oCfg.CreateEniSlave(&p), EC_E_NOERROR);
        }
        EC_T_HC_GROUP_CFG_DESC* pGroup = nullptr;
        ASSERT_EQ(oCfg.CreateHCGroup(&pGroup), EC_E_NOERROR);
        EXPECT_NE(oCfg.AddHCGroupMember(pGroup, apSlave[0]), EC_E_NOERROR) << "no listed count: no member array";
        pGroup->dwNumGroupMembersListed = 2;
        EXPECT_EQ(oCfg.AddHCGroupMember(pGroup, apSlave[0]), EC_E_NOERROR);
        EXPECT_EQ(oCfg.AddHCGroupMember(pGroup, apSlave[1]), EC_E_NOERROR);
        // The group is complete once its two listed members have been added.
        EXPECT_TRUE(pGroup->bIsGroupComplete);
        EXPECT_NE(oCfg.AddHCGroupMember(pGroup, apSlave[2]), EC_E_NOERROR) << "a full group takes no more members";
        EXPECT_EQ(pGroup->dwNumGroupMembers, 2u);
        EXPECT_EQ(oCfg.m_apoCfgDataSlave[1]->pHotConnectGroupLink, pGroup);
        // A refused member must not be linked to the group either.
        EXPECT_EQ(oCfg.m_apoCfgDataSlave[2]->pHotConnectGroupLink, nullptr);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

/* the member array grows with the members that come, whatever count the document claims */
TEST(ConfigData, HotConnectMemberArrayFollowsTheMembersNotTheListedCount)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        std::vector<EC_T_ENI_SLAVE*> apSlave(25);
        for (auto& p : apSlave) {
            ASSERT_EQ(oCfg.CreateEniSlave(&p), EC_E_NOERROR);
        }
        EC_T_HC_GROUP_CFG_DESC* pGroup = nullptr;
        ASSERT_EQ(oCfg.CreateHCGroup(&pGroup), EC_E_NOERROR);
        pGroup->dwNumGroupMembersListed = 0x1FFFFFFF;
        // Taken after the slaves and the group exist, so that the difference below covers only the
        // member array.
        size_t nBefore = oLog.nMaxUsage;
        for (EC_T_ENI_SLAVE* p : apSlave) {
            ASSERT_EQ(oCfg.AddHCGroupMember(pGroup, p), EC_E_NOERROR);
        }
        // The bound leaves room for an old and a new array of 30 pointers side by side while
        // growing. With 8-byte pointers that is 480 bytes, against about 4 GiB for the listed
        // count.
        EXPECT_LE(oLog.nMaxUsage - nBefore, 2 * 30 * sizeof(EC_T_ENI_SLAVE*)) << "no array of the listed size";
        ASSERT_EQ(pGroup->dwNumGroupMembers, 25u);
        EXPECT_FALSE(pGroup->bIsGroupComplete);
        for (size_t i = 0; i < apSlave.size(); i++) {
            EXPECT_EQ(pGroup->apGroupMember[i], apSlave[i]) << i;
        }
        /* growth fails: the member is not added and nothing is lost */
        FailAllocationNumber(1);
        EC_T_DWORD dwRes = EC_E_NOERROR;
        // The array has room for 30, so five more adds need no memory and the sixth meets the
        // refused allocation. The same slave is accepted repeatedly. The limit of 10 ends the loop
        // if no add fails.
        for (int i = 0; (i < 10) && (dwRes == EC_E_NOERROR); i++) {
            dwRes = oCfg.AddHCGroupMember(pGroup, apSlave[0]);
        }
        StopFailingAllocations();
        EXPECT_EQ(dwRes, EC_E_NOMEMORY);
        EXPECT_EQ(pGroup->dwNumGroupMembers, 30u);
        EXPECT_EQ(pGroup->apGroupMember[24], apSlave[24]);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

/* Every builder, with each of its allocations failing in turn: the count stays, nothing leaks. */
TEST(ConfigDataFaults, EveryBuilderLeavesCountsOnAllocationFailure)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        // The slave and the cyclic entry are made before any allocation fails, since several
        // builders add to them. Their addresses must stay valid while further slaves and entries
        // are created.
        EC_T_ENI_SLAVE* pSlave = nullptr;
        ASSERT_EQ(oCfg.CreateEniSlave(&pSlave), EC_E_NOERROR);
        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = nullptr;
        ASSERT_EQ(oCfg.CreateCyclicEntry(&pEntry), EC_E_NOERROR);
        EC_T_BYTE abyData[40] = {};
        EC_T_ECAT_INIT_CMDS_DESC oCmd = {};
        oCmd.pbyData = abyData;
        oCmd.wDataLen = 4;
        EC_T_SLAVE_MBX_INIT_CMD_DESC oMbx = {};
        oMbx.pbyData = abyData;
        oMbx.wDataLen = 32;
        EC_T_PD_VAR_INFO_INTERN oVar = {};
        EC_T_CHAR szType[] = "MYTYPE";
        oVar.szSpecificDataType = szType;
        EC_T_MASTER_PROP_DESC oProp = {};

        // Gives the builders one common form: a call that reports success and a count to compare
        // before and after. The lambdas capture by reference, so they see the current state of the
        // configuration.
        struct Builder
        {
            const char* szName;
            std::function<bool()> fnRun;  /* true on success */
            std::function<size_t()> fnCount;
            bool bEmptiedOnFailure = false; /* a list that cannot grow is dropped whole */
        };
        // Success is a zero result for most builders but a non-null pointer for the copy and swap
        // entries. The sync unit is created with id 1 each time, so equal ids are accepted and
        // still counted.
        std::vector<Builder> aBuilders = {
            {"CreateEniSlave", [&] { EC_T_ENI_SLAVE* p; return oCfg.CreateEniSlave(&p) == 0; }, [&] { return (size_t)oCfg.m_dwNumCfgDataSlaves; }},
            {"CreateHCGroup", [&] { EC_T_HC_GROUP_CFG_DESC* p; return oCfg.CreateHCGroup(&p) == 0; }, [&] { return (size_t)oCfg.m_dwNumHCGroups; }},
            {"CreateCyclicEntry", [&] { EC_T_CYCLIC_ENTRY_CFG_DESC* p; return oCfg.CreateCyclicEntry(&p) == 0; }, [&] { return (size_t)oCfg.m_dwNumCyclicEntries; }},
            {"CreateCyclicFrame", [&] { EcCycFrameDesc* p; return oCfg.CreateCyclicFrame(pEntry, &p, 0) == 0; }, [&] { return (size_t)pEntry->dwNumCyclicFrames; }},
            {"CreateProcessVarInfoEntry", [&] { return oCfg.CreateProcessVarInfoEntry(&oVar, EC_TRUE, nullptr) == 0; }, [&] { return (size_t)oCfg.m_dwNumProcessInputVarInfoEntries; }},
            {"CreateMasterSyncUnitInfo", [&] { return oCfg.CreateMasterSyncUnitInfo(1, nullptr) == 0; }, [&] { return (size_t)oCfg.m_oEniMaster.wNumMasterSyncUnitInfos; }},
            {"CreateMasterPropEntry", [&] { return oCfg.CreateMasterPropEntry(&oProp) == 0; }, [&] { return (size_t)oCfg.m_oEniMaster.wNumMasterPropEntries; }, true},
            {"CreateCopyInfoEntry", [&] { return oCfg.CreateCopyInfoEntry() != nullptr; }, [&] { return (size_t)oCfg.m_wNumCopyInfos; }},
            {"CreateSwapInfoEntry", [&] { return oCfg.CreateSwapInfoEntry() != nullptr; }, [&] { return (size_t)oCfg.m_wNumSwapInfos; }},
            {"CreateECatInitCmd", [&] { return oCfg.CreateECatInitCmd(&pSlave->apPkdEcatInitCmdDesc, &pSlave->wNumEcatInitCmds, &oCmd) == 0; }, [&] { return (size_t)pSlave->wNumEcatInitCmds; }},
            {"CreateECatMbxCoeCmd", [&] { return oCfg.CreateECatMbxCoeCmd(pSlave, &oMbx) == 0; }, [&] { return (size_t)pSlave->wNumCoeInitCmds; }},
            {"CreateECatMbxAoeCmd", [&] { return oCfg.CreateECatMbxAoeCmd(pSlave, &oMbx) == 0; }, [&] { return (size_t)pSlave->wNumAoeInitCmds; }},
        };
        for (const Builder& b : aBuilders) {
            /* grow each list to the point where the next call also grows its array */
            for (unsigned nRound = 0; nRound < 70; nRound++) {
                // Refuses the first, second and third allocation in turn. A builder that needs
                // fewer than n allocations in this call succeeds, and then its count must rise by
                // one.
                for (unsigned n = 1; n <= 3; n++) {
                    // Read again for each attempt, because an earlier one may have succeeded and
                    // changed the count.
                    size_t nBefore = b.fnCount();
                    FailAllocationNumber(n);
                    bool bOk = b.fnRun();
                    // Failing has to end before the next undisturbed call, or an allocation that
                    // was not reached here would fail there.
                    StopFailingAllocations();
                    if (!bOk) {
                        EXPECT_EQ(b.fnCount(), b.bEmptiedOnFailure ? 0 : nBefore) << b.szName << " allocation " << n;
                    } else {
                        EXPECT_EQ(b.fnCount(), nBefore + 1) << b.szName;
                    }
                }
                // An undisturbed call must work after the failures, which shows that the list is
                // still usable. It also adds an entry in each round, so that longer lists come to
                // the point of growing.
                ASSERT_TRUE(b.fnRun()) << b.szName;
            }
        }
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

} // namespace
