/*
 * CQuorInterface: the master control state machine. One run per master timer
 * job works the oldest listed order as far as it gets without waiting; bus
 * events reported by the master core become internal orders worked before the
 * waiting API orders.
 */
#include "EcIfMcSmOrders.h"

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcSdoServ.h"
#include "EcSlave.h"
#include "EcText.h"

namespace {

// Turns each order type into a target state and steps the machine towards it. Run first lists new
// orders, then cancels expired or withdrawn ones, lets bus events put an internal order in front,
// picks the oldest order and steps until a step has to wait. State that outlives a run sits in the
// interface's descriptor and in the order itself; CMcSmRun holds just what one run needs. A step
// stores its outcome as the order's result, where EC_E_BUSY stands for "still in work", and
// AfterLoop reads that result and the current state to finish, fail or keep the order.
const EC_T_DWORD C_dwSlaveErrRetryMs = 1000;

/* target state of an order type; UNKNOWN for a type the machine does not know */
EC_T_MCSM_STATE OrderTarget(const EC_T_MCSM_ORDER* poOrder)
{
    // Several types may share a target: the three scan types all end in SB_DONE, so StepStartSb
    // has to look at the order type again to tell an accept order from a plain scan. A state
    // request brings its target along in the order. PickOrder rejects UNKNOWN with a fatal error,
    // so a new order type needs a case here as well as one in StepStart.
    switch (poOrder->eMcSmOrderType) {
    case eMcSmOrderType_REQ_MASTER_STATE:
        return poOrder->eMcSmReqState;
    case eMcSmOrderType_REQ_SB:
    case eMcSmOrderType_REQ_SB_FOR_GENERATE_ENI:
    case eMcSmOrderType_SB_ACCEPT_TOPOLOGY_CHANGE:
        return eEcatMcSmState_SB_DONE;
    case eMcSmOrderType_TOPOLOGY_CHANGE:
        return eEcatMcSmState_TOPOCHANGE_DONE;
    case eMcSmOrderType_HC_ACCEPT_TOPOLOGY_CHANGE:
        return eEcatMcSmState_ACCEPTTOPOCHANGE_DONE;
    case eMcSmOrderType_PORTOPERATION:
        return eEcatMcSmState_PORTOPERATION_DONE;
    case eMcSmOrderType_EEP_OPERATION:
        return eEcatMcSmState_EEPROMOP_DONE;
    case eMcSmOrderType_REQ_DLSTATUS_IST:
        return eEcatMcSmState_DLSTATUS_IST_DONE;
    case eMcSmOrderType_REQ_ALSTATUS_REFRESH:
        return eEcatMcSmState_ALSTATUS_REFRESH_DONE;
    case eMcSmOrderType_REQ_EXTENDED_CONFIG:
        return eEcatMcSmState_EXTENDED_CONFIG_DONE;
    case eMcSmOrderType_REQ_SLAVE_IDENTIFICATION:
        return eEcatMcSmState_SLAVE_IDENTIFICATION_DONE;
    case eMcSmOrderType_REQ_SLAVE_STATE:
        return eEcatMcSmState_SLAVE_STATE_DONE;
    default:
        return eEcatMcSmState_UNKNOWN;
    }
}

EC_T_BOOL IsMasterStateTarget(EC_T_MCSM_STATE eState)
{
    // These four targets are the ones reached through TRANSITION, possibly after a bus scan;
    // StepStart sends the other targets straight to a start state of their own.
    return ((eState == eEcatMcSmState_MASTER_INIT_DONE) || (eState == eEcatMcSmState_MASTER_PREOP_DONE) ||
            (eState == eEcatMcSmState_MASTER_SAFEOP_DONE) || (eState == eEcatMcSmState_MASTER_OP_DONE))
               ? EC_TRUE
               : EC_FALSE;
}

/* one run's working set */
class CMcSmRun
{
public:
    // The master pointer is copied once per run, so it has to be valid when the run begins: the
    // bus events and the steps use it without a null check.
    explicit CMcSmRun(CQuorInterface& oIf)
        : m_oIf(oIf), m_d(oIf.m_oVelEcatDesc), m_poMaster(oIf.m_oVelEcatDesc.poMaster), m_poOrder(EC_NULL)
    {
    }

    EC_T_VOID Run();

private:
    EC_T_VOID TakeNewOrders();
    EC_T_VOID CancelAndTimeOut();
    /* FALSE: the run ends here with the machine idle */
    EC_T_BOOL HandleBusEvents();
    EC_T_VOID MakeInternalOrder(EC_T_MCSM_ORDER_TYPE eType, const EC_T_CHAR* szMsg);
    EC_T_BOOL IsInternalOrder(const EC_T_MCSM_ORDER* po) const
    {
        // An order is told apart by the free FIFO it goes back to, not by its type, because an
        // application may request types that the machine also makes for itself.
        return (po->pFreeMcSmOrderFifo == m_d.pFreeMcSmOrderFifoInternal) ? EC_TRUE : EC_FALSE;
    }
    /* TRUE: the oldest order is an application's that waits while the order started last was internal */
    EC_T_BOOL ApiOrderWaitsItsTurn(const EC_T_MCSM_ORDER* poOldest) const;
    /* FALSE: nothing to step this run */
    EC_T_BOOL PickOrder();
    // Leaves m_poOrder set if the machine must still step the order, and null if the run is over
    // for it; PickOrder turns that into its return value.
    EC_T_VOID CancelingOrder();
    /* one step; TRUE: continue stepping */
    EC_T_BOOL Step();
    EC_T_BOOL StepStart();
    EC_T_BOOL StepStartSb();
    /* a bus-topology or hot-connect run: pending, or released with its result and on to eDone */
    EC_T_BOOL StepWait(EC_T_DWORD (CZentrel::*pfnWait)(), EC_T_DWORD (CZentrel::*pfnRelease)(EC_T_DWORD),
                       EC_T_MCSM_STATE eDone);
    EC_T_BOOL StepWaitSb(EC_T_MCSM_STATE eDone)
    {
        return StepWait(&CZentrel::WaitForBTStateMachine, &CZentrel::ReleaseBTStateMachine, eDone);
    }
    EC_T_BOOL StepWaitHc(EC_T_MCSM_STATE eDone)
    {
        return StepWait(&CZentrel::WaitForHCStateMachine, &CZentrel::ReleaseHCStateMachine, eDone);
    }
    EC_T_BOOL StepSbDone();
    EC_T_BOOL StepTransition();
    EC_T_BOOL StepWaitMaster(EC_T_STATE eExpected, EC_T_MCSM_STATE eDone);
    EC_T_BOOL StepMasterDone();
    EC_T_BOOL StepStartBt(EC_T_DWORD (CZentrel::*pfnStart)(), EC_T_MCSM_STATE eWait, EC_T_MCSM_STATE eDone);
    EC_T_BOOL StepSlaveIdentification();
    EC_T_BOOL StepSlaveIdentificationDone();
    EC_T_BOOL StepSlaveState();
    EC_T_BOOL StepStartEEPRomOp();
    EC_T_BOOL StepWaitEEPRomOp();
    EC_T_BOOL StepEEPRomOpDone();
    EC_T_BOOL StepStartPortOp();
    EC_T_BOOL StepWaitPortOp();
    EC_T_BOOL StepPortOpDone();
    /* the configuration extension: the interface's request of the order's context worked; the interface serves
     * the requests the machine hands back to it while the machine waits */
    EC_T_BOOL StepStartExtendedConfig();
    EC_T_BOOL StepWaitExtendedConfig();
    EC_T_BOOL StepExtendedConfigDone();
    /* the scan's free records and scratch area exchanged with those of the extension's context */
    EC_T_VOID SwapExtensionPool(EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt);
    /* an EEPROM operation without accessor: 0x98110001, on to eDone */
    EC_T_BOOL StepNotSupported(EC_T_MCSM_STATE eDone);
    EC_T_BOOL Fail(EC_T_DWORD dwResult);
    // Returns bContinue unchanged, so a step can end with it: TRUE steps again within this run,
    // FALSE leaves the new state to the next run.
    EC_T_BOOL Goto(EC_T_MCSM_STATE eNext, EC_T_BOOL bContinue);
    /* eOld: the master state before the step */
    EC_T_VOID AfterStep(EC_T_STATE eOld);
    EC_T_VOID AfterLoop();
    EC_T_DWORD Result() const { return m_poOrder->dwMcSmLastErrorStatus; }
    EC_T_VOID  SetResult(EC_T_DWORD dwResult) { McSmOrderSetResult(&m_d, m_poOrder, dwResult); }

