/*
 * The exported functions: each forwards to the call frame of
 * CZentrelInterfaceWrapper, the texts and conversions to their tables.
 */
#include "EcApi.h"

#include "EcError.h"
#include "EcInterfaceWrapper.h"
#include "EcText.h"

typedef CZentrelInterfaceWrapper W;

/* ---- texts and code conversions ---- */

const EC_T_CHAR* ecatGetText(EC_T_DWORD dwTextId)
{
    return EcErrorText(dwTextId);
}
const EC_T_CHAR* ecatGetNotifyText(EC_T_DWORD dwNotifyCode)
{
    return EcNotifyText(dwNotifyCode);
}
EC_T_DWORD ecatConvertEcErrorToAdsError(EC_T_DWORD dwErrorCode)
{
    return EcConvertEcErrorToAdsError(dwErrorCode);
}
EC_T_DWORD ecatConvertEcErrorToFoeError(EC_T_DWORD dwErrorCode)
{
    return EcConvertEcErrorToFoeError(dwErrorCode);
}
EC_T_WORD ecatConvertEcErrorToSoeError(EC_T_DWORD dwErrorCode)
{
    return EcConvertEcErrorToSoeError(dwErrorCode);
}
EC_T_DWORD ecatConvertEcErrorToCoeError(EC_T_DWORD dwErrorCode)
{
    return EcConvertEcErrorToCoeError(dwErrorCode);
}

/* ---- instance, parameters and configuration ---- */

EC_T_DWORD ztInitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    return W::InitMaster(dwInstanceID, pParms);
}
EC_T_DWORD ztDeinitMaster(EC_T_DWORD dwInstanceID)
{
    return W::DeinitMaster(dwInstanceID);
}
EC_T_DWORD ztConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                             EC_T_DWORD dwCnfDataLen)
{
    return W::ConfigureMaster(dwInstanceID, eCnfType, pbyCnfData, dwCnfDataLen);
}
EC_T_DWORD ztGetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwParmsBufSize)
{
    return W::GetMasterParms(dwInstanceID, pParms, dwParmsBufSize);
}
EC_T_DWORD ztSetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    return W::SetMasterParms(dwInstanceID, pParms);
}
EC_T_DWORD ztConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    return W::ConfigLoad(dwInstanceID, eCnfType, pbyCnfData, dwCnfDataLen);
}
EC_T_DWORD ztConfigApply(EC_T_DWORD dwInstanceID)
{
    return W::ConfigApply(dwInstanceID);
}
EC_T_DWORD ztConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress)
{
    return W::ConfigExcludeSlave(dwInstanceID, wPhysAddress);
}
EC_T_DWORD ztConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress)
{
    return W::ConfigIncludeSlave(dwInstanceID, wPhysAddress);
}
EC_T_DWORD ztConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev, EC_T_WORD wPortPrev)
{
    return W::ConfigSetPreviousPort(dwInstanceID, wPhysAddress, wPhysAddressPrev, wPortPrev);
}
EC_T_DWORD ztConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID, EC_T_WORD wHeadPhysAddress, EC_T_WORD wHeadRedPort, EC_T_WORD wTailPhysAddress, EC_T_WORD wTailRedPort)
{
    return W::ConfigAddJunctionRedundancyConnection(dwInstanceID, wHeadPhysAddress, wHeadRedPort, wTailPhysAddress, wTailRedPort);
}
EC_T_DWORD ztConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout)
{
    return W::ConfigExtend(dwInstanceID, bResetConfig, dwTimeout);
}

/* ---- master state, scans and jobs ---- */

EC_T_DWORD ztSetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    return W::SetMasterState(dwInstanceID, dwTimeout, eReqState);
}
EC_T_STATE ztGetMasterState(EC_T_DWORD dwInstanceID)
{
    return W::GetMasterState(dwInstanceID);
}
EC_T_DWORD ztStart(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return W::Start(dwInstanceID, dwTimeout);
}
EC_T_DWORD ztStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return W::Stop(dwInstanceID, dwTimeout);
}
EC_T_DWORD ztRescueScan(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return W::RescueScan(dwInstanceID, dwTimeout);
}
EC_T_DWORD ztGetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo)
{
    return W::GetMasterInfo(dwInstanceID, pMasterInfo);
}
EC_T_DWORD ztExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms)
{
    return W::ExecJob(dwInstanceID, eUserJob, pUserJobParms);
}

/* ---- io-controls and clients ---- */

EC_T_DWORD ztIoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms)
{
    return W::IoControl(dwInstanceID, dwCode, pParms);
}
EC_T_DWORD ztRegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                            EC_T_REGISTERRESULTS* pRegResults)
{
    return W::RegisterClient(dwInstanceID, pfnNotify, pCallerData, pRegResults);
}
EC_T_DWORD ztUnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId)
{
    return W::UnregisterClient(dwInstanceID, dwClntId);
}
EC_T_DWORD ztNotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    return W::NotifyApp(dwInstanceID, dwCode, pParms);
}

/* ---- process-image pointers ---- */

EC_T_BYTE* ztGetProcessImageInputPtr(EC_T_DWORD dwInstanceID)
{
    return W::GetProcessImageInputPtr(dwInstanceID);
}
EC_T_BYTE* ztGetProcessImageOutputPtr(EC_T_DWORD dwInstanceID)
{
    return W::GetProcessImageOutputPtr(dwInstanceID);
}
EC_T_BYTE* ztGetDiagnosisImagePtr(EC_T_DWORD dwInstanceID)
{
    return W::GetDiagnosisImagePtr(dwInstanceID);
}
EC_T_BYTE* ztGetMasterRedProcessImageInputPtr(EC_T_DWORD)
{
    return EC_NULL;
}
EC_T_BYTE* ztGetMasterRedProcessImageOutputPtr(EC_T_DWORD)
{
    return EC_NULL;
}

