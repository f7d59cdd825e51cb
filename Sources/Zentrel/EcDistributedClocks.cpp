/*
 * Manages the clock synchronisation of a master: the settings, the bus time samples, the requests
 * to the clock state machine and the one controller object that aligns master and bus. A
 * controller is built and configured completely before it replaces the one in place, either
 * directly or, while the hand-over is reserved, as an offer that TakeUpDcm puts in. The frame lock
 * keeps the receive side out during such a change, and the old object is deleted after its readers
 * have left. API threads read the adjust value from one atomic word that each cycle publishes
 * anew. InitInstance has to succeed before the first cycle, as processing uses the controller
 * without a null check.
 */
#include "EcDistributedClocks.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcDcmBusShift.h"
#include "EcDcmLinkLayerRefClock.h"
#include "EcDcmMasterRefClock.h"
#include "EcDcmShiftByApp.h"
#include "EcDcmDcx.h"
#include "EcDcmMasterShift.h"
#include "EcDevice.h"
#include "EcLink.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcSdoServ.h"
#include "EcSlave.h"
#include "LinkOsLayer.h"

#include <string.h>

namespace {

// These defaults stand until Configure gets a value other than zero for the setting; the deviation
// exponent is the exception, as Configure takes over its zero too.
const EC_T_DWORD C_dwDefaultTimeoutMs      = 12000;
const EC_T_DWORD C_dwDefaultBurstLength    = 10000;
const EC_T_DWORD C_dwDefaultBurstBulk      = 12;
const EC_T_DWORD C_dwDefaultSettleTimeMs   = 1000;
// An exponent, not a time: 10 gives a limit of 2^10 - 1 = 1023.
const EC_T_DWORD C_dwDefaultDevLimitExp    = 10;
const EC_T_UINT64 C_qwMinStartSafetyNs     = 50000000;
/* a 32-bit nanosecond counter wraps every 4294.97 ms */
const EC_T_DWORD C_dwMsecPer32BitWrap      = 4295;
/* the published answer of a query without a controller: no mode gives it */
const EC_T_DWORD C_dwAdjustNoController   = 0xFFFFFFFF;

// Turns an exponent into a mask of that many low one bits; bits above the lowest eight are
// ignored. 10 gives 1023 and 0 gives 0. From 32 on the result is all ones, because shifting a
// 32-bit value by 32 or more is undefined. GetDeviationLimit relies on this unbroken run of ones
// to get the exponent back.
EC_T_DWORD DeviationLimitOf(EC_T_DWORD dwDevLimit)
{
    const EC_T_DWORD dwExp = dwDevLimit & 0xFF;
    return (dwExp >= 32) ? 0xFFFFFFFFu : (EC_T_DWORD)((1u << dwExp) - 1);
}

} // namespace

CEcDistributedClocks::CEcDistributedClocks(CZentrel* pMaster)
    : m_bDCInitialized(EC_FALSE), m_bDcInitBeforeSlaveStateChange(EC_FALSE), m_pMaster(pMaster), m_nPortDelaysMeasCycles(0),
      m_nPortDelaysMeasCnt(0), m_bContinuousMeasuringEnabled(EC_FALSE), m_bContinuousMeasuringActive(EC_FALSE),
      m_bLineBreakAtStart(EC_FALSE), m_pRedBusSlaveRefClock(EC_NULL), m_nRedPropagDelay(0), m_bRedSynchronizeBusTime(EC_FALSE), m_pCfgSlaveRefClock(EC_NULL),
      m_pBusSlaveRefClock(EC_NULL), m_bBusSlaveRefClockFound(EC_FALSE), m_bBusSlaveRefClockChanged(EC_FALSE),
      m_bNoDCSlaveWasConnected(EC_FALSE), m_qwBusTimeLast(0), m_qwBusTime(0), m_dwBusTimeMsecCounter(0),
      m_nDisableEstimationCnt(0), m_dwBusTimeSendsSince(0), m_dwBusTimeSendsBetween(0),
      m_pBusSlaveSystemTimeOffsetRef(EC_NULL), m_qwReferenceTimeHost(0),
      m_qwReferenceTimeBus(0), m_bCycDistributionActive(EC_FALSE), m_bAcycDistributionEnabled(EC_TRUE),
      m_bAcycDistributionActive(EC_FALSE), m_dwBurstTotalLength(C_dwDefaultBurstLength),
      m_dwBurstBulk(C_dwDefaultBurstBulk), m_bBulkInLinkLayer(EC_FALSE), m_dwBurstCycles(0),
      m_bSyncWindowMonitoringConfigured(EC_FALSE), m_bSyncWindowMonitoringActive(EC_FALSE),
      m_pBusSlaveSyncWindowMonitoring(EC_NULL), m_pBusSlaveSyncWindowMonitoringLast(EC_NULL), m_dwSystemTimeDifference(0),
      m_dwDeviation(0), m_bDeviationIsNegative(EC_FALSE), m_dwInSyncSettleTime(C_dwDefaultSettleTimeMs),
      m_bSyncWindowMeasured(EC_FALSE), m_dwSyncWindowMeasuredMs(0),
      m_dwDeviationLimit(DeviationLimitOf(C_dwDefaultDevLimitExp)), m_bInSync(EC_FALSE),
      m_bClocksSetSinceBusChange(EC_FALSE), m_bInSyncNotifyActive(EC_TRUE),
      m_dwDcStartTimeGrid(0), m_qwDcStartTimeSafetyNsec(0), m_eDcmMode(eDcmMode_Off), m_bBusShiftConfiguredInEni(EC_FALSE),
      m_bDcmConfiguredByApp(EC_FALSE), m_poDcm(EC_NULL), m_oDcmRegistration(), m_wDcxExtClockFixedAddr(0), m_qwDcmAdjust(0), m_bDcmLogReading(EC_FALSE), m_pRequest(EC_NULL),
      m_pCurRequest(EC_NULL), m_eReqState(ecdcsm_idle), m_aCurStateList(EC_NULL), m_dwCurStateIdx(0),
      m_eCurState(ecdcsm_idle), m_dwDCResult(EC_E_ERROR), m_pDCReqExternal(EC_NULL), m_pDCReqContinuousMeasuring(EC_NULL),
      m_dwTimeout(C_dwDefaultTimeoutMs), m_dwEcatCmdPendingMax(0), m_dwEcatCmdPending(0), m_dwEcatCmdSent(0),
      m_dwEcatCmdProcessed(0), m_pBusSlaveCur(EC_NULL), m_dwStepRetries(0), m_wStationNotAnswered(0),
      m_dwRedClosePortStamp(0), m_bRedPartQueued(EC_FALSE), m_bRedPortFoundOpen(EC_FALSE), m_dwRedCloseRetries(0)
{
    // The plain structures have no initialiser in the list above, so they are cleared here.
    memset(&m_oSlaveSyncNotification, 0, sizeof(m_oSlaveSyncNotification));
    memset(&m_oDcShiftConfig, 0, sizeof(m_oDcShiftConfig));
    memset(m_szDcmLogLine, 0, sizeof(m_szDcmLogLine));
    memset(&m_oDcmActualValues, 0, sizeof(m_oDcmActualValues));
    memset(m_oRequest, 0, sizeof(m_oRequest));
    memset(&m_oCalculatePropagDelaysMainContext, 0, sizeof(m_oCalculatePropagDelaysMainContext));
    memset(&m_oCalculatePropagDelaysRedContext, 0, sizeof(m_oCalculatePropagDelaysRedContext));
    /* ten bus cycles, at least 50 ms; in 64 bits, as cycles above 429 ms overflow 32 */
    const EC_T_DWORD dwCycleUsec = ((pMaster == EC_NULL) || (pMaster->m_pInitMasterParms == EC_NULL))
                                       ? 0
                                       : pMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
    // Microseconds x 1000 x 10 cycles gives nanoseconds: a cycle of 1000 us yields 10 ms, so the
    // minimum of 50 ms wins, while 10000 us yields 100 ms. A missing master or missing parameters
    // count as cycle 0 and get the minimum.
    m_qwDcStartTimeSafetyNsec = EC_MAX((EC_T_UINT64)dwCycleUsec * 10000, C_qwMinStartSafetyNs);
}

