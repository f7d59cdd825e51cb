/*
 * The runtime's system printf. Its output goes to an in-memory buffer (as the
 * target's minimal system provider does), not to the console; host tests can
 * read it through HostPlatform.h.
 */
#ifndef XDC_RUNTIME_SYSTEM_H
#define XDC_RUNTIME_SYSTEM_H

#include <xdc/std.h>

#ifdef __cplusplus
extern "C" {
#endif

Int System_printf(CString fmt, ...);
Int System_printf_va(CString fmt, VaList va);

#ifdef __cplusplus
}
#endif

#endif /* XDC_RUNTIME_SYSTEM_H */
