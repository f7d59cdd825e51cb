/*
 * The segment's lock and the thread that answers frames: ecsim answers from a
 * real-time thread while its main loop reads the table under the same lock.
 * A holder that the machine's other work keeps from running must not hold the
 * answers back: while a real-time thread waits for the lock, its holder runs
 * at that thread's priority.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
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

constexpr size_t kState = 0;
constexpr size_t kPriority = 15;
constexpr int kWaiterPriority = 10;

} // namespace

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
