/*
 * SoE request builders: IDN reads and writes on the application's transfer
 * (Req forms, never waiting) or on a private transfer around the caller's
 * buffer (blocking forms), and the abort of a procedure command. On
 * completion the caller's element-flags byte receives the flags the drive
 * answered with.
 */
#include "EcIf.h"

#include "EcError.h"
#include "EcIfMbxBuild.h"
#include "EcLog.h"
#include "EcMbxHeaders.h"

namespace {

// Drive numbers run from 0 to 7: CheckSoeParms lets 7 through and refuses 8 with
// EC_E_SOE_ERRORCODE_INVL_DRIVE_NO.
const EC_T_DWORD C_dwSoeMaxDriveNo       = 7;
// SoeTfer compares the command id with this value alone to pick the direction, so a new read-like
// id would be sent as a write unless that comparison is extended too.
const EC_T_DWORD C_dwCmdIdSoeRead        = 0xF501;
const EC_T_DWORD C_dwCmdIdSoeWrite       = 0xF503;
const EC_T_DWORD C_dwCmdIdSoeWriteNoData = 0xF505;
const EC_T_WORD  C_wSoeSubTypeRead       = 1;
const EC_T_WORD  C_wSoeSubTypeWrite      = 3;

} // namespace

// The tests run in a fixed order and the first that fails decides the code returned, so a call
// with several bad arguments reports just one of them. Nothing is queued or changed here, which
// lets callers return the result directly.
EC_T_DWORD CQuorInterface::CheckSoeParms(const EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, const EC_T_DWORD* pdwOutDataLen,
                                         EC_T_BOOL bOutDataLen, EC_T_BYTE byDriveNo, const EC_T_BYTE* pbyElementFlags,
                                         EC_T_DWORD dwTimeout)
{
    if (dwTimeout == EC_NOWAIT) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParms: dwTimeout = EC_NOWAIT is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    // A null pointer with length 0 is refused here on its own, because the buffer test below is
    // about a length that has no buffer. A non-null pointer with length 0 gets past this test.
    if ((pbyData == EC_NULL) && (dwDataLen == 0)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "IsValidSoeTransferParms: pbyData = NULL and dwDataLen = NULL is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    if (IsBufferMissing(pbyData, dwDataLen)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParms: pbyData = NULL is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    // SoeRead passes EC_TRUE because it writes through the pointer at its end; the request and
    // write forms have no output length and pass EC_NULL with EC_FALSE.
    if (bOutDataLen && (pdwOutDataLen == EC_NULL)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParms: pdwOutDataLen = NULL is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    if (byDriveNo > C_dwSoeMaxDriveNo) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParms: bad DriveNo (%d)!\n", (int)byDriveNo);
        return EC_E_SOE_ERRORCODE_INVL_DRIVE_NO;
    }
    if (pbyElementFlags == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParms: pbyElementFlags = NULL is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    // The byte is input as well as output: it must name at least one element before the call, and
    // a finished transfer overwrites it. A caller that reuses the byte for another request
    // therefore has to set it again. The null test above must stay ahead of this dereference.
    if (*pbyElementFlags == 0) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "IsValidSoeTransferParms: *pbyElementFlags = 0 (not addressing anything) is invalid!\n");
        return EC_E_SOE_ERRORCODE_NO_ELEM_ADR;
    }
    return EC_E_NOERROR;
}

// Common last step of the request, blocking and abort forms: it fills the command inside the
// transfer and hands it to MbxTfer. Parameters are not tested here, so each caller does its own
// checks first.
EC_T_DWORD CQuorInterface::SoeTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwCmdId, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                   EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout, EC_T_BOOL bWait)
{
    // Everything but the read id counts as a write, so the abort's C_dwCmdIdSoeWriteNoData also
    // gets the download direction and the write subtype.
    const EC_T_BOOL bRead = (dwCmdId == C_dwCmdIdSoeRead) ? EC_TRUE : EC_FALSE;
    EcMailboxCmd*   pCmd =
        PrepareCommand(pTferP, bRead ? eMbxTferType_SOE_READREQUEST : eMbxTferType_SOE_WRITEREQUEST, dwCmdId,
                       bRead ? EC_MAILBOX_CMD_UPLOAD : EC_MAILBOX_CMD_DOWNLOAD, ETHERCAT_MBOX_TYPE_SOE,
                       bRead ? C_wSoeSubTypeRead : C_wSoeSubTypeWrite);
    pCmd->byDriveNo       = byDriveNo;
    // Only the address is kept, and UnpackReply writes through it on completion. For the
    // non-waiting forms the byte must therefore outlive the call that started the transfer.
    pCmd->pbyElementFlags = pbyElementFlags;
    pCmd->wIDN            = wIDN;
    return MbxTfer(pTferP, dwSlaveId, dwTimeout, bWait);
}

