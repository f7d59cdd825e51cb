/* The master state machine: the states of each transition, stable requests, requests during a change, failed and
 * cancelled changes, the cyclic WKC error mask and the slave queue */
#include "MasterSmRig.h"

#include "EcBusTopology.h"
#include "EcError.h"

namespace {

const EC_T_WORD C_wInit   = 1;
const EC_T_WORD C_wPreop  = 2;
const EC_T_WORD C_wSafeop = 4;
const EC_T_WORD C_wOp     = 8;

const EC_MASTER_STATE INIT   = EC_MASTER_STATE_INIT;
const EC_MASTER_STATE PREOP  = EC_MASTER_STATE_PREOP;
const EC_MASTER_STATE SAFEOP = EC_MASTER_STATE_SAFEOP;
const EC_MASTER_STATE OP     = EC_MASTER_STATE_OP;

std::string PathText(const StatePath& aPath)
{
    std::string oText;
    for (EC_MASTER_STATE e : aPath) {
        oText += std::string(CZentrel::GetMasterStateName(e)) + " ";
    }
    return oText;
}

EC_MASTER_STATE LogicalState(EC_T_WORD wState)
{
    return (wState == C_wInit) ? INIT : (wState == C_wPreop) ? PREOP : (wState == C_wSafeop) ? SAFEOP : OP;
}

/* the master's result and states after a change */
void ExpectSettled(const CZentrel& m, EC_T_DWORD dwResult, EC_T_WORD wState)
{
    EXPECT_TRUE(m.m_bStateMachIsStable);
    EXPECT_EQ(dwResult, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(wState, m.m_wCurMasterDeviceState);
    EXPECT_EQ(wState, m.m_wReqMasterDeviceState);
}

} // namespace

TEST(MasterStateMachine, EveryTransitionPassesItsStatesInOrderAndSettlesOneStepAfterIt)
{
    const StatePath IP = {EC_MASTER_STATE_WAIT_MASTER_I_P_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_I_P,
                          EC_MASTER_STATE_WAIT_MASTER_I_P, PREOP};
    const StatePath PS = {EC_MASTER_STATE_WAIT_MASTER_P_S_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_P_S,
                          EC_MASTER_STATE_WAIT_MASTER_P_S, SAFEOP};
    const StatePath SO = {EC_MASTER_STATE_WAIT_MASTER_S_O_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_S_O,
                          EC_MASTER_STATE_WAIT_MASTER_S_O, OP};
    auto fnJoin = [](std::initializer_list<StatePath> aParts) {
        StatePath aPath;
        for (const StatePath& a : aParts) {
            aPath.insert(aPath.end(), a.begin(), a.end());
        }
        return aPath;
    };
    struct Row
    {
        EC_T_WORD wFrom, wTo;
        StatePath aPath;
    };
    const Row aRows[] = {
        {C_wInit, C_wPreop, IP},
        {C_wInit, C_wSafeop, fnJoin({IP, PS})},
        {C_wInit, C_wOp, fnJoin({IP, PS, SO})},
        {C_wPreop, C_wInit, {EC_MASTER_STATE_WAIT_MASTER_P_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_P_I, EC_MASTER_STATE_WAIT_MASTER_P_I, INIT}},
        {C_wPreop, C_wSafeop, PS},
        {C_wPreop, C_wOp, fnJoin({PS, SO})},
        {C_wSafeop, C_wInit, {EC_MASTER_STATE_WAIT_MASTER_S_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_S_I, EC_MASTER_STATE_WAIT_MASTER_S_I, INIT}},
        {C_wSafeop, C_wPreop, {EC_MASTER_STATE_WAIT_MASTER_S_P_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_S_P, EC_MASTER_STATE_WAIT_MASTER_S_P, PREOP}},
        {C_wSafeop, C_wOp, SO},
        {C_wOp, C_wInit, {EC_MASTER_STATE_WAIT_MASTER_O_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_O_I, EC_MASTER_STATE_WAIT_MASTER_O_I, INIT}},
        {C_wOp, C_wPreop, {EC_MASTER_STATE_WAIT_MASTER_O_P_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_O_P, EC_MASTER_STATE_WAIT_MASTER_O_P, PREOP}},
        {C_wOp, C_wSafeop, {EC_MASTER_STATE_WAIT_MASTER_O_S_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_O_S, EC_MASTER_STATE_WAIT_MASTER_O_S, SAFEOP}},
    };
    for (const Row& row : aRows) {
        StubMaster r;
        CZentrel&  m = *r.pMaster;
        r.Request(row.wFrom);
        ASSERT_EQ(row.wFrom, m.m_wCurMasterDeviceState);
        m.RequestMasterSmState(row.wTo);
        /* A request upwards first asks the slaves that are not in the current state for it again; these slaves
         * are on no bus, so they are all asked, and none of them queues. */
        StatePath aExpected = row.aPath;
        if (row.wTo > row.wFrom) {
            EXPECT_EQ(EC_MASTER_STATE_WAIT_SLAVE, m.m_eCurMasterLogicalState);
            aExpected.insert(aExpected.begin(), LogicalState(row.wFrom));
        }
        /* counted from the request: the last transition's stable state is reached, then the change completes */
        int       nSteps = 0;
        StatePath aPath  = StepUntilStable(m, [&]() {
            nSteps++;
            r.Step();
        });
        SCOPED_TRACE(std::to_string(row.wFrom) + " to " + std::to_string(row.wTo) + ": " + PathText(aPath));
        EXPECT_EQ(aExpected, aPath);
        EXPECT_EQ((int)aExpected.size() + 1, nSteps);
        ExpectSettled(m, EC_E_NOERROR, row.wTo);
    }
}

TEST(MasterStateMachine, FromUnknownTheSlavesAreResetAndAskedForInitFirst)
{
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    EXPECT_EQ(EC_MASTER_STATE_UNKNOWN, m.m_eCurMasterLogicalState);
    EXPECT_EQ(EC_E_NOTREADY, m.m_dwMasterStateMachineResult);
    /* nothing requested: the machine stays in UNKNOWN */
    r.Step();
    r.Step();
    EXPECT_EQ(EC_MASTER_STATE_UNKNOWN, m.m_eCurMasterLogicalState);
    EXPECT_EQ(EC_E_NOTREADY, m.m_dwMasterStateMachineResult);

    StatePath aPath = r.Request(C_wOp);
    ASSERT_GE(aPath.size(), 2u);
    EXPECT_EQ(EC_MASTER_STATE_WAIT_SLAVE_I, aPath[0]);
    EXPECT_EQ(INIT, aPath[1]);
    EXPECT_EQ(OP, aPath.back());
    ExpectSettled(m, EC_E_NOERROR, C_wOp);

    /* a disabled timer freezes the machine */
    m.m_bMasterTimerEnabled = EC_FALSE;
    m.RequestMasterSmState(C_wInit);
    r.Step();
    EXPECT_EQ(OP, m.m_eCurMasterLogicalState);
    EXPECT_EQ(EC_E_BUSY, m.m_dwMasterStateMachineResult);
}

TEST(MasterStateMachine, ARequestOfTheStableStateCompletesInTheNextCycleAndSendsNothing)
{
    BusMaster r;
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    CZentrel& m = *r.pMaster;
    r.Request(C_wPreop);
    ASSERT_EQ(C_wPreop, m.m_wCurMasterDeviceState);
    size_t nSent = r.pTap->m_aSent.size();

    m.RequestMasterSmState(C_wPreop);
    EXPECT_EQ(EC_E_BUSY, m.m_dwMasterStateMachineResult);
    r.Job();
    ExpectSettled(m, EC_E_NOERROR, C_wPreop);
    EXPECT_EQ(PREOP, m.m_eCurMasterLogicalState);
    EXPECT_TRUE(SentDatagrams(r, true, nSent).empty());
}

TEST(MasterStateMachine, RequestingTheStartOfARunningChangeTakesTheNetworkBack)
{
    /* On the way INIT to OP the current state stays INIT; asked for INIT while passing PREOP, the master must not
     * report INIT with the network in PREOP, but bring it back. */
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    r.Request(C_wInit);
    m.RequestMasterSmState(C_wOp);
    for (int i = 0; (i < 20) && (m.m_eCurMasterLogicalState != PREOP); i++) {
        r.Step();
    }
    ASSERT_EQ(PREOP, m.m_eCurMasterLogicalState);
    ASSERT_EQ(C_wInit, m.m_wCurMasterDeviceState);

    StatePath aPath = r.Request(C_wInit);
    const StatePath aBack = {EC_MASTER_STATE_WAIT_MASTER_P_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_P_I,
                             EC_MASTER_STATE_WAIT_MASTER_P_I, INIT};
    EXPECT_EQ(aBack, aPath) << PathText(aPath);
    ExpectSettled(m, EC_E_NOERROR, C_wInit);
}

TEST(MasterStateMachine, BootstrapIsNotAMasterState)
{
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    r.Request(C_wPreop);
    m.RequestMasterSmState(3);
    for (int i = 0; i < 5; i++) {
        r.Step();
    }
    EXPECT_EQ(PREOP, m.m_eCurMasterLogicalState);
    EXPECT_FALSE(m.m_bStateMachIsStable);
    EXPECT_EQ(EC_E_BUSY, m.m_dwMasterStateMachineResult);
}

TEST(MasterStateMachine, OverlappingRequestsHoldTheWkcErrorMaskOnce)
{
    /* Each request used to take a count and only the end of the change gave one back, so after two requests
     * cyclic WKC errors were never notified again. */
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    r.Request(C_wInit);
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);

