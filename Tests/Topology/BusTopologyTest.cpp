/*
 * The topology object: its defaults, the request slots and their
 * wait/release/cancel protocol (a request cancelled before it started ends
 * with the cancel and frees the place of waiting requests), the per-tick
 * entry, the abort test, the temporary address ranges, the AL-status-error
 * rule, the expected topology and the state texts.
 */
#include "TopologyRig.h"

#include <string>

#include "EcError.h"
#include "EcSdoServ.h"

namespace {

// Checks the topology object from outside by setting its public members, calling its operations
// and reading back state, results and log text. Time is simulated: the timers run on the master's
// millisecond counter, so a test decides exactly when a delay ends. A request is placed in a slot
// and waits in m_pRequest until a tick takes it up; its holder then polls the result and must
// release the slot before starting again. Nearly every test builds its own rig, so no request,
// mask or address range carries over.
const EC_T_DWORD C_dwTimeout = 5000;

/* the machine's jobs of one tick */
void Tick(TopologyRig& r, EC_T_DWORD dwMsec = 1)
{
    // The counter moves before the timer call, so OnTimer already sees the new time. In the other
    // order a delay would be noticed one tick late, and the 99 + 1 step check of the topology
    // change delay would fail.
    r.pMaster->m_dwMsecCounter += dwMsec;
    r.pTopo->OnTimer();
}

} // namespace

TEST(BusTopology, NewTopologyHasItsDefaultsAndThePoolTheMasterAskedFor)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    EXPECT_EQ(ECBT_RESULT_NOT_READY, t.m_dwBTResult);
    EXPECT_EQ(256u, t.m_dwBusSlavesPoolSize); /* the master's m_wMaxBusSlaves */
    EXPECT_TRUE(t.m_bBusSlavesPoolReady);
    EXPECT_NE(nullptr, t.m_poBusSlaveListLock);
    EXPECT_TRUE(t.m_bTopologyVerificationEnabled);
    EXPECT_TRUE(t.m_bPortOperationsEnabled);
    EXPECT_EQ(0xFFFFFFFFu, t.m_dwEcatCmdPendingMax);
    EXPECT_EQ(0xFFFF, t.m_wTopologyChangeSlaveCount);
    EXPECT_EQ(EC_BS_NO_PORT, t.m_wRedPort);
    EXPECT_EQ(EC_BS_NO_PORT, t.m_wPortBranchingCur);
    EXPECT_EQ(EC_BS_NO_PORT, t.m_wPortJunctionRedTailCur);
    // Compares addresses: the pointer must refer to the class's own static table, not to a copy
    // with equal contents.
    EXPECT_EQ(CEcBusTopology::c_awFrameProcessingPortOrder, t.m_pawExpectedProcessingPortOrder);
    EXPECT_EQ((EC_T_DWORD)ECBT_EEP_NUM_ENTRIES, t.m_dwCurEEPEntryIdx);
    EXPECT_EQ(EC_E_ERROR, t.m_dwSubResult);
    EXPECT_EQ(EC_E_ERROR, t.m_dwEEPResult);
    EXPECT_EQ(EC_E_ERROR, t.m_dwChkResult);
    for (EC_T_DWORD i = 0; i < ECBT_EEP_NUM_ENTRIES; i++) {
        // Entries 0 to 3 are switched on for reading and all later ones are off.
        EXPECT_EQ(i < 4, t.m_abReadEEPROMEntry[i] != EC_FALSE) << "entry " << i;
    }
    EXPECT_EQ(1, t.m_abFreeAddresses[0].wStartAddr);
    // Range 0 covers every address from 1 to 0xFFFF, while a range whose end is 0, like range 4,
    // has nothing to give.
    EXPECT_EQ(0xFFFF, t.m_abFreeAddresses[0].wEndAddr);
    EXPECT_EQ(0, t.m_abFreeAddresses[4].wEndAddr);
    /* the one-entry candidate list holds one empty node */
    ASSERT_EQ(1, t.m_oSingleSlaveListCur.GetCount());
    EXPECT_EQ(nullptr, t.m_oSingleSlaveListCur.GetFirstNode()->data);
    EXPECT_EQ(8u, CEcBusTopology::c_awReadEEPROMEntryOrder[0]);
    EXPECT_EQ(28u, CEcBusTopology::c_awReadEEPROMEntryOrder[9]);
}

