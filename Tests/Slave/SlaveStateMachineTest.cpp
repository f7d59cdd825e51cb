/* The slave state machine: steps, requests, presence */
#include "SlaveRigs.h"

#include "EcDistributedClocks.h"

namespace {

// Drives one slave's state machine by hand and checks which transition runs, when it ends and what
// it leaves behind. RequestSmState sets the goal and SlaveStateMachine takes the steps towards it;
// a step with commands stays open until its reply, one without ends in the call that starts it.
// SetDeviceState is the checked way in, which also needs room in the master's queue. Steps are
// single bits, such as 0x0001 for INIT to PREOP. The short names stand for the AL states.
const EC_T_WORD I = eEcatState_INIT, P = eEcatState_PREOP, B = eEcatState_BOOTSTRAP, S = eEcatState_SAFEOP,
                O = eEcatState_OP;

/* one command of the transitions given, for a slave whose transitions run only what the test gives them; an
 * auto-increment read, which goes out to the slave's station address */
HandCmd AlRead(EC_T_WORD wTransition)
{
    return HandCmd{EC_CMD_TYPE_APRD, 0, 0x0130, {0, 0}, wTransition};
}

} // namespace

TEST(SlaveStateMachine, FirstStepTowardsTheRequestedState)
{
    struct Case
    {
        EC_T_WORD wCur, wReq, wStep; /* 0: no step, the machine is stable at once */
    };
    // The step is the first one on the way, not the whole way: INIT to OP starts with 0x0001, and
    // the rows that leave BOOT start with 0x0400, back to INIT. A request for the current state
    // has a step of its own in INIT (0x0800) and PREOP (0x1000), but none in BOOT, SAFEOP and OP.
    const Case aCases[] = {
        {I, I, 0x0800}, {I, P, 0x0001}, {I, S, 0x0001}, {I, O, 0x0001}, {I, B, 0x0200}, {P, I, 0x0004},
        {P, B, 0x0004}, {P, P, 0x1000}, {P, S, 0x0002}, {P, O, 0x0002}, {B, I, 0x0400}, {B, P, 0x0400},
        {B, O, 0x0400}, {B, B, 0},      {S, I, 0x0020}, {S, B, 0x0020}, {S, P, 0x0008}, {S, O, 0x0010},
        {S, S, 0},      {O, I, 0x0100}, {O, B, 0x0100}, {O, P, 0x0080}, {O, S, 0x0040}, {O, O, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.wCur) + " to " + std::to_string(c.wReq));
        HandEni oEni;
        // 0x1FFF sets all thirteen transition bits of the table, so whichever step is chosen has a
        // command and waits for a reply.
        oEni.Add(AlRead(0x1FFF));
        SlaveOnStub r(1, &oEni, c.wCur);
        ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
        r.pSlave->m_eMaxState = eEcatState_OP;
        EC_T_STATEMACH_RES eRes = r.Request(c.wReq);
        if (c.wStep == 0) {
            EXPECT_EQ(eStateMachRes_Done, eRes);
            EXPECT_FALSE(r.pSlave->AreInitCmdsActive());
            EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
            // No datagram was queued here, so there is nothing to reply to.
            continue;
        }
        EXPECT_EQ(eStateMachRes_Pending, eRes);
        EXPECT_EQ(c.wStep, r.pSlave->m_wActTransition);
        EXPECT_EQ((Dgram{EC_CMD_TYPE_FPRD, r.pSlave->m_wFixedAddr, 0x0130, {0, 0}}), r.LastQueued());
        /* the reply ends the step at its target */
        r.Reply(1);
        // For INIT to OP this is PREOP, the target of step 0x0001, not the state requested.
        EXPECT_EQ(CEcSlave::GetTargetState(c.wStep), r.pSlave->m_wCurrStateMachDevState);
    }
}

TEST(SlaveStateMachine, SafeopFromInitRunsOneStepPerCallAndBootIsLeftOnlyToInit)
{
    HandEni oEni;
    SlaveOnStub r(1, &oEni, I);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    /* without commands each step ends in the call that starts it */
    r.pSlave->RequestSmState(S);
    std::vector<EC_T_WORD> aSteps;
    // The bound keeps a machine that does not settle from hanging the test. Two entries, not
    // three, show that the call ending the last step also makes the machine stable.
    for (int i = 0; (i < 5) && !r.pSlave->m_bStateMachineStable; i++) {
        r.pSlave->SlaveStateMachine();
        aSteps.push_back(r.pSlave->m_wActTransition);
    }
    EXPECT_EQ((std::vector<EC_T_WORD>{0x0001, 0x0002}), aSteps);
    EXPECT_EQ(S, r.pSlave->m_wCurrStateMachDevState);

    // The bus slave is put into BOOT by hand, and stabilising makes the machine start from there:
    // its next step is 0x0400.
    r.oBus.m_wAlStatus                 = B;
    r.pMaster->m_wCurMasterDeviceState = P;
    r.pSlave->StabilizeSlaveStateMachine();
    r.pSlave->RequestSmState(P);
    aSteps.clear();
    for (int i = 0; (i < 5) && !r.pSlave->m_bStateMachineStable; i++) {
        r.pSlave->SlaveStateMachine();
        aSteps.push_back(r.pSlave->m_wActTransition);
    }
    EXPECT_EQ((std::vector<EC_T_WORD>{0x0400, 0x0001}), aSteps);
}

