/*
 * CEcSlave: the slave state machine, state requests and presence.
 *
 * A transition goes one EtherCAT state at a time: the state machine chooses
 * it from the current and the requested state and starts its init commands;
 * their replies (EcSlaveInitCmdCheck.cpp) run the transition to its end,
 * which sets the target as the current state, and the next call chooses the
 * next step until current equals requested.
 */
#include "EcSlave.h"
#include "EcAtomicWord.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSdoServ.h"

namespace {

/* the auto-increment address of an absent slave */
const EC_T_WORD C_wAbsentAutoIncAddr = 1;

/* the transition of one step from the current towards the requested state, by current state (rows) and
 * requested state (INIT, PREOP, BOOT, SAFEOP, OP); 0: no step (the machine stabilises) */
struct StepRow
{
    EC_T_WORD wCur;
    EC_T_WORD awStep[5];
};
// Example: from PREOP with OP requested the row gives P_S, and once SAFEOP is current the next
// lookup gives S_O. From INIT the requests PREOP, SAFEOP and OP share I_P. INIT and PREOP carry a
// real transition on the diagonal (I_I, P_P), so asking for the state already held still starts
// init commands there, while BOOT, SAFEOP and OP give 0.
constexpr StepRow C_aSteps[] = {
    {eEcatState_INIT, {EC_TRANSITION_I_I, EC_TRANSITION_I_P, EC_TRANSITION_I_B, EC_TRANSITION_I_P, EC_TRANSITION_I_P}},
    {eEcatState_PREOP, {EC_TRANSITION_P_I, EC_TRANSITION_P_P, EC_TRANSITION_P_I, EC_TRANSITION_P_S, EC_TRANSITION_P_S}},
    /* BOOT is left only to INIT */
    {eEcatState_BOOTSTRAP, {EC_TRANSITION_B_I, EC_TRANSITION_B_I, 0, EC_TRANSITION_B_I, EC_TRANSITION_B_I}},
    {eEcatState_SAFEOP, {EC_TRANSITION_S_I, EC_TRANSITION_S_P, EC_TRANSITION_S_I, 0, EC_TRANSITION_S_O}},
    {eEcatState_OP, {EC_TRANSITION_O_I, EC_TRANSITION_O_P, EC_TRANSITION_O_I, EC_TRANSITION_O_S, 0}},
};

// Maps the requested state to a column, then searches the row of the current state. A state
// without a column or row, such as an unknown one, gives 0 just as a reached target does, so the
// caller stabilises in both cases.
EC_T_WORD ChooseTransition(EC_T_WORD wCur, EC_T_WORD wReq)
{
    EC_T_INT nCol = -1;
    switch (wReq) {
    case eEcatState_INIT:      nCol = 0; break;
    case eEcatState_PREOP:     nCol = 1; break;
    case eEcatState_BOOTSTRAP: nCol = 2; break;
    case eEcatState_SAFEOP:    nCol = 3; break;
    case eEcatState_OP:        nCol = 4; break;
    default:                   return 0;
    }
    for (const StepRow& oRow : C_aSteps) {
        if (oRow.wCur == wCur) {
            return oRow.awStep[nCol];
        }
    }
    return 0;
}

/* the states a slave may be asked for while the master stands in a state (bit n: state n) */
EC_T_DWORD StatesAllowedByMaster(EC_T_WORD wMasterState)
{
    const EC_T_DWORD dwInit = 1u << eEcatState_INIT, dwPreop = 1u << eEcatState_PREOP;
    const EC_T_DWORD dwBoot = 1u << eEcatState_BOOTSTRAP, dwSafeop = 1u << eEcatState_SAFEOP;
    const EC_T_DWORD dwOp = 1u << eEcatState_OP;
    switch (wMasterState) {
    case eEcatState_INIT:   return dwInit | dwBoot;
    case eEcatState_PREOP:  return dwInit | dwPreop | dwBoot;
    case eEcatState_SAFEOP: return dwInit | dwPreop | dwBoot | dwSafeop;
    case eEcatState_OP:     return dwInit | dwPreop | dwBoot | dwSafeop | dwOp;
    // An unknown master state allows nothing, so SetDeviceState then refuses each request.
    default:                return 0;
    }
}

} // namespace

/* ---- helpers ------------------------------------------------------------------------------------------ */

