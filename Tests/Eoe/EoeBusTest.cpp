/*
 * Ethernet frames through the EoE endpoints of generated buses whose analog
 * terminals speak EoE, in lockstep: from an application endpoint to a slave
 * and back, and from slave to slave through the master's switch, byte for
 * byte at mailboxes of 128 and 1024 bytes; faulty fragments dropped without
 * losing a buffer; large buses with frames lost and writes refused, where
 * every frame ends and every buffer comes back.
 */
#include "MailboxBusRig.h"
#include "LargestBus.h"

#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "EoeEndpoint.h"
#include "QueueRefusal.h"
#include "SimEoeSlave.h"
#include "SimFoeServer.h"

#include <algorithm>
#include <random>

namespace {

const SimEoeSlave::Mac C_oAppMac = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};

std::vector<EC_T_BYTE> Frame(const SimEoeSlave::Mac& dst, const SimEoeSlave::Mac& src, size_t nLen, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(nLen);
    std::copy(dst.begin(), dst.end(), a.begin());
    std::copy(src.begin(), src.end(), a.begin() + 6);
    a[12] = 0x88;
    a[13] = 0xB5; /* a local experimental type: nobody answers it */
    for (size_t i = 14; i < nLen; i++) {
        a[i] = (EC_T_BYTE)(i * 7 + bySeed + (i >> 8));
    }
    return a;
}

/* a 20,000-byte FoE download of fw.bin (bFoe) or an SDO upload of 0x1018:1 to the slave, made as the interface makes
 * them and queued with that time-out */
std::unique_ptr<MbxTransfer> QueueBeside(MailboxBusRig& r, CEcMbSlave* pSlave, bool bFoe,
                                         const std::vector<EC_T_BYTE>& aFile, EC_T_DWORD dwTimeoutMs)
{
    std::unique_ptr<MbxTransfer> p(bFoe ? new MbxTransfer(pSlave->m_dwSlaveId, eMbxTferType_FOE_FILE_DOWNLOAD,
                                                          EC_MAILBOX_CMDID_FOE_DOWNLOAD, EC_MAILBOX_CMD_DOWNLOAD, aFile,
                                                          (EC_T_DWORD)aFile.size())
                                        : new MbxTransfer(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD,
                                                          EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {}, 4));
    EcMailboxCmd* c = p->Cmd();
    if (bFoe) {
        c->wMbxType    = ETHERCAT_MBOX_TYPE_FILEACCESS;
        c->wMbxSubType = 2;
        memcpy(c->FoE.achFileName, "fw.bin", 6);
        c->FoE.dwFileNameLength = 6;
    } else {
        c->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
        c->sIndex.index    = 0x1018;
        c->sIndex.subIndex = 1;
    }
    c->oTimeout.Start(dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, c));
    return p;
}

/* the final result of the transfer among the completions (progress reports aside), EC_E_BUSY while none */
EC_T_DWORD ResultOf(const MailboxBusRig& r, const std::unique_ptr<MbxTransfer>& p)
{
    for (const MbxCompletion& d : r.aCompletions) {
        if ((p != nullptr) && (d.pCmd == p->Cmd()) && (d.dwResult != EC_E_BUSY)) {
            return d.dwResult;
        }
    }
    return EC_E_BUSY;
}

/* a bus with its EoE slaves on both sides (speaking FoE too when asked) and an application endpoint on the switch */
class EoeBus
{
public:
    EoeBus(unsigned nSlaves, unsigned nMbx, bool bFoe = false)
        : m_oDoc(GenerateEni(nSlaves, (nSlaves % 200) != 0, EniMailboxOptions{nMbx, bFoe, false, true}))
    {
        MasterOnBusOptions o;
        o.pEniDoc = &m_oDoc;
        o.fnParms = [nSlaves](EC_T_INIT_MASTER_PARMS& p) { p.dwMaxBusSlaves = nSlaves; };
        pRig.reset(new MailboxBusRig(o));
        for (size_t i = 0; i < pRig->pSegment->SlaveCount(); i++) {
            SimSlave& s = pRig->pSegment->Slave(i);
            if (s.EoeSlave() != nullptr) {
                aSims.push_back(s.EoeSlave());
                aSlaves.push_back(pRig->MbSlave(s.StationAddress()));
            }
        }
        pSwitch = CEcEthSwitch::GetInstance(0);
        pApp.reset(new EoeEndpoint(0));
    }

