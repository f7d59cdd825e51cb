/*
 * CQuorInterface: single datagrams of the application (raw commands),
 * register transfers on one slave, the state request of a single slave and
 * the master sync unit descriptions. A blocking datagram goes through the
 * master's raw-transfer slot; a queued one is answered by a notification.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcText.h"
#include "LinkOsLayer.h"

#include <cstring>

namespace {

// Forms the low half of the memory address that AcknowledgeSlaveError builds: a slave with the
// fixed address 0x03E9 is written at 0x03E90120.
const EC_T_WORD C_wAlControlRegister = 0x0120;
const EC_T_WORD C_wAllMasterSyncUnits = 0xFFFF;
/* how long past its time-out a waiting caller leaves the job task to end what it works on for it */
const EC_T_DWORD C_dwCallerGraceMs = 100;

/* the two 16-bit address fields of a datagram from the caller's 32-bit memory address */
EC_T_VOID SplitMemoryAddress(EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress, EC_T_WORD* pwAdp, EC_T_WORD* pwAdo)
{
    // For a fixed or auto-increment command the high half is the slave and the low half the
    // register: 0x03E90130 gives 0x03E9 and 0x0130. A logical address of 0x00011000 is swapped
    // below into 0x1000 and 0x0001.
    const EC_T_WORD wHigh = (EC_T_WORD)(dwMemoryAddress >> 16);
    const EC_T_WORD wLow  = (EC_T_WORD)(dwMemoryAddress & 0xFFFF);
    // A broadcast is meant for every slave, so the upper half of the caller's address is dropped
    // and the first field starts at zero. Both range tests rely on the command codes from read to
    // read-write being consecutive.
    if ((byCmd >= EC_CMD_TYPE_BRD) && (byCmd <= EC_CMD_TYPE_BRW)) {
        *pwAdp = 0;
        *pwAdo = wLow;
    } else if ((byCmd >= EC_CMD_TYPE_LRD) && (byCmd <= EC_CMD_TYPE_LRW)) {
        /* a logical address: its low word goes first on the wire */
        *pwAdp = wLow;
        *pwAdo = wHigh;
    } else {
        *pwAdp = wHigh;
        *pwAdo = wLow;
    }
}

} // namespace

// One step of the polling loops in this class. With the job gate closed the waiting caller runs
// the helper itself, or what it waits for might not move on; with the gate open it just sleeps
// briefly and leaves the work to the job task.
EC_T_VOID CQuorInterface::DriveJobsWhileInactive()
{
    if (!EcWordLoad(&m_bJobGateOpen)) {
        UsrCtlClkHelper();
    }
    NoOsSleep(1);
}

// Gives the timer the caller's time plus the grace, so 500 becomes 600. An infinite time-out
// leaves the timer as it was handed in. Values within the grace of EC_WAITINFINITE are capped one
// below it, because the sum could otherwise wrap to a very short wait.
EC_T_VOID CQuorInterface::StartCallerWait(CEcTimer* poWait, EC_T_DWORD dwTimeout)
{
    if (dwTimeout != EC_WAITINFINITE) {
        poWait->Start((dwTimeout > EC_WAITINFINITE - C_dwCallerGraceMs) ? (EC_WAITINFINITE - 1)
                                                                        : (dwTimeout + C_dwCallerGraceMs));
    }
}

// A waiting loop must also give way to a deinitialisation request, or an infinite wait would hold
// up the shutdown. The result does not say which of the two causes applied; EndedWaitStatus does.
EC_T_BOOL CQuorInterface::BlockingWaitEnds(const CEcTimer& oTimeout) const
{
    return (oTimeout.IsElapsed() || EcWordLoad(&m_bDeinitRequested)) ? EC_TRUE : EC_FALSE;
}

// Meaningful only after BlockingWaitEnds has returned true, since the timer is not looked at here:
// without a deinitialisation request the answer is a time-out. When both causes apply, the cancel
// wins.
EC_T_DWORD CQuorInterface::EndedWaitStatus() const
{
    return EcWordLoad(&m_bDeinitRequested) ? EC_E_CANCEL : EC_E_TIMEOUT;
}

// Takes the lock for a single read and drops it on return, so the polling loop in
// TransferRegisterCmd does not hold it while it sleeps.
EC_T_DWORD CQuorInterface::RawTferStatus()
{
    CZentrel*      poMaster = m_oVelEcatDesc.poMaster;
    CEcOsLockGuard oLock(poMaster->m_poEcTransferRawCmdLock);
    return poMaster->m_dwRawTferStatus;
}

