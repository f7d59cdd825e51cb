/*
 * SDO upload and download through the simulated slave's CoE server: the
 * transfer kinds by size, complete access, the toggle bit and the aborts.
 */
#include "SimCoeFixture.h"

using namespace SimCoe;

namespace {
// Bytes run 3, 10, 17 and so on, modulo 256. Neighbours differ, so data that is shifted, lost or
// doubled at a segment border shows in the comparison.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = static_cast<uint8_t>(i * 7 + 3);
    return a;
}
} // namespace

/* 0, 1-4, 5, the mailbox payload M (mailbox - 16), M + 1, the mailbox size,
 * the mailbox size + 1 and a transfer of many segments: each goes down and
 * comes back unchanged, with the transfer kind its size calls for. */
TEST_F(SimCoeTest, DownloadAndUploadEverySizeClass)
{
    // 128 - 16 = 112 bytes fit beside the headers in one message. 113 therefore needs a segment
    // for its last byte, and 600 leaves 488 for segments of at most 119 bytes, which makes five.
    const size_t m = kMbx - 16;
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, m, m + 1, size_t{kMbx}, size_t{kMbx} + 1, size_t{600}}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> data = Pattern(n);
        ASSERT_EQ(0u, Download(0x2100, 0, data));
        EXPECT_EQ(data, m_od.Value(0x2100, 0));

        // Sent by hand to look at the first response, which Upload() below does not show. For
        // sizes over 112 this leaves an upload open, and the initiate in Upload() has to replace
        // it.
        SendSdo(0x40, 0x2100, 0, 0);
        const SimCoeReply first = Take();
        ASSERT_FALSE(first.IsAbort());
        const bool expedited = (first.Cmd() & 0x02) != 0;
        EXPECT_EQ(n >= 1 && n <= 4, expedited);
        if (!expedited) {
            EXPECT_EQ(n, first.DataField()) << "complete size";
            // The mailbox length counts 2 bytes of CoE header and 8 of SDO header before the data:
            // 122 - 10 = 112 for a full first response.
            EXPECT_EQ(std::min(n, m), first.MbxLength() - 10u) << "data in the first response";
        }
        m_replies.clear();
        std::vector<uint8_t> back;
        ASSERT_EQ(0u, Upload(0x2100, 0, back));
        EXPECT_EQ(data, back);
        EXPECT_TRUE(m_replies.empty());
    }
}

TEST_F(SimCoeTest, FixedSizeEntriesTakeExactlyTheirSize)
{
    // 500 lies inside the object's range of 10 to 1000, so the refusals below come from the length
    // alone.
    EXPECT_EQ(0u, Download(0x2000, 0, Bytes(500, 4)));
    EXPECT_EQ(Bytes(500, 4), m_od.Value(0x2000, 0));
    EXPECT_EQ(AbortTooShort, Download(0x2000, 0, {}));
    EXPECT_EQ(AbortTooShort, Download(0x2000, 0, Bytes(500, 2)));
    EXPECT_EQ(AbortTooLong, Download(0x2000, 0, Bytes(500, 5)));
    // The object's capacity is 600 bytes, so 601 is the smallest size over it.
    EXPECT_EQ(AbortTooLong, Download(0x2100, 0, Pattern(601))) << "refused at the initiate, before any segment";
    EXPECT_EQ(Bytes(500, 4), m_od.Value(0x2000, 0)) << "refused writes leave the value";
    std::vector<uint8_t> v;
    ASSERT_EQ(0u, Upload(0x1008, 0, v));
    EXPECT_EQ("Test device", std::string(v.begin(), v.end()));
}

// One request and its expected outcome. byState is the AL state handed to the server with the
// request, AbortNone marks a transfer that must succeed, and aData is ignored for uploads.
struct AbortCase
{
    const char* what;
    bool bDownload;
    uint16_t wIndex;
    uint8_t bySub;
    std::vector<uint8_t> aData;
    uint8_t byState;
    uint32_t dwAbort;
};

