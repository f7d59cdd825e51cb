/*
 * Slave queries and slave switches of a master instance on the embedded ENI's
 * bus. Queries read what the job task writes, so they run while it is held.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EcError.h"
#include "InterfaceOnBusRig.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_DWORD C_dwNoId           = 0xFFFFFFFF;

class IfSlavesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig());
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_NE(m_pRig->pIf, nullptr);
    }
    void TearDown() override { m_pRig.reset(); }

    CQuorInterface& If() { return *m_pRig->pIf; }
    /* configured and at the state, the job task then held */
    void ConfigureTo(EC_T_STATE eState)
    {
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        m_pRig->StartJobTask();
        ASSERT_EQ(m_pRig->oApi.Run([this, eState] { return If().SetMasterState(C_dwStateTimeoutMs, eState); }),
                  EC_E_NOERROR);
        m_pRig->StopJobTask();
    }
    /* lets the job task run through ms of manual time */
    void RunJobs(uint64_t ms)
    {
        m_pRig->StartJobTask();
        InterfaceOnBusRig::LetTimePass(ms);
        m_pRig->StopJobTask();
    }
    /* the requested state the query answers and the state the slave's state machine reached, in the high
     * byte (the answered current state is the bus slave's AL status, which only a status refresh renews) */
    EC_T_DWORD States(EC_T_DWORD dwSlaveId)
    {
        EC_T_WORD wCurr = 0;
        EC_T_WORD wReq  = 0;
        EXPECT_EQ(If().GetSlaveState(dwSlaveId, &wCurr, &wReq), EC_E_NOERROR);
        const CEcSlave* pSlave = If().m_oVelEcatDesc.poMaster->m_ppEcSlave[dwSlaveId];
        EXPECT_TRUE(pSlave->m_bStateMachineStable);
        return ((EC_T_DWORD)pSlave->m_wCurrStateMachDevState << 8) | wReq;
    }

    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(IfSlavesTest, EveryConfiguredSlaveAnswersWithItsAddressStateAndPresence)
{
    ConfigureTo(eEcatState_PREOP);
    const EC_T_DWORD dwCount = If().GetNumConfiguredSlaves();
    ASSERT_GT(dwCount, 0u);
    EXPECT_EQ(If().GetNumConnectedSlaves(), dwCount) << "the simulated bus mirrors the ENI";
    EXPECT_EQ(If().GetNumConnectedSlavesMain(), dwCount) << "without cable redundancy the scan count";
    EXPECT_EQ(If().GetNumConnectedSlavesRed(), 0u);
    for (EC_T_DWORD dwId = 0; dwId < dwCount; dwId++) {
        SCOPED_TRACE(dwId);
        EC_T_WORD wAddr = 0;
        ASSERT_EQ(If().GetSlaveFixedAddr(dwId, &wAddr), EC_E_NOERROR);
        EXPECT_NE(wAddr, 0);
        EXPECT_EQ(If().GetSlaveId(wAddr), dwId);
        EC_T_BOOL bPresent = EC_FALSE;
        EXPECT_EQ(If().IsSlavePresent(dwId, &bPresent), EC_E_NOERROR);
        EXPECT_TRUE(bPresent);
        EC_T_WORD wCurr = 0;
        EC_T_WORD wReq  = 0;
        EXPECT_EQ(If().GetSlaveState(dwId, &wCurr, &wReq), EC_E_NOERROR);
        EXPECT_EQ(wCurr, (EC_T_WORD)eEcatState_PREOP);
        EXPECT_EQ(wReq, (EC_T_WORD)eEcatState_PREOP);
        EC_T_SLAVE_PROP oProp = {};
        EXPECT_TRUE(If().GetSlaveProp(dwId, &oProp));
        EXPECT_EQ(oProp.wStationAddress, wAddr);
        EC_T_WORD wPorts = 0;
        EXPECT_EQ(If().GetSlavePortState(dwId, &wPorts), EC_E_NOERROR);
        EXPECT_NE(wPorts & 0x1, 0) << "port 0 connected towards the master";
        EC_T_SLVSTATISTICS_DESC oStats = {};
        EXPECT_EQ(If().GetSlaveStatistics(dwId, &oStats), EC_E_NOERROR);
    }
    EC_T_BOOL bKnown = EC_FALSE;
    EXPECT_EQ(If().IsTopologyKnown(&bKnown), EC_E_NOERROR);
    EXPECT_TRUE(bKnown);
    EC_T_BOOL bChanged = EC_TRUE;
    EXPECT_EQ(If().IsTopologyChangeDetected(&bChanged), EC_E_NOERROR);
    EXPECT_FALSE(bChanged);
}

