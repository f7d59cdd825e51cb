/*
 * The feature field applied member by member, a master initialised with a
 * field handing it out as a booked copy, and the acyclic frame store of split
 * frame processing.
 */
#include "MasterRig.h"

#include <functional>

#include "EcBusTopology.h"
#include "EcFrameStore.h"
#include "EcSdoServ.h"

namespace {

// Runs each test on a master that was initialised with a caller's feature field. The values chosen
// in the constructor are what the tests below count on: split processing makes the frame store
// exist, the mask is compared later, and the queue length sets how many frames fit. A change to
// one of them changes the expected numbers in the tests.
class MasterWithFeatures : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration, so the configuration and the log
    // are ready before the field is created and before the master takes pointers into the
    // configuration.
    MasterWithFeatures()
        : oLog{0, 0},
          pFeatures(CZentrel::CreateFeatureField(0, &oLog)),
          oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oCfg.oParms, 0)
    {
        // The field and the parameters have to be filled before InitInstance; the tests only look
        // at what the master made of them there.
        pFeatures->bSplittedFrameProcessing = EC_TRUE;
        pFeatures->dwNotificationMask       = 0x1234;
        // Four queued frames, so the fifth frame stored without a take in between pushes one out.
        oCfg.oParms.dwMaxAcycFramesQueued   = 4;
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(pFeatures, &oCfg.oCfg));
        // From here on pFeatures points to freed memory, so no test may use it. What the tests
        // find in the master's m_FeatureField therefore had to be taken over during
        // initialisation.
        CZentrel::FreeFeatureField(pFeatures, &oLog); /* the interface frees its field after the initialisation */
    }

    // Builds a minimal EtherCAT frame of 60 bytes. Bytes 12 and 13 are the EtherType 0x88A4; bytes
    // 14 and 15 are the little-endian frame header 0x100C, meaning type 1 and a length of 12,
    // which is one datagram without data (10 bytes of header and 2 of working counter). Byte 17 is
    // the datagram's index.
    std::vector<uint8_t> AcycFrame(EC_T_BYTE byIdx)
    {
        std::vector<uint8_t> a(60, 0);
        a[12] = 0x88;
        a[13] = 0xA4;
        a[14] = 12;
        a[15] = 0x10;
        a[17] = byIdx;
        return a;
    }

    // The master is given pointers into oCfg. Declared last, it is destroyed first, while the
    // configuration and the sink still exist.
    MasterConfig               oCfg;
    EC_T_MEMORY_LOGGER         oLog;
    EC_T_INTFEATUREFIELD_DESC* pFeatures;
    NotificationSink           oSink;
    CZentrel                   oMaster;
};

TEST_F(MasterWithFeatures, FieldIsAppliedAndHandedOutAsACopy)
{
    EXPECT_EQ(0x1234u, oMaster.m_FeatureField.dwNotificationMask);
    EXPECT_TRUE(oMaster.m_FeatureField.bSplittedFrameProcessing);
    // Each call hands out a separate field that the caller owns and must give back through
    // FreeFeatureField with the master's memory log.
    EC_T_INTFEATUREFIELD_DESC* pCopy = oMaster.GetFeatureField();
    ASSERT_NE(nullptr, pCopy);
    EXPECT_EQ(0x1234u, pCopy->dwNotificationMask);
    /* the strings and the identity come back from the object dictionary */
    ASSERT_NE(nullptr, pCopy->szDevicename);
    // The fixture set neither the name nor the vendor ID, so these values cannot stem from the
    // field passed at initialisation.
    EXPECT_STREQ("Zentrel", pCopy->szDevicename);
    EXPECT_EQ(0x564Cu, pCopy->dwVendorID);
    /* read back from the components that hold them */
    oMaster.m_oHotConnect.SetMode(echm_manual);
    // Set on the component itself, past m_FeatureField. The next copy can only show it if
    // GetFeatureField asks the component again.
    oMaster.m_pBusTopology->m_abReadEEPROMEntry[7] = EC_TRUE;
    // The first copy is freed before the pointer is reused; otherwise it would be lost.
    CZentrel::FreeFeatureField(pCopy, oMaster.GetMemLog());
    pCopy = oMaster.GetFeatureField();
    ASSERT_NE(nullptr, pCopy);
    EXPECT_EQ(echm_manual, pCopy->oHCMode);
    // The test sets entry 7 only, so entry 0 must have been on since initialisation and must
    // survive next to it.
    EXPECT_TRUE(pCopy->m_abReadEEPROMEntry[0]);
    EXPECT_TRUE(pCopy->m_abReadEEPROMEntry[7]);
    CZentrel::FreeFeatureField(pCopy, oMaster.GetMemLog());
    EXPECT_EQ(EC_E_INVALIDPARM, oMaster.SetFeatureField(nullptr));
}

