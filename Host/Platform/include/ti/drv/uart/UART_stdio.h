/*
 * The UART console. On the host it writes to standard output, or to a
 * capture buffer that tests read through HostPlatform.h.
 */
#ifndef TI_DRV_UART_UART_STDIO_H
#define TI_DRV_UART_UART_STDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void UART_putc(char c);
void UART_puts(const char* str, int32_t length);
void UART_printf(const char* fmt, ...);

#ifdef __cplusplus
}
#endif

#endif /* TI_DRV_UART_UART_STDIO_H */
