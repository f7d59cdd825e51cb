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

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EcDevice.h"
#include "EcError.h"
#include "EcHotConnect.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"
#include "EcNotification.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "LargestBus.h"
#include "QueueRefusal.h"
#include "SimEniNetwork.h"
#include "SimSegment.h"

namespace {

const unsigned C_nMandatory = 6;
const unsigned C_nJunction  = 3;
const unsigned C_nFirstAddr = 1001;
/* the slaves of the three groups (three each) */
const unsigned C_nGroupSlaves = 9;

const EC_T_WORD C_wIdLineEnd  = 0x11;
const EC_T_WORD C_wIdJunction = 0x13;

/* the mandatory line of nMandatory slaves with the junction in its middle (at 3 of 6) */
EniLayout HotConnectLayout(unsigned nMandatory = C_nMandatory)
{
    const unsigned nJunction = (nMandatory == C_nMandatory) ? C_nJunction : nMandatory / 2;
    EniLayout      oLayout;
    oLayout.nSlaves   = nMandatory;
    oLayout.nJunction = nJunction;
    oLayout.aGroups   = {{nMandatory - 1, 'B', 3, C_wIdLineEnd, false}, {0, 'B', 3, 0x12, true}, {nJunction, 'C', 3, C_wIdJunction, false}};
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
        } else if ((dwCode == EC_NOTIFY_SB_MISMATCH) || (dwCode == EC_NOTIFY_SB_DUPLICATE_HC_NODE)) {
            EC_T_SB_MISMATCH_DESC oDesc;
            EXPECT_EQ(pParms->dwInBufSize, sizeof(oDesc));
            memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
            oEntry.dwValue = oDesc.wIdentificationVal;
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
    bool Has(EC_T_DWORD dwCode)
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return std::any_of(aEntries.begin(), aEntries.end(), [dwCode](const Entry& e) { return e.dwCode == dwCode; });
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
    unsigned             nMandatory;
};

/* a generated hot-connect bus in OP with the client registered */
class IfHotConnectBusTest : public IfOnBusTest
{
protected:
    void SetUp() override { SetUpBus(HotConnectLayout()); }
    /* bToOp: brought to OP; else configured only, with the job task running */
    void SetUpBus(const EniLayout& oLayout, bool bToOp = true)
    {
        /* five hundred slaves under a sanitizer on a busy machine take longer than the default real-time guard */
        HostWatchdogSetLimitMs(120000);
        m_oEni = GenerateEni(oLayout);
        /* the instance made here: a pool of bus slaves for the mandatory part and every group */
        m_pRig.reset(new InterfaceOnBusRig(0, false, &m_oEni));
        m_pRig->oParms.dwMaxBusSlaves = (EC_T_DWORD)m_pRig->pSegment->SlaveCount() + 16;
        m_pRig->dwInitResult = m_pRig->oApi.Run([this] { return CZentrelInterfaceProvider::InitMaster(0, &m_pRig->oParms); });
        if (m_pRig->dwInitResult == EC_E_NOERROR) {
            CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &m_pRig->pIf);
        }
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        m_pRig->fnAfterCycle = [this](CQuorInterface& oIf) { Sample(*oIf.m_oVelEcatDesc.poMaster); };
        if (bToOp) {
            ConfigureTo(eEcatState_OP);
        } else {
            ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
            m_pRig->StartJobTask();
        }
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return If().RegisterClient(&HcClient::Notify, &m_oClient, &oReg); }), EC_E_NOERROR);
    }
    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }
    /* frames lost at random, each way (the job task held: the loss is its) */
    void SetLoss(EC_T_DWORD dwLossPpm)
    {
        CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
        poDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
        poDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
    }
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
        const CEcHotConnect& oHc = oMaster.m_oHotConnect;
        /* the run's end: the hot-connect machine at rest and no order left */
        m_bSettled = (oHc.m_eCurState == oHc.m_eReqState) && (oHc.m_pCurRequest == nullptr) &&
                     (oHc.m_pRequest == nullptr) && !oMaster.m_pBusTopology->m_bTopologyChanged;
        /* installed on the job task in the scan's own cycle: the test thread may look only several cycles later */
        if (m_bRefuseInScan && !m_pScanRefusal && (oHc.m_eCurState == echcsm_BusScan_wait)) {
            m_pScanRefusal.reset(new QueueRefusal(0x20000, 0x200FF, 0, 0));
            m_bScanRefused = true;
        }
        m_bWkcValid                 = CyclicWkcValid(oMaster);
        m_bWaitingForManualContinue = oHc.m_bWaitingForManualContinue != EC_FALSE;
        for (unsigned g = 1; g < C_nSampledGroups; g++) {
            const EC_T_HOTCONNECT_GROUP* pGroup = oHc.GetGroup(g);
            m_abGroupActive[g]          = (pGroup != nullptr) && pGroup->bGroupActive;
            m_abGroupPresentNotified[g] = (pGroup != nullptr) && pGroup->bGroupPresentNotified;
        }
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
    /* the members of the groups */
    std::vector<unsigned> Skipped(const std::vector<unsigned>& aGroups)
    {
        std::vector<unsigned> a;
        for (unsigned nGroup : aGroups) {
            const std::vector<unsigned> aMembers = Members(nGroup);
            a.insert(a.end(), aMembers.begin(), aMembers.end());
        }
        return a;
    }
    /* the groups back in OP within the run's time, the slaves in aSkip left unchecked meanwhile */
    void ExpectBack(const std::vector<unsigned>& aGroups, const std::vector<unsigned>& aSkip)
    {
        const unsigned nCycles = RunUntil(
            [&] {
                return Settled() && WkcValid() && std::all_of(aGroups.begin(), aGroups.end(), [this](unsigned g) {
                           return m_abGroupActive[g] && GroupIn(g, eEcatState_OP);
                       });
            },
            3000, aSkip, &m_nBad);
        EXPECT_LE(nCycles, 3000u);
    }
    void ExpectBack(const std::vector<unsigned>& aGroups) { ExpectBack(aGroups, Skipped(aGroups)); }

    std::string       m_oEni;
    HcClient          m_oClient;
    std::atomic<bool> m_bSettled{false};
    std::atomic<bool> m_bWkcValid{false};
    /* the groups 1..3 of the layout, by their number */
    static constexpr unsigned C_nSampledGroups = 4;
    std::atomic<bool>             m_abGroupActive[C_nSampledGroups]          = {};
    std::atomic<bool>             m_abGroupPresentNotified[C_nSampledGroups] = {};
    std::atomic<bool>             m_bWaitingForManualContinue{false};
    /* with m_bRefuseInScan, every scan queueing refused from a hot-connect run's scan on */
    std::atomic<bool>             m_bRefuseInScan{false};
    std::atomic<bool>             m_bScanRefused{false};
    std::unique_ptr<QueueRefusal> m_pScanRefusal;
    unsigned                      m_nBad = 0;
};

