/*
 * Io-control dispatcher: the entry, the table of codes with the sizes of their
 * input and output records, and the rules every code shares. A failed check
 * changes nothing and reports no output bytes.
 */
#include "EcIfIoControl.h"

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

/* an input the code can do without: with no parameter block at all, or also with a block without input */
const EC_T_DWORD C_dwInOptionalWithoutBlock  = 0x1;
// A flag bit, or-ed with the other ones in dwFlags. It covers only a block whose pbyInBuf is NULL;
// an input buffer that is present must still hold dwInSize bytes.
const EC_T_DWORD C_dwInOptionalWithoutBuffer = 0x2;
/* refused as not supported, before any other check, while cable redundancy is not configured */
const EC_T_DWORD C_dwNeedsCableRed = 0x4;

// One row per code. IoControl checks the sizes before it calls pfnFamily, so a family function may
// read dwInSize bytes of its input and write dwOutSize bytes of its output without asking for the
// buffer sizes, which it is not given.
typedef struct
{
    EC_T_DWORD         dwCode;
    EC_T_DWORD         dwInSize;  /* minimum input bytes; 0: no input */
    EC_T_DWORD         dwOutSize; /* minimum output room; 0: no output */
    // Or-ed C_dw... bits. 0 means that a stated input is mandatory and the code does not depend on
    // cable redundancy.
    EC_T_DWORD         dwFlags;
    /* NULL: the code's subsystem is not built yet, the call is refused as not supported after its checks */
    EC_PF_IOCTL_FAMILY pfnFamily;
} T_IOCTL_DESC;

// The size of an EC_T_DWORD, not of an EC_T_WORD: a row whose input is a 16-bit value has to spell
// out sizeof(EC_T_WORD). Rows with 4 * C_dwWord take four such values in a row.
const EC_T_DWORD C_dwWord = (EC_T_DWORD)sizeof(EC_T_DWORD);
/* slave id (32) and a 16-bit value */
const EC_T_DWORD C_dwSlaveIdAndWord = 6;

