/*
 * What the scan uses of its neighbours: the configured slaves' presence and
 * its report, identification and physics; the hot-connect groups (presence,
 * activity, expected working counters) and the ports hot connect closed; the
 * master's forwarders to the topology and its master-timer step.
 */
#include "TopologyRig.h"

#include <vector>

#include "EcError.h"
#include "EcHotConnect.h"
#include "EcSdoServ.h"

namespace {

/* a hot-connect group of the given configured slaves (the first heads it) with its working-counter shares */
class GroupRig : public TopologyRig
{
public:
    // The groups must exist before the shares and members are filled in, because SetShares and
    // SetMembers write straight into what GetGroup returns.
    GroupRig() : TopologyRig(true)
    {
        // The argument counts the groups besides group 0, so 1 yields two groups and 0 would still
        // yield group 0.
        EXPECT_EQ(EC_E_NOERROR, Hc().CreateHCGroups(1));
        Hc().m_apCmdDescList  = (EcCycCmdConfigDesc**)EcCfgAlloc(pMaster->GetMemLog(), 2 * sizeof(EcCycCmdConfigDesc*));
        Hc().m_dwCmdDescListLen = 2;
        Hc().m_dwCmdsInList   = 2;
        Hc().m_apCmdDescList[0] = &aCmd[0];
        Hc().m_apCmdDescList[1] = &aCmd[1];
        /* group 0: slave 0 adds 2 to command 0; group 1 (slaves 2, 3): optionally 1 to each command */
        SetShares(0, {{&aCmd[0], 2, EC_FALSE, EC_FALSE}});
        // In each entry the third value marks the share as optional. The fourth starts out false,
        // so the optional shares count only once their group becomes active.
        SetShares(1, {{&aCmd[0], 1, EC_TRUE, EC_FALSE}, {&aCmd[1], 1, EC_TRUE, EC_FALSE}});
        SetMembers(0, {Cfg(0), Cfg(1)});
        SetMembers(1, {Cfg(2), Cfg(3)});
        // The member list of a group and the group id of a slave are separate links. SetMembers
        // fills only the list, so the id is set here to let a slave find its group.
        for (CEcSlave* p : {Cfg(2), Cfg(3)}) {
            p->m_dwHCGroupId = 1;
        }
        Cfg(2)->m_bIsGHCGroupHead = EC_TRUE;
    }

    CEcHotConnect&         Hc() { return pMaster->m_oHotConnect; }
    EC_T_HOTCONNECT_GROUP* Group(EC_T_DWORD i) { return Hc().GetGroup(i); }

