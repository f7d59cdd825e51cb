/* CZentrel: the process-variable tables and the interface's questions about them */
#include "EcMaster.h"

#include <string.h>

#include "EcError.h"
#include "EcSlave.h"

namespace {

// Keeps one table of process variables for inputs and one for outputs, and answers queries by
// slave or by name. AddProcessVarInfoEntry fills the tables; the slave queries first turn the
// given address into a fixed address through ProcVarSlaveFixedAddr and then scan the table of the
// wanted direction. Results are copied into the caller's basic or extended records, the extended
// one being the basic fields plus index, PDO and sync unit data.
template <typename TInfo>
EC_T_VOID CopyVarInfo(TInfo* pOut, const EC_T_PD_VAR_INFO_INTERN* pVar)
{
    /* the basic record's name is shorter: cut and terminate */
    EcCopyVarName(pOut->szName, sizeof(pOut->szName), pVar->szName, sizeof(pVar->szName));
    pOut->wDataType    = pVar->wDataType;
    pOut->wFixedAddr   = pVar->wFixedAddr;
    pOut->nBitSize     = pVar->nBitSize;
    pOut->nBitOffs     = pVar->nBitOffs;
    pOut->bIsInputData = pVar->bIsInputData;
}

// The shared fields go through the template, which sizes the name copy by the target record, so
// each record type gets the name length it can hold.
EC_T_VOID CopyVarInfoEx(EC_T_PROCESS_VAR_INFO_EX* pOut, const EC_T_PD_VAR_INFO_INTERN* pVar)
{
    CopyVarInfo(pOut, pVar);
    pOut->wIndex          = pVar->wIndex;
    pOut->wSubIndex       = pVar->wSubIndex;
    pOut->wPdoIndex       = pVar->wPdoIndex;
    pOut->wMasterSyncUnit = pVar->wMasterSyncUnit;
}

} // namespace

