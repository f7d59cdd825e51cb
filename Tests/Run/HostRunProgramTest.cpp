/*
 * The host program run as a user runs it, with the user's own ENI file: on
 * the in-process network mirrored from that file, and over a veth pair
 * against ecsim serving the same file; the firmware's network with a DC
 * slave reaches OP with its clocks in sync and without a warning both ways;
 * a file that cannot be used is named with the reason and the exit status is
 * not 0. Over veth pairs the run survives a link drop and ecsim's restart,
 * and a ring over two pairs stays in OP through a broken link. In simulated
 * time the DC network in bus shift reaches OP with its controller in sync.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "CpuStallProbe.h"
#include "EcTestPaths.h"
#include "HostOneCpu.h"
#include "MasterENI.h"
#include "ProgramRun.h"
#include "TempFile.h"
#include "WireCapture.h"

namespace {

const char* const C_szOp = "Job times during startup <INIT> to <OP>:";
/* told each time the master has taken a change of the bus with every slave found */
const char* const C_szTopologyBack = "Topology Change Performed No Error";

/* the user's ENI: the one built into the image, as a file of its own */
std::string UsersEni()
{
    return std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
}

std::string ReadAll(const std::string& oPath)
{
    std::ifstream oIn(oPath);
    std::stringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

bool Has(const std::string& oText, const std::string& oPart)
{
    return oText.find(oPart) != std::string::npos;
}

std::string Pelmaster()
{
    return BuiltProgram("PelMaster/pelmaster");
}

/* The firmware's network with a DC slave, as a file of the repository, and its twin in bus shift */
std::string DcEniPath()
{
    return std::string(EC_TESTS_SOURCE_DIR) + "/../eni/MasterENI-DC.xml";
}

std::string DcBusShiftEniPath()
{
    return std::string(EC_TESTS_SOURCE_DIR) + "/../eni/MasterENI-DC-BusShift.xml";
}

/* what a run prints only when something went wrong: a lost or late frame, a working counter off, the controller
 * out of its window, an error of a job */
const char* const C_aszWarnings[] = {"WKC error", "frame loss", "Missing cyclic", "overload", "out of sync", "ERROR",
                                     "Error"};

/* the firmware's millisecond stamp of the first line that holds oPart, -1 when none does */
long StampOf(const std::string& oLog, const std::string& oPart)
{
    const size_t nAt = oLog.find(oPart);
    if (nAt == std::string::npos) {
        return -1;
    }
    const size_t nLine = oLog.rfind('\n', nAt);
    return std::strtol(oLog.c_str() + (nLine == std::string::npos ? 0 : nLine + 1), nullptr, 10);
}

/* a healthy run says nothing of working counters; one with clocks reports them in sync */
void ExpectHealthyDcRun(const std::string& oLog)
{
    EXPECT_TRUE(Has(oLog, C_szOp)) << oLog;
    EXPECT_TRUE(Has(oLog, "DC slaves \"in-sync\"")) << oLog;
    EXPECT_FALSE(Has(oLog, "WKC error")) << oLog;
}

/* The README's run over a network interface: ecsim serves an ENI on one end of a veth pair, the host program
 * runs the firmware with the same file on the other; what the program printed, or the reason to skip. */
bool RunOverAVethPair(const std::string& oEniPath, std::string* pLog)
{
    const std::string oEcsim = BuiltProgram("Host/ecsim");
    for (const std::string& oProgram : {Pelmaster(), oEcsim}) {
        if (access(oProgram.c_str(), X_OK) != 0) {
            *pLog = "the program is not built (" + oProgram + ")";
            return false;
        }
    }
    VethPair oVeth;
    if (!oVeth.up) {
        *pLog = "cannot create a veth pair here (needs root and the veth module)";
        return false;
    }
    const TempFile oSimOut("ecsim.txt", "");
    const TempFile oOut("run.txt", "");
    Child oSim;
    EXPECT_EQ(0, RunProgram(AtRealTimePriority({oEcsim, "-i", oVeth.b, "-e", oEniPath, "-r", "100"}), &oSim.pid,
                            oSimOut.Path()));
    /* ecsim prints its table once it serves the interface */
    for (int i = 0; i < 1000 && !Has(ReadAll(oSimOut.Path()), "frames served"); ++i) {
        usleep(10000);
    }
    EXPECT_TRUE(Has(ReadAll(oSimOut.Path()), "frames served")) << ReadAll(oSimOut.Path());
    const int nExit = RunProgram({Pelmaster(), "--wire", "if:" + oVeth.a, "--", "-f", oEniPath, "-auxclk", "1000",
                                  "-v", "2", "-t", "500", "-perf", "-icss", "4", "1", "m", "am572x-idk"},
                                 nullptr, oOut.Path());
    *pLog = ReadAll(oOut.Path());
    if (nExit != 0 && Has(*pLog, "raw socket")) {
        *pLog = "raw sockets not available: " + *pLog;
        return false;
    }
    EXPECT_EQ(0, nExit) << *pLog;
    EXPECT_EQ(0, oSim.Terminate()) << ReadAll(oSimOut.Path());
    return true;
}

/* how often oPart stands in the file */
size_t Count(const std::string& oPath, const std::string& oPart)
{
    const std::string oText = ReadAll(oPath);
    size_t            n     = 0;
    for (size_t i = oText.find(oPart); i != std::string::npos; i = oText.find(oPart, i + oPart.size())) {
        n++;
    }
    return n;
}

/* waits up to nMs for the file to hold oPart more than nBefore times */
bool WaitFor(const std::string& oPath, const std::string& oPart, size_t nBefore, int nMs)
{
    for (int i = 0; (i < nMs / 10) && (Count(oPath, oPart) <= nBefore); ++i) {
        usleep(10000);
    }
    return Count(oPath, oPart) > nBefore;
}

} // namespace