// A code without a row is refused as not supported, so a new code needs a row here as well as its
// handling in the named family function. Rows with both sizes 0 accept a call without any
// parameter block. The sizes are minima: a larger buffer passes, a smaller one is refused before
// the family function runs.
const T_IOCTL_DESC C_aIoctls[] = {
    {EC_IOCTL_REGISTERCLIENT, sizeof(EC_T_REGISTERPARMS), sizeof(EC_T_REGISTERRESULTS), 0, EcIoctlMaster},
    {EC_IOCTL_UNREGISTERCLIENT, C_dwWord, 0, 0, EcIoctlMaster},
    {EC_IOCTL_ISLINK_CONNECTED, 0, C_dwWord, 0, EcIoctlMaster},
    {EC_IOCTL_SET_FRAME_RESPONSE_ERROR_NOTIFY_MASK, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_LINKLAYER_DBG_MSG, sizeof(EC_T_LINKLAYER_DBG_MSG_DESC), 0, 0, EcIoctlMaster},
    {EC_IOCTL_RESET_SLAVE, C_dwWord, 0, 0, EcIoctlMaster},
    {EC_IOCTL_SLAVE_LINKMESSAGES, sizeof(EC_T_SLAVE_LINKMSG_DESC), 0, 0, EcIoctlMaster},
    {EC_IOCTL_GET_CYCLIC_CONFIG_INFO, C_dwWord, sizeof(EC_T_CYC_CONFIG_DESC), 0, EcIoctlMaster},
    {EC_IOCTL_GET_LINKLAYER_MODE, 0, sizeof(EC_T_LINKLAYER_MODE_DESC), 0, EcIoctlMaster},
    {EC_IOCTL_IS_SLAVETOSLAVE_COMM_CONFIGURED, 0, C_dwWord, 0, EcIoctlMaster},
    {EC_IOCTL_INITIATE_UPDATE_ALL_SLAVE_STATE, 0, 0, 0, EcIoctlMaster},
    {EC_IOCTL_ADD_BRD_SYNC_WINDOW_MONITORING, 0, 0, 0, EcIoctlFeature},
    {EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, C_dwWord, 0, C_dwInOptionalWithoutBlock, EcIoctlFeature},
    {EC_IOCTL_REGISTER_CYCFRAME_RX_CB, sizeof(EC_T_CYCFRAME_RX_CBDESC), 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_PD_OFFSET_COMPAT_MODE, 0, 0, 0, EcIoctlFeature},
    {EC_IOCTL_IS_MAIN_LINK_CONNECTED, 0, C_dwWord, 0, EcIoctlMaster},
    {EC_IOCTL_IS_RED_LINK_CONNECTED, 0, C_dwWord, C_dwNeedsCableRed, EcIoctlMaster},
    {EC_IOCTL_ADD_COE_INITCMD, sizeof(EC_T_ADD_COE_INITCMD_DESC), 0, 0, EcIoctlMaster},
    {EC_IOCTL_GET_PDMEMORYSIZE, 0, sizeof(EC_T_MEMREQ_DESC), 0, EcIoctlMaster},
    {EC_IOCTL_REGISTER_PDMEMORYPROVIDER, sizeof(EC_T_MEMPROV_DESC), 0, 0, EcIoctlMaster},
    {EC_IOCTL_FORCE_BROADCAST_DESTINATION, 0, 0, 0, EcIoctlMaster},
    {EC_IOCTL_SET_SLVSTAT_PERIOD, C_dwWord, 0, 0, EcIoctlMaster},
    {EC_IOCTL_FORCE_SLVSTAT_COLLECTION, 0, 0, 0, EcIoctlMaster},
    {EC_IOCTL_GET_SLVSTATISTICS, C_dwWord, sizeof(EC_T_SLVSTATISTICS_DESC), 0, EcIoctlMaster},
    {EC_IOCTL_CLR_SLVSTATISTICS, 0, 0, 0, EcIoctlMaster},
    {EC_IOCTL_SET_MBX_RETRYACCESS_COUNT, C_dwSlaveIdAndWord, 0, 0, EcIoctlMaster},
    {EC_IOCTL_SET_MBX_RETRYACCESS_PERIOD, C_dwSlaveIdAndWord, 0, 0, EcIoctlMaster},
    {EC_IOCTL_ALL_SLAVES_MUST_REACH_MASTER_STATE, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_MASTEROD_SET_VALUE, sizeof(EC_T_MASTEROD_OBJECT_PARMS), 0, 0, EcIoctlMaster},
    {EC_IOCTL_SET_CYCFRAME_LAYOUT, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_NOTIFICATION_ENABLED, sizeof(EC_T_SET_NOTIFICATION_ENABLED_PARMS), 0, 0, EcIoctlMaster},
    {EC_IOCTL_GET_NOTIFICATION_ENABLED, sizeof(EC_T_GET_NOTIFICATION_ENABLED_PARMS), C_dwWord, 0, EcIoctlMaster},
    {EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS, sizeof(EC_T_MASTERDEFAULTTIMEOUTS_DESC), 0,
     C_dwInOptionalWithoutBlock | C_dwInOptionalWithoutBuffer, EcIoctlMaster},
    {EC_IOCTL_SET_COPYINFO_IN_SENDCYCFRAMES, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_BUS_CYCLE_TIME, C_dwWord, 0, 0, EcIoctlMaster},
    {EC_IOCTL_ADDITIONAL_VARIABLES_FOR_SPECIFIC_DATA_TYPES, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_GENENI_ASSIGN_EEPROM_BACK_TO_ECAT, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_AUTO_ACK_AL_STATUS_ERROR_ENABLED, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_CLEAR_MASTER_INFO_COUNTERS, sizeof(EC_T_CLEAR_MASTER_INFO_COUNTERS_PARMS), 0, 0, EcIoctlMaster},
    {EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_ADJUST_CYCFRAMES_AFTER_SLAVES_STATE_CHANGE, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_GET_SLVSTAT_PERIOD, 0, C_dwWord, 0, EcIoctlMaster},
    {EC_IOCTL_SET_EOE_DEFFERED_SWITCHING_ENABLED, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_NEW_BUSSLAVES_TO_INIT, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO, C_dwWord, 0, 0, EcIoctlFeature},

    {EC_IOCTL_REG_DC_SLV_SYNC_NTFY, 0, 0, 0, EcIoctlClocks},
    {EC_IOCTL_UNREG_DC_SLV_SYNC_NTFY, 0, 0, 0, EcIoctlClocks},
    {EC_IOCTL_DC_SLV_SYNC_STATUS_GET, 0, sizeof(EC_T_DC_SYNC_NTFY_DESC), 0, EcIoctlClocks},
    {EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_SET, C_dwWord, 0, 0, EcIoctlClocks},
    {EC_IOCTL_DC_SLV_SYNC_DEVLIMIT_GET, 0, C_dwWord, 0, EcIoctlClocks},
    {EC_IOCTL_DC_SHIFT_SYSTIME, sizeof(EC_T_DC_SHIFTSYSTIME_DESC), 0, 0, EcIoctlClocks},
    {EC_IOCTL_DC_SETSYNCSTARTOFFSET, sizeof(EC_T_DC_STARTCYCSAFETY_DESC), 0, 0, EcIoctlClocks},
    {EC_IOCTL_DC_FIRST_DC_SLV_AS_REF_CLOCK, C_dwWord, 0, 0, EcIoctlFeature},

    {EC_IOCTL_SB_RESTART, 0, 0, 0, EcIoctlBus},
    {EC_IOCTL_SB_STATUS_GET, 0, sizeof(EC_T_SB_STATUS_NTFY_DESC), 0, EcIoctlBus},
    {EC_IOCTL_SB_SET_BUSCNF_VERIFY, C_dwWord, 0, 0, EcIoctlBus},
    {EC_IOCTL_SB_SET_BUSCNF_VERIFY_PROP, sizeof(EC_T_SCANBUS_PROP_DESC), 0, 0, EcIoctlBus},
    {EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO, sizeof(EC_T_WORD), sizeof(EC_T_SB_SLAVEINFO_DESC), 0, EcIoctlBus},
    {EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EEP, sizeof(EC_T_SB_SLAVEINFO_EEP_REQ_DESC),
     sizeof(EC_T_SB_SLAVEINFO_EEP_RES_DESC), 0, EcIoctlBus},
    {EC_IOCTL_SB_ENABLE, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX, sizeof(EC_T_SB_SLAVEINFO_REQ_DESC), sizeof(EC_T_SB_SLAVEINFO_RES_DESC), 0,
     EcIoctlBus},
    {EC_IOCTL_SLV_ALIAS_ENABLE, 0, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_BUSCNF_READ_PROP, sizeof(EC_T_SCANBUS_PROP_DESC), 0, 0, EcIoctlBus},
    {EC_IOCTL_SB_SET_TOPOLOGY_CHANGED_DELAY, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_ERROR_ON_CROSSED_LINES, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_TOPOLOGY_CHANGE_AUTO_MODE, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_ACCEPT_TOPOLOGY_CHANGE, 0, 0, 0, EcIoctlBus},
    {EC_IOCTL_SB_NOTIFY_UNEXPECTED_BUS_SLAVES, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_RED_ENHANCED_LINE_CROSSED_DETECTION_ENABLED, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_NOTIFY_NOT_CONNECTED_PORT_A, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED, C_dwWord, 0, 0, EcIoctlFeature},
    {EC_IOCTL_SB_GET_BUS_SLAVE_PORTS_INFO, C_dwWord, sizeof(EC_T_BUS_SLAVE_PORTS_INFO), 0, EcIoctlBus},
    {EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK, C_dwWord, 0, 0, EcIoctlFeature},

    {EC_IOCTL_HC_SETMODE, C_dwWord, 0, 0, EcIoctlBus},
    {EC_IOCTL_HC_GETMODE, 0, C_dwWord, 0, EcIoctlBus},
    {EC_IOCTL_HC_CONFIGURETIMEOUTS, sizeof(EC_T_HC_CONFIGURETIMEOUTS_DESC), 0, 0, EcIoctlBus},

    {EC_IOCTL_DCM_REGISTER_TIMESTAMP, sizeof(EC_T_REGISTER_TSPARMS), sizeof(EC_T_REGISTER_TSRESULTS), 0, EcIoctlClocks},
    {EC_IOCTL_DCM_UNREGISTER_TIMESTAMP, 0, 0, 0, EcIoctlClocks},
    {EC_IOCTL_DCM_REGISTER_STARTSO_CALLBACK, sizeof(EC_T_DC_SYNCSO_REGDESC), 0, 0, EcIoctlClocks},
    {EC_IOCTL_DCM_GET_LOG, 0, sizeof(EC_T_DCM_LOG), 0, EcIoctlClocks},

    {EC_IOCTL_SET_FRAME_LOSS_SIMULATION, 4 * C_dwWord, 0, 0, EcIoctlTest},
    {EC_IOCTL_SET_RXFRAME_LOSS_SIMULATION, 4 * C_dwWord, 0, 0, EcIoctlTest},
    {EC_IOCTL_SET_TXFRAME_LOSS_SIMULATION, 4 * C_dwWord, 0, 0, EcIoctlTest},
    {EC_IOCTL_GET_FAST_CONTEXT, 0, sizeof(EC_T_FAST_MASTER_DESC), 0, EcIoctlTest},
};

