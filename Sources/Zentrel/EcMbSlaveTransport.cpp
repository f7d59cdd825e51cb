/*
 * CEcMbSlave: the receive side of the mailbox transport. When the in-mailbox
 * is polled and read, the results of every mailbox datagram the slave
 * queued, the mailbox counter of received mailboxes, the repeat protocol
 * (toggle of sync manager 1's repeat bit, the slave puts its last mailbox
 * back), mailbox error replies, and the dispatch of received mailboxes and
 * returned writes to the protocol clients.
 *
 * A received mailbox's length comes from the wire: it is bounded once, here,
 * by the data the datagram brought, and the clients see only that bound.
 */
#include "EcMbSlave.h"

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

// AL state codes as EtherCAT numbers them. INIT is compared with the master's states as well as
// with the slave's, BOOT with the slave's AL state alone.
const EC_T_WORD C_wStateInit         = 1;
const EC_T_WORD C_wStateBoot         = 3;
const EC_T_WORD C_wSmMailboxesOn     = 0x0003; /* sync managers 0 and 1 */
// A poll needs no mailbox content: the working counter alone tells whether the mailbox is full. It
// reads the first two bytes and not the last one, since reading the last byte of a sync manager's
// mailbox would empty it.
const EC_T_WORD C_wPollLen           = 2;
/* sync manager 1: activation (repeat request in bit 1) and PDI control (repeat acknowledge in bit 1) */
const EC_T_WORD C_wAdoSm1Activate    = 0x080E;
const EC_T_WORD C_wAdoSm1PdiControl  = 0x080F;
// Time for a toggle to be written and acknowledged. RepeatTimedOut() starts it anew while a
// request noted for the repeat is still current, so it does not cap the whole repeat.
const EC_T_DWORD C_dwRepeatTimeoutMs = 1000;
/* the check of a received mailbox length: at most this much beyond the datagram's data */
const EC_T_WORD C_wMbxLenTolerance   = 12;
const EC_T_DWORD C_dwInvalidDataNotifySize = EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_MBXRCV_INVALID_DATA_DESC);

// Covers the two ids of reads that still belong to somebody. The invalidated read is left out on
// purpose: ProcessCmdResult() must not take a mailbox from it.
EC_T_BOOL IsReadId(EC_T_DWORD dwInvokeId)
{
    return ((dwInvokeId == eMbxInvokeId_RECV_FROM_SLAVE) || (dwInvokeId == eMbxInvokeId_INITCMD_RECV_FROM_SLAVE))
               ? EC_TRUE
               : EC_FALSE;
}

// Polls are kept apart from reads because a poll's datagram carries no mailbox header: no pMBox is
// set for it, and working counter 1 means "full" and not "received".
EC_T_BOOL IsPollId(EC_T_DWORD dwInvokeId)
{
    return ((dwInvokeId == eMbxInvokeId_POLL_RECV_FROM_SLAVE) ||
            (dwInvokeId == eMbxInvokeId_INITCMD_POLL_RECV_FROM_SLAVE))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL IsWriteId(EC_T_DWORD dwInvokeId)
{
    return ((dwInvokeId == eMbxInvokeId_SEND_TO_SLAVE) || (dwInvokeId == eMbxInvokeId_INITCMD_SEND_TO_SLAVE))
               ? EC_TRUE
               : EC_FALSE;
}

/* the next counter value: 1 after 7 */
EC_T_BYTE NextCounter(EC_T_BYTE byCnt)
{
    // Counter 0 is never returned: 3 gives 4, 7 gives 1, and 0 gives 1. That leaves 0 in byCntRecv
    // free to mean that the counter is not known yet.
    return (EC_T_BYTE)((byCnt >= ETHERCAT_MBOX_COUNTER_MAX) ? 1 : (byCnt + 1));
}

/* the status of a mailbox error reply; the detail is read only when the reply holds it */
EC_T_DWORD MbxErrorStatus(const ETHERCAT_MBOX_HEADER* pMBox, EC_T_WORD wMbxLen, EC_T_WORD* pwDetail)
{
    *pwDetail = 0;
    // The offset counts from the start of the mailbox header, the length from behind it, so the
    // header is taken off; the 2 makes sure that the whole detail word lies within the reply.
    if (wMbxLen >= ETHERCAT_MBOX_ERROR_DETAIL_OFFSET - ETHERCAT_MBOX_HEADER_LEN + 2) {
        *pwDetail = EcGetWord((const EC_T_BYTE*)pMBox + ETHERCAT_MBOX_ERROR_DETAIL_OFFSET);
    }
    if ((*pwDetail >= 1) && (*pwDetail <= ETHERCAT_MBOX_ERROR_DETAIL_MAX)) {
        // The error codes follow one another in the order of the details: detail 1 gives
        // EC_E_MBXERR_SYNTAX itself, detail 2 the code after it.
        return EC_E_MBXERR_SYNTAX + *pwDetail - 1;
    }
    // Reached with a reply too short for a detail (it stays 0), with detail 0 and with one above
    // the known range.
    return EC_E_MBX_ERROR_RECEIVED;
}

} // namespace

EC_T_BOOL CEcMbSlave::IsLineUp() const
{
    return m_pMaster->IsSendEnabled();
}

// The mailbox init commands come first; the CoE list is looked at once their index has reached the
// count. With both lists used up the result is null, so callers must check it.
EcMailboxCmdDesc* CEcMbSlave::CurrentMbxInitCmd() const
{
    if (m_wMbxInitCmdsCurrent < m_wMbxInitCmdsCount) {
        return m_ppMbxInitCmds[m_wMbxInitCmdsCurrent];
    }
    if ((m_ppCoeInitCmds != EC_NULL) && (m_wCoeInitCmdsCurrent < m_wCoeInitCmdsCount)) {
        return m_ppCoeInitCmds[m_wCoeInitCmdsCurrent];
    }
    return EC_NULL;
}

/* ---- polling and reading ------------------------------------------------------------------------------ */

