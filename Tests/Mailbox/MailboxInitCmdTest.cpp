/* Mailbox init commands of the embedded ENI's CoE slave (EL4132) on the mirrored bus, in lockstep: the ENI's CoE
 * init commands and ones the application adds, their order against the register commands, the requests by data
 * length, the slave's answers (accepted, verified, aborted, never given), the application's callback, a start put
 * off while a request is in progress, SoE, AoE and EoE commands, a slave that leaves while its command runs, and
 * the mailbox slave's teardown. */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcMbxTfer.h"
#include "EcNotification.h"
#include "EcNotifyCodes.h"
#include "EcText.h"
#include "SimCoeDictionaryBuilder.h"
#include "SimSdoServer.h"

#include <cstring>
#include <string>

namespace {

const EC_T_WORD  C_wEl4132    = 1006;
// The tests reach the same slave in two ways: by station address 1006 in the datagrams on the
// wire, and by position 5 in the simulated segment. Both constants have to name the same terminal,
// or a test would adjust one slave and watch another.
const size_t     C_nEl4132    = 5;
const EC_T_WORD  C_wOutStart  = 0x1000;
const EC_T_DWORD C_dwMbxLen   = 128;
const EC_T_WORD  C_wSmOutputs = 0x0810; /* the EL4132's first register command to SAFEOP */
const EC_T_WORD  C_wBlob      = 0x2000; /* a writable object of 200 bytes the tests add to the slave */
const size_t     C_nBlobLen   = 200;

/* one CoE init command the application adds; its data lives in the test */
EC_T_ADD_COE_INITCMD_DESC_ENTRY CoeCmd(EC_T_WORD wTransition, EC_T_BYTE byCcs, EC_T_WORD wIndex, EC_T_BYTE bySubIndex,
                                       std::vector<EC_T_BYTE>& aData, const char* szComment, bool bIgnoreFailure = false)
{
    // The entry points into the caller's vector instead of holding the data, so aData must stay
    // alive and keep its size while the entry is in use. An empty vector gives length 0, which the
    // tests use for a command without data.
    EC_T_ADD_COE_INITCMD_DESC_ENTRY e;
    memset(&e, 0, sizeof(e));
    e.dwHandle       = wIndex;
    e.wTransition    = wTransition;
    e.byCcs          = byCcs;
    e.wIndex         = wIndex;
    e.bySubIndex     = bySubIndex;
    e.wDataLen       = (EC_T_WORD)aData.size();
    e.pbyData        = aData.data();
    e.bIgnoreFailure = bIgnoreFailure ? EC_TRUE : EC_FALSE;
    // strncpy pads a short comment with zeros but writes no terminator when the text fills the
    // array, so comments passed here must be shorter than szComment.
    strncpy(e.szComment, szComment, sizeof(e.szComment));
    return e;
}

// The bus rig with the terminal under test looked up once and helpers that read back what was sent
// to it and reported about it. A fresh rig has the slave in PREOP. pSlave is null if the station
// is not found, which is why the tests assert it before they go on.
struct InitCmdRig : MailboxBusRig
{
    InitCmdRig()
    {
        pSlave = MbSlave(C_wEl4132);
        // CoeInitCmdReports counts these notifications, so the mask bit has to be set before a
        // test starts a transition.
        pMaster->m_FeatureField.dwNotificationMask |= EC_NOTIFYMASK_COE_INIT_CMD;
    }
    // Handed out by reference so that a test can change the slave's behaviour between two
    // requests, as the abort test does when it clears its abort code.
    SimSdoServer::Misbehaviour& Knobs() { return pSegment->Slave(C_nEl4132).SdoServer()->Knobs(); }
    SimObjectDictionary&        Od() { return *pSegment->Slave(C_nEl4132).Dictionary(); }
    /* the mailbox messages written to the slave since frame nFrom (not the writes of the mailbox's last bytes) */
    std::vector<Dgram> MbxWrites(size_t nFrom) const
    {
        std::vector<Dgram> aOut;
        for (const Dgram& d : SentTo(C_wEl4132, nFrom)) {
            // Matching the start address exactly is enough to get one entry per message: the write
            // that closes a short message goes to 0x1000 + 128 - 2 = 0x107E and is left out.
            if ((d.byCmd == EC_CMD_TYPE_FPWR) && (d.wAdo == C_wOutStart)) {
                aOut.push_back(d);
            }
        }
        return aOut;
    }
    /* the position of the first register write to wAdo since frame nFrom among the slave's datagrams, or -1 */
    long FirstWriteTo(size_t nFrom, EC_T_WORD wAdo) const
    {
        // The position counts the datagrams to this slave from nFrom on, so two results can be
        // compared only if both were taken with the same nFrom.
        std::vector<Dgram> a = SentTo(C_wEl4132, nFrom);
        for (size_t i = 0; i < a.size(); i++) {
            if ((a[i].byCmd == EC_CMD_TYPE_FPWR) && (a[i].wAdo == wAdo)) {
                return (long)i;
            }
        }
        return -1;
    }
    /* the CoE init command reports of this slave (the customer's device reports its own as well) */
    std::vector<const NotificationRecord*> CoeInitCmdReports() const
    {
        std::vector<const NotificationRecord*> aOut;
        for (const NotificationRecord& o : oSink.m_aRecords) {
            // The notification code is checked first because the payload may be read as a mailbox
            // transfer only for this code. The pointers collected here lead into the sink's own
            // records, so use them before further cycles add to those.
            if ((o.dwCode == EC_NOTIFY_COE_INIT_CMD) &&
                (((const EC_T_MBXTFER*)o.aPayload.data())->MbxData.CoE_InitCmd.SlaveProp.wStationAddress == C_wEl4132)) {
                aOut.push_back(&o);
            }
        }
        return aOut;
    }
    size_t CoeInitCmds() const { return CoeInitCmdReports().size(); }
    const NotificationRecord* LastCoeInitCmd() const
    {
        std::vector<const NotificationRecord*> a = CoeInitCmdReports();
        return a.empty() ? nullptr : a.back();
    }
    /* the slave goes for SAFEOP (through the master's own request); the frame where it started */
    size_t ToSafeop(EC_T_DWORD dwMaxJobs = 3000)
    {
        // The frame count is taken before the request, so that whatever the transition sends lies
        // behind the returned position. The method does not check the outcome: a test looks at the
        // slave's state itself, and at dwJobs, where a value below the limit means the bus settled
        // in time.
        size_t nFrom = pTap->m_aSent.size();
        Request(eEcatState_SAFEOP);
        dwJobs = Drive(dwMaxJobs);
        return nFrom;
    }
    void AddBlob(size_t nLen = C_nBlobLen)
    {
        // Adds the object to the simulated slave's dictionary with its nLen zero bytes at subindex
        // 0. It has to be there before the transition starts, or the slave has nothing at that
        // index to write to.
        SimCoeObject o;
        o.wIndex       = C_wBlob;
        o.byObjectCode = SimCoe::ObjVar;
        o.name         = "Blob";
        o.aEntries     = {SimCoeDictionaryBuilder::Entry("Blob", SimCoe::DtOctetString, SimCoe::AccRW,
                                                          std::vector<uint8_t>(nLen, 0))};
        Od().Add(o);
    }

