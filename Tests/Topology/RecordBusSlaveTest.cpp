/*
 * Recording the slaves that answer the scan: new slaves take a record and a
 * temporary address, a slave found again keeps its record, a station
 * address answered twice puts the first record on the duplicate list, a full
 * pool says so; the clean-ups around a scan that extends the configuration;
 * the topology print.
 */
#include "TopologyRig.h"

#include <array>

#include "EcError.h"

namespace {

/* ESC information of a slave: type, FMMUs, station address */
std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> EscInfo(EC_T_BYTE byType, EC_T_WORD wStation)
{
    std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aInfo = {};
    aInfo[0]  = byType;
    aInfo[4]  = 8;
    aInfo[16] = (EC_T_BYTE)wStation;
    aInfo[17] = (EC_T_BYTE)(wStation >> 8);
    return aInfo;
}

/* one scan's recording of the slaves at positions 0 .. n-1 */
void Record(CEcBusTopology& t, const std::vector<std::array<EC_T_BYTE, EC_BS_DLINFO_LEN>>& aSlaves)
{
    t.RecordBusSlavePrepare();
    for (CEcBusSlave* p = t.m_pBusSlaveRoot; p != nullptr; p = p->m_pNext) {
        p->m_dwScanStatus = EC_BS_SCANSTATUS_UNANSWERED;
    }
    for (size_t i = 0; i < aSlaves.size(); i++) {
        std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aInfo = aSlaves[i];
        ASSERT_EQ(EC_E_NOERROR, t.RecordBusSlave((EC_T_WORD)(0 - i), aInfo.data())) << i;
    }
}

/* the slaves an earlier scan found at 0x1001, 0x1002, ... (types 0x11, 0x12, ...), not answered yet in this one */
std::vector<CEcBusSlave*> KnownSlaves(TopologyRig& r, EC_T_WORD wCount)
{
    std::vector<CEcBusSlave*> aKnown;
    for (EC_T_WORD i = 0; i < wCount; i++) {
        CEcBusSlave* p = r.AppendBusSlave((EC_T_WORD)(0x1001 + i));
        std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aInfo = EscInfo((EC_T_BYTE)(0x11 + i), (EC_T_WORD)(0x1001 + i));
        p->SetDlInfo(aInfo.data());
        p->m_dwScanStatus = EC_BS_SCANSTATUS_UNANSWERED;
        aKnown.push_back(p);
    }
    return aKnown;
}

std::vector<CEcBusSlave*> List(const CEcBusTopology& t)
{
    std::vector<CEcBusSlave*> aList;
    for (CEcBusSlave* p = t.m_pBusSlaveRoot; p != nullptr; p = p->m_pNext) {
        aList.push_back(p);
    }
    return aList;
}

} // namespace

TEST(RecordBusSlave, NewSlavesAreListedInBusOrderWithConsecutiveTemporaryAddresses)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    t.FreeRangeSet(0, 0x2000, 0x2FFF);
    Record(t, {EscInfo(0x11, 0), EscInfo(0x12, 0), EscInfo(0x13, 0)});
    std::vector<CEcBusSlave*> aList = List(t);
    ASSERT_EQ(3u, aList.size());
    EXPECT_EQ(3u, t.m_dwBusSlaves);
    for (EC_T_DWORD i = 0; i < 3; i++) {
        EXPECT_EQ(i, aList[i]->m_dwBusIndex);
        EXPECT_EQ(0x11 + i, aList[i]->m_byType);
        EXPECT_EQ(0x2000 + i, aList[i]->m_wSlaveTmpFixAddr);
        EXPECT_EQ(EC_BS_SCANSTATUS_UNDECIDED, aList[i]->m_dwScanStatus);
        CEcBusSlave* pByIndex = nullptr;
        EXPECT_TRUE(t.m_pBusSlavesByIndex->Lookup(i, pByIndex));
        EXPECT_EQ(aList[i], pByIndex);
    }
    EXPECT_EQ(nullptr, t.m_pBusSlaveCur); /* the cursor went past the last one */
}

