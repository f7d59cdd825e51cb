/*
 * Blocking calls whose answer the job task would bring, made while the job
 * task does not run: each returns with its time-out, counted on simulated
 * time, leaves nothing behind that writes into the caller's memory later, and
 * the master works on once the job task is back. A destruction of the instance
 * ends the calls in flight and returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ApiOnBusFixture.h"
#include "EcApi.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs = 1000;
/* what a waiter may take past its time-out: the state machine's own ending of an order it works, and a cycle */
const uint64_t C_qwLateMs = 150;
const EC_T_WORD C_wDigitalStation = 1003;

class ApiBlockingCallTest : public ApiOnBusFixture
{
protected:
    void SetUp() override
    {
        ApiOnBusFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Api([] { return ztSetMasterState(0, 15000, eEcatState_PREOP); }), EC_E_NOERROR);
    }


    EC_T_DWORD FreeApiOrders() const
    {
        return m_pRig->pIf->m_oVelEcatDesc.pFreeMcSmOrderFifoApi->GetCount();
    }
};

struct BlockingCall {
    const char*                 szName;
    std::function<EC_T_DWORD()> fnCall;
};

} // namespace

TEST_F(ApiBlockingCallTest, EachReturnsWithItsTimeoutWhileTheJobTaskIsStopped)
{
    const EC_T_DWORD dwDigital = ztGetSlaveId(0, C_wDigitalStation);
    const EC_T_DWORD dwFree    = FreeApiOrders();
    EC_T_BYTE        aby[2]    = {0};
    EC_T_WORD        aw[4]     = {0};
    EC_T_DWORD       dwNum     = 0;
    EC_T_WORD        wValue    = 0;
    EC_T_BOOL        bActive   = EC_FALSE;
    const std::vector<BlockingCall> aCalls = {
        {"ztSetMasterState", [] { return ztSetMasterState(0, C_dwTimeoutMs, eEcatState_SAFEOP); }},
        {"ztScanBus", [] { return ztScanBus(0, C_dwTimeoutMs); }},
        {"ztSetSlaveState", [&] { return ztSetSlaveState(0, dwDigital, eEcatState_INIT, C_dwTimeoutMs); }},
        {"ztReadSlaveRegister",
         [&] { return ztReadSlaveRegister(0, EC_TRUE, C_wDigitalStation, 0x0010, aby, 2, C_dwTimeoutMs); }},
        {"ztTferSingleRawCmd",
         [&] {
             return ztTferSingleRawCmd(0, 0, EC_CMD_TYPE_FPRD, ((EC_T_DWORD)C_wDigitalStation << 16) | 0x0010, aby, 2,
                                       C_dwTimeoutMs);
         }},
        {"ztReadSlaveEEPRom",
         [&] { return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0, aw, 4, &dwNum, C_dwTimeoutMs); }},
        {"ztActiveSlaveEEPRom",
         [&] { return ztActiveSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, &bActive, C_dwTimeoutMs); }},
        {"ztReadSlaveIdentification",
         [&] { return ztReadSlaveIdentification(0, EC_TRUE, C_wDigitalStation, 0x0012, &wValue, C_dwTimeoutMs); }},
    };
    m_pRig->StopJobTask();
    for (const BlockingCall& c : aCalls) {
        uint64_t qwTookMs = 0;
        EXPECT_EQ(TimedApi(c.fnCall, &qwTookMs), EC_E_TIMEOUT) << c.szName;
        EXPECT_GE(qwTookMs, C_dwTimeoutMs) << c.szName;
        EXPECT_LE(qwTookMs, C_dwTimeoutMs + C_qwLateMs) << c.szName;
    }

    /* the orders the callers left are cancelled and given back at the state machine's next run */
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(100);
    EXPECT_EQ(FreeApiOrders(), dwFree);
    EXPECT_EQ(Api([] { return ztSetMasterState(0, 15000, eEcatState_SAFEOP); }), EC_E_NOERROR);
    EXPECT_EQ(Api([&] { return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0, aw, 4, &dwNum, 5000); }),
              EC_E_NOERROR);
    EXPECT_EQ(dwNum, 4u);
}

