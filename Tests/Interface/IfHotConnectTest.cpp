/*
 * Hot connect on a generated bus as a configurator writes it: a mandatory
 * part with a junction and three hot-connect groups (one at the end of the
 * line, one at the coupler's second port with CoE slaves, one behind the
 * junction). Each group is unplugged and plugged again while the bus runs in
 * OP, in automatic and in manual mode; the rest of the bus keeps valid
 * working counters, the returning group reaches OP, and the application is
 * told which groups came and went.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "EcDevice.h"
#include "EcError.h"
#include "EcHotConnect.h"
#include "EcMaster.h"
#include "EcNotification.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "SimEniNetwork.h"
#include "SimSegment.h"

namespace {

const unsigned C_nMandatory = 6;
const unsigned C_nJunction  = 3;
const unsigned C_nFirstAddr = 1001;

EniLayout HotConnectLayout()
{
    EniLayout oLayout;
    oLayout.nSlaves   = C_nMandatory;
    oLayout.nJunction = C_nJunction;
    oLayout.aGroups   = {{C_nMandatory - 1, 'B', 3, 0x11, false}, {0, 'B', 3, 0x12, true}, {C_nJunction, 'C', 3, 0x13, false}};
    return oLayout;
}

/* the hot-connect notifications a client is told, with the group mask of the detection ones */
struct HcClient
{
    struct Entry
    {
        EC_T_DWORD dwCode;
        EC_T_DWORD dwValue; /* group mask, or the topology change's result */
    };
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        HcClient* pThis = static_cast<HcClient*>(pParms->pCallerData);
        Entry     oEntry{dwCode, 0};
        if ((dwCode == EC_NOTIFY_HC_DETECTADDGROUPS) || (dwCode == EC_NOTIFY_HC_PROBEALLGROUPS)) {
            EC_T_HC_DETECTALLGROUP_NTFY_DESC oDesc;
            EXPECT_EQ(pParms->dwInBufSize, sizeof(oDesc));
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            EXPECT_EQ(oDesc.dwGroupCount, 4u);
            EXPECT_EQ(oDesc.dwGroupMask, oDesc.adwGroupMask[0]);
            oEntry.dwValue = oDesc.dwGroupMask;
        } else if (dwCode == EC_NOTIFY_HC_TOPOCHGDONE) {
            EC_T_ERROR_NOTIFICATION_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf, EC_MIN(sizeof(oDesc), (size_t)pParms->dwInBufSize));
            oEntry.dwValue = oDesc.dwNotifyErrorCode;
        } else {
            return EC_E_NOERROR;
        }
        std::lock_guard<std::mutex> oGuard(pThis->oLock);
        pThis->aEntries.push_back(oEntry);
        return EC_E_NOERROR;
    }
    std::vector<Entry> Take()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        std::vector<Entry> a;
        a.swap(aEntries);
        return a;
    }
    std::mutex         oLock;
    std::vector<Entry> aEntries;
};

struct Case
{
    friend void PrintTo(const Case& c, std::ostream* pOs) { *pOs << c.szName; }
    const char*          szName;
    unsigned             nGroup; /* 1..3 */
    EC_T_EHOTCONNECTMODE eMode;
    EC_T_DWORD           dwLossPpm; /* frames lost at random, each way */
};

