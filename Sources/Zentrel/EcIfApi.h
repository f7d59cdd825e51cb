/*
 * Records of the master programming interface that an application compiles
 * against: the notification callback and client registration, the user jobs
 * and the master information. Sizes in the comments are those of the 32-bit
 * target.
 */
#ifndef EC_IFAPI_H
#define EC_IFAPI_H

#include "EcInitMasterParms.h"
#include "EcLink.h"
#include "EcMbxStatistics.h"
#include "EcNotification.h"
#include "EcType.h"

#define EC_MAX_NUMOF_MASTER_INSTANCES 12
#define EC_MASTER_VERSION             ((EC_T_DWORD)0x0300010C)

/* ---- clients ------------------------------------------------------------- */

/* a client's notification callback: (code, parameters with the client's context) */
typedef EC_T_DWORD (*EC_PF_NOTIFY)(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

typedef struct _EC_T_REGISTERRESULTS
{
    EC_T_DWORD dwClntId;
    EC_T_BYTE* pbyPDIn;
    EC_T_DWORD dwPDInSize;
    EC_T_BYTE* pbyPDOut;
    EC_T_DWORD dwPDOutSize;
} EC_T_REGISTERRESULTS;
EC_TARGET_SIZE_ASSERT(EC_T_REGISTERRESULTS, 20);

/* io-control 2 input */
typedef struct _EC_T_REGISTERPARMS
{
    EC_T_PVOID   pCallerData;
    EC_PF_NOTIFY pfnNotify;
} EC_T_REGISTERPARMS;

/* ---- io-controls ---------------------------------------------------------- */

typedef struct _EC_T_IOCTLPARMS
{
    EC_T_BYTE*  pbyInBuf;
    EC_T_DWORD  dwInBufSize;
    EC_T_BYTE*  pbyOutBuf;
    EC_T_DWORD  dwOutBufSize;
    EC_T_DWORD* pdwNumOutData; /* output bytes written; may be NULL */
} EC_T_IOCTLPARMS;
EC_TARGET_SIZE_ASSERT(EC_T_IOCTLPARMS, 20);

/* io-control 53 input */
typedef struct _EC_T_SET_NOTIFICATION_ENABLED_PARMS
{
    EC_T_DWORD dwClientId; /* 0: the master's own mask */
    EC_T_DWORD dwCode;     /* a notification code, or 0xFFFFFFFF for all */
    EC_T_DWORD dwEnabled;  /* 0 off, 1 on, 2 back to the default */
} EC_T_SET_NOTIFICATION_ENABLED_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_SET_NOTIFICATION_ENABLED_PARMS, 12);

/* io-control 54 input */
typedef struct _EC_T_GET_NOTIFICATION_ENABLED_PARMS
{
    EC_T_DWORD dwClientId;
    EC_T_DWORD dwCode;
} EC_T_GET_NOTIFICATION_ENABLED_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_GET_NOTIFICATION_ENABLED_PARMS, 8);

/* io-control 10 input: a text for the log (the EtherType bytes are not used) */
typedef struct _EC_T_LINKLAYER_DBG_MSG_DESC
{
    EC_T_BYTE        byEthTypeByte0;
    EC_T_BYTE        byEthTypeByte1;
    EC_T_WORD        wRes;
    const EC_T_CHAR* szMsg;
} EC_T_LINKLAYER_DBG_MSG_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_LINKLAYER_DBG_MSG_DESC, 8);

/* io-control 14 input */
typedef struct _EC_T_SLAVE_LINKMSG_DESC
{
    EC_T_DWORD dwSlaveId; /* 0xFFFFFFFF: every configured slave */
    EC_T_BOOL  bEnableLogging;
} EC_T_SLAVE_LINKMSG_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_SLAVE_LINKMSG_DESC, 8);

/* io-control 16 output */
typedef struct _EC_T_LINKLAYER_MODE_DESC
{
    EC_T_LINKMODE eLinkMode;
    EC_T_LINKMODE eLinkModeRed; /* EcLinkMode_UNDEFINED without a redundant link */
} EC_T_LINKLAYER_MODE_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_LINKLAYER_MODE_DESC, 8);

/* io-control 40 output: the image sizes in bytes, outputs first */
typedef struct _EC_T_MEMREQ_DESC
{
    EC_T_DWORD dwPDOutSize;
    EC_T_DWORD dwPDInSize;
} EC_T_MEMREQ_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_MEMREQ_DESC, 8);

/* io-control 51 input: one entry of the master object dictionary, written with force */
typedef struct _EC_T_MASTEROD_OBJECT_PARMS
{
    EC_T_WORD  wIndex;
    EC_T_BYTE  bySubindex;
    EC_T_BYTE  byReserved;
    EC_T_BYTE* pbyData;
    EC_T_DWORD dwLength;
    EC_T_DWORD dwReserved;
} EC_T_MASTEROD_OBJECT_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_MASTEROD_OBJECT_PARMS, 16);

/* io-control 63 input, packed: the mailbox mask follows the first word directly */
typedef struct _EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS
{
    EC_T_DWORD  dwClearBusDiagnosisCounters;
    EC_T_UINT64 qwMailboxStatisticsClearCounters; /* bit 8p+k: counter k of protocol row p */
    EC_T_DWORD  dwReserved[7];
} __attribute__((packed)) EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS, 40);

