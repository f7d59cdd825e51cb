/*
 * Run-time options of one master instance (the feature field): timeouts,
 * topology and hot-connect modes, mailbox defaults, EEPROM checks of the bus
 * scan, clock configuration, the master's identity, notification masks, the
 * cyclic frame layout and process-data options. The master interface creates
 * it with defaults, the master keeps a copy by value and applies it.
 *
 * The clock, controller and hot-connect records it carries by value are
 * declared here too; their meaning belongs to the distributed clocks and the
 * hot-connect manager.
 */
#ifndef EC_FEATUREFIELD_H
#define EC_FEATUREFIELD_H

#include "EcType.h"
#include "EcMemLog.h"
#include "EcConfigTypes.h"

/* ---- records carried by value ------------------------------------------- */

/* hot-connect mode: low nibble the mode, higher bits options */
typedef enum _EC_T_EHOTCONNECTMODE
{
    echm_unknown     = 0,
    echm_manual      = 1,
    echm_automatic   = 2,
    echm_fullmanual  = 4,
    echm_borderclose = 0x10,
    echm_BCppDummy   = 0x7FFFFFFF
} EC_T_EHOTCONNECTMODE;
/* the mode's nibble */
#define EC_HC_MODE_MASK ((EC_T_DWORD)0x0000000F)

/* distributed-clock configuration; every field 32-bit */
typedef struct _EC_T_DC_CONFIGURE
{
    EC_T_DWORD dwClntId;
    EC_T_DWORD dwTimeout;          /* ms */
    EC_T_DWORD dwDevLimit;         /* exponent n of the deviation limit 2^n - 1 ns */
    EC_T_DWORD dwSettleTime;       /* ms */
    EC_T_DWORD dwTotalBurstLength;
    EC_T_DWORD dwBurstBulk;
    EC_T_BOOL  bBulkInLinkLayer;
    EC_T_BOOL  bAcycDistributionDisabled;
    EC_T_DWORD dwDcStartTimeGrid;  /* ns */
    EC_T_BOOL  bDcInitBeforeSlaveStateChange;
    EC_T_DWORD dwReserved[4];
} EC_T_DC_CONFIGURE;

typedef enum _EC_T_DCM_MODE
{
    eDcmMode_Off               = 0,
    eDcmMode_BusShift          = 1,
    eDcmMode_MasterShift       = 2,
    eDcmMode_LinkLayerRefClock = 3,
    eDcmMode_MasterRefClock    = 4,
    eDcmMode_Dcx               = 5,
    eDcmMode_MasterShiftByApp  = 6,
    eDcmMode_BCppDummy         = 0x7FFFFFFF
} EC_T_DCM_MODE;

/* the application's start-time hook: may write the start time of the slave at wSlaveAddress */
typedef EC_T_DWORD (*EC_PF_DC_STARTTIME_CB)(EC_T_PVOID pvContext, EC_T_WORD wSlaveAddress, EC_T_UINT64* pqwStartTime);
typedef struct _EC_T_DC_STARTTIME_CB_DESC
{
    EC_T_PVOID            pvContext;
    EC_PF_DC_STARTTIME_CB pfnCallback;
} EC_T_DC_STARTTIME_CB_DESC;

/* bus shift: the bus's system time follows the master's timer */
typedef struct _EC_T_DCM_CONFIG_BUSSHIFT
{
    EC_T_INT   nCtlSetVal;         /* ns: delay of the bus's SYNC signal against the master cycle */
    EC_T_INT   nCtlGain;           /* 0: keep */
    EC_T_INT   nCtlDriftErrorGain; /* 0: keep */
    EC_T_INT   nMaxValidVal;       /* ns, 0: keep */
    EC_T_BOOL  bLogEnabled;
    EC_T_DWORD dwInSyncLimit;      /* ns, 0: default */
    EC_T_DWORD dwInSyncSettleTime; /* ms, 0: default */
    EC_T_BOOL  bCtlOff;            /* the output is not applied: the application reads it */
    EC_T_BOOL  bUseDcLoopCtlStdValues;
} EC_T_DCM_CONFIG_BUSSHIFT;

