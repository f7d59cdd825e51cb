/*
 * The cable-redundancy device's pairing and merging of the two returning
 * copies of a frame, on frames built here: a closed ring (the processed main
 * copy back on the redundancy port), a break (each copy back on its own port,
 * data and working counters merged datagram by datagram, the line state and
 * its notifications).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "EcDevice.h"
#include "EcFrameTypes.h"
#include "EcMaster.h"
#include "EcNotifyCodes.h"
#include "EcRedDevice.h"
#include "MasterOnBusRig.h"

namespace
{

const EC_T_BYTE C_byRedMark   = 0x08;
const EC_T_BYTE C_byProcessed = 0x02;
const size_t    C_nEthHdrLen  = EC_FRAME_ETHERTYPE_OFFSET + 2;

struct Dgram {
    EC_T_BYTE              byCmd;
    EC_T_WORD              wAdp;
    EC_T_WORD              wAdo;
    std::vector<EC_T_BYTE> aData;
    EC_T_WORD              wWkc;
};

/* an EtherCAT frame of the datagrams, byte 6 and frame number as given */
std::vector<EC_T_BYTE> Frame(EC_T_BYTE byMarks, EC_T_BYTE byNum, const std::vector<Dgram>& aDgrams)
{
    std::vector<EC_T_BYTE> a(C_nEthHdrLen + ETYPE_88A4_HEADER_LEN, 0);
    a[6]  = byMarks;
    a[7]  = byNum;
    a[12] = 0x88;
    a[13] = 0xA4;
    for (size_t i = 0; i < aDgrams.size(); i++) {
        const Dgram& d   = aDgrams[i];
        size_t       off = a.size();
        a.resize(off + ETYPE_EC_OVERHEAD + d.aData.size());
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&a[off];
        EcCmdHdrInit(pHdr, d.byCmd, 0, (EC_T_DWORD)d.wAdp | ((EC_T_DWORD)d.wAdo << 16), (EC_T_WORD)d.aData.size());
        EcCmdHdrSetNext(pHdr, (i + 1) < aDgrams.size() ? EC_TRUE : EC_FALSE);
        memcpy(EcDgramData(pHdr), d.aData.data(), d.aData.size());
        EcDgramSetWkc(pHdr, d.wWkc);
    }
    EcFrameHdrSet(&a[C_nEthHdrLen], (EC_T_WORD)(a.size() - C_nEthHdrLen - ETYPE_88A4_HEADER_LEN));
    return a;
}

ETYPE_EC_CMD_HEADER* DgramOf(std::vector<EC_T_BYTE>& aFrame, size_t nIdx)
{
    size_t off = C_nEthHdrLen + ETYPE_88A4_HEADER_LEN;
    for (size_t i = 0; i < nIdx; i++) {
        off += EcDgramWireLen(EcCmdHdrGetLen((ETYPE_EC_CMD_HEADER*)&aFrame[off]));
    }
    return (ETYPE_EC_CMD_HEADER*)&aFrame[off];
}

EC_T_LINK_FRAMEDESC Desc(std::vector<EC_T_BYTE>& aFrame)
{
    EC_T_LINK_FRAMEDESC o;
    memset(&o, 0, sizeof(o));
    o.pbyFrame = aFrame.data();
    o.dwSize   = (EC_T_DWORD)aFrame.size();
    return o;
}

class RedDeviceMergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_oRig.dwCreateResult, EC_E_NOERROR);
        m_pRed.reset(new CEcRedDevice(m_oRig.pDevice));
        ASSERT_EQ(m_pRed->InitInstance(EC_NULL), EC_E_NOERROR);
    }
    CZentrel& M() { return *m_oRig.pMaster; }

    MasterOnBusRig                m_oRig;
    std::unique_ptr<CEcRedDevice> m_pRed;
};

} // namespace

