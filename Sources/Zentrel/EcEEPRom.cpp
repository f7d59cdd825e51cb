#include "EcEEPRom.h"

CEcEEPRom::CEcEEPRom(CZentrel* pMaster, CEcDevice* poEcDevice) : m_pMaster(pMaster), m_poEcDevice(poEcDevice) {}

EC_T_VOID CEcEEPRom::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the EEPROM operations
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}
