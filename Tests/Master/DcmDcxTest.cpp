/* The external-clock mode: a DC bus of ten slaves plus a bridge that time-stamps its own system time and an
 * external clock drifting against the segment, mirrored from a generated ENI that names the bridge and carries
 * the bus-shift datagram. On the bus: in sync, kept for 10^4 cycles with the difference of the two clocks held
 * (the segment's truth), a bridge that stops stamping or loses its external device, reported and recovered.
 * On the mode itself: the reference difference on the start-time grid, the bridge's data taken only from the
 * datagram that carries them whole, the update watchdog with the bridge that toggles only in OP, the hold-off
 * for each cycle length (0 included), and the refused configurations with their codes. */
#include "MasterSmRig.h"

#include "AuxClockJobs.h"

#include "EcBusSlave.h"
#include "EcDcmDcx.h"
#include "EcDcmInSync.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSlave.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "SimDcxBridge.h"
#include "SimEniNetwork.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const EC_T_WORD C_wSafeop = 4;
const EC_T_WORD C_wOp     = 8;
const unsigned  C_nSlaves = 10;
/* the bridge behind the ten slaves */
const EC_T_WORD C_wBridge = (EC_T_WORD)(1001 + C_nSlaves);
/* the first slave, the reference clock, drifts by this against the segment; the others less */
const double C_dRefClockPpm = 20.0;

std::string DcxEni(bool bBridge, bool bBusShift)
{
    EniLayout o;
    o.nSlaves    = C_nSlaves;
    o.bDc        = true;
    o.bBusShift  = bBusShift;
    o.bDcxBridge = bBridge;
    return GenerateEni(o);
}

/* the bridge's application, made before the bus that runs it */
struct DcxBridgeApp
{
    std::shared_ptr<SimDcxBridge> pBridge;
};

struct DcxBus : DcxBridgeApp, EniDoc, BusMaster
{
    DcxBus(double dExtPpm, bool bBridge = true, bool bBusShift = true)
        : DcxBridgeApp{std::make_shared<SimDcxBridge>(123456789012LL, dExtPpm)}, EniDoc{DcxEni(bBridge, bBusShift)},
          BusMaster(Varied(Options(), pBridge, bBridge))
    {
    }
    static MasterOnBusOptions Varied(MasterOnBusOptions o, std::shared_ptr<SimDcxBridge> pBridge, bool bBridge)
    {
        o.fnVary = [pBridge, bBridge](SimEniNetwork& n) {
            for (unsigned i = 0; i < C_nSlaves; i++) {
                n.Config(i).dwForwardDelayNs    = 100;
                n.Config(i).dwProcessingDelayNs = 110;
                n.Config(i).dDriftPpm           = C_dRefClockPpm - 4.0 * i;
            }
            if (bBridge) {
                n.Config(C_nSlaves).fnPdiFrame = [pBridge](SimSlave& s, int64_t llNs) { pBridge->Frame(s, llNs); };
            }
        };
        return o;
    }
    CEcDistributedClocks& Clocks() const { return *pMaster->m_pDistributedClks; }
    CEcDcx&               Dcx() const { return *static_cast<CEcDcx*>(Clocks().m_poDcm); }
    /* external minus internal time, as the segment has them now */
    int64_t TrueDifference() const
    {
        const int64_t llNow = pSegment->Now();
        return (int64_t)(pBridge->ExternalAt(llNow) - pSegment->Slave(C_nSlaves).SystemTimeAt(llNow));
    }
    EC_T_DWORD DcxCode() const
    {
        EC_T_DWORD dwCode = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        EC_T_INT64 llDiff = 0;
        EXPECT_EQ(EC_E_NOERROR, Clocks().DcxGetStatus(&dwCode, &nCur, &nAvg, &nMax, &llDiff));
        return dwCode;
    }
};

/* the application's choice: the master follows the bus (the adjustment applied by the cycle clock) */
EC_T_DCM_CONFIG DcxConfig(EC_T_WORD wBridge = 0, EC_T_BOOL bMasterCtlOff = EC_TRUE)
{
    EC_T_DCM_CONFIG o               = {};
    o.eMode                         = eDcmMode_Dcx;
    o.u.Dcx.MasterShift.bCtlOff     = bMasterCtlOff;
    o.u.Dcx.wExtClockFixedAddr      = wBridge;
    o.u.Dcx.dwExtClockTimeout       = 1000;
    return o;
}

