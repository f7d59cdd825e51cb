/*
 * Keeps many slaves busy with mailbox requests at once, while frames get lost, and compares each
 * successful completion with what the simulated slave holds. Start picks the slaves and must come
 * first. Run then begins rounds, adds faults and runs one job per millisecond, after which Collect
 * takes the new completions from the rig and finds their flow through m_aByCmd. Finish and
 * NextRoundsSucceed let the open requests end and balance the message counts. Violations are
 * gathered as text in aFaults, which the test has to look at.
 */
#include "MbxReadBackFlows.h"

#include "EcError.h"
#include "QueueRefusal.h"
#include "SimFoeServer.h"
#include "SimObjectDictionary.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

const EC_T_WORD  C_wValue    = C_wMbxReadBackValue;
const EC_T_DWORD C_dwShortMs = 150;
// The longest time-out a request gets; RunUntilEnded derives its limit from it, so a longer one
// elsewhere would be reported as a request that never ended.
const EC_T_DWORD C_dwLongMs  = 2000;
const EC_T_DWORD C_dwFoeLen  = 1000;
const char       C_szFile[]  = "beside.bin";

// Lowest byte first, as CoE carries its values: 0x03E90001 becomes 01 00 E9 03.
std::vector<EC_T_BYTE> Bytes(EC_T_DWORD dwValue)
{
    return {(EC_T_BYTE)dwValue, (EC_T_BYTE)(dwValue >> 8), (EC_T_BYTE)(dwValue >> 16), (EC_T_BYTE)(dwValue >> 24)};
}

// The options keep just the address of the document, so it must still exist when the rig is
// constructed from them.
MasterOnBusOptions Options(const std::string& oEni, unsigned nMaxSlaves)
{
    MasterOnBusOptions o;
    o.pEniDoc = &oEni;
    o.fnParms = [nMaxSlaves](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxBusSlaves = nMaxSlaves; };
    return o;
}


std::string Hex(EC_T_DWORD dw)
{
    char sz[16];
    snprintf(sz, sizeof(sz), "0x%08x", (unsigned)dw);
    return sz;
}

} // namespace

// One readable and writable entry of 32 bits, which matches the 4-byte buffers of the transfers in
// StartRound.
SimCoeObject MbxReadBackValueObject()
{
    SimCoeEntry e;
    e.wDataType  = SimCoe::DtUint32;
    e.wBitLength = 32;
    e.wAccess    = SimCoe::AccRW;
    SimCoeObject o;
    o.wIndex = C_wValue;
    o.name   = "Value";
    o.aEntries.push_back(e);
    return o;
}

// The rig reads oEni while it is constructed, so oEni has to be declared before r in the class.
// The seed fixes the sequence of random draws, which lets a failing run be repeated.
MbxReadBackFlows::MbxReadBackFlows(const std::string& oEniDoc, unsigned nMaxSlaves, uint32_t dwSeed)
    : oEni(oEniDoc), r(Options(oEni, nMaxSlaves)), m_oRandom(dwSeed)
{
}

bool MbxReadBackFlows::Start()
{
    if (r.dwScanResult != EC_E_NOERROR) {
        return false;
    }
    const std::map<EC_T_WORD, SimSlave*> aSims = r.SimsByStation();
    for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
        CEcMbSlave* pSlave = r.MbSlave(r.pMaster->m_ppEcSlave[i]->m_wFixedAddr);
        if ((pSlave == nullptr) || (pSlave->m_pCoEDesc == nullptr) || (aSims.count(pSlave->m_wFixedAddr) == 0) ||
            (aSims.at(pSlave->m_wFixedAddr)->Dictionary() == nullptr)) {
            continue;
        }
        Flow f;
        f.pSlave = pSlave;
        f.pSim   = aSims.at(pSlave->m_wFixedAddr);
        // The size is the index this flow will get, so flows 3, 13, 23 and so on also transfer
        // files, provided that master and simulated slave both have FoE.
        f.bFoe   = (pSlave->m_pFoEDesc != nullptr) && (f.pSim->FoeServer() != nullptr) && ((m_aFlows.size() % 10) == 3);
        f.pSim->Dictionary()->Add(MbxReadBackValueObject());
        // The slave may have taken CoE messages before the test began; CheckEnded subtracts them.
        f.nTakenAtStart = f.pSim->TakenMailboxes(ETHERCAT_MBOX_TYPE_CANOPEN);
        m_aFlows.push_back(std::move(f));
    }
    // Guards against a test that passes because hardly any slave took part. The division rounds
    // down, so 10 configured slaves need at least 2 flows.
    return m_aFlows.size() >= r.pMaster->m_nCfgSlaveCount / 4;
}