/* master shift: the master's timer follows the bus's reference clock */
typedef struct _EC_T_DCM_CONFIG_MASTERSHIFT
{
    EC_T_INT                  nCtlSetVal;
    EC_T_INT                  nCtlGain;
    EC_T_INT                  nCtlDriftErrorGain;
    EC_T_INT                  nMaxValidVal;
    EC_T_BOOL                 bLogEnabled;
    EC_T_DWORD                dwInSyncLimit;
    EC_T_DWORD                dwInSyncSettleTime;
    EC_T_BOOL                 bCtlOff;
    EC_T_DC_STARTTIME_CB_DESC DcStartTimeCallbackDesc;
} EC_T_DCM_CONFIG_MASTERSHIFT;

/* the master's time is the bus's reference: the controller only watches the bus time against it */
typedef struct _EC_T_DCM_CONFIG_MASTERREFCLOCK
{
    EC_T_INT   nCtlSetVal;
    EC_T_BOOL  bLogEnabled;
    EC_T_DWORD dwInSyncLimit;      /* ns, 0: 10000 */
    EC_T_DWORD dwInSyncSettleTime; /* ms, 0: 2000 */
} EC_T_DCM_CONFIG_MASTERREFCLOCK;

/* the link layer's clock is the bus's reference */
typedef struct _EC_T_DCM_CONFIG_LINKLAYERREFCLOCK
{
    EC_T_INT                  nCtlSetVal;
    EC_T_BOOL                 bLogEnabled;
    EC_T_DC_STARTTIME_CB_DESC DcStartTimeCallbackDesc;
} EC_T_DCM_CONFIG_LINKLAYERREFCLOCK;

/* external clock: a master-shift part keeps the master on the bus, the bus-shift part keeps the bus on the
 * external clock a bridge slave time-stamps; the timeout follows the 16-bit address without padding */
#pragma pack(push, 1)
typedef struct _EC_T_DCM_CONFIG_DCX
{
    EC_T_DCM_CONFIG_MASTERSHIFT MasterShift;
    EC_T_INT                    nCtlSetVal;
    EC_T_INT                    nCtlGain;
    EC_T_INT                    nCtlDriftErrorGain;
    EC_T_INT                    nMaxValidVal;
    EC_T_BOOL                   bLogEnabled; /* also the master-shift part's */
    EC_T_DWORD                  dwInSyncLimit;
    EC_T_DWORD                  dwInSyncSettleTime;
    EC_T_BOOL                   bCtlOff;
    EC_T_WORD                   wExtClockFixedAddr;
    EC_T_DWORD                  dwExtClockTimeout; /* ms */
} EC_T_DCM_CONFIG_DCX;
#pragma pack(pop)

/* synchronisation-controller configuration: the mode and its settings */
typedef struct _EC_T_DCM_CONFIG
{
    EC_T_DCM_MODE eMode;
    union
    {
        EC_T_DCM_CONFIG_BUSSHIFT    BusShift;
        EC_T_DCM_CONFIG_MASTERSHIFT MasterShift;
        EC_T_DCM_CONFIG_LINKLAYERREFCLOCK LinkLayerRefClock;
        EC_T_DCM_CONFIG_MASTERREFCLOCK    MasterRefClock;
        EC_T_DCM_CONFIG_DCX               Dcx;
        EC_T_DWORD                  adwReserved[32];
    } u;
} EC_T_DCM_CONFIG;

typedef enum _EC_T_CYCFRAME_LAYOUT
{
    eCycFrameLayout_STANDARD  = 0,
    eCycFrameLayout_DYNAMIC   = 1,
    eCycFrameLayout_FIXED     = 2,
    eCycFrameLayout_IN_DMA    = 3,
    eCycFrameLayout_BCppDummy = 0x7FFFFFFF
} EC_T_CYCFRAME_LAYOUT;

