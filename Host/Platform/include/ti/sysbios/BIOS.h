/*
 * Kernel start. On the host BIOS_start releases the tasks created before it
 * and returns once every task has ended (on the target it never returns).
 */
#ifndef TI_SYSBIOS_BIOS_H
#define TI_SYSBIOS_BIOS_H

#include <xdc/std.h>

#define BIOS_WAIT_FOREVER (~(UInt32)0)
#define BIOS_NO_WAIT      ((UInt32)0)

#ifdef __cplusplus
extern "C" {
#endif

void BIOS_start(void);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_BIOS_H */