EC_T_VOID CEcMbSlave::MBoxReadFromSlave()
{
    // While a repeat runs, no ordinary poll or read may be queued: the in-mailbox belongs to the
    // repeat until ServeRepeat() or a datagram result ends it. This call is also what drives its
    // time-out.
    if (m_mbxLayer.eState == eMbxLayerState_Repeat) {
        ServeRepeat();
        return;
    }
    // One mailbox transfer at a time: nothing is read while a write is under way or an earlier
    // read has not come back. Requested actions stay noted in m_wMailboxActionRequest meanwhile.
    if (m_oSendPath.IsWriteOnItsWay() || m_bMbxReadStateIsBusy || !IsLineUp() || (m_ePresenceOnBus != ePRESENT)) {
        return;
    }
    const EC_T_WORD wAlState = BusSlaveAlState();
    const EC_T_BOOL bSmsOn   = ((m_wSyncManagerEnabled & C_wSmMailboxesOn) == C_wSmMailboxesOn) ? EC_TRUE : EC_FALSE;
    // With the master asked to go to INIT, a slave is still served if it is known on the bus and
    // stands in BOOT.
    if (m_pMaster->m_wReqMasterDeviceState == C_wStateInit) {
        if ((m_pBusSlave == EC_NULL) || (wAlState != C_wStateBoot)) {
            return;
        }
    } else if (m_pBusSlave != EC_NULL) {
        // A slave in BOOT passes whatever the sync manager flags say. In the states above INIT
        // both mailbox sync managers must be on and the requested state must not be INIT; flags of
        // 0x0001 are not enough, 0x0003 are.
        if ((wAlState == C_wStateInit) ||
            ((wAlState != C_wStateBoot) && ((m_wReqStateMachDevState == C_wStateInit) || !bSmsOn))) {
            return;
        }
    } else if ((m_wReqStateMachDevState == C_wStateInit) || !bSmsOn) {
        return;
    }

    // Two bit sets work together: the request holds what somebody wants, the state what is on its
    // way. An action starts when its bit is set in the first and clear in the second, so the same
    // action is not queued twice.
    const EC_T_WORD wReq   = m_wMailboxActionRequest;
    const EC_T_WORD wState = m_wMailboxActionState;
    EC_T_WORD       wAction = 0;
    if ((wReq & EC_MBX_ACTION_POLL) && !(wState & EC_MBX_ACTION_POLL)) {
        wAction = ((wReq & EC_MBX_ACTION_READ) && !(wState & EC_MBX_ACTION_READ))
                      ? (EC_T_WORD)(EC_MBX_ACTION_POLL | EC_MBX_ACTION_READ)
                      : EC_MBX_ACTION_POLL;
    } else if ((wReq & EC_MBX_ACTION_READ) && !(wState & EC_MBX_ACTION_READ)) {
        wAction = EC_MBX_ACTION_READ;
    } else {
        // On the way from INIT to PREOP the slave is polled at the cyclic interval even if cyclic
        // polling is not configured, as long as its state machine is not stable.
        const EC_T_BOOL bInitToPreop = ((m_wActTransition == EC_TRANSITION_I_P) && !m_bStateMachineStable) ? EC_TRUE : EC_FALSE;
        const EC_T_BOOL bDue =
            ((((m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_POLLING) || bInitToPreop) &&
              (m_dwCurMbxPollingAge >= m_wCyclePhysicalMBoxPollingInterval)) ||
             ((m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_BOOTPOLLING) &&
              (m_dwCurMbxPollingAge >= m_wCyclePhysicalMBoxBootPollingInterval) && (wAlState == C_wStateBoot)))
                ? EC_TRUE
                : EC_FALSE;
        if (bDue) {
            // The age starts anew even when CycleMBoxPolling() then declines, so the question is
            // put once per interval and not on each call.
            m_dwCurMbxPollingAge = 0;
            if (CycleMBoxPolling()) {
                wAction = EC_MBX_ACTION_POLL;
            }
        }
    }
    if (wAction == 0) {
        return;
    }
    const EC_T_BOOL bRead = (wAction & EC_MBX_ACTION_READ) ? EC_TRUE : EC_FALSE;
    // The id fixes who gets the result: ProcessReadResult() tells an init command's read by it and
    // does not ask again whether init commands run, which may have changed by the time the
    // datagram is back.
    EC_T_DWORD dwInvokeId = bRead ? (AreMbxInitCmdsRunning() ? eMbxInvokeId_INITCMD_RECV_FROM_SLAVE : eMbxInvokeId_RECV_FROM_SLAVE)
                                  : (AreMbxInitCmdsRunning() ? eMbxInvokeId_INITCMD_POLL_RECV_FROM_SLAVE
                                                             : eMbxInvokeId_POLL_RECV_FROM_SLAVE);
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.wFixedAddr = m_wFixedAddr;
    EC_T_DWORD dwRes = m_pMaster->QueueRegisterCmdReq(&oContext, dwInvokeId, EC_CMD_TYPE_FPRD, m_wFixedAddr, MbxInStart(),
                                                      bRead ? MbxInLen() : C_wPollLen, EC_NULL);
    // On a refused datagram the action bits are left as they were, so a requested poll or read is
    // tried again with the next call. A cyclic poll has had its age reset and waits for the next
    // interval.
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::MBoxReadFromSlave() Cannot queue command for slave %d\n",
                  (int)m_wFixedAddr);
        return;
    }
    m_wMailboxActionRequest = (EC_T_WORD)(m_wMailboxActionRequest & ~wAction);
    m_wMailboxActionState   = (EC_T_WORD)(m_wMailboxActionState | wAction);
    if (bRead) {
        // Set for reads and not for polls. It holds back further polls and reads until a result,
        // the end of a repeat or StopCurrMbxRequest() clears it.
        m_bMbxReadStateIsBusy = EC_TRUE;
    }
}

