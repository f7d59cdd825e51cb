/*
 * CZentrel: the master state machine and the master timer. Each transition
 * runs the master's "before" init commands, the state request to every slave
 * (their machines run in slices from the slave queue), the master's init
 * commands of the transition, and ends in its stable state; a change goes up
 * one state per transition and down in one. With distributed clocks INIT to
 * PREOP runs the clock initialisation (before or after the slaves' change, as
 * configured), and PREOP to SAFEOP waits for a synchronisation controller
 * that has a bus-time reference to be in sync (mode Off never waits).
 */
#include "EcMaster.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcSlave.h"

namespace {

const EC_T_WORD C_wNoInitCmd = 0xFFFF;
const EC_T_WORD C_wInit      = (EC_T_WORD)eEcatState_INIT;
const EC_T_WORD C_wPreop     = (EC_T_WORD)eEcatState_PREOP;
const EC_T_WORD C_wSafeop    = (EC_T_WORD)eEcatState_SAFEOP;
const EC_T_WORD C_wOp        = (EC_T_WORD)eEcatState_OP;

/* one transition of the master: its init-command code ("before" adds 0x8000), its two states, the logical
 * states it passes (before commands, slaves, commands after) and the stable one it ends in */
typedef struct
{
    EC_T_WORD       wCode;
    EC_T_WORD       wFrom;
    EC_T_WORD       wTo;
    EC_MASTER_STATE eBefore;
    EC_MASTER_STATE eSlaves;
    EC_MASTER_STATE eAfter;
    EC_MASTER_STATE eDone;
} MASTER_TRANSITION;

const MASTER_TRANSITION C_aTransitions[] = {
    {ECAT_INITCMD_I_P, C_wInit, C_wPreop, EC_MASTER_STATE_WAIT_MASTER_I_P_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_I_P,
     EC_MASTER_STATE_WAIT_MASTER_I_P, EC_MASTER_STATE_PREOP},
    {ECAT_INITCMD_P_I, C_wPreop, C_wInit, EC_MASTER_STATE_WAIT_MASTER_P_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_P_I,
     EC_MASTER_STATE_WAIT_MASTER_P_I, EC_MASTER_STATE_INIT},
    {ECAT_INITCMD_P_S, C_wPreop, C_wSafeop, EC_MASTER_STATE_WAIT_MASTER_P_S_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_P_S,
     EC_MASTER_STATE_WAIT_MASTER_P_S, EC_MASTER_STATE_SAFEOP},
    {ECAT_INITCMD_S_I, C_wSafeop, C_wInit, EC_MASTER_STATE_WAIT_MASTER_S_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_S_I,
     EC_MASTER_STATE_WAIT_MASTER_S_I, EC_MASTER_STATE_INIT},
    {ECAT_INITCMD_S_P, C_wSafeop, C_wPreop, EC_MASTER_STATE_WAIT_MASTER_S_P_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_S_P,
     EC_MASTER_STATE_WAIT_MASTER_S_P, EC_MASTER_STATE_PREOP},
    {ECAT_INITCMD_S_O, C_wSafeop, C_wOp, EC_MASTER_STATE_WAIT_MASTER_S_O_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_S_O,
     EC_MASTER_STATE_WAIT_MASTER_S_O, EC_MASTER_STATE_OP},
    {ECAT_INITCMD_O_I, C_wOp, C_wInit, EC_MASTER_STATE_WAIT_MASTER_O_I_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_O_I,
     EC_MASTER_STATE_WAIT_MASTER_O_I, EC_MASTER_STATE_INIT},
    {ECAT_INITCMD_O_P, C_wOp, C_wPreop, EC_MASTER_STATE_WAIT_MASTER_O_P_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_O_P,
     EC_MASTER_STATE_WAIT_MASTER_O_P, EC_MASTER_STATE_PREOP},
    {ECAT_INITCMD_O_S, C_wOp, C_wSafeop, EC_MASTER_STATE_WAIT_MASTER_O_S_BEFORE, EC_MASTER_STATE_WAIT_SLAVE_O_S,
     EC_MASTER_STATE_WAIT_MASTER_O_S, EC_MASTER_STATE_SAFEOP},
};

const EC_T_CHAR* const C_aszMasterStateNames[] = {
    "MASTER_STATE_NONE",
    "MASTER_STATE_UNKNOWN",
    "MASTER_STATE_WAIT_SLAVE",
    "MASTER_STATE_WAIT_SLAVE_I",
    "MASTER_STATE_INIT",
    "MASTER_STATE_WAIT_MASTER_I_P_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_I_P",
    "MASTER_STATE_WAIT_MASTER_I_P",
    "MASTER_STATE_WAIT_DC_I_P",
    "MASTER_STATE_PREOP",
    "MASTER_STATE_WAIT_MASTER_P_I_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_P_I",
    "MASTER_STATE_WAIT_MASTER_P_I",
    "MASTER_STATE_WAIT_DCM_P_S_BEFORE",
    "MASTER_STATE_WAIT_MASTER_P_S_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_P_S",
    "MASTER_STATE_WAIT_MASTER_P_S",
    "MASTER_STATE_WAIT_DCM_P_S",
    "MASTER_STATE_SAFEOP",
    "MASTER_STATE_WAIT_MASTER_S_I_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_S_I",
    "MASTER_STATE_WAIT_MASTER_S_I",
    "MASTER_STATE_WAIT_MASTER_S_P_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_S_P",
    "MASTER_STATE_WAIT_MASTER_S_P",
    "MASTER_STATE_WAIT_MASTER_S_O_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_S_O",
    "MASTER_STATE_WAIT_MASTER_S_O",
    "MASTER_STATE_OP",
    "MASTER_STATE_WAIT_MASTER_O_I_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_O_I",
    "MASTER_STATE_WAIT_MASTER_O_I",
    "MASTER_STATE_WAIT_MASTER_O_P_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_O_P",
    "MASTER_STATE_WAIT_MASTER_O_P",
    "MASTER_STATE_WAIT_MASTER_O_S_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_O_S",
    "MASTER_STATE_WAIT_MASTER_O_S",
    "MASTER_STATE_DISABLED",
};

const MASTER_TRANSITION* TransitionBetween(EC_T_WORD wFrom, EC_T_WORD wTo)
{
    for (const MASTER_TRANSITION& oTransition : C_aTransitions) {
        if ((oTransition.wFrom == wFrom) && (oTransition.wTo == wTo)) {
            return &oTransition;
        }
    }
    return EC_NULL;
}

/* the transition a waiting logical state belongs to, NULL for the others */
const MASTER_TRANSITION* TransitionOf(EC_MASTER_STATE eState)
{
    if (eState == EC_MASTER_STATE_WAIT_DC_I_P) {
        return &C_aTransitions[0];
    }
    if ((eState == EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE) || (eState == EC_MASTER_STATE_WAIT_DCM_P_S)) {
        return &C_aTransitions[2];
    }
    for (const MASTER_TRANSITION& oTransition : C_aTransitions) {
        if ((eState == oTransition.eBefore) || (eState == oTransition.eSlaves) || (eState == oTransition.eAfter)) {
            return &oTransition;
        }
    }
    return EC_NULL;
}

/* the device state of a stable logical state; 0xFFEF for UNKNOWN and any other */
EC_T_WORD DeviceStateOf(EC_MASTER_STATE eState)
{
    switch (eState) {
    case EC_MASTER_STATE_INIT:
        return C_wInit;
    case EC_MASTER_STATE_PREOP:
        return C_wPreop;
    case EC_MASTER_STATE_SAFEOP:
        return C_wSafeop;
    case EC_MASTER_STATE_OP:
        return C_wOp;
    default:
        return DEVICE_STATE_UNKNOWN;
    }
}

EC_MASTER_STATE LogicalStateOf(EC_T_WORD wDeviceState)
{
    switch (wDeviceState) {
    case C_wInit:
        return EC_MASTER_STATE_INIT;
    case C_wPreop:
        return EC_MASTER_STATE_PREOP;
    case C_wSafeop:
        return EC_MASTER_STATE_SAFEOP;
    case C_wOp:
        return EC_MASTER_STATE_OP;
    default:
        return EC_MASTER_STATE_UNKNOWN;
    }
}

EC_T_BOOL IsStableState(EC_MASTER_STATE eState)
{
    return ((eState == EC_MASTER_STATE_UNKNOWN) || (DeviceStateOf(eState) != DEVICE_STATE_UNKNOWN)) ? EC_TRUE : EC_FALSE;
}

/* INIT, PREOP, SAFEOP and OP: the states the master machine goes to (BOOTSTRAP is the slaves' own) */
EC_T_BOOL IsMasterDeviceState(EC_T_WORD wDeviceState)
{
    return (LogicalStateOf(wDeviceState) != EC_MASTER_STATE_UNKNOWN) ? EC_TRUE : EC_FALSE;
}

EC_T_WORD BusAlState(const CEcSlave* pSlave)
{
    return (pSlave->m_pBusSlave == EC_NULL) ? DEVICE_STATE_UNKNOWN
                                            : (EC_T_WORD)(pSlave->m_pBusSlave->m_wAlStatus & DEVICE_STATE_MASK);
}

/* the wait for the synchronisation controller ends without it in sync: said at the default level with how far off
 * it is, since that wait is why the step to SAFEOP did not come */
EC_T_VOID LogDcmNotInSync(const EC_T_LOG_PARMS* pLogParms, CEcDcmBase* poDcm, const EC_T_CHAR* szHow)
{
    EC_T_DWORD dwStatus = 0;
    EC_T_INT   nCur     = 0;
    EC_T_INT   nAvg     = 0;
    EC_T_INT   nMax     = 0;
    poDcm->GetStatus(&dwStatus, &nCur, &nAvg, &nMax);
    EC_LOGMSG(pLogParms, EC_LOG_LEVEL_WARNING,
              "MasterSm: %s waiting for DCM InSync (status 0x%x, Cur=%d Avg=%d Max=%d ns)\n", szHow, (unsigned)dwStatus,
              (EC_T_INT)nCur, (EC_T_INT)nAvg, (EC_T_INT)nMax);
}

} // namespace

