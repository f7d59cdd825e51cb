/* The master's mailbox routing: targets by slave id, requests queued at a slave, the master's own requests,
 * completions with their statistics, and the logical mailbox-state area */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcText.h"

namespace {

const EC_T_WORD C_wEl4132  = 1006;
const EC_T_WORD C_wCoupler = 1001;

// The routing tests start from a scanned bus with no request pending. The EL4132 stands for a
// slave with a CoE mailbox and the coupler for one without mailbox support. pSlave belongs to the
// rig, so it must not be used once r is gone.
class MbxRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        pSlave = r.MbSlave(C_wEl4132);
        ASSERT_NE(nullptr, pSlave);
    }
    // The slave id is also the index into m_ppEcSlave, which lets a test blank this slave's entry.
    EC_T_DWORD Id() const { return pSlave->m_dwSlaveId; }

    MailboxBusRig r;
    CEcMbSlave*   pSlave = nullptr;
};

/* a raw mailbox holding an SDO upload request of the object */
std::vector<EC_T_BYTE> RawUploadRequest(EC_T_WORD wIndex, EC_T_BYTE bySubIndex)
{
    // Six bytes of mailbox header (length 10, address 0, type 3 for CoE with counter 0), two of
    // CoE header (service 2, SDO request), then the command 0x40 for an upload, the index low byte
    // first, the subindex and four unused bytes. For 0x1018:1 the object bytes are 0x18, 0x10, 1.
    // The whole is 6 + 10 = 16 bytes.
    return {10, 0, 0, 0, 0, 0x03, 0x00, 0x20, 0x40, (EC_T_BYTE)wIndex, (EC_T_BYTE)(wIndex >> 8), bySubIndex, 0, 0, 0, 0};
}

} // namespace

TEST_F(MbxRouting, TargetsThatCannotTakeARequestAreRefusedWithoutACompletion)
{
    // The id passed to SendMailboxCmd picks the target, not the 0 given here, so one transfer
    // serves all the refusals. It can be reused because a refused request is neither queued nor
    // completed.
    MbxTransfer t(0, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {}, 4);
    EC_T_DWORD  dwCoupler = r.Slave(C_wCoupler)->m_dwSlaveId;
    // Ids count from 0, so the slave count itself is the first id past the end. 0x10001 in the
    // next call would become 1 if the id were cut to 16 bits on its way, and would then reach a
    // real entry instead of being refused.
    EXPECT_EQ(EC_E_INVALIDPARM, r.pMaster->SendMailboxCmd(r.pMaster->m_nCfgSlaveCount, t.Cmd()));
    EXPECT_EQ(EC_E_INVALIDPARM, r.pMaster->SendMailboxCmd(0x10001, t.Cmd()));
    EXPECT_EQ(EC_E_NO_MBX_SUPPORT, r.pMaster->SendMailboxCmd(dwCoupler, t.Cmd()));
    /* an empty entry of the slave array */
    CEcSlave* pKept                   = r.pMaster->m_ppEcSlave[Id()];
    r.pMaster->m_ppEcSlave[Id()] = nullptr;
    EXPECT_EQ(EC_E_INVALIDPARM, r.pMaster->SendMailboxCmd(Id(), t.Cmd()));
    // The entry has to be back before the next case, which must reach the slave itself to be
    // refused for its absence.
    r.pMaster->m_ppEcSlave[Id()] = pKept;
    pSlave->m_ePresenceOnBus     = eABSENT;
    EXPECT_EQ(EC_E_SLAVE_NOT_PRESENT, r.pMaster->SendMailboxCmd(Id(), t.Cmd()));
    pSlave->m_ePresenceOnBus = ePRESENT;
    /* a slave's message forwarded to the master could write the master's dictionary, state changes included */
    MbxTransfer s2s(EC_MASTER_SLAVE_ID, eMbxTferType_S2SMBX, EC_MAILBOX_CMDID_S2S, EC_MAILBOX_CMD_DOWNLOAD,
                    RawUploadRequest(0x1018, 1), 16);
    // Refused at two levels with different codes: the routing rejects the target as a bad
    // parameter, and the handler of the master's own requests, called directly below, does not
    // know the command.
    EXPECT_EQ(EC_E_INVALIDPARM, r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, s2s.Cmd()));
    EXPECT_EQ(EC_E_UNKNOWN_MBX_PROTOCOL, r.pMaster->MasterLocalMailboxCmd(s2s.Cmd()));
    EXPECT_TRUE(r.aCompletions.empty());
}

