/*
 * Checks how a simulated slave answers AL control requests: which state changes it accepts, which
 * status code a refusal leaves, and how an error is acknowledged. Most tests put one slave on a
 * bus at station 0x1001 and either run a table of steps or drive the registers by hand. Steps
 * build on each other, since the slave keeps its state, error and sync manager settings from one
 * to the next. Time moves only when a test advances the clock, so late answers can be checked to
 * the microsecond.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kErr = SimSlave::AlErrorFlag;

// One row of a table. prepare may be null; otherwise it runs just before the control write, so it
// can change sync managers or raise an error that this very request then meets.
struct Step
{
    const char* what;
    uint16_t control;
    uint16_t status;
    uint16_t code;
    void (*prepare)(SimBus&);
};

/* Each step's AL control write to station 0x1001, then its AL status and status code. */
template <size_t N>
void RunSteps(SimBus& bus, const Step (&steps)[N])
{
    for (const Step& s : steps) {
        if (s.prepare)
            s.prepare(bus);
        // The status is read before the code, and both checks are non-fatal, so one wrong row
        // still lets the later rows run and report.
        EXPECT_EQ(bus.RequestState(0x1001, s.control), s.status) << s.what;
        EXPECT_EQ(bus.FpRd(0x1001, 0x0134, 2).U16(), s.code) << s.what;
    }
}

TEST(SimAlStateTest, TransitionsAndRefusals)
{
    auto bus = OneSlaveBus(SimSlaveCatalog::El4132());
    // A refused request keeps the old state and adds the error flag: INIT becomes 0x11. Until a
    // write carries the flag, further requests leave status and code alone, as the second row
    // shows. One write can acknowledge and request together, so the code may go straight from
    // 0x0013 to 0x0016. SM2 must be 4 bytes long here: 2 is refused with 0x001D, and its activate
    // byte 0x0816 is cleared before the length is corrected.
    const Step steps[] = {
        {"INIT to SAFEOP skips a state", SimSlave::AlSafeop, SimSlave::AlInit | kErr, 0x0011, nullptr},
        {"no change without acknowledge", SimSlave::AlPreop, SimSlave::AlInit | kErr, 0x0011, nullptr},
        {"acknowledge back to INIT", SimSlave::AlInit | kErr, SimSlave::AlInit, 0x0000, nullptr},
        {"unknown state", 0x0005, SimSlave::AlInit | kErr, 0x0012, nullptr},
        {"acknowledge", SimSlave::AlInit | kErr, SimSlave::AlInit, 0x0000, nullptr},
        {"no bootstrap mailbox", SimSlave::AlBoot, SimSlave::AlInit | kErr, 0x0013, nullptr},
        {"PREOP without mailbox SMs", SimSlave::AlPreop | kErr, SimSlave::AlInit | kErr, 0x0016, nullptr},
        {"PREOP with mailbox SMs", SimSlave::AlPreop | kErr, SimSlave::AlPreop, 0x0000,
         [](SimBus& b) { ConfigureMailbox(b, 0x1001); }},
        {"PREOP to OP skips a state", SimSlave::AlOp, SimSlave::AlPreop | kErr, 0x0011, nullptr},
        {"SAFEOP without output SM", SimSlave::AlSafeop | kErr, SimSlave::AlPreop | kErr, 0x001D, nullptr},
        {"wrong output length", SimSlave::AlSafeop | kErr, SimSlave::AlPreop | kErr, 0x001D,
         [](SimBus& b) { b.FpWr(0x1001, 0x0810, SmBlock(0x1100, 2, 0x64)); }},
        {"SAFEOP with output SM", SimSlave::AlSafeop | kErr, SimSlave::AlSafeop, 0x0000,
         [](SimBus& b) { b.FpWr(0x1001, 0x0816, {0x00}); b.FpWr(0x1001, 0x0810, SmBlock(0x1100, 4, 0x64)); }},
        {"OP", SimSlave::AlOp, SimSlave::AlOp, 0x0000, nullptr},
        {"OP to BOOT", SimSlave::AlBoot, SimSlave::AlOp | kErr, 0x0011, nullptr},
        {"acknowledge and back to PREOP", SimSlave::AlPreop | kErr, SimSlave::AlPreop, 0x0000, nullptr},
        {"INIT from anywhere", SimSlave::AlInit, SimSlave::AlInit, 0x0000, nullptr},
    };
    RunSteps(*bus, steps);
}