const EC_T_CHAR* CZentrel::GetMasterStateName(EC_MASTER_STATE eState)
{
    EC_T_DWORD dwIdx = (EC_T_DWORD)eState;
    return (dwIdx < sizeof(C_aszMasterStateNames) / sizeof(C_aszMasterStateNames[0])) ? C_aszMasterStateNames[dwIdx]
                                                                                      : "MASTER_STATE_UNKNOWN";
}

/* ---- requests, cancel, reset, stabilisation ------------------------------------------------------ */

EC_T_VOID CZentrel::HoldCycCmdWkcErrorMask(EC_T_BOOL* pbHeld)
{
    if (!*pbHeld) {
        *pbHeld = EC_TRUE;
        m_dwCycCmdWkcErrorNotifyMaskedCnt++;
    }
}

EC_T_VOID CZentrel::ReleaseCycCmdWkcErrorMask(EC_T_BOOL* pbHeld)
{
    if (*pbHeld) {
        *pbHeld = EC_FALSE;
        if (m_dwCycCmdWkcErrorNotifyMaskedCnt != 0) {
            m_dwCycCmdWkcErrorNotifyMaskedCnt--;
        }
    }
}

EC_T_VOID CZentrel::RequestMasterSmState(EC_T_WORD wReqMasterDeviceState)
{
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "CZentrel::RequestMasterState() %s (0x%x)\n",
              CEcSlave::GetDeviceStateText(wReqMasterDeviceState), (unsigned)wReqMasterDeviceState);
    HoldCycCmdWkcErrorMask(&m_bCycCmdWkcErrorNotifyMasked);
    if (m_bStateMachIsStable && (m_wCurMasterDeviceState != DEVICE_STATE_UNKNOWN) &&
        (wReqMasterDeviceState >= m_wCurMasterDeviceState)) {
        /* slaves that fell back are brought to the state the network stands in first */
        EC_T_BOOL bAnyFallen = EC_FALSE;
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
            CEcSlave* pSlave = m_ppEcSlave[dwIdx];
            if ((pSlave != EC_NULL) && (BusAlState(pSlave) != m_wCurMasterDeviceState)) {
                RequestSlaveSmState(pSlave, m_wCurMasterDeviceState);
                bAnyFallen = EC_TRUE;
            }
        }
        if (bAnyFallen) {
            m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_SLAVE;
        }
    }
    m_wReqMasterDeviceState      = wReqMasterDeviceState;
    m_dwMasterStateMachineResult = EC_E_BUSY;
    m_bSlaveStateMachineError    = EC_FALSE;
}

