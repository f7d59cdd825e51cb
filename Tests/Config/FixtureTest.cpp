/* The fixture ENIs of Tests/Config/eni: each valid one reads into the expected
 * configuration, together they reach every catalogue row, and the malformed
 * ones fail with their status and leave no memory booked. */
#include "ConfigTestUtil.h"
#include "EcError.h"
#include "EniGenerator.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {

// Both the coverage test and the clean-read test loop over this list, so a fixture added here must
// parse without error and release its memory.
const char* const C_aszValidFixtures[] = {"Topology.xml", "Mailbox.xml", "ProcessData.xml"};

/* Follows a document through the catalogue the way the reader matches tags:
 * a child is looked up only below a container, everything else is skipped
 * with its subtree. Marks every row entered. */
class CCatalogueWalk
{
public:
    // Keeps a reference, so the vector must outlive the walker and hold one entry per catalogue
    // row. Marks add up over several walks, which is what lets the fixtures cover the catalogue
    // together.
    explicit CCatalogueWalk(std::vector<bool>& abReached) : m_abReached(abReached) {}

    // Runs one document through expat with this object as user data. The stack is set up anew each
    // time, so an earlier document that broke off leaves nothing behind.
    bool Walk(const std::string& oDoc)
    {
        m_aStack.assign(1, eCfgState_Root);
        XML_Parser h = XML_ParserCreate(nullptr);
        XML_SetUserData(h, this);
        XML_SetElementHandler(h, OnStart, OnEnd);
        // The final argument 1 says that no more data follows, so a document with open elements is
        // an error and the result is false.
        bool bOk = XML_Parse(h, oDoc.data(), (int)oDoc.size(), 1) == XML_STATUS_OK;
        XML_ParserFree(h);
        return bOk;
    }

private:
    // Pushes one state per start tag, matched or not, so that the pop in OnEnd stays paired. A tag
    // without a catalogue row pushes eCfgState_UNKNOWN, and the state on top decides whether the
    // next child is looked up at all.
    static void XMLCALL OnStart(void* pv, const XML_Char* szTag, const XML_Char**)
    {
        CCatalogueWalk* p = (CCatalogueWalk*)pv;
        EC_T_DWORD dwTop = p->m_aStack.back();
        EC_T_DWORD dwNext = eCfgState_UNKNOWN;
        const EC_T_CFG_ELEMENT_DESC* pTop = CfgElementOfState(dwTop);
        // The root state passes by its own test, so it needs no row of kind eCfgKind_CONT.
        if ((dwTop == eCfgState_Root) || ((pTop != nullptr) && (pTop->byKind == eCfgKind_CONT))) {
            const EC_T_CFG_ELEMENT_DESC* pChild = CfgFindChild(dwTop, szTag);
            if (pChild != nullptr) {
                // The distance from the start of the table is the row number, which requires
                // CfgFindChild to return a pointer into that same table.
                p->m_abReached[pChild - C_aCfgElementDesc] = true;
                dwNext = pChild->wState;
            }
        }
        p->m_aStack.push_back(dwNext);
    }
    // The root entry from Walk stays at the bottom, because expat reports an end only for an
    // element it has started.
    static void XMLCALL OnEnd(void* pv, const XML_Char*) { ((CCatalogueWalk*)pv)->m_aStack.pop_back(); }

    std::vector<bool>&      m_abReached;
    std::vector<EC_T_DWORD> m_aStack;
};

TEST(ConfigFixtures, TogetherReachEveryCatalogueRow)
{
    std::vector<bool> abReached(C_dwNumCfgElementDesc, false);
    CCatalogueWalk oWalk(abReached);
    for (const char* szName : C_aszValidFixtures) {
        // An empty text means that the file could not be read. Stopping here keeps that from being
        // reported as a long list of unreached rows.
        std::string oDoc = LoadFixture(szName);
        ASSERT_FALSE(oDoc.empty()) << szName;
        ASSERT_TRUE(oWalk.Walk(oDoc)) << szName;
    }
    EC_T_CHAR szPath[256];
    for (EC_T_DWORD r = 0; r < C_dwNumCfgElementDesc; r++) {
        // Uses EXPECT so that one run names every row still lacking a fixture, each with its path.
        EXPECT_TRUE(abReached[r]) << "no fixture reaches " << CfgStateDescription(C_aCfgElementDesc[r].wState, szPath, sizeof(szPath));
    }
}

