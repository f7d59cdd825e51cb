/*
 * The master against the simulated segment, through the main link device,
 * the PRU-ICSS driver and the emulated board: replies routed to their owners,
 * lost frames retried and reported, the link going down and coming back, and irregular frames
 * dropped without harm.
 */
#include "MasterRig.h"

#include "EcBusTopology.h"
#include "EcSdoServ.h"
#include "EcSlaveFrame.h"
#include "SimFault.h"

namespace {

/* a register read whose result comes back through the slave-register-transfer notification */
ECAT_SLAVECMD_CONTEXT RegisterReadContext(EC_T_DWORD dwClientId, EC_T_DWORD dwTferId, EC_T_BYTE* pbyBuf)
{
    ECAT_SLAVECMD_CONTEXT oCtx;
    memset(&oCtx, 0, sizeof(oCtx));
    oCtx.oSlaveRegisterTferDesc.dwClientId = dwClientId;
    oCtx.oSlaveRegisterTferDesc.dwTferId   = dwTferId;
    oCtx.oSlaveRegisterTferDesc.pbyData    = pbyBuf;
    return oCtx;
}

EC_T_WORD Wkc(const std::vector<uint8_t>& aFrame, size_t nHdrOffset)
{
    EC_T_WORD wLen = (EC_T_WORD)((aFrame[nHdrOffset + 6] | (aFrame[nHdrOffset + 7] << 8)) & 0x7FF);
    return (EC_T_WORD)(aFrame[nHdrOffset + 10 + wLen] | (aFrame[nHdrOffset + 11 + wLen] << 8));
}

TEST(MasterBus, ADatagramQueuedUnderTheRawSlotIdDoesNotCompleteTheBlockingTransfer)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel& oMaster = *oRig.pMaster;
    /* a queued datagram under the slot's id, answered first: the AL status of every slave */
    ECAT_SLAVECMD_CONTEXT oZero;
    memset(&oZero, 0, sizeof(oZero));
    ASSERT_EQ(EC_E_NOERROR,
              oMaster.QueueRegisterCmdReq(&oZero, INVOKE_ID_MASTER_RAW_CMD, EC_CMD_TYPE_BRD, 0, 0x0130, 2, nullptr));
    /* the blocking transfer reads the controller type */
    EC_T_BYTE abyRaw[2] = {0xAA, 0xAA};
    ASSERT_EQ(EC_E_NOERROR, oMaster.StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
    EXPECT_EQ(1u, oRig.Cycle());
    ASSERT_EQ(1u, oRig.pTap->m_aReceived.size());
    const std::vector<uint8_t>& aReply = oRig.pTap->m_aReceived[0];
    /* second datagram: after the Ethernet and frame headers, the first datagram (10 + 2 + 2 bytes) and its
     * own header */
    const size_t nData = 16 + 14 + 10;
    ASSERT_GT(aReply.size(), nData + 1);
    ASSERT_NE(aReply[16 + 10], aReply[nData]) << "the two registers differ on this bus";
    EXPECT_EQ(EC_E_NOERROR, oMaster.FinishTransferRawCmd());
    EXPECT_EQ(aReply[nData], abyRaw[0]);
    EXPECT_EQ(aReply[nData + 1], abyRaw[1]);
}

TEST(MasterBus, RepliesReachTheOwnerTheirInvokeIdNames)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel& oMaster = *oRig.pMaster;
    const size_t nSlaves = oRig.pSegment->SlaveCount();
    ASSERT_GT(nSlaves, 0u);