CEcDistributedClocks::~CEcDistributedClocks()
{
    // DeleteDcm accepts null, so an instance whose InitInstance was not called or failed can be
    // destroyed as well.
    DeleteDcm(m_poDcm);
    m_poDcm = EC_NULL;
}

// Mode Off gets a real object of the base class rather than a null pointer, so later code can call
// the controller in every mode.
EC_T_DWORD CEcDistributedClocks::InitInstance()
{
    return InstallDcm(eDcmMode_Off, EC_NULL);
}

/* unbooked with the size of the object's own class */
EC_T_VOID CEcDistributedClocks::DeleteDcm(CEcDcmBase* poDcm)
{
    if (poDcm == EC_NULL) {
        return;
    }
    // The size has to be read while the object still lives: after the destructor no method may be
    // called on it, yet the release needs the number.
    const EC_T_DWORD dwSize = poDcm->GetThisSize();
    poDcm->~CEcDcmBase();
    EcCfgFree(m_pMaster->GetMemLog(), poDcm, dwSize);
}

// Creates and prepares a controller for the mode, then passes it to ReplaceDcm. A failure on the
// way returns before that, which leaves the present controller and mode untouched. The shift by
// the application is not among the cases: DcmRegister builds that controller, as it needs a
// callback.
EC_T_DWORD CEcDistributedClocks::InstallDcm(EC_T_DCM_MODE eMode, const EC_T_DCM_CONFIG* pConfig)
{
    EC_T_MEMORY_LOGGER* pMLog = m_pMaster->GetMemLog();
    CEcDcmBase*         poDcm = EC_NULL;
    switch (eMode) {
    case eDcmMode_Off:
        poDcm = EcCfgNew<CEcDcmBase>(pMLog, m_pMaster);
        break;
    case eDcmMode_BusShift:
        poDcm = EcCfgNew<CEcDcmBusShift>(pMLog, m_pMaster);
        break;
    case eDcmMode_MasterShift:
        poDcm = EcCfgNew<CEcDcmMasterShift>(pMLog, m_pMaster);
        break;
    case eDcmMode_LinkLayerRefClock:
        poDcm = EcCfgNew<CEcDcmLinkLayerRefClock>(pMLog, m_pMaster);
        break;
    case eDcmMode_MasterRefClock:
        poDcm = EcCfgNew<CEcDcmMasterRefClock>(pMLog, m_pMaster);
        break;
    case eDcmMode_Dcx:
        poDcm = EcCfgNew<CEcDcx>(pMLog, m_pMaster);
        break;
    default:
        return EC_E_NOTSUPPORTED;
    }
    if (poDcm == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = poDcm->InitInstance(m_pMaster);
    // This extra step of the bus shift belongs between InitInstance and Configure, so the
    // configuration meets an initialised controller.
    if ((dwRes == EC_E_NOERROR) && (eMode == eDcmMode_BusShift)) {
        dwRes = static_cast<CEcDcmBusShift*>(poDcm)->Initialize();
    }
    // The address comes from the member, not from pConfig; DcxSetExtClock and DcmConfigure
    // therefore store it before they get here.
    if ((dwRes == EC_E_NOERROR) && (eMode == eDcmMode_Dcx)) {
        dwRes = static_cast<CEcDcx*>(poDcm)->SetExtClock(m_wDcxExtClockFixedAddr);
    }
    if ((dwRes == EC_E_NOERROR) && (pConfig != EC_NULL)) {
        dwRes = poDcm->Configure(pConfig);
    }
    // The new object has not been published yet, so no reader can hold it and it is deleted
    // without the wait of FreeReplacedDcm.
    if (dwRes != EC_E_NOERROR) {
        DeleteDcm(poDcm);
        return dwRes;
    }
    ReplaceDcm(poDcm, eMode);
    return EC_E_NOERROR;
}

// Takes over ownership of poDcm. Under a reservation the object is only offered and goes into
// place when TakeUpDcm claims it; without one it is put in place here and the old one is freed at
// once.
EC_T_VOID CEcDistributedClocks::ReplaceDcm(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode)
{
    if (m_oDcmHandOver.IsReserved()) {
        m_oDcmHandOver.Offer(poDcm, eMode);
    } else {
        FreeReplacedDcm(PutDcm(poDcm, eMode));
    }
}

namespace {
EC_T_DWORD ConfigureWith(CEcDcmBase* poDcm, EC_T_PVOID pvConfig)
{
    return poDcm->Configure((const EC_T_DCM_CONFIG*)pvConfig);
}
} // namespace

// Runs a function on the controller in place, along the same two ways as ReplaceDcm. When the
// change is only offered, the success returned says nothing about its outcome, which
// DcmOfferTakenUp delivers later. Whatever pvContext points to must stay valid until the function
// has run.
EC_T_DWORD CEcDistributedClocks::ChangeDcm(EC_PF_DCM_CHANGE pfnChange, EC_T_PVOID pvContext)
{
    if (m_oDcmHandOver.IsReserved()) {
        m_oDcmHandOver.OfferChange(pfnChange, pvContext);
        return EC_E_NOERROR;
    }
    return ChangeDcmInPlace(pfnChange, pvContext);
}

// Puts the controller in place and returns the old one, which the caller must free. It is not
// deleted here because FreeReplacedDcm may sleep while readers leave, and the frame lock is still
// held.
CEcDcmBase* CEcDistributedClocks::PutDcm(CEcDcmBase* poDcm, EC_T_DCM_MODE eMode)
{
    /* in interrupt mode the receive side runs the controller under this lock */
    CEcOsLockGuard oLock(m_pMaster->m_poProcessEcatFrameLock);
    CEcDcmBase*    poOld = m_poDcm;
    if (poOld != EC_NULL) {
        /* what the clocks' start-up told the previous controller */
        poDcm->m_poCfgSlaveSyncRef = poOld->m_poCfgSlaveSyncRef;
        poDcm->m_dwRefPulseLength  = poOld->m_dwRefPulseLength;
    }
    /* the application's record starts afresh with the controller that writes it: not before, as the one replaced
     * (of the same mode, for a second time-stamp function) writes it up to here */
    if (eMode == eDcmMode_MasterShiftByApp) {
        memset(&m_oDcmActualValues, 0, sizeof(m_oDcmActualValues));
    }
    // Pointer and mode change together under the lock, and before the two calls below:
    // DcmPublishAdjust reads both members, and casts elsewhere trust the mode to tell the class of
    // the object.
    m_poDcm    = poDcm;
    m_eDcmMode = eMode;
    DcmPublishAdjust();
    m_oDcmHandOver.Publish(poDcm, eMode);
    return poOld;
}

// The lock keeps a received frame from running the controller in the middle of the change. The
// adjust answer is published again afterwards, since the change may have altered it and the next
// cycle is still to come.
EC_T_DWORD CEcDistributedClocks::ChangeDcmInPlace(EC_PF_DCM_CHANGE pfnChange, EC_T_PVOID pvContext)
{
    CEcOsLockGuard   oLock(m_pMaster->m_poProcessEcatFrameLock);
    const EC_T_DWORD dwRes = pfnChange(m_poDcm, pvContext);
    DcmPublishAdjust();
    return dwRes;
}

// Deletes a controller that PutDcm has replaced. It may sleep, so it must run after the frame lock
// has been released.
EC_T_VOID CEcDistributedClocks::FreeReplacedDcm(CEcDcmBase* poOld)
{
    if (poOld == EC_NULL) {
        return;
    }
    /* an API reader that found it before the replacement is inside for a moment at most */
    while (m_oDcmHandOver.IsPreviousRead()) {
        NoOsSleep(1);
    }
    DeleteDcm(poOld);
}

// The taking side of the hand-over: without a successful claim it does nothing, so it can be
// called again and again.
EC_T_VOID CEcDistributedClocks::TakeUpDcm()
{
    if (m_oDcmHandOver.Claim()) {
        PutDcmOffer();
    }
}

EC_T_VOID CEcDistributedClocks::PutDcmOffer()
{
    EC_T_DCM_MODE eMode = eDcmMode_Off;
    CEcDcmBase*   poDcm = m_oDcmHandOver.OfferedDcm(&eMode);
    // An offer is either a new controller or a change function; a null controller means the
    // latter.
    if (poDcm != EC_NULL) {
        // The old controller is handed back instead of freed, which leaves the wait for its
        // readers to the caller of DcmOfferTakenUp and does not hold up this side.
        m_oDcmHandOver.HandBack(PutDcm(poDcm, eMode), EC_E_NOERROR);
    } else {
        EC_T_PVOID             pvContext = EC_NULL;
        const EC_PF_DCM_CHANGE pfnChange = m_oDcmHandOver.OfferedChange(&pvContext);
        m_oDcmHandOver.HandBack(EC_NULL, ChangeDcmInPlace(pfnChange, pvContext));
    }
}

// Disposes of an offered controller that was not taken up. It was not put in place, so there are
// no readers to wait for; for an offered change the pointer is null and DeleteDcm does nothing.
EC_T_VOID CEcDistributedClocks::DropDcmOffer()
{
    EC_T_DCM_MODE eMode = eDcmMode_Off;
    DeleteDcm(m_oDcmHandOver.OfferedDcm(&eMode));
}

// Completes an offer after it was taken up: frees the controller handed back, if there is one, and
// returns the result of the change that ChangeDcm could not know yet.
EC_T_DWORD CEcDistributedClocks::DcmOfferTakenUp()
{
    FreeReplacedDcm(m_oDcmHandOver.Replaced());
    return m_oDcmHandOver.Result();
}

// Runs the controller first and publishes its adjust value afterwards, so DcmGetAdjust delivers
// the value of the cycle just processed.
EC_T_VOID CEcDistributedClocks::DcmProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    m_poDcm->DistributeSystemTimeProcess(bStamped, dwLocalTime, dwLocalTime2);
    /* without a controller the answer stays what its adoption published */
    if (m_eDcmMode != eDcmMode_Off) {
        PublishAdjustOf(m_poDcm);
    }
}

