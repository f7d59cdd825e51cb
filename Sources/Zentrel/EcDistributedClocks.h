/*
 * Distributed clocks: the clock machine that finds the reference clock,
 * measures the receive times, works out every slave's propagation delay and
 * system-time offset, writes them and compensates the drift with a burst of
 * time datagrams; the cyclic distribution of the reference time and the
 * sync-window monitoring; and the synchronisation controller it owns (one
 * object per mode). A ring closed by the redundancy device or by junction
 * redundancy is opened for the measurement and closed again after it.
 */
#ifndef EC_DISTRIBUTEDCLOCKS_H
#define EC_DISTRIBUTEDCLOCKS_H

#include "EcConfigTypes.h"
#include "EcDcmBase.h"
#include "EcDcmHandOver.h"
#include "EcError.h"
#include "EcNotification.h"
#include "EcTimer.h"
#include "EcFeatureField.h"
#include "EcSlaveFrame.h"

#include <atomic>

class CZentrel;
class CEcBusSlave;
class CEcSlave;
class CEcDcmMasterRefClock;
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

/* the start-time callback's parameters: the application's context and the cycle's times in, its start time out
 * (0 for none) */
typedef struct _EC_T_DC_SYNCSO_CB_PARM
{
    EC_T_PVOID pvContext;
    EC_T_DWORD dwTimeStamp;
    EC_T_DWORD dwPostTimeStamp;
    EC_T_DWORD dwBusTimeLo;
    EC_T_DWORD dwBusTimeHi;
    EC_T_DWORD dwTimeStampResult;
    EC_T_DWORD dwSyncPeriodLength;
    EC_T_DWORD dwStartSyncTimeLo;
    EC_T_DWORD dwStartSyncTimeHi;
} EC_T_DC_SYNCSO_CB_PARM;

/* the record shared with an application that runs the controller itself: the master writes it between the two
 * counters each stamped cycle; a copy read with both counters equal before and after is consistent. The
 * application writes bDcmCtlInSync and clears bResetRequest. */
typedef struct _EC_T_ACTUALVAL
{
    EC_T_DWORD dwBeginUpdateCnt;
    EC_T_DWORD dwEndUpdateCnt;
    EC_T_DWORD dwBusSyncFrameSendTimeLo;
    EC_T_DWORD dwBusTimeHi;
    EC_T_DWORD dwBusTimeLo;
    EC_T_DWORD dwBusSyncFramePostSendTimeLo;
    EC_T_DWORD dwSyncPulseGridOffsetHi;
    EC_T_DWORD dwSyncPulseGridOffsetLo;
    EC_T_BOOL  bDcmCtlInSync;
    EC_T_DWORD dwSyncPeriodLength;
    EC_T_DWORD dwRes;
    EC_T_DWORD dwLastTimeStampResult;
    EC_T_BOOL  bSlavesInSync;
    EC_T_BOOL  bResetRequest;
} EC_T_ACTUALVAL;
EC_TARGET_SIZE_ASSERT(EC_T_ACTUALVAL, 56);

typedef struct _EC_T_REGISTER_TSRESULTS
{
    EC_T_DWORD              dwHardRealtimeEnabled;
    struct _EC_T_ACTUALVAL* pActualValues;
} EC_T_REGISTER_TSRESULTS;
EC_TARGET_SIZE_ASSERT(EC_T_REGISTER_TSRESULTS, 8);