    /* the slave carries this ENI command alone (the test keeps the record) until the rig ends */
    void CarryOnly(std::vector<EC_T_BYTE>& aRecord)
    {
        // Replaces the first entry of the slave's command list and cuts the count to 1, leaving
        // the other entries where they are for the destructor to bring back. Call it once per rig:
        // a second call would save the test's record as if it were the ENI's.
        pEniFirst                    = pSlave->m_ppMbxInitCmds[0];
        wEniCount                    = pSlave->m_wMbxInitCmdsCount;
        pSlave->m_ppMbxInitCmds[0]   = (EcMailboxCmdDesc*)aRecord.data();
        pSlave->m_wMbxInitCmdsCount  = 1;
    }
    ~InitCmdRig()
    {
        // pEniFirst also tells whether CarryOnly ran. A derived destructor runs before that of its
        // base, so the slave has its own list back before the rig below it is taken down. The
        // test's record may be gone by now, and is not read here.
        if (pEniFirst != nullptr) {
            pSlave->m_ppMbxInitCmds[0]  = pEniFirst;
            pSlave->m_wMbxInitCmdsCount = wEniCount;
        }
    }

    CEcMbSlave*       pSlave    = nullptr;
    // Cycles the last ToSafeop took; plain Drive calls do not change it.
    EC_T_DWORD        dwJobs    = 0;
    EcMailboxCmdDesc* pEniFirst = nullptr;
    // Saved together with pEniFirst and meaningful only while that is not null.
    EC_T_WORD         wEniCount = 0;
};

// The caller must know that the record is a CoE init command report, since the payload is
// reinterpreted without a check. The reference lives as long as the record.
const EC_T_MBX_DATA_COE_INITCMD& CoeInitCmdRecord(const NotificationRecord& oRec)
{
    return ((const EC_T_MBXTFER*)oRec.aPayload.data())->MbxData.CoE_InitCmd;
}

// Which member of desc is valid depends on the notification code: SdoAbortDesc for an SDO abort,
// InitCmdErrDesc for the init command errors and time-outs.
const EC_T_ERROR_NOTIFICATION_DESC& ErrorRecord(const NotificationRecord& oRec)
{
    return *(const EC_T_ERROR_NOTIFICATION_DESC*)oRec.aPayload.data();
}

/* the SDO command byte, index and subindex of a CoE request written to the mailbox */
EC_T_BYTE SdoCmd(const Dgram& d) { return d.aData[8]; }
// Six bytes of mailbox header and two of CoE header come first, so the SDO command is at 8, the
// index at 9 and 10 with its low byte first, the subindex at 11 and the data field at 12. Index
// 0x1C12 is therefore 0x12, 0x1C on the wire. This holds for CoE messages only.
EC_T_WORD SdoIndex(const Dgram& d) { return EcGetWord(&d.aData[9]); }

} // namespace

// Takes the slave from PREOP to SAFEOP with the ENI's own commands alone and checks the order
// three ways: by the messages on the wire, by their position against the first register command,
// and by the values that ended up in the slave's dictionary.
TEST(MailboxInitCmd, TheEnisCoeCommandsGoBeforeTheRegisterCommandsFromPreopAndEachIsReported)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    // Other tests build on this number: the application's first command is aWrites[7], and one
    // added command makes eight reports. A changed ENI shows here first.
    ASSERT_EQ(7, r.pSlave->m_wMbxInitCmdsCount);
    const size_t nFrom = r.ToSafeop();
    EXPECT_LT(r.dwJobs, 3000u);
    EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
    EXPECT_EQ(eEcatState_SAFEOP, r.pSegment->Slave(C_nEl4132).AlStatus());

    /* seven expedited downloads, each answered before the next, all before the sync manager of the outputs */
    std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
    ASSERT_EQ(7u, aWrites.size());
    const EC_T_WORD awIndex[] = {0x1C12, 0x1C12, 0x1C12, 0x1C12, 0x1C13, 0x8000, 0x8010};
    for (size_t i = 0; i < aWrites.size(); i++) {
        EXPECT_EQ(awIndex[i], SdoIndex(aWrites[i])) << i;
    }
    // A download command byte is 0x20, plus 0x02 for expedited, 0x01 for size indicated and the
    // unused bytes of the four in bits 2 and 3. One byte leaves three unused: 0x20 + 0x0C + 0x03 =
    // 0x2F. Two bytes leave two: 0x20 + 0x08 + 0x03 = 0x2B.
    EXPECT_EQ(0x2F, SdoCmd(aWrites[0])) << "one byte, expedited, size indicated";
    EXPECT_EQ(0x2B, SdoCmd(aWrites[1])) << "two bytes";
    // A lower bound for the position of the seventh message: six earlier commands took at least
    // three datagrams each, so it is at least 18 behind the first. Polls that found the mailbox
    // empty come on top.
    const long nLastMbx = r.FirstWriteTo(nFrom, C_wOutStart) + 3 * 6; /* write, fill, read per command */
    EXPECT_GT(r.FirstWriteTo(nFrom, C_wSmOutputs), nLastMbx);
    /* the PDO assignment the slave took */
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x16}), r.Od().Value(0x1C12, 1));
    // Values are kept low byte first, so this is 0x1601 in the second entry of the assignment.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x16}), r.Od().Value(0x1C12, 2));

    ASSERT_EQ(7u, r.CoeInitCmds());
    // The count asserted above guarantees that there is a last report to dereference.
    const NotificationRecord&        oLast = *r.LastCoeInitCmd();
    const EC_T_MBX_DATA_COE_INITCMD& o     = CoeInitCmdRecord(oLast);
    EXPECT_EQ(0u, (EC_T_DWORD)o.dwErrorCode);
    EXPECT_EQ(0x8010, (EC_T_WORD)o.wIndex);
    EXPECT_EQ(EC_TRANSITION_P_S, (EC_T_WORD)o.wTransition);
    EXPECT_STREQ("AO Settings Ch.2 user scale", o.szComment);
    EXPECT_EQ((std::vector<EC_T_BYTE>{0}), oLast.aPointedData) << "a download is reported with its own data";
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
}

// The rig starts in PREOP, so the slave is first brought down to INIT to run the opposite order: a
// mailbox can be used only after its sync managers are set up. The ENI's seven commands belong to
// a later transition, so the application's is the single message expected.
TEST(MailboxInitCmd, FromInitTheRegisterCommandsGoFirstAndTheMailboxCommandsFollow)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    r.Request(eEcatState_INIT);
    r.Drive(500);
    std::vector<EC_T_BYTE>          aData = {0x01};
    // Added while the slave rests in INIT, because commands are refused while a transition runs.
    EC_T_ADD_COE_INITCMD_DESC_ENTRY e     = CoeCmd(EC_TRANSITION_I_P, SDO_CCS_INITIATE_DOWNLOAD, 0x8000, 1, aData, "scale");
    ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(&e, 1));
    // Taken after the way down, so that the AL control write that asked for INIT is not mistaken
    // for the one that asks for PREOP.
    const size_t nFrom = r.pTap->m_aSent.size();
    r.Request(eEcatState_PREOP);
    EXPECT_LT(r.Drive(1000), 1000u);
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
    std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
    ASSERT_EQ(1u, aWrites.size());
    EXPECT_EQ(0x8000, SdoIndex(aWrites[0]));
    /* the sync managers and the AL control come first: no mailbox before them */
    EXPECT_LT(r.FirstWriteTo(nFrom, 0x0120), r.FirstWriteTo(nFrom, C_wOutStart));
    EXPECT_EQ((std::vector<uint8_t>{0x01}), r.Od().Value(0x8000, 1));
}

