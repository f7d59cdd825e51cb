/*
 * A bus that changes under a running master (the link lost for a cycle or
 * for seconds, a slave powered off and on, the bus fallen silent behind a
 * link that stays up) on the embedded ENI's segment:
 * hot connect does not deal with the change here, so the master control
 * state machine must take it once and go on with the application's orders,
 * whose state requests then bring every slave back to the state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "LinkOsLayer.h"
#include "SimFault.h"

namespace {

struct BusFault
{
    friend void PrintTo(const BusFault& o, std::ostream* pOs) { *pOs << o.szName; }
    const char*                              szName;
    std::function<void(InterfaceOnBusRig&)>  fnApply;
};

class IfTopologyChangeBase : public IfOnBusTest
{
protected:
    /* a state request, with the manual time it took in ms on the task that made it */
    EC_T_DWORD Request(EC_T_STATE eState, uint64_t* pqwMs)
    {
        const EC_T_DWORD dwRes = Api([this, eState] { return If().SetMasterState(C_dwStateTimeoutMs, eState); });
        *pqwMs                 = m_pRig->oApi.LastCallUs() / 1000;
        return dwRes;
    }
    size_t CountLogged(const std::string& oText)
    {
        std::lock_guard<std::mutex> oGuard(m_pRig->oLogLock);
        size_t                      nCount = 0;
        for (const std::string& oLine : m_pRig->aLog) {
            nCount += (oLine.find(oText) != std::string::npos) ? 1 : 0;
        }
        return nCount;
    }
    /* every slave in eState on the segment, and the master's query answering it */
    void ExpectEverySlaveIn(EC_T_STATE eState)
    {
        m_pRig->StopJobTask();
        for (EC_T_DWORD dwId = 0; dwId < If().GetNumConfiguredSlaves(); dwId++) {
            SCOPED_TRACE(dwId);
            EXPECT_EQ(m_pRig->pSegment->Slave(dwId).AlStatus() & 0x0F, (uint16_t)eState);
            EC_T_WORD wCurr = 0;
            EC_T_WORD wReq  = 0;
            EXPECT_EQ(If().GetSlaveState(dwId, &wCurr, &wReq), EC_E_NOERROR);
            EXPECT_EQ(wCurr, (EC_T_WORD)eState);
        }
        m_pRig->StartJobTask();
    }
    /* the slaves in OP on the segment */
    bool InOp(EC_T_DWORD dwFirst, EC_T_DWORD dwEnd)
    {
        for (EC_T_DWORD dwId = dwFirst; dwId < dwEnd; dwId++) {
            if ((m_pRig->pSegment->Slave(dwId).AlStatus() & 0x0F) != eEcatState_OP) {
                return false;
            }
        }
        return true;
    }
};

class IfTopologyChangeTest : public IfTopologyChangeBase, public ::testing::WithParamInterface<BusFault>
{
};

class IfCablePulledTest : public IfTopologyChangeBase
{
};

/* slaves that lose their power and get it back between two cycles, [first, end) of the segment's slaves: the
 * master's link never goes down, as with a switch or a media converter in front of the slaves; on the embedded
 * ENI's bus or on a generated one (with distributed clocks) of the size given, with frames lost at random */
struct PowerCycle
{
    friend void PrintTo(const PowerCycle& o, std::ostream* pOs) { *pOs << o.szName; }
    const char* szName;
    size_t      nFirst;
    size_t      nEnd;      /* 0: up to the last slave */
    unsigned    nSlaves;   /* 0: the embedded ENI */
    EC_T_DWORD  dwLossPpm; /* each way */
};

