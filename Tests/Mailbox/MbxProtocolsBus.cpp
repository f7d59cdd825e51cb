/*
 * Turns a kind and a seed into a mailbox request for the one slave, queues it on the master and
 * checks what reached the simulated slave or came back. Make builds the transfer, Queue starts its
 * time-out and sends it, RunUntilDone cycles the rig until Done finds the completion, and
 * ExpectData compares the data. The address of the transfer's command ties a request to its
 * completion, so a request has to stay alive until it has been checked. Requests of one protocol
 * share an object, IDN or file name on the slave, where a later one can replace an earlier one's
 * data.
 */
#include "MbxProtocolsBus.h"

#include "EniGenerator.h"
#include "SimFoeServer.h"
#include "SimObjectDictionary.h"
#include "SimSoeServer.h"
#include "SimVoeServer.h"

#include <algorithm>

namespace {

const EC_T_WORD C_wIdnBlock   = 0x8064;
const EC_T_WORD C_wBlob       = 0x2001; /* a writable octet string the bus adds to the slave's dictionary */
const EC_T_BYTE C_abyNetId[6] = {5, 0, 0, 0, 0, 3};

// The step of 17 is odd, so 256 neighbouring bytes all differ, and i >> 8 shifts the next 256 so
// that they are no copy: with seed 0, a[0] is 0 and a[256] is 1. A misplaced fragment therefore
// shows up in a comparison.
std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 17 + (i >> 8) + bySeed);
    }
    return a;
}

EniMailboxOptions Mbx(bool bEoe)
{
    EniMailboxOptions o;
    // The fragment sizes behind MessagesOf (118, 112, 119 and 116 bytes) follow from this mailbox
    // size; change them together.
    o.nMbxSize = 128;
    o.bFoe     = true;
    o.bVoe     = true;
    o.bSoe     = true;
    o.bAoe     = true;
    o.bEoe     = bEoe;
    return o;
}

MasterOnBusOptions Options(const std::string& oEni)
{
    MasterOnBusOptions o;
    // Only the address is kept, so the string must outlive the options and whatever reads the
    // document through them.
    o.pEniDoc = &oEni;
    return o;
}

} // namespace

const char* NameOf(MbxKind e)
{
    // Indexed by the value of MbxKind: the names must stay in the order of the enumeration, one
    // for each kind.
    static const char* const C_aszNames[] = {"CoE upload",   "CoE 4-byte download", "CoE 300-byte download",
                                             "SoE 4-byte write", "SoE 300-byte write", "SoE read",
                                             "VoE write",    "AoE write",           "FoE download",
                                             "FoE upload",   "raw VoE message"};
    return C_aszNames[(int)e];
}

EC_T_BYTE TypeOf(MbxKind e)
{
    switch (e) {
    case MbxKind::CoeUpload:
    case MbxKind::CoeDownload4:
    case MbxKind::CoeDownload300:
        return ETHERCAT_MBOX_TYPE_CANOPEN;
    case MbxKind::VoeWrite:
    case MbxKind::RawVoe:
        return ETHERCAT_MBOX_TYPE_VOE;
    case MbxKind::AoeWrite:
        return ETHERCAT_MBOX_TYPE_ADS;
    case MbxKind::FoeDownload:
    case MbxKind::FoeUpload:
        return ETHERCAT_MBOX_TYPE_FILEACCESS;
    // The three SoE kinds end here. A new kind without its own case would count as SoE, and Make
    // would give it element flags.
    default:
        return ETHERCAT_MBOX_TYPE_SOE;
    }
}

uint64_t MessagesOf(MbxKind e)
{
    switch (e) {
    case MbxKind::SoeWrite300:
        // 300 bytes go as 118 + 118 + 64.
        return 3; /* 118 bytes a fragment */
    case MbxKind::CoeDownload300:
        // 300 bytes go as 112 + 119 + 69.
        return 3; /* 112 bytes in the first message, 119 in each segment */
    case MbxKind::FoeDownload:
    case MbxKind::FoeUpload:
        // 300 bytes go as 116 + 116 + 68; the last packet is not full, which ends the file without
        // an empty one after it.
        return 4; /* the request, then three packets of 116 bytes or their acknowledges */
    default:
        // Only messages towards the slave count, so a SoE read is one however many fragments its
        // answer takes.
        return 1;
    }
}

// oDoc is declared before r and so is built first; Options can then take its address for the rig.
MbxProtocolsBus::MbxProtocolsBus(bool bEoe) : oDoc(GenerateEni(5, false, Mbx(bEoe))), r(Options(oDoc))
{
    // After a failed scan the object exists without the blob and the endpoint. Make dereferences
    // Slave(), so a test has to check the scan result first.
    if ((r.dwScanResult != EC_E_NOERROR) || (Slave() == nullptr)) {
        return;
    }
    SimCoeEntry e;
    e.wDataType  = SimCoe::DtOctetString;
    // The length is in bits: room for 2000 bytes, well above the 300 of the longest download.
    e.wBitLength = 2000 * 8;
    e.wAccess    = SimCoe::AccRW;
    SimCoeObject o;
    o.wIndex = C_wBlob;
    o.name   = "Blob";
    o.aEntries.push_back(e);
    Sim().Dictionary()->Add(o);
    if (bEoe) {
        pApp.reset(new EoeEndpoint(0));
    }
}

