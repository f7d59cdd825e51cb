/*
 * The application's command line: settings and link records as a table of
 * lines, the verbosity levels, the usage text, the master parameters it
 * leads to, and the link-driver lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "PelMasterInfo.h"
#include "PelMasterMain.h"
#include "QuorLogging.h"

namespace {

// One row of the table. For a refused line only bOk and dwLinks are compared, so the zeros and
// empty strings in its other columns are fillers and not expected settings.
struct Expect
{
    const char* szLine;
    bool        bOk;
    EC_T_DWORD  dwDuration;
    EC_T_DWORD  dwCycleUsec;
    bool        bAuxClock;
    EC_T_INT    nVerbose;
    // Checked for refused lines too, where it is the number of link records made before the parse
    // gave up.
    EC_T_DWORD  dwLinks;
    const char* szEni;
    const char* szLogPrefix;
};

/* the console without the carriage returns the UART adds */
std::string Console()
{
    // Taking the text also empties the capture, so each call returns only what was printed since
    // the last one.
    std::string oText = HostUartTake();
    oText.erase(std::remove(oText.begin(), oText.end(), '\r'), oText.end());
    return oText;
}

// Gives each test a console capture, a log slot that prints to it, and one settings structure that
// is parsed into again and again. A parse leaves link records in the settings, which the fixture
// frees before the next parse and at the end of the test.
class PelCommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostUartCapture(true);
        // The log slot has to be set before a parse, since the tests read the parser's messages
        // from the captured console.
        G_aLogParms[0] = {0xFFFFFFFF, CQuorLogging::LogMsgOsPrintf, nullptr};
    }
    void TearDown() override
    {
        FreeLinkParms(&m_oSettings);
        HostUartCapture(false);
    }
    // Can be called many times in one test. The rows expect default values after lines that set
    // others, for example a duration of 120000 after one of 16, so a parse must not carry settings
    // over from the line before.
    bool Parse(const char* szLine)
    {
        FreeLinkParms(&m_oSettings);
        // The parser gets a writable copy, not the literal. strncpy fills the rest of the buffer
        // with zeros, so a short line leaves nothing of a longer one behind, and the last byte,
        // never written here, keeps its initial 0 as the terminator.
        strncpy(m_szLine, szLine, sizeof(m_szLine) - 1);
        return ParsePelCommandLine(m_szLine, &m_oSettings) != EC_FALSE;
    }

    char                 m_szLine[PEL_CMDLINE_SIZE] = {};
    PEL_CMDLINE_SETTINGS m_oSettings                = {};
};

} // namespace

