/* SoE reads and writes of the SoE client against the simulated drive of a generated terminal through the ICSS
 * driver, in lockstep, at mailbox sizes of 128 and 1024 bytes: values of every size around the fragment size and
 * its multiples, byte for byte, with the fragments counted; the elements of an IDN; the drive's errors and the
 * client's own; a reply that never comes; a refused queueing; a procedure command's abort; and the SoE init
 * commands of the transition to SAFEOP, fragmented ones too */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "QueueRefusal.h"
#include "SimSoeServer.h"

namespace {

const EC_T_WORD  C_wSoeSlave    = 1004; /* the first analog terminal of the generated bus */
const EC_T_DWORD C_dwTimeoutMs  = 2000;
const EC_T_WORD  C_wIdnCycle    = 1;
const EC_T_WORD  C_wIdnList     = 17;
const EC_T_WORD  C_wIdnProcCmd  = 99;
const EC_T_WORD  C_wIdnBlock    = 0x8064;
const EC_T_DWORD C_dwCmdIdRead  = 0xF501;
const EC_T_DWORD C_dwCmdIdWrite = 0xF503;
const EC_T_DWORD C_dwCmdIdAbort = 0xF505;

std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 11 + (i >> 8) + bySeed);
    }
    return a;
}

/* an SoE request as the interface makes one; its element-flags byte lives with it */
struct SoeTransfer
{
    SoeTransfer(EC_T_DWORD dwSlaveId, EC_T_DWORD dwCmdId, EC_T_WORD wIdn, EC_T_BYTE byElements,
                std::vector<EC_T_BYTE> aData, EC_T_DWORD dwBuf, EC_T_BYTE byDrive = 0)
        : byFlags(byElements),
          t(dwSlaveId, (dwCmdId == C_dwCmdIdRead) ? eMbxTferType_SOE_READREQUEST : eMbxTferType_SOE_WRITEREQUEST, dwCmdId,
            (dwCmdId == C_dwCmdIdRead) ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, std::move(aData), dwBuf)
    {
        EcMailboxCmd* c    = t.Cmd();
        c->wMbxType        = ETHERCAT_MBOX_TYPE_SOE;
        c->byDriveNo       = byDrive;
        c->pbyElementFlags = &byFlags;
        c->wIDN            = wIdn;
        c->pvContext       = &t.oTfer;
        t.oTfer.MbxTfer.dwDataLen = dwBuf;
    }
    EC_T_BYTE   byFlags;
    MbxTransfer t;
};

MasterOnBusOptions Options(const std::string& oDoc)
{
    MasterOnBusOptions o;
    o.pEniDoc = &oDoc;
    return o;
}

/* queued as the interface queues it, cycles until its completion; nullptr when none came */
const MbxCompletion* RunSoe(MailboxBusRig& r, MbxTransfer& t, EC_T_DWORD dwTimeoutMs = C_dwTimeoutMs)
{
    const size_t nStart = r.aCompletions.size();
    t.Cmd()->oTimeout.Start(dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
    EXPECT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(t.oTfer.dwSlaveId, t.Cmd()));
    for (EC_T_DWORD i = 0; i < dwTimeoutMs + 100; i++) {
        for (size_t j = nStart; j < r.aCompletions.size(); j++) {
            if (r.aCompletions[j].pCmd == t.Cmd()) {
                return &r.aCompletions[j];
            }
        }
        r.Job();
    }
    return nullptr;
}

SimSoeServer* SoeServerOf(MailboxBusRig& r, EC_T_WORD wStation)
{
    for (size_t i = 0; i < r.pSegment->SlaveCount(); i++) {
        if (r.pSegment->Slave(i).StationAddress() == wStation) {
            return r.pSegment->Slave(i).SoeServer();
        }
    }
    return nullptr;
}

} // namespace

class SoeBus : public ::testing::TestWithParam<unsigned>
{
protected:
    SoeBus() : oDoc(GenerateEni(5, false, Mbx())), r(Options(oDoc)) {}