// Adds one download of a given length behind the ENI's seven commands and takes its initiate
// request apart. The lengths sit on both sides of the two limits: 4 bytes for expedited, 112 for
// what fits the mailbox in one message.
TEST(MailboxInitCmd, TheFirstRequestByDataLength)
{
    struct Case
    {
        size_t    nLen;
        EC_T_BYTE byCmd;    /* the initiate request's command byte */
        // Counts from the CoE header on: 2 bytes of CoE header and 8 of SDO header, plus the data
        // of a normal download. Five bytes give 15 and 112 give 122. An expedited request has its
        // data within the SDO header and stays at 10.
        EC_T_WORD wMbxLen;  /* its mailbox length */
        EC_T_WORD wOffset;  /* data bytes it carried */
        bool      bCompleteAccess = false;
    };
    // Complete access adds 0x10: 0x23 becomes 0x33 and 0x21 becomes 0x31. A command without data
    // sets neither the size bit nor a count of unused bytes, which gives 0x22. The limit of 112 is
    // the mailbox of 128 less headers of 6, 2 and 8 bytes.
    const Case aCases[] = {
        {4, 0x33, 10, 4, true}, {5, 0x31, 15, 5, true}, /* complete access: bit 4 */
        {0, 0x22, 10, 0},     /* expedited without size */
        {1, 0x2F, 10, 1},     {3, 0x27, 10, 3}, {4, 0x23, 10, 4}, /* expedited, bits 2-3 the unused bytes */
        {5, 0x21, 15, 5},     /* normal */
        {112, 0x21, 122, 112}, /* just the mailbox: 128 - 16 */
        {113, 0x21, 122, 112}, /* one more: the first 112 go, the rest in segments */
        {200, 0x21, 122, 112},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nLen);
        // A new rig per case, so that the slave holds this case's command alone besides the ENI's
        // and index 7 is the right message.
        InitCmdRig r;
        ASSERT_NE(nullptr, r.pSlave);
        r.AddBlob();
        std::vector<EC_T_BYTE> aData(c.nLen);
        for (size_t i = 0; i < c.nLen; i++) {
            // Counting from 1 keeps zero out of the data, so that padding or an unwritten byte
            // cannot pass for it; the longest case, 200, still fits a byte.
            aData[i] = (EC_T_BYTE)(i + 1);
        }
        /* whatever the slave answers, the transition goes on */
        EC_T_ADD_COE_INITCMD_DESC_ENTRY e = CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, C_wBlob, 0, aData, "", true);
        e.bCompleteAccess                 = c.bCompleteAccess ? EC_TRUE : EC_FALSE;
        ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(&e, 1));
        const size_t nFrom = r.ToSafeop();
        std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
        // Beyond 112 bytes exactly one segment follows, since the rest (1 byte for 113, 88 for
        // 200) is below the 119 that one segment holds. It is subtracted so that one expected
        // count serves the whole table.
        ASSERT_EQ(8u, aWrites.size() - ((c.nLen > 112) ? 1 : 0)) << "the ENI's seven and this one (and a segment)";
        const Dgram& d = aWrites[7];
        EXPECT_EQ(c.byCmd, SdoCmd(d));
        EXPECT_EQ(c.wMbxLen, EcGetWord(&d.aData[0]));
        /* expedited: the data in the SDO header's data field; otherwise that field gives the whole size */
        const bool bExpedited = (c.nLen <= 4);
        if (!bExpedited) {
            // The size is that of the whole download and not of this message: for 113 bytes it
            // says 113 although 112 are carried, which tells the slave that more is to come.
            EXPECT_EQ((EC_T_DWORD)c.nLen, EcGetDword(&d.aData[12]));
        }
        // Data begins at 12, in the SDO header's own data field, when expedited, and at 6 + 2 + 8
        // = 16 otherwise. Only the bytes this message carried are compared.
        EXPECT_TRUE(std::equal(aData.begin(), aData.begin() + c.wOffset, d.aData.begin() + (bExpedited ? 12 : 16)));
        EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
    }
}

// Checks the segments themselves and, through the slave's dictionary, that they were put together
// in the right order. The object is made as long as the data, so that the comparison covers it
// completely.
TEST(MailboxInitCmd, ADownloadLargerThanTheMailboxGoesOnInSegmentsWithToggleZeroFirst)
{
    struct Segment
    {
        // The toggle is bit 4 and changes with each segment, the count of unused bytes is in bits
        // 1 to 3, and bit 0 marks the last segment. Five bytes in the last one give 0x01 + (2 <<
        // 1) = 0x05.
        EC_T_BYTE byCmd;   /* toggle, unused bytes of the 7 in the header's place, last */
        // Two bytes of CoE header and one of segment header plus the data, so 88 bytes give 91.
        // Fewer than 7 data bytes are still sent as 7, which makes 10 the smallest length.
        EC_T_WORD wMbxLen;
    };
    struct Case
    {
        size_t               nLen;
        std::vector<Segment> aSegments; /* after the initiate request with the first 112 bytes */
    };
    // A segment holds 128 - 6 - 2 - 1 = 119 bytes. Of 200 bytes, 112 go with the initiate request
    // and 88 in one segment. Of 355, the same 112 go first, then 119, 119 and 5, with toggles 0, 1
    // and 0.
    const Case aCases[] = {
        {C_nBlobLen, {{0x01, 88 + 3}}},
        /* segments of up to 119 bytes: two full ones, then one of 5 saying that 2 of its 7 bytes are unused */
        {112 + 119 + 119 + 5, {{0x00, 119 + 3}, {0x10, 119 + 3}, {0x01 | (2 << 1), 10}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nLen);
        InitCmdRig r;
        ASSERT_NE(nullptr, r.pSlave);
        std::vector<EC_T_BYTE> aData(c.nLen);
        for (size_t i = 0; i < aData.size(); i++) {
            // The pattern repeats after 256 bytes only, so a segment that starts 112 or 119 bytes
            // off does not match.
            aData[i] = (EC_T_BYTE)(i * 7);
        }
        r.AddBlob(aData.size());
        EC_T_ADD_COE_INITCMD_DESC_ENTRY e = CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, C_wBlob, 0, aData, "blob");
        ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(&e, 1));
        const size_t nFrom = r.ToSafeop();
        EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
        EXPECT_EQ(aData, r.Od().Value(C_wBlob, 0));
        std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
        ASSERT_EQ(7u + 1u + c.aSegments.size(), aWrites.size());
        EXPECT_EQ(0x21, SdoCmd(aWrites[7]));
        size_t nSent = 112;
        for (size_t i = 0; i < c.aSegments.size(); i++) {
            const Dgram& oSeg = aWrites[8 + i];
            EXPECT_EQ(c.aSegments[i].byCmd, SdoCmd(oSeg)) << i;
            EXPECT_EQ(c.aSegments[i].wMbxLen, EcGetWord(&oSeg.aData[0])) << i;
            // For 355 bytes this gives 119, 119 and 5. The two padding bytes of the last segment
            // are not compared.
            const size_t nData = EC_MIN((size_t)119, c.nLen - nSent);
            EXPECT_TRUE(std::equal(aData.begin() + nSent, aData.begin() + nSent + nData, oSeg.aData.begin() + 9)) << i;
            nSent += nData;
        }
        // A segmented download counts as one command: it is reported once, with its complete data,
        // and not per segment.
        ASSERT_EQ(8u, r.CoeInitCmds());
        EXPECT_EQ(aData, r.LastCoeInitCmd()->aPointedData);
    }
}