TEST_F(IfSlavesTest, InvalidIdsNullPointersAndUnknownSlaves)
{
    ConfigureTo(eEcatState_PREOP);
    const EC_T_DWORD dwUnknown = If().GetNumConfiguredSlaves() + 100;
    EC_T_WORD        wWord     = 0;
    EC_T_BOOL        bBool     = EC_FALSE;
    EC_T_SLVSTATISTICS_DESC oStats = {};
    struct Case
    {
        const char*                             szName;
        const char*                             szMessage; /* for the never-valid id */
        std::function<EC_T_DWORD(EC_T_DWORD)>   fnCall;
        std::function<EC_T_DWORD()>             fnNull;
    };
    const Case aCases[] = {
        {"GetSlaveFixedAddr", "ecatGetSlaveFixedAddr: Invalid slave ID!\n",
         [&](EC_T_DWORD d) { return If().GetSlaveFixedAddr(d, &wWord); },
         [&] { return If().GetSlaveFixedAddr(0, nullptr); }},
        {"GetSlavePortState", "ecatGetSlavePortState: Invalid slave ID!\n",
         [&](EC_T_DWORD d) { return If().GetSlavePortState(d, &wWord); },
         [&] { return If().GetSlavePortState(0, nullptr); }},
        {"GetSlaveStatistics", "ecatGetSlaveStatistics: Invalid slave ID!\n",
         [&](EC_T_DWORD d) { return If().GetSlaveStatistics(d, &oStats); },
         [&] { return If().GetSlaveStatistics(0, nullptr); }},
        {"IsSlavePresent", "IsSlavePresent: Invalid slave ID!\n",
         [&](EC_T_DWORD d) { return If().IsSlavePresent(d, &bBool); },
         [&] { return If().IsSlavePresent(0, nullptr); }},
        {"GetSlaveState", "GetSlaveState: Invalid slave ID!\n",
         [&](EC_T_DWORD d) { return If().GetSlaveState(d, &wWord, &wWord); },
         [&] { return If().GetSlaveState(0, &wWord, nullptr); }},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(c.fnCall(C_dwNoId), EC_E_INVALIDPARM);
        EXPECT_TRUE(m_pRig->Logged(c.szMessage));
        EXPECT_EQ(c.fnNull(), EC_E_INVALIDPARM);
        EXPECT_EQ(c.fnCall(dwUnknown), EC_E_NOTFOUND);
    }
    EC_T_SLAVE_PROP oProp = {};
    EXPECT_FALSE(If().GetSlaveProp(C_dwNoId, &oProp));
    EXPECT_TRUE(m_pRig->Logged("GetSlaveProp: Invalid slave ID!\n"));
    EXPECT_FALSE(If().GetSlaveProp(0, nullptr));
    EXPECT_TRUE(m_pRig->Logged("ecatGetSlaveProp: NULL pointer passed!\n"));
    EXPECT_FALSE(If().GetSlaveProp(dwUnknown, &oProp));
    EXPECT_EQ(If().IsTopologyKnown(nullptr), EC_E_INVALIDPARM);
    EXPECT_EQ(If().IsTopologyChangeDetected(nullptr), EC_E_INVALIDPARM);
    EXPECT_EQ(If().GetSlaveId(0x7777), C_dwNoId);
}

