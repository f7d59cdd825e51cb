/* A configured slave's answers about its configuration */
#include "FactoryRig.h"

#include "EcBusSlave.h"
#include "EcMbSlave.h"

namespace {

/* a factory-built master whose third slave has unequal input and output areas and the fourth a mailbox */
struct InfoRig : FactoryRig
{
    // The ENI entries are changed first and CreateAndApply() comes last, because the slaves are
    // built from what the entries hold at that point.
    InfoRig()
    {
        for (EC_T_DWORD i = 0; i < oCfg.m_dwNumCfgDataSlaves; i++) {
            Eni(i)->sParm.bMailbox = (i == 3);
        }
        EC_T_ENI_SLAVE* e = Eni(2);
        // An offset of 0xFFFFFFFF with size 0 marks an unused process data area. All four areas
        // are emptied first so that only those set below count.
        for (EC_T_DWORD k = 0; k < 4; k++) {
            e->adwPDInOffset[k] = e->adwPDOutOffset[k] = 0xFFFFFFFF;
            e->adwPDInSize[k] = e->adwPDOutSize[k] = 0;
        }
        e->adwPDInOffset[0]  = 100;
        e->adwPDInSize[0]    = 12;
        e->adwPDOutOffset[0] = 300;
        e->adwPDOutSize[0]   = 4;
        // The last of the four areas is used for inputs only, with a gap before it, so a mix-up of
        // area numbers or of directions shows.
        e->adwPDInOffset[3]  = 900;
        e->adwPDInSize[3]    = 1;
        Eni(3)->wMboxOutLen    = 128;
        Eni(3)->wMboxInLen     = 130;
        Eni(3)->wMbxBootOutLen = 244;
        Eni(3)->wMbxBootInLen  = 246;
        // A constructor can't use the ASSERT macros, since they return from the function. The
        // tests therefore check pMaster themselves before they go on.
        EXPECT_EQ(EC_E_NOERROR, CreateAndApply());
    }
    CEcSlave* Slave(EC_T_DWORD i) { return pMaster->m_ppEcSlave[i]; }
    /* offset compensation with unequal input and output distances */
    EC_T_VOID Compensate()
    {
        // The cyclic offsets count in bytes and are multiplied by 8, the other two are taken as
        // they are. Inputs move by 16 - 40 = -24 and outputs by 40 - 16 = 24, so a swapped
        // direction can't pass unseen.
        pMaster->m_FeatureField.bPdOffsetCompMode = EC_TRUE;
        pMaster->m_dwMinCycInOffset  = 2;
        pMaster->m_dwMinRecv         = 40;
        pMaster->m_dwMinCycOutOffset = 5;
        pMaster->m_dwMinSend         = 16;
    }
    // Asks for one item with dwRoom bytes of space. The length goes in as the room and comes back
    // as the length of the answer, and the vector is cut to it, so its size tells the caller what
    // was reported. The 0xCC filling makes bytes that were not written visible.
    EC_T_DWORD Item(EC_T_DWORD i, EC_T_eINFOENTRY e, std::vector<EC_T_BYTE>& a, EC_T_DWORD dwRoom)
    {
        a.assign(dwRoom, 0xCC);
        EC_T_DWORD dwLen = dwRoom;
        EC_T_DWORD dwRes = Slave(i)->GetSlaveInfo(e, a.data(), &dwLen);
        a.resize(dwLen);
        return dwRes;
    }
};

EC_T_DWORD Dword(const std::vector<EC_T_BYTE>& a)
{
    // An answer of another length than four bytes becomes 0xBAD, which is none of the expected
    // values, so a wrong length fails the value comparison too.
    return (a.size() == 4) ? EcGetDword(a.data()) : 0xBAD;
}

} // namespace

