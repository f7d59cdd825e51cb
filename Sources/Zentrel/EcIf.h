/*
 * The master interface: one CQuorInterface per master instance, the instance
 * table that maps instance ids 0 to 11 to them (CZentrelInterfaceProvider),
 * the per-instance descriptor (EC_T_VELECATDESC), the orders of the master
 * control state machine (EC_T_MCSM_ORDER), the clients and the pending
 * process-data requests.
 *
 * Sources by topic: EcIfInstance.cpp the instance table and the receive
 * callbacks; EcIfInitParms.cpp the initialisation parameters; EcIfInit.cpp
 * instance initialisation and teardown; EcIfConfig.cpp configuration load and
 * apply; EcIfJobs.cpp the user jobs and process-data requests; EcIfOrders.cpp
 * the orders; EcIfControl.cpp the master control state machine;
 * EcIfStateRequest.cpp master state requests and the rescue scan;
 * EcIfClients.cpp clients and notification delivery; EcIfIoControl*.cpp the
 * io-control dispatcher (EcIfIoControl.h); EcIfSlaves.cpp slave
 * queries and slave switches; EcIfRegister.cpp register and raw command
 * transfers and slave state requests; EcIfMbxBlocking.cpp the transfers of
 * blocking mailbox calls.
 */
#ifndef EC_IF_H
#define EC_IF_H

#include "EcBusTopology.h"
#include "EcDeviceFactory.h"
#include "EcEEPRom.h"
#include "EcFiFo.h"
#include "EcIfApi.h"
#include "EcMailboxCmd.h"
#include "EcProcessImage.h"
#include "EcRedDevice.h"
#include "EcSharedLock.h"
#include "EcTimer.h"

class CQuorInterface;
class CEcBusSlave;
class CEcEthSwitch;
struct _EC_T_MBXTFER_OWNED;

/* ---- orders of the master control state machine (EcIfOrders.cpp) ---------- */

typedef struct _EC_T_LISTENTRY
{
    struct _EC_T_LISTENTRY* Flink;
    struct _EC_T_LISTENTRY* Blink;
} EC_T_LISTENTRY;

typedef enum _EC_T_MCSM_ORDER_STATE
{
    eEcatOrderState_Idle        = 0,
    eEcatOrderState_Pending     = 1,
    eEcatOrderState_Running     = 2,
    eEcatOrderState_Interrupted = 3,
    eEcatOrderState_Canceling   = 4,
    eEcatOrderState_Finished    = 5,
    eEcatOrderState_BCppDummy   = 0x7FFFFFFF
} EC_T_MCSM_ORDER_STATE;

typedef enum _EC_T_MCSM_ORDER_TYPE
{
    eMcSmOrderType_UNKNOWN                   = 0,
    eMcSmOrderType_REQ_MASTER_STATE          = 1,
    eMcSmOrderType_REQ_SB                    = 2,
    eMcSmOrderType_REQ_SB_FOR_GENERATE_ENI   = 3,
    eMcSmOrderType_TOPOLOGY_CHANGE           = 4,
    eMcSmOrderType_HC_ACCEPT_TOPOLOGY_CHANGE = 5,
    eMcSmOrderType_PORTOPERATION             = 6,
    eMcSmOrderType_EEP_OPERATION             = 7,
    eMcSmOrderType_REQ_DLSTATUS_IST          = 8,
    eMcSmOrderType_REQ_ALSTATUS_REFRESH      = 9,
    eMcSmOrderType_SB_ACCEPT_TOPOLOGY_CHANGE = 10,
    eMcSmOrderType_REQ_EXTENDED_CONFIG       = 11,
    eMcSmOrderType_REQ_SLAVE_IDENTIFICATION  = 12,
    eMcSmOrderType_REQ_SLAVE_STATE           = 13,
    eMcSmOrderType_BCppDummy                 = 0x7FFFFFFF
} EC_T_MCSM_ORDER_TYPE;

/* states of the master control state machine (EcIfControl.cpp) */
typedef enum _EC_T_MCSM_STATE
{
    eEcatMcSmState_UNKNOWN                    = 0,
    eEcatMcSmState_START                      = 1,
    eEcatMcSmState_STOP_REQ                   = 2,
    eEcatMcSmState_WAIT_STOP                  = 3,
    eEcatMcSmState_STOP_DONE                  = 4,
    eEcatMcSmState_START_SB                   = 5,
    eEcatMcSmState_WAIT_SB                    = 6,
    eEcatMcSmState_SB_DONE                    = 7,
    eEcatMcSmState_TRANSITION                 = 8,
    eEcatMcSmState_REQ_MASTER_INIT            = 9,
    eEcatMcSmState_WAIT_MASTER_INIT           = 10,
    eEcatMcSmState_MASTER_INIT_DONE           = 11,
    eEcatMcSmState_REQ_MASTER_PREOP           = 12,
    eEcatMcSmState_WAIT_MASTER_PREOP          = 13,
    eEcatMcSmState_MASTER_PREOP_DONE          = 14,
    eEcatMcSmState_REQ_MASTER_SAFEOP          = 15,
    eEcatMcSmState_WAIT_MASTER_SAFEOP         = 16,
    eEcatMcSmState_MASTER_SAFEOP_DONE         = 17,
    eEcatMcSmState_REQ_MASTER_OP              = 18,
    eEcatMcSmState_WAIT_MASTER_OP             = 19,
    eEcatMcSmState_MASTER_OP_DONE             = 20,
    eEcatMcSmState_START_EEPROMOP             = 21,
    eEcatMcSmState_WAIT_EEPROMOP              = 22,
    eEcatMcSmState_EEPROMOP_DONE              = 23,
    eEcatMcSmState_START_TOPOCHANGE           = 24,
    eEcatMcSmState_WAIT_TOPOCHANGE            = 25,
    eEcatMcSmState_TOPOCHANGE_DONE            = 26,
    eEcatMcSmState_START_ACCCEPTTOPOCHANGE    = 27,
    eEcatMcSmState_WAIT_ACCEPTTOPOCHANGE      = 28,
    eEcatMcSmState_ACCEPTTOPOCHANGE_DONE      = 29,
    eEcatMcSmState_START_PORTOPERATION        = 30,
    eEcatMcSmState_WAIT_PORTOPERATION         = 31,
    eEcatMcSmState_PORTOPERATION_DONE         = 32,
    eEcatMcSmState_START_DLSTATUS_IST         = 33,
    eEcatMcSmState_WAIT_DLSTATUS_IST          = 34,
    eEcatMcSmState_DLSTATUS_IST_DONE          = 35,
    eEcatMcSmState_START_ALSTATUS_REFRESH     = 36,
    eEcatMcSmState_WAIT_ALSTATUS_REFRESH      = 37,
    eEcatMcSmState_ALSTATUS_REFRESH_DONE      = 38,
    eEcatMcSmState_START_EXTENDED_CONFIG      = 39,
    eEcatMcSmState_WAIT_EXTENDED_CONFIG       = 40,
    eEcatMcSmState_EXTENDED_CONFIG_DONE       = 41,
    eEcatMcSmState_START_SLAVE_IDENTIFICATION = 42,
    eEcatMcSmState_WAIT_SLAVE_IDENTIFICATION  = 43,
    eEcatMcSmState_SLAVE_IDENTIFICATION_DONE  = 44,
    eEcatMcSmState_START_SLAVE_STATE          = 45,
    eEcatMcSmState_SLAVE_STATE_DONE           = 46,
    eEcatMcSmState_BCppDummy                  = 0x7FFFFFFF
} EC_T_MCSM_STATE;

/* client id of an operation record whose caller waits: no notification */
#define EC_MCSM_CLIENT_WAITING ((EC_T_DWORD)0xFFFFFFFF)

