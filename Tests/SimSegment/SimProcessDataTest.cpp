/*
 * Checks how logical datagrams reach slave memory through FMMUs, and how AL state, watchdogs,
 * power loss and pulled cables change that exchange. The first tests map single bits and bytes on
 * plain slaves. The fixtures then set up an EL4132 with outputs and an EL1014 with inputs in one
 * logical image; Cycle() exchanges it and returns the working counter, which shows which slave
 * took part. SimPdOpTest builds on SimPdStateTest and starts with both slaves in OP.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

struct BitCase
{
    const char* name;
    uint32_t logical;
    uint16_t len;
    // First bit in the first logical byte and last bit in the last one; the bits between them form
    // one run.
    uint8_t startBit, endBit;
    uint8_t physBit;
    // Start of the datagram, which may lie before or inside the FMMU's range; only the overlap is
    // copied.
    uint32_t dgLogical;
    std::vector<uint8_t> frameData;   /* written by LWR / the frame's bits before LRD */
    // The four bytes from 0x1000, which are zeroed before the write.
    std::vector<uint8_t> physAfterWrite;
    std::vector<uint8_t> physForRead;
    std::vector<uint8_t> readIn;      /* the frame's bits before LRD */
    std::vector<uint8_t> readResult;
};

TEST(SimProcessDataTest, FmmuMapsToTheBit)
{
    // In "across a byte border" the FMMU covers bits 6 and 7 of the first byte and bits 0 and 1 of
    // the second, mapped to physical bits 2 to 5. Writing 0xC0, 0x01 sets three of them, giving
    // 0x1C; reading 0x3C sets all four, giving 0xC0, 0x03.
    const BitCase cases[] = {
        {"whole bytes", 0x10000, 2, 0, 7, 0, 0x10000, {0xAB, 0xCD}, {0xAB, 0xCD, 0, 0}, {0x12, 0x34, 0, 0}, {0, 0}, {0x12, 0x34}},
        {"upper nibble to phys bit 0", 0x10000, 1, 4, 7, 0, 0x10000, {0xA0}, {0x0A, 0, 0, 0}, {0x05, 0, 0, 0}, {0x0F}, {0x5F}},
        {"across a byte border", 0x10000, 2, 6, 1, 2, 0x10000, {0xC0, 0x01}, {0x1C, 0, 0, 0}, {0x3C, 0, 0, 0}, {0, 0}, {0xC0, 0x03}},
        {"datagram covers the FMMU's tail", 0x10000, 4, 0, 7, 0, 0x10002, {0x11, 0x22, 0x33, 0x44}, {0, 0, 0x11, 0x22},
         {0, 0, 0x77, 0x88}, {0, 0, 0, 0}, {0x77, 0x88, 0x00, 0x00}},
        {"datagram before the FMMU", 0x10004, 2, 0, 7, 0, 0x10000, {1, 2, 3, 4, 5, 6}, {5, 6, 0, 0}, {9, 8, 0, 0},
         {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 9, 8}},
    };
    for (const BitCase& c : cases) {
        auto bus = LineBus(1);
        bus->AssignStations();
        SimSlave& s = bus->Slave(0);
        // One FMMU for writing (type 2) and one for reading (type 1) over the same bits. Their
        // blocks are joined so that a single write from 0x0600 fills two consecutive FMMUs.
        auto fmmu = FmmuBlock(c.logical, c.len, c.startBit, c.endBit, 0x1000, c.physBit, 2);
        auto rd = FmmuBlock(c.logical, c.len, c.startBit, c.endBit, 0x1000, c.physBit, 1);
        fmmu.insert(fmmu.end(), rd.begin(), rd.end());
        bus->FpWr(0x1001, 0x0600, fmmu);
        bus->Slave(0).WriteMemory(0x1000, {0, 0, 0, 0});

        // LWR uses only the write FMMU and LRD only the read one, so each counts 1 although both
        // match the address.
        EXPECT_EQ(bus->One(Datagram::Logical(LWR, c.dgLogical, c.frameData)).wkc, 1) << c.name;
        EXPECT_EQ(s.ReadMemory(0x1000, 4), c.physAfterWrite) << c.name;

        // New contents, so the LRD result can't be a leftover of the LWR. In the nibble case
        // physical 0x05 lands in the upper half and the frame's 0x0F stays: 0x5F.
        s.WriteMemory(0x1000, c.physForRead);
        /* bits outside the FMMU keep the frame's value */
        const Datagram r = bus->One(Datagram::Logical(LRD, c.dgLogical, c.readIn));
        EXPECT_EQ(r.wkc, 1) << c.name;
        EXPECT_EQ(r.data, c.readResult) << c.name;
    }
}