EC_T_VOID CZentrel::CancelMasterStateMachine()
{
    if (((m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE) ||
         (m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DCM_P_S)) &&
        (m_pDistributedClks != EC_NULL) && (m_pDistributedClks->m_poDcm != EC_NULL)) {
        LogDcmNotInSync(GetLogParms(), m_pDistributedClks->m_poDcm, "Change cancelled");
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
        if (m_ppEcSlave[dwIdx] != EC_NULL) {
            m_ppEcSlave[dwIdx]->CancelSlaveStateMachine();
        }
    }
    if ((m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DC_I_P) && (m_pDistributedClks != EC_NULL)) {
        /* the clock run ends on the cancel and its result ends the change */
        m_pDistributedClks->CancelRequest();
        m_bCancelStateMachine = EC_TRUE;
        return;
    }
    if (m_nInitCmdsCurrent != C_wNoInitCmd) {
        /* the running command's reply ends the change */
        m_bCancelStateMachine = EC_TRUE;
        return;
    }
    if (!m_bCancelStateMachine) {
        AbortMasterStateMachine(EC_E_CANCEL);
    }
}

EC_T_VOID CZentrel::ResetMasterStateMachine()
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
        if (m_ppEcSlave[dwIdx] != EC_NULL) {
            m_ppEcSlave[dwIdx]->ResetSlaveStateMachine();
        }
    }
    m_wReqMasterDeviceState      = DEVICE_STATE_UNKNOWN;
    m_wCurMasterDeviceState      = DEVICE_STATE_UNKNOWN;
    m_eCurMasterLogicalState     = EC_MASTER_STATE_UNKNOWN;
    m_dwMasterStateMachineResult = EC_E_NOTREADY;
    ReleaseCycCmdWkcErrorMask(&m_bCycCmdWkcErrorNotifyMasked);
    m_bCancelStateMachine = EC_FALSE;
    m_bStateMachIsStable  = EC_TRUE;
    m_nInitCmdsCurrent    = C_wNoInitCmd;
}

