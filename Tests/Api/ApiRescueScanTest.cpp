/*
 * ztRescueScan on the default bus in OP. A bus whose first scan reaches its
 * slaves has nothing to rescue: the call returns at once with success. With
 * frames lost at the last slave the search walks the whole line; however it
 * ends, at its time-out anywhere in its search or complete, it returns within
 * its time-out with the ports it closed while it searched open again (but the
 * one in front of the loss, once located), and once the loss is mended every
 * slave answers the next scan and the next state requests succeed; a slave
 * switched off and on while it searches does not keep it from opening what it
 * closed; and the call returns within its time-out, counted on simulated time,
 * when it cannot run: with the job task stopped and an order queued, with an
 * order in flight that never ends, and with a state request in flight that
 * holds the instance.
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
/* what the rescue scan waits for the job task at the job gate: its next cycle, when it closes it and opens it */
const uint64_t C_qwGateMs = 2;
/* loop setting of a closed port in DL control */
const EC_T_WORD C_wLoopClosed = 3;
/* the master's scan time-out, by default */
const uint64_t C_qwScanTimeoutMs = 10000;
/* the port of the line's last but one slave (the EK1110's X1 OUT) that leads to the last */
const EC_T_WORD C_wPortToLast = 1;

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
    /* frames entering the last slave are lost: the search walks the whole line before it finds them */
    void SwallowAtEnd(bool bOn) { m_pRig->pSegment->SetPortSwallow(m_nSlaves - 1, 0, bOn); }
    /* the port in front of the last slave, which the search closes for good once it has located the loss */
    std::vector<std::pair<size_t, EC_T_WORD>> LossPort() const { return {{m_nSlaves - 2, C_wPortToLast}}; }
    /* the loss mended, and the port the search closed in front of it (when it got there) opened by the application */
    void MendLoss()
    {
        SwallowAtEnd(false);
        if (IsClosed(m_nSlaves - 2, C_wPortToLast)) {
            const EC_T_DWORD dwSlave = (EC_T_DWORD)m_nSlaves - 2;
            EXPECT_EQ(Api([dwSlave] { return ztSetSlavePortState(0, dwSlave, C_wPortToLast, EC_FALSE, EC_TRUE, C_dwStateTimeoutMs); }),
                      EC_E_NOERROR);
        }
    }
    /* a rescue scan with dwTimeout on a fresh bus that loses the frames at its last slave, fnFault(true) made on
     * the job task qwAtMs after it starts and fnFault(false) qwForMs later (with qwForMs 0: not before it ends);
     * a second client reads the connected slaves meanwhile. Its result, the time it took in *pqwTookMs */
    EC_T_DWORD RescueWithFault(EC_T_DWORD dwTimeout, uint64_t qwAtMs, uint64_t qwForMs,
                               const std::function<void(bool)>& fnFault, uint64_t* pqwTookMs)
    {
        TearDown();
        SetUp();
        std::atomic<uint64_t> qwStartUs{0};
        std::atomic<int>      nStep{0};
        m_pRig->StopJobTask();
        m_pRig->fnAfterCycle = [&](CQuorInterface&) {
            const uint64_t qwStart = qwStartUs;
            const uint64_t qwMs    = (qwStart == 0) ? 0 : (HostTimeNowUs() - qwStart) / 1000;
            if ((nStep == 0) && (qwStart != 0) && (qwMs >= qwAtMs)) {
                fnFault(true);
                nStep = 1;
            } else if ((nStep == 1) && (qwForMs != 0) && (qwMs >= qwAtMs + qwForMs)) {
                fnFault(false);
                nStep = 2;
            }
        };
        SwallowAtEnd(true);
        m_pRig->StartJobTask();
        ApiTask oSecond;
        oSecond.Post([] { return ztGetNumConnectedSlaves(0); });
        const EC_T_DWORD dwRes = TimedApi(
            [&] {
                qwStartUs = HostTimeNowUs();
                return ztRescueScan(0, dwTimeout);
            },
            pqwTookMs);
        EXPECT_EQ(nStep, (qwForMs != 0) ? 2 : 1) << "the fault made while the rescue scan ran";
        EXPECT_LE(oSecond.Wait(), (EC_T_DWORD)m_nSlaves);
        m_pRig->StopJobTask();
        m_pRig->fnAfterCycle = nullptr;
        m_pRig->StartJobTask();
        return dwRes;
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

/* a healthy bus is not searched: the call ends after its first scan with success, whatever its time-out, and
 * changes no port; a second client reads the connected slaves meanwhile */
TEST_F(ApiRescueScanTest, ABusWithNothingToRescueIsDoneAtOnceWithSuccess)
{
    uint64_t qwScanMs = 0;
    ASSERT_EQ(TimedApi([] { return ztScanBus(0, C_dwStateTimeoutMs); }, &qwScanMs), EC_E_NOERROR);
    for (EC_T_DWORD dwTimeout : {100u, 5000u, 60000u, EC_WAITINFINITE}) {
        SCOPED_TRACE(dwTimeout);
        ApiTask  oSecond;
        uint64_t qwTookMs = 0;
        oSecond.Post([] { return ztGetNumConnectedSlaves(0); });
        EXPECT_EQ(TimedApi([dwTimeout] { return ztRescueScan(0, dwTimeout); }, &qwTookMs), EC_E_NOERROR);
        EXPECT_LE(qwTookMs, qwScanMs + C_qwGateMs + C_qwOrderEndMs) << "no longer than a scan";
        EXPECT_EQ(oSecond.Wait(), (EC_T_DWORD)m_nSlaves);
        EXPECT_EQ(Api([] { return ztGetNumConnectedSlaves(0); }), (EC_T_DWORD)m_nSlaves);
        EXPECT_EQ(Api([] { return ztGetMasterState(0); }), (EC_T_DWORD)eEcatState_OP);
    }
    ExpectBusWhole();
}

TEST_F(ApiRescueScanTest, EndedAnywhereInItsSearchItLeavesEverySlaveReachable)
{
    /* each port it opens waits the topology-change delay (1 s) before the scan behind it: the time-outs end the
     * search in its first scan, in the scan after the first slave was closed (which leaves a scan order to be
     * cancelled while the reopened ports raise DL-status events), within a delay, in the scans after one and
     * deep in the line; the last lets it finish at the loss */
    const struct
    {
        EC_T_DWORD dwTimeout;
        EC_T_DWORD dwResult;
    } aCases[] = {{1, EC_E_TIMEOUT},    {15, EC_E_TIMEOUT},   {25, EC_E_TIMEOUT},   {35, EC_E_TIMEOUT},
                  {45, EC_E_TIMEOUT},   {60, EC_E_TIMEOUT},   {500, EC_E_TIMEOUT},  {1010, EC_E_TIMEOUT},
                  {1040, EC_E_TIMEOUT}, {3030, EC_E_TIMEOUT}, {6500, EC_E_TIMEOUT}, {60000, EC_E_FRAMELOSS_AFTER_SLAVE}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.dwTimeout);
        SwallowAtEnd(true);
        uint64_t qwTookMs = 0;
        EXPECT_EQ(TimedApi([&] { return ztRescueScan(0, c.dwTimeout); }, &qwTookMs), c.dwResult);
        EXPECT_LE(qwTookMs, c.dwTimeout + C_qwOrderEndMs) << "the ports it closed open again within its time-out";
        const std::vector<std::pair<size_t, EC_T_WORD>> aLeft =
            (c.dwResult == EC_E_TIMEOUT) ? std::vector<std::pair<size_t, EC_T_WORD>>() : LossPort();
        EXPECT_EQ(ClosedPorts(), aLeft);
        MendLoss();
        ExpectBusWhole();
    }
}

