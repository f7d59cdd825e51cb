/* CEcConfigXpat: readers of element values */
#include "EcConfigXpat.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"

#include <string.h>

namespace {

/* largest hexadecimal data an element may carry; keeps the rounded-up buffer size within 16 bits */
const EC_T_DWORD C_dwMaxBinDataLen = 0xFF80;

// Returns the digit's value, 0 to 15, in either case, or -1 for any other character, the
// terminating zero included. Callers rely on that -1 both to reject bad text and to stop at its
// end.
EC_T_INT HexDigit(EC_T_CHAR c)
{
    if ((c >= '0') && (c <= '9')) return c - '0';
    if ((c >= 'a') && (c <= 'f')) return c - 'a' + 10;
    if ((c >= 'A') && (c <= 'F')) return c - 'A' + 10;
    return -1;
}

// Pairs a name with its numeric code; the data type tables and the state and transition readers
// below all use it.
struct SNameCode
{
    const EC_T_CHAR* szName;
    EC_T_WORD        wCode;
};

// Several names may share one code, such as "DINT" and "INTEGER32" for 0x0004. No entry may use
// code 0, because LookUp() returns 0 for an unknown name.
const SNameCode C_aDataTypes[] = {
    {"BOOL", 0x0001}, {"BOOLEAN", 0x0001}, {"BIT", 0x0001}, {"INTEGER8", 0x0002}, {"SINT", 0x0002},
    {"INTEGER16", 0x0003}, {"INT", 0x0003}, {"INTEGER32", 0x0004}, {"DINT", 0x0004},
    {"UNSIGNED8", 0x0005}, {"USINT", 0x0005}, {"UNSIGNED16", 0x0006}, {"UINT", 0x0006},
    {"UNSIGNED32", 0x0007}, {"UDINT", 0x0007}, {"REAL32", 0x0008}, {"REAL", 0x0008}, {"STRING", 0x0009},
    {"INTEGER24", 0x0010}, {"INT24", 0x0010}, {"REAL64", 0x0011}, {"LREAL", 0x0011},
    {"INTEGER40", 0x0012}, {"INT40", 0x0012}, {"INTEGER48", 0x0013}, {"INT48", 0x0013},
    {"INTEGER56", 0x0014}, {"INT56", 0x0014}, {"INTEGER64", 0x0015}, {"LINT", 0x0015},
    {"UNSIGNED24", 0x0016}, {"UINT24", 0x0016}, {"UNSIGNED40", 0x0018}, {"UINT40", 0x0018},
    {"UNSIGNED48", 0x0019}, {"UINT48", 0x0019}, {"UNSIGNED56", 0x001A}, {"UINT56", 0x001A},
    {"UNSIGNED64", 0x001B}, {"ULINT", 0x001B}, {"GUID", 0x001D}, {"BYTE", 0x001E}, {"WORD", 0x001F},
    {"DWORD", 0x0020}, {"BITARR8", 0x002D}, {"BITARR16", 0x002E}, {"BITARR32", 0x002F},
    {"BIT1", 0x0030}, {"BIT2", 0x0031}, {"BIT3", 0x0032}, {"BIT4", 0x0033}, {"BIT5", 0x0034},
    {"BIT6", 0x0035}, {"BIT7", 0x0036}, {"BIT8", 0x0037},
};

// Element types of arrays have codes of their own, so the same name differs from the table above:
// "BYTE" is 0x001E alone but 0x000A as an array element.
const SNameCode C_aArrayTypes[] = {
    {"BYTE", 0x000A}, {"UINT", 0x000B}, {"INT", 0x0260}, {"SINT", 0x0261}, {"DINT", 0x0262}, {"UDINT", 0x0263},
};

// Compares whole names, case included, so that "BIT" does not also match "BIT1" or "BITARR8". The
// result 0 means not found.
EC_T_WORD LookUp(const SNameCode* aTable, EC_T_DWORD dwNum, const EC_T_CHAR* szName)
{
    for (EC_T_DWORD i = 0; i < dwNum; i++) {
        if (strcmp(aTable[i].szName, szName) == 0) {
            return aTable[i].wCode;
        }
    }
    return 0;
}

} // namespace

EC_T_BOOL CEcConfigXpat::CfgIsBlank(EC_T_CHAR c)
{
    return (c == ' ') || (c == '\t') || (c == '\n') || (c == '\r');
}