TEST(RecordBusSlave, RepliesOutOfOrderStillListTheSlavesInBusOrder)
{
    /* the slave reads of a long line span several frames: one late or sent again brings its replies after those
     * of the frames behind it */
    struct Case
    {
        const char*         szName;
        std::vector<size_t> aOrder; /* the positions in the order their replies are taken */
    };
    std::vector<size_t> aSecondFirst, aReversed, aMiddleLate;
    for (size_t i = 47; i < 100; i++) {
        aSecondFirst.push_back(i);
    }
    for (size_t i = 0; i < 47; i++) {
        aSecondFirst.push_back(i);
    }
    for (size_t i = 100; i > 0; i--) {
        aReversed.push_back(i - 1);
    }
    for (size_t i = 0; i < 100; i++) {
        if ((i < 47) || (i >= 94)) {
            aMiddleLate.push_back(i);
        }
    }
    for (size_t i = 47; i < 94; i++) {
        aMiddleLate.push_back(i);
    }
    for (const Case& c : {Case{"second frame first", aSecondFirst}, Case{"reversed", aReversed},
                          Case{"middle frame late", aMiddleLate}}) {
        SCOPED_TRACE(c.szName);
        TopologyRig     r(false);
        CEcBusTopology& t = *r.pTopo;
        t.FreeRangeSet(0, 0x2000, 0x2FFF);
        t.RecordBusSlavePrepare();
        for (size_t nPos : c.aOrder) {
            std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aInfo = EscInfo((EC_T_BYTE)(nPos + 1), 0);
            ASSERT_EQ(EC_E_NOERROR, t.RecordBusSlave((EC_T_WORD)(0 - nPos), aInfo.data())) << nPos;
        }
        std::vector<CEcBusSlave*> aList = List(t);
        ASSERT_EQ(100u, aList.size());
        EXPECT_EQ(100u, t.m_dwBusSlaves);
        for (EC_T_DWORD i = 0; i < 100; i++) {
            EXPECT_EQ(i, aList[i]->m_dwBusIndex) << i;
            EXPECT_EQ(i + 1, aList[i]->m_byType) << i;
        }
    }
}

/* a scan found three slaves; the next one finds a new slave (type 0x20) among or behind them, and the replies of
 * its frames come out of bus order: every slave ends at its bus position, the known ones as the same records */