TEST(BusTopology, RequestsNameOneOfTheFiveRunsAndHoldAtMostTwoSlots)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    ECBTSM_REQ* pHandle = nullptr;
    // The value 41 is one past ecbtsm_error (40), so this list also covers a number that is no
    // enumerator at all.
    for (ECBTSM_T_ESTATES eState : {ecbtsm_unknown, ecbtsm_restart, ecbtsm_abort_wait, ecbtsm_stuck, ecbtsm_idle,
                                    ecbtsm_error, (ECBTSM_T_ESTATES)41}) {
        EXPECT_EQ(EC_E_INVALIDPARM, t.RequestState(eState, C_dwTimeout, &pHandle)) << eState;
    }
    // Without a place for the handle the caller could never release the slot, so the request is
    // refused even though the state is a valid one.
    EXPECT_EQ(EC_E_INVALIDPARM, t.RequestState(ecbtsm_busscan_automatic, C_dwTimeout, nullptr));
    EXPECT_EQ(nullptr, pHandle);

    /* one waits; a second is refused while it waits */
    ASSERT_EQ(EC_E_NOERROR, t.RequestState(ecbtsm_alstatusrefresh, C_dwTimeout, &pHandle));
    EXPECT_EQ(&t.m_oRequest[0], pHandle);
    EXPECT_EQ(pHandle, t.m_pRequest);
    // The time limit starts with the request, not when a tick takes it up, so waiting counts
    // against it. Ticks here add 1 each, so the limit of 5000 is never reached.
    EXPECT_TRUE(pHandle->oTimeout.IsStarted());
    ECBTSM_REQ* pOther = nullptr;
    // Slot 1 is still unused here: the refusal comes from the occupied waiting place m_pRequest,
    // not from a lack of slots.
    EXPECT_EQ(EC_E_BUSY, t.RequestState(ecbtsm_dlstatus_ist, C_dwTimeout, &pOther));
    /* once it was taken, the second slot is free for the next request; a third finds none */
    Tick(r);
    ASSERT_EQ(EC_E_NOERROR, t.RequestState(ecbtsm_dlstatus_ist, C_dwTimeout, &pOther));
    EXPECT_EQ(&t.m_oRequest[1], pOther);
    // This tick empties the waiting place again, so the next refusal can only come from both slots
    // being held. A finished run does not free its slot; only the release does.
    Tick(r);
    ECBTSM_REQ* pThird = nullptr;
    EXPECT_EQ(EC_E_BUSY, t.RequestState(ecbtsm_busscan_manual, C_dwTimeout, &pThird));
    t.ReleaseReq(pHandle);
    EXPECT_EQ(EC_E_NOERROR, t.RequestState(ecbtsm_busscan_manual, C_dwTimeout, &pThird));
    // The released slot 0 is handed out again, so pHandle and pThird now point to the same
    // request. A handle must not be used after its release.
    EXPECT_EQ(&t.m_oRequest[0], pThird);
}

