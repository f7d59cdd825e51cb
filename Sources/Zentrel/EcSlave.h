/*
 * A configured slave. So far only what the master core's queue and reply
 * routing use is here: the configured and current station address, the
 * presence on the bus and the reply entry point; the slave state machine and
 * its init commands come with the slave itself.
 */
#ifndef EC_SLAVE_H
#define EC_SLAVE_H

#include "EcConfigTypes.h"

class CZentrel;
class CEcBusSlave;

/* presence on the bus (one byte) */
typedef enum _EC_T_SLAVE_PRESENCE
{
    eUNKNOWN = 0,
    eABSENT  = 1,
    ePRESENT = 2
} EC_T_SLAVE_PRESENCE;

class CEcSlave
{
public:
    CEcSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave);
    virtual ~CEcSlave() {}

    /* result of one of the slave's acyclic datagrams; the header is NULL when none came back */
    virtual EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* bytes of the object, booked off when the master frees it */
    virtual EC_T_DWORD GetThisSize() const { return (EC_T_DWORD)sizeof(*this); }

    /* configured station address (ENI) */
    EC_T_WORD GetCfgFixedAddr() const { return (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wPhysAddr; }

    CZentrel*       m_pMaster;
    EC_T_ENI_SLAVE* m_pEniSlave;
    EC_T_DWORD      m_dwSlaveId;
    EC_T_WORD       m_wFixedAddr;
    EC_T_WORD       m_wAutoIncAddr;
    EC_T_BYTE       m_ePresenceOnBus;
    CEcBusSlave*    m_pBusSlave;

private:
    CEcSlave(const CEcSlave&)            = delete;
    CEcSlave& operator=(const CEcSlave&) = delete;
};

#endif /* EC_SLAVE_H */