    CQuorInterface&   m_oIf;
    EC_T_VELECATDESC& m_d;
    CZentrel*         m_poMaster;
    // Set by PickOrder before the first step; the steps use it without a check. CancelingOrder
    // nulls it for an order that is finished or parked.
    EC_T_MCSM_ORDER*  m_poOrder;
    // Set by StepWaitMaster when it has just read the master state itself, so AfterStep doesn't
    // read it a second time for the same step. AfterStep resets it.
    EC_T_BOOL         m_bMasterStateSet = EC_FALSE;
};

EC_T_VOID CMcSmRun::Run()
{
    // New orders are listed before the cancel pass, so an order that is already withdrawn or
    // expired when it arrives is dealt with in this run and never becomes the one that is started.
    TakeNewOrders();
    CancelAndTimeOut();
    if (HandleBusEvents() && PickOrder()) {
        EC_T_BOOL bContinue = EC_TRUE;
        while (bContinue) {
            // Taken anew for each step: one run can pass several states, and AfterStep reports a
            // change as the pair of states before and after that single step.
            const EC_T_STATE eOld = m_d.eMasterState;
            bContinue             = Step();
            AfterStep(eOld);
        }
        AfterLoop();
    }
    // Asked again after the steps, since they may have finished the order that made the machine
    // busy. An order that reached the FIFO in the meantime is not listed yet; the next run takes
    // it.
    const EC_T_BOOL bBusy = (McSmPendingOldest(&m_d) != EC_NULL) ? EC_TRUE : EC_FALSE;
    if (!bBusy) {
        // With nothing listed, the states go back to UNKNOWN, so the target of a finished order
        // can't be taken for one still in work.
        m_d.EMcSmCurrState = eEcatMcSmState_UNKNOWN;
        m_d.EMcSmReqState  = eEcatMcSmState_UNKNOWN;
    }
    // The busy flag is written under the same lock as in TakeNewOrders and MakeInternalOrder, so
    // whoever holds the lock sees the flag and the FIFOs in a consistent state.
    EcWordLock(&m_d.bMcSmOrderPoolLocked);
    m_d.bMcSmBusy = bBusy;
    EcWordUnlock(&m_d.bMcSmOrderPoolLocked);
}

EC_T_VOID CMcSmRun::TakeNewOrders()
{
    for (;;) {
        EC_T_MCSM_ORDER* poNew = EC_NULL;
        EcWordLock(&m_d.bMcSmOrderPoolLocked);
        // The lock is held for one removal at a time and released before the list work below,
        // which keeps the time short for callers that are adding orders.
        const EC_T_BOOL bTaken = m_d.pNewPendingMcSmOrderFifo->RemoveNoLock(poNew);
        if (bTaken) {
            /* listed before the FIFO looks empty to a waiter */
            m_d.bMcSmBusy = EC_TRUE;
        }
        EcWordUnlock(&m_d.bMcSmOrderPoolLocked);
        if (!bTaken) {
            return;
        }
        if (poNew->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) {
            /* a request for a lower state ends the older requests for higher ones */
            for (EC_T_MCSM_ORDER* po = McSmPendingOldest(&m_d); po != EC_NULL;) {
                // The newer neighbour is fetched before the cancel, because cancelling may change
                // the order's place in the list.
                EC_T_MCSM_ORDER* poNext = McSmPendingNewer(&m_d, po);
                // The comparison is strict. A new request for PREOP cancels listed requests for
                // SAFEOP and OP, but leaves an older PREOP or INIT request in place to be worked
                // first.
                if ((po->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) && (po->eReqState > poNew->eReqState)) {
                    McSmOrderSetResult(&m_d, po, EC_E_CANCEL);
                    m_oIf.McSmOrderCancel(po);
                }
                po = poNext;
            }
        }
        McSmPendingInsertNewest(&m_d, poNew);
    }
}

EC_T_VOID CMcSmRun::CancelAndTimeOut()
{
    for (EC_T_MCSM_ORDER* po = McSmPendingOldest(&m_d); po != EC_NULL;) {
        EC_T_MCSM_ORDER* poNext = McSmPendingNewer(&m_d, po);
        // An order that is already being cancelled keeps its first result. Without this check its
        // elapsed timer would match again in every run, and a result refined in CancelingOrder,
        // such as the DC time-out, would be overwritten.
        if (po->eOrderState != eEcatOrderState_Canceling) {
            // A withdrawal is tested before the time-out, so an order that is both withdrawn and
            // expired reports EC_E_CANCEL.
            if (EcWordLoad(&po->bCancel)) {
                McSmOrderSetResult(&m_d, po, EC_E_CANCEL);
                m_oIf.McSmOrderCancel(po);
            } else if (po->oTimeout.IsElapsed()) {
                McSmOrderSetResult(&m_d, po, EC_E_TIMEOUT);
                m_oIf.McSmOrderCancel(po);
            }
        }
        po = poNext;
    }
}

EC_T_BOOL CMcSmRun::HandleBusEvents()
{
    EC_T_MCSM_ORDER* poOldest = McSmPendingOldest(&m_d);
    // Without active jobs the event flags are left alone and no internal order is made; listed
    // orders are still stepped.
    if (!EcWordLoad(&m_d.bJobsActive)) {
        return (poOldest != EC_NULL) ? EC_TRUE : EC_FALSE;
    }
    CEcBusTopology* poTopo = m_poMaster->m_pBusTopology;
    // With no topology object, or while its port operations are disabled, events are not
    // evaluated, but the oldest order still gets its step.
    if ((poTopo == EC_NULL) || !poTopo->m_bPortOperationsEnabled) {
        return EC_TRUE;
    }
    EC_T_BOOL bTopoChange = poTopo->IsTopologyChangedDetected();
    // A change detected while the master's device state is unknown is dropped here, flag included,
    // so it makes no order now or in a later run.
    if (bTopoChange && (m_poMaster->m_wCurMasterDeviceState == DEVICE_STATE_UNKNOWN)) {
        poTopo->m_bTopologyChanged = EC_FALSE;
        bTopoChange                = EC_FALSE;
    }
    const EC_T_BOOL bDlStatus = m_poMaster->m_bDLStatusIRQ;
    const EC_T_BOOL bAlStatus = m_poMaster->m_bALStatusIRQ;
    EC_T_BOOL       bSlaveErr = EC_FALSE;
    if (m_poMaster->m_bSlaveErrorDetected) {
        /* at most one refresh per second for slave errors that stay */
        CEcTimer* poRetry = m_d.poMcSlaveErrAckRetryTimeout;
        if (!poRetry->IsStarted() || poRetry->IsElapsed()) {
            poRetry->Start(C_dwSlaveErrRetryMs);
            bSlaveErr = EC_TRUE;
        }
    }
    if (!bTopoChange && !bDlStatus && !bAlStatus && !bSlaveErr) {
        return EC_TRUE;
    }
    // Checked before anything is interrupted or created, so the waiting order is picked in this
    // same run; after it has started, the turn passes back to the events.
    if (ApiOrderWaitsItsTurn(poOldest)) {
        return EC_TRUE;
    }
    // Only a topology change interrupts, and only a state request. While that request waits for
    // its bus scan it is left alone, because the scan still occupies the bus-topology machine. An
    // interrupted order stays listed; the internal order goes in front of it, and PickOrder
    // resumes it from START once it is the oldest again.
    if ((poOldest != EC_NULL) && (poOldest->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) &&
        ((poOldest->eOrderState == eEcatOrderState_Running) || (poOldest->eOrderState == eEcatOrderState_Canceling)) &&
        bTopoChange && (m_d.EMcSmCurrState != eEcatMcSmState_WAIT_SB)) {
        McSmOrderSetState(&m_d, poOldest, eEcatOrderState_Interrupted);
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Interrupt order %s (Id=%d, RetryCnt=%d)\n",
                  EcMcSmOrderString(poOldest->eMcSmOrderType), (int)poOldest->dwOrderId, (int)poOldest->dwRetryCnt);
    } else if ((poOldest != EC_NULL) && ((poOldest->eOrderState == eEcatOrderState_Running) ||
                                         (poOldest->eOrderState == eEcatOrderState_Canceling))) {
        /* an order that is being cancelled may still hold what the event's order needs (a scan it started):
         * put in front of it, that order would fail at once, and again at every event */
        return EC_TRUE;
    }
    // One order is made per run, in a fixed order of precedence. If a topology change and a DL
    // status interrupt come together, the topology order is made first; m_bDLStatusIRQ stays set
    // and is looked at again in a later run.
    if (bTopoChange) {
        MakeInternalOrder(eMcSmOrderType_TOPOLOGY_CHANGE, "McSm: new topology change detected\n");
    } else if (bDlStatus) {
        MakeInternalOrder(eMcSmOrderType_REQ_DLSTATUS_IST, "McSm: DL Status interrupt detected\n");
    } else if (bSlaveErr) {
        // The slave-error flag stays set until the refresh is done and is cleared in the
        // ALSTATUS_REFRESH_DONE step, unlike the AL interrupt flag, which is cleared here as the
        // order is made.
        MakeInternalOrder(eMcSmOrderType_REQ_ALSTATUS_REFRESH, "McSm: New slave error detected\n");
    } else {
        m_poMaster->m_bALStatusIRQ = EC_FALSE;
        MakeInternalOrder(eMcSmOrderType_REQ_ALSTATUS_REFRESH, "McSm: AL Status interrupt detected\n");
    }
    return EC_TRUE;
}

