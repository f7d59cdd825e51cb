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

#include "EcApiTypes.h"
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
EC_T_DWORD ztGetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwParmsBufSize);
EC_T_DWORD ztSetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
EC_T_DWORD ztConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                        EC_T_DWORD dwCnfDataLen);
EC_T_DWORD ztConfigApply(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
EC_T_DWORD ztConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
EC_T_DWORD ztConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev,
                                   EC_T_WORD wPortPrev);
EC_T_DWORD ztConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID, EC_T_WORD wHeadPhysAddress,
                                                   EC_T_WORD wHeadRedPort, EC_T_WORD wTailPhysAddress,
                                                   EC_T_WORD wTailRedPort);
/* not supported until configuration extension is built */
EC_T_DWORD ztConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout);

/* ---- master state, scans and jobs ---- */
/* waits up to dwTimeout ms with the instance lock held */
EC_T_DWORD ztSetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
EC_T_STATE ztGetMasterState(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztStart(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztRescueScan(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD ztGetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo);
/* the cyclic path: takes no lock */
EC_T_DWORD ztExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms);

/* ---- io-controls and clients ---- */
EC_T_DWORD ztIoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);
EC_T_DWORD ztRegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                            EC_T_REGISTERRESULTS* pRegResults);
EC_T_DWORD ztUnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId);
/* dwCode (0 to 0xFFFF) as notification 0x80000 + dwCode to every client; the number of clients called */
EC_T_DWORD ztNotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

/* ---- process-image pointers (no lock; may be read every cycle) ---- */
EC_T_BYTE* ztGetProcessImageInputPtr(EC_T_DWORD dwInstanceID);
EC_T_BYTE* ztGetProcessImageOutputPtr(EC_T_DWORD dwInstanceID);
EC_T_BYTE* ztGetDiagnosisImagePtr(EC_T_DWORD dwInstanceID);
/* no redundancy images: NULL */
EC_T_BYTE* ztGetMasterRedProcessImageInputPtr(EC_T_DWORD dwInstanceID);
EC_T_BYTE* ztGetMasterRedProcessImageOutputPtr(EC_T_DWORD dwInstanceID);

/* ---- distributed clocks and the synchronisation controller ---- */
/* 0, nothing changes */
EC_T_DWORD ztDcEnable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcDisable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled);
EC_T_DWORD ztDcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured);
/* not supported until the clocks and their controllers are built */
EC_T_DWORD ztDcContDelayCompEnable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcContDelayCompDisable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure);
EC_T_DWORD ztDcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD dwInSyncTimeout);
EC_T_DWORD ztDcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                          EC_T_INT* pnDiffMax);
EC_T_DWORD ztDcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                          EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff);
EC_T_DWORD ztDcmResetStatus(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcmShowStatus(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztDcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil);
EC_T_DWORD ztDcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog);

/* ---- diagnostics and master data ---- */
/* szMsg is sent as a debug Ethernet frame with the two EtherType bytes; 0 whatever the send did */
EC_T_DWORD ztEthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                       const EC_T_CHAR* szMsg);
EC_T_DWORD ztLogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack, EC_T_VOID* pvContext);
EC_T_DWORD ztLogFrameDisable(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztGetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc);
/* the ENI's master properties; each output may be NULL. The array belongs to the instance's configuration: it
 * stays valid until the instance is configured again or deinitialised, so a caller that reconfigures the
 * instance on another thread copies the entries first. */
EC_T_DWORD ztGetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries,
                                 EC_T_MASTER_PROP_DESC** ppaMasterPropEntries);
/* any instance id, existing or not */
EC_T_DWORD ztGetVersion(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwVersion);
EC_T_DWORD ztTraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize);
EC_T_DWORD ztTraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo);
/* each output may be NULL */
EC_T_DWORD ztGetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage, EC_T_DWORD* pdwMaxUsage);
EC_T_DWORD ztGetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID);
EC_T_DWORD ztGetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo);

/* ---- features this master does not provide: 0x98110001 (the pass-through server's state: none), the
 * arguments ignored ---- */
EC_T_DWORD   ztSetMasterRedStateReq(EC_T_DWORD dwInstanceID, EC_T_BOOL bReqActive);
EC_T_DWORD   ztGetMasterRedState(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbActive);
EC_PTS_STATE ztPassThroughSrvGetStatus(EC_T_DWORD dwInstanceID);
EC_T_DWORD   ztPassThroughSrvEnable(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztPassThroughSrvDisable(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztPassThroughSrvStart(EC_T_DWORD dwInstanceID, EC_T_PTS_SRV_START_PARMS* poPtsStartParams,
                                   EC_T_DWORD dwTimeout);
EC_T_DWORD   ztPassThroughSrvStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztAdsAdapterStart(EC_T_DWORD dwInstanceID, EC_T_ADS_ADAPTER_START_PARMS* poStartParams,
                               EC_T_DWORD dwTimeout);
EC_T_DWORD   ztAdsAdapterStop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
EC_T_DWORD   ztFastModeInit(EC_T_DWORD dwInstanceID);
EC_T_DWORD   ztFastSendAllCycFrames(EC_T_DWORD dwInstanceID);
EC_T_DWORD   ztFastProcessAllRxFrames(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbAreAllCycFramesProcessed);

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