// On failure *pdwValue is 0, while *pbNegative still tells whether a minus sign was read. Callers
// for which a sign is wrong must test that flag, since a negative number is a success here.
EC_T_BOOL CEcConfigXpat::CfgParseNumber(const EC_T_CHAR* szText, EC_T_DWORD* pdwValue, EC_T_BOOL* pbNegative)
{
    /* Read as strtoul with base 0 reads, but in 64 bits of our own so that the host's wider
     * unsigned long cannot give another value: blanks, a sign, then 0x hexadecimal, 0 octal or
     * decimal digits; a leading "#x" is hexadecimal too. Unlike strtoul the whole text must be
     * the number (blanks may follow): "zz" or "12abc" are no number, not 0 or 12. */
    EC_T_DWORD i = 0;
    EC_T_DWORD dwBase = 10;
    // The "#x" form counts only at the very start, and with base 16 already set the sign and
    // prefix tests below are skipped: "#x1F" gives 31, but "#x-1" is refused.
    if ((szText[0] == '#') && (szText[1] == 'x')) {
        dwBase = 16;
        i = 2;
    } else {
        while (CfgIsBlank(szText[i])) {
            i++;
        }
    }
    *pbNegative = EC_FALSE;
    if ((dwBase == 10) && ((szText[i] == '+') || (szText[i] == '-'))) {
        *pbNegative = (szText[i] == '-');
        i++;
    }
    // The prefix is taken only if a hexadecimal digit follows. A bare "0x" is therefore read as
    // octal 0 and then refused because of the "x" left over.
    if ((dwBase == 10) && (szText[i] == '0') && ((szText[i + 1] == 'x') || (szText[i + 1] == 'X')) && (HexDigit(szText[i + 2]) >= 0)) {
        dwBase = 16;
        i += 2;
    } else if ((dwBase == 10) && (szText[i] == '0')) {
        // The leading zero is not skipped, so it counts as a digit and a plain "0" is a valid
        // number. "010" gives 8, while "08" is refused because 8 is no octal digit.
        dwBase = 8;
    }
    EC_T_UINT64 qwValue = 0;
    EC_T_DWORD dwDigits = 0;
    for (; szText[i] != '\0'; i++, dwDigits++) {
        EC_T_INT nDigit = HexDigit(szText[i]);
        // HexDigit() also accepts letters, so the base decides what belongs to the number: "12a"
        // stops at the "a" in base 10.
        if ((nDigit < 0) || ((EC_T_DWORD)nDigit >= dwBase)) {
            break;
        }
        qwValue = EC_MIN(qwValue * dwBase + (EC_T_DWORD)nDigit, 0x100000000ull); /* stays beyond 32 bits without overflowing 64 */
    }
    while (CfgIsBlank(szText[i])) {
        i++;
    }
    *pdwValue = 0;
    // Refuses text without digits, text with something after the number, and values beyond 32
    // bits, which the loop has held at 0x100000000.
    if ((dwDigits == 0) || (szText[i] != '\0') || (qwValue > 0xFFFFFFFFu)) {
        return EC_FALSE;
    }
    /* a negative number wraps as in unsigned arithmetic: -1 is 0xFFFFFFFF */
    *pdwValue = *pbNegative ? (EC_T_DWORD)(0u - (EC_T_DWORD)qwValue) : (EC_T_DWORD)qwValue;
    return EC_TRUE;
}

// For callers that accept wrapped negative values and so need no sign flag.
EC_T_BOOL CEcConfigXpat::CfgParseDword(const EC_T_CHAR* szText, EC_T_DWORD* pdwValue)
{
    EC_T_BOOL bNegative = EC_FALSE;
    return CfgParseNumber(szText, pdwValue, &bNegative);
}

// Returns 0 for bad text too; the error set here is what tells it from a real 0.
EC_T_DWORD CEcConfigXpat::CfgReadDword(const EC_T_CHAR* szText)
{
    EC_T_DWORD dwValue = 0;
    if (!CfgParseDword(szText, &dwValue)) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CfgReadDword(): value %.63s at %s is no number of 32 bits\n", szText,
                  StatePath(m_ECfgParserState));
        SetError(EC_E_WRONG_FORMAT);
    }
    return dwValue;
}

// Accepts 0 to dwMax inclusive. Bad text, a minus sign (even "-0") and too large a value all set
// the error and return 0.
EC_T_DWORD CEcConfigXpat::CfgReadSize(const EC_T_CHAR* szText, EC_T_DWORD dwMax)
{
    /* a size or an offset has no sign: "-1" would wrap to the largest one */
    EC_T_DWORD dwValue = 0;
    EC_T_BOOL bNegative = EC_FALSE;
    if (!CfgParseNumber(szText, &dwValue, &bNegative) || bNegative || (dwValue > dwMax)) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CfgReadSize(): value %.63s at %s is no number from 0 to %u\n", szText,
                  StatePath(m_ECfgParserState), (unsigned)dwMax);
        SetError(EC_E_WRONG_FORMAT);
        return 0;
    }
    return dwValue;
}