class IfFarEndRestartTest : public IfTopologyChangeBase, public ::testing::WithParamInterface<PowerCycle>
{
protected:
    void SetUp() override
    {
        const PowerCycle& c = GetParam();
        if (c.nSlaves == 0) {
            IfTopologyChangeBase::SetUp();
            ConfigureTo(eEcatState_OP);
        } else {
            /* a hundred slaves' clocks start up in one call: under a sanitizer on a busy machine that outlasts the
             * default real-time guard */
            HostWatchdogSetLimitMs(120000);
            m_oEni = GenerateEni(c.nSlaves, false, true);
            m_pRig.reset(new InterfaceOnBusRig(0, false, &m_oEni));
            m_pRig->oParms.dwMaxBusSlaves = (EC_T_DWORD)m_pRig->pSegment->SlaveCount() + 8;
            m_pRig->dwInitResult =
                m_pRig->oApi.Run([this] { return CZentrelInterfaceProvider::InitMaster(0, &m_pRig->oParms); });
            ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
            CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &m_pRig->pIf);
            ConfigureTo(eEcatState_OP);
        }
        m_pRig->StopJobTask();
        CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
        m_pRig->StartJobTask();
    }
    /* every slave's station address from before: the segment is read with the job task stopped, since once
     * it runs on, time moves and the master may give the addresses back before this thread looks */
    std::vector<uint16_t> PowerCycleSlaves(size_t nFirst, size_t nEnd)
    {
        m_pRig->StopJobTask();
        std::vector<uint16_t> aAddr;
        for (size_t n = 0; n < m_pRig->pSegment->SlaveCount(); n++) {
            aAddr.push_back(m_pRig->pSegment->Slave(n).StationAddress());
        }
        for (size_t n = nFirst; n < nEnd; n++) {
            m_pRig->pSegment->SetPower(n, false);
        }
        for (size_t n = nFirst; n < nEnd; n++) {
            m_pRig->pSegment->SetPower(n, true);
        }
        EXPECT_TRUE(m_pRig->pSegment->MasterLinkUp(0));
        EXPECT_EQ(m_pRig->pSegment->Slave(nFirst).StationAddress(), 0u) << "a power cycle loses the address";
        m_pRig->StartJobTask();
        return aAddr;
    }
    /* ms until every slave holds the address given again (at most nMaxMs, in steps of 50 ms) */
    unsigned UntilAddressesBack(const std::vector<uint16_t>& aAddr, unsigned nMaxMs)
    {
        unsigned nMs = 0;
        for (bool bBack = false; !bBack && (nMs < nMaxMs); nMs += 50) {
            InterfaceOnBusRig::LetTimePass(50);
            m_pRig->StopJobTask();
            bBack = true;
            for (size_t n = 0; bBack && (n < aAddr.size()); n++) {
                bBack = (m_pRig->pSegment->Slave(n).StationAddress() == aAddr[n]);
            }
            m_pRig->StartJobTask();
        }
        return nMs;
    }

    std::string m_oEni;
};

} // namespace

/* a bus without hot-connect groups: the break is reported, the slaves before it go on exchanging process data
 * in OP, a state request is not held back by the change, and the slaves behind it come back with the cable */
TEST_F(IfCablePulledTest, TheSlavesBeforeTheBreakStayInOpAndARequestAfterwardsSucceeds)
{
    const EC_T_DWORD C_dwBreakAfter = 5; /* the cable at the EL4132's out port: the EK1110 and the device go */
    ConfigureTo(eEcatState_OP);
    m_pRig->pSegment->SetCable(C_dwBreakAfter, 1, false);
    for (int i = 0; i < 500; i++) {
        InterfaceOnBusRig::LetTimePass(1);
        ASSERT_TRUE(InOp(0, C_dwBreakAfter + 1)) << "cycle " << i;
    }
    EXPECT_LE(CountLogged("McSm: new topology change detected"), 2u) << "taken once";
    EC_T_BOOL bChange = EC_TRUE;
    EXPECT_EQ(If().IsTopologyChangeDetected(&bChange), EC_E_NOERROR);
    EXPECT_FALSE(bChange) << "dealt with";
    const EC_T_DWORD dwCount = If().GetNumConfiguredSlaves();
    for (EC_T_DWORD dwId = C_dwBreakAfter + 1; dwId < dwCount; dwId++) {
        EC_T_BOOL bPresent = EC_TRUE;
        EXPECT_EQ(If().IsSlavePresent(dwId, &bPresent), EC_E_NOERROR);
        EXPECT_FALSE(bPresent) << "slave " << dwId << " reported absent";
    }

    uint64_t qwMs = 0;
    EXPECT_EQ(Request(eEcatState_INIT, &qwMs), EC_E_NOERROR);
    EXPECT_LT(qwMs, 2000u) << "not starved behind the topology change";
    EXPECT_TRUE((m_pRig->pSegment->Slave(0).AlStatus() & 0x0F) == eEcatState_INIT);

    m_pRig->pSegment->SetCable(C_dwBreakAfter, 1, true);
    InterfaceOnBusRig::LetTimePass(500);
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    ExpectEverySlaveIn(eEcatState_OP);
}

