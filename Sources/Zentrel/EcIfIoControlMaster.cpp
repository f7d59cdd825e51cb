/*
 * Io-control dispatcher: the general codes (clients, links, slaves, process
 * data, statistics, notifications, timeouts and the master object
 * dictionary).
 */
#include "EcIfIoControl.h"

#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcMbSlave.h"
#include "EcSdoServ.h"

namespace {

/* an order's time-out that never elapses */
const EC_T_DWORD C_dwNoOrderTimeout = 0xFFFFFFFF;
/* the order time-out in ms per µs of bus cycle, times 1000 */
const EC_T_UINT64 C_qwOrderTimeoutPerCycleUs = 15000;

// A device counts as connected when it exists, its stored link status is OK and sending is
// enabled. The null test comes first, so the query for the redundant link may pass the pointer of
// a device that was never set up.
EC_T_BOOL IsDeviceConnected(const CEcDeviceBase* poDevice)
{
    return ((poDevice != EC_NULL) && (poDevice->GetLinkStatusStored() == eLinkStatus_OK) && poDevice->IsSendEnabled())
               ? EC_TRUE
               : EC_FALSE;
}

// Size of one process data image; ProcessDataCode passes selector 1 for the outputs and 0 for the
// inputs.
EC_T_DWORD ImageSize(CEcDevice* poDevice, EC_T_DWORD dwSelector)
{
    /* no image before the configuration is applied */
    const EC_T_INT nSize = poDevice->ProcessDataSize(dwSelector);
    // The size is signed, so the test must come before the cast: -1 would otherwise turn into
    // 4294967295 instead of 0.
    return (nSize > 0) ? (EC_T_DWORD)nSize : 0;
}

// Switches link messages for one slave, or for all configured slaves when the record carries
// EC_INVALID_SLAVE_ID.
EC_T_DWORD SetSlaveLinkMessages(CQuorInterface& oIf, const EC_T_SLAVE_LINKMSG_DESC& oDesc)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    if (!poMaster->m_bConfigured) {
        return EC_E_INVALIDSTATE;
    }
    if (oDesc.dwSlaveId != CQuorInterface::EC_INVALID_SLAVE_ID) {
        EC_T_DWORD dwRes  = EC_E_NOERROR;
        // dwRes starts as success and is handed to the lookup, so one return serves both outcomes:
        // a slave found and set, or the lookup's own status.
        CEcSlave*  pSlave = oIf.ConfiguredSlave(oDesc.dwSlaveId, &dwRes);
        if (pSlave != EC_NULL) {
            pSlave->m_bEnableLinkMessages = oDesc.bEnableLogging;
        }
        return dwRes;
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < poMaster->m_nCfgSlaveCount; dwIdx++) {
        // Entries of the slave array may be empty; they are passed over and do not fail the call.
        if (poMaster->m_ppEcSlave[dwIdx] != EC_NULL) {
            poMaster->m_ppEcSlave[dwIdx]->m_bEnableLinkMessages = oDesc.bEnableLogging;
        }
    }
    return EC_E_NOERROR;
}

/* io-controls 47 and 48: a configured slave's mailbox access retries; a slave without a mailbox has none to set */
EC_T_DWORD SetMbxRetryAccess(CQuorInterface& oIf, const CEcIoctlCall& oCall)
{
    EC_T_DWORD dwRes  = EC_E_NOERROR;
    // The input is the slave id in the first word, followed directly by the new value as an
    // EC_T_WORD.
    CEcSlave*  pSlave = oIf.ConfiguredSlave(oCall.InWord(), &dwRes);
    if (pSlave == EC_NULL) {
        return dwRes;
    }
    // Must stay ahead of the static_cast below, which checks nothing at run time: the mailbox
    // members may be touched only on a slave that has a mailbox.
    if (!pSlave->HasMailBox()) {
        return EC_E_NO_MBX_SUPPORT;
    }
    CEcMbSlave*     pMbSlave = static_cast<CEcMbSlave*>(pSlave);
    const EC_T_WORD wValue   = oCall.In<EC_T_WORD>(sizeof(EC_T_DWORD));
    // Both codes share the path up to here; only the member that takes the value differs.
    if (oCall.Code() == EC_IOCTL_SET_MBX_RETRYACCESS_COUNT) {
        pMbSlave->m_wRetryAccessCount = wValue;
    } else {
        pMbSlave->m_wRetryAccessPeriod = wValue;
    }
    return EC_E_NOERROR;
}

