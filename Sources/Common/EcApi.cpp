/*
 * The exported functions: each forwards to the call frame of
 * CZentrelInterfaceWrapper, the texts and conversions to their tables.
 */
#include "EcApi.h"

#include "EcError.h"
#include "EcInterfaceWrapper.h"
#include "EcText.h"

// Shorthand for the class behind the calls below. Its functions are called without an object, so
// the instance id passed as first argument is what selects the master.
typedef CZentrelInterfaceWrapper W;

/* ---- texts and code conversions ---- */

const EC_T_CHAR* ecatGetText(EC_T_DWORD dwTextId)
{
    // Looked up by the number alone; the ecat functions take no instance id, unlike the zt
    // functions.
    return EcErrorText(dwTextId);
}
// Notification codes have their own lookup. Passing one to ecatGetText would search the error
// texts for the same number and give an unrelated result.
const EC_T_CHAR* ecatGetNotifyText(EC_T_DWORD dwNotifyCode)
{
    return EcNotifyText(dwNotifyCode);
}
// The four conversions share the same input, an EC_E_ style code of this stack, and differ in the
// protocol whose numbering they produce. They run in this direction only.
EC_T_DWORD ecatConvertEcErrorToAdsError(EC_T_DWORD dwErrorCode)
{
    return EcConvertEcErrorToAdsError(dwErrorCode);
}
EC_T_DWORD ecatConvertEcErrorToFoeError(EC_T_DWORD dwErrorCode)
{
    return EcConvertEcErrorToFoeError(dwErrorCode);
}
// Returns 16 bits where the other three conversions return 32, so the result should be kept in an
// EC_T_WORD and not be mixed with the stack's own 32-bit codes.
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
    // Id and pointer reach the wrapper exactly as given and its return code comes back unchanged.
    // The forwarding functions below work the same way, so behaviour on a bad argument is decided
    // in the wrapper.
    return W::InitMaster(dwInstanceID, pParms);
}
// Counterpart of ztInitMaster. The instance id alone identifies what is taken down.
EC_T_DWORD ztDeinitMaster(EC_T_DWORD dwInstanceID)
{
    return W::DeinitMaster(dwInstanceID);
}
// The type, the data pointer and the length belong together: the pointer carries neither its
// format nor its size, so a caller changing one has to keep the other two in step.
EC_T_DWORD ztConfigureMaster(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData,
                             EC_T_DWORD dwCnfDataLen)
{
    return W::ConfigureMaster(dwInstanceID, eCnfType, pbyCnfData, dwCnfDataLen);
}
// Here pParms is the destination, and dwParmsBufSize tells the wrapper how much room the caller
// has. ztSetMasterParms reads the same structure and takes no size.
EC_T_DWORD ztGetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwParmsBufSize)
{
    return W::GetMasterParms(dwInstanceID, pParms, dwParmsBufSize);
}
EC_T_DWORD ztSetMasterParms(EC_T_DWORD dwInstanceID, EC_T_INIT_MASTER_PARMS* pParms)
{
    return W::SetMasterParms(dwInstanceID, pParms);
}
// Same arguments as ztConfigureMaster, but it reaches ConfigLoad alone. Nothing at this level goes
// on to apply the configuration; the caller does that with ztConfigApply.
EC_T_DWORD ztConfigLoad(EC_T_DWORD dwInstanceID, EC_T_CNF_TYPE eCnfType, EC_T_BYTE* pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    return W::ConfigLoad(dwInstanceID, eCnfType, pbyCnfData, dwCnfDataLen);
}
// Takes no configuration data, so what it applies has to be held by the instance already, which
// makes the order load first, then apply.
EC_T_DWORD ztConfigApply(EC_T_DWORD dwInstanceID)
{
    return W::ConfigApply(dwInstanceID);
}
// The slave is named by its physical address only. There is no addressing flag as in
// ztGetCfgSlaveInfo, so an auto-increment address cannot be used here.
EC_T_DWORD ztConfigExcludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress)
{
    return W::ConfigExcludeSlave(dwInstanceID, wPhysAddress);
}
// Reverses ztConfigExcludeSlave for the same physical address.
EC_T_DWORD ztConfigIncludeSlave(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress)
{
    return W::ConfigIncludeSlave(dwInstanceID, wPhysAddress);
}
// Three neighbouring arguments have the same 16-bit type, so a swap compiles silently. The order
// is the slave, its predecessor, then the port on the predecessor.
EC_T_DWORD ztConfigSetPreviousPort(EC_T_DWORD dwInstanceID, EC_T_WORD wPhysAddress, EC_T_WORD wPhysAddressPrev,
                                   EC_T_WORD wPortPrev)
{
    return W::ConfigSetPreviousPort(dwInstanceID, wPhysAddress, wPhysAddressPrev, wPortPrev);
}
// The four words form two pairs, head address with head port and tail address with tail port.
// Since all have one type, the compiler cannot catch a mixed-up pair.
EC_T_DWORD ztConfigAddJunctionRedundancyConnection(EC_T_DWORD dwInstanceID, EC_T_WORD wHeadPhysAddress,
                                                   EC_T_WORD wHeadRedPort, EC_T_WORD wTailPhysAddress,
                                                   EC_T_WORD wTailRedPort)
{
    return W::ConfigAddJunctionRedundancyConnection(dwInstanceID, wHeadPhysAddress, wHeadRedPort, wTailPhysAddress,
                                                    wTailRedPort);
}
// bResetConfig stands before dwTimeout. Both accept a plain integer, so exchanging them compiles
// and turns the timeout into a flag.
EC_T_DWORD ztConfigExtend(EC_T_DWORD dwInstanceID, EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout)
{
    return W::ConfigExtend(dwInstanceID, bResetConfig, dwTimeout);
}

/* ---- master state, scans and jobs ---- */

