/*
 * The PRU-ICSS driver through its registered table on the emulated board:
 * registration, parameter checks at open, and open/send/receive/status/close
 * on every board and port the boards have.
 */
#include <memory>
#include <thread>

#include "IcssTestPort.h"

namespace {

TEST(IcssRegister, LookupAndTableChecks)
{
    EXPECT_EQ(&ztllRegisterICSS, OsGetLinkLayerRegFunc("ICSS"));
    EXPECT_EQ(nullptr, OsGetLinkLayerRegFunc("icss"));
    EXPECT_EQ(nullptr, OsGetLinkLayerRegFunc("ICSS2"));

    struct Case { uint32_t dwSize; uint32_t dwPattern; uint32_t dwVersion; };
    const Case aBad[] = {
        {sizeof(EC_T_LINK_DRV_DESC) - 1, EC_LINK_DRV_DESC_PATTERN, EC_LINK_DRV_DESC_VERSION},
        {sizeof(EC_T_LINK_DRV_DESC) + 1, EC_LINK_DRV_DESC_PATTERN, EC_LINK_DRV_DESC_VERSION},
        {sizeof(EC_T_LINK_DRV_DESC), EC_LINK_DRV_DESC_PATTERN ^ 1, EC_LINK_DRV_DESC_VERSION},
        {sizeof(EC_T_LINK_DRV_DESC), EC_LINK_DRV_DESC_PATTERN, EC_LINK_DRV_DESC_VERSION ^ 1},
    };
    for (const Case& oCase : aBad) {
        EC_T_LINK_DRV_DESC oDrv{};
        oDrv.dwValidationPattern = oCase.dwPattern;
        oDrv.dwInterfaceVersion = oCase.dwVersion;
        EXPECT_EQ(EC_E_INVALIDPARM, ztllRegisterICSS(&oDrv, oCase.dwSize));
        EXPECT_EQ(nullptr, oDrv.pfEcLinkOpen);
    }
    EXPECT_EQ(EC_E_INVALIDPARM, ztllRegisterICSS(nullptr, sizeof(EC_T_LINK_DRV_DESC)));

    EC_T_LINK_DRV_DESC oDrv{};
    oDrv.dwValidationPattern = EC_LINK_DRV_DESC_PATTERN;
    oDrv.dwInterfaceVersion = EC_LINK_DRV_DESC_VERSION;
    ASSERT_EQ(EC_E_NOERROR, ztllRegisterICSS(&oDrv, sizeof(oDrv)));
    EXPECT_NE(nullptr, oDrv.pfEcLinkOpen);
    EXPECT_NE(nullptr, oDrv.pfEcLinkIoctl);
    EXPECT_EQ(nullptr, oDrv.pfEcLinkRes1);
    EXPECT_EQ(nullptr, oDrv.pfEcLinkRes2);
    EXPECT_EQ(nullptr, oDrv.pvLinkInstance);
    EC_T_LINK_FRAMEDESC oDesc{};
    EXPECT_EQ(EC_E_NOTSUPPORTED, oDrv.pfEcLinkAllocSendFrame(nullptr, &oDesc, 60));
}

TEST(IcssOpen, RefusesBadParameters)
{
    struct Case
    {
        const char* szWhat;
        uint32_t dwBoard;
        uint32_t dwInstance;
        uint32_t dwSignature;
        EC_T_LINKMODE eMode;
        const char* szMessage;
    };
    const Case aCases[] = {
        {"signature", 1, 1, 0xBA13CB30, EcLinkMode_POLLING, "EcLinkOpen(): Invalid Configuration for ICSS Link Layer!\n"},
        {"interrupt mode", 1, 1, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_INTERRUPT, "EcLinkOpen(): interrupt mode not supported!\n"},
        {"board 0", 0, 1, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_POLLING, "EcLinkOpen(): unknown board type specified!\n"},
        {"board 4", 4, 1, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_POLLING, "EcLinkOpen(): unknown board type specified!\n"},
        {"port 0", 1, 0, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_POLLING, "EcLinkOpen(): port 0 not available on this board!\n"},
        {"port 5", 2, 5, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_POLLING, "EcLinkOpen(): port 5 not available on this board!\n"},
        {"am3359 port 3", 3, 3, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_POLLING, "EcLinkOpen(): port 3 not available on this board!\n"},
        {"am3359 port 4", 3, 4, EC_LINK_PARMS_SIGNATURE_ICSS, EcLinkMode_POLLING, "EcLinkOpen(): port 4 not available on this board!\n"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        CIcssTestPort oPort(oCase.dwBoard == 3 ? 3 : 1, oCase.dwInstance);
        oPort.m_oParms.eBoardType = EC_T_BYTE(oCase.dwBoard);
        oPort.m_oParms.linkParms.dwSignature = oCase.dwSignature;
        oPort.m_oParms.linkParms.eLinkMode = oCase.eMode;
        oPort.m_pvInstance = reinterpret_cast<EC_T_PVOID>(uintptr_t(1));
        EXPECT_EQ(EC_E_INVALIDPARM, oPort.Open());
        EXPECT_EQ(nullptr, oPort.m_pvInstance);
        EXPECT_TRUE(oPort.m_oLog.Contains(oCase.szMessage));
    }
    CIcssTestPort oPort(1, 1);
    EXPECT_EQ(EC_E_INVALIDPARM, oPort.m_oDrv.pfEcLinkOpen(&oPort.m_oParms, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(oPort.m_oLog.Contains(
        "EcLinkOpen(): No memory for Driver Instance handle provided (ppvInstance may not be EC_NULL)!\n"));
    EXPECT_EQ(EC_E_INVALIDPARM, oPort.m_oDrv.pfEcLinkOpen(nullptr, nullptr, nullptr, nullptr, &oPort.m_pvInstance));
}

/* The block is read up to the size its head gives, never further: a shorter
 * block with the PRU-ICSS signature is refused before anything past the
 * common head is read or copied. */
TEST(IcssOpen, RefusesABlockShorterThanThePruIcssBlock)
{
    CIcssTestPort oPort(1, 1);
    /* only the common head, on the heap at its own size */
    std::unique_ptr<EC_T_LINK_PARMS> pHead(new EC_T_LINK_PARMS(oPort.m_oParms.linkParms));
    pHead->dwSize = sizeof(EC_T_LINK_PARMS);
    EXPECT_EQ(EC_E_INVALIDPARM, oPort.m_oDrv.pfEcLinkOpen(pHead.get(), nullptr, nullptr, nullptr, &oPort.m_pvInstance));
    EXPECT_EQ(nullptr, oPort.m_pvInstance);
    const std::string oMessage = "EcLinkOpen(): parameter block of " + std::to_string(sizeof(EC_T_LINK_PARMS)) +
                                 " bytes too small, " + std::to_string(EC_LINK_PARMS_ICSS_SIZE) + " needed!\n";
    EXPECT_TRUE(oPort.m_oLog.Contains(oMessage));

    oPort.m_oParms.linkParms.dwSize = EC_LINK_PARMS_ICSS_SIZE - 1;
    EXPECT_EQ(EC_E_INVALIDPARM, oPort.Open());
    oPort.m_oParms.linkParms.dwSize = EC_LINK_PARMS_ICSS_SIZE;
    EXPECT_EQ(EC_E_NOERROR, oPort.Open());
}

struct BoardPort
{
    uint32_t dwBoard;
    uint32_t dwInstance;
};

class IcssEveryPort : public ::testing::TestWithParam<BoardPort>
{
};

TEST_P(IcssEveryPort, OpensExchangesFramesAndCloses)
{
    CIcssTestPort oPort(GetParam().dwBoard, GetParam().dwInstance);
    oPort.m_oParms.linkParms.eLinkMode = EcLinkMode_UNDEFINED; /* accepted: polling is the only mode */
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    ICSS_ADAPTER_INTERNAL* pAdapter = oPort.Adapter();
    EXPECT_EQ(oPort.Pruss(), pAdapter->dwPrussNum);
    EXPECT_EQ(oPort.Pru(), pAdapter->dwPruNum);
    EXPECT_TRUE(oPort.m_oLog.Contains("ICSS_PRUSS_PRU_WaitForStableConnection: LINK detected!\n"));
    EXPECT_TRUE(oPort.m_oEmu.PruRunning(oPort.Pruss(), oPort.Pru()));

    EC_T_BYTE abyMac[6] = {};
    EXPECT_EQ(EC_E_NOERROR, oPort.m_oDrv.pfEcLinkGetEthernetAddress(oPort.m_pvInstance, abyMac));
    const EC_T_BYTE abyExpected[6] = {0x01, 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(0, std::memcmp(abyExpected, abyMac, 6));
    for (uint32_t i = 0; i < 6; ++i) { /* the firmware gets it too */
        EXPECT_EQ(abyExpected[i], oPort.m_oEmu.Peek(oPort.Dram() + ICSS_DRAM_MAC_ADDR + i, 1));
    }
    EXPECT_EQ(eLinkStatus_OK, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
    EXPECT_EQ(100u, oPort.m_oDrv.pfEcLinkGetSpeed(oPort.m_pvInstance));
    EXPECT_EQ(EcLinkMode_POLLING, oPort.m_oDrv.pfEcLinkGetMode(oPort.m_pvInstance));

    const std::vector<uint8_t> oFrame = TestFrame(100);
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame));
    std::vector<uint8_t> oBack;
    EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
    EXPECT_TRUE(oBack.empty()); /* nothing before the firmware ran */
    oPort.m_oEmu.Step();
    EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
    EXPECT_EQ(oFrame, oBack);
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{oFrame}, oPort.m_oPeer.TakeSent());

    EXPECT_EQ(EC_E_NOERROR, oPort.Close());
    EXPECT_FALSE(oPort.m_oEmu.PruRunning(oPort.Pruss(), oPort.Pru()));
}

std::string BoardPortName(const ::testing::TestParamInfo<BoardPort>& oInfo)
{
    static const char* aszBoard[] = {"", "am572x", "am571x", "am3359"};
    return std::string(aszBoard[oInfo.param.dwBoard]) + "_port" + std::to_string(oInfo.param.dwInstance);
}

INSTANTIATE_TEST_SUITE_P(Boards, IcssEveryPort,
                         ::testing::Values(BoardPort{1, 1}, BoardPort{1, 2}, BoardPort{1, 3}, BoardPort{1, 4},
                                           BoardPort{2, 1}, BoardPort{2, 2}, BoardPort{2, 3}, BoardPort{2, 4},
                                           BoardPort{3, 1}, BoardPort{3, 2}),
                         BoardPortName);

TEST(IcssLink, LossAndRestoreReachTheStatusAndTheSendPath)
{
    CIcssTestPort oPort(1, 1);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    EXPECT_EQ(eLinkStatus_OK, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
    EXPECT_EQ(1u, oPort.m_oEmu.Peek(oPort.Dram() + ICSS_DRAM_LINK_BYTE, 1));

    oPort.m_oEmu.Phy(1).SetCablePlugged(false);
    EXPECT_EQ(eLinkStatus_DISCONNECTED, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
    EXPECT_EQ(0u, oPort.m_oEmu.Peek(oPort.Dram() + ICSS_DRAM_LINK_BYTE, 1));
    EXPECT_EQ(EC_E_SENDFAILED, oPort.Send(TestFrame(60)));
    EXPECT_TRUE(oPort.m_oLog.Contains("ICSS_SendPacket(): no connection.\n"));
    EXPECT_TRUE(oPort.m_oLog.Contains("EcLinkSendFrame(): cannot send frame!\n"));

    oPort.m_oEmu.Phy(1).SetCablePlugged(true);
    oPort.m_oEmu.Phy(1).SetSpeed10(true);
    EXPECT_EQ(eLinkStatus_OK, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
    EXPECT_EQ(10u, oPort.m_oEmu.Peek(oPort.Dram() + ICSS_DRAM_PORT_SPEED, 1));
    EXPECT_EQ(EC_E_NOERROR, oPort.Send(TestFrame(60)));

    /* the far end going away looks the same to the driver */
    oPort.m_oPeer.SetLinkUp(false);
    EXPECT_EQ(eLinkStatus_DISCONNECTED, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
}

/* The driver learns of a link loss from the MDIO block by itself, without
 * anyone asking for the status: frames offered while the link is down are
 * refused, and none of them reaches the wire once the link is back. */
TEST(IcssLink, FramesOfferedWhileTheLinkIsDownNeverGoOutLater)
{
    for (const bool bCablePulled : {true, false}) {
        SCOPED_TRACE(bCablePulled ? "cable pulled" : "far end gone");
        CIcssTestPort oPort(1, 1);
        ASSERT_EQ(EC_E_NOERROR, oPort.Open());
        auto fnSetLink = [&](bool bUp) {
            if (bCablePulled) {
                oPort.m_oEmu.Phy(1).SetCablePlugged(bUp);
            } else {
                oPort.m_oPeer.SetLinkUp(bUp);
            }
        };
        const std::vector<uint8_t> oBefore = TestFrame(60, 1);
        ASSERT_EQ(EC_E_NOERROR, oPort.Send(oBefore));
        oPort.m_oEmu.Step();

        fnSetLink(false);
        for (uint8_t bySeed = 2; bySeed < 12; bySeed++) {
            EXPECT_EQ(EC_E_SENDFAILED, oPort.Send(TestFrame(60, bySeed)));
            oPort.m_oEmu.Step();
        }
        EXPECT_TRUE(oPort.m_oLog.Contains("ICSS_SendPacket(): no connection.\n"));
        fnSetLink(true);
        oPort.m_oEmu.Step();
        const std::vector<uint8_t> oAfter = TestFrame(60, 20);
        EXPECT_EQ(EC_E_NOERROR, oPort.Send(oAfter));
        oPort.m_oEmu.Step();
        EXPECT_EQ((std::vector<std::vector<uint8_t>>{oBefore, oAfter}), oPort.m_oPeer.TakeSent());
    }
}

TEST(IcssFirmwareRun, StepsFromItsOwnThread)
{
    CIcssTestPort oPort(eIcssEmuBoard_am571x, 2);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    oPort.m_oEmu.StartRun(100);
    const std::vector<uint8_t> oFrame = TestFrame(200, 9);
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame));
    std::vector<uint8_t> oBack;
    HostWaitUntil([&] { return oPort.Recv(&oBack) == EC_E_NOERROR && !oBack.empty(); }, "the looped-back frame");
    oPort.m_oEmu.StopRun();
    EXPECT_EQ(oFrame, oBack);
}

/* The run thread sleeps until something needs a turn. A link change, which
 * nothing announces, reaches the MDIO block's link interrupt within the link
 * poll, with no one reading a register meanwhile. */
TEST(IcssFirmwareRun, FindsALinkChangeWithinItsLinkPoll)
{
    CIcssTestPort oPort(eIcssEmuBoard_am572x, 1);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    const uint32_t dwLinkIntRaw = oPort.m_oEmu.BankBase(oPort.Pruss(), "mdio") + 0x10;
    oPort.m_oEmu.StartRun(1000);
    for (const bool bUp : {false, true}) {
        oPort.m_oEmu.Write(dwLinkIntRaw, 1, 4); /* write 1 to clear */
        oPort.m_oPeer.SetLinkUp(bUp);
        HostWaitUntil([&] { return oPort.m_oEmu.Peek(dwLinkIntRaw, 4) == 1; }, "the link change in the MDIO block");
    }
    oPort.m_oEmu.StopRun();
}

/* A PRU started with frames in its send queue sends them at once, whatever
 * the link poll (this one is far beyond the watchdog). */
TEST(IcssFirmwareRun, AStartedPruSendsAtOnce)
{
    CIcssTestPort oPort(eIcssEmuBoard_am572x, 3);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    const uint32_t dwControl = oPort.m_oEmu.BankBase(oPort.Pruss(), "control0");
    const uint32_t dwRunning = oPort.m_oEmu.Read(dwControl, 4);
    oPort.m_oEmu.StartRun(UINT32_MAX);
    oPort.m_oEmu.Write(dwControl, dwRunning & ~2u, 4); /* halted */
    const std::vector<uint8_t> oFrame = TestFrame(120, 5);
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame));
    EXPECT_TRUE(oPort.m_oPeer.TakeSent().empty());
    oPort.m_oEmu.Write(dwControl, dwRunning, 4);
    std::vector<uint8_t> oBack;
    HostWaitUntil([&] { return oPort.Recv(&oBack) == EC_E_NOERROR && !oBack.empty(); }, "the looped-back frame");
    oPort.m_oEmu.StopRun();
    EXPECT_EQ(oFrame, oBack);
}

/* In the host run the PRU takes a frame the moment the driver commits it:
 * a lockstep far end's answer is in the receive queue before the send
 * returns, with no turn of the firmware in between. */
TEST(IcssFirmwareRun, TakesACommittedFrameAtOnce)
{
    CIcssTestPort oPort(eIcssEmuBoard_am572x, 3);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    oPort.m_oEmu.SetStepOnCommit(true);
    for (uint8_t bySeed = 1; bySeed < 4; ++bySeed) {
        const std::vector<uint8_t> oFrame = TestFrame(60 + 40 * bySeed, bySeed);
        ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame));
        std::vector<uint8_t> oBack;
        EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
        EXPECT_EQ(oFrame, oBack);
    }
    oPort.m_oEmu.SetStepOnCommit(false);
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(TestFrame(60)));
    std::vector<uint8_t> oBack;
    EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
    EXPECT_TRUE(oBack.empty()); /* lockstep again: nothing before the next turn */
}