// The slave answers the first command with an abort. The command may not fail, so neither the six
// behind it nor the register commands may go out, and the slave has to stay in PREOP. The
// application hears of it three times: the SDO abort, the command's report and the failed init
// command.
TEST(MailboxInitCmd, AnAbortIsReportedWithItsCodeAndStopsTheTransition)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    r.Knobs().dwAbortCode = 0x06020000; /* object does not exist */
    const size_t nFrom = r.ToSafeop();
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
    EXPECT_EQ(eEcatState_PREOP, r.pSegment->Slave(C_nEl4132).AlStatus());
    EXPECT_TRUE(r.pSlave->m_bInitCmdFailedError);
    EXPECT_EQ(1u, r.MbxWrites(nFrom).size()) << "nothing after the first command";
    EXPECT_EQ(-1, r.FirstWriteTo(nFrom, C_wSmOutputs));

    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_MBSLAVE_COE_SDO_ABORT));
    const EC_T_MBOX_SDO_ABORT_DESC& oAbort = ErrorRecord(*r.oSink.Last(EC_NOTIFY_MBSLAVE_COE_SDO_ABORT)).desc.SdoAbortDesc;
    EXPECT_EQ(EcConvertCoeErrorToEcError(0x06020000), oAbort.dwErrorCode);
    // Without this, a conversion that turned the abort code into success would satisfy the
    // comparison above.
    EXPECT_NE(EC_E_NOERROR, oAbort.dwErrorCode);
    EXPECT_EQ(0x1C12, oAbort.wObjIndex);
    EXPECT_EQ(0, oAbort.bySubIndex);
    EXPECT_EQ(C_wEl4132, oAbort.SlaveProp.wStationAddress);
    ASSERT_EQ(1u, r.CoeInitCmds());
    // Both notifications have to carry the same converted code, so that the application can rely
    // on either.
    EXPECT_EQ(oAbort.dwErrorCode, (EC_T_DWORD)CoeInitCmdRecord(*r.LastCoeInitCmd()).dwErrorCode);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    const EC_T_INITCMD_ERR_DESC& oErr = ErrorRecord(*r.oSink.Last(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR)).desc.InitCmdErrDesc;
    EXPECT_EQ(eInitCmdErr_FAILED, oErr.EErrorType);
    EXPECT_STREQ("clear sm pdos (0x1C12)", oErr.szComment);

    /* the next request runs the transition again */
    r.Knobs().dwAbortCode = 0;
    // The failure must leave nothing behind that blocks a later transition: once the slave answers
    // normally, the same request goes through.
    r.ToSafeop();
    EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
}

// The slave aborts the first command because its dictionary has no such object. As that command is
// marked to ignore failure, the abort is still notified, but there is no init command error and
// the next command runs.
TEST(MailboxInitCmd, ACommandThatMayFailLetsTheTransitionGoOn)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    std::vector<EC_T_BYTE>          aNone = {1, 2};
    std::vector<EC_T_BYTE>          aScale = {1};
    // The first entry alone carries the ignore mark. The second follows it to show that the list
    // is continued and not just given up quietly.
    EC_T_ADD_COE_INITCMD_DESC_ENTRY ae[] = {
        CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, 0x7777, 1, aNone, "no such object", true),
        CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, 0x8000, 1, aScale, "scale"),
    };
    ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(ae, 2));
    const size_t nFrom = r.ToSafeop();
    EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
    std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
    ASSERT_EQ(9u, aWrites.size()) << "the ENI's commands first, then the application's";
    EXPECT_EQ(0x7777, SdoIndex(aWrites[7]));
    EXPECT_EQ(0x8000, SdoIndex(aWrites[8]));
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_MBSLAVE_COE_SDO_ABORT));
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    EXPECT_EQ((std::vector<uint8_t>{0x01}), r.Od().Value(0x8000, 1));
}

// The slave takes the first request but does not answer. Time is read from the master's own
// millisecond counter, so the limits below are in the master's time and do not depend on the speed
// of the machine.
TEST(MailboxInitCmd, ASlaveThatNeverAnswersEndsTheTransitionAfterTheCommandsTimeOut)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    r.Knobs().bNoAnswer = true;
    const EC_T_DWORD dwStart = r.pMaster->m_dwMsecCounter;
    // The cycle limit is well above the command's time-out, so that the transition ends by that
    // time-out and not by the test giving up.
    r.ToSafeop(5000);
    EXPECT_LT(r.dwJobs, 5000u);
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
    EXPECT_TRUE(r.pSlave->m_bInitCmdFailedError);
    // The index has to go back to its idle value, because new commands are refused as long as it
    // names a running one.
    EXPECT_EQ(EC_SLAVE_NO_INITCMD, r.pSlave->m_wMbxInitCmdsCurrent);
    /* the command's time-out is 0 in the ENI: 1000 ms */
    EXPECT_GE(r.pMaster->m_dwMsecCounter - dwStart, 1000u);
    // The upper limit leaves 200 ms for the cycles around the command and would show a time-out
    // that ran twice.
    EXPECT_LT(r.pMaster->m_dwMsecCounter - dwStart, 1200u);

    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT));
    const NotificationRecord& oRec = *r.oSink.Last(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT);
    // The size covers the header and this one descriptor, not the whole union of descriptors.
    EXPECT_EQ(EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_INITCMD_ERR_DESC), oRec.dwSize);
    const EC_T_INITCMD_ERR_DESC& oTmo = ErrorRecord(oRec).desc.InitCmdErrDesc;
    EXPECT_EQ(eInitCmdErr_NO_RESPONSE, oTmo.EErrorType);
    EXPECT_STREQ("PS", oTmo.achStateChangeName);
    EXPECT_STREQ("clear sm pdos (0x1C12)", oTmo.szComment);
    EXPECT_EQ(C_wEl4132, oTmo.SlaveProp.wStationAddress);
    EXPECT_TRUE(r.Logged("Timeout: 'clear sm pdos (0x1C12)'. Mbx InitCmd [Num 0 of 7]: PS: COE - InitDown: id=0x1c12, subid=0"));
    EXPECT_TRUE(r.Logged("(0x98110010)"));
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
}

// The cases fix the comparison rule. A command without data accepts any answer. Otherwise the
// slave's bytes are compared with the start of the command's: four matching bytes pass against a
// command of five, but four against a command of two fail, though the first two agree, since the
// answer is longer than what is expected.
TEST(MailboxInitCmd, AnUploadVerifiesTheSlavesDataAgainstTheCommands)
{
    struct Case
    {
        const char*            szCase;
        std::vector<EC_T_BYTE> aData;
        bool                   bAccepted;
    };
    /* the vendor id of the terminal (0x1018:1) is 2 */
    const Case aCases[] = {
        {"no data: any answer", {}, true},
        {"the same value", {2, 0, 0, 0}, true},
        {"another value", {3, 0, 0, 0}, false},
        {"more data than the slave's", {2, 0, 0, 0, 0}, true},
        {"less data than the slave's", {2, 0}, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCase);
        InitCmdRig r;
        ASSERT_NE(nullptr, r.pSlave);
        std::vector<EC_T_BYTE>          aData = c.aData;
        EC_T_ADD_COE_INITCMD_DESC_ENTRY e     = CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_UPLOAD, 0x1018, 1, aData, "vendor");
        ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(&e, 1));
        r.ToSafeop();
        EXPECT_EQ(c.bAccepted ? eEcatState_SAFEOP : eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
        ASSERT_EQ(8u, r.CoeInitCmds());
        const NotificationRecord& oRec = *r.LastCoeInitCmd();
        // The report comes in both outcomes, so an application sees a rejected value together with
        // its code.
        EXPECT_EQ(c.bAccepted ? EC_E_NOERROR : EC_E_INVALIDDATA, (EC_T_DWORD)CoeInitCmdRecord(oRec).dwErrorCode);
        EXPECT_EQ((std::vector<EC_T_BYTE>{2, 0, 0, 0}), oRec.aPointedData) << "reported with the slave's data";
        /* a failed verification: a validation error, then the failed transition */
        std::vector<EC_T_INITCMD_ERR_TYPE> aErrors;
        // The types are collected in the order of arrival because the order is part of the check:
        // the validation error gives the reason before the general failure.
        for (const NotificationRecord& o : r.oSink.m_aRecords) {
            if (o.dwCode == EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR) {
                aErrors.push_back(ErrorRecord(o).desc.InitCmdErrDesc.EErrorType);
            }
        }
        const std::vector<EC_T_INITCMD_ERR_TYPE> aExpected =
            c.bAccepted ? std::vector<EC_T_INITCMD_ERR_TYPE>()
                        : std::vector<EC_T_INITCMD_ERR_TYPE>({eInitCmdErr_VALIDATION_ERR, eInitCmdErr_FAILED});
        EXPECT_EQ(aExpected, aErrors);
    }
}

