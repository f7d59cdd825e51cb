/*
 * Runs one controller cycle for the modes built on this class and answers their status queries.
 * Each cycle takes the bus time from the distributed clocks, steps the controller, lets the
 * derived mode apply the output, and then lets the in-sync monitor judge the remaining error.
 * Controller and mode share one parameter block, so results pass between them without copying. The
 * SDO values and the log row come last and therefore show the state after that judgement.
 */
#include "EcDcmCtlMode.h"

#include "EcDcmInSync.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <string.h>

namespace {
/* cycles the in-sync monitor stays silent after a (re)start: the controller aligns first */
const EC_T_DWORD C_dwInSyncStartDelayCycles = 1500;
} // namespace

CEcDcmCtlMode::CEcDcmCtlMode(CZentrel* poMaster)
    : CEcDcmBase(poMaster), m_oController(poMaster), m_bLogEnabled(EC_FALSE), m_bCtlOff(EC_FALSE)
{
    // Zeroed first, so that fields SetDefaults leaves alone start from a known value.
    memset(&m_oCtlparam, 0, sizeof(m_oCtlparam));
    CEcDcmController::SetDefaults(&m_oCtlparam, BusCycleNsec());
    // The controller keeps a pointer to this member, so its results are directly visible here; a
    // bytewise copy of the mode would still point into the source object.
    m_oController.m_pCtlparam = &m_oCtlparam;
    SetLogHeader("Time [ms];SetVal [ns];BusTime [ns];ActVal [ns];CtlAdj;CtlErr [ns];CtlErrFilt; Drift [ppm]; CtlErr [1/10 pmil]; "
                 "CtlOutSum; CtlOutTot [pmil];DC StartTime;DCM ErrorCode;DCM InSync;DC InSync;SystemTimeDiff [ns];RefClock FixedAddr");
}

EC_T_DWORD CEcDcmCtlMode::BusCycleNsec() const
{
    return ((m_poMaster == EC_NULL) || (m_poMaster->m_pInitMasterParms == EC_NULL))
               ? 0
               : m_poMaster->m_pInitMasterParms->dwBusCycleTimeUsec * 1000;
}

// A non-zero limit wins. Otherwise the cycle default applies if requested: microseconds times 50
// is 5 % of the cycle in ns, so 1000 us gives 50000 ns. With neither, the monitor keeps its limit,
// just as a zero settle time keeps the current one.
EC_T_VOID CEcDcmCtlMode::ConfigureInSync(EC_T_DWORD dwLimit, EC_T_DWORD dwSettleTime, EC_T_BOOL bCycleDefault)
{
    const EC_T_DWORD dwDefault = (m_poMaster->m_pInitMasterParms == EC_NULL) ? 0 : m_poMaster->m_pInitMasterParms->dwBusCycleTimeUsec * 50;
    if (dwLimit != 0) {
        m_poInSync->m_dwInSyncLimit = dwLimit;
    } else if (bCycleDefault && (dwDefault != 0)) {
        m_poInSync->m_dwInSyncLimit = dwDefault;
    }
    m_poInSync->m_dwMonitoringStartDelayCycles = C_dwInSyncStartDelayCycles;
    if (dwSettleTime != 0) {
        m_poInSync->m_dwInSyncSettleTime = dwSettleTime;
    }
}

// Limit, settle time and gains are read from the live objects, the rest from pConfig, so call this
// after the monitor and controller are configured.
EC_T_VOID CEcDcmCtlMode::LogConfig(const EC_T_CHAR* szMode, const EC_T_DCM_CONFIG_BUSSHIFT* pConfig)
{
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcmConfigure()\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Mode           = %s\n", szMode);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync limit       = %d\n", (EC_T_INT)m_poInSync->m_dwInSyncLimit);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync settle time = %d\n", (EC_T_INT)m_poInSync->m_dwInSyncSettleTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller SetVal  = %d\n", pConfig->nCtlSetVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller gain    = %d\n", m_oCtlparam.nGain);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Drift error gain   = %d\n", m_oCtlparam.nDriftErrorGain);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Max valid value    = %d\n", m_oCtlparam.nMaxValidVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller off     = %d\n", (EC_T_INT)pConfig->bCtlOff);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Logging enabled    = %d\n", (EC_T_INT)pConfig->bLogEnabled);
}

