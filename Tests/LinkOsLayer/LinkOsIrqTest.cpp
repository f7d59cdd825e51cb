// Interrupt installation: handler, interrupt-service thread, removal, and
// that every failure leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "HostPlatform.h"
#include "LinkOsLayer.h"

namespace {

// Installs and removes interrupts through the link OS layer on a simulated platform, where the
// test raises each interrupt itself and then waits for everything to settle. One parameter block
// carries counting callbacks and a pointer to the fixture's adapter, so the counters tell whether
// the handler, the thread or both ran. In the thread form the handler closes and acknowledges the
// device, and the thread runs the service function and opens it again; in the ISR form the given
// function runs and no thread exists. Installation keeps its record in the block's pvLOSALContext,
// so removal has to get the same block.
constexpr EC_T_DWORD kIrq = 40;
constexpr EC_T_DWORD kOtherIrq = 41;

// The counters are atomic because the handler and the service thread raise them while the test
// thread reads them.
struct FakeAdapter
{
    std::atomic<int> nOpen{0};
    std::atomic<int> nAck{0};
    std::atomic<int> nClose{0};
    std::atomic<int> nIst{0};
    std::atomic<int> nIsr{0};
    EC_T_PVOID pvLastIsrCtxt = nullptr;
};

FakeAdapter* Adapter(EC_T_PVOID pv) { return static_cast<FakeAdapter*>(pv); }
EC_T_DWORD Open(EC_T_PVOID pv) { return static_cast<EC_T_DWORD>(++Adapter(pv)->nOpen); }
EC_T_DWORD Ack(EC_T_PVOID pv) { return static_cast<EC_T_DWORD>(++Adapter(pv)->nAck); }
EC_T_DWORD Close(EC_T_PVOID pv) { return static_cast<EC_T_DWORD>(++Adapter(pv)->nClose); }
EC_T_DWORD Ist(EC_T_PVOID pv) { return static_cast<EC_T_DWORD>(++Adapter(pv)->nIst); }
EC_T_VOID Isr(EC_T_PVOID pv, EC_T_PVOID pvCtxt)
{
    // Stored before the counter goes up, so a reader that sees the new count also sees this
    // pointer.
    Adapter(pv)->pvLastIsrCtxt = pvCtxt;
    ++Adapter(pv)->nIsr;
}

std::mutex g_logMutex;
std::string g_log;
// Appends each message without a separator and cuts it at 255 characters. The lock is needed
// because a message may come from a thread other than the test's.
EC_T_DWORD CaptureLog(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    char szBuf[256];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuf, sizeof(szBuf), szFormat, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += szBuf;
    return 0;
}

class LinkOsIrq : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostPlatformStart(HostTimeMode::Manual);
        g_log.clear();
        EC_T_LINK_PARMS oLinkParms{};
        oLinkParms.LogParms.dwLogLevel = EC_LOG_LEVEL_ERROR;
        oLinkParms.LogParms.pfLogMsg = CaptureLog;
        ASSERT_EQ(0u, LinkOsCreateContext(&oLinkParms, &m_pContext));
    }
    void TearDown() override
    {
        LinkOsReleaseContext(m_pContext);
        // Checked after each test, so a test that leaves its service thread running fails here
        // even if its own checks passed.
        EXPECT_EQ(0u, HostTasksAlive());
    }

    // Fields not set here stay zero, so pfIsrFunction is null and the block asks for the thread
    // form. Every block points to the same m_oAdapter, so counts add up across all installations
    // of a test.
    EC_T_LINKOS_IRQ_PARM IstParm(EC_T_DWORD dwIrq = kIrq)
    {
        EC_T_LINKOS_IRQ_PARM oParm{};
        oParm.pvAdapter = &m_oAdapter;
        oParm.dwSysIrq = dwIrq;
        oParm.pfIrqOpen = Open;
        oParm.pfIrqAckAll = Ack;
        oParm.pfIrqClose = Close;
        oParm.pfIstFunction = Ist;
        oParm.dwIstPriority = 5;
        oParm.dwIstStackSize = 8192;
        oParm.eIntSource = INTSOURCE_INTERNAL;
        return oParm;
    }

    // Raises the interrupt and waits until handler and thread have done their work.
    static void RaiseAndSettle(EC_T_DWORD dwIrq)
    {
        HostRaiseInterrupt(static_cast<int32_t>(dwIrq));
        // Handlers come first because a handler is what wakes the thread; waiting for tasks first
        // could find the thread still idle and return too early.
        HostInterruptsWaitIdle();
        HostTasksWaitIdle();
    }

    EC_T_LINKOS_CONTEXT* m_pContext = nullptr;
    FakeAdapter m_oAdapter;
};

