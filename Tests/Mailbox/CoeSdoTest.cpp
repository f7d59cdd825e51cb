/* SDO transfers of the CoE client against the simulated EL4132 through the ICSS driver, in lockstep: every
 * kind and size with its data and messages, aborts both ways, time-outs, retries and lying lengths */
#include "CoeBusFixture.h"

#include "EcError.h"
#include "EcNotifyCodes.h"
#include "EcText.h"

#include <random>

namespace {

/* bytes 0, 1, 2, ... of that length */
std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed = 0)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        // The step of 7 is odd, so modulo 256 the values repeat only after 256 bytes: data shifted
        // by a whole segment of 119 bytes, or by one byte, does not compare equal. With seed 3 the
        // bytes run 3, 10, 17 and so on.
        a[i] = (EC_T_BYTE)(i * 7 + bySeed);
    }
    return a;
}

/* a receive mailbox of 128 bytes: 112 data bytes in an initiate download, 119 in a segment */
const EC_T_DWORD C_dwM = C_dwCoeMbxLen - 16;

} // namespace

// Each length is chosen at an edge where the message layout changes. The test checks the value the
// dictionary holds afterwards and also the messages on the wire, because a value can arrive whole
// although a command byte or a mailbox length was wrong.
TEST_F(CoeBus, DownloadsOfEverySizeArriveWithTheirMessages)
{
    struct Case
    {
        EC_T_DWORD dwLen;
        // In an expedited download bits 2 and 3 hold the number of unused data bytes: 1 byte
        // leaves 3 unused, so 0x23 + (3 << 2) = 0x2F. 0x21 is a normal download with its size
        // indicated.
        EC_T_BYTE  byFirstCmd;
        // Counts 2 bytes of CoE header and 8 of SDO header, then the data behind them: 10 for an
        // expedited download, 10 + 5 = 15 for five bytes, and at most 10 + 112 = 122, which is the
        // mailbox of 128 less its own header of 6.
        EC_T_WORD  wFirstMbxLen;
        size_t     nSegments;
        // Bit 0 marks the last segment, bits 1 to 3 count the unused bytes of the seven that a
        // segment holds at least, and bit 4 is the toggle. One byte in a second segment gives 1 +
        // (6 << 1) + 0x10 = 0x1D.
        EC_T_BYTE  byLastCmd; /* of the last segment */
        // A segment counts 2 bytes of CoE header, 1 command byte and at least 7 data bytes, so it
        // never goes below 10; 8 data bytes make 11.
        EC_T_WORD  wLastMbxLen;
    };
    // The last row traced: 1000 - 112 leaves 888 bytes, which is seven segments of 119 and one of
    // 55. The eighth segment has the toggle set, being the second of its pair, and no unused
    // bytes, so its command is 0x11 and its mailbox length 3 + 55 = 58.
    const Case aCases[] = {
        {0, 0x22, 10, 0, 0, 0},           /* expedited, size not indicated, empty data field */
        {1, 0x2F, 10, 0, 0, 0},           /* expedited, n = 3 */
        {2, 0x2B, 10, 0, 0, 0},
        {3, 0x27, 10, 0, 0, 0},
        {4, 0x23, 10, 0, 0, 0},
        {5, 0x21, 15, 0, 0, 0},           /* normal */
        {C_dwM, 0x21, 122, 0, 0, 0},      /* fills the mailbox */
        {C_dwM + 1, 0x21, 122, 1, 0x0D, 10},      /* one more byte: a segment of 1, n = 6, last */
        {C_dwM + 7, 0x21, 122, 1, 0x01, 10},      /* a segment of exactly 7: n = 0, nothing behind the header */
        {C_dwM + 8, 0x21, 122, 1, 0x01, 11},
        {C_dwM + 119, 0x21, 122, 1, 0x01, 122},   /* one full segment */
        {C_dwM + 120, 0x21, 122, 2, 0x1D, 10},    /* a full one, then one byte with the toggle set */
        {1000, 0x21, 122, 8, 0x11, 58},           /* an odd last segment after seven, toggle alternating */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwLen);
        const std::vector<EC_T_BYTE> aData = Pattern(c.dwLen, (EC_T_BYTE)c.dwLen);
        // The tap keeps the datagrams of all cases, so the count before the transfer is the mark
        // from which this case's own messages are read.
        const size_t                 nSent = r.pTap->m_aSent.size();
        auto                         t     = Sdo(false, C_wBlob, 0, aData, 0);
        const MbxCompletion*         pDone = Run(*t);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
        EXPECT_EQ(aData, pDone->aData); /* a download reports its own data */
        EXPECT_EQ(aData, pOd->Value(C_wBlob, 0));
        const std::vector<CoeMsg> aMsgs = CoeWrites(nSent);
        ASSERT_EQ(1 + c.nSegments, aMsgs.size());
        EXPECT_EQ(c.byFirstCmd, aMsgs[0].Cmd());
        EXPECT_EQ(c.wFirstMbxLen, aMsgs[0].wMbxLen);
        EXPECT_EQ(0x2000, EcGetWord(aMsgs[0].aBody.data())); /* service 2, number 0 */
        // The body starts with the CoE header of two bytes, then comes the command byte, so the
        // index stands at offset 3, low byte first.
        EXPECT_EQ(C_wBlob, EcGetWord(&aMsgs[0].aBody[3]));
        for (size_t i = 1; i < aMsgs.size(); i++) {
            EXPECT_EQ(((i - 1) & 1) ? SDO_HDR_TOGGLE : 0, aMsgs[i].Cmd() & SDO_HDR_TOGGLE) << i; /* first: 0 */
        }
        if (c.nSegments != 0) {
            EXPECT_EQ(c.byLastCmd, aMsgs.back().Cmd());
            EXPECT_EQ(c.wLastMbxLen, aMsgs.back().wMbxLen);
        }
    }
    // The statistic counts transfers and not messages: the 13 rows send 27 messages between them,
    // yet the total is 13. A further download in this test, even a successful one, would change
    // it.
    EXPECT_EQ(sizeof(aCases) / sizeof(aCases[0]), r.pMaster->m_MailboxStatistics[eMbxStatistics_CoE].Write.Cnt.dwTotal);
}

