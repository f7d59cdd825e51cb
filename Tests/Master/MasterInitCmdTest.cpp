/* The master's own init commands: their order on the wire, the check of each reply, sending again until the
 * command's time-out, the end of a change whose command failed or was cancelled, and the trace line */
#include "MasterSmRig.h"

#include "EcError.h"
#include "EcOs.h"

#include <cstring>

namespace {

// The first four are the state codes the master is asked for and reports. C_wNone is the value of
// m_nInitCmdsCurrent while no init command runs; it shows as 65535 in the log.
const EC_T_WORD C_wInit   = 1;
const EC_T_WORD C_wPreop  = 2;
const EC_T_WORD C_wSafeop = 4;
const EC_T_WORD C_wOp     = 8;
const EC_T_WORD C_wNone   = 0xFFFF;

/* a reply datagram: header, data, working counter */
std::vector<uint8_t> Reply(uint8_t byCmd, uint16_t wAdo, const std::vector<uint8_t>& aData, uint16_t wWkc)
{
    // Ten bytes of header, the data and two bytes of working counter. With two data bytes that
    // makes 14, the data at offset 10 and the counter at 12. Header fields not set below stay 0,
    // the ADP among them.
    std::vector<uint8_t> a(10 + aData.size() + 2, 0);
    a[0] = byCmd;
    EcSetWord(&a[4], wAdo);
    EcSetWord(&a[6], (uint16_t)aData.size());
    std::copy(aData.begin(), aData.end(), a.begin() + 10);
    EcSetWord(&a[10 + aData.size()], wWkc);
    return a;
}

// Hands one reply straight to the master, past the simulated bus. The buffer is taken by value: a
// test can pass a temporary, and the header pointer still aims at writable memory that lives until
// the call returns.
EC_T_VOID Deliver(CZentrel& m, EC_T_DWORD dwInvokeId, std::vector<uint8_t> aReply, EC_T_DWORD dwResult = EC_E_NOERROR)
{
    m.ProcessMasterInitCmd(dwResult, dwInvokeId, reinterpret_cast<ETYPE_EC_CMD_HEADER*>(aReply.data()));
}

EC_T_ERROR_NOTIFICATION_DESC ErrorRecord(const NotificationRecord* pRec)
{
    // The descriptor is cleared first and the copy bounded by the smaller of the two sizes, so a
    // null record or a short payload leaves zeros in the fields not delivered.
    EC_T_ERROR_NOTIFICATION_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    if (pRec != nullptr) {
        memcpy(&oDesc, pRec->aPayload.data(), std::min(sizeof(oDesc), pRec->aPayload.size()));
    }
    return oDesc;
}

} // namespace