    /* three owners in one frame: the master's raw transfer, a slave register read, a client's raw command */
    EC_T_BYTE abyRaw[2] = {0xAA, 0xAA};
    ASSERT_EQ(EC_E_NOERROR, oMaster.StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
    EC_T_BYTE abyReg[2] = {0xAA, 0xAA};
    ECAT_SLAVECMD_CONTEXT oRegCtx = RegisterReadContext(5, 77, abyReg);
    ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(&oRegCtx, INVOKE_ID_SLV_REGISTER_READ, EC_CMD_TYPE_APRD, 0,
                                                         0x0130, 2, nullptr));
    ECAT_SLAVECMD_CONTEXT oRawCtx;
    memset(&oRawCtx, 0, sizeof(oRawCtx));
    oRawCtx.dwClientId = 9;
    ASSERT_EQ(EC_E_NOERROR,
              oMaster.QueueRegisterCmdReq(&oRawCtx, 0xFFFF0003, EC_CMD_TYPE_BRD, 0, 0x0000, 2, nullptr));
    EXPECT_EQ(EC_E_BUSY, oMaster.StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0, 2, abyRaw)); /* one at a time */

    EXPECT_EQ(1u, oRig.Cycle());
    ASSERT_EQ(1u, oRig.pTap->m_aSent.size());
    ASSERT_EQ(1u, oRig.pTap->m_aReceived.size());
    const std::vector<uint8_t>& aReply = oRig.pTap->m_aReceived[0];
    EXPECT_EQ(nSlaves, Wkc(aReply, 16));

    /* master raw transfer: done, reply data copied */
    EXPECT_EQ(EC_E_NOERROR, oMaster.FinishTransferRawCmd());
    EXPECT_EQ(aReply[26], abyRaw[0]);
    EXPECT_EQ(aReply[27], abyRaw[1]);

    /* register read: the client's buffer holds the AL status, the notification points there */
    const NotificationRecord* pReg = oRig.oSink.Last(EC_NOTIFY_SLAVE_REGISTER_TRANSFER);
    ASSERT_NE(nullptr, pReg);
    EXPECT_EQ(5u, pReg->dwClientId);
    const auto* pRegDesc = (const EC_T_SLAVEREGISTER_TRANSFER_NTFY_DESC*)pReg->aPayload.data();
    EXPECT_EQ(77u, pRegDesc->dwTferId);
    EXPECT_EQ(EC_E_NOERROR, pRegDesc->dwResult);
    EXPECT_TRUE(pRegDesc->bRead);
    EXPECT_EQ(0x0130, pRegDesc->wRegisterOffset);
    EXPECT_EQ(2, pRegDesc->wLen);
    EXPECT_EQ(abyReg, pRegDesc->pbyData);
    EXPECT_EQ(aReply[16 + 14 + 10], abyReg[0]);
    EXPECT_EQ(0x01, abyReg[0] & 0x0F); /* slaves start in INIT */

    /* client raw command: addressed to the client with the top bit, data copied out of the receive buffer */
    const NotificationRecord* pRaw = oRig.oSink.Last(EC_NOTIFY_RAWCMD_DONE);
    ASSERT_NE(nullptr, pRaw);
    EXPECT_EQ(0x80000009u, pRaw->dwClientId);
    const auto* pRawDesc = (const EC_T_RAWCMDRESPONSE_NTFY_DESC*)pRaw->aPayload.data();
    EXPECT_EQ(3u, pRawDesc->dwInvokeId);
    EXPECT_EQ(nSlaves, pRawDesc->dwWkc);
    EXPECT_EQ(2u, pRawDesc->dwLength);
    ASSERT_EQ(2u, pRaw->aPointedData.size());
    EXPECT_EQ(aReply[16 + 28 + 10], pRaw->aPointedData[0]);
    const EC_T_BYTE* pbyStore = (const EC_T_BYTE*)oMaster.m_pNotificationStore;
    EXPECT_TRUE((pRawDesc->pbyData >= pbyStore) &&
                (pRawDesc->pbyData < pbyStore + EC_NUM_NOTIFICATION_SLOTS * sizeof(EC_T_NOTIFICATION_INTDESC)))
        << "the data must not point into the receive buffer";

    /* everything answered: every slot free again, nothing pending */
    EXPECT_EQ(32u, oMaster.m_pFreeSlaveFrameDescFifo->GetCount());
    EXPECT_EQ(0u, oMaster.m_pPendingSlaveFrameDescFifo->GetCount());
}

