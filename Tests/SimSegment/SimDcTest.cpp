/*
 * Checks the distributed clocks of simulated slaves: receive times per port, system time, drift
 * control and the SYNC0 pulse. Each test builds its own segment on a shared nanosecond clock that
 * moves when Advance is called, so results can be compared to the exact nanosecond. A broadcast
 * write to 0x0900 latches the receive times, which are then read back station by station and set
 * against sums of cable, processing and forwarding delays. The drift tests first run a master's
 * start-up sequence and then look at what the slaves have learned from it.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

/* A controller whose processing unit takes far longer than its forwarding, so that the receive times show
 * which of the two a frame went through. */
constexpr uint32_t kProcessingNs = 320, kForwardNs = 100;

// Starts from a plain slave and gives it a clock of its own, with a start value and a drift in
// ppm, plus the two delays the expected sums are made of.
SimSlaveConfig Clocked(int64_t start, double driftPpm = 0)
{
    SimSlaveConfig c = PlainSlave();
    c.llClockStartNs = start;
    c.dDriftPpm = driftPpm;
    c.dwProcessingDelayNs = kProcessingNs;
    c.dwForwardDelayNs = kForwardNs;
    return c;
}

// The low 32 bits of the receive time at ports 0 to 3, and the full 64-bit receive time of the
// processing unit.
struct PortTimes
{
    uint32_t p[4];
    uint64_t proc;
};

// Only reads: the times are those of the last write to 0x0900, so that write has to come first.
// One read covers 0x0900 to 0x091F, with the four port times at offsets 0 to 12 and the 64-bit
// time at 0x18.
PortTimes Latch(SimBus& bus, uint16_t station)
{
    const Datagram d = bus.FpRd(station, 0x0900, 0x20);
    return PortTimes{{d.U32(0), d.U32(4), d.U32(8), d.U32(12)}, d.U64(0x18)};
}

TEST(SimDcTest, ReceiveTimesOnALineEqualTheModelledDelays)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(Clocked(5'000'000), 100);
    b.Add(Clocked(7'777'777), 200);
    b.Add(Clocked(123), 300);
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    bus.Advance(12345);
    bus.One(Datagram::Write(BWR, 0, 0x0900, {0, 0, 0, 0}));
    const PortTimes t0 = Latch(bus, 0x1001), t1 = Latch(bus, 0x1002), t2 = Latch(bus, 0x1003);
    const uint32_t proc = kProcessingNs, fwd = kForwardNs;
    /* the last slave turns the frame round itself; each earlier one adds the way behind it */
    const uint32_t behind1 = 300 + proc + 300;
    const uint32_t behind0 = 200 + proc + behind1 + fwd + 200;
    EXPECT_EQ(t1.p[1] - t1.p[0], proc + behind1);
    EXPECT_EQ(t0.p[1] - t0.p[0], proc + behind0);
    EXPECT_EQ(static_cast<uint32_t>(t0.proc), t0.p[0]);
    // The shared clock starts at 1'000'000 and neither station assignment nor reads move it, so
    // the sum is start value, clock start, the 12345 advanced and 100 of cable.
    EXPECT_EQ(t0.p[0], static_cast<uint32_t>(5'000'000 + 1'000'000 + 12345 + 100)) << "local time at port 0";
    EXPECT_EQ(t2.p[1], 0u) << "no link: nothing latched";
}

TEST(SimDcTest, ReceiveTimesBehindABranch)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    SimSlaveConfig junction = Clocked(0);
    // From port 0 a frame visits port 3 before port 1, whatever the port numbers suggest; the
    // differences below depend on this order.
    junction.aPorts = {{SimPortKind::Mii, SimPortKind::Mii, SimPortKind::None, SimPortKind::Ebus}};
    junction.aPortTxDelayNs = {{0, 7, 0, 25}};
    const size_t j = b.Add(junction);
    const size_t e = b.AddAt(j, 3, Clocked(0), 40);
    b.AddAt(j, 1, Clocked(0), 500);
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    bus.One(Datagram::Write(BWR, 0, 0x0900, {0}));
    const PortTimes tj = Latch(bus, 0x1001);
    (void)e;
    const uint32_t branch = 25 + 40 + kProcessingNs + 40; /* out port 3 (PHY 25), the E-bus slave turns it round, back */
    const uint32_t line = 7 + 500 + kProcessingNs + 500;
    // 320 + 425 = 745: the processing unit is passed once, on the way from port 0 to port 3.
    EXPECT_EQ(tj.p[3] - tj.p[0], kProcessingNs + branch);
    // 100 + 1327 = 1427: from port 3 to port 1 the frame is merely forwarded.
    EXPECT_EQ(tj.p[1] - tj.p[3], kForwardNs + line);
    EXPECT_EQ(tj.p[2], 0u);
}