class IfHotConnectTest : public IfHotConnectBusTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override { SetUpBus(HotConnectLayout(GetParam().nMandatory)); }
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
    SetLoss(c.dwLossPpm);
    m_pRig->StartJobTask();
    ASSERT_EQ(dwModeRes, EC_E_NOERROR);
    m_oClient.Take();

    /* unplugged: the group leaves the expected working counters, the rest stays in OP */
    m_pRig->pSegment->SetCable(aMembers[0], 0, false);
    unsigned nBad = 0;
    unsigned nCycles = RunUntil([&] { return Settled() && WkcValid() && !m_abGroupActive[c.nGroup]; },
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
    nCycles = RunUntil([&] { return Settled() && m_abGroupPresentNotified[c.nGroup]; }, 3000,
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
        EXPECT_TRUE(m_abGroupActive[c.nGroup]);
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
    ::testing::Values(Case{"LineEndAutomatic", 1, echm_automatic, 0, C_nMandatory}, Case{"CoeAtCouplerAutomatic", 2, echm_automatic, 0, C_nMandatory},
                      Case{"BehindJunctionAutomatic", 3, echm_automatic, 0, C_nMandatory}, Case{"LineEndManual", 1, echm_manual, 0, C_nMandatory},
                      Case{"CoeAtCouplerManual", 2, echm_manual, 0, C_nMandatory}, Case{"BehindJunctionManual", 3, echm_manual, 0, C_nMandatory},
                      /* the run's scans close the border through port operations the hot-connect step runs */
                      Case{"LineEndAutomaticBorderClose", 1, (EC_T_EHOTCONNECTMODE)(echm_automatic | echm_borderclose), 0, C_nMandatory},
                      Case{"BehindJunctionManualBorderClose", 3, (EC_T_EHOTCONNECTMODE)(echm_manual | echm_borderclose), 0, C_nMandatory},
                      /* a large bus */
                      Case{"BehindJunctionAutomaticOfLargest", 3, echm_automatic, 0, C_nLargestBus - C_nGroupSlaves}),
    [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* 1 % of the frames lost each way */
INSTANTIATE_TEST_SUITE_P(
    GroupsLossy, IfHotConnectTest,
    ::testing::Values(Case{"LineEndAutomaticLossy", 1, echm_automatic, 10000, C_nMandatory},
                      Case{"CoeAtCouplerAutomaticLossy", 2, echm_automatic, 10000, C_nMandatory},
                      Case{"BehindJunctionAutomaticLossy", 3, echm_automatic, 10000, C_nMandatory},
                      Case{"BehindJunctionManualLossy", 3, echm_manual, 10000, C_nMandatory},
                      /* large buses: more frames per cycle, so more of them lost */
                      Case{"LineEndAutomaticLossyOf100", 1, echm_automatic, 10000, 100},
                      Case{"CoeAtCouplerManualLossyOf100", 2, echm_manual, 10000, 100},
                      /* the mandatory slaves and the three groups: the largest bus */
                      Case{"BehindJunctionAutomaticLossyOfLargest", 3, echm_automatic, 10000, C_nLargestBus - C_nGroupSlaves}),
    [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* A group that comes back where the configuration does not expect it, or with another group's identification,
 * stays out of the process data; the rest of the bus keeps running, and the group returns where it belongs. */
class IfHotConnectMisplugTest : public IfHotConnectBusTest
{
protected:
    /* the groups' heads unplugged and the change taken */
    void Unplug(const std::vector<unsigned>& aGroups)
    {
        for (unsigned nGroup : aGroups) {
            m_pRig->pSegment->SetCable(Members(nGroup)[0], 0, false);
        }
        /* the run that takes the change has told the application */
        EXPECT_LE(RunUntil([&] { return Settled() && WkcValid() && !AnyActive(aGroups) && !AnyNotified(aGroups); }, 3000,
                           Skipped(aGroups), &m_nBad),
                  3000u);
        m_oClient.Take();
    }
    bool AnyNotified(const std::vector<unsigned>& aGroups)
    {
        return std::any_of(aGroups.begin(), aGroups.end(), [this](unsigned g) { return m_abGroupPresentNotified[g].load(); });
    }
    bool AnyActive(const std::vector<unsigned>& aGroups)
    {
        return std::any_of(aGroups.begin(), aGroups.end(), [this](unsigned g) { return m_abGroupActive[g].load(); });
    }
    /* the run after a change ended, and a while more: the groups stay out, the rest in OP with valid working counters */
    void ExpectLeftOut(const std::vector<unsigned>& aGroups)
    {
        EXPECT_LE(RunUntil([&] { return Settled() && m_oClient.Has(EC_NOTIFY_HC_TOPOCHGDONE); }, 3000, Skipped(aGroups), &m_nBad),
                  3000u);
        ExpectStayingOut(aGroups);
    }
    /* a while more: the groups stay out, the rest in OP with valid working counters */
    void ExpectStayingOut(const std::vector<unsigned>& aGroups)
    {
        RunUntil([] { return false; }, 200, Skipped(aGroups), &m_nBad);
        EXPECT_TRUE(WkcValid());
        for (unsigned nGroup : aGroups) {
            EXPECT_FALSE(m_abGroupActive[nGroup]) << "group " << nGroup;
            EXPECT_FALSE(GroupIn(nGroup, eEcatState_OP)) << "group " << nGroup;
        }
    }
    /* the group unplugged, its head given the identification wId and plugged again at its own place (new slaves set
     * to INIT, so that the group's slaves, still in OP from before the cable was pulled, leave the process data
     * unless the master takes them) */
    void ReplugWithIdentification(unsigned nGroup, EC_T_WORD wId)
    {
        const unsigned nHead = Members(nGroup)[0];
        EC_T_DWORD     dwOn  = 1;
        EC_T_IOCTLPARMS oParms = {(EC_T_BYTE*)&dwOn, sizeof(dwOn), nullptr, 0, nullptr};
        ASSERT_EQ(Api([&] { return If().IoControl(EC_IOCTL_SET_NEW_BUSSLAVES_TO_INIT, &oParms); }), EC_E_NOERROR);
        Unplug({nGroup});
        m_pRig->StopJobTask();
        m_pRig->pSegment->Slave(nHead).SetDeviceId(wId);
        m_pRig->StartJobTask();
        m_pRig->pSegment->SetCable(nHead, 0, true);
    }
    static bool HasDuplicate(const std::vector<HcClient::Entry>& a, EC_T_WORD wId)
    {
        return std::any_of(a.begin(), a.end(), [wId](const HcClient::Entry& e) {
            return (e.dwCode == EC_NOTIFY_SB_DUPLICATE_HC_NODE) && (e.dwValue == wId);
        });
    }
    /* the cable at the head's port 0 leads to nParent's port byPort */
    void PlugAt(unsigned nGroup, unsigned nParent, uint8_t byPort)
    {
        m_pRig->pSegment->Connect(nParent, byPort, Members(nGroup)[0], 0);
    }
    /* the group's head as the configuration has it (its place) */
    const EC_T_ENI_SLAVE& Head(unsigned nGroup) { return *m_pRig->oCfg.m_apoHotConnectGroup[nGroup - 1]->apGroupMember[0]; }
    /* the group the configuration places at a port of slave nParent (the generator numbers the groups in the
     * order a frame meets them, not in the layout's order) */
    unsigned GroupAt(unsigned nParent)
    {
        for (unsigned g = 1; g < C_nSampledGroups; g++) {
            if (Head(g).aoPreviousPort[0].wSlaveAddress == C_nFirstAddr + nParent) {
                return g;
            }
        }
        ADD_FAILURE() << "no group at slave " << nParent;
        return 1;
    }
    /* the group plugged where another one belongs */
    void PlugAtPlaceOf(unsigned nGroup, unsigned nOther)
    {
        const EC_T_SLAVE_PORT_DESC& oPlace = Head(nOther).aoPreviousPort[0];
        PlugAt(nGroup, oPlace.wSlaveAddress - C_nFirstAddr, (uint8_t)oPlace.wPortNumber);
    }

};

/* a place the group's previous ports do not name: the group's head is reported as a mismatch (the run's scan
 * takes the group in all the same), the rest runs on, and at its own port the group is back in OP */
TEST_F(IfHotConnectMisplugTest, AGroupPluggedAtTheWrongPortIsReported)
{
    Unplug({1});
    PlugAt(1, C_nJunction, 3); /* the junction's free port D instead of the line's end */
    EXPECT_LE(RunUntil([&] { return Settled() && m_oClient.Has(EC_NOTIFY_HC_TOPOCHGDONE); }, 3000, Members(1), &m_nBad), 3000u);
    std::vector<HcClient::Entry> a = m_oClient.Take();
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const HcClient::Entry& e) {
        return (e.dwCode == EC_NOTIFY_SB_MISMATCH) && (e.dwValue == C_wIdLineEnd);
    }));

    Unplug({1});
    PlugAt(1, C_nMandatory - 1, 1);
    ExpectBack({1});
    RecordProperty("wkc_bad_cycles", (int)m_nBad);
}

/* a group head answering the identification of another group that is present: reported as a duplicate
 * hot-connect node, the group stays out and the one that holds the identification stays in OP; answering its own
 * identification again, the group returns */
TEST_F(IfHotConnectMisplugTest, AGroupWithAnotherGroupsIdentificationStaysOut)
{
    const unsigned nGroup  = GroupAt(C_nJunction);
    const unsigned nHolder = GroupAt(C_nMandatory - 1);
    ReplugWithIdentification(nGroup, C_wIdLineEnd);
    ExpectLeftOut({nGroup});
    EXPECT_TRUE(HasDuplicate(m_oClient.Take(), C_wIdLineEnd));
    EXPECT_TRUE(GroupIn(nHolder, eEcatState_OP)) << "the group that holds the identification stays";

    ReplugWithIdentification(nGroup, C_wIdJunction);
    ExpectBack({nGroup});
}

/* the same in manual mode: the duplicate is reported while the run waits for the application; accepting the change
 * brings only groups that are present to the master's state, and a head that holds no configured slave of its own
 * makes its group no present one, so the group stays out after the accept too; with its own identification it is
 * found, waits in PREOP for the accept and then returns */
TEST_F(IfHotConnectMisplugTest, AGroupWithAnotherGroupsIdentificationStaysOutInManualModeAlsoWhenAccepted)
{
    const unsigned nGroup  = GroupAt(C_nJunction);
    const unsigned nHolder = GroupAt(C_nMandatory - 1);
    m_pRig->StopJobTask();
    const EC_T_DWORD dwModeRes = Master().SetHCMode(echm_manual);
    m_pRig->StartJobTask();
    ASSERT_EQ(dwModeRes, EC_E_NOERROR);

    ReplugWithIdentification(nGroup, C_wIdLineEnd);
    EXPECT_LE(RunUntil([&] { return Settled() && m_oClient.Has(EC_NOTIFY_SB_DUPLICATE_HC_NODE); }, 3000, Members(nGroup), &m_nBad),
              3000u);
    ExpectStayingOut({nGroup});
    EXPECT_TRUE(m_bWaitingForManualContinue) << "the change waits for the application";
    std::vector<HcClient::Entry> a = m_oClient.Take();
    EXPECT_TRUE(HasDuplicate(a, C_wIdLineEnd));
    EXPECT_FALSE(std::any_of(a.begin(), a.end(), [](const HcClient::Entry& e) { return e.dwCode == EC_NOTIFY_HC_DETECTADDGROUPS; }))
        << "the duplicate is no group that appeared";

    ASSERT_EQ(Api([this] { return If().HCAcceptTopoChange(); }), EC_E_NOERROR);
    EXPECT_LE(RunUntil([&] { return Settled() && !m_bWaitingForManualContinue && m_oClient.Has(EC_NOTIFY_HC_TOPOCHGDONE); }, 3000,
                       Members(nGroup), &m_nBad),
              3000u);
    ExpectStayingOut({nGroup});
    a = m_oClient.Take();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().dwCode, (EC_T_DWORD)EC_NOTIFY_HC_TOPOCHGDONE);
    EXPECT_EQ(a.back().dwValue, EC_E_NOERROR);
    EXPECT_TRUE(GroupIn(nHolder, eEcatState_OP)) << "the group that holds the identification stays";

    ReplugWithIdentification(nGroup, C_wIdJunction);
    EXPECT_LE(RunUntil([&] { return Settled() && m_abGroupPresentNotified[nGroup]; }, 3000, Members(nGroup), &m_nBad), 3000u);
    EXPECT_TRUE(m_bWaitingForManualContinue);
    EXPECT_TRUE(GroupIn(nGroup, eEcatState_PREOP)) << "found, not yet accepted";
    ASSERT_EQ(Api([this] { return If().HCAcceptTopoChange(); }), EC_E_NOERROR);
    ExpectBack({nGroup});
    RecordProperty("wkc_bad_cycles", (int)m_nBad);
}

/* two groups swapped: each is found by its own identification at the other's place, which is reported as a
 * mismatch while the rest runs on; back at their own places both return to OP. The two heads' links come up a few
 * cycles apart, so a DL-status read now and then meets the second while it walks the bus: the coupler's group,
 * which that read did not reach, must stay in OP all the same. */
TEST_F(IfHotConnectMisplugTest, TwoGroupsSwapped)
{
    const unsigned nLineEnd  = GroupAt(C_nMandatory - 1);
    const unsigned nJunction = GroupAt(C_nJunction);
    Unplug({nLineEnd, nJunction});
    PlugAtPlaceOf(nLineEnd, nJunction);
    PlugAtPlaceOf(nJunction, nLineEnd);
    EXPECT_LE(RunUntil([&] { return Settled() && m_oClient.Has(EC_NOTIFY_HC_TOPOCHGDONE); }, 3000,
                       Skipped({nLineEnd, nJunction}), &m_nBad),
              3000u);
    std::vector<HcClient::Entry> a = m_oClient.Take();
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const HcClient::Entry& e) { return e.dwCode == EC_NOTIFY_SB_MISMATCH; }));

    Unplug({nLineEnd, nJunction});
    PlugAtPlaceOf(nLineEnd, nLineEnd);
    PlugAtPlaceOf(nJunction, nJunction);
    ExpectBack({nLineEnd, nJunction});
    RecordProperty("wkc_bad_cycles", (int)m_nBad);
}