// The lengths sit on both sides of each edge: 4 and 5 between expedited and normal, 112 and 113
// between one message and segments, 231 = 112 + 119 and 232 between one segment and two.
TEST_F(CoeBus, UploadsOfEverySizeBringTheObject)
{
    const EC_T_DWORD adwLens[] = {1, 2, 3, 4, 5, C_dwM, C_dwM + 1, C_dwM + 7, 231, 232, 1000, 1999};
    for (EC_T_DWORD dwLen : adwLens) {
        SCOPED_TRACE(dwLen);
        const std::vector<EC_T_BYTE> aValue = Pattern(dwLen, 3);
        ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, aValue));
        const size_t         nSent = r.pTap->m_aSent.size();
        // The buffer of 2000 bytes is larger than every object here, so the length of the reported
        // data has to come from the slave's answer and not from the buffer.
        auto                 t     = Sdo(true, C_wBlob, 0, {}, 2000);
        const MbxCompletion* pDone = Run(*t);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
        EXPECT_EQ(aValue, pDone->aData);
        /* the initiate request, then one segment request per segment, the toggle alternating from 0 */
        const std::vector<CoeMsg> aMsgs = CoeWrites(nSent);
        // Needed before the first element is read below; an expectation that carries on would
        // index an empty vector.
        ASSERT_LE(1u, aMsgs.size());
        EXPECT_EQ(0x40, aMsgs[0].Cmd());
        for (size_t i = 1; i < aMsgs.size(); i++) {
            // 0x60 is the request for an upload segment. The first segment request carries toggle
            // 0, so with i = 1 the byte is 0x60 and with i = 2 it is 0x70.
            EXPECT_EQ((EC_T_BYTE)(0x60 | (((i - 1) & 1) ? SDO_HDR_TOGGLE : 0)), aMsgs[i].Cmd()) << i;
            EXPECT_EQ(10, aMsgs[i].wMbxLen);
        }
        // Up to 112 bytes come with the answer to the initiate request, so any segment request for
        // such an object would be one too many, and a larger object needs at least one.
        EXPECT_EQ(dwLen > C_dwM, aMsgs.size() > 1);
    }
}

TEST_F(CoeBus, CompleteAccessReadsAndWritesTheWholeObject)
{
    /* the identity object from subindex 0 on: subindex 0 in 16 bits, then its four values */
    std::vector<EC_T_BYTE> aIdentity = {4, 0};
    // The expected image is built from the dictionary's own values in ascending order of subindex,
    // so the test does not depend on what the identity of the simulated slave is.
    for (EC_T_BYTE bySub = 1; bySub <= 4; bySub++) {
        const std::vector<EC_T_BYTE> a = pOd->Value(0x1018, bySub);
        aIdentity.insert(aIdentity.end(), a.begin(), a.end());
    }
    const size_t         nSent = r.pTap->m_aSent.size();
    auto                 up    = Sdo(true, 0x1018, 0, {}, 64, true);
    const MbxCompletion* pUp   = Run(*up);
    ASSERT_NE(nullptr, pUp);
    EXPECT_EQ(EC_E_NOERROR, pUp->dwResult);
    EXPECT_EQ(aIdentity, pUp->aData);
    EXPECT_EQ(0x50, CoeWrites(nSent)[0].Cmd()); /* initiate upload with complete access */

    const std::vector<EC_T_BYTE> aValues = Pattern(12, 1);
    // Starting at subindex 1 leaves the 16 bits of subindex 0 out of the data, so the 12 bytes are
    // just the three values of four bytes: subindex 2 gets bytes 4 to 7.
    auto                         down    = Sdo(false, C_wArray, 1, aValues, 0, true);
    const MbxCompletion*         pDown   = Run(*down);
    ASSERT_NE(nullptr, pDown);
    EXPECT_EQ(EC_E_NOERROR, pDown->dwResult);
    for (EC_T_BYTE bySub = 1; bySub <= 3; bySub++) {
        EXPECT_EQ(std::vector<EC_T_BYTE>(aValues.begin() + 4 * (bySub - 1), aValues.begin() + 4 * bySub),
                  pOd->Value(C_wArray, bySub));
    }
}

