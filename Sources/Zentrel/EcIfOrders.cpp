/*
 * Orders of the master control state machine: the pool of 32 orders and its
 * FIFOs, queuing, finishing, cancelling, releasing and waiting, and the texts
 * of the machine's states and order types.
 *
 * API threads and the job thread meet in the pool: taking and returning
 * orders, queuing them, and the state and result a waiter reads are all done
 * under the pool lock. The pending list belongs to the state machine.
 */
#include "EcIfMcSmOrders.h"

#include "EcAtomicWord.h"
#include "EcEEPRom.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "LinkOsLayer.h"

namespace {

// Picks the order types that move nMcSmOrderBusScanCnt. The answer for an order has to be the same
// when it is taken and when it is released, or the +1 and the -1 no longer cancel out; so an
// order's type must stay put while it is in use.
EC_T_BOOL IsBusScanOrderType(EC_T_MCSM_ORDER_TYPE eType)
{
    switch (eType) {
    case eMcSmOrderType_REQ_SB:
    case eMcSmOrderType_REQ_SB_FOR_GENERATE_ENI:
    case eMcSmOrderType_TOPOLOGY_CHANGE:
    case eMcSmOrderType_HC_ACCEPT_TOPOLOGY_CHANGE:
    case eMcSmOrderType_REQ_DLSTATUS_IST:
    case eMcSmOrderType_REQ_ALSTATUS_REFRESH:
    case eMcSmOrderType_SB_ACCEPT_TOPOLOGY_CHANGE:
    case eMcSmOrderType_REQ_EXTENDED_CONFIG:
        return EC_TRUE;
    default:
        return EC_FALSE;
    }
}

// Indexed by the number of the state in EcMcSmStateString, so the texts must stand in the order of
// the EC_T_MCSM_STATE values; a text put in the wrong place shifts the names of those after it.
const EC_T_CHAR* const C_aszMcSmStates[] = {
    "UNKNOWN", "START", "STOP_REQ", "WAIT_STOP", "STOP_DONE", "START_SB", "WAIT_SB", "SB_DONE", "TRANSITION",
    "REQ_MASTER_INIT", "WAIT_MASTER_INIT", "MASTER_INIT_DONE", "REQ_MASTER_PREOP", "WAIT_MASTER_PREOP",
    "MASTER_PREOP_DONE", "REQ_MASTER_SAFEOP", "WAIT_MASTER_SAFEOP", "MASTER_SAFEOP_DONE", "REQ_MASTER_OP",
    "WAIT_MASTER_OP", "MASTER_OP_DONE", "START_EEPROMOP", "WAIT_EEPROMOP", "EEPROMOP_DONE", "START_TOPOCHANGE",
    "WAIT_TOPOCHANGE", "TOPOCHANGE_DONE", "START_ACCCEPTTOPOCHANGE", "WAIT_ACCEPTTOPOCHANGE",
    "ACCEPTTOPOCHANGE_DONE", "START_PORTOPERATION", "WAIT_PORTOPERATION", "PORTOPERATION_DONE",
    "START_DLSTATUS_IST", "WAIT_DLSTATUS_IST", "DLSTATUS_IST_DONE", "REQ_ALSTATUS_REFRESH", "WAIT_ALSTATUS_REFRESH",
    "ALSTATUS_REFRESH_DONE", "REQ_EXTENDED_CONFIG", "WAIT_EXTENDED_CONFIG", "EXTENDED_CONFIG_DONE",
    "REQ_SLAVE_IDENTIFICATION", "WAIT_SLAVE_IDENTIFICATION", "SLAVE_IDENTIFICATION_DONE", "START_SLAVE_STATE",
    "SLAVE_STATE_DONE"};

// Indexed by the number of the order type, under the same rule as the state texts: 14 entries, so
// types 0 to 13 have a name.
const EC_T_CHAR* const C_aszMcSmOrderTypes[] = {
    "UNKNOWN", "REQ_MASTER_STATE", "REQ_SB", "REQ_SB_FOR_GENERATE_ENI", "TOPOLOGY_CHANGE",
    "HC_ACCEPT_TOPOLOGY_CHANGE", "PORTOPERATION", "EEP_OPERATION", "REQ_DLSTATUS_IST", "REQ_ALSTATUS_REFRESH",
    "SB_ACCEPT_TOPOLOGY_CHANGE", "REQ_EXTENDED_CONFIG", "REQ_SLAVE_IDENTIFICATION", "REQ_SLAVE_STATE"};

} // namespace

