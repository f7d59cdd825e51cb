/*
 * Polls the segment on a thread of its own every 10 ms until every slave is in OP or the
 * destructor stops it, and takes the run's baseline once.
 */
#include "BusInOpWatch.h"

#include <chrono>

#include "HostPlatform.h"
#include "SimSegment.h"

namespace {
constexpr uint8_t kAlStateOp = 8;
constexpr std::chrono::milliseconds kPoll{10};
} // namespace

CBusInOpWatch::CBusInOpWatch(const SimSegment& oSegment, std::function<void()> fnAtOp)
    : m_oSegment(oSegment), m_fnAtOp(std::move(fnAtOp)), m_oThread([this] { Run(); })
{
}

CBusInOpWatch::~CBusInOpWatch()
{
    m_bStop = true;
    m_oThread.join();
}

void CBusInOpWatch::Run()
{
    while (!m_bStop.load()) {
        if (m_oSegment.AllInState(kAlStateOp)) {
            HostTimerIntervalsRestart();
            m_fnAtOp();
            getrusage(RUSAGE_SELF, &m_oUsageAtOp);
            m_qwIdleLoopCpuNsAtOp = HostRunIdleLoopCpuNs();
            // Set last: a reader that sees true also sees the usage and idle-loop figures written
            // before it.
            m_bReached = true;
            return; /* polls no more: its own wake-ups stay out of the figures */
        }
        std::this_thread::sleep_for(kPoll);
    }
}
