/*
 * The OS layer on the host platform in manual time: initialisation, locks,
 * events, threads, time, the auxiliary cycle clock, the console and the
 * configuration files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IcssDriver.h"
#include "TempFile.h"

#include <ti/sysbios/knl/Event.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>

namespace {

// Text of the captured messages, one after the other. Tests that check several messages clear it
// in between.
std::string g_log;

// Log sink with the signature the OS layer calls. It appends rather than replaces, so a message
// logged twice shows up twice, and it ignores the severity, so any filtering seen in a test was
// done by the layer. Text beyond 511 characters is cut.
EC_T_DWORD CaptureLog(struct _EC_T_LOG_CONTEXT*, EC_T_DWORD, const EC_T_CHAR* szFormat, ...)
{
    char buf[512];
    va_list va;
    va_start(va, szFormat);
    vsnprintf(buf, sizeof(buf), szFormat, va);
    va_end(va);
    g_log += buf;
    return 0;
}

/* OS-layer messages go to g_log; the layer is left uninitialised with its
 * default log parameters afterwards. */
class EcOsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved by value, because EcOsInit may overwrite the parameters in place during a test.
        m_savedLog = *G_pLogParmsEcOs;
        *G_pLogParmsEcOs = EC_T_LOG_PARMS{EC_LOG_LEVEL_ERROR, CaptureLog, EC_NULL};
        g_log.clear();
        OsDeinit();
        HostUartCapture(true);
    }
    void TearDown() override
    {
        // The clock is stopped while g_auxClocksTimerHandle still names the timer it may be
        // running on. Clearing the handle afterwards puts the next test back on the kernel clock.
        OsAuxClkDeinit();
        g_auxClocksTimerHandle = EC_NULL;
        OsDeinit();
        *G_pLogParmsEcOs = m_savedLog;
    }
    // Needed before a test lets go of anything its tasks still use, such as a probe on the stack.
    static void WaitTasksEnded()
    {
        HostWaitUntil([] { return HostTasksAlive() == 0; }, "test tasks to end");
    }

    EC_T_LOG_PARMS m_savedLog{};
};

// Builds the parameters from a free choice of signature and size, so that refused combinations can
// be made as well. The feature word starts with all bits set, and
// InitTakesParametersOnlyOnceUntilDeinit expects to find it like that after EcOsInit.
EC_T_OS_PARMS Parms(EC_T_DWORD dwSignature, EC_T_DWORD dwSize, EC_T_LOG_PARMS* pLogParms = EC_NULL)
{
    EC_T_OS_PARMS oParms = {};
    oParms.dwSignature = dwSignature;
    oParms.dwSize = dwSize;
    oParms.pLogParms = pLogParms;
    oParms.dwSupportedFeatures = 0xFFFFFFFF;
    return oParms;
}

} // namespace

/* ---- initialisation -------------------------------------------------------------- */

TEST_F(EcOsTest, InitRefusesWrongSignatureOrSizeWithExactMessages)
{
    // The first two cases get one value wrong each, the size by a single byte. The last has both
    // wrong and expects the signature message alone, which fixes the order of the checks.
    struct Case
    {
        EC_T_DWORD  dwSignature;
        EC_T_DWORD  dwSize;
        const char* szMessage;
    } const cases[] = {
        {0x12345678, 40,
         "ERROR: OsInit() OS layer parameter signature 0x12345678 wrong! Expected EC_OS_PARMS_SIGNATURE (0x5BA10000).\n"},
        {EC_OS_PARMS_SIGNATURE, 39,
         "ERROR: OsInit() OS layer parameter size 39 too small! Size of EC_T_OS_PARMS is 40 bytes.\n"},
        {0, 0, "ERROR: OsInit() OS layer parameter signature 0x00000000 wrong! Expected EC_OS_PARMS_SIGNATURE (0x5BA10000).\n"},
    };
    // Differs from the fixture's parameters in level and function, so a copy made before the
    // refusal would show in G_pLogParmsEcOs.
    EC_T_LOG_PARMS oOther = {EC_LOG_LEVEL_SILENT, EC_NULL, EC_NULL};
    for (const Case& c : cases) {
        g_log.clear();
        EC_T_OS_PARMS oParms = Parms(c.dwSignature, c.dwSize, &oOther);
        EXPECT_EQ(EC_E_INVALIDPARM, EcOsInit(&oParms));
        EXPECT_EQ(c.szMessage, g_log);
        EXPECT_FALSE(G_bOsInit);
        EXPECT_EQ(CaptureLog, G_pLogParmsEcOs->pfLogMsg); /* nothing copied */
    }
}