EC_T_DWORD ztSetMasterState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout, EC_T_STATE eReqState)
{
    // The timeout comes before the requested state here, while ztSetSlaveState takes the state
    // first and the timeout last.
    return W::SetMasterState(dwInstanceID, dwTimeout, eReqState);
}
// The return value is the state itself and not a status code, so it must not be compared with
// EC_E_NOERROR. A failure has no separate channel here.
EC_T_STATE ztGetMasterState(EC_T_DWORD dwInstanceID)
{
    return W::GetMasterState(dwInstanceID);
}
// ztScanBus, ztStart, ztStop and ztRescueScan have identical signatures, so the name alone
// separates them and a wrong one compiles.
EC_T_DWORD ztScanBus(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return W::ScanBus(dwInstanceID, dwTimeout);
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
// No size is passed with pMasterInfo, so caller and library must be built with the same structure
// layout.
EC_T_DWORD ztGetMasterInfo(EC_T_DWORD dwInstanceID, EC_T_MASTER_INFO* pMasterInfo)
{
    return W::GetMasterInfo(dwInstanceID, pMasterInfo);
}
// One entry point serves all the user jobs. eUserJob picks the job, and pUserJobParms is not
// const, so the wrapper is free to write results into it.
EC_T_DWORD ztExecJob(EC_T_DWORD dwInstanceID, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms)
{
    return W::ExecJob(dwInstanceID, eUserJob, pUserJobParms);
}

/* ---- io-controls and clients ---- */

EC_T_DWORD ztIoControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms)
{
    // dwCode decides which operation runs and therefore which contents pParms must have; the
    // compiler cannot check that the two fit together.
    return W::IoControl(dwInstanceID, dwCode, pParms);
}
// pCallerData is passed on untouched next to the callback, which lets a callback find its own
// context without a global. Whatever it points to has to live as long as the registration.
EC_T_DWORD ztRegisterClient(EC_T_DWORD dwInstanceID, EC_PF_NOTIFY pfnNotify, EC_T_PVOID pCallerData,
                            EC_T_REGISTERRESULTS* pRegResults)
{
    return W::RegisterClient(dwInstanceID, pfnNotify, pCallerData, pRegResults);
}
// Works with the client id and not with the callback pointer, so a caller has to keep its id from
// registration until this call.
EC_T_DWORD ztUnregisterClient(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId)
{
    return W::UnregisterClient(dwInstanceID, dwClntId);
}
// Same shape as ztIoControl, but with a notification code and EC_T_NOTIFYPARMS; the two code
// ranges are not interchangeable.
EC_T_DWORD ztNotifyApp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    return W::NotifyApp(dwInstanceID, dwCode, pParms);
}

/* ---- process-image pointers ---- */

EC_T_BYTE* ztGetProcessImageInputPtr(EC_T_DWORD dwInstanceID)
{
    // Returns a bare pointer with neither length nor status, so the caller has to know the image
    // size from elsewhere. ztGetProcessData is the alternative that copies a given range.
    return W::GetProcessImageInputPtr(dwInstanceID);
}
EC_T_BYTE* ztGetProcessImageOutputPtr(EC_T_DWORD dwInstanceID)
{
    return W::GetProcessImageOutputPtr(dwInstanceID);
}
// Separate from the two process images; it has no copying counterpart among the process data
// functions below.
EC_T_BYTE* ztGetDiagnosisImagePtr(EC_T_DWORD dwInstanceID)
{
    return W::GetDiagnosisImagePtr(dwInstanceID);
}
// Both redundancy image getters give a null pointer for every instance id, so callers must test
// the pointer before using it.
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
    // Succeeds without any action and without looking at the id, even for an instance that does
    // not exist. The result therefore says nothing about the clocks; ztDcIsEnabled asks the
    // instance.
    return EC_E_NOERROR;
}
// Likewise a successful no-op, so code that pairs enable and disable runs through without a
// special case, and the clock state stays as it was.
EC_T_DWORD ztDcDisable(EC_T_DWORD)
{
    return EC_E_NOERROR;
}
// The answer arrives through the pointer and the return value is only the status of the query, so
// check the status before reading the flag.
EC_T_DWORD ztDcIsEnabled(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbDcIsEnabled)
{
    return W::DcIsEnabled(dwInstanceID, pbDcIsEnabled);
}
EC_T_DWORD ztDcmGetBusShiftConfigured(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbBusShiftConfigured)
{
    return W::DcmGetBusShiftConfigured(dwInstanceID, pbBusShiftConfigured);
}
// Unlike ztDcEnable and ztDcDisable, this pair does reach the wrapper and can return its errors.
EC_T_DWORD ztDcContDelayCompEnable(EC_T_DWORD dwInstanceID)
{
    return W::DcContDelayCompEnable(dwInstanceID);
}
EC_T_DWORD ztDcContDelayCompDisable(EC_T_DWORD dwInstanceID)
{
    return W::DcContDelayCompDisable(dwInstanceID);
}
// Distributed clocks and the synchronisation controller are configured by separate calls with
// separate structures. This one covers the clocks, ztDcmConfigure the controller.
EC_T_DWORD ztDcConfigure(EC_T_DWORD dwInstanceID, EC_T_DC_CONFIGURE* pDcConfigure)
{
    return W::DcConfigure(dwInstanceID, pDcConfigure);
}
// dwInSyncTimeout is an argument of its own and not a member of pDcmConfig, so reusing a saved
// configuration structure does not restore it.
EC_T_DWORD ztDcmConfigure(EC_T_DWORD dwInstanceID, EC_T_DCM_CONFIG* pDcmConfig, EC_T_DWORD dwInSyncTimeout)
{
    return W::DcmConfigure(dwInstanceID, pDcmConfig, dwInSyncTimeout);
}
// Two results must be kept apart: the return value tells whether the query worked, *pdwErrorCode
// carries the controller's own error. The three differences are signed and come in the order
// current, average, maximum.
EC_T_DWORD ztDcmGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                          EC_T_INT* pnDiffMax)
{
    return W::DcmGetStatus(dwInstanceID, pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax);
}
// The same list as ztDcmGetStatus plus a signed 64-bit time stamp difference at the end. It needs
// an EC_T_INT64 variable, as an EC_T_INT would be overrun.
EC_T_DWORD ztDcxGetStatus(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg,
                          EC_T_INT* pnDiffMax, EC_T_INT64* pnTimeStampDiff)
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
// The value is signed, so an adjustment can go in either direction and must not be stored as
// unsigned.
EC_T_DWORD ztDcmGetAdjust(EC_T_DWORD dwInstanceID, EC_T_INT* pnAdjustPermil)
{
    return W::DcmGetAdjust(dwInstanceID, pnAdjustPermil);
}
// Hands out the address of the log text instead of filling a caller's buffer, which is why a
// pointer to a pointer is taken and no size is passed.
EC_T_DWORD ztDcmGetLog(EC_T_DWORD dwInstanceID, EC_T_CHAR** pszLog)
{
    return W::DcmGetLog(dwInstanceID, pszLog);
}

/* ---- diagnostics and master data ---- */

EC_T_DWORD ztEthDbgMsg(EC_T_DWORD dwInstanceID, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                       const EC_T_CHAR* szMsg)
{
    // The EtherType comes as two single bytes, so the caller fixes their order and no byte
    // swapping depends on the processor.
    return W::EthDbgMsg(dwInstanceID, byEthTypeByte0, byEthTypeByte1, szMsg);
}
// pvContext travels with the callback in the same way as pCallerData in ztRegisterClient, and has
// to stay valid until logging is disabled.
EC_T_DWORD ztLogFrameEnable(EC_T_DWORD dwInstanceID, EC_T_PFLOGFRAME_CB pvLogFrameCallBack, EC_T_VOID* pvContext)
{
    return W::LogFrameEnable(dwInstanceID, pvLogFrameCallBack, pvContext);
}
// Takes no callback argument, so it ends frame logging for the instance and not for one particular
// callback.
EC_T_DWORD ztLogFrameDisable(EC_T_DWORD dwInstanceID)
{
    return W::LogFrameDisable(dwInstanceID);
}

