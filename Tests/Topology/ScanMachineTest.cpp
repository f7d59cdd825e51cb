/*
 * The scan run and its register sub-steps, stepped directly on hand-built
 * bus slaves (the datagrams they queue are read from the master's current
 * acyclic frame): a parked run reports its result, a purge with the link
 * down (the bus unknown after it), the DL-status run with and without change
 * delay, cancel, slicing, the FMMU clear bound, the datagram cap, the fixed
 * addresses, the port analysis of border close and the end of its wait on a
 * failed port operation.
 */
#include "TopologyRig.h"

#include "EcError.h"
#include "EcSlaveFrame.h"

namespace {

const EC_T_DWORD C_dwTimeout = 5000;

/* the datagrams in the master's current acyclic frame */
std::vector<ECAT_SLAVECMD_DESC> Queued(const TopologyRig& r)
{
    std::vector<ECAT_SLAVECMD_DESC> aCmds;
    const ECAT_SLAVEFRAME_DESC* pDesc = r.pMaster->m_pCurrPendingSlaveFrameDesc;
    for (EC_T_DWORD i = 0; (pDesc != nullptr) && (i < pDesc->poEcSlaveFrame->m_nNumCmdsInFrame); i++) {
        aCmds.push_back(pDesc->poEcSlaveFrame->m_aEcCmdDesc[i]);
    }
    return aCmds;
}

/* a run of the given kind taken up and placed in a state, as if it had got there */
ECBTSM_REQ* RunIn(TopologyRig& r, ECBTSM_T_ESTATES eRun, ECBTSM_T_ESTATES eState)
{
    CEcBusTopology& t       = *r.pTopo;
    ECBTSM_REQ*     pHandle = nullptr;
    EXPECT_EQ(EC_E_NOERROR, t.RequestState(eRun, C_dwTimeout, &pHandle));
    t.m_pRequest    = nullptr;
    t.m_pCurRequest = pHandle;
    t.m_eReqState   = eRun;
    t.m_eCurState   = eState;
    t.m_dwBTResult  = EC_E_BUSY;
    return pHandle;
}

/* steps the run until it is idle again; the calls it took */
EC_T_DWORD RunToEnd(TopologyRig& r, EC_T_DWORD dwMaxCalls = 1000)
{
    EC_T_DWORD dwCalls = 0;
    while (((r.pTopo->m_pRequest != nullptr) || (r.pTopo->m_eCurState != r.pTopo->m_eReqState)) && (dwCalls < dwMaxCalls)) {
        r.pMaster->m_dwMsecCounter++;
        r.pTopo->BTStateMachine();
        dwCalls++;
    }
    return dwCalls;
}

/* a bus slave with port 0 in and port 1 with loop closed and communication: a new connection there */
void NewConnectionAtPort1(CEcBusSlave* pBs)
{
    pBs->m_wFlagField &= (EC_T_WORD)~EC_BSFLAG_NEW;
    pBs->m_awLinkPort[0] = EC_BSPORT_IMPLEMENTED | EC_BSPORT_CONNECTED | EC_BSPORT_COMMUNICATION | EC_BSPORT_LINK;
    pBs->m_awLinkPort[1] = EC_BSPORT_IMPLEMENTED | EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION | EC_BSPORT_LINK;
}

} // namespace

TEST(ScanRun, ARunParkedAfterSuccessReportsItsResultToItsHolder)
{
    TopologyRig     r;
    CEcBusTopology& t = *r.pTopo;
    t.m_pBSStartReq   = RunIn(r, ecbtsm_alstatusrefresh, ecbtsm_checktopo_done);
    t.m_dwChkResult   = EC_E_NOERROR;
    t.BTStateMachine();
    EXPECT_EQ(ecbtsm_stuck, t.m_eCurState);
    EXPECT_EQ(EC_E_NOERROR, t.WaitForBTStateMachine()); /* not a busy that never ends */
    t.BTStateMachine();
    EXPECT_EQ(nullptr, t.m_pCurRequest);
    EXPECT_EQ(EC_E_NOERROR, t.ReleaseBTStateMachine());

    /* a parked run that had an error keeps it */
    t.m_pBSStartReq = RunIn(r, ecbtsm_dlstatus_ist, ecbtsm_checktopo_done);
    t.m_dwBTResult  = EC_E_DLSTATUS_IRQ_TOPOCHANGED;
    t.BTStateMachine();
    EXPECT_EQ(EC_E_DLSTATUS_IRQ_TOPOCHANGED, t.WaitForBTStateMachine());
}