EC_T_BOOL CMcSmRun::ApiOrderWaitsItsTurn(const EC_T_MCSM_ORDER* poOldest) const
{
    /* internal orders and waiting API orders take turns, so events that come back every cycle cannot hold an
     * application's order back for good; the events stay flagged until the next run */
    return ((poOldest != EC_NULL) && m_d.bMcSmInternalOrderLast && !IsInternalOrder(poOldest) &&
            ((poOldest->eOrderState == eEcatOrderState_Pending) || (poOldest->eOrderState == eEcatOrderState_Interrupted)))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_VOID CMcSmRun::MakeInternalOrder(EC_T_MCSM_ORDER_TYPE eType, const EC_T_CHAR* szMsg)
{
    EC_T_MCSM_ORDER* po = EC_NULL;
    EcWordLock(&m_d.bMcSmOrderPoolLocked);
    // Internal orders have a free FIFO of their own, so application orders can't use them up. If
    // it is empty, no order is made in this run.
    const EC_T_BOOL bTaken = m_d.pFreeMcSmOrderFifoInternal->RemoveNoLock(po);
    if (bTaken) {
        McSmOrderFill(&m_d, po, eType, EC_TRUE, eEcatState_UNKNOWN, eEcatMcSmState_UNKNOWN);
        // Stopped so that waiting costs an internal order none of its time; PickOrder sees the
        // timer not started and starts it with the default time-out.
        po->oTimeout.Stop();
        McSmOrderCountBusScan(&m_d, po, 1);
        m_d.bMcSmBusy = EC_TRUE;
    }
    EcWordUnlock(&m_d.bMcSmOrderPoolLocked);
    if (bTaken) {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s", szMsg);
        // Inserted as the oldest, in front of all waiting orders, so that PickOrder takes it up
        // later in this same run.
        McSmPendingInsertOldest(&m_d, po);
    }
}

EC_T_BOOL CMcSmRun::PickOrder()
{
    m_poOrder = McSmPendingOldest(&m_d);
    if (m_poOrder == EC_NULL) {
        return EC_FALSE;
    }
    switch (m_poOrder->eOrderState) {
    case eEcatOrderState_Pending: {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Start order %s (Id=%d)\n",
                  EcMcSmOrderString(m_poOrder->eMcSmOrderType), (int)m_poOrder->dwOrderId);
        // The target is worked out before the order is marked running, so an unknown type is
        // finished with an error and the machine's states are left untouched.
        const EC_T_MCSM_STATE eTarget = OrderTarget(m_poOrder);
        if (eTarget == eEcatMcSmState_UNKNOWN) {
            EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Internal Error - Invalid event %d\n",
                      (int)m_poOrder->eMcSmOrderType);
            SetResult(EC_E_MCSM_FATAL_ERROR);
            m_oIf.McSmOrderFinish(m_poOrder);
            return EC_FALSE;
        }
        /* its waiter may withdraw it up to here (under the same lock): a withdrawn order is not started */
        EcWordLock(&m_d.bMcSmOrderPoolLocked);
        const EC_T_BOOL bWithdrawn = EcWordLoad(&m_poOrder->bCancel);
        if (!bWithdrawn) {
            m_poOrder->eOrderState           = eEcatOrderState_Running;
            // EC_E_BUSY marks an order without an outcome. AfterLoop takes any other result
            // outside the target state as a failure, so this must be in place before the first
            // step.
            m_poOrder->dwMcSmLastErrorStatus = EC_E_BUSY;
        }
        EcWordUnlock(&m_d.bMcSmOrderPoolLocked);
        if (bWithdrawn) {
            SetResult(EC_E_CANCEL);
            m_oIf.McSmOrderCancel(m_poOrder);
            return EC_FALSE;
        }
        // A timer that already runs counts from when the order was given and is kept; the default
        // is for orders that come without one, such as the internal ones.
        if (!m_poOrder->oTimeout.IsStarted()) {
            m_poOrder->oTimeout.Start(m_d.dwOrderTimeout);
        }
        m_d.EMcSmCurrState         = eEcatMcSmState_START;
        m_d.EMcSmReqState          = eTarget;
        m_d.bMcSmInternalOrderLast = IsInternalOrder(m_poOrder);
        // Other order types leave the last requested master state as it is. AfterStep compares it
        // with the real state, and a scan or EEPROM order must not change what the application
        // asked for.
        if (m_poOrder->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) {
            m_d.EMcSmReqMasterOpState = m_poOrder->eReqState;
        }
        return EC_TRUE;
    }
    case eEcatOrderState_Running:
        return EC_TRUE;
    case eEcatOrderState_Interrupted:
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Resume order %s (Id=%d, RetryCnt=%d)\n",
                  EcMcSmOrderString(m_poOrder->eMcSmOrderType), (int)m_poOrder->dwOrderId,
                  (int)m_poOrder->dwRetryCnt);
        // A resumed order starts over from START, but keeps the master state it reached. A request
        // for OP interrupted in SAFEOP goes on through TRANSITION to REQ_MASTER_OP, provided the
        // last scan result still allows it; after a failed topology change, StepStart scans again
        // first.
        McSmOrderSetState(&m_d, m_poOrder, eEcatOrderState_Running);
        m_poOrder->dwRetryCnt++;
        m_d.EMcSmCurrState         = eEcatMcSmState_START;
        m_d.EMcSmReqState          = OrderTarget(m_poOrder);
        m_d.EMcSmReqMasterOpState  = m_poOrder->eReqState;
        // HandleBusEvents interrupts just state requests, so a resumed order counts as the
        // application's turn, and the next event may go in front again.
        m_d.bMcSmInternalOrderLast = EC_FALSE;
        return EC_TRUE;
    case eEcatOrderState_Canceling:
        CancelingOrder();
        return (m_poOrder != EC_NULL) ? EC_TRUE : EC_FALSE;
    case eEcatOrderState_Finished:
        m_oIf.McSmOrderFinish(m_poOrder);
        return EC_FALSE;
    default:
        SetResult(EC_E_MCSM_FATAL_ERROR);
        m_oIf.McSmOrderFinish(m_poOrder);
        return EC_FALSE;
    }
}