    EniMailboxOptions Mbx() const
    {
        EniMailboxOptions o;
        o.nMbxSize = GetParam();
        o.bSoe     = true;
        return o;
    }

    void SetUp() override
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        pSlave = r.MbSlave(C_wSoeSlave);
        ASSERT_NE(nullptr, pSlave);
        ASSERT_NE(nullptr, pSlave->m_pSoEDesc);
        ASSERT_EQ(GetParam(), pSlave->MbxOutLen());
        pSoe = SoeServerOf(r, C_wSoeSlave);
        ASSERT_NE(nullptr, pSoe);
    }

    /* the data of one message: the mailbox less the mailbox and SoE headers */
    EC_T_DWORD T() const { return GetParam() - 10; }

    std::unique_ptr<SoeTransfer> Read(EC_T_WORD wIdn, EC_T_DWORD dwBuf, EC_T_BYTE byElements = 0x40) const
    {
        return std::unique_ptr<SoeTransfer>(new SoeTransfer(pSlave->m_dwSlaveId, C_dwCmdIdRead, wIdn, byElements, {}, dwBuf));
    }
    std::unique_ptr<SoeTransfer> Write(EC_T_WORD wIdn, std::vector<EC_T_BYTE> aData, EC_T_BYTE byElements = 0x40) const
    {
        const EC_T_DWORD dwLen = (EC_T_DWORD)aData.size();
        return std::unique_ptr<SoeTransfer>(
            new SoeTransfer(pSlave->m_dwSlaveId, C_dwCmdIdWrite, wIdn, byElements, std::move(aData), dwLen));
    }

    /* the result of a request run to its end (0xFFFFFFFF when it never ended) */
    EC_T_DWORD Result(SoeTransfer& s)
    {
        const MbxCompletion* p = RunSoe(r, s.t);
        return (p == nullptr) ? 0xFFFFFFFF : p->dwResult;
    }

    std::string   oDoc;
    MailboxBusRig r;
    CEcMbSlave*   pSlave = nullptr;
    SimSoeServer* pSoe   = nullptr;
};

TEST_P(SoeBus, ValuesAroundEveryFragmentBoundaryAreWrittenAndReadBackInTheFewestFragments)
{
    const EC_T_DWORD adwSizes[] = {1, T() - 1, T(), T() + 1, 2 * T() - 1, 2 * T(), 2 * T() + 1, 3 * T()};
    for (EC_T_DWORD dwLen : adwSizes) {
        SCOPED_TRACE(dwLen);
        const std::vector<EC_T_BYTE> aData = Pattern(dwLen, (EC_T_BYTE)dwLen);
        const size_t                 nFrom = pSoe->ReceivedMessages().size();
        auto                         w     = Write(C_wIdnBlock, aData);
        ASSERT_EQ(EC_E_NOERROR, Result(*w));
        ASSERT_EQ(aData, pSoe->At(0, C_wIdnBlock).aValue);
        /* ceil(L / T) messages: full fragments counting down to 1, the last with the IDN and the rest */
        const std::vector<SimSoeServer::Received> aAll = pSoe->ReceivedMessages();
        const std::vector<SimSoeServer::Received> aMsgs(aAll.begin() + (long)nFrom, aAll.end());
        const size_t                               nMsgs = (dwLen + T() - 1) / T();
        ASSERT_EQ(nMsgs, aMsgs.size());
        for (size_t i = 0; i < nMsgs; i++) {
            const bool bLast = (i + 1 == nMsgs);
            EXPECT_EQ(SimSoeServer::OpWriteReq | (bLast ? 0 : SimSoeServer::FlagIncomplete), aMsgs[i].byHeader);
            EXPECT_EQ(bLast ? C_wIdnBlock : (EC_T_WORD)(nMsgs - 1 - i), aMsgs[i].wField);
            EXPECT_EQ(bLast ? dwLen - (nMsgs - 1) * T() : T(), aMsgs[i].nData);
        }
        auto rd = Read(C_wIdnBlock, 4 * T());
        ASSERT_EQ(EC_E_NOERROR, Result(*rd));
        const MbxCompletion& c = r.aCompletions.back();
        EXPECT_EQ(aData, c.aData);
        EXPECT_EQ(0x40, rd->byFlags);
    }
}