/* a read of the slaves' states that finds the bus changed (its count moved while it ran, or its collection says so)
 * ends with the change flagged, for the run that scans the bus: run again, it would find the same every time and
 * hold that run off until its own time-out. */
TEST(ScanRun, AStatesReadThatMeetsAChangedBusEndsAndLeavesItToTheChangeRun)
{
    struct Case
    {
        const char* szName;
        EC_T_WORD   wWkc; /* the cyclic count; the run started at 2 */
        EC_T_DWORD  dwSubResult;
    };
    for (const Case& c : {Case{"count moved", 3, EC_E_NOERROR}, Case{"collection", 2, EC_E_BUSCONFIG_TOPOCHANGE}}) {
        SCOPED_TRACE(c.szName);
        TopologyRig     r(false);
        CEcBusTopology& t = *r.pTopo;
        r.AppendBusSlave(0x1001);
        r.AppendBusSlave(0x1002);
        r.pMaster->m_wALStatusWkc = c.wWkc;
        t.m_dwSlavesAtStart       = 2;
        t.m_pBSStartReq           = RunIn(r, ecbtsm_alstatusrefresh, ecbtsm_collectinfo_done);
        t.m_dwSubResult           = c.dwSubResult;
        t.BTStateMachine();
        EXPECT_TRUE(t.m_bTopologyChanged);
        EXPECT_EQ(ecbtsm_idle, t.m_eCurState) << CEcBusTopology::ESTATESText(t.m_eCurState);
        EXPECT_EQ(EC_E_BUSCONFIG_TOPOCHANGE, t.WaitForBTStateMachine());
    }
}

TEST(ScanRun, WithTheLinkDownAScanPurgesTheSlavesAndReportsEveryConfiguredSlaveAbsent)
{
    for (bool bGroup0Members : {false, true}) {
        SCOPED_TRACE(bGroup0Members ? "hot-connect group 0 has members" : "no hot-connect group");
        TopologyRig     r; /* its link device was never opened: no link */
        CEcBusTopology& t = *r.pTopo;
        r.pMaster->m_bConfigured = EC_TRUE;
        for (EC_T_DWORD i = 0; i < 3; i++) {
            TopologyRig::Pair(r.AppendBusSlave((EC_T_WORD)(0x1001 + i)), r.Cfg(i));
        }
        if (bGroup0Members) {
            ASSERT_EQ(EC_E_NOERROR, r.pMaster->m_oHotConnect.CreateHCGroups(0));
            r.pMaster->m_oHotConnect.GetGroup(0)->dwGrpMembers = 1;
        }
        /* in a change being dealt with, whose scan had got through */
        t.m_bTopologyChanged = EC_TRUE;
        t.m_bTopologyKnown   = EC_TRUE;
        ASSERT_EQ(EC_E_NOERROR, t.StartBusScan(C_dwTimeout));
        RunToEnd(r);
        EXPECT_EQ(bGroup0Members ? EC_E_LINK_DISCONNECTED : EC_E_NOERROR, t.WaitForBTStateMachine());
        EXPECT_FALSE(t.m_bTopologyKnown.load()) << "slaves taken as gone are no bus a scan found";
        EXPECT_EQ(nullptr, t.m_pBusSlaveRoot);
        EXPECT_EQ(0u, t.m_dwBusSlaves);
        for (EC_T_DWORD i = 0; i < r.pMaster->m_nCfgSlaveCount; i++) {
            EXPECT_NE(ePRESENT, r.Cfg(i)->m_ePresenceOnBus) << i;
            EXPECT_TRUE(r.Cfg(i)->m_bIsPresenceValid) << i;
        }
        EXPECT_TRUE(Queued(r).empty()); /* not one scan datagram */
    }
}

