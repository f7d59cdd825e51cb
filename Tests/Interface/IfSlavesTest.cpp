/*
 * Slave queries and slave switches of a master instance on the embedded ENI's
 * bus. Queries read what the job task writes, so they run while it is held.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EcError.h"
#include "EcMbSlave.h"
#include "IfOnBusTest.h"

namespace {

// Checks the slave queries, the disable and disconnect switches and the VoE read of a master
// interface against a simulated bus. Tests that need a configured master call ConfigureHeld first,
// which leaves the job task stopped, so master objects can be read and altered directly; RunJobs
// lets the task run for a slice of time when a switch has to take effect. Several tests reach
// through m_oVelEcatDesc.poMaster to change a field and put it back before they end. C_dwNoId
// serves both as an id that is never valid and as the answer of a lookup that finds nothing.
const EC_T_DWORD C_dwNoId           = 0xFFFFFFFF;

class IfSlavesTest : public IfOnBusTest
{
protected:
    /* configured and at the state, the job task then held */
    void ConfigureHeld(EC_T_STATE eState)
    {
        ConfigureTo(eState);
        m_pRig->StopJobTask();
    }
    /* lets the job task run through ms of manual time */
    void RunJobs(uint64_t ms)
    {
        // The task is held again before returning, so a caller may go straight on to States or to
        // master fields.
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
        // EXPECT rather than ASSERT, because the fatal gtest macros only compile in functions
        // returning void.
        EXPECT_EQ(If().GetSlaveState(dwSlaveId, &wCurr, &wReq), EC_E_NOERROR);
        // The slave id is used directly as the array index, so only ids below the configured count
        // may be passed.
        const CEcSlave* pSlave = If().m_oVelEcatDesc.poMaster->m_ppEcSlave[dwSlaveId];
        EXPECT_TRUE(pSlave->m_bStateMachineStable);
        // A slave that is requested in and has reached OP (8) gives 0x0808, one in PREOP (2) gives
        // 0x0202. A mismatch between the bytes shows a transition that has not finished.
        return ((EC_T_DWORD)pSlave->m_wCurrStateMachDevState << 8) | wReq;
    }
};

} // namespace

