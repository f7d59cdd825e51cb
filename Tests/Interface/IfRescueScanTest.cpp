/*
 * The rescue scan on lines as configurators write them (a coupler whose
 * E-bus port 3 leads to the first terminal, then port 1 of each terminal to
 * the next): a port that swallows every frame, injected at several depths,
 * is located and reported with the auto-increment address and port in front
 * of it, that port stays closed and the slaves before it go back to OP, on a
 * line and on a branch at the coupler's second port; a bus
 * without loss, one whose first slave swallows, a time-out too short to
 * finish and no limit at all end with their results; on a 100-slave line
 * with random frame loss port operations end in time, a rescue scan cut
 * short by its time-out returns within it with every slave reachable again,
 * and the rescue scan still finds the port. A port the application closed
 * in front of the branch stays closed however the search ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcNotification.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "LargestBus.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
const EC_T_DWORD C_dwRescueMs       = 60000;
const EC_T_DWORD C_dwChangeDelayMs  = 20;
const EC_T_DWORD C_dwLossyScanMs    = 2000;

/* the frame-loss locations a client is told */
struct FrameLossClient
{
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        const size_t nSize = EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC);
        if ((dwCode == EC_NOTIFY_FRAMELOSS_AFTER_SLAVE) && (pParms->dwInBufSize >= nSize)) {
            FrameLossClient*                     pThis = static_cast<FrameLossClient*>(pParms->pCallerData);
            EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC oDesc;
            memcpy(&oDesc, pParms->pbyInBuf + EC_ERROR_NOTIFICATION_HDR_LEN, sizeof(oDesc));
            std::lock_guard<std::mutex> oGuard(pThis->oLock);
            pThis->aLoss.push_back(oDesc);
        }
        return EC_E_NOERROR;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        aLoss.clear();
    }
    std::vector<EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC> Taken()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aLoss;
    }

    std::mutex                                        oLock;
    std::vector<EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC> aLoss;
};

class IfRescueScanTest : public ::testing::Test
{
protected:
    void TearDown() override { m_pRig.reset(); }

