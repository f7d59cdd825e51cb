/*
 * The segment's lock and the thread that answers frames: ecsim answers from a
 * real-time thread while its main loop reads the table under the same lock.
 * A holder that the machine's other work keeps from running must not hold the
 * answers back: while a real-time thread waits for the lock, its holder runs
 * at that thread's priority. Where priority inheritance cannot be had, the
 * lock is a plain recursive one; a lock that cannot be made at all, or a call
 * on it that fails, ends the run with the call and its reason.
 */
#include "SimSegmentLock.h"
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fstream>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

/* fields of /proc/.../stat after the command's name: [0] the state, [15] the priority the scheduler uses now
 * (with what a lock lends), -1 - p for a real-time priority p */
std::vector<std::string> StatFields(const std::string& oPath)
{
    std::ifstream oIn(oPath);
    std::string oText((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    std::istringstream oRest(oText.substr(oText.rfind(')') + 2));
    std::vector<std::string> aFields;
    for (std::string oField; oRest >> oField;)
        aFields.push_back(oField);
    return aFields;
}

std::string ThreadStat(pid_t tid, size_t nField)
{
    const std::vector<std::string> a = StatFields("/proc/self/task/" + std::to_string(tid) + "/stat");
    return nField < a.size() ? a[nField] : std::string();
}

enum class InitFailure { None, Inheriting, Recursive };
/* the recursive mutexes whose initialisation fails: none, the priority-inheriting ones, all */
std::atomic<InitFailure> g_eInitFailure{InitFailure::None};

using MutexInit = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);

constexpr size_t kState = 0;
constexpr size_t kPriority = 15;
constexpr int kWaiterPriority = 10;

} // namespace

/* in front of the system's: fails the initialisation of the recursive mutexes g_eInitFailure names */
extern "C" int pthread_mutex_init(pthread_mutex_t* pMutex, const pthread_mutexattr_t* pAttr) noexcept
{
    int nType = PTHREAD_MUTEX_DEFAULT;
    int nProtocol = PTHREAD_PRIO_NONE;
    if (pAttr != nullptr) {
        pthread_mutexattr_gettype(pAttr, &nType);
        pthread_mutexattr_getprotocol(pAttr, &nProtocol);
    }
    const InitFailure eFailure = g_eInitFailure.load();
    if ((nType == PTHREAD_MUTEX_RECURSIVE) &&
        ((eFailure == InitFailure::Recursive) ||
         ((eFailure == InitFailure::Inheriting) && (nProtocol == PTHREAD_PRIO_INHERIT))))
        return EAGAIN;
    static const MutexInit pfSystem = reinterpret_cast<MutexInit>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
    return pfSystem(pMutex, pAttr);
}

TEST(SimSegmentLock, WithoutPriorityInheritanceItIsAPlainRecursiveLock)
{
    g_eInitFailure = InitFailure::Inheriting;
    SimSegmentLock oLock;
    g_eInitFailure = InitFailure::None;
    oLock.lock();
    oLock.lock();
    oLock.unlock();
    std::atomic<bool> bTaken{false};
    std::thread oOther([&] {
        std::lock_guard<SimSegmentLock> oGuard(oLock);
        bTaken = true;
    });
    oLock.unlock();
    oOther.join();
    EXPECT_TRUE(bTaken.load()) << "released after as many unlocks as locks";
}

TEST(SimSegmentLockDeathTest, ALockThatCannotBeMadeOrIsMisusedEndsTheRunWithTheCallAndItsReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            g_eInitFailure = InitFailure::Recursive;
            SimSegmentLock oLock;
        },
        "simulated segment lock: pthread_mutex_init: Resource temporarily unavailable");
    EXPECT_DEATH(
        {
            SimSegmentLock oLock;
            oLock.unlock();
        },
        "simulated segment lock: pthread_mutex_unlock: Operation not permitted");
}

TEST(SimSegmentLock, AHolderRunsAtThePriorityOfARealTimeThreadWaitingForIt)
{
    auto bus = LineBus(1);
    std::atomic<pid_t> waiter{0};
    std::promise<void> holding;
    std::string oHolderPriority;
    /* the reply is delivered with the segment's lock held: the holder waits there until the waiter waits for it */
    bus->Seg().MasterPort(0).SetDeliver([&](const uint8_t*, size_t) {
        holding.set_value();
        while (waiter.load() == 0)
            std::this_thread::yield();
        while (ThreadStat(waiter.load(), kState) != "S")
            std::this_thread::yield();
        oHolderPriority = ThreadStat(pid_t(syscall(SYS_gettid)), kPriority);
    });
    std::promise<bool> mayRealTime;
    std::thread oWaiter([&] {
        sched_param param{};
        param.sched_priority = kWaiterPriority;
        const bool bAllowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        mayRealTime.set_value(bAllowed);
        if (!bAllowed)
            return;
        holding.get_future().wait();
        waiter = pid_t(syscall(SYS_gettid));
        (void)bus->Seg().Table(); /* takes the lock first */
    });
    const bool bRealTime = mayRealTime.get_future().get();
    if (bRealTime)
        bus->SendRaw(MakeFrame({Datagram::Read(BRD, 0, 0x0130, 2)}));
    oWaiter.join();
    if (!bRealTime)
        GTEST_SKIP() << "this process may not run a thread at a real-time priority";
    EXPECT_EQ(std::to_string(-1 - kWaiterPriority), oHolderPriority) << "the holder's priority while it was waited for";
}
