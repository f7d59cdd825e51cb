/*
 * Request builders of the mailbox protocols whose clients the master does not
 * have yet (SoE, AoE): each checks its arguments as it will once its client
 * lands, then answers EC_E_NOTSUPPORTED. Nothing is queued and a caller's
 * transfer is left as it was.
 */
#include "EcIf.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMbxHeaders.h"

namespace {

const EC_T_DWORD C_dwSoeMaxDriveNo = 7;

} // namespace

EC_T_DWORD CQuorInterface::CheckSoeParms(const EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, const EC_T_DWORD* pdwOutDataLen,
                                         EC_T_BOOL bOutDataLen, EC_T_BYTE byDriveNo, const EC_T_BYTE* pbyElementFlags,
                                         EC_T_DWORD dwTimeout)
{
    if (dwTimeout == EC_NOWAIT) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidSoeTransferParms: dwTimeout = EC_NOWAIT is invalid!\n");
        return EC_E_INVALIDPARM;
    }
    if ((pbyData == EC_NULL) && (dwDataLen == 0)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "IsValidSoeTransferParms: pbyData = NULL and dwDataLen = NULL is invalid!\n");
        return EC_E_INVALIDPARM;
    }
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
    if (*pbyElementFlags == 0) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "IsValidSoeTransferParms: *pbyElementFlags = 0 (not addressing anything) is invalid!\n");
        return EC_E_SOE_ERRORCODE_NO_ELEM_ADR;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::SoeReqChecked(EC_T_MBXTFER* pMbxTfer, EC_T_BYTE byDriveNo, const EC_T_BYTE* pbyElementFlags,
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
    return (dwRes != EC_E_NOERROR) ? dwRes : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::SoeReadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                      EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wIDN);
    return SoeReqChecked(pMbxTfer, byDriveNo, pbyElementFlags, dwTimeout);
}

EC_T_DWORD CQuorInterface::SoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo,
                                       EC_T_BYTE* pbyElementFlags, EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wIDN);
    return SoeReqChecked(pMbxTfer, byDriveNo, pbyElementFlags, dwTimeout);
}

EC_T_DWORD CQuorInterface::SoeRead(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                                   EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                   EC_T_DWORD* pdwOutDataLen, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wIDN);
    const EC_T_DWORD dwRes =
        CheckSoeParms(pbyData, dwDataLen, pdwOutDataLen, EC_TRUE, byDriveNo, pbyElementFlags, dwTimeout);
    return (dwRes != EC_E_NOERROR) ? dwRes : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::SoeWrite(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                                    EC_T_WORD wIDN, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wIDN);
    const EC_T_DWORD dwRes =
        CheckSoeParms(pbyData, dwDataLen, EC_NULL, EC_FALSE, byDriveNo, pbyElementFlags, dwTimeout);
    return (dwRes != EC_E_NOERROR) ? dwRes : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::SoeAbortProcCmd(EC_T_DWORD dwSlaveId, EC_T_BYTE byDriveNo, EC_T_BYTE* pbyElementFlags,
                                           EC_T_WORD wIDN, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(byDriveNo);
    EC_UNREFPARM(pbyElementFlags);
    EC_UNREFPARM(wIDN);
    return (dwTimeout == EC_NOWAIT) ? EC_E_INVALIDPARM : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::AoeReadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                      EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                      EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wTargetPort);
    EC_UNREFPARM(dwIndexGroup);
    EC_UNREFPARM(dwIndexOffset);
    EC_UNREFPARM(dwTimeout);
    return ((pMbxTfer == EC_NULL) || (poTargetNetId == EC_NULL)) ? EC_E_INVALIDPARM : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::AoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                       const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                       EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout)
{
    return AoeReadReq(pMbxTfer, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwTimeout);
}

EC_T_DWORD CQuorInterface::AoeRead(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                   EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                                   EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode,
                                   EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wTargetPort);
    EC_UNREFPARM(dwIndexGroup);
    EC_UNREFPARM(dwIndexOffset);
    if ((dwDataLen == 0) || (dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pbyData == EC_NULL) ||
        (pdwDataOutLen == EC_NULL) || (pdwErrorCode == EC_NULL) || (pdwCmdResult == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::AoeWrite(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                    EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                                    EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                    EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wTargetPort);
    EC_UNREFPARM(dwIndexGroup);
    EC_UNREFPARM(dwIndexOffset);
    if ((dwDataLen == 0) || (dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pbyData == EC_NULL) ||
        (pdwErrorCode == EC_NULL) || (pdwCmdResult == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::AoeReadWrite(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                        EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                        EC_T_DWORD dwReadDataLen, EC_T_DWORD dwWriteDataLen, EC_T_BYTE* pbyData,
                                        EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                        EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwWriteDataLen);
    return AoeRead(dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset, dwReadDataLen, pbyData,
                   pdwDataOutLen, pdwErrorCode, pdwCmdResult, dwTimeout);
}

EC_T_DWORD CQuorInterface::AoeWriteControl(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                           EC_T_WORD wTargetPort, EC_T_WORD wAoEState, EC_T_WORD wDeviceState,
                                           EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode,
                                           EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(wTargetPort);
    EC_UNREFPARM(wAoEState);
    EC_UNREFPARM(wDeviceState);
    EC_UNREFPARM(dwDataLen);
    EC_UNREFPARM(pbyData);
    if ((dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pdwErrorCode == EC_NULL) ||
        (pdwCmdResult == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOTSUPPORTED;
}
