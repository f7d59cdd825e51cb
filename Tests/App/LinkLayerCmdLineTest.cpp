/*
 * The link-layer options of the command line, read from the tokenizer as the
 * application's main routine reads them: accepted records, refusals with
 * their messages, the optional CPSW board before another option, and a usage
 * text whose board names the parser takes.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EcError.h"
#include "LinkLayerCmdLine.h"
#include "LinkLayerParam.h"
#include "QuorLogging.h"

namespace {

// Collects the text of the messages logged through CaptureLog, appended in order, so a refusal
// that logs two messages is compared as one joined string. The tests of the fixture share it:
// SetUp empties it, and a test that wants only later output must clear it itself.
std::string g_oLog;

EC_T_DWORD CaptureLog(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD dwSeverity, const EC_T_CHAR* szFormat, ...)
{
    // The check also covers the usage texts, which pass through this same function and so have to
    // be logged at error level.
    EXPECT_EQ((EC_T_DWORD)EC_LOG_LEVEL_ERROR, dwSeverity);
    // vsnprintf cuts a message at 511 characters instead of overrunning the buffer. A longer
    // message would lose its end, including its newline, and fail the exact comparisons and the
    // line count below.
    char szText[512];
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    std::vsnprintf(szText, sizeof(szText), szFormat, vaArgs);
    va_end(vaArgs);
    g_oLog += szText;
    return 0;
}

/* One command line cut by the tokenizer: each option parsed in turn, as the
 * main routine does, until one fails or the line ends. */
class CmdLine
{
public:
    // strtok writes terminators into the text it cuts, so the line is copied into a buffer of the
    // object. The buffer starts zeroed and at most 511 characters are copied, which keeps the last
    // byte as terminator. strtok holds a single position for the whole program, so one CmdLine has
    // to be finished before the next is built.
    explicit CmdLine(const char* szLine)
    {
        std::strncpy(m_szLine, szLine, sizeof(m_szLine) - 1);
        m_pszWord = std::strtok(m_szLine, " ");
    }
    // Records that the parser returns belong to the caller and are released with free. A CmdLine
    // must therefore not be copied: both objects would free the same records.
    ~CmdLine()
    {
        for (EC_T_LINK_PARMS* pParms : m_oParms) {
            std::free(pParms);
        }
    }
    // Parses the option at the current word and keeps its record. The parser moves m_pszWord
    // itself, because it gets the pointer's address, and both sides continue from the same strtok
    // position. After a failure nothing is recorded and no further word is fetched here.
    EC_T_DWORD ParseNext()
    {
        EC_T_LINK_PARMS* pParms = nullptr;
        EC_T_BOOL bGetNextWord = EC_TRUE;
        EC_T_CHAR* pszCmdLine = m_szLine;
        const EC_T_DWORD dwRes = CreateLinkParmsFromCmdLine(&m_pszWord, &pszCmdLine, m_szStorage, &bGetNextWord, &pParms);
        if (dwRes == EC_E_NOERROR) {
            m_oParms.push_back(pParms);
            // After "-cpsw 1 1 0 m" the parser must read one word ahead to see whether a board
            // follows. If it finds "-icss" instead, that word is already current, and another
            // strtok call would skip it and leave "4" as the next option.
            if (bGetNextWord) {
                m_pszWord = std::strtok(nullptr, " ");
            }
        } else {
            // A failed parse must hand out no record, since nobody would free it.
            EXPECT_EQ(nullptr, pParms);
        }
        return dwRes;
    }
    const char* Word() const { return m_pszWord; }
    // The stored pointer is to the common head, so the cast holds only for the record type that
    // option n really produced; nothing checks T. Records are numbered from 0 in the order of the
    // options, and at() throws for an option that was not parsed.
    template <typename T> const T& Record(size_t n) const { return *(const T*)m_oParms.at(n); }
    size_t Records() const { return m_oParms.size(); }

private:
    char                          m_szLine[512] = {};
    char                          m_szStorage[512] = {};
    EC_T_CHAR*                    m_pszWord = nullptr;
    std::vector<EC_T_LINK_PARMS*> m_oParms;
};

