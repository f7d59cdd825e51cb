/*
 * Shared/exclusive lock between kernel tasks in manual time: a sleeping
 * poller moves time on by itself once every task is blocked, so waits and
 * time-outs are deterministic and nothing sleeps for real.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "EcError.h"
#include "EcOs.h"
#include "EcSharedLock.h"
#include "HostPlatform.h"

namespace {

/* A kernel task that runs one job at a time on the lock; idle, it blocks on an event. */
class LockTask
{
public:
    LockTask()
    {
        // The event has to exist before the task is created, because Loop waits on it at once. The
        // checks are EXPECT, as the fatal ASSERT forms cannot be used in a constructor.
        m_pvEvent = EcOsCreateEvent();
        EXPECT_NE(m_pvEvent, nullptr);
        EXPECT_NE(EcOsCreateThread("lockTask", Entry, 5, 0x4000, this), nullptr);
    }
    // Sets the flag before the event, so the woken Loop sees it, then waits for m_bEnded before
    // the event and the members go away under the task. Loop looks at the flag only between jobs,
    // so a job still waiting for the lock has to be let through before the object leaves its
    // scope.
    ~LockTask()
    {
        m_bStop = true;
        EcOsSetEvent(m_pvEvent);
        HostWaitUntil([this] { return m_bEnded.load(); }, "lock task end");
        OsDeleteEvent(m_pvEvent);
    }

    // Hands over a job and returns at once, for jobs expected to block on the lock. There is one
    // slot and no queue: the previous job must have ended, as m_job itself is not protected
    // against a task still running it.
    void Post(std::function<EC_T_DWORD()> job)
    {
        m_job   = std::move(job);
        // Set before the event. The other way round, a quick job could clear the flag before it is
        // set here, and WaitResult would wait for a job long done.
        m_bBusy = true;
        EcOsSetEvent(m_pvEvent);
    }
    // Runs the job inside the task and waits for it. The lock tells its holders apart by task, so
    // taking and releasing have to go through the same LockTask object.
    EC_T_DWORD Run(std::function<EC_T_DWORD()> job)
    {
        Post(std::move(job));
        return WaitResult();
    }
    // Valid once per posted job or later, until the next Post. The result is complete as soon as
    // m_bBusy is seen false, because Loop stores it first.
    EC_T_DWORD WaitResult()
    {
        HostWaitUntil([this] { return !m_bBusy.load(); }, "lock task job");
        return m_dwResult;
    }
    bool Busy() const { return m_bBusy; }

private:
    // The task entry is a plain function with one pointer argument; the constructor passes this,
    // which is cast back here.
    static EC_T_VOID Entry(EC_T_VOID* pvParams) { static_cast<LockTask*>(pvParams)->Loop(); }
    void Loop()
    {
        for (;;) {
            EcOsWaitForEvent(m_pvEvent, EC_WAITINFINITE);
            if (m_bStop) {
                break;
            }
            // The result is stored before m_bBusy is cleared. In the reverse order WaitResult
            // could return the result of the job before.
            m_dwResult = m_job();
            m_bBusy    = false;
        }
        // The last access to the object: from here on the destructor may go on and destroy it.
        m_bEnded = true;
    }

    EC_T_VOID*                   m_pvEvent = nullptr;
    std::function<EC_T_DWORD()>  m_job;
    std::atomic<EC_T_DWORD>      m_dwResult{0};
    std::atomic<bool>            m_bBusy{false};
    std::atomic<bool>            m_bStop{false};
    std::atomic<bool>            m_bEnded{false};
};

class EcSharedLockTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_lock.InitInstance(), EC_E_NOERROR); }
    // The LockTask objects are locals of the tests and gone by now, but m_bEnded is set shortly
    // before a task really returns. Waiting for the task count to reach 0 keeps tasks of one test
    // out of the next.
    void TearDown() override { HostWaitUntil([] { return HostTasksAlive() == 0; }, "lock tasks ended"); }

    // Builds a job instead of calling the lock, since a direct call would make the test thread the
    // holder. The values are copied into the closure, which therefore may run after this helper
    // has returned.
    std::function<EC_T_DWORD()> Lock(EC_T_DWORD dwTimeout, bool bExclusive)
    {
        return [this, dwTimeout, bExclusive] { return m_lock.Lock(dwTimeout, bExclusive ? EC_TRUE : EC_FALSE); };
    }
    std::function<EC_T_DWORD()> ChangeLock(EC_T_DWORD dwTimeout, bool bExclusive)
    {
        return [this, dwTimeout, bExclusive] { return m_lock.ChangeLock(dwTimeout, bExclusive ? EC_TRUE : EC_FALSE); };
    }
    // UnLock returns no status. EC_E_NOERROR only fills the result type of a job and does not tell
    // whether anything was released.
    std::function<EC_T_DWORD()> UnLock()
    {
        return [this] {
            m_lock.UnLock();
            return EC_E_NOERROR;
        };
    }
    std::function<EC_T_DWORD()> LockCall(EC_T_DWORD dwTimeout, bool bExclusive)
    {
        return [this, dwTimeout, bExclusive] { return m_lock.LockCall(dwTimeout, bExclusive ? EC_TRUE : EC_FALSE); };
    }
    std::function<EC_T_DWORD()> UnLockCall()
    {
        return [this] {
            m_lock.UnLockCall();
            return EC_E_NOERROR;
        };
    }
    std::function<EC_T_DWORD()> LockBus(EC_T_DWORD dwTimeout)
    {
        return [this, dwTimeout] { return m_lock.LockBus(dwTimeout); };
    }
    std::function<EC_T_DWORD()> UnLockBus()
    {
        return [this] {
            m_lock.UnLockBus();
            return EC_E_NOERROR;
        };
    }
    /* lets polling waiters run through at least ms milliseconds of manual time */
    static void LetTimePass(uint64_t ms)
    {
        const uint64_t end = HostTimeNowUs() + ms * 1000;
        // Sleeping pollers are what moves time on, so each test has a task waiting for the lock
        // when it calls this.
        HostWaitUntil([end] { return HostTimeNowUs() >= end; }, "time passing");
    }

    CEcSharedLock m_lock;
};

} // namespace

TEST_F(EcSharedLockTest, CountersInOneThread)
{
    EXPECT_EQ(m_lock.Lock(0, EC_FALSE), EC_E_NOERROR);
    // Shared holds add up even within one thread, and each needs its own UnLock.
    EXPECT_EQ(m_lock.Lock(0, EC_FALSE), EC_E_NOERROR);
    EXPECT_EQ(m_lock.GetSharedLockCount(), 2u);
    m_lock.UnLock();
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);
    m_lock.UnLock();
    m_lock.UnLock(); /* holds nothing: no counter wraps below 0 */
    EXPECT_EQ(m_lock.GetSharedLockCount(), 0u);

    // An upgrade needs a shared hold and a downgrade an exclusive one. The refused upgrade must
    // not stay in the request count, because a counted request keeps new readers out.
    EXPECT_EQ(m_lock.ChangeLock(0, EC_TRUE), EC_E_INVALIDSTATE) << "holds nothing";
    EXPECT_EQ(m_lock.GetExclusiveLockReqCount(), 0u);
    EXPECT_EQ(m_lock.ChangeLock(0, EC_FALSE), EC_E_INVALIDSTATE) << "not exclusively locked";

    EXPECT_EQ(m_lock.Lock(0, EC_TRUE), EC_E_NOERROR);
    EXPECT_EQ(m_lock.Lock(0, EC_TRUE), EC_E_BUSY) << "not recursive";
    EXPECT_EQ(m_lock.Lock(0, EC_FALSE), EC_E_BUSY);
    EXPECT_EQ(m_lock.GetExclusiveLockReqCount(), 0u);
    // The downgrade turns the exclusive hold into one shared hold, so as the only reader the
    // thread can upgrade again without waiting. One UnLock at the end then frees the lock.
    EXPECT_EQ(m_lock.ChangeLock(0, EC_FALSE), EC_E_NOERROR);
    EXPECT_FALSE(m_lock.IsLockedExclusive());
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);
    EXPECT_EQ(m_lock.ChangeLock(0, EC_TRUE), EC_E_NOERROR);
    EXPECT_TRUE(m_lock.IsLockedExclusive());
    m_lock.UnLock();
    EXPECT_FALSE(m_lock.IsLockedExclusive());
}

