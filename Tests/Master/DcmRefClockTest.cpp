/* The reference-clock modes on their own, fed with bus and master times: the master-reference difference on
 * the low words and its monitor's defaults; the link-reference report once per start; their settings, status
 * queries and refusals through the mode choice; and each mode booked once in the memory log. */
#include "MasterSmRig.h"

#include "EcDcmInSync.h"
#include "EcDcmLinkLayerRefClock.h"
#include "EcDcmMasterRefClock.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSdoServ.h"

#include <algorithm>
#include <deque>
#include <string>

namespace {

struct RefRig : BusMaster
{
    CEcDistributedClocks& Dc() const { return *pMaster->m_pDistributedClks; }
    /* the application's choice of the mode, before any configuration is loaded */
    CEcDcmBase& Choose(const EC_T_DCM_CONFIG& o)
    {
        pMaster->m_bConfigLoaded = EC_FALSE;
        EXPECT_EQ(EC_E_NOERROR, Dc().DcmConfigure(&o));
        EXPECT_EQ(o.eMode, Dc().m_eDcmMode);
        return *Dc().m_poDcm;
    }
};

EC_T_DCM_CONFIG MasterRef(EC_T_DWORD dwLimit = 0, EC_T_DWORD dwSettle = 0)
{
    EC_T_DCM_CONFIG o                   = {};
    o.eMode                             = eDcmMode_MasterRefClock;
    o.u.MasterRefClock.nCtlSetVal        = 300;
    o.u.MasterRefClock.bLogEnabled       = EC_TRUE;
    o.u.MasterRefClock.dwInSyncLimit     = dwLimit;
    o.u.MasterRefClock.dwInSyncSettleTime = dwSettle;
    return o;
}

EC_T_DCM_CONFIG LinkRef()
{
    EC_T_DCM_CONFIG o                 = {};
    o.eMode                           = eDcmMode_LinkLayerRefClock;
    o.u.LinkLayerRefClock.nCtlSetVal  = -200;
    o.u.LinkLayerRefClock.bLogEnabled = EC_TRUE;
    return o;
}

} // namespace

TEST(DcmMasterRefClock, MonitorDefaultsTheirOwnValuesAndTheSettingsReadBack)
{
    const struct
    {
        EC_T_DWORD dwLimit, dwSettle, dwLimitUsed, dwSettleUsed;
    } aCases[] = {{0, 0, 10000, 2000}, {5000, 300, 5000, 300}};
    for (const auto& c : aCases) {
        RefRig      r;
        CEcDcmBase& o = r.Choose(MasterRef(c.dwLimit, c.dwSettle));
        EXPECT_EQ(c.dwLimitUsed, o.m_poInSync->m_dwInSyncLimit);
        EXPECT_EQ(c.dwSettleUsed, o.m_poInSync->m_dwInSyncSettleTime);
        EXPECT_EQ(0u, o.m_poInSync->m_dwMonitoringStartDelayCycles);
        EC_T_DCM_CONFIG oBack = {};
        ASSERT_EQ(EC_E_NOERROR, o.GetConfig(&oBack));
        EXPECT_EQ(eDcmMode_MasterRefClock, oBack.eMode);
        EXPECT_EQ(300, oBack.u.MasterRefClock.nCtlSetVal);
        EXPECT_EQ(c.dwLimitUsed, oBack.u.MasterRefClock.dwInSyncLimit);
        EXPECT_EQ(c.dwSettleUsed, oBack.u.MasterRefClock.dwInSyncSettleTime);
        EXPECT_EQ(300, o.GetCtlSetVal());
        /* nothing measured yet */
        EC_T_DWORD dwCode = 0;
        EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
        ASSERT_EQ(EC_E_NOERROR, o.GetStatus(&dwCode, &nCur, &nAvg, &nMax));
        EXPECT_EQ(EC_E_BUSY, dwCode);
        EXPECT_EQ(EC_E_NOTSUPPORTED, o.ShowStatus());
        EC_T_INT nAdjust = 0;
        EXPECT_EQ(EC_E_INVALIDSTATE, o.GetAdjust(&nAdjust));
    }
}

