/*
 * Statistics: bytes per cycle and per second into the bus-load object, the
 * mailbox second and its clear bits, and the ESC error counters collected
 * from the slaves of the mirrored segment (set through its register faults)
 * and cleared there.
 */
#include "NetworkRig.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcSdoServ.h"
#include "SimEniNetwork.h"

#include <numeric>

namespace {

const EC_T_WORD C_wFirstStation = 1001; /* the embedded ENI's slaves have 1001 to 1008 in bus order */
const EC_T_WORD C_wNumSlaves    = 8;

/* the ESC error counter datagrams (registers 0x0300 to 0x0313) among those sent since frame nFrom */
std::vector<Dgram> ErrorCounterDgrams(const NetworkRig& r, size_t nFrom)
{
    std::vector<Dgram> aOut;
    for (const Dgram& d : r.Sent(true, nFrom)) {
        // Address and length together pick out the block: 20 bytes from 0x0300 end at 0x0313. The
        // command is not checked, so the same filter finds the reads of a collection and the
        // writes of a clear.
        if ((d.wAdo == 0x0300) && (d.aData.size() == 20)) {
            aOut.push_back(d);
        }
    }
    return aOut;
}

} // namespace

TEST(MasterStatistics, BusLoadClosesEachCycleIntoTheDictionary)
{
    // No bus is attached here: the test sets state and counters by hand and calls the closing
    // methods itself, so each figure follows from the numbers below alone.
    MasterConfig oCfg;
    CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
    const EC_T_OBJ2200& oLoad = oMaster.m_pSDOService->m_oBusLoad;

    /* in INIT the count is only reset */
    oMaster.m_eCurMasterLogicalState = EC_MASTER_STATE_INIT;
    // These 500 bytes must vanish without a trace. If they reached the maximum, the 1200 expected
    // further down would still hide it, so it is checked for 0 right here.
    oMaster.m_dwBytesPerCycleCnt     = 500;
    oMaster.BusLoadMeaCycleComplete();
    EXPECT_EQ(0u, oMaster.m_dwBytesPerCycleCnt);
    EXPECT_EQ(0u, EC_T_DWORD(oLoad.dwBytesPerCycleAct));
    EXPECT_EQ(0u, EC_T_DWORD(oLoad.dwBytesPerCycleMax));

    oMaster.m_eCurMasterLogicalState = EC_MASTER_STATE_PREOP;
    // The largest value stands in the middle and the smallest at the end, so a maximum that merely
    // followed the last cycle would show up as 800. The minimum must come from a real cycle and
    // not stay at its initial 0.
    for (EC_T_DWORD dwBytes : {1000u, 1200u, 800u}) {
        oMaster.m_dwBytesPerCycleCnt = dwBytes;
        oMaster.BusLoadMeaCycleComplete();
    }
    EXPECT_EQ(6u, EC_T_WORD(oLoad.wSubIndex0));
    EXPECT_EQ(800u, EC_T_DWORD(oLoad.dwBytesPerCycleAct));
    EXPECT_EQ(800u, EC_T_DWORD(oLoad.dwBytesPerCycleMin));
    EXPECT_EQ(1200u, EC_T_DWORD(oLoad.dwBytesPerCycleMax));

    // The first closed second sets actual, minimum and maximum alike.
    oMaster.m_dwBytesPerSecondCnt = 40000;
    oMaster.MasterInfoSecondComplete();
    EXPECT_EQ(40000u, EC_T_DWORD(oLoad.dwBytesPerSecondAct));
    EXPECT_EQ(40000u, EC_T_DWORD(oLoad.dwBytesPerSecondMin));
    EXPECT_EQ(40000u, EC_T_DWORD(oLoad.dwBytesPerSecondMax));
}

