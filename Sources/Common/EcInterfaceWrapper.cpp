/*
 * The call frame of the master-level exported functions; the slave,
 * transfer and process-data functions are in EcInterfaceWrapperSlaves.cpp.
 */
#include "EcInterfaceWrapper.h"

#include "EcError.h"
#include "EcConfigData.h"
#include "EcDistributedClocks.h"
#include "EcIoctlCodes.h"
#include "EcMaster.h"
#include "EcOs.h"

/* ---- instance, parameters and configuration ------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::InitMaster(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    // The call goes straight to the provider instead of through Shared or OnInstance: this frame
    // takes no hold of its own and hands the provider's result back unchanged.
    return CZentrelInterfaceProvider::InitMaster(dwInstanceID, pParms);
}

EC_T_DWORD CZentrelInterfaceWrapper::DeinitMaster(EC_T_DWORD dwInstanceID)
{
    // As with InitMaster, no hold is taken here first. A shared hold around this call would itself
    // count as a call still inside the instance.
    return CZentrelInterfaceProvider::DeinitMaster(dwInstanceID);
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType,
                                                     EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    // The test relies on the order of the enumeration: eCnfType_Filename has to stay the lowest
    // and eCnfType_ConfigData the highest accepted value. A type added outside these two is
    // refused here before the instance sees it.
    if ((eCnfType < eCnfType_Filename) || (eCnfType > eCnfType_ConfigData)) {
        return EC_E_INVALIDPARM;
    }
    /* the generated configurations and "none" carry no data */
    const EC_T_BOOL bNeedsData = ((eCnfType <= eCnfType_Datadiag) || (eCnfType == eCnfType_ConfigData));
    // A pointer without a length, or a length without a pointer, is refused just like neither. A
    // type between eCnfType_Datadiag and eCnfType_ConfigData passes with NULL and 0. Both tests
    // come before the hold, so a bad call does not disturb a running instance.
    if (bNeedsData && ((pbyCnfData == EC_NULL) || (dwCnfDataLen == 0))) {
        return EC_E_INVALIDPARM;
    }
    // EC_TRUE asks for the exclusive hold: calls such as GetMasterProperties read the
    // configuration under the shared one and must not see it half replaced.
    return OnInstance(dwInstanceID, EC_TRUE,
                      [&](CQuorInterface* pIf) { return pIf->ConfigureMaster(eCnfType, pbyCnfData, dwCnfDataLen); });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms,
                                                    EC_T_DWORD dwParmsBufSize)
{
    // The lambda may capture the arguments by reference, here and in the methods below, because
    // its result is what Shared returns: it has finished before the arguments go out of scope.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->GetMasterParms(pParms, dwParmsBufSize); });
}

