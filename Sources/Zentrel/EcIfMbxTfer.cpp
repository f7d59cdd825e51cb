/*
 * Mailbox transfer objects and the master core's mailbox completion path
 * (MBX_CALLBACK). So far the completion serves the instance's three report
 * transfers (CoE emergencies, SoE emergencies, SoE notifications); the
 * transfers of the application's mailbox requests come with those requests.
 */
#include "EcIf.h"

#include "EcCfgMem.h"
#include "EcError.h"

namespace {

EC_T_WORD ReadWord(const EC_T_BYTE* pby)
{
    return (EC_T_WORD)(pby[0] | (pby[1] << 8));
}

/* bytes [dwFrom, dwFrom + dwCount) of the received data into pbyDst, 0 where the data ends early */
EC_T_VOID CopyBounded(EC_T_BYTE* pbyDst, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_DWORD dwFrom,
                      EC_T_DWORD dwCount)
{
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        pbyDst[i] = ((dwFrom + i) < dwLength) ? pbyData[dwFrom + i] : 0;
    }
}

EC_T_BOOL IsReportType(EC_T_MBXTFER_TYPE eType)
{
    return ((eType == eMbxTferType_COE_EMERGENCY) || (eType == eMbxTferType_SOE_EMERGENCY) ||
            (eType == eMbxTferType_SOE_NOTIFICATION))
               ? EC_TRUE
               : EC_FALSE;
}

/* the report's fields from the received message, never read beyond its length; 0x98110005 when it is
 * shorter than its type's minimum */
EC_T_DWORD UnpackReport(EC_T_MBXTFER* pTfer, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_WORD wStation)
{
    EC_T_MBX_DATA* pReport = &pTfer->MbxData;
    memset(pReport, 0, sizeof(*pReport));
    switch (pTfer->eMbxTferType) {
    case eMbxTferType_COE_EMERGENCY:
        if (dwLength < 4) {
            return EC_E_INVALIDSIZE;
        }
        pReport->CoE_Emergency.wErrorCode      = ReadWord(pbyData);
        pReport->CoE_Emergency.byErrorRegister = pbyData[2];
        CopyBounded(pReport->CoE_Emergency.abyData, pbyData, dwLength, 3, sizeof(pReport->CoE_Emergency.abyData));
        pReport->CoE_Emergency.wStationAddress = wStation;
        break;
    case eMbxTferType_SOE_NOTIFICATION:
        if (dwLength < 2) {
            return EC_E_INVALIDSIZE;
        }
        pReport->SoE_Notification.wHeader = ReadWord(pbyData);
        pReport->SoE_Notification.wIdn    = (dwLength >= 4) ? ReadWord(pbyData + 2) : 0;
        CopyBounded(pReport->SoE_Notification.abyData, pbyData, dwLength, 4, sizeof(pReport->SoE_Notification.abyData));
        pReport->SoE_Notification.wStationAddress = wStation;
        break;
    default: /* eMbxTferType_SOE_EMERGENCY */
        if (dwLength < 64) {
            return EC_E_INVALIDSIZE;
        }
        pReport->SoE_Emergency.wHeader = ReadWord(pbyData);
        CopyBounded(pReport->SoE_Emergency.abyData, pbyData, dwLength, 2, sizeof(pReport->SoE_Emergency.abyData));
        pReport->SoE_Emergency.wStationAddress = wStation;
        break;
    }
    return EC_E_NOERROR;
}

} // namespace

