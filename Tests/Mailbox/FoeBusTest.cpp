/* FoE reads and writes of the FoE client against the simulated FoE server of a generated terminal through the
 * ICSS driver, in lockstep, at mailbox sizes of 128 and 1024 bytes: every size with its packets and its data byte
 * for byte, busy answers with progress, every error code, passwords, repeated packets, a reply that never comes,
 * lying lengths and lost frames */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcFeatureField.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "SimFoeServer.h"

#include <random>

namespace {

const EC_T_WORD  C_wFoeSlave  = 1004; /* the first analog terminal of the generated bus */
const EC_T_DWORD C_dwTimeoutMs = 2000;
const EC_T_DWORD C_dwMiB      = 1u << 20;

std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 13 + (i >> 8) + bySeed);
    }
    return a;
}

/* every send of the link driver refused while its link stays up */
EC_T_DWORD RefuseSend(EC_T_PVOID, EC_T_LINK_FRAMEDESC*)
{
    return EC_E_SENDFAILED;
}

MasterOnBusOptions Options(const std::string& oDoc)
{
    MasterOnBusOptions o;
    o.pEniDoc = &oDoc;
    return o;
}

} // namespace

class FoeBus : public ::testing::TestWithParam<unsigned>
{
protected:
    FoeBus() : oDoc(GenerateEni(5, false, EniMailboxOptions{GetParam(), true})), r(Options(oDoc)) {}

    void SetUp() override
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        pSlave = r.MbSlave(C_wFoeSlave);
        ASSERT_NE(nullptr, pSlave);
        ASSERT_NE(nullptr, pSlave->m_pFoEDesc);
        ASSERT_EQ(GetParam(), pSlave->MbxOutLen());
        for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
            if (r.pSegment->Slave(i).StationAddress() == C_wFoeSlave) {
                pFoe = r.pSegment->Slave(i).FoeServer();
            }
        }
        ASSERT_NE(nullptr, pFoe);
    }

    /* a full data packet */
    EC_T_DWORD Packet() const { return GetParam() - 12; }

    /* a file read (buffer of dwBuf bytes) or write (of aData) as the interface makes one */
    std::unique_ptr<MbxTransfer> File(bool bUpload, const std::string& name, std::vector<EC_T_BYTE> aData,
                                      EC_T_DWORD dwBuf, EC_T_DWORD dwPassword = 0) const
    {
        const EC_T_DWORD dwSize = bUpload ? dwBuf : (EC_T_DWORD)aData.size();
        std::unique_ptr<MbxTransfer> p(new MbxTransfer(
            pSlave->m_dwSlaveId, bUpload ? eMbxTferType_FOE_FILE_UPLOAD : eMbxTferType_FOE_FILE_DOWNLOAD,
            bUpload ? EC_MAILBOX_CMDID_FOE_UPLOAD : EC_MAILBOX_CMDID_FOE_DOWNLOAD,
            bUpload ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, std::move(aData), dwSize));
        EcMailboxCmd* c = p->Cmd();
        c->wMbxType     = ETHERCAT_MBOX_TYPE_FILEACCESS;
        c->wMbxSubType  = bUpload ? 1 : 2;
        memcpy(c->FoE.achFileName, name.data(), name.size());
        c->FoE.dwFileNameLength = (EC_T_DWORD)name.size();
        c->FoE.dwPassword       = dwPassword;
        p->oTfer.MbxTfer.dwDataLen = dwSize;
        return p;
    }

    /* queued as the interface queues it, cycles until its final completion (progress reports aside); nullptr
     * when none came */
    const MbxCompletion* Run(MbxTransfer& t, EC_T_DWORD dwMaxJobs = 40000, EC_T_DWORD dwTimeoutMs = C_dwTimeoutMs)
    {
        const size_t nStart = r.aCompletions.size();
        t.Cmd()->oTimeout.Start(dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(t.oTfer.dwSlaveId, t.Cmd()));
        for (EC_T_DWORD i = 0; i < dwMaxJobs; i++) {
            for (size_t j = nStart; j < r.aCompletions.size(); j++) {
                if ((r.aCompletions[j].pCmd == t.Cmd()) && (r.aCompletions[j].dwResult != EC_E_BUSY)) {
                    return &r.aCompletions[j];
                }
            }
            r.Job();
        }
        return nullptr;
    }

    /* the FoE messages the master wrote since sent frame nFrom: op code, packet field, mailbox length */
    struct FoeMsg
    {
        EC_T_BYTE  byOp;
        EC_T_DWORD dwField;
        EC_T_WORD  wMbxLen;
    };
    std::vector<FoeMsg> FoeWrites(size_t nFrom) const
    {
        std::vector<FoeMsg> aOut;
        for (const Dgram& d : r.SentTo(C_wFoeSlave, nFrom)) {
            if ((d.byCmd != EC_CMD_TYPE_FPWR) || (d.wAdo != 0x1000) || (d.aData.size() < 12) ||
                (EcMbxHdrGetType(EcMbxHdrAt(d.aData.data())) != ETHERCAT_MBOX_TYPE_FILEACCESS)) {
                continue;
            }
            aOut.push_back(FoeMsg{d.aData[6], EcGetDword(&d.aData[8]), EcMbxHdrGetLength(EcMbxHdrAt(d.aData.data()))});
        }
        return aOut;
    }

    std::string         oDoc;
    MailboxBusRig       r;
    CEcMbSlave*         pSlave = nullptr;
    SimFoeServer*       pFoe   = nullptr;
};

