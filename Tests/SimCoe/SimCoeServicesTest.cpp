/*
 * The rest of the simulated slave's CoE: PDO mapping rules, SDO
 * information, emergencies, the mailbox error reply, the diagnosis history
 * and the misbehaviour knobs.
 */
#include "SimCoeFixture.h"

#include <random>

using namespace SimCoe;

// A mapping entry packs index, subindex and bit length into 32 bits: 0x70000110 is object 0x7000,
// subindex 1, 16 bits. Writing an entry succeeds whatever it holds; the download of the count to
// subindex 0 is the step that judges it, so the bad cases below fail there and not one line
// earlier.
TEST_F(SimCoeTest, PdoMappingIsCheckedWhenTheCountIsSet)
{
    /* the usual sequence: count 0, entries, count */
    ASSERT_EQ(0u, Download(0x1600, 0, {0}));
    ASSERT_EQ(0u, Download(0x1600, 1, Bytes(0x70000110, 4)));
    ASSERT_EQ(0u, Download(0x1600, 0, {1}));
    // The new entry gives 16 of these bits; the other 8 come from what else is assigned through
    // 0x1C12.
    EXPECT_EQ(16u + 8u, m_od.AssignedPdoBits(0x1C12));
    EXPECT_EQ((std::vector<uint16_t>{0x1600, 0x1600}), m_pdoChanges) << "each count, not each entry";

    struct { const char* what; uint32_t dwEntry; uint32_t dwAbort; } cases[] = {
        {"an input in an RxPDO", 0x60000220, AbortNotMappable},
        {"wrong bit length", 0x70000108, AbortNotMappable},
        {"missing object", 0x50000108, AbortNotMappable},
        {"not mappable", 0x20000020, AbortNotMappable},
        {"padding", 0x00000010, AbortNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from count 0 each time means that the 0 expected after a refusal is the refused
        // count's result, not a leftover 1 from an earlier case.
        ASSERT_EQ(0u, Download(0x1600, 0, {0}));
        ASSERT_EQ(0u, Download(0x1600, 1, Bytes(c.dwEntry, 4)));
        EXPECT_EQ(c.dwAbort, Download(0x1600, 0, {1}));
        EXPECT_EQ(std::vector<uint8_t>{static_cast<uint8_t>(c.dwAbort ? 0 : 1)}, m_od.Value(0x1600, 0));
    }
    // This depends on the padding case being last in the table, since its entry stays mapped:
    // 0x00000010 names no object but still takes 16 bits, which gives 16 + 8 again.
    EXPECT_EQ(16u + 8u, m_od.AssignedPdoBits(0x1C12)) << "padding counts";
}

TEST_F(SimCoeTest, OdListArrivesInFragmentsThatReassemble)
{
    // The extra objects 0x3000 to 0x3095 add 300 bytes to the list, at two bytes per index, so
    // that it cannot fit one mailbox message.
    for (uint16_t i = 0; i < 150; ++i)
        m_od.Add({static_cast<uint16_t>(0x3000 + i), ObjVar, 0, "Extra", {SimCoeDictionaryBuilder::Entry("Extra", DtUint8, AccRO, {0})}});
    size_t fragments = 0;
    const std::vector<uint8_t> list = Info(InfoListReq, Bytes(ListAll, 2), &fragments);
    EXPECT_EQ(InfoListRes, m_byInfoOpCode);
    EXPECT_GE(fragments, 3u);
    // The reassembled data carries the list type once, at its start, followed by the indices in
    // the order in which the dictionary iterates.
    std::vector<uint8_t> expect = Bytes(ListAll, 2);
    for (const auto& kv : m_od.Objects())
        Append16(expect, kv.first);
    EXPECT_EQ(expect, list);
}

TEST_F(SimCoeTest, OdListsByType)
{
    // After the echoed list type 0 come five little-endian 16-bit counts: 21, 2, 1, 1 and 1. The
    // last four must agree with the number of indices in the lists checked below, so an object
    // added to the fixture's dictionary changes both.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 21, 0, 2, 0, 1, 0, 1, 0, 1, 0}), Info(InfoListReq, Bytes(ListLengths, 2)))
        << "all, RxPDO, TxPDO, backup, settings";
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0x00, 0x70, 0x10, 0x70}), Info(InfoListReq, Bytes(ListRxPdo, 2)));
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0x00, 0x60}), Info(InfoListReq, Bytes(ListTxPdo, 2)));
    EXPECT_EQ((std::vector<uint8_t>{4, 0, 0x01, 0x20}), Info(InfoListReq, Bytes(ListBackup, 2)));
    EXPECT_EQ((std::vector<uint8_t>{5, 0, 0x03, 0x20}), Info(InfoListReq, Bytes(ListSettings, 2)));
    // List type 6 is one past the last one, settings, and is refused with an information error
    // that carries the abort code as its data.
    EXPECT_EQ(Bytes(AbortRange, 4), Info(InfoListReq, Bytes(6, 2)));
    EXPECT_EQ(InfoError, m_byInfoOpCode);
}

TEST_F(SimCoeTest, ObjectAndEntryDescriptions)
{
    // The layout is index, data type 0x0023, highest subindex 4 and object code, then the name
    // without a terminating zero; the name's length follows only from the message length.
    std::vector<uint8_t> expect{0x18, 0x10, 0x23, 0x00, 4, ObjRecord};
    for (char ch : std::string("Identity"))
        expect.push_back(static_cast<uint8_t>(ch));
    EXPECT_EQ(expect, Info(InfoObjReq, {0x18, 0x10}));
    EXPECT_EQ(InfoObjRes, m_byInfoOpCode);

    /* value info 0x78 asks for unit, default, minimum and maximum; no unit is kept */
    expect = {0x00, 0x20, 0, 0x70, 0x07, 0x00, 32, 0, 0x3F, 0x00};
    // Default, minimum and maximum, in that order. The reply's value info is 0x70 and not the
    // requested 0x78 because the unit bit 0x08 is cleared when there is no unit to send.
    for (uint32_t x : {100u, 10u, 1000u}) {
        const auto b = Bytes(x, 4);
        expect.insert(expect.end(), b.begin(), b.end());
    }
    for (char ch : std::string("Limit"))
        expect.push_back(static_cast<uint8_t>(ch));
    EXPECT_EQ(expect, Info(InfoEntryReq, {0x00, 0x20, 0, 0x78}));
    EXPECT_EQ(InfoEntryRes, m_byInfoOpCode);

    // With value info 0 the fixed part is 10 bytes: index 2, subindex 1, value info 1, data type
    // 2, bit length 2, then the access word at offset 8. The size is asserted first so that this
    // read stays inside the reply.
    const std::vector<uint8_t> mapped = Info(InfoEntryReq, {0x00, 0x70, 1, 0});
    ASSERT_GE(mapped.size(), 10u);
    EXPECT_EQ(AccRW | AccRxPdo, Get16(&mapped[8]));

    EXPECT_EQ(Bytes(AbortNoObject, 4), Info(InfoObjReq, {0x00, 0x30}));
    EXPECT_EQ(Bytes(AbortNoSubIndex, 4), Info(InfoEntryReq, {0x18, 0x10, 9, 0}));
    // A response op code sent as a request is refused as an unknown command.
    EXPECT_EQ(Bytes(AbortCommand, 4), Info(InfoListRes, {0, 0}));
    EXPECT_EQ(InfoError, m_byInfoOpCode);
}

TEST_F(SimCoeTest, EmergencyIsSentUnsolicited)
{
    m_server.PostEmergency(0x8210, 0x11, {1, 2, 3, 4, 5});
    const SimCoeReply r = Take();
    EXPECT_EQ(MbxCoe, r.MbxType());
    EXPECT_EQ(SrvEmergency, r.Service());
    // Skips the 6-byte mailbox header and the 2-byte CoE header. The error code 0x8210 travels low
    // byte first, then the error register 0x11 and the five data bytes.
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x82, 0x11, 1, 2, 3, 4, 5}), std::vector<uint8_t>(r.aMsg.begin() + 8, r.aMsg.end()));
    EXPECT_TRUE(m_replies.empty());
}

