/*
 * FoE through the exported API on a generated bus whose analog terminals
 * speak FoE: whole files both ways, and segmented transfers both ways driven
 * as an application drives them (each segment handed over or taken on
 * its wait for the continue), the data equal byte for byte.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "EcApi.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "SimFoeServer.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs      = 5000;
const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_WORD  C_wFoeStation      = 1004;
const EC_T_DWORD C_dwMbx            = 128;
const EC_T_DWORD C_dwPacket         = C_dwMbx - 12;

std::vector<EC_T_BYTE> Pattern(size_t n, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a(n);
    for (size_t i = 0; i < n; i++) {
        a[i] = (EC_T_BYTE)(i * 31 + (i >> 7) + bySeed);
    }
    return a;
}

class IfFoeOnBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oDoc = GenerateEni(5, false, EniMailboxOptions{C_dwMbx, true});
        m_pRig.reset(new InterfaceOnBusRig(0, true, &m_oDoc));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
        for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
            if (m_pRig->pSegment->Slave(i).StationAddress() == C_wFoeStation) {
                m_pFoe = m_pRig->pSegment->Slave(i).FoeServer();
            }
        }
        ASSERT_NE(m_pFoe, nullptr);
        m_dwSlave = ztGetSlaveId(0, C_wFoeStation);
    }
    void TearDown() override
    {
        m_oDriver.reset();
        m_pRig.reset();
    }
    /* from here on time moves only when the test lets it: a transfer waiting for the next segment keeps its
     * time-out running, and free-running time would spend it while this thread is held up by the machine */
    void DriveTime() { m_oDriver.emplace(); }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* the transfer's status once it is no longer pending (time passes meanwhile) */
    EC_T_MBXTFER_STATUS Settled(const EC_T_MBXTFER* pTfer)
    {
        for (int i = 0; i < 20000; i++) {
            const EC_T_MBXTFER_STATUS e = __atomic_load_n(&pTfer->eTferStatus, __ATOMIC_SEQ_CST);
            if (e != eMbxTferStatus_Pend) {
                return e;
            }
            if (m_oDriver) {
                HostTimeAdvanceMs(1);
            } else {
                InterfaceOnBusRig::LetTimePass(1);
            }
        }
        return eMbxTferStatus_Pend;
    }

    std::string                        m_oDoc;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    SimFoeServer*                      m_pFoe   = nullptr;
    EC_T_DWORD                         m_dwSlave = 0;
    std::optional<HostTimeDriverScope> m_oDriver;
};

} // namespace