TEST_P(FoeBus, FilesOfEverySizeAreWrittenAndReadBackByteForByte)
{
    const EC_T_DWORD P = Packet(), M = GetParam();
    const EC_T_DWORD adwSizes[] = {0, 1, P - 1, P, P + 1, M - 1, M, M + 1, 2 * P, C_dwMiB};
    for (EC_T_DWORD dwLen : adwSizes) {
        SCOPED_TRACE(dwLen);
        const std::vector<EC_T_BYTE> aData = Pattern(dwLen, (EC_T_BYTE)dwLen);
        const size_t                 nSent = r.pTap->m_aSent.size();
        auto                         w     = File(false, "fw.bin", aData, 0);
        const MbxCompletion*         pDone = Run(*w, 40000, 40000);
        ASSERT_NE(nullptr, pDone);
        ASSERT_EQ(EC_E_NOERROR, pDone->dwResult);
        ASSERT_EQ(aData, pFoe->Files()["fw.bin"].aData);
        EXPECT_EQ(dwLen, w->oTfer.MbxTfer.MbxData.FoE.dwTransferredBytes);
        if (dwLen <= 2 * M) {
            /* the write request, then full packets and one shorter (0 bytes after an exact multiple) */
            const std::vector<FoeMsg> aMsgs = FoeWrites(nSent);
            ASSERT_EQ(2 + dwLen / P, aMsgs.size());
            EXPECT_EQ(2, aMsgs[0].byOp);
            EXPECT_EQ(6 + 6, aMsgs[0].wMbxLen); /* the name */
            for (size_t i = 1; i < aMsgs.size(); i++) {
                EXPECT_EQ(3, aMsgs[i].byOp);
                EXPECT_EQ(i, aMsgs[i].dwField);
                EXPECT_EQ(6 + ((i + 1 < aMsgs.size()) ? P : dwLen % P), aMsgs[i].wMbxLen);
            }
        }
        auto rd = File(true, "fw.bin", {}, C_dwMiB);
        pDone   = Run(*rd, 40000, 40000);
        ASSERT_NE(nullptr, pDone);
        ASSERT_EQ(EC_E_NOERROR, pDone->dwResult);
        ASSERT_EQ(dwLen, rd->oTfer.MbxTfer.dwDataLen);
        ASSERT_TRUE(std::equal(aData.begin(), aData.end(), rd->aBuf.begin()));
    }
}