TEST(MasterInitCmd, TheEmbeddedEnisCommandsGoOutOneByOneInTheirTransitions)
{
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    // Reach INIT before the mark is taken, so that what is counted from nSent on belongs to the
    // upward change alone.
    r.Request(C_wInit);
    size_t nSent = r.pTap->m_aSent.size();
    r.Request(C_wOp);
    ASSERT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    ASSERT_EQ(C_wOp, m.m_wCurMasterDeviceState);
    /* before the slaves: the slave count read (marked so in the ENI) and the FMMUs cleared; after them: the DL
     * user RAM and the error counters; the broadcast writes expect 0 and every slave answers them */
    std::vector<SentDatagram> aUp = SentDatagrams(r, true, nSent);
    struct Expected
    {
        uint8_t  byCmd;
        uint16_t wAdo, wLen;
    };
    // The size check must come before the loop, which indexes both lists by the same i. An ASSERT
    // in a lambda leaves only the lambda: a wrong count ends this comparison, and the test goes
    // on.
    auto fnExpect = [](const std::vector<SentDatagram>& aSent, const std::vector<Expected>& aExpected) {
        ASSERT_EQ(aExpected.size(), aSent.size());
        for (size_t i = 0; i < aSent.size(); i++) {
            EXPECT_EQ(aExpected[i].byCmd, aSent[i].byCmd) << i;
            EXPECT_EQ(0, aSent[i].wAdp) << i;
            EXPECT_EQ(aExpected[i].wAdo, aSent[i].wAdo) << i;
            EXPECT_EQ(aExpected[i].wLen, aSent[i].wLen) << i;
            /* the next only after the reply of the one before */
            EXPECT_TRUE((i == 0) || (aSent[i].nFrame > aSent[i - 1].nFrame)) << i;
        }
    };
    // The order is part of the expectation. All four address the slaves by broadcast, so the ADP
    // is 0 in each, and the strictly rising frame number shows that no two commands shared a
    // frame.
    fnExpect(aUp, {{EC_CMD_TYPE_BRD, 0x0130, 2}, {EC_CMD_TYPE_BWR, 0x0600, 256}, {EC_CMD_TYPE_BWR, 0x0110, 2},
                   {EC_CMD_TYPE_BWR, 0x0300, 8}});
    EXPECT_TRUE(r.Logged("Master InitCmd QuCmd[0]: IP: BRD,adp=0,ado=0x130"));
    EXPECT_TRUE(r.Logged("CZentrel::ProcessCmdResult() Next InitCmd QuCmd[1]: IP: BWR,adp=0,ado=0x600"));
    // The index in the log counts the configuration's command table, not the datagrams sent: the
    // third datagram is command 3, because the search for the next command passed over number 2.
    EXPECT_TRUE(r.Logged("Master InitCmd QuCmd[3]: IP: BWR,adp=0,ado=0x110"));
    EXPECT_TRUE(r.Logged("CZentrel::ProcessCmdResult() All init commands sent for transition INIT to PREOP"));

    // A new mark, so that the commands of the way up are not counted again for the way down.
    nSent = r.pTap->m_aSent.size();
    r.Request(C_wInit);
    ASSERT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    fnExpect(SentDatagrams(r, true, nSent), {{EC_CMD_TYPE_BWR, 0x0800, 256}, {EC_CMD_TYPE_BWR, 0x0300, 8}});
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR));
}

TEST(MasterInitCmd, CyclicDatagramsFollowTheMastersState)
{
    /* Going up the datagrams of the requested state go out from the request on; going down those of the state
     * being left stay until it is left. */
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    // Returns the command bytes of the last cyclic frame sent since nFrom. The list is emptied
    // whenever the frame number changes, so several cycles come down to the newest one. SIZE_MAX
    // makes the first datagram start a frame even if its number is 0, and without cyclic frames
    // the result is empty.
    auto fnCyclicCmds = [&](size_t nFrom) {
        std::vector<uint8_t> aCmds;
        size_t nLastFrame = SIZE_MAX;
        for (const SentDatagram& d : SentDatagrams(r, false, nFrom)) {
            if (d.nFrame != nLastFrame) {
                aCmds.clear();
                nLastFrame = d.nFrame;
            }
            aCmds.push_back(d.byCmd);
        }
        return aCmds; /* of the last cyclic frame */
    };
    /* the AL-status read runs in every state, the process data from SAFEOP on */
    const std::vector<uint8_t> aNone;
    const std::vector<uint8_t> aAlStatus = {EC_CMD_TYPE_BRD};
    const std::vector<uint8_t> aOp       = {EC_CMD_TYPE_BRD, EC_CMD_TYPE_LWR, EC_CMD_TYPE_LRD};

    size_t nSent = r.pTap->m_aSent.size();
    r.Jobs(3);
    EXPECT_EQ(aNone, fnCyclicCmds(nSent)) << "nothing before a state is requested";
    r.Request(C_wPreop);
    // Marked after the change has ended, so that the single job below shows the steady state of
    // PREOP and not a frame from the way there.
    nSent = r.pTap->m_aSent.size();
    r.Job();
    EXPECT_EQ(aAlStatus, fnCyclicCmds(nSent));

    // Only requested here, not waited for: one job later the process data must already be on the
    // wire, although the change is still to be completed.
    m.RequestMasterSmState(C_wSafeop);
    nSent = r.pTap->m_aSent.size();
    r.Job();
    EXPECT_EQ(aOp, fnCyclicCmds(nSent)) << "from the request on";
    r.Request(C_wOp);

    // The first downward change is overtaken by a second one before it is stable. The frames must
    // then still carry the process data, although the requested state no longer needs it.
    m.RequestMasterSmState(C_wSafeop);
    r.Job();
    ASSERT_FALSE(m.m_bStateMachIsStable);
    m.RequestMasterSmState(C_wInit);
    // The mark moves with each job, so each frame is judged by itself. The job that arrives in
    // INIT is left unchecked, since its frame belongs to the crossing. The limit of 50 jobs keeps
    // a stuck machine from looping for ever, and the assertion after the loop reports it.
    for (int i = 0; (i < 50) && (m.m_wCurMasterDeviceState != C_wInit); i++) {
        nSent = r.pTap->m_aSent.size();
        r.Job();
        if (m.m_wCurMasterDeviceState != C_wInit) {
            EXPECT_EQ(aOp, fnCyclicCmds(nSent)) << "until OP is left";
        }
    }
    ASSERT_EQ(C_wInit, m.m_wCurMasterDeviceState);
    nSent = r.pTap->m_aSent.size();
    r.Job();
    EXPECT_EQ(aAlStatus, fnCyclicCmds(nSent));
}

