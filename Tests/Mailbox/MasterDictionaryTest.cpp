/* The master's object dictionary reached through the mailbox routing to slave id 0x10000, as the interface's
 * transfers reach it: uploads of every object family with values that follow the bus, complete access, the
 * object list and descriptions, what a client may write, and the dictionary's structure. */
#include "MailboxBusRig.h"

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcSdoServ.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Station address shared by the tests that need one configured slave. N() turns it into the bus
// index, and the objects 0x3000, 0x8000, 0x9000 and 0xF040 are expected to show this same number
// again.
const EC_T_WORD C_wEl4132 = 1006;

/* what a request to the master brought back */
struct Reply
{
    // Starts as an error, so a reply that was never filled in cannot pass for a success.
    EC_T_DWORD             dwResult = EC_E_ERROR;
    std::vector<EC_T_BYTE> aData;
    // at() throws on empty data, so a value check on an upload that brought nothing back fails
    // instead of reading past the end. It checks the first byte alone: the caller picks nAt so
    // that the whole value lies within the data.
    EC_T_DWORD             Dword(size_t nAt = 0) const { return EcGetDword(&aData.at(nAt)); }
    EC_T_WORD              Word(size_t nAt = 0) const { return EcGetWord(&aData.at(nAt)); }
    // Passing through c_str() cuts the text at its first zero byte, so padding after a name does
    // not disturb a comparison. Text without a terminator ends with the data.
    std::string            Text(size_t nAt = 0) const
    {
        return std::string(aData.begin() + (long)nAt, aData.end()).c_str();
    }
};

// Requests go through the master's SendMailboxCmd and their completion is compared with the
// returned result; pOd reaches the same dictionary directly, for setting up stored state and for
// calls whose buffers a test must see. Each test gets a fresh fixture, so values one test forces
// into the dictionary do not reach the next.
class MasterDictionary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dictionary's slave objects depend on the scan, so a failed scan ends the test here,
        // before its body runs.
        ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
        pOd = r.pMaster->m_pSDOService;
        ASSERT_NE(nullptr, pOd);
    }

    /* one request of the master's own CoE services: the completion's result and data */
    Reply Request(EC_T_DWORD dwCmdId, EC_T_WORD wCmdType, EC_T_WORD wIndex, EC_T_BYTE bySub,
                  std::vector<EC_T_BYTE> aData, EC_T_DWORD dwBuf, bool bCompleteAccess = false)
    {
        // A download's length is the size of its data and dwBuf plays no part; an upload's length
        // is the room offered for the reply. It is taken here because aData is moved away in the
        // next statement.
        const EC_T_DWORD dwLen = (wCmdType == EC_MAILBOX_CMD_DOWNLOAD) ? (EC_T_DWORD)aData.size() : dwBuf;
        // The transfer type is the same for every request; the command id and command type tell an
        // SDO transfer, an object list and a description apart. The buffer takes the larger of the
        // two sizes, so a download with dwBuf 0 still has room for its data.
        MbxTransfer      t(EC_MASTER_SLAVE_ID, eMbxTferType_COE_SDO_UPLOAD, dwCmdId, wCmdType, std::move(aData),
                           std::max(dwBuf, dwLen));
        t.Cmd()->sIndex.index    = wIndex;
        t.Cmd()->sIndex.subIndex = bySub;
        t.Cmd()->dwMailboxFlags  = bCompleteAccess ? EC_MAILBOX_FLAG_SDO_COMPLETE : 0;
        t.Cmd()->length          = dwLen;
        // Emptied first, so that the count below covers this request alone.
        r.aCompletions.clear();
        Reply o;
        o.dwResult = r.pMaster->SendMailboxCmd(EC_MASTER_SLAVE_ID, t.Cmd());
        // The completion must already be there when SendMailboxCmd returns: nothing runs the job
        // task in between. Exactly one is expected, for refused requests too.
        EXPECT_EQ(1u, r.aCompletions.size());
        if (!r.aCompletions.empty()) {
            // The return value and the completion's result must agree, so the tests may check
            // either one.
            EXPECT_EQ(o.dwResult, r.aCompletions[0].dwResult);
            o.aData = r.aCompletions[0].aData;
        }
        return o;
    }
    Reply Upload(EC_T_WORD wIndex, EC_T_BYTE bySub, EC_T_DWORD dwBuf = 512, bool bCompleteAccess = false)
    {
        return Request(EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD, wIndex, bySub, {}, dwBuf, bCompleteAccess);
    }
    EC_T_DWORD Download(EC_T_WORD wIndex, EC_T_BYTE bySub, std::vector<EC_T_BYTE> aData)
    {
        return Request(EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_DOWNLOAD, wIndex, bySub, std::move(aData), 0).dwResult;
    }
    static std::vector<EC_T_BYTE> Le(EC_T_UINT64 qw, size_t nBytes)
    {
        // Lowest byte first, as the dictionary's values are laid out: Le(0x10002, 4) gives 02 00
        // 01 00. Bits beyond nBytes are dropped, and nBytes may be at most 8, the width of qw. An
        // odd size such as Le(2, 3) serves to provoke a length error.
        std::vector<EC_T_BYTE> a(nBytes);
        for (size_t i = 0; i < nBytes; i++) {
            a[i] = (EC_T_BYTE)(qw >> (8 * i));
        }
        return a;
    }
    /* the bus index of the configured slave at that station address */
    EC_T_WORD N(EC_T_WORD wFixedAddr) const { return r.Slave(wFixedAddr)->BusPosition(); }

    MailboxBusRig r;
    // Borrowed from the master in SetUp and not released here.
    CEcSdoServ*   pOd = nullptr;
};

} // namespace

