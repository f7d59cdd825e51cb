#include "DiagMessage.h"

#include <string.h>

#include "EcApi.h"
#include "EcLog.h"
#include "EcPrintf.h"
#include "EcTextTable.h"

namespace {

constexpr EC_T_DWORD kOffsFlags  = 4;
constexpr EC_T_DWORD kOffsTextId = 6;

/* a parameter's flag word: the kind in bits 12 to 15, a data type or length in bits 0 to 11 */
constexpr EC_T_WORD kKindValue     = 0;
constexpr EC_T_WORD kKindByteArray = 1;
constexpr EC_T_WORD kKindAscii     = 2;
constexpr EC_T_WORD kKindUnicode   = 3;
constexpr EC_T_WORD kKindTextId    = 4;

constexpr EC_T_WORD kTypeInteger8  = 0x02;
constexpr EC_T_WORD kTypeUnsigned8 = 0x05;

EC_T_DWORD GetLe(const EC_T_BYTE* pbySrc, EC_T_DWORD dwBytes)
{
    EC_T_DWORD dwValue = 0;
    for (EC_T_DWORD i = dwBytes; i > 0; i--) {
        dwValue = (dwValue << 8) | pbySrc[i - 1];
    }
    return dwValue;
}

/* bytes of a value of that CoE data type that a text can take; 0: none */
EC_T_DWORD ValueSize(EC_T_WORD wDataType)
{
    switch (wDataType) {
    case 0x02: case 0x05: return 1;
    case 0x03: case 0x06: return 2;
    case 0x16: return 3;
    case 0x01: case 0x04: case 0x07: return 4;
    default: return 0;
    }
}

/* The composed text: at most DIAG_MSG_TEXT_MAX characters, what goes beyond is cut. */
class CDiagText
{
public:
    CDiagText() { m_szText[0] = '\0'; }
    EC_T_VOID Append(const EC_T_CHAR* pchText, EC_T_DWORD dwLen)
    {
        for (EC_T_DWORD i = 0; i < dwLen && m_dwLen < DIAG_MSG_TEXT_MAX; i++) {
            m_szText[m_dwLen++] = pchText[i];
        }
        m_szText[m_dwLen] = '\0';
    }
    EC_T_VOID Append(const EC_T_CHAR* szText) { Append(szText, (EC_T_DWORD)strlen(szText)); }
    EC_T_VOID AppendChar(EC_T_CHAR chChar) { Append(&chChar, 1); }
    EC_T_VOID CopyTo(EC_T_CHAR* szDst) const { memcpy(szDst, m_szText, m_dwLen + 1); }

private:
    EC_T_CHAR  m_szText[DIAG_MSG_TEXT_MAX + 1];
    EC_T_DWORD m_dwLen = 0;
};

/* the text of a text id, or the id itself when no table knows it */
EC_T_VOID AppendTextOfId(CDiagText& oText, EC_T_WORD wTextId)
{
    const EC_T_CHAR* szText = ecatGetText(wTextId);
    if (szText == EcUnknownText) {
        EC_T_CHAR szId[16];
        EcSnprintf(szId, (EC_T_INT)sizeof(szId), "Text 0x%04X", (unsigned)wTextId);
        oText.Append(szId);
    } else {
        oText.Append(szText);
    }
}

/* one parameter: its kind, the data type or length bits below it, and its data */
struct CDiagParam
{
    EC_T_WORD        wKind = 0;
    EC_T_WORD        wLow = 0;
    const EC_T_BYTE* pbyData = EC_NULL;
    EC_T_DWORD       dwSize = 0;
};

/* The parameters of one message, read through a cursor that never passes the message's end. */
class CDiagParams
{
public:
    CDiagParams(const EC_T_BYTE* pbyMsg, EC_T_DWORD dwMsgLen) : m_pbyMsg(pbyMsg), m_dwLen(dwMsgLen) {}