TEST(MasterInitCmd, RepliesAreCheckedAndAFailingCommandEndsTheChangeAfterItsTimeout)
{
    /* the slaves stand in INIT: a BRD of the AL status reads 0x0001 from all eight */
    const std::string oIp = "<Transition>IP</Transition>";
    const std::string oAl = "<DataLength>2</DataLength>";
    struct Row
    {
        const char* szName;
        std::string oInitCmds;
        EC_T_DWORD  dwResult;
        size_t      nWkcErrors, nResponseErrors;
        EC_T_INITCMD_ERR_TYPE eType;
    };
    // Command 7 is a BRD and 8 a BWR. Validation data stands in wire order, low byte first: 0100
    // under mask 0f00 means (value & 0x000f) == 0x0001, which the slaves' 0x0001 meets, while 0200
    // asks for 0x0002 and fails. The error type is looked at only in a row that expects a response
    // error; in the others it is a filler.
    const Row aRows[] = {
        {"expected count", MasterInitCmdXml(oIp, 7, 0x130, oAl, "<Cnt>8</Cnt>"), EC_E_NOERROR, 0, 0, eInitCmdErr_NO_RESPONSE},
        {"any count", MasterInitCmdXml(oIp, 7, 0x130, oAl, ""), EC_E_NOERROR, 0, 0, eInitCmdErr_NO_RESPONSE},
        {"a broadcast expecting 0", MasterInitCmdXml(oIp, 8, 0x300, "<DataLength>8</DataLength>", "<Cnt>0</Cnt>"), EC_E_NOERROR, 0,
         0, eInitCmdErr_NO_RESPONSE},
        {"masked value", MasterInitCmdXml(oIp, 7, 0x130, oAl, "<Validate><Data>0100</Data><DataMask>0f00</DataMask></Validate>"),
         EC_E_NOERROR, 0, 0, eInitCmdErr_NO_RESPONSE},
        {"wrong count", MasterInitCmdXml(oIp, 7, 0x130, oAl, "<Cnt>7</Cnt><Retries>2</Retries><Timeout>20</Timeout>"),
         EC_E_TIMEOUT, 1, 0, eInitCmdErr_NO_RESPONSE},
        {"wrong value",
         MasterInitCmdXml(oIp, 7, 0x130, oAl,
                 "<Retries>2</Retries><Validate><Data>0200</Data><DataMask>0f00</DataMask><Timeout>20</Timeout></Validate>"),
         EC_E_TIMEOUT, 0, 1, eInitCmdErr_VALIDATION_ERR},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szName);
        // A new bus for each row: the notification counts and the log start empty, and the master
        // has not left INIT.
        InitCmdBus r(row.oInitCmds);
        CZentrel&  m     = *r.pMaster;
        size_t     nSent = r.pTap->m_aSent.size();
        // Taken before the request, so the measured time includes the steps before the command is
        // sent. It can therefore only prove a lower limit for the time-out.
        EC_T_DWORD dwStart = OsQueryMsecCount();
        r.Request(C_wPreop);
        EXPECT_EQ(row.dwResult, m.m_dwMasterStateMachineResult);
        // A failed command leaves the master in the state the change started from, not in one
        // between.
        EXPECT_EQ((row.dwResult == EC_E_NOERROR) ? C_wPreop : C_wInit, m.m_wCurMasterDeviceState);
        // Success and failure both have to release the command slot, or later replies would be
        // taken for this command's.
        EXPECT_EQ(C_wNone, m.m_nInitCmdsCurrent);
        // The command byte and register are read back from the loaded command, so the count fits
        // the BRD and the BWR rows alike.
        size_t nTries = CountSent(SentDatagrams(r, true, nSent), EcCmdHdrGetCmd(&m.m_ppInitCmds[0]->EcCmdHeader),
                              EcCmdHdrGetAdo(&m.m_ppInitCmds[0]->EcCmdHeader));
        // One notification at most, however often the command was sent: the single tries that fail
        // are not reported, only the end of the time-out is.
        EXPECT_EQ(row.nWkcErrors, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR));
        EXPECT_EQ(row.nResponseErrors, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
        if (row.dwResult == EC_E_NOERROR) {
            // An accepted reply must not lead to a second sending.
            EXPECT_EQ(1u, nTries);
            continue;
        }
        /* sent again on every reply until the time-out (timeout 20 ms, retries 2) */
        EXPECT_GE(OsQueryMsecCount() - dwStart, 40u);
        // Ten tries are far more than the two retries of 20 ms would give if each waited for its
        // own time-out, so this shows that a bad reply brings the next sending at once.
        EXPECT_GE(nTries, 10u);
        if (row.nWkcErrors != 0) {
            EC_T_ERROR_NOTIFICATION_DESC oDesc = ErrorRecord(r.oSink.Last(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR));
            EXPECT_EQ(108u, r.oSink.Last(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR)->dwSize);
            EXPECT_EQ(EC_CMD_TYPE_BRD, oDesc.desc.WkcErrDesc.byCmd);
            // The upper word of the address holds the register.
            EXPECT_EQ(0x0130u, oDesc.desc.WkcErrDesc.dwAddr >> 16);
            // The "set" counter is the expected one and the "act" counter the one read: the
            // configuration says 7, and eight slaves answered.
            EXPECT_EQ(7, oDesc.desc.WkcErrDesc.wWkcSet);
            EXPECT_EQ(8, oDesc.desc.WkcErrDesc.wWkcAct);
            EXPECT_TRUE(r.Logged("Working Counter '8' read and '7' expected."));
        } else {
            const NotificationRecord*    pRec  = r.oSink.Last(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR);
            EC_T_ERROR_NOTIFICATION_DESC oDesc = ErrorRecord(pRec);
            EXPECT_EQ(200u, pRec->dwSize);
            EXPECT_EQ(row.eType, oDesc.desc.InitCmdErrDesc.EErrorType);
            EXPECT_STREQ("INIT to PREOP", oDesc.desc.InitCmdErrDesc.achStateChangeName);
            EXPECT_STREQ("checked command", oDesc.desc.InitCmdErrDesc.szComment);
            // A command of the master belongs to no slave, so the slave part of the record stays
            // 0.
            EXPECT_EQ(0, oDesc.desc.InitCmdErrDesc.SlaveProp.wStationAddress);
            EXPECT_TRUE(r.Logged("Value '0x0001' read and '0x0002' with mask '0x000f' expected."));
        }
    }
}

