/*
 * Results of the scan's datagrams: a reply counts only for the step that
 * waits for it and only when it is as long as what was sent; late replies
 * and replies of other steps only lower the count in flight; the ids that
 * were never counted in flight leave it alone; the slave count, the ESC
 * information, the address checks and the AL status are read from the
 * replies into the bus slaves.
 */
#include "ScanReply.h"
#include "TopologyRig.h"

#include "EcError.h"

namespace {

/* the topology waiting in a step, with one datagram in flight */
void WaitIn(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eWait, EC_T_DWORD dwSlavesAtStart = 1)
{
    // The current sub-state decides whether a reply is awaited. Starting with one datagram pending
    // and none processed lets a test tell a reply that merely came back (pending 0, processed 0)
    // from one that also counted for the step (processed 1).
    t.m_eCurSubState       = eWait;
    t.m_eReqSubState       = ecbtsms_collectbusscan;
    t.m_dwEcatCmdPending   = 1;
    t.m_dwEcatCmdProcessed = 0;
    // Cleared so that an error found after the delivery comes from that reply. The retry count is
    // not set here; a test whose result depends on it sets it after this call.
    t.m_dwErrorCur         = 0;
    t.m_dwSlavesAtStart    = dwSlavesAtStart;
}

} // namespace

TEST(ScanResult, RepliesOfAnotherLengthThanSentAreNeitherStoredNorCounted)
{
    struct Case
    {
        const char*         szName;
        EC_T_DWORD          dwInvokeId;
        EC_T_BYTE           byCmd;
        EC_T_WORD           wAdo;
        EC_T_WORD           wLen;
        ECBTSM_T_ESUBSTATES eWait;
    };
    const Case aCases[] = {
        {"AL status, 6 bytes", INVOKE_ID_SB_READALSTATUS, EC_CMD_TYPE_FPRD, 0x0130, 6, ecbtsms_readalstatus_wait},
        {"ESC information, 20 bytes", INVOKE_ID_SB_GETBUSSLAVES, EC_CMD_TYPE_APRD, 0x0000, 20, ecbtsms_getbusslaves_wait},
        {"receive times, 32 bytes", INVOKE_ID_SB_READRECVTIMES, EC_CMD_TYPE_FPRD, 0x0900, 32, ecbtsms_readrecvtimes_wait},
        {"DL control, 4 bytes", INVOKE_ID_SB_READPORTCTRL, EC_CMD_TYPE_FPRD, 0x0100, 4, ecbtsms_readportctrl_wait},
    };
    for (const Case& c : aCases) {
        // For the 6-byte read this gives replies of 4, 8 and 6 bytes. Each length gets a fresh
        // rig, so nothing stored by one reply can hide what the next one does.
        for (EC_T_WORD wReplyLen : {(EC_T_WORD)(c.wLen - 2), (EC_T_WORD)(c.wLen + 2), c.wLen}) {
            SCOPED_TRACE(std::string(c.szName) + ", reply of " + std::to_string(wReplyLen));
            TopologyRig     r(false);
            CEcBusTopology& t   = *r.pTopo;
            CEcBusSlave*    pBs = r.AppendBusSlave(0x1001);
            WaitIn(t, c.eWait);
            // An APRD is addressed by position: sent with 0, it comes back as 1 after passing the
            // one slave. An FPRD carries the station address, which returns unchanged.
            EC_T_WORD wAdp = (c.byCmd == EC_CMD_TYPE_APRD) ? 0 : 0x1001;
            ScanReply oReply(c.dwInvokeId, c.byCmd, wAdp, c.wAdo, c.wLen);
            oReply.Answer((EC_T_WORD)(wAdp + ((c.byCmd == EC_CMD_TYPE_APRD) ? 1 : 0)), wReplyLen, 1);
            // The bound keeps the last word inside the reply: 4 bytes are filled at offsets 0 and
            // 2. The nonzero pattern makes a wrongful store show up in the slave's fields.
            for (EC_T_WORD i = 0; i + 1 < wReplyLen; i += 2) {
                oReply.Word(i, 0x1234);
            }
            // Offset 16 is used only where a whole word fits there, as in the 18, 20 and 22-byte
            // replies; the short reads get the value at offset 0 instead.
            oReply.Word(16 < wReplyLen - 1 ? 16 : 0, 0x1001); /* the ESC information's station address */
            oReply.Deliver(t);
            bool bSameLength = (wReplyLen == c.wLen);
            EXPECT_EQ(bSameLength ? 1u : 0u, t.m_dwEcatCmdProcessed);
            EXPECT_EQ(0u, t.m_dwEcatCmdPending); /* it came back either way */
            if (!bSameLength) {
                // The appended slave must keep its initial values, and rejected ESC information
                // must not add a second slave to the count.
                EXPECT_EQ(0, pBs->m_wAlStatus);
                EXPECT_EQ(0u, pBs->m_dwDlControl);
                EXPECT_EQ(1u, t.m_dwBusSlaves);
            }
        }
    }
}

