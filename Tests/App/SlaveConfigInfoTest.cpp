/*
 * The configured-slave list read back through the exported API from a master
 * configured with the embedded ENI, its print at the log level, and the error line of
 * the process-data handshake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "EcApi.h"
#include "FwAppError.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "QuorLogging.h"
#include "SlaveConfigInfo.h"

namespace {

/* the console without the carriage returns the logger's console adds */
std::string ConsoleLines()
{
    // The later checks for an empty string rely on the take draining the capture: text left behind
    // here would show up in the next HostUartTake.
    std::string oText = HostUartTake();
    oText.erase(std::remove(oText.begin(), oText.end(), '\r'), oText.end());
    return oText;
}

// Builds the expected text from the API's record, not from the list under test. The label
// spellings, the space before each newline and the empty line closing a block are compared byte
// for byte, so a change to the print must be mirrored here. Numbers are decimal: station address
// 1001 gives "phyAddr    : 1001 ".
std::string Block(const EC_T_CFG_SLAVE_INFO& oInfo)
{
    return "venderID   : " + std::to_string(oInfo.dwVendorId) + " \n" + "slaveID    : " +
           std::to_string(oInfo.dwSlaveId) + " \n" + "autoIncAddr: " + std::to_string(oInfo.wAutoIncAddress) +
           " \n" + "phyAddr    : " + std::to_string(oInfo.wStationAddress) + " \n\n";
}

} // namespace

TEST(SlaveConfigInfo, ReadsEveryConfiguredSlaveInBusOrderAndPrintsABlockEach)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
    const EC_T_DWORD dwDefined = ecatGetNumConfiguredSlaves();
    // Keeps the loop below from passing on an empty bus and makes the reads of slaveInfoList[0]
    // valid.
    ASSERT_GE(dwDefined, 7u);

    HostUartCapture(true);
    SlaveConfigInfo oList;
    oRig.oApi.Run([&] {
        oList.readEniInfo();
        return EC_E_NOERROR;
    });
    EXPECT_EQ(HostUartTake(), "");
    ASSERT_EQ(oList.slaveCount, dwDefined);

    std::string oExpected;
    for (EC_T_DWORD dwPos = 0; dwPos < dwDefined; dwPos++) {
        EC_T_CFG_SLAVE_INFO oAtPos;
        // Auto-increment addresses count down from zero with the bus position: 0x10000 - 0 is cut
        // to 0x0000, position 1 gives 0xFFFF and position 2 gives 0xFFFE. EC_FALSE asks for the
        // slave by this address instead of by its station address.
        ASSERT_EQ(ecatGetCfgSlaveInfo(EC_FALSE, (EC_T_WORD)(0x10000 - dwPos), &oAtPos), EC_E_NOERROR);
        const EC_T_CFG_SLAVE_INFO& oRead = oList.slaveInfoList[dwPos];
        EXPECT_EQ(oRead.dwSlaveId, oAtPos.dwSlaveId) << dwPos;
        EXPECT_EQ(oRead.wStationAddress, oAtPos.wStationAddress) << dwPos;
        EXPECT_EQ(oRead.wAutoIncAddress, (EC_T_WORD)(0x10000 - dwPos)) << dwPos;
        EXPECT_EQ(oRead.dwVendorId, oAtPos.dwVendorId) << dwPos;
        oExpected += Block(oAtPos);
    }
    EXPECT_EQ(oList.slaveInfoList[0].dwVendorId, 2u);
    EXPECT_EQ(oList.slaveInfoList[0].wStationAddress, 1001);

    /* a diagnostic at the application's log level: printed at level 4, silent at -v 0's level 0 */
    const EC_T_LOG_PARMS oLogParms = G_aLogParms[0];
    // Up to the restore below there are only EXPECT checks, which do not leave the test, so a
    // mismatch cannot carry the changed log parameters into later tests.
    G_aLogParms[0] = {EC_LOG_LEVEL_INFO, CQuorLogging::LogMsgOsPrintf, nullptr};
    oList.print();
    EXPECT_EQ(ConsoleLines(), oExpected);
    G_aLogParms[0].dwLogLevel = EC_LOG_LEVEL_SILENT;
    oList.print();
    EXPECT_EQ(HostUartTake(), "");
    G_aLogParms[0] = oLogParms;
    HostUartCapture(false);
}

// No rig is built here, so the read has no configuration to draw on. The list must then stay at
// count 0 with a null array, and print has to cope with that state.
TEST(SlaveConfigInfo, WithoutAConfiguredMasterNothingIsReadOrPrinted)
{
    HostUartCapture(true);
    SlaveConfigInfo oList;
    oList.readEniInfo();
    oList.print();
    EXPECT_EQ(oList.slaveCount, 0u);
    EXPECT_EQ(oList.slaveInfoList, nullptr);
    EXPECT_EQ(HostUartTake(), "");
    HostUartCapture(false);
}

// The code is padded to four decimal digits, so 15 reads 0015 and not 000F. Taking the console
// inside the loop compares each line on its own.
TEST(SlaveConfigInfo, ErrorCodesPrintZeroPaddedBetweenStars)
{
    struct Case
    {
        int         nCode;
        const char* szLine;
    };
    const Case aCases[] = {
        {9, "***********  F/W App Error Code:0009 ************ \n"},
        {15, "***********  F/W App Error Code:0015 ************ \n"},
        {1, "***********  F/W App Error Code:0001 ************ \n"},
    };
    HostUartCapture(true);
    for (const Case& oCase : aCases) {
        FwAppError::printError(oCase.nCode);
        EXPECT_EQ(HostUartTake(), oCase.szLine);
    }
    HostUartCapture(false);
}