TEST_P(SoeBus, ElementsOfAnIdnComeAsTheDriveKeepsThem)
{
    struct Case
    {
        EC_T_BYTE              byElements;
        std::vector<EC_T_BYTE> aExpected;
    };
    const std::string name = "NC cycle time (TNcyc)";
    std::vector<EC_T_BYTE> aName = {(EC_T_BYTE)name.size(), 0, (EC_T_BYTE)name.size(), 0};
    aName.insert(aName.end(), name.begin(), name.end());
    const Case aCases[] = {
        {0x40, {0xE8, 0x03}}, {0x04, {0x01, 0x00, 0x02, 0x00}}, {0x02, aName},
        {0x08, {2, 0, 2, 0, 'u', 's'}}, {0x10, {0x7D, 0x00}}, {0x20, {0xE8, 0xFD}},
    };
    for (const Case& k : aCases) {
        SCOPED_TRACE((int)k.byElements);
        auto rd = Read(C_wIdnCycle, 256, k.byElements);
        ASSERT_EQ(EC_E_NOERROR, Result(*rd));
        EXPECT_EQ(k.aExpected, r.aCompletions.back().aData);
        EXPECT_EQ(k.byElements, rd->byFlags);
    }
}

TEST_P(SoeBus, ErrorsOfTheDriveAndOfItsAnswersEndTheRequestWithTheirCode)
{
    struct Case
    {
        const char* szName;
        bool        bRead;
        EC_T_WORD   wIdn;
        EC_T_BYTE   byElements;
        std::vector<EC_T_BYTE> aData;
        std::function<void(SimSoeServer::Misbehaviour&)> fnKnob;
        EC_T_DWORD  dwResult;
    };
    auto none = [](SimSoeServer::Misbehaviour&) {};
    const Case aCases[] = {
        {"unknown IDN", true, 4711, 0x40, {}, none, EcConvertSoeErrorToEcError(0x1001)},
        {"read-only value", false, C_wIdnList, 0x40, {1, 2}, none, EcConvertSoeErrorToEcError(0x7004)},
        {"below the minimum", false, C_wIdnCycle, 0x40, {0x10, 0x00}, none, EcConvertSoeErrorToEcError(0x7006)},
        {"above the maximum", false, C_wIdnCycle, 0x40, {0xFF, 0xFF}, none, EcConvertSoeErrorToEcError(0x7007)},
        {"name written", false, C_wIdnCycle, 0x02, {1, 0, 1, 0, 'x'}, none, EcConvertSoeErrorToEcError(0x2004)},
        {"every request refused", true, C_wIdnCycle, 0x40, {},
         [](SimSoeServer::Misbehaviour& k) { k.wErrorCode = 0x7008; }, EcConvertSoeErrorToEcError(0x7008)},
        {"other drive answers", true, C_wIdnCycle, 0x40, {},
         [](SimSoeServer::Misbehaviour& k) { k.bWrongDrive = true; }, EC_E_SOE_ERRORCODE_DRIVE_NO},
        {"other IDN answers a read", true, C_wIdnList, 0x40, {},
         [](SimSoeServer::Misbehaviour& k) { k.bWrongIdn = true; }, EC_E_SOE_ERRORCODE_IDN},
        {"other IDN answers a write", false, C_wIdnBlock, 0x40, {1},
         [](SimSoeServer::Misbehaviour& k) { k.bWrongIdn = true; }, EC_E_SOE_ERRORCODE_IDN},
        {"a fragment skipped", true, C_wIdnList, 0x40, {},
         [](SimSoeServer::Misbehaviour& k) { k.bSkipFragment = true; }, EC_E_SOE_ERRORCODE_FRAGMENT_LOST},
        {"a fragment repeated", true, C_wIdnList, 0x40, {},
         [](SimSoeServer::Misbehaviour& k) { k.bRepeatFragment = true; }, EC_E_NOERROR},
        {"a reply that never comes", true, C_wIdnCycle, 0x40, {},
         [](SimSoeServer::Misbehaviour& k) { k.nSilent = 1; }, EC_E_TIMEOUT},
    };
    for (const Case& k : aCases) {
        SCOPED_TRACE(k.szName);
        if ((std::string(k.szName).find("fragment") != std::string::npos) && (GetParam() > 500)) {
            /* the list fits one message of the large mailbox */
            pSoe->At(0, C_wIdnList).aValue = Pattern(3 * T(), 1);
        }
        pSoe->Knobs() = SimSoeServer::Misbehaviour();
        k.fnKnob(pSoe->Knobs());
        auto t = k.bRead ? Read(k.wIdn, 4 * T(), k.byElements) : Write(k.wIdn, k.aData, k.byElements);
        const MbxCompletion* p = RunSoe(r, t->t);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(k.dwResult, p->dwResult);
        if (k.bRead && (k.dwResult == EC_E_NOERROR)) {
            EXPECT_EQ(pSoe->At(0, k.wIdn).aValue, p->aData);
        }
        pSoe->Knobs() = SimSoeServer::Misbehaviour();
        /* what is left of a cut answer drains (SoE answers carry no request number), then the mailbox serves the
         * next request as before */
        r.Jobs(100);
        auto rd = Read(C_wIdnCycle, 16);
        ASSERT_EQ(EC_E_NOERROR, Result(*rd));
    }
}

