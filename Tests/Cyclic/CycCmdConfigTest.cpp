/* Cyclic command builders of the configuration and the slaves' working-counter increments */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "EcCfgMem.h"
#include "EcConfigData.h"
#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcSlave.h"

namespace {

// Checks how the configuration turns command descriptors into frame commands, and what each
// command adds to the working counter of one slave. The first group of tests feeds descriptors or
// plain parameters to a configuration object, with a frame that the fixture owns, and then looks
// at that frame's command array and count. The memory logger shared by fixture and configuration
// must read zero at the end, so each command has to be either in the frame or freed. The second
// group builds a slave from FMMU init commands and asks for its increment per command.
EC_T_CYCLIC_CMD_CFG_DESC MakeDesc(EC_T_BYTE byCmd, EC_T_DWORD dwAddr, EC_T_WORD wLen, EC_T_DWORD dwIn, EC_T_DWORD dwOut)
{
    EC_T_CYCLIC_CMD_CFG_DESC o;
    memset(&o, 0, sizeof(o));
    EcCmdHdrSetCmd(&o.oEcCycCmdDesc.EcCmdHeader, byCmd);
    EcCmdHdrSetAddr(&o.oEcCycCmdDesc.EcCmdHeader, dwAddr);
    EcCmdHdrSetLen(&o.oEcCycCmdDesc.EcCmdHeader, wLen);
    o.bAddrValid = o.bAdpValid = o.bAdoValid = EC_TRUE;
    o.bInputOffsValid  = EC_TRUE;
    o.dwInputOffs      = dwIn;
    o.bOutputOffsValid = EC_TRUE;
    o.dwOutputOffs     = dwOut;
    return o;
}

struct CfgFixture : public ::testing::Test
{
    // Declared apart from the configuration so that it can still be read after the configuration
    // is deleted.
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData*     pCfg = nullptr;
    EcCycFrameDesc     oFrame;
    void SetUp() override
    {
        pCfg = new CEcConfigData(0, &oLog);
        memset(&oFrame, 0, sizeof(oFrame));
    }
    void TearDown() override
    {
        // The frame is a member of the fixture, not of the configuration, so deleting the
        // configuration does not release these commands. They go first, or the usage check below
        // would count them.
        for (EC_T_WORD i = 0; i < oFrame.wCmdCnt; i++) {
            EcCfgFree(&oLog, oFrame.apCycCmd[i], sizeof(EcCycCmdConfigDesc));
        }
        delete pCfg;
        EXPECT_EQ(oLog.nCurrUsage, 0u);
    }
};

} // namespace

TEST_F(CfgFixture, CopyDirectionsByCommand)
{
    struct Case { EC_T_BYTE byCmd; EC_T_WORD wAdo; EC_T_BOOL bIn; EC_T_BOOL bOut; EC_T_BOOL bOk; };
    const Case aCases[] = {
        {EC_CMD_TYPE_LRD, 0, EC_TRUE, EC_FALSE, EC_TRUE},   {EC_CMD_TYPE_ARMW, 0, EC_TRUE, EC_FALSE, EC_TRUE},
        {EC_CMD_TYPE_LWR, 0, EC_FALSE, EC_TRUE, EC_TRUE},   {EC_CMD_TYPE_BWR, 0, EC_FALSE, EC_TRUE, EC_TRUE},
        {EC_CMD_TYPE_LRW, 0, EC_TRUE, EC_TRUE, EC_TRUE},    {EC_CMD_TYPE_EXT, 0, EC_TRUE, EC_TRUE, EC_TRUE},
        {EC_CMD_TYPE_NOP, 0x564C, EC_FALSE, EC_TRUE, EC_TRUE}, {EC_CMD_TYPE_NOP, 0x0900, EC_FALSE, EC_FALSE, EC_TRUE},
        {42, 0, EC_FALSE, EC_FALSE, EC_FALSE}, /* unknown: kept in the frame, reported as a failure */
    };
    for (const Case& c : aCases) {
        // The address word carries the ADO in its upper half and the ADP in its lower half, so
        // 0x0900 becomes 0x09000000. Both offsets are offered to each command, which shows that
        // the unused one is dropped.
        EC_T_CYCLIC_CMD_CFG_DESC o = MakeDesc(c.byCmd, (EC_T_DWORD)c.wAdo << 16, 6, 0x20, 0x30);
        EcCycCmdConfigDesc* pCmd = nullptr;
        EXPECT_EQ(pCfg->CreateCyclicFrameCmd(&oFrame, &o, &pCmd), c.bOk) << (int)c.byCmd;
        // The command is read back from the end of the frame and not through pCmd, because the
        // unknown command 42 is reported as a failure and still has to be found there.
        ASSERT_EQ(oFrame.apCycCmd[oFrame.wCmdCnt - 1]->bCopyInputs, c.bIn) << (int)c.byCmd;
        EcCycCmdConfigDesc* pLast = oFrame.apCycCmd[oFrame.wCmdCnt - 1];
        EXPECT_EQ(pLast->bCopyOutputs, c.bOut) << (int)c.byCmd;
        // 6 data bytes plus 10 bytes of datagram header and 2 bytes of working counter.
        EXPECT_EQ(pLast->cmdSize, 18);
        EXPECT_EQ(pLast->dwInOffset, c.bIn ? 0x20u : 0u);
        EXPECT_EQ(pLast->dwOutOffset, c.bOut ? 0x30u : 0u);
    }
}