/* Digital output terminals map their outputs onto the ESC's output register
 * 0x0F00, one nibble per FMMU: the written bits land there and stay readable,
 * the bits outside the FMMU keep their value. */
TEST(SimProcessDataTest, BitFmmuWritesTheDigitalOutputRegister)
{
    auto bus = LineBus(1);
    bus->AssignStations();
    SimSlave& s = bus->Slave(0);
    bus->FpWr(0x1001, 0x0600, FmmuBlock(0x10001, 1, 0, 3, 0x0F00, 0, 2));
    s.WriteMemory(0x0F00, {0xF0, 0x00});
    // The datagram starts one byte before the FMMU, so only the middle byte 0xA5 matters: its low
    // nibble 5 goes into 0xF0 and gives 0xF5.
    EXPECT_EQ(bus->One(Datagram::Logical(LWR, 0x10000, {0xFF, 0xA5, 0xFF})).wkc, 1);
    EXPECT_EQ(s.ReadMemory(0x0F00, 2), (std::vector<uint8_t>{0xF5, 0x00}));
    EXPECT_EQ(bus->FpRd(0x1001, 0x0F00, 1).data[0], 0xF5);
    EXPECT_EQ(bus->One(Datagram::Logical(LWR, 0x10001, {0x0A})).wkc, 1);
    EXPECT_EQ(s.ReadMemory(0x0F00, 1)[0], 0xFA);
}

TEST(SimProcessDataTest, SeveralFmmusInOneLrw)
{
    auto bus = LineBus(2);
    bus->AssignStations();
    bus->FpWr(0x1001, 0x0600, FmmuBlock(0x100, 1, 0, 7, 0x1000, 0, 2));
    auto two = FmmuBlock(0x101, 1, 0, 7, 0x1000, 0, 2);
    const auto rd = FmmuBlock(0x102, 1, 0, 7, 0x1010, 0, 1);
    two.insert(two.end(), rd.begin(), rd.end());
    bus->FpWr(0x1002, 0x0600, two);
    bus->Slave(1).WriteMemory(0x1010, {0x5A});
    // Three logical bytes: 0x100 is the first slave's output, 0x101 the second's output and 0x102
    // its input, whose 0x00 is replaced on the way. In an LRW a slave counts 2 for a write and 1
    // for a read, so the second one adds 3.
    const Datagram r = bus->One(Datagram::Logical(LRW, 0x100, {0x11, 0x22, 0x00}));
    EXPECT_EQ(r.wkc, 2 + 2 + 1);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0x11, 0x22, 0x5A}));
    EXPECT_EQ(bus->Slave(0).ReadMemory(0x1000, 1)[0], 0x11);
    EXPECT_EQ(bus->Slave(1).ReadMemory(0x1000, 1)[0], 0x22);
}

