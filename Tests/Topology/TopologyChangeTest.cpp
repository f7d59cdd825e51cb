/*
 * Topology change: the working-counter detector, the link events with and
 * without auto mode and delay, the masked change, the test for a change during
 * a scan, and a forced change from another thread while the job task runs.
 */
#include "TopologyRig.h"

#include <atomic>
#include <thread>
#include <vector>

#include "EcError.h"

namespace {

const EC_T_WORD C_wNoWkc = 0xFFFF;

class ChangeRig : public TopologyRig
{
public:
    ChangeRig()
    {
        pTopo->m_dwBusSlaves = 5;
        pMaster->m_FeatureField.bTopologyChangeAutoMode = EC_FALSE;
        pMaster->m_FeatureField.dwTopologyChangeDelay   = 0;
    }
    /* the first call (1-based) that reports the change while the working counter reads wWkc; 0: none in dwCalls */
    EC_T_DWORD CallsUntilChange(EC_T_WORD wWkc, EC_T_DWORD dwCalls)
    {
        pMaster->m_wALStatusWkc = wWkc;
        for (EC_T_DWORD dwCall = 1; dwCall <= dwCalls; dwCall++) {
            if (pTopo->IsTopologyChangedDetected()) {
                return dwCall;
            }
        }
        return 0;
    }
    void Ms(EC_T_DWORD dwMs)
    {
        for (EC_T_DWORD i = 0; i < dwMs; i++) {
            pMaster->m_dwMsecCounter++;
            pTopo->OnTimer();
        }
    }
};

} // namespace

TEST(TopologyChange, TheWorkingCounterMustDifferLongEnoughToCount)
{
    struct Case
    {
        EC_T_WORD  wWkc;
        EC_T_DWORD dwCalls;
        EC_T_DWORD dwExpected; /* the call that raises the change, 0: none */
    };
    const Case aCases[] = {
        {4, 1, 0},        /* one cycle differing is a disturbance */
        {4, 2, 2},        /* two in a row are a change */
        {6, 2, 2},
        {0, 64, 0},       /* a counter of 0 must last much longer */
        {0, 65, 65},
        {C_wNoWkc, 500, 0}, /* no cyclic AL-status read: no detector */
        {5, 500, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wWkc);
        SCOPED_TRACE(c.dwCalls);
        ChangeRig r;
        EXPECT_EQ(c.dwExpected, r.CallsUntilChange(c.wWkc, c.dwCalls));
        EXPECT_EQ(c.dwExpected != 0, r.pTopo->m_bTopologyChanged.load() != EC_FALSE);
        EXPECT_EQ((c.wWkc != C_wNoWkc) && (c.wWkc != 5), r.pTopo->IsTopologyChanging() != EC_FALSE);
    }
}

TEST(TopologyChange, AnEqualCounterInBetweenStartsTheCountAgain)
{
    ChangeRig r;
    EXPECT_EQ(0u, r.CallsUntilChange(4, 1));
    EXPECT_EQ(0u, r.CallsUntilChange(5, 1));
    EXPECT_EQ(0u, r.CallsUntilChange(4, 1));
    EXPECT_EQ(0u, r.CallsUntilChange(3, 1));
    /* the second 3 in a row */
    EXPECT_EQ(1u, r.CallsUntilChange(3, 1));
    /* without configured slaves there is no detector; without bus slaves any counter is a change */
    TopologyRig oNoCfg(false);
    oNoCfg.pMaster->m_wALStatusWkc = 3;
    EXPECT_FALSE(oNoCfg.pTopo->IsTopologyChangedDetected());
    TopologyRig oNoBus;
    oNoBus.pMaster->m_wALStatusWkc = 3;
    EXPECT_TRUE(oNoBus.pTopo->IsTopologyChangedDetected());
    EXPECT_FALSE(oNoBus.pTopo->m_bTopologyKnown.load());
}

/* A count that stays apart from the bus slaves' (above it too: 8 against 5) is raised again once the change it raised
 * was masked by a running scan or taken without a scan: the detector's count does not run past 0 and stop. */