/* In the host run a frame that a live cable (a network interface) delivers
 * from its own thread goes into the receive queue at once, as the PRU takes
 * it off the wire, unless the link is down; an answer the far end gives
 * during a send still waits for the end of that turn; in lockstep a delivered
 * frame waits for the next turn. */
TEST(IcssFirmwareRun, TakesAFrameFromALiveCableOnDelivery)
{
    CIcssTestPort oPort(eIcssEmuBoard_am572x, 3);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    const auto fnDeliver = [&oPort](const std::vector<uint8_t>& oFrame) {
        std::thread([&] { oPort.m_oPeer.Inject(oFrame); }).join();
    };
    oPort.m_oEmu.SetTakeOnDelivery(true);
    std::vector<uint8_t> oBack;
    for (uint8_t bySeed = 1; bySeed < 4; ++bySeed) {
        const std::vector<uint8_t> oFrame = TestFrame(60 + 40 * bySeed, bySeed);
        fnDeliver(oFrame);
        EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
        EXPECT_EQ(oFrame, oBack);
    }
    for (bool bStepOnCommit : {false, true}) {
        SCOPED_TRACE(bStepOnCommit);
        oPort.m_oEmu.SetStepOnCommit(bStepOnCommit);
        const std::vector<uint8_t> oFrame = TestFrame(100, 7);
        ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame)); /* echoed during the send */
        if (!bStepOnCommit) {
            oPort.m_oEmu.Step();
        }
        EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
        EXPECT_EQ(oFrame, oBack);
    }
    oPort.m_oEmu.SetStepOnCommit(false);

    oPort.m_oPeer.SetLinkUp(false);
    fnDeliver(TestFrame(60, 8));
    oPort.m_oPeer.SetLinkUp(true);
    oPort.m_oEmu.Step();
    EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
    EXPECT_TRUE(oBack.empty()) << "a frame on a cable whose link is down is lost";

    oPort.m_oEmu.SetTakeOnDelivery(false);
    const std::vector<uint8_t> oLate = TestFrame(60, 9);
    fnDeliver(oLate);
    EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
    EXPECT_TRUE(oBack.empty()) << "lockstep: nothing before the next turn";
    oPort.m_oEmu.Step();
    EXPECT_EQ(EC_E_NOERROR, oPort.Recv(&oBack));
    EXPECT_EQ(oLate, oBack);
}