// Decides whether a cyclic poll that is due is really sent. The master's and the slave's states
// count as well as the configured flags, and BOOT has a polling flag of its own.
EC_T_BOOL CEcMbSlave::CycleMBoxPolling()
{
    const EC_T_WORD wCur   = m_pMaster->m_wCurMasterDeviceState;
    // The lower of the two states makes INIT count as soon as the master either stands in it or is
    // asked to go there.
    const EC_T_WORD wLower = EC_MIN(m_pMaster->m_wReqMasterDeviceState, wCur);
    EC_T_BOOL       bPoll  = EC_FALSE;
    if ((wLower == C_wStateInit) || (wLower == DEVICE_STATE_UNKNOWN)) {
        bPoll = EC_TRUE;
    } else if (!m_bStateMachineStable) {
        // During a transition polling is worthwhile while init commands run, since their answers
        // are what the transition waits for.
        bPoll = AreMbxInitCmdsRunning();
    }
    const EC_T_WORD wAlState = BusSlaveAlState();
    if ((m_pBusSlave != EC_NULL) && (wAlState == C_wStateBoot)) {
        return ((m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_BOOTPOLLING) || (wCur == DEVICE_STATE_UNKNOWN) || bPoll) ? EC_TRUE
                                                                                                                : EC_FALSE;
    }
    bPoll = ((m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_POLLING) || (wCur == DEVICE_STATE_UNKNOWN) || bPoll) ? EC_TRUE : EC_FALSE;
    if ((m_pBusSlave != EC_NULL) && (wAlState == C_wStateInit)) {
        /* a slave in INIT has no mailbox but while it goes to PREOP */
        bPoll = (bPoll && (m_wActTransition == EC_TRANSITION_I_P) && !m_bStateMachineStable) ? EC_TRUE : EC_FALSE;
    }
    return bPoll;
}

/* ---- results of the mailbox datagrams ----------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessCmdResult(EC_T_DWORD result, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Ids outside the mailbox range belong to the base class, which must see them before any
    // mailbox state is touched here.
    if ((dwInvokeId < (EC_T_DWORD)eMbxInvokeId_FIRST) || (dwInvokeId > (EC_T_DWORD)eMbxInvokeId_LAST)) {
        CEcSlave::ProcessCmdResult(result, dwInvokeId, pEcCmdHeader);
        return;
    }
    // The bit is cleared before anything can return early, whatever the result was; left set, it
    // would keep MBoxReadFromSlave() from queuing that action again.
    if (IsPollId(dwInvokeId)) {
        m_wMailboxActionState = (EC_T_WORD)(m_wMailboxActionState & ~EC_MBX_ACTION_POLL);
    } else if (IsReadId(dwInvokeId)) {
        m_wMailboxActionState = (EC_T_WORD)(m_wMailboxActionState & ~EC_MBX_ACTION_READ);
    }
    // These datagrams have no request left to report to: their content is not looked at and no
    // client is called.
    if ((dwInvokeId == eMbxInvokeId_INVALIDATED_RECV_FROM_SLAVE) || (dwInvokeId == eMbxInvokeId_SEND_FILL_TO_SLAVE) ||
        (dwInvokeId == eMbxInvokeId_INVALIDATED_SEND_TO_SLAVE)) {
        return;
    }
    /* a mailbox to look at: the datagram must hold at least its header */
    ETHERCAT_MBOX_HEADER* pMBox = EC_NULL;
    // The check for a whole header also keeps the subtractions of ETHERCAT_MBOX_HEADER_LEN below
    // from going negative.
    if ((pEcCmdHeader != EC_NULL) && (EcCmdHdrGetLen(pEcCmdHeader) >= ETHERCAT_MBOX_HEADER_LEN) &&
        (IsReadId(dwInvokeId) || IsWriteId(dwInvokeId))) {
        pMBox = (ETHERCAT_MBOX_HEADER*)EcDgramData(pEcCmdHeader);
        const EC_T_WORD wDgramLen = EcCmdHdrGetLen(pEcCmdHeader);
        const EC_T_WORD wMbxLen   = EcMbxHdrGetLength(pMBox);
        // Two steps deal with the length. With a datagram of 128 bytes, 141 is refused here as
        // nonsense, while 140 passes and is cut to 122 below, the 128 less the 6 bytes of the
        // header. A missing command skips the refusal but not the cut.
        if ((result != EC_E_CMD_MISSING) && ((EC_T_DWORD)wMbxLen > (EC_T_DWORD)wDgramLen + C_wMbxLenTolerance)) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcMbSlave::ProcessCmdResult(): mailbox data length wrong! Got %d, expected at most %d. result is "
                      "0x%lx\n",
                      (int)wMbxLen, (int)(wDgramLen + C_wMbxLenTolerance), (unsigned long)result);
            m_bMbxReadStateIsBusy = EC_FALSE;
            EC_T_NOTIFICATION_INTDESC* pSlot = m_pMaster->AllocNotification();
            if (pSlot != EC_NULL) {
                pSlot->uNotification.ErrorNotification.dwNotifyErrorCode = EC_NOTIFY_MBXRCV_INVALID_DATA;
                GetSlaveProp(&pSlot->uNotification.ErrorNotification.desc.MbxRcvInvalidDataDesc.SlaveProp);
                m_pMaster->NotifyAndFree(EC_NOTIFY_MBXRCV_INVALID_DATA, pSlot, C_dwInvalidDataNotifySize);
            }
            // The refused mailbox used up a counter value, so the expected one moves on; else the
            // next mailbox would count as unexpected. During a requested repeat, or with the
            // counter unknown (0), it is left alone.
            if (!m_mbxLayer.bRepeatRequested && (m_mbxLayer.byCntRecv != 0)) {
                m_mbxLayer.byCntRecv = NextCounter(m_mbxLayer.byCntRecv);
            }
            // An answer is lost only if the read succeeded and the slave really handed over a
            // mailbox. The length passed on is what the datagram holds, not what the header
            // claims.
            if (IsReadId(dwInvokeId) && (result == EC_E_NOERROR) && (EcDgramGetWkc(pEcCmdHeader) == 1)) {
                CoEAnswerLost(pMBox, (EC_T_WORD)(wDgramLen - ETHERCAT_MBOX_HEADER_LEN));
            }
            return;
        }
        /* the length is bounded here, once, by what came back: no client reads beyond the datagram */
        if (wMbxLen > wDgramLen - ETHERCAT_MBOX_HEADER_LEN) {
            EcMbxHdrSetLength(pMBox, (EC_T_WORD)(wDgramLen - ETHERCAT_MBOX_HEADER_LEN));
        }
    }
    // What is neither read, poll nor write by now is taken for a repeat toggle or its acknowledge;
    // ProcessRepeatResult() ignores it when no repeat is in progress.
    if (IsReadId(dwInvokeId) || IsPollId(dwInvokeId)) {
        ProcessReadResult(result, dwInvokeId, pEcCmdHeader, pMBox);
    } else if (IsWriteId(dwInvokeId)) {
        ProcessWriteResult(result, pEcCmdHeader, pMBox);
    } else {
        ProcessRepeatResult(result, dwInvokeId, pEcCmdHeader);
    }
}

