/*
 * The call frame of the exported functions on single slaves, transfers and
 * process data.
 */
#include "EcInterfaceWrapper.h"

#include "EcError.h"
#include "EcMaster.h"

/* ---- slave identification and information ---------------------------------------- */

EC_T_DWORD CZentrelInterfaceWrapper::GetNumConfiguredSlaves(EC_T_DWORD dwInstanceID)
{
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [](CQuorInterface* pIf) { return pIf->GetNumConfiguredSlaves(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress,
                                                     EC_T_WORD wSlaveAddress, EC_T_CFG_SLAVE_INFO* pSlaveInfo)
{
    if (pSlaveInfo == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->m_oVelEcatDesc.poMaster->GetCfgSlaveInfo(bStationAddress, wSlaveAddress, pSlaveInfo);
    });
}