const EC_T_CHAR* EcMcSmStateString(EC_T_MCSM_STATE eState)
{
    // The unsigned cast lets one comparison catch both ends: a negative value turns into a very
    // large index and gets the invalid text, as a value past the table does.
    const EC_T_DWORD dwIdx = (EC_T_DWORD)eState;
    return (dwIdx < sizeof(C_aszMcSmStates) / sizeof(C_aszMcSmStates[0])) ? C_aszMcSmStates[dwIdx] : "XXX - MCSM STATE INVALID";
}

const EC_T_CHAR* EcMcSmOrderString(EC_T_MCSM_ORDER_TYPE eType)
{
    // With 14 texts, type 13 gives "REQ_SLAVE_STATE", while 14 or -1 gives the invalid text
    // instead of a read outside the table.
    const EC_T_DWORD dwIdx = (EC_T_DWORD)eType;
    return (dwIdx < sizeof(C_aszMcSmOrderTypes) / sizeof(C_aszMcSmOrderTypes[0])) ? C_aszMcSmOrderTypes[dwIdx]
                                                            : "XXX - MCSM ORDER TYPE INVALID";
}

/* ---- the pending list ------------------------------------------------------------------- */

EC_T_VOID McSmPendingInsertNewest(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder)
{
    // Newest is the head's Flink side, oldest its Blink side. The old first entry must be linked
    // back before the head's Flink is overwritten. In an empty list the head points to itself, so
    // the new order becomes newest and oldest at once.
    EC_T_LISTENTRY* pHead    = &pDesc->oPendingMcSmOrderList;
    poOrder->ListEntry.Flink = pHead->Flink;
    poOrder->ListEntry.Blink = pHead;
    pHead->Flink->Blink      = &poOrder->ListEntry;
    pHead->Flink             = &poOrder->ListEntry;
}

EC_T_VOID McSmPendingInsertOldest(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder)
{
    // Mirror image of McSmPendingInsertNewest: the order goes to the Blink end, so
    // McSmPendingOldest returns it next, ahead of those already waiting.
    EC_T_LISTENTRY* pHead    = &pDesc->oPendingMcSmOrderList;
    poOrder->ListEntry.Blink = pHead->Blink;
    poOrder->ListEntry.Flink = pHead;
    pHead->Blink->Flink      = &poOrder->ListEntry;
    pHead->Blink             = &poOrder->ListEntry;
}

EC_T_MCSM_ORDER* McSmPendingOldest(EC_T_VELECATDESC* pDesc)
{
    // An empty list is a head linked to itself, not one with null links; the head must have been
    // set up that way before any of these list functions runs.
    EC_T_LISTENTRY* pHead = &pDesc->oPendingMcSmOrderList;
    /* ListEntry is the order's first member */
    return (pHead->Blink == pHead) ? EC_NULL : (EC_T_MCSM_ORDER*)pHead->Blink;
}

// Steps from oldest towards newest along Blink. The order must still be linked: McSmOrderFinish
// sets its links to null, so a loop that finishes orders has to fetch the newer one first.
EC_T_MCSM_ORDER* McSmPendingNewer(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder)
{
    EC_T_LISTENTRY* pNewer = poOrder->ListEntry.Blink;
    return (pNewer == &pDesc->oPendingMcSmOrderList) ? EC_NULL : (EC_T_MCSM_ORDER*)pNewer;
}

