/*
 * What the link device tells the master's object dictionary: on open the
 * link parameters, polling, the port's and the configuration's MAC addresses
 * and whether the link is up; later, that the driver gives no send buffers.
 */
#include "DeviceFixture.h"

#include "EcSdoServ.h"

namespace {

std::vector<EC_T_BYTE> Mac(const EC_T_BYTE* pby)
{
    return std::vector<EC_T_BYTE>(pby, pby + ETHERNET_ADDRESS_LEN);
}

} // namespace

TEST(DeviceObjectDictionary, OpenStoresWhatTheDeviceSaw)
{
    struct Case
    {
        EC_T_LINKSTATUS eStatus;
        bool            bSendEnabled;
        bool            bLinkUp;
    };
    const Case aCases[] = {
        {eLinkStatus_OK, true, true},
        {eLinkStatus_DISCONNECTED, true, false},
        /* send switched off before the open: the device reports the link down */
        {eLinkStatus_OK, false, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "status " << c.eStatus << " send " << c.bSendEnabled);
        MasterWithDevice m;
        m.m_oFake.eStatus = c.eStatus;
        if (!c.bSendEnabled) {
            EC_T_BYTE byOnlyReceive = 3;
            EC_T_LINK_IOCTLPARMS oIoctl = {&byOnlyReceive, 1, nullptr, 0, nullptr};
            ASSERT_EQ(EC_E_NOERROR, m.Dev()->LinkIoctl(EC_LINKIOCTL_SET_LINKENABLED, &oIoctl));
        }
        ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
        const CEcSdoServ* pOd = m.Master()->m_pSDOService;
        ASSERT_NE(nullptr, pOd);

        /* the port's address as the driver gave it, before the device clears
         * the bits that no source address may carry */
        EXPECT_EQ(Mac(m.m_oFake.abyMac), Mac(pOd->m_oMacAddress.abyHardware));
        EXPECT_EQ(Mac(std::vector<EC_T_BYTE>(6, 0).data()), Mac(pOd->m_oMacAddress.abyRedHardware));
        EXPECT_EQ(Mac(m.m_oEni.oMacSrc.b), Mac(pOd->m_oMacAddress.abyCfgSource));
        EXPECT_EQ(Mac(m.m_oEni.oMacDest.b), Mac(pOd->m_oMacAddress.abyCfgDestination));
        EXPECT_EQ(1u, EC_T_DWORD(pOd->m_oInitParms.bPollingModeActive));
        EXPECT_EQ(c.bLinkUp, (pOd->m_dwMasterStateSummary & EC_MASTER_SUMMARY_LINK_UP) != 0);
        /* a restore block carries no link parameters: the name stays empty */
        EXPECT_STREQ("", pOd->m_oInitParms.szDriverIdent);
    }
}

TEST(DeviceObjectDictionary, DriverWithoutBuffersIsRecorded)
{
    for (bool bGiveBuffers : {true, false}) {
        SCOPED_TRACE(bGiveBuffers);
        MasterWithDevice m;
        m.m_oFake.bGiveBuffers = bGiveBuffers;
        ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
        EXPECT_EQ(1u, EC_T_DWORD(m.Master()->m_pSDOService->m_oInitParms.bAllocSendFrameActive));
        ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
        ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
        EXPECT_EQ(bGiveBuffers ? 1u : 0u, EC_T_DWORD(m.Master()->m_pSDOService->m_oInitParms.bAllocSendFrameActive));
    }
}

TEST(DeviceObjectDictionary, LinkParametersAreCopiedBounded)
{
    MasterWithDevice m;
    CZentrel* pMaster = m.Master();
    EC_T_LINK_PARMS oParms;
    memset(&oParms, 'x', sizeof(oParms)); /* a name without terminator */
    oParms.eLinkMode = EcLinkMode_INTERRUPT;
    EXPECT_EQ(EC_E_NOERROR, pMaster->SDOSetLinkLayerParms(&oParms));
    EXPECT_EQ(std::string(EC_DRIVER_IDENT_MAXLEN - 1, 'x'), pMaster->m_pSDOService->m_oInitParms.szDriverIdent);
    EXPECT_EQ(0u, EC_T_DWORD(pMaster->m_pSDOService->m_oInitParms.bPollingModeActive));
    EXPECT_EQ(EC_E_INVALIDPARM, pMaster->SDOSetLinkLayerParms(nullptr));

    /* without a dictionary the facade refuses and does nothing else */
    pMaster->DeinitInstance();
    EXPECT_EQ(EC_E_INVALIDSTATE, pMaster->SDOSetLinkLayerParms(&oParms));
    pMaster->SDOSetMacAddress(EC_FALSE, (const EC_T_BYTE*)"abcdef");
    pMaster->SDOSetCfgMacAddress();
}
