/*
 * A slave's local DC clock: runs from the segment's time with an offset and
 * a drift in ppm, and the correction of the ESC's time control loop. A
 * received system time never moves the clock at once: its difference is
 * worked off at a bounded rate (at most 1 ns per speed-counter-start ticks
 * of 10 ns, register 0x0930), and a bounded step per received time trims the
 * clock's speed (the speed counter difference) towards the sender's.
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

    /* One system-time comparison: diff = own system time - received; wSpeedCounterStart as in 0x0930. */
    void Steer(int64_t llGlobalNs, int64_t llDiffNs, uint16_t wSpeedCounterStart);

    /* a write of the speed counter start (0x0930): the drift filter starts again, the clock runs on at its own speed */
    void ForgetSpeed(int64_t llGlobalNs);

    /* the local time moved by llDeltaNs from now on, its pace kept (where a clock started is a test's choice) */
    void Shift(int64_t llDeltaNs) { m_llAnchorLocal += llDeltaNs; }

    /* the speed trim in ppm (without the difference being worked off) */
    double CorrectionPpm() const { return m_dCorrPpb / 1000.0; }

private:
    void Anchor(int64_t llGlobalNs);
    /* the part of the pending difference worked off after llElapsedNs */
    double Slewed(double dElapsedNs) const;

    int64_t m_llAnchorGlobal = 0;
    int64_t m_llAnchorLocal = 0;
    double m_dDriftPpb = 0;
    double m_dCorrPpb = 0;
    double m_dPendingNs = 0; /* still to add to the local time */
    double m_dSlewPpb = 0;   /* the rate it is added at */
    int64_t m_llLastSteerNs = 0;
    bool m_bSteered = false;
};

#endif /* SIM_CLOCK_H */