EC_T_DWORD CZentrelInterfaceWrapper::SetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->SetMasterParms(pParms); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                                                EC_T_DWORD dwCnfDataLen)
{
    // Type and data go on as given, without the range and data test of ConfigureMaster, so the
    // answer to an unsuitable type is the instance's own.
    return OnInstance(dwInstanceID, EC_TRUE,
                      [&](CQuorInterface* pIf) { return pIf->ConfigLoad(eCnfType, pbyCnfData, dwCnfDataLen); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigApply(EC_T_DWORD dwInstanceID)
{
    // ConfigLoad and ConfigApply each take an exclusive hold of their own. The pair is not one
    // atomic step: other calls may enter the instance between the two.
    return OnInstance(dwInstanceID, EC_TRUE, [](CQuorInterface* pIf) { return pIf->ConfigApply(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress)
{
    // Unlike loading and applying, editing the configuration for a single slave takes the shared
    // hold only, so it can overlap with other shared calls.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->ConfigExcludeSlave(wPhysAddress); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->ConfigIncludeSlave(wPhysAddress); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress,
                                                           EC_T_WORD wPhysAddressPrev, EC_T_WORD wPortPrev)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->ConfigSetPreviousPort(wPhysAddress, wPhysAddressPrev, wPortPrev);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID,
                                                                           EC_T_WORD  wHeadPhysAddress,
                                                                           EC_T_WORD  wHeadRedPort,
                                                                           EC_T_WORD  wTailPhysAddress,
                                                                           EC_T_WORD  wTailRedPort)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // All four arguments have the type EC_T_WORD, so a swapped pair would still compile. The
        // order to keep is head address, head port, tail address, tail port.
        return pIf->ConfigAddJunctionRedundancyConnection(wHeadPhysAddress, wHeadRedPort, wTailPhysAddress,
                                                          wTailRedPort);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::ConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout)
{
    /* exclusive: the master's slave arrays are swapped while the call runs, and the slave queries read them
     * under the shared lock */
    return OnInstance(dwInstanceID, EC_TRUE,
                      [&](CQuorInterface* pIf) { return pIf->ConfigExtend(bResetConfig, dwTimeout); });
}

/* ---- master state, scans and jobs ------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::SetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    // The hold lasts as long as the state change does, which may be much of dwTimeout. Because it
    // is shared, queries such as GetMasterState can still get in meanwhile. Note that the time-out
    // precedes the state in the argument list.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->SetMasterState(dwTimeout, eReqState); });
}

EC_T_STATE CZentrelInterfaceWrapper::GetMasterState(EC_T_DWORD dwInstanceID)
{
    // The return type is a state and has no room for an error code, so an instance that cannot be
    // reached shows up as eEcatState_UNKNOWN.
    return ValueOf(dwInstanceID, eEcatState_UNKNOWN, [](CQuorInterface* pIf) { return pIf->GetMasterState(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ScanBus(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->ScanBus(dwTimeout); });
}

EC_T_DWORD CZentrelInterfaceWrapper::Start(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->Start(dwTimeout); });
}

EC_T_DWORD CZentrelInterfaceWrapper::Stop(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->Stop(dwTimeout); });
}

EC_T_DWORD CZentrelInterfaceWrapper::RescueScan(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    // Zero is sorted out before the timer is used, because further down a remainder of 0 means
    // that the wait used up the time and answers EC_E_TIMEOUT. Here the instance gets the 0 itself
    // and its own answer is returned.
    if (dwTimeout == 0) {
        /* refused at once: nothing to hold the instance for */
        return Shared(dwInstanceID, [](CQuorInterface* pIf) { return pIf->RescueScan(0); });
    }
    /* the bus hold waits for the calls in the instance to end (new ones are refused meanwhile): within the call's
     * time-out, and the rescue scan gets what is left */
    CEcTimer oTimeout;
    // The timer starts before the hold is requested, so that the wait for it counts against the
    // caller's time. With EC_WAITINFINITE it stays unstarted, which is what IsStarted tells apart
    // below.
    if (dwTimeout != EC_WAITINFINITE) {
        oTimeout.Start(dwTimeout);
    }
    CQuorInterface*  pIf   = EC_NULL;
    // The whole time-out is allowed for the wait. When this fails there is no hold and no usable
    // pIf, hence the return without a release.
    EC_T_DWORD       dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwInstanceID, &pIf, eIfHold_Bus, dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // With a dwTimeout of 5000 and 1200 spent waiting, the scan gets 3800. With all 5000 spent the
    // remainder is 0 and the scan is not started. An endless time-out is passed on unchanged.
    const EC_T_DWORD dwLeft = oTimeout.IsStarted() ? oTimeout.GetRemainingTime() : dwTimeout;
    dwRes = (dwLeft != 0) ? pIf->RescueScan(dwLeft) : EC_E_TIMEOUT;
    // The release is reached on the time-out path too, and has to name the same kind of hold that
    // was taken. The result is kept in dwRes so that pIf is not needed after this point.
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eIfHold_Bus);
    return dwRes;
}

EC_T_DWORD CZentrelInterfaceWrapper::GetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->GetMasterInfo(pMasterInfo); });
}

