/*
 * Diagnostic printing through the exported API: the bus slaves of the
 * embedded ENI's segment after a scan, the configured slaves (mailbox lines,
 * hot-connect membership), the identity searches, and the helpers that need
 * no bus (log buffer flush, the mailbox-transfer error report).
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "AppLogCapture.h"
#include "DiagnosticPrint.h"
#include "EcApi.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"
#include "SlaveNameTables.h"

namespace {

const EC_T_DWORD kStateTimeoutMs  = 15000;
const EC_T_DWORD kVendorBeckhoff  = 2;
const EC_T_DWORD kProductEL2004   = 0x07D43052;
const EC_T_DWORD kProductEK1100   = 0x044C2C52;
// Opens the block of one slave. The tests count slaves by counting this line and cut the output
// into blocks at it, so a change to the printed star line has to be made here as well.
const char* const kStarLine       = "******************************************************************************\n";
const char* const kBanner         = "==================================================\n";

// The search goes on one character after a hit, so overlapping matches count too. For the star
// line this still gives one hit per line, because its closing line feed fits at one position only.
size_t Count(const std::string& oText, const std::string& oPart)
{
    size_t nCount = 0;
    for (size_t nAt = oText.find(oPart); nAt != std::string::npos; nAt = oText.find(oPart, nAt + 1)) {
        nCount++;
    }
    return nCount;
}

/* the text of the block that starts at the n-th star line */
std::string Block(const std::string& oText, size_t nIndex)
{
    size_t nAt = 0;
    for (size_t i = 0; i <= nIndex; i++) {
        // The first search must start at 0, or a star line at the very beginning of the text would
        // be skipped. Later ones start one past the last hit: for nIndex 1 the loop runs twice and
        // stops at the second star line. Too few star lines give an empty string.
        nAt = oText.find(kStarLine, (i == 0) ? 0 : nAt + 1);
        if (nAt == std::string::npos) {
            return "";
        }
    }
    // The block includes its own star line and ends before the next one. The last block runs to
    // the end of the text, so it also takes in whatever was written after the last slave.
    const size_t nEnd = oText.find(kStarLine, nAt + 1);
    return oText.substr(nAt, (nEnd == std::string::npos) ? std::string::npos : nEnd - nAt);
}

/* the master of the embedded ENI in PREOP on its segment: every bus slave scanned */
class DiagnosticOnBus : public ::testing::Test
{
protected:
    // The master is configured before the job task starts, and the task is running while the state
    // request waits for PREOP. A failed ASSERT here keeps the test body from running, but gtest
    // still calls TearDown, so StopJobTask can also be reached without a started task.
    void SetUp() override
    {
        ASSERT_EQ(m_oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_oRig.Configure(), EC_E_NOERROR);
        m_oRig.StartJobTask();
        ASSERT_EQ(m_oRig.oApi.Run([] { return ecatSetMasterState(kStateTimeoutMs, eEcatState_PREOP); }),
                  EC_E_NOERROR);
    }
    void TearDown() override { m_oRig.StopJobTask(); }

    // The value leaves the callable through the captured reference, while Run itself gets
    // EC_E_NOERROR, and it is read after Run has returned. The result type must be default
    // constructible and cannot be void, so callers wrap a void function in a lambda that returns
    // 0.
    template <typename F>
    auto OnApi(F fnCall) -> decltype(fnCall())
    {
        decltype(fnCall()) oResult{};
        m_oRig.oApi.Run([&] {
            oResult = fnCall();
            return EC_E_NOERROR;
        });
        return oResult;
    }

    InterfaceOnBusRig m_oRig;
    AppLogCapture     m_oLog;
};

} // namespace

