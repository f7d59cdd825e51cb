/* Runtime value records: 64-bit time stamps and frequencies as two 32-bit halves. */
#ifndef XDC_RUNTIME_TYPES_H
#define XDC_RUNTIME_TYPES_H

#include <xdc/std.h>

typedef struct Types_Timestamp64
{
    Bits32 hi;
    Bits32 lo;
} Types_Timestamp64;

typedef struct Types_FreqHz
{
    Bits32 hi;
    Bits32 lo;
} Types_FreqHz;

typedef UShort Types_ModuleId;

#endif /* XDC_RUNTIME_TYPES_H */
