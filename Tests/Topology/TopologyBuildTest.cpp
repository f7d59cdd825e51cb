/*
 * Topology building on hand-built buses: each bus slave gets the port states
 * and receive times a frame walking the wire in processing order would leave
 * (a line, a branch through a junction, a star, a crossed cable, short EBUS
 * loops, cable redundancy), and the tree built from them is compared with the
 * wiring. Also the merge of a slave recorded twice.
 */
#include "TopologyRig.h"

#include <vector>

#include "EcError.h"

namespace {

const EC_T_WORD C_wNone = EC_BS_NO_PORT;

/* one way along a cable between two slaves: a slave behind a port is more than a short loop away */
const EC_T_DWORD C_dwCableNs = 100;

/* one slave of a hand-built bus, listed in bus-index order (the order a frame reaches them) */
struct Wire
{
    int       iParent;       /* -1: behind the master */
    EC_T_WORD wPortAtParent;
    EC_T_WORD wInPort;       /* the port the cable from the parent enters */
    EC_T_WORD wOpenPort;     /* a connected port with only a short loop behind it (C_wNone: none) */
    EC_T_DWORD dwOpenLoopNs;
};

Wire W(int iParent, EC_T_WORD wPortAtParent, EC_T_WORD wInPort = 0)
{
    return Wire{iParent, wPortAtParent, wInPort, C_wNone, 0};
}

/* DL status bits of a connected port (link and communication, loop open) */
EC_T_WORD Connected(EC_T_WORD wPort)
{
    return (EC_T_WORD)((1 << (4 + wPort)) | (1 << (9 + 2 * wPort)));
}

class BuildRig : public TopologyRig
{
public:
    BuildRig() : TopologyRig(false) {}

    /* the slaves with the port states and receive times the wiring gives, then the topology built */
    void Build(const std::vector<Wire>& aWires, EC_T_BYTE byPortDesc = 0)
    {
        a = aWires;
        for (size_t i = 0; i < a.size(); i++) {
            CEcBusSlave* p = AppendBusSlave((EC_T_WORD)(0x1001 + i));
            p->SetPortDescriptor(byPortDesc);
            p->m_wFlagField |= EC_BSFLAG_RECV_TIMES_READABLE | EC_BSFLAG_RECV_TIMES_PLAUSIBLE;
            aBus.push_back(p);
        }
        for (size_t i = 0; i < a.size(); i++) {
            EC_T_WORD wDl = Connected(a[i].wInPort);
            for (size_t c = 0; c < a.size(); c++) {
                if (a[c].iParent == (int)i) {
                    wDl |= Connected(a[c].wPortAtParent);
                }
            }
            if (a[i].wOpenPort != C_wNone) {
                wDl |= Connected(a[i].wOpenPort);
            }
            aBus[i]->SetPortSetting(wDl);
        }
        Walk(0, 0);
        pTopo->m_dwSlavesAtStart             = (EC_T_DWORD)a.size();
        pTopo->m_bIsSendEnabledOnMainAtStart = EC_TRUE;
        pTopo->BuildBusTopologyPrepare(EC_TRUE);
        for (CEcBusSlave* p : aBus) {
            pTopo->BuildBusTopology(p);
        }
    }

    /* the frame enters slave i at its input port at time t and leaves it there again: the time returned */
    EC_T_DWORD Walk(size_t i, EC_T_DWORD t)
    {
        CEcBusSlave* p = aBus[i];
        p->m_adwRecvTime[a[i].wInPort] = t;
        t += 10;
        static const EC_T_WORD awOrder[] = {0, 3, 1, 2};
        EC_T_WORD wStart = 0;
        while (awOrder[wStart] != a[i].wInPort) {
            wStart++;
        }
        for (EC_T_WORD k = 1; k < 4; k++) {
            EC_T_WORD wPort = awOrder[(wStart + k) % 4];
            for (size_t c = 0; c < a.size(); c++) {
                if ((a[c].iParent == (int)i) && (a[c].wPortAtParent == wPort)) {
                    t = Walk(c, t + C_dwCableNs) + C_dwCableNs;
                    p->m_adwRecvTime[wPort] = t;
                }
            }
            if (a[i].wOpenPort == wPort) {
                t += a[i].dwOpenLoopNs;
                p->m_adwRecvTime[wPort] = t;
            }
        }
        return t;
    }