TEST(MasterBus, UnansweredFrameIsRetriedThenReportedLost)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel& oMaster = *oRig.pMaster;
    oRig.DropReplies(0);

    EC_T_BYTE abyRaw[2] = {0, 0};
    ASSERT_EQ(EC_E_NOERROR, oMaster.StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
    for (int nSend = 0; nSend < 4; nSend++) {
        EXPECT_EQ(1u, oRig.Cycle());
        oRig.Tick(oMaster.m_dwAcycCmdTimeout - 1);
        EXPECT_EQ(EC_E_BUSY, oMaster.m_dwRawTferStatus) << nSend; /* not yet timed out */
        oRig.Tick(1);
    }
    EXPECT_EQ(0u, oRig.Cycle()); /* nothing left to send */

    ASSERT_EQ(4u, oRig.pTap->m_aSent.size());
    for (int n = 0; n < 4; n++) {
        EXPECT_EQ(n, oRig.pTap->m_aSent[n][6] >> 4) << "retry mark of transmission " << n;
        EXPECT_EQ(0x00, oRig.pTap->m_aSent[n][6] & 0x0F);
    }
    EXPECT_EQ(EC_E_TIMEOUT, oMaster.FinishTransferRawCmd());
    const NotificationRecord* pErr = oRig.oSink.Last(EC_NOTIFY_FRAME_RESPONSE_ERROR);
    ASSERT_NE(nullptr, pErr);
    const auto* pDesc = (const EC_T_ERROR_NOTIFICATION_DESC*)pErr->aPayload.data();
    EXPECT_EQ(eRspErr_RETRY_FAIL, pDesc->desc.FrameRspErrDesc.EErrorType);
    EXPECT_EQ(oRig.pTap->m_aSent[0][17], pDesc->desc.FrameRspErrDesc.byEcCmdHeaderIdxSet);
    EXPECT_EQ(24u, pErr->dwSize);
    EXPECT_EQ(4u, oMaster.m_pSDOService->m_oBusDiagnosis.dwLostFrames);
    EXPECT_TRUE(oRig.Logged("Timeout elapsed for acyclic frame IDX=0xdf, retry count = 3"));
    EXPECT_EQ(32u, oMaster.m_pFreeSlaveFrameDescFifo->GetCount());
}

TEST(MasterBus, SilentFrameIsFreedWithoutTellingItsOwners)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel& oMaster = *oRig.pMaster;
    oRig.DropReplies(0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
    ASSERT_EQ(EC_E_NOERROR, oMaster.EcatFlushCurrPendingSlaveFrameStamp(nullptr, nullptr, nullptr, 0, 0, 0,
                                                                         EC_SLAVEFRAME_SILENT, EC_FALSE));
    oRig.Cycle();
    oRig.Tick(oMaster.m_dwAcycCmdTimeout);
    EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    EXPECT_EQ(32u, oMaster.m_pFreeSlaveFrameDescFifo->GetCount());
    EXPECT_EQ(1u, oRig.pTap->m_aSent.size());
}

TEST(MasterBus, LinkDownCancelsEverythingQueued)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel& oMaster = *oRig.pMaster;
    EC_T_BYTE abyRaw[2] = {0, 0};
    ASSERT_EQ(EC_E_NOERROR, oMaster.StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
    ASSERT_EQ(EC_E_NOERROR, oMaster.EcatFlushCurrPendingSlaveFrame());
    ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));

    oRig.pTap->m_bLinkUp = false;
    for (int i = 0; (i < 100) && (oRig.pDevice->GetLinkStatus() == eLinkStatus_OK); i++) {
        oRig.oEmu.Step();
        oRig.pDevice->RefreshLinkStatus();
    }
    ASSERT_NE(eLinkStatus_OK, oRig.pDevice->GetLinkStatus());
    EC_T_DWORD dwSent = 99;
    EXPECT_EQ(EC_E_NOERROR, oMaster.SendAcycFrames(&dwSent));
    EXPECT_EQ(0u, dwSent);
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, oMaster.FinishTransferRawCmd());
    const NotificationRecord* pRaw = oRig.oSink.Last(EC_NOTIFY_RAWCMD_DONE);
    ASSERT_NE(nullptr, pRaw);
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, ((const EC_T_RAWCMDRESPONSE_NTFY_DESC*)pRaw->aPayload.data())->dwResult);
    EXPECT_EQ(0u, oMaster.m_pPendingSlaveFrameDescFifo->GetCount());
    EXPECT_EQ(32u, oMaster.m_pFreeSlaveFrameDescFifo->GetCount());
    EXPECT_TRUE(oRig.pTap->m_aSent.empty());
}

