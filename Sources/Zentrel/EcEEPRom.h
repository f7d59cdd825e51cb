/*
 * Slave EEPROM accessor. The master creates one in its initialisation and
 * routes the replies of the invoke ids 0x20300 to 0x203FF to it; the EEPROM
 * operations themselves come with the accessor's own work.
 */
#ifndef EC_EEPROM_H
#define EC_EEPROM_H

#include "EcFrameTypes.h"

class CZentrel;
class CEcDevice;

class CEcEEPRom
{
public:
    CEcEEPRom(CZentrel* pMaster, CEcDevice* poEcDevice);
    virtual ~CEcEEPRom() {}

    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    CZentrel*  m_pMaster;
    CEcDevice* m_poEcDevice;

private:
    CEcEEPRom(const CEcEEPRom&)            = delete;
    CEcEEPRom& operator=(const CEcEEPRom&) = delete;
};

#endif /* EC_EEPROM_H */
