/*
 * Hardware start-up on the emulated board: the wait for a stable link in
 * emulated time, the PHY reset lines, and the watchdog that turns a hardware
 * wait that never ends into a failed test.
 */
#include "IcssTestPort.h"

namespace {

const uint64_t kNsPerMs = 1000000;

/* Opens a non-master AM3359 port (no PHY reset, no PRU-ICSS set-up: only the link wait takes time), after its
 * master port. */
struct LinkWaitCase
{
    const char* szWhat;
    std::vector<std::pair<uint64_t, bool>> oCable; /* ms after the open starts, plugged */
    uint64_t qwMinMs;
    uint64_t qwMaxMs;
    const char* szExit;
    EC_T_LINKSTATUS eStatus;
};

TEST(IcssLinkWait, AcceptsAStableLinkAndGivesUpAfterTwelveSeconds)
{
    const LinkWaitCase aCases[] = {
        {"link from the start", {}, 2000, 2100,
         "ICSS_PRUSS_PRU_WaitForStableConnection: exiting because no link drop detected and min wait time=2000 reached.\n",
         eLinkStatus_OK},
        {"link after 500 ms", {{0, false}, {500, true}}, 2000, 2100,
         "ICSS_PRUSS_PRU_WaitForStableConnection: exiting because no link drop detected and min wait time=2000 reached.\n",
         eLinkStatus_OK},
        {"drop and restore", {{300, false}, {600, true}}, 600, 700,
         "ICSS_PRUSS_PRU_WaitForStableConnection: exiting because link drop detected and then link restored.\n",
         eLinkStatus_OK},
        {"no link", {{0, false}}, 12000, 12100,
         "ICSS_PRUSS_PRU_WaitForStableConnection: stop waiting because max weit timeout=12000 reached.\n",
         eLinkStatus_DISCONNECTED},
    };
    for (const LinkWaitCase& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        CIcssTestPort oPort(eIcssEmuBoard_am3359, 2, false);
        ASSERT_EQ(EC_E_NOERROR, oPort.OpenMasterPort());
        const uint64_t qwStartNs = HostTimeNowUs() * 1000;
        for (const auto& oChange : oCase.oCable) {
            oPort.m_oEmu.Phy(2).ScheduleCable(oChange.second, qwStartNs + oChange.first * kNsPerMs);
        }
        ASSERT_EQ(EC_E_NOERROR, oPort.Open());
        const uint64_t qwTookMs = HostTimeNowUs() / 1000 - qwStartNs / kNsPerMs;
        EXPECT_GE(qwTookMs, oCase.qwMinMs);
        EXPECT_LE(qwTookMs, oCase.qwMaxMs);
        EXPECT_TRUE(oPort.m_oLog.Contains(oCase.szExit));
        EXPECT_TRUE(oPort.m_oLog.Contains(oCase.eStatus == eLinkStatus_OK
                                              ? "ICSS_PRUSS_PRU_WaitForStableConnection: LINK detected!\n"
                                              : "ICSS_PRUSS_PRU_WaitForStableConnection: LINK NOT DETECTED!\n"));
        EXPECT_EQ(oCase.eStatus, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));
    }
}

TEST(IcssLinkWait, PhyResetOfAMasterPortTakesItsTime)
{
    CIcssTestPort oPort(eIcssEmuBoard_am3359, 1, true);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    /* 50 ms after the PRU-ICSS set-up, two PHY resets of 3.6 s, then 2.05 s of link wait */
    EXPECT_EQ(50u + 2 * 3600u + 2050u, HostTimeNowUs() / 1000);
}

/* Port k = 3 is instance 4 (PRU 1 of PRU-ICSS 2). */
TEST(IcssPhyReset, Am571xPort3UsesGpio5Pin9AndMakesGpio3Pin31AnInput)
{
    CIcssTestPort oPort(eIcssEmuBoard_am571x, 4);
    oPort.m_oEmu.TraceStart();
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    const std::vector<IcssEmuWrite> oTrace = oPort.m_oEmu.TraceStop();
    auto Has = [&oTrace](const char* szBank, uint32_t dwOffset, uint32_t dwValue) {
        for (const IcssEmuWrite& oWrite : oTrace) {
            if (oWrite.oBank == szBank && oWrite.dwOffset == dwOffset && oWrite.dwValue == dwValue) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(Has("scm", 0x16D0, 0x0002000E));
    EXPECT_TRUE(Has("gpio5", 0x194, 1u << 9));
    EXPECT_TRUE(Has("gpio5", 0x190, 1u << 9));
    EXPECT_TRUE(Has("scm", 0x1560, 0x0002000E));
    EXPECT_EQ(1u << 31, oPort.m_oEmu.Peek(oPort.m_oEmu.BankBase(0, "gpio3") + 0x134, 4) & (1u << 31));
    EXPECT_EQ(0u, oPort.m_oEmu.Peek(oPort.m_oEmu.BankBase(0, "gpio5") + 0x134, 4) & (1u << 9));
    EXPECT_EQ(1u << 9, oPort.m_oEmu.Peek(oPort.m_oEmu.BankBase(0, "gpio5") + 0x13C, 4) & (1u << 9)); /* released high */
}

TEST(IcssWatchdogDeathTest, AClockThatNeverComesUpFailsInsteadOfHanging)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CIcssTestPort oPort(eIcssEmuBoard_am572x, 1);
            oPort.m_oEmu.SetWatchdog(nullptr, 10000);
            oPort.m_oEmu.SetClockStall(true);
            oPort.Open();
        },
        "wait never ends");
    EXPECT_DEATH(
        {
            CIcssTestPort oPort(eIcssEmuBoard_am3359, 1);
            oPort.m_oEmu.SetWatchdog(nullptr, 10000);
            oPort.m_oEmu.SetMdioStall(true);
            oPort.Open();
        },
        "wait never ends");
}

} // namespace