TEST(MasterStatistics, BusLoadPerCycleIsWhatWentOnTheWire)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    r.Request(eEcatState_OP);
    r.Drive(3000);
    ASSERT_EQ(eEcatState_OP, r.pMaster->m_wCurMasterDeviceState);
    r.Jobs(5);
    const EC_T_OBJ2200& oLoad = r.pMaster->m_pSDOService->m_oBusLoad;

    /* every byte sent between two closes is in the cycle closed at the second */
    for (int nCycle = 0; nCycle < 20; nCycle++) {
        /* something acyclic now and then, so that cycles differ */
        if ((nCycle % 5) == 0) {
            // Period 0 asks for one collection of the error counters, whose extra reads make some
            // cycles longer. The strict minimum below maximum check after the loop depends on
            // this.
            ASSERT_EQ(EC_E_NOERROR, r.pMaster->SetSlaveStatisticsPeriod(0));
        }
        // The cycle is closed somewhere inside the job, so bytes may already be counted before it
        // and others are counted after the close.
        EC_T_DWORD dwBefore = r.pMaster->m_dwBytesPerCycleCnt;
        size_t     nFrom    = r.pTap->m_aSent.size();
        r.Job();
        EC_T_DWORD dwOnWire = 0;
        for (size_t n = nFrom; n < r.pTap->m_aSent.size(); n++) {
            dwOnWire += (EC_T_DWORD)r.pTap->m_aSent[n].size();
        }
        // With 100 bytes counted before, 300 sent up to the close and 50 after it, the closed
        // cycle holds 400 and the counter 50: 400 - 100 + 50 gives the 350 on the wire. This holds
        // only with exactly one close per job.
        EXPECT_EQ(dwOnWire, EC_T_DWORD(oLoad.dwBytesPerCycleAct) - dwBefore + r.pMaster->m_dwBytesPerCycleCnt) << nCycle;
        EXPECT_EQ(r.pMaster->m_dwBytesPerCycleAct, EC_T_DWORD(oLoad.dwBytesPerCycleAct));
        EXPECT_LE(EC_T_DWORD(oLoad.dwBytesPerCycleMin), EC_T_DWORD(oLoad.dwBytesPerCycleAct));
        EXPECT_GE(EC_T_DWORD(oLoad.dwBytesPerCycleMax), EC_T_DWORD(oLoad.dwBytesPerCycleAct));
    }
    EXPECT_LT(EC_T_DWORD(oLoad.dwBytesPerCycleMin), EC_T_DWORD(oLoad.dwBytesPerCycleMax));
    /* a second in OP carries a thousand cycles */
    r.Jobs(2000);
    // The bounds use the extremes of all cycles so far. The upper one allows one cycle more, as
    // the second may close on either side of a cycle.
    EXPECT_GE(EC_T_DWORD(oLoad.dwBytesPerSecondAct), 1000u * EC_T_DWORD(oLoad.dwBytesPerCycleMin));
    EXPECT_LE(EC_T_DWORD(oLoad.dwBytesPerSecondAct), 1001u * EC_T_DWORD(oLoad.dwBytesPerCycleMax));
}

