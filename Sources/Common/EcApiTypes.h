/*
 * Records that only the exported API uses: the trace-data description and
 * the parameter records of the pass-through server and the ADS adapter,
 * which this master does not provide (their functions answer
 * 0x98110001; the records keep their layouts so that callers compile).
 */
#ifndef EC_APITYPES_H
#define EC_APITYPES_H

#include "EcMailboxCmd.h"
#include "EcType.h"

typedef struct _EC_T_TRACE_DATA_INFO {
    EC_T_BYTE* pbyData;  /* the output image */
    EC_T_DWORD dwOffset; /* of the trace data in it */
    EC_T_WORD  wSize;
} EC_T_TRACE_DATA_INFO;

typedef union _EC_T_IPADDR {
    EC_T_DWORD dwAddr;
    EC_T_BYTE  by[4];
} EC_T_IPADDR;

typedef enum _EC_PTS_STATE {
    ePtsStateNone            = 0,
    ePtsStateNotRunning      = 1,
    ePtsStateRunningDisabled = 2,
    ePtsStateRunningEnabled  = 3,
    ePtsStateBCppDummy       = 0x7FFFFFFF
} EC_PTS_STATE;

typedef struct _EC_T_PTS_SRV_START_PARMS {
    EC_T_IPADDR oIpAddr;
    EC_T_DWORD  dwPtsThreadPriority;
    EC_T_WORD   wPort;
    EC_T_WORD   wReserved;
} EC_T_PTS_SRV_START_PARMS;

typedef struct _EC_T_ADS_ADAPTER_START_PARMS {
    EC_T_DWORD     dwSignature;
    EC_T_DWORD     dwSize;
    EC_T_LOG_PARMS LogParms;
    EC_T_DWORD     dwThreadPriority;
    EC_T_AOE_NETID targetNetID;
    EC_T_WORD      wTargetPort;
    EC_T_WORD      wReserved;
} EC_T_ADS_ADAPTER_START_PARMS;

#endif /* EC_APITYPES_H */
