/*
 * Shared/exclusive lock.
 */
#include "EcSharedLock.h"

#include <ti/sysbios/knl/Task.h>

#include "EcError.h"
#include "EcOs.h"
#include "EcTimer.h"
#include "LinkOsLayer.h"

/* The caller's identity for the exclusive owner: its kernel task. */
static EC_T_VOID* CurrentTask()
{
    return (EC_T_VOID*)Task_self();
}

CEcSharedLock::CEcSharedLock()
    : m_pvLock(EC_NULL), m_bLockedExclusive(EC_FALSE), m_dwExclusiveLockReqCount(0), m_dwSharedLockCount(0),
      m_pvExclusiveOwner(EC_NULL)
{
}

CEcSharedLock::~CEcSharedLock()
{
    OsDeleteLock(m_pvLock);
}

EC_T_DWORD CEcSharedLock::InitInstance()
{
    if (m_pvLock == EC_NULL) {
        m_pvLock = OsCreateLock();
    }
    return (m_pvLock != EC_NULL) ? EC_E_NOERROR : EC_E_NOMEMORY;
}

EC_T_BOOL CEcSharedLock::IsLockedExclusive() const
{
    OsLock(m_pvLock);
    EC_T_BOOL bLocked = m_bLockedExclusive;
    OsUnlock(m_pvLock);
    return bLocked;
}

EC_T_DWORD CEcSharedLock::GetExclusiveLockReqCount() const
{
    OsLock(m_pvLock);
    EC_T_DWORD dwCount = m_dwExclusiveLockReqCount;
    OsUnlock(m_pvLock);
    return dwCount;
}

EC_T_DWORD CEcSharedLock::GetSharedLockCount() const
{
    OsLock(m_pvLock);
    EC_T_DWORD dwCount = m_dwSharedLockCount;
    OsUnlock(m_pvLock);
    return dwCount;
}

EC_T_VOID CEcSharedLock::AddExclusiveRequest(EC_T_SDWORD nDelta)
{
    OsLock(m_pvLock);
    m_dwExclusiveLockReqCount += (EC_T_DWORD)nDelta;
    OsUnlock(m_pvLock);
}

/* under m_pvLock */
EC_T_BOOL CEcSharedLock::TryTake(EC_T_BOOL bExclusive)
{
    if (m_bLockedExclusive) {
        return EC_FALSE;
    }
    if (bExclusive) {
        if (m_dwSharedLockCount != 0) {
            return EC_FALSE;
        }
        m_bLockedExclusive = EC_TRUE;
        m_pvExclusiveOwner = CurrentTask();
        return EC_TRUE;
    }
    if (m_dwExclusiveLockReqCount != 0) {
        return EC_FALSE;
    }
    m_dwSharedLockCount++;
    return EC_TRUE;
}

EC_T_DWORD CEcSharedLock::WaitAndTake(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive)
{
    CEcTimer oTimer;
    if ((dwTimeout != EC_NOWAIT) && (dwTimeout != EC_WAITINFINITE)) {
        oTimer.Start(dwTimeout);
    }
    for (;;) {
        OsLock(m_pvLock);
        EC_T_BOOL bTaken = TryTake(bExclusive);
        OsUnlock(m_pvLock);
        if (bTaken) {
            return EC_E_NOERROR;
        }
        if (oTimer.IsElapsed()) {
            return EC_E_TIMEOUT;
        }
        if (dwTimeout == EC_NOWAIT) {
            return EC_E_BUSY;
        }
        NoOsSleep(1);
    }
}

EC_T_DWORD CEcSharedLock::Lock(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive)
{
    if (bExclusive) {
        AddExclusiveRequest(1);
    }
    EC_T_DWORD dwRes = WaitAndTake(dwTimeout, bExclusive);
    if (bExclusive) {
        AddExclusiveRequest(-1);
    }
    return dwRes;
}

EC_T_VOID CEcSharedLock::UnLock()
{
    OsLock(m_pvLock);
    if (m_bLockedExclusive) {
        if (m_pvExclusiveOwner == CurrentTask()) {
            m_bLockedExclusive = EC_FALSE;
            m_pvExclusiveOwner = EC_NULL;
        }
    } else if (m_dwSharedLockCount != 0) {
        m_dwSharedLockCount--;
    }
    OsUnlock(m_pvLock);
}

EC_T_DWORD CEcSharedLock::ChangeLock(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive)
{
    OsLock(m_pvLock);
    if (bExclusive) {
        if (m_dwSharedLockCount == 0) {
            OsUnlock(m_pvLock);
            return EC_E_INVALIDSTATE;
        }
        /* counted before the shared hold is given up, so no new reader slips in */
        m_dwExclusiveLockReqCount++;
        m_dwSharedLockCount--;
        OsUnlock(m_pvLock);
        EC_T_DWORD dwRes = WaitAndTake(dwTimeout, EC_TRUE);
        AddExclusiveRequest(-1);
        return dwRes;
    }
    if (!m_bLockedExclusive || (m_pvExclusiveOwner != CurrentTask())) {
        OsUnlock(m_pvLock);
        return EC_E_INVALIDSTATE;
    }
    m_bLockedExclusive = EC_FALSE;
    m_pvExclusiveOwner = EC_NULL;
    EC_T_BOOL bTaken   = TryTake(EC_FALSE);
    OsUnlock(m_pvLock);
    /* a pending writer goes first; the caller then waits as a new reader */
    return bTaken ? EC_E_NOERROR : WaitAndTake(dwTimeout, EC_FALSE);
}
