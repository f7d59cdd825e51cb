/*
 * CEcDistributedClocks: the clock machine. A run is a fixed list of steps;
 * each step queues its datagrams (walking the bus slaves, a bounded number
 * per call and in flight), waits for their answers and is repeated when an
 * answer is missing. A step that keeps failing ends the run and names the
 * step and the slave that did not answer.
 */
#include "EcDistributedClocks.h"

#include "EcDcmMasterRefClock.h"

#include "EcCycCmdConfig.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcFrameTypes.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcSdoServ.h"
#include "EcSlave.h"

namespace {

// ProcessResult sorts the answers by these ids, so a datagram queued by a step needs an id that
// has a case there. Filter depth and speed counter share one id, and so do the two reads of the
// reference time. In both cases the current state tells which step the answer belongs to.
const EC_T_DWORD INVOKE_ID_DC_CLEARSYSTIME   = 0x20100;
const EC_T_DWORD INVOKE_ID_DC_READRECVTIMES  = 0x20104;
const EC_T_DWORD INVOKE_ID_DC_PULSELENGTH    = 0x2010A;
const EC_T_DWORD INVOKE_ID_DC_BURST          = 0x2010B;
const EC_T_DWORD INVOKE_ID_DC_CONTROLLERS    = 0x20110;
const EC_T_DWORD INVOKE_ID_DC_REDOPENCLOSE   = 0x20111;
const EC_T_DWORD INVOKE_ID_DC_REDHANDLING    = 0x20112;
const EC_T_DWORD INVOKE_ID_DC_JUNCTIONREDOPEN = 0x20118;
const EC_T_DWORD INVOKE_ID_DC_SYSTIMEVALUES  = 0x20113;
const EC_T_DWORD INVOKE_ID_DC_PROPAGDELAYS   = 0x20114;
const EC_T_DWORD INVOKE_ID_DC_REFERENCETIME  = 0x20115;
const EC_T_DWORD INVOKE_ID_DC_SYNCWINDOW     = 0x20116;

// Offset and delay lie next to each other: 0x0920 plus the 8 bytes of the offset gives 0x0928.
// That is why one datagram of 12 bytes starting at the offset carries both, while a run that must
// leave the offset alone writes 4 bytes at the delay.
const EC_T_WORD C_wAdoSysTimeOffset = 0x0920;
const EC_T_WORD C_wAdoSysTimeDelay  = 0x0928;
const EC_T_WORD C_wAdoSpeedCntStart = 0x0930;
const EC_T_WORD C_wAdoFilterDepth   = 0x0934;
const EC_T_WORD C_wAdoPulseLength   = 0x0982;
/* system-time offset (8) and delay (4) */
const EC_T_WORD C_wSysTimeValuesLen = 12;

const EC_T_WORD C_wFilterDepthStd     = 0x0C00;
const EC_T_WORD C_wFilterDepthNone    = 0x0000;
const EC_T_WORD C_wSpeedCntStartStd   = 0x1000;
const EC_T_WORD C_wSpeedCntStartFast  = 0x0800;
/* ESC types 0x80 to 0x88 keep the standard loop settings */
const EC_T_BYTE C_byEscTypeFamily     = 0x80;
// Largest difference to the family value that still counts as a member. UsesOwnLoopSettings
// compares it with the exclusive-or of the type and 0x80, not with the type itself.
const EC_T_BYTE C_byEscTypeFamilyLast = 8;
const EC_T_WORD C_wEscFeatureDc64     = 0x0008;
const EC_T_WORD C_wFlagVisited        = 0x0002;
const EC_T_DWORD C_dwContMeasPeriodMs = 30000;
const EC_T_DWORD C_dwAcycDistributionMinCycleUsec = 500;
/* a step whose answers keep missing this often in a row ends the run */
const EC_T_DWORD C_dwMaxStepRetries   = 10;

// A list holds the first state of each step in running order and ends with the requested state.
// That last entry is also the end mark for the search in NextStateTo, so a list that does not end
// with its own request state would be read past its end. Steps may be left out of a list, but the
// order carries the data: receive times before port delays, port delays before propagation delays,
// and the reference time before the offsets computed from it.
const ECDCSM_T_DCSTATES C_aStateList_dcinit[] = {
    ecdcsm_start, ecdcsm_clearsystimevalues, ecdcsm_reddisableecatevent, ecdcsm_redcloseport, ecdcsm_redrefreshdlstatus,
    ecdcsm_latchrecvtimes, ecdcsm_readrecvtimes, ecdcsm_calculateportdelays, ecdcsm_calculatepropagdelays,
    ecdcsm_redopenport, ecdcsm_redenableecatevent, ecdcsm_readreferencetime, ecdcsm_writesystimevalues,
    ecdcsm_configdccontrollers1, ecdcsm_configdccontrollers2, ecdcsm_startbustime64emul, ecdcsm_dcmreadpulselength,
    ecdcsm_armwburst, ecdcsm_waitforinsync, ecdcsm_dcinit};
// Differs from the first list in two ways: clocks that keep running get their new delays by a step
// of their own, and the steps for the 64-bit bus time and the pulse length are left out, so the
// bus time goes on as it was.
const ECDCSM_T_DCSTATES C_aStateList_topologychanged[] = {
    ecdcsm_start, ecdcsm_clearsystimevalues, ecdcsm_reddisableecatevent, ecdcsm_redcloseport, ecdcsm_redrefreshdlstatus,
    ecdcsm_latchrecvtimes, ecdcsm_readrecvtimes, ecdcsm_calculateportdelays, ecdcsm_calculatepropagdelays,
    ecdcsm_redopenport, ecdcsm_redenableecatevent, ecdcsm_writepropagdelays, ecdcsm_readreferencetime,
    ecdcsm_writesystimevalues, ecdcsm_configdccontrollers1, ecdcsm_configdccontrollers2, ecdcsm_armwburst,
    ecdcsm_waitforinsync, ecdcsm_dctopologychanged};
// Measures the delays and writes them to clocks already set. It has no step that clears or writes
// an offset, arms the burst or waits for sync, so the distributed time runs on during the
// measurement.
const ECDCSM_T_DCSTATES C_aStateList_dccontinuousmeasuring[] = {
    ecdcsm_start, ecdcsm_reddisableecatevent, ecdcsm_redcloseport, ecdcsm_redrefreshdlstatus, ecdcsm_latchrecvtimes,
    ecdcsm_readrecvtimes, ecdcsm_calculateportdelays, ecdcsm_calculatepropagdelays, ecdcsm_redopenport,
    ecdcsm_redenableecatevent, ecdcsm_writepropagdelays, ecdcsm_dccontinuousmeasuring};

// Indexed directly by the state value, so the order must be that of the enumeration, without gaps.
// A state added there needs its text at the same place here, otherwise the names behind it shift
// in the log.
const EC_T_CHAR* const C_aszStateText[] = {
    "ecdcsm_idle",
    "ecdcsm_start", "ecdcsm_start_wait", "ecdcsm_start_done",
    "ecdcsm_clearsystimevalues", "ecdcsm_clearsystimevalues_send", "ecdcsm_clearsystimevalues_wait", "ecdcsm_clearsystimevalues_done",
    "ecdcsm_reddisableecatevent", "ecdcsm_reddisableecatevent_send", "ecdcsm_reddisableecatevent_wait", "ecdcsm_reddisableecatevent_done",
    "ecdcsm_redcloseport", "ecdcsm_redcloseport_send", "ecdcsm_redcloseport_wait", "ecdcsm_redcloseport_done",
    "ecdcsm_redrefreshdlstatus", "ecdcsm_redrefreshdlstatus_send", "ecdcsm_redrefreshdlstatus_wait", "ecdcsm_redrefreshdlstatus_done",
    "ecdcsm_latchrecvtimes", "ecdcsm_latchrecvtimes_wait", "ecdcsm_latchrecvtimes_done",
    "ecdcsm_readrecvtimes", "ecdcsm_readrecvtimes_send", "ecdcsm_readrecvtimes_wait", "ecdcsm_readrecvtimes_done",
    "ecdcsm_redopenport", "ecdcsm_redopenport_send", "ecdcsm_redopenport_wait", "ecdcsm_redopenport_done",
    "ecdcsm_redenableecatevent", "ecdcsm_redenableecatevent_send", "ecdcsm_redenableecatevent_wait", "ecdcsm_redenableecatevent_done",
    "ecdcsm_calculateportdelays", "ecdcsm_calculateportdelays_wait", "ecdcsm_calculateportdelays_done",
    "ecdcsm_calculatepropagdelays", "ecdcsm_calculatepropagdelays_wait", "ecdcsm_calculatepropagdelays_done",
    "ecdcsm_readreferencetime", "ecdcsm_readreferencetime_wait", "ecdcsm_readreferencetime_done",
    "ecdcsm_writesystimevalues", "ecdcsm_writesystimevalues_send", "ecdcsm_writesystimevalues_wait", "ecdcsm_writesystimevalues_done",
    "ecdcsm_writepropagdelays", "ecdcsm_writepropagdelays_send", "ecdcsm_writepropagdelays_wait", "ecdcsm_writepropagdelays_done",
    "ecdcsm_configdccontrollers1", "ecdcsm_configdccontrollers1_wait", "ecdcsm_configdccontrollers1_send", "ecdcsm_configdccontrollers1_done",
    "ecdcsm_configdccontrollers2", "ecdcsm_configdccontrollers2_wait", "ecdcsm_configdccontrollers2_send", "ecdcsm_configdccontrollers2_done",
    "ecdcsm_armwburst", "ecdcsm_armwburst_send", "ecdcsm_armwburst_wait", "ecdcsm_armwburst_done",
    "ecdcsm_startbustime64emul", "ecdcsm_startbustime64emul_wait", "ecdcsm_startbustime64emul_done",
    "ecdcsm_dcmreadpulselength", "ecdcsm_dcmreadpulselength_wait", "ecdcsm_dcmreadpulselength_done",
    "ecdcsm_waitforinsync",
    "ecdcsm_dcinit", "ecdcsm_dctopologychanged", "ecdcsm_dccontinuousmeasuring",
};

EC_T_BOOL IsRedStep(ECDCSM_T_DCSTATES eState)
{
    // Relies on the order of the enumeration: the red steps form two closed ranges, with latching
    // and reading the receive times between them. A red state placed outside these ranges would
    // not reach RedStepState and would be handled by the general code at the end of StepState.
    return (((eState >= ecdcsm_reddisableecatevent) && (eState <= ecdcsm_redrefreshdlstatus_done)) ||
            ((eState >= ecdcsm_redopenport) && (eState <= ecdcsm_redenableecatevent_done)))
               ? EC_TRUE
               : EC_FALSE;
}

} // namespace