// Common path of the raw commands and the slave register transfers. EC_NOWAIT queues the datagram
// with its context and invoke id and returns at once; any other time-out starts it, polls its
// status and then ends it. The invoke id matters just for the queued way.
EC_T_DWORD CQuorInterface::TransferRegisterCmd(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd,
                                               EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                               EC_T_DWORD dwTimeout)
{
    if ((byCmd == EC_CMD_TYPE_NOP) || (byCmd > EC_CMD_TYPE_FRMW)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_WORD wAdp = 0;
    EC_T_WORD wAdo = 0;
    SplitMemoryAddress(byCmd, dwMemoryAddress, &wAdp, &wAdo);
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    // The status returned here tells whether the request was queued, not how the datagram fared on
    // the bus.
    if (dwTimeout == EC_NOWAIT) {
        return poMaster->QueueRegisterCmdReq(pContext, dwInvokeId, byCmd, wAdp, wAdo, wLen, pbyData);
    }
    // A transfer that could not be started has nothing to finish, so the error leaves before
    // FinishTransferRawCmd. After a successful start each path must go through that call.
    EC_T_DWORD dwRes = poMaster->StartTransferRawCmd(pContext, byCmd, wAdp, wAdo, wLen, pbyData);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* counted on the system clock, not on the master's, which stands still while no job runs */
    CEcTimer oTimeout(dwTimeout);
    while ((RawTferStatus() == EC_E_BUSY) && !BlockingWaitEnds(oTimeout)) {
        DriveJobsWhileInactive();
    }
    /* the caller's buffer is off the slot from here on, whatever arrives later */
    dwRes = poMaster->FinishTransferRawCmd();
    // The status is taken from FinishTransferRawCmd and not from the last poll, so a transfer that
    // completed between the two is not reported as timed out. Still busy means that the loop gave
    // up, and EndedWaitStatus names the cause.
    if (dwRes == EC_E_BUSY) {
        return EndedWaitStatus();
    }
    // Without a usable link the transfer's own result is replaced, even when it was EC_E_NOERROR.
    if (!IsAnyLinkUsable()) {
        return EC_E_LINK_DISCONNECTED;
    }
    return dwRes;
}

EC_T_DWORD CQuorInterface::TferSingleRawCmd(EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData,
                                            EC_T_WORD wLen, EC_T_DWORD dwTimeout)
{
    return TransferRegisterCmd(EC_NULL, INVOKE_ID_MASTER_RAW_CMD, byCmd, dwMemoryAddress, pbyData, wLen, dwTimeout);
}

// Client id 0 skips the registration check and leaves the client field zero. Any other id must be
// registered before the command is queued; client 3 is then stored as 0x80000003.
EC_T_DWORD CQuorInterface::QueueRawCmd(EC_T_DWORD dwClntId, EC_T_WORD wInvokeId, EC_T_BYTE byCmd,
                                       EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    if (dwClntId != 0) {
        const EC_T_DWORD dwRes = CheckClientRegistered(dwClntId);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        /* bit 31 marks a queued raw command's client */
        oContext.dwClientId = dwClntId | 0x80000000;
    }
    // The caller's number is an offset into the range of client raw commands: 5 becomes
    // INVOKE_ID_CLIENT_RAW_CMD_FIRST + 5.
    return TransferRegisterCmd(&oContext, INVOKE_ID_CLIENT_RAW_CMD_FIRST + wInvokeId, byCmd, dwMemoryAddress, pbyData,
                               wLen, EC_NOWAIT);
}

// Works in three steps: let a running bus scan end, check that a slave has the address, then send
// the datagram through TransferRegisterCmd. The scan wait and the datagram are each given the full
// dwTimeout, so a call with 1000 can last close to 2000.
EC_T_DWORD CQuorInterface::TransferSlaveRegister(EC_T_BOOL bRead, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                                 EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                                 EC_T_DWORD dwTimeout, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId)
{
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    EC_T_DWORD dwInvokeId = INVOKE_ID_MASTER_RAW_CMD;
    if (dwTimeout == EC_NOWAIT) {
        // A queued transfer is answered by a notification, so it cannot be combined with the id
        // that stands for a waiting client.
        if (dwClientId == EC_MCSM_CLIENT_WAITING) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecat%sSlaveRegister: Invalid parameter!\n",
                      bRead ? "Read" : "Write");
            return EC_E_INVALIDPARM;
        }
        // Separate ids tell a queued read from a queued write. A blocking call keeps the master's
        // own id and a context of zeros, because its result goes straight back to the caller.
        dwInvokeId                                 = bRead ? INVOKE_ID_SLV_REGISTER_READ : INVOKE_ID_SLV_REGISTER_WRITE;
        oContext.oSlaveRegisterTferDesc.dwClientId = dwClientId;
        oContext.oSlaveRegisterTferDesc.dwTferId   = dwTferId;
        oContext.oSlaveRegisterTferDesc.pbyData    = pbyData;
    }
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    /* a scan that never completed is reported as it stands; a running one is waited for */
    const std::atomic<EC_T_DWORD>& dwScan = poMaster->m_dwScanBusResult;
    // dwScan refers to the atomic itself, so each comparison from here on reads the current value
    // and not a copy taken at the start.
    if (dwScan == EC_E_NOTREADY) {
        return EC_E_NOTREADY;
    }
    if (dwScan == EC_E_BUSY) {
        CEcTimer oTimeout(dwTimeout);
        // Once a scan has been seen running, EC_E_NOTREADY counts as still in progress, unlike in
        // the check above. Any other result, an error included, ends the wait and lets the
        // transfer go on.
        while ((dwScan == EC_E_BUSY) || (dwScan == EC_E_NOTREADY)) {
            if ((dwTimeout == EC_NOWAIT) || oTimeout.IsElapsed()) {
                return EC_E_TIMEOUT;
            }
            NoOsSleep(1);
        }
    }
    // The pointer is compared with null and not followed, which matters because BusSlaveAt has
    // already released the list lock when it returns.
    const CEcBusSlave* pBusSlave = BusSlaveAt(bFixedAddressing, wSlaveAddress);
    if (pBusSlave == EC_NULL) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    EC_T_BYTE byCmd = bFixedAddressing ? (bRead ? EC_CMD_TYPE_FPRD : EC_CMD_TYPE_FPWR)
                                       : (bRead ? EC_CMD_TYPE_APRD : EC_CMD_TYPE_APWR);
    // Slave 0x03E9 and register 0x0130 give 0x03E90130, which SplitMemoryAddress takes apart
    // again. The cast comes before the shift because a 16-bit value is promoted to signed int, and
    // an address such as 0xFFFF would overflow it.
    return TransferRegisterCmd(&oContext, dwInvokeId, byCmd, ((EC_T_DWORD)wSlaveAddress << 16) | wRegisterOffset,
                               pbyData, wLen, dwTimeout);
}