TEST(SlaveInfo, ItemsOneByOne)
{
    InfoRig r;
    ASSERT_NE(nullptr, r.pMaster);
    r.Compensate();
    // Slave 2 is made present and put into a group other than 0, so it reads as present and
    // optional. Slave 3 stays as built and reads 0 for both.
    r.Slave(2)->m_ePresenceOnBus = ePRESENT;
    r.Slave(2)->m_dwHCGroupId    = 1;
    struct Case
    {
        EC_T_DWORD      dwSlave;
        EC_T_eINFOENTRY eEntry;
        EC_T_DWORD      dwValue;
    };
    // The input offset 100 becomes 76 and the output offset 300 becomes 324. The unused marker
    // 0xFFFFFFFF must come back unshifted.
    const Case aCases[] = {
        /* inputs by the input distance (8 * 2 - 40), outputs by the output distance (8 * 5 - 16) */
        {2, eie_pdoffs_in, 100 + 16 - 40},      {2, eie_pdsize_in, 12},
        {2, eie_pdoffs_out, 300 + 40 - 16},     {2, eie_pdsize_out, 4},
        {2, eie_pdoffs_in2, 0xFFFFFFFF},        {2, eie_pdsize_out2, 0},
        {2, eie_pdoffs_in4, 900 + 16 - 40},     {2, eie_pdsize_in4, 1},
        {2, eie_pdoffs_out4, 0xFFFFFFFF},
        {2, eie_ismailbox_slave, 0},            {3, eie_ismailbox_slave, 1},
        {2, eie_mbx_insize2, 0},                {3, eie_mbx_outsize, 128},
        {3, eie_mbx_insize, 130},               {3, eie_mbx_outsize2, 244},
        {3, eie_mbx_insize2, 246},
        {2, eie_isoptional, 1},                 {3, eie_isoptional, 0},
        {2, eie_ispresent, 1},                  {3, eie_ispresent, 0},
    };
    std::vector<EC_T_BYTE> a;
    for (const Case& c : aCases) {
        SCOPED_TRACE((int)c.eEntry);
        // Eight bytes are more than a value needs, so the call has to bring the length down to
        // four for Dword() to accept it.
        EXPECT_EQ(EC_E_NOERROR, r.Item(c.dwSlave, c.eEntry, a, 8));
        EXPECT_EQ(c.dwValue, Dword(a));
        // Three bytes are one too few: the item is refused, not cut short.
        EXPECT_EQ(EC_E_INVALIDSIZE, r.Item(c.dwSlave, c.eEntry, a, 3));
    }
    // The station address is a 16-bit item, so two bytes are enough here.
    EXPECT_EQ(EC_E_NOERROR, r.Item(2, eie_cfgphy_address, a, 2));
    ASSERT_EQ(2u, a.size());
    EXPECT_EQ(r.Eni(2)->wPhysAddr, EcGetWord(a.data()));

    /* the whole 80-byte name field */
    EXPECT_EQ(EC_E_INVALIDSIZE, r.Item(2, eie_device_name, a, 79));
    // The room of 100 must come back as 80.
    EXPECT_EQ(EC_E_NOERROR, r.Item(2, eie_device_name, a, 100));
    ASSERT_EQ(80u, a.size());
    EXPECT_EQ(0, memcmp(r.Eni(2)->szName, a.data(), 80));
    // The last byte would still be 0xCC if only the text of the name had been copied.
    EXPECT_EQ(0, a[79]);

    /* what only the bus scan knows is not answered here */
    for (EC_T_eINFOENTRY e : {eie_unknown, eie_phys_address, eie_portstate, eie_dcsupport, eie_dc64support,
                              eie_alias_address, eie_esctype, (EC_T_eINFOENTRY)13, (EC_T_eINFOENTRY)25}) {
        EXPECT_EQ(EC_E_INVALIDPARM, r.Item(2, e, a, 100)) << (int)e;
    }
    // A missing buffer is refused even though the length would fit.
    EC_T_DWORD dwLen = 4;
    EXPECT_EQ(EC_E_INVALIDPARM, r.Slave(2)->GetSlaveInfo(eie_pdsize_in, nullptr, &dwLen));
}

TEST(SlaveInfo, TheConfigurationPartOfTheSlaveInformation)
{
    InfoRig r;
    ASSERT_NE(nullptr, r.pMaster);
    r.Compensate();
    EC_T_GET_SLAVE_INFO oInfo;
    // The pattern 0x5A tells fields the call writes from those it leaves alone.
    memset(&oInfo, 0x5A, sizeof(oInfo));
    // A vendor id of 0 stands for a scan without a result, and the configured identity is filled
    // in only then. The second half of the test sets 7 and expects it to stay.
    oInfo.dwVendorId = 0;
    EXPECT_EQ(EC_E_NOERROR, r.Slave(2)->GetSlaveInfoAll(&oInfo));
    EXPECT_EQ(2u, oInfo.dwSlaveId);
    EXPECT_EQ(100u + 16 - 40, oInfo.dwPdOffsIn);
    EXPECT_EQ(300u + 40 - 16, oInfo.dwPdOffsOut);
    EXPECT_EQ(0xFFFFFFFFu, oInfo.dwPdOffsOut4);
    EXPECT_EQ(900u + 16 - 40, oInfo.dwPdOffsIn4);
    EXPECT_EQ(1u, oInfo.dwPdSizeIn4);
    EXPECT_EQ(r.Eni(2)->wPhysAddr, oInfo.wCfgPhyAddress);
    EXPECT_EQ(0, memcmp(r.Eni(2)->szName, oInfo.abyDeviceName, 80));
    EXPECT_FALSE(oInfo.bIsMailboxSlave);
    EXPECT_EQ(0u, oInfo.dwMbxInSize2);
    /* not found on the bus */
    EXPECT_EQ(0xFFEF, oInfo.wAlStatusValue);
    EXPECT_EQ(0, oInfo.wAlStatusCode);
    /* the identity from the configuration, as the scan found none */
    EXPECT_EQ(r.Eni(2)->dwVendorId, oInfo.dwVendorId);
    EXPECT_EQ(r.Eni(2)->dwProductCode, oInfo.dwProductCode);
    EXPECT_EQ(r.Eni(2)->wNumProcessVarsInp, oInfo.wNumProcessVarsInp);
    /* what the master fills from the scan stays */
    EXPECT_EQ(0x5A5A5A5Au, oInfo.dwScanBusStatus);

    /* a scan that found the slave: its identity and AL status stay the scan's */
    CEcBusSlave oBus;
    oBus.m_wAlStatus     = 0x0014;
    oBus.m_wAlStatusCode = 0x001D;
    // The bus slave is a local object, so the pointer to it is taken back right after the call,
    // before the object goes out of scope.
    r.Slave(3)->m_pBusSlave = &oBus;
    oInfo.dwVendorId        = 7;
    EXPECT_EQ(EC_E_NOERROR, r.Slave(3)->GetSlaveInfoAll(&oInfo));
    r.Slave(3)->m_pBusSlave = nullptr;
    EXPECT_EQ(7u, oInfo.dwVendorId);
    EXPECT_EQ(0x0014, oInfo.wAlStatusValue);
    EXPECT_EQ(0x001D, oInfo.wAlStatusCode);
    EXPECT_TRUE(oInfo.bIsMailboxSlave);
    EXPECT_EQ(128u, oInfo.dwMbxOutSize);
    EXPECT_EQ(246u, oInfo.dwMbxInSize2);
    // The cast relies on slave 3 being built as a mailbox slave, which the rig asks for with
    // bMailbox.
    EXPECT_EQ(static_cast<CEcMbSlave*>(r.Slave(3))->GetSupportedMbxProtocols(), oInfo.wSupportedMbxProtocols);
}

