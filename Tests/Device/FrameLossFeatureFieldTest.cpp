/*
 * Frame-loss simulation of a link device and the defaults of the master's
 * feature field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EcCfgMem.h"
#include "EcMaster.h"
#include "EcFrameLoss.h"

TEST(FrameLoss, ModeFollowsTheSettings)
{
    // A fixed pattern needs both counts non-zero; one alone is ignored, so {0, 3, 0} stays off and
    // {10, 3, 0} stays purely random.
    struct { EC_T_DWORD ppm, good, lost; EC_T_FRAME_LOSS_SIMULATION_MODE mode; } rows[] = {
        {0, 0, 0, eFrameLossSim_OFF},   {0, 3, 0, eFrameLossSim_OFF},   {0, 0, 2, eFrameLossSim_OFF},
        {0, 3, 2, eFrameLossSim_FIXED}, {10, 0, 0, eFrameLossSim_RANDOM}, {10, 3, 0, eFrameLossSim_RANDOM},
        {10, 3, 2, eFrameLossSim_MIXED},
    };
    for (auto& r : rows) {
        CEcFrameLoss oLoss;
        // The first argument, the number of frames that pass at the start, does not affect the
        // mode: the first row has 5 of them and is still off.
        oLoss.SetFrameLossSimulation(5, r.ppm, r.good, r.lost);
        EXPECT_EQ(r.mode, oLoss.GetMode()) << r.ppm << " " << r.good << " " << r.lost;
    }
}

TEST(FrameLoss, FixedPatternAfterGoodStart)
{
    CEcFrameLoss oLoss;
    EXPECT_FALSE(oLoss.IsThisFrameLost()); /* off: nothing counted */
    EXPECT_EQ(0u, oLoss.GetFrameCounter());

    // The arguments are 10 good frames to start, no random loss, then a period of 3 good and 2
    // lost. The period is entered at position 1, not 0, so only two frames pass before the first
    // loss.
    oLoss.SetFrameLossSimulation(10, 0, 3, 2);
    std::vector<bool> lost;
    for (int i = 0; i < 20; i++) {
        lost.push_back(oLoss.IsThisFrameLost() != EC_FALSE);
    }
    /* frames 1..10 pass; then positions 1,2 pass, 3,4 lost, 5,6,7 pass, 8,9 lost, 10 passes */
    const std::vector<bool> expected = {false, false, false, false, false, false, false, false, false, false,
                                        false, false, true,  true,  false, false, false, true,  true,  false};
    EXPECT_EQ(expected, lost);
    // The frame counter includes the ten starting frames; the losses are frames 13, 14, 18 and 19.
    EXPECT_EQ(20u, oLoss.GetFrameCounter());
    EXPECT_EQ(4u, oLoss.GetLostFrameCounter());

    /* reconfiguring starts counting afresh */
    oLoss.SetFrameLossSimulation(0, 0, 1, 1);
    EXPECT_EQ(0u, oLoss.GetLostFrameCounter());
    EXPECT_TRUE(oLoss.IsThisFrameLost() != EC_FALSE); /* position 1 of a period of 1 good, 1 lost */
    EXPECT_TRUE(oLoss.IsThisFrameLost() == EC_FALSE);
}

TEST(FrameLoss, RandomLossExtremes)
{
    CEcFrameLoss oAll;
    oAll.SetFrameLossSimulation(0, 1000001, 0, 0); /* above every draw */
    CEcFrameLoss oNone;
    // The largest 32-bit value must act as a certain loss too, not as a negative or wrapped
    // threshold: both objects lose every frame in the loop.
    oNone.SetFrameLossSimulation(0, 0xFFFFFFFF, 0, 0);
    for (int i = 0; i < 100; i++) {
        EXPECT_TRUE(oAll.IsThisFrameLost() != EC_FALSE);
        EXPECT_TRUE(oNone.IsThisFrameLost() != EC_FALSE);
    }
    /* a huge fixed period does not wrap */
    CEcFrameLoss oBig;
    // The sum of both counts is 0x1FFFFFFFE, which does not fit 32 bits. The first ten frames lie
    // in the good part and have to pass.
    oBig.SetFrameLossSimulation(0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    for (int i = 0; i < 10; i++) {
        EXPECT_TRUE(oBig.IsThisFrameLost() == EC_FALSE);
    }
}

namespace {
int  g_nAllocsToFail = -1; /* fail the allocation with this number (0-based), -1: none */
int  g_nAllocCount   = 0;
EC_T_BOOL FailNth(size_t)
{
    // The counter advances on every call, whether it fails or not, so exactly one allocation after
    // a reset is refused.
    return (g_nAllocCount++ == g_nAllocsToFail) ? EC_TRUE : EC_FALSE;
}
} // namespace

TEST(FeatureField, NewFieldHasTheDefaults)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    EC_T_INTFEATUREFIELD_DESC* p = CZentrel::CreateFeatureField(0x1234, &oLog);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("Zentrel", p->szDevicename);
    // The stored size is not the string length plus one: the seven characters and their terminator
    // need 8 bytes, the field says 10. The version strings need 10 and say 14.
    EXPECT_EQ(10, p->wDevicenameSize);
    EXPECT_STREQ("V3.0.1.12", p->szHardwareversion);
    EXPECT_STREQ("V3.0.1.12", p->szSoftwareversion);
    EXPECT_EQ(14, p->wHardwareversionSize);
    EXPECT_EQ(14, p->wSoftwareversionSize);
    EXPECT_EQ(10000u, p->dwSBTimeout);
    EXPECT_EQ(20000u, p->dwStateChangeDefaultTimeout);
    EXPECT_EQ(15000u, p->dwHCDetectionTimeout);
    EXPECT_EQ(EC_TRUE, p->bTopologyChangeAutoMode);
    EXPECT_EQ(1000u, p->dwTopologyChangeDelay);
    EXPECT_EQ(echm_automatic, p->oHCMode);
    EXPECT_EQ(10u, p->dwInitCmdRetryTimeout);
    // The low part 0x2710 is 10000; the top bit is set in addition, so the value must not be
    // compared as a plain 10000.
    EXPECT_EQ(0x80002710u, p->dwMbxCmdTimeout);
    EXPECT_EQ(10u, p->dwDefaultMbxPolling);
    for (int i = 0; i < EC_FF_NUM_READ_EEPROM_ENTRIES; i++) {
        EXPECT_EQ(i < 4 ? EC_TRUE : EC_FALSE, p->m_abReadEEPROMEntry[i]) << i;
    }
    EXPECT_EQ(EC_TRUE, p->bDcDefault);
    EXPECT_EQ(0xFFFFFFFFu, p->dwDcmInSyncTimeout);
    EXPECT_EQ(0x1234u, p->dwSupportedFeatures);
    EXPECT_EQ(0x1F7EFF54u, p->dwNotificationMask);
    EXPECT_EQ(0xFFFFFF7Fu, p->dwFrameResponseErrorNotifyMask);
    EXPECT_EQ(0x564Cu, p->dwVendorID);
    EXPECT_EQ(0x726F7571u, p->dwProductcode);
    // The bytes 03 00 01 0C are the numbers 3, 0, 1 and 12 of the version strings above, so the
    // two have to change together.
    EXPECT_EQ(0x0300010Cu, p->dwRevision);
    EXPECT_EQ(5000u, p->dwBlockNodeTimeout);
    EXPECT_EQ(EC_TRUE, p->bGenEniAssignEepromBackToEcat);
    EXPECT_EQ(eCycFrameLayout_STANDARD, p->eCycFrameLayout);
    EXPECT_EQ(nullptr, p->pvLogFrameCallBack);
    CZentrel::FreeFeatureField(p, &oLog);
    // Everything booked in the logger by the creation, strings included, must be given back by the
    // one free call.
    EXPECT_EQ(0u, oLog.nCurrUsage);
    CZentrel::FreeFeatureField(EC_NULL, &oLog); /* accepted */
}

