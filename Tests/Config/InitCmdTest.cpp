/*
 * Checks how initialisation commands are packed into the configuration's own records, by feeding
 * hand-filled descriptors to CEcConfigData and reading the results back through accessors and raw
 * byte offsets. MakeCmd supplies the descriptors for the register commands, while the mailbox case
 * fills its own. Each test keeps a memory logger outside the scope of the configuration object, so
 * that the closing comparison with zero runs after the object has released its records.
 */
#include "EcCfgMem.h"
#include "EcConfigData.h"
#include "EcError.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

// The one buffer serves as data, validation data and mask, so the three lengths can be varied
// independently. The descriptor only points at pbyData, which must outlive it, and szComment must
// fit chCommentData with its terminator.
EC_T_ECAT_INIT_CMDS_DESC MakeCmd(EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_WORD wValLen, EC_T_WORD wMaskLen, const char* szComment)
{
    EC_T_ECAT_INIT_CMDS_DESC o = {};
    o.pbyData = pbyData;
    o.wDataLen = wLen;
    o.pbyValidateData = pbyData;
    o.wValidateDataLen = wValLen;
    o.pbyValidateDataMask = pbyData;
    o.wValidateDataMaskLen = wMaskLen;
    o.wValidateTimeout = 77;
    o.dwCommentLen = (EC_T_DWORD)strlen(szComment);
    strcpy(o.chCommentData, szComment);
    return o;
}