TEST(TopologyChange, ACountThatStaysApartIsRaisedAgainAfterAMaskedOrTakenChange)
{
    struct Case
    {
        const char* szName;
        EC_T_WORD   wWkc;
        EC_T_DWORD  dwCalls; /* calls the count needs to be raised */
        bool        bMasked; /* else the change is taken and cleared without a scan */
    };
    const Case aCases[] = {
        {"above, masked", 8, 2, true},
        {"above, taken", 8, 2, false},
        {"below, masked", 3, 2, true},
        {"zero, masked", 0, 65, true},
        {"zero, taken", 0, 65, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ChangeRig r;
        r.pTopo->m_bTopologyChangedMasked = c.bMasked ? EC_TRUE : EC_FALSE;
        EXPECT_EQ(c.bMasked ? 0u : c.dwCalls, r.CallsUntilChange(c.wWkc, c.dwCalls));
        r.pTopo->m_bTopologyChangedMasked = EC_FALSE;
        r.pTopo->m_bTopologyChanged       = EC_FALSE;
        EXPECT_NE(0u, r.CallsUntilChange(c.wWkc, c.dwCalls)) << "raised again within the count's calls";
    }
}

/* A count whose read went unanswered is no change for 200 ms of a stall; past it the bus fell silent: the change is
 * raised and the next scan purges the slaves as after a pulled cable. A bus already without slaves has none to
 * lose, and an answer in between starts the stall anew. */
TEST(TopologyChange, AnUnansweredCountIsNoChangeForAStallAndALostBusPastIt)
{
    ChangeRig r;
    r.pMaster->m_wALStatusWkc              = 0;
    r.pMaster->m_bALStatusWkcStale         = EC_TRUE;
    r.pMaster->m_dwALStatusAnsweredMs = r.pMaster->m_dwMsecCounter;
    for (EC_T_DWORD dwMs = 0; dwMs < 200; dwMs++) {
        ASSERT_FALSE(r.pTopo->IsTopologyChangedDetected()) << dwMs << " ms";
        ASSERT_FALSE(r.pTopo->IsTopologyChangedDetected()) << "called twice a cycle";
        r.pMaster->m_dwMsecCounter++;
    }
    EXPECT_FALSE(r.pTopo->m_bLinkWasDisconnected);
    EXPECT_TRUE(r.pTopo->IsTopologyChangedDetected()) << "silent for 200 ms";
    EXPECT_TRUE(r.pTopo->m_bLinkWasDisconnected) << "its slaves purged by the next scan";

    /* answered again before the bound: the stall starts anew from the next unanswered read */
    ChangeRig oAnswered;
    oAnswered.pMaster->m_dwALStatusAnsweredMs = oAnswered.pMaster->m_dwMsecCounter;
    oAnswered.pMaster->m_dwMsecCounter += 150;
    oAnswered.pMaster->SetAlStatusWkc(5);
    EXPECT_FALSE(oAnswered.pTopo->IsTopologyChangedDetected());
    oAnswered.pMaster->m_wALStatusWkc              = 0;
    oAnswered.pMaster->m_bALStatusWkcStale         = EC_TRUE;
    oAnswered.pMaster->m_dwALStatusAnsweredMs = oAnswered.pMaster->m_dwMsecCounter;
    oAnswered.pMaster->m_dwMsecCounter += 100;
    EXPECT_FALSE(oAnswered.pTopo->IsTopologyChangedDetected());

    /* the scan found no slave: a silent bus is the bus it knows */
    ChangeRig oEmpty;
    oEmpty.pTopo->m_dwBusSlaves                 = 0;
    oEmpty.pMaster->m_wALStatusWkc              = 0;
    oEmpty.pMaster->m_bALStatusWkcStale         = EC_TRUE;
    oEmpty.pMaster->m_dwALStatusAnsweredMs = oEmpty.pMaster->m_dwMsecCounter - 5000;
    EXPECT_EQ(0u, oEmpty.CallsUntilChange(0, 500));
    EXPECT_FALSE(oEmpty.pTopo->m_bLinkWasDisconnected);
}

TEST(TopologyChange, WithoutAutoModeALinkEventOnlyMasksAndUnmasksSending)
{
    ChangeRig r;
    CEcBusTopology& t   = *r.pTopo;
    CEcBusSlave     oMain;
    t.m_pBusSlaveMainPort = &oMain;
    /* no redundancy device: its side stays masked */
    t.MainLinkStatusChanged(eLinkStatus_DISCONNECTED, eLinkStatus_UNDEFINED);
    t.RedLinkStatusChanged(eLinkStatus_DISCONNECTED, eLinkStatus_UNDEFINED);
    EXPECT_TRUE(t.m_bSendMaskedOnMain);
    EXPECT_TRUE(t.m_bSendMaskedOnRed);
    EXPECT_TRUE(t.m_bLinkWasDisconnected);
    EXPECT_EQ(nullptr, t.m_pBusSlaveMainPort);
    t.MainLinkStatusChanged(eLinkStatus_OK, eLinkStatus_UNDEFINED);
    t.RedLinkStatusChanged(eLinkStatus_OK, eLinkStatus_UNDEFINED);
    EXPECT_FALSE(t.m_bSendMaskedOnMain);
    EXPECT_TRUE(t.m_bSendMaskedOnRed);
    EXPECT_FALSE(t.m_bTopologyChanged.load());
    r.Ms(5000);
    EXPECT_FALSE(t.m_bTopologyChanged.load());
}

TEST(TopologyChange, InAutoModeALinkEventRaisesTheChangeAtOnceOrAfterTheDelay)
{
    {
        ChangeRig r;
        r.pMaster->m_FeatureField.bTopologyChangeAutoMode = EC_TRUE;
        for (EC_T_LINKSTATUS eMain : {eLinkStatus_DISCONNECTED, eLinkStatus_OK}) {
            r.pTopo->m_bTopologyChanged = EC_FALSE;
            r.pTopo->MainLinkStatusChanged(eMain, eLinkStatus_OK);
            EXPECT_TRUE(r.pTopo->m_bTopologyChanged.load()) << eMain;
            EXPECT_FALSE(r.pTopo->m_bSendMaskedOnMain) << eMain;
        }
    }
    ChangeRig r;
    r.pMaster->m_FeatureField.bTopologyChangeAutoMode = EC_TRUE;
    r.pMaster->m_FeatureField.dwTopologyChangeDelay   = 1000;
    /* the main link comes up while the redundancy link is up: the change waits for the delay */
    r.pTopo->MainLinkStatusChanged(eLinkStatus_OK, eLinkStatus_OK);
    r.Ms(999);
    EXPECT_FALSE(r.pTopo->m_bTopologyChanged.load());
    r.Ms(1);
    EXPECT_TRUE(r.pTopo->m_bTopologyChanged.load());
    /* taken once: the delay does not raise it again after it was taken */
    r.pTopo->m_bTopologyChanged = EC_FALSE;
    r.Ms(2000);
    EXPECT_FALSE(r.pTopo->m_bTopologyChanged.load());
    /* going down raises it at once and masks the side; without a redundancy device every event raises it */
    r.pTopo->MainLinkStatusChanged(eLinkStatus_DISCONNECTED, eLinkStatus_OK);
    EXPECT_TRUE(r.pTopo->m_bTopologyChanged.load());
    EXPECT_TRUE(r.pTopo->m_bSendMaskedOnMain);
    r.pTopo->m_bTopologyChanged = EC_FALSE;
    r.pTopo->LinkStatusChanged();
    EXPECT_TRUE(r.pTopo->m_bTopologyChanged.load());
}

TEST(TopologyChange, ARaisedOrMaskedChangeEndsTheDelay)
{
    for (bool bMasked : {false, true}) {
        SCOPED_TRACE(bMasked);
        ChangeRig r;
        r.pMaster->m_FeatureField.bTopologyChangeAutoMode = EC_TRUE;
        r.pMaster->m_FeatureField.dwTopologyChangeDelay   = 1000;
        r.pTopo->MainLinkStatusChanged(eLinkStatus_OK, eLinkStatus_OK);
        r.Ms(10);
        r.pTopo->m_bTopologyChangedMasked = bMasked ? EC_TRUE : EC_FALSE;
        r.pTopo->SetTopologyChanged();
        EXPECT_EQ(!bMasked, r.pTopo->m_bTopologyChanged.load() != EC_FALSE);
        r.Ms(1);
        EXPECT_FALSE(r.pTopo->m_oTopologyChangeDelayTimer.IsStarted());
        r.pTopo->m_bTopologyChangedMasked = EC_FALSE;
        r.pTopo->m_bTopologyChanged       = EC_FALSE;
        r.Ms(2000);
        EXPECT_FALSE(r.pTopo->m_bTopologyChanged.load());
    }
}

TEST(TopologyChange, AScanSeesWhatChangedSinceItStarted)
{
    struct Case
    {
        const char* szName;
        void (*pfnChange)(TopologyRig&);
        bool bInLineCrossedDetection; /* the change still counts while the redundancy line is opened on purpose */
    };
    const Case aCases[] = {
        {"working counter", [](TopologyRig& r) { r.pMaster->m_wALStatusWkc = 4; }, true},
        {"line break", [](TopologyRig& r) { r.pMaster->m_bRedLineBreak = EC_TRUE; }, false},
        {"slaves on main", [](TopologyRig& r) { r.pMaster->m_wRedNumSlavesOnMain = 2; }, false},
        {"send on main", [](TopologyRig& r) { r.pTopo->m_bIsSendEnabledOnMainAtStart = EC_TRUE; }, false},
        {"link", [](TopologyRig& r) { r.pTopo->m_bLinkConnectedAtStart = EC_TRUE; }, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        ChangeRig r;
        /* the state at the start: 5 slaves counted, no link (the rig's device is never opened) */
        r.pTopo->m_dwSlavesAtStart = 5;
        r.pMaster->m_wALStatusWkc  = 5;
        EXPECT_FALSE(r.pTopo->TopologyChangedWhileScan());
        r.pMaster->m_wALStatusWkc = C_wNoWkc;
        EXPECT_FALSE(r.pTopo->TopologyChangedWhileScan());
        c.pfnChange(r);
        EXPECT_TRUE(r.pTopo->TopologyChangedWhileScan());
        r.pTopo->m_bRedEnhancedLineCrossedDetectionRunning = EC_TRUE;
        EXPECT_EQ(c.bInLineCrossedDetection, r.pTopo->TopologyChangedWhileScan() != EC_FALSE);
        r.pTopo->m_bRedEnhancedLineCrossedDetectionRunning = EC_FALSE;
        r.pTopo->m_eCurSubState                            = ecbtsms_latchrecvtimes_wait;
        EXPECT_EQ(c.bInLineCrossedDetection, r.pTopo->TopologyChangedWhileScan() != EC_FALSE);
    }
}

/* An application thread forces changes while the job task runs link events and its timer: the forced change
 * must not touch what the job task owns (run under ThreadSanitizer, a shared write shows as a race) */
TEST(TopologyChange, AForcedChangeFromAnotherThreadRacesWithNothing)
{
    ChangeRig r;
    r.pMaster->m_FeatureField.bTopologyChangeAutoMode = EC_TRUE;
    r.pMaster->m_FeatureField.dwTopologyChangeDelay   = 3;
    CEcBusTopology&   t = *r.pTopo;
    /* the rig's log hook is not made for two threads */
    t.m_oLogParms.dwLogLevel = EC_LOG_LEVEL_ERROR;
    std::atomic<bool> bRun{true};
    std::atomic<int>  nForced{0};
    std::thread       oApp([&] {
        while (bRun) {
            t.SetTopologyChanged();
            nForced++;
            std::this_thread::yield();
        }
    });
    for (int i = 0; (i < 2000) || (nForced < 100); i++) {
        t.MainLinkStatusChanged(eLinkStatus_OK, eLinkStatus_OK);
        r.Ms(1);
        t.m_bTopologyChanged = EC_FALSE;
    }
    bRun = false;
    oApp.join();
    /* the last forced change is carried out by the job task: no delay stays running */
    t.SetTopologyChanged();
    r.Ms(1);
    EXPECT_FALSE(t.m_oTopologyChangeDelayTimer.IsStarted());
    EXPECT_TRUE(t.m_bTopologyChanged.load());
}