    /* a line of nSlaves in OP, dwLossPpm of the frames lost each way; nBranch not 0: that slave and those after
     * it hang at the coupler's second port (X2 OUT, port 1), a branch the frames reach after the E-bus */
    void BusInOp(unsigned nSlaves, EC_T_DWORD dwLossPpm = 0, unsigned nBranch = 0)
    {
        HostWatchdogSetLimitMs(120000);
        m_oClient.Clear();
        m_oEni = GenerateEni(nSlaves);
        if (nBranch != 0) {
            const std::string oPrev = "<Port>B</Port>\n        <PhysAddr>" + std::to_string(1000 + nBranch) + "</PhysAddr>";
            const size_t      nAt   = m_oEni.find(oPrev);
            ASSERT_NE(nAt, std::string::npos);
            m_oEni.replace(nAt, oPrev.size(), "<Port>B</Port>\n        <PhysAddr>1001</PhysAddr>");
        }
        m_pRig.reset(new InterfaceOnBusRig(0, false, &m_oEni));
        m_pRig->oParms.dwMaxBusSlaves = nSlaves + 16;
        m_pRig->dwInitResult = m_pRig->oApi.Run([this] { return CZentrelInterfaceProvider::InitMaster(0, &m_pRig->oParms); });
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &m_pRig->pIf);
        ASSERT_EQ(m_pRig->Configure(), EC_E_NOERROR);
        EC_T_REGISTERRESULTS oReg;
        ASSERT_EQ(Api([&] { return If().RegisterClient(&FrameLossClient::Notify, &m_oClient, &oReg); }), EC_E_NOERROR);
        if (dwLossPpm != 0) {
            CEcDevice* poDevice = If().m_oVelEcatDesc.poEcDevice;
            poDevice->RxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
            poDevice->TxFrameLoss()->SetFrameLossSimulation(0, dwLossPpm, 0, 0);
        }
        /* each port opened waits the topology-change delay before its scan: short here, so that a hundred of
         * them stay within a test's time (set before the job task runs, which reads it) */
        Master().m_FeatureField.dwTopologyChangeDelay = C_dwChangeDelayMs;
        m_pRig->StartJobTask();
        ASSERT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    }
    CQuorInterface& If() { return *m_pRig->pIf; }
    CZentrel&       Master() { return *If().m_oVelEcatDesc.poMaster; }
    EC_T_DWORD      Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    /* the rescue scan's result, and the manual time it took in *pqwMs */
    EC_T_DWORD Rescue(EC_T_DWORD dwTimeout, uint64_t* pqwMs = nullptr)
    {
        const EC_T_DWORD dwRes = Api([this, dwTimeout] { return If().RescueScan(dwTimeout); });
        if (pqwMs != nullptr) {
            *pqwMs = m_pRig->oApi.LastCallUs() / 1000;
        }
        return dwRes;
    }
    /* frames entering slave nSlave at port 0 are swallowed */
    void Swallow(size_t nSlave) { m_pRig->pSegment->SetPortSwallow(nSlave, 0, true); }
    /* the slave's loop setting of the port on the segment (the job task held: it writes the registers) */
    EC_T_WORD Loop(size_t nSlave, EC_T_WORD wPort)
    {
        m_pRig->StopJobTask();
        const EC_T_WORD wValue = m_pRig->pSegment->Slave(nSlave).Reg16(0x0100);
        m_pRig->StartJobTask();
        return (EC_T_WORD)((wValue >> (8 + 2 * wPort)) & 3);
    }
    /* the slave in front of nSlave and its port towards it */
    static EC_T_WORD PortInFront(size_t nSlave) { return (nSlave == 1) ? 3 : 1; }
    /* the slaves before the loss back in OP: a state request that does not need the ones behind it */
    void ExpectBeforeInOp(size_t nReachable)
    {
        m_pRig->StopJobTask();
        Master().m_FeatureField.bAllSlavesMustReachState = EC_FALSE;
        m_pRig->StartJobTask();
        EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        m_pRig->StopJobTask();
        for (size_t n = 0; n < nReachable; n++) {
            EXPECT_EQ(m_pRig->pSegment->Slave(n).AlStatus() & 0x1F, 0x08) << "slave " << n;
        }
        m_pRig->StartJobTask();
    }

    std::string                        m_oEni;
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
    FrameLossClient                    m_oClient;
};

} // namespace

TEST_F(IfRescueScanTest, APortThatSwallowsFramesIsLocatedClosedAndTheBusBeforeItGoesBackToOp)
{
    const unsigned nSlaves = 12;
    for (size_t nLoss : {(size_t)1, (size_t)6, (size_t)nSlaves - 1}) {
        SCOPED_TRACE(nLoss);
        BusInOp(nSlaves);
        Swallow(nLoss);
        EXPECT_EQ(Rescue(C_dwRescueMs), EC_E_FRAMELOSS_AFTER_SLAVE);
        const std::vector<EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC> aLoss = m_oClient.Taken();
        ASSERT_EQ(aLoss.size(), 1u);
        EXPECT_EQ(aLoss[0].SlaveProp.wAutoIncAddr, (EC_T_WORD)(0 - (nLoss - 1)));
        EXPECT_EQ(aLoss[0].wPort, PortInFront(nLoss));
        EXPECT_EQ(Loop(nLoss - 1, PortInFront(nLoss)), 3) << "closed for good";
        EXPECT_EQ(Api([this] { return If().GetNumConnectedSlaves(); }), (EC_T_DWORD)nLoss);
        ExpectBeforeInOp(nLoss);
        m_pRig.reset();
    }
}