TEST(SlaveStateMachine, SetDeviceStateChecksInOrder)
{
    struct Case
    {
        const char* szWhat;
        EC_T_WORD   wMaster, wBusAl, wReq;
        bool        bMasterBusy, bBootCapable, bRunningToPreop;
        EC_T_DWORD  dwResult;
    };
    // The master's state caps the request: with the master in SAFEOP, SAFEOP passes and OP does
    // not. BOOT is an exception, accepted with the master in INIT if the slave is capable of it.
    // From BOOT just INIT is accepted. During a change its start and its target may be requested,
    // while a third state is busy.
    const Case aCases[] = {
        {"no such state", O, I, 5, false, false, false, EC_E_INVALIDPARM},
        {"master busy", O, I, P, true, false, false, EC_E_BUSY},
        {"OP while the master is in SAFEOP", S, S, O, false, false, false, EC_E_INVALIDSTATE},
        {"SAFEOP while the master is in SAFEOP", S, P, S, false, false, false, EC_E_NOERROR},
        {"PREOP while the master is in INIT", I, I, P, false, false, false, EC_E_INVALIDSTATE},
        {"nothing while the master's state is unknown", DEVICE_STATE_UNKNOWN, I, I, false, false, false, EC_E_INVALIDSTATE},
        {"BOOT without a BOOT-capable slave", O, I, B, false, false, false, EC_E_NOTSUPPORTED},
        {"BOOT of a BOOT-capable slave", I, I, B, false, true, false, EC_E_NOERROR},
        {"BOOT again from BOOT", O, B, B, false, true, false, EC_E_INVALIDSTATE},
        {"PREOP from BOOT", O, B, P, false, true, false, EC_E_INVALIDSTATE},
        {"INIT from BOOT", O, B, I, false, true, false, EC_E_NOERROR},
        {"INIT while going to PREOP", O, I, I, false, false, true, EC_E_NOERROR},
        {"PREOP while going to PREOP", O, I, P, false, false, true, EC_E_NOERROR},
        {"SAFEOP while going to PREOP", O, I, S, false, false, true, EC_E_BUSY},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        HandEni oEni;
        oEni.Add(AlRead(0x1FFF));
        SlaveOnStub r(1, &oEni, c.wBusAl);
        ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
        // Set or cleared in each row, so that no row depends on the flag the bus slave starts
        // with.
        r.oBus.m_wFlagField = c.bBootCapable ? (EC_T_WORD)(r.oBus.m_wFlagField | EC_BSFLAG_BOOTSTRAP)
                                             : (EC_T_WORD)(r.oBus.m_wFlagField & ~EC_BSFLAG_BOOTSTRAP);
        // The command added for all transitions gets no reply here, which keeps the change to
        // PREOP open while SetDeviceState is called.
        if (c.bRunningToPreop) {
            r.Request(P);
            ASSERT_TRUE(r.pSlave->AreInitCmdsActive());
        }
        r.pMaster->m_wCurMasterDeviceState = c.wMaster;
        r.pMaster->m_bStateMachIsStable    = c.bMasterBusy ? EC_FALSE : EC_TRUE;
        EXPECT_EQ(c.dwResult, r.pSlave->SetDeviceState(c.wReq));
    }
    /* absent slaves and states above the slave's maximum */
    SlaveOnStub r(1);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    r.pMaster->m_wCurMasterDeviceState = O;
    r.pMaster->m_bStateMachIsStable    = EC_TRUE;
    r.pSlave->m_eMaxState              = eEcatState_SAFEOP;
    EXPECT_EQ(EC_E_INVALIDSTATE, r.pSlave->SetDeviceState(O));
    // PREOP is below the maximum and the master is in OP, so absence is the one reason left to
    // refuse.
    r.pSlave->SetSlavePresence(EC_FALSE);
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, r.pSlave->SetDeviceState(P));
}