EC_T_DWORD ztGetSrcMacAddress(EC_T_DWORD dwInstanceID, ETHERNET_ADDRESS* pMacSrc)
{
    return W::GetSrcMacAddress(dwInstanceID, pMacSrc);
}
// Gives back the address of an entry array together with its count. Nothing is copied into caller
// memory, and the count is the caller's only bound for walking the entries.
EC_T_DWORD ztGetMasterProperties(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwMasterPropNumEntries,
                                 EC_T_MASTER_PROP_DESC** ppaMasterPropEntries)
{
    return W::GetMasterProperties(dwInstanceID, pdwMasterPropNumEntries, ppaMasterPropEntries);
}
EC_T_DWORD ztGetVersion(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwVersion)
{
    return W::GetVersion(dwInstanceID, pdwVersion);
}
// The size is a 16-bit value, so 65535 is the largest request; a larger number would be cut to its
// low 16 bits on the way in.
EC_T_DWORD ztTraceDataConfig(EC_T_DWORD dwInstanceID, EC_T_WORD wTraceDataSize)
{
    return W::TraceDataConfig(dwInstanceID, wTraceDataSize);
}
EC_T_DWORD ztTraceDataGetInfo(EC_T_DWORD dwInstanceID, EC_T_TRACE_DATA_INFO* pTraceDataInfo)
{
    return W::TraceDataGetInfo(dwInstanceID, pTraceDataInfo);
}
// Both outputs have the same type; the current usage comes first and the maximum second.
EC_T_DWORD ztGetMemoryUsage(EC_T_DWORD dwInstanceID, EC_T_DWORD* pdwCurrentUsage, EC_T_DWORD* pdwMaxUsage)
{
    return W::GetMemoryUsage(dwInstanceID, pdwCurrentUsage, pdwMaxUsage);
}
// The count is the return value itself, with no separate status. It tells how many sync units
// ztGetMasterSyncUnitInfo can be asked about.
EC_T_DWORD ztGetMasterSyncUnitInfoNumOf(EC_T_DWORD dwInstanceID)
{
    return W::GetMasterSyncUnitInfoNumOf(dwInstanceID);
}
// Fills one entry per call, chosen by wMsuId, so a complete listing needs a loop in the caller.
EC_T_DWORD ztGetMasterSyncUnitInfo(EC_T_DWORD dwInstanceID, EC_T_WORD wMsuId, EC_T_MSU_INFO* pMsuInfo)
{
    return W::GetMasterSyncUnitInfo(dwInstanceID, wMsuId, pMsuInfo);
}

/* ---- features this master does not provide ---- */

EC_T_DWORD ztSetMasterRedStateReq(EC_T_DWORD, EC_T_BOOL)
{
    // Redundancy requests are refused for every id and both flag values; the unnamed parameters
    // show that no argument is looked at.
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztGetMasterRedState(EC_T_DWORD, EC_T_BOOL*)
{
    // The output flag is not written, so the caller's variable keeps its earlier value and means
    // nothing after this code.
    return EC_E_NOTSUPPORTED;
}
EC_PTS_STATE ztPassThroughSrvGetStatus(EC_T_DWORD)
{
    // The return type has no room for an error code, so the missing service is reported as the
    // state "none". This agrees with the pass-through calls below, which refuse to enable or start
    // it.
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
    // The start parameters are not read, and no timeout is waited for: the refusal comes back at
    // once.
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztPassThroughSrvStop(EC_T_DWORD, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztAdsAdapterStart(EC_T_DWORD, EC_T_ADS_ADAPTER_START_PARMS*, EC_T_DWORD)
{
    // Fixed refusal, so an application has to treat the ADS adapter as optional and carry on
    // without it.
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztAdsAdapterStop(EC_T_DWORD, EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztFastModeInit(EC_T_DWORD)
{
    // As the initialisation is refused, an application has to stay with the ordinary path through
    // ztExecJob; the two fast frame calls below give the same refusal.
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztFastSendAllCycFrames(EC_T_DWORD)
{
    return EC_E_NOTSUPPORTED;
}
EC_T_DWORD ztFastProcessAllRxFrames(EC_T_DWORD, EC_T_BOOL*)
{
    // The flag behind the pointer stays unwritten, so it must not be taken as "frames processed".
    return EC_E_NOTSUPPORTED;
}

/* ---- slave identification and information ---- */

EC_T_DWORD ztGetNumConfiguredSlaves(EC_T_DWORD dwInstanceID)
{
    // Counts the slaves of the configuration; ztGetNumConnectedSlaves asks about the bus. The two
    // can differ, for instance when a configured device is unplugged.
    return W::GetNumConfiguredSlaves(dwInstanceID);
}
// bStationAddress decides how wSlaveAddress is read: as the configured station address or as the
// auto-increment address. The same number names different slaves in the two modes.
EC_T_DWORD ztGetCfgSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                             EC_T_CFG_SLAVE_INFO* pSlaveInfo)
{
    return W::GetCfgSlaveInfo(dwInstanceID, bStationAddress, wSlaveAddress, pSlaveInfo);
}

/* ---- slave identification, state and information ---- */

EC_T_DWORD ztGetNumConnectedSlaves(EC_T_DWORD dwInstanceID)
{
    return W::GetNumConnectedSlaves(dwInstanceID);
}
// The Main and Red variants ask for the two line ends separately, which matters only where the bus
// is cabled with redundancy.
EC_T_DWORD ztGetNumConnectedSlavesMain(EC_T_DWORD dwInstanceID)
{
    return W::GetNumConnectedSlavesMain(dwInstanceID);
}
EC_T_DWORD ztGetNumConnectedSlavesRed(EC_T_DWORD dwInstanceID)
{
    return W::GetNumConnectedSlavesRed(dwInstanceID);
}
// Turns a 16-bit station address into the 32-bit slave id that the state, statistics and mailbox
// calls expect. The id is the return value itself, so there is no separate status.
EC_T_DWORD ztGetSlaveId(EC_T_DWORD dwInstanceID, EC_T_WORD wStationAddress)
{
    return W::GetSlaveId(dwInstanceID, wStationAddress);
}
// The position is an auto-increment address. In EtherCAT these count downwards from zero: the
// first slave is 0, the second 0xFFFF, the third 0xFFFE.
EC_T_DWORD ztGetSlaveIdAtPosition(EC_T_DWORD dwInstanceID, EC_T_WORD wAutoIncAddress)
{
    return W::GetSlaveIdAtPosition(dwInstanceID, wAutoIncAddress);
}
// The way back from slave id to station address. Here the result goes through the pointer, so the
// return value is a status, unlike in ztGetSlaveId.
EC_T_DWORD ztGetSlaveFixedAddr(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwFixedAddr)
{
    return W::GetSlaveFixedAddr(dwInstanceID, dwSlaveId, pwFixedAddr);
}
// Returns a boolean while its neighbours return a status code, so test it for true or false and
// never against EC_E_NOERROR.
EC_T_BOOL ztGetSlaveProp(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_SLAVE_PROP* pSlaveProp)
{
    return W::GetSlaveProp(dwInstanceID, dwSlaveId, pSlaveProp);
}
// One word describes all the ports of the slave, so the caller has to pick out the bits of the
// port it wants.
EC_T_DWORD ztGetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwPortState)
{
    return W::GetSlavePortState(dwInstanceID, dwSlaveId, pwPortState);
}
// Two words of the same type come back, the current state first and the requested one second. They
// differ while a transition is under way or has failed.
EC_T_DWORD ztGetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD* pwCurrDevState,
                           EC_T_WORD* pwReqDevState)
{
    return W::GetSlaveState(dwInstanceID, dwSlaveId, pwCurrDevState, pwReqDevState);
}
// Takes the state as a plain word, not as the EC_T_STATE that ztSetMasterState uses, and the
// timeout last.
EC_T_DWORD ztSetSlaveState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wNewReqDevState,
                           EC_T_DWORD dwTimeout)
{
    return W::SetSlaveState(dwInstanceID, dwSlaveId, wNewReqDevState, dwTimeout);
}
// Absence is an answer and not an error: it is reported through the flag, while the return value
// covers the query itself.
EC_T_DWORD ztIsSlavePresent(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BOOL* pbPresence)
{
    return W::IsSlavePresent(dwInstanceID, dwSlaveId, pbPresence);
}
EC_T_DWORD ztGetSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId,
                                EC_T_SLVSTATISTICS_DESC* pSlaveStatisticsDesc)
{
    return W::GetSlaveStatistics(dwInstanceID, dwSlaveId, pSlaveStatisticsDesc);
}
// Clears by slave id for one slave, so resetting the whole bus takes one call per slave.
EC_T_DWORD ztClearSlaveStatistics(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId)
{
    return W::ClearSlaveStatistics(dwInstanceID, dwSlaveId);
}
// Finds the slave by address and flag, in contrast to ztGetSlaveProp, which wants a slave id. No
// prior id lookup is needed.
EC_T_DWORD ztGetSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                          EC_T_GET_SLAVE_INFO* pGetSlaveInfo)
{
    return W::GetSlaveInfo(dwInstanceID, bFixedAddress, wSlaveAddress, pGetSlaveInfo);
}
// Reports what is found on the bus, where ztGetCfgSlaveInfo reports the configuration. Both take
// the same address arguments, so the results can be compared slave by slave.
EC_T_DWORD ztGetBusSlaveInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bStationAddress, EC_T_WORD wSlaveAddress,
                             EC_T_BUS_SLAVE_INFO* pSlaveInfo)
{
    return W::GetBusSlaveInfo(dwInstanceID, bStationAddress, wSlaveAddress, pSlaveInfo);
}

