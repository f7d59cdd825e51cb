/*
 * A configured slave: one slave of the configuration, its configured identity
 * and addresses, its pairing with the slave found on the bus, its presence,
 * its state machine with the register init commands of each transition, and
 * its answers about its configuration. A slave with a mailbox is a
 * CEcMbSlave.
 *
 * Sources by topic:
 *   EcSlave.cpp               construction, initialisation, teardown, identity
 *                             and texts
 *   EcSlaveStateMachine.cpp   the state machine, state requests, presence
 *   EcSlaveInitCmd.cpp        the init-command list, sending and ending a
 *                             transition's init commands
 *   EcSlaveInitCmdCheck.cpp   the replies of the init commands and of the
 *                             event-mask write
 *   EcSlaveInfo.cpp           the configuration answers of the API
 */
#ifndef EC_SLAVE_H
#define EC_SLAVE_H

#include "EcCycCmdConfig.h"
#include "EcInitCmd.h"
#include "EcList.h"
#include "EcSlaveInfoTypes.h"
#include "EcSlaveProp.h"
#include "EcTimer.h"

class CZentrel;
class CEcDevice;
class CEcBusSlave;
class CEcSlave;
struct _EC_T_ADD_COE_INITCMD_DESC_ENTRY;

/* a list of configured slaves (the expected topology) */
typedef CList<CEcSlave*, CEcSlave*> CEcSlaveList;

#define EC_SLAVE_NUM_PORTS 4
/* WKC-state diagnosis bits kept per direction */
#define EC_SLAVE_NUM_WKCSTATE_DIAG 4

/* presence on the bus (one byte) */
typedef enum _EC_T_SLAVE_PRESENCE
{
    eUNKNOWN = 0,
    eABSENT  = 1,
    ePRESENT = 2
} EC_T_SLAVE_PRESENCE;

/* result of one state-machine step */
typedef enum _EC_T_STATEMACH_RES
{
    eStateMachRes_Pending   = 1,
    eStateMachRes_Done      = 2,
    eStateMachRes_Error     = 4,
    eStateMachRes_BCppDummy = 0x7FFFFFFF
} EC_T_STATEMACH_RES;

/* transition codes; also the invoke ids of a transition's register init commands */
#define EC_TRANSITION_I_P   ((EC_T_WORD)0x0001)
#define EC_TRANSITION_P_S   ((EC_T_WORD)0x0002)
#define EC_TRANSITION_P_I   ((EC_T_WORD)0x0004)
#define EC_TRANSITION_S_P   ((EC_T_WORD)0x0008)
#define EC_TRANSITION_S_O   ((EC_T_WORD)0x0010)
#define EC_TRANSITION_S_I   ((EC_T_WORD)0x0020)
#define EC_TRANSITION_O_S   ((EC_T_WORD)0x0040)
#define EC_TRANSITION_O_P   ((EC_T_WORD)0x0080)
#define EC_TRANSITION_O_I   ((EC_T_WORD)0x0100)
#define EC_TRANSITION_I_B   ((EC_T_WORD)0x0200)
#define EC_TRANSITION_B_I   ((EC_T_WORD)0x0400)
#define EC_TRANSITION_I_I   ((EC_T_WORD)0x0800)
#define EC_TRANSITION_P_P   ((EC_T_WORD)0x1000)
/* marks a failed transition for StopInitCmds */
#define EC_TRANSITION_FAILED ((EC_T_WORD)0x7FFF)
/* invoke id of the ECAT event-mask write */
#define EC_SLAVE_INVOKE_ID_EVENTMASK ((EC_T_DWORD)0x1000F)
/* the AL-status event of the ECAT event mask */
#define EC_SLAVE_EVENTMASK_AL_STATUS ((EC_T_WORD)0x0008)
/* an init-command index that points at no command */
#define EC_SLAVE_NO_INITCMD ((EC_T_WORD)0xFFFF)

class CEcSlave
{
public:
    /* ==== construction, initialisation, teardown, identity and texts (EcSlave.cpp) ==== */

    CEcSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poEcDevice);
    /* frees the WKC list and the init-command array (booked off the master's memory log), deletes the lock */
    virtual ~CEcSlave();

    /* zeroes the WKC-state offsets, creates the slave lock (0x98110018) and builds the init-command list */
    EC_T_DWORD InitInstance(EC_T_ENI_SLAVE* pEniSlave);

    /* does nothing for a slave without mailbox */
    virtual EC_T_VOID  Reset(EC_T_DWORD dwErrorCode) { EC_UNREFPARM(dwErrorCode); }
    /* run-time CoE init commands: refused (0x98110001) by a slave without mailbox */
    virtual EC_T_DWORD AddCoeInitCmds(struct _EC_T_ADD_COE_INITCMD_DESC_ENTRY* pEntries, EC_T_WORD wCount);

    /* ---- init commands (EcSlaveInitCmd.cpp) ----
     * the next (bRetry: again the current) init command of the transition; FALSE after a command was queued (or
     * could not be), TRUE when the register init commands are done or the transition was ended */
    virtual EC_T_BOOL StartInitCmds(EC_T_WORD wTransition, EC_T_BOOL bRetry);
    /* FALSE only when both indices are 0xFFFF */
    virtual EC_T_BOOL AreInitCmdsActive();
    /* both indices at or past their counts */
    virtual EC_T_BOOL AreAllInitCmdsProcessed();
    /* ends the transition; wTransition 0x7FFF marks a failure of wCurrTransition */
    virtual EC_T_VOID StopInitCmds(EC_T_WORD wTransition, EC_T_WORD wCurrTransition, EC_T_DWORD dwErrorCode);

    /* ---- state machine (EcSlaveStateMachine.cpp) ---- */

    /* one master-timer call for the slave; a slave not present is Reset with 0x9811010E */
    virtual EC_T_VOID          OnTimer(EC_T_DWORD dwCurMsecCounter);
    /* one step: chooses, starts and follows the transitions towards the requested state */
    virtual EC_T_STATEMACH_RES SlaveStateMachine();
    /* back to unknown: nothing requested, no init command, stable */
    virtual EC_T_VOID          ResetSlaveStateMachine();
    /* nothing requested, current state from the bus slave, stable */
    virtual EC_T_VOID          StabilizeSlaveStateMachine();
    /* requested := current; a running transition ends at its next init command */
    virtual EC_T_VOID          CancelSlaveStateMachine();
    /* presence found by a scan (the bus topology calls it) */
    virtual EC_T_VOID          SetSlavePresence(EC_T_BOOL bPresent);

    /* ---- replies (EcSlaveInitCmdCheck.cpp) ----
     * result of one of the slave's acyclic datagrams; the header is NULL when none came back */
    virtual EC_T_VOID ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* ---- EcSlave.cpp ---- */

    /* TRUE for a slave with a mailbox */
    virtual EC_T_BOOL  HasMailBox() const { return EC_FALSE; }
    /* bytes of the object, booked off when the master frees it */
    virtual EC_T_DWORD GetThisSize() const { return (EC_T_DWORD)sizeof(*this); }
    /* init commands active and not all processed */
    virtual EC_T_BOOL  HasPendingRequests();

    /* configured name (ENI) */
    const EC_T_CHAR* GetName() const { return (m_pEniSlave == EC_NULL) ? "" : m_pEniSlave->szName; }
    /* configured station address (ENI) */
    EC_T_WORD GetCfgFixedAddr() const { return (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wPhysAddr; }
    /* name (at most 79 characters), current station address and auto-increment address */
    EC_T_VOID  GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const;
    /* configured identity by EEPROM word address (8 vendor, 10 product, 12 revision, 14 serial); else 0x9811000C */
    EC_T_DWORD GetConfigValue(EC_T_WORD wAddr, EC_T_DWORD& dwVal) const;
    /* the configured identification register and value (either pointer may be NULL); TRUE when both are not 0 */
    EC_T_BOOL  GetIdentification(EC_T_WORD* pwIdentAdo, EC_T_WORD* pwValue) const;
    /* port descriptor from the configured physics, two bits per port: 'Y' or 'H' 3, 'K' 2, else 0 */
    EC_T_BYTE  GetPhysicsDesc() const;
    /* the slave uses distributed clocks (sync activation, latch configuration or clock initialisation) */
    EC_T_BOOL  UsesDc() const
    {
        return (m_bDcSendSyncActivation || m_bDclSendConfiguration || m_bDcInitializationRequired) ? EC_TRUE : EC_FALSE;
    }
    /* releases the cyclic commands' working-counter list */
    EC_T_VOID  FreeCycCmdWkcList();

    /* target state of a single transition code, 0xFFEF for anything else */
    static EC_T_WORD        GetTargetState(EC_T_WORD wTransition);
    /* long and short texts of a transition code ("INIT to PREOP", "IP"; combined codes included) */
    static const EC_T_CHAR* GetStateChangeName(EC_T_WORD wTransition);
    static const EC_T_CHAR* GetStateChangeNameShort(EC_T_WORD wTransition);
    /* a device state as log lines write it ("PRE OPERATIONAL", "UNKNOWN" for 0xFFEF, ...) */
    static const EC_T_CHAR* GetDeviceStateText(EC_T_WORD wDeviceState);

    /* ---- state machine (EcSlaveStateMachine.cpp) ---- */

    /* accepts a new target state and queues the slave at the master; 0 (also when the request is ignored: the
     * slave is not present or the state is above its maximum), or 0x98110008 with nothing changed when the
     * master's state-machine queue is full */
    EC_T_DWORD RequestSmState(EC_T_WORD wState);
    /* the API's request of a state for this slave: 0 or the first failing check's status */
    EC_T_DWORD SetDeviceState(EC_T_WORD wDeviceState);
    /* current device state; reports the change and refreshes a group head's hot-connect group */
    EC_T_VOID  SetSmDeviceState(EC_T_WORD wCurrStateMachDevState);
    /* reports a presence that differs from the one reported last (after a scan) */
    EC_T_VOID  NotifyPresence();
    /* sets or clears the AL-status event (bit 3) of the ECAT event mask; 0, the queue's status, or 0x9811000C */
    EC_T_DWORD ALStatusInterruptEnable(EC_T_BOOL bEnable);
    /* position on the bus: the negated auto-increment address, as a 16-bit value */
    EC_T_WORD  BusPosition() const { return (EC_T_WORD)(0 - m_wAutoIncAddr); }

    /* ---- init commands (EcSlaveInitCmd.cpp) ---- */

    /* the register init-command list from the ENI (part of InitInstance); 0 or a status */
    EC_T_DWORD BuildInitCmdList(EC_T_ENI_SLAVE* pEniSlave);
    /* queues one datagram of the transition for this slave */
    EC_T_DWORD QueueEcatInitCmd(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen,
                                EC_T_BYTE* abyData, EC_T_WORD wCurrTransition);
    /* a master init command addressed to this slave's station address; FALSE when it stays as it is */
    EC_T_BOOL  ConvertMasterInitCmdToSlaveInitCmd(EcInitCmdDesc* pInitCmd);

    /* ---- configuration answers (EcSlaveInfo.cpp) ---- */

    /* one item: 0, 0x9811000B (no buffer or not answered here) or 0x98110005 (buffer too short) */
    EC_T_DWORD GetSlaveInfo(EC_T_eINFOENTRY eEntry, EC_T_BYTE* pbyData, EC_T_DWORD* pdwLen);
    /* the configuration part of the record; 0 */
    EC_T_DWORD GetSlaveInfoAll(EC_T_GET_SLAVE_INFO* pInfo);
    /* the whole configured-slave record */
    EC_T_VOID  GetCfgSlaveInfo(EC_T_CFG_SLAVE_INFO* pInfo);

    /* ==== data ==== */

    CZentrel*       m_pMaster;
    CEcDevice*      m_poEcDevice;
    CEcBusSlave*    m_pBusSlave;
    /* the bus slave a resynchronising topology detection expects for this slave */
    CEcBusSlave*    m_pBusSlaveCandidate;
    /* guards a mailbox slave's command queues (created by the mailbox slave only) */
    EC_T_VOID*      m_poSlaveLock;
    EC_T_ENI_SLAVE* m_pEniSlave;
    EC_T_BOOL       m_bIsExtended;
    /* an extended slave's controller has a clock unit (the scan that found it read so): it answers the clock
     * registers that the cyclic datagrams of the running configuration read and write */
    EC_T_BOOL       m_bExtendedDcUnit;
    EC_T_DWORD      m_dwSlaveId;
    EC_T_WORD       m_wFixedAddr;
    EC_T_WORD       m_wAutoIncAddr;
    EC_T_BOOL       m_bDeviceEmulation;
    /* what the notifications told last: the state of a state change and the current/expected pair of an
     * unexpected state (0xFFEF: nothing yet) */
    EC_T_WORD       m_wAlStatusNotified;
    EC_T_WORD       m_wUnexpStateCurAlStatusNotified;
    EC_T_WORD       m_wUnexpStateExpAlStatusNotified;
    /* device states (0xFFEF: unknown, or none requested) */
    EC_T_WORD       m_wCurrStateMachDevState;
    EC_T_WORD       m_wReqStateMachDevState;
    /* register init commands: pointers into the configuration's records */
    EcInitCmdDesc** m_ppInitCmds;
    EC_T_WORD       m_wInitCmdsCount;
    EC_T_WORD       m_wMaxNumInitCmds;
    CEcTimer        m_oInitCmdTimeout;
    CEcTimer        m_oInitCmdRetryTimeout;
    /* current slave and master init command, 0xFFFF: none */
    EC_T_WORD       m_wInitCmdsCurrent;
    EC_T_WORD       m_wMasterInitCmdsCurrent;
    EC_T_WORD       m_wActTransition;
    /* no transition wanted or running */
    EC_T_BOOL       m_bStateMachineStable;
    EC_T_BOOL       m_bStandardInitCmdsFirst;
    EC_T_BOOL       m_bStandardInitCmdsDone;
    EC_T_BOOL       m_bInitCmdFailedError;
    /* the cyclic commands whose working counter this slave adds to */
    EC_T_CYC_CMD_WKC_DESC_ENTRY* m_aCycCmdWkcList;
    EC_T_DWORD                   m_dwNumCycCmdWkc;
    /* this slave holds one count of the master's m_dwCycCmdWkcErrorNotifyMaskedCnt */
    EC_T_BOOL       m_bCycCmdWkcErrorNotifyMasked;
    /* WKC-state diagnosis bit offsets */
    EC_T_WORD       m_wWkcStateInEntries;
    EC_T_WORD       m_awWkcStateDiagOffsIn[EC_SLAVE_NUM_WKCSTATE_DIAG];
    EC_T_WORD       m_wWkcStateOutEntries;
    EC_T_WORD       m_awWkcStateDiagOffsOut[EC_SLAVE_NUM_WKCSTATE_DIAG];
    EC_T_BOOL       m_bEnableLinkMessages;
    EC_T_BYTE       m_ePresenceOnBus;
    EC_T_BYTE       m_ePresenceNotified; /* the presence reported last */
    EC_T_BOOL       m_bIsPresenceValid;
    EC_T_BOOL       m_bIgnoreAbsence;
    /* highest state that may be requested */
    EC_T_STATE      m_eMaxState;
    /* head of its hot-connect group, and the group (0: the mandatory part of the network) */
    EC_T_BOOL       m_bIsGHCGroupHead;
    EC_T_DWORD      m_dwHCGroupId;
    /* configured topology: slaves that may follow each port, and those that may follow without a port */
    CEcSlaveList    m_aoPossiblePortChildrenList[EC_SLAVE_NUM_PORTS];
    CEcSlaveList    m_oPossibleBusChildrenList;
    /* bit n: sync manager n known to be enabled */
    EC_T_WORD       m_wSyncManagerEnabled;
    EC_T_BOOL       m_bCancelStateMachine;
    /* distributed clocks: sync activation and latch configuration to send, clock to initialise */
    EC_T_BOOL       m_bDcSendSyncActivation;
    EC_T_BOOL       m_bDclSendConfiguration;
    EC_T_BOOL       m_bDcInitializationRequired;
    /* last DC start time written and its init command (0xFFFF: none) */
    EC_T_UINT64     m_qwDcStartTime;
    EC_T_WORD       m_wDcStartTimeInitCmdIdx;
    EC_T_BOOL       m_bRemoveOnTimer;

protected:
    /* the retry timer with the master's retry time, unless it runs and has not elapsed */
    EC_T_VOID StartInitCmdRetryTimer();

private:
    /* the feature field's bAllSlavesMustReachState */
    EC_T_BOOL AllSlavesMustReachState() const;
    /* the master's log parameters, NULL without master */
    EC_T_LOG_PARMS* LogParms() const;

    /* EcSlaveStateMachine.cpp */
    /* the bus slave's AL state (low four bits), 0xFFEF without bus slave */
    EC_T_WORD BusAlState() const;
    /* the transition's PREOP to SAFEOP waits for the clocks (DC-initialised bus slave, in-sync monitoring) */
    EC_T_BOOL WaitsForDistributedClocks() const;
    /* take one count of the master's cyclic WKC error notification mask, unless held; give it back */
    EC_T_VOID MaskCycCmdWkcErrorNotify();
    EC_T_VOID UnmaskCycCmdWkcErrorNotify();

    /* EcSlaveInitCmd.cpp */
    /* the master's command at the master index, else the slave's at the slave index, else NULL */
    EcInitCmdDesc* CurrentInitCmd() const;
    /* the next master (slave) command of the transition after the current index, stored as current; NULL when
     * none is left (the index then stands at the count) */
    EcInitCmdDesc* NextMasterInitCmd(EC_T_WORD wTransition);
    EcInitCmdDesc* NextSlaveInitCmd(EC_T_WORD wTransition);
    /* the distributed-clock start time of an FPWR 0x0990 in PREOP to SAFEOP: computed and written into the data
     * (abySaved keeps the 8 bytes it replaced); FALSE when the command goes out as it is */
    EC_T_BOOL      WriteDcStartTime(EcInitCmdDesc* pInitCmd, EC_T_BYTE* abySaved);
    /* the activation FPWR 0x0980 comes too late for the start time written: the start time is written again */
    EC_T_BOOL      IsDcStartTimeLate();
    EC_T_VOID      LogDcStartTime();

    /* a process-data offset as the API reports it (EcSlaveInfo.cpp) */
    EC_T_DWORD ReportedPdOffset(EC_T_DWORD dwOffset, EC_T_BOOL bInput) const;

    CEcSlave(const CEcSlave&)            = delete;
    CEcSlave& operator=(const CEcSlave&) = delete;
};

#endif /* EC_SLAVE_H */