/* every valid fixture reads without error and gives all its memory back */
TEST(ConfigFixtures, ValidOnesReadCleanly)
{
    for (const char* szName : C_aszValidFixtures) {
        // Declared outside the inner block so that it outlives the configuration, which keeps a
        // pointer to it.
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            CEcConfigData oCfg(0, &oLog);
            ReadResult oRes = ReadEni(oCfg, LoadFixture(szName));
            EXPECT_EQ(oRes.dwStatus, EC_E_NOERROR) << szName;
            EXPECT_FALSE(oRes.bErrorHit) << szName;
            EXPECT_NE(oCfg.m_dwConfigCheckSum, 0u) << szName;
        }
        // Checked after the block has ended, because the destructor of oCfg has to give its memory
        // back first.
        EXPECT_EQ(oLog.nCurrUsage, 0u) << szName;
    }
}

TEST(ConfigFixtures, MalformedOnesFailWithTheirStatus)
{
    struct Case { const char* szName; EC_T_DWORD dwStatus; };
    const Case aCases[] = {
        {"BadRoot.xml", EC_E_WRONG_FORMAT},
        {"Truncated.xml", EC_E_WRONG_FORMAT},
        {"BadPreviousPort.xml", EC_E_WRONG_FORMAT},
        {"MissingPreviousPort.xml", EC_E_XML_PREV_PORT_MISSING},
        {"BadNetId.xml", EC_E_AOE_INVALID_NETID},
        {"SmOutOfRange.xml", EC_E_WRONG_FORMAT},
        {"HotConnectCountTooLarge.xml", EC_E_WRONG_FORMAT},
        {"AoeDataBeyondCommand.xml", EC_E_INVALIDSIZE},
        {"InitCmdTooLong.xml", EC_E_INVALIDSIZE},
        {"BadMac.xml", EC_E_WRONG_FORMAT},
    };
    for (const Case& c : aCases) {
        // Loaded before the read and checked for content, so that a missing file cannot pass for a
        // malformed document with a fitting error status.
        std::string oDoc = LoadFixture(std::string("bad/") + c.szName);
        ASSERT_FALSE(oDoc.empty()) << c.szName;
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            CEcConfigData oCfg(0, &oLog);
            EXPECT_EQ(ReadEni(oCfg, oDoc).dwStatus, c.dwStatus) << c.szName;
            // The checksum doubles as a sign of success: a failed read must leave it at 0, while
            // the valid fixtures above must make it nonzero.
            EXPECT_EQ(oCfg.m_dwConfigCheckSum, 0u) << c.szName;
        }
        // Covers what had been allocated before the error was found, since the read may stop
        // halfway through a document.
        EXPECT_EQ(oLog.nCurrUsage, 0u) << c.szName;
    }
}

/* reads a valid fixture into a configuration that the test then inspects */
class ConfigFixture : public ::testing::Test
{
protected:
    // Passes the address of m_oLog to the configuration, which works because m_oLog is declared
    // first and is thus constructed first and destroyed last.
    ConfigFixture() : m_oLog{0, 0}, m_oCfg(0, &m_oLog) {}
    // Returns void because ASSERT macros can only be used in functions without a result.
    void Read(const char* szName) { ASSERT_EQ(ReadEni(m_oCfg, LoadFixture(szName)).dwStatus, EC_E_NOERROR) << szName; }
    EC_T_ENI_SLAVE* Slave(EC_T_DWORD dwIdx) { return m_oCfg.GetEniSlave(dwIdx); }

    EC_T_MEMORY_LOGGER m_oLog;
    CEcConfigData      m_oCfg;
};

// Takes the length explicitly, so zero bytes are compared too. Expected values that contain zeros
// are built with a length for the same reason; from a plain literal the string would end at the
// first zero.
std::string Bytes(const EC_T_BYTE* pby, EC_T_DWORD dwLen)
{
    return std::string((const char*)pby, dwLen);
}