/* while a rescue scan searches (the bus losing frames at its end), the other clients' calls end at once: those that
 * may work on the bus, whatever their own time-out, with 0x98110008, a second rescue scan too, and the reads with
 * their value. After it the next calls go through */
TEST_F(ApiRescueScanTest, OtherClientsAreAnsweredAtOnceWhileItSearches)
{
    SwallowAtEnd(true);
    m_pRig->oApi.Post([] { return ztRescueScan(0, 5000); });
    /* deep in the search: a port opened a second ago, the slaves in front of it answer */
    InterfaceOnBusRig::LetTimePass(1500);
    ASSERT_TRUE(m_pRig->oApi.Busy());
    EC_T_BYTE abyAlStatus[2] = {0, 0};
    const struct
    {
        const char*                 szName;
        std::function<EC_T_DWORD()> fnCall;
    } aRefused[] = {
        {"scan within 300 ms", [] { return ztScanBus(0, 300); }},
        {"scan without a limit", [] { return ztScanBus(0, EC_WAITINFINITE); }},
        {"OP request", [] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }},
        {"OP request not waited for", [] { return ztSetMasterState(0, EC_NOWAIT, eEcatState_OP); }},
        {"register read", [&abyAlStatus] { return ztReadSlaveRegister(0, EC_TRUE, 1001, 0x0130, abyAlStatus, 2, 300); }},
        {"slave state", [] {
             EC_T_WORD wCur = 0;
             EC_T_WORD wReq = 0;
             return ztGetSlaveState(0, 0, &wCur, &wReq);
         }},
        {"extension", [] { return ztConfigExtend(0, EC_FALSE, 300); }},
        {"second rescue scan", [] { return ztRescueScan(0, 300); }},
    };
    ApiTask oOther;
    for (const auto& c : aRefused) {
        SCOPED_TRACE(c.szName);
        uint64_t qwTookUs = 1;
        EXPECT_EQ(oOther.Run([&] {
                      const uint64_t   qwStart = HostTimeNowUs();
                      const EC_T_DWORD dwRes   = c.fnCall();
                      qwTookUs                 = HostTimeNowUs() - qwStart;
                      return dwRes;
                  }),
                  EC_E_BUSY);
        EXPECT_EQ(qwTookUs, 0u) << "at once";
    }
    EXPECT_EQ(oOther.Run([] { return (EC_T_DWORD)ztGetMasterState(0); }), (EC_T_DWORD)eEcatState_OP);
    const EC_T_DWORD dwConnected = oOther.Run([] { return ztGetNumConnectedSlaves(0); });
    EXPECT_GE(dwConnected, 1u);
    EXPECT_LT(dwConnected, (EC_T_DWORD)m_nSlaves) << "the slaves the search has reached";
    EXPECT_TRUE(m_pRig->oApi.Busy()) << "the rescue scan goes on";
    EXPECT_EQ(m_pRig->oApi.Wait(), EC_E_TIMEOUT);
    MendLoss();
    ExpectBusWhole();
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