// Needed whenever controller or mode changes, so that readers do not go on seeing the answer of
// the previous one until the next cycle.
EC_T_VOID CEcDistributedClocks::DcmPublishAdjust()
{
    if ((m_poDcm != EC_NULL) && (m_eDcmMode != eDcmMode_Off)) {
        PublishAdjustOf(m_poDcm);
    } else {
        m_qwDcmAdjust.store((EC_T_UINT64)C_dwAdjustNoController << 32, std::memory_order_release);
    }
}

EC_T_VOID CEcDistributedClocks::PublishAdjustOf(CEcDcmBase* poDcm)
{
    EC_T_INT         nAdjust = 0;
    const EC_T_DWORD dwRes   = poDcm->GetAdjust(&nAdjust);
    // The result goes to the upper and the value to the lower 32 bits, in a single store, so a
    // reader cannot pair the result of one cycle with the value of another. The cast to 32 bits
    // without sign matters: -5 becomes 0xFFFFFFFB, while a sign extension would overwrite the
    // result with ones.
    m_qwDcmAdjust.store(((EC_T_UINT64)dwRes << 32) | (EC_T_DWORD)nAdjust, std::memory_order_release);
}

// Unpacks the published word without touching the controller, so it needs neither the lock nor the
// hand-over. Without a controller it reports success and leaves the caller's value unchanged; an
// error of the controller is returned before the pointer is checked.
EC_T_DWORD CEcDistributedClocks::DcmGetAdjust(EC_T_INT* pnAdjustPermil) const
{
    const EC_T_UINT64 qwAdjust = m_qwDcmAdjust.load(std::memory_order_acquire);
    const EC_T_DWORD  dwRes    = (EC_T_DWORD)(qwAdjust >> 32);
    if (dwRes == C_dwAdjustNoController) {
        return EC_E_NOERROR;
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (pnAdjustPermil == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *pnAdjustPermil = (EC_T_INT)(EC_T_DWORD)qwAdjust;
    return EC_E_NOERROR;
}

// The cast is valid because PutDcm sets mode and pointer together; in other modes the caller gets
// null.
CEcDcmMasterRefClock* CEcDistributedClocks::MasterRefClock() const
{
    return (m_eDcmMode == eDcmMode_MasterRefClock) ? static_cast<CEcDcmMasterRefClock*>(m_poDcm) : EC_NULL;
}

EC_T_LOG_PARMS* CEcDistributedClocks::Log() const
{
    return m_pMaster->GetLogParms();
}

/* ---- configuration ------------------------------------------------------------------------------- */

EC_T_DWORD CEcDistributedClocks::Configure(const EC_T_DC_CONFIGURE* pConfig)
{
    if (pConfig->bBulkInLinkLayer) {
        EC_T_LINK_IOCTLPARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        // The link driver is asked before any setting is stored, so a refusal, or a missing
        // device, leaves the whole configuration as it was.
        if ((m_pMaster->m_poEcDevice == EC_NULL) ||
            (m_pMaster->m_poEcDevice->LinkIoctl(EC_LINKIOCTL_BULK_IN_LINKLAYER, &oParms) != EC_E_NOERROR)) {
            return EC_E_NOTSUPPORTED;
        }
    }
    m_bBulkInLinkLayer = pConfig->bBulkInLinkLayer;
    if (pConfig->dwTimeout != 0) {
        m_dwTimeout = pConfig->dwTimeout;
    }
    m_bAcycDistributionEnabled = pConfig->bAcycDistributionDisabled ? EC_FALSE : EC_TRUE;
    // Taken over even when zero, unlike the numbers around it: zero sets the limit to 0.
    SetDeviationLimit(pConfig->dwDevLimit);
    if (pConfig->dwSettleTime != 0) {
        m_dwInSyncSettleTime = pConfig->dwSettleTime;
    }
    if (pConfig->dwTotalBurstLength != 0) {
        m_dwBurstTotalLength = pConfig->dwTotalBurstLength;
    }
    if (pConfig->dwBurstBulk != 0) {
        m_dwBurstBulk = pConfig->dwBurstBulk;
    }
    if (pConfig->dwDcStartTimeGrid != 0) {
        m_dwDcStartTimeGrid = pConfig->dwDcStartTimeGrid;
    }
    m_bDcInitBeforeSlaveStateChange = pConfig->bDcInitBeforeSlaveStateChange;
    EC_T_LOG_PARMS* pLog = Log();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcConfigure()\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Burst length    = %d\n", (EC_T_INT)m_dwBurstTotalLength);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Burst bulk      = %d\n", (EC_T_INT)m_dwBurstBulk);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync settle   = %d\n", (EC_T_INT)m_dwInSyncSettleTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Timeout         = %d\n", (EC_T_INT)m_dwTimeout);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcStartTimeGrid = %d\n", (EC_T_INT)m_dwDcStartTimeGrid);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcInitBeforeSlaveStateChange = %d\n", (EC_T_INT)m_bDcInitBeforeSlaveStateChange);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDistributedClocks::GetConfig(EC_T_DC_CONFIGURE* pConfig)
{
    pConfig->dwTimeout                     = m_dwTimeout;
    // Reported as the exponent, the form Configure expects, so the structure can be changed and
    // passed back.
    pConfig->dwDevLimit                    = GetDeviationLimit();
    pConfig->dwSettleTime                  = m_dwInSyncSettleTime;
    pConfig->dwTotalBurstLength            = m_dwBurstTotalLength;
    pConfig->dwBurstBulk                   = m_dwBurstBulk;
    pConfig->bBulkInLinkLayer              = m_bBulkInLinkLayer;
    pConfig->bAcycDistributionDisabled     = m_bAcycDistributionEnabled ? EC_FALSE : EC_TRUE;
    pConfig->dwDcStartTimeGrid             = m_dwDcStartTimeGrid;
    pConfig->bDcInitBeforeSlaveStateChange = m_bDcInitBeforeSlaveStateChange;
    return EC_E_NOERROR;
}

