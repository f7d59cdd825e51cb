/*
 * The whole application in manual time against the simulated segment: the
 * built-in command line brings the bus to OP, process data flows both ways,
 * the duration ends the run and every task ends; runs that end early end
 * with their messages and results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "MasterENI.h"
#include "PelAppRig.h"
#include "PelMasterIni.h"
#include "PelMasterMain.h"
#include "ProcessDataProvider.h"
#include "QuorLogging.h"
#include "SimFault.h"
#include "SimNetworkBuilder.h"

namespace {

/* the segment's first EL2004 (outputs, image byte 0) and first EL1014 (inputs, image byte 0) */
const size_t   C_nEl2004     = 1;
const size_t   C_nEl1014     = 3;
const uint16_t C_wEl2004Sm   = 0x0F00;
const uint16_t C_wEl1014Sm   = 0x1000;
const uint8_t  C_byOutputs   = 0x05;
const uint8_t  C_byInputs    = 0x0A;

bool Has(const std::string& oLog, const std::string& oText)
{
    return oLog.find(oText) != std::string::npos;
}

} // namespace

TEST(PelMasterRunTest, TheBuiltInCommandLineRunsTheBusInOpForItsDurationAndShutsDown)
{
    HostWatchdogSetLimitMs(120000);
    PelAppRig oRig;
    const uint64_t qwStartUs = HostTimeNowUs();
    oRig.SetStimulus([&oRig] {
        oRig.pSegment->Slave(C_nEl1014).WriteMemory(C_wEl1014Sm, {C_byInputs});
        outputProcessData[0] = C_byOutputs;
    });
    EXPECT_EQ(oRig.RunPelMasterMain(nullptr), 0);
    oRig.SetStimulus(nullptr);
    const std::string oLog = oRig.TakeConsole();
    for (const char* szLine : {"Full command line: -auxclk 1000 -v 2 -t 10000 -perf -icss 4 1 m am572x-idk \n",
                               "Run demo now with cycle time 1000 usec\n", "Using AuxClock\n",
                               "Initialize EtherCAT Master\n", "Start EtherCAT Master\n",
                               "Job times during startup <INIT> to <OP>:\n", "Job times before shutdown\n",
                               "Shutdown EtherCAT Master\n", "ZentrelDemo stop.\n"}) {
        EXPECT_TRUE(Has(oLog, szLine)) << szLine;
    }
    /* the duration counts from OP: the run lasts at least that long */
    EXPECT_GE(HostTimeNowUs() - qwStartUs, 10000000u);
    EXPECT_EQ(inputProcessData[0] & 0x0F, C_byInputs);
    EXPECT_EQ(oRig.pSegment->Slave(C_nEl2004).ReadMemory(C_wEl2004Sm, 1)[0] & 0x0F, C_byOutputs);
    for (size_t n = 0; n < oRig.pSegment->SlaveCount(); n++) {
        EXPECT_EQ(oRig.pSegment->Slave(n).AlStatus() & 0x0F, 1) << n;
    }
    EXPECT_EQ(PelMasterShutDownResult(), EC_E_NOERROR);
    EXPECT_EQ(PelMasterSlavesOutOfState(), 0u);
    EC_T_DWORD dwMandatory = 0;
    EXPECT_EQ(PelMasterSlavesMissing(&dwMandatory), 0u);
    EXPECT_EQ(dwMandatory, 8u);
    EXPECT_EQ(HostTasksAlive(), 0u);
}

/* A healthy run says nothing at the error or warning level, also without job measurement (which calibrates the
 * timestamp counter the system time counts in) and at the verbosity that shows every warning of the master. */
TEST(PelMasterRunTest, AHealthyRunPrintsNoWarning)
{
    HostWatchdogSetLimitMs(120000);
    for (const char* szLine : {"-auxclk 1000 -v 1 -t 500 -icss 4 1 m am572x-idk",
                               "-auxclk 1000 -v 3 -t 500 -perf -icss 4 1 m am572x-idk"}) {
        PelAppRig oRig;
        EXPECT_EQ(oRig.RunPelMasterMain(szLine), 0) << szLine;
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, "Master state changed from <SAFEOP> to <OP>")) << oLog;
        for (const char* szWarning : {"ERROR", "Error", "not calibrated", "Warning", "WKC", "frame loss", "Missing",
                                      "overload", "Timeout", "failed", "Cannot"}) {
            EXPECT_FALSE(Has(oLog, szWarning)) << szLine << ": " << szWarning << "\n" << oLog;
        }
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}