TEST(BusTopology, EachStartOperationRequestsItsRunForTheOneCaller)
{
    struct Case
    {
        const char*      szName;
        // A pointer to member function lets one loop body drive all start operations; they share
        // the signature of a time limit in and an error code out.
        EC_T_DWORD       (CEcBusTopology::*pfnStart)(EC_T_DWORD);
        // Decides between the manual and the automatic run for a topology change. A plain scan
        // requests the automatic run even with the flag off.
        EC_T_BOOL        bAutoMode;
        ECBTSM_T_ESTATES eRun;
    };
    const Case aCases[] = {
        {"scan", &CEcBusTopology::StartBusScan, EC_FALSE, ecbtsm_busscan_automatic},
        {"topology change, manual", &CEcBusTopology::StartTopologyChange, EC_FALSE, ecbtsm_busscan_manual},
        {"topology change, automatic", &CEcBusTopology::StartTopologyChange, EC_TRUE, ecbtsm_busscan_automatic},
        {"accept topology change", &CEcBusTopology::StartAcceptTopologyChange, EC_FALSE, ecbtsm_busscan_accepttopo},
        {"DL-status event", &CEcBusTopology::StartDlStatusInt, EC_FALSE, ecbtsm_dlstatus_ist},
        {"AL-status refresh", &CEcBusTopology::StartAlStatusRefresh, EC_FALSE, ecbtsm_alstatusrefresh},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Each row needs a fresh rig, because its request is never released and would make the
        // next row's start return busy.
        TopologyRig r(false);
        CEcBusTopology& t = *r.pTopo;
        // Must be set before the start: the run is chosen when the request is made, as eState is
        // checked before any tick.
        r.pMaster->m_FeatureField.bTopologyChangeAutoMode = c.bAutoMode;
        ASSERT_EQ(EC_E_NOERROR, (t.*c.pfnStart)(C_dwTimeout));
        ASSERT_NE(nullptr, t.m_pBSStartReq);
        EXPECT_EQ(c.eRun, t.m_pBSStartReq->eState);
        /* the caller holds its request until it releases it, also after the run */
        EXPECT_EQ(EC_E_BUSY, t.StartBusScan(C_dwTimeout));
        Tick(r);
        EXPECT_EQ(EC_E_BUSY, t.StartDlStatusInt(C_dwTimeout));
    }
}

TEST(BusTopology, WaitReleaseAndCancelFollowTheHeldRequest)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    // With no request held, waiting and releasing report not ready, while a cancel has nothing to
    // do and succeeds.
    EXPECT_EQ(EC_E_NOTREADY, t.WaitForBTStateMachine());
    EXPECT_EQ(EC_E_NOTREADY, t.ReleaseBTStateMachine());
    EXPECT_EQ(EC_E_NOERROR, t.CancelBTStateMachine());

    ASSERT_EQ(EC_E_NOERROR, t.StartBusScan(C_dwTimeout));
    /* not taken up yet: no result of its own, whatever the last run left */
    t.m_dwBTResult = EC_E_NOERROR;
    EXPECT_EQ(EC_E_BUSY, t.WaitForBTStateMachine());
    // A single tick takes the request up and also ends the run here, so both request pointers are
    // empty afterwards and the time limit is stopped.
    Tick(r);
    EXPECT_EQ(nullptr, t.m_pRequest);
    EXPECT_EQ(nullptr, t.m_pCurRequest);
    EXPECT_EQ(ecbtsm_idle, t.m_eCurState);
    EXPECT_FALSE(t.m_oRequest[0].oTimeout.IsStarted());
    /* the run ended: its result reaches the holder, who frees the slot */
    EC_T_DWORD dwResult = t.WaitForBTStateMachine();
    // The exact result is left open; what counts is that it is final and that the release returns
    // the same value.
    EXPECT_NE(EC_E_BUSY, dwResult);
    EXPECT_EQ(dwResult, t.ReleaseBTStateMachine());
    EXPECT_FALSE(t.m_oRequest[0].bUsed);
    // The release also drops the caller's hold, so a later wait has no request to report on,
    // whatever the last result was.
    EXPECT_EQ(EC_E_NOTREADY, t.WaitForBTStateMachine());
    EXPECT_EQ(EC_E_NOERROR, t.StartBusScan(C_dwTimeout));
}

TEST(BusTopology, ARequestCancelledBeforeItStartedEndsWithTheCancelAndFreesTheWaitingPlace)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    t.m_dwBTResult = EC_E_NOERROR; /* what an earlier run left */
    ASSERT_EQ(EC_E_NOERROR, t.StartBusScan(C_dwTimeout));
    // The cancel only marks the request. It stays in the waiting place until the next tick handles
    // it, so the wait below still says busy.
    EXPECT_EQ(EC_E_NOERROR, t.CancelBTStateMachine());
    EXPECT_EQ(EC_E_BUSY, t.WaitForBTStateMachine());
    Tick(r);
    /* never started: dropped, its holder's wait ends with the cancel */
    EXPECT_EQ(nullptr, t.m_pRequest);
    EXPECT_EQ(nullptr, t.m_pCurRequest);
    EXPECT_FALSE(t.m_oRequest[0].oTimeout.IsStarted());
    EXPECT_EQ(EC_E_CANCEL, t.WaitForBTStateMachine());
    // The log names the requested run and the state the machine was in; that is still
    // ecbtsm_unknown, since no run has started on this rig.
    EXPECT_TRUE(r.Logged("BTStateMachine: Cancel request ecbtsm_busscan_automatic in ecbtsm_unknown"));
    // The wait does not use up the result: the release reports the cancel a second time and then
    // frees the slot.
    EXPECT_EQ(EC_E_CANCEL, t.ReleaseBTStateMachine());
    /* requests are taken again (before, every later request was refused as busy) */
    ASSERT_EQ(EC_E_NOERROR, t.StartAlStatusRefresh(C_dwTimeout));
    Tick(r);
    EXPECT_NE(EC_E_BUSY, t.WaitForBTStateMachine());
    // The new run must deliver its own result and not the cancel left by the request before it.
    EXPECT_NE(EC_E_CANCEL, t.ReleaseBTStateMachine());
}

