/*
 * A configured slave. So far only what the master core's queue, reply
 * routing, working-counter bookkeeping and notifications and the bus scan use
 * is here: the configured and current station address, the presence on the
 * bus and its report, the pairing with a bus slave, the hot-connect group and
 * the expected neighbours of the configured topology, the reply entry point,
 * the list of cyclic commands the slave adds to, the state-machine states and
 * the states last notified, the slave's properties and the texts of
 * transitions and device states; the slave state machine and its init
 * commands come with the slave itself.
 */
#ifndef EC_SLAVE_H
#define EC_SLAVE_H

#include "EcCycCmdConfig.h"
#include "EcList.h"
#include "EcSlaveProp.h"

class CZentrel;
class CEcBusSlave;
class CEcSlave;

/* a list of configured slaves (the expected topology) */
typedef CList<CEcSlave*, CEcSlave*> CEcSlaveList;

#define EC_SLAVE_NUM_PORTS 4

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
    /* gives the working-counter list back to the master's memory log */
    virtual ~CEcSlave();

    /* result of one of the slave's acyclic datagrams; the header is NULL when none came back */
    virtual EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* bytes of the object, booked off when the master frees it */
    virtual EC_T_DWORD GetThisSize() const { return (EC_T_DWORD)sizeof(*this); }

    /* name (at most 79 characters), current station address and auto-increment address */
    EC_T_VOID GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const;

    /* TRUE for a slave with a mailbox */
    virtual EC_T_BOOL HasMailBox() const { return EC_FALSE; }

    /* present: auto-increment address from the bus slave; absent: auto-increment address 1. A mandatory
     * slave's first presence is recorded as reported, so is its first absence when every slave must reach
     * the state. The presence becomes valid; a head's hot-connect group refreshes its activity. The slave state machine, its init
     * commands and the object dictionary's presence entries come with the slave and the dictionary. */
    virtual EC_T_VOID SetSlavePresence(EC_T_BOOL bPresent);
    /* EC_NOTIFY_SLAVE_PRESENCE when the valid presence differs from the one recorded last; never recorded
     * before: only a present optional slave or an absent mandatory one that need not reach the state. The
     * cyclic working-counter and unexpected-state refresh on a change come with the slave state machine. */
    EC_T_VOID NotifyPresence();
    /* the configured identification register and value (either pointer may be NULL); TRUE when both are not 0 */
    EC_T_BOOL GetIdentification(EC_T_WORD* pwIdentAdo, EC_T_WORD* pwValue) const;
    /* port descriptor from the configured physics, two bits per port: 'Y' or 'H' 3, 'K' 2, else 0 */
    EC_T_BYTE GetPhysicsDesc() const;
    /* the slave uses distributed clocks (sync activation, latch configuration or clock initialisation) */
    EC_T_BOOL UsesDc() const
    {
        return (m_bDcSendSyncActivation || m_bDclSendConfiguration || m_bDcInitializationRequired) ? EC_TRUE : EC_FALSE;
    }

    /* long and short texts of a transition code ("INIT to PREOP", "IP"; combined codes included) */
    static const EC_T_CHAR* GetStateChangeName(EC_T_WORD wTransition);
    static const EC_T_CHAR* GetStateChangeNameShort(EC_T_WORD wTransition);
    /* a device state as log lines write it ("PRE OPERATIONAL", "UNKNOWN" for 0xFFEF, ...) */
    static const EC_T_CHAR* GetDeviceStateText(EC_T_WORD wDeviceState);

    /* configured station address (ENI) */
    EC_T_WORD GetCfgFixedAddr() const { return (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wPhysAddr; }
    /* configured name (ENI) */
    const EC_T_CHAR* GetName() const { return (m_pEniSlave == EC_NULL) ? "" : m_pEniSlave->szName; }
    /* releases the cyclic commands' working-counter list */
    EC_T_VOID FreeCycCmdWkcList();

    CZentrel*       m_pMaster;
    EC_T_ENI_SLAVE* m_pEniSlave;
    EC_T_DWORD      m_dwSlaveId;
    EC_T_WORD       m_wFixedAddr;
    EC_T_WORD       m_wAutoIncAddr;
    EC_T_BYTE       m_ePresenceOnBus;
    EC_T_BYTE       m_ePresenceNotified; /* the presence reported last */
    /* presence set since the scan began */
    EC_T_BOOL       m_bIsPresenceValid;
    EC_T_BOOL       m_bIgnoreAbsence;
    EC_T_BOOL       m_bDeviceEmulation;
    CEcBusSlave*    m_pBusSlave;
    /* the bus slave a resynchronising topology detection expects for this slave */
    CEcBusSlave*    m_pBusSlaveCandidate;
    /* hot-connect group (0: none) and whether the slave heads it */
    EC_T_DWORD      m_dwHCGroupId;
    EC_T_BOOL       m_bIsGHCGroupHead;
    /* highest state the slave may be brought to (a device state) */
    EC_T_WORD       m_eMaxState;
    EC_T_BOOL       m_bStateMachineStable;
    /* distributed clocks: sync activation and latch configuration to send, clock to initialise
     * (set for the configured reference clock) */
    EC_T_BOOL       m_bDcSendSyncActivation;
    EC_T_BOOL       m_bDclSendConfiguration;
    EC_T_BOOL       m_bDcInitializationRequired;
    /* configured topology: slaves that may follow each port, and those that may follow without a port */
    CEcSlaveList    m_aoPossiblePortChildrenList[EC_SLAVE_NUM_PORTS];
    CEcSlaveList    m_oPossibleBusChildrenList;
    /* device states (0xFFEF: unknown, or none requested) */
    EC_T_WORD       m_wCurrStateMachDevState;
    EC_T_WORD       m_wReqStateMachDevState;
    /* what the notifications told last: the AL status of a state change and the
     * current/expected pair of an unexpected state (0xFFEF: nothing yet) */
    EC_T_WORD       m_wAlStatusNotified;
    EC_T_WORD       m_wUnexpStateCurAlStatusNotified;
    EC_T_WORD       m_wUnexpStateExpAlStatusNotified;
    /* the cyclic commands whose working counter this slave adds to */
    EC_T_CYC_CMD_WKC_DESC_ENTRY* m_aCycCmdWkcList;
    EC_T_DWORD                   m_dwNumCycCmdWkc;

private:
    /* the feature field's bAllSlavesMustReachState */
    EC_T_BOOL AllSlavesMustReachState() const;

    CEcSlave(const CEcSlave&)            = delete;
    CEcSlave& operator=(const CEcSlave&) = delete;
};

#endif /* EC_SLAVE_H */