/* EL4132 (outputs, real state machine) and EL1014 (inputs) with their FMMUs. */
class SimPdStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto now = SimBus::NewClock();
        SimNetworkBuilder b(SimBus::Clock(now));
        b.Add(SimSlaveCatalog::El4132());
        b.Add(SimSlaveCatalog::El1014());
        bus = std::make_unique<SimBus>(b.Build(), now);
        bus->AssignStations();
        ConfigureMailbox(*bus, 0x1001);
        // Outputs: four bytes at 0x1100, logical bytes 0 to 3, with the watchdog enabled in the
        // sync manager's control byte.
        bus->FpWr(0x1001, 0x0810, SmBlock(0x1100, 4, 0x64));
        bus->FpWr(0x1001, 0x0600, FmmuBlock(0x0, 4, 0, 7, 0x1100, 0, 2));
        // Inputs: the low nibble of 0x1000 at logical byte 4, right behind the outputs, and
        // without a watchdog.
        bus->FpWr(0x1002, 0x0800, SmBlock(0x1000, 1, 0x20));
        bus->FpWr(0x1002, 0x0600, FmmuBlock(0x4, 1, 0, 3, 0x1000, 0, 1));
        bus->Slave(1).WriteMemory(0x1000, {0x09});
    }
    // Sends the outputs plus one zero byte for the inputs to fill. The EL4132 adds 2 and the
    // EL1014 adds 1, so 3 means both, 2 outputs only, 1 inputs only and 0 neither.
    uint16_t Cycle(const std::vector<uint8_t>& out = {1, 2, 3, 4})
    {
        std::vector<uint8_t> d = out;
        d.push_back(0);
        last = bus->One(Datagram::Logical(LRW, 0, d));
        return last.wkc;
    }
    std::unique_ptr<SimBus> bus;
    // Reply of the latest Cycle(), kept for checks on its data and irq field.
    Datagram last;
};

TEST_F(SimPdStateTest, WorkingCounterFollowsTheStates)
{
    EXPECT_EQ(Cycle(), 0) << "INIT: no process data";
    // The states are requested one step at a time, INIT to PREOP to SAFEOP, and each must be
    // reached before the next.
    for (uint16_t st : {SimSlave::AlPreop, SimSlave::AlSafeop}) {
        ASSERT_EQ(bus->RequestState(0x1001, st), st);
        ASSERT_EQ(bus->RequestState(0x1002, st), st);
    }
    EXPECT_EQ(Cycle(), 1) << "SAFEOP: inputs only";
    EXPECT_EQ(last.data[4], 0x09);
    EXPECT_EQ(bus->Slave(0).ReadMemory(0x1100, 4), (std::vector<uint8_t>{0, 0, 0, 0})) << "outputs not written";
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlOp), SimSlave::AlOp);
    ASSERT_EQ(bus->RequestState(0x1002, SimSlave::AlOp), SimSlave::AlOp);
    EXPECT_EQ(Cycle(), 3);
    EXPECT_EQ(bus->Slave(0).ReadMemory(0x1100, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(SimPdStateTest, WatchdogDropsToSafeopWhenOutputsStop)
{
    for (uint16_t st : {SimSlave::AlPreop, SimSlave::AlSafeop, SimSlave::AlOp})
        ASSERT_EQ(bus->RequestState(0x1001, st), st);
    /* default watchdog: divider 2498 -> 100 us, 1000 units -> 100 ms */
    for (int i = 0; i < 5; ++i) {
        // Five gaps of 90 ms add up to 450 ms, far beyond the 100 ms limit; the slave stays in OP
        // only because each write restarts the time. The EL1014 is still in INIT, hence a counter
        // of 2.
        bus->Advance(90'000'000);
        EXPECT_EQ(Cycle(), 2);
    }
    bus->Advance(101'000'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlSafeop | SimSlave::AlErrorFlag);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0134, 2).U16(), SimSlave::AlCodeSmWatchdog);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0440, 1).data[0] & 1, 0) << "watchdog status: expired";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0442, 1).data[0], 1);
}

/* A controller in device emulation (the EL1014, its outputs sync manager given the watchdog) has no
 * application to leave OP: its AL status stays what the master asked for, while the watchdog's status and
 * counter say it expired; the next output write starts it again. Entering OP starts a fresh watchdog time. */