TEST_F(MbxRouting, ASlaveTakesOnlyRequestsOfItsProtocolsAndWithinItsQueuesAndMailbox)
{
    struct Case
    {
        EC_T_DWORD dwCmdId;
        EC_T_DWORD dwResult;
    };
    const Case aCases[] = {
        {EC_MAILBOX_CMDID_FOE_FIRST + 1, EC_E_NO_FOE_SUPPORT}, {EC_MAILBOX_CMDID_SOE_FIRST + 1, EC_E_NO_SOE_SUPPORT},
        {EC_MAILBOX_CMDID_VOE_WRITE, EC_E_NO_VOE_SUPPORT},     {EC_MAILBOX_CMDID_AOE_FIRST + 1, EC_E_NO_AOE_SUPPORT},
        {EC_MAILBOX_CMDID_S2S, EC_E_NOTSUPPORTED},             {0xF900, EC_E_UNKNOWN_MBX_PROTOCOL},
    };
    // Called on the slave itself, past the master's routing. The transfer type stays a CoE upload
    // in every row, so the code that comes back follows from the command id alone.
    for (const Case& c : aCases) {
        MbxTransfer t(Id(), eMbxTferType_COE_SDO_UPLOAD, c.dwCmdId, EC_MAILBOX_CMD_UPLOAD, {}, 4);
        EXPECT_EQ(c.dwResult, pSlave->SendMailboxCmd(t.Cmd())) << std::hex << c.dwCmdId;
    }
    EXPECT_TRUE(r.Logged("CEcMbSlave::SendMailboxCmd(): unknown mailbox command"));

    /* a raw mailbox is sent as it is: its length must lie within its data and the slave's mailbox */
    struct Raw
    {
        EC_T_WORD  wMbxLen;
        EC_T_DWORD dwDataLen;
        EC_T_DWORD dwResult;
    };
    // The length field counts the bytes after the 6-byte header, so length + 6 must not exceed the
    // data or the 128-byte mailbox. 10 + 6 = 16 just fits its data and 11 + 6 = 17 does not; 122 +
    // 6 = 128 just fills the mailbox, while 123 + 6 = 129 lies within its data but not in the
    // mailbox. Five bytes cannot even hold the header.
    const Raw aRaw[] = {{10, 16, EC_E_NOERROR}, {11, 16, EC_E_INVALIDSIZE}, {122, 128, EC_E_NOERROR},
                        {123, 129, EC_E_INVALIDSIZE}, {0, 5, EC_E_INVALIDSIZE}};
    for (const Raw& c : aRaw) {
        std::vector<EC_T_BYTE> aMsg(c.dwDataLen, 0);
        if (aMsg.size() >= 2) {
            EcSetWord(aMsg.data(), c.wMbxLen);
        }
        MbxTransfer t(Id(), eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD, aMsg, c.dwDataLen);
        EXPECT_EQ(c.dwResult, pSlave->SendMailboxCmd(t.Cmd())) << c.wMbxLen;
        pSlave->Reset(EC_E_CANCEL); /* nothing stays queued that points at the transfer */
    }

    /* twenty CoE requests wait in the queue, the next one is refused */
    r.aCompletions.clear();
    // The queue keeps pointers to the commands, so each transfer has its own allocation that stays
    // put while the vector grows, and all of them must live until the Reset below.
    std::vector<std::unique_ptr<MbxTransfer>> aTfers;
    // One pass more than the queue holds: the last index, MAX_QUEUED_COE_CMDS itself, is the
    // request that finds it full.
    for (EC_T_DWORD i = 0; i <= MAX_QUEUED_COE_CMDS; i++) {
        aTfers.emplace_back(new MbxTransfer(Id(), eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                            EC_MAILBOX_CMD_UPLOAD, {}, 4));
        EXPECT_EQ((i < MAX_QUEUED_COE_CMDS) ? EC_E_NOERROR : EC_E_INSERTMAILBOX, pSlave->SendMailboxCmd(aTfers[i]->Cmd()))
            << i;
    }
    EXPECT_TRUE(r.Logged("Zentrel configuration error: cannot add CoE command!\nParameter MAX_QUEUED_COE_CMDS too small!"));
    pSlave->Reset(EC_E_CANCEL);
    // Reset completes every queued request, and the refused one was never queued, so the count is
    // the limit and not one more. The list was cleared before the loop because the raw cases were
    // ended by Reset as well.
    EXPECT_EQ((size_t)MAX_QUEUED_COE_CMDS, r.aCompletions.size());
}

