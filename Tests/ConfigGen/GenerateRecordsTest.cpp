/*
 * The configuration generator on scanned bus-slave records made by hand: the
 * master section, the cyclic frame, the slave records and their init commands,
 * and what it makes of records whose EEPROM counts make no sense.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EcBusSlaveGenEni.h"
#include "EcConfigGen.h"
#include "EcError.h"
#include "EcMaster.h"
#include "MasterOnBusRig.h"

namespace {

class GenerateRecords : public ::testing::Test
{
protected:
    GenerateRecords() : m_oLog{0, 0}, m_oCfg(0, &m_oLog) {}

    /* n records in a line, each at port 1 of the one before */
    EC_T_VOID Line(size_t n)
    {
        m_aSlaves.assign(n, nullptr);
        m_aStore.clear();
        m_aStore.resize(n);
        for (size_t i = 0; i < n; i++) {
            m_aStore[i].reset(new CEcBusSlaveGenEni());
            CEcBusSlaveGenEni* p = m_aStore[i].get();
            p->InitInstance(m_oRig.pMaster);
            p->m_dwBusIndex           = (EC_T_DWORD)i;
            p->m_wStationFixedAddress = (EC_T_WORD)(1001 + i);
            p->m_dwVendorId           = 2;
            p->m_byPortDescriptor     = 0x0F;
            p->m_pCfgSlave            = nullptr;
            if (i > 0) {
                p->m_pPrev                     = m_aStore[i - 1].get();
                m_aStore[i - 1]->m_pNext       = p;
                p->m_apBusSlaveChildren[0]     = m_aStore[i - 1].get();
                p->m_wParentPort               = 0;
                p->m_wPortAtParent             = 1;
            }
            m_aSlaves[i] = p;
        }
    }
    /* one process-data sync manager of nBits bits, with a PDO of one entry of that length */
    EC_T_VOID ProcessData(CEcBusSlaveGenEni* p, bool bInput, EC_T_WORD wBits, EC_T_WORD wAddr)
    {
        ECBT_T_SMENTRY& oSm = bInput ? p->m_aSmInpEntries[p->m_bySmInpEntries++] : p->m_aSmOutEntries[p->m_bySmOutEntries++];
        oSm.wAddr           = wAddr;
        oSm.wBitLen         = wBits;
        oSm.wMaxVarSize     = wBits;
        oSm.byControl       = bInput ? 0x20 : 0x24;
        oSm.byEnable        = 1;
        for (EC_T_BYTE& by : p->m_abyFmmu) {
            if (by == 0) {
                by = bInput ? 2 : 1;
                break;
            }
        }
        m_aEntries.push_back(ECBT_T_PDOENTRY{(EC_T_WORD)(bInput ? 0x6000 : 0x7000), 1, (EC_T_BYTE)wBits, 0});
        m_aPdos.push_back(ECBT_T_PDOLIST{nullptr, (EC_T_WORD)(bInput ? 0x1A00 : 0x1600), 0, 1, nullptr});
    }
    /* the PDO records made by ProcessData hooked to their slaves once they no longer move */
    EC_T_VOID LinkPdos(const std::vector<std::pair<CEcBusSlaveGenEni*, bool>>& aOwners)
    {
        for (size_t i = 0; i < aOwners.size(); i++) {
            m_aPdos[i].poEntries = &m_aEntries[i];
            (aOwners[i].second ? aOwners[i].first->m_poTxPdoList : aOwners[i].first->m_poRxPdoList) = &m_aPdos[i];
        }
    }
    EC_T_DWORD Generate(EC_T_STATE eState, EC_T_BOOL bExtend = EC_FALSE)
    {
        return m_oRig.pMaster->ConfigGenerate(&m_oCfg, m_aSlaves.empty() ? nullptr : m_aSlaves[0], eState, bExtend);
    }
    static std::vector<std::string> Comments(const EC_T_ENI_SLAVE* pSlave)
    {
        std::vector<std::string> a;
        for (EC_T_WORD w = 0; w < pSlave->wNumEcatInitCmds; w++) {
            a.push_back(EcInitCmdComment(pSlave->apPkdEcatInitCmdDesc[w]));
        }
        return a;
    }
    static const EcInitCmdDesc* Find(const EC_T_ENI_SLAVE* pSlave, const char* szComment)
    {
        for (EC_T_WORD w = 0; w < pSlave->wNumEcatInitCmds; w++) {
            if (strcmp(EcInitCmdComment(pSlave->apPkdEcatInitCmdDesc[w]), szComment) == 0) {
                return pSlave->apPkdEcatInitCmdDesc[w];
            }
        }
        return nullptr;
    }
    EcCycCmdConfigDesc* Cyclic(EC_T_DWORD dwIdx)
    {
        EcCycCmdConfigDesc* pCmd = nullptr;
        EXPECT_EQ(m_oCfg.ReadCyclicCmd(&pCmd, 0, 0, dwIdx), EC_E_NOERROR);
        return pCmd;
    }

    MasterOnBusRig                                  m_oRig;
    EC_T_MEMORY_LOGGER                              m_oLog;
    CEcConfigData                                   m_oCfg;
    std::vector<std::unique_ptr<CEcBusSlaveGenEni>> m_aStore;
    std::vector<CEcBusSlave*>                       m_aSlaves;
    std::vector<ECBT_T_PDOENTRY>                    m_aEntries;
    std::vector<ECBT_T_PDOLIST>                     m_aPdos;
};

} // namespace

