/*
 * VoE and the raw mailbox through the exported API on a generated bus whose
 * analog terminals speak VoE, at mailboxes of 128 and 1024 bytes: VoE
 * messages of every length the mailbox takes go out and come back through
 * the slave's echo byte for byte, a message too long is refused, what the
 * slave sends on its own reaches the application, and raw mailbox messages
 * of any protocol reach the station their header names and their answers the
 * client that sent them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "EcApi.h"
#include "EcError.h"
#include "EcMbxHeaders.h"
#include "EniGenerator.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"
#include "SimVoeServer.h"

namespace {

const EC_T_DWORD C_dwTimeoutMs      = 2000;
const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_WORD  C_wVoeStation      = 1004;

/* a VoE message: vendor id and vendor type, then the payload */
std::vector<EC_T_BYTE> VoeMessage(size_t nPayload, EC_T_BYTE bySeed)
{
    std::vector<EC_T_BYTE> a = {0x78, 0x56, 0x34, 0x12, 0x01, 0x00};
    for (size_t i = 0; i < nPayload; i++) {
        a.push_back((EC_T_BYTE)(i * 7 + bySeed));
    }
    return a;
}

/* the mailbox transfers a client is told of, copied as they come (on the job task) */
struct MbxClient
{
    struct Told
    {
        EC_T_MBXTFER_TYPE      eType;
        EC_T_DWORD             dwErrorCode;
        std::vector<EC_T_BYTE> aData;
    };
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        if ((dwCode != EC_NOTIFY_MBOXRCV) || (pParms->dwInBufSize < sizeof(EC_T_MBXTFER))) {
            return EC_E_NOERROR;
        }
        const EC_T_MBXTFER* pTfer = (const EC_T_MBXTFER*)pParms->pbyInBuf;
        Told                o{pTfer->eMbxTferType, pTfer->dwErrorCode, {}};
        if (pTfer->pbyMbxTferData != nullptr) {
            o.aData.assign(pTfer->pbyMbxTferData, pTfer->pbyMbxTferData + pTfer->dwDataLen);
        }
        MbxClient*                  pThis = static_cast<MbxClient*>(pParms->pCallerData);
        std::lock_guard<std::mutex> oGuard(pThis->oLock);
        pThis->aTold.push_back(std::move(o));
        return EC_E_NOERROR;
    }
    std::vector<Told> Of(EC_T_MBXTFER_TYPE eType)
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        std::vector<Told>           a;
        for (const Told& o : aTold) {
            if (o.eType == eType) {
                a.push_back(o);
            }
        }
        return a;
    }

    std::mutex        oLock;
    std::vector<Told> aTold;
};

class IfVoeRawOnBusTest : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        EniMailboxOptions oMbx;
        oMbx.nMbxSize = GetParam();
        oMbx.bVoe     = true;
        m_oDoc        = GenerateEni(5, false, oMbx);
        m_pRig.reset(new InterfaceOnBusRig(0, true, &m_oDoc));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return m_pRig->pIf->RegisterClient(&MbxClient::Notify, &m_oClient, &oReg); }),
                  EC_E_NOERROR);
        m_dwClntId = oReg.dwClntId;
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_PREOP); }), EC_E_NOERROR);
        for (size_t i = 0; i < m_pRig->pSegment->SlaveCount(); i++) {
            if (m_pRig->pSegment->Slave(i).StationAddress() == C_wVoeStation) {
                m_pVoe = m_pRig->pSegment->Slave(i).VoeServer();
            }
        }
        ASSERT_NE(m_pVoe, nullptr);
        m_dwSlave = ztGetSlaveId(0, C_wVoeStation);
    }
    void TearDown() override { m_pRig.reset(); }

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* what the slave's VoE inbox holds, waited for at most the time-out */
    EC_T_DWORD VoeRead(std::vector<EC_T_BYTE>* pData, EC_T_DWORD dwTimeout = C_dwTimeoutMs)
    {
        pData->assign(GetParam(), 0);
        EC_T_DWORD dwRead = 0;
        EC_T_DWORD dwRes  = Api([&] { return ztVoeRead(0, m_dwSlave, pData->data(), (EC_T_DWORD)pData->size(), &dwRead, dwTimeout); });
        pData->resize(dwRead);
        return dwRes;
    }
    /* what the slave's VoE application got, read while the job task is held */
    std::vector<SimVoeServer::Received> SlaveGot()
    {
        m_pRig->StopJobTask();
        std::vector<SimVoeServer::Received> a = m_pVoe->ReceivedMessages();
        m_pRig->StartJobTask();
        return a;
    }
    /* the slave sends on its own, while the job task is held */
    void SlaveSends(const std::vector<EC_T_BYTE>& aMsg)
    {
        m_pRig->StopJobTask();
        m_pVoe->Send(aMsg);
        m_pRig->StartJobTask();
    }

    std::string                        m_oDoc;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    MbxClient                          m_oClient;
    EC_T_DWORD                         m_dwClntId = 0;
    SimVoeServer*                      m_pVoe     = nullptr;
    EC_T_DWORD                         m_dwSlave  = 0;
};

} // namespace

