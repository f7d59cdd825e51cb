/* SDO information and emergencies of the CoE client against the simulated EL4132 in lockstep, and CoE replies
 * handed to the client exactly as long as they came */
#include "CoeBusFixture.h"

#include "EcError.h"
#include "EcNotifyCodes.h"

namespace {

// Low byte first, as CoE sends its words: 0x1018 becomes 18 10.
std::vector<EC_T_BYTE> Le16(EC_T_WORD w)
{
    return {(EC_T_BYTE)w, (EC_T_BYTE)(w >> 8)};
}

EC_T_VOID Append(std::vector<EC_T_BYTE>& a, const std::vector<EC_T_BYTE>& b)
{
    a.insert(a.end(), b.begin(), b.end());
}

} // namespace

TEST_F(CoeBus, TheObjectListArrivesWholeAfterItsLastFragment)
{
    /* enough objects that the list does not fit one mailbox */
    for (EC_T_WORD w = 0; w < 120; w++) {
        SimCoeObject o;
        o.wIndex = (EC_T_WORD)(0x3000 + w);
        o.aEntries.push_back(SimCoeEntry{});
        o.aEntries[0].wDataType  = SimCoe::DtUint8;
        o.aEntries[0].wBitLength = 8;
        o.aEntries[0].aValue     = {0};
        pOd->Add(o);
    }
    // The answer repeats the requested list type ahead of the indexes, so the expected bytes start
    // with it.
    std::vector<EC_T_BYTE> aExpected = Le16(eODListType_ALL);
    for (uint16_t w : pOd->List(SimCoe::ListAll)) {
        Append(aExpected, Le16(w));
    }
    // Each 128-byte mailbox loses 12 bytes to headers (6 mailbox, 2 CoE, 4 information), which
    // leaves 116. More than 232 bytes thus need a third fragment; the 120 added objects alone give
    // 240.
    ASSERT_LT(2 * (C_dwCoeMbxLen - 12), aExpected.size()); /* three fragments at least */
    const size_t         nSent = r.pTap->m_aSent.size();
    auto                 t     = Info(EC_MAILBOX_CMDID_COE_ODLIST, eODListType_ALL, 0, 1024);
    const MbxCompletion* pDone = Run(*t);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(aExpected, pDone->aData);
    // Further cycles give a wrongly repeated completion the chance to appear before the count is
    // checked.
    r.Jobs(20);
    EXPECT_EQ(1u, Completions(*t));
    /* the request: service 8, op code 1, the list type */
    const std::vector<CoeMsg> aMsgs = CoeWrites(nSent);
    // One message for the whole list: the later fragments come without being asked for.
    ASSERT_EQ(1u, aMsgs.size());
    EXPECT_EQ(8, aMsgs[0].wMbxLen);
    EXPECT_EQ((std::vector<EC_T_BYTE>{0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}), aMsgs[0].aBody);
    // The statistics count the transfer once, not once for each fragment.
    EXPECT_EQ(1u, r.pMaster->m_MailboxStatistics[eMbxStatistics_CoE].Read.Cnt.dwTotal);
}

