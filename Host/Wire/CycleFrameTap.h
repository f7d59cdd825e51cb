/*
 * Taps a cable to measure how late each cycle's first frame leaves after the
 * timer call that started the cycle. A controller that lets the bus follow
 * the master's cycle without send time stamps reads exactly this lateness as
 * its error, so the figure tells whether a host keeps a cycle steady enough.
 * Frames then pass on unchanged; the tap is itself the port's peer.
 */
#ifndef CYCLE_FRAME_TAP_H
#define CYCLE_FRAME_TAP_H

#include <cstdint>
#include <functional>
#include <mutex>

#include "HostPlatform.h"
#include "WirePeer.h"

class CCycleFrameTap : public IWirePeer
{
public:
    /* fnNowNs: the time a frame leaves; fnCycleDueNs: when the call that
     * started the current cycle was due (0: none yet), on the same clock. */
    CCycleFrameTap(IWirePeer& oInner, std::function<uint64_t()> fnNowNs, std::function<uint64_t()> fnCycleDueNs);

    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override { m_oInner.SetDeliver(std::move(fnDeliver)); }
    bool IsLinkUp() const override { return m_oInner.IsLinkUp(); }

    /* Starts the figures afresh: a phase of the run alone. */
    void Restart();
    /* The lateness of the cycles' first frames, in µs. */
    HostTimerIntervals Lateness();

private:
    IWirePeer&                m_oInner;
    std::function<uint64_t()> m_fnNowNs;
    std::function<uint64_t()> m_fnCycleDueNs;
    std::mutex                m_oLock;
    uint64_t                  m_qwLastDueNs = 0;
    HostTimerIntervals        m_oLateness;
};

#endif /* CYCLE_FRAME_TAP_H */
