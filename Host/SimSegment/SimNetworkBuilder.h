/*
 * Describes a segment in code: slaves in a line, branches behind junction
 * ports, cable delays, a redundancy return to master port 1, and a crossed
 * cable (into another port of the next slave than its port 0). Build()
 * powers everything and hands the segment over. Ready-made networks of
 * catalog slaves: DefaultNetwork() is the bus of the host run and of the
 * embedded ENI (EK1100, 2 x EL2004, 2 x EL1014, EL4132, EK1110 and the
 * customer's device on its X1 OUT), SevenSlaveNetwork and MismatchedNetwork
 * are variants of it the ENI does not describe; LineNetwork, BranchNetwork,
 * StarNetwork and CrossedLineNetwork are shapes the bus scan must learn.
 */
#ifndef SIM_NETWORK_BUILDER_H
#define SIM_NETWORK_BUILDER_H

#include "SimSegment.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class SimNetworkBuilder
{
public:
    explicit SimNetworkBuilder(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs);

    /* Appends behind the last slave (at its first free port in frame order
     * after the port its cable enters) or, for the first slave, at master
     * port 0. The cable enters the new slave at byInPort: port 0 faces the
     * master, any other port is a crossed line. */
    size_t Add(SimSlaveConfig config, uint32_t dwCableNs = 0, uint8_t byInPort = 0);
    /* Hangs a slave (its port byInPort) at a given port of a parent. */
    size_t AddAt(size_t nParent, uint8_t byParentPort, SimSlaveConfig config, uint32_t dwCableNs = 0, uint8_t byInPort = 0);
    SimNetworkBuilder& Connect(size_t nSlaveA, uint8_t byPortA, size_t nSlaveB, uint8_t byPortB, uint32_t dwCableNs = 0);
    /* Closes a redundancy ring: the given slave port goes to master port 1. */
    SimNetworkBuilder& RingReturn(size_t nSlave, uint8_t byPort, uint32_t dwCableNs = 0);

    std::unique_ptr<SimSegment> Build();

    /* The default network; nullptr if the SII fixture images can't be read. */
    static std::unique_ptr<SimSegment> DefaultNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                      const std::string& siiDir = std::string());
    /* The default network without the customer's device: the seven Beckhoff
     * slaves alone. Scanned against the embedded ENI it is a mismatch (the
     * configured customer's device is absent), and the application finds no
     * slave of vendor 0x0B7D, product 3 on it. */
    static std::unique_ptr<SimSegment> SevenSlaveNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                         const std::string& siiDir = std::string());
    /* The default network with a third EL2004 behind the second, a slave the
     * embedded ENI does not configure: the customer's device is on the bus,
     * but the scan against the ENI reports a mismatch. (The embedded ENI has
     * no identity checks, so its scan sees differences of topology only.) */
    static std::unique_ptr<SimSegment> MismatchedNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                         const std::string& siiDir = std::string());
    /* An EK1100 and nSlaves - 1 terminals behind it (EL2004 and EL1014 in turn). */
    static std::unique_ptr<SimSegment> LineNetwork(size_t nSlaves, SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                   const std::string& siiDir = std::string());
    /* EK1100, EL2004, EK1122 (X1: EK1100 + EL1014; E-bus on: EL1014, EK1110;
     * X2: EK1100 + EL2004), in that frame order. */
    static std::unique_ptr<SimSegment> BranchNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                     const std::string& siiDir = std::string());
    /* EK1100 and two EK1122 on its E-bus; each junction's X1 and X2 lead to
     * an EK1100 with one terminal (EL2004 on X1, EL1014 on X2): 11 slaves. */
    static std::unique_ptr<SimSegment> StarNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                   const std::string& siiDir = std::string());
    /* EK1100, EL2004, EK1110, then a cable into X2 (port 1) of a second
     * EK1100 instead of its X1, with an EL1014 on its E-bus. */
    static std::unique_ptr<SimSegment> CrossedLineNetwork(SimSegment::TimeSource fnNowNs = &SimSegment::HostClockNs,
                                                          const std::string& siiDir = std::string());

private:
    int FreePort(size_t nSlave) const;
    size_t Place(SimSlaveConfig config, uint8_t byInPort);

    std::unique_ptr<SimSegment> m_pSegment;
    std::vector<std::array<bool, 4>> m_aUsed;
    std::vector<uint8_t> m_aInPort;
};

#endif /* SIM_NETWORK_BUILDER_H */
