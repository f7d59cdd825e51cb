/*
 * Faults during whole scans by the master timer job through the ICSS driver,
 * in lockstep: lost frames, the link lost during a scan and between scans,
 * an EEPROM that stays busy, an SII with a bad checksum or lying category
 * lengths, more slaves than the pool holds. Each scan ends with its result
 * and nothing left in work: the request is released, and the next scan finds
 * the bus as the segment holds it.
 */
#include "BusAsSegment.h"
#include "EniGenerator.h"
#include "SimEniNetwork.h"
#include "ScanRig.h"
#include "TestSlaves.h"

#include <cstring>
#include <functional>

#include "EcBusSlaveGenEni.h"
#include "EcError.h"

namespace {

const EC_T_DWORD C_dwScanTimeoutMs = 3000;
const EC_T_DWORD C_dwMaxJobs       = C_dwScanTimeoutMs + 100;

/* the master's scan with a hook before each job (given the job's number); the scan's result once released */
EC_T_DWORD ScanWith(ScanRig& oRig, const std::function<void(EC_T_DWORD)>& fnBeforeJob)
{
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->StartBTBusScan(C_dwScanTimeoutMs));
    EC_T_DWORD dwRes = EC_E_BUSY;
    for (EC_T_DWORD dwJob = 0; (dwRes == EC_E_BUSY) && (dwJob < C_dwMaxJobs); dwJob++) {
        fnBeforeJob(dwJob);
        oRig.Job();
        dwRes = oRig.pMaster->WaitForBTStateMachine();
    }
    return oRig.pMaster->ReleaseBTStateMachine(dwRes);
}

/* the run is over and nothing of it is left in work */
void ExpectSettled(ScanRig& oRig)
{
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    EXPECT_EQ(nullptr, t.m_pBSStartReq);
    EXPECT_EQ(nullptr, t.m_pCurRequest);
    EXPECT_EQ(ecbtsm_idle, t.m_eCurState) << CEcBusTopology::ESTATESText(t.m_eCurState);
    EXPECT_EQ(0u, t.m_dwEcatCmdPending);
}

/* the next scan ends without error and finds the bus as the segment holds it */
void ExpectTheNextScanFindsTheBus(ScanRig& oRig)
{
    EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    ExpectSettled(oRig);
    ExpectBusAsSegment(*oRig.pMaster->m_pBusTopology, *oRig.pSegment);
}

/* every configured slave has been found at its configured station address */
void ExpectConfiguredSlavesPresent(ScanRig& oRig)
{
    CZentrel& m = *oRig.pMaster;
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        CEcSlave* pCfg = m.m_ppEcSlave[i];
        EXPECT_EQ(ePRESENT, pCfg->m_ePresenceOnBus) << i;
        ASSERT_NE(nullptr, pCfg->m_pBusSlave) << i;
        EXPECT_EQ(pCfg->m_pEniSlave->wPhysAddr, pCfg->m_pBusSlave->m_wStationFixedAddress) << i;
    }
}

ScanRigOptions Configured()
{
    ScanRigOptions oOptions;
    oOptions.bFeatureField = true;
    return oOptions;
}

/* our own input terminal, its SII with the defect given */
SimSlaveConfig Terminal(uint32_t dwSerial, SiiDefect eDefect = SiiDefect::None,
                        EC_T_WORD wCategory = SiiImageBuilder::CatStrings)
{
    return OwnTerminalConfig(SiiImageBuilder::Build(OwnTerminal(dwSerial), eDefect, wCategory));
}

/* an unconfigured master on EK1100, the terminals given, EL2004 */
ScanRigOptions LineOf(const std::vector<SimSlaveConfig>& aMiddle)
{
    ScanRigOptions oOptions;
    oOptions.bConfigured   = false;
    oOptions.bFeatureField = true;
    oOptions.fnNetwork     = [aMiddle] { return CouplerLine(aMiddle); };
    return oOptions;
}

} // namespace