/* ---- slave switches ---- */

EC_T_DWORD ztSetSlaveDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                              EC_T_BOOL bDisabled)
{
    // One function serves both directions: bDisabled true switches the slave off, false takes it
    // back.
    return W::SetSlaveDisabled(dwInstanceID, bFixedAddressing, wSlaveAddress, bDisabled);
}
// eSlaveSelection widens the call from the addressed slave to a group chosen relative to it. It
// sits between the address and the flag, so the argument list is not simply that of
// ztSetSlaveDisabled with one added at the end.
EC_T_DWORD ztSetSlavesDisabled(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisabled)
{
    return W::SetSlavesDisabled(dwInstanceID, bFixedAddressing, wSlaveAddress, eSlaveSelection, bDisabled);
}
// Disconnecting is a setting of its own beside disabling. Undoing one of them does not go through
// the call for the other.
EC_T_DWORD ztSetSlaveDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                  EC_T_BOOL bDisconnected)
{
    return W::SetSlaveDisconnected(dwInstanceID, bFixedAddressing, wSlaveAddress, bDisconnected);
}
EC_T_DWORD ztSetSlavesDisconnected(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                   EC_T_SLAVE_SELECTION eSlaveSelection, EC_T_BOOL bDisconnected)
{
    return W::SetSlavesDisconnected(dwInstanceID, bFixedAddressing, wSlaveAddress, eSlaveSelection, bDisconnected);
}

/* ---- topology and hot connect ---- */

EC_T_DWORD ztIsTopologyChangeDetected(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyChangeDetected)
{
    // The flag is the answer and the return value the status. ztIsTopologyKnown has the same form
    // but asks a different question, so one cannot replace the other.
    return W::IsTopologyChangeDetected(dwInstanceID, pbTopologyChangeDetected);
}
EC_T_DWORD ztIsTopologyKnown(EC_T_DWORD dwInstanceID, EC_T_BOOL* pbTopologyKnown)
{
    return W::IsTopologyKnown(dwInstanceID, pbTopologyKnown);
}
EC_T_DWORD ztForceTopologyChange(EC_T_DWORD dwInstanceID)
{
    return W::ForceTopologyChange(dwInstanceID);
}
// Needs a mismatch description that the caller already holds; the node to block is named by that
// structure and not by an address argument.
EC_T_DWORD ztBlockNode(EC_T_DWORD dwInstanceID, EC_T_SB_MISMATCH_DESC* pMisMatch, EC_T_DWORD dwTimeout)
{
    return W::BlockNode(dwInstanceID, pMisMatch, dwTimeout);
}
// Takes no slave or port, so ports cannot be reopened selectively through this call.
// ztSetSlavePortState addresses a single port.
EC_T_DWORD ztOpenBlockedPorts(EC_T_DWORD dwInstanceID, EC_T_DWORD dwTimeout)
{
    return W::OpenBlockedPorts(dwInstanceID, dwTimeout);
}
EC_T_DWORD ztHCAcceptTopoChange(EC_T_DWORD dwInstanceID)
{
    return W::HCAcceptTopoChange(dwInstanceID);
}
// bClose and bForce are neighbours of the same type, so exchanging them compiles and asks for a
// different action on the port.
EC_T_DWORD ztSetSlavePortState(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID, EC_T_WORD wPort, EC_T_BOOL bClose,
                               EC_T_BOOL bForce, EC_T_DWORD dwTimeout)
{
    return W::SetSlavePortState(dwInstanceID, dwSlaveID, wPort, bClose, bForce, dwTimeout);
}
// The Req form puts a client id and a transfer id in front of the argument list of
// ztSetSlavePortState. They tell who asked and which request is meant.
EC_T_DWORD ztSetSlavePortStateReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwTferId,
                                  EC_T_DWORD dwSlaveID, EC_T_WORD wPort, EC_T_BOOL bClose, EC_T_BOOL bForce,
                                  EC_T_DWORD dwTimeout)
{
    return W::SetSlavePortStateReq(dwInstanceID, dwClientID, dwTferId, dwSlaveID, wPort, bClose, bForce, dwTimeout);
}
// Call this first to size the array for ztHCGetSlaveIdsOfGroup with the same group index.
EC_T_DWORD ztHCGetNumGroupMembers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex)
{
    return W::HCGetNumGroupMembers(dwInstanceID, dwGroupIndex);
}
// dwMaxNumSlaveIds counts array elements, not bytes: an array of 8 ids is passed as 8, although it
// occupies 32 bytes.
EC_T_DWORD ztHCGetSlaveIdsOfGroup(EC_T_DWORD dwInstanceID, EC_T_DWORD dwGroupIndex, EC_T_DWORD* adwSlaveId,
                                  EC_T_DWORD dwMaxNumSlaveIds)
{
    return W::HCGetSlaveIdsOfGroup(dwInstanceID, dwGroupIndex, adwSlaveId, dwMaxNumSlaveIds);
}

