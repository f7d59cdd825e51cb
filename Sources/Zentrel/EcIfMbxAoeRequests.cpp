/*
 * AoE request builders: ADS read and write on the application's transfer
 * (Req forms, never waiting), and read, write, read-write and write control
 * on a private transfer around the caller's buffer (blocking forms), which
 * hand back the bytes read and the device's error code and command result.
 */
#include "EcIf.h"

#include "EcError.h"
#include "EcIfMbxBuild.h"
#include "EcLog.h"
#include "EcMbxHeaders.h"

namespace {

// One id for each kind of transfer, shared by the Req and the blocking forms of read and write.
const EC_T_DWORD C_dwCmdIdAoeRead         = 0xF101;
const EC_T_DWORD C_dwCmdIdAoeWrite        = 0xF102;
const EC_T_DWORD C_dwCmdIdAoeReadWrite    = 0xF103;
const EC_T_DWORD C_dwCmdIdAoeWriteControl = 0xF104;
// Command numbers of the ADS protocol, which is why they are not consecutive; they cannot be
// renumbered.
const EC_T_WORD  C_wAoeRead               = 2;
const EC_T_WORD  C_wAoeWrite              = 3;
const EC_T_WORD  C_wAoeWriteControl       = 5;
const EC_T_WORD  C_wAoeReadWrite          = 9;

/* the transfer's AoE command addressed to the device: net id and port */
EcMailboxCmd* PrepareAoeCommand(EC_T_MBXTFERP* pTferP, EC_T_MBXTFER_TYPE eType, EC_T_DWORD dwCmdId,
                                EC_T_WORD wMbxCmdType, EC_T_WORD wAoeCmdId, const EC_T_AOE_NETID* poTargetNetId,
                                EC_T_WORD wTargetPort)
{
    // The generic preparation comes first and returns the command whose AoE fields are then filled
    // in. Index group, offset or states are left to the callers.
    EcMailboxCmd* pCmd = PrepareCommand(pTferP, eType, dwCmdId, wMbxCmdType, ETHERCAT_MBOX_TYPE_ADS, 0);
    pCmd->wAoeCmdId    = wAoeCmdId;
    // The destination's size sets the length of the copy. The pointer is not checked here; each
    // public call refuses a null net id beforehand.
    memcpy(pCmd->oTargetNetId, poTargetNetId->aby, sizeof(pCmd->oTargetNetId));
    pCmd->wTargetPort = wTargetPort;
    return pCmd;
}

/* a read or write of an index group and offset */
EcMailboxCmd* PrepareAoeAccess(EC_T_MBXTFERP* pTferP, EC_T_BOOL bRead, const EC_T_AOE_NETID* poTargetNetId,
                               EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset)
{
    // The direction decides four things together: transfer type, command id, upload or download,
    // and the AoE command number. They have to match, so they are chosen in one place.
    EcMailboxCmd* pCmd =
        bRead ? PrepareAoeCommand(pTferP, eMbxTferType_AOE_READ, C_dwCmdIdAoeRead, EC_MAILBOX_CMD_UPLOAD, C_wAoeRead,
                                  poTargetNetId, wTargetPort)
              : PrepareAoeCommand(pTferP, eMbxTferType_AOE_WRITE, C_dwCmdIdAoeWrite, EC_MAILBOX_CMD_DOWNLOAD,
                                  C_wAoeWrite, poTargetNetId, wTargetPort);
    pCmd->dwIndexGroup  = dwIndexGroup;
    pCmd->dwIndexOffset = dwIndexOffset;
    return pCmd;
}

} // namespace

