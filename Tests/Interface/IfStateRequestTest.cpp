/*
 * State requests, orders and the job gate of a master instance, driven as an
 * application drives it: the embedded ENI's bus behind the emulated PRU-ICSS
 * port, a job task running the user jobs every 1 ms cycle and the API calls
 * on a task of their own, all in manual time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "EcError.h"
#include "EcNotification.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;

class IfStateRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig());
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_NE(m_pRig->pIf, nullptr);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
    }
    void TearDown() override { m_pRig.reset(); }

    CQuorInterface& If() { return *m_pRig->pIf; }
    /* the master's state, read while the job task, which writes it, is held */
    EC_T_STATE StateNow()
    {
        m_pRig->StopJobTask();
        const EC_T_STATE eState = If().GetMasterState();
        m_pRig->StartJobTask();
        return eState;
    }
    CZentrel&       Master() { return *m_pRig->pIf->m_oVelEcatDesc.poMaster; }
    EC_T_DWORD      Request(EC_T_DWORD dwTimeout, EC_T_STATE eState)
    {
        return m_pRig->oApi.Run([this, dwTimeout, eState] { return If().SetMasterState(dwTimeout, eState); });
    }
    /* orders of a pool that the state machine never takes while no job runs */
    EC_T_DWORD QueueOrders(EC_T_BOOL bAutoRelease, int nOrders, std::vector<EC_T_MCSM_ORDER*>* paOrders)
    {
        EC_T_DWORD dwRes = EC_E_NOERROR;
        for (int i = 0; (i < nOrders) && (dwRes == EC_E_NOERROR); i++) {
            EC_T_MCSM_ORDER* poOrder = nullptr;
            dwRes = If().McSmOrderAdd(eMcSmOrderType_REQ_MASTER_STATE, &poOrder, bAutoRelease, 1000, eEcatState_INIT,
                                      eEcatMcSmState_MASTER_INIT_DONE, nullptr);
            if ((dwRes == EC_E_NOERROR) && (paOrders != nullptr)) {
                paOrders->push_back(poOrder);
            }
        }
        return dwRes;
    }

    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(IfStateRequestTest, BlockingRequestsClimbToOpAndGoBackToInit)
{
    m_pRig->StartJobTask();
    const EC_T_STATE aeStates[] = {eEcatState_INIT, eEcatState_PREOP, eEcatState_SAFEOP, eEcatState_OP,
                                   eEcatState_INIT};
    for (EC_T_STATE eState : aeStates) {
        EXPECT_EQ(Request(C_dwStateTimeoutMs, eState), EC_E_NOERROR) << "state " << (int)eState;
        EXPECT_EQ(StateNow(), eState);
    }
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().WaitForOrder(nullptr, 0); }), EC_E_NOERROR)
        << "the machine is idle once the request is done";
}

TEST_F(IfStateRequestTest, NonBlockingStartReachesOpInTheFollowingCycles)
{
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().Start(EC_NOWAIT); }), EC_E_NOERROR);
    EXPECT_NE(If().GetMasterState(), eEcatState_OP) << "queued, not yet worked";
    m_pRig->StartJobTask();
    /* the machine is idle once the order is worked off */
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().WaitForOrder(nullptr, C_dwStateTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(StateNow(), eEcatState_OP);
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().Stop(C_dwStateTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(StateNow(), eEcatState_INIT);
}

TEST_F(IfStateRequestTest, StatesThatCannotBeRequestedAreRefusedWithTheirName)
{
    const struct
    {
        EC_T_STATE       eState;
        const EC_T_CHAR* szName;
    } aCases[] = {{eEcatState_BOOTSTRAP, "BOOTSTRAP"}, {eEcatState_UNKNOWN, "UNKNOWN"}, {(EC_T_STATE)5, "STATE INVALID"}};
    for (const auto& c : aCases) {
        EXPECT_EQ(Request(C_dwStateTimeoutMs, c.eState), EC_E_INVALIDPARM);
        EXPECT_TRUE(m_pRig->Logged(std::string("ecatSetMasterState(): invalid requested master state ") + c.szName))
            << c.szName;
    }
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().WaitForOrder(nullptr, 0); }), EC_E_NOERROR)
        << "nothing was queued";
}

TEST_F(IfStateRequestTest, ALowerRequestCancelsAWaitingHigherOne)
{
    ApiTask oSecond;
    {
        /* time moves only here, so that the first caller cannot reach its time-out before the second one queues */
        HostTimeDriverScope oDriver;
        m_pRig->oApi.Post([this] { return If().Start(C_dwStateTimeoutMs); });
        HostTimeAdvanceMs(5); /* queued, nothing runs the machine yet */
        oSecond.Post([this] { return If().Stop(C_dwStateTimeoutMs); });
        HostTimeAdvanceMs(5);
        m_pRig->StartJobTask();
    }
    EXPECT_EQ(m_pRig->oApi.Wait(), EC_E_CANCEL);
    EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
    EXPECT_EQ(StateNow(), eEcatState_INIT);
}