namespace {

/* the application's answers, in order, and the commands it was asked about */
struct CallbackScript
{
    std::vector<EC_T_COE_INITCMD_CALLBACK_RESULT> aAnswers;
    // Its length is also the position in aAnswers, so it grows by exactly one per call.
    std::vector<EC_T_WORD>                        aAsked;
    // Runs parallel to aAsked and lets a test measure the pause between two questions about the
    // same command.
    std::vector<EC_T_DWORD>                       aAtMsec;
    // Must be set before the callback is installed, which reads the counter without a check.
    CZentrel*                                     pMaster = nullptr;
};

// Gives the scripted answers one by one and notes when it was asked about which index.
EC_T_COE_INITCMD_CALLBACK_RESULT ScriptedCallback(EC_T_VOID* pvParm, EC_T_DWORD, EC_T_DWORD, EC_T_WORD wIndex, EC_T_BYTE,
                                                  EC_T_DWORD, EC_T_BYTE*)
{
    CallbackScript* p = (CallbackScript*)pvParm;
    // The answer is picked before the call is recorded, so the first call reads entry 0. Once the
    // script is used up the answer is to send, so that a call too many shows in aAsked and does
    // not hang the transition.
    EC_T_COE_INITCMD_CALLBACK_RESULT e =
        (p->aAsked.size() < p->aAnswers.size()) ? p->aAnswers[p->aAsked.size()] : eCoeInitCmdCallbackResult_Send;
    p->aAsked.push_back(wIndex);
    p->aAtMsec.push_back(p->pMaster->m_dwMsecCounter);
    return e;
}

} // namespace

// Two commands and four answers: the first command uses up the skip, the second is asked about
// three times, as busy means asking again after the retry time. A skipped command does not stop
// the transition.
TEST(MailboxInitCmd, TheApplicationsCallbackSkipsSendsOrPutsOffEachOfItsCommands)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    std::vector<EC_T_BYTE>          a1 = {1}, a2 = {1};
    EC_T_ADD_COE_INITCMD_DESC_ENTRY ae[] = {
        CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, 0x8000, 1, a1, "skipped"),
        CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, 0x8010, 1, a2, "busy twice"),
    };
    ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(ae, 2));
    CallbackScript oScript;
    oScript.pMaster  = r.pMaster;
    oScript.aAnswers = {eCoeInitCmdCallbackResult_Skip, eCoeInitCmdCallbackResult_Busy, eCoeInitCmdCallbackResult_Busy,
                        eCoeInitCmdCallbackResult_Send};
    r.pMaster->m_pfnSlaveCoeInitCmdCallback    = &ScriptedCallback;
    r.pMaster->m_pvSlaveCoeInitCmdCallbackParm = &oScript;
    const size_t nFrom = r.ToSafeop();
    EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
    /* only the application's commands are offered: the skipped one, then the other until it may go */
    EXPECT_EQ((std::vector<EC_T_WORD>{0x8000, 0x8010, 0x8010, 0x8010}), oScript.aAsked);
    const EC_T_DWORD dwRetry = r.pMaster->m_FeatureField.dwInitCmdRetryTimeout;
    // Entries 1 to 3 are the same command, so only the gaps between those are retries; from the
    // skipped command to the next no pause is required.
    EXPECT_GE(oScript.aAtMsec[2] - oScript.aAtMsec[1], dwRetry);
    EXPECT_GE(oScript.aAtMsec[3] - oScript.aAtMsec[2], dwRetry);
    std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
    ASSERT_EQ(8u, aWrites.size());
    EXPECT_EQ(0x8010, SdoIndex(aWrites[7]));
    // The simulated object still has its initial value, which the download of 1 would have
    // changed.
    EXPECT_EQ((std::vector<uint8_t>{0}), r.Od().Value(0x8000, 1)) << "never sent";
    // oScript goes out of scope before the rig does, so the master must not keep a callback that
    // points to it.
    r.pMaster->m_pfnSlaveCoeInitCmdCallback = nullptr;
}

// Covers what is checked when a command is added: a comment that fills its array without a
// terminator, a running transition, and a slave that has no mailbox.
TEST(MailboxInitCmd, RunTimeCommandsAreRefusedWhileATransitionRunsAndTheirCommentIsReadWithinItsArray)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    std::vector<EC_T_BYTE>          aData = {7};
    EC_T_ADD_COE_INITCMD_DESC_ENTRY e     = CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_DOWNLOAD, 0x8000, 1, aData, "");
    memset(e.szComment, 'c', sizeof(e.szComment)); /* not terminated */
    ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(&e, 1));
    const EcMailboxCmdDesc* pCmd = r.pSlave->m_ppCoeInitCmds[0];
    // The stored comment is one byte longer than the array, room for the terminator the caller did
    // not give.
    EXPECT_EQ(sizeof(e.szComment) + 1, EcMbxCmdGetCmtLen(pCmd));
    EXPECT_EQ(std::string(sizeof(e.szComment), 'c'), std::string(EcMbxCmdComment(pCmd)));
    // The stored data begins with the SDO header, so one byte of data is counted as that header
    // plus one.
    EXPECT_EQ(1u + EC_SDO_HDR_LEN, EcMbxCmdGetDataLen(pCmd));

    r.pSlave->m_wMbxInitCmdsCurrent = 0; /* as while a transition runs */
    EXPECT_EQ(EC_E_INVALIDSTATE, r.pSlave->AddCoeInitCmds(&e, 1));
    // Back to idle before the real transition below, which would otherwise find a command that was
    // not started.
    r.pSlave->m_wMbxInitCmdsCurrent = EC_SLAVE_NO_INITCMD;
    EXPECT_EQ(EC_E_NOTSUPPORTED, r.Slave(1001)->AddCoeInitCmds(&e, 1)) << "a slave without mailbox";
    r.ToSafeop();
    EXPECT_EQ((std::vector<uint8_t>{7}), r.Od().Value(0x8000, 1));
}

// The slave is switched off in the middle of a command. The transition must be closed because the
// slave is gone, not by the command's time-out, and nothing may stay marked as running or on its
// way.
TEST(MailboxInitCmd, ASlaveThatLeavesWhileItsCommandRunsEndsItsTransitionAndIsNotTimedOut)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    // Without an answer the first command stays current, which gives the test the time to switch
    // the slave off.
    r.Knobs().bNoAnswer = true;
    r.Request(eEcatState_SAFEOP);
    for (int i = 0; (i < 200) && (r.pSlave->m_wMbxInitCmdsCurrent == EC_SLAVE_NO_INITCMD); i++) {
        r.Job();
    }
    ASSERT_EQ(0, r.pSlave->m_wMbxInitCmdsCurrent);
    /* the interface scans the bus on the topology change */
    r.pSegment->SetPower(C_nEl4132, false);
    r.Jobs(3);
    r.Scan();
    r.Drive(3000);
    EXPECT_NE(ePRESENT, r.pSlave->m_ePresenceOnBus);
    EXPECT_EQ(EC_SLAVE_NO_INITCMD, r.pSlave->m_wMbxInitCmdsCurrent);
    EXPECT_FALSE(r.pSlave->AreInitCmdsActive());
    EXPECT_FALSE(r.pSlave->m_oSendPath.IsWriteOnItsWay());
    // Twice the 1000 ms default time-out, so that a timer still running for the command would have
    // fired by now.
    r.Jobs(2000);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT));
    EXPECT_TRUE(r.pMaster->m_bStateMachIsStable);
}