TEST_F(EcSharedLockTest, BusyAtOnceAndTimeoutAfterItsMilliseconds)
{
    LockTask owner, other;
    ASSERT_EQ(owner.Run(Lock(EC_WAITINFINITE, true)), EC_E_NOERROR);

    uint64_t t0 = HostTimeNowUs();
    EXPECT_EQ(other.Run(Lock(0, false)), EC_E_BUSY);
    EXPECT_EQ(other.Run(Lock(0, true)), EC_E_BUSY);
    EXPECT_EQ(HostTimeNowUs(), t0) << "time-out 0 does not wait";

    EXPECT_EQ(other.Run(Lock(5, false)), EC_E_TIMEOUT);
    // t0 is still good as a start, because the two calls with time-out 0 took no time. The limits
    // allow one millisecond either way around the 5000 us asked for.
    uint64_t waited = HostTimeNowUs() - t0;
    EXPECT_GE(waited, 4000u);
    EXPECT_LE(waited, 6000u);
    EXPECT_EQ(other.Run(Lock(5, true)), EC_E_TIMEOUT);
    EXPECT_EQ(m_lock.GetExclusiveLockReqCount(), 0u) << "a failed request is no longer counted";

    owner.Run(UnLock());
    EXPECT_EQ(other.Run(Lock(5, false)), EC_E_NOERROR);
    other.Run(UnLock());
}

TEST_F(EcSharedLockTest, WaitingWriterGoesBeforeNewReaders)
{
    LockTask reader, writer, lateReader;
    ASSERT_EQ(reader.Run(Lock(EC_WAITINFINITE, false)), EC_E_NOERROR);

    writer.Post(Lock(EC_WAITINFINITE, true));
    // Wait until the request is counted before the late reader is posted; otherwise that reader
    // could arrive first and share the lock with the first one.
    HostWaitUntil([this] { return m_lock.GetExclusiveLockReqCount() == 1; }, "writer request");
    lateReader.Post(Lock(EC_WAITINFINITE, false));
    LetTimePass(10);
    EXPECT_TRUE(writer.Busy());
    EXPECT_TRUE(lateReader.Busy()) << "a new reader waits behind the writer";
    // Only the first reader holds the lock. The late one is kept out by the pending request alone,
    // since a shared hold by itself would admit it.
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);

    reader.Run(UnLock());
    EXPECT_EQ(writer.WaitResult(), EC_E_NOERROR);
    EXPECT_TRUE(m_lock.IsLockedExclusive());
    LetTimePass(10);
    EXPECT_TRUE(lateReader.Busy()) << "waits until the writer has released";

    writer.Run(UnLock());
    EXPECT_EQ(lateReader.WaitResult(), EC_E_NOERROR);
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);
    lateReader.Run(UnLock());
}

TEST_F(EcSharedLockTest, ChangeToSharedLetsTheWaitingWriterFirst)
{
    LockTask holder, writer;
    ASSERT_EQ(holder.Run(Lock(EC_WAITINFINITE, true)), EC_E_NOERROR);
    writer.Post(Lock(EC_WAITINFINITE, true));
    HostWaitUntil([this] { return m_lock.GetExclusiveLockReqCount() == 1; }, "writer request");

    holder.Post(ChangeLock(EC_WAITINFINITE, false));
    // The downgrade gives up the exclusive hold first and then queues like any reader behind the
    // counted request. So the writer gets the lock while holder is still inside ChangeLock, and
    // whatever holder protected may have changed when that call returns.
    EXPECT_EQ(writer.WaitResult(), EC_E_NOERROR);
    LetTimePass(5);
    EXPECT_TRUE(holder.Busy());

    writer.Run(UnLock());
    EXPECT_EQ(holder.WaitResult(), EC_E_NOERROR);
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);
    EXPECT_FALSE(m_lock.IsLockedExclusive());
    holder.Run(UnLock());
}