/* a cancelled order ends once what it started has stopped; m_poOrder stays set when the machine steps on */
EC_T_VOID CMcSmRun::CancelingOrder()
{
    EC_T_BOOL bFinish = EC_TRUE;
    if (m_poOrder->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) {
        // A time-out is made more precise while the cause can still be read: the master's logical
        // state tells whether the request got stuck waiting for DC or for DCM. This has to come
        // before the master is stable again and the order is finished.
        if ((Result() == EC_E_TIMEOUT) && m_poMaster->m_bMasterTimerEnabled) {
            if (m_poMaster->m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DC_I_P) {
                SetResult(EC_E_TIMEOUT_WAITING_FOR_DC);
            } else if (m_poMaster->m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DCM_P_S_BEFORE) {
                SetResult(EC_E_TIMEOUT_WAITING_FOR_DCM);
            }
        }
        // The scan is asked to stop, but the order stays set: StepWaitSb must still see the scan
        // end and release the bus-topology machine, which can take several runs.
        if (m_d.EMcSmCurrState == eEcatMcSmState_WAIT_SB) {
            m_poMaster->CancelBTStateMachine();
            return;
        }
        // The master's own state machine must come to rest before the order ends, otherwise the
        // next state request would start on a machine that is still moving.
        if (!m_poMaster->m_bStateMachIsStable) {
            /* parked: tried again at the next run */
            m_d.EMcSmCurrState = eEcatMcSmState_START;
            m_d.EMcSmReqState  = eEcatMcSmState_START;
            bFinish            = EC_FALSE;
        }
    } else if (m_poOrder->eMcSmOrderType == eMcSmOrderType_PORTOPERATION) {
        /* the run it started holds the port-operation machine until its own time-out ends it; a requester that
         * did not wait still learns the outcome */
        if (m_d.EMcSmCurrState == eEcatMcSmState_WAIT_PORTOPERATION) {
            // EC_E_NOTREADY counts as still pending, as in StepWaitPortOp. The order's result
            // stays the one set when it was cancelled; the outcome of the poll is not stored.
            const EC_T_DWORD dwRun = m_poMaster->m_oHotConnect.PollChangePort();
            bFinish                = ((dwRun != EC_E_BUSY) && (dwRun != EC_E_NOTREADY)) ? EC_TRUE : EC_FALSE;
        }
        if (bFinish) {
            StepPortOpDone();
        }
    } else if ((m_poOrder->eMcSmOrderType == eMcSmOrderType_EEP_OPERATION) && (m_poMaster->m_pEEPRom != EC_NULL)) {
        /* parked while the accessor still works on the caller's buffer (also when an internal order came in
         * between); its own time-out ends it */
        bFinish = m_poMaster->m_pEEPRom->CancelEEPROMOp();
    } else if ((m_poOrder->eMcSmOrderType == eMcSmOrderType_REQ_EXTENDED_CONFIG) &&
               (m_d.EMcSmCurrState == eEcatMcSmState_WAIT_EXTENDED_CONFIG)) {
        /* what it started (a scan into the context's records, or the interface's work on the slave arrays) must
         * end, and the records come back to the topology, before the order may; a scan is cut short */
        const EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt = m_poOrder->oContext.pConfigExtend;
        // Only a scan is cut short. For a reset or apply request the order keeps stepping in WAIT
        // until the interface has cleared its request flag. The run that reaches DONE doesn't
        // finish the order; the next one finds it out of the WAIT state and does.
        if ((pExt != EC_NULL) && pExt->bMcSmRequestBusScan) {
            m_poMaster->CancelBTStateMachine();
        }
        return;
    } else if (((m_poOrder->eMcSmOrderType == eMcSmOrderType_REQ_SB) ||
                (m_poOrder->eMcSmOrderType == eMcSmOrderType_REQ_SB_FOR_GENERATE_ENI)) &&
               (m_d.EMcSmCurrState == eEcatMcSmState_WAIT_SB)) {
        /* the run keeps the topology's start request until it is released: a scan left running would refuse
         * the next one, and a generation must not rebuild the slave pool under it */
        bFinish = (m_poMaster->WaitForBTStateMachine() != EC_E_BUSY) ? EC_TRUE : EC_FALSE;
        if (bFinish) {
            // The cancel result is handed to the release, so the scan is closed with the same
            // outcome that the order reports.
            m_poMaster->ReleaseBTStateMachine(Result());
        }
    }
    if (bFinish) {
        m_oIf.McSmOrderFinish(m_poOrder);
    }
    // Makes PickOrder return FALSE, so neither a finished nor a parked order is stepped; a parked
    // one comes back here in the next run.
    m_poOrder = EC_NULL;
}

EC_T_BOOL CMcSmRun::Goto(EC_T_MCSM_STATE eNext, EC_T_BOOL bContinue)
{
    // Going to the state already held is allowed and logs nothing. StepSlaveIdentification relies
    // on that while it polls, which would otherwise write a line in every run.
    if (eNext != m_d.EMcSmCurrState) {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: %s -> %s (%s)\n",
                  EcMcSmStateString(m_d.EMcSmCurrState), EcMcSmStateString(eNext), EcMcSmStateString(m_d.EMcSmReqState));
        m_d.EMcSmCurrState = eNext;
    }
    return bContinue;
}

EC_T_BOOL CMcSmRun::Fail(EC_T_DWORD dwResult)
{
    // Any result but EC_E_BUSY makes AfterLoop end a running order that is short of its target: a
    // state request by way of cancelling, other types at once.
    SetResult(dwResult);
    return EC_FALSE;
}

