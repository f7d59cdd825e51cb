/*
 * The kernel's 1 ms tick and its periodic/one-shot Clock objects. A Clock's
 * function runs in the kernel's clock context (on the host: the thread that
 * moves time on), with interrupts held back as on the target.
 */
#ifndef TI_SYSBIOS_KNL_CLOCK_H
#define TI_SYSBIOS_KNL_CLOCK_H

#include <xdc/std.h>
#include <xdc/runtime/Error.h>

typedef struct Clock_Object* Clock_Handle;
typedef void (*Clock_FuncPtr)(UArg arg);

/* Tick period in microseconds as configured */
#define Clock_tickPeriod ((UInt32)1000u)

typedef struct Clock_Params
{
    IInstance_Params* instance;
    Bool              startFlag;
    UInt32            period; /* ticks; 0 makes a one-shot clock */
    UArg              arg;
    IInstance_Params  instanceParams;
} Clock_Params;

#ifdef __cplusplus
extern "C" {
#endif

void         Clock_Params_init(Clock_Params* params);
Clock_Handle Clock_create(Clock_FuncPtr fxn, UInt timeout, const Clock_Params* params, Error_Block* eb);
void         Clock_delete(Clock_Handle* handle);
void         Clock_start(Clock_Handle handle);
void         Clock_stop(Clock_Handle handle);
UInt32       Clock_getTicks(void);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_KNL_CLOCK_H */