// The checks go from the transfer pointer to its lengths to the SoE arguments, since each later
// step reads fields through the pointer. EC_NOWAIT is refused even though this path never waits:
// the timeout limits the queued command, not the call.
EC_T_DWORD CQuorInterface::SoeReqChecked(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwCmdId, EC_T_DWORD dwSlaveId,
                                         EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN,
                                         EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParmsNonBlocking: pMbxTfer = NULL is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwRes = CheckTransferLengths("IsValidSoeTransferParmsNonBlocking", pMbxTfer);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes = CheckSoeParms(pMbxTfer->pbyMbxTferData, pMbxTfer->dwDataLen, EC_NULL, EC_FALSE, byDriveNo,
                          pbyElementFlags, dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The cast works because the public transfer is the first member of EC_T_MBXTFERP, so the
    // pointer must come from MbxTferCreate and not from a bare EC_T_MBXTFER.
    return SoeTfer((EC_T_MBXTFERP*)pMbxTfer, dwCmdId, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout, EC_FALSE);
}

// The return value tells whether the request was started; the drive's answer shows up later in the
// transfer's status, error code and data.
EC_T_DWORD CQuorInterface::SoeReadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                      EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    return SoeReqChecked(pMbxTfer, C_dwCmdIdSoeRead, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
}

EC_T_DWORD CQuorInterface::SoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                       EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    return SoeReqChecked(pMbxTfer, C_dwCmdIdSoeWrite, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout);
}

// If the parameter check fails, *pdwOutDataLen is left as it was. After that point it is always
// written: a length on success or on a full buffer, and 0 on other errors.
EC_T_DWORD CQuorInterface::SoeRead(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                                   EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                   EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout)
{
    EC_T_DWORD dwRes =
        CheckSoeParms(pbyData, dwDataLen, pdwOutDataLen, EC_TRUE, byDriveNo, pbyElementFlags, dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The transfer lives in this stack frame while the queued command points back to it through
    // pvContext, so it has to be run with bWait set to EC_TRUE.
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    dwRes = SoeTfer(&oTferP, C_dwCmdIdSoeRead, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout, EC_TRUE);
    // An error from running the transfer takes precedence; the error recorded on completion is
    // looked at only when the run itself succeeded.
    if (dwRes == EC_E_NOERROR) {
        dwRes = oTferP.MbxTfer.dwErrorCode;
    }
    /* a full buffer holds what fitted of the value */
    const EC_T_BOOL bDelivered =
        ((dwRes == EC_E_NOERROR) || (dwRes == EC_E_SOE_ERRORCODE_BUFFER_FULL)) ? EC_TRUE : EC_FALSE;
    *pdwOutDataLen = bDelivered ? EC_MIN(dwDataLen, oTferP.MbxTfer.dwDataLen) : 0;
    // The reported length never exceeds the caller's buffer: with dwDataLen 4 and a transfer
    // length of 10, the caller gets 4.
    return dwRes;
}

// A successful write changes the caller's flags byte as well, because UnpackReply handles it alike
// for reads and writes.
EC_T_DWORD CQuorInterface::SoeWrite(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                                    EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    EC_T_DWORD dwRes = CheckSoeParms(pbyData, dwDataLen, EC_NULL, EC_FALSE, byDriveNo, pbyElementFlags, dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    dwRes = SoeTfer(&oTferP, C_dwCmdIdSoeWrite, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout, EC_TRUE);
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}

// Sends a write command that carries no data. CheckSoeParms is not used because it refuses the
// null buffer with length 0 that this command needs.
EC_T_DWORD CQuorInterface::SoeAbortProcCmd(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                                           EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    // The transfer below is run blocking on a local object, so a call that does not wait has no
    // meaning here.
    if (dwTimeout == EC_NOWAIT) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, EC_NULL, 0);
    const EC_T_DWORD dwRes =
        SoeTfer(&oTferP, C_dwCmdIdSoeWriteNoData, dwSlaveId, byDriveNo, pbyElementFlags, wIDN, dwTimeout, EC_TRUE);
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}
