/*
 * The exported master API: the header an application compiles against.
 *
 * zt functions take the master instance (0 to 11) first and return a status
 * (0 success, 0x9811000B for an instance id above 11 or a missing required
 * argument, 0x9811000E for an instance that does not exist), unless their
 * result is a value: then a failed lookup gives a neutral value (count 0,
 * slave id 0xFFFFFFFF, FALSE, eEcatState_UNKNOWN, NULL). The ecat forms act
 * on instance 0. The names are external and unmangled.
 */
#ifndef EC_API_H
#define EC_API_H

#include "EcIf.h"
#include "EcSlaveInfoTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- texts and code conversions (no instance) ---- */
const EC_T_CHAR* ecatGetText(EC_T_DWORD dwTextId);
const EC_T_CHAR* ecatGetNotifyText(EC_T_DWORD dwNotifyCode);
EC_T_DWORD       ecatConvertEcErrorToAdsError(EC_T_DWORD dwErrorCode);
EC_T_DWORD       ecatConvertEcErrorToFoeError(EC_T_DWORD dwErrorCode);
EC_T_WORD        ecatConvertEcErrorToSoeError(EC_T_DWORD dwErrorCode);
EC_T_DWORD       ecatConvertEcErrorToCoeError(EC_T_DWORD dwErrorCode);

/* ---- instance, parameters and configuration ---- */
EC_T_DWORD ztInitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
EC_T_DWORD ztDeinitMaster(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                             EC_T_DWORD dwCnfDataLen);

/* ---- master state, scans and jobs ---- */
/* waits up to dwTimeout ms with the instance lock held */
EC_T_DWORD ztSetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
EC_T_STATE ztGetMasterState(EC_T_DWORD dwInstanceID);
/* the cyclic path: takes no lock */
EC_T_DWORD ztExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms);

/* ---- io-controls and clients ---- */
EC_T_DWORD ztIoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);
EC_T_DWORD ztRegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                            EC_T_REGISTERRESULTS* pRegResults);
EC_T_DWORD ztUnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId);

/* ---- process-image pointers (no lock; may be read every cycle) ---- */
EC_T_BYTE* ztGetProcessImageInputPtr(EC_T_DWORD dwInstanceID);
EC_T_BYTE* ztGetProcessImageOutputPtr(EC_T_DWORD dwInstanceID);

/* ---- diagnostics and master data ---- */
EC_T_DWORD ztGetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc);

/* ---- slave identification and information ---- */
EC_T_DWORD ztGetNumConfiguredSlaves(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztGetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                             EC_T_CFG_SLAVE_INFO* pSlaveInfo);

#ifdef __cplusplus
}
#endif

/* ---- inline forms ---- */

/* the io-control with its five values packed; a NULL pdwNumOutData discards the output count */
static inline EC_T_DWORD ztIoCtl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_BYTE* pbyInBuf,
                                 EC_T_DWORD dwInBufSize, EC_T_BYTE* pbyOutBuf, EC_T_DWORD dwOutBufSize,
                                 EC_T_DWORD* pdwNumOutData)
{
    EC_T_DWORD      dwNumOutData = 0;
    EC_T_IOCTLPARMS oParms;
    oParms.pbyInBuf      = pbyInBuf;
    oParms.dwInBufSize   = dwInBufSize;
    oParms.pbyOutBuf     = pbyOutBuf;
    oParms.dwOutBufSize  = dwOutBufSize;
    oParms.pdwNumOutData = (pdwNumOutData != EC_NULL) ? pdwNumOutData : &dwNumOutData;
    return ztIoControl(dwInstanceID, dwCode, &oParms);
}

static inline const EC_T_CHAR* ecatStateToStr(EC_T_STATE eState)
{
    switch (eState) {
    case eEcatState_UNKNOWN:   return "UNKNOWN";
    case eEcatState_INIT:      return "INIT";
    case eEcatState_PREOP:     return "PREOP";
    case eEcatState_BOOTSTRAP: return "BOOTSTRAP";
    case eEcatState_SAFEOP:    return "SAFEOP";
    case eEcatState_OP:        return "OP";
    default:                   return "STATE INVALID";
    }
}

/* instance 0 */
static inline EC_T_DWORD ecatInitMaster(EC_T_INIT_MASTER_PARMS* pParms)
{
    return ztInitMaster(0, pParms);
}
static inline EC_T_DWORD ecatDeinitMaster()
{
    return ztDeinitMaster(0);
}
static inline EC_T_DWORD ecatConfigureMaster(EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    return ztConfigureMaster(0, eCnfType, pbyCnfData, dwCnfDataLen);
}
static inline EC_T_DWORD ecatSetMasterState(EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    return ztSetMasterState(0, dwTimeout, eReqState);
}
static inline EC_T_STATE ecatGetMasterState()
{
    return ztGetMasterState(0);
}
static inline EC_T_DWORD ecatExecJob(EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms)
{
    return ztExecJob(0, eUserJob, pUserJobParms);
}
static inline EC_T_DWORD ecatRegisterClient(EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                                            EC_T_REGISTERRESULTS* pRegResults)
{
    return ztRegisterClient(0, pfnNotify, pCallerData, pRegResults);
}
static inline EC_T_DWORD ecatUnregisterClient(EC_T_DWORD dwClntId)
{
    return ztUnregisterClient(0, dwClntId);
}
static inline EC_T_DWORD ecatGetCfgSlaveInfo(EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                                             EC_T_CFG_SLAVE_INFO* pSlaveInfo)
{
    return ztGetCfgSlaveInfo(0, bStationAddress, wSlaveAddress, pSlaveInfo);
}
static inline EC_T_DWORD ecatGetNumConfiguredSlaves()
{
    return ztGetNumConfiguredSlaves(0);
}
static inline EC_T_DWORD ecatGetSrcMacAddress(ETHERNET_ADDRESS* pMacSrc)
{
    return ztGetSrcMacAddress(0, pMacSrc);
}
static inline EC_T_BYTE* ecatGetProcessImageInputPtr()
{
    return ztGetProcessImageInputPtr(0);
}
static inline EC_T_BYTE* ecatGetProcessImageOutputPtr()
{
    return ztGetProcessImageOutputPtr(0);
}
static inline EC_T_DWORD ecatIoCtl(EC_T_DWORD dwCode, EC_T_BYTE* pbyInBuf, EC_T_DWORD dwInBufSize,
                                   EC_T_BYTE* pbyOutBuf, EC_T_DWORD dwOutBufSize, EC_T_DWORD* pdwNumOutData)
{
    return ztIoCtl(0, dwCode, pbyInBuf, dwInBufSize, pbyOutBuf, dwOutBufSize, pdwNumOutData);
}

#endif /* EC_API_H */