TEST_P(FoeBus, BusyAnswersCarryTheProgressAndRepeatTheSamePacket)
{
    pFoe->Knobs().nBusy = 3;
    const std::vector<EC_T_BYTE> aData = Pattern(2 * Packet() + 5, 1);
    const size_t                 nSent = r.pTap->m_aSent.size();
    auto                         w     = File(false, "fw.bin", aData, 0);
    /* the progress the application sees while the slave is busy */
    const MbxCompletion* pDone = nullptr;
    w->Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, w->Cmd()));
    bool bSawBusy = false;
    for (int i = 0; (i < 2000) && (pDone == nullptr); i++) {
        r.Job();
        const EC_T_MBX_DATA_FOE& f = w->oTfer.MbxTfer.MbxData.FoE;
        if (f.dwBusyEntire == 3) {
            bSawBusy = true;
            EXPECT_LE(f.dwBusyDone, 3u);
            EXPECT_STREQ("flashing", f.szBusyComment);
        }
        for (const MbxCompletion& c : r.aCompletions) {
            pDone = ((c.pCmd == w->Cmd()) && (c.dwResult != EC_E_BUSY)) ? &c : pDone;
        }
    }
    EXPECT_TRUE(bSawBusy);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(aData, pFoe->Files()["fw.bin"].aData);
    /* each of the three packets went out four times with its own number */
    std::vector<EC_T_DWORD> aNumbers;
    for (const FoeMsg& m : FoeWrites(nSent)) {
        if (m.byOp == 3) {
            aNumbers.push_back(m.dwField);
        }
    }
    EXPECT_EQ((std::vector<EC_T_DWORD>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}), aNumbers);

    /* a busy while reading is answered with the acknowledge of the last packet taken */
    auto rd = File(true, "fw.bin", {}, 4096);
    pDone   = Run(*rd);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_TRUE(std::equal(aData.begin(), aData.end(), rd->aBuf.begin()));
}

TEST_P(FoeBus, ASlaveBusyForEverEndsADefaultTimeOutWithinTheDefault)
{
    /* the default time-out restarts with progress only: busy answers and their repeats are none */
    pFoe->Files()["fw.bin"].aData = Pattern(10, 0);
    pFoe->Knobs().nBusy           = 0xFFFFFFFFu;
    const EC_T_DWORD dwDefaultMs  = EC_FF_DEFAULT_MBXCMD_TIMEOUT & ~EC_TIMER_DEFAULT_TMO_MARK;
    /* the write first: busy answers still on their way after a read would be a busy before its first packet */
    for (bool bUpload : {false, true}) {
        SCOPED_TRACE(bUpload);
        auto                 t     = File(bUpload, "fw.bin", Pattern(2 * Packet() + 5, 1), 4096);
        const MbxCompletion* pDone = Run(*t, dwDefaultMs + 100, EC_FF_DEFAULT_MBXCMD_TIMEOUT);
        ASSERT_NE(nullptr, pDone) << "still pending after the default time-out";
        EXPECT_EQ(EC_E_TIMEOUT, pDone->dwResult);
    }
}

TEST_P(FoeBus, EveryErrorCodeOfTheSlaveEndsTheTransferWithItsStatus)
{
    pFoe->Files()["fw.bin"].aData = Pattern(10, 0);
    for (EC_T_DWORD dwCode = 0x8000; dwCode <= 0x8012; dwCode++) {
        SCOPED_TRACE(dwCode);
        pFoe->Knobs().dwErrorCode = dwCode;
        pFoe->Knobs().errorText   = "refused";
        for (bool bUpload : {true, false}) {
            auto                 t     = File(bUpload, "fw.bin", Pattern(10, 0), 100);
            const MbxCompletion* pDone = Run(*t);
            ASSERT_NE(nullptr, pDone);
            EXPECT_EQ(EcConvertFoeErrorToEcError(dwCode), pDone->dwResult);
        }
    }
    EXPECT_TRUE(pFoe->ErrorsReceived().empty()) << "an error of the slave is not answered";
}

