/*
 * A mailbox write the slave took but whose replies were lost past the frame's retries, with a request of another
 * protocol to the same slave at once, in lockstep on a generated bus whose analog terminals speak CoE, FoE, SoE,
 * VoE and AoE: the slave's write mailbox holds one message, so the copy goes with the lost one's counter before
 * anything else is written, and the slave takes each message exactly once (counted at the simulated slave). Also
 * VoE writes beside CoE uploads under random reply loss.
 */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "SimFoeServer.h"
#include "SimObjectDictionary.h"
#include "SimSoeServer.h"
#include "SimVoeServer.h"

#include <algorithm>
#include <functional>

namespace {

const EC_T_WORD  C_wStation    = 1004; /* the first analog terminal of the generated bus */
const EC_T_DWORD C_dwTimeoutMs = 3000;
const EC_T_WORD  C_wIdnBlock   = 0x8064;
const EC_T_WORD  C_wBlob       = 0x2001; /* a writable octet string the test adds to the slave's dictionary */
const EC_T_BYTE  C_abyNetId[6] = {5, 0, 0, 0, 0, 3};

std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 17 + (i >> 8) + bySeed);
    }
    return a;
}

/* the requests of the table, each as the interface makes it */
enum class Kind
{
    CoeUpload,
    CoeDownload300,
    SoeWrite4,
    SoeWrite300,
    SoeRead,
    VoeWrite,
    AoeWrite,
    FoeDownload,
    FoeUpload,
    RawVoe
};

const char* NameOf(Kind e)
{
    static const char* const C_aszNames[] = {"CoE upload", "CoE 300-byte download", "SoE 4-byte write",
                                             "SoE 300-byte write", "SoE read", "VoE write", "AoE write",
                                             "FoE download", "FoE upload", "raw VoE message"};
    return C_aszNames[(int)e];
}

/* a request with what it owns beside its transfer (the SoE element flags) */
struct Request
{
    Kind                         eKind;
    EC_T_BYTE                    byFlags = 0x40;
    std::unique_ptr<MbxTransfer> pTfer;
};

class LostWriteBus
{
public:
    LostWriteBus() : oDoc(GenerateEni(5, false, Mbx())), r(Options(oDoc))
    {
        if ((r.dwScanResult != EC_E_NOERROR) || (Slave() == nullptr)) {
            return;
        }
        SimCoeEntry e;
        e.wDataType  = SimCoe::DtOctetString;
        e.wBitLength = 2000 * 8;
        e.wAccess    = SimCoe::AccRW;
        SimCoeObject o;
        o.wIndex = C_wBlob;
        o.name   = "Blob";
        o.aEntries.push_back(e);
        Sim().Dictionary()->Add(o);
    }

    static EniMailboxOptions Mbx()
    {
        EniMailboxOptions o;
        o.nMbxSize = 128;
        o.bFoe     = true;
        o.bVoe     = true;
        o.bSoe     = true;
        o.bAoe     = true;
        return o;
    }
    MasterOnBusOptions Options(const std::string& oEni)
    {
        MasterOnBusOptions o;
        o.pEniDoc = &oEni;
        return o;
    }
    SimSlave& Sim() { return *r.SimsByStation().at(C_wStation); }
    CEcMbSlave* Slave() const { return r.MbSlave(C_wStation); }
    /* the messages of that mailbox type the simulated slave took since nFrom of its list */
    size_t Taken(EC_T_BYTE byType, size_t nFrom = 0)
    {
        const std::vector<uint8_t>& a = Sim().TakenMailboxTypes();
        return (size_t)std::count(a.begin() + (std::ptrdiff_t)std::min(nFrom, a.size()), a.end(), byType);
    }

