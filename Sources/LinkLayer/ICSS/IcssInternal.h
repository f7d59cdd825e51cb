/*
 * Internals of the PRU-ICSS link driver: the board's address map, the driver
 * instance, the queue bookkeeping shared with the PRU Ethernet firmware, and
 * the start-up and queue functions the driver entries call.
 */
#ifndef ICSS_INTERNAL_H
#define ICSS_INTERNAL_H

#include "EcLink.h"
#include "EcType.h"
#include "LinkOsLayer.h"

/* ---- address map ------------------------------------------------------- */

typedef struct _ICSS_IO_ADDRESS
{
    EC_T_DWORD dwPhys;  /* 0: bank not present */
    EC_T_DWORD dwSize;
    EC_T_DWORD dwVirt;  /* what the driver accesses after mapping */
} ICSS_IO_ADDRESS;

typedef struct _ICSS_PRU_CONFIGURATION
{
    ICSS_IO_ADDRESS iram;
    ICSS_IO_ADDRESS control;
    ICSS_IO_ADDRESS dram;
    EC_T_DWORD      dwPhyPortAddr;
    EC_T_DWORD      dwTtsIrqCrossbarInput;
    EC_T_DWORD      dwTtsIrqCrossbarInstance;
    EC_T_DWORD      dwTtsMpuIrqLine;
    EC_T_BOOL       bMaster;
} ICSS_PRU_CONFIGURATION;

typedef struct _ICSS_PRUSS_CONFIGURATION
{
    ICSS_PRU_CONFIGURATION pru[2];
    ICSS_IO_ADDRESS interruptController;
    ICSS_IO_ADDRESS cfg;
    ICSS_IO_ADDRESS iep;
    ICSS_IO_ADDRESS miiRtCfg;
    ICSS_IO_ADDRESS mdio;
    ICSS_IO_ADDRESS shrdram2;
    ICSS_IO_ADDRESS l3ocmc;
} ICSS_PRUSS_CONFIGURATION;

typedef struct _ICSS_PRCM_MODULE_DATA
{
    const EC_T_CHAR* pszName;
    EC_T_DWORD dwModuleClkCtrlOffset;
    EC_T_DWORD dwModuleModeValue;
    EC_T_DWORD dwParentDomainClkstCtrlOffset;
    EC_T_DWORD dwWaitClockMask;
} ICSS_PRCM_MODULE_DATA;

typedef struct _ICSS_GPIOMODULE_DATA
{
    ICSS_PRCM_MODULE_DATA prcm;
    ICSS_IO_ADDRESS io;
} ICSS_GPIOMODULE_DATA;

typedef struct _ICSS_BOARD_CONFIGURATION
{
    ICSS_PRUSS_CONFIGURATION pruss[2];
    ICSS_GPIOMODULE_DATA mpuGpio2;
    ICSS_GPIOMODULE_DATA mpuGpio3;
    ICSS_GPIOMODULE_DATA mpuGpio5;
    ICSS_IO_ADDRESS mpuScm;
    ICSS_IO_ADDRESS cmCore;
} ICSS_BOARD_CONFIGURATION;

typedef struct _GPIO_PINMUX_INFORMATION
{
    EC_T_DWORD dwInstance;
    EC_T_DWORD dwPin;
    EC_T_DWORD dwPinMux;   /* pad register offset in the control module, 0: leave the pad alone */
    const ICSS_PRCM_MODULE_DATA* pGpioPrcm;
    EC_T_DWORD dwGpioVirtAddr;
} GPIO_PINMUX_INFORMATION;

/* ---- queues ------------------------------------------------------------ */

typedef struct _ICSS_QUEUE_INFORMATION
{
    EC_T_WORD wBufferOffset;           /* first block in the on-chip RAM */
    EC_T_WORD wBdTableOffset;          /* first descriptor */
    EC_T_WORD wQueueDescriptorsOffset; /* the queue descriptor */
    EC_T_WORD wBdTableEndOffset;       /* first offset after the descriptor table */
} ICSS_QUEUE_INFORMATION;

/* ---- receive pool and instance ------------------------------------------ */

#define ICSS_POOL_BUFFER_COUNT 32
#define ICSS_POOL_BUFFER_SIZE  1536

typedef struct _LinkLayerBuffers
{
    EC_T_DWORD m_dwBufferCount;
    EC_T_DWORD m_dwBufferSize;
    EC_T_DWORD m_dwBufferIdx;
    EC_T_BOOL* m_pUsedFlag;
    EC_T_BYTE* m_pFirstBuffer;
} LinkLayerBuffers;