// Only the beginning of the text is compared. *pbValid separates a real false from text that is
// neither value, since both return EC_FALSE.
EC_T_BOOL CEcConfigXpat::CfgReadBoolean(const EC_T_CHAR* szText, EC_T_BOOL* pbValid)
{
    *pbValid = EC_TRUE;
    if ((strncmp(szText, "1", 1) == 0) || (strncmp(szText, "true", 4) == 0)) {
        return EC_TRUE;
    }
    if ((strncmp(szText, "0", 1) == 0) || (strncmp(szText, "false", 5) == 0)) {
        return EC_FALSE;
    }
    *pbValid = EC_FALSE;
    return EC_FALSE;
}

// Matches by prefix, so text may follow the name. No name in the table begins with another one, so
// their order does not matter. 0 means no known state.
EC_T_WORD CEcConfigXpat::CfgReadState(const EC_T_CHAR* szText)
{
    static const SNameCode C_aStates[] = {{"INIT", 1}, {"PREOP", 2}, {"SAFEOP", 4}, {"OP", 8}};
    for (const SNameCode& o : C_aStates) {
        if (strncmp(szText, o.szName, strlen(o.szName)) == 0) {
            return o.wCode;
        }
    }
    return 0;
}

// The first two characters decide. Each code is a single bit, so transitions can be combined in
// one mask; 0 means unknown.
EC_T_WORD CEcConfigXpat::CfgReadTransition(const EC_T_CHAR* szText)
{
    static const SNameCode C_aTransitions[] = {
        {"IP", 0x0001}, {"PS", 0x0002}, {"PI", 0x0004}, {"SP", 0x0008}, {"SO", 0x0010}, {"SI", 0x0020}, {"OS", 0x0040},
        {"OP", 0x0080}, {"OI", 0x0100}, {"IB", 0x0200}, {"BI", 0x0400}, {"II", 0x0800}, {"PP", 0x1000},
    };
    for (const SNameCode& o : C_aTransitions) {
        if (strncmp(szText, o.szName, 2) == 0) {
            return o.wCode;
        }
    }
    return 0;
}

// Needs exactly two digits per target byte, with no blanks trimmed. Failures are logged at info
// level and reported only by the return value, without setting an error. On a bad digit the bytes
// before it have already been written to pbyTarget.
EC_T_BOOL CEcConfigXpat::CfgReadFixedSizeBinData(const EC_T_LOG_PARMS* pLogParms, const EC_T_CHAR* szText, EC_T_DWORD dwLen,
                                                EC_T_DWORD dwSize, EC_T_BYTE* pbyTarget)
{
    // This check also keeps the loop below within the dwLen characters of the text.
    if (dwLen != 2 * dwSize) {
        EC_LOGMSG(pLogParms, EC_LOG_LEVEL_INFO,
                  "CEcConfigXpat::CfgReadFixedSizeBinData(): error reading %s, InputDataPtr = 0x%x, data len = %d, requested = %d\n",
                  szText, 0u, (int)dwLen, (int)dwSize);
        return EC_FALSE;
    }
    for (EC_T_DWORD i = 0; i < dwSize; i++) {
        EC_T_INT nHi = HexDigit(szText[2 * i]);
        EC_T_INT nLo = HexDigit(szText[2 * i + 1]);
        if ((nHi < 0) || (nLo < 0)) {
            EC_LOGMSG(pLogParms, EC_LOG_LEVEL_INFO,
                      "CEcConfigXpat::CfgReadFixedSizeBinData(): error processing %s (result size = %d, requested size = %d\n",
                      szText, (int)i, (int)dwSize);
            return EC_FALSE;
        }
        pbyTarget[i] = (EC_T_BYTE)((nHi << 4) | nLo);
    }
    return EC_TRUE;
}

