/* The synchronisation controller on its own, fed with bus times and errors: the wrapped control error, the spike
 * and low-pass filters, the integral and output bounds, long cycles whose products leave 32 bits, a cycle of 0;
 * the in-sync monitor's limit, settle time and average; the set value split into start-time offset and target;
 * the mode choice with its refusals and the memory it books; the log line's handshake and its life after the
 * controller is replaced. */
#include "MasterSmRig.h"

#include "EcBusTopology.h"
#include "EcDcmBusShift.h"
#include "EcDcmController.h"
#include "EcDcmInSync.h"
#include "EcDcmMasterShift.h"
#include "EcDistributedClocks.h"
#include "EcError.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The master's own clock object, reached through Dc(), has a controller separate from oCtl. Tests
// of the control law drive oCtl and read its results in oParam, while tests of the mode choice go
// through Dc(). The base is built before the members, so pMaster is set when oCtl takes it.
struct Ctl : BusMaster
{
    DCBS_CTL_PARAM   oParam = {};
    CEcDcmController oCtl{pMaster};
    explicit Ctl(EC_T_DWORD dwCycleNs = 1000000)
    {
        // Init hands the controller the address of oParam, so both work on the same block: a test
        // presets fields there and reads the results back. The cycle time is written after Init so
        // that the test's value stands, including the 0 of the zero-cycle test.
        oCtl.Init(&oParam);
        oParam.dwBusCycleTimeNsec = dwCycleNs;
    }
    /* one control step on error e */
    void Step(EC_T_INT nError)
    {
        // The error goes straight into the parameter block, past the bus-time evaluation, so a
        // test can feed any value without building a matching bus time.
        oParam.nCtlErrorNsec = nError;
        oParam.nJob          = DCBS_JOB_STEP;
        oCtl.Controller();
    }
    CEcDistributedClocks& Dc() const { return *pMaster->m_pDistributedClks; }
};

EC_T_DCM_CONFIG BusShiftConfig(EC_T_INT nSetVal = 0)
{
    EC_T_DCM_CONFIG o      = {};
    o.eMode                = eDcmMode_BusShift;
    o.u.BusShift.nCtlSetVal = nSetVal;
    return o;
}

// DcmConfigure takes this mode only with bCtlOff set; with EC_FALSE it answers EC_E_NOTSUPPORTED.
// The log is enabled so that DcmGetLog has a line to give.
EC_T_DCM_CONFIG MasterShiftConfig(EC_T_BOOL bCtlOff)
{
    EC_T_DCM_CONFIG o          = {};
    o.eMode                    = eDcmMode_MasterShift;
    o.u.MasterShift.bCtlOff    = bCtlOff;
    o.u.MasterShift.bLogEnabled = EC_TRUE;
    return o;
}

} // namespace

TEST(DcmController, TheErrorIsTheDistanceToTheSetValueWrappedIntoOneCycle)
{
    // With a set value of 0 the error is minus the actual phase, moved by one cycle when that
    // brings it nearer to zero: 900000 in a 1000000 ns cycle gives -900000 + 1000000 = 100000,
    // while 100000 stays at -100000.
    const struct
    {
        EC_T_DWORD  dwCycle;
        EC_T_UINT64 qwAct;
        EC_T_INT    nError;
    } aCases[] = {{1000000, 900000, 100000}, {1000000, 100000, -100000}, {1000000, 0, 0}, {4000000, 3999000, 1000}};
    for (const auto& c : aCases) {
        Ctl r(c.dwCycle);
        r.pMaster->m_pBusTopology->m_dwBusSlavesDC = 1;
        // 7 x 2^32 ns lies beyond 32 bits and is no multiple of the cycle, so the expected phases
        // come out only if they are measured from this first bus time in 64 bits.
        const EC_T_UINT64 qwFirst = 0x100000000ull * 7;
        ASSERT_EQ(EC_E_BUSY, r.oCtl.DistributeBusTimeProcess(qwFirst)); /* the reset cycle aligns the phase */
        // The five whole cycles must drop out of the phase: 5 x 1000000 + 900000 leaves 900000.
        r.oCtl.DistributeBusTimeProcess(qwFirst + 5ull * c.dwCycle + c.qwAct);
        EXPECT_EQ((EC_T_INT)c.qwAct, r.oCtl.m_nActValNsec);
        EXPECT_EQ(c.nError, r.oParam.nCtlErrorNsec) << c.dwCycle << " " << c.qwAct;
    }
}