/* the last two of the eight slaves count as added by an extension of a configuration that knew six: a broadcast
 * is expected from the six and the two, an addressed command keeps its count, and a broadcast whose count
 * already held all eight is wrong by the two, as its notification and trace say */
TEST(MasterInitCmd, ABroadcastIsExpectedFromTheExtendedSlavesToo)
{
    const std::string oIp = "<Transition>IP</Transition>";
    const std::string oAl = "<DataLength>2</DataLength>";
    // The expected counts work out as 6 + 2 = 8 for the first row, an unchanged 1 for the
    // addressed read, and 8 + 2 = 10 for the last, which eight answering slaves cannot reach. Only
    // that row has a short time-out, as only it runs into one.
    const struct
    {
        const char* szName;
        std::string oInitCmd;
        EC_T_DWORD  dwResult;
    } aRows[] = {
        {"a broadcast counted for six", MasterInitCmdXml(oIp, 7, 0x130, oAl, "<Cnt>6</Cnt>"), EC_E_NOERROR},
        {"an addressed read of the first slave", MasterInitCmdXml(oIp, 1, 0x130, oAl, "<Cnt>1</Cnt>"), EC_E_NOERROR},
        {"a broadcast counted for eight",
         MasterInitCmdXml(oIp, 7, 0x130, oAl, "<Cnt>8</Cnt><Retries>2</Retries><Timeout>20</Timeout>"), EC_E_TIMEOUT},
    };
    for (const auto& row : aRows) {
        SCOPED_TRACE(row.szName);
        InitCmdBus r(row.oInitCmd);
        CZentrel&  m = *r.pMaster;
        // The marks below go to slaves 6 and 7, so all eight must exist.
        ASSERT_EQ(8u, m.m_nCfgSlaveCount);
        // Set after the configuration is loaded: the master has to add the extended slaves when it
        // runs the command, as the loaded count knows nothing of them.
        m.m_ppEcSlave[6]->m_bIsExtended = EC_TRUE;
        m.m_ppEcSlave[7]->m_bIsExtended = EC_TRUE;
        r.Request(C_wPreop);
        EXPECT_EQ(row.dwResult, m.m_dwMasterStateMachineResult);
        if (row.dwResult == EC_E_NOERROR) {
            EXPECT_EQ(C_wPreop, m.m_wCurMasterDeviceState);
            EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR));
            continue;
        }
        EXPECT_EQ(C_wInit, m.m_wCurMasterDeviceState);
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR));
        const EC_T_ERROR_NOTIFICATION_DESC oDesc = ErrorRecord(r.oSink.Last(EC_NOTIFY_MASTER_INITCMD_WKC_ERROR));
        // The notification carries the corrected count of 10, not the 8 of the configuration;
        // otherwise it would report 8 expected and 8 read as an error.
        EXPECT_EQ(10, oDesc.desc.WkcErrDesc.wWkcSet);
        EXPECT_EQ(8, oDesc.desc.WkcErrDesc.wWkcAct);
        EXPECT_TRUE(r.Logged("Working Counter '8' read and '10' expected."));
    }
}