// The slave is made to refuse with each code in both directions. The code must be mapped to its
// own result and text, with an unlisted one such as 0x12345678 falling to the unknown error, and
// the master must stay silent, since an abort already ends the transfer on both sides.
TEST_F(CoeBus, AnAbortOfTheSlaveEndsTheTransferWithItsCodeAndText)
{
    struct Case
    {
        EC_T_DWORD  dwAbort, dwResult;
        const char* szText;
    };
    const Case aCases[] = {
        {0x05030000, EC_E_SDO_ABORTCODE_TOGGLE, "ERROR SDO: Toggle bit not alternated"},
        {0x05040000, EC_E_SDO_ABORTCODE_TIMEOUT, "ERROR SDO: SDO protocol time-out"},
        {0x06010000, EC_E_SDO_ABORTCODE_ACCESS, "ERROR SDO: Unsupported access to an object"},
        {0x06010002, EC_E_SDO_ABORTCODE_READONLY, "ERROR SDO: Attempt to write a read only object"},
        {0x06020000, EC_E_SDO_ABORTCODE_INDEX, "ERROR SDO: Object does not exist in object dictionary"},
        {0x06070010, EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH,
         "ERROR SDO: Data type does not match, length of service parameter does not match"},
        {0x06070012, EC_E_SDO_ABORTCODE_DATA_LENGTH_TOO_HIGH, "ERROR SDO: Data type does not match, service parameter too long"},
        {0x06090011, EC_E_SDO_ABORTCODE_OFFSET, "ERROR SDO: Sub-index does not exist"},
        {0x06090030, EC_E_SDO_ABORTCODE_VALUE_RANGE, "ERROR SDO: Write access - Parameter value out of range"},
        {0x06090031, EC_E_SDO_ABORTCODE_VALUE_TOO_HIGH, "ERROR SDO: Write access - Parameter value out of high limit"},
        {0x08000000, EC_E_SDO_ABORTCODE_GENERAL, "ERROR SDO: General error"},
        {0x08000020, EC_E_SDO_ABORTCODE_TRANSFER, "ERROR SDO: Unable to transfer or store data to application"},
        {0x08000022, EC_E_SDO_ABORTCODE_TRANSFER_DEVICE_STATE,
         "ERROR SDO: Unable to transfer or store data to application because of present device state"},
        {0x12345678, EC_E_SDO_ABORTCODE_UNKNOWN, "ERROR SDO: Unknown code"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.dwAbort));
        pServer->Knobs().dwAbortCode = c.dwAbort;
        for (bool bUpload : {true, false}) {
            const size_t         nSent = r.pTap->m_aSent.size();
            auto                 t     = Sdo(bUpload, 0x1018, 1, {1, 2, 3, 4}, 4);
            const MbxCompletion* pDone = Run(*t);
            ASSERT_NE(nullptr, pDone);
            EXPECT_EQ(c.dwResult, pDone->dwResult);
            EXPECT_STREQ(c.szText, EcErrorText(pDone->dwResult));
            EXPECT_TRUE(AbortsSent(nSent).empty()); /* never answered with an abort */
        }
    }
    /* a real refusal of the dictionary */
    pServer->Knobs().dwAbortCode = 0;
    // With the forced code back at 0 the refusal comes from the object itself, which is read only.
    // The log prints the code in hex without its leading zero, hence 0x6010002 for 0x06010002.
    auto                 t     = Sdo(false, 0x1018, 1, {1, 2, 3, 4}, 4);
    const MbxCompletion* pDone = Run(*t);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_READONLY, pDone->dwResult);
    EXPECT_TRUE(r.Logged("SDO Abort Code=0x6010002"));
}