typedef struct _EC_T_SLAVE_IDENTIFICATION_DESC
{
    EC_T_DWORD   dwClientId;
    EC_T_DWORD   dwTferId;
    CEcBusSlave* poBusSlave;
    EC_T_WORD    wAdo;
    EC_T_WORD*   pwValue;
} EC_T_SLAVE_IDENTIFICATION_DESC;

typedef struct _EC_T_SLAVE_STATE_DESC
{
    EC_T_DWORD dwSlaveId;
    EC_T_WORD  wDeviceState;
} EC_T_SLAVE_STATE_DESC;

class CEcSlave;
class CEcMbSlave;

/* the context of a configuration extension order (EcIfConfigExtend.cpp). The request words of either side are
 * read and cleared by the other thread: through EcAtomicWord.h only */
typedef struct _EC_T_MCSM_ORDER_CTXT_CFG_EXT
{
    /* the interface's requests to the state machine */
    EC_T_BOOL bMcSmRequestBusScan;
    EC_T_BOOL bMcSmRequestApplyConfig;
    EC_T_BOOL bMcSmRequestResetConfig;
    /* the state machine's requests back to the interface, cleared by it when done */
    EC_T_BOOL bApiRequestResetConfig;
    EC_T_BOOL bApiRequestRecreateCfgTopology;
    /* the records and scratch area the scan takes the unexpected slaves from; swapped with the topology's free
     * list and scratch area for the scan, and back after it (the free records then left) */
    CEcBusSlave* poBusSlavePool;
    EC_T_BYTE*   pbyBusSlavesMem;
    EC_T_DWORD   dwBusSlavesMemSize;
    /* the master's new slave arrays; after the apply the ones they replaced */
    CEcSlave**   apoSlaves;
    EC_T_WORD    wSlaveCnt;
    CEcMbSlave** apoMbSlaves;
    EC_T_WORD    wMbSlaveCnt;
    EC_T_WORD    wMaxNumSlaves;
} EC_T_MCSM_ORDER_CTXT_CFG_EXT;

typedef union _EC_T_MCSM_ORDER_CONTEXT
{
    EC_T_EEPROM_OPERATION_DESC     EEPRomOperation;
    EC_T_PORT_OPERATION_DESC       PortOperation;
    EC_T_SLAVE_IDENTIFICATION_DESC SlaveIdentification;
    EC_T_MCSM_ORDER_CTXT_CFG_EXT*  pConfigExtend;
    EC_T_SLAVE_STATE_DESC          SlaveState;
} EC_T_MCSM_ORDER_CONTEXT;

struct _EC_T_MCSM_ORDER;
typedef CFiFoListDyn<struct _EC_T_MCSM_ORDER*> CEcMcSmOrderFifo;

typedef struct _EC_T_MCSM_ORDER
{
    EC_T_LISTENTRY          ListEntry;          /* link in the pending list; first member */
    CEcMcSmOrderFifo*       pFreeMcSmOrderFifo; /* the free FIFO the order returns to */
    EC_T_MCSM_ORDER_STATE   eOrderState;
    EC_T_MCSM_ORDER_TYPE    eMcSmOrderType;
    EC_T_STATE              eReqState;     /* state requests only */
    EC_T_MCSM_STATE         eMcSmReqState; /* state requests only */
    EC_T_DWORD              dwOrderId;
    EC_T_DWORD              dwRetryCnt;
    EC_T_BOOL               bAutoRelease;
    EC_T_BOOL               bCancel;
    EC_T_MCSM_STATE         EMcSmErrorState; /* machine states when the order finished */
    EC_T_MCSM_STATE         EMcSmReqState;
    EC_T_DWORD              dwMcSmLastErrorStatus; /* 0x98110008 while not finished */
    EC_T_MCSM_ORDER_CONTEXT oContext;
    CEcTimer                oTimeout; /* on the master's millisecond counter */
    /* where the order writes what a waiting caller gets back (the context points into it): owned by the order
     * and freed with its release, so that an order its caller gave up on writes into nothing released */
    EC_T_BYTE*              pbyOwnedOut;
    EC_T_DWORD              dwOwnedOutSize;
} EC_T_MCSM_ORDER;

/* memory a waited-for order writes its caller's results into (the order's context points into it), handed to
 * the order, which owns it from then on (EcCfgAlloc without logger), and how the results reach the caller once the
 * order has finished */
typedef struct _EC_T_MCSM_OWNED_OUT
{
    EC_T_BYTE* pbyOut;
    EC_T_DWORD dwSize;
    EC_T_VOID (*pfnCopyOut)(const EC_T_BYTE* pbyOut, EC_T_VOID* pvTo, EC_T_DWORD dwResult);
    EC_T_VOID* pvTo;
} EC_T_MCSM_OWNED_OUT;

#define EC_MCSM_NUM_ORDERS              32
#define EC_MCSM_NUM_API_ORDERS          20
#define EC_MCSM_NUM_INTERNAL_ORDERS     8
#define EC_MCSM_NUM_AUTORELEASE_ORDERS  4

/* texts of a state and of an order type */
const EC_T_CHAR* EcMcSmStateString(EC_T_MCSM_STATE eState);
const EC_T_CHAR* EcMcSmOrderString(EC_T_MCSM_ORDER_TYPE eType);

/* ---- pending process-data requests (EcIfJobs.cpp) --------------------------- */

typedef struct _EC_T_SET_GET_PROCESS_DATA_DESC
{
    EC_T_BOOL  bOutputData; /* output image, else input image */
    EC_T_DWORD dwBitOffset;
    EC_T_BYTE* pbyData;
    EC_T_DWORD dwBitLength;
    EC_T_BOOL  bRequestStarted; /* TRUE while the request waits for the master timer job */
} EC_T_SET_GET_PROCESS_DATA_DESC;

/* ---- clients (EcIfClients.cpp) ------------------------------------------------ */

typedef struct _EC_T_CLNTDESC
{
    struct _EC_T_CLNTDESC* pNext; /* registration order, newest last */
    EC_T_DWORD             dwId;
    EC_T_BYTE              byUniqueClntId; /* same value as dwId */
    EC_T_DWORD             dwNotificationMask;
    EC_T_PVOID             pCallerData;
    EC_PF_NOTIFY           S_pfnNotify;
    EC_T_BOOL              bInRes1;
    EC_T_BOOL              bInRes2;
} EC_T_CLNTDESC;

#define EC_CLNT_MAX_REGISTERED      254
#define EC_CLNT_FIRST_UNIQUE_ID     254
#define EC_NOTIFICATION_MASK_DEFAULT ((EC_T_DWORD)0x1F7EFF54)
#define EC_NOTIFICATION_MASK_ALL     ((EC_T_DWORD)0xFFFFFFFF) /* code that stands for every mask bit */

/* the mask bit of a maskable notification (0xFFFFFFFF for EC_NOTIFICATION_MASK_ALL), 0 for a code
 * that every mask lets through */
EC_T_DWORD EcNotificationMaskBit(EC_T_DWORD dwCode);
/* a mask with dwMaskBits set (dwEnabled 1), cleared (0) or back at their default (2); 0 or 0x98110000 */
EC_T_DWORD EcNotificationMaskChange(EC_T_DWORD dwMask, EC_T_DWORD dwMaskBits, EC_T_DWORD dwEnabled,
                                    EC_T_DWORD* pdwNewMask);

/* ---- the per-instance descriptor (EcIfInit.cpp) ---------------------------------- */

