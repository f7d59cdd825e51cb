/*
 * A DC bus's clocks as the segment plays them: drifts from -100 to +100 ppm
 * along the line, clocks started anywhere, the forwarding delays the master
 * assumes.
 */
#ifndef DRIFTING_CLOCKS_H
#define DRIFTING_CLOCKS_H

#include "SimEniNetwork.h"
#include "SimSegment.h"

#include <cstdint>
#include <functional>

void DriftingClocks(SimEniNetwork& n);

/* the widest distance in ns of a slave's clock from the reference clock's (the first slave's) at the segment's time
 * now, the 32-bit clocks compared in their width; fnCounts, when given, picks the slaves counted */
uint64_t WorstClockDistanceNs(SimSegment& s, const std::function<bool(SimSlave&)>& fnCounts = nullptr);

#endif
