/*
 * The notification handler: fed hand-made notification records for its
 * texts, bounds and faults, and registered as a client of a master on the
 * simulated segment for the notifications the master raises itself.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "AppLogCapture.h"
#include "EcApi.h"
#include "EmNotification.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"
#include "QuorLogging.h"

namespace {

/* a handler of instance 0 whose log parameters are the capture's */
class NotificationTest : public ::testing::Test
{
protected:
    // m_pNot is built by its member initializer before this body runs, so the handler exists
    // before entry 0 is replaced. That works because GetLogParms gives a pointer to the entry
    // itself, through which the later swap is seen.
    NotificationTest() : m_oSaved(G_aLogParms[0]) { G_aLogParms[0] = m_oLog.oParm.LogParms; }
    // The entry is restored before the members are destroyed, so the global table does not keep
    // the parameters of a capture that is gone.
    ~NotificationTest() override { G_aLogParms[0] = m_oSaved; }

    /* one notification with the bytes of a record */
    template <typename T>
    EC_T_DWORD Notify(EC_T_DWORD dwCode, const T& oRecord, EC_T_DWORD dwSize = (EC_T_DWORD)sizeof(T))
    {
        // The whole record is copied, while dwSize is what the handler is told: a smaller value
        // plays a shortened record. The handler works on this copy, so a test that wants to see
        // what it wrote reads m_aBuffer, not its own variable.
        m_aBuffer.assign((const EC_T_BYTE*)&oRecord, (const EC_T_BYTE*)&oRecord + sizeof(T));
        return NotifyBytes(dwCode, dwSize);
    }
    // NotifyWrapper is static and finds its object through pCallerData; on the bus the same
    // pointer is given to ecatRegisterClient.
    EC_T_DWORD NotifyBytes(EC_T_DWORD dwCode, EC_T_DWORD dwSize)
    {
        EC_T_NOTIFYPARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        oParms.pCallerData = m_pNot.get();
        oParms.pbyInBuf    = m_aBuffer.data();
        oParms.dwInBufSize = dwSize;
        return CEmNotification::NotifyWrapper(dwCode, &oParms);
    }
    /* an error notification: the header, then the record */
    template <typename T>
    EC_T_DWORD NotifyError(EC_T_DWORD dwCode, const T& oDesc, const char* szErrorInfo = "")
    {
        EC_T_ERROR_NOTIFICATION_DESC oErr;
        memset(&oErr, 0, sizeof(oErr));
        oErr.dwNotifyErrorCode = dwCode;
        // strnlen bounds the copy, so a text as long as the field arrives without a terminating
        // zero. A shorter one is ended by the zeros of the memset.
        memcpy(oErr.achErrorInfo, szErrorInfo, strnlen(szErrorInfo, sizeof(oErr.achErrorInfo)));
        memcpy(&oErr.desc, &oDesc, sizeof(oDesc));
        // The size covers the header and this one record, not the whole descriptor, so the handler
        // is told exactly how much of desc is filled.
        return Notify(dwCode, oErr, EC_ERROR_NOTIFICATION_HDR_LEN + (EC_T_DWORD)sizeof(T));
    }
    /* moves the time far past any earlier window, then arms a new one */
    void StartWindow()
    {
        // A window lasts five seconds, so a minute is well past it. The notification sent next
        // finds the old window over and starts a new one at the present time, from which the test
        // counts.
        HostTimeAdvanceMs(60000);
        EC_T_DWORD dwNone = 0;
        Notify(EC_NOTIFY_MASTER_RED_FOREIGN_SRC_MAC, dwNone);
    }
    size_t Lines(const std::string& oPart) const
    {
        size_t n = 0;
        for (const AppLogCapture::Line& oLine : m_oLog.aLines) {
            n += (oLine.oText.find(oPart) != std::string::npos) ? 1 : 0;
        }
        return n;
    }

    // The capture is declared first and so is destroyed last, after the handler that logs into it.
    AppLogCapture                    m_oLog;
    EC_T_LOG_PARMS                   m_oSaved;
    std::unique_ptr<CEmNotification> m_pNot{new CEmNotification(0, EC_FALSE)};
    std::vector<EC_T_BYTE>           m_aBuffer;
};

EC_T_SLAVE_PROP Slave(EC_T_WORD wStation, EC_T_WORD wAutoInc, const char* szName)
{
    EC_T_SLAVE_PROP oProp;
    EcSlavePropSet(&oProp, wStation, wAutoInc, szName);
    return oProp;
}

// A mismatch behind slave 1002 with a known bus identity, EK1100, and a configured one whose
// vendor is known and whose product 3 is not. The tests rely on that for the names in the expected
// and found lines.
EC_T_SB_MISMATCH_DESC Mismatch(EC_T_WORD wPrevAInc, EC_T_WORD wBusAInc)
{
    EC_T_SB_MISMATCH_DESC oMismatch;
    memset(&oMismatch, 0, sizeof(oMismatch));
    oMismatch.wPrevFixedAddress = 1002;
    oMismatch.wPrevPort         = 3;
    oMismatch.wPrevAIncAddress  = wPrevAInc;
    oMismatch.wBusAIncAddress   = wBusAInc;
    oMismatch.dwBusVendorId     = 2;
    oMismatch.dwBusProdCode     = 0x044C2C52;
    oMismatch.dwCfgVendorId     = 0x0B7D;
    oMismatch.dwCfgProdCode     = 3;
    return oMismatch;
}

} // namespace