// Seeds below 16 keep the kinds apart: VoeWrite (value 6) with seed 1 starts its pattern at 97,
// and the highest start is 15 + 160 = 175, so nothing wraps. For a FoE upload this call already
// changes the slave, as it stores the file to be read.
MbxRequest MbxProtocolsBus::Make(MbxKind e, EC_T_BYTE byRequestSeed)
{
    /* two kinds never carry the same data */
    const EC_T_BYTE bySeed = (EC_T_BYTE)(byRequestSeed + 16 * (int)e);
    MbxRequest      q;
    q.eKind               = e;
    const EC_T_DWORD dwId = Slave()->m_dwSlaveId;
    switch (e) {
    case MbxKind::CoeUpload:
        q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD,
                                      {}, 4));
        q.pTfer->Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
        // The CANopen identity object; its subindex 1 is a 32-bit number, which the buffer of four
        // bytes just holds.
        q.pTfer->Cmd()->sIndex.index    = 0x1018;
        q.pTfer->Cmd()->sIndex.subIndex = 1;
        break;
    case MbxKind::CoeDownload4:
    case MbxKind::CoeDownload300: {
        // Four bytes are the most an expedited SDO download carries; 300 exceed one mailbox and
        // need segments.
        const EC_T_DWORD dwLen = (e == MbxKind::CoeDownload4) ? 4 : 300;
        q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_COE_SDO_DOWNLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                      EC_MAILBOX_CMD_DOWNLOAD, Pattern(dwLen, bySeed), dwLen));
        q.pTfer->Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDOREQ;
        q.pTfer->Cmd()->sIndex.index    = C_wBlob;
        q.pTfer->Cmd()->sIndex.subIndex = 0;
        break;
    }
    case MbxKind::SoeWrite4:
    case MbxKind::SoeWrite300:
    case MbxKind::SoeRead: {
        const bool             bRead = (e == MbxKind::SoeRead);
        std::vector<EC_T_BYTE> aData;
        if (!bRead) {
            aData = Pattern((e == MbxKind::SoeWrite4) ? 4 : 300, bySeed);
        }
        // A read brings no data, only room for the answer, with space to spare over the 300 bytes
        // the bus writes to this IDN.
        const EC_T_DWORD dwBuf = bRead ? 1000 : (EC_T_DWORD)aData.size();
        q.pTfer.reset(new MbxTransfer(dwId, bRead ? eMbxTferType_SOE_READREQUEST : eMbxTferType_SOE_WRITEREQUEST,
                                      bRead ? 0xF501 : 0xF503, bRead ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD,
                                      aData, dwBuf));
        EcMailboxCmd* c                  = q.pTfer->Cmd();
        c->wMbxType                      = ETHERCAT_MBOX_TYPE_SOE;
        c->wIDN                          = C_wIdnBlock;
        c->pvContext                     = &q.pTfer->oTfer;
        q.pTfer->oTfer.MbxTfer.dwDataLen = dwBuf;
        break;
    }
    case MbxKind::RawVoe: {
        // The mailbox header: the length 40, low byte first, counts the body alone and must match
        // the pattern's size. The whole message is 46 bytes.
        std::vector<EC_T_BYTE>       aMsg  = {40, 0, 0, 0, 0, ETHERCAT_MBOX_TYPE_VOE};
        const std::vector<EC_T_BYTE> aBody = Pattern(40, bySeed);
        aMsg.insert(aMsg.end(), aBody.begin(), aBody.end());
        q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD, aMsg,
                                      (EC_T_DWORD)aMsg.size()));
        break;
    }
    case MbxKind::VoeWrite:
        q.pTfer.reset(new MbxTransfer(dwId, eMbxTferType_VOE_MBX_WRITE, EC_MAILBOX_CMDID_VOE_WRITE,
                                      EC_MAILBOX_CMD_DOWNLOAD, Pattern(40, bySeed), 40));
        q.pTfer->Cmd()->wMbxType = ETHERCAT_MBOX_TYPE_VOE;
        break;
    case MbxKind::AoeWrite: {
        q.pTfer.reset(
            new MbxTransfer(dwId, eMbxTferType_AOE_WRITE, 0xF102, EC_MAILBOX_CMD_DOWNLOAD, Pattern(8, bySeed), 8));
        EcMailboxCmd* c = q.pTfer->Cmd();
        c->wMbxType     = ETHERCAT_MBOX_TYPE_ADS;
        c->wAoeCmdId    = 3;
        memcpy(c->oTargetNetId, C_abyNetId, 6);
        c->wTargetPort                   = 851;
        c->dwIndexGroup                  = 0x4020;
        c->length                        = 8;
        c->wAoEState                     = 5;
        c->wDeviceState                  = 7;
        q.pTfer->oTfer.MbxTfer.dwDataLen = 8;
        break;
    }
    case MbxKind::FoeDownload:
    case MbxKind::FoeUpload: {
        const bool             bUp   = (e == MbxKind::FoeUpload);
        const std::string      oName = bUp ? "up.bin" : "down.bin";
        std::vector<EC_T_BYTE> aData = Pattern(300, bySeed);
        // The slave gets the content and the transfer starts empty, so what ExpectData finds in
        // its buffer can only have come by the upload.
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
        // The name is copied without a terminator, so its length has to go along: 6 for up.bin, 8
        // for down.bin.
        c->FoE.dwFileNameLength          = (EC_T_DWORD)oName.size();
        q.pTfer->oTfer.MbxTfer.dwDataLen = 300;
        break;
    }
    }
    if (TypeOf(e) == ETHERCAT_MBOX_TYPE_SOE) {
        /* the elements asked for lie in the transfer, which stays where it is however the request moves */
        q.pTfer->oTfer.MbxTfer.MbxData.SoE.byElementFlags = 0x40;
        q.pTfer->Cmd()->pbyElementFlags = &q.pTfer->oTfer.MbxTfer.MbxData.SoE.byElementFlags;
    }
    return q;
}

