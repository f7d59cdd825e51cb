/*
 * Mailbox flows on every CoE slave of generated lines of 100 and 500 slaves at once, in lockstep: each slave gets
 * rounds of an SDO download of a 32-bit value and, from a second client at once, an upload of it, with short and
 * long time-outs; every tenth slave an FoE download beside. Meanwhile frames are lost at random on the way out and
 * back, the acyclic queue now and then refuses a mailbox write, the link is out for a while and the bus is silent
 * for a second. Every request ends once, within its time-out, with its result or its code; a download that
 * succeeded left its value in the slave, an upload that succeeded brought the value the slave holds, an FoE
 * download that succeeded left its file; the slave took no message more than once; and once the faults are over
 * every slave's next round succeeds.
 */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "QueueRefusal.h"
#include "SimFoeServer.h"
#include "SimObjectDictionary.h"

#include <map>
#include <random>
#include <string>
#include <unordered_map>

namespace {

const EC_T_WORD  C_wValue    = 0x2010; /* a writable 32-bit value the test adds to every CoE slave */
const EC_T_DWORD C_dwShortMs = 150;
const EC_T_DWORD C_dwLongMs  = 2000;
const EC_T_DWORD C_dwFoeLen  = 1000;
const char       C_szFile[]  = "beside.bin";

std::vector<EC_T_BYTE> Bytes(EC_T_DWORD dwValue)
{
    return {(EC_T_BYTE)dwValue, (EC_T_BYTE)(dwValue >> 8), (EC_T_BYTE)(dwValue >> 16), (EC_T_BYTE)(dwValue >> 24)};
}

/* one request of a flow: its transfer, when it was queued with what time-out, and how it ended */
struct Request
{
    std::unique_ptr<MbxTransfer> pTfer;
    EC_T_DWORD                   dwQueuedAt = 0;
    EC_T_DWORD                   dwTimeout  = 0;
    size_t                       nEnded     = 0;
    EC_T_DWORD                   dwResult   = 0;
    bool Open() const { return pTfer && (nEnded == 0); }
};

/* the flows of one slave */
struct Flow
{
    CEcMbSlave* pSlave = nullptr;
    SimSlave*   pSim   = nullptr;
    bool        bFoe   = false;
    EC_T_DWORD  dwRound = 0;
    Request     oDown, oUp, oFoe;
    uint64_t    nTakenAtStart = 0;
    uint64_t    nCoeRequests  = 0;
    uint64_t    nCoeOk        = 0;
    uint64_t    nFoeOk        = 0;
    uint64_t    nUploadsOk    = 0;
};

class ReadBackBus
{
public:
    explicit ReadBackBus(unsigned nSlaves)
        : m_oDoc(GenerateEni(nSlaves, false, Mbx())), m_oRandom(nSlaves), r(Options(m_oDoc, nSlaves))
    {
    }