// Each failing row has a buffer one byte short. The slave is told only in the segmented case,
// because there it still waits for segment requests; an expedited or a normal answer has already
// completed the transfer on its side.
TEST_F(CoeBus, SizesThatDoNotFitTheBufferFailAndTellTheSlaveWhenItWaits)
{
    struct Case
    {
        EC_T_DWORD dwLen, dwBuf, dwResult;
        // 500 bytes exceed the 112 of the first answer, so the complete size announced there
        // already shows that 499 are not enough, and the abort goes out in place of the first
        // segment request.
        bool       bAbort; /* 0x06070012 sent to the slave */
    };
    const Case aCases[] = {
        {4, 3, EC_E_INVALIDSIZE, false},           /* expedited, too much */
        {50, 49, EC_E_INVALIDSIZE, false},         /* normal, all in one message */
        {500, 499, EC_E_INVALIDSIZE, true},        /* segmented: announced too big */
        {4, 4, EC_E_NOERROR, false},
        {500, 500, EC_E_NOERROR, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwLen);
        ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, Pattern(c.dwLen)));
        const size_t         nSent = r.pTap->m_aSent.size();
        auto                 t     = Sdo(true, C_wBlob, 0, {}, c.dwBuf);
        const MbxCompletion* pDone = Run(*t, 12000);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(c.dwResult, pDone->dwResult);
        EXPECT_EQ(c.bAbort ? std::vector<EC_T_DWORD>{0x06070012} : std::vector<EC_T_DWORD>{}, AbortsSent(nSent));
    }
}

TEST_F(CoeBus, AToggleErrorAbortsTheUploadAndReportsAtOnce)
{
    // The object must be longer than 112 bytes, as only segments carry a toggle that can be wrong.
    ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, Pattern(500)));
    pServer->Knobs().bWrongToggle = true;
    const size_t         nSent = r.pTap->m_aSent.size();
    auto                 t     = Sdo(true, C_wBlob, 0, {}, 500);
    // A hundred cycles are far less than the transfer's time-out, so a result within them can only
    // come from the toggle check itself.
    const MbxCompletion* pDone = Run(*t, 100);
    ASSERT_NE(nullptr, pDone) << "the abort does not hold the result back";
    EXPECT_EQ(EC_E_SDO_ABORTCODE_TOGGLE, pDone->dwResult);
    EXPECT_EQ(std::vector<EC_T_DWORD>{0x05030000}, AbortsSent(nSent));
    /* the next transfer goes through */
    pServer->Knobs().bWrongToggle = false;
    auto next = Sdo(true, C_wBlob, 0, {}, 500);
    ASSERT_NE(nullptr, Run(*next));
    EXPECT_EQ(EC_E_NOERROR, r.aCompletions.back().dwResult);
    // The mark was taken before the failed upload, so this count covers both transfers: the one
    // abort is the first transfer's, and the second sent none.
    EXPECT_EQ(1u, AbortsSent(nSent).size());
}

TEST_F(CoeBus, ATransferTheSlaveNeverAnswersTimesOutInTimeAndTheSlaveIsTold)
{
    pServer->Knobs().bNoAnswer = true;
    const size_t         nSent = r.pTap->m_aSent.size();
    auto                 t     = Sdo(true, 0x1018, 1, {}, 4);
    const MbxCompletion* pDone = Run(*t, C_dwTransferTimeoutMs + 1);
    ASSERT_NE(nullptr, pDone) << "ended by its own time-out";
    EXPECT_EQ(EC_E_TIMEOUT, pDone->dwResult);
    EXPECT_EQ(std::vector<EC_T_DWORD>{0x05040000}, AbortsSent(nSent));
    EXPECT_TRUE(r.Logged("oTimeout.IsElapsed()"));
    // The slave is still silent here. Further cycles must neither report the ended transfer a
    // second time nor repeat the abort.
    r.Jobs(100);
    EXPECT_EQ(1u, Completions(*t));
    EXPECT_EQ(1u, AbortsSent(nSent).size());
}

TEST_F(CoeBus, TheApplicationsCancelAbortsTheTransfer)
{
    pServer->Knobs().bNoAnswer = true;
    const size_t nSent = r.pTap->m_aSent.size();
    auto         t     = Sdo(false, C_wBlob, 0, Pattern(300), 0);
    // The transfer must still be pending when it is cancelled, which the silent slave ensures; had
    // it ended already, the flag set below would have nothing to cancel.
    EXPECT_EQ(nullptr, Run(*t, 5));
    t->oTfer.bAbort = EC_TRUE;
    // Only the abort message is expected this soon. The completion is looked for after the long
    // run below, and it carries the time-out's result, as the abort carries the time-out's code.
    r.Jobs(5);
    EXPECT_EQ(std::vector<EC_T_DWORD>{0x05040000}, AbortsSent(nSent));
    r.Jobs(10000);
    ASSERT_EQ(1u, Completions(*t));
    EXPECT_EQ(EC_E_TIMEOUT, r.aCompletions.back().dwResult);
}