// With four data bytes and no validation the comment starts at 26. Validation data and mask add
// four bytes each, giving 30 and 34, and "abc" with its terminator adds four more, so the first
// row ends at 34 + 4 = 38.
TEST(InitCmdRecords, RegisterCommandLayoutTable)
{
    EC_T_BYTE abyData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case { EC_T_WORD wVal, wMask; EC_T_DWORD dwSize; EC_T_BYTE byFlags; EC_T_DWORD dwCommentAt; };
    const Case aCases[] = {
        {4, 4, 38, 0x0C, 34},
        {2, 4, 30, 0x00, 26}, /* validation length mismatch: dropped with its mask */
        {4, 2, 34, 0x04, 30}, /* mask length mismatch: only the mask dropped */
        {0, 0, 30, 0x00, 26},
    };
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        for (const Case& c : aCases) {
            EC_T_ECAT_INIT_CMDS_DESC o = MakeCmd(abyData, 4, c.wVal, c.wMask, "abc");
            EcInitCmdDesc* pCmd = oCfg.CreateECatCmd(&o);
            ASSERT_NE(pCmd, nullptr);
            EXPECT_EQ(EcInitCmdBlockSize(pCmd), c.dwSize);
            EXPECT_EQ(EcInitCmdGetFlags(pCmd) & 0x0C, c.byFlags);
            EXPECT_EQ((const EC_T_BYTE*)EcInitCmdComment(pCmd) - (const EC_T_BYTE*)pCmd, (long)c.dwCommentAt);
            EXPECT_STREQ(EcInitCmdComment(pCmd), "abc");
            EXPECT_EQ(EcInitCmdGetDataLen(pCmd), 4);
            // The timeout of 77 is kept only together with validation data; without flag 0x04 it
            // reads back as 0.
            EXPECT_EQ(EcInitCmdGetTimeout(pCmd), (c.byFlags & 0x04) ? 77 : 0);
        }
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

TEST(InitCmdRecords, ListGrowsBy40AndLengthBeyond11BitsIsRefused)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        EC_T_BYTE abyData[4] = {};
        EC_T_ECAT_INIT_CMDS_DESC o = MakeCmd(abyData, 4, 0, 0, "");
        // The 41st command is the first beyond a step of 40, so the list has to grow while keeping
        // its entries.
        for (int i = 0; i < 41; i++) {
            ASSERT_EQ(oCfg.CreateECatInitCmd(&oCfg.m_oEniMaster.apPkdEcatInitCmdDesc, &oCfg.m_oEniMaster.wNumEcatInitCmds, &o), EC_E_NOERROR);
        }
        EXPECT_EQ(oCfg.m_oEniMaster.wNumEcatInitCmds, 41);
        // Set before the lengths below, which go far beyond the four bytes of abyData. 0x7FF is
        // the largest value of 11 bits, 0x800 the first refused, and a refusal leaves the count at
        // 41.
        o.bOnlyDataLen = EC_TRUE;
        o.wDataLen = 0x800;
        EXPECT_EQ(oCfg.CreateECatInitCmd(&oCfg.m_oEniMaster.apPkdEcatInitCmdDesc, &oCfg.m_oEniMaster.wNumEcatInitCmds, &o), EC_E_INVALIDSIZE);
        EXPECT_EQ(oCfg.m_oEniMaster.wNumEcatInitCmds, 41);
        o.wDataLen = 0x7FF;
        EXPECT_EQ(oCfg.CreateECatInitCmd(&oCfg.m_oEniMaster.apPkdEcatInitCmdDesc, &oCfg.m_oEniMaster.wNumEcatInitCmds, &o), EC_E_NOERROR);
        EXPECT_EQ(EcInitCmdGetDataLen(oCfg.m_oEniMaster.apPkdEcatInitCmdDesc[41]), 0x7FF);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

TEST(InitCmdRecords, MailboxCommandsPerProtocol)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        EC_T_ENI_SLAVE* pSlave = nullptr;
        ASSERT_EQ(oCfg.CreateEniSlave(&pSlave), EC_E_NOERROR);
        EC_T_BYTE abyData[72] = {0x11, 0x22, 0x33, 0x44};
        EC_T_SLAVE_MBX_INIT_CMD_DESC o = {};
        o.pbyData = abyData;
        o.wDataLen = 4;
        o.dwTransition = 0x0002;
        o.bFixed = EC_TRUE;
        o.uMbx.coe.dwCcs = 1;
        o.uMbx.coe.bCompleteAccess = EC_TRUE;
        o.uMbx.coe.dwIndex = 0x1C12;
        o.uMbx.coe.dwSubIndex = 2;
        strcpy(o.chCommentData, "xy");
        o.dwCommentLen = 2;
        ASSERT_EQ(oCfg.CreateECatMbxCoeCmd(pSlave, &o), EC_E_NOERROR);
        const EcMailboxCmdDesc* p = pSlave->apPkdCoeInitCmdDesc[0];
        const EC_T_BYTE* pb = (const EC_T_BYTE*)p;
        // Eight bytes of CoE and SDO header precede the four data bytes.
        EXPECT_EQ(EcMbxCmdGetDataLen(p), 12u);
        EXPECT_EQ(EcMbxCmdGetProtocol(p), 3);
        EXPECT_EQ(EcMbxCmdGetFixed(p), 1);
        // Command specifier 1 in the top three bits gives 0x20 and complete access adds 0x10.
        EXPECT_EQ(pb[32], 0x30);
        EXPECT_EQ(EcGetWord(&pb[33]), 0x1C12);
        EXPECT_EQ(pb[35], 2);
        EXPECT_EQ(EcGetDword(&pb[36]), 4u);
        EXPECT_EQ(pb[40], 0x11);
        EXPECT_STREQ(EcMbxCmdComment(p), "xy");

        /* AoE: 32-byte header whose data size must lie within the data */
        o.wDataLen = 40;
        // The data size stands at offset 20 of the header: 40 - 32 leaves room for 8, so 9 is
        // refused. With 31 bytes the header itself is incomplete, which is refused even for size
        // 0.
        EcSetDword(&abyData[20], 8);
        ASSERT_EQ(oCfg.CreateECatMbxAoeCmd(pSlave, &o), EC_E_NOERROR);
        EXPECT_EQ(EcMbxCmdGetDataLen(pSlave->apPkdAoeInitCmdDesc[0]), 72u);
        EcSetDword(&abyData[20], 9);
        EXPECT_EQ(oCfg.CreateECatMbxAoeCmd(pSlave, &o), EC_E_INVALIDSIZE);
        o.wDataLen = 31;
        EcSetDword(&abyData[20], 0);
        EXPECT_EQ(oCfg.CreateECatMbxAoeCmd(pSlave, &o), EC_E_INVALIDSIZE);
        EXPECT_EQ(pSlave->wNumAoeInitCmds, 1);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

} // namespace
