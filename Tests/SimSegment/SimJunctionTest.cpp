/*
 * Checks how simulated EtherCAT networks with junctions, crossed cables and free ports order their
 * slaves and report their cabling. The case tables pair a network factory with expected answers;
 * BusOn() builds the network on a clock shared with the bus, and the test then reads registers by
 * datagram or asks the segment directly. Tests that address slaves by station call
 * AssignStations() first, which gives position p the address 0x1001 + p. The last test cables its
 * own small network to show that the order of adding slaves need not be the order a frame meets
 * them.
 */
#include "RequireNetwork.h"
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using MakeNetwork = std::function<std::unique_ptr<SimSegment>(SimSegment::TimeSource)>;

// The clock is made first because both the segment's time source and the bus are built from it;
// with two clocks the latched receive times would not follow the bus's time.
std::unique_ptr<SimBus> BusOn(const MakeNetwork& make)
{
    auto now = SimBus::NewClock();
    return std::make_unique<SimBus>(RequireNetwork(make(SimBus::Clock(now))), now);
}

struct NetworkCase
{
    const char* name;
    // A factory rather than a finished segment, since the network can only be built once BusOn()
    // has a clock for it.
    MakeNetwork make;
    std::vector<std::string> order; /* order codes by auto-increment position */
    bool circulating;               /* a slave processes the frame behind its closed port 0 */
};

TEST(SimJunctionTest, ReadyMadeNetworksAnswerInFrameOrder)
{
    /* port descriptors (0x0007) as the devices have them: 2 bits per port, 2 E-bus, 3 MII */
    const std::map<std::string, uint8_t> descriptor = {
        {"EK1100", 0x8F}, {"EK1122", 0xFA}, {"EK1110", 0x0E}, {"EL2004", 0x0A}, {"EL1014", 0x0A}};
    const NetworkCase cases[] = {
        {"line", [](SimSegment::TimeSource t) { return SimNetworkBuilder::LineNetwork(5, t); },
         {"EK1100", "EL2004", "EL1014", "EL2004", "EL1014"}, false},
        {"branch", [](SimSegment::TimeSource t) { return SimNetworkBuilder::BranchNetwork(t); },
         {"EK1100", "EL2004", "EK1122", "EK1100", "EL1014", "EL1014", "EK1110", "EK1100", "EL2004"}, false},
        {"star", [](SimSegment::TimeSource t) { return SimNetworkBuilder::StarNetwork(t); },
         {"EK1100", "EK1122", "EK1100", "EL2004", "EK1122", "EK1100", "EL2004", "EK1100", "EL1014", "EK1100", "EL1014"}, false},
        {"crossed", [](SimSegment::TimeSource t) { return SimNetworkBuilder::CrossedLineNetwork(t); },
         {"EK1100", "EL2004", "EK1110", "EK1100", "EL1014"}, true},
    };
    for (const NetworkCase& c : cases) {
        auto bus = BusOn(c.make);
        const size_t n = c.order.size();
        // Fatal on a mismatch, because the loop below indexes both the slaves and c.order up to n.
        ASSERT_EQ(bus->Seg().SlaveCount(), n) << c.name;
        // A broadcast read is counted once by each slave that processes it, so the working counter
        // must equal the number of slaves whatever the topology.
        const auto count = bus->Exchange({Datagram::Read(BRD, 0, 0x0000, 1)});
        ASSERT_EQ(count.size(), 1u) << c.name;
        EXPECT_EQ(count[0].wkc, n) << c.name;
        EXPECT_EQ(count[0].circulating, c.circulating) << c.name;
        bus->AssignStations();
        for (size_t pos = 0; pos < n; ++pos) {
            const uint16_t station = static_cast<uint16_t>(0x1001 + pos);
            EXPECT_EQ(bus->Slave(pos).Name(), c.order[pos]) << c.name << " position " << pos;
            EXPECT_EQ(bus->Slave(pos).StationAddress(), station) << c.name << " position " << pos;
            // Reads over the wire what the table lists by name. EK1100's 0x8F is binary 10 00 11
            // 11: MII at ports 0 and 1, nothing at port 2, E-bus at port 3.
            EXPECT_EQ(bus->FpRd(station, 0x0007, 1).data.at(0), descriptor.at(c.order[pos])) << c.name << " position " << pos;
        }
    }
}

struct DlCase
{
    const char* what;
    MakeNetwork make;
    // Place in frame order counted from 0; the test adds it to 0x1001 to get the station address.
    size_t position;
    uint16_t dlStatus;
};

TEST(SimJunctionTest, DlStatusPerPortAsTheCablesAre)
{
    /* low bits 0x07: PDI operational, PDI watchdog not expired, enhanced link
     * detection; per port p link 0x10 << p, loop closed 0x100 << 2p,
     * communication 0x200 << 2p */
    const DlCase cases[] = {
        {"junction with all four ports cabled", [](SimSegment::TimeSource t) { return SimNetworkBuilder::BranchNetwork(t); }, 2, 0xAAF7},
        {"extension at the end: X1 OUT free", [](SimSegment::TimeSource t) { return SimNetworkBuilder::BranchNetwork(t); }, 6, 0x5617},
        {"junction with its E-bus out free", [](SimSegment::TimeSource t) { return SimNetworkBuilder::StarNetwork(t); }, 4, 0xA6D7},
        {"coupler entered at X2, X1 free", [](SimSegment::TimeSource t) { return SimNetworkBuilder::CrossedLineNetwork(t); }, 3, 0x99A7},
    };
    for (const DlCase& c : cases) {
        auto bus = BusOn(c.make);
        bus->AssignStations();
        // Two of the values taken apart: 0xA6D7 has links 0xD0 (ports 0, 2, 3) and 0xA6, binary 10
        // 10 01 10, so port 1 is closed and the others communicate. 0x99A7 has links 0xA0 (ports 1
        // and 3) and 0x99, binary 10 01 10 01, so ports 0 and 2 are closed.
        EXPECT_EQ(bus->FpRd(static_cast<uint16_t>(0x1001 + c.position), 0x0110, 2).U16(), c.dlStatus) << c.what;
    }
}