// Only the datagram is dropped, not the frame, so the write comes back with a working counter of 0
// and the master knows that the slave did not take it. It then repeats the request, and the upload
// succeeds as if nothing had happened.
TEST_F(CoeBus, AWriteTheSlaveDidNotTakeIsSentAgainAfterTheRetryPeriod)
{
    SimFault oNoTake;
    oNoTake.kind     = SimFault::Kind::DropDatagram;
    oNoTake.nCommand = EC_CMD_TYPE_FPWR;
    r.pSegment->AddFault(oNoTake);
    const size_t         nSent = r.pTap->m_aSent.size();
    auto                 t     = Sdo(true, 0x1018, 1, {}, 4);
    const MbxCompletion* pDone = Run(*t);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(pOd->Value(0x1018, 1), pDone->aData);
    const std::vector<Dgram> aWrites = r.SentTo(C_wCoeSlave, nSent);
    std::vector<size_t>      aFrames;
    for (const Dgram& d : aWrites) {
        // 0x1000 is where the slave's receive mailbox starts, so writes to registers such as
        // acknowledges are left out of the count.
        if ((d.byCmd == EC_CMD_TYPE_FPWR) && (d.wAdo == 0x1000)) {
            aFrames.push_back(d.nFrame);
        }
    }
    ASSERT_EQ(2u, aFrames.size()); /* the same request again */
    EXPECT_EQ(2u, CoeWrites(nSent).size());
    // The bodies start behind the mailbox header, so this compares the CoE and SDO part of both
    // messages and says nothing about the header's counter.
    EXPECT_EQ(CoeWrites(nSent)[0].aBody, CoeWrites(nSent)[1].aBody);
}

TEST_F(CoeBus, WritesNeverTakenEndTheTransferWithTheWorkingCounterError)
{
    SimFault oNoTake;
    oNoTake.kind     = SimFault::Kind::DropDatagram;
    oNoTake.nCommand = EC_CMD_TYPE_FPWR;
    // Zero means without limit: the fault holds for every write until it is cleared, whereas the
    // test before relies on the default to drop just one.
    oNoTake.dwTimes  = 0;
    r.pSegment->AddFault(oNoTake);
    // Three retries after the first attempt make four requests; with the single abort that
    // follows, five mailbox writes are seen below.
    pSlave->m_wRetryAccessCount = 3;
    const size_t         nSent = r.pTap->m_aSent.size();
    auto                 t     = Sdo(true, 0x1018, 1, {}, 4);
    const MbxCompletion* pDone = Run(*t, 500);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_COE_MBXSND_WKC_ERROR, pDone->dwResult);
    /* the request four times, then the abort the slave did not take either */
    EXPECT_EQ(5u, CoeWrites(nSent).size());
    EXPECT_EQ(std::vector<EC_T_DWORD>{0x08000000}, AbortsSent(nSent));
    EXPECT_LE(1u, r.oSink.Count(EC_NOTIFY_COE_MBXSND_WKC_ERROR));
    const EC_T_ERROR_NOTIFICATION_DESC* pErr =
        (const EC_T_ERROR_NOTIFICATION_DESC*)r.oSink.Last(EC_NOTIFY_COE_MBXSND_WKC_ERROR)->aPayload.data();
    EXPECT_EQ(C_wCoeSlave, pErr->desc.WkcErrDesc.SlaveProp.wStationAddress);
    EXPECT_EQ(EC_CMD_TYPE_FPWR, pErr->desc.WkcErrDesc.byCmd);
    // One slave is addressed by its station address and a write it takes raises the counter by 1,
    // so 1 is expected and 0 came back.
    EXPECT_EQ(1, pErr->desc.WkcErrDesc.wWkcSet);
    EXPECT_EQ(0, pErr->desc.WkcErrDesc.wWkcAct);
    EXPECT_TRUE(r.Logged("WKC not correct. MBXSnd Slave"));
}