TEST_F(MasterDictionary, MasterObjectsAreUploadedWithTheValuesOfThisMaster)
{
    EXPECT_EQ(0x0000044Cu, Upload(0x1000, 0).Dword());
    EXPECT_EQ("Zentrel", Upload(0x1008, 0).Text());
    EXPECT_EQ("V3.0.1.12", Upload(0x1009, 0).Text());
    EXPECT_EQ("V3.0.1.12", Upload(0x100A, 0).Text());
    // A complete access returns the record as one image: sub-index 0 as a 16-bit word, then four
    // 32-bit entries, 2 + 4 * 4 = 18 bytes. The entries therefore start at offsets 2, 6, 10 and
    // 14.
    const Reply oId = Upload(0x1018, 0, 64, true);
    ASSERT_EQ(EC_E_NOERROR, oId.dwResult);
    ASSERT_EQ(18u, oId.aData.size());
    EXPECT_EQ(4u, oId.Word(0));
    EXPECT_EQ(0x564Cu, oId.Dword(2));
    EXPECT_EQ(0x726F7571u, oId.Dword(6));
    // One byte for each part of the version text above: 03, 00, 01 and 0C give 3.0.1.12.
    EXPECT_EQ(0x0300010Cu, oId.Dword(10));
    EXPECT_EQ(0u, oId.Dword(14));
    EXPECT_EQ(r.oParms.dwBusCycleTimeUsec, Upload(0x2020, 6).Dword());
    EXPECT_EQ(r.oParms.dwMaxBusSlaves, Upload(0x2020, 11).Dword());
    EXPECT_STREQ(r.oLinkParms.linkParms.szDriverIdent, Upload(0x2020, 14).Text().c_str());
    EXPECT_EQ(6u, Upload(0x2005, 1).aData.size());
    // The address itself is not fixed here, only that it was filled in.
    EXPECT_NE(std::vector<EC_T_BYTE>(6, 0), Upload(0x2005, 1).aData);
    EXPECT_EQ(0, memcmp(r.pMaster->m_pEniMaster->oMacSrc.b, Upload(0x2005, 3).aData.data(), 6));
    EXPECT_EQ(r.pMaster->GetLogParms()->dwLogLevel, Upload(0x2010, 0).Dword());
    EXPECT_EQ(EC_E_FEATURE_DISABLED, Upload(0x2101, 0).Dword()); /* DC disabled: the status as the value */
    const Reply oMbx = Upload(0x2006, 0, 512, true);
    ASSERT_EQ(EC_E_NOERROR, oMbx.dwResult);
    // The word of sub-index 0, 64 entries of 32 bits and the 64-bit entry at sub-index 65: 2 + 256
    // + 8 = 266 bytes.
    EXPECT_EQ(2u + 64 * 4 + 8, oMbx.aData.size());
    EXPECT_EQ(65u, oMbx.Word(0));
    EXPECT_EQ(1u, Upload(0x2003, 0, 1).aData.size()); /* sub-index 0 alone: one byte */
    // Four bytes come before the text, then 21 characters and the terminator: 4 + 21 + 1 = 26.
    EXPECT_EQ(26u, Upload(0x0800, 2, 64).aData.size());
    EXPECT_EQ("Unsigned presentation", Upload(0x0800, 2, 64).Text(4));
}

TEST_F(MasterDictionary, SlaveObjectsAndCountsFollowTheScanAndTheStates)
{
    // Taken from the simulated segment and not from the master, so the counts in the objects are
    // compared with what is really on the bus.
    const EC_T_DWORD nFound = (EC_T_DWORD)r.pSegment->SlaveCount();
    EXPECT_EQ(nFound, Upload(0x2002, 3).Dword());
    EXPECT_EQ(r.pMaster->m_nCfgSlaveCount, Upload(0x2002, 5).Dword());
    EXPECT_EQ(r.pMaster->m_nEcMbSlave, Upload(0x2002, 6).Dword());
    EXPECT_EQ(r.oCfg.m_dwConfigCheckSum, Upload(0x2002, 2).Dword());
    EXPECT_EQ(1u, Upload(0xF000, 1).Word());
    EXPECT_EQ(r.pMaster->m_wMaxBusSlaves, Upload(0xF000, 2).Word());
    EXPECT_EQ(nFound, Upload(0xF000, 4).Dword());

    const CEcSlave*  pSlave = r.Slave(C_wEl4132);
    const EC_T_WORD  n      = N(C_wEl4132);
    const EC_T_WORD  i3000  = (EC_T_WORD)(0x3000 + n);
    EXPECT_EQ(1u, Upload(i3000, 1).Dword());
    EXPECT_EQ(pSlave->m_pEniSlave->dwVendorId, Upload(i3000, 2).Dword());
    EXPECT_EQ(pSlave->GetName(), Upload(i3000, 6).Text());
    EXPECT_EQ(C_wEl4132, Upload(i3000, 8).Word());
    EXPECT_EQ(1u, Upload(i3000, 14).Dword()); /* mailbox */
    EXPECT_EQ((EC_T_DWORD)eEcatState_PREOP, Upload(i3000, 16).Dword());
    EXPECT_EQ(1u, Upload(i3000, 45).Dword()); /* present */
    EXPECT_EQ((EC_T_WORD)eEcatState_PREOP, Upload((EC_T_WORD)(0xA000 + n), 1).Word());
    // Configured slaves are indexed by their slave id, scanned ones by bus position, so i8000 and
    // i3000 can have different offsets for the same slave.
    const EC_T_WORD i8000 = (EC_T_WORD)(0x8000 + pSlave->m_dwSlaveId);
    EXPECT_EQ(C_wEl4132, Upload(i8000, 1).Word());
    EXPECT_EQ("EtherCAT Slave", Upload(i8000, 2).Text());
    EXPECT_EQ(pSlave->GetName(), Upload(i8000, 3).Text());
    EXPECT_EQ(pSlave->m_pEniSlave->dwProductCode, Upload(i8000, 6).Dword());
    EXPECT_EQ(pSlave->m_pEniSlave->wMboxOutLen, Upload(i8000, 33).Word());
    EXPECT_EQ(pSlave->m_pEniSlave->wMboxInLen, Upload(i8000, 34).Word());
    const EC_T_WORD i9000 = (EC_T_WORD)(0x9000 + n);
    EXPECT_EQ(C_wEl4132, Upload(i9000, 1).Word());
    EXPECT_EQ(pSlave->m_pBusSlave->m_wDlStatus, Upload(i9000, 32).Word());
    // Sub-index 0 of an address list is the number of addresses in it, one byte wide.
    EXPECT_EQ(r.pMaster->m_nCfgSlaveCount, Upload(0xF020, 0).aData[0]);
    EXPECT_EQ(nFound, Upload(0xF040, 0).aData[0]);
    // Sub-index 0 holds the count, so the slave at bus index n sits at sub-index n + 1.
    EXPECT_EQ(C_wEl4132, Upload(0xF040, (EC_T_BYTE)(n + 1)).Word());

    /* the states the slaves reach are those the objects show */
    r.Request(eEcatState_INIT);
    // The request alone changes nothing yet; the bus has to be run until the slaves have reached
    // INIT, otherwise the uploads would still show PREOP.
    r.Drive(1000);
    EXPECT_EQ((EC_T_DWORD)eEcatState_INIT, Upload(i3000, 16).Dword());
    EXPECT_EQ((EC_T_DWORD)eEcatState_INIT, Upload(i3000, 15).Dword());
    EXPECT_EQ((EC_T_WORD)eEcatState_INIT, Upload((EC_T_WORD)(0xA000 + n), 1).Word());
    /* a scan refills the slave objects */
    EXPECT_EQ(EC_E_NOERROR, r.Scan());
    EXPECT_EQ(1u, Upload(i3000, 1).Dword());
    EXPECT_EQ(nFound, Upload(0x2002, 3).Dword());
}