TEST(SlaveStateMachine, RequestTheMasterCannotQueueIsRefusedAndChangesNothing)
{
    SlaveOnStub r(1);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    CZentrel& m                = *r.pMaster;
    m.m_wCurMasterDeviceState  = O;
    m.m_bStateMachIsStable     = EC_TRUE;
    CFiFoListDyn<CEcSlave*>* q = m.m_pSlavesStateMachineFifo;
    // The same pointer fills the whole queue; only the lack of room matters to the request.
    while (!q->IsFull()) {
        q->Add(r.pSlave);
    }
    EC_T_DWORD dwQueued = q->GetCount();
    EXPECT_EQ(EC_E_BUSY, r.pSlave->SetDeviceState(P));
    EXPECT_TRUE(r.pSlave->m_bStateMachineStable);
    EXPECT_FALSE(r.pSlave->m_bCycCmdWkcErrorNotifyMasked);
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EXPECT_EQ(DEVICE_STATE_UNKNOWN, r.pSlave->m_wReqStateMachDevState);
    EXPECT_EQ(dwQueued, q->GetCount());

    /* room again: the same request is taken */
    CEcSlave* pOut = nullptr;
    q->Remove(pOut);
    EXPECT_EQ(EC_E_NOERROR, r.pSlave->SetDeviceState(P));
    EXPECT_FALSE(r.pSlave->m_bStateMachineStable);
    EXPECT_EQ(1u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    // One entry was removed and the accepted request added one, so the queue is full again.
    EXPECT_EQ(dwQueued, q->GetCount());
}

TEST(SlaveStateMachine, OneWkcMaskCountPerSlaveWhateverEndsItsChange)
{
    struct Case
    {
        const char* szWhat;
        void (*fnEnd)(SlaveOnStub&);
    };
    const Case aCases[] = {
        {"the transition ends", [](SlaveOnStub& r) { r.Reply(1); }},
        {"the slave is gone", [](SlaveOnStub& r) { r.pSlave->SetSlavePresence(EC_FALSE); }},
        {"the state machine is reset", [](SlaveOnStub& r) { r.pSlave->ResetSlaveStateMachine(); }},
        {"the state machine is stabilised", [](SlaveOnStub& r) { r.pSlave->StabilizeSlaveStateMachine(); }},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        HandEni oEni;
        // The command keeps the transition open, so the mask is still counted when each case ends
        // it in its own way.
        oEni.Add(AlRead(0x0001));
        SlaveOnStub r(1, &oEni, I);
        ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
        r.Request(P);
        // The second request falls into the same change and must not count the slave again: the
        // count is taken back once at the end and would otherwise stay above 0.
        r.pSlave->RequestSmState(P);
        EXPECT_EQ(1u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
        c.fnEnd(r);
        EXPECT_TRUE(r.pSlave->m_bStateMachineStable);
        EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
    }
}

TEST(SlaveStateMachine, CancelEndsTheTransitionAtItsNextCommandAndGoesBack)
{
    HandEni oEni;
    oEni.Add(AlRead(0x0001));
    oEni.Add(AlRead(0x0001));
    oEni.Add(AlRead(0x0004));
    SlaveOnStub r(1, &oEni, I);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    r.Request(P);
    // The datagram already queued is not withdrawn; the cancel turns the goal back to INIT and
    // takes effect when the reply arrives.
    r.pSlave->CancelSlaveStateMachine();
    EXPECT_EQ(I, r.pSlave->m_wReqStateMachDevState);
    /* the first command's reply starts no second one: the step ends as if done, and the way back follows */
    r.Reply(1);
    // PREOP is reached although the second command was never sent, so the way back runs the
    // regular step 0x0004 with its own command.
    EXPECT_EQ(P, r.pSlave->m_wCurrStateMachDevState);
    EXPECT_FALSE(r.pSlave->m_bCancelStateMachine);
    EXPECT_EQ(eStateMachRes_Pending, r.pSlave->SlaveStateMachine());
    EXPECT_EQ(0x0004, r.pSlave->m_wActTransition);
    r.Reply(1);
    EXPECT_EQ(eStateMachRes_Done, r.pSlave->SlaveStateMachine());
    EXPECT_EQ(I, r.pSlave->m_wCurrStateMachDevState);
}

TEST(SlaveStateMachine, PositionIsTheSixteenBitNegationOfTheAutoIncrementAddress)
{
    SlaveOnStub r(1);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    EXPECT_EQ(0xFFFE, r.pSlave->m_wAutoIncAddr);
    // 0x10000 - 0xFFFE = 2. Address 0 stays 0 because the result is cut to 16 bits, and 0x8000 is
    // its own negation.
    EXPECT_EQ(2, r.pSlave->BusPosition());
    r.pSlave->m_wAutoIncAddr = 0;
    EXPECT_EQ(0, r.pSlave->BusPosition());
    r.pSlave->m_wAutoIncAddr = 0x8000;
    EXPECT_EQ(0x8000, r.pSlave->BusPosition());
}

TEST(SlaveStateMachine, ClockSlaveWaitsForTheClocksBeforeSafeop)
{
    HandEni oEni;
    oEni.Add(AlRead(0x0002));
    SlaveOnStub r(1, &oEni, P);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    r.oBus.m_wFlagField |= EC_BSFLAG_DC_UNIT;
    // With a clock unit and sync activation the step to SAFEOP is held back until the slave's
    // clock is initialised and the in-sync notification is active. The first alone is not enough.
    r.pSlave->m_bDcSendSyncActivation = EC_TRUE;
    CEcDistributedClocks& oClocks     = *r.pMaster->m_pDistributedClks;
    /* as while a clock initialisation runs */
    oClocks.m_bInSyncNotifyActive = EC_FALSE;

    EXPECT_EQ(eStateMachRes_Pending, r.Request(S));
    // Pending without active commands tells waiting for the clocks from a step that waits for its
    // reply.
    EXPECT_FALSE(r.pSlave->AreInitCmdsActive());
    r.oBus.m_bDcInitialized = true;
    EXPECT_EQ(eStateMachRes_Pending, r.pSlave->SlaveStateMachine());
    EXPECT_FALSE(r.pSlave->AreInitCmdsActive());
    oClocks.m_bInSyncNotifyActive = EC_TRUE;
    EXPECT_EQ(eStateMachRes_Pending, r.pSlave->SlaveStateMachine());
    EXPECT_TRUE(r.pSlave->AreInitCmdsActive());
    EXPECT_EQ(0x0002, r.pSlave->m_wActTransition);
}

TEST(SlaveStateMachine, ExpectedWorkingCountersFollowTheSlavesWay)
{
    HandEni     oEni;
    SlaveOnStub r(1, &oEni, I);
    ASSERT_EQ(EC_E_NOERROR, r.dwCreate);
    r.pMaster->m_FeatureField.bAutoAdjustCycCmdWkc = EC_TRUE;
    /* one process-data datagram of SAFEOP and OP with this slave and one other counted */
    EcCycCmdConfigDesc oLrw;
    memset(&oLrw, 0, sizeof(oLrw));
    oLrw.wConfOpStatesMask = S | O;
    oLrw.wConfiguredWkc    = 2;
    // One below the configured 2, because the slave starts in INIT and is not counted yet; the
    // test follows this value between 1 and 2.
    oLrw.wExpectedWkc      = 1;
    EC_T_CYC_CMD_WKC_DESC_ENTRY  oEntry = {&oLrw, 1, EC_FALSE, EC_FALSE};
    CEcSlave*                    pSlave = r.pSlave;
    EC_T_CYC_CMD_WKC_DESC_ENTRY* pList  = pSlave->m_aCycCmdWkcList;
    EC_T_DWORD                   dwNum  = pSlave->m_dwNumCycCmdWkc;
    // The slave now points to a local entry that is destroyed before the rig. The saved list and
    // count must therefore be put back at the end, or the slave would be torn down with a dangling
    // pointer.
    pSlave->m_aCycCmdWkcList            = &oEntry;
    pSlave->m_dwNumCycCmdWkc            = 1;

    /* on the way up the slave counts from the end of its first step on */
    r.Request(O);
    // The list of commands is empty, so the step to PREOP ended within the request. The slave
    // counts from then on, although the datagram belongs to SAFEOP and OP.
    EXPECT_EQ(2, oLrw.wExpectedWkc);
    for (int i = 0; (i < 4) && !pSlave->m_bStateMachineStable; i++) {
        pSlave->SlaveStateMachine();
    }
    EXPECT_EQ(O, pSlave->m_wCurrStateMachDevState);
    EXPECT_EQ(2, oLrw.wExpectedWkc);
    /* on the way down it stops counting before its first command */
    r.oBus.m_wAlStatus = O;
    pSlave->RequestSmState(I);
    // The request alone changes nothing; the first step down takes the slave out, before it stops
    // answering the datagram.
    EXPECT_EQ(2, oLrw.wExpectedWkc);
    pSlave->SlaveStateMachine();
    EXPECT_EQ(1, oLrw.wExpectedWkc);

    pSlave->m_aCycCmdWkcList = pList;
    pSlave->m_dwNumCycCmdWkc = dwNum;
}
