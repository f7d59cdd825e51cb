/* Replies of mailbox reads handed to the mailbox slave as the master's reply routing hands them: the counter,
 * lengths from the wire, error replies and the dispatch by type */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcNotifyCodes.h"

namespace {

const EC_T_WORD C_wEl4132 = 1006;
/* a CoE emergency's CoE header and body */
const std::vector<EC_T_BYTE> C_aEmergency = {0x00, 0x10, 0x10, 0x82, 0x11, 1, 2, 3, 4, 5};

class MbxReplies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        pSlave = r.MbSlave(C_wEl4132);
        ASSERT_NE(nullptr, pSlave);
        r.CatchEmergencies();
    }

    /* a read of the whole in-mailbox came back holding the message (wLength as given, then the body) */
    void Read(EC_T_BYTE byCounter, EC_T_BYTE byType, EC_T_WORD wLength, std::vector<EC_T_BYTE> aBody = {},
              EC_T_WORD wAddress = 0, EC_T_WORD wDgramLen = 128)
    {
        std::vector<EC_T_BYTE> aDg(ETYPE_EC_OVERHEAD + wDgramLen, 0);
        ETYPE_EC_CMD_HEADER*   pHdr = (ETYPE_EC_CMD_HEADER*)aDg.data();
        EcCmdHdrInit(pHdr, EC_CMD_TYPE_FPRD, 0, C_wEl4132 | ((EC_T_DWORD)0x1080 << 16), wDgramLen);
        ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)EcDgramData(pHdr);
        EcMbxHdrSetLength(pMbx, wLength);
        EcMbxHdrSetAddress(pMbx, wAddress);
        EcMbxHdrSetType(pMbx, byType);
        EcMbxHdrSetCounter(pMbx, byCounter);
        for (size_t i = 0; (i < aBody.size()) && (ETHERCAT_MBOX_HEADER_LEN + i < wDgramLen); i++) {
            EcDgramData(pHdr)[ETHERCAT_MBOX_HEADER_LEN + i] = aBody[i];
        }
        EcDgramSetWkc(pHdr, 1);
        pSlave->ProcessCmdResult(EC_E_NOERROR, eMbxInvokeId_RECV_FROM_SLAVE, pHdr);
    }
    /* a CoE emergency: the CoE client reports every one it gets */
    void ReadCoe(EC_T_BYTE byCounter, EC_T_WORD wLength = 10, EC_T_WORD wDgramLen = 128)
    {
        Read(byCounter, ETHERCAT_MBOX_TYPE_CANOPEN, wLength, C_aEmergency, 0, wDgramLen);
    }
    /* CoE mailboxes the client got */
    size_t Seen() const { return r.aCompletions.size(); }

    MailboxBusRig r;
    CEcMbSlave*   pSlave = nullptr;
};

} // namespace

TEST_F(MbxReplies, TheFirstCounterIsTakenAndEachNextOneMustFollow)
{
    ReadCoe(5);
    EXPECT_EQ(6, pSlave->m_mbxLayer.byCntRecv);
    ReadCoe(6);
    ReadCoe(7);
    ReadCoe(1); /* 1 after 7 */
    EXPECT_EQ(4u, Seen());
    EXPECT_EQ(2, pSlave->m_mbxLayer.byCntRecv);

    /* the same one again: dropped, and the next one is taken whatever it is */
    ReadCoe(1);
    EXPECT_EQ(4u, Seen());
    EXPECT_TRUE(r.Logged("Duplicated response from the slave (Mbx service counter 2 expected and 1 read)"));
    ReadCoe(4);
    EXPECT_EQ(5u, Seen());

    /* one out of order: dropped, and the next one is taken again */
    ReadCoe(2);
    EXPECT_EQ(5u, Seen());
    EXPECT_TRUE(r.Logged("Unexpected response from the slave (Mbx service counter 5 expected and 2 read)"));
    EXPECT_EQ(0, pSlave->m_mbxLayer.byCntRecv);
    ReadCoe(3);
    EXPECT_EQ(6u, Seen());

    /* a slave that numbers nothing */
    ReadCoe(0);
    ReadCoe(0);
    EXPECT_EQ(8u, Seen());
}

TEST_F(MbxReplies, AMailboxAlreadySeenComesAgainAfterARepeatAndIsDroppedQuietly)
{
    ReadCoe(3);
    pSlave->m_mbxLayer.bRepeatRequested = EC_TRUE;
    ReadCoe(3);
    EXPECT_EQ(1u, Seen());
    EXPECT_TRUE(r.Logged("Recv Mbx service counter 3 again due to repeat request. Expecting next 4."));
    EXPECT_FALSE(pSlave->m_mbxLayer.bRepeatRequested);
    ReadCoe(4);
    EXPECT_EQ(2u, Seen());
}

