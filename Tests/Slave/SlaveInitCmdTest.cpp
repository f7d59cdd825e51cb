/* The slave's init-command list and the sending of a transition's commands */
#include "SlaveRigs.h"

#include "EcDistributedClocks.h"

namespace {

const EC_T_WORD C_wIP = ECAT_INITCMD_I_P, C_wPS = ECAT_INITCMD_P_S;

/* the ENI slave's commands as the slave keeps them: command and address of each */
std::vector<std::pair<EC_T_BYTE, EC_T_WORD>> ListOf(const CEcSlave& oSlave)
{
    // Reads the list the slave built in InitInstance() and not the ENI's, so commands that were
    // dropped or moved show up.
    std::vector<std::pair<EC_T_BYTE, EC_T_WORD>> aOut;
    for (EC_T_WORD i = 0; i < oSlave.m_wInitCmdsCount; i++) {
        aOut.emplace_back(EcCmdHdrGetCmd(&oSlave.m_ppInitCmds[i]->EcCmdHeader), EcCmdHdrGetAdo(&oSlave.m_ppInitCmds[i]->EcCmdHeader));
    }
    return aOut;
}

/* the EEPROM word an identity check addresses: control 0x0100 (read), the word address */
HandCmd EepAddress(EC_T_WORD wWord)
{
    // Words go out low byte first: EepAddress(12) holds 00 01 0C 00. The high byte of the address
    // is fixed at 0, so the helper serves word addresses below 256 only.
    return HandCmd{EC_CMD_TYPE_APWR, 0, 0x0502, {0x00, 0x01, (EC_T_BYTE)wWord, 0x00}, C_wIP};
}
// The read that follows an EepAddress(). Four bytes cover a whole identity value and two bytes one
// half of it, and a ">=" in the comment text asks for "at least" instead of "equal".
HandCmd EepRead(EC_T_WORD wLen, const char* szComment)
{
    return HandCmd{EC_CMD_TYPE_APRD, 0, 0x0508, std::vector<EC_T_BYTE>(wLen, 0), C_wIP, {}, {}, szComment};
}

/* a clock controller whose next start time the test sets */
class FixedStartDcm : public CEcDcmBase
{
public:
    EC_T_VOID    SetStatus(EC_T_DWORD) override {}
    EC_T_BOOL    IsInSync() override { return EC_TRUE; }
    CEcBusSlave* GetBusSlaveBusTimeRef() override { return nullptr; }
    EC_T_VOID    NotifyMasterStateChange(EC_T_DWORD) override {}
    // Gives the same time for whichever slave asks, so a test decides beforehand which start time
    // the next write will carry.
    EC_T_UINT64  GetDcStartTimeNext(CEcSlave*) override { return qwNext; }
    EC_T_DWORD   GetTimeStampCallback(EC_PF_TIMESTAMP*, EC_T_PVOID*, EC_T_DWORD**) override { return EC_E_INVALIDSTATE; }
    EC_T_UINT64  qwNext = 0;
};

} // namespace

