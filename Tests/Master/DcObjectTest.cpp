/* The distributed-clocks object on its own: its configuration record and deviation limit, the bus time widened
 * from 32-bit samples, the start-time safety margin, the request slots of the clock machine (a request that has
 * not started, a cancel, a refused start), the start times of mode Off and the line delay that must not wrap nor
 * count a slave's processing as cable. */
#include "MasterSmRig.h"

#include "EcBusSlave.h"
#include "EcDistributedClocks.h"
#include "EcError.h"

namespace {

struct Clocks : BusMaster
{
    CEcDistributedClocks& Dc() const { return *pMaster->m_pDistributedClks; }
};

} // namespace

TEST(DcObject, DeviationLimitIsTakenAsAnExponentOfItsLowByte)
{
    Clocks r;
    const struct
    {
        EC_T_DWORD dwExp;
        EC_T_DWORD dwLimit;
        EC_T_DWORD dwBack;
    } aCases[] = {{10, 1023, 10}, {0, 0, 0}, {32, 0xFFFFFFFF, 32}, {255, 0xFFFFFFFF, 32}, {256, 0, 0}, {31, 0x7FFFFFFF, 31}};
    for (const auto& c : aCases) {
        r.Dc().SetDeviationLimit(c.dwExp);
        EXPECT_EQ(c.dwLimit, r.Dc().m_dwDeviationLimit) << c.dwExp;
        EXPECT_EQ(c.dwBack, r.Dc().GetDeviationLimit()) << c.dwExp;
    }
}

TEST(DcObject, ConfigureKeepsWhatIsZeroAndGivesBackWhatIsSet)
{
    Clocks r;
    EC_T_DC_CONFIGURE oCfg = {};
    oCfg.dwTimeout         = 500;
    oCfg.dwDevLimit        = 8;
    oCfg.dwBurstBulk       = 3;
    oCfg.bAcycDistributionDisabled = EC_TRUE;
    ASSERT_EQ(EC_E_NOERROR, r.Dc().Configure(&oCfg));
    EC_T_DC_CONFIGURE oBack = {};
    r.Dc().GetConfig(&oBack);
    EXPECT_EQ(500u, oBack.dwTimeout);
    EXPECT_EQ(8u, oBack.dwDevLimit);
    EXPECT_EQ(3u, oBack.dwBurstBulk);
    EXPECT_EQ(10000u, oBack.dwTotalBurstLength); /* zero keeps the default */
    EXPECT_EQ(1000u, oBack.dwSettleTime);
    EXPECT_TRUE(oBack.bAcycDistributionDisabled);
}

TEST(DcObject, A32BitBusTimeIsWidenedAcrossItsWraps)
{
    Clocks r;
    CEcDistributedClocks& d = r.Dc();
    r.pMaster->m_dwMsecCounter = 1000;
    d.SetBusTime(0x5FFFFFF00ull, EC_TRUE, EC_TRUE);
    r.pMaster->m_dwMsecCounter = 1001;
    d.SetBusTime(0x100, EC_TRUE, EC_FALSE);
    EXPECT_EQ(0x600000100ull, d.m_qwBusTime);
    /* 9000 ms later: two more wraps went by unseen */
    r.pMaster->m_dwMsecCounter = 10001;
    d.SetBusTime(0x200, EC_TRUE, EC_FALSE);
    EXPECT_EQ(0x800000200ull, d.m_qwBusTime);
    /* no sample: three cycles without extrapolation */
    d.SetBusTime(0, EC_FALSE, EC_FALSE);
    EXPECT_EQ(3, d.m_nDisableEstimationCnt);
}

TEST(DcObject, TheStartTimeSafetyMarginHoldsForLongCycles)
{
    /* ten cycles of 1 ms are below the 50 ms minimum; ten of 500 ms do not fit 32 bits */
    const struct
    {
        EC_T_DWORD  dwCycleUs;
        EC_T_UINT64 qwMargin;
    } aCases[] = {{1000, 50000000ull}, {8000, 80000000ull}, {500000, 5000000000ull}};
    for (const auto& c : aCases) {
        MasterOnBusOptions o;
        o.fnParms = [&](EC_T_INIT_MASTER_PARMS& p) { p.dwBusCycleTimeUsec = c.dwCycleUs; };
        BusMaster r(o);
        EXPECT_EQ(c.qwMargin, r.pMaster->m_pDistributedClks->m_qwDcStartTimeSafetyNsec) << c.dwCycleUs;
    }
}

