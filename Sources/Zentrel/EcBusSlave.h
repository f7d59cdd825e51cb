/*
 * A slave found on the bus. The bus scan that creates and fills these
 * records comes with the bus topology; so far the master core routes replies
 * to a bus slave and its notifications read the fields below.
 */
#ifndef EC_BUSSLAVE_H
#define EC_BUSSLAVE_H

#include "EcFrameTypes.h"
#include "EcSlaveProp.h"

class CEcSlave;

class CEcBusSlave
{
public:
    CEcBusSlave();
    virtual ~CEcBusSlave() {}

    /* results of the invoke ids 0x11000 to 0x1FFFE for this slave */
    virtual EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* station address, auto-increment address and, when it is matched to a
     * configured slave, that slave's name (empty otherwise) */
    EC_T_VOID GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const;
    /* auto-increment address: the negated bus index */
    EC_T_WORD GetAutoIncAddr() const { return (EC_T_WORD)(0 - m_dwBusIndex); }
    EC_T_WORD GetPortState() const { return m_wPortState; }

    CEcBusSlave* m_pNext;
    CEcBusSlave* m_pPrev;
    EC_T_DWORD   m_dwBusIndex;
    EC_T_WORD    m_wStationFixedAddress;
    EC_T_DWORD   m_dwVendorId;
    EC_T_DWORD   m_dwProductCode;
    EC_T_DWORD   m_dwRevisionNumber;
    EC_T_DWORD   m_dwSerialNumber;
    EC_T_WORD    m_wAlStatus;
    EC_T_WORD    m_wPortState;
    /* identification register read and its value */
    EC_T_WORD    m_wIdentificationAdo;
    EC_T_WORD    m_wIdentificationValue;
    CEcSlave*    m_pCfgSlave;
    /* the configured slave this one failed the identification check against, or NULL */
    CEcSlave*    m_pCfgSlaveIdentMisMatch;

private:
    CEcBusSlave(const CEcBusSlave&)            = delete;
    CEcBusSlave& operator=(const CEcBusSlave&) = delete;
};

#endif /* EC_BUSSLAVE_H */
