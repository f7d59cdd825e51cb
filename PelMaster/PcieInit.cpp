/*
 * Maps the two lowest gigabytes through second-level tables, and clears the shared window before
 * starting EDMA.
 */
#include "PcieInit.h"

#include <stdint.h>
#include <string.h>

#include <ti/drv/uart/UART_stdio.h>
#include <ti/sdo/edma3/drv/sample/bios6_edma3_drv_sample.h>
#include <ti/sysbios/family/arm/a15/Mmu.h>
#include <ti/sysbios/hal/Cache.h>

namespace {

constexpr uintptr_t kFirstGigabyte  = 0x00000000;
constexpr uintptr_t kSecondGigabyte = 0x40000000;
constexpr UInt8     kNotShareable   = 0;
constexpr UInt8     kAccPerm        = 1;
constexpr UInt8     kAttrIndex      = 0;

} // namespace

EC_T_VOID pcieMmuInitial(EC_T_VOID)
{
    Mmu_DescriptorAttrs oAttrs;
    Mmu_initDescAttrs(&oAttrs);
    oAttrs.type = Mmu_DescriptorType_TABLE;
    oAttrs.shareable = kNotShareable;
    oAttrs.accPerm = kAccPerm;
    oAttrs.attrIndx = kAttrIndex;
    // A first-level entry spans 0x40000000 bytes, so two entries cover addresses 0 to 0x7FFFFFFF,
    // each through its own table.
    Mmu_setFirstLevelDesc((Ptr)kFirstGigabyte, (UInt64)(uintptr_t)Mmu_module->secondLevelTableBuf[0], &oAttrs);
    Mmu_setFirstLevelDesc((Ptr)kSecondGigabyte, (UInt64)(uintptr_t)Mmu_module->secondLevelTableBuf[1], &oAttrs);
}

EC_T_VOID PcieRegisterInitial(EC_T_VOID)
{
    EC_T_VOID* pvWindow = (EC_T_VOID*)(uintptr_t)PCIE_SHARED_WINDOW_ADDR;
    memset(pvWindow, 0, PCIE_SHARED_WINDOW_SIZE);
    // The zeros may still sit in the data cache; without the write-back, a reader that bypasses
    // the cache could see the old contents.
    cache_writeback(pvWindow, PCIE_SHARED_WINDOW_SIZE);
    EDMA3_DRV_Result oResult = EDMA3_DRV_SOK;
    if (edma3init(0, &oResult) == NULL) {
        UART_printf("ERROR: EDMA handle not initialized!\n");
    }
}

EC_T_VOID cache_writeback(EC_T_VOID* pvAddr, EC_T_DWORD dwSize)
{
    // TRUE makes the call wait until the write-back has finished.
    Cache_wb(pvAddr, dwSize, Cache_Type_ALLD, TRUE);
}