EC_T_BOOL CMcSmRun::Step()
{
    switch (m_d.EMcSmCurrState) {
    case eEcatMcSmState_START:
        return StepStart();
    case eEcatMcSmState_STOP_REQ:
        return Goto(eEcatMcSmState_WAIT_STOP, EC_TRUE);
    case eEcatMcSmState_WAIT_STOP:
        return Goto(eEcatMcSmState_STOP_DONE, EC_TRUE);
    case eEcatMcSmState_STOP_DONE:
        return (m_d.EMcSmReqState == eEcatMcSmState_STOP_DONE) ? EC_FALSE : Goto(eEcatMcSmState_START, EC_TRUE);
    case eEcatMcSmState_START_SB:
        return StepStartSb();
    case eEcatMcSmState_WAIT_SB:
        return StepWaitSb(eEcatMcSmState_SB_DONE);
    case eEcatMcSmState_SB_DONE:
        return StepSbDone();
    case eEcatMcSmState_TRANSITION:
        return StepTransition();
    case eEcatMcSmState_REQ_MASTER_INIT:
    case eEcatMcSmState_REQ_MASTER_PREOP:
    case eEcatMcSmState_REQ_MASTER_SAFEOP:
    case eEcatMcSmState_REQ_MASTER_OP: {
        static const EC_T_WORD C_awState[] = {eEcatState_INIT, eEcatState_PREOP, eEcatState_SAFEOP, eEcatState_OP};
        // The arithmetic relies on the enumeration: REQ, WAIT and DONE follow each other for INIT,
        // PREOP, SAFEOP and OP in this order. REQ_MASTER_SAFEOP lies 6 above REQ_MASTER_INIT, 6 /
        // 3 gives index 2, which is SAFEOP, and adding 1 to the current state gives
        // WAIT_MASTER_SAFEOP. Inserting an enumerator in between breaks both.
        const EC_T_DWORD       dwIdx       = (EC_T_DWORD)(m_d.EMcSmCurrState - eEcatMcSmState_REQ_MASTER_INIT) / 3u;
        m_poMaster->RequestMasterSmState(C_awState[dwIdx]);
        // Ends the run, so the master gets time to work on the request; the matching WAIT state
        // looks at it from the next run on.
        return Goto((EC_T_MCSM_STATE)(m_d.EMcSmCurrState + 1), EC_FALSE);
    }
    case eEcatMcSmState_WAIT_MASTER_INIT:
        return StepWaitMaster(eEcatState_INIT, eEcatMcSmState_MASTER_INIT_DONE);
    case eEcatMcSmState_WAIT_MASTER_PREOP:
        return StepWaitMaster(eEcatState_PREOP, eEcatMcSmState_MASTER_PREOP_DONE);
    case eEcatMcSmState_WAIT_MASTER_SAFEOP:
        return StepWaitMaster(eEcatState_SAFEOP, eEcatMcSmState_MASTER_SAFEOP_DONE);
    case eEcatMcSmState_WAIT_MASTER_OP:
        return StepWaitMaster(eEcatState_OP, eEcatMcSmState_MASTER_OP_DONE);
    case eEcatMcSmState_MASTER_INIT_DONE:
    case eEcatMcSmState_MASTER_PREOP_DONE:
    case eEcatMcSmState_MASTER_SAFEOP_DONE:
    case eEcatMcSmState_MASTER_OP_DONE:
        return StepMasterDone();
    case eEcatMcSmState_START_EEPROMOP:
        return StepStartEEPRomOp();
    case eEcatMcSmState_WAIT_EEPROMOP:
        return StepWaitEEPRomOp();
    case eEcatMcSmState_EEPROMOP_DONE:
        return StepEEPRomOpDone();
    case eEcatMcSmState_START_TOPOCHANGE:
        return StepStartBt(&CZentrel::StartHCTopologyChange, eEcatMcSmState_WAIT_TOPOCHANGE, eEcatMcSmState_TOPOCHANGE_DONE);
    case eEcatMcSmState_WAIT_TOPOCHANGE:
        return StepWaitHc(eEcatMcSmState_TOPOCHANGE_DONE);
    case eEcatMcSmState_TOPOCHANGE_DONE:
        /* the change is taken, whether hot connect could deal with it or not: left flagged, it would come
         * back as a new order in every cycle */
        m_poMaster->m_pBusTopology->m_bTopologyChanged = EC_FALSE;
        m_poMaster->m_bNotAllDevOpNotificationEnabled  = EC_TRUE;
        if (Result() != EC_E_NOERROR) {
            /* a bus hot connect did not bring back in order is scanned again, as if never scanned, before the
             * next state request: that reads every slave's state and brings them all to the requested one */
            m_poMaster->m_dwScanBusResult = EC_E_NOTREADY;
        }
        return EC_FALSE;
    case eEcatMcSmState_START_ACCCEPTTOPOCHANGE:
        return StepStartBt(&CZentrel::StartHCManualContinue, eEcatMcSmState_WAIT_ACCEPTTOPOCHANGE,
                      eEcatMcSmState_ACCEPTTOPOCHANGE_DONE);
    case eEcatMcSmState_WAIT_ACCEPTTOPOCHANGE:
        return StepWaitHc(eEcatMcSmState_ACCEPTTOPOCHANGE_DONE);
    case eEcatMcSmState_START_PORTOPERATION:
        return StepStartPortOp();
    case eEcatMcSmState_WAIT_PORTOPERATION:
        return StepWaitPortOp();
    case eEcatMcSmState_PORTOPERATION_DONE:
        return StepPortOpDone();
    case eEcatMcSmState_START_DLSTATUS_IST:
        return StepStartBt(&CZentrel::StartBTDlStatusInt, eEcatMcSmState_WAIT_DLSTATUS_IST,
                           eEcatMcSmState_DLSTATUS_IST_DONE);
    case eEcatMcSmState_WAIT_DLSTATUS_IST:
        // The DL status and AL status runs use the same bus-topology machine as a scan, so they
        // share its wait and release and differ just in the state they go on to.
        return StepWaitSb(eEcatMcSmState_DLSTATUS_IST_DONE);
    case eEcatMcSmState_DLSTATUS_IST_DONE:
        m_poMaster->m_bNotAllDevOpNotificationEnabled = EC_TRUE;
        // Cleared whatever the result, also when the start was refused. Left set, it would make
        // HandleBusEvents create the same order again and again.
        m_poMaster->m_bDLStatusIRQ                    = EC_FALSE;
        return EC_FALSE;
    case eEcatMcSmState_START_ALSTATUS_REFRESH:
        return StepStartBt(&CZentrel::StartBTAlStatusRefresh, eEcatMcSmState_WAIT_ALSTATUS_REFRESH,
                           eEcatMcSmState_ALSTATUS_REFRESH_DONE);
    case eEcatMcSmState_WAIT_ALSTATUS_REFRESH:
        return StepWaitSb(eEcatMcSmState_ALSTATUS_REFRESH_DONE);
    case eEcatMcSmState_ALSTATUS_REFRESH_DONE:
        // Cleared even if the refresh failed. An error that is flagged again brings a new refresh,
        // but not before the retry timer has elapsed.
        m_poMaster->m_bSlaveErrorDetected = EC_FALSE;
        return EC_FALSE;
    case eEcatMcSmState_START_EXTENDED_CONFIG:
        return StepStartExtendedConfig();
    case eEcatMcSmState_WAIT_EXTENDED_CONFIG:
        return StepWaitExtendedConfig();
    case eEcatMcSmState_EXTENDED_CONFIG_DONE:
        return StepExtendedConfigDone();
    case eEcatMcSmState_START_SLAVE_IDENTIFICATION:
    // Both states share one step, because the same call starts the read and polls it.
    case eEcatMcSmState_WAIT_SLAVE_IDENTIFICATION:
        return StepSlaveIdentification();
    case eEcatMcSmState_SLAVE_IDENTIFICATION_DONE:
        return StepSlaveIdentificationDone();
    case eEcatMcSmState_START_SLAVE_STATE:
        return StepSlaveState();
    // End states with nothing left to clean up: the loop stops and AfterLoop finishes a running
    // order whose target this is.
    case eEcatMcSmState_UNKNOWN:
    case eEcatMcSmState_ACCEPTTOPOCHANGE_DONE:
    case eEcatMcSmState_SLAVE_STATE_DONE:
        return EC_FALSE;
    default:
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "McSm: Internal Error - m_oVelEcatDesc.EMcSmCurrState value = %d\n", (int)m_d.EMcSmCurrState);
        return Fail(EC_E_MCSM_FATAL_ERROR);
    }
}

EC_T_BOOL CMcSmRun::StepStart()
{
    const EC_T_MCSM_STATE eTarget = m_d.EMcSmReqState;
    if (IsMasterStateTarget(eTarget)) {
        const EC_T_DWORD dwScan = m_poMaster->m_dwScanBusResult;
        // EC_E_NOTREADY stands for a bus not scanned yet, or to be scanned again after a failed
        // topology change, and forces a scan. Any other failed scan is repeated only if all slaves
        // must reach the state; otherwise the request goes on with the slaves that were found.
        if ((dwScan == EC_E_NOERROR) ||
            ((dwScan != EC_E_NOTREADY) && !m_poMaster->m_FeatureField.bAllSlavesMustReachState)) {
            return Goto(eEcatMcSmState_TRANSITION, EC_TRUE);
        }
        return Goto(eEcatMcSmState_START_SB, EC_TRUE);
    }
    switch (eTarget) {
    case eEcatMcSmState_STOP_DONE:
        return Goto(eEcatMcSmState_STOP_REQ, EC_TRUE);
    case eEcatMcSmState_SB_DONE:
        return Goto(eEcatMcSmState_START_SB, EC_TRUE);
    case eEcatMcSmState_EEPROMOP_DONE:
        return Goto(eEcatMcSmState_START_EEPROMOP, EC_TRUE);
    case eEcatMcSmState_TOPOCHANGE_DONE:
        return Goto(eEcatMcSmState_START_TOPOCHANGE, EC_TRUE);
    case eEcatMcSmState_ACCEPTTOPOCHANGE_DONE:
        return Goto(eEcatMcSmState_START_ACCCEPTTOPOCHANGE, EC_TRUE);
    case eEcatMcSmState_PORTOPERATION_DONE:
        return Goto(eEcatMcSmState_START_PORTOPERATION, EC_TRUE);
    case eEcatMcSmState_DLSTATUS_IST_DONE:
        return Goto(eEcatMcSmState_START_DLSTATUS_IST, EC_TRUE);
    case eEcatMcSmState_ALSTATUS_REFRESH_DONE:
        return Goto(eEcatMcSmState_START_ALSTATUS_REFRESH, EC_TRUE);
    case eEcatMcSmState_EXTENDED_CONFIG_DONE:
        return Goto(eEcatMcSmState_START_EXTENDED_CONFIG, EC_TRUE);
    case eEcatMcSmState_SLAVE_IDENTIFICATION_DONE:
        return Goto(eEcatMcSmState_START_SLAVE_IDENTIFICATION, EC_TRUE);
    case eEcatMcSmState_SLAVE_STATE_DONE:
        return Goto(eEcatMcSmState_START_SLAVE_STATE, EC_TRUE);
    default:
        return EC_FALSE;
    }
}

