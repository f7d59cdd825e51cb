/*
 * Checks how a simulated EtherCAT line treats single datagrams and whole frames on their way
 * through the slaves. The fixture gives its tests a fresh line of three slaves, already numbered
 * 0x1001 to 0x1003; the alias test builds its own line of two. Many checks send one datagram and
 * look at it as it comes back, with address, data, working counter and event field changed by the
 * slaves. Where the frame layout itself matters, raw bytes are sent and the reply is picked apart
 * by offset.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class SimDatagramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus = LineBus(3);
        bus->AssignStations();
    }
    std::unique_ptr<SimBus> bus;
};

struct WkcCase
{
    const char* name;
    Datagram dg;
    uint16_t wkc;
};

TEST_F(SimDatagramTest, WorkingCounterPerCommandAndAddressKind)
{
    const std::vector<uint8_t> two = {0x5A, 0xA5};
    // A slave that only reads or only writes adds 1; in a read-write command it adds 1 for the
    // read and 2 for the write. So BRW on three slaves gives 3 * 3 = 9, while ARMW gives 1 for the
    // slave that is read plus 1 for each of the two that write. Auto-increment addresses are
    // negative positions: 0xFFFE is counted up twice and is zero at the third slave, 0xFFFB has
    // only reached 0xFFFE when the line ends.
    const WkcCase cases[] = {
        {"NOP", Datagram::Read(NOP, 0, 0x0000, 2), 0},
        {"APRD first", Datagram::Read(APRD, 0, 0x0000, 2), 1},
        {"APRD last", Datagram::Read(APRD, 0xFFFE, 0x0000, 2), 1},
        {"APRD absent", Datagram::Read(APRD, 0xFFFB, 0x0000, 2), 0},
        {"APWR", Datagram::Write(APWR, 0xFFFF, 0x0F80, two), 1},
        {"APRW", Datagram::Write(APRW, 0xFFFF, 0x0F80, two), 3},
        {"FPRD", Datagram::Read(FPRD, 0x1002, 0x0000, 2), 1},
        {"FPRD absent", Datagram::Read(FPRD, 0x4444, 0x0000, 2), 0},
        {"FPWR", Datagram::Write(FPWR, 0x1003, 0x0F80, two), 1},
        {"FPRW", Datagram::Write(FPRW, 0x1003, 0x0F80, two), 3},
        {"BRD", Datagram::Read(BRD, 0, 0x0130, 2), 3},
        {"BWR", Datagram::Write(BWR, 0, 0x0F80, two), 3},
        {"BRW", Datagram::Write(BRW, 0, 0x0F80, two), 9},
        {"ARMW", Datagram::Read(ARMW, 0, 0x0F80, 2), 3},
        {"FRMW", Datagram::Read(FRMW, 0x1002, 0x0F80, 2), 3},
        {"FRMW absent: everyone writes", Datagram::Read(FRMW, 0x4444, 0x0F80, 2), 3},
        {"LRD unmapped", Datagram::Logical(LRD, 0x10000, {0, 0}), 0},
        {"LWR unmapped", Datagram::Logical(LWR, 0x10000, {0, 0}), 0},
        {"LRW unmapped", Datagram::Logical(LRW, 0x10000, {0, 0}), 0},
        {"read-only register write still counts", Datagram::Write(FPWR, 0x1001, 0x0000, two), 1},
    };
    // The cases share one bus, so values written to 0x0F80 stay there for later ones; that is fine
    // as long as only the counters are compared.
    for (const WkcCase& c : cases)
        EXPECT_EQ(bus->One(c.dg).wkc, c.wkc) << c.name;
}

TEST_F(SimDatagramTest, AddressFieldsAsTheyLeaveTheSegment)
{
    EXPECT_EQ(bus->One(Datagram::Read(APRD, 0, 0x0000, 1)).adp, 3);      /* incremented by every slave */
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0x0000, 1)).adp, 3);       /* broadcasts count slaves too */
    // A station address is matched, not counted, and so comes back as it was sent.
    EXPECT_EQ(bus->One(Datagram::Read(FPRD, 0x1002, 0x0000, 1)).adp, 0x1002);
    EXPECT_EQ(bus->One(Datagram::Read(APRD, 0xFFFF, 0x0010, 2)).U16(), 0x1002);
}