namespace {

enum class Bus
{
    Default,
    SevenSlaves,
    Mismatched
};

struct EarlyEnd
{
    const char*              szWhat;
    const char*              szCmdLine; /* nullptr: the built-in one */
    Bus                      eBus;
    std::function<void(PelAppRig&)> fnPrepare;
    int                      nResult;
    std::vector<std::string> aLines;   /* in the log */
    std::vector<std::string> aAbsent;  /* not in the log */
};

std::unique_ptr<SimSegment> MakeBus(Bus eBus)
{
    switch (eBus) {
    case Bus::SevenSlaves: return SimNetworkBuilder::SevenSlaveNetwork();
    case Bus::Mismatched:  return SimNetworkBuilder::MismatchedNetwork();
    default:               return SimNetworkBuilder::DefaultNetwork();
    }
}

/* task creations of a run before its job task: its main task, the log task and the two process-data tasks */
const unsigned C_nTasksBeforeJobTask = 4;
const size_t   C_nCustomerSlave      = 7;

} // namespace

TEST(PelMasterRunTest, RunsThatEndEarlyEndWithTheirMessagesAndResults)
{
    HostWatchdogSetLimitMs(120000);
    const std::string oUsage = "Syntax:\nZentrelDemo [-f ENI-FileName]";
    const EarlyEnd aCases[] = {
        {"interrupt link mode", "-auxclk 1000 -v 2 -t 10000 -icss 4 0 m am572x-idk", Bus::Default, nullptr, -1,
         {"Error: Link layer in 'interrupt' mode is not supported by ZentrelDemo. Please select 'polling' mode.\n",
          "Shutdown EtherCAT Master\n", "ZentrelDemo stop.\n"},
         {"Initialize EtherCAT Master\n"}},
        {"second link layer", "-auxclk 1000 -v 2 -t 10000 -icss 4 0 m am572x-idk -icss 3 1 s am572x-idk", Bus::Default,
         nullptr, -1,
         {"Error: Link layer in 'interrupt' mode is not supported by ZentrelDemo. Please select 'polling' mode.\n"},
         {"Initialize EtherCAT Master\n", "is not used"}},
        /* refused by the link: the shut-down has no master to de-initialise */
        {"second port whose master port does not run", "-auxclk 1000 -v 2 -t 10000 -icss 3 1 s am572x-idk",
         Bus::Default, nullptr, -1,
         {"EcLinkOpen(): port 3 refused: open the master port of its PRU-ICSS first (port 4)!\n",
          "Cannot initialize EtherCAT-Master: ", "Shutdown EtherCAT Master\n", "ZentrelDemo stop.\n"},
         {"Cannot de-initialize", "Start EtherCAT Master\n"}},
        {"syntax error", "-auxclk -v 2 -icss 4 1 m am572x-idk", Bus::Default, nullptr, -2,
         {oUsage, "[-log Prefix] [-auxclk period] [-cpsw ", "ZentrelDemo stop.\n"},
         {"Full command line", "Initialize EtherCAT Master\n"}},
        {"missing link option", "-auxclk 1000 -v 2 -t 100", Bus::Default, nullptr, -2,
         {"Full command line: -auxclk 1000 -v 2 -t 100\n",
          "Syntax error: missing link layer command line parameter\n", "Syntax:\n", "ZentrelDemo stop.\n"},
         {"Initialize EtherCAT Master\n"}},
        /* the scan finds the customer's slave missing: both slave lists, and no state request */
        {"bus not matching the ENI", nullptr, Bus::SevenSlaves, nullptr, -1,
         {"Slave ID............: 0x", "Shutdown EtherCAT Master\n"},
         {"Start EtherCAT Master\n"}},
        {"bus with slaves in other places than the ENI's", nullptr, Bus::Mismatched, nullptr, -1,
         {"Slave ID............: 0x", "Bus configuration mismatch", "Shutdown EtherCAT Master\n"},
         {"Start EtherCAT Master\n"}},
        /* no reply comes back: the scan says so, and it is no mismatch */
        {"bus that does not answer", nullptr, Bus::Default,
         [](PelAppRig& oRig) {
             SimFault oLost;
             oLost.kind    = SimFault::Kind::DropReply;
             oLost.dwTimes = 0;
             oRig.pSegment->AddFault(oLost);
         },
         -1,
         {"the bus did not answer", "Cannot scan bus: ", "(0x98110025)", "Shutdown EtherCAT Master\n"},
         {"Bus configuration mismatch", "Scan bus mismatch", "Start EtherCAT Master\n"}},
        {"slave refusing SAFEOP", nullptr, Bus::Default,
         [](PelAppRig& oRig) { oRig.pSegment->Slave(C_nCustomerSlave).SetRefuseState(0x04, 0x001D); }, -1,
         {"Cannot start set master state to SAFEOP: ", "Shutdown EtherCAT Master\n"},
         {"Cannot start set master state to OP", "Job times during startup"}},
        {"job task that never starts", nullptr, Bus::Default,
         [](PelAppRig&) { HostFailCreateAfter(HostObject::Task, C_nTasksBeforeJobTask); }, -1,
         {"Timeout starting JobTask\n", "Shutdown EtherCAT Master\n"},
         {"Start EtherCAT Master\n"}},
    };
    for (const EarlyEnd& c : aCases) {
        PelAppRig oRig(MakeBus(c.eBus));
        if (c.fnPrepare) {
            c.fnPrepare(oRig);
        }
        EXPECT_EQ(oRig.RunPelMasterMain(c.szCmdLine), c.nResult) << c.szWhat;
        const std::string oLog = oRig.TakeConsole();
        for (const std::string& oLine : c.aLines) {
            EXPECT_TRUE(Has(oLog, oLine)) << c.szWhat << ": " << oLine;
        }
        for (const std::string& oLine : c.aAbsent) {
            EXPECT_FALSE(Has(oLog, oLine)) << c.szWhat << ": " << oLine;
        }
        EXPECT_EQ(HostTasksAlive(), 0u) << c.szWhat;
        for (size_t n = 0; n < oRig.pSegment->SlaveCount(); n++) {
            EXPECT_LE(oRig.pSegment->Slave(n).AlStatus() & 0x0F, 1) << c.szWhat << ": slave " << n;
        }
        if (HasFailure()) {
            printf("%s: %s", c.szWhat, oLog.c_str());
            break;
        }
    }
}