// An identity check is a pair of commands, an address write and the read after it. InitInstance()
// turns the pair into a rule in the ENI slave and keeps neither command in the list to send.
TEST(SlaveInitCmd, IdentityChecksSetTheRulesAndAreNeverSent)
{
    struct Case
    {
        const char*           szWhat;
        std::vector<HandCmd>  aCmds;
        EC_T_CHECKEEPROMENTRY aeRule[4];
        size_t                nKept;
    };
    // The rules stand in the order vendor (word 8), product (10), revision (12), serial (14). The
    // first case addresses 8, 10 and 14, so the third rule stays at ANY. Word 13 is the high half
    // of the revision, and a rule of "at least" for one half is not replaced by a later "equal"
    // for the other.
    const Case aCases[] = {
        {"vendor, product and serial", {EepAddress(8), EepRead(4, ""), EepAddress(10), EepRead(4, ""), EepAddress(14), EepRead(4, "")},
         {eCheckEEPROMEntry_EQUAL, eCheckEEPROMEntry_EQUAL, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_EQUAL}, 0},
        {"revision at least", {EepAddress(12), EepRead(4, "revision >= 0x10")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ABOVE, eCheckEEPROMEntry_ANY}, 0},
        {"revision equal", {EepAddress(12), EepRead(4, "revision")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_EQUAL, eCheckEEPROMEntry_ANY}, 0},
        {"low word at least", {EepAddress(12), EepRead(2, ">=")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_LWABOVE, eCheckEEPROMEntry_ANY}, 0},
        {"high word equal after a low word at least", {EepAddress(12), EepRead(2, ">="), EepAddress(13), EepRead(2, "")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_LWABOVE, eCheckEEPROMEntry_ANY}, 0},
        {"high word at least", {EepAddress(13), EepRead(2, ">=")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_HWABOVE, eCheckEEPROMEntry_ANY}, 0},
        {"low word equal after a high word at least", {EepAddress(13), EepRead(2, "a >= b"), EepAddress(12), EepRead(2, "x")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_HWABOVE, eCheckEEPROMEntry_ANY}, 0},
        /* a one-character comment holds no ">=" */
        {"short comment", {EepAddress(12), EepRead(4, ">")},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_EQUAL, eCheckEEPROMEntry_ANY}, 0},
        /* ordinary commands: a read without an address before it, an address outside the identity, a write too
         * short to hold an address, and the station address the topology writes itself (dropped) */
        {"ordinary commands",
         {EepRead(4, ""), EepAddress(20), HandCmd{EC_CMD_TYPE_APWR, 0, 0x0502, {0x00, 0x01}, C_wIP},
          HandCmd{EC_CMD_TYPE_APWR, 0, 0x0010, {0xE9, 0x03}, C_wIP}},
         {eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY, eCheckEEPROMEntry_ANY}, 3},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // Each case needs its own ENI slave, because the rules are written into it and would carry
        // over to the next case.
        HandEni oEni;
        for (const HandCmd& oCmd : c.aCmds) {
            oEni.Add(oCmd);
        }
        CEcSlave oSlave(nullptr, &oEni.oEni, nullptr);
        ASSERT_EQ(EC_E_NOERROR, oSlave.InitInstance(&oEni.oEni));
        // Pairs leave 0 commands. Of the four ordinary commands three stay, as the station address
        // write is dropped.
        EXPECT_EQ(c.nKept, oSlave.m_wInitCmdsCount);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(c.aeRule[i], oEni.oEni.aeCheckEEPROMEntry[i]) << i;
        }
    }
}

TEST(SlaveInitCmd, SpecialVendorGetsLongAlTimeoutsAndItsWayBackToPreopReordered)
{
    // Both ways back to PREOP, from SAFEOP and from OP, are joined in one mask, so each command
    // belongs to both.
    const EC_T_WORD C_wBack = ECAT_INITCMD_S_P | ECAT_INITCMD_O_P;
    HandEni         oEni;
    // The vendor id has to be set before InitInstance(), which picks the special treatment while
    // it builds the list.
    oEni.oEni.dwVendorId    = 0x83;
    oEni.oEni.dwProductCode = 5;
    // The last three numbers are the expected working counter, the time-out and the retries. The
    // configured 100 ms are replaced below, the 4 retries stay in use.
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0120, {0x02, 0x00}, C_wBack, {}, {}, "", 1, 100, 4});
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0800, std::vector<EC_T_BYTE>(8, 0), C_wBack});
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0600, std::vector<EC_T_BYTE>(16, 0), C_wBack});
    oEni.Add(HandCmd{EC_CMD_TYPE_FPRD, 0, 0x0130, {0, 0}, C_wBack, {0x02, 0x00}, {}, "", 1, 0, 0});
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0610, std::vector<EC_T_BYTE>(16, 0), C_wBack});
    /* outside the way back nothing moves */
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0620, std::vector<EC_T_BYTE>(16, 0), C_wIP});
    CEcSlave oSlave(nullptr, &oEni.oEni, nullptr);
    ASSERT_EQ(EC_E_NOERROR, oSlave.InitInstance(&oEni.oEni));
    // The AL control write and the AL status read come first, then the 0x0600 and 0x0610 writes in
    // their old order, and 0x0800 last. The command for INIT to PREOP keeps its place at the end.
    const std::vector<std::pair<EC_T_BYTE, EC_T_WORD>> aExpected = {
        {EC_CMD_TYPE_FPWR, 0x0120}, {EC_CMD_TYPE_FPRD, 0x0130}, {EC_CMD_TYPE_FPWR, 0x0600},
        {EC_CMD_TYPE_FPWR, 0x0610}, {EC_CMD_TYPE_FPWR, 0x0800}, {EC_CMD_TYPE_FPWR, 0x0620}};
    EXPECT_EQ(aExpected, ListOf(oSlave));
    /* 30 s in all: per try 30000 / retries, or all of it without retries */
    EXPECT_EQ(7500, EcInitCmdGetTimeout(oSlave.m_ppInitCmds[0]));
    EXPECT_EQ(30000, EcInitCmdGetTimeout(oSlave.m_ppInitCmds[1]));
    // Commands that don't touch the AL registers keep their configured time-out, here 0.
    EXPECT_EQ(0, EcInitCmdGetTimeout(oSlave.m_ppInitCmds[2]));
}

