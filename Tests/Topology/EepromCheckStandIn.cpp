/*
 * Stand-in of the EEPROM identity check for the topology tests while the
 * check itself is not part of the firmware tree (the build then defines
 * EC_TEST_HAVE_EEPROM_CHECK and this file compiles to nothing). It compares
 * what the tests here rely on: vendor id and product code, each only where
 * the configuration asks for a comparison, as the check does.
 */
#ifndef EC_TEST_HAVE_EEPROM_CHECK

#include "EcBusTopology.h"
#include "EcError.h"

EC_T_DWORD CEcBusTopology::CheckEEPromContent(CEcBusSlave* pBusSlave, CEcSlave* pCfgSlave)
{
    if (pBusSlave == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    if (pCfgSlave == EC_NULL) {
        pCfgSlave = pBusSlave->m_pCfgSlave;
    }
    if ((pCfgSlave == EC_NULL) || (pCfgSlave->m_pEniSlave == EC_NULL)) {
        return EC_E_BUSCONFIG_MISMATCH;
    }
    const EC_T_ENI_SLAVE* pEni = pCfgSlave->m_pEniSlave;
    if (((pEni->aeCheckEEPROMEntry[0] != eCheckEEPROMEntry_ANY) && (pEni->dwVendorId != pBusSlave->m_dwVendorId)) ||
        ((pEni->aeCheckEEPROMEntry[1] != eCheckEEPROMEntry_ANY) && (pEni->dwProductCode != pBusSlave->m_dwProductCode))) {
        return EC_E_BUSCONFIG_MISMATCH;
    }
    return EC_E_NOERROR;
}

#endif
