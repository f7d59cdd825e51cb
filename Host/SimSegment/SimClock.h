/*
 * A slave's local DC clock: runs from the segment's time with an offset and
 * a drift in ppm, and a correction that the system-time control loop steers
 * on every received system time (what a real ESC's drift compensation does,
 * as a plain PI loop so that a master's DC start-up converges in tests).
 */
#ifndef SIM_CLOCK_H
#define SIM_CLOCK_H

#include <cstdint>

class SimClock
{
public:
    void Reset(int64_t llGlobalNs, int64_t llLocalNs, double dDriftPpm);

    /* Local time at a point of segment time (not before the last anchor). */
    uint64_t Local(int64_t llGlobalNs) const;

    /* One system-time comparison: diff = own system time - received; steers the rate. */
    void Steer(int64_t llGlobalNs, int64_t llDiffNs);

    double CorrectionPpm() const { return m_dCorrPpb / 1000.0; }

private:
    void Anchor(int64_t llGlobalNs);

    int64_t m_llAnchorGlobal = 0;
    int64_t m_llAnchorLocal = 0;
    double m_dDriftPpb = 0;
    double m_dCorrPpb = 0;
    double m_dIntegralPpb = 0;
    int64_t m_llLastSteerNs = 0;
    bool m_bSteered = false;
};

#endif /* SIM_CLOCK_H */