TEST_F(DiagnosticOnBus, PrintSlaveInfosWritesEveryBusSlaveWithPortsAndConfiguredProcessData)
{
    T_DEMO_THREAD_PARAM* pParm = &m_oLog.oParm;
    EXPECT_TRUE(OnApi([&] { return PrintSlaveInfos(pParm); }));
    const std::string oText     = m_oLog.Text();
    const EC_T_DWORD  dwOnBus   = ztGetNumConnectedSlaves(0);
    // Without a floor the two counts below would also agree on an empty bus, as zero equals zero.
    ASSERT_GE(dwOnBus, 7u);
    EXPECT_EQ(Count(oText, kStarLine), dwOnBus);
    EXPECT_EQ(Count(oText, "Cfg Station Address."), dwOnBus);
    for (const AppLogCapture::Line& oLine : m_oLog.aLines) {
        EXPECT_EQ(oLine.dwLevel, 4u) << oLine.oText;
    }

    EC_T_BUS_SLAVE_INFO oFirst;
    // EC_FALSE makes the next argument an auto-increment address, and 0 is the first slave.
    // Further down EC_TRUE selects by station address, as with 1002.
    ASSERT_EQ(ztGetBusSlaveInfo(0, EC_FALSE, 0, &oFirst), EC_E_NOERROR);
    char achHead[512];
    snprintf(achHead, sizeof(achHead),
             "%sSlave ID............: 0x%08X\n"
             "Bus Index...........: 0\n"
             "Bus AutoInc Address.: 0x0000\n"
             "Bus Station Address.: 0x03e9 (1001)\n"
             "Bus Alias Address...: 0x0000 (   0)\n"
             "Vendor ID...........: 0x00000002 = %s\n"
             "Product Code........: 0x044C2C52 = %s\n",
             kStarLine, (unsigned)oFirst.dwSlaveId, SlaveVendorText(ecvendor_beckhoff),
             SlaveProdCodeText(ecvendor_beckhoff, ecprodcode_beck_EK1100));
    const std::string oCoupler = Block(oText, 0);
    // rfind with position 0 can match at the start only, so this is a prefix check: the star line
    // and the seven lines after it must open the block with nothing in between.
    EXPECT_EQ(oCoupler.rfind(achHead, 0), 0u) << oCoupler;
    /* the coupler: port A to the master, port D on to the next slave, B and C open; no process data */
    char achPorts[512];
    // The ports are printed in the order A, D, B, C, so the ids come from the indices 0, 3, 1, 2
    // of adwPortSlaveIds. A listing in index order would fail here.
    snprintf(achPorts, sizeof(achPorts),
             "Connection at Port A: yes (to 0x%08X)\n"
             "Connection at Port D: yes (to 0x%08X)\n"
             "Connection at Port B: no (to 0x%08X)\n"
             "Connection at Port C: no (to 0x%08X)\n"
             "Line Crossed........: no\n"
             "Cfg Station Address.: 0x03e9 (1001)\n",
             (unsigned)oFirst.adwPortSlaveIds[0], (unsigned)oFirst.adwPortSlaveIds[3],
             (unsigned)oFirst.adwPortSlaveIds[1], (unsigned)oFirst.adwPortSlaveIds[2]);
    // One joined search string proves that the build line, the ports, the line-crossed line and
    // the configured address follow one another directly.
    EXPECT_NE(oCoupler.find(std::string("Build: ") + std::to_string(oFirst.wESCBuild) + "\n" + achPorts),
              std::string::npos)
        << oCoupler;
    EXPECT_EQ(oCoupler.find("PD "), std::string::npos) << oCoupler;

    /* an output terminal: only its output area, byte and bit of its bit offset */
    EC_T_CFG_SLAVE_INFO oOut;
    ASSERT_EQ(ztGetCfgSlaveInfo(0, EC_TRUE, 1002, &oOut), EC_E_NOERROR);
    // Guards the check that follows: the terminal must really have output data. The offset is
    // counted in bits, so a value of 12 would be printed as 1.4, byte 1 and bit 4.
    ASSERT_NE(oOut.dwPdSizeOut, 0u);
    const std::string oOutputs = Block(oText, 1);
    EXPECT_NE(oOutputs.find("PD OUT   Byte.Bit offset: " + std::to_string(oOut.dwPdOffsOut / 8) + "." +
                            std::to_string(oOut.dwPdOffsOut % 8) + "   Size: " + std::to_string(oOut.dwPdSizeOut) +
                            " bits\n"),
              std::string::npos)
        << oOutputs;
    EXPECT_EQ(oOutputs.find("PD IN"), std::string::npos) << oOutputs;
}