// Adds CoE init commands to one configured slave and installs the callback that goes with them.
EC_T_DWORD AddCoeInitCmds(CQuorInterface& oIf, const EC_T_ADD_COE_INITCMD_DESC& oDesc)
{
    EC_T_DWORD dwRes  = EC_E_NOERROR;
    CEcSlave*  pSlave = oIf.ConfiguredSlave(oDesc.dwSlaveId, &dwRes);
    if (pSlave == EC_NULL) {
        // Any failed lookup is reported as EC_E_NOTFOUND, whatever dwRes holds, while
        // SetMbxRetryAccess passes the lookup's status on.
        return EC_E_NOTFOUND;
    }
    CZentrel* poMaster                        = oIf.m_oVelEcatDesc.poMaster;
    // The callback and its parameter belong to the master, not to the slave, so there is one pair
    // for all slaves and each call that gets this far replaces it.
    poMaster->m_pfnSlaveCoeInitCmdCallback    = oDesc.pfnCallback;
    poMaster->m_pvSlaveCoeInitCmdCallbackParm = oDesc.pvCallbackParm;
    return pSlave->AddCoeInitCmds(oDesc.pbCoeInitCmds, oDesc.wCount);
}

/* io-controls 53 and 54 on the master's own mask (client id 0) or a client's */
EC_T_DWORD SetNotificationEnabled(CQuorInterface& oIf, const EC_T_SET_NOTIFICATION_ENABLED_PARMS& oParms)
{
    // A result of 0 means that the notification code has no mask bit, so there is nothing to
    // switch and the call is refused before either mask is touched.
    const EC_T_DWORD dwBits = EcNotificationMaskBit(oParms.dwCode);
    if (dwBits == 0) {
        return EC_E_NOTSUPPORTED;
    }
    if (oParms.dwClientId == 0) {
        // The master's mask is changed in place through this pointer; a client's mask is reached
        // only by its id, through ChangeClientNotificationMask.
        EC_T_DWORD* pdwMask = &oIf.m_oVelEcatDesc.poMaster->m_FeatureField.dwNotificationMask;
        return EcNotificationMaskChange(*pdwMask, dwBits, oParms.dwEnabled, pdwMask);
    }
    const EC_T_DWORD dwRes = oIf.ChangeClientNotificationMask(oParms.dwClientId, dwBits, oParms.dwEnabled);
    // Only the unknown client is logged; every status goes back to the caller unchanged.
    if (dwRes == EC_E_NOTFOUND) {
        EC_LOGMSG(&oIf.m_oLogParms, EC_LOG_LEVEL_ERROR, "EC_IOCTL_SET_NOTIFICATION_ENABLED: Invalid client ID %d\n",
                  (int)oParms.dwClientId);
    }
    return dwRes;
}

// Tells whether a notification is enabled in the master's mask or, with a client id other than 0,
// in that client's.
EC_T_DWORD GetNotificationEnabled(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    const EC_T_GET_NOTIFICATION_ENABLED_PARMS oParms = oCall.In<EC_T_GET_NOTIFICATION_ENABLED_PARMS>();
    const EC_T_DWORD dwBits = EcNotificationMaskBit(oParms.dwCode);
    if (dwBits == 0) {
        return EC_E_NOTSUPPORTED;
    }
    // Starts with the master's mask, which is the answer for client id 0. For other ids the lookup
    // below replaces it or the call fails.
    EC_T_DWORD dwMask = oIf.m_oVelEcatDesc.poMaster->m_FeatureField.dwNotificationMask;
    // The id is tested first, so no client is looked up for id 0. Any failed lookup becomes
    // EC_E_INVALIDPARM.
    if ((oParms.dwClientId != 0) && (oIf.GetClientNotificationMask(oParms.dwClientId, &dwMask) != EC_E_NOERROR)) {
        return EC_E_INVALIDPARM;
    }
    oCall.Out<EC_T_BOOL>(((dwMask & dwBits) != 0) ? EC_TRUE : EC_FALSE);
    return EC_E_NOERROR;
}