/* slaves without mailbox, clocks or process data, up to PREOP: the master's commands, a frame that reads the
 * AL status of all three, and per slave the commands of INIT, PREOP and BOOT */
TEST_F(GenerateRecords, PlainSlavesForPreop)
{
    Line(3);
    ASSERT_EQ(Generate(eEcatState_PREOP), EC_E_NOERROR);
    EXPECT_EQ(m_oCfg.m_oEniMaster.wNumEcatInitCmds, 11);
    ASSERT_EQ(m_oCfg.GetNumCyclicCmds(0, 0), 1);
    EcCycCmdConfigDesc* pBrd = Cyclic(0);
    EXPECT_EQ(EcCmdHdrGetCmd(&pBrd->EcCmdHeader), EC_CMD_TYPE_BRD);
    EXPECT_EQ(EcCmdHdrGetAdo(&pBrd->EcCmdHeader), 0x0130);
    EXPECT_EQ(pBrd->wExpectedWkc, 3);
    EXPECT_EQ(m_oCfg.m_dwInputByteSize, 30u);
    EXPECT_EQ(m_oCfg.m_dwOutputByteSize, 30u);
    ASSERT_EQ(m_oCfg.m_dwNumCfgDataSlaves, 3u);
    const EC_T_ENI_SLAVE* pSecond = m_oCfg.GetEniSlave(1);
    EXPECT_EQ(pSecond->wAutoIncAddr, 0xFFFF);
    EXPECT_STREQ(pSecond->szPhysics, "YY");
    EXPECT_STREQ(pSecond->szName, "Slave_1002");
    ASSERT_EQ(pSecond->wNumPreviousPorts, 1);
    EXPECT_EQ(pSecond->aoPreviousPort[0].wSlaveAddress, 1001);
    EXPECT_EQ(pSecond->aoPreviousPort[0].wPortNumber, 1);
    std::vector<std::string> aExpected = {
        "set device state to INIT",    "check device state for INIT", "check device state for INIT",
        "set device state to INIT",    "check device state for INIT", "set device state to PREOP",
        "clear sms",                   "assign EEPROM to PDI",        "set device state to PREOP",
        "check device state for PREOP", "set device state to BOOT",   "check device state for BOOT"};
    if (m_oRig.pMaster->m_FeatureField.bGenEniAssignEepromBackToEcat) {
        aExpected.insert(aExpected.begin() + 10, "assign EEPROM back to ECAT");
    }
    EXPECT_EQ(Comments(pSecond), aExpected);
    /* the INIT check reads 2 bytes and validates the state under its mask */
    const EcInitCmdDesc* pCheck = pSecond->apPkdEcatInitCmdDesc[1];
    EXPECT_EQ(EcInitCmdGetDataLen(pCheck), 2);
    EXPECT_EQ(EcInitCmdGetFlags(pCheck) & ECAT_INITCMD_FLAG_VALIDATEMASK, ECAT_INITCMD_FLAG_VALIDATEMASK);
    EXPECT_EQ(EcInitCmdGetTimeout(pCheck), 10000);
}

