/* The controller run by the application: registration switches to it from a mode that refuses callbacks, a
 * second time-stamp registration puts a fresh one in place; the shared record the application holds stays
 * valid across every replacement; the stamp every (reload + 1)-th frame; each stamped cycle's record under its
 * counters, the application's verdict reported once per change; the start time the application gives. */
#include "MasterSmRig.h"

#include "EcDcmShiftByApp.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcSdoServ.h"

#include <vector>

namespace {

EC_T_DWORD AppStamp(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pvContext);
    *pdwTimeStamp = 1234;
    return EC_E_NOERROR;
}

EC_T_DWORD AppOtherStamp(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pvContext);
    *pdwTimeStamp = 5678;
    return EC_E_NOERROR;
}

/* the application's start time: the one in its context, 0 for none */
EC_T_DWORD AppStartTime(EC_T_DC_SYNCSO_CB_PARM* pParm)
{
    const EC_T_UINT64 qwStart = *(const EC_T_UINT64*)pParm->pvContext;
    pParm->dwStartSyncTimeLo  = (EC_T_DWORD)qwStart;
    pParm->dwStartSyncTimeHi  = (EC_T_DWORD)(qwStart >> 32);
    return 0x77;
}

struct AppRig : BusMaster
{
    CEcDistributedClocks& Dc() const { return *pMaster->m_pDistributedClks; }
    CZentrelShiftByApp&   App() const { return *static_cast<CZentrelShiftByApp*>(Dc().m_poDcm); }
    EC_T_ACTUALVAL*       Register(EC_PF_TIMESTAMP pfn, EC_T_DWORD dwReload, EC_T_DWORD dwExpect = EC_E_NOERROR)
    {
        EC_T_REGISTER_TSPARMS   oParms = {};
        EC_T_REGISTER_TSRESULTS oRes   = {};
        oParms.pfTimeStamp             = pfn;
        oParms.pCallerData             = this;
        oParms.dwUpdateMultiplier      = dwReload;
        EXPECT_EQ(dwExpect, Dc().DcmRegisterTimeStampCallback(&oParms, &oRes));
        return oRes.pActualValues;
    }
};

} // namespace

TEST(DcmShiftByApp, RegistrationSwitchesToItAndTheRecordOutlivesEveryReplacement)
{
    AppRig                r;
    CEcDistributedClocks& d    = r.Dc();
    EC_T_MEMORY_LOGGER*   pLog = r.pMaster->GetMemLog();
    const size_t          nOff = pLog->nCurrUsage;
    /* missing parts of a registration */
    EC_T_REGISTER_TSPARMS   oNoFn  = {};
    EC_T_REGISTER_TSRESULTS oRes   = {};
    EC_T_DC_SYNCSO_REGDESC  oNoCb  = {};
    EXPECT_EQ(EC_E_INVALIDPARM, d.DcmRegisterTimeStampCallback(&oNoFn, &oRes));
    EXPECT_EQ(EC_E_INVALIDPARM, d.DcmRegisterTimeStampCallback(nullptr, &oRes));
    EXPECT_EQ(EC_E_INVALIDPARM, d.DcmRegisterDcStartTimeCallback(&oNoCb));
    EXPECT_EQ(EC_E_INVALIDPARM, d.DcmRegisterDcStartTimeCallback(nullptr));
    EXPECT_EQ(eDcmMode_Off, d.m_eDcmMode);

    EC_T_ACTUALVAL* pHeld = r.Register(AppStamp, 1);
    ASSERT_NE(nullptr, pHeld);
    EXPECT_EQ(eDcmMode_MasterShiftByApp, d.m_eDcmMode);
    EXPECT_TRUE(d.m_bDcmConfiguredByApp);
    EXPECT_EQ(nOff - sizeof(CEcDcmBase) + sizeof(CZentrelShiftByApp), pLog->nCurrUsage);
    const CEcDcmBase* pFirst = d.m_poDcm;
    /* a second function: this controller refuses it, a fresh one takes it */
    EC_T_ACTUALVAL* pSecond = r.Register(AppOtherStamp, 1);
    EXPECT_NE(pFirst, d.m_poDcm);
    EXPECT_EQ(pHeld, pSecond);
    EC_PF_TIMESTAMP pfn = nullptr;
    d.m_poDcm->GetTimeStampCallback(&pfn, nullptr, nullptr);
    EXPECT_EQ(&AppOtherStamp, pfn);
    EXPECT_EQ(nOff - sizeof(CEcDcmBase) + sizeof(CZentrelShiftByApp), pLog->nCurrUsage);
    /* the start-time callback goes to the current one */
    EC_T_UINT64            qwStart = 0;
    EC_T_DC_SYNCSO_CB_PARM oParm   = {};
    oParm.pvContext                = &qwStart;
    EC_T_DC_SYNCSO_REGDESC oReg    = {&oParm, AppStartTime};
    const CEcDcmBase*      pNow    = d.m_poDcm;
    EXPECT_EQ(EC_E_NOERROR, d.DcmRegisterDcStartTimeCallback(&oReg));
    EXPECT_EQ(pNow, d.m_poDcm);
    /* another mode, then back: the application's pointer still reaches the record the controller writes */
    EC_T_DCM_CONFIG oOff = {};
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oOff));
    EXPECT_EQ(nOff, pLog->nCurrUsage);
    pHeld->bDcmCtlInSync = EC_TRUE;
    EXPECT_EQ(EC_E_NOERROR, d.DcmRegisterDcStartTimeCallback(&oReg));
    EXPECT_EQ(eDcmMode_MasterShiftByApp, d.m_eDcmMode);
    r.App().Reset();
    EXPECT_TRUE(pHeld->bResetRequest);
    EC_T_DCM_CONFIG oBack = {};
    ASSERT_EQ(EC_E_NOERROR, d.m_poDcm->GetConfig(&oBack));
    EXPECT_EQ(eDcmMode_MasterShiftByApp, oBack.eMode);
    /* not a mode to choose */
    EC_T_DCM_CONFIG oApp = {};
    oApp.eMode           = eDcmMode_MasterShiftByApp;
    ASSERT_EQ(EC_E_NOERROR, d.DcmConfigure(&oOff));
    EXPECT_EQ(EC_E_INVALIDPARM, d.DcmConfigure(&oApp));
}