/* the slaves come back fresh (INIT, no station address) and as many as before: the master sees them leave its
 * state, finds their addresses gone, scans the bus again and gives them their addresses before the application
 * asks for anything; its state request then brings them back to OP */
TEST_P(IfFarEndRestartTest, SlavesPowerCycledBehindALinkThatStaysUpAreScannedAgain)
{
    const size_t                nSlaves = m_pRig->pSegment->SlaveCount();
    const size_t                nEnd    = (GetParam().nEnd == 0) ? nSlaves : GetParam().nEnd;
    const std::vector<uint16_t> aAddr   = PowerCycleSlaves(GetParam().nFirst, nEnd);
    ASSERT_FALSE(HasFailure());
    const unsigned C_nMaxMs = 10000;
    EXPECT_LT(UntilAddressesBack(aAddr, C_nMaxMs), C_nMaxMs) << "given their addresses again";

    m_pRig->StopJobTask();
    for (size_t n = 0; n < nSlaves; n++) {
        EC_T_BOOL bPresent = EC_FALSE;
        EXPECT_EQ(If().IsSlavePresent((EC_T_DWORD)n, &bPresent), EC_E_NOERROR);
        EXPECT_TRUE(bPresent) << "slave " << n;
    }
    m_pRig->StartJobTask();

    uint64_t qwMs = 0;
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    if (GetParam().nSlaves == 0) {
        /* the addresses are back before the scan that gave them has ended, so the request may wait for its tail
         * (42 to 2,077 ms seen): bounded by a scan and the transitions, not by the request's time-out */
        EXPECT_LT(qwMs, 5000u) << "the bus was scanned before";
    }
    ExpectEverySlaveIn(eEcatState_OP);
}

INSTANTIATE_TEST_SUITE_P(PowerCycles, IfFarEndRestartTest,
                         ::testing::Values(PowerCycle{"EverySlave", 0, 0, 0, 0}, PowerCycle{"OneInTheMiddle", 3, 4, 0, 0},
                                           PowerCycle{"TheLast", 7, 8, 0, 0}, PowerCycle{"TheFirstThree", 0, 3, 0, 0},
                                           PowerCycle{"EverySlaveOf100Lossy", 0, 0, 100, 10000}),
                         [](const ::testing::TestParamInfo<PowerCycle>& oInfo) {
                             return std::string(oInfo.param.szName);
                         });