    /* EC_TRUE with the current parameter when it lies whole inside the message */
    EC_T_BOOL Current(CDiagParam* pParam) const
    {
        if (m_dwLen - m_dwPos < 2) {
            return EC_FALSE;
        }
        const EC_T_WORD wFlags = (EC_T_WORD)GetLe(&m_pbyMsg[m_dwPos], 2);
        pParam->wKind = (EC_T_WORD)(wFlags >> 12);
        pParam->wLow = (EC_T_WORD)(wFlags & 0x0FFF);
        switch (pParam->wKind) {
        case kKindValue: pParam->dwSize = ValueSize(pParam->wLow); break;
        case kKindByteArray: case kKindAscii: pParam->dwSize = pParam->wLow; break;
        case kKindUnicode: pParam->dwSize = 2u * pParam->wLow; break;
        case kKindTextId: pParam->dwSize = 2; break;
        default: pParam->dwSize = 0; break;
        }
        if (pParam->dwSize > m_dwLen - m_dwPos - 2) {
            return EC_FALSE;
        }
        pParam->pbyData = &m_pbyMsg[m_dwPos + 2];
        return EC_TRUE;
    }
    EC_T_VOID Next(EC_T_DWORD dwDataLen) { m_dwPos += 2 + dwDataLen; }

private:
    const EC_T_BYTE* m_pbyMsg;
    EC_T_DWORD       m_dwLen;
    EC_T_DWORD       m_dwPos = DIAG_MSG_HEADER_LEN;
};

/* %d, %x, %X of a value parameter; EC_FALSE when the parameter is none */
EC_T_BOOL AppendNumber(CDiagText& oText, CDiagParams& oParams, EC_T_CHAR chConv)
{
    CDiagParam oParam;
    if (!oParams.Current(&oParam) || oParam.wKind != kKindValue || oParam.dwSize == 0) {
        return EC_FALSE;
    }
    const EC_T_DWORD dwSize = oParam.dwSize;
    const EC_T_DWORD dwValue = GetLe(oParam.pbyData, dwSize);
    EC_T_CHAR szNumber[16];
    if (chConv == 'd') {
        /* a 4-byte value shows as signed, as "%ld" of a 32-bit long has it */
        if (dwSize == 4) {
            EcSnprintf(szNumber, (EC_T_INT)sizeof(szNumber), "%d", (int)(int32_t)dwValue);
        } else {
            EcSnprintf(szNumber, (EC_T_INT)sizeof(szNumber), "%u", (unsigned)dwValue);
        }
    } else {
        /* as many digits as the value has at most: 2, 4, 6 or 8 */
        EcSnprintf(szNumber, (EC_T_INT)sizeof(szNumber), (chConv == 'x') ? "%x" : "%X", (unsigned)dwValue);
    }
    oText.Append(szNumber);
    oParams.Next(dwSize);
    return EC_TRUE;
}

EC_T_BOOL AppendChar(CDiagText& oText, CDiagParams& oParams)
{
    CDiagParam oParam;
    if (!oParams.Current(&oParam) || oParam.wKind != kKindValue
        || (oParam.wLow != kTypeInteger8 && oParam.wLow != kTypeUnsigned8)) {
        return EC_FALSE;
    }
    oText.AppendChar((EC_T_CHAR)oParam.pbyData[0]);
    oParams.Next(oParam.dwSize);
    return EC_TRUE;
}

EC_T_BOOL AppendString(CDiagText& oText, CDiagParams& oParams)
{
    CDiagParam oParam;
    if (!oParams.Current(&oParam)) {
        return EC_FALSE;
    }
    const EC_T_BYTE* pbyData = oParam.pbyData;
    const EC_T_DWORD dwSize = oParam.dwSize;
    switch (oParam.wKind) {
    case kKindByteArray:
    case kKindAscii: {
        /* a string ends at its first zero byte, if it has one */
        const EC_T_BYTE* pbyEnd = (const EC_T_BYTE*)memchr(pbyData, 0, dwSize);
        oText.Append((const EC_T_CHAR*)pbyData, (pbyEnd == EC_NULL) ? dwSize : (EC_T_DWORD)(pbyEnd - pbyData));
        break;
    }
    case kKindUnicode:
        /* one character per 16-bit unit: its low byte, or '?' for what a byte cannot show */
        for (EC_T_DWORD i = 0; i < dwSize; i += 2) {
            oText.AppendChar((pbyData[i + 1] == 0) ? (EC_T_CHAR)pbyData[i] : '?');
        }
        break;
    case kKindTextId:
        AppendTextOfId(oText, (EC_T_WORD)GetLe(pbyData, 2));
        break;
    default:
        return EC_FALSE;
    }
    oParams.Next(dwSize);
    return EC_TRUE;
}

const EC_T_CHAR* SeverityText(EC_T_WORD wFlags)
{
    switch (wFlags & 0x0F) {
    case 0: return "INFO";
    case 1: return "WARN";
    case 2: return " ERR";
    default: return " UNK";
    }
}

} // namespace

EC_T_VOID DiagMsgCompose(const EC_T_CHAR* szFormat, const EC_T_BYTE* pbyDiag, EC_T_DWORD dwMsgLen,
                         EC_T_CHAR* szText)
{
    CDiagText oText;
    CDiagParams oParams(pbyDiag, dwMsgLen);
    for (const EC_T_CHAR* pch = szFormat; *pch != '\0'; pch++) {
        if (*pch != '%') {
            oText.AppendChar(*pch);
            continue;
        }
        pch++;
        if (*pch == 'l' || *pch == 'L') {
            pch++;
        }
        const EC_T_CHAR chConv = *pch;
        if (chConv == '\0') {
            break;
        }
        EC_T_BOOL bFilled = EC_TRUE;
        switch (chConv) {
        case '%': oText.AppendChar('%'); break;
        case 'd': case 'x': case 'X': bFilled = AppendNumber(oText, oParams, chConv); break;
        case 'c': case 'C': bFilled = AppendChar(oText, oParams); break;
        case 's': case 'S': bFilled = AppendString(oText, oParams); break;
        default: break; /* no conversion: dropped with its letter */
        }
        if (!bFilled) {
            oText.AppendChar('%');
            oText.AppendChar(chConv);
        }
    }
    oText.CopyTo(szText);
}

EC_T_VOID ParseDiagMsg(T_DEMO_THREAD_PARAM* pDemoThreadParam, const EC_T_BYTE* pbyDiag, EC_T_DWORD dwMsgLen)
{
    if (pDemoThreadParam == EC_NULL || pbyDiag == EC_NULL || dwMsgLen < DIAG_MSG_HEADER_LEN) {
        return;
    }
    const EC_T_WORD wFlags = (EC_T_WORD)GetLe(&pbyDiag[kOffsFlags], 2);
    const EC_T_WORD wTextId = (EC_T_WORD)GetLe(&pbyDiag[kOffsTextId], 2);
    EC_T_CHAR szText[DIAG_MSG_TEXT_MAX + 1];
    const EC_T_CHAR* szFormat = ecatGetText(wTextId);
    if (szFormat == EcUnknownText) {
        CDiagText oText;
        AppendTextOfId(oText, wTextId);
        oText.CopyTo(szText);
    } else {
        DiagMsgCompose(szFormat, pbyDiag, dwMsgLen, szText);
    }
    EC_LOGMSG(&pDemoThreadParam->LogParms, EC_LOG_LEVEL_INFO, "DIAG(%s): %s\n", SeverityText(wFlags), szText);
}
