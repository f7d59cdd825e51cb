/*
 * CZentrel: queries on the cyclic entries, for the master interface, the
 * hot-connect groups and the receive jobs.
 */
#include "EcMaster.h"

#include "EcError.h"

// Returns a pointer into the live array, not a copy, so the caller sees later changes to the
// entry; an index equal to the entry count already yields null.
CYCLIC_ENTRY_MGMT_DESC* CZentrel::GetCycEntryDesc(EC_T_DWORD dwEntry) const
{
    /* the index comes from callers outside the cyclic set-up: never read past the array */
    if ((m_aCyclicEntryMgmtDesc == EC_NULL) || (dwEntry >= m_dwNumCycConfigEntries)) {
        return EC_NULL;
    }
    return &m_aCyclicEntryMgmtDesc[dwEntry];
}

// Linear search in which the first match wins if two entries share a task ID. Without a match
// *pdwEntry stays unwritten, so test the result first; passing null only asks whether the task
// exists.
EC_T_BOOL CZentrel::GetCycEntryIdxByTaskId(EC_T_DWORD dwTaskId, EC_T_DWORD* pdwEntry) const
{
    // The null test in the loop condition makes a missing array count as zero entries.
    for (EC_T_DWORD dwEntry = 0; (m_aCyclicEntryMgmtDesc != EC_NULL) && (dwEntry < m_dwNumCycConfigEntries); dwEntry++) {
        if (m_aCyclicEntryMgmtDesc[dwEntry].dwTaskId == dwTaskId) {
            if (pdwEntry != EC_NULL) {
                *pdwEntry = dwEntry;
            }
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Sums the per-entry totals without looking at bActive, so the current state's switching does not
// enter here.
EC_T_DWORD CZentrel::GetNumCycCmds() const
{
    EC_T_DWORD dwNum = 0;
    for (EC_T_DWORD dwEntry = 0; (m_aCyclicEntryMgmtDesc != EC_NULL) && (dwEntry < m_dwNumCycConfigEntries); dwEntry++) {
        dwNum += m_aCyclicEntryMgmtDesc[dwEntry].wTotalNumCmds;
    }
    return dwNum;
}

EC_T_DWORD CZentrel::GetMasterCycConfig(EC_T_DWORD dwEntry, EC_T_CYC_CONFIG_DESC* pDesc) const
{
    if (pDesc == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Filled in before the index check: even on EC_E_INVALIDINDEX the caller learns the valid
    // range, while the other fields stay untouched.
    pDesc->dwNumCycEntries = m_dwNumCycConfigEntries;
    const CYCLIC_ENTRY_MGMT_DESC* pEntry = GetCycEntryDesc(dwEntry);
    if (pEntry == EC_NULL) {
        return EC_E_INVALIDINDEX;
    }
    pDesc->dwTaskId    = pEntry->dwTaskId;
    pDesc->dwPriority  = pEntry->dwPriority;
    pDesc->dwCycleTime = pEntry->dwCycleTime;
    return EC_E_NOERROR;
}

EC_T_BOOL CZentrel::IsSlaveToSlaveCommConfigured() const
{
    for (EC_T_DWORD dwEntry = 0; (m_aCyclicEntryMgmtDesc != EC_NULL) && (dwEntry < m_dwNumCycConfigEntries); dwEntry++) {
        if (m_aCyclicEntryMgmtDesc[dwEntry].wNumOfCopyInfos != 0) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}
