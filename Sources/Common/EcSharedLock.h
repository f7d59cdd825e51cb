/*
 * Readers-writer lock over one OS lock, for an instance's API calls: shared
 * for ordinary calls, exclusive for (re)configuration and teardown. Waiting
 * polls every 1 ms; an exclusive request makes new shared requests wait, so
 * a waiting writer goes first. Not recursive: a shared holder that wants
 * exclusive ownership uses ChangeLock, not Lock.
 */
#ifndef EC_SHAREDLOCK_H
#define EC_SHAREDLOCK_H

#include "EcType.h"

class CEcSharedLock
{
public:
    CEcSharedLock();
    ~CEcSharedLock();

    CEcSharedLock(const CEcSharedLock&)            = delete;
    CEcSharedLock& operator=(const CEcSharedLock&) = delete;

    /* Creates the OS lock that protects the counters: 0, or 0x9811000A when it cannot be created. */
    EC_T_DWORD InitInstance();

    /* 0 when taken; 0x98110008 when dwTimeout is 0 and the lock is not free;
     * 0x98110010 when dwTimeout ms passed; EC_WAITINFINITE waits without limit. */
    EC_T_DWORD Lock(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive);

    /* Ends the caller's exclusive hold, else removes one shared holder. */
    EC_T_VOID UnLock();

    /* Switches the caller's own hold shared -> exclusive (bExclusive TRUE) or
     * exclusive -> shared; statuses as Lock, 0x9811000E when the caller cannot
     * hold the lock the other way. On a time-out or busy result the caller holds nothing. */
    EC_T_DWORD ChangeLock(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive);

    /* accepted and not used: the lock writes no messages */
    EC_T_VOID SetLogContextEcLock(const EC_T_LOG_PARMS* pLogParms) { EC_UNREFPARM(pLogParms); }

    /* snapshots (read under the OS lock) for the owner's diagnostics and tests */
    EC_T_BOOL  IsLockedExclusive() const;
    EC_T_DWORD GetExclusiveLockReqCount() const;
    EC_T_DWORD GetSharedLockCount() const;

private:
    EC_T_VOID  AddExclusiveRequest(EC_T_SDWORD nDelta);
    EC_T_BOOL  TryTake(EC_T_BOOL bExclusive);
    EC_T_DWORD WaitAndTake(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive);

    EC_T_VOID* m_pvLock;
    EC_T_BOOL  m_bLockedExclusive;
    EC_T_DWORD m_dwExclusiveLockReqCount;
    EC_T_DWORD m_dwSharedLockCount;
    /* task holding the lock exclusively: an UnLock or ChangeLock of any other
     * task must not end that hold (e.g. after the caller's ChangeLock failed) */
    EC_T_VOID* m_pvExclusiveOwner;
};

#endif /* EC_SHAREDLOCK_H */