/* ---- distributed clocks and the synchronisation controller ---- */

EC_T_DWORD ztDcEnable(EC_T_DWORD)
{
    return EC_E_NOERROR;
}
EC_T_DWORD ztDcDisable(EC_T_DWORD)
{
    return EC_E_NOERROR;
}
EC_T_DWORD ztDcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled)
{
    return W::DcIsEnabled(dwInstanceID, pbDcIsEnabled);
}
EC_T_DWORD ztDcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured)
{
    return W::DcmGetBusShiftConfigured(dwInstanceID, pbBusShiftConfigured);
}
EC_T_DWORD ztDcContDelayCompEnable(EC_T_DWORD dwInstanceID)
{
    return W::DcContDelayCompEnable(dwInstanceID);
}
EC_T_DWORD ztDcContDelayCompDisable(EC_T_DWORD dwInstanceID)
{
    return W::DcContDelayCompDisable(dwInstanceID);
}
EC_T_DWORD ztDcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure)
{
    return W::DcConfigure(dwInstanceID, pDcConfigure);
}
EC_T_DWORD ztDcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD dwInSyncTimeout)
{
    return W::DcmConfigure(dwInstanceID, pDcmConfig, dwInSyncTimeout);
}
EC_T_DWORD ztDcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax)
{
    return W::DcmGetStatus(dwInstanceID, pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax);
}
EC_T_DWORD ztDcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff)
{
    return W::DcxGetStatus(dwInstanceID, pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax, pnTimeStampDiff);
}
EC_T_DWORD ztDcmResetStatus(EC_T_DWORD dwInstanceID)
{
    return W::DcmResetStatus(dwInstanceID);
}
EC_T_DWORD ztDcmShowStatus(EC_T_DWORD dwInstanceID)
{
    return W::DcmShowStatus(dwInstanceID);
}
EC_T_DWORD ztDcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil)
{
    return W::DcmGetAdjust(dwInstanceID, pnAdjustPermil);
}
EC_T_DWORD ztDcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog)
{
    return W::DcmGetLog(dwInstanceID, pszLog);
}

/* ---- diagnostics and master data ---- */

EC_T_DWORD ztEthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1, const EC_T_CHAR* szMsg)
{
    return W::EthDbgMsg(dwInstanceID, byEthTypeByte0, byEthTypeByte1, szMsg);
}
EC_T_DWORD ztLogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack, EC_T_VOID* pvContext)
{
    return W::LogFrameEnable(dwInstanceID, pvLogFrameCallBack, pvContext);
}
EC_T_DWORD ztLogFrameDisable(EC_T_DWORD dwInstanceID)
{
    return W::LogFrameDisable(dwInstanceID);
}

EC_T_DWORD ztGetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc)
{
    return W::GetSrcMacAddress(dwInstanceID, pMacSrc);
}
EC_T_DWORD ztGetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries, EC_T_MASTER_PROP_DESC** ppaMasterPropEntries)
{
    return W::GetMasterProperties(dwInstanceID, pdwMasterPropNumEntries, ppaMasterPropEntries);
}
EC_T_DWORD ztGetVersion(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwVersion)
{
    return W::GetVersion(dwInstanceID, pdwVersion);
}
EC_T_DWORD ztTraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize)
{
    return W::TraceDataConfig(dwInstanceID, wTraceDataSize);
}
EC_T_DWORD ztTraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo)
{
    return W::TraceDataGetInfo(dwInstanceID, pTraceDataInfo);
}
EC_T_DWORD ztGetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage, EC_T_DWORD* pdwMaxUsage)
{
    return W::GetMemoryUsage(dwInstanceID, pdwCurrentUsage, pdwMaxUsage);
}
EC_T_DWORD ztGetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID)
{
    return W::GetMasterSyncUnitInfoNumOf(dwInstanceID);
}
EC_T_DWORD ztGetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo)
{
    return W::GetMasterSyncUnitInfo(dwInstanceID, wMsuId, pMsuInfo);
}

/* ---- features this master does not provide ---- */

EC_T_DWORD ztSetMasterRedStateReq(EC_T_DWORD, EC_T_BOOL)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztGetMasterRedState(EC_T_DWORD, EC_T_BOOL*)
{
    return EC_E_NOTSUPPORTED;
}
EC_PTS_STATE ztPassThroughSrvGetStatus(EC_T_DWORD)
{
    return ePtsStateNone;
}
EC_T_DWORD ztPassThroughSrvEnable(EC_T_DWORD, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztPassThroughSrvDisable(EC_T_DWORD, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztPassThroughSrvStart(EC_T_DWORD, EC_T_PTS_SRV_START_PARMS*, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztPassThroughSrvStop(EC_T_DWORD, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztAdsAdapterStart(EC_T_DWORD, EC_T_ADS_ADAPTER_START_PARMS*, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztAdsAdapterStop(EC_T_DWORD, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztFastModeInit(EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztFastSendAllCycFrames(EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztFastProcessAllRxFrames(EC_T_DWORD, EC_T_BOOL*)
{
    return EC_E_NOTSUPPORTED;
}

/* ---- slave identification and information ---- */

EC_T_DWORD ztGetNumConfiguredSlaves(EC_T_DWORD dwInstanceID)
{
    return W::GetNumConfiguredSlaves(dwInstanceID);
}
EC_T_DWORD ztGetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                             EC_T_CFG_SLAVE_INFO* pSlaveInfo)
{
    return W::GetCfgSlaveInfo(dwInstanceID, bStationAddress, wSlaveAddress, pSlaveInfo);
}