TEST_P(FoeBus, APasswordProtectedFileNeedsItsPassword)
{
    pFoe->Files()["secret"].aData      = Pattern(300, 3);
    pFoe->Files()["secret"].dwPassword = 0x1234;
    auto                 bad   = File(true, "secret", {}, 1000, 0x4321);
    const MbxCompletion* pDone = Run(*bad);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EcConvertFoeErrorToEcError(SimFoeServer::ErrAccess), pDone->dwResult);
    auto good = File(true, "secret", {}, 1000, 0x1234);
    pDone     = Run(*good);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(300u, good->oTfer.MbxTfer.dwDataLen);
    auto missing = File(true, "none", {}, 1000);
    pDone        = Run(*missing);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_FOE_ERRCODE_NOTFOUND, pDone->dwResult);
}

TEST_P(FoeBus, AFileTooLargeForTheSlaveOrForTheCallersBufferIsRefused)
{
    pFoe->SetMaxFileSize(3 * Packet());
    auto                 w     = File(false, "big", Pattern(5 * Packet(), 2), 0);
    const MbxCompletion* pDone = Run(*w);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EcConvertFoeErrorToEcError(SimFoeServer::ErrDiskFull), pDone->dwResult);

    pFoe->Files()["big"].aData = Pattern(3 * Packet(), 2);
    auto rd = File(true, "big", {}, 2 * Packet() + 1);
    pDone   = Run(*rd);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_FOE_ERRCODE_MAX_FILE_SIZE, pDone->dwResult);
    r.Jobs(20);
    EXPECT_EQ(std::vector<uint32_t>{0x8003}, pFoe->ErrorsReceived()) << "disk full told to the slave";
}

TEST_P(FoeBus, RepeatedPacketsAndAcknowledgesAreTakenOnce)
{
    pFoe->Knobs().dwRepeatPacket = 2;
    const std::vector<EC_T_BYTE> aData = Pattern(4 * Packet() + 3, 5);
    auto                         w     = File(false, "fw.bin", aData, 0);
    const MbxCompletion*         pDone = Run(*w);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(aData, pFoe->Files()["fw.bin"].aData);
    auto rd = File(true, "fw.bin", {}, (EC_T_DWORD)aData.size());
    pDone   = Run(*rd);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(aData, rd->aBuf);
}

TEST_P(FoeBus, WrongNumbersShortMessagesAndSilenceEndTheTransferWithTheirCodes)
{
    pFoe->Files()["fw.bin"].aData = Pattern(3 * Packet(), 7);
    struct Case
    {
        const char* szWhat;
        void (*fnSet)(SimFoeServer::Misbehaviour&);
        EC_T_DWORD dwResult;
        uint32_t   dwErrorSent; /* 0: none */
    };
    const Case aCases[] = {
        {"wrong number", [](SimFoeServer::Misbehaviour& k) { k.bWrongPacketNo = true; }, EC_E_FOE_ERRCODE_PACKENO,
         0x8005},
        {"short message", [](SimFoeServer::Misbehaviour& k) { k.iLengthLie = -2000; }, EC_E_FOE_ERRCODE_ILLEGAL, 0x8004},
        {"silence", [](SimFoeServer::Misbehaviour& k) { k.dwSilentPacket = 2; }, EC_E_TIMEOUT, 0x8000},
    };
    for (const Case& c : aCases) {
        for (bool bUpload : {true, false}) {
            SCOPED_TRACE(c.szWhat);
            SCOPED_TRACE(bUpload);
            pFoe->Knobs() = SimFoeServer::Misbehaviour();
            c.fnSet(pFoe->Knobs());
            const size_t         nErrors = pFoe->ErrorsReceived().size();
            auto                 t       = File(bUpload, "fw.bin", Pattern(3 * Packet(), 7), 3 * Packet());
            const MbxCompletion* pDone   = Run(*t, 3 * C_dwTimeoutMs);
            ASSERT_NE(nullptr, pDone);
            EXPECT_EQ(c.dwResult, pDone->dwResult);
            pFoe->Knobs() = SimFoeServer::Misbehaviour();
            r.Jobs(20);
            ASSERT_EQ(nErrors + 1, pFoe->ErrorsReceived().size());
            EXPECT_EQ(c.dwErrorSent, pFoe->ErrorsReceived().back());
        }
    }
}

