/* Hot-connect groups set up from an ENI that declares them: members, heads, previous ports, working-counter
 * shares, identification and the groups that cannot be told apart */
#include "FactoryRig.h"
#include "MasterOnBusRig.h"

#include "EcHotConnect.h"
#include "EcSlave.h"

#include <vector>

namespace {

// The data bytes are low byte first, so 2000 is the value 0x0020, written to the AL control
// register. Command 2 is a write by position (APWR).
const char* const C_szRequest = "<IdentifyCmd><Cmd>2</Cmd><Adp>0</Adp><Ado>#x0120</Ado><Data>2000</Data><Cnt>1</Cnt></IdentifyCmd>";

/* an identification read of ADO with the expected value, or without one */
std::string IdentRead(int nCmd, const char* szAdo, const char* szValue, int nLen = 2)
{
    // Adp can stay 0 for every slave, because the set-up readdresses the command to the head's
    // station address.
    std::string oCmd = "<IdentifyCmd><Cmd>" + std::to_string(nCmd) + "</Cmd><Adp>0</Adp><Ado>" + szAdo +
                       "</Ado><DataLength>" + std::to_string(nLen) + "</DataLength><Cnt>1</Cnt>";
    // A null value leaves out the whole Validate element, which is how the "no expected value"
    // case is made.
    if (szValue != nullptr) {
        oCmd += std::string("<Validate><Data>") + szValue + "</Data><Timeout>100</Timeout></Validate>";
    }
    return oCmd + "</IdentifyCmd>";
}

/* the embedded ENI with a hot-connect group at each given slave (0-based), of the given member count and
 * identification commands */
struct GroupSpec
{
    int         nSlave;
    // The count includes the head: slave 3 with two members means stations 1004 and 1005.
    int         nMembers;
    std::string oIdent;
};

std::string EniWithGroups(const std::vector<GroupSpec>& aGroups)
{
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    // The position is searched from the start of the document in each round, so text inserted for
    // one group cannot misplace the next.
    for (auto it = aGroups.rbegin(); it != aGroups.rend(); ++it) {
        size_t nAt = 0;
        // The loop runs nSlave + 1 times, each search starting one character past the last match:
        // index 3 stops at the fourth closing tag. The index must be that of a slave in the ENI.
        for (int i = 0; i <= it->nSlave; i++) {
            nAt = oDoc.find("\n    </Slave>", nAt + 1);
        }
        // The text goes in front of the closing tag, so HotConnect becomes the slave's last child.
        // All groups carry the name G, and sets of two are still accepted, so the name does not
        // tell them apart.
        oDoc.insert(nAt, "<HotConnect><GroupName>G</GroupName><GroupMemberCnt>" + std::to_string(it->nMembers) +
                             "</GroupMemberCnt>" + it->oIdent + "</HotConnect>");
    }
    return oDoc;
}

// Returns the first command of this type in cyclic entry 0, or null if there is none. The pointer
// is the master's own descriptor, so tests can compare it with those in the groups' share lists.
const EcCycCmdConfigDesc* CycCmd(CZentrel& m, EC_T_BYTE byCmd)
{
    for (EC_T_WORD i = 0; i < m.m_aCyclicEntryMgmtDesc[0].wTotalNumCmds; i++) {
        const EcCycCmdConfigDesc* pCmd = m.m_aCyclicEntryMgmtDesc[0].apEcAllCycCmdConfigDesc[i];
        if (EcCmdHdrGetCmd(&pCmd->EcCmdHeader) == byCmd) {
            return pCmd;
        }
    }
    return nullptr;
}

} // namespace