    void SetShares(EC_T_DWORD dwGroup, std::vector<EC_T_CYC_CMD_WKC_DESC_ENTRY> aShares)
    {
        // A share list ends with an entry whose command is null. The stored length includes it, so
        // the two shares of group 1 make three entries.
        aShares.push_back({nullptr, 0, EC_FALSE, EC_FALSE});
        EC_T_HOTCONNECT_GROUP* p = Group(dwGroup);
        p->dwMaxNumCycCmdWkcList = (EC_T_DWORD)aShares.size();
        p->aCycCmdWkcList = (EC_T_CYC_CMD_WKC_DESC_ENTRY*)EcCfgAlloc(pMaster->GetMemLog(),
                                                                     aShares.size() * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
        std::copy(aShares.begin(), aShares.end(), p->aCycCmdWkcList);
    }
    // Unlike the shares, the member list has no terminator, so dwGrpMembers is the exact number of
    // slaves. Only pointers are copied, and their order matters: the head comes first.
    void SetMembers(EC_T_DWORD dwGroup, const std::vector<CEcSlave*>& aMembers)
    {
        EC_T_HOTCONNECT_GROUP* p = Group(dwGroup);
        p->dwGrpMembers          = (EC_T_DWORD)aMembers.size();
        p->ppGroupMembers        = (CEcSlave**)EcCfgAlloc(pMaster->GetMemLog(), aMembers.size() * sizeof(CEcSlave*));
        std::copy(aMembers.begin(), aMembers.end(), p->ppGroupMembers);
    }

    // Zero-initialised, so the expected working counters start at 0 until a test sets or
    // recalculates them.
    EcCycCmdConfigDesc aCmd[2] = {};
};

} // namespace

TEST(ScanNeighbours, ConfiguredSlavePresenceIsValidAndReportedOncePerChange)
{
    /* what the first scan reports: a mandatory slave only when missing and not every slave must reach the
     * state, an optional one only when it is there; every later change is reported */
    struct Case
    {
        EC_T_DWORD dwGroup;
        bool       bAllMustReach;
        bool       bFirstPresent;
        bool       bFirstReported;
    };
    // The eight rows cover each combination of group 0 or 1, the must-reach setting and the first
    // presence.
    const Case aCases[] = {
        {0, true, true, false},  {0, true, false, false}, {0, false, true, false}, {0, false, false, true},
        {1, true, true, true},   {1, true, false, false}, {1, false, true, true},  {1, false, false, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "group " << c.dwGroup << " all must reach " << c.bAllMustReach
                                        << " first present " << c.bFirstPresent);
        // A fresh rig per row, because the slave must start with unknown presence and the sink
        // with no presence reports.
        TopologyRig r;
        CEcSlave*   pSlave = r.Cfg(1);
        r.pMaster->m_FeatureField.dwNotificationMask |= EC_NOTIFYMASK_SLAVE_PRESENCE;
        r.pMaster->m_FeatureField.bAllSlavesMustReachState = c.bAllMustReach ? EC_TRUE : EC_FALSE;
        // Here the group id alone makes the slave mandatory (0) or optional (1).
        pSlave->m_dwHCGroupId                              = c.dwGroup;
        CEcBusSlave oBus;
        // The position address counts down from zero in 16 bits, so bus index 3 gives 0 - 3 =
        // 0xFFFD. An absent slave is expected to have 1 instead.
        oBus.m_dwBusIndex   = 3;
        pSlave->m_pBusSlave = &oBus;
        EXPECT_EQ(eUNKNOWN, pSlave->m_ePresenceOnBus);
        pSlave->NotifyPresence(); /* nothing known yet */
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));

        size_t nReported = 0;
        bool   bFirst    = true;
        // First value, its opposite, then the first again: after the initial report, which depends
        // on the row, there are two real changes that must each be reported.
        for (bool bPresent : {c.bFirstPresent, !c.bFirstPresent, c.bFirstPresent}) {
            // Cleared by hand so that the check below proves SetSlavePresence sets it again.
            pSlave->m_bIsPresenceValid = EC_FALSE;
            pSlave->SetSlavePresence(bPresent ? EC_TRUE : EC_FALSE);
            EXPECT_EQ(bPresent ? ePRESENT : eABSENT, pSlave->m_ePresenceOnBus);
            EXPECT_EQ(bPresent ? 0xFFFD : 1, pSlave->m_wAutoIncAddr);
            EXPECT_TRUE(pSlave->m_bIsPresenceValid);
            pSlave->NotifyPresence();
            // The second call without a change in between must add no report.
            pSlave->NotifyPresence();
            // Running total of expected reports: 1, 2, 3 where the first presence is reported, 0,
            // 1, 2 where it is not.
            nReported += (bFirst && !c.bFirstReported) ? 0 : 1;
            bFirst = false;
            ASSERT_EQ(nReported, r.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
            // While nothing has been reported there is no record to look at, and Last would have
            // nothing to return.
            if (nReported != 0) {
                const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_SLAVE_PRESENCE);
                // The payload starts with the fixed address as a word, followed by the presence
                // byte at offset 2.
                EXPECT_EQ(pSlave->m_wFixedAddr, EcGetWord(pRec->aPayload.data()));
                EXPECT_EQ(bPresent ? 1 : 0, pRec->aPayload[2]);
            }
        }
        // The bus slave lives on the stack and is destroyed before the rig, so the link is cut
        // first to leave no dangling pointer.
        pSlave->m_pBusSlave = nullptr;
    }
}

