/*
 * The one path of every message into a slave's mailbox, on a generated bus whose analog terminals speak CoE, FoE,
 * SoE, VoE, AoE and EoE, in lockstep: the message of a request that ends (an SDO abort, an FoE error message) waits
 * for a copy another request owes; every protocol's lost write and lost read with a request of every other protocol
 * of the slave beside it, and all of them under random reply loss with short and long time-outs, each delivered
 * once and ended within its time-out; the repeat of a lost read lasts as long as a request that waits for it; an
 * owed copy goes before the init commands of a state change; an answer owed is given up once, whatever the scans;
 * a request queued behind another of its protocol ends at its own time-out.
 */
#include "MbxProtocolsBus.h"

#include "EcError.h"
#include "EcText.h"
#include "QueueRefusal.h"
#include "SimEoeSlave.h"
#include "SimFoeServer.h"
#include "SimSdoServer.h"
#include "SimSoeServer.h"

#include <map>

namespace {

const EC_T_WORD C_wIdnBlock = 0x8064;

/* the replies of the next write of the slave's out mailbox are lost, each time the frame carrying it is sent */
SimFault LostWrite(MbxProtocolsBus& b, uint32_t dwAfter = 0)
{
    SimFault f;
    f.kind     = SimFault::Kind::DropReply;
    f.nCommand = EC_CMD_TYPE_FPWR;
    f.nAdo     = b.Slave()->MbxOutStart();
    f.dwAfter  = dwAfter;
    f.dwTimes  = b.r.pMaster->m_dwMaxAcycCmdRetries + 1;
    return f;
}

/* the replies of every read of the slave's whole in mailbox (not of its polls) are lost until the faults are cleared */
SimFault LostReads(MbxProtocolsBus& b)
{
    SimFault f;
    f.kind     = SimFault::Kind::DropReply;
    f.nCommand = EC_CMD_TYPE_FPRD;
    f.nAdo     = b.Slave()->MbxInStart();
    f.nLength  = b.Slave()->MbxInLen();
    f.dwTimes  = 0;
    return f;
}

/* a 1000-byte Ethernet frame from the application to the slave's EoE endpoint, told apart by its seed */
std::vector<EC_T_BYTE> EoeFrame(MbxProtocolsBus& b, EC_T_BYTE bySeed)
{
    const SimEoeSlave::Mac oDst = b.Sim().EoeSlave()->MacAddress();
    std::vector<EC_T_BYTE> a(1000);
    std::copy(oDst.begin(), oDst.end(), a.begin());
    const EC_T_BYTE abySrc[6] = {0x02, 0xAA, 0, 0, 0, 1};
    std::copy(abySrc, abySrc + 6, a.begin() + 6);
    a[12] = 0x88;
    a[13] = 0xB5;
    for (size_t i = 14; i < a.size(); i++) {
        a[i] = (EC_T_BYTE)(i * 7 + bySeed);
    }
    return a;
}

/* the messages of each mailbox type the slave took so far */
std::map<EC_T_BYTE, uint64_t> TakenByType(MbxProtocolsBus& b)
{
    std::map<EC_T_BYTE, uint64_t> a;
    for (EC_T_BYTE byType : {ETHERCAT_MBOX_TYPE_CANOPEN, ETHERCAT_MBOX_TYPE_FILEACCESS, ETHERCAT_MBOX_TYPE_SOE,
                             ETHERCAT_MBOX_TYPE_VOE, ETHERCAT_MBOX_TYPE_ADS, ETHERCAT_MBOX_TYPE_ETHERNET}) {
        a[byType] = b.Taken(byType);
    }
    return a;
}

/* the VoE data a request of that kind brings the slave's VoE application (none for other kinds) */
std::vector<EC_T_BYTE> VoeData(const MbxRequest& q)
{
    if (q.eKind == MbxKind::VoeWrite) {
        return q.pTfer->aBuf;
    }
    if (q.eKind == MbxKind::RawVoe) {
        return std::vector<EC_T_BYTE>(q.pTfer->aBuf.begin() + ETHERCAT_MBOX_HEADER_LEN, q.pTfer->aBuf.end());
    }
    return {};
}

} // namespace

