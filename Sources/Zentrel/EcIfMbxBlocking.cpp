/*
 * The transfers of blocking mailbox calls. The job task works on a request
 * until it ends it, by its answer or by its own time-out, and only while the
 * job task runs: a transfer on the caller's stack around the caller's buffer
 * would keep the caller waiting for as long as the job task does not run. So
 * the request runs on a copy in the master's memory, its data included, which
 * the caller waits for within its own time-out. Once the copy has ended, its
 * results and the data it received go back to the caller. A caller that stops
 * waiting gives the copy to the job task, under the lock that the job task
 * ends it under: the job task then releases it when it ends the request, and
 * what is left of such copies when the master goes is released after it.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "LinkOsLayer.h"

/* a blocking call's transfer in the master's memory, the data behind it */
struct _EC_T_MBXTFER_OWNED
{
    EC_T_MBXTFERP               oTferP; /* first: what the command's context points to */
    struct _EC_T_MBXTFER_OWNED* pNextAbandoned;
    size_t                      nSize; /* the record with its data */
    EC_T_BYTE                   byElementFlags;
};

namespace {

EC_T_BYTE* OwnedData(_EC_T_MBXTFER_OWNED* pOwned)
{
    return (EC_T_BYTE*)(pOwned + 1);
}

volatile EC_T_MBXTFER_STATUS* TferStatus(EC_T_MBXTFER* pTfer)
{
    return (volatile EC_T_MBXTFER_STATUS*)&pTfer->eTferStatus;
}

/* a transfer the job task writes what it receives into */
EC_T_BOOL ReceivesIntoBuffer(EC_T_MBXTFER_TYPE eType)
{
    switch (eType) {
    case eMbxTferType_COE_SDO_UPLOAD:
    case eMbxTferType_COE_GETODLIST:
    case eMbxTferType_COE_GETOBDESC:
    case eMbxTferType_COE_GETENTRYDESC:
    case eMbxTferType_FOE_FILE_UPLOAD:
    case eMbxTferType_SOE_READREQUEST:
    case eMbxTferType_AOE_READ:
    case eMbxTferType_AOE_READWRITE:
    case eMbxTferType_AOE_WRITECONTROL:
    case eMbxTferType_RAWMBX:
        return EC_TRUE;
    default:
        return EC_FALSE;
    }
}

template <class T>
T* Rebased(T* p, const EC_T_BYTE* pbyFrom, EC_T_BYTE* pbyTo)
{
    return (p == EC_NULL) ? EC_NULL : (T*)(EC_T_VOID*)(pbyTo + ((const EC_T_BYTE*)p - pbyFrom));
}

/* a reply's pointers into the copy's buffer moved into the caller's */
EC_T_VOID RebaseReply(EC_T_MBXTFER* pTfer, const EC_T_BYTE* pbyFrom)
{
    EC_T_MBX_DATA* pData = &pTfer->MbxData;
    EC_T_BYTE*     pbyTo = pTfer->pbyMbxTferData;
    switch (pTfer->eMbxTferType) {
    case eMbxTferType_COE_GETODLIST:
        pData->CoE_ODList.pwOdList = Rebased(pData->CoE_ODList.pwOdList, pbyFrom, pbyTo);
        break;
    case eMbxTferType_COE_GETOBDESC:
        pData->CoE_ObDesc.pchObName = Rebased(pData->CoE_ObDesc.pchObName, pbyFrom, pbyTo);
        break;
    case eMbxTferType_COE_GETENTRYDESC:
        pData->CoE_EntryDesc.pbyData = Rebased(pData->CoE_EntryDesc.pbyData, pbyFrom, pbyTo);
        break;
    default:
        break;
    }
}

/* the copy of a prepared transfer, its buffer and the element flags it points to; NULL without memory */
_EC_T_MBXTFER_OWNED* NewOwnedTfer(const EC_T_MBXTFERP* pTferP)
{
    const EC_T_DWORD dwLen = pTferP->MbxTfer.MbxTferDesc.dwMaxDataLen;
    const size_t     nSize = sizeof(_EC_T_MBXTFER_OWNED) + (size_t)dwLen;
    if (nSize < (size_t)dwLen) {
        return EC_NULL;
    }
    _EC_T_MBXTFER_OWNED* pOwned = (_EC_T_MBXTFER_OWNED*)EcCfgAlloc(EC_NULL, nSize);
    if (pOwned == EC_NULL) {
        return EC_NULL;
    }
    pOwned->oTferP         = *pTferP;
    pOwned->nSize          = nSize;
    pOwned->oTferP.dwOwner = eMbxTferOwner_Waiting;
    EC_T_MBXTFER*    pTfer = &pOwned->oTferP.MbxTfer;
    const EC_T_BYTE* pbyIn = pTferP->MbxTfer.pbyMbxTferData;
    pTfer->pbyMbxTferData  = (pbyIn != EC_NULL) ? OwnedData(pOwned) : EC_NULL;
    pTfer->MbxTferDesc.pbyMbxTferDescData = pTfer->pbyMbxTferData;
    if ((pbyIn != EC_NULL) && (dwLen != 0)) {
        memcpy(pTfer->pbyMbxTferData, pbyIn, dwLen);
    }
    EcMailboxCmd* pCmd = &pOwned->oTferP.oEcMbxCmd;
    if (pCmd->pbyElementFlags != EC_NULL) {
        pOwned->byElementFlags = *pCmd->pbyElementFlags;
        pCmd->pbyElementFlags  = &pOwned->byElementFlags;
    }
    return pOwned;
}

/* the ended copy's results into the caller's transfer, its received data into the caller's buffer */
EC_T_VOID CopyBack(EC_T_MBXTFERP* pTferP, _EC_T_MBXTFER_OWNED* pOwned)
{
    EC_T_MBXTFER*           pTo     = &pTferP->MbxTfer;
    const EC_T_MBXTFER&     oFrom   = pOwned->oTferP.MbxTfer;
    const EC_T_MBXTFER_DESC oDesc   = pTo->MbxTferDesc;
    EC_T_BYTE*              pbyData = pTo->pbyMbxTferData;
    *pTo                            = oFrom;
    pTo->MbxTferDesc                = oDesc;
    pTo->pbyMbxTferData             = pbyData;
    if ((pbyData != EC_NULL) && (oDesc.dwMaxDataLen != 0) && ReceivesIntoBuffer(oFrom.eMbxTferType)) {
        memcpy(pbyData, oFrom.pbyMbxTferData, oDesc.dwMaxDataLen);
    }
    RebaseReply(pTo, oFrom.pbyMbxTferData);
    if (pTferP->oEcMbxCmd.pbyElementFlags != EC_NULL) {
        *pTferP->oEcMbxCmd.pbyElementFlags = pOwned->byElementFlags;
    }
}

} // namespace