/* the states of the clock machine; most steps are a group of a first state, _send, _wait and _done */
typedef enum _ECDCSM_T_DCSTATES
{
    ecdcsm_idle = 0,
    ecdcsm_start, ecdcsm_start_wait, ecdcsm_start_done,
    ecdcsm_clearsystimevalues, ecdcsm_clearsystimevalues_send, ecdcsm_clearsystimevalues_wait, ecdcsm_clearsystimevalues_done,
    ecdcsm_reddisableecatevent, ecdcsm_reddisableecatevent_send, ecdcsm_reddisableecatevent_wait, ecdcsm_reddisableecatevent_done,
    ecdcsm_redcloseport, ecdcsm_redcloseport_send, ecdcsm_redcloseport_wait, ecdcsm_redcloseport_done,
    ecdcsm_redrefreshdlstatus, ecdcsm_redrefreshdlstatus_send, ecdcsm_redrefreshdlstatus_wait, ecdcsm_redrefreshdlstatus_done,
    ecdcsm_latchrecvtimes, ecdcsm_latchrecvtimes_wait, ecdcsm_latchrecvtimes_done,
    ecdcsm_readrecvtimes, ecdcsm_readrecvtimes_send, ecdcsm_readrecvtimes_wait, ecdcsm_readrecvtimes_done,
    ecdcsm_redopenport, ecdcsm_redopenport_send, ecdcsm_redopenport_wait, ecdcsm_redopenport_done,
    ecdcsm_redenableecatevent, ecdcsm_redenableecatevent_send, ecdcsm_redenableecatevent_wait, ecdcsm_redenableecatevent_done,
    ecdcsm_calculateportdelays, ecdcsm_calculateportdelays_wait, ecdcsm_calculateportdelays_done,
    ecdcsm_calculatepropagdelays, ecdcsm_calculatepropagdelays_wait, ecdcsm_calculatepropagdelays_done,
    ecdcsm_readreferencetime, ecdcsm_readreferencetime_wait, ecdcsm_readreferencetime_done,
    ecdcsm_writesystimevalues, ecdcsm_writesystimevalues_send, ecdcsm_writesystimevalues_wait, ecdcsm_writesystimevalues_done,
    ecdcsm_writepropagdelays, ecdcsm_writepropagdelays_send, ecdcsm_writepropagdelays_wait, ecdcsm_writepropagdelays_done,
    ecdcsm_configdccontrollers1, ecdcsm_configdccontrollers1_wait, ecdcsm_configdccontrollers1_send, ecdcsm_configdccontrollers1_done,
    ecdcsm_configdccontrollers2, ecdcsm_configdccontrollers2_wait, ecdcsm_configdccontrollers2_send, ecdcsm_configdccontrollers2_done,
    ecdcsm_armwburst, ecdcsm_armwburst_send, ecdcsm_armwburst_wait, ecdcsm_armwburst_done,
    ecdcsm_startbustime64emul, ecdcsm_startbustime64emul_wait, ecdcsm_startbustime64emul_done,
    ecdcsm_dcmreadpulselength, ecdcsm_dcmreadpulselength_wait, ecdcsm_dcmreadpulselength_done,
    ecdcsm_waitforinsync,
    ecdcsm_dcinit, ecdcsm_dctopologychanged, ecdcsm_dccontinuousmeasuring,
    ecdcsm_BCppDummy = 0x7FFFFFFF
} ECDCSM_T_DCSTATES;

/* one request slot of the clock machine */
typedef struct _ECDCSM_REQ
{
    ECDCSM_T_DCSTATES eState;
    EC_T_BOOL         bCancelRequest;
    EC_T_DWORD        dwResult;
    EC_T_BOOL         bUsed;
} ECDCSM_REQ;

/* a datagram of a run that a slave answered without taking it (working counter 0): what it was, to be sent again */
typedef struct _EC_T_DC_REFUSED_CMD
{
    EC_T_BYTE byCmd;
    EC_T_WORD wAdp;
    EC_T_WORD wAdo;
    EC_T_WORD wLen;
    EC_T_BYTE abyData[12];
} EC_T_DC_REFUSED_CMD;

/* one propagation-delay walk along the frame's path */
typedef struct _EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT
{
    CEcBusSlave* pBusSlaveRef;
    CEcBusSlave* pBusSlaveCur;
    EC_T_WORD    wPortInCur;
    CEcBusSlave* pBusSlaveLast;
    EC_T_WORD    wPortOutLast;
    EC_T_BOOL    bBehindBusSlaveRef;
    EC_T_DWORD   dwPropagDelay;
    EC_T_DWORD   dwPropagDelayExtrapolated;
    CEcBusSlave* pBusSlaveEndOfJunctionRed;
    EC_T_DWORD   dwHalfNsCarried; /* 0 or 1: the half nanosecond the last halved cable delay left over */
} EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT;

class CEcDistributedClocks
{
public:
    explicit CEcDistributedClocks(CZentrel* pMaster);
    virtual ~CEcDistributedClocks();

    /* creates the controller of mode Off; 0 or a status */
    EC_T_DWORD InitInstance();

