/*
 * Hot-connect manager, a member object of the master: the hot-connect groups
 * of the configuration (group 0 holds the slaves of no group), their presence
 * and activity, the expected working counters they add up to, the ports hot
 * connect has closed, and the reply entry point of the invoke ids 0x30000 to
 * 0x300FF.
 *
 * The hot-connect machine (EcHotConnectSm.cpp) brings the bus back into
 * order after a topology change: a scan, the new groups through INIT and
 * PREOP, the clocks, the new groups to the master's state. The port
 * operations (EcHotConnectPortOps.cpp) run port changes queued per slave:
 * the port-operation machine reads each slave's DL control, writes the new
 * loop settings, reads them back and lets the topology be scanned again.
 */
#ifndef EC_HOTCONNECT_H
#define EC_HOTCONNECT_H

#include "EcCycCmdConfig.h"
#include "EcFeatureField.h"
#include "EcFrameTypes.h"
#include "EcHcPortList.h"
#include "EcInitCmd.h"
#include "EcSlaveFrame.h"
#include "EcNotification.h"
#include "EcTimer.h"

class CZentrel;
class CEcDevice;
class CEcSlave;
class CEcBusSlave;

/* states of the hot-connect machine; it rests when current and requested state are equal */
typedef enum _ECHCSM_T_ESTATEMACHINE
{
    echcsm_unknown                  = 0,
    echcsm_idle                     = 1,
    echcsm_start                    = 2,
    echcsm_restart                  = 3,
    echcsm_BusScan                  = 4,
    echcsm_BusScan_wait             = 5,
    echcsm_BusScan_done             = 6,
    echcsm_GroupInitState           = 7,
    echcsm_GroupInitState_wait      = 8,
    echcsm_GroupInitState_done      = 9,
    echcsm_GroupPreopState          = 10,
    echcsm_GroupPreopState_wait     = 11,
    echcsm_GroupPreopState_done     = 12,
    echcsm_DCActivation             = 13,
    echcsm_DCActivation_wait        = 14,
    echcsm_DCActivation_done        = 15,
    echcsm_GroupAdded               = 16,
    echcsm_GroupMasterState         = 17,
    echcsm_GroupMasterState_wait    = 18,
    echcsm_GroupMasterState_done    = 19,
    echcsm_TopoChangeManual         = 20,
    echcsm_TopoChangeManualContinue = 21,
    echcsm_TopoChangeAutomatic      = 22,
    echcsm_reqto_wait               = 23,
    echcsm_stuck                    = 24,
    echcsm_BCppDummy                = 0x7FFFFFFF
} ECHCSM_T_ESTATEMACHINE;

/* hot-connect phase names (text only) */
typedef enum _ECHC_T_ESTATE
{
    echc_eIdle          = 0,
    echc_eWaitStart     = 1,
    echc_eSBEnhance     = 2,
    echc_eScanGrps      = 3,
    echc_eInitStateWait = 4,
    echc_eReqStateWait  = 5,
    echc_BCppDummy      = 0x7FFFFFFF
} ECHC_T_ESTATE;

/* one request slot of the hot-connect machine: the final state asked for and the run's result */
typedef struct _ECHCSM_REQ
{
    ECHCSM_T_ESTATEMACHINE eState;
    EC_T_DWORD             dwResult;
    EC_T_BOOL              bUsed;
} ECHCSM_REQ;

/* room for the text of a state value without a name: "0x" and up to eight hex digits */
#define EC_HC_STATE_TEXT_LEN 14

typedef enum _EC_T_HCGROUPTYPE
{
    hcgrouptype_mandatory = 0,
    hcgrouptype_optional  = 1,
    hcgrouptype_BCppDummy = 0x7FFFFFFF
} EC_T_HCGROUPTYPE;

