/*
 * The stack's own bounded formatter, used for log texts and generated names;
 * independent of the runtime's printf and free of heap use.
 *
 * Conversions: %d %u %x %X %c %s %S (16-bit characters, low byte each) %%,
 * "% " (written as such); an optional 0 flag, a width of one or two digits
 * and one l modifier. Any other conversion writes one blank and takes no
 * argument. At most nMaxSize - 1 characters and a terminator are written.
 * Every numeric and character argument is read as 32 bits: pass EC_T_DWORD,
 * EC_T_INT or casts to them, never 64-bit values.
 */
#ifndef EC_PRINTF_H
#define EC_PRINTF_H

#include <stdarg.h>

#include "EcType.h"

/* Returns the number of characters written, without the terminator. */
EC_T_INT EcSnprintf(EC_T_CHAR* szDest, EC_T_INT nMaxSize, const EC_T_CHAR* szFormat, ...);
EC_T_INT EcVsnprintf(EC_T_CHAR* szDest, EC_T_INT nMaxSize, const EC_T_CHAR* szFormat, va_list vaList);

/* Digits of dwVal in base 16 (nBase 16) or 10 (any other nBase), most significant
 * first, at most nMaxSize of them and no terminator; returns the number written. */
EC_T_INT EcSprintVal(EC_T_CHAR* szDest, EC_T_INT nMaxSize, EC_T_DWORD dwVal, EC_T_INT nBase, EC_T_BOOL bUpperCase);

#endif /* EC_PRINTF_H */
