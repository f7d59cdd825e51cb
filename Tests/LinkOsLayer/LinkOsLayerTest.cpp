// Copy, delays, events and console output of the link OS layer, in manual time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HostPlatform.h"
#include "LinkOsLayer.h"

namespace {

class LinkOs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostPlatformStart(HostTimeMode::Manual);
        EC_T_LINK_PARMS oLinkParms{};
        ASSERT_EQ(0u, LinkOsCreateContext(&oLinkParms, &m_pContext));
    }
    void TearDown() override { LinkOsReleaseContext(m_pContext); }

    EC_T_LINKOS_CONTEXT* m_pContext = nullptr;
};

TEST_F(LinkOs, ContextKeepsCopyOfDriverLogParms)
{
    EC_T_LINK_PARMS oLinkParms{};
    oLinkParms.LogParms.dwLogLevel = 4;
    oLinkParms.LogParms.pLogContext = reinterpret_cast<struct _EC_T_LOG_CONTEXT*>(&oLinkParms);
    EC_T_LINKOS_CONTEXT* pContext = nullptr;
    ASSERT_EQ(0u, LinkOsCreateContext(&oLinkParms, &pContext));
    oLinkParms.LogParms.dwLogLevel = 1;
    EXPECT_EQ(4u, pContext->LogParms.dwLogLevel);
    EXPECT_EQ(oLinkParms.LogParms.pLogContext, pContext->LogParms.pLogContext);
    LinkOsReleaseContext(pContext);
}

// Every size through every alignment of both sides: exact bytes, nothing beyond.
TEST_F(LinkOs, MemcpyArmCopiesExactlyAnyAlignment)
{
    const EC_T_DWORD adwSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 31, 32, 33, 45, 63, 64, 71, 100};
    for (EC_T_DWORD dwSize : adwSizes)
    {
        for (size_t nSrcOff = 0; nSrcOff < 4; ++nSrcOff)
        {
            for (size_t nDstOff = 0; nDstOff < 4; ++nDstOff)
            {
                std::vector<EC_T_BYTE> src(dwSize + 8), dst(dwSize + 8, 0xEE);
                for (size_t i = 0; i < src.size(); ++i)
                {
                    src[i] = static_cast<EC_T_BYTE>(i * 7 + 1);
                }
                LinkOsMemcpyArm(&dst[nDstOff], &src[nSrcOff], dwSize);
                SCOPED_TRACE(testing::Message() << "size " << dwSize << " src+" << nSrcOff << " dst+" << nDstOff);
                EXPECT_EQ(0, memcmp(&dst[nDstOff], &src[nSrcOff], dwSize));
                for (size_t i = 0; i < dst.size(); ++i)
                {
                    if (i < nDstOff || i >= nDstOff + dwSize)
                    {
                        ASSERT_EQ(0xEE, dst[i]) << "byte " << i << " written";
                    }
                }
            }
        }
    }
}

// Nobody drives time here, so a sleeping thread moves it to its own deadline:
// the time that passed is exactly the sleep.
TEST_F(LinkOs, NoOsSleepRoundsToWholeTicksAtLeastOne)
{
    const struct { EC_T_DWORD dwMsec; uint64_t qwExpectUs; } aCases[] = {
        {0, 1000}, {1, 1000}, {2, 2000}, {250, 250000}, {12000, 12000000},
    };
    for (const auto& c : aCases)
    {
        const uint64_t qwStart = HostTimeNowUs();
        NoOsSleep(c.dwMsec);
        EXPECT_EQ(c.qwExpectUs, HostTimeNowUs() - qwStart) << c.dwMsec << " ms";
    }
}

TEST_F(LinkOs, EventWaitReportsPostOrTimeout)
{
    EC_T_PVOID pvEvent = LinkOsCreateEvent();
    ASSERT_NE(nullptr, pvEvent);
    const uint64_t qwStart = HostTimeNowUs();
    EXPECT_EQ(0x98110010u, LinkOsWaitForEvent(pvEvent, 5));
    EXPECT_EQ(5000u, HostTimeNowUs() - qwStart);

    LinkOsSetEvent(pvEvent);
    LinkOsSetEvent(pvEvent);
    EXPECT_EQ(0u, LinkOsWaitForEvent(pvEvent, 5));
    EXPECT_EQ(0x98110010u, LinkOsWaitForEvent(pvEvent, 1)) << "posts merge into one";
    LinkOsDeleteEvent(pvEvent);
}

// The delay counts its sleep toward the whole: whatever the split between
// sleeping and busy-waiting, it does not end before the time has passed since
// its start. It runs on a plain thread: a kernel task that spins would hold
// manual time still, as time only moves once every task has settled. The
// test moves time in small steps until the delay ends.
TEST_F(LinkOs, SysDelayNeverEndsEarly)
{
    const EC_T_DWORD adwUsec[] = {2500, 1000, 500, 3000};
    for (EC_T_DWORD dwUsec : adwUsec)
    {
        SCOPED_TRACE(dwUsec);
        HostTimeDriverScope oDriver;
        std::atomic<bool> bStarted{false};
        std::atomic<bool> bDone{false};
        uint64_t qwStartUs = 0;
        uint64_t qwEndUs = 0;
        std::thread oThread([&] {
            qwStartUs = HostTimeNowUs();
            bStarted = true;
            LinkOsSysDelay(dwUsec);
            qwEndUs = HostTimeNowUs();
            bDone = true;
        });
        HostWaitUntil([&] { return bStarted.load(); }, "delay thread start");
        while (!bDone.load())
        {
            HostTimeAdvanceUs(10);
            std::this_thread::yield();
        }
        oThread.join();
        EXPECT_GE(qwEndUs, qwStartUs + dwUsec);
    }
}

EC_T_INT Print(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const EC_T_INT nRes = LinkOsVprintf(szFormat, args);
    va_end(args);
    return nRes;
}

/* An ended task keeps its record and stack until it is deleted (the
 * kernel does not delete terminated tasks): deleting the handle frees it. */
TEST_F(LinkOs, DeletingAThreadHandleFreesTheEndedTask)
{
    EC_T_PVOID pvThread = LinkOsCreateThread(m_pContext, "t", [](EC_T_VOID*) {}, 5, 4096, nullptr);
    ASSERT_NE(nullptr, pvThread);
    HostWaitUntil([] { return HostTasksAlive() == 0; }, "the thread to end");
    EXPECT_EQ(1u, HostTaskObjects());
    LinkOsDeleteThreadHandle(pvThread);
    EXPECT_EQ(0u, HostTaskObjects());
}

TEST_F(LinkOs, ConsoleAddsCarriageReturnAndCutsAt254)
{
    HostUartCapture(true);
    EXPECT_EQ(3, Print("a\nb"));
    EXPECT_EQ(std::string("a\n\rb"), HostUartTake());

    EXPECT_EQ(8, Print("%d-%s\n", 42, "port"));
    EXPECT_EQ(std::string("42-port\n\r"), HostUartTake());

    const std::string sLong(300, 'x');
    EXPECT_EQ(254, Print("%s", sLong.c_str()));
    EXPECT_EQ(std::string(254, 'x'), HostUartTake());
    HostUartCapture(false);
}

} // namespace