TEST(ScanNeighbours, ConfiguredIdentificationAndPhysics)
{
    struct Case
    {
        const char* szPhysics;
        EC_T_BYTE   byDesc;
    };
    // Each letter fills two bits, the first letter the lowest: Y and H give 3, K gives 2, X gives
    // 0. "KKHY" is therefore 2 + (2 << 2) + (3 << 4) + (3 << 6) = 0xFA. A fifth letter has no room
    // in the byte and changes nothing.
    const Case aCases[] = {{"", 0x00}, {"Y", 0x03}, {"YK", 0x0B}, {"KKHY", 0xFA}, {"YXK", 0x23}, {"HHHHH", 0xFF}};
    EC_T_ENI_SLAVE oEni;
    memset(&oEni, 0, sizeof(oEni));
    // The slave keeps a pointer to the ENI entry, so later changes to oEni are seen without
    // building a new slave.
    CEcSlave oSlave(nullptr, &oEni, nullptr);
    for (const Case& c : aCases) {
        strcpy(oEni.szPhysics, c.szPhysics);
        EXPECT_EQ(c.byDesc, oSlave.GetPhysicsDesc()) << c.szPhysics;
    }

    // Both start at 1 so that the clearing of the address on failure becomes visible.
    EC_T_WORD wAdo = 1, wValue = 1;
    EXPECT_FALSE(oSlave.GetIdentification(&wAdo, &wValue));
    EXPECT_EQ(0, wAdo);
    oEni.wIdentificationAdo = 0x0012;
    // An address without a value is not an identification; both must be nonzero. The output
    // pointers may be null.
    EXPECT_FALSE(oSlave.GetIdentification(nullptr, nullptr));
    oEni.wIdentificationValue = 7;
    EXPECT_TRUE(oSlave.GetIdentification(&wAdo, nullptr));
    EXPECT_EQ(0x0012, wAdo);

    TopologyRig r(false);
    // Same identification address, different value: the first slave has 7 and this one 9, so the
    // lookup has to pass over the first.
    EC_T_ENI_SLAVE oOther = oEni;
    oOther.wIdentificationValue = 9;
    r.AddCfgSlave(&oEni);
    CEcSlave* pNine = r.AddCfgSlave(&oOther);
    EXPECT_EQ(pNine, r.pMaster->GetSlaveByIdentification(9));
    EXPECT_EQ(nullptr, r.pMaster->GetSlaveByIdentification(8));
    // A value of 0 means no identification and must not match a slave.
    EXPECT_EQ(nullptr, r.pMaster->GetSlaveByIdentification(0));
}