TEST(HotConnectSetup, WithoutGroupsGroupZeroHoldsEverySlaveAndNothingIsRecalculated)
{
    FactoryRig r;
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel&                    m  = *r.pMaster;
    const EC_T_HOTCONNECT_GROUP* p0 = m.m_oHotConnect.GetGroup(0);
    EXPECT_EQ(m.m_nCfgSlaveCount, p0->dwGrpMembers);
    EXPECT_EQ(hcgrouptype_mandatory, p0->oHCGroupType);
    const EcCycCmdConfigDesc* pAlRead = CycCmd(m, EC_CMD_TYPE_BRD);
    ASSERT_NE(nullptr, pAlRead);
    EXPECT_EQ(pAlRead, p0->aCycCmdWkcList[0].pCycCmdCfgDesc);
    // Each slave that handles a broadcast read adds one to the working counter, so the group's
    // share equals its member count.
    EXPECT_EQ(m.m_nCfgSlaveCount, p0->aCycCmdWkcList[0].wWkcIncrement);
    EXPECT_FALSE(p0->aCycCmdWkcList[0].bOptional);
    EXPECT_TRUE(p0->aCycCmdWkcList[0].bActive);
    EXPECT_FALSE(pAlRead->bIsHcSlaveInfluence);

    /* a configuration edit has the expected working counters recalculated from the shares: an excluded slave
     * no longer counts */
    FactoryRig oEdited;
    // The edit has to come before CreateAndApply, which builds the master from the edited
    // configuration.
    EXPECT_EQ(EC_E_NOERROR, oEdited.oFactory.ConfigExcludeSlave(oEdited.Eni(6)->wPhysAddr));
    ASSERT_EQ(EC_E_NOERROR, oEdited.CreateAndApply());
    EXPECT_EQ(oEdited.pMaster->m_nCfgSlaveCount, CycCmd(*oEdited.pMaster, EC_CMD_TYPE_BRD)->wExpectedWkc);
    // The fixed number backs up the comparison above, which would also hold if the slave had not
    // been excluded at all: eight slaves less one are 7.
    EXPECT_EQ(7, CycCmd(*oEdited.pMaster, EC_CMD_TYPE_BRD)->wExpectedWkc);
}

TEST(HotConnectSetup, AnOptionalGroupHasItsMembersHeadPortsSharesAndIdentification)
{
    std::string oDoc = EniWithGroups({{3, 2, C_szRequest + IdentRead(1, "#x0134", "3412")}});
    FactoryRig  r(&oDoc);
    // The configuration counts only the declared group. The master's list below has two entries,
    // because group 0 for the mandatory slaves comes on top.
    ASSERT_EQ(1u, r.oCfg.m_dwNumHCGroups);
    ASSERT_EQ(EC_E_NOERROR, r.CreateAndApply());
    CZentrel&      m  = *r.pMaster;
    CEcHotConnect& hc = m.m_oHotConnect;
    ASSERT_EQ(2u, hc.m_dwHotConGroupListLen);

    const EC_T_HOTCONNECT_GROUP* p0 = hc.GetGroup(0);
    const EC_T_HOTCONNECT_GROUP* p1 = hc.GetGroup(1);
    EXPECT_EQ(6u, p0->dwGrpMembers);
    ASSERT_EQ(2u, p1->dwGrpMembers);
    EXPECT_EQ(hcgrouptype_optional, p1->oHCGroupType);
    CEcSlave* pHead = m.GetSlaveByCfgFixedAddr(1004);
    CEcSlave* pTail = m.GetSlaveByCfgFixedAddr(1005);
    EXPECT_EQ(pHead, p1->ppGroupMembers[0]);
    EXPECT_EQ(pTail, p1->ppGroupMembers[1]);
    EXPECT_TRUE(pHead->m_bIsGHCGroupHead);
    EXPECT_FALSE(pTail->m_bIsGHCGroupHead);
    EXPECT_EQ(1u, pHead->m_dwHCGroupId);
    EXPECT_EQ(1u, pTail->m_dwHCGroupId);
    // The member count ends the group: the slave after the tail belongs to group 0 again.
    EXPECT_EQ(0u, m.GetSlaveByCfgFixedAddr(1006)->m_dwHCGroupId);
    EXPECT_FALSE(p1->bGroupPresent || p1->bGroupActive || p1->bGroupComplete);
    EXPECT_TRUE(p1->bGroupPresentNotified && p1->bGroupTargStateSet);

    /* the group hangs on the head's previous port */
    EXPECT_EQ(1u, p1->dwNumPreviousPorts);
    // The pointers are equal, so the group refers to the port array inside the ENI slave and holds
    // no copy. That array has to live as long as the group uses it.
    EXPECT_EQ(pHead->m_pEniSlave->aoPreviousPort, p1->apoPreviousPort);
    EXPECT_EQ(1003, p1->apoPreviousPort[0].wSlaveAddress);

    /* the AL-status read: the mandatory part counts, the absent group does not */
    const EcCycCmdConfigDesc* pAlRead = CycCmd(m, EC_CMD_TYPE_BRD);
    EXPECT_EQ(6, p0->aCycCmdWkcList[0].wWkcIncrement);
    EXPECT_EQ(pAlRead, p1->aCycCmdWkcList[0].pCycCmdCfgDesc);
    EXPECT_EQ(2, p1->aCycCmdWkcList[0].wWkcIncrement);
    EXPECT_TRUE(p1->aCycCmdWkcList[0].bOptional);
    EXPECT_FALSE(p1->aCycCmdWkcList[0].bActive);
    EXPECT_TRUE(pAlRead->bIsHcSlaveInfluence);
    // The shares are 6 and 2, but only active ones are summed, so 6 of the 8 slaves are expected
    // while the group is absent.
    EXPECT_EQ(6, pAlRead->wExpectedWkc);
    /* every list ends with an entry without command */
    EXPECT_EQ(nullptr, p1->aCycCmdWkcList[p1->dwMaxNumCycCmdWkcList - 1].pCycCmdCfgDesc);

    /* identification: the commands address the head by station address, in the configuration itself */
    ASSERT_EQ(2u, p1->dwIdentCmdsCount);
    // The ENI gave commands 2 and 1, which address by position. A group that may be absent shifts
    // positions on the bus, while a station address stays with its slave.
    EXPECT_EQ(EC_CMD_TYPE_FPWR, EcCmdHdrGetCmd(&p1->paIdentCmds[0]->EcCmdHeader));
    EXPECT_EQ(EC_CMD_TYPE_FPRD, EcCmdHdrGetCmd(&p1->paIdentCmds[1]->EcCmdHeader));
    EXPECT_EQ(r.oCfg.m_apoHotConnectGroup[0]->apPkdEcatIdentifyCmdDesc[1], p1->paIdentCmds[1]);
    // The register comes from the validated read, not from the request written to 0x0120 before
    // it. The bytes 34 12 are read low byte first as 0x1234.
    EXPECT_EQ(0x0134, pHead->m_pEniSlave->wIdentificationAdo);
    EXPECT_EQ(0x1234, pHead->m_pEniSlave->wIdentificationValue);
}