/* the cycles to in sync: both monitors' start delay (1500), settle time (1500 ms) and convergence */
const int C_nToInSyncJobs = 8000;

bool RunUntil(const std::function<bool()>& fnDone, int nMaxJobs)
{
    for (int i = 0; (i < nMaxJobs) && !fnDone(); i++) {
        HostTimeAdvanceMs(1);
    }
    return fnDone();
}

class DcxOnBus : public ::testing::TestWithParam<double>
{
};

} // namespace

/* the external clock drifts by the parameter against the bus (its reference clock) */
TEST_P(DcxOnBus, ReachesSyncAndHoldsTheExternalClockForTenThousandCycles)
{
    DcxBus r(C_dRefClockPpm + GetParam());
    ASSERT_EQ(EC_E_NOERROR, r.dwApplyResult);
    /* the configuration named the bridge: the mode follows */
    ASSERT_EQ(eDcmMode_Dcx, r.Clocks().m_eDcmMode);
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    const EC_T_DCM_CONFIG oConfig = DcxConfig();
    ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmConfigure(&oConfig));
    EXPECT_EQ(EC_E_DCX_NO_EXT_CLOCK, r.DcxCode());
    HostTimeDriverScope oDriver;
    AuxClockJobs        oJobs(r, 0.0);
    r.pMaster->RequestMasterSmState(C_wOp);
    ASSERT_TRUE(RunUntil([&r] { return (r.pMaster->m_wCurMasterDeviceState == C_wOp) && r.Dcx().IsInSync(); }, C_nToInSyncJobs))
        << "state " << r.pMaster->m_wCurMasterDeviceState << " dcx " << r.Dcx().m_poInSync->m_bInSync << " master shift "
        << r.Dcx().m_oDcmMasterShift.IsInSync() << " code " << std::hex << r.DcxCode() << " ms code "
        << r.Dcx().m_oDcmMasterShift.m_oController.m_dwStatusCode << std::dec << " err " << r.Dcx().m_oCtlparam.nCtlErrorNsec << " ms err "
        << r.Dcx().m_oDcmMasterShift.m_oCtlparam.nCtlErrorNsec << " out " << r.Dcx().m_oCtlparam.nCtlOutputTotal << " filt "
        << r.Dcx().m_oCtlparam.nCtlErrorFilt << " adj " << r.Dcx().m_oCtlparam.nTimerAdjust << " ctlstate " << (int)r.Dcx().m_oCtlparam.ECtlState
        << " nox " << r.Dcx().m_bNoExtClock << " first " << r.Dcx().m_nTimeStampDiffFirst << " diff " << r.Dcx().m_nTimeStampDiff;
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
    int64_t llMin = r.TrueDifference(), llMax = llMin;
    int     nMaxErr = 0;
    for (int i = 0; i < 10000; i++) {
        HostTimeAdvanceMs(1);
        ASSERT_TRUE(r.Dcx().IsInSync()) << "cycle " << i;
        const int64_t llDiff = r.TrueDifference();
        llMin                = std::min(llMin, llDiff);
        llMax                = std::max(llMax, llDiff);
        EC_T_DWORD dwCode    = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        EC_T_INT64 llStamped = 0;
        ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcxGetStatus(&dwCode, &nCur, &nAvg, &nMax, &llStamped));
        ASSERT_EQ(EC_E_NOERROR, dwCode) << "cycle " << i;
        nMaxErr = std::max(nMaxErr, std::abs(nCur));
    }
    /* the bus's time follows the external clock: the spread of their difference over the run */
    EXPECT_LE(llMax - llMin, 2000) << "min " << llMin << " max " << llMax;
    EXPECT_LE(nMaxErr, 2000);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
}

INSTANTIATE_TEST_SUITE_P(ExternalDrift, DcxOnBus, ::testing::Values(-50.0, 0.0, 50.0), [](const ::testing::TestParamInfo<double>& i) {
    const int nPpm = (int)i.param;
    return std::string((nPpm < 0) ? "Minus" : "Plus") + std::to_string(std::abs(nPpm)) + "ppm";
});