TEST(FeatureField, ConstructorValuesDifferFromNewField)
{
    EC_T_INTFEATUREFIELD_DESC o;
    // The pattern makes sure that the zero, false and null values below were really written and
    // not just found in memory.
    memset(&o, 0xA5, sizeof(o));
    EcFeatureFieldSetCtorDefaults(&o);
    EXPECT_EQ(10000u, o.dwSBTimeout);
    EXPECT_EQ(EC_FALSE, o.bTopologyChangeAutoMode);
    EXPECT_EQ(0u, o.dwMbxCmdTimeout);
    EXPECT_EQ(EC_TRUE, o.bAllSlavesMustReachState);
    EXPECT_EQ(EC_TRUE, o.bAutoAckAlStatusError);
    EXPECT_EQ(0xFFFFFFFFu, o.dwDcmInSyncTimeout);
    EXPECT_EQ(nullptr, o.szDevicename);
    EXPECT_EQ(0u, o.dwVendorID);
}

TEST(FeatureField, AllocationFailuresLeaveNothingBooked)
{
    EcCfgSetAllocFault(FailNth);
    for (int n = 0; n < 4; n++) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        // The count restarts for each round, so n is the position of the refused allocation within
        // this one creation.
        g_nAllocCount   = 0;
        g_nAllocsToFail = n;
        // Creation makes at least four allocations, as each n from 0 to 3 makes it fail. With n =
        // 3 the three earlier ones must be released again before null is returned.
        EXPECT_EQ(nullptr, CZentrel::CreateFeatureField(0, &oLog)) << n;
        EXPECT_EQ(0u, oLog.nCurrUsage) << n;
    }
    // The hook outlives this test, so it is removed here; otherwise later allocations would still
    // go through FailNth.
    EcCfgSetAllocFault(EC_NULL);
}

TEST(FeatureField, DefaultTimeoutsTakeZeroAsDefault)
{
    EC_T_INTFEATUREFIELD_DESC o;
    memset(&o, 0, sizeof(o));
    // Without a descriptor every timeout takes its default.
    EcFeatureFieldSetDefaultTimeouts(&o, EC_NULL);
    EXPECT_EQ(20000u, o.dwStateChangeDefaultTimeout);
    EXPECT_EQ(10u, o.dwInitCmdRetryTimeout);
    EXPECT_EQ(0x80002710u, o.dwMbxCmdTimeout);
    EXPECT_EQ(10u, o.dwDefaultMbxPolling);
    EXPECT_EQ(0xFFFFFFFFu, o.dwDcmInSyncTimeout);

    // Zero is judged field by field: the second and fourth entries fall back to 10, the others are
    // taken as given. A timeout of 0 can therefore not be requested this way.
    EC_T_MASTERDEFAULTTIMEOUTS_DESC d = {5000, 0, 300, 0, 77, {}};
    EcFeatureFieldSetDefaultTimeouts(&o, &d);
    EXPECT_EQ(5000u, o.dwStateChangeDefaultTimeout);
    EXPECT_EQ(10u, o.dwInitCmdRetryTimeout);
    // A given mailbox timeout is stored as it is, without the top bit that the default carries.
    EXPECT_EQ(300u, o.dwMbxCmdTimeout);
    EXPECT_EQ(10u, o.dwDefaultMbxPolling);
    EXPECT_EQ(77u, o.dwDcmInSyncTimeout);
}
