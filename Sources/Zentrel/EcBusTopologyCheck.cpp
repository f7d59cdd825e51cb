/*
 * The check against the configuration: drives topology detection until every
 * bus slave is handled, then withdraws the identification requests still set
 * in the slaves' AL control. Its result tells the scan run whether the bus
 * matches the configuration.
 */
#include "EcBusTopology.h"

#include "EcBusTopologyScanHelpers.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

const EC_T_WORD C_wAlIdLoaded   = 0x0020;
const EC_T_WORD C_wAlControlLen = 2;

/* the scan's time limit has run out: a wait ends also with replies missing, since a result that never comes must not
 * keep the check beyond the limit */
EC_T_BOOL TimeUp(const CEcBusTopology& t)
{
    return (t.m_dwBTResult == EC_E_TIMEOUT) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_VOID CEcBusTopology::SetChkState(ECBTSMCHK_T_STATES eState)
{
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTChkStateMachine %s->%s (%s, 0x%08X)\n", ECHKSTATESText(m_eCurChkState),
              ECHKSTATESText(eState), ECHKSTATESText(m_eReqChkState), (unsigned)m_dwChkResult);
    m_eCurChkState = eState;
}

EC_T_VOID CEcBusTopology::EndChk(EC_T_DWORD dwResult)
{
    m_dwChkResult = dwResult;
    SetChkState(ecbtsmchk_error);
    m_eReqChkState = ecbtsmchk_error;
}

EC_T_BOOL CEcBusTopology::ChkTopologyChanged()
{
    if (!TopologyChangedWhileScan()) {
        return EC_FALSE;
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTChkStateMachine: Topology changed while scan in %s\n",
              ECHKSTATESText(m_eCurChkState));
    return EC_TRUE;
}

EC_T_VOID CEcBusTopology::ChkClearCounters()
{
    m_dwEcatCmdPending   = 0;
    m_dwEcatCmdSent      = 0;
    m_dwErrorCur         = 0;
    m_dwEcatCmdProcessed = 0;
}

EC_T_VOID CEcBusTopology::BTChkStateMachine()
{
    EC_T_BOOL bContinue = EC_TRUE;
    while (bContinue && (m_eCurChkState != m_eReqChkState)) {
        switch (m_eCurChkState) {
        case ecbtsmchk_unknown:
            SetChkState(ecbtsmchk_idle);
            break;
        case ecbtsmchk_idle:
            SetChkState(ecbtsmchk_start);
            break;
        case ecbtsmchk_start:
            ChkClearCounters();
            if (ChkTopologyChanged()) {
                EndChk(EC_E_BUSCONFIG_TOPOCHANGE);
                break;
            }
            m_dwChkResult = EC_E_BUSY;
            StartTopologyDetection();
            SetChkState(ecbtsmchk_process);
            break;
        case ecbtsmchk_process: {
            if (ChkTopologyChanged()) {
                /* identification requests may be set: they are withdrawn before the check ends; a read left in
                 * work is given up, its time-out would otherwise run into the next check */
                m_oIdentifyBusSlaveTimeout.Stop();
                m_dwChkResult = EC_E_BUSCONFIG_TOPOCHANGE;
                SetChkState(ecbtsmchk_clean);
                break;
            }
            EC_T_DWORD dwRes = DoTopologyDetection();
            if (dwRes == EC_E_BUSY) {
                SetChkState(ecbtsmchk_process_wait);
            } else if (dwRes == EC_E_NOERROR) {
                SetChkState(ecbtsmchk_clean);
            } else {
                EndChk(dwRes);
            }
            break;
        }
        case ecbtsmchk_process_wait:
            if (TimeUp(*this)) {
                m_oIdentifyBusSlaveTimeout.Stop();
                EndChk(EC_E_TIMEOUT);
            } else if (m_dwEcatCmdPending != 0) {
                bContinue = EC_FALSE;
            } else {
                SetChkState(ecbtsmchk_process);
                /* one detection step per call: a read just started is answered in a later cycle */
                bContinue = EC_FALSE;
            }
            break;
        case ecbtsmchk_clean:
            ChkClearCounters();
            m_pBusSlaveCur = m_pBusSlaveRoot;
            SetChkState(ecbtsmchk_clean_send);
            break;
        case ecbtsmchk_clean_send:
            CleanIdentificationRequests();
            SetChkState(ecbtsmchk_clean_wait);
            break;
        case ecbtsmchk_clean_wait:
            if (TimeUp(*this)) {
                EndChk(EC_E_TIMEOUT);
            } else if (m_dwEcatCmdPending != 0) {
                bContinue = EC_FALSE;
            } else {
                SetChkState((m_pBusSlaveCur != EC_NULL) ? ecbtsmchk_clean_send : ecbtsmchk_clean_done);
            }
            break;
        case ecbtsmchk_clean_done:
            if (ChkTopologyChanged()) {
                EndChk(EC_E_BUSCONFIG_TOPOCHANGE);
            } else if (m_dwEcatCmdProcessed == m_dwEcatCmdSent) {
                /* the check is done: a result still busy means the bus matches */
                if (m_dwChkResult == EC_E_BUSY) {
                    m_dwChkResult = EC_E_NOERROR;
                }
                SetChkState(ecbtsmchk_done);
            } else {
                EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTChkStateMachine: Retry in %s (Processed = %d, Sent = %d)\n",
                          ECHKSTATESText(m_eCurChkState), (EC_T_INT)m_dwEcatCmdProcessed, (EC_T_INT)m_dwEcatCmdSent);
                SetChkState(ecbtsmchk_clean);
            }
            break;
        default:
            EndChk(EC_E_NOTSUPPORTED);
            break;
        }
    }
}

EC_T_VOID CEcBusTopology::CleanIdentificationRequests()
{
    EC_T_DWORD dwSlice = EcScan::SliceSize(*this);
    for (EC_T_DWORD dwDone = 0; (m_pBusSlaveCur != EC_NULL) && (dwDone < dwSlice) &&
                                (m_dwEcatCmdPending < m_dwEcatCmdPendingMax);
         dwDone++) {
        CEcBusSlave* pBusSlave = m_pBusSlaveCur;
        if (pBusSlave->m_wAlStatus & C_wAlIdLoaded) {
            EC_T_BYTE abyData[C_wAlControlLen];
            EcSetWord(abyData, (EC_T_WORD)(pBusSlave->m_wAlStatus & ~C_wAlIdLoaded));
            if (EcScan::QueueCounted(*this, INVOKE_ID_SB_CLEANIDENT, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                                     EcScan::C_wAdoAlControl, C_wAlControlLen, abyData) != EC_E_NOERROR) {
                /* not queued: this slave is tried again at the next call */
                return;
            }
        }
        m_pBusSlaveCur = pBusSlave->m_pNext;
    }
}