TEST(BusTopology, AbortStateStopsARunOnItsTimeLimitOrItsCancel)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    EXPECT_FALSE(t.AbortState());
    t.m_eCurState  = ecbtsm_collectinfo_done;
    // State and result are set by hand, so the abort test is checked alone, without running the
    // machine up to this point.
    t.m_dwBTResult = EC_E_TIMEOUT;
    EXPECT_TRUE(t.AbortState());
    EXPECT_TRUE(r.Logged("BTStateMachine: Timeout in ecbtsm_collectinfo_done"));

    // Replacing the timeout with busy removes the first reason to stop; a current request that is
    // not cancelled must then let the run go on.
    t.m_dwBTResult                = EC_E_BUSY;
    t.m_oRequest[1].eState        = ecbtsm_dlstatus_ist;
    t.m_pCurRequest               = &t.m_oRequest[1];
    EXPECT_FALSE(t.AbortState());
    t.m_oRequest[1].bCancelRequest = EC_TRUE;
    EXPECT_TRUE(t.AbortState());
    // AbortState does more than answer: on a cancel it also stores the cancel as the run's result,
    // which is what the holder gets to see.
    EXPECT_EQ(EC_E_CANCEL, t.m_dwBTResult);
    EXPECT_TRUE(r.Logged("BTStateMachine: Cancel request ecbtsm_dlstatus_ist in ecbtsm_collectinfo_done"));
    t.m_pCurRequest = nullptr;
}

TEST(BusTopology, TopologyChangeDelayRaisesTheChangeOnceWhenItEnds)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    // The timer keeps a pointer to the master's counter, so Tick drives it: after 99 it still
    // runs, and one more makes the full 100.
    t.m_oTopologyChangeDelayTimer.Start(100, &r.pMaster->m_dwMsecCounter);
    Tick(r, 99);
    EXPECT_FALSE(t.m_bTopologyChanged);
    Tick(r);
    EXPECT_TRUE(t.m_bTopologyChanged);
    EXPECT_FALSE(t.m_bTopologyKnown);
    EXPECT_FALSE(t.m_oTopologyChangeDelayTimer.IsStarted());
    EXPECT_TRUE(r.Logged("SetTopologyChanged() Slave count = "));
    /* once the change was taken it is not raised again by the same delay */
    t.m_bTopologyChanged = EC_FALSE;
    Tick(r, 1000);
    EXPECT_FALSE(t.m_bTopologyChanged);

    /* while changes are masked the delay only ends */
    t.m_bTopologyChangedMasked = EC_TRUE;
    t.m_oTopologyChangeDelayTimer.Start(10, &r.pMaster->m_dwMsecCounter);
    Tick(r, 10);
    EXPECT_FALSE(t.m_bTopologyChanged);
    // The timer is stopped although nothing was raised, so this delay cannot raise the change
    // later, once the mask is gone.
    EXPECT_FALSE(t.m_oTopologyChangeDelayTimer.IsStarted());
}