/* one hot-connect group; member 0 is the head */
typedef struct _EC_T_HOTCONNECT_GROUP
{
    EC_T_DWORD                    dwGrpMembers;
    CEcSlave**                    ppGroupMembers;
    EC_T_DWORD                    dwIdentCmdsCount;
    EcInitCmdDesc**               paIdentCmds;
    EC_T_DWORD                    dwIdentCmdCur;
    EC_T_HCGROUPTYPE              oHCGroupType;
    EC_T_CYC_CMD_WKC_DESC_ENTRY*  aCycCmdWkcList; /* ended by an entry without command */
    EC_T_DWORD                    dwMaxNumCycCmdWkcList;
    EC_T_DWORD                    dwNumPreviousPorts;
    EC_T_SLAVE_PORT_DESC*         apoPreviousPort;
    EC_T_BOOL                     bGroupComplete;
    EC_T_BOOL                     bGroupPresent; /* read by API threads: stored as a word */
    EC_T_BOOL                     bGroupPresentNotified;
    EC_T_BOOL                     bGroupTargStateSet;
    EC_T_BOOL                     bGroupActive;
    struct _EC_T_HOTCONNECT_GROUP* pPrevGroup;
} EC_T_HOTCONNECT_GROUP;

/* states of the port-operation machine; a run ends in echcsmpo_portoperation, or in echcsmpo_reqto on time-out */
typedef enum _ECHCSM_T_EPORTOPERATION
{
    echcsmpo_unknown              = 0,
    echcsmpo_idle                 = 1,
    echcsmpo_start                = 2,
    echcsmpo_readdlcontrol        = 3,
    echcsmpo_readdlcontrol_wait   = 4,
    echcsmpo_readdlcontrol_done   = 5,
    echcsmpo_writedlctrl          = 6,
    echcsmpo_writedlctrl_wait     = 7,
    echcsmpo_writedlctrl_done     = 8,
    echcsmpo_checkdlctrl          = 9,
    echcsmpo_checkdlctrl_wait     = 10,
    echcsmpo_checkdlctrl_done     = 11,
    echcsmpo_BTEnhanceScan        = 12,
    echcsmpo_BTEnhanceScan_wait   = 13,
    echcsmpo_BTEnhanceScan_done   = 14,
    echcsmpo_portoperation        = 15,
    echcsmpo_reqto                = 16,
    echcsmpo_reqto_wait           = 17,
    echcsmpo_stuck                = 18,
    echcsmpo_BCppDummy            = 0x7FFFFFFF
} ECHCSM_T_EPORTOPERATION;

/* replies of the port-operation datagrams: all in, awaited, one failed */
typedef enum _ECHCSMC_T_CMDSTATES
{
    echcsmc_idle      = 0,
    echcsmc_pending   = 1,
    echcsmc_retry     = 2,
    echcsmc_error     = 3,
    echcsmc_BCppDummy = 0x7FFFFFFF
} ECHCSMC_T_CMDSTATES;

/* one port-operation run requested */
typedef struct _ECHCSMPO_REQ
{
    ECHCSM_T_EPORTOPERATION eState;
    CEcTimer                oTimeout;
    EC_T_DWORD              dwResult; /* 0x98110008 while open, then 0 or 0x98110010 */
    EC_T_BOOL               bUsed;
} ECHCSMPO_REQ;

/* the hot-connect time-outs an application sets (16 bytes) */
typedef struct _EC_T_HC_CONFIGURETIMEOUTS_DESC
{
    EC_T_DWORD dwDetectionTimeout;
    EC_T_DWORD dwTopologyChangeTimeout;
    EC_T_DWORD dwRsvd[2];
} EC_T_HC_CONFIGURETIMEOUTS_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_HC_CONFIGURETIMEOUTS_DESC, 16);

class CEcHotConnect
{
public:
    CEcHotConnect();
    /* frees the groups with their member, identification-command and share arrays, and the command list */
    ~CEcHotConnect();

    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* manual, automatic or full manual in the low nibble, option bits as given; else 0x9811000B, mode kept */
    EC_T_DWORD SetMode(EC_T_EHOTCONNECTMODE oHCMode);

    /* ---- groups ---- */