    /* the application sends a frame */
    EC_T_DWORD AppSend(const std::vector<EC_T_BYTE>& a) { return pApp->Send(a); }
    /* the frames waiting for the application */
    std::vector<std::vector<EC_T_BYTE>> AppReceive() { return pApp->Receive(); }
    /* no frame in flight, in reassembly or waiting at a slave's port */
    bool Idle() const
    {
        for (CEcMbSlave* p : aSlaves) {
            if ((p->m_pEoEDesc == nullptr) || (p->m_pEoEDesc->pendSend.pData != nullptr) ||
                (p->m_pEoEDesc->pendRecv.pDataBuffer != nullptr) || (p->m_pEoEDesc->pPort->QueuedSendFrames() != 0)) {
                return false;
            }
        }
        return true;
    }

    std::string                    m_oDoc;
    std::unique_ptr<MailboxBusRig> pRig;
    std::vector<SimEoeSlave*>      aSims;
    std::vector<CEcMbSlave*>       aSlaves;
    CEcEthSwitch*                  pSwitch = nullptr;
    std::unique_ptr<EoeEndpoint>   pApp; /* goes before the rig */
};

/* 1514-byte frames from the application to the first EoE slave of the bus, four kept queued, once the switch learned
 * where the slave is */
class FrameStream
{
public:
    explicit FrameStream(EoeBus& b) : m_b(b), pA(b.aSims.at(0)), pSlave(b.aSlaves.at(0))
    {
        pA->SendFrame(Frame(C_oAppMac, pA->MacAddress(), 60, 0));
        m_b.pRig->Jobs(100);
        m_b.AppReceive();
        m_dwWrites = Writes();
    }

    /* one cycle, the frames topped up before it */
    void Job()
    {
        while (aSent.size() - aGot.size() < 4) {
            aSent.push_back(Frame(pA->MacAddress(), C_oAppMac, 1514, (EC_T_BYTE)aSent.size()));
            ASSERT_EQ(EC_E_NOERROR, m_b.AppSend(aSent.back()));
        }
        m_b.pRig->Job();
        Collect();
    }

    /* once the frames sent are through: every one arrived whole and in order, none was given up, and each of its 16
     * fragments was written (and counted) once */
    void ExpectWhole()
    {
        for (EC_T_DWORD dwJob = 0; (dwJob < 1000) && (aGot.size() < aSent.size()); dwJob++) {
            m_b.pRig->Job();
            Collect();
        }
        EXPECT_TRUE(aSent == aGot) << "every frame, in order, byte for byte";
        EXPECT_EQ(0u, pSlave->m_pEoEDesc->dwFramesGivenUp);
        EXPECT_EQ(16u * aGot.size(), Writes() - m_dwWrites) << "each fragment written once";
    }

private:
    void Collect()
    {
        for (std::vector<EC_T_BYTE>& a : pA->TakeFrames()) {
            aGot.push_back(std::move(a));
        }
    }
    EC_T_DWORD Writes() const
    {
        return m_b.pRig->pMaster->m_MailboxStatistics[eMbxStatistics_EoE].Write.Cnt.dwTotal;
    }

    EoeBus&    m_b;
    EC_T_DWORD m_dwWrites = 0;

public:
    SimEoeSlave*                        pA;
    CEcMbSlave*                         pSlave;
    std::vector<std::vector<EC_T_BYTE>> aSent, aGot;
};

} // namespace