TEST(ScanFaults, LostFramesAreSentAgainAndTheScanFindsTheBus)
{
    struct Case
    {
        SimFault::Kind eKind;
        uint32_t       dwAfter; /* frames that pass first */
        bool           bBeyondRetries;
    };
    /* the scan's first frame, its count's NOP, is sent once and never again: the faults begin behind it */
    const Case aCases[] = {
        {SimFault::Kind::DropFrame, 1, false},  {SimFault::Kind::DropReply, 5, false},
        {SimFault::Kind::DropFrame, 20, false}, {SimFault::Kind::DropReply, 30, false},
        {SimFault::Kind::DropReply, 1, true},   {SimFault::Kind::DropFrame, 12, true},
        {SimFault::Kind::DropReply, 25, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "kind " << (int)c.eKind << " after " << c.dwAfter
                                        << (c.bBeyondRetries ? " beyond the frame retries" : ""));
        ScanRig oRig(Configured());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        SimFault oFault;
        oFault.kind    = c.eKind;
        oFault.dwAfter = c.dwAfter;
        oFault.dwTimes = c.bBeyondRetries ? oRig.pMaster->m_dwMaxAcycCmdRetries + 1 : 1;
        oRig.pSegment->AddFault(oFault);
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectSettled(oRig);
        ExpectBusAsSegment(*oRig.pMaster->m_pBusTopology, *oRig.pSegment);
        ExpectConfiguredSlavesPresent(oRig);
        EXPECT_TRUE(oRig.Logged("Timeout elapsed for acyclic frame"));
        /* lost more often than the master sends it again: given up, the scan's own step sent it again */
        EXPECT_EQ(c.bBeyondRetries ? 1u : 0u, oRig.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR));
    }
}

/* A fixed address taken by its slave, but the reply lost: the write goes out again although the slave no longer
 * answers at the address the first one went to, and the scan ends at once with every slave found, not at its
 * time-out. */
TEST(ScanFaults, AFixedAddressWrittenWithItsReplyLostIsWrittenAgainAndTheScanFindsTheBus)
{
    const int C_nFpwr = 5;
    for (bool bBeyondRetries : {false, true}) {
        SCOPED_TRACE(bBeyondRetries ? "lost more often than the master sends it again" : "lost once");
        ScanRig oRig(Configured());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology& t      = *oRig.pMaster->m_pBusTopology;
        bool            bAdded = false;
        EC_T_DWORD      dwJobs = 0;
        const EC_T_DWORD dwRes = ScanWith(oRig, [&](EC_T_DWORD dwJob) {
            dwJobs = dwJob;
            /* the last step before the fixed addresses: the next frame with a write by station address is theirs */
            if (!bAdded && (t.m_eCurState == ecbtsm_collectinfo_wait) && (t.m_eCurSubState >= ecbtsms_probedcunit)) {
                SimFault oFault;
                oFault.kind     = SimFault::Kind::DropReply;
                oFault.nCommand = C_nFpwr;
                oFault.dwTimes  = bBeyondRetries ? oRig.pMaster->m_dwMaxAcycCmdRetries + 1 : 1;
                oRig.pSegment->AddFault(oFault);
                bAdded = true;
            }
        });
        EXPECT_TRUE(bAdded);
        EXPECT_EQ(EC_E_NOERROR, dwRes);
        EXPECT_GT(C_dwScanTimeoutMs / 2, dwJobs) << "ended by its steps, not by its time-out";
        ExpectSettled(oRig);
        ExpectConfiguredSlavesPresent(oRig);
    }
}