TEST_F(CoeBus, ObjectAndEntryDescriptionsComeAsTheSlaveGivesThem)
{
    const SimCoeObject*    pObj = pOd->Find(0x1018);
    ASSERT_NE(nullptr, pObj);
    std::vector<EC_T_BYTE> aObj = Le16(0x1018);
    Append(aObj, Le16(pObj->DataType()));
    // The entries include subindex 0, so the highest subindex is one less than their number.
    aObj.push_back((EC_T_BYTE)(pObj->aEntries.size() - 1));
    aObj.push_back(pObj->byObjectCode);
    Append(aObj, std::vector<EC_T_BYTE>(pObj->name.begin(), pObj->name.end()));
    const SimCoeEntry&     e      = pObj->aEntries[2];
    std::vector<EC_T_BYTE> aEntry = Le16(0x1018);
    aEntry.push_back(2);
    aEntry.push_back(0); /* no value info asked */
    Append(aEntry, Le16(e.wDataType));
    Append(aEntry, Le16(e.wBitLength));
    Append(aEntry, Le16(e.wAccess));
    Append(aEntry, std::vector<EC_T_BYTE>(e.name.begin(), e.name.end()));

    const size_t nSent = r.pTap->m_aSent.size();
    auto         obj   = Info(EC_MAILBOX_CMDID_COE_OBDESC, 0x1018, 0, 200);
    ASSERT_NE(nullptr, Run(*obj));
    // Run stops as soon as it sees the completion, so the last one recorded belongs to this
    // request.
    EXPECT_EQ(EC_E_NOERROR, r.aCompletions.back().dwResult);
    EXPECT_EQ(aObj, r.aCompletions.back().aData);
    auto entry = Info(EC_MAILBOX_CMDID_COE_ENTRYDESC, 0x1018, 2, 200);
    ASSERT_NE(nullptr, Run(*entry));
    EXPECT_EQ(EC_E_NOERROR, r.aCompletions.back().dwResult);
    EXPECT_EQ(aEntry, r.aCompletions.back().aData);

    const std::vector<CoeMsg> aMsgs = CoeWrites(nSent);
    ASSERT_EQ(2u, aMsgs.size());
    EXPECT_EQ((std::vector<EC_T_BYTE>{0x00, 0x80, 0x03, 0x00, 0x00, 0x00, 0x18, 0x10}), aMsgs[0].aBody);
    // The entry request is two bytes longer than the object request, for the subindex and the
    // value info.
    EXPECT_EQ(10, aMsgs[1].wMbxLen);
    EXPECT_EQ((std::vector<EC_T_BYTE>{0x00, 0x80, 0x05, 0x00, 0x00, 0x00, 0x18, 0x10, 0x02, 0x00}), aMsgs[1].aBody);
}

TEST_F(CoeBus, InformationThatDoesNotFitOrIsRefusedEndsTheRequest)
{
    struct Case
    {
        const char* szName;
        EC_T_DWORD  dwCmdId;
        EC_T_WORD   wIndex;
        EC_T_DWORD  dwBuf, dwAbortKnob, dwResult;
        // The codes the client itself must send. The list is empty where the slave ended the
        // request, since there is nothing left to abort.
        std::vector<EC_T_DWORD> aAborts;
    };
    const Case aCases[] = {
        {"a list larger than the buffer", EC_MAILBOX_CMDID_COE_ODLIST, eODListType_ALL, 10, 0, EC_E_INVALIDSIZE,
         {0x05040002}},
        {"a description larger than the buffer", EC_MAILBOX_CMDID_COE_OBDESC, 0x1018, 6, 0, EC_E_INVALIDSIZE,
         {0x05040002}},
        {"an object the slave does not have", EC_MAILBOX_CMDID_COE_OBDESC, 0x5555, 200, 0, EC_E_SDO_ABORTCODE_INDEX, {}},
        {"the slave's information error", EC_MAILBOX_CMDID_COE_ENTRYDESC, 0x1018, 200, 0x08000000,
         EC_E_SDO_ABORTCODE_GENERAL, {}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Set anew for each case; 0 makes the server answer normally again.
        pServer->Knobs().dwAbortCode = c.dwAbortKnob;
        const size_t         nSent = r.pTap->m_aSent.size();
        auto                 t     = Info(c.dwCmdId, c.wIndex, 1, c.dwBuf);
        // Far more cycles than the default of 300, because a request the client aborts completes
        // only after a waiting time.
        const MbxCompletion* pDone = Run(*t, 12000);
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(c.dwResult, pDone->dwResult);
        EXPECT_EQ(c.aAborts, AbortsSent(nSent));
    }
}

TEST_F(CoeBus, CommandsTheClientCannotSendAreRefusedUnsent)
{
    const size_t nSent = r.pTap->m_aSent.size();
    auto         down  = Info(EC_MAILBOX_CMDID_COE_ODLIST, eODListType_ALL, 0, 100);
    // An object list can only be read, so turning the finished request into a download makes it
    // invalid.
    down->Cmd()->wMbxCmdType = EC_MAILBOX_CMD_DOWNLOAD;
    const MbxCompletion* pDone = Run(*down);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_INVALIDCMD, pDone->dwResult);
    auto unknown = Sdo(true, 0x1018, 1, {}, 4);
    // The id is changed after Sdo has built a valid transfer, which leaves the command id as the
    // only thing wrong.
    unknown->Cmd()->cmdId = EC_MAILBOX_CMDID_COE_FIRST;
    pDone                 = Run(*unknown);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_INVALIDCMD, pDone->dwResult);
    // Both refusals came as completions, and no CoE message left the master.
    EXPECT_TRUE(CoeWrites(nSent).empty());
}