    /* dwGroupCount + 1 zeroed groups, group 0 mandatory; 0x9811000A */
    EC_T_DWORD             CreateHCGroups(EC_T_DWORD dwGroupCount);
    /* NULL at or beyond the group count */
    EC_T_HOTCONNECT_GROUP* GetGroup(EC_T_DWORD dwIndex) const;
    /* the group's member count; 0 for an unknown group */
    EC_T_DWORD             GetNumGroupMembers(EC_T_DWORD dwGroupIndex) const;
    /* all dwMaxNumSlaveIds entries 0xFFFFFFFF, then the slave ids of the first members in member order; 0, or
     * 0x9811000B for an unknown group */
    EC_T_DWORD             GetSlaveIdsOfGroup(EC_T_DWORD dwGroupIndex, EC_T_DWORD* adwSlaveId,
                                              EC_T_DWORD dwMaxNumSlaveIds) const;
    /* the list of cyclic commands the group shares refer to: dwNumCmds zeroed entries (none when the allocation
     * fails), then each command appended while there is room */
    EC_T_VOID              CreateCycCmd(EC_T_DWORD dwNumCmds);
    EC_T_VOID              AddCycCmd(EcCycCmdConfigDesc* pCmd);
    /* expected working counters of the listed cyclic commands from the groups' shares; with bAuto nothing happens
     * when the master adjusts them itself or there is no group besides group 0; 0 */
    EC_T_DWORD             RecalculateWKC(EC_T_BOOL bAuto);
    /* a slave added to or taken from the running configuration outside any group: its increment of a cyclic
     * command joins group 0's share (or leaves it), so that a recalculation keeps counting it */
    EC_T_VOID              AdjustMandatoryShare(EcCycCmdConfigDesc* pCmd, EC_T_WORD wInc, EC_T_BOOL bJoins);
    /* active: head present (full-manual mode: head requested and in SAFEOP or OP); copied into the shares */
    EC_T_VOID              RefreshGroupActive(EC_T_HOTCONNECT_GROUP* pHCGroup);
    EC_T_VOID              SetGroupPresence(EC_T_HOTCONNECT_GROUP* pHCGroup, EC_T_BOOL bPresent);
    /* completeness and presence of the slave's group from the slave's presence (after a scan) */
    EC_T_VOID              RefreshCfgSlavePresence(CEcSlave* pCfgSlave);

    /* ---- ports ---- */

    /* (bySource << 8) plus close forced 0x83, close 0x81, open forced 0x42, open 0x41 */
    static EC_T_WORD CreatePortChangeFlags(EC_T_BOOL bClose, EC_T_BOOL bForce, EC_T_BYTE bySource);
    /* the closed-port and ports-to-change lists for dwSlaves slaves; when the second cannot be
     * created the first is deleted again; 0 or 0x9811000A */
    EC_T_DWORD CreatePortList(EC_T_DWORD dwSlaves);
    /* TRUE when hot connect closed the port */
    EC_T_BOOL  IsPortClosed(EC_T_WORD wSlaveAddr, EC_T_WORD wPort) const;
    /* ports closed by bySource whose slave is on the bus */
    EC_T_DWORD CountClosedPortsBySource(EC_T_BYTE bySource) const;

    /* ---- port operations (EcHotConnectPortOps.cpp) ---- */