    /* every slave hangs at its parent's port as wired, entering at port 0 */
    void ExpectWiring()
    {
        for (size_t i = 0; i < a.size(); i++) {
            SCOPED_TRACE(i);
            CEcBusSlave* p = aBus[i];
            EXPECT_EQ(0, p->m_wFlagField & EC_BSFLAG_LINE_CROSSED);
            EXPECT_EQ(a[i].wInPort, p->m_wInputPort);
            if (a[i].iParent < 0) {
                EXPECT_EQ(C_wNone, p->m_wPortAtParent);
                continue;
            }
            CEcBusSlave* pParent = aBus[a[i].iParent];
            EXPECT_EQ(a[i].wInPort, p->m_wParentPort);
            EXPECT_EQ(pParent, p->m_apBusSlaveChildren[p->m_wParentPort]);
            EXPECT_EQ(a[i].wPortAtParent, p->m_wPortAtParent);
            EXPECT_EQ(p, pParent->m_apBusSlaveChildren[a[i].wPortAtParent]);
        }
    }

    std::vector<Wire>         a;
    std::vector<CEcBusSlave*> aBus;
};

} // namespace

TEST(TopologyBuild, TreesFollowTheWiring)
{
    struct Case
    {
        const char*       szName;
        std::vector<Wire> aWires;
    };
    const Case aCases[] = {
        {"line", {W(-1, 0), W(0, 1), W(1, 1), W(2, 1)}},
        /* a junction with ports 0, 3 and 1 connected: the slaves behind port 3 come first */
        {"branch", {W(-1, 0), W(0, 1), W(1, 3), W(2, 1), W(1, 1), W(4, 1)}},
        {"star", {W(-1, 0), W(0, 3), W(0, 1), W(0, 2), W(3, 1)}},
        /* a branch below a branch, then back to the first junction */
        {"nested", {W(-1, 0), W(0, 3), W(1, 3), W(1, 1), W(0, 1)}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        BuildRig r;
        r.Build(c.aWires);
        r.ExpectWiring();
        /* the first slave holds the main link at its port 0, which is taken */
        EXPECT_EQ(r.aBus[0], r.pTopo->m_pBusSlaveMainPort);
        EXPECT_NE(0, r.aBus[0]->m_awLinkPort[0] & EC_BSPORT_TAKEN);
        EXPECT_EQ(r.aBus[0], r.pTopo->m_pBusSlaveTopoMainRoot);
    }
}

TEST(TopologyBuild, BranchingSlavesAndTheirDelaysAreFound)
{
    BuildRig r;
    r.Build({W(-1, 0), W(0, 1), W(1, 3), W(2, 1), W(1, 1), W(4, 1)});
    EXPECT_NE(0, r.aBus[1]->m_wFlagField & EC_BSFLAG_BRANCHING);
    EXPECT_EQ(0, r.aBus[0]->m_wFlagField & EC_BSFLAG_BRANCHING);
    /* the loop time behind a slave and behind each of its ports */
    EXPECT_GT(r.aBus[0]->m_dwSlaveDelay, r.aBus[1]->m_dwSlaveDelay);
    EXPECT_EQ(r.aBus[1]->m_adwRecvTime[1] - r.aBus[1]->m_adwRecvTime[0], r.aBus[1]->m_dwSlaveDelay);
    EXPECT_EQ(r.aBus[1]->m_adwRecvTime[1] - r.aBus[1]->m_adwRecvTime[3], r.aBus[1]->m_adwPortDelay[1]);
    /* a second build of the same bus gives the same delays (they are not added up) */
    EC_T_DWORD dwDelay = r.aBus[1]->m_dwSlaveDelay;
    r.pTopo->BuildBusTopologyPrepare(EC_TRUE);
    for (CEcBusSlave* p : r.aBus) {
        r.pTopo->BuildBusTopology(p);
    }
    EXPECT_EQ(dwDelay, r.aBus[1]->m_dwSlaveDelay);
    r.ExpectWiring();
}

TEST(TopologyBuild, ACrossedCableIsFlaggedAndPlacedByItsDelay)
{
    BuildRig r;
    /* the cable from slave 1 enters slave 2 at port 1; slave 3 hangs at slave 2's port 0 */
    r.Build({W(-1, 0), W(0, 1), W(1, 1, 1), W(2, 0)});
    CEcBusSlave* pCrossed = r.aBus[2];
    EXPECT_NE(0, pCrossed->m_wFlagField & EC_BSFLAG_LINE_CROSSED);
    /* the port that saw the frame first is its input port */
    EXPECT_EQ(1, pCrossed->m_wInputPort);
    for (size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(0, r.aBus[i]->m_wFlagField & EC_BSFLAG_LINE_CROSSED) << i;
    }
    /* still below slave 1's port 1, and slave 3 below it */
    EXPECT_EQ(r.aBus[1], pCrossed->m_apBusSlaveChildren[pCrossed->m_wParentPort]);
    EXPECT_EQ(pCrossed, r.aBus[1]->m_apBusSlaveChildren[1]);
    EXPECT_EQ(pCrossed, r.aBus[3]->m_apBusSlaveChildren[r.aBus[3]->m_wParentPort]);
}

TEST(TopologyBuild, AShortEbusLoopTakesThePortWithoutAChild)
{
    struct Case
    {
        EC_T_DWORD dwLoopNs;
        bool       bShort;
    };
    for (const Case& c : {Case{150, true}, Case{200, false}}) {
        SCOPED_TRACE(c.dwLoopNs);
        BuildRig r;
        Wire     oJunction = W(0, 1);
        oJunction.wOpenPort    = 3;
        oJunction.dwOpenLoopNs = c.dwLoopNs;
        /* EBUS on every port */
        r.Build({W(-1, 0), oJunction, W(1, 1)}, 0xAA);
        CEcBusSlave* p = r.aBus[1];
        EXPECT_EQ(c.dwLoopNs, p->m_adwPortDelay[3]);
        EXPECT_EQ(c.bShort, (p->m_awLinkPort[3] & EC_BSPORT_EBUS_SHORT_LOOP) != 0);
        /* a free port is the first place in the processing order a slave may hang at */
        EXPECT_EQ(c.bShort ? nullptr : r.aBus[2], p->m_apBusSlaveChildren[3]);
        EXPECT_EQ(c.bShort ? r.aBus[2] : nullptr, p->m_apBusSlaveChildren[1]);
    }
}

TEST(TopologyBuild, TheRedundancyLinkIsTheFirstFreePortAboveTheLastSlave)
{
    BuildRig r;
    r.pDevice->SetRedConfigured(EC_TRUE);
    r.pTopo->m_bIsSendEnabledOnRedAtStart = EC_TRUE;
    /* the redundancy cable comes back to port 1 of the last slave of the line */
    Wire oLast        = W(1, 1);
    oLast.wOpenPort    = 1;
    oLast.dwOpenLoopNs = 500;
    r.Build({W(-1, 0), W(0, 1), oLast});
    EXPECT_EQ(r.aBus[2], r.pTopo->m_pBusSlaveRedPort);
    EXPECT_EQ(1, r.pTopo->m_wRedPort);
    EXPECT_EQ(r.aBus[0], r.pTopo->m_pBusSlaveMainPort);
}

TEST(TopologyBuild, ASlaveRecordedTwiceKeepsOneRecordThatEverythingPointsAt)
{
    BuildRig r;
    r.Build({W(-1, 0), W(0, 1), W(1, 1)});

    /* the record of a slave known from an earlier scan at station address 0x0777, paired with a configured
     * slave. This scan found two slaves answering at 0x0777: the old record left the list, both places got
     * fresh records with temporary addresses (0x1002 at its old place below slave 0's port 1, 0x1003 for the
     * newcomer), each linked to it */
    EC_T_ENI_SLAVE oEni;
    memset(&oEni, 0, sizeof(oEni));
    oEni.wPhysAddr                = 0x0777;
    CEcSlave*    pCfg             = r.AddCfgSlave(&oEni);
    CEcBusSlave* pOld             = r.pTopo->NewBusSlave();
    pOld->m_dwBusIndex            = 7;
    pOld->m_wStationFixedAddress  = 0x0777;
    pOld->m_dwProductCode         = 0x07D43052;
    pOld->m_wFlagField           &= (EC_T_WORD)~EC_BSFLAG_NEW;
    pOld->m_wParentPort           = 0;
    pOld->m_wPortAtParent         = 1;
    pOld->m_apBusSlaveChildren[0] = r.aBus[0];
    pOld->m_pBusSlaveDuplicate    = pOld;
    pOld->m_pNext                 = nullptr;
    TopologyRig::Pair(pOld, pCfg);
    ASSERT_TRUE(r.pTopo->m_pBusSlavesByFixedAddress->Add(0x0777, pOld));
    ASSERT_TRUE(r.pTopo->m_pBusSlavesByIndex->Add(7, pOld));
    r.pTopo->m_pBusSlaveDuplicate   = pOld;
    r.aBus[1]->m_pBusSlaveDuplicate = pOld;
    r.aBus[2]->m_pBusSlaveDuplicate = pOld;

    r.pTopo->BuildBusTopologyPrepare(EC_TRUE);
    for (CEcBusSlave* p : r.aBus) {
        r.pTopo->BuildBusTopology(p);
    }

    CEcBusSlave* pNow = r.aBus[1];
    /* the record in the list stands for the slave: its history from the old record, its place and address now */
    EXPECT_EQ(pCfg, pNow->m_pCfgSlave);
    EXPECT_EQ(pNow, pCfg->m_pBusSlave);
    EXPECT_EQ(0x07D43052u, pNow->m_dwProductCode);
    EXPECT_EQ(0, pNow->m_wFlagField & EC_BSFLAG_NEW);
    EXPECT_EQ(0x1002, pNow->m_wStationFixedAddress);
    EXPECT_EQ(1u, pNow->m_dwBusIndex);
    EXPECT_EQ(r.aBus[0], pNow->m_apBusSlaveChildren[0]);
    EXPECT_EQ(r.aBus[2], pNow->m_apBusSlaveChildren[1]);
    EXPECT_NE(0, pNow->m_awLinkPort[1] & EC_BSPORT_CONNECTED);
    EXPECT_EQ(pNow, r.aBus[0]->m_pNext);
    EXPECT_EQ(r.aBus[2], pNow->m_pNext);
    EXPECT_EQ(nullptr, pNow->m_pBusSlaveDuplicate);
    /* the newcomer stays a slave of its own */
    EXPECT_EQ(nullptr, r.aBus[2]->m_pCfgSlave);
    EXPECT_EQ(nullptr, r.aBus[2]->m_pBusSlaveDuplicate);
    /* the old record is back in the pool and no table points at it */
    EXPECT_EQ(nullptr, r.pTopo->m_pBusSlaveDuplicate);
    CEcBusSlave* pFound = nullptr;
    EXPECT_FALSE(r.pTopo->m_pBusSlavesByFixedAddress->Lookup(0x0777, pFound));
    EXPECT_FALSE(r.pTopo->m_pBusSlavesByIndex->Lookup(7, pFound));
    EXPECT_TRUE(r.pTopo->m_pBusSlavesByFixedAddress->Lookup(0x1002, pFound));
    EXPECT_EQ(pNow, pFound);
    EXPECT_EQ(pOld, r.pTopo->NewBusSlave());
}

TEST(TopologyBuild, ADuplicateAtAnotherPlaceIsNotMergedAndLeavesNothingBehind)
{
    BuildRig r;
    r.Build({W(-1, 0), W(0, 1)});
    EC_T_ENI_SLAVE oEni;
    memset(&oEni, 0, sizeof(oEni));
    CEcSlave*    pCfg          = r.AddCfgSlave(&oEni);
    CEcBusSlave* pOld          = r.pTopo->NewBusSlave();
    pOld->m_wStationFixedAddress = 0x0777;
    pOld->m_pBusSlaveDuplicate = pOld;
    pOld->m_pNext              = nullptr;
    TopologyRig::Pair(pOld, pCfg);
    ASSERT_TRUE(r.pTopo->m_pBusSlavesByFixedAddress->Add(0x0777, pOld));
    r.pTopo->m_pBusSlaveDuplicate   = pOld;
    r.aBus[1]->m_pBusSlaveDuplicate = pOld;

    r.pTopo->BuildBusTopologyPrepare(EC_TRUE);
    for (CEcBusSlave* p : r.aBus) {
        r.pTopo->BuildBusTopology(p);
    }
    /* it had no parent, the new one has: different places, no merge; the configured slave lost its record */
    EXPECT_EQ(nullptr, r.aBus[1]->m_pCfgSlave);
    EXPECT_EQ(nullptr, pCfg->m_pBusSlave);
    EXPECT_NE(ePRESENT, pCfg->m_ePresenceOnBus);
    CEcBusSlave* pFound = nullptr;
    EXPECT_FALSE(r.pTopo->m_pBusSlavesByFixedAddress->Lookup(0x0777, pFound));
    EXPECT_EQ(pOld, r.pTopo->NewBusSlave());
}

TEST(TopologyBuild, AJunctionLinkThatLostItsCableIsALineBreak)
{
    BuildRig r;
    r.pMaster->m_FeatureField.bJunctionRedundancyEnabled = EC_TRUE;
    r.Build({W(-1, 0), W(0, 1), W(1, 1)});
    /* the last build found a junction link at port 3 of slave 1 and one at slave 2's port 1 */
    r.aBus[1]->m_awLinkPort[3] |= EC_BSPORT_JUNCTION_RED_LINK;
    r.aBus[2]->m_awLinkPort[0] |= EC_BSPORT_JUNCTION_RED_LINE_BREAK;
    r.pTopo->BuildBusTopologyPrepare(EC_TRUE);
    for (CEcBusSlave* p : r.aBus) {
        r.pTopo->BuildBusTopology(p);
    }
    /* port 3 has no cable now: a line break there; slave 2's port 0 is connected again */
    EXPECT_EQ(EC_BSPORT_JUNCTION_RED_LINE_BREAK,
              r.aBus[1]->m_awLinkPort[3] & (EC_BSPORT_JUNCTION_RED_LINK | EC_BSPORT_JUNCTION_RED_LINE_BREAK));
    EXPECT_EQ(0, r.aBus[2]->m_awLinkPort[0] & EC_BSPORT_JUNCTION_RED_LINE_BREAK);
    r.ExpectWiring();
}
