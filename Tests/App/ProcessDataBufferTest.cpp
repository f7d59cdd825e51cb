/*
 * The process-data double buffers and the memory provider: the handshake of
 * the master and the process-data tasks over the buffers' state words, the
 * error of each illegal request or release, the provider's callbacks (also
 * per cyclic entry), and the provider registered with the sizes its buffers
 * really have.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "EcApi.h"
#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "ProcessDataProvider.h"
#include "QuorLogging.h"

namespace {

std::string ErrorLine(int n)
{
    char sz[80];
    snprintf(sz, sizeof(sz), "***********  F/W App Error Code:%04d ************ \n", n);
    return sz;
}

class ProcessDataBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostUartCapture(true);
        m_oBuf.init(300, 200);
    }
    void TearDown() override { HostUartCapture(false); }

    ProcessDataBuffer m_oBuf;
};

EC_T_DWORD NoNotify(EC_T_DWORD, EC_T_NOTIFYPARMS*)
{
    return 0;
}

} // namespace

TEST_F(ProcessDataBufferTest, InputsWrittenTwiceBeforeTheTaskReadsGiveItTheNewest)
{
    EC_T_BYTE* pbyFirst = m_oBuf.getRxFreeBuffer();
    ASSERT_NE(pbyFirst, nullptr);
    m_oBuf.indRxEnd(pbyFirst);
    EC_T_BYTE* pbySecond = m_oBuf.getRxFreeBuffer();
    ASSERT_NE(pbySecond, nullptr);
    EXPECT_NE(pbySecond, pbyFirst);
    m_oBuf.indRxEnd(pbySecond);
    /* the older unread inputs were dropped */
    EXPECT_EQ(m_oBuf.rxDataState[pbyFirst == m_oBuf.processRx[0] ? 0 : 1], PD_RX_FREE);
    EXPECT_EQ(m_oBuf.getInDataReceivedBuffer(), pbySecond);
    m_oBuf.indRxMoveEnd(pbySecond);
    /* nothing new: no buffer, no message */
    EXPECT_EQ(m_oBuf.getInDataReceivedBuffer(), nullptr);
    /* the master keeps writing while the task reads: the read buffer is reused last */
    EC_T_BYTE* pbyThird = m_oBuf.getRxFreeBuffer();
    EXPECT_EQ(pbyThird, pbyFirst);
    EXPECT_EQ(HostUartTake(), "");
}

TEST_F(ProcessDataBufferTest, OutputsGoFromTheTaskToTheMasterAndTheLastSentAreSentAgain)
{
    /* nothing ever written: error 2 */
    EXPECT_EQ(m_oBuf.getTxDataBuffer(), nullptr);
    EXPECT_EQ(HostUartTake(), ErrorLine(2));

    setInitTxData(&m_oBuf);
    EC_T_BYTE* pbySent = m_oBuf.getTxDataBuffer();
    ASSERT_NE(pbySent, nullptr);
    EXPECT_EQ(pbySent[0], 0);
    EXPECT_EQ(pbySent[199], 0);
    m_oBuf.indTxEnd(pbySent);
    /* the master resends the last outputs while none newer are written */
    EXPECT_EQ(m_oBuf.getTxDataBuffer(), pbySent);
    m_oBuf.indTxEnd(pbySent);

    EC_T_BYTE* pbyNew = m_oBuf.getOutDataWriteBuffer();
    ASSERT_NE(pbyNew, nullptr);
    EXPECT_NE(pbyNew, pbySent);
    pbyNew[0] = 0x5A;
    m_oBuf.indMoveEnd(pbyNew);
    EXPECT_EQ(m_oBuf.getTxDataBuffer(), pbyNew);
    EXPECT_EQ(HostUartTake(), "");
}