TEST(HostRunProgram, AUsersEniRunsInOpOnTheNetworkMirroredFromIt)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oEni("users.xml", UsersEni());
    const TempFile oOut("run.txt", "");
    EXPECT_EQ(0, RunProgram({Pelmaster(), "--wire", "sim", "--", "-f", oEni.Path(), "-auxclk", "1000", "-v", "2", "-t",
                             "500", "-perf", "-icss", "4", "1", "m", "am572x-idk"},
                            nullptr, oOut.Path()));
    const std::string oLog = ReadAll(oOut.Path());
    EXPECT_TRUE(Has(oLog, "Full command line: -f " + oEni.Path())) << oLog;
    EXPECT_TRUE(Has(oLog, ": SII image")) << oLog; /* the mirror says which slave got which image */
    EXPECT_TRUE(Has(oLog, C_szOp)) << oLog;
}

TEST(HostRunProgram, AnEniFileThatCannotBeUsedIsNamedWithTheReason)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oJunk("junk.xml", std::string(100, '\x01'));
    const TempFile oOut("run.txt", "");
    const std::string oMissing = oJunk.Path() + ".missing";
    struct Case
    {
        std::string oFile;
        int nExit;
        std::string oMessage;
    };
    const Case aCases[] = {
        {oMissing, 1, "the simulated network could not be built from " + oMissing + ": not a file: " + oMissing},
        {::testing::TempDir(), 1, "not a file: " + ::testing::TempDir()},
        {oJunk.Path(), 1, "the simulated network could not be built from " + oJunk.Path() + ": "},
        {std::string(300, 'n'), 2, "the firmware keeps at most 254 characters of an ENI file name"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.oFile);
        EXPECT_EQ(c.nExit, RunProgram({Pelmaster(), "-f", c.oFile, "-t", "100", "-icss", "4", "1", "m", "am572x-idk"},
                                      nullptr, oOut.Path()));
        const std::string oLog = ReadAll(oOut.Path());
        EXPECT_TRUE(Has(oLog, c.oMessage)) << oLog;
        EXPECT_FALSE(Has(oLog, "Full command line")) << "refused before the firmware runs";
    }
}

TEST(HostRunProgram, TheDcNetworksEniRunsInOpInSyncOnTheNetworkMirroredFromIt)
{
#if defined(__SANITIZE_THREAD__)
    /* the clocks' start-up and sync window are paced by the wall clock, which ThreadSanitizer's slowing upsets */
    GTEST_SKIP() << "a real-time run of the clocks, not under ThreadSanitizer";
#endif
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oOut("run.txt", "");
    EXPECT_EQ(0, RunProgram({Pelmaster(), "--wire", "sim", "--", "-f", DcEniPath(), "-auxclk", "1000", "-v", "1", "-t",
                             "500", "-perf", "-icss", "4", "1", "m", "am572x-idk"},
                            nullptr, oOut.Path()));
    ExpectHealthyDcRun(ReadAll(oOut.Path()));
}

/* The DC network file's bus-shift twin, the README's bus-shift command line, in simulated time: every cycle's frame
 * reaches the bus at its timer call, so the controller's 50 us window holds on a host that is not real-time. The run
 * reaches OP with the controller's in-sync report, warns of nothing, stays in OP for its duration counted in
 * simulated time, and ends cleanly. */
TEST(HostRunProgram, TheDcNetworkFileInBusShiftRunsInSimulatedTimeToOpWithTheDcmInSync)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oOut("run.txt", "");
    EXPECT_EQ(0, RunProgram({Pelmaster(), "--sim-time", "--", "-f", DcBusShiftEniPath(), "-auxclk", "1000", "-v", "1",
                             "-t", "500", "-perf", "-icss", "4", "1", "m", "am572x-idk"},
                            nullptr, oOut.Path()));
    const std::string oLog = ReadAll(oOut.Path());
    EXPECT_TRUE(Has(oLog, "DC slaves \"in-sync\"")) << oLog;
    /* bus shift holds the step to SAFEOP until the controller is in sync */
    const long lInSync = StampOf(oLog, "DCM in sync Cur=");
    const long lOp     = StampOf(oLog, "Master state changed from <SAFEOP> to <OP>");
    EXPECT_LT(0, lInSync) << oLog;
    EXPECT_LT(lInSync, StampOf(oLog, "Master state changed from <PREOP> to <SAFEOP>")) << oLog;
    EXPECT_TRUE(Has(oLog, C_szOp)) << oLog;
    for (const char* szWarning : C_aszWarnings) {
        EXPECT_FALSE(Has(oLog, szWarning)) << szWarning << "\n" << oLog;
    }
    const long lShutDown = StampOf(oLog, "Shutdown EtherCAT Master");
    EXPECT_GE(lShutDown - lOp, 500) << oLog;
    EXPECT_LE(lShutDown - lOp, 510) << oLog;
    EXPECT_TRUE(Has(oLog, "ZentrelDemo stop.")) << oLog;
}

/* The README's healthy run at -v 1 without job measurement (which also calibrates the timestamp counter the system
 * time counts in): it reaches OP, ends with exit status 0 and prints nothing at the error or warning level. */
TEST(HostRunProgram, AHealthyRunWithoutJobMeasurementPrintsNoWarningInSimulatedTime)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oOut("run.txt", "");
    EXPECT_EQ(0, RunProgram({Pelmaster(), "--sim-time", "--", "-auxclk", "1000", "-v", "1", "-t", "500", "-icss", "4",
                             "1", "m", "am572x-idk"},
                            nullptr, oOut.Path()));
    const std::string oLog = ReadAll(oOut.Path());
    EXPECT_TRUE(Has(oLog, "Master state changed from <SAFEOP> to <OP>")) << oLog;
    for (const char* szWarning : C_aszWarnings) {
        EXPECT_FALSE(Has(oLog, szWarning)) << szWarning << "\n" << oLog;
    }
    EXPECT_FALSE(Has(oLog, "not calibrated")) << oLog;
    EXPECT_FALSE(Has(oLog, "Warning")) << oLog;
}