EC_T_WORD CEcSlave::BusAlState() const
{
    // The mask reduces the AL status to the bare state so that it compares with the eEcatState
    // values. Without a bus slave the answer is DEVICE_STATE_UNKNOWN, which callers must expect.
    return (m_pBusSlave == EC_NULL) ? DEVICE_STATE_UNKNOWN : (EC_T_WORD)(m_pBusSlave->m_wAlStatus & DEVICE_STATE_MASK);
}

// Holds back PREOP to SAFEOP for a slave with distributed clocks enabled until its clock is
// initialised and the in-sync notification is active. A missing clocks object counts as not ready;
// a slave without enabled clocks does not wait.
EC_T_BOOL CEcSlave::WaitsForDistributedClocks() const
{
    if ((m_pBusSlave == EC_NULL) || !m_pBusSlave->IsDcEnabled()) {
        return EC_FALSE;
    }
    const CEcDistributedClocks* pClocks = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->m_pDistributedClks;
    return (!m_pBusSlave->m_bDcInitialized || (pClocks == EC_NULL) || !pClocks->m_bInSyncNotifyActive) ? EC_TRUE
                                                                                                          : EC_FALSE;
}

// The mask is taken by RequestSmState and given back when the machine stabilises, is reset or the
// slave goes absent. Both calls pass the same flag of this slave, so a new way of ending a
// transition must release it too.
EC_T_VOID CEcSlave::MaskCycCmdWkcErrorNotify()
{
    if (m_pMaster != EC_NULL) {
        m_pMaster->HoldCycCmdWkcErrorMask(&m_bCycCmdWkcErrorNotifyMasked);
    }
}

EC_T_VOID CEcSlave::UnmaskCycCmdWkcErrorNotify()
{
    if (m_pMaster != EC_NULL) {
        m_pMaster->ReleaseCycCmdWkcErrorMask(&m_bCycCmdWkcErrorNotifyMasked);
    }
}

