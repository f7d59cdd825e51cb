/*
 * Whole object dictionaries walked and logged: the simulated analog output
 * terminal's (with a diagnosis message in its history) and the master's own,
 * with every value uploaded; and the walk's argument checks and stop flag.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "AppLogCapture.h"
#include "CoeObjectDictionary.h"
#include "EcApi.h"
#include "InterfaceOnBusRig.h"
#include "HostPlatform.h"
#include "SimCoeDictionaryBuilder.h"
#include "SimSdoServer.h"

namespace {

const EC_T_DWORD kStateTimeoutMs = 15000;
const EC_T_DWORD kSdoTimeoutMs   = 2000;
const EC_T_DWORD kAnalogSlave    = 5; /* EL4132: configured slave and segment position 5 */

size_t Count(const std::string& oText, const std::string& oPart)
{
    size_t nCount = 0;
    for (size_t nAt = oText.find(oPart); nAt != std::string::npos; nAt = oText.find(oPart, nAt + 1)) {
        nCount++;
    }
    return nCount;
}

/* the log as the logger prints it: every line ends with a line feed; one more in front */
std::string Printed(const AppLogCapture& oLog)
{
    std::string oText = "\n";
    for (const AppLogCapture::Line& oLine : oLog.aLines) {
        oText += oLine.oText;
        if (oLine.oText.empty() || oLine.oText.back() != '\n') {
            oText += "\n";
        }
    }
    return oText;
}

class CoeObjectDictionaryOnBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_oRig.Configure(), EC_E_NOERROR);
        m_oRig.StartJobTask();
        ASSERT_EQ(m_oRig.oApi.Run([] { return ecatSetMasterState(kStateTimeoutMs, eEcatState_PREOP); }),
                  EC_E_NOERROR);
        m_oLog.oParm.nVerbose = 2;
    }
    void TearDown() override { m_oRig.StopJobTask(); }

    EC_T_DWORD Walk(EC_T_DWORD dwNode, EC_T_BOOL bUpload, EC_T_DWORD dwTimeout = kSdoTimeoutMs)
    {
        return m_oRig.oApi.Run([&] {
            return CoeReadObjectDictionary(&m_oLog.oParm, &m_bStop, dwNode, bUpload, dwTimeout);
        });
    }
    /* every object of the complete list was described, once, in the list's order */
    static void ExpectEveryObjectDescribed(const std::string& oText)
    {
        const size_t nList = oText.find("Complete OD list:\n");
        const size_t nRx   = oText.find("RX PDO Mappable Objects:\n");
        ASSERT_NE(nList, std::string::npos);
        ASSERT_NE(nRx, std::string::npos);
        std::istringstream oListWords(oText.substr(nList + 18, nRx - nList - 18));
        std::vector<std::string> aListed;
        for (std::string oWord; oListWords >> oWord;) {
            for (char& ch : oWord) {
                ch = (char)tolower(ch);
            }
            aListed.push_back(oWord);
        }
        std::istringstream oLines(oText);
        std::vector<std::string> aDescribed;
        for (std::string oLine; std::getline(oLines, oLine);) {
            if (oLine.find(": type 0x") != std::string::npos) {
                aDescribed.push_back(oLine.substr(0, 4));
            }
        }
        EXPECT_GT(aListed.size(), 5u);
        EXPECT_EQ(aListed, aDescribed);
    }

    InterfaceOnBusRig m_oRig;
    AppLogCapture     m_oLog;
    EC_T_BOOL         m_bStop = EC_FALSE;
};

TEST_F(CoeObjectDictionaryOnBus, TheAnalogTerminalsDictionaryWalkedWithValuesAndItsDiagnosisMessage)
{
    /* a message in the terminal's history: "Bus scan successful - %d slaves found" with 3 */
    SimCoeDictionaryBuilder::PushDiagMessage(*m_oRig.pSegment->Slave(kAnalogSlave).Dictionary(),
                                             {0x01, 0x00, 0x00, 0xE0, 0x01, 0x01, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0x06, 0x00, 0x03, 0x00});
    ASSERT_EQ(Walk(kAnalogSlave, EC_TRUE), EC_E_NOERROR);
    const std::string oText = Printed(m_oLog);
    ExpectEveryObjectDescribed(oText);
    EXPECT_NE(oText.find("****                  OBJECT DESCRIPTION                 ****\n"), std::string::npos);
    /* identity: a record with its entries, their access and the values the terminal has */
    EXPECT_NE(oText.find("\n1018 "), std::string::npos) << oText;
    EXPECT_NE(oText.find("1018:1 DWRD: 0x00000002"), std::string::npos) << oText;
    EXPECT_NE(oText.find("1018:2 DWRD: 0x10243052"), std::string::npos) << oText;
    EXPECT_NE(oText.find("1018:0 BYTE: 0x04"), std::string::npos) << oText;
    const size_t nName = oText.find("1008:0 STRG: ");
    EXPECT_NE(oText.find("EL4132", nName), std::string::npos) << oText;
    EXPECT_NE(oText.find("1018:1 Vendor"), std::string::npos) << oText;
    /* the message decoded */
    EXPECT_NE(oText.find("DIAG # 0xe0000001 type <WARN> Text 0x202"), std::string::npos) << oText;
    EXPECT_NE(oText.find("DIAG(WARN): Bus scan successful - 3 slaves found\n"), std::string::npos) << oText;
    EXPECT_EQ(oText.find("Error in"), std::string::npos) << oText;
}

