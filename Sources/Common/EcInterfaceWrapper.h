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

#include "EcIf.h"

class CZentrelInterfaceWrapper
{
public:
    /* ---- instance, parameters and configuration ---- */
    static EC_T_DWORD InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms);
    static EC_T_DWORD DeinitMaster(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD ConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                                      EC_T_DWORD dwCnfDataLen);

    /* ---- master state, scans and jobs ---- */
    static EC_T_DWORD SetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState);
    static EC_T_STATE GetMasterState(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD ExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms);

    /* ---- io-controls and clients ---- */
    static EC_T_DWORD IoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms);
    static EC_T_DWORD RegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                                     EC_T_REGISTERRESULTS* pRegResults);
    static EC_T_DWORD UnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId);

    /* ---- process-image pointers ---- */
    static EC_T_BYTE* GetProcessImageInputPtr(EC_T_DWORD dwInstanceID);
    static EC_T_BYTE* GetProcessImageOutputPtr(EC_T_DWORD dwInstanceID);

    /* ---- diagnostics and master data ---- */
    static EC_T_DWORD GetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc);

    /* ---- slave identification and information ---- */
    static EC_T_DWORD GetNumConfiguredSlaves(EC_T_DWORD dwInstanceID);
    static EC_T_DWORD GetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                                      EC_T_CFG_SLAVE_INFO* pSlaveInfo);

private:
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