EC_T_VOID CZentrel::StabilizeMasterStateMachine(EC_T_DWORD dwResult, EC_T_WORD wDeviceState)
{
    /* runs in every cycle of a stable master: release stores, no full barrier */
    m_wCurMasterDeviceState.store(wDeviceState, std::memory_order_release);
    m_wReqMasterDeviceState  = wDeviceState;
    m_eCurMasterLogicalState.store(LogicalStateOf(wDeviceState), std::memory_order_release);
    /* a finished change keeps its first result */
    if ((dwResult == EC_E_NOTREADY) || (m_dwMasterStateMachineResult == EC_E_BUSY)) {
        m_dwMasterStateMachineResult = dwResult;
    }
    ReleaseCycCmdWkcErrorMask(&m_bCycCmdWkcErrorNotifyMasked);
    m_bCancelStateMachine = EC_FALSE;
    m_bStateMachIsStable.store(EC_TRUE, std::memory_order_release);
    m_nInitCmdsCurrent = C_wNoInitCmd;
}

EC_T_VOID CZentrel::AbortMasterStateMachine(EC_T_DWORD dwResult)
{
    /* The current device state only changes when a change is complete, so on the way INIT to OP it still says
     * INIT while the network stands in SAFEOP: the lower state of the transition that ends is what every slave
     * has reached (on the way up) or been asked for (on the way down), and so what the master reports. */
    EC_T_WORD                wState      = DEVICE_STATE_UNKNOWN;
    const MASTER_TRANSITION* pTransition = TransitionOf(m_eCurMasterLogicalState);
    if (pTransition != EC_NULL) {
        wState = EC_MIN(pTransition->wFrom, pTransition->wTo);
    } else if (m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_SLAVE) {
        wState = m_wCurMasterDeviceState;
    } else {
        wState = DeviceStateOf(m_eCurMasterLogicalState);
    }
    StabilizeMasterStateMachine(dwResult, wState);
}

/* ---- one step ------------------------------------------------------------------------------------ */