class IfHotConnectTest : public IfOnBusTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        m_oEni = GenerateEni(HotConnectLayout());
        m_pRig.reset(new InterfaceOnBusRig(0, true, &m_oEni));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        m_pRig->fnAfterCycle = [this](CQuorInterface& oIf) { Sample(*oIf.m_oVelEcatDesc.poMaster); };
        ConfigureTo(eEcatState_OP);
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return If().RegisterClient(&HcClient::Notify, &m_oClient, &oReg); }), EC_E_NOERROR);
    }
    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }
    /* the group's slaves by their index in the ENI (the segment's index too) */
    std::vector<unsigned> Members(unsigned nGroup)
    {
        const EC_T_HC_GROUP_CFG_DESC* pGroup = m_pRig->oCfg.m_apoHotConnectGroup[nGroup - 1];
        std::vector<unsigned>         a;
        for (EC_T_DWORD i = 0; i < pGroup->dwNumGroupMembers; i++) {
            a.push_back(pGroup->apGroupMember[i]->wPhysAddr - C_nFirstAddr);
        }
        return a;
    }
    /* the master's state the test looks at, sampled on the job task after each cycle */
    void Sample(CZentrel& oMaster)
    {
        const CEcHotConnect&         oHc    = oMaster.m_oHotConnect;
        const EC_T_HOTCONNECT_GROUP* pGroup = oHc.GetGroup(GetParam().nGroup);
        /* the run's end: the hot-connect machine at rest and no order left */
        m_bSettled = (oHc.m_eCurState == oHc.m_eReqState) && (oHc.m_pCurRequest == nullptr) &&
                     (oHc.m_pRequest == nullptr) && !oMaster.m_pBusTopology->m_bTopologyChanged;
        m_bWkcValid                  = CyclicWkcValid(oMaster);
        m_bGroupActive               = (pGroup != nullptr) && pGroup->bGroupActive;
        m_bGroupPresentNotified      = (pGroup != nullptr) && pGroup->bGroupPresentNotified;
        m_bWaitingForManualContinue  = oHc.m_bWaitingForManualContinue != EC_FALSE;
    }
    bool WkcValid() const { return m_bWkcValid; }
    bool Settled() const { return m_bSettled; }
    /* cycles run until fnDone holds (at most nMax); the cycles with an invalid working counter counted, the
     * slaves not in aSkip checked in OP in every cycle */
    unsigned RunUntil(std::function<bool()> fnDone, unsigned nMax, const std::vector<unsigned>& aSkip, unsigned* pnWkcBad)
    {
        for (unsigned n = 1; n <= nMax; n++) {
            InterfaceOnBusRig::LetTimePass(1);
            *pnWkcBad += WkcValid() ? 0 : 1;
            for (unsigned s = 0; s < m_pRig->pSegment->SlaveCount(); s++) {
                if (std::find(aSkip.begin(), aSkip.end(), s) == aSkip.end()) {
                    EXPECT_EQ(m_pRig->pSegment->Slave(s).AlStatus() & 0x0F, 8) << "slave " << s << " cycle " << n;
                }
            }
            if (fnDone()) {
                return n;
            }
        }
        return nMax + 1;
    }
    bool GroupIn(unsigned nGroup, uint16_t wState)
    {
        for (unsigned s : Members(nGroup)) {
            if ((m_pRig->pSegment->Slave(s).AlStatus() & 0x0F) != wState) {
                return false;
            }
        }
        return true;
    }

    std::string       m_oEni;
    HcClient          m_oClient;
    std::atomic<bool> m_bSettled{false};
    std::atomic<bool> m_bWkcValid{false};
    std::atomic<bool> m_bGroupActive{false};
    std::atomic<bool> m_bGroupPresentNotified{false};
    std::atomic<bool> m_bWaitingForManualContinue{false};
};

} // namespace