EC_T_BOOL CMcSmRun::StepStartSb()
{
    const EC_T_DWORD dwRes = (m_poOrder->eMcSmOrderType == eMcSmOrderType_SB_ACCEPT_TOPOLOGY_CHANGE)
                                 ? m_poMaster->StartBTAcceptTopologyChange()
                                 : m_poMaster->StartBTBusScan(m_poOrder->oTimeout.GetDuration());
    if (dwRes != EC_E_NOERROR) {
        SetResult(dwRes);
        // A refused start goes through SB_DONE as well, so the scan status is handled there in the
        // same way as after a scan that ran.
        return Goto(eEcatMcSmState_SB_DONE, EC_TRUE);
    }
    return Goto(eEcatMcSmState_WAIT_SB, EC_FALSE);
}

EC_T_BOOL CMcSmRun::StepStartBt(EC_T_DWORD (CZentrel::*pfnStart)(), EC_T_MCSM_STATE eWait, EC_T_MCSM_STATE eDone)
{
    const EC_T_DWORD dwRes = (m_poMaster->*pfnStart)();
    if (dwRes != EC_E_NOERROR) {
        SetResult(dwRes);
        // Going on to eDone instead of stopping here matters: the DONE steps of the event orders
        // clear the flag that caused them, also when nothing could be started.
        return Goto(eDone, EC_TRUE);
    }
    return Goto(eWait, EC_FALSE);
}

