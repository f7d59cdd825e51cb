/* The cyclic working counters while the master changes the network's state on the mirrored bus of the embedded
 * ENI: the expected counts follow each slave up and down, and their errors are held back during a change and
 * reported after it */
#include "MasterSmRig.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "SimSlave.h"

namespace {

const EC_T_WORD C_wInit   = 1;
const EC_T_WORD C_wPreop  = 2;
const EC_T_WORD C_wSafeop = 4;
const EC_T_WORD C_wOp     = 8;

/* the first cyclic datagram with that command */
const EcCycCmdConfigDesc* CycCmd(const CZentrel& m, EC_T_BYTE byCmd)
{
    const CYCLIC_ENTRY_MGMT_DESC& oEntry = m.m_aCyclicEntryMgmtDesc[0];
    for (EC_T_WORD i = 0; i < oEntry.wTotalNumCmds; i++) {
        if (EcCmdHdrGetCmd(&oEntry.apEcAllCycCmdConfigDesc[i]->EcCmdHeader) == byCmd) {
            return oEntry.apEcAllCycCmdConfigDesc[i];
        }
    }
    return nullptr;
}

/* the increments of the slaves whose state machine stands in at least wState */
EC_T_WORD CountedFrom(const CZentrel& m, const EcCycCmdConfigDesc* pCmd, EC_T_WORD wState)
{
    EC_T_WORD wSum = 0;
    for (EC_T_DWORD i = 0; i < m.m_nCfgSlaveCount; i++) {
        if (m.m_ppEcSlave[i]->m_wCurrStateMachDevState >= wState) {
            wSum = (EC_T_WORD)(wSum + GetCycCmdWkcIncrement(m.m_ppEcSlave[i], pCmd));
        }
    }
    return wSum;
}

/* the embedded ENI's master, scanned, with its slaves' state machines one per master-timer call */
struct OneSlavePerCall : BusMaster
{
    explicit OneSlavePerCall(const MasterOnBusOptions& o) : BusMaster(o)
    {
        EXPECT_EQ(EC_E_NOERROR, dwApplyResult);
        EXPECT_EQ(EC_E_NOERROR, ScanBus());
        pMaster->m_wMaxSlavesProcessedPerCycle = 1;
    }
};

MasterOnBusOptions AutoAdjusted()
{
    MasterOnBusOptions o;
    o.fnFeatures = [](EC_T_INTFEATUREFIELD_DESC& f) { f.bAutoAdjustCycCmdWkc = EC_TRUE; };
    return o;
}

} // namespace

TEST(MasterCycWkc, ExpectedWorkingCountersFollowEachSlaveUpAndDown)
{
    OneSlavePerCall r(AutoAdjusted());
    CZentrel&       m = *r.pMaster;
    const EcCycCmdConfigDesc* apData[] = {CycCmd(m, EC_CMD_TYPE_LWR), CycCmd(m, EC_CMD_TYPE_LRD)};
    const EcCycCmdConfigDesc* pAlRead  = CycCmd(m, EC_CMD_TYPE_BRD);
    ASSERT_TRUE((apData[0] != nullptr) && (apData[1] != nullptr) && (pAlRead != nullptr));

    /* in PREOP no slave exchanges process data, every slave answers the AL status read */
    r.Request(C_wPreop);
    ASSERT_EQ(C_wPreop, m.m_wCurMasterDeviceState);
    for (const EcCycCmdConfigDesc* pCmd : apData) {
        EXPECT_EQ(0, pCmd->wExpectedWkc);
    }
    EXPECT_EQ(m.m_nCfgSlaveCount, pAlRead->wExpectedWkc);

    /* on the way up a slave counts once it has reached SAFEOP, slave by slave */
    m.RequestMasterSmState(C_wOp);
    std::vector<EC_T_WORD> aSeen;
    StepUntilStable(m, [&]() {
        r.Job();
        for (const EcCycCmdConfigDesc* pCmd : apData) {
            EXPECT_EQ(CountedFrom(m, pCmd, C_wSafeop), pCmd->wExpectedWkc);
        }
        if (aSeen.empty() || (aSeen.back() != apData[0]->wExpectedWkc)) {
            aSeen.push_back(apData[0]->wExpectedWkc);
        }
    });
    ASSERT_EQ(C_wOp, m.m_wCurMasterDeviceState);
    EXPECT_EQ(apData[0]->wConfiguredWkc + 1u, aSeen.size()) << "one slave at a time";
    r.Jobs(2);
    for (const EcCycCmdConfigDesc* pCmd : apData) {
        EXPECT_EQ(pCmd->wConfiguredWkc, pCmd->wExpectedWkc);
        EXPECT_EQ(pCmd->wExpectedWkc, pCmd->wLastWkc);
    }

    /* on the way down a slave stops counting before it leaves OP: never an answer expected from a slave that
     * has left */
    m.RequestMasterSmState(C_wInit);
    StepUntilStable(m, [&]() {
        EC_T_WORD awBefore[] = {apData[0]->wExpectedWkc, apData[1]->wExpectedWkc};
        r.Job();
        for (size_t n = 0; n < 2; n++) {
            EXPECT_LE(apData[n]->wExpectedWkc, awBefore[n]);
            EXPECT_LE(apData[n]->wExpectedWkc, CountedFrom(m, apData[n], C_wOp));
        }
    });
    ASSERT_EQ(C_wInit, m.m_wCurMasterDeviceState);
    for (const EcCycCmdConfigDesc* pCmd : apData) {
        EXPECT_EQ(0, pCmd->wExpectedWkc);
    }
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
}

TEST(MasterCycWkc, ErrorsAreHeldBackWhileAChangeRunsAndReportedWhenASlaveDropsAfterIt)
{
    /* Overlapping requests once left the notifications masked for ever. */
    for (bool bOverlapping : {false, true}) {
        SCOPED_TRACE(bOverlapping ? "overlapping requests" : "one request");
        OneSlavePerCall r{MasterOnBusOptions()};
        CZentrel&       m = *r.pMaster;
        r.Request(C_wPreop);
        if (bOverlapping) {
            m.RequestMasterSmState(C_wOp);
            r.Jobs(20);
            m.RequestMasterSmState(C_wSafeop);
            r.Jobs(3);
        }
        /* the slaves' process data comes and goes one slave at a time: nothing is reported meanwhile */
        r.Request(C_wOp);
        ASSERT_TRUE(m.m_bStateMachIsStable);
        ASSERT_EQ(C_wOp, m.m_wCurMasterDeviceState);
        r.Jobs(5);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
        EXPECT_EQ(0u, m.m_dwCycCmdWkcErrorNotifyMaskedCnt);
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));

        /* an output terminal falls back to SAFEOP with an error: not all devices are operational */
        r.pSegment->Slave(1).RaiseAlError(SimSlave::AlSafeop, SimSlave::AlCodeSmWatchdog);
        r.Jobs(3);
        EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));

        /* back to INIT (which acknowledges the error) and up again: all of them are, and no error on the way */
        r.Request(C_wInit);
        r.Request(C_wOp);
        r.Jobs(3);
        EXPECT_EQ(EC_E_NOERROR, m.m_dwMasterStateMachineResult);
        EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_ALL_DEVICES_OPERATIONAL));
        EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));

        /* the analog output terminal loses its power: its outputs are missing from the next frames */
        r.pSegment->SetPower(5, false);
        r.Jobs(3);
        EXPECT_NE(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
    }
}