TEST_F(ApiBlockingCallTest, AnEepromReadGivenUpMidwayWritesNothingIntoTheCallersBufferLater)
{
    /* the job task stops twice, waiting in its cycle until the test lets it go on: before the read is queued, so
     * that it starts late and runs past its caller's time-out, and once it is under way, so that its caller gives
     * up in the middle of it */
    EC_T_VOID*        apvGoOn[2] = {EcOsCreateEvent(), EcOsCreateEvent()};
    std::atomic<int>  nHeld{0};
    m_pRig->StopJobTask();
    m_pRig->fnAfterCycle = [&](CQuorInterface& oIf) {
        if ((nHeld == 0) || ((nHeld == 1) && (oIf.m_oVelEcatDesc.EMcSmCurrState == eEcatMcSmState_WAIT_EEPROMOP))) {
            const int nHold = nHeld++;
            EcOsWaitForEvent(apvGoOn[nHold], EC_WAITINFINITE);
        }
    };
    m_pRig->StartJobTask();
    HostWaitUntil([&] { return nHeld == 1; }, "job task held");
    const EC_T_DWORD       dwWords = 512;
    std::vector<EC_T_WORD> aw(dwWords, 0);
    EC_T_DWORD             dwNum = 0;
    {
        /* only the test moves time here, so that the read starts when the test says */
        HostTimeDriverScope oDriver;
        m_pRig->oApi.Post([&] {
            return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0, aw.data(), dwWords, &dwNum, C_dwTimeoutMs);
        });
        HostTimeAdvanceMs(C_dwTimeoutMs / 2);
        EcOsSetEvent(apvGoOn[0]);
        HostTimeAdvanceMs(20);
    }
    EXPECT_EQ(m_pRig->oApi.Wait(), EC_E_TIMEOUT);
    EXPECT_EQ(nHeld, 2) << "the read was under way";

    /* the caller's buffer is its own again: what the master reads from now on goes elsewhere */
    std::fill(aw.begin(), aw.end(), 0xA5A5);
    dwNum = 0x4711;
    EcOsSetEvent(apvGoOn[1]);
    InterfaceOnBusRig::LetTimePass(2 * C_dwTimeoutMs);
    EXPECT_EQ(aw, std::vector<EC_T_WORD>(dwWords, 0xA5A5));
    EXPECT_EQ(dwNum, 0x4711u);
    EXPECT_EQ(Api([&] { return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0, aw.data(), 4, &dwNum, 5000); }),
              EC_E_NOERROR);
    m_pRig->StopJobTask();
    m_pRig->fnAfterCycle = nullptr;
    for (EC_T_VOID* pvGoOn : apvGoOn) {
        OsDeleteEvent(pvGoOn);
    }
}

TEST_F(ApiBlockingCallTest, DestroyingTheInstanceEndsTheCallsInFlight)
{
    const EC_T_DWORD dwDigital = ztGetSlaveId(0, C_wDigitalStation);
    m_pRig->StopJobTask();
    EC_T_BYTE  aby[2] = {0};
    EC_T_WORD  aw[4]  = {0};
    EC_T_DWORD dwNum  = 0;
    /* far longer than the test lets time pass */
    const EC_T_DWORD         dwLong = 600000;
    std::vector<BlockingCall> aCalls = {
        {"ztSetMasterState", [dwLong] { return ztSetMasterState(0, dwLong, eEcatState_SAFEOP); }},
        {"ztSetSlaveState", [&] { return ztSetSlaveState(0, dwDigital, eEcatState_INIT, dwLong); }},
        {"ztTferSingleRawCmd",
         [&] {
             return ztTferSingleRawCmd(0, 0, EC_CMD_TYPE_FPRD, ((EC_T_DWORD)C_wDigitalStation << 16) | 0x0010, aby, 2,
                                       dwLong);
         }},
        {"ztReadSlaveEEPRom", [&] { return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0, aw, 4, &dwNum, dwLong); }},
    };
    std::vector<std::unique_ptr<ApiTask>> apTasks;
    for (const BlockingCall& c : aCalls) {
        apTasks.push_back(std::make_unique<ApiTask>());
        apTasks.back()->Post(c.fnCall);
    }
    InterfaceOnBusRig::LetTimePass(50);
    for (size_t i = 0; i < aCalls.size(); i++) {
        EXPECT_TRUE(apTasks[i]->Busy()) << aCalls[i].szName << " waits";
    }
    EXPECT_EQ(Api([] { return ztDeinitMaster(0); }), EC_E_NOERROR);
    m_pRig->pIf = nullptr;
    /* ended by the destruction, not by their time-outs */
    for (size_t i = 0; i < aCalls.size(); i++) {
        EXPECT_EQ(apTasks[i]->Wait(), EC_E_CANCEL) << aCalls[i].szName;
    }
}