    Request Make(Kind e, EC_T_BYTE bySeed)
    {
        Request q;
        q.eKind               = e;
        const EC_T_DWORD dwId = Slave()->m_dwSlaveId;
        switch (e) {
        case Kind::CoeUpload:
            q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                          EC_MAILBOX_CMD_UPLOAD, {}, 4));
            q.pTfer->Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
            q.pTfer->Cmd()->sIndex.index    = 0x1018;
            q.pTfer->Cmd()->sIndex.subIndex = 1;
            break;
        case Kind::CoeDownload300:
            q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_COE_SDO_DOWNLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                          EC_MAILBOX_CMD_DOWNLOAD, Pattern(300, bySeed), 300));
            q.pTfer->Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDOREQ;
            q.pTfer->Cmd()->sIndex.index    = C_wBlob;
            q.pTfer->Cmd()->sIndex.subIndex = 0;
            break;
        case Kind::SoeWrite4:
        case Kind::SoeWrite300:
        case Kind::SoeRead: {
            const bool bRead = (e == Kind::SoeRead);
            std::vector<EC_T_BYTE> aData;
            if (!bRead) {
                aData = Pattern((e == Kind::SoeWrite4) ? 4 : 300, bySeed);
            }
            const EC_T_DWORD dwBuf = bRead ? 1000 : (EC_T_DWORD)aData.size();
            q.pTfer.reset(new MbxTransfer(dwId, bRead ? eMbxTferType_SOE_READREQUEST : eMbxTferType_SOE_WRITEREQUEST,
                                          bRead ? 0xF501 : 0xF503,
                                          bRead ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, aData, dwBuf));
            EcMailboxCmd* c              = q.pTfer->Cmd();
            c->wMbxType                  = ETHERCAT_MBOX_TYPE_SOE;
            c->wIDN                      = C_wIdnBlock;
            c->pvContext                 = &q.pTfer->oTfer;
            q.pTfer->oTfer.MbxTfer.dwDataLen = dwBuf;
            break;
        }
        case Kind::RawVoe: {
            std::vector<EC_T_BYTE> aMsg = {40, 0, 0, 0, 0, ETHERCAT_MBOX_TYPE_VOE};
            const std::vector<EC_T_BYTE> aBody = Pattern(40, bySeed);
            aMsg.insert(aMsg.end(), aBody.begin(), aBody.end());
            q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD, aMsg,
                                          (EC_T_DWORD)aMsg.size()));
            break;
        }
        case Kind::VoeWrite:
            q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_VOE_MBX_WRITE, EC_MAILBOX_CMDID_VOE_WRITE,
                                          EC_MAILBOX_CMD_DOWNLOAD, Pattern(40, bySeed), 40));
            q.pTfer->Cmd()->wMbxType = ETHERCAT_MBOX_TYPE_VOE;
            break;
        case Kind::AoeWrite: {
            q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_AOE_WRITE, 0xF102, EC_MAILBOX_CMD_DOWNLOAD,
                                          Pattern(8, bySeed), 8));
            EcMailboxCmd* c = q.pTfer->Cmd();
            c->wMbxType     = ETHERCAT_MBOX_TYPE_ADS;
            c->wAoeCmdId    = 3;
            memcpy(c->oTargetNetId, C_abyNetId, 6);
            c->wTargetPort             = 851;
            c->dwIndexGroup            = 0x4020;
            c->length                  = 8;
            c->wAoEState               = 5;
            c->wDeviceState            = 7;
            q.pTfer->oTfer.MbxTfer.dwDataLen = 8;
            break;
        }
        case Kind::FoeDownload:
        case Kind::FoeUpload: {
            const bool             bUp   = (e == Kind::FoeUpload);
            const std::string      oName = bUp ? "up.bin" : "down.bin";
            std::vector<EC_T_BYTE> aData = Pattern(300, bySeed);
            if (bUp) {
                Sim().FoeServer()->Files()[oName].aData = aData;
                aData.clear();
            }
            q.pTfer.reset(new MbxTransfer(dwId, bUp ? eMbxTferType_FOE_FILE_UPLOAD : eMbxTferType_FOE_FILE_DOWNLOAD,
                                          bUp ? EC_MAILBOX_CMDID_FOE_UPLOAD : EC_MAILBOX_CMDID_FOE_DOWNLOAD,
                                          bUp ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, aData, 300));
            EcMailboxCmd* c = q.pTfer->Cmd();
            c->wMbxType     = ETHERCAT_MBOX_TYPE_FILEACCESS;
            c->wMbxSubType  = bUp ? 1 : 2;
            memcpy(c->FoE.achFileName, oName.data(), oName.size());
            c->FoE.dwFileNameLength        = (EC_T_DWORD)oName.size();
            q.pTfer->oTfer.MbxTfer.dwDataLen = 300;
            break;
        }
        }
        if (e == Kind::SoeRead || e == Kind::SoeWrite4 || e == Kind::SoeWrite300) {
            q.pTfer->Cmd()->pbyElementFlags = &q.byFlags;
        }
        return q;
    }

    EC_T_DWORD Queue(Request& q)
    {
        q.pTfer->Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        return r.pMaster->SendMailboxCmd(q.pTfer->oTfer.dwSlaveId, q.pTfer->Cmd());
    }
    /* the final completion of the request (progress reports aside), nullptr while none */
    const MbxCompletion* Done(const Request& q) const
    {
        for (const MbxCompletion& c : r.aCompletions) {
            if ((c.pCmd == q.pTfer->Cmd()) && (c.dwResult != EC_E_BUSY)) {
                return &c;
            }
        }
        return nullptr;
    }
    /* cycles until both ended, at most a time-out and a little */
    void RunUntilDone(const Request& a, const Request& b)
    {
        for (EC_T_DWORD i = 0; (i < C_dwTimeoutMs + 200) && ((Done(a) == nullptr) || (Done(b) == nullptr)); i++) {
            r.Job();
        }
    }
    /* the request's data arrived where it goes, or came back as the slave holds it */
    void ExpectData(const Request& q)
    {
        const MbxCompletion* p = Done(q);
        ASSERT_NE(nullptr, p);
        switch (q.eKind) {
        case Kind::SoeWrite4:
        case Kind::SoeWrite300:
            EXPECT_EQ(q.pTfer->aBuf, Sim().SoeServer()->At(0, C_wIdnBlock).aValue);
            break;
        case Kind::VoeWrite:
            ASSERT_FALSE(Sim().VoeServer()->ReceivedMessages().empty());
            EXPECT_EQ(q.pTfer->aBuf, Sim().VoeServer()->ReceivedMessages().back().aData);
            break;
        case Kind::FoeDownload:
            EXPECT_EQ(q.pTfer->aBuf, Sim().FoeServer()->Files()["down.bin"].aData);
            break;
        case Kind::FoeUpload:
            EXPECT_EQ(Sim().FoeServer()->Files()["up.bin"].aData, q.pTfer->aBuf);
            break;
        case Kind::CoeUpload:
            EXPECT_EQ(4u, p->aData.size());
            break;
        case Kind::CoeDownload300:
            EXPECT_EQ(q.pTfer->aBuf, Sim().Dictionary()->Value(C_wBlob, 0));
            break;
        default:
            break;
        }
    }

    std::string   oDoc;
    MailboxBusRig r;
};

