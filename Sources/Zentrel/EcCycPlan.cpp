/*
 * CEcCycPlan: the arrays of the plain cyclic path's plan.
 */
#include "EcCycPlan.h"

#include <string.h>

#include "EcCfgMem.h"

// Frees any earlier arrays first, so it can be called again without a leak. The counts are stored
// before the null test because Free needs them for the sizes when only some allocations succeeded.
EC_T_DWORD CEcCycPlan::Create(EC_T_MEMORY_LOGGER* pMLog, EC_T_DWORD dwEntries, EC_T_DWORD dwFrames, EC_T_DWORD dwCmds)
{
    Free(pMLog);
    m_aEntry = (EC_T_CYC_PLAN_ENTRY*)EcCfgAlloc(pMLog, dwEntries * sizeof(EC_T_CYC_PLAN_ENTRY));
    m_aFrame = (EC_T_CYC_PLAN_FRAME*)EcCfgAlloc(pMLog, dwFrames * sizeof(EC_T_CYC_PLAN_FRAME));
    // At least one datagram slot is requested, so NumCmds is 1 for a request of 0.
    m_aCmd   = (EC_T_CYC_PLAN_CMD*)EcCfgAlloc(pMLog, EC_MAX(dwCmds, 1u) * sizeof(EC_T_CYC_PLAN_CMD));
    m_dwNumEntries = dwEntries;
    m_dwNumFrames  = dwFrames;
    m_dwNumCmds    = EC_MAX(dwCmds, 1u);
    if ((m_aEntry == EC_NULL) || (m_aFrame == EC_NULL) || (m_aCmd == EC_NULL)) {
        Free(pMLog);
        return EC_E_NOMEMORY;
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcCycPlan::Free(EC_T_MEMORY_LOGGER* pMLog)
{
    EcCfgFree(pMLog, m_aEntry, m_dwNumEntries * sizeof(EC_T_CYC_PLAN_ENTRY));
    EcCfgFree(pMLog, m_aFrame, m_dwNumFrames * sizeof(EC_T_CYC_PLAN_FRAME));
    EcCfgFree(pMLog, m_aCmd, m_dwNumCmds * sizeof(EC_T_CYC_PLAN_CMD));
    m_aEntry       = EC_NULL;
    m_aFrame       = EC_NULL;
    m_aCmd         = EC_NULL;
    m_dwNumEntries = 0;
    m_dwNumFrames  = 0;
    m_dwNumCmds    = 0;
    m_wState       = C_wNoState;
}

// Keeps the arrays and their counts. The datagrams are left as they are, since a zeroed frame has
// wNumCmds 0 and refers to none.
EC_T_VOID CEcCycPlan::Clear()
{
    m_wState = C_wNoState;
    if (m_aEntry != EC_NULL) {
        memset(m_aEntry, 0, m_dwNumEntries * sizeof(EC_T_CYC_PLAN_ENTRY));
        memset(m_aFrame, 0, m_dwNumFrames * sizeof(EC_T_CYC_PLAN_FRAME));
    }
}