// Sets the bus cycle and brings the values derived from it into line: the order time-out and the
// retry of acyclic commands. A cycle of 0 is refused before anything is changed.
EC_T_DWORD SetBusCycleTime(CQuorInterface& oIf, EC_T_DWORD dwCycleUs)
{
    if (dwCycleUs == 0) {
        return EC_E_INVALIDPARM;
    }
    EC_T_VELECATDESC* pDesc = &oIf.m_oVelEcatDesc;
    pDesc->pInitMasterParms->dwBusCycleTimeUsec = dwCycleUs;
    /* in 64 bits: a cycle of a quarter second or more would wrap the product */
    const EC_T_UINT64 qwTimeout = (EC_T_UINT64)dwCycleUs * C_qwOrderTimeoutPerCycleUs / 1000;
    // A cycle of 1000 µs gives 1000 * 15000 / 1000 = 15000 ms. A cycle of 300000000 µs would give
    // 4500000000, which no longer fits 32 bits and is held at 0xFFFFFFFF, the value that elsewhere
    // stands for no time-out.
    pDesc->dwOrderTimeout       = (qwTimeout > 0xFFFFFFFFu) ? 0xFFFFFFFFu : (EC_T_DWORD)qwTimeout;
    // Has to follow the store of the new cycle time, because it is given the same init parameters
    // and would otherwise see the old cycle.
    pDesc->poMaster->CalculateAcycCmdRetry(pDesc->pInitMasterParms);
    return EC_E_NOERROR;
}

// Registers a client from the callback and caller data in the record. The results are cleared
// beforehand and copied out only on success, so a failed registration reports no output.
EC_T_DWORD RegisterClient(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    const EC_T_REGISTERPARMS oParms = oCall.In<EC_T_REGISTERPARMS>();
    EC_T_REGISTERRESULTS     oResults;
    memset(&oResults, 0, sizeof(oResults));
    return oCall.OutOnSuccess(oIf.RegisterClient(oParms.pfnNotify, oParms.pCallerData, &oResults), oResults);
}