    /* ---- configuration ---- */
    EC_T_DWORD Configure(const EC_T_DC_CONFIGURE* pConfig);
    EC_T_DWORD GetConfig(EC_T_DC_CONFIGURE* pConfig);
    EC_T_VOID  SetDeviationLimit(EC_T_DWORD dwDevLimit);
    EC_T_DWORD GetDeviationLimit() const;
    /* a bus time sample of the reference clock (32-bit samples are widened) */
    EC_T_VOID  SetBusTime(EC_T_UINT64 qwBusTime, EC_T_BOOL bBusTimeAvailable, EC_T_BOOL bBusTime64Bit);
    /* the bus time of the cycle being sent, from the samples */
    EC_T_UINT64 NextBusTime() const;
    /* the next multiple of dwGrid strictly above qwTime (qwTime itself for grid 0) */
    static EC_T_UINT64 NextOnGrid(EC_T_UINT64 qwTime, EC_T_DWORD dwGrid);
    /* continuous delay compensation: switched on and off by the application */
    EC_T_VOID  ContDelayCompEnable(EC_T_BOOL bEnable);

    /* ---- the clock machine ---- */
    /* one step, in the master timer */
    EC_T_VOID  DCStateMachine();
    /* the clock initialisation and topology-changed runs: request (0 or a status), result (0x98110008
     * while it runs), cancel (0, or 0x98110008 while the run ends on it) */
    EC_T_DWORD StartInitDC();
    EC_T_DWORD StartTopologyChanged();
    EC_T_DWORD WaitForStateMachine();
    EC_T_DWORD CancelRequest();
    static const EC_T_CHAR* ESTATESText(ECDCSM_T_DCSTATES eState);

    /* a bus slave about to go back to the topology's pool: no pointer of the clocks keeps it */
    EC_T_VOID RemoveBusSlave(CEcBusSlave* pBusSlave);