TEST_P(IfHotConnectTest, AGroupUnpluggedAndPluggedAgainLeavesTheRestInOp)
{
    const Case&           c        = GetParam();
    const EC_T_DWORD      dwMode   = (EC_T_DWORD)c.eMode & EC_HC_MODE_MASK;
    const bool            bManual  = (dwMode != (EC_T_DWORD)echm_automatic);
    const std::vector<unsigned> aMembers = Members(c.nGroup);
    const EC_T_DWORD      dwBit    = 1u << c.nGroup;
    ASSERT_TRUE(WkcValid());
    /* the mode and the loss are the job task's: set while it is held */
    m_pRig->StopJobTask();
    const EC_T_DWORD dwModeRes = Master().SetHCMode(c.eMode);
    CEcDevice*       poDevice  = If().m_oVelEcatDesc.poEcDevice;
    poDevice->RxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
    poDevice->TxFrameLoss()->SetFrameLossSimulation(0, c.dwLossPpm, 0, 0);
    m_pRig->StartJobTask();
    ASSERT_EQ(dwModeRes, EC_E_NOERROR);
    m_oClient.Take();

    /* unplugged: the group leaves the expected working counters, the rest stays in OP */
    m_pRig->pSegment->SetCable(aMembers[0], 0, false);
    unsigned nBad = 0;
    unsigned nCycles = RunUntil([&] { return Settled() && WkcValid() && !m_bGroupActive; },
                                3000, aMembers, &nBad);
    EXPECT_LE(nCycles, 3000u);
    RunUntil([] { return false; }, 20, aMembers, &nBad);
    EXPECT_LE(RunUntil([&] { return WkcValid(); }, 20, aMembers, &nBad), 20u) << "valid, but for a frame lost";
    std::vector<HcClient::Entry> a = m_oClient.Take();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].dwCode, (EC_T_DWORD)EC_NOTIFY_HC_PROBEALLGROUPS);
    EXPECT_EQ(a[0].dwValue, 0xEu & ~dwBit) << "the groups still present";
    if (!bManual) {
        EXPECT_EQ(a.back().dwCode, (EC_T_DWORD)EC_NOTIFY_HC_TOPOCHGDONE);
        EXPECT_EQ(a.back().dwValue, EC_E_NOERROR);
    }

    /* plugged again: the group comes back (after the application's accept in manual mode) */
    m_pRig->pSegment->SetCable(aMembers[0], 0, true);
    nCycles = RunUntil([&] { return Settled() && m_bGroupPresentNotified; }, 3000,
                       aMembers, &nBad);
    EXPECT_LE(nCycles, 3000u);
    if (bManual) {
        EXPECT_TRUE(m_bWaitingForManualContinue);
        EXPECT_TRUE(GroupIn(c.nGroup, (dwMode == (EC_T_DWORD)echm_manual) ? 2 : 1)) << "manual: PREOP, full manual: as found";
        EXPECT_EQ(Api([this] { return If().HCAcceptTopoChange(); }), EC_E_NOERROR);
    }
    if (dwMode != (EC_T_DWORD)echm_fullmanual) {
        nCycles = RunUntil([&] { return Settled() && GroupIn(c.nGroup, 8) && WkcValid(); }, 3000, aMembers, &nBad);
        EXPECT_LE(nCycles, 3000u);
        EXPECT_TRUE(m_bGroupActive);
        RunUntil([] { return false; }, 20, {}, &nBad);
        EXPECT_LE(RunUntil([&] { return WkcValid(); }, 20, {}, &nBad), 20u) << "valid, but for a frame lost";
    }
    a = m_oClient.Take();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].dwCode, (EC_T_DWORD)EC_NOTIFY_HC_DETECTADDGROUPS);
    EXPECT_EQ(a[0].dwValue, 0xEu);
    if (dwMode != (EC_T_DWORD)echm_fullmanual) {
        EXPECT_EQ(a.back().dwCode, (EC_T_DWORD)EC_NOTIFY_HC_TOPOCHGDONE);
        EXPECT_EQ(a.back().dwValue, EC_E_NOERROR);
    }
    RecordProperty("wkc_bad_cycles", (int)nBad);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, IfHotConnectTest,
    ::testing::Values(Case{"LineEndAutomatic", 1, echm_automatic, 0}, Case{"CoeAtCouplerAutomatic", 2, echm_automatic, 0},
                      Case{"BehindJunctionAutomatic", 3, echm_automatic, 0}, Case{"LineEndManual", 1, echm_manual, 0},
                      Case{"CoeAtCouplerManual", 2, echm_manual, 0}, Case{"BehindJunctionManual", 3, echm_manual, 0},
                      Case{"LineEndAutomaticLossy", 1, echm_automatic, 10000},
                      Case{"CoeAtCouplerAutomaticLossy", 2, echm_automatic, 10000},
                      Case{"BehindJunctionAutomaticLossy", 3, echm_automatic, 10000},
                      Case{"BehindJunctionManualLossy", 3, echm_manual, 10000},
                      /* the run's scans close the border through port operations the hot-connect step runs */
                      Case{"LineEndAutomaticBorderClose", 1, (EC_T_EHOTCONNECTMODE)(echm_automatic | echm_borderclose), 0},
                      Case{"BehindJunctionManualBorderClose", 3, (EC_T_EHOTCONNECTMODE)(echm_manual | echm_borderclose), 0}),
    [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });
