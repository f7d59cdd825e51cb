/*
 * Notifications: the mask bit of each notifying operation, the four slots,
 * the state kept by the link-status and all-devices-operational notifications
 * and the collective records.
 */
#include "MasterRig.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Drives a CZentrel master and checks what reaches a recording sink. InitInstance must succeed in
// the constructor before a test raises anything. The tests then call the Notify methods directly,
// or take slots with AllocNotification and hand them back through NotifyAndFree, and compare the
// count, size and payload of the records. Mask, slots and the last state told live in the master,
// so a test sets the mask or state it depends on first. Holding all four slots is how the tests
// force a notification to fail.
class MasterNotify : public ::testing::Test
{
protected:
    MasterNotify() : oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oCfg.oParms, 0)
    {
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
    }

    // Declared before oMaster because the master's constructor takes pointers into it; members are
    // built in this order and destroyed in reverse, so the configuration outlives the master.
    MasterConfig     oCfg;
    NotificationSink oSink;
    CZentrel         oMaster;
};

struct MaskCase
{
    const char*                     szName;
    EC_T_DWORD                      dwBit;
    EC_T_DWORD                      dwCode;
    // Gets the master as an argument, so the same case can run on a fresh instance for each mask
    // value.
    std::function<void(CZentrel&)>  fnRaise;
};

TEST_F(MasterNotify, EachNotificationFollowsItsMaskBit)
{
    const MaskCase aCases[] = {
        {"state changed", 0x8000, EC_NOTIFY_STATECHANGED,
         [](CZentrel& m) { m.NotifyStateChanged(eEcatState_INIT, eEcatState_PREOP); }},
        {"slave presence", 0x10, EC_NOTIFY_SLAVE_PRESENCE, [](CZentrel& m) { m.NotifySlavePresence(1001, EC_TRUE); }},
        {"not all devices operational", 0x100, EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL,
         [](CZentrel& m) { m.NotifyAllDevicesOperational(EC_FALSE); }},
        {"scan bus status", 0x800, EC_NOTIFY_SB_STATUS, [](CZentrel& m) { m.NotifyScanBusStatus(0, 3); }},
        {"status slave error", 0x1000, EC_NOTIFY_STATUS_SLAVE_ERROR, [](CZentrel& m) { m.NotifyStatusSlaveError(); }},
        {"topology change done", 0x4000, EC_NOTIFY_HC_TOPOCHGDONE, [](CZentrel& m) { m.NotifyTopologyChangeDone(0); }},
        {"DC status", 0x80000, EC_NOTIFY_DC_STATUS, [](CZentrel& m) { m.NotifyDcStatus(0); }},
        {"link status", 0x8000000, EC_NOTIFY_ETH_LINK_NOT_CONNECTED,
         [](CZentrel& m) { m.NotifyLinkStatus(eLinkStatus_DISCONNECTED); }},
    };
    for (const MaskCase& c : aCases) {
        SCOPED_TRACE(c.szName);
        for (bool bSet : {false, true}) {
            // A new configuration, sink and master for each run: link status and devices
            // operational are told only on a change, so state left by an earlier run could hide a
            // notification.
            MasterConfig oLocalCfg;
            NotificationSink oLocalSink;
            CZentrel oLocal(nullptr, &oLocalCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0,
                            &oLocalCfg.oParms, 0);
            ASSERT_EQ(EC_E_NOERROR, oLocal.InitInstance(nullptr, &oLocalCfg.oCfg));
            // Either only the tested bit is set or every other bit is. For 0x10 the masks are 0x10
            // and 0xFFFFFFEF, which shows that no other bit can let the notification through or
            // hold it back.
            oLocal.m_FeatureField.dwNotificationMask = bSet ? c.dwBit : ~c.dwBit;
            c.fnRaise(oLocal);
            EXPECT_EQ(bSet ? 1u : 0u, oLocalSink.Count(c.dwCode)) << (bSet ? "bit set" : "bit clear");
        }
    }
}

