/*
 * The synchronisation controller's PI loop: it places the master's cycle in
 * the bus time (actual value = bus time since the phase reference, modulo the
 * cycle), turns the distance to the set value into a filtered control error
 * and computes an output in per mille of the cycle. The modes decide what the
 * output moves: the bus's system time or the master's timer.
 */
#ifndef EC_DCMCONTROLLER_H
#define EC_DCMCONTROLLER_H

#include "EcAtomicWord.h"
#include "EcDcmBase.h"
#include "EcError.h"

class CZentrel;

#define DCBS_CTL_ERR_RING 11

typedef enum _E_CONTROLLER_STATE
{
    eCtlStateReset     = 0,
    eCtlStateNewOutput = 1
} E_CONTROLLER_STATE;

typedef enum _E_DCBS_CTL_STATUS
{
    eDcBsCtlNotInitialized         = 0,
    eDcBsCtlBusTimeIsZero          = 6,
    eDcBsCtlBusTimeCountsBackwards = 9,
    eDcBsCtlBusTimeDiffTooLow      = 10,
    eDcBsCtlBusTimeDiffTooHigh     = 11,
    eDcBsCtlControllerFailure      = 14,
    eDcBsCtlControllerOk           = 15,
    eDcBsCtlMaxCtlErrorExceeded    = 18,
    eDcBsCtlOk                     = 19,
    eDcBsCtlResetRequest           = 21,
    eDcBsCtlMissingCtlErrorLimit   = 22,
    eDcBsCtlDriftTooHigh           = 23,
    eDcBsCtlBusCycleTimeIsZero     = 24,
    eDcBsCtlStatusCount            = 25
} E_DCBS_CTL_STATUS;

/* controller jobs */
#define DCBS_JOB_RESET      1
#define DCBS_JOB_STEP       2
#define DCBS_JOB_STEP_NEWSV 3

typedef struct _DCBS_CTL_PARAM
{
    EC_T_INT   nJob;
    EC_T_DWORD dwBusCycleTimeNsec;
    EC_T_INT   nGain;
    EC_T_INT   nDriftErrorGain;
    EC_T_INT   nMaxValidVal;
    EC_T_INT   nCtlOutputTotal; /* per mille of the cycle, -100..100 */
    EC_T_INT   nCtlOutputSumComp;
    EC_T_INT   nCtlErrorIntegralNsec;
    EC_T_INT   nCtlErrorNsec;
    EC_T_INT   nCtlErrorFilt;
    EC_T_BOOL  bInitFilter;
    EC_T_INT   nCurrDrift;
    EC_T_INT   nErrCorrDrift;
    /* the drift, drift gain and factor nErrCorrDrift was worked out of */
    EC_T_INT   nErrCorrDriftOf;
    EC_T_INT   nErrCorrGainOf;
    EC_T_INT   nErrCorrKOf;
    EC_T_INT   nSystemDrift;
    EC_T_INT   nCtlErrorPmil; /* tenths of a per mille of the cycle */
    EC_T_BYTE  ECtlState;     /* E_CONTROLLER_STATE */
    EC_T_DWORD dwSkipCounter;
    EC_T_INT   naCtlErrFlt[DCBS_CTL_ERR_RING];
    EC_T_INT   nCtlErrIdx;
    EC_T_INT   nCtlErrFltIdx;
    EC_T_DWORD dwDriftCounter;
    EC_T_BOOL  bCalcDrift;
    EC_T_BOOL  bIncrementOutput;
    EC_T_BOOL  bBuildTotalCtlErr;
    EC_T_INT   nTimerAdjustWaitTickCounter;
    EC_T_INT   nTimerAdjust;
    EC_T_BOOL  bReqAdjustment;
} DCBS_CTL_PARAM;

class CEcDcmController
{
public:
    explicit CEcDcmController(CZentrel* poMaster);