// Common part of AoeReadReq and AoeWriteReq. The transfer belongs to the application, and every
// check is made before the command in it is prepared, so a refused call leaves an earlier command
// there as it was.
EC_T_DWORD CQuorInterface::AoeAccessReq(EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bRead, EC_T_DWORD dwSlaveId,
                                        const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                        EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout)
{
    if ((pMbxTfer == EC_NULL) || (poTargetNetId == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    /* the data goes to or comes from the transfer's buffer: never beyond it */
    const EC_T_DWORD dwRes = CheckTransferLengths(bRead ? "ecatAoeReadReq" : "ecatAoeWriteReq", pMbxTfer);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The public transfer is the MbxTfer part of an EC_T_MBXTFERP. The cast therefore holds only
    // for transfers that were created as the larger type, not for an EC_T_MBXTFER that the
    // application declares itself.
    EC_T_MBXTFERP* pTferP = (EC_T_MBXTFERP*)pMbxTfer;
    PrepareAoeAccess(pTferP, bRead, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset);
    // EC_FALSE starts the transfer without waiting for it: a good result means that it was
    // accepted, not that the device has answered. AoeRun passes EC_TRUE and waits.
    return MbxTfer(pTferP, dwSlaveId, dwTimeout, EC_FALSE);
}

EC_T_DWORD CQuorInterface::AoeReadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                      EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                      EC_T_DWORD dwTimeout)
{
    return AoeAccessReq(pMbxTfer, EC_TRUE, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset,
                        dwTimeout);
}

EC_T_DWORD CQuorInterface::AoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                       const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                       EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwTimeout)
{
    return AoeAccessReq(pMbxTfer, EC_FALSE, dwSlaveId, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset,
                        dwTimeout);
}

// Runs a prepared private transfer to its end and unpacks the answer for all the blocking forms.
// pdwDataOutLen may be null, as it is for write and write control; the other two pointers must be
// valid.
EC_T_DWORD CQuorInterface::AoeRun(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout,
                                  EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult)
{
    EC_T_DWORD dwRes = MbxTfer(pTferP, dwSlaveId, dwTimeout, EC_TRUE);
    // Two results are merged: the call can succeed while the transfer itself ended with an error,
    // and that error then becomes the return value.
    if (dwRes == EC_E_NOERROR) {
        dwRes = pTferP->MbxTfer.dwErrorCode;
    }
    // The length is capped at the buffer size: if the transfer reports 20 bytes for a buffer of
    // 16, the caller gets 16. After an error it is 0, so the buffer's content is not taken for
    // read data. The device's error code and command result are handed out in either case.
    if (pdwDataOutLen != EC_NULL) {
        *pdwDataOutLen = (dwRes == EC_E_NOERROR)
                             ? EC_MIN(pTferP->MbxTfer.MbxTferDesc.dwMaxDataLen, pTferP->MbxTfer.dwDataLen)
                             : 0;
    }
    *pdwErrorCode = pTferP->MbxTfer.MbxData.AoE_Response.dwErrorCode;
    *pdwCmdResult = pTferP->MbxTfer.MbxData.AoE_Response.dwCmdResult;
    return dwRes;
}