TEST(DcmController, BusTimeFaultsSkipTheCycleAndAskForAReset)
{
    Ctl r;
    r.pMaster->m_pBusTopology->m_dwBusSlavesDC = 1;
    r.oCtl.DistributeBusTimeProcess(5000000);
    r.oCtl.DistributeBusTimeProcess(6000000);
    EXPECT_FALSE(r.oCtl.m_bResetRequest);
    r.oCtl.DistributeBusTimeProcess(0); /* a lost clock datagram */
    EXPECT_EQ(eDcBsCtlBusTimeIsZero, r.oCtl.m_ECtlStatus);
    EXPECT_TRUE(r.oCtl.m_bResetRequest);
    // The first valid time after a fault is used up by the reset, hence the busy result; only the
    // call after it is evaluated again.
    EXPECT_EQ(EC_E_BUSY, r.oCtl.DistributeBusTimeProcess(7000000));
    r.oCtl.DistributeBusTimeProcess(8000000);
    r.oCtl.DistributeBusTimeProcess(6500000);
    EXPECT_EQ(eDcBsCtlBusTimeCountsBackwards, r.oCtl.m_ECtlStatus);
    EXPECT_EQ(5000000u, r.oCtl.m_qwBusTimeFirst); /* the phase reference survives resets */
    /* no clock slave on the bus: nothing is controlled, the phase is forgotten */
    r.pMaster->m_pBusTopology->m_dwBusSlavesDC = 0;
    r.oCtl.DistributeBusTimeProcess(9000000);
    EXPECT_EQ(0u, r.oCtl.m_qwBusTimeFirst);
    EXPECT_EQ(EC_E_NOERROR, r.oCtl.m_dwStatusCode);
}

TEST(DcmController, ACycleOfZeroIsRefusedWithoutDividing)
{
    Ctl r(0);
    r.pMaster->m_pBusTopology->m_dwBusSlavesDC = 1;
    r.oCtl.DistributeBusTimeProcess(5000000);
    EXPECT_EQ(eDcBsCtlBusCycleTimeIsZero, r.oCtl.m_ECtlStatus);
    /* the step itself, reached with a cycle of 0, gives no output */
    r.oParam.bCalcDrift = EC_TRUE;
    // The error changes by 1 ns a step, so the drift estimate has a difference to work on and its
    // division by the cycle time is put to the test as well.
    for (int i = 0; i < 30; i++) {
        r.Step(1000 + i);
    }
    EXPECT_EQ(0, r.oParam.nCtlOutputTotal);
    EXPECT_EQ(0, r.oParam.nCtlErrorPmil);
}

TEST(DcmController, SpikesAreSkippedTwiceAndTheFilterFollowsOneEighth)
{
    Ctl r;
    // With bInitFilter cleared the step filters from the preset 800 instead of loading the error
    // as the new filter value: (0 + 7 x 800) / 8 = 700.
    r.oParam.bInitFilter   = EC_FALSE;
    r.oParam.nCtlErrorFilt = 800;
    r.Step(0);
    EXPECT_EQ(700, r.oParam.nCtlErrorFilt);
    /* 9000 ns against 700: beyond the 5000 ns spike threshold */
    r.Step(9000);
    r.Step(9000);
    EXPECT_EQ(700, r.oParam.nCtlErrorFilt);
    // Two outliers in a row are dropped, the third is taken as a real change. It still enters by
    // one eighth only: (9000 + 4900) / 8 = 1737 in integers.
    r.Step(9000);
    EXPECT_EQ((9000 + 7 * 700) / 8, r.oParam.nCtlErrorFilt);
}