TEST_F(ConfigFixture, TopologyMasterClocksPortsAndHotConnect)
{
    // Later checks address slaves by their zero-based index, while the document's own links use
    // station addresses such as 1003.
    Read("Topology.xml");
    const EC_T_ENI_MASTER& oMas = m_oCfg.m_oEniMaster;
    EXPECT_EQ(Bytes(oMas.oMacDest.b, 6), std::string(6, '\xff'));
    EXPECT_EQ(Bytes(oMas.oMacSrc.b, 6), "\x02\xa0\xb0\xc0\xd0\xe0");
    EXPECT_EQ(oMas.wEtherType, 0x88A4);
    EXPECT_EQ(oMas.dwLogAddressMBoxStates, 0x09000000u);
    EXPECT_EQ(oMas.wSizeAddressMBoxStates, 2);
    EXPECT_TRUE(oMas.bEoE);
    EXPECT_EQ(oMas.dwMaxPorts, 4u);
    EXPECT_EQ(oMas.dwMaxFrames, 16u);
    EXPECT_EQ(oMas.dwMaxMACs, 32u);
    ASSERT_EQ(oMas.wNumMasterPropEntries, 2);
    EXPECT_STREQ(oMas.aMasterPropEntries[0].szNameString, "CableRedundancy");
    EXPECT_STREQ(oMas.aMasterPropEntries[1].szValueString, "hand written");

    /* master init command with validation: its timeout becomes the validation timeout */
    ASSERT_EQ(oMas.wNumEcatInitCmds, 2);
    const EcInitCmdDesc* pCmd = oMas.apPkdEcatInitCmdDesc[0];
    /* BeforeSlave: kept in the flags and carried into the transition word, where the master looks for it */
    EXPECT_EQ(EcInitCmdGetTransition(pCmd), ECAT_INITCMD_BEFORE | ECAT_INITCMD_I_P | ECAT_INITCMD_P_I);
    EXPECT_EQ(EcInitCmdGetFlags(pCmd), ECAT_INITCMD_FLAG_BEFORESLAVE | ECAT_INITCMD_FLAG_VALIDATE | ECAT_INITCMD_FLAG_VALIDATEMASK | ECAT_INITCMD_FLAG_MASTER);
    EXPECT_EQ(EcCmdHdrGetCmd(&pCmd->EcCmdHeader), EC_CMD_TYPE_BRD);
    EXPECT_EQ(EcCmdHdrGetAdo(&pCmd->EcCmdHeader), 0x0130);
    EXPECT_EQ(EcInitCmdGetCnt(pCmd), 6);
    EXPECT_EQ(EcInitCmdGetRetries(pCmd), 3);
    EXPECT_EQ(EcInitCmdGetTimeout(pCmd), 2000);
    // The expected text starts with a zero byte, so without the length 6 it would be an empty
    // string and the comparison would fail.
    EXPECT_EQ(Bytes(EcInitCmdData(pCmd), 6), std::string("\0\0\0\0\x10\0", 6));
    EXPECT_STREQ(EcInitCmdComment(pCmd), "read slave count");
    // The second master command points at the same logical address as dwLogAddressMBoxStates
    // above.
    EXPECT_EQ(EcCmdHdrGetAddr(&oMas.apPkdEcatInitCmdDesc[1]->EcCmdHeader), 0x09000000u);

    ASSERT_EQ(m_oCfg.m_dwNumCfgDataSlaves, 6u);
    EC_T_ENI_SLAVE* pCoupler = Slave(0);
    EXPECT_STREQ(pCoupler->szName, "Coupler (EK1100)");
    EXPECT_STREQ(pCoupler->szPhysics, "YYKK");
    EXPECT_EQ(pCoupler->dwProductCode, 0x044C2C52u);
    EXPECT_EQ(pCoupler->dwRevisionNumber, 0x00120000u);
    EXPECT_EQ(pCoupler->dwSerialNumber, 77u);
    ASSERT_EQ(pCoupler->wNumEcatInitCmds, 2);
    // No flag at all, in contrast to the master command above: not before the slaves, no
    // validation and not marked as the master's.
    EXPECT_EQ(EcInitCmdGetFlags(pCoupler->apPkdEcatInitCmdDesc[0]), 0);
    EXPECT_EQ(EcInitCmdGetTimeout(pCoupler->apPkdEcatInitCmdDesc[0]), 100);

    /* distributed clocks */
    EC_T_ENI_SLAVE* pDc = Slave(1);
    EXPECT_TRUE(pDc->sParm.bDc);
    EXPECT_TRUE(pDc->bDcReferenceClock);
    EXPECT_TRUE(pDc->bDcPotentialRefClock);
    EXPECT_EQ(pDc->dwDcRegisterCycleTime0, 1000000u);
    EXPECT_EQ(pDc->dwDcRegisterCycleTime1, 250000u);
    EXPECT_FALSE(Slave(2)->bDcReferenceClock);
    EXPECT_TRUE(Slave(2)->bDcPotentialRefClock);
    EXPECT_FALSE(pCoupler->sParm.bDc);

    /* previous ports: a line, a junction (D and C of 1003) and a slave reachable over two ports */
    struct Port { EC_T_DWORD dwSlave; EC_T_WORD wIdx; EC_T_WORD wPort; EC_T_WORD wAddr; };
    // Each row gives the slave index, the slot in its port list, and the port and address expected
    // there. {3, 0, 3, 1003} says that the first previous port of slave 3 is port 3 of station
    // 1003. Slave 5 has two rows, one per slot, which matches the count of 2 checked below.
    const Port aPorts[] = {{1, 0, 1, 1001}, {2, 0, 1, 1002}, {3, 0, 3, 1003}, {4, 0, 1, 1004}, {5, 0, 2, 1003}, {5, 1, 1, 1005}};
    for (const Port& p : aPorts) {
        EXPECT_EQ(Slave(p.dwSlave)->aoPreviousPort[p.wIdx].wPortNumber, p.wPort) << p.dwSlave;
        EXPECT_EQ(Slave(p.dwSlave)->aoPreviousPort[p.wIdx].wSlaveAddress, p.wAddr) << p.dwSlave;
    }
    EXPECT_EQ(Slave(5)->wNumPreviousPorts, 2);
    EXPECT_EQ(pCoupler->wNumPreviousPorts, 0);

    /* hot-connect group: head 1004 and member 1005, identified by two commands */
    EXPECT_EQ(Slave(3)->wIdentificationValue, 0x1234);
    EXPECT_EQ(Slave(3)->wIdentificationAdo, 0x0012);
    ASSERT_EQ(m_oCfg.m_dwNumHCGroups, 1u);
    EC_T_HC_GROUP_CFG_DESC* pGroup = m_oCfg.m_apoHotConnectGroup[0];
    EXPECT_TRUE(pGroup->bIsGroupComplete);
    ASSERT_EQ(pGroup->dwNumGroupMembers, 2u);
    // Compares pointers: the group must refer to the very slave objects in the configuration, not
    // to copies of them.
    EXPECT_EQ(pGroup->apGroupMember[0], Slave(3));
    EXPECT_EQ(pGroup->apGroupMember[1], Slave(4));
    for (EC_T_DWORD i = 0; i < 6; i++) {
        // Checks the opposite direction as well. Slaves 3 and 4 link back to the group, and the
        // other four must have no link.
        EXPECT_EQ(m_oCfg.m_apoCfgDataSlave[i]->pHotConnectGroupLink, (i == 3 || i == 4) ? pGroup : nullptr) << i;
    }
    ASSERT_EQ(pGroup->wNumEcatIdentifyCmds, 2);
    const EcInitCmdDesc* pId = pGroup->apPkdEcatIdentifyCmdDesc[1];
    EXPECT_EQ(EcCmdHdrGetCmd(&pId->EcCmdHeader), EC_CMD_TYPE_APRD);
    // Auto-increment addresses count down from 0 in 16 bits, so the slave at position 3 is reached
    // with 0 - 3 = 65533.
    EXPECT_EQ(EcCmdHdrGetAdp(&pId->EcCmdHeader), 65533);
    EXPECT_EQ(EcInitCmdGetTimeout(pId), 100);
    EXPECT_EQ(EcInitCmdGetRetries(pId), 2);
    // Offset 2 passes over a two-byte data part. Next comes the validate part, 34 12, which is the
    // identification value 0x1234 with the low byte first, and then the mask ff ff.
    EXPECT_EQ(Bytes(EcInitCmdData(pId) + 2, 4), "\x34\x12\xff\xff");

    // One range begins at 1007 and the other ends at 1000. Between them lie 1001 to 1006, as many
    // addresses as there are slaves.
    EXPECT_EQ(m_oCfg.GetAddressRange(0)->wBegin, 1007);
    EXPECT_EQ(m_oCfg.GetAddressRange(1)->wEnd, 1000);
}