TEST_F(MasterDictionary, FrameCountersCountAndLostFramesAreCountedAndCleared)
{
    // The counters have been running since the scan, so the test takes their values first and
    // checks the difference.
    const EC_T_DWORD dwTx = Upload(0x2002, 7).Dword();
    const EC_T_DWORD dwCyc = Upload(0x2002, 10).Dword();
    r.Jobs(10);
    // At least one frame is sent in each of the ten cycles. The comparison is "at least" because a
    // cycle may send more than one.
    EXPECT_GE(Upload(0x2002, 7).Dword(), dwTx + 10);
    EXPECT_GE(Upload(0x2002, 10).Dword(), dwCyc + 10);
    EXPECT_GT(Upload(0x2002, 8).Dword(), 0u);
    const EC_T_DWORD dwLost = Upload(0x2002, 9).Dword();
    SimFault oDrop;
    oDrop.kind    = SimFault::Kind::DropFrame;
    oDrop.dwTimes = 3;
    r.pSegment->AddFault(oDrop);
    // The dropped frames are noticed only while the job task runs, so the cycles come before the
    // lost-frame counter is read.
    r.Jobs(10);
    EXPECT_GT(Upload(0x2002, 9).Dword(), dwLost);
    /* 0x06: only the lowest of bits 1 to 7 (TX frames) */
    EXPECT_EQ(EC_E_NOERROR, Download(0x2002, 14, Le(0x06, 4)));
    EXPECT_EQ(0u, Upload(0x2002, 7).Dword());
    EXPECT_NE(0u, Upload(0x2002, 8).Dword());
    // The entry keeps the value written and gives it back.
    EXPECT_EQ(0x06u, Upload(0x2002, 14).Dword());
    // Bit 0 clears all seven counters at once.
    EXPECT_EQ(EC_E_NOERROR, Download(0x2002, 14, Le(0x01, 4)));
    for (EC_T_BYTE s = 7; s <= 13; s++) {
        EXPECT_EQ(0u, Upload(0x2002, s).Dword()) << (int)s;
    }
}

TEST_F(MasterDictionary, TheStateSummaryFollowsTheLinkAndTheCyclicAlStatus)
{
    // The summary relies on the cyclic AL-status read, so some cycles must have passed before it
    // is meaningful.
    r.Jobs(5);
    EC_T_DWORD dw = Upload(0x2001, 0).Dword();
    EXPECT_TRUE(dw & EC_MASTER_SUMMARY_LINK_UP);
    EXPECT_TRUE(dw & EC_MASTER_SUMMARY_SLAVES_IN_STATE); /* every slave in PREOP, as the master */
    EXPECT_FALSE(dw & EC_MASTER_SUMMARY_MASTER_OK);       /* not OP */
    /* the AL-status read comes back with a wrong working counter */
    SimFault oWkc;
    // The fault holds for the broadcast read during the following cycles until ClearFaults. The
    // slaves still answer PREOP; only the working counter is wrong, and that alone must take the
    // "slaves in state" bit away.
    oWkc.kind     = SimFault::Kind::ForceWkc;
    oWkc.nCommand = 7; /* BRD */
    oWkc.dwTimes  = 0;
    oWkc.dwValue  = 1;
    r.pSegment->AddFault(oWkc);
    r.Jobs(3);
    EXPECT_FALSE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_SLAVES_IN_STATE);
    r.pSegment->ClearFaults();
    // The bit comes back with the next valid reads; the failure is not latched.
    r.Jobs(3);
    EXPECT_TRUE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_SLAVES_IN_STATE);

    /* master ok: OP, every slave in it, requested state, bus match, link up; with DC also in sync, not busy */
    pOd->EntrySetMasterState_State(eEcatState_OP);
    pOd->EntrySet_MastInReqState(EC_TRUE);
    pOd->EntrySet_BusScanMatch(EC_TRUE);
    pOd->SetAlStatusBrd(EC_TRUE, eEcatState_OP);
    // The summary compares the AL status with the master's current state, so that state has to say
    // OP as well.
    r.pMaster->m_wCurMasterDeviceState = eEcatState_OP;
    EXPECT_TRUE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_MASTER_OK);
    // Enabling DC adds conditions: what was enough for "master ok" a line ago no longer is, until
    // the sync flags are set and DC is not busy.
    pOd->EntrySet_SetDCEnabled(EC_TRUE);
    EXPECT_FALSE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_MASTER_OK);
    pOd->EntrySet_SetDCInSync(EC_TRUE);
    pOd->EntrySet_SetDCMInSync(EC_TRUE);
    EXPECT_TRUE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_MASTER_OK);
    pOd->EntrySet_SetDCBusy(EC_TRUE);
    EXPECT_FALSE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_MASTER_OK);
    pOd->EntrySet_SetDCBusy(EC_FALSE);
    // 0x10 is the error bit of the AL status. The state bits still say OP, but the value no longer
    // equals the master's state.
    pOd->SetAlStatusBrd(EC_TRUE, eEcatState_OP | 0x10); /* a slave reports an error */
    EXPECT_FALSE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_MASTER_OK);
    // Put back to the state the bus is really in, before the fixture is torn down.
    r.pMaster->m_wCurMasterDeviceState = eEcatState_PREOP;
}

/* the job task writes the cyclic AL-status read every cycle while an API thread reads the summary: a read takes
 * the working-counter flag and the value of one cycle. Here the cycles alternate between a valid working counter
 * with a slave beyond the master's state and a short working counter with every answering slave in it: neither
 * gives "all slaves in the master's state", a flag of one with the value of the other would. */
TEST_F(MasterDictionary, TheSummaryTakesTheWorkingCounterAndTheAlStatusOfOneCycle)
{
    // Both pairs below are built around PREOP; with the master in another state the test would
    // prove nothing.
    ASSERT_EQ((EC_T_WORD)eEcatState_PREOP, r.pMaster->m_wCurMasterDeviceState.load());
    // Sets a pair that does not give the bit before the thread starts, so that reads made before
    // its first write count as unmixed too.
    pOd->SetAlStatusBrd(EC_FALSE, eEcatState_PREOP);
    std::atomic<bool> bWriting{true};
    std::thread       oJobTask([&] {
        for (EC_T_DWORD n = 0; bWriting; n++) {
            // Even cycles write a valid counter with PREOP | SAFEOP, 2 | 4 = 6; odd cycles write a
            // short counter with PREOP, 2. Only a read joining the even flag with the odd value
            // would find "valid and 2" and report the bit.
            const bool bWkcOk = (n % 2) == 0;
            pOd->SetAlStatusBrd(bWkcOk ? EC_TRUE : EC_FALSE,
                                (EC_T_WORD)(bWkcOk ? (eEcatState_PREOP | eEcatState_SAFEOP) : eEcatState_PREOP));
        }
    });
    unsigned nMixed = 0;
    for (unsigned n = 0; n < 20000; n++) {
        // Each hit is one mixed read. They are added up and checked once, which keeps a failure to
        // a single message.
        nMixed += (Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_SLAVES_IN_STATE) ? 1 : 0;
    }
    // Cleared before join(), since the thread's loop ends only when it sees this.
    bWriting = false;
    oJobTask.join();
    EXPECT_EQ(0u, nMixed) << "reads that took the flag of one cycle and the value of another";
    /* the next read: the last cycle's pair */
    EXPECT_FALSE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_SLAVES_IN_STATE);
    // The counter-check: a valid counter together with PREOP does set the bit, so the zero above
    // does not come from a bit that is never set.
    pOd->SetAlStatusBrd(EC_TRUE, eEcatState_PREOP);
    EXPECT_TRUE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_SLAVES_IN_STATE);
}

TEST_F(MasterDictionary, ReadingTheSummaryLeavesTheStateCommandAsWritten)
{
    /* a read has no side effect: the stored command keeps its INIT bit */
    ASSERT_EQ(EC_E_NOERROR, Download(0x2000, 0, Le(eEcatState_INIT, 4)));
    // The command has passed its value on to the master as a pending request; no job runs here to
    // take it up.
    EXPECT_EQ((EC_T_WORD)eEcatState_INIT, r.pMaster->m_wStateChngReq);
    Upload(0x2001, 0);
    Upload(0x2001, 0);
    EXPECT_EQ((EC_T_DWORD)eEcatState_INIT, Upload(0x2000, 0).Dword());
}

