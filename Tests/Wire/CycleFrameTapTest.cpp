/*
 * The cycle-frame tap: how late the first frame of each cycle leaves after
 * the timer call that started it, the rest of the cycle's frames left out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CycleFrameTap.h"
#include "LoopbackPeer.h"

TEST(WireCycleFrameTap, CountsTheFirstFrameOfEachCycleAndPassesEveryFrameOn)
{
    CLoopbackPeer oPeer(false);
    uint64_t qwNowNs = 0;
    uint64_t qwDueNs = 0;
    CCycleFrameTap oTap(oPeer, [&qwNowNs] { return qwNowNs; }, [&qwDueNs] { return qwDueNs; });
    const std::vector<uint8_t> oFrame(60, 0xA5);
    struct Step
    {
        uint64_t qwDueNs;
        uint64_t qwSendNs;
    };
    /* before any timer call, a cycle of 3 frames with 7 µs, then 2 frames of the next with 120 µs; a frame
     * seen before its cycle's due time (a clock read across the call) counts as on time */
    const Step aSteps[] = {{0, 500},          {1000000, 1007000}, {1000000, 1009000}, {1000000, 1030000},
                           {2000000, 2120000}, {2000000, 2121500}, {3000000, 2999000}};
    for (const Step& oStep : aSteps) {
        qwDueNs = oStep.qwDueNs;
        qwNowNs = oStep.qwSendNs;
        oTap.Send(oFrame.data(), oFrame.size());
    }
    EXPECT_EQ(7u, oPeer.TakeSent().size());
    const HostTimerIntervals oLateness = oTap.Lateness();
    EXPECT_EQ(3u, oLateness.qwCount);
    EXPECT_EQ(0u, oLateness.dwMinUs);
    EXPECT_EQ(120u, oLateness.dwMaxUs);
    EXPECT_EQ(127u, oLateness.qwSumUs);

    oTap.Restart();
    EXPECT_EQ(0u, oTap.Lateness().qwCount);
    qwNowNs = 3005000; /* the cycle already counted before the restart is not counted again */
    oTap.Send(oFrame.data(), oFrame.size());
    EXPECT_EQ(0u, oTap.Lateness().qwCount);
    qwDueNs = 4000000;
    qwNowNs = 4040000;
    oTap.Send(oFrame.data(), oFrame.size());
    EXPECT_EQ(1u, oTap.Lateness().qwCount);
    EXPECT_EQ(40u, oTap.Lateness().PercentileUs(999));
}