TEST_F(EcOsTest, InitTakesParametersOnlyOnceUntilDeinit)
{
    // Initialising without parameters succeeds and counts as the one initialisation; the log
    // parameters set by the fixture stay in force.
    EXPECT_EQ(EC_E_NOERROR, EcOsInit(EC_NULL));
    EXPECT_TRUE(G_bOsInit);

    // Still points to CaptureLog, so a message that got past the silent level would land in g_log.
    EC_T_LOG_PARMS oQuiet = {EC_LOG_LEVEL_SILENT, CaptureLog, EC_NULL};
    EC_T_OS_PARMS  oParms = Parms(EC_OS_PARMS_SIGNATURE, 40, &oQuiet);
    EXPECT_EQ(EC_E_NOERROR, EcOsInit(&oParms));
    EXPECT_EQ((EC_T_DWORD)EC_LOG_LEVEL_ERROR, G_pLogParmsEcOs->dwLogLevel); /* taken nothing */

    OsDeinit();
    EXPECT_FALSE(G_bOsInit);
    EXPECT_EQ(EC_E_NOERROR, EcOsInit(&oParms));
    EXPECT_EQ((EC_T_DWORD)EC_LOG_LEVEL_SILENT, G_pLogParmsEcOs->dwLogLevel);
    EXPECT_EQ(0xFFFFFFFFu, oParms.dwSupportedFeatures);

    /* a level below the message level keeps the layer quiet */
    EXPECT_EQ(EC_NULL, EcOsCreateThread("t", EC_NULL, 0, 1024, EC_NULL));
    EXPECT_EQ("", g_log);
}

/* ---- locks -------------------------------------------------------------------------- */

namespace {
// Shared by the test and the locking task. The flag is atomic because one thread writes it while
// another reads it.
struct LockProbe
{
    EC_T_VOID*       pvLock;
    std::atomic<int> acquired{0};
};

// Sets the flag while holding the lock, so a 1 proves that the lock was obtained.
EC_T_VOID LockingThread(EC_T_VOID* pvParams)
{
    LockProbe* pProbe = (LockProbe*)pvParams;
    OsLock(pProbe->pvLock);
    pProbe->acquired = 1;
    OsUnlock(pProbe->pvLock);
}
} // namespace

TEST_F(EcOsTest, NestedLockIsReleasedOnlyByTheLastUnlock)
{
    LockProbe oProbe;
    // The nesting is checked on a lock asked for as a spin lock: its owner may take it again, and
    // another task blocks on it.
    oProbe.pvLock = OsCreateLockTyped(eLockType_SPIN);
    ASSERT_NE(EC_NULL, oProbe.pvLock);
    // The counters are global and may already have counted other locks, so the test compares
    // differences.
    const EC_T_DWORD dwLocks = G_dwOsLockCounter.load();
    const EC_T_DWORD dwUnlocks = G_dwOsUnLockCounter.load();

    OsLock(oProbe.pvLock);
    OsLock(oProbe.pvLock);
    ASSERT_NE(EC_NULL, EcOsCreateThread("locker", LockingThread, 5, 4096, &oProbe));
    HostTasksWaitIdle(); /* the other thread is blocked on the lock */
    OsUnlock(oProbe.pvLock);
    // Gives the other task the chance to take the lock if the first unlock had wrongly released
    // it. The nesting went from 2 to 1, so it must still be blocked.
    HostTasksWaitIdle();
    EXPECT_EQ(0, oProbe.acquired.load());
    OsUnlock(oProbe.pvLock);
    WaitTasksEnded();
    EXPECT_EQ(1, oProbe.acquired.load());

    // Three of each: two by this test and one by the locking task.
    EXPECT_EQ(dwLocks + 3, G_dwOsLockCounter.load());
    EXPECT_EQ(dwUnlocks + 3, G_dwOsUnLockCounter.load());
    OsDeleteLock(oProbe.pvLock);
}

