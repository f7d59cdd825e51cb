/*
 * Builds a small simulated device and plays the master against its SDO server. Requests are put
 * together byte by byte in Send() and handed straight to the server, whose replies land in
 * m_replies through a callback; Take() removes them in order and checks their lengths. Download(),
 * Upload() and Info() run whole exchanges on top of that and check the protocol bits on the way.
 * They expect the queue to be empty when they start, since a leftover reply would be taken for the
 * answer.
 */
#include "SimCoeFixture.h"

#include <algorithm>

using namespace SimCoe;

// The tests rely on these start values, ranges and sizes, so a change here changes what they
// expect.
SimCoeTest::SimCoeTest()
{
    SimCoeDevice dev;
    dev.dwDeviceType = 0x00001389;
    dev.dwVendorId = 2;
    dev.dwProductCode = 0x07D43052;
    dev.dwRevision = 0x00110000;
    dev.dwSerial = 1234;
    dev.name = "Test device";
    dev.hardwareVersion = "01";
    dev.softwareVersion = "02";
    dev.aRxPdos = {{0x1600, {0x70000110, 0x70000210}}, {0x1601, {0x70100108}}};
    dev.aTxPdos = {{0x1A00, {0x60000101, 0x00000007, 0x60000220}}};
    SimCoeDictionaryBuilder::Build(m_od, dev);

    using B = SimCoeDictionaryBuilder;
    SimCoeObject limit;
    limit.wIndex = 0x2000;
    limit.name = "Limit";
    limit.aEntries.push_back(B::Entry("Limit", DtUint32, AccRW, Bytes(100, 4)));
    limit.aEntries[0].bRange = true;
    limit.aEntries[0].llMin = 10;
    limit.aEntries[0].llMax = 1000;
    m_od.Add(limit);

    SimCoeObject offset;
    offset.wIndex = 0x2001;
    offset.name = "Offset";
    offset.aEntries.push_back(B::Entry("Offset", DtInt16, AccRW | AccBackup, Bytes(0, 2)));
    offset.aEntries[0].bRange = true;
    offset.aEntries[0].llMin = -100;
    offset.aEntries[0].llMax = 100;
    m_od.Add(offset);

    SimCoeObject command;
    command.wIndex = 0x2002;
    command.name = "Command";
    command.aEntries.push_back(B::Entry("Command", DtUint8, AccWO, {0}));
    m_od.Add(command);

    SimCoeObject mode;
    mode.wIndex = 0x2003;
    mode.name = "Mode";
    mode.aEntries.push_back(B::Entry("Mode", DtUint16, AccRWPreop | AccSettings, Bytes(1, 2)));
    m_od.Add(mode);

    SimCoeObject blob;
    blob.wIndex = 0x2100;
    blob.name = "Blob";
    blob.aEntries.push_back(B::Entry("Blob", DtOctetString, AccRW, {}));
    // The bit length is the capacity, 600 bytes, while the value itself starts empty.
    blob.aEntries[0].wBitLength = 600 * 8;
    m_od.Add(blob);

    /* a record with bit-sized entries: UINT16, BOOL, BOOL, 6-bit gap-free UINT8 */
    SimCoeObject rec;
    rec.wIndex = 0x2200;
    rec.byObjectCode = ObjRecord;
    rec.name = "Settings";
    // The position in the list is the sub-index. Packed from sub-index 1, the word fills bits 0 to
    // 15, the flags bits 16 and 17, and the byte bits 18 to 25, across a byte border.
    rec.aEntries = {B::Entry("SubIndex 000", DtUint8, AccRO, {4}), B::Entry("Word", DtUint16, AccRW, Bytes(0x1234, 2)),
                    B::Entry("Flag A", DtBool, AccRW, {1}), B::Entry("Flag B", DtBool, AccRW, {0}),
                    B::Entry("Byte", DtUint8, AccRW, {0x5A})};
    m_od.Add(rec);

    m_od.SetPdoChanged([this](uint16_t wIndex) { m_pdoChanges.push_back(wIndex); });
    // The server may call this several times for one request, as it does for fragments; the queue
    // keeps their order.
    m_server.SetSend([this](std::vector<uint8_t> aMsg, bool bRepeat) { m_replies.push_back({std::move(aMsg), bRepeat}); });
}

