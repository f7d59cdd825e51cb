#include "SimSdoServer.h"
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
        b.Add(SimSlaveCatalog::El4132());
        bus = std::make_unique<SimBus>(b.Build(), now);
        bus->Slave(0).SetMailboxHandler(nullptr); /* no application behind the mailbox: the tests play it */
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
    uint8_t Status(int sm) { return bus->FpRd(0x1001, static_cast<uint16_t>(0x0805 + 8 * sm), 1).data[0]; }
    bool Full(int sm) { return Status(sm) & 0x08; }
    /* SM1's repeat request bit written as the master toggles it, and the slave's acknowledge */
    void Repeat(bool bToggle) { bus->FpWr(0x1001, 0x080E, {static_cast<uint8_t>(bToggle ? 0x03 : 0x01)}); }
    bool Acknowledged() { return bus->FpRd(0x1001, 0x080F, 1).data[0] & 0x02; }
    /* The next read of SM1 reaches the slave, but its reply is lost on the way back. */
    void LoseNextRead() { bus->Seg().AddFault(SimFault{SimFault::Kind::DropReply, -1, FPRD}); }
    static uint8_t Counter(const Datagram& d) { return static_cast<uint8_t>((d.data.at(5) >> 4) & 7); }
    /* Reads SM1 until it is empty: tag and counter of each message. */
    std::vector<std::pair<int, int>> Drain()
    {
        std::vector<std::pair<int, int>> got;
        for (Datagram d = ReadMbx(); d.wkc == 1; d = ReadMbx())
            got.emplace_back(d.data[6], Counter(d));
        return got;
    }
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

TEST_F(SimMailboxTest, StatusBitsFollowTheBuffer)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    /* bit 0 written (until the reader's first byte), bit 1 read (until the writer's first byte), bit 3 full */
    bus->Slave(0).PostMailbox(Message(0, 0xB1));
    EXPECT_EQ(Status(1) & 0x0B, 0x09);
    ReadMbx(2);
    EXPECT_EQ(Status(1) & 0x0B, 0x08) << "a poll of the first bytes clears 'written' only";
    ReadMbx();
    EXPECT_EQ(Status(1) & 0x0B, 0x02);
    bus->Slave(0).PostMailbox(Message(0, 0xB2));
    EXPECT_EQ(Status(1) & 0x0B, 0x09);

    WriteMbx(std::vector<uint8_t>(64, 0));
    EXPECT_EQ(Status(0) & 0x0B, 0x00) << "not complete yet";
    WriteMbx(std::vector<uint8_t>(64, 0), 0x1040);
    EXPECT_EQ(Status(0) & 0x0B, 0x09);
    std::vector<uint8_t> req;
    bus->Slave(0).TakeMailboxRequest(req);
    EXPECT_EQ(Status(0) & 0x0B, 0x02);
}

/* The reply of a read is lost after the slave released SM1: the message is
 * gone unless the master asks for it again. */
TEST_F(SimMailboxTest, LostReadIsGoneUnlessRepeated)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    bus->Slave(0).PostMailbox(Message(0, 0xA1));
    LoseNextRead();
    EXPECT_TRUE(ReadMbx().data.empty());
    EXPECT_EQ(ReadMbx().wkc, 0) << "released: nothing left to read";
    Repeat(true);
    EXPECT_TRUE(Acknowledged());
    const Datagram again = ReadMbx();
    ASSERT_EQ(again.wkc, 1);
    EXPECT_EQ(again.data[6], 0xA1);
    EXPECT_EQ(Counter(again), 1) << "the same counter";
    EXPECT_EQ(ReadMbx().wkc, 0);
}

TEST_F(SimMailboxTest, RepeatPutsTheLostReplyBeforeTheNewerOne)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    bus->Slave(0).PostMailbox(Message(0, 0xA1));
    bus->Slave(0).PostMailbox(Message(0, 0xA2));
    LoseNextRead();
    ReadMbx();
    EXPECT_TRUE(Full(1)) << "the newer reply took SM1";
    Repeat(true);
    EXPECT_TRUE(Acknowledged());
    Repeat(false); /* asked again before reading: still the one message, not twice */
    EXPECT_FALSE(Acknowledged());
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0xA1, 1}, {0xA2, 2}}));
}

/* A read lost on its way out never reached the slave: its message is still in
 * SM1. A repeat brings the one read before it again (a duplicate counter for
 * the master to drop), then the waiting one. */
TEST_F(SimMailboxTest, RepeatAfterAReadThatNeverArrivedSendsThePreviousOneFirst)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    bus->Slave(0).PostMailbox(Message(0, 0xA1));
    ASSERT_EQ(ReadMbx().data[6], 0xA1);
    bus->Slave(0).PostMailbox(Message(0, 0xA2));
    bus->Seg().AddFault(SimFault{SimFault::Kind::DropFrame, -1, FPRD});
    ReadMbx();
    Repeat(true);
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0xA1, 1}, {0xA2, 2}}));
}

