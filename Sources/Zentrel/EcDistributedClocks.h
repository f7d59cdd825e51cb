/*
 * Distributed clocks. So far the master core only creates the object, routes
 * the replies of the invoke ids 0x20100 to 0x201FF to it, reads whether
 * acyclic system-time distribution runs, hands it the cyclic clock datagrams
 * and, while the configuration is applied, tells it the configured reference
 * clock, the external-clock slave and that the bus shift is configured; the
 * object records these. The clock machine, the reference clock on the bus and
 * the synchronisation controllers (bus shift, external synchronisation) come
 * with the clocks themselves: until then there is never a reference clock on
 * the bus, so the cyclic clock datagrams go out as NOP.
 */
#ifndef EC_DISTRIBUTEDCLOCKS_H
#define EC_DISTRIBUTEDCLOCKS_H

#include "EcConfigTypes.h"
#include "EcFeatureField.h"
#include "EcSlaveFrame.h"

class CZentrel;
class CEcBusSlave;
class CEcSlave;
struct _EC_T_DEVICE_FRAMEDESC;

/* ---- io-control records of the clocks and their controllers; the operations behind them come with the
 * clocks (the records' pointees are declared there) ---- */

/* io-control 0x30010 input */
typedef struct _EC_T_DC_SHIFTSYSTIME_DESC
{
    EC_T_DWORD dwCyclesToShift;
    EC_T_INT   nShiftTime;
} EC_T_DC_SHIFTSYSTIME_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_DC_SHIFTSYSTIME_DESC, 8);

/* io-control 0x30011 input: the start-time safety margin in ns */
typedef struct _EC_T_DC_STARTCYCSAFETY_DESC
{
    EC_T_DWORD dwStartCycSafetyLo;
    EC_T_DWORD dwStartCycSafetyHi;
} EC_T_DC_STARTCYCSAFETY_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_DC_STARTCYCSAFETY_DESC, 8);

/* io-control 0x70003 input: the application's start-time callback */
struct _EC_T_DC_SYNCSO_CB_PARM;
typedef EC_T_DWORD (*EC_T_PFSYNCSO_CB)(struct _EC_T_DC_SYNCSO_CB_PARM* pParm);
typedef struct _EC_T_DC_SYNCSO_REGDESC
{
    struct _EC_T_DC_SYNCSO_CB_PARM* pCallbackParm;
    EC_T_PFSYNCSO_CB                pfnCallback;
} EC_T_DC_SYNCSO_REGDESC;
EC_TARGET_SIZE_ASSERT(EC_T_DC_SYNCSO_REGDESC, 8);

/* io-control 0x70001 input and output: the application's frame time-stamp function */
typedef struct _EC_T_REGISTER_TSPARMS
{
    EC_T_PVOID      pCallerData;
    EC_PF_TIMESTAMP pfTimeStamp;
    EC_T_DWORD      dwUpdateMultiplier;
    EC_T_DWORD      dwEnableHardRealtime;
    EC_T_DWORD      aReserved[10];
} EC_T_REGISTER_TSPARMS;
EC_TARGET_SIZE_ASSERT(EC_T_REGISTER_TSPARMS, 56);

struct _EC_T_ACTUALVAL;
typedef struct _EC_T_REGISTER_TSRESULTS
{
    EC_T_DWORD              dwHardRealtimeEnabled;
    struct _EC_T_ACTUALVAL* pActualValues;
} EC_T_REGISTER_TSRESULTS;
EC_TARGET_SIZE_ASSERT(EC_T_REGISTER_TSRESULTS, 8);

/* io-control 0x70004 output: the controller's last log record, packed */
typedef struct _EC_T_DCM_LOG
{
    EC_T_DWORD  dwMsecCounter;
    EC_T_INT    nCtlSetVal;
    EC_T_UINT64 qwBusTime;
    EC_T_INT    nCtlErrorNsec;
    EC_T_INT    nDrift;
    EC_T_DWORD  dwErrorCode;
    EC_T_BOOL   bDcmInSync;
    EC_T_BOOL   bDcInSync;
    EC_T_UINT64 qwDcStartTime;
    EC_T_INT    nSystemTimeDifference;
} __attribute__((packed)) EC_T_DCM_LOG;
EC_TARGET_SIZE_ASSERT(EC_T_DCM_LOG, 48);

/* synchronisation controller: the operations the acyclic queue and the master state machine call; the
 * controllers come with the clocks */
class CEcDcmBase
{
public:
    virtual ~CEcDcmBase() {}
    virtual EC_T_VOID    SetStatus(EC_T_DWORD dwStatus) = 0;
    /* TRUE when in sync */
    virtual EC_T_BOOL    IsInSync() = 0;
    /* the bus-time reference bus slave, NULL when none */
    virtual CEcBusSlave* GetBusSlaveBusTimeRef() = 0;
    /* the master state machine reached a new logical state (an EC_MASTER_STATE) */
    virtual EC_T_VOID    NotifyMasterStateChange(EC_T_DWORD eMasterState) = 0;
    /* the start time for the slave's sync activation */
    virtual EC_T_UINT64  GetDcStartTimeNext(CEcSlave* pCfgSlave) = 0;
    /* writes the controller's time-stamp function, the controller as context
     * and the address of its last time-stamp result into the outputs given
     * (each may be NULL) */
    virtual EC_T_DWORD GetTimeStampCallback(EC_PF_TIMESTAMP* ppfnTimeStamp, EC_T_PVOID* ppvContext,
                                            EC_T_DWORD** ppdwLastTSResult) = 0;
};