EC_T_BOOL CEcSlave::AllSlavesMustReachState() const
{
    return ((m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bAllSlavesMustReachState) ? EC_TRUE : EC_FALSE;
}

/* ---- the state machine -------------------------------------------------------------------------------- */

EC_T_VOID CEcSlave::OnTimer(EC_T_DWORD dwCurMsecCounter)
{
    EC_UNREFPARM(dwCurMsecCounter);
    // Anything but ePRESENT resets, so a slave whose presence is still unknown is treated like an
    // absent one.
    if (m_ePresenceOnBus != ePRESENT) {
        Reset(EC_E_SLAVE_NOT_PRESENT);
    }
}

// Runs one pass without blocking and is meant to be called again while it returns pending. The
// checks are ordered: an absent slave is done, a failed one reports the error, a stable one is
// done, and after these a retry or a new step is considered.
EC_T_STATEMACH_RES CEcSlave::SlaveStateMachine()
{
    if (m_ePresenceOnBus != ePRESENT) {
        return eStateMachRes_Done;
    }
    // The failure stays latched across calls until RequestSmState clears it with a new request.
    if (m_bInitCmdFailedError) {
        return eStateMachRes_Error;
    }
    if (m_bStateMachineStable) {
        return eStateMachRes_Done;
    }
    // The timer is stopped first so that one expiry causes one restart. The transition in work is
    // started again with the retry flag set, provided that some of its commands are still
    // unprocessed.
    if (m_oInitCmdRetryTimeout.IsElapsed()) {
        m_oInitCmdRetryTimeout.Stop();
        if (AreInitCmdsActive() && !AreAllInitCmdsProcessed()) {
            StartInitCmds(m_wActTransition, EC_TRUE);
        }
        if (m_bInitCmdFailedError) {
            /* the retry was overdue and ended the transition: reported as a reply's failure is */
            return eStateMachRes_Error;
        }
    }
    // A new step is chosen only while no init commands run; otherwise their replies have to finish
    // the current transition first.
    if (!AreInitCmdsActive()) {
        // The current state may be unknown after a reset or a stabilisation without a known master
        // state. It is then taken from the bus, since the step table has no row to start from
        // otherwise.
        if (m_wCurrStateMachDevState == DEVICE_STATE_UNKNOWN) {
            m_wCurrStateMachDevState = BusAlState();
        }
        EC_T_WORD wTransition = ChooseTransition(m_wCurrStateMachDevState, m_wReqStateMachDevState);
        if (wTransition == 0) {
            StabilizeSlaveStateMachine();
        } else if ((wTransition == EC_TRANSITION_P_S) && WaitsForDistributedClocks()) {
            // Nothing has been changed yet, so the next call makes the same choice again and goes
            // on once the clocks are ready.
            return eStateMachRes_Pending;
        } else {
            // Clears the code left by an earlier transition, so that a code found later is not
            // mistaken for one from before this step.
            if (m_pBusSlave != EC_NULL) {
                EcWordStoreRelaxed(&m_pBusSlave->m_wAlStatusCode, (EC_T_WORD)0);
            }
            // Stored before the start because the retry branch above restarts whatever transition
            // is recorded here.
            m_wActTransition = wTransition;
            StartInitCmds(wTransition, EC_FALSE);
        }
    }
    return m_bStateMachineStable ? eStateMachRes_Done : eStateMachRes_Pending;
}

// Differs from StabilizeSlaveStateMachine in that it does not read the bus: the current state
// becomes unknown in any case, and the last notified AL status is forgotten, which makes the next
// RequestSmState notify the state again.
EC_T_VOID CEcSlave::ResetSlaveStateMachine()
{
    m_wAlStatusNotified     = DEVICE_STATE_UNKNOWN;
    EcWordStore(&m_wReqStateMachDevState, (EC_T_WORD)DEVICE_STATE_UNKNOWN);
    m_wInitCmdsCurrent       = EC_SLAVE_NO_INITCMD;
    m_wMasterInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    m_wActTransition         = 0;
    EcWordStore(&m_bStateMachineStable, (EC_T_BOOL)EC_TRUE);
    SetSmDeviceState(DEVICE_STATE_UNKNOWN);
    UnmaskCycCmdWkcErrorNotify();
}

// Ends the work on a request: drops the request and the command positions, takes the current state
// from the bus and releases the error mask. The stable flag is set last, after the state has been
// stored and its notification made.
EC_T_VOID CEcSlave::StabilizeSlaveStateMachine()
{
    EcWordStore(&m_wReqStateMachDevState, (EC_T_WORD)DEVICE_STATE_UNKNOWN);
    m_wInitCmdsCurrent       = EC_SLAVE_NO_INITCMD;
    m_wMasterInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    m_wActTransition         = 0;
    // A slave in INIT runs no sync managers, so the record of enabled ones is cleared. With no bus
    // slave the state is unknown and the record stays.
    if (BusAlState() == eEcatState_INIT) {
        __atomic_store_n(&m_wSyncManagerEnabled, (EC_T_WORD)0, __ATOMIC_RELAXED);
    }
    EC_T_BOOL bMasterStateKnown = ((m_pMaster != EC_NULL) && (m_pMaster->m_wCurMasterDeviceState != DEVICE_STATE_UNKNOWN))
                                      ? EC_TRUE
                                      : EC_FALSE;
    // While the master's own state is unknown, the slave's is kept unknown too; SlaveStateMachine
    // reads it from the bus when the next request is worked on.
    SetSmDeviceState(((m_pBusSlave != EC_NULL) && bMasterStateKnown) ? BusAlState() : DEVICE_STATE_UNKNOWN);
    UnmaskCycCmdWkcErrorNotify();
    EcWordStore(&m_bStateMachineStable, (EC_T_BOOL)EC_TRUE);
}

EC_T_VOID CEcSlave::CancelSlaveStateMachine()
{
    // Making the current state the request removes the remaining steps. Example: at SAFEOP with OP
    // requested, the request becomes SAFEOP, the table gives 0 and the next choice stabilises.
    // Commands already running are not stopped here; the cancel flag marks them.
    EcWordStore(&m_wReqStateMachDevState, (EC_T_WORD)m_wCurrStateMachDevState);
    if (AreInitCmdsActive()) {
        m_bCancelStateMachine = EC_TRUE;
    }
    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_VERBOSE, "CEcSlave::CancelSlaveStateMachine() %s (curr=0x%x, req=0x%x)\n", GetName(),
              (unsigned)m_wCurrStateMachDevState, (unsigned)m_wReqStateMachDevState);
}

/* ---- state requests ----------------------------------------------------------------------------------- */

