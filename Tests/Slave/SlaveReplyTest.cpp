/* Replies of the slave's init commands and of its event-mask write */
#include "SlaveRigs.h"

namespace {

// Feeds a slave hand-made answers to the datagrams it queued and checks what it makes of them.
// OneCmd leaves a single INIT to PREOP command waiting for its answer; a test then chooses data,
// working counter and elapsed time, and looks at the state, the log and the notifications. Time
// moves only through Advance, so a late reply needs the clock moved before it is handed over. The
// constant is the transition the commands are configured for.
const EC_T_WORD C_wIP = ECAT_INITCMD_I_P;

/* a slave whose INIT to PREOP runs the one command given, already sent */
struct OneCmd
{
    // The comma expression adds the command before the rig is built, because the rig's constructor
    // swaps this list into ENI slave 1 and creates the master from it.
    explicit OneCmd(const HandCmd& oCmd) : r(1, (oEni.Add(oCmd), &oEni))
    {
        EXPECT_EQ(EC_E_NOERROR, r.dwCreate);
        // A constructor cannot use the ASSERT macros, and pSlave is still null when creation
        // failed, so the request is left out.
        if (r.dwCreate == EC_E_NOERROR) {
            r.Request(eEcatState_PREOP);
        }
    }
    EcInitCmdDesc* Cmd() const { return r.pSlave->m_ppInitCmds[0]; }
    std::vector<EC_T_BYTE> CmdBlock() const
    {
        const EC_T_BYTE* p = EcInitCmdBytes(Cmd());
        return std::vector<EC_T_BYTE>(p, p + EcInitCmdBlockSize(Cmd()));
    }
    bool Done() const { return r.pSlave->m_wCurrStateMachDevState == eEcatState_PREOP; }