/* ---- raw commands and slave registers ---- */

EC_T_DWORD ztTferSingleRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byCmd,
                              EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout)
{
    // The length is 16 bits wide and the memory address 32. pbyData is shared by reading and
    // writing commands, so byCmd decides whether the buffer is source or destination.
    return W::TferSingleRawCmd(dwInstanceID, dwSlaveId, byCmd, dwMemoryAddress, pbyData, wLen, dwTimeout);
}
// Has an invoke id where ztTferSingleRawCmd has a timeout: the command is queued, and the id lets
// the caller recognise it afterwards.
EC_T_DWORD ztQueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wInvokeId, EC_T_BYTE byCmd,
                         EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    return W::QueueRawCmd(dwInstanceID, dwSlaveId, wInvokeId, byCmd, dwMemoryAddress, pbyData, wLen);
}
// The same as ztQueueRawCmd with the client id placed directly after the instance. Slave id and
// client id are both 32-bit numbers, so their order needs care.
EC_T_DWORD ztClntQueueRawCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_DWORD dwSlaveId, EC_T_WORD wInvokeId,
                             EC_T_BYTE byCmd, EC_T_DWORD dwMemoryAddress, EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    return W::ClntQueueRawCmd(dwInstanceID, dwClntId, dwSlaveId, wInvokeId, byCmd, dwMemoryAddress, pbyData, wLen);
}
// The register offset is 16 bits wide, which matches the 64 KB address space of an EtherCAT slave
// controller.
EC_T_DWORD ztReadSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout)
{
    return W::ReadSlaveRegister(dwInstanceID, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen,
                                dwTimeout);
}
// Carries client and transfer ids but no timeout, unlike the blocking form. The buffer must stay
// valid until the request is finished, so a local array of a returning function is unsuitable.
EC_T_DWORD ztReadSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                  EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                  EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    return W::ReadSlaveRegisterReq(dwInstanceID, dwClientId, dwTferId, bFixedAddressing, wSlaveAddress, wRegisterOffset,
                                   pbyData, wLen);
}
// pbyData is the source here, though its type is not const; a constant buffer therefore needs a
// cast or a copy.
EC_T_DWORD ztWriteSlaveRegister(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                EC_T_WORD wRegisterOffset, EC_T_BYTE* pbyData, EC_T_WORD wLen, EC_T_DWORD dwTimeout)
{
    return W::WriteSlaveRegister(dwInstanceID, bFixedAddressing, wSlaveAddress, wRegisterOffset, pbyData, wLen,
                                 dwTimeout);
}
// Same order as ztReadSlaveRegisterReq, so a read and a write differ only in the function name.
EC_T_DWORD ztWriteSlaveRegisterReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                   EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wRegisterOffset,
                                   EC_T_BYTE* pbyData, EC_T_WORD wLen)
{
    return W::WriteSlaveRegisterReq(dwInstanceID, dwClientId, dwTferId, bFixedAddressing, wSlaveAddress,
                                    wRegisterOffset, pbyData, wLen);
}

/* ---- EEPROM and slave controller ---- */

EC_T_DWORD ztReadSlaveIdentification(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                     EC_T_WORD wAdo, EC_T_WORD* pwValue, EC_T_DWORD dwTimeout)
{
    // wAdo names the slave register from which the identification is read, so it has to suit the
    // way the slave provides it.
    return W::ReadSlaveIdentification(dwInstanceID, bFixedAddressing, wSlaveAddress, wAdo, pwValue, dwTimeout);
}
EC_T_DWORD ztReadSlaveIdentificationReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientID, EC_T_DWORD dwTferId,
                                        EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wAdo,
                                        EC_T_WORD* pwValue, EC_T_DWORD dwTimeout)
{
    return W::ReadSlaveIdentificationReq(dwInstanceID, dwClientID, dwTferId, bFixedAddressing, wSlaveAddress, wAdo,
                                         pwValue, dwTimeout);
}
// EEPROM data is handled in 16-bit words, as the EtherCAT slave information is word addressed:
// start offset 8 means byte 16. *pdwNumOutData reports how much was read, which can be less than
// asked for.
EC_T_DWORD ztReadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                             EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen,
                             EC_T_DWORD* pdwNumOutData, EC_T_DWORD dwTimeout)
{
    return W::ReadSlaveEEPRom(dwInstanceID, bFixedAddressing, wSlaveAddress, wEEPRomStartOffset, pwReadData, dwReadLen,
                              pdwNumOutData, dwTimeout);
}
// Two caller variables are handed over, the data buffer and the count. Both must outlive the
// request.
EC_T_DWORD ztReadSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                EC_T_WORD* pwReadData, EC_T_DWORD dwReadLen, EC_T_DWORD* pdwNumOutData,
                                EC_T_DWORD dwTimeout)
{
    return W::ReadSlaveEEPRomReq(dwInstanceID, dwClientId, dwTferId, bFixedAddressing, wSlaveAddress,
                                 wEEPRomStartOffset, pwReadData, dwReadLen, pdwNumOutData, dwTimeout);
}
// There is no output count as in the read call, so success or failure of the write is known from
// the return code alone.
EC_T_DWORD ztWriteSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                              EC_T_WORD wEEPRomStartOffset, EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen,
                              EC_T_DWORD dwTimeout)
{
    return W::WriteSlaveEEPRom(dwInstanceID, bFixedAddressing, wSlaveAddress, wEEPRomStartOffset, pwWriteData,
                               dwWriteLen, dwTimeout);
}
EC_T_DWORD ztWriteSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                 EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_WORD wEEPRomStartOffset,
                                 EC_T_WORD* pwWriteData, EC_T_DWORD dwWriteLen, EC_T_DWORD dwTimeout)
{
    return W::WriteSlaveEEPRomReq(dwInstanceID, dwClientId, dwTferId, bFixedAddressing, wSlaveAddress,
                                  wEEPRomStartOffset, pwWriteData, dwWriteLen, dwTimeout);
}
// Makes the controller take its EEPROM contents again, which is a step separate from
// ztWriteSlaveEEPRom; writing does not trigger it at this level.
EC_T_DWORD ztReloadSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_DWORD dwTimeout)
{
    return W::ReloadSlaveEEPRom(dwInstanceID, bFixedAddressing, wSlaveAddress, dwTimeout);
}
// Acts on the slave controller chip itself; it has the same argument list as ztReloadSlaveEEPRom,
// so the two are easily confused.
EC_T_DWORD ztResetSlaveController(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                  EC_T_DWORD dwTimeout)
{
    return W::ResetSlaveController(dwInstanceID, bFixedAddressing, wSlaveAddress, dwTimeout);
}
// An EtherCAT slave's EEPROM interface belongs to either the master or the slave's local processor
// (PDI). bSlavePDIAccessEnable chooses the side, and bForceAssign is a separate flag directly
// behind it.
EC_T_DWORD ztAssignSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_BOOL bSlavePDIAccessEnable, EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout)
{
    return W::AssignSlaveEEPRom(dwInstanceID, bFixedAddressing, wSlaveAddress, bSlavePDIAccessEnable, bForceAssign,
                                dwTimeout);
}
EC_T_DWORD ztAssignSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                  EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress, EC_T_BOOL bSlavePDIAccessEnable,
                                  EC_T_BOOL bForceAssign, EC_T_DWORD dwTimeout)
{
    return W::AssignSlaveEEPRomReq(dwInstanceID, dwClientId, dwTferId, bFixedAddressing, wSlaveAddress,
                                   bSlavePDIAccessEnable, bForceAssign, dwTimeout);
}
// The query belonging to ztAssignSlaveEEPRom: it reports through the flag whether the local
// processor has the access, and changes nothing in its arguments besides.
EC_T_DWORD ztActiveSlaveEEPRom(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                               EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout)
{
    return W::ActiveSlaveEEPRom(dwInstanceID, bFixedAddressing, wSlaveAddress, pbSlavePDIAccessActive, dwTimeout);
}
EC_T_DWORD ztActiveSlaveEEPRomReq(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTferId,
                                  EC_T_BOOL bFixedAddressing, EC_T_WORD wSlaveAddress,
                                  EC_T_BOOL* pbSlavePDIAccessActive, EC_T_DWORD dwTimeout)
{
    return W::ActiveSlaveEEPRomReq(dwInstanceID, dwClientId, dwTferId, bFixedAddressing, wSlaveAddress,
                                   pbSlavePDIAccessActive, dwTimeout);
}