TEST_F(EcOsTest, NullLockIsIgnoredAndFailedMutexGivesNoLock)
{
    OsLock(EC_NULL);
    OsUnlock(EC_NULL);
    OsDeleteLock(EC_NULL);
    // The failure holds for one creation, so the second OsCreateLock below succeeds again.
    HostFailNextCreate(HostObject::Gate);
    EXPECT_EQ(EC_NULL, OsCreateLock());
    EC_T_VOID* pvLock = OsCreateLock();
    EXPECT_NE(EC_NULL, pvLock);
    OsDeleteLock(pvLock);
}

/* ---- events -------------------------------------------------------------------------- */

TEST_F(EcOsTest, EventPostsCoalesceIntoOneWakeUp)
{
    EC_T_VOID* pvEvent = EcOsCreateEvent();
    ASSERT_NE(EC_NULL, pvEvent);
    EcOsSetEvent(pvEvent);
    EcOsSetEvent(pvEvent);
    // A timeout of 0 takes what is already posted without blocking. Both posts are used up by this
    // one wait; a counting semaphore would still have one left.
    EXPECT_EQ(EC_E_NOERROR, EcOsWaitForEvent(pvEvent, 0));
    EXPECT_EQ(0u, Event_getPostedEvents((Event_Handle)pvEvent));
    OsDeleteEvent(pvEvent);

    HostFailNextCreate(HostObject::Event);
    EXPECT_EQ(EC_NULL, EcOsCreateEvent());
}

/* ---- threads -------------------------------------------------------------------------- */

namespace {
// Written by the task and read by the test after the task has ended.
std::atomic<EC_T_VOID*> g_threadParam{EC_NULL};
EC_T_VOID RecordParam(EC_T_VOID* pvParams)
{
    g_threadParam = pvParams;
}
} // namespace

TEST_F(EcOsTest, ThreadPriorityMustBeOneToFifteen)
{
    // Covers both edges of the range from each side. 0xFFFFFFFF is there because the message
    // prints the priority as signed: it must be refused and appear as -1.
    struct Case
    {
        EC_T_DWORD dwPrio;
        bool       bAccepted;
    } const cases[] = {{0, false}, {16, false}, {0xFFFFFFFF, false}, {1, true}, {15, true}};
    for (const Case& c : cases) {
        g_log.clear();
        // The address of g_log serves as a recognisable parameter; RecordParam stores it and does
        // not use it as text.
        EC_T_VOID* pvThread = EcOsCreateThread("t", RecordParam, c.dwPrio, 4096, &g_log);
        if (c.bAccepted) {
            ASSERT_NE(EC_NULL, pvThread) << c.dwPrio;
            EXPECT_EQ((int)c.dwPrio, HostTaskPriority(pvThread));
            EXPECT_EQ("", HostTaskName(pvThread)); /* the name is not passed on */
            WaitTasksEnded();
            EXPECT_EQ((EC_T_VOID*)&g_log, g_threadParam.load());
            OsDeleteThreadHandle(pvThread);
        } else {
            EXPECT_EQ(EC_NULL, pvThread) << c.dwPrio;
            char szExpected[64];
            snprintf(szExpected, sizeof(szExpected), "An invalid task priority was used %d \n", (int)c.dwPrio);
            EXPECT_EQ(szExpected, g_log);
        }
    }
    // A valid priority with a failing kernel call must give null too, not a handle to nothing.
    HostFailNextCreate(HostObject::Task);
    EXPECT_EQ(EC_NULL, EcOsCreateThread("t", RecordParam, 5, 4096, EC_NULL));
    EXPECT_TRUE(OsSetThreadAffinity(EC_NULL, 1));
    EXPECT_FALSE(OsTerminateAppRequest());
}

namespace {
// Keeps a task blocked until the event is set, so it can be deleted in that state.
EC_T_VOID WaitForEventOnce(EC_T_VOID* pvEvent)
{
    EcOsWaitForEvent(pvEvent, EC_WAITINFINITE);
}
} // namespace

/* The kernel keeps an ended task's record and stack until the task is
 * deleted: deleting the handle frees the task, ended or still blocked. */
