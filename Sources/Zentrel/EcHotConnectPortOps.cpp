/*
 * CEcHotConnect: the port operations. The application, the bus scan and node
 * blocking queue port changes per slave; one run then reads each slave's DL
 * control, writes the new loop settings, reads them back to check them and
 * lets the topology be scanned again. The closed-port list remembers every
 * port a run closed, and by whom, until a run of the same source opens it.
 *
 * Every run ends with its result within its time-out: a request that cannot
 * be queued is tried again, a reply that never comes or a slave that does
 * not take its new setting keeps the run going until its timer elapses.
 */
#include "EcHotConnect.h"

#include "EcBusTopology.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOsLockGuard.h"

namespace {

const EC_T_DWORD C_dwInvokeIdWrite = 0x30000; /* replies ignored */
const EC_T_DWORD C_dwInvokeIdRead  = 0x30001;
const EC_T_DWORD C_dwInvokeIdCheck = 0x30002;

const EC_T_WORD C_wAdoDlControl = 0x0100;
const EC_T_WORD C_wLenDlControl = 4;

/* loop settings of a port in DL control */
const EC_T_DWORD C_dwLoopAutoClose = 1;
const EC_T_DWORD C_dwLoopClosed    = 3;

const EC_T_WORD C_wFlagsNeighbourClosed = EC_HC_PORTFLAG_CLOSE; /* source 0 */

#define ECHCSMPO_TEXT(name) #name,
const EC_T_CHAR* const C_aszPortOpStateTexts[] = {
    ECHCSMPO_TEXT(echcsmpo_unknown) ECHCSMPO_TEXT(echcsmpo_idle) ECHCSMPO_TEXT(echcsmpo_start)
    ECHCSMPO_TEXT(echcsmpo_readdlcontrol) ECHCSMPO_TEXT(echcsmpo_readdlcontrol_wait)
    ECHCSMPO_TEXT(echcsmpo_readdlcontrol_done) ECHCSMPO_TEXT(echcsmpo_writedlctrl)
    ECHCSMPO_TEXT(echcsmpo_writedlctrl_wait) ECHCSMPO_TEXT(echcsmpo_writedlctrl_done)
    ECHCSMPO_TEXT(echcsmpo_checkdlctrl) ECHCSMPO_TEXT(echcsmpo_checkdlctrl_wait)
    ECHCSMPO_TEXT(echcsmpo_checkdlctrl_done) ECHCSMPO_TEXT(echcsmpo_BTEnhanceScan)
    ECHCSMPO_TEXT(echcsmpo_BTEnhanceScan_wait) ECHCSMPO_TEXT(echcsmpo_BTEnhanceScan_done)
    ECHCSMPO_TEXT(echcsmpo_portoperation) ECHCSMPO_TEXT(echcsmpo_reqto) ECHCSMPO_TEXT(echcsmpo_reqto_wait)};
#undef ECHCSMPO_TEXT
/* the stuck state has no name of its own: its value is written */
static_assert(sizeof(C_aszPortOpStateTexts) / sizeof(C_aszPortOpStateTexts[0]) == echcsmpo_stuck,
              "port-operation states");

/* dwDlControl with the port's two loop bits replaced */
EC_T_BOOL IsPortChange(EC_T_WORD wFlags)
{
    return (wFlags & (EC_HC_PORTFLAG_OPEN | EC_HC_PORTFLAG_CLOSE)) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_DWORD CEcHotConnect::s_dwClosePortReserved = 0;

const EC_T_CHAR* CEcHotConnect::EHCPOSTATESText(ECHCSM_T_EPORTOPERATION eState, EC_T_CHAR (&szUnknown)[EC_HC_STATE_TEXT_LEN])
{
    return StateText(C_aszPortOpStateTexts, sizeof(C_aszPortOpStateTexts) / sizeof(C_aszPortOpStateTexts[0]),
                     (EC_T_DWORD)eState, szUnknown);
}

/* ---- requests ------------------------------------------------------------------------------- */

EC_T_DWORD CEcHotConnect::QueueChangePortRequest(EC_T_WORD wSlaveAddr, EC_T_WORD wPort, EC_T_WORD wFlags)
{
    if (m_pMaster == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    CEcOsLockGuard oLock(m_poPortListLock);
    EC_T_DWORD     dwRes = EC_E_NOERROR;
    if (m_eCurPortOpState != m_eReqPortOpState) {
        dwRes = EC_E_BUSY;
    } else if (!IsPortChange(wFlags) || (wPort >= EC_HC_NUM_PORTS)) {
        dwRes = EC_E_INVALIDPARM;
    } else {
        const EC_T_SLAVE_PORT_DESC_EX* pClosed = m_oClosedPorts.FindEntry(EC_NULL, wSlaveAddr);
        if ((pClosed != EC_NULL) && (pClosed->m_wFlags[wPort] != 0) &&
            (EC_HC_PORTFLAG_SOURCE(pClosed->m_wFlags[wPort]) != EC_HC_PORTFLAG_SOURCE(wFlags))) {
            /* only the source that closed a port may change it */
            dwRes = EC_E_INVALIDSTATE;
        } else {
            dwRes = m_oPortsToChange.AddPort(wSlaveAddr, wPort, wFlags);
        }
    }
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "QueueChangePortRequest(): Slave %d, Port %d %s (0x%x)\n",
              (int)wSlaveAddr, (int)wPort,
              (wFlags & EC_HC_PORTFLAG_CLOSE) ? "close" : ((wFlags & EC_HC_PORTFLAG_OPEN) ? "open" : "unknown"),
              (unsigned)dwRes);
    return dwRes;
}

EC_T_DWORD CEcHotConnect::RequestPortOpState(ECHCSM_T_EPORTOPERATION eState, EC_T_DWORD dwTimeout,
                                             ECHCSMPO_REQ** ppHandle)
{
    if ((eState != echcsmpo_portoperation) || (ppHandle == EC_NULL) || (m_pMaster == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if (m_pPortOpRequest != EC_NULL) {
        return EC_E_BUSY;
    }
    ECHCSMPO_REQ* pSlot = !m_oPortOpRequest[0].bUsed ? &m_oPortOpRequest[0]
                          : (!m_oPortOpRequest[1].bUsed ? &m_oPortOpRequest[1] : EC_NULL);
    if (pSlot == EC_NULL) {
        return EC_E_BUSY;
    }
    pSlot->dwResult = EC_E_BUSY;
    pSlot->eState   = eState;
    pSlot->bUsed    = EC_TRUE;
    pSlot->oTimeout.Start(dwTimeout, &m_pMaster->m_dwMsecCounter);
    m_pPortOpRequest = pSlot;
    *ppHandle        = pSlot;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcHotConnect::StartChangePort(EC_T_DWORD dwTimeout)
{
    if (dwTimeout == 0) {
        return EC_E_INVALIDPARM;
    }
    /* one run is held at a time: a second start would lose the first one's result */
    if (m_pCurrentHCPortOpReq != EC_NULL) {
        return EC_E_BUSY;
    }
    return RequestPortOpState(echcsmpo_portoperation, dwTimeout, &m_pCurrentHCPortOpReq);
}

EC_T_DWORD CEcHotConnect::PollChangePort()
{
    ECHCSMPO_REQ* pReq = m_pCurrentHCPortOpReq;
    if (pReq == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    if (pReq == m_pPortOpRequest) {
        return EC_E_NOTREADY;
    }
    if (pReq == m_pCurPortOpRequest) {
        return EC_E_BUSY;
    }
    const EC_T_DWORD dwRes = pReq->dwResult;
    pReq->bUsed            = EC_FALSE;
    m_pCurrentHCPortOpReq  = EC_NULL;
    return dwRes;
}

EC_T_DWORD CEcHotConnect::QueuePortsBySource(EC_T_BYTE bySource)
{
    if (m_pMaster == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    CEcOsLockGuard oLock(m_poPortListLock);
    EC_T_DWORD     dwQueued = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_oClosedPorts.m_dwPortEntries; dwIdx++) {
        const EC_T_SLAVE_PORT_DESC_EX* pEntry = &m_oClosedPorts.m_poPorts[dwIdx];
        if (PortOpBusSlave(pEntry->m_wSlaveAddress) == EC_NULL) {
            continue;
        }
        for (EC_T_WORD wPort = 0; wPort < EC_HC_NUM_PORTS; wPort++) {
            if ((pEntry->m_wFlags[wPort] == 0) || (EC_HC_PORTFLAG_SOURCE(pEntry->m_wFlags[wPort]) != bySource)) {
                continue;
            }
            if (QueueChangePortRequest(pEntry->m_wSlaveAddress, wPort,
                                       CreatePortChangeFlags(EC_FALSE, EC_FALSE, bySource)) == EC_E_NOERROR) {
                dwQueued++;
            }
        }
    }
    return dwQueued;
}

EC_T_DWORD CEcHotConnect::OpenPortsBySource(EC_T_BYTE bySource, EC_T_DWORD dwTimeout)
{
    const EC_T_DWORD dwQueued = QueuePortsBySource(bySource);
    if ((dwQueued == 0) || (dwQueued == EC_E_INVALIDSTATE) || (StartChangePort(dwTimeout) != EC_E_NOERROR)) {
        return 0;
    }
    return dwQueued;
}

/* ---- the machine ---------------------------------------------------------------------------- */

EC_T_VOID CEcHotConnect::HCPortOperationStateMachine()
{
    if (m_pMaster == EC_NULL) {
        return;
    }
    const EC_T_BOOL bAtRest =
        ((m_eCurPortOpState == m_eReqPortOpState) && (m_pCurPortOpRequest == EC_NULL)) ? EC_TRUE : EC_FALSE;
    if (bAtRest && (m_pPortOpRequest == EC_NULL)) {
        /* only this task changes the machine: at rest it needs no lock */
        return;
    }
    CEcOsLockGuard oLock(m_poPortListLock);
    if (bAtRest) {
        m_pCurPortOpRequest = m_pPortOpRequest;
        m_pPortOpRequest    = EC_NULL;
        m_dwPortOpError     = EC_E_NOERROR;
        m_eCurPortOpState   = echcsmpo_start;
        m_eReqPortOpState   = m_pCurPortOpRequest->eState;
    }
    EC_T_BOOL bContinue = EC_TRUE;
    while (bContinue) {
        if ((m_pCurPortOpRequest == EC_NULL) && (m_eCurPortOpState != m_eReqPortOpState) &&
            (m_eCurPortOpState != echcsmpo_idle)) {
            PortOpGoto(echcsmpo_stuck, EC_FALSE);
            m_eReqPortOpState = echcsmpo_stuck;
            return;
        }
        bContinue = PortOpStep();
        if ((m_pCurPortOpRequest != EC_NULL) && m_pCurPortOpRequest->oTimeout.IsElapsed()) {
            m_eReqPortOpState = echcsmpo_reqto;
        }
    }
}

EC_T_BOOL CEcHotConnect::PortOpGoto(ECHCSM_T_EPORTOPERATION eNext, EC_T_BOOL bContinue)
{
    if (eNext != m_eCurPortOpState) {
        EC_T_CHAR aszText[3][EC_HC_STATE_TEXT_LEN];
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "-->-->-->HCPortOperationStateMachine %s->%s (%s)\n",
                  EHCPOSTATESText(m_eCurPortOpState, aszText[0]), EHCPOSTATESText(eNext, aszText[1]),
                  EHCPOSTATESText(m_eReqPortOpState, aszText[2]));
        m_eCurPortOpState = eNext;
    }
    return bContinue;
}

EC_T_BOOL CEcHotConnect::PortOpStep()
{
    const EC_T_BOOL bRun     = (m_eReqPortOpState == echcsmpo_portoperation) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bTimeout = (m_eReqPortOpState == echcsmpo_reqto) ? EC_TRUE : EC_FALSE;
    switch (m_eCurPortOpState) {
    case echcsmpo_idle:
    case echcsmpo_start:
    case echcsmpo_readdlcontrol_done:
    case echcsmpo_writedlctrl_done:
    case echcsmpo_BTEnhanceScan_done: {
        static const ECHCSM_T_EPORTOPERATION C_aeNext[] = {
            echcsmpo_unknown, echcsmpo_start, echcsmpo_readdlcontrol, echcsmpo_unknown, echcsmpo_unknown,
            echcsmpo_writedlctrl, echcsmpo_unknown, echcsmpo_unknown, echcsmpo_checkdlctrl, echcsmpo_unknown,
            echcsmpo_unknown, echcsmpo_unknown, echcsmpo_unknown, echcsmpo_unknown, echcsmpo_portoperation};
        if (bRun) {
            return PortOpGoto(C_aeNext[m_eCurPortOpState], EC_TRUE);
        }
        if (bTimeout) {
            return PortOpGoto(echcsmpo_reqto_wait, EC_TRUE);
        }
        m_eReqPortOpState = echcsmpo_stuck;
        return PortOpGoto(echcsmpo_stuck, EC_FALSE);
    }
    case echcsmpo_readdlcontrol:
        return bTimeout ? PortOpGoto(echcsmpo_reqto_wait, EC_TRUE)
                        : PortOpQueueReads(C_dwInvokeIdRead, echcsmpo_readdlcontrol_wait, echcsmpo_readdlcontrol_done);
    case echcsmpo_readdlcontrol_wait:
        /* a failed read is read again: a write must never carry a value that was not read */
        return PortOpAwaitReplies((m_eCurPOCmdState == echcsmc_retry) ? echcsmpo_readdlcontrol
                                                                      : echcsmpo_readdlcontrol_done);
    case echcsmpo_writedlctrl:
        return PortOpWritePass();
    case echcsmpo_writedlctrl_wait:
        return PortOpGoto(echcsmpo_writedlctrl_done, EC_TRUE);
    case echcsmpo_checkdlctrl:
        if (bTimeout) {
            return PortOpGoto(echcsmpo_reqto_wait, EC_TRUE);
        }
        m_bPortOperationsFailed      = EC_FALSE;
        m_dwNumSucceedPortOperations = 0;
        return PortOpQueueReads(C_dwInvokeIdCheck, echcsmpo_checkdlctrl_wait, echcsmpo_portoperation);
    case echcsmpo_checkdlctrl_wait:
        return PortOpAwaitReplies(echcsmpo_checkdlctrl_done);
    case echcsmpo_checkdlctrl_done:
        if (bTimeout) {
            return PortOpGoto(echcsmpo_reqto_wait, EC_FALSE);
        }
        if (m_bPortOperationsFailed) {
            /* a slave that did not take its setting: the whole run again, from reading */
            return PortOpGoto(echcsmpo_start, EC_FALSE);
        }
        if (m_eCurPOCmdState == echcsmc_retry) {
            return PortOpGoto(echcsmpo_checkdlctrl, EC_FALSE);
        }
        return bRun ? PortOpGoto(echcsmpo_BTEnhanceScan, EC_TRUE) : PortOpGoto(echcsmpo_stuck, EC_FALSE);
    case echcsmpo_BTEnhanceScan:
        if (bTimeout) {
            return PortOpGoto(echcsmpo_reqto_wait, EC_TRUE);
        }
        if ((m_pMaster->m_dwScanBusResult == EC_E_BUSY) || (m_pMaster->StartBTTopologyChange() != EC_E_NOERROR)) {
            return PortOpGoto(echcsmpo_BTEnhanceScan_done, EC_FALSE);
        }
        return PortOpGoto(echcsmpo_BTEnhanceScan_wait, EC_FALSE);
    case echcsmpo_BTEnhanceScan_wait:
        return PortOpBTEnhanceScanWait();
    case echcsmpo_portoperation:
        return PortOpEnd(m_dwPortOpError);
    case echcsmpo_reqto:
        m_oPortsToChange.ResetPortList();
        return PortOpEnd(EC_E_TIMEOUT);
    case echcsmpo_reqto_wait:
        return PortOpGoto(echcsmpo_reqto, EC_TRUE);
    case echcsmpo_stuck:
        if (m_pCurPortOpRequest != EC_NULL) {
            /* a run never rests here: it ends with its time-out */
            return bTimeout ? PortOpGoto(echcsmpo_reqto, EC_TRUE) : EC_FALSE;
        }
        if (m_eCurPOCmdState == echcsmc_pending) {
            return EC_FALSE;
        }
        m_oPortsToChange.ResetPortList();
        m_eReqPortOpState = echcsmpo_idle;
        return PortOpGoto(echcsmpo_idle, EC_FALSE);
    default:
        m_eReqPortOpState = echcsmpo_stuck;
        return PortOpGoto(echcsmpo_stuck, EC_FALSE);
    }
}

EC_T_BOOL CEcHotConnect::PortOpEnd(EC_T_DWORD dwResult)
{
    m_pCurPortOpRequest->dwResult = dwResult;
    m_pCurPortOpRequest->oTimeout.Stop();
    m_pCurPortOpRequest = EC_NULL;
    m_eReqPortOpState   = echcsmpo_idle;
    return PortOpGoto(echcsmpo_idle, EC_FALSE);
}

CEcBusSlave* CEcHotConnect::PortOpBusSlave(EC_T_WORD wSlaveAddr) const
{
    CEcBusTopology* pTopo = (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->m_pBusTopology;
    if ((pTopo == EC_NULL) || (pTopo->m_pBusSlavesByFixedAddress == EC_NULL)) {
        return EC_NULL;
    }
    CEcOsLockGuard oLock(pTopo->m_poBusSlaveListLock);
    CEcBusSlave*   pBusSlave = EC_NULL;
    return pTopo->m_pBusSlavesByFixedAddress->LookupNoLock(wSlaveAddr, pBusSlave) ? pBusSlave : EC_NULL;
}

EC_T_BOOL CEcHotConnect::PortOpQueueReads(EC_T_DWORD dwInvokeId, ECHCSM_T_EPORTOPERATION eWait,
                                          ECHCSM_T_EPORTOPERATION eNone)
{
    EC_T_DWORD dwFailed    = 0;
    m_dwOutStandingPOCalls = 0;
    m_eCurPOCmdState       = echcsmc_pending;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_oPortsToChange.m_dwPortEntries; dwIdx++) {
        const EC_T_WORD wAddr = m_oPortsToChange.m_poPorts[dwIdx].m_wSlaveAddress;
        if (PortOpBusSlave(wAddr) == EC_NULL) {
            continue;
        }
        const EC_T_DWORD dwRes = m_pMaster->QueueRegisterCmdReq(EC_NULL, dwInvokeId, EC_CMD_TYPE_FPRD, wAddr,
                                                                C_wAdoDlControl, C_wLenDlControl, EC_NULL);
        if (dwRes == EC_E_NOERROR) {
            m_dwOutStandingPOCalls++;
        } else {
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcHotConnect::ChangePort : error 0x%x in m_pMaster->QueueRegisterCmdReq\n", (unsigned)dwRes);
            dwFailed++;
        }
    }
    if (dwFailed != 0) {
        /* what the queue refused is asked again, all of it: in the next call, or after the replies came */
        m_eCurPOCmdState = echcsmc_retry;
        return (m_dwOutStandingPOCalls == 0) ? EC_FALSE : PortOpGoto(eWait, EC_FALSE);
    }
    if (m_dwOutStandingPOCalls == 0) {
        m_eCurPOCmdState = echcsmc_idle;
        return PortOpGoto(eNone, EC_FALSE);
    }
    return PortOpGoto(eWait, EC_FALSE);
}

EC_T_BOOL CEcHotConnect::PortOpAwaitReplies(ECHCSM_T_EPORTOPERATION eNext)
{
    if (m_eReqPortOpState == echcsmpo_reqto) {
        /* a reply that never comes ends nothing by itself */
        return PortOpGoto(echcsmpo_reqto_wait, EC_TRUE);
    }
    if (m_dwOutStandingPOCalls != 0) {
        return EC_FALSE;
    }
    return PortOpGoto(eNext, EC_TRUE);
}

EC_T_BOOL CEcHotConnect::PortOpBTEnhanceScanWait()
{
    if (m_eReqPortOpState == echcsmpo_reqto) {
        m_pMaster->CancelBTStateMachine();
        m_pMaster->ReleaseBTStateMachine(EC_E_CANCEL);
        return PortOpGoto(echcsmpo_BTEnhanceScan_done, EC_TRUE);
    }
    const EC_T_DWORD dwRes = m_pMaster->WaitForBTStateMachine();
    if ((dwRes == EC_E_NOTREADY) || (dwRes == EC_E_BUSY)) {
        return EC_FALSE;
    }
    m_pMaster->ReleaseBTStateMachine(dwRes);
    return PortOpGoto(echcsmpo_BTEnhanceScan_done, EC_TRUE);
}

EC_T_DWORD CEcHotConnect::PortOpQueueWrite(EC_T_WORD wSlaveAddr, EC_T_DWORD dwDlControl)
{
    EC_T_BYTE abyData[C_wLenDlControl];
    EcSetDword(abyData, dwDlControl);
    return m_pMaster->QueueRegisterCmdReq(EC_NULL, C_dwInvokeIdWrite, EC_CMD_TYPE_FPWR, wSlaveAddr, C_wAdoDlControl,
                                          C_wLenDlControl, abyData);
}

EC_T_DWORD CEcHotConnect::PortOpWritePort(EC_T_SLAVE_PORT_DESC_EX* pEntry, const CEcBusSlave* pBusSlave,
                                          EC_T_WORD wPort, EC_PF_TIMESTAMP* ppfnPending)
{
    const EC_T_WORD wFlags = pEntry->m_wFlags[wPort];
    pEntry->m_dwDLControlValue = EcDlControlSetPortLoop(pEntry->m_dwDLControlValue, wPort, wFlags & EC_HC_PORTFLAG_LOOP_MASK);

    /* with cable redundancy the facing port of the neighbour follows, and a port without neighbour that leads
     * back to the master masks the line it ends */
    EC_T_WORD          wNeighbourAddr = 0;
    EC_T_DWORD         dwNeighbourCtl = 0;
    const CEcBusSlave* pNeighbour     = pBusSlave->m_apBusSlaveChildren[wPort];
    const EC_T_BOOL    bComm          = (pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_COMMUNICATION) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL    bMainLine      = (pBusSlave->m_dwBusIndex == 0) ? EC_TRUE : EC_FALSE;
    CEcDevice*         poDevice       = m_pMaster->m_poEcDevice;
    if ((poDevice != EC_NULL) && poDevice->IsRedConfigured()) {
        if (wFlags & EC_HC_PORTFLAG_CLOSE) {
            EC_T_WORD wBack = 0;
            while ((pNeighbour != EC_NULL) && (wBack < EC_HC_NUM_PORTS) && (pNeighbour->m_apBusSlaveChildren[wBack] != pBusSlave)) {
                wBack++;
            }
            if ((pNeighbour != EC_NULL) && (wBack < EC_HC_NUM_PORTS)) {
                pEntry->m_wFixedAddrBehind[wPort] = pNeighbour->m_wStationFixedAddress;
                pEntry->m_wPortBehind[wPort]      = wBack;
                PortOpRecordClosed(m_oClosedPorts.AddPort(pNeighbour->m_wStationFixedAddress, wBack, C_wFlagsNeighbourClosed));
                wNeighbourAddr = pNeighbour->m_wStationFixedAddress;
                dwNeighbourCtl = EcDlControlSetPortLoop(pNeighbour->m_dwDlControl, wBack, C_dwLoopClosed);
            } else if ((pNeighbour == EC_NULL) && bComm) {
                *ppfnPending = bMainLine ? &CEcHotConnect::ClosePortAtMainLine : &CEcHotConnect::ClosePortAtRedLine;
            }
        } else {
            if ((pNeighbour == EC_NULL) && bComm) {
                *ppfnPending = bMainLine ? &CEcHotConnect::OpenPortAtMainLine : &CEcHotConnect::OpenPortAtRedLine;
            }
            EC_T_SLAVE_PORT_DESC_EX* pClosed = m_oClosedPorts.FindEntry(EC_NULL, pEntry->m_wSlaveAddress);
            if ((pClosed != EC_NULL) && (pClosed->m_wFixedAddrBehind[wPort] != 0) &&
                (pClosed->m_wPortBehind[wPort] < EC_HC_NUM_PORTS)) {
                const EC_T_WORD wBehind     = pClosed->m_wFixedAddrBehind[wPort];
                const EC_T_WORD wPortBehind = pClosed->m_wPortBehind[wPort];
                pClosed->m_wFixedAddrBehind[wPort] = 0;
                pClosed->m_wPortBehind[wPort]      = EC_HC_NO_PORT_BEHIND;
                m_oClosedPorts.RemovePort(wBehind, wPortBehind);
                const CEcBusSlave* pBehind = PortOpBusSlave(wBehind);
                if (pBehind != EC_NULL) {
                    wNeighbourAddr = wBehind;
                    dwNeighbourCtl = EcDlControlSetPortLoop(pBehind->m_dwDlControl, wPortBehind, C_dwLoopAutoClose);
                }
            }
        }
    }
    /* each changed port's writes start a frame of their own */
    m_pMaster->EcatFlushCurrPendingSlaveFrame();
    EC_T_DWORD dwQueued = (PortOpQueueWrite(pEntry->m_wSlaveAddress, pEntry->m_dwDLControlValue) == EC_E_NOERROR) ? 1 : 0;
    if ((wNeighbourAddr != 0) && (PortOpQueueWrite(wNeighbourAddr, dwNeighbourCtl) == EC_E_NOERROR)) {
        dwQueued++;
    }
    return dwQueued;
}

EC_T_BOOL CEcHotConnect::PortOpWritePass()
{
    EC_PF_TIMESTAMP pfnPending = EC_NULL;
    EC_T_DWORD      dwQueued   = 0;
    EC_T_BOOL       bAnyWrite  = EC_FALSE;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_oPortsToChange.m_dwPortEntries; dwIdx++) {
        EC_T_SLAVE_PORT_DESC_EX* pEntry    = &m_oPortsToChange.m_poPorts[dwIdx];
        const CEcBusSlave*       pBusSlave = PortOpBusSlave(pEntry->m_wSlaveAddress);
        if (pBusSlave == EC_NULL) {
            continue;
        }
        for (EC_T_WORD wPort = 0; wPort < EC_HC_NUM_PORTS; wPort++) {
            if (IsPortChange(pEntry->m_wFlags[wPort])) {
                bAnyWrite = EC_TRUE;
                dwQueued += PortOpWritePort(pEntry, pBusSlave, wPort, &pfnPending);
            }
        }
        if (pfnPending != EC_NULL) {
            m_pMaster->EcatFlushCurrPendingSlaveFrameStamp(pfnPending, m_pMaster, &s_dwClosePortReserved, 0, 0, 0, 0,
                                                           EC_FALSE);
        } else {
            m_pMaster->EcatFlushCurrPendingSlaveFrame();
        }
    }
    /* a write the queue refused is found by the check, which then runs the whole run again */
    m_eCurPOCmdState = (dwQueued != 0) ? echcsmc_pending : echcsmc_idle;
    return bAnyWrite ? PortOpGoto(echcsmpo_writedlctrl_wait, EC_FALSE) : PortOpGoto(echcsmpo_portoperation, EC_FALSE);
}

EC_T_VOID CEcHotConnect::PortOpRecordClosed(EC_T_DWORD dwRes)
{
    /* a closed port the list cannot hold could never be opened by its source: the run reports it */
    if ((dwRes != EC_E_NOERROR) && (m_dwPortOpError == EC_E_NOERROR)) {
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcHotConnect::ChangePort : error 0x%x recording a closed port\n", (unsigned)dwRes);
        m_dwPortOpError = dwRes;
    }
}

/* ---- replies -------------------------------------------------------------------------------- */

EC_T_VOID CEcHotConnect::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    if (dwInvokeId == C_dwInvokeIdRefusalProbe) {
        RefusalProbeReply(dwResult, pEcCmdHeader);
        return;
    }
    if ((dwInvokeId != C_dwInvokeIdRead) && (dwInvokeId != C_dwInvokeIdCheck)) {
        return;
    }
    CEcOsLockGuard oLock(m_poPortListLock);
    if (m_dwOutStandingPOCalls != 0) {
        m_dwOutStandingPOCalls--;
    }
    /* every failed reply counts, whichever came last: its slave's value was not read */
    EC_T_BOOL bFailed = ((dwResult != EC_E_NOERROR) || (pEcCmdHeader == EC_NULL) ||
                         (EcCmdHdrGetLen(pEcCmdHeader) < C_wLenDlControl))
                            ? EC_TRUE
                            : EC_FALSE;
    if (!bFailed) {
        const EC_T_WORD  wAddr   = EcCmdHdrGetAdp(pEcCmdHeader);
        const EC_T_WORD  wWkc    = EcDgramGetWkc(pEcCmdHeader);
        const EC_T_DWORD dwValue = EcGetDword(EcDgramData(pEcCmdHeader));
        if (dwInvokeId == C_dwInvokeIdRead) {
            EC_T_SLAVE_PORT_DESC_EX* pEntry = m_oPortsToChange.FindEntry(EC_NULL, wAddr);
            if (wWkc != 1) {
                bFailed = EC_TRUE;
            } else if ((m_eCurPortOpState == echcsmpo_readdlcontrol_wait) && (pEntry != EC_NULL)) {
                pEntry->m_dwDLControlValue = dwValue;
            }
        } else if (m_eCurPortOpState == echcsmpo_checkdlctrl_wait) {
            PortOpCheckReply(wAddr, wWkc, dwValue);
        }
    }
    if (bFailed) {
        m_eCurPOCmdState = echcsmc_retry;
    }
    if ((m_dwOutStandingPOCalls == 0) && (m_eCurPOCmdState == echcsmc_pending)) {
        m_eCurPOCmdState = echcsmc_idle;
    }
}

EC_T_VOID CEcHotConnect::PortOpCheckReply(EC_T_WORD wSlaveAddr, EC_T_WORD wWkc, EC_T_DWORD dwValue)
{
    const EC_T_SLAVE_PORT_DESC_EX* pEntry = m_oPortsToChange.FindEntry(EC_NULL, wSlaveAddr);
    if (pEntry == EC_NULL) {
        return;
    }
    if (wWkc == 0) {
        /* the slave is gone: nothing to change any more */
        m_oPortsToChange.RemovePort(wSlaveAddr, EC_HC_ALL_PORTS);
        return;
    }
    if (dwValue != pEntry->m_dwDLControlValue) {
        m_bPortOperationsFailed = EC_TRUE;
        return;
    }
    for (EC_T_WORD wPort = 0; wPort < EC_HC_NUM_PORTS; wPort++) {
        const EC_T_WORD wFlags = pEntry->m_wFlags[wPort];
        if (wFlags & EC_HC_PORTFLAG_CLOSE) {
            PortOpRecordClosed(m_oClosedPorts.AddPort(pEntry, wPort));
            m_dwNumSucceedPortOperations++;
        } else if (wFlags & EC_HC_PORTFLAG_OPEN) {
            m_oClosedPorts.RemovePort(wSlaveAddr, wPort);
            m_dwNumSucceedPortOperations++;
        }
    }
    m_oPortsToChange.RemovePort(wSlaveAddr, EC_HC_ALL_PORTS);
}

/* ---- time-stamp callbacks: called as the frame goes out ------------------------------------- */

EC_T_DWORD CEcHotConnect::ClosePortAtMainLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pdwTimeStamp);
    ((CZentrel*)pvContext)->m_pBusTopology->m_bSendMaskedOnMain = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcHotConnect::OpenPortAtMainLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pdwTimeStamp);
    ((CZentrel*)pvContext)->m_pBusTopology->m_bSendMaskedOnMain = EC_FALSE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcHotConnect::ClosePortAtRedLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pdwTimeStamp);
    ((CZentrel*)pvContext)->m_pBusTopology->m_bSendMaskedOnRed = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcHotConnect::OpenPortAtRedLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pdwTimeStamp);
    ((CZentrel*)pvContext)->m_pBusTopology->m_bSendMaskedOnRed = EC_FALSE;
    return EC_E_NOERROR;
}
