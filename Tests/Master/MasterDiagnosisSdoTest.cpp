/*
 * The history, the notification counters and the bus load as a client sees
 * them: SDO uploads and downloads addressed to the master (slave id 0x10000)
 * while the network is taken to OP on the mirrored bus.
 */
#include "MailboxBusRig.h"

#include "EcError.h"
#include "EcSdoServ.h"

namespace {

/* every notification is raised */
MasterOnBusOptions AllNotifications()
{
    MasterOnBusOptions o;
    o.fnFeatures = [](EC_T_INTFEATUREFIELD_DESC& f) { f.dwNotificationMask = 0xFFFFFFFF; };
    return o;
}

class DiagnosisSdo : public ::testing::Test
{
protected:
    DiagnosisSdo() : r(AllNotifications()) {}

    void SetUp() override
    {
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        r.Request(eEcatState_OP);
        r.Drive(3000);
        ASSERT_EQ(eEcatState_OP, r.pMaster->m_wCurMasterDeviceState);
        /* what the interface reports of the bring-up */
        r.pMaster->NotifyScanBusStatus(EC_E_NOERROR, 7);
        r.pMaster->NotifyStateChanged(eEcatState_INIT, eEcatState_PREOP);
        r.pMaster->NotifyStateChanged(eEcatState_PREOP, eEcatState_OP);
    }
    /* an entry uploaded from the master; its bytes, empty on failure (the status in *pdwRes) */
    std::vector<EC_T_BYTE> Upload(EC_T_WORD wIndex, EC_T_BYTE bySub, EC_T_DWORD* pdwRes = nullptr)
    {
        MbxTransfer t(EC_MASTER_SLAVE_ID, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD,
                      {}, 256);
        t.Cmd()->sIndex.index    = wIndex;
        t.Cmd()->sIndex.subIndex = bySub;
        EC_T_DWORD dwRes         = r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, t.Cmd());
        if (pdwRes != nullptr) {
            *pdwRes = dwRes;
        }
        return (dwRes == EC_E_NOERROR) ? std::vector<EC_T_BYTE>(t.aBuf.begin(), t.aBuf.begin() + t.Cmd()->length)
                                       : std::vector<EC_T_BYTE>();
    }
    EC_T_DWORD UploadValue(EC_T_WORD wIndex, EC_T_BYTE bySub)
    {
        std::vector<EC_T_BYTE> a = Upload(wIndex, bySub);
        EC_T_DWORD             dw = 0;
        for (size_t i = 0; i < a.size() && i < 4; i++) {
            dw |= (EC_T_DWORD)a[i] << (8 * i);
        }
        return dw;
    }
    EC_T_DWORD Download(EC_T_WORD wIndex, EC_T_BYTE bySub, std::vector<EC_T_BYTE> aData)
    {
        EC_T_DWORD dwLen = (EC_T_DWORD)aData.size();
        MbxTransfer t(EC_MASTER_SLAVE_ID, eMbxTferType_COE_SDO_DOWNLOAD, EC_MAILBOX_CMDID_COE_SDO,
                      EC_MAILBOX_CMD_DOWNLOAD, std::move(aData), dwLen);
        t.Cmd()->sIndex.index    = wIndex;
        t.Cmd()->sIndex.subIndex = bySub;
        return r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, t.Cmd());
    }

    MailboxBusRig r;
};

} // namespace

