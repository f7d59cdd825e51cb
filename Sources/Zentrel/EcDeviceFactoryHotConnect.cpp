/*
 * CEcDeviceFactory: the hot-connect groups of the configuration into the
 * master's hot-connect manager, and the check that the optional groups can be
 * told apart.
 */
#include "EcDeviceFactory.h"

#include "EcError.h"
#include "EcHotConnect.h"
#include "EcLog.h"
#include "EcSlave.h"

// Fills the master's hot-connect groups from the configuration and refuses optional groups with
// the same identification. Groups are read in ascending order and each is checked right after
// reading, when all lower ones are in place, so each pair is compared once. The working counters
// are recalculated last, once all groups are known.
EC_T_DWORD CEcDeviceFactory::DeviceFactoryInitHotConnect(CZentrel* pMaster)
{
    EC_T_DWORD     dwNumGroups = m_poEcConfigData->m_dwNumHCGroups;
    CEcHotConnect& oHc         = pMaster->m_oHotConnect;
    EC_T_DWORD     dwRes       = oHc.CreateHCGroups(dwNumGroups);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The upper bound is included because group 0 comes on top of the dwNumGroups optional ones.
    for (EC_T_DWORD dwGroup = 0; dwGroup <= dwNumGroups; dwGroup++) {
        EC_T_HOTCONNECT_GROUP* pGroup = oHc.GetGroup(dwGroup);
        dwRes = m_poEcConfigData->ReadHCGroup(pGroup, pMaster, dwGroup);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        if (dwGroup == 0) {
            pGroup->bGroupComplete = EC_TRUE;
            pGroup->bGroupPresent  = EC_TRUE;
            pGroup->bGroupActive   = EC_TRUE;
        }
        pGroup->bGroupPresentNotified = EC_TRUE;
        pGroup->bGroupTargStateSet    = EC_TRUE;
        dwRes = CheckHCIdentification(pMaster, dwGroup);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    if ((dwNumGroups > 0) || m_bConfigModified || pMaster->m_FeatureField.bAutoAdjustCycCmdWkc) {
        return pMaster->RecalculateHCWKC(EC_FALSE);
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDeviceFactory::CheckHCIdentification(CZentrel* pMaster, EC_T_DWORD dwGroup) const
{
    const CEcHotConnect&         oHc    = pMaster->m_oHotConnect;
    const EC_T_HOTCONNECT_GROUP* pGroup = oHc.GetGroup(dwGroup);
    // Groups 0 and 1 have no optional group before them, and a group without a head has nothing to
    // compare.
    if ((dwGroup < 2) || (pGroup->dwGrpMembers == 0) || (pGroup->ppGroupMembers[0] == EC_NULL)) {
        return EC_E_NOERROR;
    }
    const EC_T_ENI_SLAVE* pHead = pGroup->ppGroupMembers[0]->m_pEniSlave;
    // Stops at 1, which leaves out group 0 and keeps the unsigned counter from wrapping.
    for (EC_T_DWORD dwOther = dwGroup - 1; dwOther >= 1; dwOther--) {
        const EC_T_HOTCONNECT_GROUP* pOtherGroup = oHc.GetGroup(dwOther);
        if ((pOtherGroup->dwGrpMembers == 0) || (pOtherGroup->ppGroupMembers[0] == EC_NULL)) {
            continue;
        }
        const EC_T_ENI_SLAVE* pOther = pOtherGroup->ppGroupMembers[0]->m_pEniSlave;
        // Two heads with the same Ado, the same value and the same previous address clash; a
        // different value, say 5 against 6, is enough to tell them apart.
        if ((pHead->wIdentificationAdo == pOther->wIdentificationAdo) &&
            (pHead->wIdentificationValue == pOther->wIdentificationValue) &&
            ((pHead->wHCIdentifyAddrPrev == 0) || (pHead->wHCIdentifyAddrPrev == pOther->wHCIdentifyAddrPrev))) {
            EC_LOGMSG(m_poEcConfigData->LogParms(), EC_LOG_LEVEL_ERROR,
                      "CEcDeviceFactory: HC identifcation of Slave %d and Slave %d duplicated in ENI\n",
                      (EC_T_INT)pHead->wPhysAddr, (EC_T_INT)pOther->wPhysAddr);
            return EC_E_INVALIDCMD;
        }
    }
    return EC_E_NOERROR;
}