/* A run in simulated time without an end of its own (-t 0) ends on Ctrl-C as in real time: back to INIT, the master
 * shut down, exit status 0. */
TEST(HostRunProgram, ARunInSimulatedTimeEndsCleanlyOnCtrlC)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oOut("run.txt", "");
    Child          oRun;
    ASSERT_EQ(0, RunProgram({Pelmaster(), "--sim-time", "--stats", "--", "-auxclk", "1000", "-v", "1", "-t", "0",
                             "-icss", "4", "1", "m", "am572x-idk"},
                            &oRun.pid, oOut.Path()));
    ASSERT_TRUE(WaitFor(oOut.Path(), "Master state changed from <SAFEOP> to <OP>", 0, 60000)) << ReadAll(oOut.Path());
    ASSERT_EQ(0, kill(oRun.pid, SIGINT));
    int nStatus = -1;
    EXPECT_EQ(oRun.pid, waitpid(oRun.pid, &nStatus, 0));
    oRun.pid = -1;
    const std::string oLog = ReadAll(oOut.Path());
    EXPECT_TRUE(WIFEXITED(nStatus) && (WEXITSTATUS(nStatus) == 0)) << oLog;
    EXPECT_LT(StampOf(oLog, "Master state changed from <SAFEOP> to <OP>"), StampOf(oLog, "Shutdown EtherCAT Master"))
        << oLog;
    EXPECT_TRUE(Has(oLog, "Master state changed from <OP> to <INIT>")) << oLog;
    /* the figures say which of them are the simulation's */
    EXPECT_TRUE(Has(oLog, "host stats: in simulated time:")) << oLog;
}

/* Simulated time is refused before anything runs where it cannot hold: with a network interface, or with the
 * real-time pace's options; the message names the reason. */
TEST(HostRunProgram, SimulatedTimeIsRefusedWithARealWire)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oOut("run.txt", "");
    struct Case
    {
        std::vector<std::string> aArgs;
        const char*              szMessage;
    };
    const Case aCases[] = {
        {{"--sim-time", "--wire", "if:lo"}, "--sim-time needs the simulated network: if:lo answers in real time"},
        {{"--timer-spin", "100", "--sim-time"}, "no --timer-spin with it"},
        {{"--sim-time", "--all-cpus"}, "no --all-cpus with it"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szMessage);
        std::vector<std::string> aArgv{Pelmaster()};
        aArgv.insert(aArgv.end(), c.aArgs.begin(), c.aArgs.end());
        EXPECT_EQ(2, RunProgram(aArgv, nullptr, oOut.Path()));
        const std::string oLog = ReadAll(oOut.Path());
        EXPECT_TRUE(Has(oLog, c.szMessage)) << oLog;
        EXPECT_FALSE(Has(oLog, "Full command line")) << "refused before the firmware runs";
    }
}

/* The bus-shift twin is the DC network file with the one datagram a configurator adds for bus shift, right after
 * the system-time difference read: a change to either file that leaves the other behind shows here. */
TEST(HostRunProgram, TheBusShiftNetworkFileIsTheDcNetworkFilePlusTheBusShiftDatagram)
{
    const std::string C_oDatagram = "\n        <Cmd>\n"
                                    "          <State>PREOP</State>\n"
                                    "          <State>SAFEOP</State>\n"
                                    "          <State>OP</State>\n"
                                    "          <Comment><![CDATA[shift system time]]></Comment>\n"
                                    "          <Cmd>2</Cmd>\n"
                                    "          <Adp>65528</Adp>\n"
                                    "          <Ado>2320</Ado>\n"
                                    "          <DataLength>8</DataLength>\n"
                                    "          <Cnt>1</Cnt>\n"
                                    "          <OutputOffs>0</OutputOffs>\n"
                                    "        </Cmd>";
    const std::string oDc       = ReadAll(DcEniPath());
    std::string       oBusShift = ReadAll(DcBusShiftEniPath());
    const size_t      nRead     = oDc.find("<![CDATA[read system time difference]]>");
    ASSERT_NE(std::string::npos, nRead);
    /* past the closing tags of the read's command number and of its datagram */
    const size_t nAfter = oDc.find("</Cmd>", oDc.find("</Cmd>", nRead) + 1) + std::string("</Cmd>").size();
    ASSERT_EQ(C_oDatagram, oBusShift.substr(nAfter, C_oDatagram.size()));
    EXPECT_TRUE(oBusShift.erase(nAfter, C_oDatagram.size()) == oDc) << "the files differ beyond the datagram";
}

/* real-time runs of two programs: under ThreadSanitizer both are slowed many times over and answer frames later
 * than the master's limits */
TEST(HostRunProgram, AUsersEniRunsInOpOverAVethPairAgainstEcsimServingIt)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    const TempFile oEni("users.xml", UsersEni());
    std::string    oLog;
    if (!RunOverAVethPair(oEni.Path(), &oLog)) {
        GTEST_SKIP() << oLog;
    }
    EXPECT_TRUE(Has(oLog, C_szOp)) << oLog;
}

TEST(HostRunProgram, TheDcNetworksEniRunsInOpInSyncOverAVethPairAgainstEcsimServingIt)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    /* two programs in real time on a host that is no real-time system: a machine busy with other real-time work
     * starves ecsim now and then, and a cycle's clock datagram comes back short; one such run is given a second */
    std::string oLog;
    for (int nRun = 0; nRun < 2; ++nRun) {
        if (!RunOverAVethPair(DcEniPath(), &oLog)) {
            GTEST_SKIP() << oLog;
        }
        if (!Has(oLog, "WKC error")) {
            break;
        }
    }
    ExpectHealthyDcRun(oLog);
}


/* The firmware over a veth pair against ecsim serving an ENI (the users' by default), in OP; its end checked when it
 * ends. */
class VethRun
{
public:
    explicit VethRun(const std::string& oEniText = UsersEni()) : m_oEni("users.xml", oEniText) {}