/* the misplug fixture on a bus of the case's size, with the case's frame loss */
class IfHotConnectRefusalTest : public IfHotConnectMisplugTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override { SetUpBus(HotConnectLayout(GetParam().nMandatory)); }
};

/* the scan of a hot-connect run cannot queue its datagrams: the run ends with its code within its time, the rest
 * stays in OP, and once the queue takes datagrams again the group comes back when plugged anew */
TEST_P(IfHotConnectRefusalTest, ARunWhoseScanCannotQueueEndsInItsTime)
{
    m_pRig->StopJobTask();
    SetLoss(GetParam().dwLossPpm);
    m_pRig->StartJobTask();
    Unplug({1});
    m_pRig->StopJobTask();
    /* short limits keep the run short */
    Master().m_FeatureField.dwSBTimeout          = 1000;
    Master().m_FeatureField.dwHCDetectionTimeout = 1000;
    const EC_T_DWORD dwLimitMs = Master().m_FeatureField.dwSBTimeout + Master().m_FeatureField.dwHCDetectionTimeout;
    m_bRefuseInScan = true;
    m_pRig->StartJobTask();
    m_pRig->pSegment->SetCable(Members(1)[0], 0, true);
    ASSERT_LE(RunUntil([&] { return m_bScanRefused.load(); }, 3000, Members(1), &m_nBad), 3000u);
    const unsigned nCycles =
        RunUntil([&] { return Settled() && m_oClient.Has(EC_NOTIFY_HC_TOPOCHGDONE); }, dwLimitMs + 100, Members(1), &m_nBad);
    EXPECT_LE(nCycles, dwLimitMs + 100);
    EXPECT_GT(m_pScanRefusal->Refused(), 0u);
    std::vector<HcClient::Entry> a = m_oClient.Take();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().dwCode, (EC_T_DWORD)EC_NOTIFY_HC_TOPOCHGDONE);
    EXPECT_NE(a.back().dwValue, EC_E_NOERROR);

    m_pRig->StopJobTask();
    m_bRefuseInScan = false;
    m_pScanRefusal.reset();
    m_pRig->StartJobTask();
    RunUntil([] { return false; }, 200, Members(1), &m_nBad); /* the rest stays in OP */
    Unplug({1});
    m_pRig->pSegment->SetCable(Members(1)[0], 0, true);
    ExpectBack({1});
}

