/*
 * The register sub-steps of a full scan against the simulated default
 * network through the ICSS driver, in lockstep: the collection finds every
 * slave at its position, gives each a temporary address that the slave then
 * holds, reads AL status, ports and receive times and asks the EEPROM
 * reading for its part; a lost frame makes its step run again; with no slave
 * answering, or no reply at all, the count ends the collection.
 */
#include "ScanRig.h"

#include "EcBusTopology.h"
#include "EcError.h"
#include "HostPlatform.h"

namespace {

/* one master timer job that steps only the register sub-steps */
void SubStepJob(ScanRig& oRig)
{
    HostTimeAdvanceMs(1);
    oRig.pMaster->m_dwMsecCounter++;
    oRig.pMaster->SuperviseAcycFrames();
    oRig.pMaster->m_pBusTopology->BTSubStateMachine();
    oRig.Cycle();
}

/* the link as the run's start finds it: the sub-steps take a change against it as a topology change */
void TakeLinkAtStart(ScanRig& oRig)
{
    CEcBusTopology& t               = *oRig.pMaster->m_pBusTopology;
    t.m_bLinkConnectedAtStart       = EC_TRUE;
    t.m_bIsSendEnabledOnMainAtStart = oRig.pDevice->IsSendEnabledOnMain();
}

/* the full-scan job until it asks for the EEPROM reading (or the jobs run out); the jobs it took */
EC_T_DWORD CollectUntilEeprom(ScanRig& oRig, EC_T_DWORD dwMaxJobs)
{
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    TakeLinkAtStart(oRig);
    t.m_eCurSubState  = ecbtsms_unknown;
    t.m_eReqSubState  = ecbtsms_collectbusscan;
    EC_T_DWORD dwJobs = 0;
    while ((t.m_eCurSubState != ecbtsms_readbusconfig_wait) && (t.m_eCurSubState != ecbtsms_error) && (dwJobs < dwMaxJobs)) {
        SubStepJob(oRig);
        dwJobs++;
    }
    return dwJobs;
}

} // namespace

TEST(ScanCollection, FindsEverySlaveAtItsPositionAndGivesItATemporaryAddress)
{
    ScanRig oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    CollectUntilEeprom(oRig, 500);
    ASSERT_EQ(ecbtsms_readbusconfig_wait, t.m_eCurSubState) << CEcBusTopology::ESUBSTATESText(t.m_eCurSubState);
    EXPECT_EQ(ecbtsme_done, t.m_eReqEEPState);

    SimSegment& oSeg = *oRig.pSegment;
    ASSERT_EQ(oSeg.SlaveCount(), t.m_dwBusSlaves);
    EXPECT_EQ(oSeg.SlaveCount(), t.m_dwSlavesAtStart);
    EC_T_DWORD dwIdx = 0;
    for (CEcBusSlave* pBs = t.m_pBusSlaveRoot; pBs != nullptr; pBs = pBs->m_pNext, dwIdx++) {
        SCOPED_TRACE(dwIdx);
        const SimSlave& oSim = oSeg.Slave(dwIdx);
        EXPECT_EQ(dwIdx, pBs->m_dwBusIndex);
        EXPECT_EQ(oSim.StationAddress(), pBs->m_wSlaveTmpFixAddr);
        EXPECT_EQ(oSim.StationAddress(), pBs->m_wStationFixedAddress);
        EXPECT_EQ(oSim.Reg16(0x0110), pBs->m_wDlStatus);
        EXPECT_EQ(oSim.AlStatus(), pBs->m_wAlStatus);
        EXPECT_EQ(oSim.Reg16(0x0000) & 0xFF, pBs->m_byType);
        EXPECT_TRUE(pBs->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE);
        /* the DL-status event is switched on where the slave has event registers */
        if (pBs->m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS) {
            EXPECT_TRUE(oSim.Reg16(0x0200) & 0x0004);
        }
        CEcBusSlave* pByAddr = nullptr;
        EXPECT_TRUE(t.m_pBusSlavesByFixedAddress->Lookup(oSim.StationAddress(), pByAddr));
        EXPECT_EQ(pBs, pByAddr);
    }
    EXPECT_EQ(0u, t.m_dwEcatCmdPending);
}

TEST(ScanCollection, ALostFrameMakesItsStepRunAgain)
{
    ScanRig oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    /* the collection up to the temporary addresses; the replies of the address check are lost */
    TakeLinkAtStart(oRig);
    t.m_eReqSubState = ecbtsms_collectbusscan;
    for (int i = 0; (i < 200) && (t.m_eCurSubState != ecbtsms_writetmpaddr_wait); i++) {
        SubStepJob(oRig);
    }
    ASSERT_EQ(ecbtsms_writetmpaddr_wait, t.m_eCurSubState);
    /* lost beyond the master's own frame retries */
    t.m_oLogParms.dwLogLevel = EC_LOG_LEVEL_VERBOSE;
    oRig.DropReplies(oRig.pMaster->m_dwMaxAcycCmdRetries + 1);
    for (int i = 0; (i < 500) && (t.m_eCurSubState != ecbtsms_readbusconfig_wait); i++) {
        SubStepJob(oRig);
    }
    EXPECT_TRUE(oRig.Logged("BTSubStateMachine: Retry in ecbtsms_chkwrttmpaddr_done"));
    EXPECT_EQ(ecbtsms_readbusconfig_wait, t.m_eCurSubState);
    EXPECT_EQ(oRig.pSegment->SlaveCount(), t.m_dwBusSlaves);
    for (size_t i = 0; i < oRig.pSegment->SlaveCount(); i++) {
        EXPECT_NE(0, oRig.pSegment->Slave(i).StationAddress()) << i;
    }
}

/* a count with no reply at all is no count (the frame loss); a count that comes back with working counter 0 found
 * no slave */
TEST(ScanCollection, NoSlaveAnsweringTheCountEndsTheCollection)
{
    for (bool bRepliesLost : {true, false}) {
        SCOPED_TRACE(bRepliesLost ? "every reply lost" : "every slave forwards frames unprocessed");
        ScanRig oRig;
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        if (bRepliesLost) {
            oRig.DropReplies(0);
        }
        for (size_t n = 0; !bRepliesLost && (n < oRig.pSegment->SlaveCount()); n++) {
            SimFault oMute;
            oMute.kind   = SimFault::Kind::SlaveMute;
            oMute.nSlave = (int)n;
            oRig.pSegment->AddFault(oMute);
        }
        CollectUntilEeprom(oRig, 2000);
        EXPECT_EQ(ecbtsms_error, t.m_eCurSubState);
        EXPECT_EQ(bRepliesLost ? EC_E_FRAME_LOST : EC_E_LINK_DISCONNECTED, t.m_dwSubResult);
        EXPECT_EQ(0u, t.m_dwBusSlaves);
    }
}
