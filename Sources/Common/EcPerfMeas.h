/*
 * Performance measurement of code sections on the timestamp counter: current,
 * minimum, maximum and a low-pass average per section, shown at most every
 * 2000 ms through the measurement log. A measurement set is used by one thread.
 */
#ifndef EC_PERFMEAS_H
#define EC_PERFMEAS_H

#include "EcType.h"

/* Message function of a set; stored and never called on this platform */
typedef EC_T_VOID (*EC_T_FNMESSAGE)(const EC_T_CHAR* szMessage);

/* One measured section; times in 0.1 us, the average in 1/1600 us */
typedef struct _EC_T_TSC_TIME
{
    EC_T_UINT64 qwStart;    /* counter at start; 0 = never started */
    EC_T_UINT64 qwEnd;      /* counter at the last end */
    EC_T_DWORD  dwCurr;
    EC_T_DWORD  dwMin;
    EC_T_DWORD  dwMax;
    EC_T_DWORD  dwAvg;      /* 160 times the unit of dwCurr */
    EC_T_BOOL   bMeasReset; /* restart min/max/average at the next end */
    EC_T_SDWORD nIntLevel;  /* not used */
} EC_T_TSC_TIME;
EC_TARGET_SIZE_ASSERT(EC_T_TSC_TIME, 40);

typedef struct _EC_T_TSC_MEAS_DESC
{
    EC_T_TSC_TIME* aTscTime;     /* dwNumMeas records, heap */
    EC_T_DWORD     dwNumMeas;
    EC_T_BOOL      bMeasEnabled;
    EC_T_PVOID     pPrivateData; /* the set's display CEcTimer, heap */
    EC_T_FNMESSAGE pfnMessage;
} EC_T_TSC_MEAS_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_TSC_MEAS_DESC, 20);

#define EC_PERF_MEAS_ALL ((EC_T_DWORD)0xFFFFFFFF)

class CPerfMeas
{
public:
    static EC_T_UINT64 s_qw100kHzFrequency; /* counter ticks per 10 us, copied at set-up */
    static EC_T_BOOL   s_bIrqCtlEnabled;    /* stored only */
};

EC_T_VOID      ecatPerfMeasInit(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_UINT64 dwlFreqSet, EC_T_DWORD dwNumMeas,
                                EC_T_FNMESSAGE pfnMessage);
EC_T_VOID      ecatPerfMeasDeinit(EC_T_TSC_MEAS_DESC* pTscMeasDesc);
EC_T_VOID      ecatPerfMeasEnable(EC_T_TSC_MEAS_DESC* pTscMeasDesc);
EC_T_VOID      ecatPerfMeasDisable(EC_T_TSC_MEAS_DESC* pTscMeasDesc);
EC_T_VOID      ecatPerfMeasStart(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex);
EC_T_TSC_TIME* ecatPerfMeasEnd(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex);
EC_T_VOID      ecatPerfMeasReset(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex);
EC_T_VOID      ecatPerfMeasShow(EC_T_TSC_MEAS_DESC* pTscMeasDesc, EC_T_DWORD dwIndex,
                                const EC_T_CHAR* const aszMeasCaption[]);
EC_T_VOID      ecatPerfMeasSetIrqCtlEnabled(EC_T_BOOL bEnabled);

/* Log parameters of the measurement messages (level, callback and context are copied) */
EC_T_VOID SetLogContextEcPerfMeas(const EC_T_LOG_PARMS* pLogParms);

#endif /* EC_PERFMEAS_H */
