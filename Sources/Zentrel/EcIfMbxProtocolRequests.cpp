/*
 * Request builders of the mailbox protocols whose clients the master does not
 * have yet (VoE, raw mailbox): each checks its arguments as it
 * will once its client lands, then answers EC_E_NOTSUPPORTED. Nothing is
 * queued and a caller's transfer is left as it was.
 */
#include "EcIf.h"

#include "EcError.h"
#include "EcLog.h"
#include "EcMbxHeaders.h"

EC_T_DWORD CQuorInterface::VoeWriteReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(dwTimeout);
    return (pMbxTfer == EC_NULL) ? EC_E_INVALIDPARM : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::VoeWrite(EC_T_DWORD dwSlaveId, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwSlaveId);
    EC_UNREFPARM(dwDataLen);
    return ((pbyData == EC_NULL) || (dwTimeout == EC_NOWAIT)) ? EC_E_INVALIDPARM : EC_E_NOTSUPPORTED;
}

EC_T_DWORD CQuorInterface::SendRawMbx(EC_T_DWORD dwClntId, EC_T_BYTE* pbyMbxCmd, EC_T_DWORD dwMbxCmdLen,
                                      EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwClntId);
    if (dwTimeout == EC_NOWAIT) {
        return EC_E_INVALIDPARM;
    }
    if ((pbyMbxCmd == EC_NULL) || (dwMbxCmdLen < ETHERCAT_MBOX_HEADER_LEN)) {
        return EC_E_INVALIDSIZE;
    }
    /* the header's own length must lie within the bytes given */
    const EC_T_DWORD dwMsgLen = (EC_T_DWORD)(pbyMbxCmd[0] | (pbyMbxCmd[1] << 8)) + ETHERCAT_MBOX_HEADER_LEN;
    if (dwMsgLen > dwMbxCmdLen) {
        return EC_E_INVALIDSIZE;
    }
    return EC_E_NOTSUPPORTED;
}