// Linear search, so the order of the rows does not matter as long as each code stands once; of two
// rows with the same code only the first would be found. The result points into the constant table
// and stays valid.
const T_IOCTL_DESC* FindIoctl(EC_T_DWORD dwCode)
{
    for (const T_IOCTL_DESC& oDesc : C_aIoctls) {
        if (oDesc.dwCode == dwCode) {
            return &oDesc;
        }
    }
    return EC_NULL;
}

/* the link io-control range a code falls in: the base, or 0 when it is in neither */
EC_T_DWORD LinkIoctlRange(EC_T_DWORD dwCode)
{
    // Clearing the offset bits leaves the base. For example, EC_IOCTL_LINKLAYER_RED plus 5 gives
    // EC_IOCTL_LINKLAYER_RED here, and ForwardToLink later passes on the 5.
    const EC_T_DWORD dwBase = dwCode & ~EC_IOCTL_LINKLAYER_CODE_MASK;
    // A bare base with offset 0 carries no link request, so it does not count as part of the range
    // and goes on to the table search like an ordinary code.
    if (((dwBase == EC_IOCTL_LINKLAYER_MAIN) || (dwBase == EC_IOCTL_LINKLAYER_RED)) &&
        ((dwCode & EC_IOCTL_LINKLAYER_CODE_MASK) != 0)) {
        return dwBase;
    }
    return 0;
}