struct PeerCase
{
    size_t slave;
    uint8_t port;
    // Index of the slave at the other end, or -1 for the master.
    int peer;
    uint8_t peerPort;
};

TEST(SimJunctionTest, CablesAsTheSegmentKnowsThem)
{
    auto bus = BusOn([](SimSegment::TimeSource t) { return SimNetworkBuilder::CrossedLineNetwork(t); });
    const PeerCase cases[] = {
        {0, 0, -1, 0},  /* master port 0 */
        {0, 3, 1, 0},   /* the coupler's E-bus to the first terminal */
        {2, 1, 3, 1},   /* the extension's X1 OUT into the second coupler's X2 */
        {3, 1, 2, 1},
        {3, 3, 4, 0},
    };
    for (const PeerCase& c : cases) {
        // Preset to a value no case expects, so a PeerOf() that leaves the port unwritten fails
        // the check below.
        uint8_t port = 0xFF;
        EXPECT_EQ(bus->Seg().PeerOf(c.slave, c.port, &port), c.peer) << c.slave << "." << int(c.port);
        EXPECT_EQ(port, c.peerPort) << c.slave << "." << int(c.port);
    }
    EXPECT_EQ(bus->Seg().PeerOf(3, 0), SimSegment::kNoPeer) << "X1 of the crossed coupler is free";
    // An index beyond the five slaves gets the same answer as a free port.
    EXPECT_EQ(bus->Seg().PeerOf(99, 0), SimSegment::kNoPeer);
    bus->Seg().SetCable(3, 1, false);
    EXPECT_EQ(bus->Seg().PeerOf(3, 1), 2) << "a pulled cable still leads there";
}

// The receive times lie as 32-bit values in port order, so port 3 is at offset 12, register
// 0x090C.
uint32_t RxTime(const Datagram& times, uint8_t port) { return times.U32(4u * port); }

TEST(SimJunctionTest, ReceiveTimesFollowThePortsAFramePasses)
{
    auto branch = BusOn([](SimSegment::TimeSource t) { return SimNetworkBuilder::BranchNetwork(t); });
    branch->AssignStations();
    // The broadcast write to 0x0900 makes the slaves latch their receive times; the read after it
    // only fetches them. Its 0x20 bytes reach up to the 64-bit processing unit time at offset
    // 0x18.
    branch->One(Datagram::Write(BWR, 0, 0x0900, {0}));
    // Station 0x1003 is position 2, the EK1122 with all four ports cabled. A frame visits its
    // ports in the order 0, 3, 1, 2, not by number.
    const Datagram j = branch->FpRd(0x1003, 0x0900, 0x20);
    EXPECT_LT(RxTime(j, 0), RxTime(j, 3)) << "into the junction, then back from X1";
    EXPECT_LT(RxTime(j, 3), RxTime(j, 1)) << "then back from the E-bus";
    EXPECT_LT(RxTime(j, 1), RxTime(j, 2)) << "and last back from X2";
    // The port times hold 32 bits, so only the low half of the 64-bit time can be compared.
    EXPECT_EQ(static_cast<uint32_t>(j.U64(0x18)), RxTime(j, 0)) << "processed as it enters port 0";

    auto crossed = BusOn([](SimSegment::TimeSource t) { return SimNetworkBuilder::CrossedLineNetwork(t); });
    crossed->AssignStations();
    crossed->One(Datagram::Write(BWR, 0, 0x0900, {0}));
    // Position 3 is the second coupler, which the frame enters at port 1.
    const Datagram x = crossed->FpRd(0x1004, 0x0900, 0x20);
    const uint32_t processed = static_cast<uint32_t>(x.U64(0x18));
    EXPECT_EQ(RxTime(x, 0), 0u) << "no link at X1: nothing latched";
    EXPECT_LE(RxTime(x, 1), processed) << "the frame enters at X2 and reaches the processing unit through the closed X1";
    EXPECT_LT(processed, RxTime(x, 3)) << "then goes out to the terminals and back";
}

TEST(SimJunctionTest, ACrossedCableTurnsTheFrameOrderRound)
{
    /* the middle slave is cabled at its port 1: the frame leaves it through
     * port 0 first, so the slave behind that port is processed before it */
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(PlainSlave());
    const size_t crossed = b.Add(PlainSlave(), 0, 1);
    const size_t behind = b.Add(PlainSlave());
    SimBus bus(b.Build(), now);
    // The slave added last comes second in the frame, so what Add() returns must be turned into a
    // position by Position() before it is used for auto-increment order.
    EXPECT_EQ(bus.Seg().Position(behind), 1);
    EXPECT_EQ(bus.Seg().Position(crossed), 2);
    const auto r = bus.Exchange({Datagram::Read(BRD, 0, 0x0000, 1)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].wkc, 3);
    EXPECT_FALSE(r[0].circulating) << "port 0 is cabled: no slave processes behind a closed port 0";
}

} // namespace
