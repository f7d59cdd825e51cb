/*
 * Bounded formatter.
 */
#include "EcPrintf.h"

namespace {

/* Output window: never writes at or beyond m_nRoom (the terminator's slot). */
struct SEcOut
{
    EC_T_CHAR* m_szDest;
    // Next free slot; runs from 0 to m_nRoom.
    EC_T_INT   m_nPos;
    EC_T_INT   m_nRoom;

    EC_T_BOOL HasRoom() const { return m_nPos < m_nRoom; }
    EC_T_INT  Left() const { return m_nRoom - m_nPos; }
    EC_T_VOID Put(EC_T_CHAR c)
    {
        // Characters beyond the room are dropped silently.
        if (HasRoom()) {
            m_szDest[m_nPos++] = c;
        }
    }
    EC_T_VOID PutN(EC_T_CHAR c, EC_T_INT nCount)
    {
        for (EC_T_INT i = 0; i < nCount; i++) {
            Put(c);
        }
    }
};

/* One converted argument: an optional sign, then a body that is either a
 * small buffer, a string of 8-bit or one of 16-bit characters. */
struct SEcField
{
    // '\0' means no sign. It is kept apart from the digits so that zero fill can go between them.
    EC_T_CHAR        cSign;
    // Holds the ten digits of the largest 32-bit value. EcSprintVal writes no terminator, so
    // nBufLen marks the end.
    EC_T_CHAR        achBuf[12];
    const EC_T_CHAR* szText;
    const EC_T_WORD* wszText;
    EC_T_INT         nBufLen;
};

const EC_T_CHAR C_szNull[] = "(null)";

// Gives the three kinds of body one common end mark, '\0'. Callers must stop there, since a string
// is not checked for its end again.
EC_T_CHAR FieldChar(const SEcField& f, EC_T_INT i)
{
    if (f.wszText != EC_NULL) {
        // A character whose low byte is 0, such as 0x0100, also ends the text.
        return (EC_T_CHAR)(f.wszText[i] & 0xFF);
    }
    if (f.szText != EC_NULL) {
        return f.szText[i];
    }
    return (i < f.nBufLen) ? f.achBuf[i] : '\0';
}

/* Length of the body, counted no further than nLimit characters: a string
 * argument is never read beyond what the output can use. */
EC_T_INT FieldLen(const SEcField& f, EC_T_INT nLimit)
{
    EC_T_INT n = 0;
    while ((n < nLimit) && (FieldChar(f, n) != '\0')) {
        n++;
    }
    return n;
}

// Right-aligns the field: blanks go before the sign, zeros after it. For -42 in width 6, nPad is 6
// - 1 - 2 = 3, giving "   -42" or "-00042".
EC_T_VOID WriteField(SEcOut& out, const SEcField& f, EC_T_INT nWidth, EC_T_BOOL bZeroFill)
{
    EC_T_INT nSignLen = (f.cSign != '\0') ? 1 : 0;
    EC_T_INT nPad     = 0;
    if (nWidth > 1) {
        // Counting up to nWidth is enough, as a longer body gets no padding anyway.
        nPad = nWidth - nSignLen - FieldLen(f, nWidth);
        if (nPad < 0) {
            nPad = 0;
        }
    }
    if (!bZeroFill) {
        out.PutN(' ', nPad);
    }
    if (nSignLen != 0) {
        out.Put(f.cSign);
    }
    if (bZeroFill) {
        out.PutN('0', nPad);
    }
    // The width does not cut a longer body; the end of the text or of the room does.
    for (EC_T_INT i = 0; out.HasRoom(); i++) {
        EC_T_CHAR c = FieldChar(f, i);
        if (c == '\0') {
            break;
        }
        out.Put(c);
    }
}

} // namespace

EC_T_INT EcSprintVal(EC_T_CHAR* szDest, EC_T_INT nMaxSize, EC_T_DWORD dwVal, EC_T_INT nBase, EC_T_BOOL bUpperCase)
{
    const EC_T_CHAR* szDigits = bUpperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    EC_T_DWORD       dwBase   = (nBase == 16) ? 16 : 10;
    EC_T_CHAR        achRev[10]; /* 4294967295 has ten digits */
    EC_T_INT         nDigits = 0;
    // Digits come out lowest first and are reversed below. The test at the end lets 0 still
    // produce one digit.
    do {
        achRev[nDigits++] = szDigits[dwVal % dwBase];
        dwVal /= dwBase;
    } while (dwVal != 0);

    EC_T_INT nWritten = 0;
    // A short buffer keeps the leading digits: 1234 with nMaxSize 2 gives "12".
    for (; (nWritten < nMaxSize) && (nWritten < nDigits); nWritten++) {
        szDest[nWritten] = achRev[nDigits - 1 - nWritten];
    }
    return nWritten;
}