TEST(EmNotification, SlaveStateTextsStayInsideTheStateNames)
{
    struct Case
    {
        EC_T_WORD   wAlStatus;
        const char* szText;
    };
    // The low four bits select the state and 0x10 adds ERROR; the other bits set here have no
    // effect. 0xFF32 gives state 2 with 0x10 set, PREOP ERROR, and 0xFF22 the same state without
    // it. 0x05 gives Unknown Text, unlike 0x00 and 0x0F, which give UNKNOWN.
    const Case aCases[] = {
        {0x01, "INIT"},          {0x02, "PREOP"},         {0x03, "BOOTSTRAP"},     {0x04, "SAFEOP"},
        {0x08, "OP"},            {0x12, "PREOP ERROR"},   {0x14, "SAFEOP ERROR"},  {0x18, "OP ERROR"},
        {0x10, "UNKNOWN ERROR"}, {0x00, "UNKNOWN"},       {0x0F, "UNKNOWN"},       {0x19, "UNKNOWN ERROR"},
        {0x1F, "UNKNOWN ERROR"}, {0xFF32, "PREOP ERROR"}, {0xFF22, "PREOP"},        {0x05, "Unknown Text"},
    };
    for (const Case& oCase : aCases) {
        EXPECT_STREQ(CEmNotification::ecatSlaveStateText(oCase.wAlStatus), oCase.szText) << oCase.wAlStatus;
    }
}

TEST_F(NotificationTest, NotificationsAreLoggedWithTheTableTextsAtTheirLevels)
{
    EC_T_STATECHANGE oChange = {eEcatState_INIT, eEcatState_PREOP};
    Notify(EC_NOTIFY_STATECHANGED, oChange);
    EC_T_SB_STATUS_NTFY_DESC oScan = {0, 8};
    Notify(EC_NOTIFY_SB_STATUS, oScan);
    EC_T_SLAVE_STATECHANGED_NTFY_DESC oSlave = {Slave(1002, 0xFFFF, "Term 2"), eEcatState_SAFEOP};
    Notify(EC_NOTIFY_SLAVE_STATECHANGED, oSlave);
    EC_T_SLAVE_ERROR_INFO_DESC oErrInfo = {Slave(1002, 0xFFFF, "Term 2"), 0x12, 0x1B};
    NotifyError(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, oErrInfo);
    EC_T_MBOX_SDO_ABORT_DESC oAbort;
    memset(&oAbort, 0, sizeof(oAbort));
    oAbort.SlaveProp   = Slave(1006, 0xFFFB, "Term 6");
    oAbort.dwErrorCode = 0x9811004A;
    oAbort.wObjIndex   = 0x8000;
    oAbort.bySubIndex  = 2;
    NotifyError(EC_NOTIFY_MBSLAVE_COE_SDO_ABORT, oAbort);
    EC_T_WKCERR_DESC oWkc;
    memset(&oWkc, 0, sizeof(oWkc));
    oWkc.SlaveProp = Slave(1003, 0xFFFE, "Term 3");
    oWkc.byCmd     = 5;
    // The upper half of dwAddr is the station address, 0x03EB for 1003. The actual working counter
    // stays 0 from the memset, which gives the act/set pair 0/1.
    oWkc.dwAddr    = 0x03EB0130;
    oWkc.wWkcSet   = 1;
    NotifyError(EC_NOTIFY_COE_MBXSND_WKC_ERROR, oWkc);
    EC_T_DWORD dwNone = 0;
    // No text of its own is expected for this code: the handler falls back to the name and number,
    // at level 2 and with a line feed that the other texts in this test lack.
    Notify(EC_NOTIFY_SLAVE_APPEARS, dwNone);

    const std::vector<AppLogCapture::Line> aExpected = {
        {4, "Master state changed from <INIT> to <PREOP>"},
        {4, "Bus scan successful - 8 slaves found"},
        {4, "Slave 1002: state changed to <SAFEOP>"},
        {2, "Slave error \"Term 2\": - EtherCAT address=1002 - State <PREOP ERROR>(0x12), control status <Sync "
            "manager watchdog>(0x1b)"},
        {2, "SDO abort - Slave Term 6: - EtherCAT address=1006 - ERROR SDO: Object does not exist in object "
            "dictionary (0x9811004a) - Index=0x8000 SubIndex=0x2"},
        {2, "CoE mbox send working counter error - Slave Term 3: - EtherCAT address=1003 - Command: FPWR - "
            "Logical/Physical address: 0x3eb0130, WKC act/set=0/1"},
        {2, "ecatNotify: name = EC_NOTIFY_SLAVE_APPEARS code = 0x40006\n"},
    };
    // A different count must stop the test here, as the loop indexes the captured lines by the
    // number of expected ones.
    ASSERT_EQ(m_oLog.aLines.size(), aExpected.size()) << m_oLog.Text();
    for (size_t i = 0; i < aExpected.size(); i++) {
        EXPECT_EQ(m_oLog.aLines[i].oText, aExpected[i].oText) << i;
        EXPECT_EQ(m_oLog.aLines[i].dwLevel, aExpected[i].dwLevel) << i;
    }
}

