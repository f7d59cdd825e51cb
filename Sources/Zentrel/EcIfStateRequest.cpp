/*
 * CQuorInterface: master state requests, which become orders of the master
 * control state machine, and the rescue scan.
 */
#include "EcIf.h"

#include "EcBusTopologyRescueScan.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcText.h"

namespace {

/* how long the rescue scan waits for the order machine to rest, and for the jobs to leave the gate */
const EC_T_DWORD C_dwRescueIdleWaitMs = 30000;
const EC_T_DWORD C_dwRescueJobGateMs  = 250;

// The texts of the states follow EC_TXT_STATE_BASE in the order of their values, so just the
// listed states may be added to it. BOOTSTRAP has a name although StateTarget refuses it, which
// lets the error log show what was asked for.
const EC_T_CHAR* StateName(EC_T_STATE eState)
{
    switch (eState) {
    case eEcatState_UNKNOWN:
    case eEcatState_INIT:
    case eEcatState_PREOP:
    case eEcatState_BOOTSTRAP:
    case eEcatState_SAFEOP:
    case eEcatState_OP:
        return EcErrorText(EC_TXT_STATE_BASE + (EC_T_DWORD)eState);
    default:
        return "STATE INVALID";
    }
}

/* the machine's target for a requested state; UNKNOWN for a state that cannot be requested */
EC_T_MCSM_STATE StateTarget(EC_T_STATE eState)
{
    switch (eState) {
    case eEcatState_INIT:
        return eEcatMcSmState_MASTER_INIT_DONE;
    case eEcatState_PREOP:
        return eEcatMcSmState_MASTER_PREOP_DONE;
    case eEcatState_SAFEOP:
        return eEcatMcSmState_MASTER_SAFEOP_DONE;
    case eEcatState_OP:
        return eEcatMcSmState_MASTER_OP_DONE;
    default:
        return eEcatMcSmState_UNKNOWN;
    }
}

} // namespace

// Refuses what cannot succeed before an order is placed. After that EC_NOWAIT only adds the order,
// while any other time-out runs it through RunOrder.
EC_T_DWORD CQuorInterface::SetMasterStateEx(EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    const EC_T_MCSM_STATE eTarget = StateTarget(eReqState);
    if (eTarget == eEcatMcSmState_UNKNOWN) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatSetMasterState(): invalid requested master state %s\n",
                  StateName(eReqState));
        return EC_E_INVALIDPARM;
    }
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    // Having no slaves is an obstacle only if all of them must reach the state; otherwise the
    // request goes ahead.
    if ((poMaster->m_nCfgSlaveCount == 0) && poMaster->m_FeatureField.bAllSlavesMustReachState) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatSetMasterState(): No slaves configured!\n");
        return EC_E_INVALIDSTATE;
    }
    // These two configuration types still allow INIT and PREOP.
    if (((m_oCfgParm.eCnfType == eCnfType_GenPreopENI) || (m_oCfgParm.eCnfType == eCnfType_GenPreopENIWithCRC)) &&
        ((eReqState == eEcatState_SAFEOP) || (eReqState == eEcatState_OP))) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatSetMasterState(): ERROR: Configuration doesn't support SAFEOP and OP requested state\n");
        return EC_E_ENI_NO_SAFEOP_OP_SUPPORT;
    }
    if (dwTimeout == EC_NOWAIT) {
        // The order needs a time limit of its own, so the configured default stands in for
        // EC_NOWAIT. The result tells whether the order was accepted, not whether the state was
        // reached.
        return McSmOrderAdd(eMcSmOrderType_REQ_MASTER_STATE, EC_NULL, EC_TRUE,
                            poMaster->m_FeatureField.dwStateChangeDefaultTimeout, eReqState, eTarget, EC_NULL);
    }
    return RunOrder(eMcSmOrderType_REQ_MASTER_STATE, dwTimeout, eReqState, eTarget, EC_NULL, "ecatSetMasterState");
}

// Adds the log lines around SetMasterStateEx. Start and Stop call that one directly and so do not
// write them.
EC_T_DWORD CQuorInterface::SetMasterState(EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "SetMasterState(%d, %s) ...\n", (int)dwTimeout, StateName(eReqState));
    const EC_T_DWORD dwRes = SetMasterStateEx(dwTimeout, eReqState);
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "SetMasterState(%d, %s) = %s\n", (int)dwTimeout, StateName(eReqState),
              EcErrorText(dwRes));
    return dwRes;
}

EC_T_DWORD CQuorInterface::Start(EC_T_DWORD dwTimeout)
{
    return SetMasterStateEx(dwTimeout, eEcatState_OP);
}

EC_T_DWORD CQuorInterface::Stop(EC_T_DWORD dwTimeout)
{
    return SetMasterStateEx(dwTimeout, eEcatState_INIT);
}

EC_T_DWORD CQuorInterface::RescueScan(EC_T_DWORD dwTimeout)
{
    if (dwTimeout == 0) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatRescueScan: timeout missing!\n");
        return EC_E_INVALIDPARM;
    }
    /* the wait for the order machine is part of the call's time-out; the rescue scan gets what is left */
    CEcTimer oTimeout;
    // An infinite time-out leaves the timer unstarted, which IsStarted tells apart further down.
    if (dwTimeout != EC_WAITINFINITE) {
        oTimeout.Start(dwTimeout);
    }
    // A time-out of 10000 waits at most 10000 here, an infinite one 30000. A failed wait is logged
    // and does not stop the scan as long as time is left.
    if (WaitForOrder(EC_NULL, EC_MIN(C_dwRescueIdleWaitMs, dwTimeout)) != EC_E_NOERROR) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatRescueScan: Master control state machine doesn't become stable\n");
    }
    if (oTimeout.IsElapsed()) {
        return EC_E_TIMEOUT;
    }
    // The jobs are kept out while the rescue scan works on the bus. No return may be placed
    // between this line and EnableJobs, or the gate would stay closed.
    DisableJobs(C_dwRescueJobGateMs);
    CRescueScan      oRescue(this);
    // If the wait above used 12000 of 60000, the scan gets a little less than 48000.
    const EC_T_DWORD dwRes = oRescue.RescueScan(oTimeout.IsStarted() ? oTimeout.GetRemainingTime() : dwTimeout);
    EnableJobs();
    return dwRes;
}
