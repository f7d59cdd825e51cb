/*
 * CEcDistributedClocks: the port steps of a closed ring. Receive times can
 * only be measured along an open line, so a ring closed by the red device or
 * by junction-redundancy cables is opened before the latch (event masks off,
 * ports closed, DL status read) and closed again after the delays are known
 * (ports reopened, event masks on). The red part of each step runs after the
 * walk over the junction ports.
 */
#include "EcDistributedClocks.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcFrameTypes.h"
#include "EcHcPortList.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "EcSlaveFrame.h"

namespace {

// The ids have to stay distinct: in the reopen step RedProcessResult tells the red port's answer
// from a junction port's by the id alone.
const EC_T_DWORD INVOKE_ID_DC_REDOPENCLOSE      = 0x20111;
const EC_T_DWORD INVOKE_ID_DC_REDHANDLING       = 0x20112;
const EC_T_DWORD INVOKE_ID_DC_JUNCTIONREDOPEN   = 0x20118;

const EC_T_WORD  C_wAdoDlControl   = 0x0100;
const EC_T_WORD  C_wAdoDlStatus    = 0x0110;
const EC_T_WORD  C_wAdoEcatEventMask = 0x0200;
const EC_T_WORD  C_wDlStatusEvent  = 0x0004;
const EC_T_DWORD C_dwLoopAuto      = 0;
const EC_T_DWORD C_dwLoopAutoClose = 1;
const EC_T_DWORD C_dwLoopClosed    = 3;
const EC_T_WORD  C_wPortB          = 1;
/* closing the ports after a lost close is tried this often in a row */
const EC_T_DWORD C_dwMaxCloseRetries = 10;

// The mark at port 0 decides for the whole slave: if it lies inside a junction-redundancy segment,
// none of its ports counts.
EC_T_BOOL IsJunctionPort(const CEcBusSlave* pBusSlave, EC_T_WORD wPort)
{
    return ((pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_JUNCTION_RED_LINK) &&
            !(pBusSlave->m_awLinkPort[0] & EC_BSPORT_IN_JUNCTION_RED_SEGMENT))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_WORD FirstJunctionPort(const CEcBusSlave* pBusSlave)
{
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if (IsJunctionPort(pBusSlave, wPort)) {
            return wPort;
        }
    }
    // RedSendFor takes a value of EC_BS_NUM_PORTS or more as nothing to do, so EC_BS_NO_PORT must
    // not lie below that.
    return EC_BS_NO_PORT;
}

/* a branching slave with its junction mark at port B takes the write in a frame of its own */
EC_T_BOOL FrameBeforeWrite(const CEcBusSlave* pBusSlave)
{
    return ((pBusSlave->m_wFlagField & EC_BSFLAG_BRANCHING) &&
            (pBusSlave->m_awLinkPort[C_wPortB] & EC_BSPORT_JUNCTION_RED_LINK))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_DWORD ReopenLoop(const CEcBusSlave* pBusSlave)
{
    return (pBusSlave->m_wFlagField & EC_BSFLAG_AUTO_CLOSE) ? C_dwLoopAutoClose : C_dwLoopAuto;
}

EC_T_BOOL IsRedGroup(ECDCSM_T_DCSTATES eState, ECDCSM_T_DCSTATES eFirst)
{
    // Relies on the enum order: each red step has four consecutive states, namely start, send,
    // _wait and _done.
    return ((eState >= eFirst) && (eState <= (ECDCSM_T_DCSTATES)(eFirst + 3))) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID LogPortStep(EC_T_LOG_PARMS* pLog, EC_T_BOOL bOpenClose, EC_T_BOOL bRedPart, EC_T_WORD wStation, EC_T_WORD wPort)
{
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "INVOKE_ID_DC_%s: %s link at Slave=%4d Port=%d\n",
              bOpenClose ? "REDOPENCLOSEPORT" : "REDHANDLING", bRedPart ? "Red" : "JunctionRed", (EC_T_INT)wStation,
              (EC_T_INT)wPort);
}

/* a NOP to the slave in a frame of its own, whose loss nobody hears of */
EC_T_VOID SendNopFrame(CZentrel* pMaster, EC_T_WORD wStation)
{
    if (pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_DC_REDOPENCLOSE, EC_CMD_TYPE_NOP, wStation, 0, 0, EC_NULL) ==
        EC_E_NOERROR) {
        pMaster->EcatFlushCurrPendingSlaveFrameStamp(EC_NULL, EC_NULL, EC_NULL, 0, 0, 0, EC_SLAVEFRAME_SILENT, EC_FALSE);
    }
}

} // namespace