typedef struct _ICSS_INSTANCE_INTERNAL
{
    EC_T_BYTE                 eBoardType;
    LinkLayerBuffers          memoryPool;
    ICSS_BOARD_CONFIGURATION  platform;
    ICSS_PRU_CONFIGURATION*   pPru;
    ICSS_PRUSS_CONFIGURATION* pPruss;
    EC_T_DWORD                dwPrussNum;
    EC_T_DWORD                dwPruNum;
    EC_T_BYTE                 abyMac[6];
    EC_T_BOOL                 bLink;
    ICSS_QUEUE_INFORMATION    receiveQueue[2];
    ICSS_QUEUE_INFORMATION    sendQueue[4];
    EC_T_LINKOS_CONTEXT*      pvLinkOsContext;
    EC_T_BOOL                 bCyclicFramesMode;
    EC_T_LINKOS_IRQ_PARM      ttsIrq;
    EC_T_LINK_PARMS_ICSS      oInitParms;
    EC_T_BOOL                 bTtsIrqInstalled; /* the close removes it before freeing the instance */
    EC_T_DWORD                dwRxDropped;      /* received frames too big for a pool buffer, or broken descriptors */
    EC_T_BOOL                 bSendOverflow;    /* send queue 1 holds frames that queue 0 had no room for */
    EC_T_BOOL                 bPortClaimed;     /* the port is this instance's in the board's port table */
} ICSS_INSTANCE_INTERNAL;
typedef ICSS_INSTANCE_INTERNAL ICSS_ADAPTER_INTERNAL;

static inline const EC_T_LOG_PARMS* IcssLogParms(const ICSS_ADAPTER_INTERNAL* pAdapter)
{
    return &pAdapter->oInitParms.linkParms.LogParms;
}

/* ---- hardware start-up --------------------------------------------------- */

EC_T_BOOL ICSS_MapIoMemory(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_VOID ICSS_UnmapIoMemory(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_BOOL ICSS_InitializePruss(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_BOOL ICSS_InitializePru(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_VOID ICSS_HaltPru(ICSS_ADAPTER_INTERNAL* pAdapter);
/* takes a waiting link event: the link as the MDIO block reports it now, passed on to the firmware
 * (ICSS_UpdatePortLinkStatus, IcssLinkStatus.h, asks whether one waits) */
EC_T_BOOL ICSS_TakeLinkEvent(ICSS_ADAPTER_INTERNAL* pAdapter);

/* ---- queues, frames, time-triggered send --------------------------------- */

EC_T_VOID  ICSS_FIRMWARE_InitializeReceiveQueues(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_VOID  ICSS_FIRMWARE_InitializeSendQueues(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_DWORD ICSS_SendPacket(ICSS_ADAPTER_INTERNAL* pAdapter, const EC_T_BYTE* pbyFrame, EC_T_DWORD dwLength);
EC_T_DWORD ICSS_ReceiveGetPendingPacketSize(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_DWORD ICSS_ReceivePacket(ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_BYTE* pbyBuffer, EC_T_DWORD dwBufferSize,
                              EC_T_BOOL* pbMore);

/* The next waiting frame, found once and then taken or dropped without
 * looking for it again (the driver owns the read offsets, so it stays). */
typedef struct _ICSS_RX_PENDING
{
    EC_T_INT   iQueue;   /* -1: none */
    EC_T_DWORD dwRead;   /* its descriptor */
    EC_T_DWORD dwWrite;  /* the queue's write offset when it was found */
    EC_T_DWORD dwLength;
} ICSS_RX_PENDING;
/* skips empty descriptors as ICSS_ReceiveGetPendingPacketSize does; FALSE when no frame waits */
EC_T_BOOL  ICSS_ReceiveNextPending(ICSS_ADAPTER_INTERNAL* pAdapter, ICSS_RX_PENDING* pNext);
/* copies the frame as ICSS_ReceivePacket does; pbMore may be NULL */
EC_T_DWORD ICSS_ReceivePendingPacket(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext, EC_T_BYTE* pbyBuffer,
                                     EC_T_DWORD dwBufferSize, EC_T_BOOL* pbMore);
EC_T_VOID  ICSS_ReceiveDropPending(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext);
/* copies pNext's frame into pbyBuffer (the caller made sure it holds it) and takes it off its queue;
 * TRUE when either receive queue holds another: its own queue is judged by the write offset read when
 * the frame was found, so only the queue after it is read again (a frame written meanwhile is found by
 * the next poll, as one written just after this answer would be) */
EC_T_BOOL  ICSS_ReceiveTakePending(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext, EC_T_BYTE* pbyBuffer);
EC_T_VOID  ICSS_FIRMWARE_ConfigureTTS(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_BOOL  ICSS_FIRMWARE_RemoveTTSIrq(ICSS_ADAPTER_INTERNAL* pAdapter);
EC_T_DWORD TxTtsIsr(EC_T_PVOID pvAdapter);

/* Memory layout shared with the firmware (offsets within their banks). */
#define ICSS_DRAM_LINK_BYTE       0x1F9E
#define ICSS_DRAM_LINK_BYTE2      0x1F98
#define ICSS_DRAM_PORT_SPEED      0x1F94
#define ICSS_DRAM_MAC_ADDR        0x1FA2
#define ICSS_DRAM_TTS_SETTINGS    0x1E98

#endif /* ICSS_INTERNAL_H */