    /* false with the reason when the run cannot be made here */
    bool Start(std::string* pSkip)
    {
        for (const std::string& oProgram : {Pelmaster(), m_oEcsim}) {
            if (access(oProgram.c_str(), X_OK) != 0) {
                *pSkip = "the program is not built (" + oProgram + ")";
                return false;
            }
        }
        if (!m_oVeth.up) {
            *pSkip = "cannot create a veth pair here (needs root and the veth module)";
            return false;
        }
        StartEcsim(m_oSimOut);
        EXPECT_EQ(0, RunProgram({Pelmaster(), "--wire", "if:" + m_oVeth.a, "--", "-f", m_oEni.Path(), "-auxclk", "1000",
                                 "-v", "2", "-t", "16000", "-icss", "4", "1", "m", "am572x-idk"},
                                &m_oRun.pid, m_oOut.Path()));
        EXPECT_TRUE(WaitFor(m_oOut.Path(), "Master state changed from <SAFEOP> to <OP>", 0, 10000))
            << ReadAll(m_oOut.Path());
        return true;
    }

    void StartEcsim(const TempFile& oSimOut)
    {
        ASSERT_EQ(0, RunProgram(AtRealTimePriority({m_oEcsim, "-i", m_oVeth.b, "-e", m_oEni.Path(), "-r", "100"}),
                                &m_oSim.pid, oSimOut.Path()));
        ASSERT_TRUE(WaitFor(oSimOut.Path(), "frames served", 0, 10000)) << ReadAll(oSimOut.Path());
    }

    /* the run ends on time, shut down; its exit status (-1 when it did not exit) */
    int End()
    {
        int nStatus = -1;
        EXPECT_EQ(m_oRun.pid, waitpid(m_oRun.pid, &nStatus, 0));
        m_oRun.pid = -1;
        EXPECT_TRUE(Has(ReadAll(m_oOut.Path()), "Shutdown EtherCAT Master"));
        EXPECT_EQ(0, m_oSim.Terminate());
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

    /* the run ends on time, shut down, with that exit status */
    void ExpectEnd(int nExit) { EXPECT_EQ(nExit, End()) << ReadAll(m_oOut.Path()); }

    const std::string m_oEcsim = BuiltProgram("Host/ecsim");
    VethPair          m_oVeth;
    const TempFile    m_oEni;
    const TempFile    m_oSimOut{"ecsim.txt", ""};
    const TempFile    m_oOut{"run.txt", ""};
    Child             m_oSim;
    Child             m_oRun;
};

/* The run over a veth pair loses the link for 2 s: the master finds every slave again, and the program ends on
 * time and cleanly. (The slaves come back in the state the outage left them in: ecsim's terminals keep OP through
 * it, having no watchdog of their own.) */
TEST(HostRunProgram, TheRunOverAVethPairRecoversFromALinkDrop)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    VethRun     r;
    std::string oSkip;
    if (!r.Start(&oSkip)) {
        GTEST_SKIP() << oSkip;
    }
    const size_t nBack = Count(r.m_oOut.Path(), C_szTopologyBack);
    ASSERT_EQ(0, RunProgram({"ip", "link", "set", r.m_oVeth.b, "down"}));
    usleep(2000000);
    ASSERT_EQ(0, RunProgram({"ip", "link", "set", r.m_oVeth.b, "up"}));
    EXPECT_TRUE(WaitFor(r.m_oOut.Path(), C_szTopologyBack, nBack, 6000)) << ReadAll(r.m_oOut.Path());
    EXPECT_TRUE(Has(ReadAll(r.m_oOut.Path()), "Ethernet cable connected"));
    r.ExpectEnd(0);
}

namespace {

/* the longest pause between two of the times (ns) */
int64_t LongestGap(const std::vector<int64_t>& aTimes)
{
    int64_t llLongest = 0;
    for (size_t i = 1; i < aTimes.size(); i++) {
        llLongest = std::max(llLongest, aTimes[i] - aTimes[i - 1]);
    }
    return llLongest;
}

/* The drive of the CiA402 ENI ends the run in OP, unless the wire paused as long as its 100 ms process-data
 * watchdog (less the slack of a busy machine), of the master's cyclic frames or of ecsim's answers: a machine that
 * takes either program's CPU that long takes the drive to SAFEOP with the watchdog's code, whatever the master
 * does. */
void ExpectTheDriveInOpUnlessTheWirePaused(const std::string& oLog, int nExit, const CWireCapture& oWire)
{
    const int64_t C_llWatchdogLessSlackNs = 90000000;
    const bool    bLeftOp = nExit != 0 || Has(oLog, "Unexpected state");
    const bool    bPaused = LongestGap(oWire.m_aInNs) >= C_llWatchdogLessSlackNs ||
                         LongestGap(oWire.m_aOutNs) >= C_llWatchdogLessSlackNs;
    EXPECT_TRUE(!bLeftOp || bPaused) << "exit status " << nExit << "\n" << oLog;
}

} // namespace

/* A configurator's ENI of a CiA402 drive, whose outputs' sync manager has its 100 ms watchdog on, served by ecsim
 * over a veth pair: the drive reaches OP and holds it until the run ends, unless the machine paused either program
 * for as long as the watchdog, and the program ends shut down. */
TEST(HostRunProgram, ADrivesEniHoldsOpOverAVethPairAgainstEcsimServingIt)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    VethRun      r(ReadAll(std::string(EC_TESTS_SOURCE_DIR) + "/Run/eni/Cia402DriveDc.xml"));
    CWireCapture oWire(r.m_oVeth.b);
    std::string  oSkip;
    if (!oWire.Ok()) {
        GTEST_SKIP() << "no packet socket here";
    }
    if (!r.Start(&oSkip)) {
        GTEST_SKIP() << oSkip;
    }
    const int nExit = r.End();
    oWire.Stop();
    ExpectTheDriveInOpUnlessTheWirePaused(ReadAll(r.m_oOut.Path()), nExit, oWire);
}