// Each row is parsed into the same settings. The link count also shows when a line was refused:
// "-b 5" is refused with 1 link, so the cycle is judged after the whole line is read, while
// "-auxclk 1000001" is refused with 0 links, before the -icss that follows it is reached.
TEST_F(PelCommandLineTest, LinesGiveTheirSettings)
{
    // Numbers follow the option's own base rules: "-t 0x10" gives 16 and "-t 010" gives 8, as
    // octal, but "-v 012" gives 12. "-auxclk 1000" wins over "-b 500" in either order, and
    // "-auxclk 5" comes out as a cycle of 10 usec. Quoted values keep their inner spaces, as in
    // "run  one". Two links are accepted; a third is counted and then the line is refused.
    // 0x100000000 is refused because it does not fit in 32 bits.
    const Expect aCases[] = {
        {G_szPelBuiltInCmdLine, true, 10000, 1000, true, 2, 1, "", ""},
        {"-icss 1 1 m am572x-idk", true, 120000, 1000, false, 1, 1, "", ""},
        {"-auxclk 5 -icss 1 1 m am572x-idk", true, 120000, 10, true, 1, 1, "", ""},
        {"-auxclk 1000 -b 500 -t 0x10 -icss 1 1 m am572x-idk", true, 16, 1000, true, 1, 1, "", ""},
        {"-b 500 -auxclk 1000 -t 010 -icss 1 1 m am572x-idk", true, 8, 1000, true, 1, 1, "", ""},
        {"-b 2000 -icss 1 1 m am572x-idk", true, 120000, 2000, false, 1, 1, "", ""},
        /* without the auxiliary clock the cycle runs in whole milliseconds: any other is refused */
        {"-b 5 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 1, "", ""},
        {"-b 0 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 1, "", ""},
        {"-b 1500 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 1, "", ""},
        {"-auxclk 1500 -icss 1 1 m am572x-idk", true, 120000, 1500, true, 1, 1, "", ""},
        /* the auxiliary clock runs at least once a second */
        {"-auxclk 1000000 -icss 1 1 m am572x-idk", true, 120000, 1000000, true, 1, 1, "", ""},
        {"-auxclk 1000001 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-auxclk 0xFFFFFFFF -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-t -5 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-f \"my net.xml\" -log \"run  one\" -icss 1 1 m am572x-idk", true, 120000, 1000, false, 1, 1, "my net.xml",
         "run  one"},
        {"-f \"net.xml\" -log plain -icss 1 1 m am572x-idk", true, 120000, 1000, false, 1, 1, "net.xml", "plain"},
        {"-v 9 -icss 1 1 m am572x-idk -icss 2 1 s am572x-idk", true, 120000, 1000, false, 9, 2, "", ""},
        {"-t 100", true, 100, 1000, false, 1, 0, "", ""},
        {"-icss 1 1 m am572x-idk -icss 2 1 s am572x-idk -icss 3 1 s am572x-idk", false, 0, 0, false, 0, 3, "", ""},
        {"-t", false, 0, 0, false, 0, 0, "", ""},
        {"-t -v 2", false, 0, 0, false, 0, 0, "", ""},
        {"-f -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-auxclk 1000 -b", false, 0, 0, false, 0, 0, "", ""},
        {"-icss 5 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-unknown -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        /* a value that is not a number whole is refused, not read as what its digits give */
        {"-t abc -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-t 10s -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-t 0x100000000 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-auxclk 1ms -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-b fast -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-a one -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-v 2x -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-v 99999999999 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-flash 0x10 -icss 1 1 m am572x-idk", false, 0, 0, false, 0, 0, "", ""},
        {"-v 012 -t 0X1f -icss 1 1 m am572x-idk", true, 31, 1000, false, 12, 1, "", ""},
    };
    for (const Expect& c : aCases) {
        const bool bOk = Parse(c.szLine);
        EXPECT_EQ(bOk, c.bOk) << c.szLine;
        EXPECT_EQ(m_oSettings.dwNumLinkParms, c.dwLinks) << c.szLine;
        // A refused line has no settings to compare. Testing bOk as well keeps a row that was
        // refused by mistake to one failure instead of a whole list.
        if (!c.bOk || !bOk) {
            continue;
        }
        EXPECT_EQ(m_oSettings.dwDuration, c.dwDuration) << c.szLine;
        EXPECT_EQ(m_oSettings.dwBusCycleTimeUsec, c.dwCycleUsec) << c.szLine;
        EXPECT_EQ(m_oSettings.bUseAuxClock != EC_FALSE, c.bAuxClock) << c.szLine;
        EXPECT_EQ(m_oSettings.nVerbose, c.nVerbose) << c.szLine;
        EXPECT_STREQ(m_oSettings.szEniFilename, c.szEni) << c.szLine;
        EXPECT_STREQ(m_oSettings.szLogFilePrefix, c.szLogPrefix) << c.szLine;
        for (EC_T_DWORD i = 0; i < m_oSettings.dwNumLinkParms; i++) {
            // The priority is the same for each link record, also for the second one of a line
            // with two.
            EXPECT_EQ(m_oSettings.apLinkParms[i]->dwIstPriority, 12u) << c.szLine;
        }
    }
}

TEST_F(PelCommandLineTest, TheBuiltInLineGivesOnePollingMasterPortAndJobMeasurement)
{
    ASSERT_TRUE(Parse(G_szPelBuiltInCmdLine));
    EXPECT_TRUE(m_oSettings.bEnaPerfJobs);
    EXPECT_EQ(m_oSettings.nFlashAddress, -1);
    // Must be an ASSERT: the lines below read the first link record, which exists only if the
    // count is 1.
    ASSERT_EQ(m_oSettings.dwNumLinkParms, 1u);
    const EC_T_LINK_PARMS* pLink = m_oSettings.apLinkParms[0];
    EXPECT_STREQ(pLink->szDriverIdent, "ICSS");
    EXPECT_EQ(pLink->dwInstance, 4u);
    EXPECT_EQ(pLink->eLinkMode, EcLinkMode_POLLING);
    // The lookup goes by the exact name, including its case: "ICSS" finds a function, while "icss"
    // and "CPSW" give null.
    EXPECT_EQ(OsGetLinkLayerRegFunc("ICSS"), OsGetLinkLayerRegFunc(pLink->szDriverIdent));
    EXPECT_NE(OsGetLinkLayerRegFunc("ICSS"), nullptr);
    EXPECT_EQ(OsGetLinkLayerRegFunc("icss"), nullptr);
    EXPECT_EQ(OsGetLinkLayerRegFunc("CPSW"), nullptr);
}

// The texts are compared whole, so an additional message fails the test as well. As each check
// empties the capture, it sees only the output of the parse just before it.
TEST_F(PelCommandLineTest, MessagesOfTheParse)
{
    ASSERT_TRUE(Parse("-auxclk 1000 -b 500 -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "Using bus cycle time 1000 usec from auxclock parameter\n");
    EXPECT_FALSE(Parse("-unknown -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "SYNTAX_ERROR: -unknown!\n");
    /* every value missing is named */
    EXPECT_FALSE(Parse("-t"));
    EXPECT_EQ(Console(), "Syntax error: -t needs a value\n");
    EXPECT_FALSE(Parse("-f -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "Syntax error: -f needs a value, not -icss (a value does not begin with '-')\n");
    EXPECT_FALSE(Parse("-t -5 -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "Syntax error: -t needs a value, not -5 (a value does not begin with '-')\n");
    EXPECT_FALSE(Parse("-auxclk 1000 -b"));
    // Options take effect from left to right, so the -auxclk message is already out when -b turns
    // out to have no value.
    EXPECT_EQ(Console(), "Using bus cycle time 1000 usec from auxclock parameter\nSyntax error: -b needs a value\n");
    EXPECT_FALSE(Parse("-b 100 -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(),
              "Syntax error: -b 100: without -auxclk the cycle runs in whole milliseconds (1000, 2000, ... usec)\n");
    EXPECT_FALSE(Parse("-auxclk 2000000 -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "Syntax error: -auxclk 2000000: the cycle is too long; the auxiliary clock runs at least once "
                         "a second (at most 1000000 usec)\n");
    EXPECT_FALSE(Parse("-t abc -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "Syntax error: -t takes a number, not abc\n");
    // Begins with a digit but is not a whole number, so the text is refused entirely and not read
    // as 1.
    EXPECT_FALSE(Parse("-v 1.5 -icss 1 1 m am572x-idk"));
    EXPECT_EQ(Console(), "Syntax error: -v takes a number, not 1.5\n");
}

// Two mappings are checked side by side: VerbosityToLogLevel for the application and
// getMasterParam for the master. Verbosity 1 to 3 gives the application 4 and the master 3; from 4
// on both agree, and 9 ends at 6. At -1 they part: the application gets 6, the master 0.
TEST_F(PelCommandLineTest, VerbosityGivesTheApplicationAndMasterLogLevels)
{
    const struct
    {
        EC_T_INT   nVerbose;
        EC_T_DWORD dwAppLevel;
        EC_T_DWORD dwMasterLevel;
    } aCases[] = {{-1, 6, 0}, {0, 0, 0}, {1, 4, 3}, {2, 4, 3}, {3, 4, 3}, {4, 4, 4}, {5, 5, 5}, {9, 6, 6}};
    PelMasterInfo        oInfo;
    EC_T_LINK_PARMS      oLink = {};
    for (const auto& c : aCases) {
        EXPECT_EQ(VerbosityToLogLevel(c.nVerbose), c.dwAppLevel) << c.nVerbose;
        // Cleared for each case, so that a log function left from the case before, or stray stack
        // content, cannot pass for one set by getMasterParam.
        EC_T_INIT_MASTER_PARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        oInfo.getMasterParam(&oParms, &oLink, c.nVerbose);
        EXPECT_EQ(oParms.LogParms.dwLogLevel, c.dwMasterLevel) << c.nVerbose;
        // The master gets a log function only for a verbosity above 0; at 0 and -1 the pointer
        // stays null.
        EXPECT_EQ(oParms.LogParms.pfLogMsg != nullptr, c.nVerbose > 0) << c.nVerbose;
    }
}

// getMasterParam is given only the link and the verbosity, so the cycle time of 1000 usec and the
// limits below are its own values and not taken from a command line.
TEST_F(PelCommandLineTest, TheMasterParametersAreFixed)
{
    PelMasterInfo   oInfo;
    EC_T_LINK_PARMS oLink = {};
    EC_T_INIT_MASTER_PARMS oParms;
    // With the structure cleared first, the checks for 0 and null hold both for fields that are
    // set to zero and for fields that are left alone.
    memset(&oParms, 0, sizeof(oParms));
    oInfo.getMasterParam(&oParms, &oLink, 1);
    EXPECT_EQ(oParms.dwSignature, 0xAEC3010Cu);
    // Compared with a plain number and not with sizeof, so a change in the reported size shows up
    // here.
    EXPECT_EQ(oParms.dwSize, 128u);
    EXPECT_EQ(oParms.pOsParms, nullptr);
    // The parameters point to the caller's link record and do not hold a copy, so the record must
    // live as long as they are used.
    EXPECT_EQ(oParms.pLinkParms, &oLink);
    EXPECT_EQ(oParms.pLinkParmsRed, nullptr);
    EXPECT_EQ(oParms.dwBusCycleTimeUsec, 1000u);
    EXPECT_EQ(oParms.dwMaxBusSlaves, 256u);
    EXPECT_EQ(oParms.dwMaxAcycFramesQueued, 32u);
    EXPECT_EQ(oParms.dwAdditionalEoEEndpoints, 0u);
    EXPECT_EQ(oParms.dwMaxAcycBytesPerCycle, 4096u);
    EXPECT_EQ(oParms.dwMaxAcycFramesPerCycle, 0u);
    EXPECT_EQ(oParms.dwMaxAcycCmdsPerCycle, 0u);
    EXPECT_EQ(oParms.dwMaxSlavesProcessedPerCycle, 0u);
    EXPECT_EQ(oParms.dwEcatCmdMaxRetries, 3u);
    EXPECT_EQ(oParms.dwEcatCmdTimeout, 0u);
    EXPECT_EQ(oParms.bVLANEnable, EC_FALSE);
}

TEST_F(PelCommandLineTest, TheUsageTextBeforeLoggingStartsIsOneSynopsisLineAndTheOptions)
{
    ShowSyntax();
    const std::string oText = Console();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this synopsis.
    EXPECT_EQ(oText.rfind("Syntax:\nZentrelDemo [-f ENI-FileName] [-t time] [-b time] [-a affinity] [-v lvl] [-perf] "
                          "[-log Prefix] [-auxclk period] [-cpsw ",
                          0),
              0u)
        << oText;
    // Four fragments, not five: the address line and the -auxclk line are joined into one string,
    // which also checks that the second follows directly after the first.
    for (const char* szLine : {"   -f                Use given ENI file\n", "     address         0=all, >0 = slave address"
                                                                          "   -auxclk           use auxiliary clock\n",
                               "     period          clock period in usec\n", "   -icss             Link layer"}) {
        EXPECT_NE(oText.find(szLine), std::string::npos) << szLine;
    }
}