namespace {

/* a fault of the segment that lasts a number of cycles, counted and ended on the job task, so that its length is
 * the same on any machine */
class IfSilentBusTest : public IfTopologyChangeBase
{
protected:
    static SimFault Fault(SimFault::Kind eKind, bool bAlStatusOnly, uint32_t dwValue)
    {
        SimFault oFault;
        oFault.kind    = eKind;
        oFault.dwTimes = 0;
        oFault.dwValue = dwValue;
        if (bAlStatusOnly) {
            oFault.nCommand = 7; /* BRD of the AL status */
            oFault.nAdo     = 0x0130;
        }
        return oFault;
    }
    /* the fault from the next cycle on, for dwCycles cycles (0: until EndFault); fnSample runs after every cycle */
    void StartFault(const SimFault& oFault, uint32_t dwCycles, std::function<void(CZentrel&, uint32_t)> fnSample)
    {
        m_pRig->StopJobTask();
        m_dwCycle = 0;
        m_pRig->pSegment->AddFault(oFault);
        m_pRig->fnAfterCycle = [this, dwCycles, fnSample](CQuorInterface& oIf) {
            m_dwCycle++;
            if (m_dwCycle == dwCycles) {
                m_pRig->pSegment->ClearFaults();
                m_pRig->pSegment->FlushHeld();
            }
            if (fnSample) {
                fnSample(*oIf.m_oVelEcatDesc.poMaster, m_dwCycle);
            }
        };
        m_pRig->StartJobTask();
    }
    void UntilCycle(uint32_t dwCycle)
    {
        HostWaitUntil([this, dwCycle] { return m_dwCycle >= dwCycle; }, "cycles passing");
    }
    void EndFault()
    {
        m_pRig->StopJobTask();
        m_pRig->pSegment->ClearFaults();
        m_pRig->pSegment->FlushHeld();
        m_pRig->fnAfterCycle = nullptr;
        m_pRig->StartJobTask();
    }

    std::atomic<uint32_t> m_dwCycle{0};
};

/* presence and state notifications the application got */
struct PresenceClient
{
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        PresenceClient* pThis = static_cast<PresenceClient*>(pParms->pCallerData);
        if (dwCode == EC_NOTIFY_SLAVE_PRESENCE) {
            EC_T_SLAVE_PRESENCE_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, EC_MIN(sizeof(oDesc), (size_t)pParms->dwInBufSize));
            (oDesc.bPresent ? pThis->nPresent : pThis->nAbsent)++;
        } else if (dwCode == EC_NOTIFY_SLAVES_PRESENCE) {
            EC_T_SLAVES_PRESENCE_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, EC_MIN(sizeof(oDesc), (size_t)pParms->dwInBufSize));
            for (EC_T_WORD i = 0; (i < oDesc.wCount) && (i < EC_NOTIFY_COLLECT_MAX); i++) {
                (oDesc.SlavePresence[i].bPresent ? pThis->nPresent : pThis->nAbsent)++;
            }
        } else if (dwCode == EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL) {
            pThis->nNotAllOp++;
        }
        return EC_E_NOERROR;
    }
    std::atomic<unsigned> nAbsent{0};
    std::atomic<unsigned> nPresent{0};
    std::atomic<unsigned> nNotAllOp{0};
};

} // namespace

/* The cyclic AL-status read counts the slaves. Its replies held back (each behind the next 150 frames, as a segment
 * that stalls delivers them) or lost for a stall of 150 cycles say nothing of the bus: it is unchanged, no change is
 * taken and the slaves stay in OP. A bus that answers the count with working counter 0 for as long has lost its
 * slaves: that is a change. */
TEST_F(IfSilentBusTest, ASlaveCountLateOrLostForAStallIsNoChange)
{
    struct Case
    {
        const char*    szName;
        SimFault::Kind eKind;
        bool           bAlStatusOnly;
        uint32_t       dwValue;
        bool           bChange;
    };
    const Case aCases[] = {
        {"count late", SimFault::Kind::DelayReply, true, 150, false},
        {"count lost", SimFault::Kind::DropReply, true, 0, false},
        {"every reply lost", SimFault::Kind::DropReply, false, 0, false},
        {"every frame lost on the way out", SimFault::Kind::DropFrame, false, 0, false},
        {"count answered by no slave", SimFault::Kind::ForceWkc, true, 0, true},
    };
    const uint32_t C_dwStallCycles = 150;
    ConfigureTo(eEcatState_OP);
    const EC_T_DWORD dwSlaves = If().GetNumConfiguredSlaves();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const size_t nBefore = CountLogged("SetTopologyChanged()");
        StartFault(Fault(c.eKind, c.bAlStatusOnly, c.dwValue), C_dwStallCycles, nullptr);
        UntilCycle(C_dwStallCycles + 200);
        EndFault();
        const size_t nChanges = CountLogged("SetTopologyChanged()") - nBefore;
        EXPECT_EQ(c.bChange, nChanges > 0) << nChanges << " changes taken";
        if (!c.bChange) {
            m_pRig->StopJobTask();
            EXPECT_TRUE(InOp(0, dwSlaves));
            m_pRig->StartJobTask();
        } else {
            uint64_t qwMs = 0;
            EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
            ExpectEverySlaveIn(eEcatState_OP);
        }
    }
}

