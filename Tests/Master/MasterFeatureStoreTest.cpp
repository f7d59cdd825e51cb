/*
 * A master initialised with a feature field: the field applied, handed out
 * as a booked copy, and the acyclic frame store of split frame processing.
 */
#include "MasterRig.h"

#include "EcFrameStore.h"

namespace {

class MasterWithFeatures : public ::testing::Test
{
protected:
    MasterWithFeatures()
        : oLog{0, 0},
          pFeatures(CZentrel::CreateFeatureField(0, &oLog)),
          oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0, &oCfg.oParms, 0)
    {
        pFeatures->bSplittedFrameProcessing = EC_TRUE;
        pFeatures->dwNotificationMask       = 0x1234;
        oCfg.oParms.dwMaxAcycFramesQueued   = 4;
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(pFeatures, &oCfg.oCfg));
        CZentrel::FreeFeatureField(pFeatures, &oLog); /* the interface frees its field after the initialisation */
    }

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
    EC_T_INTFEATUREFIELD_DESC* pCopy = oMaster.GetFeatureField();
    ASSERT_NE(nullptr, pCopy);
    EXPECT_EQ(0x1234u, pCopy->dwNotificationMask);
    EXPECT_EQ(nullptr, pCopy->szDevicename); /* the strings went with the field they came in */
    CZentrel::FreeFeatureField(pCopy, nullptr);
    EXPECT_EQ(EC_E_INVALIDPARM, oMaster.SetFeatureField(nullptr));
}

TEST_F(MasterWithFeatures, AcyclicFrameStoreKeepsTheNewestFrames)
{
    ASSERT_NE(nullptr, oMaster.m_pPendingAcycRxFrames);
    EXPECT_TRUE(oMaster.m_bProcessFramesOnReceive); /* polling mode processes on receive */
    EC_T_LINK_FRAMEDESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    /* stored only while one cyclic entry is being processed */
    EXPECT_TRUE(oMaster.ShallStoreEcatFrame(&oDesc, 0));
    EXPECT_FALSE(oMaster.ShallStoreEcatFrame(&oDesc, 0xFFFFFFFF));
    EXPECT_FALSE(oMaster.ShallStoreEcatFrame(&oDesc, 0xFFFFFFFE));

    for (EC_T_BYTE byIdx = 0; byIdx < 5; byIdx++) {
        std::vector<uint8_t> a = AcycFrame((EC_T_BYTE)(251 + byIdx % 4));
        a[20] = byIdx;
        EXPECT_EQ(EC_E_NOERROR, oMaster.StoreEcatFrame(a.data(), (EC_T_DWORD)a.size()));
    }
    /* four buffers: the oldest frame was thrown away with a report */
    EXPECT_EQ(1u, oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR));
    EC_STORED_FRAME_DESC oStored;
    for (EC_T_BYTE byExp = 1; byExp < 5; byExp++) {
        ASSERT_TRUE(oMaster.m_pPendingAcycRxFrames->TakeOldest(&oStored));
        EXPECT_EQ(60u, oStored.dwSize);
        EXPECT_EQ(byExp, oStored.pbyFrame[20]);
        oMaster.m_pPendingAcycRxFrames->Release(&oStored);
    }
    EXPECT_FALSE(oMaster.m_pPendingAcycRxFrames->TakeOldest(&oStored));
}

TEST_F(MasterWithFeatures, StoredFrameIsCutToTheBuffer)
{
    std::vector<uint8_t> aHuge(3000, 0x77);
    EXPECT_EQ(EC_E_NOERROR, oMaster.StoreEcatFrame(aHuge.data(), (EC_T_DWORD)aHuge.size()));
    EC_STORED_FRAME_DESC oStored;
    ASSERT_TRUE(oMaster.m_pPendingAcycRxFrames->TakeOldest(&oStored));
    EXPECT_EQ(1536u, oStored.dwSize);
}

} // namespace