/* the messages the slave takes for one request of that kind, 0 when they vary (FoE) */
size_t MessagesOf(Kind e)
{
    switch (e) {
    case Kind::SoeWrite300:
        return 3; /* 118 bytes a fragment */
    case Kind::CoeDownload300:
        return 3; /* 112 bytes in the first message, 119 in each segment */
    case Kind::FoeDownload:
    case Kind::FoeUpload:
        return 0;
    default:
        return 1;
    }
}

EC_T_BYTE TypeOf(Kind e)
{
    switch (e) {
    case Kind::CoeUpload:
    case Kind::CoeDownload300:
        return ETHERCAT_MBOX_TYPE_CANOPEN;
    case Kind::VoeWrite:
    case Kind::RawVoe:
        return ETHERCAT_MBOX_TYPE_VOE;
    case Kind::AoeWrite:
        return ETHERCAT_MBOX_TYPE_ADS;
    case Kind::FoeDownload:
    case Kind::FoeUpload:
        return ETHERCAT_MBOX_TYPE_FILEACCESS;
    default:
        return ETHERCAT_MBOX_TYPE_SOE;
    }
}

} // namespace

TEST(MailboxLostWrite, ACopyWrittenAgainIsTakenOnceAndAnotherProtocolsRequestBesideItSucceeds)
{
    /* the first request's first write is taken by the slave, its frame's replies lost until the frame's retries are
     * used up; the second request, of another protocol, is queued in the next cycle; then the same pair again
     * without loss, on the same slave */
    const struct
    {
        Kind eLost;
        Kind eBeside;
    } aCases[] = {
        {Kind::VoeWrite, Kind::CoeUpload}, {Kind::VoeWrite, Kind::SoeRead}, {Kind::AoeWrite, Kind::CoeUpload},
        {Kind::SoeWrite4, Kind::CoeUpload}, {Kind::SoeWrite300, Kind::CoeUpload}, {Kind::CoeUpload, Kind::VoeWrite},
        {Kind::CoeUpload, Kind::SoeWrite300}, {Kind::FoeUpload, Kind::SoeRead}, {Kind::FoeDownload, Kind::SoeRead},
        {Kind::AoeWrite, Kind::VoeWrite}, {Kind::SoeWrite4, Kind::AoeWrite}, {Kind::FoeDownload, Kind::VoeWrite},
        {Kind::CoeDownload300, Kind::SoeRead}, {Kind::VoeWrite, Kind::CoeDownload300}, {Kind::SoeRead, Kind::FoeUpload},
        {Kind::SoeRead, Kind::FoeDownload}, {Kind::SoeRead, Kind::CoeDownload300}, {Kind::RawVoe, Kind::CoeUpload},
        {Kind::CoeUpload, Kind::RawVoe},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::string(NameOf(c.eLost)) + " lost, " + NameOf(c.eBeside) + " beside");
        LostWriteBus b;
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        ASSERT_NE(nullptr, b.Slave());
        for (int nRound = 0; nRound < 2; nRound++) {
            SCOPED_TRACE(nRound == 0 ? "with the lost write" : "the next pair");
            const size_t nFrom = b.Sim().TakenMailboxTypes().size();
            b.r.aCompletions.clear();
            if (nRound == 0) {
                SimFault oLoss;
                oLoss.kind     = SimFault::Kind::DropReply;
                oLoss.nCommand = EC_CMD_TYPE_FPWR;
                oLoss.nAdo     = b.Slave()->MbxOutStart();
                oLoss.dwTimes  = b.r.pMaster->m_dwMaxAcycCmdRetries + 1;
                b.r.pSegment->AddFault(oLoss);
            }
            Request qLost   = b.Make(c.eLost, (EC_T_BYTE)(nRound + 1));
            Request qBeside = b.Make(c.eBeside, (EC_T_BYTE)(nRound + 7));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qLost));
            b.r.Job();
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qBeside));
            b.RunUntilDone(qLost, qBeside);
            b.r.pSegment->ClearFaults();
            for (const Request* q : {&qLost, &qBeside}) {
                SCOPED_TRACE(NameOf(q->eKind));
                const MbxCompletion* p = b.Done(*q);
                ASSERT_NE(nullptr, p) << "ended within its time-out";
                EXPECT_EQ(EC_E_NOERROR, p->dwResult) << EcErrorText(p->dwResult);
                b.ExpectData(*q);
            }
            if (TypeOf(c.eLost) != TypeOf(c.eBeside)) {
                for (Kind e : {c.eLost, c.eBeside}) {
                    if (MessagesOf(e) != 0) {
                        EXPECT_EQ(MessagesOf(e), b.Taken(TypeOf(e), nFrom)) << NameOf(e) << ": each message taken once";
                    }
                }
            }
        }
    }
}

