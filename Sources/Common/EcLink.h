/*
 * Link driver interface: the only road between the master and an Ethernet
 * port. A driver is reached through the function table EC_T_LINK_DRV_DESC that
 * its registration function fills; frames cross as EC_T_LINK_FRAMEDESC.
 *
 * Record sizes quoted below are those of the 32-bit target. On the 64-bit host
 * pointers are wider, so the host compares against sizeof and the target sizes
 * are checked with EC_TARGET_SIZE_ASSERT.
 */
#ifndef EC_LINK_H
#define EC_LINK_H

#include "EcType.h"

/* ---- constants ---------------------------------------------------------- */

#define EC_DRIVER_IDENT_MAXLEN          40

/* Written by the link device into slots 1 and 2 of the table it registers */
#define EC_LINK_DRV_DESC_PATTERN        ((EC_T_DWORD)0x11AADDAA)
#define EC_LINK_DRV_DESC_VERSION        ((EC_T_DWORD)0x00030000)

/* dwSignature of a link parameter block: top 12 bits 0xBA1, bits 16..19 the
 * interface version 3, the rest driver-specific */
#define EC_LINK_PARMS_SIGNATURE_MASK    ((EC_T_DWORD)0xFFFF0000)
#define EC_LINK_PARMS_SIGNATURE_BASE    ((EC_T_DWORD)0xBA130000)
#define EC_LINK_PARMS_SIGNATURE_ICSS    ((EC_T_DWORD)0xBA13CB31)
#define EC_LINK_PARMS_IDENT_ICSS        "ICSS"
#define EC_LINK_PARMS_SIGNATURE_CPSW    ((EC_T_DWORD)0xBA13CAC1)
#define EC_LINK_PARMS_IDENT_CPSW        "CPSW"

/* ---- link io-control codes ---------------------------------------------- */

#define EC_LINKIOCTL_SET_LINKENABLED        ((EC_T_DWORD)12) /* in: 1 byte, 0 off, 1 on, 2 send only, 3 receive only (link device) */
#define EC_LINKIOCTL_REGISTER_FRAME_CLBK    ((EC_T_DWORD)16) /* in: 8 bytes, receive callback then its 32-bit context */
#define EC_LINKIOCTL_CLOSED_FOR_RECONFIG    ((EC_T_DWORD)17) /* device closed for a reconfiguration, port stays open */
#define EC_LINKIOCTL_BULK_IN_LINKLAYER      ((EC_T_DWORD)36) /* can the link layer repeat one frame n times */
#define EC_LINKIOCTL_GET_HOST_TIME          ((EC_T_DWORD)49) /* out: 8 bytes, the driver's current time */
#define EC_LINKIOCTL_FRAMETYPE_CYCLIC       ((EC_T_DWORD)53) /* in: 4 bytes, task id of the cyclic entry */
#define EC_LINKIOCTL_FRAMETYPE_ACYCLIC      ((EC_T_DWORD)54)
#define EC_LINKIOCTL_IS_FRAMETYPE_REQUIRED  ((EC_T_DWORD)55) /* out: EC_T_BOOL */
#define EC_LINKIOCTL_FLUSHFRAMES            ((EC_T_DWORD)56)
#define EC_LINKIOCTL_IS_FLUSHFRAMES_REQUIRED ((EC_T_DWORD)57) /* out: EC_T_BOOL */
#define EC_LINKIOCTL_LINECROSSED_DETECTION  ((EC_T_DWORD)59) /* in: 4 bytes, 1 start, 0 stop */
#define EC_LINKIOCTL_GET_SPEED              ((EC_T_DWORD)60) /* out: 4 bytes little-endian (link device) */

/* ---- enumerations (32-bit) ---------------------------------------------- */

typedef enum _EC_T_LINKMODE
{
    EcLinkMode_UNDEFINED = 0,
    EcLinkMode_INTERRUPT = 1,
    EcLinkMode_POLLING   = 2,
    EcLinkMode_BCppDummy = 0x7FFFFFFF
} EC_T_LINKMODE;

typedef enum _EC_T_LINKSTATUS
{
    eLinkStatus_UNDEFINED    = 0,
    eLinkStatus_OK           = 1,
    eLinkStatus_DISCONNECTED = 2,
    eLinkStatus_HALFDUPLEX   = 3,
    eLinkStatus_BCppDummy    = 0x7FFFFFFF
} EC_T_LINKSTATUS;

typedef enum _EC_T_LINK_ICSS_BOARD
{
    EcLinkIcssBoard_Unsupported = 0,
    EcLinkIcssBoard_am572x      = 1,
    EcLinkIcssBoard_am571x      = 2,
    EcLinkIcssBoard_am3359      = 3,
    EcLinkIcssBoard_BCppDummy   = 0x7FFFFFFF
} EC_T_LINK_ICSS_BOARD;