EC_T_VOID McSmOrderFill(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_MCSM_ORDER_TYPE eType,
                        EC_T_BOOL bAutoRelease, EC_T_STATE eReqState, EC_T_MCSM_STATE eMcSmReqState)
{
    poOrder->eMcSmOrderType        = eType;
    poOrder->eReqState             = eReqState;
    poOrder->eMcSmReqState         = eMcSmReqState;
    // The id tells one use of a pool entry from the next. Waiters remember it and compare it in
    // OrderEnded, as the pointer alone stays the same when the entry is reused.
    poOrder->dwOrderId             = pDesc->dwOrderId++;
    poOrder->eOrderState           = eEcatOrderState_Pending;
    poOrder->dwRetryCnt            = 0;
    poOrder->bAutoRelease          = bAutoRelease;
    poOrder->bCancel               = EC_FALSE;
    poOrder->EMcSmErrorState       = eEcatMcSmState_UNKNOWN;
    poOrder->EMcSmReqState         = eEcatMcSmState_UNKNOWN;
    // Busy stands for "no result yet". CQuorInterface::McSmOrderFinish turns it into success if
    // nobody has set another result by then.
    poOrder->dwMcSmLastErrorStatus = EC_E_BUSY;
}

// Takes no lock itself; McSmOrderQueueAdd and McSmOrderRelease call it inside their locked
// sections, so the count changes together with the FIFOs.
EC_T_VOID McSmOrderCountBusScan(EC_T_VELECATDESC* pDesc, const EC_T_MCSM_ORDER* poOrder, EC_T_INT nDelta)
{
    if (IsBusScanOrderType(poOrder->eMcSmOrderType)) {
        pDesc->nMcSmOrderBusScanCnt += nDelta;
    }
}

// Takes the pool lock itself, so it is called with the lock free, unlike McSmOrderFill. The same
// holds for McSmOrderSetState.
EC_T_VOID McSmOrderSetResult(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_DWORD dwResult)
{
    EcWordLock(&pDesc->bMcSmOrderPoolLocked);
    poOrder->dwMcSmLastErrorStatus = dwResult;
    EcWordUnlock(&pDesc->bMcSmOrderPoolLocked);
}

EC_T_VOID McSmOrderSetState(EC_T_VELECATDESC* pDesc, EC_T_MCSM_ORDER* poOrder, EC_T_MCSM_ORDER_STATE eState)
{
    EcWordLock(&pDesc->bMcSmOrderPoolLocked);
    poOrder->eOrderState = eState;
    EcWordUnlock(&pDesc->bMcSmOrderPoolLocked);
}

/* ---- pool ------------------------------------------------------------------------------- */