TEST_F(MasterDictionary, CompleteAccessAndSubIndexZeroTakeTheRecordImage)
{
    // Started at sub-index 1, the image leaves out the leading word of sub-index 0 and holds the
    // entries alone.
    const Reply oFrom1 = Upload(0x2200, 1, 64, true);
    ASSERT_EQ(EC_E_NOERROR, oFrom1.dwResult);
    EXPECT_EQ(24u, oFrom1.aData.size()); /* without sub-index 0 */
    // Read singly, sub-index 0 is one byte, although it takes up a word in the record image.
    const Reply oSub0 = Upload(0x1018, 0, 8);
    ASSERT_EQ(1u, oSub0.aData.size());
    EXPECT_EQ(4u, oSub0.aData[0]);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_ACCESS, Upload(0x1000, 0, 8, true).dwResult); /* a VAR */
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, Upload(0x1018, 5).dwResult);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_INDEX, Upload(0x5000, 0).dwResult);
    // The slave info objects run from 0x3000 to 0x3000 + m_wMaxBusSlaves - 1, so this is the first
    // index behind them.
    EXPECT_EQ(EC_E_SDO_ABORTCODE_INDEX, Upload((EC_T_WORD)(0x3000 + r.pMaster->m_wMaxBusSlaves), 0).dwResult);
    // One byte less than the 18 the whole image needs: it is refused and not cut short.
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, Upload(0x1018, 0, 17, true).dwResult);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_ACCESS, Upload(0x2004, 0, 512, true).dwResult);
}

TEST_F(MasterDictionary, TheObjectListListsTheObjectsInUse)
{
    const EC_T_DWORD N = r.pMaster->m_wMaxBusSlaves;
    // Number of address lists needed, at 255 slaves a list and rounded up: 255 slaves give 1, 256
    // give 2, none gives 0.
    const EC_T_DWORD K = (N + 254) / 255;
    const Reply oCounts = Request(EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, 0, 0, {}, 64);
    ASSERT_EQ(EC_E_NOERROR, oCounts.dwResult);
    // The list type, then five 16-bit counts: 2 + 5 * 2 = 12 bytes.
    ASSERT_EQ(12u, oCounts.aData.size());
    // The count covers every allocated object, filled or not: 19 fixed ones, four ranges of N
    // slave objects, 0xF000, and K lists each from 0xF020 and 0xF040. The list read further down
    // holds only those in use.
    EXPECT_EQ(19 + 4 * N + 1 + 2 * K, oCounts.Word(2));
    for (size_t t = 1; t < 5; t++) {
        EXPECT_EQ(0u, oCounts.Word(2 + 2 * t)) << t;
    }
    const Reply oAll = Request(EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, 1, 0, {}, 4096);
    ASSERT_EQ(EC_E_NOERROR, oAll.dwResult);
    EXPECT_EQ(1u, oAll.Word(0));
    std::vector<EC_T_WORD> aIdx;
    // Starts behind the list type and takes whole 16-bit indexes.
    for (size_t i = 2; i + 1 < oAll.aData.size(); i += 2) {
        aIdx.push_back(oAll.Word(i));
    }
    ASSERT_FALSE(aIdx.empty());
    EXPECT_EQ(0x1000, aIdx.front());
    const EC_T_DWORD nFound = (EC_T_DWORD)r.pSegment->SlaveCount();
    const EC_T_DWORD nCfg   = r.pMaster->m_nCfgSlaveCount;
    auto fnCount = [&](EC_T_WORD wBase) {
        // Counts the listed indexes of one slave range, wBase up to but not including wBase + N.
        return (EC_T_DWORD)std::count_if(aIdx.begin(), aIdx.end(),
                                         [&](EC_T_WORD w) { return (w >= wBase) && (w < wBase + N); });
    };
    // Found and configured slaves each take a slave info object of their own here, limited by the
    // N that exist. The other ranges hold one kind only.
    EXPECT_EQ(std::min(nFound + nCfg, N), fnCount(0x3000));
    EXPECT_EQ(nCfg, fnCount(0x8000));
    EXPECT_EQ(nFound, fnCount(0x9000));
    EXPECT_EQ(nFound, fnCount(0xA000));
    EXPECT_EQ(0xF040 + K - 1, aIdx.back());
    // The same sum as for the counts, with each 4 * N replaced by the slave objects in use: 0x3000
    // has nFound + nCfg, 0x8000 has nCfg, 0x9000 and 0xA000 have nFound each. The uncapped sum
    // holds as long as nFound + nCfg does not exceed N.
    EXPECT_EQ(19 + nFound + nCfg + nCfg + 2 * nFound + 1 + 2 * K, aIdx.size());
    /* RxPDO- and TxPDO-mappable: none */
    EXPECT_EQ(2u, Request(EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, 2, 0, {}, 64).aData.size());
    EXPECT_EQ(2u, Request(EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, 3, 0, {}, 64).aData.size());
    /* a list that does not fit ends at the buffer's end */
    const Reply oShort = Request(EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, 1, 0, {}, 9);
    ASSERT_EQ(8u, oShort.aData.size());
    EXPECT_EQ(0x1008, oShort.Word(4));
    // The counts cover five lists, 1 to 5, so 6 names none.
    EXPECT_EQ(EC_E_INVALIDPARM, Request(EC_MAILBOX_CMDID_COE_ODLIST, EC_MAILBOX_CMD_UPLOAD, 6, 0, {}, 64).dwResult);
}

