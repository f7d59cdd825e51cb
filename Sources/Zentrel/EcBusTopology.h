/*
 * The bus topology: bus scan, topology checks and the tables of the slaves
 * found on the bus. Only what the master core needs so far is here: the
 * object's life, the reply entry point, the station-address table that
 * replies of bus slaves are routed through, the send masks the link devices
 * read and the EEPROM-check tables the master fills from its feature field.
 */
#ifndef EC_BUSTOPOLOGY_H
#define EC_BUSTOPOLOGY_H

#include "EcFeatureField.h"
#include "EcHashTable.h"
#include "EcSlaveFrame.h"

class CZentrel;
class CEcDevice;
class CEcBusSlave;

typedef enum _EC_T_PORT_OPERATION_TYPE
{
    ePortOp_Unknown      = 0,
    ePortOp_SetSlavePort = 1,
    ePortOp_BCppDummy    = 0x7FFFFFFF
} EC_T_PORT_OPERATION_TYPE;

/* one port operation ordered by the master interface */
typedef struct _EC_T_PORT_OPERATION_DESC
{
    EC_T_PORT_OPERATION_TYPE eType;
    EC_T_DWORD               dwClientId;
    EC_T_DWORD               dwTferId;
    CEcBusSlave*             poBusSlave;
    EC_T_WORD                wPort;
    EC_T_WORD                wPortChangeFlags;
    EC_T_WORD                wPortStateOld; /* the port state word when the request was made */
} EC_T_PORT_OPERATION_DESC;

class CEcBusTopology
{
public:
    explicit CEcBusTopology(CZentrel* pMaster);
    virtual ~CEcBusTopology() {}

    /* 0 or a status; the bus-slave pools and tables are created with the bus scan */
    EC_T_DWORD InitInstance(CZentrel* pMaster, CEcDevice* poEcDevice, EC_T_WORD wMaxBusSlaves);

    /* results of the invoke ids 0x20000 to 0x200FF; the return value is ignored */
    EC_T_DWORD ProcessResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    CZentrel*                                 m_pMaster;
    CEcDevice*                                m_poEcDevice;
    EC_T_WORD                                 m_wMaxBusSlaves;
    EC_T_DWORD                                m_dwBusSlaves;
    CHashTableDyn<EC_T_WORD, CEcBusSlave*>*   m_pBusSlavesByFixedAddress; /* NULL until the scan exists */
    EC_T_BOOL                                 m_bSendMaskedOnMain;
    EC_T_BOOL                                 m_bSendMaskedOnRed;
    /* which EEPROM entries the scan reads and how it checks them */
    EC_T_BOOL                                 m_abReadEEPROMEntry[EC_FF_NUM_READ_EEPROM_ENTRIES];
    EC_T_BOOL                                 m_abCheckEEPROMSetByIoctl[EC_FF_NUM_CHECK_EEPROM_ENTRIES];
    EC_T_CHECKEEPROMENTRY                     m_aeCheckEEPROMEntry[EC_FF_NUM_CHECK_EEPROM_ENTRIES];

private:
    CEcBusTopology(const CEcBusTopology&)            = delete;
    CEcBusTopology& operator=(const CEcBusTopology&) = delete;
};

#endif /* EC_BUSTOPOLOGY_H */
