#include "DriftingClocks.h"

void DriftingClocks(SimEniNetwork& n)
{
    for (size_t i = 0; i < n.Count(); i++) {
        n.Config(i).dwForwardDelayNs    = 100;
        n.Config(i).dwProcessingDelayNs = 110;
        n.Config(i).dDriftPpm           = -100.0 + 200.0 * (double)i / (double)(n.Count() - 1);
        n.Config(i).llClockStartNs      = (int64_t)(i * 7919u % 1000u) * 1000003;
    }
}