TEST(SimDcTest, AControllerWithoutDcUnitPassesItsRegistersOnUncounted)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    SimSlaveConfig noDc = Clocked(0);
    noDc.bDc = false;
    b.Add(Clocked(1000));
    b.Add(noDc);
    b.Add(Clocked(2000));
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    EXPECT_EQ(bus.One(Datagram::Write(BWR, 0, 0x0900, {0, 0, 0, 0})).wkc, 2) << "latched by the two with a unit";
    EXPECT_EQ(Latch(bus, 0x1002).p[0], 0u);
    EXPECT_NE(Latch(bus, 0x1003).p[0], 0u);
    EXPECT_EQ(bus.FpRd(0x1001, 0x0910, 4).wkc, 1);
    // Station 0x1002 does exist; the counter stays 0 because nobody serves this register there.
    const Datagram probe = bus.FpRd(0x1002, 0x0910, 4);
    EXPECT_EQ(probe.wkc, 0);
    EXPECT_EQ(probe.U32(0), 0u) << "the data passes as it came";
    EXPECT_EQ(bus.FpWr(0x1002, 0x0981, {0}), 0);
    EXPECT_EQ(bus.One(Datagram::Read(BRD, 0, 0x0910, 4)).wkc, 2);
    /* registers outside the unit answer as on any controller */
    EXPECT_EQ(bus.FpRd(0x1002, 0x0130, 2).wkc, 1);
    // Bit 2 of the feature register tells whether there is a distributed clock unit.
    EXPECT_EQ(bus.FpRd(0x1002, 0x0008, 2).U16(0) & 0x0004, 0) << "its features say so too";
}

TEST(SimDcTest, SystemTimeIsLocalPlusOffset)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(Clocked(1000));
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    // An offset of 2^32 lies wholly in the upper half, so the 8-byte read must carry it and the
    // 4-byte read further down must lose it.
    bus.FpWr(0x1001, 0x0920, Le(0x100000000ull, 8));
    const uint64_t a = bus.FpRd(0x1001, 0x0910, 8).U64();
    bus.Advance(2500);
    const uint64_t c = bus.FpRd(0x1001, 0x0910, 8).U64();
    EXPECT_EQ(a, 0x100000000ull + 1000 + 1'000'000);
    // Exactly 2500, since time stands still during the exchanges themselves.
    EXPECT_EQ(c - a, 2500u);
    EXPECT_EQ(bus.FpRd(0x1001, 0x0910, 4).U32(), static_cast<uint32_t>(c));
}

/* what a master's DC start-up does: measure the delays, align the offsets; then the reference clock's time
 * is distributed for three seconds */
void AlignAndDistribute(SimBus& bus)
{
    /* what a master's DC start-up does: measure the delays, align the offsets */
    bus.One(Datagram::Write(BWR, 0, 0x0900, {0}));
    const PortTimes r = Latch(bus, 0x1001);
    // Unsigned differences stay right even if the 32-bit time wraps between the two ports. With no
    // cable delay loop0 is 320 + 320 + 320 + 100 = 1060 and loop1 is 320 + 320 = 640, which makes
    // delay1 210 and delay2 530.
    const uint32_t loop0 = r.p[1] - r.p[0];
    const PortTimes s1 = Latch(bus, 0x1002);
    const uint32_t loop1 = s1.p[1] - s1.p[0];
    const uint32_t delay1 = (loop0 - loop1) / 2;
    const uint32_t delay2 = (loop0) / 2; /* the last slave turns round at once */
    EXPECT_EQ(delay1, (kProcessingNs + kForwardNs) / 2) << "the symmetric estimate: processing out, forwarding back";
    bus.FpWr(0x1002, 0x0928, Le(delay1, 4));
    bus.FpWr(0x1003, 0x0928, Le(delay2, 4));
    const uint64_t ref = r.proc;
    // The reference keeps its own offset, so its receive time serves as the target. The
    // subtraction runs modulo 2^64: a clock that is ahead, like the one started at 99'000'000,
    // gets what amounts to a negative offset. Both reads use the times latched by the one
    // broadcast above.
    bus.FpWr(0x1002, 0x0920, Le(ref - Latch(bus, 0x1002).proc, 8));
    bus.FpWr(0x1003, 0x0920, Le(ref - Latch(bus, 0x1003).proc, 8));
    for (int cycle = 0; cycle < 3000; ++cycle) {
        bus.Advance(1'000'000);
        // The first slave's system time is read and written into the two behind it, 1 + 2 = 3.
        // These repeated writes are what the drift control learns from.
        EXPECT_EQ(bus.One(Datagram::Read(ARMW, 0, 0x0910, 8)).wkc, 3);
    }
}

