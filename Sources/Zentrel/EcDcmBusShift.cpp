/*
 * Turns the controller's output into shifts of the reference clock's system time. Initialize binds
 * the parameter block to the controller and must come before Configure, which the controller
 * otherwise refuses. Configure layers the application's settings over the defaults, and
 * ApplyOutput hands a shift to the distributed clocks.
 */
#include "EcDcmBusShift.h"

#include "EcDcmInSync.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <string.h>

CEcDcmBusShift::CEcDcmBusShift(CZentrel* poMaster) : CEcDcmCtlMode(poMaster)
{
    memset(&m_oDcmConfig, 0, sizeof(m_oDcmConfig));
    memset(&m_oDcShiftDesc, 0, sizeof(m_oDcShiftDesc));
    m_oCtlparam.bCalcDrift       = EC_TRUE;
    m_oCtlparam.bIncrementOutput = EC_TRUE;
}

EC_T_DWORD CEcDcmBusShift::Initialize()
{
    m_oController.Init(&m_oCtlparam);
    ConfigureInSync(0, 0, EC_TRUE);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmBusShift::Configure(const EC_T_DCM_CONFIG* pConfig)
{
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    // Bus shift needs support in the loaded configuration; before one is loaded the test is
    // skipped.
    if (m_poMaster->m_bConfigLoaded && !pClocks->m_bBusShiftConfiguredInEni) {
        return EC_E_FEATURE_DISABLED;
    }
    m_oDcmConfig = pConfig->u.BusShift;
    m_bLogEnabled = m_oDcmConfig.bLogEnabled;
    m_bCtlOff     = m_oDcmConfig.bCtlOff;
    // Defaults go in first because the controller takes over only non-zero settings; without this,
    // a 0 would keep the gain of an earlier configuration.
    CEcDcmController::SetDefaults(&m_oCtlparam, BusCycleNsec());
    const EC_T_DWORD dwRes = m_oController.Configure(&m_oDcmConfig);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    ConfigureInSync(m_oDcmConfig.dwInSyncLimit, m_oDcmConfig.dwInSyncSettleTime, EC_FALSE);
    LogConfig("eDcmMode_Busshift", &m_oDcmConfig);
    EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_INFO, "DC loop std values = %d\n", (EC_T_INT)m_oDcmConfig.bUseDcLoopCtlStdValues);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmBusShift::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    pConfig->eMode      = eDcmMode_BusShift;
    pConfig->u.BusShift = m_oDcmConfig;
    // Runs after the copy, so the values the controller works with replace those stored at
    // Configure.
    m_oController.GetConfig(&pConfig->u.BusShift);
    pConfig->u.BusShift.dwInSyncLimit      = m_poInSync->m_dwInSyncLimit;
    pConfig->u.BusShift.dwInSyncSettleTime = m_poInSync->m_dwInSyncSettleTime;
    return EC_E_NOERROR;
}

EC_T_BOOL CEcDcmBusShift::UseDcLoopControlStdValues()
{
    return m_oDcmConfig.bUseDcLoopCtlStdValues;
}

/* a shift of two cycles speeds the reference clock up, half a cycle slows it down: what the clock's own
 * loop makes of a written system time one cycle old */
EC_T_VOID CEcDcmBusShift::ApplyOutput()
{
    const EC_T_INT nOutput = m_oCtlparam.nCtlOutputTotal;
    // Returns before the counter, so only calls with an output use up the hold-off.
    if (nOutput == 0) {
        return;
    }
    const EC_T_DWORD dwCycle       = m_oCtlparam.dwBusCycleTimeNsec;
    m_oDcShiftDesc.dwCyclesToShift = 1;
    // Only the sign of the output counts: at a cycle of 1,000,000 ns it gives 2,000,000 or
    // 500,000.
    m_oDcShiftDesc.nShiftTime      = (EC_T_INT)((nOutput > 0) ? (EC_T_UINT64)dwCycle * 2 : dwCycle / 2);
    if (m_oCtlparam.nTimerAdjustWaitTickCounter > 0) {
        m_oCtlparam.nTimerAdjustWaitTickCounter--;
        m_oDcShiftDesc.nShiftTime = 0;
        m_oCtlparam.nTimerAdjust  = 0;
        return;
    }
    m_oCtlparam.nTimerAdjustWaitTickCounter = (EC_T_INT)GetAdjustWaitCycles();
    // With control off the shift is still worked out and reported in nTimerAdjust, but not handed
    // on.
    if (!m_bCtlOff) {
        m_poMaster->m_pDistributedClks->m_oDcShiftConfig = m_oDcShiftDesc;
    }
    m_oCtlparam.nTimerAdjust = m_oDcShiftDesc.nShiftTime;
}
