/*
 * Building blocks of the constant text and code tables behind EcText.h:
 * sorted {code, text} rows searched by halving, and code-range rows that
 * convert between the stack's codes and a mailbox protocol's codes in both
 * directions. Constant data only: safe from any thread or interrupt.
 */
#ifndef EC_TEXT_TABLE_H
#define EC_TEXT_TABLE_H

#include "EcType.h"

inline constexpr EC_T_CHAR EcUnknownText[] = "Unknown Text";

inline const EC_T_CHAR* EcTextOrUnknown(const EC_T_CHAR* szText)
{
    return (szText != EC_NULL) ? szText : EcUnknownText;
}

struct EC_T_CODE_TEXT
{
    EC_T_DWORD       dwCode;
    const EC_T_CHAR* szText;
};

/* Binary search needs strictly ascending codes; checked at compile time */
template <size_t N>
constexpr bool EcCodeTextIsSorted(const EC_T_CODE_TEXT (&aRows)[N])
{
    for (size_t i = 1; i < N; i++)
    {
        if (aRows[i - 1].dwCode >= aRows[i].dwCode)
        {
            return false;
        }
    }
    return true;
}

/* Text of dwCode, or EC_NULL when the table does not list it */
template <size_t N>
inline const EC_T_CHAR* EcCodeTextFind(const EC_T_CODE_TEXT (&aRows)[N], EC_T_DWORD dwCode)
{
    size_t nLo = 0;
    size_t nHi = N;
    while (nLo < nHi)
    {
        size_t nMid = nLo + (nHi - nLo) / 2;
        if (aRows[nMid].dwCode < dwCode)
        {
            nLo = nMid + 1;
        }
        else
        {
            nHi = nMid;
        }
    }
    return (nLo < N && aRows[nLo].dwCode == dwCode) ? aRows[nLo].szText : EC_NULL;
}

/* Codes dwFromLo..dwFromHi map one to one, in order, onto dwToLo.. */
struct EC_T_CODE_RANGE
{
    EC_T_DWORD dwFromLo;
    EC_T_DWORD dwFromHi;
    EC_T_DWORD dwToLo;
};

template <size_t N>
inline EC_T_DWORD EcCodeRangeForward(const EC_T_CODE_RANGE (&aRows)[N], EC_T_DWORD dwCode, EC_T_DWORD dwDefault)
{
    for (const EC_T_CODE_RANGE& oRow : aRows)
    {
        if (dwCode >= oRow.dwFromLo && dwCode <= oRow.dwFromHi)
        {
            return oRow.dwToLo + (dwCode - oRow.dwFromLo);
        }
    }
    return dwDefault;
}

template <size_t N>
inline EC_T_DWORD EcCodeRangeReverse(const EC_T_CODE_RANGE (&aRows)[N], EC_T_DWORD dwCode, EC_T_DWORD dwDefault)
{
    for (const EC_T_CODE_RANGE& oRow : aRows)
    {
        EC_T_DWORD dwToHi = oRow.dwToLo + (oRow.dwFromHi - oRow.dwFromLo);
        if (dwCode >= oRow.dwToLo && dwCode <= dwToHi)
        {
            return oRow.dwFromLo + (dwCode - oRow.dwToLo);
        }
    }
    return dwDefault;
}

/* Both directions are only well defined when neither side overlaps */
template <size_t N>
constexpr bool EcCodeRangesDisjoint(const EC_T_CODE_RANGE (&aRows)[N])
{
    for (size_t i = 0; i < N; i++)
    {
        if (aRows[i].dwFromHi < aRows[i].dwFromLo)
        {
            return false;
        }
        for (size_t j = i + 1; j < N; j++)
        {
            EC_T_DWORD dwSpanI = aRows[i].dwFromHi - aRows[i].dwFromLo;
            EC_T_DWORD dwSpanJ = aRows[j].dwFromHi - aRows[j].dwFromLo;
            bool bFromApart = aRows[i].dwFromHi < aRows[j].dwFromLo || aRows[j].dwFromHi < aRows[i].dwFromLo;
            bool bToApart   = aRows[i].dwToLo + dwSpanI < aRows[j].dwToLo || aRows[j].dwToLo + dwSpanJ < aRows[i].dwToLo;
            if (!bFromApart || !bToApart)
            {
                return false;
            }
        }
    }
    return true;
}

/* Text ids 0x200 to 0x3FF (message formats, state names, AL status code
 * texts), EC_NULL for ids not listed */
const EC_T_CHAR* EcMessageText(EC_T_DWORD dwTextId);

#endif /* EC_TEXT_TABLE_H */