/* A slave with an application, a standard mailbox at 0x1000/0x1080 and a bootstrap mailbox at 0x1000/0x10F4. */
SimSlaveConfig BootSlave()
{
    SiiDescription d = PlainDescription();
    // 0x0008 is the FoE bit of the SII mailbox protocols.
    d.wMailboxProtocols = 0x0008;
    d.wRxMailboxSize = d.wTxMailboxSize = 128;
    d.wBootRxMailboxOffset = 0x1000;
    // Follows the receive mailbox directly: 0x1000 + 244 = 0x10F4.
    d.wBootTxMailboxOffset = 0x10F4;
    d.wBootRxMailboxSize = d.wBootTxMailboxSize = 244;
    SimSlaveConfig c;
    c.sii = SiiImageBuilder::Build(d);
    return c;
}

void ConfigureBootMailbox(SimBus& bus)
{
    // 0x0806 and 0x080E are the activate bytes of SM0 and SM1. They are cleared first, because an
    // enabled sync manager would keep the standard mailbox settings.
    bus.FpWr(0x1001, 0x0806, {0x00});
    bus.FpWr(0x1001, 0x080E, {0x00});
    auto sm = SmBlock(0x1000, 244, 0x26);
    const auto sm1 = SmBlock(0x10F4, 244, 0x22);
    // Joined into one block, so a single write from 0x0800 sets SM0 and, from 0x0808, SM1.
    sm.insert(sm.end(), sm1.begin(), sm1.end());
    bus.FpWr(0x1001, 0x0800, sm);
}

TEST(SimAlStateTest, BootstrapRunsOnTheBootMailbox)
{
    auto bus = OneSlaveBus(BootSlave());
    // The way back matters as well: after BOOT and INIT the sync managers still hold the boot
    // layout, so PREOP is refused with 0x0016 until the standard mailbox is written again.
    const Step steps[] = {
        {"the standard mailbox is not the boot mailbox", SimSlave::AlBoot, SimSlave::AlInit | kErr, 0x0015,
         [](SimBus& b) { ConfigureMailbox(b, 0x1001); }},
        {"the boot mailbox", SimSlave::AlBoot | kErr, SimSlave::AlBoot, 0x0000, &ConfigureBootMailbox},
        {"BOOT is left only to INIT", SimSlave::AlPreop, SimSlave::AlBoot | kErr, 0x0011, nullptr},
        {"INIT", SimSlave::AlInit, SimSlave::AlInit, 0x0000, nullptr},
        {"PREOP checks the standard mailbox", SimSlave::AlPreop, SimSlave::AlInit | kErr, 0x0016, nullptr},
        {"PREOP", SimSlave::AlPreop | kErr, SimSlave::AlPreop, 0x0000, [](SimBus& b) {
             // Both sync managers are still enabled with the boot layout and must be switched off
             // before the standard one can take effect.
             b.FpWr(0x1001, 0x0806, {0x00});
             b.FpWr(0x1001, 0x080E, {0x00});
             ConfigureMailbox(b, 0x1001);
         }},
        {"PREOP to BOOT passes INIT", SimSlave::AlBoot, SimSlave::AlPreop | kErr, 0x0011, nullptr},
    };
    RunSteps(*bus, steps);
}