TEST_F(IfStateRequestTest, PoolExhaustionAndOrdersBackInThePool)
{
    /* no job task: nothing takes the orders */
    std::vector<EC_T_MCSM_ORDER*> aApi;
    EXPECT_EQ(QueueOrders(EC_FALSE, EC_MCSM_NUM_API_ORDERS, &aApi), EC_E_NOERROR);
    EXPECT_EQ(QueueOrders(EC_FALSE, 1, nullptr), EC_E_BUSY) << "a 21st waited-for order";
    EXPECT_EQ(QueueOrders(EC_TRUE, EC_MCSM_NUM_AUTORELEASE_ORDERS, nullptr), EC_E_NOERROR);
    EXPECT_EQ(QueueOrders(EC_TRUE, 1, nullptr), EC_E_BUSY) << "a 5th auto-release order";
    EXPECT_EQ(If().McSmOrderAdd(eMcSmOrderType_REQ_MASTER_STATE, nullptr, EC_FALSE, 0, eEcatState_INIT,
                                eEcatMcSmState_MASTER_INIT_DONE, nullptr),
              EC_E_INVALIDPARM)
        << "time-out 0";
    EC_T_BOOL bScan = EC_TRUE;
    EXPECT_EQ(If().IsBusScanScheduled(&bScan), EC_E_NOERROR);
    EXPECT_FALSE(bScan);

    m_pRig->StartJobTask();
    for (EC_T_MCSM_ORDER* poOrder : aApi) {
        EXPECT_EQ(m_pRig->oApi.Run([this, poOrder] { return If().WaitForOrder(poOrder, 5000); }), EC_E_NOERROR);
        If().m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().WaitForOrder(nullptr, 5000); }), EC_E_NOERROR);
    aApi.clear();
    EXPECT_EQ(QueueOrders(EC_FALSE, EC_MCSM_NUM_API_ORDERS, &aApi), EC_E_NOERROR) << "every order is back";
    EXPECT_EQ(QueueOrders(EC_TRUE, EC_MCSM_NUM_AUTORELEASE_ORDERS, nullptr), EC_E_NOERROR);
    for (EC_T_MCSM_ORDER* poOrder : aApi) {
        EXPECT_EQ(m_pRig->oApi.Run([this, poOrder] { return If().WaitForOrder(poOrder, 5000); }), EC_E_NOERROR);
        If().m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
}

TEST_F(IfStateRequestTest, ATimedOutOrderEndsOnceTheMachineRunsAndGoesBackToThePool)
{
    /* no job task: the caller gives up at its time-out and leaves its order to the machine */
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().SetMasterState(100, eEcatState_OP); }), EC_E_TIMEOUT);
    m_pRig->StartJobTask();
    InterfaceOnBusRig::LetTimePass(10);
    EXPECT_NE(StateNow(), eEcatState_OP);
    std::vector<EC_T_MCSM_ORDER*> aApi;
    EXPECT_EQ(QueueOrders(EC_FALSE, EC_MCSM_NUM_API_ORDERS, &aApi), EC_E_NOERROR) << "released";
    for (EC_T_MCSM_ORDER* poOrder : aApi) {
        EXPECT_EQ(m_pRig->oApi.Run([this, poOrder] { return If().WaitForOrder(poOrder, 5000); }), EC_E_NOERROR);
        If().m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
}

TEST_F(IfStateRequestTest, OrderTexts)
{
    EXPECT_STREQ(EcMcSmStateString(eEcatMcSmState_START_SLAVE_STATE), "START_SLAVE_STATE");
    EXPECT_STREQ(EcMcSmStateString((EC_T_MCSM_STATE)47), "XXX - MCSM STATE INVALID");
    EXPECT_STREQ(EcMcSmStateString(eEcatMcSmState_START_ACCCEPTTOPOCHANGE), "START_ACCCEPTTOPOCHANGE");
    EXPECT_STREQ(EcMcSmStateString(eEcatMcSmState_START_ALSTATUS_REFRESH), "REQ_ALSTATUS_REFRESH");
    EXPECT_STREQ(EcMcSmStateString(eEcatMcSmState_START_EXTENDED_CONFIG), "REQ_EXTENDED_CONFIG");
    EXPECT_STREQ(EcMcSmStateString(eEcatMcSmState_START_SLAVE_IDENTIFICATION), "REQ_SLAVE_IDENTIFICATION");
    EXPECT_STREQ(EcMcSmOrderString(eMcSmOrderType_REQ_SLAVE_STATE), "REQ_SLAVE_STATE");
    EXPECT_STREQ(EcMcSmOrderString((EC_T_MCSM_ORDER_TYPE)14), "XXX - MCSM ORDER TYPE INVALID");
}