TEST_F(RedDeviceMergeTest, AClosedRingTakesTheMainCopyAndItsSlaveCount)
{
    /* the redundancy copy passed no slave; the main copy passed all five */
    std::vector<EC_T_BYTE> aM = Frame(C_byRedMark, 1, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0, 0}, 0}});
    std::vector<EC_T_BYTE> aR = Frame(C_byProcessed, 1, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x08, 0}, 5}});
    EC_T_LINK_FRAMEDESC    oM = Desc(aM);
    EC_T_LINK_FRAMEDESC    oR = Desc(aR);
    EXPECT_EQ(m_pRed->RedFrameMerge(&oM, &oR), &oR);
    EXPECT_EQ(M().m_wRedNumSlavesOnMain, 5);
    EXPECT_EQ(M().m_wRedNumSlavesOnRed, 0);
    EXPECT_FALSE(M().m_bRedLineBreak);
    EXPECT_FALSE(M().m_bRedFrameSplitEnabled);
    EXPECT_EQ(m_oRig.oSink.Count(EC_NOTIFY_RED_LINEBRK), 0u);
}

TEST_F(RedDeviceMergeTest, ABreakIsFoundAtTheAlStatusReadAndTheHalvesMerged)
{
    /* three slaves before the break, two behind it; each copy back on its own port */
    std::vector<EC_T_BYTE> aM = Frame(C_byProcessed, 9,
                                      {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x02, 0}, 3},
                                       {EC_CMD_TYPE_LRD, 0, 0, {0x01, 0x00}, 2},
                                       {EC_CMD_TYPE_FPRD, 1005, 0x0130, {0, 0}, 0},
                                       {EC_CMD_TYPE_LWR, 0, 0, {0x55}, 1},
                                       {EC_CMD_TYPE_BRW, 0, 0x0120, {0}, 3}});
    std::vector<EC_T_BYTE> aR = Frame(C_byRedMark | C_byProcessed, 9,
                                      {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x04, 0}, 2},
                                       {EC_CMD_TYPE_LRD, 0, 0, {0x00, 0x80}, 1},
                                       {EC_CMD_TYPE_FPRD, 1005, 0x0130, {0x08, 0x00}, 1},
                                       {EC_CMD_TYPE_LWR, 0, 0, {0x55}, 1},
                                       {EC_CMD_TYPE_BRW, 0, 0x0120, {0}, 2}});
    EC_T_LINK_FRAMEDESC oM = Desc(aM);
    EC_T_LINK_FRAMEDESC oR = Desc(aR);
    EXPECT_EQ(m_pRed->RedFrameMerge(&oM, &oR), &oM);
    EXPECT_TRUE(M().m_bRedLineBreak);
    EXPECT_TRUE(M().m_bRedFrameSplitEnabled);
    EXPECT_EQ(M().m_wRedNumSlavesOnMain, 3);
    EXPECT_EQ(M().m_wRedNumSlavesOnRed, 2);
    /* AL status ORed, counted once per slave */
    EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 0)), 5);
    EXPECT_EQ(EcDgramData(DgramOf(aM, 0))[0], 0x06);
    /* logical read: both halves' inputs, WKC summed */
    EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 1)), 3);
    EXPECT_EQ(EcDgramData(DgramOf(aM, 1))[0], 0x01);
    EXPECT_EQ(EcDgramData(DgramOf(aM, 1))[1], 0x80);
    /* a slave behind the break answers in the redundancy copy */
    EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 2)), 1);
    EXPECT_EQ(EcDgramData(DgramOf(aM, 2))[0], 0x08);
    EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 3)), 2);
    /* a read-write broadcast cannot be merged: left as the main copy has it */
    EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 4)), 3);
    EXPECT_TRUE(m_oRig.Logged("invalid command BRW in redundancy mode"));
    ASSERT_EQ(m_oRig.oSink.Count(EC_NOTIFY_RED_LINEBRK), 1u);
    const NotificationRecord* pRec = m_oRig.oSink.Last(EC_NOTIFY_RED_LINEBRK);
    EC_T_ERROR_NOTIFICATION_DESC oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    memcpy(&oDesc, pRec->aPayload.data(), std::min(pRec->aPayload.size(), sizeof(oDesc)));
    EXPECT_EQ(oDesc.desc.RedChangeDesc.wNumOfSlavesMain, 3);
    EXPECT_EQ(oDesc.desc.RedChangeDesc.wNumOfSlavesRed, 2);

    /* the ring closed again: the redundancy copy comes back unprocessed on the main port */
    std::vector<EC_T_BYTE> aM2 = Frame(C_byRedMark, 10, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0, 0}, 0}});
    std::vector<EC_T_BYTE> aR2 = Frame(C_byProcessed, 10, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0, 0}, 5}});
    EC_T_LINK_FRAMEDESC    oM2 = Desc(aM2);
    EC_T_LINK_FRAMEDESC    oR2 = Desc(aR2);
    m_pRed->RedFrameMerge(&oM2, &oR2);
    EXPECT_FALSE(M().m_bRedLineBreak);
    EXPECT_FALSE(M().m_bRedFrameSplitEnabled);
    EXPECT_EQ(M().m_wRedNumSlavesOnMain, 5);
    EXPECT_EQ(m_oRig.oSink.Count(EC_NOTIFY_RED_LINEFIXED), 1u);
}

