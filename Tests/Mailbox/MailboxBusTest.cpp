/* The mailbox transport of the embedded ENI's CoE slave (EL4132) on the mirrored bus, in lockstep */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcNotifyCodes.h"

namespace {

const EC_T_WORD C_wEl4132   = 1006;
const EC_T_WORD C_wOutStart = 0x1000;
const EC_T_WORD C_wInStart  = 0x1080;
const EC_T_WORD C_wMbxLen   = 128;

/* the mailbox writes to the slave's out mailbox (and its last two bytes) since frame nFrom */
std::vector<Dgram> MbxWrites(const MailboxBusRig& r, size_t nFrom)
{
    std::vector<Dgram> aOut;
    for (const Dgram& d : r.SentTo(C_wEl4132, nFrom)) {
        if ((d.byCmd == EC_CMD_TYPE_FPWR) && (d.wAdo >= C_wOutStart) && (d.wAdo < C_wOutStart + C_wMbxLen)) {
            aOut.push_back(d);
        }
    }
    return aOut;
}

/* reads of the whole in-mailbox that came back with a mailbox, from received frame nFrom on */
size_t MbxReadsBack(const MailboxBusRig& r, size_t nFrom)
{
    size_t n = 0;
    for (const Dgram& d : r.SentTo(C_wEl4132, nFrom, true)) {
        n += ((d.byCmd == EC_CMD_TYPE_FPRD) && (d.wAdo == C_wInStart) && (d.aData.size() == C_wMbxLen) && (d.wWkc == 1))
                 ? 1
                 : 0;
    }
    return n;
}

/* cycles until the master has read and handled dwCount mailboxes of the slave since the start of the call, at
 * most dwMax; the cycles taken */
EC_T_DWORD RunUntilReceived(MailboxBusRig& r, EC_T_DWORD dwCount, EC_T_DWORD dwMax)
{
    const size_t nFrom  = r.pTap->m_aReceived.size();
    EC_T_DWORD   dwJobs = 0;
    while ((MbxReadsBack(r, nFrom) < dwCount) && (dwJobs < dwMax)) {
        r.Job();
        dwJobs++;
    }
    /* a frame that came back is handled in the next cycle's receive job */
    r.Job();
    return dwJobs + 1;
}

/* a CoE message of wLength bytes behind the mailbox header */
EC_T_DWORD SendCoeOfLength(CEcMbSlave* pSlave, EC_T_WORD wLength)
{
    std::vector<EC_T_BYTE> aData(wLength, 0);
    ETHERCAT_MBOX_HEADER   oMbx = {};
    EcMbxHdrSetLength(&oMbx, wLength);
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_CANOPEN);
    ETHERCAT_CANOPEN_HEADER oCoe;
    EcCoeHdrSet(&oCoe, 0, ETHERCAT_CANOPEN_TYPE_SDOREQ);
    return pSlave->EcatMbxSendCmdReq(MailboxBusRig::C_oNoRequest, aData.data(), &oMbx, &oCoe, nullptr, nullptr, nullptr,
                                     nullptr, nullptr,
                                     nullptr);
}

} // namespace