// Consumes vaList, so the caller must not read on from it and still has to call va_end.
EC_T_INT EcVsnprintf(EC_T_CHAR* szDest, EC_T_INT nMaxSize, const EC_T_CHAR* szFormat, va_list vaList)
{
    // Nothing is written here, not even a terminator.
    if ((szDest == EC_NULL) || (nMaxSize <= 0)) {
        return 0;
    }
    // One slot is held back for the terminator; with nMaxSize 1 the result is an empty string.
    SEcOut out = {szDest, 0, nMaxSize - 1};
    const EC_T_CHAR* pFmt = (szFormat != EC_NULL) ? szFormat : "";

    while ((*pFmt != '\0') && out.HasRoom()) {
        if (*pFmt != '%') {
            out.Put(*pFmt++);
            continue;
        }
        pFmt++;
        EC_T_BOOL bZeroFill = EC_FALSE;
        EC_T_INT  nWidth    = 0;
        if (*pFmt == '0') {
            bZeroFill = EC_TRUE;
            pFmt++;
        }
        if ((*pFmt >= '1') && (*pFmt <= '9')) {
            nWidth = *pFmt++ - '0';
            // A third digit is not part of the width; it is taken as the conversion character and
            // ends in the default case.
            if ((*pFmt >= '0') && (*pFmt <= '9')) {
                nWidth = nWidth * 10 + (*pFmt++ - '0');
            }
        }
        // Keeps padding from pushing the value out of the window: "ab" in width 10 with 5 slots
        // left becomes three blanks and "ab".
        nWidth = EC_MIN(nWidth, out.Left());
        if (*pFmt == 'l') {
            pFmt++;
        }
        /* a format that ends inside a conversion ends the output there */
        if (*pFmt == '\0') {
            break;
        }

        SEcField f = {'\0', {0}, EC_NULL, EC_NULL, 0};
        switch (*pFmt) {
        case 'd': {
            EC_T_SDWORD nVal = (EC_T_SDWORD)va_arg(vaList, EC_T_INT);
            EC_T_DWORD  dwMag = (EC_T_DWORD)nVal;
            if (nVal < 0) {
                f.cSign = '-';
                // Unsigned negation also holds for -2147483648, whose magnitude does not fit the
                // signed type.
                dwMag   = 0u - dwMag;
            }
            f.nBufLen = EcSprintVal(f.achBuf, (EC_T_INT)sizeof(f.achBuf), dwMag, 10, EC_FALSE);
            break;
        }
        case 'u':
            f.nBufLen = EcSprintVal(f.achBuf, (EC_T_INT)sizeof(f.achBuf), va_arg(vaList, EC_T_DWORD), 10, EC_FALSE);
            break;
        case 'x':
        case 'X':
            f.nBufLen = EcSprintVal(f.achBuf, (EC_T_INT)sizeof(f.achBuf), va_arg(vaList, EC_T_DWORD), 16,
                                    (*pFmt == 'X') ? EC_TRUE : EC_FALSE);
            break;
        case 'c':
            f.achBuf[0] = (EC_T_CHAR)va_arg(vaList, EC_T_INT);
            // A zero character makes an empty body, so it cannot end the output early.
            f.nBufLen   = (f.achBuf[0] != '\0') ? 1 : 0;
            break;
        case 's':
            f.szText = va_arg(vaList, const EC_T_CHAR*);
            if (f.szText == EC_NULL) {
                f.szText = C_szNull;
            }
            break;
        case 'S':
            f.wszText = va_arg(vaList, const EC_T_WORD*);
            if (f.wszText == EC_NULL) {
                // With wszText null, FieldChar falls through to szText.
                f.szText = C_szNull;
            }
            break;
        case '%':
            f.achBuf[0] = '%';
            f.nBufLen   = 1;
            break;
        case ' ':
            // Lets plain text such as "50% done" come out unchanged.
            f.achBuf[0] = '%';
            f.achBuf[1] = ' ';
            f.nBufLen   = 2;
            break;
        default:
            // The argument list is not advanced, so the next conversion reads the argument passed
            // for this one.
            f.achBuf[0] = ' ';
            f.nBufLen   = 1;
            break;
        }
        pFmt++;
        WriteField(out, f, nWidth, bZeroFill);
    }
    szDest[out.m_nPos] = '\0';
    // On truncation this is the stored length, not the length the full text would need as with the
    // C library's snprintf.
    return out.m_nPos;
}

EC_T_INT EcSnprintf(EC_T_CHAR* szDest, EC_T_INT nMaxSize, const EC_T_CHAR* szFormat, ...)
{
    va_list vaList;
    va_start(vaList, szFormat);
    EC_T_INT nWritten = EcVsnprintf(szDest, nMaxSize, szFormat, vaList);
    va_end(vaList);
    return nWritten;
}