TEST(MailboxSendPath, TheMessageOfARequestEndingBesideAnOwedCopyIsWrittenAfterItAndNothingIsTakenTwice)
{
    /* the request beside is written and taken first, the slave answers it only after 100 ms; then the other one's
     * write is taken but its replies are lost, so that its copy is owed while the one beside ends at its time-out
     * (an SDO abort, an FoE error message for the slave); then the next pair without faults */
    const struct
    {
        MbxKind    eLost;
        EC_T_DWORD dwLostTimeoutMs;
        MbxKind    eBeside;
        EC_T_DWORD dwBesideTimeoutMs;
        uint64_t   nBesideMsgs; /* the messages the slave takes of the one beside */
    } aCases[] = {
        {MbxKind::VoeWrite, MbxProtocolsBus::C_dwTimeoutMs, MbxKind::CoeUpload, 20, 2},
        {MbxKind::SoeWrite4, MbxProtocolsBus::C_dwTimeoutMs, MbxKind::CoeUpload, 20, 2},
        {MbxKind::VoeWrite, MbxProtocolsBus::C_dwTimeoutMs, MbxKind::FoeUpload, 20, 2},
        {MbxKind::VoeWrite, MbxProtocolsBus::C_dwNoTimeout, MbxKind::CoeUpload, 20, 2},
        /* the one beside goes on to its end */
        {MbxKind::VoeWrite, MbxProtocolsBus::C_dwNoTimeout, MbxKind::FoeUpload, MbxProtocolsBus::C_dwTimeoutMs, 4},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::string(NameOf(c.eLost)) + " lost, " + NameOf(c.eBeside) + " beside ending after " +
                     std::to_string(c.dwBesideTimeoutMs) + " ms");
        MbxProtocolsBus b;
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        for (int nRound = 0; nRound < 2; nRound++) {
            SCOPED_TRACE((nRound == 0) ? "with the lost write" : "the next pair");
            const std::map<EC_T_BYTE, uint64_t> aFrom = TakenByType(b);
            b.r.aCompletions.clear();
            b.Sim().SetMailboxAnswer((nRound == 0) ? 100000 : 0);
            MbxRequest qLost   = b.Make(c.eLost, (EC_T_BYTE)(nRound + 1));
            MbxRequest qBeside = b.Make(c.eBeside, (EC_T_BYTE)(nRound + 7));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qBeside, (nRound == 0) ? c.dwBesideTimeoutMs : MbxProtocolsBus::C_dwTimeoutMs));
            b.r.Jobs(3);
            if (nRound == 0) {
                b.r.pSegment->AddFault(LostWrite(b));
            }
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qLost, c.dwLostTimeoutMs));
            b.RunUntilDone({&qLost, &qBeside}, MbxProtocolsBus::C_dwTimeoutMs + 200);
            b.r.Jobs(200); /* what the slave still answers, and what it is told, is read */
            b.r.pSegment->ClearFaults();
            const MbxCompletion* pLost   = b.Done(qLost);
            const MbxCompletion* pBeside = b.Done(qBeside);
            ASSERT_NE(nullptr, pLost);
            ASSERT_NE(nullptr, pBeside);
            EXPECT_EQ(EC_E_NOERROR, pLost->dwResult) << EcErrorText(pLost->dwResult);
            b.ExpectData(qLost);
            const bool bBesideEnds = (nRound == 0) && (c.dwBesideTimeoutMs < MbxProtocolsBus::C_dwTimeoutMs);
            EXPECT_EQ(bBesideEnds ? EC_E_TIMEOUT : EC_E_NOERROR, pBeside->dwResult) << EcErrorText(pBeside->dwResult);
            EXPECT_EQ(1u, b.Taken(TypeOf(c.eLost)) - aFrom.at(TypeOf(c.eLost))) << "the lost one taken once";
            EXPECT_EQ(bBesideEnds ? c.nBesideMsgs : MessagesOf(c.eBeside),
                      b.Taken(TypeOf(c.eBeside)) - aFrom.at(TypeOf(c.eBeside)))
                << "the one beside, and the message of its end, taken once";
        }
    }
}