    /* a port change for the next run: 0, 0x98110008 while a run is in progress, 0x9811000B without open or
     * close bit (or a port above 3), 0x9811000E for a port another source closed, 0x9811000A list full */
    EC_T_DWORD QueueChangePortRequest(EC_T_WORD wSlaveAddr, EC_T_WORD wPort, EC_T_WORD wFlags);
    /* requests a run of the queued changes and holds it; 0x9811000B for time-out 0, 0x98110008 when a run is
     * held or requested already */
    EC_T_DWORD StartChangePort(EC_T_DWORD dwTimeout);
    /* the held run: 0x9811000E when none is held, 0x98110007 until taken up, 0x98110008 while in work, then
     * its result once (0, 0x98110010, or the failure of recording a closed port) */
    EC_T_DWORD PollChangePort();
    /* open requests for every port bySource closed whose slave is on the bus; the number queued */
    EC_T_DWORD QueuePortsBySource(EC_T_BYTE bySource);
    /* queues as QueuePortsBySource and requests (and holds) a run for them; the number queued, 0 when no run
     * was requested */
    EC_T_DWORD OpenPortsBySource(EC_T_BYTE bySource, EC_T_DWORD dwTimeout);
    /* one step of the port-operation machine (the hot-connect step runs it first) */
    EC_T_VOID  HCPortOperationStateMachine();
    /* szUnknown takes the value of a state without a name */
    static const EC_T_CHAR* EHCPOSTATESText(ECHCSM_T_EPORTOPERATION eState, EC_T_CHAR (&szUnknown)[EC_HC_STATE_TEXT_LEN]);

    /* ---- machine ---- */

    /* one hot-connect step of the master timer; the port-operation machine steps in it first */
    EC_T_VOID HCStateMachine();
    /* a run towards the mode's topology-change end (manual or automatic); 0 when one is held already,
     * 0x98110001 in an unknown mode, 0x98110008 without a free slot */
    EC_T_DWORD StartTopologyChange();
    /* the manual continue run; 0x9811000E outside the manual modes */
    EC_T_DWORD StartManualContinue();
    /* 0x98110007 without a held run, 0x98110008 while it works, else its result */
    EC_T_DWORD WaitForHCStateMachine();
    /* gives the held run back: its result, 0x98110007 without one */
    EC_T_DWORD ReleaseHCStateMachine();
    /* the AL-status working counter or the line changed since the run started */
    EC_T_BOOL  TopologyChangedWhileHC();
    /* tells the application which groups appeared or disappeared since the last time */
    EC_T_VOID  HCSmHandleGroupAddedNotification();

    /* ---- texts; szUnknown takes the value of a state without a name ---- */
    static const EC_T_CHAR* EHCSTATESText(ECHCSM_T_ESTATEMACHINE eState, EC_T_CHAR (&szUnknown)[EC_HC_STATE_TEXT_LEN]);
    static const EC_T_CHAR* EcHlSmStateString(ECHC_T_ESTATE eHcState);
    static const EC_T_CHAR* MasterStateString(EC_T_WORD wMasterState);

    /* the memory logger of the master's link device; NULL without one */
    EC_T_MEMORY_LOGGER* GetMemLog() const;

    EC_T_DWORD             m_dwHotConGroupListLen;
    EC_T_HOTCONNECT_GROUP* m_pHotConnectGroupList;
    EC_T_DWORD             m_dwCmdDescListLen;
    EC_T_DWORD             m_dwCmdsInList;
    EcCycCmdConfigDesc**   m_apCmdDescList;
    CZentrel*              m_pMaster;
    CEcDevice*             m_poEcDevice;
    EC_T_DWORD             m_dwOutStandingPOCalls;
    EC_T_DWORD             m_dwHCCurGroupIdx;
    EC_T_HCPORTLISTPORTOP  m_oClosedPorts;
    EC_T_HCPORTLISTPORTOP  m_oPortsToChange;
    /* the API thread queues port changes while the job task runs the port operations on the same lists: the
     * queueing, the machine's step and its replies hold this recursive lock */
    EC_T_VOID*             m_poPortListLock;
    EC_T_BOOL              m_bPortOperationsFailed;
    EC_T_DWORD             m_dwNumSucceedPortOperations;
    EC_T_DWORD             m_dwSlavesAtStart;
    EC_T_BOOL              m_bLinkConnectedAtStart;
    /* the topology's count of silences taken, at the run's start */
    EC_T_DWORD             m_dwSilencesAtStart = 0;
    EC_T_EHOTCONNECTMODE   m_oHCMode;
    /* the hot-connect machine: it rests while both states are equal */
    EC_T_BOOL              m_bWaitingForManualContinue;
    EC_T_BOOL              m_bSMRestart;
    EC_T_BOOL              m_bSMTimeout;
    EC_T_DWORD             m_dwHCSmResult;
    ECHCSM_REQ             m_oRequest[2];
    ECHCSM_REQ*            m_pRequest;      /* waiting to be taken up */
    ECHCSM_REQ*            m_pCurRequest;   /* in work */
    ECHCSM_T_ESTATEMACHINE m_eCurState;
    ECHCSM_T_ESTATEMACHINE m_eReqState;
    CEcTimer               m_oTimeout;
    ECHCSM_REQ*            m_pCurrentHCReq; /* held by the caller between start and release */
    /* a run that left the bus unscanned or its clocks stopped (frames lost) is run again when this elapses */
    CEcTimer               m_oRetryTimer;
    EC_T_BOOL              m_bDcRunFailed = EC_FALSE;
    /* a slave refused the clock run's datagram: the new groups are held in PREOP, and the datagram is sent again
     * on the retry timer until the slave takes it; only then is the change run again */
    EC_T_BOOL              m_bHoldNewGroups = EC_FALSE;
    EC_T_BOOL              m_bProbeRefusal  = EC_FALSE;
    /* the invoke id of that datagram sent again */
    static const EC_T_DWORD C_dwInvokeIdRefusalProbe = 0x30003;

