/*
 * The expected topology: which configured slaves may follow which port of
 * which configured slave, the slave expected directly behind the master and
 * the hot-connect group heads.
 *
 * Built so far: building and clearing the expected topology. Recording the
 * slaves that answer the scan, the two clean-ups around a scan that extends
 * the configuration and the topology print come with topology building.
 */
#include "EcBusTopology.h"

#include "EcError.h"
#include "EcMaster.h"

namespace {

EC_T_VOID EmptyList(CEcSlaveList& oList)
{
    while (!oList.IsEmpty()) {
        oList.RemoveTail();
    }
}

} // namespace

EC_T_DWORD CEcBusTopology::CreateCfgTopology()
{
    if (m_pMaster == EC_NULL) {
        return EC_E_NOERROR;
    }
    EC_T_BOOL bAllocated = EC_TRUE;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_pMaster->m_nCfgSlaveCount; dwIdx++) {
        CEcSlave* pSlave = m_pMaster->m_ppEcSlave[dwIdx];
        if ((pSlave == EC_NULL) || (pSlave->m_pEniSlave == EC_NULL)) {
            continue;
        }
        const EC_T_ENI_SLAVE* pEni = pSlave->m_pEniSlave;
        if ((dwIdx == 0) || (!pSlave->m_bIsGHCGroupHead && (pEni->wNumPreviousPorts == 0))) {
            EmptyList(m_oFirstSlaveList);
            bAllocated = bAllocated && (m_oFirstSlaveList.AddTail(pSlave) != EC_NULL);
        }
        /* the count and the port numbers come from the ENI: only what the arrays hold is used */
        EC_T_DWORD dwNumPrev = EC_MIN((EC_T_DWORD)pEni->wNumPreviousPorts, (EC_T_DWORD)EC_CFG_MAX_PREV_PORTS);
        for (EC_T_DWORD dwPrev = 0; dwPrev < dwNumPrev; dwPrev++) {
            const EC_T_SLAVE_PORT_DESC& oPrev = pEni->aoPreviousPort[dwPrev];
            CEcSlaveList* pChildren = EC_NULL;
            if (oPrev.wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG) {
                CEcSlave* pPrevSlave = (dwIdx == 0) ? EC_NULL : m_pMaster->m_ppEcSlave[dwIdx - 1];
                pChildren = (pPrevSlave == EC_NULL) ? EC_NULL : &pPrevSlave->m_oPossibleBusChildrenList;
            } else if (oPrev.wPortNumber < EC_SLAVE_NUM_PORTS) {
                CEcSlave* pParent = m_pMaster->GetSlaveByCfgFixedAddr(oPrev.wSlaveAddress);
                pChildren = (pParent == EC_NULL) ? EC_NULL : &pParent->m_aoPossiblePortChildrenList[oPrev.wPortNumber];
            }
            if (pChildren != EC_NULL) {
                bAllocated = bAllocated && (pChildren->AddTail(pSlave) != EC_NULL);
            }
        }
        if (pSlave->m_bIsGHCGroupHead) {
            bAllocated = bAllocated && (m_oHCSlavesList.AddTail(pSlave) != EC_NULL);
        }
    }
    return bAllocated ? EC_E_NOERROR : EC_E_NOMEMORY;
}

EC_T_DWORD CEcBusTopology::DeleteCfgTopology()
{
    for (EC_T_DWORD dwIdx = 0; (m_pMaster != EC_NULL) && (dwIdx < m_pMaster->m_nCfgSlaveCount); dwIdx++) {
        CEcSlave* pSlave = m_pMaster->m_ppEcSlave[dwIdx];
        if (pSlave == EC_NULL) {
            continue;
        }
        for (CEcSlaveList& oList : pSlave->m_aoPossiblePortChildrenList) {
            EmptyList(oList);
        }
        EmptyList(pSlave->m_oPossibleBusChildrenList);
    }
    EmptyList(m_oHCSlavesList);
    EmptyList(m_oFirstSlaveList);
    return EC_E_NOERROR;
}
