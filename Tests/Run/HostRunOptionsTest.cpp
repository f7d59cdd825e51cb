/*
 * The host program's own options: checked before the firmware runs, the
 * firmware's words passed on untouched, and the cable put only on a port the
 * emulated board has, so that the firmware refuses a bad port itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "HostRunOptions.h"
#include "PelMasterMain.h"
#include "QuorLogging.h"

namespace {
/* the words after the program name */
EHostRunParse Parse(const std::vector<const char*>& aArgs, HostRunOptions* pOptions)
{
    std::vector<const char*> aArgv{"pelmaster"};
    aArgv.insert(aArgv.end(), aArgs.begin(), aArgs.end());
    return ParseHostRunOptions(int(aArgv.size()), aArgv.data(), pOptions);
}
} // namespace

TEST(HostRunOptions, HostOptionsAreCheckedAndTheFirmwareWordsPassedOn)
{
    struct Case
    {
        std::vector<const char*> aArgs; /* after the program name */
        EHostRunParse eParse;
        const char* szWire;
        const char* szPcap;
        const char* szCmdLine;
        bool bStats;
    };
    const Case aCases[] = {
        {{}, EHostRunParse::Run, "sim", "", "", false},
        {{"--stats", "-t", "0"}, EHostRunParse::Run, "sim", "", "-t 0", true},
        {{"-t", "0", "--stats"}, EHostRunParse::Run, "sim", "", "-t 0 --stats", false},
        {{"--wire", "if:eth1", "--pcap", "x.pcap", "-t", "0"}, EHostRunParse::Run, "if:eth1", "x.pcap", "-t 0", false},
        {{"--", "--wire", "sim"}, EHostRunParse::Run, "sim", "", "--wire sim", false},
        {{"-icss", "5", "1", "m", "am572x-idk"}, EHostRunParse::Run, "sim", "", "-icss 5 1 m am572x-idk", false},
        {{"-t", "0", "--wire", "if:x"}, EHostRunParse::Run, "sim", "", "-t 0 --wire if:x", false},
        {{"--help"}, EHostRunParse::Help, "sim", "", "", false},
        {{"--wire", "sim", "--help", "-t"}, EHostRunParse::Help, "sim", "", "", false},
        {{"--wire"}, EHostRunParse::Bad, "sim", "", "", false},
        {{"--wire", "tap0"}, EHostRunParse::Bad, "tap0", "", "", false},
        {{"--wire", "if:"}, EHostRunParse::Bad, "if:", "", "", false},
        {{"--pcap"}, EHostRunParse::Bad, "sim", "", "", false},
        {{"--verbose", "-t", "0"}, EHostRunParse::Bad, "sim", "", "", false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        HostRunOptions oOptions;
        EXPECT_EQ(c.eParse, Parse(c.aArgs, &oOptions));
        if (c.eParse != EHostRunParse::Help) {
            EXPECT_EQ(c.szWire, oOptions.oWire);
            EXPECT_EQ(c.szPcap, oOptions.oPcap);
            EXPECT_EQ(c.szCmdLine, oOptions.oCmdLine);
            EXPECT_EQ(c.bStats, oOptions.bStats);
        }
        EXPECT_EQ(c.eParse == EHostRunParse::Bad, !oOptions.oError.empty()) << oOptions.oError;
    }
}

/* a bad command line is told what is wrong with it, not only shown the usage */
TEST(HostRunOptions, ABadCommandLineSaysWhatIsWrong)
{
    struct Case
    {
        std::vector<const char*> aArgs;
        const char* szError;
    };
    const Case aCases[] = {
        {{"--verbose", "-t", "0"}, "unknown option --verbose"},
        {{"--pcap"}, "--pcap needs a value"},
        /* not a file named -- or --stats */
        {{"--pcap", "--", "-t", "0"}, "--pcap needs a value"},
        {{"--pcap", "--stats"}, "--pcap needs a value"},
        {{"--wire", "--sim-time"}, "--wire needs a value"},
        {{"--timer-spin", "5us"}, "--timer-spin takes 0 to 999 microseconds, not 5us"},
        {{"--wire", "tap0"}, "--wire takes sim or if:NAME, not tap0"},
        {{"--wire", "sim", "--wire", "if:b"}, "a second --wire is sim after sim, or another interface after an interface, not if:b"},
        {{"--wire", "if:a", "--wire", "if:b", "--wire", "if:c"}, "at most two --wire: the main port's and the redundancy port's"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        HostRunOptions oOptions;
        EXPECT_EQ(EHostRunParse::Bad, Parse(c.aArgs, &oOptions));
        EXPECT_EQ(c.szError, oOptions.oError);
    }
}

/* a ring is the in-process network twice or two distinct interfaces, never a mix */
TEST(HostRunOptions, ASecondWireIsTheRedundancyPortsWire)
{
    struct Case
    {
        std::vector<const char*> aArgs;
        EHostRunParse eParse;
        const char* szWire;
        const char* szRedWire;
    };
    const Case aCases[] = {
        {{"--wire", "sim", "--wire", "sim"}, EHostRunParse::Run, "sim", "sim"},
        {{"--wire", "if:a", "--wire", "if:b", "-t", "0"}, EHostRunParse::Run, "if:a", "if:b"},
        {{"--wire", "if:a", "--", "--wire", "if:b"}, EHostRunParse::Run, "if:a", ""},
        {{"--wire", "if:a", "--wire", "if:a"}, EHostRunParse::Bad, "if:a", "if:a"},
        {{"--wire", "sim", "--wire", "if:b"}, EHostRunParse::Bad, "sim", "if:b"},
        {{"--wire", "if:a", "--wire", "sim"}, EHostRunParse::Bad, "if:a", "sim"},
        {{"--wire", "if:a", "--wire", "if:"}, EHostRunParse::Bad, "if:a", "if:"},
        {{"--wire", "if:a", "--wire", "if:b", "--wire", "if:c"}, EHostRunParse::Bad, "if:a", "if:b"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        HostRunOptions oOptions;
        EXPECT_EQ(c.eParse, Parse(c.aArgs, &oOptions));
        EXPECT_EQ(c.szWire, oOptions.oWire);
        EXPECT_EQ(c.szRedWire, oOptions.oRedWire);
    }
}

TEST(HostRunOptions, TimerSpinTakesMicrosecondsBelowAPeriod)
{
    struct Case
    {
        std::vector<const char*> aArgs;
        EHostRunParse eParse;
        uint32_t dwSpinUs;
    };
    const Case aCases[] = {
        {{"-t", "0"}, EHostRunParse::Run, kDefaultTimerSpinUs},
        {{"--timer-spin", "0"}, EHostRunParse::Run, 0},
        {{"--timer-spin", "150", "--stats"}, EHostRunParse::Run, 150},
        {{"--timer-spin", "999"}, EHostRunParse::Run, 999},
        {{"--timer-spin", "1000"}, EHostRunParse::Bad, 0},
        {{"--timer-spin", "-5"}, EHostRunParse::Bad, 0},
        {{"--timer-spin", "5us"}, EHostRunParse::Bad, 0},
        {{"--timer-spin"}, EHostRunParse::Bad, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        HostRunOptions oOptions;
        EXPECT_EQ(c.eParse, Parse(c.aArgs, &oOptions));
        if (c.eParse == EHostRunParse::Run) {
            EXPECT_EQ(c.dwSpinUs, oOptions.dwTimerSpinUs);
        }
    }
}

TEST(HostRunOptions, TheFirmwareRunsOnOneCpuUnlessAllAreAskedFor)
{
    struct Case
    {
        std::vector<const char*> aArgs; /* after the program name */
        bool bOneCpu;
        const char* szCmdLine;
    };
    const Case aCases[] = {
        {{}, true, ""},
        {{"--all-cpus"}, false, ""},
        {{"--stats", "--all-cpus", "-t", "0"}, false, "-t 0"},
        {{"--", "--all-cpus"}, true, "--all-cpus"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        HostRunOptions oOptions;
        EXPECT_EQ(EHostRunParse::Run, Parse(c.aArgs, &oOptions));
        EXPECT_EQ(c.bOneCpu, oOptions.bOneCpu);
        EXPECT_EQ(c.szCmdLine, oOptions.oCmdLine);
    }
}

/* simulated time needs the in-process network, which follows that time; an interface answers in real time, and the
 * real-time pace's own options would pace nothing */
TEST(HostRunOptions, SimulatedTimeGoesWithTheSimulatedNetworkAlone)
{
    struct Case
    {
        std::vector<const char*> aArgs; /* after the program name */
        bool bSimTime;
        const char* szError; /* empty: the run goes on */
        const char* szCmdLine;
    };
    const Case aCases[] = {
        {{}, false, "", ""},
        {{"--sim-time", "-t", "500"}, true, "", "-t 500"},
        {{"--wire", "sim", "--sim-time", "--stats", "--pcap", "x.pcap"}, true, "", ""},
        {{"--sim-time", "--wire", "sim", "--wire", "sim", "--"}, true, "", ""},
        {{"--sim-time", "--timer-spin", "0"}, true, "", ""},
        {{"--", "--sim-time"}, false, "", "--sim-time"},
        {{"--sim-time", "--wire", "if:eth1"}, true, "--sim-time needs the simulated network: if:eth1 answers in real time",
         ""},
        {{"--wire", "if:a", "--wire", "if:b", "--sim-time"}, true,
         "--sim-time needs the simulated network: if:a answers in real time", ""},
        {{"--sim-time", "--timer-spin", "150"}, true,
         "--sim-time has no real-time timer to spin for: no --timer-spin with it", ""},
        {{"--all-cpus", "--sim-time"}, true, "--sim-time keeps no CPU for the firmware: no --all-cpus with it", ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        HostRunOptions oOptions;
        const bool bRun = *c.szError == '\0';
        EXPECT_EQ(bRun ? EHostRunParse::Run : EHostRunParse::Bad, Parse(c.aArgs, &oOptions));
        EXPECT_EQ(c.bSimTime, oOptions.bSimTime);
        EXPECT_EQ(c.szError, oOptions.oError);
        if (bRun) {
            EXPECT_EQ(c.szCmdLine, oOptions.oCmdLine);
        }
    }
}

TEST(HostRunOptions, OnlyAPortTheBoardHasIsCabled)
{
    struct Case
    {
        const char* szCmdLine;
        uint32_t dwPorts;
        uint32_t dwPort;
    };
    const Case aCases[] = {
        {"-auxclk 1000 -v 2 -t 10000 -perf -icss 4 1 m am572x-idk ", 4, 4},
        {"-icss 1 1 m am572x-idk", 4, 1},
        {"-icss 0x3 1 m am572x-idk", 4, 3}, /* as the firmware reads numbers */
        {"-icss 5 1 m am572x-idk", 4, 0},
        {"-icss 3 1 m am3359-ice", 2, 0},
        {"-icss 0 1 m am572x-idk", 4, 0},
        {"-icss foo 1 m am572x-idk", 4, 0},
        {"-icss -1 1 m am572x-idk", 4, 0},
        {"-icss 99999999999 1 m am572x-idk", 4, 0},
        {"-t 0 -icss", 4, 0},
        {"-t 0", 4, 2},          /* no -icss word: the default */
        {"-f my-icss 3", 4, 2},  /* a word that only contains it */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCmdLine);
        EXPECT_EQ(c.dwPort, HostRunIcssPort(c.szCmdLine, c.dwPorts, 2));
    }
}

/* the firmware takes its second -icss word as the redundancy port */
TEST(HostRunOptions, TheSecondIcssWordIsTheRedundancyPort)
{
    struct Case
    {
        const char* szCmdLine;
        uint32_t dwMain;
        uint32_t dwRed;
    };
    const Case aCases[] = {
        {"-t 0 -icss 4 1 m am572x-idk -icss 3 1 m am572x-idk", 4, 3},
        {"-icss 1 1 m am572x-idk -v 2 -icss 2 1 m am572x-idk", 1, 2},
        {"-icss 4 1 m am572x-idk", 4, 7},               /* none: the default */
        {"-icss 4 1 m am572x-idk -icss 9 1 m am572x-idk", 4, 0},
        {"-icss 9 1 m am572x-idk -icss 3 1 m am572x-idk", 0, 3},
        {"-icss 4 1 m am572x-idk -icss", 4, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCmdLine);
        EXPECT_EQ(c.dwMain, HostRunIcssPort(c.szCmdLine, 4, 7, 0));
        EXPECT_EQ(c.dwRed, HostRunIcssPort(c.szCmdLine, 4, 7, 1));
    }
}

namespace {

EC_T_DWORD CollectFormat(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    *reinterpret_cast<std::string*>(pContext) += szFormat;
    return 0;
}

} // namespace

/* The ENI file the host mirrors is the one the firmware will open: the name
 * read by the firmware's own parser, quoted or not, the last -f winning, with
 * nothing logged (the firmware speaks for itself later); a name the firmware
 * would not keep whole is refused, as it would open another file. */
TEST(HostRunOptions, TheEniFileIsTheOneTheFirmwareOpens)
{
    struct Case
    {
        std::string oCmdLine;
        bool bWhole;
        std::string oFile;
    };
    const std::string oLink = " -icss 4 1 m am572x-idk";
    const std::string oLongest(PEL_FILENAME_SIZE - 2, 'n');
    std::string oLongLine = "-f a.xml" + oLink;
    while (oLongLine.size() < PEL_CMDLINE_SIZE) {
        oLongLine += " -v 1";
    }
    const Case aCases[] = {
        {G_szPelBuiltInCmdLine, true, ""},
        {"", true, ""},
        {"-f my.xml" + oLink, true, "my.xml"},
        {"-t 0 -f /home/me/bus.xml", true, "/home/me/bus.xml"}, /* no link word: the firmware says so */
        {"-f \"my bus.xml\" -t 0" + oLink, true, "my bus.xml"},
        {"-f a.xml -f b.xml" + oLink, true, "b.xml"},
        {"-f -t 0" + oLink, true, ""},          /* the firmware refuses the line */
        {"-x -f a.xml" + oLink, true, ""},       /* the same */
        {"-f " + oLongest + oLink, true, oLongest},
        {"-f " + oLongest + "n" + oLink, false, oLongest + "n"},
        {"-f " + oLongest + "nnn" + oLink, false, oLongest + "n"},
        {oLongLine, false, "a.xml"},
    };
    std::string oLogged;
    G_aLogParms[0] = {EC_LOG_LEVEL_VERBOSE, CollectFormat, reinterpret_cast<struct _EC_T_LOG_CONTEXT*>(&oLogged)};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.oCmdLine);
        std::string oFile = "left over";
        EXPECT_EQ(c.bWhole, HostRunEniFile(c.oCmdLine, &oFile));
        EXPECT_EQ(c.oFile, oFile);
    }
    EXPECT_EQ("", oLogged);
    EXPECT_EQ(EC_LOG_LEVEL_VERBOSE, G_aLogParms[0].dwLogLevel);
    G_aLogParms[0] = {};
}

/* A cycle the host cannot keep is refused before the firmware runs (the firmware itself takes any below 10 as 10,
 * and the bring-up then crawls for minutes); a cycle of the sleeping timing task (-b) that is no whole millisecond
 * the firmware refuses itself. */
TEST(HostRunOptions, AnAuxiliaryClockCycleTheHostCannotRunIsRefused)
{
    struct Case
    {
        const char* szCmdLine;
        bool bParsed;
        bool bRefused;
    };
    const Case aCases[] = {
        {G_szPelBuiltInCmdLine, true, false},
        {"-auxclk 0 -icss 4 1 m am572x-idk", true, true},
        {"-auxclk 10 -icss 4 1 m am572x-idk", true, true},
        {"-auxclk 249 -icss 4 1 m am572x-idk", true, true},
        {"-auxclk 250 -icss 4 1 m am572x-idk", true, false},
        {"-auxclk 0xfa -icss 4 1 m am572x-idk", true, false},
        {"-b 2000 -icss 4 1 m am572x-idk", true, false},
        {"-b 10 -icss 4 1 m am572x-idk", false, false},
        {"-auxclk ten -icss 4 1 m am572x-idk", false, false}, /* the firmware says what is wrong */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCmdLine);
        PEL_CMDLINE_SETTINGS oSettings;
        ASSERT_EQ(c.bParsed, HostRunFirmwareSettings(c.szCmdLine, &oSettings));
        if (!c.bParsed) {
            continue;
        }
        const std::string oProblem = HostRunCycleProblem(oSettings);
        EXPECT_EQ(c.bRefused, !oProblem.empty()) << oProblem;
        if (c.bRefused) {
            EXPECT_NE(std::string::npos, oProblem.find("it keeps 250 usec and more")) << oProblem;
        }
    }
}