TEST(SlaveInitCmd, DistributedClockUseFromTheCommandsOrTheCycleTime)
{
    struct Case
    {
        bool      bDc;
        HandCmd   oCmd;
        EC_T_DWORD dwCycle;
        bool      bSync, bLatch, bInit;
    };
    // A sync write counts for PREOP to SAFEOP or SAFEOP to OP, but not for INIT to PREOP (fifth
    // case). Three bytes at 0x09A0 are too short to hold a cycle time, so the third case falls
    // back to the configured cycle time and only asks for initialization. The last case does the
    // same because the slave is not marked for distributed clocks, and the latch case shows that a
    // latch write keeps the cycle time from asking for it.
    const Case aCases[] = {
        {true, HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0981, {0x03}, C_wPS}, 0, true, false, false},
        {true, HandCmd{EC_CMD_TYPE_FPWR, 0, 0x09A0, {0, 0, 0, 0}, ECAT_INITCMD_S_O}, 0, true, false, false},
        {true, HandCmd{EC_CMD_TYPE_FPWR, 0, 0x09A0, {0, 0, 0}, C_wPS}, 1000000, false, false, true},
        {true, HandCmd{EC_CMD_TYPE_FPWR, 0, 0x09A8, {0, 0}, C_wPS}, 1000000, false, true, false},
        {true, HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0981, {0x03}, C_wIP}, 0, false, false, false},
        {false, HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0981, {0x03}, C_wPS}, 1000000, false, false, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.oCmd.wAdo);
        HandEni oEni;
        oEni.oEni.sParm.bDc                = c.bDc ? 1 : 0;
        oEni.oEni.dwDcRegisterCycleTime0 = c.dwCycle;
        oEni.Add(c.oCmd);
        CEcSlave oSlave(nullptr, &oEni.oEni, nullptr);
        ASSERT_EQ(EC_E_NOERROR, oSlave.InitInstance(&oEni.oEni));
        // The comparison with EC_FALSE turns the flag into a bool, so any non-zero value counts as
        // set.
        EXPECT_EQ(c.bSync, oSlave.m_bDcSendSyncActivation != EC_FALSE);
        EXPECT_EQ(c.bLatch, oSlave.m_bDclSendConfiguration != EC_FALSE);
        EXPECT_EQ(c.bInit, oSlave.m_bDcInitializationRequired != EC_FALSE);
        // The commands are only looked at: each one stays in the list and is still sent.
        EXPECT_EQ(1u, oSlave.m_wInitCmdsCount);
    }
}