// Fills a buffer that is reused between calls and grows when needed: *pwBufSize is its capacity,
// *pwDataLen the bytes in use. "0A1F" followed by blanks stores 0x0A, 0x1F and a length of 2.
// Empty text succeeds with length 0 and allocates nothing.
EC_T_BOOL CEcConfigXpat::CfgReadVariableSizeBinData(const EC_T_CHAR* szText, EC_T_DWORD dwLen, EC_T_WORD* pwDataLen, EC_T_BYTE** ppbyBuf, EC_T_WORD* pwBufSize)
{
    while ((dwLen > 0) && CfgIsBlank(szText[dwLen - 1])) {
        dwLen--;
    }
    /* data that is not whole hexadecimal pairs would reach the wire as something else */
    EC_T_BOOL bHex = ((dwLen % 2) == 0);
    for (EC_T_DWORD i = 0; bHex && (i < dwLen); i++) {
        bHex = (HexDigit(szText[i]) >= 0);
    }
    EC_T_DWORD dwDataLen = dwLen / 2;
    if (!bHex || (dwDataLen > C_dwMaxBinDataLen)) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcConfigXpat::CfgReadVariableSizeBinData(): %.63s at %s is no hexadecimal data of at most %u bytes\n",
                  szText, StatePath(m_ECfgParserState), (unsigned)C_dwMaxBinDataLen);
        // Bad digits or an odd count give the format error; well-formed but too long data gives
        // the size error.
        SetError(bHex ? EC_E_INVALIDSIZE : EC_E_WRONG_FORMAT);
        return EC_FALSE;
    }
    if (dwDataLen > *pwBufSize) {
        // Rounding to 128 spares a new allocation for slightly longer data. The limit 0xFF80 is
        // itself a multiple of 128; one byte more would round to 0x10000 and become 0 in the
        // 16-bit *pwBufSize.
        EC_T_DWORD dwNewSize = EcCfgRoundUp(dwDataLen, 128);
        EC_T_BYTE* pbyNew = (EC_T_BYTE*)EcCfgAlloc(GetMemLog(), dwNewSize);
        // The old buffer is released only after this check, so a failed allocation leaves the
        // caller's pointer, size and data unchanged.
        if (pbyNew == EC_NULL) {
            return EC_FALSE;
        }
        // Must run before *pwBufSize is overwritten, as it passes the old size. The old content is
        // not copied because the loop below writes the new data from the start.
        EcCfgFree(GetMemLog(), *ppbyBuf, *pwBufSize);
        *ppbyBuf = pbyNew;
        *pwBufSize = (EC_T_WORD)dwNewSize;
    }
    for (EC_T_DWORD i = 0; i < dwDataLen; i++) {
        (*ppbyBuf)[i] = (EC_T_BYTE)((HexDigit(szText[2 * i]) << 4) | HexDigit(szText[2 * i + 1]));
    }
    *pwDataLen = (EC_T_WORD)dwDataLen;
    return EC_TRUE;
}

// Reads six decimal numbers separated by dots, each 0 to 255, into six bytes. On any failure all
// six bytes are zeroed, so no partly read address remains.
EC_T_DWORD CEcConfigXpat::ParseAoeNetId(const EC_T_CHAR* szText, EC_T_DWORD dwLen, EC_T_BYTE* pbyNetId)
{
    EC_T_DWORD dwPos = 0;
    EC_T_DWORD dwNum = 0;
    // The shortest form, "1.2.3.4.5.6", has 11 characters; six numbers of three digits with five
    // dots have 23.
    if ((dwLen >= 11) && (dwLen <= 23)) {
        for (; dwNum < 6; dwNum++) {
            EC_T_DWORD dwValue = 0;
            EC_T_DWORD dwDigits = 0;
            // Stops after three digits, so a fourth one fails the separator test below.
            while ((dwPos < dwLen) && (szText[dwPos] >= '0') && (szText[dwPos] <= '9') && (dwDigits < 3)) {
                dwValue = dwValue * 10 + (EC_T_DWORD)(szText[dwPos++] - '0');
                dwDigits++;
            }
            EC_T_CHAR cEnd = (dwPos < dwLen) ? szText[dwPos] : '\0';
            // The first five numbers must end in a dot, the sixth at a space or the end of the
            // text; whatever follows that space is ignored.
            EC_T_BOOL bEndOk = (dwNum < 5) ? (cEnd == '.') : ((cEnd == ' ') || (cEnd == '\0'));
            if ((dwDigits == 0) || (dwValue > 255) || !bEndOk) {
                break;
            }
            pbyNetId[dwNum] = (EC_T_BYTE)dwValue;
            dwPos++;
        }
    }
    // dwNum reaches 6 only if every number passed; a length out of range leaves it at 0.
    if (dwNum < 6) {
        memset(pbyNetId, 0, 6);
        return EC_E_AOE_INVALID_NETID;
    }
    return EC_E_NOERROR;
}

EC_T_WORD CEcConfigXpat::DataTypeName2DataTypeIdentifier(const EC_T_CHAR* szName)
{
    if (strncmp(szName, "ARRAY", 5) == 0) {
        const EC_T_CHAR* pszBracket = strchr(szName, ']');
        // Guarantees that the pointer five characters on is still inside the string, at worst on
        // its terminating zero, where the empty name finds nothing and gives 0.
        if ((pszBracket == EC_NULL) || (strlen(pszBracket) < 5)) {
            return 0;
        }
        /* "ARRAY [0..3] OF BYTE": the element type starts five characters after the bracket */
        return LookUp(C_aArrayTypes, sizeof(C_aArrayTypes) / sizeof(C_aArrayTypes[0]), pszBracket + 5);
    }
    return LookUp(C_aDataTypes, sizeof(C_aDataTypes) / sizeof(C_aDataTypes[0]), szName);
}