TEST_F(ApiRescueScanTest, ItOpensWhatItClosedWhenASlaveIsPowerCycledMeanwhile)
{
    /* slave 2 is switched off and on again while the search is at the slaves behind it (each port it opens waits
     * the topology-change delay, 1 s), for a moment or long enough for a scan to miss it */
    const size_t nCycled = 2;
    const struct
    {
        uint64_t qwAtMs;
        uint64_t qwOffMs;
    } aCases[] = {{3900, 300}, {4000, 2}, {4100, 2}, {4100, 300}, {4200, 30}, {4200, 300}, {4400, 30}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << "off at " << c.qwAtMs << " ms for " << c.qwOffMs << " ms");
        uint64_t         qwTookMs = 0;
        const EC_T_DWORD dwRescue = RescueWithFault(
            60000, c.qwAtMs, c.qwOffMs, [this, nCycled](bool bOff) { m_pRig->pSegment->SetPower(nCycled, !bOff); },
            &qwTookMs);
        /* the power cycle may end the search before it gets to the loss */
        const std::vector<std::pair<size_t, EC_T_WORD>> aLeft =
            (dwRescue == EC_E_FRAMELOSS_AFTER_SLAVE) ? LossPort() : std::vector<std::pair<size_t, EC_T_WORD>>();
        EXPECT_EQ(ClosedPorts(), aLeft) << "every port it closed open again but the one in front of the loss";
        MendLoss();
        /* the next scan ends with its result (the slave switched on again may still be on its way back) */
        const EC_T_DWORD dwScan = Api([] { return ztScanBus(0, C_dwStateTimeoutMs); });
        EXPECT_TRUE((dwScan == EC_E_NOERROR) || (dwScan == EC_E_BUSCONFIG_MISMATCH)) << std::hex << dwScan;
        /* then state requests bring the whole bus back to OP */
        ExpectBusWhole();
    }
}