namespace {

int64_t WallClockNs()
{
    timespec o{};
    clock_gettime(CLOCK_REALTIME, &o);
    return int64_t(o.tv_sec) * 1000000000 + o.tv_nsec;
}

/* How long the machine kept the CPU from the probe and the master alike within [llFromNs, llToNs]: the probe's
 * stalls there, less the share of each that the master's own threads ran (the stalls come in time order and do not
 * overlap). */
int64_t StalledWithin(const std::vector<CCpuStallProbe::Stall>& aStalls, int64_t llFromNs, int64_t llToNs,
                      bool bLessTheMasters = true)
{
    int64_t llStalled = 0;
    for (const CCpuStallProbe::Stall& o : aStalls) {
        const int64_t llOverlap = std::min(o.llToNs, llToNs) - std::max(o.llFromNs, llFromNs);
        if (llOverlap > 0) {
            const int64_t llTaken =
                std::max<int64_t>(0, (o.llToNs - o.llFromNs) - (bLessTheMasters ? o.llWatchedCpuNs : 0));
            llStalled += llOverlap * llTaken / (o.llToNs - o.llFromNs);
        }
    }
    return llStalled;
}

/* the master's threads that ran for more than a millisecond while the probe waited within [llFromNs, llToNs] */
std::string BusiestWithin(const std::vector<CCpuStallProbe::Stall>& aStalls, int64_t llFromNs, int64_t llToNs)
{
    std::string oBusiest;
    for (const CCpuStallProbe::Stall& o : aStalls) {
        if (o.llToNs > llFromNs && o.llFromNs < llToNs && o.llBusiestNs > 1000000) {
            oBusiest += ", " + o.oBusiest + " ran " + std::to_string(o.llBusiestNs / 1000000) + " ms";
        }
    }
    return oBusiest;
}

/* The pauses above llLimitNs between two of the times that the probe's stalls do not explain: the CPU was free for
 * more than llSlackNs of the pause (the firmware's way back to its wire once the CPU returns). */
std::vector<std::string> UnexplainedGaps(const std::vector<int64_t>& aTimes, int64_t llLimitNs,
                                         const std::vector<CCpuStallProbe::Stall>& aStalls, int64_t llSlackNs,
                                         int64_t llStartNs)
{
    std::vector<std::string> aGaps;
    for (size_t i = 1; i < aTimes.size(); i++) {
        const int64_t llGap = aTimes[i] - aTimes[i - 1];
        const int64_t llStalled = StalledWithin(aStalls, aTimes[i - 1], aTimes[i]);
        if (llGap > llLimitNs && llGap - llStalled > llSlackNs) {
            aGaps.push_back(std::to_string(llGap / 1000000) + " ms from " +
                            std::to_string((aTimes[i - 1] - llStartNs) / 1000000) + " ms after the start, " +
                            std::to_string(llStalled / 1000000) + " ms of them the machine's (the probe late " +
                            std::to_string(StalledWithin(aStalls, aTimes[i - 1], aTimes[i], false) / 1000000) +
                            " ms" + BusiestWithin(aStalls, aTimes[i - 1], aTimes[i]) + ")");
        }
    }
    return aGaps;
}

} // namespace

/* The configurator's CiA402 drive ENI served by ecsim over a veth pair for 60 s in OP, both at a real-time
 * priority, the machine busy as under-load.sh makes it (two busy loops per CPU). The master's cyclic frames on the
 * wire never pause for more than 20 ms unless the machine took the firmware's CPU for as long: a probe at the
 * highest real-time priority on that CPU was as late at the same time, and the master's threads did not run
 * meanwhile. A pause of the master's own (a thread holding what the job task waits for: a lock, the console, the
 * log; or one of its threads at the emulated hardware's priority keeping the CPU) leaves the probe on time or shows
 * the master busy while the probe waited, and fails the test.
 * The drive holds OP unless the wire shows a pause as long as its 100 ms watchdog, of the master's frames or of
 * ecsim's answers. */