/* what the master's and a mailbox slave's generated init commands write, where, in which transitions and with
 * how many retries: each field of each command, not just how many there are */
TEST_F(GenerateRecords, InitCommandsCarryTheirRegistersTransitionsAndRetries)
{
    Line(1);
    m_aStore[0]->m_dwVendorId = 0x83; /* a mailbox slave */
    ASSERT_EQ(Generate(eEcatState_PREOP), EC_E_NOERROR);
    const EC_T_WORD C_wBefore = ECAT_INITCMD_BEFORE | ECAT_INITCMD_I_P;
    const EC_T_WORD C_wToInit = ECAT_INITCMD_B_I | ECAT_INITCMD_O_I | ECAT_INITCMD_S_I | ECAT_INITCMD_P_I;
    struct SExpected
    {
        const char*            szComment;
        EC_T_BYTE              byCmd;
        EC_T_WORD              wAdo;
        EC_T_WORD              wLen;
        EC_T_WORD              wTransition;
        EC_T_WORD              wRetries;
        std::vector<EC_T_BYTE> aData; /* empty: all zero */
    };
    auto Check = [](const EcInitCmdDesc* pCmd, const SExpected& e) {
        SCOPED_TRACE(e.szComment);
        ASSERT_NE(pCmd, nullptr);
        EXPECT_STREQ(EcInitCmdComment(pCmd), e.szComment);
        EXPECT_EQ(EcCmdHdrGetCmd(&pCmd->EcCmdHeader), e.byCmd);
        EXPECT_EQ(EcCmdHdrGetAdo(&pCmd->EcCmdHeader), e.wAdo);
        EXPECT_EQ(EcInitCmdGetDataLen(pCmd), e.wLen);
        EXPECT_EQ(EcInitCmdGetTransition(pCmd), e.wTransition);
        EXPECT_EQ(EcInitCmdGetRetries(pCmd), e.wRetries);
        std::vector<EC_T_BYTE> aData(EcInitCmdData(pCmd), EcInitCmdData(pCmd) + EcInitCmdGetDataLen(pCmd));
        EXPECT_EQ(aData, e.aData.empty() ? std::vector<EC_T_BYTE>(e.wLen, 0) : e.aData);
    };
    const SExpected aMaster[] = {
        {"read slave count", EC_CMD_TYPE_BRD, 0x0130, 2, C_wBefore, 0, {}},
        {"read slave count", EC_CMD_TYPE_BRD, 0x0130, 2, C_wBefore, 0, {}},
        {"enable ECAT IRQ", EC_CMD_TYPE_BWR, 0x0200, 2, C_wBefore, 3, {0x04, 0x00}},
        {"clear configured addresses", EC_CMD_TYPE_BWR, 0x0010, 2, C_wBefore, 3, {}},
        {"clear crc register", EC_CMD_TYPE_BWR, 0x0300, 8, C_wBefore, 3, {}},
        {"clear fmmu", EC_CMD_TYPE_BWR, 0x0600, 256, C_wBefore | C_wToInit, 3, {}},
        {"clear sm", EC_CMD_TYPE_BWR, 0x0800, 256, C_wBefore, 3, {}},
        {"clear dc system time", EC_CMD_TYPE_BWR, 0x0910, 32, C_wBefore, 3, {}},
        {"clear dc cycle cfg", EC_CMD_TYPE_BWR, 0x0981, 1, C_wBefore, 3, {}},
        {"reset dc speed", EC_CMD_TYPE_BWR, 0x0930, 2, C_wBefore, 3, {0x00, 0x10}},
        {"configure dc filter", EC_CMD_TYPE_BWR, 0x0934, 2, C_wBefore, 3, {0x00, 0x0C}}};
    ASSERT_EQ(m_oCfg.m_oEniMaster.wNumEcatInitCmds, sizeof(aMaster) / sizeof(aMaster[0]));
    for (size_t i = 0; i < sizeof(aMaster) / sizeof(aMaster[0]); i++) {
        Check(m_oCfg.m_oEniMaster.apPkdEcatInitCmdDesc[i], aMaster[i]);
    }
    const EC_T_ENI_SLAVE* pSlave = m_oCfg.GetEniSlave(0);
    const EC_T_WORD       wToPreop = ECAT_INITCMD_S_P | ECAT_INITCMD_O_P;
    const SExpected       aSlave[] = {
        {"clear sm 0/1 (mailbox out/in)", EC_CMD_TYPE_FPWR, 0x0800, 16,
         ECAT_INITCMD_I_P | ECAT_INITCMD_P_I | ECAT_INITCMD_S_I | ECAT_INITCMD_O_I | ECAT_INITCMD_I_B, 3, {}},
        {"clear sm 0 / 1 (mailbox out / in)", EC_CMD_TYPE_APWR, 0x0800, 16, ECAT_INITCMD_B_I, 3, {}},
        {"clear sms", EC_CMD_TYPE_FPWR, 0x0810, 16, ECAT_INITCMD_I_P | wToPreop | ECAT_INITCMD_S_I | ECAT_INITCMD_O_I, 3, {}}};
    for (const SExpected& e : aSlave) {
        Check(Find(pSlave, e.szComment), e);
    }
    /* both requests of PREOP are retried for as long as a slave may take to take them */
    size_t nPreop = 0;
    for (EC_T_WORD w = 0; w < pSlave->wNumEcatInitCmds; w++) {
        const EcInitCmdDesc* pCmd = pSlave->apPkdEcatInitCmdDesc[w];
        if (strcmp(EcInitCmdComment(pCmd), "set device state to PREOP") == 0) {
            nPreop++;
            EXPECT_EQ(EcInitCmdGetRetries(pCmd), 300) << EcInitCmdGetTransition(pCmd);
            EXPECT_EQ(EcCmdHdrGetAdo(&pCmd->EcCmdHeader), 0x0120);
        }
    }
    EXPECT_EQ(nPreop, 2u);
}

