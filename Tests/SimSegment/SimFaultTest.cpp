/*
 * Checks the faults a simulated segment can be told to produce, and that each hits only what it
 * was aimed at. A test adds a fault to the segment, or sets one on a slave's registers, sends
 * frames over a fresh line of three slaves and compares the replies with what the slaves really
 * hold. Unless told otherwise a segment fault strikes once, so the exchange after it shows the
 * normal behaviour again. Register faults sit in the slave and act on addressed and broadcast
 * access, not on logical datagrams.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

using Kind = SimFault::Kind;

class SimFaultTest : public ::testing::Test
{
protected:
    // Also called by hand in the register test, where it replaces the bus with a new one.
    void SetUp() override
    {
        bus = LineBus(3);
        bus->AssignStations();
    }
    // Leaves the fields for datagram, command, slave and repetition at their defaults; tests that
    // need a narrower target set them before adding the fault.
    SimFault Fault(Kind k, uint32_t value = 0)
    {
        SimFault f;
        f.kind = k;
        f.dwValue = value;
        return f;
    }
    std::vector<std::vector<uint8_t>>& Replies() { return bus->Replies(0); }
    // Throws if there is no such reply, and gives 0xFFFF if the reply has fewer datagrams than
    // asked for.
    uint16_t WkcOf(size_t reply, size_t dg = 0)
    {
        std::vector<Datagram> r;
        EXPECT_TRUE(ParseReply(Replies().at(reply), r));
        return r.size() > dg ? r[dg].wkc : 0xFFFF;
    }
    std::unique_ptr<SimBus> bus;
};

TEST_F(SimFaultTest, DroppedFramesAndReplies)
{
    bus->Seg().AddFault(Fault(Kind::DropFrame));
    bus->SendRaw(MakeFrame({Datagram::Write(BWR, 0, 0x0F80, {0x11})}));
    EXPECT_TRUE(Replies().empty());
    // Together with the 0x22 further down this tells the two faults apart: both leave the master
    // without an answer, but only a dropped reply leaves the write done.
    EXPECT_EQ(bus->FpRd(0x1001, 0x0F80, 1).data[0], 0) << "never reached the slaves";

    bus->Seg().AddFault(Fault(Kind::DropReply));
    bus->SendRaw(MakeFrame({Datagram::Write(BWR, 0, 0x0F80, {0x22})}));
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(bus->FpRd(0x1001, 0x0F80, 1).data[0], 0x22) << "processed, only the answer is lost";
}

TEST_F(SimFaultTest, DatagramFaultsPickTheirDatagrams)
{
    SimFault drop = Fault(Kind::DropDatagram);
    // Counted from zero, so this is the BWR in the middle.
    drop.nDatagram = 1;
    bus->Seg().AddFault(drop);
    auto r = bus->Exchange({Datagram::Read(BRD, 0, 0x0130, 2), Datagram::Write(BWR, 0, 0x0F80, {0x33}), Datagram::Read(BRD, 0, 0x0130, 2)});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].wkc, 3);
    EXPECT_EQ(r[1].wkc, 0);
    // Three slaves handling a broadcast would have counted the address up to 3.
    EXPECT_EQ(r[1].adp, 0) << "untouched";
    EXPECT_EQ(r[2].wkc, 3);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0F80, 1).data[0], 0);

    SimFault force = Fault(Kind::ForceWkc, 7);
    // Picks by command, not by position: the BRD in the same frame keeps its real counter. No FMMU
    // is set up, so 7 can't have come from the slaves.
    force.nCommand = LRW;
    bus->Seg().AddFault(force);
    r = bus->Exchange({Datagram::Read(BRD, 0, 0x0130, 2), Datagram::Logical(LRW, 0, {0})});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].wkc, 3);
    EXPECT_EQ(r[1].wkc, 7);
}

TEST_F(SimFaultTest, AfterAndTimesCountMatchingFrames)
{
    SimFault f = Fault(Kind::ForceWkc, 99);
    f.nCommand = FPRD;
    // The first matching frame is let through, the next two are hit and then the fault is used up,
    // which gives 1, 99, 99, 1, 1. The BRD sent in each round would shift this row if it were
    // counted.
    f.dwAfter = 1;
    f.dwTimes = 2;
    bus->Seg().AddFault(f);
    std::vector<uint16_t> wkcs;
    for (int i = 0; i < 5; ++i) {
        bus->One(Datagram::Read(BRD, 0, 0, 1)); /* not matching: doesn't count */
        wkcs.push_back(bus->FpRd(0x1001, 0, 1).wkc);
    }
    EXPECT_EQ(wkcs, (std::vector<uint16_t>{1, 99, 99, 1, 1}));
}