TEST_F(IfSlavesTest, EveryConfiguredSlaveAnswersWithItsAddressStateAndPresence)
{
    ConfigureHeld(eEcatState_PREOP);
    const EC_T_DWORD dwCount = If().GetNumConfiguredSlaves();
    // With no slaves the loop below would pass without checking anything.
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
        // Preset to the opposite of the expected answer, so a call that succeeds without writing
        // its output is noticed.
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
    ConfigureHeld(eEcatState_PREOP);
    // Lies beyond the configured ids yet differs from C_dwNoId: the queries answer EC_E_NOTFOUND
    // for this one and EC_E_INVALIDPARM for the other.
    const EC_T_DWORD dwUnknown = If().GetNumConfiguredSlaves() + 100;
    EC_T_WORD        wWord     = 0;
    EC_T_BOOL        bBool     = EC_FALSE;
    EC_T_SLVSTATISTICS_DESC oStats = {};
    struct Case
    {
        const char*                             szName;
        const char*                             szMessage; /* for the never-valid id */
        // Takes the id under test and passes valid output pointers, so the id alone decides the
        // result.
        std::function<EC_T_DWORD(EC_T_DWORD)>   fnCall;
        // Uses slave 0, so the null pointer is the cause of the refusal. For GetSlaveState it is
        // the second pointer, the requested state, that is null.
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
    // GetSlaveProp answers with a boolean instead of an error code, so it does not fit the table;
    // the log text is what tells a bad id from a null pointer.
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
    ConfigureHeld(eEcatState_PREOP);
    CEcSlave* pSlave = If().m_oVelEcatDesc.poMaster->m_ppEcSlave[0];
    /* the bus slave gone while the slave still counts as present: the state is unknown */
    CEcBusSlave* pBusSlave = pSlave->m_pBusSlave;
    // The pointer is saved first and restored below. The job task must stay held in between, as
    // the slave is incomplete for that time.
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
    // An absent slave makes the query fail, whereas the missing bus slave above still gave success
    // with an unknown state.
    EXPECT_EQ(If().GetSlaveState(0, &wCurr, &wReq), EC_E_SLAVE_NOT_PRESENT);
    EXPECT_EQ(If().GetSlavePortState(0, &wCurr), EC_E_SLAVE_NOT_PRESENT);
    pSlave->m_ePresenceOnBus = ePresence;
}

TEST_F(IfSlavesTest, SwitchesBeforeConfigurationAreRefusedExceptDisabling)
{
    // There is no ConfigureHeld here, so 1001 is merely an address that no slave has.
    EXPECT_EQ(If().SetSlavesDisabled(EC_TRUE, 1001, eSlaveSelectionSingle, EC_TRUE), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_pRig->Logged("ecatSetSlaveDisabled: Stack not initialized!\n"));
    EXPECT_EQ(If().SetSlaveDisconnected(EC_TRUE, 1001, EC_TRUE), EC_E_INVALIDSTATE);
    EXPECT_EQ(If().SetSlavesDisconnected(EC_TRUE, 1001, eSlaveSelectionSingle, EC_TRUE), EC_E_INVALIDSTATE);
    EXPECT_TRUE(m_pRig->Logged("ecatSetSlaveDisconnected: Stack not initialized!\n"));
    EXPECT_EQ(If().SetSlaveDisabled(EC_TRUE, 1001, EC_TRUE), EC_E_NOTFOUND) << "no slave to find yet";
}

TEST_F(IfSlavesTest, DisablingASlaveInOpSetsItDownToPreopAndDisconnectingToInit)
{
    ConfigureHeld(eEcatState_OP);
    EC_T_WORD wAddr = 0;
    ASSERT_EQ(If().GetSlaveFixedAddr(0, &wAddr), EC_E_NOERROR);
    ASSERT_EQ(States(0), 0x0808u);
    EC_T_WORD wCurr = 0;
    EC_T_WORD wReq  = 0;
    // The current state is compared only before the switches, since it comes from the AL status;
    // afterwards States looks at the state machine instead.
    ASSERT_EQ(If().GetSlaveState(0, &wCurr, &wReq), EC_E_NOERROR);
    EXPECT_EQ(wCurr, (EC_T_WORD)eEcatState_OP);
    EXPECT_EQ(If().SetSlaveDisabled(EC_TRUE, wAddr, EC_TRUE), EC_E_NOERROR);
    // The switch is requested while the job task is held, so the task needs this time to bring the
    // slave down.
    RunJobs(500);
    EXPECT_EQ(States(0), 0x0202u);
    // Disabling is lifted before disconnecting, with no job run in between, so the INIT state
    // checked below is the effect of the disconnect.
    EXPECT_EQ(If().SetSlaveDisabled(EC_TRUE, wAddr, EC_FALSE), EC_E_NOERROR);
    EXPECT_EQ(If().SetSlaveDisconnected(EC_TRUE, wAddr, EC_TRUE), EC_E_NOERROR);
    RunJobs(500);
    EXPECT_EQ(States(0), 0x0101u);
}

TEST_F(IfSlavesTest, SlaveIdAtPositionByConfiguredAddressAndByBusIndex)
{
    ConfigureHeld(eEcatState_PREOP);
    const EC_T_DWORD dwCount = If().GetNumConfiguredSlaves();
    // The position 0xFFFF used below belongs to the second slave.
    ASSERT_GE(dwCount, 2u);
    CZentrel& oMaster = *If().m_oVelEcatDesc.poMaster;
    for (EC_T_DWORD dwId = 0; dwId < dwCount; dwId++) {
        const EC_T_WORD wAutoInc = oMaster.m_ppEcSlave[dwId]->m_pEniSlave->wAutoIncAddr;
        EXPECT_EQ(If().GetSlaveIdAtPosition(wAutoInc), dwId);
    }
    // Positions count down from 0 in 16 bits: with three slaves they are 0, 0xFFFF and 0xFFFE, and
    // 0 - 3 gives 0xFFFD, the first one past the end.
    EXPECT_EQ(If().GetSlaveIdAtPosition((EC_T_WORD)(0 - dwCount)), C_dwNoId);
    /* without a configuration the bus index is the answer */
    oMaster.m_bConfigured = EC_FALSE;
    EXPECT_EQ(If().GetSlaveIdAtPosition(0), 0u);
    EXPECT_EQ(If().GetSlaveIdAtPosition(0xFFFF), 1u);
    EXPECT_EQ(If().GetSlaveIdAtPosition((EC_T_WORD)(0 - dwCount)), C_dwNoId);
    oMaster.m_bConfigured = EC_TRUE;
}

TEST_F(IfSlavesTest, VoeInboxIsTakenOnceAndBoundedByBothBuffers)
{
    ConfigureHeld(eEcatState_PREOP);
    CZentrel&  oMaster = *If().m_oVelEcatDesc.poMaster;
    EC_T_DWORD dwId    = 0;
    // The bound is tested before the array is indexed. If no slave has a mailbox, dwId ends equal
    // to the count and the assertion below stops the test.
    while ((dwId < oMaster.m_nCfgSlaveCount) && !oMaster.m_ppEcSlave[dwId]->HasMailBox()) {
        dwId++;
    }
    ASSERT_LT(dwId, oMaster.m_nCfgSlaveCount) << "the ENI has a mailbox slave";
    EC_T_BYTE  abyData[8] = {};
    EC_T_DWORD dwOut      = 0;
    EXPECT_EQ(If().VoeRead(dwId, abyData, sizeof(abyData), &dwOut, 0), EC_E_NO_VOE_SUPPORT);

    /* a VoE inbox planted on the slave while the job task is held */
    CEcMbSlave&         oSlave   = *static_cast<CEcMbSlave*>(oMaster.m_ppEcSlave[dwId]);
    TECMBSLAVE_VOE_DESC oVoeDesc = {};
    EC_T_BYTE           abyInbox[6] = {1, 2, 3, 4, 5, 6};
    EC_T_MBXTFERP       oTferP   = {};
    oTferP.MbxTfer.MbxTferDesc.dwMaxDataLen = sizeof(abyInbox);
    oTferP.MbxTfer.pbyMbxTferData           = abyInbox;
    oTferP.MbxTfer.dwDataLen                = 100; /* more than the inbox holds */
    oTferP.MbxTfer.eTferStatus              = eMbxTferStatus_TferDone;
    oTferP.MbxTfer.dwErrorCode              = EC_E_NOERROR;
    oTferP.MbxTfer.dwClntId                 = 7;
    // Both pointers refer to locals of this test, so they have to be cleared again before it
    // returns.
    oSlave.m_pVoEDesc        = &oVoeDesc;
    oSlave.m_pvVoeMbxTferObj = &oTferP;

    EXPECT_EQ(If().VoeRead(dwId, abyData, sizeof(abyData), &dwOut, 0), EC_E_NOERROR);
    // The transfer claims 100 bytes, the inbox holds 6 and the caller's buffer 8; the smallest
    // wins.
    EXPECT_EQ(dwOut, 6u) << "never more than the inbox buffer";
    EXPECT_EQ(abyData[5], 6);
    EXPECT_EQ(oTferP.MbxTfer.eTferStatus, eMbxTferStatus_Idle);
    EXPECT_EQ(oTferP.MbxTfer.dwClntId, 0u);
    EXPECT_EQ(abyInbox[0], 0) << "the inbox is cleared";
    // The first read set the transfer to idle, so the same data is not delivered twice. An empty
    // inbox gives this code with a timeout of 0 and EC_E_TIMEOUT with a timeout of 5.
    EXPECT_EQ(If().VoeRead(dwId, abyData, sizeof(abyData), &dwOut, 0), EC_E_VOE_NO_MBX_RECEIVED);
    EXPECT_EQ(m_pRig->oApi.Run([&] { return If().VoeRead(dwId, abyData, sizeof(abyData), &dwOut, 5); }),
              EC_E_TIMEOUT);

    /* a short buffer takes the first bytes, the rest is dropped with the error the transfer carried */
    abyInbox[0] = 9;
    abyInbox[1] = 8;
    oTferP.MbxTfer.dwDataLen   = 4;
    oTferP.MbxTfer.dwErrorCode = EC_E_ERROR;
    // The earlier read left the transfer idle and the inbox cleared, so data, length and status
    // are all set anew for another read.
    oTferP.MbxTfer.eTferStatus = eMbxTferStatus_TferDone;
    // Of the 4 bytes only 1 fits. The byte is delivered although the call returns an error, and
    // the inbox is cleared beyond what was copied.
    EXPECT_EQ(If().VoeRead(dwId, abyData, 1, &dwOut, 0), EC_E_ERROR);
    EXPECT_EQ(dwOut, 1u);
    EXPECT_EQ(abyData[0], 9);
    EXPECT_EQ(abyInbox[1], 0);
    oSlave.m_pVoEDesc        = nullptr;
    oSlave.m_pvVoeMbxTferObj = nullptr;

    struct Case
    {
        EC_T_DWORD  dwId;
        EC_T_BYTE*  pbyData;
        EC_T_DWORD  dwLen;
        EC_T_DWORD* pdwOut;
        EC_T_DWORD  dwExpected;
    };
    const Case aCases[] = {
        {dwId, nullptr, 8, &dwOut, EC_E_INVALIDPARM},
        {dwId, abyData, 0, &dwOut, EC_E_INVALIDPARM},
        {dwId, abyData, 8, nullptr, EC_E_INVALIDPARM},
        {oMaster.m_nCfgSlaveCount, abyData, 8, &dwOut, EC_E_NOTFOUND},
    };
    // The slave has no VoE objects by now, so these results also show that the arguments are
    // checked before VoE support; otherwise EC_E_NO_VOE_SUPPORT would come back.
    for (const Case& c : aCases) {
        EXPECT_EQ(If().VoeRead(c.dwId, c.pbyData, c.dwLen, c.pdwOut, 0), c.dwExpected);
    }
    // The same read on a configured master gave EC_E_NO_VOE_SUPPORT at the start, so the
    // configuration is checked ahead of that.
    oMaster.m_bConfigured = EC_FALSE;
    EXPECT_EQ(If().VoeRead(dwId, abyData, 8, &dwOut, 0), EC_E_INVALIDSTATE);
    oMaster.m_bConfigured = EC_TRUE;
}