TEST_F(MbxReplies, LengthsFromTheWireAreBoundedByTheDatagram)
{
    struct Case
    {
        EC_T_WORD wLength, wDgramLen;
        bool      bInvalid;
        int       iSeen; /* the emergency's length as the client reported it; -1: nothing to report */
    };
    const Case aCases[] = {
        {10, 128, false, 8},
        {122, 128, false, 120},
        {123, 128, false, 120}, /* beyond the data: bounded */
        {140, 128, false, 120},
        {141, 128, true, -1},   /* far beyond: reported, not dispatched */
        {0xFFFF, 128, true, -1},
        {15, 6, false, -1},     /* a datagram of the header alone: no CoE header came */
    };
    EC_T_BYTE byCnt = 1;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wLength);
        r.aLog.clear();
        const size_t nNotified = r.oSink.Count(EC_NOTIFY_MBXRCV_INVALID_DATA);
        const size_t nSeen     = Seen();
        ReadCoe(byCnt, c.wLength, c.wDgramLen);
        byCnt = (EC_T_BYTE)(byCnt % 7 + 1);
        if (c.bInvalid) {
            ASSERT_EQ(nNotified + 1, r.oSink.Count(EC_NOTIFY_MBXRCV_INVALID_DATA));
            const NotificationRecord* pRec = r.oSink.Last(EC_NOTIFY_MBXRCV_INVALID_DATA);
            EXPECT_EQ(96u, pRec->dwSize);
            const EC_T_ERROR_NOTIFICATION_DESC* pErr = (const EC_T_ERROR_NOTIFICATION_DESC*)pRec->aPayload.data();
            EXPECT_EQ(C_wEl4132, pErr->desc.MbxRcvInvalidDataDesc.SlaveProp.wStationAddress);
            EXPECT_TRUE(r.Logged("mailbox data length wrong!"));
            EXPECT_EQ(byCnt, pSlave->m_mbxLayer.byCntRecv); /* its counter is passed over */
        }
        if (c.iSeen < 0) {
            EXPECT_EQ(nSeen, Seen());
        } else {
            ASSERT_EQ(nSeen + 1, Seen());
            EXPECT_EQ((size_t)c.iSeen, r.aCompletions.back().aData.size());
        }
    }
}

TEST_F(MbxReplies, MailboxesGoToTheirProtocolAndNeverToAnother)
{
    struct Case
    {
        EC_T_BYTE   byType;
        EC_T_WORD   wAddress;
        const char* szDropped; /* nullptr: no client but CoE's took it */
        bool        bCoe;
    };
    const Case aCases[] = {
        {ETHERCAT_MBOX_TYPE_ADS, 0, "AoE mailbox", false},
        {ETHERCAT_MBOX_TYPE_ETHERNET, 0, "EoE mailbox", false},
        {ETHERCAT_MBOX_TYPE_CANOPEN, 0, nullptr, true},
        {ETHERCAT_MBOX_TYPE_FILEACCESS, 0, "FoE mailbox", false},
        {ETHERCAT_MBOX_TYPE_SOE, 0, "SoE mailbox", false},
        {ETHERCAT_MBOX_TYPE_VOE, 0, "VoE mailbox", false},
        {ETHERCAT_MBOX_TYPE_CANOPEN, 0xF7E3, "raw mailbox", false},
        {7, 0, nullptr, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE((int)c.byType);
        r.aLog.clear();
        const EC_T_DWORD dwDropped = pSlave->m_dwMbxRecvNoClient;
        const size_t     nSeen     = Seen();
        /* every one carries a CoE emergency: only the CoE client may report it */
        Read(0, c.byType, 10, C_aEmergency, c.wAddress);
        EXPECT_EQ(nSeen + (c.bCoe ? 1 : 0), Seen());
        size_t nDropLines = 0;
        for (const std::string& l : r.aLog) {
            nDropLines += (l.find("dropped") != std::string::npos) ? 1 : 0;
        }
        if (c.szDropped == nullptr) {
            EXPECT_EQ(dwDropped, pSlave->m_dwMbxRecvNoClient);
            EXPECT_EQ(0u, nDropLines);
            EXPECT_EQ(!c.bCoe, r.Logged("Unsupported mbx recv type 7 received"));
        } else {
            EXPECT_EQ(dwDropped + 1, pSlave->m_dwMbxRecvNoClient);
            EXPECT_EQ(1u, nDropLines);
            EXPECT_TRUE(r.Logged(c.szDropped));
        }
    }
    /* one addressed to another slave is no reply: it is refused for forwarding (not configured here) */
    r.aLog.clear();
    const EC_T_DWORD dwRefused = pSlave->m_dwS2SMbxRefused;
    const size_t     nSeen     = Seen();
    Read(0, ETHERCAT_MBOX_TYPE_CANOPEN, 10, C_aEmergency, 1001);
    EXPECT_EQ(nSeen, Seen());
    EXPECT_EQ(dwRefused + 1, pSlave->m_dwS2SMbxRefused);
    EXPECT_TRUE(r.Logged("request slave to slave mailbox transfer to 3e9, but feature is currently not configured"));
}

TEST_F(MbxReplies, ErrorRepliesMapTheirDetailAndAShortOneIsNotReadBeyondItsEnd)
{
    struct Case
    {
        EC_T_WORD   wLength, wDetail;
        const char* szStatus;
    };
    const Case aCases[] = {{4, 1, "Error 0x98110170"}, {4, 8, "Error 0x98110177"}, {4, 9, "Error 0x98110125"},
                           {4, 0, "Error 0x98110125"}, {2, 3, "Error 0x98110125"}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wDetail);
        r.aLog.clear();
        Read(0, ETHERCAT_MBOX_TYPE_ERROR, c.wLength, {0x01, 0x00, (EC_T_BYTE)c.wDetail, 0x00});
        EXPECT_TRUE(r.Logged(c.szStatus));
    }
}