TEST(HostRunProgram, ADrivesEniOverAVethPairUnderLoadPausesOnlyWhenTheMachineDoes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time measure of two programs, not under the sanitizers";
#endif
    const std::string oEcsim = BuiltProgram("Host/ecsim");
    for (const std::string& oProgram : {Pelmaster(), oEcsim}) {
        if (access(oProgram.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the program is not built (" << oProgram << ")";
        }
    }
    const int nCpu = HostOneCpuOfProcess();
    if (nCpu < 0) {
        GTEST_SKIP() << "the firmware runs on one CPU of several only";
    }
    VethPair oVeth('l');
    if (!oVeth.up) {
        GTEST_SKIP() << "cannot create a veth pair here (needs root and the veth module)";
    }
    CCpuStallProbe oProbe(nCpu);
    CWireCapture   oMasterEnd(oVeth.a);
    CWireCapture   oWire(oVeth.b);
    if (!oProbe.Ok() || !oWire.Ok() || !oMasterEnd.Ok()) {
        GTEST_SKIP() << "no real-time priority or packet socket here";
    }
    std::vector<Child> aLoad(2 * size_t(sysconf(_SC_NPROCESSORS_ONLN)));
    for (Child& oLoop : aLoad) {
        ASSERT_EQ(0, RunProgram({"sh", "-c", "while :; do :; done"}, &oLoop.pid));
    }
    const std::string oEni = std::string(EC_TESTS_SOURCE_DIR) + "/Run/eni/Cia402DriveDc.xml";
    const TempFile    oSimOut("ecsim.txt", "");
    const TempFile    oOut("run.txt", "");
    Child             oSim;
    ASSERT_EQ(0, RunProgram(AtRealTimePriority({oEcsim, "-i", oVeth.b, "-e", oEni, "-r", "100"}), &oSim.pid,
                            oSimOut.Path()));
    ASSERT_TRUE(WaitFor(oSimOut.Path(), "frames served", 0, 10000)) << ReadAll(oSimOut.Path());
    const int64_t llStartNs = WallClockNs();
    Child         oRun;
    ASSERT_EQ(0, RunProgram(AtRealTimePriority({Pelmaster(), "--wire", "if:" + oVeth.a, "--", "-f", oEni, "-auxclk",
                                                "1000", "-v", "1", "-t", "60000", "-icss", "4", "1", "m",
                                                "am572x-idk"}),
                            &oRun.pid, oOut.Path()));
    oProbe.Watch(oRun.pid);
    int nStatus = -1;
    EXPECT_EQ(oRun.pid, waitpid(oRun.pid, &nStatus, 0));
    oRun.pid = -1;
    const int nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    oWire.Stop();
    oMasterEnd.Stop();
    oProbe.Stop();
    aLoad.clear();
    EXPECT_EQ(0, oSim.Terminate()) << ReadAll(oSimOut.Path());
    const std::string oLog = ReadAll(oOut.Path());
    ASSERT_TRUE(Has(oLog, "Master state changed from <SAFEOP> to <OP>")) << oLog;
    ASSERT_GT(oWire.m_aInNs.size(), 1000u) << "the capture saw the cyclic frames";
    EXPECT_EQ(0u, oWire.m_dwDropped) << "every frame captured: a pause is the wire's, not the capture's";

    const int64_t C_llGapLimitNs = 20000000;
    const int64_t C_llSlackNs    = 10000000;
    const std::vector<std::string> aOwnGaps = UnexplainedGaps(oMasterEnd.m_aOutNs, C_llGapLimitNs, oProbe.m_aStalls,
                                                              C_llSlackNs, llStartNs);
    std::printf("sent at the master's end: %zu, longest pause %lld ms\n", oMasterEnd.m_aOutNs.size(),
                (long long)(LongestGap(oMasterEnd.m_aOutNs) / 1000000));
    size_t nPausesAboveLimit = 0;
    for (size_t i = 1; i < oWire.m_aInNs.size(); i++) {
        nPausesAboveLimit += (oWire.m_aInNs[i] - oWire.m_aInNs[i - 1] > C_llGapLimitNs) ? 1 : 0;
    }
    std::printf("cyclic frames %zu, %zu pauses above 20 ms, the longest %lld ms; ecsim's answers' longest pause "
                "%lld ms; the CPU taken %zu times for more than 1 ms\n",
                oWire.m_aInNs.size(), nPausesAboveLimit, (long long)(LongestGap(oWire.m_aInNs) / 1000000),
                (long long)(LongestGap(oWire.m_aOutNs) / 1000000), oProbe.m_aStalls.size());
    EXPECT_TRUE(aOwnGaps.empty()) << testing::PrintToString(aOwnGaps) << "\n" << oLog;
    ExpectTheDriveInOpUnlessTheWirePaused(oLog, nExit, oWire);
}

/* ecsim is restarted under the run, the veth link staying up: its slaves come back fresh, as after a power cycle,
 * and as many as before; the master finds every slave again, in INIT, and the program ends on time, shut down.
 * Nothing asks for OP again, so the run failed: exit status 1, and its last line says why. */
TEST(HostRunProgram, TheRunOverAVethPairRecoversFromEcsimsRestart)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    VethRun     r;
    std::string oSkip;
    if (!r.Start(&oSkip)) {
        GTEST_SKIP() << oSkip;
    }
    const size_t nBack = Count(r.m_oOut.Path(), C_szTopologyBack);
    EXPECT_EQ(0, r.m_oSim.Terminate()) << ReadAll(r.m_oSimOut.Path());
    const TempFile oSimOut2("ecsim2.txt", "");
    r.StartEcsim(oSimOut2);
    EXPECT_TRUE(WaitFor(r.m_oOut.Path(), C_szTopologyBack, nBack, 6000)) << ReadAll(r.m_oOut.Path());
    r.ExpectEnd(1);
    const std::string oLog = ReadAll(r.m_oOut.Path());
    const std::string oLast = "pelmaster: the run failed: 8 configured slaves were not in OP when it ended, and "
                              "nothing asks for OP again once they leave it\n";
    EXPECT_EQ(oLog.substr(oLog.size() - std::min(oLog.size(), oLast.size())), oLast) << oLog;
}

/* Cable redundancy over two veth pairs: ecsim serves the ENI's network closed to a ring on two interfaces, the
 * firmware's second -icss port is cabled to the second pair. A link of the ring taken down is a line break the
 * master reports while it stays in OP; the link back up is reported as the line fixed; the run ends cleanly. */