EC_T_DWORD EC_T_VELECATDESC::McSmOrderQueueAdd(EC_T_MCSM_ORDER_TYPE eMcSmOrderType, EC_T_MCSM_ORDER** ppoMcSmOrder,
                                               EC_T_BOOL bAutoRelease, EC_T_DWORD dwTimeout, EC_T_STATE eReqState,
                                               EC_T_MCSM_STATE eMcSmReqState, const EC_T_MCSM_ORDER_CONTEXT* pOrderContext)
{
    // Orders that release themselves and orders an API caller must release come from different
    // free FIFOs, so callers slow to give theirs back do not use up the stock of the other kind.
    CEcMcSmOrderFifo* pFree = bAutoRelease ? pFreeMcSmOrderFifoAutoRelease : pFreeMcSmOrderFifoApi;
    EC_T_MCSM_ORDER*                poOrder = EC_NULL;
    EcWordLock(&bMcSmOrderPoolLocked);
    // With no free order the call fails at once instead of waiting for one; nothing has been
    // counted or queued, and the caller's pointer is cleared.
    if (!pFree->RemoveNoLock(poOrder)) {
        EcWordUnlock(&bMcSmOrderPoolLocked);
        if (ppoMcSmOrder != EC_NULL) {
            *ppoMcSmOrder = EC_NULL;
        }
        return EC_E_BUSY;
    }
    McSmOrderFill(this, poOrder, eMcSmOrderType, bAutoRelease, eReqState, eMcSmReqState);
    // The context is copied into the order, so the caller's structure may go once this returns;
    // what its pointers refer to is not copied.
    if (pOrderContext != EC_NULL) {
        poOrder->oContext = *pOrderContext;
    }
    // The entry may have been used before, so its timer is stopped explicitly for an endless order
    // rather than left as it was.
    if (dwTimeout == EC_WAITINFINITE) {
        poOrder->oTimeout.Stop();
    } else {
        poOrder->oTimeout.Start(dwTimeout);
    }
    // Filled, counted and queued under one lock: as soon as it is released the state machine may
    // take the order, and IsBusScanScheduled must already see it.
    McSmOrderCountBusScan(this, poOrder, 1);
    pNewPendingMcSmOrderFifo->AddNoLock(poOrder);
    EcWordUnlock(&bMcSmOrderPoolLocked);
    if (ppoMcSmOrder != EC_NULL) {
        *ppoMcSmOrder = poOrder;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::McSmOrderAdd(EC_T_MCSM_ORDER_TYPE eMcSmOrderType, EC_T_MCSM_ORDER** ppoMcSmOrder,
                                        EC_T_BOOL bAutoRelease, EC_T_DWORD dwTimeout, EC_T_STATE eReqState,
                                        EC_T_MCSM_STATE eMcSmReqState, const EC_T_MCSM_ORDER_CONTEXT* pOrderContext)
{
    // Zero is refused here, before an order is taken, since its time would be up at once;
    // McSmOrderQueueAdd does not check this itself.
    if (dwTimeout == 0) {
        return EC_E_INVALIDPARM;
    }
    // A local pointer, so that the log below has the order even if the caller passes no
    // ppoMcSmOrder. On failure the caller's pointer is left unwritten, so it should be set to null
    // beforehand.
    EC_T_MCSM_ORDER* poOrder = EC_NULL;
    const EC_T_DWORD dwRes   = m_oVelEcatDesc.McSmOrderQueueAdd(eMcSmOrderType, &poOrder, bAutoRelease, dwTimeout,
                                                                eReqState, eMcSmReqState, pOrderContext);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Queue order %s (Id=%d, Timeout=%d)\n",
              EcMcSmOrderString(eMcSmOrderType), (int)poOrder->dwOrderId, (int)dwTimeout);
    if (ppoMcSmOrder != EC_NULL) {
        *ppoMcSmOrder = poOrder;
    }
    return EC_E_NOERROR;
}

EC_T_VOID EC_T_VELECATDESC::McSmOrderRelease(EC_T_MCSM_ORDER* poMcSmOrder)
{
    // Freed while the order still belongs to this caller, before it goes back to the pool.
    // Clearing pointer and size keeps the next use of the entry from freeing the same buffer
    // again.
    if (poMcSmOrder->pbyOwnedOut != EC_NULL) {
        EcCfgFree(EC_NULL, poMcSmOrder->pbyOwnedOut, poMcSmOrder->dwOwnedOutSize);
        poMcSmOrder->pbyOwnedOut    = EC_NULL;
        poMcSmOrder->dwOwnedOutSize = 0;
    }
    EcWordLock(&bMcSmOrderPoolLocked);
    poMcSmOrder->eOrderState = eEcatOrderState_Idle;
    // Counted down while the order still has its old type; once back in the FIFO it may be
    // refilled with another.
    McSmOrderCountBusScan(this, poMcSmOrder, -1);
    // The order itself names the FIFO it returns to. bAutoRelease would not do for this choice, as
    // McSmOrderLeave can set it on an order taken from the API stock.
    poMcSmOrder->pFreeMcSmOrderFifo->AddNoLock(poMcSmOrder);
    EcWordUnlock(&bMcSmOrderPoolLocked);
}

EC_T_VOID EC_T_VELECATDESC::McSmOrderFinish(EC_T_MCSM_ORDER* poMcSmOrder)
{
    // Unlinked without the pool lock, because the pending list is the state machine's own. The
    // order must be linked: finishing it a second time would follow the null links set below.
    poMcSmOrder->ListEntry.Blink->Flink = poMcSmOrder->ListEntry.Flink;
    poMcSmOrder->ListEntry.Flink->Blink = poMcSmOrder->ListEntry.Blink;
    poMcSmOrder->ListEntry.Flink        = EC_NULL;
    poMcSmOrder->ListEntry.Blink        = EC_NULL;
    poMcSmOrder->oTimeout.Stop();
    EcWordLock(&bMcSmOrderPoolLocked);
    // Keeps the machine's states as they were at the end of the order, for RunOrder to log after
    // the machine has moved on.
    poMcSmOrder->EMcSmErrorState = EMcSmCurrState;
    poMcSmOrder->EMcSmReqState   = EMcSmReqState;
    poMcSmOrder->eOrderState     = eEcatOrderState_Finished;
    /* read with the state: a waiter that gives up makes the order auto-release under this lock */
    const EC_T_BOOL bAutoRelease = poMcSmOrder->bAutoRelease;
    EcWordUnlock(&bMcSmOrderPoolLocked);
    // Decided from the copy taken under the lock. Without auto-release the waiter may have
    // released the order by now, so it must not be touched again here.
    if (bAutoRelease) {
        McSmOrderRelease(poMcSmOrder);
    }
}

// Gives up an order in whatever state short of Finished. EC_TRUE passes it to the state machine,
// which then releases it; EC_FALSE means it had already finished and the caller still has to
// release it.
EC_T_BOOL EC_T_VELECATDESC::McSmOrderAbandon(EC_T_MCSM_ORDER* poMcSmOrder)
{
    return McSmOrderLeave(poMcSmOrder, EC_FALSE);
}

// Takes an order back only while it is still Pending; one that has started stays the caller's and
// runs on unchanged.
EC_T_BOOL EC_T_VELECATDESC::McSmOrderWithdraw(EC_T_MCSM_ORDER* poMcSmOrder)
{
    return McSmOrderLeave(poMcSmOrder, EC_TRUE);
}

EC_T_BOOL EC_T_VELECATDESC::McSmOrderLeave(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_BOOL bUnstartedOnly)
{
    // Test and hand-over share the lock with McSmOrderFinish, so exactly one side ends up
    // releasing the order: either Finished was set first and bOpen is false, or the finish sees
    // bAutoRelease set.
    EcWordLock(&bMcSmOrderPoolLocked);
    const EC_T_BOOL bOpen = (bUnstartedOnly ? (poMcSmOrder->eOrderState == eEcatOrderState_Pending)
                                            : (poMcSmOrder->eOrderState != eEcatOrderState_Finished))
                                ? EC_TRUE
                                : EC_FALSE;
    if (bOpen) {
        poMcSmOrder->bAutoRelease = EC_TRUE;
        // This only asks for the cancel. The order is neither unlinked nor given a new state here,
        // since that is the state machine's work.
        EcWordStore(&poMcSmOrder->bCancel, (EC_T_BOOL)EC_TRUE);
    }
    EcWordUnlock(&bMcSmOrderPoolLocked);
    return bOpen;
}

EC_T_VOID CQuorInterface::McSmOrderFinish(EC_T_MCSM_ORDER* poMcSmOrder)
{
    EcWordLock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
    // An order that nobody gave a result ends as success; a result already set, such as
    // EC_E_CANCEL, is kept.
    if (poMcSmOrder->dwMcSmLastErrorStatus == EC_E_BUSY) {
        poMcSmOrder->dwMcSmLastErrorStatus = EC_E_NOERROR;
    }
    EcWordUnlock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
    // Logged before the order is finished, as afterwards it may be released and filled for another
    // use.
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Finish order %s (Id=%d), Result = 0x%x)\n",
              EcMcSmOrderString(poMcSmOrder->eMcSmOrderType), (int)poMcSmOrder->dwOrderId,
              (unsigned)poMcSmOrder->dwMcSmLastErrorStatus);
    m_oVelEcatDesc.McSmOrderFinish(poMcSmOrder);
}