TEST_P(IfVoeRawOnBusTest, VoeMessagesOfEveryLengthTheMailboxTakesComeBackByteForByte)
{
    const size_t nMax = GetParam() - ETHERCAT_MBOX_HEADER_LEN - EC_VOE_HDR_LEN;
    for (size_t nPayload : {(size_t)0, (size_t)1, nMax}) {
        SCOPED_TRACE(nPayload);
        std::vector<EC_T_BYTE> aMsg = VoeMessage(nPayload, (EC_T_BYTE)nPayload);
        ASSERT_EQ(EC_E_NOERROR,
                  Api([&] { return ztVoeWrite(0, m_dwSlave, aMsg.data(), (EC_T_DWORD)aMsg.size(), C_dwTimeoutMs); }));
        std::vector<EC_T_BYTE> aEcho;
        ASSERT_EQ(EC_E_NOERROR, VoeRead(&aEcho));
        EXPECT_EQ(aMsg, aEcho);
        EXPECT_EQ(aMsg, SlaveGot().back().aData) << "what the slave got";
    }
    /* one byte more than the mailbox takes: refused, nothing sent */
    const size_t           nSent = SlaveGot().size();
    std::vector<EC_T_BYTE> aLong = VoeMessage(nMax + 1, 1);
    EXPECT_EQ(EC_E_INVALIDSIZE,
              Api([&] { return ztVoeWrite(0, m_dwSlave, aLong.data(), (EC_T_DWORD)aLong.size(), C_dwTimeoutMs); }));
    InterfaceOnBusRig::LetTimePass(50);
    EXPECT_EQ(nSent, SlaveGot().size());
    std::vector<EC_T_BYTE> aNone;
    EXPECT_EQ(EC_E_VOE_NO_MBX_RECEIVED, VoeRead(&aNone, EC_NOWAIT));
    /* a request's length beyond its own buffer is refused before anything is queued */
    std::vector<EC_T_BYTE> aBuf = VoeMessage(4, 2);
    EC_T_MBXTFER_DESC      oDesc = {(EC_T_DWORD)aBuf.size(), aBuf.data()};
    EC_T_MBXTFER*          pTfer = ztMbxTferCreate(0, &oDesc);
    ASSERT_NE(nullptr, pTfer);
    pTfer->dwDataLen = oDesc.dwMaxDataLen + 1;
    EXPECT_EQ(EC_E_INVALIDPARM, Api([&] { return ztVoeWriteReq(0, pTfer, m_dwSlave, C_dwTimeoutMs); }));
    ztMbxTferDelete(0, pTfer);
}

TEST_P(IfVoeRawOnBusTest, WhatTheSlaveSendsOnItsOwnReachesTheApplicationOneAtATime)
{
    const std::vector<EC_T_BYTE> aFirst = VoeMessage(10, 3), aSecond = VoeMessage(11, 4), aThird = VoeMessage(12, 5);
    SlaveSends(aFirst);
    std::vector<EC_T_BYTE> aRead;
    ASSERT_EQ(EC_E_NOERROR, VoeRead(&aRead));
    EXPECT_EQ(aFirst, aRead);
    /* every client is told of it */
    const std::vector<MbxClient::Told> aTold = m_oClient.Of(eMbxTferType_VOE_MBX_READ);
    ASSERT_EQ(1u, aTold.size());
    EXPECT_EQ(aFirst, aTold[0].aData);

    /* a message that comes while the last one is still there is lost: the first stays */
    SlaveSends(aSecond);
    InterfaceOnBusRig::LetTimePass(100);
    SlaveSends(aThird);
    InterfaceOnBusRig::LetTimePass(100);
    ASSERT_EQ(EC_E_NOERROR, VoeRead(&aRead, EC_NOWAIT));
    EXPECT_EQ(aSecond, aRead);
    EXPECT_EQ(EC_E_VOE_NO_MBX_RECEIVED, VoeRead(&aRead, EC_NOWAIT));
}