TEST(MasterStatistics, MailboxSecondAndClearBits)
{
    MasterConfig oCfg;
    CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
    oMaster.m_eCurMasterLogicalState = EC_MASTER_STATE_PREOP;
    for (EC_T_DWORD dwEntry = 0; dwEntry < eMbxStatistics_Count; dwEntry++) {
        EC_T_STATISTIC_TRANSFER_DUPLEX& s = oMaster.m_MailboxStatistics[dwEntry];
        s.Read.Cnt.dwTotal = s.Read.Bytes.dwTotal = s.Write.Cnt.dwTotal = s.Write.Bytes.dwTotal = 100;
        // Four different values, so that a mix-up of read and write or of count and bytes shows.
        // The totals of 100 are not touched by closing the second.
        oMaster.m_MailboxStatisticsCur[dwEntry] = {{1, 2}, {3, 4}};
    }
    oMaster.MasterInfoSecondComplete();
    const EC_T_STATISTIC_TRANSFER_DUPLEX& oCoe = oMaster.m_MailboxStatistics[eMbxStatistics_CoE];
    EXPECT_EQ(1u, oCoe.Read.Cnt.dwLast);
    EXPECT_EQ(2u, oCoe.Read.Bytes.dwLast);
    EXPECT_EQ(3u, oCoe.Write.Cnt.dwLast);
    EXPECT_EQ(4u, oCoe.Write.Bytes.dwLast);
    EXPECT_EQ(0u, oMaster.m_MailboxStatisticsCur[eMbxStatistics_CoE].Read.dwCnt);

    // Each entry has eight bits, the low four for reading and the high four for writing. Bits 8 to
    // 11 are therefore the read values of the second entry, CoE; its write values and the AoE
    // entry must stay.
    oMaster.ClearMailboxStatisticsCounters(0x0000000000000F00ull);
    EXPECT_EQ(0u, oCoe.Read.Cnt.dwTotal);
    EXPECT_EQ(0u, oCoe.Read.Cnt.dwLast);
    EXPECT_EQ(0u, oCoe.Read.Bytes.dwTotal);
    EXPECT_EQ(0u, oCoe.Read.Bytes.dwLast);
    EXPECT_EQ(100u, oCoe.Write.Cnt.dwTotal);
    EXPECT_EQ(3u, oCoe.Write.Cnt.dwLast);
    EXPECT_EQ(100u, oMaster.m_MailboxStatistics[eMbxStatistics_AoE].Read.Cnt.dwTotal);
    /* the top bit is the last value of the eighth entry */
    oMaster.ClearMailboxStatisticsCounters(0x8000000000000000ull);
    // Bit 63 is 7 * 8 + 7, so only the last write byte count goes and the total beside it stays.
    EXPECT_EQ(0u, oMaster.m_MailboxStatistics[eMbxStatistics_S2S].Write.Bytes.dwLast);
    EXPECT_EQ(100u, oMaster.m_MailboxStatistics[eMbxStatistics_S2S].Write.Bytes.dwTotal);
}

