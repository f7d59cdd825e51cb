/*
 * Checks how a slave's ports open and close, and how the DL status register, its event and the PDI
 * watchdog bit follow. Loop settings go to register 0x0101 by datagram, cables are pulled through
 * the segment, and the effect is read from register 0x0110 and from how many slaves a frame
 * reaches. Reading 0x0110 by datagram also acknowledges the DL status event, so the order of reads
 * matters in the event test.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

// The same bit serves in the event mask 0x0200, the event request 0x0210 and the irq field of a
// returned datagram.
constexpr uint16_t kDlStatusEvent = 0x0004;

// Packs one port's link, loop closed and communication bits into bits 0 to 2. For port 1, 0x0820
// gives 1 from bit 5 and 2 from bits 10 and 11, shifted to 4: together 0x5.
uint16_t PortBits(uint16_t dlStatus, uint8_t port)
{
    return static_cast<uint16_t>(((dlStatus >> (4 + port)) & 1) | (((dlStatus >> (8 + 2 * port)) & 3) << 1));
}

struct LoopCase
{
    const char* what;
    uint16_t station;
    uint8_t setting; /* 0 auto, 1 auto close, 2 open, 3 closed */
    uint16_t bits;   /* port 1: link 1, loop closed 2, communication 4 */
    // Slaves a frame reaches and reports back, or kNoReply when it does not return.
    uint16_t count;
};

TEST(SimPortTest, LoopControlAndWhatTheDlStatusShows)
{
    auto bus = LineBus(3);
    bus->AssignStations();
    const LoopCase cases[] = {
        {"cabled port, auto", 0x1002, 0, 0x5, 3},
        {"cabled port, auto close", 0x1002, 1, 0x5, 3},
        {"cabled port, open", 0x1002, 2, 0x5, 3},
        {"cabled port, closed: communication stays", 0x1002, 3, 0x7, 2},
        {"free port, auto", 0x1003, 0, 0x2, 3},
        {"free port, closed", 0x1003, 3, 0x2, 3},
        {"free port, open: frames go out into nothing", 0x1003, 2, 0x0, kNoReply},
    };
    for (const LoopCase& c : cases) {
        /* read on the slave: with the free port open no frame comes back */
        const SimSlave& slave = bus->Slave(c.station - 0x1001u);
        // Each port has two bits in 0x0101, port 1 at bits 2 and 3. Seen from 0x0100 they are bits
        // 10 and 11, so setting 3 reads back as 0x0C01 below.
        bus->FpWr(c.station, 0x0101, {static_cast<uint8_t>(c.setting << 2)});
        EXPECT_EQ(PortBits(slave.Reg16(0x0110), 1), c.bits) << c.what;
        EXPECT_EQ(CountSlaves(*bus), c.count) << c.what;
        EXPECT_EQ(slave.Reg32(0x0100), 0x0001u | (c.setting << 10)) << c.what;
        // The cases share one bus, so the ports go back to auto before the next one.
        bus->One(Datagram::Write(BWR, 0, 0x0101, {0}));
    }
}

TEST(SimPortTest, PortChangesRaiseTheDlStatusEvent)
{
    auto bus = LineBus(3);
    bus->AssignStations();
    bus->FpWr(0x1002, 0x0200, Le(kDlStatusEvent, 2));
    bus->FpRd(0x1002, 0x0110, 2); /* acknowledges the links coming up */
    // A NOP brings back the irq field without reading 0x0110, so looking at the event does not
    // acknowledge it.
    auto irq = [&] { return bus->One(Datagram::Read(NOP, 0, 0, 2)).irq & kDlStatusEvent; };
    EXPECT_EQ(irq(), 0);

    bus->Seg().SetCable(1, 1, false);
    EXPECT_EQ(irq(), kDlStatusEvent) << "link lost";
    EXPECT_EQ(bus->FpRd(0x1002, 0x0210, 2).U16() & kDlStatusEvent, kDlStatusEvent);
    bus->FpRd(0x1002, 0x0110, 2);
    EXPECT_EQ(irq(), 0) << "reading the DL status acknowledges";

    bus->Seg().SetCable(1, 1, true);
    EXPECT_EQ(irq(), kDlStatusEvent) << "link back";
    bus->FpRd(0x1002, 0x0110, 2);
    bus->FpWr(0x1002, 0x0101, {0x0C});
    EXPECT_EQ(irq(), kDlStatusEvent) << "loop closed by the master";
    // Clears the event of the first write; otherwise the check below could not tell whether the
    // second write raised one.
    bus->FpRd(0x1002, 0x0110, 2);
    bus->FpWr(0x1002, 0x0101, {0x0C});
    EXPECT_EQ(irq(), 0) << "the same setting again changes nothing";
}