// One transfer is in progress and one waits behind it when the mailbox goes away. Both must end at
// once with the reason and not at their time-outs, and the slave's pending command must be
// released, or the next pass could not use the mailbox.
TEST_F(CoeBus, TransfersOfASlaveThatLeavesOrLeavesPreopEndOnceWithTheirReason)
{
    for (bool bLeaves : {true, false}) {
        SCOPED_TRACE(bLeaves);
        pServer->Knobs().bNoAnswer = true;
        auto cur    = Sdo(true, 0x1018, 1, {}, 4);
        auto queued = Sdo(false, C_wBlob, 0, {1, 2}, 0);
        EXPECT_EQ(nullptr, Run(*cur, 5));
        queued->Cmd()->oTimeout.Start(C_dwTransferTimeoutMs, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, queued->Cmd()));
        // Kept to be put back at the end of the pass, since both passes share the one slave.
        const EC_T_WORD wSms = pSlave->m_wSyncManagerEnabled;
        if (bLeaves) {
            pSlave->m_ePresenceOnBus = eABSENT;
        } else {
            pSlave->m_wSyncManagerEnabled = 0; /* the mailbox is gone */
        }
        r.Jobs(3);
        ASSERT_EQ(1u, Completions(*cur));
        ASSERT_EQ(1u, Completions(*queued));
        const EC_T_DWORD dwResult = bLeaves ? EC_E_SLAVE_NOT_PRESENT : EC_E_INVALID_SLAVE_STATE;
        // The two transfers are the last to have ended, and both must carry the same code, so the
        // check does not depend on which of them ended first.
        EXPECT_EQ(dwResult, r.aCompletions[r.aCompletions.size() - 2].dwResult);
        EXPECT_EQ(dwResult, r.aCompletions.back().dwResult);
        EXPECT_FALSE(pSlave->m_pCoEDesc->CurrPendCoeMbxCmdDesc.bIsValid);
        pSlave->m_ePresenceOnBus      = ePRESENT;
        pSlave->m_wSyncManagerEnabled = wSms;
        pServer->Knobs().bNoAnswer    = false;
        r.Jobs(50);
    }
}

// A length that is wrong yet still fits the mailbox is caught at once as an invalid size. One that
// reaches beyond the datagram makes the message unusable, so it is ignored and the transfer runs
// into its time-out.
TEST_F(CoeBus, RepliesWithLyingLengthsAreHandledWithinWhatCame)
{
    struct Case
    {
        const char* szName;
        int         iLengthLie, iSizeLie, iSegmentLengthLie;
        EC_T_DWORD  dwLen, dwResult;
        std::vector<EC_T_DWORD> aAborts;
    };
    // 500 bytes come as 112 with the first answer, then three segments of 119 and one of 31. If
    // that last one claims 34 the sum is 503, and if segments claim less it stays below 500;
    // either way it differs from the announced size.
    const Case aCases[] = {
        {"longer than its data", 40, 0, 0, 50, EC_E_INVALIDSIZE, {0x06070010}},
        {"far beyond the datagram", 300, 0, 0, 50, EC_E_TIMEOUT, {0x05040000}},
        {"a smaller complete size", 0, -3, 0, 50, EC_E_INVALIDSIZE, {0x06070010}},
        {"segments longer than they are", 0, 0, 3, 500, EC_E_INVALIDSIZE, {0x05040002}}, /* full ones bounded */
        {"segments shorter than they are", 0, 0, -3, 500, EC_E_INVALIDSIZE, {0x05040002}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, Pattern(c.dwLen)));
        pServer->Knobs()                   = SimSdoServer::Misbehaviour{};
        pServer->Knobs().iLengthLie        = c.iLengthLie;
        pServer->Knobs().iSizeLie          = c.iSizeLie;
        pServer->Knobs().iSegmentLengthLie = c.iSegmentLengthLie;
        const size_t nSent = r.pTap->m_aSent.size();
        /* the buffer is just as large as the object: nothing may land beyond it */
        auto                 t     = Sdo(true, C_wBlob, 0, {}, c.dwLen);
        const MbxCompletion* pDone = Run(*t, 12000);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(c.dwResult, pDone->dwResult);
        EXPECT_EQ(c.aAborts, AbortsSent(nSent));
        pServer->Knobs() = SimSdoServer::Misbehaviour{};
        r.Jobs(20);
    }
}

namespace {

/* an SDO response as the tests craft it: command byte, the index and subindex, the data field, then what follows */
std::vector<EC_T_BYTE> SdoAnswer(EC_T_BYTE byCmd, EC_T_WORD wIndex, EC_T_BYTE bySub, EC_T_DWORD dwField,
                                 std::vector<EC_T_BYTE> aBehind = {})
{
    // The index goes low byte first, and the four zeros keep the place of the data field that is
    // written next, so an answer has at least 8 bytes. Cut answers are therefore written out by
    // hand in the table.
    std::vector<EC_T_BYTE> a = {byCmd, (EC_T_BYTE)wIndex, (EC_T_BYTE)(wIndex >> 8), bySub, 0, 0, 0, 0};
    EcSetDword(&a[4], dwField);
    for (EC_T_BYTE by : aBehind) {
        a.push_back(by);
    }
    return a;
}

} // namespace

