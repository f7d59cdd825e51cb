/*
 * CEcSlave: the slave state machine, state requests and presence.
 *
 * Not built yet: the state machine and the state requests come with the
 * slave state machine; until then the operations below leave the slave as it
 * is (a step reports Done, a request changes nothing) and the presence
 * handling is what the bus scan needs.
 */
#include "EcSlave.h"

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcMaster.h"

namespace {

/* the auto-increment address of an absent slave */
const EC_T_WORD C_wAbsentAutoIncAddr = 1;

} // namespace

/* ---- not built yet: the slave state machine ------------------------------------------------------ */

EC_T_VOID CEcSlave::OnTimer(EC_T_DWORD dwCurMsecCounter)
{
    EC_UNREFPARM(dwCurMsecCounter);
}

EC_T_STATEMACH_RES CEcSlave::SlaveStateMachine()
{
    return eStateMachRes_Done;
}

EC_T_VOID CEcSlave::ResetSlaveStateMachine() {}

EC_T_VOID CEcSlave::StabilizeSlaveStateMachine() {}

EC_T_VOID CEcSlave::CancelSlaveStateMachine() {}

EC_T_VOID CEcSlave::RequestSmState(EC_T_WORD wState)
{
    EC_UNREFPARM(wState);
}

EC_T_DWORD CEcSlave::SetDeviceState(EC_T_WORD wDeviceState)
{
    EC_UNREFPARM(wDeviceState);
    return EC_E_NOTSUPPORTED;
}

EC_T_VOID CEcSlave::SetSmDeviceState(EC_T_WORD wCurrStateMachDevState)
{
    EC_UNREFPARM(wCurrStateMachDevState);
}

EC_T_DWORD CEcSlave::ALStatusInterruptEnable(EC_T_BOOL bEnable)
{
    EC_UNREFPARM(bEnable);
    return EC_E_NOTSUPPORTED;
}

/* ---- presence --------------------------------------------------------------------------------------- */

EC_T_VOID CEcSlave::SetSlavePresence(EC_T_BOOL bPresent)
{
    /* the first appearance of a mandatory slave is not news; nor is its first absence when every slave
     * must reach the requested state anyway */
    EC_T_BOOL bFirstOfMandatory = ((m_dwHCGroupId == 0) && (m_ePresenceNotified == eUNKNOWN)) ? EC_TRUE : EC_FALSE;
    if (bPresent) {
        if (m_ePresenceOnBus != ePRESENT) {
            m_ePresenceOnBus = ePRESENT;
            if (bFirstOfMandatory) {
                m_ePresenceNotified = ePRESENT;
            }
        }
        if (m_pBusSlave != EC_NULL) {
            m_wAutoIncAddr = m_pBusSlave->GetAutoIncAddr();
        }
    } else {
        if (m_ePresenceOnBus != eABSENT) {
            m_ePresenceOnBus = eABSENT;
            if (bFirstOfMandatory && AllSlavesMustReachState()) {
                m_ePresenceNotified = eABSENT;
            }
        }
        m_wAutoIncAddr = C_wAbsentAutoIncAddr;
    }
    m_bIsPresenceValid = EC_TRUE;
    if (m_bIsGHCGroupHead && (m_pMaster != EC_NULL)) {
        EC_T_HOTCONNECT_GROUP* pGroup = m_pMaster->m_oHotConnect.GetGroup(m_dwHCGroupId);
        if (pGroup != EC_NULL) {
            m_pMaster->m_oHotConnect.RefreshGroupActive(pGroup);
        }
    }
}

EC_T_VOID CEcSlave::NotifyPresence()
{
    if (!m_bIsPresenceValid || (m_ePresenceOnBus == eUNKNOWN) || (m_ePresenceOnBus == m_ePresenceNotified)) {
        return;
    }
    /* never reported before: an optional slave when it appears, a mandatory one when it is missing */
    EC_T_BOOL bReport = EC_TRUE;
    if (m_ePresenceNotified == eUNKNOWN) {
        bReport = (m_ePresenceOnBus == ePRESENT) ? (EC_T_BOOL)(m_dwHCGroupId != 0)
                                                 : (EC_T_BOOL)((m_dwHCGroupId == 0) && !AllSlavesMustReachState());
    }
    m_ePresenceNotified = m_ePresenceOnBus;
    if (bReport && (m_pMaster != EC_NULL)) {
        m_pMaster->NotifySlavePresence(m_wFixedAddr, (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE);
    }
}

EC_T_BOOL CEcSlave::AllSlavesMustReachState() const
{
    return ((m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bAllSlavesMustReachState) ? EC_TRUE : EC_FALSE;
}
