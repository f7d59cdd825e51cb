/*
 * The statically configured DM timers. Timer id 1 exists (20 MHz input clock
 * by default, continuous, started, with a tick function that does nothing);
 * its function runs in interrupt context each period of input-clock counts.
 */
#ifndef TI_SYSBIOS_TIMERS_DMTIMER_TIMER_H
#define TI_SYSBIOS_TIMERS_DMTIMER_TIMER_H

#include <xdc/std.h>
#include <xdc/runtime/Types.h>

typedef struct Timer_Object* Timer_Handle;
typedef void (*Timer_FuncPtr)(UArg arg);

#ifdef __cplusplus
extern "C" {
#endif

Timer_Handle Timer_getHandle(UInt id);
void         Timer_getFreq(Timer_Handle handle, Types_FreqHz* freq);
void         Timer_stop(Timer_Handle handle);
void         Timer_start(Timer_Handle handle);
void         Timer_setPeriod(Timer_Handle handle, UInt32 period);
UInt32       Timer_getPeriod(Timer_Handle handle);
void         Timer_setFunc(Timer_Handle handle, Timer_FuncPtr fxn, UArg arg);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_TIMERS_DMTIMER_TIMER_H */