EC_T_DWORD CQuorInterface::RunBlockingMbxTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    _EC_T_MBXTFER_OWNED* pOwned = NewOwnedTfer(pTferP);
    if (pOwned == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_MBXTFER* pRun = &pOwned->oTferP.MbxTfer;
    /* a failure to start is recorded in the copy, which has ended then */
    StartMbxTfer(&pOwned->oTferP, dwSlaveId, dwTimeout);
    CEcTimer oWait;
    StartCallerWait(&oWait, dwTimeout);
    while (EcWordLoad(TferStatus(pRun)) == eMbxTferStatus_Pend) {
        if (BlockingWaitEnds(oWait) && AbandonBlockingTfer(pOwned)) {
            pTferP->MbxTfer.eTferStatus = eMbxTferStatus_TferReqError;
            pTferP->MbxTfer.dwErrorCode = EcWordLoad(&m_bDeinitRequested) ? EC_E_CANCEL : EC_E_TIMEOUT;
            return pTferP->MbxTfer.dwErrorCode;
        }
        NoOsSleep(1);
    }
    CopyBack(pTferP, pOwned);
    EcCfgFree(EC_NULL, pOwned, pOwned->nSize);
    if ((pTferP->MbxTfer.eTferStatus == eMbxTferStatus_TferDone) &&
        (pTferP->MbxTfer.eMbxTferType == eMbxTferType_COE_SDO_DOWNLOAD) && (dwSlaveId == EC_MASTER_SLAVE_ID)) {
        RunMasterStateChangeRequest();
    }
    return pTferP->MbxTfer.dwErrorCode;
}

EC_T_BOOL CQuorInterface::AbandonBlockingTfer(_EC_T_MBXTFER_OWNED* pOwned)
{
    EcWordLock(&m_bBlockingTfersLocked);
    const EC_T_BOOL bPending =
        (EcWordLoad(TferStatus(&pOwned->oTferP.MbxTfer)) == eMbxTferStatus_Pend) ? EC_TRUE : EC_FALSE;
    if (bPending) {
        EcWordStore(&pOwned->oTferP.dwOwner, (EC_T_DWORD)eMbxTferOwner_Abandoned);
        pOwned->pNextAbandoned = m_pAbandonedTfers;
        m_pAbandonedTfers      = pOwned;
    }
    EcWordUnlock(&m_bBlockingTfersLocked);
    return bPending;
}

EC_T_VOID CQuorInterface::EndBlockingTfer(EC_T_MBXTFERP* pTferP, EC_T_MBXTFER_STATUS eEnd)
{
    _EC_T_MBXTFER_OWNED* pOwned = (_EC_T_MBXTFER_OWNED*)(EC_T_VOID*)pTferP;
    EcWordLock(&m_bBlockingTfersLocked);
    const EC_T_BOOL bAbandoned = (EcWordLoad(&pTferP->dwOwner) == eMbxTferOwner_Abandoned) ? EC_TRUE : EC_FALSE;
    if (bAbandoned) {
        _EC_T_MBXTFER_OWNED** ppLink = &m_pAbandonedTfers;
        while ((*ppLink != EC_NULL) && (*ppLink != pOwned)) {
            ppLink = &(*ppLink)->pNextAbandoned;
        }
        if (*ppLink != EC_NULL) {
            *ppLink = pOwned->pNextAbandoned;
        }
    } else {
        /* from here on the copy is its caller's again */
        EcWordStore(TferStatus(&pTferP->MbxTfer), eEnd);
    }
    EcWordUnlock(&m_bBlockingTfersLocked);
    if (bAbandoned) {
        EcCfgFree(EC_NULL, pOwned, pOwned->nSize);
    }
}

EC_T_VOID CQuorInterface::FreeAbandonedTfers()
{
    EcWordLock(&m_bBlockingTfersLocked);
    _EC_T_MBXTFER_OWNED* pOwned = m_pAbandonedTfers;
    m_pAbandonedTfers           = EC_NULL;
    EcWordUnlock(&m_bBlockingTfersLocked);
    while (pOwned != EC_NULL) {
        _EC_T_MBXTFER_OWNED* pNext = pOwned->pNextAbandoned;
        EcCfgFree(EC_NULL, pOwned, pOwned->nSize);
        pOwned = pNext;
    }
}