TEST(PelMasterRunTest, WithoutTheCustomersSlaveTheBringUpEndsAfterInit)
{
    /* the embedded ENI without its last slave, the customer's device, on the seven-slave bus */
    std::string oEni((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    const size_t nLast = oEni.rfind("<Slave>");
    const size_t nEnd  = oEni.find("</Slave>", nLast);
    ASSERT_NE(nEnd, std::string::npos);
    oEni.erase(nLast, nEnd + strlen("</Slave>") - nLast);
    PelAppRig oRig(SimNetworkBuilder::SevenSlaveNetwork());
    EXPECT_EQ(oRig.RunPelMasterIni(oEni), 0xFFFFFFFFu);
    const std::string oLog = oRig.TakeConsole();
    EXPECT_TRUE(Has(oLog, "Start EtherCAT Master\n"));
    EXPECT_TRUE(Has(oLog, "The customer's device (vendor 0x0B7D, product 3) is not on the bus: the application works "
                          "with it, so the bring-up stops after INIT\n"))
        << oLog;
    EXPECT_TRUE(Has(oLog, "myAppPrepare failed: ")) << oLog;
    EXPECT_TRUE(Has(oLog, "(0xffffffff))\n"));
    EXPECT_FALSE(Has(oLog, "Cannot start set master state to PREOP"));
    EXPECT_EQ(HostTasksAlive(), 0u);
}

TEST(PelMasterRunTest, AJobTaskThatStopsLateIsReleasedOnceItHasEnded)
{
    HostWatchdogSetLimitMs(120000);
    PelAppRig oRig;
    /* a 5 s cycle from the timing task, longer than the 2000 ms shut-down waits for the job task: the bus scan
     * times out (by its own time-out, at about 16.3 s), and the job task sees the shut-down only at the next
     * cycle (20 s), after shut-down stopped waiting for it: with the timing task's last post, while the clean-up
     * stops it (a longer cycle only costs real time in the 1 ms polls of the waits) */
    EXPECT_EQ(oRig.RunPelMasterMain("-b 5000000 -v 2 -t 10 -icss 4 1 m am572x-idk"), -1);
    const std::string oLog = oRig.TakeConsole();
    EXPECT_TRUE(Has(oLog, "Timeout stopping JobTask: master, notification handler and job task are not deleted\n"))
        << oLog;
    EXPECT_FALSE(Has(oLog, "The job task still runs"));
    /* the clean-up finished the shut-down: no task is left, and the master is free for the next run */
    EXPECT_EQ(HostTasksAlive(), 0u);
    EXPECT_EQ(PelMasterShutDownResult(), EC_E_NOERROR);
    EXPECT_EQ(G_aLogParms[0].pfLogMsg, CQuorLogging::LogMsgOsPrintf);
    EXPECT_EQ(oRig.RunPelMasterMain("-b 1000 -v 1 -t 10 -icss 4 1 m am572x-idk"), 0);
    EXPECT_EQ(HostTasksAlive(), 0u);
}

TEST(PelMasterRunTest, LostCyclicFramesRaiseTheFrameLossScoreUntilOverload)
{
    HostWatchdogSetLimitMs(120000);
    PelAppRig oRig;
    /* in OP: one lost cycle, and once the score is back at 0, five lost cycles in a row */
    uint64_t qwOpUs = 0;
    auto     fnDrop = [&oRig](uint32_t dwTimes) {
        SimFault oFault;
        oFault.kind      = SimFault::Kind::DropReply;
        oFault.nDatagram = 0;
        oFault.nCommand  = 7; /* the cyclic frame's AL-status read */
        oFault.dwTimes   = dwTimes;
        oRig.pSegment->AddFault(oFault);
    };
    std::string oLogAfterOne;
    oRig.SetStimulus([&] {
        bool bAllOp = true;
        for (size_t n = 0; n < oRig.pSegment->SlaveCount(); n++) {
            bAllOp = bAllOp && ((oRig.pSegment->Slave(n).AlStatus() & 0x0F) == 8);
        }
        if ((qwOpUs == 0) && bAllOp) {
            qwOpUs = HostTimeNowUs();
        }
        const uint64_t qwInOp = (qwOpUs == 0) ? 0 : HostTimeNowUs() - qwOpUs;
        if (qwInOp == 500000) {
            fnDrop(1);
        } else if (qwInOp == 1500000) {
            oLogAfterOne = HostUartTake();
            fnDrop(5);
        }
    });
    EXPECT_EQ(oRig.RunPelMasterMain("-auxclk 1000 -v 2 -t 3000 -icss 4 1 m am572x-idk"), 0);
    oRig.SetStimulus(nullptr);
    const std::string oLogAfterFive = oRig.TakeConsole();
    const std::string oLoss         = "not all previously sent frames are received/processed (frame loss)!";
    const std::string oOverload     = "Error: System overload: Cycle time too short or huge jitter!";
    EXPECT_TRUE(Has(oLogAfterOne, oLoss));
    EXPECT_FALSE(Has(oLogAfterOne, oOverload));
    EXPECT_TRUE(Has(oLogAfterFive, oLoss));
    EXPECT_TRUE(Has(oLogAfterFive, oOverload));
    EXPECT_EQ(oLogAfterFive.find(oOverload), oLogAfterFive.rfind(oOverload)) << "one overload message";
}

TEST(PelMasterRunTest, TheOlderEntryRunsToOpAndFlashesOutputs)
{
    HostWatchdogSetLimitMs(120000);
    const std::string oEni((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    struct Case
    {
        EC_T_INT nFlashAddress;
        const char* szName;
    };
    /* the first EL2004 by its station address (a 4-bit counter in its outputs), and the whole image */
    for (const Case& oCase : {Case{1002, "one slave"}, Case{0, "the whole image"}}) {
        PelAppRig oRig;
        std::vector<uint8_t> aSeen;
        bool bOp = false;
        oRig.SetStimulus([&] {
            bOp = bOp || ((oRig.pSegment->Slave(C_nEl2004).AlStatus() & 0x0F) == 8);
            const uint8_t byOut = oRig.pSegment->Slave(C_nEl2004).ReadMemory(C_wEl2004Sm, 1)[0] & 0x0F;
            if (bOp && (aSeen.empty() || aSeen.back() != byOut)) {
                aSeen.push_back(byOut);
            }
        });
        EXPECT_EQ(oRig.RunQuorDemo(oEni, oCase.nFlashAddress, 500), EC_E_NOERROR) << oCase.szName;
        oRig.SetStimulus(nullptr);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, "Start EtherCAT Master\n")) << oCase.szName;
        EXPECT_FALSE(Has(oLog, "Cannot")) << oLog;
        /* a new value every 20 ms: counting up by one (mod 16) through 500 ms of OP */
        EXPECT_GE(aSeen.size(), 20u) << oCase.szName;
        for (size_t i = 2; i < aSeen.size(); i++) {
            EXPECT_EQ((aSeen[i - 1] + 1) & 0x0F, aSeen[i]) << oCase.szName << " at " << i;
        }
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}

namespace {

/* the bring-up's phases a stop may land in, told by the slaves' states */
struct StopIn
{
    const char* szPhase;
    const char* szEndsBefore; /* the step the bring-up does not take */
    const char* szNotReached; /* what the log then does not show */
    std::function<bool(PelAppRig&, uint64_t qwSinceStartUs)> fnNow;
    uint64_t qwMaxStopToEndUs; /* simulated time from the stop to the run's end */
};

bool AnySlaveIn(PelAppRig& oRig, uint16_t wState)
{
    for (size_t n = 0; n < oRig.pSegment->SlaveCount(); n++) {
        if ((oRig.pSegment->Slave(n).AlStatus() & 0x0F) == wState) {
            return true;
        }
    }
    return false;
}

} // namespace

/* A stop asked for during the bring-up (on the host Ctrl-C or SIGTERM, which clear bRun as long as the run lasts)
 * ends it where it stands: no further state is requested, the shut-down brings the bus back to INIT, and the run
 * ends soon after (the link's PHY wait is a hardware wait that runs out first). */
TEST(PelMasterRunTest, AStopDuringTheBringUpEndsItThereAndShutsDown)
{
    HostWatchdogSetLimitMs(120000);
    const StopIn aCases[] = {
        {"the PHY wait", "the configuration", "Master state changed", [](PelAppRig&, uint64_t qwUs) { return qwUs >= 1000000; },
         8000000},
        {"PREOP", "the SAFEOP request", "to <SAFEOP>", [](PelAppRig& oRig, uint64_t) { return AnySlaveIn(oRig, 2); },
         2000000},
        {"SAFEOP", "the OP request", "to <OP>", [](PelAppRig& oRig, uint64_t) { return AnySlaveIn(oRig, 4); }, 2000000},
    };
    for (const StopIn& c : aCases) {
        PelAppRig      oRig;
        const uint64_t qwStartUs = HostTimeNowUs();
        uint64_t       qwStopUs  = 0;
        oRig.SetStimulus([&] {
            if (qwStopUs == 0 && c.fnNow(oRig, HostTimeNowUs() - qwStartUs)) {
                qwStopUs = HostTimeNowUs();
            }
            if (qwStopUs != 0) {
                bRun = EC_FALSE;
            }
        });
        EXPECT_EQ(oRig.RunPelMasterMain("-auxclk 1000 -v 2 -t 0 -icss 4 1 m am572x-idk"), 0) << c.szPhase;
        oRig.SetStimulus(nullptr);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, std::string("Stop requested: the bring-up ends before ") + c.szEndsBefore + "\n"))
            << c.szPhase << "\n" << oLog;
        EXPECT_FALSE(Has(oLog, c.szNotReached)) << c.szPhase << "\n" << oLog;
        EXPECT_TRUE(Has(oLog, "Shutdown EtherCAT Master\n")) << c.szPhase;
        ASSERT_NE(qwStopUs, 0u) << c.szPhase;
        EXPECT_LT(HostTimeNowUs() - qwStopUs, c.qwMaxStopToEndUs) << c.szPhase;
        EXPECT_EQ(PelMasterShutDownResult(), EC_E_NOERROR) << c.szPhase;
        for (size_t n = 0; n < oRig.pSegment->SlaveCount(); n++) {
            EXPECT_LE(oRig.pSegment->Slave(n).AlStatus() & 0x0F, 1) << c.szPhase << ": slave " << n;
        }
        EXPECT_EQ(HostTasksAlive(), 0u) << c.szPhase;
    }
}

/* The master reaches INIT even with every slave gone: a shut-down after the bus was lost did not bring it back to
 * INIT, and says so in its result (the host program's exit status). */
TEST(PelMasterRunTest, AShutDownWithTheBusLostIsNoCleanShutDown)
{
    HostWatchdogSetLimitMs(120000);
    PelAppRig oRig;
    uint64_t  qwOpUs  = 0;
    bool      bPulled = false;
    oRig.SetStimulus([&] {
        if (qwOpUs == 0 && AnySlaveIn(oRig, 8)) {
            qwOpUs = HostTimeNowUs();
        }
        if (!bPulled && qwOpUs != 0 && HostTimeNowUs() - qwOpUs >= 500000) {
            oRig.pSegment->SetCable(0, 0, false); /* the cable at the first slave pulled: the whole bus lost */
            bPulled = true;
        }
        if (qwOpUs != 0 && HostTimeNowUs() - qwOpUs >= 1500000) {
            bRun = EC_FALSE;
        }
    });
    /* and the run itself failed: its slaves were not in OP when it ended */
    EXPECT_EQ(oRig.RunPelMasterMain("-auxclk 1000 -v 1 -t 0 -icss 4 1 m am572x-idk"), -1);
    oRig.SetStimulus(nullptr);
    const std::string oLog = oRig.TakeConsole();
    EXPECT_TRUE(Has(oLog, "8 configured slaves are not in OP at the end of the run\n")) << oLog;
    EXPECT_TRUE(Has(oLog, "8 configured slaves are not on the bus: the shut-down did not bring them back to INIT\n"))
        << oLog;
    EXPECT_EQ(PelMasterShutDownResult(), EC_E_NOTFOUND);
    /* what the host program's last line names: none of the bus's slaves found */
    EC_T_DWORD dwMandatory = 0;
    EXPECT_EQ(PelMasterSlavesMissing(&dwMandatory), 8u);
    EXPECT_EQ(dwMandatory, 8u);
    EXPECT_EQ(HostTasksAlive(), 0u);
}

namespace {

/* the bus lost in OP: every reply dropped (the segment program gone, its link up) or the cable at the master
 * pulled (the link down); and back */
struct BusLoss
{
    const char*                     szWhat;
    std::function<void(PelAppRig&)> fnLose;
    std::function<void(PelAppRig&)> fnRestore;
};

const BusLoss C_aBusLosses[] = {
    {"every reply lost",
     [](PelAppRig& oRig) {
         SimFault oLost;
         oLost.kind    = SimFault::Kind::DropReply;
         oLost.dwTimes = 0;
         oRig.pSegment->AddFault(oLost);
     },
     [](PelAppRig& oRig) { oRig.pSegment->ClearFaults(); }},
    {"the cable at the master pulled", [](PelAppRig& oRig) { oRig.pSegment->SetCable(0, 0, false); },
     [](PelAppRig& oRig) { oRig.pSegment->SetCable(0, 0, true); }},
};

/* the cyclic frame's AL-status read lost once */
void DropOneCyclicFrame(PelAppRig& oRig)
{
    SimFault oFault;
    oFault.kind      = SimFault::Kind::DropReply;
    oFault.nDatagram = 0;
    oFault.nCommand  = 7;
    oFault.dwTimes   = 1;
    oRig.pSegment->AddFault(oFault);
}

/* simulated time since a slave was first seen in OP, 0 before; *pqwOpUs keeps when that was */
uint64_t TimeInOpUs(PelAppRig& oRig, uint64_t* pqwOpUs)
{
    if (*pqwOpUs == 0 && AnySlaveIn(oRig, 8)) {
        *pqwOpUs = HostTimeNowUs();
    }
    return (*pqwOpUs == 0) ? 0 : HostTimeNowUs() - *pqwOpUs;
}

size_t Occurrences(const std::string& oText, const std::string& oPart)
{
    size_t n = 0;
    for (size_t i = oText.find(oPart); i != std::string::npos; i = oText.find(oPart, i + 1)) {
        n++;
    }
    return n;
}

const char* const C_szSilent   = "The bus does not answer: cyclic frames missing in every cycle for 1000 ms";
const char* const C_szAnswers  = "The bus answers again\n";
const char* const C_szLoss     = "not all previously sent frames are received/processed (frame loss)!";
const char* const C_szOverload = "Error: System overload: Cycle time too short or huge jitter!";

} // namespace

/* A run without an end of its own (-t 0) loses its bus in OP for 20 s: the messages of the first second give way to
 * one line that says the bus does not answer; after it, the console gets the message repeated every cycle and the
 * handler's rate-limited one once each before their turns fold, and nothing more however long the run waits. The
 * bus back, that is said once, and the next lost frame is a frame loss again, not an overload: the loss was the
 * bus's. */
TEST(PelMasterRunTest, ALostBusIsToldOnceAndTheRunWaitsQuietly)
{
    HostWatchdogSetLimitMs(120000);
    for (const BusLoss& c : C_aBusLosses) {
        PelAppRig   oRig;
        uint64_t    qwOpUs = 0;
        std::string oLost;
        oRig.SetStimulus([&] {
            const uint64_t qwInOpUs = TimeInOpUs(oRig, &qwOpUs);
            if (qwInOpUs == 500000) {
                HostUartTake();
                c.fnLose(oRig);
            } else if (qwInOpUs == 20500000) {
                oLost = HostUartTake();
                c.fnRestore(oRig);
            } else if (qwInOpUs == 22500000) {
                DropOneCyclicFrame(oRig);
            } else if (qwInOpUs >= 23500000) {
                bRun = EC_FALSE;
            }
        });
        oRig.RunPelMasterMain("-auxclk 1000 -v 1 -t 0 -icss 4 1 m am572x-idk");
        oRig.SetStimulus(nullptr);
        const std::string oBack = oRig.TakeConsole();
        oLost.erase(std::remove(oLost.begin(), oLost.end(), '\r'), oLost.end());
        ASSERT_EQ(1u, Occurrences(oLost, C_szSilent)) << c.szWhat << "\n" << oLost;
        /* the messages after it, without the lines that count the repeats */
        std::istringstream oAfter(oLost.substr(oLost.find(C_szSilent)));
        size_t             nAfter = 0;
        std::string        oLine;
        std::getline(oAfter, oLine);
        while (std::getline(oAfter, oLine)) {
            nAfter += Has(oLine, " skipped") ? 0 : 1;
        }
        EXPECT_GE(3u, nAfter) << c.szWhat << "\n" << oLost;
        EXPECT_EQ(1u, Occurrences(oBack, C_szAnswers)) << c.szWhat << "\n" << oBack;
        EXPECT_FALSE(Has(oBack, C_szSilent)) << c.szWhat << "\n" << oBack;
        EXPECT_TRUE(Has(oBack.substr(oBack.find(C_szAnswers)), C_szLoss)) << c.szWhat << "\n" << oBack;
        EXPECT_FALSE(Has(oBack, C_szOverload)) << c.szWhat << "\n" << oBack;
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}

/* A loss shorter than a second is no lost bus: its cycles are frame losses and then overloads, as ever, and nothing
 * says the bus does not answer. */
TEST(PelMasterRunTest, ALossShorterThanASecondIsNoLostBus)
{
    HostWatchdogSetLimitMs(120000);
    for (const BusLoss& c : C_aBusLosses) {
        PelAppRig oRig;
        uint64_t  qwOpUs = 0;
        oRig.SetStimulus([&] {
            const uint64_t qwInOpUs = TimeInOpUs(oRig, &qwOpUs);
            if (qwInOpUs == 500000) {
                HostUartTake();
                c.fnLose(oRig);
            } else if (qwInOpUs == 1400000) {
                c.fnRestore(oRig);
            } else if (qwInOpUs >= 3000000) {
                bRun = EC_FALSE;
            }
        });
        oRig.RunPelMasterMain("-auxclk 1000 -v 1 -t 0 -icss 4 1 m am572x-idk");
        oRig.SetStimulus(nullptr);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_FALSE(Has(oLog, C_szSilent)) << c.szWhat << "\n" << oLog;
        EXPECT_FALSE(Has(oLog, C_szAnswers)) << c.szWhat << "\n" << oLog;
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}

/* A failed run waits before its clean-up only until its messages are printed, not a fixed 5 s: a syntax error found
 * while parsing (printed at once) and one found once logging runs (printed by the log task) */
TEST(PelMasterRunTest, AFailedRunWaitsOnlyForItsMessagesToBePrinted)
{
    HostWatchdogSetLimitMs(120000);
    for (const char* szLine : {"-h", "-auxclk 1000 -v 2 -t 100"}) {
        PelAppRig      oRig;
        const uint64_t qwStartUs = HostTimeNowUs();
        EXPECT_EQ(oRig.RunPelMasterMain(szLine), PEL_SYNTAX_ERROR) << szLine;
        EXPECT_LT(HostTimeNowUs() - qwStartUs, 100000u) << szLine;
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, "     period          clock period in usec\n")) << szLine << "\n" << oLog;
        EXPECT_TRUE(Has(oLog, "ZentrelDemo stop.\n")) << szLine << "\n" << oLog;
        EXPECT_EQ(HostTasksAlive(), 0u) << szLine;
    }
}

/* Without the auxiliary clock the timing task wakes every whole millisecond: the cycle printed is the cycle run
 * (frames per second in OP), and a cycle it cannot run is refused before anything starts. */
TEST(PelMasterRunTest, ABusCycleWithoutTheAuxiliaryClockIsTheOneItPrints)
{
    HostWatchdogSetLimitMs(120000);
    for (const EC_T_DWORD dwCycleUsec : {1000u, 2000u}) {
        PelAppRig  oRig;
        uint64_t   qwOpUs = 0;
        uint64_t   qwFramesFrom = 0;
        uint64_t   qwFramesTo = 0;
        oRig.SetStimulus([&] {
            if (qwOpUs == 0 && AnySlaveIn(oRig, 8)) {
                qwOpUs = HostTimeNowUs();
            }
            const uint64_t qwInOpUs = (qwOpUs == 0) ? 0 : HostTimeNowUs() - qwOpUs;
            if (qwFramesFrom == 0 && qwInOpUs >= 500000) {
                qwFramesFrom = oRig.pSegment->FramesSent();
            }
            if (qwFramesTo == 0 && qwInOpUs >= 1500000) {
                qwFramesTo = oRig.pSegment->FramesSent();
                bRun = EC_FALSE;
            }
        });
        const std::string oLine = "-b " + std::to_string(dwCycleUsec) + " -v 1 -t 0 -icss 4 1 m am572x-idk";
        EXPECT_EQ(oRig.RunPelMasterMain(oLine.c_str()), 0) << oLine;
        oRig.SetStimulus(nullptr);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, "Run demo now with cycle time " + std::to_string(dwCycleUsec) + " usec\n")) << oLog;
        EXPECT_TRUE(Has(oLog, "Using Sleep\n")) << oLog;
        /* one cyclic frame per cycle, and now and then an acyclic one */
        const uint64_t qwCycles = 1000000u / dwCycleUsec;
        EXPECT_GE(qwFramesTo - qwFramesFrom, qwCycles) << oLine;
        EXPECT_LT(qwFramesTo - qwFramesFrom, qwCycles + qwCycles / 2) << oLine;
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
    for (const char* szLine : {"-b 0 -v 1 -t 100 -icss 4 1 m am572x-idk", "-b 100 -v 1 -t 100 -icss 4 1 m am572x-idk",
                               "-b 1500 -v 1 -t 100 -icss 4 1 m am572x-idk"}) {
        PelAppRig oRig;
        EXPECT_EQ(oRig.RunPelMasterMain(szLine), PEL_SYNTAX_ERROR) << szLine;
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, "without -auxclk the cycle runs in whole milliseconds")) << oLog;
        EXPECT_FALSE(Has(oLog, "Run demo now")) << oLog;
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}