TEST(RecordBusSlave, ANewSlaveAmongOrBehindKnownOnesTakesItsPlaceWhateverOrderTheRepliesComeIn)
{
    using Reply = std::pair<size_t, std::array<EC_T_BYTE, EC_BS_DLINFO_LEN>>;
    const int C_nNew = -1;
    const struct
    {
        const char*          szCase;
        std::array<Reply, 4> aReplies; /* bus position and ESC information, in the order they arrive */
        std::array<int, 4>   anOrder;  /* the list in bus order: the known slave's index, or the new one */
    } aCases[] = {
        {"between the first and the second, its frame answered late",
         {{{2, EscInfo(0x12, 0x1002)}, {3, EscInfo(0x13, 0x1003)}, {0, EscInfo(0x11, 0x1001)}, {1, EscInfo(0x20, 0)}}},
         {0, C_nNew, 1, 2}},
        {"behind them, its frame answered first",
         {{{3, EscInfo(0x20, 0)}, {0, EscInfo(0x11, 0x1001)}, {1, EscInfo(0x12, 0x1002)}, {2, EscInfo(0x13, 0x1003)}}},
         {0, 1, 2, C_nNew}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        TopologyRig     r(false);
        CEcBusTopology& t = *r.pTopo;
        t.FreeRangeSet(0, 0x2000, 0x2FFF);
        const std::vector<CEcBusSlave*> aKnown = KnownSlaves(r, 3);
        t.RecordBusSlavePrepare();
        for (Reply oReply : c.aReplies) {
            ASSERT_EQ(EC_E_NOERROR, t.RecordBusSlave((EC_T_WORD)(0 - oReply.first), oReply.second.data()));
        }
        std::vector<CEcBusSlave*> aList = List(t);
        ASSERT_EQ(4u, aList.size());
        EXPECT_EQ(4u, t.m_dwBusSlaves);
        for (EC_T_DWORD i = 0; i < 4; i++) {
            if (c.anOrder[i] == C_nNew) {
                EXPECT_EQ(0x20, aList[i]->m_byType) << i;
            } else {
                EXPECT_EQ(aKnown[(size_t)c.anOrder[i]], aList[i]) << i;
            }
            EXPECT_EQ(i, aList[i]->m_dwBusIndex) << i;
        }
    }
}

TEST(RecordBusSlave, ASlaveFoundAgainKeepsItsRecordAndItsConfiguredAddress)
{
    TopologyRig     r;
    CEcBusTopology& t = *r.pTopo;
    t.FreeRangeSet(0, 0x2000, 0x2FFF);
    EC_T_WORD wCfgAddr = r.Cfg(0)->GetCfgFixedAddr();
    CEcBusSlave* pKnown = r.AppendBusSlave(wCfgAddr);
    std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aInfo = EscInfo(0x11, wCfgAddr);
    pKnown->SetDlInfo(aInfo.data());
    TopologyRig::Pair(pKnown, r.Cfg(0));
    pKnown->m_wSlaveTmpFixAddr = 0x2000; /* from an earlier scan */

    /* the known slave again, and a new one behind it */
    Record(t, {aInfo, EscInfo(0x22, 0)});
    std::vector<CEcBusSlave*> aList = List(t);
    ASSERT_EQ(2u, aList.size());
    EXPECT_EQ(pKnown, aList[0]);
    /* it holds its configured address already: it keeps it, and the address of the earlier scan goes to the new
     * slave without a clash */
    EXPECT_EQ(wCfgAddr, pKnown->m_wSlaveTmpFixAddr);
    EXPECT_EQ(0x2000, aList[1]->m_wSlaveTmpFixAddr);
    EXPECT_EQ(ePRESENT, r.Cfg(0)->m_ePresenceOnBus);
}

TEST(RecordBusSlave, OneAddressAnsweredTwiceMakesTheFirstRecordADuplicate)
{
    TopologyRig     r;
    CEcBusTopology& t = *r.pTopo;
    EC_T_WORD wCfgAddr = r.Cfg(0)->GetCfgFixedAddr();
    CEcBusSlave* pFirst = r.AppendBusSlave(wCfgAddr);
    std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aInfo = EscInfo(0x11, wCfgAddr);
    pFirst->SetDlInfo(aInfo.data());
    TopologyRig::Pair(pFirst, r.Cfg(0));

    Record(t, {aInfo, aInfo});
    std::vector<CEcBusSlave*> aList = List(t);
    ASSERT_EQ(2u, aList.size());
    EXPECT_EQ(2u, t.m_dwBusSlaves);
    EXPECT_EQ(pFirst, t.m_pBusSlaveDuplicate);
    EXPECT_EQ(pFirst, pFirst->m_pBusSlaveDuplicate);
    for (EC_T_DWORD i = 0; i < 2; i++) {
        EXPECT_NE(pFirst, aList[i]);
        EXPECT_EQ(pFirst, aList[i]->m_pBusSlaveDuplicate);
        EXPECT_EQ(i, aList[i]->m_dwBusIndex);
    }
    EXPECT_NE(aList[0]->m_wSlaveTmpFixAddr, aList[1]->m_wSlaveTmpFixAddr);
}

TEST(RecordBusSlave, AFullPoolSaysTheMaximumIsExceeded)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool(2, EC_FALSE));
    Record(t, {EscInfo(1, 0), EscInfo(2, 0)});
    std::array<EC_T_BYTE, EC_BS_DLINFO_LEN> aThird = EscInfo(3, 0);
    EXPECT_EQ(EC_E_MAX_BUS_SLAVES_EXCEEDED, t.RecordBusSlave((EC_T_WORD)(0 - 2), aThird.data()));
    EXPECT_EQ(2u, t.m_dwBusSlaves);
}