EC_T_DWORD CQuorInterface::SetSlaveState(EC_T_DWORD dwSlaveId, EC_T_WORD wDeviceState, EC_T_DWORD dwTimeout)
{
    // Written before the work starts, so that a request which is still blocking already shows in
    // the log.
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "SetSlaveState(%d, %s, %d) ...\n", (int)dwSlaveId,
              CEcSlave::GetDeviceStateText(wDeviceState), (int)dwTimeout);
    const EC_T_DWORD dwRes = SetSlaveStateEx(dwSlaveId, wDeviceState, dwTimeout);
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "SetSlaveState(%d, %s, %d) = %s\n", (int)dwSlaveId,
              CEcSlave::GetDeviceStateText(wDeviceState), (int)dwTimeout, EcErrorText(dwRes));
    return dwRes;
}

// Runs in a fixed order: check the slave, acknowledge a pending error, place the order, wait for
// it, then compare the state reached. One timer spans all of this, so each blocking step after the
// acknowledgement gets only the time that is left.
EC_T_DWORD CQuorInterface::SetSlaveStateEx(EC_T_DWORD dwSlaveId, EC_T_WORD wDeviceState, EC_T_DWORD dwTimeout)
{
    if (dwSlaveId == 0xFFFFFFFF) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatSetSlaveState: Invalid slave ID!\n");
        return EC_E_INVALIDPARM;
    }
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if (!poMaster->m_bConfigured) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatSetSlaveState: Stack not configured!\n");
        return EC_E_INVALIDSTATE;
    }
    CEcSlave* pCfgSlave = CfgSlaveById(dwSlaveId);
    if (pCfgSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    if (pCfgSlave->m_ePresenceOnBus != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    CEcTimer oTimeout;
    if (dwTimeout != EC_NOWAIT) {
        oTimeout.Start(dwTimeout);
    }
    // With EC_NOWAIT the acknowledgement is merely queued, and the order below is placed without
    // waiting for the error to clear.
    EC_T_DWORD dwRes = AcknowledgeSlaveError(pCfgSlave, dwTimeout, oTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MCSM_ORDER_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.SlaveState.dwSlaveId    = dwSlaveId;
    oContext.SlaveState.wDeviceState = wDeviceState;
    // No order is handed back here, so there is none to release. The caller's zero wait cannot
    // serve as the order's own time limit, so the configured dwSBTimeout takes its place.
    if (dwTimeout == EC_NOWAIT) {
        return McSmOrderAdd(eMcSmOrderType_REQ_SLAVE_STATE, EC_NULL, EC_TRUE, poMaster->m_FeatureField.dwSBTimeout,
                            eEcatState_UNKNOWN, eEcatMcSmState_SLAVE_STATE_DONE, &oContext);
    }
    EC_T_MCSM_ORDER* poOrder = EC_NULL;
    dwRes = McSmOrderAdd(eMcSmOrderType_REQ_SLAVE_STATE, &poOrder, EC_FALSE, oTimeout.GetRemainingTime(),
                         eEcatState_UNKNOWN, eEcatMcSmState_SLAVE_STATE_DONE, &oContext);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_BOOL bFinished = EC_FALSE;
    dwRes               = AwaitOrder(poOrder, oTimeout.GetRemainingTime(), &bFinished);
    // An unfinished order is neither read nor released on this path; McSmOrderRelease below is for
    // a finished one.
    if (!bFinished) {
        return dwRes;
    }
    // The log line reads the order's error state and requested state, so it has to come before the
    // release.
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatSetSlaveState() Error 0x%x in McSm state '%s' for requested state '%s'\n", (unsigned)dwRes,
                  EcMcSmStateString(poOrder->EMcSmErrorState), EcMcSmStateString(poOrder->EMcSmReqState));
    } else {
        /* the job task works the slave's state machine meanwhile */
        while (!EcWordLoad(&pCfgSlave->m_bStateMachineStable) && !BlockingWaitEnds(oTimeout)) {
            DriveJobsWhileInactive();
        }
        // BusSlaveStatus leaves its outputs alone when there is no bus slave, so both start with
        // defined values.
        EC_T_WORD       wAlStatus = DEVICE_STATE_UNKNOWN;
        EC_T_BOOL       bToAck    = EC_FALSE;
        const EC_T_WORD wReached  = BusSlaveStatus(pCfgSlave, &wAlStatus, &bToAck)
                                        ? (EC_T_WORD)(wAlStatus & DEVICE_STATE_MASK)
                                        : (EC_T_WORD)DEVICE_STATE_UNKNOWN;
        // The sequence sets the priority: a failed init command comes first, then the time-out,
        // then the cancel. A slave that got to its state just as the time ran out is thus reported
        // as timed out. EC_E_BUSY means that the wait ended in time but the slave stands in
        // another state.
        if (EcWordLoad(&pCfgSlave->m_bInitCmdFailedError)) {
            dwRes = EC_E_SLAVE_ERROR;
        } else if (oTimeout.IsElapsed()) {
            dwRes = EC_E_TIMEOUT;
        } else if (EcWordLoad(&m_bDeinitRequested)) {
            dwRes = EC_E_CANCEL;
        } else if (wReached != wDeviceState) {
            dwRes = EC_E_BUSY;
        }
    }
    m_oVelEcatDesc.McSmOrderRelease(poOrder);
    return dwRes;
}