typedef struct _EC_T_VELECATDESC
{
    /* read by the job task and the receive callbacks at any time, without a lock, also while the descriptor is
     * rebuilt: stored through EcAtomicWord.h only, and left out when the descriptor is cleared (they come first) */
    volatile EC_T_BOOL bInitialized;
    volatile EC_T_BOOL bInterruptEnabled;

    EC_T_DWORD dwInstanceID;

    /* clients */
    EC_T_VOID*     poClntDescLock;
    EC_T_DWORD     dwClntDescInUse; /* deliveries walking the list now */
    EC_T_BYTE      byNextUniqueClntId;
    EC_T_BYTE      byNumRegisteredClnts;

    /* the three pending process-data requests */
    EC_T_VOID* poSetProcessDataDescLock;
    EC_T_VOID* poGetProcessDataDescLock;
    EC_T_VOID* poForceRelProcessDataDescLock;

    /* master control state machine */
    EC_T_STATE      eMasterState;
    EC_T_MCSM_STATE EMcSmCurrState;
    EC_T_MCSM_STATE EMcSmReqState;
    EC_T_STATE      EMcSmReqMasterOpState;

    CEcDevice*    poEcDevice;
    CEcRedDevice* poEcRedDevice;
    CZentrel*     poMaster;

    EC_T_CLNTDESC* pClntDescHead;

    /* job counters */
    EC_T_DWORD dwOnMasterTimerCnt;
    EC_T_WORD  wNumSendCycFrames;
    EC_T_WORD  wNumSendAcycFrames;

    EC_T_INIT_MASTER_PARMS* pInitMasterParms; /* the stored copy, shared with the master core */
    CEcTimer*               poMcSlaveErrAckRetryTimeout;

    /* job gate; read by the job task without a lock, behind the interface's job gate */
    volatile EC_T_BOOL bJobsActive;
    volatile EC_T_BOOL bReqJobsInactive;

    /* order pool */
    EC_T_MCSM_ORDER   aMcSmOrders[EC_MCSM_NUM_ORDERS];
    CEcMcSmOrderFifo* pFreeMcSmOrderFifoApi;
    CEcMcSmOrderFifo* pFreeMcSmOrderFifoInternal;
    CEcMcSmOrderFifo* pFreeMcSmOrderFifoAutoRelease;
    CEcMcSmOrderFifo* pNewPendingMcSmOrderFifo;
    EC_T_LISTENTRY    oPendingMcSmOrderList;
    EC_T_DWORD        dwOrderId;
    /* the order the state machine started last was an internal one: a waiting API order goes next */
    EC_T_BOOL         bMcSmInternalOrderLast;

    EC_T_SET_GET_PROCESS_DATA_DESC      oSetProcessDataDesc;
    EC_T_SET_GET_PROCESS_DATA_DESC      oGetProcessDataDesc;
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ oForceProcessDataDesc;

    EC_T_MCSM_ORDER* pMcSmOrderBusScan; /* the bus-scan order last queued by an io-control */
    EC_T_INT         nMcSmOrderBusScanCnt;

    EC_T_DWORD    dwOrderTimeout; /* default order time-out in ms */
    EC_T_LINKMODE eLinkMode;

    EC_T_DWORD dwPrevRefreshLinkStatusCnt;
    EC_T_DWORD dwRefreshLinkStatusCnt;

    /* words shared by the API threads and the job thread, used through EcAtomicWord.h only; zero is their
     * rest state, so the zeroed descriptor needs nothing more: the order pool's lock (free FIFOs,
     * new-pending FIFO, an order's state and result) and TRUE while the state machine has orders listed
     * or runs one */
    EC_T_BOOL bMcSmOrderPoolLocked;
    EC_T_BOOL bMcSmBusy;

    /* ---- orders (EcIfOrders.cpp) ---- */
    EC_T_DWORD McSmOrderQueueAdd(EC_T_MCSM_ORDER_TYPE eMcSmOrderType, EC_T_MCSM_ORDER** ppoMcSmOrder,
                                 EC_T_BOOL bAutoRelease, EC_T_DWORD dwTimeout, EC_T_STATE eReqState,
                                 EC_T_MCSM_STATE eMcSmReqState, const EC_T_MCSM_ORDER_CONTEXT* pOrderContext);
    EC_T_VOID  McSmOrderRelease(EC_T_MCSM_ORDER* poMcSmOrder);
    EC_T_VOID  McSmOrderFinish(EC_T_MCSM_ORDER* poMcSmOrder);
    EC_T_VOID  McSmCancelAllOrders();
    /* a waited-for order its caller leaves: cancelled and released by the state machine at its next run. FALSE
     * (nothing changed) when it has finished already: the caller takes its result and releases it */
    EC_T_BOOL  McSmOrderAbandon(EC_T_MCSM_ORDER* poMcSmOrder);
    /* as McSmOrderAbandon, but only while no job task has started it: FALSE once it runs or has finished */
    EC_T_BOOL  McSmOrderWithdraw(EC_T_MCSM_ORDER* poMcSmOrder);

private:
    EC_T_BOOL McSmOrderLeave(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_BOOL bUnstartedOnly);
} EC_T_VELECATDESC;

/* one slot of the instance table */
typedef struct _EC_T_VELECATMULTIMASTER
{
    CQuorInterface* pInst;
    CEcEthSwitch*   pEthSwitch;
    EC_T_BOOL       bExtClkShutdownReq;
    EC_T_BOOL       bExtClkShutdownAck;
} EC_T_VELECATMULTIMASTER;

/* ---- the interface ----------------------------------------------------------------- */

class CZentrelInterfaceBase
{
public:
    CZentrelInterfaceBase() : m_oLogParms() {}
    virtual ~CZentrelInterfaceBase() {}

    EC_T_LOG_PARMS m_oLogParms; /* every message of the interface */
};

class CQuorInterface : public CZentrelInterfaceBase
{
public:
    /* ---- initialisation and teardown (EcIfInit.cpp) ---- */
    CQuorInterface();
    ~CQuorInterface() override;