TEST(ScanResult, ReplyForAStepThatMovedOnOnlyLowersTheCountInFlight)
{
    TopologyRig     r(false);
    CEcBusTopology& t   = *r.pTopo;
    CEcBusSlave*    pBs = r.AppendBusSlave(0x1001);
    WaitIn(t, ecbtsms_getportstatus_wait); /* the AL-status step is over */
    ScanReply oReply(INVOKE_ID_SB_READALSTATUS, EC_CMD_TYPE_FPRD, 0x1001, 0x0130, 6);
    // The status is nonzero so that storing it by mistake would be seen against the record's
    // initial 0.
    oReply.Answer(0x1001, 6, 1).Word(0, 0x0004);
    oReply.Deliver(t);
    EXPECT_EQ(0u, t.m_dwEcatCmdProcessed);
    EXPECT_EQ(0u, t.m_dwEcatCmdPending);
    EXPECT_EQ(0, pBs->m_wAlStatus);
    /* the count in flight never goes below 0 */
    oReply.Deliver(t);
    EXPECT_EQ(0u, t.m_dwEcatCmdPending);
}

TEST(ScanResult, DatagramsNeverCountedInFlightLeaveTheCountAlone)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    WaitIn(t, ecbtsms_countslaves_wait);
    ScanReply(INVOKE_ID_SB_NOP, EC_CMD_TYPE_NOP, 0, 0, 0).Deliver(t);
    // Neither of these two replies may use up the one datagram that WaitIn counted, or the step
    // would stop waiting while its own read is still under way.
    ScanReply(INVOKE_ID_SB_LATCHRECVTIMES, EC_CMD_TYPE_BWR, 0, 0x0900, 8).Deliver(t);
    EXPECT_EQ(1u, t.m_dwEcatCmdPending);

    /* the end-of-call AL-status read gives the master its count, also lost */
    ScanReply oAl(INVOKE_ID_SB_ALSTATUS, EC_CMD_TYPE_BRD, 0, 0x0130, 2);
    oAl.Answer(0, 2, 7).Deliver(t);
    EXPECT_EQ(7, r.pMaster->m_wALStatusWkc);
    // The last answer had a working counter of 7; after a loss that old value must not stay behind
    // as if the slaves were still answering.
    oAl.Deliver(t, EC_E_FRAME_LOST, false);
    EXPECT_EQ(0, r.pMaster->m_wALStatusWkc);
    EXPECT_EQ(1u, t.m_dwEcatCmdPending);
    EXPECT_EQ(0u, t.m_dwEcatCmdProcessed);
}