TEST(ScanFaults, TheLinkLostDuringAScanEndsItWithTheBusFoundAgainOrEveryConfiguredSlaveAbsent)
{
    struct Case
    {
        EC_T_DWORD dwAtJob, dwJobsDown;
    };
    size_t anOutcomes[2] = {0, 0}; /* found again, all absent */
    for (const Case& c : {Case{0, 1}, Case{3, 5}, Case{10, 2}, Case{20, 1}, Case{20, 5}, Case{30, 1}, Case{38, 2}}) {
        SCOPED_TRACE(testing::Message() << "link down at job " << c.dwAtJob << " for " << c.dwJobsDown);
        ScanRig oRig(Configured());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        EC_T_DWORD dwRes = ScanWith(oRig, [&oRig, c](EC_T_DWORD dwJob) {
            oRig.pTap->m_bLinkUp = (dwJob < c.dwAtJob) || (dwJob >= c.dwAtJob + c.dwJobsDown);
        });
        oRig.pTap->m_bLinkUp = true;
        oRig.Job(); /* the master sees the link back */
        ExpectSettled(oRig);
        if (t.m_dwBusSlaves != 0) {
            /* the link came back before the scan started again: it scanned the whole bus */
            anOutcomes[0]++;
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            ExpectBusAsSegment(t, *oRig.pSegment);
            ExpectConfiguredSlavesPresent(oRig);
        } else {
            /* the scan started again without link: the mandatory group's slaves are all gone */
            anOutcomes[1]++;
            EXPECT_EQ(EC_E_LINK_DISCONNECTED, dwRes);
            for (EC_T_DWORD i = 0; i < oRig.pMaster->m_nCfgSlaveCount; i++) {
                EXPECT_NE(ePRESENT, oRig.pMaster->m_ppEcSlave[i]->m_ePresenceOnBus) << i;
            }
        }
        ExpectTheNextScanFindsTheBus(oRig);
        ExpectConfiguredSlavesPresent(oRig);
    }
    EXPECT_NE(0u, anOutcomes[0]);
    EXPECT_NE(0u, anOutcomes[1]);
}

/* A slave loses its temporary address in a power cycle after it was written and before it is checked: the check
 * fails and the collection starts again from counting. The slaves found before are found again, not taken for
 * duplicates of themselves that answer nowhere, so the scan ends by its steps with the bus as the segment holds it,
 * not at its time-out. */
TEST(ScanFaults, ASlaveLosingItsTemporaryAddressBeforeTheCheckIsFoundAgainByTheCountedCollection)
{
    for (size_t nSlave : {(size_t)0, (size_t)3, (size_t)7}) {
        SCOPED_TRACE(testing::Message() << "slave " << nSlave << " power-cycled");
        ScanRig oRig(Configured());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology&  t      = *oRig.pMaster->m_pBusTopology;
        bool             bDone  = false;
        EC_T_DWORD       dwJobs = 0;
        const EC_T_DWORD dwRes  = ScanWith(oRig, [&](EC_T_DWORD dwJob) {
            dwJobs = dwJob;
            /* the writes are answered: the check goes out in this job */
            if (!bDone && (t.m_eCurSubState == ecbtsms_writetmpaddr_wait)) {
                oRig.pSegment->SetPower(nSlave, false);
                oRig.pSegment->SetPower(nSlave, true);
                bDone = true;
            }
        });
        ASSERT_TRUE(bDone);
        EXPECT_TRUE(oRig.Logged("BTSubStateMachine ecbtsms_chkwrttmpaddr_done->ecbtsms_countslaves"));
        EXPECT_EQ(EC_E_NOERROR, dwRes);
        EXPECT_GT(C_dwScanTimeoutMs / 2, dwJobs) << "ended by its steps, not by its time-out";
        ExpectSettled(oRig);
        ExpectBusAsSegment(t, *oRig.pSegment);
        ExpectConfiguredSlavesPresent(oRig);
    }
}

/* A datagram counted in flight whose result never comes back (whatever lost it): the step waiting for it ends at the
 * scan's time limit with the time-out, in each of the scan's machines, and the next scan finds the bus. */