TEST_F(EcOsTest, DeletingAThreadHandleFreesTheTaskEndedOrNot)
{
    EC_T_VOID* pvEnded = EcOsCreateThread("t", RecordParam, 5, 4096, EC_NULL);
    ASSERT_NE(EC_NULL, pvEnded);
    WaitTasksEnded();
    EXPECT_EQ(1u, HostTaskObjects()) << "an ended task keeps its record";
    OsDeleteThreadHandle(pvEnded);
    EXPECT_EQ(0u, HostTaskObjects());

    EC_T_VOID* pvEvent   = EcOsCreateEvent();
    EC_T_VOID* pvBlocked = EcOsCreateThread("t", WaitForEventOnce, 5, 4096, pvEvent);
    ASSERT_NE(EC_NULL, pvBlocked);
    // Lets the task reach its wait first; otherwise the handle might be deleted before the task
    // had blocked.
    HostTasksWaitIdle();
    OsDeleteThreadHandle(pvBlocked);
    EXPECT_EQ(0u, HostTaskObjects());
    /* the host thread of the deleted task runs on: let it end */
    EcOsSetEvent(pvEvent);
    WaitTasksEnded();
    // The event goes last, since the host thread of the deleted task still waits on it until
    // WaitTasksEnded returns.
    OsDeleteEvent(pvEvent);
}

/* ---- time -------------------------------------------------------------------------------- */

TEST_F(EcOsTest, MillisecondCountWrapsAt32Bits)
{
    HostTimeSetTicks(0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFEu, OsQueryMsecCount());
    HostTimeAdvanceMs(1);
    EXPECT_EQ(0xFFFFFFFFu, OsQueryMsecCount());
    // From 0xFFFFFFFF three more milliseconds give 0, 1 and 2: the count runs through zero without
    // a gap.
    HostTimeAdvanceMs(3);
    EXPECT_EQ(2u, OsQueryMsecCount());
}

namespace {
std::atomic<int> g_sysTimeCalls{0};
// Returns a value of its own so the test can see that OsSystemTimeGet passes the callback's result
// through unchanged. The call count shows whether it was asked at all.
EC_T_DWORD FixedSystemTime(EC_T_UINT64* pqwTime)
{
    ++g_sysTimeCalls;
    *pqwTime = 0x0102030405060708ull;
    return 0x1234;
}
// Differs from FixedSystemTime in its return value, which tells the two apart after the second
// initialisation.
EC_T_DWORD OtherSystemTime(EC_T_UINT64*)
{
    return 0x5678;
}

// Puts the value together from single bytes, highest first, because a 64-bit read at this address
// might be misaligned. The lowest byte comes first in memory: F8 56 4C followed by zeros gives
// 0x4C56F8, which is 5003000.
EC_T_UINT64 ReadUnaligned(const EC_T_BYTE* pby)
{
    EC_T_UINT64 qw = 0;
    for (int i = 7; i >= 0; i--) {
        qw = (qw << 8) | pby[i];
    }
    return qw;
}
} // namespace

/* Calibration and the system-time callback last for the process, so the
 * states are walked through in order in one test. */
