/*
 * Brings a bus slave record to its empty state, at construction and at each reuse: one shared
 * routine clears the configuration-generation fields, the base class resets the rest.
 */
#include "EcBusSlaveGenEni.h"

#include <string.h>

CEcBusSlaveGenEni::CEcBusSlaveGenEni()
{
    // While the base constructor runs, virtual calls do not reach this class, so its own fields
    // are cleared here.
    ClearGenEniFields();
}

EC_T_VOID CEcBusSlaveGenEni::InitInstance(CZentrel* pMaster)
{
    ClearGenEniFields();
    CEcBusSlave::InitInstance(pMaster);
}

EC_T_VOID CEcBusSlaveGenEni::ClearGenEniFields()
{
    memset(m_abyFmmu, 0, sizeof(m_abyFmmu));
    m_byLogicalMBoxState = 0;
    m_bySmOutEntries     = 0;
    m_bySmInpEntries     = 0;
    for (EC_T_DWORD dwIdx = 0; dwIdx < EC_BSGE_NUM_SM_ENTRIES; dwIdx++) {
        memset(&m_aSmOutEntries[dwIdx], 0, sizeof(m_aSmOutEntries[dwIdx]));
        memset(&m_aSmInpEntries[dwIdx], 0, sizeof(m_aSmInpEntries[dwIdx]));
        // Must follow the memset, whose 0 would not mark the entry unused.
        m_aSmOutEntries[dwIdx].byIdx = EC_BSGE_SM_UNUSED;
        m_aSmInpEntries[dwIdx].byIdx = EC_BSGE_SM_UNUSED;
    }
    // Drops the pointers without freeing: the lists live in the pool's scratch area.
    m_poTxPdoList        = EC_NULL;
    m_poRxPdoList        = EC_NULL;
    m_dwDcSync0CycleTime = 0;
    m_wDcActivation      = 0;
    memset(m_aDcSync, 0, sizeof(m_aDcSync));
    m_wEEPROMAddrCur         = 0;
    m_wEEPROMCategoryBaseCur = 0;
    m_wEEPROMCategorySizeCur = 0;
    m_wEEPROMCategoryTypeCur = 0;
    memset(m_abyEEPROMValCur, 0, sizeof(m_abyEEPROMValCur));
    m_byEEPROMValCntCur  = 0;
    m_byPdoCntCur        = 0;
    m_wEEPROMLastWordCur = 0;
    m_poPdoListCur       = EC_NULL;
}