/* the reference, one clock 50 ppm fast, one 80 ppm slow */
std::unique_ptr<SimSegment> DriftingLine(const std::shared_ptr<int64_t>& now)
{
    // Must be the same clock that the caller hands to SimBus, or advancing the bus would not move
    // the slaves' time.
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(Clocked(10'000));
    b.Add(Clocked(99'000'000, 50.0));
    b.Add(Clocked(3'000, -80.0));
    return b.Build();
}

TEST(SimDcTest, DriftControlFollowsTheReference)
{
    auto now = SimBus::NewClock();
    SimBus bus(DriftingLine(now), now);
    bus.AssignStations();
    AlignAndDistribute(bus);
    for (uint16_t st : {0x1002, 0x1003}) {
        const uint32_t diff = bus.FpRd(st, 0x092C, 4).U32();
        // Bit 31 is the sign and the rest the amount, so the mask allows less than 20 ns either
        // way.
        EXPECT_LT(diff & 0x7FFFFFFF, 20u) << "station " << st;
    }
    // The correction is the opposite of the drift: a clock 50 ppm fast is slowed by 50. Slave(1)
    // counts from zero and is station 0x1002.
    EXPECT_NEAR(bus.Slave(1).Clock().CorrectionPpm(), -50.0, 1.0);
    EXPECT_NEAR(bus.Slave(2).Clock().CorrectionPpm(), 80.0, 1.0);
}

/* a controller's drift filter starts again on a write of the speed counter start */
TEST(SimDcTest, ASpeedCounterStartWriteForgetsTheLearnedSpeed)
{
    auto now = SimBus::NewClock();
    SimBus bus(DriftingLine(now), now);
    bus.AssignStations();
    AlignAndDistribute(bus);
    // Without a learned speed the zero expected after the write would prove nothing.
    ASSERT_NEAR(bus.Slave(1).Clock().CorrectionPpm(), -50.0, 1.0);
    const uint64_t before = bus.FpRd(0x1002, 0x0910, 8).U64();
    EXPECT_EQ(bus.FpWr(0x1002, 0x0930, Le(0x1000, 2)), 1);
    EXPECT_EQ(bus.Slave(1).Clock().CorrectionPpm(), 0.0);
    EXPECT_NEAR(bus.Slave(2).Clock().CorrectionPpm(), 80.0, 1.0) << "the others keep theirs";
    bus.Advance(1'000'000);
    // With the correction gone the clock is 50 ppm fast again, which is 50 ns in 1'000'000.
    EXPECT_EQ(bus.FpRd(0x1002, 0x0910, 8).U64() - before, 1'000'000u + 50u) << "the clock runs on without a jump, at its own speed";
}

} // namespace

namespace {

TEST(SimDcTest, Sync0RunsFromAFutureStartTime)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(Clocked(0));
    b.Add(Clocked(0));
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    const uint64_t sys = bus.FpRd(0x1001, 0x0910, 8).U64();
    for (uint16_t st : {0x1001, 0x1002})
        bus.FpWr(st, 0x09A0, Le(1'000'000, 4));
    // Cycle and start time go in before the activation at 0x0981, which judges the start time. As
    // no time passes in between, sys + 500'000 is still ahead and sys - 1 already gone.
    bus.FpWr(0x1001, 0x0990, Le(sys + 500'000, 8));
    bus.FpWr(0x1002, 0x0990, Le(sys - 1, 8));
    for (uint16_t st : {0x1001, 0x1002})
        bus.FpWr(st, 0x0981, {0x03});
    EXPECT_EQ(bus.FpRd(0x1001, 0x0984, 1).data[0], 1);
    EXPECT_EQ(bus.FpRd(0x1002, 0x0984, 1).data[0], 0) << "start time already past";

    EXPECT_EQ(bus.FpRd(0x1001, 0x098E, 1).data[0], 0) << "no pulse before the start time";
    bus.Advance(2'700'000);
    EXPECT_EQ(bus.FpRd(0x1001, 0x098E, 1).data[0], 1);
    EXPECT_EQ(bus.FpRd(0x1001, 0x098E, 1).data[0], 0) << "cleared by reading";
    // Pulses fell at 0.5, 1.5 and 2.5 ms of the 2.7 ms advanced, so the next is due at 3.5 ms. The
    // three of them left a single flag, gone after one read.
    EXPECT_EQ(bus.FpRd(0x1001, 0x0990, 8).U64(), sys + 500'000 + 3 * 1'000'000ull) << "next pulse";
    bus.Advance(2'700'000);
    EXPECT_EQ(bus.FpRd(0x1002, 0x098E, 1).data[0], 0);
}

} // namespace
