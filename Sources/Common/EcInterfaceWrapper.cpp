/*
 * The call frame of the master-level exported functions; the slave,
 * transfer and process-data functions are in EcInterfaceWrapperSlaves.cpp.
 */
#include "EcInterfaceWrapper.h"

#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"
#include "EcOs.h"

/* ---- instance, parameters and configuration ------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    return CZentrelInterfaceProvider::InitMaster(dwInstanceID, pParms);
}

EC_T_DWORD CZentrelInterfaceWrapper::DeinitMaster(EC_T_DWORD dwInstanceID)
{
    return CZentrelInterfaceProvider::DeinitMaster(dwInstanceID);
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType,
                                                     EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    if ((eCnfType < eCnfType_Filename) || (eCnfType > eCnfType_ConfigData)) {
        return EC_E_INVALIDPARM;
    }
    /* the generated configurations and "none" carry no data */
    const EC_T_BOOL bNeedsData = ((eCnfType <= eCnfType_Datadiag) || (eCnfType == eCnfType_ConfigData));
    if (bNeedsData && ((pbyCnfData == EC_NULL) || (dwCnfDataLen == 0))) {
        return EC_E_INVALIDPARM;
    }
    return OnInstance(dwInstanceID, EC_TRUE, [&](CQuorInterface* pIf) {
        return pIf->ConfigureMaster(eCnfType, pbyCnfData, dwCnfDataLen);
    });
}

/* ---- master state, scans and jobs ------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::SetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout,
                                                    EC_T_STATE eReqState)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->SetMasterState(dwTimeout, eReqState); });
}

EC_T_STATE CZentrelInterfaceWrapper::GetMasterState(EC_T_DWORD dwInstanceID)
{
    return ValueOf(dwInstanceID, eEcatState_UNKNOWN, [](CQuorInterface* pIf) { return pIf->GetMasterState(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob,
                                             EC_T_USER_JOB_PARMS* pUserJobParms)
{
    CQuorInterface* pIf   = EC_NULL;
    EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    return pIf->ExecJobPrivate(eUserJob, pUserJobParms, EC_FALSE);
}

/* ---- io-controls and clients ------------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::IoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->IoControl(dwCode, pParms); });
}

EC_T_DWORD CZentrelInterfaceWrapper::RegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify,
                                                    EC_T_PVOID pCallerData, EC_T_REGISTERRESULTS* pRegResults)
{
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->RegisterClient(pfnNotify, pCallerData, pRegResults); });
}

EC_T_DWORD CZentrelInterfaceWrapper::UnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        EC_T_DWORD      dwNumOutData = 0;
        EC_T_IOCTLPARMS oParms       = {(EC_T_BYTE*)&dwClntId, sizeof(dwClntId), EC_NULL, 0, &dwNumOutData};
        return pIf->IoControl(EC_IOCTL_UNREGISTERCLIENT, &oParms);
    });
}

/* ---- process-image pointers --------------------------------------------------------- */

EC_T_BOOL CZentrelInterfaceWrapper::MemProviderNoLock(EC_T_DWORD dwInstanceID, EC_T_MEMPROV_DESC* pMemProvider)
{
    CQuorInterface* pIf = EC_NULL;
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    pIf->m_oVelEcatDesc.poMaster->GetPDMemProvider(pMemProvider);
    return EC_TRUE;
}

EC_T_BYTE* CZentrelInterfaceWrapper::GetProcessImageInputPtr(EC_T_DWORD dwInstanceID)
{
    EC_T_MEMPROV_DESC oProv;
    return MemProviderNoLock(dwInstanceID, &oProv) ? oProv.pbyPDInData : EC_NULL;
}

EC_T_BYTE* CZentrelInterfaceWrapper::GetProcessImageOutputPtr(EC_T_DWORD dwInstanceID)
{
    EC_T_MEMPROV_DESC oProv;
    return MemProviderNoLock(dwInstanceID, &oProv) ? oProv.pbyPDOutData : EC_NULL;
}

/* ---- diagnostics and master data ------------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::GetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        if (pMacSrc == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        *pMacSrc = pIf->m_oVelEcatDesc.poEcDevice->GetMacAddress();
        return EC_E_NOERROR;
    });
}
