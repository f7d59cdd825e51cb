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

// The lock cannot be used before InitInstance has succeeded, because m_pvLock is still null.
CEcSharedLock::CEcSharedLock()
    : m_pvLock(EC_NULL), m_bLockedExclusive(EC_FALSE), m_dwExclusiveLockReqCount(0), m_dwSharedLockCount(0),
      m_pvExclusiveOwner(EC_NULL), m_pvBusOwner(EC_NULL), m_dwCallCount(0)
{
}

CEcSharedLock::~CEcSharedLock()
{
    OsDeleteLock(m_pvLock);
}

EC_T_DWORD CEcSharedLock::InitInstance()
{
    // A repeated call keeps the existing OS lock and succeeds.
    if (m_pvLock == EC_NULL) {
        m_pvLock = OsCreateLock();
    }
    return (m_pvLock != EC_NULL) ? EC_E_NOERROR : EC_E_NOMEMORY;
}

EC_T_BOOL CEcSharedLock::IsLockedExclusive() const
{
    OsLock(m_pvLock);
    // The value may be out of date as soon as the OS lock is released, so it must not decide
    // whether to take the lock.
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
    // For -1 the cast gives 0xFFFFFFFF, and the unsigned sum wraps to one less.
    m_dwExclusiveLockReqCount += (EC_T_DWORD)nDelta;
    OsUnlock(m_pvLock);
}

