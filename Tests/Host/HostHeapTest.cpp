/*
 * The board's heap on the host: once committed, memory that any thread takes
 * later is already in RAM (the host kernel's first-touch faults are what the
 * commit exists to keep out of the firmware's time).
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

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
} // namespace

TEST(HostHeap, MemoryAThreadTakesAfterTheCommitIsAlreadyInRam)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator replaces the heap being committed";
#endif
    const size_t kBlock  = size_t(64) << 10;
    const size_t kBlocks = 128; /* 8 MiB in blocks of every size class the firmware uses up to 64 KiB */
    ASSERT_TRUE(HostHeapCommit(size_t(16) << 20));
    long nFaults = -1;
    /* a thread started after the commit, as the firmware's tasks are */
    std::thread oTask([&] {
        std::vector<void*> apBlocks;
        apBlocks.reserve(2 * kBlocks);
        const long nBefore = ThisThreadsMinorFaults();
        for (size_t i = 0; i < kBlocks; ++i) {
            void* pvBlock = std::calloc(1, kBlock);
            void* pvSmall = std::malloc(48 + i);
            ASSERT_NE(nullptr, pvBlock);
            ASSERT_NE(nullptr, pvSmall);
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
    /* 2,048 pages were touched: without the commit each would fault once */
    EXPECT_GE(nFaults, 0);
    EXPECT_LT(nFaults, 8);
}