TEST(DcmController, IntegralAndOutputStayWithinTheirBounds)
{
    Ctl r;
    r.oParam.bBuildTotalCtlErr = EC_TRUE;
    for (int i = 0; i < 20000; i++) {
        r.Step(400000);
        ASSERT_LE(r.oParam.nCtlErrorIntegralNsec, 100000);
        ASSERT_LE(r.oParam.nCtlOutputTotal, 100);
    }
    // The checks in the loop show that the bounds are not passed, this equality that they are
    // reached. The second loop must then bring the integral from one bound to the other, so a
    // saturated integral has to unwind when the error changes sign.
    EXPECT_EQ(100000, r.oParam.nCtlErrorIntegralNsec);
    EXPECT_EQ(100, r.oParam.nCtlOutputTotal);
    for (int i = 0; i < 20000; i++) {
        r.Step(-400000);
    }
    EXPECT_EQ(-100000, r.oParam.nCtlErrorIntegralNsec);
    EXPECT_EQ(-100, r.oParam.nCtlOutputTotal);
}

TEST(DcmController, AnOutputBeyondAHundredPerMilleIsLimited)
{
    Ctl r;
    // bInitFilter lets the whole 250000 ns through in one step, and nMaxValidVal at the largest
    // 32-bit value keeps that limit out of the way, so only the bound on the output acts.
    r.oParam.bInitFilter  = EC_TRUE;
    r.oParam.nMaxValidVal = 0x7FFFFFFF;
    r.oParam.nGain        = 1;
    r.Step(250000);
    EXPECT_EQ(100, r.oParam.nCtlOutputTotal);
    // A quarter of the cycle is 250 per mille and reads 2500, so this field counts tenths of a per
    // mille. It keeps the full error while the output is cut to 100.
    EXPECT_EQ(2500, r.oParam.nCtlErrorPmil);
}

TEST(DcmController, LongCyclesKeepTheirDriftEstimateInSixtyFourBits)
{
    /* a 3 ms cycle: (F - P) x 1000 leaves 32 bits for a difference above 2.1 ms */
    Ctl r(3000000);
    r.oParam.bCalcDrift      = EC_TRUE;
    r.oParam.nMaxValidVal    = 0x7FFFFFFF;
    r.oParam.nDriftErrorGain = 3;
    r.oParam.bInitFilter     = EC_TRUE;
    r.Step(100);
    for (int i = 0; i < 10; i++) {
        // Set anew before each step so that the raw error is taken and not an eighth of it. The
        // constant 100 keeps the difference between steps, and with it the drift estimate, at 0.
        r.oParam.bInitFilter = EC_TRUE;
        r.Step(100);
    }
    r.oParam.bInitFilter = EC_TRUE;
    r.Step(2500100);
    /* (2500100 - 100) x 1000 / 3000, smoothed by one eighth against the estimates of 0 before it */
    EXPECT_EQ(833333 / 8, r.oParam.nCurrDrift);
    // In 32 bits 2500000 x 1000 would wrap to -1794967296 and turn the correction negative, so the
    // sign matters here as well as the size.
    EXPECT_GT(r.oParam.nErrCorrDrift, 0);
    EXPECT_GT(r.oParam.nCtlOutputTotal, 0);
}

TEST(DcmController, TheFirstSetValueGoesIntoTheStartTimeLaterOnesMoveTheTarget)
{
    Ctl r;
    EC_T_DCM_CONFIG_BUSSHIFT o = {};
    o.nCtlSetVal               = 300;
    ASSERT_EQ(EC_E_NOERROR, r.oCtl.Configure(&o));
    EXPECT_EQ(300u, r.oCtl.m_qwDcStartTimeOffset);
    EXPECT_EQ(0, r.oCtl.m_nSetValNsec);
    o.nCtlSetVal = 100;
    r.oCtl.Configure(&o);
    // The start-time offset stays at 300 and the target takes up the difference, 300 - 100 = 200.
    // GetConfig reverses this, 300 - 200 = 100, so the caller reads back the value it set.
    EXPECT_EQ(200, r.oCtl.m_nSetValNsec);
    EXPECT_TRUE(r.oCtl.m_bNewSetVal);
    EC_T_DCM_CONFIG_BUSSHIFT oBack = {};
    r.oCtl.GetConfig(&oBack);
    EXPECT_EQ(100, oBack.nCtlSetVal);
    // The gain was left at 0 in the configuration and reads back as the default of 2.
    EXPECT_EQ(2, oBack.nCtlGain);
}

