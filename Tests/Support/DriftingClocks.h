/*
 * A DC bus's clocks as the segment plays them: drifts from -100 to +100 ppm
 * along the line, clocks started anywhere, the forwarding delays the master
 * assumes.
 */
#ifndef DRIFTING_CLOCKS_H
#define DRIFTING_CLOCKS_H

#include "SimEniNetwork.h"

void DriftingClocks(SimEniNetwork& n);

#endif