/* 1 % of the frames lost each way on the large buses: more frames per cycle, so more of them lost */
INSTANTIATE_TEST_SUITE_P(Buses, IfHotConnectRefusalTest,
                         ::testing::Values(Case{"Of15", 1, echm_automatic, 0, C_nMandatory},
                                           Case{"LossyOf100", 1, echm_automatic, 10000, 100},
                                           Case{"LossyOfLargest", 1, echm_automatic, 10000, C_nLargestBus - C_nGroupSlaves}),
                         [](const ::testing::TestParamInfo<Case>& oInfo) { return std::string(oInfo.param.szName); });

/* A group unplugged and plugged again many times in a row, the cable back at a different moment of the run that
 * takes the group out each time (before the change is seen, while the run scans, after it ended): every replug is
 * taken, the group back in OP each time. */
class IfHotConnectReplugTest : public IfHotConnectMisplugTest
{
protected:
    void ReplugManyTimes(EC_T_DWORD dwLossPpm)
    {
        const unsigned nHead = Members(1)[0];
        m_pRig->StopJobTask();
        SetLoss(dwLossPpm);
        m_pRig->StartJobTask();
        for (unsigned n = 0; n < 20; n++) {
            SCOPED_TRACE(testing::Message() << "loss " << dwLossPpm << " replug " << n);
            m_pRig->pSegment->SetCable(nHead, 0, false);
            RunUntil([] { return false; }, 1 + n * 7, Members(1), &m_nBad);
            m_pRig->pSegment->SetCable(nHead, 0, true);
            ExpectBack({1});
            if (HasFailure()) {
                return;
            }
        }
    }
};