    /* InitMasterEx, and on success the job gate opened */
    EC_T_DWORD InitMaster(EC_T_DWORD dwInstanceID, EC_T_BOOL bFirstInitialization, EC_T_INIT_MASTER_PARMS* pParms,
                          EC_T_INTFEATUREFIELD_DESC* pFeatures, EC_T_LINK_DEV_RESTORE_PARAM* pRestoreParam,
                          EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                          EC_T_DWORD dwCnfDataLen);
    EC_T_DWORD InitMasterEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFirstInitialization, EC_T_INIT_MASTER_PARMS* pParms,
                            EC_T_INTFEATUREFIELD_DESC* pFeatures, EC_T_LINK_DEV_RESTORE_PARAM* pRestoreParam,
                            EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                            EC_T_DWORD dwCnfDataLen);
    EC_T_DWORD DeinitMasterEx(EC_T_BOOL bDeinitForConfiguration, EC_T_BOOL bResetStates);
    /* jobs off, then the full teardown */
    EC_T_DWORD DeinitMaster();
    /* WaitForOrder without an order, 30000 ms */
    EC_T_DWORD WaitUntilStableMcSm();
    EC_T_DWORD GetMasterInfo(EC_T_MASTER_INFO* pMasterInfo);

    /* ---- initialisation parameters (EcIfInitParms.cpp) ---- */
    EC_T_DWORD CheckMasterParms(const EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_DWORD GetMasterParms(EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwParmsBufSize);
    EC_T_DWORD SetMasterParms(const EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_DWORD SetMasterInitParmBusCycleTimeUsec(EC_T_DWORD dwBusCycleTimeUsec);
    EC_T_VOID  CalculateDefaultMcSmOrderTimeout(EC_T_DWORD dwBusCycleTimeUsec);

    /* ---- configuration load and apply (EcIfConfig.cpp) ---- */
    EC_T_DWORD ConfigLoad(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen);
    EC_T_DWORD ConfigApply();
    EC_T_DWORD ConfigureMaster(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen);
    /* types 4 to 6: a bus scan, the configuration generated from it, loaded and applied */
    EC_T_DWORD ConfigureGenerated(EC_T_CNF_TYPE eCnfType);
    /* an order queued and waited for up to 30 s (szTimeoutMsg logged when it is not done by then) and released
     * when done; 0 or the status of queuing it, its result into pdwResult when that is given */
    EC_T_DWORD RunConfigOrder(EC_T_MCSM_ORDER_TYPE eType, EC_T_STATE eState, EC_T_MCSM_STATE eTarget,
                              const EC_T_CHAR* szTimeoutMsg, EC_T_DWORD* pdwResult);
    EC_T_DWORD ConfigExcludeSlave(EC_T_WORD wPhysAddress);
    EC_T_DWORD ConfigIncludeSlave(EC_T_WORD wPhysAddress);
    EC_T_DWORD ConfigSetPreviousPort(EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev, EC_T_WORD wPortPrev);
    EC_T_DWORD ConfigAddJunctionRedundancyConnection(EC_T_WORD wHeadPhysAddress, EC_T_WORD wHeadRedPort,
                                                     EC_T_WORD wTailPhysAddress, EC_T_WORD wTailRedPort);

    /* ---- user jobs and process-data requests (EcIfJobs.cpp) ---- */
    EC_T_DWORD ExecJobPrivate(EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms, EC_T_BOOL bForceJob);
    EC_T_VOID  EnableJobs();
    EC_T_VOID  DisableJobs(EC_T_DWORD dwTimeout);
    EC_T_VOID  UsrCtlClkHelper();
    /* a change of the synchronisation controller by fnReplace (a call of the clocks): the new controller, or new
     * settings of the one in place, are handed to the job task, which puts them in place between two cycles; a
     * replaced controller is freed once neither the job task nor an API reader is in it. When the job task does
     * not take the change up within a few cycles (it does not run), it is put in place here while the jobs are
     * kept out for a moment. fnReplace's answer (the settings' answer for new settings), or EC_E_BUSY while
     * another change runs, or EC_E_TIMEOUT when a job did not leave the master in time (nothing changes). */
    template <class F> EC_T_DWORD ReplaceDcm(F fnReplace)
    {
        if (!BeginDcmHandOver()) {
            return EC_E_BUSY;
        }
        return EndDcmHandOver(fnReplace());
    }
    EC_T_DWORD GetProcessDataBits(EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd, EC_T_BYTE* pbyDataDst,
                                  EC_T_DWORD dwBitLengthDst, EC_T_DWORD dwTimeout);
    EC_T_DWORD SetProcessDataBits(EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd, EC_T_BYTE* pbyDataSrc,
                                  EC_T_DWORD dwBitLengthSrc, EC_T_DWORD dwTimeout);
    EC_T_DWORD GetProcessData(EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData, EC_T_DWORD dwLength,
                              EC_T_DWORD dwTimeout);
    EC_T_DWORD SetProcessData(EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData, EC_T_DWORD dwLength,
                              EC_T_DWORD dwTimeout);
    EC_T_DWORD ForceProcessDataBits(EC_T_DWORD dwClientId, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                    EC_T_WORD wBitLength, EC_T_BYTE* pbyData, EC_T_DWORD dwTimeout);
    EC_T_DWORD ReleaseProcessDataBits(EC_T_DWORD dwClientId, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                      EC_T_WORD wBitLength, EC_T_DWORD dwTimeout, EC_T_BOOL bReleaseAll);
    EC_T_STATE GetMasterState();
    /* the main link (status OK, sending enabled) or else the redundant one */
    EC_T_BOOL  IsAnyLinkUsable() const;

    /* ---- orders (EcIfOrders.cpp) ---- */
    EC_T_DWORD McSmOrderAdd(EC_T_MCSM_ORDER_TYPE eMcSmOrderType, EC_T_MCSM_ORDER** ppoMcSmOrder, EC_T_BOOL bAutoRelease,
                            EC_T_DWORD dwTimeout, EC_T_STATE eReqState, EC_T_MCSM_STATE eMcSmReqState,
                            const EC_T_MCSM_ORDER_CONTEXT* pOrderContext);
    EC_T_VOID  McSmOrderFinish(EC_T_MCSM_ORDER* poMcSmOrder);
    EC_T_VOID  McSmOrderCancel(EC_T_MCSM_ORDER* poMcSmOrder);
    /* an interrupted EEPROM order that ends leaves nothing prepared in the accessor */
    EC_T_VOID  ReleaseUnstartedEEPRomOp(const EC_T_MCSM_ORDER* poMcSmOrder);
    /* poMcSmOrder NULL: until the state machine is idle; dwTimeout 0xFFFFFFFF: no limit */
    EC_T_DWORD WaitForOrder(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_DWORD dwTimeout);
    /* a waited-for order: queued with dwTimeout (not auto-release), waited for (AwaitOrder) and released; its
     * result, or the status of queuing it. A failed order is logged as szCall's when szCall is given. pOut: the
     * order's results go through memory it owns, copied to the caller when the order has finished */
    EC_T_DWORD RunOrder(EC_T_MCSM_ORDER_TYPE eMcSmOrderType, EC_T_DWORD dwTimeout, EC_T_STATE eReqState,
                        EC_T_MCSM_STATE eMcSmReqState, const EC_T_MCSM_ORDER_CONTEXT* pOrderContext,
                        const EC_T_CHAR* szCall, const EC_T_MCSM_OWNED_OUT* pOut = EC_NULL);
    /* the wait of a caller for its order, bounded by dwTimeout (and, for a state request, a short grace in
     * which the state machine ends it with its own result) whatever the job task does, and ended when the instance
     * is being destroyed (0x98110004). *pbFinished: the order finished and is the caller's to release; otherwise
     * it was abandoned to the state machine */
    EC_T_DWORD AwaitOrder(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_DWORD dwTimeout, EC_T_BOOL* pbFinished);
    EC_T_DWORD IsBusScanScheduled(EC_T_BOOL* pbBusScanScheduled);

    /* ---- master control state machine (EcIfControl.cpp) ---- */
    EC_T_VOID McStateMachine();

    /* ---- master state requests and rescue scan (EcIfStateRequest.cpp) ---- */
    EC_T_DWORD         SetMasterStateEx(EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
    EC_T_DWORD         SetMasterState(EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
    EC_T_DWORD         Start(EC_T_DWORD dwTimeout);
    EC_T_DWORD         Stop(EC_T_DWORD dwTimeout);
    EC_T_DWORD         RescueScan(EC_T_DWORD dwTimeout);

    /* ---- configuration extension (EcIfConfigExtend.cpp) ---- */
    /* the slaves the scan finds beyond the configuration added up to PREOP; bResetConfig: the extension removed
     * first and built again. Within dwTimeout ms (0: 0x9811000B) */
    EC_T_DWORD ConfigExtend(EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout);

    /* ---- bus-scan, port and hot-connect orders (EcIfBusScan.cpp) ---- */
    /* dwTimeout 0: queued, the result is notified (EC_NOTIFY_SB_STATUS) */
    EC_T_DWORD ScanBus(EC_T_DWORD dwTimeout);
    /* client id 0xFFFFFFFF: the blocking form. Until the port operations of hot connect land: the arguments are
     * checked, then 0x98110001 */
    EC_T_DWORD SetSlavePortState(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_DWORD dwSlaveId, EC_T_WORD wPort,
                                 EC_T_BOOL bClose, EC_T_BOOL bForce, EC_T_DWORD dwTimeout);
    /* closes the port in front of the node a bus mismatch reported */
    EC_T_DWORD BlockNode(const EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_DWORD dwTimeout);
    /* 0 when node blocking closed no port; reopening comes with the port operations of hot connect (0x98110001) */
    EC_T_DWORD OpenBlockedPorts(EC_T_DWORD dwTimeout);
    /* manual hot-connect modes only; the manual continue comes with the hot-connect machine (0x98110001) */
    EC_T_DWORD HCAcceptTopoChange();
    /* a queued bus scan without a time-out of its own */
    EC_T_DWORD RestartMasterForPts();

    /* ---- clients and notification delivery (EcIfClients.cpp) ---- */
    EC_T_DWORD RegisterClient(EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData, EC_T_REGISTERRESULTS* pResults);
    EC_T_DWORD UnregisterClient(EC_T_DWORD dwClntId);
    /* number of clients called; 1 when none was called while the jobs are inactive */
    EC_T_DWORD NotifyAllClients(EC_T_DWORD dwCode, EC_T_DWORD dwClientID, EC_T_NOTIFYPARMS* pParms);
    /* the master core's NOTIFY_CALLBACK: the instance looked up without a lock */
    static EC_T_DWORD WrapperToNotifyAllClients(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwCode,
                                                EC_T_NOTIFYPARMS* pParms);
    /* io-controls 53 and 54 on a client's mask, under the client lock so that no delivery reads it
     * half-changed: 0, 0x9811000C for an unknown client, 0x98110000 for an unknown dwEnabled */
    EC_T_DWORD ChangeClientNotificationMask(EC_T_DWORD dwClntId, EC_T_DWORD dwMaskBits, EC_T_DWORD dwEnabled);
    EC_T_DWORD GetClientNotificationMask(EC_T_DWORD dwClntId, EC_T_DWORD* pdwMask);
    /* 0 when the client is registered, 0x98110000 when not, 0x98110010 when deliveries kept the list busy */
    EC_T_DWORD CheckClientRegistered(EC_T_DWORD dwClntId);
    EC_T_VOID  SetLogContext(const EC_T_LOG_PARMS* pLogParms);

    /* ---- io-control dispatcher (EcIfIoControl*.cpp) ---- */
    virtual EC_T_DWORD IoControl(EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);

    /* ---- slave queries and slave switches (EcIfSlaves.cpp) ---- */
    EC_T_DWORD GetNumConfiguredSlaves();
    /* the slave id of a configured station address */
    EC_T_DWORD GetSlaveId(EC_T_WORD wStationAddress);
    EC_T_DWORD GetSlaveFixedAddr(EC_T_DWORD dwSlaveId, EC_T_WORD* pwFixedAddr);
    /* configured: the configured slave at that configured auto-increment address; else the bus index of the
     * bus slave at that position; 0xFFFFFFFF for none */
    EC_T_DWORD GetSlaveIdAtPosition(EC_T_WORD wAutoIncAddress);
    EC_T_BOOL  GetSlaveProp(EC_T_DWORD dwSlaveId, EC_T_SLAVE_PROP* pSlaveProp);
    EC_T_DWORD GetSlavePortState(EC_T_DWORD dwSlaveId, EC_T_WORD* pwPortState);
    EC_T_DWORD GetSlaveState(EC_T_DWORD dwSlaveId, EC_T_WORD* pwCurrDevState, EC_T_WORD* pwReqDevState);
    EC_T_DWORD GetSlaveStatistics(EC_T_DWORD dwSlaveId, EC_T_SLVSTATISTICS_DESC* pStatistics);
    /* dwSlaveId 0xFFFFFFFF: every slave */
    EC_T_DWORD ClearSlaveStatistics(EC_T_DWORD dwSlaveId);
    EC_T_DWORD IsSlavePresent(EC_T_DWORD dwSlaveId, EC_T_BOOL* pbPresence);
    EC_T_DWORD IsTopologyChangeDetected(EC_T_BOOL* pbTopologyChangeDetected);
    EC_T_DWORD IsTopologyKnown(EC_T_BOOL* pbTopologyKnown);
    EC_T_DWORD ForceTopologyChange();
    EC_T_DWORD GetNumConnectedSlaves();
    EC_T_DWORD GetNumConnectedSlavesMain();
    EC_T_DWORD GetNumConnectedSlavesRed();
    EC_T_DWORD AoeGetSlaveNetId(EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId);
    /* takes what the slave's VoE inbox received (dwTimeout 0: only what is there now) */
    EC_T_DWORD VoeRead(EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                       EC_T_DWORD dwTimeout);
    EC_T_DWORD SetSlaveDisabled(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_BOOL bDisabled);
    EC_T_DWORD SetSlavesDisabled(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                 EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisabled);
    EC_T_DWORD SetSlaveDisconnected(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_BOOL bDisconnected);
    EC_T_DWORD SetSlavesDisconnected(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                     EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisconnected);

    /* ---- register and raw command transfers and slave state requests (EcIfRegister.cpp) ---- */
    /* one datagram: dwTimeout 0 queues it under dwInvokeId, otherwise a blocking transfer through the master's
     * raw-transfer slot */
    EC_T_DWORD TransferRegisterCmd(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd,
                                   EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                   EC_T_DWORD dwTimeout);
    EC_T_DWORD TferSingleRawCmd(EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                EC_T_DWORD dwTimeout);
    /* queued; the reply is notified to the client (EC_NOTIFY_RAWCMD_DONE) */
    EC_T_DWORD QueueRawCmd(EC_T_DWORD dwClntId, EC_T_WORD wInvokeId, EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress,
                           EC_T_BYTE* pbyData, EC_T_WORD wLen);
    EC_T_DWORD TransferSlaveRegister(EC_T_BOOL bRead, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                     EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen,
                                     EC_T_DWORD dwTimeout, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId);
    EC_T_DWORD SetSlaveState(EC_T_DWORD dwSlaveId, EC_T_WORD wDeviceState, EC_T_DWORD dwTimeout);
    EC_T_DWORD GetMasterSyncUnitInfoNumOf();
    EC_T_DWORD GetMasterSyncUnitInfo(EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo);

    /* ---- EEPROM and slave-controller orders (EcIfEEPRom.cpp); client id 0xFFFFFFFF: the blocking form ---- */
    EC_T_DWORD TransferSlaveEEPRom(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_BOOL bRead,
                                   EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                   EC_T_WORD* pwData, EC_T_DWORD dwLen, EC_T_DWORD* pdwNumOutData,
                                   EC_T_DWORD dwTimeout);
    EC_T_DWORD AssignSlaveEEPRom(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_BOOL bSlavePDIAccessEnable,
                                 EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout, EC_T_DWORD dwClientId,
                                 EC_T_DWORD dwTferId);
    EC_T_DWORD ActiveSlaveEEProm(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                 EC_T_WORD wSlaveAddress, EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout);
    EC_T_DWORD ReloadSlaveEEPRom(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout);
    EC_T_DWORD ResetSlaveController(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_DWORD dwTimeout);
    EC_T_DWORD ReadSlaveIdentification(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_BOOL bFixedAddressing,
                                       EC_T_WORD wSlaveAddress, EC_T_WORD wAdo, EC_T_WORD* pwValue,
                                       EC_T_DWORD dwTimeout, EC_T_BOOL bWait);

    /* ---- mailbox transfers: the master core's MBX_CALLBACK and the transfer objects ---- */
    EC_T_DWORD        MboxNotify(PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData, EC_T_DWORD dwMbxDataLength,
                                 EC_T_DWORD dwMbxResult);
    static EC_T_DWORD WrapperToMboxNotify(EC_T_DWORD dwInstanceID, PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData,
                                          EC_T_DWORD dwMbxDataLength, EC_T_DWORD dwMbxResult);
    static EC_T_MBXTFER* MbxTferCreate(const EC_T_MBXTFER_DESC* pMbxTferDesc, EC_T_MEMORY_LOGGER* pMLog);
    static EC_T_VOID     MbxTferDelete(EC_T_MBXTFER* pMbxTfer, EC_T_MEMORY_LOGGER* pMLog);

    /* the slave id that names no slave */
    static const EC_T_DWORD EC_INVALID_SLAVE_ID = 0xFFFFFFFF;
    /* ---- application mailbox transfers and their request builders (EcIfMbxTfer.cpp, EcIfMbxRequests.cpp,
     * EcIfMbxSoeRequests.cpp, EcIfMbxAoeRequests.cpp, EcIfMbxVoeRaw.cpp) ---- */
    EC_T_DWORD MbxTferAbort(EC_T_MBXTFER* pMbxTfer);
    /* starts a prepared transfer; with bWait it runs as a blocking call's (RunBlockingMbxTfer) */
    EC_T_DWORD MbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout, EC_T_BOOL bWait);
    EC_T_DWORD CoeSdoDownloadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                 EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    EC_T_DWORD CoeSdoUploadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                               EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    EC_T_DWORD CoeSdoDownload(EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_BYTE* pbyData,
                              EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    EC_T_DWORD CoeSdoUpload(EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_BYTE* pbyData,
                            EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout,
                            EC_T_DWORD dwFlags);
    EC_T_DWORD CoeGetODList(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_COE_ODLIST_TYPE eListType,
                            EC_T_DWORD dwTimeout);
    EC_T_DWORD CoeGetObjectDesc(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                EC_T_DWORD dwTimeout);
    EC_T_DWORD CoeGetEntryDesc(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                               EC_T_BYTE byObSubIndex, EC_T_BYTE byValueInfo, EC_T_DWORD dwTimeout);
    EC_T_DWORD SlaveSerializeMbxTfers(EC_T_DWORD dwSlaveId);
    EC_T_DWORD SlaveParallelMbxTfers(EC_T_DWORD dwSlaveId);
    EC_T_DWORD FoeUploadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                            EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    EC_T_DWORD FoeDownloadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                              EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    EC_T_DWORD FoeFileUpload(EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                             EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                             EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    EC_T_DWORD FoeFileDownload(EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                               EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwPassword,
                               EC_T_DWORD dwTimeout);
    EC_T_DWORD FoeSegmentedUploadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_CHAR* szFileName,
                                     EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword,
                                     EC_T_DWORD dwTimeout);
    EC_T_DWORD FoeSegmentedDownloadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_CHAR* szFileName,
                                       EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword,
                                       EC_T_DWORD dwTimeout);
    EC_T_DWORD SoeReadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                          EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
    EC_T_DWORD SoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                           EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
    EC_T_DWORD SoeRead(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN,
                       EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout);
    EC_T_DWORD SoeWrite(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN,
                        EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout);
    EC_T_DWORD SoeAbortProcCmd(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                               EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
    EC_T_DWORD VoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout);
    EC_T_DWORD VoeWrite(EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout);
    EC_T_DWORD AoeReadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                          EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                          EC_T_DWORD dwTimeout);
    EC_T_DWORD AoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                           EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                           EC_T_DWORD dwTimeout);
    EC_T_DWORD AoeRead(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                       EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData,
                       EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                       EC_T_DWORD dwTimeout);
    EC_T_DWORD AoeWrite(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                        EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData,
                        EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout);
    EC_T_DWORD AoeReadWrite(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                            EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwReadDataLen,
                            EC_T_DWORD dwWriteDataLen, EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen,
                            EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout);
    EC_T_DWORD AoeWriteControl(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                               EC_T_WORD wAoEState, EC_T_WORD wDeviceState, EC_T_DWORD dwDataLen,
                               EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                               EC_T_DWORD dwTimeout);
    EC_T_DWORD SendRawMbx(EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd, EC_T_DWORD dwMbxCmdLen, EC_T_DWORD dwTimeout);
    /* EcIfMbxVoeRaw.cpp: a VoE write of the transfer started; the slave id of a raw mailbox's station address */
    EC_T_DWORD VoeWriteTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout, EC_T_BOOL bWait);
    EC_T_DWORD RawMbxTarget(EC_T_WORD wStation, EC_T_DWORD* pdwSlaveId);
    /* EoE endpoints of the application on the instance's EoE switch (EcIfEoe.cpp) */
    EC_T_DWORD EoeRegisterEndpoint(const EC_T_CHAR* szEoEDrvIdent, EC_T_LINK_DRV_DESC* pLinkDrvDesc);
    EC_T_DWORD EoeUnregisterEndpoint(EC_T_LINK_DRV_DESC* pLinkDrvDesc);
    /* a configuration anew: the endpoints of the switch the last one had go over to the new one's, and that switch
     * goes (the endpoints are cut off when the new configuration has no switch or no room for them) */
    EC_T_VOID  HandOverEoeEndpoints(CEcEthSwitch* pOldSwitch);
    EC_T_DWORD CheckCoeSdoParms(EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_BYTE byObSubIndex,
                                EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    EC_T_DWORD CoeSdoReqChecked(EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags);
    EC_T_DWORD CoeSdoReq(EC_T_MBXTFERP* pTferP, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                         EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags, EC_T_BOOL bWait);
    EC_T_DWORD CoeInfoReq(EC_T_MBXTFER* pMbxTfer, const EC_T_CHAR* szMissingMsg, EC_T_MBXTFER_TYPE eType,
                          EC_T_DWORD dwCmdId, EC_T_DWORD dwSlaveId, EC_T_MAILBOX_CMD_INDEX oIndex,
                          EC_T_DWORD dwTimeout);
    EC_T_DWORD UnpackReply(EC_T_MBXTFERP* pTferP, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength);
    /* EC_NOTIFY_MBOXRCV with the transfer: to every client for the broadcast types, else to its own client */
    EC_T_VOID  NotifyTransfer(EC_T_DWORD dwClntId, EC_T_MBXTFER_TYPE eType, EC_T_MBXTFER* pTfer);
    EC_T_DWORD CheckMbxTferSlave(const EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId);
    EC_T_VOID  RunMasterStateChangeRequest();
    /* the checks of the transfer and its target, then its command queued (or served by the master's own
     * dictionary); 0 when started, else the failure, which the transfer records too */
    EC_T_DWORD StartMbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout);
    /* the checks of the transfer's target and client; 0 when it may be queued */
    EC_T_DWORD CheckMbxTferStart(const EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId);
    /* the checked transfer's command queued; 0, else the failure, which the transfer records */
    EC_T_DWORD QueueMbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout);
    /* the transfer ended at its start with dwRes */
    static EC_T_VOID EndFailedMbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwRes);
    /* ---- blocking mailbox calls (EcIfMbxBlocking.cpp) ---- */
    /* the prepared transfer run on a copy in the master's memory, with the data it sends and room for what it may
     * receive, and waited for within dwTimeout whatever the job task does; the copy's results and the data it
     * received go back to pTferP and its buffer once it has ended. A caller that stops waiting (0x98110010, or
     * 0x98110004 when the instance is being destroyed) leaves the copy to the job task, and nothing of its own */
    EC_T_DWORD RunBlockingMbxTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout);
    /* a transfer that one mailbox carries each way (AoE, VoE write, raw) refused when its data could never fit
     * the slave's mailboxes, with the code the mailbox layer would give; 0 for every other */
    EC_T_DWORD CheckMbxTferFits(const EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId);
    /* TRUE when the copy was still pending and is the job task's now */
    EC_T_BOOL  AbandonBlockingTfer(_EC_T_MBXTFER_OWNED* pOwned);
    /* the job task's end of a blocking call's transfer: the status its caller waits for, or the copy released
     * when its caller gave up on it */
    EC_T_VOID  EndBlockingTfer(EC_T_MBXTFERP* pTferP, EC_T_MBXTFER_STATUS eEnd);
    /* the copies given up on that the master held when it went */
    EC_T_VOID  FreeAbandonedTfers();
    /* the configured slave; NULL with 0x9811000E (master not configured) or 0x9811000C */
    CEcSlave*  ConfiguredSlave(EC_T_DWORD dwSlaveId, EC_T_DWORD* pdwRes);
    EC_T_DWORD SetSlaveMbxSerialization(const EC_T_CHAR* szFunction, EC_T_DWORD dwSlaveId, EC_T_BOOL bSerialize);
    /* a caller's transfer whose data length exceeds its buffer is refused */
    EC_T_DWORD CheckTransferLengths(const EC_T_CHAR* szCheck, const EC_T_MBXTFER* pMbxTfer);
    /* an FoE file read or write on the transfer, started as MbxTfer starts it */
    EC_T_DWORD FoeFileReq(EC_T_MBXTFERP* pTferP, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                          EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout, EC_T_BOOL bWait);
    EC_T_DWORD FoeReq(const EC_T_CHAR* szFunction, EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId,
                      const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                      EC_T_DWORD dwTimeout);
    EC_T_DWORD CheckFoeNameLen(const EC_T_CHAR* szFunction, EC_T_DWORD dwFileNameLen);
    EC_T_DWORD CheckFoeBlocking(const EC_T_CHAR* szFunction, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwTimeout);
    /* the first segment (started), or the next one of a transfer waiting for it */
    EC_T_DWORD FoeSegmentedReq(const EC_T_CHAR* szFunction, EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bUpload,
                               EC_T_DWORD dwSlaveId, const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen,
                               EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout);
    EC_T_DWORD CheckSoeParms(const EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, const EC_T_DWORD* pdwOutDataLen,
                             EC_T_BOOL bOutDataLen, EC_T_BYTE byDriveNo, const EC_T_BYTE* pbyElementFlags,
                             EC_T_DWORD dwTimeout);
    EC_T_DWORD SoeReqChecked(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwCmdId, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                             EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout);
    /* an SoE read (0xF501), write (0xF503) or write without data (0xF505) on the transfer, started as MbxTfer
     * starts it */
    EC_T_DWORD SoeTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwCmdId, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                       EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout, EC_T_BOOL bWait);
    /* an AoE read or write of an index group and offset on the application's transfer */
    EC_T_DWORD AoeAccessReq(EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bRead, EC_T_DWORD dwSlaveId,
                            const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                            EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout);
    /* a blocking AoE request on its private transfer: its status, the bytes read (when asked for: 0 on failure),
     * the device's error code and command result */
    EC_T_DWORD AoeRun(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout, EC_T_DWORD* pdwDataOutLen,
                      EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult);
    /* a registered client by its full id, under the client lock */
    EC_T_BOOL  IsClientRegistered(EC_T_DWORD dwClntId);
    /* dwCode to the one client with the id, without a mask test */
    EC_T_VOID  NotifyClient(EC_T_DWORD dwClntId, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

    CEcSharedLock      m_oLock; /* the instance lock */
    EC_T_VELECATDESC   m_oVelEcatDesc;
    EC_T_MEMORY_LOGGER m_oMemLog;

    EC_T_MBXTFERP* m_pMbxCoeEmergencyTferPriv;
    EC_T_MBXTFERP* m_pMbxSoeEmergencyTferPriv;
    EC_T_MBXTFERP* m_pMbxSoeNotificationTferPriv;

    CEcDeviceFactory*    m_pFactory; /* alive between loading and applying a configuration */
    /* the acyclic frame slots of a master torn down for a new configuration, until the next master takes them */
    EC_T_KEPT_ACYC_FRAMES m_oKeptAcycFrames;
    CEcConfigData*       m_poEcConfigData;
    CEcConfigData*       m_poEcConfigDataExtended;
    EC_T_CONFIGPARM_DESC m_oCfgParm;
    EC_T_DWORD           m_dwInternalIOControlCode;
    /* lookups that found the instance in the table and wait for its lock; the table lock guards it and the
     * instance is deleted only when it is 0 */
    EC_T_DWORD           m_dwLookupsPending;

    /* the job side of the job gate, kept outside the descriptor, which a rebuild zeroes while the job task
     * keeps calling: open with bJobsActive, and the user jobs inside the master now (EcAtomicWord.h) */
    EC_T_BOOL  m_bJobGateOpen = EC_FALSE;
    EC_T_DWORD m_dwJobsInside = 0;
    /* an API thread runs the jobs in UsrCtlClkHelper while the gate is closed */
    EC_T_BOOL  m_bJobsDriven = EC_FALSE;
    /* set when the instance is being destroyed: blocking calls in flight end (EcAtomicWord.h) */
    EC_T_BOOL  m_bDeinitRequested = EC_FALSE;
    /* the transfers of blocking calls whose callers gave up on them, until the job task ends them or the master
     * goes, and the lock of their owner and status (EcAtomicWord.h) */
    _EC_T_MBXTFER_OWNED* m_pAbandonedTfers    = EC_NULL;
    EC_T_BOOL            m_bBlockingTfersLocked = EC_FALSE;

private:
    /* the rescue scan runs on the caller's thread with the jobs stopped: it drives them while it waits */
    friend class CRescueScan;
    /* the configuration extension likewise drives the jobs while they are inactive */
    friend class CConfigExtend;

    /* ---- steps of initialisation and teardown (EcIfInit.cpp) ---- */
    EC_T_DWORD InitOsLayer(const EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD* pdwSupportedFeatures);
    EC_T_DWORD StoreMasterParms(const EC_T_INIT_MASTER_PARMS* pParms);
    EC_T_DWORD SelectConfigData(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData);
    EC_T_DWORD CreateRedDevice(EC_T_BOOL bFirstInitialization, EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam);
    EC_T_DWORD CreateDeviceAndMaster(EC_T_BOOL bFirstInitialization, EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                     EC_T_LINK_DEV_RESTORE_PARAM* pRestoreParam,
                                     EC_T_LINK_DEV_RESTORE_PARAM* pRedRestoreParam, EC_T_CNF_TYPE eCnfType,
                                     EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen);
    /* locks, clients, order time-out, order pool and report transfers */
    EC_T_DWORD CreateRuntimeObjects();
    EC_T_DWORD CreateOrderPool();
    EC_T_VOID  DeleteOrderPool();
    EC_T_DWORD CreateReportTransfers();
    EC_T_DWORD CreateReportTransfer(EC_T_MBXTFERP** ppTferP, EC_T_MBXTFER_TYPE eType, EC_T_DWORD dwDataLen);
    EC_T_VOID  DeleteReportTransfer(EC_T_MBXTFERP** ppTferP);
    /* waits until the master core has handed the transfer back, then deletes it */
    EC_T_VOID  ReturnReportTransfer(EC_T_MBXTFERP** ppTferP, const EC_T_CHAR* szWaitMsg);
    EC_T_VOID  DeleteDeviceAndMaster(EC_T_BOOL bDeinitForConfiguration);
    EC_T_VOID  CleanUpFailedInit(EC_T_BOOL bFirstInitialization);
    /* every client told EC_NOTIFY_CLIENTREGISTRATION_DROPPED and removed */
    EC_T_VOID  DropClients(EC_T_BOOL bDeinitForConfiguration);

    /* ---- helpers of the slave queries (EcIfSlaves.cpp) ---- */
    /* the configured slave of an id, NULL for a bus slave's id */
    CEcSlave*  CfgSlaveById(EC_T_DWORD dwSlaveId) const;
    /* FALSE, with the call's message, for the never-valid id */
    EC_T_BOOL  CheckSlaveId(EC_T_DWORD dwSlaveId, const EC_T_CHAR* szCall);
    /* the configured slave of the id and its bus slave (NULL when it has none), or for a bus slave's id NULL
     * and the bus slave; 0x9811000C when the id names neither */
    EC_T_DWORD SlaveOfId(EC_T_DWORD dwSlaveId, CEcSlave** ppCfgSlave, CEcBusSlave** ppBusSlave) const;
    /* the same, 0x9811010E for a configured slave that is not present */
    EC_T_DWORD PresentSlaveOfId(EC_T_DWORD dwSlaveId, CEcSlave** ppCfgSlave, CEcBusSlave** ppBusSlave) const;
    /* the bus slave of a present configured slave or of a bus slave's id; 0x9811010E, or 0x9811000C when the id
     * names neither or the configured slave has no bus slave */
    EC_T_DWORD PresentBusSlaveOfId(EC_T_DWORD dwSlaveId, CEcBusSlave** ppBusSlave) const;
    /* the bus slave at a station address or auto-increment position, looked up under the topology's lock; with
     * pwStation its station address, read under the same lock (the job task may reuse the record once it is
     * released) */
    CEcBusSlave* BusSlaveAt(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD* pwStation = EC_NULL) const;
    /* the link check and the bus slave of an EEPROM or controller order (with pwStation: its station address, as
     * BusSlaveAt) */
    EC_T_DWORD EEPRomOrderSlave(EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, CEcBusSlave** ppBusSlave,
                                EC_T_WORD* pwStation = EC_NULL) const;
    /* an EEPROM order: queued (bAutoRelease; timeout 0: the order time-out) or waited for and released */
    EC_T_DWORD EEPRomOrder(const EC_T_MCSM_ORDER_CONTEXT* pContext, EC_T_BOOL bAutoRelease, EC_T_DWORD dwTimeout,
                           const EC_T_CHAR* szCall, const EC_T_MCSM_OWNED_OUT* pOut = EC_NULL);
    /* an EEPROM operation's order on the bus slave at that address (the context's bus slave is set): released by
     * itself for a client, else waited for (timeout 0: the order time-out) */
    EC_T_DWORD EEPRomOperationOrder(EC_T_MCSM_ORDER_CONTEXT* pContext, EC_T_BOOL bFixedAddressing,
                                    EC_T_WORD wSlaveAddress, EC_T_BOOL bAutoRelease, EC_T_DWORD dwTimeout,
                                    const EC_T_CHAR* szCall, const EC_T_MCSM_OWNED_OUT* pOut = EC_NULL);
    /* reload and reset: an order with the slave's station address, prepared in the accessor when it runs */
    EC_T_DWORD ControllerOrder(EC_T_BOOL bReset, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_DWORD dwTimeout);

    /* FALSE, with the call's message, before the configuration is applied */
    EC_T_BOOL  IsConfiguredFor(const EC_T_CHAR* szCall);

    /* ---- the controller's hand-over and the jobs kept out for it (EcIfJobs.cpp) ---- */
    EC_T_BOOL  BeginDcmHandOver();
    EC_T_DWORD EndDcmHandOver(EC_T_DWORD dwRes);
    EC_T_DWORD FinishDcmHandOver();
    /* the gate closed, no job inside and none driven by an API thread; FALSE, and everything as it was, when
     * that takes longer than dwTimeout */
    EC_T_BOOL  KeepJobsOut(EC_T_DWORD dwTimeout, EC_T_BOOL* pbGateWasOpen);
    EC_T_VOID  LetJobsIn(EC_T_BOOL bGateWasOpen);

    /* ---- helpers of the register transfers and slave state requests (EcIfRegister.cpp) ---- */
    /* one turn of a blocking wait: the jobs driven while the application's job task does not, then 1 ms */
    EC_T_VOID  DriveJobsWhileInactive();
    /* a state request's wait: dwTimeout and a short grace in which the state machine ends it by its own time-out
     * with a result of its own (not started for EC_WAITINFINITE) */
    static EC_T_VOID StartCallerWait(CEcTimer* poWait, EC_T_DWORD dwTimeout);
    /* TRUE when a blocking wait must end: its time-out elapsed or the instance is being destroyed */
    EC_T_BOOL  BlockingWaitEnds(const CEcTimer& oTimeout) const;
    /* the status of a blocking call whose wait ended before what it waited for: cancelled by the instance's
     * destruction, else timed out */
    EC_T_DWORD EndedWaitStatus() const;
    /* TRUE when the order has finished, with its result (0x98110008 when it was reused meanwhile) */
    EC_T_BOOL  OrderEnded(EC_T_MCSM_ORDER* poMcSmOrder, EC_T_DWORD dwOrderId, EC_T_DWORD* pdwResult);
    EC_T_DWORD RawTferStatus();
    EC_T_DWORD SetSlaveStateEx(EC_T_DWORD dwSlaveId, EC_T_WORD wDeviceState, EC_T_DWORD dwTimeout);
    /* the slave's AL status written to its AL control when it reports an error (queued with dwTimeout 0,
     * else waited for until the error is gone or oTimeout elapses) */
    EC_T_DWORD AcknowledgeSlaveError(CEcSlave* pCfgSlave, EC_T_DWORD dwTimeout, const CEcTimer& oTimeout);
    /* the AL status of the configured slave's bus slave, and whether it reports an error only an acknowledge
     * clears; FALSE when it has none (off the bus) */
    EC_T_BOOL BusSlaveStatus(const CEcSlave* pCfgSlave, EC_T_WORD* pwAlStatus, EC_T_BOOL* pbToAck) const;

    /* ---- helpers of the bus-scan and port orders (EcIfBusScan.cpp) ---- */
    /* the station address of the bus slave and the port whose closing blocks the mismatching node */
    EC_T_DWORD BlockNodeTarget(const EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_WORD* pwTargetAddr, EC_T_WORD* pwPort);
    /* EC_NOWAIT: an auto-release order with dwNoWaitTimeout; else the order waited for (szCall names a failure) */
    EC_T_DWORD RunQueuedPortChanges(EC_T_DWORD dwTimeout, EC_T_DWORD dwNoWaitTimeout, const EC_T_CHAR* szCall);

    CQuorInterface(const CQuorInterface&)            = delete;
    CQuorInterface& operator=(const CQuorInterface&) = delete;
};