/* frame logger: (context, flags, frame size, frame) */
typedef EC_T_VOID (*EC_T_PFLOGFRAME_CB)(EC_T_VOID* pvContext, EC_T_DWORD dwLogFlags, EC_T_DWORD dwFrameSize,
                                        EC_T_BYTE* pbyFrame);

/* flags of the frame logger */
#define EC_LOG_FRAME_FLAG_MASTERSTATE_MASK ((EC_T_DWORD)0x0000FFFF)
#define EC_LOG_FRAME_FLAG_ACYC_FRAME       ((EC_T_DWORD)0x00010000)
#define EC_LOG_FRAME_FLAG_DBG_FRAME        ((EC_T_DWORD)0x00020000)
#define EC_LOG_FRAME_FLAG_RED_FRAME        ((EC_T_DWORD)0x00040000)
#define EC_LOG_FRAME_FLAG_ECAT_FRAME       ((EC_T_DWORD)0x00080000) /* received frames only */

/* application callback for received cyclic frames: (task id, context) */
typedef EC_T_VOID (*EC_PF_CYCFRAME_RECV)(EC_T_DWORD dwTaskId, EC_T_VOID* pvContext);

typedef struct _EC_T_CYCFRAME_RX_CBDESC
{
    EC_T_VOID*          pCallbackContext;
    EC_PF_CYCFRAME_RECV pfnCallback;
} EC_T_CYCFRAME_RX_CBDESC;

/* default timeouts set by io-control; 0 takes the default */
typedef struct _EC_T_MASTERDEFAULTTIMEOUTS_DESC
{
    EC_T_DWORD dwMasterStateChange;
    EC_T_DWORD dwInitCmdRetry;
    EC_T_DWORD dwMbxCmd;
    EC_T_DWORD dwMbxPolling;
    EC_T_DWORD dwDcmInSync;
    EC_T_DWORD dwReserved[11];
} EC_T_MASTERDEFAULTTIMEOUTS_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_MASTERDEFAULTTIMEOUTS_DESC, 64);

/* ---- the feature field ----------------------------------------------------- */

#define EC_FF_NUM_READ_EEPROM_ENTRIES  11
#define EC_FF_NUM_CHECK_EEPROM_ENTRIES 5