/* ---- mailbox transfer objects and raw mailbox ---- */

EC_T_MBXTFER* ztMbxTferCreate(EC_T_DWORD dwInstanceID, EC_T_MBXTFER_DESC* pMbxTferDesc)
{
    // Gives back the object itself, so failure can show only as a null pointer. The object is what
    // the Req functions of the mailbox protocols take, and it is given up with ztMbxTferDelete.
    return W::MbxTferCreate(dwInstanceID, pMbxTferDesc);
}
// Aborting and deleting are separate steps; after an abort the object still has to be passed to
// ztMbxTferDelete.
EC_T_DWORD ztMbxTferAbort(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer)
{
    return W::MbxTferAbort(dwInstanceID, pMbxTfer);
}
// Has no return value, so a caller learns of no failure and should simply drop its pointer
// afterwards.
EC_T_VOID ztMbxTferDelete(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer)
{
    W::MbxTferDelete(dwInstanceID, pMbxTfer);
}
// Sets the mode per slave; ztSlaveParallelMbxTfers selects the opposite one for the same slave id.
EC_T_DWORD ztSlaveSerializeMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID)
{
    return W::SlaveSerializeMbxTfers(dwInstanceID, dwSlaveID);
}
EC_T_DWORD ztSlaveParallelMbxTfers(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveID)
{
    return W::SlaveParallelMbxTfers(dwInstanceID, dwSlaveID);
}
// There is no slave argument, so the addressee has to be contained in the command bytes that the
// caller builds.
EC_T_DWORD ztClntSendRawMbx(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd, EC_T_DWORD dwMbxCmdLen,
                            EC_T_DWORD dwTimeout)
{
    return W::ClntSendRawMbx(dwInstanceID, dwClntId, pbyMbxCmd, dwMbxCmdLen, dwTimeout);
}

/* ---- mailbox protocol requests ---- */

