/*
 * A broken ring of 100 slaves whose halves answer on their own lines: a copy
 * lost on one line now and then, even on several cycles in a row, leaves the
 * other half's frame to go on alone; its AL-status read holds that half's
 * slaves only and is no count of the bus, so no topology change is taken. A
 * half that falls silent for good behind a link that stays up (the cable
 * after a media converter cut) is a change: its slaves are reported absent,
 * the other half stays in OP, and all go back to OP when it answers again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "RedRingRig.h"
#include "SimSegment.h"

namespace {

const unsigned   C_nSlaves          = 100;
const size_t     C_nBreak           = C_nSlaves / 2; /* the cable before this slave is pulled */
const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const uint8_t    C_byRedPort        = 1; /* the last slave's port towards the master's redundancy port */

class IfRedRingLossTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        /* a hundred slaves brought up in one call under a sanitizer on a busy machine */
        HostWatchdogSetLimitMs(120000);
        m_oEni = GenerateEni(C_nSlaves);
        m_pRing.reset(new RedRingRig(&m_oEni, C_nSlaves + 16));
        ASSERT_EQ(m_pRing->oRig.dwInitResult, EC_E_NOERROR);
        m_fnRigSample = m_pRing->oRig.fnAfterCycle;
        ASSERT_EQ(m_pRing->ToOp(C_dwStateTimeoutMs), EC_E_NOERROR);
        m_pRing->SetCable(C_nBreak, 0, false);
        ASSERT_LE(m_pRing->CyclesUntil([this] { return m_pRing->LineBreak() && (m_pRing->SlavesOnMain() == C_nBreak); }, 2000),
                  2000u);
        /* the change the break raised is dealt with */
        m_pRing->Cycles(500);
        ASSERT_EQ(m_pRing->SlavesOnRed(), C_nSlaves - C_nBreak);
        ASSERT_TRUE(m_pRing->EverySlaveIn((EC_T_WORD)eEcatState_OP));
    }
    void TearDown() override { m_pRing.reset(); }

    CZentrel& Master() { return *m_pRing->oRig.pIf->m_oVelEcatDesc.poMaster; }
    size_t    Changes()
    {
        std::lock_guard<std::mutex> oGuard(m_pRing->oRig.oLogLock);
        size_t                      n = 0;
        for (const std::string& oLine : m_pRing->oRig.aLog) {
            n += (oLine.find("SetTopologyChanged()") != std::string::npos) ? 1 : 0;
        }
        return n;
    }
    /* fnCycle runs on the job task after every cycle from now on (in place of the one given before), with the
     * cycles counted from 1, so that a fault starts and ends at the same cycle on any machine; the fewest slaves
     * counted on either line so far */
    void OnEachCycle(std::function<void(CZentrel&, uint32_t)> fnCycle)
    {
        m_pRing->Held([&] {
            m_dwCycle  = 0;
            m_wFewest  = 0xFFFF;
            m_pRing->oRig.fnAfterCycle = [this, fnCycle](CQuorInterface& oIf) {
                m_fnRigSample(oIf);
                CZentrel& oMaster = *oIf.m_oVelEcatDesc.poMaster;
                m_wFewest = std::min({m_wFewest.load(), oMaster.m_wRedNumSlavesOnMain, oMaster.m_wRedNumSlavesOnRed});
                fnCycle(oMaster, ++m_dwCycle);
            };
        });
    }
    void UntilCycle(uint32_t dwCycle)
    {
        HostWaitUntil([this, dwCycle] { return m_dwCycle.load() >= dwCycle; }, "cycles passing");
    }
    /* the redundancy side's slaves silent behind a link that stays up (true), or answering again */
    void SilenceRedHalf(bool bSilent) { m_pRing->oRig.pSegment->SetPortSwallow(C_nSlaves - 1, C_byRedPort, bSilent); }
    void SetLoss(EC_T_DWORD dwPpm)
    {
        for (CEcDeviceBase* pDevice : {static_cast<CEcDeviceBase*>(m_pRing->oRig.pIf->m_oVelEcatDesc.poEcDevice),
                                       static_cast<CEcDeviceBase*>(m_pRing->oRig.pIf->m_oVelEcatDesc.poEcRedDevice)}) {
            pDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwPpm, 0, 0);
            pDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwPpm, 0, 0);
        }
    }
    bool Present(EC_T_DWORD dwFirst, EC_T_DWORD dwEnd, bool bPresent)
    {
        bool bAll = true;
        for (EC_T_DWORD dwId = dwFirst; dwId < dwEnd; dwId++) {
            EC_T_BOOL b = !bPresent;
            bAll        = bAll && (m_pRing->oRig.pIf->IsSlavePresent(dwId, &b) == EC_E_NOERROR) && ((b != EC_FALSE) == bPresent);
        }
        return bAll;
    }
    bool InOp(size_t nFirst, size_t nEnd)
    {
        bool bAll = true;
        m_pRing->Held([&] {
            for (size_t n = nFirst; n < nEnd; n++) {
                bAll = bAll && ((m_pRing->oRig.pSegment->Slave(n).AlStatus() & 0x0F) == eEcatState_OP);
            }
        });
        return bAll;
    }
    EC_T_DWORD RequestOp()
    {
        return m_pRing->oRig.oApi.Run([this] { return m_pRing->oRig.pIf->SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
    }

    std::string                 m_oEni;
    std::unique_ptr<RedRingRig> m_pRing;
    std::function<void(CQuorInterface&)> m_fnRigSample; /* the ring rig's own sampling after each cycle */
    std::atomic<uint32_t>       m_dwCycle{0};
    std::atomic<EC_T_WORD>      m_wFewest{0xFFFF};
};

} // namespace