void SimCoeTest::Send(uint8_t byService, const std::vector<uint8_t>& aBody, uint8_t byAlState)
{
    std::vector<uint8_t> msg(8, 0);
    // The length counts the 2-byte CoE header and the body, but not the 6-byte mailbox header.
    Put16(&msg[0], static_cast<uint16_t>(2 + aBody.size()));
    msg[5] = MbxCoe | 0x10;
    // The service sits in the top four bits, where Service() of a reply reads it as well.
    Put16(&msg[6], static_cast<uint16_t>(byService << 12));
    msg.insert(msg.end(), aBody.begin(), aBody.end());
    // Padding does not alter the length field set above. A body over 120 bytes would be cut here,
    // so callers keep to that: 8 + 112 for an initiate, 1 + 119 for a segment.
    msg.resize(kMbx, 0); /* the receive mailbox is read whole */
    m_server.OnMailboxRequest(msg.data(), msg.size(), byAlState);
}

void SimCoeTest::SendSdo(uint8_t byCmd, uint16_t wIndex, uint8_t bySub, uint32_t dwField, const std::vector<uint8_t>& aData,
                         uint8_t byAlState)
{
    // With the 8 bytes Send() puts in front, command, index, sub-index and field land at 8, 9, 11
    // and 12, the offsets SimCoeReply reads, and data starts at 16.
    std::vector<uint8_t> body(8, 0);
    body[0] = byCmd;
    Put16(&body[1], wIndex);
    body[3] = bySub;
    Put32(&body[4], dwField);
    body.insert(body.end(), aData.begin(), aData.end());
    Send(SrvSdoRequest, body, byAlState);
}

SimCoeReply SimCoeTest::Take()
{
    if (m_replies.empty()) {
        ADD_FAILURE() << "no reply";
        return SimCoeReply{std::vector<uint8_t>(16, 0)};
    }
    SimCoeReply r = std::move(m_replies.front());
    m_replies.pop_front();
    EXPECT_LE(r.aMsg.size(), kMbx) << "reply larger than the send mailbox";
    EXPECT_EQ(r.aMsg.size(), r.MbxLength() + 6u) << "mailbox length differs from the message";
    return r;
}

uint32_t SimCoeTest::Download(uint16_t wIndex, uint8_t bySub, const std::vector<uint8_t>& aData, bool bComplete,
                              uint8_t byAlState)
{
    const uint8_t ca = bComplete ? 0x10 : 0;
    const size_t n = aData.size(), m = kMbx - 16;
    size_t sent = 0;
    if (n == 0) {
        // An empty value goes out as an expedited request with the size bit clear.
        SendSdo(0x22 | ca, wIndex, bySub, 0, {}, byAlState);
    } else if (n <= 4) {
        uint8_t field[4] = {};
        std::copy(aData.begin(), aData.end(), field);
        // Bits 2 and 3 hold the number of unused field bytes: 2 bytes of data give 0x23 | (2 << 2)
        // = 0x2B.
        SendSdo(static_cast<uint8_t>(0x23 | ca | ((4 - n) << 2)), wIndex, bySub, Get32(field), {}, byAlState);
        sent = n;
    } else {
        sent = std::min(n, m);
        SendSdo(0x21 | ca, wIndex, bySub, static_cast<uint32_t>(n), {aData.begin(), aData.begin() + static_cast<long>(sent)}, byAlState);
    }
    SimCoeReply r = Take();
    if (r.IsAbort())
        return r.DataField();
    EXPECT_EQ(0x60, r.Cmd() & 0xE0);
    bool toggle = false;
    while (sent < n) {
        // A segment has only the command byte before its data: 128 - 6 - 2 - 1 = 119.
        const size_t z = std::min(n - sent, static_cast<size_t>(kMbx - 9));
        const bool last = sent + z == n;
        // Below 7 bytes the command tells how many are unused, and the body is padded to 8: a last
        // single byte with toggle 0 gives (6 << 1) | 1 = 0x0D. Longer segments are measured by the
        // mailbox length.
        std::vector<uint8_t> body{static_cast<uint8_t>((toggle ? 0x10 : 0) | (z < 7 ? (7 - z) << 1 : 0) | (last ? 1 : 0))};
        body.insert(body.end(), aData.begin() + static_cast<long>(sent), aData.begin() + static_cast<long>(sent + z));
        body.resize(std::max<size_t>(body.size(), 8), 0);
        Send(SrvSdoRequest, body, byAlState);
        r = Take();
        if (r.IsAbort())
            return r.DataField();
        EXPECT_EQ(0x20, r.Cmd() & 0xE0);
        // The server has to echo the toggle of the segment it confirms; it starts at 0 and flips
        // after each one.
        EXPECT_EQ(toggle, (r.Cmd() & 0x10) != 0);
        sent += z;
        toggle = !toggle;
    }
    return 0;
}