// Checks the head fields that the command line and LinkLayerParam must fill alike. Instance and
// link mode differ from case to case and are left to the callers.
void ExpectHead(const EC_T_LINK_PARMS& oHead, EC_T_DWORD dwSignature, EC_T_DWORD dwSize, const char* szIdent)
{
    EXPECT_EQ(dwSignature, oHead.dwSignature);
    EXPECT_EQ(dwSize, oHead.dwSize);
    EXPECT_STREQ(szIdent, oHead.szDriverIdent);
    EXPECT_EQ(0u, oHead.dwIstPriority);
}

class LinkLayerCmdLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_oLog.clear();
        G_aLogParms[0] = {0xFFFFFFFF, CaptureLog, nullptr};
    }
    // Unhooks CaptureLog, so tests outside this fixture do not log into g_oLog.
    void TearDown() override { G_aLogParms[0] = {}; }
};

TEST_F(LinkLayerCmdLineTest, IcssRecords)
{
    struct Case
    {
        const char*   szLine;
        EC_T_DWORD    dwInstance;
        EC_T_LINKMODE eMode;
        EC_T_BOOL     bMaster;
        EC_T_BYTE     byBoard;
    };
    // The port is read with its C prefix: "0x2" is hexadecimal and "01" octal. The "-v" of the
    // last line is a new option and must not disturb the ICSS record.
    const Case aCases[] = {
        {"-icss 4 1 m am572x-idk ", 4, EcLinkMode_POLLING, EC_TRUE, EcLinkIcssBoard_am572x}, /* the built-in line */
        {"-icss 0x2 0 s am571x-idk", 2, EcLinkMode_INTERRUPT, EC_FALSE, EcLinkIcssBoard_am571x},
        {"-icss 01 1 m am3359-icev2 -v", 1, EcLinkMode_POLLING, EC_TRUE, EcLinkIcssBoard_am3359},
    };
    for (const Case& oCase : aCases) {
        CmdLine oLine(oCase.szLine);
        ASSERT_EQ(EC_E_NOERROR, oLine.ParseNext()) << oCase.szLine;
        const EC_T_LINK_PARMS_ICSS& oParms = oLine.Record<EC_T_LINK_PARMS_ICSS>(0);
        ExpectHead(oParms.linkParms, EC_LINK_PARMS_SIGNATURE_ICSS, EC_LINK_PARMS_ICSS_SIZE, "ICSS");
        EXPECT_EQ(oCase.dwInstance, oParms.linkParms.dwInstance);
        EXPECT_EQ(oCase.eMode, oParms.linkParms.eLinkMode);
        EXPECT_EQ(oCase.bMaster, oParms.bMaster);
        EXPECT_EQ(oCase.byBoard, oParms.eBoardType);
        // Only the first MAC byte depends on the role, 0x01 for a master and 0x02 for a slave,
        // which keeps the two addresses different.
        const EC_T_BYTE abyMac[6] = {(EC_T_BYTE)(oCase.bMaster ? 0x01 : 0x02), 0xB4, 0xC3, 0xDD, 0xEE, 0xFF};
        EXPECT_EQ(0, std::memcmp(abyMac, oParms.abyMac, sizeof(abyMac)));
        EXPECT_EQ(EC_FALSE, oParms.bTts);
        // Success logs nothing. The log is not cleared between cases, so a stray message would
        // also fail the cases after it.
        EXPECT_EQ("", g_oLog);
    }
}

