/*
 * Stand-ins for the operations of topology building, identification, the
 * check against the configuration, the scan notifications and the EEPROM
 * reading, which the scan machines call but which are built on other
 * branches. They are weak: the real definitions replace them at link time,
 * and this file goes once those are merged.
 *
 * Nothing here pretends to work: the EEPROM and check machines end at once
 * with 0x98110001, so a scan restarts until its time limit and ends with
 * 0x98110010; topology building, the object-dictionary entries and the
 * notifications do nothing; no topology change is ever seen.
 */
#include "EcBusTopology.h"

#include "EcError.h"

#define EC_STAND_IN __attribute__((weak))

EC_STAND_IN EC_T_VOID CEcBusTopology::BTChkStateMachine()
{
    if (m_eCurChkState != m_eReqChkState) {
        m_eCurChkState = m_eReqChkState;
        m_dwChkResult  = EC_E_NOTSUPPORTED;
    }
}

EC_STAND_IN EC_T_DWORD CEcBusTopology::BuildBusTopologyPrepare(EC_T_BOOL)
{
    return EC_E_NOTSUPPORTED;
}

EC_STAND_IN EC_T_VOID CEcBusTopology::BuildBusTopology(CEcBusSlave*) {}

EC_STAND_IN EC_T_BOOL CEcBusTopology::TopologyChangedWhileScan()
{
    return EC_FALSE;
}

EC_STAND_IN EC_T_VOID CEcBusTopology::StorePresentSlave(CEcBusSlave*, EC_T_DWORD) {}

EC_STAND_IN EC_T_VOID CEcBusTopology::StoreAbsentSlave(CEcSlave*, EC_T_DWORD) {}

EC_STAND_IN EC_T_VOID CEcBusTopology::NotifyLineCrossed(CEcBusSlave*) {}

EC_STAND_IN EC_T_VOID CEcBusTopology::NotifyJunctionRedChange(CEcBusSlave*) {}

EC_STAND_IN EC_T_VOID CEcBusTopology::NotifyPdiWatchdog(CEcBusSlave*) {}

EC_STAND_IN EC_T_VOID CEcBusTopology::NotifyUnexpectedLocation(CEcBusSlave*) {}

EC_STAND_IN EC_T_VOID CEcBusTopology::NotifyBusMismatch(CEcBusSlave*, CEcSlave*) {}