EC_T_VOID CQuorInterface::ReleaseUnstartedEEPRomOp(const EC_T_MCSM_ORDER* poMcSmOrder)
{
    /* an operation is prepared when its order starts, which an interrupted order did; a queued one has nothing
     * prepared, and what is prepared then is another order's */
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if ((poMcSmOrder->eMcSmOrderType != eMcSmOrderType_EEP_OPERATION) || (poMaster == EC_NULL) ||
        (poMaster->m_pEEPRom == EC_NULL)) {
        return;
    }
    if (poMcSmOrder->eOrderState == eEcatOrderState_Interrupted) {
        poMaster->m_pEEPRom->ReleasePreparedOp();
    }
}

// Ends an order at once if it is not running. A running one is only moved to Canceling and stays
// in the pending list, to be finished later.
EC_T_VOID CQuorInterface::McSmOrderCancel(EC_T_MCSM_ORDER* poMcSmOrder)
{
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "McSm: Cancel order %s\n",
              EcMcSmOrderString(poMcSmOrder->eMcSmOrderType));
    switch (poMcSmOrder->eOrderState) {
    case eEcatOrderState_Pending:
    case eEcatOrderState_Interrupted:
        // Must come before McSmOrderFinish, which overwrites the Interrupted state this call looks
        // for.
        ReleaseUnstartedEEPRomOp(poMcSmOrder);
        McSmOrderFinish(poMcSmOrder);
        break;
    case eEcatOrderState_Running:
        if (poMcSmOrder->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) {
            CZentrel* poMaster = m_oVelEcatDesc.poMaster;
            // For example, with current state 8 and requested state 2 the machine is settled at 2;
            // with current 2 and requested 8 it stays at 2.
            if (m_oVelEcatDesc.EMcSmCurrState == eEcatMcSmState_WAIT_SB) {
                /* the lower of current and requested state, the current one while that is unknown */
                EC_T_WORD wState = poMaster->m_wCurMasterDeviceState;
                if ((wState != DEVICE_STATE_UNKNOWN) && (poMaster->m_wReqMasterDeviceState < wState)) {
                    wState = poMaster->m_wReqMasterDeviceState;
                }
                poMaster->StabilizeMasterStateMachine(EC_E_CANCEL, wState);
            } else {
                poMaster->CancelMasterStateMachine();
            }
        }
        McSmOrderSetState(&m_oVelEcatDesc, poMcSmOrder, eEcatOrderState_Canceling);
        break;
    // A repeated cancel changes nothing, so the master's state machine is not cancelled twice.
    case eEcatOrderState_Canceling:
        break;
    default:
        // Set before finishing, because McSmOrderFinish would otherwise turn a result still busy
        // into success.
        McSmOrderSetResult(&m_oVelEcatDesc, poMcSmOrder, EC_E_MCSM_FATAL_ERROR);
        McSmOrderFinish(poMcSmOrder);
        break;
    }
}

