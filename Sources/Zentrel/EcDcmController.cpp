/*
 * Compares the bus time with the phase seen at start-up and runs a control loop over the
 * difference. DistributeBusTimeProcess checks the reading and forms the error, ProcessError
 * handles resets and the stored status, and RunLoop filters the error, estimates drift and
 * produces an output in per mille of the cycle. The working values live in a parameter block owned
 * by the caller, which Init must attach before any cycle runs. Resets are only requested by flag
 * and carried out by the next ProcessError, so that cycle yields no output. API threads read some
 * of the values while the cycle writes them, hence the relaxed word accesses.
 */
#include "EcDcmController.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <stdio.h>
#include <string.h>

namespace {

// Bounds the output to a tenth of the cycle in either direction.
const EC_T_INT C_nOutputLimitPmil = 100;
// Serves twice: above it the captured system drift is reported as too high, and the drift used for
// the correction is clamped to it.
const EC_T_INT C_nDriftLimit      = 1000;
// With the 9/10 decay in StepOutput, repeated steps of 300 approach 3000: 300, 570, 813 and so on.
const EC_T_INT C_nSumStep         = 300;
const EC_T_INT C_nSumLimit        = 3000;

// Both limits must themselves fit EC_T_INT, or the final cast would lose bits.
EC_T_INT ClampInt(EC_T_INT64 llValue, EC_T_INT64 llLow, EC_T_INT64 llHigh)
{
    return (EC_T_INT)((llValue < llLow) ? llLow : ((llValue > llHigh) ? llHigh : llValue));
}

// Works in 64 bits so that the most negative 32-bit value can be negated too.
EC_T_INT64 Magnitude(EC_T_INT64 llValue)
{
    return (llValue < 0) ? -llValue : llValue;
}

struct STATUS_TEXT
{
    E_DCBS_CTL_STATUS eStatus;
    const EC_T_CHAR*  szText;
};

// Used for the status text and for the counter list in StatusShow; a status without a row here
// gets the fallback text and its counter is not printed.
const STATUS_TEXT C_aStatusText[] = {
    {eDcBsCtlNotInitialized, "controller not yet initialized"},
    {eDcBsCtlBusTimeIsZero, "EtherCAT Bus Time is 0"},
    {eDcBsCtlBusTimeCountsBackwards, "EtherCAT Bus Time counts backwards (current time is below last time)"},
    {eDcBsCtlBusTimeDiffTooLow, "Change of EtherCAT Bus Time less than 50% of DCM controller cycle"},
    {eDcBsCtlBusTimeDiffTooHigh, "Change of EtherCAT Bus Time higher than 150% of DCM controller cycle"},
    {eDcBsCtlControllerFailure, "DCM PI Controller failure"},
    {eDcBsCtlControllerOk, "DCM PI Controller successful call"},
    {eDcBsCtlMaxCtlErrorExceeded, "DCM maximum controller error exceeded"},
    {eDcBsCtlOk, "DCM job call success"},
    {eDcBsCtlResetRequest, "DCM controller reset request"},
    {eDcBsCtlMissingCtlErrorLimit, "DCM controller error limit is missing"},
    {eDcBsCtlDriftTooHigh, "DCM drift between host timer and reference clock is too high"},
    {eDcBsCtlBusCycleTimeIsZero, "Master config parameter dwBusCycleTimeUsec is 0"},
};

/* the drift estimate over the ring of filtered errors and its correction term; 0 or EC_E_DCM_DRIFT_TOO_HIGH.
 * This and the next are steps of the loop's cycle, apart only to be read: inlined into it. */
__attribute__((always_inline)) inline EC_T_DWORD StepDrift(DCBS_CTL_PARAM* p, EC_T_INT nFilt, EC_T_INT nKFactor, EC_T_INT nMicro)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    p->naCtlErrFlt[p->nCtlErrFltIdx] = nFilt;
    const EC_T_INT nNextIdx = (p->nCtlErrFltIdx + 1 < DCBS_CTL_ERR_RING) ? (p->nCtlErrFltIdx + 1) : 0;
    // The slot after the newest entry holds the oldest one, so the difference spans
    // DCBS_CTL_ERR_RING - 1 cycles.
    const EC_T_INT nPrev    = p->naCtlErrFlt[nNextIdx];
    // A 0 is taken as a slot not yet filled since ResetBlock cleared the ring. The drift then
    // stays as it is and the counter does not advance.
    if ((nPrev != 0) && (nMicro != 0)) {
        // Scaled by the cycle length: a change of 50 ns over the ring gives 50 at a cycle of 1000
        // µs and 200 at 250 µs.
        EC_T_INT64 llDrift = ((EC_T_INT64)nFilt - nPrev) * 1000 / nMicro;
        if (p->dwDriftCounter != 0) {
            // Smooths with weight 7 to 1: a drift of 80 and a new value of 160 give 90. The first
            // value after a reset is taken whole.
            llDrift = (7 * (EC_T_INT64)p->nCurrDrift + llDrift) / 8;
        }
        p->nCurrDrift = ClampInt(llDrift, -0x7FFFFFFF, 0x7FFFFFFF);
        p->dwDriftCounter++;
    }
    p->nCtlErrFltIdx = nNextIdx;
    EC_T_INT nDrift  = p->nCurrDrift / 10;
    // The system drift is captured once 100 estimates have gone in, when the smoothing has
    // settled; the limit test starts with estimate 101. Later changes of the current drift do not
    // move the captured value.
    if (p->dwDriftCounter == 100) {
        p->nSystemDrift = nDrift;
    }
    if ((p->dwDriftCounter > 100) && (Magnitude(p->nSystemDrift) > C_nDriftLimit)) {
        dwRes = EC_E_DCM_DRIFT_TOO_HIGH;
    }
    // The clamp limits the correction even while the drift is reported as too high, since the loop
    // keeps running in that case.
    nDrift = ClampInt(nDrift, -C_nDriftLimit, C_nDriftLimit);
    /* the correction follows the whole drift (its sign too), which changes seldom: worked out only then */
    if ((nDrift != p->nErrCorrDriftOf) || (p->nDriftErrorGain != p->nErrCorrGainOf) || (nKFactor != p->nErrCorrKOf)) {
        // Grows with the square of the drift, and the sign is put back afterwards. Drift -20, gain
        // 3 and factor 10 give 400 * 3 * 10 / 10 = 1200, stored as -1200.
        const EC_T_INT64 llCorr = (EC_T_INT64)nDrift * nDrift * p->nDriftErrorGain * nKFactor / 10;
        p->nErrCorrDrift  = ClampInt((nDrift < 0) ? -llCorr : llCorr, -0x7FFFFFFF, 0x7FFFFFFF);
        p->nErrCorrDriftOf = nDrift;
        p->nErrCorrGainOf  = p->nDriftErrorGain;
        p->nErrCorrKOf     = nKFactor;
    }
    return dwRes;
}