TEST_F(NotificationTest, AFailedBusScanIsReportedAsAnErrorNotAsSuccess)
{
    EC_T_SB_STATUS_NTFY_DESC oScan = {0x9811001E, 6};
    Notify(EC_NOTIFY_SB_STATUS, oScan);
    ASSERT_EQ(m_oLog.aLines.size(), 1u);
    EXPECT_EQ(m_oLog.aLines[0].oText, "Scan Bus returned with error: Bus configuration mismatch (0x9811001e)\n");
    EXPECT_EQ(m_oLog.aLines[0].dwLevel, 2u);
    EXPECT_EQ(Lines("successful"), 0u);
}

TEST_F(NotificationTest, ValuesFromTheBusNeverIndexPastTheirTextTables)
{
    /* states and AL status codes out of range, unterminated texts, counts beyond the record */
    EC_T_SLAVE_STATECHANGED_NTFY_DESC oSlave = {Slave(1001, 0, "Term 1"), (EC_T_STATE)0x12};
    Notify(EC_NOTIFY_SLAVE_STATECHANGED, oSlave);
    EC_T_SLAVE_ERROR_INFO_DESC oErrInfo = {Slave(1001, 0, "Term 1"), 0x19, 0x1234};
    NotifyError(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, oErrInfo);
    EC_T_SLAVES_ERROR_DESC oErrors;
    memset(&oErrors, 0, sizeof(oErrors));
    oErrors.wCount        = 1;
    // An entry of the collective record carries a station address but no name, so the name comes
    // out empty. 0x1F also yields a different text here than from ecatSlaveStateText, which gives
    // UNKNOWN ERROR for it.
    oErrors.SlaveError[0] = {1004, 0x1F, 0x400, 0};
    NotifyError(EC_NOTIFY_SLAVES_ERROR_STATUS, oErrors);
    EC_T_SLAVE_UNEXPECTED_STATE_DESC oUnexpected = {Slave(1005, 0xFFFC, "Term 5"), (EC_T_STATE)9,
                                                    (EC_T_STATE)0x7FFFFFFF};
    NotifyError(EC_NOTIFY_SLAVE_UNEXPECTED_STATE, oUnexpected);
    EC_T_MBOX_FOE_ABORT_DESC oFoe;
    memset(&oFoe, 0, sizeof(oFoe));
    oFoe.SlaveProp   = Slave(1007, 0xFFFA, "Term 7");
    oFoe.dwErrorCode = 0x98110061;
    // Fills the field to its last byte, so no zero ends it; the expected text is 80 characters
    // followed directly by the error code.
    memset(oFoe.achErrorString, 'x', sizeof(oFoe.achErrorString));
    NotifyError(EC_NOTIFY_FOE_MBSLAVE_ERROR, oFoe);
    EC_T_FRAME_RSPERR_DESC oRsp = {EC_TRUE, eRspErr_NO_RESPONSE, 3, 4};
    // Error information that is not empty adds a line of its own, so the six notifications of this
    // test give seven lines.
    NotifyError(EC_NOTIFY_FRAME_RESPONSE_ERROR, oRsp, "12345678");

    const std::vector<std::string> aExpected = {
        "Slave 1001: state changed to <UNKNOWN>",
        "Slave error \"Term 1\": - EtherCAT address=1001 - State <UNKNOWN ERROR>(0x19), control status <Unknown "
        "Text>(0x1234)",
        "Slave error \"\": - EtherCAT address=1004 - State <INVALID STATE VALUE!!! ERROR>(0x1f), control status "
        "<Unknown Text>(0x400)",
        "Unexpected state - Slave Term 5: - EtherCAT address=1005 - Current state=<UNKNOWN> - Expected=<UNKNOWN>",
        "FoE abort - Slave Term 7: - EtherCAT address=1007 - " + std::string(80, 'x') + " (0x98110061)",
        "No response on cyclic Ethernet frame",
        "Additional error information: 12345678",
    };
    ASSERT_EQ(m_oLog.aLines.size(), aExpected.size()) << m_oLog.Text();
    for (size_t i = 0; i < aExpected.size(); i++) {
        EXPECT_EQ(m_oLog.aLines[i].oText, aExpected[i]) << i;
    }
}

TEST_F(NotificationTest, CollectiveRecordsPrintOnlyTheEntriesTheirBufferHolds)
{
    EC_T_SLAVES_STATECHANGED_NTFY_DESC oColl;
    memset(&oColl, 0, sizeof(oColl));
    oColl.wCount         = 500;
    oColl.SlaveStates[0] = {1001, 2};
    oColl.SlaveStates[1] = {1002, 4};
    // Room for exactly two entries against a count of 500: the smaller of the two decides.
    const EC_T_DWORD dwTwo =
        (EC_T_DWORD)(offsetof(EC_T_SLAVES_STATECHANGED_NTFY_DESC, SlaveStates) + 2 * sizeof(oColl.SlaveStates[0]));
    Notify(EC_NOTIFY_SLAVES_STATECHANGED, oColl, dwTwo);
    EXPECT_EQ(m_oLog.Text(), "Slave 1001: state changed to <PREOP>Slave 1002: state changed to <SAFEOP>");

    /* a whole record with a count above its capacity: the capacity */
    m_oLog.Clear();
    Notify(EC_NOTIFY_SLAVES_STATECHANGED, oColl);
    EXPECT_EQ(m_oLog.aLines.size(), (size_t)EC_NOTIFY_COLLECT_MAX);

    /* a record shorter than its type: reported by name, not read */
    m_oLog.Clear();
    // The cut record would say OP. Had it been read, AllDevsOperational would be true, as the next
    // test shows for a whole one.
    EC_T_STATECHANGE oChange = {eEcatState_INIT, eEcatState_OP};
    Notify(EC_NOTIFY_STATECHANGED, oChange, 2);
    EXPECT_EQ(m_oLog.Text(), "ecatNotify: name = EC_NOTIFY_STATECHANGED code = 0x1\n");
    EXPECT_FALSE(m_pNot->AllDevsOperational());
}

