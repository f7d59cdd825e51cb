/*
 * Moves frames both ways between the virtual switch and the owner of one port, and settles who
 * holds each buffer on the way. An entering frame goes from AllocSendBuffer to SwitchFrame, then
 * to the switch or into the deferred queue for GetQueuedSwitchFrame. A leaving frame goes from
 * SendFrame to the owner's callback, or waits until OfferQueued offers it again or the owner pulls
 * it with GetQueuedSendFrame and ends with SendFrameComplete. One lock guards the three queues, a
 * second one serialises deliveries. InitInstance creates both, so it must succeed before frames
 * move.
 */
#include "EcEthSwitchPort.h"

#include <string.h>

#include "EcError.h"
#include "EcOs.h"

namespace {

EC_T_BOOL IsFrameLength(EC_T_DWORD nData)
{
    return ((nData >= SWITCH_FRAME_MIN_LEN) && (nData <= SWITCH_FRAME_MAX_LEN)) ? EC_TRUE : EC_FALSE;
}

} // namespace

CEthernetPort::CEthernetPort(EC_T_DWORD dwInstanceId, PSendFrameCallback pCallback, EC_T_VOID* pContext,
                             const EC_T_CHAR* szPortName)
    : m_dwInstanceId(dwInstanceId), m_pInitSwitch(EC_NULL), m_poSendFifoLock(EC_NULL), m_poPendingReceiveLock(EC_NULL),
      m_pCallback(pCallback), m_pContext(pContext), m_bConnected(EC_FALSE), m_bDefferedSwitching(EC_FALSE),
      m_bSendFrameLocked(EC_FALSE)
{
    m_szPortName[0] = '\0';
    if (szPortName != EC_NULL) {
        // strncpy leaves a long name unterminated, hence the explicit zero after it: a name of 35
        // characters is cut to its first 29.
        strncpy(m_szPortName, szPortName, ETHERNET_PORT_NAME_LEN - 1);
        m_szPortName[ETHERNET_PORT_NAME_LEN - 1] = '\0';
    }
}

CEthernetPort::~CEthernetPort()
{
    // Must come before the locks are deleted, since emptying the queues takes the send queue lock.
    Disconnect();
    if (m_poSendFifoLock != EC_NULL) {
        OsDeleteLock(m_poSendFifoLock);
    }
    if (m_poPendingReceiveLock != EC_NULL) {
        OsDeleteLock(m_poPendingReceiveLock);
    }
}

EC_T_DWORD CEthernetPort::InitInstance(CEcEthSwitch* pSwitch)
{
    m_poSendFifoLock       = OsCreateLockTyped(eLockType_SPIN);
    m_poPendingReceiveLock = OsCreateLockTyped(eLockType_SPIN);
    if ((m_poSendFifoLock == EC_NULL) || (m_poPendingReceiveLock == EC_NULL)) {
        if (m_poSendFifoLock != EC_NULL) {
            OsDeleteLock(m_poSendFifoLock);
        }
        if (m_poPendingReceiveLock != EC_NULL) {
            OsDeleteLock(m_poPendingReceiveLock);
        }
        // Cleared so that the destructor does not delete them again and Disconnect sees a port
        // that was never set up.
        m_poSendFifoLock       = EC_NULL;
        m_poPendingReceiveLock = EC_NULL;
        return EC_E_LOCK_CREATE_FAILED;
    }
    if (pSwitch != EC_NULL) {
        // A switch that refuses the port does not make the call fail; IsConnected tells the
        // result.
        AttachToSwitch(pSwitch);
    }
    return EC_E_NOERROR;
}

EC_T_BOOL CEthernetPort::AttachToSwitch(CEcEthSwitch* pSwitch)
{
    // Stored before PortConnect, because Switch() answers null until this pointer matches the
    // instance's switch.
    __atomic_store_n(&m_pInitSwitch, pSwitch, __ATOMIC_RELEASE);
    m_bDefferedSwitching = pSwitch->IsDefferedSwitching();
    m_bConnected         = (pSwitch->PortConnect(this) == EC_E_NOERROR) ? EC_TRUE : EC_FALSE;
    return m_bConnected;
}

EC_T_VOID CEthernetPort::DetachFromSwitch(CEcEthSwitch* pSwitch)
{
    // The queues are emptied and the pointer cleared under one hold of the lock, so no other queue
    // user sees a half-detached port.
    OsLock(m_poSendFifoLock);
    ReleaseQueue(m_listDefferedSwitchingFifo, pSwitch);
    ReleaseQueue(m_listSendFifoL, pSwitch);
    ReleaseQueue(m_listSendFifoH, pSwitch);
    m_bConnected = EC_FALSE;
    __atomic_store_n(&m_pInitSwitch, (CEcEthSwitch*)EC_NULL, __ATOMIC_RELEASE);
    OsUnlock(m_poSendFifoLock);
}

