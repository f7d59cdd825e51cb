/*
 * State requests of a DC bus while the link refuses every send or the master's
 * acyclic queue refuses every queueing, for a while or for longer than the
 * request may take: a refusal that ends in time leaves the request to
 * succeed; one that lasts ends it with its time-out, at its time-out. All on
 * the simulated time of the job task and the API task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "DriftingClocks.h"
#include "EcApi.h"
#include "EcError.h"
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

    /* a state request with nothing refused */
    EC_T_DWORD Request(EC_T_STATE eState)
    {
        m_pRig->StartJobTask();
        const EC_T_DWORD dwRes = m_pRig->oApi.Run([eState] { return ztSetMasterState(0, C_dwTimeoutMs, eState); });
        m_pRig->StopJobTask();
        return dwRes;
    }
    /* INIT to OP while eRefuser refuses for qwRefuseMs from the request on; the request's result and the time
     * it took on the API task */
    EC_T_DWORD RequestOpUnderRefusal(Refuser eRefuser, uint64_t qwRefuseMs, uint64_t* pqwTookMs)
    {
        std::unique_ptr<QueueRefusal> pKnob;
        if (eRefuser == Refuser::Queue) {
            pKnob.reset(new QueueRefusal(0, 0xFFFFFFFF, 0, 0));
        } else {
            S_bLinkRefuses = true;
        }
        /* the refusal ends on the job task, at its time */
        const uint64_t qwEndUs = HostTimeNowUs() + qwRefuseMs * 1000;
        QueueRefusal*  pLive   = pKnob.get();
        m_pRig->fnAfterCycle   = [qwEndUs, pLive](CQuorInterface&) {
            if (HostTimeNowUs() >= qwEndUs) {
                S_bLinkRefuses = false;
                if (pLive != nullptr) {
                    pLive->Stop();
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
    EC_T_LINK_DRV_DESC*                m_pDrv = nullptr;
};

} // namespace

TEST(IfStateRefusal, RequestToOpUnderRefusal)
{
    const struct
    {
        const char* szCase;
        Refuser     eRefuser;
        uint64_t    qwRefuseMs;
        EC_T_DWORD  dwResult;
    } aCases[] = {
        {"link refusing a while", Refuser::Link, 2500, EC_E_NOERROR},
        {"link refusing beyond the time-out", Refuser::Link, 60000, EC_E_TIMEOUT},
        {"queue refusing a while", Refuser::Queue, 2500, EC_E_NOERROR},
        {"queue refusing beyond the time-out", Refuser::Queue, 60000, EC_E_TIMEOUT},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        RefusedDcBus oBus;
        ASSERT_TRUE(oBus.Ready());
        ASSERT_EQ(oBus.Request(eEcatState_INIT), EC_E_NOERROR);
        uint64_t         qwTookMs = 0;
        const EC_T_DWORD dwRes    = oBus.RequestOpUnderRefusal(c.eRefuser, c.qwRefuseMs, &qwTookMs);
        EXPECT_EQ(dwRes, c.dwResult) << std::hex << dwRes << std::dec << " after " << qwTookMs << " ms";
        EXPECT_LE(qwTookMs, C_dwTimeoutMs + C_qwGraceMs);
        if (c.dwResult == EC_E_TIMEOUT) {
            EXPECT_GE(qwTookMs, C_dwTimeoutMs);
            /* nothing of the refusal is left behind */
            EXPECT_EQ(oBus.Request(eEcatState_OP), EC_E_NOERROR);
        }
    }
}
