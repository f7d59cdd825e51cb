#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

class SimMailboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto now = SimBus::NewClock();
        SimNetworkBuilder b(SimBus::Clock(now));
        SimSlaveConfig raw = SimSlaveCatalog::El4132();
        raw.coe.reset(); /* no server behind the mailbox: the tests play the application */
        b.Add(raw);
        bus = std::make_unique<SimBus>(b.Build(), now);
        bus->AssignStations();
        ConfigureMailbox(*bus, 0x1001);
    }
    /* A mailbox message: length 10, counter cnt, type CoE, padded to the SM size. */
    static std::vector<uint8_t> Message(uint8_t cnt, uint8_t tag, size_t size = 128)
    {
        std::vector<uint8_t> m = {10, 0, 0, 0, 0, static_cast<uint8_t>(0x03 | (cnt << 4)), tag};
        m.resize(size, 0);
        return m;
    }
    uint16_t WriteMbx(const std::vector<uint8_t>& m, uint16_t at = 0x1000) { return bus->FpWr(0x1001, at, m); }
    Datagram ReadMbx(uint16_t len = 128, uint16_t at = 0x1080) { return bus->FpRd(0x1001, at, len); }
    bool Full(int sm) { return bus->FpRd(0x1001, static_cast<uint16_t>(0x0805 + 8 * sm), 1).data[0] & 0x08; }
    std::unique_ptr<SimBus> bus;
};

TEST_F(SimMailboxTest, InboxTakesAWriteOnlyWhileEmpty)
{
    EXPECT_EQ(WriteMbx(Message(1, 0xA1)), 0) << "INIT: mailbox not active yet";
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);

    EXPECT_EQ(WriteMbx(std::vector<uint8_t>(64, 0x11)), 1);
    EXPECT_FALSE(Full(0)) << "full only when the last byte is written";
    EXPECT_EQ(WriteMbx(std::vector<uint8_t>(64, 0x22), 0x1040), 1);
    EXPECT_TRUE(Full(0));
    EXPECT_EQ(WriteMbx(Message(2, 0xA2)), 0) << "full: the write is refused";
    EXPECT_EQ(bus->FpRd(0x1001, 0x1000, 2).wkc, 0) << "the master can't read its own inbox";

    std::vector<uint8_t> req;
    ASSERT_TRUE(bus->Slave(0).TakeMailboxRequest(req));
    EXPECT_EQ(req[0], 0x11);
    EXPECT_EQ(req[127], 0x22);
    EXPECT_FALSE(Full(0));
    EXPECT_EQ(WriteMbx(Message(2, 0xA2)), 1);
}

TEST_F(SimMailboxTest, OutboxReadOnlyWhileFullAndEmptiedByTheLastByte)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    EXPECT_EQ(ReadMbx().wkc, 0) << "empty: nothing to read";
    bus->Slave(0).PostMailbox(Message(0, 0xB1));
    EXPECT_TRUE(Full(1));
    EXPECT_EQ(bus->FpRd(0x1001, 0x0210, 2).U16() & 0x0020, 0x0020) << "event request shows SM1";
    EXPECT_EQ(ReadMbx(8).wkc, 1);
    EXPECT_TRUE(Full(1)) << "a partial read leaves it full";
    const Datagram r = ReadMbx();
    EXPECT_EQ(r.wkc, 1);
    EXPECT_EQ(r.data[6], 0xB1);
    EXPECT_FALSE(Full(1));
    EXPECT_EQ(ReadMbx().wkc, 0);
}

TEST_F(SimMailboxTest, CounterRunsOneToSevenAndRepeatsAreDropped)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    for (int i = 0; i < 8; ++i)
        bus->Slave(0).PostMailbox(Message(0, static_cast<uint8_t>(i)));
    std::vector<int> counters;
    for (int i = 0; i < 8; ++i)
        counters.push_back((ReadMbx().data[5] >> 4) & 7);
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1}));

    std::vector<uint8_t> req;
    WriteMbx(Message(3, 0xC1));
    EXPECT_TRUE(bus->Slave(0).TakeMailboxRequest(req));
    WriteMbx(Message(3, 0xC1));
    EXPECT_FALSE(bus->Slave(0).TakeMailboxRequest(req)) << "same counter again: a repeat";
    WriteMbx(Message(4, 0xC2));
    EXPECT_TRUE(bus->Slave(0).TakeMailboxRequest(req));
}

TEST_F(SimMailboxTest, RepeatHandshakeRestoresTheLastReply)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    bus->Slave(0).PostMailbox(Message(0, 0xD1));
    EXPECT_EQ(ReadMbx().data[6], 0xD1);
    EXPECT_EQ(bus->FpRd(0x1001, 0x080F, 1).data[0] & 0x02, 0);
    bus->FpWr(0x1001, 0x080E, {0x03}); /* toggle repeat request */
    EXPECT_EQ(bus->FpRd(0x1001, 0x080F, 1).data[0] & 0x02, 0x02) << "repeat acknowledged";
    const Datagram again = ReadMbx();
    EXPECT_EQ(again.wkc, 1);
    EXPECT_EQ(again.data[6], 0xD1);
}

/* Answers each request with its tag plus one; the second answer of each pair
 * reuses the counter. */
class EchoServer : public SimMailboxHandler
{
public:
    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override
    {
        lengths.push_back(nLen);
        states.push_back(byAlState);
        std::vector<uint8_t> reply(pbyMsg, pbyMsg + nLen);
        reply[6] = static_cast<uint8_t>(reply[6] + 1);
        SendMessage(reply);
        SendMessage(reply, true);
    }
    std::vector<size_t> lengths;
    std::vector<uint8_t> states;
};

TEST_F(SimMailboxTest, ServerAnswersThroughTheOutbox)
{
    auto server = std::make_shared<EchoServer>();
    bus->Slave(0).SetMailboxHandler(server);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    ASSERT_EQ(WriteMbx(Message(1, 0x40)), 1);
    const Datagram first = ReadMbx();
    EXPECT_EQ(first.data[6], 0x41) << "served on the next frame";
    EXPECT_EQ(ReadMbx().data[5] >> 4, first.data[5] >> 4) << "repeat-counter knob";
    ASSERT_EQ(server->lengths.size(), 1u);
    EXPECT_EQ(server->lengths[0], 16u) << "header plus the stated length, not the whole SM";
    EXPECT_EQ(server->states[0], SimSlave::AlPreop);

    auto huge = Message(2, 0x50);
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    ASSERT_EQ(WriteMbx(huge), 1);
    bus->One(Datagram::Read(NOP, 0, 0, 1));
    ASSERT_EQ(server->lengths.size(), 2u);
    EXPECT_EQ(server->lengths[1], 128u) << "a stated length beyond the SM is cut to the SM";
}

} // namespace

namespace {

TEST_F(SimMailboxTest, OutboxAtTheTopOfMemoryStaysInBounds)
{
    bus->FpWr(0x1001, 0x080E, {0x00});
    bus->FpWr(0x1001, 0x0808, SmBlock(0xFFC0, 0x80, 0x22));
    bus->Slave(0).PostMailbox(Message(0, 0xE1));
    bus->FpWr(0x1001, 0x080E, {0x03}); /* repeat: copies the last reply again */
    EXPECT_EQ(bus->Slave(0).ReadMemory(0xFFC6, 1)[0], 0xE1);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0000, 1).data[0], 0x11) << "registers at the bottom untouched";
}

} // namespace