/* a slave that emulates its device gets the AL values without error acknowledge and clears 8 bytes of sync
 * managers; vendor 0x83 is a mailbox slave speaking VoE without protocols in its EEPROM */
TEST_F(GenerateRecords, DeviceEmulationAndVendor0x83)
{
    Line(2);
    m_aStore[0]->m_wFlagField |= EC_BSFLAG_DEVICE_EMULATION;
    m_aStore[1]->m_dwVendorId = 0x83;
    ASSERT_EQ(Generate(eEcatState_PREOP), EC_E_NOERROR);
    const EcInitCmdDesc* pInit = Find(m_oCfg.GetEniSlave(0), "set device state to INIT");
    ASSERT_NE(pInit, nullptr);
    EXPECT_EQ(EcInitCmdData(pInit)[0], 0x01);
    EXPECT_EQ(EcInitCmdGetDataLen(Find(m_oCfg.GetEniSlave(0), "clear sms")), 8);
    const EC_T_ENI_SLAVE* pVoe = m_oCfg.GetEniSlave(1);
    EXPECT_TRUE(pVoe->sParm.bMailbox);
    EXPECT_TRUE(pVoe->sParm.bVoeSupport);
    EXPECT_EQ(EcInitCmdData(Find(pVoe, "set device state to INIT"))[0], 0x11);
    EXPECT_NE(Find(pVoe, "set sm 0 (mailbox out)"), nullptr);
}

