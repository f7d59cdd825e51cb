/* Process-variable tables and the interface's questions about them */
#include "CyclicRig.h"
#include "EcConfigData.h"
#include "EcError.h"
#include "EcSlave.h"

namespace {

// A master rig with an input variable table and one slave, owned by the rig and only pointed to by
// the master. The table has one slot more than there are variables, so exactly one further entry
// fits after construction.
struct VarRig : public PdRig
{
    std::vector<EC_T_PD_VAR_INFO_INTERN>  aVars;
    std::vector<EC_T_PD_VAR_INFO_INTERN*> apTable;
    EC_T_ENI_SLAVE                        oEniSlave{};
    CEcSlave*                             pSlave = nullptr;
    CEcSlave*                             apSlaves[1] = {};

    /* input variables with the given fixed addresses, named In<index> */
    explicit VarRig(const std::vector<EC_T_WORD>& aAddr) : aVars(aAddr.size()), apTable(aAddr.size() + 1)
    {
        pMaster->m_apProcVarInfoEntriesInp              = apTable.data();
        pMaster->m_dwNumAllocatedProcVarInfoEntriesInp  = (EC_T_DWORD)apTable.size();
        // Name, bit offset and PDO index all follow from the index: for {1001, 2} the second
        // variable is Slave_2.In1 at bit 8 with PDO index 0x1A01.
        for (size_t i = 0; i < aAddr.size(); i++) {
            snprintf(aVars[i].szName, sizeof(aVars[i].szName), "Slave_%u.In%u", (unsigned)aAddr[i], (unsigned)i);
            aVars[i].wFixedAddr = aAddr[i];
            aVars[i].nBitOffs   = (EC_T_INT)(8 * i);
            aVars[i].nBitSize   = 8;
            aVars[i].wPdoIndex  = (EC_T_WORD)(0x1A00 + i);
            EXPECT_EQ(pMaster->AddProcessVarInfoEntry(&aVars[i], EC_TRUE), EC_E_NOERROR);
        }
        /* one configured slave 1001 at auto-increment position 0xFFFF */
        oEniSlave.wPhysAddr    = 1001;
        oEniSlave.wAutoIncAddr = 0xFFFF;
        pSlave = new CEcSlave(pMaster.get(), &oEniSlave, pMaster->m_poEcDevice);
        apSlaves[0]             = pSlave;
        pMaster->m_ppEcSlave    = apSlaves;
        pMaster->m_nCfgSlaveCount = 1;
    }
    // Runs before the base destructor, so the master still exists while the table is detached and
    // the slave, which was built with a pointer to the master, is deleted.
    ~VarRig()
    {
        pMaster->m_apProcVarInfoEntriesInp = EC_NULL;
        pMaster->m_dwNumAllocatedProcVarInfoEntriesInp = 0;
        pMaster->m_dwProcVarInfoNumEntriesInp = 0;
        pMaster->m_ppEcSlave = EC_NULL;
        pMaster->m_nCfgSlaveCount = 0;
        delete pSlave;
    }
};

/* configuration data of one cyclic entry with one empty frame */
struct OneFrameConfig
{
    // Declared before oCfg because members are initialised in declaration order and oCfg takes its
    // address.
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData      oCfg{0, &oLog};
    EcCycFrameDesc*    pFrame = nullptr;

    // The ASSERT macros return a void expression, which a constructor may not do, so the work sits
    // in Create. A failure there does not end the test itself, hence the check of pFrame in the
    // tests.
    OneFrameConfig() { Create(); }
    void Create()
    {
        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = nullptr;
        ASSERT_EQ(oCfg.CreateCyclicEntry(&pEntry), EC_E_NOERROR);
        ASSERT_EQ(oCfg.CreateCyclicFrame(pEntry, &pFrame, 0), EC_E_NOERROR);
    }
};

} // namespace