TEST_F(EcOsTest, SystemTimeBeforeAndAfterCalibrationThenFromTheCallback)
{
    // Nine bytes leave room for a 64-bit value at offset 1, so the time is written to an address
    // that need not be aligned.
    EC_T_BYTE abyBuf[9] = {};
    HostTimeAdvanceUs(5003);

    /* not calibrated: no division by zero, the kernel frequency stands in */
    EXPECT_EQ(0u, OsMeasGet100kHzFrequency());
    EXPECT_EQ(0u, OsMeasGet100kHzFrequency());
    EXPECT_EQ(EC_E_NOERROR, OsSystemTimeGet((EC_T_UINT64*)(abyBuf + 1)));
    // The time is in nanoseconds: 5003 us are 5003000.
    EXPECT_EQ(5003000u, ReadUnaligned(abyBuf + 1));
    EXPECT_EQ("TscGet100kHzFrequency() TSC not calibrated\n", g_log); /* said once, not per call */

    OsMeasCalibrate(0);
    // 1 GHz divided by 100 kHz is 10000.
    EXPECT_EQ(10000u, OsMeasGet100kHzFrequency()); /* 1 GHz counter */
    // At 2 GHz a fresh calibration would give 20000, so the unchanged 10000 proves that the second
    // call did nothing.
    HostTimestampSetFreq(2000000000u);
    OsMeasCalibrate(0); /* once only */
    EXPECT_EQ(10000u, OsMeasGet100kHzFrequency());
    // Puts the counter back to 1 GHz, where a tick is one nanosecond, so the figures below can be
    // compared directly with the time advanced.
    HostTimestampSetFreq(1000000000u);
    EXPECT_EQ(5003000ull, OsMeasGetCounterTicks());
    HostTimeAdvanceUs(1);
    EXPECT_EQ(EC_E_NOERROR, OsSystemTimeGet((EC_T_UINT64*)(abyBuf + 1)));
    EXPECT_EQ(5004000u, ReadUnaligned(abyBuf + 1));

    /* NULL target: refused, the callback is not asked */
    EC_T_OS_PARMS oParms = Parms(EC_OS_PARMS_SIGNATURE, 40);
    // The layer has not been initialised in this test so far, so EcOsInit takes the callback.
    oParms.pfSystemTimeGet = FixedSystemTime;
    EXPECT_EQ(EC_E_NOERROR, EcOsInit(&oParms));
    EXPECT_EQ(EC_E_INVALIDPARM, OsSystemTimeGet(EC_NULL));
    EXPECT_EQ(0, g_sysTimeCalls.load());

    EC_T_UINT64 qwTime = 0;
    EXPECT_EQ(0x1234u, OsSystemTimeGet(&qwTime));
    EXPECT_EQ(0x0102030405060708ull, qwTime);

    /* the first callback stays for good */
    OsDeinit();
    oParms.pfSystemTimeGet = OtherSystemTime;
    EXPECT_EQ(EC_E_NOERROR, EcOsInit(&oParms));
    // The parameters now name OtherSystemTime, which would return 0x5678; 0x1234 still comes from
    // the first callback.
    EXPECT_EQ(0x1234u, OsSystemTimeGet(&qwTime));
}

/* ---- auxiliary cycle clock ---------------------------------------------------------------- */

namespace {
// Connects a test with its job thread: the clock posts pvEvent, the thread counts its wake-ups,
// and bStop turns the next wake-up into the end of the thread.
struct CycleProbe
{
    EC_T_VOID*        pvEvent;
    std::atomic<int>  nCycles{0};
    std::atomic<bool> bStop{false};
};

EC_T_VOID JobThread(EC_T_VOID* pvParams)
{
    CycleProbe* pProbe = (CycleProbe*)pvParams;
    // The flag is looked at after the wait, so the wake-up that ends the thread is not counted as
    // a cycle.
    while (EcOsWaitForEvent(pProbe->pvEvent, EC_WAITINFINITE) == EC_E_NOERROR && !pProbe->bStop) {
        ++pProbe->nCycles;
    }
}

/* runs a job thread on the aux clock for 10 ms of manual time; returns the cycles seen */
int CyclesIn10Ms(CycleProbe& oProbe)
{
    HostTimeDriverScope oDriver;
    EXPECT_NE(EC_NULL, EcOsCreateThread("job", JobThread, 12, 4096, &oProbe));
    HostTimeAdvanceMs(10);
    // Read before the extra event below is set, so the result holds clock cycles alone.
    int nCycles = oProbe.nCycles.load();
    OsAuxClkDeinit();
    // The flag must be set before the event. The other way round the thread could wake, find the
    // flag still false, count a cycle and wait forever, as the clock is already stopped.
    oProbe.bStop = true;
    EcOsSetEvent(oProbe.pvEvent);
    // The probe belongs to the caller and may go away after the return, so the thread must have
    // ended by then.
    HostWaitUntil([] { return HostTasksAlive() == 0; }, "job thread to end");
    return nCycles;
}
} // namespace

TEST_F(EcOsTest, AuxClockOnKernelClockPostsOncePerMillisecond)
{
    CycleProbe oProbe;
    oProbe.pvEvent = EcOsCreateEvent();
    // 1000 Hz is a period of one 1 ms tick, the shortest the kernel clock allows, and gives 10
    // posts in 10 ms.
    ASSERT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 1000, oProbe.pvEvent));
    EXPECT_EQ(10, CyclesIn10Ms(oProbe));

    /* 500 Hz: period 2 ticks */
    oProbe.nCycles = 0;
    // CyclesIn10Ms left the flag set; without this the new job thread would end at its first
    // wake-up.
    oProbe.bStop = false;
    ASSERT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 500, oProbe.pvEvent));
    EXPECT_EQ(5, CyclesIn10Ms(oProbe));
    OsDeleteEvent(oProbe.pvEvent);
}