/* io-control 0x50016 output, packed */
typedef struct _EC_T_BUS_SLAVE_PORTS_INFO
{
    EC_T_BYTE   byPortDescriptor;
    EC_T_WORD   wDlStatus;
    EC_T_DWORD  adwRecvTime[4];
    EC_T_UINT64 qwRecvTimeProcessingUnit;
    EC_T_BYTE   byReserved;
} __attribute__((packed)) EC_T_BUS_SLAVE_PORTS_INFO;
EC_TARGET_SIZE_ASSERT(EC_T_BUS_SLAVE_PORTS_INFO, 28);

/* io-control 0xFF0004 output: what an application needs to send the cyclic frame itself */
struct _CYCLIC_ENTRY_MGMT_DESC;
typedef struct _EC_T_FAST_MASTER_DESC
{
    EC_T_BYTE*                      pPDOut;
    EC_T_BYTE*                      pPDIn;
    struct _CYCLIC_ENTRY_MGMT_DESC* pCyclicEntryMgmtDesc; /* cyclic entry 0 */
    EC_T_LINK_DRV_DESC*             poLinkDrvDesc;        /* the main link driver's */
    EC_T_WORD                       wNumSendCycFrames;
    EC_T_WORD                       wEtherTypeOffset;
    EC_T_WORD                       wEtherCAT_HeaderOffset;
} EC_T_FAST_MASTER_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_FAST_MASTER_DESC, 24);

/* ---- user jobs ----------------------------------------------------------- */

typedef enum _EC_T_USER_JOB
{
    eUsrJob_Undefined                  = 0,
    eUsrJob_ProcessAllRxFrames         = 1,
    eUsrJob_SendAllCycFrames           = 2,
    eUsrJob_RunMcSm                    = 3,
    eUsrJob_MasterTimer                = 4,
    eUsrJob_FlushQueuedCmds            = 5,
    eUsrJob_SendAcycFrames             = 6,
    eUsrJob_SendCycFramesByTaskId      = 7,
    eUsrJob_MasterTimerMinimal         = 8,
    eUsrJob_ProcessRxFramesByTaskId    = 9,
    eUsrJob_ProcessAcycRxFrames        = 10,
    eUsrJob_SwitchEoeFrames            = 11,
    eUsrJob_StampSendAllCycFrames      = 22,
    eUsrJob_StampSendCycFramesByTaskId = 27,
    eUsrJob_BCppDummy                  = 0x7FFFFFFF
} EC_T_USER_JOB;

typedef union _EC_T_USER_JOB_PARMS
{
    EC_T_BOOL  bAllCycFramesProcessed; /* out of job 1 */
    EC_T_DWORD dwNumFramesSent;        /* out of jobs 2, 22, 6 */
    EC_T_DWORD dwTaskIdToSend;         /* in for jobs 7, 27 */
    struct
    {
        EC_T_BOOL  bCycFramesProcessed; /* out */
        EC_T_DWORD dwTaskId;            /* in */
    } ProcessRxFramesByTaskId;
    struct
    {
        EC_T_DWORD dwMaxPortsToProcess;  /* in */
        EC_T_DWORD dwNumFramesProcessed; /* out */
    } SwitchEoeFrames;
} EC_T_USER_JOB_PARMS;

/* ---- master information ------------------------------------------------------ */

typedef struct _EC_T_BUS_DIAGNOSIS_INFO
{
    EC_T_DWORD dwCRC32ConfigCheckSum;
    EC_T_DWORD dwNumSlavesFound;
    EC_T_DWORD dwNumDCSlavesFound;
    EC_T_DWORD dwNumCfgSlaves;
    EC_T_DWORD dwNumMbxSlaves;
    EC_T_DWORD dwTXFrames;
    EC_T_DWORD dwRXFrames;
    EC_T_DWORD dwLostFrames;
    EC_T_DWORD dwCyclicFrames;
    EC_T_DWORD dwCyclicDatagrams;
    EC_T_DWORD dwAcyclicFrames;
    EC_T_DWORD dwAcyclicDatagrams;
    EC_T_DWORD dwClearCounters;
    EC_T_DWORD dwRes[4];
} EC_T_BUS_DIAGNOSIS_INFO;

typedef struct _EC_T_MAILBOX_STATISTICS
{
    EC_T_STATISTIC_TRANSFER_DUPLEX Aoe;
    EC_T_STATISTIC_TRANSFER_DUPLEX Coe;
    EC_T_STATISTIC_TRANSFER_DUPLEX Eoe;
    EC_T_STATISTIC_TRANSFER_DUPLEX Foe;
    EC_T_STATISTIC_TRANSFER_DUPLEX Soe;
    EC_T_STATISTIC_TRANSFER_DUPLEX Voe;
    EC_T_STATISTIC_TRANSFER_DUPLEX RawMbx;
    EC_T_STATISTIC_TRANSFER_DUPLEX Reserved;
} EC_T_MAILBOX_STATISTICS;

typedef struct _EC_T_MASTER_INFO
{
    EC_T_DWORD              dwMasterVersion;
    EC_T_BUS_DIAGNOSIS_INFO BusDiagnosisInfo;
    EC_T_MAILBOX_STATISTICS MailboxStatistics;
    EC_T_DWORD              adwReserved[32];
} EC_T_MASTER_INFO;

#endif /* EC_IFAPI_H */