// A failed read leads to the repeat protocol, as the slave may have emptied its mailbox though the
// data never arrived. A good poll leads to a read request, a good read to ProcessReceivedMbx().
EC_T_VOID CEcMbSlave::ProcessReadResult(EC_T_DWORD result, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                        ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_BOOL bIsInitCmd = ((dwInvokeId == eMbxInvokeId_INITCMD_RECV_FROM_SLAVE) ||
                                  (dwInvokeId == eMbxInvokeId_INITCMD_POLL_RECV_FROM_SLAVE))
                                     ? EC_TRUE
                                     : EC_FALSE;
    const EC_T_BOOL bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    if (result != EC_E_NOERROR) {
        // A failed poll has cost no message, so it needs no repeat; its pMBox is null and nothing
        // is stopped. A slave that is gone cannot repeat anything, so its requests end at once.
        if (!IsReadId(dwInvokeId) || !bPresent) {
            if (pMBox != EC_NULL) {
                StopCurrMbxRequest(bIsInitCmd, result, pMBox);
            }
            return;
        }
        // A mailbox of type Ethernet is not asked for again; the failure is reported straight
        // away.
        if ((pMBox != EC_NULL) && (EcMbxHdrGetType(pMBox) == ETHERCAT_MBOX_TYPE_ETHERNET)) {
            StopCurrMbxRequest(bIsInitCmd, result, pMBox);
            return;
        }
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "'%s' (%d): Recv Mbx Communication Warning (0x%x)! Request a repeat from the slave!\n", GetName(),
                  (int)m_wFixedAddr, (unsigned)result);
        // The busy flag stays set when a repeat starts and is settled when the repeat ends.
        // Without a repeat it must be cleared here, or no further read would be queued.
        if ((m_mbxLayer.eState == eMbxLayerState_Idle) && IsLineUp()) {
            StartRepeat(bIsInitCmd);
        } else {
            m_bMbxReadStateIsBusy = EC_FALSE;
        }
        return;
    }
    m_bMbxReadStateIsBusy = EC_FALSE;
    if (EcDgramGetWkc(pEcCmdHeader) == 1) {
        if (!IsReadId(dwInvokeId)) {
            /* the poll found the mailbox full */
            if (bPresent && !(m_wMailboxActionState & EC_MBX_ACTION_READ)) {
                // The read is merely noted here; MBoxReadFromSlave() queues it on a later call,
                // after its own checks of line, presence and state.
                m_wMailboxActionRequest |= EC_MBX_ACTION_READ;
            }
        } else if (pMBox != EC_NULL) {
            ProcessReceivedMbx(bIsInitCmd, pMBox);
        }
    } else if (bIsInitCmd && bPresent && (m_sMboxFlags & EC_MBOXFLAG_CYCLIC_PHYS_POLLING) &&
               !(m_wMailboxActionState & EC_MBX_ACTION_POLL)) {
        // The mailbox was still empty for an init command: another poll is requested directly
        // instead of waiting for the polling interval, so that the transition is not held up.
        m_wMailboxActionRequest |= EC_MBX_ACTION_POLL;
    }
}

// The counter decides what happens. With 3 expected, 3 is dispatched and 4 expected next; 2 is the
// previous message again and is dropped; 5 is dropped as unexpected, but is taken, with 6 expected
// next, if a repeat was requested.
EC_T_VOID CEcMbSlave::ProcessReceivedMbx(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_BYTE byCnt = EcMbxHdrGetCounter(pMBox);
    EC_T_MBXLAYER&  l     = m_mbxLayer;
    // The first mailbox after a start or a reset sets the expectation and then matches it below,
    // so it is dispatched whatever its counter is.
    if (l.byCntRecv == 0) {
        l.byCntRecv = byCnt;
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                  "'%s' (%d): Recv Mbx Communication Info (0x%x)! MBX Data Link Layer initialized with %d\n", GetName(),
                  (int)m_wFixedAddr, 0u, (int)byCnt);
    }
    // The value before the expected one, wrapping as the counter does: 7 comes before 1, since 0
    // is no regular counter value.
    const EC_T_BYTE byPrev = (EC_T_BYTE)((l.byCntRecv <= 1) ? ETHERCAT_MBOX_COUNTER_MAX : (l.byCntRecv - 1));
    // Counter 0 is accepted at any time: it comes from a slave that does not count its mailboxes,
    // so duplicates cannot be told there.
    if ((byCnt == 0) || (byCnt == l.byCntRecv)) {
        DispatchMbx(bIsInitCmd, pMBox);
        l.byCntRecv = NextCounter(l.byCntRecv);
    } else if (byCnt == byPrev) {
        if (l.bRepeatRequested) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "'%s' (%d): Recv Mbx service counter %d again due to repeat request. Expecting next %d.\n",
                      GetName(), (int)m_wFixedAddr, (int)byCnt, (int)l.byCntRecv);
        } else {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                      "'%s' (%d): Recv Mbx Communication Warning (0x%x)! Duplicated response from the slave (Mbx "
                      "service counter %d expected and %d read)!\n",
                      GetName(), (int)m_wFixedAddr, 0u, (int)l.byCntRecv, (int)byCnt);
            // After an unasked duplicate the expectation is given up, so the next mailbox is taken
            // with the counter it brings.
            l.byCntRecv = 0;
        }
    } else if (l.bRepeatRequested) {
        /* the message asked for again is gone: the slave goes on with this one */
        DispatchMbx(bIsInitCmd, pMBox);
        l.byCntRecv = NextCounter(byCnt);
    } else {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "'%s' (%d): Recv Mbx Communication Error (0x%x)! Unexpected response from the slave (Mbx service "
                  "counter %d expected and %d read)!\n",
                  GetName(), (int)m_wFixedAddr, 0u, (int)l.byCntRecv, (int)byCnt);
        // The two sides have lost step: the next mailbox sets the counter anew. The CoE client is
        // told, because the dropped message may have been the answer it waits for.
        l.byCntRecv = 0;
        CoEAnswerLost(pMBox, EcMbxHdrGetLength(pMBox));
    }
    if (l.bRepeatRequested) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::ProcessCmdResult(): RepeatRequested=0\n");
        // The leniency lasts for one received mailbox, whichever branch took it; after that a
        // duplicate is an error again.
        l.bRepeatRequested = EC_FALSE;
    }
}