TEST_P(SoeBus, AReadIntoAShortBufferDeliversWhatFitsAndSaysTheBufferIsFull)
{
    const std::vector<EC_T_BYTE> aData = Pattern(2 * T(), 5);
    pSoe->At(0, C_wIdnBlock).aValue    = aData;
    /* one byte short: the last fragment is cut, which is no whole read */
    auto rd = Read(C_wIdnBlock, 2 * T() - 1);
    ASSERT_EQ(EC_E_SOE_ERRORCODE_BUFFER_FULL, Result(*rd));
    EXPECT_EQ(std::vector<EC_T_BYTE>(aData.begin(), aData.end() - 1), r.aCompletions.back().aData);
    /* an unfragmented value cut the same way */
    rd = Read(C_wIdnCycle, 1);
    ASSERT_EQ(EC_E_SOE_ERRORCODE_BUFFER_FULL, Result(*rd));
    EXPECT_EQ(1u, r.aCompletions.back().aData.size());
    /* room for the first fragment only: the second finds the buffer full */
    rd = Read(C_wIdnBlock, T());
    EXPECT_EQ(EC_E_SOE_ERRORCODE_BUFFER_FULL, Result(*rd));
}

TEST_P(SoeBus, AFragmentedWriteGetsThroughRefusedQueueingsAndTheProcedureCommandIsAborted)
{
    const std::vector<EC_T_BYTE> aData = Pattern(3 * T() + 7, 9);
    {
        /* the second, third and fifth mailbox writes are refused by the acyclic queue */
        QueueRefusal oRefuse(eMbxInvokeId_SEND_TO_SLAVE, eMbxInvokeId_SEND_TO_SLAVE, 1, 2);
        auto         w = Write(C_wIdnBlock, aData);
        EXPECT_EQ(EC_E_NOERROR, Result(*w));
    }
    EXPECT_EQ(aData, pSoe->At(0, C_wIdnBlock).aValue);
    SoeTransfer a(pSlave->m_dwSlaveId, C_dwCmdIdAbort, C_wIdnProcCmd, 0x40, {}, 0);
    EXPECT_EQ(EC_E_NOERROR, Result(a));
    EXPECT_EQ(1u, pSoe->Aborts());
}