TEST(MasterInitCmd, ACommandWithoutReplyIsSentAgainForASecondByDefault)
{
    // Neither retries nor a time-out are given, so the default applies.
    InitCmdBus r(MasterInitCmdXml("<Transition>IP</Transition>", 7, 0x130,
                         "<DataLength>2</DataLength>", "<Cnt>7</Cnt>"));
    CZentrel&  m = *r.pMaster;
    SimFault   oDrop;
    oDrop.kind    = SimFault::Kind::DropReply;
    oDrop.dwTimes = 0;
    // The fault has to outlast every try: the test is about a command that gets no answer at all,
    // not about one that is refused.
    r.pSegment->AddFault(oDrop);
    EC_T_DWORD dwStart = OsQueryMsecCount();
    // The wait is longer than the expected second, so that the command's own time-out ends the
    // change and not the end of the waiting.
    r.Request(C_wPreop, 3000);
    EXPECT_EQ(EC_E_TIMEOUT, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(C_wInit, m.m_wCurMasterDeviceState);
    // The lower limit shows that the command is not given up early, the upper one that a new
    // sending does not start the time-out afresh.
    EXPECT_GE(OsQueryMsecCount() - dwStart, 1000u);
    EXPECT_LT(OsQueryMsecCount() - dwStart, 1500u);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
    // A missing reply is told apart from one with a wrong value, which is reported as
    // eInitCmdErr_VALIDATION_ERR.
    EXPECT_EQ(eInitCmdErr_NO_RESPONSE,
              ErrorRecord(r.oSink.Last(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR)).desc.InitCmdErrDesc.EErrorType);
    EXPECT_TRUE(r.Logged("CZentrel::ProcessCmdResult() Error, retry send master InitCmd[0]: IP: BRD,adp=0,ado=0x130"));
    EXPECT_TRUE(r.Logged("Communication Error '0x98110010'"));
}

TEST(MasterInitCmd, ValidationComparesEveryByteUnderItsMaskAndAReplyOfAnotherLengthFails)
{
    struct Row
    {
        const char*          szName;
        std::string          oValidate;
        std::vector<uint8_t> aRead;
        bool                 bAccepted;
    };
    // Under mask 0x0f the read 0x12 becomes 0x02 and matches, 0x13 becomes 0x03 and does not. The
    // two-byte rows have no mask, so every bit counts, and each of the two bytes is wrong once: a
    // comparison that stops after the first byte would be found out.
    const Row aRows[] = {
        {"one byte, masked match", "<Data>02</Data><DataMask>0f</DataMask>", {0x12}, true},
        {"one byte, masked mismatch", "<Data>02</Data><DataMask>0f</DataMask>", {0x13}, false},
        {"two bytes, first differs", "<Data>0234</Data>", {0x03, 0x34}, false},
        {"two bytes, second differs", "<Data>0234</Data>", {0x02, 0x35}, false},
        {"two bytes, equal", "<Data>0234</Data>", {0x02, 0x34}, true},
        /* a reply of another length used to skip the comparison and pass */
        {"shorter reply", "<Data>0234</Data>", {0x02}, false},
        {"longer reply", "<Data>0234</Data>", {0x02, 0x34, 0x00}, false},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szName);
        // The length of the command follows from its validation data, 2 for 0234 and 1 for 02. It
        // is independent of aRead, whose size the last two rows make different on purpose.
        size_t    nLen = (std::string(row.oValidate).find("0234") != std::string::npos) ? 2 : 1;
        InitCmdBus r(MasterInitCmdXml("<Transition>IP</Transition>", 7, 0x130, "<DataLength>" + std::to_string(nLen) + "</DataLength>",
                             "<Validate>" + row.oValidate + "</Validate>"));
        CZentrel& m = *r.pMaster;
        /* the machine's step queues the command; its replies come from the test */
        m.RequestMasterSmState(C_wPreop);
        // Steps only the state machine, up to five times, as it may need more than one step before
        // it queues the command. The assertion after the loop catches a command that was never
        // queued.
        for (int i = 0; (i < 5) && (m.m_nInitCmdsCurrent == C_wNone); i++) {
            m.MasterStateMachine();
        }
        ASSERT_EQ(0, m.m_nInitCmdsCurrent);
        // The low word of the invoke id is the command's index plus one, so 0x40001 answers
        // command 0. The working counter of 7 does not matter, since the command sets no expected
        // count.
        Deliver(m, 0x40001, Reply(EC_CMD_TYPE_BRD, 0x130, row.aRead, 7));
        // A refused reply keeps the command current, because it is to be sent again; an accepted
        // one frees the slot.
        EXPECT_EQ(row.bAccepted ? C_wNone : 0, m.m_nInitCmdsCurrent);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR)) << "before the time-out";
        if (row.bAccepted) {
            continue;
        }
        // Moves the master's clock on by the default time-out instead of waiting a second. The
        // same bad reply, given once more, now ends the change: the time-out is acted on when a
        // reply is handled.
        m.m_dwMsecCounter += 1000;
        Deliver(m, 0x40001, Reply(EC_CMD_TYPE_BRD, 0x130, row.aRead, 7));
        EXPECT_EQ(C_wNone, m.m_nInitCmdsCurrent);
        EXPECT_EQ(EC_E_TIMEOUT, m.m_dwMasterStateMachineResult);
        EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR));
        // With equal lengths the line goes on with the values read and expected, so the bare text
        // ending in a line break must be missing. For the shorter reply 1 != 2 holds, and the bare
        // text must be there.
        EXPECT_EQ(row.aRead.size() != nLen, r.Logged("'INIT to PREOP' failed! Error: 'checked command'.\n"))
            << "a reply of another length has no values to show";
    }
}