namespace {

/* a mailbox protocol the ENI may configure for a slave: its mailbox type, its bit of the supported protocols and
 * its name in log lines */
struct MbxProtocol
{
    EC_T_BYTE        byType;
    EC_T_WORD        wBit;
    const EC_T_CHAR* szName;
};

// Returns null for types outside the table. The mailbox error type is one of them, which lets
// DispatchMbx() handle error replies without asking for a supported protocol.
const MbxProtocol* ProtocolOfType(EC_T_BYTE byType)
{
    static const MbxProtocol C_aProtocols[] = {
        {ETHERCAT_MBOX_TYPE_ADS, EC_MBX_PROTOCOL_AOE, "AoE"},        {ETHERCAT_MBOX_TYPE_ETHERNET, EC_MBX_PROTOCOL_EOE, "EoE"},
        {ETHERCAT_MBOX_TYPE_CANOPEN, EC_MBX_PROTOCOL_COE, "CoE"},    {ETHERCAT_MBOX_TYPE_FILEACCESS, EC_MBX_PROTOCOL_FOE, "FoE"},
        {ETHERCAT_MBOX_TYPE_SOE, EC_MBX_PROTOCOL_SOE, "SoE"},        {ETHERCAT_MBOX_TYPE_VOE, EC_MBX_PROTOCOL_VOE, "VoE"}};
    for (const MbxProtocol& p : C_aProtocols) {
        if (p.byType == byType) {
            return &p;
        }
    }
    return EC_NULL;
}

} // namespace

// Gives 0 for a type without a protocol of its own, so a test against the supported protocols
// finds no bit set.
EC_T_WORD CEcMbSlave::MbxProtocolBitOfType(EC_T_BYTE byType)
{
    const MbxProtocol* pProtocol = ProtocolOfType(byType);
    return (pProtocol == EC_NULL) ? (EC_T_WORD)0 : pProtocol->wBit;
}

// The address is judged before the type: raw mailboxes and those with an address other than 0 go
// to their own handlers whatever protocol they carry. Mailboxes with address 0 are handed to the
// slave's own clients by type.
EC_T_VOID CEcMbSlave::DispatchMbx(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_WORD wAddress = EcMbxHdrGetAddress(pMBox);
    if (wAddress == ETHERCAT_MBOX_ADDRESS_RAW) {
        ProcessRawMbxResponse(pMBox);
        return;
    }
    if (wAddress != 0) {
        ProcessS2SMbx(pMBox);
        return;
    }
    const EC_T_BYTE byType = EcMbxHdrGetType(pMBox);
    const MbxProtocol* pProtocol = ProtocolOfType(byType);
    if ((pProtocol != EC_NULL) && !(m_wSupportedMbxProtocols & pProtocol->wBit)) {
        /* the slave has no client of that protocol to hand it to */
        DropMbxNoClient(pProtocol->szName, pMBox);
        return;
    }
    switch (byType) {
    case ETHERCAT_MBOX_TYPE_ERROR: {
        EC_T_WORD  wDetail = 0;
        EC_T_DWORD dwRes   = MbxErrorStatus(pMBox, EcMbxHdrGetLength(pMBox), &wDetail);
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcMbSlave::ProcessCmdResult() Mailbox Error. MBXRcv Slave '%s' Error Code %d\n",
                  GetName(), (int)wDetail);
        // An error reply does not name the request it answers, so it ends what is in progress: the
        // running init command if this is its read, else the current requests of the clients.
        StopCurrMbxRequest(bIsInitCmd, dwRes, pMBox);
        break;
    }
    case ETHERCAT_MBOX_TYPE_ADS:
        ProcessAoEResponse(bIsInitCmd, pMBox);
        break;
    case ETHERCAT_MBOX_TYPE_ETHERNET:
        ProcessEoEResponse(bIsInitCmd, pMBox);
        break;
    case ETHERCAT_MBOX_TYPE_CANOPEN:
        ProcessCoEResponse(bIsInitCmd, pMBox);
        break;
    case ETHERCAT_MBOX_TYPE_FILEACCESS:
        ProcessFoEResponse(bIsInitCmd, pMBox);
        break;
    case ETHERCAT_MBOX_TYPE_SOE:
        ProcessSoEResponse(bIsInitCmd, pMBox);
        break;
    case ETHERCAT_MBOX_TYPE_VOE:
        ProcessVoEResponse(pMBox);
        break;
    default:
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCmdResult() '%s' (%d) '%s':  Unsupported mbx recv type %d received\n", GetName(),
                  (int)m_wFixedAddr, GetStateChangeNameShort(m_wActTransition), (int)byType);
        break;
    }
}

