/*
 * State requests of a DC bus while the link refuses every send or the master's
 * acyclic queue refuses every queueing, from the request on or from the
 * clocks' set-up on, for a while or for longer than the request may take: a
 * refusal that ends in time leaves the request to succeed; one that lasts ends
 * it at its time-out with the time-out code (the clocks' own in their set-up).
 * All on the simulated time of the job task and the API task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "DriftingClocks.h"
#include "EcApi.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "QueueRefusal.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs = 40000;
/* what a waiting caller may take past its time-out: the grace it leaves the job task, and a cycle */
const uint64_t C_qwGraceMs = 101;

/* the link driver's sends, refused while the flag is set; the link stays up */
std::atomic<bool>  S_bLinkRefuses{false};
EC_T_LINK_DRV_DESC S_oLinkDrv;

EC_T_DWORD SendOrRefuse(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pFrame)
{
    return S_bLinkRefuses ? EC_E_SENDFAILED : S_oLinkDrv.pfEcLinkSendFrame(pvInstance, pFrame);
}

EC_T_DWORD SendAndFreeOrRefuse(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pFrame)
{
    return S_bLinkRefuses ? EC_E_SENDFAILED : S_oLinkDrv.pfEcLinkSendAndFreeFrame(pvInstance, pFrame);
}

enum class Refuser { Link, Queue };

/* a configured DC bus whose link driver's sends go through the refusal flag */
class RefusedDcBus
{
public:
    RefusedDcBus() : m_oEni(GenerateEni(8, false, true)), m_pRig(new InterfaceOnBusRig(0, true, &m_oEni, DriftingClocks))
    {
        if ((m_pRig->dwInitResult == EC_E_NOERROR) && (m_pRig->Configure() == EC_E_NOERROR)) {
            m_pDrv                           = m_pRig->pIf->m_oVelEcatDesc.poEcDevice->GetLinkDrvDesc();
            S_oLinkDrv                       = *m_pDrv;
            S_bLinkRefuses                   = false;
            m_pDrv->pfEcLinkSendFrame        = SendOrRefuse;
            m_pDrv->pfEcLinkSendAndFreeFrame = SendAndFreeOrRefuse;
        }
    }
    ~RefusedDcBus()
    {
        m_pRig->StopJobTask();
        if (m_pDrv != nullptr) {
            *m_pDrv = S_oLinkDrv;
        }
    }
    bool Ready() const { return m_pDrv != nullptr; }
    /* the last request met its refusal */
    bool Refused() const { return m_bRefused; }

    /* a state request with nothing refused */
    EC_T_DWORD Request(EC_T_STATE eState)
    {
        m_pRig->StartJobTask();
        const EC_T_DWORD dwRes = m_pRig->oApi.Run([eState] { return ztSetMasterState(0, C_dwTimeoutMs, eState); });
        m_pRig->StopJobTask();
        return dwRes;
    }
    /* INIT to OP while eRefuser refuses for qwRefuseMs, from the request on or (bFromClocks) from the start of the
     * clocks' set-up on; the request's result and the time it took on the API task */
    EC_T_DWORD RequestOpUnderRefusal(Refuser eRefuser, bool bFromClocks, uint64_t qwRefuseMs, uint64_t* pqwTookMs)
    {
        std::unique_ptr<QueueRefusal> pKnob;
        std::atomic<uint64_t>         qwEndUs{0};
        m_bRefused = false;
        auto                          fnStart = [&] {
            if (eRefuser == Refuser::Queue) {
                pKnob.reset(new QueueRefusal(0, 0xFFFFFFFF, 0, 0));
            } else {
                S_bLinkRefuses = true;
            }
            qwEndUs    = HostTimeNowUs() + qwRefuseMs * 1000;
            m_bRefused = true;
        };
        if (!bFromClocks) {
            fnStart();
        }
        /* on the job task: the refusal starts and ends at its time */
        m_pRig->fnAfterCycle = [&](CQuorInterface& oIf) {
            if ((qwEndUs == 0) &&
                (oIf.m_oVelEcatDesc.poMaster->m_eCurMasterLogicalState == EC_MASTER_STATE_WAIT_DC_I_P)) {
                fnStart();
            }
            if ((qwEndUs != 0) && (HostTimeNowUs() >= qwEndUs)) {
                S_bLinkRefuses = false;
                if (pKnob) {
                    pKnob->Stop();
                }
            }
        };
        m_pRig->StartJobTask();
        const EC_T_DWORD dwRes = m_pRig->oApi.Run([] { return ztSetMasterState(0, C_dwTimeoutMs, eEcatState_OP); });
        *pqwTookMs             = m_pRig->oApi.LastCallUs() / 1000;
        m_pRig->StopJobTask();
        m_pRig->fnAfterCycle = nullptr;
        S_bLinkRefuses       = false;
        return dwRes;
    }

private:
    std::string                        m_oEni;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    EC_T_LINK_DRV_DESC*                m_pDrv     = nullptr;
    std::atomic<bool>                  m_bRefused{false};
};

struct RefusalCase
{
    const char* szName;
    Refuser     eRefuser;
    bool        bFromClocks;
    uint64_t    qwRefuseMs;
    EC_T_DWORD  dwResult;
};

const RefusalCase C_aCases[] = {
    {"LinkAWhile", Refuser::Link, false, 2500, EC_E_NOERROR},
    {"LinkBeyondTheTimeout", Refuser::Link, false, 60000, EC_E_TIMEOUT},
    {"QueueAWhile", Refuser::Queue, false, 2500, EC_E_NOERROR},
    {"QueueBeyondTheTimeout", Refuser::Queue, false, 60000, EC_E_TIMEOUT},
    {"LinkAWhileInTheClocksSetUp", Refuser::Link, true, 2500, EC_E_NOERROR},
    /* a time-out in the clocks' set-up says so */
    {"LinkBeyondTheTimeoutFromTheClocksSetUpOn", Refuser::Link, true, 60000, EC_E_TIMEOUT_WAITING_FOR_DC},
    {"QueueAWhileInTheClocksSetUp", Refuser::Queue, true, 2500, EC_E_NOERROR},
    {"QueueBeyondTheTimeoutFromTheClocksSetUpOn", Refuser::Queue, true, 60000, EC_E_TIMEOUT_WAITING_FOR_DC},
};

class IfStateRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

} // namespace

TEST_P(IfStateRefusal, RequestFromInitToOp)
{
    const RefusalCase& c = GetParam();
    RefusedDcBus       oBus;
    ASSERT_TRUE(oBus.Ready());
    ASSERT_EQ(oBus.Request(eEcatState_INIT), EC_E_NOERROR);
    uint64_t         qwTookMs = 0;
    const EC_T_DWORD dwRes    = oBus.RequestOpUnderRefusal(c.eRefuser, c.bFromClocks, c.qwRefuseMs, &qwTookMs);
    EXPECT_TRUE(oBus.Refused());
    EXPECT_EQ(dwRes, c.dwResult) << std::hex << dwRes << std::dec << " after " << qwTookMs << " ms";
    EXPECT_LE(qwTookMs, C_dwTimeoutMs + C_qwGraceMs);
    if (c.dwResult != EC_E_NOERROR) {
        EXPECT_GE(qwTookMs, C_dwTimeoutMs);
        /* nothing of the refusal is left behind */
        EXPECT_EQ(oBus.Request(eEcatState_OP), EC_E_NOERROR);
    }
}

INSTANTIATE_TEST_SUITE_P(DcBus, IfStateRefusal, ::testing::ValuesIn(C_aCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.szName); });