/* Nothing asks for OP again once slaves leave it: a run whose configured slaves are not all in OP when its time
 * ends did not succeed, and says how many were not. */
TEST(PelMasterRunTest, ARunWhoseSlavesAreNotInOpAtItsEndFails)
{
    HostWatchdogSetLimitMs(120000);
    const struct
    {
        const char* szCase;
        size_t      nFirst; /* the slaves power-cycled, [nFirst, nEnd) */
        size_t      nEnd;
        uint64_t    qwOffUs;
        EC_T_DWORD  dwOut;
    } aCases[] = {
        {"the whole bus power-cycled", 0, 8, 6000000, 8},
        {"the last slave power-cycled", 7, 8, 1000000, 1},
    };
    for (const auto& c : aCases) {
        PelAppRig oRig;
        uint64_t  qwOpUs = 0;
        oRig.SetStimulus([&] {
            if (qwOpUs == 0 && AnySlaveIn(oRig, 8)) {
                qwOpUs = HostTimeNowUs();
            }
            const uint64_t qwInOpUs = (qwOpUs == 0) ? 0 : HostTimeNowUs() - qwOpUs;
            if (qwInOpUs == 0) {
                return;
            }
            for (size_t n = c.nFirst; n < c.nEnd; n++) {
                oRig.pSegment->SetPower(n, (qwInOpUs < 500000) || (qwInOpUs >= 500000 + c.qwOffUs));
            }
            if (qwInOpUs >= 500000 + c.qwOffUs + 2000000) {
                bRun = EC_FALSE;
            }
        });
        EXPECT_EQ(oRig.RunPelMasterMain("-auxclk 1000 -v 1 -t 0 -icss 4 1 m am572x-idk"), -1)
            << c.szCase;
        oRig.SetStimulus(nullptr);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, std::to_string(c.dwOut) + " configured slaves are not in OP at the end of the run\n"))
            << c.szCase << "\n" << oLog;
        EXPECT_EQ(PelMasterSlavesOutOfState(), c.dwOut) << c.szCase;
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}
