/*
 * Slave EEPROM accessor. The master creates one in its initialisation and
 * routes the replies of the invoke ids 0x20300 to 0x203FF to it; the EEPROM
 * operations themselves come with the accessor's own work. The operation
 * record is here already: the notification of a finished operation reads it.
 */
#ifndef EC_EEPROM_H
#define EC_EEPROM_H

#include "EcFrameTypes.h"

class CZentrel;
class CEcDevice;
class CEcBusSlave;

typedef enum _EC_T_EEPROM_OPERATION_TYPE
{
    eEEPRomOp_Unknown   = 0,
    eEEPRomOp_Assign    = 1,
    eEEPRomOp_Active    = 2,
    eEEPRomOp_Read      = 3,
    eEEPRomOp_Write     = 4,
    eEEPRomOp_BCppDummy = 0x7FFFFFFF
} EC_T_EEPROM_OPERATION_TYPE;

/* one EEPROM operation ordered by the master interface (32 bytes on the target) */
typedef struct _EC_T_EEPROM_OPERATION_DESC
{
    EC_T_EEPROM_OPERATION_TYPE eReqOperation;
    EC_T_DWORD                 dwClientId;
    EC_T_DWORD                 dwTferId;
    CEcBusSlave*               poBusSlave; /* the target, addressed by its station address */
    union
    {
        struct
        {
            EC_T_WORD   wEEPromAddr; /* word address */
            EC_T_WORD*  pwData;
            EC_T_DWORD  dwLen;       /* words */
            EC_T_DWORD* pdwNumReadData;
        } ReadWrite;
        struct
        {
            EC_T_BOOL* pbSlavePDIAccessActive;
            EC_T_BOOL  bSlavePDIAccessEnable;
            EC_T_BOOL  bForceAssign;
        } PDIAccess;
    } u;
} EC_T_EEPROM_OPERATION_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_EEPROM_OPERATION_DESC, 32);

class CEcEEPRom
{
public:
    CEcEEPRom(CZentrel* pMaster, CEcDevice* poEcDevice);
    virtual ~CEcEEPRom() {}

    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* requests the EEPROM-reload preparation of a controller reset. Not built yet: the EEPROM operations come
     * with the accessor's own work, so the request is refused with 0x98110001. */
    EC_T_DWORD PrepareReset(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout);
    /* the EEPROM operation of an interface order: made current, started, then polled until it ends. Not built
     * yet either: an operation is refused with 0x98110001, so none ever becomes current and starting or polling
     * answers 0x9811000E. */
    EC_T_DWORD PrepareOperation(EC_T_EEPROM_OPERATION_DESC* pOperation, EC_T_DWORD dwTimeout);
    EC_T_DWORD StartEEPROMOP();
    EC_T_DWORD PollEEPROMOp();

    CZentrel*  m_pMaster;
    CEcDevice* m_poEcDevice;

private:
    CEcEEPRom(const CEcEEPRom&)            = delete;
    CEcEEPRom& operator=(const CEcEEPRom&) = delete;
};

#endif /* EC_EEPROM_H */
