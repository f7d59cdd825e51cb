/*
 * Decides whether a log line is printed or only counted, by comparing it with the last two printed
 * lines. Repeats has to be asked first; a line it does not count is printed and passed to Shown,
 * which hands over the count and moves the buffers on. A line from Overdue goes through Shown too,
 * or it would stay due.
 */
#include "LogRepeatFold.h"

#include <string.h>

#include <new>

#include "EcPrintf.h"

namespace {
/* how long the older of two alternating lines stands as the latest before it is printed */
constexpr EC_T_DWORD kSettleMs = 1000;
} // namespace

EC_T_BOOL CLogRepeatFold::Init(EC_T_DWORD dwChars)
{
    Free();
    m_pszLast = new (std::nothrow) EC_T_CHAR[dwChars]();
    m_pszPrev = new (std::nothrow) EC_T_CHAR[dwChars]();
    m_dwChars = dwChars;
    if (m_pszLast == EC_NULL || m_pszPrev == EC_NULL) {
        Free();
        return EC_FALSE;
    }
    return EC_TRUE;
}

EC_T_VOID CLogRepeatFold::Free()
{
    delete[] m_pszLast;
    delete[] m_pszPrev;
    m_pszLast = EC_NULL;
    m_pszPrev = EC_NULL;
    m_dwChars = 0;
    m_bAlternating = EC_FALSE;
    m_dwRepeats = 0;
    m_bPairRepeats = EC_FALSE;
    m_bLatestIsPrev = EC_FALSE;
}

EC_T_BOOL CLogRepeatFold::Repeats(const EC_T_CHAR* szText, EC_T_DWORD dwStampMs)
{
    if (m_pszLast == EC_NULL) {
        return EC_FALSE;
    }
    const EC_T_BOOL bLast = (strcmp(szText, m_pszLast) == 0) ? EC_TRUE : EC_FALSE;
    // After A, B, A have been printed, the last line is A and the one before it B, so the next B
    // is counted. After A, B alone, another A is still printed.
    if (!bLast && !(m_bAlternating && strcmp(szText, m_pszPrev) == 0)) {
        return EC_FALSE;
    }
    m_dwRepeats++;
    m_bLatestIsPrev = !bLast;
    m_bPairRepeats = (m_bPairRepeats || !bLast) ? EC_TRUE : EC_FALSE;
    m_dwLatestStampMs = dwStampMs;
    return EC_TRUE;
}

EC_T_VOID CLogRepeatFold::Shown(const EC_T_CHAR* szText, EC_T_CHAR* szCount, EC_T_DWORD dwCountSize)
{
    szCount[0] = '\0';
    if (m_dwRepeats != 0) {
        EcSnprintf(szCount, (EC_T_INT)dwCountSize,
                   m_bPairRepeats ? "%d repeats of the last two lines skipped\n" : "%d identical messages skipped\n",
                   (int)m_dwRepeats);
    }
    m_dwRepeats = 0;
    m_bPairRepeats = EC_FALSE;
    m_bLatestIsPrev = EC_FALSE;
    if (m_pszLast == EC_NULL) {
        return;
    }
    /* the last line becomes the one before it; szText may be that very line (Overdue) */
    m_bAlternating = (strcmp(szText, m_pszPrev) == 0) ? EC_TRUE : EC_FALSE;
    EC_T_CHAR* pszOlder = m_pszPrev;
    m_pszPrev = m_pszLast;
    m_pszLast = pszOlder;
    // A line from Overdue is the buffer that the swap has just made the last one; formatting it
    // into itself would be undefined.
    if (m_pszLast != szText) {
        EcSnprintf(m_pszLast, (EC_T_INT)m_dwChars, "%s", szText);
    }
}

const EC_T_CHAR* CLogRepeatFold::Overdue(EC_T_DWORD dwNowMs, EC_T_DWORD* pdwStampMs) const
{
    // The unsigned difference survives a wrap of the clock: 0x100 - 0xFFFFFF00 is 512 ms, not yet
    // settled.
    if (!m_bLatestIsPrev || (dwNowMs - m_dwLatestStampMs < kSettleMs)) {
        return EC_NULL;
    }
    *pdwStampMs = m_dwLatestStampMs;
    return m_pszPrev;
}