EC_T_VOID EC_T_VELECATDESC::McSmCancelAllOrders()
{
    EcWordLock(&bMcSmOrderPoolLocked);
    // Marks the orders of the pending list, not those still in pNewPendingMcSmOrderFifo. The pool
    // lock does not guard the links, as McSmOrderFinish unlinks outside it, so this walk must not
    // run alongside a change of the list.
    for (EC_T_MCSM_ORDER* poOrder = McSmPendingOldest(this); poOrder != EC_NULL; poOrder = McSmPendingNewer(this, poOrder)) {
        EcWordStore(&poOrder->bCancel, (EC_T_BOOL)EC_TRUE);
    }
    EcWordUnlock(&bMcSmOrderPoolLocked);
}

/* ---- waiting ---------------------------------------------------------------------------- */

EC_T_BOOL CQuorInterface::OrderEnded(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_DWORD dwOrderId, EC_T_DWORD* pdwResult)
{
    // State, id and result are read in one locked section, so that they belong to the same use of
    // the entry.
    EcWordLock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
    const EC_T_BOOL  bFinished = (poMcSmOrder->eOrderState == eEcatOrderState_Finished) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL  bSameId   = (poMcSmOrder->dwOrderId == dwOrderId) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD dwResult  = poMcSmOrder->dwMcSmLastErrorStatus;
    EcWordUnlock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
    // An entry already released, or queued again for someone else, also counts as not ended; its
    // waiter goes on until its own time-out.
    if (!bFinished) {
        return EC_FALSE;
    }
    if (bSameId) {
        *pdwResult = dwResult;
    } else {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "CQuorInterface::WaitForOrder() Error: order was overwritten!\n");
        *pdwResult = EC_E_BUSY;
    }
    return EC_TRUE;
}

