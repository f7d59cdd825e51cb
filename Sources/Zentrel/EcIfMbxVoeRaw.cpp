/*
 * Request builders of VoE writes and of the raw mailbox. A VoE write carries
 * the application's VoE header and data as they are; a raw mailbox is a
 * whole message whose header names the station it is for (0: the master's
 * own mailbox), and whose answer reaches the client as a transfer of its
 * own.
 */
#include "EcIf.h"

#include "EcBusSlave.h"
#include "EcError.h"
#include "EcIfMbxBuild.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcMbxHeaders.h"

EC_T_DWORD CQuorInterface::VoeWriteTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout,
                                        EC_T_BOOL bWait)
{
    PrepareCommand(pTferP, eMbxTferType_VOE_MBX_WRITE, EC_MAILBOX_CMDID_VOE_WRITE, EC_MAILBOX_CMD_DOWNLOAD,
                   ETHERCAT_MBOX_TYPE_VOE, 0);
    return MbxTfer(pTferP, dwSlaveId, dwTimeout, bWait);
}

EC_T_DWORD CQuorInterface::VoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    /* an empty VoE mailbox carries not even its header */
    if ((pMbxTfer == EC_NULL) || (pMbxTfer->dwDataLen == 0)) {
        return EC_E_INVALIDPARM;
    }
    /* the length sent must lie within the buffer given */
    const EC_T_DWORD dwRes = CheckTransferLengths("ecatVoeWriteReq", pMbxTfer);
    return (dwRes != EC_E_NOERROR) ? dwRes : VoeWriteTfer((EC_T_MBXTFERP*)pMbxTfer, dwSlaveId, dwTimeout, EC_FALSE);
}

EC_T_DWORD CQuorInterface::VoeWrite(EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    /* an empty VoE mailbox carries not even its header */
    if ((pbyData == EC_NULL) || (dwDataLen == 0) || (dwTimeout == EC_NOWAIT)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    const EC_T_DWORD dwRes = VoeWriteTfer(&oTferP, dwSlaveId, dwTimeout, EC_TRUE);
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}

EC_T_DWORD CQuorInterface::RawMbxTarget(EC_T_WORD wStation, EC_T_DWORD* pdwSlaveId)
{
    if (wStation == 0) {
        *pdwSlaveId = EC_MASTER_SLAVE_ID;
        return EC_E_NOERROR;
    }
    const CEcBusSlave* pBusSlave = BusSlaveAt(EC_TRUE, wStation);
    const CEcSlave*    pSlave    = (pBusSlave == EC_NULL) ? EC_NULL : pBusSlave->m_pCfgSlave;
    if (pSlave == EC_NULL) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    if (!pSlave->HasMailBox()) {
        return EC_E_NO_MBX_SUPPORT;
    }
    *pdwSlaveId = pSlave->m_dwSlaveId;
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::SendRawMbx(EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd, EC_T_DWORD dwMbxCmdLen,
                                      EC_T_DWORD dwTimeout)
{
    if (dwTimeout == EC_NOWAIT) {
        return EC_E_INVALIDPARM;
    }
    if ((pbyMbxCmd == EC_NULL) || (dwMbxCmdLen < ETHERCAT_MBOX_HEADER_LEN)) {
        return EC_E_INVALIDSIZE;
    }
    /* the header's own length must lie within the bytes given */
    const ETHERCAT_MBOX_HEADER* pMbx     = EcMbxHdrAt(pbyMbxCmd);
    const EC_T_DWORD            dwMsgLen = (EC_T_DWORD)EcMbxHdrGetLength(pMbx) + ETHERCAT_MBOX_HEADER_LEN;
    if (dwMsgLen > dwMbxCmdLen) {
        return EC_E_INVALIDSIZE;
    }
    EC_T_DWORD dwSlaveId = 0;
    EC_T_DWORD dwRes     = RawMbxTarget(EcMbxHdrGetAddress(pMbx), &dwSlaveId);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MBXTFERP oTferP;
    /* the message is sent; the rest of the buffer takes an answer of the master's own mailbox */
    InitPrivateTransfer(&oTferP, pbyMbxCmd, dwMbxCmdLen);
    oTferP.MbxTfer.dwDataLen = dwMsgLen;
    oTferP.MbxTfer.dwClntId  = dwClntId;
    PrepareCommand(&oTferP, eMbxTferType_RAWMBX, EC_MAILBOX_CMDID_RAW, EC_MAILBOX_CMD_UPLOAD, 0, 0);
    dwRes = MbxTfer(&oTferP, dwSlaveId, dwTimeout, EC_TRUE);
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}
