/*
 * Millisecond timer: wrap of the 32-bit count (on a caller's counter and on
 * the OS count in manual time), default-timeout bit, stop and restart.
 */
#include <gtest/gtest.h>

#include "EcTimer.h"
#include "HostPlatform.h"

// Each row starts a timer at dwStart and reads it at dwNow. With start 0xFFFFFFF6 and duration 20
// the end wraps to 10, so at 0xFFFFFFFF there are 11 left and at 9 there is 1. A count below the
// start is read as wrapped.
TEST(EcTimer, ElapsedAndRemainingAcrossTheWrap)
{
    struct
    {
        const char* szName;
        EC_T_DWORD  dwStart;
        EC_T_DWORD  dwDuration;
        EC_T_DWORD  dwNow;
        bool        bElapsed;
        EC_T_DWORD  dwRemaining;
    } const cases[] = {
        {"end wraps, before the wrap", 0xFFFFFFF6u, 20, 0xFFFFFFFFu, false, 11},
        {"end wraps, count wrapped", 0xFFFFFFF6u, 20, 0, false, 10},
        {"end wraps, one before the end", 0xFFFFFFF6u, 20, 9, false, 1},
        {"end wraps, at the end", 0xFFFFFFF6u, 20, 10, true, 0},
        {"end wraps, long after", 0xFFFFFFF6u, 20, 5000, true, 0},
        {"no wrap, before the end", 100, 50, 149, false, 1},
        {"no wrap, at the end", 100, 50, 150, true, 0},
        {"no wrap, count wrapped below the start", 100, 50, 5, true, 0},
        {"end just below the wrap, count wrapped", 0xFFFFFFF0u, 5, 0, true, 0},
        {"running with 300 left", 1000, 500, 1200, false, 300},
        {"zero duration", 77, 0, 77, true, 0},
    };
    for (const auto& c : cases) {
        EC_T_DWORD dwCounter = c.dwStart;
        CEcTimer   timer;
        // The counter must hold the start value before this call. The timer keeps the address and
        // reads later values through it, so the variable has to stay alive as long as the timer is
        // used.
        timer.Start(c.dwDuration, &dwCounter);
        dwCounter = c.dwNow;
        EXPECT_EQ(timer.IsElapsed() != EC_FALSE, c.bElapsed) << c.szName;
        EXPECT_EQ(timer.GetRemainingTime(), c.dwRemaining) << c.szName;
    }
}

TEST(EcTimer, OsCountWrapInManualTime)
{
    HostTimeSetTicks(0xFFFFFFFFu - 9); /* 10 ms before the count wraps */
    // This constructor starts the timer at once on the OS count, so the ticks have to be set
    // first. The end lies at count 10, after the wrap.
    CEcTimer timer(20);
    EXPECT_TRUE(timer.IsStarted());
    HostTimeAdvanceMs(19);
    EXPECT_FALSE(timer.IsElapsed());
    EXPECT_EQ(timer.GetRemainingTime(), 1u);
    HostTimeAdvanceMs(1);
    EXPECT_TRUE(timer.IsElapsed());
    HostTimeAdvanceMs(1000);
    EXPECT_TRUE(timer.IsElapsed());
}

TEST(EcTimer, DefaultTimeoutBitSurvivesRestart)
{
    EC_T_DWORD dwCounter = 0;
    CEcTimer   timer;
    // The top bit only marks a default timeout and is not part of the time: the duration reads
    // back as 10000.
    timer.Start(0x80000000u + 10000, &dwCounter);
    EXPECT_EQ(timer.GetDuration(), 10000u);
    EXPECT_TRUE(timer.IsDefaultTimeout());

    dwCounter = 9999;
    EXPECT_FALSE(timer.IsElapsed());
    dwCounter = 20000;
    EXPECT_TRUE(timer.IsElapsed());
    // Duration, mark and counter are kept and only the end moves, here to 30000.
    timer.Restart(); /* on the same counter, from 20000 */
    EXPECT_TRUE(timer.IsDefaultTimeout());
    EXPECT_EQ(timer.GetDuration(), 10000u);
    EXPECT_FALSE(timer.IsElapsed());
    EXPECT_EQ(timer.GetRemainingTime(), 10000u);

    timer.Start(5, &dwCounter);
    EXPECT_FALSE(timer.IsDefaultTimeout());
    // The end stays at 20005 from the Start before, so 5 remain although the duration now reads 7.
    timer.SetDuration(0x80000000u + 7);
    EXPECT_TRUE(timer.IsDefaultTimeout());
    EXPECT_EQ(timer.GetDuration(), 7u);
    EXPECT_EQ(timer.GetRemainingTime(), 5u) << "SetDuration does not move the end";
}

TEST(EcTimer, StopAndStates)
{
    EC_T_DWORD dwCounter = 50;
    CEcTimer   timer;
    // A new timer is neither started nor stopped; the stopped state is reached through Stop.
    EXPECT_FALSE(timer.IsStarted());
    EXPECT_FALSE(timer.IsStopped());
    EXPECT_FALSE(timer.IsElapsed()) << "a constructed timer never elapses";

    timer.Start(10, &dwCounter);
    EXPECT_TRUE(timer.IsStarted());
    EXPECT_FALSE(timer.IsStopped());
    timer.Stop();
    EXPECT_FALSE(timer.IsStarted());
    EXPECT_TRUE(timer.IsStopped());
    dwCounter = 1000;
    EXPECT_FALSE(timer.IsElapsed()) << "a stopped timer never elapses";

    // Restart also works after Stop and counts from the present value: 1000 plus 10 ends at 1010.
    timer.Restart();
    EXPECT_TRUE(timer.IsStarted());
    EXPECT_FALSE(timer.IsStopped());
    EXPECT_FALSE(timer.IsElapsed());
    dwCounter = 1010;
    EXPECT_TRUE(timer.IsElapsed());
}