TEST(SlaveInfo, TheConfiguredSlaveRecord)
{
    InfoRig r;
    ASSERT_NE(nullptr, r.pMaster);
    CEcSlave* pSlave = r.Slave(3);
    // An absence that is ignored together with a highest state of PREOP reads as disabled. The
    // same flag with INIT, as set for slave 0 further down, reads as disconnected. The two results
    // exclude each other.
    pSlave->m_bIgnoreAbsence = EC_TRUE;
    pSlave->m_eMaxState      = eEcatState_PREOP;
    pSlave->m_awWkcStateDiagOffsIn[1] = 17;
    EC_T_CFG_SLAVE_INFO oInfo;
    memset(&oInfo, 0x5A, sizeof(oInfo));
    pSlave->GetCfgSlaveInfo(&oInfo);
    EXPECT_EQ(3u, oInfo.dwSlaveId);
    EXPECT_EQ(r.Eni(3)->wPhysAddr, oInfo.wStationAddress);
    // Auto-increment addresses count down from 0 in 16 bits: the slave at position 3 has 0 - 3 =
    // 0xFFFD.
    EXPECT_EQ(0xFFFD, oInfo.wAutoIncAddress);
    EXPECT_EQ(r.Eni(3)->dwProductCode, oInfo.dwProductCode);
    EXPECT_EQ(0u, oInfo.dwHCGroupIdx);
    EXPECT_TRUE(oInfo.bIsHCGroupPresent); /* group 0 */
    EXPECT_FALSE(oInfo.bIsPresent);
    // The slave before slave 3 is slave 2, and its station address is expected here, not its
    // position.
    EXPECT_EQ(r.Eni(2)->wPhysAddr, oInfo.wPrevStationAddress);
    EXPECT_EQ(r.Eni(3)->aoPreviousPort[0].wPortNumber, oInfo.wPrevPort);
    EXPECT_EQ(130u, oInfo.dwMbxInSize);
    EXPECT_EQ(244u, oInfo.dwMbxOutSize2);
    EXPECT_EQ(17, oInfo.wWkcStateDiagOffsIn[1]);
    EXPECT_TRUE(oInfo.bDisabled);
    EXPECT_FALSE(oInfo.bDisconnected);
    EXPECT_FALSE(oInfo.bExtended);
    EXPECT_EQ(pSlave->GetPhysicsDesc(), oInfo.byPortDescriptor);
    EXPECT_EQ(r.Eni(3)->dwSerialNumber, oInfo.dwSerialNumber);

    /* the first slave has no previous port; offsets translated only with compensation */
    r.Slave(2)->GetCfgSlaveInfo(&oInfo);
    EXPECT_EQ(100u, oInfo.dwPdOffsIn);
    EXPECT_EQ(0u, oInfo.dwMbxSupportedProtocols);
    // Compensation is switched on between two calls for the same slave, so the offset goes from
    // 100 to 76 without the configuration being changed.
    r.Compensate();
    r.Slave(2)->GetCfgSlaveInfo(&oInfo);
    EXPECT_EQ(100u + 16 - 40, oInfo.dwPdOffsIn);
    EXPECT_EQ(300u + 40 - 16, oInfo.dwPdOffsOut);
    r.Slave(0)->m_bIgnoreAbsence = EC_TRUE;
    r.Slave(0)->m_eMaxState      = eEcatState_INIT;
    r.Slave(0)->GetCfgSlaveInfo(&oInfo);
    EXPECT_EQ(0, oInfo.wPrevStationAddress);
    // Port 255 and station address 0 together mean that there is no slave before this one.
    EXPECT_EQ(255, oInfo.wPrevPort);
    EXPECT_TRUE(oInfo.bDisconnected);
    EXPECT_FALSE(oInfo.bDisabled);
}