TEST(MailboxBus, ARequestReachesTheSlavesMailboxAndItsReplyIsReadBack)
{
    MailboxBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
    ASSERT_NE(nullptr, pSlave);
    ASSERT_EQ(eEcatState_PREOP, pSlave->m_wCurrStateMachDevState);
    EXPECT_TRUE(pSlave->m_bMbxReadStateIsBusy == EC_FALSE);

    const size_t nSent = r.pTap->m_aSent.size(), nRecv = r.pTap->m_aReceived.size();
    ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
    EXPECT_TRUE(pSlave->m_oSendPath.IsWriteOnItsWay());
    EXPECT_GT(100u, RunUntilReceived(r, 1, 100));
    EXPECT_FALSE(pSlave->m_oSendPath.IsWriteOnItsWay());

    /* the request: its 16 bytes, then the last two bytes of the mailbox, in one frame */
    std::vector<Dgram> aWrites = MbxWrites(r, nSent);
    ASSERT_EQ(2u, aWrites.size());
    const std::vector<EC_T_BYTE> aReq = {10, 0, 0, 0, 0, 0x13, 0x00, 0x20, 0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(aReq, aWrites[0].aData);
    EXPECT_EQ(C_wOutStart + C_wMbxLen - 2, aWrites[1].wAdo);
    EXPECT_EQ(2u, aWrites[1].aData.size());
    EXPECT_EQ(aWrites[0].nFrame, aWrites[1].nFrame);

    /* the reply came back in a read of the whole in-mailbox: an SDO upload response with the vendor id */
    const std::vector<Dgram> aRecv  = r.SentTo(C_wEl4132, nRecv, true);
    const Dgram*             pReply = nullptr;
    for (const Dgram& d : aRecv) {
        if ((d.byCmd == EC_CMD_TYPE_FPRD) && (d.wAdo == C_wInStart) && (d.aData.size() == C_wMbxLen)) {
            pReply = &d;
        }
    }
    ASSERT_NE(nullptr, pReply);
    const ETHERCAT_MBOX_HEADER* pMbx = EcMbxHdrAt(pReply->aData.data());
    EXPECT_EQ(ETHERCAT_MBOX_TYPE_CANOPEN, EcMbxHdrGetType(pMbx));
    EXPECT_EQ(ETHERCAT_CANOPEN_TYPE_SDORES, pReply->aData[7] >> 4);
    EXPECT_EQ(SDO_SCS_INITIATE_UPLOAD, pReply->aData[8] >> 5);
    EXPECT_EQ(0x1018, EcGetWord(&pReply->aData[9]));
    EXPECT_EQ(2u, EcGetDword(&pReply->aData[12])); /* the vendor id of the terminal */
    /* the counter it carried is taken, the next one is expected */
    EXPECT_EQ(EcMbxHdrGetCounter(pMbx) % 7 + 1, pSlave->m_mbxLayer.byCntRecv);
    /* no transfer waited for it: the CoE client let it go */
    EXPECT_TRUE(r.aCompletions.empty());
}

TEST(MailboxBus, MessageSizesAgainstTheMailbox)
{
    struct Case
    {
        EC_T_WORD  wLength;
        bool       bShortSend;
        EC_T_DWORD dwResult;
        size_t     nWriteLen; /* of the message's write; 0: nothing written */
        bool       bFill;     /* plus the write of the mailbox's last two bytes */
    };
    const Case aCases[] = {
        {10, false, EC_E_NOERROR, 16, true},   /* much shorter than the mailbox */
        {10, true, EC_E_NOERROR, 16, true},
        {110, false, EC_E_NOERROR, 128, false}, /* within 16 bytes of its end: the whole mailbox */
        {110, true, EC_E_NOERROR, 116, false},
        {122, false, EC_E_NOERROR, 128, false}, /* exactly the mailbox */
        {123, false, EC_E_INVALIDSIZE, 0, false}, /* one byte too long: refused, never cut */
        {0xFFFF, true, EC_E_INVALIDSIZE, 0, false},
    };
    MailboxBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
    ASSERT_NE(nullptr, pSlave);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wLength);
        pSlave->m_sMboxFlags = (EC_T_WORD)(c.bShortSend ? (pSlave->m_sMboxFlags | EC_MBOXFLAG_OUT_SHORT_SEND)
                                                        : (pSlave->m_sMboxFlags & ~EC_MBOXFLAG_OUT_SHORT_SEND));
        const EC_T_BYTE byCnt  = pSlave->m_oSendPath.LastCounter();
        const size_t    nSent  = r.pTap->m_aSent.size();
        EXPECT_EQ(c.dwResult, SendCoeOfLength(pSlave, c.wLength));
        r.Jobs(2);
        std::vector<Dgram> aWrites = MbxWrites(r, nSent);
        if (c.nWriteLen == 0) {
            EXPECT_TRUE(aWrites.empty());
            EXPECT_EQ(byCnt, pSlave->m_oSendPath.LastCounter());
            continue;
        }
        ASSERT_EQ(c.bFill ? 2u : 1u, aWrites.size());
        EXPECT_EQ(C_wOutStart, aWrites[0].wAdo);
        EXPECT_EQ(c.nWriteLen, aWrites[0].aData.size());
        EXPECT_EQ(c.wLength, EcGetWord(aWrites[0].aData.data()));
        r.Jobs(50); /* the slave answers; the mailbox is empty again */
    }
}