TEST_F(SimMailboxTest, RepeatBeforeAnythingWasReadOnlyAcknowledges)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    Repeat(true);
    EXPECT_TRUE(Acknowledged());
    EXPECT_FALSE(Full(1));
    bus->Slave(0).PostMailbox(Message(0, 0xA1));
    Repeat(false);
    EXPECT_FALSE(Acknowledged());
    EXPECT_EQ(ReadMbx().data[6], 0xA1);
    EXPECT_EQ(ReadMbx().wkc, 0);
}

/* Back in INIT the application stops its mailbox: the counters start again
 * (a request numbered as the last one before is new, not a repeat), waiting
 * replies are dropped and the repeat acknowledge is 0 again. */
TEST_F(SimMailboxTest, MailboxStartsAfreshAfterInit)
{
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    std::vector<uint8_t> req;
    WriteMbx(Message(1, 0xC1));
    ASSERT_TRUE(bus->Slave(0).TakeMailboxRequest(req));
    bus->Slave(0).PostMailbox(Message(0, 0xD1));
    bus->Slave(0).PostMailbox(Message(0, 0xD2));
    Repeat(true);
    ASSERT_TRUE(Acknowledged());

    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlInit), SimSlave::AlInit);
    EXPECT_FALSE(Acknowledged());
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    EXPECT_FALSE(Full(1));
    EXPECT_EQ(ReadMbx().wkc, 0) << "replies of before are gone";
    WriteMbx(Message(1, 0xC2));
    EXPECT_TRUE(bus->Slave(0).TakeMailboxRequest(req));
    EXPECT_EQ(req[6], 0xC2);
    bus->Slave(0).PostMailbox(Message(0, 0xD3));
    EXPECT_EQ(Counter(ReadMbx()), 1);
    Repeat(false);
    EXPECT_FALSE(Acknowledged()) << "the master's toggle 0 matches the fresh acknowledge: no repeat";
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

/* The application answers dwMbxAnswerUs after the master wrote the request,
 * one request at a time: the next one waits in SM0, so SM0 refuses a third,
 * and takes its own time once the first is answered. */
TEST_F(SimMailboxTest, LateApplicationAnswersWhenItsTimeHasCome)
{
    auto server = std::make_shared<EchoServer>();
    bus->Slave(0).SetMailboxHandler(server);
    bus->Slave(0).SetMailboxAnswer(5000);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    ASSERT_EQ(WriteMbx(Message(1, 0x40)), 1);
    bus->Advance(4999000);
    EXPECT_FALSE(Full(0)) << "taken";
    EXPECT_FALSE(Full(1)) << "not answered yet";
    ASSERT_EQ(WriteMbx(Message(2, 0x50)), 1);
    EXPECT_EQ(WriteMbx(Message(3, 0x60)), 0) << "the second waits in SM0";
    bus->Advance(1000);
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0x41, 1}, {0x41, 1}}));
    EXPECT_FALSE(Full(0)) << "the second is taken once the first is answered";
    bus->Advance(4999000);
    EXPECT_EQ(ReadMbx().wkc, 0);
    bus->Advance(1000);
    EXPECT_EQ(ReadMbx().data[6], 0x51);
}

/* A hung application: the request it took is never answered, the next stays
 * in SM0 and the master's writes after it are refused; repeats are not
 * acknowledged. Once it answers again, all of it comes out in order. */
TEST_F(SimMailboxTest, SlaveThatNeverAnswersHoldsItsMailbox)
{
    auto server = std::make_shared<EchoServer>();
    bus->Slave(0).SetMailboxHandler(server);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    bus->Slave(0).PostMailbox(Message(0, 0xA1));
    LoseNextRead();
    ReadMbx();

    bus->Slave(0).SetMailboxAnswer(SimSlaveConfig::kMbxNeverAnswers);
    Repeat(true);
    ASSERT_EQ(WriteMbx(Message(1, 0x50)), 1);
    ASSERT_EQ(WriteMbx(Message(2, 0x60)), 1);
    EXPECT_EQ(WriteMbx(Message(3, 0x70)), 0);
    bus->Advance(10000000000);
    EXPECT_FALSE(Acknowledged());
    EXPECT_FALSE(Full(1));
    EXPECT_TRUE(server->lengths.empty());

    bus->Slave(0).SetMailboxAnswer(2000); /* what waits is answered once it is due */
    EXPECT_TRUE(Acknowledged());
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0xA1, 1}, {0x51, 2}, {0x51, 2}}));
    bus->Advance(2000000);
    EXPECT_EQ(ReadMbx().data[6], 0x61);
}