TEST_F(EcSharedLockTest, ChangeToExclusiveWaitsForTheOtherReaders)
{
    LockTask upgrader, reader, newcomer;
    ASSERT_EQ(upgrader.Run(Lock(EC_WAITINFINITE, false)), EC_E_NOERROR);
    ASSERT_EQ(reader.Run(Lock(EC_WAITINFINITE, false)), EC_E_NOERROR);

    upgrader.Post(ChangeLock(EC_WAITINFINITE, true));
    LetTimePass(5);
    EXPECT_TRUE(upgrader.Busy());
    // The upgrader's own shared hold is gone while it waits: the count falls from 2 to 1, leaving
    // only reader. If it kept that hold, it would wait for itself.
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);
    EXPECT_EQ(m_lock.GetExclusiveLockReqCount(), 1u);
    EXPECT_EQ(newcomer.Run(Lock(0, false)), EC_E_BUSY);

    reader.Run(UnLock());
    EXPECT_EQ(upgrader.WaitResult(), EC_E_NOERROR);
    EXPECT_TRUE(m_lock.IsLockedExclusive());
    // The request leaves the count when it is granted, not when the exclusive hold ends.
    EXPECT_EQ(m_lock.GetExclusiveLockReqCount(), 0u);
    upgrader.Run(UnLock());
}

TEST_F(EcSharedLockTest, UnlockAfterAFailedChangeKeepsAnotherTasksExclusiveHold)
{
    LockTask a, b;
    ASSERT_EQ(a.Run(Lock(EC_WAITINFINITE, false)), EC_E_NOERROR);
    ASSERT_EQ(b.Run(Lock(EC_WAITINFINITE, false)), EC_E_NOERROR);
    // The upgrade drops the shared hold before it tries for the exclusive one, and a failure does
    // not bring it back. The count goes from 2 to 1, and the caller has to lock again before it
    // reads on.
    EXPECT_EQ(a.Run(ChangeLock(0, true)), EC_E_BUSY); /* a holds nothing now */
    EXPECT_EQ(m_lock.GetSharedLockCount(), 1u);

    b.Run(UnLock());
    ASSERT_EQ(b.Run(Lock(0, true)), EC_E_NOERROR);
    // The release is matched to the calling task. Judged by the state of the lock alone, it would
    // end the exclusive hold of b, and the Lock of a below would get in beside it.
    a.Run(UnLock()); /* a's stale release */
    EXPECT_TRUE(m_lock.IsLockedExclusive());
    EXPECT_EQ(a.Run(ChangeLock(0, false)), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_lock.IsLockedExclusive());
    EXPECT_EQ(a.Run(Lock(0, false)), EC_E_BUSY);

    b.Run(UnLock());
    EXPECT_FALSE(m_lock.IsLockedExclusive());
}

/* the bus hold waits for the call inside; from its claim on, calls are refused at once whatever their time-out,
 * shared or exclusive, and so is a second bus hold; reads go on beside it; once it ends, calls get in again */