TEST_F(IfRescueScanTest, ABranchAtTheCouplersSecondPortIsWalkedToo)
{
    const unsigned nSlaves = 10;
    const unsigned nBranch = 6;
    const struct
    {
        size_t    nLoss;
        size_t    nInFront;
        EC_T_WORD wPort;
    } aCases[] = {{nBranch, 0, 1}, {nBranch + 2, nBranch + 1, 1}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nLoss);
        BusInOp(nSlaves, 0, nBranch);
        Swallow(c.nLoss);
        EXPECT_EQ(Rescue(C_dwRescueMs), EC_E_FRAMELOSS_AFTER_SLAVE);
        const std::vector<EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC> aLoss = m_oClient.Taken();
        ASSERT_EQ(aLoss.size(), 1u);
        EXPECT_EQ(aLoss[0].SlaveProp.wAutoIncAddr, (EC_T_WORD)(0 - c.nInFront));
        EXPECT_EQ(aLoss[0].wPort, c.wPort);
        EXPECT_EQ(Loop(c.nInFront, c.wPort), 3);
        EXPECT_EQ(Api([this] { return If().GetNumConnectedSlaves(); }), (EC_T_DWORD)c.nLoss);
        ExpectBeforeInOp(c.nLoss);
        m_pRig.reset();
    }
}

/* port 1 of slave 2 closed by the application cuts off the rest of the coupler's E-bus line; frames are lost at the
 * end of the branch at the coupler's second port. The search passes the closed port and goes on into the branch:
 * cut short by its time-out anywhere, or finished at the loss, it leaves the application's port closed, while a
 * second client reads the connected slaves. Finished, it leaves the bus before the loss running, and the next scans
 * find it as the application and the search left it. */
