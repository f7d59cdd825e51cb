/*
 * The application with the user's ENI file named by -f, in manual time: on
 * the network mirrored from that file (as the host run's --wire sim builds
 * it) the bus runs in OP for the run's duration; a file that cannot be read or
 * parsed ends the run with the reader's reason and the master's status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HostPlatform.h"
#include "MasterENI.h"
#include "PelAppRig.h"
#include "PelMasterIni.h"
#include "SimServer.h"
#include "EcTestPaths.h"
#include "TempFile.h"

namespace {

const char* const C_szRunLine = " -auxclk 1000 -v 2 -t 100 -perf -icss 4 1 m am572x-idk";

bool Has(const std::string& oLog, const std::string& oText)
{
    return oLog.find(oText) != std::string::npos;
}

bool AllInState(SimSegment& oSegment, uint8_t byState)
{
    for (size_t n = 0; n < oSegment.SlaveCount(); n++) {
        if ((oSegment.Slave(n).AlStatus() & 0x0F) != byState) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(PelMasterEniFileTest, TheNamedFileConfiguresTheMasterOnTheNetworkMirroredFromIt)
{
    HostWatchdogSetLimitMs(120000);
    const TempFile oEni("users.xml", std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size));
    SimServer::Options oNetwork;
    oNetwork.eniPath = oEni.Path();
    std::string oError;
    std::unique_ptr<SimSegment> pSegment = SimServer::LoadNetwork(oNetwork, &SimSegment::HostClockNs, oError);
    ASSERT_NE(pSegment, nullptr) << oError;
    PelAppRig oRig(std::move(pSegment));
    bool bAllOp = false;
    oRig.SetStimulus([&] { bAllOp = bAllOp || AllInState(*oRig.pSegment, 8); });
    EXPECT_EQ(oRig.RunPelMasterMain(("-f " + oEni.Path() + C_szRunLine).c_str()), 0);
    oRig.SetStimulus(nullptr);
    const std::string oLog = oRig.TakeConsole();
    EXPECT_TRUE(bAllOp) << oLog;
    EXPECT_TRUE(Has(oLog, "Job times during startup <INIT> to <OP>:\n")) << oLog;
    EXPECT_TRUE(AllInState(*oRig.pSegment, 1));
    EXPECT_EQ(PelMasterShutDownResult(), EC_E_NOERROR);
    EXPECT_EQ(HostTasksAlive(), 0u);
}

TEST(PelMasterEniFileTest, AFileThatCannotBeUsedEndsTheRunWithTheReason)
{
    HostWatchdogSetLimitMs(120000);
    const TempFile oJunk("junk.xml", std::string(100, '\x01'));
    const TempFile oEmpty("empty.xml", "");
    const std::string oMissing = oJunk.Path() + ".missing";
    struct Case
    {
        std::string oFile;
        std::string oReason;
        std::string oStatus;
    };
    const Case aCases[] = {
        {oMissing, "Error reading file " + oMissing + " (e.g. not found)!", "ERROR: Master configuration not found"},
        {oJunk.Path(), "Parse error at line 1", "ERROR: Wrong format of master XML file"},
        {oEmpty.Path(), "Empty configuration file!", "ERROR: Wrong format of master XML file"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.oFile);
        PelAppRig oRig;
        EXPECT_EQ(oRig.RunPelMasterMain(("-f " + c.oFile + C_szRunLine).c_str()), -1);
        const std::string oLog = oRig.TakeConsole();
        EXPECT_TRUE(Has(oLog, c.oReason)) << oLog;
        EXPECT_TRUE(Has(oLog, "Cannot configure EtherCAT-Master: " + c.oStatus)) << oLog;
        EXPECT_FALSE(Has(oLog, "Start EtherCAT Master\n"));
        EXPECT_TRUE(AllInState(*oRig.pSegment, 1));
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}

/* The cable at the first slave pulled in OP for longer than the outputs' watchdogs (100 ms), then plugged again:
 * the output terminals, in device emulation, keep OP (their watchdog only switches their outputs off) and the run
 * ends well; a slave with an application behind its PDI (the drive) goes to SAFEOP with the sync manager watchdog
 * and stays there, as nothing asks for OP again, so the run fails with it. */
TEST(PelMasterEniFileTest, ALinkLossLongerThanTheWatchdogsTakesOnlyTheDriveOutOfOp)
{
    HostWatchdogSetLimitMs(120000);
    const std::string oUsers = std::string(EC_TESTS_SOURCE_DIR) + "/../eni/MasterENI.xml";
    const std::string oDrive = std::string(EC_TESTS_SOURCE_DIR) + "/Run/eni/Cia402DriveDc.xml";
    struct Case
    {
        const std::string& oEni;
        uint64_t           qwPullUs;
        int                nResult;
        size_t             nOutOfOp; /* the one slave not in OP afterwards, SIZE_MAX: none */
    };
    const size_t C_nDrive = 7;
    const Case        aCases[] = {{oUsers, 2000000, 0, SIZE_MAX}, {oUsers, 10000000, 0, SIZE_MAX},
                                  {oDrive, 2000000, -1, C_nDrive}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.oEni + ", " + std::to_string(c.qwPullUs / 1000000) + " s");
        SimServer::Options oNetwork;
        oNetwork.eniPath = c.oEni;
        std::string                 oError;
        std::unique_ptr<SimSegment> pSegment = SimServer::LoadNetwork(oNetwork, &SimSegment::HostClockNs, oError);
        ASSERT_NE(pSegment, nullptr) << oError;
        PelAppRig oRig(std::move(pSegment));
        uint64_t  qwOpUs = 0;
        oRig.SetStimulus([&] {
            if (qwOpUs == 0 && AllInState(*oRig.pSegment, 8)) {
                qwOpUs = HostTimeNowUs();
            }
            const uint64_t qwInOpUs = (qwOpUs == 0) ? 0 : HostTimeNowUs() - qwOpUs;
            if (qwInOpUs == 500000) {
                oRig.pSegment->SetCable(0, 0, false);
            } else if (qwInOpUs == 500000 + c.qwPullUs) {
                oRig.pSegment->SetCable(0, 0, true);
            } else if (qwInOpUs >= 500000 + c.qwPullUs + 3000000) {
                bRun = EC_FALSE;
            }
        });
        const std::string oLine = "-f " + c.oEni + " -auxclk 1000 -v 1 -t 0 -icss 4 1 m am572x-idk";
        EXPECT_EQ(c.nResult, oRig.RunPelMasterMain(oLine.c_str()));
        oRig.SetStimulus(nullptr);
        const std::string oLog = oRig.TakeConsole();
        /* the states the shut-down found, before it took the bus to INIT */
        EXPECT_EQ(c.nOutOfOp == SIZE_MAX ? 0u : 1u, PelMasterSlavesOutOfState()) << oLog;
        if (c.nOutOfOp != SIZE_MAX) {
            EXPECT_TRUE(Has(oLog, "Unexpected state - Slave " + oRig.pSegment->Slave(c.nOutOfOp).Name() +
                                      ": - EtherCAT address=1008 - Current state=<SAFEOP> - Expected=<OP>"))
                << oLog;
        }
        EXPECT_EQ(HostTasksAlive(), 0u);
    }
}
