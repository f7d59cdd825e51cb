/*
 * The VoE, raw and slave-to-slave mailbox services of the mailbox slave on a
 * generated bus whose analog terminals speak CoE and VoE (stations 1004 and
 * 1005 have mailboxes, 1002 has none), in lockstep: a raw answer nobody asked
 * for reaches nobody, a message one slave sends to another arrives byte for
 * byte with its sender's address, and routes the configuration does not have,
 * or messages the target's mailbox cannot take, are refused, reported and
 * logged once.
 */
#include "MailboxBusRig.h"

#include <cstddef>

#include "EcError.h"
#include "EniGenerator.h"
#include "SimVoeServer.h"

namespace {

const EC_T_WORD C_wSender = 1004;
const EC_T_WORD C_wTarget = 1005;

/* a whole mailbox message of that type and address */
std::vector<uint8_t> MbxMessage(EC_T_BYTE byType, EC_T_WORD wAddress, size_t nData)
{
    std::vector<uint8_t> a(ETHERCAT_MBOX_HEADER_LEN + nData);
    a[0] = (uint8_t)nData;
    a[1] = (uint8_t)(nData >> 8);
    a[2] = (uint8_t)wAddress;
    a[3] = (uint8_t)(wAddress >> 8);
    a[5] = byType;
    for (size_t i = 0; i < nData; i++) {
        a[ETHERCAT_MBOX_HEADER_LEN + i] = (uint8_t)(i * 13 + 5);
    }
    return a;
}

struct Bus
{
    /* dwS2SSize 0: slave-to-slave forwarding off */
    explicit Bus(EC_T_DWORD dwS2SSize)
    {
        EniMailboxOptions oMbx;
        oMbx.bVoe = true;
        oDoc      = GenerateEni(5, false, oMbx);
        MasterOnBusOptions o;
        o.pEniDoc = &oDoc;
        o.fnParms = [dwS2SSize](EC_T_INIT_MASTER_PARMS& p) {
            p.dwMaxS2SMbxSize       = dwS2SSize;
            p.dwMaxQueuedS2SMbxTfer = (dwS2SSize != 0) ? 4 : 0;
        };
        pRig.reset(new MailboxBusRig(o));
    }
    SimSlave& Sim(EC_T_WORD wStation) { return *pRig->SimsByStation().at(wStation); }
    /* the error code and target address of the last slave-to-slave error notification */
    std::pair<EC_T_DWORD, EC_T_WORD> LastS2SError()
    {
        const NotificationRecord* p = pRig->oSink.Last(EC_NOTIFY_S2SMBX_ERROR);
        const size_t nDesc = EC_ERROR_NOTIFICATION_HDR_LEN;
        if ((p == nullptr) || (p->aPayload.size() < nDesc + sizeof(EC_T_S2SMBX_ERROR_DESC))) {
            return {0, 0};
        }
        return {EcGetDword(&p->aPayload[nDesc + offsetof(EC_T_S2SMBX_ERROR_DESC, dwErrorCode)]),
                EcGetWord(&p->aPayload[nDesc + offsetof(EC_T_S2SMBX_ERROR_DESC, wTargetFixedAddress)])};
    }

    std::string                    oDoc;
    std::unique_ptr<MailboxBusRig> pRig;
};

} // namespace

TEST(RawMailbox, AnAnswerNoRawRequestWaitsForReachesNobody)
{
    Bus b(0);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    CEcMbSlave* pSlave = b.pRig->MbSlave(C_wSender);
    ASSERT_NE(nullptr, pSlave);
    const EC_T_DWORD dwDropped = pSlave->m_dwMbxRecvNoClient;
    b.Sim(C_wSender).PostMailbox(MbxMessage(ETHERCAT_MBOX_TYPE_VOE, ETHERCAT_MBOX_ADDRESS_RAW, 12));
    b.pRig->aCompletions.clear();
    b.pRig->Jobs(200);
    EXPECT_TRUE(b.pRig->aCompletions.empty()) << "no client is told";
    EXPECT_EQ(dwDropped + 1, pSlave->m_dwMbxRecvNoClient);
    EXPECT_EQ(eMbxTferStatus_Idle, pSlave->m_pvVoeMbxTferObj->MbxTfer.eTferStatus) << "nor taken for a VoE message";
}

