/*
 * Checks which slaves a frame reaches, and in which order, as cables, power, loop settings and
 * ring ends change. Most counts come from CountSlaves, whose broadcast read is counted up by the
 * slaves that process it and needs no station addresses. Register access to a particular station
 * needs AssignStations first, which numbers slaves from 0x1001 in the order the frame passes them.
 * That order can differ from the index a slave got when it was added.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

// All four ports are in use, so branches can hang on ports 1 to 3. The argument is ignored and the
// alias stays 0.
SimSlaveConfig Junction(uint16_t)
{
    SimSlaveConfig c = PlainSlave();
    c.aPorts = {{SimPortKind::Mii, SimPortKind::Mii, SimPortKind::Ebus, SimPortKind::Ebus}};
    return c;
}

TEST(SimTopologyTest, DefaultNetworkInOneCall)
{
    auto bus = DefaultBus();
    EXPECT_EQ(bus->Seg().SlaveCount(), 8u);
    EXPECT_EQ(CountSlaves(*bus), 8);
    const char* const order[] = {"EK1100", "EL2004", "EL2004", "EL1014", "EL1014", "EL4132", "EK1110", "Tarvo PEL"};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bus->Seg().Position(i), static_cast<int>(i));
        EXPECT_EQ(bus->Slave(i).Name(), order[i]);
    }
    bus->AssignStations();
    // Done before the table is taken, so that its state column has a slave in OP to show.
    bus->FpWr(0x1002, 0x0120, Le(SimSlave::AlOp, 2));
    const std::string table = bus->Seg().Table();
    EXPECT_NE(table.find("EK1100     0x00000002 0x044C2C52 0x00120000 0x1001"), std::string::npos) << table;
    EXPECT_NE(table.find("EL2004     0x00000002 0x07D43052 0x00100000 0x1002"), std::string::npos) << table;
    EXPECT_NE(table.find("Tarvo PEL  0x00000B7D 0x00000003 0x00010000 0x1008"), std::string::npos) << table;
    EXPECT_NE(table.find("OP"), std::string::npos) << table;
    // One line for each of the eight slaves and one more.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 9);
    EXPECT_TRUE(bus->Seg().MasterPort(0).IsLinkUp());
    EXPECT_FALSE(bus->Seg().MasterPort(1).IsLinkUp()) << "no ring return in the default network";
}

TEST(SimTopologyTest, SameScriptSameFrames)
{
    std::vector<std::vector<uint8_t>> runs[2];
    for (auto& run : runs) {
        auto bus = DefaultBus();
        SimFault f;
        f.kind = SimFault::Kind::DelayReply;
        f.dwValue = 1;
        f.dwAfter = 3;
        bus->Seg().AddFault(f);
        bus->AssignStations();
        for (int cycle = 0; cycle < 20; ++cycle) {
            bus->Advance(1'000'000);
            bus->SendRaw(MakeFrame({Datagram::Write(BWR, 0, 0x0900, {0}), Datagram::Read(ARMW, 0, 0x0910, 8),
                                    Datagram::Logical(LRW, 0, std::vector<uint8_t>(8)), Datagram::Read(BRD, 0, 0x0130, 2)}));
            for (const auto& r : bus->Replies(0))
                run.push_back(r);
        }
    }
    // A delayed reply still arrives: 20 cycles give 20 replies, none lost or doubled.
    EXPECT_EQ(runs[0].size(), 20u);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(SimTopologyTest, BranchesFollowPortOrder)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    const size_t j = b.Add(Junction(0));
    const size_t onPort1 = b.AddAt(j, 1, PlainSlave());
    const size_t onPort2 = b.AddAt(j, 2, PlainSlave());
    const size_t onPort3 = b.AddAt(j, 3, PlainSlave());
    const size_t behind3 = b.AddAt(onPort3, 1, PlainSlave());
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    /* 0 -> 3 -> 1 -> 2: the port-3 branch (with what hangs behind it) comes first */
    EXPECT_EQ(bus.Slave(j).StationAddress(), 0x1001);
    // Added third among the branches, yet second in frame order, so the index does not give the
    // station.
    EXPECT_EQ(bus.Slave(onPort3).StationAddress(), 0x1002);
    EXPECT_EQ(bus.Slave(behind3).StationAddress(), 0x1003);
    EXPECT_EQ(bus.Slave(onPort1).StationAddress(), 0x1004);
    EXPECT_EQ(bus.Slave(onPort2).StationAddress(), 0x1005);
    const uint16_t dl = bus.FpRd(0x1001, 0x0110, 2).U16();
    EXPECT_EQ(dl & 0x00F0, 0x00F0) << "links on all four ports";
    // The mask has one loop bit per port: 0x0100, 0x0400, 0x1000 and 0x4000 for ports 0 to 3.
    EXPECT_EQ(dl & 0x5500, 0) << "no port looped";
}