TEST_F(NotificationTest, AllOperationalFollowsStateAndOperationalNotifications)
{
    EXPECT_FALSE(m_pNot->AllDevsOperational());
    EC_T_STATECHANGE oChange = {eEcatState_SAFEOP, eEcatState_OP};
    Notify(EC_NOTIFY_STATECHANGED, oChange);
    // A master state change to OP is enough to set the flag; the two device notifications then
    // clear it and set it again.
    EXPECT_TRUE(m_pNot->AllDevsOperational());
    EC_T_DWORD dwNone = 0;
    Notify(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL, dwNone);
    EXPECT_FALSE(m_pNot->AllDevsOperational());
    Notify(EC_NOTIFY_ALL_DEVICES_OPERATIONAL, dwNone);
    EXPECT_TRUE(m_pNot->AllDevsOperational());
    EXPECT_EQ(Lines("Not all EtherCAT slave devices in operational state"), 1u);
    // The search is case sensitive, so the line that begins with "Not all" is not counted here.
    EXPECT_EQ(Lines("All EtherCAT slave devices in operational state"), 1u);
}

TEST_F(NotificationTest, RepeatedWorkingCounterErrorsGiveOneMessagePerFiveSecondWindow)
{
    StartWindow();
    EC_T_WKCERR_DESC oWkc;
    memset(&oWkc, 0, sizeof(oWkc));
    oWkc.byCmd = 12;
    // A hundred errors 10 ms apart take up the first 1000 ms of the window. The first is printed,
    // the others are held back.
    for (int i = 0; i < 100; i++) {
        NotifyError(EC_NOTIFY_CYCCMD_WKC_ERROR, oWkc);
        HostTimeAdvanceMs(10);
    }
    EXPECT_EQ(Lines("Cyclic command WKC error on LRW"), 1u);
    HostTimeAdvanceMs(4000); /* 5000 ms after the window began */
    NotifyError(EC_NOTIFY_CYCCMD_WKC_ERROR, oWkc);
    EXPECT_EQ(Lines("Cyclic command WKC error on LRW"), 1u);
    HostTimeAdvanceMs(1);
    // At 5001 ms the window is over, yet the error that finds this out is itself still suppressed:
    // it resets the counters, and the one behind it is printed as the second line.
    NotifyError(EC_NOTIFY_CYCCMD_WKC_ERROR, oWkc); /* clears the counters after it */
    NotifyError(EC_NOTIFY_CYCCMD_WKC_ERROR, oWkc);
    EXPECT_EQ(Lines("Cyclic command WKC error on LRW"), 2u);
}

TEST_F(NotificationTest, TheRateWindowEndsAcrossTheWrapOfTheMillisecondCount)
{
    /* half the count ahead of any window an earlier test left, then ahead again, just before the wrap */
    EC_T_DWORD dwNone = 0;
    // The jump is made in two steps because one count can be told to be later than another only
    // within half the range. A window armed at 0x7FFFF000 ends at 0x80000388, and the next value,
    // 0xFFFFF82F, is 0x7FFFF4A7 after that, just under half.
    HostTimeSetTicks(0x7FFFF000u);
    Notify(EC_NOTIFY_MASTER_RED_FOREIGN_SRC_MAC, dwNone);
    // The window runs from 0xFFFFF82F for 5000 ms and so ends at 2999 after the wrap. A plain
    // comparison would take 2999 as long past and let the second cable message through at once.
    HostTimeSetTicks(0xFFFFFFFFu - 2000u);
    Notify(EC_NOTIFY_MASTER_RED_FOREIGN_SRC_MAC, dwNone); /* arms the window, ending past the wrap */
    Notify(EC_NOTIFY_ETH_LINK_NOT_CONNECTED, dwNone);
    Notify(EC_NOTIFY_ETH_LINK_NOT_CONNECTED, dwNone);
    EXPECT_EQ(Lines("Ethernet cable not connected"), 1u);
    // Leads to 3000, one past the end. The first notification resets the counters, so the cable
    // message after it is printed again.
    HostTimeAdvanceMs(5001);
    Notify(EC_NOTIFY_MASTER_RED_FOREIGN_SRC_MAC, dwNone);
    Notify(EC_NOTIFY_ETH_LINK_NOT_CONNECTED, dwNone);
    EXPECT_EQ(Lines("Ethernet cable not connected"), 2u);
}

