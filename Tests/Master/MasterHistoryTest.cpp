/*
 * The diagnosis history (0x10F3) and the notification counters (0x2004):
 * the ring fills, wraps, is acknowledged and cleared; each code is counted;
 * the messages the master's notifications make; concurrent writers and
 * readers on real threads.
 */
#include "MasterRig.h"

#include <string>
#include <thread>
#include <vector>

#include "EcError.h"
#include "EcSdoServ.h"

namespace {

/* a master's dictionary */
struct MasterWithDictionary
{
    // Initialised without a feature field and without a callback, so the tests work on the
    // dictionary alone.
    MasterWithDictionary() : oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0)
    {
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
    }
    // The dictionary belongs to the master. The reference is valid only after a successful
    // InitInstance and as long as this object lives.
    CEcSdoServ& Od() { return *oMaster.m_pSDOService; }

    // Declared before the master, which keeps pointers into it and has to be destroyed first.
    MasterConfig oCfg;
    CZentrel     oMaster;
};

// Drives the dictionary object directly through small helpers. Messages are addressed by
// sub-index: 1 to 5 are the header, the first slot is sub-index 6 and the last of the 200 is 205.
class History : public ::testing::Test
{
protected:
    History() : oOd(oRig.Od()) {}

    /* one info message with the code as its only parameter */
    void AddInfo(EC_T_DWORD dwCode)
    {
        // The parameter refers to the local dwCode by address, so it is good for the duration of
        // the call below.
        EC_T_DIAGMSGPARAMINFO oParam = {0x0007, &dwCode};
        oOd.Diag_CreateNewMessage(dwCode, EC_DIAG_TYPE_INFO, 0x201, 1, &oParam);
    }
    // Returns the result of the read. With pData the caller also gets the message cut to its real
    // length.
    EC_T_DWORD ReadEntry(EC_T_BYTE bySub, std::vector<EC_T_BYTE>* pData = nullptr)
    {
        // 256 bytes hold any message, as a stored one is at most 255 bytes long.
        std::vector<EC_T_BYTE> aBuf(256, 0);
        EC_T_DWORD dwRes = oOd.Read0x10F3(bySub, (EC_T_DWORD)aBuf.size(), aBuf.data(), EC_FALSE);
        if (pData != nullptr) {
            // A sub-index without a message has length 0, so the caller gets an empty vector.
            aBuf.resize(oOd.GetDiagMessageLength(bySub));
            *pData = aBuf;
        }
        return dwRes;
    }
    /* the entry's own width: the flags (sub-index 5) are a word, the rest one byte */
    EC_T_DWORD WriteByte(EC_T_BYTE bySub, EC_T_BYTE byValue)
    {
        // Low byte first: for the flags the value is the lower half of the word and the upper half
        // is 0.
        EC_T_BYTE abyData[2] = {byValue, 0};
        return oOd.Write0x10F3(bySub, (bySub == 5) ? 2 : 1, abyData, EC_FALSE);
    }
    // Tells the messages apart in the ring tests: AddInfo stores its running number as the code,
    // and the code is the first four bytes of a message, low byte first.
    EC_T_DWORD MessageCode(EC_T_BYTE bySub)
    {
        std::vector<EC_T_BYTE> aMsg;
        EXPECT_EQ(EC_E_NOERROR, ReadEntry(bySub, &aMsg));
        // The EXPECT above does not end the function, so a failed read has to be stopped here
        // before the bytes are accessed.
        if (aMsg.size() < 4) {
            return 0;
        }
        // The top byte is widened to unsigned before the shift; as an int, a value from 0x80 up
        // would run into the sign bit.
        return aMsg[0] | (aMsg[1] << 8) | (aMsg[2] << 16) | ((EC_T_DWORD)aMsg[3] << 24);
    }
    // The counters lie in pairs from sub-index 4 on: the code at 4 + 2n and its count at 5 + 2n.
    EC_T_DWORD Counter(EC_T_BYTE bySub)
    {
        EC_T_DWORD dwValue = 0;
        EXPECT_EQ(EC_E_NOERROR, oOd.Read0x2004(bySub, 4, (EC_T_BYTE*)&dwValue, EC_FALSE));
        return dwValue;
    }