EC_T_VOID CEcDcmCtlMode::SetStatus(EC_T_DWORD dwStatus)
{
    m_oController.SetStatusCode(dwStatus);
}

// The values are read one by one while the cycle may be running, so they can stem from different
// cycles.
EC_T_DWORD CEcDcmCtlMode::GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax)
{
    *pdwErrorCode = m_oController.StatusCode();
    *pnDiffCur    = EcWordLoadRelaxed(&m_oCtlparam.nCtlErrorNsec);
    *pnDiffAvg    = m_poInSync->ErrorAvg();
    *pnDiffMax    = m_poInSync->ErrorMax();
    return EC_E_NOERROR;
}

// Clears the monitor's error statistics only; the controller's status code stays.
EC_T_DWORD CEcDcmCtlMode::ResetStatus()
{
    m_poInSync->ResetErrors();
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmCtlMode::ShowStatus()
{
    return m_oController.StatusShow(EC_FALSE);
}

EC_T_VOID CEcDcmCtlMode::Reset()
{
    m_poInSync->Reset();
    m_oController.Reset();
}

EC_T_INT CEcDcmCtlMode::GetCtlSetVal()
{
    return m_oController.GetSetVal();
}

EC_T_BOOL CEcDcmCtlMode::IsInSync()
{
    return m_poInSync->m_bInSync;
}

// The answer depends on the configuration alone, not on the frame.
EC_T_BOOL CEcDcmCtlMode::CheckForStamp(EC_T_PVOID pvFrameDesc)
{
    EC_UNREFPARM(pvFrameDesc);
    return m_oController.m_bSyncToTimerIrq;
}

EC_T_DWORD CEcDcmCtlMode::GetAdjust(EC_T_INT* pnAdjustPermil)
{
    // The adjustment is handed out only with the control switched off, when the caller is to move
    // the timer itself.
    if (!m_bCtlOff) {
        return EC_E_INVALIDSTATE;
    }
    return m_oController.GetTimerAdjust(pnAdjustPermil);
}

EC_T_UINT64 CEcDcmCtlMode::CalculateDcStartTimeFirst()
{
    return m_oController.CalculateDcStartTimeFirst();
}

EC_T_VOID CEcDcmCtlMode::WriteLog()
{
    if (!m_bLogEnabled) {
        return;
    }
    EC_T_CHAR* szLine = LogLineToWrite();
    EC_T_DCM_LOG oLog;
    // Runs even without a free text line, so the binary record is published while the row is left
    // out.
    m_oController.UpdateLog(&oLog, szLine, IsInSync(), GetDcStartTimeFirst());
    m_oLog.Publish(&oLog);
    if (szLine != EC_NULL) {
        LogLineWritten();
    }
}

EC_T_DWORD CEcDcmCtlMode::DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    EC_UNREFPARM(dwLocalTime2);
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    EC_T_UINT64                 qwBus   = pClocks->m_qwBusTime;
    if (bStamped) {
        // Moves the bus time back by the stamp: 5000000 with a stamp of 20000 becomes 4980000.
        qwBus -= (EC_T_UINT64)dwLocalTime;
    }
    /* these modes keep no reference of their own: the clocks' is theirs */
    if ((pClocks->m_pBusSlaveRefClock == EC_NULL) || !pClocks->m_bDCInitialized) {
        // Without a reference clock or before DC is initialised the cycle passes with no
        // controller step, verdict or log row.
        return EC_E_NOERROR;
    }
    m_oController.DistributeBusTimeProcess(qwBus);
    // Has to follow the controller step, as it uses the adjustment request and control error that
    // step left in the parameters.
    ApplyAndJudge();
    RefreshSdoService(m_poInSync->m_bInSync, m_oController.m_dwStatusCode, pClocks->m_bInSync);
    WriteLog();
    return EC_E_NOERROR;
}