TEST_F(NotificationTest, NineteenJobsWaitTheTwentiethMismatchIsDroppedWithItsName)
{
    // Auto-increment addresses run 0, 0xFFFF, 0xFFFE and so on downwards. A previous address of 1
    // thus belongs to no slave and marks the mismatch as being at the first one.
    EC_T_SB_MISMATCH_DESC oMismatch = Mismatch(1, 0xFFFF);
    for (int i = 0; i < 19; i++) {
        Notify(EC_NOTIFY_SB_MISMATCH, oMismatch);
    }
    EXPECT_EQ(m_oLog.Text(), "");
    Notify(EC_NOTIFY_SB_MISMATCH, oMismatch);
    EXPECT_EQ(m_oLog.Text(), "ERROR: Unable to enqueue EC_NOTIFY_SB_MISMATCH job! Missing calls to "
                             "ProcessNotificationJobs or queue too small.\n");
    m_oLog.Clear();
    // One call works off all 19 jobs and returns true because it acted on them. The call at the
    // end finds the queue empty and returns false.
    EXPECT_TRUE(m_pNot->ProcessNotificationJobs());
    EXPECT_EQ(Lines("Scan bus mismatch for the first slave on bus"), 19u);
    EXPECT_EQ(Lines("Expected Slave: Unknown (0x3), Tarvo Instruments Co.,Ltd. (0xb7d)\n"), 19u) << m_oLog.Text();
    EXPECT_EQ(Lines("Found Slave...: EK1100 (0x44c2c52), Beckhoff Automation GmbH & Co. KG (0x2)\n"), 19u);
    EXPECT_FALSE(m_pNot->DidIssueBlock());
    EXPECT_FALSE(m_pNot->ProcessNotificationJobs());
}

TEST_F(NotificationTest, MismatchTextsByKind)
{
    struct Case
    {
        EC_T_DWORD  dwCode;
        EC_T_WORD   wPrevAInc;
        bool        bIdentError;
        EC_T_DWORD  dwCfgProduct;
        EC_T_DWORD  dwBusProduct;
        const char* szText;
    };
    // A product of 0 on either side prints dashes for that slave. With an identification error the
    // text names 7 from dwCmdData as the actual value and 9 from dwCmdVData as the expected one;
    // for a duplicate it names the 7 alone.
    const Case aCases[] = {
        {EC_NOTIFY_SB_MISMATCH, 0xFFFE, false, 3, 0x044C2C52,
         "Slave mismatch after 1002, Auto-inc Address 0xfffe, port 3:"},
        {EC_NOTIFY_SB_MISMATCH, 0xFFFE, false, 0, 0x044C2C52, "Expected Slave: ----\n"},
        {EC_NOTIFY_SB_MISMATCH, 0xFFFE, false, 3, 0, "Found Slave...: ----\n"},
        {EC_NOTIFY_SB_MISMATCH, 0xFFFE, true, 3, 0x044C2C52,
         "Identification value of slave EK1100 (Auto inc. address: 0xfffd) is incorrect. Actual: 7 -> expected: 9"},
        {EC_NOTIFY_SB_DUPLICATE_HC_NODE, 0xFFFE, true, 3, 0x044C2C52,
         "Identification value of slave EK1100 (Auto inc. address: 0xfffd) is duplicated: 7"},
    };
    for (const Case& oCase : aCases) {
        m_oLog.Clear();
        EC_T_SB_MISMATCH_DESC oMismatch = Mismatch(oCase.wPrevAInc, 0xFFFD);
        oMismatch.bIdentValidationError = oCase.bIdentError ? EC_TRUE : EC_FALSE;
        oMismatch.dwCfgProdCode         = oCase.dwCfgProduct;
        oMismatch.dwBusProdCode         = oCase.dwBusProduct;
        oMismatch.dwCmdData             = 7;
        oMismatch.dwCmdVData            = 9;
        Notify(oCase.dwCode, oMismatch);
        EXPECT_TRUE(m_pNot->ProcessNotificationJobs());
        EXPECT_EQ(Lines(oCase.szText), 1u) << m_oLog.Text();
        /* no master: no hot-connect group to block a port for */
        EXPECT_EQ(Lines("block"), 0u) << m_oLog.Text();
    }
}

TEST_F(NotificationTest, ARawCommandResultIsQueuedWithAtMost1514DataBytes)
{
    std::vector<EC_T_BYTE> aData(2000);
    for (size_t i = 0; i < aData.size(); i++) {
        aData[i] = (EC_T_BYTE)i;
    }
    EC_T_RAWCMDRESPONSE_NTFY_DESC oRaw = {7, 0, 1, 12, 0x1000, 2000, aData.data()};
    Notify(EC_NOTIFY_RAWCMD_DONE, oRaw);
    T_SLAVEJOBS oJob;
    ASSERT_TRUE(m_pNot->DequeueJob(&oJob));
    EXPECT_EQ(oJob.dwCode, EC_NOTIFY_RAWCMD_DONE);
    // The first 24 bytes are taken over unchanged, so the length in the job still says 2000
    // although 1514 data bytes follow. Whoever reads a job has to limit the length itself.
    EXPECT_EQ(memcmp(oJob.JobData, &oRaw, 24), 0);
    EXPECT_EQ(memcmp(&oJob.JobData[24], aData.data(), 1514), 0);
    // The last data byte taken over has index 1513 and so the value 1513 modulo 256, which is 233.
    EXPECT_EQ(oJob.JobData[24 + 1513], (EC_T_BYTE)1513);
    EXPECT_FALSE(m_pNot->DequeueJob(&oJob));
    /* taken off the queue and discarded */
    Notify(EC_NOTIFY_RAWCMD_DONE, oRaw);
    // False means that nothing was acted on, not that the queue was empty before: the job is gone
    // afterwards.
    EXPECT_FALSE(m_pNot->ProcessNotificationJobs());
    EXPECT_FALSE(m_pNot->DequeueJob(&oJob));
}