EC_T_VOID CEcDistributedClocks::SetDeviationLimit(EC_T_DWORD dwDevLimit)
{
    m_dwDeviationLimit = DeviationLimitOf(dwDevLimit);
    // The SDO service holds its own copy of the limit and must follow each change; it is skipped
    // while there is none.
    if (m_pMaster->m_pSDOService != EC_NULL) {
        m_pMaster->m_pSDOService->SetDCSlaveDevLimit(m_dwDeviationLimit);
    }
}

EC_T_DWORD CEcDistributedClocks::GetDeviationLimit() const
{
    // Counts the low one bits: 1023 gives 10, all ones give 32. The bound is tested first so that
    // the shift stays below 32. An exponent above 32, such as 40, reads back as 32, which stands
    // for the same limit.
    EC_T_DWORD dwExp = 0;
    while ((dwExp < 32) && (m_dwDeviationLimit & (1u << dwExp))) {
        dwExp++;
    }
    return dwExp;
}

EC_T_VOID CEcDistributedClocks::SetBusTime(EC_T_UINT64 qwBusTime, EC_T_BOOL bBusTimeAvailable, EC_T_BOOL bBusTime64Bit)
{
    if (!bBusTimeAvailable) {
        // Three samples have to arrive after a missing one before the count is back at zero. The
        // previous samples are kept.
        m_nDisableEstimationCnt = 3;
        return;
    }
    const EC_T_DWORD dwMsecNow = m_pMaster->m_dwMsecCounter;
    // Extends a 32-bit time with the upper half of the last sample. The first sample has nothing
    // to refer to and is taken as it is.
    if (!bBusTime64Bit && ((qwBusTime >> 32) == 0) && (m_qwBusTime != 0)) {
        // Each full wrap period since the last sample adds one to the upper half: 9000 ms / 4295
        // gives 2. The unsigned difference stays right when the millisecond counter itself wraps.
        const EC_T_DWORD dwOverruns = (dwMsecNow - m_dwBusTimeMsecCounter) / C_dwMsecPer32BitWrap;
        EC_T_DWORD dwHigh = (EC_T_DWORD)(m_qwBusTime >> 32) + dwOverruns;
        // A lower half smaller than the last one has wrapped once more: after 0x1F0000000 a sample
        // of 0x10000000 one millisecond later becomes 0x210000000.
        if ((EC_T_DWORD)m_qwBusTime > (EC_T_DWORD)qwBusTime) {
            dwHigh++;
        }
        qwBusTime = ((EC_T_UINT64)dwHigh << 32) | (EC_T_DWORD)qwBusTime;
        if (dwOverruns != 0) {
            EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "SetBusTime()\n");
            EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "OverrunCount = %d\n", (EC_T_INT)dwOverruns);
        }
    }
    // The last sample has to move before it is overwritten. The count of sends moves along with
    // it, as NextBusTime divides the step between both samples by the sends between them.
    m_qwBusTimeLast         = m_qwBusTime;
    m_qwBusTime             = qwBusTime;
    m_dwBusTimeMsecCounter  = dwMsecNow;
    m_dwBusTimeSendsBetween = m_dwBusTimeSendsSince;
    m_dwBusTimeSendsSince   = 0;
    if (m_nDisableEstimationCnt != 0) {
        m_nDisableEstimationCnt--;
    }
}

