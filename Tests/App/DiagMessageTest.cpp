/*
 * Diagnosis messages as text: each parameter kind and value size in the
 * placeholders, placeholders without a fitting parameter, text ids known and
 * unknown, and messages cut short, which are never read beyond their length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AppLogCapture.h"
#include "DiagMessage.h"
#include "EcApi.h"

namespace {

/* a message: header with flags and text id, then the parameters as given */
class Msg
{
public:
    explicit Msg(EC_T_WORD wTextId = 0x202, EC_T_WORD wFlags = 0)
    {
        Le(0x12345678, 4);
        Le(wFlags, 2);
        Le(wTextId, 2);
        Le(0x0000000100000002ULL, 8);
    }
    Msg& Value(EC_T_WORD wType, uint64_t qwValue, EC_T_DWORD dwBytes)
    {
        Le(wType, 2);
        return Le(qwValue, dwBytes);
    }
    Msg& Bytes(EC_T_WORD wKind, const std::string& oText, EC_T_DWORD dwCount)
    {
        Le((EC_T_WORD)((wKind << 12) | dwCount), 2);
        aBytes.insert(aBytes.end(), oText.begin(), oText.end());
        return *this;
    }
    Msg& TextId(EC_T_WORD wId)
    {
        Le(0x4000, 2);
        return Le(wId, 2);
    }
    Msg& Le(uint64_t qwValue, EC_T_DWORD dwBytes)
    {
        for (EC_T_DWORD i = 0; i < dwBytes; i++) {
            aBytes.push_back((EC_T_BYTE)(qwValue >> (8 * i)));
        }
        return *this;
    }
    std::vector<EC_T_BYTE> aBytes;
};

std::string Compose(const char* szFormat, const Msg& oMsg, size_t nLen = SIZE_MAX)
{
    /* a copy of exactly the given length: the sanitizers see a read past it */
    std::vector<EC_T_BYTE> aCopy(oMsg.aBytes.begin(), oMsg.aBytes.begin() + std::min(nLen, oMsg.aBytes.size()));
    char szText[DIAG_MSG_TEXT_MAX + 1];
    DiagMsgCompose(szFormat, aCopy.data(), (EC_T_DWORD)aCopy.size(), szText);
    return szText;
}

TEST(DiagMessage, PlaceholdersFilledFromEachParameterKind)
{
    struct Case
    {
        const char* szFormat;
        Msg         oMsg;
        std::string oExpected;
    };
    const Case aCases[] = {
        {"Temp %d C", Msg().Value(6, 300, 2), "Temp 300 C"},
        {"%d|%d|%d|%d|%d", Msg().Value(2, 0xFF, 1).Value(5, 7, 1).Value(3, 0xFFFF, 2).Value(7, 4000000000u, 4)
                               .Value(1, 1, 4), "255|7|65535|-294967296|1"},
        /* UNSIGNED24: three bytes, low byte first; the byte after it is the next parameter's */
        {"%d %x %X", Msg().Value(0x16, 0x030201, 3).Value(0x16, 0xABCDEF, 3).Value(4, 0xBEEF, 4), "197121 abcdef BEEF"},
        {"%ld %lx %LX", Msg().Value(4, 0x80000000u, 4).Value(7, 0x1234, 4).Value(6, 0xAB, 2), "-2147483648 1234 AB"},
        {"%c%C!", Msg().Value(5, 'O', 1).Value(2, 'K', 1), "OK!"},
        {"[%s] [%s] [%s]", Msg().Bytes(1, "raw", 3).Bytes(2, "ascii", 5).Bytes(3, std::string("u\0n\0i\0", 6), 3),
         "[raw] [ascii] [uni]"},
        {"state %s", Msg().TextId(0x241), std::string("state ") + ecatGetText(0x241)},
        {"unknown %s", Msg().TextId(0xFFFE), "unknown Text 0xFFFE"},
        /* a placeholder without its parameter stays, and the cursor with it */
        {"%d %s", Msg().Bytes(2, "abc", 3), "%d abc"},
        {"%c %d", Msg().Value(6, 9, 2), "%c 9"},
        {"%d", Msg().Value(0x0A, 0, 0), "%d"}, /* OCTET_STRING cannot be placed */
        {"%s", Msg().Value(6, 1, 2), "%s"},
        {"100%% %q done", Msg(), "100%  done"},
        {"no parameter %d", Msg(), "no parameter %d"},
        {"trailing %", Msg(), "trailing "},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.oExpected, Compose(oCase.szFormat, oCase.oMsg)) << oCase.szFormat;
    }
}

