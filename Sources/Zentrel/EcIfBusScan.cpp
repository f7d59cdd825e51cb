/*
 * CQuorInterface: the application's requests about the bus as orders of the
 * master control state machine: bus scans, port requests, blocking the node
 * behind a mismatch, reopening blocked ports and accepting a topology change
 * in manual hot-connect mode. A time-out waits for the order; time-out 0
 * queues it and the outcome is notified.
 */
#include "EcIf.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcOsLockGuard.h"

#include <string.h>

namespace {

/* the high byte of the port flags: who closed or opened a port */
const EC_T_BYTE C_byPortSourceApplication = 1;
// BlockNode stamps this source on the ports it closes and OpenBlockedPorts selects by it, so a
// port the application closed through SetSlavePortState, which carries source 1, is not picked up
// for reopening. Both sides must keep using the same value.
const EC_T_BYTE C_byPortSourceBlockNode   = 3;

// Highest valid port number: ports 0 to 3 pass the check and 4 is refused.
const EC_T_WORD C_wMaxPort = 3;

} // namespace

// With EC_NOWAIT the return value tells only whether the order was queued, and the order runs
// under the master's dwSBTimeout. With any other time-out RunOrder waits and the caller's value is
// the limit.
EC_T_DWORD CQuorInterface::ScanBus(EC_T_DWORD dwTimeout)
{
    if (dwTimeout == EC_NOWAIT) {
        return McSmOrderAdd(eMcSmOrderType_REQ_SB, EC_NULL, EC_TRUE, m_oVelEcatDesc.poMaster->m_FeatureField.dwSBTimeout,
                            eEcatState_UNKNOWN, eEcatMcSmState_UNKNOWN, EC_NULL);
    }
    return RunOrder(eMcSmOrderType_REQ_SB, dwTimeout, eEcatState_UNKNOWN, eEcatMcSmState_UNKNOWN, EC_NULL, EC_NULL);
}

// Queues the same scan order as ScanBus, but without a time limit. No order handle is requested,
// so the caller gets only the result of queueing.
EC_T_DWORD CQuorInterface::RestartMasterForPts()
{
    return McSmOrderAdd(eMcSmOrderType_REQ_SB, EC_NULL, EC_TRUE, EC_WAITINFINITE, eEcatState_UNKNOWN,
                        eEcatMcSmState_UNKNOWN, EC_NULL);
}

// Checks the slave id, the port and the presence of the slave before anything is queued, then
// describes the change in an order context. The order goes out in one of three ways: EC_NOWAIT
// queues it under the master's scan time-out, a real client id queues it under the caller's
// time-out, and EC_MCSM_CLIENT_WAITING waits for it.
EC_T_DWORD CQuorInterface::SetSlavePortState(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_DWORD dwSlaveId,
                                             EC_T_WORD wPort, EC_T_BOOL bClose, EC_T_BOOL bForce,
                                             EC_T_DWORD dwTimeout)
{
    if (!CheckSlaveId(dwSlaveId, "ecatSetSlavePortState")) {
        return EC_E_INVALIDPARM;
    }
    if (wPort > C_wMaxPort) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatSetSlavePortState: Invalid port!\n");
        return EC_E_INVALIDPARM;
    }
    CEcBusSlave* pBusSlave = EC_NULL;
    EC_T_DWORD   dwRes     = PresentBusSlaveOfId(dwSlaveId, &pBusSlave);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Cleared first so that the members not set below reach the state machine as zero and not as
    // stack contents.
    EC_T_MCSM_ORDER_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    EC_T_PORT_OPERATION_DESC& oOp = oContext.PortOperation;
    oOp.eType                     = ePortOp_SetSlavePort;
    oOp.dwClientId                = dwClientId;
    oOp.dwTferId                  = dwTferId;
    // The order names the slave by its station address and not by pointer, so it does not depend
    // on the bus slave object staying in place until it runs. The atomic load gives an untorn
    // value without taking a lock.
    oOp.wStationAddress           = __atomic_load_n(&pBusSlave->m_wStationFixedAddress, __ATOMIC_RELAXED);
    oOp.wPort                     = wPort;
    oOp.wPortChangeFlags          = CEcHotConnect::CreatePortChangeFlags(bClose, bForce, C_byPortSourceApplication);
    // Tested before the client id, so a call with EC_NOWAIT returns at once even when the id is
    // EC_MCSM_CLIENT_WAITING.
    if (dwTimeout == EC_NOWAIT) {
        return McSmOrderAdd(eMcSmOrderType_PORTOPERATION, EC_NULL, EC_TRUE,
                            m_oVelEcatDesc.poMaster->m_FeatureField.dwSBTimeout, eEcatState_UNKNOWN,
                            eEcatMcSmState_UNKNOWN, &oContext);
    }
    if (dwClientId != EC_MCSM_CLIENT_WAITING) {
        /* the Req form: the outcome reaches the client as a notification */
        return McSmOrderAdd(eMcSmOrderType_PORTOPERATION, EC_NULL, EC_TRUE, dwTimeout, eEcatState_UNKNOWN,
                            eEcatMcSmState_UNKNOWN, &oContext);
    }
    return RunOrder(eMcSmOrderType_PORTOPERATION, dwTimeout, eEcatState_UNKNOWN, eEcatMcSmState_UNKNOWN, &oContext,
                    "ecatSetSlavePortState");
}

