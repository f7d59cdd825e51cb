/*
 * CEcHotConnect: the hot-connect machine. After a topology change it scans
 * the bus, puts the groups that appeared through INIT and PREOP, starts the
 * clocks again and brings the new groups to the master's state; in the
 * manual modes it stops after the scan and waits for the application's
 * continue. One call of HCStateMachine per master-timer pass; the master
 * control state machine starts, polls and releases the runs.
 *
 * Every state that waits for something outside ends within the run's time
 * limit: the step timer already runs while the scan is awaited, and once it
 * has elapsed a scan or clock run still in work is cancelled.
 */
#include "EcHotConnect.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSlave.h"

namespace {

const EC_T_WORD C_wStateMask  = 0x000F;
const EC_T_WORD C_wStateInit  = 1;
const EC_T_WORD C_wStatePreop = 2;
const EC_T_WORD C_wStateSafe  = 4;
const EC_T_WORD C_wStateOp    = 8;
/* the pause before a run that frames lost on the way failed is run again */
const EC_T_DWORD C_dwRetryMs  = 1000;

EC_T_BOOL IsManualMode(EC_T_EHOTCONNECTMODE oMode)
{
    const EC_T_DWORD dwMode = (EC_T_DWORD)oMode & EC_HC_MODE_MASK;
    return ((dwMode == (EC_T_DWORD)echm_manual) || (dwMode == (EC_T_DWORD)echm_fullmanual)) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL IsFinalState(ECHCSM_T_ESTATEMACHINE eState)
{
    return ((eState == echcsm_TopoChangeManual) || (eState == echcsm_TopoChangeManualContinue) ||
            (eState == echcsm_TopoChangeAutomatic))
               ? EC_TRUE
               : EC_FALSE;
}

/* the AL state the slave's bus slave shows; unknown without one */
EC_T_WORD AlStateOf(const CEcSlave* pSlave)
{
    return (pSlave->m_pBusSlave == EC_NULL) ? (EC_T_WORD)DEVICE_STATE_UNKNOWN
                                            : (EC_T_WORD)(pSlave->m_pBusSlave->m_wAlStatus & C_wStateMask);
}

} // namespace

/* ---- requests ---------------------------------------------------------------------------------- */

EC_T_DWORD CEcHotConnect::TakeSlot(ECHCSM_T_ESTATEMACHINE eState)
{
    ECHCSM_REQ* pSlot = EC_NULL;
    if (m_pRequest == EC_NULL) {
        pSlot = !m_oRequest[0].bUsed ? &m_oRequest[0] : (!m_oRequest[1].bUsed ? &m_oRequest[1] : EC_NULL);
    }
    if (pSlot == EC_NULL) {
        return EC_E_BUSY;
    }
    pSlot->eState   = eState;
    pSlot->dwResult = EC_E_BUSY;
    pSlot->bUsed    = EC_TRUE;
    m_pRequest      = pSlot;
    m_pCurrentHCReq = pSlot;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcHotConnect::StartTopologyChange()
{
    if (m_pCurrentHCReq != EC_NULL) {
        return EC_E_NOERROR;
    }
    if (IsManualMode(m_oHCMode)) {
        return TakeSlot(echcsm_TopoChangeManual);
    }
    if (((EC_T_DWORD)m_oHCMode & EC_HC_MODE_MASK) == (EC_T_DWORD)echm_automatic) {
        return TakeSlot(echcsm_TopoChangeAutomatic);
    }
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcHotConnect::StartManualContinue()
{
    if (!IsManualMode(m_oHCMode)) {
        return EC_E_INVALIDSTATE;
    }
    return (m_pCurrentHCReq != EC_NULL) ? EC_E_NOERROR : TakeSlot(echcsm_TopoChangeManualContinue);
}

EC_T_DWORD CEcHotConnect::WaitForHCStateMachine()
{
    if (m_pCurrentHCReq == EC_NULL) {
        return EC_E_NOTREADY;
    }
    /* a request not yet taken up has no result of its own: the machine still rests from the run before */
    if ((m_pRequest == m_pCurrentHCReq) || (m_eCurState != m_eReqState)) {
        return EC_E_BUSY;
    }
    return m_dwHCSmResult;
}

EC_T_DWORD CEcHotConnect::ReleaseHCStateMachine()
{
    ECHCSM_REQ* pHeld = m_pCurrentHCReq;
    if (pHeld == EC_NULL) {
        return EC_E_NOTREADY;
    }
    if (m_pRequest == pHeld) {
        m_pRequest = EC_NULL;
    }
    if (m_pCurRequest != pHeld) {
        pHeld->bUsed = EC_FALSE;
    }
    m_pCurrentHCReq = EC_NULL;
    return m_dwHCSmResult;
}

/* ---- the machine ------------------------------------------------------------------------------- */

EC_T_BOOL CEcHotConnect::LineConnected() const
{
    if (m_poEcDevice == EC_NULL) {
        return EC_FALSE;
    }
    return ((m_poEcDevice->GetLinkStatus() == eLinkStatus_OK) &&
            (m_poEcDevice->IsSendEnabledOnMain() || m_poEcDevice->IsSendEnabledOnRed()))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcHotConnect::TopologyChangedWhileHC()
{
    const EC_T_WORD wWkc = m_pMaster->m_wALStatusWkc;
    if ((wWkc != 0xFFFF) && (wWkc != 0) && ((EC_T_DWORD)wWkc != m_dwSlavesAtStart)) {
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileHC due to WKC\n");
        return EC_TRUE;
    }
    if (LineConnected() != m_bLinkConnectedAtStart) {
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileHC due to link disconnected\n");
        return EC_TRUE;
    }
    /* the count of a silent bus is 0, which the test above leaves alone */
    if (SilenceSinceStart()) {
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileHC due to a silent bus\n");
        return EC_TRUE;
    }
    return EC_FALSE;
}

EC_T_BOOL CEcHotConnect::SilenceSinceStart() const
{
    return (m_pMaster->m_pBusTopology->m_dwSilencesTaken != m_dwSilencesAtStart) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CEcHotConnect::RetryFailedRun()
{
    /* a bus that answers no cyclic AL-status read would fail the run again: it is taken up once the bus answers */
    if (!m_oRetryTimer.IsStarted() || !m_oRetryTimer.IsElapsed() || (m_pMaster->m_wALStatusWkc == 0)) {
        return;
    }
    m_oRetryTimer.Stop();
    if (m_bProbeRefusal) {
        ProbeRefusal();
        return;
    }
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE,
              "HCStateMachine: the failed topology change is run again\n");
    m_pMaster->m_pBusTopology->SetTopologyChanged();
}

/* A run again would stop the running clocks and leave "in sync" only to fail the same way: until the slave takes what
 * it refused, only that datagram is sent again, once per pause. */
EC_T_VOID CEcHotConnect::ProbeRefusal()
{
    const EC_T_DC_REFUSED_CMD& oCmd = m_pMaster->m_pDistributedClks->m_oRefusedCmd;
    if (m_pMaster->QueueRegisterCmdReq(EC_NULL, C_dwInvokeIdRefusalProbe, oCmd.byCmd, oCmd.wAdp, oCmd.wAdo, oCmd.wLen,
                                       oCmd.abyData) != EC_E_NOERROR) {
        m_oRetryTimer.Start(C_dwRetryMs, &m_pMaster->m_dwMsecCounter);
    }
}

EC_T_VOID CEcHotConnect::RefusalProbeReply(EC_T_DWORD dwResult, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    if (!m_bProbeRefusal) {
        return;
    }
    if ((dwResult != EC_E_NOERROR) || (pEcCmdHeader == EC_NULL) || (EcDgramGetWkc(pEcCmdHeader) == 0)) {
        m_oRetryTimer.Start(C_dwRetryMs, &m_pMaster->m_dwMsecCounter);
        return;
    }
    m_bProbeRefusal = EC_FALSE;
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_INFO,
              "HCStateMachine: slave %d takes what it refused: the topology change is run again\n", (EC_T_INT)EcCmdHdrGetAdp(pEcCmdHeader));
    m_pMaster->m_pBusTopology->SetTopologyChanged();
}

EC_T_VOID CEcHotConnect::StartStepTimer(EC_T_DWORD dwMsec)
{
    m_oTimeout.Start(dwMsec, &m_pMaster->m_dwMsecCounter);
}

EC_T_VOID CEcHotConnect::HCStateMachine()
{
    if ((m_pMaster == EC_NULL) || (m_pMaster->m_pBusTopology == EC_NULL)) {
        return;
    }
    if (m_eCurState == m_eReqState) {
        if (m_pCurRequest != EC_NULL) {
            /* a run that ended stuck leaves its request here; a holder that let go of it leaves it free */
            if (m_pCurRequest != m_pCurrentHCReq) {
                m_pCurRequest->bUsed = EC_FALSE;
            }
            m_pCurRequest = EC_NULL;
            HCPortOperationStateMachine();
            return;
        }
        if (m_pRequest == EC_NULL) {
            RetryFailedRun();
            HCPortOperationStateMachine();
            return;
        }
        m_oRetryTimer.Stop();
        m_bDcRunFailed   = EC_FALSE;
        m_bHoldNewGroups = EC_FALSE;
        m_bProbeRefusal  = EC_FALSE;
        m_pCurRequest    = m_pRequest;
        m_pRequest       = EC_NULL;
        m_bSMRestart     = EC_FALSE;
        m_bSMTimeout     = EC_FALSE;
        m_dwHCSmResult   = EC_E_BUSY;
        m_eCurState      = echcsm_start;
        m_eReqState      = m_pCurRequest->eState;
        /* the scan and the clocks are bounded too: a scan that never ends must not hold hot connect */
        StartStepTimer(m_pMaster->m_FeatureField.dwSBTimeout + m_pMaster->m_FeatureField.dwHCDetectionTimeout);
    }
    /* a scan of the run may wait for a border close, which only the port operations end */
    HCPortOperationStateMachine();
    for (;;) {
        if ((m_pCurRequest == EC_NULL) && (m_eCurState != m_eReqState) && (m_eCurState != echcsm_idle)) {
            m_eCurState = echcsm_stuck;
            m_eReqState = echcsm_stuck;
            return;
        }
        if (m_oTimeout.IsElapsed()) {
            m_oTimeout.Stop();
            m_bSMTimeout   = EC_TRUE;
            m_dwHCSmResult = EC_E_TIMEOUT;
            return;
        }
        if ((m_eCurState >= echcsm_GroupInitState) && !m_bSMRestart && TopologyChangedWhileHC()) {
            m_bSMRestart = EC_TRUE;
        }
        const ECHCSM_T_ESTATEMACHINE eOld  = m_eCurState;
        EC_T_BOOL                    bEnd  = EC_FALSE;
        const ECHCSM_T_ESTATEMACHINE eNext = Step(&bEnd);
        if (eNext != eOld) {
            EC_T_CHAR aszText[3][EC_HC_STATE_TEXT_LEN];
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "-->HcSM('%s'): %s->%s\n",
                      EHCSTATESText(m_eReqState, aszText[0]), EHCSTATESText(eOld, aszText[1]),
                      EHCSTATESText(eNext, aszText[2]));
        }
        if (eNext == echcsm_stuck) {
            m_eCurState = echcsm_stuck;
            m_eReqState = echcsm_stuck;
            return;
        }
        if (IsFinalState(eOld)) {
            /* the final step has set both states to idle itself */
            return;
        }
        m_eCurState = eNext;
        if (bEnd || (eNext == eOld)) {
            return;
        }
    }
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::Step(EC_T_BOOL* pbEnd)
{
    CZentrel& oM = *m_pMaster;
    switch (m_eCurState) {
    case echcsm_idle:
        if (m_bSMTimeout) {
            return echcsm_reqto_wait;
        }
        return IsFinalState(m_eReqState) ? echcsm_start : echcsm_stuck;
    case echcsm_start:
        return StepStart(pbEnd);
    case echcsm_restart:
        StartStepTimer(oM.m_FeatureField.dwSBTimeout + oM.m_FeatureField.dwHCDetectionTimeout);
        return echcsm_idle;
    case echcsm_BusScan:
        if (m_bSMTimeout) {
            return echcsm_BusScan_done;
        }
        if (oM.StartBTTopologyChange() != EC_E_NOERROR) {
            *pbEnd = EC_TRUE;
            return echcsm_BusScan;
        }
        *pbEnd = EC_TRUE;
        return echcsm_BusScan_wait;
    case echcsm_BusScan_wait:
        return StepBusScanWait(pbEnd);
    case echcsm_BusScan_done:
        m_dwSlavesAtStart = oM.m_wALStatusWkc;
        return m_bSMTimeout ? echcsm_GroupAdded : (m_bSMRestart ? echcsm_restart : echcsm_DCActivation);
    case echcsm_GroupInitState:
        StartStepTimer(oM.m_FeatureField.dwHCDetectionTimeout);
        if (!oM.m_FeatureField.bAutoAdjustCycCmdWkc && (m_dwHotConGroupListLen > 1)) {
            RecalculateWKC(EC_FALSE);
        }
        RequestGroupSlaves(EC_FALSE, C_wStateInit);
        *pbEnd = EC_TRUE;
        return echcsm_GroupInitState_wait;
    case echcsm_GroupInitState_wait:
        if (m_bSMTimeout || m_bSMRestart || CheckGroupSlaves(EC_FALSE, C_wStateInit)) {
            return echcsm_GroupInitState_done;
        }
        return echcsm_GroupInitState_wait;
    case echcsm_GroupInitState_done:
        return StepGroupInitStateDone();
    case echcsm_GroupPreopState:
        StartStepTimer(oM.m_FeatureField.dwHCDetectionTimeout);
        RequestGroupSlaves(EC_FALSE, C_wStatePreop);
        *pbEnd = EC_TRUE;
        return echcsm_GroupPreopState_wait;
    case echcsm_GroupPreopState_wait:
        if (m_bSMTimeout || m_bSMRestart || CheckGroupSlaves(EC_FALSE, C_wStatePreop)) {
            return echcsm_GroupPreopState_done;
        }
        return echcsm_GroupPreopState_wait;
    case echcsm_GroupPreopState_done:
        return StepDone(echcsm_GroupAdded, echcsm_GroupAdded);
    case echcsm_DCActivation:
        return StepDcActivation(pbEnd);
    case echcsm_DCActivation_wait:
        return StepDcActivationWait(pbEnd);
    case echcsm_DCActivation_done:
        return StepDcActivationDone();
    case echcsm_GroupAdded:
        return StepGroupAdded();
    case echcsm_GroupMasterState:
        StartStepTimer(oM.m_FeatureField.dwHCDetectionTimeout);
        RequestGroupSlaves(EC_TRUE, oM.m_wReqMasterDeviceState);
        *pbEnd = EC_TRUE;
        return echcsm_GroupMasterState_wait;
    case echcsm_GroupMasterState_wait:
        if (m_bSMTimeout || m_bSMRestart || CheckGroupSlaves(EC_TRUE, oM.m_wReqMasterDeviceState)) {
            return echcsm_GroupMasterState_done;
        }
        return echcsm_GroupMasterState_wait;
    case echcsm_GroupMasterState_done:
        m_oTimeout.Stop();
        if (m_bSMTimeout) {
            return echcsm_reqto_wait;
        }
        if (m_bSMRestart) {
            return echcsm_restart;
        }
        return ((m_eReqState == echcsm_TopoChangeManualContinue) || (m_eReqState == echcsm_TopoChangeAutomatic))
                   ? m_eReqState
                   : echcsm_stuck;
    case echcsm_TopoChangeManual:
    case echcsm_TopoChangeManualContinue:
    case echcsm_TopoChangeAutomatic:
        return StepFinal(m_eCurState);
    case echcsm_reqto_wait:
        return m_eReqState;
    default:
        return echcsm_stuck;
    }
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepStart(EC_T_BOOL* pbEnd)
{
    if (m_bSMTimeout) {
        return echcsm_reqto_wait;
    }
    m_bSMRestart           = EC_FALSE;
    m_dwHCSmResult         = EC_E_BUSY;
    m_dwSlavesAtStart      = m_pMaster->m_wALStatusWkc;
    m_bLinkConnectedAtStart = LineConnected();
    m_dwSilencesAtStart    = m_pMaster->m_pBusTopology->m_dwSilencesTaken;
    if (m_pMaster->m_dwScanBusResult == EC_E_BUSY) {
        *pbEnd = EC_TRUE;
        return echcsm_start;
    }
    switch (m_eReqState) {
    case echcsm_TopoChangeManual:
    case echcsm_TopoChangeAutomatic:
        return echcsm_BusScan;
    case echcsm_TopoChangeManualContinue:
        return echcsm_GroupMasterState;
    default:
        return echcsm_stuck;
    }
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepBusScanWait(EC_T_BOOL* pbEnd)
{
    CZentrel&  oM    = *m_pMaster;
    EC_T_DWORD dwRes = oM.WaitForBTStateMachine();
    if (dwRes == EC_E_BUSY) {
        if (m_bSMTimeout) {
            oM.CancelBTStateMachine();
        }
        *pbEnd = EC_TRUE;
        return echcsm_BusScan_wait;
    }
    dwRes = oM.ReleaseBTStateMachine(dwRes);
    if (dwRes == EC_E_BUSCONFIG_TOPOCHANGE) {
        m_bSMRestart = EC_TRUE;
    } else {
        oM.NotifyScanBusStatus(oM.m_dwScanBusResult, oM.GetScanBusSlaveCount());
        if ((dwRes != EC_E_NOERROR) && !m_bSMTimeout &&
            !((dwRes == EC_E_BUSCONFIG_MISMATCH) && !oM.m_FeatureField.bAllSlavesMustReachState)) {
            m_dwHCSmResult = dwRes;
        }
    }
    return echcsm_BusScan_done;
}

/* the end of a slave-state step: time-out, restart, a request for another end, else eNext */
ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepDone(ECHCSM_T_ESTATEMACHINE eOnTimeout, ECHCSM_T_ESTATEMACHINE eNext)
{
    m_oTimeout.Stop();
    if (m_bSMTimeout) {
        return eOnTimeout;
    }
    if (m_bSMRestart) {
        return echcsm_restart;
    }
    if ((m_eReqState != echcsm_TopoChangeManual) && (m_eReqState != echcsm_TopoChangeAutomatic)) {
        return echcsm_stuck;
    }
    return eNext;
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepGroupInitStateDone()
{
    ECHCSM_T_ESTATEMACHINE eNext = StepDone(echcsm_GroupAdded, echcsm_GroupPreopState);
    if (eNext != echcsm_GroupPreopState) {
        return eNext;
    }
    switch (m_pMaster->m_wReqMasterDeviceState) {
    case C_wStateInit:
    case DEVICE_STATE_UNKNOWN:
        return echcsm_GroupAdded;
    case C_wStatePreop:
    case C_wStateSafe:
    case C_wStateOp:
        return echcsm_GroupPreopState;
    default:
        return m_eReqState;
    }
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepDcActivation(EC_T_BOOL* pbEnd)
{
    CZentrel&             oM      = *m_pMaster;
    CEcDistributedClocks* pClocks = oM.m_pDistributedClks;
    if (m_bSMTimeout || !oM.m_bDCSupportEnabled || (pClocks == EC_NULL) || (oM.m_wReqMasterDeviceState == C_wStateInit)) {
        return echcsm_DCActivation_done;
    }
    const EC_T_DWORD dwRes =
        (oM.m_wReqMasterDeviceState == C_wStatePreop) ? pClocks->StartInitDC() : pClocks->StartTopologyChanged();
    /* a refused start (the slot still held by another run) is tried again in the next call */
    *pbEnd = EC_TRUE;
    return (dwRes == EC_E_NOERROR) ? echcsm_DCActivation_wait : echcsm_DCActivation;
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepDcActivationWait(EC_T_BOOL* pbEnd)
{
    CZentrel&             oM      = *m_pMaster;
    CEcDistributedClocks* pClocks = oM.m_pDistributedClks;
    if (m_bSMRestart || m_bSMTimeout) {
        pClocks->CancelRequest();
    }
    const EC_T_DWORD dwRes = pClocks->WaitForStateMachine();
    switch (dwRes) {
    case EC_E_NOERROR:
        if (!m_bSMRestart) {
            oM.NotifyDcStatus(EC_E_NOERROR);
        }
        return echcsm_DCActivation_done;
    case EC_E_BUSY:
        *pbEnd = EC_TRUE;
        return echcsm_DCActivation_wait;
    case EC_E_CANCEL:
        if (m_bSMRestart) {
            return echcsm_restart;
        }
        m_bDcRunFailed = EC_TRUE;
        m_dwHCSmResult = m_bSMTimeout ? EC_E_TIMEOUT : dwRes;
        oM.NotifyDcStatus(m_dwHCSmResult);
        return m_eReqState;
    case EC_E_SLAVE_ERROR:
        /* a slave refuses: the clocks it is to run on are not set, so its group is held out of the bus */
        m_bHoldNewGroups = m_bSMRestart ? EC_FALSE : EC_TRUE;
        m_dwHCSmResult   = dwRes;
        if (!m_bSMRestart) {
            oM.NotifyDcStatus(dwRes);
        }
        return m_bHoldNewGroups ? echcsm_DCActivation_done : m_eReqState;
    case EC_E_TIMEOUT:
    case EC_E_LINK_DISCONNECTED:
    case EC_E_DC_REF_CLOCK_SYNC_OUT_UNIT_DISABLED:
    case EC_E_DC_REF_CLOCK_NOT_FOUND:
    case EC_E_DC_SLAVES_BEFORE_REF_CLOCK:
        m_bDcRunFailed = EC_TRUE;
        m_dwHCSmResult = dwRes;
        if (!m_bSMRestart) {
            oM.NotifyDcStatus(dwRes);
        }
        return m_eReqState;
    case EC_E_NOTREADY:
        EC_LOGMSG(oM.GetLogParms(), EC_LOG_LEVEL_INFO,
                  "HCStateMachine(echcsm_DCActivation_wait): Internal Error - GetDCStatus() returned EC_E_NOTREADY\n");
        oM.NotifyDcStatus(dwRes);
        return echcsm_stuck;
    default:
        EC_LOGMSG(oM.GetLogParms(), EC_LOG_LEVEL_INFO,
                  "HCStateMachine(echcsm_DCActivation_wait): Internal Error - GetDCStatus() returned 0x%x\n",
                  (unsigned)dwRes);
        oM.NotifyDcStatus(dwRes);
        return echcsm_stuck;
    }
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepDcActivationDone()
{
    if ((m_dwHCSmResult != EC_E_BUSY) && !m_bHoldNewGroups) {
        return m_eReqState;
    }
    if (m_bSMTimeout) {
        return echcsm_GroupAdded;
    }
    if (m_bSMRestart) {
        return echcsm_restart;
    }
    if (m_eReqState == echcsm_TopoChangeManual) {
        return (((EC_T_DWORD)m_oHCMode & EC_HC_MODE_MASK) == (EC_T_DWORD)echm_fullmanual) ? echcsm_GroupAdded
                                                                                           : echcsm_GroupInitState;
    }
    return (m_eReqState == echcsm_TopoChangeAutomatic) ? echcsm_GroupInitState : echcsm_stuck;
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepGroupAdded()
{
    HCSmHandleGroupAddedNotification();
    if (m_bSMTimeout) {
        return echcsm_reqto_wait;
    }
    if (m_eReqState == echcsm_TopoChangeManual) {
        return echcsm_TopoChangeManual;
    }
    if (m_eReqState == echcsm_TopoChangeAutomatic) {
        const EC_T_WORD wTarget = m_pMaster->m_wReqMasterDeviceState;
        return (((wTarget == C_wStateSafe) || (wTarget == C_wStateOp)) && !m_bHoldNewGroups) ? echcsm_GroupMasterState
                                                                                           : echcsm_GroupMasterState_done;
    }
    return echcsm_stuck;
}

/* Nothing else would take the change up again after the run in these cases: a silence the run met after its last look
 * (run again as soon as the bus answers); lost frames that left the slaves on the bus unknown or their clocks stopped
 * (the slave count may well match what the failed scan found: run again after a pause); a slave that refused the clock
 * run (its datagram sent again after each pause, until it takes it). Other failures would only fail again. */
EC_T_VOID CEcHotConnect::ScheduleRetry()
{
    const EC_T_BOOL bFramesLost =
        ((m_dwHCSmResult == EC_E_FRAME_LOST) || (m_dwHCSmResult == EC_E_TIMEOUT)) ? EC_TRUE : EC_FALSE;
    m_bProbeRefusal = EC_FALSE;
    if (SilenceSinceStart()) {
        m_oRetryTimer.Start(0, &m_pMaster->m_dwMsecCounter);
    } else if (bFramesLost && (!m_pMaster->m_pBusTopology->m_bTopologyKnown || m_bDcRunFailed)) {
        m_oRetryTimer.Start(C_dwRetryMs, &m_pMaster->m_dwMsecCounter);
    } else if (m_dwHCSmResult == EC_E_SLAVE_ERROR) {
        m_bProbeRefusal = EC_TRUE;
        m_oRetryTimer.Start(C_dwRetryMs, &m_pMaster->m_dwMsecCounter);
    }
}

ECHCSM_T_ESTATEMACHINE CEcHotConnect::StepFinal(ECHCSM_T_ESTATEMACHINE eFinal)
{
    if (m_dwHCSmResult == EC_E_BUSY) {
        m_dwHCSmResult = EC_E_NOERROR;
    }
    if (eFinal != echcsm_TopoChangeManual) {
        m_pMaster->NotifyTopologyChangeDone(m_dwHCSmResult);
    }
    ScheduleRetry();
    m_pMaster->m_pBusTopology->m_bTopologyChanged = EC_FALSE;
    m_bWaitingForManualContinue = (eFinal == echcsm_TopoChangeManual) ? EC_TRUE : EC_FALSE;
    if (m_pCurRequest != EC_NULL) {
        m_pCurRequest->dwResult = m_dwHCSmResult;
        if (m_pCurRequest != m_pCurrentHCReq) {
            m_pCurRequest->bUsed = EC_FALSE;
        }
        m_pCurRequest = EC_NULL;
    }
    m_eCurState = echcsm_idle;
    m_eReqState = echcsm_idle;
    return echcsm_idle;
}

/* ---- the groups' slaves ------------------------------------------------------------------------ */

EC_T_BOOL CEcHotConnect::IsNewGroup(const EC_T_HOTCONNECT_GROUP* pGroup, EC_T_BOOL bTargetState) const
{
    if (!pGroup->bGroupPresent || (pGroup->ppGroupMembers == EC_NULL)) {
        return EC_FALSE;
    }
    if (bTargetState) {
        return !pGroup->bGroupTargStateSet;
    }
    /* a group that left and came back before a run told the application is still notified as present, but its
     * slaves lost their state with it (target state cleared): it starts from INIT like one that is new */
    return !pGroup->bGroupPresentNotified || !pGroup->bGroupTargStateSet;
}

EC_T_VOID CEcHotConnect::RequestGroupSlaves(EC_T_BOOL bTargetState, EC_T_WORD wState)
{
    for (EC_T_DWORD dwGroup = 0; dwGroup < m_dwHotConGroupListLen; dwGroup++) {
        const EC_T_HOTCONNECT_GROUP* pGroup = &m_pHotConnectGroupList[dwGroup];
        if (!IsNewGroup(pGroup, bTargetState)) {
            continue;
        }
        for (EC_T_DWORD i = 0; i < pGroup->dwGrpMembers; i++) {
            CEcSlave* pSlave = pGroup->ppGroupMembers[i];
            if (pSlave == EC_NULL) {
                continue;
            }
            if (!bTargetState) {
                pSlave->ResetSlaveStateMachine();
            } else if (AlStateOf(pSlave) == wState) {
                EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE,
                          "-->HCStateMachine: slave '%s' is already in state '%s', CfgAddr/CurrAddr = 0x%x/0x%x\n",
                          pSlave->GetName(), MasterStateString(wState), (unsigned)pSlave->GetCfgFixedAddr(),
                          (unsigned)pSlave->m_wFixedAddr);
                continue;
            }
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "-->HCStateMachine: set slave to '%s': '%s', CfgAddr/CurrAddr = 0x%x/0x%x\n",
                      MasterStateString(wState), pSlave->GetName(), (unsigned)pSlave->GetCfgFixedAddr(),
                      (unsigned)pSlave->m_wFixedAddr);
            m_pMaster->RequestSlaveSmState(pSlave, wState);
        }
    }
}

EC_T_BOOL CEcHotConnect::CheckGroupSlaves(EC_T_BOOL bTargetState, EC_T_WORD wState)
{
    EC_T_BOOL bAllPassed = EC_TRUE;
    for (EC_T_DWORD dwGroup = 0; dwGroup < m_dwHotConGroupListLen; dwGroup++) {
        EC_T_HOTCONNECT_GROUP* pGroup = &m_pHotConnectGroupList[dwGroup];
        if (!IsNewGroup(pGroup, bTargetState)) {
            continue;
        }
        EC_T_BOOL bPassed = EC_TRUE;
        for (EC_T_DWORD i = 0; bPassed && (i < pGroup->dwGrpMembers); i++) {
            CEcSlave* pSlave = pGroup->ppGroupMembers[i];
            bPassed          = (pSlave == EC_NULL) || MemberPasses(pSlave, bTargetState, wState);
        }
        /* once a group has failed, the groups after it are marked in a later call */
        if (bPassed && bAllPassed && bTargetState) {
            pGroup->bGroupTargStateSet = EC_TRUE;
        }
        bAllPassed = (bAllPassed && bPassed) ? EC_TRUE : EC_FALSE;
    }
    return bAllPassed;
}

EC_T_BOOL CEcHotConnect::MemberPasses(CEcSlave* pSlave, EC_T_BOOL bTargetState, EC_T_WORD wState)
{
    const EC_T_WORD wAl  = AlStateOf(pSlave);
    const EC_T_WORD wCur = pSlave->m_wCurrStateMachDevState;
    const EC_T_WORD wReq = pSlave->m_wReqStateMachDevState;
    const EC_T_BOOL bReached = bTargetState ? (wCur == wReq) : (wCur == wState);
    if (bReached && pSlave->m_bStateMachineStable) {
        if (wAl == wCur) {
            return EC_TRUE;
        }
        /* the slave fell back behind the master's back: once more */
        const EC_T_WORD wAgain = bTargetState ? ((wReq == DEVICE_STATE_UNKNOWN) ? (EC_T_WORD)0 : (EC_T_WORD)(wReq & C_wStateMask))
                                              : wState;
        pSlave->ResetSlaveStateMachine();
        m_pMaster->RequestSlaveSmState(pSlave, wAgain);
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "-->HCStateMachine: FATAL ERROR - set slave to 0x%x again: '%s', AL-STATUS = 0x%x, CfgAddr/CurrAddr = 0x%x/0x%x\n",
                  (unsigned)wAgain, pSlave->GetName(), (unsigned)wAl, (unsigned)pSlave->GetCfgFixedAddr(),
                  (unsigned)pSlave->m_wFixedAddr);
        return EC_FALSE;
    }
    if (!m_pMaster->m_FeatureField.bAllSlavesMustReachState &&
        ((pSlave->m_ePresenceOnBus != ePRESENT) || pSlave->m_bInitCmdFailedError)) {
        return EC_TRUE;
    }
    if (bTargetState) {
        return (wState > (EC_T_WORD)pSlave->m_eMaxState) ? EC_TRUE : EC_FALSE;
    }
    return (pSlave->m_bIgnoreAbsence && (pSlave->m_eMaxState == eEcatState_INIT)) ? EC_TRUE : EC_FALSE;
}