// Hands hand-made answers straight to the response handler, without the bus, to cover contents the
// simulated slave would not send. Lengths claimed inside the message must not be believed beyond
// the bytes that arrived, and a message that is no answer to the command must not end it.
TEST(MailboxInitCmd, AnswersAreReadWithinTheReceivedMailboxAndWrongOnesLeaveTheCommandRunning)
{
    struct Case
    {
        const char*            szCase;
        std::vector<EC_T_BYTE> aAnswer;  /* CoE header on; the mailbox length is its size */
        EC_T_DWORD             dwResult; /* reported for the command; 1: nothing reported */
        size_t                 nReported;
    };
    // Marks the cases in which no report is expected; it is not compared with a result.
    const EC_T_DWORD C_dwNone = 1;
    // The second byte is the CoE type in its high half: 3 for an SDO response, 2 for a request.
    // 0x41 is an upload response with its size in the next field, here 0xE8, 3 = 1000. 0x43 is
    // expedited with 4 bytes, and 0x4B has 2 of the 4 unused.
    const Case       aCases[] = {
        {"upload response, normal, size 1000 but 4 bytes there", {0, 0x30, 0x41, 0x18, 0x10, 1, 0xE8, 3, 0, 0, 2, 0, 0, 0},
         EC_E_NOERROR, 4},
        {"the same with 3 bytes there, which differ", {0, 0x30, 0x41, 0x18, 0x10, 1, 0xE8, 3, 0, 0, 2, 1, 0},
         EC_E_INVALIDDATA, 3},
        {"upload response, normal, nothing behind the header", {0, 0x30, 0x41, 0x18, 0x10, 1, 0xE8, 3, 0, 0}, EC_E_NOERROR, 0},
        {"expedited, 2 bytes: fewer than the command's", {0, 0x30, 0x4B, 0x18, 0x10, 1, 2, 0, 0, 0}, EC_E_NOERROR, 2},
        {"expedited, 4 bytes, another value", {0, 0x30, 0x43, 0x18, 0x10, 1, 9, 0, 0, 0}, EC_E_INVALIDDATA, 4},
        {"no SDO header", {0, 0x30, 0x43, 0x18}, C_dwNone, 0},
        {"a response the master never asks for (upload segment)", {0, 0x30, 0x00, 0x18, 0x10, 1, 0, 0, 0, 0}, C_dwNone, 0},
        {"an SDO request of the slave that is no answer", {0, 0x20, 0xA0, 0x18, 0x10, 1, 0, 0, 0, 0}, C_dwNone, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCase);
        InitCmdRig r;
        ASSERT_NE(nullptr, r.pSlave);
        // The value the answers are checked against: 2, 1, 0 differs in its second byte, while 2,
        // 0 agrees as far as it goes.
        std::vector<EC_T_BYTE>          aData = {2, 0, 0, 0};
        EC_T_ADD_COE_INITCMD_DESC_ENTRY e = CoeCmd(EC_TRANSITION_P_S, SDO_CCS_INITIATE_UPLOAD, 0x1018, 1, aData, "vendor");
        ASSERT_EQ(EC_E_NOERROR, r.pSlave->AddCoeInitCmds(&e, 1));
        /* as while the command's transition runs */
        r.pSlave->m_wMbxInitCmdsCurrent = r.pSlave->m_wMbxInitCmdsCount;
        // The index into the ENI's list stands at its end, so the current command is the one in
        // the application's list, at 0.
        r.pSlave->m_wCoeInitCmdsCurrent = 0;
        r.pSlave->m_wActTransition      = EC_TRANSITION_P_S;
        /* exactly the received bytes: a read beyond them is caught */
        std::vector<EC_T_BYTE> aMbx(ETHERCAT_MBOX_HEADER_LEN + c.aAnswer.size());
        std::copy(c.aAnswer.begin(), c.aAnswer.end(), aMbx.begin() + ETHERCAT_MBOX_HEADER_LEN);
        ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)aMbx.data();
        // The mailbox length gives the bytes really there, which the handler has to prefer to the
        // 1000 in the SDO header.
        EcMbxHdrSetLength(pMbx, (EC_T_WORD)c.aAnswer.size());
        EcMbxHdrSetType(pMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
        r.pSlave->ProcessCoEInitCmdResponse(pMbx);
        if (c.dwResult == C_dwNone) {
            EXPECT_EQ(0u, r.CoeInitCmds());
            EXPECT_EQ(0, r.pSlave->m_wCoeInitCmdsCurrent) << "still the current command";
            continue;
        }
        ASSERT_EQ(1u, r.CoeInitCmds());
        const NotificationRecord& oRec = *r.LastCoeInitCmd();
        EXPECT_EQ(c.dwResult, (EC_T_DWORD)CoeInitCmdRecord(oRec).dwErrorCode);
        EXPECT_EQ(c.nReported, oRec.aPointedData.size());
    }
}

// An init command may not start while a CoE request of the application is pending. The test fakes
// such a request between two commands, holds it longer than a command's time-out, then releases it
// and expects the list to go on where it stopped.
TEST(MailboxInitCmd, AStartPutOffWhileARequestIsInProgressIsTakenUpAfterTheRetryTime)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    ASSERT_NE(nullptr, r.pSlave->m_pCoEDesc);
    r.Request(eEcatState_SAFEOP);
    for (int i = 0; (i < 200) && (r.pSlave->m_wMbxInitCmdsCurrent != 2); i++) {
        r.Job();
    }
    ASSERT_EQ(2, r.pSlave->m_wMbxInitCmdsCurrent);
    /* a CoE request of the application runs when the third command's answer comes (its transfer without a
     * time-out, so that it stays for as long as the test holds it) */
    MbxTransfer oAppTfer(r.pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                         EC_MAILBOX_CMD_UPLOAD, {}, 4);
    ECMBSLAVE_COE_CMD_DESC& cur = r.pSlave->m_pCoEDesc->CurrPendCoeMbxCmdDesc;
    // The command is set before the flag and the flag is cleared first at the end, so the
    // descriptor is not marked valid without a command behind it.
    cur.pCurrPendQueuedMbxCmd   = oAppTfer.Cmd();
    cur.bIsValid                = EC_TRUE;
    for (int i = 0; (i < 200) && !r.pSlave->m_bMbxInitCmdsDeferred; i++) {
        r.Job();
    }
    ASSERT_TRUE(r.pSlave->m_bMbxInitCmdsDeferred);
    // Index 2 is the command already answered; it moves on only when the next one can start.
    EXPECT_EQ(2, r.pSlave->m_wMbxInitCmdsCurrent) << "the next command waits";
    // Longer than the 1000 ms default time-out, so a deferred start that was still timed as a
    // running command would be noticed.
    r.Jobs(1500);
    EXPECT_EQ(2, r.pSlave->m_wMbxInitCmdsCurrent) << "and is neither timed out nor repeated";
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT));
    cur.bIsValid              = EC_FALSE;
    // The transfer is a local of this test, so the endpoint must drop its pointer before the test
    // ends.
    cur.pCurrPendQueuedMbxCmd = nullptr;
    EXPECT_LT(r.Drive(3000), 3000u);
    EXPECT_EQ(eEcatState_SAFEOP, r.pSlave->m_wCurrStateMachDevState);
    // A repeat of the third command after the pause would make eight.
    EXPECT_EQ(7u, r.CoeInitCmds()) << "each command once";
}