    /* attaches the parameters and sets the controller defaults for the master's cycle */
    EC_T_DWORD Init(DCBS_CTL_PARAM* pCtlparam);
    /* the defaults every mode sets before it configures: gain 2, drift gain 3, spike 5000 ns, the cycle */
    static EC_T_VOID SetDefaults(DCBS_CTL_PARAM* pCtlparam, EC_T_DWORD dwBusCycleTimeNsec);
    EC_T_DWORD Configure(const EC_T_DCM_CONFIG_BUSSHIFT* pConfig);
    EC_T_DWORD GetConfig(EC_T_DCM_CONFIG_BUSSHIFT* pConfig) const;
    EC_T_DWORD Reset();
    /* one cycle with the bus time B (ns) */
    EC_T_DWORD DistributeBusTimeProcess(EC_T_UINT64 qwBusTime);
    EC_T_DWORD ProcessCtlError(EC_T_INT nCtlErrorNsec);
    EC_T_DWORD Controller();
    EC_T_UINT64 CalculateDcStartTimeFirst();
    EC_T_DWORD GetTimerAdjust(EC_T_INT* pnAdjustPermil) const
    {
        if (pnAdjustPermil == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        *pnAdjustPermil = m_pCtlparam->nTimerAdjust;
        return EC_E_NOERROR;
    }
    EC_T_DWORD StatusShow(EC_T_BOOL bnResetCounters);
    /* the log record and, with pszLog, the row; the in-sync flag and first start time are the mode's */
    EC_T_DWORD UpdateLog(EC_T_DCM_LOG* pDcmLog, EC_T_CHAR* pszLog, EC_T_BOOL bDcmInSync, EC_T_UINT64 qwDcStartTime);
    /* the configured set value: offset minus the controller's target */
    EC_T_INT   GetSetVal() const { return (EC_T_INT)(EC_T_DWORD)(m_qwDcStartTimeOffset - (EC_T_UINT64)(EC_T_INT64)m_nSetValNsec); }
    static const EC_T_CHAR* CtlStatusString(EC_T_DWORD dwStatus);
    /* the status code, which API threads read while the cycle writes it */
    EC_T_DWORD StatusCode() const { return EcWordLoadRelaxed(&m_dwStatusCode); }
    EC_T_VOID  SetStatusCode(EC_T_DWORD dwStatus) { EcWordStoreRelaxed(&m_dwStatusCode, dwStatus); }

    CZentrel*       m_poMaster;
    EC_T_DWORD      m_dwStatusCode;
    EC_T_BOOL       m_bResetRequest;
    DCBS_CTL_PARAM* m_pCtlparam;
    EC_T_BOOL       m_bConfigured;
    EC_T_BOOL       m_bSyncToTimerIrq;
    EC_T_INT        m_nSetValNsec;
    EC_T_BOOL       m_bNewSetVal;
    EC_T_INT        m_nActValNsec;
    EC_T_BYTE       m_ECtlStatus;
    EC_T_DWORD      m_adwStatusCnt[eDcBsCtlStatusCount];
    EC_T_UINT64     m_qwBusTimeFirst;
    EC_T_UINT64     m_qwBusTimeLast;
    EC_T_UINT64     m_qwDcStartTimeOffset;
    EC_T_DWORD      m_dwBusCycleCount;
    EC_T_BOOL       m_bCheckBusCycleTime;

private:
    /* the cycle's scales (µs, and the drift correction's factor), worked out again only when the cycle changes */
    EC_T_VOID RefreshScales();
    /* the bodies of ProcessCtlError and Controller, inlined where the cycle calls them: a call of their own costs
     * the cycle more than the copies */
    __attribute__((always_inline)) inline EC_T_DWORD ProcessError(EC_T_INT nCtlErrorNsec);
    __attribute__((always_inline)) inline EC_T_DWORD RunLoop();

    EC_T_DWORD m_dwScaledCycleNsec;
    EC_T_INT   m_nCycleUsec;
    EC_T_INT   m_nKFactor;

    EC_T_VOID SetCtlStatus(E_DCBS_CTL_STATUS eStatus);
    EC_T_VOID ResetLoop();
    EC_T_VOID ResetBlock();
};

#endif /* EC_DCMCONTROLLER_H */
