/* The free-running 64-bit timestamp counter and its frequency. */
#ifndef XDC_RUNTIME_TIMESTAMP_H
#define XDC_RUNTIME_TIMESTAMP_H

#include <xdc/std.h>
#include <xdc/runtime/Types.h>

#ifdef __cplusplus
extern "C" {
#endif

Bits32 Timestamp_get32(void);
void   Timestamp_get64(Types_Timestamp64* result);
void   Timestamp_getFreq(Types_FreqHz* freq);

#ifdef __cplusplus
}
#endif

#endif /* XDC_RUNTIME_TIMESTAMP_H */