TEST(DcObject, RequestsKeepTheirSlotUntilTheirResultIsTaken)
{
    Clocks r;
    CEcDistributedClocks& d = r.Dc();
    EXPECT_EQ(EC_E_NOTREADY, d.WaitForStateMachine());
    EXPECT_EQ(EC_E_NOERROR, d.CancelRequest());
    /* a request that has not started is still to run: it keeps its slot */
    ASSERT_EQ(EC_E_NOERROR, d.StartInitDC());
    EXPECT_EQ(EC_E_BUSY, d.WaitForStateMachine());
    EXPECT_EQ(EC_E_BUSY, d.WaitForStateMachine());
    EXPECT_TRUE(d.m_oRequest[0].bUsed);
    /* a second external request before the first's result was taken is refused and takes no slot */
    EXPECT_EQ(EC_E_BUSY, d.StartTopologyChanged());
    EXPECT_FALSE(d.m_oRequest[1].bUsed);
    /* cancelled before it started: the cancel's code */
    EXPECT_EQ(EC_E_NOERROR, d.CancelRequest());
    EXPECT_EQ(EC_E_CANCEL, d.WaitForStateMachine());
    EXPECT_FALSE(d.m_oRequest[0].bUsed);
    EXPECT_EQ(EC_E_NOTREADY, d.WaitForStateMachine());
}

TEST(DcObject, ModeOffStartsEverySlaveOnTheSameCycleGrid)
{
    Clocks r;
    CEcDistributedClocks& d   = r.Dc();
    CEcDcmBase&           dcm = *d.m_poDcm;
    d.m_qwBusTime              = 1000000;
    d.m_dwDcStartTimeGrid      = 1000000;
    /* a time on the grid moves a whole grid on */
    EXPECT_EQ(2000000u, dcm.CalculateDcStartTimeFirst());
    const EC_T_UINT64 qwFirst = dcm.GetDcStartTimeNext(nullptr);
    EXPECT_EQ(qwFirst, dcm.GetDcStartTimeNext(nullptr));
    /* past half the margin: a new start time, whole cycles after the first */
    d.m_qwBusTime = qwFirst;
    const EC_T_UINT64 qwNext = dcm.GetDcStartTimeNext(nullptr);
    EXPECT_GT(qwNext, qwFirst);
    EXPECT_EQ(0u, (qwNext - qwFirst) % 1000000u);
    /* without a known cycle the start lies a margin ahead instead of dividing by 0 */
    r.pMaster->m_pInitMasterParms->dwBusCycleTimeUsec = 0;
    dcm.ResetDcStartTime();
    EXPECT_EQ(d.m_qwBusTime + d.m_dwDcStartTimeGrid + d.m_qwDcStartTimeSafetyNsec -
                  (d.m_qwBusTime % d.m_dwDcStartTimeGrid),
              dcm.GetDcStartTimeNext(nullptr));
}

TEST(DcObject, ALineDelayDoesNotWrapWhenTheSlaveDelayExceedsTheRoundTrip)
{
    Clocks r;
    CEcDistributedClocks& d = r.Dc();
    CEcBusSlave           oLast, oCur;
    oLast.m_adwPortDelay[1] = 1000;
    oLast.m_wFlagField |= EC_BSFLAG_RECV_TIMES_PLAUSIBLE | EC_BSFLAG_RECV_TIMES_READABLE;
    oCur.m_wFlagField |= EC_BSFLAG_RECV_TIMES_PLAUSIBLE | EC_BSFLAG_RECV_TIMES_READABLE;
    /* a frame that passes the slave's processing unit after its last receive time (it turns round there, or came
     * in by port 1 and goes on by port 0) spends the unit's time on its way back as well */
    const struct
    {
        EC_T_DWORD dwSlaveDelay;
        EC_T_WORD  wPortIn;
        EC_T_WORD  wOtherPort; /* the other connected port, EC_BS_NO_PORT for none */
        EC_T_DWORD dwLine;
    } aCases[] = {{400, 0, 1, 300},
                  {1000, 0, 1, 0},
                  {1400, 0, 1, 0},
                  {0, 0, EC_BS_NO_PORT, (1000 - EC_BS_PROC_UNIT_DELAY) / 2},
                  {995, 0, EC_BS_NO_PORT, 0},
                  {400, 1, 0, (600 - EC_BS_PROC_UNIT_DELAY) / 2},
                  {0, 1, EC_BS_NO_PORT, (1000 - EC_BS_PROC_UNIT_DELAY) / 2},
                  {400, 1, 3, 300}};
    for (const auto& c : aCases) {
        oCur.m_dwSlaveDelay = c.dwSlaveDelay;
        for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
            oCur.m_awLinkPort[wPort] = ((wPort == c.wPortIn) || (wPort == c.wOtherPort)) ? EC_BSPORT_CONNECTED : 0;
        }
        oCur.m_wFlagField                    = (EC_T_WORD)(oCur.m_wFlagField & ~0x0002);
        EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT oCtx = {};
        oCtx.pBusSlaveCur  = &oCur;
        oCtx.wPortInCur    = c.wPortIn;
        oCtx.pBusSlaveLast = &oLast;
        oCtx.wPortOutLast  = 1;
        d.CalculatePropagDelays(&oCtx);
        EXPECT_EQ(c.dwLine, oLast.m_adwLineDelay[1]) << c.dwSlaveDelay << " in by port " << c.wPortIn;
        EXPECT_EQ(c.dwLine, oCur.m_adwLineDelay[c.wPortIn]) << c.dwSlaveDelay << " in by port " << c.wPortIn;
    }
}