EC_T_DWORD LogDbgMsg(CQuorInterface& oIf, const EC_T_LINKLAYER_DBG_MSG_DESC& oDesc)
{
    /* the text is the caller's data, never a format */
    if (oDesc.szMsg == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Logged through "%s", so percent signs in the text are printed as they are. The text must end
    // with a zero character, since its length is not passed.
    EC_LOGMSG(&oIf.m_oLogParms, EC_LOG_LEVEL_INFO, "%s", oDesc.szMsg);
    return EC_E_NOERROR;
}

// Answers the four link queries; the default is the link mode of both devices.
EC_T_DWORD LinkQuery(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    const EC_T_VELECATDESC* pDesc = &oIf.m_oVelEcatDesc;
    switch (oCall.Code()) {
    case EC_IOCTL_ISLINK_CONNECTED:
        oCall.Out<EC_T_BOOL>(oIf.IsAnyLinkUsable());
        break;
    case EC_IOCTL_IS_MAIN_LINK_CONNECTED:
        oCall.Out<EC_T_BOOL>(IsDeviceConnected(pDesc->poEcDevice));
        break;
    case EC_IOCTL_IS_RED_LINK_CONNECTED:
        oCall.Out<EC_T_BOOL>(IsDeviceConnected(pDesc->poEcRedDevice));
        break;
    default: {
        EC_T_LINKLAYER_MODE_DESC oMode;
        oMode.eLinkMode    = pDesc->poEcDevice->GetLinkModeStored();
        // Without a redundant device its mode is reported as EcLinkMode_UNDEFINED and the call
        // still succeeds. The main device is used without a test and has to exist.
        oMode.eLinkModeRed = (pDesc->poEcRedDevice != EC_NULL) ? pDesc->poEcRedDevice->GetLinkModeStored()
                                                               : EcLinkMode_UNDEFINED;
        oCall.Out(oMode);
        break;
    }
    }
    return EC_E_NOERROR;
}

// Reports the image sizes or takes over a memory provider. The sizes are 0 while there is no
// image, and this is not an error.
EC_T_DWORD ProcessDataCode(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    if (oCall.Code() == EC_IOCTL_GET_PDMEMORYSIZE) {
        EC_T_MEMREQ_DESC oSizes;
        oSizes.dwPDOutSize = ImageSize(oIf.m_oVelEcatDesc.poEcDevice, 1);
        oSizes.dwPDInSize  = ImageSize(oIf.m_oVelEcatDesc.poEcDevice, 0);
        oCall.Out(oSizes);
        return EC_E_NOERROR;
    }
    const EC_T_MEMPROV_DESC oProvider = oCall.In<EC_T_MEMPROV_DESC>();
    return poMaster->SetPDMemProvider(&oProvider);
}

// Takes the codes that EcIoctlMaster does not list, mainly slave statistics, with clearing the
// master's counters as the default.
EC_T_DWORD StatisticsCode(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    switch (oCall.Code()) {
    case EC_IOCTL_SET_SLVSTAT_PERIOD:
        return poMaster->SetSlaveStatisticsPeriod(oCall.InWord());
    case EC_IOCTL_FORCE_SLVSTAT_COLLECTION:
        // Only raises a request flag; the call returns without having collected anything.
        poMaster->m_bSlaveStatisticsRequested = EC_TRUE;
        return EC_E_NOERROR;
    case EC_IOCTL_GET_SLVSTATISTICS: {
        EC_T_SLVSTATISTICS_DESC oStatistics;
        memset(&oStatistics, 0, sizeof(oStatistics));
        return oCall.OutOnSuccess(oIf.GetSlaveStatistics(oCall.InWord(), &oStatistics), oStatistics);
    }
    case EC_IOCTL_CLR_SLVSTATISTICS:
        // No slave is named in the input; the id passed is the one SetSlaveLinkMessages takes as
        // all slaves.
        return poMaster->ClearSlaveStatistics(CQuorInterface::EC_INVALID_SLAVE_ID);
    case EC_IOCTL_GET_SLVSTAT_PERIOD:
        oCall.Out(poMaster->m_dwSlaveStatisticsPeriod);
        return EC_E_NOERROR;
    default: {
        // End of the chain for the general codes: one that has a case neither in EcIoctlMaster nor
        // above would clear counters here, so a new code needs its own case.
        const EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS oParms = oCall.In<EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS>();
        poMaster->m_pSDOService->ClearBusDiagnosisCounters(oParms.dwClearBusDiagnosisCounters);
        poMaster->ClearMailboxStatisticsCounters(oParms.qwMailboxStatisticsClearCounters);
        return EC_E_NOERROR;
    }
    }
}

// Writes a value to the master's object dictionary. Only the record was copied from the input;
// pbyData still points to the caller's memory, which must hold dwLength bytes during the call.
EC_T_DWORD SetMasterOdValue(CQuorInterface& oIf, const EC_T_MASTEROD_OBJECT_PARMS& oParms)
{
    return oIf.m_oVelEcatDesc.poMaster->m_pSDOService->Write(oParms.wIndex, oParms.bySubindex, oParms.dwLength, EC_NULL,
                                                              (EC_T_WORD*)oParms.pbyData, EC_FALSE, EC_TRUE);
}

EC_T_DWORD SetDefaultTimeouts(CQuorInterface& oIf, const CEcIoctlCall& oCall)
{
    // The input is optional for this code and In copies from the buffer without a null test, so
    // this check must come first. No input is passed on as EC_NULL.
    if (!oCall.HasInput()) {
        return oIf.m_oVelEcatDesc.poMaster->SetDefaultTimeouts(EC_NULL);
    }
    EC_T_MASTERDEFAULTTIMEOUTS_DESC oDesc = oCall.In<EC_T_MASTERDEFAULTTIMEOUTS_DESC>();
    return oIf.m_oVelEcatDesc.poMaster->SetDefaultTimeouts(&oDesc);
}

} // namespace

