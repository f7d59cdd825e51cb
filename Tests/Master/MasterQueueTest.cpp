/*
 * The acyclic queue without a bus: how datagrams are packed into the frame
 * slots and what a queued frame holds byte for byte. The link device is not
 * opened, so closed frames wait in its send queue.
 */
#include <atomic>
#include <thread>

#include "MasterSmRig.h"

#include "EcSlaveFrame.h"

namespace {

class MasterQueue : public ::testing::Test, public ClosedLinkMaster
{
protected:
    /* eLinkMode: link parameters in that mode, from which the master takes its mode (the device stays closed) */
    explicit MasterQueue(EC_T_DWORD dwFrames = 32, EC_T_LINKMODE eLinkMode = EcLinkMode_UNDEFINED)
        : ClosedLinkMaster(dwFrames, eLinkMode)
    {
    }

    EC_T_DWORD QueueBrd(EC_T_WORD wLen, EC_T_DWORD dwInvokeId = INVOKE_ID_MASTER_RAW_CMD + 1)
    {
        return pMaster->QueueRegisterCmdReq(nullptr, dwInvokeId, EC_CMD_TYPE_BRD, 0, 0x0130, wLen, nullptr);
    }
    EC_T_DWORD SendQueueCount() { return pDevice->DeviceFrameDescFifo()->GetCount(); }
    EC_T_DWORD PendingCount() { return pMaster->m_pPendingSlaveFrameDescFifo->GetCount(); }
    CEcSlaveFrame* Current() { return pMaster->m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame; }
};

TEST_F(MasterQueue, BrdFrameIsByteExact)
{
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    CEcSlaveFrame* poFrame = Current();
    ASSERT_EQ(EC_E_NOERROR, pMaster->EcatFlushCurrPendingSlaveFrame());
    const EC_T_BYTE abyExp[] = {0x0E, 0x10, 0x07, 0xDF, 0x00, 0x00, 0x30, 0x01, 0x02, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(abyExp, &poFrame->m_EthernetFrame[14], sizeof(abyExp)));
    EXPECT_EQ(14, poFrame->GetEcatLen());
    EXPECT_EQ(0x01, poFrame->m_EthernetFrame[6]); /* ENI source, retry mark 0 */
    EXPECT_EQ(1u, SendQueueCount());
    EXPECT_EQ(1u, PendingCount());
    EXPECT_EQ(nullptr, pMaster->m_pCurrPendingSlaveFrameDesc);
}

TEST_F(MasterQueue, DatagramsFillAFrameExactly)
{
    /* 1498 bytes of space: 107 datagrams of 14 bytes, the 108th starts a frame */
    for (int i = 0; i < 107; i++) {
        ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    }
    CEcSlaveFrame* poFirst = Current();
    EXPECT_EQ(107u, poFirst->m_nNumCmdsInFrame);
    EXPECT_EQ(0u, poFirst->m_nSpace);
    EXPECT_EQ(0u, SendQueueCount());
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    EXPECT_EQ(1u, SendQueueCount());
    EXPECT_NE(poFirst, Current());
    EXPECT_EQ(1u, Current()->m_nNumCmdsInFrame);
    /* each datagram but the last says another one follows; only the first carries the index */
    ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&poFirst->m_EthernetFrame[16];
    for (int i = 0; i < 107; i++) {
        EXPECT_EQ(i < 106, EcCmdHdrGetNext(pHdr) != 0) << i;
        EXPECT_EQ(i == 0 ? poFirst->m_byEcCmdHeaderIDX : 0, EcCmdHdrGetIdx(pHdr)) << i;
        pHdr = (ETYPE_EC_CMD_HEADER*)((EC_T_BYTE*)pHdr + 14);
    }
}

TEST_F(MasterQueue, AtMost124DatagramsPerFrame)
{
    for (int i = 0; i < 125; i++) {
        ASSERT_EQ(EC_E_NOERROR, QueueBrd(0));
    }
    EXPECT_EQ(1u, SendQueueCount());
    EXPECT_EQ(1u, Current()->m_nNumCmdsInFrame);
}

TEST_F(MasterQueue, DataLengthLimit)
{
    EXPECT_EQ(EC_E_INVALIDSIZE, QueueBrd((EC_T_WORD)(pMaster->m_wMaxDataLen + 1)));
    EXPECT_EQ(nullptr, pMaster->m_pCurrPendingSlaveFrameDesc);
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(pMaster->m_wMaxDataLen));
    /* a datagram of the largest size fills the whole frame */
    EXPECT_EQ(0u, Current()->m_nSpace);
    EXPECT_EQ(1498, Current()->GetEcatLen());
    EXPECT_EQ(EC_E_INVALIDSIZE, pMaster->PrepareFreeFrameSpace(pMaster->m_wMaxDataLen + 1u));
}