EC_T_DWORD CZentrelInterfaceWrapper::ExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob,
                                             EC_T_USER_JOB_PARMS* pUserJobParms)
{
    CQuorInterface* pIf   = EC_NULL;
    // The job runs without a hold, so there is nothing to release afterwards. In turn, this frame
    // does not keep the instance alive during the job: the caller has to end its jobs before it
    // calls DeinitMaster.
    EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    return pIf->ExecJobPrivate(eUserJob, pUserJobParms, EC_FALSE);
}

/* ---- io-controls and clients ------------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::IoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms)
{
    // Every io-control code runs under the shared hold, whatever it does; the frame does not look
    // at dwCode.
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
        // The client id travels as the input buffer of the io-control, with no output buffer. The
        // address taken is that of this call's own parameter, which lives until Shared returns.
        // dwNumOutData only gives the io-control a place to write its output length; it is not
        // read here.
        EC_T_IOCTLPARMS oParms       = {(EC_T_BYTE*)&dwClntId, sizeof(dwClntId), EC_NULL, 0, &dwNumOutData};
        return pIf->IoControl(EC_IOCTL_UNREGISTERCLIENT, &oParms);
    });
}

/* application notifications occupy the codes 0x80000 to 0x8FFFF; no mask bit belongs to them, so they reach
 * every client */
static const EC_T_DWORD C_dwNotifyAppBase = 0x80000;

EC_T_DWORD CZentrelInterfaceWrapper::NotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    /* the result is the number of clients called: a code out of the application's range, or no instance, calls
     * none */
    if (dwCode > 0xFFFF) {
        // The limit keeps the sum below within the application's range: 0xFFFF becomes 0x8FFFF,
        // the last code of it, while 0x10000 would become 0x90000. An error code as the result
        // would be taken for a number of clients.
        return 0;
    }
    // The interface pointer stays unnamed because the notification finds its clients by
    // dwInstanceID; ValueOf serves for the hold and for the 0 without an instance. The cast gives
    // that 0 the same type as the client count.
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [&](CQuorInterface*) {
        return CQuorInterface::WrapperToNotifyAllClients(dwInstanceID, 0, C_dwNotifyAppBase + dwCode, pParms);
    });
}

/* ---- process-image pointers --------------------------------------------------------- */

EC_T_BOOL CZentrelInterfaceWrapper::MemProviderNoLock(EC_T_DWORD dwInstanceID, EC_T_MEMPROV_DESC* pMemProvider)
{
    CQuorInterface* pIf = EC_NULL;
    // On EC_FALSE the descriptor has not been written, so callers test the result before they read
    // a field of it.
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    pIf->m_oVelEcatDesc.poMaster->GetPDMemProvider(pMemProvider);
    return EC_TRUE;
}

EC_T_BYTE* CZentrelInterfaceWrapper::GetProcessImageInputPtr(EC_T_DWORD dwInstanceID)
{
    EC_T_MEMPROV_DESC oProv;
    // oProv starts uninitialised and is read only after a successful lookup. The pointer is the
    // one current at this moment; no hold stays behind to keep it valid, so it should be fetched
    // again after a new configuration.
    return MemProviderNoLock(dwInstanceID, &oProv) ? oProv.pbyPDInData : EC_NULL;
}

EC_T_BYTE* CZentrelInterfaceWrapper::GetProcessImageOutputPtr(EC_T_DWORD dwInstanceID)
{
    EC_T_MEMPROV_DESC oProv;
    // Taken from the same descriptor as the input pointer, but by a separate query: two calls do
    // not give a joint snapshot of both images.
    return MemProviderNoLock(dwInstanceID, &oProv) ? oProv.pbyPDOutData : EC_NULL;
}

