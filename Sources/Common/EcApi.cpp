/*
 * The exported functions: each forwards to the call frame of
 * CZentrelInterfaceWrapper, the texts and conversions to their tables.
 */
#include "EcApi.h"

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

/* ---- master state, scans and jobs ---- */

EC_T_DWORD ztSetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    return W::SetMasterState(dwInstanceID, dwTimeout, eReqState);
}
EC_T_STATE ztGetMasterState(EC_T_DWORD dwInstanceID)
{
    return W::GetMasterState(dwInstanceID);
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

/* ---- process-image pointers ---- */

EC_T_BYTE* ztGetProcessImageInputPtr(EC_T_DWORD dwInstanceID)
{
    return W::GetProcessImageInputPtr(dwInstanceID);
}
EC_T_BYTE* ztGetProcessImageOutputPtr(EC_T_DWORD dwInstanceID)
{
    return W::GetProcessImageOutputPtr(dwInstanceID);
}

/* ---- diagnostics and master data ---- */

EC_T_DWORD ztGetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc)
{
    return W::GetSrcMacAddress(dwInstanceID, pMacSrc);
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
