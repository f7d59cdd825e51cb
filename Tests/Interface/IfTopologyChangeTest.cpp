/*
 * A bus that changes under a running master (the link lost for a cycle or
 * for seconds, a slave powered off and on) on the embedded ENI's segment:
 * hot connect does not deal with the change here, so the master control
 * state machine must take it once and go on with the application's orders,
 * whose state requests then bring every slave back to the state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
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

/* The cyclic AL-status read counts the slaves. Its replies late (each held back behind the next 150 frames, as a
 * segment that stalls delivers them) or lost for 300 cycles say nothing of the bus: it is unchanged, no change is
 * taken and the slaves stay in OP. A bus that answers the count with working counter 0 for as long has lost its slaves: that is still a
 * change. */
TEST_F(IfCablePulledTest, AnUnchangedBusWhoseSlaveCountIsLateOrLostIsNoChange)
{
    struct Case
    {
        const char*    szName;
        SimFault::Kind eKind;
        bool           bChange;
    };
    const Case aCases[] = {
        {"late", SimFault::Kind::DelayReply, false},
        {"lost", SimFault::Kind::DropReply, false},
        {"answered by no slave", SimFault::Kind::ForceWkc, true},
    };
    ConfigureTo(eEcatState_OP);
    const EC_T_DWORD dwSlaves = If().GetNumConfiguredSlaves();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const size_t nBefore = CountLogged("SetTopologyChanged()");
        SimFault     oFault;
        oFault.kind     = c.eKind;
        oFault.nCommand = 7; /* BRD of the AL status */
        oFault.nAdo     = 0x0130;
        oFault.dwTimes  = 0;
        oFault.dwValue  = (c.eKind == SimFault::Kind::DelayReply) ? 150 : 0;
        m_pRig->StopJobTask();
        m_pRig->pSegment->AddFault(oFault);
        m_pRig->StartJobTask();
        InterfaceOnBusRig::LetTimePass(300);
        m_pRig->StopJobTask();
        m_pRig->pSegment->ClearFaults();
        m_pRig->pSegment->FlushHeld();
        m_pRig->StartJobTask();
        InterfaceOnBusRig::LetTimePass(c.bChange ? 3000 : 100);
        const size_t nChanges = CountLogged("SetTopologyChanged()") - nBefore;
        EXPECT_EQ(c.bChange, nChanges > 0) << nChanges << " changes taken";
        if (!c.bChange) {
            EXPECT_TRUE(InOp(0, dwSlaves));
        }
    }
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