TEST_F(ProcessDataBufferTest, IllegalRequestsAndReleasesReportTheirErrorAndChangeNothing)
{
    EC_T_BYTE abyForeign[4];
    EC_T_BYTE* pbyRx = m_oBuf.getRxFreeBuffer();
    EC_T_BYTE* pbyTx = m_oBuf.getOutDataWriteBuffer();
    struct Case
    {
        const char*                   szWhat;
        std::function<EC_T_VOID()>    fnCall;
        int                           nError;
    } aCases[] = {
        {"Tx release of a foreign pointer", [&] { m_oBuf.indTxEnd(abyForeign); }, 3},
        {"Tx release of a buffer not being read", [&] { m_oBuf.indTxEnd(pbyTx); }, 4},
        {"second Tx write request", [&] { m_oBuf.getOutDataWriteBuffer(); }, 5},
        {"Tx write end of a foreign pointer", [&] { m_oBuf.indMoveEnd(abyForeign); }, 7},
        {"Tx write end of NULL", [&] { m_oBuf.indMoveEnd(nullptr); }, 7},
        {"Rx release of a foreign pointer", [&] { m_oBuf.indRxEnd(abyForeign); }, 10},
        {"second Rx write request", [&] { m_oBuf.getRxFreeBuffer(); }, 12},
        {"Rx read end of a foreign pointer", [&] { m_oBuf.indRxMoveEnd(abyForeign); }, 14},
        {"Rx read end of a buffer not being read", [&] { m_oBuf.indRxMoveEnd(pbyRx); }, 15},
    };
    for (const Case& c : aCases) {
        c.fnCall();
        EXPECT_EQ(HostUartTake(), ErrorLine(c.nError)) << c.szWhat;
        EXPECT_EQ(m_oBuf.rxDataState[0] + m_oBuf.rxDataState[1], PD_RX_WRITING) << c.szWhat;
        EXPECT_EQ(m_oBuf.txDataState[0] + m_oBuf.txDataState[1], PD_TX_WRITING) << c.szWhat;
    }
    m_oBuf.indMoveEnd(pbyTx);
    EC_T_BYTE* pbyRead = m_oBuf.getTxDataBuffer();
    EXPECT_EQ(m_oBuf.getTxDataBuffer(), nullptr);
    EXPECT_EQ(HostUartTake(), ErrorLine(1));
    m_oBuf.indRxEnd(pbyRx);
    EXPECT_EQ(m_oBuf.getInDataReceivedBuffer(), pbyRx);
    EXPECT_EQ(m_oBuf.getInDataReceivedBuffer(), nullptr);
    EXPECT_EQ(HostUartTake(), ErrorLine(13));
    m_oBuf.checkTxAddr(abyForeign);
    EXPECT_EQ(HostUartTake().rfind("Error :TX buffer address !! ", 0), 0u);
    m_oBuf.checkTxAddr(pbyRead);
    EXPECT_EQ(HostUartTake(), "");
}

TEST_F(ProcessDataBufferTest, TheProviderHandsOutBuffersForWholeImagesAndForEachCyclicEntry)
{
    setInitTxData(&m_oBuf);
    HostUartTake();
    /* the provider's context is what the callbacks get: reach it through a registration-shaped record */
    MEMORY_HANDL_PARAM oParam = {nullptr, nullptr, &m_oBuf};
    for (EC_T_DWORD dwTaskId : {0xFFFFFFFFu, 0u, 3u}) {
        EC_T_BYTE* pbyOut = nullptr;
        pfPDOutReadRequest(&oParam, dwTaskId, &pbyOut);
        EXPECT_NE(pbyOut, nullptr) << dwTaskId;
        EXPECT_EQ(oParam.outDataAddr, pbyOut);
        pfPDOutReadRelease(&oParam, dwTaskId);
        EC_T_BYTE* pbyIn = nullptr;
        pfPDInWriteRequest(&oParam, dwTaskId, &pbyIn);
        EXPECT_NE(pbyIn, nullptr) << dwTaskId;
        pfPDInWriteRelease(&oParam, dwTaskId);
    }
    EXPECT_EQ(HostUartTake(), "");
}