const EC_T_CHAR* CEcDistributedClocks::ESTATESText(ECDCSM_T_DCSTATES eState)
{
    // The cast to an unsigned type lets one comparison catch negative values as well as values
    // behind the last state, so the table is not read outside its bounds.
    return ((EC_T_DWORD)eState <= (EC_T_DWORD)ecdcsm_dccontinuousmeasuring) ? C_aszStateText[eState] : "Unknown";
}

CEcBusSlave* CEcDistributedClocks::RootBusSlave() const
{
    return (m_pMaster->m_pBusTopology == EC_NULL) ? EC_NULL : m_pMaster->m_pBusTopology->m_pBusSlaveRoot;
}

CEcBusSlave* CEcDistributedClocks::BusSlaveByStation(EC_T_WORD wStation)
{
    // Answers EC_NULL when there is no topology, no address map or no entry for the station. An
    // answer can name a station the map does not hold, so callers have to check. The lock is
    // optional and is held for the lookup alone.
    CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    if ((pTopo == EC_NULL) || (pTopo->m_pBusSlavesByFixedAddress == EC_NULL)) {
        return EC_NULL;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
    if (pTopo->m_poBusSlaveListLock != EC_NULL) {
        OsLock(pTopo->m_poBusSlaveListLock);
    }
    if (!pTopo->m_pBusSlavesByFixedAddress->Lookup(wStation, pBusSlave)) {
        pBusSlave = EC_NULL;
    }
    if (pTopo->m_poBusSlaveListLock != EC_NULL) {
        OsUnlock(pTopo->m_poBusSlaveListLock);
    }
    return pBusSlave;
}

/* ---- stepping ------------------------------------------------------------------------------------- */

EC_T_VOID CEcDistributedClocks::SetState(ECDCSM_T_DCSTATES eState)
{
    // Sets the state without touching the list index, so moves inside a step leave m_dwCurStateIdx
    // on the step's first state. DoneChecks and LogRunFailure depend on that. Entering the burst's
    // wait is not logged because it happens once for each portion of the burst.
    if ((eState != m_eCurState) && (eState != ecdcsm_armwburst_wait)) {
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "DcSM('%s'): %s -> %s\n", ESTATESText(m_eReqState), ESTATESText(m_eCurState),
                  ESTATESText(eState));
    }
    m_eCurState = eState;
}

EC_T_VOID CEcDistributedClocks::NextState()
{
    // There is no check for the end of the list. The last entry is the requested state, and its
    // case in StepState ends the run instead of calling this, so the index stays inside the list.
    m_dwCurStateIdx++;
    SetState(m_aCurStateList[m_dwCurStateIdx]);
}

EC_T_VOID CEcDistributedClocks::NextStateTo(ECDCSM_T_DCSTATES eState)
{
    // The search stops at the requested state, so that entry itself is not compared. If the wanted
    // state is not in the list, the index keeps its old value although the state is set, and a
    // later retry would repeat the wrong step. Callers therefore name a state the running list
    // holds, such as the latch at index 5 of the first list.
    for (EC_T_DWORD dwIdx = 0; m_aCurStateList[dwIdx] != m_eReqState; dwIdx++) {
        if (m_aCurStateList[dwIdx] == eState) {
            m_dwCurStateIdx = dwIdx;
            break;
        }
    }
    SetState(eState);
}

EC_T_VOID CEcDistributedClocks::ResetStepCounters(CEcBusSlave* pWalkFrom)
{
    // Called in the first state of a step, so a repeat starts with fresh counts and its own walk.
    // m_dwStepRetries is left out on purpose of the count: it has to survive the repeats, and
    // DoneChecks clears it when a step gets through. Steps without a walk must pass EC_NULL here,
    // since WaitStep takes a remaining slave as a sign that there is more to send.
    m_dwEcatCmdPending    = 0;
    m_dwEcatCmdSent       = 0;
    m_dwEcatCmdProcessed  = 0;
    m_wStationNotAnswered = 0;
    m_dwStepLost          = 0;
    m_bStepRefused        = EC_FALSE;
    m_pBusSlaveCur        = pWalkFrom;
}

EC_T_VOID CEcDistributedClocks::LogRunFailure()
{
    // The step comes from the list, not from m_eCurState, so the log names the step and not its
    // _done state. Station 0 stands for no slave known, and a slave without configuration is
    // logged with an empty name.
    const ECDCSM_T_DCSTATES eStep = m_aCurStateList[m_dwCurStateIdx];
    CEcBusSlave*           pSlave = (m_wStationNotAnswered == 0) ? EC_NULL : BusSlaveByStation(m_wStationNotAnswered);
    const EC_T_CHAR* szName = ((pSlave != EC_NULL) && (pSlave->m_pCfgSlave != EC_NULL)) ? pSlave->m_pCfgSlave->GetName() : "";
    EC_LOGMSG(Log(), EC_LOG_LEVEL_ERROR, "DC set-up failed in %s, slave %d %s: 0x%08X\n", ESTATESText(eStep),
              (EC_T_INT)m_wStationNotAnswered, szName, (unsigned)m_dwDCResult);
}

EC_T_BOOL CEcDistributedClocks::DoneChecks(EC_T_BOOL bRetryCheck)
{
    /* the steps that open the ring again run to their end in a run that failed or was cancelled as well */
    const ECDCSM_T_DCSTATES eStep      = m_aCurStateList[m_dwCurStateIdx];
    const EC_T_BOOL         bReopening = ((eStep == ecdcsm_redopenport) || (eStep == ecdcsm_redenableecatevent)) ? EC_TRUE
                                                                                                           : EC_FALSE;
    // EC_E_BUSY means that the run has had no error so far. Another value was set by an earlier
    // failure, and the run must not go on with its normal steps. The caller must leave its state
    // alone on EC_FALSE, because the abort or the retry below has already chosen the next one.
    if (!bReopening && (m_dwDCResult != EC_E_BUSY)) {
        AbortRun();
        return EC_FALSE;
    }
    if (!bReopening && m_pCurRequest->bCancelRequest) {
        m_dwDCResult = EC_E_CANCEL;
        AbortRun();
        return EC_FALSE;
    }
    // A step is complete when as many answers were taken as datagrams were sent. Steps that sent
    // nothing pass with 0 equal to 0. Callers whose datagrams may get lost without harm, such as
    // the burst, pass EC_FALSE and skip this comparison.
    if (bRetryCheck && (m_dwEcatCmdSent != m_dwEcatCmdProcessed)) {
        m_dwStepRetries++;
        // The count is raised before the comparison: ten incomplete passes in a row lead to a
        // repeat, and the eleventh makes it 11, which is above 10 and ends the run. So a step is
        // sent at most eleven times.
        if (m_dwStepRetries > C_dwMaxStepRetries) {
            // A reopening step can fail in a run that already has an error. The first error is
            // kept then, as it is the cause the requester has to learn of.
            if (m_dwDCResult == EC_E_BUSY) {
                /* a run for a changed topology answered every time, but not taken: no frame was lost, a slave
                 * refuses (hot connect holds its group out instead of running the change again) */
                const EC_T_BOOL bRefused = (m_bStepRefused && (m_dwStepLost == 0) &&
                                            (m_eReqState == ecdcsm_dctopologychanged)) ? EC_TRUE : EC_FALSE;
                m_dwDCResult = bRefused ? EC_E_SLAVE_ERROR : EC_E_TIMEOUT;
                LogRunFailure();
            }
            AbortRun();
            return EC_FALSE;
        }
        // Goes back to the first state of the step, which resets the counters. With EC_FALSE
        // returned to the loop in DCStateMachine, the repeat begins in its next call.
        SetState(m_aCurStateList[m_dwCurStateIdx]);
        return EC_FALSE;
    }
    m_dwStepRetries = 0;
    return EC_TRUE;
}

