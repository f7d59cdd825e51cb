/* The mirrored networks under their ENI's own init commands, and the
 * one-line variations the master's error paths are tested with. */
#include "EniScript.h"
#include "RequireNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Declaration order matters: cfg keeps a pointer to log, so log must be built first and destroyed
// last. The clock is shared, because the segment from Build reads it too.
struct Mirror
{
    EC_T_MEMORY_LOGGER log{0, 0};
    CEcConfigData cfg{0, &log};
    std::unique_ptr<SimEniNetwork> net;
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(1000000);

    explicit Mirror(const std::string& doc)
    {
        std::string error;
        // EXPECT and not ASSERT, since a constructor cannot use the fatal form; after a failed
        // read the test goes on with whatever cfg holds and is already marked failed.
        EXPECT_TRUE(SimEniNetwork::ReadEni(doc, cfg, error)) << error;
        net = std::make_unique<SimEniNetwork>(cfg);
    }
    std::unique_ptr<SimSegment> Build()
    {
        // The lambda takes its own copy of the shared pointer, so the segment's time source holds
        // no reference into this Mirror.
        auto clock = now;
        return RequireMirror(*net, [clock] { return *clock; });
    }
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

const EniDocument& Embedded()
{
    // Static, so the returned reference stays valid for the whole run; front() needs at least one
    // embedded document.
    static const std::vector<EniDocument> docs = EniDocuments();
    return docs.front();
}

TEST(SimEniScript, EveryEniReachesOpUnderItsOwnInitCommands)
{
    for (const EniDocument& doc : EniDocuments()) {
        SCOPED_TRACE(doc.name);
        // A fresh mirror for each document, so no slave state carries over from one ENI to the
        // next.
        Mirror m(doc.text);
        auto seg = m.Build();
        EniScript script(*seg, m.cfg);
        // The order is fixed: each transition starts from the state the one before it reached,
        // INIT to PREOP, then SAFEOP, then OP.
        for (uint16_t t : {ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}) {
            script.Run(t);
            EXPECT_TRUE(script.Failures().empty()) << "transition 0x" << std::hex << t << Joined(script.Failures());
        }
        for (size_t n = 0; n < seg->SlaveCount(); ++n)
            EXPECT_EQ(SimSlave::AlOp, seg->Slave(n).AlStatus()) << seg->Table();
    }
}

TEST(SimEniScript, StationAddressesAreTheConfiguredOnes)
{
    Mirror m(Embedded().text);
    auto seg = m.Build();
    EniScript script(*seg, m.cfg);
    // Fatal, because the address comparison below means nothing if the INIT to PREOP commands did
    // not run through.
    ASSERT_TRUE(script.Run(ECAT_INITCMD_I_P)) << Joined(script.Failures());
    for (size_t n = 0; n < seg->SlaveCount(); ++n)
        EXPECT_EQ(m.net->ConfiguredAddress(n), seg->Slave(n).StationAddress());
}

/* Each variation is one line; the script then fails where a master would notice. */
struct Variation
{
    const char* name;
    void (*apply)(SimEniNetwork&);
    // The transitions before this one must succeed and this one must fail; later ones are not run.
    uint16_t wFailingTransition;
    const char* failureText; /* part of a failure line */
};

TEST(SimEniScript, VariationsShowWhereTheMasterLooks)
{
    const Variation cases[] = {
        {"a slave missing", [](SimEniNetwork& n) { n.Remove(2); }, ECAT_INITCMD_I_P, "working counter"},
        {"an extra slave", [](SimEniNetwork& n) { n.Insert(1, n.Config(4)); }, ECAT_INITCMD_I_P, "working counter"},
        {"refused SAFEOP", [](SimEniNetwork& n) { n.RefuseState(5, SimSlave::AlSafeop, SimSlave::AlCodeInvalidOutputConfig); },
         ECAT_INITCMD_P_S, "code 0x1D"},
        {"pulled cable", [](SimEniNetwork& n) { n.PullCable(3, 1); }, ECAT_INITCMD_I_P, "working counter"},
        {"SM watchdog", [](SimEniNetwork& n) { n.FailWatchdog(3); }, ECAT_INITCMD_S_O, "Term 4 (EL1014): AL status 0x14 code 0x1B"},
        {"slow to SAFEOP", [](SimEniNetwork& n) { n.AnswerLate(5, SimSlave::AlSafeop, 20000); }, ECAT_INITCMD_P_S,
         "Term 6 (EL4132): AL status 0x2 code 0x0, expected 0x4"},
        {"a write not taken", [](SimEniNetwork& n) { n.FaultRegister(1, {0x0400, 2, {}, true, 0}); }, ECAT_INITCMD_P_S,
         "Term 2 (EL2004) \"set watchdog divider\": working counter 0, expected 1"},
    };
    for (const Variation& v : cases) {
        SCOPED_TRACE(v.name);
        Mirror m(Embedded().text);
        // Applied before Build, so that the segment is made from the network already varied.
        v.apply(*m.net);
        auto seg = m.Build();
        EniScript script(*seg, m.cfg);
        bool failed = false;
        // Example "refused SAFEOP": I_P succeeds and the loop continues, P_S returns false, so
        // failed becomes true, the text is looked up and the loop ends without S_O.
        for (uint16_t t : {ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}) {
            const bool ok = script.Run(t);
            if (t != v.wFailingTransition) {
                // A failure ahead of the expected transition leaves failed false, so the check
                // after the loop reports it together with the segment table.
                if (!ok)
                    break;
                continue;
            }
            failed = !ok;
            EXPECT_NE(std::string::npos, Joined(script.Failures()).find(v.failureText)) << Joined(script.Failures());
            break;
        }
        EXPECT_TRUE(failed) << seg->Table();
    }
}

/* The gateway of the mailbox fixture enters BOOT on the bootstrap mailbox its ENI gives, and only on that one. */
TEST(SimEniScript, BootstrapOnTheConfiguredBootMailbox)
{
    const std::vector<EniDocument> docs = EniDocuments();
    const auto mbx = std::find_if(docs.begin(), docs.end(), [](const EniDocument& d) { return d.name == "Mailbox.xml"; });
    // Must be fatal, as mbx is dereferenced next; docs has to outlive the iterator.
    ASSERT_NE(docs.end(), mbx);
    Mirror m(mbx->text);
    const EC_T_ENI_SLAVE* gw = m.cfg.GetEniSlave(0);
    ASSERT_NE(nullptr, gw);
    auto seg = m.Build();
    EniScript script(*seg, m.cfg);
    // Two sync manager blocks of eight bytes, SM0 then SM1: start and length with the low byte
    // first, control, status, activate, PDI control. Start 0x1000 with length 128 gives 00 10 80
    // 00 26 00 01 00.
    const auto layout = [](uint16_t rx, uint16_t rxLen, uint16_t tx, uint16_t txLen) {
        return std::vector<uint8_t>{static_cast<uint8_t>(rx), static_cast<uint8_t>(rx >> 8), static_cast<uint8_t>(rxLen),
                                    static_cast<uint8_t>(rxLen >> 8), 0x26, 0, 1, 0,
                                    static_cast<uint8_t>(tx), static_cast<uint8_t>(tx >> 8), static_cast<uint8_t>(txLen),
                                    static_cast<uint8_t>(txLen >> 8), 0x22, 0, 1, 0};
    };
    constexpr uint8_t kAprd = 1, kApwr = 2;
    // Acknowledges back to INIT, loads the sync managers, requests BOOT and returns six bytes from
    // 0x0130: AL status first, status code at offset 4. The block comes by value, because Exchange
    // works on the caller's buffer.
    const auto requestBoot = [&](std::vector<uint8_t> sms) {
        std::vector<uint8_t> off(16, 0);
        std::vector<uint8_t> control = {SimSlave::AlInit | SimSlave::AlErrorFlag, 0};
        script.Exchange(kApwr, 0, 0x0120, control);
        // Zeros clear both activate bytes. Without this the second call would meet sync managers
        // still enabled by the first, whose settings cannot change.
        script.Exchange(kApwr, 0, 0x0800, off);
        EXPECT_EQ(1, script.Exchange(kApwr, 0, 0x0800, sms));
        control[0] = SimSlave::AlBoot;
        script.Exchange(kApwr, 0, 0x0120, control);
        std::vector<uint8_t> status(6);
        script.Exchange(kAprd, 0, 0x0130, status);
        return status;
    };
    // The standard mailbox is refused: 0x11 is INIT with the error flag, and 0x0015 is the status
    // code.
    EXPECT_EQ(requestBoot(layout(gw->wMboxOutStart, gw->wMboxOutLen, gw->wMboxInStart, gw->wMboxInLen)),
              (std::vector<uint8_t>{0x11, 0, 0, 0, 0x15, 0}));
    EXPECT_EQ(requestBoot(layout(gw->wMbxBootOutStart, gw->wMbxBootOutLen, gw->wMbxBootInStart, gw->wMbxBootInLen)),
              (std::vector<uint8_t>{SimSlave::AlBoot, 0, 0, 0, 0, 0}));
}

TEST(SimEniScript, IdentityVariationsShowInSiiAndDictionary)
{
    Mirror m(Embedded().text);
    m.net->SetRevision(5, 0x00150000).SetSerial(1, 4711);
    auto seg = m.Build();
    EXPECT_EQ(0x00150000u, seg->Slave(5).Sii().RevisionNo());
    EXPECT_EQ(4711u, seg->Slave(1).Sii().SerialNo());
    EXPECT_TRUE(seg->Slave(1).Sii().ConfigCrcValid()) << "a real image stays valid";
    ASSERT_NE(nullptr, seg->Slave(5).Dictionary());
    // Subindex 3 of the identity object is the revision, so the variation has to reach the
    // dictionary as well as the SII.
    EXPECT_EQ(SimCoe::Bytes(0x00150000, 4), seg->Slave(5).Dictionary()->Value(0x1018, 3));
}

TEST(SimEniScript, VariationsOfIdentityOrderAndPortForTheScan)
{
    Mirror m(Embedded().text); /* EK1100, EL2004, EL2004, EL1014, EL1014, EL4132, EK1110, the customer's device */
    // Read before the swap, while index 3 still means the ENI's fourth slave; Swap(2) then brings
    // that slave to index 2.
    const uint32_t el1014 = m.net->Config(3).sii.ProductCode();
    m.net->SetProduct(5, 0x0BADC0DE).Swap(2).SetAlias(0, 0x0777).SetDeviceId(4, 0x4242).MoveToPort(1, 2);
    EXPECT_EQ(1004, m.net->ConfiguredAddress(2)) << "the ENI's fourth slave now stands third";
    auto seg = m.Build();
    EXPECT_EQ(0x0BADC0DEu, seg->Slave(5).Sii().ProductCode());
    ASSERT_NE(nullptr, seg->Slave(5).Dictionary());
    EXPECT_EQ(SimCoe::Bytes(0x0BADC0DE, 4), seg->Slave(5).Dictionary()->Value(0x1018, 2));
    EXPECT_EQ(el1014, seg->Slave(2).Sii().ProductCode());
    EXPECT_EQ(0x0777, seg->Slave(0).Reg16(0x0012)) << "alias loaded from the real image, its CRC brought up to date";
    // Bits 11 and 12 of the EEPROM status report a checksum error and a failed load; both must
    // stay clear although the alias in the image was changed.
    EXPECT_EQ(0, seg->Slave(0).Reg16(0x0502) & 0x1800);
    EXPECT_TRUE(seg->Slave(4).Config().bExplicitDeviceId);
    // Bits 4 to 7 of the DL status show the link at ports 0 to 3. The mask 0xC0 picks ports 2 and
    // 3, and 0x40 means that only port 2 has one.
    EXPECT_EQ(0x0040, seg->Slave(0).Reg16(0x0110) & 0x00C0) << "the first terminal hangs at port 2 of the coupler, not 3";
    for (size_t n = 0; n < seg->SlaveCount(); ++n)
        EXPECT_EQ(static_cast<int>(n), seg->Position(n));
}

TEST(SimEniScript, SlavesHangAtTheirPreviousPorts)
{
    const std::vector<EniDocument> docs = EniDocuments();
    const auto topo = std::find_if(docs.begin(), docs.end(), [](const EniDocument& d) { return d.name == "Topology.xml"; });
    ASSERT_NE(docs.end(), topo);
    Mirror m(topo->text);
    auto seg = m.Build();
    const std::string table = seg->Table();
    /* the ring end hangs at the junction's port C (2), the hot-connect head at its port D (3) */
    EXPECT_NE(std::string::npos, table.find(">5.0")) << table;
    EXPECT_NE(std::string::npos, table.find(">3.0")) << table;
    // Index and ring position must agree on the branches too, not only along a straight line.
    for (size_t n = 0; n < seg->SlaveCount(); ++n)
        EXPECT_EQ(static_cast<int>(n), seg->Position(n)) << table;
}

} // namespace