TEST_F(SimFaultTest, CorruptedLengths)
{
    // With no datagram chosen the fault goes to the length in the EtherCAT header, the low 11 bits
    // of bytes 14 and 15. The top four bits hold the type and must stay 1.
    bus->Seg().AddFault(Fault(Kind::CorruptLength, 0x7FF));
    bus->SendRaw(MakeFrame({Datagram::Read(BRD, 0, 0x0130, 2)}));
    ASSERT_EQ(Replies().size(), 1u);
    EXPECT_EQ((Replies()[0][14] | (Replies()[0][15] << 8)) & 0x7FF, 0x7FF);
    EXPECT_EQ(Replies()[0][15] >> 4, 1) << "type kept";

    SimFault dg = Fault(Kind::CorruptLength, 1);
    // Zero has to be set explicitly to reach the first datagram's own length field, whose low byte
    // is at offset 6.
    dg.nDatagram = 0;
    bus->Seg().AddFault(dg);
    bus->SendRaw(MakeFrame({Datagram::Read(BRD, 0, 0x0130, 2)}));
    ASSERT_EQ(Replies().size(), 1u);
    EXPECT_EQ(Replies()[0][14 + 2 + 6], 1);
}

TEST_F(SimFaultTest, DelayedReorderedAndDuplicatedReplies)
{
    // The value is the number of further sends the reply is held for: with 1, the answer to a
    // comes out right after the answer to b. The index byte at datagram offset 1 shows which is
    // which.
    bus->Seg().AddFault(Fault(Kind::DelayReply, 1));
    auto a = Datagram::Read(BRD, 0, 0, 1);
    a.idx = 0xA;
    auto b = a;
    b.idx = 0xB;
    bus->SendRaw(MakeFrame({a}));
    EXPECT_TRUE(Replies().empty());
    bus->SendRaw(MakeFrame({b}));
    ASSERT_EQ(Replies().size(), 2u);
    EXPECT_EQ(Replies()[0][14 + 2 + 1], 0xB) << "swapped";
    EXPECT_EQ(Replies()[1][14 + 2 + 1], 0xA);

    bus->Seg().AddFault(Fault(Kind::DelayReply, 5));
    bus->SendRaw(MakeFrame({a}));
    EXPECT_TRUE(Replies().empty());
    // Hands out the held reply at once, without the five sends it would otherwise wait for.
    bus->Seg().FlushHeld();
    EXPECT_EQ(Replies().size(), 1u);

    bus->Seg().AddFault(Fault(Kind::DuplicateReply));
    bus->SendRaw(MakeFrame({a}));
    ASSERT_EQ(Replies().size(), 2u);
    EXPECT_EQ(Replies()[0], Replies()[1]);
}

TEST_F(SimFaultTest, SlavesAndPorts)
{
    SimFault mute = Fault(Kind::SlaveMute);
    mute.nSlave = 1;
    // Zero means no limit: the fault stays until ClearFaults.
    mute.dwTimes = 0;
    bus->Seg().AddFault(mute);
    // The mute slave still passes the frame on, so the one behind it is counted and 2 is left.
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0, 1)).wkc, 2);
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0, 1)).wkc, 2) << "until cleared";
    bus->Seg().ClearFaults();
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0, 1)).wkc, 3);

    // Unlike a mute slave, a swallowing port loses the whole frame. It is a switch, not a counted
    // fault, and stays on until set back.
    bus->Seg().SetPortSwallow(1, 1, true);
    bus->SendRaw(MakeFrame({Datagram::Read(BRD, 0, 0, 1)}));
    EXPECT_TRUE(Replies().empty()) << "swallowed on the way";
    bus->Seg().SetPortSwallow(1, 1, false);
    EXPECT_EQ(bus->One(Datagram::Read(BRD, 0, 0, 1)).wkc, 3);
}

/* A register of slave 0 (station 0x1001) that misbehaves: what a datagram
 * gets back and what the register holds afterwards. */
struct RegisterCase
{
    const char* what;
    // In order: address, length, bytes to be read instead (none if empty), whether writes are
    // ignored, and the counter this slave contributes, where -1 keeps the usual one.
    SimRegisterFault fault;
    Datagram dg;
    uint16_t wkc;
    std::vector<uint8_t> reply;
    uint16_t wCheck; /* register read back from the slave's memory */
    std::vector<uint8_t> held;
};

