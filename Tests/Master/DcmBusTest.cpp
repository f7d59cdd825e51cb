/* The synchronisation controller on a bus of ten clock slaves mirrored from a generated ENI that carries the
 * bus-shift datagram, the master's cycle paced by the auxiliary clock whose timer drifts against the segment: in
 * sync within the start delay, the settle time and the controller's convergence, to OP, and kept for 10^4 cycles
 * within a microsecond (two in master shift), judged by the segment's clocks, in every mode and at -50, 0 and +50 ppm. */
#include "MasterSmRig.h"

#include "AuxClockJobs.h"

#include "EcDcmMasterRefClock.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSdoServ.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "SimEniNetwork.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

const EC_T_WORD C_wOp = 8;
/* the monitor's start delay (1500 cycles), its settle time (1500 ms) and the controller's convergence; with the
 * master as reference no burst aligns the slaves' clocks first: their loops take some seconds to follow it */
const int C_nToInSyncJobs = 12000;

std::string BusShiftEni(unsigned nSlaves)
{
    EniLayout o;
    o.nSlaves   = nSlaves;
    o.bDc       = true;
    o.bBusShift = true;
    return GenerateEni(o);
}

struct DcmBus : EniDoc, BusMaster
{
    explicit DcmBus(unsigned nSlaves) : EniDoc{BusShiftEni(nSlaves)}, BusMaster(Varied(Options(), nSlaves)) {}
    /* a configurator's ENI, its network varied by fnVary */
    DcmBus(const std::string& oEni, const std::function<void(SimEniNetwork&)>& fnVary)
        : EniDoc{oEni}, BusMaster(WithVary(Options(), fnVary))
    {
    }
    static MasterOnBusOptions WithVary(MasterOnBusOptions o, const std::function<void(SimEniNetwork&)>& fnVary)
    {
        o.fnVary = fnVary;
        return o;
    }
    static MasterOnBusOptions Varied(MasterOnBusOptions o, unsigned nSlaves)
    {
        o.fnVary = [nSlaves](SimEniNetwork& n) {
            for (unsigned i = 0; i < nSlaves; i++) {
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
                n.Config(i).dDriftPpm           = 20.0 - 4.0 * i;
                n.Config(i).llClockStartNs      = (int64_t)(i * 7919u % 1000u) * 1000003;
            }
        };
        return o;
    }
    CEcDistributedClocks& Clocks() const { return *pMaster->m_pDistributedClks; }
    CEcDcmBase&           Dcm() const { return *Clocks().m_poDcm; }
};

EC_T_DCM_CONFIG ModeConfig(EC_T_DCM_MODE eMode)
{
    EC_T_DCM_CONFIG o = {};
    o.eMode           = eMode;
    if (eMode == eDcmMode_MasterShift) {
        o.u.MasterShift.bCtlOff = EC_TRUE;
    }
    if (eMode == eDcmMode_MasterRefClock) {
        o.u.MasterRefClock.bLogEnabled = EC_TRUE;
    }
    return o;
}

/* the in-sync flag of the last controller report */
bool ReportsInSync(const NotificationSink& oSink)
{
    const NotificationRecord* p = oSink.Last(EC_NOTIFY_DCM_SYNC);
    EC_T_DCM_SYNC_NTFY_DESC   o = {};
    if ((p == nullptr) || (p->aPayload.size() < sizeof(o))) {
        return false;
    }
    memcpy(&o, p->aPayload.data(), sizeof(o));
    return o.IsInSync != EC_FALSE;
}

/* OP, then in sync: only bus shift holds the step to SAFEOP for the controller */
void RunToOpAndInSync(DcmBus& r)
{
    r.pMaster->RequestMasterSmState(C_wOp);
    for (int i = 0; (i < C_nToInSyncJobs) && ((r.pMaster->m_wCurMasterDeviceState != C_wOp) || !r.Dcm().IsInSync()); i++) {
        HostTimeAdvanceMs(1);
    }
}