typedef struct _EC_T_INTFEATUREFIELD_DESC
{
    EC_T_DWORD              dwSBTimeout;
    EC_T_DWORD              dwStateChangeDefaultTimeout;
    EC_T_DWORD              dwHCDetectionTimeout;
    EC_T_BOOL               bSlaveAliasAddressing;
    EC_T_BOOL               bLocksDisabled;
    EC_T_BOOL               bTopologyChangeAutoMode;
    EC_T_DWORD              dwTopologyChangeDelay;
    EC_T_EHOTCONNECTMODE    oHCMode;
    EC_T_BOOL               bNotifyUnexpectedBusSlaves;
    EC_T_DWORD              dwInitCmdRetryTimeout;
    EC_T_DWORD              dwMbxCmdTimeout;
    EC_T_DWORD              dwDefaultMbxPolling;
    EC_T_BOOL               bPdOffsetCompMode;
    EC_T_BOOL               m_abReadEEPROMEntry[EC_FF_NUM_READ_EEPROM_ENTRIES];
    EC_T_BOOL               m_abCheckEEPROMSetByIoctl[EC_FF_NUM_CHECK_EEPROM_ENTRIES];
    EC_T_CHECKEEPROMENTRY   m_aeCheckEEPROMEntry[EC_FF_NUM_CHECK_EEPROM_ENTRIES];
    EC_T_BOOL               bDcDefault;
    EC_T_BOOL               bAddBrdSyncWindowMonitoring;
    EC_T_DC_CONFIGURE       DcConfig;
    EC_T_DCM_CONFIG         DcmConfig;
    EC_T_DWORD              dwDcmInSyncTimeout;
    EC_T_BOOL               bFirstDcSlaveAsRefClock;
    EC_T_WORD               wTraceDataSize;
    EC_T_DWORD              dwSupportedFeatures;
    EC_T_BOOL               bAllSlavesMustReachState;
    EC_T_DWORD              dwNotificationMask;
    EC_T_DWORD              dwFrameResponseErrorNotifyMask;
    EC_T_DWORD              dwVendorID;
    EC_T_DWORD              dwProductcode;
    EC_T_DWORD              dwRevision;
    EC_T_DWORD              dwSerialnumber;
    EC_T_CHAR*              szDevicename;        /* owned by the feature field */
    EC_T_CHAR*              szHardwareversion;   /* owned */
    EC_T_CHAR*              szSoftwareversion;   /* owned */
    EC_T_WORD               wDevicenameSize;
    EC_T_WORD               wHardwareversionSize;
    EC_T_WORD               wSoftwareversionSize;
    EC_T_CYCFRAME_LAYOUT    eCycFrameLayout;
    EC_T_BOOL               bCopyInfoInSendCycFrames;
    EC_T_BOOL               bIgnoreInputsOnWkcError;
    EC_T_BOOL               bZeroInputsOnWkcZero;
    EC_T_BOOL               bAddVarsForSpecificDataTypes;
    EC_T_BOOL               bRedEnhancedLineCrossedDetectionEnabled;
    EC_T_BOOL               bErrorOnLineBreak;
    EC_T_BOOL               bErrorOnLineCrossed;
    EC_T_BOOL               bNotifyNotConnectedPortA;
    EC_T_BOOL               bNotifyUnexpectedConnectedPort;
    EC_T_BOOL               bJunctionRedundancyEnabled;
    EC_T_BOOL               bAutoAckAlStatusError;
    EC_T_BOOL               bAutoAdjustCycCmdWkc;
    EC_T_BOOL               bGenEniAssignEepromBackToEcat;
    EC_T_BOOL               bOnlyProcDataInImage;
    EC_T_DWORD              dwBlockNodeTimeout;
    EC_T_BOOL               bSplittedFrameProcessing;
    EC_T_BOOL               bAdjustCycFramesAfterslavesStateChange;
    EC_T_BOOL               bEoeDeferredSwitching;
    EC_T_PFLOGFRAME_CB      pvLogFrameCallBack;
    EC_T_VOID*              pvLogFrameCallBackContext;
    EC_T_BOOL               bNewBusSlavesToInit;
    EC_T_CYCFRAME_RX_CBDESC oCycFrameRxCallbackDesc;
} EC_T_INTFEATUREFIELD_DESC;

/* defaults shared by the feature field and the default-timeouts io-control */
#define EC_FF_DEFAULT_STATECHANGE_TIMEOUT   ((EC_T_DWORD)20000)
#define EC_FF_DEFAULT_INITCMD_RETRY_TIMEOUT ((EC_T_DWORD)10)
#define EC_FF_DEFAULT_MBXCMD_TIMEOUT        ((EC_T_DWORD)0x80002710) /* top bit: a default */
#define EC_FF_DEFAULT_MBX_POLLING           ((EC_T_DWORD)10)
#define EC_FF_DEFAULT_DCM_INSYNC_TIMEOUT    ((EC_T_DWORD)0xFFFFFFFF) /* no wait */
#define EC_FF_DEFAULT_NOTIFICATION_MASK     ((EC_T_DWORD)0x1F7EFF54)
#define EC_FF_DEFAULT_RSPERR_NOTIFY_MASK    ((EC_T_DWORD)0xFFFFFF7F)

/* The values a master holds before any feature field is applied. */
EC_T_VOID EcFeatureFieldSetCtorDefaults(EC_T_INTFEATUREFIELD_DESC* pFeatures);

/* Copies the five default timeouts from the descriptor; a zero value (or all
 * of them without a descriptor) takes its default. */
EC_T_VOID EcFeatureFieldSetDefaultTimeouts(EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                           const EC_T_MASTERDEFAULTTIMEOUTS_DESC* pDefaultTimeoutsDesc);

#endif /* EC_FEATUREFIELD_H */