TEST_F(MbxReplies, AFullMailboxFoundByAPollIsReadAndAnEmptyOneIsNot)
{
    std::vector<EC_T_BYTE> aDg(ETYPE_EC_OVERHEAD + 2, 0);
    ETYPE_EC_CMD_HEADER*   pHdr = (ETYPE_EC_CMD_HEADER*)aDg.data();
    EcCmdHdrInit(pHdr, EC_CMD_TYPE_FPRD, 0, C_wEl4132 | ((EC_T_DWORD)0x1080 << 16), 2);
    pSlave->m_wMailboxActionState = EC_MBX_ACTION_POLL;
    pSlave->ProcessCmdResult(EC_E_NOERROR, eMbxInvokeId_POLL_RECV_FROM_SLAVE, pHdr);
    EXPECT_EQ(0, pSlave->m_wMailboxActionState);
    EXPECT_EQ(0, pSlave->m_wMailboxActionRequest & EC_MBX_ACTION_READ);
    EcDgramSetWkc(pHdr, 1);
    pSlave->ProcessCmdResult(EC_E_NOERROR, eMbxInvokeId_POLL_RECV_FROM_SLAVE, pHdr);
    EXPECT_EQ(EC_MBX_ACTION_READ, pSlave->m_wMailboxActionRequest & EC_MBX_ACTION_READ);
}

TEST_F(MbxReplies, AReadWithoutItsDatagramStartsARepeatWithoutLookingForAMailbox)
{
    pSlave->m_bMbxReadStateIsBusy = EC_TRUE;
    pSlave->ProcessCmdResult(EC_E_CMD_MISSING, eMbxInvokeId_RECV_FROM_SLAVE, nullptr);
    EXPECT_EQ(eMbxLayerState_Repeat, pSlave->m_mbxLayer.eState);
    EXPECT_TRUE(pSlave->m_mbxLayer.bToggleBit);
    /* a failed write without its datagram only ends the write on its way (of no request: it is not owed) */
    ASSERT_EQ(EC_E_NOERROR, r.SendSdoUploadRequest(pSlave, 0x1018, 1));
    EXPECT_TRUE(pSlave->m_oSendPath.IsWriteOnItsWay());
    pSlave->ProcessCmdResult(EC_E_CMD_MISSING, eMbxInvokeId_SEND_TO_SLAVE, nullptr);
    EXPECT_FALSE(pSlave->m_oSendPath.IsWriteOnItsWay());
}

/* a write whose echo comes back with a type or address the slave does not speak (a corrupt reply) ends nothing
 * and touches no protocol the slave lacks; the slave's own protocol goes on */
TEST_F(MbxReplies, AWriteEchoedWithAProtocolTheSlaveLacksEndsNothing)
{
    const struct
    {
        const char* szCase;
        EC_T_BYTE   byType;
        EC_T_WORD   wAddress;
    } aCases[] = {{"VoE", ETHERCAT_MBOX_TYPE_VOE, 0},
                  {"FoE", ETHERCAT_MBOX_TYPE_FILEACCESS, 0},
                  {"raw", ETHERCAT_MBOX_TYPE_CANOPEN, ETHERCAT_MBOX_ADDRESS_RAW}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        for (EC_T_WORD wWkc : {0, 1}) {
            std::vector<EC_T_BYTE> aDg(ETYPE_EC_OVERHEAD + 128, 0);
            ETYPE_EC_CMD_HEADER*   pHdr = (ETYPE_EC_CMD_HEADER*)aDg.data();
            EcCmdHdrInit(pHdr, EC_CMD_TYPE_FPWR, 0, C_wEl4132 | ((EC_T_DWORD)0x1000 << 16), 128);
            ETHERCAT_MBOX_HEADER* pMbx = (ETHERCAT_MBOX_HEADER*)EcDgramData(pHdr);
            EcMbxHdrSetLength(pMbx, 10);
            EcMbxHdrSetAddress(pMbx, c.wAddress);
            EcMbxHdrSetType(pMbx, c.byType);
            EcDgramSetWkc(pHdr, wWkc);
            pSlave->ProcessCmdResult(EC_E_NOERROR, eMbxInvokeId_SEND_TO_SLAVE, pHdr);
        }
    }
    EXPECT_EQ(0u, Seen());
    ReadCoe(1);
    EXPECT_EQ(1u, Seen());
}