TEST_F(SimCoeTest, EveryRefusalHasItsAbortCode)
{
    // All cases run on the same dictionary, so an accepted write stays for the cases after it.
    // Signed limits are sent as two's complement: -101 becomes 0xFF9B, which must be judged as
    // below -100 and not as a large positive number.
    const AbortCase cases[] = {
        {"object missing", false, 0x3000, 0, {}, kPreop, AbortNoObject},
        {"object missing (write)", true, 0x3000, 0, {1}, kPreop, AbortNoObject},
        {"sub-index missing", false, 0x1018, 5, {}, kPreop, AbortNoSubIndex},
        {"sub-index missing (write)", true, 0x2000, 1, {1}, kPreop, AbortNoSubIndex},
        {"read of write-only", false, 0x2002, 0, {}, kPreop, AbortWriteOnly},
        {"write of write-only", true, 0x2002, 0, {7}, kOp, AbortNone},
        {"write of read-only", true, 0x1018, 1, Bytes(1, 4), kPreop, AbortReadOnly},
        {"write PREOP-only object in SAFEOP", true, 0x2003, 0, Bytes(2, 2), kSafeop, AbortState},
        {"write PREOP-only object in OP", true, 0x2003, 0, Bytes(2, 2), kOp, AbortState},
        {"write PREOP-only object in PREOP", true, 0x2003, 0, Bytes(2, 2), kPreop, AbortNone},
        {"read in a state without mailbox", false, 0x1000, 0, {}, 1, AbortState},
        {"unsigned below minimum", true, 0x2000, 0, Bytes(9, 4), kPreop, AbortTooLow},
        {"unsigned above maximum", true, 0x2000, 0, Bytes(1001, 4), kPreop, AbortTooHigh},
        {"unsigned at maximum", true, 0x2000, 0, Bytes(1000, 4), kPreop, AbortNone},
        {"signed below minimum", true, 0x2001, 0, Bytes(static_cast<uint16_t>(-101), 2), kPreop, AbortTooLow},
        {"signed above maximum", true, 0x2001, 0, Bytes(101, 2), kPreop, AbortTooHigh},
        {"signed at minimum", true, 0x2001, 0, Bytes(static_cast<uint16_t>(-100), 2), kPreop, AbortNone},
        {"boolean not 0 or 1", true, 0x2200, 2, {2}, kPreop, AbortRange},
        {"count above capacity", true, 0x1C12, 0, {5}, kPreop, AbortTooHigh},
        {"mapping entry while count is set", true, 0x1600, 1, Bytes(0x70000110, 4), kPreop, AbortSi0MustBeZero},
        {"mapping in SAFEOP", true, 0x1600, 0, {0}, kSafeop, AbortState},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since earlier cases may have changed the value. A refused
        // write must leave exactly this behind.
        const auto before = m_od.Value(c.wIndex, c.bySub);
        std::vector<uint8_t> out;
        const uint32_t abort = c.bDownload ? Download(c.wIndex, c.bySub, c.aData, false, c.byState)
                                           : Upload(c.wIndex, c.bySub, out, false, c.byState);
        EXPECT_EQ(c.dwAbort, abort);
        if (c.bDownload) {
            EXPECT_EQ(c.dwAbort == AbortNone ? c.aData : before, m_od.Value(c.wIndex, c.bySub));
        }
    }
}

TEST_F(SimCoeTest, AbortEchoesIndexAndSubIndex)
{
    SendSdo(0x40, 0x1018, 7, 0);
    const SimCoeReply r = Take();
    ASSERT_TRUE(r.IsAbort());
    // An abort carries no data after the SDO header: 2 bytes of CoE header + 8 = 10.
    EXPECT_EQ(10u, r.MbxLength());
    EXPECT_EQ(0x1018, r.Index());
    EXPECT_EQ(7, r.SubIndex());
    EXPECT_EQ(AbortNoSubIndex, r.DataField());
}

TEST_F(SimCoeTest, SegmentsOutsideATransferAndUnknownSpecifiersAreRefused)
{
    // The top three bits select the command: 0x60 asks for an upload segment and 0x01 brings a
    // download segment, both with no transfer open. 0x80 is left out because an abort from the
    // master gets no reply.
    for (uint8_t cmd : {uint8_t{0x60}, uint8_t{0x01}, uint8_t{0xA0}, uint8_t{0xE0}}) {
        SCOPED_TRACE(static_cast<int>(cmd));
        SendSdo(cmd, 0, 0, 0);
        const SimCoeReply r = Take();
        ASSERT_TRUE(r.IsAbort());
        EXPECT_EQ(AbortCommand, r.DataField());
    }
}