    // Must stay declared before r: it is then destroyed after it, and frees the commands it got in
    // exchange from the swap.
    HandEni     oEni;
    SlaveOnStub r;
};

/* a validated read of a register that is no AL status (whose error bit would fail the transition at once) */
HandCmd ValidatedRead(std::vector<EC_T_BYTE> aExpect, std::vector<EC_T_BYTE> aMask, EC_T_WORD wLen = 2)
{
    // The data length is separate from that of the expected value, so the two can differ.
    // HandEni::Add also uses the timeout of 100 ms for the validation.
    return HandCmd{EC_CMD_TYPE_APRD, 0, 0x0400, std::vector<EC_T_BYTE>(wLen, 0), C_wIP, aExpect, aMask, "check", 1, 100, 0};
}

/* the datagrams to that register queued so far */
size_t QueuedTo(const SlaveOnStub& r, EC_T_WORD wAdo)
{
    // Answered datagrams stay in this frame, so a command sent again counts twice.
    const CEcSlaveFrame* pFrame = r.pMaster->m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame;
    size_t               n      = 0;
    for (EC_T_DWORD i = 0; i < pFrame->m_nNumCmdsInFrame; i++) {
        n += (pFrame->m_aEcCmdDesc[i].ado == wAdo) ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(SlaveReply, ValidationComparesMaskedDataAndNeverWritesIntoTheConfiguration)
{
    struct Case
    {
        std::vector<EC_T_BYTE> aExpect, aMask, aRead;
        bool                   bAccepted;
    };
    // With mask 0x0F the read 0x12 gives 0x02 and is accepted, 0x13 gives 0x03 and is not; mask
    // byte 0x00 hides the 0x55. Without a mask the whole value has to match, so the 0x10 in the
    // second byte is refused.
    const Case aCases[] = {
        {{0x02, 0x00}, {0x0F, 0x00}, {0x12, 0x55}, true},
        {{0x02, 0x00}, {0x0F, 0x00}, {0x13, 0x00}, false},
        {{0x02, 0x00}, {0x1F, 0xFF}, {0x02, 0x01}, false},
        {{0x02, 0x00}, {}, {0x02, 0x00}, true},
        {{0x02, 0x00}, {}, {0x02, 0x10}, false},
        /* a reply of another length is not validated */
        {{0x02, 0x00}, {0x0F, 0x00}, {0x13, 0x00, 0x00, 0x00}, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::PrintToString(c.aRead));
        OneCmd                 t(ValidatedRead(c.aExpect, c.aMask));
        std::vector<EC_T_BYTE> aBefore = t.CmdBlock();
        t.r.Reply(1, &c.aRead);
        EXPECT_EQ(c.bAccepted, t.Done());
        // Masking in place would change the expected value kept in the command, and a retry would
        // compare with the wrong one.
        EXPECT_EQ(aBefore, t.CmdBlock());
        if (!c.bAccepted) {
            /* read again after the retry time, as configured */
            t.r.Advance(10);
            t.r.pSlave->SlaveStateMachine();
            // Configured as APRD with address 0, the command goes out as FPRD to the slave's
            // station address.
            EXPECT_EQ((Dgram{EC_CMD_TYPE_FPRD, t.r.pSlave->m_wFixedAddr, 0x0400, {0, 0}}), t.r.LastQueued());
        }
    }
}

TEST(SlaveReply, ValidationThatNeverMatchesFailsWithItsValuesOnceTheTimeIsUp)
{
    struct Case
    {
        EC_T_WORD   wLen;
        bool        bMask;
        const char* szLine;
    };
    // The read byte is 0x13 and the expected one 0x02. With mask 0x0F the log shows the masked
    // 0x03, without it the full 0x13. Lengths 1, 2 and 4 print as one little-endian number, 8 as
    // two double words with the high one first; length 3 gives just the command's comment.
    const Case aCases[] = {
        {1, true, "Value '0x03' read and '0x02' with mask '0x0f' expected."},
        {2, false, "Value '0x0013' read and '0x0002' expected."},
        {4, true, "Value '0x00000003' read and '0x00000002' with mask '0x0000000f' expected."},
        {8, false, "Value '0x00000000 00000013' read and '0x00000000 00000002' expected."},
        {3, false, "failed! Error: 'check'.\n"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wLen);
        std::vector<EC_T_BYTE> aExpect(c.wLen, 0), aMask, aRead(c.wLen, 0);
        aExpect[0] = 0x02;
        aRead[0]   = 0x13;
        if (c.bMask) {
            aMask.assign(c.wLen, 0);
            aMask[0] = 0x0F;
        }
        OneCmd t(ValidatedRead(aExpect, aMask, c.wLen));
        // The clock goes from 1000 to 1100 before the reply: exactly 100 ms already counts as time
        // up.
        t.r.Advance(100);
        t.r.Reply(1, &aRead);
        EXPECT_TRUE(t.r.pSlave->m_bInitCmdFailedError);
        EXPECT_TRUE(t.r.oLogs.Logged(c.szLine)) << (t.r.oLogs.aLog.empty() ? "" : t.r.oLogs.aLog.back());
        // Has to be an ASSERT, since the index size() - 2 below needs at least two records.
        ASSERT_EQ(2u, t.r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        const auto* pFirst =
            (const EC_T_ERROR_NOTIFICATION_DESC*)t.r.oSink.m_aRecords[t.r.oSink.m_aRecords.size() - 2].aPayload.data();
        EXPECT_EQ(eInitCmdErr_VALIDATION_ERR, pFirst->desc.InitCmdErrDesc.EErrorType);
        EXPECT_STREQ("INIT to PREOP", pFirst->desc.InitCmdErrDesc.achStateChangeName);
    }
}

TEST(SlaveReply, WorkingCounterIsCheckedUnlessAnyIsExpected)
{
    /* 0xFFFF takes any working counter, 0 included */
    {
        HandCmd oCmd = ValidatedRead({}, {});
        oCmd.wCnt    = ECAT_INITCMD_NOWKC;
        OneCmd t(oCmd);
        t.r.Reply(0);
        EXPECT_TRUE(t.Done());
    }
    OneCmd t(ValidatedRead({}, {}));
    // Each round answers with working counter 0 where 1 is expected and sends again after the 10
    // ms retry time. The clock ends at 1030, inside the 100 ms, so nothing fails yet.
    for (int i = 0; i < 3; i++) {
        t.r.Reply(0);
        EXPECT_FALSE(t.Done());
        t.r.Advance(10);
        t.r.pSlave->SlaveStateMachine();
    }
    ASSERT_EQ(3u, t.r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR));
    const NotificationRecord* pRec = t.r.oSink.Last(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR);
    EXPECT_EQ(200u, pRec->dwSize);
    const auto* pErr = (const EC_T_ERROR_NOTIFICATION_DESC*)pRec->aPayload.data();
    EXPECT_EQ(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR, pErr->dwNotifyErrorCode);
    EXPECT_EQ(EC_CMD_TYPE_FPRD, pErr->desc.WkcErrDesc.byCmd);
    // The register is in the high word and the configured adp 0 in the low one. The command type
    // above is the FPRD sent, while the log line below names the configured APRD.
    EXPECT_EQ((EC_T_DWORD)0x0400 << 16, pErr->desc.WkcErrDesc.dwAddr);
    EXPECT_EQ(1, pErr->desc.WkcErrDesc.wWkcSet);
    EXPECT_EQ(0, pErr->desc.WkcErrDesc.wWkcAct);
    EXPECT_EQ(t.r.pSlave->m_wFixedAddr, pErr->desc.WkcErrDesc.SlaveProp.wStationAddress);
    EXPECT_TRUE(t.r.oLogs.Logged("Invalid working counter retry send Slave InitCmd[2-0]: IP: APRD,adp=0,ado=0x400"));
    /* the time is up: the transition fails */
    t.r.Advance(100);
    // At 1130 the limit has passed whichever send it is counted from; no fourth working counter
    // notification is added.
    t.r.Reply(0);
    EXPECT_TRUE(t.r.pSlave->m_bInitCmdFailedError);
    EXPECT_EQ(3u, t.r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR));
}

TEST(SlaveReply, AlStatusWithErrorIsStoredReportedAndFailsTheTransition)
{
    struct Case
    {
        std::vector<EC_T_BYTE> aRead;
        EC_T_WORD              wCodeStored;
        bool                   bReported, bBootCapable;
    };
    // The data starts at register 0x0130: bytes 0 and 1 are the AL status, bytes 4 and 5 the
    // status code. Bit 0x10 marks the error, so 0x14 is state 4 with an error and 0x11 state 1
    // with one.
    const Case aCases[] = {
        /* PREOP with error and its code */
        {{0x14, 0x00, 0x00, 0x00, 0x1D, 0x00}, 0x001D, true, true},
        /* BOOT not supported takes the BOOT capability away */
        {{0x11, 0x00, 0x00, 0x00, 0x13, 0x00}, 0x0013, true, false},
        /* the status alone: the code is left to the master */
        {{0x14, 0x00}, 0x0000, false, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.aRead.size());
        OneCmd t(HandCmd{EC_CMD_TYPE_APRD, 0, 0x0130, std::vector<EC_T_BYTE>(c.aRead.size(), 0), C_wIP});
        t.r.Reply(1, &c.aRead);
        EXPECT_EQ(EcGetWord(c.aRead.data()), t.r.oBus.m_wAlStatus);
        EXPECT_EQ(c.wCodeStored, t.r.oBus.m_wAlStatusCode);
        EXPECT_EQ(c.bBootCapable, (t.r.oBus.m_wFlagField & EC_BSFLAG_BOOTSTRAP) != 0);
        EXPECT_EQ(c.bReported ? 1u : 0u, t.r.oSink.Count(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO));
        // Either the slave reports the error with its code, or it sets this flag on the master and
        // sends no notification.
        EXPECT_EQ(!c.bReported, t.r.pMaster->m_bSlaveErrorDetected != EC_FALSE);
        EXPECT_TRUE(t.r.pSlave->m_bInitCmdFailedError);
        EXPECT_EQ(eEcatState_INIT, t.r.pSlave->m_wReqStateMachDevState);
        EXPECT_TRUE(t.r.oLogs.Logged("InitCmd failure 'Term 2 (EL2004)', transition INIT to PREOP"));
    }
}

TEST(SlaveReply, SyncManagerWriteTracksTheActivationBits)
{
    std::vector<EC_T_BYTE> aData(16, 0);
    // Each SyncManager takes 8 bytes with its activation at offset 6, so that of SM1 is at 8 + 6 =
    // 14.
    aData[6]  = 0x01; /* SM0 activation */
    aData[14] = 0x00; /* SM1 activation */
    OneCmd t(HandCmd{EC_CMD_TYPE_APWR, 0, 0x0800, aData, C_wIP});
    // Bit n stands for SyncManager n. 0x0006 has 1 and 2 enabled; the write turns 0 on and 1 off
    // and does not reach 2, which leaves 0x0005.
    t.r.pSlave->m_wSyncManagerEnabled = 0x0006;
    t.r.Reply(1);
    EXPECT_EQ(0x0005, t.r.pSlave->m_wSyncManagerEnabled);
}

TEST(SlaveReply, ReplyAfterTheCommandsTimeOutEndsTheTransition)
{
    HandEni oEni;
    oEni.Add(HandCmd{EC_CMD_TYPE_APWR, 0, 0x0120, {0x02, 0x00}, C_wIP, {}, {}, "", 1, 100, 0});
    oEni.Add(HandCmd{EC_CMD_TYPE_APRD, 0, 0x0130, {0x00, 0x00}, C_wIP});
    SlaveOnStub r(1, &oEni);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    r.Request(eEcatState_PREOP);
    r.Advance(100);
    r.Reply(1);
    EXPECT_TRUE(r.pSlave->m_bInitCmdFailedError);
    EXPECT_EQ(eEcatState_INIT, r.pSlave->m_wCurrStateMachDevState);
    // A retry would make this count 2, and a transition that went on would make the next one 1.
    EXPECT_EQ(1u, QueuedTo(r, 0x0120));
    EXPECT_EQ(0u, QueuedTo(r, 0x0130));
}

TEST(SlaveReply, EventMaskFollowsTheWritesAskedForAndAFailedWriteIsDoneAgain)
{
    SlaveOnStub r(1);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    r.oBus.m_wEcatEventMask = 0x0004;
    EXPECT_EQ(EC_E_NOERROR, r.pSlave->ALStatusInterruptEnable(EC_TRUE));
    EXPECT_EQ((Dgram{EC_CMD_TYPE_FPWR, r.pSlave->m_wFixedAddr, 0x0200, {0x0C, 0x00}}), r.LastQueued());
    // The stored mask changes as soon as the write is queued, not when its reply arrives.
    EXPECT_EQ(0x000C, r.oBus.m_wEcatEventMask);
    std::vector<EC_T_BYTE> aReply = r.ReplyTo(0);
    /* nothing to change while the write is on its way */
    EXPECT_EQ(EC_E_NOERROR, r.pSlave->ALStatusInterruptEnable(EC_TRUE));
    EXPECT_EQ(1u, r.pMaster->m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame->m_nNumCmdsInFrame);
    /* the slave did not take it: the next request writes again */
    r.pSlave->ProcessCmdResult(EC_E_NOERROR, EC_SLAVE_INVOKE_ID_EVENTMASK, (ETYPE_EC_CMD_HEADER*)aReply.data());
    EXPECT_EQ(0x0004, r.oBus.m_wEcatEventMask);
    EXPECT_EQ(EC_E_NOERROR, r.pSlave->ALStatusInterruptEnable(EC_TRUE));
    EXPECT_EQ(2u, r.pMaster->m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame->m_nNumCmdsInFrame);
    aReply = r.ReplyTo(1);
    r.pSlave->ProcessCmdResult(EC_E_NOERROR, EC_SLAVE_INVOKE_ID_EVENTMASK, (ETYPE_EC_CMD_HEADER*)aReply.data());
    EXPECT_EQ(0x000C, r.oBus.m_wEcatEventMask);

    r.pSlave->m_pBusSlave = nullptr;
    EXPECT_EQ(EC_E_NOTFOUND, r.pSlave->ALStatusInterruptEnable(EC_FALSE));
    r.pSlave->m_pBusSlave = &r.oBus;
}

TEST(SlaveReply, RepliesNoTransitionWaitsForAreOnlyLogged)
{
    SlaveOnStub r(1);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    std::vector<EC_T_BYTE> aReply(ETYPE_EC_OVERHEAD + 2, 0);
    // 0x3 combines two transition bits and names no single step. 0x1 is the INIT to PREOP step,
    // but no state was requested, so nothing waits for it.
    r.pSlave->ProcessCmdResult(EC_E_NOERROR, 0x0003, (ETYPE_EC_CMD_HEADER*)aReply.data());
    r.pSlave->ProcessCmdResult(EC_E_NOERROR, 0x0001, (ETYPE_EC_CMD_HEADER*)aReply.data());
    EXPECT_TRUE(r.oLogs.Logged("CEcSlave::ProcessCmdResult() Term 2 (EL2004): invalid dwInvokeId = 0x3\n"));
    EXPECT_TRUE(r.oLogs.Logged("CEcSlave::ProcessCmdResult() Term 2 (EL2004): unprocessed dwInvokeId (0x1)\n"));
    EXPECT_TRUE(r.pSlave->m_bStateMachineStable);
    EXPECT_EQ(0u, r.oSink.m_aRecords.size());
}