/* the inputs of both halves ORed over whole words and the bytes after the last one, at every length around a word */
TEST_F(RedDeviceMergeTest, ABreaksLogicalReadsAreORedOverEveryByteOfTheirData)
{
    for (size_t nLen = 1; nLen <= 25; nLen++) {
        SCOPED_TRACE(::testing::Message() << nLen << " bytes");
        std::vector<EC_T_BYTE> aMainIn(nLen), aRedIn(nLen);
        for (size_t i = 0; i < nLen; i++) {
            aMainIn[i] = (EC_T_BYTE)((i % 3 == 0) ? (0x11 * (i % 16)) : 0);
            aRedIn[i]  = (EC_T_BYTE)((i % 3 == 0) ? 0 : (0x80 | i));
        }
        std::vector<EC_T_BYTE> aM = Frame(C_byProcessed, 11, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x08, 0}, 3},
                                                              {EC_CMD_TYPE_LRD, 0, 0, aMainIn, 3}});
        std::vector<EC_T_BYTE> aR = Frame(C_byRedMark | C_byProcessed, 11, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x08, 0}, 2},
                                                                            {EC_CMD_TYPE_LRD, 0, 0, aRedIn, 2}});
        EC_T_LINK_FRAMEDESC oM = Desc(aM);
        EC_T_LINK_FRAMEDESC oR = Desc(aR);
        ASSERT_EQ(m_pRed->RedFrameMerge(&oM, &oR), &oM);
        const EC_T_BYTE* pbyMerged = EcDgramData(DgramOf(aM, 1));
        for (size_t i = 0; i < nLen; i++) {
            EXPECT_EQ(pbyMerged[i], (EC_T_BYTE)(aMainIn[i] | aRedIn[i])) << "byte " << i;
        }
        EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 1)), 5);
        /* the working counter behind the data is no part of them */
        EXPECT_EQ(EcDgramData(DgramOf(aM, 1))[nLen], 5);
    }
}

TEST_F(RedDeviceMergeTest, AnAutoIncrementDatagramBehindTheBreakComesFromTheRedundancyCopy)
{
    M().m_bRedLineBreak       = EC_TRUE;
    M().m_wRedNumSlavesOnMain = 3;
    M().m_wRedNumSlavesOnRed  = 2;
    std::vector<EC_T_BYTE> aM = Frame(C_byProcessed, 4, {{EC_CMD_TYPE_NOP, 0, 0x0010, {0, 0}, 0},
                                                         {EC_CMD_TYPE_APRD, 0xFFFE, 0x0010, {0x11, 0}, 1}});
    std::vector<EC_T_BYTE> aR = Frame(C_byRedMark | C_byProcessed, 4,
                                      {{EC_CMD_TYPE_APRD, 0x0000, 0x0010, {0xEE, 0x03}, 1},
                                       {EC_CMD_TYPE_NOP, 0xFFFE, 0x0010, {0, 0}, 0}});
    EC_T_LINK_FRAMEDESC oM = Desc(aM);
    EC_T_LINK_FRAMEDESC oR = Desc(aR);
    m_pRed->RedFrameMerge(&oM, &oR);
    ETYPE_EC_CMD_HEADER* pBehind = DgramOf(aM, 0);
    EXPECT_EQ(EcCmdHdrGetCmd(pBehind), EC_CMD_TYPE_APRD);
    EXPECT_EQ(EcCmdHdrGetAdp(pBehind), 0x0000);
    EXPECT_EQ(EcDgramGetWkc(pBehind), 1);
    EXPECT_EQ(EcDgramData(pBehind)[0], 0xEE);
    /* the one before the break keeps its address as the master sent it */
    EXPECT_EQ(EcCmdHdrGetAdp(DgramOf(aM, 1)), (EC_T_WORD)(0xFFFE + 2));
}