/* the output in per mille of the cycle; with an incremented output, its compensating sum */
__attribute__((always_inline)) inline EC_T_VOID StepOutput(DCBS_CTL_PARAM* p, EC_T_INT64 llOutput)
{
    // Without increments the output is only clamped and the compensating sum is left alone.
    if (!p->bIncrementOutput) {
        p->nCtlOutputTotal = ClampInt(llOutput, -C_nOutputLimitPmil, C_nOutputLimitPmil);
        return;
    }
    // The sum fades by a tenth per cycle and is then moved against the sign of the output. RunLoop
    // adds it to the next total, so a lasting output in one direction is gradually held back.
    EC_T_INT nSum = p->nCtlOutputSumComp * 9 / 10;
    if (llOutput > 0) {
        nSum               = (nSum < -(C_nSumLimit - C_nSumStep)) ? -C_nSumLimit : (nSum - C_nSumStep);
        p->nCtlOutputTotal = ClampInt(llOutput, 0, C_nOutputLimitPmil);
    } else if (llOutput < 0) {
        nSum               = (nSum > (C_nSumLimit - C_nSumStep)) ? C_nSumLimit : (nSum + C_nSumStep);
        p->nCtlOutputTotal = ClampInt(llOutput, -C_nOutputLimitPmil, 0);
    } else if (Magnitude(nSum) <= C_nSumStep) {
        // With no output the sum unwinds to 0 without crossing it: 1000 fades to 900 and steps to
        // 600, while 200 fades to 180 and becomes 0. nCtlOutputTotal keeps the 0 that RunLoop put
        // there.
        nSum = 0;
    } else {
        nSum += (nSum > 0) ? -C_nSumStep : C_nSumStep;
    }
    p->nCtlOutputSumComp = nSum;
}

} // namespace