TEST_F(SimDatagramTest, ReadsWritesAndTheirData)
{
    bus->FpWr(0x1001, 0x0F80, {0x01});
    bus->FpWr(0x1002, 0x0F80, {0x02});
    bus->FpWr(0x1003, 0x0F80, {0x40});
    // Each slave holds a different bit, so one left out would show: 0x01 | 0x02 | 0x40 = 0x43.
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0x0F80, 1)).data[0], 0x43) << "broadcast reads OR the data";

    /* read-write returns the old value and stores the new one */
    const Datagram rw = bus->One(Datagram::Write(FPRW, 0x1002, 0x0F80, {0x77}));
    EXPECT_EQ(rw.data[0], 0x02);
    EXPECT_EQ(bus->FpRd(0x1002, 0x0F80, 1).data[0], 0x77);

    /* FRMW: the addressed slave's value goes to the slaves after it; those
     * before it write what the master sent */
    auto frmw = Datagram::Write(FRMW, 0x1002, 0x0F80, {0x33});
    EXPECT_EQ(bus->One(frmw).data[0], 0x77);
    EXPECT_EQ(bus->FpRd(0x1003, 0x0F80, 1).data[0], 0x77);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0F80, 1).data[0], 0x33);

    /* registers: ESC type and counts come from the configuration, station address is writable */
    const Datagram info = bus->FpRd(0x1001, 0x0000, 8);
    EXPECT_EQ(info.data[0], 0x11);
    EXPECT_EQ(info.data[4], 8);
    EXPECT_EQ(info.data[5], 8);
    // Two bits per port, port 0 lowest: 0x0A is 00 00 10 10 in binary, code 2 for ports 0 and 1
    // and code 0 for the other two.
    EXPECT_EQ(info.data[7], 0x0A) << "ports 0 and 1 are E-bus";
    // The counter alone doesn't tell a master whether a value was taken: the write counts 1 and
    // the register still keeps its content.
    EXPECT_EQ(bus->FpWr(0x1001, 0x0000, {0x99}), 1);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0000, 1).data[0], 0x11) << "type is read-only";
}

TEST_F(SimDatagramTest, SeveralDatagramsAndTheMoreBit)
{
    auto r = bus->Exchange({Datagram::Read(FPRD, 0x1001, 0x0130, 2), Datagram::Read(BRD, 0, 0x0130, 2),
                            Datagram::Read(APRD, 0xFFFE, 0x0010, 2)});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].wkc, 1);
    EXPECT_EQ(r[1].wkc, 3);
    EXPECT_EQ(r[2].U16(), 0x1003);

    /* a cleared more bit ends the datagram list: what follows is not processed */
    auto frame = MakeFrame({Datagram::Read(BRD, 0, 0x0130, 2), Datagram::Read(BRD, 0, 0x0130, 2)});
    // Past the Ethernet header (14 bytes) and the EtherCAT header (2), byte 7 of the datagram is
    // the high half of its length word. Its top bit is the more bit; the mask leaves the length as
    // it is.
    frame[14 + 2 + 7] &= 0x7F;
    bus->SendRaw(frame);
    ASSERT_EQ(bus->Replies(0).size(), 1u);
    const auto& reply = bus->Replies(0)[0];
    EXPECT_EQ(reply[14 + 2 + 12], 3) << "first datagram's WKC";
    // The first datagram takes 10 bytes of header, 2 of data and 2 of counter, so the second
    // starts 14 bytes further on.
    EXPECT_EQ(reply[14 + 2 + 14 + 10 + 2], 0) << "second datagram untouched";
}

TEST_F(SimDatagramTest, AliasAddressingOnlyWhenActivated)
{
    auto b = LineBus(2, [](uint16_t) { return PlainSlave(0x0777); });
    b->AssignStations();
    EXPECT_EQ(b->FpRd(0x1001, 0x0012, 2).U16(), 0x0777) << "alias loaded from the SII";
    EXPECT_EQ(b->FpRd(0x0777, 0x0000, 1).wkc, 0);
    // Both slaves carry the alias 0x0777, but it is switched on in the second one only, hence a
    // counter of 1 and not 2 below.
    b->FpWr(0x1002, 0x0103, {0x01});
    EXPECT_EQ(b->FpRd(0x0777, 0x0000, 1).wkc, 1);
    EXPECT_EQ(b->FpWr(0x1002, 0x0012, Le(0x0555, 2)), 1);
    EXPECT_EQ(b->FpRd(0x1002, 0x0012, 2).U16(), 0x0777) << "the alias register is read-only from EtherCAT";
}