TEST(ScanResult, SlaveCountIsTakenWhenSlavesAnsweredOrNoRetryIsLeft)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    ScanReply       oCount(INVOKE_ID_SB_COUNTSLAVES, EC_CMD_TYPE_BRD, 0, 0x0130, 2);

    // The start value 5 differs from both possible results, 3 and 0, so an untouched count can be
    // told from one that was taken.
    WaitIn(t, ecbtsms_countslaves_wait, 5);
    t.m_dwEcatCmdRetry = 2;
    oCount.Answer(0, 2, 0).Deliver(t, EC_E_FRAME_LOST, false); /* lost with retries left: asked again */
    EXPECT_EQ(0u, t.m_dwEcatCmdProcessed);
    EXPECT_EQ(5u, t.m_dwSlavesAtStart);

    WaitIn(t, ecbtsms_countslaves_wait, 5);
    // Three slaves answered, so the count is taken without the retries having to be used up first.
    oCount.Answer(0, 2, 3).Deliver(t);
    EXPECT_EQ(1u, t.m_dwEcatCmdProcessed);
    EXPECT_EQ(3u, t.m_dwSlavesAtStart);

    /* lost on the last try: nobody answered */
    WaitIn(t, ecbtsms_countslaves_wait, 5);
    t.m_dwEcatCmdRetry = 0;
    // With no retry left the loss itself is the result: it counts as processed, so the step can
    // end, and the count becomes 0 instead of keeping 5.
    oCount.Deliver(t, EC_E_FRAME_LOST, false);
    EXPECT_EQ(1u, t.m_dwEcatCmdProcessed);
    EXPECT_EQ(0u, t.m_dwSlavesAtStart);
}

TEST(ScanResult, EscInformationIsRecordedOnlyWhenTheReadPassedEveryCountedSlave)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    /* the read of position 1 of 3 slaves comes back raised by 3; raised by 2, a slave went after counting */
    for (EC_T_WORD wRaise : {2, 3}) {
        SCOPED_TRACE(wRaise);
        // The counters start anew for each pass but the rig is shared, so the rejected reply has
        // to come first: the slave count is still 0 after it and 1 after the accepted one.
        WaitIn(t, ecbtsms_getbusslaves_wait, 3);
        // Position 1 is sent as 0 - 1 = 0xFFFF. Raised by 2 it returns as 0x0001, raised by 3 as
        // 0x0002; only the latter matches the 3 slaves counted at the start.
        ScanReply oInfo(INVOKE_ID_SB_GETBUSSLAVES, EC_CMD_TYPE_APRD, (EC_T_WORD)(0 - 1), 0x0000, 20);
        oInfo.Answer((EC_T_WORD)(0 - 1 + wRaise), 20, 1).Word(0, 0x0011).Word(16, 0);
        oInfo.Deliver(t);
        EXPECT_EQ(wRaise == 3 ? 1u : 0u, t.m_dwEcatCmdProcessed);
        EXPECT_EQ(wRaise == 3 ? 1u : 0u, t.m_dwBusSlaves);
    }
    // Has to stop the test on failure, as the lines below dereference the root.
    ASSERT_NE(nullptr, t.m_pBusSlaveRoot);
    // The bus index follows from the address sent, 0 - 0xFFFF = 1 in 16 bits, and not from the
    // order in which records are made.
    EXPECT_EQ(1u, t.m_pBusSlaveRoot->m_dwBusIndex);
    EXPECT_EQ(0x11, t.m_pBusSlaveRoot->m_byType);
    EXPECT_EQ(EC_BS_SCANSTATUS_UNDECIDED, t.m_pBusSlaveRoot->m_dwScanStatus);
}