TEST(ScanNeighbours, GroupsComeAndGoWithTheirSlaves)
{
    GroupRig r;
    CEcHotConnect& hc = r.Hc();
    EXPECT_EQ(2u, hc.m_dwHotConGroupListLen);
    EXPECT_EQ(hcgrouptype_mandatory, r.Group(0)->oHCGroupType);
    EXPECT_EQ(nullptr, hc.GetGroup(2));

    /* head present: the group is active, its shares too */
    EC_T_HOTCONNECT_GROUP* pGroup = r.Group(1);
    r.Cfg(2)->SetSlavePresence(EC_TRUE);
    EXPECT_TRUE(pGroup->bGroupActive);
    EXPECT_TRUE(pGroup->aCycCmdWkcList[1].bActive);
    /* the last member evaluated after the head: complete and present */
    r.Cfg(3)->SetSlavePresence(EC_TRUE);
    hc.RefreshCfgSlavePresence(r.Cfg(2));
    hc.RefreshCfgSlavePresence(r.Cfg(3));
    EXPECT_TRUE(pGroup->bGroupComplete);
    EXPECT_TRUE(pGroup->bGroupPresent);

    /* a member missing: incomplete, still present while not all slaves must reach the state */
    r.pMaster->m_FeatureField.bAllSlavesMustReachState = EC_FALSE;
    // Reset by hand, so that a true result below can only come from the refresh and not from the
    // earlier step.
    pGroup->bGroupPresent = EC_FALSE;
    r.Cfg(3)->SetSlavePresence(EC_FALSE);
    hc.RefreshCfgSlavePresence(r.Cfg(2));
    hc.RefreshCfgSlavePresence(r.Cfg(3));
    EXPECT_FALSE(pGroup->bGroupComplete);
    EXPECT_TRUE(pGroup->bGroupPresent);
    pGroup->bGroupPresent = EC_FALSE;
    r.pMaster->m_FeatureField.bAllSlavesMustReachState = EC_TRUE;
    hc.RefreshCfgSlavePresence(r.Cfg(2));
    hc.RefreshCfgSlavePresence(r.Cfg(3));
    EXPECT_FALSE(pGroup->bGroupPresent);
    /* a member that may stay absent (ignored, held in INIT) keeps the group complete */
    r.Cfg(3)->m_bIgnoreAbsence = EC_TRUE;
    r.Cfg(3)->m_eMaxState      = eEcatState_INIT;
    hc.RefreshCfgSlavePresence(r.Cfg(2));
    hc.RefreshCfgSlavePresence(r.Cfg(3));
    EXPECT_TRUE(pGroup->bGroupPresent);

    /* the head gone: the group goes and is no longer active */
    pGroup->bGroupTargStateSet = EC_TRUE;
    r.Cfg(2)->SetSlavePresence(EC_FALSE);
    hc.RefreshCfgSlavePresence(r.Cfg(2));
    EXPECT_FALSE(pGroup->bGroupPresent);
    EXPECT_FALSE(pGroup->bGroupTargStateSet);
    EXPECT_FALSE(pGroup->bGroupActive);
    EXPECT_FALSE(pGroup->aCycCmdWkcList[0].bActive);

    /* group 0 never becomes present this way, a slave of no known group changes nothing */
    r.Cfg(0)->SetSlavePresence(EC_TRUE);
    r.Cfg(1)->SetSlavePresence(EC_TRUE);
    hc.RefreshCfgSlavePresence(r.Cfg(1));
    EXPECT_FALSE(r.Group(0)->bGroupPresent);
    // Only groups 0 and 1 exist, so the lookup of group 7 finds nothing and the refresh must cope
    // with that.
    r.Cfg(4)->m_dwHCGroupId = 7;
    hc.RefreshCfgSlavePresence(r.Cfg(4));
    // Setting the presence directly works even though the head is still absent; the slaves are not
    // consulted.
    hc.SetGroupPresence(pGroup, EC_TRUE);
    EXPECT_TRUE(pGroup->bGroupPresent);
}

TEST(ScanNeighbours, FullManualGroupsAreActiveInSafeOpAndOpOnly)
{
    GroupRig r;
    r.Hc().SetMode(echm_fullmanual);
    EC_T_HOTCONNECT_GROUP* pGroup = r.Group(1);
    CEcSlave*              pHead  = r.Cfg(2);
    pHead->SetSlavePresence(EC_TRUE);
    // In this mode the presence of the head is not enough, unlike in the test before.
    EXPECT_FALSE(pGroup->bGroupActive);
    pHead->m_wCurrStateMachDevState = 4;
    r.Hc().RefreshGroupActive(pGroup);
    EXPECT_FALSE(pGroup->bGroupActive); /* nothing requested */
    // Activity needs both a requested state and a current state of SAFEOP (4) or OP (8). With 8
    // requested, a current 4 activates the group, and falling back to PREOP (2) ends it.
    pHead->m_wReqStateMachDevState = 8;
    r.Hc().RefreshGroupActive(pGroup);
    EXPECT_TRUE(pGroup->bGroupActive);
    pHead->m_wCurrStateMachDevState = 2;
    r.Hc().RefreshGroupActive(pGroup);
    EXPECT_FALSE(pGroup->bGroupActive);
}

