/*
 * Small helpers shared by the scan machines (scan run, register sub-steps,
 * datagram results): the slice size of the walks, the sliced walks over bus
 * slaves and configured slaves, the link test and the queuing of a counted
 * scan datagram. Only the topology's own sources include this.
 */
#ifndef EC_BUSTOPOLOGYSCANHELPERS_H
#define EC_BUSTOPOLOGYSCANHELPERS_H

#include "EcBusTopology.h"
#include "EcDeviceBase.h"
#include "EcMaster.h"

namespace EcScan {

/* the master's device state while it is not known */
const EC_T_WORD C_wDevStateUnknown = 0xFFEF;
/* ESC registers and values read or written by more than one of the machines */
const EC_T_WORD C_wAdoAlControl     = 0x0120;
const EC_T_WORD C_wAdoEventMask     = 0x0200;
const EC_T_WORD C_wAdoEventReq      = 0x0210;
const EC_T_WORD C_wAlStateMask      = 0x000F;
const EC_T_WORD C_wAlStateBootstrap = 0x0003;
const EC_T_WORD C_wEventDlStatus    = 0x0004; /* the DL-status event */
const EC_T_WORD C_wAlStatusReadLen  = 6;      /* AL status, reserved, AL status code */

/* the retry count of a frame whose loss is silent (port changes, NOP, latch) */
const EC_T_WORD C_wSilentRetry = 0xFFFF;

/* slaves handled per walk and call; the master never configures 0, but a walk must always move */
inline EC_T_DWORD SliceSize(const CEcBusTopology& t)
{
    EC_T_DWORD dwN = (t.m_pMaster == EC_NULL) ? 0 : t.m_pMaster->m_wMaxSlavesProcessedPerBusScanStep;
    return (dwN == 0) ? 1 : dwN;
}

inline EC_T_DWORD CfgSlaveCount(const CEcBusTopology& t)
{
    return (t.m_pMaster == EC_NULL) ? 0 : t.m_pMaster->m_nCfgSlaveCount;
}

inline EC_T_BOOL HasConfiguration(const CEcBusTopology& t)
{
    return ((t.m_pMaster != EC_NULL) && t.m_pMaster->m_bConfigured) ? EC_TRUE : EC_FALSE;
}

inline EC_T_BOOL LinkUsable(const CEcDeviceBase* pDevice)
{
    return ((pDevice != EC_NULL) && (pDevice->GetLinkStatusStored() == eLinkStatus_OK) && pDevice->IsSendEnabled())
               ? EC_TRUE
               : EC_FALSE;
}

/* cable redundancy with the ring closed when the scan began: both lines lead into the same ring */
inline EC_T_BOOL RingClosedAtStart(const CEcBusTopology& t)
{
    return ((t.m_poEthDevice != EC_NULL) && t.m_poEthDevice->IsRedConfigured() && !t.m_bLineBreakAtStart) ? EC_TRUE
                                                                                                         : EC_FALSE;
}

/* one slice of the walk over the bus slaves from the cursor (the visitor may remove the slave it gets);
 * TRUE when the walk is through */
template <class VISIT>
EC_T_BOOL WalkBusSlaves(CEcBusTopology& t, VISIT fnVisit)
{
    EC_T_DWORD dwBudget = SliceSize(t);
    while ((t.m_pBusSlaveCur != EC_NULL) && (dwBudget != 0)) {
        CEcBusSlave* pBusSlave = t.m_pBusSlaveCur;
        t.m_pBusSlaveCur       = pBusSlave->m_pNext;
        fnVisit(pBusSlave);
        dwBudget--;
    }
    return (t.m_pBusSlaveCur == EC_NULL) ? EC_TRUE : EC_FALSE;
}

/* one slice of the walk over the configured slaves; TRUE when the walk is through */
template <class VISIT>
EC_T_BOOL WalkCfgSlaves(CEcBusTopology& t, VISIT fnVisit)
{
    EC_T_DWORD dwBudget = SliceSize(t);
    while ((t.m_dwCfgSlaveIdxCur < CfgSlaveCount(t)) && (dwBudget != 0)) {
        CEcSlave* pCfgSlave = t.m_pMaster->m_ppEcSlave[t.m_dwCfgSlaveIdxCur++];
        if (pCfgSlave != EC_NULL) {
            fnVisit(pCfgSlave);
        }
        dwBudget--;
    }
    return (t.m_dwCfgSlaveIdxCur >= CfgSlaveCount(t)) ? EC_TRUE : EC_FALSE;
}

/* one scan datagram, counted pending and sent when it was queued; 0 or the queue's error */
inline EC_T_DWORD QueueCounted(CEcBusTopology& t, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                               EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData)
{
    EC_T_DWORD dwRes = t.m_pMaster->QueueRegisterCmdReq(EC_NULL, dwInvokeId, byCmd, wAdp, wAdo, wLen, pData);
    if (dwRes == EC_E_NOERROR) {
        t.m_dwEcatCmdPending++;
        t.m_dwEcatCmdSent++;
    }
    return dwRes;
}

/* the slave holding a line's link shows communication there again: frames may go out on that line */
inline EC_T_VOID UnmaskLinesAt(CEcBusTopology& t, const CEcBusSlave* pBusSlave)
{
    if ((pBusSlave == t.m_pBusSlaveMainPort) && (pBusSlave->m_wInputPort < EC_BS_NUM_PORTS) &&
        (pBusSlave->m_awLinkPort[pBusSlave->m_wInputPort] & EC_BSPORT_COMMUNICATION)) {
        t.m_bSendMaskedOnMain = EC_FALSE;
    }
    if ((pBusSlave == t.m_pBusSlaveRedPort) && (t.m_wRedPort < EC_BS_NUM_PORTS) &&
        (pBusSlave->m_awLinkPort[t.m_wRedPort] & EC_BSPORT_COMMUNICATION)) {
        t.m_bSendMaskedOnRed = EC_FALSE;
    }
}

} // namespace EcScan

#endif /* EC_BUSTOPOLOGYSCANHELPERS_H */