/* The bus falls silent while the master's link stays up (the cable behind a media converter cut): within a second
 * of bus time the master takes it as a topology change, reports every slave absent and tells the application; a
 * state request meanwhile ends with its code. When the bus answers again, a state request brings every slave back
 * to OP. A second client reads a slave's object all along: each upload ends within its time-out, and once the bus
 * is back one reads the slave's value. */
class IfSilentBusParamTest : public IfSilentBusTest, public ::testing::WithParamInterface<SimFault::Kind>
{
};

TEST_P(IfSilentBusParamTest, ABusSilentPastAStallIsFoundAndGoesBackToOpWhenItAnswers)
{
    ConfigureTo(eEcatState_OP);
    PresenceClient       oClient;
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(Api([&] { return If().RegisterClient(&PresenceClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    const EC_T_DWORD dwSlaves      = If().GetNumConfiguredSlaves();
    const EC_T_WORD  C_wCoeStation = 1006; /* the EL4132 */
    const EC_T_DWORD dwCoeSlave    = ztGetSlaveId(0, C_wCoeStation);
    ASSERT_NE(dwCoeSlave, 0xFFFFFFFFu);

    /* the cycle of the silence in which every slave was first reported absent */
    std::atomic<uint32_t> dwAbsentAt{0};
    StartFault(Fault(GetParam(), false, 0), 0, [&](CZentrel& oMaster, uint32_t dwCycle) {
        for (EC_T_DWORD i = 0; (dwAbsentAt == 0) && (i < (EC_T_DWORD)oMaster.m_nCfgSlaveCount); i++) {
            if (oMaster.m_ppEcSlave[i]->m_ePresenceOnBus == ePRESENT) {
                return;
            }
        }
        dwAbsentAt = (dwAbsentAt == 0) ? dwCycle : dwAbsentAt.load();
    });
    const EC_T_DWORD  C_dwUploadMs = 2000;
    std::atomic<bool> bBack{false};
    uint64_t          qwLongestUs = 0;
    EC_T_BYTE         abyVendor[4] = {};
    ApiTask           oSecond;
    oSecond.Post([&] {
        EC_T_DWORD dwRes = EC_E_ERROR;
        /* uploads until one succeeds after the bus is back (at most a minute of them) */
        for (int i = 0; (i < 60000) && ((dwRes != EC_E_NOERROR) || !bBack); i++) {
            const bool     bBackBefore = bBack;
            const uint64_t qwStartUs   = HostTimeNowUs();
            EC_T_DWORD     dwRead      = 0;
            dwRes = ztCoeSdoUpload(0, dwCoeSlave, 0x1018, 1, abyVendor, 4, &dwRead, C_dwUploadMs, 0);
            qwLongestUs = std::max(qwLongestUs, HostTimeNowUs() - qwStartUs);
            dwRes       = bBackBefore ? dwRes : EC_E_ERROR;
            NoOsSleep(1);
        }
        return dwRes;
    });
    UntilCycle(1000);
    EXPECT_NE(dwAbsentAt.load(), 0u) << "every slave reported absent within a second of silence";
    for (EC_T_DWORD dwId = 0; dwId < dwSlaves; dwId++) {
        EC_T_BOOL bPresent = EC_TRUE;
        EXPECT_EQ(If().IsSlavePresent(dwId, &bPresent), EC_E_NOERROR);
        EXPECT_FALSE(bPresent) << "slave " << dwId;
    }
    EXPECT_GE(oClient.nAbsent.load(), dwSlaves) << "the application is told";
    uint64_t qwMs = 0;
    EXPECT_NE(Request(eEcatState_OP, &qwMs), EC_E_NOERROR) << "a bus without slaves";
    EXPECT_LE(qwMs, (uint64_t)C_dwStateTimeoutMs);

    EndFault();
    bBack = true;
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    EXPECT_LT(qwMs, 5000u) << "a scan and the transitions, not the request's whole time-out";
    ExpectEverySlaveIn(eEcatState_OP);
    EXPECT_GE(oClient.nPresent.load(), dwSlaves);
    EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
    EXPECT_LE(qwLongestUs, (uint64_t)C_dwUploadMs * 1000 + 2000) << "an upload ends within its time-out";
    EXPECT_EQ(EcGetDword(abyVendor), 2u) << "the EL4132's vendor";
}

INSTANTIATE_TEST_SUITE_P(Silences, IfSilentBusParamTest,
                         ::testing::Values(SimFault::Kind::DropReply, SimFault::Kind::DropFrame),
                         [](const ::testing::TestParamInfo<SimFault::Kind>& oInfo) {
                             return std::string((oInfo.param == SimFault::Kind::DropReply) ? "EveryReplyLost"
                                                                                           : "EveryFrameLostOnTheWayOut");
                         });

/* At a 4 ms cycle the AL-status read goes stale only ten sends, 40 ms, after the bus was last heard: the 200 ms of a
 * silence count from that last answer, not from the stale mark. A silence of 180 ms is a stall and no change; one of
 * 212 ms is a change, and a request for OP from two callers at once brings every slave back. */
TEST_F(IfSilentBusTest, AtAFourMillisecondCycleASilenceCountsFromTheLastAnswer)
{
    const unsigned C_nCycleMs = 4;
    m_pRig.reset(new InterfaceOnBusRig(0, false));
    m_pRig->oParms.dwBusCycleTimeUsec = C_nCycleMs * 1000;
    m_pRig->nCycleMs                  = C_nCycleMs;
    ASSERT_EQ(m_pRig->CreateInstance(), EC_E_NOERROR);
    ConfigureTo(eEcatState_OP);
    const EC_T_DWORD dwSlaves = If().GetNumConfiguredSlaves();
    const struct
    {
        unsigned nSilentMs;
        bool     bChange;
    } aCases[] = {{180, false}, {212, true}, {180, false}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSilentMs << " ms silent");
        const size_t nBefore = CountLogged("SetTopologyChanged()");
        StartFault(Fault(SimFault::Kind::DropFrame, false, 0), c.nSilentMs / C_nCycleMs, nullptr);
        UntilCycle(c.nSilentMs / C_nCycleMs + 100);
        EndFault();
        const size_t nChanges = CountLogged("SetTopologyChanged()") - nBefore;
        EXPECT_EQ(c.bChange, nChanges > 0) << nChanges << " changes taken";
        if (!c.bChange) {
            m_pRig->StopJobTask();
            EXPECT_TRUE(InOp(0, dwSlaves));
            m_pRig->StartJobTask();
            continue;
        }
        ApiTask oSecond;
        oSecond.Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
        uint64_t qwMs = 0;
        EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
        EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
        ExpectEverySlaveIn(eEcatState_OP);
    }
}

/* A clock line of 24 falls silent for 250 ms once a second, so that each silence comes while the change the one
 * before brought is still being dealt with (its scan, its clocks): each silence is taken all the same, every slave
 * reported absent, and found again once the bus answers. Then a request for OP from two callers at once brings every
 * slave back. */
TEST_F(IfSilentBusTest, SilencesThatComeWhileTheChangeBeforeIsDealtWithAreEachReported)
{
    const std::string oEni = GenerateEni(24, false, true);
    m_pRig.reset(new InterfaceOnBusRig(0, false, &oEni));
    m_pRig->oParms.dwMaxBusSlaves = 32;
    ASSERT_EQ(m_pRig->CreateInstance(), EC_E_NOERROR);
    ConfigureTo(eEcatState_OP);
    PresenceClient       oClient;
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(Api([&] { return If().RegisterClient(&PresenceClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    const EC_T_DWORD dwSlaves = If().GetNumConfiguredSlaves();

    /* from cycle 1000 on, every 1000 cycles: silent for 250; the absent slaves reported before each silence */
    const uint32_t        C_dwPeriod = 1000, C_dwSilent = 250;
    const unsigned        C_nSilences = 4;
    std::atomic<unsigned> anAbsentAt[C_nSilences + 1] = {};
    m_pRig->StopJobTask();
    m_dwCycle            = 0;
    m_pRig->fnAfterCycle = [&](CQuorInterface&) {
        const uint32_t dwCycle = ++m_dwCycle;
        const uint32_t dwNth   = dwCycle / C_dwPeriod;
        if ((dwNth == 0) || (dwNth > C_nSilences)) {
            return;
        }
        if (dwCycle % C_dwPeriod == 0) {
            anAbsentAt[dwNth - 1] = oClient.nAbsent.load();
            m_pRig->pSegment->AddFault(Fault(SimFault::Kind::DropFrame, false, 0));
        } else if (dwCycle % C_dwPeriod == C_dwSilent) {
            m_pRig->pSegment->ClearFaults();
            m_pRig->pSegment->FlushHeld();
        }
    };
    m_pRig->StartJobTask();
    UntilCycle((C_nSilences + 3) * C_dwPeriod);
    EndFault();
    anAbsentAt[C_nSilences] = oClient.nAbsent.load();
    for (unsigned n = 0; n < C_nSilences; n++) {
        EXPECT_GE(anAbsentAt[n + 1] - anAbsentAt[n], dwSlaves) << "silence " << n + 1 << ": every slave reported absent";
    }
    EXPECT_GE(oClient.nPresent.load(), C_nSilences * dwSlaves) << "and present again";

    ApiTask oSecond;
    oSecond.Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
    uint64_t qwMs = 0;
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
    ExpectEverySlaveIn(eEcatState_OP);
}

namespace {

/* the all-devices-operational notifications a client got, in order: true for "all", false for "not all" */
struct OperationalClient
{
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        OperationalClient* pThis = static_cast<OperationalClient*>(pParms->pCallerData);
        if ((dwCode == EC_NOTIFY_ALL_DEVICES_OPERATIONAL) || (dwCode == EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL)) {
            std::lock_guard<std::mutex> oGuard(pThis->oLock);
            pThis->abAll.push_back(dwCode == EC_NOTIFY_ALL_DEVICES_OPERATIONAL);
        }
        return EC_E_NOERROR;
    }
    std::vector<bool> Told()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return abAll;
    }
    std::mutex        oLock;
    std::vector<bool> abAll;
};

} // namespace

/* "Not all devices operational" and "all devices operational" each mark a change of the state they name, once: under
 * 30 to 60 % of the frames lost at random for 15 s and through silences of 250 ms, they alternate, "not all" first.
 * A slave power-cycled afterwards is one change out of OP and, once a request for OP from two callers at once brings
 * it back, one change into it. A second client is told the same. */
TEST_F(IfSilentBusTest, AllDevicesOperationalIsToldOncePerChangeUnderLossAndSilences)
{
    const std::string oEni = GenerateEni(24, false, true);
    m_pRig.reset(new InterfaceOnBusRig(0, false, &oEni));
    m_pRig->oParms.dwMaxBusSlaves = 32;
    ASSERT_EQ(m_pRig->CreateInstance(), EC_E_NOERROR);
    ConfigureTo(eEcatState_OP);
    OperationalClient    aoClient[2];
    EC_T_REGISTERRESULTS oReg;
    for (OperationalClient& oClient : aoClient) {
        ASSERT_EQ(Api([&] { return If().RegisterClient(&OperationalClient::Notify, &oClient, &oReg); }), EC_E_NOERROR);
    }
    auto fnSetLoss = [this](EC_T_DWORD dwPpm) {
        m_pRig->StopJobTask();
        CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwPpm, 0, 0);
        m_pRig->StartJobTask();
    };
    /* the frames lost are drawn from the C library's generator: the same ones in every run */
    srand(1);
    for (EC_T_DWORD dwPpm : {300000u, 450000u, 600000u}) {
        fnSetLoss(dwPpm);
        InterfaceOnBusRig::LetTimePass(5000);
    }
    fnSetLoss(0);
    InterfaceOnBusRig::LetTimePass(3000);
    uint64_t qwMs = 0;
    for (int n = 0; n < 3; n++) {
        StartFault(Fault(SimFault::Kind::DropFrame, false, 0), 250, nullptr);
        UntilCycle(2000);
        EndFault();
        EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    }
    const size_t nBefore = aoClient[0].Told().size();
    m_pRig->StopJobTask();
    m_pRig->pSegment->SetPower(10, false);
    m_pRig->pSegment->SetPower(10, true);
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(1000);
    ApiTask oSecond;
    oSecond.Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
    ExpectEverySlaveIn(eEcatState_OP);
    InterfaceOnBusRig::LetTimePass(100);

    const std::vector<bool> abTold = aoClient[0].Told();
    for (size_t i = 0; i < abTold.size(); i++) {
        EXPECT_EQ(abTold[i], (i % 2) == 1) << "notification " << i << " of " << abTold.size() << ": "
                                           << (abTold[i] ? "all" : "not all") << " twice in a row";
    }
    EXPECT_EQ(abTold.size(), nBefore + 2) << "the power cycle: out of OP once, back once";
    EXPECT_EQ(aoClient[1].Told(), abTold) << "the second client";
}

TEST_P(IfTopologyChangeTest, TheChangeIsTakenOnceAndStateRequestsBringEverySlaveBack)
{
    ConfigureTo(eEcatState_OP);
    GetParam().fnApply(*m_pRig);
    InterfaceOnBusRig::LetTimePass(3000);
    /* taken once per change seen (link down, link up, a count that differs), not in every cycle */
    EXPECT_LE(CountLogged("McSm: new topology change detected"), 6u);

    uint64_t qwMs = 0;
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    EXPECT_LT(qwMs, 5000u) << "a scan and the transitions, not the request's whole time-out";
    ExpectEverySlaveIn(eEcatState_OP);

    EXPECT_EQ(Request(eEcatState_INIT, &qwMs), EC_E_NOERROR);
    EXPECT_LT(qwMs, 5000u);
    ExpectEverySlaveIn(eEcatState_INIT);
    EXPECT_EQ(Request(eEcatState_OP, &qwMs), EC_E_NOERROR);
    ExpectEverySlaveIn(eEcatState_OP);
}

TEST_P(IfTopologyChangeTest, AShutDownRequestedDuringTheChangeEndsInTime)
{
    ConfigureTo(eEcatState_OP);
    GetParam().fnApply(*m_pRig);
    uint64_t qwMs = 0;
    EXPECT_EQ(Request(eEcatState_INIT, &qwMs), EC_E_NOERROR);
    EXPECT_LT(qwMs, (uint64_t)C_dwStateTimeoutMs);
    ExpectEverySlaveIn(eEcatState_INIT);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IfTopologyChangeTest,
    ::testing::Values(
        BusFault{"LinkDownForOneCycle",
                 [](InterfaceOnBusRig& r) {
                     r.pTap->m_bLinkUp = false;
                     InterfaceOnBusRig::LetTimePass(1);
                     r.pTap->m_bLinkUp = true;
                 }},
        BusFault{"LinkDownForTwoSeconds",
                 [](InterfaceOnBusRig& r) {
                     r.pTap->m_bLinkUp = false;
                     InterfaceOnBusRig::LetTimePass(2000);
                     r.pTap->m_bLinkUp = true;
                 }},
        BusFault{"SlavePoweredOffAndOn",
                 [](InterfaceOnBusRig& r) {
                     r.pSegment->SetPower(3, false);
                     InterfaceOnBusRig::LetTimePass(500);
                     r.pSegment->SetPower(3, true);
                 }}),
    [](const ::testing::TestParamInfo<BusFault>& oInfo) { return std::string(oInfo.param.szName); });