EC_T_VOID CZentrel::MasterStateMachine()
{
    if (!m_bMasterTimerEnabled) {
        return;
    }
    /* done when the requested state is the one the network stands in: a stable state on the way of a
     * longer change is not the end of a request of the state the change started from */
    auto fnStabilizeIfReached = [this]() {
        if ((m_wReqMasterDeviceState == m_wCurMasterDeviceState) && IsStableState(m_eCurMasterLogicalState) &&
            (DeviceStateOf(m_eCurMasterLogicalState) == m_wCurMasterDeviceState)) {
            StabilizeMasterStateMachine(EC_E_NOERROR, m_wReqMasterDeviceState);
        } else {
            m_bStateMachIsStable.store(EC_FALSE, std::memory_order_release);
        }
    };
    const EC_MASTER_STATE eEntry = m_eCurMasterLogicalState;
    fnStabilizeIfReached();
    RunSlaveStateMachines();
    if (m_pSlavesStateMachineFifo->GetCount() == 0) {
        StepMasterState();
    }
    fnStabilizeIfReached();
    if (m_eCurMasterLogicalState != eEntry) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "MasterSm: %s -> %s\n", GetMasterStateName(eEntry),
                  GetMasterStateName(m_eCurMasterLogicalState));
    }
}

EC_T_WORD CZentrel::SlavesPerMasterTimerCall() const
{
    EC_T_WORD wSlaves = m_wMaxSlavesProcessedPerCycle;
    if ((wSlaves > 1) && (wSlaves == GetScanBusSlaveCount())) {
        wSlaves--;
    }
    return wSlaves;
}

EC_T_VOID CZentrel::RunSlaveStateMachines()
{
    CEcSlave* pFirstPutBack = EC_NULL;
    CEcSlave* pSlave        = EC_NULL;
    for (EC_T_WORD wLeft = SlavesPerMasterTimerCall(); (wLeft > 0) && m_pSlavesStateMachineFifo->Remove(pSlave); wLeft--) {
        if (pSlave == pFirstPutBack) {
            /* every slave of the queue had its turn */
            m_pSlavesStateMachineFifo->Add(pSlave);
            break;
        }
        EC_T_STATEMACH_RES eRes = pSlave->SlaveStateMachine();
        if (eRes == eStateMachRes_Pending) {
            m_pSlavesStateMachineFifo->Add(pSlave);
            pFirstPutBack = (pFirstPutBack == EC_NULL) ? pSlave : pFirstPutBack;
        } else if ((eRes == eStateMachRes_Error) && (pSlave->m_ePresenceOnBus == ePRESENT)) {
            /* with or without every slave having to reach the state: the completion decides (fail or report) */
            m_bSlaveStateMachineError = EC_TRUE;
        }
    }
}

EC_T_VOID CZentrel::RequestAllSlavesSmState(EC_T_WORD wState)
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
        RequestSlaveSmState(m_ppEcSlave[dwIdx], wState);
    }
}

EC_T_VOID CZentrel::StepMasterState()
{
    switch (m_eCurMasterLogicalState) {
    case EC_MASTER_STATE_UNKNOWN:
        if (m_wReqMasterDeviceState != DEVICE_STATE_UNKNOWN) {
            for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
                if (m_ppEcSlave[dwIdx] != EC_NULL) {
                    m_ppEcSlave[dwIdx]->ResetSlaveStateMachine();
                }
            }
            RequestAllSlavesSmState(C_wInit);
            m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_SLAVE_I;
        }
        return;
    case EC_MASTER_STATE_WAIT_SLAVE:
        m_eCurMasterLogicalState = LogicalStateOf(m_wCurMasterDeviceState);
        return;
    case EC_MASTER_STATE_WAIT_SLAVE_I:
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "Change Master State from UNKNOWN to INIT\n");
        m_eCurMasterLogicalState = EC_MASTER_STATE_INIT;
        return;
    case EC_MASTER_STATE_INIT:
    case EC_MASTER_STATE_PREOP:
    case EC_MASTER_STATE_SAFEOP:
    case EC_MASTER_STATE_OP:
        StepStableMasterState(DeviceStateOf(m_eCurMasterLogicalState));
        return;
    default:
        break;
    }
    const MASTER_TRANSITION* pTransition = TransitionOf(m_eCurMasterLogicalState);
    if (pTransition == EC_NULL) {
        return;
    }
    const EC_T_BOOL bDc       = (m_bDCSupportEnabled && (m_pDistributedClks != EC_NULL)) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bDcBefore = (bDc && m_pDistributedClks->m_bDcInitBeforeSlaveStateChange) ? EC_TRUE : EC_FALSE;
    switch (m_eCurMasterLogicalState) {
    case EC_MASTER_STATE_WAIT_DC_I_P:
        StepWaitForClocks(bDcBefore);
        return;
    case EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE:
    case EC_MASTER_STATE_WAIT_DCM_P_S:
        StepWaitForDcmInSync();
        return;
    default:
        break;
    }
    if (m_eCurMasterLogicalState == pTransition->eSlaves) {
        if ((pTransition->wCode == ECAT_INITCMD_I_P) && bDc && !bDcBefore) {
            StartClockInitialisation();
            return;
        }
        StartMasterInitCmds(pTransition->wCode);
        m_eCurMasterLogicalState = pTransition->eAfter;
        return;
    }
    if (m_nInitCmdsCurrent != C_wNoInitCmd) {
        ResendRefusedMasterInitCmd();
        return;
    }
    if (m_eCurMasterLogicalState == pTransition->eBefore) {
        if ((pTransition->wCode == ECAT_INITCMD_I_P) && bDcBefore) {
            StartClockInitialisation();
            return;
        }
        RequestAllSlavesSmState(pTransition->wTo);
        m_eCurMasterLogicalState = pTransition->eSlaves;
        return;
    }
    if ((pTransition->wCode == ECAT_INITCMD_P_S) && DcmHasBusTimeRef()) {
        ArmDcmInSyncWait();
        m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_DCM_P_S;
        return;
    }
    if (pTransition->wCode == ECAT_INITCMD_P_S) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "MasterSm: don't wait for DCM InSync\n");
    }
    CompleteMasterTransition(pTransition->wTo, pTransition->eDone);
}