// Copies what the callers need while the lock is held, so they never keep a pointer to a bus slave
// that may be deleted. On EC_FALSE neither output has been written.
EC_T_BOOL CQuorInterface::BusSlaveStatus(const CEcSlave* pCfgSlave, EC_T_WORD* pwAlStatus, EC_T_BOOL* pbToAck) const
{
    CEcBusTopology* pTopology = m_oVelEcatDesc.poMaster->m_pBusTopology;
    if (pTopology == EC_NULL) {
        return EC_FALSE;
    }
    /* the job task drops and deletes a bus slave under this lock when a topology change takes it off the bus */
    CEcOsLockGuard     oLock(pTopology->m_poBusSlaveListLock);
    // The link must be read after the lock is taken; a pointer fetched earlier could belong to a
    // slave deleted in between.
    const CEcBusSlave* pBusSlave = EcWordLoad(&pCfgSlave->m_pBusSlave);
    if (pBusSlave == EC_NULL) {
        return EC_FALSE;
    }
    *pwAlStatus = EcWordLoad(&pBusSlave->m_wAlStatus);
    /* a controller that emulates its device clears its error itself */
    *pbToAck = (((*pwAlStatus & DEVICE_STATE_ERROR) != 0) &&
                ((EcWordLoad(&pBusSlave->m_wFlagField) & EC_BSFLAG_DEVICE_EMULATION) == 0))
                   ? EC_TRUE
                   : EC_FALSE;
    return EC_TRUE;
}