TEST_F(CfgFixture, MissingOffsetsAndZeroLength)
{
    EC_T_CYCLIC_CMD_CFG_DESC o = MakeDesc(EC_CMD_TYPE_LRW, 0x10000, 4, 0, 0);
    // LRW copies both ways, so one missing offset is enough to refuse it although the input offset
    // is valid.
    o.bOutputOffsValid = EC_FALSE;
    EXPECT_FALSE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    o = MakeDesc(EC_CMD_TYPE_LRD, 0x10000, 4, 0, 0);
    o.bInputOffsValid = EC_FALSE;
    EXPECT_FALSE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    EXPECT_EQ(oFrame.wCmdCnt, 0);
    /* a command without data is not created and that is no failure */
    o = MakeDesc(EC_CMD_TYPE_LRD, 0x10000, 0, 0, 0);
    EXPECT_TRUE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    EXPECT_EQ(oFrame.wCmdCnt, 0);
    // This has to be checked here: TearDown frees only what is in the frame, and the frame is
    // empty. It also shows that the configuration object itself books nothing while it lives.
    EXPECT_EQ(oLog.nCurrUsage, 0u) << "discarded commands are freed";
}

TEST_F(CfgFixture, OutputOffsetBeyond64KiBIsRefusedNotWrapped)
{
    // Cut to 16 bits, 0x10002 would become 2, a plausible offset that would put the outputs in the
    // wrong place.
    EC_T_CYCLIC_CMD_CFG_DESC o = MakeDesc(EC_CMD_TYPE_LWR, 0x10000, 4, 0, 0x10002);
    EXPECT_FALSE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    EXPECT_EQ(oFrame.wCmdCnt, 0);
    // The largest offset accepted. The limit applies to the start only: with 4 data bytes the end
    // lies beyond 0xFFFF.
    o.dwOutputOffs = 0xFFFF;
    EXPECT_TRUE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    EXPECT_EQ(oFrame.apCycCmd[0]->dwOutOffset, 0xFFFFu);
}

TEST_F(CfgFixture, HundredCommandsPerFrameAndInsertRemove)
{
    EC_T_CYCLIC_CMD_CFG_DESC o = MakeDesc(EC_CMD_TYPE_BRD, 0, 2, 0, 0);
    for (int i = 0; i < EC_CFG_MAX_CYC_CMDS; i++) {
        // The input offset doubles as a serial number, so that the moves below can be followed by
        // reading dwInOffset.
        o.dwInputOffs = (EC_T_DWORD)i;
        ASSERT_TRUE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    }
    EXPECT_FALSE(pCfg->CreateCyclicFrameCmd(&oFrame, &o, nullptr));
    EXPECT_EQ(oFrame.wCmdCnt, EC_CFG_MAX_CYC_CMDS);
    // Left uninitialised, as only its address is passed. It must not enter the frame, because
    // TearDown frees each command found there and this one is on the stack.
    EcCycCmdConfigDesc oExtra;
    EXPECT_FALSE(CEcConfigData::InsertCycCmdEntry(&oFrame, &oExtra, 0)) << "full frame";

    // The removed command now belongs to the caller. Putting it back further down is what lets
    // TearDown free it.
    EcCycCmdConfigDesc* pRemoved = CEcConfigData::RemoveCycCmdEntry(&oFrame, 5);
    ASSERT_NE(pRemoved, nullptr);
    EXPECT_EQ(pRemoved->dwInOffset, 5u);
    EXPECT_EQ(oFrame.apCycCmd[5]->dwInOffset, 6u) << "later commands move down";
    EXPECT_EQ(oFrame.wCmdCnt, 99);
    // With 99 commands left the last valid index is 98, so index 99 is refused.
    EXPECT_EQ(CEcConfigData::RemoveCycCmdEntry(&oFrame, 99), nullptr);
    // Inserting at the count itself, 99, would append; 100 would leave slot 99 unset.
    EXPECT_FALSE(CEcConfigData::InsertCycCmdEntry(&oFrame, pRemoved, 100)) << "no gap may be left";
    ASSERT_TRUE(CEcConfigData::InsertCycCmdEntry(&oFrame, pRemoved, 0));
    EXPECT_EQ(oFrame.apCycCmd[0], pRemoved);
    EXPECT_EQ(oFrame.apCycCmd[1]->dwInOffset, 0u);
    // After the removal the command with offset 99 sat at index 98; the insertion at the front
    // pushes it back up to 99.
    EXPECT_EQ(oFrame.apCycCmd[99]->dwInOffset, 99u);
}