TEST(ScanRun, DlStatusRunWithANewConnectionRaisesTheChangeAtOnceOrAfterTheDelay)
{
    for (EC_T_DWORD dwDelay : {0u, 2000u}) {
        SCOPED_TRACE(dwDelay);
        TopologyRig     r(false);
        CEcBusTopology& t = *r.pTopo;
        r.pMaster->m_FeatureField.bTopologyChangeAutoMode = EC_TRUE;
        r.pMaster->m_FeatureField.dwTopologyChangeDelay   = dwDelay;
        NewConnectionAtPort1(r.AppendBusSlave(0x1001));
        t.m_pBSStartReq = RunIn(r, ecbtsm_dlstatus_ist, ecbtsm_checkdlstatusint);
        RunToEnd(r);
        if (dwDelay == 0) {
            EXPECT_EQ(EC_E_DLSTATUS_IRQ_TOPOCHANGED, t.WaitForBTStateMachine());
            EXPECT_TRUE(t.m_bTopologyChanged);
        } else {
            EXPECT_EQ(EC_E_NOERROR, t.WaitForBTStateMachine());
            EXPECT_FALSE(t.m_bTopologyChanged);
            EXPECT_TRUE(t.m_oTopologyChangeDelayTimer.IsStarted());
            r.pMaster->m_dwMsecCounter += dwDelay;
            t.OnTimer();
            EXPECT_TRUE(t.m_bTopologyChanged);
        }
        /* the port words are saved for the next comparison */
        EXPECT_TRUE(t.m_pBusSlaveRoot->m_awLinkPortBackup[1] & EC_BSPORT_BACKUP_SAVED);
    }
}

TEST(ScanRun, ACancelledRunEndsWithTheCancelOnceTheSubStepsSettled)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    t.m_pBSStartReq   = RunIn(r, ecbtsm_busscan_automatic, ecbtsm_collectinfo_done);
    t.m_eReqSubState  = ecbtsms_collectbusscan; /* still working */
    t.m_eCurSubState  = ecbtsms_latchrecvtimes_wait;
    r.pMaster->m_bLatchReceiveTimesRequest = EC_TRUE;
    t.CancelBTStateMachine();
    t.BTStateMachine();
    EXPECT_EQ(ecbtsm_abort_wait, t.m_eCurState);
    EXPECT_EQ(EC_E_BUSY, t.WaitForBTStateMachine());
    /* the sub-steps come to their end */
    t.m_eReqSubState = ecbtsms_error;
    t.m_eCurSubState = ecbtsms_error;
    RunToEnd(r);
    EXPECT_EQ(EC_E_CANCEL, t.WaitForBTStateMachine());
    EXPECT_EQ(ecbtsms_unknown, t.m_eCurSubState);
}

TEST(ScanRun, EachWalkTakesAsManyCallsAsSlicesOfSlaves)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    r.pMaster->m_wMaxSlavesProcessedPerBusScanStep = 1;
    for (EC_T_WORD i = 0; i < 10; i++) {
        r.AppendBusSlave((EC_T_WORD)(0x1001 + i));
    }
    RunIn(r, ecbtsm_busscan_automatic, ecbtsm_storeinfo);
    EC_T_DWORD dwCallsInStore = 0;
    for (int i = 0; (i < 50) && (t.m_eCurState != ecbtsm_notify_application_wait); i++) {
        t.BTStateMachine();
        dwCallsInStore += (t.m_eCurState == ecbtsm_storeinfo_wait) ? 1 : 0;
    }
    /* the tenth slice ends the walk in the call that leaves the state */
    EXPECT_EQ(9u, dwCallsInStore);
}