/* one half's copies lost: at random (a fifth of the frames on each line, each way, for 10 s) or every one on 30
 * cycles in a row; no change is taken, each line keeps its count, every slave stays in OP, and a state request
 * afterwards succeeds */
TEST_F(IfRedRingLossTest, AHalfsCopiesLostForAWhileAreNoChange)
{
    struct Case
    {
        const char* szName;
        EC_T_DWORD  dwLossPpm;
        uint32_t    dwSilentCycles;
        uint32_t    dwCycles;
    };
    const Case aCases[] = {
        {"the redundancy half silent for 30 cycles", 0, 30, 300},
        {"a fifth of the frames lost at random", 200000, 0, 10000},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const size_t nBefore = Changes();
        OnEachCycle([this, c](CZentrel&, uint32_t dwCycle) {
            if (dwCycle == 1) {
                srand(7);
                SetLoss(c.dwLossPpm);
                SilenceRedHalf(c.dwSilentCycles != 0);
            } else if (dwCycle == c.dwSilentCycles + 1) {
                SilenceRedHalf(false);
            }
            if (dwCycle == c.dwCycles) {
                SetLoss(0);
            }
        });
        UntilCycle(c.dwCycles + 100);
        EXPECT_EQ(Changes() - nBefore, 0u) << "a half's count taken as the bus's";
        EXPECT_EQ(m_wFewest.load(), (EC_T_WORD)C_nBreak) << "a line's count from the other line's frame";
        EXPECT_TRUE(m_pRing->LineBreak());
        EXPECT_TRUE(m_pRing->EverySlaveIn((EC_T_WORD)eEcatState_OP));
        EXPECT_EQ(RequestOp(), EC_E_NOERROR);
    }
}

/* the redundancy half silent for good: within a second its slaves are reported absent while the main half stays
 * in OP; once it answers again, a state request brings every slave back to OP */
TEST_F(IfRedRingLossTest, AHalfSilentForGoodIsFoundAndComesBack)
{
    std::atomic<uint32_t> dwAbsentAt{0};
    OnEachCycle([&](CZentrel& oMaster, uint32_t dwCycle) {
        if (dwCycle == 1) {
            SilenceRedHalf(true);
        }
        bool bGone = (dwAbsentAt == 0);
        for (EC_T_DWORD i = 0; bGone && (i < (EC_T_DWORD)oMaster.m_nCfgSlaveCount); i++) {
            bGone = ((oMaster.m_ppEcSlave[i]->m_ePresenceOnBus == ePRESENT) == (i < C_nBreak));
        }
        dwAbsentAt = bGone ? dwCycle : dwAbsentAt.load();
    });
    UntilCycle(1000);
    EXPECT_NE(dwAbsentAt.load(), 0u) << "the silent half reported absent within a second";
    EXPECT_TRUE(Present(0, C_nBreak, true));
    EXPECT_TRUE(Present(C_nBreak, C_nSlaves, false));
    EXPECT_TRUE(InOp(0, C_nBreak)) << "the half that answers goes on";

    m_pRing->Held([this] { SilenceRedHalf(false); });
    m_pRing->Cycles(1000);
    EXPECT_EQ(RequestOp(), EC_E_NOERROR);
    EXPECT_TRUE(Present(0, C_nSlaves, true));
    EXPECT_TRUE(m_pRing->EverySlaveIn((EC_T_WORD)eEcatState_OP));
    EXPECT_EQ(m_pRing->SlavesOnRed(), C_nSlaves - C_nBreak);
}