TEST_F(LinkLayerCmdLineTest, CpswRecordsAndTheWordAfterThem)
{
    struct Case
    {
        const char*       szLine;
        EC_T_DWORD        dwInstance;
        EC_T_LINKMODE     eMode;
        EC_T_DWORD        dwPortPrio;
        EC_T_BOOL         bMaster;
        EC_T_CPSW_TYPE    eType;
        EC_T_DWORD        dwPhyAddr;
        EC_T_PHYINTERFACE ePhy;
        EC_T_BOOL         bNotUseDma;
        const char*       szNextWord; /* what the main routine reads next */
    };
    const Case aCases[] = {
        /* no board, the next option follows at once */
        {"-cpsw 1 1 0 m -icss 4 1 m am572x-idk", 1, EcLinkMode_POLLING, 0, EC_TRUE, eCPSW_AM33XX, 0, ePHY_GMII, EC_TRUE, "-icss"},
        {"-cpsw 2 0 1 s", 2, EcLinkMode_INTERRUPT, 1, EC_FALSE, eCPSW_AM33XX, 1, ePHY_GMII, EC_TRUE, nullptr},
        {"-cpsw 2 0 1 master am572x-idk -t 5", 2, EcLinkMode_INTERRUPT, 1, EC_TRUE, eCPSW_AM57X, 1, ePHY_RGMII, EC_TRUE, "-t"},
        {"-cpsw 1 1 0 m bone", 1, EcLinkMode_POLLING, 0, EC_TRUE, eCPSW_AM33XX, 0, ePHY_GMII, EC_TRUE, nullptr},
        {"-cpsw 1 1 0 m am437x-idk", 1, EcLinkMode_POLLING, 0, EC_TRUE, eCPSW_AM437X, 0, ePHY_GMII, EC_TRUE, nullptr},
        {"-cpsw 1 1 0 m 387X_evm", 1, EcLinkMode_POLLING, 0, EC_TRUE, eCPSW_AM387X, 0, ePHY_GMII, EC_TRUE, nullptr},
        {"-cpsw 1 1 0 m custom am437X 5 1 0 -v 2", 1, EcLinkMode_POLLING, 0, EC_TRUE, eCPSW_AM437X, 5, ePHY_RGMII, EC_FALSE, "-v"},
        {"-cpsw 1 1 0 m custom am57X 0x1F 0 7", 1, EcLinkMode_POLLING, 0, EC_TRUE, eCPSW_AM57X, 31, ePHY_GMII, EC_TRUE, nullptr},
    };
    for (const Case& oCase : aCases) {
        CmdLine oLine(oCase.szLine);
        ASSERT_EQ(EC_E_NOERROR, oLine.ParseNext()) << oCase.szLine;
        const EC_T_LINK_PARMS_CPSW& oParms = oLine.Record<EC_T_LINK_PARMS_CPSW>(0);
        ExpectHead(oParms.linkParms, EC_LINK_PARMS_SIGNATURE_CPSW, EC_LINK_PARMS_CPSW_SIZE, "CPSW");
        EXPECT_EQ(oCase.dwInstance, oParms.linkParms.dwInstance) << oCase.szLine;
        EXPECT_EQ(oCase.eMode, oParms.linkParms.eLinkMode) << oCase.szLine;
        EXPECT_EQ(oCase.dwPortPrio, oParms.dwPortPrio) << oCase.szLine;
        EXPECT_EQ(oCase.bMaster, oParms.bMaster) << oCase.szLine;
        EXPECT_EQ(oCase.eType, oParms.eCpswType) << oCase.szLine;
        EXPECT_EQ(oCase.dwPhyAddr, oParms.dwPhyAddr) << oCase.szLine;
        EXPECT_EQ(oCase.ePhy, oParms.ePhyInterface) << oCase.szLine;
        EXPECT_EQ(oCase.bNotUseDma, oParms.bNotUseDmaBuffers) << oCase.szLine;
        EXPECT_EQ(EC_TRUE, oParms.bPhyRestartAutoNegotiation);
        EXPECT_EQ(oCase.szNextWord == nullptr, oLine.Word() == nullptr) << oCase.szLine;
        if (oCase.szNextWord != nullptr && oLine.Word() != nullptr) {
            EXPECT_STREQ(oCase.szNextWord, oLine.Word()) << oCase.szLine;
        }
        EXPECT_EQ("", g_oLog);
    }
}