TEST_F(IfSlavesTest, AbsentSlaveAndSlaveWithoutBusSlave)
{
    ConfigureTo(eEcatState_PREOP);
    CEcSlave* pSlave = If().m_oVelEcatDesc.poMaster->m_ppEcSlave[0];
    /* the bus slave gone while the slave still counts as present: the state is unknown */
    CEcBusSlave* pBusSlave = pSlave->m_pBusSlave;
    pSlave->m_pBusSlave    = nullptr;
    EC_T_WORD wCurr = 0;
    EC_T_WORD wReq  = 0;
    EXPECT_EQ(If().GetSlaveState(0, &wCurr, &wReq), EC_E_NOERROR);
    EXPECT_EQ(wCurr, DEVICE_STATE_UNKNOWN);
    pSlave->m_pBusSlave = pBusSlave;

    const EC_T_BYTE ePresence = pSlave->m_ePresenceOnBus;
    pSlave->m_ePresenceOnBus  = eABSENT;
    EC_T_BOOL bPresent        = EC_TRUE;
    EXPECT_EQ(If().IsSlavePresent(0, &bPresent), EC_E_NOERROR);
    EXPECT_FALSE(bPresent);
    EXPECT_EQ(If().GetSlaveState(0, &wCurr, &wReq), EC_E_SLAVE_NOT_PRESENT);
    EXPECT_EQ(If().GetSlavePortState(0, &wCurr), EC_E_SLAVE_NOT_PRESENT);
    pSlave->m_ePresenceOnBus = ePresence;
}

TEST_F(IfSlavesTest, SwitchesBeforeConfigurationAreRefusedExceptDisabling)
{
    EXPECT_EQ(If().SetSlavesDisabled(EC_TRUE, 1001, eSlaveSelectionSingle, EC_TRUE), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_pRig->Logged("ecatSetSlaveDisabled: Stack not initialized!\n"));
    EXPECT_EQ(If().SetSlaveDisconnected(EC_TRUE, 1001, EC_TRUE), EC_E_INVALIDSTATE);
    EXPECT_EQ(If().SetSlavesDisconnected(EC_TRUE, 1001, eSlaveSelectionSingle, EC_TRUE), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_pRig->Logged("ecatSetSlaveDisconnected: Stack not initialized!\n"));
    EXPECT_EQ(If().SetSlaveDisabled(EC_TRUE, 1001, EC_TRUE), EC_E_NOTFOUND) << "no slave to find yet";
}

TEST_F(IfSlavesTest, DisablingASlaveInOpSetsItDownToPreopAndDisconnectingToInit)
{
    ConfigureTo(eEcatState_OP);
    EC_T_WORD wAddr = 0;
    ASSERT_EQ(If().GetSlaveFixedAddr(0, &wAddr), EC_E_NOERROR);
    ASSERT_EQ(States(0), 0x0808u);
    EC_T_WORD wCurr = 0;
    EC_T_WORD wReq  = 0;
    ASSERT_EQ(If().GetSlaveState(0, &wCurr, &wReq), EC_E_NOERROR);
    EXPECT_EQ(wCurr, (EC_T_WORD)eEcatState_OP);
    EXPECT_EQ(If().SetSlaveDisabled(EC_TRUE, wAddr, EC_TRUE), EC_E_NOERROR);
    RunJobs(500);
    EXPECT_EQ(States(0), 0x0202u);
    EXPECT_EQ(If().SetSlaveDisabled(EC_TRUE, wAddr, EC_FALSE), EC_E_NOERROR);
    EXPECT_EQ(If().SetSlaveDisconnected(EC_TRUE, wAddr, EC_TRUE), EC_E_NOERROR);
    RunJobs(500);
    EXPECT_EQ(States(0), 0x0101u);
}