TEST_F(MasterNotify, DefaultMaskLeavesSomeOut)
{
    EXPECT_EQ(EC_FF_DEFAULT_NOTIFICATION_MASK, oMaster.m_FeatureField.dwNotificationMask);
    /* frame-response errors of type 7 are masked by 0xFFFFFF7F */
    oMaster.NotifyFrameResponseError(0, 0, EC_FALSE, eRspErr_NON_ECAT_FRAME, 0, 0);
    // The whole record list is checked, not one code, so this also demands that InitInstance
    // reported nothing. Index 0 below relies on it.
    EXPECT_TRUE(oSink.m_aRecords.empty());
    oMaster.NotifyFrameResponseError('a', 'b', EC_TRUE, eRspErr_WRONG_IDX, 0, 5);
    ASSERT_EQ(1u, oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR));
    const auto* pDesc = (const EC_T_ERROR_NOTIFICATION_DESC*)oSink.m_aRecords[0].aPayload.data();
    EXPECT_EQ('a', pDesc->achErrorInfo[0]);
    EXPECT_EQ('b', pDesc->achErrorInfo[1]);
    EXPECT_EQ(5, pDesc->desc.FrameRspErrDesc.byEcCmdHeaderIdxAct);
    /* suppressed while the frame-response errors are masked */
    oMaster.m_dwFrameResponseNotifyMaskedCnt = 1;
    oMaster.NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_WRONG_IDX, 0, 5);
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR));
}

TEST_F(MasterNotify, SlotsAreHandedOutClearedAndOneAtATime)
{
    EC_T_NOTIFICATION_INTDESC* apSlot[4];
    for (int i = 0; i < 4; i++) {
        apSlot[i] = oMaster.AllocNotification();
        ASSERT_NE(nullptr, apSlot[i]);
        EXPECT_EQ((EC_T_DWORD)i, apSlot[i]->dwIdx);
        // Dirties the whole payload, so the zero check after reuse can only pass if the slot was
        // really cleared.
        memset(&apSlot[i]->uNotification, 0x5A, sizeof(apSlot[i]->uNotification));
        apSlot[i]->dwClientID = 7;
    }
    EXPECT_EQ(nullptr, oMaster.AllocNotification());
    // With all four slots taken, releasing slot 2 leaves just one candidate, so the next
    // allocation must return that same descriptor. Its client ID 7 has to reach the callback
    // before the slot is cleared.
    oMaster.NotifyAndFree(EC_NOTIFY_DC_STATUS, apSlot[2], 4);
    EXPECT_EQ(7u, oSink.m_aRecords.back().dwClientId);
    EC_T_NOTIFICATION_INTDESC* pAgain = oMaster.AllocNotification();
    ASSERT_EQ(apSlot[2], pAgain);
    EXPECT_EQ(0u, pAgain->dwClientID);
    /* nothing of the previous user is handed on */
    const EC_T_BYTE* pby = (const EC_T_BYTE*)&pAgain->uNotification;
    for (size_t i = 0; i < sizeof(pAgain->uNotification); i++) {
        ASSERT_EQ(0, pby[i]) << i;
    }
}

TEST_F(MasterNotify, SlotsClaimedFromSeveralThreadsGoToOneHolderEach)
{
    std::atomic<bool> abHeld[EC_NUM_NOTIFICATION_SLOTS];
    // Sets each flag explicitly, since a default-constructed std::atomic holds no defined value
    // before C++20.
    for (auto& b : abHeld) {
        b = false;
    }
    std::atomic<int> nDoubleClaims(0);
    auto fnWorker = [&]() {
        for (int i = 0; i < 20000; i++) {
            EC_T_NOTIFICATION_INTDESC* pSlot = oMaster.AllocNotification();
            // Six threads compete for four slots, so finding none free is normal here and not a
            // failure.
            if (pSlot == nullptr) {
                continue;
            }
            // exchange returns the previous value in one atomic step; true means another thread
            // holds this slot at the same moment.
            if (abHeld[pSlot->dwIdx].exchange(true)) {
                nDoubleClaims++;
            }
            // The flag must drop before the slot is freed. In the other order another thread could
            // rightly claim the slot while the flag is still true and be counted as a double
            // claim.
            abHeld[pSlot->dwIdx] = false;
            oMaster.NotifyAndFree(EC_NOTIFY_DC_STATUS, pSlot, 4);
        }
    };
    std::vector<std::thread> aThreads;
    for (int i = 0; i < 6; i++) {
        aThreads.emplace_back(fnWorker);
    }
    for (auto& t : aThreads) {
        t.join();
    }
    EXPECT_EQ(0, nDoubleClaims.load());
}

TEST_F(MasterNotify, LinkStatusIsToldOnceAndRetriedWhenNoSlotWasFree)
{
    // Starts from a known state, so that DISCONNECTED counts as a change.
    oMaster.m_eLinkStatusNotified = eLinkStatus_OK;
    EC_T_NOTIFICATION_INTDESC* apSlot[4];
    for (auto& p : apSlot) {
        p = oMaster.AllocNotification();
    }
    oMaster.NotifyLinkStatus(eLinkStatus_DISCONNECTED); /* no slot: not told, not forgotten */
    EXPECT_EQ(0u, oSink.Count(EC_NOTIFY_ETH_LINK_NOT_CONNECTED));
    // Only this one slot becomes free, and both link notifications below need it, so the first
    // must give its slot back for the second to be told.
    oMaster.NotifyAndFree(EC_NOTIFY_DC_STATUS, apSlot[0], 4);
    oMaster.NotifyLinkStatus(eLinkStatus_DISCONNECTED);
    oMaster.NotifyLinkStatus(eLinkStatus_DISCONNECTED);
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_ETH_LINK_NOT_CONNECTED));
    oMaster.NotifyLinkStatus(eLinkStatus_OK);
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_ETH_LINK_CONNECTED));
    EXPECT_TRUE(oCfg.Logged("Notify EC_NOTIFY_ETH_LINK_CONNECTED"));
}

