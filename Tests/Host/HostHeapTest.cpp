/*
 * The board's heap on the host: once committed, memory that any thread takes
 * later is already in RAM (the host kernel's first-touch faults are what the
 * commit exists to keep out of the firmware's time).
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "HostHeap.h"

namespace {
long ThisThreadsMinorFaults()
{
    rusage oUsage{};
    EXPECT_EQ(0, getrusage(RUSAGE_THREAD, &oUsage));
    return oUsage.ru_minflt;
}

/* the commit's minor faults in a thread started after it; -1 when the commit fails */
long FaultsOfAThreadAfterTheCommit()
{
    const size_t kBlock  = size_t(64) << 10;
    const size_t kBlocks = 128; /* 8 MiB in blocks of every size class the firmware uses up to 64 KiB */
    if (!HostHeapCommit(size_t(16) << 20)) {
        return -1;
    }
    long nFaults = -1;
    /* a thread started after the commit, as the firmware's tasks are */
    std::thread oTask([&] {
        std::vector<void*> apBlocks;
        apBlocks.reserve(2 * kBlocks);
        const long nBefore = ThisThreadsMinorFaults();
        for (size_t i = 0; i < kBlocks; ++i) {
            void* pvBlock = std::calloc(1, kBlock);
            void* pvSmall = std::malloc(48 + i);
            if ((pvBlock == nullptr) || (pvSmall == nullptr)) {
                return;
            }
            for (size_t nOffset = 0; nOffset < kBlock; nOffset += 4096) {
                static_cast<volatile char*>(pvBlock)[nOffset] = 1;
            }
            apBlocks.push_back(pvBlock);
            apBlocks.push_back(pvSmall);
        }
        nFaults = ThisThreadsMinorFaults() - nBefore;
        for (void* pvBlock : apBlocks) {
            std::free(pvBlock);
        }
    });
    oTask.join();
    return nFaults;
}
} // namespace

/* The commit is made before the process's first thread, and nothing forks after it: a process of its own, as
 * the host run is, so that what earlier tests left (pages of the heap shared with a child they forked, which
 * fault again at their next write) does not count. */
TEST(HostHeapDeathTest, MemoryAThreadTakesAfterTheCommitIsAlreadyInRam)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator replaces the heap being committed";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    /* 2,048 pages are touched: without the commit each would fault once */
    EXPECT_EXIT(
        {
            const long nFaults = FaultsOfAThreadAfterTheCommit();
            std::fprintf(stderr, "faults %ld\n", nFaults);
            std::exit(((nFaults >= 0) && (nFaults < 8)) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^faults [0-7]\n$");
}