// Starts with a reset requested, so the first cycle takes the phase reference and clears the loop
// before any error is controlled.
CEcDcmController::CEcDcmController(CZentrel* poMaster)
    : m_poMaster(poMaster), m_dwStatusCode(EC_E_NOTREADY), m_bResetRequest(EC_TRUE), m_pCtlparam(EC_NULL),
      m_bConfigured(EC_FALSE), m_bSyncToTimerIrq(EC_FALSE), m_nSetValNsec(0), m_bNewSetVal(EC_FALSE), m_nActValNsec(0),
      m_ECtlStatus(eDcBsCtlNotInitialized), m_qwBusTimeFirst(0), m_qwBusTimeLast(0), m_qwDcStartTimeOffset(0),
      m_dwBusCycleCount(0), m_bCheckBusCycleTime(EC_TRUE), m_dwScaledCycleNsec(0), m_nCycleUsec(0), m_nKFactor(1)
{
    memset(m_adwStatusCnt, 0, sizeof(m_adwStatusCnt));
}

EC_T_VOID CEcDcmController::SetDefaults(DCBS_CTL_PARAM* pCtlparam, EC_T_DWORD dwBusCycleTimeNsec)
{
    pCtlparam->nGain              = 2;
    pCtlparam->nDriftErrorGain    = 3;
    pCtlparam->nMaxValidVal       = 5000;
    EcWordStoreRelaxed(&pCtlparam->dwBusCycleTimeNsec, dwBusCycleTimeNsec);
}

// Keeps the pointer and not a copy, so the block must outlive the controller. Without master
// parameters the cycle becomes 0, which DistributeBusTimeProcess rejects.
EC_T_DWORD CEcDcmController::Init(DCBS_CTL_PARAM* pCtlparam)
{
    m_pCtlparam = pCtlparam;
    const EC_T_DWORD dwCycleUsec =
        ((m_poMaster == EC_NULL) || (m_poMaster->m_pInitMasterParms == EC_NULL)) ? 0 : m_poMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
    SetDefaults(pCtlparam, dwCycleUsec * 1000);
    return EC_E_NOERROR;
}

// A 0 in a gain or limit field means "leave as it is", so these cannot be set to 0 here.
EC_T_DWORD CEcDcmController::Configure(const EC_T_DCM_CONFIG_BUSSHIFT* pConfig)
{
    if (m_pCtlparam == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    if (pConfig->nCtlGain != 0) {
        m_pCtlparam->nGain = pConfig->nCtlGain;
    }
    if (pConfig->nCtlDriftErrorGain != 0) {
        m_pCtlparam->nDriftErrorGain = pConfig->nCtlDriftErrorGain;
    }
    if (pConfig->nMaxValidVal != 0) {
        m_pCtlparam->nMaxValidVal = pConfig->nMaxValidVal;
    }
    /* the first set value goes into the start time; later ones move the target by the difference */
    if (GetSetVal() != pConfig->nCtlSetVal) {
        // A first set value of 300,000 becomes the start time offset, with a loop target of 0. A
        // later 200,000 leaves the offset alone and moves the target to 300,000 - 200,000 =
        // 100,000.
        if (m_qwDcStartTimeOffset != 0) {
            EcWordStoreRelaxed(&m_nSetValNsec, (EC_T_INT)(EC_T_DWORD)(m_qwDcStartTimeOffset - (EC_T_UINT64)(EC_T_INT64)pConfig->nCtlSetVal));
        } else {
            EcWordStoreRelaxed(&m_nSetValNsec, (EC_T_INT)0);
            m_qwDcStartTimeOffset = (EC_T_UINT64)(EC_T_INT64)pConfig->nCtlSetVal;
        }
        // Makes the next step a DCBS_JOB_STEP_NEWSV, in which the loop drops its history instead
        // of reacting to the jump of the target.
        m_bNewSetVal = EC_TRUE;
    }
    m_bConfigured        = EC_TRUE;
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcmCtlConfigure\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "nGain              = %d\n", m_pCtlparam->nGain);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "nDriftErrorGain    = %d\n", m_pCtlparam->nDriftErrorGain);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "dwBusCycleTimeNsec = %d\n", (EC_T_INT)m_pCtlparam->dwBusCycleTimeNsec);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "nMaxValidVal       = %d\n", m_pCtlparam->nMaxValidVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "m_qwDcStartTimeOffset = 0x%08X%08X\n", (unsigned)(m_qwDcStartTimeOffset >> 32),
              (unsigned)m_qwDcStartTimeOffset);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "m_nSetValNsec      = %d\n", m_nSetValNsec);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "m_bConfigured      = %d\n", (EC_T_INT)m_bConfigured);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmController::GetConfig(EC_T_DCM_CONFIG_BUSSHIFT* pConfig) const
{
    pConfig->nCtlSetVal = GetSetVal();
    if (m_pCtlparam != EC_NULL) {
        pConfig->nCtlGain           = m_pCtlparam->nGain;
        pConfig->nCtlDriftErrorGain = m_pCtlparam->nDriftErrorGain;
        pConfig->nMaxValidVal       = m_pCtlparam->nMaxValidVal;
    }
    return EC_E_NOERROR;
}