// Returns EC_E_NOERROR when there is nothing to acknowledge. The status is sent low byte first,
// the byte order of the slave registers, so 0x0012 goes out as 0x12, 0x00.
EC_T_DWORD CQuorInterface::AcknowledgeSlaveError(CEcSlave* pCfgSlave, EC_T_DWORD dwTimeout, const CEcTimer& oTimeout)
{
    EC_T_WORD wAlStatus = 0;
    EC_T_BOOL bToAck    = EC_FALSE;
    // A slave without a bus slave passes here as having no error, whereas in the loop below the
    // same finding means that it was lost during the wait.
    if (!BusSlaveStatus(pCfgSlave, &wAlStatus, &bToAck) || !bToAck) {
        return EC_E_NOERROR;
    }
    /* writing the AL status back to the AL control acknowledges the error */
    EC_T_BYTE             abyWrite[2] = {(EC_T_BYTE)(wAlStatus & 0xFF), (EC_T_BYTE)(wAlStatus >> 8)};
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    const EC_T_DWORD dwRes = TransferRegisterCmd(&oContext, INVOKE_ID_MASTER_RAW_CMD, EC_CMD_TYPE_FPWR,
                                                 ((EC_T_DWORD)pCfgSlave->GetCfgFixedAddr() << 16) | C_wAlControlRegister,
                                                 abyWrite, sizeof(abyWrite), dwTimeout);
    if ((dwRes != EC_E_NOERROR) || (dwTimeout == EC_NOWAIT)) {
        return dwRes;
    }
    /* an error still there when the call's time is up ends the call: no time is left for the state request */
    for (;;) {
        // A successful write does not yet mean that the slave has dropped its error, so the status
        // is read anew in each round.
        if (!BusSlaveStatus(pCfgSlave, &wAlStatus, &bToAck)) {
            return EC_E_SLAVE_NOT_PRESENT;
        }
        if (!bToAck) {
            return EC_E_NOERROR;
        }
        // Comes after the check of the error, so one that cleared at the last moment still counts
        // as acknowledged.
        if (BlockingWaitEnds(oTimeout)) {
            return EndedWaitStatus();
        }
        DriveJobsWhileInactive();
    }
}

// Returns a count and not an error code: a missing configuration gives zero and shows up only in
// the log.
EC_T_DWORD CQuorInterface::GetMasterSyncUnitInfoNumOf()
{
    const CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if (!poMaster->m_bConfigLoaded || (poMaster->m_pEniMaster == EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatGetMasterSyncUnitInfoNumOf: No configuration loaded!\n");
        return 0;
    }
    return poMaster->m_pEniMaster->wNumMasterSyncUnitInfos;
}

EC_T_DWORD CQuorInterface::GetMasterSyncUnitInfo(EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo)
{
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if (!poMaster->m_bConfigLoaded || (poMaster->m_pEniMaster == EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatGetMasterSyncUnitInfo: No configuration loaded!\n");
        return EC_E_INVALIDSTATE;
    }
    /* the caller gives room for one record: the id that asks for all of them does not fit */
    if ((pMsuInfo == EC_NULL) || (wMsuId == C_wAllMasterSyncUnits)) {
        return EC_E_INVALIDPARM;
    }
    // The last argument limits the answer to the one record that pMsuInfo has room for.
    return poMaster->GetMasterSyncUnitInfo(wMsuId, pMsuInfo, 1);
}
