/*
 * The firmware's entry: board start-up and the application task "MainTask".
 */
#ifndef PEL_MAIN_H
#define PEL_MAIN_H

#include <atomic>

#include <xdc/std.h>

#include "EcType.h"

/* 1 in the image: start-up waits until an attached debugger writes 0 */
extern std::atomic<EC_T_SDWORD> dbg_flg;

/* the tick function the kernel configuration gives timer 1 until the
 * auxiliary clock programs its own */
EC_T_VOID TimerEmptyISR(UArg arg);
EC_T_VOID InitAuxClockTimer(EC_T_VOID);
/* what PelMasterMain returned in the last run (kept for the host run's exit status) */
extern std::atomic<EC_T_INT> g_nPelMasterMainResult;
/* entry of "MainTask" */
EC_T_VOID TaskFxn(UArg arg0, UArg arg1);

#endif /* PEL_MAIN_H */