TEST_F(EcOsTest, AuxClockRefusals)
{
    EC_T_VOID* pvEvent = EcOsCreateEvent();
    // 2000 Hz would need 500 us, below the 1000 us tick. 0 Hz has no period at all and is reported
    // as 0 usec, so it must not reach a division.
    struct Case
    {
        EC_T_DWORD  dwHz;
        EC_T_VOID*  pvEvent;
        const char* szMessage;
    } const cases[] = {
        {1000, EC_NULL, "Event is NULL\n"},
        {2000, pvEvent, "OsSetAuxClkFreq, minimum cycle time = 1000 usec, curr request = 500 usec\n"},
        {0, pvEvent, "OsSetAuxClkFreq, minimum cycle time = 1000 usec, curr request = 0 usec\n"},
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(EC_E_INVALIDPARM, OsAuxClkInit(0, c.dwHz, c.pvEvent));
        EXPECT_EQ(c.szMessage, g_log);
    }

    g_log.clear();
    EXPECT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 1000, pvEvent));
    // On the kernel clock a second start is refused while the first is running, even with the same
    // frequency. AuxClockOnHardwareTimer shows the other behaviour.
    EXPECT_EQ(EC_E_INVALIDPARM, OsAuxClkInit(0, 1000, pvEvent));
    EXPECT_EQ("Aux clock already initialized. Please call OsAuxClkDeinit\n", g_log);
    EXPECT_EQ(EC_E_NOERROR, OsAuxClkDeinit());
    EXPECT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 1000, pvEvent)); /* again after deinit */
    OsAuxClkDeinit();

    g_log.clear();
    HostFailNextCreate(HostObject::Clock);
    EXPECT_EQ(EC_E_INVALIDPARM, OsAuxClkInit(0, 1000, pvEvent));
    EXPECT_EQ("Clock create failed\n", g_log);
    // Had the failed creation left the clock marked as running, this call would be refused as
    // already initialised.
    EXPECT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 1000, pvEvent)); /* nothing left behind */
    OsAuxClkDeinit();
    OsDeleteEvent(pvEvent);
}

TEST_F(EcOsTest, AuxClockOnHardwareTimer)
{
    // A timer handle makes OsAuxClkInit use that hardware timer instead of the kernel clock.
    g_auxClocksTimerHandle = Timer_getHandle(1);
    CycleProbe oProbe;
    oProbe.pvEvent = EcOsCreateEvent();
    ASSERT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 1000, oProbe.pvEvent));
    // 20000 counts for 1 ms mean a 20 MHz input; the 2000 Hz set next halves the period to 10000.
    // The kernel clock would refuse that frequency.
    EXPECT_EQ(20000u, Timer_getPeriod((Timer_Handle)g_auxClocksTimerHandle));
    EXPECT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 2000, oProbe.pvEvent)); /* reprograms */
    EXPECT_EQ(10000u, Timer_getPeriod((Timer_Handle)g_auxClocksTimerHandle));
    EXPECT_EQ(20, CyclesIn10Ms(oProbe));

    /* stopped by deinit */
    HostTimeAdvanceMs(5);
    // CyclesIn10Ms has already stopped the timer, and the job thread took the last event, so
    // anything posted here would come from a timer still running.
    EXPECT_EQ(0u, Event_getPostedEvents((Event_Handle)oProbe.pvEvent));

    struct Case
    {
        EC_T_DWORD  dwHz;
        const char* szMessage;
    } const cases[] = {
        {1000, "OsSetAuxClkFreq, minimum cycle Frequency = 500 Hz, curr request = 1000 Hz\n"},
        {0, "OsSetAuxClkFreq, minimum cycle Frequency = 500 Hz, curr request = 0 Hz\n"},
    };
    // With an input of 500 Hz, 1000 Hz would need half a count per period. The limit quoted in the
    // messages is this input frequency.
    HostTimerSetInputFreq(1, 500);
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(EC_E_INVALIDPARM, OsAuxClkInit(0, c.dwHz, oProbe.pvEvent));
        EXPECT_EQ(c.szMessage, g_log);
    }
    OsDeleteEvent(oProbe.pvEvent);
}