TEST(SimAlStateTest, AnErrorWaitsForItsAcknowledge)
{
    SimSlaveConfig cfg = PlainSlave();
    cfg.bExplicitDeviceId = true;
    cfg.wDeviceId = 0x4242;
    auto bus = OneSlaveBus(cfg);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    // Raises the error from the slave's side, without a request, while it stays in PREOP; used as
    // a prepare step, it is in place before the control write.
    const auto syncError = [](SimBus& b) { b.Slave(0).RaiseAlError(SimSlave::AlPreop, SimSlave::AlCodeSyncError); };
    // Bit 0x20 asks for the device ID, which then appears in the status code register. In the
    // fourth row the control value is 0x02 | 0x10 | 0x20 = 0x32: the error is acknowledged first,
    // so 0x4242 replaces 0x001A.
    const Step steps[] = {
        {"a higher state without acknowledge", SimSlave::AlSafeop, SimSlave::AlPreop | kErr, 0x001A, syncError},
        {"the same state without acknowledge", SimSlave::AlPreop, SimSlave::AlPreop | kErr, 0x001A, nullptr},
        {"no identification while the error stands", SimSlave::AlPreop | 0x20, SimSlave::AlPreop | kErr, 0x001A, nullptr},
        {"acknowledged, with identification", SimSlave::AlPreop | kErr | 0x20, SimSlave::AlPreop | SimSlave::AlIdLoaded, 0x4242,
         nullptr},
        {"INIT acknowledges without the flag", SimSlave::AlInit, SimSlave::AlInit, 0x0000, syncError},
    };
    RunSteps(*bus, steps);
}

/* The application behind the PDI takes its time: the status stays as it was, without error, until it answers. */
TEST(SimAlStateTest, ApplicationAnswersLate)
{
    SimSlaveConfig cfg = PlainSlave();
    cfg.dwAlAnswerUs = 20000;
    auto bus = OneSlaveBus(cfg);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlInit);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0134, 2).U16(), 0);
    // The delay is set in microseconds and the clock runs in nanoseconds: 19,999,000 + 1,000 =
    // 20,000,000 ns, exactly the 20,000 µs, so the answer must come on the last step and not
    // before.
    bus->Advance(19'999'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlInit);
    bus->Advance(1'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlPreop);

    /* a request written while one waits replaces it; the wait runs from the first */
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlSafeop), SimSlave::AlPreop);
    bus->Advance(10'000'000);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlInit), SimSlave::AlPreop);
    // 10 ms + 10 ms since the SAFEOP request completes the wait, though INIT was asked for only 10
    // ms ago. Had the wait restarted, PREOP would still be read here.
    bus->Advance(10'000'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlInit);
}

TEST(SimAlStateTest, ApplicationThatNeverAnswersOneState)
{
    SimSlaveConfig cfg = PlainSlave();
    // Limits the delay to requests for OP; PREOP and SAFEOP are answered at once.
    cfg.wAlSlowState = SimSlave::AlOp;
    cfg.dwAlAnswerUs = SimSlaveConfig::kAlNeverAnswers;
    auto bus = OneSlaveBus(cfg);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop);
    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlSafeop), SimSlave::AlSafeop);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlOp), SimSlave::AlSafeop);
    bus->Advance(60'000'000'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 6).data, (std::vector<uint8_t>{0x04, 0, 0, 0, 0, 0})) << "no answer, no error";
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlPreop), SimSlave::AlPreop) << "answered at once, ends the wait";
    // Time passes once more to show that the abandoned OP request does not come through later.
    bus->Advance(1'000'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlPreop);

    ASSERT_EQ(bus->RequestState(0x1001, SimSlave::AlSafeop), SimSlave::AlSafeop);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlOp), SimSlave::AlSafeop);
    // Changes the answer time while the OP request is already waiting; that request completes
    // after 5000 µs without being written again.
    bus->Slave(0).SetAlAnswer(SimSlave::AlOp, 5000);
    bus->Advance(5'000'000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0130, 2).U16(), SimSlave::AlOp) << "a hung application recovers";
}

TEST(SimAlStateTest, SmSettingsChangeOnlyWhileDisabled)
{
    auto bus = OneSlaveBus(SimSlaveCatalog::El4132());
    bus->FpWr(0x1001, 0x0810, SmBlock(0x1100, 4, 0x64));
    // Ignored, since the first write enabled SM2. The read below has the start in the low word and
    // the length in the high word: 0x00041100 is 4 bytes at 0x1100.
    bus->FpWr(0x1001, 0x0810, SmBlock(0x1200, 8, 0x64));
    EXPECT_EQ(bus->FpRd(0x1001, 0x0810, 4).U32(), 0x00041100u);
    bus->FpWr(0x1001, 0x0816, {0x00});
    bus->FpWr(0x1001, 0x0810, SmBlock(0x1200, 8, 0x64));
    EXPECT_EQ(bus->FpRd(0x1001, 0x0810, 4).U32(), 0x00081200u);
}

