/*
 * The host run's one CPU: which CPU is set apart for the firmware, and that
 * manual time (every test's) never pins anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

#include "HostOneCpu.h"
#include "HostPlatform.h"

namespace {
cpu_set_t Cpus(std::initializer_list<int> aCpus)
{
    cpu_set_t oSet;
    CPU_ZERO(&oSet);
    for (int nCpu : aCpus) {
        CPU_SET(nCpu, &oSet);
    }
    return oSet;
}

cpu_set_t ThisThreadsCpus()
{
    cpu_set_t oSet;
    CPU_ZERO(&oSet);
    EXPECT_EQ(0, pthread_getaffinity_np(pthread_self(), sizeof oSet, &oSet));
    return oSet;
}
} // namespace

TEST(HostOneCpu, TheLastCpuTheProcessMayUseIsChosenAndNoneWhenItHasOneOnly)
{
    struct Case
    {
        cpu_set_t oAllowed;
        int       nChosen;
    };
    const Case aCases[] = {
        {Cpus({0, 1, 2, 3, 4, 5, 6, 7}), 7},
        {Cpus({0, 3}), 3},
        {Cpus({2, 5, 6}), 6},     /* a mask with gaps (taskset) */
        {Cpus({1, CPU_SETSIZE - 1}), CPU_SETSIZE - 1},
        {Cpus({4}), -1},          /* one CPU: nothing to set apart */
        {Cpus({}), -1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(CPU_COUNT(&c.oAllowed));
        EXPECT_EQ(c.nChosen, HostOneCpuChoose(c.oAllowed));
    }
}

TEST(HostOneCpu, ManualTimePinsNothing)
{
    const cpu_set_t oBefore = ThisThreadsCpus();
    const int       nCpu = HostOneCpuOfProcess();
    EXPECT_FALSE(HostRunOnOneCpu(nCpu < 0 ? 0 : nCpu));
    const cpu_set_t oAfter = ThisThreadsCpus();
    EXPECT_TRUE(CPU_EQUAL(&oBefore, &oAfter));
    EXPECT_EQ(0u, HostRunIdleLoopCpuNs());
}

/* The idle loop runs at the lowest priority: stopped while ordinary threads keep its CPU busy it must still end at
 * once, or the process that stops it cannot end for seconds. Stopped just after its turn, when at its priority it
 * would wait longest for the next. Real threads and real time: the bound is a busy machine's slack, far below the
 * seconds the loop would wait. */
TEST(HostOneCpu, AnIdleLoopStopsAtOnceWhileItsCpuIsBusy)
{
    const int nCpu = HostOneCpuOfProcess();
    if (nCpu < 0) {
        GTEST_SKIP() << "one CPU only";
    }
    std::atomic<bool>        bBusy{true};
    std::vector<std::thread> aBusy;
    for (int i = 0; i < 8; i++) {
        aBusy.emplace_back([&bBusy, nCpu] {
            (void)HostOneCpuPin(pthread_self(), nCpu);
            while (bBusy.load(std::memory_order_relaxed)) {
            }
        });
    }
    CHostIdleLoop oLoop;
    oLoop.Start(nCpu);
    /* a turn of the loop's among the busy threads, then its CPU time still for 20 ms: it waits for the next */
    uint64_t qwSeen = oLoop.CpuNs();
    while (oLoop.CpuNs() == qwSeen) {
        std::this_thread::yield();
    }
    auto oStill = std::chrono::steady_clock::now();
    for (qwSeen = oLoop.CpuNs(); std::chrono::steady_clock::now() - oStill < std::chrono::milliseconds(20);) {
        if (oLoop.CpuNs() != qwSeen) {
            qwSeen = oLoop.CpuNs();
            oStill = std::chrono::steady_clock::now();
        }
    }
    const auto oStart = std::chrono::steady_clock::now();
    oLoop.Stop();
    const auto oStopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - oStart).count();
    bBusy = false;
    for (std::thread& oThread : aBusy) {
        oThread.join();
    }
    EXPECT_LT(oStopMs, 1000);
}