TEST_P(FoeBus, AFileCrossesLostFramesIntact)
{
    const std::vector<EC_T_BYTE> aData = Pattern(20 * Packet() + 9, 9);
    std::mt19937                 oRandom(GetParam());
    for (bool bUpload : {false, true}) {
        SCOPED_TRACE(bUpload);
        auto t = File(bUpload, "fw.bin", aData, (EC_T_DWORD)aData.size());
        t->Cmd()->oTimeout.Start(10 * C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
        ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, t->Cmd()));
        const MbxCompletion* pDone = nullptr;
        for (int i = 0; (i < 20000) && (pDone == nullptr); i++) {
            if (oRandom() % 10 == 0) {
                SimFault oLoss;
                oLoss.kind = (oRandom() % 2) ? SimFault::Kind::DropFrame : SimFault::Kind::DropReply;
                r.pSegment->AddFault(oLoss);
            }
            r.Job();
            for (const MbxCompletion& c : r.aCompletions) {
                pDone = ((c.pCmd == t->Cmd()) && (c.dwResult != EC_E_BUSY)) ? &c : pDone;
            }
        }
        r.pSegment->ClearFaults();
        ASSERT_NE(nullptr, pDone);
        ASSERT_EQ(EC_E_NOERROR, pDone->dwResult);
        EXPECT_EQ(aData, bUpload ? t->aBuf : pFoe->Files()["fw.bin"].aData);
    }
}

TEST_P(FoeBus, AFileCrossesAWhileOfRefusedSendsWithinItsTimeOut)
{
    /* 64 KiB with a 20 s time-out; the link refuses every send for the first 100 cycles */
    const std::vector<EC_T_BYTE> aData = Pattern(64 * 1024, 3);
    EC_T_DWORD                   dwCycle = 0;
    r.fnTimerJob = [&] { r.pTap->m_bLinkUp = (++dwCycle > 100); };
    auto                 w     = File(false, "fw.bin", aData, 0);
    const MbxCompletion* pDone = Run(*w, 20000, 20000);
    r.fnTimerJob               = nullptr;
    r.pTap->m_bLinkUp          = true;
    ASSERT_NE(nullptr, pDone);
    ASSERT_EQ(EC_E_NOERROR, pDone->dwResult);
    EXPECT_EQ(aData, pFoe->Files()["fw.bin"].aData);
}

INSTANTIATE_TEST_SUITE_P(MailboxSizes, FoeBus, ::testing::Values(128u, 1024u));

/* a mailbox too small for a message with data of one of the slave's protocols is refused with the configuration,
 * so that no packet or fragment size derived from it comes out as 0 or below */
TEST(MailboxSizeCheck, AMailboxTooSmallForItsProtocolsIsRefusedWithTheConfiguration)
{
    const struct
    {
        unsigned   nMbxSize;
        EC_T_DWORD dwApply;
    } aCases[] = {{12, EC_E_INVALIDPARM}, {15, EC_E_INVALIDPARM}, {16, EC_E_NOERROR}, {128, EC_E_NOERROR}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nMbxSize);
        const std::string  oDoc = GenerateEni(5, false, EniMailboxOptions{c.nMbxSize, true});
        MasterOnBusOptions o;
        o.pEniDoc = &oDoc;
        MasterOnBusRig r(o);
        if (c.dwApply == EC_E_NOERROR) {
            EXPECT_EQ(EC_E_NOERROR, r.dwApplyResult);
        } else {
            EXPECT_NE(EC_E_NOERROR, r.dwApplyResult);
            EXPECT_TRUE(r.Logged("mailbox of " + std::to_string(c.nMbxSize) + " bytes too small for CoE (at least 16)"));
        }
    }
}