TEST(IcssIoctl, FrameTypeCodesOnly)
{
    CIcssTestPort oPort(3, 1);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    EC_T_BOOL bRequired = 7;
    EC_T_LINK_IOCTLPARMS oParms{};
    oParms.pbyOutBuf = reinterpret_cast<EC_T_BYTE*>(&bRequired);
    oParms.dwOutBufSize = sizeof(bRequired);
    EXPECT_EQ(EC_E_NOERROR, oPort.m_oDrv.pfEcLinkIoctl(oPort.m_pvInstance, EC_LINKIOCTL_IS_FRAMETYPE_REQUIRED, &oParms));
    EXPECT_EQ(EC_FALSE, bRequired);
    EXPECT_EQ(EC_E_INVALIDPARM, oPort.m_oDrv.pfEcLinkIoctl(oPort.m_pvInstance, EC_LINKIOCTL_IS_FRAMETYPE_REQUIRED, nullptr));
    EXPECT_EQ(EC_E_NOERROR, oPort.m_oDrv.pfEcLinkIoctl(oPort.m_pvInstance, EC_LINKIOCTL_FRAMETYPE_ACYCLIC, nullptr));
    EXPECT_EQ(EC_FALSE, oPort.Adapter()->bCyclicFramesMode);
    EXPECT_EQ(EC_E_NOERROR, oPort.m_oDrv.pfEcLinkIoctl(oPort.m_pvInstance, EC_LINKIOCTL_FRAMETYPE_CYCLIC, nullptr));
    EXPECT_EQ(EC_TRUE, oPort.Adapter()->bCyclicFramesMode);
    for (EC_T_DWORD dwCode : {16u, 17u, 36u, 49u, 56u, 57u, 59u}) {
        EXPECT_EQ(EC_E_NOTSUPPORTED, oPort.m_oDrv.pfEcLinkIoctl(oPort.m_pvInstance, dwCode, &oParms)) << dwCode;
    }
}

} // namespace