TEST(ScanFaults, AResultThatNeverComesEndsTheWaitAtTheScansTimeLimit)
{
    struct Case
    {
        const char*                                szName;
        std::function<bool(const CEcBusTopology&)> fnWaiting;
        bool bHotConnect; /* a bus with a hot-connect group, whose head the check identifies by reads */
    };
    const Case aCases[] = {
        {"counting", [](const CEcBusTopology& t) { return t.m_eCurSubState == ecbtsms_countslaves_wait; }, false},
        {"temporary addresses", [](const CEcBusTopology& t) { return t.m_eCurSubState == ecbtsms_writetmpaddr_wait; }, false},
        {"port control", [](const CEcBusTopology& t) { return t.m_eCurSubState == ecbtsms_writeportctrl_wait; }, false},
        {"receive times", [](const CEcBusTopology& t) { return t.m_eCurSubState == ecbtsms_readrecvtimes_wait; }, false},
        {"EEPROM", [](const CEcBusTopology& t) { return t.m_eCurEEPState == ecbtsme_readvalue_wait; }, false},
        {"fixed addresses", [](const CEcBusTopology& t) { return t.m_eCurSubState == ecbtsms_writefixaddr_wait; }, false},
        {"check", [](const CEcBusTopology& t) { return t.m_eCurState == ecbtsm_checktopo_wait; }, true},
    };
    EniLayout oLayout;
    oLayout.nSlaves           = 6;
    oLayout.nJunction         = 3;
    oLayout.aGroups           = {{5, 'B', 3, 0x11, false}, {0, 'B', 3, 0x12, false}, {3, 'C', 3, 0x13, false}};
    const std::string oHcEni  = GenerateEni(oLayout);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ScanRigOptions oOptions = Configured();
        if (c.bHotConnect) {
            oOptions.pEniDoc = &oHcEni;
            oOptions.bMirror = true;
            /* the junction's group at the junction's other free port: the check has a slave to place */
            oOptions.fnVary = [](SimEniNetwork& oNet) {
                for (size_t n = 0; n < oNet.Count(); n++) {
                    if (oNet.Config(n).bExplicitDeviceId && (oNet.Config(n).wDeviceId == 0x13)) {
                        oNet.MoveToPort(n, 3);
                    }
                }
            };
        }
        ScanRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology&  t      = *oRig.pMaster->m_pBusTopology;
        bool             bLost  = false;
        EC_T_DWORD       dwJobs = 0;
        const EC_T_DWORD dwRes  = ScanWith(oRig, [&](EC_T_DWORD dwJob) {
            dwJobs = dwJob;
            if (!bLost && c.fnWaiting(t)) {
                t.m_dwEcatCmdPending++;
                bLost = true;
            }
        });
        ASSERT_TRUE(bLost);
        EXPECT_EQ(EC_E_TIMEOUT, dwRes);
        EXPECT_LE(dwJobs, C_dwScanTimeoutMs + 10) << "ended at its time limit";
        EXPECT_EQ(nullptr, t.m_pCurRequest);
        EXPECT_EQ(ecbtsm_idle, t.m_eCurState) << CEcBusTopology::ESTATESText(t.m_eCurState);
        if (!c.bHotConnect) {
            ExpectTheNextScanFindsTheBus(oRig);
            ExpectConfiguredSlavesPresent(oRig);
        } else {
            EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs)) << "the next scan ends";
        }
    }
}

TEST(ScanFaults, AScanWithoutLinkEndsDisconnectedWithEveryConfiguredSlaveAbsentAndNoDatagramAndTheLinkBackFindsThem)
{
    ScanRig oRig(Configured());
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel&       m = *oRig.pMaster;
    CEcBusTopology& t = *m.m_pBusTopology;
    ASSERT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    ExpectConfiguredSlavesPresent(oRig);

    oRig.pTap->m_bLinkUp = false;
    oRig.Job();
    ASSERT_NE(eLinkStatus_OK, oRig.pDevice->GetLinkStatus());
    oRig.oSink.m_aRecords.clear();
    size_t nSent = oRig.pTap->m_aSent.size();
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    ExpectSettled(oRig);
    EXPECT_EQ(nSent, oRig.pTap->m_aSent.size());
    EXPECT_EQ(0u, t.m_dwBusSlaves);
    EXPECT_EQ(nullptr, t.m_pBusSlaveRoot);
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        EXPECT_NE(ePRESENT, m.m_ppEcSlave[i]->m_ePresenceOnBus) << i;
        EXPECT_EQ(nullptr, m.m_ppEcSlave[i]->m_pBusSlave) << i;
    }
    EXPECT_EQ(m.m_nCfgSlaveCount, oRig.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));

    oRig.pTap->m_bLinkUp = true;
    oRig.Job();
    oRig.oSink.m_aRecords.clear();
    ExpectTheNextScanFindsTheBus(oRig);
    ExpectConfiguredSlavesPresent(oRig);
    EXPECT_EQ(m.m_nCfgSlaveCount, oRig.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE));
}

