/*
 * Interrupt abstraction of the processor SDK. On the host interrupts are
 * raised by the emulated hardware or by tests (HostPlatform.h) and dispatched
 * from a host thread; they are held back while disabled.
 */
#ifndef TI_OSAL_HWIP_H
#define TI_OSAL_HWIP_H

#include <stdint.h>

typedef void* HwiP_Handle;
typedef void (*HwiP_Fxn)(uintptr_t arg);

typedef enum HwiP_Status
{
    HwiP_OK      = 0,
    HwiP_FAILURE = -1
} HwiP_Status;

typedef struct HwiP_Params
{
    char*     name;
    uintptr_t arg;
    uint32_t  priority;
    uint32_t  evtId;
    uint32_t  enableIntr;         /* 1: enabled at creation */
    uint32_t  triggerSensitivity; /* recorded only */
} HwiP_Params;

#ifdef __cplusplus
extern "C" {
#endif

void        HwiP_Params_init(HwiP_Params* params);
HwiP_Handle HwiP_create(int32_t interruptNum, HwiP_Fxn hwiFxn, const HwiP_Params* params);
HwiP_Status HwiP_delete(HwiP_Handle handle);
uintptr_t   HwiP_disable(void);
void        HwiP_restore(uintptr_t key);
void        HwiP_enableInterrupt(int32_t interruptNum);
void        HwiP_disableInterrupt(int32_t interruptNum);
void        HwiP_clearInterrupt(int32_t interruptNum);

#ifdef __cplusplus
}
#endif

#endif /* TI_OSAL_HWIP_H */