const char* ModeName(EC_T_DCM_MODE eMode)
{
    switch (eMode) {
    case eDcmMode_BusShift:
        return "BusShift";
    case eDcmMode_MasterShift:
        return "MasterShift";
    case eDcmMode_MasterRefClock:
        return "MasterRefClock";
    default:
        return "Other";
    }
}

struct ModeCase
{
    EC_T_DCM_MODE eMode;
    double        dDriftPpm; /* the master's timer against the segment */
};

class DcmModeOnBus : public ::testing::TestWithParam<ModeCase>
{
};

} // namespace

TEST_P(DcmModeOnBus, ReachesSyncGoesToOpAndKeepsItForTenThousandCycles)
{
    const ModeCase c = GetParam();
    DcmBus         r(10);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(eDcmMode_BusShift, r.Clocks().m_eDcmMode);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    const EC_T_DCM_CONFIG oConfig = ModeConfig(c.eMode);
    ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmConfigure(&oConfig));
    ASSERT_EQ(c.eMode, r.Clocks().m_eDcmMode);
    HostTimeDriverScope oDriver;
    AuxClockJobs        oJobs(r, c.dDriftPpm);
    RunToOpAndInSync(r);
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    ASSERT_TRUE(r.Dcm().IsInSync());
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    CyclePlaces oPlaces(oJobs);
    int         nMaxErr = 0;
    for (int i = 0; i < 10000; i++) {
        HostTimeAdvanceMs(1);
        ASSERT_TRUE(r.Dcm().IsInSync()) << "cycle " << i;
        oPlaces.Take();
        EC_T_DWORD dwCode = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        ASSERT_EQ(EC_E_NOERROR, r.Dcm().GetStatus(&dwCode, &nCur, &nAvg, &nMax));
        ASSERT_EQ(EC_E_NOERROR, dwCode);
        nMaxErr = std::max(nMaxErr, std::abs(nCur));
    }
    /* master shift moves the timer in whole thousandths of the cycle (1 us), one in four cycles at most; the
     * master's time is followed by every slave's clock loop at its own bounded pace */
    const int64_t llLimitNs = (c.eMode == eDcmMode_MasterShift) ? 2000 : 1000;
    EXPECT_LE(oPlaces.LargestFromMeanNs(), llLimitNs);
    EXPECT_LE(nMaxErr, 2 * llLimitNs);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    /* the controller's part of the object dictionary */
    const EC_T_OBJ2102& o = r.pMaster->m_pSDOService->m_oDcmBusShiftObject;
    /* read by value: the object is packed */
    EXPECT_EQ(EC_E_NOERROR, (EC_T_DWORD)o.dwErrorCode);
    EXPECT_EQ(1u, (unsigned)o.bDcmInSync);
    EXPECT_EQ(1u, (unsigned)o.bDcInSync);
}

INSTANTIATE_TEST_SUITE_P(Drift, DcmModeOnBus,
                         ::testing::Values(ModeCase{eDcmMode_BusShift, -50.0}, ModeCase{eDcmMode_BusShift, 0.0},
                                           ModeCase{eDcmMode_BusShift, 50.0}, ModeCase{eDcmMode_MasterShift, -50.0},
                                           ModeCase{eDcmMode_MasterShift, 0.0}, ModeCase{eDcmMode_MasterShift, 50.0},
                                           ModeCase{eDcmMode_MasterRefClock, -50.0}, ModeCase{eDcmMode_MasterRefClock, 0.0},
                                           ModeCase{eDcmMode_MasterRefClock, 50.0}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                             const char* szMode = ModeName(i.param.eMode);
                             const int   nPpm   = (int)i.param.dDriftPpm;
                             return std::string(szMode) + ((nPpm < 0) ? "Minus" : "Plus") + std::to_string(std::abs(nPpm)) + "ppm";
                         });