/* every send of the link driver refused while its link stays up */
EC_T_DWORD RefuseSend(EC_T_PVOID, EC_T_LINK_FRAMEDESC*)
{
    return EC_E_SENDFAILED;
}

TEST_F(ApiBlockingCallTest, EepromCallsBehindATopologyChangeOfARefusingLinkReturnWithTheirTimeoutAndLeaveNothingToRun)
{
    const EC_T_DWORD  dwTimeoutMs = 5000;
    const uint64_t    qwCycleMs   = 1;
    std::atomic<bool> bTopologyChange{false};
    SimSlave*         pSim        = nullptr;
    for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
        if (m_pRig->pSegment->Slave(i).StationAddress() == C_wDigitalStation) {
            pSim = &m_pRig->pSegment->Slave(i);
        }
    }
    ASSERT_NE(pSim, nullptr);
    const EC_T_WORD wBefore = pSim->Sii().Word(0x90);
    m_pRig->StopJobTask();
    m_pRig->fnAfterCycle = [&](CQuorInterface& oIf) {
        const EC_T_MCSM_STATE eState = oIf.m_oVelEcatDesc.EMcSmCurrState;
        bTopologyChange = (eState == eEcatMcSmState_START_TOPOCHANGE) || (eState == eEcatMcSmState_WAIT_TOPOCHANGE);
    };
    EC_T_LINK_DRV_DESC*      pDrv = m_pRig->pIf->m_oVelEcatDesc.poEcDevice->GetLinkDrvDesc();
    const EC_T_LINK_DRV_DESC oDrv = *pDrv;
    pDrv->pfEcLinkSendFrame        = RefuseSend;
    pDrv->pfEcLinkSendAndFreeFrame = RefuseSend;
    m_pRig->StartJobTask();
    for (int i = 0; (i < 1000) && !bTopologyChange; i++) {
        InterfaceOnBusRig::LetTimePass(1);
    }
    ASSERT_TRUE(bTopologyChange) << "the frames lost start a topology change";

    EC_T_WORD        aw[4]   = {0};
    EC_T_DWORD       dwNum   = 0;
    const EC_T_WORD  wNew    = (EC_T_WORD)(wBefore + 1);
    const std::vector<BlockingCall> aCalls = {
        {"ztReadSlaveEEPRom",
         [&] { return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0, aw, 4, &dwNum, dwTimeoutMs); }},
        {"ztWriteSlaveEEPRom",
         [&] { return ztWriteSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0x90, (EC_T_WORD*)&wNew, 1, dwTimeoutMs); }},
    };
    for (const BlockingCall& c : aCalls) {
        ASSERT_TRUE(bTopologyChange) << c.szName << " is queued behind the topology change";
        uint64_t qwTookMs = 0;
        EXPECT_NE(TimedApi(c.fnCall, &qwTookMs), EC_E_NOERROR) << c.szName;
        EXPECT_LE(qwTookMs, dwTimeoutMs + qwCycleMs) << c.szName;
    }

    /* the link takes frames again: what the calls reported failed is not done later */
    m_pRig->StopJobTask();
    *pDrv                = oDrv;
    m_pRig->fnAfterCycle = nullptr;
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(2 * dwTimeoutMs);
    EXPECT_EQ(pSim->Sii().Word(0x90), wBefore) << "the write reported failed";
    EXPECT_EQ(Api([&] { return ztReadSlaveEEPRom(0, EC_TRUE, C_wDigitalStation, 0x90, aw, 1, &dwNum, dwTimeoutMs); }),
              EC_E_NOERROR);
    EXPECT_EQ(aw[0], wBefore);
}
