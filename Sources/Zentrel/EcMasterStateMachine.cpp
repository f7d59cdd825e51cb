/*
 * CZentrel: the master state machine and the master timer.
 *
 * Not built yet: the master state machine comes with its own change; until
 * then a request, a cancel, a reset or a stabilisation leaves the machine as
 * it is, a step does nothing, and the master timer runs only the frame
 * supervision, the topology, the clocks and hot connect (no slave timers,
 * statistics, all-devices-operational check or one-second tick).
 */
#include "EcMaster.h"

#include "EcBusTopology.h"
#include "EcDistributedClocks.h"
#include "EcOs.h"

namespace {

const EC_T_CHAR* const C_aszMasterStateNames[] = {
    "MASTER_STATE_NONE",
    "MASTER_STATE_UNKNOWN",
    "MASTER_STATE_WAIT_SLAVE",
    "MASTER_STATE_WAIT_SLAVE_I",
    "MASTER_STATE_INIT",
    "MASTER_STATE_WAIT_MASTER_I_P_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_I_P",
    "MASTER_STATE_WAIT_MASTER_I_P",
    "MASTER_STATE_WAIT_DC_I_P",
    "MASTER_STATE_PREOP",
    "MASTER_STATE_WAIT_MASTER_P_I_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_P_I",
    "MASTER_STATE_WAIT_MASTER_P_I",
    "MASTER_STATE_WAIT_DCM_P_S_BEFORE",
    "MASTER_STATE_WAIT_MASTER_P_S_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_P_S",
    "MASTER_STATE_WAIT_MASTER_P_S",
    "MASTER_STATE_WAIT_DCM_P_S",
    "MASTER_STATE_SAFEOP",
    "MASTER_STATE_WAIT_MASTER_S_I_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_S_I",
    "MASTER_STATE_WAIT_MASTER_S_I",
    "MASTER_STATE_WAIT_MASTER_S_P_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_S_P",
    "MASTER_STATE_WAIT_MASTER_S_P",
    "MASTER_STATE_WAIT_MASTER_S_O_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_S_O",
    "MASTER_STATE_WAIT_MASTER_S_O",
    "MASTER_STATE_OP",
    "MASTER_STATE_WAIT_MASTER_O_I_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_O_I",
    "MASTER_STATE_WAIT_MASTER_O_I",
    "MASTER_STATE_WAIT_MASTER_O_P_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_O_P",
    "MASTER_STATE_WAIT_MASTER_O_P",
    "MASTER_STATE_WAIT_MASTER_O_S_BEFORE",
    "MASTER_STATE_WAIT_SLAVE_O_S",
    "MASTER_STATE_WAIT_MASTER_O_S",
    "MASTER_STATE_DISABLED",
};

} // namespace

const EC_T_CHAR* CZentrel::GetMasterStateName(EC_MASTER_STATE eState)
{
    EC_T_DWORD dwIdx = (EC_T_DWORD)eState;
    return (dwIdx < sizeof(C_aszMasterStateNames) / sizeof(C_aszMasterStateNames[0])) ? C_aszMasterStateNames[dwIdx]
                                                                                      : "MASTER_STATE_UNKNOWN";
}

/* ---- not built yet: the master state machine ------------------------------------------------------- */

EC_T_VOID CZentrel::RequestMasterSmState(EC_T_WORD wReqMasterDeviceState)
{
    EC_UNREFPARM(wReqMasterDeviceState);
}

EC_T_VOID CZentrel::CancelMasterStateMachine() {}

EC_T_VOID CZentrel::ResetMasterStateMachine() {}

EC_T_VOID CZentrel::StabilizeMasterStateMachine(EC_T_DWORD dwResult, EC_T_WORD wDeviceState)
{
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(wDeviceState);
}

EC_T_VOID CZentrel::MasterStateMachine() {}

/* ---- the master timer ------------------------------------------------------------------------------ */

EC_T_DWORD CZentrel::OnMasterTimer()
{
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsLock(m_poProcessEcatFrameLock);
    }
    MasterStateMachine();
    if (m_bMasterTimerEnabled) {
        SuperviseAcycFrames();
    }
    if (m_pBusTopology != EC_NULL) {
        m_pBusTopology->OnTimer();
    }
    if (m_bDCSupportEnabled && (m_pDistributedClks != EC_NULL)) {
        m_pDistributedClks->DCStateMachine();
    }
    m_oHotConnect.HCStateMachine();
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsUnlock(m_poProcessEcatFrameLock);
    }
    return EC_E_NOERROR;
}