TEST(EoeBus, FramesTravelByteForByteBetweenTheApplicationAndSlavesAndBetweenSlaves)
{
    struct Size
    {
        unsigned nMbx;
        size_t   nExactMultiple; /* whole fragments only: (mailbox - 10) rounded down to 32, times k */
    };
    for (const Size& m : {Size{128, 960}, Size{1024, 992}}) {
        SCOPED_TRACE(m.nMbx);
        EoeBus b(10, m.nMbx);
        ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
        ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
        ASSERT_LE(2u, b.aSims.size());
        const EC_T_DWORD dwFree = b.pSwitch->FreeFrames();
        SimEoeSlave* pA = b.aSims[0];
        SimEoeSlave* pB = b.aSims[1];
        EC_T_BYTE bySeed = 1;
        for (size_t nLen : {(size_t)60, (size_t)61, (size_t)1000, (size_t)1514, m.nExactMultiple}) {
            SCOPED_TRACE(nLen);
            /* application to slave A */
            const std::vector<EC_T_BYTE> aToA = Frame(pA->MacAddress(), C_oAppMac, nLen, bySeed++);
            ASSERT_EQ(EC_E_NOERROR, b.AppSend(aToA));
            b.pRig->Jobs(200);
            std::vector<std::vector<EC_T_BYTE>> aGot = pA->TakeFrames();
            ASSERT_EQ(1u, aGot.size());
            EXPECT_EQ(aToA, aGot[0]);
            for (SimEoeSlave* p : b.aSims) {
                p->TakeFrames(); /* A was unknown: every slave saw a copy */
            }
            /* slave A to the application (learned: no flooding) */
            const std::vector<EC_T_BYTE> aFromA = Frame(C_oAppMac, pA->MacAddress(), nLen, bySeed++);
            pA->SendFrame(aFromA);
            b.pRig->Jobs(200);
            aGot = b.AppReceive();
            ASSERT_EQ(1u, aGot.size());
            EXPECT_EQ(aFromA, aGot[0]);
            /* slave A to slave B through the switch */
            const std::vector<EC_T_BYTE> aAtoB = Frame(pB->MacAddress(), pA->MacAddress(), nLen, bySeed++);
            pA->SendFrame(aAtoB);
            b.pRig->Jobs(200);
            aGot = pB->TakeFrames();
            ASSERT_EQ(1u, aGot.size());
            EXPECT_EQ(aAtoB, aGot[0]);
            b.AppReceive(); /* B was unknown: the application saw a copy */
        }
        EXPECT_TRUE(b.Idle());
        EXPECT_EQ(dwFree, b.pSwitch->FreeFrames());
        const EC_T_STATISTIC_TRANSFER_DUPLEX& oStat = b.pRig->pMaster->m_MailboxStatistics[eMbxStatistics_EoE];
        EXPECT_LT(0u, oStat.Read.Cnt.dwTotal);
        EXPECT_LT(0u, oStat.Write.Cnt.dwTotal);
        EXPECT_LT(3u * 1514u, oStat.Write.Bytes.dwTotal);
    }
}

TEST(EoeBus, FramesSentWhileTheLinkRefusesSendsArriveOnceItTakesThemAgain)
{
    EoeBus b(10, 128);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    ASSERT_LE(1u, b.aSims.size());
    const EC_T_DWORD dwFree = b.pSwitch->FreeFrames();
    SimEoeSlave*     pA     = b.aSims[0];
    /* the switch learns where A is, so that the frames to it go to its port alone */
    pA->SendFrame(Frame(C_oAppMac, pA->MacAddress(), 60, 0));
    b.pRig->Jobs(200);
    b.AppReceive();
    /* as many frames to A as its port may hold, while the link refuses every send for 100 cycles */
    const EC_T_DWORD nFrames = b.pSwitch->PortShare();
    ASSERT_LE(20u, nFrames);
    EC_T_DWORD dwCycle = 0;
    b.pRig->fnTimerJob = [&] { b.pRig->pTap->m_bLinkUp = (++dwCycle > 100); };
    std::vector<std::vector<EC_T_BYTE>> aSent;
    for (EC_T_BYTE i = 0; i < nFrames; i++) {
        aSent.push_back(Frame(pA->MacAddress(), C_oAppMac, 100, i));
        ASSERT_EQ(EC_E_NOERROR, b.AppSend(aSent.back()));
        b.pRig->Job();
    }
    b.pRig->Jobs(2000);
    b.pRig->fnTimerJob      = nullptr;
    b.pRig->pTap->m_bLinkUp = true;
    const std::vector<std::vector<EC_T_BYTE>> aGot = pA->TakeFrames();
    ASSERT_EQ(aSent.size(), aGot.size()) << "every frame reported sent arrives";
    EXPECT_TRUE(aSent == aGot) << "in order, byte for byte";
    EXPECT_TRUE(b.Idle());
    EXPECT_EQ(dwFree, b.pSwitch->FreeFrames());
}

