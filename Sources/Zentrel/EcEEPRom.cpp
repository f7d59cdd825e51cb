#include "EcEEPRom.h"

#include "EcError.h"

CEcEEPRom::CEcEEPRom(CZentrel* pMaster, CEcDevice* poEcDevice) : m_pMaster(pMaster), m_poEcDevice(poEcDevice) {}

EC_T_VOID CEcEEPRom::ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the EEPROM operations
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}

EC_T_DWORD CEcEEPRom::PrepareReset(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(bFixedAddressing);
    EC_UNREFPARM(wSlaveAddress);
    EC_UNREFPARM(dwTimeout);
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcEEPRom::PrepareOperation(EC_T_EEPROM_OPERATION_DESC* pOperation, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(pOperation);
    EC_UNREFPARM(dwTimeout);
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcEEPRom::StartEEPROMOP()
{
    return EC_E_INVALIDSTATE;
}

EC_T_DWORD CEcEEPRom::PollEEPROMOp()
{
    return EC_E_INVALIDSTATE;
}