TEST_F(EcSharedLockTest, ABusHoldRefusesCallsAtOnceAndLetsReadsBeside)
{
    LockTask caller, holder, reader, other;
    ASSERT_EQ(caller.Run(LockCall(EC_WAITINFINITE, false)), EC_E_NOERROR);
    holder.Post(LockBus(EC_WAITINFINITE));
    LetTimePass(5);
    EXPECT_TRUE(holder.Busy()) << "waits for the call inside";

    for (const auto& fnRefused : {LockCall(EC_WAITINFINITE, false), LockCall(5000, true), LockBus(5000)}) {
        // Starts at 1, so a job that never stored its time would fail the check for 0.
        uint64_t qwTookUs = 1;
        // The time is taken inside the job, around the refused call only, as holder keeps polling
        // and may move time on before or after it. Capturing by reference is possible because Run
        // returns only after the job has ended.
        EXPECT_EQ(other.Run([&] {
                      const uint64_t   qwStart = HostTimeNowUs();
                      const EC_T_DWORD dwRes   = fnRefused();
                      qwTookUs                 = HostTimeNowUs() - qwStart;
                      return dwRes;
                  }),
                  EC_E_BUSY);
        EXPECT_EQ(qwTookUs, 0u) << "refused without waiting";
    }
    // Unlike a waiting exclusive request, the claim of the bus does not hold back plain shared
    // locks, not even before the bus is held.
    EXPECT_EQ(reader.Run(Lock(EC_WAITINFINITE, false)), EC_E_NOERROR);
    reader.Run(UnLock());

    caller.Run(UnLockCall());
    EXPECT_EQ(holder.WaitResult(), EC_E_NOERROR);
    EXPECT_EQ(reader.Run(Lock(0, false)), EC_E_NOERROR) << "a read beside the held bus";
    EXPECT_EQ(other.Run(LockCall(0, false)), EC_E_BUSY);
    // The refusal depends on the task: holder may make calls under its own bus hold, while the
    // same call from other has just been refused.
    holder.Post(LockCall(0, false));
    EXPECT_EQ(holder.WaitResult(), EC_E_NOERROR) << "the bus holder's own call";
    holder.Run(UnLockCall());
    reader.Run(UnLock());

    holder.Run(UnLockBus());
    EXPECT_EQ(other.Run(LockCall(0, false)), EC_E_NOERROR);
    other.Run(UnLockCall());
    // Calls and bus holds leave no shared hold behind once each has been released by the task that
    // took it.
    EXPECT_EQ(m_lock.GetSharedLockCount(), 0u);
}

/* a call inside that outlasts the bus hold's time-out: the claim is given up at it and calls get in again; a
 * bus hold waits behind an exclusive holder, and the teardown's exclusive request waits for the bus hold */
TEST_F(EcSharedLockTest, ABusHoldEndsAtItsTimeOutAndWaitsForExclusiveHolders)
{
    LockTask caller, holder, writer, other;
    ASSERT_EQ(caller.Run(LockCall(EC_WAITINFINITE, false)), EC_E_NOERROR);
    const uint64_t t0 = HostTimeNowUs();
    // caller stays inside for the whole 5 ms, so the bus is never gained and there is nothing for
    // holder to release afterwards.
    EXPECT_EQ(holder.Run(LockBus(5)), EC_E_TIMEOUT);
    const uint64_t qwWaited = HostTimeNowUs() - t0;
    EXPECT_GE(qwWaited, 4000u);
    EXPECT_LE(qwWaited, 6000u);
    // caller is still inside at this point: shared calls go side by side, and only the claim had
    // kept others out.
    EXPECT_EQ(other.Run(LockCall(0, false)), EC_E_NOERROR) << "the claim is given up";
    other.Run(UnLockCall());
    caller.Run(UnLockCall());

    ASSERT_EQ(writer.Run(Lock(EC_WAITINFINITE, true)), EC_E_NOERROR);
    holder.Post(LockBus(EC_WAITINFINITE));
    LetTimePass(5);
    EXPECT_TRUE(holder.Busy()) << "behind the exclusive holder";
    EXPECT_EQ(other.Run(LockCall(0, false)), EC_E_BUSY) << "nor does a call get in meanwhile";
    writer.Run(UnLock());
    EXPECT_EQ(holder.WaitResult(), EC_E_NOERROR);

    // No shared hold is left here, so the bus hold alone is what the exclusive request has to wait
    // for.
    writer.Post(Lock(EC_WAITINFINITE, true));
    LetTimePass(5);
    EXPECT_TRUE(writer.Busy()) << "the teardown waits for the bus hold";
    holder.Run(UnLockBus());
    EXPECT_EQ(writer.WaitResult(), EC_E_NOERROR);
    writer.Run(UnLock());
    EXPECT_EQ(m_lock.GetSharedLockCount(), 0u);
    EXPECT_FALSE(m_lock.IsLockedExclusive());
}