TEST_F(DiagnosticOnBus, PrintBusSlavesInfoFramesTheSlavesWithBannersAndPutsLineCrossedBeforeThePorts)
{
    T_DEMO_THREAD_PARAM* pParm = &m_oLog.oParm;
    OnApi([&] {
        PrintBusSlavesInfo(pParm);
        return 0;
    });
    const std::string oText = m_oLog.Text();
    EXPECT_EQ(oText.rfind(std::string(kBanner) + "=== Bus slaves ===================================\n" + kBanner, 0),
              0u);
    EXPECT_EQ(oText.substr(oText.size() - strlen(kBanner)), kBanner);
    EXPECT_EQ(Count(oText, kStarLine), ztGetNumConnectedSlaves(0));
    EXPECT_EQ(Count(oText, "Cfg Station Address"), 0u);
    EXPECT_EQ(Count(oText, "PD "), 0u);
    // Here the line-crossed line carries a trailing space and an empty line and stands before port
    // A; PrintSlaveInfos writes it after port C without either.
    EXPECT_NE(oText.find("Line Crossed........: no \n\nConnection at Port A: yes"), std::string::npos);
}

TEST_F(DiagnosticOnBus, PrintCfgSlavesInfoListsMailboxesAndMandatorySlaves)
{
    T_DEMO_THREAD_PARAM* pParm = &m_oLog.oParm;
    OnApi([&] {
        PrintCfgSlavesInfo(pParm);
        return 0;
    });
    const std::string oText = m_oLog.Text();
    EXPECT_EQ(oText.rfind(std::string(kBanner) + "=== Config slaves ================================\n" + kBanner, 0),
              0u);
    const EC_T_DWORD dwDefined = ecatGetNumConfiguredSlaves();
    EXPECT_EQ(Count(oText, kStarLine), dwDefined);
    /* no hot-connect groups: every slave is mandatory and present */
    EXPECT_EQ(Count(oText, "Slave is optional  : No\n"), dwDefined);
    EXPECT_EQ(Count(oText, "Slave is present   : Yes\n"), dwDefined);

    /* the analog output terminal speaks CoE only: its protocol line is followed by an empty line */
    EC_T_CFG_SLAVE_INFO oCoe;
    ASSERT_EQ(ztGetCfgSlaveInfo(0, EC_TRUE, 1006, &oCoe), EC_E_NOERROR);
    ASSERT_EQ(oCoe.dwMbxSupportedProtocols, 4u);
    // The blocks follow the station addresses from 1001 on, so 1006 is at index 5.
    const std::string oBlock = Block(oText, 5);
    char              achMbx[256];
    snprintf(achMbx, sizeof(achMbx), "Protocol supported: CoE \n\nMailbox size   out: %06d / in: %06d\n",
             (int)oCoe.dwMbxOutSize, (int)oCoe.dwMbxInSize);
    EXPECT_NE(oBlock.find("Bus Station Address.: 0x03ee (1006)\n"), std::string::npos) << oBlock;
    EXPECT_NE(oBlock.find(achMbx), std::string::npos) << oBlock;
    EXPECT_EQ(oBlock.find("BootMbx"), std::string::npos) << oBlock;
    /* the coupler has no mailbox */
    EXPECT_NE(Block(oText, 0).find("Mailbox supported  : No\nSlave is optional  : No\n"), std::string::npos);
}