/* the request to a link device's own io-control with the code's low 24 bits and the caller's block */
EC_T_DWORD ForwardToLink(CEcDeviceBase* poDevice, EC_T_DWORD dwCode, const EC_T_IOCTLPARMS* pParms)
{
    // The device pointer is NULL when that port has no device, as for the redundancy port of an
    // instance without one. The caller then gets the same answer as for an unknown code.
    if (poDevice == EC_NULL) {
        return EC_E_NOTSUPPORTED;
    }
    // A missing block is passed on as NULL rather than as a block of empty fields, so the link
    // device can tell the two apart.
    if (pParms == EC_NULL) {
        return poDevice->LinkIoctl(dwCode & EC_IOCTL_LINKLAYER_CODE_MASK, EC_NULL);
    }
    // The link device has its own parameter type, so the fields are copied one by one, but the
    // buffers remain the caller's and no data is moved. pdwNumOutData is handed over too: the link
    // device reports its output bytes straight to the caller. The table's size checks do not apply
    // on this path.
    EC_T_LINK_IOCTLPARMS oLinkParms;
    oLinkParms.pbyInBuf      = pParms->pbyInBuf;
    oLinkParms.dwInBufSize   = pParms->dwInBufSize;
    oLinkParms.pbyOutBuf     = pParms->pbyOutBuf;
    oLinkParms.dwOutBufSize  = pParms->dwOutBufSize;
    oLinkParms.pdwNumOutData = pParms->pdwNumOutData;
    return poDevice->LinkIoctl(dwCode & EC_IOCTL_LINKLAYER_CODE_MASK, &oLinkParms);
}

/* the input the code gets (NULL: none), or FALSE when a required buffer is missing or too small */
EC_T_BOOL CheckBuffers(const T_IOCTL_DESC& oDesc, const EC_T_IOCTLPARMS* pParms, const EC_T_BYTE** ppbyIn)
{
    *ppbyIn = EC_NULL;
    // With dwInSize 0 any input the caller supplies is ignored and the family function gets NULL.
    if (oDesc.dwInSize != 0) {
        // The two flags are judged separately. EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE has only the
        // first: a NULL block is accepted, a block with a NULL input is refused.
        // EC_IOCTL_SET_MASTER_DEFAULT_TIMEOUTS has both and accepts either. In the accepted cases
        // the input stays NULL, which the family function must expect.
        const EC_T_BOOL bOptional =
            ((pParms == EC_NULL) && ((oDesc.dwFlags & C_dwInOptionalWithoutBlock) != 0)) ||
            ((pParms != EC_NULL) && (pParms->pbyInBuf == EC_NULL) && ((oDesc.dwFlags & C_dwInOptionalWithoutBuffer) != 0));
        if (!bOptional) {
            // EC_IOCTL_SET_MBX_RETRYACCESS_COUNT needs 6 bytes, for instance: a dwInBufSize of 4
            // fails here, 6 or 8 passes.
            if ((pParms == EC_NULL) || (pParms->pbyInBuf == EC_NULL) || (pParms->dwInBufSize < oDesc.dwInSize)) {
                return EC_FALSE;
            }
            *ppbyIn = pParms->pbyInBuf;
        }
    }
    // Output has no optional form: a code that returns data always needs a block with enough room.
    // When this check fails the input pointer may already be set, so the caller must go by the
    // return value alone.
    if ((oDesc.dwOutSize != 0) &&
        ((pParms == EC_NULL) || (pParms->pbyOutBuf == EC_NULL) || (pParms->dwOutBufSize < oDesc.dwOutSize))) {
        return EC_FALSE;
    }
    return EC_TRUE;
}

} // namespace