TEST_F(SimFaultTest, RegisterFaultsChangeWhatTheMasterSees)
{
    // Two sync manager blocks of 8 bytes each, joined so that one write at 0x0800 covers both. The
    // ignored byte 0x080E lies in the second; in the check from 0x0806 it is the last byte, still
    // 0x00, while start 0x1080, length 0x80 and control 0x22 before it have arrived.
    auto sms = SmBlock(0x1000, 128, 0x26);
    const auto sm1 = SmBlock(0x1080, 128, 0x22);
    sms.insert(sms.end(), sm1.begin(), sm1.end());
    const RegisterCase cases[] = {
        {"a register that reads another value", {0x0134, 2, {0x42, 0x42}, false, -1}, Datagram::Read(FPRD, 0x1001, 0x0130, 6), 1,
         {0x01, 0x00, 0x00, 0x00, 0x42, 0x42}, 0x0134, {0x00, 0x00}},
        {"a broadcast read ORs it in", {0x0F80, 1, {0x01}, false, -1}, Datagram::Read(BRD, 0, 0x0F80, 2), 3, {0x03, 0x00}, 0x0F80,
         {0x00}},
        {"a write not taken, not counted", {0x0120, 2, {}, true, 0}, Datagram::Write(FPWR, 0x1001, 0x0120, {0x02, 0x00}), 0,
         {0x02, 0x00}, 0x0120, {0x01, 0x00}},
        {"a write not taken but counted", {0x0400, 2, {}, true, -1}, Datagram::Write(FPWR, 0x1001, 0x0400, {0x10, 0x00}), 1,
         {0x10, 0x00}, 0x0400, {0xC2, 0x09}},
        {"counted twice", {0x0F80, 1, {}, false, 2}, Datagram::Write(FPWR, 0x1001, 0x0F80, {0x5A}), 2, {0x5A}, 0x0F80, {0x5A}},
        {"the bytes around an ignored one are written", {0x080E, 1, {}, true, -1}, Datagram::Write(FPWR, 0x1001, 0x0800, sms), 1,
         sms, 0x0806, {0x01, 0x01, 0x80, 0x10, 0x80, 0x00, 0x22, 0x00, 0x00}},
        {"other slaves as they are", {0x0134, 2, {0x42, 0x42}, true, 5}, Datagram::Read(FPRD, 0x1002, 0x0134, 2), 1, {0x00, 0x00},
         0x0134, {0x00, 0x00}},
    };
    for (const RegisterCase& c : cases) {
        // Each case gets a new line, so neither faults nor written registers carry over to the
        // next.
        SetUp();
        // Gives the broadcast case something to be ORed with: 0x02 from here and 0x01 from the
        // fault make 0x03.
        bus->Slave(2).WriteMemory(0x0F80, {0x02});
        bus->Slave(0).SetRegisterFaults({c.fault});
        const Datagram r = bus->One(c.dg);
        EXPECT_EQ(r.wkc, c.wkc) << c.what;
        EXPECT_EQ(r.data, c.reply) << c.what;
        // Reads the memory directly, past the fault. In the first case the master sees 0x42 0x42
        // while the slave holds zeros.
        EXPECT_EQ(bus->Slave(0).ReadMemory(c.wCheck, static_cast<uint16_t>(c.held.size())), c.held) << c.what;
    }
}

/* Logical datagrams reach process memory through FMMUs: a fault on the same bytes leaves them alone. */
TEST_F(SimFaultTest, RegisterFaultsLeaveLogicalAccessAlone)
{
    // Maps logical byte 0x100, bits 0 to 7, to physical 0x1000 for writing.
    bus->FpWr(0x1001, 0x0600, FmmuBlock(0x100, 1, 0, 7, 0x1000, 0, 2));
    // Set to ignore writes and count 0, so both the counter of 1 and the stored 0x77 show that the
    // logical write went round it.
    bus->Slave(0).SetRegisterFaults({{0x1000, 1, {0xEE}, true, 0}});
    EXPECT_EQ(bus->One(Datagram::Logical(LWR, 0x100, {0x77})).wkc, 1);
    EXPECT_EQ(bus->Slave(0).ReadMemory(0x1000, 1)[0], 0x77);
    EXPECT_EQ(bus->FpRd(0x1001, 0x1000, 1).data[0], 0xEE) << "the station-addressed read still meets the fault";
}

TEST_F(SimFaultTest, ForeignFramesArriveUnasked)
{
    std::vector<uint8_t> foreign(60, 0xEE);
    // EtherType 0x0800 marks the frame as IPv4, not EtherCAT.
    foreign[12] = 0x08;
    foreign[13] = 0x00;
    bus->Seg().InjectFrame(0, foreign);
    bus->SendRaw(MakeFrame({Datagram::Read(BRD, 0, 0, 1)}));
    // The injected frame comes first and the real answer second, so taking the first frame
    // received for the reply would be wrong.
    ASSERT_EQ(Replies().size(), 2u);
    EXPECT_EQ(Replies()[0], foreign);
    EXPECT_EQ(WkcOf(1), 3);
}

} // namespace