/* the bus time of the cycle being sent: the step between the two latest samples, per cycle, carried on over the
 * cycles since the latest; one cycle apart each (no frame lost) it is 2 x latest - previous */
EC_T_UINT64 CEcDistributedClocks::NextBusTime() const
{
    // Also covers a count of zero between the samples, by which the division below would fail.
    // Equal counts need no division, as the same step simply follows once more.
    if ((m_dwBusTimeSendsBetween == 0) || (m_dwBusTimeSendsSince == m_dwBusTimeSendsBetween)) {
        return (2 * m_qwBusTime) - m_qwBusTimeLast;
    }
    // With samples 1000 and 4000, three sends between them and one since, the step is 1000 and the
    // result 5000. The step is signed because the later sample can be the smaller one.
    const EC_T_INT64 llStep = (EC_T_INT64)(m_qwBusTime - m_qwBusTimeLast) / (EC_T_INT64)m_dwBusTimeSendsBetween;
    return m_qwBusTime + ((EC_T_UINT64)llStep * m_dwBusTimeSendsSince);
}

// Gives the next multiple of the grid strictly after the time: with a grid of 1000 both 1250 and
// 1000 give 2000. A grid of 0 leaves the time unchanged and avoids the division by zero.
EC_T_UINT64 CEcDistributedClocks::NextOnGrid(EC_T_UINT64 qwTime, EC_T_DWORD dwGrid)
{
    return (dwGrid == 0) ? qwTime : (qwTime + dwGrid - (qwTime % dwGrid));
}