TEST(DcmMasterRefClock, TheDictionaryRecordsErrorsAreAtMostSixteenCyclesOld)
{
    RefRig                r;
    CEcDcmMasterRefClock& o = static_cast<CEcDcmMasterRefClock&>(r.Choose(MasterRef(1000, 0)));
    CEcDistributedClocks& d = r.Dc();
    d.m_bDCInitialized      = EC_TRUE;
    d.m_qwBusTime           = 0x100000000ull;
    /* in sync once the settle time has passed: from here on neither verdict nor error code changes */
    o.SetMasterTime(d.m_qwBusTime - 5);
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    r.pMaster->m_dwMsecCounter += 2001;
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    ASSERT_TRUE(o.IsInSync());
    const EC_T_OBJ2102& oRecord = r.pMaster->m_pSDOService->m_oDcmBusShiftObject;
    /* a new error every cycle: the record shows one of the last sixteen, and a newer one at least every
     * sixteen cycles */
    std::deque<int> oLastErrors(16, 5);
    int             nUnchanged = 0;
    int             nShownLast = oRecord.nCtlErrorFilt;
    for (int i = 0; i < 64; i++) {
        const int nErr = 100 + i;
        o.SetMasterTime(d.m_qwBusTime - (EC_T_UINT64)nErr);
        o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
        ASSERT_EQ(nErr, o.m_nCtlErrorNsec);
        oLastErrors.pop_front();
        oLastErrors.push_back(nErr);
        const int nShown = oRecord.nCtlErrorFilt;
        EXPECT_NE(std::find(oLastErrors.begin(), oLastErrors.end(), nShown), oLastErrors.end()) << "cycle " << i;
        nUnchanged = (nShown == nShownLast) ? (nUnchanged + 1) : 0;
        EXPECT_LT(nUnchanged, 16) << "cycle " << i;
        nShownLast = nShown;
        EXPECT_EQ(1u, (unsigned)oRecord.bDcmInSync);
        EXPECT_EQ(EC_E_NOERROR, (EC_T_DWORD)oRecord.dwErrorCode);
    }
}

TEST(DcmMasterRefClock, TheDifferenceTakesTheLowWordsAndTheMonitorJudgesIt)
{
    RefRig                r;
    CEcDcmMasterRefClock& o = static_cast<CEcDcmMasterRefClock&>(r.Choose(MasterRef(1000, 0)));
    CEcDistributedClocks& d = r.Dc();
    /* nothing while the clocks are not initialised */
    d.m_bDCInitialized = EC_FALSE;
    d.m_qwBusTime      = 0x100000010ull;
    o.SetMasterTime(0x8);
    ASSERT_EQ(EC_E_NOERROR, o.DistributeSystemTimeProcess(EC_FALSE, 0, 0));
    EXPECT_EQ(0, o.m_nCtlErrorNsec);
    d.m_bDCInitialized = EC_TRUE;
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    EXPECT_EQ(8, o.m_nCtlErrorNsec);
    EXPECT_EQ(EC_E_BUSY, o.m_dwStatusCode); /* the settle time runs */
    /* across the wrap of the low word: master just below it, bus just above */
    d.m_qwBusTime = 0x200000005ull;
    o.SetMasterTime(0x1FFFFFFF0ull);
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    EXPECT_EQ(0x15, o.m_nCtlErrorNsec);
    r.pMaster->m_dwMsecCounter += 2001;
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    EXPECT_TRUE(o.IsInSync());
    EXPECT_EQ(EC_E_NOERROR, o.m_dwStatusCode);
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_EQ(1u, (unsigned)r.pMaster->m_pSDOService->m_oDcmBusShiftObject.bDcmInSync);
    /* the master falls behind by more than the limit */
    o.SetMasterTime(0x200000005ull - 1500);
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    EXPECT_FALSE(o.IsInSync());
    EXPECT_EQ(EC_E_DCM_SYNC_OUT_OF_LIMIT, o.m_dwStatusCode);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_EQ(EC_E_DCM_SYNC_OUT_OF_LIMIT, (EC_T_DWORD)r.pMaster->m_pSDOService->m_oDcmBusShiftObject.dwErrorCode);
    ASSERT_EQ(EC_E_NOERROR, o.ResetStatus());
    EXPECT_EQ(EC_E_NOERROR, o.m_dwStatusCode);
    /* back at INIT the monitor starts afresh */
    o.NotifyMasterStateChange(EC_MASTER_STATE_INIT);
    EXPECT_EQ(0u, o.m_poInSync->m_dwCycleCnt);
    EXPECT_EQ(0, o.m_poInSync->m_nCtlErrorNsecMax);
}