EC_T_DWORD CEthernetPort::AllocSendBuffer(EC_T_DWORD nData, SWITCH_DATA_BUFFER** ppData)
{
    *ppData = EC_NULL;
    // Tested before a buffer is drawn, so a refusal leaves the pool untouched; accepted lengths
    // also fit the 16-bit nData.
    if (!IsFrameLength(nData)) {
        return EC_E_INVALIDSIZE;
    }
    CEcEthSwitch* pSwitch = Switch();
    if (pSwitch == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    const EC_T_DWORD dwRes = pSwitch->AllocDataDesc(ppData);
    if (dwRes == EC_E_NOERROR) {
        (*ppData)->nData = (EC_T_WORD)nData;
    }
    return dwRes;
}

EC_T_DWORD CEthernetPort::FreeSendBuffer(SWITCH_DATA_BUFFER* pData)
{
    CEcEthSwitch* pSwitch = Switch();
    if (pSwitch == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    pSwitch->ReturnDataDesc(pData);
    return EC_E_NOERROR;
}

EC_T_DWORD CEthernetPort::SwitchFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio, EC_T_DWORD nTimeStamp,
                                      EC_T_DWORD nPort)
{
    CEcEthSwitch* pSwitch = Switch();
    if (pSwitch == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    if (!IsFrameLength(pData->nData)) {
        /* a refused frame is not lost to the pool */
        pSwitch->ReturnDataDesc(pData);
        return EC_E_INVALIDSIZE;
    }
    pData->nTimeStamp = nTimeStamp;
    pData->nPort      = nPort;
    if (m_bDefferedSwitching) {
        OsLock(m_poSendFifoLock);
        m_listDefferedSwitchingFifo.PushTail(pData);
        OsUnlock(m_poSendFifoLock);
        return EC_E_NOERROR;
    }
    return pSwitch->SwitchFrame(pData, this, prio);
}

// Both queues count against one limit: with a port share of 8, five low and three high frames make
// the next one drop, whatever its priority. The counts are read directly because QueuedSendFrames
// would take the held lock again.
EC_T_DWORD CEthernetPort::QueueFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio, CEcEthSwitch* pSwitch)
{
    OsLock(m_poSendFifoLock);
    const EC_T_BOOL bFull =
        ((pSwitch != EC_NULL) && (m_listSendFifoL.Count() + m_listSendFifoH.Count() >= pSwitch->PortShare()))
            ? EC_TRUE
            : EC_FALSE;
    if (!bFull) {
        ((prio < 4) ? m_listSendFifoL : m_listSendFifoH).PushTail(pData);
    }
    OsUnlock(m_poSendFifoLock);
    if (bFull) {
        pSwitch->ReturnDataDesc(pData);
        return EC_E_NOMEMORY;
    }
    return EC_E_BUSY;
}

// Each round picks the queue anew, so low frames get their turn once the high queue is empty. With
// A high and B, C low, an owner that takes A and B but is not ready for C leaves C waiting. The
// callback runs with the queue lock held, so a callback using GetQueuedSendFrame or
// QueuedSendFrames would ask for that lock again.
EC_T_VOID CEthernetPort::OfferQueued(CEcEthSwitch* pSwitch)
{
    OsLock(m_poSendFifoLock);
    for (;;) {
        CEcEthFrameQueue&   oQueue = m_listSendFifoH.IsEmpty() ? m_listSendFifoL : m_listSendFifoH;
        SWITCH_DATA_BUFFER* pData  = oQueue.PopHead();
        if (pData == EC_NULL) {
            break;
        }
        if (m_pCallback(m_pContext, pData, pData->nData) == EC_E_NOTREADY) {
            // Back at the head, not the tail, so the frame keeps its place before younger ones.
            oQueue.PushHead(pData);
            break;
        }
        /* taken (or refused for good): the buffer is free again */
        pSwitch->ReturnDataDesc(pData);
    }
    OsUnlock(m_poSendFifoLock);
}

EC_T_VOID CEthernetPort::SetSendFrameLocked(EC_T_BOOL bLocked)
{
    /* the owner reads the mark under the queue lock */
    OsLock(m_poSendFifoLock);
    m_bSendFrameLocked = bLocked;
    OsUnlock(m_poSendFifoLock);
}

EC_T_DWORD CEthernetPort::SendFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio)
{
    // Held for the whole delivery, so two callers cannot interleave their frames; it is taken
    // before the queue lock, and that order must stay.
    OsLock(m_poPendingReceiveLock);
    CEcEthSwitch* pSwitch = Switch();
    EC_T_DWORD    dwRes   = EC_E_BUSY;
    if ((pSwitch == EC_NULL) || m_bSendFrameLocked) {
        const EC_T_DWORD dwQueued = QueueFrame(pData, prio, pSwitch);
        dwRes                     = (pSwitch == EC_NULL) ? EC_E_INVALIDSTATE : dwQueued;
    } else {
        // While the mark is set GetQueuedSendFrame returns null, so the owner cannot pull frames
        // that are just being offered.
        SetSendFrameLocked(EC_TRUE);
        OfferQueued(pSwitch);
        // Older frames still wait, so the new one joins them instead of overtaking through a
        // direct callback.
        if (QueuedSendFrames() != 0) {
            dwRes = QueueFrame(pData, prio, pSwitch);
        } else if (m_pCallback(m_pContext, pData, pData->nData) == EC_E_NOTREADY) {
            dwRes = QueueFrame(pData, prio, pSwitch);
        } else {
            // The buffer returns to the pool as soon as the callback has answered, so the owner
            // must be finished with it by then.
            pSwitch->ReturnDataDesc(pData);
            dwRes = EC_E_NOERROR;
        }
        SetSendFrameLocked(EC_FALSE);
    }
    OsUnlock(m_poPendingReceiveLock);
    return dwRes;
}

