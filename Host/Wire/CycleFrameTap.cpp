/*
 * Passes frames to the inner peer and notes, once per cycle due time, how late the first one left.
 */
#include "CycleFrameTap.h"

CCycleFrameTap::CCycleFrameTap(IWirePeer& oInner, std::function<uint64_t()> fnNowNs,
                               std::function<uint64_t()> fnCycleDueNs)
    : m_oInner(oInner), m_fnNowNs(std::move(fnNowNs)), m_fnCycleDueNs(std::move(fnCycleDueNs))
{
}

void CCycleFrameTap::Send(const uint8_t* pbyFrame, size_t nSize)
{
    {
        std::lock_guard<std::mutex> oGuard(m_oLock);
        const uint64_t qwDueNs = m_fnCycleDueNs();
        /* only the first frame of a cycle: the rest of the cycle's traffic follows it by design */
        if ((qwDueNs != 0) && (qwDueNs != m_qwLastDueNs)) {
            m_qwLastDueNs = qwDueNs;
            const uint64_t qwNowNs = m_fnNowNs();
            // A frame before its due time counts as 0; one 2500 ns late counts as 2 µs.
            m_oLateness.Add(qwNowNs > qwDueNs ? (qwNowNs - qwDueNs) / 1000u : 0);
        }
    }
    // Sent after the lock is released, so the inner peer's work does not hold up Restart or
    // Lateness.
    m_oInner.Send(pbyFrame, nSize);
}

void CCycleFrameTap::Restart()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    m_oLateness = HostTimerIntervals();
}

HostTimerIntervals CCycleFrameTap::Lateness()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    return m_oLateness;
}