TEST_F(SimPdStateTest, WatchdogInDeviceEmulationLeavesTheStateToTheMaster)
{
    bus->FpWr(0x1002, 0x0808, SmBlock(0x0F00, 1, 0x64));
    // Logical byte 8 lies outside the five bytes of Cycle(), so this output is written only by the
    // LWR below.
    bus->FpWr(0x1002, 0x0610, FmmuBlock(0x8, 1, 0, 7, 0x0F00, 0, 2));
    for (uint16_t st : {SimSlave::AlPreop, SimSlave::AlSafeop})
        ASSERT_EQ(bus->RequestState(0x1002, st), st);
    // Five times the watchdog time; if it counted on from SAFEOP, it would have expired by the
    // time OP is reached.
    bus->Advance(500'000'000); /* long in SAFEOP before OP */
    ASSERT_EQ(bus->RequestState(0x1002, SimSlave::AlOp), SimSlave::AlOp);
    EXPECT_EQ(bus->FpRd(0x1002, 0x0440, 1).data[0] & 1, 1) << "no expiry at the OP request";
    bus->Advance(101'000'000);
    EXPECT_EQ(bus->FpRd(0x1002, 0x0130, 2).U16(), SimSlave::AlOp);
    EXPECT_EQ(bus->FpRd(0x1002, 0x0134, 2).U16(), SimSlave::AlCodeNone);
    EXPECT_EQ(bus->FpRd(0x1002, 0x0440, 1).data[0] & 1, 0) << "watchdog status: expired";
    EXPECT_EQ(bus->FpRd(0x1002, 0x0442, 1).data[0], 1);
    EXPECT_EQ(bus->One(Datagram::Logical(LWR, 0x8, {0x5A})).wkc, 1);
    EXPECT_EQ(bus->FpRd(0x1002, 0x0440, 1).data[0] & 1, 1) << "started again by the write";
    EXPECT_EQ(bus->Slave(1).ReadMemory(0x0F00, 1)[0], 0x5A);
}

/* Both slaves in OP, exchanging process data. */
class SimPdOpTest : public SimPdStateTest
{
protected:
    void SetUp() override
    {
        // The base fixture must configure sync managers and FMMUs first, as the exchange below
        // relies on them.
        SimPdStateTest::SetUp();
        for (uint16_t st : {SimSlave::AlPreop, SimSlave::AlSafeop, SimSlave::AlOp}) {
            ASSERT_EQ(bus->RequestState(0x1001, st), st);
            ASSERT_EQ(bus->RequestState(0x1002, st), st);
        }
        // Also restarts the EL4132's watchdog, so each test begins with nearly the full 100 ms.
        ASSERT_EQ(Cycle(), 3);
    }
    // Auto-increment addressing: each slave adds one to the address and the one that receives 0
    // answers. Position 1 is sent as 0xFFFF, which the first slave turns into 0. It works without
    // a station address, which a slave loses with its power.
    Datagram AtPosition(uint16_t pos, uint16_t ado, uint16_t len)
    {
        return bus->One(Datagram::Read(APRD, static_cast<uint16_t>(-pos), ado, len));
    }
};

TEST_F(SimPdOpTest, PowerCycleInOpComesBackAsAfterPowerOn)
{
    bus->Seg().SetPower(1, false);
    EXPECT_EQ(Cycle(), 2) << "the inputs are gone";
    // Kept below 100 ms so that the EL4132, still powered and last written by the Cycle() above,
    // does not drop out of OP.
    bus->Advance(50'000'000);
    bus->Seg().SetPower(1, true);
    EXPECT_EQ(AtPosition(1, 0x0010, 2).U16(), 0) << "no station address";
    // Six bytes from 0x0130 take in the AL status and, at offset 4, the AL status code.
    EXPECT_EQ(AtPosition(1, 0x0130, 6).data, (std::vector<uint8_t>{SimSlave::AlInit, 0, 0, 0, 0, 0}));
    EXPECT_EQ(AtPosition(1, 0x0600, 16).data, std::vector<uint8_t>(16, 0)) << "no FMMU";
    EXPECT_EQ(AtPosition(1, 0x0502, 2).U16() & 0x9000, 0) << "EEPROM loaded again";
    EXPECT_EQ(Cycle(), 2);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlOp) << "the slave in front of it went on";
}