TEST_F(MasterDictionary, DescriptionsNameTheObjectsAndTheirEntries)
{
    const Reply oObj = Request(EC_MAILBOX_CMDID_COE_OBDESC, EC_MAILBOX_CMD_UPLOAD, 0x1018, 0, {}, 64);
    ASSERT_EQ(EC_E_NOERROR, oObj.dwResult);
    // Layout of an object description: index at 0, data type at 2, highest sub-index at 4, object
    // code at 5 (9 is a record), and the name from 6 to the end.
    EXPECT_EQ(0x1018, oObj.Word(0));
    EXPECT_EQ(0x0023, oObj.Word(2));
    EXPECT_EQ(4, oObj.aData[4]);
    EXPECT_EQ(9, oObj.aData[5]);
    EXPECT_EQ("Identity", oObj.Text(6));

    struct Case
    {
        EC_T_WORD   wIndex;
        EC_T_BYTE   bySub;
        EC_T_WORD   wType, wBits, wAccess;
        std::string oName;
    };
    // Access 0x0007 means readable in PREOP, SAFEOP and OP; 0x003F adds writing in the same three
    // states. The messages of 0x2004 are pairs from sub-index 4 on, code then count: sub-index 103
    // is 99 behind the first, 99 / 2 = 49 remainder 1, so the count of message 049. Sub-index 9 of
    // 0x8000 is a gap in the record: it is still described, with type, size and access 0 and a
    // name made from its number.
    const Case aCases[] = {
        {0x1018, 1, 0x0007, 32, 0x8007, "Vendor ID"},
        {0x1018, 0, 0x0005, 8, 0x0007, "Subindex 000"},
        {0x2002, 14, 0x0007, 32, 0x003F, "Counter Clear"},
        {0x2004, 4, 0x000A, 32, 0x0007, "Notification Message 000 - Code"},
        {0x2004, 103, 0x000A, 32, 0x0007, "Notification Message 049 - Count"},
        {0x2006, 16, 0x0007, 32, 0x0007, "CoE Write Read Last Second"},
        {0x2006, 65, 0x001B, 64, 0x003F, "Clear Counters"},
        {0x2010, 0, 0x001B, 64, 0x8007, "Debug Register"},
        {0x3000, 15, 0x0007, 32, 0x003F, "Requested Slave State"},
        {0x3000, 51, 0x0007, 32, 0x0007, "Process Data Output Size [Bit]"},
        {0x8000, 9, 0x0000, 0, 0x0000, "Subindex 009"},
        {0x8000, 34, 0x0006, 16, 0x0007, "Mailbox In Size"},
        {0x9000, 32, 0x0006, 16, 0x0007, "DL Status"},
        {0xA000, 2, 0x0006, 16, 0x003F, "AL Control"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.wIndex) + ":" + std::to_string(c.bySub));
        const Reply o = Request(EC_MAILBOX_CMDID_COE_ENTRYDESC, EC_MAILBOX_CMD_UPLOAD, c.wIndex, c.bySub, {}, 64);
        ASSERT_EQ(EC_E_NOERROR, o.dwResult);
        // Layout of an entry description: index at 0, sub-index at 2, type at 4, size in bits at
        // 6, access at 8, name from 10.
        EXPECT_EQ(c.wIndex, o.Word(0));
        EXPECT_EQ(c.bySub, o.aData[2]);
        EXPECT_EQ(c.wType, o.Word(4));
        EXPECT_EQ(c.wBits, o.Word(6));
        EXPECT_EQ(c.wAccess, o.Word(8));
        EXPECT_EQ(c.oName, o.Text(10));
    }
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET,
              Request(EC_MAILBOX_CMDID_COE_ENTRYDESC, EC_MAILBOX_CMD_UPLOAD, 0x1018, 5, {}, 64).dwResult);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_INDEX,
              Request(EC_MAILBOX_CMDID_COE_OBDESC, EC_MAILBOX_CMD_UPLOAD, 0x5000, 0, {}, 64).dwResult);
}

TEST_F(MasterDictionary, AReplyThatDoesNotFitIsRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        EC_T_DWORD dwCmdId;
        EC_T_WORD  wIndex;
        EC_T_DWORD dwBuf;
    };
    const Case aCases[] = {
        {EC_MAILBOX_CMDID_COE_ODLIST, 0, 11},           /* the five counts need 12 bytes */
        {EC_MAILBOX_CMDID_COE_ODLIST, 1, 1},            /* the list type alone needs 2 */
        {EC_MAILBOX_CMDID_COE_OBDESC, 0x1018, 8 + 7},   /* "Identity" needs 8 + 8 */
        {EC_MAILBOX_CMDID_COE_ENTRYDESC, 0x1018, 18},   /* "Vendor ID" needs 10 + 9 */
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dwCmdId);
        // Filled with a pattern and 16 bytes longer than the length announced, so a write on
        // either side of that limit would show.
        std::vector<EC_T_BYTE> aBuf(c.dwBuf + 16, 0xA5);
        EcMailboxCmd           oCmd{};
        oCmd.sIndex.index    = c.wIndex;
        // Only the entry description is after a particular sub-index; the list call takes its list
        // number from the index.
        oCmd.sIndex.subIndex = 1;
        oCmd.length          = c.dwBuf;
        oCmd.pbyData         = aBuf.data();
        // Called on the dictionary itself and not through the mailbox, so the test owns the buffer
        // and can look at every byte of it afterwards.
        const EC_T_DWORD dwRes = (c.dwCmdId == EC_MAILBOX_CMDID_COE_ODLIST)   ? pOd->GetObjDictList(&oCmd)
                                 : (c.dwCmdId == EC_MAILBOX_CMDID_COE_OBDESC) ? pOd->GetObjDescription(&oCmd)
                                                                              : pOd->GetEntryDescription(&oCmd);
        EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, dwRes);
        // The bytes within the announced length must be untouched as well: the size is checked
        // before the first write, and no half-filled reply is left behind.
        EXPECT_EQ(std::vector<EC_T_BYTE>(aBuf.size(), 0xA5), aBuf);
    }
}

TEST_F(MasterDictionary, ReadAndWriteStayWithinTheCallersBytes)
{
    /* a complete access into 5 bytes: refused, nothing written past them */
    std::vector<EC_T_BYTE> aBuf(32, 0xA5);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH,
              pOd->Read(0x1018, 0, 5, nullptr, (EC_T_WORD*)aBuf.data(), EC_TRUE));
    // Begins at 5, behind the caller's bytes; what a refused read does within them is not laid
    // down here.
    for (size_t i = 5; i < aBuf.size(); i++) {
        EXPECT_EQ(0xA5, aBuf[i]) << i;
    }
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, pOd->Read(0x2020, 14, 39, nullptr, (EC_T_WORD*)aBuf.data(), EC_FALSE));
    /* a 32-bit entry from 2 bytes: refused, the entry unchanged */
    EC_T_BYTE abyTwo[2] = {0x11, 0x22};
    // Written with force, because 0x1018 is read-only to a client: the refusal then comes from the
    // length and not from the access check.
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH,
              pOd->Write(0x1018, 2, sizeof(abyTwo), nullptr, (EC_T_WORD*)abyTwo, EC_FALSE, EC_TRUE));
    EXPECT_EQ(0x726F7571u, EC_T_DWORD(pOd->m_oIdentity.dwProductcode));
    /* computed objects check the size of what they are given */
    EC_T_BYTE by = 8;
    // One byte is offered where the entry is wider. Taking the full width would read past the
    // variable by.
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, pOd->ActiveWrite(0x2000, 0, 1, &by, EC_FALSE));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, pOd->ActiveWrite(0x2010, 0, 1, &by, EC_FALSE));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, pOd->ActiveRead(0x2001, 0, 3, aBuf.data(), EC_FALSE));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, pOd->ActiveWrite(0x3000, 15, 1, &by, EC_FALSE));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, pOd->ActiveWrite(0xA000, 2, 1, &by, EC_FALSE));
}