EC_T_BYTE* CZentrelInterfaceWrapper::GetDiagnosisImagePtr(EC_T_DWORD dwInstanceID)
{
    CQuorInterface* pIf = EC_NULL;
    // The diagnosis image is a member of the master, not a field of the memory provider's
    // descriptor, so the lookup is repeated here instead of going through MemProviderNoLock.
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf) != EC_E_NOERROR) {
        return EC_NULL;
    }
    return pIf->m_oVelEcatDesc.poMaster->m_pbyDiagnosisImage;
}

/* ---- distributed clocks and the synchronisation controller ------------------------- */

EC_T_DWORD CZentrelInterfaceWrapper::DcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled)
{
    // The pointer is tested before the hold is taken, so a NULL answers EC_E_INVALIDPARM even when
    // the instance does not exist either.
    if (pbDcIsEnabled == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        *pbDcIsEnabled = pIf->m_oVelEcatDesc.poMaster->m_bDCSupportEnabled;
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured)
{
    if (pbBusShiftConfigured == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // The flag is copied from the clocks object without asking a controller, so the answer does
    // not depend on whether one is configured or on its mode.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        *pbBusShiftConfigured = pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->m_bBusShiftConfiguredInEni;
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcContDelayCompEnable(EC_T_DWORD dwInstanceID)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The method gives no result to pass on. EC_E_NOERROR therefore says that the instance was
        // reached, not that a compensation has taken place.
        pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->ContDelayCompEnable(EC_TRUE);
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcContDelayCompDisable(EC_T_DWORD dwInstanceID)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The counterpart of DcContDelayCompEnable: the same setter with EC_FALSE, so the last of
        // the two calls decides.
        pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->ContDelayCompEnable(EC_FALSE);
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure)
{
    if (pDcConfigure == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // The structure is only checked for NULL here; its contents are judged by the clocks object,
    // whose result is returned.
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->Configure(pDcConfigure); });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD)
{
    if (pDcmConfig == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The configuring step is handed to ReplaceDcm as a callable instead of being called
        // directly, so that the instance frames the exchange of the controller. The hold taken
        // here is shared and does not by itself keep out other shared calls, such as those through
        // WithController.
        return pIf->ReplaceDcm([&] { return pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->DcmConfigure(pDcmConfig); });
    });
}

/* the controller of mode Off controls nothing: its calls change nothing and answer 0, as without a controller;
 * fnCall runs for the controllers of the other modes */