/* ---- the clocks in a change --------------------------------------------------------------------------- */

EC_T_VOID CZentrel::StartClockInitialisation()
{
    EC_T_DWORD dwRes = m_pDistributedClks->StartInitDC();
    if (dwRes != EC_E_NOERROR) {
        NotifyDcStatus(dwRes);
    }
    m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_DC_I_P;
}

EC_T_VOID CZentrel::StepWaitForClocks(EC_T_BOOL bDcBefore)
{
    const EC_T_DWORD dwRes = m_pDistributedClks->WaitForStateMachine();
    if (dwRes == EC_E_BUSY) {
        return;
    }
    NotifyDcStatus(dwRes);
    if (dwRes != EC_E_NOERROR) {
        AbortMasterStateMachine(dwRes);
        return;
    }
    if (bDcBefore) {
        RequestAllSlavesSmState(C_wPreop);
        m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_SLAVE_I_P;
        return;
    }
    StartMasterInitCmds(ECAT_INITCMD_I_P);
    m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_MASTER_I_P;
}

EC_T_BOOL CZentrel::DcmHasBusTimeRef() const
{
    return ((m_pDistributedClks != EC_NULL) && (m_pDistributedClks->m_eDcmMode != eDcmMode_Off) &&
            (m_pDistributedClks->m_poDcm != EC_NULL) && (m_pDistributedClks->m_poDcm->GetBusSlaveBusTimeRef() != EC_NULL))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_VOID CZentrel::ArmDcmInSyncWait()
{
    const EC_T_DWORD dwTimeout = m_FeatureField.dwDcmInSyncTimeout;
    if (m_oDcmInSyncTimeout.IsStarted()) {
        return;
    }
    if (dwTimeout != 0xFFFFFFFF) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "MasterSm: wait for DCM InSync %dms\n", (EC_T_INT)dwTimeout);
        m_oDcmInSyncTimeout.Start(dwTimeout);
    } else {
        /* without a time-out the change waits as long as the caller lets it: say what for */
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "MasterSm: wait for DCM InSync\n");
    }
}