TEST(DcxOnBusFaults, ABridgeThatStopsStampingOrLosesItsDeviceIsReportedAndRecovered)
{
    const struct
    {
        const char*                      szFault;
        std::atomic<bool> SimDcxBridge::*pKnob;
    } aCases[] = {{"frozen stamps", &SimDcxBridge::bFrozen}, {"no external device", &SimDcxBridge::bNoExtDevice}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szFault);
        DcxBus r(C_dRefClockPpm + 30.0);
        ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
        const EC_T_DCM_CONFIG oConfig = DcxConfig();
        ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmConfigure(&oConfig));
        HostTimeDriverScope oDriver;
        AuxClockJobs        oJobs(r, 0.0);
        r.pMaster->RequestMasterSmState(C_wOp);
        ASSERT_TRUE(RunUntil([&r] { return (r.pMaster->m_wCurMasterDeviceState == C_wOp) && r.Dcx().IsInSync(); }, C_nToInSyncJobs));
        ASSERT_EQ(EC_E_NOERROR, r.DcxCode());
        ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
        /* the bridge's knobs are atomics: turned between the cycles */
        (*r.pBridge.*c.pKnob) = true;
        HostTimeAdvanceMs(3);
        EXPECT_EQ(EC_E_DCX_NO_EXT_CLOCK, r.DcxCode());
        EXPECT_FALSE(r.Dcx().IsInSync());
        EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
        /* reported once, not every cycle */
        HostTimeAdvanceMs(100);
        EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
        (*r.pBridge.*c.pKnob) = false;
        ASSERT_TRUE(RunUntil([&r] { return r.Dcx().IsInSync(); }, 3000));
        EXPECT_EQ(EC_E_NOERROR, r.DcxCode());
        EXPECT_EQ(3u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
        EXPECT_EQ(C_wOp, r.pMaster->m_wCurMasterDeviceState);
    }
}

/* ---- the mode on its own: the test drives the cycles, no job task ---- */

namespace {

void PutLe64(EC_T_BYTE* pby, EC_T_UINT64 qw)
{
    for (int i = 0; i < 8; i++) {
        pby[i] = (EC_T_BYTE)(qw >> (8 * i));
    }
}

struct DcxUnit : DcxBus
{
    /* an input image of its own: the test copies the bridge's data in as the master would */
    std::vector<EC_T_BYTE> aImage = std::vector<EC_T_BYTE>(8192, 0);
    EC_T_BYTE*             pbyIn  = aImage.data();
    DcxUnit() : DcxBus(0.0)
    {
        EXPECT_EQ(EC_E_NOERROR, ScanBus());
        /* as the clocks' start-up leaves them: the first slave the reference */
        Clocks().m_bDCInitialized    = EC_TRUE;
        Clocks().m_pBusSlaveRefClock = Slave(1001)->m_pBusSlave;
    }
    EC_T_DWORD ByteOf(const EC_T_PD_VAR_INFO_INTERN* pVar) const { return (EC_T_DWORD)pVar->nBitOffs / 8; }
    /* the bridge's inputs as one datagram carrying all of them brings them */
    void Bring(EC_T_UINT64 qwInt, EC_T_UINT64 qwExt, bool bToggle, bool bNoDevice = false)
    {
        CEcDcx& d = Dcx();
        PutLe64(pbyIn + ByteOf(d.m_pPdoIntTimeStamp), qwInt);
        PutLe64(pbyIn + ByteOf(d.m_pPdoExtTimeStamp), qwExt);
        EC_T_BYTE& by = pbyIn[ByteOf(d.m_pPdoTimeStampUpdate)];
        by            = (EC_T_BYTE)((by & ~3) | (bToggle ? 1 : 0) | (bNoDevice ? 2 : 0));
        d.RefreshExternalSyncStatus(pbyIn, ByteOf(d.m_pPdoTimeStampUpdate), 18);
    }
    EC_T_DWORD Process() { return Dcx().DistributeSystemTimeProcess(EC_FALSE, 0, 0); }
};

} // namespace