/* up to OP with clocks: the frame reads the AL status, the clocks, then the inputs and writes the outputs; the
 * SYNC cycle times are in ns; the start time is written as the 64-bit register it is */
TEST_F(GenerateRecords, ClocksAndProcessDataForOp)
{
    Line(2);
    CEcBusSlaveGenEni* pIn  = m_aStore[0].get();
    CEcBusSlaveGenEni* pOut = m_aStore[1].get();
    ProcessData(pIn, true, 20, 0x1100);
    ProcessData(pOut, false, 16, 0x0F00);
    LinkPdos({{pIn, true}, {pOut, false}});
    pIn->m_wDcActivation            = 0x0300;
    pIn->m_aDcSync[0].swCycleFactor = 1;
    pIn->m_aDcSync[0].dwShiftTime   = 0x12345678;
    pIn->m_aDcSync[1].swCycleFactor = -2;
    pOut->m_wDcActivation           = 0x0300;
    pOut->m_dwDcSync0CycleTime      = 250000;
    ASSERT_EQ(Generate(eEcatState_OP), EC_E_NOERROR);
    EXPECT_TRUE(m_oCfg.m_bDcEnabled);
    ASSERT_EQ(m_oCfg.GetNumCyclicCmds(0, 0), 6);
    const EC_T_BYTE abyCmds[] = {EC_CMD_TYPE_BRD, EC_CMD_TYPE_NOP, EC_CMD_TYPE_ARMW, EC_CMD_TYPE_APWR, EC_CMD_TYPE_LRD,
                                 EC_CMD_TYPE_LWR};
    for (EC_T_DWORD i = 0; i < 6; i++) {
        EXPECT_EQ(EcCmdHdrGetCmd(&Cyclic(i)->EcCmdHeader), abyCmds[i]) << i;
    }
    /* 20 input bits: a read of 4 bytes, its data at frame offset 78 + 10 */
    EcCycCmdConfigDesc* pLrd = Cyclic(4);
    EXPECT_EQ(EcCmdHdrGetLen(&pLrd->EcCmdHeader), 4);
    EXPECT_EQ(pLrd->dwInOffset, 88u);
    EXPECT_EQ(EcCmdHdrGetAddr(&pLrd->EcCmdHeader), 0x10000800u);
    EXPECT_EQ(pLrd->wExpectedWkc, 1);
    EcCycCmdConfigDesc* pLwr = Cyclic(5);
    EXPECT_EQ(EcCmdHdrGetLen(&pLwr->EcCmdHeader), 2);
    EXPECT_EQ(pLwr->dwOutOffset, 78u + 4 + 12 + 10);
    const EC_T_ENI_SLAVE* pInSlave = m_oCfg.GetEniSlave(0);
    EXPECT_EQ(pInSlave->adwPDInOffset[0], 88u * 8);
    EXPECT_EQ(pInSlave->adwPDInSize[0], 20u);
    EXPECT_EQ(m_oCfg.GetEniSlave(1)->adwPDOutOffset[0], (78u + 4 + 12 + 10) * 8);
    /* 1 ms bus cycle: SYNC0 at factor 1 is 1 ms, SYNC1 at factor -2 half of it, both in ns */
    EXPECT_EQ(pInSlave->dwDcRegisterCycleTime0, 1000000u);
    EXPECT_EQ(pInSlave->dwDcRegisterCycleTime1, 500000u);
    EXPECT_TRUE(pInSlave->bDcReferenceClock);
    EXPECT_FALSE(m_oCfg.GetEniSlave(1)->bDcReferenceClock);
    EXPECT_EQ(m_oCfg.GetEniSlave(1)->dwDcRegisterCycleTime0, 250000u);
    const EcInitCmdDesc* pCycle = Find(pInSlave, "set DC cycle time");
    ASSERT_NE(pCycle, nullptr);
    EXPECT_EQ(EcGetDword(EcInitCmdData(pCycle)), 1000000u);
    const EcInitCmdDesc* pStart = Find(pInSlave, "set DC start time");
    ASSERT_NE(pStart, nullptr);
    ASSERT_EQ(EcInitCmdGetDataLen(pStart), 8);
    EXPECT_EQ(EcGetDword(EcInitCmdData(pStart)), 0x12345678u);
    EXPECT_EQ(EcGetDword(EcInitCmdData(pStart) + 4), 0u);
    /* the input FMMU maps the 20 bits from the logical input start */
    const EcInitCmdDesc* pFmmu = Find(pInSlave, "set fmmu (inputs)");
    ASSERT_NE(pFmmu, nullptr);
    EXPECT_EQ(EcGetDword(EcInitCmdData(pFmmu)), 0x10000800u);
    EXPECT_EQ(EcGetWord(EcInitCmdData(pFmmu) + 4), 3);
    EXPECT_EQ(EcInitCmdData(pFmmu)[7], 3); /* end bit */
    EXPECT_EQ(EcGetWord(EcInitCmdData(pFmmu) + 8), 0x1100);
    /* two variables, named after the slave, PDO and entry */
    ASSERT_EQ(m_oCfg.m_dwNumProcessInputVarInfoEntries, 1u);
    EXPECT_STREQ(m_oCfg.m_apoProcessInputVarInfo[0]->szName, "Slave_1001.0x1A00.0x6000:1");
    EXPECT_EQ(m_oCfg.m_apoProcessInputVarInfo[0]->nBitOffs, 88 * 8);
    EXPECT_EQ(m_oCfg.m_apoProcessInputVarInfo[0]->wFixedAddr, 1001);
}