TEST(DcObject, AReplyShorterThanAskedForIsNotTaken)
{
    Clocks r;
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    CEcDistributedClocks& d = r.Dc();
    d.m_eCurState            = ecdcsm_readrecvtimes_wait;
    /* FPRD 0x0900 answered by station 1001 with 16 of the 32 bytes, working counter 1 */
    for (EC_T_WORD wLen : {(EC_T_WORD)16, (EC_T_WORD)32}) {
        std::vector<EC_T_BYTE> aDg(10 + wLen + 2, 0);
        auto*                  pHdr = (ETYPE_EC_CMD_HEADER*)aDg.data();
        EcCmdHdrInit(pHdr, EC_CMD_TYPE_FPRD, 0, 0, wLen);
        EcCmdHdrSetAdp(pHdr, 1001);
        EcCmdHdrSetAdo(pHdr, 0x0900);
        EcSetWord(&aDg[10 + wLen], 1);
        d.m_dwEcatCmdProcessed = 0;
        d.m_dwEcatCmdPending   = 1;
        d.ProcessResult(EC_E_NOERROR, 0x20104, pHdr);
        EXPECT_EQ(wLen == 32 ? 1u : 0u, d.m_dwEcatCmdProcessed) << wLen;
        EXPECT_EQ(0u, d.m_dwEcatCmdPending) << wLen;
    }
    d.m_eCurState = ecdcsm_idle;
}

TEST(DcObject, ABusSlaveThatGoesLeavesNoPointerOfTheClocksBehind)
{
    Clocks r;
    ASSERT_EQ(EC_E_NOERROR, r.ScanBus());
    CEcDistributedClocks& d     = r.Dc();
    CEcBusSlave*          pGone = r.pMaster->m_pBusTopology->m_pBusSlaveRoot;
    ASSERT_NE(nullptr, pGone);
    d.m_pBusSlaveRefClock                                = pGone;
    d.m_pBusSlaveSystemTimeOffsetRef                     = pGone;
    d.m_pBusSlaveSyncWindowMonitoring                    = pGone;
    d.m_pBusSlaveSyncWindowMonitoringLast                = pGone;
    d.m_pBusSlaveCur                                     = pGone;
    d.m_oCalculatePropagDelaysMainContext.pBusSlaveCur  = pGone;
    d.m_bCycDistributionActive                           = EC_TRUE;
    r.pMaster->m_FeatureField.dwNotificationMask |= EC_NOTIFYMASK_REFCLOCK_PRESENCE;
    d.RemoveBusSlave(pGone);
    EXPECT_EQ(nullptr, d.m_pBusSlaveRefClock);
    /* the application learns the reference clock is gone */
    const NotificationRecord* pGoneNote = r.oSink.Last(EC_NOTIFY_REFCLOCK_PRESENCE);
    ASSERT_NE(nullptr, pGoneNote);
    ASSERT_GE(pGoneNote->aPayload.size(), sizeof(EC_T_REFCLOCK_PRESENCE_NTFY_DESC));
    EXPECT_FALSE(((const EC_T_REFCLOCK_PRESENCE_NTFY_DESC*)pGoneNote->aPayload.data())->bPresent);
    EXPECT_EQ(nullptr, d.m_poDcm->GetBusSlaveBusTimeRef());
    EXPECT_EQ(nullptr, d.m_pBusSlaveSystemTimeOffsetRef);
    EXPECT_EQ(pGone->m_pNext, d.m_pBusSlaveSyncWindowMonitoring) << "the pass goes on with the next";
    EXPECT_EQ(nullptr, d.m_pBusSlaveSyncWindowMonitoringLast);
    EXPECT_EQ(pGone->m_pNext, d.m_pBusSlaveCur);
    EXPECT_EQ(nullptr, d.m_oCalculatePropagDelaysMainContext.pBusSlaveCur);
    EXPECT_FALSE(d.m_bCycDistributionActive);
}

TEST(DcObject, ModesTheConfigurationOrTheLinkCannotServeAreRefused)
{
    Clocks r;
    CEcDistributedClocks& d = r.Dc();
    EC_T_DCM_CONFIG oCfg = {};
    EXPECT_EQ(EC_E_NOERROR, d.DcmConfigure(&oCfg));
    /* the link-layer reference clock: its frames would carry unfilled times where the link does not stamp */
    oCfg.eMode = eDcmMode_LinkLayerRefClock;
    EXPECT_EQ(EC_E_NOTSUPPORTED, d.DcmConfigure(&oCfg));
    /* the loaded configuration has no bus-shift datagram */
    for (EC_T_DCM_MODE eMode : {eDcmMode_BusShift, eDcmMode_Dcx}) {
        oCfg.eMode = eMode;
        EXPECT_EQ(EC_E_FEATURE_DISABLED, d.DcmConfigure(&oCfg)) << eMode;
    }
    oCfg.eMode = eDcmMode_MasterShiftByApp;
    EXPECT_EQ(EC_E_INVALIDPARM, d.DcmConfigure(&oCfg));
    EXPECT_EQ(eDcmMode_Off, d.m_eDcmMode);
}
