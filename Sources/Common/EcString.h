/*
 * Counted strings: a heap copy with its length plus one (the terminator);
 * every allocation is booked in the instance's memory logger.
 */
#ifndef EC_STRING_H
#define EC_STRING_H

#include "EcMemLog.h"
#include "EcType.h"

typedef struct _EC_T_STRING
{
    EC_T_DWORD dwLen; /* characters plus one; 0 for an empty string */
    EC_T_CHAR* pData; /* zero-terminated heap copy; NULL for an empty string */
} EC_T_STRING;

/* New heap record with a copy of the first dwLen characters of szString
 * (zero-filled to dwLen + 1 bytes); NULL when out of memory. The record is
 * released with DeleteStatString, then free() and EcMemLogSubMem(sizeof(EC_T_STRING)). */
EC_T_STRING* CreateString(const EC_T_CHAR* szString, EC_T_DWORD dwLen, EC_T_MEMORY_LOGGER* pMLog);

EC_T_VOID  CreateUninitializedString(EC_T_STRING& str);
EC_T_DWORD InitString(EC_T_STRING& str, const EC_T_CHAR* szInit, EC_T_DWORD dwLen, EC_T_MEMORY_LOGGER* pMLog);
EC_T_VOID  DeleteStatString(EC_T_STRING& str, EC_T_MEMORY_LOGGER* pMLog);

EC_T_CHAR* GetString(const EC_T_STRING* pStr);
EC_T_DWORD GetStringLen(const EC_T_STRING* pStr);
EC_T_BOOL  IsEqualString(const EC_T_STRING* pStr, const EC_T_CHAR* szComp, EC_T_DWORD dwLen);

/* characters of sz before its terminator, at most dwMax (sz is never read beyond dwMax bytes) */
EC_T_DWORD EcStrLenBounded(const EC_T_CHAR* sz, EC_T_DWORD dwMax);

/* A whole word as a 32-bit number with automatic base (0x hexadecimal, 0
 * octal, else decimal); EC_FALSE for a NULL or empty word, one that does not
 * begin with a digit, has other characters after the number or does not fit
 * in 32 bits. */
EC_T_BOOL EcStrToDword(const EC_T_CHAR* szWord, EC_T_DWORD* pdwValue);

#endif /* EC_STRING_H */