// Clears nothing itself. The phase reference m_qwBusTimeFirst stays, so after the reset the loop
// controls towards the same phase.
EC_T_DWORD CEcDcmController::Reset()
{
    EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_INFO, "DcmCtlReset()\n");
    SetStatusCode(EC_E_NOTREADY);
    m_bResetRequest = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_VOID CEcDcmController::SetCtlStatus(E_DCBS_CTL_STATUS eStatus)
{
    /* API threads show both while the cycle writes them */
    EcWordStoreRelaxed(&m_ECtlStatus, (EC_T_BYTE)eStatus);
    // The status is used directly as index into the counters, so the array must cover every value
    // of the enumeration passed in.
    EcWordStoreRelaxed(&m_adwStatusCnt[eStatus], m_adwStatusCnt[eStatus] + 1);
}

// Called with the bus time of the cycle. A reset cycle passes error 0 on, which ProcessError
// answers with EC_E_BUSY; otherwise the distance from the set value goes into the loop.
EC_T_DWORD CEcDcmController::DistributeBusTimeProcess(EC_T_UINT64 qwBusTime)
{
    const EC_T_UINT64 qwCycle = m_pCtlparam->dwBusCycleTimeNsec;
    // The cycle is a divisor below, so 0 has to be caught first.
    if (qwCycle == 0) {
        SetCtlStatus(eDcBsCtlBusCycleTimeIsZero);
        m_bResetRequest = EC_TRUE;
        return EC_E_ERROR;
    }
    // Without distributed clock slaves there is nothing to control, which counts as no error.
    // Dropping the phase reference makes the first reading after such slaves appear set a new one.
    if ((m_poMaster->m_pBusTopology == EC_NULL) || (m_poMaster->m_pBusTopology->m_dwBusSlavesDC == 0)) {
        SetStatusCode(EC_E_NOERROR);
        m_bResetRequest  = EC_TRUE;
        m_qwBusTimeFirst = 0;
        return EC_E_NOERROR;
    }
    EC_T_INT nCtlError = 0;
    if (m_bResetRequest) {
        SetCtlStatus(eDcBsCtlResetRequest);
        // Only taken when there is no reference yet; a reset after a fault keeps the old phase,
        // which the start times also build on.
        if (m_qwBusTimeFirst == 0) {
            const EC_T_UINT64 qwGrid = m_poMaster->m_pDistributedClks->m_dwDcStartTimeGrid;
            m_qwBusTimeFirst         = qwBusTime;
            if (qwGrid != 0) {
                // With a grid, the skip limit of the spike filter becomes half of it, in place of
                // the default or configured value.
                m_pCtlparam->nMaxValidVal = (EC_T_INT)(qwGrid / 2);
                const EC_T_UINT64 qwRest  = qwBusTime % qwGrid;
                // Rounds to the nearest grid point: with a grid of 1000, a bus time of 12,700
                // becomes 13,000 and 12,300 becomes 12,000.
                m_qwBusTimeFirst          = qwBusTime - qwRest + ((qwRest > qwGrid / 2) ? qwGrid : 0);
            }
            EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "DCM BusTime at startup = 0x%08X%08X aligned to 0x%08X%08X\n",
                      (unsigned)(qwBusTime >> 32), (unsigned)qwBusTime, (unsigned)(m_qwBusTimeFirst >> 32),
                      (unsigned)m_qwBusTimeFirst);
        }
        m_dwBusCycleCount = 0;
    } else {
        if ((qwBusTime == 0) || (qwBusTime < m_qwBusTimeLast)) {
            SetCtlStatus((qwBusTime == 0) ? eDcBsCtlBusTimeIsZero : eDcBsCtlBusTimeCountsBackwards);
            m_bResetRequest = EC_TRUE;
            // The lower reading is stored as well; against the old, higher one the cycles after
            // the reset would fail again.
            m_qwBusTimeLast = qwBusTime;
            return EC_E_ERROR;
        }
        m_qwBusTimeLast = qwBusTime;
        m_dwBusCycleCount++;
        if ((m_dwBusCycleCount == 100) && m_bCheckBusCycleTime) {
            // Cleared before the verdict, so the check is not repeated in the next cycle.
            m_bCheckBusCycleTime    = EC_FALSE;
            const EC_T_UINT64 qwNum = (EC_T_DWORD)(qwBusTime - m_qwBusTimeFirst) / qwCycle;
            // Accepts 91 to 109 cycles of elapsed bus time for 100 calls. A miss is stored in the
            // status code, and ProcessError then keeps failing with it until the code is replaced.
            if ((qwNum <= 90) || (qwNum >= 110)) {
                SetStatusCode(EC_E_DCM_BUS_CYCLE_WRONG);
                SetCtlStatus((qwNum <= 90) ? eDcBsCtlBusTimeDiffTooLow : eDcBsCtlBusTimeDiffTooHigh);
                return EC_E_DCM_BUS_CYCLE_WRONG;
            }
        }
        const EC_T_UINT64 qwAct = (qwBusTime - m_qwBusTimeFirst) % qwCycle;
        m_nActValNsec           = (EC_T_INT)qwAct;
        /* wrapped into one cycle: an actual value just below the cycle is a small negative distance */
        EC_T_INT64 llError = (EC_T_INT64)m_nSetValNsec - (EC_T_INT64)qwAct;
        // With a cycle of 1,000,000, a set value of 0 and an actual value of 999,900, the raw
        // error of -999,900 becomes 100.
        if (llError < -(EC_T_INT64)(qwCycle / 2)) {
            llError += (EC_T_INT64)qwCycle;
        } else if (llError > (EC_T_INT64)(qwCycle / 2)) {
            llError -= (EC_T_INT64)qwCycle;
        }
        nCtlError = ClampInt(llError, -0x7FFFFFFF, 0x7FFFFFFF);
    }
    const EC_T_DWORD dwRes = ProcessError(nCtlError);
    SetCtlStatus(eDcBsCtlOk);
    return dwRes;
}

