/*
 * The application's run record: one instance, shared by the bring-up, the job
 * task, the notification callback and the diagnostic printing.
 */
#ifndef DEMO_THREAD_PARAM_H
#define DEMO_THREAD_PARAM_H

#include <atomic>

#include "EcPerfMeas.h"
#include "EcTimer.h"
#include "EcType.h"

class CEmNotification;

typedef struct _T_DEMO_FLASH_DATA
{
    int        nFlashAddress;
    EC_T_DWORD dwFlashPDOutSize;
    EC_T_DWORD dwFlashPdOffsOut;
    EC_T_DWORD dwFlashTimer;
    EC_T_BYTE  byFlashVal;
} T_DEMO_FLASH_DATA;

typedef struct _T_DEMO_THREAD_PARAM
{
    EC_T_DWORD             dwMasterID; /* master instance, always 0 */
    CEcTimer               oDuration;  /* run-time limit */
    /* handshake between the main task and the job task */
    std::atomic<EC_T_BOOL> bJobThreadRunning;
    std::atomic<EC_T_BOOL> bJobThreadShutdown;
    EC_T_VOID*             pvTimingEvent; /* the bus-cycle event */
    EC_T_VOID*             pvTtsEvent;
    EC_T_DWORD             dwCpuIndex;
    EC_T_LOG_PARMS         LogParms; /* every message of the bring-up, job task and diagnostics */
    int                    nVerbose;
    CEmNotification*       pNotInst;
    EC_T_VOID*             pvApplSpecParm1;
    EC_T_VOID*             pvApplSpecParm2;
    EC_T_DWORD             dwDcmCtlCycleDivider;
    EC_T_BOOL              bDcmCtlInitialized;
    EC_T_DWORD             dwBusCycleTimeUsec;
    EC_T_TSC_MEAS_DESC     TscMeasDesc; /* job-time measurement */
    T_DEMO_FLASH_DATA      FlashData;
    EC_T_BYTE              byDigInputLastVal;
} T_DEMO_THREAD_PARAM;

#endif /* DEMO_THREAD_PARAM_H */
