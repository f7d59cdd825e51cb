/*
 * One slot of the master's acyclic frame pool: the frame buffer with its
 * fixed frame index, the descriptors of the datagrams queued in it and the
 * reply timer. The descriptor ECAT_SLAVEFRAME_DESC is the handle that moves
 * between the free, pending and lost queues and the link device's send queue.
 */
#ifndef EC_SLAVEFRAME_H
#define EC_SLAVEFRAME_H

#include "EcFrameTypes.h"
#include "EcMemLog.h"
#include "EcTimer.h"

#define EC_SLAVEFRAME_BUF_LEN   1518
#define EC_SLAVEFRAME_SILENT    ((EC_T_WORD)0xFFFF) /* retry count of a frame whose loss is not reported */
#define EC_MAX_ACYC_CMDS_PER_FRAME 124

/* (context, stamp location) -> status */
typedef EC_T_DWORD (*EC_PF_TIMESTAMP)(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp);

/* one queued datagram */
typedef struct TECAT_SLAVECMD_DESC
{
    EC_T_DWORD            invokeId;
    ECAT_SLAVECMD_CONTEXT oContext;
    ETYPE_EC_CMD_HEADER*  pEcCmdHeader; /* inside the slot's frame buffer */
    EC_T_BYTE             cmd;
    EC_T_BYTE             byIdx;
    EC_T_WORD             ado;
    EC_T_WORD             len;
} ECAT_SLAVECMD_DESC;

class CEcSlaveFrame;

typedef struct _ECAT_SLAVEFRAME_DESC
{
    CEcSlaveFrame*  poEcSlaveFrame;
    EC_T_BOOL       bIgnoreFrameInAcycLimits;
    EC_T_DWORD*     pdwTimeStamp;
    EC_T_PVOID      pvTimeStampCtxt;
    EC_PF_TIMESTAMP pfnTimeStamp;
    EC_T_DWORD*     pdwLastTSResult;
    EC_T_WORD       wTimestampOffset;
    EC_T_WORD       wTimestampSize;
    EC_T_DWORD      dwRepeatCnt;
    EC_T_BOOL       bDontSendOnRed;
} ECAT_SLAVEFRAME_DESC;

class CEcSlaveFrame
{
public:
    CEcSlaveFrame();

    /* allocates the datagram descriptors, unless the slot has a table of that size from before (Renew); 0 or
     * 0x9811000A */
    EC_T_DWORD InitInstance(EC_T_DWORD dwMaxCmdsPerFrame, EC_T_MEMORY_LOGGER* pMLog);
    /* the slot as a new one, but with its datagram table, whose entries are written before they are read */
    EC_T_VOID  Renew();
    /* frees them; the size booked off is the one allocated */
    EC_T_VOID  FreeInstance(EC_T_DWORD dwMaxCmdsPerFrame, EC_T_MEMORY_LOGGER* pMLog);
    /* frees dwNum slots with their tables and the array, and clears the pointer */
    static EC_T_VOID FreeSlots(CEcSlaveFrame*& aoFrames, EC_T_DWORD dwNum, EC_T_MEMORY_LOGGER* pMLog);

    /* EtherCAT frame header length (the datagrams' bytes) */
    EC_T_WORD GetEcatLen() const { return EcFrameHdrGetLen(m_p88A4Header); }

    ECAT_SLAVEFRAME_DESC* m_pSlaveFrameDesc;
    EC_T_BYTE             m_EthernetFrame[EC_SLAVEFRAME_BUF_LEN];
    EC_T_BYTE*            m_p88A4Header;
    ETYPE_EC_CMD_HEADER*  m_pLastEcCmdHeader;
    ECAT_SLAVECMD_DESC*   m_aEcCmdDesc;
    EC_T_DWORD            m_nNumCmdsInFrame;
    EC_T_DWORD            m_nSpace;
    CEcTimer              m_timeout;
    EC_T_WORD             m_retry;
    /* retries the frame was queued with: the retry-generation mark counts
     * transmissions from it */
    EC_T_WORD             m_wRetryStart;
    EC_T_BYTE             m_byEcCmdHeaderIDX;
    /* datagram descriptors allocated: the per-frame limit may be recomputed
     * later, the slot never holds more than this */
    EC_T_DWORD            m_dwCmdDescCapacity;

private:
    CEcSlaveFrame(const CEcSlaveFrame&)            = delete;
    CEcSlaveFrame& operator=(const CEcSlaveFrame&) = delete;
};

/* The slots of a master torn down for a new configuration: the next master takes them when it has as many slots
 * of as many datagrams and builds their state anew in them, so that their buffers and datagram tables are not
 * freed and allocated again; else they are freed. */
typedef struct _EC_T_KEPT_ACYC_FRAMES
{
    CEcSlaveFrame*      aoFrames;
    EC_T_DWORD          dwNumFrames;
    EC_T_DWORD          dwCmdsPerFrame;
    EC_T_MEMORY_LOGGER* pMLog;
} EC_T_KEPT_ACYC_FRAMES;

#endif /* EC_SLAVEFRAME_H */