TEST_F(IfHotConnectReplugTest, EveryReplugOfManyInARowIsTaken)
{
    ReplugManyTimes(0);
}

/* 1 % of the frames lost each way: a scan whose write of the fixed addresses lost its reply must not wait for its
 * time-out */
TEST_F(IfHotConnectReplugTest, EveryReplugOfManyInARowIsTakenUnderFrameLoss)
{
    ReplugManyTimes(10000);
}

/* Groups the configuration has, unplugged before the first request for OP, with 1 % of the frames lost each way */
struct StartCase
{
    friend void PrintTo(const StartCase& c, std::ostream* pOs) { *pOs << c.szName; }
    const char*           szName;
    std::vector<unsigned> aAbsent; /* the groups 1..3 unplugged */
    unsigned              nMandatory;
};

class IfHotConnectStartTest : public IfHotConnectBusTest, public ::testing::WithParamInterface<StartCase>
{
protected:
    void SetUp() override { SetUpBus(HotConnectLayout(GetParam().nMandatory), false); }
};

/* the master's broadcast init commands on the way to PREOP count every slave the configuration has: the slaves that
 * are there reach OP without the groups that are not, a second client's request for OP at the same time too; each
 * group joins in OP when it is plugged, while the rest stays in OP; then the whole bus goes to INIT and to OP */