// Answers from the stored initialisation parameters, and FALSE while none are stored. This is a
// separate condition from the one behind C_dwNeedsCableRed, which asks the device through
// IsRedConfigured.
EC_T_BOOL EcIoctlMasterRedEnabled(const CQuorInterface& oIf)
{
    const EC_T_INIT_MASTER_PARMS* pParms = oIf.m_oVelEcatDesc.pInitMasterParms;
    return ((pParms != EC_NULL) && pParms->MasterRedParms.bEnabled) ? EC_TRUE : EC_FALSE;
}

// Takes no lock itself; GetMasterInterface is what hands out an instance with its lock held. Link
// codes are split off first, then the table decides on support, buffers and family function, in
// that order.
EC_T_DWORD CQuorInterface::IoControl(EC_T_DWORD dwCode, EC_T_IOCTLPARMS* pParms)
{
    // Cleared before anything can return, so that each refusal below, including the early ones for
    // link codes, leaves a count of 0 instead of the caller's old value.
    if ((EC_NULL != pParms) && (EC_NULL != pParms->pdwNumOutData)) {
        *pParms->pdwNumOutData = 0;
    }
    const EC_T_DWORD dwLinkRange = LinkIoctlRange(dwCode);
    if (dwLinkRange == EC_IOCTL_LINKLAYER_MAIN) {
        return ForwardToLink(m_oVelEcatDesc.poEcDevice, dwCode, pParms);
    }
    if (dwLinkRange == EC_IOCTL_LINKLAYER_RED) {
        return ForwardToLink(m_oVelEcatDesc.poEcRedDevice, dwCode, pParms);
    }

    const T_IOCTL_DESC* pDesc = FindIoctl(dwCode);
    const EC_T_BYTE*    pbyIn = EC_NULL;
    // Stays the answer in three cases: the code has no row, it needs cable redundancy that is not
    // configured, or its row has no family function.
    EC_T_DWORD          dwRes = EC_E_NOTSUPPORTED;
    const EC_T_BOOL     bSupported =
        (pDesc != EC_NULL) &&
        (((pDesc->dwFlags & C_dwNeedsCableRed) == 0) || m_oVelEcatDesc.poEcDevice->IsRedConfigured());
    // Support is settled before the buffers are looked at. EC_IOCTL_IS_RED_LINK_CONNECTED with a
    // NULL block gives EC_E_NOTSUPPORTED without cable redundancy and EC_E_INVALIDPARM with it.
    if (bSupported && !CheckBuffers(*pDesc, pParms, &pbyIn)) {
        dwRes = EC_E_INVALIDPARM;
    } else if (bSupported && (pDesc->pfnFamily != EC_NULL)) {
        // For a row with dwOutSize 0 the output pointer is passed on unchecked and may be NULL, so
        // such a code must not write through it.
        CEcIoctlCall oCall(dwCode, pbyIn, (pParms != EC_NULL) ? pParms->pbyOutBuf : EC_NULL);
        dwRes = pDesc->pfnFamily(*this, oCall);
        // The count is taken over only on success; after a failed family function the 0 stored at
        // the start stands, even if the call object has already counted some output.
        if ((dwRes == EC_E_NOERROR) && (pParms != EC_NULL) && (pParms->pdwNumOutData != EC_NULL)) {
            *pParms->pdwNumOutData = oCall.NumOut();
        }
    }
    // Refused calls are logged as well as executed ones, while link codes have returned before
    // this point and leave no line here.
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s: %s (0x%08X)\n", EcIoControlText(dwCode), EcErrorText(dwRes),
              (unsigned)dwRes);
    return dwRes;
}