    /* results of the invoke ids 0x20100 to 0x201FF */
    EC_T_VOID ProcessResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader);

    /* ---- cyclic clock datagrams, written into the frame being built (pHdr) ---- */
    EC_T_VOID DistributeSystemTimeSend(struct _EC_T_DEVICE_FRAMEDESC* pFrameDesc, EC_T_BOOL bPrevCycleComplete,
                                       EC_T_BOOL bStampJob, EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    EC_T_VOID ShiftSystemTimeSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    EC_T_VOID DistributeMasterTimeSend(CEcDcmMasterRefClock* pMasterRef, ETYPE_EC_CMD_HEADER* pHdr);
    /* station address read, 0 for none */
    EC_T_WORD ReadSystemTimeDifferenceSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    /* their replies */
    EC_T_VOID DistributeSystemTimeProcess(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr);
    EC_T_WORD GetSyncWindowMonitoringFixedAddr();
    /* the system-time difference of the slave the monitoring reads next, signed; 0 without one */
    EC_T_INT  SyncWindowSystemTimeDifference() const;
    EC_T_VOID RefreshSyncWindowMonitoring(EC_T_WORD wStationAddress, EC_T_DWORD dwSystemTimeDifference);

    /* ---- the configuration's clock settings ---- */
    /* the configured slave with that station or auto-increment address becomes the configured
     * reference clock and needs its clock initialised; 0, or EC_E_NOTFOUND (then there is none) */
    EC_T_DWORD SetRefClockFixedAddr(EC_T_WORD wFixedAddr);
    EC_T_DWORD SetRefClockAutoIncAddr(EC_T_WORD wAutoIncAddr);
    /* the configuration holds the bus-shift datagram (APWR 0x0910); 0. The bus-shift controller
     * it asks for comes with the controllers of the other modes. */
    EC_T_DWORD DcmSetBusShiftConfigured();
    /* records the station address of the external-clock slave (an auto-increment address is taken
     * through the configured slaves); 0, or EC_E_NOTFOUND. The external-synchronisation controller
     * it asks for comes with the controllers of the other modes. */
    EC_T_DWORD DcxSetExtClock(EC_T_BOOL bFixedAddress, EC_T_WORD wAddress);
    /* the application's controller choice: the settings of the current mode, or a new controller */
    EC_T_DWORD DcmConfigure(const EC_T_DCM_CONFIG* pConfig);
    /* fnCall's answer from the controller in place, which is not freed while fnCall runs (any API thread); 0
     * without a controller that controls (mode Off), fnCall not called */
    template <class F> EC_T_DWORD WithDcm(F fnCall) const
    {
        return m_oDcmHandOver.Read([&](CEcDcmBase* poDcm, EC_T_DCM_MODE eMode) {
            return ((poDcm == EC_NULL) || (eMode == eDcmMode_Off)) ? (EC_T_DWORD)EC_E_NOERROR : fnCall(poDcm);
        });
    }
    /* the controller's waiting log line, copied into a buffer of this object that outlives any controller: 0,
     * or 0x98110000 when none waits or another thread is taking one; 0 and nothing written in mode Off */
    EC_T_DWORD DcmGetLog(EC_T_CHAR** pszLog);
    /* the controller's adjustment as the job task last left it, read without a lock by an application that asks
     * every cycle: the controller's answer, 0 and nothing written without a controller (mode off) */
    EC_T_DWORD DcmGetAdjust(EC_T_INT* pnAdjustPermil) const;
    /* the external-clock controller's status; 0x9811000E in every other mode */
    EC_T_DWORD DcxGetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax,
                            EC_T_INT64* pnTimeStampDiff);
    /* the application's start-time callback and frame time-stamp function: the current controller takes them, or,
     * when it refuses them, a controller run by the application replaces it; 0x9811000B without callback */
    EC_T_DWORD DcmRegisterDcStartTimeCallback(const EC_T_DC_SYNCSO_REGDESC* pRegDesc);
    EC_T_DWORD DcmRegisterTimeStampCallback(const EC_T_REGISTER_TSPARMS* pParms, EC_T_REGISTER_TSRESULTS* pRes);
    /* the time-stamp function taken from the current controller, as the registrations: offered to the job task
     * while an API call reserved the hand-over; 0x9811000E from a controller that takes none, 0 in mode Off */
    EC_T_DWORD DcmUnregisterTimeStampCallback();
    /* the host time when the reference time was read, into the 8 bytes at pdwTimeStamp */
    static EC_T_DWORD DcmHostTimeStamp(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);
    /* the link layer's own time (its io-control 49); the link's error when it keeps none */
    static EC_T_DWORD LinkHostTime(CZentrel* pMaster, EC_T_UINT64* pqwTime);

    /* ---- reference clocks, delays and offsets ---- */
    EC_T_VOID  LookForRefBusSlaves(CEcBusSlave* pBusSlave);
    EC_T_VOID  CalculatePortDelays(CEcBusSlave* pBusSlave, EC_T_INT nMeasCnt, EC_T_INT nMeasCycles, EC_T_BOOL bCumulate);
    EC_T_VOID  CalculatePropagDelaysPrepare();
    EC_T_VOID  CalculatePropagDelays(EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT* pContext);
    EC_T_VOID  CalculateSystemTimeOffset(CEcBusSlave* pBusSlave);
    EC_T_VOID  PrintPortDelays(CEcBusSlave* pBusSlaveRoot);
    EC_T_VOID  PrintPropagDelays(CEcBusSlave* pBusSlaveRoot);

    EC_T_BOOL    m_bDCInitialized;
    /* initialise the clocks before the slaves go to PREOP */
    EC_T_BOOL    m_bDcInitBeforeSlaveStateChange;
    CZentrel*    m_pMaster;
    EC_T_INT     m_nPortDelaysMeasCycles;
    EC_T_INT     m_nPortDelaysMeasCnt;
    EC_T_BOOL    m_bContinuousMeasuringEnabled;
    EC_T_BOOL    m_bContinuousMeasuringActive;
    CEcTimer     m_oContinuousMeasuringTime;
    EC_T_BOOL    m_bLineBreakAtStart;
    CEcBusSlave* m_pRedBusSlaveRefClock;
    EC_T_SDWORD  m_nRedPropagDelay;
    /* with a line break the redundancy-side reference clock alternately takes the time and hands it on */
    EC_T_BOOL    m_bRedSynchronizeBusTime;
    CEcSlave*    m_pCfgSlaveRefClock;
    CEcBusSlave* m_pBusSlaveRefClock;
    EC_T_BOOL    m_bBusSlaveRefClockFound;
    EC_T_BOOL    m_bBusSlaveRefClockChanged;
    EC_T_BOOL    m_bNoDCSlaveWasConnected;
    /* system time of the bus: the previous and the latest sample, and when the latest was taken */
    EC_T_UINT64  m_qwBusTimeLast;
    EC_T_UINT64  m_qwBusTime;
    EC_T_DWORD   m_dwBusTimeMsecCounter;
    EC_T_INT     m_nDisableEstimationCnt;
    /* cyclic sends of the system time since the latest sample and between the two latest: a lost frame takes
     * no sample, and the time sent is carried over every cycle since, not over one */
    EC_T_DWORD   m_dwBusTimeSendsSince;
    EC_T_DWORD   m_dwBusTimeSendsBetween;
    CEcBusSlave* m_pBusSlaveSystemTimeOffsetRef;
    EC_T_UINT64  m_qwReferenceTimeHost;
    EC_T_UINT64  m_qwReferenceTimeBus;
    EC_T_BOOL    m_bCycDistributionActive;
    EC_T_BOOL    m_bAcycDistributionEnabled;
    EC_T_BOOL    m_bAcycDistributionActive;
    EC_T_DWORD   m_dwBurstTotalLength;
    EC_T_DWORD   m_dwBurstBulk;
    EC_T_BOOL    m_bBulkInLinkLayer;
    EC_T_DWORD   m_dwBurstCycles;
    /* the configuration reads the system-time difference (BRD 0x092C) cyclically */
    EC_T_BOOL    m_bSyncWindowMonitoringConfigured;
    EC_T_BOOL    m_bSyncWindowMonitoringActive;
    CEcBusSlave* m_pBusSlaveSyncWindowMonitoring;
    CEcBusSlave* m_pBusSlaveSyncWindowMonitoringLast;
    EC_T_DWORD   m_dwSystemTimeDifference;
    EC_T_DWORD   m_dwDeviation;
    EC_T_BOOL    m_bDeviationIsNegative;
    CEcTimer     m_oInSyncSettleTime;
    EC_T_DWORD   m_dwInSyncSettleTime;
    /* the monitoring has measured the clocks since they were last set, and the master's millisecond count when it
     * last did: a plain mark, since the cycle sets it with every answer */
    EC_T_BOOL    m_bSyncWindowMeasured;
    EC_T_DWORD   m_dwSyncWindowMeasuredMs;
    EC_T_DWORD   m_dwDeviationLimit;
    EC_T_BOOL    m_bInSync;
    /* a run has started to set the clocks again since the bus last changed under them */
    EC_T_BOOL    m_bClocksSetSinceBusChange;
    /* in-sync monitoring active: a clock slave's PREOP to SAFEOP waits for it */
    EC_T_BOOL    m_bInSyncNotifyActive;
    EC_T_DC_SYNC_NTFY_DESC m_oSlaveSyncNotification;
    EC_T_DWORD   m_dwDcStartTimeGrid;
    /* the safety margin of start times (ns) */
    EC_T_UINT64  m_qwDcStartTimeSafetyNsec;
    EC_T_DCM_MODE m_eDcmMode;
    EC_T_BOOL    m_bBusShiftConfiguredInEni;
    EC_T_BOOL    m_bDcmConfiguredByApp;
    /* the synchronisation controller, owned; never NULL after InitInstance succeeded */
    CEcDcmBase*  m_poDcm;
    /* the controller as the API threads reach it, and the changes they hand to the job task, which uses
     * m_poDcm (in interrupt mode the receive side too, under the master's frame-processing lock) */
    CEcDcmHandOver m_oDcmHandOver;
    /* an application's registration, kept for the job task until the offer of it has ended */
    struct DcmRegistration
    {
        const EC_T_DC_SYNCSO_REGDESC* pRegDesc; /* the start-time callback, or NULL: */
        const EC_T_REGISTER_TSPARMS*  pParms;   /* the time-stamp function */
        EC_T_REGISTER_TSRESULTS*      pRes;
    };
    DcmRegistration m_oDcmRegistration;
    EC_T_DC_SHIFTSYSTIME_DESC m_oDcShiftConfig;
    /* station address of the external-clock slave, 0 for none */
    EC_T_WORD    m_wDcxExtClockFixedAddr;
    /* the controller's answer to an adjustment query (high word) and the adjustment (low word), published after
     * each of its cycles and each change of it */
    std::atomic<EC_T_UINT64> m_qwDcmAdjust;
    /* the log line last handed to the application */
    EC_T_CHAR    m_szDcmLogLine[EC_DCM_LOG_LINE_LEN];
    /* an API thread copies a line into it */
    std::atomic<EC_T_BOOL> m_bDcmLogReading;
    /* the record handed to an application that runs the controller itself: here, as it outlives any controller */
    EC_T_ACTUALVAL m_oDcmActualValues;

    /* ---- the machine's requests and steps ---- */
    ECDCSM_REQ               m_oRequest[2];
    ECDCSM_REQ*              m_pRequest;
    ECDCSM_REQ*              m_pCurRequest;
    ECDCSM_T_DCSTATES        m_eReqState;
    const ECDCSM_T_DCSTATES* m_aCurStateList;
    EC_T_DWORD               m_dwCurStateIdx;
    ECDCSM_T_DCSTATES        m_eCurState;
    EC_T_DWORD               m_dwDCResult;
    ECDCSM_REQ*              m_pDCReqExternal;
    ECDCSM_REQ*              m_pDCReqContinuousMeasuring;
    CEcTimer                 m_oTimeout;
    EC_T_DWORD               m_dwTimeout;
    EC_T_DWORD               m_dwEcatCmdPendingMax;
    EC_T_DWORD               m_dwEcatCmdPending;
    EC_T_DWORD               m_dwEcatCmdSent;
    EC_T_DWORD               m_dwEcatCmdProcessed;
    CEcBusSlave*             m_pBusSlaveCur;
    /* repeats of the current step; a step that keeps failing ends the run */
    EC_T_DWORD               m_dwStepRetries;
    /* station address of the last datagram of the step that was not answered as expected, 0 for none */
    EC_T_WORD                m_wStationNotAnswered;
    /* of the step's current try: datagrams lost on the way, and one a slave answered without taking it; a step that
     * fails with only refusals ends the run with EC_E_SLAVE_ERROR, not as lost frames do */
    EC_T_DWORD               m_dwStepLost       = 0;
    EC_T_BOOL                m_bStepRefused     = EC_FALSE;
    EC_T_DC_REFUSED_CMD      m_oRefusedCmd      = {};
    EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT m_oCalculatePropagDelaysMainContext;
    EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT m_oCalculatePropagDelaysRedContext;
    /* the stamp word of the frame that closes the red port (not written) */
    EC_T_DWORD               m_dwRedClosePortStamp;
    /* the current port step's red-port part has been queued */
    EC_T_BOOL                m_bRedPartQueued;
    /* a DL status read after the ports were closed found one of them still open: the close was lost */
    EC_T_BOOL                m_bRedPortFoundOpen;
    /* how often in a row the ports were closed again for that */
    EC_T_DWORD               m_dwRedCloseRetries;

    /* a time-stamp callback of the frame that closes the red port (context: the master): the master stops
     * using the red line from then on */
    static EC_T_DWORD RedClosePortStamp(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);

    /* the job task's side of a change, between two cycles: an offered controller or configuration put in place */
    EC_T_VOID DcmTakeUp()
    {
        if (m_oDcmHandOver.HasOffer()) {
            TakeUpDcm();
        }
    }
    /* the API side of a change: the offer the job task did not take up put in place at once (the jobs kept out
     * by the caller), or dropped */
    EC_T_VOID  PutDcmOffer();
    EC_T_VOID  DropDcmOffer();
    /* the API side once the offer has been taken up: the replaced controller freed once no API reader is left in
     * it; the answer of the change */
    EC_T_DWORD DcmOfferTakenUp();
    EC_T_VOID  DeleteDcm(CEcDcmBase* poDcm);