TEST_F(CoeBus, EmergenciesReachTheMasterWithTheirBytesWithOrWithoutARequest)
{
    // The error code 0x8110 low byte first, the error register 0x11, then the five data bytes.
    const std::vector<EC_T_BYTE> aEmcy = {0x10, 0x81, 0x11, 1, 2, 3, 4, 5};
    for (bool bPending : {false, true}) {
        SCOPED_TRACE(bPending);
        // A server that does not answer keeps the upload pending, so the second pass has the
        // emergency arrive in the middle of a transfer.
        pServer->Knobs().bNoAnswer = bPending;
        auto t = Sdo(true, 0x1018, 1, {}, 4);
        if (bPending) {
            EXPECT_EQ(nullptr, Run(*t, 5));
        }
        const size_t nDone = r.aCompletions.size();
        pServer->PostEmergency(0x8110, 0x11, {1, 2, 3, 4, 5});
        for (int i = 0; (i < 100) && (r.aCompletions.size() == nDone); i++) {
            r.Job();
        }
        ASSERT_EQ(nDone + 1, r.aCompletions.size());
        const MbxCompletion& d = r.aCompletions.back();
        // The emergency completes the master's own emergency command, not the pending upload.
        EXPECT_EQ(r.pEmergency->Cmd(), d.pCmd);
        EXPECT_EQ(EC_E_NOERROR, d.dwResult);
        EXPECT_EQ(aEmcy, d.aData);
        EXPECT_EQ(aEmcy, std::vector<EC_T_BYTE>(r.pEmergency->aBuf.begin(), r.pEmergency->aBuf.end()));
        // The invoke id of the emergency command carries the station address of the slave it came
        // from.
        EXPECT_EQ(C_wCoeSlave, d.pCmd->dwInvokeId);
        EXPECT_EQ(EC_MAILBOX_CMD_UPLOAD, d.pCmd->wMbxCmdType);
        EXPECT_EQ(0u, Completions(*t)); /* a pending transfer goes on */
        EXPECT_TRUE(r.Logged("CoE - Emergency (Hex: 8110, 11, '01 02 03 04 05')"));
        pServer->Knobs().bNoAnswer = false;
    }
}

/* replies handed to the client as the transport hands them, in buffers exactly as long as the message: no byte
 * beyond it is read (the sanitizer run checks) */
class CoeReplies : public CoeBus
{
protected:
    /* a CoE message of mailbox length wLength with that body (cut or padded with 0 to the length) */
    void Reply(EC_T_WORD wLength, std::vector<EC_T_BYTE> aBody)
    {
        aBody.resize(wLength, 0);
        // The vector holds the mailbox header and the body with nothing behind them, so a read
        // beyond the message leaves the allocation and can be detected.
        std::vector<EC_T_BYTE> aMsg(ETHERCAT_MBOX_HEADER_LEN, 0);
        Append(aMsg, aBody);
        ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)aMsg.data();
        EcMbxHdrSetLength(pMbx, wLength);
        EcMbxHdrSetType(pMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
        // Calls the client directly, past the bus, so the message length is not rounded up to the
        // mailbox size.
        pSlave->ProcessCoEResponse(EC_FALSE, pMbx);
    }
    /* a transfer made current: the slave takes it and never answers */
    std::unique_ptr<MbxTransfer> Current(std::unique_ptr<MbxTransfer> t)
    {
        // The server stays silent after this returns, so the only answers to the transfer are
        // those given through Reply, until a test clears the knob.
        pServer->Knobs().bNoAnswer = true;
        EXPECT_EQ(nullptr, Run(*t, 5));
        // Without a current transfer the replies would have nothing to be matched against, and the
        // tests would pass for the wrong reason.
        EXPECT_TRUE(pSlave->m_pCoEDesc->CurrPendCoeMbxCmdDesc.bIsValid);
        return t;
    }
};