/* ---- the instance table (EcIfInstance.cpp) --------------------------------------- */

/* how a lookup holds an instance's lock */
typedef enum _EC_T_IF_HOLD
{
    eIfHold_Read          = 0, /* shared, also beside a rescue scan: a call that only reads the master */
    eIfHold_Exclusive     = 1, /* exclusive, waited for whatever holds the instance (the teardown) */
    eIfHold_Call          = 2, /* shared: 0x98110008 at once while a rescue scan holds the bus */
    eIfHold_CallExclusive = 3, /* exclusive, likewise */
    eIfHold_Bus           = 4  /* the rescue scan's (CEcSharedLock::LockBus) */
} EC_T_IF_HOLD;

class CZentrelInterfaceProvider
{
public:
    static EC_T_DWORD InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
    static EC_T_DWORD DeinitMaster(EC_T_DWORD dwInstanceId);
    /* the instance with its lock held as eHold says, the lock waited for up to dwLockTimeout ms (its status when
     * it is not had); pair with ReleaseMasterInterface and the same eHold */
    static EC_T_DWORD GetMasterInterface(EC_T_DWORD dwInstanceId, CQuorInterface** ppInterface, EC_T_IF_HOLD eHold,
                                         EC_T_DWORD dwLockTimeout = EC_WAITINFINITE);
    /* the instance without any lock: the cyclic and pointer functions and the job-thread notifications */
    static EC_T_DWORD GetMasterInterfaceNoLock(EC_T_DWORD dwInstanceId, CQuorInterface** ppInterface);
    static EC_T_VOID  ReleaseMasterInterface(CQuorInterface* pInterface, EC_T_IF_HOLD eHold);

    static EC_T_VELECATMULTIMASTER S_aMultiMaster[EC_MAX_NUMOF_MASTER_INSTANCES];
    static EC_T_VOID*              S_poMasterListLock;
    static EC_T_DWORD              S_dwMasterListLockCnt;
    static EC_T_BOOL               S_bVersionShown;
};

#endif /* EC_IF_H */