TEST(MasterBus, ALinkChangeResetsWhatTheLinkCarriedAndReachesTheTopology)
{
    MasterOnBus oRig;
    ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    CZentrel&       oMaster = *oRig.pMaster;
    CEcBusTopology& oTopo   = *oMaster.m_pBusTopology;
    EXPECT_EQ(EC_E_NOERROR, oMaster.RefreshLinkStatus());
    for (EC_T_WORD wWkcBefore : {(EC_T_WORD)7, (EC_T_WORD)0xFFFF}) {
        SCOPED_TRACE(wWkcBefore);
        oMaster.m_wALStatusWkc        = wWkcBefore;
        oMaster.m_wRedNumSlavesOnMain = 3;
        oRig.pTap->m_bLinkUp          = false;
        EC_T_DWORD dwRes              = EC_E_NOERROR;
        for (int i = 0; (i < 100) && (dwRes == EC_E_NOERROR); i++) {
            oRig.oEmu.Step();
            dwRes = oMaster.RefreshLinkStatus();
        }
        EXPECT_EQ(EC_E_LINK_DISCONNECTED, dwRes);
        EXPECT_EQ((wWkcBefore == 0xFFFF) ? 0xFFFF : 0, oMaster.m_wALStatusWkc);
        EXPECT_EQ(0, oMaster.m_wRedNumSlavesOnMain);
        EXPECT_TRUE(oTopo.m_bLinkWasDisconnected); /* the next scan throws the bus slaves away */
        EXPECT_EQ(EC_E_LINK_DISCONNECTED, oMaster.RefreshLinkStatus()); /* still down, nothing changes */

        oRig.pTap->m_bLinkUp = true;
        for (int i = 0; (i < 100) && (dwRes != EC_E_NOERROR); i++) {
            oRig.oEmu.Step();
            dwRes = oMaster.RefreshLinkStatus();
        }
        EXPECT_EQ(EC_E_NOERROR, dwRes);
        EXPECT_EQ(0xFFFF, oMaster.m_wALStatusWkc); /* unknown until the cyclic read came back */
        EXPECT_EQ(1u, oRig.oSink.Count(EC_NOTIFY_ETH_LINK_CONNECTED));
        oRig.oSink.m_aRecords.clear();
    }
}

/* ---- irregular replies ------------------------------------------------------------- */

class MasterBusIrregular : public ::testing::Test
{
protected:
    MasterBusIrregular()
    {
        EXPECT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
    }

