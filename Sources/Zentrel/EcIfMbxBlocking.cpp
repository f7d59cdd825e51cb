/*
 * The transfers of blocking mailbox calls. The job task works on a request
 * until it ends it, by its answer or by its own time-out, and only while the
 * job task runs: a transfer on the caller's stack around the caller's buffer
 * would keep the caller waiting for as long as the job task does not run. So
 * the request runs on a copy in the master's memory, with the data it sends
 * and room for what it may receive, which the caller waits for until its own
 * time-out. Of the caller's buffer only what is sent is read, and only what
 * was received is written back, once the copy has ended. A caller that stops
 * waiting gives the copy to the job task, under the lock that the job task
 * ends it under: the job task then releases it when it ends the request, and
 * what is left of such copies when the master goes is released after it.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMbSlave.h"
#include "EcMbxHeaders.h"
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

/* what a transfer does with its buffer: sends from it, receives into it, or both */
const EC_T_DWORD C_dwFlowSends    = 1;
const EC_T_DWORD C_dwFlowReceives = 2;
/* a mailbox with the most its length field can tell */
const EC_T_DWORD C_dwMaxMbxLen = ETHERCAT_MBOX_HEADER_LEN + 0xFFFF;

EC_T_DWORD DataFlow(EC_T_MBXTFER_TYPE eType)
{
    switch (eType) {
    case eMbxTferType_COE_SDO_UPLOAD:
    case eMbxTferType_COE_GETODLIST:
    case eMbxTferType_COE_GETOBDESC:
    case eMbxTferType_COE_GETENTRYDESC:
    case eMbxTferType_FOE_FILE_UPLOAD:
    case eMbxTferType_SOE_READREQUEST:
    case eMbxTferType_AOE_READ:
        return C_dwFlowReceives;
    case eMbxTferType_AOE_READWRITE:
    case eMbxTferType_AOE_WRITECONTROL:
    case eMbxTferType_RAWMBX: /* the master's own mailbox answers into the request's buffer */
        return C_dwFlowSends | C_dwFlowReceives;
    default:
        return C_dwFlowSends;
    }
}

/* the bytes the transfer sends from its buffer: all that is taken from the caller's */
EC_T_DWORD SentLength(const EC_T_MBXTFER& oTfer)
{
    return (DataFlow(oTfer.eMbxTferType) & C_dwFlowSends) ? oTfer.dwDataLen : 0;
}

/* the most the job task may write into the buffer: the mailbox layer up to the request's length, the reply's
 * unpacking up to the buffer's; a raw answer is one mailbox, whose length field bounds it */
EC_T_DWORD ReceiveRoom(const EC_T_MBXTFER& oTfer)
{
    if (!(DataFlow(oTfer.eMbxTferType) & C_dwFlowReceives)) {
        return 0;
    }
    const EC_T_DWORD dwRoom = EC_MAX(oTfer.MbxTferDesc.dwMaxDataLen, oTfer.dwDataLen);
    return (oTfer.eMbxTferType == eMbxTferType_RAWMBX) ? EC_MIN(dwRoom, C_dwMaxMbxLen) : dwRoom;
}

/* the bytes an ended transfer received into its buffer: an FoE upload keeps what came before a failure, an SoE
 * value cut to the buffer fills it; nothing else comes with a failure */