// The transfer has to survive three unsuitable messages, differing in subindex, service and
// request type, before the abort ends it.
TEST_F(CoeReplies, ResponsesThatDoNotMatchTheRequestAreIgnoredAndAnAbortAsResponseEndsItOnce)
{
    auto t = Current(Sdo(true, 0x1018, 1, {}, 4));
    Reply(10, {0x00, 0x30, 0x43, 0x18, 0x10, 0x02, 1, 2, 3, 4}); /* another subindex */
    EXPECT_TRUE(r.Logged("A not expected datagram was received (Index 0x1018,0x1 expected and 0x1018,0x2 read)"));
    Reply(10, {0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x18, 0x10}); /* information, not SDO */
    EXPECT_TRUE(r.Logged("A not expected datagram was received (type 3 expected and 8 read)"));
    // Type 2 in the upper half of the second byte marks a request; its command 0x60 is not the
    // abort command 0x80.
    Reply(10, {0x00, 0x20, 0x60, 0x18, 0x10, 0x01}); /* a request of the slave that is no abort */
    EXPECT_EQ(0u, Completions(*t));
    // The last four bytes read 0x06020000 low byte first, yet an abort sent with the response type
    // ends the transfer with the unknown abort code.
    Reply(10, {0x00, 0x30, 0x80, 0x18, 0x10, 0x01, 0, 0, 2, 6}); /* an abort as response */
    ASSERT_EQ(1u, Completions(*t));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_UNKNOWN, r.aCompletions.back().dwResult);
    EXPECT_TRUE(r.Logged("Got SDO_SCS_ABORT_TRANSFER as SDO Response!"));
    // The same abort again finds no current transfer and must not complete the command a second
    // time.
    Reply(10, {0x00, 0x30, 0x80, 0x18, 0x10, 0x01, 0, 0, 2, 6});
    EXPECT_EQ(1u, Completions(*t));
}