TEST_F(NotificationTest, MailboxTransferResultsByType)
{
    struct Case
    {
        EC_T_MBXTFER_TYPE   eType;
        EC_T_MBXTFER_STATUS eStatus;
        EC_T_DWORD          dwError;
        const char*         szText; /* nullptr: nothing written */
        EC_T_DWORD          dwLevel;
        // Whether the handler sets the transfer's status back to Idle in the record it was given.
        // In this table the emergency, the AoE read and the raw mailbox transfer keep the status
        // they came with.
        bool                bToIdle;
    };
    const Case aCases[] = {
        {eMbxTferType_COE_SDO_UPLOAD, eMbxTferStatus_TferReqError, 0x98110041,
         "CoE - SDO upload failure, EtherCAT address=1006 - Index=0x8000 SubIndex=0x1 CompleteAccess=0, statVal=3, "
         "errCode=0x98110041 (ERROR SDO: SDO protocol time-out)",
         2, true},
        {eMbxTferType_COE_SDO_DOWNLOAD, eMbxTferStatus_TferDone, 0, nullptr, 0, true},
        {eMbxTferType_COE_GETENTRYDESC, eMbxTferStatus_TferReqError, 0x98110053, nullptr, 0, true},
        {eMbxTferType_COE_GETENTRYDESC, eMbxTferStatus_TferReqError, 0x98110041,
         "CoE - object entry description upload failure, statVal=3, errCode=0x98110041 (ERROR SDO: SDO protocol "
         "time-out)",
         2, true},
        {eMbxTferType_COE_EMERGENCY, eMbxTferStatus_TferDone, 0,
         "CoE - emergency request, id =0x5, len=8 ==> slave address=1006, ErrCode=0x8210, ErrReg=0x11, data: '01 02 "
         "03 04 05'",
         4, false},
        {eMbxTferType_FOE_FILE_DOWNLOAD, eMbxTferStatus_Pend, 0, "FoE download   0%\n", 4, true},
        {eMbxTferType_FOE_FILE_DOWNLOAD, eMbxTferStatus_TferDone, 0, "FoE download done\n", 4, true},
        {eMbxTferType_FOE_FILE_UPLOAD, eMbxTferStatus_Pend, 0, "FoE upload  25%\n", 4, true},
        {eMbxTferType_AOE_READ, eMbxTferStatus_TferReqError, 0x98110010,
         "AoE command response error - error = 0x98110010 (ERROR: Time-out) - device error: 0x705 - command error: 0x6",
         2, false},
        {eMbxTferType_RAWMBX, eMbxTferStatus_TferReqError, 0x98110010, nullptr, 0, false},
    };
    for (const Case& oCase : aCases) {
        m_oLog.Clear();
        EC_T_MBXTFER oTfer;
        memset(&oTfer, 0, sizeof(oTfer));
        oTfer.eMbxTferType = oCase.eType;
        oTfer.eTferStatus  = oCase.eStatus;
        oTfer.dwErrorCode  = oCase.dwError;
        oTfer.dwTferId     = 5;
        // The upload's progress is taken from this length: 2 of 8 bytes give 25%. The id of 5 and
        // the length reappear in the emergency text.
        oTfer.dwDataLen    = 8;
        if ((oCase.eType == eMbxTferType_COE_SDO_UPLOAD) || (oCase.eType == eMbxTferType_COE_SDO_DOWNLOAD)) {
            oTfer.MbxData.CoE.wStationAddress = 1006;
            oTfer.MbxData.CoE.wIndex          = 0x8000;
            oTfer.MbxData.CoE.bySubIndex      = 1;
        } else if (oCase.eType == eMbxTferType_COE_EMERGENCY) {
            EC_T_COE_EMERGENCY oEmcy = {0x8210, 0x11, {1, 2, 3, 4, 5}, 1006};
            oTfer.MbxData.CoE_Emergency = oEmcy;
        } else if (oCase.eType == eMbxTferType_AOE_READ) {
            oTfer.MbxData.AoE_Response.dwErrorCode = 0x705;
            oTfer.MbxData.AoE_Response.dwCmdResult = 6;
        } else {
            oTfer.MbxData.FoE.dwTransferredBytes = 2;
            oTfer.MbxData.FoE.dwFileSize         = 0; /* a download of unknown size: 0 % */
        }
        Notify(EC_NOTIFY_MBOXRCV, oTfer);
        if (oCase.szText == nullptr) {
            EXPECT_EQ(m_oLog.Text(), "") << oCase.eType;
        } else {
            ASSERT_EQ(m_oLog.aLines.size(), 1u) << oCase.eType << m_oLog.Text();
            EXPECT_EQ(m_oLog.aLines[0].oText, oCase.szText) << oCase.eType;
            EXPECT_EQ(m_oLog.aLines[0].dwLevel, oCase.dwLevel) << oCase.eType;
        }
        EC_T_MBXTFER oAfter;
        memcpy(&oAfter, m_aBuffer.data(), sizeof(oAfter));
        EXPECT_EQ(oAfter.eTferStatus, oCase.bToIdle ? eMbxTferStatus_Idle : oCase.eStatus) << oCase.eType;
    }
}