// The CPSW option has no board here, so its parse ends on "-icss", and the second call has to
// start from exactly that word.
TEST_F(LinkLayerCmdLineTest, TwoOptionsInTurn)
{
    CmdLine oLine("-cpsw 1 1 0 m -icss 4 1 m am572x-idk -auxclk 1000");
    ASSERT_EQ(EC_E_NOERROR, oLine.ParseNext());
    ASSERT_EQ(EC_E_NOERROR, oLine.ParseNext());
    EXPECT_STREQ("CPSW", oLine.Record<EC_T_LINK_PARMS>(0).szDriverIdent);
    EXPECT_EQ(4u, oLine.Record<EC_T_LINK_PARMS_ICSS>(1).linkParms.dwInstance);
    EXPECT_STREQ("-auxclk", oLine.Word());
}

TEST_F(LinkLayerCmdLineTest, Refusals)
{
    struct Case
    {
        const char* szLine;
        EC_T_DWORD  dwRes;
        const char* szLog;
    };
    // The expected log is exact. An empty text marks a refusal without a message, as for a missing
    // or malformed number. A missing master flag is reported for ICSS but silent for CPSW. Board
    // names must match in full, so "am3359" is refused although "am3359-icev2" is known.
    // 4294967297 is 2^32 + 1 and would become port 1 if cut to 32 bits. A word that names no known
    // option gives EC_E_NOTFOUND instead of EC_E_INVALIDPARM.
    const Case aCases[] = {
        {"-icss 5 1 m am572x-idk", EC_E_INVALIDPARM, "Port number must be between 1 and 4\n"},
        {"-icss 0 1 m am572x-idk", EC_E_INVALIDPARM, "Port number must be between 1 and 4\n"},
        {"-icss 5 1 m nowhere", EC_E_INVALIDPARM, "Unknown board name specified\n"}, /* the port is checked last */
        {"-icss 1 2 m am572x-idk", EC_E_INVALIDPARM, "Invalid Link Layer Mode (mode == 2)\n"},
        {"-icss 1 1 m", EC_E_INVALIDPARM, "Unknown board name specified\n"},
        {"-icss 1 1 m am3359", EC_E_INVALIDPARM, "Unknown board name specified\n"},
        {"-icss 1 1 x am572x-idk", EC_E_INVALIDPARM, "Unknown master/slave flag specified\n"},
        {"-icss 1 1", EC_E_INVALIDPARM, "Unknown master/slave flag specified\n"},
        {"-icss -v 1 m am572x-idk", EC_E_INVALIDPARM, ""},
        {"-icss 1x 1 m am572x-idk", EC_E_INVALIDPARM, ""},
        {"-icss 4294967297 1 m am572x-idk", EC_E_INVALIDPARM, ""}, /* beyond 32 bits, not port 1 */
        {"-icss 08 1 m am572x-idk", EC_E_INVALIDPARM, ""},         /* no octal number */
        {"-icss", EC_E_INVALIDPARM, ""},
        {"-cpsw 3 1 0 m", EC_E_INVALIDPARM, "Port number must be 1 or 2\n"},
        {"-cpsw 1 1 2 m", EC_E_INVALIDPARM, "Port priority must be 0 or 1\n"},
        {"-cpsw 1 3 0 m", EC_E_INVALIDPARM, "Invalid Link Layer Mode (mode == 3)\n"},
        {"-cpsw 1 1 0 m foo", EC_E_INVALIDPARM, "Invalid RefBoard value\n"},
        {"-cpsw 1 1 0 m custom amXX 5 1 0", EC_E_INVALIDPARM,
         "Invalid CPSW type (type == amXX)\nerror parsing CPSW parameters for custom board\n"},
        {"-cpsw 1 1 0 m custom am57X 5 1", EC_E_INVALIDPARM, "error parsing CPSW parameters for custom board\n"},
        {"-cpsw 1 1 0", EC_E_INVALIDPARM, ""},
        {"-cpsw 1 1 0 -m", EC_E_INVALIDPARM, ""},
        {"-foo 1 1 m am572x-idk", EC_E_NOTFOUND, ""},
        {"icss 1 1 m am572x-idk", EC_E_NOTFOUND, ""},
    };
    for (const Case& oCase : aCases) {
        // Messages are appended, so without this each case would also see those of the cases
        // before it.
        g_oLog.clear();
        CmdLine oLine(oCase.szLine);
        EXPECT_EQ(oCase.dwRes, oLine.ParseNext()) << oCase.szLine;
        EXPECT_EQ(oCase.szLog, g_oLog) << oCase.szLine;
        EXPECT_EQ(0u, oLine.Records());
    }
}