TEST(DcmShiftByApp, EveryReloadPlusOnethFrameIsStamped)
{
    const struct
    {
        EC_T_DWORD       dwReload;
        std::vector<int> aStamped;
    } aCases[] = {{0, {}}, {1, {1, 3, 5, 7, 9}}, {3, {1, 5, 9}}};
    for (const auto& c : aCases) {
        AppRig r;
        r.Register(AppStamp, c.dwReload);
        std::vector<int> aStamped;
        for (int i = 1; i <= 10; i++) {
            if (r.App().CheckForStamp(nullptr)) {
                aStamped.push_back(i);
            }
        }
        EXPECT_EQ(c.aStamped, aStamped) << c.dwReload;
        ASSERT_EQ(EC_E_NOERROR, r.App().UnregisterTimeStampCallback());
        EXPECT_FALSE(r.App().CheckForStamp(nullptr));
    }
}

TEST(DcmShiftByApp, EachStampedCycleFillsTheRecordAndTheVerdictIsReportedOncePerChange)
{
    AppRig          r;
    EC_T_ACTUALVAL* p = r.Register(AppStamp, 1);
    CEcDistributedClocks& d = r.Dc();
    d.m_qwBusTime           = 0x0000000500000010ull;
    d.m_bInSync             = EC_TRUE;
    r.App().m_qwDcStartTimeFirst = 0x0000000400000020ull;
    r.App().DistributeSystemTimeProcess(EC_FALSE, 11, 12);
    EXPECT_EQ(0u, p->dwBeginUpdateCnt);
    r.App().DistributeSystemTimeProcess(EC_TRUE, 11, 12);
    EXPECT_EQ(1u, p->dwBeginUpdateCnt);
    EXPECT_EQ(1u, p->dwEndUpdateCnt);
    EXPECT_EQ(11u, p->dwBusSyncFrameSendTimeLo);
    EXPECT_EQ(12u, p->dwBusSyncFramePostSendTimeLo);
    EXPECT_EQ(5u, p->dwBusTimeHi);
    EXPECT_EQ(0x10u, p->dwBusTimeLo);
    EXPECT_EQ(4u, p->dwSyncPulseGridOffsetHi);
    EXPECT_EQ(0x20u, p->dwSyncPulseGridOffsetLo);
    EXPECT_EQ(1000000u, p->dwSyncPeriodLength);
    EXPECT_TRUE(p->bSlavesInSync);
    EXPECT_EQ(0u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    /* the application's controller reaches sync */
    p->bDcmCtlInSync = EC_TRUE;
    for (int i = 0; i < 3; i++) {
        r.App().DistributeSystemTimeProcess(EC_TRUE, 0, 0);
    }
    EXPECT_EQ(1u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_TRUE(r.App().IsInSync());
    p->bDcmCtlInSync = EC_FALSE;
    r.App().DistributeSystemTimeProcess(EC_TRUE, 0, 0);
    EXPECT_EQ(2u, r.oSink.Count(EC_NOTIFY_DCM_SYNC));
    EXPECT_EQ(5u, p->dwEndUpdateCnt);
}

TEST(DcmShiftByApp, TheApplicationGivesTheFirstStartTimeOrLeavesTheBusTime)
{
    const EC_T_UINT64 qwBus = 0x0000000700000100ull;
    for (const EC_T_UINT64 qwGiven : {0ull, 0x0000000800000000ull}) {
        AppRig          r;
        EC_T_ACTUALVAL* p = r.Register(AppStamp, 1);
        r.Dc().m_qwBusTime = qwBus;
        EXPECT_EQ(qwBus, r.App().CalculateDcStartTimeFirst()) << "without callback";
        p->dwBusSyncFrameSendTimeLo     = 4321;
        EC_T_UINT64            qwStart  = qwGiven;
        EC_T_DC_SYNCSO_CB_PARM oParm    = {};
        oParm.pvContext                 = &qwStart;
        EC_T_DC_SYNCSO_REGDESC oReg     = {&oParm, AppStartTime};
        ASSERT_EQ(EC_E_NOERROR, r.Dc().DcmRegisterDcStartTimeCallback(&oReg));
        EXPECT_EQ((qwGiven != 0) ? qwGiven : qwBus, r.App().CalculateDcStartTimeFirst());
        EXPECT_EQ(4321u, oParm.dwTimeStamp);
        EXPECT_EQ(4321u, oParm.dwPostTimeStamp);
        EXPECT_EQ(0x100u, oParm.dwBusTimeLo);
        EXPECT_EQ(7u, oParm.dwBusTimeHi);
        EXPECT_EQ(1000000u, oParm.dwSyncPeriodLength);
        EXPECT_EQ(0x77u, oParm.dwTimeStampResult);
    }
}

/* A second time-stamp function while an API call holds the hand-over: the fresh controller is only offered, the
 * one in place goes on writing the record untouched; the record starts afresh when the job task puts the fresh one
 * in place, and from then on that one writes it. */
TEST(DcmShiftByApp, TheRecordStartsAfreshOnlyWhenTheFreshControllerIsPutInPlace)
{
    AppRig                r;
    CEcDistributedClocks& d = r.Dc();
    EC_T_ACTUALVAL*       p = r.Register(AppStamp, 1);
    d.m_qwBusTime           = 0x0000000500000010ull;
    for (int i = 0; i < 3; i++) {
        r.App().DistributeSystemTimeProcess(EC_TRUE, 0, 0);
    }
    ASSERT_EQ(3u, p->dwEndUpdateCnt);
    const CEcDcmBase* pInPlace = d.m_poDcm;

    ASSERT_TRUE(d.m_oDcmHandOver.Reserve());
    EXPECT_EQ(p, r.Register(AppOtherStamp, 1));
    ASSERT_TRUE(d.m_oDcmHandOver.HasOffer());
    EXPECT_EQ(pInPlace, d.m_poDcm);
    EXPECT_EQ(3u, p->dwBeginUpdateCnt) << "the offered controller leaves the record to the one in place";
    EXPECT_EQ(3u, p->dwEndUpdateCnt);
    EXPECT_EQ(1000000u, p->dwSyncPeriodLength);
    d.m_poDcm->DistributeSystemTimeProcess(EC_TRUE, 0, 0);
    EXPECT_EQ(4u, p->dwBeginUpdateCnt);
    EXPECT_EQ(4u, p->dwEndUpdateCnt);

    /* the job task's turn between two cycles */
    d.DcmTakeUp();
    ASSERT_TRUE(d.m_oDcmHandOver.IsTakenUp());
    EXPECT_NE(pInPlace, d.m_poDcm);
    EXPECT_EQ(0u, p->dwBeginUpdateCnt);
    EXPECT_EQ(0u, p->dwEndUpdateCnt);
    EXPECT_EQ(0u, p->dwSyncPeriodLength);
    EXPECT_EQ(0u, p->dwBusTimeLo);
    EXPECT_EQ(EC_E_NOERROR, d.DcmOfferTakenUp());
    d.m_oDcmHandOver.Release();
    r.App().DistributeSystemTimeProcess(EC_TRUE, 0, 0);
    EXPECT_EQ(1u, p->dwEndUpdateCnt);
    EXPECT_EQ(0x10u, p->dwBusTimeLo);
    EC_PF_TIMESTAMP pfn = nullptr;
    d.m_poDcm->GetTimeStampCallback(&pfn, nullptr, nullptr);
    EXPECT_EQ(&AppOtherStamp, pfn);
}
