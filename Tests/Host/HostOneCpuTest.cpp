/*
 * The host run's one CPU: which CPU is set apart for the firmware, and that
 * manual time (every test's) never pins anything.
 */
#include <gtest/gtest.h>

#include <initializer_list>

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