TEST_F(MasterDictionary, WriteAccessTable)
{
    const EC_T_WORD n      = N(C_wEl4132);
    const EC_T_WORD wUnused = (EC_T_WORD)(r.pMaster->m_wMaxBusSlaves - 1); /* a slave info object no scan filled */
    struct Case
    {
        EC_T_WORD              wIndex;
        EC_T_BYTE              bySub;
        std::vector<EC_T_BYTE> aData;
        EC_T_DWORD             dwClient; /* SDO download */
        EC_T_DWORD             dwForced; /* Write with force */
    };
    // Each row is tried both ways. A client's download has its length checked before its access,
    // so 0x1000 with three bytes fails on the length; the force path answers read-only for the
    // same row. A missing index has a different code on each path. 0x10002 shows that the whole
    // 32-bit value counts: its lower half alone would be the valid PREOP.
    const Case aCases[] = {
        /* what a client may write */
        {0x2000, 0, Le(eEcatState_PREOP, 4), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {0x2002, 14, Le(0x80, 4), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {0x10F3, 5, Le(0x0E, 2), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {0x10F3, 3, Le(0, 1), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {0x2004, 3, Le(1, 1), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0x3000 + n), 18, Le(1, 4), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0x3000 + n), 15, Le(eEcatState_PREOP, 4), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0x3000 + wUnused), 15, Le(eEcatState_OP, 4), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0xA000 + n), 2, Le(eEcatState_PREOP, 2), EC_E_NOERROR, EC_E_SDO_ABORTCODE_READONLY},
        /* what it may write, with values refused */
        {0x2000, 0, Le(3, 4), EC_E_SDO_ABORTCODE_GENERAL, EC_E_SDO_ABORTCODE_READONLY},
        {0x10F3, 3, Le(5, 1), EC_E_SDO_ABORTCODE_VALUE_RANGE, EC_E_SDO_ABORTCODE_READONLY},
        {0x10F3, 5, Le(0x1E, 2), EC_E_SDO_ABORTCODE_VALUE_RANGE, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0x3000 + n), 15, Le(0x10002, 4), EC_E_SDO_ABORTCODE_VALUE_RANGE, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0x3000 + n), 15, Le(7, 4), EC_E_INVALIDPARM, EC_E_SDO_ABORTCODE_READONLY},
        /* only the force path */
        {0x1018, 2, Le(0x1234, 4), EC_E_SDO_ABORTCODE_READONLY, EC_E_NOERROR},
        {0x1008, 0, {'Z', 'e', 'n', 't', 'r', 'e', 'l'}, EC_E_SDO_ABORTCODE_READONLY, EC_E_NOERROR},
        {0x2010, 0, Le(3, 8), EC_E_SDO_ABORTCODE_READONLY, EC_E_NOERROR},
        /* nobody */
        {0x1000, 0, Le(1, 4), EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_READONLY},
        {0x2001, 0, Le(1, 4), EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_READONLY},
        {0x2002, 7, Le(1, 4), EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0x3000 + n), 16, Le(1, 4), EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_READONLY},
        {(EC_T_WORD)(0xA000 + n), 1, Le(1, 2), EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_READONLY},
        {0xF020, 1, Le(1, 2), EC_E_SDO_ABORTCODE_READONLY, EC_E_SDO_ABORTCODE_READONLY},
        /* a length other than the entry's */
        {0x2000, 0, Le(2, 3), EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, EC_E_SDO_ABORTCODE_READONLY},
        {0x1000, 0, Le(2, 3), EC_E_SDO_ABORTCODE_DATA_LENGTH_NOT_MATCH, EC_E_SDO_ABORTCODE_READONLY}, /* before access */
        {0x5000, 0, Le(2, 4), EC_E_SDO_ABORTCODE_INDEX, EC_E_INVALIDINDEX},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.wIndex) + ":" + std::to_string(c.bySub));
        // Drops the request an earlier row may have left pending, which would turn a later write
        // to 0x2000 into EC_E_BUSY.
        r.pMaster->m_wStateChngReq = 0xFFFF;
        EXPECT_EQ(c.dwClient, Download(c.wIndex, c.bySub, c.aData));
        /* the force path: only for entries a client may not write (timer stopped, so no state allows it) */
        r.pMaster->m_bMasterTimerEnabled = EC_FALSE;
        // Write takes a pointer to non-const data, so each row is copied first.
        std::vector<EC_T_BYTE> aData     = c.aData;
        EXPECT_EQ(c.dwForced, pOd->Write(c.wIndex, c.bySub, (EC_T_DWORD)aData.size(), nullptr, (EC_T_WORD*)aData.data(),
                                         EC_FALSE, EC_TRUE));
        // Switched on again for the next row, whose client download would otherwise be refused as
        // read-only.
        r.pMaster->m_bMasterTimerEnabled = EC_TRUE;
    }
    // The client's write of this value was refused in the same row, so finding it here proves that
    // the forced one arrived.
    EXPECT_EQ(0x1234u, Upload(0x1018, 2).Dword());
    EXPECT_EQ(3u, r.pMaster->GetLogParms()->dwLogLevel);
}

TEST_F(MasterDictionary, TheStateCommandRequestsAStateOnce)
{
    // 0xFFFF marks that no request is pending.
    r.pMaster->m_wStateChngReq = 0xFFFF;
    EXPECT_EQ(EC_E_NOERROR, Download(0x2000, 0, Le(eEcatState_PREOP, 4))); /* already there */
    // The master is in PREOP already, so the command succeeds without leaving a request.
    EXPECT_EQ(0xFFFF, r.pMaster->m_wStateChngReq);
    EXPECT_EQ(EC_E_NOERROR, Download(0x2000, 0, Le(eEcatState_OP, 4)));
    EXPECT_EQ((EC_T_WORD)eEcatState_OP, r.pMaster->m_wStateChngReq);
    // OP is still waiting, as no job has run to take it up; a second request is refused and does
    // not replace the first.
    EXPECT_EQ(EC_E_BUSY, Download(0x2000, 0, Le(eEcatState_SAFEOP, 4)));
    /* with the timer stopped no client writes at all */
    r.pMaster->m_wStateChngReq       = 0xFFFF;
    r.pMaster->m_bMasterTimerEnabled = EC_FALSE;
    EXPECT_EQ(EC_E_SDO_ABORTCODE_READONLY, Download(0x2000, 0, Le(eEcatState_OP, 4)));
    EXPECT_EQ(EC_E_SDO_ABORTCODE_READONLY, Download(0x2002, 14, Le(1, 4)));
    /* nor through a complete access, which would pass the entry's access check by */
    EXPECT_EQ(EC_E_SDO_ABORTCODE_ACCESS,
              Request(EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_DOWNLOAD, (EC_T_WORD)(0xA000 + N(C_wEl4132)), 2,
                      Le(eEcatState_INIT, 2), 0, true)
                  .dwResult);
    // INIT never reached the slave: its requested state is still the old one.
    EXPECT_EQ((EC_T_WORD)eEcatState_PREOP, r.Slave(C_wEl4132)->m_wReqStateMachDevState);
    r.pMaster->m_bMasterTimerEnabled = EC_TRUE;
}