// The time-out runs on the master's millisecond counter, not on wall time, and is started before
// the command is handed over. The master's code is returned unchecked, so the caller sees a
// refused queueing.
EC_T_DWORD MbxProtocolsBus::Queue(MbxRequest& q, EC_T_DWORD dwTimeoutMs)
{
    q.dwTimeoutMs = dwTimeoutMs;
    q.dwQueuedAt  = r.pMaster->m_dwMsecCounter;
    q.pTfer->Cmd()->oTimeout.Start(dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
    return r.pMaster->SendMailboxCmd(q.pTfer->oTfer.dwSlaveId, q.pTfer->Cmd());
}

// Matches by command address and returns the first final entry, as a pointer into r.aCompletions.
// A new transfer at the address of a freed one would match the old completion, so keep finished
// requests until the checks are over.
const MbxCompletion* MbxProtocolsBus::Done(const MbxRequest& q) const
{
    for (const MbxCompletion& c : r.aCompletions) {
        if ((c.pCmd == q.pTfer->Cmd()) && (c.dwResult != EC_E_BUSY)) {
            return &c;
        }
    }
    return nullptr;
}

EC_T_VOID MbxProtocolsBus::RunUntilDone(const std::vector<const MbxRequest*>& aRequests, EC_T_DWORD dwMaxJobs)
{
    const auto fnOpen = [this](const MbxRequest* q) { return Done(*q) == nullptr; };
    // The check comes before each job: an empty list or finished requests cost no cycle. Running
    // out of jobs is not reported; the caller has to ask Done.
    for (EC_T_DWORD i = 0; (i < dwMaxJobs) && std::any_of(aRequests.begin(), aRequests.end(), fnOpen); i++) {
        r.Job();
    }
}

// The assertion leaves only this function, not the calling test, and the completion's code is for
// the caller to check. Writes are compared with what the slave holds now, so check one before
// another to the same target replaces it.
EC_T_VOID MbxProtocolsBus::ExpectData(const MbxRequest& q)
{
    const MbxCompletion* p = Done(q);
    ASSERT_NE(nullptr, p);
    switch (q.eKind) {
    case MbxKind::SoeWrite4:
    case MbxKind::SoeWrite300:
        EXPECT_EQ(q.pTfer->aBuf, Sim().SoeServer()->At(0, C_wIdnBlock).aValue);
        break;
    case MbxKind::VoeWrite:
        // Exactly once: a repeated delivery fails as well as a lost one. Two VoE writes made with
        // the same seed would be counted together.
        EXPECT_EQ(1u, VoeReceived(q.pTfer->aBuf));
        break;
    case MbxKind::FoeDownload:
        EXPECT_EQ(q.pTfer->aBuf, Sim().FoeServer()->Files()["down.bin"].aData);
        break;
    case MbxKind::FoeUpload:
        EXPECT_EQ(Sim().FoeServer()->Files()["up.bin"].aData, q.pTfer->aBuf);
        break;
    case MbxKind::CoeUpload:
        EXPECT_EQ(4u, p->aData.size());
        break;
    case MbxKind::CoeDownload4:
    case MbxKind::CoeDownload300:
        EXPECT_EQ(q.pTfer->aBuf, Sim().Dictionary()->Value(C_wBlob, 0));
        break;
    default:
        break;
    }
}

size_t MbxProtocolsBus::VoeReceived(const std::vector<EC_T_BYTE>& aData)
{
    const std::vector<SimVoeServer::Received>& a = Sim().VoeServer()->ReceivedMessages();
    return (size_t)std::count_if(a.begin(), a.end(),
                                 [&aData](const SimVoeServer::Received& m) { return m.aData == aData; });
}