    /* the port-operation machine and its runs: the one waiting to be taken up, the one in work, the one held
     * by the caller that started it */
    ECHCSM_T_EPORTOPERATION m_eCurPortOpState     = echcsmpo_idle;
    ECHCSM_T_EPORTOPERATION m_eReqPortOpState     = echcsmpo_idle;
    ECHCSMC_T_CMDSTATES     m_eCurPOCmdState      = echcsmc_idle;
    ECHCSMPO_REQ            m_oPortOpRequest[2]   = {{echcsmpo_unknown, CEcTimer(), 0, EC_FALSE},
                                                     {echcsmpo_unknown, CEcTimer(), 0, EC_FALSE}};
    ECHCSMPO_REQ*           m_pPortOpRequest      = EC_NULL;
    ECHCSMPO_REQ*           m_pCurPortOpRequest   = EC_NULL;
    ECHCSMPO_REQ*           m_pCurrentHCPortOpReq = EC_NULL;
    /* a closed port the closed-port list could not record: the run's result instead of success */
    EC_T_DWORD              m_dwPortOpError       = 0;

private:
    EC_T_VOID FreeHCGroups();
    /* aszNames[dwState], or the value written into szUnknown */
    static const EC_T_CHAR* StateText(const EC_T_CHAR* const* aszNames, EC_T_DWORD dwNames, EC_T_DWORD dwState,
                                      EC_T_CHAR (&szUnknown)[EC_HC_STATE_TEXT_LEN]);

    /* ---- port operations (EcHotConnectPortOps.cpp) ---- */
    EC_T_DWORD   RequestPortOpState(ECHCSM_T_EPORTOPERATION eState, EC_T_DWORD dwTimeout, ECHCSMPO_REQ** ppHandle);
    /* FALSE: the call ends after this step */
    EC_T_BOOL    PortOpStep();
    EC_T_BOOL    PortOpGoto(ECHCSM_T_EPORTOPERATION eNext, EC_T_BOOL bContinue);
    EC_T_BOOL    PortOpQueueReads(EC_T_DWORD dwInvokeId, ECHCSM_T_EPORTOPERATION eWait, ECHCSM_T_EPORTOPERATION eNone);
    EC_T_BOOL    PortOpAwaitReplies(ECHCSM_T_EPORTOPERATION eNext);
    EC_T_BOOL    PortOpWritePass();
    EC_T_DWORD   PortOpWritePort(EC_T_SLAVE_PORT_DESC_EX* pEntry, const CEcBusSlave* pBusSlave, EC_T_WORD wPort,
                                 EC_PF_TIMESTAMP* ppfnPending);
    EC_T_BOOL    PortOpBTEnhanceScanWait();
    EC_T_BOOL    PortOpEnd(EC_T_DWORD dwResult);
    EC_T_VOID    PortOpCheckReply(EC_T_WORD wSlaveAddr, EC_T_WORD wWkc, EC_T_DWORD dwValue);
    EC_T_VOID    PortOpRecordClosed(EC_T_DWORD dwRes);
    CEcBusSlave* PortOpBusSlave(EC_T_WORD wSlaveAddr) const;
    EC_T_DWORD   PortOpQueueWrite(EC_T_WORD wSlaveAddr, EC_T_DWORD dwDlControl);