TEST(MailboxSendPath, EveryProtocolsLostWriteAndLostReadWithARequestOfEveryOtherProtocolBesideIsTakenOnce)
{
    /* one kind of request of each protocol of the slave, and an EoE frame; the one lost is queued first, the others
     * in the next cycle; its first write's replies are lost once the slave took it, or those of the third write of
     * the slave, or every read of the slave's mailbox is lost for 10 cycles once it was written; then the same
     * requests again without loss */
    const MbxKind aeBeside[] = {MbxKind::CoeDownload300, MbxKind::FoeUpload, MbxKind::SoeRead,
                                MbxKind::VoeWrite,       MbxKind::AoeWrite,  MbxKind::RawVoe};
    const MbxKind aeLost[]   = {MbxKind::CoeUpload,   MbxKind::CoeDownload300, MbxKind::SoeWrite4,
                                MbxKind::SoeWrite300, MbxKind::SoeRead,        MbxKind::VoeWrite,
                                MbxKind::AoeWrite,    MbxKind::FoeDownload,    MbxKind::FoeUpload,
                                MbxKind::RawVoe};
    const struct
    {
        bool        bRead;
        uint32_t    dwAfter; /* writes of the slave before the one lost */
        const char* szWhat;
    } aLosses[] = {{false, 0, ": its write lost"}, {false, 2, ": the third write lost"}, {true, 0, ": a read lost"}};
    for (const auto& l : aLosses) {
        const bool bRead = l.bRead;
        for (const MbxKind eLost : aeLost) {
            SCOPED_TRACE(std::string(NameOf(eLost)) + l.szWhat);
            MbxProtocolsBus b(true);
            ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
            ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
            for (int nRound = 0; nRound < 2; nRound++) {
                SCOPED_TRACE((nRound == 0) ? "with the loss" : "the next requests");
                const std::map<EC_T_BYTE, uint64_t> aFrom = TakenByType(b);
                b.r.aCompletions.clear();
                std::vector<MbxRequest> aq;
                aq.push_back(b.Make(eLost, (EC_T_BYTE)(nRound + 1)));
                for (MbxKind e : aeBeside) {
                    if (TypeOf(e) != TypeOf(eLost) || ((e == MbxKind::RawVoe) != (eLost == MbxKind::RawVoe))) {
                        aq.push_back(b.Make(e, (EC_T_BYTE)(nRound + 7)));
                    }
                }
                if ((nRound == 0) && !bRead) {
                    b.r.pSegment->AddFault(LostWrite(b, l.dwAfter));
                }
                ASSERT_EQ(EC_E_NOERROR, b.Queue(aq[0]));
                b.r.Job();
                const std::vector<EC_T_BYTE> aFrame = EoeFrame(b, (EC_T_BYTE)nRound);
                ASSERT_EQ(EC_E_NOERROR, b.pApp->Send(aFrame));
                std::vector<const MbxRequest*> apq;
                for (MbxRequest& q : aq) {
                    if (&q != &aq[0]) {
                        ASSERT_EQ(EC_E_NOERROR, b.Queue(q));
                    }
                    apq.push_back(&q);
                }
                if ((nRound == 0) && bRead) {
                    b.r.pSegment->AddFault(LostReads(b));
                    b.r.Jobs(10);
                    b.r.pSegment->ClearFaults();
                }
                b.RunUntilDone(apq, MbxProtocolsBus::C_dwTimeoutMs + 200);
                b.r.Jobs(100);
                b.r.pSegment->ClearFaults();
                std::map<EC_T_BYTE, uint64_t> aExpected;
                for (const MbxRequest& q : aq) {
                    SCOPED_TRACE(NameOf(q.eKind));
                    const MbxCompletion* p = b.Done(q);
                    ASSERT_NE(nullptr, p) << "ended within its time-out";
                    EXPECT_EQ(EC_E_NOERROR, p->dwResult) << EcErrorText(p->dwResult);
                    b.ExpectData(q);
                    aExpected[TypeOf(q.eKind)] += MessagesOf(q.eKind);
                }
                const std::vector<std::vector<EC_T_BYTE>> aGot = b.Sim().EoeSlave()->TakeFrames();
                ASSERT_EQ(1u, aGot.size()) << "the EoE frame arrives once";
                EXPECT_EQ(aFrame, aGot[0]);
                EXPECT_EQ(0u, b.Slave()->m_pEoEDesc->dwFramesGivenUp);
                for (const auto& t : aExpected) {
                    EXPECT_EQ(t.second, b.Taken(t.first) - aFrom.at(t.first))
                        << "mailbox type " << (int)t.first << ": each message taken once";
                }
            }
        }
    }
}