// Time is driven by the test thread, as in a driver test running bus cycles:
// neither installation nor removal may need time to pass.
TEST_F(LinkOsIrq, ServiceThreadRunsIstFunctionPerInterruptAndRemovalFreesAll)
{
    HostTimeDriverScope oDriver;
    EC_T_LINKOS_IRQ_PARM oParm = IstParm();
    ASSERT_EQ(EC_TRUE, LinkOsInterruptInitialize(m_pContext, &oParm));
    EXPECT_NE(nullptr, oParm.pvLOSALContext);
    EXPECT_TRUE(HostInterruptInstalled(kIrq));
    EXPECT_EQ(2u, HostInterruptTrigger(kIrq));
    EXPECT_EQ(1u, HostTasksAlive());
    // installation quiets the device first and enables it last
    EXPECT_EQ(1, m_oAdapter.nClose.load());
    EXPECT_EQ(1, m_oAdapter.nAck.load());
    EXPECT_EQ(1, m_oAdapter.nOpen.load());
    EXPECT_EQ(0, m_oAdapter.nIst.load());

    for (int i = 1; i <= 3; ++i)
    {
        RaiseAndSettle(kIrq);
        // The extra one in three of the counts comes from the installation itself. After the
        // second interrupt close, ack and open stand at 3, but nIst at 2.
        EXPECT_EQ(1 + i, m_oAdapter.nClose.load()) << "handler disables the device interrupt";
        EXPECT_EQ(1 + i, m_oAdapter.nAck.load());
        EXPECT_EQ(i, m_oAdapter.nIst.load()) << "thread does the work";
        EXPECT_EQ(1 + i, m_oAdapter.nOpen.load()) << "thread re-enables the device interrupt";
    }

    ASSERT_EQ(EC_TRUE, LinkOsInterruptDeinitialize(m_pContext, &oParm));
    EXPECT_EQ(nullptr, oParm.pvLOSALContext);
    EXPECT_FALSE(HostInterruptInstalled(kIrq));
    EXPECT_EQ(0u, HostTasksAlive());
    // One close from the installation, three from the interrupts and one from the removal make 5.
    EXPECT_EQ(5, m_oAdapter.nClose.load()) << "removal disables the device interrupt";

    RaiseAndSettle(kIrq);
    EXPECT_EQ(3, m_oAdapter.nIst.load());
    EXPECT_EQ(EC_TRUE, LinkOsInterruptDeinitialize(m_pContext, &oParm)) << "removing twice is harmless";
}

TEST_F(LinkOsIrq, IsrFormStartsNoThread)
{
    EC_T_LINKOS_IRQ_PARM oParm = IstParm();
    int iIsrCtxt = 0;
    // pfIstFunction is still set by IstParm, so this also shows that the ISR function wins when
    // both are given.
    oParm.pfIsrFunction = Isr;
    oParm.pvIsrFuncCtxt = &iIsrCtxt;
    ASSERT_EQ(EC_TRUE, LinkOsInterruptInitialize(m_pContext, &oParm));
    EXPECT_EQ(0u, HostTasksAlive());

    RaiseAndSettle(kIrq);
    EXPECT_EQ(1, m_oAdapter.nIsr.load());
    EXPECT_EQ(static_cast<EC_T_PVOID>(&iIsrCtxt), m_oAdapter.pvLastIsrCtxt);
    EXPECT_EQ(0, m_oAdapter.nIst.load());

    ASSERT_EQ(EC_TRUE, LinkOsInterruptDeinitialize(m_pContext, &oParm));
    EXPECT_EQ(nullptr, oParm.pvLOSALContext);
    EXPECT_FALSE(HostInterruptInstalled(kIrq));
}