TEST_P(IfVoeRawOnBusTest, RawMessagesReachTheStationTheyNameAndTheirAnswersTheirClient)
{
    /* a VoE message and a CoE SDO upload of the device type, each as a whole mailbox addressed to the station */
    std::vector<EC_T_BYTE> aVoe = {0, 0, (EC_T_BYTE)C_wVoeStation, (EC_T_BYTE)(C_wVoeStation >> 8), 0, ETHERCAT_MBOX_TYPE_VOE};
    const std::vector<EC_T_BYTE> aVoeBody = VoeMessage(20, 9);
    aVoe.insert(aVoe.end(), aVoeBody.begin(), aVoeBody.end());
    aVoe[0] = (EC_T_BYTE)aVoeBody.size();
    std::vector<EC_T_BYTE> aCoe = {10, 0, (EC_T_BYTE)C_wVoeStation, (EC_T_BYTE)(C_wVoeStation >> 8), 0,
                                   ETHERCAT_MBOX_TYPE_CANOPEN, 0x00, 0x20, 0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
    ASSERT_EQ(EC_E_NOERROR, Api([&] { return ztClntSendRawMbx(0, m_dwClntId, aVoe.data(), (EC_T_DWORD)aVoe.size(), C_dwTimeoutMs); }));
    ASSERT_EQ(EC_E_NOERROR, Api([&] { return ztClntSendRawMbx(0, m_dwClntId, aCoe.data(), (EC_T_DWORD)aCoe.size(), C_dwTimeoutMs); }));
    const std::vector<MbxClient::Told> aTold = m_oClient.Of(eMbxTferType_RAWMBX);
    ASSERT_EQ(2u, aTold.size()) << "each answer once, the requests themselves tell nobody";
    for (const MbxClient::Told& o : aTold) {
        EXPECT_EQ(EC_E_NOERROR, o.dwErrorCode);
        ASSERT_GE(o.aData.size(), (size_t)ETHERCAT_MBOX_HEADER_LEN);
        EXPECT_EQ(C_wVoeStation, EcGetWord(&o.aData[2])) << "the answer names the station it came from";
        EXPECT_EQ(o.aData.size(), (size_t)EcGetWord(&o.aData[0]) + ETHERCAT_MBOX_HEADER_LEN);
    }
    EXPECT_EQ(ETHERCAT_MBOX_TYPE_VOE, aTold[0].aData[5] & 0x0F);
    EXPECT_EQ(aVoeBody, std::vector<EC_T_BYTE>(aTold[0].aData.begin() + ETHERCAT_MBOX_HEADER_LEN, aTold[0].aData.end()));
    ASSERT_EQ(16u, aTold[1].aData.size());
    EXPECT_EQ(ETHERCAT_MBOX_TYPE_CANOPEN, aTold[1].aData[5] & 0x0F);
    EXPECT_EQ(ETHERCAT_CANOPEN_TYPE_SDORES, aTold[1].aData[7] >> 4);
    EXPECT_EQ(SDO_SCS_INITIATE_UPLOAD, aTold[1].aData[8] >> 5) << "the device type came, not an abort";

    /* refused before anything is sent: a station nobody has, a header cut short, a length beyond the bytes */
    std::vector<EC_T_BYTE> aBad = aVoe;
    aBad[2]                     = 0x77;
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, Api([&] { return ztClntSendRawMbx(0, m_dwClntId, aBad.data(), (EC_T_DWORD)aBad.size(), C_dwTimeoutMs); }));
    EXPECT_EQ(EC_E_INVALIDSIZE, Api([&] { return ztClntSendRawMbx(0, m_dwClntId, aVoe.data(), 5, C_dwTimeoutMs); }));
    EXPECT_EQ(EC_E_INVALIDSIZE, Api([&] { return ztClntSendRawMbx(0, m_dwClntId, aVoe.data(), (EC_T_DWORD)aVoe.size() - 1, C_dwTimeoutMs); }));
    EXPECT_EQ(2u, m_oClient.Of(eMbxTferType_RAWMBX).size());
}

INSTANTIATE_TEST_SUITE_P(MailboxSizes, IfVoeRawOnBusTest, ::testing::Values(128u, 1024u));