TEST(RecordBusSlave, CleanUpsAroundExtendingTheConfigurationKeepTheConfiguredSlaves)
{
    TopologyRig     r;
    CEcBusTopology& t = *r.pTopo;
    CEcBusSlave* pUnexpected = r.AppendBusSlave(0x3000);
    CEcBusSlave* pCfg0       = r.AppendBusSlave(0x1001);
    CEcBusSlave* pCfg1       = r.AppendBusSlave(0x1002);
    TopologyRig::Pair(pCfg0, r.Cfg(0));
    TopologyRig::Pair(pCfg1, r.Cfg(1));

    t.DeleteUnexpectedBusSlaves();
    EXPECT_EQ((std::vector<CEcBusSlave*>{pCfg0, pCfg1}), List(t));
    EXPECT_EQ(2u, t.m_dwBusSlaves);
    CEcBusSlave* pFound = nullptr;
    EXPECT_FALSE(t.m_pBusSlavesByFixedAddress->Lookup(0x3000, pFound));
    EXPECT_TRUE(t.m_pBusSlavesByIndex->Lookup(0, pFound));
    EXPECT_EQ(pCfg0, pFound);
    EXPECT_TRUE(t.m_pBusSlavesByIndex->Lookup(1, pFound));
    EXPECT_EQ(pCfg1, pFound);
    EXPECT_FALSE(t.m_pBusSlavesByIndex->Lookup(2, pFound));
    EXPECT_EQ(1u, pCfg0->m_dwBusIndex); /* its own index is left as it was */
    (void)pUnexpected;

    /* plain records are kept and re-keyed by the second clean-up */
    t.RemoveBusSlaveGenEniFromList();
    EXPECT_EQ(2u, t.m_dwBusSlaves);
    EXPECT_TRUE(t.m_pBusSlavesByIndex->Lookup(0, pFound));
    EXPECT_EQ(pCfg0, pFound);
}

TEST(RecordBusSlave, ConfigurationGeneratingRecordsLeaveTheListAfterTheExtendingScan)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool(4, EC_TRUE));
    Record(t, {EscInfo(1, 0), EscInfo(2, 0)});
    ASSERT_NE(nullptr, t.m_pBusSlaveRoot->GetBusSlaveGenEni());
    CEcBusSlave* pFree = t.m_poBusSlavesPoolFree;
    t.RemoveBusSlaveGenEniFromList();
    EXPECT_EQ(nullptr, t.m_pBusSlaveRoot);
    EXPECT_EQ(0u, t.m_dwBusSlaves);
    EXPECT_EQ(pFree, t.m_poBusSlavesPoolFree); /* not given back to the free list */
    CEcBusSlave* pFound = nullptr;
    EXPECT_FALSE(t.m_pBusSlavesByIndex->Lookup(0, pFound));
}

TEST(RecordBusSlave, TopologyPrintHasOneLinePerSlaveAndAClosingLine)
{
    TopologyRig r;
    r.pTopo->m_oLogParms.dwLogLevel = EC_LOG_LEVEL_VERBOSE;
    r.pTopo->m_oLogParms.pfLogMsg   = r.oParms.LogParms.pfLogMsg;
    r.pTopo->m_oLogParms.pLogContext = r.oParms.LogParms.pLogContext;
    CEcBusSlave* pCfg0       = r.AppendBusSlave(0x1001);
    CEcBusSlave* pUnexpected = r.AppendBusSlave(0x3000);
    TopologyRig::Pair(pCfg0, r.Cfg(0));
    pCfg0->m_apBusSlaveChildren[1] = pUnexpected;
    pCfg0->m_wFlagField            = EC_BSFLAG_LINE_CROSSED;
    r.pTopo->m_pBusSlaveMainPort   = pCfg0;
    r.pTopo->PrintTopologyTest(r.pTopo->m_pBusSlaveRoot);
    std::string oCfgLine = std::to_string(r.Cfg(0)->GetCfgFixedAddr()) + ", 0,{  -1, 12288,    0,    0}, 0x00000001}, /* " +
                           r.Cfg(0)->GetName() + " */";
    EXPECT_TRUE(r.Logged(oCfgLine)) << oCfgLine;
    EXPECT_TRUE(r.Logged("-12288, 0,{   0,    0,    0,    0}, 0x00000000}, /* unknown slave */"));
    EXPECT_TRUE(r.Logged("**************************************************"));
}