// Entry for a caller that has its own control error: the bus time checks are bypassed, but a
// pending reset is still carried out first.
EC_T_DWORD CEcDcmController::ProcessCtlError(EC_T_INT nCtlErrorNsec)
{
    return ProcessError(nCtlErrorNsec);
}

EC_T_DWORD CEcDcmController::ProcessError(EC_T_INT nCtlErrorNsec)
{
    EcWordStoreRelaxed(&m_pCtlparam->nCtlErrorNsec, nCtlErrorNsec);
    // The reset takes this whole cycle. The status changes to EC_E_BUSY, which also removes a
    // stored fault, so the next step can report its own result.
    if (m_bResetRequest) {
        SetStatusCode(EC_E_BUSY);
        m_bResetRequest       = EC_FALSE;
        m_pCtlparam->nJob     = DCBS_JOB_RESET;
        ResetLoop();
        return EC_E_BUSY;
    }
    m_pCtlparam->nJob = m_bNewSetVal ? DCBS_JOB_STEP_NEWSV : DCBS_JOB_STEP;
    // Used up here, so a new set value causes just one such step.
    m_bNewSetVal      = EC_FALSE;
    EC_T_DWORD dwRes  = RunLoop();
    SetCtlStatus((dwRes == EC_E_NOERROR) ? eDcBsCtlControllerOk
                                         : ((dwRes == EC_E_DCM_DRIFT_TOO_HIGH) ? eDcBsCtlDriftTooHigh : eDcBsCtlControllerFailure));
    /* a stored fault (bus time, in-sync verdict) stays until a reset or a new verdict replaces it */
    if ((m_dwStatusCode != EC_E_NOERROR) && (m_dwStatusCode != EC_E_BUSY)) {
        // The loop has already run at this point; the stored fault replaces its result and decides
        // below whether an adjustment is requested.
        dwRes = m_dwStatusCode;
    } else {
        SetStatusCode(dwRes);
    }
    // Out-of-limit and drift faults still ask for an adjustment, since only further control can
    // bring the error down. They return EC_E_NOERROR, so the fault itself has to be read from the
    // status code.
    if ((dwRes == EC_E_NOERROR) || (dwRes == EC_E_BUSY) || (dwRes == EC_E_DCM_SYNC_OUT_OF_LIMIT) || (dwRes == EC_E_DCM_DRIFT_TOO_HIGH)) {
        m_pCtlparam->bReqAdjustment = EC_TRUE;
        return EC_E_NOERROR;
    }
    return EC_E_ERROR;
}