TEST_F(CoeReplies, RepliesShorterThanTheirHeadersCarryNoData)
{
    struct Case
    {
        const char*            szName;
        bool                   bInfo;
        EC_T_WORD              wLength;
        std::vector<EC_T_BYTE> aBody;
        EC_T_DWORD             dwResult;
        size_t                 nData;
    };
    // An SDO header takes 6 bytes up to the subindex. With length 6 nothing follows it, and with
    // length 8 only two of the four size bytes are there. The information reply without service
    // data counts as success with no data, while the information error lacking its code gives the
    // unknown abort code.
    const Case aCases[] = {
        /* an answer without the field its data or size is in fails: never a success with bytes that did not come */
        {"an expedited upload without its data field", false, 6, {0x00, 0x30, 0x4F, 0x18, 0x10, 0x01}, EC_E_INVALIDSIZE, 0},
        {"a normal upload cut inside its header", false, 8, {0x00, 0x30, 0x41, 0x18, 0x10, 0x01, 0x20, 0},
         EC_E_INVALIDSIZE, 0},
        {"information without its service data", true, 3, {0x00, 0x80, 0x02}, EC_E_NOERROR, 0},
        {"an information error without its code", true, 6, {0x00, 0x80, 0x07, 0x00, 0x00, 0x00},
         EC_E_SDO_ABORTCODE_UNKNOWN, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        auto t = Current(c.bInfo ? Info(EC_MAILBOX_CMDID_COE_ODLIST, eODListType_ALL, 0, 100) : Sdo(true, 0x1018, 1, {}, 100));
        Reply(c.wLength, c.aBody);
        r.Jobs(12000); /* an abort sent waits for its time */
        ASSERT_EQ(1u, Completions(*t));
        EXPECT_EQ(c.dwResult, r.aCompletions.back().dwResult);
        EXPECT_EQ(c.nData, r.aCompletions.back().aData.size());
        EXPECT_TRUE(r.Logged("Invalid length in the mailbox header length field."));
        // Emptied so that the length message looked for in the next case cannot be the one logged
        // by this case.
        r.aLog.clear();
        // The server answers again and gets some cycles, so the next transfer starts with a
        // working slave.
        pServer->Knobs().bNoAnswer = false;
        r.Jobs(20);
    }
}

TEST_F(CoeReplies, AShortEmergencyIsReportedWithItsMissingBytesZero)
{
    // Two bytes of the five are the CoE header, so three emergency bytes arrive and the other five
    // of the usual eight are filled with 0.
    Reply(5, {0x00, 0x10, 0x10, 0x81, 0x11});
    ASSERT_EQ(1u, r.aCompletions.size());
    EXPECT_EQ((std::vector<EC_T_BYTE>{0x10, 0x81, 0x11, 0, 0, 0, 0, 0}), r.aCompletions.back().aData);
    // Twelve bytes less the CoE header are ten: data beyond the usual eight is passed on, not cut.
    Reply(12, {0x00, 0x10, 0x10, 0x81, 0x11, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(2u, r.aCompletions.size());
    EXPECT_EQ((std::vector<EC_T_BYTE>{0x10, 0x81, 0x11, 1, 2, 3, 4, 5, 6, 7}), r.aCompletions.back().aData);
    /* without the master's emergency command it is dropped */
    r.pMaster->m_pEcMbxCoeEmergencyCmd = nullptr;
    // The count stays at 2, so without a command to complete nothing is reported.
    Reply(10, {0x00, 0x10, 0x10, 0x81, 0x11, 1, 2, 3, 4, 5});
    EXPECT_EQ(2u, r.aCompletions.size());
}

TEST_F(CoeReplies, ASegmentThatMustWaitForAnOutstandingWriteIsSentByTheQueueService)
{
    const std::vector<EC_T_BYTE> aData(300, 0);
    std::vector<EC_T_BYTE>       aPattern(aData.size());
    for (size_t i = 0; i < aPattern.size(); i++) {
        aPattern[i] = (EC_T_BYTE)(i + 1);
    }
    // The initiate download already carries the first 112 bytes: 128 less 6 for the mailbox header
    // and 10 for the CoE and SDO headers.
    auto t = Current(Sdo(false, C_wBlob, 0, aPattern, 0));
    /* the initiate download's answer comes while another write of the slave is still out */
    const size_t nSent = r.pTap->m_aSent.size();
    // This write occupies the slave's mailbox, so the segment prompted by the reply below cannot
    // go out at once.
    ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
    Reply(10, {0x00, 0x30, 0x60, (EC_T_BYTE)C_wBlob, (EC_T_BYTE)(C_wBlob >> 8), 0x00});
    // The flag marks the segment as built up to but not yet sent; the following jobs send it and
    // clear the flag.
    EXPECT_TRUE(pSlave->m_pCoEDesc->CurrPendCoeMbxCmdDesc.bFramePending);
    r.Jobs(3);
    EXPECT_FALSE(pSlave->m_pCoEDesc->CurrPendCoeMbxCmdDesc.bFramePending);
    std::vector<CoeMsg> aMsgs = CoeWrites(nSent);
    ASSERT_EQ(2u, aMsgs.size()) << "the other write, then the segment";
    aMsgs.erase(aMsgs.begin());
    /* the first segment: toggle 0, not the last, 119 bytes from offset 112 */
    EXPECT_EQ(122, aMsgs[0].wMbxLen);
    EXPECT_EQ(0x00, aMsgs[0].Cmd());
    EXPECT_EQ(std::vector<EC_T_BYTE>(aPattern.begin() + 112, aPattern.begin() + 112 + 119),
              std::vector<EC_T_BYTE>(aMsgs[0].aBody.begin() + 3, aMsgs[0].aBody.end()));
    // With 69 bytes still to send, the download must not be complete yet.
    EXPECT_EQ(0u, Completions(*t));
}

TEST_F(CoeReplies, WhileStatesChangeOnlyTheFirstQueuedCommandsTimeOutIsLookedAt)
{
    // The current transfer is never answered, so the two that follow stay in the queue.
    auto cur = Current(Sdo(true, 0x1018, 1, {}, 4));
    auto a   = Sdo(true, 0x1018, 1, {}, 4);
    auto b   = Sdo(true, 0x1018, 2, {}, 4);
    for (MbxTransfer* p : {a.get(), b.get()}) {
        // A time-out of 0 has already run out when the queue is first looked at, so the order of
        // the completions depends on the queue alone.
        p->Cmd()->oTimeout.Start(0, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, p->Cmd()));
    }
    // Marks the state machine as changing; in that condition each job checks just the head of the
    // queue, so a ends in the first job and b, then at the head, in the second.
    pSlave->m_bStateMachineStable  = EC_FALSE;
    r.Job();
    EXPECT_EQ(1u, Completions(*a));
    EXPECT_EQ(EC_E_TIMEOUT, r.aCompletions.back().dwResult);
    EXPECT_EQ(0u, Completions(*b));
    r.Job();
    EXPECT_EQ(1u, Completions(*b));
    EXPECT_EQ(0u, Completions(*cur)); /* the current one is not touched */
    pSlave->m_bStateMachineStable = EC_TRUE;
}

TEST_F(CoeBus, AnInitCommandWithCompleteAccessMustStartAtSubindexZero)
{
    auto t                 = Sdo(false, C_wArray, 1, {1, 2, 3, 4}, 0, true);
    // The invoke id is what marks the transfer as an init command; otherwise it is an ordinary
    // download with complete access, starting at subindex 1.
    t->Cmd()->dwInvokeId   = eMbxInvokeId_INITCMD_SEND_TO_SLAVE;
    const size_t nSent     = r.pTap->m_aSent.size();
    const MbxCompletion* p = Run(*t);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(EC_E_INVALIDINDEX, p->dwResult);
    // The request is refused before it reaches the wire.
    EXPECT_TRUE(CoeWrites(nSent).empty());
}

TEST_F(CoeReplies, AnInitCommandsWriteNotTakenWaitsForTheInitCommandRetryAndThenFails)
{
    std::vector<EC_T_BYTE> aDg(ETYPE_EC_OVERHEAD + 16, 0);
    ETYPE_EC_CMD_HEADER*   pHdr = (ETYPE_EC_CMD_HEADER*)aDg.data();
    // The address holds the station in its low word and the mailbox offset 0x1000 in its high
    // word, like a real mailbox write to this slave.
    EcCmdHdrInit(pHdr, EC_CMD_TYPE_FPWR, 0, C_wCoeSlave | ((EC_T_DWORD)0x1000 << 16), 16);
    ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)EcDgramData(pHdr);
    // Exactly one retry is left, so the first call uses it up and the second finds none.
    pSlave->m_wInitCmdsRetries = 1;
    // The datagram returns with a working counter of 0, meaning the slave did not take the write.
    // As a retry remains, the client counts it down and starts the retry timer instead of
    // reporting an error.
    pSlave->ProcessCoEReturningRequest(EC_TRUE, 0, pHdr, pMbx);
    EXPECT_EQ(0, pSlave->m_wInitCmdsRetries);
    EXPECT_TRUE(pSlave->m_oInitCmdRetryTimeout.IsStarted());
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_COE_MBXSND_WKC_ERROR));
    /* no retry left: the working-counter error */
    pSlave->ProcessCoEReturningRequest(EC_TRUE, 0, pHdr, pMbx);
    // Only the second return is reported, once, with the expected counter 1 and the actual 0 in
    // the log.
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_COE_MBXSND_WKC_ERROR));
    EXPECT_TRUE(r.Logged("WKC not correct. MBXSnd Slave 'Term 6 (EL4132)' WKC set/act=1/0"));
}