TEST_F(ConfigFixture, MailboxSettingsAndCommandsOfEveryProtocol)
{
    Read("Mailbox.xml");
    ASSERT_EQ(m_oCfg.m_dwNumCfgDataSlaves, 4u);
    EC_T_ENI_SLAVE* pGw = Slave(0);
    EXPECT_TRUE(pGw->sParm.bMailbox);
    EXPECT_EQ(pGw->wMboxOutStart, 0x1000);
    EXPECT_EQ(pGw->wMboxOutLen, 128);
    // The input mailbox follows the output mailbox directly: 0x1000 plus 128 bytes is 0x1080.
    EXPECT_EQ(pGw->wMboxInStart, 0x1080);
    EXPECT_EQ(pGw->wCyclePhysicalMBoxPollingTime, 20);
    EXPECT_TRUE(pGw->sParm.bCyclicPhysicalMBoxPolling);
    EXPECT_EQ(pGw->wSlaveLogicalAddressMBoxState, 0x4800);
    EXPECT_TRUE(pGw->sParm.bLogicalStateMBoxPolling);
    EXPECT_TRUE(pGw->sParm.bCoeSupport && pGw->sParm.bEoeSupport && pGw->sParm.bSoeSupport && pGw->sParm.bAoeSupport && pGw->sParm.bVoeSupport);
    EXPECT_FALSE(pGw->sParm.bFoeSupport);
    // The six numbers of the NetId are stored as single bytes in reading order: 5.39.180.200.1.1.
    EXPECT_EQ(Bytes(pGw->abyAoeNetId, 6), "\x05\x27\xb4\xc8\x01\x01");

    /* CoE: the disabled command is left out; complete access from the attribute */
    ASSERT_EQ(pGw->wNumCoeInitCmds, 2);
    const EcMailboxCmdDesc* pCoe = pGw->apPkdCoeInitCmdDesc[1];
    EXPECT_EQ(EcMbxCmdGetProtocol(pCoe), ETHERCAT_MBOX_TYPE_CAN);
    EXPECT_EQ(EcMbxCmdGetTransition(pCoe), ECAT_INITCMD_P_S | ECAT_INITCMD_I_P);
    EXPECT_EQ(EcMbxCmdGetTimeout(pCoe), 3000);
    // Eight bytes of SDO header and four bytes of data.
    EXPECT_EQ(EcMbxCmdGetDataLen(pCoe), 8u + 4u);
    // Multi-byte values have the low byte first: 12 1c is index 0x1c12, 04 00 00 00 is the size 4,
    // and the data holds 0x0001 and 0x1600. The first byte, 0x30, is the download request 0x20
    // with the complete-access bit 0x10 added; the other command, checked below, has the plain
    // 0x20.
    EXPECT_EQ(Bytes(EcMbxCmdPayload(pCoe), 12), std::string("\x30\x12\x1c\x00\x04\0\0\0\x01\x00\x00\x16", 12));
    EXPECT_STREQ(EcMbxCmdComment(pCoe), "pdo assign");
    EXPECT_EQ(EcMbxCmdGetFixed(pGw->apPkdCoeInitCmdDesc[0]), 1);
    EXPECT_EQ(EcMbxCmdPayload(pGw->apPkdCoeInitCmdDesc[0])[0], 0x20);

    ASSERT_EQ(pGw->wNumEoeInitCmds, 1);
    EXPECT_EQ(EcMbxCmdGetDataLen(pGw->apPkdEoeInitCmdDesc[0]), 12u);
    EXPECT_EQ(EcMbxCmdGetTimeout(pGw->apPkdEoeInitCmdDesc[0]), 5000);

    ASSERT_EQ(pGw->wNumSoeInitCmds, 1);
    const EcMailboxCmdDesc* pSoe = pGw->apPkdSoeInitCmdDesc[0];
    EXPECT_EQ(Bytes(EcMbxCmdPayload(pSoe), 6), std::string("\x22\x40\x01\x00\xe8\x03", 6));

    ASSERT_EQ(pGw->wNumAoeInitCmds, 1);
    const EcMailboxCmdDesc* pAoe = pGw->apPkdAoeInitCmdDesc[0];
    // The command is 80 bytes long in all. The two checks that follow read 32-bit values from its
    // first 48 bytes, at offsets 20 and 32, again low byte first: 0x10 and 0x4020.
    EXPECT_EQ(EcMbxCmdGetDataLen(pAoe), 48u + 32u);
    EXPECT_EQ(Bytes(EcMbxCmdPayload(pAoe) + 20, 4), std::string("\x10\0\0\0", 4));
    EXPECT_EQ(Bytes(EcMbxCmdPayload(pAoe) + 32, 4), std::string("\x20\x40\0\0", 4));

    /* bootstrap mailbox in the mailbox, in both spellings, and the boot mailbox */
    EXPECT_TRUE(pGw->sParm.bBootStrapSupport);
    EXPECT_EQ(pGw->wMbxBootOutLen, 244);
    EXPECT_EQ(pGw->wMbxBootInStart, 0x1100);
    EXPECT_EQ(pGw->wCyclePhysicalMBoxBootPollingTime, 10);
    EXPECT_EQ(pGw->wSlaveLogicalAddressMBoxBootState, 0x4801);
    EC_T_ENI_SLAVE* pBoot = Slave(1);
    EXPECT_TRUE(pBoot->sParm.bCoeSupport && pBoot->sParm.bFoeSupport);
    EXPECT_EQ(pBoot->wMbxBootInLen, 128);
    EXPECT_EQ(pBoot->wCyclePhysicalMBoxBootPollingTime, 25);
    EXPECT_EQ(pBoot->wSlaveLogicalAddressMBoxBootState, 0x4803);
    EXPECT_TRUE(pBoot->sParm.bLogicalStateMBoxBootPolling);
    /* boot mailbox length alone means bootstrap support, polled cyclically by default */
    EXPECT_TRUE(Slave(2)->sParm.bBootStrapSupport);
    EXPECT_TRUE(Slave(2)->sParm.bCyclicPhysicalMBoxBootPolling);
    EXPECT_EQ(Slave(2)->wMbxBootOutLen, 128);
    /* the mailbox's bootstrap length alone does not */
    EXPECT_FALSE(Slave(3)->sParm.bBootStrapSupport);
    // The length is stored as for slave 2, with the same 128, yet the flag differs. Support must
    // therefore not be derived from wMbxBootOutLen afterwards.
    EXPECT_EQ(Slave(3)->wMbxBootOutLen, 128);
}