// An answer of the wrong kind is ignored, so the transfer ends at its time-out; one of the right
// kind that is cut short ends it as an invalid size. In neither case may the caller see success
// or, except for a first part already stored, a changed buffer.
TEST_F(CoeBus, AnswersThatDoNotCarryWhatTheTransferNeedsEndItWithAnErrorNeverWithSuccess)
{
    /* an abort's wait after a time-out kept short: every ignored answer ends at the time-out */
    r.pMaster->m_FeatureField.dwMbxCmdTimeout = 500;
    struct Case
    {
        const char*                         szName;
        bool                                bUpload;
        EC_T_DWORD                          dwLen; /* of the buffer, or of the data downloaded */
        std::vector<std::vector<EC_T_BYTE>> aAnswers;
        // Added to the true mailbox length: an answer of 2 + 8 bytes with -10 claims a length of
        // 0.
        int                                 iLengthLie;
        EC_T_DWORD                          dwResult;
        bool                                bFirstPartLands = false; /* a segmented upload's, as it goes */
    };
    // The top three bits of the command tell the kind of an answer: 0x20 is 1, a download
    // segment's; 0x60 is 3, a download's; 0x0D is 0, an upload segment's; 0x41 and 0x43 are 2, an
    // upload's.
    const Case aCases[] = {
        {"an upload answered as a download segment", true, 4, {SdoAnswer(0x20, C_wBlob, 0, 0x04030201)}, 0,
         EC_E_TIMEOUT},
        {"an upload answered as a download, then as its segment", true, 8,
         {SdoAnswer(0x60, C_wBlob, 0, 0), SdoAnswer(0x20, 0, 0, 0)}, 0, EC_E_TIMEOUT},
        {"an upload answered by an upload segment before its initiate answer", true, 8,
         {SdoAnswer(0x0D, 0, 0, 0x04030201)}, 0, EC_E_TIMEOUT},
        {"an 8-byte upload cut after the CoE header", true, 8, {{}}, 0, EC_E_INVALIDSIZE},
        {"a 512-byte upload cut after the CoE header", true, 512, {{}}, 0, EC_E_INVALIDSIZE},
        {"an answer of mailbox length 0", true, 8, {SdoAnswer(0x43, C_wBlob, 0, 0x04030201)}, -10, EC_E_TIMEOUT},
        {"an expedited answer cut in its data field", true, 4, {{0x43, (EC_T_BYTE)C_wBlob, (EC_T_BYTE)(C_wBlob >> 8), 0, 1}},
         0, EC_E_INVALIDSIZE},
        {"a normal answer cut before its complete size", true, 8, {{0x41, (EC_T_BYTE)C_wBlob, (EC_T_BYTE)(C_wBlob >> 8), 0}},
         0, EC_E_INVALIDSIZE},
        {"a download answered as an upload bringing data", false, 8,
         {SdoAnswer(0x41, C_wBlob, 0, 8, {9, 9, 9, 9, 9, 9, 9, 9})}, 0, EC_E_TIMEOUT},
        {"a download answered by an upload segment", false, 8, {SdoAnswer(0x01, 0, 0, 0)}, 0, EC_E_TIMEOUT},
        {"a segmented upload whose segment is answered as an initiate upload", true, 500,
         {SdoAnswer(0x41, C_wBlob, 0, 500, Pattern(C_dwM)), SdoAnswer(0x41, C_wBlob, 0, 500, Pattern(C_dwM))}, 0,
         EC_E_TIMEOUT, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        pServer->Knobs()            = SimSdoServer::Misbehaviour{};
        pServer->Knobs().aReplies   = c.aAnswers;
        pServer->Knobs().iLengthLie = c.iLengthLie;
        const std::vector<EC_T_BYTE> aData = Pattern(c.bUpload ? 0 : c.dwLen, 1);
        const size_t                 nSent = r.pTap->m_aSent.size();
        auto                         t     = Sdo(c.bUpload, C_wBlob, 0, aData, c.dwLen);
        // Copied before the transfer starts, so that a stray write into the buffer shows even when
        // the transfer reports an error.
        const std::vector<EC_T_BYTE> aBufBefore = t->aBuf;
        const MbxCompletion*         pDone      = Run(*t, 3000);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(c.dwResult, pDone->dwResult);
        EXPECT_EQ(c.bUpload ? std::vector<EC_T_BYTE>{} : aData, pDone->aData); /* a download reports its own */
        if (c.bFirstPartLands) {
            // The first answer was valid and its 112 bytes were stored before the second one was
            // rejected, so a failed segmented upload leaves a partial buffer; the rest must still
            // be zero.
            EXPECT_EQ(Pattern(C_dwM), std::vector<EC_T_BYTE>(t->aBuf.begin(), t->aBuf.begin() + C_dwM));
            EXPECT_EQ(std::vector<EC_T_BYTE>(t->aBuf.size() - C_dwM, 0),
                      std::vector<EC_T_BYTE>(t->aBuf.begin() + C_dwM, t->aBuf.end()));
        } else {
            EXPECT_EQ(aBufBefore, t->aBuf) << "nothing landed in the caller's buffer";
        }
        for (const CoeMsg& m : CoeWrites(nSent)) {
            // If an upload took a download's answer for its own, the master would go on to send
            // segments out of the buffer it should fill. The downloads here have 8 bytes and fit
            // the first message, so they need no segment either.
            EXPECT_NE(SDO_CCS_DOWNLOAD_SEGMENT, m.Cmd() >> 5) << "no download segment, of the receive buffer least";
        }
        EXPECT_EQ(1u, Completions(*t));
        pServer->Knobs() = SimSdoServer::Misbehaviour{};
        r.Jobs(20);
    }
    /* the slave's right answers go through again */
    ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, Pattern(500)));
    auto                 t     = Sdo(true, C_wBlob, 0, {}, 500);
    const MbxCompletion* pDone = Run(*t);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(Pattern(500), pDone->aData);
}