TEST(EoeBus, FramesBesideFoeAndSdoTransfersOfTheSameSlaveArriveWithOneWriteForEachFragmentAndNoneIsGivenUp)
{
    /* 1514-byte frames to a slave, four kept queued, while FoE downloads and SDO uploads of the same slave follow each
     * other, until 30 frames and three transfers are through: every frame arrives whole and in order, each of its 16
     * fragments is written (and counted) once, none is given up, and every transfer beside succeeds */
    EoeBus b(4, 128, true);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    ASSERT_LE(1u, b.aSims.size());
    FrameStream            f(b);
    std::vector<EC_T_BYTE> aFile(20000);
    for (size_t i = 0; i < aFile.size(); i++) {
        aFile[i] = (EC_T_BYTE)(i * 13);
    }
    std::unique_ptr<MbxTransfer> pBeside;
    unsigned                     nBesideOk = 0, nBeside = 0;
    for (EC_T_DWORD dwJob = 0; (dwJob < 20000) && ((f.aGot.size() < 30) || (nBesideOk < 3)); dwJob++) {
        if (pBeside == nullptr) {
            pBeside = QueueBeside(*b.pRig, f.pSlave, (nBeside++ % 2) == 0, aFile, 10000);
        }
        f.Job();
        const EC_T_DWORD dwRes = ResultOf(*b.pRig, pBeside);
        if (dwRes != EC_E_BUSY) {
            EXPECT_EQ(EC_E_NOERROR, dwRes) << EcErrorText(dwRes);
            nBesideOk += (dwRes == EC_E_NOERROR) ? 1 : 0;
            pBeside.reset();
        }
        b.pRig->aCompletions.clear();
    }
    f.ExpectWhole();
    EXPECT_LE(3u, nBesideOk);
    EXPECT_EQ(aFile, b.pRig->SimsByStation().at(f.pSlave->m_wFixedAddr)->FoeServer()->Files()["fw.bin"].aData);
}

TEST(EoeBus, AFirmwareDownloadAndSdoUploadsBesideAContinuousFrameStreamTakeTurnsWithItAndEndWithinTheirTimeOuts)
{
    /* four 1514-byte frames kept queued for the slave at the 1 ms cycle and 128-byte mailboxes, while a 20,000-byte
     * FoE download with a time-out of 1 s and at once SDO uploads of the same slave with 100 ms each go, then the next
     * download and uploads: the slave's mailbox takes one write a cycle, which the frames and the transfers share
     * by turns, so every transfer succeeds within its time-out (the download alone takes about 350 ms), and the
     * frames keep arriving meanwhile, whole, in order, none given up, each fragment written once */
    const EC_T_DWORD C_dwFoeTimeoutMs = 1000;
    const EC_T_DWORD C_dwSdoTimeoutMs = 100;
    EoeBus b(4, 128, true);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    ASSERT_LE(1u, b.aSims.size());
    FrameStream f(b);
    for (int nRound = 0; nRound < 2; nRound++) {
        SCOPED_TRACE((nRound == 0) ? "the first download" : "the next one");
        std::vector<EC_T_BYTE> aFile(20000);
        for (size_t i = 0; i < aFile.size(); i++) {
            aFile[i] = (EC_T_BYTE)(i * 13 + nRound);
        }
        const size_t                 nFramesBefore = f.aGot.size();
        std::unique_ptr<MbxTransfer> pFoe = QueueBeside(*b.pRig, f.pSlave, true, aFile, C_dwFoeTimeoutMs);
        std::unique_ptr<MbxTransfer> pSdo;
        unsigned                     nSdoOk = 0;
        EC_T_DWORD                   dwFoe  = EC_E_BUSY;
        for (EC_T_DWORD i = 0; (i < C_dwFoeTimeoutMs + 200) && ((dwFoe == EC_E_BUSY) || (pSdo != nullptr)); i++) {
            if ((pSdo == nullptr) && (dwFoe == EC_E_BUSY)) {
                pSdo = QueueBeside(*b.pRig, f.pSlave, false, aFile, C_dwSdoTimeoutMs);
            }
            f.Job();
            dwFoe = (dwFoe == EC_E_BUSY) ? ResultOf(*b.pRig, pFoe) : dwFoe;
            const EC_T_DWORD dwSdo = ResultOf(*b.pRig, pSdo);
            if (dwSdo != EC_E_BUSY) {
                EXPECT_EQ(EC_E_NOERROR, dwSdo) << "an SDO upload: " << EcErrorText(dwSdo);
                nSdoOk += (dwSdo == EC_E_NOERROR) ? 1 : 0;
                pSdo.reset();
            }
            b.pRig->aCompletions.clear();
        }
        ASSERT_EQ(EC_E_NOERROR, dwFoe) << EcErrorText(dwFoe);
        EXPECT_EQ(aFile, b.pRig->SimsByStation().at(f.pSlave->m_wFixedAddr)->FoeServer()->Files()["fw.bin"].aData);
        EXPECT_LE(1u, nSdoOk);
        EXPECT_LT(nFramesBefore, f.aGot.size()) << "frames arrived meanwhile";
    }
    f.ExpectWhole();
}