EC_T_DWORD CEcSlave::RequestSmState(EC_T_WORD wState)
{
    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_VERBOSE, "CEcSlave::RequestSmState() %s: %s (0x%x)\n", GetName(),
              GetDeviceStateText(wState), (unsigned)wState);
    // A slave that is not present or may not go this high is skipped with EC_E_NOERROR and nothing
    // is changed or queued. SetDeviceState tests both conditions beforehand and returns errors for
    // them. The comparison relies on the numeric order of the states: INIT 1, PREOP 2, BOOT 3,
    // SAFEOP 4, OP 8.
    if ((m_ePresenceOnBus != ePRESENT) || ((EC_T_DWORD)wState > (EC_T_DWORD)m_eMaxState)) {
        return EC_E_NOERROR;
    }
    CFiFoListDyn<CEcSlave*>* pQueue = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->m_pSlavesStateMachineFifo;
    /* a request the master cannot queue would never drive the slave: refuse it before anything changes, and
     * keep the queue to ourselves until the slave is in it */
    if (pQueue != EC_NULL) {
        pQueue->Lock();
        if (pQueue->IsFull()) {
            pQueue->Unlock();
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CEcSlave::RequestSmState() %s: state machine queue full\n",
                      GetName());
            return EC_E_BUSY;
        }
    }
    m_bStandardInitCmdsDone = EC_FALSE;
    // Lifts the latched failure, without which SlaveStateMachine would return an error before
    // looking at the new request.
    EcWordStore(&m_bInitCmdFailedError, (EC_T_BOOL)EC_FALSE);
    if ((m_pMaster != EC_NULL) && (m_pMaster->m_pSDOService != EC_NULL)) {
        m_pMaster->m_pSDOService->UpdateReqSlaveState(BusPosition(), (EC_T_STATE)wState);
    }
    EcWordStore(&m_wReqStateMachDevState, (EC_T_WORD)wState);
    // Brings a stale current state back in line with the bus. Example: the machine holds OP but
    // the slave has dropped to SAFEOP; a request for OP sets current to SAFEOP, so S_O is chosen
    // instead of 0.
    if ((wState == BusAlState()) || (wState == m_wCurrStateMachDevState)) {
        SetSmDeviceState(BusAlState());
    }
    if ((m_wAlStatusNotified == DEVICE_STATE_UNKNOWN) && (m_pMaster != EC_NULL)) {
        m_pMaster->NotifySlaveStateChanged(m_dwSlaveId);
    }
    // Cleared after the request is stored: a machine released earlier could choose a step from the
    // old request, or stabilise and wipe the new one.
    EcWordStore(&m_bStateMachineStable, (EC_T_BOOL)EC_FALSE);
    MaskCycCmdWkcErrorNotify();
    if (pQueue != EC_NULL) {
        // The queue lock is still held from the fullness test, so the free place found there is
        // still free, and the variant that takes no lock is used.
        pQueue->AddNoLock(this);
        pQueue->Unlock();
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcSlave::SetDeviceState(EC_T_WORD wDeviceState)
{
    // Accepting just the five exact states also bounds the shift in the master state test below to
    // at most 8.
    if (((wDeviceState != eEcatState_INIT) && (wDeviceState != eEcatState_PREOP) &&
         (wDeviceState != eEcatState_BOOTSTRAP) && (wDeviceState != eEcatState_SAFEOP) && (wDeviceState != eEcatState_OP)) ||
        (m_pMaster == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if (!m_pMaster->m_bStateMachIsStable) {
        return EC_E_BUSY;
    }
    if (m_ePresenceOnBus != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    if ((EC_T_DWORD)wDeviceState > (EC_T_DWORD)m_eMaxState) {
        return EC_E_INVALIDSTATE;
    }
    if ((wDeviceState == eEcatState_BOOTSTRAP) &&
        ((m_pBusSlave == EC_NULL) || !(m_pBusSlave->m_wFlagField & EC_BSFLAG_BOOTSTRAP))) {
        return EC_E_NOTSUPPORTED;
    }
    // Bootstrap is left through INIT only. The step table would make that detour by itself, but a
    // direct request for a higher state is refused here.
    if ((BusAlState() == eEcatState_BOOTSTRAP) && (wDeviceState != eEcatState_INIT)) {
        return EC_E_INVALIDSTATE;
    }
    if (!(StatesAllowedByMaster(m_pMaster->m_wCurMasterDeviceState) & (1u << wDeviceState))) {
        return EC_E_INVALIDSTATE;
    }
    // While a request is in work, a higher one has to wait, but an equal or lower one replaces it.
    // Example: with SAFEOP pending, OP returns EC_E_BUSY; with OP pending, PREOP is accepted and
    // turns the slave back.
    if (!m_bStateMachineStable && (m_wReqStateMachDevState < wDeviceState)) {
        return EC_E_BUSY;
    }
    return RequestSmState(wDeviceState);
}

EC_T_VOID CEcSlave::SetSmDeviceState(EC_T_WORD wCurrStateMachDevState)
{
    m_wCurrStateMachDevState = wCurrStateMachDevState;
    if (m_pMaster == EC_NULL) {
        return;
    }
    // State changes are reported only after the slave's presence has been recorded as notified, so
    // a client does not hear of the state of a slave it was never told about.
    if (m_ePresenceNotified == ePRESENT) {
        m_pMaster->NotifySlaveStateChanged(m_dwSlaveId);
    }
    // The state of the group head decides here whether the group is looked at again: its active
    // flag is refreshed first, then the working counters are recalculated.
    if (m_bIsGHCGroupHead) {
        EC_T_HOTCONNECT_GROUP* pGroup = m_pMaster->m_oHotConnect.GetGroup(m_dwHCGroupId);
        if (pGroup != EC_NULL) {
            m_pMaster->m_oHotConnect.RefreshGroupActive(pGroup);
        }
        m_pMaster->m_oHotConnect.RecalculateWKC(EC_TRUE);
    }
}

EC_T_DWORD CEcSlave::ALStatusInterruptEnable(EC_T_BOOL bEnable)
{
    const EC_T_WORD C_wAdoEventMask = 0x0200;
    if (m_pBusSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    EC_T_WORD wMask = bEnable ? (EC_T_WORD)(m_pBusSlave->m_wEcatEventMask | EC_SLAVE_EVENTMASK_AL_STATUS)
                              : (EC_T_WORD)(m_pBusSlave->m_wEcatEventMask & ~EC_SLAVE_EVENTMASK_AL_STATUS);
    // An unchanged mask needs no register write. Without a master nothing can be queued, and the
    // call also ends without an error, leaving the copy as it was.
    if ((wMask == m_pBusSlave->m_wEcatEventMask) || (m_pMaster == EC_NULL)) {
        return EC_E_NOERROR;
    }
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.wFixedAddr = m_wFixedAddr;
    EC_T_BYTE abyMask[sizeof(EC_T_WORD)];
    EcSetWord(abyMask, wMask);
    EC_T_DWORD dwRes = m_pMaster->QueueRegisterCmdReq(&oContext, EC_SLAVE_INVOKE_ID_EVENTMASK, EC_CMD_TYPE_FPWR,
                                                      m_wFixedAddr, C_wAdoEventMask, (EC_T_WORD)sizeof(abyMask), abyMask);
    /* the copy is what the slave is asked to have: the next change compares with it, also while this write is
     * still on its way (a transition without commands ends before the reply); a failed write undoes it */
    if (dwRes == EC_E_NOERROR) {
        m_pBusSlave->m_wEcatEventMask = wMask;
    }
    return dwRes;
}

/* ---- presence ----------------------------------------------------------------------------------------- */

EC_T_VOID CEcSlave::SetSlavePresence(EC_T_BOOL bPresent)
{
    /* the first appearance of a mandatory slave is not news; nor is its first absence when every slave
     * must reach the requested state anyway */
    EC_T_BOOL bFirstOfMandatory = ((m_dwHCGroupId == 0) && (m_ePresenceNotified == eUNKNOWN)) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bChanged          = EC_FALSE;
    // Read before the address is overwritten below, so that for a vanishing slave the SDO service
    // is told the position it had. The present branch reads it again after the new address is set.
    EC_T_WORD wPosition         = BusPosition();
    if (bPresent) {
        if (m_ePresenceOnBus != ePRESENT) {
            EcWordStore(&m_ePresenceOnBus, (EC_T_BYTE)ePRESENT);
            // Must precede the stabilisation: SetSmDeviceState reports the state only if presence
            // counts as notified. It also makes NotifyPresence see no difference and stay silent.
            if (bFirstOfMandatory) {
                m_ePresenceNotified = ePRESENT;
            }
            StabilizeSlaveStateMachine();
            bChanged = EC_TRUE;
        }
        // Refreshed even if the slave was already present, as its place on the bus may have
        // changed.
        EcWordStoreRelaxed(&m_wAutoIncAddr, (m_pBusSlave != EC_NULL) ? m_pBusSlave->GetAutoIncAddr() : C_wAbsentAutoIncAddr);
        wPosition      = BusPosition();
    } else {
        if (m_ePresenceOnBus != eABSENT) {
            EcWordStore(&m_ePresenceOnBus, (EC_T_BYTE)eABSENT);
            if (bFirstOfMandatory && AllSlavesMustReachState()) {
                m_ePresenceNotified = eABSENT;
            }
            bChanged = EC_TRUE;
        }
        /* a transition in work ends here: nothing more is sent to a slave that is gone */
        EcWordStoreRelaxed(&m_wAutoIncAddr, C_wAbsentAutoIncAddr);
        m_wInitCmdsCurrent       = EC_SLAVE_NO_INITCMD;
        m_wMasterInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
        EcWordStore(&m_bStateMachineStable, (EC_T_BOOL)EC_TRUE);
        // Both timers are stopped so that no old expiry restarts commands after the slave returns.
        m_oInitCmdTimeout.Stop();
        m_oInitCmdRetryTimeout.Stop();
        UnmaskCycCmdWkcErrorNotify();
    }
    // Set even if nothing changed, since NotifyPresence does nothing until presence has been
    // determined once.
    m_bIsPresenceValid = EC_TRUE;
    if (!bChanged || (m_pMaster == EC_NULL)) {
        return;
    }
    if (m_bIsGHCGroupHead) {
        EC_T_HOTCONNECT_GROUP* pGroup = m_pMaster->m_oHotConnect.GetGroup(m_dwHCGroupId);
        if (pGroup != EC_NULL) {
            m_pMaster->m_oHotConnect.RefreshGroupActive(pGroup);
        }
    }
    if (m_pMaster->m_pSDOService != EC_NULL) {
        // The full AL status goes to the SDO service here, not the masked state that BusAlState
        // gives; an absent slave is reported with 0.
        EC_T_WORD wAlStatus = (m_pBusSlave == EC_NULL) ? DEVICE_STATE_UNKNOWN : m_pBusSlave->m_wAlStatus;
        m_pMaster->m_pSDOService->UpdateSlaveState(wPosition, bPresent ? wAlStatus : (EC_T_WORD)0);
    }
}

// Reports a change of presence once: the last line records what was handled, so further calls do
// nothing until SetSlavePresence finds a difference.
EC_T_VOID CEcSlave::NotifyPresence()
{
    if (!m_bIsPresenceValid) {
        return;
    }
    EC_T_BOOL bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bReport  = EC_FALSE;
    if (m_ePresenceNotified == eUNKNOWN) {
        /* never reported before: an optional slave when it appears, a mandatory one when it is missing */
        bReport = bPresent ? (EC_T_BOOL)(m_dwHCGroupId != 0)
                           : (EC_T_BOOL)((m_ePresenceOnBus == eABSENT) && (m_dwHCGroupId == 0) && !AllSlavesMustReachState());
    } else {
        bReport = (m_ePresenceOnBus != m_ePresenceNotified) ? EC_TRUE : EC_FALSE;
    }
    if (bReport && (m_pMaster != EC_NULL)) {
        m_pMaster->NotifySlavePresence(m_wFixedAddr, bPresent);
    }
    // Runs also for a difference that was not reported. Example: an optional slave missing from
    // the start gives no notification, yet the expected working counters are recalculated.
    if ((m_ePresenceNotified != m_ePresenceOnBus) && (m_pMaster != EC_NULL)) {
        m_pMaster->RecalculateCycCmdWkc(this, BusAlState());
        EC_T_HOTCONNECT_GROUP* pGroup = m_pMaster->m_oHotConnect.GetGroup(m_dwHCGroupId);
        if (bPresent && ((m_dwHCGroupId == 0) || ((pGroup != EC_NULL) && pGroup->bGroupTargStateSet))) {
            // The expected state is the pending request if there is one, otherwise the last
            // notified AL status, and 0 if neither is known.
            EC_T_WORD wExpState = (EC_T_WORD)(m_wReqStateMachDevState & DEVICE_STATE_MASK);
            if ((m_wReqStateMachDevState == DEVICE_STATE_UNKNOWN) || (wExpState == 0)) {
                wExpState = (m_wAlStatusNotified == DEVICE_STATE_UNKNOWN) ? (EC_T_WORD)0 : m_wAlStatusNotified;
            }
            m_pMaster->NotifySlaveUnexpectedState(m_dwSlaveId, wExpState);
        }
    }
    m_ePresenceNotified = m_ePresenceOnBus;
}