TEST(BusTopology, AMaskedLineWhoseLinkIsBackMaySendAgain)
{
    MasterOnBus oRig;
    // The rest relies on an opened device, so the test stops here if opening failed.
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
    t.m_bSendMaskedOnMain = EC_TRUE;
    EXPECT_FALSE(oRig.pDevice->IsSendEnabledOnMain());
    /* while the change delay runs the masks stay */
    t.m_oTopologyChangeDelayTimer.Start(50, &oRig.pMaster->m_dwMsecCounter);
    // OnTimer is called without moving the counter, so the delay of 50 cannot end by itself here.
    t.OnTimer();
    EXPECT_TRUE(t.m_bSendMaskedOnMain);
    t.m_oTopologyChangeDelayTimer.Stop();
    /* no line can send and the main link is up: unmasked; the redundancy mask stays without a device */
    t.m_bSendMaskedOnRed = EC_TRUE;
    t.OnTimer();
    EXPECT_FALSE(t.m_bSendMaskedOnMain);
    EXPECT_TRUE(t.m_bSendMaskedOnRed);
    EXPECT_TRUE(oRig.pDevice->IsSendEnabledOnMain());
}

TEST(BusTopology, TemporaryAddressesComeFromTheRangesInOrder)
{
    TopologyRig r(false);
    CEcBusTopology& t = *r.pTopo;
    EXPECT_EQ(1, t.TakeTmpFixedAddress());
    EXPECT_EQ(2, t.TakeTmpFixedAddress());
    EXPECT_EQ(3, t.TakeTmpFixedAddress());
    // The release rewinds the ranges as a whole: addresses already given out, here 1 to 3, are
    // handed out again from the start.
    t.ReleaseTmpFixedAddress();
    EXPECT_EQ(1, t.TakeTmpFixedAddress());

    /* range 0 given up (start equals end), 5..5 skipped, 5..7 used, then 0xFFFE..0xFFFF, then none */
    t.FreeRangeSet(0, 0, 0);
    t.FreeRangeSet(1, 5, 5);
    t.FreeRangeSet(2, 5, 7);
    // The end address is included, and 0xFFFF is the largest word. A cursor that wrapped round
    // would give 0 and then 1, so the two zeros at the end of the seven takes show that the range
    // is closed.
    t.FreeRangeSet(3, 0xFFFE, 0xFFFF);
    t.FreeRangeSet(5, 9, 20); /* no such range: ignored */
    t.ReleaseTmpFixedAddress();
    std::vector<EC_T_WORD> aTaken;
    for (int i = 0; i < 7; i++) {
        aTaken.push_back(t.TakeTmpFixedAddress());
    }
    // The single 5 shows that range 1 (5..5) gave nothing: start equal to end means unused, not
    // one address. The value 0 means that no address is left.
    EXPECT_EQ((std::vector<EC_T_WORD>{5, 6, 7, 0xFFFE, 0xFFFF, 0, 0}), aTaken);
    /* a range set while in use keeps its work address until the ranges are released */
    t.FreeRangeSet(2, 100, 110);
    // Range 2 was already used up to 7, so its new limits give nothing yet; only the release makes
    // it start at 100.
    EXPECT_EQ(0, t.TakeTmpFixedAddress());
    t.ReleaseTmpFixedAddress();
    EXPECT_EQ(100, t.TakeTmpFixedAddress());
}

TEST(BusTopology, AlStatusErrorsAreAcknowledgedForUnconfiguredSlavesOrByFeature)
{
    struct Case
    {
        EC_T_WORD wAlStatus;
        bool      bConfigured, bEmulation, bAutoAck;
        bool      bAck;
    };
    // Bit 0x10 is the error flag and the low bits are the state. 0x02 has no error, so there is
    // nothing to acknowledge. 0x12 is acknowledged if the slave is unconfigured or the feature is
    // on, but device emulation overrides both, as the fifth row shows.
    const Case aCases[] = {
        {0x12, true, false, false, false}, {0x12, true, false, true, true},   {0x12, false, false, false, true},
        {0x02, false, false, true, false}, {0x12, false, true, true, false},  {0x14, true, false, true, true},
    };
    TopologyRig r;
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wAlStatus << " cfg " << c.bConfigured << " emul "
                                        << c.bEmulation << " auto " << c.bAutoAck);
        // Created anew for each row, because the emulation flag is only ever added with an OR and
        // would otherwise stay set for the rows after it.
        CEcBusSlave oBus;
        oBus.m_wAlStatus = c.wAlStatus;
        oBus.m_pCfgSlave = c.bConfigured ? r.Cfg(0) : nullptr;
        if (c.bEmulation) {
            oBus.m_wFlagField |= EC_BSFLAG_DEVICE_EMULATION;
        }
        r.pMaster->m_FeatureField.bAutoAckAlStatusError = c.bAutoAck ? EC_TRUE : EC_FALSE;
        EXPECT_EQ(c.bAck, r.pTopo->ShallAckAlStatusError(&oBus) != EC_FALSE);
    }
}

