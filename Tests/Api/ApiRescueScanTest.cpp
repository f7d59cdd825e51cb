/*
 * ztRescueScan on the default bus in OP: however the rescue scan ends, at its
 * time-out anywhere in its search or complete, the ports it closed while it
 * searched are open again, every slave answers the next scan and the next
 * state requests succeed; and the call returns within its time-out, counted
 * on simulated time, when it cannot run: with the job task stopped and an
 * order queued, with an order in flight that never ends, and with a state
 * request in flight that holds the instance.
 */
#include <gtest/gtest.h>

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
        EXPECT_LE(qwTookMs, c.dwTimeout + C_qwLateMs);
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