TEST(DcmLinkLayerRefClock, InSyncOnceTheClocksRunReportedOncePerStart)
{
    RefRig r;
    /* the link here keeps no time of its own: the mode is refused, and tried out on its own */
    const EC_T_DCM_CONFIG oLink = LinkRef();
    EXPECT_EQ(EC_E_NOTSUPPORTED, r.Dc().DcmConfigure(&oLink));
    EXPECT_EQ(eDcmMode_Off, r.Dc().m_eDcmMode);
    CEcDcmLinkLayerRefClock o(r.pMaster);
    ASSERT_EQ(EC_E_NOTSUPPORTED, o.InitInstance(r.pMaster));
    ASSERT_EQ(EC_E_NOERROR, o.CEcDcmBase::InitInstance(r.pMaster));
    ASSERT_EQ(EC_E_NOERROR, o.Configure(&oLink));
    r.Dc().m_bDCInitialized = EC_FALSE;
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    EXPECT_FALSE(o.IsInSync());
    r.Dc().m_bDCInitialized = EC_TRUE;
    r.Dc().m_qwBusTime      = 0x123456789ull;
    for (int i = 0; i < 3; i++) {
        o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    }
    EXPECT_TRUE(o.IsInSync());
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    o.NotifyMasterStateChange(EC_MASTER_STATE_INIT);
    EXPECT_FALSE(o.IsInSync());
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    /* no controller: no status of its own */
    EC_T_DWORD dwCode = 0;
    EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
    EXPECT_EQ(EC_E_NOTSUPPORTED, o.GetStatus(&dwCode, &nCur, &nAvg, &nMax));
    EXPECT_EQ(EC_E_NOTSUPPORTED, o.ShowStatus());
    EXPECT_EQ(-200, o.GetCtlSetVal());
    EC_T_DCM_CONFIG oBack = {};
    ASSERT_EQ(EC_E_NOERROR, o.GetConfig(&oBack));
    EXPECT_EQ(eDcmMode_LinkLayerRefClock, oBack.eMode);
    EXPECT_EQ(-200, oBack.u.LinkLayerRefClock.nCtlSetVal);
    /* the header, then the last row with the bus time's two words */
    EC_T_CHAR szLine[EC_DCM_LOG_LINE_LEN];
    ASSERT_EQ(EC_E_NOERROR, o.GetLog(szLine));
    EXPECT_EQ(0u, std::string(szLine).find("Time [ms];SetVal [ns];BusTime [ns];DC StartTime"));
    o.DistributeSystemTimeProcess(EC_FALSE, 0, 0);
    ASSERT_EQ(EC_E_NOERROR, o.GetLog(szLine));
    EXPECT_NE(std::string::npos, std::string(szLine).find("; -200; 0x0000000123456789; ")) << szLine;
}

TEST(DcmRefClockMode, ChoicesRefusalsAndTheMemoryBooked)
{
    RefRig                r;
    CEcDistributedClocks& d    = r.Dc();
    EC_T_MEMORY_LOGGER*   pLog = r.pMaster->GetMemLog();
    const size_t          nOff = pLog->nCurrUsage;
    r.Choose(MasterRef());
    EXPECT_EQ(nOff - sizeof(CEcDcmBase) + sizeof(CEcDcmMasterRefClock), pLog->nCurrUsage);
    /* a link without a time of its own: the mode and its memory are given back, the previous mode stays */
    const EC_T_DCM_CONFIG oLink = LinkRef();
    EXPECT_EQ(EC_E_NOTSUPPORTED, d.DcmConfigure(&oLink));
    EXPECT_EQ(eDcmMode_MasterRefClock, d.m_eDcmMode);
    EXPECT_EQ(nOff - sizeof(CEcDcmBase) + sizeof(CEcDcmMasterRefClock), pLog->nCurrUsage);
    /* a loaded configuration without the bus-shift datagram: the master can't write its time */
    EC_T_DCM_CONFIG oOffFirst = {};
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oOffFirst));
    r.pMaster->m_bConfigLoaded    = EC_TRUE;
    d.m_bBusShiftConfiguredInEni  = EC_FALSE;
    const EC_T_DCM_CONFIG oMaster = MasterRef();
    const CEcDcmBase*     pBefore = d.m_poDcm;
    EXPECT_EQ(EC_E_FEATURE_DISABLED, d.DcmConfigure(&oMaster));
    EXPECT_EQ(pBefore, d.m_poDcm);
    EXPECT_EQ(eDcmMode_Off, d.m_eDcmMode);
    /* with it, and then the same mode again: only the settings change */
    d.m_bBusShiftConfiguredInEni = EC_TRUE;
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oMaster));
    const CEcDcmBase*     pMaster  = d.m_poDcm;
    const EC_T_DCM_CONFIG oMaster2 = MasterRef(7000, 0);
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oMaster2));
    EXPECT_EQ(pMaster, d.m_poDcm);
    EXPECT_EQ(7000u, d.m_poDcm->m_poInSync->m_dwInSyncLimit);
    /* the mode's own check, when its settings are given again after the datagram was found missing */
    d.m_bBusShiftConfiguredInEni = EC_FALSE;
    r.pMaster->m_bConfigLoaded   = EC_FALSE;
    EXPECT_EQ(EC_E_NOERROR, d.DcmConfigure(&oMaster2));
    r.pMaster->m_bConfigLoaded = EC_TRUE;
    EXPECT_EQ(EC_E_FEATURE_DISABLED, d.m_poDcm->Configure(&oMaster2));
    EC_T_DCM_CONFIG oOff = {};
    r.pMaster->m_bConfigLoaded = EC_FALSE;
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oOff));
    EXPECT_EQ(nOff, pLog->nCurrUsage);
}