    // Must stay in front of oOd, which is bound to this member's dictionary in the constructor.
    MasterWithDictionary oRig;
    CEcSdoServ&          oOd;
};

/* the parameters of a stored message: (flag word, value bytes) */
std::vector<std::pair<EC_T_WORD, std::string>> Params(const std::vector<EC_T_BYTE>& aMsg)
{
    // Walks the parameters behind the 16-byte header; byte 5 of the header says how many there
    // are. The message must contain at least that header.
    std::vector<std::pair<EC_T_WORD, std::string>> aParams;
    size_t nPos = 16;
    // A message cut at its maximum length can announce more parameters than it holds, so the walk
    // also ends where no complete flag word is left.
    for (EC_T_BYTE byIdx = 0; (byIdx < aMsg[5]) && (nPos + 2 <= aMsg.size()); byIdx++) {
        EC_T_WORD wFlags = (EC_T_WORD)(aMsg[nPos] | (aMsg[nPos + 1] << 8));
        nPos += 2;
        // With a non-zero top digit the lower 12 bits are the length: 0x2000 | 200 gives 200
        // bytes. Otherwise the word is a type: 5 takes one byte, 6 takes two and the rest, such as
        // 7, four.
        size_t nLen = (wFlags & 0xF000) ? (wFlags & 0x0FFF) : ((wFlags == 5) ? 1 : (wFlags == 6) ? 2 : 4);
        // The last value may be cut off as well. In a 255-byte message with two 200-byte strings
        // the second value starts at byte 220, so 35 bytes of it remain.
        nLen = std::min(nLen, aMsg.size() - nPos);
        aParams.emplace_back(wFlags, std::string(aMsg.begin() + (long)nPos, aMsg.begin() + (long)(nPos + nLen)));
        nPos += nLen;
    }
    return aParams;
}

} // namespace

TEST_F(History, StartsEmpty)
{
    // Only the header entries exist; sub-index 0 grows by one with each message stored.
    EXPECT_EQ(5u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
    EXPECT_EQ(200u, oOd.m_oObj10F3.byMaxDiagMessages);
    EXPECT_EQ(0u, oOd.m_oObj10F3.byNewestMessage);
    // The counter object announces its full size before the first notification: 3 + 2 * 50.
    EXPECT_EQ(103u, EC_T_WORD(oOd.m_oObj2004.wSubIndex0));
    EXPECT_EQ(50u, oOd.m_oObj2004.byMaxMessages);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, ReadEntry(6));
    // The last argument alone makes the difference: with EC_TRUE the object cannot be read and the
    // access code comes back.
    EXPECT_EQ(EC_E_SDO_ABORTCODE_ACCESS, oOd.Read0x10F3(0, 2, nullptr, EC_TRUE));
}