/* what the loop does for a reset job */
EC_T_VOID CEcDcmController::ResetLoop()
{
    m_pCtlparam->nCtlOutputTotal = 0;
    m_pCtlparam->ECtlState       = (EC_T_BYTE)eCtlStateReset;
    ResetBlock();
}

// Forgets the error history but keeps the compensating sum and the last drift correction. The ring
// index may stay where it is, as every slot is 0.
EC_T_VOID CEcDcmController::ResetBlock()
{
    DCBS_CTL_PARAM* p        = m_pCtlparam;
    p->nCtlErrorFilt         = 0;
    // Makes the next accepted error become the filter value as a whole; blended with the cleared 0
    // it would start at an eighth.
    p->bInitFilter           = EC_TRUE;
    memset(p->naCtlErrFlt, 0, sizeof(p->naCtlErrFlt));
    p->nCtlErrorIntegralNsec = 0;
    p->nCurrDrift            = 0;
    p->dwDriftCounter        = 0;
}

// Keeps the results of the divisions, so RunLoop repeats them only when the cycle time changes.
EC_T_VOID CEcDcmController::RefreshScales()
{
    const EC_T_DWORD dwCyc = m_pCtlparam->dwBusCycleTimeNsec;
    m_dwScaledCycleNsec    = dwCyc;
    // Is 0 for a cycle below 1000 ns, which is why its users test it before dividing.
    m_nCycleUsec           = (EC_T_INT)(dwCyc / 1000);
    // Counts whole 100 µs with a minimum of 1: 50 µs gives 1, 250 µs gives 2 and 1000 µs gives 10.
    m_nKFactor             = (dwCyc < 100000) ? 1 : (EC_T_INT)(dwCyc / 100000);
}

// Runs the job set in the parameter block without the reset and status handling of ProcessError.
EC_T_DWORD CEcDcmController::Controller()
{
    return RunLoop();
}