TEST(ScanResult, AddressChecksReportLostDuplicateAndMovedAddresses)
{
    struct Case
    {
        const char* szName;
        EC_T_DWORD  dwInvokeId;
        EC_T_BYTE   byCmd;
        EC_T_WORD   wWkc;
        EC_T_WORD   wRead;
        EC_T_DWORD  dwError;
        EC_T_DWORD  dwProcessed;
    };
    // Only a working counter of exactly 1 counts as processed. A position that holds another
    // address was still read properly, so that case reports its error and counts as well.
    const Case aCases[] = {
        {"FPRD of the temporary address answered by two", INVOKE_ID_SB_FPRDSTATIONADDR, EC_CMD_TYPE_FPRD, 2, 0x1001,
         EC_E_DUPLICATE, 0},
        {"FPRD of the temporary address unanswered", INVOKE_ID_SB_FPRDSTATIONADDR, EC_CMD_TYPE_FPRD, 0, 0,
         EC_E_SLAVE_NOT_ADDRESSABLE, 0},
        {"FPRD of the temporary address answered once", INVOKE_ID_SB_FPRDSTATIONADDR, EC_CMD_TYPE_FPRD, 1, 0x1001, 0, 1},
        {"position holds another address", INVOKE_ID_SB_CHKWRTTMPADDR, EC_CMD_TYPE_APRD, 1, 0x1005,
         EC_E_BUSCONFIG_TOPOCHANGE, 1},
        {"position unanswered", INVOKE_ID_SB_CHKWRTTMPADDR, EC_CMD_TYPE_APRD, 0, 0, EC_E_SLAVE_NOT_ADDRESSABLE, 0},
        {"position holds the temporary address", INVOKE_ID_SB_CHKWRTTMPADDR, EC_CMD_TYPE_APRD, 1, 0x1001, 0, 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        TopologyRig     r(false);
        CEcBusTopology& t   = *r.pTopo;
        CEcBusSlave*    pBs = r.AppendBusSlave(0); /* bus index 0, station address 0 */
        // The address read back is compared with this one: 0x1001 passes, 0x1005 is reported as a
        // topology change.
        pBs->m_wSlaveTmpFixAddr = 0x1001;
        WaitIn(t, ecbtsms_chkwrttmpaddr_wait, 1);
        EC_T_WORD wAdp = (c.byCmd == EC_CMD_TYPE_APRD) ? 0 : 0x1001;
        ScanReply oRead(c.dwInvokeId, c.byCmd, wAdp, 0x0010, 2);
        // The position address rises by one for each slave passed, here by the working counter, so
        // an unanswered APRD returns with 0.
        oRead.Answer((EC_T_WORD)(wAdp + ((c.byCmd == EC_CMD_TYPE_APRD) ? c.wWkc : 0)), 2, c.wWkc).Word(0, c.wRead);
        oRead.Deliver(t);
        EXPECT_EQ(c.dwError, t.m_dwErrorCur);
        EXPECT_EQ(c.dwProcessed, t.m_dwEcatCmdProcessed);
        if ((c.dwInvokeId == INVOKE_ID_SB_CHKWRTTMPADDR) && (c.dwError == 0)) {
            /* the slave is found under its new address */
            CEcBusSlave* pFound = nullptr;
            EXPECT_TRUE(t.m_pBusSlavesByFixedAddress->Lookup(0x1001, pFound));
            EXPECT_EQ(pBs, pFound);
            // The entry under the old address 0 must be gone, or the table would hold the slave
            // under two keys.
            EXPECT_FALSE(t.m_pBusSlavesByFixedAddress->Lookup(0, pFound));
            EXPECT_EQ(0x1001, pBs->m_wStationFixedAddress);
        }
    }
}

TEST(ScanResult, AlStatusAndItsErrorCodeAreStoredAndTheConfiguredSlaveIsPresent)
{
    TopologyRig     r;
    CEcBusTopology& t   = *r.pTopo;
    CEcBusSlave*    pBs = r.AppendBusSlave(0x1001);
    CEcSlave*       pCfg = r.Cfg(0);
    // The pairing is set in both directions, so that the reply for the bus slave can reach the
    // configured slave's presence.
    pBs->m_pCfgSlave     = pCfg;
    pCfg->m_pBusSlave    = pBs;
    WaitIn(t, ecbtsms_readalstatus_wait);
    ScanReply oAl(INVOKE_ID_SB_READALSTATUS, EC_CMD_TYPE_FPRD, 0x1001, 0x0130, 6);
    // The read starts at 0x0130, so offset 4 is the status code at 0x0134. The status 0x0013 is
    // state 3 with the error bit 0x10.
    oAl.Answer(0x1001, 6, 1).Word(0, 0x0013).Word(4, 0x0013); /* BOOTSTRAP with error "bootstrap not supported" */
    oAl.Deliver(t);
    EXPECT_EQ(1u, t.m_dwEcatCmdProcessed);
    EXPECT_EQ(0x0013, pBs->m_wAlStatus);
    EXPECT_EQ(0x0013, pBs->m_wAlStatusCode);
    EXPECT_FALSE(pBs->m_wFlagField & EC_BSFLAG_BOOTSTRAP);
    EXPECT_EQ(ePRESENT, pCfg->m_ePresenceOnBus);

    /* without a bus slave at that address the reply still counts */
    WaitIn(t, ecbtsms_readalstatus_wait);
    ScanReply oNobody(INVOKE_ID_SB_READALSTATUS, EC_CMD_TYPE_FPRD, 0x2222, 0x0130, 6);
    oNobody.Answer(0x2222, 6, 1).Deliver(t);
    EXPECT_EQ(1u, t.m_dwEcatCmdProcessed);
}

TEST(ScanResult, ReceiveTimesAreStoredAndAnUnreadableSlaveIsMarkedOnTheLastTry)
{
    TopologyRig     r(false);
    CEcBusTopology& t   = *r.pTopo;
    CEcBusSlave*    pBs = r.AppendBusSlave(0x1001);
    WaitIn(t, ecbtsms_readrecvtimes_wait);
    t.m_dwEcatCmdRetry = 1;
    ScanReply oTimes(INVOKE_ID_SB_READRECVTIMES, EC_CMD_TYPE_FPRD, 0x1001, 0x0900, 32);
    // The length is right but the working counter is 0, so the slave did not answer. With a retry
    // left this neither counts nor clears the readable flag.
    oTimes.Answer(0x1001, 32, 0).Deliver(t);
    EXPECT_EQ(0u, t.m_dwEcatCmdProcessed); /* asked again */
    EXPECT_TRUE(pBs->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE);

    WaitIn(t, ecbtsms_readrecvtimes_wait);
    t.m_dwEcatCmdRetry = 0;
    oTimes.Deliver(t);
    EXPECT_EQ(1u, t.m_dwEcatCmdProcessed);
    EXPECT_FALSE(pBs->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE);

    WaitIn(t, ecbtsms_readrecvtimes_wait);
    // An answer sets the flag again, so the mark left by the failed last try is not permanent.
    oTimes.Answer(0x1001, 32, 1).Word(0, 0x1000).Deliver(t);
    EXPECT_EQ(1u, t.m_dwEcatCmdProcessed);
    EXPECT_TRUE(pBs->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE);
}

TEST(ScanResult, WithoutItsPoolTheScanMachinesEndWithNoMemory)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    WaitIn(t, ecbtsms_countslaves_wait);
    t.m_bBusSlavesPoolReady = EC_FALSE;
    // The reply is well formed and answered by 3 slaves, so the errors below come from the missing
    // pool alone.
    ScanReply(INVOKE_ID_SB_COUNTSLAVES, EC_CMD_TYPE_BRD, 0, 0x0130, 2).Answer(0, 2, 3).Deliver(t);
    EXPECT_EQ(ecbtsms_error, t.m_eCurSubState);
    EXPECT_EQ(EC_E_NOMEMORY, t.m_dwSubResult);
    EXPECT_EQ(ecbtsme_error, t.m_eCurEEPState);
    EXPECT_EQ(ecbtsmchk_error, t.m_eCurChkState);
    // Even on this path the reply is taken off the count in flight.
    EXPECT_EQ(0u, t.m_dwEcatCmdPending);
    // Put back before the rig is destroyed, so that its teardown finds the pool marked ready.
    t.m_bBusSlavesPoolReady = EC_TRUE;
}