TEST(ScanNeighbours, ExpectedWorkingCountersAddUpTheActiveShares)
{
    GroupRig r;
    // 50 is a value the shares cannot add up to, so an untouched counter is told apart from a
    // recalculated one.
    r.aCmd[0].wExpectedWkc = 50;
    r.aCmd[1].wExpectedWkc = 50;
    /* automatic adjustment by the master: left alone */
    r.pMaster->m_FeatureField.bAutoAdjustCycCmdWkc = EC_TRUE;
    EXPECT_EQ(EC_E_NOERROR, r.Hc().RecalculateWKC(EC_TRUE));
    EXPECT_EQ(50, r.aCmd[0].wExpectedWkc);
    /* recalculated: mandatory shares always, optional ones of active groups */
    r.pMaster->m_FeatureField.bAutoAdjustCycCmdWkc = EC_FALSE;
    r.Hc().RecalculateWKC(EC_TRUE);
    EXPECT_EQ(2, r.aCmd[0].wExpectedWkc);
    EXPECT_EQ(0, r.aCmd[1].wExpectedWkc);
    // The head alone activates group 1, whose optional shares now count: command 0 gets 2 + 1 = 3
    // and command 1 gets 0 + 1 = 1.
    r.Cfg(2)->SetSlavePresence(EC_TRUE);
    r.Hc().RecalculateWKC(EC_TRUE);
    EXPECT_EQ(3, r.aCmd[0].wExpectedWkc);
    EXPECT_EQ(1, r.aCmd[1].wExpectedWkc);

    /* only group 0: the automatic recalculation leaves the counters, the forced one rebuilds them */
    TopologyRig oSingle;
    EC_T_HOTCONNECT_GROUP* p0 = nullptr;
    ASSERT_EQ(EC_E_NOERROR, oSingle.pMaster->m_oHotConnect.CreateHCGroups(0));
    p0 = oSingle.pMaster->m_oHotConnect.GetGroup(0);
    EcCycCmdConfigDesc oCmd = {};
    oCmd.wExpectedWkc       = 9;
    EcCycCmdConfigDesc* apCmd[1] = {&oCmd};
    EC_T_CYC_CMD_WKC_DESC_ENTRY aShare[2] = {{&oCmd, 4, EC_FALSE, EC_FALSE}, {nullptr, 0, EC_FALSE, EC_FALSE}};
    CEcHotConnect& hc = oSingle.pMaster->m_oHotConnect;
    hc.m_apCmdDescList = apCmd;
    hc.m_dwCmdsInList  = 1;
    p0->aCycCmdWkcList = aShare;
    hc.RecalculateWKC(EC_TRUE);
    EXPECT_EQ(9, oCmd.wExpectedWkc);
    // EC_FALSE is the forced recalculation: the old 9 is dropped and the mandatory share of 4 is
    // all that remains.
    hc.RecalculateWKC(EC_FALSE);
    EXPECT_EQ(4, oCmd.wExpectedWkc);
    // The lists are locals that end before the rig does, so they are detached here to keep the
    // master from reaching them during its destruction.
    p0->aCycCmdWkcList = nullptr;
    hc.m_apCmdDescList = nullptr;
    hc.m_dwCmdsInList  = 0;
}

