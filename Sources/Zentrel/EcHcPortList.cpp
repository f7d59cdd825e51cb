#include "EcHcPortList.h"

#include "EcCfgMem.h"
#include "EcError.h"

EC_T_DWORD EC_T_HCPORTLISTPORTOP::CreatePortList(EC_T_DWORD dwMaxPortEntries, EC_T_MEMORY_LOGGER* pMLog)
{
    DeletePortList(pMLog);
    if (dwMaxPortEntries == 0) {
        return EC_E_NOERROR;
    }
    m_poPorts = (EC_T_SLAVE_PORT_DESC_EX*)EcCfgAlloc(pMLog, (size_t)dwMaxPortEntries * sizeof(EC_T_SLAVE_PORT_DESC_EX));
    if (m_poPorts == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_dwMaxPortEntries = dwMaxPortEntries;
    return EC_E_NOERROR;
}

EC_T_VOID EC_T_HCPORTLISTPORTOP::DeletePortList(EC_T_MEMORY_LOGGER* pMLog)
{
    EcCfgFree(pMLog, m_poPorts, (size_t)m_dwMaxPortEntries * sizeof(EC_T_SLAVE_PORT_DESC_EX));
    m_poPorts          = EC_NULL;
    m_dwPortEntries    = 0;
    m_dwMaxPortEntries = 0;
}

EC_T_BOOL EC_T_HCPORTLISTPORTOP::IsPortInList(EC_T_WORD wSlaveAddr, EC_T_WORD wPort) const
{
    const EC_T_SLAVE_PORT_DESC_EX* pEntry = FindEntry(EC_NULL, wSlaveAddr);
    if (pEntry == EC_NULL) {
        return EC_FALSE;
    }
    if (wPort == EC_HC_ALL_PORTS) {
        return EC_TRUE;
    }
    return ((wPort < EC_HC_NUM_PORTS) && (pEntry->m_wFlags[wPort] != 0)) ? EC_TRUE : EC_FALSE;
}

EC_T_SLAVE_PORT_DESC_EX* EC_T_HCPORTLISTPORTOP::FindEntry(EC_T_SLAVE_PORT_DESC_EX* pEntry, EC_T_WORD wSlaveAddr) const
{
    if (m_poPorts == EC_NULL) {
        return EC_NULL;
    }
    EC_T_DWORD dwIdx = (pEntry == EC_NULL) ? 0 : (EC_T_DWORD)(pEntry - m_poPorts) + 1;
    for (; dwIdx < m_dwPortEntries; dwIdx++) {
        if (m_poPorts[dwIdx].m_wSlaveAddress == wSlaveAddr) {
            return &m_poPorts[dwIdx];
        }
    }
    return EC_NULL;
}