TEST_F(IfRescueScanTest, APortTheApplicationClosedStaysClosedHoweverItEnds)
{
    const unsigned  nSlaves = 10;
    const unsigned  nBranch = 6;
    const size_t    nLast   = nSlaves - 1;
    const EC_T_WORD wPort   = 1;
    /* each port opened waits 20 ms: the time-outs end the search in its first scans, within a delay, in the branch;
     * the last lets it finish */
    for (EC_T_DWORD dwTimeout : {5u, 20u, 45u, 70u, 100u, 150u, 200u, C_dwRescueMs}) {
        SCOPED_TRACE(dwTimeout);
        const bool bFinished = (dwTimeout == C_dwRescueMs);
        BusInOp(nSlaves, 0, nBranch);
        ASSERT_EQ(Api([] { return ztSetSlavePortState(0, 2, wPort, EC_TRUE, EC_TRUE, C_dwStateTimeoutMs); }), EC_E_NOERROR);
        Swallow(nLast);
        ApiTask oSecond;
        oSecond.Post([] { return ztGetNumConnectedSlaves(0); });
        EXPECT_EQ(Api([dwTimeout] { return ztRescueScan(0, dwTimeout); }),
                  bFinished ? EC_E_FRAMELOSS_AFTER_SLAVE : EC_E_TIMEOUT);
        EXPECT_LE(oSecond.Wait(), nSlaves);
        EXPECT_EQ(Loop(2, wPort), 3) << "the application's port";
        EXPECT_EQ(Loop(nLast - 1, wPort), bFinished ? 3 : 1) << "the port in front of the loss";
        if (bFinished) {
            /* the three slaves behind the application's port, and the last one behind the port closed for the loss */
            InterfaceOnBusRig::LetTimePass(500);
            EXPECT_EQ(Api([] { return ztScanBus(0, C_dwStateTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
            EXPECT_EQ(Api([] { return ztGetNumConnectedSlaves(0); }), nSlaves - 4);
            EXPECT_EQ(Loop(2, wPort), 3) << "the application's port after a scan";
            EXPECT_EQ(Loop(nLast - 1, wPort), 3) << "the port in front of the loss after a scan";
        }
        m_pRig.reset();
    }
}

TEST_F(IfRescueScanTest, WithoutLossTheBusEndsOpenAndAFirstSlaveThatSwallowsLeavesNoneToFind)
{
    BusInOp(8);
    EXPECT_EQ(Rescue(C_dwRescueMs), EC_E_NOERROR);
    EXPECT_TRUE(m_oClient.Taken().empty());
    EXPECT_EQ(Api([this] { return If().GetNumConnectedSlaves(); }), 8u) << "every port opened again";
    ExpectBeforeInOp(8);

    Swallow(0);
    EXPECT_EQ(Rescue(C_dwRescueMs), EC_E_FRAME_LOST) << "the link is up, nothing answers";
    EXPECT_TRUE(m_oClient.Taken().empty());
}

/* a rescue scan that ended with no slave answering (the first one swallowing every frame) leaves nothing behind:
 * once the slave answers again, a scan and a request for OP go through, the next ones too, and two callers that
 * scan and ask for OP at the same time both get through; with the job task stopped during the rescue scan too */
TEST_F(IfRescueScanTest, AfterARescueScanThatFoundNoSlaveTheNextScansAndStateRequestsGoThrough)
{
    const unsigned nSlaves = 8;
    for (bool bJobsStopped : {false, true}) {
        SCOPED_TRACE(bJobsStopped ? "job task stopped during the rescue scan" : "job task running");
        BusInOp(nSlaves);
        Swallow(0);
        if (bJobsStopped) {
            m_pRig->StopJobTask();
        }
        EXPECT_EQ(Rescue(1000), EC_E_FRAME_LOST);
        if (bJobsStopped) {
            m_pRig->StartJobTask();
        }
        m_pRig->pSegment->SetPortSwallow(0, 0, false);
        m_pRig->LetTimePass(100);
        for (int nRound = 0; nRound < 2; nRound++) {
            SCOPED_TRACE(nRound);
            EXPECT_EQ(Api([this] { return If().ScanBus(C_dwStateTimeoutMs); }), EC_E_NOERROR);
            EXPECT_EQ(Api([this] { return If().GetNumConnectedSlaves(); }), nSlaves);
            EXPECT_EQ(Api([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        }
        ApiTask oSecond;
        m_pRig->oApi.Post([this] { return If().ScanBus(C_dwStateTimeoutMs); });
        oSecond.Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
        EXPECT_EQ(m_pRig->oApi.Wait(), EC_E_NOERROR);
        EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
        m_pRig->StopJobTask();
        for (size_t n = 0; n < nSlaves; n++) {
            EXPECT_EQ(m_pRig->pSegment->Slave(n).AlStatus() & 0x1F, 0x08) << "slave " << n;
        }
        m_pRig->StartJobTask();
        m_pRig.reset();
    }
}

TEST_F(IfRescueScanTest, ATimeOutReportsItselfAndNoLimitIsNoLimitForTheScans)
{
    BusInOp(10);
    uint64_t qwMs = 0;
    EXPECT_EQ(Rescue(30, &qwMs), EC_E_TIMEOUT) << "cut short in its first scan: not a bus known to be free of loss";
    EXPECT_LE(qwMs, 2000u);
    Swallow(7);
    EXPECT_EQ(Rescue(EC_WAITINFINITE), EC_E_FRAMELOSS_AFTER_SLAVE);
    ASSERT_EQ(m_oClient.Taken().size(), 1u);
    EXPECT_EQ(m_oClient.Taken()[0].SlaveProp.wAutoIncAddr, (EC_T_WORD)(0 - 6));
}

TEST_F(IfRescueScanTest, AHundredSlaveLineWithRandomLossRunsPortOperationsAndFindsThePort)
{
    BusInOp(100, 10000);
    /* port operations on the lossy line: a port closed and opened again, each within its time-out */
    const EC_T_DWORD dwOpMs = 20000;
    uint64_t         qwMs   = 0;
    for (EC_T_BOOL bClose : {EC_TRUE, EC_FALSE}) {
        EXPECT_EQ(Api([&] {
                      const uint64_t   qwStart = HostTimeNowUs();
                      const EC_T_DWORD dwRes =
                          If().SetSlavePortState(EC_MCSM_CLIENT_WAITING, 0, 40, 1, bClose, EC_TRUE, dwOpMs);
                      qwMs = (HostTimeNowUs() - qwStart) / 1000;
                      return dwRes;
                  }),
                  EC_E_NOERROR)
            << "close " << bClose;
        EXPECT_LE(qwMs, (uint64_t)dwOpMs + 50);
        EXPECT_EQ(Loop(40, 1) == 3, bClose == EC_TRUE);
    }

    /* the bus that swallows every frame from slave 80 on: the scans before the rescue scan steps (the topology
     * change's, the rescue scan's first) run into their limit, which need not be long here */
    m_pRig->StopJobTask();
    Master().m_FeatureField.dwSBTimeout = C_dwLossyScanMs;
    m_pRig->StartJobTask();
    /* a rescue scan cut short by its time-out deep in the line returns within it, the ports it closed open again
     * in it, and once the loss is mended every slave is reachable */
    for (EC_T_DWORD dwCutMs : {1000u, 3000u, 5000u}) {
        SCOPED_TRACE(dwCutMs);
        Swallow(80);
        EXPECT_EQ(Rescue(dwCutMs, &qwMs), EC_E_TIMEOUT);
        EXPECT_LE(qwMs, (uint64_t)dwCutMs);
        m_pRig->pSegment->SetPortSwallow(80, 0, false);
        EXPECT_EQ(Api([this] { return If().ScanBus(C_dwStateTimeoutMs); }), EC_E_NOERROR);
        EXPECT_EQ(Api([this] { return If().GetNumConnectedSlaves(); }), 100u);
    }
    EXPECT_TRUE(m_oClient.Taken().empty()) << "no location from a search cut short";

    Swallow(80);
    EXPECT_EQ(Rescue(C_dwRescueMs, &qwMs), EC_E_FRAMELOSS_AFTER_SLAVE);
    EXPECT_LE(qwMs, (uint64_t)C_dwRescueMs + 1);
    const std::vector<EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC> aLoss = m_oClient.Taken();
    ASSERT_EQ(aLoss.size(), 1u);
    EXPECT_EQ(aLoss[0].SlaveProp.wAutoIncAddr, (EC_T_WORD)(0 - 79));
    EXPECT_EQ(aLoss[0].wPort, 1);
}


/* the largest line with 1 % of the frames lost each way: with nothing to rescue the call ends after its first scan
 * with success, beside a second client's state request; with the frames lost at its last slave, a search cut short
 * by its time-out returns within it and, the loss mended, every slave answers the next scan */
TEST_F(IfRescueScanTest, TheLargestLineWithRandomLossIsDoneAtOnceOrCutInItsTime)
{
    BusInOp(C_nLargestBus, 10000);
    m_pRig->StopJobTask();
    Master().m_FeatureField.dwSBTimeout = C_dwLossyScanMs;
    m_pRig->StartJobTask();
    uint64_t qwScanMs = 0;
    ASSERT_EQ(Api([&] {
                  const uint64_t   qwStart = HostTimeNowUs();
                  const EC_T_DWORD dwRes   = If().ScanBus(C_dwStateTimeoutMs);
                  qwScanMs                 = (HostTimeNowUs() - qwStart) / 1000;
                  return dwRes;
              }),
              EC_E_NOERROR);
    ApiTask oSecond;
    oSecond.Post([this] { return If().SetMasterState(C_dwStateTimeoutMs, eEcatState_OP); });
    uint64_t qwMs = 0;
    EXPECT_EQ(Rescue(C_dwRescueMs, &qwMs), EC_E_NOERROR);
    EXPECT_EQ(oSecond.Wait(), EC_E_NOERROR);
    /* a scan of the lossy line takes as long as its lost frames make it: twice the one measured is no search */
    EXPECT_LE(qwMs, 2 * qwScanMs);

    const EC_T_DWORD dwCutMs = 1000;
    Swallow(C_nLargestBus - 1);
    EXPECT_EQ(Rescue(dwCutMs, &qwMs), EC_E_TIMEOUT);
    EXPECT_LE(qwMs, (uint64_t)dwCutMs);
    m_pRig->pSegment->SetPortSwallow(C_nLargestBus - 1, 0, false);
    EXPECT_EQ(Api([this] { return If().ScanBus(C_dwStateTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(Api([this] { return If().GetNumConnectedSlaves(); }), (EC_T_DWORD)C_nLargestBus);
}
