/*
 * The link device opened on the PRU-ICSS driver from a link parameter block
 * tells the master's object dictionary the driver name, polling, the port's
 * address as the driver reports it, the configured addresses and link up.
 */
#include "MasterRig.h"

#include "EcSdoServ.h"

TEST(MasterLinkDictionary, OpenOnTheIcssDriverFillsTheLinkObjects)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    const CEcSdoServ* pOd = oRig.pMaster->m_pSDOService;
    ASSERT_NE(nullptr, pOd);
    EXPECT_STREQ("ICSS", pOd->m_oInitParms.szDriverIdent);
    EXPECT_EQ(1u, EC_T_DWORD(pOd->m_oInitParms.bPollingModeActive));
    EXPECT_EQ(0, memcmp(oRig.oLinkParms.abyMac, pOd->m_oMacAddress.abyHardware, 6));
    EXPECT_EQ(0, memcmp(oRig.oCfg.m_oEniMaster.oMacSrc.b, pOd->m_oMacAddress.abyCfgSource, 6));
    EXPECT_EQ(0, memcmp(oRig.oCfg.m_oEniMaster.oMacDest.b, pOd->m_oMacAddress.abyCfgDestination, 6));
    EXPECT_NE(0u, pOd->m_dwMasterStateSummary & EC_MASTER_SUMMARY_LINK_UP);
}
