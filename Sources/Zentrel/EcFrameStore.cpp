/*
 * Queues copies of received frames in arrival order without allocating memory per frame.
 * InitInstance must succeed before other calls, as it creates the lock and fills the free list.
 * Store then moves a buffer from the free to the pending list, TakeOldest hands it to the caller,
 * and Release returns it to the free list. A taken buffer is in neither list.
 */
#include "EcFrameStore.h"

#include <string.h>

#include "EcCfgMem.h"

CEcFrameStore::CEcFrameStore(EC_T_MEMORY_LOGGER* pMLog)
    : m_abyFramesBuffer(EC_NULL), m_dwFrameSize(0), m_dwFrameCount(0), m_poLock(EC_NULL), m_pMLog(pMLog), m_dwAreaSize(0)
{
}

CEcFrameStore::~CEcFrameStore()
{
    if (m_poLock != EC_NULL) {
        OsDeleteLock(m_poLock);
    }
    EcCfgFree(m_pMLog, m_abyFramesBuffer, m_dwAreaSize);
}

EC_T_DWORD CEcFrameStore::InitInstance(EC_T_DWORD dwFrameSize, EC_T_DWORD dwFrameCount)
{
    m_poLock = OsCreateLockTyped(eLockType_SPIN);
    if (m_poLock == EC_NULL) {
        return EC_E_LOCK_CREATE_FAILED;
    }
    // One byte more per buffer and one buffer more than asked for: 4 frames of 1514 bytes need 5 *
    // 1515 = 7575 bytes.
    m_dwAreaSize      = (dwFrameCount + 1) * (dwFrameSize + 1);
    m_abyFramesBuffer = (EC_T_BYTE*)EcCfgAlloc(m_pMLog, m_dwAreaSize);
    if (m_abyFramesBuffer == EC_NULL) {
        m_dwAreaSize = 0;
        return EC_E_NOMEMORY;
    }
    // Each list may have to hold all buffers at once.
    if ((m_FreeFrameList.InitInstance(dwFrameCount + 2) != EC_E_NOERROR) ||
        (m_PendingFrameList.InitInstance(dwFrameCount + 2) != EC_E_NOERROR)) {
        return EC_E_NOMEMORY;
    }
    m_dwFrameSize  = dwFrameSize;
    m_dwFrameCount = dwFrameCount;
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwFrameCount; dwIdx++) {
        EC_STORED_FRAME_DESC oFree = {0, &m_abyFramesBuffer[dwIdx * (dwFrameSize + 1)]};
        m_FreeFrameList.AddNoLock(oFree);
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcFrameStore::PendingCount() const
{
    OsLock(m_poLock);
    EC_T_DWORD dwCount = m_PendingFrameList.GetCount();
    OsUnlock(m_poLock);
    return dwCount;
}

EC_T_BOOL CEcFrameStore::IsFull() const
{
    // Counts pending frames only: with 4 buffers, 3 pending and 1 taken, this is FALSE although
    // Store finds no free buffer.
    return (PendingCount() >= m_dwFrameCount) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcFrameStore::IsEmpty() const
{
    return (PendingCount() == 0) ? EC_TRUE : EC_FALSE;
}

EC_T_DWORD CEcFrameStore::Store(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize)
{
    EC_STORED_FRAME_DESC oStored;
    OsLock(m_poLock);
    EC_T_BOOL bFree = m_FreeFrameList.RemoveNoLock(oStored);
    if (bFree) {
        // A longer frame is cut to the buffer size and still reported as stored.
        oStored.dwSize = EC_MIN(dwSize, m_dwFrameSize);
        memcpy(oStored.pbyFrame, pbyFrame, oStored.dwSize);
        m_PendingFrameList.AddNoLock(oStored);
    }
    OsUnlock(m_poLock);
    return bFree ? EC_E_NOERROR : EC_E_NOMEMORY;
}

EC_T_BOOL CEcFrameStore::TakeOldest(EC_STORED_FRAME_DESC* pStored)
{
    OsLock(m_poLock);
    EC_T_BOOL bTaken = m_PendingFrameList.RemoveNoLock(*pStored);
    OsUnlock(m_poLock);
    return bTaken;
}

EC_T_VOID CEcFrameStore::Release(const EC_STORED_FRAME_DESC* pStored)
{
    // Only the buffer pointer matters here; it must come from TakeOldest and be given back once,
    // since nothing checks it.
    EC_STORED_FRAME_DESC oFree = {0, pStored->pbyFrame};
    OsLock(m_poLock);
    m_FreeFrameList.AddNoLock(oFree);
    OsUnlock(m_poLock);
}

EC_T_VOID CEcFrameStore::ReleaseAll()
{
    EC_STORED_FRAME_DESC oStored;
    OsLock(m_poLock);
    // Buffers handed out by TakeOldest are not touched and still need their own Release.
    while (m_PendingFrameList.RemoveNoLock(oStored)) {
        oStored.dwSize = 0;
        m_FreeFrameList.AddNoLock(oStored);
    }
    OsUnlock(m_poLock);
}