TEST_F(LinkLayerCmdLineTest, UsageTextNamesTheBoardsTheParserTakes)
{
    ShowLinkLayerSyntax1();
    EXPECT_EQ(" [-cpsw Instance Mode PortPriority MasterFlag [RefBoard CpswType PhyAddress PhyConnectionMode "
              "NotUseDmaBuffers]] [-icss Instance Mode MasterFlag RefBoard [tts tts_config_time]]\n",
              g_oLog);
    // Drops the first usage text, so the searches and the line count below see only the second.
    g_oLog.clear();
    ShowLinkLayerSyntax2();
    // Starts at the ICSS part, so the RefBoard line found next is not one that belongs to an
    // option printed before it.
    const std::string oIcss = g_oLog.substr(g_oLog.find("   -icss"));
    const std::string oKey = "     RefBoard        ";
    const size_t nStart = oIcss.find(oKey);
    ASSERT_NE(std::string::npos, nStart);
    // Takes the rest of the line after the key. The key has 21 characters: with the key at 100 and
    // the newline at 160, the text starts at 121 and is 160 - 100 - 21 = 39 long. The names are
    // split by a stream and not by strtok, whose position each CmdLine in the loop resets.
    std::istringstream oBoards(oIcss.substr(nStart + oKey.size(), oIcss.find('\n', nStart) - nStart - oKey.size()));
    std::string oBoard;
    unsigned nBoards = 0;
    while (oBoards >> oBoard) {
        if (oBoard == "|") {
            continue;
        }
        // Port, mode and flag are valid, so only the board name can cause a refusal. The joined
        // string lives just until the end of this statement, which is enough because CmdLine
        // copies it.
        CmdLine oLine(("-icss 1 1 m " + oBoard).c_str());
        EXPECT_EQ(EC_E_NOERROR, oLine.ParseNext()) << oBoard;
        nBoards++;
    }
    // Without this count the test would pass with no board listed at all. A board added to the
    // usage text changes it.
    EXPECT_EQ(3u, nBoards);
    EXPECT_EQ(17u, (unsigned)std::count(g_oLog.begin(), g_oLog.end(), '\n'));
}