TEST(DcxMode, TheReferenceDifferenceIsTakenOnTheStartTimeGrid)
{
    DcxUnit r;
    ASSERT_EQ(eDcmMode_Dcx, r.Clocks().m_eDcmMode);
    r.Clocks().m_dwDcStartTimeGrid = 1000000;
    r.Bring(5300000, 8900000, true);
    EXPECT_EQ(EC_E_ERROR, r.Process()); /* the first valid cycle fixes the reference */
    EXPECT_EQ(3000000, r.Dcx().m_nTimeStampDiffFirst);
    EXPECT_EQ(3600000, r.Dcx().m_nTimeStampDiff);
    r.Bring(6300000, 9900100, false);
    EXPECT_EQ(EC_E_NOERROR, r.Process());
    /* the error is the change of the difference against the reference */
    EXPECT_EQ(600100, r.Dcx().m_oCtlparam.nCtlErrorNsec);
}

TEST(DcxMode, OnlyADatagramThatCarriesAVariableWholeRefreshesIt)
{
    DcxUnit    r;
    CEcDcx&    d     = r.Dcx();
    r.Bring(1000, 2000, true);
    const EC_T_DWORD dwExt = r.ByteOf(d.m_pPdoExtTimeStamp);
    PutLe64(r.pbyIn + dwExt, 7777);
    const EC_T_DWORD dwStart = r.ByteOf(d.m_pPdoTimeStampUpdate);
    /* one byte short of the external stamp's end */
    d.RefreshExternalSyncStatus(r.pbyIn, dwStart, dwExt + 7 - dwStart);
    EXPECT_EQ(2000u, d.m_qwPdoExtTimeStamp);
    EXPECT_EQ(1000u, d.m_qwPdoIntTimeStamp);
    /* a datagram starting one byte into it */
    d.RefreshExternalSyncStatus(r.pbyIn, dwExt + 1, 100);
    EXPECT_EQ(2000u, d.m_qwPdoExtTimeStamp);
    d.RefreshExternalSyncStatus(r.pbyIn, dwExt, 8);
    EXPECT_EQ(7777u, d.m_qwPdoExtTimeStamp);
    EXPECT_EQ(2000u, d.m_qwPdoExtTimeStampOld);
}

TEST(DcxMode, StaleDataIsReportedAtOnceInSyncAndToleratedBeforeWithinTheTimeout)
{
    DcxUnit r;
    CEcDcx& d = r.Dcx();
    r.pMaster->m_wReqMasterDeviceState = C_wSafeop;
    r.Bring(1000000, 5000000, true);
    r.Process();
    r.Bring(2000000, 6000000, false);
    EXPECT_EQ(EC_E_NOERROR, r.Process());
    const EC_T_DWORD dwBefore = r.DcxCode();
    /* before sync, within the timeout: stale data change nothing that is reported */
    r.Bring(2000000, 6000000, true);
    EXPECT_EQ(EC_E_DCX_NO_EXT_CLOCK, r.Process());
    EXPECT_EQ(dwBefore, r.DcxCode());
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
    /* in sync: at once */
    r.Bring(3000000, 7000000, false);
    EXPECT_EQ(EC_E_NOERROR, r.Process());
    d.m_poInSync->m_bInSync                    = EC_TRUE;
    d.m_oDcmMasterShift.m_poInSync->m_bInSync = EC_TRUE;
    r.Bring(3000000, 7000000, true);
    EXPECT_EQ(EC_E_DCX_NO_EXT_CLOCK, r.Process());
    EXPECT_EQ(EC_E_DCX_NO_EXT_CLOCK, r.DcxCode());
    EXPECT_FALSE(d.IsInSync());
    ASSERT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCX_SYNC));
}

TEST(DcxMode, TheUpdateWatchdogSparesTheBridgeThatTogglesOnlyInOp)
{
    const struct
    {
        EC_T_DWORD dwProduct;
        EC_T_WORD  wBridgeState;
        bool       bTrips;
    } aCases[] = {{0x1A243052, C_wSafeop, false}, {0x1A243052, C_wOp, true}, {0x1A273052, C_wSafeop, true}};
    for (const auto& c : aCases) {
        DcxUnit r;
        CEcDcx& d                              = r.Dcx();
        d.m_poExtClockSlave->m_pEniSlave->dwProductCode = c.dwProduct;
        d.m_poExtClockSlave->m_pBusSlave->m_wAlStatus   = c.wBridgeState;
        EC_T_DWORD dwLast = 0;
        /* fresh stamps every cycle, the toggle standing still */
        for (EC_T_UINT64 i = 1; i <= 6; i++) {
            r.Bring(i * 1000000, i * 1000000 + 500, true);
            dwLast = r.Process();
        }
        EXPECT_EQ(c.bTrips ? EC_E_DCX_NO_EXT_CLOCK : EC_E_NOERROR, dwLast) << std::hex << c.dwProduct << " " << c.wBridgeState;
    }
}