TEST(ScanNeighbours, PortsClosedByHotConnectAreFoundBySlaveAndSource)
{
    struct FlagCase
    {
        EC_T_BOOL bClose, bForce;
        EC_T_BYTE bySource;
        EC_T_WORD wFlags;
    };
    // The high byte holds the source. In the low byte 0x80 means close and 0x40 open, with 0x02
    // for forced and 0x01 for not forced. Closing by force from source 2 gives 0x0200 + 0x80 +
    // 0x02 = 0x0283.
    const FlagCase aFlags[] = {{EC_TRUE, EC_TRUE, 2, 0x0283}, {EC_TRUE, EC_FALSE, 1, 0x0181},
                               {EC_FALSE, EC_TRUE, 3, 0x0342}, {EC_FALSE, EC_FALSE, 2, 0x0241}};
    for (const FlagCase& c : aFlags) {
        EXPECT_EQ(c.wFlags, CEcHotConnect::CreatePortChangeFlags(c.bClose, c.bForce, c.bySource));
    }

    TopologyRig r(false);
    r.AppendBusSlave(0x1001);
    EC_T_SLAVE_PORT_DESC_EX aEntries[3] = {};
    aEntries[0].m_wSlaveAddress = 0x1001;
    aEntries[0].m_wFlags[1]     = CEcHotConnect::CreatePortChangeFlags(EC_TRUE, EC_TRUE, EC_HC_SOURCE_BUSSCAN);
    aEntries[0].m_wFlags[3]     = CEcHotConnect::CreatePortChangeFlags(EC_TRUE, EC_FALSE, EC_HC_SOURCE_APPLICATION);
    aEntries[1].m_wSlaveAddress = 0x2002; /* not on the bus */
    aEntries[1].m_wFlags[2]     = CEcHotConnect::CreatePortChangeFlags(EC_TRUE, EC_TRUE, EC_HC_SOURCE_BUSSCAN);
    CEcHotConnect& hc = r.pMaster->m_oHotConnect;
    // Two entries are in use out of an array of three.
    hc.m_oClosedPorts = {2, 3, aEntries};

    EXPECT_TRUE(hc.IsPortClosed(0x1001, 1));
    EXPECT_FALSE(hc.IsPortClosed(0x1001, 2));
    // Asking for all ports means at least one closed port: ports 0 and 2 are open here and the
    // answer is still true.
    EXPECT_TRUE(hc.IsPortClosed(0x1001, EC_HC_ALL_PORTS));
    EXPECT_FALSE(hc.IsPortClosed(0x1001, 4)); /* no such port */
    // The lookup by address does not need the slave to be on the bus, unlike the counting below.
    EXPECT_TRUE(hc.IsPortClosed(0x2002, 2));
    EXPECT_FALSE(hc.IsPortClosed(0x3003, EC_HC_ALL_PORTS));
    EXPECT_EQ(&aEntries[0], hc.m_oClosedPorts.FindEntry(nullptr, 0x1001));
    // The first argument is the entry to continue after, null for the start. No second entry has
    // this address, so the search ends with null.
    EXPECT_EQ(nullptr, hc.m_oClosedPorts.FindEntry(&aEntries[0], 0x1001));
    /* counted only for slaves on the bus */
    EXPECT_EQ(1u, hc.CountClosedPortsBySource(EC_HC_SOURCE_BUSSCAN));
    EXPECT_EQ(1u, hc.CountClosedPortsBySource(EC_HC_SOURCE_APPLICATION));
    EXPECT_EQ(0u, hc.CountClosedPortsBySource(EC_HC_SOURCE_NODEBLOCKING));
    hc.m_oClosedPorts = {0, 0, nullptr};
}

