/*
 * Sets up the shared controller and the in-sync monitor for trimming the master's timer, and
 * meters out the controller's output. The controller takes its settings in the bus-shift layout,
 * so Configure and GetConfig translate between that and this mode's own structure. ApplyOutput
 * then turns the total output into single timer adjustments with a pause between them.
 */
#include "EcDcmMasterShift.h"

#include "EcDcmInSync.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <string.h>

CEcDcmMasterShift::CEcDcmMasterShift(CZentrel* poMaster) : CEcDcmCtlMode(poMaster)
{
    memset(&m_oDcmConfig, 0, sizeof(m_oDcmConfig));
    m_oCtlparam.bBuildTotalCtlErr = EC_TRUE;
}

EC_T_DWORD CEcDcmMasterShift::Configure(const EC_T_DCM_CONFIG* pConfig)
{
    m_oDcmConfig               = pConfig->u.MasterShift;
    m_pDcStartTimeCallbackDesc = (m_oDcmConfig.DcStartTimeCallbackDesc.pfnCallback != EC_NULL) ? &m_oDcmConfig.DcStartTimeCallbackDesc : EC_NULL;
    // A configuration that leaves the controller on is refused before the controller or the
    // monitor is touched.
    if (!m_oDcmConfig.bCtlOff) {
        return EC_E_NOTSUPPORTED;
    }
    m_bLogEnabled = m_oDcmConfig.bLogEnabled;
    m_bCtlOff     = m_oDcmConfig.bCtlOff;
    CEcDcmController::SetDefaults(&m_oCtlparam, BusCycleNsec());
    EC_T_DCM_CONFIG_BUSSHIFT oCtl;
    // Fields this mode does not fill reach the controller as 0.
    memset(&oCtl, 0, sizeof(oCtl));
    oCtl.nCtlSetVal         = m_oDcmConfig.nCtlSetVal;
    oCtl.nCtlGain           = m_oDcmConfig.nCtlGain;
    oCtl.nCtlDriftErrorGain = m_oDcmConfig.nCtlDriftErrorGain;
    oCtl.nMaxValidVal       = m_oDcmConfig.nMaxValidVal;
    oCtl.bCtlOff            = m_oDcmConfig.bCtlOff;
    const EC_T_DWORD dwRes  = m_oController.Configure(&oCtl);
    ConfigureInSync(m_oDcmConfig.dwInSyncLimit, m_oDcmConfig.dwInSyncSettleTime, EC_TRUE);
    // Set after the controller has been configured, as only the log output below needs it.
    oCtl.bLogEnabled = m_oDcmConfig.bLogEnabled;
    LogConfig("eDcmMode_MasterShift", &oCtl);
    EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_INFO, "DcStartTimeCallback %s\n",
              (m_pDcStartTimeCallbackDesc != EC_NULL) ? "enabled" : "disabled");
    return dwRes;
}

EC_T_DWORD CEcDcmMasterShift::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    pConfig->eMode         = eDcmMode_MasterShift;
    pConfig->u.MasterShift = m_oDcmConfig;
    EC_T_DCM_CONFIG_BUSSHIFT oCtl;
    memset(&oCtl, 0, sizeof(oCtl));
    // Values read back from the controller and the monitor replace the stored ones, so the caller
    // sees what they hold now.
    m_oController.GetConfig(&oCtl);
    pConfig->u.MasterShift.nCtlSetVal         = oCtl.nCtlSetVal;
    pConfig->u.MasterShift.nCtlGain           = oCtl.nCtlGain;
    pConfig->u.MasterShift.nCtlDriftErrorGain = oCtl.nCtlDriftErrorGain;
    pConfig->u.MasterShift.nMaxValidVal       = oCtl.nMaxValidVal;
    pConfig->u.MasterShift.dwInSyncLimit      = m_poInSync->m_dwInSyncLimit;
    pConfig->u.MasterShift.dwInSyncSettleTime = m_poInSync->m_dwInSyncSettleTime;
    return EC_E_NOERROR;
}

/* a non-zero adjustment at most every fourth cycle: the timer needs that long to show a trim */
EC_T_VOID CEcDcmMasterShift::ApplyOutput()
{
    // After an adjustment the counter is 4; the next three calls bring it to 3, 2 and 1 and give
    // 0, and the fourth may adjust again. During a long stretch of zero output it runs below 0, so
    // the next non-zero output goes out at once.
    m_oCtlparam.nTimerAdjustWaitTickCounter--;
    if ((m_oCtlparam.nCtlOutputTotal != 0) && (m_oCtlparam.nTimerAdjustWaitTickCounter <= 0)) {
        m_oCtlparam.nTimerAdjustWaitTickCounter = (EC_T_INT)GetAdjustWaitCycles();
        m_oCtlparam.nTimerAdjust                = m_oCtlparam.nCtlOutputTotal;
    } else {
        // Clearing the value keeps one adjustment from being applied again in the following
        // cycles.
        m_oCtlparam.nTimerAdjust = 0;
    }
}