TEST_F(SimMailboxTest, RepeatAnsweredLateIsAcknowledgedLate)
{
    bus->Slave(0).SetMailboxAnswer(3000);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    bus->Slave(0).PostMailbox(Message(0, 0xA1));
    LoseNextRead();
    ReadMbx();
    Repeat(true);
    bus->Advance(2999000);
    EXPECT_FALSE(Acknowledged());
    EXPECT_EQ(ReadMbx().wkc, 0);
    bus->Advance(1000);
    EXPECT_TRUE(Acknowledged());
    EXPECT_EQ(ReadMbx().data[6], 0xA1);
}

/* Logical mailbox-state polling: read FMMUs map each slave's SM1 status bit
 * into one logical area that a single LRD reads; the bit of 'full' (3) stays
 * until the mailbox is read, the bit of 'written' (0) goes with the first
 * byte read. */
TEST(SimMailboxStateTest, FmmuMapsTheMailboxStatusBitIntoTheLogicalArea)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(SimSlaveCatalog::El4132());
    b.Add(SimSlaveCatalog::El4132());
    SimBus bus(b.Build(), now);
    bus.AssignStations();
    constexpr uint32_t kArea = 0x09000000;
    for (uint16_t k = 0; k < 2; ++k) {
        const uint16_t station = static_cast<uint16_t>(0x1001 + k);
        ConfigureMailbox(bus, station);
        bus.FpWr(station, 0x0600, FmmuBlock(kArea, 1, static_cast<uint8_t>(k), static_cast<uint8_t>(k), 0x080D,
                                            k == 0 ? 3 : 0, 1));
        ASSERT_EQ(bus.RequestState(station, SimSlave::AlPreop), SimSlave::AlPreop);
    }
    const auto area = [&bus] {
        const Datagram d = bus.One(Datagram::Logical(LRD, kArea, {0, 0}));
        EXPECT_EQ(d.wkc, 2);
        return d.data.at(0);
    };
    EXPECT_EQ(area(), 0x00);
    bus.Slave(1).SdoServer()->PostEmergency(0x1000, 0x01, {});
    EXPECT_EQ(area(), 0x02);
    bus.Slave(0).SdoServer()->PostEmergency(0x1000, 0x01, {});
    EXPECT_EQ(area(), 0x03);
    EXPECT_EQ(area(), 0x03) << "reading the state empties nothing";
    for (uint16_t k = 0; k < 2; ++k)
        bus.FpRd(static_cast<uint16_t>(0x1001 + k), 0x1080, 2); /* physical polls of the first bytes */
    EXPECT_EQ(area(), 0x01);
    for (uint16_t k = 0; k < 2; ++k)
        ASSERT_EQ(bus.FpRd(static_cast<uint16_t>(0x1001 + k), 0x1080, 128).wkc, 1);
    EXPECT_EQ(area(), 0x00);
}

/* A mailbox slave without CoE still has an application behind its mailbox: it answers with the mailbox error. */
TEST(SimMailboxStateTest, MailboxWithoutCoeAnswersWithTheMailboxError)
{
    SimSlaveConfig cfg = SimSlaveCatalog::El4132();
    cfg.coe.reset();
    auto bus = OneSlaveBus(cfg);
    ConfigureMailbox(*bus, 0x1001);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    std::vector<uint8_t> m = {10, 0, 0, 0, 0, 0x13, 0x00, 0x20, 0x40, 0x00, 0x10, 0, 0, 0, 0, 0};
    m.resize(128, 0);
    ASSERT_EQ(bus->FpWr(0x1001, 0x1000, m), 1);
    const Datagram r = bus->FpRd(0x1001, 0x1080, 128);
    ASSERT_EQ(r.wkc, 1);
    EXPECT_EQ(r.data[5] & 0x0F, SimCoe::MbxErr);
    EXPECT_EQ(SimCoe::Get16(&r.data[8]), SimCoe::MbxErrUnsupportedProtocol);
}

} // namespace

namespace {

TEST_F(SimMailboxTest, OutboxAtTheTopOfMemoryStaysInBounds)
{
    bus->FpWr(0x1001, 0x080E, {0x00});
    bus->FpWr(0x1001, 0x0808, SmBlock(0xFFC0, 0x80, 0x22));
    bus->Slave(0).PostMailbox(Message(0, 0xE1));
    bus->FpWr(0x1001, 0x080E, {0x03}); /* repeat: nothing read yet, SM1 keeps what it holds */
    EXPECT_EQ(bus->Slave(0).ReadMemory(0xFFC6, 1)[0], 0xE1);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0000, 1).data[0], 0x11) << "registers at the bottom untouched";
}

} // namespace
