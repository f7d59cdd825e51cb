/*
 * Readers-writer lock over one OS lock, for an instance's API calls: shared
 * for ordinary calls, exclusive for (re)configuration and teardown. Waiting
 * polls every 1 ms; an exclusive request makes new shared requests wait, so
 * a waiting writer goes first. Not recursive: a shared holder that wants
 * exclusive ownership uses ChangeLock, not Lock.
 *
 * A bus hold (the rescue scan's) is a shared hold that no call which may put
 * work on the bus shares: from its claim on such calls (LockCall) are refused
 * at once, and it is had once those inside have left. Plain shared holders,
 * the reads, go on beside it.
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

    /* Lock for a call that may put work on the bus: 0x98110008 at once while another task holds or claims the
     * bus; a shared hold of it ends with UnLockCall. */
    EC_T_DWORD LockCall(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive);
    EC_T_VOID  UnLockCall();
    /* The bus hold, claimed behind exclusive holders and requests and had once the calls inside have left: 0;
     * 0x98110008 while another task holds the bus; 0x98110010 when dwTimeout ms passed first (the claim is given
     * up). UnLockBus ends it. */
    EC_T_DWORD LockBus(EC_T_DWORD dwTimeout);
    EC_T_VOID  UnLockBus();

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
    /* under m_pvLock: 0 when taken, 0x98110008 when a call is refused for the bus hold, 0x98110007 while it must
     * wait */
    EC_T_DWORD TryTake(EC_T_BOOL bExclusive, EC_T_BOOL bCall);
    EC_T_DWORD WaitAndTake(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive, EC_T_BOOL bCall);
    EC_T_DWORD LockFor(EC_T_DWORD dwTimeout, EC_T_BOOL bExclusive, EC_T_BOOL bCall);

    EC_T_VOID* m_pvLock;
    EC_T_BOOL  m_bLockedExclusive;
    EC_T_DWORD m_dwExclusiveLockReqCount;
    EC_T_DWORD m_dwSharedLockCount;
    /* task holding the lock exclusively: an UnLock or ChangeLock of any other
     * task must not end that hold (e.g. after the caller's ChangeLock failed) */
    EC_T_VOID* m_pvExclusiveOwner;
    /* task that claims or holds the bus, and the shared holders among m_dwSharedLockCount that are calls */
    EC_T_VOID* m_pvBusOwner;
    EC_T_DWORD m_dwCallCount;
};

#endif /* EC_SHAREDLOCK_H */