TEST_F(ConfigFixture, ProcessDataThroughEightSyncManagersCyclicFramesCopyAndSwap)
{
    Read("ProcessData.xml");
    ASSERT_EQ(m_oCfg.m_dwNumCfgDataSlaves, 3u);
    EC_T_ENI_SLAVE* pDev = Slave(1);
    /* four areas per direction; a fifth Send is ignored */
    EXPECT_EQ(pDev->wPDOutEntries, 4);
    EXPECT_EQ(pDev->wPDInEntries, 4);
    for (EC_T_DWORD a = 0; a < 4; a++) {
        // The areas follow each other without gaps, at 0, 16, 32 and 48, each 16 long.
        EXPECT_EQ(pDev->adwPDOutOffset[a], 16 * a) << a;
        EXPECT_EQ(pDev->adwPDOutSize[a], 16u) << a;
        EXPECT_EQ(pDev->adwPDInOffset[a], 16 * a) << a;
    }
    // Counted in bits, 72 is the same extent as the 9 bytes of output image checked on the cyclic
    // command below.
    EXPECT_EQ(m_oCfg.m_dwHighestSlaveSend, 72u);
    EXPECT_EQ(pDev->wRxPdoEntries, 4);
    EXPECT_EQ(pDev->wTxPdoEntries, 4);
    EXPECT_EQ(pDev->awMasterSyncUnitOut[1], 1);
    EXPECT_EQ(pDev->awMasterSyncUnitIn[1], 1);

    /* variables found through the PDO entries of the sync managers */
    struct Var { EC_T_BOOL bIn; EC_T_DWORD dwIdx; EC_T_WORD wAddr; EC_T_WORD wIndex; EC_T_WORD wSub; EC_T_WORD wPdo; EC_T_WORD wMsu; EC_T_WORD wType; };
    // bIn picks the input or output list and dwIdx counts within it, so both lists start at 0. The
    // last row is a variable of another slave with no PDO behind it: index, subindex, PDO and data
    // type are all expected to be 0.
    const Var aVars[] = {
        {EC_TRUE, 0, 1002, 0x6000, 1, 0x1a00, 0, 0x0003},  {EC_TRUE, 1, 1002, 0x6010, 1, 0x1a01, 1, 0x0003},
        {EC_TRUE, 2, 1002, 0x6030, 1, 0x1a03, 0, 0x000A},  {EC_FALSE, 0, 1002, 0x7000, 1, 0x1600, 0, 0x0006},
        {EC_FALSE, 1, 1002, 0x7020, 1, 0x1602, 1, 0x0006}, {EC_FALSE, 2, 1002, 0x7030, 1, 0x1603, 0, 0x0005},
        {EC_FALSE, 3, 1003, 0, 0, 0, 0, 0},
    };
    for (const Var& v : aVars) {
        EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
        // Asserted because the pointer is used right after, also in the failure messages.
        ASSERT_EQ(m_oCfg.GetProcessVarInfoEntry(&pVar, v.dwIdx, v.bIn), EC_E_NOERROR);
        EXPECT_EQ(pVar->wFixedAddr, v.wAddr) << pVar->szName;
        EXPECT_EQ(pVar->wIndex, v.wIndex) << pVar->szName;
        EXPECT_EQ(pVar->wSubIndex, v.wSub) << pVar->szName;
        EXPECT_EQ(pVar->wPdoIndex, v.wPdo) << pVar->szName;
        EXPECT_EQ(pVar->wMasterSyncUnit, v.wMsu) << pVar->szName;
        EXPECT_EQ(pVar->wDataType, v.wType) << pVar->szName;
    }
    EC_T_PD_VAR_INFO_INTERN* pEnum = nullptr;
    // This is the variable from the last row of the table. Its data type number is 0, so the type
    // name is what tells it apart.
    ASSERT_EQ(m_oCfg.GetProcessVarInfoEntry(&pEnum, 3, EC_FALSE), EC_E_NOERROR);
    ASSERT_NE(pEnum->szSpecificDataType, nullptr);
    EXPECT_STREQ(pEnum->szSpecificDataType, "ChannelEnum");

    /* one swapped input word */
    ASSERT_EQ(m_oCfg.m_wNumSwapInfos, 1);
    EXPECT_TRUE(m_oCfg.m_pSwapInfo[0].bIsInputData);
    EXPECT_EQ(m_oCfg.m_pSwapInfo[0].wBitOffs, 0);
    EXPECT_EQ(m_oCfg.m_pSwapInfo[0].wBitSize, 16);

    /* master sync units 0 and 1 (a packed record: members are copied out before comparing) */
    ASSERT_EQ(m_oCfg.m_oEniMaster.wNumMasterSyncUnitInfos, 2);
    EC_T_MSU_INFO* pMsu1 = m_oCfg.GetMasterSyncUnitInfo(1);
    // Stops the test before the pointer is used if there is no sync unit 1.
    ASSERT_NE(pMsu1, nullptr);
    EXPECT_EQ((EC_T_DWORD)pMsu1->dwBitOffsIn, 16u);
    EXPECT_EQ((EC_T_DWORD)pMsu1->dwBitSizeIn, 16u);
    EXPECT_EQ((EC_T_DWORD)pMsu1->dwBitOffsOut, 32u);
    EXPECT_EQ((EC_T_DWORD)pMsu1->dwBitSizeOut, 16u);

    /* two cyclic entries, the first with two frames; the copy record carries the task */
    ASSERT_EQ(m_oCfg.m_dwNumCyclicEntries, 2u);
    // Starting from 0 makes the checks meaningful: a value that the call leaves untouched cannot
    // match the nonzero numbers expected.
    EC_T_DWORD dwCycle = 0, dwPrio = 0, dwTask = 0;
    m_oCfg.GetCyclicEntryParameters(1, &dwCycle, &dwPrio, &dwTask);
    EXPECT_EQ(dwCycle, 4000u);
    EXPECT_EQ(dwPrio, 2u);
    EXPECT_EQ(dwTask, 2u);
    ASSERT_EQ(m_oCfg.GetNumCyclicFrames(0), 2u);
    EXPECT_EQ(m_oCfg.GetNumCyclicCmds(0, 0), 2);
    EXPECT_EQ(m_oCfg.GetNumCyclicCmds(0, 1), 1);
    // Without arguments the count covers all entries. The first entry has 2 + 1 commands, so one
    // is left for the second.
    EXPECT_EQ(m_oCfg.GetNumCyclicCmds(), 4u);
    EcCycCmdConfigDesc* pLrw = nullptr;
    ASSERT_EQ(m_oCfg.ReadCyclicCmd(&pLrw, 0, 0, 0), EC_E_NOERROR);
    // 0x0C combines the EtherCAT state bits 4 and 8, SAFEOP and OP.
    EXPECT_EQ(pLrw->wConfOpStatesMask, 0x0C);
    EXPECT_EQ(pLrw->wExpectedWkc, 4);
    EXPECT_TRUE(pLrw->bCopyInputs && pLrw->bCopyOutputs);
    EXPECT_EQ(pLrw->dwInOffset, 26u);
    EXPECT_EQ(pLrw->dwOutImageSize, 9u);
    ASSERT_EQ(m_oCfg.m_wNumCopyInfos, 1);
    // Offsets are in bits. The 16 bits go from 304, which is byte 38, to 208, which is byte 26 and
    // equals the dwInOffset of the command above.
    EXPECT_EQ(m_oCfg.m_pCopyInfo[0].wSrcBitOffs, 304);
    EXPECT_EQ(m_oCfg.m_pCopyInfo[0].wDstBitOffs, 208);
    EXPECT_EQ(m_oCfg.m_pCopyInfo[0].wBitSize, 16);
    EXPECT_EQ(m_oCfg.m_pCopyInfo[0].wTaskId, 1);
    EXPECT_EQ(m_oCfg.m_dwInputByteSize, 64u);
}

} // namespace