TEST(MailboxLostWrite, VoeWritesBesideCoeUploadsUnderRandomReplyLossAreEachDeliveredOnce)
{
    /* every reply frame lost with that chance (as rand() draws it from the seed); each VoE write with an SDO upload
     * of the same slave queued at once */
    const struct
    {
        EC_T_DWORD dwLossPpm;
        unsigned   nWrites;
    } aCases[] = {{300000, 300}, {100000, 1000}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.dwLossPpm / 10000) + " % reply loss");
        LostWriteBus b;
        ASSERT_EQ(EC_E_NOERROR, b.r.dwScanResult);
        srand(c.dwLossPpm);
        const size_t nVoeFrom = b.Sim().VoeServer()->ReceivedMessages().size();
        unsigned     nCoeOk   = 0, nVoeOk = 0;
        for (unsigned i = 0; i < c.nWrites; i++) {
            Request qVoe = b.Make(Kind::VoeWrite, (EC_T_BYTE)i);
            Request qCoe = b.Make(Kind::CoeUpload, 0);
            b.r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qVoe));
            ASSERT_EQ(EC_E_NOERROR, b.Queue(qCoe));
            b.RunUntilDone(qVoe, qCoe);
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
        EXPECT_EQ(c.nWrites, nCoeOk);
    }
}