TEST_F(DiagnosisSdo, HistoryIsReadAndAcknowledgedBySdo)
{
    /* the scan and the state changes on the way to OP are in the history, the newest one unread */
    EC_T_BYTE byNewest = (EC_T_BYTE)UploadValue(0x10F3, 2);
    ASSERT_GE(byNewest, 6);
    EXPECT_EQ(byNewest, UploadValue(0x10F3, 0));
    EXPECT_EQ(200u, UploadValue(0x10F3, 1));
    EXPECT_EQ(1u, UploadValue(0x10F3, 4));
    std::vector<EC_T_BYTE> aCodes;
    for (EC_T_BYTE bySub = 6; bySub <= byNewest; bySub++) {
        std::vector<EC_T_BYTE> aMsg = Upload(0x10F3, bySub);
        ASSERT_GE(aMsg.size(), 16u);
        EXPECT_EQ(aMsg.size(), r.pMaster->m_pSDOService->GetDiagMessageLength(bySub));
        aCodes.push_back(aMsg[0]);
    }
    EXPECT_EQ((std::vector<EC_T_BYTE>{EC_NOTIFY_SB_STATUS, EC_NOTIFY_STATECHANGED, EC_NOTIFY_STATECHANGED}), aCodes);
    /* reading the newest cleared "new messages" */
    EXPECT_EQ(0u, UploadValue(0x10F3, 4));
    EC_T_DWORD dwRes = 0;
    Upload(0x10F3, (EC_T_BYTE)(byNewest + 1), &dwRes);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, dwRes);

    /* acknowledged by a download of sub-index 3; a value below 6 is refused */
    EXPECT_EQ(EC_E_NOERROR, Download(0x10F3, 3, {byNewest}));
    EXPECT_EQ(byNewest, UploadValue(0x10F3, 3));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_VALUE_RANGE, Download(0x10F3, 3, {5}));
    /* suppressing errors is a client's choice; acknowledge mode is not */
    EXPECT_EQ(EC_E_NOERROR, Download(0x10F3, 5, {0x08, 0}));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_VALUE_RANGE, Download(0x10F3, 5, {0x18, 0}));
    /* 0 clears */
    EXPECT_EQ(EC_E_NOERROR, Download(0x10F3, 3, {0}));
    EXPECT_EQ(5u, UploadValue(0x10F3, 0));
    EXPECT_EQ(0u, UploadValue(0x10F3, 2));
}

TEST_F(DiagnosisSdo, CountersAndStatisticsBySdo)
{
    /* the counters hold the state-change code with the number of changes notified */
    EC_T_BYTE byHighest = (EC_T_BYTE)UploadValue(0x2004, 0);
    ASSERT_EQ(3u + 2u * UploadValue(0x2004, 2), byHighest);
    EC_T_DWORD dwStateChanges = 0;
    for (EC_T_BYTE bySub = 4; bySub < byHighest; bySub += 2) {
        if (UploadValue(0x2004, bySub) == EC_NOTIFY_STATECHANGED) {
            dwStateChanges = UploadValue(0x2004, (EC_T_BYTE)(bySub + 1));
        }
    }
    EXPECT_EQ(2u, dwStateChanges);
    EXPECT_EQ(EC_E_NOERROR, Download(0x2004, 3, {1}));
    EXPECT_EQ(0u, UploadValue(0x2004, 2));

    r.Jobs(10);
    EXPECT_EQ(r.pMaster->m_dwBytesPerCycleAct, UploadValue(0x2200, 4));
    EXPECT_EQ(r.pMaster->m_dwBytesPerCycleMin, UploadValue(0x2200, 5));
    EXPECT_EQ(r.pMaster->m_dwBytesPerCycleMax, UploadValue(0x2200, 6));
    EXPECT_NE(0u, UploadValue(0x2200, 4));
    /* the bus load is the master's to write */
    EXPECT_EQ(EC_E_SDO_ABORTCODE_READONLY, Download(0x2200, 4, {0, 0, 0, 0}));

    /* mailbox statistics: the clear bits of the CoE entry's read values (8 to 11) */
    EC_T_STATISTIC_TRANSFER_DUPLEX& oCoe = r.pMaster->m_MailboxStatistics[eMbxStatistics_CoE];
    oCoe.Read.Cnt.dwTotal = oCoe.Write.Cnt.dwTotal = 5;
    EXPECT_EQ(5u, UploadValue(0x2006, 9));
    EXPECT_EQ(EC_E_NOERROR, Download(0x2006, 65, {0x00, 0x0F, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(0u, UploadValue(0x2006, 9));
    EXPECT_EQ(5u, UploadValue(0x2006, 13));
    EXPECT_EQ(0x0F00u, UploadValue(0x2006, 65));
}