TEST_F(CoeObjectDictionaryOnBus, TheMastersOwnDictionaryWalkedWithValues)
{
    ASSERT_EQ(Walk(COE_OD_MASTER_NODE, EC_TRUE), EC_E_NOERROR);
    const std::string oText = Printed(m_oLog);
    ExpectEveryObjectDescribed(oText);
    EXPECT_NE(oText.find("\n1018 "), std::string::npos) << oText;
    EXPECT_NE(oText.find("\n10f3 "), std::string::npos) << oText;
    /* the master's history holds messages of its own start, decoded with the state names they name */
    EXPECT_NE(oText.find("DIAG(INFO): Master state changed from <INIT> to <PREOP>\n"), std::string::npos) << oText;
    EXPECT_NE(oText.find("1008:0 STRG: Zentrel\n"), std::string::npos) << oText;
    /* objects whose sub-index 0 does not bound them end at the first sub-index the master does not have */
    EXPECT_EQ(Count(oText, "Error in"), Count(oText, "Error in ztCoeGetEntryDesc: MbxTferReqError: ERROR SDO: "
                                                     "Sub-index does not exist (0x98110053)"))
        << oText;
}

TEST_F(CoeObjectDictionaryOnBus, ArgumentsAndTheStopFlag)
{
    EXPECT_EQ(Walk(kAnalogSlave, EC_FALSE, 0), EC_E_INVALIDPARM);
    EXPECT_EQ(CoeReadObjectDictionary(nullptr, &m_bStop, kAnalogSlave, EC_FALSE, 10), EC_E_INVALIDPARM);
    EXPECT_EQ(CoeReadObjectDictionary(&m_oLog.oParm, nullptr, kAnalogSlave, EC_FALSE, 10), EC_E_INVALIDPARM);
    EXPECT_TRUE(m_oLog.aLines.empty());

    /* stopped before the first object: the lists only */
    m_bStop = EC_TRUE;
    EXPECT_EQ(Walk(kAnalogSlave, EC_TRUE), EC_E_NOERROR);
    const std::string oText = Printed(m_oLog);
    EXPECT_NE(oText.find("TX PDO Mappable Objects:\n"), std::string::npos);
    EXPECT_EQ(oText.find("type 0x"), std::string::npos) << oText;

    /* a node that is not there ends the walk with its status */
    m_bStop = EC_FALSE;
    EXPECT_NE(Walk(100, EC_FALSE), EC_E_NOERROR);
}

TEST_F(CoeObjectDictionaryOnBus, SlavesThatRefuseOrNeverAnswerEndTheWalkWithTheirStatus)
{
    SimSdoServer* pServer = m_oRig.pSegment->Slave(kAnalogSlave).SdoServer();
    ASSERT_NE(pServer, nullptr);
    /* the job task carries the segment's mailbox traffic: held while the knobs change */
    auto SetKnobs = [&](EC_T_DWORD dwAbortCode, bool bNoAnswer) {
        m_oRig.StopJobTask();
        pServer->Knobs().dwAbortCode = dwAbortCode;
        pServer->Knobs().bNoAnswer   = bNoAnswer;
        m_oRig.StartJobTask();
    };
    /* every request refused: the object list fails, the walk ends with its status */
    SetKnobs(0x06020000, false);
    EXPECT_NE(Walk(kAnalogSlave, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(Printed(m_oLog).find("type 0x"), std::string::npos);
    EXPECT_NE(Printed(m_oLog).find("CoeReadObjectDictionary: Error in ztCoeGetODList(ALL)"), std::string::npos);
    /* no answer at all: the list request ends with its time-out, and so does the walk */
    SetKnobs(0, true);
    m_oLog.Clear();
    EXPECT_EQ(Walk(kAnalogSlave, EC_TRUE, 500), EC_E_TIMEOUT);
    EXPECT_LT(m_oRig.oApi.LastCallUs(), 25000000u) << "the request's time-out and the 20 s of the report at most";
    SetKnobs(0, false);
}

} // namespace