// Entry for the general codes. Short answers are given in place, larger ones in the helpers above,
// and the default leads to StatisticsCode. The master must exist before the call.
EC_T_DWORD EcIoctlMaster(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    switch (oCall.Code()) {
    case EC_IOCTL_REGISTERCLIENT:
        return RegisterClient(oIf, oCall);
    case EC_IOCTL_UNREGISTERCLIENT:
        return oIf.UnregisterClient(oCall.InWord());
    case EC_IOCTL_ISLINK_CONNECTED:
    case EC_IOCTL_IS_MAIN_LINK_CONNECTED:
    case EC_IOCTL_IS_RED_LINK_CONNECTED:
    case EC_IOCTL_GET_LINKLAYER_MODE:
        return LinkQuery(oIf, oCall);
    case EC_IOCTL_LINKLAYER_DBG_MSG:
        return LogDbgMsg(oIf, oCall.In<EC_T_LINKLAYER_DBG_MSG_DESC>());
    case EC_IOCTL_RESET_SLAVE:
        return poMaster->ResetSlaveById(oCall.InWord());
    case EC_IOCTL_SLAVE_LINKMESSAGES:
        return SetSlaveLinkMessages(oIf, oCall.In<EC_T_SLAVE_LINKMSG_DESC>());
    case EC_IOCTL_GET_CYCLIC_CONFIG_INFO: {
        EC_T_CYC_CONFIG_DESC oConfig;
        memset(&oConfig, 0, sizeof(oConfig));
        return oCall.OutOnSuccess(poMaster->GetMasterCycConfig(oCall.InWord(), &oConfig), oConfig);
    }
    case EC_IOCTL_IS_SLAVETOSLAVE_COMM_CONFIGURED:
        oCall.Out<EC_T_BOOL>(poMaster->IsSlaveToSlaveCommConfigured());
        return EC_E_NOERROR;
    case EC_IOCTL_INITIATE_UPDATE_ALL_SLAVE_STATE:
        // No order pointer is asked for, so unlike a bus-scan order this one is not remembered,
        // and the status covers only the adding of the order.
        return oIf.McSmOrderAdd(eMcSmOrderType_REQ_ALSTATUS_REFRESH, EC_NULL, EC_TRUE, C_dwNoOrderTimeout,
                                eEcatState_UNKNOWN, eEcatMcSmState_UNKNOWN, EC_NULL);
    case EC_IOCTL_ADD_COE_INITCMD:
        return AddCoeInitCmds(oIf, oCall.In<EC_T_ADD_COE_INITCMD_DESC>());
    case EC_IOCTL_GET_PDMEMORYSIZE:
    case EC_IOCTL_REGISTER_PDMEMORYPROVIDER:
        return ProcessDataCode(oIf, oCall);
    case EC_IOCTL_FORCE_BROADCAST_DESTINATION:
        // Accepted without any effect; the input is not read.
        return EC_E_NOERROR;
    case EC_IOCTL_SET_MBX_RETRYACCESS_COUNT:
    case EC_IOCTL_SET_MBX_RETRYACCESS_PERIOD:
        return SetMbxRetryAccess(oIf, oCall);
    case EC_IOCTL_MASTEROD_SET_VALUE:
        return SetMasterOdValue(oIf, oCall.In<EC_T_MASTEROD_OBJECT_PARMS>());
    case EC_IOCTL_SET_NOTIFICATION_ENABLED:
        return SetNotificationEnabled(oIf, oCall.In<EC_T_SET_NOTIFICATION_ENABLED_PARMS>());
    case EC_IOCTL_GET_NOTIFICATION_ENABLED:
        return GetNotificationEnabled(oIf, oCall);
    case EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS:
        return SetDefaultTimeouts(oIf, oCall);
    case EC_IOCTL_SET_BUS_CYCLE_TIME:
        return SetBusCycleTime(oIf, oCall.InWord());
    default:
        return StatisticsCode(oIf, oCall);
    }
}