    m.RequestMasterSmState(C_wOp);
    r.Step();
    r.Step();
    m.RequestMasterSmState(C_wSafeop);
    m.RequestMasterSmState(C_wOp);
    r.Step();
    EXPECT_EQ(1u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt) << "suppressed while the change runs";
    StepUntilStable(m, [&]() { r.Step(); });
    ExpectSettled(m, EC_E_NOERROR, C_wOp);
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EXPECT_FALSE(m.m_bCycCmdWkcErrorNotifyMasked);

    /* a slave's own count stays when the master gives its back, and each holder's release is its own */
    EC_T_BOOL bSlaveHolds = EC_FALSE;
    m.HoldCycCmdWkcErrorMask(&bSlaveHolds);
    m.HoldCycCmdWkcErrorMask(&bSlaveHolds);
    r.Request(C_wSafeop);
    EXPECT_EQ(1u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    m.ReleaseCycCmdWkcErrorMask(&bSlaveHolds);
    m.ReleaseCycCmdWkcErrorMask(&bSlaveHolds);
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);

    /* a reset gives the master's count back too */
    m.RequestMasterSmState(C_wOp);
    m.ResetMasterStateMachine();
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EXPECT_EQ(EC_MASTER_STATE_UNKNOWN, m.m_eCurMasterLogicalState);
    EXPECT_EQ(EC_E_NOTREADY, m.m_dwMasterStateMachineResult);
}