TEST_F(MasterQueue, PrepareFreeFrameSpaceClosesAFrameTooFull)
{
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(1000));
    EXPECT_EQ(EC_E_NOERROR, pMaster->PrepareFreeFrameSpace(400));
    EXPECT_EQ(0u, SendQueueCount());
    EXPECT_EQ(EC_E_NOERROR, pMaster->PrepareFreeFrameSpace(600));
    EXPECT_EQ(1u, SendQueueCount());
    EXPECT_EQ(nullptr, pMaster->m_pCurrPendingSlaveFrameDesc);
}

TEST_F(MasterQueue, OwnerChecks)
{
    /* configured-slave invoke ids need a present slave with that address */
    ECAT_SLAVECMD_CONTEXT oCtx;
    memset(&oCtx, 0, sizeof(oCtx));
    oCtx.wFixedAddr = 1001;
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT,
              pMaster->QueueRegisterCmdReq(&oCtx, 0x0001, EC_CMD_TYPE_FPRD, 1001, 0x0130, 2, nullptr));
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, pMaster->QueueRegisterCmdReq(nullptr, 0x10FFF, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
    /* the master's raw transfer waits for a stable master state machine */
    pMaster->m_bStateMachIsStable = EC_FALSE;
    EXPECT_EQ(EC_E_BUSY, QueueBrd(2, INVOKE_ID_MASTER_RAW_CMD));
    pMaster->m_bStateMachIsStable = EC_TRUE;
    EXPECT_EQ(EC_E_NOERROR, QueueBrd(2, INVOKE_ID_MASTER_RAW_CMD));
    /* bus-slave invoke ids are not checked against configured slaves */
    EXPECT_EQ(EC_E_NOERROR, pMaster->QueueRegisterCmdReq(nullptr, 0x11000, EC_CMD_TYPE_BRD, 0, 0, 2, nullptr));
}

class MasterQueueSmall : public MasterQueue
{
protected:
    MasterQueueSmall() : MasterQueue(2) {}
};

TEST_F(MasterQueueSmall, NoFreeSlotRefusesTheDatagram)
{
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    ASSERT_EQ(EC_E_NOERROR, pMaster->EcatFlushCurrPendingSlaveFrame());
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    ASSERT_EQ(EC_E_NOERROR, pMaster->EcatFlushCurrPendingSlaveFrame());
    EXPECT_EQ(EC_E_ACYC_FRM_FREEQ_EMPTY, QueueBrd(2));
    EXPECT_TRUE(oCfg.Logged("cannot queue ecat command, Parameter MasterConfig.dwMaxAcycFramesQueued too small!"));
    EXPECT_EQ(2u, PendingCount());
}

TEST_F(MasterQueueSmall, CancelledFramesLeaveThePendingQueue)
{
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    ASSERT_EQ(EC_E_NOERROR, pMaster->EcatFlushCurrPendingSlaveFrame());
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    /* the device cancels everything queued (link down): the current frame is closed first */
    pDevice->CancelQueuedFrames(EC_E_LINK_DISCONNECTED);
    EXPECT_EQ(0u, SendQueueCount());
    EXPECT_EQ(0u, PendingCount());
    EXPECT_EQ(2u, pMaster->m_pFreeSlaveFrameDescFifo->GetCount());
}

/* In interrupt mode a reply, processed on the link thread, moves the frames
 * it passes over from the pending to the lost FIFO, while the job task,
 * after a link drop, cancels the frames still waiting to be sent and takes
 * them out of both FIFOs. Round after round, every slot must end up in
 * exactly one place. */
class MasterQueueInterruptMode : public MasterQueue
{
protected:
    MasterQueueInterruptMode() : MasterQueue(32, EcLinkMode_INTERRUPT) {}
};