TEST(BusTopology, StateTextsAreTheEnumeratorNames)
{
    EXPECT_STREQ("ecbtsm_unknown", CEcBusTopology::ESTATESText(ecbtsm_unknown));
    // The casts from plain numbers tie each text to its value: an enumerator inserted without its
    // text, or the reverse, shifts the pairs and fails here.
    EXPECT_STREQ("ecbtsm_refresh_slaves_presence_wait", CEcBusTopology::ESTATESText((ECBTSM_T_ESTATES)15));
    EXPECT_STREQ("ecbtsm_alstatusrefresh", CEcBusTopology::ESTATESText((ECBTSM_T_ESTATES)37));
    EXPECT_STREQ("ecbtsm_error", CEcBusTopology::ESTATESText((ECBTSM_T_ESTATES)40));
    EXPECT_STREQ("Unknown", CEcBusTopology::ESTATESText((ECBTSM_T_ESTATES)41));

    struct SubCase
    {
        EC_T_DWORD  dwState;
        const char* szText;
    };
    // Samples spread over the range catch a shift in the middle; 114 is the last valid value, and
    // 115 must give the fallback text instead of reading past the end.
    const SubCase aSub[] = {
        {0, "ecbtsms_unknown"},
        {5, "ecbtsms_countslaves_done"},
        {41, "ecbtsms_refreshportstatus_done"},
        {42, "ecbtsms_detect_linecrossed"},
        {52, "ecbtsms_readrecvtimes_done"},
        {54, "ecbtsms_redopenport_send"},
        {57, "ecbtsms_redopenportrefreshportstatus_wait"},
        {59, "ecbtsms_detect_linecrossed_done"},
        {67, "ecbtsms_cfginterrupt_done"},
        {70, "ecbtsms_readbusconfig_done"},
        {81, "ecbtsms_rebuildbustopology_wait"},
        {85, "ecbtsms_parseports_done"},
        {93, "ecbtsms_ackinterrupt_done"},
        {96, "ecbtsms_activatealias_done"},
        {104, "ecbtsms_checkfixedaddress_done"},
        {105, "ecbtsms_collectbusscan"},
        {112, "ecbtsms_wrtfaddr"},
        {114, "ecbtsms_error"},
        {115, "Unknown"},
    };
    for (const SubCase& c : aSub) {
        EXPECT_STREQ(c.szText, CEcBusTopology::ESUBSTATESText((ECBTSM_T_ESUBSTATES)c.dwState)) << c.dwState;
    }
    EXPECT_STREQ("ecbtsme_chkprebusy_done", CEcBusTopology::EEEPSTATESText((ECBTSM_T_EEEPSTATES)7));
    EXPECT_STREQ("ecbtsme_readvalue_done", CEcBusTopology::EEEPSTATESText((ECBTSM_T_EEEPSTATES)22));
    EXPECT_STREQ("ecbtsme_error", CEcBusTopology::EEEPSTATESText((ECBTSM_T_EEEPSTATES)25));
    // The EEPROM states end at 25 and the check states at 10; the first value beyond each must
    // also give the fallback text.
    EXPECT_STREQ("Unknown", CEcBusTopology::EEEPSTATESText((ECBTSM_T_EEEPSTATES)26));
    EXPECT_STREQ("ecbtsmchk_process_wait", CEcBusTopology::ECHKSTATESText((ECBTSMCHK_T_STATES)4));
    EXPECT_STREQ("ecbtsmchk_error", CEcBusTopology::ECHKSTATESText((ECBTSMCHK_T_STATES)10));
    EXPECT_STREQ("Unknown", CEcBusTopology::ECHKSTATESText((ECBTSMCHK_T_STATES)11));
}
