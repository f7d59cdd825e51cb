#include "EcBusTopology.h"

#include <string.h>

#include "EcError.h"

CEcBusTopology::CEcBusTopology(CZentrel* pMaster)
    : m_pMaster(pMaster),
      m_poEcDevice(EC_NULL),
      m_wMaxBusSlaves(0),
      m_dwBusSlaves(0),
      m_pBusSlavesByFixedAddress(EC_NULL),
      m_bSendMaskedOnMain(EC_FALSE),
      m_bSendMaskedOnRed(EC_FALSE)
{
    memset(m_abReadEEPROMEntry, 0, sizeof(m_abReadEEPROMEntry));
    memset(m_abCheckEEPROMSetByIoctl, 0, sizeof(m_abCheckEEPROMSetByIoctl));
    memset(m_aeCheckEEPROMEntry, 0, sizeof(m_aeCheckEEPROMEntry));
}

EC_T_DWORD CEcBusTopology::InitInstance(CZentrel* pMaster, CEcDevice* poEcDevice, EC_T_WORD wMaxBusSlaves)
{
    m_pMaster       = pMaster;
    m_poEcDevice    = poEcDevice;
    m_wMaxBusSlaves = wMaxBusSlaves;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcBusTopology::ProcessResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                         ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in when the bus scan exists
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(pSlaveCmd);
    EC_UNREFPARM(pEcCmdHeader);
    return EC_E_NOTSUPPORTED;
}