TEST(MailboxSendPath, RequestsOfEveryProtocolUnderRandomReplyLossEndWithinTheirTimeOutsAndAreDeliveredOnce)
{
    /* rounds of one request of each protocol and an EoE frame at once, every reply frame lost with that chance (as
     * rand() draws it from the seed): each request ends within its time-out, one that succeeded was taken exactly
     * once and brought its data, one that failed at most once, and the frame arrives once or is counted given up;
     * the next round follows whatever the last one left */
    const struct
    {
        EC_T_DWORD dwLossPpm;
        EC_T_DWORD dwTimeoutMs;
        unsigned   nRounds;
    } aCases[] = {{10000, 25, 40}, {50000, 25, 40}, {300000, 25, 40},
                  {50000, MbxProtocolsBus::C_dwTimeoutMs, 20}, {300000, MbxProtocolsBus::C_dwTimeoutMs, 20}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.dwLossPpm / 10000) + " % reply loss, time-outs of " +
                     std::to_string(c.dwTimeoutMs) + " ms");
        MbxProtocolsBus b(true);
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
        srand(c.dwLossPpm + c.dwTimeoutMs);
        unsigned nFailed = 0;
        for (unsigned nRound = 0; nRound < c.nRounds; nRound++) {
            SCOPED_TRACE("round " + std::to_string(nRound));
            const bool bOdd = (nRound % 2) != 0;
            const std::map<EC_T_BYTE, uint64_t> aFrom = TakenByType(b);
            const size_t nSeenBefore = b.Sim().SoeServer()->ReceivedMessages().size();
            b.r.aCompletions.clear();
            std::vector<MbxRequest> aq;
            for (MbxKind e : {bOdd ? MbxKind::CoeDownload4 : MbxKind::CoeUpload,
                              bOdd ? MbxKind::FoeDownload : MbxKind::FoeUpload, MbxKind::SoeWrite4, MbxKind::VoeWrite,
                              MbxKind::AoeWrite, MbxKind::RawVoe}) {
                aq.push_back(b.Make(e, (EC_T_BYTE)(nRound * 3 + 1)));
            }
            const EC_T_DWORD dwGivenUp = b.Slave()->m_pEoEDesc->dwFramesGivenUp;
            const std::vector<EC_T_BYTE> aFrame = EoeFrame(b, (EC_T_BYTE)nRound);
            b.r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
            ASSERT_EQ(EC_E_NOERROR, b.pApp->Send(aFrame));
            std::map<const MbxRequest*, EC_T_DWORD> aEnded;
            for (MbxRequest& q : aq) {
                ASSERT_EQ(EC_E_NOERROR, b.Queue(q, c.dwTimeoutMs));
            }
            for (EC_T_DWORD i = 0; (i < c.dwTimeoutMs + 200) && (aEnded.size() < aq.size()); i++) {
                b.r.Job();
                for (const MbxRequest& q : aq) {
                    if ((aEnded.count(&q) == 0) && (b.Done(q) != nullptr)) {
                        aEnded[&q] = b.r.pMaster->m_dwMsecCounter;
                    }
                }
            }
            b.r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
            b.r.Jobs(300); /* what is still on its way arrives, the frame too */
            std::map<EC_T_BYTE, uint64_t> aMost, aLeast;
            for (const MbxRequest& q : aq) {
                SCOPED_TRACE(NameOf(q.eKind));
                const MbxCompletion* p = b.Done(q);
                ASSERT_NE(nullptr, p);
                EXPECT_LE(aEnded.at(&q) - q.dwQueuedAt, c.dwTimeoutMs + 1) << "ended within its time-out";
                const bool     bOk   = (p->dwResult == EC_E_NOERROR);
                const EC_T_BYTE byType = TypeOf(q.eKind);
                nFailed += bOk ? 0 : 1;
                if (bOk) {
                    b.ExpectData(q);
                    aLeast[byType] += MessagesOf(q.eKind);
                }
                /* a CoE or FoE request that ended before its answer may tell the slave so (an abort, an error
                 * message) */
                const bool bTells = (byType == ETHERCAT_MBOX_TYPE_CANOPEN) || (byType == ETHERCAT_MBOX_TYPE_FILEACCESS);
                aMost[byType] += MessagesOf(q.eKind) + ((!bOk && bTells) ? 1 : 0);
                const std::vector<EC_T_BYTE> aVoe = VoeData(q);
                if (!aVoe.empty()) {
                    EXPECT_GE(1u, b.VoeReceived(aVoe)) << "never twice";
                    EXPECT_TRUE(!bOk || (b.VoeReceived(aVoe) == 1u)) << "delivered";
                }
            }
            for (const auto& t : aMost) {
                const uint64_t n = b.Taken(t.first) - aFrom.at(t.first);
                EXPECT_LE(aLeast[t.first], n) << "mailbox type " << (int)t.first;
                EXPECT_GE(t.second, n) << "mailbox type " << (int)t.first << ": nothing taken twice";
            }
            /* the SoE write, of one message, reached the slave at most once */
            EXPECT_GE(1u, b.Sim().SoeServer()->ReceivedMessages().size() - nSeenBefore);
            const std::vector<std::vector<EC_T_BYTE>> aGot = b.Sim().EoeSlave()->TakeFrames();
            const EC_T_DWORD dwNowGivenUp = b.Slave()->m_pEoEDesc->dwFramesGivenUp - dwGivenUp;
            ASSERT_EQ(1u, aGot.size() + dwNowGivenUp) << "the frame arrived once or was given up";
            if (!aGot.empty()) {
                EXPECT_EQ(aFrame, aGot[0]);
            }
        }
        if (c.dwTimeoutMs == MbxProtocolsBus::C_dwTimeoutMs) {
            EXPECT_EQ(0u, nFailed) << "with time-outs of seconds every request succeeds";
        }
    }
}

