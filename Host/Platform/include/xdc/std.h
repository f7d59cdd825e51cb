/*
 * Basic runtime types of the XDC runtime as the firmware uses them (host
 * replacement; on the target the real runtime header is found at this path).
 */
#ifndef XDC_STD_H
#define XDC_STD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef char           Char;
typedef unsigned char  UChar;
typedef short          Short;
typedef unsigned short UShort;
typedef int            Int;
typedef unsigned int   UInt;
typedef long           Long;
typedef unsigned long  ULong;
typedef int8_t         Int8;
typedef uint8_t        UInt8;
typedef int16_t        Int16;
typedef uint16_t       UInt16;
typedef int32_t        Int32;
typedef uint32_t       UInt32;
typedef int64_t        Int64;
typedef uint64_t       UInt64;
typedef uint32_t       Bits32;
typedef size_t         SizeT;
typedef unsigned short Bool;
typedef void*          Ptr;
typedef char*          String;
typedef const char*    CString;
typedef intptr_t       IArg;
typedef uintptr_t      UArg;
typedef va_list        VaList;
typedef IArg (*Fxn)(void);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL 0
#endif

/* Instance parameters every kernel object's Params carries (only the name is used) */
typedef struct IInstance_Params
{
    String name;
} IInstance_Params;

#endif /* XDC_STD_H */
