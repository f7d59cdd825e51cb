/*
 * Counted strings.
 */
#include "EcString.h"

#include <stdlib.h>
#include <string.h>

#include "EcError.h"

EC_T_VOID CreateUninitializedString(EC_T_STRING& str)
{
    // The stored length includes the terminator: 0 means no data, 1 an empty string.
    str.dwLen = 0;
    str.pData = EC_NULL;
}

EC_T_DWORD InitString(EC_T_STRING& str, const EC_T_CHAR* szInit, EC_T_DWORD dwLen, EC_T_MEMORY_LOGGER* pMLog)
{
    // Leaves str empty on failure. Earlier data is not freed, so a filled string must be deleted
    // first.
    CreateUninitializedString(str);
    /* dwLen + 1 must not wrap to a tiny block */
    if (dwLen == 0xFFFFFFFFu) {
        return EC_E_NOMEMORY;
    }
    EC_T_CHAR* pData = (EC_T_CHAR*)calloc((size_t)dwLen + 1, 1);
    if (pData == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EcMemLogAddMem(pMLog, (size_t)dwLen + 1);
    if (szInit != EC_NULL) {
        /* stops at a terminator inside szInit; calloc already zero-filled the rest */
        strncpy(pData, szInit, dwLen);
    }
    // Keeps the requested length even when szInit is shorter: "ab" with dwLen 5 stores 6, and
    // GetStringLen returns 5.
    str.dwLen = dwLen + 1;
    str.pData = pData;
    return EC_E_NOERROR;
}

// The caller owns both blocks; DeleteStatString frees the text but not the EC_T_STRING itself.
EC_T_STRING* CreateString(const EC_T_CHAR* szString, EC_T_DWORD dwLen, EC_T_MEMORY_LOGGER* pMLog)
{
    EC_T_STRING* pStr = (EC_T_STRING*)malloc(sizeof(EC_T_STRING));
    if (pStr == EC_NULL) {
        return EC_NULL;
    }
    EcMemLogAddMem(pMLog, sizeof(EC_T_STRING));
    if (InitString(*pStr, szString, dwLen, pMLog) != EC_E_NOERROR) {
        // A failed InitString has logged nothing, so just the structure is taken off the count.
        free(pStr);
        EcMemLogSubMem(pMLog, sizeof(EC_T_STRING));
        return EC_NULL;
    }
    return pStr;
}

EC_T_VOID DeleteStatString(EC_T_STRING& str, EC_T_MEMORY_LOGGER* pMLog)
{
    if (str.pData != EC_NULL) {
        free(str.pData);
        // Takes off what InitString added, so it must run before dwLen is cleared.
        EcMemLogSubMem(pMLog, str.dwLen);
    }
    CreateUninitializedString(str);
}

EC_T_CHAR* GetString(const EC_T_STRING* pStr)
{
    // Points into the string itself and is valid until that is deleted.
    return (pStr == EC_NULL) ? EC_NULL : pStr->pData;
}

EC_T_DWORD GetStringLen(const EC_T_STRING* pStr)
{
    if ((pStr == EC_NULL) || (pStr->dwLen == 0)) {
        return 0;
    }
    return pStr->dwLen - 1;
}

EC_T_BOOL IsEqualString(const EC_T_STRING* pStr, const EC_T_CHAR* szComp, EC_T_DWORD dwLen)
{
    if (pStr == EC_NULL) {
        // Two null pointers count as equal, whatever dwLen says.
        return (szComp == EC_NULL) ? EC_TRUE : EC_FALSE;
    }
    if ((szComp == EC_NULL) || (pStr->pData == EC_NULL) || (pStr->dwLen == 0)) {
        return EC_FALSE;
    }
    if (pStr->dwLen - 1 != dwLen) {
        return EC_FALSE;
    }
    /* stops at a terminator: szComp is never read beyond its end */
    return (strncmp(pStr->pData, szComp, dwLen) == 0) ? EC_TRUE : EC_FALSE;
}

EC_T_DWORD EcStrLenBounded(const EC_T_CHAR* sz, EC_T_DWORD dwMax)
{
    EC_T_DWORD dwLen = 0;
    // The bound is tested first, so sz[dwMax] is never read; without a terminator the result is
    // dwMax.
    while ((dwLen < dwMax) && (sz[dwLen] != '\0')) {
        dwLen++;
    }
    return dwLen;
}

EC_T_BOOL EcStrToDword(const EC_T_CHAR* szWord, EC_T_DWORD* pdwValue)
{
    // Refuses the leading blanks and signs that strtoull accepts; "-1" would otherwise wrap to a
    // huge value.
    if (szWord == EC_NULL || szWord[0] < '0' || szWord[0] > '9') {
        return EC_FALSE;
    }
    /* 64 bits on the host and the target alike, so both refuse the same words */
    EC_T_CHAR* pszEnd = EC_NULL;
    // Base 0 follows the prefix: "0x1F" is 31, "010" is 8.
    const unsigned long long qwValue = strtoull(szWord, &pszEnd, 0);
    // Trailing characters, as in "12a", are refused. An overflow in strtoull yields its maximum,
    // which fails the range test; *pdwValue is then left unchanged.
    if (*pszEnd != '\0' || qwValue > 0xFFFFFFFFull) {
        return EC_FALSE;
    }
    *pdwValue = (EC_T_DWORD)qwValue;
    return EC_TRUE;
}