TEST(SlaveInitCmd, LostRepliesAreRetriedUntilTheCommandsTimeOut)
{
    struct Case
    {
        EC_T_WORD  wTimeout, wRetries;
        EC_T_DWORD dwTotalMs;
    };
    // The total is time-out times retries, 500 * 3 = 1500 ms. Without retries the time-out counts
    // once, and with no time-out configured 1000 ms apply.
    for (const Case& c : {Case{0, 0, 1000}, Case{500, 3, 1500}, Case{200, 0, 200}}) {
        SCOPED_TRACE(c.dwTotalMs);
        HandEni oEni;
        oEni.Add(HandCmd{EC_CMD_TYPE_APRD, 0, 0x0130, {0, 0}, C_wIP, {}, {}, "read status", 1, c.wTimeout, c.wRetries});
        SlaveOnStub r(1, &oEni);
        ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
        r.Request(eEcatState_PREOP);
        EC_T_DWORD dwRetries = 0;
        // Each pass reports a lost reply and then moves the clock by 10 ms, so 200 ms make 20
        // retries. The last pass leaves the clock exactly at the limit and the slave is still
        // pending, because the time is checked when a result arrives.
        for (EC_T_DWORD dwMs = 0; dwMs < c.dwTotalMs; dwMs += 10) {
            r.pSlave->ProcessCmdResult(EC_E_TIMEOUT, 0x0001, nullptr);
            r.Advance(10);
            ASSERT_EQ(eStateMachRes_Pending, r.pSlave->SlaveStateMachine()) << dwMs;
            dwRetries++;
        }
        size_t nRetryLines = 0;
        for (const std::string& l : r.oLogs.aLog) {
            // The whole line is compared, so each match adds 1 and a changed command or address in
            // the text adds nothing.
            nRetryLines += (l == "CEcSlave::ProcessCmdResult() Error result retry send Slave InitCmd[2-0]: IP: APRD,adp=0,ado=0x130\n");
        }
        EXPECT_EQ(dwRetries, nRetryLines);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        /* the time is up: one report of the missing reply, one of the failed transition */
        r.pSlave->ProcessCmdResult(EC_E_TIMEOUT, 0x0001, nullptr);
        ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        // The order matters: the missing reply is reported first and is the second last record,
        // the failed transition follows as the last.
        const auto* pFirst = (const EC_T_ERROR_NOTIFICATION_DESC*)r.oSink.m_aRecords[r.oSink.m_aRecords.size() - 2].aPayload.data();
        const auto* pLast  = (const EC_T_ERROR_NOTIFICATION_DESC*)r.oSink.m_aRecords.back().aPayload.data();
        EXPECT_EQ(eInitCmdErr_NO_RESPONSE, pFirst->desc.InitCmdErrDesc.EErrorType);
        EXPECT_STREQ("read status", pFirst->desc.InitCmdErrDesc.szComment);
        EXPECT_EQ(eInitCmdErr_FAILED, pLast->desc.InitCmdErrDesc.EErrorType);
        EXPECT_EQ(eStateMachRes_Error, r.pSlave->SlaveStateMachine());
        // The request falls back to the state the slave is still in, so the failed transition is
        // not started again by itself.
        EXPECT_EQ(eEcatState_INIT, r.pSlave->m_wReqStateMachDevState);
    }
}

// The only command belongs to PREOP to SAFEOP, so the step from INIT to PREOP finds nothing to
// send and no reply has to be waited for.
TEST(SlaveInitCmd, TransitionWithoutCommandsEndsInTheCallThatStartsIt)
{
    HandEni oEni;
    oEni.Add(HandCmd{EC_CMD_TYPE_APRD, 0, 0x0130, {0, 0}, C_wPS});
    SlaveOnStub r(1, &oEni);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    EXPECT_EQ(eStateMachRes_Done, r.Request(eEcatState_PREOP));
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
    // The count of the error mask must be back at 0 on this short path too, or working counter
    // errors would stay masked.
    EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
}

