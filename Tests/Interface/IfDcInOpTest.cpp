/*
 * Distributed clocks of a bus in OP, judged by the segment's own clocks: after
 * every cycle the job task compares the true system time of every slave in OP
 * with the reference clock's. A short outage of the link must not disturb the
 * clocks the slaves run on; in bus shift at a 1 ms cycle the reference
 * clock's time is also carried by acyclic filler frames, and the clocks run
 * in sync with the loop settings bus shift asks for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DriftingClocks.h"
#include "EcApi.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfDcmBus.h"
#include "InterfaceOnBusRig.h"
#include "SimSegment.h"

namespace {

const EC_T_DWORD C_dwStateTimeoutMs = 30000;
/* the master's sync window: a clock further off is out of sync */
const uint64_t   C_qwSyncWindowNs   = 1023;
const uint8_t    C_byCmdFrmw        = 14;
const uint16_t   C_wAdoSystemTime   = 0x0910;

/* a generated DC bus in OP whose slaves' true clocks are watched after every cycle */
class WatchedDcBus
{
public:
    explicit WatchedDcBus(const std::string& oEni, const std::function<void(SimEniNetwork&)>& fnVary = DriftingClocks)
        : m_oEni(oEni), oRig(0, true, &m_oEni, fnVary)
    {
        oRig.fnAfterCycle = [this](CQuorInterface&) { Sample(); };
    }
    ~WatchedDcBus()
    {
        m_oDriver.reset();
        oRig.StopJobTask();
    }

    /* from here on only this thread moves time (Pass): the job task would otherwise run on while this thread waits
     * to be scheduled, and the outage and the span watched would last as long as the machine's load made them */
    EC_T_DWORD ToOp()
    {
        if ((oRig.dwInitResult != EC_E_NOERROR) || (oRig.Configure() != EC_E_NOERROR)) {
            return EC_E_ERROR;
        }
        m_oDriver.emplace();
        oRig.StartJobTask();
        oRig.oApi.Post([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); });
        while (oRig.oApi.Busy()) {
            Pass(1);
        }
        return oRig.oApi.Wait();
    }
    /* every task has settled when it returns */
    static void Pass(uint64_t ms) { HostTimeAdvanceMs(ms); }
    /* the link to the first slave pulled for dwMs; the job task waits for its next cycle meanwhile */
    void Outage(EC_T_DWORD dwMs)
    {
        oRig.pSegment->SetCable(0, 0, false);
        Pass(dwMs);
        oRig.pSegment->SetCable(0, 0, true);
    }
    CZentrel& Master() { return *oRig.pIf->m_oVelEcatDesc.poMaster; }

    std::atomic<bool>     bWatch{false};
    std::atomic<uint64_t> qwWorstNs{0};
    std::atomic<unsigned> nCyclesOff{0}; /* cycles with a slave in OP outside the sync window */

private:
    /* on the job task, between the master's jobs and the segment's turn */
    void Sample()
    {
        if (!bWatch) {
            return;
        }
        const uint64_t qwMax =
            WorstClockDistanceNs(*oRig.pSegment, [](SimSlave& o) { return (o.AlStatus() & 0x0F) == eEcatState_OP; });
        if (qwMax > qwWorstNs) {
            qwWorstNs = qwMax;
        }
        if (qwMax > C_qwSyncWindowNs) {
            nCyclesOff++;
        }
    }

    std::string                        m_oEni;
    std::optional<HostTimeDriverScope> m_oDriver;

public:
    InterfaceOnBusRig oRig;
};