/* The firmware's DC network file with the bus-shift datagram a configurator writes (APWR to the reference
 * clock's system time), which selects bus shift: the controller holds the step to SAFEOP until in sync, and keeps the
 * reference clock, 80 ppm off, on the master's cycle in OP, reported once and read through the API. */
TEST(DcmBusShiftOnBus, TheFirmwaresDcNetworkFileRunsInBusShiftToOpInSync)
{
    const std::string oEni = FirmwaresDcEniInBusShift();
    ASSERT_FALSE(oEni.empty());
    DcmBus r(oEni, FirmwaresDcTimings);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(eDcmMode_BusShift, r.Clocks().m_eDcmMode);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    HostTimeDriverScope oDriver;
    AuxClockJobs        oJobs(r, 0.0);
    RunToOpAndInSync(r);
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    ASSERT_TRUE(r.Dcm().IsInSync());
    /* 80 ppm left alone would carry the bus 160 us off the cycle in these 2000 cycles */
    int nMaxErr = 0;
    for (int i = 0; i < 2000; i++) {
        HostTimeAdvanceMs(1);
        ASSERT_TRUE(r.Dcm().IsInSync()) << "cycle " << i;
        EC_T_DWORD dwCode = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        ASSERT_EQ(EC_E_NOERROR, r.Dcm().GetStatus(&dwCode, &nCur, &nAvg, &nMax));
        ASSERT_EQ(EC_E_NOERROR, dwCode);
        nMaxErr = std::max(nMaxErr, std::abs(nCur));
    }
    EXPECT_LE(nMaxErr, 2000);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_TRUE(ReportsInSync(r.oSink));
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR));
}

/* The master as reference clock: a lost frame leaves the slaves on their own for a cycle and changes nothing; a
 * step of the master's time (a cycle that came late by 30 µs) leaves the window, is reported once with the status
 * the application reads, and the slaves' clock loops bring the bus back. */
TEST(DcmMasterRefClockOnBus, ALostFrameKeepsSyncAStepLeavesItAndTheBusComesBack)
{
    DcmBus r(10);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    const EC_T_DCM_CONFIG oConfig = ModeConfig(eDcmMode_MasterRefClock);
    ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmConfigure(&oConfig));
    HostTimeDriverScope oDriver;
    AuxClockJobs        oJobs(r, 50.0);
    RunToOpAndInSync(r);
    ASSERT_TRUE(r.Dcm().IsInSync());
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    /* the row of the log as the application reads it */
    EC_T_CHAR* szLine = nullptr;
    ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmGetLog(&szLine));
    EXPECT_EQ(9, std::count(szLine, szLine + strlen(szLine), ';')) << szLine;

    SimFault oDrop;
    oDrop.kind    = SimFault::Kind::DropFrame;
    oDrop.dwTimes = 3;
    r.pSegment->AddFault(oDrop);
    for (int i = 0; i < 200; i++) {
        HostTimeAdvanceMs(1);
        ASSERT_TRUE(r.Dcm().IsInSync()) << "cycle " << i;
    }
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));

    CEcDcmMasterRefClock& oRef = static_cast<CEcDcmMasterRefClock&>(r.Dcm());
    oRef.SetMasterTime(oRef.GetMasterTime() - 30000);
    HostTimeAdvanceMs(1);
    EXPECT_FALSE(r.Dcm().IsInSync());
    ASSERT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_FALSE(ReportsInSync(r.oSink));
    EC_T_DWORD dwCode = 0;
    EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
    ASSERT_EQ(EC_E_NOERROR, r.Dcm().GetStatus(&dwCode, &nCur, &nAvg, &nMax));
    EXPECT_EQ(EC_E_DCM_SYNC_OUT_OF_LIMIT, dwCode);
    EXPECT_GT(nCur, 20000);
    for (int i = 0; (i < 6000) && !r.Dcm().IsInSync(); i++) {
        HostTimeAdvanceMs(1);
    }
    EXPECT_TRUE(r.Dcm().IsInSync());
    EXPECT_EQ(3u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_TRUE(ReportsInSync(r.oSink));
}

