/*
 * The kernel's cache functions. The host's memory is coherent: a write-back
 * only records its range for the tests (HostPcieBoard.h).
 */
#ifndef TI_SYSBIOS_HAL_CACHE_H
#define TI_SYSBIOS_HAL_CACHE_H

#include <xdc/std.h>

typedef UInt16 Bits16;

#define Cache_Type_L1P  0x1
#define Cache_Type_L1D  0x2
#define Cache_Type_L2P  0x8
#define Cache_Type_L2D  0x10
#define Cache_Type_ALLD (Cache_Type_L1D | Cache_Type_L2D)
#define Cache_Type_ALL  0x7FFF

#ifdef __cplusplus
extern "C" {
#endif

void Cache_wb(Ptr blockPtr, SizeT byteCnt, Bits16 type, Bool wait);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_HAL_CACHE_H */