TEST(MasterStateMachine, CancelEndsAChangeAtTheLowerStateOfItsTransitionAndLeavesAStableOneAlone)
{
    StubMaster r;
    CZentrel&  m = *r.pMaster;
    r.Request(C_wSafeop);
    m.CancelMasterStateMachine();
    ExpectSettled(m, EC_E_NOERROR, C_wSafeop);
    EXPECT_EQ(SAFEOP, m.m_eCurMasterLogicalState);

    /* SAFEOP to INIT, cancelled before the slaves were asked; then SAFEOP to OP, cancelled on the way */
    m.RequestMasterSmState(C_wInit);
    r.Step();
    ASSERT_EQ(EC_MASTER_STATE_WAIT_MASTER_S_I_BEFORE, m.m_eCurMasterLogicalState);
    m.CancelMasterStateMachine();
    ExpectSettled(m, EC_E_CANCEL, C_wInit);
    EXPECT_EQ(INIT, m.m_eCurMasterLogicalState);

    r.Request(C_wSafeop);
    m.RequestMasterSmState(C_wOp);
    for (int i = 0; (i < 5) && (m.m_eCurMasterLogicalState != EC_MASTER_STATE_WAIT_SLAVE_S_O); i++) {
        r.Step();
    }
    ASSERT_EQ(EC_MASTER_STATE_WAIT_SLAVE_S_O, m.m_eCurMasterLogicalState);
    m.CancelMasterStateMachine();
    ExpectSettled(m, EC_E_CANCEL, C_wSafeop);
}

TEST(MasterStateMachine, SlavesRunInSlicesAndTheMasterWaitsForThem)
{
    StubMaster      r([](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxSlavesProcessedPerCycle = 8; });
    CZentrel&       m = *r.pMaster;
    ScriptedSlaves  aSlaves(m);
    ASSERT_EQ(8u, aSlaves.Size());
    r.Request(C_wInit);

    /* with as many bus slaves as slaves per call, one fewer runs */
    m.m_pBusTopology->m_dwBusSlaves = 8;
    for (size_t i = 0; i < aSlaves.Size(); i++) {
        aSlaves[i].m_nPending = 3;
        m.m_pSlavesStateMachineFifo->Add(&aSlaves[i]);
    }
    m.RequestMasterSmState(C_wPreop);
    const EC_MASTER_STATE eRequested = m.m_eCurMasterLogicalState;
    r.Step();
    int nRuns = 0;
    for (size_t i = 0; i < aSlaves.Size(); i++) {
        nRuns += aSlaves[i].m_nRuns;
    }
    EXPECT_EQ(7, nRuns);
    EXPECT_EQ(eRequested, m.m_eCurMasterLogicalState) << "the master waits while slaves are queued";

    /* with fewer pending slaves than the slice, each runs once per call */
    m.m_pSlavesStateMachineFifo->ClearNoLock();
    for (size_t i = 0; i < 3; i++) {
        aSlaves[i].m_nRuns = 0;
        m.m_pSlavesStateMachineFifo->Add(&aSlaves[i]);
    }
    r.Step();
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(1, aSlaves[i].m_nRuns) << i;
    }
    EXPECT_EQ(eRequested, m.m_eCurMasterLogicalState);
    StatePath aPath = StepUntilStable(m, [&]() { r.Step(); });
    EXPECT_EQ(0u, m.m_pSlavesStateMachineFifo->GetCount());
    ExpectSettled(m, EC_E_NOERROR, C_wPreop);
}