EC_T_DWORD CEcDcmController::RunLoop()
{
    DCBS_CTL_PARAM* p = m_pCtlparam;
    if (p->dwBusCycleTimeNsec != m_dwScaledCycleNsec) {
        RefreshScales();
    }
    const EC_T_INT64 llCyc  = p->dwBusCycleTimeNsec;
    const EC_T_INT   nMicro = m_nCycleUsec;
    const EC_T_INT   nK     = m_nKFactor;
    // A new set value also ends here without an output, because the filtered errors belong to the
    // old target.
    if ((p->nJob == DCBS_JOB_RESET) || (p->nJob == DCBS_JOB_STEP_NEWSV)) {
        ResetLoop();
        return EC_E_NOERROR;
    }
    // Cleared first, because StepOutput leaves the field alone for a zero output in increment
    // mode.
    p->nCtlOutputTotal = 0;
    p->ECtlState = (EC_T_BYTE)eCtlStateNewOutput;
    /* spike filter: at most two samples in a row are skipped */
    const EC_T_INT nErr  = p->nCtlErrorNsec;
    EC_T_INT       nFilt = p->nCtlErrorFilt;
    // With a filter value of 100, a limit of 5000 and errors of 9000, two samples are skipped and
    // the loop goes on with 100. The third is taken: (9000 + 700) / 8 = 1212.
    if ((Magnitude((EC_T_INT64)nFilt - nErr) > p->nMaxValidVal) && (p->dwSkipCounter < 2)) {
        p->dwSkipCounter++;
    } else {
        p->dwSkipCounter = 0;
        nFilt = p->bInitFilter ? nErr : (EC_T_INT)(((EC_T_INT64)nErr + 7 * (EC_T_INT64)nFilt) / 8);
        p->bInitFilter   = EC_FALSE;
        p->nCtlErrorFilt = nFilt;
    }
    const EC_T_DWORD dwRes = p->bCalcDrift ? StepDrift(p, nFilt, nK, nMicro) : EC_E_NOERROR;
    EC_T_INT64 llTotal = 0;
    if (p->bBuildTotalCtlErr) {
        const EC_T_INT64 llIntegral = p->nCtlErrorIntegralNsec;
        // Half the filtered error acts at once and 1/128 of it is added to the integral for later
        // cycles: 1280 ns contributes 640 now and 10 to the integral. The integral is held within
        // a tenth of the cycle so that it cannot wind up.
        llTotal                     = llIntegral + nFilt / 2;
        p->nCtlErrorIntegralNsec    = ClampInt(llIntegral + nFilt / 128, -(llCyc / 10), llCyc / 10);
        p->nCtlOutputSumComp        = p->nCtlErrorIntegralNsec;
        p->nGain                    = 1;
    } else {
        // The correction is the stored one, renewed by StepDrift only when its inputs change. Gain
        // 2, a filtered error of 1500, a correction of 1200 and a sum of -300 give 3900.
        llTotal = (EC_T_INT64)p->nGain * nFilt + p->nErrCorrDrift + p->nCtlOutputSumComp;
    }
    // Nanoseconds over microseconds are per mille, and this field holds ten times that: 3900 at
    // 1000 µs gives 39 here and an output of 3. A total smaller than the cycle in µs gives no
    // output at all.
    p->nCtlErrorPmil = (nMicro == 0) ? 0 : ClampInt(llTotal * 10 / nMicro, -0x7FFFFFFF, 0x7FFFFFFF);
    StepOutput(p, (nMicro == 0) ? 0 : llTotal / nMicro);
    return dwRes;
}

EC_T_UINT64 CEcDcmController::CalculateDcStartTimeFirst()
{
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    const EC_T_UINT64           qwBus   = pClocks->m_qwBusTime;
    const EC_T_UINT64           qwCycle = m_pCtlparam->dwBusCycleTimeNsec;
    if (!m_bConfigured) {
        // Two thirds of the cycle in ns serve as the offset until Configure has run: 1000 µs gives
        // 666,666.
        m_qwDcStartTimeOffset = (EC_T_UINT64)m_poMaster->m_pInitMasterParms->dwBusCycleTimeUsec * 2000 / 3;
    }
    EC_T_UINT64 qwStart = qwBus + m_qwDcStartTimeOffset;
    if (qwCycle != 0) {
        // Takes the start of the current cycle and adds the phase of the reference and the offset.
        // Bus time 7,300,000, cycle 1,000,000, reference 5,000,200 and offset 666,666 give
        // 7,666,866.
        qwStart = qwBus - (qwBus % qwCycle) + (m_qwBusTimeFirst % qwCycle) + m_qwDcStartTimeOffset;
    }
    qwStart = CEcDistributedClocks::NextOnGrid(qwStart, pClocks->m_dwDcStartTimeGrid);
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "DcmCtlDcStartTime\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "qwBusTime             = 0x%08X%08X\n", (unsigned)(qwBus >> 32), (unsigned)qwBus);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "m_qwBusTimeFirst      = 0x%08X%08X\n", (unsigned)(m_qwBusTimeFirst >> 32),
              (unsigned)m_qwBusTimeFirst);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "dwBusCycleTimeNsec    =         0x%08X\n", (unsigned)qwCycle);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "m_qwDcStartTimeOffset = 0x%08X%08X\n", (unsigned)(m_qwDcStartTimeOffset >> 32),
              (unsigned)m_qwDcStartTimeOffset);
    return qwStart;
}

const EC_T_CHAR* CEcDcmController::CtlStatusString(EC_T_DWORD dwStatus)
{
    for (const STATUS_TEXT& oText : C_aStatusText) {
        if ((EC_T_DWORD)oText.eStatus == dwStatus) {
            return oText.szText;
        }
    }
    return "XXX - unknown DCM Controller Status";
}