TEST(SlaveToSlaveMailbox, AMessageTheConfigurationRoutesArrivesByteForByteWithItsSendersAddress)
{
    Bus b(256);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    SimVoeServer* pTarget = b.Sim(C_wTarget).VoeServer();
    ASSERT_NE(nullptr, pTarget);
    const std::vector<uint8_t> aMsg = MbxMessage(ETHERCAT_MBOX_TYPE_VOE, 0, 100);
    const std::vector<uint8_t> aData(aMsg.begin() + ETHERCAT_MBOX_HEADER_LEN, aMsg.end());
    for (int i = 0; i < 3; i++) {
        b.Sim(C_wSender).VoeServer()->Send(aData, C_wTarget);
        b.pRig->Jobs(100);
        ASSERT_EQ((size_t)(i + 1), pTarget->ReceivedMessages().size());
        EXPECT_EQ(C_wSender, pTarget->ReceivedMessages().back().wAddress);
        EXPECT_EQ(aData, pTarget->ReceivedMessages().back().aData);
    }
    EXPECT_EQ(0u, b.pRig->MbSlave(C_wSender)->m_dwS2SMbxRefused);
    EXPECT_EQ(4u, b.pRig->pMaster->m_pFreeS2SMbxCmd->GetCount()) << "every command back in the pool";
    EXPECT_TRUE(b.pRig->aCompletions.empty()) << "nothing is answered towards an application";
}

TEST(SlaveToSlaveMailbox, AMessageWhoseWriteToTheTargetIsLostIsWrittenAgainAndArrivesOnce)
{
    /* the frames of the writes into the target's mailbox lost on the way out (the target never saw them) or on
     * the way back (it took the first and drops the copies as repeats), until the frame's retries of two writes
     * are used up */
    for (SimFault::Kind eKind : {SimFault::Kind::DropFrame, SimFault::Kind::DropReply}) {
        SCOPED_TRACE(eKind == SimFault::Kind::DropFrame ? "lost on the way out" : "lost on the way back");
        Bus b(256);
        ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
        SimVoeServer* pTarget = b.Sim(C_wTarget).VoeServer();
        ASSERT_NE(nullptr, pTarget);
        const std::vector<uint8_t> aMsg = MbxMessage(ETHERCAT_MBOX_TYPE_VOE, 0, 100);
        const std::vector<uint8_t> aData(aMsg.begin() + ETHERCAT_MBOX_HEADER_LEN, aMsg.end());
        SimFault oLoss;
        oLoss.kind     = eKind;
        oLoss.nCommand = EC_CMD_TYPE_FPWR;
        oLoss.nAdo     = b.pRig->MbSlave(C_wTarget)->MbxOutStart();
        oLoss.dwTimes  = 2 * (b.pRig->pMaster->m_dwMaxAcycCmdRetries + 1);
        b.pRig->pSegment->AddFault(oLoss);
        b.Sim(C_wSender).VoeServer()->Send(aData, C_wTarget);
        b.pRig->Jobs(4000);
        ASSERT_EQ(1u, pTarget->ReceivedMessages().size());
        EXPECT_EQ(C_wSender, pTarget->ReceivedMessages().back().wAddress);
        EXPECT_EQ(aData, pTarget->ReceivedMessages().back().aData);
        EXPECT_EQ(4u, b.pRig->pMaster->m_pFreeS2SMbxCmd->GetCount()) << "the command back in the pool";
    }
}

TEST(SlaveToSlaveMailbox, AMessageWhoseWriteIsLostBesideACoeUploadOfTheTargetArrivesOnceAndTheUploadSucceeds)
{
    /* the target took the forwarded message, the replies of its frame lost past the frame's retries; an SDO upload
     * of the target is queued while the message is on its way: the copy goes with the lost one's counter before
     * the upload's request, so the target drops the copy and takes the request */
    Bus b(256);
    ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
    CEcMbSlave*   pSlave  = b.pRig->MbSlave(C_wTarget);
    SimVoeServer* pTarget = b.Sim(C_wTarget).VoeServer();
    ASSERT_NE(nullptr, pTarget);
    const std::vector<uint8_t> aMsg = MbxMessage(ETHERCAT_MBOX_TYPE_VOE, 0, 100);
    const std::vector<uint8_t> aData(aMsg.begin() + ETHERCAT_MBOX_HEADER_LEN, aMsg.end());
    SimFault oLoss;
    oLoss.kind     = SimFault::Kind::DropReply;
    oLoss.nCommand = EC_CMD_TYPE_FPWR;
    oLoss.nAdo     = pSlave->MbxOutStart();
    oLoss.dwTimes  = b.pRig->pMaster->m_dwMaxAcycCmdRetries + 1;
    b.pRig->pSegment->AddFault(oLoss);
    MbxTransfer u(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {},
                  4);
    u.Cmd()->wMbxSubType     = ETHERCAT_CANOPEN_TYPE_SDORES;
    u.Cmd()->sIndex.index    = 0x1018;
    u.Cmd()->sIndex.subIndex = 1;
    b.Sim(C_wSender).VoeServer()->Send(aData, C_wTarget);
    bool bQueued = false;
    for (int i = 0; i < 4000; i++) {
        if (!bQueued && pSlave->m_pS2SMbxDesc->CurrPendS2SMbxCmdDesc.bIsValid) {
            u.Cmd()->oTimeout.Start(3000, &b.pRig->pMaster->m_dwMsecCounter);
            ASSERT_EQ(EC_E_NOERROR, b.pRig->pMaster->SendMailboxCmd(u.oTfer.dwSlaveId, u.Cmd()));
            bQueued = true;
        }
        b.pRig->Job();
    }
    ASSERT_TRUE(bQueued);
    ASSERT_EQ(1u, pTarget->ReceivedMessages().size()) << "taken once";
    EXPECT_EQ(aData, pTarget->ReceivedMessages().back().aData);
    ASSERT_EQ(1u, b.pRig->aCompletions.size());
    EXPECT_EQ(u.Cmd(), b.pRig->aCompletions.back().pCmd);
    EXPECT_EQ(EC_E_NOERROR, b.pRig->aCompletions.back().dwResult) << "the upload beside it";
}