EC_T_BOOL CMcSmRun::StepWait(EC_T_DWORD (CZentrel::*pfnWait)(), EC_T_DWORD (CZentrel::*pfnRelease)(EC_T_DWORD),
                              EC_T_MCSM_STATE eDone)
{
    const EC_T_DWORD dwRes = (m_poMaster->*pfnWait)();
    if (dwRes == EC_E_BUSY) {
        return EC_FALSE;
    }
    // The release has to follow each run that ended, failed ones included, or the machine stays
    // occupied for the next order. What the release returns becomes the order's result, not the
    // value of the poll.
    const EC_T_DWORD dwReleased = (m_poMaster->*pfnRelease)(dwRes);
    /* a cancelled order keeps the result of its cancel (its time-out): the run it cut short ends as cancelled */
    if (m_poOrder->eOrderState != eEcatOrderState_Canceling) {
        SetResult(dwReleased);
    }
    return Goto(eDone, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepSbDone()
{
    const EC_T_DWORD dwRes = Result();
    // After a lost link or a topology change during the scan, its result doesn't describe the bus,
    // so no scan status is reported.
    if ((dwRes != EC_E_LINK_DISCONNECTED) && (dwRes != EC_E_BUSCONFIG_TOPOCHANGE)) {
        m_poMaster->NotifyScanBusStatus(m_poMaster->m_dwScanBusResult, m_poMaster->GetScanBusSlaveCount());
    }
    m_poMaster->m_oHotConnect.HCSmHandleGroupAddedNotification();
    if (m_d.EMcSmReqState == eEcatMcSmState_SB_DONE) {
        return EC_FALSE;
    }
    /* the scan opened a state request: its failure matters only where every slave must get there */
    if ((dwRes == EC_E_NOERROR) || (m_d.EMcSmReqMasterOpState < m_d.eMasterState) ||
        !m_poMaster->m_FeatureField.bAllSlavesMustReachState) {
        // Wipes the scan's result, since the order as a whole is still in work; AfterLoop would
        // otherwise take an error left over from the scan as the order's failure.
        SetResult(EC_E_BUSY);
    } else if (dwRes != EC_E_BUSY) {
        return EC_FALSE;
    }
    if (IsMasterStateTarget(m_d.EMcSmReqState)) {
        return Goto(eEcatMcSmState_TRANSITION, EC_TRUE);
    }
    return (m_d.EMcSmReqState == eEcatMcSmState_STOP_DONE) ? Goto(eEcatMcSmState_START, EC_TRUE) : EC_FALSE;
}

EC_T_BOOL CMcSmRun::StepTransition()
{
    EC_T_STATE eTarget;
    switch (m_d.EMcSmReqState) {
    case eEcatMcSmState_MASTER_INIT_DONE:
        eTarget = eEcatState_INIT;
        break;
    case eEcatMcSmState_MASTER_PREOP_DONE:
        eTarget = eEcatState_PREOP;
        break;
    case eEcatMcSmState_MASTER_SAFEOP_DONE:
        eTarget = eEcatState_SAFEOP;
        break;
    case eEcatMcSmState_MASTER_OP_DONE:
        eTarget = eEcatState_OP;
        break;
    default:
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSM: Internal error - Unknown EMcSmReqState = %d\n",
                  (int)m_d.EMcSmReqState);
        return Fail(EC_E_MCSM_FATAL_ERROR);
    }
    // Chooses the next state only; after each one reached, StepMasterDone comes back here. A
    // request for OP from INIT thus passes PREOP, SAFEOP and OP in three rounds, while PREOP from
    // OP takes one. An unknown master state is first brought to INIT, whatever the target.
    const EC_T_STATE eFrom = m_d.eMasterState;
    EC_T_MCSM_STATE  eNext;
    if ((eTarget == eEcatState_INIT) || (eFrom == eEcatState_UNKNOWN)) {
        eNext = eEcatMcSmState_REQ_MASTER_INIT;
    } else if (eFrom == eEcatState_INIT) {
        eNext = eEcatMcSmState_REQ_MASTER_PREOP;
    } else if ((eFrom == eEcatState_PREOP) || (eFrom == eEcatState_SAFEOP) || (eFrom == eEcatState_OP)) {
        /* upwards one state at a time, downwards directly */
        if (eTarget == eEcatState_PREOP) {
            eNext = eEcatMcSmState_REQ_MASTER_PREOP;
        } else if ((eTarget == eEcatState_SAFEOP) || (eFrom == eEcatState_PREOP)) {
            eNext = eEcatMcSmState_REQ_MASTER_SAFEOP;
        } else {
            eNext = eEcatMcSmState_REQ_MASTER_OP;
        }
    } else {
        return EC_FALSE;
    }
    return Goto(eNext, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepWaitMaster(EC_T_STATE eExpected, EC_T_MCSM_STATE eDone)
{
    // The result and the state are valid only once the machine is stable. Until then the order
    // stays busy and the step is repeated in the next run.
    if (!m_poMaster->m_bStateMachIsStable) {
        return EC_FALSE;
    }
    if (m_poMaster->m_dwMasterStateMachineResult != EC_E_NOERROR) {
        return Fail(m_poMaster->m_dwMasterStateMachineResult);
    }
    m_d.eMasterState  = m_oIf.GetMasterState();
    m_bMasterStateSet = EC_TRUE;
    // A stable master without an error that is in another state than requested has no way on from
    // here, so it counts as a fatal error, not as something to wait for.
    if (m_d.eMasterState != eExpected) {
        return Fail(EC_E_MCSM_FATAL_ERROR);
    }
    return Goto(eDone, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepMasterDone()
{
    // Reaching the target stops the loop, and AfterLoop finishes the order; any other DONE state
    // is a stop on the way to a higher one.
    if (m_d.EMcSmCurrState == m_d.EMcSmReqState) {
        return EC_FALSE;
    }
    if ((m_d.EMcSmCurrState == eEcatMcSmState_MASTER_INIT_DONE) && (m_d.EMcSmReqState == eEcatMcSmState_STOP_DONE)) {
        return Goto(eEcatMcSmState_START, EC_TRUE);
    }
    return Goto(eEcatMcSmState_TRANSITION, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepSlaveIdentification()
{
    EC_T_SLAVE_IDENTIFICATION_DESC& oDesc = m_poOrder->oContext.SlaveIdentification;
    const EC_T_DWORD dwRes = m_poMaster->m_pBusTopology->ReadSlaveIdentification(oDesc.poBusSlave, oDesc.wAdo);
    if (dwRes == EC_E_BUSY) {
        return Goto(eEcatMcSmState_WAIT_SLAVE_IDENTIFICATION, EC_FALSE);
    }
    SetResult(dwRes);
    return Goto(eEcatMcSmState_SLAVE_IDENTIFICATION_DONE, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepSlaveIdentificationDone()
{
    EC_T_SLAVE_IDENTIFICATION_DESC& oDesc = m_poOrder->oContext.SlaveIdentification;
    // Written before AfterLoop finishes the order, so a requester waiting for the finish finds the
    // value in place. The pointer is optional.
    if (oDesc.pwValue != EC_NULL) {
        *oDesc.pwValue = oDesc.poBusSlave->m_wIdentificationValue;
    }
    // A requester that waits gets the result from the order itself; the notification is for the
    // others.
    if (oDesc.dwClientId != EC_MCSM_CLIENT_WAITING) {
        m_poMaster->NotifySlaveIdentification(oDesc.dwClientId, oDesc.dwTferId, Result(), oDesc.poBusSlave);
    }
    return EC_FALSE;
}

EC_T_BOOL CMcSmRun::StepSlaveState()
{
    const EC_T_SLAVE_STATE_DESC& oDesc   = m_poOrder->oContext.SlaveState;
    EC_T_DWORD                   dwRes   = EC_E_NOTFOUND;
    // The id is an index into the configured slaves. One out of range or an empty entry leaves
    // EC_E_NOTFOUND as the result.
    if ((oDesc.dwSlaveId < m_poMaster->m_nCfgSlaveCount) && (m_poMaster->m_ppEcSlave[oDesc.dwSlaveId] != EC_NULL)) {
        dwRes = m_poMaster->m_ppEcSlave[oDesc.dwSlaveId]->SetDeviceState(oDesc.wDeviceState);
    }
    SetResult(dwRes);
    return Goto(eEcatMcSmState_SLAVE_STATE_DONE, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepStartEEPRomOp()
{
    CEcEEPRom* poEEPRom = m_poMaster->m_pEEPRom;
    if (poEEPRom == EC_NULL) {
        return StepNotSupported(eEcatMcSmState_EEPROMOP_DONE);
    }
    /* an order resumed after an internal one finds its operation prepared, or still in work */
    EC_T_EEPROM_OPERATION_DESC* pOperation = &m_poOrder->oContext.EEPRomOperation;
    EC_T_DWORD                  dwRes      = EC_E_NOERROR;
    // Preparing happens once per operation. A second preparation after an internal order came in
    // between would start over an operation that is still in work.
    if (!poEEPRom->HasPreparedOp()) {
        /* what is left of the order's time-out, which counts from the call: the order may have waited behind
         * others (a topology change) for most of it */
        const EC_T_DWORD dwLeft = m_poOrder->oTimeout.GetRemainingTime();
        // An unknown operation type marks a request to the slave's EEPROM controller instead:
        // bReset chooses between resetting the slave and reloading, both addressed by station
        // address.
        if (pOperation->eReqOperation != eEEPRomOp_Unknown) {
            dwRes = poEEPRom->PrepareOperation(pOperation, dwLeft);
        } else if (pOperation->u.Controller.bReset) {
            dwRes = m_poMaster->PrepareSlaveReset(EC_TRUE, pOperation->u.Controller.wStationAddress, dwLeft);
        } else {
            dwRes = poEEPRom->PrepareReload(EC_TRUE, pOperation->u.Controller.wStationAddress, dwLeft);
        }
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = poEEPRom->StartEEPROMOP();
    }
    if (dwRes != EC_E_NOERROR) {
        SetResult(dwRes);
        return Goto(eEcatMcSmState_EEPROMOP_DONE, EC_TRUE);
    }
    // Polled in this same run, unlike the other started operations, which are looked at from the
    // next run on.
    return Goto(eEcatMcSmState_WAIT_EEPROMOP, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepWaitEEPRomOp()
{
    const EC_T_DWORD dwRes = m_poMaster->m_pEEPRom->PollEEPROMOp();
    if ((dwRes == EC_E_BUSY) || (dwRes == EC_E_NOTREADY)) {
        return EC_FALSE;
    }
    SetResult(dwRes);
    return Goto(eEcatMcSmState_EEPROMOP_DONE, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepEEPRomOpDone()
{
    const EC_T_EEPROM_OPERATION_DESC* pOperation = &m_poOrder->oContext.EEPRomOperation;
    // Controller requests carry no operation type and are not reported here; neither are
    // operations whose requester waits for the order.
    if ((pOperation->eReqOperation != eEEPRomOp_Unknown) && (pOperation->dwClientId != EC_MCSM_CLIENT_WAITING)) {
        m_poMaster->NotifyEEPRomOperation(Result(), pOperation);
    }
    return EC_FALSE;
}

EC_T_BOOL CMcSmRun::StepStartPortOp()
{
    CEcHotConnect&            oHC        = m_poMaster->m_oHotConnect;
    EC_T_PORT_OPERATION_DESC* pOperation = &m_poOrder->oContext.PortOperation;
    EC_T_DWORD                dwRes      = EC_E_NOERROR;
    if (pOperation->eType == ePortOp_SetSlavePort) {
        /* the scans rebuild the bus slaves on this task: the target is looked up here, not on the caller's */
        pOperation->poBusSlave = m_poMaster->FindBusSlave(EC_TRUE, pOperation->wStationAddress);
        if (pOperation->poBusSlave == EC_NULL) {
            dwRes = EC_E_NOTFOUND;
        } else {
            // Read before the change is queued, as the old state can't be read back once the port
            // has been switched.
            pOperation->wPortStateOld = pOperation->poBusSlave->GetPortState();
            dwRes = oHC.QueueChangePortRequest(pOperation->wStationAddress, pOperation->wPort, pOperation->wPortChangeFlags);
        }
    }
    // Reached by all operation types; those other than SetSlavePort queue nothing here and just
    // start the port-operation machine.
    if (dwRes == EC_E_NOERROR) {
        dwRes = oHC.StartChangePort(m_poOrder->oTimeout.GetDuration());
    }
    if (dwRes != EC_E_NOERROR) {
        SetResult(dwRes);
        return Goto(eEcatMcSmState_PORTOPERATION_DONE, EC_TRUE);
    }
    return Goto(eEcatMcSmState_WAIT_PORTOPERATION, EC_FALSE);
}

EC_T_BOOL CMcSmRun::StepWaitPortOp()
{
    /* not yet taken up counts as pending too: the run's own time-out ends it */
    const EC_T_DWORD dwRes = m_poMaster->m_oHotConnect.PollChangePort();
    if ((dwRes == EC_E_BUSY) || (dwRes == EC_E_NOTREADY)) {
        return EC_FALSE;
    }
    SetResult(dwRes);
    return Goto(eEcatMcSmState_PORTOPERATION_DONE, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepPortOpDone()
{
    EC_T_PORT_OPERATION_DESC* pOperation = &m_poOrder->oContext.PortOperation;
    // Also called from CancelingOrder, where Result() is the cancel or time-out, so a requester
    // that didn't wait is told about a cancelled operation too.
    if ((pOperation->eType != ePortOp_Unknown) && (pOperation->dwClientId != EC_MCSM_CLIENT_WAITING)) {
        /* the operation's own scan may have rebuilt the bus slaves since the step started */
        pOperation->poBusSlave = m_poMaster->FindBusSlave(EC_TRUE, pOperation->wStationAddress);
        m_poMaster->NotifyPortOperation(Result(), pOperation);
    }
    return EC_FALSE;
}

// The same exchange works in both directions: the first call lends the context's records to the
// topology and keeps the topology's own in the context, the second puts both back. Calls must
// therefore come in pairs; a missing or extra one leaves the topology working on the context's
// memory.
EC_T_VOID CMcSmRun::SwapExtensionPool(EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt)
{
    CEcBusTopology* poTopo  = m_poMaster->m_pBusTopology;
    CEcBusSlave*    poFree  = poTopo->m_poBusSlavesPoolFree;
    EC_T_BYTE*      pbyMem  = poTopo->m_pbyBusSlavesMem;
    EC_T_DWORD      dwSize  = poTopo->m_dwBusSlavesMemSize;
    poTopo->m_poBusSlavesPoolFree = pExt->poBusSlavePool;
    poTopo->m_pbyBusSlavesMem     = pExt->pbyBusSlavesMem;
    // The current position goes back to the start of the area that was just swapped in; the old
    // one points into the other area.
    poTopo->m_pbyBusSlavesMemCur  = pExt->pbyBusSlavesMem;
    poTopo->m_dwBusSlavesMemSize  = pExt->dwBusSlavesMemSize;
    pExt->poBusSlavePool          = poFree;
    pExt->pbyBusSlavesMem         = pbyMem;
    pExt->dwBusSlavesMemSize      = dwSize;
}

EC_T_BOOL CMcSmRun::StepStartExtendedConfig()
{
    EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt = m_poOrder->oContext.pConfigExtend;
    // The three requests are tested in the order scan, reset, apply, and just the first one set is
    // worked. An order with none of them, or without a context, ends as a fatal error.
    if ((pExt != EC_NULL) && pExt->bMcSmRequestBusScan) {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Request BusScan to extend configuration\n");
        CEcBusTopology* poTopo = m_poMaster->m_pBusTopology;
        // Done before the exchange, while the topology still holds its own free list and not the
        // one borrowed from the context.
        poTopo->DeleteUnexpectedBusSlaves();
        SwapExtensionPool(pExt);
        poTopo->m_bNextBusScanGenEni = EC_TRUE;
        const EC_T_DWORD dwRes       = m_poMaster->StartBTBusScan(m_poOrder->oTimeout.GetDuration());
        if (dwRes != EC_E_NOERROR) {
            SetResult(dwRes);
            // A refused scan must pass through the DONE step too, because the pools are already
            // exchanged and are put back there.
            return Goto(eEcatMcSmState_EXTENDED_CONFIG_DONE, EC_TRUE);
        }
        return Goto(eEcatMcSmState_WAIT_EXTENDED_CONFIG, EC_FALSE);
    }
    if ((pExt != EC_NULL) && pExt->bMcSmRequestResetConfig) {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Reset extended configuration\n");
        // The flag is a handshake: set here, and waited on in StepWaitExtendedConfig until it is
        // cleared again.
        EcWordStore(&pExt->bApiRequestResetConfig, (EC_T_BOOL)EC_TRUE);
        return Goto(eEcatMcSmState_WAIT_EXTENDED_CONFIG, EC_FALSE);
    }
    if ((pExt != EC_NULL) && pExt->bMcSmRequestApplyConfig) {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Apply extended configuration to master\n");
        // The context's slave arrays and counts are passed by address, so the master can change
        // them in place. The request to recreate the topology follows after the call, so that it
        // is raised on the applied configuration.
        m_poMaster->ConfigExtendApply(&pExt->apoSlaves, &pExt->wSlaveCnt, &pExt->apoMbSlaves, &pExt->wMbSlaveCnt,
                                      &pExt->wMaxNumSlaves);
        EcWordStore(&pExt->bApiRequestRecreateCfgTopology, (EC_T_BOOL)EC_TRUE);
        return Goto(eEcatMcSmState_WAIT_EXTENDED_CONFIG, EC_FALSE);
    }
    SetResult(EC_E_MCSM_FATAL_ERROR);
    return Goto(eEcatMcSmState_EXTENDED_CONFIG_DONE, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepWaitExtendedConfig()
{
    EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt = m_poOrder->oContext.pConfigExtend;
    if (pExt == EC_NULL) {
        return Fail(EC_E_MCSM_FATAL_ERROR);
    }
    if (pExt->bMcSmRequestBusScan) {
        return StepWaitSb(eEcatMcSmState_EXTENDED_CONFIG_DONE);
    }
    // Must pick the same flag that StepStartExtendedConfig set. Since reset is tested before apply
    // in both places, they agree even if both requests are set.
    const EC_T_BOOL* pbApiRequest =
        pExt->bMcSmRequestResetConfig ? &pExt->bApiRequestResetConfig : &pExt->bApiRequestRecreateCfgTopology;
    if (EcWordLoad(pbApiRequest)) {
        return EC_FALSE;
    }
    return Goto(eEcatMcSmState_EXTENDED_CONFIG_DONE, EC_TRUE);
}

EC_T_BOOL CMcSmRun::StepExtendedConfigDone()
{
    EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt = m_poOrder->oContext.pConfigExtend;
    if ((pExt != EC_NULL) && pExt->bMcSmRequestBusScan) {
        EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: BusScan to extend configuration is done\n");
        // The scanned records are taken off the list before the exchange, while the pool they
        // belong to is still the topology's current one.
        m_poMaster->m_pBusTopology->RemoveBusSlaveGenEniFromList();
        SwapExtensionPool(pExt);
    }
    return EC_FALSE;
}

EC_T_BOOL CMcSmRun::StepNotSupported(EC_T_MCSM_STATE eDone)
{
    SetResult(EC_E_NOTSUPPORTED);
    return Goto(eDone, EC_TRUE);
}

EC_T_VOID CMcSmRun::AfterStep(EC_T_STATE eOld)
{
    // The state is read again after each step, because it can change without the machine having
    // asked for it; such a change is reported below as well.
    if (!m_bMasterStateSet) {
        m_d.eMasterState = m_oIf.GetMasterState();
    }
    m_bMasterStateSet = EC_FALSE;
    if (m_poMaster->m_pSDOService != EC_NULL) {
        m_poMaster->m_pSDOService->EntrySet_MastInReqState((m_d.EMcSmReqMasterOpState == m_d.eMasterState) ? EC_TRUE
                                                                                                            : EC_FALSE);
    }
    // The slave notifications go out before that of the master's state, so a client that reacts to
    // the new master state has already been told about the slaves.
    if (m_d.eMasterState != eOld) {
        m_poMaster->NotifySlavesPresence();
        m_poMaster->NotifySlavesStateChanged();
        m_poMaster->NotifySlavesUnexpectedState();
        m_poMaster->NotifySlavesError();
        m_poMaster->NotifyStateChanged(eOld, m_d.eMasterState);
        m_poMaster->m_bSlaveStatisticsRequested = EC_TRUE;
    }
}

EC_T_VOID CMcSmRun::AfterLoop()
{
    // An order being cancelled is left to CancelingOrder, which keeps its result and decides when
    // it may end.
    if ((m_poOrder == EC_NULL) || (m_poOrder->eOrderState != eEcatOrderState_Running)) {
        return;
    }
    // Reaching the target is tested before the result, so an order whose DONE step was reached
    // with an error is finished here with that error and not logged as stuck.
    if (m_d.EMcSmCurrState == m_d.EMcSmReqState) {
        m_oIf.McSmOrderFinish(m_poOrder);
        return;
    }
    const EC_T_DWORD dwRes = Result();
    if (dwRes == EC_E_BUSY) {
        return;
    }
    EC_LOGMSG(&m_oIf.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: %s (0x%x) in state %s, requested state %s\n",
              EcErrorText(dwRes), (unsigned)dwRes, EcMcSmStateString(m_d.EMcSmCurrState),
              EcMcSmStateString(m_d.EMcSmReqState));
    if (m_poOrder->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) {
        // A failed state request is not finished at once: the master's state machine is told to
        // stop, and CancelingOrder ends the order in a later run once the master is stable.
        m_poMaster->CancelMasterStateMachine();
        McSmOrderSetState(&m_d, m_poOrder, eEcatOrderState_Canceling);
    } else {
        m_oIf.McSmOrderFinish(m_poOrder);
    }
    m_poMaster->m_bSlaveStatisticsRequested = EC_TRUE;
}

} // namespace

EC_T_VOID CQuorInterface::McStateMachine()
{
    // The working set is made anew for each run, so anything a later run needs has to be stored in
    // the descriptor or in the order.
    CMcSmRun oRun(*this);
    oRun.Run();
}