EC_T_DWORD CEcDcmController::StatusShow(EC_T_BOOL bnResetCounters)
{
    static const EC_T_CHAR* const C_szStars = "**********************************************************************\n";
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "%s", C_szStars);
    /* an API thread's view of what the cycle writes */
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Bus cycle time: %d nsec\n", (EC_T_INT)EcWordLoadRelaxed(&m_pCtlparam->dwBusCycleTimeNsec));
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Sync signal delay set value: %d nsec\n", EcWordLoadRelaxed(&m_nSetValNsec));
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Last error: 0x%x\n", (unsigned)StatusCode());
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM controller error cur: %d nsec\n", EcWordLoadRelaxed(&m_pCtlparam->nCtlErrorNsec));
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "%s", C_szStars);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Current DCM Controller status: %s\n\n", CtlStatusString(EcWordLoadRelaxed(&m_ECtlStatus)));
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Status Counters\n");
    for (const STATUS_TEXT& oText : C_aStatusText) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "%d: %s\n", (EC_T_INT)EcWordLoadRelaxed(&m_adwStatusCnt[oText.eStatus]), oText.szText);
    }
    if (bnResetCounters) {
        memset(m_adwStatusCnt, 0, sizeof(m_adwStatusCnt));
    }
    return EC_E_NOERROR;
}

// Fills the record in any case and the text line only when a buffer of EC_DCM_LOG_LINE_LEN
// characters is given. The record keeps bus time and start time in full, while the text shows
// their low 32 bits.
EC_T_DWORD CEcDcmController::UpdateLog(EC_T_DCM_LOG* pDcmLog, EC_T_CHAR* pszLog, EC_T_BOOL bDcmInSync, EC_T_UINT64 qwDcStartTime)
{
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    const DCBS_CTL_PARAM*       p       = m_pCtlparam;
    const EC_T_INT nSysTimeDiff = pClocks->SyncWindowSystemTimeDifference();
    pDcmLog->dwMsecCounter         = m_poMaster->m_dwMsecCounter;
    pDcmLog->nCtlSetVal            = GetSetVal();
    pDcmLog->qwBusTime             = pClocks->m_qwBusTime;
    pDcmLog->nCtlErrorNsec         = p->nCtlErrorNsec;
    // The drift is kept in tenths and shown here and in the text in the unit that StepDrift
    // compares with its limit.
    pDcmLog->nDrift                = p->nCurrDrift / 10;
    pDcmLog->dwErrorCode           = m_dwStatusCode;
    pDcmLog->bDcmInSync            = bDcmInSync;
    pDcmLog->bDcInSync             = pClocks->m_bInSync;
    pDcmLog->qwDcStartTime         = qwDcStartTime;
    pDcmLog->nSystemTimeDifference = nSysTimeDiff;
    if (pszLog == EC_NULL) {
        return EC_E_NOERROR;
    }
    // 0xFFFF in the last column means that there is no reference clock.
    const EC_T_DWORD dwRefAddr = (pClocks->m_pBusSlaveRefClock == EC_NULL) ? 0xFFFF : pClocks->m_pBusSlaveRefClock->m_wStationFixedAddress;
    /* every argument matches its conversion: the widths differ between the board and the host */
    snprintf(pszLog, EC_DCM_LOG_LINE_LEN, "%u; %d; %u; %u; %d; %d; %d;  %d; %d; %d; %d; %u; %u; %d; %d; %d; %d",
             (unsigned)pDcmLog->dwMsecCounter, pDcmLog->nCtlSetVal, (unsigned)pDcmLog->qwBusTime, (unsigned)m_nActValNsec,
             p->nTimerAdjust, p->nCtlErrorNsec, p->nCtlErrorFilt, p->nCurrDrift / 10, p->nCtlErrorPmil, p->nCtlOutputSumComp,
             p->nCtlOutputTotal, (unsigned)qwDcStartTime, (unsigned)m_dwStatusCode, (EC_T_INT)bDcmInSync,
             (EC_T_INT)pClocks->m_bInSync, nSysTimeDiff, (EC_T_INT)dwRefAddr);
    return EC_E_NOERROR;
}