TEST(MbxRoutingInit, ASlaveInInitTakesNoRequest)
{
    // Not on the fixture, whose rig is built with default arguments. The scan has succeeded and
    // the slave is there, so the refusal comes from its state and not from a missing target.
    MailboxBusRig r(MasterOnBusOptions(), false);
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcMbSlave* pSlave = r.MbSlave(C_wEl4132);
    ASSERT_NE(nullptr, pSlave);
    MbxTransfer t(pSlave->m_dwSlaveId, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, {}, 4);
    EXPECT_EQ(EC_E_INVALID_SLAVE_STATE, r.pMaster->SendMailboxCmd(pSlave->m_dwSlaveId, t.Cmd()));
}

TEST_F(MbxRouting, TheMastersOwnRequestsAreAnsweredOnTheCallersThreadAndNotCounted)
{
    struct Case
    {
        EC_T_DWORD dwCmdId;
        EC_T_WORD  wCmdType;
        EC_T_DWORD dwResult;
        bool       bAnswered;
    };
    // bAnswered separates a request that was carried out, even with an SDO abort as its result,
    // from one refused up front. The first gives its result both as return value and in a
    // completion, the second only as return value.
    const Case aCases[] = {
        {EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, EC_E_SDO_ABORTCODE_INDEX, true},
        {EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_DOWNLOAD, EC_E_SDO_ABORTCODE_INDEX, true},
        {EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_READWRITE, EC_E_ACCESSDENIED, false},
        {EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, EC_E_NOERROR, true}, /* list type 0: the counts */
        {EC_MAILBOX_CMDID_COE_ENTRYDESC, EC_MAILBOX_CMD_DOWNLOAD, EC_E_UNKNOWN_MBX_PROTOCOL, false},
        {EC_MAILBOX_CMDID_FOE_FIRST + 2, EC_MAILBOX_CMD_UPLOAD, EC_E_NO_FOE_SUPPORT, false},
        {EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_DOWNLOAD, EC_E_NOERROR, true}, /* completes at once, with its data */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwCmdId);
        r.aCompletions.clear();
        MbxTransfer t(EC_MASTER_SLAVE_ID, eMbxTferType_COE_SDO_UPLOAD, c.dwCmdId, c.wCmdType, {}, 16);
        t.Cmd()->sIndex.index    = 0; /* no object; list type 0 */
        t.Cmd()->sIndex.subIndex = 0;
        EXPECT_EQ(c.dwResult, r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, t.Cmd()));
        // No job cycle runs between the call and this check, so the completion must have come from
        // within SendMailboxCmd.
        ASSERT_EQ(c.bAnswered ? 1u : 0u, r.aCompletions.size());
        if (c.bAnswered) {
            EXPECT_EQ(c.dwResult, r.aCompletions[0].dwResult);
        }
    }
    // Four of the rows above were completed, yet no entry may have moved in either direction.
    for (const EC_T_STATISTIC_TRANSFER_DUPLEX& s : r.pMaster->m_MailboxStatistics) {
        EXPECT_EQ(0u, s.Read.Cnt.dwTotal + s.Write.Cnt.dwTotal);
    }
}

TEST_F(MbxRouting, ARawUploadOfAMissingObjectIsAnsweredWithAnAbortAndATooSmallBufferIsRefused)
{
    MbxTransfer t(EC_MASTER_SLAVE_ID, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD,
                  RawUploadRequest(0x5FFF, 1), 64);
    // The transfer's 64 bytes are the room for the reply; length says how much of them the request
    // fills.
    t.Cmd()->length = 16;
    // The caller gets the error as return value and also a completion holding a well-formed abort
    // mailbox, checked byte by byte below.
    EXPECT_EQ(EC_E_SDO_ABORTCODE_INDEX, r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, t.Cmd()));
    ASSERT_EQ(1u, r.aCompletions.size());
    const std::vector<EC_T_BYTE>& a = r.aCompletions[0].aData;
    ASSERT_EQ(16u, a.size());
    // The 16-byte reply less its 6-byte header.
    EXPECT_EQ(10, EcGetWord(&a[0]));
    EXPECT_EQ(0x30, a[7] & 0xF0);               /* SDO response */
    // The command specifier is the top three bits of the command byte; the abort code follows the
    // index and subindex as the last four bytes.
    EXPECT_EQ(SDO_CCS_ABORT_TRANSFER, a[8] >> 5);
    EXPECT_EQ(EcConvertEcErrorToCoeError(EC_E_SDO_ABORTCODE_INDEX), EcGetDword(&a[12]));

    /* the reply needs 16 bytes, the request its 12 */
    MbxTransfer small(EC_MASTER_SLAVE_ID, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD,
                      RawUploadRequest(0x1018, 1), 15);
    EXPECT_EQ(EC_E_INVALIDSIZE, r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, small.Cmd()));
    MbxTransfer shortReq(EC_MASTER_SLAVE_ID, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD,
                         RawUploadRequest(0x1018, 1), 64);
    // The subindex is the twelfth byte (6 header, 2 CoE, 1 command, 2 index, 1 subindex), so 11
    // bytes cut it off.
    shortReq.Cmd()->length = 11;
    EXPECT_EQ(EC_E_INVALIDSIZE, r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, shortReq.Cmd()));
    // Still only the completion of the first request: the two refusals add none.
    EXPECT_EQ(1u, r.aCompletions.size());
}

// The response is built in place over the request, with the object's data already lying at offset
// 16. An object of 1 to 4 bytes is moved into the reply's last four bytes; any other stays where
// it is and has its size written in front.
TEST(MbxRawUploadResponse, CarriesTheWholeObject)
{
    struct Case
    {
        EC_T_DWORD dwObjLen;
        EC_T_DWORD dwRespLen;
        EC_T_BYTE  byCmd; /* the command byte of the response */
    };
    // An expedited reply is 0x43 with the number of unused bytes in bits 2 and 3: one byte of data
    // leaves three unused, 0x43 + (3 << 2) = 0x4F. The other replies carry 0x41 and are 16 bytes
    // plus the data, so 5 bytes give 21. An empty object takes this form too, with size 0, since
    // the expedited one cannot express it.
    const Case aCases[] = {
        {1, 16, 0x4F}, {2, 16, 0x4B}, {4, 16, 0x43}, /* expedited: size in bits 2 and 3 */
        {0, 16, 0x41}, {5, 21, 0x41}, {8, 24, 0x41}, {100, 116, 0x41},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwObjLen);
        std::vector<EC_T_BYTE> aMbx = RawUploadRequest(0x2002, 3);
        aMbx.resize(16 + 100, 0);
        for (EC_T_DWORD i = 0; i < c.dwObjLen; i++) {
            aMbx[16 + i] = (EC_T_BYTE)(0xA0 + i);
        }
        EXPECT_EQ(c.dwRespLen, CZentrel::RawSdoUploadResponse(aMbx.data(), EC_E_NOERROR, c.dwObjLen, 16));
        EXPECT_EQ(c.dwRespLen - 6, EcGetWord(&aMbx[0]));
        EXPECT_EQ(0x30, aMbx[7] & 0xF0);
        EXPECT_EQ(c.byCmd, aMbx[8]);
        // Offset 12 holds either the data itself or the size of the data that follows at 16.
        const EC_T_DWORD dwDataAt = (c.dwObjLen <= 4 && c.dwObjLen != 0) ? 12 : 16;
        if (dwDataAt == 16) {
            EXPECT_EQ(c.dwObjLen, EcGetDword(&aMbx[12]));
        }
        for (EC_T_DWORD i = 0; i < c.dwObjLen; i++) {
            EXPECT_EQ((EC_T_BYTE)(0xA0 + i), aMbx[dwDataAt + i]) << i;
        }
    }
}

TEST(MbxStatistics, CompletionsAreCountedByTransferType)
{
    struct Case
    {
        EC_T_MBXTFER_TYPE         eType;
        EC_T_MBX_STATISTICS_ENTRY eEntry;
        bool                      bRead, bWrite;
        EC_T_DWORD                dwResult, dwBytesCounted;
    };
    // Types that go both ways count once in each direction with the full length. A file download
    // counts as a transfer without bytes, while a segment counts its bytes even though its result
    // is EC_E_BUSY. The last row names no entry: eMbxStatistics_Count is never reached by the loop
    // below, so every counter must stay at zero.
    const Case aCases[] = {
        {eMbxTferType_COE_SDO_DOWNLOAD, eMbxStatistics_CoE, false, true, 0, 10},
        {eMbxTferType_COE_GETENTRYDESC, eMbxStatistics_CoE, true, false, 0, 10},
        {eMbxTferType_COE_EMERGENCY, eMbxStatistics_CoE, true, false, 0, 10},
        {eMbxTferType_FOE_SEG_UPLOAD, eMbxStatistics_FoE, true, false, 0, 10},
        {eMbxTferType_FOE_FILE_DOWNLOAD, eMbxStatistics_FoE, false, true, 0, 0},
        {eMbxTferType_FOE_SEG_DOWNLOAD, eMbxStatistics_FoE, false, true, EC_E_BUSY, 10},
        {eMbxTferType_SOE_NOTIFICATION, eMbxStatistics_SoE, true, false, 0, 10},
        {eMbxTferType_SOE_WRITERESPONSE, eMbxStatistics_SoE, false, true, 0, 10},
        {eMbxTferType_VOE_MBX_READ, eMbxStatistics_VoE, true, false, 0, 10},
        {eMbxTferType_VOE_MBX_WRITE, eMbxStatistics_VoE, false, true, 0, 10},
        {eMbxTferType_AOE_WRITECONTROL, eMbxStatistics_AoE, false, true, 0, 10},
        {eMbxTferType_AOE_READWRITE, eMbxStatistics_AoE, true, true, 0, 10},
        {eMbxTferType_RAWMBX, eMbxStatistics_RawMbx, true, true, 0, 10},
        {eMbxTferType_S2SMBX, eMbxStatistics_S2S, true, true, 0, 10},
        {eMbxTferType_COE_RX_PDO, eMbxStatistics_Count, false, false, 0, 0},
    };
    MasterConfig oCfg;
    // No bus is needed, as MailboxResponse is called directly. The configuration is declared first
    // because the master is given a pointer to its parameters.
    CZentrel     oMaster(nullptr, nullptr, nullptr, nullptr, 0, &oCfg.oParms, 0);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.eType);
        // Cleared for each row, so the checks can expect exactly one transfer instead of a running
        // sum.
        memset(oMaster.m_MailboxStatistics, 0, sizeof(oMaster.m_MailboxStatistics));
        memset(oMaster.m_MailboxStatisticsCur, 0, sizeof(oMaster.m_MailboxStatisticsCur));
        MbxTransfer t(0, c.eType, 0, EC_MAILBOX_CMD_UPLOAD, {}, 10);
        EXPECT_EQ(EC_E_NOERROR, oMaster.MailboxResponse(t.Cmd(), t.aBuf.data(), 10, c.dwResult));
        // All entries are looked at, not just the expected one, so a completion counted under a
        // wrong protocol as well is noticed.
        for (EC_T_DWORD e = 0; e < eMbxStatistics_Count; e++) {
            const EC_T_STATISTIC_TRANSFER_DUPLEX&     s   = oMaster.m_MailboxStatistics[e];
            const EC_T_STATISTIC_TRANSFER_DUPLEX_CUR& cur = oMaster.m_MailboxStatisticsCur[e];
            const bool bThis = (e == (EC_T_DWORD)c.eEntry);
            EXPECT_EQ((bThis && c.bRead) ? 1u : 0u, s.Read.Cnt.dwTotal) << e;
            EXPECT_EQ((bThis && c.bWrite) ? 1u : 0u, s.Write.Cnt.dwTotal) << e;
            EXPECT_EQ((bThis && c.bRead) ? c.dwBytesCounted : 0u, s.Read.Bytes.dwTotal) << e;
            EXPECT_EQ((bThis && c.bWrite) ? c.dwBytesCounted : 0u, s.Write.Bytes.dwTotal) << e;
            EXPECT_EQ(s.Read.Cnt.dwTotal, cur.Read.dwCnt) << e;
            EXPECT_EQ(s.Write.Bytes.dwTotal, cur.Write.dwBytes) << e;
        }
    }
}