TEST_F(MasterNotify, AllDevicesOperationalAlternates)
{
    // Both bits are needed, otherwise a count of zero could come from the mask instead of the
    // remembered state.
    oMaster.m_FeatureField.dwNotificationMask |= EC_NOTIFYMASK_NOT_ALL_DEVICES_OP | EC_NOTIFYMASK_ALL_DEVICES_OP;
    oMaster.NotifyAllDevicesOperational(EC_TRUE); /* nothing was missing yet */
    oMaster.NotifyAllDevicesOperational(EC_FALSE);
    oMaster.NotifyAllDevicesOperational(EC_FALSE);
    EXPECT_EQ(0u, oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL));
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));

    /* no slot free: the change is told on a later call */
    EC_T_NOTIFICATION_INTDESC* apSlot[4];
    for (auto& p : apSlot) {
        p = oMaster.AllocNotification();
    }
    oMaster.NotifyAllDevicesOperational(EC_TRUE);
    EXPECT_EQ(0u, oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL));
    // These releases add DC status records, which do not disturb the checks because Count looks at
    // one code.
    for (auto& p : apSlot) {
        oMaster.NotifyAndFree(EC_NOTIFY_DC_STATUS, p, 4);
    }
    oMaster.NotifyAllDevicesOperational(EC_TRUE);
    oMaster.NotifyAllDevicesOperational(EC_TRUE);
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL));
    oMaster.NotifyAllDevicesOperational(EC_FALSE);
    EXPECT_EQ(2u, oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));
}

TEST_F(MasterNotify, CollectivePresenceDuringAndOutsideStateChanges)
{
    // With the collective bit alone set, single presence notifications are masked, so records 0, 1
    // and 2 are the collective ones.
    oMaster.m_FeatureField.dwNotificationMask = EC_NOTIFYMASK_SLAVES_PRESENCE;
    /* during a state change the entries gather; 128 go out at once */
    oMaster.m_bStateMachIsStable = EC_FALSE;
    for (EC_T_WORD w = 0; w < 200; w++) {
        oMaster.NotifySlavePresence((EC_T_WORD)(1000 + w), EC_TRUE);
    }
    ASSERT_EQ(1u, oSink.Count(EC_NOTIFY_SLAVES_PRESENCE));
    // Each entry takes 4 bytes and the leading count 2, so 128 entries give 514 bytes.
    EXPECT_EQ(4u * 128 + 2, oSink.m_aRecords[0].dwSize);
    const auto* pColl = (const EC_T_SLAVES_PRESENCE_NTFY_DESC*)oSink.m_aRecords[0].aPayload.data();
    EXPECT_EQ(128, pColl->wCount);
    // Entries keep the order of the calls: the last of the first batch is 1000 + 127.
    EXPECT_EQ(1127, pColl->SlavePresence[127].wStationAddress);
    oMaster.NotifySlavesPresence(); /* the interface flushes when the master state changed */
    ASSERT_EQ(2u, oSink.Count(EC_NOTIFY_SLAVES_PRESENCE));
    // The rest of the 200 entries: 200 - 128 = 72, or 290 bytes.
    EXPECT_EQ(4u * 72 + 2, oSink.m_aRecords[1].dwSize);
    // The flush before emptied the collection, and an empty one sends nothing.
    oMaster.NotifySlavesPresence();
    EXPECT_EQ(2u, oSink.Count(EC_NOTIFY_SLAVES_PRESENCE));

    /* a stable master in a known state sends every entry at once */
    oMaster.m_bStateMachIsStable    = EC_TRUE;
    oMaster.m_wCurMasterDeviceState = eEcatState_PREOP;
    oMaster.NotifySlavePresence(1001, EC_FALSE);
    ASSERT_EQ(3u, oSink.Count(EC_NOTIFY_SLAVES_PRESENCE));
    // One entry alone: 4 + 2 bytes, so nothing from the earlier batches is sent again.
    EXPECT_EQ(6u, oSink.m_aRecords[2].dwSize);
}

} // namespace