TEST(HostRunProgram, ARingOverTwoVethPairsStaysInOpThroughALinkDropAndItsRepair)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across veth pairs, not under ThreadSanitizer";
#endif
    const std::string oEcsim = BuiltProgram("Host/ecsim");
    for (const std::string& oProgram : {Pelmaster(), oEcsim}) {
        if (access(oProgram.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the program is not built (" << oProgram << ")";
        }
    }
    VethPair oMain('m');
    VethPair oRed('r');
    if (!oMain.up || !oRed.up) {
        GTEST_SKIP() << "cannot create veth pairs here (needs root and the veth module)";
    }
    const TempFile oEni("users.xml", UsersEni());
    const TempFile oSimOut("ecsim.txt", "");
    const TempFile oOut("run.txt", "");
    Child          oSim;
    ASSERT_EQ(0, RunProgram(AtRealTimePriority({oEcsim, "-i", oMain.b, "-i", oRed.b, "-e", oEni.Path(), "-r", "100"}),
                            &oSim.pid, oSimOut.Path()));
    ASSERT_TRUE(WaitFor(oSimOut.Path(), "frames served", 0, 10000)) << ReadAll(oSimOut.Path());
    Child oRun;
    ASSERT_EQ(0, RunProgram({Pelmaster(), "--wire", "if:" + oMain.a, "--wire", "if:" + oRed.a, "--", "-f", oEni.Path(),
                             "-auxclk", "1000", "-v", "2", "-t", "8000", "-icss", "4", "1", "m", "am572x-idk", "-icss",
                             "3", "1", "s", "am572x-idk"},
                            &oRun.pid, oOut.Path()));
    const std::string oToOp = "Master state changed from <SAFEOP> to <OP>";
    ASSERT_TRUE(WaitFor(oOut.Path(), oToOp, 0, 30000)) << ReadAll(oOut.Path());
    EXPECT_FALSE(Has(ReadAll(oOut.Path()), "Line break")) << "an intact ring";

    /* the ring's return cable pulled at ecsim's end for a second, then plugged again */
    ASSERT_EQ(0, RunProgram({"ip", "link", "set", oRed.b, "down"}));
    EXPECT_TRUE(WaitFor(oOut.Path(), "ERROR: Redundancy Line break 8 slaves on main and 0 slaves on red", 0, 3000))
        << ReadAll(oOut.Path());
    usleep(1000000);
    ASSERT_EQ(0, RunProgram({"ip", "link", "set", oRed.b, "up"}));
    EXPECT_TRUE(WaitFor(oOut.Path(), "Redundancy - Line fixed", 0, 6000)) << ReadAll(oOut.Path());

    int nStatus = -1;
    EXPECT_EQ(oRun.pid, waitpid(oRun.pid, &nStatus, 0));
    oRun.pid = -1;
    const std::string oLog = ReadAll(oOut.Path());
    EXPECT_TRUE(WIFEXITED(nStatus) && (WEXITSTATUS(nStatus) == 0)) << oLog;
    /* OP is left once, by the shut-down */
    EXPECT_EQ(1u, Count(oOut.Path(), "Master state changed from <OP>")) << oLog;
    EXPECT_LT(oLog.find("Shutdown EtherCAT Master"), oLog.find("Master state changed from <OP>")) << oLog;
    EXPECT_EQ(0, oSim.Terminate()) << ReadAll(oSimOut.Path());
}

namespace {

/* waits up to nMs for the child to end: its exit status, -1 while it runs on */
int ExitWithin(Child& oChild, int nMs)
{
    for (int i = 0; i < nMs / 10; ++i) {
        int nStatus = 0;
        if (waitpid(oChild.pid, &nStatus, WNOHANG) == oChild.pid) {
            oChild.pid = -1;
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
        }
        usleep(10000);
    }
    return -1;
}

} // namespace

/* A command line the run cannot go on with ends at once with one line that says why and a non-zero exit: host
 * options at 2 before anything runs, the firmware's own words at 1 from the firmware; -v 0, which keeps the
 * firmware's messages back, gets a line of the host's. */
TEST(HostRunProgram, CommandLinesThatCannotRunEndWithALineThatSaysWhy)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    const TempFile oOut("run.txt", "");
    struct Case
    {
        std::vector<std::string> aArgs;
        int                      nExit;
        const char*              szMessage;
    };
    const Case aCases[] = {
        {{"--", "-auxclk", "0", "-icss", "4", "1", "m", "am572x-idk"}, 2,
         "pelmaster: the host cannot run a bus cycle of 10 usec (-auxclk; the firmware takes less than 10 as 10): it "
         "keeps 250 usec and more"},
        {{"-auxclk", "10", "-t", "0", "-icss", "4", "1", "m", "am572x-idk"}, 2, "a bus cycle of 10 usec"},
        {{"-auxclk", "249", "-icss", "4", "1", "m", "am572x-idk"}, 2, "a bus cycle of 249 usec"},
        {{"-t", "abc", "-icss", "4", "1", "m", "am572x-idk"}, 1, "Syntax error: -t takes a number, not abc"},
        {{"-auxclk", "1000", "-v", "x", "-icss", "4", "1", "m", "am572x-idk"}, 1, "Syntax error: -v takes a number, not x"},
        {{"--pcap", "--", "-t", "100"}, 2, "pelmaster: --pcap needs a value"},
        {{"-v", "0", "-t", "100"}, 1, "pelmaster: the run failed; -v 0 keeps the firmware's messages back, -v 1 shows why"},
        {{"-log", "pre", "-v", "0", "-t", "100"}, 1,
         "pelmaster: -log pre writes no file: the board has no file system, the log goes to the console"},
        {{"-h"}, 1, "     period          clock period in usec"},
        {{"--", "-t"}, 1, "Syntax error: -t needs a value\n"},
        {{"--", "-f"}, 1, "Syntax error: -f needs a value\n"},
        {{"-t", "-5", "-icss", "4", "1", "m", "am572x-idk"}, 1,
         "Syntax error: -t needs a value, not -5 (a value does not begin with '-')"},
        {{"-auxclk", "2000000", "-icss", "4", "1", "m", "am572x-idk"}, 1,
         "Syntax error: -auxclk 2000000: the cycle is too long; the auxiliary clock runs at least once a second (at "
         "most 1000000 usec)"},
        {{"-b", "100", "-icss", "4", "1", "m", "am572x-idk"}, 1,
         "Syntax error: -b 100: without -auxclk the cycle runs in whole milliseconds (1000, 2000, ... usec)"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.aArgs));
        std::vector<std::string> aArgv{Pelmaster()};
        aArgv.insert(aArgv.end(), c.aArgs.begin(), c.aArgs.end());
        EXPECT_EQ(c.nExit, RunProgram(aArgv, nullptr, oOut.Path()));
        const std::string oLog = ReadAll(oOut.Path());
        EXPECT_TRUE(Has(oLog, c.szMessage)) << oLog;
        EXPECT_FALSE(Has(oLog, "Initialize EtherCAT Master")) << oLog;
    }
}

/* Ctrl-C or SIGTERM while the link starts (the PHY's reset and the wait for a stable link, seconds long) ends the
 * run there: no state is requested, the master is shut down, exit status 0. In real time, as the wait is the
 * link's: the signal comes seconds before the wait would end, slack for a busy machine. */