class CEcDistributedClocks
{
public:
    explicit CEcDistributedClocks(CZentrel* pMaster);
    virtual ~CEcDistributedClocks() {}

    /* 0 or a status; the base synchronisation controller comes with the clocks */
    EC_T_DWORD InitInstance();

    /* one step of the clock machine in the master timer; not built yet: steps nothing */
    EC_T_VOID DCStateMachine();
    /* the clock initialisation run: request (0 or a status), its result (0x98110008 while it runs), cancel.
     * Not built yet: the run comes with the clocks, so a request is refused with 0x98110001. */
    EC_T_DWORD StartInitDC();
    /* the clocks of the slaves a topology change brought, as StartInitDC; not built yet either */
    EC_T_DWORD StartTopologyChanged();
    EC_T_DWORD WaitForStateMachine();
    EC_T_VOID  CancelRequest();
    /* a bus slave about to go back to the topology's pool: as reference clock it is dropped and reported
     * absent. The controllers' bus-time reference and the sync-window monitoring come with the clocks. */
    EC_T_VOID RemoveBusSlave(CEcBusSlave* pBusSlave);

    /* results of the invoke ids 0x20100 to 0x201FF */
    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* cyclic clock datagrams, written into the frame being built (pHdr) */
    EC_T_VOID DistributeSystemTimeSend(struct _EC_T_DEVICE_FRAMEDESC* pFrameDesc, EC_T_BOOL bPrevCycleComplete,
                                       EC_T_BOOL bStampJob, EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    EC_T_VOID ShiftSystemTimeSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    /* station address read, 0 for none */
    EC_T_WORD ReadSystemTimeDifferenceSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    /* their replies */
    EC_T_VOID DistributeSystemTimeProcess(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    EC_T_VOID RefreshSyncWindowMonitoring(EC_T_WORD wStationAddress, EC_T_DWORD dwSystemTimeDifference);

    /* the configured slave with that station or auto-increment address becomes the configured
     * reference clock and needs its clock initialised; 0, or EC_E_NOTFOUND (then there is none) */
    EC_T_DWORD SetRefClockFixedAddr(EC_T_WORD wFixedAddr);
    EC_T_DWORD SetRefClockAutoIncAddr(EC_T_WORD wAutoIncAddr);
    /* the configuration holds the bus-shift datagram (APWR 0x0910); 0. The bus-shift controller
     * it asks for comes with the controllers. */
    EC_T_DWORD DcmSetBusShiftConfigured();
    /* records the station address of the external-clock slave (an auto-increment address is taken
     * through the configured slaves); 0, or EC_E_NOTFOUND. The external-synchronisation controller
     * it asks for comes with the controllers. */
    EC_T_DWORD DcxSetExtClock(EC_T_BOOL bFixedAddress, EC_T_WORD wAddress);

    CZentrel*    m_pMaster;
    CEcBusSlave* m_pBusSlaveRefClock;
    CEcSlave*    m_pCfgSlaveRefClock;
    EC_T_BOOL    m_bBusShiftConfiguredInEni;
    /* station address of the external-clock slave, 0 for none */
    EC_T_WORD    m_wDcxExtClockFixedAddr;
    EC_T_BOOL    m_bAcycDistributionActive;
    /* the configuration reads the system-time difference (BRD 0x092C) cyclically */
    EC_T_BOOL    m_bSyncWindowMonitoringConfigured;
    EC_T_BOOL    m_bSyncWindowMonitoringActive;
    /* initialise the clocks before the slaves go to PREOP */
    EC_T_BOOL    m_bDcInitBeforeSlaveStateChange;
    EC_T_BOOL    m_bDCInitialized;
    EC_T_BOOL    m_bInSync;
    /* in-sync monitoring active: a clock slave's PREOP to SAFEOP waits for it */
    EC_T_BOOL    m_bInSyncNotifyActive;
    /* system time of the bus as last read, and the safety margin of start times (ns) */
    EC_T_UINT64  m_qwBusTime;
    EC_T_UINT64  m_qwDcStartTimeSafetyNsec;
    EC_T_DCM_MODE m_eDcmMode;
    /* the synchronisation controller, NULL until the controllers come */
    CEcDcmBase*  m_poDcm;

private:
    EC_T_DWORD SetRefClock(CEcSlave* pSlave);

    CEcDistributedClocks(const CEcDistributedClocks&)            = delete;
    CEcDistributedClocks& operator=(const CEcDistributedClocks&) = delete;
};

#endif /* EC_DISTRIBUTEDCLOCKS_H */