/* an order that runs the port changes queued at the hot-connect manager, with no request of its own */
EC_T_DWORD CQuorInterface::RunQueuedPortChanges(EC_T_DWORD dwTimeout, EC_T_DWORD dwNoWaitTimeout,
                                                const EC_T_CHAR* szCall)
{
    EC_T_MCSM_ORDER_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    // ePortOp_Unknown marks the order as carrying no port change itself, so the changes have to be
    // in the hot-connect manager's queue before this call. BlockNode and OpenBlockedPorts both
    // queue first and run second.
    oContext.PortOperation.eType      = ePortOp_Unknown;
    oContext.PortOperation.dwClientId = EC_MCSM_CLIENT_WAITING;
    if (dwTimeout == EC_NOWAIT) {
        return McSmOrderAdd(eMcSmOrderType_PORTOPERATION, EC_NULL, EC_TRUE, dwNoWaitTimeout, eEcatState_UNKNOWN,
                            eEcatMcSmState_UNKNOWN, &oContext);
    }
    return RunOrder(eMcSmOrderType_PORTOPERATION, dwTimeout, eEcatState_UNKNOWN, eEcatMcSmState_UNKNOWN, &oContext,
                    szCall);
}

// Finds the port to close for a mismatch, given as the station address of the slave in front and
// its port number. It starts from the previous slave named by the mismatch and moves to another
// port if that slave's hot-connect group has a missing member still linked to a bus slave. The
// outputs are valid only with EC_E_NOERROR.
EC_T_DWORD CQuorInterface::BlockNodeTarget(const EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_WORD* pwTargetAddr,
                                           EC_T_WORD* pwPort)
{
    // Without a previous slave there is no port in front of the mismatch that could be closed, for
    // example when it sits directly at the master.
    if ((pMisMatch->wPrevPort == EC_BS_NO_PORT) || (pMisMatch->wPrevFixedAddress == 0)) {
        return EC_E_NOTSUPPORTED;
    }
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    CEcSlave* pPrev    = poMaster->GetSlaveByCfgFixedAddr(pMisMatch->wPrevFixedAddress);
    if (pPrev == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* the job task's scans unlink bus slaves under the list lock */
    CEcBusTopology* pTopology = poMaster->m_pBusTopology;
    if (pTopology == EC_NULL) {
        return EC_E_NOTSUPPORTED;
    }
    // Held until the function returns, because the bus slave pointers below are valid only under
    // it. The results are plain numbers, so the caller can use them after the lock is gone.
    CEcOsLockGuard     oLock(pTopology->m_poBusSlaveListLock);
    const CEcBusSlave* pPrevBus = pPrev->m_pBusSlave;
    // A configured slave that the scan did not find has no bus slave and therefore no port to
    // address. A crossed line is refused as well.
    if ((pPrevBus == EC_NULL) || (pPrevBus->m_wFlagField & EC_BSFLAG_LINE_CROSSED)) {
        return EC_E_NOTSUPPORTED;
    }
    const EC_T_HOTCONNECT_GROUP* pGroup = poMaster->m_oHotConnect.GetGroup(pPrev->m_dwHCGroupId);
    if (pGroup == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    *pwTargetAddr = pPrevBus->m_wStationFixedAddress;
    *pwPort       = pMisMatch->wPrevPort;
    /* a member missing from the group that the scan still found decides: the port in front of it */
    for (EC_T_DWORD dwIdx = 0; dwIdx < pGroup->dwGrpMembers; dwIdx++) {
        const CEcSlave* pMember = pGroup->ppGroupMembers[dwIdx];
        // Skips members that are present and members without a bus slave. The first one left
        // decides and the loop ends there.
        if ((pMember->m_ePresenceOnBus == ePRESENT) || (pMember->m_pBusSlave == EC_NULL)) {
            continue;
        }
        const CEcBusSlave* pMemberBus = pMember->m_pBusSlave;
        // The neighbour array is indexed by port and also holds the parent, at the port that leads
        // towards the master. The range check keeps a parent port that is not a real port from
        // being used as an index.
        const CEcBusSlave* pParent    = (pMemberBus->m_wParentPort < EC_BS_NUM_PORTS)
                                            ? pMemberBus->m_apBusSlaveChildren[pMemberBus->m_wParentPort]
                                            : EC_NULL;
        if (pParent == EC_NULL) {
            return EC_E_NOTSUPPORTED;
        }
        *pwTargetAddr = pParent->m_wStationFixedAddress;
        *pwPort       = pMemberBus->m_wPortAtParent;
        break;
    }
    return EC_E_NOERROR;
}

// Works in two steps: the close request is queued at the hot-connect manager, then an order runs
// the queue. A failure in the first step returns before any order exists. With EC_NOWAIT the order
// runs under dwBlockNodeTimeout.
EC_T_DWORD CQuorInterface::BlockNode(const EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_DWORD dwTimeout)
{
    if (pMisMatch == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_WORD  wTargetAddr = 0;
    EC_T_WORD  wPort       = 0;
    EC_T_DWORD dwRes       = BlockNodeTarget(pMisMatch, &wTargetAddr, &wPort);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    dwRes              = poMaster->m_oHotConnect.QueueChangePortRequest(
        wTargetAddr, wPort, CEcHotConnect::CreatePortChangeFlags(EC_TRUE, EC_TRUE, C_byPortSourceBlockNode));
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    return RunQueuedPortChanges(dwTimeout, poMaster->m_FeatureField.dwBlockNodeTimeout, "ecatBlockNode");
}

// Queues the reopening of the ports that BlockNode closed and runs the queue. EC_E_PORTOPEN means
// that at least one of them could not be queued or, when the call waited, is still closed
// afterwards.
EC_T_DWORD CQuorInterface::OpenBlockedPorts(EC_T_DWORD dwTimeout)
{
    CEcHotConnect& oHC      = m_oVelEcatDesc.poMaster->m_oHotConnect;
    EC_T_DWORD     dwQueued = 0;
    {
        /* what was queued is compared with the closed ports of the same moment */
        CEcOsLockGuard oLock(oHC.m_poPortListLock);
        dwQueued = oHC.QueuePortsBySource(C_byPortSourceBlockNode);
        // If 3 ports are closed but only 2 could be queued, the call ends here without starting an
        // order.
        if (dwQueued != oHC.CountClosedPortsBySource(C_byPortSourceBlockNode)) {
            return EC_E_PORTOPEN;
        }
    }
    // Both counts are zero here, so no blocked port exists and the call succeeds without an order.
    if (dwQueued == 0) {
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwRes =
        RunQueuedPortChanges(dwTimeout, m_oVelEcatDesc.poMaster->m_FeatureField.dwSBTimeout, "ecatOpenBlockedPorts");
    // A finished order does not prove that the ports opened, so they are counted again. With
    // EC_NOWAIT the order may not have run yet and the count would say nothing about it.
    if ((dwTimeout != EC_NOWAIT) && (dwRes == EC_E_NOERROR) && (oHC.CountClosedPortsBySource(C_byPortSourceBlockNode) != 0)) {
        dwRes = EC_E_PORTOPEN;
    }
    return dwRes;
}

// This request has no waiting form: EC_E_NOERROR means the order was queued, not that the topology
// was accepted.
EC_T_DWORD CQuorInterface::HCAcceptTopoChange()
{
    // The mode word can carry further bits, so it is masked before being compared with the two
    // manual modes.
    const EC_T_DWORD dwMode = (EC_T_DWORD)m_oVelEcatDesc.poMaster->m_oHotConnect.m_oHCMode & EC_HC_MODE_MASK;
    if ((dwMode != (EC_T_DWORD)echm_manual) && (dwMode != (EC_T_DWORD)echm_fullmanual)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatHCAcceptTopoChange: HC mode is not echm_manual / echm_fullmanual!\n");
        return EC_E_INVALIDSTATE;
    }
    return McSmOrderAdd(eMcSmOrderType_HC_ACCEPT_TOPOLOGY_CHANGE, EC_NULL, EC_TRUE,
                        m_oVelEcatDesc.poMaster->m_FeatureField.dwHCDetectionTimeout, eEcatState_UNKNOWN,
                        eEcatMcSmState_UNKNOWN, EC_NULL);
}
