/*
 * The simulated networks the rigs stand on. A network that cannot be built
 * (its SII images missing or unreadable) throws, and GoogleTest reports the
 * exception as the failure of the test that wanted it, naming the file:
 * never a null segment for a rig to dereference.
 */
#ifndef REQUIRE_NETWORK_H
#define REQUIRE_NETWORK_H

#include "SimEniNetwork.h"
#include "SimSegment.h"

#include <memory>

/* A ready-made network of SimNetworkBuilder, which is null when the images are missing. */
std::unique_ptr<SimSegment> RequireNetwork(std::unique_ptr<SimSegment> pSegment);
std::unique_ptr<SimSegment> RequireDefaultNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs);
std::unique_ptr<SimSegment> RequireMirror(const SimEniNetwork& oNet, SimSegment::TimeSource fnNowNs);

#endif /* REQUIRE_NETWORK_H */