private:
    /* a new controller of that mode (initialised, and configured with pConfig when given) replaces the
     * current one; on failure the current one stays */
    EC_T_DWORD InstallDcm(EC_T_DCM_MODE eMode, const EC_T_DCM_CONFIG* pConfig);
    /* the configuration named the external clock's slave */
    EC_T_DWORD DcxInstallFromConfiguration();
    /* poDcm, created and set up, replaces the current controller: offered to the job task while an API call
     * reserved the hand-over, else at once */
    EC_T_VOID  ReplaceDcm(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode);
    /* pfnChange for the current controller (new settings, the application's callbacks): offered to the job task
     * while an API call reserved the hand-over (0 here, the change's answer comes with the take-up), else made at
     * once (its answer) */
    EC_T_DWORD ChangeDcm(EC_PF_DCM_CHANGE pfnChange, EC_T_PVOID pvContext);
    /* poDcm in place of the current controller, which is returned */
    CEcDcmBase* PutDcm(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode);
    EC_T_DWORD ChangeDcmInPlace(EC_PF_DCM_CHANGE pfnChange, EC_T_PVOID pvContext);
    /* the replaced controller freed once no API reader is left in it */
    EC_T_VOID  FreeReplacedDcm(CEcDcmBase* poOld);
    EC_T_VOID  TakeUpDcm();
    /* the controller's cycle, and its adjustment published */
    EC_T_VOID  DcmProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2);
    EC_T_VOID  DcmPublishAdjust();
    /* the answer of a controller that controls */
    EC_T_VOID  PublishAdjustOf(CEcDcmBase* poDcm);
    static EC_T_DWORD RegisterWith(CEcDcmBase* poDcm, EC_T_PVOID pvRegistration);
    static EC_T_DWORD UnregisterFrom(CEcDcmBase* poDcm, EC_T_PVOID pvUnused);
    /* the current controller takes the registration itself */
    EC_T_BOOL  TakesRegistration(const DcmRegistration& oRegistration) const;
    /* the registration of the current controller, or of one run by the application in its place */
    EC_T_DWORD DcmRegister(const EC_T_DC_SYNCSO_REGDESC* pRegDesc, const EC_T_REGISTER_TSPARMS* pParms,
                           EC_T_REGISTER_TSRESULTS* pRes);
    EC_T_DWORD SetRefClock(CEcSlave* pSlave);
    /* the master's or the link's clock is the bus's reference (no slave is) */
    EC_T_BOOL  IsMasterSideRefClock() const
    {
        return ((m_eDcmMode == eDcmMode_MasterRefClock) || (m_eDcmMode == eDcmMode_LinkLayerRefClock)) ? EC_TRUE : EC_FALSE;
    }
    /* the mode works through the cyclic bus-shift datagram of the configuration */
    static EC_T_BOOL NeedsBusShift(EC_T_DCM_MODE eMode)
    {
        return ((eMode == eDcmMode_BusShift) || (eMode == eDcmMode_MasterRefClock) || (eMode == eDcmMode_Dcx)) ? EC_TRUE : EC_FALSE;
    }
    /* the master-reference controller, NULL in the other modes */
    CEcDcmMasterRefClock* MasterRefClock() const;
    EC_T_DWORD RequestState(ECDCSM_T_DCSTATES eState, ECDCSM_REQ** ppReq);
    EC_T_VOID  ReleaseSlot(ECDCSM_REQ* pReq);
    EC_T_VOID  HandleContinuousMeasuring();
    /* runs the current state's action; TRUE: the next state's action runs in the same call */
    EC_T_BOOL  StepState();
    EC_T_VOID  SetState(ECDCSM_T_DCSTATES eState);
    EC_T_VOID  NextState();
    EC_T_VOID  NextStateTo(ECDCSM_T_DCSTATES eState);
    /* the _done checks: FALSE when the run jumped to its end or the step is repeated */
    EC_T_BOOL  DoneChecks(EC_T_BOOL bRetryCheck);
    EC_T_BOOL  AcycDistributionWanted() const;
    /* a failed or cancelled run ends, through the steps that open again the ports it closed */
    EC_T_VOID  AbortRun();
    /* ---- the ring's port steps (closed before the receive times are latched, opened after) ---- */
    /* the red-port part of the port steps runs: red device configured, a slave at its port, no line break */
    EC_T_BOOL    RedSideActive() const;
    CEcBusSlave* RedPortSlave() const;
    EC_T_BOOL    JunctionRedEnabled() const;
    /* the actions of the port steps' states; FALSE: the call ends */
    EC_T_BOOL    RedStepState();
    EC_T_BOOL    RedStepSend();
    /* one port step's datagrams for a slave: its junction ports, or (bRedPart) the red port */
    EC_T_BOOL    RedSendFor(CEcBusSlave* pBusSlave, EC_T_BOOL bRedPart);
    EC_T_BOOL    RedSendEventMask(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart, EC_T_BOOL bEnable);
    EC_T_BOOL    RedSendClose(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart);
    EC_T_BOOL    RedSendOpen(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart);
    EC_T_BOOL    RedSendDlStatusRead(CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL bRedPart);
    /* answers of the port steps (invoke ids 0x20112 and 0x20118); TRUE: counted */
    EC_T_BOOL    RedProcessResult(EC_T_DWORD dwInvokeId, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen,
                                  const EC_T_BYTE* pbyData);
    /* TRUE when the slave's DL status shows every port the run closed at it closed */
    EC_T_BOOL    ClosedPortsShowClosed(const CEcBusSlave* pBusSlave) const;
    /* the red side's propagation delay, from the delays a run measured */
    EC_T_VOID    CalculateRedPropagDelay();
    EC_T_VOID  ResetStepCounters(CEcBusSlave* pWalkFrom);
    /* queues one datagram of the current step; FALSE when the acyclic queue refused it */
    EC_T_BOOL  QueueStepCmd(EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen,
                            const EC_T_VOID* pData);
    /* walks the bus slaves from m_pBusSlaveCur and queues pfnSend's datagram for those pfnWants takes;
     * then goes on to _wait or _done. FALSE: the call ends */
    typedef EC_T_BOOL (CEcDistributedClocks::*PFN_WANTS)(CEcBusSlave* pBusSlave);
    typedef EC_T_BOOL (CEcDistributedClocks::*PFN_SEND)(CEcBusSlave* pBusSlave);
    EC_T_BOOL  WalkAndSend(PFN_WANTS pfnWants, PFN_SEND pfnSend);
    EC_T_BOOL  WaitStep();
    EC_T_BOOL  WantsDcNotInitialized(CEcBusSlave* pBusSlave);
    EC_T_BOOL  WantsClearOrReadBack(CEcBusSlave* pBusSlave);
    EC_T_BOOL  WantsDcInitialized(CEcBusSlave* pBusSlave);
    EC_T_BOOL  WantsRecvTimes(CEcBusSlave* pBusSlave);
    EC_T_BOOL  WantsControllerConfig(CEcBusSlave* pBusSlave);
    EC_T_BOOL  SendClearSysTime(CEcBusSlave* pBusSlave);
    EC_T_BOOL  ReadBackSysTimeValues(CEcBusSlave* pBusSlave, const EC_T_BYTE* pbyData);
    EC_T_BOOL  SendReadRecvTimes(CEcBusSlave* pBusSlave);
    EC_T_BOOL  SendSysTimeValues(CEcBusSlave* pBusSlave);
    EC_T_BOOL  SendPropagDelay(CEcBusSlave* pBusSlave);
    EC_T_BOOL  UsesOwnLoopSettings(const CEcBusSlave* pBusSlave) const;
    EC_T_BOOL  SendFilterDepths(CEcBusSlave* pBusSlave);
    EC_T_BOOL  SendSpeedCounterStart(CEcBusSlave* pBusSlave);
    EC_T_BOOL  SendBurst();
    EC_T_VOID  EndRun();
    EC_T_VOID  WaitForInSync();
    EC_T_VOID  StartOfRun();
    EC_T_VOID  ClearReferences();
    EC_T_BOOL  IsTopologyRun() const;
    EC_T_VOID  SetInSyncState(EC_T_BOOL bInSync);
    /* the clocks are being set again: not in sync until the monitoring finds them back inside the window */
    EC_T_VOID  LeaveInSync();
    /* "in sync" is not kept on clocks the monitoring has not measured for the settle time */
    EC_T_VOID  LeaveInSyncUnmeasured();
    /* the monitoring has measured the clocks now */
    EC_T_VOID  MarkSyncWindowMeasured();
    /* the bus changed under the running clocks and no run has started since to set them again */
    EC_T_BOOL  BusChangedUnderClocks();
    /* the last scan got through: the slaves the clocks are set on are the bus's */
    EC_T_BOOL  SlavesConfirmed() const;
    /* the bus has fallen silent (the topology takes it as every slave gone) */
    EC_T_BOOL  BusSilent() const;
    EC_T_VOID  LogRunFailure();
    /* a datagram a slave answered without taking it */
    EC_T_VOID  KeepRefusedCmd(ETYPE_EC_CMD_HEADER* pEcCmdHeader);
    /* after a failed run for a changed topology, the clocks that kept running get their time again */
    EC_T_VOID  ResumeClocksThatStayed();
    CEcBusSlave* BusSlaveByStation(EC_T_WORD wStation);
    CEcBusSlave* RootBusSlave() const;
    /* a clock slave on the bus runs in SAFEOP or OP */
    EC_T_BOOL    AnyDcClockInUse() const;
    /* the clock whose time the offsets written keep (once the references are looked for) */
    EC_T_VOID    ChooseSystemTimeOffsetRef();
    EC_T_LOG_PARMS* Log() const;

    CEcDistributedClocks(const CEcDistributedClocks&)            = delete;
    CEcDistributedClocks& operator=(const CEcDistributedClocks&) = delete;
};

#endif /* EC_DISTRIBUTEDCLOCKS_H */
