/*
 * Time-triggered send: the settings the firmware gets, one cyclic frame at a
 * time in queue 0 while acyclic frames use queue 1, the cycle interrupt
 * through the interrupt controller, crossbar and HwiP, and its removal at close.
 */
#include <atomic>

#include "IcssTestPort.h"

namespace {

const uint32_t kTts = ICSS_DRAM_TTS_SETTINGS;
const int32_t kAm572xPru0Irq = 143 + 32;

std::atomic<int> g_nCycles{0};
EC_T_VOID CountCycle(EC_T_PVOID pvContext)
{
    EXPECT_EQ(reinterpret_cast<EC_T_PVOID>(uintptr_t(0x1234)), pvContext);
    ++g_nCycles;
}

class IcssTts : public ::testing::Test
{
protected:
    void Open(bool bCallback = true)
    {
        g_nCycles = 0;
        m_oPort.m_oParms.bTts = EC_TRUE;
        m_oPort.m_oParms.dwTtsCycleTimeUsec = 1000;
        m_oPort.m_oParms.dwTtsSendTimeUsec = 200;
        m_oPort.m_oParms.pfnTtsStartCycle = bCallback ? CountCycle : nullptr;
        m_oPort.m_oParms.pvTtsStartCycleContext = reinterpret_cast<EC_T_PVOID>(uintptr_t(0x1234));
        ASSERT_EQ(EC_E_NOERROR, m_oPort.Open());
    }
    uint32_t Setting(uint32_t dwOffset) { return m_oPort.m_oEmu.Peek(m_oPort.Dram() + kTts + dwOffset, 4); }
    EC_T_DWORD Ioctl(EC_T_DWORD dwCode) { return m_oPort.m_oDrv.pfEcLinkIoctl(m_oPort.m_pvInstance, dwCode, nullptr); }

    CIcssTestPort m_oPort{eIcssEmuBoard_am572x, 1};
};

TEST_F(IcssTts, SettingsAndInterruptAtOpen)
{
    Open();
    EXPECT_EQ(1000000u, Setting(8));
    EXPECT_EQ(200000u, Setting(12));
    EXPECT_EQ(0x19u, Setting(16));
    const uint64_t qwCycleStart = Setting(0) | uint64_t(Setting(4)) << 32;
    EXPECT_EQ(m_oPort.m_oEmu.IepNs(0) + 1000000, qwCycleStart); /* one cycle after the counter read (time stood still since) */
    EXPECT_TRUE(HostInterruptInstalled(kAm572xPru0Irq));
    EXPECT_TRUE(m_oPort.m_oLog.Contains("ICSS_FIRMWARE_ConfigureTTSIrq: succeeded. exited\n"));

    EC_T_BOOL bRequired = EC_FALSE;
    EC_T_LINK_IOCTLPARMS oParms{};
    oParms.pbyOutBuf = reinterpret_cast<EC_T_BYTE*>(&bRequired);
    oParms.dwOutBufSize = sizeof(bRequired);
    EXPECT_EQ(EC_E_NOERROR, m_oPort.m_oDrv.pfEcLinkIoctl(m_oPort.m_pvInstance, EC_LINKIOCTL_IS_FRAMETYPE_REQUIRED, &oParms));
    EXPECT_EQ(EC_TRUE, bRequired);
}

TEST_F(IcssTts, OffModeClearsTheCycleAndInstallsNothing)
{
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Open());
    EXPECT_EQ(0xFFFFFFF6u, Setting(16));
    EXPECT_EQ(0u, Setting(0) | Setting(4) | Setting(8) | Setting(12));
    EXPECT_FALSE(HostInterruptInstalled(kAm572xPru0Irq));
}

