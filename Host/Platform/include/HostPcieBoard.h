/*
 * Host-only view of the board parts the PCIe set-up touches: the MMU's
 * first-level descriptors as written, the cache write-backs, the EDMA set-up
 * and the shared memory window at 0xFE000000, which exists on the host only
 * once a test maps it.
 */
#ifndef HOST_PCIE_BOARD_H
#define HOST_PCIE_BOARD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <ti/sysbios/family/arm/a15/Mmu.h>

struct HostMmuFirstLevelDesc
{
    uintptr_t           uVirtualAddr;
    uint64_t            qwPhysAddr;
    Mmu_DescriptorAttrs oAttrs;
};
struct HostCacheWriteBack
{
    uintptr_t uAddr;
    size_t    nBytes;
    uint16_t  wType;
    bool      bWait;
};

/* what the firmware wrote since the last reset */
std::vector<HostMmuFirstLevelDesc> HostMmuFirstLevelDescs();
std::vector<HostCacheWriteBack>    HostCacheWriteBacks();
void                               HostPcieBoardReset();
/* the next EDMA set-up hands out no handle */
void HostEdmaFailNext();
/* maps nBytes of memory at that address, filled with byFill; false where the host
 * cannot have memory there (a sanitizer's shadow, another mapping) */
bool HostPcieWindowMap(uintptr_t uAddr, size_t nBytes, uint8_t byFill);
void HostPcieWindowUnmap();

#endif /* HOST_PCIE_BOARD_H */