namespace {

/* a mailbox init command record of the ENI's kind for PREOP to SAFEOP: protocol header and data, then the comment */
std::vector<EC_T_BYTE> MbxInitCmdRecord(EC_T_WORD wProtocol, const std::vector<EC_T_BYTE>& aPayload)
{
    const std::string      oComment = "other protocol";
    // One byte more than the contents, left zero, ends the comment as a string.
    std::vector<EC_T_BYTE> a(EC_MBXINITCMD_HDR_LEN + aPayload.size() + oComment.size() + 1, 0);
    EcSetWord(&a[0], EC_TRANSITION_P_S);
    EcSetWord(&a[2], wProtocol);
    // The fields of the record header: transition at 0, protocol at 2, data length at 4 as a
    // double word, and comment length at 8, which leaves out the terminator and is 14 here.
    EcSetDword(&a[4], (EC_T_DWORD)aPayload.size());
    EcSetWord(&a[8], (EC_T_WORD)oComment.size());
    std::copy(aPayload.begin(), aPayload.end(), a.begin() + EC_MBXINITCMD_HDR_LEN);
    std::copy(oComment.begin(), oComment.end(), a.begin() + EC_MBXINITCMD_HDR_LEN + aPayload.size());
    return a;
}

std::vector<EC_T_BYTE> SoeWrite(EC_T_BYTE byOpCode, size_t nData)
{
    // A SoE header of four bytes: operation code, flags with 0x40 set, and IDN 0x1234 with its low
    // byte first. The tests use it for other operation codes than write too. The data counts up
    // from 0, so a fragment shows by its first byte where it begins.
    std::vector<EC_T_BYTE> a = {byOpCode, 0x40, 0x34, 0x12};
    for (size_t i = 0; i < nData; i++) {
        a.push_back((EC_T_BYTE)i);
    }
    return a;
}

std::vector<EC_T_BYTE> AoeRequest(EC_T_WORD wCmdId, size_t nData)
{
    // Everything not set below stays 0xEE, header and data alike, so that a message that went out
    // can be recognised by its first byte.
    std::vector<EC_T_BYTE> a(EC_AOE_HDR_LEN_BYTES + nData, 0xEE);
    EcSetWord(&a[16], wCmdId);
    EcSetDword(&a[20], (EC_T_DWORD)nData);
    EcSetDword(&a[28], 0x11111111); /* replaced by the slave's next AoE invoke id */
    return a;
}

} // namespace

// The slave carries one command of another protocol at a time. One that can be sent is checked by
// its first bytes; one that cannot must fail the transition at once without a write. Both end in
// PREOP, and the time taken tells them apart.
TEST(MailboxInitCmd, SoeAndAoeCommandsGoOutAsFarAsTheyCanAndOnesTheSlaveCouldNeverTakeFailAtOnce)
{
    struct Case
    {
        const char*            szCase;
        EC_T_WORD              wProtocol;
        std::vector<EC_T_BYTE> aPayload;
        std::vector<EC_T_BYTE> aFirstBytes; /* of the message written, from its mailbox header; empty: none written */
    };
    // Byte 5 holds the type in its low half and the counter, 1 for the first message, in its high
    // half. A SoE fragment holds 128 - 6 - 4 = 118 bytes, hence length 122, and operation code 3
    // with the incomplete flag 0x08 gives 0x0B. The large AoE command needs 32 + 100 = 132 bytes
    // behind a mailbox header that leaves 122.
    const Case aCases[] = {
        {"SoE write", ETHERCAT_MBOX_TYPE_SOE, SoeWrite(3, 10), {14, 0, 0, 0, 0, 0x15, 3, 0x40, 0x34, 0x12, 0, 1}},
        /* 118 bytes go first, flagged incomplete, with the count of fragments still to come in the IDN's place */
        {"SoE write in fragments", ETHERCAT_MBOX_TYPE_SOE, SoeWrite(3, 200), {122, 0, 0, 0, 0, 0x15, 0x0B, 0x40, 1, 0, 0, 1}},
        {"SoE read", ETHERCAT_MBOX_TYPE_SOE, SoeWrite(1, 4), {}},
        {"SoE notify", ETHERCAT_MBOX_TYPE_SOE, SoeWrite(5, 4), {}},
        /* the invoke id from the slave's AoE counter */
        {"AoE read", ETHERCAT_MBOX_TYPE_ADS, AoeRequest(2, 4), {36, 0, 0, 0, 0, 0x11, 0xEE}},
        {"AoE write control", ETHERCAT_MBOX_TYPE_ADS, AoeRequest(5, 4), {}},
        {"AoE larger than the mailbox", ETHERCAT_MBOX_TYPE_ADS, AoeRequest(3, 100), {}},
        {"FoE", 4, SoeWrite(3, 4), {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szCase);
        InitCmdRig r;
        ASSERT_NE(nullptr, r.pSlave);
        /* the slave carries this command alone, and an AoE endpoint */
        std::vector<EC_T_BYTE> aRecord = MbxInitCmdRecord(c.wProtocol, c.aPayload);
        r.CarryOnly(aRecord);
        TECMBSLAVE_AOE_DESC oAoe;
        memset(&oAoe, 0, sizeof(oAoe));
        // A start value that differs from the one in the record, so that both its use and its
        // increment can be seen.
        oAoe.dwAoeInvokeId = 5;
        CEcMbxCmdFifo oFifo;
        ASSERT_EQ(EC_E_NOERROR, oFifo.InitInstance(MAX_QUEUED_AOE_CMDS));
        oAoe.pPendMailboxCmdFifo = &oFifo;
        r.pSlave->m_pAoEDesc = &oAoe;
        /* the slave lets go of the endpoint on every way out of this case */
        struct Release
        {
            // Declared after the endpoint and its queue and therefore destroyed before them, so
            // the slave does not hold a pointer to either once they are gone. It also runs when an
            // assertion leaves the test early.
            CEcMbSlave* p;
            ~Release() { p->m_pAoEDesc = nullptr; }
        } oRelease{r.pSlave};

        const EC_T_DWORD dwStart = r.pMaster->m_dwMsecCounter;
        const size_t     nFrom   = r.ToSafeop();
        std::vector<Dgram> aWrites = r.MbxWrites(nFrom);
        /* no answer comes that the master can take (the slave has neither protocol): the transition fails */
        EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
        if (c.aFirstBytes.empty()) {
            EXPECT_TRUE(aWrites.empty());
            EXPECT_LT(r.pMaster->m_dwMsecCounter - dwStart, 100u) << "failed at once, not at its time-out";
            ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
            EXPECT_STREQ("other protocol",
                         ErrorRecord(*r.oSink.Last(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR)).desc.InitCmdErrDesc.szComment);
        } else {
            /* a fragmented command sends its next fragment once the slave's mailbox took the first */
            const bool bFragments = (c.aPayload.size() > 118 + 4) && (c.wProtocol == ETHERCAT_MBOX_TYPE_SOE);
            ASSERT_EQ(bFragments ? 2u : 1u, aWrites.size());
            if (bFragments) {
                // The second fragment carries the remaining 200 - 118 = 82 bytes, so its length is
                // 86. It has counter 2, no incomplete flag, and the IDN back in its place; its
                // data goes on at 118.
                EXPECT_EQ((std::vector<EC_T_BYTE>{86, 0, 0, 0, 0, 0x25, 3, 0x40, 0x34, 0x12, 118, 119}),
                          std::vector<EC_T_BYTE>(aWrites[1].aData.begin(), aWrites[1].aData.begin() + 12));
            }
            ASSERT_GE(aWrites[0].aData.size(), c.aFirstBytes.size());
            EXPECT_EQ(c.aFirstBytes, std::vector<EC_T_BYTE>(aWrites[0].aData.begin(),
                                                             aWrites[0].aData.begin() + c.aFirstBytes.size()));
        }
        if (c.wProtocol == ETHERCAT_MBOX_TYPE_ADS) {
            const bool bSent = !c.aFirstBytes.empty();
            // A command that goes out takes id 5 and leaves 6. The one too large for the mailbox
            // has taken its id before it is refused, so it also leaves 6, while the unsupported
            // write control is refused earlier and leaves 5.
            EXPECT_EQ(bSent ? 6u : (c.aPayload.size() > 100 ? 6u : 5u), oAoe.dwAoeInvokeId);
            if (bSent) {
                // The id of the record, 0x11111111, must have been replaced in the message by the
                // slave's own.
                EXPECT_EQ(5u, EcGetDword(&aWrites[0].aData[ETHERCAT_MBOX_HEADER_LEN + 28]));
            }
        }
    }
}

// Builds a second slave object beside the one on the bus, from a changed copy of its ENI entry,
// and compares the booked memory before and after. The bus takes no part in it.
TEST(MailboxSlaveLifecycle, ASlaveGetsTheProtocolsItsEniDeclaresAndGivesEverythingBackAtOnce)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    /* the EL4132's ENI entry, declaring VoE and EoE besides its CoE */
    EC_T_ENI_SLAVE oEni                 = *r.pSlave->m_pEniSlave;
    // Changes the copy only; the entry the master uses stays as it is.
    oEni.sParm.bVoeSupport              = 1;
    oEni.sParm.bEoeSupport              = 1;
    oEni.sParm.bLogicalStateMBoxPolling = 0;
    EC_T_MEMORY_LOGGER* pLog            = r.pMaster->GetMemLog();
    ASSERT_NE(nullptr, pLog);
    // Taken before the object exists, so that the difference after the block belongs to it alone.
    const EC_T_DWORD dwBooked = (EC_T_DWORD)pLog->nCurrUsage;
    const EC_T_DWORD dwStart  = OsQueryMsecCount();
    {
        CEcMbSlave oSlave(r.pMaster, &oEni, r.pDevice, 0);
        ASSERT_EQ(EC_E_NOERROR, oSlave.InitInstance(r.pMaster, &oEni));
        EXPECT_NE(nullptr, oSlave.m_pCoEDesc);
        EXPECT_NE(nullptr, oSlave.m_pVoEDesc) << "VoE requests are queued like the others";
        EXPECT_EQ(nullptr, oSlave.m_pEoEDesc) << "the EoE endpoint comes with the EoE switch";
        ASSERT_NE(nullptr, oSlave.m_pvVoeMbxTferObj) << "VoE messages of the slave's own have somewhere to go";
        EXPECT_EQ(oSlave.MbxOutLen(), oSlave.m_pvVoeMbxTferObj->MbxTfer.MbxTferDesc.dwMaxDataLen);
        EXPECT_EQ(eMbxTferType_VOE_MBX_READ, oSlave.m_pvVoeMbxTferObj->MbxTfer.eMbxTferType);
        const EC_T_WORD wProtocols = EC_MBX_PROTOCOL_COE | EC_MBX_PROTOCOL_VOE | EC_MBX_PROTOCOL_EOE;
        // The protocol bits follow what the ENI declares, so EoE is set here although its endpoint
        // was not created. Other bits are masked out and not judged.
        EXPECT_EQ(wProtocols, oSlave.m_wSupportedMbxProtocols & wProtocols);
        EXPECT_GT((EC_T_DWORD)pLog->nCurrUsage, dwBooked);
    }
    EXPECT_EQ(dwBooked, (EC_T_DWORD)pLog->nCurrUsage) << "every descriptor and queue booked off";
    // The counter must not have moved at all: neither setup nor teardown may wait, even for a
    // millisecond.
    EXPECT_EQ(dwStart, OsQueryMsecCount()) << "nothing to wait for";
}