EC_T_VOID CEcDistributedClocks::ContDelayCompEnable(EC_T_BOOL bEnable)
{
    m_bContinuousMeasuringEnabled = bEnable;
    if (!bEnable && (m_pDCReqContinuousMeasuring != EC_NULL)) {
        /* a measuring run that is under way ends at its next check */
        m_pDCReqContinuousMeasuring->bCancelRequest = EC_TRUE;
        // A run still waiting is withdrawn at once and gets its result here, as it will not start
        // and so cannot set one itself.
        if (m_pRequest == m_pDCReqContinuousMeasuring) {
            m_pRequest = EC_NULL;
            m_pDCReqContinuousMeasuring->dwResult = EC_E_CANCEL;
        }
    }
}

/* ---- requests ------------------------------------------------------------------------------------ */

EC_T_DWORD CEcDistributedClocks::RequestState(ECDCSM_T_DCSTATES eState, ECDCSM_REQ** ppReq)
{
    EC_LOGMSG(Log(), EC_LOG_LEVEL_VERBOSE, "DcRequest(%d)\n", (EC_T_INT)eState);
    // The range check relies on the order of the enumeration: the states that may be requested lie
    // between these two.
    if ((ppReq == EC_NULL) || (eState < ecdcsm_dcinit) || (eState > ecdcsm_dccontinuousmeasuring)) {
        return EC_E_INVALIDPARM;
    }
    /* a waiting request is checked before a slot is taken, so that a refused start keeps no slot */
    if (m_pRequest != EC_NULL) {
        return EC_E_BUSY;
    }
    // With two slots, one request can wait while another runs or keeps its result for collection.
    ECDCSM_REQ* pSlot = !m_oRequest[0].bUsed ? &m_oRequest[0] : (!m_oRequest[1].bUsed ? &m_oRequest[1] : EC_NULL);
    if (pSlot == EC_NULL) {
        return EC_E_BUSY;
    }
    pSlot->eState         = eState;
    pSlot->bCancelRequest = EC_FALSE;
    // Stays busy until the request ends; WaitForStateMachine takes this value as the sign that
    // there is no result yet.
    pSlot->dwResult       = EC_E_BUSY;
    pSlot->bUsed          = EC_TRUE;
    *ppReq                = pSlot;
    // Set last, when the slot is completely filled, because this pointer is what makes the request
    // pending.
    m_pRequest            = pSlot;
    return EC_E_NOERROR;
}

// Also withdraws the request if it is still waiting, so that m_pRequest does not point to a slot
// that may be given out anew.
EC_T_VOID CEcDistributedClocks::ReleaseSlot(ECDCSM_REQ* pReq)
{
    if (m_pRequest == pReq) {
        m_pRequest = EC_NULL;
    }
    pReq->bUsed = EC_FALSE;
}

// Only places the request. The caller has to poll WaitForStateMachine until it returns something
// other than busy, which also frees the external slot for the next start.
EC_T_DWORD CEcDistributedClocks::StartInitDC()
{
    /* the master state machine and hot connect share the one external slot: a second
     * request before the first's result was collected would lose it */
    if (m_pDCReqExternal != EC_NULL) {
        return EC_E_BUSY;
    }
    return RequestState(ecdcsm_dcinit, &m_pDCReqExternal);
}

// Chooses between a full start-up and the shorter handling of a changed topology, then shares the
// external slot and the collection of the result with StartInitDC.
EC_T_DWORD CEcDistributedClocks::StartTopologyChanged()
{
    if (m_pDCReqExternal != EC_NULL) {
        return EC_E_BUSY;
    }
    /* a full start-up clears every clock: not while slaves run on theirs (a bus back after a short outage) */
    const EC_T_BOOL bFullStart = (m_bNoDCSlaveWasConnected && !AnyDcClockInUse()) ? EC_TRUE : EC_FALSE;
    return RequestState(bFullStart ? ecdcsm_dcinit : ecdcsm_dctopologychanged, &m_pDCReqExternal);
}