namespace {

/* the generator behind the reader benchmark writes documents that read cleanly and completely */
TEST(ConfigGeneratedEni, ReadsIntoTheGeneratedLayout)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        ASSERT_EQ(ReadEni(oCfg, GenerateEni(61)).dwStatus, EC_E_NOERROR);
        // One slave in front and 15 groups of four make 61. The asserted counts guard the loops
        // and index accesses that follow.
        ASSERT_EQ(oCfg.m_dwNumCfgDataSlaves, 61u);
        /* 15 each of EL2004 (4 outputs), EL1014 (4 inputs), EL4132 (2 analog outputs) and EL3102 (2 analog inputs) */
        EXPECT_EQ(oCfg.m_dwNumProcessOutputVarInfoEntries, 15u * 4 + 15u * 2);
        EXPECT_EQ(oCfg.m_dwNumProcessInputVarInfoEntries, 15u * 4 + 15u * 2);
        for (EC_T_DWORD v = 0; v < oCfg.m_dwNumProcessInputVarInfoEntries; v++) {
            // A nonzero station address shows that the variable was assigned to a slave.
            EXPECT_NE(oCfg.m_apoProcessInputVarInfo[v]->wFixedAddr, 0) << v;
        }
        for (EC_T_DWORD v = 0; v < oCfg.m_dwNumProcessOutputVarInfoEntries; v++) {
            EXPECT_NE(oCfg.m_apoProcessOutputVarInfo[v]->wFixedAddr, 0) << v;
        }
        // Slaves 3 and 4 are the two mailbox slaves of the first group of four.
        EXPECT_EQ(oCfg.GetEniSlave(3)->wNumCoeInitCmds, 5);
        EXPECT_EQ(oCfg.GetEniSlave(4)->wNumCoeInitCmds, 5);
        /* the master's registers cleared before the slaves, the error counters after them */
        ASSERT_EQ(oCfg.m_oEniMaster.wNumEcatInitCmds, 4);
        // The mask isolates the one bit, so other transitions in the word do not matter. Command 2
        // must have it and command 3 must not.
        EXPECT_EQ(EcInitCmdGetTransition(oCfg.m_oEniMaster.apPkdEcatInitCmdDesc[2]) & ECAT_INITCMD_BEFORE, ECAT_INITCMD_BEFORE);
        EXPECT_EQ(EcInitCmdGetTransition(oCfg.m_oEniMaster.apPkdEcatInitCmdDesc[3]) & ECAT_INITCMD_BEFORE, 0);
        EXPECT_EQ(oCfg.GetNumCyclicCmds(0, 0), 2);
        // With consecutive addresses from 1001, 61 slaves end at 1061, so the range starts at the
        // next one.
        EXPECT_EQ(oCfg.GetAddressRange(0)->wBegin, 1062);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

/* with the mailboxes polled through the logical mailbox-state area: each mailbox slave (EL4132, EL3102) holds its
 * bit, and the cyclic frame reads the area */
TEST(ConfigGeneratedEni, LogicalMailboxStatePollingGivesEachMailboxItsBit)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData      oCfg(0, &oLog);
    // Captures the log during the read, so that the assertion below can print the reader's
    // messages if it fails.
    LogCapture         oCapture;
    ASSERT_EQ(ReadEni(oCfg, GenerateEni(10, true)).dwStatus, EC_E_NOERROR) << oCapture.Text();
    // Groups of four slaves follow slave 0, and the last two of each have a mailbox: 3 and 4, then
    // 7 and 8.
    const EC_T_DWORD adwMailboxSlaves[] = {3, 4, 7, 8};
    for (EC_T_DWORD dwBit = 0; dwBit < 4; dwBit++) {
        const EC_T_DWORD      i      = adwMailboxSlaves[dwBit];
        const EC_T_ENI_SLAVE* pSlave = oCfg.GetEniSlave(i);
        EXPECT_TRUE(pSlave->sParm.bLogicalStateMBoxPolling) << i;
        // The two ways of polling exclude each other here, so the cyclic one must be off.
        EXPECT_FALSE(pSlave->sParm.bCyclicPhysicalMBoxPolling) << i;
        // The field holds the bit's number within the area, given out in slave order: slave 7 is
        // third in the list and gets bit 2.
        EXPECT_EQ(dwBit, pSlave->wSlaveLogicalAddressMBoxState) << i;
    }
    // One more than the two commands of the generated document without this option.
    EXPECT_EQ(oCfg.GetNumCyclicCmds(0, 0), 3);
}

} // namespace