// Unlike a command the slave could not take, which fails at once, this one stays current without
// being sent and ends by its time-out.
TEST(MailboxInitCmd, AnEoeCommandWithoutAnEoeEndpointEndsAtItsTimeOut)
{
    /* no EoE switch, so the slave has no EoE endpoint that could send it */
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    std::vector<EC_T_BYTE> aRecord = MbxInitCmdRecord(ETHERCAT_MBOX_TYPE_EOE, {0x02, 0x00, 0x00, 0x00});
    r.CarryOnly(aRecord);
    ASSERT_EQ(nullptr, r.pSlave->m_pEoEDesc);

    const EC_T_DWORD dwStart = r.pMaster->m_dwMsecCounter;
    const size_t     nFrom   = r.ToSafeop();
    EXPECT_TRUE(r.MbxWrites(nFrom).empty());
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState);
    // The record gives no time-out of its own, so the default of 1000 ms applies here as well.
    EXPECT_GE(r.pMaster->m_dwMsecCounter - dwStart, 1000u);
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT));
    EXPECT_TRUE(r.Logged("Mbx InitCmd [Num 0 of 1]: PS: EOE"));
}

// The current command is a SoE write when a CoE message comes in that would accept a CoE download.
// The protocol has to be compared before the answer is credited, or the transition would go on
// with a command that was not answered.
TEST(MailboxInitCmd, ACoeAnswerIsNotTakenForACommandOfAnotherProtocol)
{
    InitCmdRig r;
    ASSERT_NE(nullptr, r.pSlave);
    std::vector<EC_T_BYTE> aRecord = MbxInitCmdRecord(ETHERCAT_MBOX_TYPE_SOE, SoeWrite(3, 10));
    r.CarryOnly(aRecord);
    /* the slave's application takes no request: what comes back is the test's */
    r.pSegment->Slave(C_nEl4132).SetMailboxHandler(nullptr);
    const size_t nFrom = r.pTap->m_aSent.size();
    r.Request(eEcatState_SAFEOP);
    // The message may be posted only once the SoE write is out, because before that there is no
    // running command it could be mistaken for an answer to.
    for (int i = 0; (i < 500) && r.MbxWrites(nFrom).empty(); i++) {
        r.Job();
    }
    ASSERT_EQ(1u, r.MbxWrites(nFrom).size()) << "the SoE write";
    /* an SDO request of the slave (command specifier 1) accepts a CoE command, never this one */
    r.pSegment->Slave(C_nEl4132).PostMailbox(
        {10, 0, 0, 0, 0, ETHERCAT_MBOX_TYPE_CANOPEN, 0x00, 0x20, 0x20, 0x00, 0x20, 0, 0, 0, 0, 0});
    r.Drive(3000);
    // A wrongly accepted message would show as a CoE report or as a slave in SAFEOP, so both are
    // checked.
    EXPECT_EQ(0u, r.CoeInitCmds());
    EXPECT_EQ(eEcatState_PREOP, r.pSlave->m_wCurrStateMachDevState) << "the SoE command ended at its time-out";
}