TEST(ScanSubSteps, ANewSlaveWithManyFmmusHasOnlyTheRegisterAreaCleared)
{
    for (EC_T_BYTE byFmmus : {(EC_T_BYTE)0, (EC_T_BYTE)3, (EC_T_BYTE)16, (EC_T_BYTE)255}) {
        SCOPED_TRACE((int)byFmmus);
        TopologyRig     r(false);
        CEcBusTopology& t = *r.pTopo;
        r.pMaster->m_FeatureField.bNewBusSlavesToInit = EC_TRUE;
        CEcBusSlave* pBs              = r.AppendBusSlave(0x1001);
        pBs->m_bySupportedFmmuEntities = byFmmus;
        t.m_eReqSubState = ecbtsms_collectalstatus;
        t.m_eCurSubState = ecbtsms_readalstatus;
        t.BTSubStateMachine();
        std::vector<ECAT_SLAVECMD_DESC> aCmds = Queued(r);
        ASSERT_EQ(byFmmus == 0 ? 1u : 2u, aCmds.size());
        EXPECT_EQ(0x0120, aCmds[0].ado); /* INIT first */
        if (byFmmus != 0) {
            EXPECT_EQ(0x0600, aCmds[1].ado);
            EXPECT_EQ(16 * std::min<EC_T_WORD>(byFmmus, 16), aCmds[1].len);
        }
        EXPECT_EQ(ecbtsms_readalstatus_wait, t.m_eCurSubState);
    }
}

TEST(ScanSubSteps, TheCountSetsTheDatagramCapInWholeFrames)
{
    struct Case
    {
        EC_T_DWORD dwSlaves, dwPerFrame, dwCap;
    };
    for (const Case& c : {Case{10, 12, 12}, Case{100, 12, 12}, Case{130, 12, 24}, Case{1000, 10, 110}}) {
        SCOPED_TRACE(c.dwSlaves);
        TopologyRig     r(false);
        CEcBusTopology& t = *r.pTopo;
        r.pMaster->m_dwMaxAcycCmdsPerFrame = c.dwPerFrame;
        t.m_eReqSubState = ecbtsms_collectbusscan;
        t.m_eCurSubState = ecbtsms_countslaves_done;
        t.m_dwSlavesAtStart = c.dwSlaves;
        t.BTSubStateMachine();
        EXPECT_EQ(c.dwCap, t.m_dwEcatCmdPendingMax);
        EXPECT_EQ(ecbtsms_getbusslaves_wait, t.m_eCurSubState);
    }
}

TEST(ScanSubSteps, ACountOfNoSlaveEndsTheCollectionWithLinkDisconnected)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    t.m_eReqSubState    = ecbtsms_collectbusscan;
    t.m_eCurSubState    = ecbtsms_countslaves_done;
    t.m_dwSlavesAtStart = 0;
    t.BTSubStateMachine();
    EXPECT_EQ(ecbtsms_error, t.m_eCurSubState);
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, t.m_dwSubResult);
}

TEST(ScanSubSteps, ADlStatusJobTakesTheCyclicCountAndGoesStraightToTheEventSource)
{
    TopologyRig     r(false);
    CEcBusTopology& t = *r.pTopo;
    r.AppendBusSlave(0x1001);
    r.AppendBusSlave(0x1002);
    r.pMaster->m_bJobsActive           = EC_TRUE;
    r.pMaster->m_wCurMasterDeviceState = 2;
    r.pMaster->m_wALStatusWkc          = 2;
    t.m_eReqSubState                   = ecbtsms_collectdlstatus;
    t.BTSubStateMachine();
    EXPECT_EQ(ecbtsms_findintsource_wait, t.m_eCurSubState);
    std::vector<ECAT_SLAVECMD_DESC> aCmds = Queued(r);
    ASSERT_EQ(2u, aCmds.size()); /* no count datagram */
    for (const ECAT_SLAVECMD_DESC& oCmd : aCmds) {
        EXPECT_EQ(INVOKE_ID_SB_FINDINTSOURCE, oCmd.invokeId);
    }
}

