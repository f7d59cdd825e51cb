/*
 * The record an application creates a master instance with. It is versioned
 * by dwSize, so the field offsets are part of the interface (target offsets
 * in the comments). The master interface keeps one zero-filled 128-byte copy
 * per instance; the master core reads that same copy.
 */
#ifndef EC_INITMASTERPARMS_H
#define EC_INITMASTERPARMS_H

#include "EcType.h"
#include "EcLink.h"

struct _EC_T_OS_PARMS;

typedef struct _EC_T_MASTER_RED_PARMS
{
    EC_T_BOOL  bEnabled;                /* must be FALSE */
    EC_T_WORD  wMasterPdOutSize;
    EC_T_WORD  wMasterPdInSize;
    EC_T_DWORD dwMaxAcycFramesPerCycle;
    EC_T_BOOL  bUpdateSlavePdOut;
    EC_T_BOOL  bUpdateSlavePdIn;
    EC_T_DWORD dwReserved;              /* pads the record to its published 24 bytes */
} EC_T_MASTER_RED_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_MASTER_RED_PARMS, 24);

#define EC_INIT_MASTER_PARMS_SIGNATURE ((EC_T_DWORD)0xAEC3010C)
#define EC_INIT_MASTER_PARMS_MIN_SIZE  ((EC_T_DWORD)84)
#define EC_INIT_MASTER_PARMS_SIZE      ((EC_T_DWORD)128)
#define EC_MAX_ACYC_FRAMES_QUEUED      ((EC_T_DWORD)127)

typedef struct _EC_T_INIT_MASTER_PARMS
{
    EC_T_DWORD              dwSignature;                 /*   0 */
    EC_T_DWORD              dwSize;                      /*   4 */
    struct _EC_T_OS_PARMS*  pOsParms;                    /*   8 */
    EC_T_LINK_PARMS*        pLinkParms;                  /*  12 */
    EC_T_LINK_PARMS*        pLinkParmsRed;               /*  16 */
    EC_T_DWORD              dwBusCycleTimeUsec;          /*  20 */
    EC_T_DWORD              dwMaxBusSlaves;              /*  24 */
    EC_T_DWORD              dwMaxAcycFramesQueued;       /*  28: 1 to 127 */
    EC_T_DWORD              dwAdditionalEoEEndpoints;    /*  32 */
    EC_T_DWORD              dwMaxAcycBytesPerCycle;      /*  36: 0 = derived */
    EC_T_DWORD              dwMaxAcycFramesPerCycle;     /*  40: 0 = derived */
    EC_T_DWORD              dwMaxAcycCmdsPerCycle;       /*  44: 0 = derived */
    EC_T_DWORD              dwMaxSlavesProcessedPerCycle; /* 48 */
    EC_T_DWORD              dwEcatCmdMaxRetries;         /*  52: 0 = 3 */
    EC_T_DWORD              dwEcatCmdTimeout;            /*  56: 0 = derived */
    EC_T_BOOL               bVLANEnable;                 /*  60 */
    EC_T_WORD               wVLANId;                     /*  64 */
    EC_T_BYTE               byVLANPrio;                  /*  66 */
    EC_T_LOG_PARMS          LogParms;                    /*  72 */
    EC_T_MASTER_RED_PARMS   MasterRedParms;              /*  88 */
    EC_T_DWORD              dwMaxS2SMbxSize;             /* 112 */
    EC_T_DWORD              dwMaxQueuedS2SMbxTfer;       /* 116 */
    EC_T_WORD               wMaxSlavesProcessedPerBusScanStep; /* 120 */
    EC_T_WORD               wReserved;                   /* 122 */
    EC_T_DWORD              dwReserved[1];               /* 124 */
} EC_T_INIT_MASTER_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_INIT_MASTER_PARMS, 128);

#endif /* EC_INITMASTERPARMS_H */