/* two mailbox slaves read through the mailbox-state area hold bits 0 and 1 of it */
TEST_F(GenerateRecords, MailboxStateBits)
{
    Line(2);
    for (auto& p : m_aStore) {
        p->m_wMbxSupportedProtocols = 0x0004;
        p->m_wStdRcvMbxOffset       = 0x1000;
        p->m_wStdRcvMbxSize         = 128;
        p->m_wStdSndMbxOffset       = 0x1080;
        p->m_wStdSndMbxSize         = 128;
        p->m_abyFmmu[2]             = 3;
        p->m_byLogicalMBoxState     = 1;
    }
    ASSERT_EQ(Generate(eEcatState_OP), EC_E_NOERROR);
    EXPECT_EQ(m_oCfg.m_oEniMaster.wSizeAddressMBoxStates, 2);
    EXPECT_EQ(m_oCfg.m_oEniMaster.dwLogAddressMBoxStates, 0x09000000u);
    for (EC_T_DWORD i = 0; i < 2; i++) {
        const EC_T_ENI_SLAVE* pSlave = m_oCfg.GetEniSlave(i);
        EXPECT_TRUE(pSlave->sParm.bLogicalStateMBoxPolling);
        EXPECT_EQ(pSlave->wSlaveLogicalAddressMBoxState, i);
        const EcInitCmdDesc* pFmmu = Find(pSlave, "set fmmu 2 (mailbox state)");
        ASSERT_NE(pFmmu, nullptr);
        EXPECT_EQ(EcCmdHdrGetAdo(&pFmmu->EcCmdHeader), 0x0620);
        EXPECT_EQ(EcGetDword(EcInitCmdData(pFmmu)), 0x09000000u);
        EXPECT_EQ(EcInitCmdData(pFmmu)[6], i);
        EXPECT_EQ(EcGetWord(EcInitCmdData(pFmmu) + 8), 0x080D);
    }
}

/* what cannot be generated: an extension up to OP, no configuration, more process data than one frame holds,
 * and EEPROM counts beyond what a record can hold */