// A slave that changes state while the master rests also needs the master's own commands for that
// transition. They are sent to it one by one and must not be altered, since the master uses the
// same descriptors for the whole bus.
TEST(SlaveInitCmd, MastersCommandsGoToTheSlaveOnlyWhileTheMasterRestsAndStayAsConfigured)
{
    HandEni     oNoSlaveCmds;
    SlaveOnStub r(1, &oNoSlaveCmds, eEcatState_SAFEOP);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    CZentrel& m = *r.pMaster;
    /* the master's commands of SAFEOP to PREOP... as the test gives them: clock writes and a broadcast */
    HandEni oMasterCmds;
    // 0x0008 is the transition from SAFEOP to PREOP. The third command carries the additional bit
    // 0x8000.
    oMasterCmds.Add(HandCmd{EC_CMD_TYPE_ARMW, 0, 0x0910, std::vector<EC_T_BYTE>(8, 0), 0x0008});
    oMasterCmds.Add(HandCmd{EC_CMD_TYPE_BWR, 0, 0x0930, {0, 0}, 0x0008});
    oMasterCmds.Add(HandCmd{EC_CMD_TYPE_BWR, 0, 0x0300, std::vector<EC_T_BYTE>(8, 0), 0x8008, {}, {}, "clear crc", 0xFFFF});
    // The master's own list is kept aside, because the one put in its place belongs to a local
    // object that is gone before the master is.
    EcInitCmdDesc** ppSaved = m.m_ppInitCmds;
    EC_T_WORD       wSaved  = m.m_nInitCmdsCount;
    m.m_ppInitCmds          = oMasterCmds.oEni.apPkdEcatInitCmdDesc;
    m.m_nInitCmdsCount      = oMasterCmds.oEni.wNumEcatInitCmds;
    for (EC_T_WORD i = 0; i < m.m_nInitCmdsCount; i++) {
        EcInitCmdSetFlags(m.m_ppInitCmds[i], ECAT_INITCMD_FLAG_MASTER);
    }
    // A copy of the broadcast's header, compared after sending to prove that the new command and
    // address went into the frame only.
    std::vector<EC_T_BYTE> aBefore(m.m_ppInitCmds[2]->EcCmdHeader.aby, m.m_ppInitCmds[2]->EcCmdHeader.aby + ECAT_INITCMD_HDR_LEN);

    // Both are needed for the master's commands to be used: a stable state machine, and a master
    // state from which the slave's transition makes sense.
    m.m_bStateMachIsStable    = EC_TRUE;
    m.m_wCurMasterDeviceState = eEcatState_SAFEOP;
    r.Request(eEcatState_PREOP);
    /* above INIT the clock writes are left out; the broadcast goes to this slave alone */
    EXPECT_EQ((Dgram{EC_CMD_TYPE_FPWR, r.pSlave->m_wFixedAddr, 0x0300, std::vector<EC_T_BYTE>(8, 0)}), r.LastQueued());
    // The two clock writes at index 0 and 1 were passed over, so the broadcast at index 2 is the
    // current one.
    EXPECT_EQ(2, r.pSlave->m_wMasterInitCmdsCurrent);
    EXPECT_EQ(aBefore, std::vector<EC_T_BYTE>(m.m_ppInitCmds[2]->EcCmdHeader.aby,
                                              m.m_ppInitCmds[2]->EcCmdHeader.aby + ECAT_INITCMD_HDR_LEN));
    // One slave answers, so a working counter of 1 completes the command although the broadcast is
    // configured with 0xFFFF.
    r.Reply(1);
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);

    /* while the master runs its own transition the slave sends only its own */
    m.m_bStateMachIsStable = EC_FALSE;
    // The bus side goes back to SAFEOP and the slave takes its state from there, so the same
    // transition can be requested a second time.
    r.oBus.m_wAlStatus     = eEcatState_SAFEOP;
    r.pSlave->StabilizeSlaveStateMachine();
    // The slave has no commands of its own, so the transition ends in the call. Pending here would
    // mean that a command of the master was still used.
    EXPECT_EQ(eStateMachRes_Done, r.Request(eEcatState_PREOP));

    // Put back before the local list is destroyed, so the master never holds pointers into it when
    // it is torn down.
    m.m_ppInitCmds     = ppSaved;
    m.m_nInitCmdsCount = wSaved;
}