EC_T_VOID CZentrel::StepWaitForDcmInSync()
{
    CEcDistributedClocks* pClocks = m_pDistributedClks;
    CEcDcmBase*           poDcm   = pClocks->m_poDcm;
    const EC_T_BOOL       bBefore = (m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL             bEnd    = EC_FALSE;
    if (bBefore && (poDcm->GetBusSlaveBusTimeRef() == EC_NULL)) {
        poDcm->SetStatus(EC_E_DCM_SYNC_OUT_OF_LIMIT);
        pClocks->m_bSyncWindowMonitoringActive = pClocks->m_bSyncWindowMonitoringConfigured;
        bEnd = EC_TRUE;
    } else if (poDcm->IsInSync()) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "MasterSm: DCM InSync\n");
        if (!bBefore) {
            pClocks->m_bSyncWindowMonitoringActive = pClocks->m_bSyncWindowMonitoringConfigured;
        }
        bEnd = (bBefore || pClocks->m_bInSync) ? EC_TRUE : EC_FALSE;
    } else if (m_oDcmInSyncTimeout.IsStarted() && m_oDcmInSyncTimeout.IsElapsed()) {
        LogDcmNotInSync(GetLogParms(), poDcm, "Timeout");
        poDcm->SetStatus(EC_E_DCM_SYNC_OUT_OF_LIMIT);
        pClocks->m_bSyncWindowMonitoringActive = pClocks->m_bSyncWindowMonitoringConfigured;
        bEnd = EC_TRUE;
    }
    if (!bEnd) {
        return;
    }
    m_oDcmInSyncTimeout.Stop();
    if (bBefore) {
        StartMasterInitCmds((EC_T_WORD)(ECAT_INITCMD_P_S | ECAT_INITCMD_BEFORE));
        m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_MASTER_P_S_BEFORE;
        return;
    }
    CompleteMasterTransition(C_wSafeop, EC_MASTER_STATE_SAFEOP);
}

EC_T_VOID CZentrel::StepStableMasterState(EC_T_WORD wState)
{
    const EC_T_WORD wReq = m_wReqMasterDeviceState;
    if ((wReq == wState) || ((wState == C_wInit) && (wReq == DEVICE_STATE_UNKNOWN))) {
        m_wCurMasterDeviceState = wState;
        return;
    }
    if (!IsMasterDeviceState(wReq)) {
        /* BOOTSTRAP is requested from single slaves, never from the master */
        return;
    }
    /* up one state at a time (the states double: INIT 1, PREOP 2, SAFEOP 4, OP 8), down in one */
    const MASTER_TRANSITION* pTransition = TransitionBetween(wState, (wReq > wState) ? (EC_T_WORD)(wState << 1) : wReq);
    if ((pTransition->wCode == ECAT_INITCMD_P_S) && DcmHasBusTimeRef() && (m_pDistributedClks->m_eDcmMode == eDcmMode_BusShift)) {
        ArmDcmInSyncWait();
        m_eCurMasterLogicalState = EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE;
        return;
    }
    if (pTransition->wCode == ECAT_INITCMD_P_S) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "MasterSm: don't wait for DCM InSync\n");
    }
    StartMasterInitCmds((EC_T_WORD)(pTransition->wCode | ECAT_INITCMD_BEFORE));
    m_eCurMasterLogicalState = pTransition->eBefore;
}

EC_T_VOID CZentrel::CompleteMasterTransition(EC_T_WORD wState, EC_MASTER_STATE eNext)
{
    if (m_bSlaveStateMachineError && (m_pBusTopology != EC_NULL) && (m_pBusTopology->m_dwSlavesAtStart != 0)) {
        if (m_FeatureField.bAllSlavesMustReachState) {
            AbortMasterStateMachine(EC_E_SLAVE_ERROR);
            return;
        }
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_nCfgSlaveCount; dwIdx++) {
            CEcSlave* pSlave = m_ppEcSlave[dwIdx];
            if ((pSlave != EC_NULL) && (pSlave->m_ePresenceOnBus == ePRESENT) && (BusAlState(pSlave) != wState)) {
                NotifySlaveUnexpectedState(dwIdx, wState);
            }
        }
    }
    if ((m_pDistributedClks != EC_NULL) && (m_pDistributedClks->m_poDcm != EC_NULL)) {
        m_pDistributedClks->m_poDcm->NotifyMasterStateChange((EC_T_DWORD)eNext);
    }
    m_eCurMasterLogicalState = eNext;
}

/* ---- the master timer ------------------------------------------------------------------------------ */

EC_T_DWORD CZentrel::OnMasterTimer()
{
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsLock(m_poProcessEcatFrameLock);
    }
    MasterStateMachine();
    if (m_bMasterTimerEnabled) {
        RunSlaveTimers();
        SuperviseAcycFrames();
    }
    if (m_pBusTopology != EC_NULL) {
        m_pBusTopology->OnTimer();
    }
    if (m_bDCSupportEnabled && (m_pDistributedClks != EC_NULL)) {
        m_pDistributedClks->DCStateMachine();
    }
    m_oHotConnect.HCStateMachine();
    RunSlaveStatistics();
    CheckAllDevicesOperational();
    RunMasterInfoTick();
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsUnlock(m_poProcessEcatFrameLock);
    }
    return EC_E_NOERROR;
}