/* the cable into slave 2 pulled while the search is behind it and plugged back while the rescue scan gives the
 * slaves their ports back: however long it was out within the time-out, the writes wait for it and every port
 * it closed is open again. Out for longer than the time-out, the call ends at it with the slaves behind the cable
 * unwritten; plugged back, the master opens the ports of those it has (ports a slave lacks keep the loop
 * setting the search wrote) and the whole bus goes to OP */
TEST_F(ApiRescueScanTest, ItOpensWhatItClosedWhenACableIsPulledAndPluggedBackMeanwhile)
{
    const size_t nCut = 2;
    auto fnCable = [this, nCut](bool bOut) { m_pRig->pSegment->SetCable(nCut, 0, !bOut); };
    const struct
    {
        uint64_t qwAtMs;
        uint64_t qwOutMs;
    } aCases[] = {{4100, 300}, {4100, 1500}, {4100, 5000}, {4100, 20000}, {6500, 2500}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << "out at " << c.qwAtMs << " ms for " << c.qwOutMs << " ms");
        uint64_t qwTookMs = 0;
        RescueWithFault(60000, c.qwAtMs, c.qwOutMs, fnCable, &qwTookMs);
        EXPECT_LE(qwTookMs, 60000 + C_qwOrderEndMs);
        EXPECT_TRUE(ClosedPorts().empty()) << "the search cut off by the cable";
        MendLoss();
        ExpectBusWhole();
    }
    /* out for good: with a time-out the call ends at it; without one, once no write has got further for the
     * master's scan time-out (10 s) */
    const uint64_t C_qwPullMs = 4100;
    for (EC_T_DWORD dwTimeout : {10000u, EC_WAITINFINITE}) {
        SCOPED_TRACE(testing::Message() << "out for good, time-out " << dwTimeout);
        uint64_t         qwTookMs = 0;
        const EC_T_DWORD dwRescue = RescueWithFault(dwTimeout, C_qwPullMs, 0, fnCable, &qwTookMs);
        EXPECT_NE(dwRescue, EC_E_NOERROR);
        EXPECT_LE(qwTookMs, (dwTimeout == EC_WAITINFINITE) ? C_qwPullMs + 2 * C_qwScanTimeoutMs
                                                           : (uint64_t)dwTimeout + C_qwOrderEndMs);
        fnCable(false);
        InterfaceOnBusRig::LetTimePass(3000);
        MendLoss();
        EXPECT_EQ(Api([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
        EXPECT_EQ(Api([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        EXPECT_EQ(Api([] { return ztScanBus(0, C_dwStateTimeoutMs); }), EC_E_NOERROR);
        EXPECT_EQ(Api([] { return ztGetNumConnectedSlaves(0); }), (EC_T_DWORD)m_nSlaves);
        for (const auto& oPort : ClosedPorts()) {
            EXPECT_EQ(m_pRig->pSegment->Slave(oPort.first).PortKind((uint8_t)oPort.second), SimPortKind::None)
                << "slave " << oPort.first << " port " << oPort.second;
        }
    }
}