TEST_P(FoeBus, AFileCrossesTenPercentLossEachWayIntact)
{
    /* 20,000 bytes while the master's link drops one frame in ten on the way out and one in ten on the way back
     * (as rand() draws them from the seed); with these seeds the writes of data packets or acknowledges are
     * lost though the slave took them, and the slave's answer comes before they are written again */
    const std::vector<EC_T_BYTE> aData = Pattern(20000, 5);
    pFoe->Files()["fw.bin"].aData      = aData;
    for (unsigned dwSeed = 0; dwSeed < 12; dwSeed++) {
        for (bool bUpload : {true, false}) {
            SCOPED_TRACE(std::string(bUpload ? "upload" : "download") + ", seed " + std::to_string(dwSeed));
            srand(dwSeed);
            r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 100000, 0, 0);
            r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 100000, 0, 0);
            auto t = bUpload ? File(true, "fw.bin", {}, (EC_T_DWORD)aData.size()) : File(false, "new.bin", aData, 0);
            const MbxCompletion* pDone = Run(*t, 20000, 20000);
            r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
            r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
            ASSERT_NE(nullptr, pDone);
            EXPECT_EQ(EC_E_NOERROR, pDone->dwResult);
            EXPECT_EQ(aData, bUpload ? t->aBuf : pFoe->Files()["new.bin"].aData) << "the file read is the one written";
            pFoe->Files().erase("new.bin");
            r.Jobs(100);
        }
    }
}

TEST_P(FoeBus, AFileReadAcrossLossAndAWhileOfRefusedSendsArrivesAndTheMailboxWorksOn)
{
    /* a file of as many packets as 20,000 bytes make in a 128-byte mailbox, read while the master's link drops one
     * frame in a hundred each way (as rand() draws them from the seed) and refuses every send for a second from the
     * 100th cycle on, an SDO upload of the same slave queued in that second; then the next SDO upload. A mailbox the
     * slave put out while the reply of its read was lost is asked for again until the requests' time-outs */
    const std::vector<EC_T_BYTE> aData = Pattern(20000 * GetParam() / 128, 7);
    pFoe->Files()["fw.bin"].aData      = aData;
    for (unsigned dwSeed = 0; dwSeed < 40; dwSeed++) {
        SCOPED_TRACE("seed " + std::to_string(dwSeed));
        srand(dwSeed);
        EC_T_LINK_DRV_DESC* pDrv    = r.pDevice->GetLinkDrvDesc();
        const auto          oDrv    = *pDrv;
        EC_T_DWORD          dwCycle = 0;
        /* a second client of the slave: an SDO upload queued while the link refuses */
        MbxTransfer u(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD,
                      {}, 4);
        u.Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
        u.Cmd()->sIndex.index    = 0x1018;
        u.Cmd()->sIndex.subIndex = 1;
        r.fnTimerJob             = [&] {
            dwCycle++;
            if (dwCycle == 150) {
                u.Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
                EXPECT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(u.oTfer.dwSlaveId, u.Cmd()));
            }
            if (dwCycle == 100) {
                pDrv->pfEcLinkSendFrame        = RefuseSend;
                pDrv->pfEcLinkSendAndFreeFrame = RefuseSend;
            } else if (dwCycle == 1100) {
                *pDrv = oDrv;
            }
        };
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 10000, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 10000, 0, 0);
        auto                 t     = File(true, "fw.bin", {}, (EC_T_DWORD)aData.size());
        const MbxCompletion* pDone = Run(*t, 21000, 20000);
        auto fnBeside = [&]() -> const MbxCompletion* {
            for (const MbxCompletion& c : r.aCompletions) {
                if (c.pCmd == u.Cmd()) {
                    return &c;
                }
            }
            return nullptr;
        };
        for (EC_T_DWORD i = 0; (i < 150 + C_dwTimeoutMs) && (fnBeside() == nullptr); i++) {
            r.Job();
        }
        r.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        r.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0);
        r.fnTimerJob = nullptr;
        *pDrv        = oDrv;
        ASSERT_NE(nullptr, pDone);
        EXPECT_EQ(EC_E_NOERROR, pDone->dwResult) << EcErrorText(pDone->dwResult);
        EXPECT_EQ(aData, t->aBuf);
        const MbxCompletion* pBeside = fnBeside();
        ASSERT_NE(nullptr, pBeside);
        EXPECT_EQ(EC_E_NOERROR, pBeside->dwResult) << "the SDO upload beside it";
        r.aCompletions.clear();
        const MbxCompletion* pSdo = Run(u, 2000);
        ASSERT_NE(nullptr, pSdo);
        EXPECT_EQ(EC_E_NOERROR, pSdo->dwResult) << "the next request of the slave";
    }
}

