/*
 * The repeat folding of one log ring: a line equal to the last one printed is
 * counted, not printed; so is a line equal to the one before it once the last
 * three printed lines alternate (A B A), so that two messages that take turns
 * every cycle fold like one. The count is printed before the next line that
 * is printed. A fold that ended on the line before the last (the older of the
 * two states) is printed once it has stood for a while, so that the console's
 * last line is never a state the messages have left.
 */
#ifndef LOG_REPEAT_FOLD_H
#define LOG_REPEAT_FOLD_H

#include "EcType.h"

class CLogRepeatFold
{
public:
    CLogRepeatFold() = default;
    ~CLogRepeatFold() { Free(); }
    CLogRepeatFold(const CLogRepeatFold&) = delete;
    CLogRepeatFold& operator=(const CLogRepeatFold&) = delete;

    /* room for lines of up to dwChars - 1 characters; EC_FALSE without memory */
    EC_T_BOOL Init(EC_T_DWORD dwChars);
    EC_T_VOID Free();

    /* EC_TRUE: szText repeats and is only counted (dwStampMs: its time stamp) */
    EC_T_BOOL Repeats(const EC_T_CHAR* szText, EC_T_DWORD dwStampMs);
    /* szText is printed: szCount receives the count line of the repeats before it ("" when there were none) */
    EC_T_VOID Shown(const EC_T_CHAR* szText, EC_T_CHAR* szCount, EC_T_DWORD dwCountSize);
    /* the line to print now, when the last repeat was the line before the last and dwNowMs is at least the
     * settle time after it; its stamp in *pdwStampMs. EC_NULL otherwise. */
    const EC_T_CHAR* Overdue(EC_T_DWORD dwNowMs, EC_T_DWORD* pdwStampMs) const;

private:
    EC_T_CHAR* m_pszLast = EC_NULL;
    EC_T_CHAR* m_pszPrev = EC_NULL; /* printed before the last */
    EC_T_DWORD m_dwChars = 0;
    EC_T_BOOL  m_bAlternating = EC_FALSE; /* the last three printed lines are A B A */
    EC_T_DWORD m_dwRepeats = 0;
    EC_T_BOOL  m_bPairRepeats = EC_FALSE;   /* some of them repeated the line before the last */
    EC_T_BOOL  m_bLatestIsPrev = EC_FALSE;  /* the latest of them did */
    EC_T_DWORD m_dwLatestStampMs = 0;
};

#endif /* LOG_REPEAT_FOLD_H */