TEST(DcmInSync, LimitSettleTimeAndOneReportPerChange)
{
    BusMaster r;
    r.pMaster->m_dwMsecCounter = 1000;
    CEcDcmInSync oZero(r.pMaster);
    // A limit of 0 switches the check off: an error of any size counts as in sync from the first
    // call, with no start delay or settle time.
    oZero.m_dwInSyncLimit = 0;
    EXPECT_EQ(EC_E_NOERROR, oZero.NotifyCtlError(123456));
    EXPECT_TRUE(oZero.m_bInSync);

    CEcDcmInSync o(r.pMaster);
    o.m_dwInSyncLimit                = 1000;
    o.m_dwMonitoringStartDelayCycles = 2;
    // The first two calls only use up the start delay, even with an error of 0. The settle time
    // begins with the third, at 1000 ms, so 2499 is still too early and 2501 is past the 1500 ms.
    EXPECT_EQ(EC_E_BUSY, o.NotifyCtlError(0));
    EXPECT_EQ(EC_E_BUSY, o.NotifyCtlError(0));
    EXPECT_EQ(EC_E_BUSY, o.NotifyCtlError(500)); /* the settle time starts */
    r.pMaster->m_dwMsecCounter += 1499;
    EXPECT_EQ(EC_E_BUSY, o.NotifyCtlError(-500));
    EXPECT_FALSE(o.m_bInSync);
    r.pMaster->m_dwMsecCounter += 2;
    EXPECT_EQ(EC_E_NOERROR, o.NotifyCtlError(900));
    EXPECT_TRUE(o.m_bInSync);
    EXPECT_EQ(EC_E_NOERROR, o.NotifyCtlError(900));
    EXPECT_EQ(EC_E_DCM_SYNC_OUT_OF_LIMIT, o.NotifyCtlError(-3000));
    EXPECT_FALSE(o.m_bInSync);
    // The largest error is chosen by magnitude but keeps its sign.
    EXPECT_EQ(-3000, o.m_nCtlErrorNsecMax);
    EXPECT_EQ(EC_E_NOERROR, o.NotifyCtlError(-3000)); /* reported once */
}

TEST(DcmInSync, TheAverageOfLargeErrorsDoesNotOverflow)
{
    BusMaster r;
    CEcDcmInSync o(r.pMaster);
    // Each error enters the average with a weight of 1/4096, so 4095 x 2000000000 needs 64 bits on
    // the way. 50000 calls are about twelve time constants, enough to come within the tolerance
    // below.
    for (int i = 0; i < 50000; i++) {
        o.NotifyCtlError(2000000000);
    }
    EXPECT_GT(o.m_nCtlErrorNsecAvg, 1990000000);
    EXPECT_EQ(2000000000, o.m_nCtlErrorNsecMax);
}


