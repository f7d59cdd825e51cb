/*
 * Raising a runtime assertion. On the host the raise goes to the handler set
 * through HostPlatform.h (default: message on stderr and abort).
 */
#ifndef XDC_RUNTIME_ASSERT_H
#define XDC_RUNTIME_ASSERT_H

#include <xdc/std.h>
#include <xdc/runtime/Types.h>

typedef UInt32 Assert_Id;

#ifdef __cplusplus
extern "C" {
#endif

void Assert_raise(Types_ModuleId mod, CString file, Int line, Assert_Id id);

#ifdef __cplusplus
}
#endif

#endif /* XDC_RUNTIME_ASSERT_H */