TEST(MailboxSendPath, BesideAContinuousEoeStreamEveryProtocolsRequestTakesItsTurnAndIsDeliveredOnce)
{
    /* four EoE frames kept queued for the slave, so that a fragment always waits for the mailbox, while a request of
     * each kind and at once a CoE upload (an FoE upload beside a CoE request) of the same slave go, then the next
     * two: the senders that wait take turns with the stream, so each request succeeds within its time-out and is
     * taken once, the stream goes on meanwhile, and every frame arrives whole, in order, none given up */
    const MbxKind aeKinds[] = {MbxKind::CoeUpload,   MbxKind::CoeDownload4, MbxKind::CoeDownload300, MbxKind::SoeWrite4,
                               MbxKind::SoeWrite300, MbxKind::SoeRead,      MbxKind::VoeWrite,       MbxKind::AoeWrite,
                               MbxKind::FoeDownload, MbxKind::FoeUpload,    MbxKind::RawVoe};
    MbxProtocolsBus b(true);
    ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    std::vector<std::vector<EC_T_BYTE>> aSent, aGot;
    const auto fnJob = [&] {
        while (aSent.size() - aGot.size() < 4) {
            aSent.push_back(EoeFrame(b, (EC_T_BYTE)aSent.size()));
            ASSERT_EQ(EC_E_NOERROR, b.pApp->Send(aSent.back()));
        }
        b.r.Job();
        for (std::vector<EC_T_BYTE>& a : b.Sim().EoeSlave()->TakeFrames()) {
            aGot.push_back(std::move(a));
        }
    };
    for (const MbxKind e : aeKinds) {
        const MbxKind eBeside = (TypeOf(e) == ETHERCAT_MBOX_TYPE_CANOPEN) ? MbxKind::FoeUpload : MbxKind::CoeUpload;
        for (int nRound = 0; nRound < 2; nRound++) {
            SCOPED_TRACE(std::string(NameOf(e)) + " with a " + NameOf(eBeside) + ((nRound == 0) ? "" : ", the next"));
            const std::map<EC_T_BYTE, uint64_t> aFrom = TakenByType(b);
            b.r.aCompletions.clear();
            MbxRequest q       = b.Make(e, (EC_T_BYTE)(nRound + 1));
            MbxRequest qBeside = b.Make(eBeside, (EC_T_BYTE)(nRound + 5));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(q));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qBeside));
            for (EC_T_DWORD i = 0; (i < MbxProtocolsBus::C_dwTimeoutMs + 200) &&
                                   ((b.Done(q) == nullptr) || (b.Done(qBeside) == nullptr));
                 i++) {
                fnJob();
            }
            for (const MbxRequest* p : {&q, &qBeside}) {
                SCOPED_TRACE(NameOf(p->eKind));
                const MbxCompletion* pDone = b.Done(*p);
                ASSERT_NE(nullptr, pDone) << "ended within its time-out";
                EXPECT_EQ(EC_E_NOERROR, pDone->dwResult) << EcErrorText(pDone->dwResult);
                b.ExpectData(*p);
                EXPECT_EQ(MessagesOf(p->eKind), b.Taken(TypeOf(p->eKind)) - aFrom.at(TypeOf(p->eKind)))
                    << "taken once";
            }
            EXPECT_LT(aFrom.at(ETHERCAT_MBOX_TYPE_ETHERNET), b.Taken(ETHERCAT_MBOX_TYPE_ETHERNET))
                << "the stream went on meanwhile";
        }
    }
    for (EC_T_DWORD i = 0; (i < 1000) && (aGot.size() < aSent.size()); i++) {
        b.r.Job();
        for (std::vector<EC_T_BYTE>& a : b.Sim().EoeSlave()->TakeFrames()) {
            aGot.push_back(std::move(a));
        }
    }
    EXPECT_TRUE(aSent == aGot) << "every frame, in order, byte for byte";
    EXPECT_EQ(0u, b.Slave()->m_pEoEDesc->dwFramesGivenUp);
}