TEST_F(DiagnosticOnBus, FindsTheNthSlaveOfAnIdentityOnTheBusAndInTheConfiguration)
{
    struct Case
    {
        EC_T_DWORD dwInstance;
        EC_T_DWORD dwProduct;
        EC_T_BOOL  bFound;
        EC_T_WORD  wStation;
    };
    // dwInstance counts matching slaves from 0: two slaves of this product stand at 1002 and 1003,
    // so instance 2 finds none. 0xBEEF is what wStation holds before the call, so a miss has to
    // leave the output as it was.
    const Case aCases[] = {
        {0, kProductEL2004, EC_TRUE, 1002},
        {1, kProductEL2004, EC_TRUE, 1003},
        {2, kProductEL2004, EC_FALSE, 0xBEEF},
        {0, kProductEK1100, EC_TRUE, 1001},
        {0, 0x12345678, EC_FALSE, 0xBEEF},
    };
    T_DEMO_THREAD_PARAM* pParm = &m_oLog.oParm;
    for (const Case& oCase : aCases) {
        for (const bool bCfg : {false, true}) {
            EC_T_WORD       wStation = 0xBEEF;
            const EC_T_BOOL bFound   = OnApi([&] {
                return bCfg ? FindCfgSlaveGetFixedAddr(pParm, oCase.dwInstance, kVendorBeckhoff, oCase.dwProduct,
                                                       &wStation)
                            : FindSlaveGetFixedAddr(pParm, oCase.dwInstance, kVendorBeckhoff, oCase.dwProduct,
                                                    &wStation);
            });
            EXPECT_EQ(bFound, oCase.bFound) << oCase.dwInstance << " " << bCfg;
            EXPECT_EQ(wStation, oCase.wStation) << oCase.dwInstance << " " << bCfg;
        }
    }
    EXPECT_EQ(m_oLog.Text(), "");
}

