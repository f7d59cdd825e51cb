/*
 * A mailbox write the slave took but whose replies were lost past the frame's retries, with a request of another
 * protocol to the same slave at once, in lockstep on a generated bus whose analog terminals speak CoE, FoE, SoE,
 * VoE and AoE: the slave's write mailbox holds one message, so the copy goes with the lost one's counter before
 * anything else is written, and the slave takes each message exactly once (counted at the simulated slave). Also
 * VoE writes beside CoE uploads under random reply loss.
 */
#include "MbxProtocolsBus.h"

#include "EcError.h"
#include "EcText.h"
#include "SimVoeServer.h"

#include <map>

TEST(MailboxLostWrite, ACopyWrittenAgainIsTakenOnceAndAnotherProtocolsRequestBesideItSucceeds)
{
    /* the first request's first write is taken by the slave, its frame's replies lost until the frame's retries are
     * used up; the second request, of another protocol, is queued in the next cycle; then the same pair again
     * without loss, on the same slave */
    const struct
    {
        MbxKind eLost;
        MbxKind eBeside;
    } aCases[] = {
        {MbxKind::VoeWrite, MbxKind::CoeUpload},       {MbxKind::VoeWrite, MbxKind::SoeRead},
        {MbxKind::AoeWrite, MbxKind::CoeUpload},       {MbxKind::SoeWrite4, MbxKind::CoeUpload},
        {MbxKind::SoeWrite300, MbxKind::CoeUpload},    {MbxKind::CoeUpload, MbxKind::VoeWrite},
        {MbxKind::CoeUpload, MbxKind::SoeWrite300},    {MbxKind::FoeUpload, MbxKind::SoeRead},
        {MbxKind::FoeDownload, MbxKind::SoeRead},      {MbxKind::AoeWrite, MbxKind::VoeWrite},
        {MbxKind::SoeWrite4, MbxKind::AoeWrite},       {MbxKind::FoeDownload, MbxKind::VoeWrite},
        {MbxKind::CoeDownload300, MbxKind::SoeRead},   {MbxKind::VoeWrite, MbxKind::CoeDownload300},
        {MbxKind::SoeRead, MbxKind::FoeUpload},        {MbxKind::SoeRead, MbxKind::FoeDownload},
        {MbxKind::SoeRead, MbxKind::CoeDownload300},   {MbxKind::RawVoe, MbxKind::CoeUpload},
        {MbxKind::CoeUpload, MbxKind::RawVoe},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::string(NameOf(c.eLost)) + " lost, " + NameOf(c.eBeside) + " beside");
        MbxProtocolsBus b;
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        ASSERT_NE(nullptr, b.Slave());
        for (int nRound = 0; nRound < 2; nRound++) {
            SCOPED_TRACE(nRound == 0 ? "with the lost write" : "the next pair");
            std::map<EC_T_BYTE, uint64_t> aFrom;
            for (MbxKind e : {c.eLost, c.eBeside}) {
                aFrom[TypeOf(e)] = b.Taken(TypeOf(e));
            }
            b.r.aCompletions.clear();
            if (nRound == 0) {
                SimFault oLoss;
                oLoss.kind     = SimFault::Kind::DropReply;
                oLoss.nCommand = EC_CMD_TYPE_FPWR;
                oLoss.nAdo     = b.Slave()->MbxOutStart();
                oLoss.dwTimes  = b.r.pMaster->m_dwMaxAcycCmdRetries + 1;
                b.r.pSegment->AddFault(oLoss);
            }
            MbxRequest qLost   = b.Make(c.eLost, (EC_T_BYTE)(nRound + 1));
            MbxRequest qBeside = b.Make(c.eBeside, (EC_T_BYTE)(nRound + 7));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qLost));
            b.r.Job();
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qBeside));
            b.RunUntilDone({&qLost, &qBeside}, MbxProtocolsBus::C_dwTimeoutMs + 200);
            b.r.pSegment->ClearFaults();
            for (const MbxRequest* q : {&qLost, &qBeside}) {
                SCOPED_TRACE(NameOf(q->eKind));
                const MbxCompletion* p = b.Done(*q);
                ASSERT_NE(nullptr, p) << "ended within its time-out";
                EXPECT_EQ(EC_E_NOERROR, p->dwResult) << EcErrorText(p->dwResult);
                b.ExpectData(*q);
            }
            if (TypeOf(c.eLost) != TypeOf(c.eBeside)) {
                for (MbxKind e : {c.eLost, c.eBeside}) {
                    EXPECT_EQ(MessagesOf(e), b.Taken(TypeOf(e)) - aFrom[TypeOf(e)]) << NameOf(e) << ": each message taken once";
                }
            }
        }
    }
}

TEST(MailboxLostWrite, VoeWritesBesideCoeUploadsUnderRandomReplyLossAreEachDeliveredOnce)
{
    /* every reply frame lost with that chance (as rand() draws it from the seed); each VoE write with an SDO upload
     * of the same slave queued at once, whose time-out may end while the write owes its copy */
    const struct
    {
        EC_T_DWORD dwLossPpm;
        unsigned   nWrites;
        EC_T_DWORD dwCoeTimeoutMs;
    } aCases[] = {{300000, 300, MbxProtocolsBus::C_dwTimeoutMs},
                  {100000, 1000, MbxProtocolsBus::C_dwTimeoutMs},
                  {300000, 300, 5}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.dwLossPpm / 10000) + " % reply loss, SDO time-out " +
                     std::to_string(c.dwCoeTimeoutMs) + " ms");
        MbxProtocolsBus b;
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        srand(c.dwLossPpm + c.dwCoeTimeoutMs);
        const size_t nVoeFrom = b.Sim().VoeServer()->ReceivedMessages().size();
        unsigned     nCoeOk   = 0, nVoeOk = 0;
        for (unsigned i = 0; i < c.nWrites; i++) {
            MbxRequest qVoe = b.Make(MbxKind::VoeWrite, (EC_T_BYTE)i);
            MbxRequest qCoe = b.Make(MbxKind::CoeUpload, 0);
            b.r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qVoe));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qCoe, c.dwCoeTimeoutMs));
            b.RunUntilDone({&qVoe, &qCoe}, MbxProtocolsBus::C_dwTimeoutMs + 200);
            b.r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
            ASSERT_NE(nullptr, b.Done(qVoe));
            ASSERT_NE(nullptr, b.Done(qCoe));
            nVoeOk += (b.Done(qVoe)->dwResult == EC_E_NOERROR) ? 1 : 0;
            nCoeOk += (b.Done(qCoe)->dwResult == EC_E_NOERROR) ? 1 : 0;
            ASSERT_EQ(i + 1, b.Sim().VoeServer()->ReceivedMessages().size() - nVoeFrom)
                << "write " << i << " delivered exactly once";
            EXPECT_EQ(qVoe.pTfer->aBuf, b.Sim().VoeServer()->ReceivedMessages().back().aData);
            b.r.aCompletions.clear();
        }
        EXPECT_EQ(c.nWrites, nVoeOk);
        if (c.dwCoeTimeoutMs == MbxProtocolsBus::C_dwTimeoutMs) {
            EXPECT_EQ(c.nWrites, nCoeOk);
        }
    }
}