TEST_P(IfHotConnectStartTest, TheSlavesThereReachOpAndEachGroupJoinsWhenPlugged)
{
    const StartCase& c = GetParam();
    for (unsigned nGroup : c.aAbsent) {
        m_pRig->pSegment->SetCable(Members(nGroup)[0], 0, false);
    }
    m_pRig->StopJobTask();
    SetLoss(10000);
    m_pRig->StartJobTask();
    const EC_T_DWORD C_dwOpTimeoutMs = 30000;
    ApiTask          oSecond;
    oSecond.Post([this, C_dwOpTimeoutMs] { return If().SetMasterState(C_dwOpTimeoutMs, eEcatState_OP); });
    const EC_T_DWORD dwFirst  = Api([this, C_dwOpTimeoutMs] { return If().SetMasterState(C_dwOpTimeoutMs, eEcatState_OP); });
    const EC_T_DWORD dwSecond = oSecond.Wait();
    ASSERT_EQ(dwFirst, EC_E_NOERROR);
    ASSERT_EQ(dwSecond, EC_E_NOERROR);
    std::vector<unsigned> aAway = Skipped(c.aAbsent);
    RunUntil([&] { return Settled(); }, 3000, aAway, &m_nBad);
    EXPECT_TRUE(Settled());
    for (unsigned nGroup : c.aAbsent) {
        SCOPED_TRACE(nGroup);
        m_pRig->pSegment->SetCable(Members(nGroup)[0], 0, true);
        const std::vector<unsigned> aMembers = Members(nGroup);
        for (unsigned s : aMembers) {
            aAway.erase(std::find(aAway.begin(), aAway.end(), s));
        }
        std::vector<unsigned> aSkip = aAway;
        aSkip.insert(aSkip.end(), aMembers.begin(), aMembers.end());
        ExpectBack({nGroup}, aSkip);
    }
    EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
    EXPECT_EQ(Api([this, C_dwOpTimeoutMs] { return If().SetMasterState(C_dwOpTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    EXPECT_LE(RunUntil([&] { return Settled() && WkcValid(); }, 3000, {}, &m_nBad), 3000u);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, IfHotConnectStartTest,
    ::testing::Values(StartCase{"NoneAbsent", {}, C_nMandatory}, StartCase{"LineEndAbsent", {1}, C_nMandatory},
                      StartCase{"BehindJunctionAbsent", {3}, C_nMandatory},
                      StartCase{"AllAbsent", {1, 2, 3}, C_nMandatory},
                      StartCase{"CoeAtCouplerAndBehindJunctionAbsentOf100", {2, 3}, 100},
                      StartCase{"LineEndAbsentOfLargest", {1}, C_nLargestBus - C_nGroupSlaves}),
    [](const ::testing::TestParamInfo<StartCase>& oInfo) { return std::string(oInfo.param.szName); });

/* A group plugged in makes the slaves' AL-status word differ from the master's state in the same cycle as it
 * changes their count, which is taken as a change only a cycle later: the master reads the states again first. That
 * read meets the changed bus and gives way to the run that takes the group in, which joins in OP within the run's
 * time, not at the end of the read's own time-out (five seconds); the next group plugged in likewise. */
class IfHotConnectPlugTest : public IfHotConnectBusTest
{
protected:
    void SetUp() override { SetUpBus(HotConnectLayout(), false); }
};

TEST_F(IfHotConnectPlugTest, AGroupWhoseStatesAreReadFirstJoinsWithinTheRunsTime)
{
    const std::vector<unsigned> aGroups = {1, 3};
    for (unsigned nGroup : aGroups) {
        m_pRig->pSegment->SetCable(Members(nGroup)[0], 0, false);
    }
    ASSERT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    std::vector<unsigned> aAway = Skipped(aGroups);
    EXPECT_LE(RunUntil([&] { return Settled() && WkcValid(); }, 3000, aAway, &m_nBad), 3000u);
    for (unsigned nGroup : aGroups) {
        SCOPED_TRACE(nGroup);
        /* the read started (by an event of the slaves there), the group plugged in while it runs */
        m_pRig->StopJobTask();
        Master().m_bALStatusIRQ = EC_TRUE;
        m_pRig->StartJobTask();
        RunUntil([] { return false; }, 1, aAway, &m_nBad);
        m_pRig->pSegment->SetCable(Members(nGroup)[0], 0, true);
        /* a second client asks for OP meanwhile: answered once the change is dealt with */
        ApiTask oSecond;
        oSecond.Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
        ExpectBack({nGroup}, aAway);
        EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
        if (HasFailure()) {
            return;
        }
        for (unsigned s : Members(nGroup)) {
            aAway.erase(std::find(aAway.begin(), aAway.end(), s));
        }
    }
    /* the next call after it: the whole bus through INIT and back to OP */
    EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
    EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    EXPECT_LE(RunUntil([&] { return Settled() && WkcValid(); }, 3000, {}, &m_nBad), 3000u);
}