TEST(LinkLayerParam, DefaultRecords)
{
    LinkLayerParam oParam;
    EC_T_LINK_PARMS_CPSW oCpsw;
    // Filled with a non-zero pattern, so a field that getParamCPSW leaves unwritten cannot pass as
    // one of the zeros expected below.
    std::memset(&oCpsw, 0xA5, sizeof(oCpsw));
    oParam.getParamCPSW(&oCpsw);
    ExpectHead(oCpsw.linkParms, EC_LINK_PARMS_SIGNATURE_CPSW, EC_LINK_PARMS_CPSW_SIZE, "CPSW");
    EXPECT_EQ(1u, oCpsw.linkParms.dwInstance);
    EXPECT_EQ(EcLinkMode_POLLING, oCpsw.linkParms.eLinkMode);
    EXPECT_EQ(eCPSW_AM57X, oCpsw.eCpswType);
    EXPECT_EQ(0u, oCpsw.dwPhyAddr);
    EXPECT_EQ(1u, oCpsw.dwPortPrio);
    EXPECT_EQ(EC_TRUE, oCpsw.bMaster);
    EXPECT_EQ(ePHY_RGMII, oCpsw.ePhyInterface);
    EXPECT_EQ(0u, oCpsw.dwRxInterrupt);
    EC_T_LINK_PARMS_ICSS oIcss;
    std::memset(&oIcss, 0xA5, sizeof(oIcss));
    oParam.getParamICSS(&oIcss);
    ExpectHead(oIcss.linkParms, EC_LINK_PARMS_SIGNATURE_ICSS, EC_LINK_PARMS_ICSS_SIZE, "ICSS");
    EXPECT_EQ(1u, oIcss.linkParms.dwInstance);
    EXPECT_EQ(EcLinkMode_POLLING, oIcss.linkParms.eLinkMode);
    // The default record has 0 here, unlike one from the command line, whose first MAC byte is 1
    // or 2.
    EXPECT_EQ(0, oIcss.abyMac[0]);
}


TEST(LinkLayerCmdLine, IpAddressWords)
{
    struct Case
    {
        const char* szWord;
        EC_T_BOOL   bOk;
        EC_T_BYTE   abyIp[4];
    };
    const Case aCases[] = {
        {"192.168.0.17", EC_TRUE, {192, 168, 0, 17}},
        {"0.0.0.0", EC_TRUE, {0, 0, 0, 0}},
        {"255.255.255.255", EC_TRUE, {255, 255, 255, 255}},
        {"192.168.0", EC_FALSE, {}},       /* an octet missing */
        {"192.168..17", EC_FALSE, {}},     /* an empty octet */
        {"192.168.0.17.3", EC_FALSE, {}},  /* one too many */
        {"192.168.0.256", EC_FALSE, {}},   /* above 255 */
        {"1.2.3.99999999999", EC_FALSE, {}},
        {"10.a.0.1", EC_FALSE, {}},
        {"", EC_FALSE, {}},
    };
    for (const Case& oCase : aCases) {
        EC_T_BYTE abyIp[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        EXPECT_EQ(oCase.bOk, ParseIpAddress(oCase.szWord, abyIp)) << oCase.szWord;
        if (oCase.bOk) {
            EXPECT_EQ(0, std::memcmp(oCase.abyIp, abyIp, 4)) << oCase.szWord;
        } else {
            EXPECT_EQ(0xA5, abyIp[0]) << oCase.szWord; /* a refused word leaves the address as it was */
        }
    }
    EC_T_BYTE abyIp[4] = {};
    EXPECT_EQ(EC_FALSE, ParseIpAddress(nullptr, abyIp));
    EXPECT_EQ(EC_FALSE, ParseIpAddress("1.2.3.4", nullptr));

    /* the address read from the command line leaves the tokenizer at the word after it */
    char szLine[] = "-ip 10.0.0.2 -v 2";
    // strtok makes "-ip" the current word. ParseString then has to move pszWord on to the address,
    // and GetNextWord must continue from there to "-v".
    EC_T_CHAR* pszWord = std::strtok(szLine, " ");
    EC_T_CHAR* pszCmdLine = szLine;
    ASSERT_EQ(EC_TRUE, ParseString(&pszWord, &pszCmdLine, nullptr));
    ASSERT_EQ(EC_TRUE, ParseIpAddress(pszWord, abyIp));
    EXPECT_EQ(2, abyIp[3]);
    EXPECT_STREQ("-v", GetNextWord(&pszCmdLine, nullptr));
}

} // namespace