TEST(MailboxBus, TheCounterRunsOneToSevenAndAWriteTheSlaveDidNotTakeUsesItsCounterAgain)
{
    MailboxBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
    ASSERT_NE(nullptr, pSlave);
    const size_t nSent = r.pTap->m_aSent.size();
    for (EC_T_DWORD i = 0; i < 8; i++) {
        ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
        ASSERT_GT(200u, RunUntilReceived(r, 1, 200)) << i;
    }
    /* the write is lost for the slave: the next message carries the same counter */
    SimFault oNoTake;
    oNoTake.kind     = SimFault::Kind::ForceWkc;
    oNoTake.nCommand = EC_CMD_TYPE_FPWR;
    oNoTake.dwValue  = 0;
    r.pSegment->AddFault(oNoTake);
    ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
    r.Jobs(2);
    EXPECT_FALSE(pSlave->m_oSendPath.IsWriteOnItsWay());
    ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
    r.Jobs(2);

    std::vector<EC_T_BYTE> aCounters;
    for (const Dgram& d : MbxWrites(r, nSent)) {
        if (d.wAdo == C_wOutStart) {
            aCounters.push_back(EcMbxHdrGetCounter(EcMbxHdrAt(d.aData.data())));
        }
    }
    const std::vector<EC_T_BYTE> aExpected = {1, 2, 3, 4, 5, 6, 7, 1, 2, 2};
    EXPECT_EQ(aExpected, aCounters);
}

TEST(MailboxBus, ALostReadIsRecoveredByTheRepeatProtocol)
{
    MailboxBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
    ASSERT_NE(nullptr, pSlave);
    /* the poll finds the reply: the read that follows loses its way back, after the slave let go of it */
    SimFault oLost;
    oLost.kind     = SimFault::Kind::DropReply;
    oLost.nCommand = EC_CMD_TYPE_FPRD;
    oLost.dwAfter  = 1;
    r.pSegment->AddFault(oLost);
    const size_t nSent = r.pTap->m_aSent.size();
    ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));

    EXPECT_GT(300u, RunUntilReceived(r, 1, 300));
    EXPECT_EQ(eMbxLayerState_Idle, pSlave->m_mbxLayer.eState);
    EXPECT_FALSE(pSlave->m_mbxLayer.bRepeatRequested);
    EXPECT_TRUE(r.Logged("repeating Mbx communication success"));
    /* the toggled repeat request, and the acknowledge read */
    bool bRequest = false, bAckRead = false;
    for (const Dgram& d : r.SentTo(C_wEl4132, nSent)) {
        bRequest |= (d.byCmd == EC_CMD_TYPE_FPWR) && (d.wAdo == 0x080E) && (d.aData == std::vector<EC_T_BYTE>{0x03});
        bAckRead |= (d.byCmd == EC_CMD_TYPE_FPRD) && (d.wAdo == 0x080F);
    }
    EXPECT_TRUE(bRequest);
    EXPECT_TRUE(bAckRead);
}

/* A read's reply is lost and every later read too, so the repeat is never acknowledged; or, in the second case,
 * the slave (still present) takes no write after the request either, so the repeat's write comes back with
 * working counter 0 every time. Both end with the repeat's time-out, write nothing more, and once the replies
 * are back the transport reads again. */