TEST_P(FoeBus, AReadWhoseLinkRefusesLongerThanItsTimeOutEndsAtItAndTheMailboxRecovers)
{
    /* the link refuses every send from the 100th cycle on for 6 s: the slave's message lost with a read is asked
     * for while the request waits, no longer; the upload ends with its time-out code at its time-out, the repeat a
     * second later at the latest, and once the link sends again the next SDO upload succeeds */
    const std::vector<EC_T_BYTE> aData = Pattern(20000 * GetParam() / 128, 9);
    pFoe->Files()["fw.bin"].aData      = aData;
    EC_T_LINK_DRV_DESC* pDrv           = r.pDevice->GetLinkDrvDesc();
    const auto          oDrv           = *pDrv;
    EC_T_DWORD          dwCycle        = 0;
    r.fnTimerJob                       = [&] {
        if (++dwCycle == 100) {
            pDrv->pfEcLinkSendFrame        = RefuseSend;
            pDrv->pfEcLinkSendAndFreeFrame = RefuseSend;
        }
    };
    auto                 t     = File(true, "fw.bin", {}, (EC_T_DWORD)aData.size());
    const EC_T_DWORD     dwT0  = r.pMaster->m_dwMsecCounter;
    const MbxCompletion* pDone = Run(*t, 4000, 3000);
    ASSERT_NE(nullptr, pDone);
    EXPECT_EQ(EC_E_TIMEOUT, pDone->dwResult) << EcErrorText(pDone->dwResult);
    EXPECT_LE(r.pMaster->m_dwMsecCounter - dwT0, 3000u + 10u) << "ended at its time-out";
    EC_T_DWORD dwIdle = 0;
    while ((dwIdle < 2000) && (pSlave->m_mbxLayer.eState != eMbxLayerState_Idle)) {
        r.Job();
        dwIdle++;
    }
    EXPECT_LE(dwIdle, 1000u + 10u) << "a repeat no request waits for ends at its own time-out";
    r.Jobs(6100 - dwCycle);
    r.fnTimerJob = nullptr;
    *pDrv        = oDrv;
    r.Jobs(100);
    MbxTransfer u(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {},
                  4);
    u.Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
    u.Cmd()->sIndex.index    = 0x1018;
    u.Cmd()->sIndex.subIndex = 1;
    const MbxCompletion* pSdo = Run(u, 2000);
    ASSERT_NE(nullptr, pSdo);
    EXPECT_EQ(EC_E_NOERROR, pSdo->dwResult) << "the next request of the slave";
}