void MbxReadBackFlows::Run(EC_T_DWORD dwMs, bool bFaults, bool bNewRounds)
{
    for (EC_T_DWORD j = 0; j < dwMs; j++) {
        if (bNewRounds) {
            for (Flow& f : m_aFlows) {
                // Does nothing for a flow with an open request, so asking every millisecond starts
                // a round as soon as the previous one has ended.
                StartRound(f);
            }
        }
        std::unique_ptr<QueueRefusal> pRefusal;
        if (bFaults) {
            // About one job in twenty adds a loss, either of the frame on its way out or of the
            // reply on its way back.
            if (m_oRandom() % 20 == 0) {
                SimFault oLoss;
                oLoss.kind = (m_oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
                r.pSegment->AddFault(oLoss);
            }
            if (m_oRandom() % 50 == 0) {
                pRefusal.reset(new QueueRefusal(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 0, 1));
            }
        }
        r.Job();
        // The refusal covers exactly one job. It is created after the rounds were started, so it
        // does not touch the sends made in Queue.
        pRefusal.reset();
        Collect();
    }
}

// Rounds keep being started while the cable is out. A request refused at once counts as ended, so
// a flow can go through many rounds during the outage.
void MbxReadBackFlows::Outage(EC_T_DWORD dwMs)
{
    r.pSegment->SetCable(0, 0, false);
    Run(dwMs, true, true);
    r.pSegment->SetCable(0, 0, true);
}

void MbxReadBackFlows::Silence(EC_T_DWORD dwMs)
{
    for (EC_T_DWORD j = 0; j < dwMs; j++) {
        SimFault oAll;
        oAll.kind    = (m_oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
        // Zero makes the loss apply to every frame instead of a number of them. It is cleared and
        // drawn anew each millisecond, so the direction of the loss varies while nothing gets
        // through.
        oAll.dwTimes = 0;
        r.pSegment->ClearFaults();
        r.pSegment->AddFault(oAll);
        Run(1, false, true);
    }
    r.pSegment->ClearFaults();
}

void MbxReadBackFlows::RunUntilEnded(bool bFaults)
{
    const auto fnOpen = [](const Flow& f) { return f.oDown.Open() || f.oUp.Open() || f.oFoe.Open(); };
    // A job takes 1 ms, so 2100 jobs outlast the longest time-out by 100 ms. No new rounds are
    // started here, as otherwise the flows would never all be idle.
    for (EC_T_DWORD j = 0; (j < C_dwLongMs + 100) && std::any_of(m_aFlows.begin(), m_aFlows.end(), fnOpen); j++) {
        Run(1, bFaults, false);
    }
    r.pSegment->ClearFaults();
}

void MbxReadBackFlows::Finish()
{
    RunUntilEnded(true);
    CheckEnded();
}

void MbxReadBackFlows::CheckEnded()
{
    for (const Flow& f : m_aFlows) {
        if (f.oDown.Open() || f.oUp.Open() || f.oFoe.Open()) {
            Fault(f, "a request never ended");
        }
        /* each request is one message; one that failed may add the notice of its end */
        const uint64_t nTaken = f.pSim->TakenMailboxes(ETHERCAT_MBOX_TYPE_CANOPEN) - f.nTakenAtStart;
        // The lower limit is one message per success; the upper one allows two per failure. With
        // 10 requests of which 7 succeeded, 7 to 13 messages are accepted. The counters cover the
        // flow's whole life, not one round.
        if ((nTaken < f.nCoeOk) || (nTaken > 2 * f.nCoeRequests - f.nCoeOk)) {
            Fault(f, "took " + std::to_string(nTaken) + " CoE messages of " + std::to_string(f.nCoeRequests) +
                         " requests, " + std::to_string(f.nCoeOk) + " of them succeeded");
        }
    }
}

// Meant to follow Finish: a flow with a request still open starts no round here, and its old
// request would be judged instead.
void MbxReadBackFlows::NextRoundsSucceed()
{
    for (Flow& f : m_aFlows) {
        StartRound(f);
    }
    RunUntilEnded(false);
    for (const Flow& f : m_aFlows) {
        for (const Request* q : {&f.oDown, &f.oUp, &f.oFoe}) {
            // Flows without FoE have no transfer in oFoe, and requests still open are left to
            // CheckEnded.
            if (q->pTfer && !q->Open() && (q->dwResult != EC_E_NOERROR)) {
                Fault(f, "a request after the faults ended " + Hex(q->dwResult));
            }
        }
    }
    CheckEnded();
}

uint64_t MbxReadBackFlows::Rounds() const
{
    uint64_t n = 0;
    for (const Flow& f : m_aFlows) {
        n += f.dwRound;
    }
    return n;
}

uint64_t MbxReadBackFlows::UploadsOk() const
{
    uint64_t n = 0;
    for (const Flow& f : m_aFlows) {
        n += f.nUploadsOk;
    }
    return n;
}

uint64_t MbxReadBackFlows::FoeOk() const
{
    uint64_t n = 0;
    for (const Flow& f : m_aFlows) {
        n += f.nFoeOk;
    }
    return n;
}

void MbxReadBackFlows::Queue(Flow& f, Request& q, std::unique_ptr<MbxTransfer> pTfer, EC_T_DWORD dwTimeout)
{
    // This frees the transfer of the previous round, so the earlier request must have ended before
    // the slot is used again.
    q            = Request();
    q.pTfer      = std::move(pTfer);
    q.dwQueuedAt = r.pMaster->m_dwMsecCounter;
    q.dwTimeout  = dwTimeout;
    q.pTfer->Cmd()->oTimeout.Start(dwTimeout, &r.pMaster->m_dwMsecCounter);
    // Entered before sending, so that a completion can be matched from the first moment. Entries
    // of past rounds stay in the map, which lets Collect tell a late completion from one that
    // belongs to no request. The map holds the flow's address, so flows must keep their place from
    // here on.
    m_aByCmd[q.pTfer->Cmd()] = &f;
    const EC_T_DWORD dwRes   = r.pMaster->SendMailboxCmd(f.pSlave->m_dwSlaveId, q.pTfer->Cmd());
    if (dwRes != EC_E_NOERROR) {
        /* refused at once (no link, slave not there): that is its end */
        q.nEnded   = 1;
        q.dwResult = dwRes;
    }
}

void MbxReadBackFlows::StartRound(Flow& f)
{
    if (f.oDown.Open() || f.oUp.Open() || f.oFoe.Open()) {
        return;
    }
    f.dwRound++;
    const EC_T_DWORD dwId      = f.pSlave->m_dwSlaveId;
    // Odd rounds get 150 ms and even ones 2000 ms, so both early expiry and patient waiting occur
    // under the same faults.
    const EC_T_DWORD dwTimeout = (f.dwRound % 2) ? C_dwShortMs : C_dwLongMs;
    // Station and round together make the value distinctive: station 1001 in round 5 writes
    // 0x03E90005. A value from another slave or a neighbouring round is thus noticed; the round
    // part repeats after 65536 rounds.
    const EC_T_DWORD dwValue   = ((EC_T_DWORD)f.pSlave->m_wFixedAddr << 16) | (f.dwRound & 0xFFFF);
    std::unique_ptr<MbxTransfer> pDown(new MbxTransfer(dwId, eMbxTferType_COE_SDO_DOWNLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                                       EC_MAILBOX_CMD_DOWNLOAD, Bytes(dwValue), 4));
    pDown->Cmd()->wMbxSubType  = ETHERCAT_CANOPEN_TYPE_SDOREQ;
    pDown->Cmd()->sIndex.index = C_wValue;
    std::unique_ptr<MbxTransfer> pUp(new MbxTransfer(dwId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                                     EC_MAILBOX_CMD_UPLOAD, {}, 4));
    pUp->Cmd()->wMbxSubType  = ETHERCAT_CANOPEN_TYPE_SDORES;
    pUp->Cmd()->sIndex.index = C_wValue;
    f.nCoeRequests += 2;
    Queue(f, f.oDown, std::move(pDown), dwTimeout);
    // Queued behind the download, because Collect expects the upload to read what the download has
    // just written.
    Queue(f, f.oUp, std::move(pUp), dwTimeout);
    if (!f.bFoe) {
        return;
    }
    std::vector<EC_T_BYTE> aData(C_dwFoeLen);
    for (size_t i = 0; i < aData.size(); i++) {
        // The content shifts with the round: in round 5 the file starts with 5, 18, 31. The file
        // left from the round before therefore cannot pass as the new one.
        aData[i] = (EC_T_BYTE)(i * 13 + f.dwRound);
    }
    std::unique_ptr<MbxTransfer> pFoe(new MbxTransfer(dwId, eMbxTferType_FOE_FILE_DOWNLOAD,
                                                      EC_MAILBOX_CMDID_FOE_DOWNLOAD, EC_MAILBOX_CMD_DOWNLOAD, aData,
                                                      C_dwFoeLen));
    EcMailboxCmd* c = pFoe->Cmd();
    c->wMbxType     = ETHERCAT_MBOX_TYPE_FILEACCESS;
    c->wMbxSubType  = 2;
    // The name is copied without its terminator; its length of 10 is passed separately.
    memcpy(c->FoE.achFileName, C_szFile, sizeof(C_szFile) - 1);
    c->FoE.dwFileNameLength       = sizeof(C_szFile) - 1;
    pFoe->oTfer.MbxTfer.dwDataLen = C_dwFoeLen;
    Queue(f, f.oFoe, std::move(pFoe), C_dwLongMs);
}

void MbxReadBackFlows::Collect()
{
    // m_nSeen lasts between calls, so each completion is looked at once.
    for (; m_nSeen < r.aCompletions.size(); m_nSeen++) {
        const MbxCompletion& c = r.aCompletions[m_nSeen];
        if (c.dwResult == EC_E_BUSY) {
            continue; /* a progress report */
        }
        auto it = m_aByCmd.find(c.pCmd);
        if (it == m_aByCmd.end()) {
            aFaults.push_back("a completion of no request");
            continue;
        }
        Flow&    f    = *it->second;
        Request* pReq = nullptr;
        for (Request* p : {&f.oDown, &f.oUp, &f.oFoe}) {
            // The command's address identifies the request. If none of the three slots holds it,
            // the slot has been reused since.
            pReq = (p->pTfer && (p->pTfer->Cmd() == c.pCmd)) ? p : pReq;
        }
        if (pReq == nullptr) {
            Fault(f, "a completion of a request of an earlier round");
            continue;
        }
        Request& q = *pReq;
        q.nEnded++;
        q.dwResult = c.dwResult;
        Check(f, q, q.nEnded == 1, "ended more than once");
        // The unsigned difference stays right when the counter wraps. One millisecond is allowed
        // on top: queued at 100 with a time-out of 150, a request may end up to 251.
        Check(f, q, r.pMaster->m_dwMsecCounter - q.dwQueuedAt <= q.dwTimeout + 1, "ended after its time-out");
        if (c.dwResult != EC_E_NOERROR) {
            Check(f, q, (&q != &f.oUp) || c.aData.empty(), "failed and brought data");
            continue;
        }
        // The slave's present value is a fair reference because a new round, with its new value,
        // starts only after all requests of this one have ended.
        const std::vector<EC_T_BYTE> aHeld = f.pSim->Dictionary()->Value(C_wValue, 0);
        if (&q == &f.oFoe) {
            f.nFoeOk++;
            Check(f, q, q.pTfer->aBuf == f.pSim->FoeServer()->Files()[C_szFile].aData, "confirmed another file");
        } else if (&q == &f.oDown) {
            f.nCoeOk++;
            Check(f, q, q.pTfer->aBuf == aHeld, "confirmed a value the slave does not hold");
        } else {
            f.nCoeOk++;
            f.nUploadsOk++;
            Check(f, q, c.aData == aHeld, "read what the slave does not hold");
            // After a failed download the slave may hold the old or the new value, so this
            // comparison is made only when the download succeeded.
            Check(f, q, (f.oDown.dwResult != EC_E_NOERROR) || (c.aData == f.oDown.pTfer->aBuf),
                  "read other than the value confirmed before it");
        }
    }
}

// Names the request by its address, so q must be one of the flow's own slots and not a copy.
void MbxReadBackFlows::Check(const Flow& f, const Request& q, bool bOk, const char* szWhat)
{
    if (!bOk) {
        const char* szReq = (&q == &f.oDown) ? "download" : ((&q == &f.oUp) ? "upload" : "FoE download");
        Fault(f, std::string("round ") + std::to_string(f.dwRound) + ": the " + szReq + " " + szWhat + " (" +
                     Hex(q.dwResult) + ")");
    }
}

// Adds the station and the master's time, and lets the run go on, so one run can show several
// violations.
void MbxReadBackFlows::Fault(const Flow& f, const std::string& oWhat)
{
    aFaults.push_back("station " + std::to_string(f.pSlave->m_wFixedAddr) + ", at " +
                      std::to_string(r.pMaster->m_dwMsecCounter) + " ms: " + oWhat);
}