TEST_F(MasterDictionary, TheHistoryAndCountersAreReadAndAcknowledgedAsStored)
{
    /* two stored messages, as the history keeps them */
    for (EC_T_BYTE i = 0; i < 2; i++) {
        // Slot i is read at sub-index 6 + i, so the two messages are sub-indexes 6 and 7.
        pOd->m_aDiagMessages[i].wMessageLength = 16;
        memset(pOd->m_aDiagMessages[i].pMessage, 0x40 + i, 16);
    }
    // Set by hand as the history would leave it: five fixed entries plus two messages make 7, and
    // the newest message is named by its sub-index, not by its slot. The object description's
    // highest sub-index has to be kept equal to it.
    pOd->m_oObj10F3.wSubIndex0        = 7;
    pOd->m_oObj10F3.byNewestMessage   = 7;
    pOd->m_oObj10F3.byNewDiagMessages = 1;
    pOd->m_pEntry0x10F3->oObjDesc.byMaxSubIndex = 7;
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, Upload(0x10F3, 8).dwResult);
    // The order of the reads matters: the older message comes first, since reading the newest
    // resets the flag checked next.
    EXPECT_EQ(std::vector<EC_T_BYTE>(16, 0x40), Upload(0x10F3, 6).aData);
    EXPECT_EQ(1u, Upload(0x10F3, 4).Dword()); /* reading an older message leaves the flag */
    const Reply oDesc = Request(EC_MAILBOX_CMDID_COE_ENTRYDESC, EC_MAILBOX_CMD_UPLOAD, 0x10F3, 7, {}, 64);
    // Follows the stored length of the message: 16 bytes * 8 = 128 bits.
    EXPECT_EQ(128u, oDesc.Word(6));
    EXPECT_EQ("Diagnosis Message", oDesc.Text(10));
    EXPECT_EQ(std::vector<EC_T_BYTE>(16, 0x41), Upload(0x10F3, 7).aData);
    EXPECT_EQ(0u, Upload(0x10F3, 4).Dword()); /* the newest read */
    EXPECT_EQ(EC_E_NOERROR, Download(0x10F3, 3, {7}));
    EXPECT_EQ(7u, Upload(0x10F3, 3).aData[0]);
    EXPECT_EQ(EC_E_NOERROR, Download(0x10F3, 3, {0})); /* clears */
    // Only the five fixed entries are left, and with them sub-index 6 is gone.
    EXPECT_EQ(5u, Upload(0x10F3, 0).aData[0]);
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, Upload(0x10F3, 6).dwResult);

    // The pair appears as sub-index 4 for the code and 5 for the count, so one message makes the
    // highest sub-index 3 + 2 * 1 = 5.
    pOd->m_aNotifyMessages[0]  = {0x10001, 3};
    pOd->m_oObj2004.byMessageCount = 1;
    pOd->m_oObj2004.wSubIndex0 = 5;
    EXPECT_EQ(0x10001u, Upload(0x2004, 4).Dword());
    EXPECT_EQ(3u, Upload(0x2004, 5).Dword());
    EXPECT_EQ(EC_E_SDO_ABORTCODE_OFFSET, Upload(0x2004, 6).dwResult);
    EXPECT_EQ(EC_E_NOERROR, Download(0x2004, 3, {0}));
    // Writing 0 is accepted and clears nothing; writing 1 does. In 0x10F3 above it is the 0 that
    // clears.
    EXPECT_EQ(3u, Upload(0x2004, 5).Dword());
    EXPECT_EQ(EC_E_NOERROR, Download(0x2004, 3, {1}));
    EXPECT_EQ(0u, Upload(0x2004, 5).Dword());
    EXPECT_EQ(0u, Upload(0x2004, 2).aData[0]);
}

TEST_F(MasterDictionary, AConfiguredSlaveAddedAgainKeepsItsPlaceInTheAddressList)
{
    const EC_T_BYTE byCount = Upload(0xF020, 0).aData[0];
    // The slave is in the list since the configuration, and two more calls for the same place must
    // overwrite it and not append.
    pOd->AddConfiguredSlave(0, r.pMaster->m_ppEcSlave[0]);
    pOd->AddConfiguredSlave(0, r.pMaster->m_ppEcSlave[0]);
    EXPECT_EQ(byCount, Upload(0xF020, 0).aData[0]);
    EXPECT_EQ(byCount, pOd->GetObjectHandle(0xF020)->oObjDesc.byMaxSubIndex);
    /* slave 255 opens the second list */
    if (r.pMaster->m_wMaxBusSlaves > 255) {
        pOd->AddConfiguredSlave(255, r.pMaster->m_ppEcSlave[0]);
        EXPECT_EQ(1u, Upload(0xF021, 0).aData[0]);
        EXPECT_EQ(r.pMaster->m_ppEcSlave[0]->GetCfgFixedAddr(), Upload(0xF021, 1).Word());
    }
}

TEST_F(MasterDictionary, ANameAndIdentitySetByTheFeatureFieldComeBackInItsCopy)
{
    EC_T_MEMORY_LOGGER*        pMLog = r.pMaster->GetMemLog();
    // GetFeatureField hands out a copy that belongs to the caller, who gives it back with
    // FreeFeatureField and the same memory logger.
    EC_T_INTFEATUREFIELD_DESC* pCopy = r.pMaster->GetFeatureField();
    ASSERT_NE(nullptr, pCopy);
    char szName[] = "Line 7 master";
    CZentrel::FreeFeatureField(pCopy, pMLog);
    pCopy = r.pMaster->GetFeatureField();
    ASSERT_NE(nullptr, pCopy);
    // The old name is released with its own size before the pointer is replaced. The new one comes
    // from the same logger, because FreeFeatureField releases it later by pointer and
    // wDevicenameSize.
    EcCfgFree(pMLog, pCopy->szDevicename, pCopy->wDevicenameSize);
    pCopy->szDevicename    = (EC_T_CHAR*)EcCfgAlloc(pMLog, sizeof(szName));
    // Includes the terminator: 13 characters + 1 = 14.
    pCopy->wDevicenameSize = sizeof(szName);
    memcpy(pCopy->szDevicename, szName, sizeof(szName));
    pCopy->dwSerialnumber = 77;
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SetFeatureField(pCopy));
    // Released before the uploads, so the values they return must come from the master's own
    // storage and not from this copy.
    CZentrel::FreeFeatureField(pCopy, pMLog);
    EXPECT_EQ(szName, Upload(0x1008, 0).Text());
    EXPECT_EQ(77u, Upload(0x1018, 4).Dword());
    pCopy = r.pMaster->GetFeatureField();
    ASSERT_NE(nullptr, pCopy);
    EXPECT_STREQ(szName, pCopy->szDevicename);
    // A field that was not changed comes through the round trip as it was.
    EXPECT_STREQ("V3.0.1.12", pCopy->szSoftwareversion);
    EXPECT_EQ(77u, pCopy->dwSerialnumber);
    CZentrel::FreeFeatureField(pCopy, pMLog);
}

TEST_F(MasterDictionary, TheIdentityBelongsToItsOwnMaster)
{
    // A second dictionary for the same master and device. Forcing a vendor id into it must leave
    // the one the mailbox reaches as it was, so the identity cannot be shared between instances.
    CEcSdoServ oOther(r.pMaster, r.pDevice);
    ASSERT_EQ(EC_E_NOERROR, oOther.InitInstance(0));
    EC_T_BYTE aby[4] = {9, 0, 0, 0};
    ASSERT_EQ(EC_E_NOERROR, oOther.Write(0x1018, 1, 4, nullptr, (EC_T_WORD*)aby, EC_FALSE, EC_TRUE));
    EXPECT_EQ(9u, EC_T_DWORD(oOther.m_oIdentity.dwVendorID));
    EXPECT_EQ(0x564Cu, Upload(0x1018, 1).Dword());
}