    static EC_T_DWORD ClosePortAtMainLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);
    static EC_T_DWORD OpenPortAtMainLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);
    static EC_T_DWORD ClosePortAtRedLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);
    static EC_T_DWORD OpenPortAtRedLine(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);
    static EC_T_DWORD s_dwClosePortReserved;
    /* ---- the machine's steps (EcHotConnectSm.cpp) ---- */
    EC_T_DWORD             TakeSlot(ECHCSM_T_ESTATEMACHINE eState);
    EC_T_BOOL              LineConnected() const;
    /* the topology took a silence of the bus since the run started */
    EC_T_BOOL              SilenceSinceStart() const;
    EC_T_VOID              StartStepTimer(EC_T_DWORD dwMsec);
    /* a run that frames lost failed: taken up again once its pause is over */
    EC_T_VOID              RetryFailedRun();
    /* what takes the change up again after a run that could not finish it */
    EC_T_VOID              ScheduleRetry();
    /* the refused datagram sent again, and its answer */
    EC_T_VOID              ProbeRefusal();
    EC_T_VOID              RefusalProbeReply(EC_T_DWORD dwResult, ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* one state's step: the next state; *pbEnd when the call ends after it */
    ECHCSM_T_ESTATEMACHINE Step(EC_T_BOOL* pbEnd);
    ECHCSM_T_ESTATEMACHINE StepStart(EC_T_BOOL* pbEnd);
    ECHCSM_T_ESTATEMACHINE StepBusScanWait(EC_T_BOOL* pbEnd);
    ECHCSM_T_ESTATEMACHINE StepDone(ECHCSM_T_ESTATEMACHINE eOnTimeout, ECHCSM_T_ESTATEMACHINE eNext);
    ECHCSM_T_ESTATEMACHINE StepGroupInitStateDone();
    ECHCSM_T_ESTATEMACHINE StepDcActivation(EC_T_BOOL* pbEnd);
    ECHCSM_T_ESTATEMACHINE StepDcActivationWait(EC_T_BOOL* pbEnd);
    ECHCSM_T_ESTATEMACHINE StepDcActivationDone();
    ECHCSM_T_ESTATEMACHINE StepGroupAdded();
    ECHCSM_T_ESTATEMACHINE StepFinal(ECHCSM_T_ESTATEMACHINE eFinal);
    /* the members of new groups (bTargetState: of present groups without target state) to wState */
    EC_T_VOID              RequestGroupSlaves(EC_T_BOOL bTargetState, EC_T_WORD wState);
    /* rule A (INIT, PREOP) or, with bTargetState, rule C (the master's state): TRUE when every group passed */
    EC_T_BOOL              CheckGroupSlaves(EC_T_BOOL bTargetState, EC_T_WORD wState);
    EC_T_BOOL              MemberPasses(CEcSlave* pSlave, EC_T_BOOL bTargetState, EC_T_WORD wState);
    EC_T_BOOL              IsNewGroup(const EC_T_HOTCONNECT_GROUP* pGroup, EC_T_BOOL bTargetState) const;

    /* the group-change notification's payload, in a block every notification reader may read whole */
    union
    {
        EC_T_NOTIFICATION_DATA           oData;
        EC_T_HC_DETECTALLGROUP_NTFY_DESC oGroups;
    } m_uGroupNtfy;

    CEcHotConnect(const CEcHotConnect&)            = delete;
    CEcHotConnect& operator=(const CEcHotConnect&) = delete;
};

#endif /* EC_HOTCONNECT_H */
