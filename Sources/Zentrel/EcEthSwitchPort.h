/*
 * One port of the EoE virtual switch (CEthernetPort): frames the switch
 * delivers through the port wait in its send queues (high priority, 4 and
 * above, before low) until the port's owner takes them and hands each back;
 * frames that entered through the port go to the switch at once, or wait in
 * its deferred queue when the switch switches deferred. The port finds its
 * switch by the master instance whenever it needs it.
 */
#ifndef EC_ETHSWITCHPORT_H
#define EC_ETHSWITCHPORT_H

#include "EcEthSwitch.h"

/* hands a frame to the port's owner: 0 taken, 0x98110007 the frame waits in the port's queue */
typedef EC_T_DWORD (*PSendFrameCallback)(EC_T_VOID* pContext, SWITCH_DATA_BUFFER* pData, EC_T_DWORD nData);

#define ETHERNET_PORT_NAME_LEN 30 /* 29 characters and the terminating zero */

class CEthernetPort
{
public:
    CEthernetPort(EC_T_DWORD dwInstanceId, PSendFrameCallback pCallback, EC_T_VOID* pContext,
                  const EC_T_CHAR* szPortName);
    virtual ~CEthernetPort();
    CEthernetPort(const CEthernetPort&)            = delete;
    CEthernetPort& operator=(const CEthernetPort&) = delete;

    /* the two locks, and with a switch its deferred flag and the connection; 0x98110018 without locks */
    EC_T_DWORD InitInstance(CEcEthSwitch* pSwitch);

    /* a buffer for a frame of nData bytes (14 to 1518) */
    EC_T_DWORD AllocSendBuffer(EC_T_DWORD nData, SWITCH_DATA_BUFFER** ppData);
    /* a buffer the owner took and does not send goes back to the pool */
    EC_T_DWORD FreeSendBuffer(SWITCH_DATA_BUFFER* pData);
    /* a frame that entered through this port; the switch takes the buffer (also when the length is refused) */
    EC_T_DWORD SwitchFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio, EC_T_DWORD nTimeStamp, EC_T_DWORD nPort);
    /* delivers a frame out of the port (0 taken, 0x98110008 queued, 0x9811000A dropped: the port holds its share
     * of the pool) */
    virtual EC_T_DWORD SendFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio);

    /* for the owner: the oldest waiting frame, high queue first (NULL while a delivery is in progress) */
    SWITCH_DATA_BUFFER* GetQueuedSendFrame(EC_T_DWORD* pdwPrio);
    /* the owner is done with a frame of GetQueuedSendFrame, sent or dropped */
    EC_T_DWORD          SendFrameComplete(SWITCH_DATA_BUFFER* pData);
    /* the oldest frame of the deferred queue */
    SWITCH_DATA_BUFFER* GetQueuedSwitchFrame();

    /* off the switch; every waiting frame goes back to the pool. The owner of a derived port calls it before the
     * port's destruction starts: until then the switch may call the port's SendFrame */
    EC_T_VOID Disconnect();
    /* called by pSwitch, which goes: every waiting frame back to its pool, and the port keeps nothing of it */
    EC_T_VOID DetachFromSwitch(CEcEthSwitch* pSwitch);
    /* onto pSwitch, taking over its deferred flag; whether the switch took the port */
    EC_T_BOOL AttachToSwitch(CEcEthSwitch* pSwitch);
    /* the port's switch went (the instance ended, or was configured anew without room for the port); the port is
     * detached already */
    virtual EC_T_VOID OnSwitchGone() {}

    const EC_T_CHAR* GetName() const { return m_szPortName; }
    EC_T_BOOL        IsConnected() const { return m_bConnected; }
    EC_T_DWORD       QueuedSendFrames() const;
    /* whether the buffer is of the pool of the switch the port is on (not of one that went) */
    EC_T_BOOL        IsOwnBuffer(const SWITCH_DATA_BUFFER* pData) const
    {
        const CEcEthSwitch* pSwitch = Switch();
        return ((pSwitch != EC_NULL) && pSwitch->OwnsBuffer(pData)) ? EC_TRUE : EC_FALSE;
    }

protected:
    /* the instance's switch, while it is the one the port was set up with (buffers of one pool never go to
     * another, e.g. after the instance was configured anew) */
    CEcEthSwitch* Switch() const
    {
        CEcEthSwitch* pSwitch = CEcEthSwitch::ReleaseInstance(CEcEthSwitch::GetInstance(m_dwInstanceId));
        return (pSwitch == __atomic_load_n(&m_pInitSwitch, __ATOMIC_ACQUIRE)) ? pSwitch : EC_NULL;
    }

private:
    /* 0x98110008 queued; 0x9811000A dropped, its buffer back to pSwitch's pool: the port holds its share already */
    EC_T_DWORD QueueFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio, CEcEthSwitch* pSwitch);
    /* offers the waiting frames, high queue first, to the owner until it answers not ready */
    EC_T_VOID OfferQueued(CEcEthSwitch* pSwitch);
    EC_T_VOID SetSendFrameLocked(EC_T_BOOL bLocked);
    EC_T_VOID ReleaseQueue(CEcEthFrameQueue& oQueue, CEcEthSwitch* pSwitch);

    EC_T_DWORD         m_dwInstanceId;
    CEcEthSwitch*      m_pInitSwitch;
    CEcEthFrameQueue   m_listSendFifoL;
    CEcEthFrameQueue   m_listSendFifoH;
    EC_T_VOID*         m_poSendFifoLock;
    EC_T_VOID*         m_poPendingReceiveLock;
    PSendFrameCallback m_pCallback;
    EC_T_VOID*         m_pContext;
    EC_T_CHAR          m_szPortName[ETHERNET_PORT_NAME_LEN];
    EC_T_BOOL          m_bConnected;
    EC_T_BOOL          m_bDefferedSwitching;
    CEcEthFrameQueue   m_listDefferedSwitchingFifo;
    EC_T_BOOL          m_bSendFrameLocked;
};

#endif /* EC_ETHSWITCHPORT_H */