uint32_t SimCoeTest::Upload(uint16_t wIndex, uint8_t bySub, std::vector<uint8_t>& aData, bool bComplete, uint8_t byAlState)
{
    SendSdo(bComplete ? 0x50 : 0x40, wIndex, bySub, 0, {}, byAlState);
    SimCoeReply r = Take();
    if (r.IsAbort())
        return r.DataField();
    EXPECT_EQ(0x40, r.Cmd() & 0xE0);
    EXPECT_EQ(wIndex, r.Index());
    EXPECT_EQ(bySub, r.SubIndex());
    if (r.Cmd() & 0x02) {
        // The reverse of the coding in Download(): 0x4B has 2 unused bytes, so 2 are taken from
        // the field at offset 12.
        const size_t n = 4 - ((r.Cmd() >> 2) & 3);
        aData.assign(r.aMsg.begin() + 12, r.aMsg.begin() + 12 + static_cast<long>(n));
        return 0;
    }
    // In a normal response the field holds the complete size, and the data behind it may be only
    // the first part.
    const size_t size = r.DataField();
    aData.assign(r.aMsg.begin() + 16, r.aMsg.end());
    bool toggle = false;
    while (aData.size() < size) {
        Send(SrvSdoRequest, {static_cast<uint8_t>(0x60 | (toggle ? 0x10 : 0)), 0, 0, 0, 0, 0, 0, 0}, byAlState);
        r = Take();
        if (r.IsAbort())
            return r.DataField();
        EXPECT_EQ(0x00, r.Cmd() & 0xE0);
        EXPECT_EQ(toggle, (r.Cmd() & 0x10) != 0);
        // Length 10 is the smallest segment message, where the command gives the unused bytes.
        // Above that, the 2-byte CoE header and the command are taken off: 122 - 3 = 119.
        const size_t g = r.MbxLength() == 10 ? 7u - ((r.Cmd() >> 1) & 7u) : r.MbxLength() - 3u;
        aData.insert(aData.end(), r.aMsg.begin() + 9, r.aMsg.begin() + 9 + static_cast<long>(g));
        // The bit must be set on the segment that completes the size and on no earlier one.
        EXPECT_EQ(aData.size() == size, (r.Cmd() & 1) != 0) << "last-segment bit";
        toggle = !toggle;
    }
    EXPECT_EQ(size, aData.size());
    return 0;
}

std::vector<uint8_t> SimCoeTest::Info(uint8_t byOpCode, const std::vector<uint8_t>& aData, size_t* pnFragments)
{
    std::vector<uint8_t> body{byOpCode, 0, 0, 0};
    body.insert(body.end(), aData.begin(), aData.end());
    Send(SrvSdoInfo, body);
    std::vector<uint8_t> out;
    size_t fragments = 0;
    // The fragments are already queued when Send() returns, so an empty queue ends the reply.
    while (!m_replies.empty()) {
        const SimCoeReply r = Take();
        EXPECT_EQ(SrvSdoInfo, r.Service());
        m_byInfoOpCode = r.aMsg[8] & 0x7F;
        const uint16_t left = Get16(&r.aMsg[10]);
        // Take() has just removed this fragment, so the queue size is the number still to come:
        // three fragments must announce 2, 1 and 0.
        EXPECT_EQ(m_replies.size(), left) << "fragments left";
        EXPECT_EQ(left != 0, (r.aMsg[8] & 0x80) != 0) << "incomplete bit";
        out.insert(out.end(), r.aMsg.begin() + 12, r.aMsg.end());
        ++fragments;
    }
    if (pnFragments)
        *pnFragments = fragments;
    return out;
}
