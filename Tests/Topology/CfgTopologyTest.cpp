/*
 * The expected topology built from the configured slaves' previous ports,
 * its clearing, and the count of free hot-connect heads.
 */
#include "TopologyRig.h"

#include <vector>

#include "EcError.h"

namespace {

struct CfgEntry
{
    EC_T_WORD wPhysAddr;
    EC_T_WORD wPrevAddr;  /* 0: no previous port */
    EC_T_WORD wPrevPort;
    bool      bGroupHead;
};

std::vector<CEcSlave*> ListOf(const CEcSlaveList& oList)
{
    std::vector<CEcSlave*> a;
    for (CEcSlaveList::CNode* p = oList.GetFirstNode(); p != nullptr; p = p->pNext) {
        a.push_back(p->data);
    }
    return a;
}

class CfgRig : public TopologyRig
{
public:
    explicit CfgRig(const std::vector<CfgEntry>& aEntries) : TopologyRig(false), aEni(aEntries.size())
    {
        for (size_t i = 0; i < aEntries.size(); i++) {
            EC_T_ENI_SLAVE& o = aEni[i];
            memset(&o, 0, sizeof(o));
            o.wPhysAddr = aEntries[i].wPhysAddr;
            if (aEntries[i].wPrevAddr != 0) {
                o.wNumPreviousPorts                = 1;
                o.aoPreviousPort[0].wSlaveAddress = aEntries[i].wPrevAddr;
                o.aoPreviousPort[0].wPortNumber   = aEntries[i].wPrevPort;
            }
            CEcSlave* p          = AddCfgSlave(&o);
            p->m_bIsGHCGroupHead = aEntries[i].bGroupHead ? EC_TRUE : EC_FALSE;
        }
    }
    /* the master's slaves point into aEni: the master goes first */
    ~CfgRig() { pMaster.reset(); }

    std::vector<EC_T_ENI_SLAVE> aEni;
};

} // namespace

TEST(CfgTopology, PreviousPortsMakeTheExpectedNeighbours)
{
    CfgRig r({
        {0x1001, 0, 0, false},                               /* 0: first */
        {0x1002, 0x1001, 1, false},                          /* 1: behind port 1 of slave 0 */
        {0x1003, 0x1002, EC_CFG_PORT_EXCLUDED_FLAG, false},  /* 2: after slave 1, no port given */
        {0x1004, 0x1001, 3, true},                           /* 3: group head behind port 3 of slave 0 */
        {0x1005, 0, 0, false},                               /* 4: no previous port: the first slave now */
        {0x1006, 0x1001, 9, false},                          /* 5: a port no slave has */
        {0x1007, 0, 0, true},                                /* 6: group head without previous port */
    });
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SBCreateCfgTopology());
    CEcBusTopology& t = *r.pTopo;
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(4)}), ListOf(t.m_oFirstSlaveList));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(1)}), ListOf(r.Cfg(0)->m_aoPossiblePortChildrenList[1]));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(3)}), ListOf(r.Cfg(0)->m_aoPossiblePortChildrenList[3]));
    EXPECT_TRUE(r.Cfg(0)->m_aoPossiblePortChildrenList[0].IsEmpty());
    EXPECT_TRUE(r.Cfg(0)->m_aoPossiblePortChildrenList[2].IsEmpty());
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(2)}), ListOf(r.Cfg(1)->m_oPossibleBusChildrenList));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(3), r.Cfg(6)}), ListOf(t.m_oHCSlavesList));
    for (EC_T_DWORD i = 2; i < 7; i++) {
        for (const CEcSlaveList& oList : r.Cfg(i)->m_aoPossiblePortChildrenList) {
            EXPECT_TRUE(oList.IsEmpty()) << "slave " << i;
        }
    }

    /* heads without previous port and without bus slave: slave 6 */
    EXPECT_EQ(1u, t.CountUnusedFreeHookElements());
    CEcBusSlave oBus;
    r.Cfg(6)->m_pBusSlave = &oBus;
    EXPECT_EQ(0u, t.CountUnusedFreeHookElements());
    r.Cfg(6)->m_pBusSlave = nullptr;

    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SBDeleteCfgTopology());
    EXPECT_TRUE(t.m_oFirstSlaveList.IsEmpty());
    EXPECT_TRUE(t.m_oHCSlavesList.IsEmpty());
    EXPECT_TRUE(r.Cfg(0)->m_aoPossiblePortChildrenList[1].IsEmpty());
    EXPECT_TRUE(r.Cfg(1)->m_oPossibleBusChildrenList.IsEmpty());
    EXPECT_EQ(1, t.m_oSingleSlaveListCur.GetCount());
}

TEST(CfgTopology, TheFirstSlaveIsExpectedFirstWhenNoLaterOneQualifies)
{
    /* slave 3 names a previous slave that is not configured: it is nobody's child */
    CfgRig r({{0x1001, 0x2000, 0, false}, {0x1002, 0, 0, true}, {0x1003, 0x1001, 1, false}, {0x1004, 0x7777, 2, false}});
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(0)}), ListOf(r.pTopo->m_oFirstSlaveList));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(2)}), ListOf(r.Cfg(0)->m_aoPossiblePortChildrenList[1]));
    for (EC_T_DWORD i = 0; i < 4; i++) {
        EXPECT_TRUE(r.Cfg(i)->m_aoPossiblePortChildrenList[2].IsEmpty());
    }
}

TEST(CfgTopology, PreviousSlavesAreFoundByAddressInAnyOrder)
{
    /* addresses out of order, a previous slave listed after its child, and an address given twice: the slave
     * array's first holder of an address is the parent, as the master's own look-up finds it */
    CfgRig r({
        {0x2003, 0, 0, false},      /* 0 */
        {0x2001, 0x2003, 1, false}, /* 1 */
        {0x2002, 0x2004, 2, false}, /* 2: behind a slave listed later */
        {0x2004, 0x2001, 3, false}, /* 3 */
        {0x2001, 0x2003, 2, false}, /* 4: the address of slave 1 again */
        {0x2005, 0x2001, 1, false}, /* 5: behind slave 1, not slave 4 */
        {0x0FFF, 0x2000, 1, false}, /* 6: below every address, behind one that is not configured */
    });
    ASSERT_EQ(EC_E_NOERROR, r.pTopo->CreateCfgTopology());
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(1)}), ListOf(r.Cfg(0)->m_aoPossiblePortChildrenList[1]));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(4)}), ListOf(r.Cfg(0)->m_aoPossiblePortChildrenList[2]));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(5)}), ListOf(r.Cfg(1)->m_aoPossiblePortChildrenList[1]));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(3)}), ListOf(r.Cfg(1)->m_aoPossiblePortChildrenList[3]));
    EXPECT_EQ((std::vector<CEcSlave*>{r.Cfg(2)}), ListOf(r.Cfg(3)->m_aoPossiblePortChildrenList[2]));
    for (EC_T_DWORD i : {2u, 4u, 5u, 6u}) {
        for (const CEcSlaveList& oList : r.Cfg(i)->m_aoPossiblePortChildrenList) {
            EXPECT_TRUE(oList.IsEmpty()) << "slave " << i;
        }
    }
}
