/*
 * SoE and AoE through the exported API on a generated bus whose analog
 * terminals are drives with an ADS device behind them: IDN values written
 * and read back in fragments with the element flags handed back, a
 * procedure command aborted, a request on the application's transfer; ADS
 * write, read, read-write and write control with the device's codes; the
 * slave's net id.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EcApi.h"
#include "EcError.h"
#include "EcText.h"
#include "EniGenerator.h"
#include "InterfaceOnBusRig.h"
#include "SimAoeServer.h"
#include "SimSegment.h"
#include "SimSoeServer.h"

namespace {

// Runs blocking and non-blocking mailbox calls against simulated servers and checks both sides of
// each exchange. The fixture starts the job task, brings the bus to PREOP and keeps pointers to
// the SoE and AoE servers of one slave. Tests send their waiting calls through Api(), which runs
// them on the API task, and then compare return codes, out parameters and buffers with fixed
// values or with what the server holds. The transfer test instead queues a request and polls its
// status until the job task's cycles have finished it.
const EC_T_DWORD     C_dwTimeoutMs      = 5000;
const EC_T_DWORD     C_dwStateTimeoutMs = 15000;
// The generated bus must contain a slave at this station with both servers, otherwise the null
// checks in SetUp() end the test.
const EC_T_WORD      C_wStation         = 1004;
const EC_T_WORD      C_wIdnBlock        = 0x8064;
const EC_T_WORD      C_wPort            = 851;
// Serves both as the id expected from the slave lookup and as the target of the ADS requests.
const EC_T_AOE_NETID C_oNetId           = {{5, 0, 0, 0, 0, 3}};

class IfSoeAoeOnBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EniMailboxOptions o;
        o.bSoe = true;
        o.bAoe = true;
        m_oDoc = GenerateEni(5, false, o);
        m_pRig.reset(new InterfaceOnBusRig(0, true, &m_oDoc));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        // The state request below waits for the master's state machine, which needs the job task's
        // cycles to advance.
        m_pRig->StartJobTask();
        // EtherCAT mailboxes work from PREOP on, so SoE and AoE requests need at least this state.
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
        for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
            if (m_pRig->pSegment->Slave(i).StationAddress() == C_wStation) {
                m_pSoe = m_pRig->pSegment->Slave(i).SoeServer();
                m_pAoe = m_pRig->pSegment->Slave(i).AoeServer();
            }
        }
        ASSERT_NE(m_pSoe, nullptr);
        ASSERT_NE(m_pAoe, nullptr);
        m_dwSlave = ztGetSlaveId(0, C_wStation);
    }
    void TearDown() override { m_pRig.reset(); }

    // The lambdas capture locals by reference, and the tests read those locals as soon as this
    // returns, so the call must have ended by then.
    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }

    // The rig is built with a pointer to this string; declared before m_pRig, it is also destroyed
    // after it.
    std::string                        m_oDoc;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    // Both server pointers are borrowed from the rig's segment and must not be used once m_pRig is
    // reset.
    SimSoeServer*                      m_pSoe    = nullptr;
    SimAoeServer*                      m_pAoe    = nullptr;
    EC_T_DWORD                         m_dwSlave = 0;
};

} // namespace

TEST_F(IfSoeAoeOnBusTest, IdnValuesGoBothWaysInFragmentsAndTheProcedureCommandIsAborted)
{
    std::vector<EC_T_BYTE> aData(3 * 118);
    for (size_t i = 0; i < aData.size(); i++) {
        // The pattern repeats only after 256 bytes, so swapped fragments show: bytes 0, 118 and
        // 236 hold 1, 79 and 157.
        aData[i] = (EC_T_BYTE)(i * 5 + 1);
    }
    EC_T_BYTE byFlags = 0x40;
    ASSERT_EQ(Api([&] {
                  return ztSoeWrite(0, m_dwSlave, 0, &byFlags, C_wIdnBlock, aData.data(), (EC_T_DWORD)aData.size(),
                                    C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    // Looking into the drive's own store checks the write without relying on the read path.
    EXPECT_EQ(aData, m_pSoe->At(0, C_wIdnBlock).aValue);
    // Ten spare bytes make the buffer 364 long, so a length of 354 must come from the value and
    // not from the buffer size.
    std::vector<EC_T_BYTE> aRead(aData.size() + 10);
    EC_T_DWORD             dwRead = 0;
    ASSERT_EQ(Api([&] {
                  return ztSoeRead(0, m_dwSlave, 0, &byFlags, C_wIdnBlock, aRead.data(), (EC_T_DWORD)aRead.size(),
                                   &dwRead, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    ASSERT_EQ(aData.size(), dwRead);
    aRead.resize(dwRead);
    EXPECT_EQ(aData, aRead);
    /* a buffer too short for the value gets what fits, and the call says it did not get all */
    std::vector<EC_T_BYTE> aShort(10);
    EXPECT_EQ(Api([&] {
                  return ztSoeRead(0, m_dwSlave, 0, &byFlags, C_wIdnBlock, aShort.data(), (EC_T_DWORD)aShort.size(),
                                   &dwRead, C_dwTimeoutMs);
              }),
              EC_E_SOE_ERRORCODE_BUFFER_FULL);
    EXPECT_EQ(aShort.size(), dwRead);
    EXPECT_TRUE(std::equal(aShort.begin(), aShort.end(), aData.begin()));
    /* the flags the drive answered with come back to the caller's byte */
    byFlags = 0x08;
    ASSERT_EQ(Api([&] {
                  return ztSoeRead(0, m_dwSlave, 0, &byFlags, 32, aRead.data(), (EC_T_DWORD)aRead.size(), &dwRead,
                                   C_dwTimeoutMs);
              }),
              EcConvertSoeErrorToEcError(SimSoeServer::ErrNoUnit));
    // dwRead still held 10 from the short read, so the failed call must have cleared it.
    EXPECT_EQ(0u, dwRead);
    // The call may change the flags byte, so it is set anew; the same flags now succeed on another
    // IDN.
    byFlags = 0x08;
    ASSERT_EQ(Api([&] {
                  return ztSoeRead(0, m_dwSlave, 0, &byFlags, 1, aRead.data(), (EC_T_DWORD)aRead.size(), &dwRead,
                                   C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(6u, dwRead);
    byFlags = 0x40;
    EXPECT_EQ(Api([&] { return ztSoeAbortProcCmd(0, m_dwSlave, 0, &byFlags, 99, C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(1u, m_pSoe->Aborts());
    /* arguments refused before anything is sent */
    EXPECT_EQ(Api([&] { return ztSoeRead(0, m_dwSlave, 8, &byFlags, 1, aRead.data(), 4, &dwRead, C_dwTimeoutMs); }),
              EC_E_SOE_ERRORCODE_INVL_DRIVE_NO);
    // This call waits for the drive's answer and therefore refuses a time-out of EC_NOWAIT.
    EXPECT_EQ(Api([&] { return ztSoeAbortProcCmd(0, m_dwSlave, 0, &byFlags, 99, EC_NOWAIT); }), EC_E_INVALIDPARM);
}

TEST_F(IfSoeAoeOnBusTest, AnSoeReadOnTheApplicationsTransferEndsWithItsDataAndFlags)
{
    std::vector<EC_T_BYTE> aBuf(600);
    // The transfer works on the test's buffer, so aBuf must stay in place and keep its size until
    // the transfer has ended.
    EC_T_MBXTFER_DESC      oDesc = {(EC_T_DWORD)aBuf.size(), aBuf.data()};
    EC_T_MBXTFER*          pTfer = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(pTfer, nullptr);
    EC_T_BYTE byFlags = 0x40;
    // EC_E_NOERROR here means only that the request was accepted; its outcome is read from pTfer
    // later.
    ASSERT_EQ(Api([&] { return ztSoeReadReq(0, pTfer, m_dwSlave, 0, &byFlags, 17, C_dwTimeoutMs); }), EC_E_NOERROR);
    // The status changes on another task, hence the atomic load. The bounded loop keeps an
    // unfinished transfer from hanging the test; the status check below then fails.
    for (int i = 0; (i < 20000) && (__atomic_load_n(&pTfer->eTferStatus, __ATOMIC_SEQ_CST) == eMbxTferStatus_Pend); i++) {
        InterfaceOnBusRig::LetTimePass(1);
    }
    ASSERT_EQ(eMbxTferStatus_TferDone, pTfer->eTferStatus) << std::hex << pTfer->dwErrorCode;
    const std::vector<EC_T_BYTE>& aList = m_pSoe->At(0, 17).aValue;
    ASSERT_EQ(aList.size(), pTfer->dwDataLen);
    EXPECT_TRUE(std::equal(aList.begin(), aList.end(), aBuf.begin()));
    EXPECT_EQ(0x40, pTfer->MbxData.SoE.byElementFlags);
    ztMbxTferDelete(0, pTfer);
}

TEST_F(IfSoeAoeOnBusTest, AdsRequestsReachTheDeviceAndHandBackItsCodes)
{
    EC_T_AOE_NETID oId;
    ASSERT_EQ(ztAoeGetSlaveNetId(0, m_dwSlave, &oId), EC_E_NOERROR);
    EXPECT_EQ(0, memcmp(oId.aby, C_oNetId.aby, 6));
    std::vector<EC_T_BYTE> aData = {9, 8, 7, 6, 5, 4, 3, 2};
    // The codes start at 1 so that the zeros expected below prove that the call wrote them.
    EC_T_DWORD             dwErr = 1, dwRes = 1, dwOut = 0;
    ASSERT_EQ(Api([&] {
                  return ztAoeWrite(0, m_dwSlave, &C_oNetId, C_wPort, 0x4020, 16, (EC_T_DWORD)aData.size(), aData.data(),
                                    &dwErr, &dwRes, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(0u, dwErr);
    EXPECT_EQ(0u, dwRes);
    std::vector<EC_T_BYTE> aRead(8);
    ASSERT_EQ(Api([&] {
                  return ztAoeRead(0, m_dwSlave, &C_oNetId, C_wPort, 0x4020, 16, 8, aRead.data(), &dwOut, &dwErr,
                                   &dwRes, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(8u, dwOut);
    EXPECT_EQ(aData, aRead);
    /* write two bytes, read four back from the same place */
    std::vector<EC_T_BYTE> aRw = {0xEE, 0xFF, 0, 0};
    // One buffer serves both directions: the first two bytes go out and all four are overwritten
    // by the answer. The device holds 9, 8, 7, 6 at this offset, so EE, FF, 7, 6 shows that it
    // writes before it reads.
    ASSERT_EQ(Api([&] {
                  return ztAoeReadWrite(0, m_dwSlave, &C_oNetId, C_wPort, 0x4020, 16, 4, 2, aRw.data(), &dwOut,
                                        &dwErr, &dwRes, C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(4u, dwOut);
    EXPECT_EQ((std::vector<EC_T_BYTE>{0xEE, 0xFF, 7, 6}), aRw);
    // A control request may carry no data: length 0 goes with a null pointer.
    ASSERT_EQ(Api([&] {
                  return ztAoeWriteControl(0, m_dwSlave, &C_oNetId, C_wPort, 5, 1, 0, nullptr, &dwErr, &dwRes,
                                           C_dwTimeoutMs);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(5, m_pAoe->AoeState());
    /* the device's error: its code and command result handed back, no data */
    EXPECT_EQ(Api([&] {
                  return ztAoeRead(0, m_dwSlave, &C_oNetId, C_wPort, 0x9999, 0, 8, aRead.data(), &dwOut, &dwErr,
                                   &dwRes, C_dwTimeoutMs);
              }),
              EcConvertAdsErrorToEcError(SimAoeServer::ErrInvalidGroup));
    // dwOut was 4 after the read-write, so the zero is set by the failing read.
    EXPECT_EQ(0u, dwOut);
    EXPECT_EQ(0u, dwErr);
    // The device's code arrives in dwRes while dwErr stays 0, so dwErr alone does not reveal this
    // failure; the return value carries the converted code.
    EXPECT_EQ(SimAoeServer::ErrInvalidGroup, dwRes);
}