// The priority reported is that of the queue, not of the frame: one sent with 6 comes back as 4,
// one sent with 2 as 0. While a delivery holds the mark, *pdwPrio stays unwritten.
SWITCH_DATA_BUFFER* CEthernetPort::GetQueuedSendFrame(EC_T_DWORD* pdwPrio)
{
    SWITCH_DATA_BUFFER* pData = EC_NULL;
    OsLock(m_poSendFifoLock);
    if (!m_bSendFrameLocked) {
        pData = m_listSendFifoH.PopHead();
        if (pdwPrio != EC_NULL) {
            *pdwPrio = 4;
        }
        if (pData == EC_NULL) {
            pData = m_listSendFifoL.PopHead();
            if (pdwPrio != EC_NULL) {
                *pdwPrio = 0;
            }
        }
    }
    OsUnlock(m_poSendFifoLock);
    return pData;
}

// Uses the moment to offer waiting frames again; busy means that some are still left afterwards.
EC_T_DWORD CEthernetPort::SendFrameComplete(SWITCH_DATA_BUFFER* pData)
{
    CEcEthSwitch* pSwitch = Switch();
    if (pSwitch == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    pSwitch->ReturnDataDesc(pData);
    OfferQueued(pSwitch);
    return (QueuedSendFrames() == 0) ? EC_E_NOERROR : EC_E_BUSY;
}

SWITCH_DATA_BUFFER* CEthernetPort::GetQueuedSwitchFrame()
{
    OsLock(m_poSendFifoLock);
    SWITCH_DATA_BUFFER* pData = m_listDefferedSwitchingFifo.PopHead();
    OsUnlock(m_poSendFifoLock);
    return pData;
}

EC_T_DWORD CEthernetPort::QueuedSendFrames() const
{
    OsLock(m_poSendFifoLock);
    const EC_T_DWORD dwCount = m_listSendFifoL.Count() + m_listSendFifoH.Count();
    OsUnlock(m_poSendFifoLock);
    return dwCount;
}

// The caller holds the queue lock. Without a switch the entries are only unlinked, as there is no
// pool to return them to.
EC_T_VOID CEthernetPort::ReleaseQueue(CEcEthFrameQueue& oQueue, CEcEthSwitch* pSwitch)
{
    for (SWITCH_DATA_BUFFER* pData = oQueue.PopHead(); pData != EC_NULL; pData = oQueue.PopHead()) {
        if (pSwitch != EC_NULL) {
            pSwitch->ReturnDataDesc(pData);
        }
    }
}

EC_T_VOID CEthernetPort::Disconnect()
{
    if (m_poSendFifoLock == EC_NULL) {
        return; /* never initialised */
    }
    /* the switch the port is on, whichever is the instance's now: a switch takes its ports off when it goes */
    CEcEthSwitch* pSwitch = __atomic_load_n(&m_pInitSwitch, __ATOMIC_ACQUIRE);
    // Leaves the switch before the queues are emptied. A second call, such as the destructor's
    // after the owner's, skips this step because m_bConnected is already false.
    if (m_bConnected && (pSwitch != EC_NULL)) {
        pSwitch->PortDisconnect(this);
    }
    m_bConnected = EC_FALSE;
    /* without a switch the buffers went with it (its going emptied the queues) */
    OsLock(m_poSendFifoLock);
    ReleaseQueue(m_listDefferedSwitchingFifo, pSwitch);
    ReleaseQueue(m_listSendFifoL, pSwitch);
    ReleaseQueue(m_listSendFifoH, pSwitch);
    OsUnlock(m_poSendFifoLock);
}