TEST(EoeBus, AFrameTheQueueDoesNotTakeIsGivenUpCountedAndLoggedAndNeverSentLater)
{
    /* the acyclic queue refuses every mailbox write for a second while frames for the slave wait: the one in
     * flight is given up after its retries, counted and logged, and the next one is tried; once the queue takes the
     * writes again the frames not given up arrive, the ones given up never do, and the master's statistics count
     * only the writes made */
    EoeBus b(10, 128);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    ASSERT_LE(1u, b.aSims.size());
    SimEoeSlave* pA     = b.aSims[0];
    CEcMbSlave*  pSlave = b.aSlaves[0];
    pA->SendFrame(Frame(C_oAppMac, pA->MacAddress(), 60, 0));
    b.pRig->Jobs(200);
    b.AppReceive();
    const EC_T_DWORD dwFree   = b.pSwitch->FreeFrames();
    const EC_T_DWORD dwWrites = b.pRig->pMaster->m_MailboxStatistics[eMbxStatistics_EoE].Write.Cnt.dwTotal;
    std::vector<std::vector<EC_T_BYTE>> aSent;
    {
        QueueRefusal oRefusal(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 0, 0);
        for (EC_T_BYTE i = 0; i < 20; i++) {
            aSent.push_back(Frame(pA->MacAddress(), C_oAppMac, 100, i));
            ASSERT_EQ(EC_E_NOERROR, b.AppSend(aSent.back()));
        }
        b.pRig->Jobs(1000);
        EXPECT_EQ(dwWrites, b.pRig->pMaster->m_MailboxStatistics[eMbxStatistics_EoE].Write.Cnt.dwTotal)
            << "nothing counted as written that was not";
    }
    const EC_T_DWORD dwGivenUp = pSlave->m_pEoEDesc->dwFramesGivenUp;
    EXPECT_LE(2u, dwGivenUp);
    EXPECT_GT(aSent.size(), dwGivenUp);
    EXPECT_TRUE(b.pRig->Logged("EoE frame of 100 bytes given up"));
    for (int i = 0; (i < 5000) && !b.Idle(); i++) {
        b.pRig->Job();
    }
    b.pRig->Jobs(100);
    const std::vector<std::vector<EC_T_BYTE>> aGot = pA->TakeFrames();
    const std::vector<std::vector<EC_T_BYTE>> aKept(aSent.begin() + dwGivenUp, aSent.end());
    EXPECT_TRUE(aKept == aGot) << "the frames not given up arrive, in order, and none given up";
    /* two fragments of each frame that arrived */
    EXPECT_EQ(2 * aGot.size(), b.pRig->pMaster->m_MailboxStatistics[eMbxStatistics_EoE].Write.Cnt.dwTotal - dwWrites);
    EXPECT_TRUE(b.Idle());
    EXPECT_EQ(dwFree, b.pSwitch->FreeFrames());
}