typedef enum _EC_T_FRAME_TYPE
{
    eFrameType_UNKNOWN                = 0,
    eFrameType_CYCLIC                 = 1,
    eFrameType_ACYCLIC                = 2,
    eFrameType_DEBUG                  = 3,
    eFrameType_CYCLIC_MASTER_MASTER   = 4,
    eFrameType_ACYCLIC_MASTER_MASTER  = 5,
    eFrameType_BCppDummy              = 0x7FFFFFFF
} EC_T_FRAME_TYPE;

/* ---- frame descriptor, io-control and notification buffers -------------- */

typedef EC_T_DWORD (*EC_T_LINK_GETTIMESTAMP)(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);

typedef struct _EC_T_LINK_FRAMEDESC
{
    EC_T_PVOID             pvContext;          /* owner's context (driver-private for driver buffers) */
    EC_T_PBYTE             pbyFrame;           /* destination address first; NULL: no frame */
    EC_T_DWORD             dwSize;             /* without FCS; 0: no frame */
    EC_T_BOOL              bBuffersFollow;     /* receive: the master sets it, a driver that knows clears it when no
                                                * further frame waits, so the master need not poll an empty queue */
    EC_T_DWORD*            pdwTimeStampLo;
    EC_T_DWORD*            pdwTimeStampPostLo;
    EC_T_PVOID             pvTimeStampCtxt;
    EC_T_LINK_GETTIMESTAMP pfnTimeStamp;
    EC_T_DWORD*            pdwLastTSResult;
    EC_T_WORD              wTimestampOffset;   /* position of the stamped datagram in the frame */
    EC_T_WORD              wTimestampSize;
    EC_T_UINT64            qwTimestamp;        /* reserved */
    EC_T_DWORD             dwRepeatCnt;        /* below 2: once; the driver leaves the unsent rest here */
} EC_T_LINK_FRAMEDESC;

typedef struct _EC_T_LINK_IOCTLPARMS
{
    EC_T_PBYTE  pbyInBuf;
    EC_T_DWORD  dwInBufSize;
    EC_T_PBYTE  pbyOutBuf;
    EC_T_DWORD  dwOutBufSize;
    EC_T_DWORD* pdwNumOutData;   /* may be NULL */
} EC_T_LINK_IOCTLPARMS;

typedef struct _EC_T_LINK_NOTIFYPARMS
{
    EC_T_PVOID  pvContext;
    EC_T_PBYTE  pbyInBuf;
    EC_T_DWORD  dwInBufSize;
    EC_T_PBYTE  pbyOutBuf;
    EC_T_DWORD  dwOutBufSize;
    EC_T_DWORD* pdwNumOutData;
} EC_T_LINK_NOTIFYPARMS;

/* ---- link parameter blocks ---------------------------------------------- */

typedef struct _EC_T_LINK_PARMS
{
    EC_T_DWORD     dwSignature;
    EC_T_DWORD     dwSize;                                 /* of the whole driver-specific block */
    EC_T_LOG_PARMS LogParms;
    EC_T_CHAR      szDriverIdent[EC_DRIVER_IDENT_MAXLEN];  /* zero-terminated */
    EC_T_DWORD     dwInstance;                             /* 1-based port number */
    EC_T_LINKMODE  eLinkMode;
    EC_T_DWORD     dwIstPriority;
} EC_T_LINK_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_LINK_PARMS, 80);

typedef EC_T_VOID (*EC_T_LINK_ICSS_TTS_CALLBACK)(EC_T_PVOID pvContext);

/* Packed after the common head: the words after eBoardType are unaligned, so
 * they are only read and written by value. The head keeps its own alignment
 * (callers take its address), which pads the record to 112 bytes on the
 * target. */
#define EC_LINK_PACKED __attribute__((packed))
typedef struct _EC_T_LINK_PARMS_ICSS
{
    EC_T_LINK_PARMS             linkParms;
    EC_T_BYTE                   abyMac[6];
    EC_T_BYTE                   eBoardType;                            /* EC_T_LINK_ICSS_BOARD value */
    EC_T_BOOL                   bMaster EC_LINK_PACKED;
    EC_T_BOOL                   bTts EC_LINK_PACKED;
    EC_T_DWORD                  dwTtsCycleTimeUsec EC_LINK_PACKED;
    EC_T_DWORD                  dwTtsSendTimeUsec EC_LINK_PACKED;
    EC_T_LINK_ICSS_TTS_CALLBACK pfnTtsStartCycle EC_LINK_PACKED;
    EC_T_PVOID                  pvTtsStartCycleContext EC_LINK_PACKED;
} EC_T_LINK_PARMS_ICSS;
#undef EC_LINK_PACKED
EC_TARGET_SIZE_ASSERT(EC_T_LINK_PARMS_ICSS, 112);