TEST(SimAlStateTest, DeviceEmulationMirrorsTheControlRegister)
{
    SimSlaveConfig ek;
    ASSERT_TRUE(SimSlaveCatalog::Ek1100(SimSlaveCatalog::FixtureDir(), ek)) << SimSlaveCatalog::FixtureProblem(SimSlaveCatalog::FixtureDir());
    // Set to show that it has no effect on this slave: there is no application whose answer could
    // be late.
    ek.dwAlAnswerUs = SimSlaveConfig::kAlNeverAnswers;
    auto bus = OneSlaveBus(ek);
    // INIT straight to OP, which a slave with an application refuses with 0x0011.
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlOp), SimSlave::AlOp) << "a coupler follows any request at once: no application";
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlInit), SimSlave::AlInit);
}

TEST(SimAlStateTest, ExplicitDeviceIdentification)
{
    SimSlaveConfig cfg = PlainSlave();
    cfg.bExplicitDeviceId = true;
    cfg.wDeviceId = 0x4242;
    auto bus = OneSlaveBus(cfg);
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlInit | 0x20), SimSlave::AlInit | SimSlave::AlIdLoaded);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0134, 2).U16(), 0x4242);
    // A request without bit 0x20 withdraws the ID, and the code register returns to 0.
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlInit), SimSlave::AlInit);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0134, 2).U16(), 0);

    auto plain = OneSlaveBus(PlainSlave());
    EXPECT_EQ(plain->RequestState(0x1001, SimSlave::AlInit | 0x20), SimSlave::AlInit) << "no ID support: no ID";
}

TEST(SimAlStateTest, ResetRegisterNeedsTheWholeSequence)
{
    auto bus = OneSlaveBus(PlainSlave());
    // A marker in memory that only a reset clears; reading it back tells whether one happened.
    bus->FpWr(0x1001, 0x0F80, {0x55});
    // The 0x00 between the second and third byte breaks the sequence.
    for (uint8_t b : {0x52, 0x45, 0x00, 0x53})
        bus->FpWr(0x1001, 0x0040, {b});
    EXPECT_EQ(bus->FpRd(0x1001, 0x0F80, 1).data[0], 0x55) << "broken sequence: no reset";
    for (uint8_t b : {0x52, 0x45, 0x53})
        bus->One(Datagram::Write(APWR, 0, 0x0040, {b}));
    // Read by position, because after the reset the slave no longer answers to station 0x1001.
    EXPECT_EQ(bus->One(Datagram::Read(APRD, 0, 0x0F80, 1)).data[0], 0x00);
    EXPECT_EQ(bus->One(Datagram::Read(APRD, 0, 0x0010, 2)).U16(), 0) << "station address gone after reset";
}

} // namespace

TEST(SimAlStateTest, TheSegmentIsInAStateOnlyWhenEverySlaveIs)
{
    SimSegment empty;
    EXPECT_FALSE(empty.AllInState(SimSlave::AlInit)) << "no slave is no bus in any state";

    auto bus = OneSlaveBus(SimSlaveCatalog::El4132());
    EXPECT_TRUE(bus->Seg().AllInState(SimSlave::AlInit));
    // A refused request, so the status is now 0x11; the next check shows that the flag is left out
    // of the comparison.
    EXPECT_EQ(bus->RequestState(0x1001, SimSlave::AlSafeop), SimSlave::AlInit | kErr);
    EXPECT_TRUE(bus->Seg().AllInState(SimSlave::AlInit)) << "the error flag is no state of its own";
    EXPECT_FALSE(bus->Seg().AllInState(SimSlave::AlOp));
}