EC_T_BOOL CEcDistributedClocks::AnyDcClockInUse() const
{
    for (const CEcBusSlave* p = RootBusSlave(); p != EC_NULL; p = p->m_pNext) {
        if (p->IsDcClockInUse()) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

// Delivers the result of the external request once: busy while it waits or runs, then its result,
// and not ready on the next call, as the slot has been released.
EC_T_DWORD CEcDistributedClocks::WaitForStateMachine()
{
    ECDCSM_REQ* pReq = m_pDCReqExternal;
    if (pReq == EC_NULL) {
        return EC_E_NOTREADY;
    }
    /* a request that has not started yet keeps its slot: it is still to run */
    if ((pReq == m_pRequest) || (pReq == m_pCurRequest) || (pReq->dwResult == EC_E_BUSY)) {
        return EC_E_BUSY;
    }
    // Read before the release, after which the slot may belong to another request.
    const EC_T_DWORD dwResult = pReq->dwResult;
    ReleaseSlot(pReq);
    m_pDCReqExternal = EC_NULL;
    return dwResult;
}

// A waiting request is cancelled at once; a running one is only flagged and reported as busy, so
// the caller has to ask again. In neither case is the slot released here: the result, cancelled or
// finished, still has to be collected with WaitForStateMachine.
EC_T_DWORD CEcDistributedClocks::CancelRequest()
{
    ECDCSM_REQ* pReq = m_pDCReqExternal;
    if (pReq == EC_NULL) {
        return EC_E_NOERROR;
    }
    if (pReq == m_pRequest) {
        pReq->bCancelRequest = EC_TRUE;
        pReq->dwResult       = EC_E_CANCEL;
        m_pRequest           = EC_NULL;
        return EC_E_NOERROR;
    }
    if (pReq == m_pCurRequest) {
        pReq->bCancelRequest = EC_TRUE;
        return EC_E_BUSY;
    }
    return EC_E_NOERROR;
}

/* ---- the configuration's clock settings ------------------------------------------------------------ */

EC_T_DWORD CEcDistributedClocks::SetRefClockFixedAddr(EC_T_WORD wFixedAddr)
{
    return SetRefClock(m_pMaster->GetSlaveByCfgFixedAddr(wFixedAddr));
}

EC_T_DWORD CEcDistributedClocks::SetRefClockAutoIncAddr(EC_T_WORD wAutoIncAddr)
{
    return SetRefClock(m_pMaster->GetSlaveByCfgAutoIncAddr(wAutoIncAddr));
}

EC_T_DWORD CEcDistributedClocks::SetRefClock(CEcSlave* pSlave)
{
    // Stored before the check, so an address without a slave clears an earlier reference clock as
    // well as returning not found.
    m_pCfgSlaveRefClock = pSlave;
    if (pSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    pSlave->m_bDcInitializationRequired = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDistributedClocks::DcmSetBusShiftConfigured()
{
    // Remembered even if no controller is installed below, because DcmConfigure checks it when the
    // application later chooses a mode that needs the bus shift.
    m_bBusShiftConfiguredInEni = EC_TRUE;
    // An external clock and a choice of the application take precedence over the bus shift, and
    // one already in place is not built again.
    if ((m_wDcxExtClockFixedAddr != 0) || m_bDcmConfiguredByApp || (m_eDcmMode == eDcmMode_BusShift)) {
        return EC_E_NOERROR;
    }
    return InstallDcm(eDcmMode_BusShift, EC_NULL);
}

EC_T_DWORD CEcDistributedClocks::DcxSetExtClock(EC_T_BOOL bFixedAddress, EC_T_WORD wAddress)
{
    if (bFixedAddress) {
        // Has to be stored before the installation, which reads the address from this member.
        m_wDcxExtClockFixedAddr = wAddress;
        return DcxInstallFromConfiguration();
    }
    const CEcSlave* pSlave = m_pMaster->GetSlaveByCfgAutoIncAddr(wAddress);
    if (pSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    // The position is translated to the configured fixed address, the one form in which the
    // controller is given its clock.
    m_wDcxExtClockFixedAddr = pSlave->GetCfgFixedAddr();
    return DcxInstallFromConfiguration();
}

/* the application's choice of a mode stands: the address is kept for its later choice of this one */
EC_T_DWORD CEcDistributedClocks::DcxInstallFromConfiguration()
{
    return m_bDcmConfiguredByApp ? EC_E_NOERROR : InstallDcm(eDcmMode_Dcx, EC_NULL);
}

EC_T_DWORD CEcDistributedClocks::DcmConfigure(const EC_T_DCM_CONFIG* pConfig)
{
    const EC_T_DCM_MODE eMode = pConfig->eMode;
    if (m_pMaster->m_bConfigLoaded) {
        m_bDcmConfiguredByApp = EC_TRUE;
        // This check needs a loaded configuration, as the flag is set while the clock settings are
        // taken from it; before that it is left out.
        if (NeedsBusShift(eMode) && !m_bBusShiftConfiguredInEni) {
            return EC_E_FEATURE_DISABLED;
        }
    }
    // The same mode keeps its controller, with the state it has gathered, and only configures it
    // anew.
    if (eMode == m_eDcmMode) {
        return ChangeDcm(ConfigureWith, (EC_T_PVOID)pConfig);
    }
    // The unsigned comparison turns a negative mode into a large number, so one test covers both
    // ends of the range.
    if ((EC_T_DWORD)eMode > (EC_T_DWORD)eDcmMode_Dcx) {
        return EC_E_INVALIDPARM;
    }
    // A zero address means none was given and keeps the one stored earlier, for example from the
    // configuration.
    if ((eMode == eDcmMode_Dcx) && (pConfig->u.Dcx.wExtClockFixedAddr != 0)) {
        m_wDcxExtClockFixedAddr = pConfig->u.Dcx.wExtClockFixedAddr;
    }
    m_bDcmConfiguredByApp = EC_TRUE;
    return InstallDcm(eMode, pConfig);
}

EC_T_DWORD CEcDistributedClocks::DcmGetLog(EC_T_CHAR** pszLog)
{
    /* one line buffer and one hand-shake with the job task: a second thread that asks meanwhile gets none */
    if (m_bDcmLogReading.exchange(EC_TRUE)) {
        return EC_E_ERROR;
    }
    // The caller's pointer is set only on success and refers to the shared line buffer, so the
    // text has to be used or copied before the next call.
    const EC_T_DWORD dwRes = WithDcm([&](CEcDcmBase* poDcm) {
        const EC_T_DWORD dwLog = poDcm->GetLog(m_szDcmLogLine);
        if (dwLog == EC_E_NOERROR) {
            *pszLog = m_szDcmLogLine;
        }
        return dwLog;
    });
    m_bDcmLogReading.store(EC_FALSE);
    return dwRes;
}

EC_T_DWORD CEcDistributedClocks::DcxGetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                                              EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff)
{
    // The mode comes from the hand-over along with the pointer, not from m_eDcmMode, which might
    // already belong to a successor; the cast depends on both matching. FreeReplacedDcm waits for
    // such readers before it deletes.
    return m_oDcmHandOver.Read([&](CEcDcmBase* poDcm, EC_T_DCM_MODE eMode) {
        if (eMode != eDcmMode_Dcx) {
            return (EC_T_DWORD)EC_E_INVALIDSTATE;
        }
        return static_cast<CEcDcx*>(poDcm)->GetDcxStatus(pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax, pnTimeStampDiff);
    });
}

EC_T_DWORD CEcDistributedClocks::DcmRegisterDcStartTimeCallback(const EC_T_DC_SYNCSO_REGDESC* pRegDesc)
{
    if ((pRegDesc == EC_NULL) || (pRegDesc->pCallbackParm == EC_NULL) || (pRegDesc->pfnCallback == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return DcmRegister(pRegDesc, EC_NULL, EC_NULL);
}

EC_T_DWORD CEcDistributedClocks::DcmRegisterTimeStampCallback(const EC_T_REGISTER_TSPARMS* pParms, EC_T_REGISTER_TSRESULTS* pRes)
{
    if ((pParms == EC_NULL) || (pRes == EC_NULL) || (pParms->pfTimeStamp == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return DcmRegister(EC_NULL, pParms, pRes);
}

EC_T_DWORD CEcDistributedClocks::DcmUnregisterTimeStampCallback()
{
    /* mode Off has nothing to release */
    if (m_eDcmMode == eDcmMode_Off) {
        return EC_E_NOERROR;
    }
    // Goes through ChangeDcm so that the function is not removed while the receive side is running
    // the controller.
    return ChangeDcm(UnregisterFrom, EC_NULL);
}

// Serves both kinds of registration, told apart by pRegDesc; DcmRegister is called with either the
// descriptor or the time-stamp parameters, the other being null. The signature suits ChangeDcm.
EC_T_DWORD CEcDistributedClocks::RegisterWith(CEcDcmBase* poDcm, EC_T_PVOID pvRegistration)
{
    const DcmRegistration* p = (const DcmRegistration*)pvRegistration;
    return (p->pRegDesc != EC_NULL) ? poDcm->RegisterStartTimeCallback((EC_T_PVOID)p->pRegDesc)
                                    : poDcm->RegisterTimeStampCallback((EC_T_PVOID)p->pParms, p->pRes);
}

EC_T_DWORD CEcDistributedClocks::UnregisterFrom(CEcDcmBase* poDcm, EC_T_PVOID pvUnused)
{
    EC_UNREFPARM(pvUnused);
    return poDcm->UnregisterTimeStampCallback();
}

// Decides whether the controller in place can take the registration or DcmRegister has to build a
// fresh one.
EC_T_BOOL CEcDistributedClocks::TakesRegistration(const DcmRegistration& oRegistration) const
{
    if (m_eDcmMode != eDcmMode_MasterShiftByApp) {
        return EC_FALSE;
    }
    if (oRegistration.pRegDesc != EC_NULL) {
        return EC_TRUE;
    }
    /* a second time-stamp function is refused by the controller: a fresh one takes it */
    EC_PF_TIMESTAMP pfnTimeStamp = EC_NULL;
    m_poDcm->GetTimeStampCallback(&pfnTimeStamp, EC_NULL, EC_NULL);
    return (pfnTimeStamp == EC_NULL) ? EC_TRUE : EC_FALSE;
}

EC_T_DWORD CEcDistributedClocks::DcmRegister(const EC_T_DC_SYNCSO_REGDESC* pRegDesc, const EC_T_REGISTER_TSPARMS* pParms,
                                             EC_T_REGISTER_TSRESULTS* pRes)
{
    /* under the caller's reservation of the hand-over the controller in place changes only through the caller's
     * own offer: it is read here as it stands */
    m_oDcmRegistration = {pRegDesc, pParms, pRes};
    if (TakesRegistration(m_oDcmRegistration)) {
        // The registration lies in a member, not on the stack, because an offered change runs
        // after this method has returned. The structures of the caller it points to must last as
        // long.
        return ChangeDcm(RegisterWith, &m_oDcmRegistration);
    }
    CZentrelShiftByApp* poApp = EcCfgNew<CZentrelShiftByApp>(m_pMaster->GetMemLog(), m_pMaster, &m_oDcmActualValues);
    if (poApp == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_DWORD dwRes = poApp->InitInstance(m_pMaster);
    // The callback is registered before the controller goes into place, so the cycle does not meet
    // one without it.
    if (dwRes == EC_E_NOERROR) {
        dwRes = RegisterWith(poApp, &m_oDcmRegistration);
    }
    if (dwRes != EC_E_NOERROR) {
        DeleteDcm(poApp);
        return dwRes;
    }
    ReplaceDcm(poApp, eDcmMode_MasterShiftByApp);
    // Set only after success; from then on the bus shift or external clock of a configuration no
    // longer replaces this controller.
    m_bDcmConfiguredByApp = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDistributedClocks::LinkHostTime(CZentrel* pMaster, EC_T_UINT64* pqwTime)
{
    if (pMaster->m_poEcDevice == EC_NULL) {
        return EC_E_NOTSUPPORTED;
    }
    // The driver gets the caller's variable as an 8-byte buffer to write the time to.
    EC_T_LINK_IOCTLPARMS oParms = {EC_NULL, 0, (EC_T_PBYTE)pqwTime, (EC_T_DWORD)sizeof(*pqwTime), EC_NULL};
    return pMaster->m_poEcDevice->LinkIoctl(EC_LINKIOCTL_GET_HOST_TIME, &oParms);
}

EC_T_DWORD CEcDistributedClocks::DcmHostTimeStamp(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    CZentrel* pMaster = (CZentrel*)pvContext;
    // In this mode the time comes from the link driver; in the others, or without a context, from
    // the operating system.
    if ((pMaster != EC_NULL) && (pMaster->m_pDistributedClks->m_eDcmMode == eDcmMode_LinkLayerRefClock)) {
        /* the word handed is the first of an 8-byte time */
        EC_T_UINT64      qwLink = 0;
        // The time is copied whatever the result, so the caller has to check the return value;
        // qwLink starts at 0 in case the driver writes nothing.
        const EC_T_DWORD dwRes  = LinkHostTime(pMaster, &qwLink);
        memcpy(pdwTimeStamp, &qwLink, sizeof(qwLink));
        return dwRes;
    }
    EC_T_UINT64 qwHost = 0;
    OsSystemTimeGet(&qwHost);
    /* the word handed is the first of an 8-byte time */
    memcpy(pdwTimeStamp, &qwHost, sizeof(qwHost));
    return EC_E_NOERROR;
}
