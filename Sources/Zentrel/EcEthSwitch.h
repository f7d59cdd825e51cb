/*
 * The EoE virtual switch of a master instance: a pool of frame buffers, an
 * address table that learns behind which port a MAC address lives, the table
 * of connected ports and, optionally, the round of ports for deferred
 * switching. Everything is allocated once at set-up; switching only takes
 * buffers from the pool.
 *
 * Locks (all recursive OS locks): the port table's lock is held around every
 * delivery to a port, so that a port cannot be disconnected (and destroyed)
 * between its look-up and the delivery; the address table and the free list
 * have locks of their own, taken inside it.
 */
#ifndef EC_ETHSWITCH_H
#define EC_ETHSWITCH_H

#include "EcFiFo.h"
#include "EcFrameTypes.h"
#include "EcHashTable.h"
#include "EcMemLog.h"
#include "EcType.h"

class CEthernetPort;

/* frame lengths (Ethernet header included, FCS not) a port takes */
#define SWITCH_FRAME_MIN_LEN   ((EC_T_DWORD)14)
#define SWITCH_FRAME_MAX_LEN   ((EC_T_DWORD)1518)
#define SWITCH_FRAME_BUF_LEN   1536
#define SWITCH_ETH_HEADER_LEN  14

/* one frame buffer: the frame starts with its Ethernet header (destination, source, type) */
typedef struct _SWITCH_DATA_BUFFER
{
    struct _SWITCH_DATA_BUFFER* pNext;      /* link in the free list or in a port queue */
    EC_T_WORD                   nData;      /* frame length in bytes */
    EC_T_DWORD                  nTimeStamp; /* stored by the port that received the frame */
    EC_T_DWORD                  nPort;
    EC_T_BYTE                   abyFrame[SWITCH_FRAME_BUF_LEN];
} SWITCH_DATA_BUFFER;

/* a first-in first-out chain of buffers; the owner serialises access */
class CEcEthFrameQueue
{
public:
    EC_T_VOID PushTail(SWITCH_DATA_BUFFER* p)
    {
        p->pNext = EC_NULL;
        if (m_pTail == EC_NULL) {
            m_pHead = p;
        } else {
            m_pTail->pNext = p;
        }
        m_pTail = p;
        m_dwCount++;
    }
    EC_T_VOID PushHead(SWITCH_DATA_BUFFER* p)
    {
        p->pNext = m_pHead;
        m_pHead  = p;
        if (m_pTail == EC_NULL) {
            m_pTail = p;
        }
        m_dwCount++;
    }
    SWITCH_DATA_BUFFER* PopHead()
    {
        SWITCH_DATA_BUFFER* p = m_pHead;
        if (p != EC_NULL) {
            m_pHead = p->pNext;
            if (m_pHead == EC_NULL) {
                m_pTail = EC_NULL;
            }
            p->pNext = EC_NULL;
            m_dwCount--;
        }
        return p;
    }
    EC_T_BOOL  IsEmpty() const { return (m_pHead == EC_NULL) ? EC_TRUE : EC_FALSE; }
    EC_T_DWORD Count() const { return m_dwCount; }

private:
    SWITCH_DATA_BUFFER* m_pHead   = EC_NULL;
    SWITCH_DATA_BUFFER* m_pTail   = EC_NULL;
    EC_T_DWORD          m_dwCount = 0;
};

/* key of the address table: the bucket is the first four address bytes as a little-endian number */
typedef struct _TETHERNET_ADDRESS
{
    ETHERNET_ADDRESS mac;
    bool operator==(const _TETHERNET_ADDRESS& o) const
    {
        for (EC_T_INT i = 0; i < 6; i++) {
            if (mac.b[i] != o.mac.b[i]) {
                return false;
            }
        }
        return true;
    }
} TETHERNET_ADDRESS;

template <>
inline EC_T_DWORD EcHashKeyValue<TETHERNET_ADDRESS>(const TETHERNET_ADDRESS& key)
{
    const EC_T_BYTE* b = key.mac.b;
    return (EC_T_DWORD)b[0] | ((EC_T_DWORD)b[1] << 8) | ((EC_T_DWORD)b[2] << 16) | ((EC_T_DWORD)b[3] << 24);
}

/* value of the address table (the table's own list of entries, newest first, is the age list) */
typedef struct _SWITCH_MAC_ENTRY
{
    CEthernetPort* ipPort;
    EC_T_DWORD     ttl; /* always 0: nothing ages by time */
} SWITCH_MAC_ENTRY;

class CEcEthSwitch
{
public:
    CEcEthSwitch(EC_T_INT maxPorts, EC_T_INT maxFrames, EC_T_INT maxMACs, EC_T_MEMORY_LOGGER* pMLog);
    ~CEcEthSwitch();
    CEcEthSwitch(const CEcEthSwitch&)            = delete;
    CEcEthSwitch& operator=(const CEcEthSwitch&) = delete;