EC_T_DWORD CEcSharedLock::TryTake(EC_T_BOOL bExclusive, EC_T_BOOL bCall)
{
    // Tested first so that a refused call gets EC_E_BUSY, which ends the wait, and not
    // EC_E_NOTREADY, which prolongs it. The bus owner's own calls pass.
    if (bCall && (m_pvBusOwner != EC_NULL) && (m_pvBusOwner != CurrentTask())) {
        return EC_E_BUSY;
    }
    if (m_bLockedExclusive) {
        return EC_E_NOTREADY;
    }
    if (bExclusive) {
        // The request count is not tested here because the caller's own request is already in it.
        if (m_dwSharedLockCount != 0) {
            return EC_E_NOTREADY;
        }
        m_bLockedExclusive = EC_TRUE;
        m_pvExclusiveOwner = CurrentTask();
        return EC_E_NOERROR;
    }
    // Holds new readers back while a writer waits; otherwise overlapping readers could keep it out
    // forever.
    if (m_dwExclusiveLockReqCount != 0) {
        return EC_E_NOTREADY;
    }
    m_dwSharedLockCount++;
    if (bCall) {
        // Counted in addition to the shared hold, so that LockBus can wait for calls without
        // waiting for plain readers.
        m_dwCallCount++;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcSharedLock::WaitAndTake(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive, EC_T_BOOL bCall)
{
    CEcTimer oTimer;
    // The timer stays unstarted for both special values, and the loop relies on such a timer not
    // reporting that it has elapsed.
    if ((dwTimeout != EC_NOWAIT) && (dwTimeout != EC_WAITINFINITE)) {
        oTimer.Start(dwTimeout);
    }
    for (;;) {
        OsLock(m_pvLock);
        // At least one attempt is made whatever the time-out. The OS lock is dropped before
        // sleeping, or no holder could release.
        const EC_T_DWORD dwTry = TryTake(bExclusive, bCall);
        OsUnlock(m_pvLock);
        if (dwTry != EC_E_NOTREADY) {
            return dwTry;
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
    return LockFor(dwTimeout, bExclusive, EC_FALSE);
}

EC_T_DWORD CEcSharedLock::LockCall(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive)
{
    return LockFor(dwTimeout, bExclusive, EC_TRUE);
}

EC_T_DWORD CEcSharedLock::LockFor(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive, EC_T_BOOL bCall)
{
    if (bExclusive) {
        AddExclusiveRequest(1);
    }
    EC_T_DWORD dwRes = WaitAndTake(dwTimeout, bExclusive, bCall);
    if (bExclusive) {
        // Withdrawn on failure too; a request left behind would block shared holders for good.
        AddExclusiveRequest(-1);
    }
    return dwRes;
}

EC_T_VOID CEcSharedLock::UnLockCall()
{
    OsLock(m_pvLock);
    // The owner tells which kind of hold ends here: an exclusive call was never added to
    // m_dwCallCount.
    const EC_T_BOOL bExclusive = (m_bLockedExclusive && (m_pvExclusiveOwner == CurrentTask())) ? EC_TRUE : EC_FALSE;
    if (!bExclusive && (m_dwCallCount != 0)) {
        m_dwCallCount--;
    }
    OsUnlock(m_pvLock);
    // UnLock takes m_pvLock itself, so it is called after the release above.
    UnLock();
}

// Works in two stages under one timer: claim the bus together with a shared hold, then wait until
// the counted calls have left.
EC_T_DWORD CEcSharedLock::LockBus(EC_T_DWORD dwTimeout)
{
    CEcTimer oTimer;
    if ((dwTimeout != EC_NOWAIT) && (dwTimeout != EC_WAITINFINITE)) {
        oTimer.Start(dwTimeout);
    }
    /* claimed as a shared hold is taken, so that no call enters from now on */
    EC_T_DWORD dwRes = EC_E_NOTREADY;
    while (dwRes == EC_E_NOTREADY) {
        OsLock(m_pvLock);
        // Also busy when the caller itself is the owner, so a bus hold cannot be nested.
        if (m_pvBusOwner != EC_NULL) {
            dwRes = EC_E_BUSY;
        } else if (TryTake(EC_FALSE, EC_FALSE) == EC_E_NOERROR) {
            m_pvBusOwner = CurrentTask();
            dwRes        = EC_E_NOERROR;
        }
        OsUnlock(m_pvLock);
        if (dwRes == EC_E_NOTREADY) {
            if (oTimer.IsElapsed() || (dwTimeout == EC_NOWAIT)) {
                // No claim has been made yet, so there is nothing to give back.
                return (dwTimeout == EC_NOWAIT) ? EC_E_BUSY : EC_E_TIMEOUT;
            }
            NoOsSleep(1);
        }
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* had once the calls inside have left */
    for (;;) {
        OsLock(m_pvLock);
        // The bus hold itself is not a counted call. With two calls and one reader inside,
        // m_dwSharedLockCount is 4 and m_dwCallCount 2; the wait ends when the latter is 0, even
        // if the reader stays.
        const EC_T_BOOL bLeft = (m_dwCallCount == 0) ? EC_TRUE : EC_FALSE;
        OsUnlock(m_pvLock);
        if (bLeft) {
            return EC_E_NOERROR;
        }
        if (oTimer.IsElapsed() || (dwTimeout == EC_NOWAIT)) {
            // Gives back both the claim and its shared hold; otherwise calls from other tasks
            // would stay refused.
            UnLockBus();
            return (dwTimeout == EC_NOWAIT) ? EC_E_BUSY : EC_E_TIMEOUT;
        }
        NoOsSleep(1);
    }
}

EC_T_VOID CEcSharedLock::UnLockBus()
{
    OsLock(m_pvLock);
    // A task that does not own the bus changes nothing.
    if (m_pvBusOwner == CurrentTask()) {
        m_pvBusOwner = EC_NULL;
        if (m_dwSharedLockCount != 0) {
            m_dwSharedLockCount--;
        }
    }
    OsUnlock(m_pvLock);
}

EC_T_VOID CEcSharedLock::UnLock()
{
    OsLock(m_pvLock);
    if (m_bLockedExclusive) {
        // While another task holds the lock exclusively, the call has no effect. Shared holds
        // carry no owner, so the caller must really have one to give back.
        if (m_pvExclusiveOwner == CurrentTask()) {
            m_bLockedExclusive = EC_FALSE;
            m_pvExclusiveOwner = EC_NULL;
        }
    } else if (m_dwSharedLockCount != 0) {
        m_dwSharedLockCount--;
    }
    OsUnlock(m_pvLock);
}

// Going to exclusive is not atomic: another writer may run in between, so the caller must read
// protected data again afterwards.
EC_T_DWORD CEcSharedLock::ChangeLock(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive)
{
    OsLock(m_pvLock);
    if (bExclusive) {
        // Shows that some shared hold exists, not that it is the caller's.
        if (m_dwSharedLockCount == 0) {
            OsUnlock(m_pvLock);
            return EC_E_INVALIDSTATE;
        }
        /* counted before the shared hold is given up, so no new reader slips in */
        m_dwExclusiveLockReqCount++;
        // The caller's own hold must go, since exclusive ownership needs a shared count of 0.
        m_dwSharedLockCount--;
        OsUnlock(m_pvLock);
        EC_T_DWORD dwRes = WaitAndTake(dwTimeout, EC_TRUE, EC_FALSE);
        AddExclusiveRequest(-1);
        return dwRes;
    }
    if (!m_bLockedExclusive || (m_pvExclusiveOwner != CurrentTask())) {
        OsUnlock(m_pvLock);
        return EC_E_INVALIDSTATE;
    }
    // Released and retaken under one hold of m_pvLock, so without a waiting writer no other task
    // gets in between.
    m_bLockedExclusive = EC_FALSE;
    m_pvExclusiveOwner = EC_NULL;
    EC_T_BOOL bTaken   = (TryTake(EC_FALSE, EC_FALSE) == EC_E_NOERROR) ? EC_TRUE : EC_FALSE;
    OsUnlock(m_pvLock);
    /* a pending writer goes first; the caller then waits as a new reader */
    return bTaken ? EC_E_NOERROR : WaitAndTake(dwTimeout, EC_FALSE, EC_FALSE);
}