TEST(DcmInSync, AResetFromAnApiThreadReadsZeroAtOnceAndTheNextEvaluationStartsFromIt)
{
    BusMaster    r;
    CEcDcmInSync o(r.pMaster);
    o.m_dwInSyncLimit = 0;
    for (int i = 0; i < 100; i++) {
        o.NotifyCtlError(-40960);
    }
    // The first call gives -40960 / 4096 = -10. Integer division then cuts each further step to
    // -9, through -19 and -28 to -901 after 100 calls, just beyond the bound.
    ASSERT_LT(o.ErrorAvg(), -900);
    ASSERT_EQ(-40960, o.ErrorMax());
    o.ResetErrors();
    EXPECT_EQ(0, o.ErrorAvg());
    EXPECT_EQ(0, o.ErrorMax());
    /* the cycle carries the reset out before it adds its error: nothing of the errors before it is left */
    o.NotifyCtlError(4096);
    // 4096 / 4096 = 1 when starting from 0; an average left over from before the reset would still
    // be near -900.
    EXPECT_EQ(1, o.ErrorAvg());
    EXPECT_EQ(4096, o.ErrorMax());
    o.NotifyCtlError(4096);
    EXPECT_EQ(1, o.ErrorAvg()) << "(4096 + 4095 * 1) / 4096";
}
TEST(DcmMode, RefusedChoicesKeepTheControllerAndTheirCodes)
{
    Ctl r;
    CEcDistributedClocks& d = r.Dc();
    // The first two modes are refused with no configuration loaded: shift by application is
    // entered by registering a time stamp callback, and 7 is no mode. The other three are refused
    // because the loaded configuration has no bus shift.
    const struct
    {
        EC_T_DCM_MODE eMode;
        EC_T_BOOL     bConfigLoaded;
        EC_T_BOOL     bBusShiftInEni;
        EC_T_DWORD    dwRes;
    } aCases[] = {
        {eDcmMode_MasterShiftByApp, EC_FALSE, EC_FALSE, EC_E_INVALIDPARM},
        {(EC_T_DCM_MODE)7, EC_FALSE, EC_FALSE, EC_E_INVALIDPARM},
        {eDcmMode_BusShift, EC_TRUE, EC_FALSE, EC_E_FEATURE_DISABLED},
        {eDcmMode_Dcx, EC_TRUE, EC_FALSE, EC_E_FEATURE_DISABLED},
        {eDcmMode_MasterRefClock, EC_TRUE, EC_FALSE, EC_E_FEATURE_DISABLED},
    };
    for (const auto& c : aCases) {
        r.pMaster->m_bConfigLoaded     = c.bConfigLoaded;
        d.m_bBusShiftConfiguredInEni   = c.bBusShiftInEni;
        const CEcDcmBase* pBefore      = d.m_poDcm;
        EC_T_DCM_CONFIG o              = {};
        o.eMode                        = c.eMode;
        EXPECT_EQ(c.dwRes, d.DcmConfigure(&o)) << c.eMode;
        // The same pointer shows that a refusal comes before the current controller is released,
        // so the master is not left without one.
        EXPECT_EQ(pBefore, d.m_poDcm);
        EXPECT_EQ(eDcmMode_Off, d.m_eDcmMode);
    }
    /* master shift applies nothing itself: the controller must be off */
    r.pMaster->m_bConfigLoaded = EC_FALSE;
    const EC_T_DCM_CONFIG oOn  = MasterShiftConfig(EC_FALSE);
    EXPECT_EQ(EC_E_NOTSUPPORTED, d.DcmConfigure(&oOn));
    EXPECT_EQ(eDcmMode_Off, d.m_eDcmMode);
}

TEST(DcmMode, ChangesBookExactlyOneControllerOfTheCurrentMode)
{
    Ctl r;
    r.pMaster->m_bConfigLoaded = EC_FALSE;
    CEcDistributedClocks& d    = r.Dc();
    EC_T_MEMORY_LOGGER*   pLog = r.pMaster->GetMemLog();
    const size_t nOff          = pLog->nCurrUsage;
    const EC_T_DCM_CONFIG oBus = BusShiftConfig(250);
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oBus));
    EXPECT_EQ(eDcmMode_BusShift, d.m_eDcmMode);
    // The off mode has a controller too, a plain CEcDcmBase already counted in nOff. A change must
    // take that size off the books before adding the new one.
    EXPECT_EQ(nOff - sizeof(CEcDcmBase) + sizeof(CEcDcmBusShift), pLog->nCurrUsage);
    /* the same mode again changes only its settings */
    const CEcDcmBase* pBus = d.m_poDcm;
    const EC_T_DCM_CONFIG oBus2 = BusShiftConfig(400);
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oBus2));
    EXPECT_EQ(pBus, d.m_poDcm);
    EXPECT_EQ(400, d.m_poDcm->GetCtlSetVal());
    const EC_T_DCM_CONFIG oMaster = MasterShiftConfig(EC_TRUE);
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oMaster));
    EXPECT_EQ(eDcmMode_MasterShift, d.m_eDcmMode);
    EXPECT_EQ(nOff - sizeof(CEcDcmBase) + sizeof(CEcDcmMasterShift), pLog->nCurrUsage);
    EC_T_DCM_CONFIG oOff = {};
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oOff));
    EXPECT_EQ(nOff, pLog->nCurrUsage);
    /* bus shift in the configuration after the application chose: the application's choice stays */
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oMaster));
    EXPECT_EQ(EC_E_NOERROR, d.DcmSetBusShiftConfigured());
    EXPECT_EQ(eDcmMode_MasterShift, d.m_eDcmMode);
    EXPECT_TRUE(d.m_bBusShiftConfiguredInEni);
}