    /* buffers, tables and (with deferred switching) the port round; 0 or a status, nothing kept on failure */
    EC_T_DWORD InitInstance(EC_T_INT maxPorts, EC_T_INT maxFrames, EC_T_INT maxMACs, EC_T_BOOL bDefferedSwitching);

    /* the first free buffer (0x9811000A and NULL when none); a buffer back to the pool */
    EC_T_DWORD AllocDataDesc(SWITCH_DATA_BUFFER** ppData);
    EC_T_VOID  ReturnDataDesc(SWITCH_DATA_BUFFER* pData);
    /* whether the buffer is one of this pool (an application may hold one of a switch that went) */
    EC_T_BOOL  OwnsBuffer(const SWITCH_DATA_BUFFER* pData) const
    {
        return ((m_pDataBuffer != EC_NULL) && (pData >= m_pDataBuffer) && (pData < m_pDataBuffer + m_dwMaxFrames))
                   ? EC_TRUE
                   : EC_FALSE;
    }

    EC_T_DWORD PortConnect(CEthernetPort* pPort);
    /* the switch is replaced: every port still on it (the application's endpoints, the slaves' went with their
     * slaves) goes over to pSuccessor; the frames waiting at a port stay behind with this pool. A port without a
     * successor, or one the successor has no room for, is told that its switch went */
    EC_T_VOID  HandOverPorts(CEcEthSwitch* pSuccessor);
    /* forgets every learned address and removes the port (0x98110000 when it is not connected) */
    EC_T_DWORD PortDisconnect(CEthernetPort* pPort);

    /* switches one frame now; takes the buffer */
    EC_T_DWORD SwitchFrame(SWITCH_DATA_BUFFER* pData, CEthernetPort* ipSrcPort, EC_T_DWORD prio);
    /* deferred switching: serves up to dwMaxPortsToProcess ports (0: every port once) */
    EC_T_DWORD SwitchFrames(EC_T_DWORD dwMaxPortsToProcess, EC_T_DWORD* pdwNumFramesProcessed);

    EC_T_BOOL           IsDefferedSwitching() const { return m_bDefferedSwitching; }
    EC_T_MEMORY_LOGGER* MemLog() const { return m_pMLog; }
    /* what the switch reports through: its master instance's log parameters (the module's until it has them) */
    EC_T_VOID           SetLogParms(const EC_T_LOG_PARMS* pLogParms) { m_pLogParms = pLogParms; }
    EC_T_DWORD          MaxFrames() const { return m_dwMaxFrames; }
    /* the buffers one port may hold waiting for its owner: the pool shared out among the ports, so that a port
     * whose owner does not read cannot starve the others */
    EC_T_DWORD          PortShare() const { return m_dwPortShare; }
    /* free buffers now, and the fewest there have been */
    EC_T_DWORD          FreeFrames() const;
    EC_T_DWORD          FreeFramesLowWater() const;

    /* the switch of a master instance in the instance table (ids 0 to 11) */
    static EC_T_DWORD    SetInstance(EC_T_DWORD dwInstanceID, CEcEthSwitch* pEthSwitch);
    static CEcEthSwitch* GetInstance(EC_T_DWORD dwInstanceID);
    static CEcEthSwitch* ReleaseInstance(CEcEthSwitch* pEthSwitch) { return pEthSwitch; }

private:
    typedef CHashTableDyn<TETHERNET_ADDRESS, SWITCH_MAC_ENTRY> CMacMap;
    typedef CHashTableDyn<EC_T_UINT64, CEthernetPort*>         CPortMap;

    EC_T_VOID  FreeAll();
    EC_T_VOID  Learn(const EC_T_BYTE* pbySrc, CEthernetPort* ipSrcPort);
    EC_T_BOOL  IsConnectedNoLock(CEthernetPort* pPort) const;
    EC_T_VOID  Flood(SWITCH_DATA_BUFFER* pData, CEthernetPort* ipSrcPort, EC_T_DWORD prio);
    EC_T_VOID  RemoveFromRound(CEthernetPort* pPort);
    static EC_T_UINT64 PortKey(CEthernetPort* pPort) { return (EC_T_UINT64)(uintptr_t)pPort; }

    CEcEthFrameQueue              m_listFreeData;
    EC_T_DWORD                    m_dwFreeLowWater;
    EC_T_VOID*                    m_poMacMapLock;
    CMacMap*                      m_pMacMap;
    EC_T_VOID*                    m_poPortMapLock;
    CPortMap*                     m_pPortMap;
    EC_T_VOID*                    m_poFreeDataLock;
    SWITCH_DATA_BUFFER*           m_pDataBuffer;
    EC_T_DWORD                    m_dwMaxFrames;
    EC_T_DWORD                    m_dwPortShare;
    EC_T_MEMORY_LOGGER*           m_pMLog;
    const EC_T_LOG_PARMS*         m_pLogParms;
    CFiFoListDyn<CEthernetPort*>* m_pDefferedSwitchingPortsFifo;
    EC_T_BOOL                     m_bDefferedSwitching;
};

#endif /* EC_ETHSWITCH_H */