TEST_F(CfgFixture, GenerateBuildsDescriptorAndWidensLogicalExtents)
{
    // Start values that any real command replaces: the lowest begin at the maximum, the highest at
    // zero.
    pCfg->m_dwLowestInOffset = pCfg->m_dwLowestOutOffset = 0xFFFFFFFF;
    pCfg->m_dwHighestInByte = pCfg->m_dwHighestOutByte = 0;
    // Length 0x0808 cut to 11 bits is 8, so the inputs cover 0x40 to 0x47 and the outputs 0x50 to
    // 0x57. The highest values are exclusive ends, 0x48 and 0x58.
    EXPECT_EQ(pCfg->GenerateCyclicFrameCmd(&oFrame, 0x0C, EC_CMD_TYPE_LRW, 0, 0, 0x10000, 0x0808, 3, 0x40, 0x50), EC_E_NOERROR);
    ASSERT_EQ(oFrame.wCmdCnt, 1);
    const EcCycCmdConfigDesc* p = oFrame.apCycCmd[0];
    EXPECT_EQ(EcCmdHdrGetLen(&p->EcCmdHeader), 8) << "only the low 11 bits of the length";
    EXPECT_EQ(EcCmdHdrGetAddr(&p->EcCmdHeader), 0x10000u);
    EXPECT_EQ(p->wConfOpStatesMask, 0x0C);
    EXPECT_EQ(p->wExpectedWkc, 3);
    EXPECT_TRUE(p->bCheckWkc);
    EXPECT_EQ(pCfg->m_dwLowestInOffset, 0x40u);
    EXPECT_EQ(pCfg->m_dwHighestInByte, 0x48u);
    EXPECT_EQ(pCfg->m_dwHighestOutByte, 0x58u);
    /* BRD does not count for the logical extents and needs no WKC check */
    EXPECT_EQ(pCfg->GenerateCyclicFrameCmd(&oFrame, 0x0F, EC_CMD_TYPE_BRD, 0, 0x130, 0, 2, 0, 0x100, 0), EC_E_NOERROR);
    EXPECT_FALSE(oFrame.apCycCmd[1]->bCheckWkc);
    EXPECT_EQ(EcCmdHdrGetAdo(&oFrame.apCycCmd[1]->EcCmdHeader), 0x130);
    // If the BRD counted, its 2 bytes at 0x100 would have raised this to 0x102.
    EXPECT_EQ(pCfg->m_dwHighestInByte, 0x48u);
    /* a write command without output offset cannot be created */
    EXPECT_EQ(pCfg->GenerateCyclicFrameCmd(&oFrame, 0x08, EC_CMD_TYPE_LWR, 0, 0, 0x10000, 4, 1, 0, 0), EC_E_ERROR);
}

namespace {

/* a configured slave with FMMU init commands (start, length, type) */
struct WkcSlave
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    // Must follow the logger, whose address it takes; members are also destroyed in reverse, so
    // the logger outlives it.
    CEcConfigData      oCfg{0, &oLog};
    EC_T_ENI_SLAVE     oEni;
    CEcSlave*          pSlave;
    WkcSlave(EC_T_WORD wAutoInc, EC_T_WORD wPhys, const std::vector<std::vector<EC_T_DWORD>>& aFmmus)
    {
        memset(&oEni, 0, sizeof(oEni));
        oEni.wAutoIncAddr = wAutoInc;
        oEni.wPhysAddr    = wPhys;
        EC_T_WORD wFmmu = 0;
        for (const auto& f : aFmmus) {
            EC_T_BYTE abyData[16] = {};
            // An FMMU register block is 16 bytes long: logical start address in bytes 0 to 3,
            // length in bytes 4 and 5, type in byte 11, where 1 means read and 2 means write.
            EcSetDword(&abyData[0], f[0]);
            EcSetWord(&abyData[4], (EC_T_WORD)f[1]);
            abyData[11] = (EC_T_BYTE)f[2];
            EC_T_ECAT_INIT_CMDS_DESC o;
            memset(&o, 0, sizeof(o));
            // FMMU blocks lie 16 bytes apart from register 0x600, so the first entry writes 0x600
            // and the second 0x610. The register goes into the upper half of the address, the
            // station address into the lower.
            EcCmdHdrInit(&o.EcInitCmdsDesc.EcCmdHeader, EC_CMD_TYPE_FPWR, 0, ((EC_T_DWORD)(0x600 + 16 * wFmmu++) << 16) | wPhys, 16);
            o.pbyData  = abyData;
            o.wDataLen = 16;
            oCfg.CreateECatInitCmd(&oEni.apPkdEcatInitCmdDesc, &oEni.wNumEcatInitCmds, &o);
        }
        pSlave = new CEcSlave(nullptr, &oEni, nullptr);
    }
    ~WkcSlave()
    {
        // The slave was built on oEni, so it goes before the init commands that oEni refers to.
        delete pSlave;
        oCfg.DestroyEcatInitCmdsDesc(oEni.apPkdEcatInitCmdDesc, oEni.wNumEcatInitCmds);
    }
};