TEST_F(NotificationTest, ASegmentedFoeDownloadWaitingToContinueIsQueuedAndContinued)
{
    EC_T_MBXTFER oTfer;
    memset(&oTfer, 0, sizeof(oTfer));
    oTfer.eMbxTferType = eMbxTferType_FOE_SEG_DOWNLOAD;
    oTfer.eTferStatus  = eMbxTferStatus_TferWaitingForContinue;
    oTfer.dwDataLen    = 512;
    Notify(EC_NOTIFY_MBOXRCV, oTfer);
    EXPECT_EQ(m_oLog.Text(), "");
    /* queued under the notification's code and acted on as such; without a master the request is refused */
    EXPECT_TRUE(m_pNot->ProcessNotificationJobs());
    EXPECT_EQ(Lines("Cannot continue segmented FoE download: "), 1u) << m_oLog.Text();

    /* a finished one is taken off the queue and left alone */
    m_oLog.Clear();
    oTfer.eTferStatus = eMbxTferStatus_TferDone;
    Notify(EC_NOTIFY_MBOXRCV, oTfer);
    EXPECT_FALSE(m_pNot->ProcessNotificationJobs());
    EXPECT_EQ(m_oLog.Text(), "");

    /* an upload segment is announced and queued only while it waits to continue */
    oTfer.eMbxTferType = eMbxTferType_FOE_SEG_UPLOAD;
    // With the status still at done, this one leaves neither a line nor a job, which the single
    // job found below confirms.
    Notify(EC_NOTIFY_MBOXRCV, oTfer);
    oTfer.eTferStatus = eMbxTferStatus_TferWaitingForContinue;
    Notify(EC_NOTIFY_MBOXRCV, oTfer);
    EXPECT_EQ(m_oLog.Text(), "Foe segment of size 512 uploaded.\n");
    T_SLAVEJOBS oJob;
    ASSERT_TRUE(m_pNot->DequeueJob(&oJob));
    EXPECT_EQ(oJob.dwCode, EC_NOTIFY_MBOXRCV);
    EXPECT_FALSE(m_pNot->DequeueJob(&oJob));
}

TEST_F(NotificationTest, ClientRegistrationDroppedForANewConfigurationForgetsTheClient)
{
    m_pNot->SetClientID(3);
    // A reason of 0 leaves the client id at 3; a reason of 1 sets it to 0xFFFFFFFF, which stands
    // for no client.
    EC_T_DWORD dwReason = 0;
    Notify(EC_NOTIFY_CLIENTREGISTRATION_DROPPED, dwReason);
    EXPECT_EQ(m_pNot->GetClientID(), 3u);
    dwReason = 1;
    Notify(EC_NOTIFY_CLIENTREGISTRATION_DROPPED, dwReason);
    EXPECT_EQ(m_pNot->GetClientID(), 0xFFFFFFFFu);
    EXPECT_EQ(m_oLog.Text(), "Client registration lostRe-configuring Zentrel\n");
}

TEST_F(NotificationTest, TheWrapperRefusesAMissingBlockOrHandler)
{
    // Two ways to have no handler: no parameter block at all, and a block whose pCallerData is
    // null. Both are refused without a log line.
    EXPECT_EQ(CEmNotification::NotifyWrapper(EC_NOTIFY_STATECHANGED, nullptr), EC_E_INVALIDPARM);
    EC_T_NOTIFYPARMS oParms;
    memset(&oParms, 0, sizeof(oParms));
    EXPECT_EQ(CEmNotification::NotifyWrapper(EC_NOTIFY_STATECHANGED, &oParms), EC_E_INVALIDPARM);
    EXPECT_EQ(m_oLog.Text(), "");
}

TEST_F(NotificationTest, AnInstanceWithoutAnEntryOfItsOwnLogsThroughTheSystemsEntry)
{
    // The low 16 bits pick the entry, and values from 12 up fall back to entry 0: 0x1000B gives
    // 0x000B, entry 11, while 0x7FFF and 0xFFFF are too large and 12 is one too many.
    const struct
    {
        EC_T_DWORD dwInstance;
        size_t     nEntry;
    } aCases[] = {{0, 0},      {11, 11},     {12, 0},       {0x10000, 0}, {0x1000B, 11},
                  {0xFFFF, 0}, {0x7FFF, 0},  {0xFFFFFFFF, 0}};
    for (const auto& c : aCases) {
        const CEmNotification oNot(c.dwInstance, EC_FALSE);
        EXPECT_EQ(oNot.GetLogParms(), &G_aLogParms[c.nEntry]) << c.dwInstance;
    }
    /* a handler of such an instance reaches the sink */
    m_pNot.reset(new CEmNotification(0x20, EC_FALSE));
    // 0x20 is 32, beyond the last entry, so the line goes through entry 0, which the fixture has
    // replaced by the capture.
    EC_T_DWORD dwUp = 0;
    Notify(EC_NOTIFY_ETH_LINK_CONNECTED, dwUp);
    EXPECT_EQ(m_oLog.Text(), "Ethernet cable connected");
}