/* the read-writes a ring's configuration may hold are of one slave each (one that more slaves answer is refused
 * at set-up): across a break each is answered on one side only, and the merge takes that side's data, the slave's
 * inputs with the outputs as sent, whichever side it is on */
TEST_F(RedDeviceMergeTest, AReadWriteOfOneSlaveTakesTheDataOfTheSideThatPassedIt)
{
    /* 2 output bytes then 2 input bytes; the master sends the inputs as 0 */
    const std::vector<EC_T_BYTE> aSent   = {0xA1, 0xA2, 0x00, 0x00};
    const std::vector<EC_T_BYTE> aAnswer = {0xA1, 0xA2, 0x5C, 0xC5};
    for (const bool bBehind : {false, true}) {
        SCOPED_TRACE(bBehind ? "slave behind the break" : "slave before the break");
        std::vector<EC_T_BYTE> aM = Frame(C_byProcessed, 12, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x08, 0}, 3},
                                                              {EC_CMD_TYPE_LRW, 0, 0, bBehind ? aSent : aAnswer,
                                                               (EC_T_WORD)(bBehind ? 0 : 3)}});
        std::vector<EC_T_BYTE> aR = Frame(C_byRedMark | C_byProcessed, 12,
                                          {{EC_CMD_TYPE_BRD, 0, 0x0130, {0x08, 0}, 2},
                                           {EC_CMD_TYPE_LRW, 0, 0, bBehind ? aAnswer : aSent, (EC_T_WORD)(bBehind ? 3 : 0)}});
        EC_T_LINK_FRAMEDESC oM = Desc(aM);
        EC_T_LINK_FRAMEDESC oR = Desc(aR);
        ASSERT_EQ(m_pRed->RedFrameMerge(&oM, &oR), &oM);
        const EC_T_BYTE* pbyMerged = EcDgramData(DgramOf(aM, 1));
        EXPECT_EQ(std::vector<EC_T_BYTE>(pbyMerged, pbyMerged + aAnswer.size()), aAnswer);
        EXPECT_EQ(EcDgramGetWkc(DgramOf(aM, 1)), 3);
    }
}

/* both lines up: frames from either port wait in the queues for their partners */
class RedDeviceQueueTest : public RedDeviceMergeTest
{
protected:
    void SetUp() override
    {
        RedDeviceMergeTest::SetUp();
        m_oRig.pDevice->SetRedDevice(m_pRed.get());
        m_pRed->ForceLinkStatus(eLinkStatus_OK);
        m_pRed->RefreshLinkStatus();
        ASSERT_TRUE(m_oRig.pDevice->IsSendEnabledOnMain());
        ASSERT_TRUE(m_oRig.pDevice->IsSendEnabledOnRed());
    }
    void TearDown() override { m_oRig.pDevice->SetRedDevice(EC_NULL); }
    /* a redundancy copy that passed no slave, back on the main port */
    EC_T_LINK_FRAMEDESC* OnMain(std::vector<EC_T_BYTE>& aFrame)
    {
        m_oDesc = Desc(aFrame);
        return m_pRed->CableRedFrameHandler(&m_oDesc, EC_FALSE);
    }