TEST(ProcVarInfo, TableCapacityAndNullEntry)
{
    VarRig oRig({1001});
    EC_T_PD_VAR_INFO_INTERN oExtra{};
    EXPECT_EQ(oRig.pMaster->AddProcessVarInfoEntry(nullptr, EC_TRUE), EC_E_INVALIDPARM);
    EXPECT_EQ(oRig.pMaster->AddProcessVarInfoEntry(&oExtra, EC_TRUE), EC_E_NOERROR);
    // Of the two slots the rig took one and oExtra the other, so this entry finds no room.
    EXPECT_EQ(oRig.pMaster->AddProcessVarInfoEntry(&oExtra, EC_TRUE), EC_E_NOMEMORY);
    EXPECT_EQ(oRig.pMaster->AddProcessVarInfoEntry(&oExtra, EC_FALSE), EC_E_NOMEMORY) << "no output table";
}

TEST(ProcVarInfo, CountingBySlave)
{
    // Slave 1001 owns indexes 3, 4 and 9. Its variables need not be adjacent, so first plus count
    // minus one, which gives 5, is not the last index.
    VarRig oRig({1, 1, 2, 1001, 1001, 3, 3, 3, 3, 1001});
    oRig.pMaster->m_bConfigured = EC_TRUE;
    EC_T_DWORD dwNum = 99, dwFirst = 77, dwLast = 77;
    ASSERT_EQ(oRig.pMaster->GetSlaveProcVarInfoNumOf(EC_TRUE, 1001, &dwNum, EC_TRUE, &dwFirst, &dwLast), EC_E_NOERROR);
    EXPECT_EQ(dwNum, 3u);
    EXPECT_EQ(dwFirst, 3u);
    EXPECT_EQ(dwLast, 9u);
    /* by auto-increment position: only a present slave counts */
    EXPECT_EQ(oRig.pMaster->GetSlaveProcVarInfoNumOf(EC_FALSE, 0xFFFF, &dwNum, EC_TRUE, nullptr, nullptr), EC_E_NOTFOUND);
    oRig.pSlave->m_ePresenceOnBus = ePRESENT;
    ASSERT_EQ(oRig.pMaster->GetSlaveProcVarInfoNumOf(EC_FALSE, 0xFFFF, &dwNum, EC_TRUE, nullptr, nullptr), EC_E_NOERROR);
    EXPECT_EQ(dwNum, 3u);
    EXPECT_EQ(oRig.pMaster->GetSlaveProcVarInfoNumOf(EC_TRUE, 1002, &dwNum, EC_TRUE, nullptr, nullptr), EC_E_NOTFOUND)
        << "no configured slave has that address";
    EXPECT_EQ(oRig.pMaster->GetSlaveProcVarInfoNumOf(EC_TRUE, 1001, nullptr, EC_TRUE, nullptr, nullptr), EC_E_INVALIDPARM);
    /* a configured slave without variables */
    oRig.pMaster->m_bConfigured = EC_FALSE;
    dwFirst = 77;
    // With m_bConfigured cleared, address 5 is answered with a count of zero, where 1002 was
    // refused while it was set. The last index is written but the first is left alone, so the
    // count has to be checked before either is used.
    ASSERT_EQ(oRig.pMaster->GetSlaveProcVarInfoNumOf(EC_TRUE, 5, &dwNum, EC_TRUE, &dwFirst, &dwLast), EC_E_NOERROR);
    EXPECT_EQ(dwNum, 0u);
    EXPECT_EQ(dwLast, 0u);
    EXPECT_EQ(dwFirst, 77u);
}