TEST_F(SimDatagramTest, IrqFieldCarriesMaskedEvents)
{
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0x0130, 2)).irq, 0);
    bus->FpWr(0x1002, 0x0200, Le(0x0008, 2));     /* AL status event */
    bus->FpWr(0x1002, 0x0120, Le(SimSlave::AlOp, 2)); /* refused: status changes */
    // NOP addresses no slave and still collects the event bits. It is used as the probe because a
    // read of 0x0130 would itself clear the event.
    EXPECT_EQ(bus->One(Datagram::Read(NOP, 0, 0, 2)).irq & 0x0008, 0x0008);
    bus->FpRd(0x1002, 0x0130, 2); /* reading AL status clears the event */
    EXPECT_EQ(bus->One(Datagram::Read(NOP, 0, 0, 2)).irq, 0);
}

TEST_F(SimDatagramTest, FrameKindsAndSourceMac)
{
    const auto ecat = MakeFrame({Datagram::Read(BRD, 0, 0x0000, 1)});
    bus->SendRaw(ecat);
    ASSERT_EQ(bus->Replies(0).size(), 1u);
    // Byte 6 is the first byte of the source MAC, and 0x02 is its locally administered bit.
    EXPECT_EQ(bus->Replies(0)[0][6], ecat[6] | 0x02) << "first slave marks the source MAC";

    auto otherType = ecat;
    // The type sits in the upper four bits; the lower ones belong to the frame length and have to
    // survive.
    otherType[15] = static_cast<uint8_t>((otherType[15] & 0x0F) | 0x40); /* EtherCAT type 4 */
    bus->SendRaw(otherType);
    ASSERT_EQ(bus->Replies(0).size(), 1u);
    EXPECT_EQ(bus->Replies(0)[0], otherType) << "passed unprocessed";

    std::vector<uint8_t> arp(60, 0);
    arp[12] = 0x08;
    arp[13] = 0x06;
    bus->SendRaw(arp);
    ASSERT_EQ(bus->Replies(0).size(), 1u);
    EXPECT_EQ(bus->Replies(0)[0], arp);

    // In the UDP form the EtherCAT header follows 14 bytes of Ethernet, 20 of IP and 8 of UDP
    // header, so parsing starts at 42.
    const auto udp = ToUdp(MakeFrame({Datagram::Read(BRD, 0, 0x0130, 2)}));
    bus->SendRaw(udp);
    ASSERT_EQ(bus->Replies(0).size(), 1u);
    std::vector<Datagram> r;
    ASSERT_TRUE(ParseReply(bus->Replies(0)[0], r, 14 + 20 + 8));
    EXPECT_EQ(r[0].wkc, 3);
    // The slaves change the payload, so a checksum made by the sender would no longer fit; zero
    // means "not used" in UDP over IPv4.
    EXPECT_EQ(bus->Replies(0)[0][14 + 20 + 6], 0) << "UDP checksum cleared";
}

TEST_F(SimDatagramTest, MalformedFramesNeverReadPastTheFrame)
{
    const auto good = MakeFrame({Datagram::Read(BRD, 0, 0x0000, 16), Datagram::Logical(LRW, 0, std::vector<uint8_t>(32)),
                                 Datagram::Read(FPRD, 0x1001, 0x0130, 2)});
    // A fixed seed repeats the same damage on each run with the same standard library. The loop
    // asserts nothing itself: what counts is that it gets through and that the slave answers
    // afterwards.
    std::mt19937 rng(42);
    for (int i = 0; i < 2000; ++i) {
        auto f = good;
        f.resize(std::uniform_int_distribution<size_t>(0, good.size())(rng));
        // An empty frame has to be left out here, as f.size() - 1 would wrap round to a huge upper
        // bound.
        for (int m = 0; m < 3 && !f.empty(); ++m)
            f[std::uniform_int_distribution<size_t>(0, f.size() - 1)(rng)] = static_cast<uint8_t>(rng());
        bus->SendRaw(f);
    }
    /* a datagram claiming more than the frame holds is not processed */
    auto f = MakeFrame({Datagram::Read(BRD, 0, 0x0130, 2)});
    // Together the two bytes claim 0x7FF = 2047 bytes of data where the frame holds 2.
    f[14 + 2 + 6] = 0xFF;
    f[14 + 2 + 7] = 0x07;
    bus->SendRaw(f);
    ASSERT_EQ(bus->Replies(0).size(), 1u);
    EXPECT_EQ(bus->Replies(0)[0][14 + 2 + 12], 0);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).wkc, 1) << "still answering";
}

} // namespace