TEST(ScanFaults, AnEepromThatStaysBusyEndsTheScanWithItsTimeOutAndOnceItRecoversTheScanFindsTheBus)
{
    SimSlaveConfig oHung = Terminal(11);
    oHung.dwSiiBusyFrames = SimSlaveConfig::kSiiBusyForever;
    ScanRig oRig(LineOf({oHung}));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    EC_T_DWORD dwJobs = 0;
    EXPECT_EQ(EC_E_TIMEOUT, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs, &dwJobs));
    EXPECT_GE(dwJobs, C_dwScanTimeoutMs);
    EXPECT_EQ(EC_E_TIMEOUT, oRig.pMaster->m_dwScanBusResult);
    ExpectSettled(oRig);
    EXPECT_TRUE(oRig.Logged("BTEEPStateMachine: Timeout in "));

    oRig.pSegment->Slave(1).SetSiiBusyFrames(1);
    ExpectTheNextScanFindsTheBus(oRig);
}

TEST(ScanFaults, AnSiiWithABadChecksumIsReportedAndTheScanGoesOn)
{
    ScanRig oRig(LineOf({Terminal(11, SiiDefect::BadChecksum), Terminal(12)}));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    ExpectSettled(oRig);
    ExpectBusAsSegment(*oRig.pMaster->m_pBusTopology, *oRig.pSegment);
    ASSERT_NE(0u, oRig.oSink.Count(EC_NOTIFY_EEPROM_CHECKSUM_ERROR));
    for (const NotificationRecord& oRec : oRig.oSink.m_aRecords) {
        if (oRec.dwCode == EC_NOTIFY_EEPROM_CHECKSUM_ERROR) {
            EC_T_ERROR_NOTIFICATION_DESC oErr;
            memcpy(&oErr, oRec.aPayload.data(), oRec.aPayload.size());
            EXPECT_EQ(oRig.pSegment->Slave(1).StationAddress(), oErr.desc.EEPROMChecksumErrorDesc.SlaveProp.wStationAddress);
        }
    }
}

TEST(ScanFaults, LyingCategoryLengthsAreBoundedAndTheScanGoesOn)
{
    ScanRig oRig(LineOf({Terminal(11, SiiDefect::CategoryPastEnd, SiiImageBuilder::CatSyncManager),
                         Terminal(12, SiiDefect::CategoryWraps, SiiImageBuilder::CatStrings)}));
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    /* the records a scan that generates a configuration reads the categories into */
    ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool(16, EC_TRUE));
    for (int nScan = 0; nScan < 2; nScan++) {
        SCOPED_TRACE(nScan);
        EC_T_DWORD dwJobs = 0;
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs, &dwJobs));
        EXPECT_LT(dwJobs, 500u);
        ExpectSettled(oRig);
        ExpectBusAsSegment(t, *oRig.pSegment);
        CEcBusSlave* pPastEnd = BusSlaveAt(t, *oRig.pSegment, 1);
        ASSERT_NE(nullptr, pPastEnd);
        EXPECT_EQ(0, pPastEnd->GetBusSlaveGenEni()->m_bySmInpEntries); /* its sync managers reach past the image */
        CEcBusSlave* pLast = BusSlaveAt(t, *oRig.pSegment, 3);
        ASSERT_NE(nullptr, pLast);
        EXPECT_NE(nullptr, pLast->GetBusSlaveGenEni()->m_poRxPdoList); /* the slave behind them is read whole */
    }
}