// Stores the pointer, not a copy, so the record must live as long as the table refers to it.
EC_T_DWORD CZentrel::AddProcessVarInfoEntry(EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_BOOL bInput)
{
    if (pVar == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_PD_VAR_INFO_INTERN** apTable = bInput ? m_apProcVarInfoEntriesInp : m_apProcVarInfoEntriesOutp;
    EC_T_DWORD* pdwNum   = bInput ? &m_dwProcVarInfoNumEntriesInp : &m_dwProcVarInfoNumEntriesOutp;
    EC_T_DWORD  dwAlloc  = bInput ? m_dwNumAllocatedProcVarInfoEntriesInp : m_dwNumAllocatedProcVarInfoEntriesOutp;
    // The tables don't grow here: they must have been allocated for the full number beforehand,
    // and a missing one is reported like a full one.
    if ((apTable == EC_NULL) || (*pdwNum >= dwAlloc)) {
        return EC_E_NOMEMORY;
    }
    apTable[(*pdwNum)++] = pVar;
    return EC_E_NOERROR;
}

// Gives the fixed address that the table scans compare with; on an error *pwFixedAddr is not
// written.
EC_T_DWORD CZentrel::ProcVarSlaveFixedAddr(EC_T_BOOL bFixedAddr, EC_T_WORD wSlaveAddr, EC_T_WORD* pwFixedAddr)
{
    if (bFixedAddr) {
        /* a configured master knows its stations: an unknown one is not an empty one */
        if (m_bConfigured && (GetSlaveByCfgFixedAddr(wSlaveAddr) == EC_NULL)) {
            return EC_E_NOTFOUND;
        }
        *pwFixedAddr = wSlaveAddr;
        return EC_E_NOERROR;
    }
    // Auto-increment addresses are resolved through the configured slaves, and only one that is
    // present on the bus can match.
    for (EC_T_DWORD dwIdx = 0; (m_ppEcSlave != EC_NULL) && (dwIdx < m_nCfgSlaveCount); dwIdx++) {
        const CEcSlave* pSlave = m_ppEcSlave[dwIdx];
        if ((pSlave != EC_NULL) && (pSlave->m_wAutoIncAddr == wSlaveAddr) && (pSlave->m_ePresenceOnBus == ePRESENT)) {
            *pwFixedAddr = pSlave->m_wFixedAddr;
            return EC_E_NOERROR;
        }
    }
    return EC_E_NOTFOUND;
}

// The matches need not be adjacent: for table addresses 1001, 1002, 1001 and slave 1001 the number
// is 2, the first index 0 and the last 2.
EC_T_DWORD CZentrel::GetSlaveProcVarInfoNumOf(EC_T_BOOL bFixedAddr, EC_T_WORD wSlaveAddr, EC_T_DWORD* pdwNumOf,
                                              EC_T_BOOL bInput, EC_T_DWORD* pdwFirstIdx, EC_T_DWORD* pdwLastIdx)
{
    if (pdwNumOf == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *pdwNumOf = 0;
    EC_T_WORD  wFixedAddr = 0;
    EC_T_DWORD dwRes      = ProcVarSlaveFixedAddr(bFixedAddr, wSlaveAddr, &wFixedAddr);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_PD_VAR_INFO_INTERN** apTable = bInput ? m_apProcVarInfoEntriesInp : m_apProcVarInfoEntriesOutp;
    EC_T_DWORD dwNum  = bInput ? m_dwProcVarInfoNumEntriesInp : m_dwProcVarInfoNumEntriesOutp;
    EC_T_DWORD dwLast = 0;
    for (EC_T_DWORD i = 0; i < dwNum; i++) {
        if (apTable[i]->wFixedAddr != wFixedAddr) {
            continue;
        }
        // The first index is written only on a match, while the last becomes 0 without one, so
        // look at the number before using either.
        if ((*pdwNumOf == 0) && (pdwFirstIdx != EC_NULL)) {
            *pdwFirstIdx = i;
        }
        dwLast = i;
        (*pdwNumOf)++;
    }
    if (pdwLastIdx != EC_NULL) {
        *pdwLastIdx = dwLast;
    }
    return EC_E_NOERROR;
}

// Fills either array or both; entry n of each describes the same variable. Both need room for
// dwMaxRead records.
EC_T_DWORD CZentrel::GetSlaveProcVarInfoEntries(EC_T_BOOL bFixedAddr, EC_T_WORD wSlaveAddr, EC_T_PROCESS_VAR_INFO* pInfo,
                                                EC_T_PROCESS_VAR_INFO_EX* pInfoEx, EC_T_DWORD dwMaxRead, EC_T_DWORD* pdwRead,
                                                EC_T_BOOL bInput)
{
    if (pdwRead == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *pdwRead = 0;
    EC_T_WORD  wFixedAddr = 0;
    EC_T_DWORD dwRes      = ProcVarSlaveFixedAddr(bFixedAddr, wSlaveAddr, &wFixedAddr);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_PD_VAR_INFO_INTERN** apTable = bInput ? m_apProcVarInfoEntriesInp : m_apProcVarInfoEntriesOutp;
    EC_T_DWORD dwNum = bInput ? m_dwProcVarInfoNumEntriesInp : m_dwProcVarInfoNumEntriesOutp;
    // Reaching dwMaxRead ends the scan without an error. GetSlaveProcVarInfoNumOf gives the full
    // number to size the arrays by.
    for (EC_T_DWORD i = 0; (i < dwNum) && (*pdwRead < dwMaxRead); i++) {
        if (apTable[i]->wFixedAddr != wFixedAddr) {
            continue;
        }
        if (pInfo != EC_NULL) {
            CopyVarInfo(&pInfo[*pdwRead], apTable[i]);
        }
        if (pInfoEx != EC_NULL) {
            CopyVarInfoEx(&pInfoEx[*pdwRead], apTable[i]);
        }
        (*pdwRead)++;
    }
    return EC_E_NOERROR;
}

// Returns the first match in table order, so of several equal names the later ones are not
// reachable here.
EC_T_DWORD CZentrel::FindProcVarByName(const EC_T_CHAR* szName, EC_T_PROCESS_VAR_INFO* pInfo,
                                       EC_T_PROCESS_VAR_INFO_EX* pInfoEx, EC_T_BOOL bInput)
{
    if (szName == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_PD_VAR_INFO_INTERN** apTable = bInput ? m_apProcVarInfoEntriesInp : m_apProcVarInfoEntriesOutp;
    EC_T_DWORD dwNum = bInput ? m_dwProcVarInfoNumEntriesInp : m_dwProcVarInfoNumEntriesOutp;
    for (EC_T_DWORD i = 0; i < dwNum; i++) {
        const EC_T_PD_VAR_INFO_INTERN* pVar = apTable[i];
        // The comparison is case-sensitive and bounded by the stored field, so a name that fills
        // it without a terminator isn't read past its end. Characters of szName beyond that size
        // are ignored.
        if (strncmp(pVar->szName, szName, sizeof(pVar->szName)) != 0) {
            continue;
        }
        // Both targets are optional; with neither, the call just tells whether the name exists.
        if (pInfo != EC_NULL) {
            CopyVarInfo(pInfo, pVar);
        }
        if (pInfoEx != EC_NULL) {
            CopyVarInfoEx(pInfoEx, pVar);
        }
        return EC_E_NOERROR;
    }
    return EC_E_NOTFOUND;
}