TEST_F(MasterQueueInterruptMode, LinkDropCancelsWhileTheLinkThreadPassesFramesOver)
{
    ASSERT_NE(nullptr, pMaster->m_poProcessEcatFrameLock);
    const EC_T_DWORD dwSent = 4, dwQueued = 4;
    auto* pLost = pMaster->m_pLostSlaveFrameDescFifo;
    std::vector<EC_T_BYTE> aReply;
    /* queues frames, sends the first ones and keeps the reply to the last one sent */
    auto fnPrepareRound = [&] {
        for (EC_T_DWORD i = 0; i < dwSent + dwQueued; i++) {
            EXPECT_EQ(EC_E_NOERROR, QueueBrd(2, INVOKE_ID_BUS_SLAVE_FIRST));
            EXPECT_EQ(EC_E_NOERROR, pMaster->EcatFlushCurrPendingSlaveFrame());
        }
        /* as the send job does: off the device's queue, reply timers running */
        ECAT_SLAVEFRAME_DESC* pDesc = nullptr;
        for (EC_T_DWORD i = 0; i < dwSent; i++) {
            EXPECT_TRUE(pDevice->DeviceFrameDescFifo()->Remove(pDesc));
            pDesc->poEcSlaveFrame->m_timeout.Start(1000);
        }
        const EC_T_BYTE* pbySent = pDesc->poEcSlaveFrame->m_EthernetFrame;
        aReply.assign(pbySent, pbySent + 60);
    };

    /* each round the link thread processes the reply while the job task cancels */
    std::atomic<int>  nGo{0}, nDone{0};
    std::atomic<bool> bStop{false};
    std::thread oLinkThread([&] {
        for (int nRound = 1; !bStop.load(); nRound++) {
            while ((nGo.load() < nRound) && !bStop.load()) {
                std::this_thread::yield();
            }
            if (bStop.load()) {
                break;
            }
            EC_T_LINK_FRAMEDESC oFrame{};
            oFrame.pbyFrame = aReply.data();
            oFrame.dwSize   = (EC_T_DWORD)aReply.size();
            EXPECT_EQ(EC_E_NOERROR, pMaster->ProcessEcatFrame(&oFrame, nullptr));
            nDone.store(nRound);
        }
    });
    for (int nRound = 1; (nRound <= 500) && !HasFailure(); nRound++) {
        fnPrepareRound();
        nGo.store(nRound);
        pDevice->CancelQueuedFrames(EC_E_LINK_DISCONNECTED);
        while (nDone.load() < nRound) {
            std::this_thread::yield();
        }
        /* the frames passed over wait for the master timer; everything else is free again */
        EXPECT_EQ(dwSent - 1, pLost->GetCount()) << "round " << nRound;
        EXPECT_EQ(0u, PendingCount()) << "round " << nRound;
        EXPECT_EQ(32u - (dwSent - 1), pMaster->m_pFreeSlaveFrameDescFifo->GetCount()) << "round " << nRound;
        ECAT_SLAVEFRAME_DESC* pDesc = nullptr;
        while (pLost->RemoveNoLock(pDesc)) {
            pMaster->CancelAcycFrame(pDesc, EC_E_TIMEOUT);
        }
    }
    bStop.store(true);
    oLinkThread.join();
}

} // namespace