TEST(MasterStatistics, EscErrorCountersAreCollectedFromEverySlaveOnce)
{
    const std::vector<uint8_t> aCounters = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11, 0x12,
                                            0x13, 0x14, 0x21, 0x22, 0x00, 0x00, 0x31, 0x32, 0x33, 0x34};
    MasterOnBusOptions oOptions;
    oOptions.fnVary = [&aCounters](SimEniNetwork& n) {
        SimRegisterFault oFault;
        oFault.wAddr    = 0x0300;
        oFault.wLen     = 20;
        oFault.aReadsAs = aCounters;
        // Index 2 counts from zero in bus order, so this is station 1003, looked up below as
        // C_wFirstStation + 2.
        n.FaultRegister(2, oFault);
    };
    NetworkRig r(oOptions);
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    size_t nFrom = r.pTap->m_aSent.size();
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SetSlaveStatisticsPeriod(0));
    // Far more jobs than the eight reads need, so a collection that failed to stop would give too
    // many datagrams.
    r.Jobs(30);

    /* one read per bus slave, one per master-timer call, then the collection stops */
    std::vector<Dgram> aReads = ErrorCounterDgrams(r, nFrom);
    ASSERT_EQ(C_wNumSlaves, aReads.size());
    for (EC_T_WORD wIdx = 0; wIdx < C_wNumSlaves; wIdx++) {
        EXPECT_EQ(EC_CMD_TYPE_FPRD, aReads[wIdx].byCmd);
        EXPECT_EQ(C_wFirstStation + wIdx, aReads[wIdx].wAdp);
        if (wIdx > 0) {
            EXPECT_GT(aReads[wIdx].nFrame, aReads[wIdx - 1].nFrame);
        }
    }
    CEcBusSlave* pBusSlave = nullptr;
    ASSERT_TRUE(r.pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(C_wFirstStation + 2, pBusSlave));
    EC_T_SLVSTATISTICS_DESC oStat;
    ASSERT_EQ(EC_E_NOERROR, pBusSlave->GetStatisticCounters(&oStat));
    // Words are read low byte first: bytes 0x01 and 0x02 give 0x0201. The last forwarded error
    // counter is byte 11 of the block, and the last lost link counter is byte 19.
    EXPECT_EQ(0x0201, oStat.wRxErrorCounter[0]);
    EXPECT_EQ(0x0807, oStat.wRxErrorCounter[3]);
    EXPECT_EQ(0x14, oStat.byFwdRxErrorCounter[3]);
    EXPECT_EQ(0x21, oStat.byEcatProcUnitErrorCounter);
    EXPECT_EQ(0x22, oStat.byPDIErrorCounter);
    EXPECT_EQ(0x34, oStat.byLostLinkCounter[3]);
    CEcBusSlave* pOther = nullptr;
    ASSERT_TRUE(r.pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(C_wFirstStation + 3, pOther));
    ASSERT_EQ(EC_E_NOERROR, pOther->GetStatisticCounters(&oStat));
    // oStat still held the values of station 1003, so a 0 shows that it was filled anew and that
    // the counters were not credited to the neighbour.
    EXPECT_EQ(0, oStat.wRxErrorCounter[0]);

    /* a period reads them again after it has elapsed */
    nFrom = r.pTap->m_aSent.size();
    // The first collection starts at once and is done within 40 jobs. The second falls due after
    // 50, so 70 jobs show exactly two.
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->SetSlaveStatisticsPeriod(50));
    r.Jobs(40);
    EXPECT_EQ(C_wNumSlaves, ErrorCounterDgrams(r, nFrom).size());
    r.Jobs(30);
    EXPECT_EQ(2u * C_wNumSlaves, ErrorCounterDgrams(r, nFrom).size());
}

TEST(MasterStatistics, ClearSlaveStatisticsInTheMasterAndOnTheBus)
{
    NetworkRig r;
    ASSERT_EQ(EC_E_NOERROR, r.dwScanResult);
    CEcBusSlave* pBusSlave = nullptr;
    ASSERT_TRUE(r.pMaster->m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(C_wFirstStation + 1, pBusSlave));
    pBusSlave->m_wRxErrCounter[0] = 7;

    size_t nFrom = r.pTap->m_aSent.size();
    // The master's own copy is cleared within the call, before any job has run; the write to the
    // slave goes out with the later jobs.
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->ClearSlaveStatistics(1));
    EXPECT_EQ(0u, pBusSlave->m_wRxErrCounter[0]);
    // An unknown slave is refused and queues nothing, which the count of two datagrams below
    // confirms.
    EXPECT_EQ(EC_E_NOTFOUND, r.pMaster->ClearSlaveStatistics(200));
    pBusSlave->m_wRxErrCounter[0] = 7;
    // This value addresses all slaves: a single broadcast write replaces one write per slave.
    ASSERT_EQ(EC_E_NOERROR, r.pMaster->ClearSlaveStatistics(0xFFFFFFFF));
    EXPECT_EQ(0u, pBusSlave->m_wRxErrCounter[0]);
    r.Jobs(2);
    std::vector<Dgram> aClears = ErrorCounterDgrams(r, nFrom);
    const std::vector<EC_T_BYTE> aZeros(20, 0);
    ASSERT_EQ(2u, aClears.size());
    EXPECT_EQ((Dgram{EC_CMD_TYPE_FPWR, (EC_T_WORD)(C_wFirstStation + 1), 0x0300, aZeros}), aClears[0]);
    EXPECT_EQ((Dgram{EC_CMD_TYPE_BWR, 0, 0x0300, aZeros}), aClears[1]);
}