namespace {

const EC_T_DWORD kStateTimeoutMs = 15000;

/* the handler registered as the client of a master on the simulated segment */
class NotificationOnBus : public NotificationTest
{
protected:
    // The text comes by value, as ecatConfigureMaster is given a writable pointer to it.
    // Registering comes before any state request, so the handler sees the run from INIT. A failed
    // ASSERT ends this method but not the calling test.
    void Start(std::string oEni)
    {
        ASSERT_EQ(m_oRig.dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_oRig.oApi.Run([&] {
                      return ecatConfigureMaster(eCnfType_Data, (EC_T_BYTE*)&oEni[0], (EC_T_DWORD)oEni.size());
                  }),
                  EC_E_NOERROR);
        m_oRig.StartJobTask();
        EC_T_REGISTERRESULTS oReg;
        memset(&oReg, 0, sizeof(oReg));
        ASSERT_EQ(m_oRig.oApi.Run([&] {
                      return ecatRegisterClient(&CEmNotification::NotifyWrapper, m_pNot.get(), &oReg);
                  }),
                  EC_E_NOERROR);
        m_pNot->SetClientID(oReg.dwClntId);
    }
    void TearDown() override { m_oRig.StopJobTask(); }

    static std::string EmbeddedEni() { return std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size); }

    // Destroyed before the members of the base class, so the master goes away while the handler
    // registered with it still exists.
    InterfaceOnBusRig m_oRig;
};

} // namespace

TEST_F(NotificationOnBus, ARunToOpIsReportedAndMarksAllSlavesOperational)
{
    Start(EmbeddedEni());
    ASSERT_EQ(m_oRig.oApi.Run([] { return ecatSetMasterState(kStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    // Gives notifications that come after the state call has returned time to arrive before the
    // lines are counted.
    InterfaceOnBusRig::LetTimePass(10);
    EXPECT_EQ(Lines("Master state changed from <INIT> to <PREOP>"), 1u) << m_oLog.Text();
    EXPECT_EQ(Lines("Master state changed from <PREOP> to <SAFEOP>"), 1u);
    EXPECT_EQ(Lines("Master state changed from <SAFEOP> to <OP>"), 1u);
    EXPECT_EQ(Lines("Bus scan successful - " + std::to_string(ztGetNumConnectedSlaves(0)) + " slaves found"), 1u);
    // No notification of a normal run may fall through to the report by name.
    EXPECT_EQ(Lines("ecatNotify: name"), 0u) << m_oLog.Text();
    EXPECT_TRUE(m_pNot->AllDevsOperational());
    EXPECT_FALSE(m_pNot->ProcessNotificationJobs());
}

TEST_F(NotificationOnBus, AnUnexpectedSlaveIsDescribedByTheMainTaskAndItsPortBlockedInAHotConnectSetUp)
{
    /* the third slave configured behind another port of the second, the last one a hot-connect group */
    std::string       oEni  = EmbeddedEni();
    // The first slave has no previous port, so the second such element belongs to the third slave.
    // If one is missing, the npos carries through the next search and the ASSERT stops the test
    // before the replace.
    const size_t      nThird = oEni.find("<PreviousPort", oEni.find("<PreviousPort") + 1);
    const size_t      nAt    = oEni.find("<Port>B</Port>", nThird);
    ASSERT_NE(nAt, std::string::npos);
    oEni.replace(nAt, 14, "<Port>C</Port>");
    oEni.insert(oEni.rfind("</Slave>"),
                "<HotConnect><GroupName>Tool</GroupName><GroupMemberCnt>1</GroupMemberCnt></HotConnect>\n");
    Start(oEni);

    // The third slave really sits at port B while the configuration now wants it at C, so PREOP is
    // not reached.
    EXPECT_NE(m_oRig.oApi.Run([] { return ecatSetMasterState(kStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
    /* described by the main task, not on the notifying thread */
    EXPECT_EQ(m_oLog.Text().find("Expected Slave"), std::string::npos) << m_oLog.Text();
    m_oLog.Clear();
    EXPECT_TRUE(m_oRig.oApi.Run([&] { return m_pNot->ProcessNotificationJobs(); }));
    // The previous slave is the second on the bus, auto-increment address 0xffff, and port 1 is B,
    // where the third slave was found.
    EXPECT_EQ(Lines("Slave mismatch after 1002, Auto-inc Address 0xffff, port 1:"), 1u) << m_oLog.Text();
    /* the slave is where no configured slave is expected */
    EXPECT_EQ(Lines("Expected Slave: ----\n"), 1u);
    EXPECT_EQ(Lines("Found Slave...: EL2004 (0x7d43052), Beckhoff Automation GmbH & Co. KG (0x2)\n"), 1u);
    /* the port in front of it closed by node blocking */
    EXPECT_EQ(Lines("Slave blocked: 1002 (0x3ea) port 1\n"), 1u) << m_oLog.Text();
    EXPECT_TRUE(m_pNot->DidIssueBlock());
}