TEST(MasterInitCmd, ACancelIsFinishedByTheRunningCommandsReply)
{
    struct Row
    {
        const char* szName;
        std::string oRest;
    };
    const Row aRows[] = {
        {"the reply fits", "<Cnt>7</Cnt>"},
        {"the reply fails", "<Cnt>6</Cnt>"},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szName);
        InitCmdBus r(MasterInitCmdXml("<Transition>IP</Transition>", 7, 0x130, "<DataLength>2</DataLength>", row.oRest));
        CZentrel&  m = *r.pMaster;
        m.RequestMasterSmState(C_wPreop);
        // Whole jobs this time, so the command really goes out and the bus has its reply ready for
        // the job after the cancel.
        for (int i = 0; (i < 10) && (m.m_nInitCmdsCurrent == C_wNone); i++) {
            r.Job();
        }
        ASSERT_EQ(0, m.m_nInitCmdsCurrent);
        // A cancel does not stop the machine at once while a command is on its way. It only leaves
        // a mark, and the change stays open until the reply has come in, so that no reply arrives
        // for a command already forgotten.
        m.CancelMasterStateMachine();
        EXPECT_FALSE(m.m_bStateMachIsStable) << "the command's reply ends it";
        EXPECT_TRUE(m.m_bCancelStateMachine);
        r.Job();
        EXPECT_TRUE(m.m_bStateMachIsStable);
        // The same result is expected in both rows: a reply that fails its check must not turn the
        // cancel into a time-out or cause another sending.
        EXPECT_EQ(EC_E_CANCEL, m.m_dwMasterStateMachineResult);
        EXPECT_EQ(C_wInit, m.m_wCurMasterDeviceState);
        EXPECT_EQ(EC_MASTER_STATE_INIT, m.m_eCurMasterLogicalState);
        EXPECT_EQ(C_wNone, m.m_nInitCmdsCurrent);
        // The mark has to be gone afterwards, or it would cancel the next change too.
        EXPECT_FALSE(m.m_bCancelStateMachine);
        /* nothing more is sent for it */
        size_t nSent = r.pTap->m_aSent.size();
        r.Jobs(3);
        // Only datagrams outside the cyclic frames are counted, as the cyclic AL-status read is a
        // BRD as well and would hide the result.
        EXPECT_EQ(0u, CountSent(SentDatagrams(r, true, nSent), EC_CMD_TYPE_BRD, 0x130));
    }
}