TEST(DiagMessage, MessagesCutShortAreReadOnlyToTheirEnd)
{
    const Msg oMsg = Msg().Value(6, 300, 2).Bytes(2, "abcdef", 6).Bytes(3, std::string("x\0y\0", 4), 2);
    const size_t nHeader = DIAG_MSG_HEADER_LEN;
    struct Case
    {
        size_t      nLen;
        const char* szExpected;
    };
    const Case aCases[] = {
        {oMsg.aBytes.size(), "300 abcdef xy"},
        {oMsg.aBytes.size() - 1, "300 abcdef %s"},  /* the last string lacks one byte */
        {nHeader + 4 + 2 + 5, "300 %s %s"},        /* the ASCII string runs past the end */
        {nHeader + 3, "%d %s %s"},                  /* the value lacks a byte */
        {nHeader + 1, "%d %s %s"},                  /* not even the flag word */
        {nHeader, "%d %s %s"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.szExpected, Compose("%d %s %s", oMsg, oCase.nLen)) << oCase.nLen;
    }
    /* lengths a slave gives that run far beyond the message */
    const Msg oHuge = Msg().Bytes(2, "ab", 0xFFF).Bytes(3, "", 0xFFF);
    EXPECT_EQ("%s", Compose("%s", oHuge));
    /* the text stops at 511 characters */
    const std::string oLong(600, 'x');
    const Msg oLongMsg = Msg().Bytes(2, oLong, (EC_T_DWORD)oLong.size());
    EXPECT_EQ(std::string(DIAG_MSG_TEXT_MAX - 3, 'x'), Compose("-> %s", oLongMsg).substr(3));
}

TEST(DiagMessage, LoggedWithSeverityAndText)
{
    AppLogCapture oLog;
    struct Case
    {
        Msg         oMsg;
        const char* szExpected;
    };
    const Case aCases[] = {
        {Msg(0x202, 0).Value(6, 5, 2), "DIAG(INFO): Bus scan successful - 5 slaves found\n"},
        {Msg(0x202, 1).Value(6, 5, 2), "DIAG(WARN): Bus scan successful - 5 slaves found\n"},
        {Msg(0x202, 0x12).Value(6, 5, 2), "DIAG( ERR): Bus scan successful - 5 slaves found\n"},
        {Msg(0x202, 7), "DIAG( UNK): Bus scan successful - %d slaves found\n"},
        {Msg(0x7FFF, 2).Value(6, 5, 2), "DIAG( ERR): Text 0x7FFF\n"},
    };
    for (const Case& oCase : aCases) {
        oLog.Clear();
        ParseDiagMsg(&oLog.oParm, oCase.oMsg.aBytes.data(), (EC_T_DWORD)oCase.oMsg.aBytes.size());
        ASSERT_EQ(1u, oLog.aLines.size());
        EXPECT_EQ(oCase.szExpected, oLog.aLines[0].oText);
        EXPECT_EQ((EC_T_DWORD)EC_LOG_LEVEL_INFO, oLog.aLines[0].dwLevel);
    }
    /* a message cut inside its header, or none, logs nothing */
    oLog.Clear();
    const Msg oMsg;
    ParseDiagMsg(&oLog.oParm, oMsg.aBytes.data(), DIAG_MSG_HEADER_LEN - 1);
    ParseDiagMsg(&oLog.oParm, nullptr, 100);
    EXPECT_TRUE(oLog.aLines.empty());
    /* below level 4 nothing is logged */
    AppLogCapture oQuiet(EC_LOG_LEVEL_ERROR);
    ParseDiagMsg(&oQuiet.oParm, oMsg.aBytes.data(), (EC_T_DWORD)oMsg.aBytes.size());
    EXPECT_TRUE(oQuiet.aLines.empty());
}

} // namespace