EcCycCmdConfigDesc Cmd(EC_T_BYTE byCmd, EC_T_DWORD dwAddr, EC_T_WORD wLen)
{
    EcCycCmdConfigDesc o;
    memset(&o, 0, sizeof(o));
    EcCmdHdrInit(&o.EcCmdHeader, byCmd, 0, dwAddr, wLen);
    return o;
}

} // namespace

TEST(CycCmdWkc, IncrementsByCommandAndFmmu)
{
    /* read FMMU on [0x1000, 0x1004), write FMMU on [0x1004, 0x1008) */
    WkcSlave oS((EC_T_WORD)0xFFFF, 1002, {{0x1000, 4, 1}, {0x1004, 4, 2}});
    // A read adds 1, a write 2 and both together 3. Logical commands count per FMMU type they
    // overlap: LRW on [0x1004, 0x100C) misses the read FMMU and gives 2, while LWR on [0x0FFC,
    // 0x1000) ends before either range. ARMW gives 0 even at the slave's own position.
    struct Case { EcCycCmdConfigDesc oCmd; EC_T_WORD wInc; const char* szWhat; };
    const Case aCases[] = {
        {Cmd(EC_CMD_TYPE_APRD, 0xFFFF, 2), 1, "APRD at own position"},
        {Cmd(EC_CMD_TYPE_APRW, 0xFFFF, 2), 3, "APRW at own position"},
        {Cmd(EC_CMD_TYPE_APWR, 0, 2), 0, "APWR elsewhere"},
        {Cmd(EC_CMD_TYPE_FPRW, 1002, 2), 3, "FPRW own station"},
        {Cmd(EC_CMD_TYPE_FPRW, 1003, 2), 0, "FPRW other station"},
        {Cmd(EC_CMD_TYPE_BRD, 0x01300000, 2), 1, "BRD"},
        {Cmd(EC_CMD_TYPE_BRW, 0, 2), 3, "BRW"},
        {Cmd(EC_CMD_TYPE_LRW, 0x1000, 8), 3, "LRW over both FMMUs"},
        {Cmd(EC_CMD_TYPE_LRW, 0x1004, 8), 2, "LRW over the write FMMU only"},
        {Cmd(EC_CMD_TYPE_LRD, 0x1003, 1), 1, "LRD touching the last read byte"},
        {Cmd(EC_CMD_TYPE_LRD, 0x1004, 4), 0, "LRD over the write FMMU"},
        {Cmd(EC_CMD_TYPE_LWR, 0x0FFC, 4), 0, "LWR ending just before"},
        {Cmd(EC_CMD_TYPE_ARMW, 0xFFFF, 8), 0, "ARMW"},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(GetCycCmdWkcIncrement(oS.pSlave, &c.oCmd), c.wInc) << c.szWhat;
    }
}

TEST(CycCmdWkc, ShortFmmuInitCommandIsNotRead)
{
    WkcSlave oS(0, 1001, {});
    /* an FMMU write of only 4 bytes carries no length and type: it must not be read past its data */
    EC_T_BYTE abyData[4] = {0x00, 0x10, 0, 0};
    EC_T_ECAT_INIT_CMDS_DESC o;
    memset(&o, 0, sizeof(o));
    EcCmdHdrInit(&o.EcInitCmdsDesc.EcCmdHeader, EC_CMD_TYPE_FPWR, 0, (0x600u << 16) | 1001, 4);
    o.pbyData  = abyData;
    o.wDataLen = 4;
    ASSERT_EQ(oS.oCfg.CreateECatInitCmd(&oS.oEni.apPkdEcatInitCmdDesc, &oS.oEni.wNumEcatInitCmds, &o), EC_E_NOERROR);
    // The four bytes above spell start address 0x1000 in little-endian order, and this LRW begins
    // exactly there. The expected 0 therefore comes from the incomplete init command and not from
    // an address that misses.
    EcCycCmdConfigDesc oCmd = Cmd(EC_CMD_TYPE_LRW, 0x1000, 8);
    EXPECT_EQ(GetCycCmdWkcIncrement(oS.pSlave, &oCmd), 0);
}