TEST_F(CoeBus, AnUploadWithoutABufferNeverSucceeds)
{
    struct Case
    {
        EC_T_DWORD              dwLen;
        std::vector<EC_T_DWORD> aAborts;
    };
    /* expedited, normal (the slave's transfer is over: nothing to tell it), segmented */
    const Case aCases[] = {{4, {}}, {50, {}}, {500, {0x05040005}}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwLen);
        ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, Pattern(c.dwLen)));
        const size_t nSent = r.pTap->m_aSent.size();
        auto         t     = Sdo(true, C_wBlob, 0, {}, c.dwLen);
        // Only the pointer is cleared and the length stays that of the object, so the size check
        // cannot be what ends the transfer.
        t->Cmd()->pbyData  = nullptr;
        const MbxCompletion* pDone = Run(*t, 12000);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(EC_E_NOMEMORY, pDone->dwResult);
        EXPECT_TRUE(pDone->aData.empty());
        EXPECT_EQ(c.aAborts, AbortsSent(nSent));
    }
}

TEST_F(CoeBus, UnderRandomFrameLossEveryTransferEndsOnceWithItsDataOrItsCode)
{
    r.pMaster->m_FeatureField.dwMbxCmdTimeout = 500;
    /* the time-out, then an abort's wait, and a few cycles for the completion */
    const EC_T_DWORD C_dwMaxJobs = C_dwTransferTimeoutMs + 500 + 50;
    // The fixed seed makes the losses the same in every run, so a failure can be repeated.
    std::mt19937     oRandom(25);
    size_t           nSucceeded = 0;
    // One length for each way of transfer: expedited, normal and segmented. With eight rounds and
    // both directions this makes 48 transfers.
    const EC_T_DWORD adwLens[]  = {4, 50, 500};
    for (int iRound = 0; iRound < 8; iRound++) {
        for (EC_T_DWORD dwLen : adwLens) {
            for (bool bUpload : {true, false}) {
                SCOPED_TRACE(testing::Message() << "round " << iRound << ", " << dwLen << (bUpload ? " up" : " down"));
                const std::vector<EC_T_BYTE> aValue = Pattern(dwLen, (EC_T_BYTE)(iRound + 1));
                if (bUpload) {
                    ASSERT_TRUE(pOd->SetValue(C_wBlob, 0, aValue));
                }
                auto t = Sdo(bUpload, C_wBlob, 0, bUpload ? std::vector<EC_T_BYTE>{} : aValue, dwLen);
                // Losses have to be added between single cycles, so the test starts the time-out
                // and queues the command itself, and marks here where the completions of this
                // transfer begin.
                nRunStart = r.aCompletions.size();
                t->Cmd()->oTimeout.Start(C_dwTransferTimeoutMs, &r.pMaster->m_dwMsecCounter);
                ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(t->oTfer.dwSlaveId, t->Cmd()));
                EC_T_DWORD dwJobs = 0;
                for (; (dwJobs < C_dwMaxJobs) && (Completions(*t) == 0); dwJobs++) {
                    /* about one frame in twenty lost, on its way out or back */
                    if (oRandom() % 20 == 0) {
                        SimFault oLoss;
                        // A frame lost on its way out never reaches the slave, while a lost reply
                        // leaves the slave having acted without the master knowing; the master has
                        // to recover from both.
                        oLoss.kind = (oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
                        r.pSegment->AddFault(oLoss);
                    }
                    r.Job();
                }
                ASSERT_EQ(1u, Completions(*t)) << "ended within its time-out";
                const MbxCompletion& oDone = r.aCompletions.back();
                if (oDone.dwResult == EC_E_NOERROR) {
                    nSucceeded++;
                    EXPECT_EQ(aValue, bUpload ? oDone.aData : pOd->Value(C_wBlob, 0));
                }
                // Cleared before the quiet cycles, so that a late answer or a repeated message
                // would get through and show up as a second completion.
                r.pSegment->ClearFaults();
                r.Jobs(C_dwMaxJobs); /* nothing of it comes again */
                EXPECT_EQ(1u, Completions(*t));
            }
        }
    }
    // Asks for a single success only, so that the test cannot pass with every transfer failing,
    // while the share that gets through is left open.
    EXPECT_LT(0u, nSucceeded);
}
