/*
 * A bridge to an external clock (another segment's time, a time server):
 * its application time-stamps, as a frame reaches it, the slave's own
 * system time and the external clock's time, a second clock domain that runs
 * from the segment's time with its own offset and drift, and puts both into
 * the inputs of sync manager 0 as its status object lays them out: update
 * toggle (bit 0, flipped at each stamp), no external device (bit 1), the
 * internal time stamp at byte 2, the external one at byte 10, 64 bits each.
 * Like a bridge's application, it stamps at its own pace, at most once in
 * kMinStampIntervalNs, not for every frame of a cycle (the master's acyclic
 * frames right behind the cyclic one pass unstamped). Its knobs may be turned
 * while frames run.
 */
#ifndef SIM_DCX_BRIDGE_H
#define SIM_DCX_BRIDGE_H

#include "SimClock.h"

#include <atomic>
#include <cstdint>

class SimSlave;

class SimDcxBridge
{
public:
    /* the external clock shows llExtStartNs at segment time 0 and drifts by dDriftPpm */
    SimDcxBridge(int64_t llExtStartNs, double dDriftPpm);

    /* the slave's PDI application (SimSlaveConfig::fnPdiFrame) */
    void Frame(SimSlave& oSlave, int64_t llNowNs);

    /* the external clock's time at a point of segment time */
    uint64_t ExternalAt(int64_t llNowNs) const { return m_oExt.Local(llNowNs); }

    /* the stamps stay as they are (a bridge that stopped stamping) */
    std::atomic<bool> bFrozen{false};
    /* the bridge reports no external device */
    std::atomic<bool> bNoExtDevice{false};

private:
    static const int64_t kMinStampIntervalNs = 500000;

    SimClock m_oExt;
    bool     m_bToggle      = false;
    bool     m_bStamped     = false;
    int64_t  m_llLastStampNs = 0;
};

#endif /* SIM_DCX_BRIDGE_H */