// Follows a frame through the store: the decision to store, storing beyond the capacity, and
// taking the frames out again, oldest first.
TEST_F(MasterWithFeatures, AcyclicFrameStoreKeepsTheNewestFrames)
{
    ASSERT_NE(nullptr, oMaster.m_pPendingAcycRxFrames);
    EXPECT_TRUE(oMaster.m_bProcessFramesOnReceive); /* polling mode processes on receive */
    EC_T_LINK_FRAMEDESC oDesc;
    // The descriptor stays zeroed for all three questions, so the answers differ through the
    // second argument alone.
    memset(&oDesc, 0, sizeof(oDesc));
    /* stored only while one cyclic entry is being processed */
    EXPECT_TRUE(oMaster.ShallStoreEcatFrame(&oDesc, 0));
    // These two values name no single cyclic entry, and the frame must not be stored for them.
    EXPECT_FALSE(oMaster.ShallStoreEcatFrame(&oDesc, 0xFFFFFFFF));
    EXPECT_FALSE(oMaster.ShallStoreEcatFrame(&oDesc, 0xFFFFFFFE));

    // Five frames for four buffers. The datagram index runs 251, 252, 253, 254 and then 251 again,
    // so it cannot tell the first frame from the last; byte 20 carries the running number 0 to 4
    // for that purpose.
    for (EC_T_BYTE byIdx = 0; byIdx < 5; byIdx++) {
        std::vector<uint8_t> a = AcycFrame((EC_T_BYTE)(251 + byIdx % 4));
        a[20] = byIdx;
        // The fifth call succeeds as well. The caller learns of the displaced frame through the
        // notification and not through the return code.
        EXPECT_EQ(EC_E_NOERROR, oMaster.StoreEcatFrame(a.data(), (EC_T_DWORD)a.size()));
    }
    /* four buffers: the oldest frame was thrown away with a report */
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR));
    EC_STORED_FRAME_DESC oStored;
    // Frame 0 is the one displaced, so numbers 1 to 4 come out in the order they went in.
    for (EC_T_BYTE byExp = 1; byExp < 5; byExp++) {
        ASSERT_TRUE(oMaster.m_pPendingAcycRxFrames->TakeOldest(&oStored));
        EXPECT_EQ(60u, oStored.dwSize);
        EXPECT_EQ(byExp, oStored.pbyFrame[20]);
        // A taken frame is handed back after its bytes have been checked; pbyFrame must not be
        // read after this.
        oMaster.m_pPendingAcycRxFrames->Release(&oStored);
    }
    // An empty store answers with false and is not an error.
    EXPECT_FALSE(oMaster.m_pPendingAcycRxFrames->TakeOldest(&oStored));
}

// An oversized frame is shortened and still reported as stored: 3000 bytes go in and 1536 come
// out.
TEST_F(MasterWithFeatures, StoredFrameIsCutToTheBuffer)
{
    std::vector<uint8_t> aHuge(3000, 0x77);
    EXPECT_EQ(EC_E_NOERROR, oMaster.StoreEcatFrame(aHuge.data(), (EC_T_DWORD)aHuge.size()));
    EC_STORED_FRAME_DESC oStored;
    ASSERT_TRUE(oMaster.m_pPendingAcycRxFrames->TakeOldest(&oStored));
    EXPECT_EQ(1536u, oStored.dwSize);
}