EC_T_MBXTFER* CQuorInterface::MbxTferCreate(const EC_T_MBXTFER_DESC* pMbxTferDesc, EC_T_MEMORY_LOGGER* pMLog)
{
    if (pMbxTferDesc == EC_NULL) {
        return EC_NULL;
    }
    EC_T_MBXTFERP* pTferP = (EC_T_MBXTFERP*)EcCfgAlloc(pMLog, sizeof(EC_T_MBXTFERP));
    if (pTferP == EC_NULL) {
        return EC_NULL;
    }
    EC_T_MBXTFER* pTfer   = &pTferP->MbxTfer;
    pTfer->MbxTferDesc    = *pMbxTferDesc;
    pTfer->dwDataLen      = pMbxTferDesc->dwMaxDataLen;
    pTfer->pbyMbxTferData = (pMbxTferDesc->dwMaxDataLen != 0) ? pMbxTferDesc->pbyMbxTferDescData : EC_NULL;
    return pTfer;
}

EC_T_VOID CQuorInterface::MbxTferDelete(EC_T_MBXTFER* pMbxTfer, EC_T_MEMORY_LOGGER* pMLog)
{
    /* the transfer is the first member of its private object */
    EcCfgFree(pMLog, (EC_T_MBXTFERP*)pMbxTfer, sizeof(EC_T_MBXTFERP));
}

EC_T_DWORD CQuorInterface::MboxNotify(PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData, EC_T_DWORD dwMbxDataLength,
                                      EC_T_DWORD dwMbxResult)
{
    EC_T_MBXTFERP* pTferP = (pCmd == EC_NULL) ? EC_NULL : pCmd->pvContext;
    if ((pTferP == EC_NULL) || !IsReportType(pTferP->MbxTfer.eMbxTferType)) {
        return EC_E_NOERROR;
    }
    EC_T_MBXTFER* pTfer  = &pTferP->MbxTfer;
    EC_T_DWORD    dwRes  = dwMbxResult;
    pTfer->eTferStatus   = eMbxTferStatus_Pend;
    if ((dwRes == EC_E_NOERROR) && (pbyMbxData != EC_NULL)) {
        dwRes = UnpackReport(pTfer, pbyMbxData, dwMbxDataLength, (EC_T_WORD)(pCmd->dwInvokeId & 0xFFFF));
        if (dwRes == EC_E_NOERROR) {
            EC_T_DWORD dwCopy = EC_MIN(dwMbxDataLength, pTfer->MbxTferDesc.dwMaxDataLen);
            if ((pTfer->pbyMbxTferData != EC_NULL) && (pTfer->pbyMbxTferData != pbyMbxData)) {
                memcpy(pTfer->pbyMbxTferData, pbyMbxData, dwCopy);
            }
            pTfer->dwDataLen = dwCopy;
        }
    }
    if (pTfer->dwErrorCode == EC_E_NOERROR) {
        pTfer->dwErrorCode = dwRes;
    }
    pTfer->eTferStatus           = (pTfer->dwErrorCode == EC_E_NOERROR) ? eMbxTferStatus_TferDone
                                                                        : eMbxTferStatus_TferReqError;
    pCmd->bInUseByInterface      = EC_FALSE;

    EC_T_NOTIFYPARMS oParms;
    memset(&oParms, 0, sizeof(oParms));
    oParms.pbyInBuf    = (EC_T_BYTE*)pTfer;
    oParms.dwInBufSize = sizeof(EC_T_MBXTFER);
    NotifyAllClients(EC_NOTIFY_MBOXRCV, 0, &oParms);

    /* ready for the next report */
    pTfer->dwErrorCode = EC_E_NOERROR;
    pTfer->eTferStatus = eMbxTferStatus_Idle;
    return pTferP->bAbort ? EC_E_CANCEL : EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::WrapperToMboxNotify(EC_T_DWORD dwInstanceID, PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData,
                                               EC_T_DWORD dwMbxDataLength, EC_T_DWORD dwMbxResult)
{
    /* called on the job task: the lookup that takes no lock, as for notifications */
    CQuorInterface* pInst = EC_NULL;
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pInst) != EC_E_NOERROR) {
        return EC_E_INVALIDSTATE;
    }
    return pInst->MboxNotify(pCmd, pbyMbxData, dwMbxDataLength, dwMbxResult);
}