TEST(DcxMode, TheHoldOffOfTheShiftsIsTenMillisecondsInCyclesAndACycleOfZeroDividesNothing)
{
    const struct
    {
        EC_T_DWORD dwCycleUsec;
        EC_T_DWORD dwWait;
    } aCases[] = {{250, 40}, {1000, 10}, {2000, 5}, {20000, 1}, {0, 1}};
    BusMaster r;
    for (const auto& c : aCases) {
        r.pMaster->m_pInitMasterParms->dwBusCycleTimeUsec = c.dwCycleUsec;
        CEcDcx oDcx(r.pMaster);
        EXPECT_EQ(c.dwWait, oDcx.GetAdjustWaitCycles()) << c.dwCycleUsec;
    }
    r.pMaster->m_pInitMasterParms->dwBusCycleTimeUsec = 1000;
}

TEST(DcxMode, RefusedConfigurationsKeepTheModeAndAnswerTheirCodes)
{
    {
        /* without bus shift in the configuration */
        DcxBus r(0.0, true, false);
        const EC_T_DCM_CONFIG o = DcxConfig(C_wBridge);
        EXPECT_EQ(EC_E_FEATURE_DISABLED, r.Clocks().DcmConfigure(&o));
    }
    {
        DcxBus r(0.0, false, true);
        ASSERT_EQ(eDcmMode_BusShift, r.Clocks().m_eDcmMode);
        EC_T_DWORD dwCode = 0;
        EC_T_INT   n1 = 0, n2 = 0, n3 = 0;
        EC_T_INT64 ll = 0;
        EXPECT_EQ(EC_E_INVALIDSTATE, r.Clocks().DcxGetStatus(&dwCode, &n1, &n2, &n3, &ll));
        const struct
        {
            EC_T_WORD  wBridge;
            EC_T_BOOL  bMasterCtlOff;
            EC_T_DWORD dwCode;
        } aCases[] = {
            {0, EC_TRUE, EC_E_FEATURE_DISABLED}, /* no bridge named anywhere */
            {999, EC_TRUE, EC_E_NOTFOUND},       /* no such slave */
            {1001, EC_TRUE, EC_E_NOTFOUND},      /* a slave without the bridge's status object */
        };
        for (const auto& c : aCases) {
            const EC_T_DCM_CONFIG o = DcxConfig(c.wBridge, c.bMasterCtlOff);
            EXPECT_EQ(c.dwCode, r.Clocks().DcmConfigure(&o)) << c.wBridge;
            EXPECT_EQ(eDcmMode_BusShift, r.Clocks().m_eDcmMode);
        }
    }
    {
        DcxBus r(0.0);
        ASSERT_EQ(eDcmMode_Dcx, r.Clocks().m_eDcmMode);
        /* the master-shift part must leave its output to the application */
        const EC_T_DCM_CONFIG o = DcxConfig(0, EC_FALSE);
        EXPECT_EQ(EC_E_NOTSUPPORTED, r.Clocks().DcmConfigure(&o));
        EC_T_DCM_CONFIG oGot = {};
        const EC_T_DCM_CONFIG oGood = DcxConfig(0, EC_TRUE);
        ASSERT_EQ(EC_E_NOERROR, r.Clocks().DcmConfigure(&oGood));
        ASSERT_EQ(EC_E_NOERROR, r.Dcx().GetConfig(&oGot));
        EXPECT_EQ(eDcmMode_Dcx, oGot.eMode);
        EXPECT_EQ(C_wBridge, (EC_T_WORD)oGot.u.Dcx.wExtClockFixedAddr);
        EXPECT_EQ(1000u, (EC_T_DWORD)oGot.u.Dcx.dwExtClockTimeout);
        EXPECT_EQ(50000u, (EC_T_DWORD)oGot.u.Dcx.dwInSyncLimit);
    }
}