// Has the form of a frame time-stamp callback but delivers no stamp: it uses the moment of sending
// to take the red line out of service. Running it twice forces the same status again, so the
// direct call in RedSendClose and a call by the link driver can both happen.
EC_T_DWORD CEcDistributedClocks::RedClosePortStamp(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pdwTimeStamp);
    CZentrel* pMaster = (CZentrel*)pvContext;
    CEcDevice* pDevice = (pMaster == EC_NULL) ? EC_NULL : pMaster->m_poEcDevice;
    CEcRedDevice* pRed = (pDevice == EC_NULL) ? EC_NULL : pDevice->GetRedDevice();
    if (pRed != EC_NULL) {
        pRed->ForceLinkStatus(eLinkStatus_DISCONNECTED);
        pRed->RefreshLinkStatus();
    }
    return EC_E_NOERROR;
}

// A result other than null also guarantees a topology and a valid red port, which RedSendFor then
// uses without checking again.
CEcBusSlave* CEcDistributedClocks::RedPortSlave() const
{
    CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    return ((pTopo == EC_NULL) || (pTopo->m_wRedPort >= EC_BS_NUM_PORTS)) ? EC_NULL : pTopo->m_pBusSlaveRedPort;
}

EC_T_BOOL CEcDistributedClocks::RedSideActive() const
{
    const CEcDevice* pDevice = m_pMaster->m_poEcDevice;
    // After a line break at start the ring is already open, so the red port needs no closing.
    return ((pDevice != EC_NULL) && pDevice->IsRedConfigured() && (pDevice->GetRedDevice() != EC_NULL) &&
            (RedPortSlave() != EC_NULL) && !m_bLineBreakAtStart)
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcDistributedClocks::JunctionRedEnabled() const
{
    return m_pMaster->m_FeatureField.bJunctionRedundancyEnabled ? EC_TRUE : EC_FALSE;
}

// Chooses where a failed or cancelled run continues. With disable, close, open and enable at list
// positions 0, 1, 5 and 6, a run at position 3 goes to the reopening, one at 0 or 5 to the
// enabling of the event masks, and one at 6 straight to the requested state.
EC_T_VOID CEcDistributedClocks::AbortRun()
{
    /* a run that ends between closing and reopening the ports opens them first */
    ECDCSM_T_DCSTATES eTarget = m_eReqState;
    if (RedSideActive() || JunctionRedEnabled()) {
        EC_T_DWORD dwDisable = 0xFFFFFFFF, dwClose = 0xFFFFFFFF, dwOpen = 0xFFFFFFFF, dwEnable = 0xFFFFFFFF;
        // The requested state ends the search, so it has to be in the list. A step that is not
        // found keeps 0xFFFFFFFF and takes no part in the choice below.
        for (EC_T_DWORD dwIdx = 0; m_aCurStateList[dwIdx] != m_eReqState; dwIdx++) {
            switch (m_aCurStateList[dwIdx]) {
            case ecdcsm_reddisableecatevent: dwDisable = dwIdx; break;
            case ecdcsm_redcloseport: dwClose = dwIdx; break;
            case ecdcsm_redopenport: dwOpen = dwIdx; break;
            case ecdcsm_redenableecatevent: dwEnable = dwIdx; break;
            default: break;
            }
        }
        const EC_T_DWORD dwCur = m_dwCurStateIdx;
        // The close step itself counts as closed, since some of its ports may already have been
        // written.
        if ((dwClose != 0xFFFFFFFF) && (dwOpen != 0xFFFFFFFF) && (dwCur >= dwClose) && (dwCur < dwOpen)) {
            eTarget = ecdcsm_redopenport;
        } else if ((dwDisable != 0xFFFFFFFF) && (dwEnable != 0xFFFFFFFF) && (dwCur >= dwDisable) && (dwCur < dwEnable)) {
            eTarget = ecdcsm_redenableecatevent;
        }
    }
    m_dwStepRetries = 0;
    if (eTarget == m_eReqState) {
        SetState(m_eReqState);
    } else {
        NextStateTo(eTarget);
    }
}

/* ---- sending ---------------------------------------------------------------------------------------------- */

EC_T_BOOL CEcDistributedClocks::RedSendEventMask(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart,
                                                 EC_T_BOOL bEnable)
{
    // A slave without these registers counts as done; returning false would hold the walk at this
    // slave for good.
    if (!(pBusSlave->m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS)) {
        return EC_TRUE;
    }
    EC_T_BYTE abyData[2];
    // Only the DL status bit changes, the others come from the stored mask: 0x0007 becomes 0x0003
    // when disabling, and 0x0003 becomes 0x0007 when enabling.
    EcSetWord(abyData, bEnable ? (EC_T_WORD)(pBusSlave->m_wEcatEventMask | C_wDlStatusEvent)
                               : (EC_T_WORD)(pBusSlave->m_wEcatEventMask & (EC_T_WORD)~C_wDlStatusEvent));
    if (!QueueStepCmd(INVOKE_ID_DC_REDHANDLING, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                      C_wAdoEcatEventMask, sizeof(abyData), abyData)) {
        return EC_FALSE;
    }
    if (!bEnable) {
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
    }
    LogPortStep(Log(), EC_FALSE, bRedPart, pBusSlave->m_wStationFixedAddress, wPort);
    return EC_TRUE;
}

// The answer reaches RedProcessResult, which updates the slave's port marks from it.
EC_T_BOOL CEcDistributedClocks::RedSendDlStatusRead(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart)
{
    if (!QueueStepCmd(INVOKE_ID_DC_REDHANDLING, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress, C_wAdoDlStatus, 2,
                      EC_NULL)) {
        return EC_FALSE;
    }
    LogPortStep(Log(), EC_FALSE, bRedPart, pBusSlave->m_wStationFixedAddress, wPort);
    return EC_TRUE;
}

EC_T_BOOL CEcDistributedClocks::RedSendClose(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart)
{
    const EC_T_WORD  wStation  = pBusSlave->m_wStationFixedAddress;
    // Only this port's loop setting is replaced; the rest is taken from the stored control value.
    const EC_T_DWORD dwControl = EcDlControlSetPortLoop(pBusSlave->m_dwDlControl, wPort, C_dwLoopClosed);
    EC_T_BYTE        abyData[4];
    EcSetDword(abyData, dwControl);
    /* the close is not counted: the refreshed DL status shows whether it was taken */
    if (bRedPart || FrameBeforeWrite(pBusSlave)) {
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
    }
    if (m_pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_DC_REDOPENCLOSE, EC_CMD_TYPE_FPWR, wStation, C_wAdoDlControl,
                                       sizeof(abyData), abyData) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    // Stored at once, because the next port of the same slave builds its value on this one. With
    // the old value, the second write would open the first port again.
    pBusSlave->m_dwDlControl = dwControl;
    if (bRedPart) {
        /* from this frame on the red line carries nothing: its copy would meet the closed port. The board's link
         * driver does not run frame time-stamp callbacks, so the line is taken out of service here, before the
         * frame is sent; a driver that runs it does the same again when it sends the frame. */
        m_pMaster->EcatFlushCurrPendingSlaveFrameStamp(&CEcDistributedClocks::RedClosePortStamp, m_pMaster,
                                                       &m_dwRedClosePortStamp, 0, 0, 0, EC_SLAVEFRAME_SILENT, EC_FALSE);
        RedClosePortStamp(m_pMaster, &m_dwRedClosePortStamp);
        SendNopFrame(m_pMaster, wStation);
    } else if (!FrameBeforeWrite(pBusSlave)) {
        m_pMaster->EcatFlushCurrPendingSlaveFrameStamp(EC_NULL, EC_NULL, EC_NULL, 0, 0, 0, EC_SLAVEFRAME_SILENT, EC_FALSE);
    }
    LogPortStep(Log(), EC_TRUE, bRedPart, wStation, wPort);
    return EC_TRUE;
}

// Unlike the close, the reopen is a counted step command, so the step waits for its answer. If
// queuing fails, the stored control value is still unchanged and the next attempt builds the same
// write.
EC_T_BOOL CEcDistributedClocks::RedSendOpen(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart)
{
    const EC_T_WORD  wStation  = pBusSlave->m_wStationFixedAddress;
    const EC_T_DWORD dwControl = EcDlControlSetPortLoop(pBusSlave->m_dwDlControl, wPort, ReopenLoop(pBusSlave));
    EC_T_BYTE        abyData[4];
    EcSetDword(abyData, dwControl);
    const EC_T_BOOL bOwnFrame = (bRedPart || FrameBeforeWrite(pBusSlave)) ? EC_TRUE : EC_FALSE;
    if (bOwnFrame) {
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
    }
    // The red port's write carries the id by which RedProcessResult knows that the red line may
    // return to service.
    if (!QueueStepCmd(bRedPart ? INVOKE_ID_DC_REDHANDLING : INVOKE_ID_DC_JUNCTIONREDOPEN, EC_CMD_TYPE_FPWR, wStation,
                      C_wAdoDlControl, sizeof(abyData), abyData)) {
        return EC_FALSE;
    }
    pBusSlave->m_dwDlControl = dwControl;
    if (bRedPart || !FrameBeforeWrite(pBusSlave)) {
        m_pMaster->EcatFlushCurrPendingSlaveFrame();
        SendNopFrame(m_pMaster, wStation);
    }
    LogPortStep(Log(), EC_TRUE, bRedPart, wStation, wPort);
    return EC_TRUE;
}

// Turns the current step into commands for one slave. False means that something could not be
// queued: the caller keeps the slave and tries all of it again, and a port already written simply
// gets the same value once more.
EC_T_BOOL CEcDistributedClocks::RedSendFor(CEcBusSlave* pBusSlave, EC_T_BOOL bRedPart)
{
    const EC_T_WORD wFirst = bRedPart ? m_pMaster->m_pBusTopology->m_wRedPort : FirstJunctionPort(pBusSlave);
    if (wFirst >= EC_BS_NUM_PORTS) {
        return EC_TRUE;
    }
    if (IsRedGroup(m_eCurState, ecdcsm_reddisableecatevent)) {
        return RedSendEventMask(pBusSlave, wFirst, bRedPart, EC_FALSE);
    }
    if (IsRedGroup(m_eCurState, ecdcsm_redrefreshdlstatus)) {
        return RedSendDlStatusRead(pBusSlave, wFirst, bRedPart);
    }
    if (IsRedGroup(m_eCurState, ecdcsm_redenableecatevent)) {
        // The status read comes first, so the port marks are renewed along with the event mask. If
        // the read cannot be queued, the mask is not tried either.
        return RedSendDlStatusRead(pBusSlave, wFirst, bRedPart) && RedSendEventMask(pBusSlave, wFirst, bRedPart, EC_TRUE);
    }
    const EC_T_BOOL bClose = IsRedGroup(m_eCurState, ecdcsm_redcloseport);
    for (EC_T_WORD wPort = wFirst; wPort < EC_BS_NUM_PORTS; wPort++) {
        // The red part concerns exactly one port, while the junction part takes each marked port
        // of the slave.
        if (bRedPart ? (wPort != wFirst) : !IsJunctionPort(pBusSlave, wPort)) {
            continue;
        }
        if (!(bClose ? RedSendClose(pBusSlave, wPort, bRedPart) : RedSendOpen(pBusSlave, wPort, bRedPart))) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

// Queues as much of the step as the slave limit per cycle and the limit of pending commands allow,
// then changes to _wait, which comes back here as long as slaves or the red part are left.
EC_T_BOOL CEcDistributedClocks::RedStepSend()
{
    // At least one slave per call, otherwise a configured limit of 0 would keep the walk from ever
    // moving.
    EC_T_WORD wLeft = EC_MAX(m_pMaster->m_wMaxSlavesProcessedPerCycle, (EC_T_WORD)1);
    while ((m_pBusSlaveCur != EC_NULL) && (wLeft > 0) && (m_dwEcatCmdPending < m_dwEcatCmdPendingMax)) {
        if (!RedSendFor(m_pBusSlaveCur, EC_FALSE)) {
            break;
        }
        m_pBusSlaveCur = m_pBusSlaveCur->m_pNext;
        wLeft--;
    }
    // The red part waits for the end of the walk and has its own flag, so a full queue delays it
    // without repeating the walk. Without an active red side the flag is set with nothing sent.
    if ((m_pBusSlaveCur == EC_NULL) && !m_bRedPartQueued && (m_dwEcatCmdPending < m_dwEcatCmdPendingMax)) {
        if (!RedSideActive() || RedSendFor(RedPortSlave(), EC_TRUE)) {
            m_bRedPartQueued = EC_TRUE;
        }
    }
    const EC_T_BOOL bAllQueued = ((m_pBusSlaveCur == EC_NULL) && m_bRedPartQueued) ? EC_TRUE : EC_FALSE;
    // With nothing pending there is no answer to wait for, so _wait is skipped. The close step
    // regularly ends this way, as its writes are not counted.
    if (bAllQueued && (m_dwEcatCmdPending == 0)) {
        SetState((ECDCSM_T_DCSTATES)(m_eCurState + 2));
        return EC_TRUE;
    }
    // A cancelled run still has to finish reopening the ports and enabling the masks, so these
    // steps are never cut short.
    const EC_T_BOOL bReopening = (m_eCurState >= ecdcsm_redopenport) ? EC_TRUE : EC_FALSE;
    if (m_pCurRequest->bCancelRequest && !bReopening && !bAllQueued && (m_dwEcatCmdPending == 0)) {
        /* a queue that stays full would keep a cancelled run here; its _done ends it */
        SetState((ECDCSM_T_DCSTATES)(m_eCurState + 2));
        return EC_TRUE;
    }
    SetState((ECDCSM_T_DCSTATES)(m_eCurState + 1));
    return EC_FALSE;
}

/* ---- the states --------------------------------------------------------------------------------------------- */

EC_T_BOOL CEcDistributedClocks::RedStepState()
{
    // Finds the first state of the current step. The steps before the reopening follow one another
    // in fours: offset 6 from the first state gives 4 * (6 / 4) = 4, so it belongs to the second
    // step, and the remaining 2 selects _wait. The last two steps are found by comparison.
    const ECDCSM_T_DCSTATES eFirst  = (m_eCurState >= ecdcsm_redopenport)
                                          ? ((m_eCurState >= ecdcsm_redenableecatevent) ? ecdcsm_redenableecatevent
                                                                                         : ecdcsm_redopenport)
                                          : (ECDCSM_T_DCSTATES)(ecdcsm_reddisableecatevent +
                                                                4 * ((m_eCurState - ecdcsm_reddisableecatevent) / 4));
    switch (m_eCurState - eFirst) {
    case 0:
        // Without junction redundancy the walk starts at its end, and only the red part is sent.
        ResetStepCounters(JunctionRedEnabled() ? RootBusSlave() : EC_NULL);
        m_bRedPartQueued = EC_FALSE;
        if (eFirst == ecdcsm_redrefreshdlstatus) {
            // The answers of this step set the flag again, so a finding from an earlier attempt
            // must not survive.
            m_bRedPortFoundOpen = EC_FALSE;
        }
        if ((eFirst == ecdcsm_reddisableecatevent) && RedSideActive()) {
            /* opening the ring looks like a line break to the red device: nobody is to hear of it */
            m_pMaster->m_bRedNotifyActive = EC_FALSE;
        }
        SetState((ECDCSM_T_DCSTATES)(eFirst + 1));
        return EC_TRUE;
    case 1:
        return RedStepSend();
    case 2:
        if (m_dwEcatCmdPending != 0) {
            return EC_FALSE;
        }
        // Everything sent so far is answered: back to sending if slaves or the red part are left,
        // otherwise on to _done.
        SetState((ECDCSM_T_DCSTATES)(((m_pBusSlaveCur != EC_NULL) || !m_bRedPartQueued) ? (eFirst + 1) : (eFirst + 3)));
        return EC_TRUE;
    default:
        break;
    }
    /* _done */
    if (eFirst == ecdcsm_redenableecatevent) {
        // DoneChecks may itself set the state back to repeat the step, hence the look at
        // m_eCurState before anything is restored.
        const EC_T_BOOL bPassed = DoneChecks(EC_TRUE);
        if (m_eCurState == ecdcsm_redenableecatevent) {
            return EC_FALSE; /* repeated */
        }
        // Restored before bPassed is evaluated, so that a failed run also gives the red
        // notifications back.
        if (RedSideActive()) {
            m_pMaster->m_bRedNotifyActive = EC_TRUE;
            /* a reopen that never got through leaves the red line to its true state as well */
            CEcRedDevice* pRed = m_pMaster->m_poEcDevice->GetRedDevice();
            if (pRed->IsLinkStatusForced()) {
                pRed->ForceLinkStatus(eLinkStatus_UNDEFINED);
                pRed->RefreshLinkStatus();
            }
        }
        if (!bPassed) {
            return EC_FALSE;
        }
        // EC_E_BUSY means the run is still going. Another result stems from a run that AbortRun
        // sent here only to put things back in order.
        if (m_dwDCResult != EC_E_BUSY) {
            /* the run failed or was cancelled: its ports are open again, it ends */
            SetState(m_eReqState);
            return EC_FALSE;
        }
        NextState();
        return EC_TRUE;
    }
    if (!DoneChecks(EC_TRUE)) {
        return EC_FALSE;
    }
    if ((eFirst == ecdcsm_redrefreshdlstatus) && m_bRedPortFoundOpen) {
        /* the frame that closed a port was lost (it is never repeated): close them again */
        m_dwRedCloseRetries++;
        // Ten repeats are allowed; if a port is still found open after the tenth, the run ends
        // with a timeout. The result is set before AbortRun, which goes to the reopening first, so
        // that the last step knows the run is over.
        if (m_dwRedCloseRetries > C_dwMaxCloseRetries) {
            m_dwRedCloseRetries = 0;
            m_dwDCResult        = EC_E_TIMEOUT;
            LogRunFailure();
            AbortRun();
            return EC_FALSE;
        }
        // Goes back in the list: closing and the status read both run again, for all ports and not
        // just the one found open.
        NextStateTo(ecdcsm_redcloseport);
        return EC_TRUE;
    }
    if (eFirst == ecdcsm_redrefreshdlstatus) {
        m_dwRedCloseRetries = 0;
    }
    NextState();
    return EC_TRUE;
}

/* ---- answers -------------------------------------------------------------------------------------------------- */

EC_T_BOOL CEcDistributedClocks::ClosedPortsShowClosed(const CEcBusSlave* pBusSlave) const
{
    // Compares the ports this run closes with the marks from the slave's last DL status. A slave
    // without such a port passes.
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        const EC_T_BOOL bClosedHere = ((RedSideActive() && (pBusSlave == RedPortSlave()) &&
                                        (wPort == m_pMaster->m_pBusTopology->m_wRedPort)) ||
                                       (JunctionRedEnabled() && IsJunctionPort(pBusSlave, wPort)))
                                          ? EC_TRUE
                                          : EC_FALSE;
        if (bClosedHere && !(pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_LOOP_CLOSED)) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

EC_T_BOOL CEcDistributedClocks::RedProcessResult(EC_T_DWORD dwInvokeId, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen,
                                                 const EC_T_BYTE* pbyData)
{
    const ECDCSM_T_DCSTATES s = m_eCurState;
    // Only the _wait states of the four counted steps take answers. False tells the caller that
    // the answer was not used, be it for the state, an unknown station, another register or too
    // little data.
    if ((s != ecdcsm_reddisableecatevent_wait) && (s != ecdcsm_redrefreshdlstatus_wait) && (s != ecdcsm_redopenport_wait) &&
        (s != ecdcsm_redenableecatevent_wait)) {
        return EC_FALSE;
    }
    CEcBusSlave* pBusSlave = BusSlaveByStation(wAdp);
    if (pBusSlave == EC_NULL) {
        return EC_FALSE;
    }
    switch (wAdo) {
    case C_wAdoDlStatus:
        if (wLen < 2) {
            return EC_FALSE;
        }
        // Has to come before the check, which reads the port marks renewed here.
        pBusSlave->SetPortSetting(EcGetWord(pbyData));
        if ((s == ecdcsm_redrefreshdlstatus_wait) && !ClosedPortsShowClosed(pBusSlave)) {
            m_bRedPortFoundOpen = EC_TRUE;
        }
        return EC_TRUE;
    case C_wAdoEcatEventMask:
        if (wLen < 2) {
            return EC_FALSE;
        }
        // The stored mask follows the answer, so the later enabling starts from what this write
        // carried.
        pBusSlave->m_wEcatEventMask = EcGetWord(pbyData);
        return EC_TRUE;
    case C_wAdoDlControl:
        if (wLen < 4) {
            return EC_FALSE;
        }
        pBusSlave->m_dwDlControl = EcGetDword(pbyData);
        if ((s == ecdcsm_redopenport_wait) && (dwInvokeId == INVOKE_ID_DC_REDHANDLING) &&
            (m_pMaster->m_poEcDevice != EC_NULL) && (m_pMaster->m_poEcDevice->GetRedDevice() != EC_NULL)) {
            /* the ring is whole again: the red line is taken by its true state from now on */
            CEcRedDevice* pRed = m_pMaster->m_poEcDevice->GetRedDevice();
            // The refresh has to run between the two calls: it works with the line forced to OK,
            // and only then is the forcing lifted.
            pRed->ForceLinkStatus(eLinkStatus_OK);
            pRed->RefreshLinkStatus();
            pRed->ForceLinkStatus(eLinkStatus_UNDEFINED);
        }
        return EC_TRUE;
    default:
        return EC_FALSE;
    }
}

/* ---- the red side's delay ------------------------------------------------------------------------------------ */

EC_T_VOID CEcDistributedClocks::CalculateRedPropagDelay()
{
    // Adds up the line delays from the red port's slave to the end of its line and subtracts the
    // end slave's propagation delay. With line delays 100 and 120 and a last slave at 350 the
    // result is -130. Without a red port slave it is 0; without a configured red device the old
    // value stays.
    const CEcDevice* pDevice = m_pMaster->m_poEcDevice;
    if ((pDevice == EC_NULL) || !pDevice->IsRedConfigured()) {
        return;
    }
    EC_T_INT64   llDelay = 0;
    CEcBusSlave* pCur    = RedPortSlave();
    /* along the first child links to the end of that line; a loop in the links ends the walk too */
    for (EC_T_DWORD dwLeft = m_pMaster->GetScanBusSlaveCount(); (pCur != EC_NULL) && (dwLeft > 0); dwLeft--) {
        CEcBusSlave* pNext = pCur->m_apBusSlaveChildren[0];
        // The last permitted slave is treated as the end of the line, so a loop in the links also
        // finishes with the subtraction.
        if ((pNext == EC_NULL) || (dwLeft == 1)) {
            llDelay -= pCur->m_dwPropagDelay;
            break;
        }
        llDelay += pCur->m_adwLineDelay[0];
        pCur = pNext;
    }
    // The sum is kept in 64 bits and limited only here. Both limits have the same amount, so the
    // result can be negated without overflow.
    m_nRedPropagDelay = (EC_T_SDWORD)EC_MAX(EC_MIN(llDelay, (EC_T_INT64)0x7FFFFFFF), (EC_T_INT64)(-0x7FFFFFFF));
    EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "RedPropagDelay: %4d\n", (EC_T_INT)m_nRedPropagDelay);
}
