#include "SimClock.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMaxCorrPpb = 1.0e6; /* 1000 ppm, a real ESC's reach */
}

void SimClock::Reset(int64_t llGlobalNs, int64_t llLocalNs, double dDriftPpm)
{
    m_llAnchorGlobal = llGlobalNs;
    m_llAnchorLocal = llLocalNs;
    m_dDriftPpb = dDriftPpm * 1000.0;
    m_dCorrPpb = 0;
    m_dIntegralPpb = 0;
    m_bSteered = false;
}

uint64_t SimClock::Local(int64_t llGlobalNs) const
{
    const double elapsed = static_cast<double>(llGlobalNs - m_llAnchorGlobal);
    const double extra = elapsed * (m_dDriftPpb + m_dCorrPpb) * 1e-9;
    return static_cast<uint64_t>(m_llAnchorLocal + (llGlobalNs - m_llAnchorGlobal) + static_cast<int64_t>(std::llround(extra)));
}

void SimClock::Anchor(int64_t llGlobalNs)
{
    m_llAnchorLocal = static_cast<int64_t>(Local(llGlobalNs));
    m_llAnchorGlobal = llGlobalNs;
}

void SimClock::Steer(int64_t llGlobalNs, int64_t llDiffNs)
{
    if (!m_bSteered || llGlobalNs <= m_llLastSteerNs) {
        m_bSteered = true;
        m_llLastSteerNs = llGlobalNs;
        return;
    }
    const double interval = static_cast<double>(llGlobalNs - m_llLastSteerNs);
    m_llLastSteerNs = llGlobalNs;
    const double rate = static_cast<double>(llDiffNs) / interval * 1e9; /* ppb needed to undo diff in one interval */
    m_dIntegralPpb = std::clamp(m_dIntegralPpb - 0.1 * rate, -kMaxCorrPpb, kMaxCorrPpb);
    Anchor(llGlobalNs);
    m_dCorrPpb = std::clamp(m_dIntegralPpb - 0.5 * rate, -kMaxCorrPpb, kMaxCorrPpb);
}