TEST(ProcessDataProviderTest, TheMasterLearnsTheBuffersRealSizes)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
    HostUartCapture(true);
    /* the sizes are a diagnostic at the application's log level: printed at level 4, silent at -v 0's level 0 */
    const EC_T_LOG_PARMS oLogParms = G_aLogParms[0];
    G_aLogParms[0] = {EC_LOG_LEVEL_INFO, CQuorLogging::LogMsgOsPrintf, nullptr};
    PelDataInfo oInfo;
    getProcessDataSize(&oInfo);
    EXPECT_GT(oInfo.inDataSize, (EC_T_DWORD)PD_MIN_BUFFER_SIZE);
    std::string oPrinted = HostUartTake();
    oPrinted.erase(std::remove(oPrinted.begin(), oPrinted.end(), '\r'), oPrinted.end());
    EXPECT_EQ(oPrinted, "no error Out Size = " + std::to_string(oInfo.outDataSize) + ", IN = " +
                            std::to_string(oInfo.inDataSize) + "\n");
    G_aLogParms[0].dwLogLevel = EC_LOG_LEVEL_SILENT;
    getProcessDataSize(&oInfo);
    EXPECT_EQ(HostUartTake(), "");
    G_aLogParms[0] = oLogParms;
    /* the master is told what was allocated: its process-data services bound their copies by the
     * registered lengths */
    ProcessDataBuffer oFloor;
    oFloor.init(PD_MIN_BUFFER_SIZE, PD_MIN_BUFFER_SIZE);
    ASSERT_EQ(registMemoryProvider(&oFloor), EC_E_NOERROR);
    EC_T_REGISTERRESULTS oReg;
    memset(&oReg, 0, sizeof(oReg));
    ASSERT_EQ(oRig.oApi.Run([&] { return ecatRegisterClient(&NoNotify, nullptr, &oReg); }), EC_E_NOERROR);
    EXPECT_EQ(oReg.dwPDInSize, (EC_T_DWORD)PD_MIN_BUFFER_SIZE);
    EXPECT_EQ(oReg.dwPDOutSize, (EC_T_DWORD)PD_MIN_BUFFER_SIZE);
    ProcessDataBuffer oWhole;
    SetUpProcessData(&oInfo, &oWhole);
    EXPECT_EQ(oWhole.rxBufferByteSize, oInfo.inDataSize);
    EXPECT_EQ(oWhole.txBufferByteSize, oInfo.outDataSize);
    /* the first outputs are ready */
    EXPECT_EQ(oWhole.txDataState[0], PD_TX_WRITTEN);
    HostUartCapture(false);
}

TEST(ProcessDataProviderTest, BuffersHoldTheWholeImageAlsoBeyond64KiB)
{
    const struct
    {
        EC_T_DWORD dwImage;
        EC_T_DWORD dwBuffer;
    } aCases[] = {{0, PD_MIN_BUFFER_SIZE},  {PD_MIN_BUFFER_SIZE - 1, PD_MIN_BUFFER_SIZE},
                  {1536, 1536},             {65535, 65535},
                  {65536, 65536},           {70000, 70000}};
    for (const auto& c : aCases) {
        PelDataInfo oInfo;
        oInfo.inDataSize  = c.dwImage;
        oInfo.outDataSize = c.dwImage + 1;
        ProcessDataBuffer oBuf;
        initProcessDataBuffer(&oInfo, &oBuf);
        EXPECT_EQ(oBuf.rxBufferByteSize, c.dwBuffer) << c.dwImage;
        EXPECT_EQ(oBuf.txBufferByteSize, (c.dwImage < PD_MIN_BUFFER_SIZE) ? c.dwBuffer : c.dwImage + 1) << c.dwImage;
        /* the master writes and reads the whole image in them */
        for (int i = 0; i < 2; i++) {
            ASSERT_NE(oBuf.processRx[i], nullptr);
            ASSERT_NE(oBuf.processTx[i], nullptr);
            memset(oBuf.processRx[i], 0xA5, oBuf.rxBufferByteSize);
            memset(oBuf.processTx[i], 0x5A, oBuf.txBufferByteSize);
        }
    }
}
