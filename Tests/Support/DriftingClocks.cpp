/*
 * Gives the slaves of a network differing clock drifts and start times, and measures how far their
 * system times lie from the first slave's at one common instant.
 */
#include "DriftingClocks.h"

#include <algorithm>
#include <cstdlib>

void DriftingClocks(SimEniNetwork& n)
{
    for (size_t i = 0; i < n.Count(); i++) {
        n.Config(i).dwForwardDelayNs    = 100;
        n.Config(i).dwProcessingDelayNs = 110;
        // Five slaves get -100, -50, 0, 50 and 100 ppm.
        n.Config(i).dDriftPpm           = -100.0 + 200.0 * (double)i / (double)(n.Count() - 1);
        n.Config(i).llClockStartNs      = (int64_t)(i * 7919u % 1000u) * 1000003;
    }
}

uint64_t WorstClockDistanceNs(SimSegment& s, const std::function<bool(SimSlave&)>& fnCounts)
{
    const int64_t  llNow = s.Now();
    const uint64_t qwRef = s.Slave(0).SystemTimeAt(llNow);
    uint64_t       qwMax = 0;
    for (size_t i = 1; i < s.SlaveCount(); i++) {
        if (fnCounts && !fnCounts(s.Slave(i))) {
            continue;
        }
        // The signed 32-bit view keeps a distance small across a wrap: a difference of 0xFFFFFFF6
        // counts as -10, thus 10 ns.
        const int64_t llDiff = (int64_t)(int32_t)(uint32_t)(s.Slave(i).SystemTimeAt(llNow) - qwRef);
        qwMax                = std::max<uint64_t>(qwMax, (uint64_t)std::llabs(llDiff));
    }
    return qwMax;
}
