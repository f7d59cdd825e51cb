#include "SimClock.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMaxCorrPpb = 1.0e6;  /* 1000 ppm, a real ESC's reach */
constexpr double kTickNs = 10.0;       /* the local clock's tick */
constexpr double kSpeedGain = 0.1;     /* share of the measured speed difference taken per received time */
constexpr double kSpeedStepShare = 8;  /* the speed moves per received time by at most the slew rate / this */
} // namespace

void SimClock::Reset(int64_t llGlobalNs, int64_t llLocalNs, double dDriftPpm)
{
    m_llAnchorGlobal = llGlobalNs;
    m_llAnchorLocal = llLocalNs;
    m_dDriftPpb = dDriftPpm * 1000.0;
    m_dCorrPpb = 0;
    m_dPendingNs = 0;
    m_dSlewPpb = 0;
    m_bSteered = false;
}

double SimClock::Slewed(double dElapsedNs) const
{
    const double dReach = dElapsedNs * m_dSlewPpb * 1e-9;
    return (m_dPendingNs < 0) ? std::max(m_dPendingNs, -dReach) : std::min(m_dPendingNs, dReach);
}

uint64_t SimClock::Local(int64_t llGlobalNs) const
{
    const double elapsed = static_cast<double>(llGlobalNs - m_llAnchorGlobal);
    const double extra = elapsed * (m_dDriftPpb + m_dCorrPpb) * 1e-9 + Slewed(elapsed);
    return static_cast<uint64_t>(m_llAnchorLocal + (llGlobalNs - m_llAnchorGlobal) + static_cast<int64_t>(std::llround(extra)));
}

void SimClock::Anchor(int64_t llGlobalNs)
{
    m_llAnchorLocal = static_cast<int64_t>(Local(llGlobalNs));
    m_dPendingNs -= Slewed(static_cast<double>(llGlobalNs - m_llAnchorGlobal));
    m_llAnchorGlobal = llGlobalNs;
}

void SimClock::Steer(int64_t llGlobalNs, int64_t llDiffNs, uint16_t wSpeedCounterStart)
{
    Anchor(llGlobalNs);
    /* the newest difference replaces what was left of the last one */
    m_dPendingNs = -static_cast<double>(llDiffNs);
    m_dSlewPpb = 1e9 / (kTickNs * std::max<uint16_t>(wSpeedCounterStart, 0x80));
    if (!m_bSteered || llGlobalNs <= m_llLastSteerNs) {
        m_bSteered = true;
        m_llLastSteerNs = llGlobalNs;
        return;
    }
    const double interval = static_cast<double>(llGlobalNs - m_llLastSteerNs);
    m_llLastSteerNs = llGlobalNs;
    const double dStep = m_dSlewPpb / kSpeedStepShare;
    const double rate = static_cast<double>(llDiffNs) / interval * 1e9; /* ppb that would undo diff in one interval */
    m_dCorrPpb = std::clamp(m_dCorrPpb - std::clamp(kSpeedGain * rate, -dStep, dStep), -kMaxCorrPpb, kMaxCorrPpb);
}

void SimClock::ForgetSpeed(int64_t llGlobalNs)
{
    Anchor(llGlobalNs);
    m_dCorrPpb = 0;
    m_bSteered = false;
}