// With an order, waits for its end and returns its result; with null, waits until the state
// machine has nothing to do. A time-out here leaves the order running and its ownership as it was,
// unlike AwaitOrder.
EC_T_DWORD CQuorInterface::WaitForOrder(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_DWORD dwTimeout)
{
    const EC_T_DWORD dwOrderId = (poMcSmOrder != EC_NULL) ? poMcSmOrder->dwOrderId : 0;
    CEcTimer         oTimeout;
    if (dwTimeout != EC_WAITINFINITE) {
        oTimeout.Start(dwTimeout);
    }
    for (;;) {
        // Looked at on each pass, since the gate may open or close during the wait.
        if (!EcWordLoad(&m_bJobGateOpen)) {
            UsrCtlClkHelper();
        }
        if (poMcSmOrder != EC_NULL) {
            EC_T_DWORD dwResult = EC_E_BUSY;
            if (OrderEnded(poMcSmOrder, dwOrderId, &dwResult)) {
                return dwResult;
            }
        } else {
            // Both conditions are needed: an order queued but not yet picked up leaves bMcSmBusy
            // unset, and the machine would look idle too early.
            EcWordLock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
            const EC_T_BOOL bIdle =
                (!m_oVelEcatDesc.bMcSmBusy && (m_oVelEcatDesc.pNewPendingMcSmOrderFifo->GetCount() == 0)) ? EC_TRUE
                                                                                                         : EC_FALSE;
            EcWordUnlock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
            if (bIdle) {
                return EC_E_NOERROR;
            }
        }
        // Tested after the order, so an end that comes just in time is reported as such, and even
        // a very short time-out gets one look.
        if (oTimeout.IsElapsed()) {
            return EC_E_TIMEOUT;
        }
        NoOsSleep(1);
    }
}

// Waits and also settles who releases the order: with *pbFinished true the caller must, with false
// it now belongs to the state machine and must not be touched again.
EC_T_DWORD CQuorInterface::AwaitOrder(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_DWORD dwTimeout, EC_T_BOOL* pbFinished)
{
    const EC_T_DWORD dwOrderId = poMcSmOrder->dwOrderId;
    CEcTimer         oTimeout;
    /* the state machine ends a state request by the order's own time-out with a result of its own (a DC one),
     * which its waiter leaves it a moment to give; any other order's result at its time-out is the time-out,
     * which the waiter gives itself, also when what the order started has yet to settle */
    if (poMcSmOrder->eMcSmOrderType == eMcSmOrderType_REQ_MASTER_STATE) {
        StartCallerWait(&oTimeout, dwTimeout);
    } else if (dwTimeout != EC_WAITINFINITE) {
        oTimeout.Start(dwTimeout);
    }
    EC_T_DWORD dwResult = EC_E_BUSY;
    *pbFinished         = EC_TRUE;
    for (;;) {
        if (!EcWordLoad(&m_bJobGateOpen)) {
            UsrCtlClkHelper();
        }
        if (OrderEnded(poMcSmOrder, dwOrderId, &dwResult)) {
            return dwResult;
        }
        if (BlockingWaitEnds(oTimeout)) {
            break;
        }
        NoOsSleep(1);
    }
    // The order may finish between the last look and this call. McSmOrderAbandon then returns
    // false, the real result is fetched in place of the time-out, and *pbFinished stays true.
    if (!m_oVelEcatDesc.McSmOrderAbandon(poMcSmOrder)) {
        /* it finished in the meantime */
        OrderEnded(poMcSmOrder, dwOrderId, &dwResult);
        return dwResult;
    }
    *pbFinished = EC_FALSE;
    return EndedWaitStatus();
}