TEST(EoeBus, LostDisorderedAndOverlongFragmentsDropTheFrameAndNoBuffer)
{
    EoeBus b(10, 128);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    ASSERT_LE(1u, b.aSims.size());
    SimEoeSlave* pA = b.aSims[0];
    /* the switch learns where the application is: frames to it are not flooded */
    ASSERT_EQ(EC_E_NOERROR, b.AppSend(Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, C_oAppMac, 60, 0)));
    b.pRig->Jobs(100);
    const EC_T_DWORD dwFree = b.pSwitch->FreeFrames();
    struct Case
    {
        const char*        szName;
        SimEoeSlave::Knobs oKnobs;
        size_t             nLen;
    };
    SimEoeSlave::Knobs oLost, oWrong, oLong, oLostFirst, oOffset;
    oLost.iLoseFragment        = 3;
    oWrong.iWrongFragmentNo    = 2;
    oLong.bLongerThanAnnounced = true;
    oLostFirst.iLoseFragment   = 0;
    oOffset.iWrongOffset       = 2;
    const Case aCases[] = {{"lost fragment", oLost, 1000},
                           {"wrong fragment number", oWrong, 1000},
                           {"longer than announced", oLong, 1000},
                           {"a single fragment longer than announced", oLong, 60},
                           {"first fragment lost", oLostFirst, 1000},
                           {"fragment at the wrong offset", oOffset, 1000}};
    EC_T_BYTE bySeed = 0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        pA->SetKnobs(c.oKnobs);
        pA->SendFrame(Frame(C_oAppMac, pA->MacAddress(), c.nLen, bySeed++));
        b.pRig->Jobs(100);
        EXPECT_TRUE(b.AppReceive().empty());
        EXPECT_EQ(dwFree, b.pSwitch->FreeFrames()) << "the partial frame's buffer is back";
        /* the next frame is whole again */
        const std::vector<EC_T_BYTE> aGood = Frame(C_oAppMac, pA->MacAddress(), 1000, bySeed++);
        pA->SendFrame(aGood);
        b.pRig->Jobs(100);
        const std::vector<std::vector<EC_T_BYTE>> aGot = b.AppReceive();
        ASSERT_EQ(1u, aGot.size());
        EXPECT_EQ(aGood, aGot[0]);
    }
    /* a slave that sends nothing but first halves holds at most one buffer */
    for (int i = 0; i < 50; i++) {
        SimEoeSlave::Knobs k;
        k.iLoseFragment = 5;
        pA->SetKnobs(k);
        pA->SendFrame(Frame(C_oAppMac, pA->MacAddress(), 1514, (EC_T_BYTE)i));
        for (int j = 0; j < 20; j++) {
            b.pRig->Job();
            ASSERT_LE(dwFree - 1, b.pSwitch->FreeFrames());
        }
    }
    EXPECT_TRUE(b.AppReceive().empty());
    /* the last half waits for the next frame, which takes its place */
    pA->SendFrame(Frame(C_oAppMac, pA->MacAddress(), 200, 0));
    size_t nGot = 0;
    for (int i = 0; (i < 3000) && (nGot == 0); i++) {
        b.pRig->Job();
        ASSERT_LE(dwFree - 1, b.pSwitch->FreeFrames());
        nGot = b.AppReceive().size();
    }
    EXPECT_EQ(1u, nGot);
    EXPECT_EQ(dwFree, b.pSwitch->FreeFrames());
}

TEST(EoeBus, AMailboxTooSmallForEoeFragmentsIsRefusedWithTheConfiguration)
{
    for (unsigned nMbx : {41u, 42u}) {
        SCOPED_TRACE(nMbx);
        const std::string  oDoc = GenerateEni(5, false, EniMailboxOptions{nMbx, false, false, true});
        MasterOnBusOptions o;
        o.pEniDoc = &oDoc;
        MasterOnBusRig r(o);
        if (nMbx < 42) {
            EXPECT_NE(EC_E_NOERROR, r.dwApplyResult);
            EXPECT_TRUE(r.Logged("too small for EoE fragments (at least 42)"));
        } else {
            EXPECT_EQ(EC_E_NOERROR, r.dwApplyResult);
        }
    }
}