TEST(SimTopologyTest, HotConnectAndPower)
{
    auto bus = LineBus(4);
    bus->AssignStations();
    // Unplugs port 1 of slave 1. Slaves 2 and 3 are cut off but keep their power, and with it
    // their station addresses.
    bus->Seg().SetCable(1, 1, false);
    EXPECT_EQ(CountSlaves(*bus), 2);
    const uint16_t dl = bus->FpRd(0x1002, 0x0110, 2).U16();
    EXPECT_EQ(dl & 0x0020, 0) << "port 1: no link";
    EXPECT_EQ(dl & 0x0400, 0x0400) << "port 1 looped";
    EXPECT_EQ(bus->FpRd(0x1002, 0x0311, 1).data[0], 1) << "lost-link counter";
    bus->Seg().SetCable(1, 1, true);
    EXPECT_EQ(CountSlaves(*bus), 4);

    // Slave 3 still has power but can only be reached through slave 2, so the count falls by two.
    bus->Seg().SetPower(2, false);
    EXPECT_EQ(CountSlaves(*bus), 2);
    EXPECT_NE(bus->Seg().Table().find("off"), std::string::npos);
    bus->Seg().SetPower(2, true);
    EXPECT_EQ(CountSlaves(*bus), 4);
    EXPECT_EQ(bus->Slave(2).StationAddress(), 0) << "powered up fresh";
    // Only slave 2 lost its power, so slave 3 still has the address assigned at the start.
    EXPECT_EQ(bus->Slave(3).StationAddress(), 0x1004);

    bus->Seg().SetPower(0, false);
    EXPECT_FALSE(bus->Seg().MasterPort(0).IsLinkUp());
    // Differs from a count of 0, which would mean that a frame came back unprocessed.
    EXPECT_EQ(CountSlaves(*bus), kNoReply) << "no reply at all";
}

TEST(SimTopologyTest, NewSlavesPluggedInAtRunTime)
{
    auto bus = LineBus(2);
    EXPECT_EQ(CountSlaves(*bus), 2);
    SimSegment& seg = bus->Seg();
    const size_t a = seg.AddSlave(PlainSlave());
    const size_t b = seg.AddSlave(PlainSlave());
    // The pair is joined and powered on its own first, so the single cable to slave 1 below brings
    // both in at once.
    seg.Connect(a, 1, b, 0);
    seg.SetPower(a, true);
    seg.SetPower(b, true);
    EXPECT_EQ(CountSlaves(*bus), 2) << "not plugged in yet";
    seg.Connect(1, 1, a, 0);
    EXPECT_EQ(CountSlaves(*bus), 4);
    EXPECT_EQ(seg.Position(b), 3);
    // The new slave has no station address, so it is reached by position. Each slave adds one to
    // the address and the one that sees 0 answers: 0xFFFD reaches 0 at the fourth slave, which is
    // b.
    EXPECT_EQ(bus->One(Datagram::Read(APRD, 0xFFFD, 0x0130, 2)).U16(), SimSlave::AlInit);
}

TEST(SimTopologyTest, LoopControlSettings)
{
    auto bus = LineBus(4);
    bus->AssignStations();
    bus->FpWr(0x1002, 0x0101, {0x0C}); /* port 1 closed */
    EXPECT_EQ(CountSlaves(*bus), 2);
    bus->FpWr(0x1002, 0x0101, {0x00}); /* auto */
    EXPECT_EQ(CountSlaves(*bus), 4);

    bus->FpWr(0x1002, 0x0101, {0x04}); /* auto-close */
    bus->Seg().SetCable(1, 1, false);
    bus->Seg().SetCable(1, 1, true);
    EXPECT_EQ(CountSlaves(*bus), 2) << "stays closed after the link returns";
    // Register 0x0103 lies beside the loop setting at 0x0101; writing it must not count as writing
    // the setting.
    bus->One(Datagram::Write(BWR, 0, 0x0103, {0x01}));
    EXPECT_EQ(CountSlaves(*bus), 2) << "enabling the alias does not touch the loop";
    // The value is the same as before, so it is the write itself that reopens the port, not a
    // change.
    bus->FpWr(0x1002, 0x0101, {0x04});
    EXPECT_EQ(CountSlaves(*bus), 4) << "opened by writing the setting again";
}

TEST(SimTopologyTest, RedundancyRing)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    for (int i = 0; i < 4; ++i)
        b.Add(PlainSlave());
    b.RingReturn(3, 1);
    SimBus bus(b.Build(), now);
    EXPECT_TRUE(bus.Seg().MasterPort(1).IsLinkUp());
    EXPECT_EQ(CountSlaves(bus, 0, 1), 4) << "intact ring: out of port 0, back at port 1";
    // The frame enters at the far end of the line and leaves by port 0 of the first slave. The
    // count of 0 is a real reply, not kNoReply.
    EXPECT_EQ(CountSlaves(bus, 1, 0), 0) << "the other way round: passes unprocessed";

    // Cuts the ring between slaves 1 and 2, leaving two slaves on each master port.
    bus.Seg().SetCable(1, 1, false);
    EXPECT_EQ(CountSlaves(bus, 0, 0), 2) << "broken ring: each side answers for its part";
    // Uses Exchange directly because CountSlaves returns only the counter and the circulating flag
    // is needed too. The frame enters at slave 3, turns round at the closed port 0 of slave 2 and
    // is processed by both on its way back.
    auto r = bus.Exchange({Datagram::Read(BRD, 0, 0x0000, 1)}, 1, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].wkc, 2);
    EXPECT_TRUE(r[0].circulating) << "processed behind a closed port 0";
}

} // namespace
