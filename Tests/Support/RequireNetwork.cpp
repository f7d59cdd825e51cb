/*
 * Turns a null segment into an exception that carries the reason, so callers receive a usable
 * network or none at all.
 */
#include "RequireNetwork.h"

#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"

#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& sProblem)
{
    throw std::runtime_error("the simulated network could not be built: " + sProblem);
}

} // namespace

std::unique_ptr<SimSegment> RequireNetwork(std::unique_ptr<SimSegment> pSegment)
{
    if (pSegment == nullptr)
        Fail(SimSlaveCatalog::FixtureProblem(SimSlaveCatalog::FixtureDir()));
    return pSegment;
}

std::unique_ptr<SimSegment> RequireDefaultNetwork(SimSegment::TimeSource fnNowNs)
{
    return RequireNetwork(SimNetworkBuilder::DefaultNetwork(std::move(fnNowNs)));
}

std::unique_ptr<SimSegment> RequireMirror(const SimEniNetwork& oNet, SimSegment::TimeSource fnNowNs)
{
    std::unique_ptr<SimSegment> pSegment = oNet.Build(std::move(fnNowNs));
    // Does not go through RequireNetwork, because the reason for a failed mirror comes from oNet
    // and not from the check of the fixture folder.
    if (pSegment == nullptr)
        Fail(oNet.Problem());
    return pSegment;
}