/* dwSize of a PRU-ICSS block: 112 on the target */
#define EC_LINK_PARMS_ICSS_SIZE ((EC_T_DWORD)sizeof(EC_T_LINK_PARMS_ICSS))

/* The SoC's common platform switch (CPSW): the application's command line
 * builds this block; no CPSW driver is registered in this firmware. */
typedef enum _EC_T_CPSW_TYPE
{
    eCPSW_AM33XX    = 0,
    eCPSW_AM387X    = 1,
    eCPSW_AM437X    = 2,
    eCPSW_AM57X     = 3,
    eCPSW_BCppDummy = 0x7FFFFFFF
} EC_T_CPSW_TYPE;

typedef enum _EC_T_PHYINTERFACE
{
    ePHY_GMII      = 8,
    ePHY_RGMII     = 32,
    ePHY_BCppDummy = 0x7FFFFFFF
} EC_T_PHYINTERFACE;

typedef struct _EC_T_LINK_PARMS_CPSW
{
    EC_T_LINK_PARMS   linkParms;
    EC_T_CPSW_TYPE    eCpswType;
    EC_T_DWORD        dwPhyAddr;
    EC_T_DWORD        dwPortPrio;                 /* 0 low, 1 high */
    EC_T_BOOL         bMaster;                    /* initialises the switch */
    EC_T_BOOL         bPhyRestartAutoNegotiation;
    EC_T_PHYINTERFACE ePhyInterface;
    EC_T_DWORD        dwRxInterrupt;
    EC_T_BOOL         bNotUseDmaBuffers;
} EC_T_LINK_PARMS_CPSW;
EC_TARGET_SIZE_ASSERT(EC_T_LINK_PARMS_CPSW, 112);

#define EC_LINK_PARMS_CPSW_SIZE ((EC_T_DWORD)sizeof(EC_T_LINK_PARMS_CPSW))

/* Zeroes the common head of a link parameter block and fills it (the driver
 * identifier is cut to 39 characters). */
EC_T_VOID LinkParmsInit(EC_T_LINK_PARMS* pLinkParms, EC_T_DWORD dwSignature, EC_T_DWORD dwSize,
                        const EC_T_CHAR* szDriverIdent, EC_T_DWORD dwInstance, EC_T_LINKMODE eLinkMode,
                        EC_T_DWORD dwIstPriority);

/* ---- driver function table ---------------------------------------------- */

typedef EC_T_DWORD (*EC_T_RECEIVEFRAMECALLBACK)(EC_T_PVOID pvContext, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                                EC_T_BOOL* pbFrameProcessed);
typedef EC_T_DWORD (*EC_T_LINK_NOTIFY)(EC_T_DWORD dwCode, EC_T_LINK_NOTIFYPARMS* pParms);

typedef EC_T_DWORD (*PF_EcLinkOpen)(EC_T_PVOID pvLinkParms, EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback,
                                    EC_T_LINK_NOTIFY pfLinkNotifyCallback, EC_T_PVOID pvContext,
                                    EC_T_PVOID* ppvInstance);