TEST_F(LinkOsIrq, SecondInstallationReusesRecordAndEndsEarlierThread)
{
    HostTimeDriverScope oDriver;
    EC_T_LINKOS_IRQ_PARM oParm = IstParm();
    ASSERT_EQ(EC_TRUE, LinkOsInterruptInitialize(m_pContext, &oParm));
    const EC_T_PVOID pvRecord = oParm.pvLOSALContext;
    // The block still carries the record of the first installation in pvLOSALContext.
    ASSERT_EQ(EC_TRUE, LinkOsInterruptInitialize(m_pContext, &oParm));
    EXPECT_EQ(pvRecord, oParm.pvLOSALContext);
    EXPECT_EQ(1u, HostTasksAlive()) << "the first thread has ended";

    RaiseAndSettle(kIrq);
    EXPECT_EQ(1, m_oAdapter.nIst.load()) << "exactly one thread serves the interrupt";
    ASSERT_EQ(EC_TRUE, LinkOsInterruptDeinitialize(m_pContext, &oParm));
}

// Before: a failed installation kept its record and events. Now nothing stays
// allocated, the interrupt lock is free again and no thread is left.
TEST_F(LinkOsIrq, FailedInstallationLeavesNothingBehind)
{
    // szLog is the whole text expected in the log, compared for equality, so an additional message
    // fails the case too.
    const struct
    {
        HostObject eFail;
        const char* szLog;
    } aCases[] = {
        {HostObject::Event, ""},
        {HostObject::Hwi, "LinkOsInterruptInitialize: Error connecting interrupt handler"},
        {HostObject::Task, ""},
    };

    // another interrupt, in ISR form, to prove interrupts are enabled after a failure
    EC_T_LINKOS_IRQ_PARM oOther = IstParm(kOtherIrq);
    // The ISR form has no thread of its own, which is why the loop can expect zero living tasks
    // while this interrupt stays installed.
    oOther.pfIsrFunction = Isr;
    ASSERT_EQ(EC_TRUE, LinkOsInterruptInitialize(m_pContext, &oOther));

    for (const auto& c : aCases)
    {
        SCOPED_TRACE(static_cast<int>(c.eFail));
        g_log.clear();
        EC_T_LINKOS_IRQ_PARM oParm = IstParm();
        // Armed right before the call, so that the failure hits this installation and not the
        // setup of the other interrupt.
        HostFailNextCreate(c.eFail);
        EXPECT_EQ(EC_FALSE, LinkOsInterruptInitialize(m_pContext, &oParm));
        EXPECT_EQ(nullptr, oParm.pvLOSALContext);
        EXPECT_FALSE(HostInterruptInstalled(kIrq));
        EXPECT_EQ(0u, HostTasksAlive());
        EXPECT_EQ(c.szLog, g_log);

        // The count carries over from case to case, here 0, 1 and 2, so the check compares with
        // the value before the raise.
        const int nIsrBefore = m_oAdapter.nIsr.load();
        RaiseAndSettle(kOtherIrq);
        EXPECT_EQ(nIsrBefore + 1, m_oAdapter.nIsr.load());

        // the same description installs fine afterwards
        ASSERT_EQ(EC_TRUE, LinkOsInterruptInitialize(m_pContext, &oParm));
        // Without this removal the next case would start with kIrq installed and a thread alive,
        // and its checks would fail.
        ASSERT_EQ(EC_TRUE, LinkOsInterruptDeinitialize(m_pContext, &oParm));
    }
    ASSERT_EQ(EC_TRUE, LinkOsInterruptDeinitialize(m_pContext, &oOther));
}

} // namespace