TEST(MailboxSendPath, ARequestThatEndsWhileWaitingForItsTurnHoldsTheEoeStreamBackNoLonger)
{
    /* beside a continuous EoE stream a VoE write with a time-out of a few milliseconds, which ends while it waits for
     * its turn (or just after its write): the stream goes on at one fragment a cycle as before, and the next VoE
     * write, with a time-out of seconds, succeeds and is delivered once */
    for (EC_T_DWORD dwTimeoutMs : {1u, 2u, 3u}) {
        SCOPED_TRACE("a time-out of " + std::to_string(dwTimeoutMs) + " ms");
        MbxProtocolsBus b(true);
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
        EC_T_BYTE  bySeed = 0;
        const auto fnJobs = [&](EC_T_DWORD dwJobs) {
            for (EC_T_DWORD i = 0; i < dwJobs; i++) {
                while (b.Slave()->m_pEoEDesc->pPort->QueuedSendFrames() < 4) {
                    ASSERT_EQ(EC_E_NOERROR, b.pApp->Send(EoeFrame(b, bySeed++)));
                }
                b.r.Job();
                b.Sim().EoeSlave()->TakeFrames();
            }
        };
        fnJobs(50);
        MbxRequest qShort = b.Make(MbxKind::VoeWrite, 1);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qShort, dwTimeoutMs));
        for (EC_T_DWORD i = 0; (i < 100) && (b.Done(qShort) == nullptr); i++) {
            fnJobs(1);
        }
        ASSERT_NE(nullptr, b.Done(qShort));
        const uint64_t nFrom = b.Taken(ETHERCAT_MBOX_TYPE_ETHERNET);
        fnJobs(100);
        EXPECT_LE(nFrom + 90, b.Taken(ETHERCAT_MBOX_TYPE_ETHERNET)) << "a fragment a cycle, frame boundaries aside";
        MbxRequest qNext = b.Make(MbxKind::VoeWrite, 2);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qNext));
        for (EC_T_DWORD i = 0; (i < MbxProtocolsBus::C_dwTimeoutMs + 200) && (b.Done(qNext) == nullptr); i++) {
            fnJobs(1);
        }
        ASSERT_NE(nullptr, b.Done(qNext));
        EXPECT_EQ(EC_E_NOERROR, b.Done(qNext)->dwResult) << EcErrorText(b.Done(qNext)->dwResult);
        b.ExpectData(qNext);
        EXPECT_EQ(0u, b.Slave()->m_pEoEDesc->dwFramesGivenUp);
    }
}

TEST(MailboxSendPath, TheRepeatOfALostAnswerLastsAsLongAsTheRequestThatWaitsForItWhateverEndsBeside)
{
    /* the slave answers 200 ms after it was asked, a repeat too: a CoE upload without time-out whose answer's read
     * is lost, about 200 ms after it was queued, and an SoE read beside it that times out 300 ms after it was queued,
     * during the repeat; the upload gets its answer, and the next upload and read of the slave work */
    MbxProtocolsBus b;
    ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
    for (int nRound = 0; nRound < 2; nRound++) {
        SCOPED_TRACE((nRound == 0) ? "with the read lost" : "the next upload and read");
        b.r.aCompletions.clear();
        b.Sim().SetMailboxAnswer((nRound == 0) ? 200000 : 0);
        MbxRequest qUpload = b.Make(MbxKind::CoeUpload, 0);
        MbxRequest qRead   = b.Make(MbxKind::SoeRead, 0);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qUpload, MbxProtocolsBus::C_dwNoTimeout));
        b.r.Jobs(5);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qRead, (nRound == 0) ? 300 : MbxProtocolsBus::C_dwTimeoutMs));
        if (nRound == 0) {
            /* the read that brings the answer is lost */
            b.r.Jobs(190);
            b.r.pSegment->AddFault(LostReads(b));
            for (EC_T_DWORD i = 0; (i < 200) && (b.Slave()->m_mbxLayer.eState != eMbxLayerState_Repeat); i++) {
                b.r.Job();
            }
            b.r.pSegment->ClearFaults();
            ASSERT_EQ(eMbxLayerState_Repeat, b.Slave()->m_mbxLayer.eState);
        }
        b.RunUntilDone({&qUpload, &qRead}, 5000);
        const MbxCompletion* pUpload = b.Done(qUpload);
        const MbxCompletion* pRead   = b.Done(qRead);
        ASSERT_NE(nullptr, pUpload) << "the upload got its answer";
        ASSERT_NE(nullptr, pRead);
        EXPECT_EQ(EC_E_NOERROR, pUpload->dwResult) << EcErrorText(pUpload->dwResult);
        b.ExpectData(qUpload);
        EXPECT_EQ((nRound == 0) ? EC_E_TIMEOUT : EC_E_NOERROR, pRead->dwResult) << EcErrorText(pRead->dwResult);
        b.r.Jobs(500);
    }
}

TEST(MailboxSendPath, AWriteOwingItsCopyWhenAStateChangeStartsGoesFirstAndTheInitCommandsFollow)
{
    /* a VoE write's replies are lost once the slave took it, and the master is asked for SAFEOP 1 to 10 ms later:
     * the copy goes at once, the write succeeds, the transition's init commands run after it and the state change
     * ends long before the write's time-out; then back to PREOP, and a write without loss */
    for (const EC_T_DWORD dwTimeoutMs : {5000u, (EC_T_DWORD)MbxProtocolsBus::C_dwNoTimeout}) {
        for (EC_T_DWORD dwApart = 1; dwApart <= 10; dwApart += 3) {
            SCOPED_TRACE(std::to_string(dwApart) + " ms apart, write time-out " + std::to_string(dwTimeoutMs));
            MbxProtocolsBus b;
            ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
            const uint64_t nVoeFrom = b.Taken(ETHERCAT_MBOX_TYPE_VOE);
            const uint64_t nCoeFrom = b.Taken(ETHERCAT_MBOX_TYPE_CANOPEN);
            MbxRequest     q        = b.Make(MbxKind::VoeWrite, (EC_T_BYTE)dwApart);
            b.r.pSegment->AddFault(LostWrite(b));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(q, dwTimeoutMs));
            b.r.Jobs(dwApart);
            const EC_T_DWORD dwStart = b.r.pMaster->m_dwMsecCounter;
            b.r.Request(eEcatState_SAFEOP);
            b.r.Drive(20000);
            const EC_T_DWORD dwTook = b.r.pMaster->m_dwMsecCounter - dwStart;
            b.r.pSegment->ClearFaults();
            EXPECT_EQ(EC_E_NOERROR, b.r.pMaster->m_dwMasterStateMachineResult)
                << EcErrorText(b.r.pMaster->m_dwMasterStateMachineResult);
            EXPECT_EQ(eEcatState_SAFEOP, b.Slave()->m_wCurrStateMachDevState);
            EXPECT_GT(5000u, dwTook) << "the state change waited for no time-out";
            const MbxCompletion* p = b.Done(q);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(EC_E_NOERROR, p->dwResult) << EcErrorText(p->dwResult);
            EXPECT_EQ(1u, b.Taken(ETHERCAT_MBOX_TYPE_VOE) - nVoeFrom);
            /* the transition's five CoE init commands reached the slave */
            EXPECT_LE(5u, b.Taken(ETHERCAT_MBOX_TYPE_CANOPEN) - nCoeFrom);
            /* the next state change and the next write */
            b.r.Request(eEcatState_PREOP);
            b.r.Drive(20000);
            EXPECT_EQ(EC_E_NOERROR, b.r.pMaster->m_dwMasterStateMachineResult);
            b.r.aCompletions.clear();
            MbxRequest qNext = b.Make(MbxKind::VoeWrite, (EC_T_BYTE)(dwApart + 100));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qNext));
            b.RunUntilDone({&qNext}, MbxProtocolsBus::C_dwTimeoutMs);
            ASSERT_NE(nullptr, b.Done(qNext));
            EXPECT_EQ(EC_E_NOERROR, b.Done(qNext)->dwResult);
        }
    }
}