EC_T_DWORD ztCoeSdoDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                            EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    // The object is addressed by a 16-bit index and an 8-bit subindex. Timeout and flags are both
    // 32-bit numbers, the timeout first and the flags last.
    return W::CoeSdoDownload(dwInstanceID, dwSlaveId, wObIndex, byObSubIndex, pbyData, dwDataLen, dwTimeout, dwFlags);
}
// Data pointer and length are gone from the arguments: the transfer object carries the buffer, so
// it must be prepared before the call and be kept until the transfer has ended.
EC_T_DWORD ztCoeSdoDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                               EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    return W::CoeSdoDownloadReq(dwInstanceID, pMbxTfer, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags);
}
// dwDataLen is the room in the buffer and *pdwOutDataLen the amount received. With a 64-byte
// buffer and a 4-byte object, only the first 4 bytes count.
EC_T_DWORD ztCoeSdoUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                          EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout,
                          EC_T_DWORD dwFlags)
{
    return W::CoeSdoUpload(dwInstanceID, dwSlaveId, wObIndex, byObSubIndex, pbyData, dwDataLen, pdwOutDataLen,
                           dwTimeout, dwFlags);
}
EC_T_DWORD ztCoeSdoUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                             EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    return W::CoeSdoUploadReq(dwInstanceID, pMbxTfer, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags);
}
// Start of a walk through the object dictionary: the list gives the indexes, ztCoeGetObjectDesc
// describes one index, and ztCoeGetEntryDesc one subindex of it.
EC_T_DWORD ztCoeGetODList(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                          EC_T_COE_ODLIST_TYPE eListType, EC_T_DWORD dwTimeout)
{
    return W::CoeGetODList(dwInstanceID, pMbxTfer, dwSlaveId, eListType, dwTimeout);
}
EC_T_DWORD ztCoeGetObjectDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                              EC_T_DWORD dwTimeout)
{
    return W::CoeGetObjectDesc(dwInstanceID, pMbxTfer, dwSlaveId, wObIndex, dwTimeout);
}
// byValueInfo follows the subindex with the same type. It asks for optional parts of the
// description, so exchanging the two queries another entry.
EC_T_DWORD ztCoeGetEntryDesc(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                             EC_T_BYTE byObSubIndex, EC_T_BYTE byValueInfo, EC_T_DWORD dwTimeout)
{
    return W::CoeGetEntryDesc(dwInstanceID, pMbxTfer, dwSlaveId, wObIndex, byObSubIndex, byValueInfo, dwTimeout);
}
// Upload means from slave to master in EtherCAT. The name length is passed explicitly and nothing
// here measures the string; the password is a 32-bit number, not text.
EC_T_DWORD ztFoeFileUpload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                           EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                           EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return W::FoeFileUpload(dwInstanceID, dwSlaveId, achFileName, dwFileNameLen, pbyData, dwDataLen, pdwOutDataLen,
                            dwPassword, dwTimeout);
}
// The opposite direction, so there is no output length: dwDataLen is the exact amount to send and
// not a capacity.
EC_T_DWORD ztFoeFileDownload(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                             EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwPassword,
                             EC_T_DWORD dwTimeout)
{
    return W::FoeFileDownload(dwInstanceID, dwSlaveId, achFileName, dwFileNameLen, pbyData, dwDataLen, dwPassword,
                              dwTimeout);
}
// Upload and download requests have the same signature; the buffer comes with the transfer object,
// so the direction follows from the function name alone.
EC_T_DWORD ztFoeUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                          const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                          EC_T_DWORD dwTimeout)
{
    return W::FoeUploadReq(dwInstanceID, pMbxTfer, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout);
}
EC_T_DWORD ztFoeDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                            const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                            EC_T_DWORD dwTimeout)
{
    return W::FoeDownloadReq(dwInstanceID, pMbxTfer, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout);
}
// Adds the file size between name length and password. With four 32-bit numbers in a row, leaving
// out or swapping one shifts meanings without a compiler error.
EC_T_DWORD ztFoeSegmentedUploadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                   const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize,
                                   EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return W::FoeSegmentedUploadReq(dwInstanceID, pMbxTfer, dwSlaveId, szFileName, dwFileNameLen, dwFileSize,
                                    dwPassword, dwTimeout);
}
// Takes the total file size up front, since the transfer object's buffer need not hold the whole
// file at once.
EC_T_DWORD ztFoeSegmentedDownloadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                     const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize,
                                     EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return W::FoeSegmentedDownloadReq(dwInstanceID, pMbxTfer, dwSlaveId, szFileName, dwFileNameLen, dwFileSize,
                                      dwPassword, dwTimeout);
}
// Parameters are addressed by drive number and 16-bit IDN. The element flags go in by pointer, so
// the wrapper can hand back changed flags; set them anew before each call.
EC_T_DWORD ztSoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                     EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                     EC_T_DWORD dwTimeout)
{
    return W::SoeRead(dwInstanceID, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, pbyData, dwDataLen, pdwOutDataLen,
                      dwTimeout);
}
EC_T_DWORD ztSoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                        EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    return W::SoeReadReq(dwInstanceID, pMbxTfer, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
}
// Like ztSoeRead without the output length. The flags are again passed by pointer and not by
// value.
EC_T_DWORD ztSoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                      EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    return W::SoeWrite(dwInstanceID, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, pbyData, dwDataLen, dwTimeout);
}
EC_T_DWORD ztSoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                         EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    return W::SoeWriteReq(dwInstanceID, pMbxTfer, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
}
// Names the running command by the same drive, flags and IDN, so the caller has to remember what
// it started. No transfer object is involved.
EC_T_DWORD ztSoeAbortProcCmd(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                             EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    return W::SoeAbortProcCmd(dwInstanceID, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
}
// Provides the net id that the AoE calls below take as poTargetNetId, so it usually comes first.
EC_T_DWORD ztAoeGetSlaveNetId(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId)
{
    return W::AoeGetSlaveNetId(dwInstanceID, dwSlaveId, poAoeNetId);
}
// The length stands before the buffer, the reverse of the CoE and SoE calls. Three results must be
// checked: the return code, *pdwErrorCode and *pdwCmdResult.
EC_T_DWORD ztAoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                     EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                     EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                     EC_T_DWORD dwTimeout)
{
    return W::AoeRead(dwInstanceID, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwDataLen,
                      pbyData, pdwDataOutLen, pdwErrorCode, pdwCmdResult, dwTimeout);
}
// The request form has no buffer, length or result pointers, so everything that comes back has to
// be taken from the transfer object.
EC_T_DWORD ztAoeReadReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                        const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                        EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout)
{
    return W::AoeReadReq(dwInstanceID, pMbxTfer, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset,
                         dwTimeout);
}
EC_T_DWORD ztAoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                      EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                      EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    return W::AoeWrite(dwInstanceID, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwDataLen,
                       pbyData, pdwErrorCode, pdwCmdResult, dwTimeout);
}
EC_T_DWORD ztAoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                         const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup,
                         EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout)
{
    return W::AoeWriteReq(dwInstanceID, pMbxTfer, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset,
                          dwTimeout);
}
// One buffer serves both directions, so it must fit the larger length: reading 4 bytes and writing
// 12 needs 12. The answer lands where the sent data was, so keep a copy if that is still needed.
EC_T_DWORD ztAoeReadWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                          EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                          EC_T_DWORD dwReadDataLen, EC_T_DWORD dwWriteDataLen, EC_T_BYTE* pbyData,
                          EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                          EC_T_DWORD dwTimeout)
{
    return W::AoeReadWrite(dwInstanceID, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset,
                           dwReadDataLen, dwWriteDataLen, pbyData, pdwDataOutLen, pdwErrorCode, pdwCmdResult,
                           dwTimeout);
}
// Port, AoE state and device state are three 16-bit values in a row; a swap among them compiles
// without a warning.
EC_T_DWORD ztAoeWriteControl(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                             EC_T_WORD wTargetPort, EC_T_WORD wAoEState, EC_T_WORD wDeviceState, EC_T_DWORD dwDataLen,
                             EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                             EC_T_DWORD dwTimeout)
{
    return W::AoeWriteControl(dwInstanceID, dwSlaveId, poTargetNetId, wTargetPort, wAoEState, wDeviceState, dwDataLen,
                              pbyData, pdwErrorCode, pdwCmdResult, dwTimeout);
}
// VoE has no index or address besides the slave id, so the layout of the data is a matter between
// application and device.
EC_T_DWORD ztVoeRead(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                     EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout)
{
    return W::VoeRead(dwInstanceID, dwSlaveId, pbyData, dwDataLen, pdwOutDataLen, dwTimeout);
}
EC_T_DWORD ztVoeWrite(EC_T_DWORD dwInstanceID, EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                      EC_T_DWORD dwTimeout)
{
    return W::VoeWrite(dwInstanceID, dwSlaveId, pbyData, dwDataLen, dwTimeout);
}
EC_T_DWORD ztVoeWriteReq(EC_T_DWORD dwInstanceID, EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    return W::VoeWriteReq(dwInstanceID, pMbxTfer, dwSlaveId, dwTimeout);
}
// The same descriptor type is used for registering and unregistering, so the caller keeps
// pLinkDrvDesc until ztEoeUnregisterEndpoint.
EC_T_DWORD ztEoeRegisterEndpoint(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szEoEDrvIdent,
                                 EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    return W::EoeRegisterEndpoint(dwInstanceID, szEoEDrvIdent, pLinkDrvDesc);
}
EC_T_DWORD ztEoeUnregisterEndpoint(EC_T_DWORD dwInstanceID, EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    return W::EoeUnregisterEndpoint(dwInstanceID, pLinkDrvDesc);
}

/* ---- process data ---- */