TEST_F(GenerateRecords, RefusedGenerations)
{
    Line(1);
    EXPECT_EQ(Generate(eEcatState_OP, EC_TRUE), EC_E_INVALIDPARM);
    EXPECT_EQ(m_oRig.pMaster->ConfigGenerate(nullptr, m_aSlaves[0], eEcatState_PREOP, EC_FALSE), EC_E_INVALIDPARM);

    ProcessData(m_aStore[0].get(), true, 255, 0x1100);
    for (int i = 0; i < 3; i++) {
        ProcessData(m_aStore[0].get(), true, 4000, (EC_T_WORD)(0x1200 + 0x200 * i));
    }
    m_aEntries.clear();
    m_aPdos.clear();
    m_oRig.aLog.clear();
    EXPECT_EQ(Generate(eEcatState_OP), EC_E_ENI_NO_SAFEOP_OP_SUPPORT);
    EXPECT_TRUE(m_oRig.Logged("Process data size too big for one cyclic frame (Max/Required=1536/"));
    EXPECT_EQ(Generate(eEcatState_PREOP), EC_E_NOERROR) << "up to PREOP there is no process data";

    Line(2);
    m_aStore[1]->m_bySmOutEntries = 200;
    EXPECT_EQ(Generate(eEcatState_OP), EC_E_INVALIDDATA);
    EXPECT_TRUE(m_oRig.Logged("Slave 1002: 200 output and 0 input sync managers in its EEPROM, at most 4 each"));
    EXPECT_EQ(m_oCfg.m_dwNumCfgDataSlaves, 1u) << "the slaves before keep their records";
}

/* a generated command packed from its parts: header fields, data (zeros without), the state check with its mask
 * and time-out, and the comment, one longer than a record holds cut with its terminating zero */
TEST(GenerateInitCmd, PackedFromItsParts)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData      oCfg(0, &oLog);
    const std::string  oLong(300, 'x');
    const EC_T_BYTE    abyData[2] = {0x12, 0x34};
    struct
    {
        const char*      szComment;
        const EC_T_BYTE* pbyData;
        EC_T_BYTE        byMask;
        EC_T_DWORD       dwCmtLen;
    } aCases[] = {{oLong.c_str(), abyData, 0, 255}, {"set sm (outputs)", nullptr, 0, 16}, {nullptr, abyData, 0x1F, 0}};
    EC_T_GEN_CMD_LIST oList;
    oList.wNum = 0;
    for (const auto& c : aCases) {
        const EC_T_GEN_TEXT     oComment(c.szComment, (EC_T_WORD)(c.szComment == nullptr ? 0 : strlen(c.szComment)));
        const EC_T_GEN_INIT_CMD oCmd = {oComment, EC_CMD_TYPE_FPWR, 1001, 0x120, c.pbyData, 2, ECAT_INITCMD_I_P, 1,
                                        3,        0x02,             c.byMask, 500};
        ASSERT_EQ(EC_E_NOERROR, EcGenAddInitCmd(&oCfg, &oList, oCmd, EC_FALSE));
        const EcInitCmdDesc* p = oList.apCmds[oList.wNum - 1];
        SCOPED_TRACE(oList.wNum);
        EXPECT_EQ(EC_CMD_TYPE_FPWR, EcCmdHdrGetCmd(&p->EcCmdHeader));
        EXPECT_EQ(1001, EcCmdHdrGetAdp(&p->EcCmdHeader));
        EXPECT_EQ(0x120, EcCmdHdrGetAdo(&p->EcCmdHeader));
        EXPECT_EQ(2, EcInitCmdGetDataLen(p));
        EXPECT_EQ(ECAT_INITCMD_I_P, EcInitCmdGetTransition(p));
        EXPECT_EQ(1, EcInitCmdGetCnt(p));
        EXPECT_EQ(3, EcInitCmdGetRetries(p));
        EXPECT_EQ(c.pbyData == nullptr ? 0 : 0x12, EcInitCmdData(p)[0]);
        EXPECT_EQ(c.pbyData == nullptr ? 0 : 0x34, EcInitCmdData(p)[1]);
        EXPECT_EQ(c.byMask != 0, (EcInitCmdGetFlags(p) & ECAT_INITCMD_FLAG_VALIDATE) != 0);
        EXPECT_EQ(c.byMask != 0, (EcInitCmdGetFlags(p) & ECAT_INITCMD_FLAG_VALIDATEMASK) != 0);
        EXPECT_EQ(0, EcInitCmdGetFlags(p) & ECAT_INITCMD_FLAG_MASTER);
        if (c.byMask != 0) {
            EXPECT_EQ(3u, EcInitCmdNumDataParts(p));
            EXPECT_EQ(500, EcInitCmdGetTimeout(p));
            EXPECT_EQ(0x02, EcInitCmdData(p)[2]);
            EXPECT_EQ(0x1F, EcInitCmdData(p)[4]);
        }
        EXPECT_EQ(c.dwCmtLen, EcInitCmdGetCmtLen(p));
        EXPECT_EQ(std::string(c.szComment == nullptr ? "" : c.szComment).substr(0, c.dwCmtLen), EcInitCmdComment(p));
    }
    /* handed to a slave's list at once: the list as appending them one by one gives it */
    EC_T_ENI_SLAVE* pSlave = nullptr;
    ASSERT_EQ(EC_E_NOERROR, oCfg.CreateEniSlave(&pSlave));
    for (EC_T_WORD wRound = 0; wRound < 30; wRound++) {
        ASSERT_EQ(EC_E_NOERROR, oCfg.AppendECatCmds(&pSlave->apPkdEcatInitCmdDesc, &pSlave->wNumEcatInitCmds, oList.apCmds, oList.wNum));
    }
    ASSERT_EQ(90, pSlave->wNumEcatInitCmds);
    for (EC_T_WORD w = 0; w < pSlave->wNumEcatInitCmds; w++) {
        ASSERT_EQ(oList.apCmds[w % 3], pSlave->apPkdEcatInitCmdDesc[w]) << w;
    }
    oCfg.Initialize();
    EXPECT_EQ(0u, oLog.nCurrUsage) << "the list released with the size it was booked with";
}