EC_T_VOID CZentrel::RunSlaveTimers()
{
    /* the state stays undefined through the whole first change after a scan: its mailbox init commands need the
     * slaves' timers (sending, polling, time-outs) all the same */
    if ((m_nCfgSlaveCount == 0) || ((m_wCurMasterDeviceState == DEVICE_STATE_UNKNOWN) && m_bStateMachIsStable)) {
        return;
    }
    if (m_dwCfgSlaveOnTimerIdx >= m_nCfgSlaveCount) {
        m_dwCfgSlaveOnTimerIdx = 0;
    }
    /* each slave at most once per call, also when slaves are removed on the way */
    for (EC_T_DWORD dwLeft = EC_MIN((EC_T_DWORD)SlavesPerMasterTimerCall(), m_nCfgSlaveCount);
         (dwLeft > 0) && (m_nCfgSlaveCount != 0); dwLeft--) {
        CEcSlave* pSlave = m_ppEcSlave[m_dwCfgSlaveOnTimerIdx];
        if ((pSlave != EC_NULL) && pSlave->m_bRemoveOnTimer && !pSlave->HasPendingRequests()) {
            /* the next slave moves into this place */
            RemoveSlaveOnTimer(pSlave);
        } else {
            if (pSlave != EC_NULL) {
                pSlave->OnTimer(m_dwMsecCounter);
            }
            m_dwCfgSlaveOnTimerIdx++;
        }
        if (m_dwCfgSlaveOnTimerIdx >= m_nCfgSlaveCount) {
            m_dwCfgSlaveOnTimerIdx = 0;
        }
    }
}

EC_T_VOID CZentrel::RemoveSlaveOnTimer(CEcSlave* pSlave)
{
    RemoveSlaveFromList(pSlave);
    AdjustCycCmdWkcForSlave(pSlave, EC_FALSE);
    if ((pSlave->m_pBusSlave != EC_NULL) && (pSlave->m_pBusSlave->m_pCfgSlave == pSlave)) {
        pSlave->m_pBusSlave->m_pCfgSlave = EC_NULL;
    }
    /* whoever marked the slave frees it once the flag is clear: the queue must not keep it */
    CEcSlave*  pQueued = EC_NULL;
    EC_T_DWORD dwCount = m_pSlavesStateMachineFifo->GetCount();
    for (EC_T_DWORD dwIdx = 0; (dwIdx < dwCount) && m_pSlavesStateMachineFifo->Remove(pQueued); dwIdx++) {
        if (pQueued != pSlave) {
            m_pSlavesStateMachineFifo->Add(pQueued);
        }
    }
    pSlave->m_bRemoveOnTimer = EC_FALSE;
}

EC_T_VOID CZentrel::CheckAllDevicesOperational()
{
    if (!m_bStateMachIsStable || (m_wReqMasterDeviceState != C_wOp) || (m_pBusTopology == EC_NULL) ||
        (m_pBusTopology->m_dwSlavesAtStart == 0) || !m_FeatureField.bAllSlavesMustReachState) {
        return;
    }
    /* slaves out of OP are expected only while the topology or hot connect is busy: the notification is held
     * back then, and allowed again once both have settled */
    const EC_T_BOOL bBusy = (m_pBusTopology->IsTopologyChanging() || m_pBusTopology->IsTopologyChangedDetected() ||
                             (m_oHotConnect.m_eCurState != m_oHotConnect.m_eReqState) ||
                             m_oHotConnect.m_bWaitingForManualContinue)
                                ? EC_TRUE
                                : EC_FALSE;
    m_bNotAllDevOpNotificationEnabled = bBusy ? EC_FALSE : EC_TRUE;
    const EC_T_BOOL bAllOperational =
        ((m_wAlStatusReg == C_wOp) &&
         ((m_wALStatusWkc == m_wALStatusExpectedWkc) || (m_oHotConnect.m_dwHotConGroupListLen != 1)))
            ? EC_TRUE
            : EC_FALSE;
    NotifyAllDevicesOperational(bAllOperational);
}