TEST(SimPortTest, AFrameAtAnAutoClosedPortOpensIt)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    for (int i = 0; i < 3; ++i)
        b.Add(PlainSlave());
    // Leads port 1 of the last slave back to master port 1, which makes the line a ring.
    b.RingReturn(2, 1);
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    bus.FpWr(0x1003, 0x0101, {0x04}); /* port 1, towards master port 1: auto close */
    bus.Seg().SetCable(2, 1, false);
    // The link coming back does not reopen an auto-closed port; it takes a frame arriving there.
    bus.Seg().SetCable(2, 1, true);
    EXPECT_EQ(CountSlaves(bus, 0, 0), 3) << "closed after the link loss: the frame turns round at the last slave";
    EXPECT_EQ(PortBits(bus.FpRd(0x1003, 0x0110, 2).U16(), 1), 0x7);

    // CountSlaves() takes the sending and the receiving master port. This frame is used up in
    // opening the port, so it shows up at neither end.
    EXPECT_EQ(CountSlaves(bus, 1, 1), kNoReply) << "a frame from master port 1 meets the closed port";
    EXPECT_EQ(bus.Replies(0).size(), 0u);
    EXPECT_EQ(CountSlaves(bus, 0, 1), 3) << "and has opened it: the ring is whole again";
}

struct WatchdogCase
{
    const char* what;
    SimSlaveConfig config;
    bool switchOff; /* the master writes PDI watchdog time 0 at once */
    bool expired;
};

TEST(SimPortTest, PdiWatchdogExpiresWithoutAnApplication)
{
    SimSlaveConfig stalled = PlainSlave();
    stalled.bPdiStalled = true;
    const WatchdogCase cases[] = {
        {"application behind the PDI", PlainSlave(), false, false},
        {"device emulation", SimSlaveCatalog::Ek1122(), false, true},
        {"device emulation, watchdog switched off", SimSlaveCatalog::Ek1122(), true, false},
        {"stalled application", stalled, false, true},
    };
    for (const WatchdogCase& c : cases) {
        auto bus = OneSlaveBus(c.config);
        // Written before any time passes, so the watchdog is off well ahead of its 100 ms.
        if (c.switchOff)
            bus->FpWr(0x1001, 0x0410, Le(0, 2));
        EXPECT_EQ(bus->FpRd(0x1001, 0x0110, 2).U16() & 0x0002, 0x0002) << c.what << ": reloaded at power-on";
        bus->Advance(99'000'000);
        EXPECT_EQ(bus->FpRd(0x1001, 0x0110, 2).U16() & 0x0002, 0x0002) << c.what << ": within the default 100 ms";
        // Brings the total to 101 ms, just past the limit, after the 99 ms check just before it.
        bus->Advance(2'000'000);
        EXPECT_EQ(bus->FpRd(0x1001, 0x0110, 2).U16() & 0x0002, c.expired ? 0 : 0x0002) << c.what;
        EXPECT_EQ(bus->FpRd(0x1001, 0x0443, 1).data.at(0), c.expired ? 1 : 0) << c.what << ": PDI watchdog counter";
    }
}

} // namespace