TEST_F(IcssTts, OneCyclicFrameAtATimeWhileAcyclicFramesUseQueueOne)
{
    Open();
    const std::vector<uint8_t> oCyclic = TestFrame(60, 1);
    const std::vector<uint8_t> oAcyclic = TestFrame(60, 2);
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(oCyclic));
    EXPECT_EQ(EC_E_SENDFAILED, m_oPort.Send(TestFrame(60, 3)));
    EXPECT_TRUE(m_oPort.m_oLog.Contains("ICSS_SendPacket(): error: it TTS mode the priority queue should be empty.\n"));
    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_LINKIOCTL_FRAMETYPE_ACYCLIC));
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(oAcyclic));

    m_oPort.m_oEmu.Step(); /* acyclic frames go at once, the cyclic one waits for its slot */
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{oAcyclic}, m_oPort.m_oPeer.TakeSent());

    HostTimeAdvanceMs(1); /* the cycle starts */
    m_oPort.m_oEmu.Step();
    HostInterruptsWaitIdle();
    EXPECT_EQ(1, g_nCycles.load());
    EXPECT_TRUE(m_oPort.m_oPeer.TakeSent().empty());

    HostTimeAdvanceUs(200); /* the send time within the cycle */
    m_oPort.m_oEmu.Step();
    HostInterruptsWaitIdle();
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{oCyclic}, m_oPort.m_oPeer.TakeSent());
    EXPECT_EQ(0u, m_oPort.m_oEmu.PendingEvents(0) & ((1u << 22) | (1u << 24)));

    ASSERT_EQ(EC_E_NOERROR, Ioctl(EC_LINKIOCTL_FRAMETYPE_CYCLIC));
    EXPECT_EQ(EC_E_NOERROR, m_oPort.Send(oCyclic)); /* queue 0 is free again */
}

/* In the host run the firmware's thread wakes for the cycle start and the
 * send time, however long its link poll. */
TEST_F(IcssTts, TheRunThreadWakesForTheCycleAndTheSendTime)
{
    Open();
    const std::vector<uint8_t> oCyclic = TestFrame(60, 1);
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(oCyclic));
    m_oPort.m_oEmu.StartRun(UINT32_MAX);
    HostTimeAdvanceUs(1200);
    std::vector<std::vector<uint8_t>> oSent;
    HostWaitUntil([&] {
        for (std::vector<uint8_t>& oFrame : m_oPort.m_oPeer.TakeSent()) {
            oSent.push_back(std::move(oFrame));
        }
        return !oSent.empty();
    }, "the cyclic frame at its send time");
    m_oPort.m_oEmu.StopRun();
    HostInterruptsWaitIdle();
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{oCyclic}, oSent);
    EXPECT_EQ(1, g_nCycles.load());
}

TEST_F(IcssTts, InterruptAcknowledgesOnlyItsOwnEvents)
{
    Open();
    for (uint32_t dwEvent : {23u, 25u, 22u, 24u}) {
        m_oPort.m_oEmu.RaiseEvent(0, dwEvent);
    }
    HostInterruptsWaitIdle();
    EXPECT_EQ(1, g_nCycles.load());
    const uint64_t qwPending = m_oPort.m_oEmu.PendingEvents(0);
    EXPECT_EQ(0u, qwPending & ((1u << 22) | (1u << 24)));
    EXPECT_EQ((1u << 23) | (1u << 25), qwPending & ((1u << 23) | (1u << 25))); /* the other port's events stay */
}

TEST_F(IcssTts, CycleStartWithoutCallback)
{
    Open(false);
    m_oPort.m_oEmu.RaiseEvent(0, 24);
    HostInterruptsWaitIdle();
    EXPECT_EQ(0u, m_oPort.m_oEmu.PendingEvents(0) & (1u << 24));
}

TEST_F(IcssTts, CloseRemovesTheInterruptBeforeFreeingThePort)
{
    Open();
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Close());
    EXPECT_FALSE(HostInterruptInstalled(kAm572xPru0Irq));
    m_oPort.m_oEmu.RaiseEvent(0, 24); /* a late event reaches no freed instance */
    HostInterruptsWaitIdle();
    EXPECT_EQ(0, g_nCycles.load());
}

} // namespace
