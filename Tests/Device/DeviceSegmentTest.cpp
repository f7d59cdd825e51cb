/*
 * The main link device on the PRU-ICSS driver, the emulated board cabled to
 * the simulated segment: datagrams of the master core go round the slaves and
 * their results come back to their owner; a port whose cable is down cancels
 * the queued frames with "link disconnected".
 */
#include "DeviceFixture.h"

#include "HostPlatform.h"
#include "IcssEmu.h"
#include "LoopbackPeer.h"
#include "IcssEmuLinkParms.h"
#include "RequireNetwork.h"
#include "SimSegment.h"

namespace {

EC_T_LINK_PARMS_ICSS IcssParms()
{
    return IcssEmuLinkParms(eIcssEmuBoard_am572x);
}

} // namespace

TEST(DeviceSegment, RegisterReadsReachTheSlavesAndComeBack)
{
    std::unique_ptr<SimSegment> pSegment = RequireDefaultNetwork();
    ASSERT_GT(pSegment->SlaveCount(), 0u);
    CIcssEmu oEmu(eIcssEmuBoard_am572x);
    oEmu.Install();
    oEmu.Plug(1, &pSegment->MasterPort(0));

    MasterWithDevice m;
    EC_T_LINK_PARMS_ICSS oParms = IcssParms();
    ASSERT_EQ(EC_E_NOERROR, m.Dev()->OpenDevice(&oParms));
    EXPECT_STREQ("ICSS", m.Dev()->GetDriverIdent());
    /* the port address 01:B4:C3:DD:EE:FF leaves as a unicast source address */
    const EC_T_BYTE abySrc[6] = {0x00, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(0, memcmp(abySrc, m.Master()->m_oMacSrc.b, 6));
    m.Dev()->RefreshLinkStatus();
    ASSERT_EQ(eLinkStatus_OK, m.Dev()->GetLinkStatus());

    /* two frames: a BRD of the AL status and an APRD of the first slave's type */
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_APRD, 0, 0x0000, 1));
    EC_T_DWORD dwSent = 0;
    ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(&dwSent));
    EXPECT_EQ(2u, dwSent);
    for (int i = 0; (i < 10) && (m.m_oEvents.rawDone.size() < 2); i++) {
        oEmu.Step();
        EXPECT_EQ(EC_E_NOERROR, m.Dev()->HandleLinkPolling(0xFFFFFFFF));
    }
    ASSERT_EQ(2u, m.m_oEvents.rawDone.size());
    EXPECT_EQ(EC_E_NOERROR, m.m_oEvents.rawDone[0].dwResult);
    EXPECT_EQ(pSegment->SlaveCount(), (size_t)m.m_oEvents.rawDone[0].dwWkc);
    EXPECT_EQ(1u, m.m_oEvents.rawDone[1].dwWkc);
    EXPECT_EQ(2u, *m.Master()->SDOGetRXFrameCrtPtr());
    EXPECT_EQ(2u, *m.Master()->SDOGetTXFrameCrtPtr());
    EXPECT_EQ(0u, m.Master()->m_dwMalformedFrames);
}

TEST(DeviceSegment, CableDownCancelsQueuedFramesWithLinkDisconnected)
{
    CLoopbackPeer oPeer(false);
    CIcssEmu oEmu(eIcssEmuBoard_am572x);
    oEmu.Install();
    oEmu.Plug(1, &oPeer);

    MasterWithDevice m;
    EC_T_LINK_PARMS_ICSS oParms = IcssParms();
    ASSERT_EQ(EC_E_NOERROR, m.Dev()->OpenDevice(&oParms));
    m.Dev()->RefreshLinkStatus();
    ASSERT_EQ(eLinkStatus_OK, m.Dev()->GetLinkStatus());

    oPeer.SetLinkUp(false);
    HostTimeAdvanceMs(10);
    EXPECT_TRUE(m.Dev()->RefreshLinkStatus());
    EXPECT_EQ(eLinkStatus_DISCONNECTED, m.Dev()->GetLinkStatus());
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    EXPECT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    ASSERT_EQ(1u, m.m_oEvents.rawDone.size());
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, m.m_oEvents.rawDone[0].dwResult);
}