    /* a client's raw BRD, its invoke id and client id from dwId */
    void QueueClientRawCmd(EC_T_DWORD dwId)
    {
        ECAT_SLAVECMD_CONTEXT oCtx;
        memset(&oCtx, 0, sizeof(oCtx));
        oCtx.dwClientId = dwId;
        ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->QueueRegisterCmdReq(&oCtx, 0xFFFF0000 + dwId, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
    }
    /* a raw transfer whose frame is sent and answered; the reply is returned */
    std::vector<uint8_t> SendRaw()
    {
        EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
        size_t nBefore = oRig.pTap->m_aReceived.size();
        oRig.Cycle();
        EXPECT_LT(nBefore, oRig.pTap->m_aReceived.size());
        return oRig.pTap->m_aReceived.back();
    }
    /* feeds a frame as if it came from the wire */
    void Receive(const std::vector<uint8_t>& aFrame)
    {
        oRig.pTap->Inject(aFrame);
        oRig.oEmu.Step();
        oRig.pDevice->HandleLinkPolling(0xFFFFFFFF);
    }

    MasterOnBus oRig;
    EC_T_BYTE   abyRaw[2] = {0, 0};
};

TEST_F(MasterBusIrregular, MalformedCopiesOfAReplyAreDropped)
{
    /* the reply is held back, so the frame is still pending while the copies arrive */
    oRig.DropReplies(1);
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
    oRig.Cycle();
    ASSERT_EQ(1u, oRig.pTap->m_aSent.size());
    std::vector<uint8_t> aGood = oRig.pTap->m_aSent[0];
    aGood[6] |= 0x02;          /* what the slaves do to the source address */
    aGood[16 + 12] = 3;        /* working counter */
    aGood[16 + 10] = 0x11;

    struct Mutation { const char* szName; std::function<void(std::vector<uint8_t>&)> fn; };
    const Mutation aMutations[] = {
        {"foreign source", [](std::vector<uint8_t>& a) { a[11] ^= 0x55; }},
        {"index of no frame", [](std::vector<uint8_t>& a) { a[17] = 5; }},
        {"index 255", [](std::vector<uint8_t>& a) { a[17] = 255; }},
        {"truncated", [](std::vector<uint8_t>& a) { a.resize(20); }},
        {"datagram longer than the frame", [](std::vector<uint8_t>& a) { a[22] = 0xF0; a[23] = 0x07; }},
        {"frame length beyond the datagrams", [](std::vector<uint8_t>& a) { a[14] = 0xFF; a[15] = 0x17; }},
        {"follow flag without a follower", [](std::vector<uint8_t>& a) { a[23] |= 0x80; }},
        {"not an EtherCAT header", [](std::vector<uint8_t>& a) { a[15] = 0x20; }},
    };
    for (const Mutation& m : aMutations) {
        SCOPED_TRACE(m.szName);
        std::vector<uint8_t> aBad = aGood;
        m.fn(aBad);
        Receive(aBad);
        EXPECT_EQ(EC_E_BUSY, oRig.pMaster->m_dwRawTferStatus);
    }
    /* the genuine reply still completes the transfer */
    Receive(aGood);
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->FinishTransferRawCmd());
    EXPECT_EQ(0x11, abyRaw[0]);
    EXPECT_GE(oRig.pMaster->m_dwMalformedFrames, 4u);
    EXPECT_EQ(32u, oRig.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

TEST_F(MasterBusIrregular, DuplicatedReplyFindsNoPendingFrame)
{
    SimFault oDup;
    oDup.kind = SimFault::Kind::DuplicateReply;
    oRig.pSegment->AddFault(oDup);
    SendRaw();
    EXPECT_EQ(2u, oRig.pTap->m_aReceived.size());
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->FinishTransferRawCmd());
    const NotificationRecord* pErr = oRig.oSink.Last(EC_NOTIFY_FRAME_RESPONSE_ERROR);
    ASSERT_NE(nullptr, pErr);
    EXPECT_EQ(eRspErr_UNEXPECTED,
              ((const EC_T_ERROR_NOTIFICATION_DESC*)pErr->aPayload.data())->desc.FrameRspErrDesc.EErrorType);
    EXPECT_EQ(32u, oRig.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

TEST_F(MasterBusIrregular, ReplyToAnEarlierTransmissionKeepsTheFramePending)
{
    oRig.DropReplies(1);
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->StartTransferRawCmd(nullptr, EC_CMD_TYPE_BRD, 0, 0x0000, 2, abyRaw));
    oRig.Cycle();
    std::vector<uint8_t> aFirst = oRig.pTap->m_aSent[0];
    oRig.Tick(oRig.pMaster->m_dwAcycCmdTimeout); /* retried with mark 1 ... */
    oRig.DropReplies(1);
    oRig.Cycle();                                /* ... whose reply is lost too */
    ASSERT_EQ(2u, oRig.pTap->m_aSent.size());
    EXPECT_EQ(1, oRig.pTap->m_aSent[1][6] >> 4);

    /* the late reply to the first transmission must not complete nor lose the frame */
    aFirst[16 + 12] = 1;
    Receive(aFirst);
    EXPECT_EQ(EC_E_BUSY, oRig.pMaster->m_dwRawTferStatus);
    EXPECT_EQ(1u, oRig.pMaster->m_pPendingSlaveFrameDescFifo->GetCount());

    /* the frame is still supervised: it is retried and then answered */
    oRig.Tick(oRig.pMaster->m_dwAcycCmdTimeout);
    oRig.Cycle();
    EXPECT_EQ(3u, oRig.pTap->m_aSent.size());
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->FinishTransferRawCmd());
    EXPECT_EQ(32u, oRig.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

TEST_F(MasterBusIrregular, ReplyToALaterFramePassesTheEarlierOnesOver)
{
    /* three frames; only the third is answered */
    oRig.DropReplies(2);
    for (EC_T_DWORD dwId = 1; dwId <= 3; dwId++) {
        QueueClientRawCmd(dwId);
        ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->EcatFlushCurrPendingSlaveFrame());
    }
    EXPECT_EQ(3u, oRig.Cycle());
    EXPECT_EQ(1u, oRig.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    EXPECT_EQ(2u, oRig.pMaster->m_pLostSlaveFrameDescFifo->GetCount());
    /* the next master timer tick sends the passed-over frames again; now they are answered */
    oRig.Tick(0);
    EXPECT_EQ(2u, oRig.Cycle());
    EXPECT_EQ(3u, oRig.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    EXPECT_EQ(32u, oRig.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

} // namespace

namespace {

TEST_F(MasterBusIrregular, ReplyShortOfADatagramTellsItsOwnerItIsMissing)
{
    /* two raw commands of two clients in one frame; the genuine reply is held back */
    oRig.DropReplies(1);
    for (EC_T_DWORD dwId = 1; dwId <= 2; dwId++) {
        QueueClientRawCmd(dwId);
    }
    EXPECT_EQ(1u, oRig.Cycle());
    ASSERT_EQ(1u, oRig.pTap->m_aSent.size());

    /* the reply carries only the first datagram: a well-formed frame, one datagram short */
    std::vector<uint8_t> aReply = oRig.pTap->m_aSent[0];
    ASSERT_TRUE(aReply[16 + 7] & 0x80);
    aReply[6] |= 0x02;
    aReply[16 + 7] &= 0x7F;  /* no datagram follows */
    aReply[14] = 14;         /* frame length: one datagram of 2 data bytes */
    aReply[15] = 0x10;
    aReply[16 + 12] = 3;     /* working counter */
    std::fill(aReply.begin() + 30, aReply.end(), 0);
    Receive(aReply);

    ASSERT_EQ(2u, oRig.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    const auto* pFirst  = (const EC_T_RAWCMDRESPONSE_NTFY_DESC*)oRig.oSink.m_aRecords[0].aPayload.data();
    const auto* pSecond = (const EC_T_RAWCMDRESPONSE_NTFY_DESC*)oRig.oSink.m_aRecords[1].aPayload.data();
    EXPECT_EQ(0x80000001u, oRig.oSink.m_aRecords[0].dwClientId);
    EXPECT_EQ(EC_E_NOERROR, pFirst->dwResult);
    EXPECT_EQ(3u, pFirst->dwWkc);
    EXPECT_EQ(0x80000002u, oRig.oSink.m_aRecords[1].dwClientId);
    EXPECT_EQ(0x98110026u, pSecond->dwResult);
    EXPECT_EQ(0u, pSecond->dwWkc);
    EXPECT_EQ(nullptr, pSecond->pbyData);
    /* the frame is done with: nothing pending, nothing retried */
    EXPECT_EQ(0u, oRig.pMaster->m_pPendingSlaveFrameDescFifo->GetCount());
    EXPECT_EQ(32u, oRig.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

TEST_F(MasterBusIrregular, StrayReplyLeavesUnsentFramesQueuedOnce)
{
    /* one frame per cycle: the second frame waits in the send queue */
    oRig.pMaster->m_dwMaxAcycFramesPerCycle = 1;
    SimFault oDup;
    oDup.kind = SimFault::Kind::DuplicateReply;
    oRig.pSegment->AddFault(oDup);
    for (EC_T_DWORD dwId = 1; dwId <= 2; dwId++) {
        ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->QueueRegisterCmdReq(nullptr, 0xFFFF0000 + dwId, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
        ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->EcatFlushCurrPendingSlaveFrame());
    }
    EXPECT_EQ(1u, oRig.Cycle()); /* the first is answered twice; the copy finds only the unsent frame */
    EXPECT_EQ(0u, oRig.pMaster->m_pLostSlaveFrameDescFifo->GetCount());
    EXPECT_EQ(1u, oRig.pMaster->m_pPendingSlaveFrameDescFifo->GetCount());
    oRig.Tick(oRig.pMaster->m_dwAcycCmdTimeout);
    EXPECT_EQ(1u, oRig.Cycle());
    EXPECT_EQ(0u, oRig.Cycle());
    EXPECT_EQ(2u, oRig.pTap->m_aSent.size()); /* each frame went out once */
    EXPECT_EQ(2u, oRig.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    EXPECT_EQ(0u, oRig.pDevice->DeviceFrameDescFifo()->GetCount());
    EXPECT_EQ(32u, oRig.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

} // namespace

namespace {

TEST(MasterBus, CopyOfAnOldReplyDoesNotAnswerTheSlotsNextFrame)
{
    /* one slot: its next frame reuses index and retry mark of the last */
    MasterOnBus oSmall(1);
    ASSERT_EQ(EC_E_NOERROR, oSmall.dwOpenResult);
    ASSERT_EQ(EC_E_NOERROR, oSmall.pMaster->QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
    oSmall.Cycle();
    std::vector<uint8_t> aOldReply = oSmall.pTap->m_aReceived.back();
    ASSERT_EQ(EC_E_NOERROR, oSmall.pMaster->QueueRegisterCmdReq(nullptr, 0xFFFF0002, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
    ASSERT_EQ(EC_E_NOERROR, oSmall.pMaster->EcatFlushCurrPendingSlaveFrame()); /* queued, not yet sent */
    oSmall.pTap->Inject(aOldReply);
    oSmall.oEmu.Step();
    oSmall.pDevice->HandleLinkPolling(0xFFFFFFFF);
    EXPECT_EQ(1u, oSmall.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    EXPECT_EQ(1u, oSmall.pMaster->m_pPendingSlaveFrameDescFifo->GetCount());
    EXPECT_EQ(1u, oSmall.Cycle());
    EXPECT_EQ(2u, oSmall.oSink.Count(EC_NOTIFY_RAWCMD_DONE));
    EXPECT_EQ(1u, oSmall.pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

} // namespace