TEST_F(MbxRouting, TheLogicalMailboxStateAreaRequestsReadsOfTheSlavesWhoseBitsAreSet)
{
    CZentrel& m = *r.pMaster;
    ASSERT_EQ(8u, m.m_dwNumPortMBoxState); /* the embedded ENI's area: one byte */
    CEcMbSlave* pOther = pSlave + 1; /* another slave's address, never used as one */
    // EC_FALSE claims a bit and EC_TRUE gives it back. A claimed bit is refused to others, only
    // its owner can release it, and with 8 bits the positions run from 0 to 7.
    EXPECT_TRUE(m.RegisterLogicalStateMBoxPolling(pSlave, 5, EC_FALSE));
    EXPECT_FALSE(m.RegisterLogicalStateMBoxPolling(pOther, 5, EC_FALSE)); /* taken */
    EXPECT_FALSE(m.RegisterLogicalStateMBoxPolling(pOther, 5, EC_TRUE));  /* not its bit */
    EXPECT_FALSE(m.RegisterLogicalStateMBoxPolling(pSlave, 8, EC_FALSE)); /* beyond the area */
    // The refused calls have left the owner in place.
    EXPECT_EQ(pSlave, m.m_ppEcPortMBoxState[5]);

    struct Case
    {
        EC_T_DWORD             dwAddr;
        std::vector<EC_T_BYTE> aData;
        EC_T_DWORD             dwLength; /* what the caller says came back */
        bool                   bPresent, bReadOnItsWay, bRequested;
    };
    const EC_T_DWORD dwArea  = m.m_pEniMaster->dwLogAddressMBoxStates;
    // Bit 5 is 0x20, and 0xDF is every other bit of that byte. In the row with length 0x10000 only
    // the first byte belongs to the area, and it is zero, so the 0xFF bytes behind it must request
    // nothing. In the last row the bit is set in the datagram, but the length says that nothing
    // came back.
    const Case       aCases[] = {
        {dwArea, {0x20}, 1, true, false, true},
        {dwArea, {0xDF}, 1, true, false, false},           /* every bit but its own */
        {dwArea + 1, {0x20}, 1, true, false, false},       /* another area */
        {dwArea, {0x20}, 1, false, false, false},          /* the slave is gone */
        {dwArea, {0x20}, 1, true, true, false},            /* a read is on its way already */
        {dwArea, {0x00, 0xFF, 0xFF}, 0x10000, true, false, false}, /* bytes beyond the area are left alone */
        {dwArea, {0x20}, 0, true, false, false},
    };
    for (const Case& c : aCases) {
        std::vector<EC_T_BYTE> aDg(ETYPE_EC_OVERHEAD + c.aData.size(), 0);
        ETYPE_EC_CMD_HEADER*   pHdr = (ETYPE_EC_CMD_HEADER*)aDg.data();
        EcCmdHdrInit(pHdr, EC_CMD_TYPE_LRD, 0, c.dwAddr, (EC_T_WORD)c.aData.size());
        memcpy(EcDgramData(pHdr), c.aData.data(), c.aData.size());
        pSlave->m_ePresenceOnBus        = c.bPresent ? ePRESENT : eABSENT;
        pSlave->m_wMailboxActionState   = c.bReadOnItsWay ? EC_MBX_ACTION_READ : 0;
        // Cleared each time, or the request raised by the first row would still show in the later
        // ones.
        pSlave->m_wMailboxActionRequest = 0;
        m.CheckLogicalStateMBox(pHdr, c.dwLength);
        EXPECT_EQ(c.bRequested ? EC_MBX_ACTION_READ : 0, pSlave->m_wMailboxActionRequest) << c.aData[0] << c.dwLength;
    }
    pSlave->m_ePresenceOnBus      = ePRESENT;
    pSlave->m_wMailboxActionState = 0;
    // Released by its owner, the bit's entry is empty again.
    EXPECT_TRUE(m.RegisterLogicalStateMBoxPolling(pSlave, 5, EC_TRUE));
    EXPECT_EQ(nullptr, m.m_ppEcPortMBoxState[5]);
}