TEST(HostRunProgram, ASignalWhileTheLinkStartsEndsTheRunThereAndCleanly)
{
    if (access(Pelmaster().c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the pelmaster program is not built (" << Pelmaster() << ")";
    }
    for (int nSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nSignal);
        const TempFile oOut("run.txt", "");
        Child          oRun;
        ASSERT_EQ(0, RunProgram({Pelmaster(), "--", "-auxclk", "1000", "-v", "1", "-t", "0", "-icss", "4", "1", "m",
                                 "am572x-idk"},
                                &oRun.pid, oOut.Path()));
        ASSERT_TRUE(WaitFor(oOut.Path(), "Opening the link: PHY reset and wait for a stable link", 0, 60000))
            << ReadAll(oOut.Path());
        ASSERT_EQ(0, kill(oRun.pid, nSignal));
        /* the link's wait runs out first; once the last line is printed the process ends at once, however busy
         * the machine (a busy machine's slack) */
        ASSERT_TRUE(WaitFor(oOut.Path(), "ZentrelDemo stop.", 0, 60000)) << ReadAll(oOut.Path());
        EXPECT_EQ(0, ExitWithin(oRun, 3000)) << ReadAll(oOut.Path());
        const std::string oLog = ReadAll(oOut.Path());
        EXPECT_TRUE(Has(oLog, "Stop requested: the bring-up ends before the configuration")) << oLog;
        EXPECT_FALSE(Has(oLog, "Master state changed")) << oLog;
        EXPECT_TRUE(Has(oLog, "Shutdown EtherCAT Master")) << oLog;
        EXPECT_TRUE(Has(oLog, "ZentrelDemo stop.")) << oLog;
    }
}

/* the program's last line after its bus was lost */
const char* const C_szBusLostLast =
    "pelmaster: the run failed: the bus does not answer: none of its 8 configured slaves is on it\n";

bool EndsWith(const std::string& oText, const std::string& oEnd)
{
    return oText.size() >= oEnd.size() && oText.compare(oText.size() - oEnd.size(), oEnd.size(), oEnd) == 0;
}

/* ecsim killed under the run and not started again: the master says once that the bus does not answer, and the
 * console then stays quiet until the run's time ends (the rate-limited messages of the notification handler come
 * at most once in its 5 s window, and fold); the program ends non-zero, its last line naming the lost bus. */
TEST(HostRunProgram, TheRunOverAVethPairNamesTheLostBusLastWhenEcsimIsKilled)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    VethRun     r;
    std::string oSkip;
    if (!r.Start(&oSkip)) {
        GTEST_SKIP() << oSkip;
    }
    ASSERT_EQ(0, kill(r.m_oSim.pid, SIGKILL));
    EXPECT_EQ(r.m_oSim.pid, waitpid(r.m_oSim.pid, nullptr, 0));
    r.m_oSim.pid = -1;
    int nStatus = -1;
    EXPECT_EQ(r.m_oRun.pid, waitpid(r.m_oRun.pid, &nStatus, 0));
    r.m_oRun.pid = -1;
    const std::string oLog = ReadAll(r.m_oOut.Path());
    EXPECT_TRUE(WIFEXITED(nStatus) && (WEXITSTATUS(nStatus) == 1)) << oLog;
    EXPECT_TRUE(EndsWith(oLog, C_szBusLostLast)) << oLog;
    const std::string oSilent = "The bus does not answer";
    ASSERT_EQ(1u, Count(r.m_oOut.Path(), oSilent)) << oLog;
    /* quiet from the handler's first window after the silence to the end of the run's time */
    const long lQuietFrom = StampOf(oLog, oSilent) + 6000;
    const long lEnd       = StampOf(oLog, "configured slaves are not in OP at the end of the run");
    EXPECT_GT(lEnd, lQuietFrom) << oLog;
    std::istringstream oLines(oLog);
    for (std::string oLine; std::getline(oLines, oLine);) {
        const long lStamp = std::strtol(oLine.c_str(), nullptr, 10);
        EXPECT_FALSE(lStamp > lQuietFrom && lStamp < lEnd) << oLine << "\n" << oLog;
    }
}

/* The interface under both programs deleted in OP: ecsim says so and ends non-zero; the master finds the whole bus
 * gone, and its exit status after Ctrl-C says that the shut-down did not bring the bus back to INIT, as its last
 * line, which names the lost bus. */
TEST(HostRunProgram, TheBusLostWithItsInterfaceEndsBothProgramsNonZero)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time run of two programs across a veth pair, not under ThreadSanitizer";
#endif
    VethRun     r;
    std::string oSkip;
    if (!r.Start(&oSkip)) {
        GTEST_SKIP() << oSkip;
    }
    ASSERT_EQ(0, RunProgram({"ip", "link", "del", r.m_oVeth.b}));
    EXPECT_EQ(1, ExitWithin(r.m_oSim, 10000)) << ReadAll(r.m_oSimOut.Path());
    EXPECT_TRUE(Has(ReadAll(r.m_oSimOut.Path()), "ecsim: interface " + r.m_oVeth.b + " is gone"))
        << ReadAll(r.m_oSimOut.Path());
    EXPECT_TRUE(WaitFor(r.m_oOut.Path(), "Ethernet cable not connected", 0, 10000)) << ReadAll(r.m_oOut.Path());
    ASSERT_EQ(0, kill(r.m_oRun.pid, SIGINT));
    EXPECT_EQ(1, ExitWithin(r.m_oRun, 60000)) << ReadAll(r.m_oOut.Path());
    EXPECT_TRUE(Has(ReadAll(r.m_oOut.Path()), "configured slaves are not on the bus")) << ReadAll(r.m_oOut.Path());
    EXPECT_TRUE(EndsWith(ReadAll(r.m_oOut.Path()), C_szBusLostLast)) << ReadAll(r.m_oOut.Path());
}