TEST(MailboxSendPath, AnAnswerOwedIsGivenUpOnceAndScansThatFindTheSlaveWhereItWasDoNotProlongTheWait)
{
    /* the slave takes an SDO upload and never answers it: its answer is owed once the upload timed out, and the next
     * uploads wait for it, at most the master's mailbox time-out; meanwhile the bus is scanned every second, an SoE
     * read of the slave is served, and once the owed answer is given up the uploads are answered again */
    MbxProtocolsBus b;
    ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
    SimSdoServer* pServer = b.Sim().SdoServer();
    ASSERT_NE(nullptr, pServer);
    pServer->Knobs().bNoAnswer = true;
    MbxRequest q = b.Make(MbxKind::CoeUpload, 0);
    ASSERT_EQ(EC_E_NOERROR, b.Queue(q, 100));
    b.RunUntilDone({&q}, 200);
    ASSERT_NE(nullptr, b.Done(q));
    EXPECT_EQ(EC_E_TIMEOUT, b.Done(q)->dwResult);
    pServer->Knobs().bNoAnswer = false;
    const EC_T_DWORD dwOwedAt = b.r.pMaster->m_dwMsecCounter;
    const EC_T_DWORD dwWait   = b.r.pMaster->m_FeatureField.dwMbxCmdTimeout & ~EC_TIMER_DEFAULT_TMO_MARK;
    EC_T_DWORD       dwFirstOk = 0;
    for (int nScan = 0; (nScan < 30) && (dwFirstOk == 0); nScan++) {
        SCOPED_TRACE("scan " + std::to_string(nScan));
        ASSERT_EQ(EC_E_NOERROR, b.r.ScanBus());
        b.r.aCompletions.clear();
        MbxRequest qUpload = b.Make(MbxKind::CoeUpload, 0);
        MbxRequest qRead   = b.Make(MbxKind::SoeRead, 0);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qUpload, 900));
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qRead, 900));
        b.RunUntilDone({&qUpload, &qRead}, 1000);
        ASSERT_NE(nullptr, b.Done(qRead));
        EXPECT_EQ(EC_E_NOERROR, b.Done(qRead)->dwResult) << "another protocol of the slave is served";
        ASSERT_NE(nullptr, b.Done(qUpload));
        if (b.Done(qUpload)->dwResult == EC_E_NOERROR) {
            dwFirstOk = b.r.pMaster->m_dwMsecCounter;
            b.ExpectData(qUpload);
        } else {
            EXPECT_EQ(EC_E_TIMEOUT, b.Done(qUpload)->dwResult);
        }
    }
    ASSERT_NE(0u, dwFirstOk) << "the uploads are answered again";
    EXPECT_GE(dwWait + 2000, dwFirstOk - dwOwedAt) << "the answer owed is given up after the mailbox time-out";
}

TEST(MailboxSendPath, OnAQueueRefusingEveryWriteARequestQueuedBehindALongerOneEndsAtItsOwnTimeOut)
{
    /* two clients of one protocol of the slave at once, the first with a time-out of 10 s, the second of 3 s, while
     * the acyclic queue refuses every mailbox write: the second ends with its time-out, not with the first; once the
     * queue takes writes again the next request succeeds */
    for (MbxKind e : {MbxKind::VoeWrite, MbxKind::CoeUpload, MbxKind::SoeRead, MbxKind::AoeWrite, MbxKind::FoeUpload,
                      MbxKind::RawVoe}) {
        SCOPED_TRACE(NameOf(e));
        MbxProtocolsBus b;
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        MbxRequest qLong  = b.Make(e, 1);
        MbxRequest qShort = b.Make(e, 2);
        {
            QueueRefusal oRefusal(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 0, 0);
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qLong, 10000));
            b.r.Job();
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qShort, 3000));
            EC_T_DWORD dwEnded = 0;
            for (EC_T_DWORD i = 0; (i < 3200) && (dwEnded == 0); i++) {
                b.r.Job();
                dwEnded = (b.Done(qShort) != nullptr) ? b.r.pMaster->m_dwMsecCounter : 0;
            }
            ASSERT_NE(nullptr, b.Done(qShort));
            EXPECT_EQ(EC_E_TIMEOUT, b.Done(qShort)->dwResult);
            EXPECT_LE(dwEnded - qShort.dwQueuedAt, 3001u) << "ended within its time-out";
            b.RunUntilDone({&qLong}, 7200);
            ASSERT_NE(nullptr, b.Done(qLong));
            EXPECT_EQ(EC_E_TIMEOUT, b.Done(qLong)->dwResult);
        }
        MbxRequest qNext = b.Make(e, 3);
        ASSERT_EQ(EC_E_NOERROR, b.Queue(qNext));
        b.RunUntilDone({&qNext}, MbxProtocolsBus::C_dwTimeoutMs + 200);
        ASSERT_NE(nullptr, b.Done(qNext));
        EXPECT_EQ(EC_E_NOERROR, b.Done(qNext)->dwResult) << EcErrorText(b.Done(qNext)->dwResult);
        b.ExpectData(qNext);
    }
}