TEST(ScanNeighbours, MasterForwardsTheRequestsAndRemembersTheScanResult)
{
    TopologyRig r;
    CZentrel&       m = *r.pMaster;
    CEcBusTopology& t = *r.pTopo;
    // Differs from the 1234 passed explicitly below, which shows where the time-out of a request
    // came from.
    m.m_FeatureField.dwSBTimeout = 777;
    EXPECT_EQ(EC_E_NOTREADY, m.m_dwScanBusResult);
    EXPECT_EQ(EC_E_BUSY, m.WaitForBTStateMachine()); /* nothing requested: busy for the master */

    ASSERT_EQ(EC_E_NOERROR, m.StartBTBusScan(1234));
    EXPECT_EQ(EC_E_BUSY, m.m_dwScanBusResult);
    EXPECT_EQ(1234u, t.m_pBSStartReq->oTimeout.GetDuration());
    // A second start is refused while the first request is pending.
    EXPECT_EQ(EC_E_BUSY, m.StartBTAlStatusRefresh());
    EXPECT_EQ(EC_E_BUSY, m.WaitForBTStateMachine());
    /* the master timer steps the topology: the run is taken up and ends */
    EXPECT_EQ(EC_E_NOERROR, m.OnMasterTimer());
    EXPECT_EQ(nullptr, t.m_pRequest);
    EC_T_DWORD dwResult = m.WaitForBTStateMachine();
    EXPECT_NE(EC_E_BUSY, dwResult);
    // Waiting also copies the final result into the master's scan result.
    EXPECT_EQ(dwResult, m.m_dwScanBusResult);
    // A finished run keeps its own result; the value passed in is ignored.
    EXPECT_EQ(dwResult, m.ReleaseBTStateMachine(0x1234));

    /* the other starts take the scan time-out; the result of a run still busy is the caller's */
    ASSERT_EQ(EC_E_NOERROR, m.StartBTAcceptTopologyChange());
    EXPECT_EQ(777u, t.m_pBSStartReq->oTimeout.GetDuration());
    EXPECT_EQ(ecbtsm_busscan_accepttopo, t.m_pBSStartReq->eState);
    m.OnMasterTimer();
    t.m_dwBTResult = EC_E_BUSY; /* a run that ended without a result of its own */
    EXPECT_EQ(0x1234u, m.ReleaseBTStateMachine(0x1234));
    EXPECT_EQ(0x1234u, m.m_dwScanBusResult) << "a failure taken at the release is the scan's result too";
    ASSERT_EQ(EC_E_NOERROR, m.StartBTDlStatusInt());
    EXPECT_EQ(ecbtsm_dlstatus_ist, t.m_pBSStartReq->eState);
    // Cancelling only marks the pending request. The next timer step ends the run with
    // EC_E_CANCEL.
    EXPECT_EQ(EC_E_NOERROR, m.CancelBTStateMachine());
    EXPECT_TRUE(t.m_pBSStartReq->bCancelRequest);
    m.OnMasterTimer();
    EXPECT_EQ(EC_E_CANCEL, m.WaitForBTStateMachine());
    EXPECT_EQ(EC_E_CANCEL, m.m_dwScanBusResult);
    // The finished run is released before the next start.
    m.ReleaseBTStateMachine(0);
    // Without the automatic mode a topology change starts the manual bus scan.
    m.m_FeatureField.bTopologyChangeAutoMode = EC_FALSE;
    ASSERT_EQ(EC_E_NOERROR, m.StartBTTopologyChange());
    EXPECT_EQ(ecbtsm_busscan_manual, t.m_pBSStartReq->eState);
    EXPECT_EQ(EC_E_BUSY, m.m_dwScanBusResult);

    /* settings and counts */
    EXPECT_EQ(5u, m.SBFreeRanges());
    m.SBSetFreeRange(2, 0x100, 0x1FF);
    EXPECT_EQ(0x100, t.m_abFreeAddresses[2].wStartAddr);
    EXPECT_EQ(0x1FF, t.m_abFreeAddresses[2].wEndAddr);
    m.SetSBVerificationEnable(EC_FALSE);
    EXPECT_FALSE(t.m_bTopologyVerificationEnabled);
    r.AppendBusSlave(0x1001);
    EXPECT_EQ(1u, m.GetScanBusSlaveCount());
    m.SDOSetSlaveAmount(7, 2);
    EXPECT_EQ(7u, m.m_pSDOService->m_oBusDiagnosis.dwNumSlavesFound);
    EXPECT_EQ(2u, m.m_pSDOService->m_oBusDiagnosis.dwNumDCSlavesFound);
}

TEST(ScanNeighbours, ConfiguratorOffsetsOfInputsAndOutputsStartingTogetherAreShiftedByOneAmount)
{
    TopologyRig r;
    CZentrel&   m = *r.pMaster;
    const struct {
        EC_T_DWORD dwMinRecv, dwMinCycOut, dwMinSend, dwMinCycIn;
        EC_T_DWORD dwRecv, dwSend;
    } aCases[] = {
        {100, 8, 40, 8, 40, 40},
        {40, 8, 100, 8, 40, 40},
        {100, 8, 40, 16, 100, 40},
        {0xFFFFFFFF, 0, 24, 0, 24, 24},
    };
    for (const auto& c : aCases) {
        m.SetConfiguratorOffsets(c.dwMinRecv, c.dwMinCycOut, c.dwMinSend, c.dwMinCycIn);
        EXPECT_EQ(c.dwRecv, m.m_dwMinRecv) << c.dwMinRecv << " " << c.dwMinSend;
        EXPECT_EQ(c.dwSend, m.m_dwMinSend) << c.dwMinRecv << " " << c.dwMinSend;
        EXPECT_EQ(c.dwMinCycOut, m.m_dwMinCycOutOffset);
        EXPECT_EQ(c.dwMinCycIn, m.m_dwMinCycInOffset);
    }
}
