/*
 * A slave found on the bus. The bus scan that creates and fills these
 * records comes with the bus topology; the master core so far only routes
 * replies to a bus slave and reads its station address.
 */
#ifndef EC_BUSSLAVE_H
#define EC_BUSSLAVE_H

#include "EcFrameTypes.h"

class CEcSlave;

class CEcBusSlave
{
public:
    CEcBusSlave();
    virtual ~CEcBusSlave() {}

    /* results of the invoke ids 0x11000 to 0x1FFFE for this slave */
    virtual EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    CEcBusSlave* m_pNext;
    CEcBusSlave* m_pPrev;
    EC_T_DWORD   m_dwBusIndex;
    EC_T_WORD    m_wStationFixedAddress;
    EC_T_WORD    m_wAlStatus;
    CEcSlave*    m_pCfgSlave;

private:
    CEcBusSlave(const CEcBusSlave&)            = delete;
    CEcBusSlave& operator=(const CEcBusSlave&) = delete;
};

#endif /* EC_BUSSLAVE_H */
