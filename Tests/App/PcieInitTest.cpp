/*
 * The PCIe board routines against the host's board layer: the two
 * first-level descriptors, the cleared and written-back window, and the EDMA
 * set-up's failure message.
 */
#include <gtest/gtest.h>

#include <string>

#include "HostPcieBoard.h"
#include "HostPlatform.h"
#include "PcieInit.h"

#include <ti/sysbios/hal/Cache.h>

TEST(PcieInit, TheMmuMapsTheFirstTwoGigabytesThroughTheKernelsTables)
{
    // The board layer keeps a record of what the routines under test did, so each part starts from
    // a reset. Otherwise entries left by an earlier test would upset the exact counts below.
    HostPcieBoardReset();
    pcieMmuInitial();
    const std::vector<HostMmuFirstLevelDesc> aDescs = HostMmuFirstLevelDescs();
    ASSERT_EQ(2u, aDescs.size());
    for (size_t i = 0; i < 2; i++) {
        // Index 0 gives address 0 and index 1 gives 0x40000000. At 1 GB for each first-level
        // entry, the two cover 0 up to 0x7FFFFFFF.
        EXPECT_EQ(i * 0x40000000u, aDescs[i].uVirtualAddr);
        EXPECT_EQ((uint64_t)(uintptr_t)Mmu_module->secondLevelTableBuf[i], aDescs[i].qwPhysAddr);
        EXPECT_EQ(Mmu_DescriptorType_TABLE, aDescs[i].oAttrs.type);
        EXPECT_EQ(0, aDescs[i].oAttrs.shareable);
        EXPECT_EQ(1, aDescs[i].oAttrs.accPerm);
        EXPECT_EQ(0, aDescs[i].oAttrs.attrIndx);
        EXPECT_TRUE(aDescs[i].oAttrs.accessFlag) << "the kernel's defaults stay";
    }
}

TEST(PcieInit, TheWindowIsClearedAndWrittenBack)
{
    /* a page more than the window, all set: only the window is cleared */
    const size_t nMapped = ((PCIE_SHARED_WINDOW_SIZE + 0xFFF) & ~(size_t)0xFFF) + 0x1000;
    // The size is rounded up to whole 4 KB pages and one more page is added, so the byte just past
    // the window can be read even when the window's size is already a multiple of 0x1000.
    if (!HostPcieWindowMap(PCIE_SHARED_WINDOW_ADDR, nMapped, 0xA5)) {
        GTEST_SKIP() << "this host cannot map memory at the window's address";
    }
    HostPcieBoardReset();
    HostUartCapture(true);
    PcieRegisterInitial();
    const uint8_t* pbyWindow = (const uint8_t*)(uintptr_t)PCIE_SHARED_WINDOW_ADDR;
    size_t nNonZero = 0;
    // Counting first gives one failure with a total instead of one for each byte.
    for (size_t i = 0; i < PCIE_SHARED_WINDOW_SIZE; i++) {
        nNonZero += (pbyWindow[i] != 0) ? 1 : 0;
    }
    EXPECT_EQ(0u, nNonZero);
    EXPECT_EQ(0xA5, pbyWindow[PCIE_SHARED_WINDOW_SIZE]);
    const std::vector<HostCacheWriteBack> aWb = HostCacheWriteBacks();
    ASSERT_EQ(1u, aWb.size());
    EXPECT_EQ((uintptr_t)PCIE_SHARED_WINDOW_ADDR, aWb[0].uAddr);
    EXPECT_EQ((size_t)PCIE_SHARED_WINDOW_SIZE, aWb[0].nBytes);
    EXPECT_EQ(Cache_Type_ALLD, aWb[0].wType);
    EXPECT_TRUE(aWb[0].bWait);
    EXPECT_EQ("", HostUartTake());

    // The second run takes the failing path; the search allows other text around the message.
    HostEdmaFailNext();
    PcieRegisterInitial();
    EXPECT_NE(std::string::npos, HostUartTake().find("ERROR: EDMA handle not initialized!\n"));
    HostUartCapture(false);
    HostPcieWindowUnmap();
}