/* an extension order that asks for nothing (no context, or none of its requests) is the machine's internal error */
TEST_F(IfStateRequestTest, AnExtensionOrderWithoutARequestEndsWithTheMachinesError)
{
    m_pRig->StartJobTask();
    EC_T_MCSM_ORDER_CTXT_CFG_EXT oExt;
    memset(&oExt, 0, sizeof(oExt));
    for (EC_T_MCSM_ORDER_CTXT_CFG_EXT* pExt : {(EC_T_MCSM_ORDER_CTXT_CFG_EXT*)nullptr, &oExt}) {
        EC_T_MCSM_ORDER*        poOrder = nullptr;
        EC_T_MCSM_ORDER_CONTEXT oCtx;
        memset(&oCtx, 0, sizeof(oCtx));
        oCtx.pConfigExtend = pExt;
        ASSERT_EQ(If().McSmOrderAdd(eMcSmOrderType_REQ_EXTENDED_CONFIG, &poOrder, EC_FALSE, 1000, eEcatState_UNKNOWN,
                                    eEcatMcSmState_UNKNOWN, &oCtx),
                  EC_E_NOERROR);
        EXPECT_EQ(m_pRig->oApi.Run([this, poOrder] { return If().WaitForOrder(poOrder, 5000); }), EC_E_MCSM_FATAL_ERROR)
            << (pExt != nullptr);
        If().m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().RescueScan(0); }), EC_E_INVALIDPARM);
}

/* the EEPROM operation goes through the accessor, which refuses one without a slave; the ordering client is told,
 * one that waits for the order is not */
TEST_F(IfStateRequestTest, AnEEPRomOrderTellsItsClientTheResult)
{
    struct Told
    {
        static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
        {
            if (dwCode == EC_NOTIFY_EEPROM_OPERATION) {
                EC_T_EEPROM_OPERATION_NTFY_DESC oDesc;
                memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
                static_cast<Told*>(pParms->pCallerData)->aResults.push_back(oDesc.dwTferId);
                static_cast<Told*>(pParms->pCallerData)->aResults.push_back(oDesc.dwResult);
            }
            return 0;
        }
        std::vector<EC_T_DWORD> aResults;
    } oTold;
    EC_T_REGISTERRESULTS oReg;
    ASSERT_EQ(m_pRig->oApi.Run([&] { return If().RegisterClient(&Told::Notify, &oTold, &oReg); }), EC_E_NOERROR);
    m_pRig->StartJobTask();
    for (EC_T_DWORD dwClient : {oReg.dwClntId, EC_MCSM_CLIENT_WAITING}) {
        EC_T_MCSM_ORDER*        poOrder = nullptr;
        EC_T_MCSM_ORDER_CONTEXT oCtx;
        memset(&oCtx, 0, sizeof(oCtx));
        oCtx.EEPRomOperation.eReqOperation = eEEPRomOp_Read;
        oCtx.EEPRomOperation.dwClientId    = dwClient;
        oCtx.EEPRomOperation.dwTferId      = 77;
        ASSERT_EQ(If().McSmOrderAdd(eMcSmOrderType_EEP_OPERATION, &poOrder, EC_FALSE, 1000, eEcatState_UNKNOWN,
                                    eEcatMcSmState_UNKNOWN, &oCtx),
                  EC_E_NOERROR);
        EXPECT_EQ(m_pRig->oApi.Run([this, poOrder] { return If().WaitForOrder(poOrder, 5000); }), EC_E_INVALIDPARM);
        If().m_oVelEcatDesc.McSmOrderRelease(poOrder);
    }
    m_pRig->StopJobTask();
    EXPECT_EQ(oTold.aResults, (std::vector<EC_T_DWORD>{77, EC_E_INVALIDPARM}));
}

TEST_F(IfStateRequestTest, AStopQueuedWithoutWaitBeforeTeardownLeavesNothing)
{
    m_pRig->StartJobTask();
    EXPECT_EQ(Request(C_dwStateTimeoutMs, eEcatState_PREOP), EC_E_NOERROR);
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().Start(EC_NOWAIT); }), EC_E_NOERROR);
    /* torn down while the order is listed: the job gate closes first, then the master goes */
    m_pRig.reset();
}

/* a bus event that comes back in every cycle (here a DL-status event) makes an internal order each time: the
 * application's request still gets its turn and reaches its state */
TEST_F(IfStateRequestTest, InternalOrdersRaisedInEveryCycleDoNotHoldAnApplicationsRequestBack)
{
    EXPECT_EQ(m_pRig->oApi.Run([this] { return If().Start(EC_NOWAIT); }), EC_E_NOERROR);
    HostTimeDriverScope oDriver;
    EC_T_USER_JOB_PARMS oParms;
    int                 nCycles = 0;
    for (; (nCycles < 5000) && (If().GetMasterState() != eEcatState_OP); nCycles++) {
        Master().m_bDLStatusIRQ = EC_TRUE;
        If().ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oParms, EC_FALSE);
        If().ExecJobPrivate(eUsrJob_SendAllCycFrames, &oParms, EC_FALSE);
        If().ExecJobPrivate(eUsrJob_MasterTimer, EC_NULL, EC_FALSE);
        If().ExecJobPrivate(eUsrJob_SendAcycFrames, &oParms, EC_FALSE);
        m_pRig->oEmu.Step();
        HostTimeAdvanceMs(1);
    }
    EXPECT_EQ(If().GetMasterState(), eEcatState_OP) << "after " << nCycles << " cycles";
    EXPECT_TRUE(m_pRig->Logged("McSm: DL Status interrupt detected")) << "the events were taken too";
}