/* A trim asked for within a period is taken by the timer's next reload, a thousandth of the period per period:
 * waiting for the next tick to start it would show it a cycle later than the controller that asked expects. */
TEST_F(EcOsTest, AuxClockTrimStartsAtTheNextReloadInSmallSteps)
{
    // One step is a thousandth of 20000, so 20 counts. An adjustment of 3 therefore gives three
    // periods of 20020, not one of 20060: the value shows right after the request and after two
    // ticks, and the third tick brings back 20000. Requests within one period add up, so 2 and -2
    // leave nothing to do.
    struct Case
    {
        const char*           szName;
        std::vector<EC_T_INT> anAdjust;  /* given in one period */
        std::vector<UInt32>   adwPeriod; /* right after them, then after each of four ticks */
    } const cases[] = {
        {"three per mille", {3}, {20020, 20020, 20020, 20000, 20000}},
        {"minus two", {-2}, {19980, 19980, 20000, 20000, 20000}},
        {"two add up", {1, 1}, {20020, 20020, 20000, 20000, 20000}},
        {"cancelled", {2, -2}, {20000, 20000, 20000, 20000, 20000}},
    };
    g_auxClocksTimerHandle = Timer_getHandle(1);
    EC_T_VOID* pvEvent     = EcOsCreateEvent();
    Timer_Handle hTimer    = (Timer_Handle)g_auxClocksTimerHandle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(EC_E_NOERROR, OsAuxClkInit(0, 1000, pvEvent));
        // Moves to the middle of a period, so the requests fall between two reloads. The samples
        // below, 1 ms apart, also stay well clear of the reloads, as the trims shift these by a
        // few microseconds at most.
        HostTimeAdvanceUs(500);
        for (EC_T_INT n : c.anAdjust) {
            EXPECT_EQ(EC_E_NOERROR, OsAuxClkAdjust(n));
        }
        // Taken before time moves on, to show that the request itself already sets the next reload
        // value.
        std::vector<UInt32> adwSeen{Timer_getPeriod(hTimer)};
        for (int i = 0; i < 4; i++) {
            HostTimeAdvanceMs(1);
            adwSeen.push_back(Timer_getPeriod(hTimer));
        }
        EXPECT_EQ(c.adwPeriod, adwSeen);
        OsAuxClkDeinit();
    }
    EXPECT_EQ(EC_E_NOTSUPPORTED, OsAuxClkAdjust(1)); /* stopped */
    OsDeleteEvent(pvEvent);
}

/* ---- console and hooks ----------------------------------------------------------------------- */

TEST_F(EcOsTest, ConsoleAddsCarriageReturnAfterLineFeed)
{
    // The result counts the characters handed in, 3, and not the carriage return added on the way
    // out.
    EXPECT_EQ(3, OsUartPutStringWithCR("a\nb", 0));
    EXPECT_EQ(std::string("a\n\rb"), HostUartTake());

    // Output goes to the UART with the added carriage return and to the system buffer without it.
    // SysBiosPrintf returns 0, whereas SysBiosVprintf below returns the number of characters.
    EXPECT_EQ(0, SysBiosPrintf("%d\n", 1234));
    EXPECT_EQ("1234\n\r", HostUartTake());
    EXPECT_EQ("1234\n", HostSystemPrintfTake());

    EXPECT_EQ(4, SysBiosVprintf("%s", "abcd"));
    EXPECT_EQ("abcd", HostUartTake());
    // Empties the system buffer, so its text does not turn up in a later test.
    HostSystemPrintfTake();
}

TEST_F(EcOsTest, ConsoleCutsFormattedOutputAt254Characters)
{
    const std::string sLong(300, 'x');
    EXPECT_EQ(254, SysBiosVprintf("%s", sLong.c_str()));
    EXPECT_EQ(std::string(254, 'x'), HostUartTake());
    EXPECT_EQ(sLong, HostSystemPrintfTake()); /* the system buffer is not cut */
}