TEST(DiagnosticPrint, SlavesOfAHotConnectGroupAreOptionalThoseOfGroupZeroAreNot)
{
    /* the embedded ENI with its last slave made a hot-connect group of its own */
    std::string  oEni((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    // Inserting before the last closing tag puts the element inside the last slave; the others
    // keep group index 0.
    const size_t nLastSlaveEnd = oEni.rfind("</Slave>");
    ASSERT_NE(nLastSlaveEnd, std::string::npos);
    oEni.insert(nLastSlaveEnd, "<HotConnect><GroupName>Tool</GroupName><GroupMemberCnt>1</GroupMemberCnt></HotConnect>\n");

    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    // The changed text is configured directly instead of through the rig's Configure. No job task
    // and no state change are needed, because the listing is taken from the configuration.
    ASSERT_EQ(oRig.oApi.Run([&] {
                  return ecatConfigureMaster(eCnfType_Data, (EC_T_BYTE*)&oEni[0], (EC_T_DWORD)oEni.size());
              }),
              EC_E_NOERROR);
    AppLogCapture oLog;
    oRig.oApi.Run([&] {
        PrintCfgSlavesInfo(&oLog.oParm);
        return 0;
    });
    const std::string oText     = oLog.Text();
    const EC_T_DWORD  dwDefined = ecatGetNumConfiguredSlaves();
    for (EC_T_DWORD dwPos = 0; dwPos < dwDefined; dwPos++) {
        EC_T_CFG_SLAVE_INFO oCfg;
        // Auto-increment addresses count down from 0: position 0 gives 0x10000, which the cast
        // cuts to 0, position 1 gives 0xFFFF and position 2 gives 0xFFFE.
        ASSERT_EQ(ztGetCfgSlaveInfo(0, EC_FALSE, (EC_T_WORD)(0x10000 - dwPos), &oCfg), EC_E_NOERROR);
        const bool bLast = (dwPos + 1 == dwDefined);
        EXPECT_EQ(oCfg.dwHCGroupIdx != 0, bLast) << dwPos;
        EXPECT_NE(Block(oText, dwPos).find(bLast ? "Slave is optional  : Yes\n" : "Slave is optional  : No\n"),
                  std::string::npos)
            << Block(oText, dwPos);
    }
}

TEST(DiagnosticPrint, WithoutABusTheWalksWriteOnlyTheirBanners)
{
    AppLogCapture oLog;
    // A walk over no slaves counts as success and writes nothing, not even a banner.
    EXPECT_TRUE(PrintSlaveInfos(&oLog.oParm));
    EXPECT_EQ(oLog.Text(), "");
    PrintBusSlavesInfo(&oLog.oParm);
    EXPECT_EQ(oLog.Text(), std::string(kBanner) + "=== Bus slaves ===================================\n" + kBanner +
                               kBanner);
    EC_T_WORD wStation = 7;
    EXPECT_FALSE(FindSlaveGetFixedAddr(&oLog.oParm, 0, kVendorBeckhoff, kProductEK1100, &wStation));
    EXPECT_EQ(wStation, 7);
}

TEST(DiagnosticPrint, LinesAreWrittenOnlyUpToTheLogLevel)
{
    AppLogCapture oLog(EC_LOG_LEVEL_ERROR);
    PrintBusSlavesInfo(&oLog.oParm);
    EXPECT_EQ(oLog.Text(), "");
    EC_T_MBXTFER oTfer;
    memset(&oTfer, 0, sizeof(oTfer));
    // The transfer has already failed, so there is no wait. The code in the line comes from the
    // argument: dwErrorCode in the record is still 0 from the memset.
    oTfer.eTferStatus = eMbxTferStatus_TferReqError;
    HandleMbxTferReqError(&oLog.oParm, "CoE upload", 0x98110010, &oTfer);
    EXPECT_EQ(oLog.Text(), std::string("CoE upload: MbxTferReqError: ") + ecatGetText(0x98110010) + " (0x98110010)\n");
}

TEST(DiagnosticPrint, FlushLogBufferWritesTheTextWithTwoLineFeedsAndEmptiesTheBuffer)
{
    AppLogCapture oLog;
    char          achBuffer[4096] = "slave 3 answered";
    FlushLogBuffer(&oLog.oParm, achBuffer);
    ASSERT_EQ(oLog.aLines.size(), 1u);
    EXPECT_EQ(oLog.aLines[0].oText, "slave 3 answered\n\n");
    EXPECT_EQ(oLog.aLines[0].dwLevel, 4u);
    EXPECT_EQ(achBuffer[0], '\0');
    // The first flush left a zero in the first byte, so this one finds an empty text and adds no
    // line.
    FlushLogBuffer(&oLog.oParm, achBuffer);
    EXPECT_EQ(oLog.aLines.size(), 1u);

    /* a full buffer gets no line feed and is not read past its end */
    memset(achBuffer, 'x', sizeof(achBuffer));
    FlushLogBuffer(&oLog.oParm, achBuffer);
    ASSERT_EQ(oLog.aLines.size(), 2u);
    EXPECT_EQ(oLog.aLines[1].oText.size(), 4095u + 1u);
}

TEST(DiagnosticPrint, MailboxErrorReportWaitsForAPendingTransferAtMostTwentySeconds)
{
    struct Case
    {
        EC_T_MBXTFER_STATUS eStatus;
        EC_T_DWORD          dwError;
        size_t              nWaitLines;
        const char*         szLast;
    };
    // Nothing completes the transfer, so a pending one uses up all ten waits of 2000 ms, 20000 ms
    // together, and ends with the timeout line, which makes eleven lines. An error code given
    // along with a pending state changes nothing. A finished transfer without an error neither
    // waits nor logs.
    const Case aCases[] = {
        {eMbxTferStatus_TferDone, 0, 0, nullptr},
        {eMbxTferStatus_Pend, 0, 10, "SDO: timeout waiting for mailbox transfer response\n"},
        {eMbxTferStatus_Pend, 0x98110010, 10, "SDO: timeout waiting for mailbox transfer response\n"},
    };
    for (const Case& oCase : aCases) {
        AppLogCapture oLog;
        EC_T_MBXTFER  oTfer;
        memset(&oTfer, 0, sizeof(oTfer));
        oTfer.eTferStatus      = oCase.eStatus;
        const EC_T_DWORD dwT0 = OsQueryMsecCount();
        HandleMbxTferReqError(&oLog.oParm, "SDO", oCase.dwError, &oTfer);
        EXPECT_EQ(OsQueryMsecCount() - dwT0, oCase.nWaitLines * 2000u);
        ASSERT_EQ(oLog.aLines.size(), oCase.nWaitLines + (oCase.szLast ? 1 : 0));
        for (size_t i = 0; i < oCase.nWaitLines; i++) {
            EXPECT_EQ(oLog.aLines[i].oText, "SDO: waiting for mailbox transfer response\n");
            EXPECT_EQ(oLog.aLines[i].dwLevel, 2u);
        }
        if (oCase.szLast != nullptr) {
            EXPECT_EQ(oLog.aLines.back().oText, oCase.szLast);
        }
    }
}
