/*
 * EEPROM content settings and checks: which EEPROM entries the scan reads,
 * and how a bus slave's EEPROM identity is compared with a configured slave.
 * The configuration gives a rule per configured slave and identity entry; a
 * rule set by io-control holds for every slave and overrides it.
 */
#include "EcBusTopology.h"

#include "EcError.h"

namespace {

const EC_T_DWORD C_dwNoEntry = ECBT_EEP_NUM_ENTRIES;

/* the read index of an entry, C_dwNoEntry for a value that is not an entry */
EC_T_DWORD ReadIndexOf(EC_T_eEEPENTRY eEntry)
{
    switch (eEntry) {
    case eEEP_VendorId:       return ECBT_EEP_IDX_VENDORID;
    case eEEP_ProductCode:    return ECBT_EEP_IDX_PRODUCTCODE;
    case eEEP_RevisionNumber: return ECBT_EEP_IDX_REVISION;
    case eEEP_SerialNumber:   return ECBT_EEP_IDX_SERIAL;
    case eEEP_AliasAddress:   return ECBT_EEP_IDX_ALIAS;
    case eEEP_BootRcvMbx:     return ECBT_EEP_IDX_BOOTRCVMBX;
    case eEEP_BootSndMbx:     return ECBT_EEP_IDX_BOOTSNDMBX;
    case eEEP_StdRcvMbx:      return ECBT_EEP_IDX_STDRCVMBX;
    case eEEP_StdSndMbx:      return ECBT_EEP_IDX_STDSNDMBX;
    case eEEP_MbxProtocol:    return ECBT_EEP_IDX_MBXPROTOCOL;
    default:                  return C_dwNoEntry;
    }
}

EC_T_WORD LowWord(EC_T_DWORD dw)
{
    return (EC_T_WORD)dw;
}

EC_T_WORD HighWord(EC_T_DWORD dw)
{
    return (EC_T_WORD)(dw >> 16);
}

/* a revision read from the EEPROM against the configured one */
EC_T_BOOL RevisionFits(EC_T_CHECKEEPROMENTRY eRule, EC_T_DWORD dwBus, EC_T_DWORD dwCfg)
{
    switch (eRule) {
    case eCheckEEPROMEntry_EQUAL:   return (dwBus == dwCfg) ? EC_TRUE : EC_FALSE;
    case eCheckEEPROMEntry_ABOVE:   return (dwBus >= dwCfg) ? EC_TRUE : EC_FALSE;
    case eCheckEEPROMEntry_LWEQUAL: return (LowWord(dwBus) == LowWord(dwCfg)) ? EC_TRUE : EC_FALSE;
    case eCheckEEPROMEntry_HWABOVE:
        return ((LowWord(dwBus) == LowWord(dwCfg)) && (HighWord(dwBus) >= HighWord(dwCfg))) ? EC_TRUE : EC_FALSE;
    case eCheckEEPROMEntry_HWEQUAL: return (HighWord(dwBus) == HighWord(dwCfg)) ? EC_TRUE : EC_FALSE;
    case eCheckEEPROMEntry_LWABOVE:
        return ((LowWord(dwBus) >= LowWord(dwCfg)) && (HighWord(dwBus) == HighWord(dwCfg))) ? EC_TRUE : EC_FALSE;
    default:                        return EC_TRUE;
    }
}

/* vendor, product and serial: any rule but ANY asks for the same value */
EC_T_BOOL ValueFits(EC_T_CHECKEEPROMENTRY eRule, EC_T_DWORD dwBus, EC_T_DWORD dwCfg)
{
    return ((eRule == eCheckEEPROMEntry_ANY) || (dwBus == dwCfg)) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_DWORD CEcBusTopology::SetReadEEPROMEntryByIoctl(EC_T_SCANBUS_PROP_DESC* pProp)
{
    EC_T_DWORD dwIdx = (pProp == EC_NULL) ? C_dwNoEntry : ReadIndexOf(pProp->eEEPROMEntry);
    if (dwIdx == C_dwNoEntry) {
        return EC_E_ERROR;
    }
    m_abReadEEPROMEntry[dwIdx] = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::SetCheckEEPROMEntryByIoctl(EC_T_SCANBUS_PROP_DESC* pProp)
{
    if (pProp == EC_NULL) {
        return EC_E_ERROR;
    }
    EC_T_DWORD dwIdx = ReadIndexOf(pProp->eEEPROMEntry);
    if (pProp->dwVerify != 0) {
        /* what is compared has to be read, a mailbox entry too, though it has no rule */
        EC_T_DWORD dwRes = SetReadEEPROMEntryByIoctl(pProp);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    if (dwIdx >= ECBT_EEP_NUM_CHECK_ENTRIES) {
        return EC_E_ERROR;
    }
    m_aeCheckEEPROMEntry[dwIdx]      = (pProp->dwVerify != 0) ? eCheckEEPROMEntry_EQUAL : eCheckEEPROMEntry_ANY;
    m_abCheckEEPROMSetByIoctl[dwIdx] = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_CHECKEEPROMENTRY CEcBusTopology::CheckEEPromContentEntryCriterion(CEcSlave* pCfgSlave, EC_T_DWORD dwIdx)
{
    if (dwIdx >= ECBT_EEP_NUM_CHECK_ENTRIES) {
        return eCheckEEPROMEntry_ANY;
    }
    if (m_abCheckEEPROMSetByIoctl[dwIdx]) {
        return m_aeCheckEEPROMEntry[dwIdx];
    }
    if ((pCfgSlave == EC_NULL) || (pCfgSlave->m_pEniSlave == EC_NULL)) {
        return eCheckEEPROMEntry_ANY;
    }
    return pCfgSlave->m_pEniSlave->aeCheckEEPROMEntry[dwIdx];
}

EC_T_DWORD CEcBusTopology::CheckEEPromContent(CEcBusSlave* pBusSlave, CEcSlave* pCfgSlave)
{
    if (pBusSlave == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    CEcSlave* pCfg = (pCfgSlave != EC_NULL) ? pCfgSlave : pBusSlave->m_pCfgSlave;
    if ((pCfg == EC_NULL) || (pCfg->m_pEniSlave == EC_NULL)) {
        return EC_E_BUSCONFIG_MISMATCH;
    }
    const EC_T_ENI_SLAVE* pEni = pCfg->m_pEniSlave;
    EC_T_CHECKEEPROMENTRY eAlias = CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_ALIAS);
    /* an alias of 0 is no alias at all */
    EC_T_BOOL bAliasFits = ((eAlias == eCheckEEPROMEntry_ANY) || (pBusSlave->m_wStationAliasAddress == 0) ||
                            (pBusSlave->m_wStationAliasAddress == pEni->wPhysAddr))
                               ? EC_TRUE
                               : EC_FALSE;
    if (!ValueFits(CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_VENDORID), pBusSlave->m_dwVendorId,
                   pEni->dwVendorId) ||
        !ValueFits(CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_PRODUCTCODE), pBusSlave->m_dwProductCode,
                   pEni->dwProductCode) ||
        !RevisionFits(CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_REVISION), pBusSlave->m_dwRevisionNumber,
                      pEni->dwRevisionNumber) ||
        !ValueFits(CheckEEPromContentEntryCriterion(pCfg, ECBT_EEP_IDX_SERIAL), pBusSlave->m_dwSerialNumber,
                   pEni->dwSerialNumber) ||
        !bAliasFits) {
        return EC_E_BUSCONFIG_MISMATCH;
    }
    return EC_E_NOERROR;
}