namespace {

/* every EoE slave greets with a broadcast, then sends a frame to the next one; frames lost on the wire and
 * mailbox writes refused now and then */
/* one cycle in which a frame is lost on its way out or back about once in twenty cycles and the acyclic queue refuses
 * a mailbox write about once in fifty, as oRandom draws them */
void LossyJob(EoeBus& b, std::mt19937& oRandom)
{
    if (oRandom() % 20 == 0) {
        SimFault oLoss;
        oLoss.kind = (oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
        b.pRig->pSegment->AddFault(oLoss);
    }
    std::unique_ptr<QueueRefusal> pRefusal;
    if (oRandom() % 50 == 0) {
        pRefusal.reset(new QueueRefusal(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 0, 1));
    }
    b.pRig->Job();
}

void RunLossy(unsigned nSlaves)
{
    SCOPED_TRACE(nSlaves);
    EoeBus b(nSlaves, 128);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_LE(nSlaves / 4, b.aSims.size());
    const EC_T_DWORD dwFree = b.pSwitch->FreeFrames();
    const size_t     n      = b.aSims.size();
    std::vector<std::vector<EC_T_BYTE>> aSent(n);
    for (size_t i = 0; i < n; i++) {
        b.aSims[i]->SendFrame(Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, b.aSims[i]->MacAddress(), 60, 0));
    }
    std::mt19937 oRandom(nSlaves);
    auto Lossy = [&](EC_T_DWORD dwJobs) {
        for (EC_T_DWORD j = 0; j < dwJobs; j++) {
            LossyJob(b, oRandom);
        }
    };
    Lossy(300);
    for (SimEoeSlave* p : b.aSims) {
        p->TakeFrames();
    }
    for (size_t i = 0; i < n; i++) {
        aSent[i] = Frame(b.aSims[(i + 1) % n]->MacAddress(), b.aSims[i]->MacAddress(), 1000, (EC_T_BYTE)i);
        b.aSims[i]->SendFrame(aSent[i]);
    }
    Lossy(1500);
    b.pRig->pSegment->ClearFaults();
    for (int i = 0; (i < 5000) && !b.Idle(); i++) {
        b.pRig->Job();
    }
    EXPECT_TRUE(b.Idle()) << "every frame sent or dropped";
    b.AppReceive(); /* the greetings, and the frames flooded while addresses were not yet learned */
    EXPECT_EQ(dwFree, b.pSwitch->FreeFrames()) << "every buffer back";
    size_t nDelivered = 0;
    for (size_t i = 0; i < n; i++) {
        for (const std::vector<EC_T_BYTE>& a : b.aSims[(i + 1) % n]->TakeFrames()) {
            EXPECT_TRUE(a == aSent[i]) << "whole frames only";
            nDelivered += (a == aSent[i]) ? 1 : 0;
        }
    }
    EXPECT_LT(n / 2, nDelivered) << "loss is no reason for most to fail";
}

/* on a bus of that many slaves with frames lost and mailbox writes refused at random, FoE downloads and SDO uploads
 * follow each other on every EoE slave while the first eight of them also get a continuous stream of frames from
 * the application */
void RunTransfersBesideStreamsLossy(unsigned nSlaves)
{
    SCOPED_TRACE(nSlaves);
    const EC_T_DWORD C_dwTimeoutMs = 3000;
    EoeBus b(nSlaves, 128, true);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    ASSERT_EQ(EC_E_NOERROR, b.pApp->dwOpen);
    const size_t n        = b.aSims.size();
    const size_t nStreams = std::min<size_t>(8, n);
    ASSERT_LE(nSlaves / 4, n);
    for (SimEoeSlave* p : b.aSims) {
        p->SendFrame(Frame(C_oAppMac, p->MacAddress(), 60, 0));
    }
    b.pRig->Jobs(300);
    b.AppReceive();
    const EC_T_DWORD dwFree = b.pSwitch->FreeFrames();
    struct Flow
    {
        std::unique_ptr<MbxTransfer>        pTfer;
        bool                                bFoe = false;
        EC_T_DWORD                          dwQueuedAt = 0;
        std::vector<EC_T_BYTE>              aFile;
        std::vector<std::vector<EC_T_BYTE>> aSent, aGot;
    };
    std::vector<Flow> aFlows(n);
    unsigned nOk = 0, nFailed = 0;
    const auto fnCollect = [&] {
        for (size_t i = 0; i < nStreams; i++) {
            for (std::vector<EC_T_BYTE>& a : b.aSims[i]->TakeFrames()) {
                aFlows[i].aGot.push_back(std::move(a));
            }
        }
        const EC_T_DWORD dwNow = b.pRig->pMaster->m_dwMsecCounter;
        for (size_t i = 0; i < n; i++) {
            Flow&            f     = aFlows[i];
            const EC_T_DWORD dwRes = ResultOf(*b.pRig, f.pTfer);
            if (dwRes == EC_E_BUSY) {
                continue;
            }
            EXPECT_GE(C_dwTimeoutMs + 1, dwNow - f.dwQueuedAt) << "ended within its time-out";
            if (dwRes == EC_E_NOERROR) {
                SimSlave* pSim = b.pRig->SimsByStation().at(b.aSlaves[i]->m_wFixedAddr);
                if (f.bFoe) {
                    EXPECT_EQ(f.aFile, pSim->FoeServer()->Files()["fw.bin"].aData);
                } else {
                    for (const MbxCompletion& c : b.pRig->aCompletions) {
                        if (c.pCmd == f.pTfer->Cmd()) {
                            EXPECT_EQ(pSim->Dictionary()->Value(0x1018, 1), c.aData);
                        }
                    }
                }
            }
            nOk += (dwRes == EC_E_NOERROR) ? 1 : 0;
            nFailed += (dwRes == EC_E_NOERROR) ? 0 : 1;
            f.pTfer.reset();
        }
        b.pRig->aCompletions.clear();
    };
    std::mt19937 oRandom(nSlaves + 1);
    std::vector<EC_T_DWORD> adwGivenUp(nStreams);
    for (size_t i = 0; i < nStreams; i++) {
        adwGivenUp[i] = b.aSlaves[i]->m_pEoEDesc->dwFramesGivenUp;
    }
    for (EC_T_DWORD dwJob = 0; dwJob < 1000; dwJob++) {
        for (size_t i = 0; i < n; i++) {
            Flow& f = aFlows[i];
            if (f.pTfer == nullptr) {
                f.bFoe = !f.bFoe;
                f.aFile.resize(2000);
                for (size_t k = 0; k < f.aFile.size(); k++) {
                    f.aFile[k] = (EC_T_BYTE)(k * 11 + dwJob);
                }
                f.dwQueuedAt = b.pRig->pMaster->m_dwMsecCounter;
                f.pTfer      = QueueBeside(*b.pRig, b.aSlaves[i], f.bFoe, f.aFile, C_dwTimeoutMs);
            }
            if ((i < nStreams) && (b.aSlaves[i]->m_pEoEDesc->pPort->QueuedSendFrames() < 2)) {
                f.aSent.push_back(Frame(b.aSims[i]->MacAddress(), C_oAppMac, 1000, (EC_T_BYTE)f.aSent.size()));
                ASSERT_EQ(EC_E_NOERROR, b.AppSend(f.aSent.back()));
            }
        }
        LossyJob(b, oRandom);
        fnCollect();
    }
    b.pRig->pSegment->ClearFaults();
    const auto fnOpen = [&] {
        return std::any_of(aFlows.begin(), aFlows.end(), [](const Flow& f) { return f.pTfer != nullptr; });
    };
    for (EC_T_DWORD dwJob = 0; (dwJob < C_dwTimeoutMs + 2000) && (fnOpen() || !b.Idle()); dwJob++) {
        b.pRig->Job();
        fnCollect();
    }
    EXPECT_FALSE(fnOpen()) << "every transfer ended";
    EXPECT_TRUE(b.Idle()) << "every frame sent or given up";
    EXPECT_LT(nFailed, nOk) << "loss is no reason for most to fail";
    for (size_t i = 0; i < nStreams; i++) {
        SCOPED_TRACE(i);
        const Flow& f = aFlows[i];
        /* the frames arrive in order, each once, and those that did not were given up */
        size_t nAt = 0;
        for (const std::vector<EC_T_BYTE>& a : f.aGot) {
            while ((nAt < f.aSent.size()) && (f.aSent[nAt] != a)) {
                nAt++;
            }
            ASSERT_LT(nAt, f.aSent.size()) << "a frame arrived out of order, twice or broken";
            nAt++;
        }
        EXPECT_EQ(f.aSent.size(), f.aGot.size() + (b.aSlaves[i]->m_pEoEDesc->dwFramesGivenUp - adwGivenUp[i]));
        EXPECT_LT(f.aSent.size() / 2, f.aGot.size());
    }
    b.AppReceive();
    EXPECT_EQ(dwFree, b.pSwitch->FreeFrames()) << "every buffer back";
}

} // namespace

TEST(EoeBus, OnLargeLossyBusesTransfersBesideFrameStreamsOfTheSameSlavesEndWithinTheirTimeOuts)
{
    RunTransfersBesideStreamsLossy(100);
    RunTransfersBesideStreamsLossy(C_nLargestBus);
}

TEST(EoeBus, OnLargeLossyBusesEveryFrameEndsAndEveryBufferComesBack)
{
    RunLossy(100);
    RunLossy(C_nLargestBus);
}