namespace {
EC_T_DWORD AppStamp(EC_T_PVOID, EC_T_DWORD* pdwTimeStamp)
{
    *pdwTimeStamp = 0;
    return EC_E_NOERROR;
}
} // namespace

/* The controller run by the application on a drifting bus: the step to SAFEOP waits for its verdict; every second
 * cycle's record carries the bus time two cycles on, the period and the slaves' sync; lost frames only skip
 * updates; the verdict is reported once per change. */
TEST(DcmShiftByAppOnBus, TheRecordFollowsTheBusAndTheApplicationsVerdictIsReported)
{
    DcmBus r(10);
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    EC_T_REGISTER_TSPARMS   oParms = {};
    EC_T_REGISTER_TSRESULTS oRes   = {};
    oParms.pfTimeStamp             = AppStamp;
    oParms.dwUpdateMultiplier      = 1;
    ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmRegisterTimeStampCallback(&oParms, &oRes));
    ASSERT_EQ(eDcmMode_MasterShiftByApp, r.Clocks().m_eDcmMode);
    const EC_T_ACTUALVAL* p = oRes.pActualValues;
    HostTimeDriverScope   oDriver;
    AuxClockJobs          oJobs(r, -50.0);
    /* the step to SAFEOP waits for the application's controller, which waits for the slaves */
    r.pMaster->RequestMasterSmState(C_wOp);
    for (int i = 0; (i < C_nToInSyncJobs) && !p->bSlavesInSync; i++) {
        HostTimeAdvanceMs(1);
    }
    ASSERT_TRUE(p->bSlavesInSync);
    EXPECT_NE(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    oRes.pActualValues->bDcmCtlInSync = EC_TRUE;
    for (int i = 0; (i < C_nToInSyncJobs) && (r.pMaster->m_wCurMasterDeviceState != C_wOp); i++) {
        HostTimeAdvanceMs(1);
    }
    ASSERT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    EXPECT_TRUE(r.Dcm().IsInSync());
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_TRUE(ReportsInSync(r.oSink));
    auto BusTime = [p] { return ((EC_T_UINT64)p->dwBusTimeHi << 32) | p->dwBusTimeLo; };
    SimFault oDrop;
    oDrop.kind    = SimFault::Kind::DropFrame;
    oDrop.dwAfter = 50;
    oDrop.dwTimes = 3;
    r.pSegment->AddFault(oDrop);
    EC_T_DWORD dwUpdates = p->dwEndUpdateCnt;
    EC_T_UINT64 qwLast   = BusTime();
    for (int i = 0; i < 200; i++) {
        HostTimeAdvanceMs(1);
        ASSERT_EQ(p->dwBeginUpdateCnt, p->dwEndUpdateCnt);
        if (p->dwEndUpdateCnt == dwUpdates) {
            continue;
        }
        /* two cycles on (more around a lost frame), as the bus counts them */
        const EC_T_UINT64 qwStep   = BusTime() - qwLast;
        const EC_T_UINT64 qwCycles = (qwStep + 500000) / 1000000;
        EXPECT_GE(qwCycles, 2u) << "step " << qwStep;
        EXPECT_NEAR((double)(qwCycles * 1000000), (double)qwStep, 2000.0);
        EXPECT_EQ(1000000u, p->dwSyncPeriodLength);
        dwUpdates = p->dwEndUpdateCnt;
        qwLast    = BusTime();
    }
    EXPECT_GE(dwUpdates, 90u);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    oRes.pActualValues->bDcmCtlInSync = EC_FALSE;
    for (int i = 0; i < 10; i++) {
        HostTimeAdvanceMs(1);
    }
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_FALSE(ReportsInSync(r.oSink));
}