TEST(ScanFaults, MoreSlavesThanThePoolHoldsEndTheScanWithMaximumExceeded)
{
    ScanRig oRig(Configured());
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool(3, EC_FALSE));
    EXPECT_EQ(EC_E_MAX_BUS_SLAVES_EXCEEDED, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
    ExpectSettled(oRig);
    EXPECT_TRUE(t.m_bMaxBusSlaveExceeded);
    ASSERT_EQ(3u, t.m_dwBusSlaves);
    for (size_t n = 0; n < 3; n++) {
        CEcBusSlave* pBus = BusSlaveAt(t, *oRig.pSegment, n);
        ASSERT_NE(nullptr, pBus) << n;
        EXPECT_EQ(oRig.pMaster->m_ppEcSlave[n], pBus->m_pCfgSlave) << n;
        EXPECT_EQ(oRig.pSegment->Slave(n).StationAddress(), pBus->m_wStationFixedAddress) << n;
    }

    ASSERT_EQ(EC_E_NOERROR, t.RecreateBusSlavesPool(16, EC_FALSE));
    ExpectTheNextScanFindsTheBus(oRig);
    ExpectConfiguredSlavesPresent(oRig);
}

/* A bus whose frames never come back in time is not the wrong bus: the scan ends by its steps with the frame loss,
 * no mismatch, the configured slaves as they were, and says the bus did not answer; once it answers, the next scan
 * finds it. A bus that answers the count with working counter 0 has no slave: that count stays "no slaves".
 * Replies late or lost fewer times than the count sends again still give the whole bus. */
TEST(ScanFaults, ABusThatDoesNotAnswerInTimeEndsTheScanWithTheFrameLossNotAMismatch)
{
    enum class Bus
    {
        Answers,
        Silent, /* no reply, or none in time */
        Empty,  /* replies with working counter 0 */
    };
    struct Case
    {
        const char*    szName;
        SimFault::Kind eKind;
        uint32_t       dwTimes; /* frames it hits from the scan's second on; 0: every one */
        bool           bAfterAGoodScan;
        Bus            eBus;
    };
    const EC_T_DWORD C_dwSends = 4; /* a frame goes out once and again at each of the master's retries */
    const Case aCases[] = {
        {"every frame lost on the way out", SimFault::Kind::DropFrame, 0, false, Bus::Silent},
        {"every reply lost", SimFault::Kind::DropReply, 0, false, Bus::Silent},
        {"every reply lost, after a good scan", SimFault::Kind::DropReply, 0, true, Bus::Silent},
        {"every reply behind the next frame, after the frame's time-out", SimFault::Kind::DelayReply, 0, false, Bus::Silent},
        {"every reply behind the next frame, after a good scan", SimFault::Kind::DelayReply, 0, true, Bus::Silent},
        {"replies late until the count's last send", SimFault::Kind::DelayReply, C_dwSends * C_dwSends - 1, false, Bus::Answers},
        {"replies lost until the count's last send", SimFault::Kind::DropReply, C_dwSends * C_dwSends - 1, true, Bus::Answers},
        {"every slave forwards frames unprocessed", SimFault::Kind::SlaveMute, 0, false, Bus::Empty},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ScanRig oRig(Configured());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CZentrel&       m = *oRig.pMaster;
        CEcBusTopology& t = *m.m_pBusTopology;
        ASSERT_EQ(3u, m.m_dwMaxAcycCmdRetries) << "the sends counted above";
        if (c.bAfterAGoodScan) {
            ASSERT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
            ExpectConfiguredSlavesPresent(oRig);
        }
        const EC_T_DWORD dwBusSlavesBefore = t.m_dwBusSlaves;
        oRig.oSink.m_aRecords.clear();
        oRig.aLog.clear();
        for (size_t n = 0; n < ((c.eKind == SimFault::Kind::SlaveMute) ? oRig.pSegment->SlaveCount() : 1); n++) {
            SimFault oFault;
            oFault.kind    = c.eKind;
            oFault.nSlave  = (int)n;
            oFault.dwAfter = 1; /* the count's NOP goes out once, ahead of it */
            oFault.dwTimes = c.dwTimes;
            oFault.dwValue = 1;
            oRig.pSegment->AddFault(oFault);
        }
        EC_T_DWORD       dwJobs = 0;
        const EC_T_DWORD dwRes  = oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs, &dwJobs);
        ExpectSettled(oRig);
        EXPECT_GT(C_dwScanTimeoutMs / 2, dwJobs) << "ended by its steps, not by its time-out";
        switch (c.eBus) {
        case Bus::Answers:
            EXPECT_TRUE(oRig.Logged("Retry in ecbtsms_countslaves_done")) << "the count was sent again";
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            ExpectBusAsSegment(t, *oRig.pSegment);
            ExpectConfiguredSlavesPresent(oRig);
            break;
        case Bus::Silent:
            EXPECT_EQ(EC_E_FRAME_LOST, dwRes);
            EXPECT_EQ(EC_E_FRAME_LOST, m.m_dwScanBusResult);
            EXPECT_TRUE(oRig.Logged("the bus did not answer")) << "said in the log";
            EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SB_MISMATCH));
            EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_SLAVE_PRESENCE)) << "nothing is known of the slaves";
            EXPECT_EQ(dwBusSlavesBefore, t.m_dwBusSlaves);
            if (c.bAfterAGoodScan) {
                ExpectConfiguredSlavesPresent(oRig);
            }
            break;
        case Bus::Empty:
            EXPECT_TRUE(oRig.Logged("Sub state machine returns 0x9811002D")) << "the count found no slave";
            EXPECT_FALSE(oRig.Logged("the bus did not answer"));
            EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, dwRes) << "the configured slaves are not on the bus";
            EXPECT_EQ(0u, t.m_dwBusSlaves);
            for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
                EXPECT_NE(ePRESENT, m.m_ppEcSlave[i]->m_ePresenceOnBus) << i;
            }
            break;
        }
        oRig.pSegment->ClearFaults();
        oRig.pSegment->FlushHeld();
        ExpectTheNextScanFindsTheBus(oRig);
        ExpectConfiguredSlavesPresent(oRig);
    }
}

