/* Slaves of the embedded ENI driven through their transitions on the mirrored bus */
#include "SlaveRigs.h"

#include "EcNotification.h"
#include "SimEniNetwork.h"

namespace {

const EC_T_WORD C_wCoupler = 1001; /* the EK1100 of the embedded ENI */

Dgram Wr(EC_T_WORD wAdo, std::vector<EC_T_BYTE> aData)
{
    return Dgram{EC_CMD_TYPE_FPWR, C_wCoupler, wAdo, std::move(aData)};
}
Dgram Rd(EC_T_WORD wAdo)
{
    return Dgram{EC_CMD_TYPE_FPRD, C_wCoupler, wAdo, {0, 0}};
}

/* what went to the coupler, the event-mask writes apart */
std::vector<Dgram> InitCmdsTo(const SlaveBusRig& r, size_t nFrom)
{
    std::vector<Dgram> aAll = r.SentTo(C_wCoupler, nFrom), aOut;
    for (const Dgram& d : aAll) {
        if (d.wAdo != 0x0200) {
            aOut.push_back(d);
        }
    }
    return aOut;
}

} // namespace

TEST(SlaveBus, EmbeddedEniGoesToOpAndBackWithEachTransitionsCommandsInOrder)
{
    SlaveBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CZentrel& m = *r.pMaster;

    size_t nFrom = r.pTap->m_aSent.size();
    r.Request(eEcatState_OP);
    /* the master holds one count of the WKC error mask, and each slave one while it changes */
    EXPECT_EQ(1u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    for (int i = 0; (i < 50) && (m.m_eCurMasterLogicalState != EC_MASTER_STATE_WAIT_SLAVE_I_P); i++) {
        r.Job();
    }
    ASSERT_EQ(EC_MASTER_STATE_WAIT_SLAVE_I_P, m.m_eCurMasterLogicalState);
    EXPECT_EQ(m.m_nCfgSlaveCount + 1, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EC_T_DWORD dwJobs = r.Drive(500);
    EXPECT_LT(dwJobs, 500u);
    EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(eEcatState_OP, m.m_wCurMasterDeviceState);
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(eEcatState_OP, r.At(i)->m_wCurrStateMachDevState);
        EXPECT_EQ(eEcatState_OP, r.pSegment->Slave(i).AlStatus());
        EXPECT_TRUE(r.At(i)->m_bStateMachineStable);
        EXPECT_FALSE(r.At(i)->m_bInitCmdFailedError);
        EXPECT_FALSE(r.At(i)->AreInitCmdsActive());
        /* AL status events are on again after the transitions */
        EXPECT_EQ(0x0008, r.At(i)->m_pBusSlave->m_wEcatEventMask & 0x0008);
    }
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    /* the coupler's commands of INIT to PREOP (its station address write is the scan's), PREOP to SAFEOP and
     * SAFEOP to OP, as the ENI lists them */
    const std::vector<Dgram> aUp = {
        Rd(0x0130), Wr(0x0981, {0x00}), Rd(0x0134), Wr(0x0120, {0x02, 0x00}), Rd(0x0130),
        Wr(0x0400, {0xC2, 0x09}), Wr(0x0410, {0xE8, 0x03}), Wr(0x0420, {0xE8, 0x03}), Wr(0x0120, {0x04, 0x00}), Rd(0x0130),
        Wr(0x0400, {0xC2, 0x09}), Wr(0x0410, {0xE8, 0x03}), Wr(0x0420, {0xE8, 0x03}), Wr(0x0120, {0x08, 0x00}), Rd(0x0130),
    };
    EXPECT_EQ(aUp, InitCmdsTo(r, nFrom));

    nFrom = r.pTap->m_aSent.size();
    r.Request(eEcatState_INIT);
    EXPECT_LT(r.Drive(500), 500u);
    EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
    EXPECT_EQ(eEcatState_INIT, m.m_wCurMasterDeviceState);
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(eEcatState_INIT, r.At(i)->m_wCurrStateMachDevState);
        EXPECT_EQ(eEcatState_INIT, r.pSegment->Slave(i).AlStatus());
        EXPECT_TRUE(r.At(i)->m_bStateMachineStable);
    }
    const std::vector<Dgram> aDown = {Wr(0x0120, {0x01, 0x00}), Rd(0x0130)};
    EXPECT_EQ(aDown, InitCmdsTo(r, nFrom));
    EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR));
}