/* ---- returned writes ---------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessWriteResult(EC_T_DWORD result, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                         ETHERCAT_MBOX_HEADER* pMBox)
{
    // A failed datagram counts as working counter 0, so a stale counter in its header cannot pass
    // for a write the slave took.
    const EC_T_WORD wWkc = ((result == EC_E_NOERROR) && (pEcCmdHeader != EC_NULL)) ? EcDgramGetWkc(pEcCmdHeader) : 0;
    EC_T_MBX_SENDER oSender;
    switch (m_oSendPath.WriteResult(result, wWkc, pMBox, &oSender)) {
    case CEcMbxSendPath::eWrite_Lost:
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCmdResult() Mailbox write error on slave '%s' (addr 0x%x): Error 0x%x!.\n",
                  GetName(), (unsigned)m_wFixedAddr, (unsigned)result);
        if (IsMbxRequestCurrent(oSender)) {
            NoteMbxWriteLost(oSender);
        }
        break;
    case CEcMbxSendPath::eWrite_Taken:
    case CEcMbxSendPath::eWrite_NotTaken:
    case CEcMbxSendPath::eWrite_Refused:
        if (pMBox == EC_NULL) {
            break;
        }
        if (IsMbxRequestCurrent(oSender)) {
            // The write goes to the client that sent it. For SoE this is what sends the next
            // fragment, so a result of an earlier request must not get through to it.
            DispatchReturningRequest(oSender, wWkc, pEcCmdHeader, pMBox);
        } else if ((oSender.dwRequest != 0) && (oSender.dwProtocol == eMbxProt_CoE) && (wWkc == 1)) {
            /* of a request that ended meanwhile */
            NoteEndedCoEWriteTaken(pMBox);
        }
        break;
    default:
        break;
    }
}

EC_T_VOID CEcMbSlave::NoteMbxWriteLost(const EC_T_MBX_SENDER& oSender)
{
    /* the send path writes it again while the request lasts: an SDO answer to it may come meanwhile, and an EoE
     * frame, which has no time-out of its own, is given up once its fragment's writes are used up */
    if ((oSender.dwProtocol == eMbxProt_CoE) && !oSender.bIsInitCmd) {
        // Whether the slave got the request is unknown: the write or just its returning frame may
        // have been lost. The state is kept so that an answer arriving meanwhile can still be
        // accepted.
        m_pCoEDesc->CurrPendCoeMbxCmdDesc.byMsgState = eCoeMsg_InDoubt;
    } else if ((oSender.dwProtocol == eMbxProt_EoE) && !oSender.bIsInitCmd) {
        if (m_pEoEDesc->retry == 0) {
            GiveUpEoESend("its writes are lost");
        } else {
            m_pEoEDesc->retry--;
        }
    }
}

// The client is chosen by the sender the send path noted, not by the mailbox type. Raw and
// slave-to-slave writes may carry any type and could not be told from it.
EC_T_VOID CEcMbSlave::DispatchReturningRequest(const EC_T_MBX_SENDER& oSender, EC_T_WORD wWkc,
                                               ETYPE_EC_CMD_HEADER* pEcCmdHeader, ETHERCAT_MBOX_HEADER* pMsg)
{
    const EC_T_BOOL bIsInitCmd = oSender.bIsInitCmd;
    switch (oSender.dwProtocol) {
    case eMbxProt_Raw:
        ProcessRawMbxReturningRequest(bIsInitCmd, wWkc, pEcCmdHeader, pMsg);
        break;
    case eMbxProt_S2S:
        ProcessS2SMbxReturningRequest(bIsInitCmd, wWkc);
        break;
    case eMbxProt_AoE:
        ProcessAoEReturningRequest(bIsInitCmd, wWkc, pEcCmdHeader, pMsg);
        break;
    case eMbxProt_EoE:
        ProcessEoEReturningRequest(bIsInitCmd, wWkc, pEcCmdHeader, pMsg);
        break;
    case eMbxProt_CoE:
        ProcessCoEReturningRequest(bIsInitCmd, wWkc, pEcCmdHeader, pMsg);
        break;
    case eMbxProt_FoE:
        ProcessFoEReturningRequest(bIsInitCmd, wWkc, pEcCmdHeader, pMsg);
        break;
    case eMbxProt_SoE:
        ProcessSoEReturningRequest(bIsInitCmd, wWkc, pEcCmdHeader, pMsg);
        break;
    default:
        ProcessVoEReturningRequest(wWkc, pEcCmdHeader, pMsg);
        break;
    }
}

const EC_T_CHAR* CEcMbSlave::CurrentMbxInitCmdComment() const
{
    static const EC_T_CHAR C_szNone[] = "";
    const EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    if (pCmd == EC_NULL) {
        return C_szNone;
    }
    /* the record holds the comment's characters and a terminating zero: never read past them */
    const EC_T_CHAR* szComment = EcMbxCmdComment(pCmd);
    // One more than the comment's length, for the zero behind it: a comment of 3 characters is
    // searched over 4 bytes. Without a zero in that range the empty text is returned, so a "%s"
    // cannot run on.
    const EC_T_DWORD dwCmtLen  = (EC_T_DWORD)EcMbxCmdGetCmtLen(pCmd) + 1;
    return (memchr(szComment, 0, dwCmtLen) != EC_NULL) ? szComment : C_szNone;
}

/* ---- the repeat protocol ------------------------------------------------------------------------------ */