template <class F>
EC_T_DWORD CZentrelInterfaceWrapper::WithController(EC_T_DWORD dwInstanceID, F fnCall)
{
    // WithDcm supplies the controller to fnCall, so callers use the pointer only inside their
    // lambda and must not store it: DcmConfigure may replace the controller later. As the template
    // is defined in this source file, other files cannot instantiate it.
    return Shared(dwInstanceID,
                  [&](CQuorInterface* pIf) { return pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->WithDcm(fnCall); });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode,
                                                  EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax)
{
    // All four outputs are required; there is no way to ask for some of them. They are written by
    // the lambda below, which does not run for a controller of mode Off, although the result is 0
    // then as well.
    if ((pdwErrorCode == EC_NULL) || (pnDiffCur == EC_NULL) || (pnDiffAvg == EC_NULL) || (pnDiffMax == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return WithController(dwInstanceID,
                          [&](CEcDcmBase* poDcm) { return poDcm->GetStatus(pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax); });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode,
                                                  EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax,
                                                  EC_T_INT64* pnTimeStampDiff)
{
    if ((pdwErrorCode == EC_NULL) || (pnDiffCur == EC_NULL) || (pnDiffAvg == EC_NULL) || (pnDiffMax == EC_NULL) ||
        (pnTimeStampDiff == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // This query goes to the clocks object itself and not through WithController, so the rule for
    // mode Off is not applied in this frame.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        return pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->DcxGetStatus(pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax,
                                                                              pnTimeStampDiff);
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcmResetStatus(EC_T_DWORD dwInstanceID)
{
    // The lambda needs nothing but the controller, so it captures nothing. With mode Off there is
    // no status to reset and the answer is still 0.
    return WithController(dwInstanceID, [](CEcDcmBase* poDcm) { return poDcm->ResetStatus(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::DcmShowStatus(EC_T_DWORD dwInstanceID)
{
    return WithController(dwInstanceID, [](CEcDcmBase* poDcm) { return poDcm->ShowStatus(); });
}

/* lock-free: the application asks every cycle, and the clocks object (which outlives any controller) keeps the
 * answer the job task last published */
EC_T_DWORD CZentrelInterfaceWrapper::DcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil)
{
    CQuorInterface* pIf   = EC_NULL;
    EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The adjustment value is written through pnAdjustPermil, while the return value is a status.
    // A caller should look at the status first, since a failed lookup above leaves the value
    // untouched.
    return pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->DcmGetAdjust(pnAdjustPermil);
}

/* lock-free: the line is copied into the clocks' own buffer, which outlives any controller */
EC_T_DWORD CZentrelInterfaceWrapper::DcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog)
{
    if (pszLog == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    CQuorInterface* pIf   = EC_NULL;
    EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pIf);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The caller receives a pointer to text it does not own and must not free it. Whoever needs
    // the line for longer should copy it.
    return pIf->m_oVelEcatDesc.poMaster->m_pDistributedClks->DcmGetLog(pszLog);
}

/* ---- diagnostics and master data ------------------------------------------------------ */

EC_T_DWORD CZentrelInterfaceWrapper::EthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0,
                                               EC_T_BYTE byEthTypeByte1, const EC_T_CHAR* szMsg)
{
    // The text is formatted with "%s" below, for which a NULL argument would be undefined
    // behaviour.
    if (szMsg == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        /* the text is data: a '%' in it is sent as it stands */
        pIf->m_oVelEcatDesc.poEcDevice->EthDbgMsg(EC_DEVICE_DBGMSG_SEND, byEthTypeByte0, byEthTypeByte1, "%s", szMsg);
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::LogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack,
                                                    EC_T_VOID* pvContext)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // NULL is how LogFrameDisable switches the logging off, so it is refused here rather than
        // silently disabling it. The test sits inside the lambda: with a bad instance as well, the
        // instance's error is the one reported. Both returns have the type EC_T_DWORD, which the
        // deduced return type needs.
        if (pvLogFrameCallBack == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        pIf->m_oVelEcatDesc.poMaster->SetLogFrameCallBack(pvLogFrameCallBack, pvContext);
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::LogFrameDisable(EC_T_DWORD dwInstanceID)
{
    return Shared(dwInstanceID, [](CQuorInterface* pIf) {
        // Callback and context are cleared in one call, so no old context remains paired with a
        // later callback.
        pIf->m_oVelEcatDesc.poMaster->SetLogFrameCallBack(EC_NULL, EC_NULL);
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // Tested inside the hold, so an unknown instance is reported ahead of a NULL pointer, the
        // reverse of the order in DcIsEnabled.
        if (pMacSrc == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        *pMacSrc = pIf->m_oVelEcatDesc.poEcDevice->GetMacAddress();
        return EC_E_NOERROR;
    });
}

/* the outputs are written under the lock; the array is the configuration's and lives until the instance is
 * configured again or deinitialised */
EC_T_DWORD CZentrelInterfaceWrapper::GetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries,
                                                         EC_T_MASTER_PROP_DESC** ppaMasterPropEntries)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // There may be no configuration yet. That is no error: the count is then 0 and the array
        // NULL, with EC_E_NOERROR as the result.
        const CEcConfigData* pCfg = pIf->m_poEcConfigData;
        // Each output is optional, so a caller can ask for the count alone. Count and array come
        // from the same configuration only when both are requested in one call.
        if (pdwMasterPropNumEntries != EC_NULL) {
            *pdwMasterPropNumEntries = (pCfg == EC_NULL) ? 0 : (EC_T_DWORD)pCfg->m_oEniMaster.wNumMasterPropEntries;
        }
        if (ppaMasterPropEntries != EC_NULL) {
            *ppaMasterPropEntries = (pCfg == EC_NULL) ? EC_NULL : pCfg->m_oEniMaster.aMasterPropEntries;
        }
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetVersion(EC_T_DWORD, EC_T_DWORD* pdwVersion)
{
    // The version is a constant of the build. The instance id is ignored, so the call also works
    // before any instance has been initialised.
    if (pdwVersion == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *pdwVersion = EC_MASTER_VERSION;
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrelInterfaceWrapper::TraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // A pointer to the master's own field, not a copy: the assignment at the end has to reach
        // the master.
        EC_T_INTFEATUREFIELD_DESC* pFeatures = &pIf->m_oVelEcatDesc.poMaster->m_FeatureField;
        /* the fixed frame layout has no room to grow */
        if ((pFeatures->eCycFrameLayout == eCycFrameLayout_FIXED) && (wTraceDataSize != 0)) {
            // A size of 0 passes even with the fixed layout, because it adds nothing to the frame;
            // that way trace data can be switched off under any layout.
            return EC_E_NOTSUPPORTED;
        }
        /* the trace data go out as one datagram: more than a frame carries would build no cyclic frames */
        if (wTraceDataSize > pIf->m_oVelEcatDesc.poMaster->m_wMaxDataLen) {
            // The limit is inclusive: a size equal to m_wMaxDataLen is accepted. Both refusals
            // come before the assignment, so a failed call keeps the previous size.
            return EC_E_INVALIDPARM;
        }
        // Only the size is stored here. TraceDataGetInfo reports it from now on, while the offset
        // it reports comes from m_dwTraceDataOffset, which this call does not change.
        pFeatures->wTraceDataSize = wTraceDataSize;
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::TraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        if (pTraceDataInfo == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        CZentrel*         pMaster = pIf->m_oVelEcatDesc.poMaster;
        EC_T_MEMPROV_DESC oProv;
        pMaster->GetPDMemProvider(&oProv);
        // pbyData is the start of the output image, not of the trace data; those begin at pbyData
        // + dwOffset. With an offset of 200 and a size of 16 they occupy bytes 200 to 215 of the
        // image.
        pTraceDataInfo->pbyData  = oProv.pbyPDOutData;
        pTraceDataInfo->dwOffset = pMaster->m_dwTraceDataOffset;
        pTraceDataInfo->wSize    = pMaster->m_FeatureField.wTraceDataSize;
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage,
                                                    EC_T_DWORD* pdwMaxUsage)
{
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) {
        // The figures cover what was booked in the instance's memory logger, not everything
        // allocated: the slots of a CFiFoListDyn, for example, are not booked by the FIFO. Each
        // output may be NULL.
        if (pdwCurrentUsage != EC_NULL) {
            *pdwCurrentUsage = (EC_T_DWORD)pIf->m_oMemLog.nCurrUsage;
        }
        if (pdwMaxUsage != EC_NULL) {
            *pdwMaxUsage = (EC_T_DWORD)pIf->m_oMemLog.nMaxUsage;
        }
        return EC_E_NOERROR;
    });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID)
{
    // The result is a count, so a missing instance reads as 0 units and a loop over the units
    // simply does not run.
    return ValueOf(dwInstanceID, (EC_T_DWORD)0, [](CQuorInterface* pIf) { return pIf->GetMasterSyncUnitInfoNumOf(); });
}

EC_T_DWORD CZentrelInterfaceWrapper::GetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId,
                                                           EC_T_MSU_INFO* pMsuInfo)
{
    // The unit is chosen by wMsuId and the result is a status code, so here, unlike with the count
    // above, a missing instance can be told from an empty answer.
    return Shared(dwInstanceID, [&](CQuorInterface* pIf) { return pIf->GetMasterSyncUnitInfo(wMsuId, pMsuInfo); });
}
