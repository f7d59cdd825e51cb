/*
 * Describes a segment in code: slaves in a line, branches behind junction
 * ports, cable delays, a redundancy return to master port 1. Build() powers
 * everything and hands the segment over; DefaultNetwork() is the bus of the
 * host run: EK1100, 2 x EL2004, 2 x EL1014, EL4132, EK1110.
 */
#ifndef SIM_NETWORK_BUILDER_H
#define SIM_NETWORK_BUILDER_H

#include "SimSegment.h"

#include <memory>
#include <string>

class SimNetworkBuilder
{
public:
    explicit SimNetworkBuilder(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs);

    /* Appends behind the last slave (at its first free port in frame order
     * 3, 1, 2) or, for the first slave, at master port 0. Port 0 faces the master. */
    size_t Add(SimSlaveConfig config, uint32_t dwCableNs = 0);
    /* Hangs a slave (its port 0) at a given port of a parent. */
    size_t AddAt(size_t nParent, uint8_t byParentPort, SimSlaveConfig config, uint32_t dwCableNs = 0);
    SimNetworkBuilder& Connect(size_t nSlaveA, uint8_t byPortA, size_t nSlaveB, uint8_t byPortB, uint32_t dwCableNs = 0);
    /* Closes a redundancy ring: the given slave port goes to master port 1. */
    SimNetworkBuilder& RingReturn(size_t nSlave, uint8_t byPort, uint32_t dwCableNs = 0);

    std::unique_ptr<SimSegment> Build();

    /* The default network; nullptr if the SII fixture images can't be read. */
    static std::unique_ptr<SimSegment> DefaultNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                      const std::string& siiDir = std::string());

private:
    int FreePort(size_t nSlave) const;

    std::unique_ptr<SimSegment> m_pSegment;
    std::vector<std::array<bool, 4>> m_aUsed;
};

#endif /* SIM_NETWORK_BUILDER_H */