typedef EC_T_DWORD (*PF_EcLinkClose)(EC_T_PVOID pvInstance);
typedef EC_T_DWORD (*PF_EcLinkSendFrame)(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
typedef EC_T_DWORD (*PF_EcLinkSendAndFreeFrame)(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
typedef EC_T_DWORD (*PF_EcLinkRecvFrame)(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
typedef EC_T_DWORD (*PF_EcLinkAllocSendFrame)(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                              EC_T_DWORD dwSize);
typedef EC_T_VOID (*PF_EcLinkFreeSendFrame)(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
typedef EC_T_VOID (*PF_EcLinkFreeRecvFrame)(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc);
typedef EC_T_DWORD (*PF_EcLinkGetEthernetAddress)(EC_T_PVOID pvInstance, EC_T_BYTE* pbyEthernetAddress);
typedef EC_T_LINKSTATUS (*PF_EcLinkGetStatus)(EC_T_PVOID pvInstance);
typedef EC_T_DWORD (*PF_EcLinkGetSpeed)(EC_T_PVOID pvInstance);
typedef EC_T_LINKMODE (*PF_EcLinkGetMode)(EC_T_PVOID pvInstance);
typedef EC_T_DWORD (*PF_EcLinkIoctl)(EC_T_PVOID pvInstance, EC_T_DWORD dwCode, EC_T_LINK_IOCTLPARMS* pParms);

typedef struct _EC_T_LINK_DRV_DESC
{
    EC_T_DWORD                  dwValidationPattern;   /* link device: EC_LINK_DRV_DESC_PATTERN */
    EC_T_DWORD                  dwInterfaceVersion;    /* link device: EC_LINK_DRV_DESC_VERSION */
    EC_T_LOG_PARMS              LogParms;              /* link device: the stack's */
    PF_EcLinkOpen               pfEcLinkOpen;
    PF_EcLinkClose              pfEcLinkClose;
    PF_EcLinkSendFrame          pfEcLinkSendFrame;
    PF_EcLinkSendAndFreeFrame   pfEcLinkSendAndFreeFrame;
    PF_EcLinkSendFrame          pfEcLinkRes1;          /* reserved, NULL */
    PF_EcLinkSendAndFreeFrame   pfEcLinkRes2;          /* reserved, NULL */
    PF_EcLinkRecvFrame          pfEcLinkRecvFrame;
    PF_EcLinkAllocSendFrame     pfEcLinkAllocSendFrame;
    PF_EcLinkFreeSendFrame      pfEcLinkFreeSendFrame;
    PF_EcLinkFreeRecvFrame      pfEcLinkFreeRecvFrame;
    PF_EcLinkGetEthernetAddress pfEcLinkGetEthernetAddress;
    PF_EcLinkGetStatus          pfEcLinkGetStatus;
    PF_EcLinkGetSpeed           pfEcLinkGetSpeed;
    PF_EcLinkGetMode            pfEcLinkGetMode;
    PF_EcLinkIoctl              pfEcLinkIoctl;
    EC_T_PVOID                  pvLinkInstance;        /* link device: what pfEcLinkOpen returned */
} EC_T_LINK_DRV_DESC;
EC_TARGET_SIZE_ASSERT(EC_T_LINK_DRV_DESC, 88);

/* Registration function of a driver: (table, size of the table) -> status */
typedef EC_T_DWORD (*EC_PF_LLREGISTER)(EC_T_LINK_DRV_DESC* pLinkDrvDesc, EC_T_DWORD dwLinkDrvDescSize);

/* Keeps an open link across a reconfiguration; oLinkDrv.dwValidationPattern
 * sits in the four bytes after the driver name. */
typedef struct _EC_T_LINK_DEV_RESTORE_PARAM
{
    EC_T_CHAR          szDriverIdent[EC_DRIVER_IDENT_MAXLEN];
    EC_T_LINK_DRV_DESC oLinkDrv;
} EC_T_LINK_DEV_RESTORE_PARAM;
EC_TARGET_SIZE_ASSERT(EC_T_LINK_DEV_RESTORE_PARAM, 128);

/* ---- helpers ------------------------------------------------------------ */

/* What a device open routine was handed in its one argument */
typedef enum _EC_T_LINK_OPEN_PARM_KIND
{
    eLinkOpenParm_INVALID   = 0,   /* neither form, or both at once: refuse it */
    eLinkOpenParm_LINKPARMS = 1,   /* EC_T_LINK_PARMS (driver-specific block) */
    eLinkOpenParm_RESTORE   = 2,   /* EC_T_LINK_DEV_RESTORE_PARAM */
    eLinkOpenParm_BCppDummy = 0x7FFFFFFF
} EC_T_LINK_OPEN_PARM_KIND;

/* The check every registration function makes before it touches the table:
 * 0 when pLinkDrvDesc is set, dwSize is sizeof(EC_T_LINK_DRV_DESC) (88 on the
 * target), and pattern and version are those of the link device; else
 * EC_E_INVALIDPARM. */
EC_T_DWORD EcLinkCheckDrvDesc(const EC_T_LINK_DRV_DESC* pLinkDrvDesc, EC_T_DWORD dwSize);

/* TRUE for a link parameter signature of this interface (0xBA1, version 3) */
EC_T_BOOL EcLinkIsParmsSignature(EC_T_DWORD dwSignature);

/* Tells a link parameter block from a restore block. A parameter block has
 * the parameter signature and no validation pattern after the first 40 bytes;
 * a restore block has the pattern and no parameter signature in its first
 * word (the start of its driver name). Either way the driver name must be
 * terminated within its 40 characters. Anything else is eLinkOpenParm_INVALID.
 * pvParms must point to at least sizeof(EC_T_LINK_PARMS) readable bytes. */
EC_T_LINK_OPEN_PARM_KIND EcLinkClassifyOpenParm(const EC_T_VOID* pvParms);

#endif /* EC_LINK_H */