// Queues an order, waits for it and cleans up. The buffer in pOut passes to this call in every
// case: it is freed here if queuing fails, otherwise by McSmOrderRelease.
EC_T_DWORD CQuorInterface::RunOrder(EC_T_MCSM_ORDER_TYPE eMcSmOrderType, EC_T_DWORD dwTimeout, EC_T_STATE eReqState,
                                    EC_T_MCSM_STATE eMcSmReqState, const EC_T_MCSM_ORDER_CONTEXT* pOrderContext,
                                    const EC_T_CHAR* szCall, const EC_T_MCSM_OWNED_OUT* pOut)
{
    EC_T_MCSM_ORDER* poOrder = EC_NULL;
    EC_T_DWORD       dwRes =
        McSmOrderAdd(eMcSmOrderType, &poOrder, EC_FALSE, dwTimeout, eReqState, eMcSmReqState, pOrderContext);
    if (dwRes != EC_E_NOERROR) {
        // No order holds the buffer yet, so no release would free it.
        if (pOut != EC_NULL) {
            EcCfgFree(EC_NULL, pOut->pbyOut, pOut->dwSize);
        }
        return dwRes;
    }
    if (pOut != EC_NULL) {
        /* set before anybody but this caller may release the order */
        poOrder->pbyOwnedOut    = pOut->pbyOut;
        poOrder->dwOwnedOutSize = pOut->dwSize;
    }
    EC_T_BOOL bFinished     = EC_FALSE;
    dwRes                   = AwaitOrder(poOrder, dwTimeout, &bFinished);
    // An order given up may already serve another use, so its state fields are read only if it
    // finished; otherwise both states are logged as UNKNOWN. This has to come before the release
    // below.
    if ((dwRes != EC_E_NOERROR) && (szCall != EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s() Error 0x%x in McSm state '%s' for requested state '%s'\n",
                  szCall, (unsigned)dwRes, EcMcSmStateString(bFinished ? poOrder->EMcSmErrorState : eEcatMcSmState_UNKNOWN),
                  EcMcSmStateString(bFinished ? poOrder->EMcSmReqState : eEcatMcSmState_UNKNOWN));
    }
    if (bFinished) {
        // Copied before the release, which frees the buffer. If the wait was given up nothing is
        // copied: the operation may still write to its own buffer, while the caller's memory may
        // be gone.
        if (pOut != EC_NULL) {
            pOut->pfnCopyOut(pOut->pbyOut, pOut->pvTo, dwRes);
        }
        m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
    return dwRes;
}

EC_T_DWORD CQuorInterface::IsBusScanScheduled(EC_T_BOOL* pbBusScanScheduled)
{
    if (pbBusScanScheduled == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // The count runs from queuing to release, so the answer is also yes while such an order is
    // running, and after its end until it is released.
    EcWordLock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
    *pbBusScanScheduled = (m_oVelEcatDesc.nMcSmOrderBusScanCnt > 0) ? EC_TRUE : EC_FALSE;
    EcWordUnlock(&m_oVelEcatDesc.bMcSmOrderPoolLocked);
    return EC_E_NOERROR;
}