TEST(DcmMode, BusShiftInTheConfigurationChoosesItsControllerWithDefaults)
{
    Ctl r;
    CEcDistributedClocks& d = r.Dc();
    ASSERT_EQ(EC_E_NOERROR, d.DcmSetBusShiftConfigured());
    ASSERT_EQ(eDcmMode_BusShift, d.m_eDcmMode);
    EC_T_DCM_CONFIG o = {};
    ASSERT_EQ(EC_E_NOERROR, d.m_poDcm->GetConfig(&o));
    EXPECT_EQ(eDcmMode_BusShift, o.eMode);
    /* 50 ns per µs of the 1 ms cycle */
    EXPECT_EQ(50000u, o.u.BusShift.dwInSyncLimit);
    EXPECT_EQ(1500u, d.m_poDcm->m_poInSync->m_dwMonitoringStartDelayCycles);
    EXPECT_EQ(2, o.u.BusShift.nCtlGain);
    /* the adjustment is the master's to apply, not the application's */
    EC_T_INT nAdjust = 0;
    EXPECT_EQ(EC_E_INVALIDSTATE, d.m_poDcm->GetAdjust(&nAdjust));
}

TEST(DcmMode, TheLogLineIsACopyThatOutlivesItsController)
{
    Ctl r;
    CEcDistributedClocks& d       = r.Dc();
    const EC_T_DCM_CONFIG oMaster = MasterShiftConfig(EC_TRUE);
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oMaster));
    EC_T_CHAR* szLine = nullptr;
    ASSERT_EQ(EC_E_NOERROR, d.DcmGetLog(&szLine));
    const std::string oHeader = szLine;
    EXPECT_EQ(0u, oHeader.find("Time [ms];SetVal [ns];BusTime [ns]"));
    // A line is handed out once. The failed call leaves the earlier text in szLine readable, as
    // the last comparison relies on it.
    EXPECT_EQ(EC_E_ERROR, d.DcmGetLog(&szLine)); /* nothing new */
    EC_T_DCM_CONFIG oOff = {};
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oOff));
    // The controller that wrote the line has been replaced by now, so szLine must not point into
    // its memory.
    EXPECT_EQ(oHeader, std::string(szLine));
}

TEST(DcmMode, TheLogRowPrintsEveryColumnOnA64BitHost)
{
    Ctl r;
    r.pMaster->m_pBusTopology->m_dwBusSlavesDC = 1;
    // Distinct values, so that a shifted column shows up in the text. The drift is logged in
    // tenths of its value, -50 as -5.
    r.oParam.nCtlErrorNsec  = -1234;
    r.oParam.nCurrDrift     = -50;
    r.oCtl.m_dwStatusCode   = EC_E_DCM_SYNC_OUT_OF_LIMIT;
    // Wider than 32 bits on purpose: the row prints only the low half, 0x23456789 = 591751049. An
    // argument passed with the wrong width would upset the columns after it.
    r.Dc().m_qwBusTime      = 0x123456789ull;
    // Above the signed 32-bit range, so the time has to be printed unsigned.
    r.pMaster->m_dwMsecCounter = 4000000000u;
    EC_T_DCM_LOG oLog          = {};
    EC_T_CHAR    szLine[EC_DCM_LOG_LINE_LEN];
    r.oCtl.UpdateLog(&oLog, szLine, EC_TRUE, 0x1000000002ull);
    EXPECT_EQ(std::string("4000000000; 0; 591751049; 0; 0; -1234; 0;  -5; 0; 0; 0; 2; 2551316930; 1; 0; 0; 65535"),
              std::string(szLine));
    EXPECT_EQ(-1234, oLog.nCtlErrorNsec);
    EXPECT_EQ(-5, oLog.nDrift);
    // The log structure keeps the start time in all its 64 bits, whatever the text row shows.
    EXPECT_EQ(0x1000000002ull, oLog.qwDcStartTime);
}