TEST_F(SimCoeTest, WrongToggleAbortsAndEndsTheUpload)
{
    // 300 bytes exceed the 112 of the first response, so the upload stays open with 188 bytes to
    // fetch.
    ASSERT_EQ(0u, Download(0x2100, 0, Pattern(300)));
    SendSdo(0x40, 0x2100, 0, 0);
    ASSERT_FALSE(Take().IsAbort());
    Send(SrvSdoRequest, {0x70, 0, 0, 0, 0, 0, 0, 0}); /* first segment with toggle 1 */
    SimCoeReply r = Take();
    ASSERT_TRUE(r.IsAbort());
    EXPECT_EQ(AbortToggle, r.DataField());
    // The segment request carried zeros here, so the index has to come from the transfer the
    // server remembers.
    EXPECT_EQ(0x2100, r.Index());
    // This toggle would have been right for the first segment; it is refused only because the
    // abort closed the transfer.
    Send(SrvSdoRequest, {0x60, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(AbortCommand, Take().DataField()) << "the transfer is over";
}

TEST_F(SimCoeTest, WrongToggleAbortsTheDownloadAndKeepsTheValue)
{
    const std::vector<uint8_t> before = m_od.Value(0x2100, 0);
    // The initiate announces 300 bytes and brings the first 112, which must not reach the
    // dictionary before the transfer is complete.
    SendSdo(0x21, 0x2100, 0, 300, Pattern(kMbx - 16));
    ASSERT_FALSE(Take().IsAbort());
    // Command 0x10 is a download segment with toggle 1, while the first segment has to carry 0.
    Send(SrvSdoRequest, {0x10, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(AbortToggle, Take().DataField());
    EXPECT_EQ(before, m_od.Value(0x2100, 0));
}

TEST_F(SimCoeTest, SegmentsMustAddUpToTheAnnouncedSize)
{
    /* more than announced */
    SendSdo(0x21, 0x2100, 0, 115, Pattern(kMbx - 16));
    // 115 announced less 112 sent leaves 3.
    ASSERT_FALSE(Take().IsAbort());
    Send(SrvSdoRequest, {0x00, 1, 2, 3, 4, 5, 6, 7}); /* 7 bytes, 3 were left */
    EXPECT_EQ(AbortLength, Take().DataField());
    /* a last segment that ends short */
    SendSdo(0x21, 0x2100, 0, 130, Pattern(kMbx - 16));
    ASSERT_FALSE(Take().IsAbort());
    // The command is 0x0B: bit 0 marks the last segment, and bits 1 to 3 say that 5 of the 7 data
    // bytes are unused.
    Send(SrvSdoRequest, {0x01 | (5 << 1), 1, 2, 0, 0, 0, 0, 0}); /* 2 bytes, 18 were left */
    EXPECT_EQ(AbortLength, Take().DataField());
    // The object starts empty, so this shows that neither broken transfer stored its first 112
    // bytes.
    EXPECT_TRUE(m_od.Value(0x2100, 0).empty());
}

TEST_F(SimCoeTest, AbortFromTheMasterEndsTheTransferSilently)
{
    SendSdo(0x21, 0x2100, 0, 300, Pattern(kMbx - 16));
    ASSERT_FALSE(Take().IsAbort());
    SendSdo(0x80, 0x2100, 0, 0x05040000);
    EXPECT_TRUE(m_replies.empty());
    // The toggle is the one a first segment needs, so the refusal shows that the master's abort
    // did end the download.
    Send(SrvSdoRequest, {0x00, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(AbortCommand, Take().DataField());
}

TEST_F(SimCoeTest, NewInitiateReplacesARunningTransfer)
{
    SendSdo(0x21, 0x2100, 0, 300, Pattern(kMbx - 16));
    ASSERT_FALSE(Take().IsAbort());
    std::vector<uint8_t> v;
    // An upload of another object while the download still waits for 188 bytes. It must succeed,
    // and the late download segment after it must find no transfer.
    ASSERT_EQ(0u, Upload(0x2000, 0, v));
    EXPECT_EQ(Bytes(100, 4), v);
    Send(SrvSdoRequest, {0x00, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(AbortCommand, Take().DataField());
}

TEST_F(SimCoeTest, CompleteAccessUploadPacksTheEntries)
{
    std::vector<uint8_t> v;
    ASSERT_EQ(0u, Upload(0x1018, 0, v, true));
    // Sub-index 0 takes 16 bits in complete access, hence 4, 0. With four 32-bit entries the whole
    // object is 2 + 16 = 18 bytes.
    std::vector<uint8_t> expect{4, 0};
    for (uint32_t x : {2u, 0x07D43052u, 0x00110000u, 1234u}) {
        const auto b = Bytes(x, 4);
        expect.insert(expect.end(), b.begin(), b.end());
    }
    EXPECT_EQ(expect, v);
    ASSERT_EQ(0u, Upload(0x1018, 1, v, true));
    EXPECT_EQ(std::vector<uint8_t>(expect.begin() + 2, expect.end()), v) << "from sub-index 1: no sub-index 0";
    /* bit-sized entries: word, two booleans, then a byte straddling two bytes */
    ASSERT_EQ(0u, Upload(0x2200, 0, v, true));
    // 0x1234 gives 34 12. The flags 1 and 0 take bits 0 and 1 of the next byte, and 0x5A shifted
    // left by 2 is 0x168; together that is 0x0169, sent as 69 01.
    EXPECT_EQ((std::vector<uint8_t>{4, 0, 0x34, 0x12, 0x69, 0x01}), v);
}

TEST_F(SimCoeTest, CompleteAccessDownloadWritesAllOrNothing)
{
    // The last two bytes read as 0x03FE: bit 0 is 0 for the first flag, bit 1 is 1 for the second,
    // and the remaining 8 bits are 0xFF.
    ASSERT_EQ(0u, Download(0x2200, 1, {0xCD, 0xAB, 0xFE, 0x03}, true));
    EXPECT_EQ(Bytes(0xABCD, 2), m_od.Value(0x2200, 1));
    EXPECT_EQ(std::vector<uint8_t>{0}, m_od.Value(0x2200, 2));
    EXPECT_EQ(std::vector<uint8_t>{1}, m_od.Value(0x2200, 3));
    EXPECT_EQ(std::vector<uint8_t>{0xFF}, m_od.Value(0x2200, 4));

    // From sub-index 1 the record has 16 + 1 + 1 + 8 = 26 bits, so only 4 bytes fit.
    EXPECT_EQ(AbortTooShort, Download(0x2200, 1, {1, 2, 3}, true));
    EXPECT_EQ(AbortTooLong, Download(0x2200, 1, {1, 2, 3, 4, 5}, true));
    EXPECT_EQ(AbortUnsupportedAccess, Download(0x2000, 0, Bytes(50, 4), true)) << "a VAR";
    EXPECT_EQ(AbortUnsupportedAccess, Download(0x2200, 2, {1, 0}, true)) << "from sub-index 2";
    // The length is right, 2 bytes for sub-index 0 and 4 for the rest, so only the access right
    // can refuse this.
    EXPECT_EQ(AbortReadOnly, Download(0x2200, 0, {4, 0, 1, 2, 3, 4}, true)) << "sub-index 0 is read-only";
    EXPECT_EQ(Bytes(0xABCD, 2), m_od.Value(0x2200, 1)) << "refused writes change nothing";
}

TEST_F(SimCoeTest, CompleteAccessOfPdoAssignmentChangesTheLayout)
{
    // The low byte of a mapping entry is its bit length: 16 + 16 + 8 = 40 for the outputs, and 1 +
    // 7 + 32 = 40 for the inputs.
    EXPECT_EQ(40u, m_od.AssignedPdoBits(0x1C12));
    EXPECT_EQ(40u, m_od.AssignedPdoBits(0x1C13));
    // A count of 1 and then 0x1601 in little-endian order. That PDO maps a single 8-bit entry, so
    // the assigned size falls from 40 to 8.
    ASSERT_EQ(0u, Download(0x1C12, 0, {1, 0, 0x01, 0x16}, true));
    EXPECT_EQ(8u, m_od.AssignedPdoBits(0x1C12));
    // One complete access write reports one change, not one for each sub-index.
    EXPECT_EQ(std::vector<uint16_t>{0x1C12}, m_pdoChanges);
    EXPECT_EQ(AbortRange, Download(0x1C12, 0, {1, 0, 0x00, 0x1A}, true)) << "a TxPDO in the RxPDO assignment";
    EXPECT_EQ(AbortTooHigh, Download(0x1C12, 0, {5, 0, 0, 0x16, 0, 0x16, 0, 0x16, 0, 0x16}, true));
    EXPECT_EQ(8u, m_od.AssignedPdoBits(0x1C12));
}