TEST(SlaveToSlaveMailbox, RoutesTheConfigurationDoesNotHaveAndMessagesTooLongAreRefusedAndLoggedOnce)
{
    const struct
    {
        const char* szCase;
        EC_T_DWORD  dwS2SSize;
        EC_T_BYTE   byType;
        EC_T_WORD   wTarget;
        size_t      nData;
        EC_T_WORD   wTargetOutLen; /* the target's mailbox as the master sees it; 0: as configured */
        EC_T_DWORD  dwCode;
    } aCases[] = {
        {"forwarding off", 0, ETHERCAT_MBOX_TYPE_VOE, C_wTarget, 10, 0, EC_E_S2SMBX_NOT_CONFIGURED},
        {"no such station", 256, ETHERCAT_MBOX_TYPE_VOE, 0x0777, 10, 0, EC_E_S2SMBX_DEST_NOT_FOUND},
        {"a station without mailbox", 256, ETHERCAT_MBOX_TYPE_VOE, 1002, 10, 0, EC_E_S2SMBX_DEST_NOT_FOUND},
        {"to itself", 256, ETHERCAT_MBOX_TYPE_VOE, C_wSender, 10, 0, EC_E_S2SMBX_DEST_NOT_FOUND},
        {"a protocol neither has", 256, ETHERCAT_MBOX_TYPE_FILEACCESS, C_wTarget, 10, 0, EC_E_S2SMBX_DEST_NOT_FOUND},
        {"longer than the target's mailbox", 256, ETHERCAT_MBOX_TYPE_VOE, C_wTarget, 60, 64, EC_E_S2SMBX_NO_MEMORY},
        {"longer than the pool's commands", 32, ETHERCAT_MBOX_TYPE_VOE, C_wTarget, 30, 0, EC_E_S2SMBX_NO_MEMORY},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szCase);
        Bus b(c.dwS2SSize);
        ASSERT_EQ(EC_E_NOERROR, b.pRig->dwScanResult);
        CEcMbSlave* pSender = b.pRig->MbSlave(C_wSender);
        CEcMbSlave* pTarget = b.pRig->MbSlave(C_wTarget);
        const EC_T_WORD wOutLen = pTarget->m_mbxOLen[0];
        if (c.wTargetOutLen != 0) {
            pTarget->m_mbxOLen[0] = c.wTargetOutLen;
        }
        const size_t nTargetGot = b.Sim(C_wTarget).VoeServer()->ReceivedMessages().size();
        for (int i = 0; i < 3; i++) {
            b.Sim(C_wSender).PostMailbox(MbxMessage(c.byType, c.wTarget, c.nData));
            b.pRig->Jobs(100);
        }
        pTarget->m_mbxOLen[0] = wOutLen;
        EXPECT_EQ(3u, pSender->m_dwS2SMbxRefused);
        EXPECT_EQ(nTargetGot, b.Sim(C_wTarget).VoeServer()->ReceivedMessages().size()) << "nothing forwarded";
        EXPECT_EQ(3u, b.pRig->oSink.Count(EC_NOTIFY_S2SMBX_ERROR));
        EXPECT_EQ(std::make_pair(c.dwCode, c.wTarget), b.LastS2SError());
        size_t nLines = 0;
        for (const std::string& s : b.pRig->aLog) {
            nLines += (s.find("request slave to slave mailbox transfer") != std::string::npos) ? 1 : 0;
        }
        EXPECT_EQ(1u, nLines) << "a slave that keeps sending does not flood the log";
        if (c.dwS2SSize != 0) {
            EXPECT_EQ(4u, b.pRig->pMaster->m_pFreeS2SMbxCmd->GetCount()) << "no command lost";
        }
    }
}