EC_T_BOOL CEcDistributedClocks::QueueStepCmd(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo,
                                             EC_T_WORD wLen, const EC_T_VOID* pData)
{
    // Counts a datagram only once it is queued, so pending and sent stay equal to what can come
    // back. On EC_FALSE nothing was counted and the caller can stay in its state and try again in
    // the next call.
    if (m_pMaster->QueueRegisterCmdReq(EC_NULL, dwInvokeId, byCmd, wAdp, wAdo, wLen, pData) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    m_dwEcatCmdPending++;
    m_dwEcatCmdSent++;
    return EC_TRUE;
}

EC_T_BOOL CEcDistributedClocks::WalkAndSend(PFN_WANTS pfnWants, PFN_SEND pfnSend)
{
    const ECDCSM_T_DCSTATES eSend = m_eCurState;
    /* the groups are first, _send, _wait, _done, or first, _wait, _send, _done for the controllers */
    const EC_T_BOOL         bWaitBefore = ((eSend == ecdcsm_configdccontrollers1_send) || (eSend == ecdcsm_configdccontrollers2_send))
                                              ? EC_TRUE
                                              : EC_FALSE;
    // The neighbour states are found by arithmetic on the enumeration. In the usual order _send is
    // followed by _wait and _done, so plus 1 and plus 2 apply. For the controllers _wait lies
    // before _send, which gives minus 1 and plus 1. WaitStep holds the mirrored offsets, and both
    // must change together with the enumeration.
    const ECDCSM_T_DCSTATES eWait = (ECDCSM_T_DCSTATES)(bWaitBefore ? (eSend - 1) : (eSend + 1));
    const ECDCSM_T_DCSTATES eDone = (ECDCSM_T_DCSTATES)(eSend + (bWaitBefore ? 1 : 2));
    // At least one slave per call, so a configured limit of 0 cannot stall the run. The budget
    // counts visited slaves, including those the step does not want, which bounds the time of a
    // call on a long bus.
    EC_T_WORD wLeft = EC_MAX(m_pMaster->m_wMaxSlavesProcessedPerCycle, (EC_T_WORD)1);
    while ((m_pBusSlaveCur != EC_NULL) && (wLeft > 0) && (m_dwEcatCmdPending < m_dwEcatCmdPendingMax)) {
        if ((this->*pfnWants)(m_pBusSlaveCur) && !(this->*pfnSend)(m_pBusSlaveCur)) {
            /* the acyclic queue is full: the same slave again in the next call, unless the run was cancelled,
             * which a queue that stays full would otherwise never let it see */
            if (m_pCurRequest->bCancelRequest) {
                m_dwDCResult = EC_E_CANCEL;
                AbortRun();
            }
            return EC_FALSE;
        }
        m_pBusSlaveCur = m_pBusSlaveCur->m_pNext;
        wLeft--;
    }
    // No slave on the whole walk wanted a datagram, so there is no answer to wait for. When
    // nothing was sent but slaves remain, the step still goes to its wait, and WaitStep brings it
    // straight back to _send in the next call.
    if ((m_dwEcatCmdSent == 0) && (m_pBusSlaveCur == EC_NULL)) {
        SetState(eDone);
        return EC_TRUE;
    }
    SetState(eWait);
    return EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::WaitStep()
{
    // Waits until the answers of this portion are in, lost ones included, since ProcessResult
    // lowers the count for those too. Whether enough of them were good is judged later, in the
    // _done state.
    if (m_dwEcatCmdPending != 0) {
        return EC_FALSE;
    }
    const ECDCSM_T_DCSTATES eWait = m_eCurState;
    const EC_T_BOOL bSendAfter = ((eWait == ecdcsm_configdccontrollers1_wait) || (eWait == ecdcsm_configdccontrollers2_wait))
                                     ? EC_TRUE
                                     : EC_FALSE;
    // A slave left in the walk means that the budget or the limit in flight stopped it, so the
    // next portion is sent. Steps that send a single datagram reach their _done state because
    // their walk pointer is EC_NULL.
    if (m_pBusSlaveCur != EC_NULL) {
        SetState((ECDCSM_T_DCSTATES)(bSendAfter ? (eWait + 1) : (eWait - 1)));
    } else {
        SetState((ECDCSM_T_DCSTATES)(eWait + (bSendAfter ? 2 : 1)));
    }
    return EC_TRUE;
}

EC_T_VOID CEcDistributedClocks::HandleContinuousMeasuring()
{
    if (m_pDCReqContinuousMeasuring != EC_NULL) {
        /* a run that ended (or was cancelled before it started) gives its slot back, switched on or not */
        if ((m_pCurRequest != m_pDCReqContinuousMeasuring) && (m_pRequest != m_pDCReqContinuousMeasuring)) {
            // After a run has ended, current and requested state both still show its last state.
            // They go back to idle here, unless another run has been taken up meanwhile.
            if ((m_pCurRequest == EC_NULL) && (m_eCurState == m_eReqState)) {
                m_eCurState = ecdcsm_idle;
                m_eReqState = ecdcsm_idle;
            }
            ReleaseSlot(m_pDCReqContinuousMeasuring);
            m_pDCReqContinuousMeasuring = EC_NULL;
        }
        return;
    }
    if (!m_bContinuousMeasuringEnabled || !m_bContinuousMeasuringActive) {
        return;
    }
    // The period is counted between runs: the timer is stopped when it elapses and is started
    // again in a pass that finds the slot free. A measurement that takes long therefore cannot
    // pile up requests.
    if (!m_oContinuousMeasuringTime.IsStarted()) {
        m_oContinuousMeasuringTime.Start(C_dwContMeasPeriodMs, &m_pMaster->m_dwMsecCounter);
    } else if (m_oContinuousMeasuringTime.IsElapsed()) {
        m_oContinuousMeasuringTime.Stop();
        RequestState(ecdcsm_dccontinuousmeasuring, &m_pDCReqContinuousMeasuring);
    }
}

EC_T_VOID CEcDistributedClocks::DCStateMachine()
{
    // The order matters: finished slots are freed first, then the sync state is corrected for a
    // changed or unmeasured bus, and only then is a waiting request taken up. A request cancelled
    // before its start is not taken up at all.
    HandleContinuousMeasuring();
    if (BusChangedUnderClocks()) {
        LeaveInSync();
    }
    LeaveInSyncUnmeasured();
    if ((m_pCurRequest == EC_NULL) && (m_pRequest != EC_NULL) && !m_pRequest->bCancelRequest) {
        m_pCurRequest = m_pRequest;
        m_pRequest    = EC_NULL;
        m_eReqState   = m_pCurRequest->eState;
        m_eCurState   = ecdcsm_idle;
        SetState(ecdcsm_start);
        m_oTimeout.Stop();
    }
    if (m_pCurRequest != EC_NULL) {
        // StepState returns EC_TRUE when the next state can be worked on at once and EC_FALSE when
        // the machine has to wait for answers, for the next cycle or for a new request. A state
        // that returns EC_TRUE without moving on would keep this loop from ending. EndRun clears
        // the request, which ends it as well.
        while ((m_pCurRequest != EC_NULL) && StepState()) {
        }
    }
    /* the sync window is read acyclically while the cyclic frames may not read it */
    if (m_bSyncWindowMonitoringActive && !m_pMaster->m_FeatureField.bAddBrdSyncWindowMonitoring &&
        (m_dwEcatCmdPending == 0)) {
        EC_T_WORD wDevState = m_pMaster->m_wCurMasterDeviceState;
        if (wDevState == DEVICE_STATE_UNKNOWN) {
            wDevState = m_pMaster->m_wReqMasterDeviceState;
        } else {
            // The higher of the current and the requested state counts, so the acyclic reads stop
            // as soon as the master is on its way up. A master in PREOP with SAFEOP requested
            // counts as SAFEOP and does not read here.
            wDevState = EC_MAX(wDevState, m_pMaster->m_wReqMasterDeviceState);
        }
        if (wDevState <= (EC_T_WORD)eEcatState_PREOP) {
            const EC_T_WORD wStation = GetSyncWindowMonitoringFixedAddr();
            if ((wStation != 0) && (m_pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_DC_SYNCWINDOW, EC_CMD_TYPE_FPRD, wStation,
                                                                  C_wAdoSysTimeDiff, 4, EC_NULL) == EC_E_NOERROR)) {
                m_dwEcatCmdPending++;
            }
        }
    }
}

EC_T_BOOL CEcDistributedClocks::BusChangedUnderClocks()
{
    CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    /* slaves came or went, or a scan since did not get through (the slaves on the bus are not known), or a ring
     * whose far side took its delays from the red line is whole again */
    const EC_T_BOOL bChanged = (((pTopo != EC_NULL) && pTopo->m_bTopologyChanged) || !SlavesConfirmed() ||
                                (m_bLineBreakAtStart && !m_pMaster->m_bRedLineBreak))
                                   ? EC_TRUE
                                   : EC_FALSE;
    // The flag remembers that a run has set the clocks since the change. It is dropped once the
    // bus is unchanged again, so the next change is noticed anew. Until a run on confirmed slaves
    // has started, this answers EC_TRUE in each pass and the clocks are kept out of sync.
    if (!bChanged) {
        m_bClocksSetSinceBusChange = EC_FALSE;
    }
    return (bChanged && !m_bClocksSetSinceBusChange) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::SlavesConfirmed() const
{
    const CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    // Without a topology object there is no scan that could contradict the master, so the slaves
    // count as confirmed.
    return ((pTopo == EC_NULL) || pTopo->m_bTopologyKnown) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::BusSilent() const
{
    const CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    return ((pTopo != EC_NULL) && pTopo->IsBusSilent()) ? EC_TRUE : EC_FALSE;
}

/* A lost frame or two leaves the clocks measured often enough; a monitoring that hears nothing for as long as
 * the clocks must be seen inside the window before they count as in sync keeps nothing: the clocks run
 * unmeasured and may drift out of it meanwhile. In sync again only once they are measured inside it for the
 * settle time. Checked once a pass of the clock machine, not in the cycle that reads the clocks. */
EC_T_VOID CEcDistributedClocks::LeaveInSyncUnmeasured()
{
    /* a late answer to a pass before a run set the clocks again may have marked them measured: it counts only
     * once the monitoring is on again */
    if (!m_bSyncWindowMonitoringActive || !m_bSyncWindowMeasured ||
        ((EC_T_DWORD)(m_pMaster->m_dwMsecCounter - m_dwSyncWindowMeasuredMs) < m_dwInSyncSettleTime)) {
        return;
    }
    // The state is kept before LeaveInSync changes it, so the application is told only if the
    // clocks did count as in sync, and only while notifications are on.
    const EC_T_BOOL bWasInSync = m_bInSync;
    LeaveInSync();
    if (bWasInSync && m_bInSyncNotifyActive) {
        m_pMaster->NotifyDcSlvStatus(EC_FALSE, EC_FALSE, 0, EC_NULL);
    }
}

EC_T_VOID CEcDistributedClocks::LeaveInSync()
{
    // Stopping the settle timer makes the clocks prove themselves for the full time again.
    // Clearing the measured flag also keeps LeaveInSyncUnmeasured quiet until there is a new
    // measurement to judge.
    m_oInSyncSettleTime.Stop();
    m_bSyncWindowMeasured = EC_FALSE;
    /* a pass read before the clocks were set again says nothing of them */
    m_pBusSlaveSyncWindowMonitoring = EC_NULL;
    m_dwSystemTimeDifference        = 0;
    if (m_bInSync) {
        SetInSyncState(EC_FALSE);
    }
}

EC_T_BOOL CEcDistributedClocks::IsTopologyRun() const
{
    return (m_eReqState == ecdcsm_dctopologychanged) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CEcDistributedClocks::ClearReferences()
{
    // The references are looked up again by the walk in ecdcsm_start_wait, so none of these may be
    // used between this call and the end of that walk. m_pBusSlaveRefClock is not cleared here.
    m_bBusSlaveRefClockFound       = EC_FALSE;
    m_bBusSlaveRefClockChanged     = EC_FALSE;
    m_pBusSlaveSystemTimeOffsetRef = EC_NULL;
    m_poDcm->m_poCfgSlaveSyncRef   = EC_NULL;
    m_pRedBusSlaveRefClock         = EC_NULL;
}

EC_T_VOID CEcDistributedClocks::StartOfRun()
{
    m_dwCurStateIdx  = 0;
    m_dwDCResult     = EC_E_BUSY;
    m_dwStepRetries  = 0;
    m_dwRedCloseRetries = 0;
    // EntrySet_SetDCBusy is taken back in EndRun. A run that was started therefore has to pass
    // through its last state, also after an error, or the entry would go on showing busy.
    if (m_pMaster->m_pSDOService != EC_NULL) {
        m_pMaster->m_pSDOService->EntrySet_SetDCBusy(EC_TRUE);
    }
    CEcBusTopology*  pTopo    = m_pMaster->m_pBusTopology;
    const EC_T_DWORD dwSlaves = (pTopo == EC_NULL) ? 0 : m_pMaster->GetScanBusSlaveCount();
    const EC_T_DWORD dwF      = EC_MAX(m_pMaster->m_dwMaxAcycCmdsPerFrame, (EC_T_DWORD)1);
    // Ten percent of the slaves, rounded down to whole frames, plus one frame. With 200 slaves and
    // 4 commands per frame this is 20 / 4 * 4 + 4 = 24 datagrams in flight. With 30 slaves and 10
    // per frame it is 0 + 10 = 10, so even a small bus may fill one frame.
    m_dwEcatCmdPendingMax     = (((dwSlaves * 10) / 100) / dwF) * dwF + dwF;
    m_nPortDelaysMeasCycles   = 1;
    // Leaves before the switches below, so distribution, monitoring and the sync state go on
    // untouched while the delays are measured.
    if (m_eReqState == ecdcsm_dccontinuousmeasuring) {
        m_aCurStateList = C_aStateList_dccontinuousmeasuring;
        return;
    }
    // These are off while the clocks are being set. Distribution returns after the offsets are
    // written, monitoring with the wait for sync, and continuous measuring at the end of the run.
    m_bContinuousMeasuringActive  = EC_FALSE;
    m_bCycDistributionActive      = EC_FALSE;
    m_bAcycDistributionActive     = EC_FALSE;
    m_bSyncWindowMonitoringActive = EC_FALSE;
    m_bInSyncNotifyActive         = EC_FALSE;
    m_dwBurstCycles               = m_dwBurstTotalLength;
    /* a run on slaves no scan has confirmed since the change sets only the clocks the master knows of */
    m_bClocksSetSinceBusChange    = SlavesConfirmed();
    LeaveInSync();
    if (IsTopologyRun()) {
        m_aCurStateList = C_aStateList_topologychanged;
        return;
    }
    // With this cleared, the walk in ecdcsm_start_wait takes the initialized mark from the slaves
    // it visits. The run then sets the clocks from the beginning, including those an earlier run
    // had set.
    m_bDCInitialized = EC_FALSE;
    m_aCurStateList  = C_aStateList_dcinit;
    m_poDcm->Reset();
    m_qwBusTime = 0;
    m_poDcm->ResetDcStartTime();
    memset(&m_oSlaveSyncNotification, 0, sizeof(m_oSlaveSyncNotification));
    // A full initialization measures the port delays in eight passes. The other runs keep the
    // single pass set above.
    m_nPortDelaysMeasCycles = 8;
}

/* A run for a changed topology that a slave refused has set no clock it found anew (they stay out of the monitoring), but it
 * stopped the time of the clocks that were running: they get it again and are watched again, so that they stay in
 * sync while the new ones wait for the next run. */
EC_T_VOID CEcDistributedClocks::ResumeClocksThatStayed()
{
    // Without an earlier complete initialization, or with no reference clock on the bus or in the
    // master, there is no running time to hand out again, and distribution has to stay off.
    if (!m_bDCInitialized || ((m_pBusSlaveRefClock == EC_NULL) && !IsMasterSideRefClock())) {
        return;
    }
    m_bCycDistributionActive      = EC_TRUE;
    m_bAcycDistributionActive     = AcycDistributionWanted();
    m_bSyncWindowMonitoringActive = m_bSyncWindowMonitoringConfigured;
}

/* the filler frames keep the clocks' time moving between slow cycles, in the modes whose controller follows it */
EC_T_BOOL CEcDistributedClocks::AcycDistributionWanted() const
{
    // Without init parameters the cycle time counts as 0, which lies below the limit, so no filler
    // frames are sent. A cycle of 250 microseconds does without them as well, while one of 500 or
    // more may use them.
    const EC_T_DWORD dwCycleUsec = (m_pMaster->m_pInitMasterParms == EC_NULL) ? 0 : m_pMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
    return (m_bAcycDistributionEnabled && ((m_eDcmMode == eDcmMode_BusShift) || (m_eDcmMode == eDcmMode_Dcx)) &&
            (dwCycleUsec >= C_dwAcycDistributionMinCycleUsec))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_VOID CEcDistributedClocks::EndRun()
{
    if (m_pMaster->m_pSDOService != EC_NULL) {
        m_pMaster->m_pSDOService->EntrySet_SetDCBusy(EC_FALSE);
    }
    // The result is stored before the request is let go, because m_pCurRequest is the way to reach
    // it. The slot itself is not released here. For continuous measuring,
    // HandleContinuousMeasuring does that in a later pass.
    m_pCurRequest->dwResult = m_dwDCResult;
    m_pCurRequest           = EC_NULL;
}

EC_T_VOID CEcDistributedClocks::WaitForInSync()
{
    // Switched on before the checks, because the wait below can only end early if the monitoring
    // is there to find the clocks in sync. This state is entered again in each call until the wait
    // is over, so the assignments must bear repetition.
    m_bSyncWindowMonitoringActive = m_bSyncWindowMonitoringConfigured;
    if (m_eReqState == ecdcsm_dcinit) {
        m_bInSyncNotifyActive = EC_TRUE;
    }
    if (!DoneChecks(EC_FALSE)) {
        return;
    }
    if (!SlavesConfirmed() || (m_bNoDCSlaveWasConnected && BusSilent())) {
        /* clocks set on slaves no scan has confirmed are not reported in sync, nor is a bus found silent: its
         * slaves were taken as gone, but their clocks may run on unmeasured. Nothing to wait for */
    } else if (!m_bNoDCSlaveWasConnected && m_bSyncWindowMonitoringConfigured) {
        if (m_bSyncWindowMonitoringActive && !m_bInSync) {
            // The timer starts with the first pass that finds the clocks out of sync and is
            // stopped when the wait is over, so a later run gets its full time. DCStateMachine
            // also stops it when it takes up a request.
            if (!m_oTimeout.IsStarted()) {
                m_oTimeout.Start(m_dwTimeout, &m_pMaster->m_dwMsecCounter);
            }
            if (!m_oTimeout.IsElapsed()) {
                return;
            }
            /* not an error of the run: the application learns of it by the notification */
            m_pMaster->NotifyDcSlvStatus(EC_FALSE, EC_FALSE, 0, EC_NULL);
        }
    } else {
        // Reached without DC slaves, or when the sync window is not monitored. There is nothing
        // that could measure the deviation then, so the clocks count as in sync without a wait.
        m_bInSync = EC_TRUE;
    }
    // An acyclic read of the sync window may still be on its way. It uses the pending count of the
    // steps, so the run does not end until its answer has been taken off.
    if (m_dwEcatCmdPending != 0) {
        return;
    }
    m_oSlaveSyncNotification.IsInSync    = m_bInSync;
    m_oSlaveSyncNotification.IsNegative  = m_bDeviationIsNegative;
    m_oSlaveSyncNotification.dwDeviation = m_dwDeviation;
    if (m_pMaster->m_pSDOService != EC_NULL) {
        m_pMaster->m_pSDOService->EntrySet_SetDCInSync(m_bInSync);
    }
    m_oTimeout.Stop();
    NextState();
}

/* ---- the slaves of the steps and their datagrams ------------------------------------------------- */

EC_T_BOOL CEcDistributedClocks::WantsDcNotInitialized(CEcBusSlave* pBusSlave)
{
    return (pBusSlave->IsDcEnabled() && !pBusSlave->m_bDcInitialized) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::WantsDcInitialized(CEcBusSlave* pBusSlave)
{
    return (pBusSlave->IsDcEnabled() && pBusSlave->m_bDcInitialized) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::WantsRecvTimes(CEcBusSlave* pBusSlave)
{
    // Goes by the flag alone and not by whether the clock is enabled. ProcessResult clears the
    // flag of a slave that answers with working counter 0, so later passes leave that slave out.
    return (pBusSlave->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::WantsControllerConfig(CEcBusSlave* pBusSlave)
{
    /* the write starts a controller's drift filter again: a clock that runs on keeps its own unless its
     * settings change with the reference clock */
    return (pBusSlave->IsDcEnabled() &&
            (!pBusSlave->m_bDcInitialized || (m_bBusSlaveRefClockChanged && UsesOwnLoopSettings(pBusSlave))))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::WantsClearOrReadBack(CEcBusSlave* pBusSlave)
{
    // Joins two groups that need opposite treatment: new clocks are to be cleared, and clocks
    // found running have their values fetched. SendClearSysTime tells them apart by
    // m_bDcOffsetToReadBack and picks write or read.
    return (WantsDcNotInitialized(pBusSlave) || (pBusSlave->IsDcEnabled() && pBusSlave->m_bDcOffsetToReadBack)) ? EC_TRUE
                                                                                                               : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::SendClearSysTime(CEcBusSlave* pBusSlave)
{
    return QueueStepCmd(INVOKE_ID_DC_CLEARSYSTIME, pBusSlave->m_bDcOffsetToReadBack ? EC_CMD_TYPE_FPRD : EC_CMD_TYPE_FPWR,
                        pBusSlave->m_wStationFixedAddress, C_wAdoSysTimeOffset, C_wSysTimeValuesLen, EC_NULL);
}

/* the offset and delay a running clock was given by an earlier run, as the slave holds them */
EC_T_BOOL CEcDistributedClocks::ReadBackSysTimeValues(CEcBusSlave* pBusSlave, const EC_T_BYTE* pbyData)
{
    if (pBusSlave == EC_NULL) {
        return EC_FALSE;
    }
    // A controller without the 64-bit feature has its offset in the low 4 bytes, and the upper
    // half is not taken over. The delay follows at byte 8 in both cases.
    const EC_T_BOOL b64 = (pBusSlave->m_wFeaturesSupported & C_wEscFeatureDc64) ? EC_TRUE : EC_FALSE;
    pBusSlave->m_qwSystemTimeOffset  = b64 ? EcGetQword(pbyData) : (EC_T_UINT64)EcGetDword(pbyData);
    EcWordStoreRelaxed(&pBusSlave->m_dwPropagDelay, EcGetDword(pbyData + 8));
    // Cleared only when a good answer has arrived. If the step is repeated for another slave, this
    // one is no longer wanted by the walk and is not read again.
    pBusSlave->m_bDcOffsetToReadBack = false;
    return EC_TRUE;
}

EC_T_BOOL CEcDistributedClocks::SendReadRecvTimes(CEcBusSlave* pBusSlave)
{
    return QueueStepCmd(INVOKE_ID_DC_READRECVTIMES, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress, C_wAdoRecvTimes,
                        EC_BS_RECVTIMES_LEN, EC_NULL);
}

EC_T_BOOL CEcDistributedClocks::SendSysTimeValues(CEcBusSlave* pBusSlave)
{
    // The offset is worked out at the moment of sending, so the reference times must have been
    // read before, and the delay must be settled. A repeat of the step computes it again.
    CalculateSystemTimeOffset(pBusSlave);
    EC_T_BYTE abyData[12];
    const EC_T_BOOL b64 = (pBusSlave->m_wFeaturesSupported & C_wEscFeatureDc64) ? EC_TRUE : EC_FALSE;
    EcSetDword(&abyData[0], (EC_T_DWORD)pBusSlave->m_qwSystemTimeOffset);
    // The high half is written as 0 for a 32-bit clock. An offset of 0x0000000123456789 goes out
    // as 0x23456789 followed by 0x00000001 to a 64-bit clock, and as 0x23456789 followed by 0 to a
    // 32-bit one.
    EcSetDword(&abyData[4], b64 ? (EC_T_DWORD)(pBusSlave->m_qwSystemTimeOffset >> 32) : 0);
    EcSetDword(&abyData[8], pBusSlave->m_dwPropagDelay);
    return QueueStepCmd(INVOKE_ID_DC_SYSTIMEVALUES, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                        C_wAdoSysTimeOffset, sizeof(abyData), abyData);
}

EC_T_BOOL CEcDistributedClocks::SendPropagDelay(CEcBusSlave* pBusSlave)
{
    EC_T_BYTE abyData[4];
    // Writes the delay alone. The slaves of this step are already running on their offset, and
    // writing that again would make their time jump.
    EcSetDword(abyData, pBusSlave->m_dwPropagDelay);
    return QueueStepCmd(INVOKE_ID_DC_PROPAGDELAYS, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress, C_wAdoSysTimeDelay,
                        sizeof(abyData), abyData);
}

/* the controller's own loop settings instead of the standard ones, for controllers other than the 0x80 family */
EC_T_BOOL CEcDistributedClocks::UsesOwnLoopSettings(const CEcBusSlave* pBusSlave) const
{
    // The exclusive-or maps the types 0x80 to 0x88 to 0 to 8 and the others to larger values. Type
    // 0x84 gives 4 and keeps the standard settings, while 0x89 gives 9 and 0x11 gives 0x91, so
    // both may use their own. The cast brings the result back to a byte before the comparison.
    return (!m_poDcm->UseDcLoopControlStdValues() && ((EC_T_BYTE)(pBusSlave->m_byType ^ C_byEscTypeFamily) > C_byEscTypeFamilyLast))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::SendFilterDepths(CEcBusSlave* pBusSlave)
{
    /* the reference clock's own time is not filtered when the controller steers it */
    const EC_T_BOOL bUnfiltered = ((pBusSlave == m_pBusSlaveRefClock) && UsesOwnLoopSettings(pBusSlave)) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE       abyData[2];
    EcSetWord(abyData, bUnfiltered ? C_wFilterDepthNone : C_wFilterDepthStd);
    return QueueStepCmd(INVOKE_ID_DC_CONTROLLERS, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress, C_wAdoFilterDepth,
                        sizeof(abyData), abyData);
}

EC_T_BOOL CEcDistributedClocks::SendSpeedCounterStart(CEcBusSlave* pBusSlave)
{
    EC_T_BYTE abyData[2];
    EcSetWord(abyData, UsesOwnLoopSettings(pBusSlave) ? C_wSpeedCntStartFast : C_wSpeedCntStartStd);
    return QueueStepCmd(INVOKE_ID_DC_CONTROLLERS, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress, C_wAdoSpeedCntStart,
                        sizeof(abyData), abyData);
}

/* the burst: the reference clock's time, read and written to all behind it, in frames of their own */
EC_T_BOOL CEcDistributedClocks::SendBurst()
{
    // Without a reference the count is set to 0, which keeps the sending code below from using the
    // pointer. The step then ends through the states as if the burst had been sent.
    CEcBusSlave* pRef = m_poDcm->GetBusSlaveBusTimeRef();
    if (pRef == EC_NULL) {
        m_dwBurstCycles = 0;
    }
    if (IsMasterSideRefClock()) {
        /* no slave's clock leads: the cyclic master time trims them all; the burst only runs its count down
         * (the link's own time in the datagram needs a link that stamps it, which none does) */
        const EC_T_DWORD dwStep = EC_MIN(m_dwBurstBulk, m_dwBurstCycles);
        m_dwEcatCmdSent += dwStep;
        m_dwBurstCycles -= dwStep;
        SetState(ecdcsm_armwburst_wait);
        return EC_FALSE;
    }
    if (m_bBulkInLinkLayer && (m_dwBurstCycles != 0)) {
        // Sends off what is waiting in the current frame first, so the datagram queued next is
        // alone in the frame that the link layer repeats.
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
        if (m_pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_DC_BURST, EC_CMD_TYPE_FRMW, pRef->m_wStationFixedAddress,
                                           C_wAdoSystemTime, 8, EC_NULL, EC_TRUE) != EC_E_NOERROR) {
            return EC_FALSE;
        }
        m_pMaster->EcatFlushCurrPendingSlaveFrameStamp(EC_NULL, EC_NULL, EC_NULL, 0, 0, m_dwBurstBulk, 0, EC_FALSE);
        // One datagram was queued, but it goes out m_dwBurstBulk times, so as many answers are
        // expected. The last portion may be larger than the remainder: with 5 left and a portion
        // of 8, eight frames are sent and the count is set to 0 instead of wrapping below it.
        m_dwEcatCmdPending += m_dwBurstBulk;
        m_dwEcatCmdSent += m_dwBurstBulk;
        m_dwBurstCycles = (m_dwBurstCycles > m_dwBurstBulk) ? (m_dwBurstCycles - m_dwBurstBulk) : 0;
    }
    for (EC_T_DWORD dwIdx = 0; !m_bBulkInLinkLayer && (dwIdx < m_dwBurstBulk) && (m_dwBurstCycles != 0); dwIdx++) {
        if (m_pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_DC_BURST, EC_CMD_TYPE_FRMW, pRef->m_wStationFixedAddress,
                                           C_wAdoSystemTime, 8, EC_NULL, EC_TRUE) != EC_E_NOERROR) {
            break;
        }
        // Closes the frame after each datagram, so that every distribution of the time travels in
        // its own frame and reaches the clocks as a separate sample.
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
        m_dwEcatCmdPending++;
        m_dwEcatCmdSent++;
        m_dwBurstCycles--;
    }
    SetState((m_dwEcatCmdPending != 0) ? ecdcsm_armwburst_wait : ecdcsm_armwburst_done);
    return EC_FALSE;
}

/* ---- the states' actions ---------------------------------------------------------------------------- */

EC_T_BOOL CEcDistributedClocks::StepState()
{
    CEcBusSlave* pRoot = RootBusSlave();
    switch (m_eCurState) {
    case ecdcsm_start: {
        StartOfRun();
        if (NeedsBusShift(m_eDcmMode) && !m_bBusShiftConfiguredInEni) {
            /* the controller's datagram is not in the cyclic frame */
            m_dwDCResult = EC_E_FEATURE_DISABLED;
            // Goes straight to the last state of the run. It replaces EC_E_BUSY only, so the error
            // set here is what the requester gets.
            SetState(m_eReqState);
            return EC_FALSE;
        }
        if (m_pCurRequest->bCancelRequest) {
            m_dwDCResult = EC_E_CANCEL;
            SetState(m_eReqState);
            return EC_FALSE;
        }
        CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
        if ((pTopo != EC_NULL) && (pTopo->m_dwBusSlavesDC != 0)) {
            m_nPortDelaysMeasCnt     = 0;
            m_bNoDCSlaveWasConnected = EC_FALSE;
            ClearReferences();
            m_bLineBreakAtStart = m_pMaster->m_bRedLineBreak;
            m_pBusSlaveCur      = pRoot;
            SetState(ecdcsm_start_wait);
            return EC_TRUE;
        }
        m_bNoDCSlaveWasConnected = EC_TRUE;
        if (m_eReqState == ecdcsm_dccontinuousmeasuring) {
            SetState(m_eReqState);
        } else {
            // Without a DC slave there is nothing to measure or write. The run still passes
            // through the wait for sync, which sets the in-sync state and reports it, whereas
            // continuous measuring simply ends.
            NextStateTo(ecdcsm_waitforinsync);
        }
        return EC_TRUE;
    }
    case ecdcsm_start_wait:
        for (EC_T_WORD wLeft = EC_MAX(m_pMaster->m_wMaxSlavesProcessedPerCycle, (EC_T_WORD)1);
             (m_pBusSlaveCur != EC_NULL) && (wLeft > 0); wLeft--) {
            CEcBusSlave* pBusSlave = m_pBusSlaveCur;
            // m_bDCInitialized is false in a full initialization and stays false until one has
            // succeeded, so marks left from an earlier or broken run are dropped here.
            if (!m_bDCInitialized) {
                pBusSlave->m_bDcInitialized      = false;
                pBusSlave->m_bDcOffsetToReadBack = false;
            }
            if (IsTopologyRun() && !pBusSlave->m_bDcInitialized && pBusSlave->IsDcClockInUse()) {
                /* found anew (after an outage, a group back) but running on the offsets it was given: keep them */
                pBusSlave->m_bDcInitialized      = true;
                pBusSlave->m_bDcOffsetToReadBack = true;
            }
            // Old receive times and visited marks would mix with this run's results, so they are
            // cleared before the latch and before the walk that computes the propagation delays.
            pBusSlave->ResetRecvTimes();
            pBusSlave->ChangeFlagField(0, C_wFlagVisited);
            if (pBusSlave->m_pCfgSlave != EC_NULL) {
                LookForRefBusSlaves(pBusSlave);
            }
            m_pBusSlaveCur = pBusSlave->m_pNext;
        }
        if (m_pBusSlaveCur != EC_NULL) {
            return EC_FALSE;
        }
        SetState(ecdcsm_start_done);
        return EC_TRUE;
    case ecdcsm_start_done: {
        if (!m_bBusSlaveRefClockFound && !IsMasterSideRefClock()) {
            m_poDcm->Reset();
        }
        if (!DoneChecks(EC_FALSE)) {
            return EC_FALSE;
        }
        // Needs the references collected by the walk just ended, and comes after the checks so
        // that a cancelled run chooses nothing.
        ChooseSystemTimeOffsetRef();
        EC_T_LOG_PARMS* pLog = Log();
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ecdcsm_start_done\n");
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "BusTime             = 0x%08X%08X\n", (unsigned)(m_qwBusTime >> 32),
                  (unsigned)m_qwBusTime);
        NextState();
        return EC_TRUE;
    }
    case ecdcsm_clearsystimevalues:
        ResetStepCounters(pRoot);
        SetState(ecdcsm_clearsystimevalues_send);
        return EC_TRUE;
    case ecdcsm_clearsystimevalues_send:
        if (m_eReqState == ecdcsm_dcinit) {
            // A full initialization sets all clocks anew, so one broadcast write replaces the
            // walk. The walk pointer is then cleared, because WaitStep would otherwise return to
            // _send for the remaining slaves and broadcast again.
            if (!QueueStepCmd(INVOKE_ID_DC_CLEARSYSTIME, EC_CMD_TYPE_BWR, 0, C_wAdoSysTimeOffset, C_wSysTimeValuesLen, EC_NULL)) {
                return EC_FALSE;
            }
            m_pBusSlaveCur = EC_NULL;
            SetState(ecdcsm_clearsystimevalues_wait);
            return EC_FALSE;
        }
        return WalkAndSend(&CEcDistributedClocks::WantsClearOrReadBack, &CEcDistributedClocks::SendClearSysTime);
    case ecdcsm_latchrecvtimes:
        ResetStepCounters(EC_NULL);
        // Counts the latches of this run. A repeat of the reading step does not come back here: it
        // reads the times of the same latch again, so missing answers do not shorten the series of
        // measurements.
        m_nPortDelaysMeasCnt++;
        m_pMaster->m_bLatchReceiveTimesRequest = EC_TRUE;
        SetState(ecdcsm_latchrecvtimes_wait);
        return EC_FALSE;
    case ecdcsm_latchrecvtimes_wait:
        /* the latch rides on the cyclic frame: a run that waits for it can still be cancelled */
        if (m_pMaster->m_bLatchReceiveTimesRequest && !m_pCurRequest->bCancelRequest) {
            return EC_FALSE;
        }
        SetState(ecdcsm_latchrecvtimes_done);
        return EC_TRUE;
    case ecdcsm_readrecvtimes:
        ResetStepCounters(pRoot);
        SetState(ecdcsm_readrecvtimes_send);
        return EC_TRUE;
    case ecdcsm_readrecvtimes_send:
        return WalkAndSend(&CEcDistributedClocks::WantsRecvTimes, &CEcDistributedClocks::SendReadRecvTimes);
    case ecdcsm_calculateportdelays:
        m_pBusSlaveCur = pRoot;
        SetState(ecdcsm_calculateportdelays_wait);
        return EC_TRUE;
    case ecdcsm_calculateportdelays_wait:
        for (EC_T_WORD wLeft = EC_MAX(m_pMaster->m_wMaxSlavesProcessedPerCycle, (EC_T_WORD)1);
             (m_pBusSlaveCur != EC_NULL) && (wLeft > 0); wLeft--) {
            // Gets the number of this pass and the planned total, so that it can tell the passes
            // of one run apart. Each pass covers the whole bus before the next latch is requested.
            CalculatePortDelays(m_pBusSlaveCur, m_nPortDelaysMeasCnt, m_nPortDelaysMeasCycles,
                                (m_eReqState == ecdcsm_dccontinuousmeasuring) ? EC_TRUE : EC_FALSE);
            m_pBusSlaveCur = m_pBusSlaveCur->m_pNext;
        }
        if (m_pBusSlaveCur != EC_NULL) {
            return EC_FALSE;
        }
        SetState(ecdcsm_calculateportdelays_done);
        return EC_TRUE;
    case ecdcsm_calculateportdelays_done:
        if (!DoneChecks(EC_FALSE)) {
            return EC_FALSE;
        }
        // Goes back for another latch until the planned passes are done. With 8 planned, the
        // passes counted 1 to 7 return to the latch and the eighth goes on to the propagation
        // delays.
        if ((m_eReqState == ecdcsm_dcinit) && (m_nPortDelaysMeasCnt < m_nPortDelaysMeasCycles)) {
            NextStateTo(ecdcsm_latchrecvtimes);
            return EC_TRUE;
        }
        NextState();
        if (EC_LOG_ENABLED(Log(), EC_LOG_LEVEL_VERBOSE)) {
            PrintPortDelays(pRoot);
        }
        return EC_TRUE;
    case ecdcsm_calculatepropagdelays:
        CalculatePropagDelaysPrepare();
        m_pBusSlaveCur = pRoot;
        SetState(ecdcsm_calculatepropagdelays_wait);
        return EC_TRUE;
    case ecdcsm_calculatepropagdelays_wait:
        for (EC_T_WORD wLeft = EC_MAX(m_pMaster->m_wMaxSlavesProcessedPerCycle, (EC_T_WORD)1); wLeft > 0; wLeft--) {
            // The order of the branches is the order of the work: the main side is walked to its
            // end, then the red side, and only then are the delays settled slave by slave. Each
            // branch uses one unit of the call's budget, and the contexts keep the place for the
            // next call.
            if (m_oCalculatePropagDelaysMainContext.pBusSlaveCur != EC_NULL) {
                CalculatePropagDelays(&m_oCalculatePropagDelaysMainContext);
            } else if (m_oCalculatePropagDelaysRedContext.pBusSlaveCur != EC_NULL) {
                CalculatePropagDelays(&m_oCalculatePropagDelaysRedContext);
            } else if (m_pBusSlaveCur != EC_NULL) {
                /* the walks are through: the delays they measured are what readers see from now on */
                m_pBusSlaveCur->SettleDelays(EC_TRUE);
                m_pBusSlaveCur = m_pBusSlaveCur->m_pNext;
            } else {
                SetState(ecdcsm_calculatepropagdelays_done);
                return EC_TRUE;
            }
        }
        return EC_FALSE;
    case ecdcsm_calculatepropagdelays_done:
        if (!DoneChecks(EC_FALSE)) {
            return EC_FALSE;
        }
        /* from the delays just measured, before the red side's clocks are set from it: a ring already broken
         * when the clocks start needs it as much as one that broke later */
        CalculateRedPropagDelay();
        NextState();
        if (EC_LOG_ENABLED(Log(), EC_LOG_LEVEL_VERBOSE)) {
            PrintPropagDelays(pRoot);
        }
        return EC_TRUE;
    case ecdcsm_readreferencetime: {
        ResetStepCounters(EC_NULL);
        CEcBusSlave* pRef = m_poDcm->GetBusSlaveBusTimeRef();
        if (pRef == EC_NULL) {
            SetState(ecdcsm_readreferencetime_done);
            return EC_FALSE;
        }
        m_qwReferenceTimeHost = 0;
        m_qwReferenceTimeBus  = 0;
        // Empties the current frame first, so that the host time stamped below belongs to the
        // frame carrying this read and not to older datagrams.
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
        if (!QueueStepCmd(INVOKE_ID_DC_REFERENCETIME, EC_CMD_TYPE_FPRD, pRef->m_wStationFixedAddress, C_wAdoSystemTime, 8,
                          EC_NULL)) {
            // Stays in the first state of the step, so the next call starts it over with cleared
            // counters and reference times.
            return EC_FALSE;
        }
        /* the host time is taken when the frame goes out: the pair of reference times belongs together */
        m_pMaster->EcatFlushCurrPendingSlaveFrameStamp(&CEcDistributedClocks::DcmHostTimeStamp, m_pMaster,
                                                       reinterpret_cast<EC_T_DWORD*>(&m_qwReferenceTimeHost), 0, 0, 0, 0,
                                                       EC_FALSE);
        SetState(ecdcsm_readreferencetime_wait);
        return EC_FALSE;
    }
    case ecdcsm_readreferencetime_done:
        if (!DoneChecks(EC_TRUE)) {
            return EC_FALSE;
        }
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "Reference times\n");
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "HostTime = 0x%08X%08X\n", (unsigned)(m_qwReferenceTimeHost >> 32),
                  (unsigned)m_qwReferenceTimeHost);
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "BusTime  = 0x%08X%08X\n", (unsigned)(m_qwReferenceTimeBus >> 32),
                  (unsigned)m_qwReferenceTimeBus);
        NextState();
        return EC_TRUE;
    case ecdcsm_writesystimevalues:
        // The walk begins at the bus time reference, so slaves before it in the list get no values
        // here. Without a reference the walk is empty, and the step passes with nothing sent.
        ResetStepCounters(m_poDcm->GetBusSlaveBusTimeRef());
        SetState(ecdcsm_writesystimevalues_send);
        return EC_TRUE;
    case ecdcsm_writesystimevalues_send:
        return WalkAndSend(&CEcDistributedClocks::WantsDcNotInitialized, &CEcDistributedClocks::SendSysTimeValues);
    case ecdcsm_writesystimevalues_done:
        // Switched on before the checks, so the time is already being distributed while the step
        // repeats for a missing answer.
        m_bCycDistributionActive  = EC_TRUE;
        m_bAcycDistributionActive = AcycDistributionWanted();
        if (!DoneChecks(EC_TRUE)) {
            return EC_FALSE;
        }
        NextState();
        if (EC_LOG_ENABLED(Log(), EC_LOG_LEVEL_VERBOSE)) {
            EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "System time values\n");
            for (CEcBusSlave* p = pRoot; p != EC_NULL; p = p->m_pNext) {
                EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "Slave=%4d - Offset=0x%08X%08X Delay=0x%08X\n",
                          (EC_T_INT)p->m_wStationFixedAddress, (unsigned)(p->m_qwSystemTimeOffset >> 32),
                          (unsigned)p->m_qwSystemTimeOffset, (unsigned)p->m_dwPropagDelay);
            }
        }
        return EC_TRUE;
    case ecdcsm_writepropagdelays:
        ResetStepCounters(m_poDcm->GetBusSlaveBusTimeRef());
        SetState(ecdcsm_writepropagdelays_send);
        return EC_TRUE;
    case ecdcsm_writepropagdelays_send:
        return WalkAndSend(&CEcDistributedClocks::WantsDcInitialized, &CEcDistributedClocks::SendPropagDelay);
    case ecdcsm_configdccontrollers1:
    case ecdcsm_configdccontrollers2:
        ResetStepCounters(m_poDcm->GetBusSlaveBusTimeRef());
        // Plus 2 skips the _wait state, which for the two controller steps lies between the first
        // state and _send.
        SetState((ECDCSM_T_DCSTATES)(m_eCurState + 2));
        return EC_TRUE;
    case ecdcsm_configdccontrollers1_send:
        return WalkAndSend(&CEcDistributedClocks::WantsControllerConfig, &CEcDistributedClocks::SendFilterDepths);
    case ecdcsm_configdccontrollers2_send:
        return WalkAndSend(&CEcDistributedClocks::WantsControllerConfig, &CEcDistributedClocks::SendSpeedCounterStart);
    case ecdcsm_startbustime64emul: {
        ResetStepCounters(EC_NULL);
        m_qwReferenceTimeBus = 0;
        CEcBusSlave* p = m_poDcm->GetBusSlaveBusTimeRef();
        // Looks for the first enabled clock with 64 bits, starting at the reference. The reference
        // itself may have 32 bits and could not give the upper half of the time.
        while ((p != EC_NULL) && !(p->IsDcEnabled() && (p->m_wFeaturesSupported & C_wEscFeatureDc64))) {
            p = p->m_pNext;
        }
        if (p == EC_NULL) {
            SetState(ecdcsm_startbustime64emul_done);
            return EC_FALSE;
        }
        if (!QueueStepCmd(INVOKE_ID_DC_REFERENCETIME, EC_CMD_TYPE_FPRD, p->m_wStationFixedAddress, C_wAdoSystemTime, 8, EC_NULL)) {
            return EC_FALSE;
        }
        SetState(ecdcsm_startbustime64emul_wait);
        return EC_FALSE;
    }
    case ecdcsm_startbustime64emul_done: {
        if (!DoneChecks(EC_TRUE)) {
            return EC_FALSE;
        }
        const EC_T_UINT64 qwOld = m_qwBusTime;
        // The value 0 set at the start of the step doubles as the mark that no 64-bit clock was
        // found. With a host time of 0x0A1B2C3D40000000 and a bus time of 0x12345678 the result is
        // 0x0A1B2C3D12345678.
        if (m_qwReferenceTimeBus == 0) {
            /* no 64-bit clock on the bus: the host's high word over the 32-bit bus time */
            EC_T_UINT64 qwHost = 0;
            OsSystemTimeGet(&qwHost);
            m_qwBusTime = (qwHost & 0xFFFFFFFF00000000ull) | (EC_T_DWORD)qwOld;
        } else {
            m_qwBusTime = m_qwReferenceTimeBus;
        }
        m_qwBusTimeLast        = qwOld;
        m_dwBusTimeMsecCounter = m_pMaster->m_dwMsecCounter;
        if (m_nDisableEstimationCnt != 0) {
            m_nDisableEstimationCnt--;
        }
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "64Bit bus time emulation\n");
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "ReferenceTimeBus = 0x%08X%08X\n", (unsigned)(m_qwReferenceTimeBus >> 32),
                  (unsigned)m_qwReferenceTimeBus);
        EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "BusTime          = 0x%08X%08X\n", (unsigned)(m_qwBusTime >> 32),
                  (unsigned)m_qwBusTime);
        NextState();
        return EC_TRUE;
    }
    case ecdcsm_dcmreadpulselength: {
        ResetStepCounters(EC_NULL);
        CEcSlave* pSyncRef = m_poDcm->m_poCfgSlaveSyncRef;
        if ((pSyncRef == EC_NULL) || (pSyncRef->m_pBusSlave == EC_NULL)) {
            SetState(ecdcsm_dcmreadpulselength_done);
            return EC_TRUE;
        }
        if (!QueueStepCmd(INVOKE_ID_DC_PULSELENGTH, EC_CMD_TYPE_FPRD, pSyncRef->m_pBusSlave->m_wStationFixedAddress,
                          C_wAdoPulseLength, 2, EC_NULL)) {
            return EC_FALSE;
        }
        SetState(ecdcsm_dcmreadpulselength_wait);
        return EC_FALSE;
    }
    case ecdcsm_armwburst: {
        ResetStepCounters(EC_NULL);
        EC_T_BOOL bNew = EC_FALSE;
        for (CEcBusSlave* p = m_poDcm->GetBusSlaveBusTimeRef(); p != EC_NULL; p = p->m_pNext) {
            if (WantsDcNotInitialized(p)) {
                // From here on a new clock counts as set. This comes after its offset, delay and
                // loop settings were answered, so a run that ended earlier leaves it unmarked and
                // the next one takes it up again. The mark must not move ahead of those steps,
                // because their walks choose the slaves by it.
                p->m_bDcInitialized = true;
                bNew                = EC_TRUE;
            }
        }
        CEcDcmMasterRefClock* pMasterRef = MasterRefClock();
        if (pMasterRef != EC_NULL) {
            pMasterRef->SetMasterTime(m_qwBusTime);
        }
        // The burst is meant for clocks that have just been set. If there is none, the step is
        // skipped and the running clocks keep following the cyclic distribution.
        SetState(bNew ? ecdcsm_armwburst_send : ecdcsm_armwburst_done);
        return bNew ? EC_FALSE : EC_TRUE;
    }
    case ecdcsm_armwburst_send:
        return SendBurst();
    case ecdcsm_armwburst_wait:
        if (m_dwEcatCmdPending != 0) {
            return EC_FALSE;
        }
        // Passes EC_FALSE, as a lost burst frame is not worth a repeat: the many others carry the
        // time as well. An error or a cancel still ends the run between two portions.
        if (!DoneChecks(EC_FALSE)) {
            return EC_FALSE;
        }
        SetState((m_dwBurstCycles != 0) ? ecdcsm_armwburst_send : ecdcsm_armwburst_done);
        return EC_TRUE;
    case ecdcsm_armwburst_done:
        if (!DoneChecks(EC_FALSE)) {
            return EC_FALSE;
        }
        NextState();
        return EC_TRUE;
    case ecdcsm_waitforinsync:
        WaitForInSync();
        // WaitForInSync has no return value, so a changed state is the sign that the wait or the
        // run is over and the loop can go on.
        return (m_eCurState != ecdcsm_waitforinsync) ? EC_TRUE : EC_FALSE;
    case ecdcsm_dcinit:
    case ecdcsm_dctopologychanged:
        if (m_dwDCResult == EC_E_BUSY) {
            m_dwDCResult = EC_E_NOERROR;
            if (m_eCurState == ecdcsm_dcinit) {
                m_bDCInitialized = EC_TRUE;
            }
        } else if (m_dwDCResult == EC_E_SLAVE_ERROR) {
            ResumeClocksThatStayed();
        }
        if (m_bNoDCSlaveWasConnected) {
            DcmProcess(EC_FALSE, 0, 0);
        }
        m_bContinuousMeasuringActive = EC_TRUE;
        if (m_eCurState == ecdcsm_dctopologychanged) {
            m_bInSyncNotifyActive = EC_TRUE;
        }
        EndRun();
        return EC_FALSE;
    case ecdcsm_dccontinuousmeasuring:
        if (m_dwDCResult == EC_E_BUSY) {
            m_dwDCResult = EC_E_NOERROR;
        }
        EndRun();
        return EC_FALSE;
    default:
        break;
    }
    // Must come after the first switch and before the second, whose default treats what is left as
    // a _done state. A new state that is no _done therefore needs its own case, or it would be
    // skipped as finished.
    if (IsRedStep(m_eCurState)) {
        return RedStepState();
    }
    /* the waits of the common pattern, and the dones with their checks */
    switch (m_eCurState) {
    case ecdcsm_clearsystimevalues_wait:
    case ecdcsm_readrecvtimes_wait:
    case ecdcsm_writesystimevalues_wait:
    case ecdcsm_writepropagdelays_wait:
    case ecdcsm_configdccontrollers1_wait:
    case ecdcsm_configdccontrollers2_wait:
    case ecdcsm_readreferencetime_wait:
    case ecdcsm_startbustime64emul_wait:
    case ecdcsm_dcmreadpulselength_wait:
        return WaitStep();
    default:
        /* the remaining _done states: error, cancel and retry checks, then the next step */
        if (!DoneChecks(EC_TRUE)) {
            return EC_FALSE;
        }
        NextState();
        return EC_TRUE;
    }
}

/* ---- answers ------------------------------------------------------------------------------------------ */

EC_T_VOID CEcDistributedClocks::KeepRefusedCmd(ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    const EC_T_BYTE byCmd = (EC_T_BYTE)EcCmdHdrGetCmd(pEcCmdHeader);
    // Only commands addressed to one station are kept, since a broadcast names no slave that could
    // have refused it. A later refusal overwrites an earlier one, so the last one remains.
    if ((byCmd != EC_CMD_TYPE_FPRD) && (byCmd != EC_CMD_TYPE_FPWR)) {
        return;
    }
    m_bStepRefused       = EC_TRUE;
    m_oRefusedCmd.byCmd  = byCmd;
    m_oRefusedCmd.wAdp   = EcCmdHdrGetAdp(pEcCmdHeader);
    m_oRefusedCmd.wAdo   = EcCmdHdrGetAdo(pEcCmdHeader);
    // Limited to the size of the buffer, because the length comes from the datagram and may be
    // larger than what is kept.
    m_oRefusedCmd.wLen   = EC_MIN(EcCmdHdrGetLen(pEcCmdHeader), (EC_T_WORD)sizeof(m_oRefusedCmd.abyData));
    /* a write comes back with the data it carried */
    memcpy(m_oRefusedCmd.abyData, EcDgramData(pEcCmdHeader), m_oRefusedCmd.wLen);
}

EC_T_VOID CEcDistributedClocks::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    if ((dwResult == EC_E_NOERROR) && (pEcCmdHeader != EC_NULL)) {
        const EC_T_WORD  wLen   = EcCmdHdrGetLen(pEcCmdHeader);
        const EC_T_WORD  wWkc   = EcDgramGetWkc(pEcCmdHeader);
        const EC_T_WORD  wAdp   = EcCmdHdrGetAdp(pEcCmdHeader);
        const EC_T_BYTE* pbyData = EcDgramData(pEcCmdHeader);
        // An answer is counted only while the wait of its own step is current. One that arrives
        // late, after the machine has moved on, cannot complete another step. It still passes
        // through the bookkeeping at the end.
        const ECDCSM_T_DCSTATES s = m_eCurState;
        /* an answer shorter than asked for is not taken: the step repeats */
        EC_T_BOOL bCounted = EC_FALSE;
        switch (dwInvokeId) {
        case INVOKE_ID_DC_CLEARSYSTIME:
            if (EcCmdHdrGetCmd(pEcCmdHeader) == EC_CMD_TYPE_FPRD) {
                bCounted = ((s == ecdcsm_clearsystimevalues_wait) && (wWkc == 1) && (wLen >= C_wSysTimeValuesLen))
                               ? ReadBackSysTimeValues(BusSlaveByStation(wAdp), pbyData)
                               : EC_FALSE;
            } else {
                // The working counter is not looked at, since the broadcast is answered by as many
                // slaves as took it and no fixed value can be expected. The write to a single new
                // clock is accepted in the same way.
                bCounted = (s == ecdcsm_clearsystimevalues_wait) ? EC_TRUE : EC_FALSE;
            }
            break;
        case INVOKE_ID_DC_READRECVTIMES: {
            CEcBusSlave* pBusSlave = BusSlaveByStation(wAdp);
            if ((s != ecdcsm_readrecvtimes_wait) || (pBusSlave == EC_NULL)) {
                break;
            }
            // Working counter 0 is a valid answer here: the slave has no such registers to read.
            // Counting it and clearing the flag lets the step complete, while treating it as
            // missing would repeat the read until the run failed. An answer with counter 1 but too
            // few bytes is not counted and leaves the flag as it is.
            if (wWkc == 0) {
                pBusSlave->ChangeFlagField(0, EC_BSFLAG_RECV_TIMES_READABLE);
                bCounted = EC_TRUE;
            } else if ((wWkc == 1) && (wLen >= EC_BS_RECVTIMES_LEN)) {
                pBusSlave->ChangeFlagField(EC_BSFLAG_RECV_TIMES_READABLE, 0);
                pBusSlave->SetRecvTimes(pbyData, EC_FALSE);
                bCounted = EC_TRUE;
            }
            break;
        }
        case INVOKE_ID_DC_PULSELENGTH:
            if ((s == ecdcsm_dcmreadpulselength_wait) && (wWkc == 1) && (wLen >= 2)) {
                m_poDcm->m_dwRefPulseLength = EcGetWord(pbyData);
                bCounted                    = EC_TRUE;
            }
            break;
        case INVOKE_ID_DC_BURST:
            bCounted = (s == ecdcsm_armwburst_wait) ? EC_TRUE : EC_FALSE;
            break;
        case INVOKE_ID_DC_CONTROLLERS:
            bCounted = (((s == ecdcsm_configdccontrollers1_wait) || (s == ecdcsm_configdccontrollers2_wait)) && (wWkc == 1))
                           ? EC_TRUE
                           : EC_FALSE;
            break;
        case INVOKE_ID_DC_SYSTIMEVALUES:
            bCounted = ((s == ecdcsm_writesystimevalues_wait) && (wWkc == 1)) ? EC_TRUE : EC_FALSE;
            break;
        case INVOKE_ID_DC_PROPAGDELAYS:
            bCounted = ((s == ecdcsm_writepropagdelays_wait) && (wWkc == 1)) ? EC_TRUE : EC_FALSE;
            break;
        case INVOKE_ID_DC_REFERENCETIME:
            // Serves two steps with one variable: the reference time before the offsets are
            // computed, and the 64-bit time later. The second step clears it first, so an old
            // value cannot pass for its answer.
            if (((s == ecdcsm_readreferencetime_wait) || (s == ecdcsm_startbustime64emul_wait)) && (wWkc == 1) && (wLen >= 8)) {
                m_qwReferenceTimeBus = EcGetQword(pbyData);
                bCounted             = EC_TRUE;
            }
            break;
        case INVOKE_ID_DC_REDHANDLING:
        case INVOKE_ID_DC_JUNCTIONREDOPEN:
            bCounted = (wWkc == 1) ? RedProcessResult(dwInvokeId, wAdp, EcCmdHdrGetAdo(pEcCmdHeader), wLen, pbyData)
                                   : EC_FALSE;
            break;
        case INVOKE_ID_DC_SYNCWINDOW:
            if ((wWkc == 1) && (wLen >= 4)) {
                // Not counted as an answer of a step, because the read is not part of one. It is
                // kept out of the refusal handling below for the same reason.
                RefreshSyncWindowMonitoring(wAdp, EcGetDword(pbyData));
            }
            break;
        default:
            break;
        }
        if (bCounted) {
            m_dwEcatCmdProcessed++;
        } else if (dwInvokeId != INVOKE_ID_DC_SYNCWINDOW) {
            m_wStationNotAnswered = wAdp;
            // Remembers that the frame came back but no slave took the datagram. Together with
            // m_dwStepLost, which counts frames that did not come back, this lets DoneChecks tell
            // a refusal from a timeout.
            if (wWkc == 0) {
                KeepRefusedCmd(pEcCmdHeader);
            }
        }
    } else if ((pEcCmdHeader != EC_NULL) && (dwInvokeId != INVOKE_ID_DC_BURST)) {
        m_wStationNotAnswered = EcCmdHdrGetAdp(pEcCmdHeader);
        m_dwStepLost++;
    }
    // These answers leave before the pending count is lowered. Letting them through would take off
    // datagrams of the running step, and its wait would end too early.
    if ((dwInvokeId == INVOKE_ID_DC_REDOPENCLOSE) || (dwInvokeId == INVOKE_ID_DC_SYSTIME_FILLER)) {
        return;
    }
    if ((dwResult != EC_E_NOERROR) && (dwInvokeId == INVOKE_ID_DC_BURST) && m_bBulkInLinkLayer) {
        /* the repeated frame does not come back datagram by datagram */
        m_dwEcatCmdPending = 0;
        return;
    }
    // The counter may already be 0, as ResetStepCounters clears it while a late answer is still on
    // its way. Lowering it then would wrap to 0xFFFFFFFF, and WaitStep would go on waiting for
    // answers that do not come.
    if (m_dwEcatCmdPending != 0) {
        m_dwEcatCmdPending--;
    }
}