/* the frames that hold one FRMW of the system time alone: the acyclic fillers */
unsigned FillerFrames(const std::vector<std::vector<uint8_t>>& aSent)
{
    unsigned n = 0;
    for (const std::vector<uint8_t>& a : aSent) {
        /* Ethernet header, EtherCAT header, one datagram of 8 bytes: 14 + 2 + 10 + 8 + 2 */
        if ((a.size() < 36) || ((a[14 + 2 + 7] & 0x80) != 0)) {
            continue;
        }
        const uint16_t wAdo = (uint16_t)(a[16 + 4] | (a[16 + 5] << 8));
        n += ((a[16] == C_byCmdFrmw) && (wAdo == C_wAdoSystemTime)) ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(IfDcInOp, AShortOutageLeavesTheClocksOfTheSlavesInOpInTheSyncWindow)
{
    WatchedDcBus o(GenerateEni(12, false, true));
    ASSERT_EQ(o.ToOp(), EC_E_NOERROR);
    o.Pass(2000);
    o.bWatch = true;
    o.Pass(200);
    ASSERT_LE(o.qwWorstNs.load(), C_qwSyncWindowNs) << "in sync before the outage";

    /* the output terminals' watchdog takes them to SAFEOP meanwhile; the others stay in OP */
    o.Outage(50);
    o.Pass(5000);
    EXPECT_EQ(o.nCyclesOff.load(), 0u) << "worst " << o.qwWorstNs.load() << " ns";
}

/* bus shift at a 1 ms cycle keeps the reference clock's time moving with filler frames while nothing else is
 * sent; master shift does not. Either way the change to SAFEOP, which waits for the controller, logs it. */
TEST(IfDcInOp, BusShiftAtAMillisecondSendsTheSystemTimeInFillerFrames)
{
    const struct
    {
        EC_T_DCM_MODE eMode;
        bool          bFillers;
    } aCases[] = {{eDcmMode_BusShift, true}, {eDcmMode_MasterShift, false}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.eMode);
        WatchedDcBus    o(BusShiftEni(), FastClocks);
        /* master shift leaves its output to the application: the host's clock is not adjustable */
        EC_T_DCM_CONFIG oConfig = ModeConfig(c.eMode, (c.eMode == eDcmMode_MasterShift) ? EC_TRUE : EC_FALSE);
        ASSERT_EQ(o.oRig.Configure(), EC_E_NOERROR);
        ASSERT_EQ(o.oRig.oApi.Run([&] { return ztDcmConfigure(0, &oConfig, 0); }), EC_E_NOERROR);
        o.oRig.StartJobTask();
        ASSERT_EQ(o.oRig.oApi.Run([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        o.oRig.StopJobTask();
        EXPECT_TRUE(o.oRig.Logged("MasterSm: wait for DCM InSync\n")) << "the change to SAFEOP says what it waits for";
        o.oRig.pTap->m_aSent.clear();
        o.oRig.StartJobTask();
        InterfaceOnBusRig::LetTimePass(100);
        o.oRig.StopJobTask();
        EXPECT_EQ(o.Master().m_pDistributedClks->m_bAcycDistributionActive, (EC_T_BOOL)c.bFillers);
        const unsigned nFillers = FillerFrames(o.oRig.pTap->m_aSent);
        if (c.bFillers) {
            EXPECT_GE(nFillers, 80u) << "nearly every cycle";
        } else {
            EXPECT_EQ(nFillers, 0u);
        }
    }
}

/* bus shift steers the reference clock itself: without the standard loop settings its own time is not filtered
 * and every clock slews at twice the standard speed; either way the clocks run within the sync window (the
 * segment's clocks over the last second) */
TEST(IfDcInOp, BusShiftWritesTheLoopSettingsItAskedFor)
{
    const struct
    {
        EC_T_BOOL bStdValues;
        uint16_t  wRefFilter;
        uint16_t  wFilter;
        uint16_t  wSpeedStart;
    } aCases[] = {{EC_FALSE, 0x0000, 0x0C00, 0x0800}, {EC_TRUE, 0x0C00, 0x0C00, 0x1000}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.bStdValues);
        WatchedDcBus    o(BusShiftEni(), FastClocks);
        EC_T_DCM_CONFIG oConfig                   = ModeConfig(eDcmMode_BusShift, EC_FALSE);
        oConfig.u.BusShift.bUseDcLoopCtlStdValues = c.bStdValues;
        ASSERT_EQ(o.oRig.Configure(), EC_E_NOERROR);
        ASSERT_EQ(o.oRig.oApi.Run([&] { return ztDcmConfigure(0, &oConfig, 0); }), EC_E_NOERROR);
        o.oRig.StartJobTask();
        ASSERT_EQ(o.oRig.oApi.Run([] { return ztSetMasterState(0, C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        InterfaceOnBusRig::LetTimePass(2000);
        o.bWatch = true;
        InterfaceOnBusRig::LetTimePass(1000);
        o.oRig.StopJobTask();
        EXPECT_EQ(o.nCyclesOff.load(), 0u) << "worst " << o.qwWorstNs.load() << " ns";
        SimSegment& s = *o.oRig.pSegment;
        EXPECT_EQ(s.Slave(0).Reg16(0x0934), c.wRefFilter) << "the reference clock";
        for (size_t i = 0; i < s.SlaveCount(); i++) {
            SCOPED_TRACE(i);
            if (i != 0) {
                EXPECT_EQ(s.Slave(i).Reg16(0x0934), c.wFilter);
            }
            EXPECT_EQ(s.Slave(i).Reg16(0x0930), c.wSpeedStart);
        }
    }
}

/* The change to SAFEOP in bus shift waits for the controller. When that wait ends without it in sync, by the
 * master's own time-out or by the caller's, the default log level (warnings) says so with how far off it is, not
 * only the call's generic time-out. The controller here cannot settle within either time-out. */
TEST(IfDcInOp, AWaitForTheControllerThatEndsOutOfSyncSaysWhyAtTheDefaultLevel)
{
    const struct
    {
        const char* szName;
        EC_T_DWORD  dwMasterTimeoutMs; /* the master's own wait for the controller; 0xFFFFFFFF: none */
        EC_T_DWORD  dwResult;          /* of the call, whose time-out is 3 s */
        const char* szLine;
    } aCases[] = {
        {"the caller's time-out", 0xFFFFFFFF, EC_E_TIMEOUT, "MasterSm: Change cancelled waiting for DCM InSync (status 0x"},
        {"the master's time-out", 500, EC_E_NOERROR, "MasterSm: Timeout waiting for DCM InSync (status 0x"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        const std::string oEni = BusShiftEni();
        InterfaceOnBusRig oRig(0, false, &oEni, FastClocks);
        oRig.oParms.LogParms.dwLogLevel = EC_LOG_LEVEL_WARNING;
        ASSERT_EQ(oRig.CreateInstance(), EC_E_NOERROR);
        ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);
        EC_T_DCM_CONFIG oConfig               = ModeConfig(eDcmMode_BusShift, EC_FALSE);
        oConfig.u.BusShift.dwInSyncSettleTime = 60000;
        ASSERT_EQ(oRig.oApi.Run([&] { return ztDcmConfigure(0, &oConfig, 0); }), EC_E_NOERROR);
        oRig.pIf->m_oVelEcatDesc.poMaster->m_FeatureField.dwDcmInSyncTimeout = c.dwMasterTimeoutMs;
        oRig.StartJobTask();
        EXPECT_EQ(oRig.oApi.Run([] { return ztSetMasterState(0, 3000, eEcatState_SAFEOP); }), c.dwResult);
        oRig.StopJobTask();
        EXPECT_TRUE(oRig.Logged(c.szLine)) << "said at the warning level";
    }
}