TEST_P(SoeBus, AFragmentWhoseWriteIsLostIsWrittenAgainAsItWasAndTheValueArrivesWhole)
{
    /* a write in three fragments and a read; the frames of one of their mailbox writes lost until the frame's
     * retries are used up, on the way out (the drive never saw it) or back (it took it and drops the copy) */
    const std::vector<EC_T_BYTE> aData = Pattern(2 * T() + 7, 3);
    for (SimFault::Kind eKind : {SimFault::Kind::DropFrame, SimFault::Kind::DropReply}) {
        for (uint32_t dwWrite = 0; dwWrite < 4; dwWrite++) {
            SCOPED_TRACE(std::string((eKind == SimFault::Kind::DropFrame) ? "out" : "back") + ", write " +
                         std::to_string(dwWrite));
            const size_t nFrom = pSoe->ReceivedMessages().size();
            SimFault     oLoss;
            oLoss.kind     = eKind;
            oLoss.nCommand = EC_CMD_TYPE_FPWR;
            oLoss.nAdo     = pSlave->MbxOutStart();
            oLoss.dwAfter  = dwWrite;
            oLoss.dwTimes  = r.pMaster->m_dwMaxAcycCmdRetries + 1;
            r.pSegment->AddFault(oLoss);
            auto w = Write(C_wIdnBlock, aData);
            ASSERT_EQ(EC_E_NOERROR, Result(*w));
            EXPECT_EQ(aData, pSoe->At(0, C_wIdnBlock).aValue);
            EXPECT_EQ(3u, pSoe->ReceivedMessages().size() - nFrom) << "each fragment taken once";
            auto rd = Read(C_wIdnBlock, 4 * T());
            ASSERT_EQ(EC_E_NOERROR, Result(*rd));
            EXPECT_EQ(aData, r.aCompletions.back().aData);
            r.pSegment->ClearFaults();
        }
    }
}

TEST_P(SoeBus, InitCommandsOfTheTransitionCompleteFragmentedOrNot)
{
    r.Request(eEcatState_SAFEOP);
    EXPECT_LT(r.Drive(20000), 20000u);
    EXPECT_EQ(eEcatState_SAFEOP, pSlave->m_wCurrStateMachDevState);
    EXPECT_EQ((std::vector<EC_T_BYTE>{0xE8, 0x03}), pSoe->At(0, C_wIdnCycle).aValue);
    ASSERT_EQ(300u, pSoe->At(0, C_wIdnBlock).aValue.size());
    for (size_t i = 0; i < 300; i++) {
        ASSERT_EQ((EC_T_BYTE)((i * 7 + 3) & 0xFF), pSoe->At(0, C_wIdnBlock).aValue[i]);
    }
    size_t nFragments = 0;
    for (const SimSoeServer::Received& m : pSoe->ReceivedMessages()) {
        nFragments += (m.byHeader & SimSoeServer::FlagIncomplete) ? 1 : 0;
    }
    EXPECT_EQ((300 + T() - 1) / T() - 1, nFragments);
}

INSTANTIATE_TEST_SUITE_P(Mailbox, SoeBus, ::testing::Values(128u, 1024u));

/* init commands whose block is an exact multiple of the fragment size, or which the drive refuses */
TEST(SoeInitCmds, AnExactMultipleGoesInFullFragmentsAndARefusalStopsTheTransition)
{
    for (bool bRefuse : {false, true}) {
        SCOPED_TRACE(bRefuse);
        EniMailboxOptions o;
        o.bSoe         = true;
        o.nSoeBlockLen = 2 * 118;
        const std::string oDoc = GenerateEni(5, false, o);
        MailboxBusRig     r(Options(oDoc));
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        SimSoeServer* pSoe = SoeServerOf(r, C_wSoeSlave);
        ASSERT_NE(nullptr, pSoe);
        pSoe->At(0, C_wIdnBlock).bReadOnly = bRefuse;
        r.Request(eEcatState_SAFEOP);
        r.Drive(20000);
        CEcMbSlave* pSlave = r.MbSlave(C_wSoeSlave);
        ASSERT_NE(nullptr, pSlave);
        EXPECT_EQ(bRefuse ? eEcatState_PREOP : eEcatState_SAFEOP, pSlave->m_wCurrStateMachDevState);
        std::vector<SimSoeServer::Received> aBlock;
        for (const SimSoeServer::Received& m : pSoe->ReceivedMessages()) {
            if ((m.wField != C_wIdnCycle) || (m.byHeader & SimSoeServer::FlagIncomplete)) {
                aBlock.push_back(m);
            }
        }
        ASSERT_LE(2u, aBlock.size());
        EXPECT_EQ(1, aBlock[0].wField);
        EXPECT_EQ(118u, aBlock[0].nData);
        EXPECT_EQ(C_wIdnBlock, aBlock[1].wField);
        EXPECT_EQ(118u, aBlock[1].nData);
        EXPECT_EQ(bRefuse ? 0u : 2 * 118u, pSoe->At(0, C_wIdnBlock).aValue.size());
    }
}

