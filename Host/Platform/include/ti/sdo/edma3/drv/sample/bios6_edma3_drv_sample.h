/*
 * The board support's EDMA3 driver set-up. On the host there is no EDMA: the
 * set-up hands out a handle, or none when a test asks it to fail
 * (HostPcieBoard.h).
 */
#ifndef TI_SDO_EDMA3_DRV_SAMPLE_H
#define TI_SDO_EDMA3_DRV_SAMPLE_H

#include <stdint.h>

typedef void*   EDMA3_DRV_Handle;
typedef int32_t EDMA3_DRV_Result;

#define EDMA3_DRV_SOK ((EDMA3_DRV_Result)0)

#ifdef __cplusplus
extern "C" {
#endif

EDMA3_DRV_Handle edma3init(unsigned int edma3Id, EDMA3_DRV_Result* errorCode);

#ifdef __cplusplus
}
#endif

#endif /* TI_SDO_EDMA3_DRV_SAMPLE_H */