namespace {

class MasterMbxQueue : public MasterQueue
{
protected:
    EC_T_DWORD QueueMbx(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen)
    {
        return pMaster->QueueMbxCmdReq(nullptr, eMbxInvokeId_SEND_TO_SLAVE, byCmd, wAdp, wAdo, wLen, nullptr, 0,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

TEST_F(MasterMbxQueue, OneFrameNeverHoldsTwoAccessesToOneMailbox)
{
    /* write and read of one slave's mailboxes: two frames */
    ASSERT_EQ(EC_E_NOERROR, QueueMbx(EC_CMD_TYPE_FPWR, 0x1001, 0x1000, 128));
    ASSERT_EQ(EC_E_NOERROR, QueueMbx(EC_CMD_TYPE_FPRD, 0x1001, 0x1080, 128));
    EXPECT_EQ(1u, SendQueueCount());
    /* another slave's mailbox joins the frame; the same address again does not */
    ASSERT_EQ(EC_E_NOERROR, QueueMbx(EC_CMD_TYPE_FPRD, 0x1002, 0x1080, 128));
    EXPECT_EQ(1u, SendQueueCount());
    EXPECT_EQ(2u, Current()->m_nNumCmdsInFrame);
    ASSERT_EQ(EC_E_NOERROR, QueueMbx(EC_CMD_TYPE_FPRD, 0x1002, 0x1080, 128));
    EXPECT_EQ(2u, SendQueueCount());
    /* register datagrams are not part of the check */
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    EXPECT_EQ(2u, SendQueueCount());
}

TEST_F(MasterMbxQueue, HeadersAndPayloadStayWithinTheDatagram)
{
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, 200); /* claims more than the datagram holds */
    oMbx.aby[5] = 1;               /* AoE */
    EC_AOE_HDR oAoe;
    memset(&oAoe, 0xA0, sizeof(oAoe));
    EC_AOE_CMD_HDR oCmd;
    memset(&oCmd, 0xC0, sizeof(oCmd));
    oCmd.dwUsedLength = 0xFFFF; /* a used length the header cannot have */
    std::vector<EC_T_BYTE> aPayload(300, 0xDD);

    ASSERT_EQ(EC_E_NOERROR, pMaster->QueueMbxCmdReq(nullptr, eMbxInvokeId_SEND_TO_SLAVE, EC_CMD_TYPE_FPWR, 0x1001,
                                                     0x1000, 48, aPayload.data(), 0x1234, &oMbx, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, &oAoe, &oCmd));
    ASSERT_EQ(EC_E_NOERROR, QueueBrd(2));
    CEcSlaveFrame* poFrame = Current();
    const EC_T_BYTE* pbyData = &poFrame->m_EthernetFrame[16 + 10];
    EXPECT_EQ(0, memcmp(pbyData, oMbx.aby, 6));
    EXPECT_EQ(0xA0, pbyData[6]);
    EXPECT_EQ(0xA0, pbyData[37]);
    for (int i = 38; i < 48; i++) {
        EXPECT_EQ(0xC0, pbyData[i]) << i; /* the command header is cut at the datagram's end */
    }
    EXPECT_EQ(0x34, pbyData[48]); /* the working counter preset is intact */
    EXPECT_EQ(0x12, pbyData[49]);
    /* the next datagram starts right behind */
    const ETYPE_EC_CMD_HEADER* pNext = (const ETYPE_EC_CMD_HEADER*)&pbyData[50];
    EXPECT_EQ(EC_CMD_TYPE_BRD, EcCmdHdrGetCmd(pNext));
    EXPECT_EQ(0x0130, EcCmdHdrGetAdo(pNext));
}

TEST_F(MasterMbxQueue, PayloadFollowsTheProtocolHeader)
{
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, 10 + 4); /* CoE and SDO header, then 4 bytes */
    ETHERCAT_CANOPEN_HEADER oCoe = {{0x11, 0x22}};
    EC_SDO_HDR oSdo;
    memset(&oSdo, 0x33, sizeof(oSdo));
    const EC_T_BYTE abyPayload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(EC_E_NOERROR, pMaster->QueueMbxCmdReq(nullptr, eMbxInvokeId_SEND_TO_SLAVE, EC_CMD_TYPE_FPWR, 0x1001,
                                                     0x1000, 32, abyPayload, 0, &oMbx, nullptr, &oCoe, &oSdo, nullptr,
                                                     nullptr, nullptr, nullptr));
    const EC_T_BYTE* pbyData = &Current()->m_EthernetFrame[16 + 10];
    const EC_T_BYTE abyExp[32] = {14, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
                                  1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(abyExp, pbyData, sizeof(abyExp)));
    EXPECT_EQ(EC_E_INVALIDSIZE,
              pMaster->QueueMbxCmdReq(nullptr, eMbxInvokeId_SEND_TO_SLAVE, EC_CMD_TYPE_FPWR, 1, 0x1000,
                                      (EC_T_WORD)(pMaster->m_wMaxDataLen + 1), nullptr, 0, &oMbx, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(oCfg.Logged("CZentrel::QueueMbxCmdReq() - ecat command is too long!"));
}

} // namespace

namespace {

TEST(MasterQueueUdp, IpAndUdpHeadersFollowTheDatagrams)
{
    MasterConfig oCfg;
    oCfg.oCfg.m_oEniMaster.wEtherType = 0x0800;
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    EC_DEVICE_CTOR_PARMS oDevParms = {&oCfg.oParms, &oLog};
    CEcDevice oDevice(&oDevParms);
    ASSERT_EQ(EC_E_NOERROR, oDevice.InitInstance(&oDevParms));
    CZentrel oMaster(&oDevice, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));

    ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0001, EC_CMD_TYPE_BRD, 0, 0x0130, 2, nullptr));
    const EC_T_BYTE* pby = oMaster.m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame->m_EthernetFrame;
    EXPECT_EQ(0x08, pby[12]);
    EXPECT_EQ(0x00, pby[13]);
    EXPECT_EQ(0x45, pby[14]);
    EXPECT_EQ(44, EcGetWordBe(&pby[16])); /* IP total length: EtherCAT length 14 + 2 + 28 */
    EXPECT_EQ(17, pby[23]);
    EXPECT_EQ(0x88A4, EcGetWordBe(&pby[34]));
    EXPECT_EQ(0x88A4, EcGetWordBe(&pby[36]));
    EXPECT_EQ(24, EcGetWordBe(&pby[38]));  /* UDP length */
    EXPECT_EQ(0xFFFF, EcIpHeaderSum(&pby[14]));
    EXPECT_EQ(0x0E, pby[42]);              /* EtherCAT header */
    EXPECT_EQ(0x07, pby[44]);              /* first datagram */

    /* a second datagram rewrites both lengths and the checksum */
    ASSERT_EQ(EC_E_NOERROR, oMaster.QueueRegisterCmdReq(nullptr, 0xFFFF0002, EC_CMD_TYPE_BRD, 0, 0x0130, 4, nullptr));
    EXPECT_EQ(44 + 16, EcGetWordBe(&pby[16]));
    EXPECT_EQ(24 + 16, EcGetWordBe(&pby[38]));
    EXPECT_EQ(0xFFFF, EcIpHeaderSum(&pby[14]));
    EXPECT_EQ(1440u, oMaster.m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame->m_nSpace); /* 1514 - 44 - 14 - 16 */
}

} // namespace