TEST(MasterStateMachine, ASlaveThatFailsItsTransitionEndsTheChangeOrIsReportedLeftBehind)
{
    struct Row
    {
        EC_T_BOOL  bAllMustReach;
        EC_T_DWORD dwResult;
        EC_T_WORD  wState;
        size_t     nUnexpected;
    };
    const Row aRows[] = {
        {EC_TRUE, EC_E_SLAVE_ERROR, C_wPreop, 0},
        {EC_FALSE, EC_E_NOERROR, C_wSafeop, 1},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.bAllMustReach ? "all slaves must reach the state" : "slaves may stay behind");
        StubMaster r(nullptr, [&](EC_T_INTFEATUREFIELD_DESC& f) { f.bAllSlavesMustReachState = row.bAllMustReach; });
        CZentrel&  m = *r.pMaster;
        r.Request(C_wPreop);
        m.m_pBusTopology->m_dwSlavesAtStart = 7;
        /* a present slave refuses SAFEOP; it has no bus slave, so it is not in SAFEOP either */
        CEcSlave*     pStays = m.m_ppEcSlave[1];
        ScriptedSlave oRefusing(&m, 1, eStateMachRes_Error);
        oRefusing.m_ePresenceOnBus = ePRESENT;
        pStays->m_ePresenceOnBus   = ePRESENT;
        m.RequestMasterSmState(C_wSafeop);
        for (int i = 0; (i < 10) && (m.m_eCurMasterLogicalState != EC_MASTER_STATE_WAIT_SLAVE_P_S); i++) {
            r.Step();
        }
        m.m_pSlavesStateMachineFifo->Add(&oRefusing);
        StepUntilStable(m, [&]() { r.Step(); });
        ExpectSettled(m, row.dwResult, row.wState);
        EXPECT_EQ(row.nUnexpected, r.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));
    }
}

TEST(MasterStateMachine, AFailedChangeSettlesAtTheLowerStateOfTheTransitionThatFailed)
{
    /* The current device state only changes at the end of a change, so ending a failed INIT to OP at the lower of
     * current and requested state reported INIT while the slaves stood in SAFEOP. The network has reached the
     * start of the failing transition (going up) or been asked for its end (going down). */
    struct Row
    {
        const char*     szTransition;
        EC_T_WORD       wFrom, wTo, wSettled;
        EC_MASTER_STATE eSettled;
    };
    const Row aRows[] = {
        {"IP", C_wInit, C_wOp, C_wInit, INIT},
        {"PS", C_wInit, C_wOp, C_wPreop, PREOP},
        {"SO", C_wInit, C_wOp, C_wSafeop, SAFEOP},
        {"SO", C_wPreop, C_wOp, C_wSafeop, SAFEOP},
        {"OS", C_wOp, C_wSafeop, C_wSafeop, SAFEOP},
        {"OI", C_wOp, C_wInit, C_wInit, INIT},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(std::string(row.szTransition) + " failing from " + std::to_string(row.wFrom));
        /* a slave count no bus has, and a short time-out */
        InitCmdBus r(MasterInitCmdXml(std::string("<Transition>") + row.szTransition + "</Transition>", 7, 0x130,
                                      "<DataLength>2</DataLength>", "<Cnt>99</Cnt><Timeout>10</Timeout>"));
        CZentrel&  m = *r.pMaster;
        /* the way to the start does not pass the failing transition */
        r.Request(row.wFrom);
        ASSERT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
        r.Request(row.wTo);
        ExpectSettled(m, EC_E_TIMEOUT, row.wSettled);
        EXPECT_EQ(row.eSettled, m.m_eCurMasterLogicalState);
        EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    }
}
