/*
 * The call frame of the exported API: one static method per exported zt
 * function, named as the function without its prefix. Each takes the instance
 * from the instance table, with its lock held shared or exclusive (or without
 * a lock for the cyclic calls), calls one operation on it and releases it on
 * every path. Checks that need no instance come first, so a NULL argument is
 * refused even for an instance that does not exist.
 */
#ifndef EC_INTERFACEWRAPPER_H
#define EC_INTERFACEWRAPPER_H

#include "EcApiTypes.h"
#include "EcError.h"
#include "EcIf.h"

class CZentrelInterfaceWrapper
{
public:
    /* ---- instance, parameters and configuration ---- */
    static EC_T_DWORD InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
    static EC_T_DWORD DeinitMaster(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD ConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                                      EC_T_DWORD dwCnfDataLen);
    static EC_T_DWORD GetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms,
                                     EC_T_DWORD dwParmsBufSize);
    static EC_T_DWORD SetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
    static EC_T_DWORD ConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                                 EC_T_DWORD dwCnfDataLen);
    static EC_T_DWORD ConfigApply(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD ConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
    static EC_T_DWORD ConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress);
    static EC_T_DWORD ConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress,
                                            EC_T_WORD wPhysAddressPrev, EC_T_WORD wPortPrev);
    static EC_T_DWORD ConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID, EC_T_WORD wHeadPhysAddress,
                                                            EC_T_WORD wHeadRedPort, EC_T_WORD wTailPhysAddress,
                                                            EC_T_WORD wTailRedPort);
    /* configuration extension is not built yet: 0x98110001 */
    static EC_T_DWORD ConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout);

    /* ---- master state, scans and jobs ---- */
    static EC_T_DWORD SetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
    static EC_T_STATE GetMasterState(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD Start(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD Stop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD RescueScan(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout);
    static EC_T_DWORD GetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo);
    static EC_T_DWORD ExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms);

    /* ---- io-controls and clients ---- */
    static EC_T_DWORD IoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);
    static EC_T_DWORD RegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                                     EC_T_REGISTERRESULTS* pRegResults);
    static EC_T_DWORD UnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId);
    static EC_T_DWORD NotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

    /* ---- process-image pointers ---- */
    static EC_T_BYTE* GetProcessImageInputPtr(EC_T_DWORD dwInstanceID);
    static EC_T_BYTE* GetProcessImageOutputPtr(EC_T_DWORD dwInstanceID);
    static EC_T_BYTE* GetDiagnosisImagePtr(EC_T_DWORD dwInstanceID);

    /* ---- distributed clocks and the synchronisation controller ---- */
    static EC_T_DWORD DcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled);
    static EC_T_DWORD DcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured);
    /* the clocks' configuration and delay compensation and the controllers are not built yet: after their
     * argument checks and the lookup, 0x98110001 */
    static EC_T_DWORD DcContDelayCompEnable(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcContDelayCompDisable(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure);
    static EC_T_DWORD DcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD dwInSyncTimeout);
    static EC_T_DWORD DcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur,
                                   EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax);
    static EC_T_DWORD DcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur,
                                   EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff);
    static EC_T_DWORD DcmResetStatus(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcmShowStatus(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD DcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil);
    static EC_T_DWORD DcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog);

    /* ---- diagnostics and master data ---- */
    static EC_T_DWORD EthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                                const EC_T_CHAR* szMsg);
    static EC_T_DWORD LogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack,
                                     EC_T_VOID* pvContext);
    static EC_T_DWORD LogFrameDisable(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc);
    static EC_T_DWORD GetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries,
                                          EC_T_MASTER_PROP_DESC** ppaMasterPropEntries);
    static EC_T_DWORD GetVersion(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwVersion);
    static EC_T_DWORD TraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize);
    static EC_T_DWORD TraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo);
    static EC_T_DWORD GetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage, EC_T_DWORD* pdwMaxUsage);
    static EC_T_DWORD GetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo);

    /* ---- slave identification and information ---- */
    static EC_T_DWORD GetNumConfiguredSlaves(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                                      EC_T_CFG_SLAVE_INFO* pSlaveInfo);

private:
    /* after the lookup, for a function whose subsystem is not built yet */
    static EC_T_DWORD NotSupported(EC_T_DWORD dwInstanceID)
    {
        return Shared(dwInstanceID, [](CQuorInterface*) { return EC_E_NOTSUPPORTED; });
    }
    /* a status from fnCall(instance) under the instance lock, or the lookup's status */
    template <class FN>
    static EC_T_DWORD OnInstance(EC_T_DWORD dwInstanceID, EC_T_BOOL bExclusive, FN fnCall)
    {
        CQuorInterface* pIf   = EC_NULL;
        EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwInstanceID, &pIf, bExclusive);
        if (dwRes == EC_E_NOERROR) {
            dwRes = fnCall(pIf);
            CZentrelInterfaceProvider::ReleaseMasterInterface(pIf);
        }
        return dwRes;
    }
    template <class FN>
    static EC_T_DWORD Shared(EC_T_DWORD dwInstanceID, FN fnCall)
    {
        return OnInstance(dwInstanceID, EC_FALSE, fnCall);
    }
    /* a value from fnCall(instance) under the shared lock, or tFailed when the lookup fails */
    template <class T, class FN>
    static T ValueOf(EC_T_DWORD dwInstanceID, T tFailed, FN fnCall)
    {
        CQuorInterface* pIf = EC_NULL;
        if (CZentrelInterfaceProvider::GetMasterInterface(dwInstanceID, &pIf, EC_FALSE) != EC_E_NOERROR) {
            return tFailed;
        }
        T tResult = fnCall(pIf);
        CZentrelInterfaceProvider::ReleaseMasterInterface(pIf);
        return tResult;
    }
    /* the process-data memory descriptor without any lock, as the cyclic path reads it; FALSE on a failed lookup */
    static EC_T_BOOL MemProviderNoLock(EC_T_DWORD dwInstanceID, EC_T_MEMPROV_DESC* pMemProvider);
};

#endif /* EC_INTERFACEWRAPPER_H */