TEST(ScanSubSteps, FixedAddressesAreWrittenWhereTheyDifferAndUnexpectedSlavesGetConsecutiveOnes)
{
    TopologyRig     r;
    CEcBusTopology& t = *r.pTopo;
    r.pMaster->m_bConfigured = EC_TRUE;
    t.FreeRangeSet(0, 0x2000, 0x2FFF);
    CEcBusSlave* pAtItsAddress = r.AppendBusSlave(r.Cfg(0)->GetCfgFixedAddr());
    TopologyRig::Pair(pAtItsAddress, r.Cfg(0));
    r.AppendBusSlave(0x3000);
    r.AppendBusSlave(0x3001);
    for (int nTry = 0; nTry < 2; nTry++) {
        SCOPED_TRACE(nTry);
        t.m_eReqSubState = ecbtsms_wrtfaddr;
        t.m_eCurSubState = ecbtsms_writefixaddr;
        t.BTSubStateMachine();
        std::vector<ECAT_SLAVECMD_DESC> aCmds = Queued(r);
        ASSERT_EQ(2u * (nTry + 1), aCmds.size()); /* the first try's are still in the frame */
        /* the two unexpected slaves, the configured one already at its address gets none; the addresses are handed out
         * from the range start again on every try */
        EXPECT_EQ(EC_CMD_TYPE_FPWR, EcCmdHdrGetCmd(aCmds[2 * nTry].pEcCmdHeader));
        EXPECT_EQ(0x3000, EcCmdHdrGetAdp(aCmds[2 * nTry].pEcCmdHeader));
        EXPECT_EQ(0x2000, EcGetWord(EcDgramData(aCmds[2 * nTry].pEcCmdHeader)));
        EXPECT_EQ(0x2001, EcGetWord(EcDgramData(aCmds[2 * nTry + 1].pEcCmdHeader)));
        EXPECT_EQ(ecbtsms_writefixaddr_wait, t.m_eCurSubState);
    }
    /* without configuration the job ends at once */
    r.pMaster->m_bConfigured = EC_FALSE;
    t.m_eCurSubState         = ecbtsms_unknown;
    t.BTSubStateMachine();
    EXPECT_EQ(ecbtsms_wrtfaddr, t.m_eCurSubState);
    EXPECT_EQ(EC_E_NOERROR, t.m_dwSubResult);
}

TEST(ScanSubSteps, PortAnalysisClosesOpenPortsAndKeepsThoseOpenThatAwaitAConfiguredSlave)
{
    TopologyRig     r;
    CEcBusTopology& t   = *r.pTopo;
    CEcBusSlave*    pBs = r.AppendBusSlave(0x1001);
    TopologyRig::Pair(pBs, r.Cfg(0));
    pBs->m_awLinkPort[0] = EC_BSPORT_IMPLEMENTED | EC_BSPORT_CONNECTED;
    pBs->m_awLinkPort[1] = EC_BSPORT_IMPLEMENTED;
    pBs->m_awLinkPort[2] = EC_BSPORT_IMPLEMENTED;
    pBs->m_awLinkPort[3] = 0;
    ASSERT_NE(nullptr, r.Cfg(1));
    r.Cfg(0)->m_aoPossiblePortChildrenList[2].AddTail(r.Cfg(1)); /* missing behind port 2 */
    r.Cfg(1)->m_pBusSlave = nullptr;
    EXPECT_EQ(0x8000u | 0x400000u, t.ChangePortAnalysis(pBs));
    /* found: port 2 is closed too; a connected port is left alone */
    r.Cfg(1)->m_pBusSlave = pBs;
    pBs->m_awLinkPort[1] |= EC_BSPORT_CONNECTED;
    EXPECT_EQ(0x800000u, t.ChangePortAnalysis(pBs));
    r.Cfg(1)->m_pBusSlave = nullptr;
}

TEST(ScanSubSteps, BorderCloseStopsWaitingWhenThePortOperationFails)
{
    TopologyRig     r;
    CEcBusTopology& t = *r.pTopo;
    r.pMaster->m_bConfigured = EC_TRUE;
    /* the port operation is over but did not succeed (a time-out, then an invalid state) */
    t.m_eReqSubState = ecbtsms_borderclose;
    t.m_eCurSubState = ecbtsms_parseports_wait;
    t.m_dwSubResult  = EC_E_BUSY;
    t.BTSubStateMachine();
    EXPECT_EQ(ecbtsms_borderclose, t.m_eCurSubState);
    EXPECT_EQ(EC_E_NOERROR, t.m_dwSubResult);
}