TEST_F(SimCoeTest, BadMailboxMessagesGetTheMailboxErrorReply)
{
    // Bytes 0 and 1 hold the length of what follows the 6-byte header, the low half of byte 5 the
    // protocol, and the high half of byte 7 the CoE service. The SDO case, for example, declares 6
    // bytes: 2 of CoE header and 4 of an SDO header that needs 8.
    struct { const char* what; std::vector<uint8_t> aMsg; uint16_t wCode; } cases[] = {
        {"shorter than the header", {10, 0, 0}, MbxErrSizeTooShort},
        {"length beyond the message", {200, 0, 0, 0, 0, MbxCoe, 0, 0x20}, MbxErrInvalidSize},
        {"another protocol", {4, 0, 0, 0, 0, 0x04, 1, 0, 0, 0}, MbxErrUnsupportedProtocol},
        {"no CoE header", {1, 0, 0, 0, 0, MbxCoe, 0}, MbxErrSizeTooShort},
        {"SDO shorter than its header", {6, 0, 0, 0, 0, MbxCoe, 0, 0x20, 0x40, 0x00, 0x10, 0}, MbxErrSizeTooShort},
        {"unknown CoE service", {2, 0, 0, 0, 0, MbxCoe, 0, 0x50}, MbxErrServiceNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.OnMailboxRequest(c.aMsg.data(), c.aMsg.size(), kPreop);
        const SimCoeReply r = Take();
        EXPECT_EQ(MbxErr, r.MbxType());
        // The error reply has no CoE header: its type word, 1, directly follows the mailbox header
        // and the error code comes after it.
        EXPECT_EQ(1, Get16(&r.aMsg[6]));
        EXPECT_EQ(c.wCode, Get16(&r.aMsg[8]));
        EXPECT_TRUE(m_replies.empty());
    }
}

TEST_F(SimCoeTest, DiagnosisHistoryKeepsTheNewestMessages)
{
    std::vector<uint8_t> v;
    ASSERT_EQ(0u, Upload(0x10F3, 1, v));
    EXPECT_EQ(std::vector<uint8_t>{8}, v);
    // Eight messages fill subindices 6 to 13. The ninth goes to 6 + (9 - 1) % 8 = 6 and replaces
    // the oldest, while the eighth stays at 13; subindex 2 names the slot of the newest.
    for (uint8_t i = 1; i <= 9; ++i)
        SimCoeDictionaryBuilder::PushDiagMessage(m_od, {i, 0xE0});
    ASSERT_EQ(0u, Upload(0x10F3, 2, v));
    EXPECT_EQ(std::vector<uint8_t>{6}, v) << "the ninth message wraps to the first slot";
    ASSERT_EQ(0u, Upload(0x10F3, 6, v));
    EXPECT_EQ((std::vector<uint8_t>{9, 0xE0}), v);
    ASSERT_EQ(0u, Upload(0x10F3, 13, v));
    EXPECT_EQ((std::vector<uint8_t>{8, 0xE0}), v);
    ASSERT_EQ(0u, Upload(0x10F3, 4, v));
    EXPECT_EQ(std::vector<uint8_t>{1}, v);
}

/* ---- misbehaviour knobs ---- */

TEST_F(SimCoeTest, KnobWrongToggle)
{
    // 300 bytes exceed one mailbox message, so the upload needs a segment in which a toggle bit
    // can be wrong. The knob is turned on only after the data is stored.
    ASSERT_EQ(0u, Download(0x2100, 0, std::vector<uint8_t>(300, 1)));
    m_server.Knobs().bWrongToggle = true;
    SendSdo(0x40, 0x2100, 0, 0);
    ASSERT_FALSE(Take().IsAbort());
    Send(SrvSdoRequest, {0x60, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(0x10, Take().Cmd() & 0x10) << "answered a toggle-0 request with toggle 1";
}

TEST_F(SimCoeTest, KnobWrongCounter)
{
    std::vector<uint8_t> v;
    // An ordinary upload comes first so that there is an earlier counter value to repeat.
    ASSERT_EQ(0u, Upload(0x1000, 0, v));
    m_server.Knobs().bWrongCounter = true;
    SendSdo(0x40, 0x1000, 0, 0);
    EXPECT_TRUE(Take().bRepeatCounter);
}

TEST_F(SimCoeTest, KnobShortReply)
{
    m_server.Knobs().bShortReply = true;
    SendSdo(0x40, 0x1000, 0, 0);
    const SimCoeReply r = Take();
    // 2 bytes of CoE header plus command, index and subindex make 6; the 4 data bytes that would
    // bring the message to 16 are left out, and the length field agrees with the shortened
    // message.
    EXPECT_EQ(6u, r.MbxLength());
    EXPECT_EQ(12u, r.aMsg.size()) << "the data field is missing";
}

TEST_F(SimCoeTest, KnobLyingLengths)
{
    m_server.Knobs().iLengthLie = 40;
    SendSdo(0x40, 0x1000, 0, 0);
    ASSERT_EQ(1u, m_replies.size());
    // The message keeps its real 16 bytes, while its length field says 10 + 40 = 50.
    EXPECT_EQ(16u, m_replies.front().aMsg.size());
    EXPECT_EQ(50u, Get16(m_replies.front().aMsg.data()));
    m_replies.clear();

    m_server.Knobs().iLengthLie = 0;
    // The two lies are tested apart. This one alters only the announced object size, 20 + 3 = 23;
    // the mailbox length stays 10 bytes of headers plus the 20 data bytes.
    m_server.Knobs().iSizeLie = 3;
    ASSERT_EQ(0u, Download(0x2100, 0, std::vector<uint8_t>(20, 1)));
    SendSdo(0x40, 0x2100, 0, 0);
    const SimCoeReply r = Take();
    EXPECT_EQ(23u, r.DataField());
    EXPECT_EQ(30u, r.MbxLength()) << "the data itself is not changed";
}

TEST_F(SimCoeTest, KnobSegmentLengthLie)
{
    m_server.Knobs().iSegmentLengthLie = 20;
    ASSERT_EQ(0u, Download(0x2100, 0, std::vector<uint8_t>(200, 1)));
    SendSdo(0x40, 0x2100, 0, 0);
    EXPECT_EQ(kMbx - 6u, Get16(m_replies.front().aMsg.data())) << "the initiate response tells the truth";
    m_replies.clear();
    Send(SrvSdoRequest, {0x60, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(1u, m_replies.size());
    const std::vector<uint8_t>& seg = m_replies.front().aMsg;
    // The initiate response already carried 112 of the 200 bytes. The segment has a 6-byte mailbox
    // header, 2 bytes of CoE header and 1 command byte before the remaining 88, so its true length
    // is 91 and the field says 111.
    EXPECT_EQ(6u + 3 + 88, seg.size()) << "the last 88 bytes";
    EXPECT_EQ(3u + 88 + 20, Get16(seg.data()));
}

/* Any abort code on demand, for every request kind: initiates echo their
 * own index, a segment that of its transfer; SDO information requests get
 * the information error with the code; the master's own abort is still
 * taken silently. */
TEST_F(SimCoeTest, KnobAbortCode)
{
    ASSERT_EQ(0u, Download(0x2100, 0, std::vector<uint8_t>(200, 1)));
    for (uint32_t code : {0x06060000u, 0x08000021u, 0x12345678u}) {
        SCOPED_TRACE(code);
        // Zero turns the knob off. The initiate has to succeed in each pass, or there would be no
        // open transfer whose index the aborted segment could report.
        m_server.Knobs().dwAbortCode = 0;
        SendSdo(0x40, 0x2100, 0, 0);
        ASSERT_FALSE(Take().IsAbort());
        m_server.Knobs().dwAbortCode = code;
        Send(SrvSdoRequest, {0x60, 0, 0, 0, 0, 0, 0, 0});
        SimCoeReply r = Take();
        ASSERT_TRUE(r.IsAbort());
        EXPECT_EQ(code, r.DataField());
        EXPECT_EQ(0x2100, r.Index()) << "the segment's transfer";
        std::vector<uint8_t> v;
        EXPECT_EQ(code, Upload(0x1018, 3, v));
        EXPECT_EQ(code, Download(0x2000, 0, Bytes(50, 4)));
        SendSdo(0x40, 0x1018, 2, 0);
        r = Take();
        EXPECT_EQ(0x1018, r.Index());
        EXPECT_EQ(2, r.SubIndex());
        EXPECT_EQ(Bytes(code, 4), Info(InfoObjReq, {0x18, 0x10}));
        EXPECT_EQ(InfoError, m_byInfoOpCode);
        SendSdo(0x80, 0x1018, 0, 0x05040000);
        EXPECT_TRUE(m_replies.empty());
    }
    // The value 50 lies within the object's limits of 10 to 1000, so only the knob can have
    // refused it.
    EXPECT_EQ(Bytes(100, 4), m_od.Value(0x2000, 0)) << "refused downloads change nothing";
    m_server.Knobs().dwAbortCode = 0;
    std::vector<uint8_t> v;
    EXPECT_EQ(0u, Upload(0x2000, 0, v));
}

TEST_F(SimCoeTest, KnobNoAnswer)
{
    m_server.Knobs().bNoAnswer = true;
    SendSdo(0x23, 0x2000, 0, 500);
    EXPECT_TRUE(m_replies.empty());
    EXPECT_EQ(Bytes(100, 4), m_od.Value(0x2000, 0)) << "the request is dropped, not carried out";
    m_server.Knobs().bNoAnswer = false;
    EXPECT_EQ(0u, Download(0x2000, 0, Bytes(500, 4)));
}

/* Whatever arrives, the server reads nothing beyond the message, answers
 * with messages that fit its mailbox and whose length is their own, and
 * stays usable. Deterministic: a fixed seed. */
TEST_F(SimCoeTest, ArbitraryMessagesAreBoundedByTheirSize)
{
    std::mt19937 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // Sizes run from 0 to kMbx inclusive, so empty and header-less messages occur too. Those
        // under 8 bytes stay pure noise, as the steering below writes to byte 7.
        std::vector<uint8_t> msg(rng() % (kMbx + 1));
        for (uint8_t& b : msg)
            b = static_cast<uint8_t>(rng());
        if (msg.size() >= 8) {
            // Pure noise would seldom get past the protocol check. About three in four messages
            // are made CoE, each with an SDO or SDO information service, so that the deeper
            // handlers are reached.
            msg[5] = static_cast<uint8_t>((msg[5] & 0xF0) | (rng() % 4 ? MbxCoe : msg[5] & 0x0F));
            msg[7] = static_cast<uint8_t>((rng() % 2 ? SrvSdoRequest : SrvSdoInfo) << 4);
            // Half of them also get a length that fits: 0 to size - 6, the bytes behind the
            // mailbox header. The rest keep a random length, which is often beyond the message.
            if (rng() % 2)
                Put16(msg.data(), static_cast<uint16_t>(rng() % (msg.size() - 5)));
        }
        // The shift yields 2, 4 or 8: PREOP, SAFEOP or OP.
        m_server.OnMailboxRequest(msg.data(), msg.size(), static_cast<uint8_t>(2u << (rng() % 3)));
        while (!m_replies.empty())
            Take();
    }
    std::vector<uint8_t> v;
    m_server.Knobs() = SimSdoServer::Misbehaviour{};
    SendSdo(0x80, 0, 0, 0); /* end whatever transfer the noise left open */
    EXPECT_EQ(0u, Upload(0x1018, 2, v));
    EXPECT_EQ(Bytes(0x07D43052, 4), v);
}