    EC_T_LINK_FRAMEDESC m_oDesc;
};

TEST_F(RedDeviceQueueTest, AFrameLongerThanAQueueSlotIsRefusedNotCopiedPastIt)
{
    std::vector<EC_T_BYTE> aLong = Frame(C_byRedMark, 7, {{EC_CMD_TYPE_LRD, 0, 0, std::vector<EC_T_BYTE>(1500, 0x5A), 0}});
    ASSERT_GT(aLong.size(), (size_t)EC_RED_UNPROC_FRAME_LEN);
    EXPECT_EQ(OnMain(aLong), nullptr);
    EXPECT_EQ(m_pRed->QueuedFrames(EC_FALSE), 0u);
    std::vector<EC_T_BYTE> aFits = Frame(C_byRedMark, 8, {{EC_CMD_TYPE_LRD, 0, 0, std::vector<EC_T_BYTE>(1490, 0x5A), 0}});
    ASSERT_LE(aFits.size(), (size_t)EC_RED_UNPROC_FRAME_LEN);
    EXPECT_EQ(OnMain(aFits), nullptr);
    EXPECT_EQ(m_pRed->QueuedFrames(EC_FALSE), 1u);
}

TEST_F(RedDeviceQueueTest, APartnerThatNeverComesIsChargedOncePerTimeOutNotPerFrame)
{
    /* a 1 ms cycle: the partner time-out is 2 ms of the master's millisecond count */
    EC_T_BYTE byNum = 1;
    for (int nTimeOut = 1; nTimeOut <= 2; nTimeOut++) {
        std::vector<EC_T_BYTE> aFirst = Frame(C_byRedMark, byNum++, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0, 0}, 0}});
        EXPECT_EQ(OnMain(aFirst), nullptr);
        M().m_dwMsecCounter += 3;
        /* every frame after the time-out: the first one is charged, the time-out starts again with it */
        for (int n = 0; n < 5; n++) {
            std::vector<EC_T_BYTE> a = Frame(C_byRedMark, byNum++, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0, 0}, 0}});
            EXPECT_EQ(OnMain(a), nullptr);
        }
        EXPECT_EQ(m_pRed->RedFrameLossCnt(), (EC_T_DWORD)nTimeOut);
        EXPECT_FALSE(m_pRed->IsRedFrameLoss());
    }
}

TEST_F(RedDeviceQueueTest, FrameNumbersOfBothLinesWrapFrom254To0AndNever255)
{
    std::vector<EC_T_BYTE> aMain = Frame(0, 0, {{EC_CMD_TYPE_BRD, 0, 0x0130, {0, 0}, 0}});
    std::vector<EC_T_BYTE> aRed(aMain.size(), 0);
    EC_T_DEVICE_FRAMEDESC  oDesc;
    memset(&oDesc, 0, sizeof(oDesc));
    oDesc.oLinkFrameDesc    = Desc(aMain);
    oDesc.oRedLinkFrameDesc = Desc(aRed);
    std::vector<EC_T_BYTE> aNums;
    for (int n = 0; n < 300; n++) {
        m_pRed->GenerateRedFrame(&oDesc);
        EXPECT_EQ(aRed[7], aMain[7]);
        EXPECT_EQ(aRed[6] & C_byRedMark, C_byRedMark);
        EXPECT_EQ(aMain[6] & C_byRedMark, 0);
        aNums.push_back(aMain[7]);
    }
    EXPECT_EQ(std::count(aNums.begin(), aNums.end(), (EC_T_BYTE)255), 0);
    const auto it = std::find(aNums.begin(), aNums.end(), (EC_T_BYTE)254);
    ASSERT_NE(it, aNums.end());
    ASSERT_NE(it + 1, aNums.end());
    EXPECT_EQ(*(it + 1), 0);
    /* a frame kept off the redundancy line carries 255 */
    oDesc.bDontSendOnRed = EC_TRUE;
    m_pRed->GenerateRedFrame(&oDesc);
    EXPECT_EQ(aMain[7], 255);
}