TEST_F(MasterDictionary, TheDictionaryHasItsLayoutForEveryNumberOfSlaves)
{
    struct Case
    {
        EC_T_WORD wSlaves;
        bool      bSecondList;
    };
    // The edges of the address lists: no slave and no list, one slave, one list exactly full, and
    // one slave more than it holds.
    const Case aCases[] = {{0, false}, {1, false}, {255, false}, {256, true}};
    EC_T_MEMORY_LOGGER* pMLog   = r.pDevice->GetMemLog();
    // Taken before the first dictionary is built, as the mark to which each round has to return.
    const EC_T_DWORD    dwUsage = pMLog->nCurrUsage;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wSlaves);
        {
            // Lives in its own block, so that it is destroyed before the memory check after it.
            CEcSdoServ oOd(r.pMaster, r.pDevice);
            ASSERT_EQ(EC_E_NOERROR, oOd.InitInstance(c.wSlaves));
            const EC_T_DWORD K = (c.wSlaves + 254u) / 255u;
            // The 20 fixed objects of the object list count and two it leaves out, 0x0800 at the
            // start and 0xFFFF at the end, make 22. For 256 slaves: 4 * 256 + 2 * 2 + 22 = 1050.
            EXPECT_EQ(4u * c.wSlaves + 2 * K + 22, oOd.m_dwNumAllocObjectDict);
            EXPECT_EQ(0x0800, oOd.m_pObjectDict[0].wIndex);
            EXPECT_EQ(0xFFFF, oOd.m_pObjectDict[oOd.m_dwNumAllocObjectDict - 1].wIndex);
            EXPECT_NE(nullptr, oOd.GetObjectHandle(0xF000));
            EXPECT_EQ(c.wSlaves > 0, oOd.GetObjectHandle(0xF020) != nullptr);
            EXPECT_EQ(c.bSecondList, oOd.GetObjectHandle(0xF041) != nullptr);
            EXPECT_EQ(nullptr, oOd.GetObjectHandle((EC_T_WORD)(0x3000 + c.wSlaves)));
            // A directory is built once; a second call is refused and must not allocate anything
            // either, or the usage below would differ.
            EXPECT_EQ(EC_E_INVALIDSTATE, oOd.InitObjectDir(c.wSlaves));
        }
        // Back at the mark: the destructor has released all that InitInstance took.
        EXPECT_EQ(dwUsage, pMLog->nCurrUsage);
    }
}

TEST_F(MasterDictionary, EscErrorCountersLandInTheSlaveInfoObjectAndACleanEmptiesIt)
{
    const EC_T_WORD        n = N(C_wEl4132);
    std::vector<EC_T_BYTE> aReg(20);
    for (size_t i = 0; i < aReg.size(); i++) {
        // Each byte holds its position plus one, so a value in the object tells which register
        // byte it came from.
        aReg[i] = (EC_T_BYTE)(i + 1);
    }
    pOd->UpdateErrorCounter(n, aReg.data());
    pOd->UpdateErrorCounter(r.pMaster->m_wMaxBusSlaves, aReg.data()); /* beyond the objects: ignored */
    const EC_T_WORD i3000 = (EC_T_WORD)(0x3000 + n);
    // RX errors are two bytes a port, lowest first: port 0 takes bytes 0 and 1, hence 0x0201, and
    // port 3 takes bytes 6 and 7. The counters checked after them are one byte each, so sub-index
    // 28 shows byte 8 as 9 and sub-index 38 the last byte as 20.
    EXPECT_EQ(0x0201, Upload(i3000, 24).Word()); /* RX errors port 0 */
    EXPECT_EQ(0x0807, Upload(i3000, 27).Word()); /* port 3 */
    EXPECT_EQ(9, Upload(i3000, 28).aData[0]);    /* forwarded RX errors port 0 */
    EXPECT_EQ(13, Upload(i3000, 32).aData[0]);   /* processing unit */
    EXPECT_EQ(14, Upload(i3000, 33).aData[0]);   /* PDI */
    EXPECT_EQ(17, Upload(i3000, 35).aData[0]);   /* lost links port 0 */
    EXPECT_EQ(20, Upload(i3000, 38).aData[0]);   /* port 3 */

    // Set first, so that the missing bit after the clean is the work of CleanSlaves.
    pOd->EntrySet_BusScanMatch(EC_TRUE);
    // The argument is a number of slaves and not an index: n + 1 is needed to include the slave at
    // n.
    pOd->CleanSlaves((EC_T_WORD)(n + 1));
    EXPECT_FALSE(Upload(0x2001, 0).Dword() & EC_MASTER_SUMMARY_BUS_MATCH);
    EXPECT_EQ(0u, Upload(i3000, 1).Dword());
    EXPECT_EQ(0, Upload(i3000, 24).Word());
    // The object is emptied but keeps its structure; sub-index 0 still names the highest entry.
    EXPECT_EQ(51, Upload(i3000, 0).aData[0]);
}

TEST_F(MasterDictionary, ClearingInAcknowledgeModeKeepsTheUnacknowledgedMessagesInOrder)
{
    /* a full ring whose newest message is in slot 1 (sub-index 7): the oldest is slot 2 */
    for (EC_T_DWORD i = 0; i < EC_DIAG_MAX_MESSAGES; i++) {
        pOd->m_aDiagMessages[i].wMessageLength = 16;
        // Each message carries its slot number, which shows after the clear where it came from.
        pOd->m_aDiagMessages[i].pMessage[0]    = (EC_T_BYTE)i;
    }
    // Sub-index 205 is 5 fixed entries plus 200 slots. The ring has wrapped, so slots run in age
    // from 2 up to 199 and then 0 and 1.
    pOd->m_oObj10F3.wSubIndex0         = 205;
    pOd->m_oObj10F3.byNewestMessage    = 7;
    pOd->m_oObj10F3.byNewDiagMessages  = 1;
    // 0x10 turns on the acknowledge mode; without it a clear would not have to keep the messages
    // nobody acknowledged.
    pOd->m_oObj10F3.wFlags             = 0x10;
    pOd->m_oObj10F3.byNewestAckMessage = 204; /* slot 198 and before acknowledged */
    pOd->ClearMessageHistory();
    /* slots 199, 0 and 1 stay, oldest first */
    EXPECT_EQ(8u, EC_T_DWORD(pOd->m_oObj10F3.wSubIndex0));
    EXPECT_EQ(8u, EC_T_DWORD(pOd->m_oObj10F3.byNewestMessage));
    EXPECT_EQ(8, pOd->m_pEntry0x10F3->oObjDesc.byMaxSubIndex);
    EXPECT_EQ(199, pOd->m_aDiagMessages[0].pMessage[0]);
    EXPECT_EQ(0, pOd->m_aDiagMessages[1].pMessage[0]);
    EXPECT_EQ(1, pOd->m_aDiagMessages[2].pMessage[0]);
    // The slot behind the kept messages counts as empty by its length.
    EXPECT_EQ(0, pOd->m_aDiagMessages[3].wMessageLength);
    /* every buffer is still owned once */
    std::vector<EC_T_BYTE*> apBuf;
    // Compacting has to exchange the buffers between the slots. Copying a pointer over another
    // would leave two slots with the same buffer and lose one, so the sorted pointers must hold no
    // duplicate.
    for (const EC_T_DIAGMSGHANDLE& o : pOd->m_aDiagMessages) {
        apBuf.push_back(o.pMessage);
    }
    std::sort(apBuf.begin(), apBuf.end());
    EXPECT_EQ(apBuf.end(), std::unique(apBuf.begin(), apBuf.end()));
}