    void Start()
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        const std::map<EC_T_WORD, SimSlave*> aSims = r.SimsByStation();
        for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
            CEcMbSlave* pSlave = r.MbSlave(r.pMaster->m_ppEcSlave[i]->m_wFixedAddr);
            if ((pSlave == nullptr) || (pSlave->m_pCoEDesc == nullptr)) {
                continue;
            }
            Flow f;
            f.pSlave = pSlave;
            f.pSim   = aSims.at(pSlave->m_wFixedAddr);
            ASSERT_NE(nullptr, f.pSim->Dictionary());
            f.bFoe = (pSlave->m_pFoEDesc != nullptr) && (f.pSim->FoeServer() != nullptr) && ((m_aFlows.size() % 10) == 3);
            f.pSim->Dictionary()->Add(ValueObject());
            f.nTakenAtStart = f.pSim->TakenMailboxes(ETHERCAT_MBOX_TYPE_CANOPEN);
            m_aFlows.push_back(std::move(f));
        }
        ASSERT_LE(r.pMaster->m_nCfgSlaveCount / 4, m_aFlows.size());
    }

    /* dwMs milliseconds of flows; bFaults: with loss and refusals; bNewRounds: rounds start as the last ends */
    void Run(EC_T_DWORD dwMs, bool bFaults, bool bNewRounds)
    {
        for (EC_T_DWORD j = 0; j < dwMs; j++) {
            if (bNewRounds) {
                for (Flow& f : m_aFlows) {
                    StartRound(f);
                }
            }
            std::unique_ptr<QueueRefusal> pRefusal;
            if (bFaults) {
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
            pRefusal.reset();
            Collect();
        }
    }

    /* the faults of a whole bus: the link out, then every frame lost for a second */
    void Outage(EC_T_DWORD dwMs)
    {
        r.pSegment->SetCable(0, 0, false);
        Run(dwMs, true, true);
        r.pSegment->SetCable(0, 0, true);
    }
    void Silence(EC_T_DWORD dwMs)
    {
        /* nothing comes back: the frames of a cycle are lost on their way out, or after the slaves acted on them */
        for (EC_T_DWORD j = 0; j < dwMs; j++) {
            SimFault oAll;
            oAll.kind    = (m_oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
            oAll.dwTimes = 0;
            r.pSegment->ClearFaults();
            r.pSegment->AddFault(oAll);
            Run(1, false, true);
        }
        r.pSegment->ClearFaults();
    }

    /* every request ended; the slave took no CoE message more than once */
    void ExpectAllEnded()
    {
        for (const Flow& f : m_aFlows) {
            SCOPED_TRACE(f.pSlave->m_wFixedAddr);
            EXPECT_FALSE(f.oDown.Open() || f.oUp.Open() || f.oFoe.Open()) << "a request never ended";
            const uint64_t nTaken = f.pSim->TakenMailboxes(ETHERCAT_MBOX_TYPE_CANOPEN) - f.nTakenAtStart;
            /* each request is one message, a request that failed may add the notice of its end */
            EXPECT_GE(nTaken, f.nCoeOk);
            EXPECT_LE(nTaken, 2 * f.nCoeRequests - f.nCoeOk) << "a message taken twice";
        }
    }

    /* the rounds that succeeded, of all flows */
    uint64_t UploadsOk() const
    {
        uint64_t n = 0;
        for (const Flow& f : m_aFlows) {
            n += f.nUploadsOk;
        }
        return n;
    }

    /* a round without faults on every slave succeeds */
    void ExpectNextRoundsSucceed()
    {
        for (Flow& f : m_aFlows) {
            StartRound(f);
        }
        Run(C_dwLongMs + 100, false, false);
        for (const Flow& f : m_aFlows) {
            SCOPED_TRACE(f.pSlave->m_wFixedAddr);
            EXPECT_EQ(EC_E_NOERROR, f.oDown.dwResult) << EcErrorText(f.oDown.dwResult);
            EXPECT_EQ(EC_E_NOERROR, f.oUp.dwResult) << EcErrorText(f.oUp.dwResult);
            if (f.oFoe.pTfer) {
                EXPECT_EQ(EC_E_NOERROR, f.oFoe.dwResult) << EcErrorText(f.oFoe.dwResult);
            }
        }
    }

    size_t Flows() const { return m_aFlows.size(); }

private:
    static EniMailboxOptions Mbx()
    {
        EniMailboxOptions o;
        o.bFoe = true;
        return o;
    }
    static MasterOnBusOptions Options(const std::string& oDoc, unsigned nSlaves)
    {
        MasterOnBusOptions o;
        o.pEniDoc = &oDoc;
        o.fnParms = [nSlaves](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxBusSlaves = nSlaves; };
        return o;
    }
    static SimCoeObject ValueObject()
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

    void Queue(Flow& f, Request& q, std::unique_ptr<MbxTransfer> pTfer, EC_T_DWORD dwTimeout)
    {
        q            = Request();
        q.pTfer      = std::move(pTfer);
        q.dwQueuedAt = r.pMaster->m_dwMsecCounter;
        q.dwTimeout  = dwTimeout;
        q.pTfer->Cmd()->oTimeout.Start(dwTimeout, &r.pMaster->m_dwMsecCounter);
        m_aByCmd[q.pTfer->Cmd()] = &f;
        const EC_T_DWORD dwRes   = r.pMaster->SendMailboxCmd(f.pSlave->m_dwSlaveId, q.pTfer->Cmd());
        if (dwRes != EC_E_NOERROR) {
            /* refused at once (no link, slave not there): that is its end */
            q.nEnded   = 1;
            q.dwResult = dwRes;
        }
    }

    /* the next round of the flow once its last has ended: a download, the upload beside it, and the FoE download */
    void StartRound(Flow& f)
    {
        if (f.oDown.Open() || f.oUp.Open() || f.oFoe.Open()) {
            return;
        }
        f.dwRound++;
        const EC_T_DWORD dwId      = f.pSlave->m_dwSlaveId;
        const EC_T_DWORD dwTimeout = (f.dwRound % 2) ? C_dwShortMs : C_dwLongMs;
        const EC_T_DWORD dwValue   = ((EC_T_DWORD)f.pSlave->m_wFixedAddr << 16) | (f.dwRound & 0xFFFF);
        std::unique_ptr<MbxTransfer> pDown(new MbxTransfer(dwId, eMbxTferType_COE_SDO_DOWNLOAD,
                                                           EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_DOWNLOAD,
                                                           Bytes(dwValue), 4));
        pDown->Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDOREQ;
        pDown->Cmd()->sIndex.index    = C_wValue;
        std::unique_ptr<MbxTransfer> pUp(new MbxTransfer(dwId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                                         EC_MAILBOX_CMD_UPLOAD, {}, 4));
        pUp->Cmd()->wMbxSubType    = ETHERCAT_CANOPEN_TYPE_SDORES;
        pUp->Cmd()->sIndex.index   = C_wValue;
        f.nCoeRequests += 2;
        Queue(f, f.oDown, std::move(pDown), dwTimeout);
        Queue(f, f.oUp, std::move(pUp), dwTimeout);
        if (f.bFoe) {
            std::vector<EC_T_BYTE> aData(C_dwFoeLen);
            for (size_t i = 0; i < aData.size(); i++) {
                aData[i] = (EC_T_BYTE)(i * 13 + f.dwRound);
            }
            std::unique_ptr<MbxTransfer> pFoe(new MbxTransfer(dwId, eMbxTferType_FOE_FILE_DOWNLOAD,
                                                              EC_MAILBOX_CMDID_FOE_DOWNLOAD, EC_MAILBOX_CMD_DOWNLOAD,
                                                              aData, C_dwFoeLen));
            EcMailboxCmd* c = pFoe->Cmd();
            c->wMbxType     = ETHERCAT_MBOX_TYPE_FILEACCESS;
            c->wMbxSubType  = 2;
            memcpy(c->FoE.achFileName, C_szFile, sizeof(C_szFile) - 1);
            c->FoE.dwFileNameLength           = sizeof(C_szFile) - 1;
            pFoe->oTfer.MbxTfer.dwDataLen     = C_dwFoeLen;
            Queue(f, f.oFoe, std::move(pFoe), C_dwLongMs);
        }
    }

    /* the completions since the last job, checked as they come */
    void Collect()
    {
        for (; m_nSeen < r.aCompletions.size(); m_nSeen++) {
            const MbxCompletion& c = r.aCompletions[m_nSeen];
            if (c.dwResult == EC_E_BUSY) {
                continue; /* a progress report */
            }
            auto it = m_aByCmd.find(c.pCmd);
            ASSERT_NE(m_aByCmd.end(), it) << "a completion of no request";
            Flow&    f = *it->second;
            Request* pReq = nullptr;
            for (Request* p : {&f.oDown, &f.oUp, &f.oFoe}) {
                pReq = (p->pTfer && (p->pTfer->Cmd() == c.pCmd)) ? p : pReq;
            }
            ASSERT_NE(nullptr, pReq) << "a completion of a request of an earlier round";
            Request& q = *pReq;
            SCOPED_TRACE("station " + std::to_string(f.pSlave->m_wFixedAddr) + " round " + std::to_string(f.dwRound));
            q.nEnded++;
            q.dwResult = c.dwResult;
            EXPECT_EQ(1u, q.nEnded) << "ended more than once";
            EXPECT_LE(r.pMaster->m_dwMsecCounter - q.dwQueuedAt, q.dwTimeout + 1) << "ended after its time-out";
            const std::vector<EC_T_BYTE> aHeld = f.pSim->Dictionary()->Value(C_wValue, 0);
            if (&q == &f.oFoe) {
                if (c.dwResult == EC_E_NOERROR) {
                    f.nFoeOk++;
                    EXPECT_EQ(q.pTfer->aBuf, f.pSim->FoeServer()->Files()[C_szFile].aData) << "the file written";
                }
                continue;
            }
            if (c.dwResult != EC_E_NOERROR) {
                EXPECT_TRUE((&q == &f.oDown) || c.aData.empty()) << "an upload that failed brought data";
                continue;
            }
            f.nCoeOk++;
            if (&q == &f.oDown) {
                EXPECT_EQ(q.pTfer->aBuf, aHeld) << "a download confirmed whose value the slave does not hold";
            } else {
                f.nUploadsOk++;
                EXPECT_EQ(aHeld, c.aData) << "an upload read what the slave does not hold";
                if (f.oDown.dwResult == EC_E_NOERROR) {
                    EXPECT_EQ(f.oDown.pTfer->aBuf, c.aData) << "an upload read other than the value confirmed";
                }
            }
        }
    }

    std::string                                m_oDoc;
    std::mt19937                               m_oRandom;
    std::vector<Flow>                          m_aFlows;
    std::unordered_map<PEcMailboxCmd, Flow*>   m_aByCmd;
    size_t                                     m_nSeen = 0;

public:
    MailboxBusRig r;
};

void RunFlows(unsigned nSlaves)
{
    SCOPED_TRACE(std::to_string(nSlaves) + " slaves");
    ReadBackBus b(nSlaves);
    b.Start();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    b.Run(1500, true, true);
    b.Outage(300);
    b.Run(1500, true, true);
    b.Silence(1000);
    b.Run(1500, true, true);
    /* the last rounds end, at the latest at their time-outs */
    b.Run(C_dwLongMs + 100, true, false);
    b.ExpectAllEnded();
    EXPECT_LT(b.Flows(), b.UploadsOk()) << "loss is no reason for most rounds to fail";
    b.ExpectNextRoundsSucceed();
    b.ExpectAllEnded();
}

} // namespace

TEST(CoeReadBackLargeBus, EveryFlowOfEverySlaveEndsInItsTimeAndReadsBackWhatWasWrittenUnderLossOutageAndSilence)
{
    RunFlows(100);
    RunFlows(500);
}