TEST(ProcVarInfo, ReadingAndFindingByName)
{
    VarRig oRig({1001, 2, 1001, 1001});
    EC_T_PROCESS_VAR_INFO    aInfo[3];
    EC_T_PROCESS_VAR_INFO_EX aInfoEx[3];
    EC_T_DWORD dwRead = 0;
    // Three variables match, at indexes 0, 2 and 3, but there is room for two: reading stops there
    // without an error. The second record is therefore index 2, with bit offset 8 * 2 = 16.
    ASSERT_EQ(oRig.pMaster->GetSlaveProcVarInfoEntries(EC_TRUE, 1001, aInfo, aInfoEx, 2, &dwRead, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(dwRead, 2u);
    EXPECT_STREQ(aInfo[1].szName, "Slave_1001.In2");
    EXPECT_EQ(aInfoEx[1].wPdoIndex, 0x1A02);
    EXPECT_EQ(aInfo[1].nBitOffs, 16);
    // No room at all is a valid request, and it resets the count left by the previous call.
    ASSERT_EQ(oRig.pMaster->GetSlaveProcVarInfoEntries(EC_TRUE, 1001, aInfo, nullptr, 0, &dwRead, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(dwRead, 0u);

    /* a name longer than the basic record is cut and terminated */
    memset(oRig.aVars[3].szName, 'x', sizeof(oRig.aVars[3].szName) - 1);
    EC_T_PROCESS_VAR_INFO oInfo;
    EC_T_PROCESS_VAR_INFO_EX oInfoEx;
    ASSERT_EQ(oRig.pMaster->FindProcVarByName(oRig.aVars[3].szName, &oInfo, &oInfoEx, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(strlen(oInfo.szName), 71u);
    EXPECT_EQ(strlen(oInfoEx.szName), 127u);
    EXPECT_EQ(oRig.pMaster->FindProcVarByName("Slave_2.In1", &oInfo, nullptr, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(oInfo.wFixedAddr, 2);
    EXPECT_EQ(oRig.pMaster->FindProcVarByName("slave_2.In1", &oInfo, nullptr, EC_TRUE), EC_E_NOTFOUND);
    EXPECT_EQ(oRig.pMaster->FindProcVarByName(nullptr, &oInfo, nullptr, EC_TRUE), EC_E_INVALIDPARM);
}

TEST(ProcVarInfo, ImplicitInputVariablesAreCountedPerSystemTimeCommand)
{
    OneFrameConfig oOne;
    ASSERT_NE(oOne.pFrame, nullptr);
    CEcConfigData& oCfg = oOne.oCfg;
    EcCycFrameDesc* pFrame = oOne.pFrame;
    // One variable is counted without any command; it is the DevicesState named in the next test.
    EXPECT_EQ(CycCmdConfigNumImplicitInputVars(&oCfg), 1u);
    ASSERT_EQ(oCfg.GenerateCyclicFrameCmd(pFrame, 0x0E, EC_CMD_TYPE_ARMW, 0, 0x0910, 0, 8, 0, 4, 0), EC_E_NOERROR);
    ASSERT_EQ(oCfg.GenerateCyclicFrameCmd(pFrame, 0x0E, EC_CMD_TYPE_FRMW, 1001, 0x0910, 0, 4, 0, 12, 0), EC_E_NOERROR);
    // Same command type as the first, but register 0x0900 adds nothing, so the total is 1 + 2 = 3.
    // The FRMW on 0x0910 counts although its length is 4 and not 8.
    ASSERT_EQ(oCfg.GenerateCyclicFrameCmd(pFrame, 0x0E, EC_CMD_TYPE_ARMW, 0, 0x0900, 0, 4, 0, 16, 0), EC_E_NOERROR);
    EXPECT_EQ(CycCmdConfigNumImplicitInputVars(&oCfg), 3u);
}

TEST(ProcVarInfo, InputTableHasRoomForEveryImplicitVariable)
{
    OneFrameConfig oOne;
    ASSERT_NE(oOne.pFrame, nullptr);
    CEcConfigData& oCfg = oOne.oCfg;
    EcCycFrameDesc* pFrame = oOne.pFrame;
    for (EC_T_DWORD i = 0; i < 3; i++) {
        ASSERT_EQ(oCfg.GenerateCyclicFrameCmd(pFrame, 0x0E, EC_CMD_TYPE_ARMW, 0, 0x0910, 0, 8, 0, 8 * (i + 1), 0), EC_E_NOERROR);
    }
    EC_T_ENI_MASTER        oEni{};
    EC_T_INIT_MASTER_PARMS oParms{};
    oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
    oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
    oParms.dwBusCycleTimeUsec    = 1000;
    oParms.dwMaxBusSlaves        = 16;
    oParms.dwMaxAcycFramesQueued = 8;
    // InitInstance has to allocate the table from oCfg: 1 + 3 = 4 entries. oEni and oParms are
    // declared first, so they outlive the master that was given their addresses.
    CZentrel oMaster(nullptr, &oEni, nullptr, nullptr, 0, &oParms, 0);
    ASSERT_EQ(oMaster.InitInstance(nullptr, &oCfg), EC_E_NOERROR);
    EXPECT_EQ(oMaster.m_dwNumAllocatedProcVarInfoEntriesInp, 4u) << "DevicesState and three BusTime";
}