EC_T_DWORD CQuorInterface::AoeRead(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                   EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                                   EC_T_BYTE* pbyData, EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode,
                                   EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    // EC_NOWAIT is refused because the transfer lives on this function's stack and must be
    // finished before the return. When a parameter is refused, none of the output values is
    // written.
    if ((dwDataLen == 0) || (dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pbyData == EC_NULL) ||
        (pdwDataOutLen == EC_NULL) || (pdwErrorCode == EC_NULL) || (pdwCmdResult == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    // The transfer works directly on the caller's buffer, with dwDataLen as its capacity; that is
    // the limit AoeRun applies to the reported length.
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    PrepareAoeAccess(&oTferP, EC_TRUE, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset);
    return AoeRun(&oTferP, dwSlaveId, dwTimeout, pdwDataOutLen, pdwErrorCode, pdwCmdResult);
}

EC_T_DWORD CQuorInterface::AoeWrite(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId, EC_T_WORD wTargetPort,
                                    EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset, EC_T_DWORD dwDataLen,
                                    EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                    EC_T_DWORD dwTimeout)
{
    // A write without data is refused here, whereas AoeWriteControl accepts one.
    if ((dwDataLen == 0) || (dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pbyData == EC_NULL) ||
        (pdwErrorCode == EC_NULL) || (pdwCmdResult == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    PrepareAoeAccess(&oTferP, EC_FALSE, poTargetNetId, wTargetPort, dwIndexGroup, dwIndexOffset);
    // No length is handed back for a write, hence the null pointer; AoeRun skips that output.
    return AoeRun(&oTferP, dwSlaveId, dwTimeout, EC_NULL, pdwErrorCode, pdwCmdResult);
}

EC_T_DWORD CQuorInterface::AoeReadWrite(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                        EC_T_WORD wTargetPort, EC_T_DWORD dwIndexGroup, EC_T_DWORD dwIndexOffset,
                                        EC_T_DWORD dwReadDataLen, EC_T_DWORD dwWriteDataLen, EC_T_BYTE* pbyData,
                                        EC_T_DWORD* pdwDataOutLen, EC_T_DWORD* pdwErrorCode, EC_T_DWORD* pdwCmdResult,
                                        EC_T_DWORD dwTimeout)
{
    // Only the read length has to be above 0; a write length of 0 is let through.
    if ((dwReadDataLen == 0) || (dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pbyData == EC_NULL) ||
        (pdwDataOutLen == EC_NULL) || (pdwErrorCode == EC_NULL) || (pdwCmdResult == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    /* one buffer: the data to write in, the data read out */
    EC_T_MBXTFERP oTferP;
    // pbyData must have room for the larger of the two lengths. Writing 4 bytes and reading 12
    // gives a capacity of 12 and a data length of 4, which is set separately below.
    InitPrivateTransfer(&oTferP, pbyData, EC_MAX(dwReadDataLen, dwWriteDataLen));
    oTferP.MbxTfer.dwDataLen = dwWriteDataLen;
    EcMailboxCmd* pCmd = PrepareAoeCommand(&oTferP, eMbxTferType_AOE_READWRITE, C_dwCmdIdAoeReadWrite,
                                           EC_MAILBOX_CMD_UPLOAD, C_wAoeReadWrite, poTargetNetId, wTargetPort);
    pCmd->dwIndexGroup    = dwIndexGroup;
    pCmd->dwIndexOffset   = dwIndexOffset;
    // The read length needs a field of its own, because dwDataLen holds the number of bytes to
    // write when the transfer starts.
    pCmd->dwAoeReadLength = dwReadDataLen;
    return AoeRun(&oTferP, dwSlaveId, dwTimeout, pdwDataOutLen, pdwErrorCode, pdwCmdResult);
}

EC_T_DWORD CQuorInterface::AoeWriteControl(EC_T_DWORD dwSlaveId, const EC_T_AOE_NETID* poTargetNetId,
                                           EC_T_WORD wTargetPort, EC_T_WORD wAoEState, EC_T_WORD wDeviceState,
                                           EC_T_DWORD dwDataLen, EC_T_BYTE* pbyData, EC_T_DWORD* pdwErrorCode,
                                           EC_T_DWORD* pdwCmdResult, EC_T_DWORD dwTimeout)
{
    // The data is optional: a null buffer is accepted as long as the length is 0, and only a
    // length without a buffer is refused.
    if ((dwTimeout == EC_NOWAIT) || (poTargetNetId == EC_NULL) || (pdwErrorCode == EC_NULL) ||
        (pdwCmdResult == EC_NULL) || ((pbyData == EC_NULL) && (dwDataLen != 0))) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    EcMailboxCmd* pCmd = PrepareAoeCommand(&oTferP, eMbxTferType_AOE_WRITECONTROL, C_dwCmdIdAoeWriteControl,
                                           EC_MAILBOX_CMD_UPLOAD, C_wAoeWriteControl, poTargetNetId, wTargetPort);
    // The two requested states take the place of the index group and offset that the other AoE
    // commands carry.
    pCmd->wAoEState    = wAoEState;
    pCmd->wDeviceState = wDeviceState;
    return AoeRun(&oTferP, dwSlaveId, dwTimeout, EC_NULL, pdwErrorCode, pdwCmdResult);
}