TEST(SlaveBus, SlaveRefusingAStateFailsItsTransitionAndTheOthersGoOn)
{
    struct Case
    {
        EC_T_WORD wRefused, wAlCode, wStaysIn;
        size_t    nTries; /* each later transition of the master asks the slave again */
    };
    const Case aCases[] = {{eEcatState_PREOP, 0x0016, eEcatState_INIT, 3},
                           {eEcatState_SAFEOP, 0x001E, eEcatState_PREOP, 2},
                           {eEcatState_OP, 0x001D, eEcatState_SAFEOP, 1}};
    /* the EL4132: a slave with its own controller (the terminals in device emulation take any state) */
    const size_t C_nRefusing = 5;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wRefused);
        MasterOnBusOptions o;
        o.fnVary = [&](SimEniNetwork& n) { n.RefuseState(C_nRefusing, c.wRefused, c.wAlCode); };
        /* the master goes on without a slave that stays behind */
        o.fnFeatures = [](EC_T_INTFEATUREFIELD_DESC& f) { f.bAllSlavesMustReachState = EC_FALSE; };
        SlaveBusRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        r.Request(eEcatState_OP);
        EXPECT_LT(r.Drive(500), 500u);
        EXPECT_EQ(EC_E_NOERROR, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(eEcatState_OP, r.pMaster->m_wCurMasterDeviceState);
        for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
            CEcSlave* pSlave = r.At(i);
            if (i != C_nRefusing) {
                EXPECT_EQ(eEcatState_OP, pSlave->m_wCurrStateMachDevState) << i;
                continue;
            }
            EXPECT_EQ(c.wStaysIn, pSlave->m_wCurrStateMachDevState);
            EXPECT_EQ(c.wStaysIn, pSlave->m_wReqStateMachDevState);
            EXPECT_TRUE(pSlave->m_bInitCmdFailedError);
            EXPECT_TRUE(pSlave->m_bStateMachineStable);
            EXPECT_EQ(eStateMachRes_Error, pSlave->SlaveStateMachine());
            EXPECT_EQ(DEVICE_STATE_ERROR | c.wStaysIn, pSlave->m_pBusSlave->m_wAlStatus);
        }
        /* the ENI reads the AL status alone: the code is left to the master's AL status refresh */
        EXPECT_TRUE(r.pMaster->m_bSlaveErrorDetected);
        ASSERT_EQ(c.nTries, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
        EXPECT_EQ(c.nTries, r.oSink.Count(EC_NOTIFY_SLAVE_UNEXPECTED_STATE));
        const EC_T_ERROR_NOTIFICATION_DESC* pErr =
            (const EC_T_ERROR_NOTIFICATION_DESC*)r.oSink.Last(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR)->aPayload.data();
        EXPECT_EQ(eInitCmdErr_FAILED, pErr->desc.InitCmdErrDesc.EErrorType);
        EXPECT_EQ(r.At(C_nRefusing)->m_wFixedAddr, pErr->desc.InitCmdErrDesc.SlaveProp.wStationAddress);
        EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);

        /* a new request clears the failure and runs again */
        r.At(C_nRefusing)->RequestSmState(c.wStaysIn);
        EXPECT_FALSE(r.At(C_nRefusing)->m_bInitCmdFailedError);
        EXPECT_LT(r.Drive(50), 50u);
        EXPECT_EQ(eStateMachRes_Done, r.At(C_nRefusing)->SlaveStateMachine());
    }
}

TEST(SlaveBus, SlaveGoneDuringATransitionIsStableAtOnce)
{
    SlaveBusRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcSlave* pSlave = r.At(1);
    pSlave->RequestSmState(eEcatState_PREOP);
    r.Job();
    EXPECT_EQ(eStateMachRes_Pending, pSlave->SlaveStateMachine());
    ASSERT_TRUE(pSlave->AreInitCmdsActive());
    EXPECT_EQ(1u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);

    pSlave->SetSlavePresence(EC_FALSE);
    EXPECT_TRUE(pSlave->m_bStateMachineStable);
    EXPECT_FALSE(pSlave->AreInitCmdsActive());
    EXPECT_EQ(1, pSlave->m_wAutoIncAddr);
    EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
    EXPECT_EQ(eStateMachRes_Done, pSlave->SlaveStateMachine());
    /* the reply of the command in flight finds nothing to carry on */
    r.Jobs(3);
    EXPECT_TRUE(r.Logged("CEcSlave::ProcessCmdResult() Term 2 (EL2004): unprocessed dwInvokeId (0x1)"));
    EXPECT_FALSE(pSlave->AreInitCmdsActive());
}

TEST(SlaveBus, SlowTransitionIsWaitedForAndOneNeverAnsweredTimesOut)
{
    struct Case
    {
        EC_T_WORD  wState;
        uint32_t   dwUs;
        EC_T_WORD  wReached;
        EC_T_DWORD dwMinJobs;
        EC_T_WORD  wOthersIn; /* a slave that fails its transition stops the master's change there */
        EC_T_DWORD dwResult;
    };
    /* the EL4132 (with its own controller) answers SAFEOP 40 ms late, or never answers PREOP: its check of
     * PREOP gives up after 3 tries of 5 s */
    const Case aCases[] = {{eEcatState_SAFEOP, 40000, eEcatState_OP, 40, eEcatState_OP, EC_E_NOERROR},
                           {eEcatState_PREOP, SimSlaveConfig::kAlNeverAnswers, eEcatState_INIT, 15000, eEcatState_PREOP,
                            EC_E_SLAVE_ERROR}};
    const size_t C_nSlow = 5;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wState);
        MasterOnBusOptions o;
        o.fnVary = [&](SimEniNetwork& n) { n.AnswerLate(C_nSlow, c.wState, c.dwUs); };
        SlaveBusRig r(o);
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        r.Request(eEcatState_OP);
        EC_T_DWORD dwJobs = r.Drive(16000);
        EXPECT_LT(dwJobs, 16000u);
        EXPECT_GE(dwJobs, c.dwMinJobs);
        CEcSlave* pSlow = r.At(C_nSlow);
        EXPECT_EQ(c.wReached, pSlow->m_wCurrStateMachDevState);
        EXPECT_TRUE(pSlow->m_bStateMachineStable);
        EXPECT_EQ(c.wReached != eEcatState_OP, pSlow->m_bInitCmdFailedError != EC_FALSE);
        EXPECT_EQ(c.wOthersIn, r.At(0)->m_wCurrStateMachDevState);
        EXPECT_EQ(c.dwResult, r.pMaster->m_dwMasterStateMachineResult);
        EXPECT_EQ(c.wReached, r.pMaster->m_wCurMasterDeviceState);
        EXPECT_EQ(0u, r.pMaster->m_dwCycCmdWkcErrorNotifyMaskedCnt);
        EXPECT_EQ((c.wReached == eEcatState_OP) ? 0u : 2u, r.oSink.Count(EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR));
    }
}