EC_T_VOID CEcMbSlave::QueueRepeatCmd(EC_T_BOOL bIsInitCmd, EC_T_BOOL bReadAck)
{
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.wFixedAddr   = m_wFixedAddr;
    // Both arguments are kept so that ServeRepeat() can queue the very same step again after a
    // refusal.
    m_mbxLayer.bIsInitCmd = bIsInitCmd;
    m_mbxLayer.bReadAck   = bReadAck;
    EC_T_DWORD dwRes      = EC_E_NOERROR;
    if (bReadAck) {
        dwRes = m_pMaster->QueueRegisterCmdReq(&oContext,
                                               bIsInitCmd ? eMbxInvokeId_INITCMD_TOGGLE_REPEAT_RES
                                                          : eMbxInvokeId_TOGGLE_REPEAT_RES,
                                               EC_CMD_TYPE_FPRD, m_wFixedAddr, C_wAdoSm1PdiControl, 1, EC_NULL);
    } else {
        /* sync manager 1 stays enabled, its repeat bit takes the new toggle */
        const EC_T_BYTE byActivate = (EC_T_BYTE)((m_mbxLayer.bToggleBit ? 2 : 0) + 1);
        dwRes = m_pMaster->QueueRegisterCmdReq(&oContext,
                                               bIsInitCmd ? eMbxInvokeId_INITCMD_TOGGLE_REPEAT_REQ
                                                          : eMbxInvokeId_TOGGLE_REPEAT_REQ,
                                               EC_CMD_TYPE_FPWR, m_wFixedAddr, C_wAdoSm1Activate, 1, &byActivate);
    }
    // Marks a step that never left. No result will come for it, so ServeRepeat() has to send it
    // again.
    m_mbxLayer.bRefused = (dwRes != EC_E_NOERROR) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CEcMbSlave::ServeRepeat()
{
    // An empty list does not mean that nobody waits: it is also empty for an init command's
    // repeat. Such a repeat runs on until it is acknowledged or its time-out ends it.
    if ((m_mbxLayer.dwRepeatFor != 0) && !RepeatAwaited()) {
        /* the requests that may have waited for the message have ended: nobody asks for it any more */
        EndRepeat(m_mbxLayer.bIsInitCmd);
        return;
    }
    /* no reply may come (the datagram was refused, or its frame is still retried): the time-out is kept here */
    if (RepeatTimedOut()) {
        LogRepeatTimeout();
        EndRepeat(m_mbxLayer.bIsInitCmd);
    } else if (m_mbxLayer.bRefused && IsLineUp()) {
        QueueRepeatCmd(m_mbxLayer.bIsInitCmd, m_mbxLayer.bReadAck);
    }
}

// True while at least one request noted at the start of the repeat is still the current one.
// Requests begun later do not count, as the lost message cannot be their answer.
EC_T_BOOL CEcMbSlave::RepeatAwaited() const
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_mbxLayer.dwRepeatFor; dwIdx++) {
        if (IsMbxRequestCurrent(m_mbxLayer.aRepeatFor[dwIdx])) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Entered from Idle alone, so the toggle is not flipped a second time while the slave still has to
// acknowledge the first.
EC_T_VOID CEcMbSlave::StartRepeat(EC_T_BOOL bIsInitCmd)
{
    /* the message lost may be the answer of any request in progress that waits for one; a mailbox init command's
     * repeat ends with its own time-out */
    m_mbxLayer.dwRepeatFor = 0;
    for (EC_T_DWORD dwProtocol : {eMbxProt_CoE, eMbxProt_FoE, eMbxProt_SoE, eMbxProt_AoE, eMbxProt_Raw}) {
        const EC_T_MBX_SENDER oFor = MbxSender(dwProtocol, EC_FALSE);
        // An init command's repeat notes no requests, so RepeatAwaited() stays false and the first
        // time-out ends it.
        if (!bIsInitCmd && IsMbxRequestCurrent(oFor)) {
            m_mbxLayer.aRepeatFor[m_mbxLayer.dwRepeatFor++] = oFor;
        }
    }
    m_mbxLayer.eState     = eMbxLayerState_Repeat;
    // The slave sees a request in the change of the bit, not in its value. It is flipped once per
    // repeat; writing the same value again after a loss asks for nothing new.
    m_mbxLayer.bToggleBit = m_mbxLayer.bToggleBit ? EC_FALSE : EC_TRUE;
    QueueRepeatCmd(bIsInitCmd, EC_FALSE);
    m_mbxLayer.oTimeout.Start(C_dwRepeatTimeoutMs, &m_pMaster->m_dwMsecCounter);
}

// More than a query: when the time has elapsed but a noted request still waits, it starts the
// timer again and answers false. A true result thus means that the repeat should be given up.
EC_T_BOOL CEcMbSlave::RepeatTimedOut()
{
    if (!m_mbxLayer.oTimeout.IsElapsed()) {
        return EC_FALSE;
    }
    /* the message lost is the answer a request may wait for (a link that refused sends for longer than the repeat's
     * time-out): it is asked for again until that request's own time-out ends it */
    if (RepeatAwaited()) {
        m_mbxLayer.oTimeout.Start(C_dwRepeatTimeoutMs, &m_pMaster->m_dwMsecCounter);
        return EC_FALSE;
    }
    return EC_TRUE;
}

// Gives the repeat up, whether it timed out, lost its slave or is no longer wanted. Timer, list,
// state and busy flag are reset first, so that normal polling can go on.
EC_T_VOID CEcMbSlave::EndRepeat(EC_T_BOOL bIsInitCmd)
{
    m_mbxLayer.oTimeout.Stop();
    m_mbxLayer.dwRepeatFor = 0;
    m_mbxLayer.eState      = eMbxLayerState_Idle;
    m_bMbxReadStateIsBusy = EC_FALSE;
    /* the slave may have acted on the toggle all the same and put back the last message the master took: that one
     * is dropped as the repeat it is, while the next one is taken with the counter it comes with (the one lost may
     * be gone) */
    m_mbxLayer.bRepeatRequested = EC_TRUE;
    // Without a mailbox this fails a running init command and leaves the other requests alone;
    // those go on until their own time-outs.
    StopCurrMbxRequest(bIsInitCmd, EC_E_FRAME_LOST, EC_NULL);
}

EC_T_VOID CEcMbSlave::LogRepeatTimeout()
{
    // While the master masks frame response notifications, lost frames are expected and the
    // message is lowered to verbose.
    EC_LOGMSG(MbxLogParms(), (m_pMaster->m_dwFrameResponseNotifyMaskedCnt != 0) ? EC_LOG_LEVEL_VERBOSE : EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessCmdResult() Timeout elapsed for repeating Mbx communication timeout.\n");
}

// Steps the repeat on: write the toggle until the slave takes it, read the acknowledge until it
// matches, then read the mailbox again. Presence and the time-out are checked along the way, so
// neither loop outlasts them.
EC_T_VOID CEcMbSlave::ProcessRepeatResult(EC_T_DWORD result, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // A toggle datagram may come back after its repeat was ended; it must not start the sequence
    // again.
    if (m_mbxLayer.eState != eMbxLayerState_Repeat) {
        return;
    }
    const EC_T_BOOL bIsInitCmd = ((dwInvokeId == eMbxInvokeId_INITCMD_TOGGLE_REPEAT_REQ) ||
                                  (dwInvokeId == eMbxInvokeId_INITCMD_TOGGLE_REPEAT_RES))
                                     ? EC_TRUE
                                     : EC_FALSE;
    const EC_T_BOOL bPresent = (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bAnswered = ((result == EC_E_NOERROR) && (pEcCmdHeader != EC_NULL) &&
                                 (EcDgramGetWkc(pEcCmdHeader) == 1))
                                    ? EC_TRUE
                                    : EC_FALSE;
    if ((dwInvokeId == eMbxInvokeId_TOGGLE_REPEAT_REQ) || (dwInvokeId == eMbxInvokeId_INITCMD_TOGGLE_REPEAT_REQ)) {
        /* a write the slave never takes ends with the repeat's time-out too, else it would be written for ever */
        if (!bAnswered && (!bPresent || RepeatTimedOut())) {
            if (bPresent) {
                LogRepeatTimeout();
            }
            EndRepeat(bIsInitCmd);
        } else if (IsLineUp()) {
            // bAnswered picks the step: a toggle the slave took is followed by reading the
            // acknowledge, one it did not take is written again with the same value.
            QueueRepeatCmd(bIsInitCmd, bAnswered);
        }
        return;
    }
    if (!bPresent) {
        EndRepeat(bIsInitCmd);
        return;
    }
    // The slave acknowledges by copying the toggle. After 3 was written, bit 0x02 must read as
    // set; after 1, it must read as clear. An unanswered read never counts as an acknowledge,
    // though its byte may happen to match.
    const EC_T_BOOL bAcked =
        (bAnswered && (EcCmdHdrGetLen(pEcCmdHeader) >= 1) &&
         (((EcDgramData(pEcCmdHeader)[0] & 0x02) != 0) == (m_mbxLayer.bToggleBit != EC_FALSE)))
            ? EC_TRUE
            : EC_FALSE;
    if (bAcked) {
        if (!IsLineUp()) {
            return;
        }
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessCmdResult() repeating Mbx communication success.\n");
        m_mbxLayer.oTimeout.Stop();
        m_mbxLayer.eState = eMbxLayerState_Idle;
        if (!m_mbxLayer.bRepeatRequested) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessCmdResult(): RepeatRequested=1\n");
        }
        // Must be set before the mailbox is back: ProcessReceivedMbx() then accepts a counter that
        // would otherwise be a duplicate or unexpected.
        m_mbxLayer.bRepeatRequested = EC_TRUE;
        ECAT_SLAVECMD_CONTEXT oContext;
        memset(&oContext, 0, sizeof(oContext));
        oContext.wFixedAddr = m_wFixedAddr;
        /* busy only while the read is really on its way: one that cannot be queued is asked of the timer */
        m_bMbxReadStateIsBusy =
            (m_pMaster->QueueRegisterCmdReq(&oContext,
                                            AreMbxInitCmdsRunning() ? eMbxInvokeId_INITCMD_RECV_FROM_SLAVE
                                                                    : eMbxInvokeId_RECV_FROM_SLAVE,
                                            EC_CMD_TYPE_FPRD, m_wFixedAddr, MbxInStart(), MbxInLen(), EC_NULL) ==
             EC_E_NOERROR)
                ? EC_TRUE
                : EC_FALSE;
        if (!m_bMbxReadStateIsBusy) {
            // The slave has put its message back, so the read must not be forgotten:
            // MBoxReadFromSlave() queues it as an ordinary read.
            m_wMailboxActionRequest |= EC_MBX_ACTION_READ;
        }
        return;
    }
    if (RepeatTimedOut()) {
        LogRepeatTimeout();
        EndRepeat(bIsInitCmd);
    } else if (IsLineUp()) {
        // Not acknowledged yet: the slave may need a while to put the mailbox back, so the same
        // register is read again until the time-out.
        QueueRepeatCmd(bIsInitCmd, EC_TRUE);
    }
}

/* ---- ending what is in progress ----------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::StopCurrMbxRequest(EC_T_BOOL bIsInitCmd, EC_T_DWORD result, const ETHERCAT_MBOX_HEADER* pMBox)
{
    m_mbxLayer.eState     = eMbxLayerState_Idle;
    m_bMbxReadStateIsBusy = EC_FALSE;
    if (bIsInitCmd && (CurrentMbxInitCmd() != EC_NULL)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessCmdResult() Mailbox write init command error on slave '%s' (addr 0x%x):\n"
                  "Communication Error (0x%x)! Error: '%s'.\n",
                  GetName(), (unsigned)m_wFixedAddr, (unsigned)result, CurrentMbxInitCmdComment());
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, result);
        return;
    }
    if (pMBox == EC_NULL) {
        return;
    }
    // A client's record exists only if the slave has that protocol, and it may be idle, so both
    // are checked before each stop. More than one client can have a request open, and all those
    // found here end with the same result.
    if ((m_pCoEDesc != EC_NULL) && m_pCoEDesc->CurrPendCoeMbxCmdDesc.bIsValid) {
        StopCurrCoEMbxRequest(bIsInitCmd, result, 0, 0, EC_NULL);
    }
    if ((m_pSoEDesc != EC_NULL) && m_pSoEDesc->CurrPendSoeMbxCmdDesc.bIsValid) {
        StopCurrSoEMbxRequest(result, 0, EC_NULL);
    }
    if ((m_pFoEDesc != EC_NULL) && m_pFoEDesc->CurrPendFoeMbxCmdDesc.bIsValid) {
        StopCurrFoEMbxRequest(bIsInitCmd, result, 0, 0, EC_NULL);
    }
    if ((m_pVoEDesc != EC_NULL) && m_pVoEDesc->CurrPendVoeMbxCmdDesc.bIsValid) {
        StopCurrVoEMbxRequest(result, 0, EC_NULL);
    }
    if ((m_pS2SMbxDesc != EC_NULL) && m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bIsValid) {
        StopCurrS2SMbxRequest(result);
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessCmdResult() Mailbox read error on slave '%s' (addr 0x%x): Error 0x%x!.\n", GetName(),
              (unsigned)m_wFixedAddr, (unsigned)result);
}