TEST(HotConnectSetup, IdentificationCommandsTheHeadCannotBeIdentifiedByAreRefused)
{
    struct Case
    {
        const char* szWhat;
        std::string oIdent;
        EC_T_DWORD  dwResult;
        // These are compared only when the set-up succeeds; the zeros in refused rows are fillers.
        EC_T_WORD   wAdo, wValue, wPrev;
    };
    // A six-byte read from 0x0130 reaches the status code at offset 4, hence register 0x0134 and
    // value 0x1234 from the last two bytes; a two-byte read ends before it. In the third row eb03
    // is 0x03eb, station 1003, the slave before the head.
    const Case aCases[] = {
        {"AL status code", C_szRequest + IdentRead(4, "#x0130", "080000003412", 6), EC_E_NOERROR, 0x0134, 0x1234, 0},
        {"AL status without request", IdentRead(4, "#x0130", "080000003412", 6), EC_E_INVALIDCMD, 0, 0, 0},
        {"previous station address", IdentRead(1, "#x0012", "0700") + IdentRead(1, "#x0010", "eb03"), EC_E_NOERROR,
         0x0012, 7, 1003},
        {"a command that cannot read", IdentRead(10, "#x0012", "0700"), EC_E_NOTSUPPORTED, 0, 0, 0},
        {"no expected value", IdentRead(1, "#x0012", nullptr), EC_E_WRONG_FORMAT, 0, 0, 0},
        {"AL status code too short", C_szRequest + IdentRead(4, "#x0130", "0800", 2), EC_E_WRONG_FORMAT, 0, 0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // The rig is given the address of this string, so the document is kept in a named variable
        // that outlives it.
        std::string oDoc = EniWithGroups({{3, 2, c.oIdent}});
        FactoryRig  r(&oDoc);
        EXPECT_EQ(c.dwResult, r.CreateAndApply());
        if (c.dwResult == EC_E_NOERROR) {
            EXPECT_EQ(c.wAdo, r.Eni(3)->wIdentificationAdo);
            EXPECT_EQ(c.wValue, r.Eni(3)->wIdentificationValue);
            EXPECT_EQ(c.wPrev, r.Eni(3)->wHCIdentifyAddrPrev);
        }
    }
}

TEST(HotConnectSetup, TwoGroupsWhoseHeadsCannotBeToldApartAreRefused)
{
    struct Case
    {
        const char* szWhat;
        std::string oSecond;
        EC_T_DWORD  dwResult;
    };
    const std::string oFirst = IdentRead(1, "#x0012", "0700");
    // Heads clash only if register, value and previous station all agree. In the last row ed03 is
    // 0x03ed, station 1005, the slave before the second head, while the first group names no
    // previous slave.
    const Case        aCases[] = {
        {"same value", IdentRead(1, "#x0012", "0700"), EC_E_INVALIDCMD},
        {"other value", IdentRead(1, "#x0012", "0800"), EC_E_NOERROR},
        {"other register", IdentRead(1, "#x0014", "0700"), EC_E_NOERROR},
        {"same value, own previous slave", IdentRead(1, "#x0012", "0700") + IdentRead(1, "#x0010", "ed03"), EC_E_NOERROR},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        std::string oDoc = EniWithGroups({{3, 1, oFirst}, {5, 1, c.oSecond}});
        FactoryRig  r(&oDoc);
        // Reading the ENI accepts both groups in every row, so a refusal below comes from the
        // set-up.
        ASSERT_EQ(2u, r.oCfg.m_dwNumHCGroups);
        EXPECT_EQ(c.dwResult, r.CreateAndApply());
    }
}

TEST(HotConnectSetup, TheMasterTakesANetworkWithAnOptionalGroupToOpAndBack)
{
    /* the group's runtime handling comes later: its slaves are found by the scan and go along with the others */
    std::string        oDoc = EniWithGroups({{3, 2, IdentRead(1, "#x0012", "0700")}});
    MasterOnBusOptions oOptions;
    oOptions.pEniDoc = &oDoc;
    /* the head answers its identification (the mirror is built before the configuration is applied) */
    oOptions.fnVary = [](SimEniNetwork& n) { n.SetAlias(3, 7); };
    MasterOnBusRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel&                    m  = *r.pMaster;
    const EC_T_HOTCONNECT_GROUP* p1 = m.m_oHotConnect.GetGroup(1);
    ASSERT_EQ(2u, m.m_oHotConnect.m_dwHotConGroupListLen);
    ASSERT_EQ(2u, p1->dwGrpMembers);
    EXPECT_EQ(m.GetSlaveByCfgFixedAddr(1004), p1->ppGroupMembers[0]);
    EXPECT_EQ(0x0012, p1->ppGroupMembers[0]->m_pEniSlave->wIdentificationAdo);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());

    // INIT is requested on the same rig after OP was reached, so the second round tests the way
    // down.
    for (EC_T_WORD wState : {eEcatState_OP, eEcatState_INIT}) {
        SCOPED_TRACE(wState);
        m.RequestMasterSmState(wState);
        int nJobs = 0;
        do {
            // A job runs before the flag is first read, and at most 400 run per state. The check
            // after the loop tells a stable end from an exhausted limit.
            r.Job();
        } while (!m.m_bStateMachIsStable && (++nJobs < 400));
        EXPECT_TRUE(m.m_bStateMachIsStable);
        EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
        EXPECT_EQ(wState, m.m_wCurMasterDeviceState);
        // The loop covers the optional group's two slaves as well, and compares both the master's
        // view and the AL status of the simulated slave.
        for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
            EXPECT_EQ(wState, m.m_ppEcSlave[i]->m_wCurrStateMachDevState) << i;
            EXPECT_EQ(wState, r.pSegment->Slave(i).AlStatus()) << i;
        }
    }
}