TEST(MasterInitCmd, RepliesOfNoRunningCommandChangeNothing)
{
    // The second command belongs to another transition. It is there to own the invoke id 0x40002,
    // which must not fit the command that runs during the change to PREOP.
    InitCmdBus r(MasterInitCmdXml("<Transition>IP</Transition>", 7, 0x130, "<DataLength>2</DataLength>", "<Cnt>7</Cnt>") +
                 MasterInitCmdXml("<Transition>PS</Transition>", 7, 0x130, "<DataLength>2</DataLength>", "<Cnt>7</Cnt>"));
    CZentrel&  m = *r.pMaster;
    // No change has been requested yet, so even an id that names an existing command has to be
    // turned away and the slot left empty.
    Deliver(m, 0x40001, Reply(EC_CMD_TYPE_BRD, 0x130, {1, 0}, 7));
    EXPECT_TRUE(r.Logged("CZentrel::ProcessCmdResult() Unexpected invokeId = 0x40001, m_nInitCmdsCurrent=65535, m_nInitCmdsCount=2"));
    EXPECT_EQ(C_wNone, m.m_nInitCmdsCurrent);

    /* a late reply of another transition's command does not stand in for the running one's */
    m.RequestMasterSmState(C_wPreop);
    for (int i = 0; (i < 5) && (m.m_nInitCmdsCurrent == C_wNone); i++) {
        m.MasterStateMachine();
    }
    ASSERT_EQ(0, m.m_nInitCmdsCurrent);
    // This reply would pass every check of the running command, as both commands are the same but
    // for their transition; the invoke id alone tells them apart.
    Deliver(m, 0x40002, Reply(EC_CMD_TYPE_BRD, 0x130, {1, 0}, 7));
    EXPECT_EQ(0, m.m_nInitCmdsCurrent);
    // The right id still ends the command, so the stray reply before it has left no trace.
    Deliver(m, 0x40001, Reply(EC_CMD_TYPE_BRD, 0x130, {1, 0}, 7));
    EXPECT_EQ(C_wNone, m.m_nInitCmdsCurrent);
}

TEST(MasterInitCmd, TheSlavesTraceLineNamesTheCommand)
{
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    /* the embedded ENI's first master command: BRD 0x0130, "read slave count", WKC 8 */
    m.LogInitCmd(m.m_ppInitCmds[0], 0x0001);
    // The register is padded to four digits here, 0x0130, unlike the 0x130 of the lines written
    // while commands are sent.
    EXPECT_TRUE(r.Logged("InitCmd: IP, Master, BRD, 0, 0x0130, \"read slave count\", WKC 8\n"));
}