// One row of the table below. The test calls fnPrepare, then SetFeatureField, then fnCheck, on a
// master of the row's own.
struct FeatureRule
{
    const char* szName;
    /* changes the field handed in (a copy of what the master holds) and, where a rule
     * depends on it, what the master holds before */
    std::function<void(CZentrel&, EC_T_INTFEATUREFIELD_DESC&)> fnPrepare;
    // Gets the master as const, so a check cannot alter what it inspects.
    std::function<void(const CZentrel&)>                       fnCheck;
};

/* a clock and controller configuration other than the constructor's */
void SetClockConfiguration(EC_T_INTFEATUREFIELD_DESC& f, EC_T_BOOL bDcDefault)
{
    // Decides whether the four settings below are taken. They all differ from what a fresh master
    // holds (for example 500 against 0xFFFFFFFF, and 13 against 0), so the checks can tell taken
    // from ignored.
    f.bDcDefault                  = bDcDefault;
    f.bAddBrdSyncWindowMonitoring = EC_TRUE;
    f.dwDcmInSyncTimeout          = 500;
    f.DcConfig.dwDevLimit         = 13;
    f.DcmConfig.eMode             = eDcmMode_BusShift;
}

// Each row changes a copy of the master's own field, so whatever a row does not mention is handed
// in with the value the master already had. To cover another member, add a row with a value that
// differs from the one after initialisation.
TEST(MasterFeatureField, SetFeatureFieldTakesChecksAndHandsOnEachMember)
{
    const FeatureRule aRules[] = {
        /* taken as they are */
        {"supported features, timeouts, alias addressing",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             f.dwSupportedFeatures = 0x55;
             f.dwHCDetectionTimeout = 1234;
             f.dwStateChangeDefaultTimeout = 4321;
             f.bSlaveAliasAddressing = EC_TRUE;
             f.dwSBTimeout = 777;
         },
         [](const CZentrel& m) {
             EXPECT_EQ(0x55u, m.m_FeatureField.dwSupportedFeatures);
             EXPECT_EQ(1234u, m.m_FeatureField.dwHCDetectionTimeout);
             EXPECT_EQ(4321u, m.m_FeatureField.dwStateChangeDefaultTimeout);
             EXPECT_TRUE(m.m_FeatureField.bSlaveAliasAddressing);
             EXPECT_EQ(777u, m.m_FeatureField.dwSBTimeout);
         }},
        {"bus-scan timeout 0 keeps the old one", [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) { f.dwSBTimeout = 0; },
         [](const CZentrel& m) { EXPECT_EQ(10000u, m.m_FeatureField.dwSBTimeout); }},
        {"topology and mailbox settings, 0 taken as 0",
         [](CZentrel& m, EC_T_INTFEATUREFIELD_DESC& f) {
             // Preset to 55 so that the 0 handed in is visible as a change. This is the opposite
             // of the bus-scan timeout in the row above, where 0 leaves 10000 in place.
             m.m_FeatureField.dwInitCmdRetryTimeout = 55;
             f.bTopologyChangeAutoMode = EC_TRUE;
             f.dwTopologyChangeDelay = 900;
             f.bNotifyUnexpectedBusSlaves = EC_TRUE;
             f.dwInitCmdRetryTimeout = 0;
             f.dwMbxCmdTimeout = 3000;
             f.dwDefaultMbxPolling = 20;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bTopologyChangeAutoMode);
             EXPECT_EQ(900u, m.m_FeatureField.dwTopologyChangeDelay);
             EXPECT_TRUE(m.m_FeatureField.bNotifyUnexpectedBusSlaves);
             EXPECT_EQ(0u, m.m_FeatureField.dwInitCmdRetryTimeout);
             EXPECT_EQ(3000u, m.m_FeatureField.dwMbxCmdTimeout);
             EXPECT_EQ(20u, m.m_FeatureField.dwDefaultMbxPolling);
         }},
        {"reference clock, notification masks, trace data, copy info",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             f.bFirstDcSlaveAsRefClock = EC_TRUE;
             f.dwNotificationMask = 0x3;
             f.dwFrameResponseErrorNotifyMask = 0x4;
             f.wTraceDataSize = 8;
             f.bCopyInfoInSendCycFrames = EC_TRUE;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bFirstDcSlaveAsRefClock);
             EXPECT_EQ(0x3u, m.m_FeatureField.dwNotificationMask);
             EXPECT_EQ(0x4u, m.m_FeatureField.dwFrameResponseErrorNotifyMask);
             EXPECT_EQ(8, m.m_FeatureField.wTraceDataSize);
             EXPECT_TRUE(m.m_FeatureField.bCopyInfoInSendCycFrames);
         }},
        {"process-data and redundancy flags",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             f.bAddVarsForSpecificDataTypes = EC_TRUE;
             f.bRedEnhancedLineCrossedDetectionEnabled = EC_TRUE;
             f.bErrorOnLineBreak = EC_TRUE;
             f.bErrorOnLineCrossed = EC_TRUE;
             f.bNotifyNotConnectedPortA = EC_TRUE;
             f.bNotifyUnexpectedConnectedPort = EC_TRUE;
             f.bGenEniAssignEepromBackToEcat = EC_TRUE;
             // The one flag in this row handed in as false, which shows that clearing is taken
             // over too; it is checked separately below.
             f.bAutoAckAlStatusError = EC_FALSE;
             f.bAutoAdjustCycCmdWkc = EC_TRUE;
             f.bSplittedFrameProcessing = EC_TRUE;
             f.bNewBusSlavesToInit = EC_TRUE;
         },
         [](const CZentrel& m) {
             const EC_T_INTFEATUREFIELD_DESC& o = m.m_FeatureField;
             // One condition for ten flags: a failure names the row but not the flag that was
             // lost.
             EXPECT_TRUE(o.bAddVarsForSpecificDataTypes && o.bRedEnhancedLineCrossedDetectionEnabled &&
                         o.bErrorOnLineBreak && o.bErrorOnLineCrossed && o.bNotifyNotConnectedPortA &&
                         o.bNotifyUnexpectedConnectedPort && o.bGenEniAssignEepromBackToEcat &&
                         o.bAutoAdjustCycCmdWkc && o.bSplittedFrameProcessing && o.bNewBusSlavesToInit);
             EXPECT_FALSE(o.bAutoAckAlStatusError);
         }},
        /* handed on to other objects */
        {"EEPROM checks go to the bus topology",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             // A different index in each array, so a mixed-up array or a shifted index would show.
             f.m_abReadEEPROMEntry[10] = EC_TRUE;
             f.m_abCheckEEPROMSetByIoctl[4] = EC_TRUE;
             f.m_aeCheckEEPROMEntry[2] = eCheckEEPROMEntry_LWABOVE;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_pBusTopology->m_abReadEEPROMEntry[10]);
             EXPECT_TRUE(m.m_pBusTopology->m_abCheckEEPROMSetByIoctl[4]);
             EXPECT_EQ(eCheckEEPROMEntry_LWABOVE, m.m_pBusTopology->m_aeCheckEEPROMEntry[2]);
         }},
        {"hot-connect mode goes to the hot-connect manager",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) { f.oHCMode = echm_fullmanual; },
         [](const CZentrel& m) { EXPECT_EQ(echm_fullmanual, m.m_oHotConnect.m_oHCMode); }},
        {"the object dictionary is told whether DC is enabled",
         [](CZentrel& m, EC_T_INTFEATUREFIELD_DESC&) { m.m_bDCSupportEnabled = EC_TRUE; },
         [](const CZentrel& m) {
             // The row leaves the field untouched. The bit follows the master's own
             // m_bDCSupportEnabled, which SetFeatureField passes on to the dictionary.
             EXPECT_TRUE(m.m_pSDOService->m_dwMasterStateSummary & EC_MASTER_SUMMARY_DC_ENABLED);
         }},
        /* taken under conditions */
        {"offset compensation set: flag set, copy offset 0",
         [](CZentrel& m, EC_T_INTFEATUREFIELD_DESC& f) {
             // A copy offset other than 0, so that the reset to 0 can be seen.
             m.m_dwCopyOffset = 8;
             f.bPdOffsetCompMode = EC_TRUE;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bPdOffsetCompMode);
             EXPECT_EQ(0u, m.m_dwCopyOffset);
         }},
        {"offset compensation clear: flag and copy offset unchanged",
         [](CZentrel& m, EC_T_INTFEATUREFIELD_DESC& f) {
             // The flag works one way here: once the master holds it, a field with the flag clear
             // neither removes it nor resets the copy offset of 8.
             m.m_FeatureField.bPdOffsetCompMode = EC_TRUE;
             m.m_dwCopyOffset = 8;
             f.bPdOffsetCompMode = EC_FALSE;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bPdOffsetCompMode);
             EXPECT_EQ(8u, m.m_dwCopyOffset);
         }},
        {"clock configuration taken without the DC default",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) { SetClockConfiguration(f, EC_FALSE); },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bAddBrdSyncWindowMonitoring);
             EXPECT_EQ(500u, m.m_FeatureField.dwDcmInSyncTimeout);
             EXPECT_EQ(13u, m.m_FeatureField.DcConfig.dwDevLimit);
             EXPECT_EQ(eDcmMode_BusShift, m.m_FeatureField.DcmConfig.eMode);
         }},
        {"clock configuration left alone with the DC default",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) { SetClockConfiguration(f, EC_TRUE); },
         [](const CZentrel& m) {
             // These are the values the master had after initialisation; none of the four settings
             // handed in got through.
             EXPECT_FALSE(m.m_FeatureField.bAddBrdSyncWindowMonitoring);
             EXPECT_EQ(0xFFFFFFFFu, m.m_FeatureField.dwDcmInSyncTimeout);
             EXPECT_EQ(0u, m.m_FeatureField.DcConfig.dwDevLimit);
             EXPECT_EQ(eDcmMode_Off, m.m_FeatureField.DcmConfig.eMode);
         }},
        {"layout taken", [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) { f.eCycFrameLayout = eCycFrameLayout_FIXED; },
         [](const CZentrel& m) { EXPECT_EQ(eCycFrameLayout_FIXED, m.m_FeatureField.eCycFrameLayout); }},
        {"FIXED refused while trace data is configured",
         [](CZentrel& m, EC_T_INTFEATUREFIELD_DESC& f) {
             // The master holds 4 bytes of trace data while the field asks for FIXED and for 0
             // bytes. FIXED is still refused, yet the size ends up 0, so the layout is judged by
             // the old size. Taking the trace size first would let FIXED through.
             m.m_FeatureField.eCycFrameLayout = eCycFrameLayout_DYNAMIC;
             m.m_FeatureField.wTraceDataSize  = 4;
             f.eCycFrameLayout = eCycFrameLayout_FIXED;
             f.wTraceDataSize = 0;
         },
         [](const CZentrel& m) {
             EXPECT_EQ(eCycFrameLayout_DYNAMIC, m.m_FeatureField.eCycFrameLayout);
             EXPECT_EQ(0, m.m_FeatureField.wTraceDataSize);
         }},
        {"FIXED refused with sync-window monitoring",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             // With the DC default set, the monitoring would be ignored and there would be no
             // reason to refuse the layout.
             f.bDcDefault = EC_FALSE; /* the monitoring is taken before the layout is */
             f.bAddBrdSyncWindowMonitoring = EC_TRUE;
             f.eCycFrameLayout = eCycFrameLayout_FIXED;
         },
         [](const CZentrel& m) { EXPECT_EQ(eCycFrameLayout_STANDARD, m.m_FeatureField.eCycFrameLayout); }},
        {"ignoring inputs on a WKC error clears zeroing",
         [](CZentrel& m, EC_T_INTFEATUREFIELD_DESC& f) {
             // Zeroing is on in the master beforehand, so the check shows it being switched off
             // and not merely staying off.
             m.m_FeatureField.bZeroInputsOnWkcZero = EC_TRUE;
             f.bIgnoreInputsOnWkcError = EC_TRUE;
             f.bZeroInputsOnWkcZero = EC_FALSE;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bIgnoreInputsOnWkcError);
             EXPECT_FALSE(m.m_FeatureField.bZeroInputsOnWkcZero);
         }},
        {"both input flags: zeroing stays",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             // When both are requested, zeroing wins and the ignore flag is dropped.
             f.bIgnoreInputsOnWkcError = EC_TRUE;
             f.bZeroInputsOnWkcZero = EC_TRUE;
         },
         [](const CZentrel& m) {
             EXPECT_FALSE(m.m_FeatureField.bIgnoreInputsOnWkcError);
             EXPECT_TRUE(m.m_FeatureField.bZeroInputsOnWkcZero);
         }},
        {"junction redundancy clears both port notifications",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             f.bJunctionRedundancyEnabled = EC_TRUE;
             // Both notifications are requested on purpose. Without junction redundancy they are
             // taken, as the row with the redundancy flags shows.
             f.bNotifyNotConnectedPortA = EC_TRUE;
             f.bNotifyUnexpectedConnectedPort = EC_TRUE;
         },
         [](const CZentrel& m) {
             EXPECT_TRUE(m.m_FeatureField.bJunctionRedundancyEnabled);
             EXPECT_FALSE(m.m_FeatureField.bNotifyNotConnectedPortA);
             EXPECT_FALSE(m.m_FeatureField.bNotifyUnexpectedConnectedPort);
         }},
        /* reach the master only through the whole copy or the interface */
        {"members SetFeatureField leaves alone",
         [](CZentrel&, EC_T_INTFEATUREFIELD_DESC& f) {
             // Every value here differs from the one in the master, so a member that starts being
             // taken over breaks this row.
             f.bLocksDisabled = EC_TRUE;
             f.bOnlyProcDataInImage = EC_TRUE;
             f.dwBlockNodeTimeout = 99;
             f.bAdjustCycFramesAfterslavesStateChange = EC_TRUE;
             f.bEoeDeferredSwitching = EC_TRUE;
             // The address of the test's local field; the master must not keep it, as the field is
             // gone after the iteration.
             f.pvLogFrameCallBackContext = &f;
             f.oCycFrameRxCallbackDesc.pCallbackContext = &f;
             f.wDevicenameSize = 10;
             f.bAllSlavesMustReachState = EC_FALSE;
             f.dwVendorID = 0x564C;
         },
         [](const CZentrel& m) {
             const EC_T_INTFEATUREFIELD_DESC& o = m.m_FeatureField;
             EXPECT_FALSE(o.bLocksDisabled || o.bOnlyProcDataInImage || o.bAdjustCycFramesAfterslavesStateChange ||
                          o.bEoeDeferredSwitching);
             EXPECT_EQ(0u, o.dwBlockNodeTimeout);
             EXPECT_EQ(nullptr, o.pvLogFrameCallBackContext);
             EXPECT_EQ(nullptr, o.oCycFrameRxCallbackDesc.pCallbackContext);
             EXPECT_EQ(0, o.wDevicenameSize);
             EXPECT_TRUE(o.bAllSlavesMustReachState);
             // Stays 0 in the master's field, although GetFeatureField reports 0x564C: that copy
             // gets the identity from the dictionary.
             EXPECT_EQ(0u, o.dwVendorID);
         }},
    };
    // A new master for each row, so that presets and flags that cannot be cleared again do not
    // reach the next row.
    for (const FeatureRule& r : aRules) {
        SCOPED_TRACE(r.szName);
        MasterConfig oCfg;
        CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
        ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
        // Copied before fnPrepare runs. What a row presets in the master is thus not in the field
        // handed in, unless the row sets it there as well.
        EC_T_INTFEATUREFIELD_DESC oIn = oMaster.m_FeatureField;
        r.fnPrepare(oMaster, oIn);
        // Success is expected for every row, including those where a member is refused or ignored;
        // the caller gets no sign of that.
        EXPECT_EQ(EC_E_NOERROR, oMaster.SetFeatureField(&oIn));
        r.fnCheck(oMaster);
    }
}

} // namespace