TEST(SlaveInitCmd, LateDcStartTimeIsWrittenAgainWithinTheCommandsTimeOut)
{
    HandEni oEni;
    // The configured 0x10 is an offset that is added to the clock controller's time, not a start
    // time in itself.
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0990, {0x10, 0, 0, 0, 0, 0, 0, 0}, C_wPS, {}, {}, "start time", 1, 300, 0});
    oEni.Add(HandCmd{EC_CMD_TYPE_FPWR, 0, 0x0980, {0x00, 0x03}, C_wPS, {}, {}, "activation", 1, 300, 0});
    SlaveOnStub r(1, &oEni, eEcatState_PREOP);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    EcInitCmdDesc* pStartTime = r.pSlave->m_ppInitCmds[0];
    for (EC_T_WORD i = 0; i < r.pSlave->m_wInitCmdsCount; i++) {
        // The commands are configured with address 0, so the slave's station address is entered by
        // hand before they are compared with the queued ones.
        EcCmdHdrSetAdp(&r.pSlave->m_ppInitCmds[i]->EcCmdHeader, r.pSlave->m_wFixedAddr);
    }
    /* the start time's trace reads the host clock, which is not calibrated here */
    r.pMaster->m_pInitMasterParms->LogParms.dwLogLevel = EC_LOG_LEVEL_INFO;
    FixedStartDcm         oDcm;
    CEcDistributedClocks& oClocks     = *r.pMaster->m_pDistributedClks;
    // The master's own controller is remembered and put back at the end, because oDcm is a local
    // object that is destroyed before the master.
    CEcDcmBase* const     poOwnDcm    = oClocks.m_poDcm;
    oClocks.m_poDcm                   = &oDcm;
    oClocks.m_bDCInitialized          = EC_TRUE;
    // The next start time lies 0x800 = 2048 ns after the bus time, which is more than the safety
    // time of 1000 ns.
    oClocks.m_qwDcStartTimeSafetyNsec = 1000;
    oClocks.m_qwBusTime               = 0x100000000ull;
    oDcm.qwNext                       = 0x100000800ull;
    r.oBus.m_wFeaturesSupported       = 0x000C; /* 64-bit clocks */
    const std::vector<EC_T_BYTE> aConfigured = {0x10, 0, 0, 0, 0, 0, 0, 0};

    r.Request(eEcatState_SAFEOP);
    /* the controller's next start time and the configured offset, the configuration left as it was */
    EXPECT_EQ((Dgram{EC_CMD_TYPE_FPWR, r.pSlave->m_wFixedAddr, 0x0990, {0x10, 0x08, 0, 0, 1, 0, 0, 0}}), r.LastQueued());
    // The sum must not be stored in the descriptor, or the next try would add the offset to an old
    // start time.
    EXPECT_EQ(aConfigured, std::vector<EC_T_BYTE>(EcInitCmdData(pStartTime), EcInitCmdData(pStartTime) + 8));
    /* the bus time passed the start time: a new one goes out instead of the activation */
    oClocks.m_qwBusTime = 0x100000900ull;
    oDcm.qwNext         = 0x100001000ull;
    r.Reply(1);
    EXPECT_EQ((Dgram{EC_CMD_TYPE_FPWR, r.pSlave->m_wFixedAddr, 0x0990, {0x10, 0x10, 0, 0, 1, 0, 0, 0}}), r.LastQueued());
    // The bus time is now 0x710 = 1808 ns below the new start time, so this reply lets the
    // activation follow.
    r.Reply(1);
    EXPECT_EQ((Dgram{EC_CMD_TYPE_FPWR, r.pSlave->m_wFixedAddr, 0x0980, {0x00, 0x03}}), r.LastQueued());
    r.Reply(1);
    EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);

    /* a start time that is always late: written again and again until the start time's time-out is up */
    r.oBus.m_wAlStatus                 = eEcatState_PREOP;
    // Slave and master both go back to PREOP, so that the second request runs the same transition
    // from its beginning.
    r.pMaster->m_wCurMasterDeviceState = eEcatState_PREOP;
    r.pSlave->StabilizeSlaveStateMachine();
    r.Request(eEcatState_SAFEOP);
    EC_T_DWORD dwRewrites = 0;
    // The limit of 1000 only ends the loop if the slave never gives up; the expected end comes far
    // earlier.
    while (!r.pSlave->m_bInitCmdFailedError && (dwRewrites < 1000)) {
        // The bus time is moved up to the controller time last handed out. The start time written
        // from it is then just 0x10 = 16 ns ahead, inside the safety time of 1000 ns, and each
        // reply finds it late.
        oClocks.m_qwBusTime = oDcm.qwNext;
        oDcm.qwNext += 0x800;
        r.Advance(10);
        r.Reply(1);
        dwRewrites++;
    }
    // 300 ms at 10 ms a pass make 30 replies. The last of them ends the transition instead of
    // causing another write.
    EXPECT_EQ(30u, dwRewrites);
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
    const auto* pLast = (const EC_T_ERROR_NOTIFICATION_DESC*)r.oSink.Last(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR)->aPayload.data();
    EXPECT_EQ(eInitCmdErr_FAILED, pLast->desc.InitCmdErrDesc.EErrorType);
    oClocks.m_poDcm = poOwnDcm;
}