TEST_F(IfFoeOnBusTest, WholeFilesGoBothWaysThroughTheBlockingCalls)
{
    const std::vector<EC_T_BYTE> aData = Pattern(5 * C_dwPacket + 17, 4);
    ASSERT_EQ(Api([&] {
                  return ztFoeFileDownload(0, m_dwSlave, "fw.bin", 6, (EC_T_BYTE*)aData.data(),
                                           (EC_T_DWORD)aData.size(), 0, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    std::vector<EC_T_BYTE> aRead(aData.size() + 100);
    EC_T_DWORD             dwRead = 0;
    ASSERT_EQ(Api([&] {
                  return ztFoeFileUpload(0, m_dwSlave, "fw.bin", 6, aRead.data(), (EC_T_DWORD)aRead.size(), &dwRead,
                                         0, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    ASSERT_EQ(aData.size(), dwRead);
    aRead.resize(dwRead);
    EXPECT_EQ(aData, aRead);
    /* a buffer too small for the file: refused, and told what came */
    EXPECT_EQ(Api([&] {
                  return ztFoeFileUpload(0, m_dwSlave, "fw.bin", 6, aRead.data(), 2 * C_dwPacket, &dwRead, 0,
                                         C_dwTimeoutMs);
              }),
              EC_E_FOE_ERRCODE_MAX_FILE_SIZE);
    EXPECT_EQ(2 * C_dwPacket, dwRead);
    /* a name the mailbox cannot carry, and one longer than the name field */
    const std::string oLong(C_dwMbx, 'n');
    EXPECT_EQ(Api([&] {
                  return ztFoeFileUpload(0, m_dwSlave, oLong.data(), C_dwMbx - 11, aRead.data(), 10, &dwRead, 0,
                                         C_dwTimeoutMs);
              }),
              EC_E_INVALIDPARM);
    EXPECT_EQ(Api([&] {
                  return ztFoeFileDownload(0, m_dwSlave, oLong.data(), 65, aRead.data(), 10, 0, C_dwTimeoutMs);
              }),
              EC_E_INVALIDPARM);
}

TEST_F(IfFoeOnBusTest, SegmentedTransfersGoBothWaysSegmentBySegment)
{
    const std::vector<EC_T_BYTE> aData = Pattern(7 * C_dwPacket + 40, 8);
    std::vector<EC_T_BYTE>       aBuf(C_dwPacket);
    EC_T_MBXTFER_DESC            oDesc = {(EC_T_DWORD)aBuf.size(), aBuf.data()};
    EC_T_MBXTFER*                pTfer = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(pTfer, nullptr);

    /* download: each continue hands over the next segment; the last, shorter one ends the file */
    ASSERT_EQ(Api([&] {
                  return ztFoeSegmentedDownloadReq(0, pTfer, m_dwSlave, "seg.bin", 7, (EC_T_DWORD)aData.size(), 0,
                                                   C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    size_t nOffset = 0, nSegments = 0;
    for (;;) {
        const EC_T_MBXTFER_STATUS e = Settled(pTfer);
        if (e != eMbxTferStatus_TferWaitingForContinue) {
            ASSERT_EQ(eMbxTferStatus_TferDone, e) << std::hex << pTfer->dwErrorCode;
            break;
        }
        const size_t n = std::min<size_t>(C_dwPacket, aData.size() - nOffset);
        memcpy(aBuf.data(), aData.data() + nOffset, n);
        pTfer->dwDataLen = (EC_T_DWORD)n;
        nOffset += n;
        nSegments++;
        ASSERT_EQ(Api([&] { return ztFoeSegmentedDownloadReq(0, pTfer, m_dwSlave, "seg.bin", 7, 0, 0, C_dwTimeoutMs); }),
                  EC_E_NOERROR);
    }
    EXPECT_EQ(8u, nSegments);
    EXPECT_EQ(aData, m_pFoe->Files()["seg.bin"].aData);

    /* upload: each segment taken from the buffer, then continued */
    ASSERT_EQ(Api([&] {
                  pTfer->dwDataLen = (EC_T_DWORD)aBuf.size();
                  return ztFoeSegmentedUploadReq(0, pTfer, m_dwSlave, "seg.bin", 7, (EC_T_DWORD)aData.size(), 0,
                                                 C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    std::vector<EC_T_BYTE> aRead;
    for (;;) {
        const EC_T_MBXTFER_STATUS e = Settled(pTfer);
        if (e != eMbxTferStatus_TferWaitingForContinue) {
            ASSERT_EQ(eMbxTferStatus_TferDone, e) << std::hex << pTfer->dwErrorCode;
            break;
        }
        aRead.insert(aRead.end(), aBuf.begin(), aBuf.begin() + pTfer->dwDataLen);
        ASSERT_EQ(Api([&] { return ztFoeSegmentedUploadReq(0, pTfer, m_dwSlave, "seg.bin", 7, 0, 0, C_dwTimeoutMs); }),
                  EC_E_NOERROR);
    }
    EXPECT_EQ(aData, aRead);
    ztMbxTferDelete(0, pTfer);
}

TEST_F(IfFoeOnBusTest, ASegmentLongerThanAPacketIsRefusedNotCut)
{
    std::vector<EC_T_BYTE> aBuf(4 * C_dwPacket);
    EC_T_MBXTFER_DESC      oDesc = {(EC_T_DWORD)aBuf.size(), aBuf.data()};
    EC_T_MBXTFER*          pTfer = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(pTfer, nullptr);
    ASSERT_EQ(Api([&] { return ztFoeSegmentedDownloadReq(0, pTfer, m_dwSlave, "x", 1, 1000, 0, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    ASSERT_EQ(eMbxTferStatus_TferWaitingForContinue, Settled(pTfer));
    pTfer->dwDataLen = C_dwPacket + 1;
    ASSERT_EQ(Api([&] { return ztFoeSegmentedDownloadReq(0, pTfer, m_dwSlave, "x", 1, 0, 0, C_dwTimeoutMs); }),
              EC_E_NOERROR);
    EXPECT_EQ(eMbxTferStatus_TferReqError, Settled(pTfer));
    EXPECT_EQ(EC_E_INVALIDSIZE, pTfer->dwErrorCode);
    ztMbxTferDelete(0, pTfer);
}