/* Receive times whose reads all come back too late are not known: the scan ends with the frame loss and says so,
 * instead of giving every slave times and delays of 0 as measured; replies that come in time again on a later try
 * give the true times. */
TEST(ScanFaults, ReceiveTimesNeverReadInTimeEndTheScanWithTheFrameLoss)
{
    const struct
    {
        const char* szName;
        bool        bInTimeAgain; /* from the step's second try on */
    } aCases[] = {{"every read late", false}, {"late on the first try only", true}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        ScanRig oRig(Configured());
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        SimFault        oFault;
        oFault.kind     = SimFault::Kind::DelayReply;
        oFault.nCommand = 4; /* FPRD */
        oFault.nAdo     = 0x0900;
        oFault.dwTimes  = 0;
        oFault.dwValue  = 1; /* behind the next frame, after the frame's time-out */
        oRig.pSegment->AddFault(oFault);
        bool             bTriedAgain = false;
        const EC_T_DWORD dwRes       = ScanWith(oRig, [&](EC_T_DWORD) {
            if ((t.m_eCurSubState == ecbtsms_readrecvtimes_wait) && (t.m_dwEcatCmdRetry < 3) && !bTriedAgain) {
                bTriedAgain = true;
                if (c.bInTimeAgain) {
                    oRig.pSegment->ClearFaults();
                }
            }
        });
        ExpectSettled(oRig);
        EXPECT_TRUE(bTriedAgain) << "the step read again";
        if (c.bInTimeAgain) {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            ExpectBusAsSegment(t, *oRig.pSegment);
        } else {
            EXPECT_EQ(EC_E_FRAME_LOST, dwRes);
            EXPECT_EQ(EC_E_FRAME_LOST, oRig.pMaster->m_dwScanBusResult);
            EXPECT_TRUE(oRig.Logged("Receive times not read")) << "said in the log";
        }
        oRig.pSegment->ClearFaults();
        oRig.pSegment->FlushHeld();
        ExpectTheNextScanFindsTheBus(oRig);
    }
}
