/*
 * ztRescueScan on the default bus in OP: however the rescue scan ends, at its
 * time-out anywhere in its search or complete, it returns within its
 * time-out with the ports it closed while it searched open again, every slave
 * answers the next scan and the next state requests succeed; a port the
 * application closed stays closed however it ends; a slave switched off and on
 * while it searches does not keep it from opening what it closed; and the
 * call returns within its time-out, counted on simulated time, when it cannot
 * run: with the job task stopped and an order queued, with an order in flight
 * that never ends, and with a state request in flight that holds the instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ApiOnBusFixture.h"
#include "EcApi.h"
#include "EcMaster.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 15000;
const EC_T_DWORD C_dwRescueTimeoutMs = 1000;
/* what a waiter may take past its time-out: the ending of what it works on, and a cycle */
const uint64_t C_qwLateMs = 150;
/* what the last scan order of a rescue scan may take past its limit: the order machine sees its time-out in the
 * next cycle, and the waiting caller sees the order end in the one after */
const uint64_t C_qwOrderEndMs = 3;
/* loop setting of a closed port in DL control */
const EC_T_WORD C_wLoopClosed = 3;

class ApiRescueScanTest : public ApiOnBusFixture
{
protected:
    void SetUp() override
    {
        ApiOnBusFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Api([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        m_nSlaves = m_pRig->pSegment->SlaveCount();
    }

    /* the ports of the segment's slaves whose loop is closed (the job task held: it writes the registers) */
    std::vector<std::pair<size_t, EC_T_WORD>> ClosedPorts()
    {
        std::vector<std::pair<size_t, EC_T_WORD>> aClosed;
        m_pRig->StopJobTask();
        for (size_t n = 0; n < m_nSlaves; n++) {
            const EC_T_WORD wLoop = (EC_T_WORD)(m_pRig->pSegment->Slave(n).Reg16(0x0100) >> 8);
            for (EC_T_WORD wPort = 0; wPort < 4; wPort++) {
                if (((wLoop >> (2 * wPort)) & 3) == C_wLoopClosed) {
                    aClosed.emplace_back(n, wPort);
                }
            }
        }
        m_pRig->StartJobTask();
        return aClosed;
    }
    bool IsClosed(size_t nSlave, EC_T_WORD wPort)
    {
        const std::vector<std::pair<size_t, EC_T_WORD>> aClosed = ClosedPorts();
        return std::find(aClosed.begin(), aClosed.end(), std::make_pair(nSlave, wPort)) != aClosed.end();
    }
    /* the master goes to INIT and back to OP, every slave answers a scan and no port is left closed */
    void ExpectBusWhole()
    {
        EXPECT_EQ(Api([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
        EXPECT_EQ(Api([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        EXPECT_EQ(Api([] { return ztScanBus(0, C_dwStateTimeoutMs); }), EC_E_NOERROR);
        EXPECT_EQ(Api([] { return ztGetNumConnectedSlaves(0); }), (EC_T_DWORD)m_nSlaves);
        EXPECT_EQ(ClosedPorts(), (std::vector<std::pair<size_t, EC_T_WORD>>{}));
    }

    size_t m_nSlaves = 0;
};

} // namespace

TEST_F(ApiRescueScanTest, EndedAnywhereInItsSearchItLeavesEverySlaveReachable)
{
    /* each port it opens waits the topology-change delay (1 s) before the scan behind it: the time-outs end the
     * search in its first scan, in the scan after the first slave was closed (which leaves a scan order to be
     * cancelled while the reopened ports raise DL-status events), within a delay, in the scans after one and
     * deep in the line; the last lets it finish */
    const struct
    {
        EC_T_DWORD dwTimeout;
        EC_T_DWORD dwResult;
    } aCases[] = {{1, EC_E_TIMEOUT},    {15, EC_E_TIMEOUT},   {25, EC_E_TIMEOUT},   {35, EC_E_TIMEOUT},
                  {45, EC_E_TIMEOUT},   {60, EC_E_TIMEOUT},   {500, EC_E_TIMEOUT},  {1010, EC_E_TIMEOUT},
                  {1040, EC_E_TIMEOUT}, {3030, EC_E_TIMEOUT}, {6500, EC_E_TIMEOUT}, {60000, EC_E_NOERROR}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.dwTimeout);
        uint64_t qwTookMs = 0;
        EXPECT_EQ(TimedApi([&] { return ztRescueScan(0, c.dwTimeout); }, &qwTookMs), c.dwResult);
        EXPECT_LE(qwTookMs, c.dwTimeout + C_qwOrderEndMs) << "the ports it closed open again within its time-out";
        ExpectBusWhole();
    }
}

TEST_F(ApiRescueScanTest, ItReturnsWithItsTimeoutWhereItCannotRun)
{
    /* each case sets the master up so that the rescue scan cannot start, and puts it back afterwards */
    ApiTask   oOther;
    const struct
    {
        const char*            szName;
        std::function<void()> fnBlock;
        std::function<void()> fnRelease;
        EC_T_DWORD             dwOrElse; /* the other code it may end with */
    } aCases[] = {
        {"job task stopped, an order queued",
         [&] {
             m_pRig->StopJobTask();
             EXPECT_EQ(Api([] { return ztSetMasterState(0, EC_NOWAIT, eEcatState_SAFEOP); }), EC_E_NOERROR);
         },
         [&] { m_pRig->StartJobTask(); },
         EC_E_TIMEOUT},
        {"an order in flight that no slave answers",
         [&] {
             m_pRig->pSegment->SetPortSwallow(0, 0, true);
             EXPECT_EQ(Api([] { return ztSetMasterState(0, EC_NOWAIT, eEcatState_INIT); }), EC_E_NOERROR);
         },
         [&] { m_pRig->pSegment->SetPortSwallow(0, 0, false); },
         /* a bus silent for 200 ms is a lost bus: the order may end with it, and the rescue scan then runs and
          * finds that the bus does not answer */
         EC_E_FRAME_LOST},
        {"a state request in flight holding the instance",
         [&] {
             m_pRig->pSegment->SetPortSwallow(0, 0, true);
             oOther.Post([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_INIT); });
             InterfaceOnBusRig::LetTimePass(20);
             EXPECT_TRUE(oOther.Busy());
         },
         [&] {
             m_pRig->pSegment->SetPortSwallow(0, 0, false);
             oOther.Wait();
         },
         EC_E_TIMEOUT},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        c.fnBlock();
        uint64_t qwTookMs = 0;
        const EC_T_DWORD dwRes = TimedApi([] { return ztRescueScan(0, C_dwRescueTimeoutMs); }, &qwTookMs);
        EXPECT_TRUE((dwRes == EC_E_TIMEOUT) || (dwRes == c.dwOrElse)) << std::hex << dwRes;
        EXPECT_LE(qwTookMs, C_dwRescueTimeoutMs + C_qwLateMs);
        c.fnRelease();
        EXPECT_EQ(Api([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    }
}

TEST_F(ApiRescueScanTest, APortTheApplicationClosedStaysClosedHoweverItEnds)
{
    /* port 1 of slave 4 closed: the three slaves behind it are cut off. The time-outs end the search in its first
     * scans, within a delay, deep in it; the last lets it finish. Each rescue scan has a second client beside it,
     * a scan that waits for the instance, and is followed by another */
    const size_t    nSlave    = 4;
    const EC_T_WORD wPort     = 1;
    const EC_T_DWORD nReached = (EC_T_DWORD)nSlave + 1;
    ASSERT_EQ(Api([] { return ztSetSlavePortState(0, (EC_T_DWORD)nSlave, wPort, EC_TRUE, EC_TRUE, C_dwStateTimeoutMs); }),
              EC_E_NOERROR);
    const std::vector<std::pair<size_t, EC_T_WORD>> aAppClosed = ClosedPorts();
    ASSERT_TRUE(IsClosed(nSlave, wPort));
    ApiTask oSecond;
    for (EC_T_DWORD dwTimeout : {20u, 30u, 45u, 50u, 55u, 65u, 120u, 1500u, 3100u, 60000u}) {
        SCOPED_TRACE(dwTimeout);
        oSecond.Post([] { return ztScanBus(0, C_dwStateTimeoutMs); });
        EXPECT_EQ(Api([dwTimeout] { return ztRescueScan(0, dwTimeout); }),
                  (dwTimeout == 60000u) ? EC_E_NOERROR : EC_E_TIMEOUT);
        /* before the rescue scan or after it, the scan finds the bus as the application left it */
        EXPECT_EQ(oSecond.Wait(), EC_E_BUSCONFIG_MISMATCH);
        /* the topology changes that follow the rescue scan are over */
        InterfaceOnBusRig::LetTimePass(500);
        EXPECT_EQ(ClosedPorts(), aAppClosed);
        EXPECT_EQ(Api([] { return ztGetNumConnectedSlaves(0); }), nReached);
        EXPECT_EQ(Api([] { return ztScanBus(0, C_dwStateTimeoutMs); }), EC_E_BUSCONFIG_MISMATCH);
        EXPECT_EQ(Api([] { return ztGetNumConnectedSlaves(0); }), nReached);
        EXPECT_EQ(ClosedPorts(), aAppClosed);
    }
    EXPECT_EQ(Api([] { return ztSetSlavePortState(0, (EC_T_DWORD)nSlave, wPort, EC_FALSE, EC_TRUE, C_dwStateTimeoutMs); }),
              EC_E_NOERROR);
    ExpectBusWhole();
}

TEST_F(ApiRescueScanTest, ItOpensWhatItClosedWhenASlaveIsPowerCycledMeanwhile)
{
    /* slave 2 is switched off and on again while the search is at the slaves behind it (each port it opens waits
     * the topology-change delay, 1 s), for a moment or long enough for a scan to miss it; a fresh bus each */
    const size_t nCycled = 2;
    const struct
    {
        uint64_t qwAtMs;
        uint64_t qwOffMs;
    } aCases[] = {{3900, 300}, {4000, 2}, {4100, 2}, {4100, 300}, {4200, 30}, {4200, 300}, {4400, 30}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << "off at " << c.qwAtMs << " ms for " << c.qwOffMs << " ms");
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::atomic<uint64_t> qwStartUs{0};
        std::atomic<int>      nStep{0};
        m_pRig->StopJobTask();
        m_pRig->fnAfterCycle = [&](CQuorInterface&) {
            const uint64_t qwStart = qwStartUs;
            const uint64_t qwMs    = (qwStart == 0) ? 0 : (HostTimeNowUs() - qwStart) / 1000;
            if ((nStep == 0) && (qwStart != 0) && (qwMs >= c.qwAtMs)) {
                m_pRig->pSegment->SetPower(nCycled, false);
                nStep = 1;
            } else if ((nStep == 1) && (qwMs >= c.qwAtMs + c.qwOffMs)) {
                m_pRig->pSegment->SetPower(nCycled, true);
                nStep = 2;
            }
        };
        m_pRig->StartJobTask();
        ApiTask oSecond;
        oSecond.Post([] { return ztGetNumConnectedSlaves(0); });
        Api([&] {
            qwStartUs = HostTimeNowUs();
            return ztRescueScan(0, 60000);
        });
        EXPECT_EQ(nStep, 2) << "cycled while the rescue scan ran";
        EXPECT_EQ(ClosedPorts(), (std::vector<std::pair<size_t, EC_T_WORD>>{})) << "every port it closed open again";
        EXPECT_LE(oSecond.Wait(), (EC_T_DWORD)m_nSlaves);
        /* the next scan ends with its result (the slave switched on again may still be on its way back) */
        const EC_T_DWORD dwScan = Api([] { return ztScanBus(0, C_dwStateTimeoutMs); });
        EXPECT_TRUE((dwScan == EC_E_NOERROR) || (dwScan == EC_E_BUSCONFIG_MISMATCH)) << std::hex << dwScan;
        m_pRig->StopJobTask();
        m_pRig->fnAfterCycle = nullptr;
        m_pRig->StartJobTask();
        /* then state requests bring the whole bus back to OP */
        ExpectBusWhole();
    }
}