TEST_F(EcOsTest, DefaultLogSinkPrintsWhateverTheSeverity)
{
    // The most talkative level is still printed, since the sink itself does no filtering; that is
    // left to whoever calls it.
    EXPECT_EQ(0u, LogMsgOsPrintf(EC_NULL, EC_LOG_LEVEL_VERBOSE, "v=%u\n", 7u));
    EXPECT_EQ("v=7\n\r", HostUartTake());
    OsTrcMsg("discarded %d", 1);
    EXPECT_EQ("", HostUartTake());
}

TEST_F(EcOsTest, AssertHookRaisesOnlyOnFalse)
{
    std::vector<std::string> raised;
    // Records a raised assertion as file, line and id instead of letting it stop the test run.
    HostSetAssertHandler([&raised](const char* file, int line, uint32_t id) {
        raised.push_back(std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(id));
    });
    OsDbgAssertFunc(EC_TRUE, "a.cpp", 1);
    OsDbgAssertFunc(EC_FALSE, "b.cpp", 42);
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ("b.cpp:42:0", raised[0]);
}

/* The board has no file system and keeps the stubs (the target compile check
 * builds them); the host platform has files, read as they are named. */
TEST_F(EcOsTest, ConfigurationFilesAreTheHostPlatformsFiles)
{
    const TempFile oFile("cfg.xml", "abc");
    EC_T_VOID* pvFile = OsCfgFileOpen(oFile.Path().c_str());
    ASSERT_NE(EC_NULL, pvFile);
    char achBuf[4] = {};
    EXPECT_EQ(2, OsCfgFileRead(pvFile, achBuf, 2));
    EXPECT_EQ(EC_FALSE, OsCfgFileEof(pvFile));
    // Asks for two bytes with one left. The short read returns 1 and sets the end-of-file state,
    // which the full read before it did not.
    EXPECT_EQ(1, OsCfgFileRead(pvFile, achBuf + 2, 2));
    EXPECT_STREQ("abc", achBuf);
    EXPECT_EQ(EC_TRUE, OsCfgFileEof(pvFile));
    EXPECT_EQ(0, OsCfgFileRead(pvFile, achBuf, 2));
    // A count of zero or less reads nothing and, as the check below shows, does not put the file
    // into an error state.
    EXPECT_EQ(0, OsCfgFileRead(pvFile, achBuf, 0));
    EXPECT_EQ(0, OsCfgFileRead(pvFile, achBuf, -1));
    EXPECT_EQ(0, OsCfgFileError(pvFile));
    EXPECT_EQ(0, OsCfgFileClose(pvFile));

    /* a folder opens, but reading it fails */
    pvFile = OsCfgFileOpen(::testing::TempDir().c_str());
    ASSERT_NE(EC_NULL, pvFile);
    // The read returns 0 just as at the end of a file, so a caller needs OsCfgFileError to tell a
    // failure from the end.
    EXPECT_EQ(0, OsCfgFileRead(pvFile, achBuf, 2));
    EXPECT_NE(0, OsCfgFileError(pvFile));
    EXPECT_EQ(0, OsCfgFileClose(pvFile));

    EXPECT_EQ(EC_NULL, OsCfgFileOpen((oFile.Path() + ".missing").c_str()));
    EXPECT_EQ(EC_NULL, OsCfgFileOpen(EC_NULL));
    EXPECT_EQ(0, OsCfgFileRead(EC_NULL, achBuf, 1));
    EXPECT_EQ(0, OsCfgFileError(EC_NULL));
    // A null handle counts as at its end, so a loop that reads until the end of the file stops
    // even if the open failed.
    EXPECT_EQ(EC_TRUE, OsCfgFileEof(EC_NULL));
    EXPECT_EQ(0, OsCfgFileClose(EC_NULL));
}

TEST_F(EcOsTest, ThePruIcssDriverIsTheOnlyLinkDriver)
{
    EXPECT_EQ(&ztllRegisterICSS, OsGetLinkLayerRegFunc("ICSS"));
    // The name is compared with regard to case, and an unknown or null name gives no function
    // rather than a default.
    EXPECT_EQ(EC_NULL, OsGetLinkLayerRegFunc("icss"));
    EXPECT_EQ(EC_NULL, OsGetLinkLayerRegFunc(EC_NULL));
}