TEST(MailboxBus, ARepeatTheSlaveNeverAcknowledgesOrNeverTakesEndsAfterItsTimeOut)
{
    for (bool bWriteTaken : {true, false}) {
        SCOPED_TRACE(bWriteTaken ? "acknowledge never read" : "repeat write never taken");
        MailboxBusRig r;
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
        ASSERT_NE(nullptr, pSlave);
        SimFault oLost;
        oLost.kind     = SimFault::Kind::DropReply;
        oLost.nCommand = EC_CMD_TYPE_FPRD;
        oLost.dwAfter  = 1;
        oLost.dwTimes  = 0;
        r.pSegment->AddFault(oLost);
        if (!bWriteTaken) {
            SimFault oNoWrite;
            oNoWrite.kind     = SimFault::Kind::ForceWkc;
            oNoWrite.nCommand = EC_CMD_TYPE_FPWR;
            oNoWrite.dwAfter  = 1;
            oNoWrite.dwTimes  = 0;
            oNoWrite.dwValue  = 0;
            r.pSegment->AddFault(oNoWrite);
        }
        ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
        EC_T_DWORD dwJobs = 0;
        while ((pSlave->m_mbxLayer.eState != eMbxLayerState_Repeat) && (dwJobs++ < 100)) {
            r.Job();
        }
        ASSERT_EQ(eMbxLayerState_Repeat, pSlave->m_mbxLayer.eState);
        r.Jobs(1100);
        EXPECT_EQ(ePRESENT, pSlave->m_ePresenceOnBus);
        EXPECT_EQ(eMbxLayerState_Idle, pSlave->m_mbxLayer.eState);
        EXPECT_TRUE(r.Logged("Timeout elapsed for repeating Mbx communication timeout"));
        const size_t nSent = r.pTap->m_aSent.size();
        r.Jobs(10);
        for (const Dgram& d : r.SentTo(C_wEl4132, nSent)) {
            EXPECT_NE(0x080E, d.wAdo) << "the repeat is still being written";
        }

        r.pSegment->ClearFaults();
        ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
        EXPECT_GT(200u, RunUntilReceived(r, 1, 200));
    }
}

/* the polls of the slave's in mailbox (short reads of it) since frame nFrom */
static size_t MbxPolls(const MailboxBusRig& r, size_t nFrom)
{
    size_t n = 0;
    for (const Dgram& d : r.SentTo(C_wEl4132, nFrom)) {
        n += ((d.byCmd == EC_CMD_TYPE_FPRD) && (d.wAdo == C_wInStart) && (d.aData.size() < C_wMbxLen)) ? 1 : 0;
    }
    return n;
}

TEST(MailboxBus, PollsStopWhileTheMasterRequestsInit)
{
    MailboxBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    r.Request(eEcatState_INIT);
    r.Drive(1000);
    const size_t nSent = r.pTap->m_aSent.size();
    r.Jobs(100);
    EXPECT_EQ(0u, MbxPolls(r, nSent));
    r.Request(eEcatState_PREOP);
    r.Drive(1000);
    r.Jobs(100);
    EXPECT_LT(0u, MbxPolls(r, nSent));
}

TEST(MailboxBus, QueuedRequestsOfASlaveThatLeftAreAnsweredOnceInOrderAndCounted)
{
    MailboxBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
    ASSERT_NE(nullptr, pSlave);
    MbxTransfer a(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {}, 4);
    MbxTransfer b(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_DOWNLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_DOWNLOAD,
                  {1, 2}, 2);
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, a.Cmd()));
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, b.Cmd()));
    EXPECT_EQ(0u, pSlave->m_dwLastOnTimerCall.load()); /* the next timer call polls at once */
    pSlave->m_ePresenceOnBus = eABSENT;
    r.Job();
    ASSERT_EQ(2u, r.aCompletions.size());
    EXPECT_EQ(a.Cmd(), r.aCompletions[0].pCmd);
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, r.aCompletions[0].dwResult);
    EXPECT_TRUE(r.aCompletions[0].aData.empty());
    EXPECT_EQ(b.Cmd(), r.aCompletions[1].pCmd);
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, r.aCompletions[1].dwResult);
    EXPECT_EQ((std::vector<EC_T_BYTE>{1, 2}), r.aCompletions[1].aData); /* a download reports its own data */
    const EC_T_STATISTIC_TRANSFER_DUPLEX& s = r.pMaster->m_MailboxStatistics[eMbxStatistics_CoE];
    EXPECT_EQ(1u, s.Read.Cnt.dwTotal);
    EXPECT_EQ(1u, s.Write.Cnt.dwTotal);
    EXPECT_EQ(2u, s.Write.Bytes.dwTotal);
    EXPECT_EQ(0u, pSlave->m_mbxLayer.byCntRecv);
    r.Jobs(5);
    EXPECT_EQ(2u, r.aCompletions.size());
}