/* a notification and an emergency of the drive reach the master's report commands, a read in progress goes on */
TEST(SoeReports, NotificationsAndEmergenciesAreReportedWithoutDisturbingARead)
{
    EniMailboxOptions o;
    o.bSoe                 = true;
    const std::string oDoc = GenerateEni(5, false, o);
    MailboxBusRig     r(Options(oDoc));
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    SimSoeServer* pSoe   = SoeServerOf(r, C_wSoeSlave);
    CEcMbSlave*   pSlave = r.MbSlave(C_wSoeSlave);
    ASSERT_NE(nullptr, pSoe);
    MbxTransfer oNotify(0, eMbxTferType_SOE_NOTIFICATION, 0, EC_MAILBOX_CMD_UPLOAD, {}, 16);
    MbxTransfer oEmcy(0, eMbxTferType_SOE_EMERGENCY, 0, EC_MAILBOX_CMD_UPLOAD, {}, 64);
    r.pMaster->SetSoeNotificationMbxCmd(oNotify.Cmd());
    r.pMaster->SetSoeEmergencyMbxCmd(oEmcy.Cmd());
    SoeTransfer rd(pSlave->m_dwSlaveId, C_dwCmdIdRead, C_wIdnList, 0x40, {}, 1024);
    rd.t.Cmd()->oTimeout.Start(C_dwTimeoutMs, &r.pMaster->m_dwMsecCounter);
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, rd.t.Cmd()));
    r.Job();
    pSoe->SendNotification(0, 99, {1, 2, 3, 4, 5});
    pSoe->SendEmergency(0, {0x11, 0x22});
    const MbxCompletion* pRead = nullptr;
    for (int i = 0; (i < 2000) && (pRead == nullptr); i++) {
        r.Job();
        for (const MbxCompletion& c : r.aCompletions) {
            pRead = (c.pCmd == rd.t.Cmd()) ? &c : pRead;
        }
    }
    r.Jobs(100);
    r.pMaster->SetSoeNotificationMbxCmd(nullptr);
    r.pMaster->SetSoeEmergencyMbxCmd(nullptr);
    ASSERT_NE(nullptr, pRead);
    EXPECT_EQ(EC_E_NOERROR, pRead->dwResult);
    EXPECT_EQ(pSoe->At(0, C_wIdnList).aValue, pRead->aData);
    std::vector<EC_T_BYTE> aNotify, aEmcy;
    for (const MbxCompletion& c : r.aCompletions) {
        if (c.pCmd == oNotify.Cmd()) {
            aNotify = c.aData;
            EXPECT_EQ(C_wSoeSlave, c.pCmd->dwInvokeId);
        } else if (c.pCmd == oEmcy.Cmd()) {
            aEmcy = c.aData;
        }
    }
    /* from the SoE header on: the notification as it came, the emergency in its 64 bytes */
    EXPECT_EQ((std::vector<EC_T_BYTE>{SimSoeServer::OpNotify, 0x40, 99, 0, 1, 2, 3, 4, 5}), aNotify);
    ASSERT_EQ(64u, aEmcy.size());
    EXPECT_EQ((std::vector<EC_T_BYTE>{SimSoeServer::OpEmergency, 0, 0, 0, 0x11, 0x22, 0}),
              std::vector<EC_T_BYTE>(aEmcy.begin(), aEmcy.begin() + 7));
}