EC_T_DWORD ztGetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData,
                            EC_T_DWORD dwLength, EC_T_DWORD dwTimeout)
{
    // bOutputData selects the output image when true and the input image when false; the offset
    // counts from the start of the selected image.
    return W::GetProcessData(dwInstanceID, bOutputData, dwOffset, pbyData, dwLength, dwTimeout);
}
// Identical arguments to ztGetProcessData, but pbyData is the source. The flag still selects the
// image, so it does not have to be the output one.
EC_T_DWORD ztSetProcessData(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData,
                            EC_T_DWORD dwLength, EC_T_DWORD dwTimeout)
{
    return W::SetProcessData(dwInstanceID, bOutputData, dwOffset, pbyData, dwLength, dwTimeout);
}
// Offset and length count bits: bit 3 of byte 10 is offset 10 * 8 + 3 = 83.
EC_T_DWORD ztGetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                EC_T_BYTE* pbyDataDst, EC_T_DWORD dwBitLengthDst, EC_T_DWORD dwTimeout)
{
    return W::GetProcessDataBits(dwInstanceID, bOutputData, dwBitOffsetPd, pbyDataDst, dwBitLengthDst, dwTimeout);
}
EC_T_DWORD ztSetProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                EC_T_BYTE* pbyDataSrc, EC_T_DWORD dwBitLengthSrc, EC_T_DWORD dwTimeout)
{
    return W::SetProcessDataBits(dwInstanceID, bOutputData, dwBitOffsetPd, pbyDataSrc, dwBitLengthSrc, dwTimeout);
}
// The length is 16 bits here and stands before the data pointer, while ztSetProcessDataBits has a
// 32-bit length after it. The client id ties the forcing to its owner.
EC_T_DWORD ztForceProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                  EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_BYTE* pbyData,
                                  EC_T_DWORD dwTimeout)
{
    return W::ForceProcessDataBits(dwInstanceID, dwClientId, bOutputData, dwBitOffsetPd, wBitLength, pbyData,
                                   dwTimeout);
}
// Undoes a forcing, so it needs the client id, image, bit offset and length that were used for
// ztForceProcessDataBits.
EC_T_DWORD ztReleaseProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                    EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_DWORD dwTimeout)
{
    return W::ReleaseProcessDataBits(dwInstanceID, dwClientId, bOutputData, dwBitOffsetPd, wBitLength, dwTimeout);
}
// Limited to the given client; bits forced by another client need a call with that client's id.
EC_T_DWORD ztReleaseAllProcessDataBits(EC_T_DWORD dwInstanceID, EC_T_DWORD dwClientId, EC_T_DWORD dwTimeout)
{
    return W::ReleaseAllProcessDataBits(dwInstanceID, dwClientId, dwTimeout);
}

/* ---- process variables ---- */

EC_T_DWORD ztGetSlaveInpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                     EC_T_WORD* pwSlaveInpVarInfoNumOf)
{
    // The count arrives through a 16-bit pointer and the return value is the status. Use it to
    // size the array for ztGetSlaveInpVarInfo.
    return W::GetSlaveInpVarInfoNumOf(dwInstanceID, bFixedAddress, wSlaveAddress, pwSlaveInpVarInfoNumOf);
}
EC_T_DWORD ztGetSlaveOutpVarInfoNumOf(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                      EC_T_WORD* pwSlaveOutpVarInfoNumOf)
{
    return W::GetSlaveOutpVarInfoNumOf(dwInstanceID, bFixedAddress, wSlaveAddress, pwSlaveOutpVarInfoNumOf);
}
// wNumOfVarsToRead must not exceed the entries in the array; *pwReadEntries tells how many were
// filled, and only those are meaningful.
EC_T_DWORD ztGetSlaveInpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                EC_T_WORD* pwReadEntries)
{
    return W::GetSlaveInpVarInfo(dwInstanceID, bFixedAddress, wSlaveAddress, wNumOfVarsToRead, pSlaveProcVarInfoEntries,
                                 pwReadEntries);
}
// The Ex form fills another structure type, so its array cannot be shared with the plain form even
// for the same variables.
EC_T_DWORD ztGetSlaveInpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                  EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                  EC_T_WORD* pwReadEntries)
{
    return W::GetSlaveInpVarInfoEx(dwInstanceID, bFixedAddress, wSlaveAddress, wNumOfVarsToRead,
                                   pSlaveProcVarInfoEntries, pwReadEntries);
}
// Inputs and outputs are listed by separate calls, so a full listing of one slave needs both, each
// with its own count.
EC_T_DWORD ztGetSlaveOutpVarInfo(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                 EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO* pSlaveProcVarInfoEntries,
                                 EC_T_WORD* pwReadEntries)
{
    return W::GetSlaveOutpVarInfo(dwInstanceID, bFixedAddress, wSlaveAddress, wNumOfVarsToRead,
                                  pSlaveProcVarInfoEntries, pwReadEntries);
}
EC_T_DWORD ztGetSlaveOutpVarInfoEx(EC_T_DWORD dwInstanceID, EC_T_BOOL bFixedAddress, EC_T_WORD wSlaveAddress,
                                   EC_T_WORD wNumOfVarsToRead, EC_T_PROCESS_VAR_INFO_EX* pSlaveProcVarInfoEntries,
                                   EC_T_WORD* pwReadEntries)
{
    return W::GetSlaveOutpVarInfoEx(dwInstanceID, bFixedAddress, wSlaveAddress, wNumOfVarsToRead,
                                    pSlaveProcVarInfoEntries, pwReadEntries);
}
// Searches by name without a slave argument, so the name alone has to identify the variable within
// the instance.
EC_T_DWORD ztFindInpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                              EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry)
{
    return W::FindInpVarByName(dwInstanceID, szVariableName, pProcessVarInfoEntry);
}
EC_T_DWORD ztFindInpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry)
{
    return W::FindInpVarByNameEx(dwInstanceID, szVariableName, pProcessVarInfoEntry);
}
// Covers outputs only; if the direction of a variable is unknown, the caller tries the input
// search and then this one.
EC_T_DWORD ztFindOutpVarByName(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                               EC_T_PROCESS_VAR_INFO* pProcessVarInfoEntry)
{
    return W::FindOutpVarByName(dwInstanceID, szVariableName, pProcessVarInfoEntry);
}
EC_T_DWORD ztFindOutpVarByNameEx(EC_T_DWORD dwInstanceID, const EC_T_CHAR* szVariableName,
                                 EC_T_PROCESS_VAR_INFO_EX* pProcessVarInfoEntry)
{
    return W::FindOutpVarByNameEx(dwInstanceID, szVariableName, pProcessVarInfoEntry);
}
EC_T_DWORD ztCoeRxPdoTfer(EC_T_DWORD, EC_T_MBXTFER*, EC_T_DWORD, EC_T_DWORD, EC_T_DWORD)
{
    // Refused without touching the transfer object, which therefore stays with the caller and
    // still has to be deleted.
    return EC_E_NOTSUPPORTED;
}