TEST_F(History, RingFillsThenOverwritesTheOldestAndMarksTheLoss)
{
    for (EC_T_DWORD dwIdx = 1; dwIdx <= 200; dwIdx++) {
        AddInfo(dwIdx);
    }
    // 5 header entries and 200 messages. An exactly full ring has lost nothing yet, so the flag is
    // still clear.
    EXPECT_EQ(205u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
    EXPECT_EQ(205u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_EQ(0u, EC_T_WORD(oOd.m_oObj10F3.wFlags) & EC_DIAG_FLAG_MESSAGES_LOST);
    EXPECT_EQ(1u, MessageCode(6));
    EXPECT_EQ(200u, MessageCode(205));

    AddInfo(201);
    // The 201st message takes the slot of the first at sub-index 6. The number of entries stays at
    // 205, and the oldest message is now number 2 at sub-index 7.
    EXPECT_EQ(205u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
    EXPECT_EQ(6u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_EQ(EC_DIAG_FLAG_MESSAGES_LOST, EC_T_WORD(oOd.m_oObj10F3.wFlags) & EC_DIAG_FLAG_MESSAGES_LOST);
    EXPECT_EQ(201u, MessageCode(6));
    EXPECT_EQ(2u, MessageCode(7));
}

TEST_F(History, AcknowledgeModeKeepsUnacknowledgedMessagesUntilAcknowledged)
{
    // In this mode a full ring refuses new messages instead of overwriting those not yet
    // acknowledged.
    oOd.m_oObj10F3.wFlags = EC_DIAG_FLAG_ACK_MODE;
    for (EC_T_DWORD dwIdx = 1; dwIdx <= 201; dwIdx++) {
        AddInfo(dwIdx);
    }
    /* the 201st is dropped and the loss marked; everything after it too */
    EXPECT_EQ(205u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_EQ(1u, MessageCode(6));
    EXPECT_NE(0u, EC_T_WORD(oOd.m_oObj10F3.wFlags) & EC_DIAG_FLAG_MESSAGES_LOST);
    AddInfo(202);
    EXPECT_EQ(205u, oOd.m_oObj10F3.byNewestMessage);

    /* acknowledging clears the loss; the slot after the acknowledged one is free to take */
    ASSERT_EQ(EC_E_NOERROR, WriteByte(3, 10));
    EXPECT_EQ(0u, EC_T_WORD(oOd.m_oObj10F3.wFlags) & EC_DIAG_FLAG_MESSAGES_LOST);
    // Number 203 goes to sub-index 6, the slot after the newest one at 205. Numbers 201 and 202
    // were dropped and do not come back.
    AddInfo(203);
    EXPECT_EQ(6u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_EQ(203u, MessageCode(6));
    /* overwriting up to the acknowledged message is refused and marked again */
    for (EC_T_DWORD dwIdx = 204; dwIdx <= 208; dwIdx++) {
        AddInfo(dwIdx);
    }
    // Numbers 204 to 206 fill sub-indices 7 to 9. Number 207 would need sub-index 10, the
    // acknowledged message itself, so it and 208 are refused and number 5 stays readable.
    EXPECT_EQ(9u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_NE(0u, EC_T_WORD(oOd.m_oObj10F3.wFlags) & EC_DIAG_FLAG_MESSAGES_LOST);
    EXPECT_EQ(5u, MessageCode(10));
}

TEST_F(History, WritesOfTheHeader)
{
    // Two messages occupy sub-indices 6 and 7, which makes these two the only ones that can be
    // acknowledged; 5 and 8 lie just outside.
    AddInfo(1);
    AddInfo(2);
    struct Case
    {
        EC_T_BYTE  bySub;
        // The flags before the write matter: bit 0x10 can be neither cleared nor set through
        // sub-index 5, so the same write passes or fails depending on it.
        EC_T_WORD  wFlagsBefore;
        EC_T_BYTE  byValue;
        EC_T_DWORD dwResult;
    } aCases[] = {
        {5, 0x10, 0x0E, EC_E_SDO_ABORTCODE_VALUE_RANGE}, /* would clear acknowledge mode */
        {5, 0x10, 0x1E, EC_E_NOERROR},
        {5, 0x00, 0x10, EC_E_SDO_ABORTCODE_VALUE_RANGE},
        {3, 0x00, 5, EC_E_SDO_ABORTCODE_VALUE_RANGE},
        {3, 0x00, 8, EC_E_SDO_ABORTCODE_VALUE_RANGE}, /* above the last message */
        {3, 0x00, 7, EC_E_NOERROR},
        {2, 0x00, 7, EC_E_SDO_ABORTCODE_OFFSET},
        {4, 0x00, 0, EC_E_SDO_ABORTCODE_OFFSET},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "sub-index " << (int)c.bySub << " value " << (int)c.byValue);
        // Set anew for each case, so no case depends on the write before it.
        oOd.m_oObj10F3.wFlags = c.wFlagsBefore;
        EXPECT_EQ(c.dwResult, WriteByte(c.bySub, c.byValue));
    }
    // Left by the one valid acknowledgement; the refused writes after it did not touch it.
    EXPECT_EQ(7u, oOd.m_oObj10F3.byNewestAckMessage);
    EC_T_BYTE byData = 0;
    EXPECT_EQ(EC_E_SDO_ABORTCODE_ACCESS, oOd.Write0x10F3(3, 1, &byData, EC_TRUE));

    /* 0 clears the history */
    oOd.m_oObj10F3.wFlags = EC_DIAG_FLAG_MESSAGES_LOST;
    // Without acknowledge mode nothing is kept: both messages, the acknowledgement and the loss
    // flag go, and sub-index 6 no longer exists.
    ASSERT_EQ(EC_E_NOERROR, WriteByte(3, 0));
    EXPECT_EQ(5u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
    EXPECT_EQ(0u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_EQ(0u, oOd.m_oObj10F3.byNewestAckMessage);
    EXPECT_EQ(0u, EC_T_WORD(oOd.m_oObj10F3.wFlags));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, ReadEntry(6));
}

TEST_F(History, ReadingTheNewestMessageClearsNewMessages)
{
    AddInfo(1);
    AddInfo(2);
    EXPECT_EQ(1u, oOd.m_oObj10F3.byNewDiagMessages);
    // Reading an older message leaves the indication set; only the newest one, at sub-index 7,
    // clears it.
    EXPECT_EQ(1u, MessageCode(6));
    EXPECT_EQ(1u, oOd.m_oObj10F3.byNewDiagMessages);
    EXPECT_EQ(2u, MessageCode(7));
    EXPECT_EQ(0u, oOd.m_oObj10F3.byNewDiagMessages);
    EXPECT_EQ(7u, oOd.m_byLastDiagMsgRead);
    // Preset to all ones, so a result of 0 shows that all four bytes of the buffer were written.
    EC_T_DWORD dwNew = 0xFFFFFFFF;
    EXPECT_EQ(EC_E_NOERROR, oOd.Read0x10F3(4, 4, (EC_T_BYTE*)&dwNew, EC_FALSE));
    EXPECT_EQ(0u, dwNew);
}

TEST_F(History, SuppressedTypesAreDropped)
{
    struct Case
    {
        // Bit 0x02 suppresses info, 0x04 warnings and 0x08 errors. Type 3 is dropped even with no
        // bit set.
        EC_T_WORD wFlags;
        EC_T_BYTE byType;
        bool      bStored;
    } aCases[] = {
        {0x02, EC_DIAG_TYPE_INFO, false},    {0x02, EC_DIAG_TYPE_WARNING, true}, {0x04, EC_DIAG_TYPE_WARNING, false},
        {0x04, EC_DIAG_TYPE_ERROR, true},    {0x08, EC_DIAG_TYPE_ERROR, false},  {0x00, 3, false},
        {0x00, EC_DIAG_TYPE_ERROR, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.wFlags << " type " << (int)c.byType);
        // Brings sub-index 0 back to 5 before each case, so 6 afterwards means stored and 5 means
        // dropped.
        oOd.ClearMessageHistory();
        oOd.m_oObj10F3.wFlags = c.wFlags;
        oOd.Diag_CreateNewMessage(1, c.byType, 0x201, 0, nullptr);
        EXPECT_EQ(c.bStored ? 6u : 5u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
    }
}

// The messages to keep are made to lie on both sides of the ring's end, so clearing has to bring
// them into order and not just drop the front part.
TEST_F(History, ClearInAcknowledgeModeKeepsTheUnacknowledgedMessagesInFront)
{
    oOd.m_oObj10F3.wFlags = EC_DIAG_FLAG_ACK_MODE;
    for (EC_T_DWORD dwIdx = 1; dwIdx <= 200; dwIdx++) {
        AddInfo(dwIdx);
    }
    ASSERT_EQ(EC_E_NOERROR, WriteByte(3, 105)); /* messages 1 to 100 */
    for (EC_T_DWORD dwIdx = 201; dwIdx <= 230; dwIdx++) {
        AddInfo(dwIdx); /* wrap into slots 0 to 29 */
    }
    // Messages 101 to 200 are at sub-indices 106 to 205 and messages 201 to 230 at 6 to 35.
    // Clearing drops only the acknowledged ones and moves the rest together from sub-index 6 on.
    oOd.ClearMessageHistory();
    /* kept: 101 to 230 in order */
    EXPECT_EQ(5u + 130u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
    EXPECT_EQ(6u + 129u, oOd.m_oObj10F3.byNewestMessage);
    // 130 messages remain: number 101 at 6, number 200 at 6 + 99 = 105 and number 230 at 6 + 129 =
    // 135.
    EXPECT_EQ(101u, MessageCode(6));
    EXPECT_EQ(200u, MessageCode(105));
    EXPECT_EQ(230u, MessageCode(135));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, ReadEntry(136));
    EXPECT_EQ(0u, oOd.GetDiagMessageLength(136));
    // The next message follows directly after the kept ones, so the write position was moved along
    // with them.
    AddInfo(231);
    EXPECT_EQ(231u, MessageCode(136));
}

TEST_F(History, MessageIsCutAt255Bytes)
{
    std::string oLong(200, 'x');
    // 16 bytes of header and twice 2 + 200 bytes would make 420, well above the limit of 255.
    EC_T_DIAGMSGPARAMINFO aParams[2] = {{(EC_T_WORD)(0x2000 | 200), oLong.c_str()}, {(EC_T_WORD)(0x2000 | 200), oLong.c_str()}};
    oOd.Diag_CreateNewMessage(1, EC_DIAG_TYPE_ERROR, 0x201, 2, aParams);
    std::vector<EC_T_BYTE> aMsg;
    ASSERT_EQ(EC_E_NOERROR, ReadEntry(6, &aMsg));
    ASSERT_EQ(255u, aMsg.size());
    // The count still says 2 although the second string is incomplete, so a reader has to go by
    // the length too.
    EXPECT_EQ(2u, aMsg[5]);
    EXPECT_EQ('x', aMsg[254]);
    /* a short buffer gets no more than its size */
    std::vector<EC_T_BYTE> aShort(11, 0xAA);
    // The vector has one byte more than the size passed; its 0xAA must survive. A short buffer is
    // no error for the caller.
    EXPECT_EQ(EC_E_NOERROR, oOd.Read0x10F3(6, 10, aShort.data(), EC_FALSE));
    EXPECT_EQ(0xAA, aShort[10]);
}

TEST_F(History, CountsEachCodeAndIgnoresTheFiftyFirst)
{
    // Sub-index 0 is 3 + 2 * (number of different codes): 5 after the first code, still 5 when it
    // repeats and 7 after the second.
    oOd.AddNotification(0x10001);
    EXPECT_EQ(5u, EC_T_WORD(oOd.m_oObj2004.wSubIndex0));
    oOd.AddNotification(0x10001);
    oOd.AddNotification(7);
    EXPECT_EQ(7u, EC_T_WORD(oOd.m_oObj2004.wSubIndex0));
    EXPECT_EQ(0x10001u, Counter(4));
    EXPECT_EQ(2u, Counter(5));
    EXPECT_EQ(7u, Counter(6));
    EXPECT_EQ(1u, Counter(7));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, oOd.Read0x2004(8, 4, nullptr, EC_FALSE));
    // 48 more codes join the two already there and fill all 50 places. The last one, 147, sits at
    // sub-index 4 + 2 * 49 = 102.
    for (EC_T_DWORD dwCode = 100; dwCode < 148; dwCode++) {
        oOd.AddNotification(dwCode);
    }
    EXPECT_EQ(50u, oOd.m_oObj2004.byMessageCount);
    EXPECT_EQ(103u, EC_T_WORD(oOd.m_oObj2004.wSubIndex0));
    // A new code finds no place and is ignored; the counters already there stay.
    oOd.AddNotification(999);
    EXPECT_EQ(50u, oOd.m_oObj2004.byMessageCount);
    EXPECT_EQ(147u, Counter(102));

    EC_T_BYTE byData = 0;
    // Writing 0 to sub-index 3 is accepted but clears nothing; the 1 written below does.
    EXPECT_EQ(EC_E_NOERROR, oOd.Write0x2004(3, 1, &byData, EC_FALSE));
    EXPECT_EQ(50u, oOd.m_oObj2004.byMessageCount);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, oOd.Write0x2004(2, 1, &byData, EC_FALSE));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_ACCESS, oOd.Write0x2004(3, 1, &byData, EC_TRUE));
    byData = 1;
    EXPECT_EQ(EC_E_NOERROR, oOd.Write0x2004(3, 1, &byData, EC_FALSE));
    EXPECT_EQ(0u, oOd.m_oObj2004.byMessageCount);
    // After clearing the full size is announced as at the start, and an unused place reads as 0
    // instead of being refused.
    EXPECT_EQ(103u, EC_T_WORD(oOd.m_oObj2004.wSubIndex0));
    EXPECT_EQ(0u, Counter(4));
    oOd.AddNotification(5);
    EXPECT_EQ(5u, Counter(4));
}

TEST_F(History, ScanBusNotificationsByResult)
{
    EC_T_NOTIFICATION_DATA oData = {};
    // Set once; the same data is reused below and only the result code changes.
    oData.Notification.desc.ScanBusNtfyDesc.dwSlaveCount = 3;
    oOd.AddHistoryNotification(EC_NOTIFY_SB_STATUS, &oData);
    std::vector<EC_T_BYTE> aMsg;
    ASSERT_EQ(EC_E_NOERROR, ReadEntry(6, &aMsg));
    EXPECT_EQ(EC_DIAG_TYPE_INFO, aMsg[4]);
    EXPECT_EQ(0x202, aMsg[6] | (aMsg[7] << 8));
    EXPECT_EQ(1u, Params(aMsg).size());
    EXPECT_NE(0u, oOd.m_dwMasterStateSummary & EC_MASTER_SUMMARY_BUS_MATCH);

    // A mismatch turns the message into an error with another text and more parameters, and takes
    // back the bus-match bit set by the scan before.
    oData.Notification.desc.ScanBusNtfyDesc.dwResultCode = EC_E_BUSCONFIG_MISMATCH;
    oOd.AddHistoryNotification(EC_NOTIFY_SB_STATUS, &oData);
    ASSERT_EQ(EC_E_NOERROR, ReadEntry(7, &aMsg));
    EXPECT_EQ(EC_DIAG_TYPE_ERROR, aMsg[4]);
    EXPECT_EQ(0x203, aMsg[6] | (aMsg[7] << 8));
    auto aParams = Params(aMsg);
    ASSERT_EQ(3u, aParams.size());
    EXPECT_EQ(0x2000, aParams[0].first & 0xF000);
    // Numbers are stored low byte first: 1E 00 11 98 is 0x9811001E, and the value after it is the
    // slave count of 3. The length is given explicitly because the bytes contain zeros.
    EXPECT_EQ(std::string("\x1E\x00\x11\x98", 4), aParams[1].second);
    EXPECT_EQ(std::string("\x03\x00\x00\x00", 4), aParams[2].second);
    EXPECT_EQ(0u, oOd.m_dwMasterStateSummary & EC_MASTER_SUMMARY_BUS_MATCH);

    oData.Notification.desc.ScanBusNtfyDesc.dwResultCode = EC_E_TIMEOUT;
    oOd.AddHistoryNotification(EC_NOTIFY_SB_STATUS, &oData);
    // A timeout leaves no message in the history, yet it is counted: the third notification under
    // the same code.
    EXPECT_EQ(7u, oOd.m_oObj10F3.byNewestMessage);
    EXPECT_EQ(3u, Counter(5));
}

/* the master's notifications pass the history first: messages with their parameters and the summary bits */
TEST(MasterHistory, NotificationsBecomeHistoryMessages)
{
    MasterConfig     oCfg;
    NotificationSink oSink;
    CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
    oMaster.m_FeatureField.dwNotificationMask = 0xFFFFFFFF;
    CEcSdoServ* pOd = oMaster.m_pSDOService;
    ASSERT_NE(nullptr, pOd);

    // The three notifications are sent in the order of the table below, because the messages are
    // read back by position from sub-index 6 on.
    oMaster.NotifyStateChanged(eEcatState_INIT, eEcatState_PREOP);
    oMaster.NotifyLinkStatus(eLinkStatus_DISCONNECTED);
    EC_T_SLAVE_PROP oProp;
    // The address 1001 is 0x03E9 and appears in the message as the bytes E9 03.
    EcSlavePropSet(&oProp, 1001, 0, "Term 1 (EK1100)");
    EC_T_NOTIFICATION_DATA oData = {};
    oData.ErrorNotification.desc.SlaveErrInfoDesc.SlaveProp   = oProp;
    // Status 0x12 is PREOP (2) with the error bit 0x10, and the message carries it both as text
    // and as a raw word; the status code 0x11 is likewise followed by its text.
    oData.ErrorNotification.desc.SlaveErrInfoDesc.wStatus     = 0x12;
    oData.ErrorNotification.desc.SlaveErrInfoDesc.wStatusCode = 0x11;
    oMaster.Notify(EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, 0, &oData, sizeof(oData));

    struct Expected
    {
        EC_T_DWORD  dwCode;
        EC_T_BYTE   byType;
        EC_T_WORD   wText;
        // The bare value bytes without the flag words: texts as they are, words as two bytes with
        // the low one first.
        std::vector<std::string> aParams;
    } aExpected[] = {
        {EC_NOTIFY_STATECHANGED, EC_DIAG_TYPE_INFO, 0x201, {"INIT", "PREOP"}},
        {EC_NOTIFY_ETH_LINK_NOT_CONNECTED, EC_DIAG_TYPE_ERROR, 0x226, {}},
        {EC_NOTIFY_SLAVE_ERROR_STATUS_INFO, EC_DIAG_TYPE_ERROR, 0x22A,
         {"Term 1 (EK1100)", std::string("\xE9\x03", 2), "PREOP ERROR", "", std::string("\x12\x00", 2),
          "Invalid requested state change", std::string("\x11\x00", 2)}},
    };
    EC_T_BYTE bySub = 6;
    for (const Expected& e : aExpected) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << e.dwCode);
        std::vector<EC_T_BYTE> aMsg(256, 0);
        ASSERT_EQ(EC_E_NOERROR, pOd->Read0x10F3(bySub, 256, aMsg.data(), EC_FALSE));
        aMsg.resize(pOd->GetDiagMessageLength(bySub));
        bySub++;
        // The header is read by index below and in Params, so a shorter message has to end the
        // test here.
        ASSERT_GE(aMsg.size(), 16u);
        EXPECT_EQ(e.dwCode, (EC_T_DWORD)(aMsg[0] | (aMsg[1] << 8) | (aMsg[2] << 16) | (aMsg[3] << 24)));
        EXPECT_EQ(e.byType, aMsg[4]);
        EXPECT_EQ(e.aParams.size(), aMsg[5]);
        EXPECT_EQ(e.wText, aMsg[6] | (aMsg[7] << 8));
        std::vector<std::string> aValues;
        for (const auto& p : Params(aMsg)) {
            aValues.push_back(p.second);
        }
        EXPECT_EQ(e.aParams, aValues);
    }
    EXPECT_EQ(0x20u, pOd->m_dwMasterStateSummary & EC_MASTER_SUMMARY_STATE_MASK);
    EXPECT_EQ(0u, pOd->m_dwMasterStateSummary & EC_MASTER_SUMMARY_LINK_UP);
    // Three different codes, hence three counters; each of them also produced one message.
    EXPECT_EQ(3u, pOd->m_oObj2004.byMessageCount);
}

/* notifications from several threads while a client reads and acknowledges: nothing is lost or torn */
TEST(MasterHistory, ConcurrentWritersAndReaders)
{
    MasterWithDictionary oRig;
    CEcSdoServ&          oOd       = oRig.Od();
    // Four threads with 500 notifications each. Even threads send one code and odd threads the
    // other, so there are only two valid codes for a reader to see.
    const EC_T_DWORD     dwThreads = 4;
    const EC_T_DWORD dwEach    = 500;
    std::vector<std::thread> aThreads;
    for (EC_T_DWORD dwThread = 0; dwThread < dwThreads; dwThread++) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads start. The dictionary is captured by reference and outlives them, as all are
        // joined below.
        aThreads.emplace_back([&oOd, dwThread, dwEach]() {
            EC_T_NOTIFICATION_DATA oData = {};
            for (EC_T_DWORD dwIdx = 0; dwIdx < dwEach; dwIdx++) {
                oOd.AddHistoryNotification((dwThread % 2) ? EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL
                                                          : EC_NOTIFY_ALL_DEVICES_OPERATIONAL,
                                           &oData);
            }
        });
    }
    std::thread oReader([&oOd]() {
        std::vector<EC_T_BYTE> aBuf(256);
        for (int i = 0; i < 2000; i++) {
            // Cycles through all message slots, 6 to 205, while they are being filled and
            // overwritten.
            EC_T_BYTE bySub = (EC_T_BYTE)(6 + (i % 200));
            EC_T_DWORD dwRes = oOd.Read0x10F3(bySub, 256, aBuf.data(), EC_FALSE);
            // A slot that is not filled yet answers with the offset code, which is a valid outcome
            // here.
            EXPECT_TRUE((dwRes == EC_E_NOERROR) || (dwRes == EC_E_SDO_ABORTCODE_OFFSET));
            if ((dwRes == EC_E_NOERROR) && (aBuf[0] != 0)) {
                // These are the low bytes of the two codes sent; another value would mean a
                // message read half written.
                EXPECT_TRUE((aBuf[0] == 0x0F) || (aBuf[0] == 0x21)) << (int)aBuf[0];
            }
            if ((i % 100) == 0) {
                // The value is 6 or 106, never 0, so this acknowledges and does not clear the
                // history. The result is not checked, because 106 may still lie above the last
                // message.
                oOd.Write0x10F3(3, 1, &bySub, EC_FALSE);
            }
        }
    });
    for (std::thread& t : aThreads) {
        t.join();
    }
    oReader.join();
    // Which code gets the first place depends on the thread that comes first, so only the sum is
    // fixed: 4 * 500 = 2000.
    EC_T_DWORD dwTotal = oOd.m_aNotifyMessages[0].dwCount + oOd.m_aNotifyMessages[1].dwCount;
    EXPECT_EQ(dwThreads * dwEach, dwTotal);
    EXPECT_EQ(2u, oOd.m_oObj2004.byMessageCount);
    // 2000 messages are ten times what the ring holds, so it must be full at the end.
    EXPECT_EQ(205u, EC_T_WORD(oOd.m_oObj10F3.wSubIndex0));
}