EC_T_DWORD ReceivedLength(const EC_T_MBXTFER& oTfer)
{
    if (!(DataFlow(oTfer.eMbxTferType) & C_dwFlowReceives)) {
        return 0;
    }
    if (oTfer.eMbxTferType == eMbxTferType_FOE_FILE_UPLOAD) {
        return oTfer.MbxData.FoE.dwTransferredBytes;
    }
    const EC_T_BOOL bCut = ((oTfer.eMbxTferType == eMbxTferType_SOE_READREQUEST) &&
                            (oTfer.dwErrorCode == EC_E_SOE_ERRORCODE_BUFFER_FULL))
                               ? EC_TRUE
                               : EC_FALSE;
    return ((oTfer.eTferStatus == eMbxTferStatus_TferDone) || bCut) ? oTfer.dwDataLen : 0;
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

/* the copy of a prepared transfer, its buffer sized by what the transfer sends and may receive, and the element
 * flags it points to; of the caller's buffer only what is sent is read; NULL without memory */
_EC_T_MBXTFER_OWNED* NewOwnedTfer(const EC_T_MBXTFERP* pTferP)
{
    const EC_T_DWORD dwSend = SentLength(pTferP->MbxTfer);
    const EC_T_DWORD dwLen  = EC_MAX(dwSend, ReceiveRoom(pTferP->MbxTfer));
    const size_t     nSize  = sizeof(_EC_T_MBXTFER_OWNED) + (size_t)dwLen;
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
    if ((pbyIn != EC_NULL) && (dwSend != 0)) {
        memcpy(pTfer->pbyMbxTferData, pbyIn, dwSend);
    }
    EcMailboxCmd* pCmd = &pOwned->oTferP.oEcMbxCmd;
    if (pCmd->pbyElementFlags != EC_NULL) {
        pOwned->byElementFlags = *pCmd->pbyElementFlags;
        pCmd->pbyElementFlags  = &pOwned->byElementFlags;
    }
    return pOwned;
}

/* the ended copy's results into the caller's transfer, the data it received into the caller's buffer */
EC_T_VOID CopyBack(EC_T_MBXTFERP* pTferP, _EC_T_MBXTFER_OWNED* pOwned)
{
    EC_T_MBXTFER*           pTo     = &pTferP->MbxTfer;
    const EC_T_MBXTFER&     oFrom   = pOwned->oTferP.MbxTfer;
    const EC_T_MBXTFER_DESC oDesc   = pTo->MbxTferDesc;
    EC_T_BYTE*              pbyData = pTo->pbyMbxTferData;
    *pTo                            = oFrom;
    pTo->MbxTferDesc                = oDesc;
    pTo->pbyMbxTferData             = pbyData;
    /* within what the copy holds and the caller's buffer takes */
    const EC_T_DWORD dwHeld = (EC_T_DWORD)(pOwned->nSize - sizeof(_EC_T_MBXTFER_OWNED));
    const EC_T_DWORD dwBack = EC_MIN(EC_MIN(ReceivedLength(oFrom), oDesc.dwMaxDataLen), dwHeld);
    if ((pbyData != EC_NULL) && (dwBack != 0)) {
        memcpy(pbyData, oFrom.pbyMbxTferData, dwBack);
    }
    RebaseReply(pTo, oFrom.pbyMbxTferData);
    if (pTferP->oEcMbxCmd.pbyElementFlags != EC_NULL) {
        *pTferP->oEcMbxCmd.pbyElementFlags = pOwned->byElementFlags;
    }
}

} // namespace

EC_T_DWORD CQuorInterface::CheckMbxTferFits(const EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId)
{
    const EC_T_MBXTFER& oTfer    = pTferP->MbxTfer;
    EC_T_DWORD          dwAnswer = 0;
    /* AoE is never fragmented: what needs more than a mailbox is not supported */
    EC_T_DWORD dwRefusal = EC_E_NOTSUPPORTED;
    switch (oTfer.eMbxTferType) {
    case eMbxTferType_AOE_READ:
        dwAnswer = oTfer.dwDataLen;
        break;
    case eMbxTferType_AOE_READWRITE:
        dwAnswer = pTferP->oEcMbxCmd.dwAoeReadLength;
        break;
    case eMbxTferType_AOE_WRITE:
    case eMbxTferType_AOE_WRITECONTROL:
        break;
    case eMbxTferType_VOE_MBX_WRITE:
    case eMbxTferType_RAWMBX:
        dwRefusal = EC_E_INVALIDSIZE;
        break;
    default:
        return EC_E_NOERROR;
    }
    EC_T_DWORD        dwRes  = EC_E_NOERROR;
    const CEcMbSlave* pSlave = (dwSlaveId <= 0xFFFF) ? (const CEcMbSlave*)ConfiguredSlave(dwSlaveId, &dwRes) : EC_NULL;
    /* the master's own mailbox takes what it is given */
    if ((pSlave == EC_NULL) || !pSlave->HasMailBox()) {
        return EC_E_NOERROR;
    }
    return ((SentLength(oTfer) <= pSlave->MbxOutLen()) && (dwAnswer <= pSlave->MbxInLen())) ? EC_E_NOERROR
                                                                                          : dwRefusal;
}

EC_T_DWORD CQuorInterface::RunBlockingMbxTfer(EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    /* refused before anything is taken from the caller's buffer */
    EC_T_DWORD dwRes = CheckMbxTferStart(pTferP, dwSlaveId);
    if (dwRes == EC_E_NOERROR) {
        dwRes = CheckMbxTferFits(pTferP, dwSlaveId);
    }
    if (dwRes != EC_E_NOERROR) {
        EndFailedMbxTfer(pTferP, dwRes);
        return dwRes;
    }
    _EC_T_MBXTFER_OWNED* pOwned = NewOwnedTfer(pTferP);
    if (pOwned == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_MBXTFER* pRun = &pOwned->oTferP.MbxTfer;
    /* a failure to queue is recorded in the copy, which has ended then */
    QueueMbxTfer(&pOwned->oTferP, dwSlaveId, dwTimeout);
    /* the transfer's own time-out ends it with the same code: the caller waits no longer than that */
    CEcTimer oWait;
    if (dwTimeout != EC_WAITINFINITE) {
        oWait.Start(dwTimeout);
    }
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