/* the variables' names as the format "Slave_%03d.0x%04X.0x%04X:%d" writes them, and the slaves' as "Slave_%03d",
 * at the edges of each field: a short and the largest station address, hex digits with letters, the first and
 * the last subindex */
TEST_F(GenerateRecords, VariableNames)
{
    const struct
    {
        EC_T_WORD   wAddr;
        EC_T_WORD   wPdo;
        EC_T_WORD   wEntry;
        EC_T_BYTE   bySub;
        const char* szName;
    } aCases[] = {
        {7, 0x1A00, 0x6000, 1, "Slave_007.0x1A00.0x6000:1"},
        {42, 0x1A0F, 0xABCD, 0, "Slave_042.0x1A0F.0xABCD:0"},
        {1001, 0x0001, 0x0010, 10, "Slave_1001.0x0001.0x0010:10"},
        {65535, 0xFFFF, 0xF00D, 255, "Slave_65535.0xFFFF.0xF00D:255"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        m_aEntries.clear();
        m_aPdos.clear();
        Line(1);
        CEcBusSlaveGenEni* pIn    = m_aStore[0].get();
        pIn->m_wStationFixedAddress = c.wAddr;
        ProcessData(pIn, true, 8, 0x1100);
        m_aEntries[0].wIndex     = c.wEntry;
        m_aEntries[0].bySubIndex = c.bySub;
        m_aPdos[0].wIndex        = c.wPdo;
        LinkPdos({{pIn, true}});
        ASSERT_EQ(Generate(eEcatState_OP), EC_E_NOERROR);
        ASSERT_EQ(m_oCfg.m_dwNumProcessInputVarInfoEntries, 1u);
        EXPECT_STREQ(m_oCfg.m_apoProcessInputVarInfo[0]->szName, c.szName);
        /* the slave's own name is the variable name's first part */
        EXPECT_EQ(std::string(c.szName).substr(0, std::string(c.szName).find('.')), m_oCfg.GetEniSlave(0)->szName);
    }
}