/* A pulled cable does not reset the slave: it keeps its registers, but its outputs stop and the SM watchdog expires. */
TEST_F(SimPdOpTest, CablePulledInOpKeepsTheRegistersButTheWatchdogExpires)
{
    // Cuts the link between the master and the first slave, so no frame reaches either slave.
    bus->Seg().SetCable(0, 0, false);
    EXPECT_TRUE(bus->Exchange({Datagram::Read(BRD, 0, 0x0130, 2)}).empty());
    bus->Advance(150'000'000);
    bus->Seg().SetCable(0, 0, true);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 6).data, (std::vector<uint8_t>{0x14, 0, 0, 0, SimSlave::AlCodeSmWatchdog, 0}));
    EXPECT_EQ(bus->FpRd(0x1002, 0x0130, 2).U16(), SimSlave::AlOp) << "inputs have no watchdog";
    // Only the inputs count now: the EL4132 came back in SAFEOP, where outputs are not written.
    EXPECT_EQ(Cycle(), 1);
}

TEST_F(SimPdOpTest, ErrorAtRunTimeHoldsUntilAcknowledged)
{
    bus->FpWr(0x1001, 0x0200, {0x08, 0x00}); /* AL status event into the IRQ field */
    bus->Slave(0).RaiseAlError(SimSlave::AlSafeop, SimSlave::AlCodeSyncError);
    EXPECT_EQ(Cycle(), 1) << "outputs stop in SAFEOP";
    EXPECT_EQ(last.irq & 0x0008, 0x0008);
    const Datagram status = bus->One(Datagram::Read(BRD, 0, 0x0130, 2));
    // A broadcast read ORs the answers: 0x14 from the EL4132 and 0x08 from the EL1014 give 0x1C.
    EXPECT_EQ(status.U16(), 0x1C) << "SAFEOP with error ORed with OP";
    EXPECT_EQ(Cycle(), 1);
    EXPECT_EQ(last.irq & 0x0008, 0) << "reading the status clears the event";
    // While the error flag stands, a request for OP is refused and the status stays as it is. Only
    // a request with the error flag set acknowledges it, and OP can be asked for again after that.
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlOp), SimSlave::AlSafeop | SimSlave::AlErrorFlag);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlSafeop | SimSlave::AlErrorFlag), SimSlave::AlSafeop);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlOp), SimSlave::AlOp);
    EXPECT_EQ(Cycle(), 3);
}

TEST_F(SimPdStateTest, ErrorCountersClearOnWrite)
{
    SimSlave& s = bus->Slave(0);
    s.SetErrorCounter(0x0300, 5);
    s.SetErrorCounter(0x0309, 2);
    s.SetErrorCounter(0x0310, 7);
    // The 0x14 bytes reach from 0x0300 to 0x0313, so offset 9 is register 0x0309 and offset 0x10
    // is the lost-link counter at 0x0310.
    EXPECT_EQ(bus->FpRd(0x1001, 0x0300, 0x14).data[0], 5);
    // The write touches only 0x0300, yet it must clear 0x0309 too and leave 0x0310 alone.
    bus->FpWr(0x1001, 0x0300, {0});
    const auto after = bus->FpRd(0x1001, 0x0300, 0x14).data;
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(after[9], 0) << "one write clears all port error counters";
    EXPECT_EQ(after[0x10], 7) << "lost-link counters clear one by one";
    bus->FpWr(0x1001, 0x0310, {0});
    EXPECT_EQ(bus->FpRd(0x1001, 0x0310, 1).data[0], 0);
}

} // namespace
