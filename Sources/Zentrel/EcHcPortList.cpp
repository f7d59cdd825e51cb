/*
 * Keeps a packed array of slave entries, looked up by slave address, each with flags and neighbour
 * data per port. CreatePortList sets the capacity, AddPort finds or appends the slave's entry, and
 * RemovePort drops the entry once no port has flags left. The methods take no lock, and entry
 * pointers do not stay valid across RemovePort, which moves entries.
 */
#include "EcHcPortList.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include <string.h>

// Any earlier list is freed first, so its entries are lost even if the new allocation fails. Zero
// entries succeed without an array, after which AddPort and RemovePort return EC_E_INVALIDSTATE.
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
    // The size comes from m_dwMaxPortEntries, so the free must precede clearing it.
    EcCfgFree(pMLog, m_poPorts, (size_t)m_dwMaxPortEntries * sizeof(EC_T_SLAVE_PORT_DESC_EX));
    m_poPorts          = EC_NULL;
    m_dwPortEntries    = 0;
    m_dwMaxPortEntries = 0;
}

EC_T_VOID EC_T_HCPORTLISTPORTOP::ResetPortList()
{
    if (m_poPorts != EC_NULL) {
        memset(m_poPorts, 0, (size_t)m_dwMaxPortEntries * sizeof(EC_T_SLAVE_PORT_DESC_EX));
    }
    m_dwPortEntries = 0;
}

// Returns the slave's existing entry or appends one; EC_NULL means the address is new and the list
// is full. A new entry's flags are not cleared here, which is why a freed slot has to be zeroed.
EC_T_SLAVE_PORT_DESC_EX* EC_T_HCPORTLISTPORTOP::TakeEntry(EC_T_WORD wSlaveAddr)
{
    EC_T_SLAVE_PORT_DESC_EX* pEntry = FindEntry(EC_NULL, wSlaveAddr);
    if ((pEntry != EC_NULL) || (m_dwPortEntries >= m_dwMaxPortEntries)) {
        return pEntry;
    }
    pEntry                  = &m_poPorts[m_dwPortEntries++];
    pEntry->m_wSlaveAddress = wSlaveAddr;
    for (EC_T_WORD wPort = 0; wPort < EC_HC_NUM_PORTS; wPort++) {
        pEntry->m_wPortBehind[wPort] = EC_HC_NO_PORT_BEHIND;
    }
    return pEntry;
}

EC_T_DWORD EC_T_HCPORTLISTPORTOP::AddPort(EC_T_WORD wSlaveAddr, EC_T_WORD wPort, EC_T_WORD wFlags)
{
    if (m_poPorts == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    // Checked before TakeEntry so that a bad port number leaves no empty entry behind.
    if (wPort >= EC_HC_NUM_PORTS) {
        return EC_E_INVALIDPARM;
    }
    EC_T_SLAVE_PORT_DESC_EX* pEntry = TakeEntry(wSlaveAddr);
    if (pEntry == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Adding a port again replaces its flags. Flags of 0 keep the entry, but IsPortInList reports
    // the port as absent.
    pEntry->m_wFlags[wPort] = wFlags;
    return EC_E_NOERROR;
}

EC_T_DWORD EC_T_HCPORTLISTPORTOP::AddPort(const EC_T_SLAVE_PORT_DESC_EX* pEntrySrc, EC_T_WORD wPort)
{
    // The flags are read before the called overload checks wPort, so the mask keeps the index
    // within 0 to 3; port 5 would read index 1.
    const EC_T_DWORD dwRes = AddPort(pEntrySrc->m_wSlaveAddress, wPort, pEntrySrc->m_wFlags[wPort & 3]);
    if (dwRes == EC_E_NOERROR) {
        // Cannot be EC_NULL, as the successful AddPort has just found or created this entry.
        EC_T_SLAVE_PORT_DESC_EX* pEntry = FindEntry(EC_NULL, pEntrySrc->m_wSlaveAddress);
        pEntry->m_wFixedAddrBehind[wPort] = pEntrySrc->m_wFixedAddrBehind[wPort];
        pEntry->m_wPortBehind[wPort]      = pEntrySrc->m_wPortBehind[wPort];
    }
    return dwRes;
}

// An unknown slave counts as success. With flags on ports 0 and 2, removing port 2 keeps the entry
// and removing port 0 then drops it.
EC_T_DWORD EC_T_HCPORTLISTPORTOP::RemovePort(EC_T_WORD wSlaveAddr, EC_T_WORD wPort)
{
    if (m_poPorts == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_SLAVE_PORT_DESC_EX* pEntry = FindEntry(EC_NULL, wSlaveAddr);
    if (pEntry == EC_NULL) {
        return EC_E_NOERROR;
    }
    if (wPort < EC_HC_NUM_PORTS) {
        pEntry->m_wFlags[wPort] = 0;
        for (EC_T_WORD w = 0; w < EC_HC_NUM_PORTS; w++) {
            if (pEntry->m_wFlags[w] != 0) {
                return EC_E_NOERROR;
            }
        }
    } else if (wPort != EC_HC_ALL_PORTS) {
        return EC_E_NOERROR;
    }
    /* kept packed: the later entries move down, the freed last one is zeroed */
    const EC_T_DWORD dwIdx = (EC_T_DWORD)(pEntry - m_poPorts);
    // With 3 entries and index 1, entry 2 moves to slot 1 and slot 2 is zeroed; for the last entry
    // the loop does not run.
    for (EC_T_DWORD i = dwIdx; (i + 1) < m_dwPortEntries; i++) {
        m_poPorts[i] = m_poPorts[i + 1];
    }
    m_dwPortEntries--;
    memset(&m_poPorts[m_dwPortEntries], 0, sizeof(EC_T_SLAVE_PORT_DESC_EX));
    return EC_E_NOERROR;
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
    // EC_NULL starts at the first entry; otherwise the search resumes behind pEntry, which must
    // point into this array.
    EC_T_DWORD dwIdx = (pEntry == EC_NULL) ? 0 : (EC_T_DWORD)(pEntry - m_poPorts) + 1;
    for (; dwIdx < m_dwPortEntries; dwIdx++) {
        if (m_poPorts[dwIdx].m_wSlaveAddress == wSlaveAddr) {
            return &m_poPorts[dwIdx];
        }
    }
    return EC_NULL;
}
