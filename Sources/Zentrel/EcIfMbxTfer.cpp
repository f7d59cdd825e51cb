/*
 * Mailbox transfer objects: the start of a transfer and the master core's
 * completion path (MBX_CALLBACK), for the application's requests and for the
 * instance's three report transfers (CoE emergencies, SoE emergencies, SoE
 * notifications).
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcError.h"
#include "EcIfMbxBuild.h"
#include "EcLog.h"
#include "EcMbSlave.h"
#include "EcMbxHeaders.h"
#include "EcOsLockGuard.h"

namespace {

/* the AL state of a configured slave's bus slave (0 without one), read under the bus-slave list lock, which the
 * job task holds while it relinks or releases bus slaves */
EC_T_WORD BusSlaveAlState(const CEcBusTopology* pTopo, const CEcSlave* pSlave)
{
    // The guard is declared before the pointer is loaded and lasts until the return, so the bus
    // slave cannot be released between finding it and reading its status.
    CEcOsLockGuard     oLock((pTopo == EC_NULL) ? EC_NULL : pTopo->m_poBusSlaveListLock);
    const CEcBusSlave* pBusSlave = __atomic_load_n(&pSlave->m_pBusSlave, __ATOMIC_ACQUIRE);
    // Only the low four bits are the state; a status of 0x14 gives 4, so a flag above them does
    // not disturb the comparison with a state value.
    return (pBusSlave == EC_NULL) ? (EC_T_WORD)0
                                  : (EC_T_WORD)(__atomic_load_n(&pBusSlave->m_wAlStatus, __ATOMIC_RELAXED) & 0xF);
}

// The low byte comes first: 0x34, 0x12 gives 0x1234. Reading byte by byte works at odd addresses
// and on any host byte order. The caller must have made sure that two bytes are there.
EC_T_WORD ReadWord(const EC_T_BYTE* pby)
{
    return (EC_T_WORD)(pby[0] | (pby[1] << 8));
}

/* bytes [dwFrom, dwFrom + dwCount) of the received data into pbyDst, 0 where the data ends early */
EC_T_VOID CopyBounded(EC_T_BYTE* pbyDst, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength, EC_T_DWORD dwFrom,
                      EC_T_DWORD dwCount)
{
    // With dwLength 6, dwFrom 3 and dwCount 5, bytes 3 to 5 are copied and the last two targets
    // become 0. The target is thus always filled completely.
    for (EC_T_DWORD i = 0; i < dwCount; i++) {
        pbyDst[i] = ((dwFrom + i) < dwLength) ? pbyData[dwFrom + i] : 0;
    }
}

// These types share one life cycle: MboxNotify sets them pending when a message arrives, tells all
// clients and puts them back to idle for the next one.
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
    // Cleared before the length tests, so a message that is too short leaves zeros rather than the
    // fields of the previous report.
    memset(pReport, 0, sizeof(*pReport));
    switch (pTfer->eMbxTferType) {
    case eMbxTferType_COE_EMERGENCY:
        // The error code takes bytes 0 and 1, the register byte 2, and data starts at offset 3. A
        // message of exactly 4 bytes gives one data byte, with the rest of abyData 0.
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
        // The IDN is optional: a message of 2 or 3 bytes is still accepted, with wIdn 0 and all
        // data bytes 0.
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

// Returns the public part of a larger private object, and other methods cast back to reach the
// command and the owner. The descriptor is copied, but the data buffer stays the caller's and must
// last as long as the transfer uses it. Release goes through MbxTferDelete.
EC_T_MBXTFER* CQuorInterface::MbxTferCreate(const EC_T_MBXTFER_DESC* pMbxTferDesc, EC_T_MEMORY_LOGGER* pMLog)
{
    /* a length without a buffer would have the job task copy to or from NULL */
    if ((pMbxTferDesc == EC_NULL) || IsBufferMissing(pMbxTferDesc->pbyMbxTferDescData, pMbxTferDesc->dwMaxDataLen)) {
        return EC_NULL;
    }
    EC_T_MBXTFERP* pTferP = (EC_T_MBXTFERP*)EcCfgAlloc(pMLog, sizeof(EC_T_MBXTFERP));
    if (pTferP == EC_NULL) {
        return EC_NULL;
    }
    EC_T_MBXTFER* pTfer   = &pTferP->MbxTfer;
    pTfer->MbxTferDesc    = *pMbxTferDesc;
    // The length starts at the full buffer size. QueueMbxTfer uses this field as the command's
    // length, and CopyReceived later replaces it with what arrived, so its meaning changes over a
    // transfer.
    pTfer->dwDataLen      = pMbxTferDesc->dwMaxDataLen;
    pTfer->pbyMbxTferData = (pMbxTferDesc->dwMaxDataLen != 0) ? pMbxTferDesc->pbyMbxTferDescData : EC_NULL;
    return pTfer;
}

// A transfer must not be deleted while it is pending: the queued command is part of the same
// object, and its pvContext still leads MboxNotify here.
EC_T_VOID CQuorInterface::MbxTferDelete(EC_T_MBXTFER* pMbxTfer, EC_T_MEMORY_LOGGER* pMLog)
{
    /* the transfer is the first member of its private object */
    EcCfgFree(pMLog, (EC_T_MBXTFERP*)pMbxTfer, sizeof(EC_T_MBXTFERP));
}

namespace {

/* the received data into the transfer's buffer unless it is there already; dwDataLen := what the buffer holds,
 * so that no length handed to the application describes bytes beyond its buffer */
EC_T_DWORD CopyReceived(EC_T_MBXTFER* pTfer, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength)
{
    // With a 8-byte buffer and 12 bytes received, 8 are copied and dwDataLen becomes 8; the other
    // 4 are dropped without an error code from here.
    const EC_T_DWORD dwCopy = EC_MIN(dwLength, pTfer->MbxTferDesc.dwMaxDataLen);
    // The slave side may already have put the data into this very buffer, and memcpy must not be
    // given overlapping ranges.
    if ((pTfer->pbyMbxTferData != EC_NULL) && (pTfer->pbyMbxTferData != pbyData) && (dwCopy != 0)) {
        memcpy(pTfer->pbyMbxTferData, pbyData, dwCopy);
    }
    // Without a buffer the length is 0, even if data arrived, so a length above 0 implies a valid
    // pointer.
    pTfer->dwDataLen = (pTfer->pbyMbxTferData != EC_NULL) ? dwCopy : 0;
    return pTfer->dwDataLen;
}

/* the CoE information replies: fields from the received data, the variable part as a pointer into the
 * transfer's buffer with a length bounded by what was copied; 0x98110005 below a type's minimum */
EC_T_DWORD UnpackCoeInfo(EC_T_MBXTFER* pTfer, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength)
{
    EC_T_MBX_DATA* pRes = &pTfer->MbxData;
    switch (pTfer->eMbxTferType) {
    case eMbxTferType_COE_GETODLIST: {
        // The reply is a list-type word followed by 16-bit indexes, so an odd length cannot be a
        // whole list.
        if ((dwLength < 2) || ((dwLength & 1) != 0)) {
            return EC_E_INVALIDSIZE;
        }
        const EC_T_DWORD dwCopied   = CopyReceived(pTfer, pbyData, dwLength);
        pRes->CoE_ODList.eOdListType = (EC_T_COE_ODLIST_TYPE)ReadWord(pbyData);
        // One word is taken off for the list type: 10 copied bytes give 10 / 2 - 1 = 4 entries.
        // Below 4 bytes there is no entry, and the guard keeps the subtraction from going below
        // zero.
        pRes->CoE_ODList.wLen        = (EC_T_WORD)((dwCopied >= 4) ? (dwCopied / 2 - 1) : 0);
        pRes->CoE_ODList.pwOdList =
            (pRes->CoE_ODList.wLen != 0) ? (EC_T_WORD*)(EC_T_VOID*)(pTfer->pbyMbxTferData + 2) : EC_NULL;
        break;
    }
    case eMbxTferType_COE_GETOBDESC: {
        if (dwLength < 6) {
            return EC_E_INVALIDSIZE;
        }
        // The fixed fields below are read from the received data and not from the transfer's
        // buffer, which may be shorter than 6 bytes even when the message is long enough.
        const EC_T_DWORD dwCopied     = CopyReceived(pTfer, pbyData, dwLength);
        pRes->CoE_ObDesc.wObIndex       = ReadWord(pbyData);
        pRes->CoE_ObDesc.wDataType      = ReadWord(pbyData + 2);
        pRes->CoE_ObDesc.byMaxNumSubIndex = pbyData[4];
        // One byte holds two fields: 0x17 gives object code 7 from the low four bits and category
        // 1 from bit 4.
        pRes->CoE_ObDesc.byObjCode      = (EC_T_BYTE)(pbyData[5] & 0x0F);
        pRes->CoE_ObDesc.byObjCategory  = (EC_T_BYTE)((pbyData[5] >> 4) & 1);
        // The name is whatever was copied after the 6 fixed bytes, so 20 copied bytes give a
        // length of 14. No terminator is added here, so readers must go by wObNameLen.
        pRes->CoE_ObDesc.wObNameLen     = (EC_T_WORD)((dwCopied > 6) ? (dwCopied - 6) : 0);
        pRes->CoE_ObDesc.pchObName =
            (pRes->CoE_ObDesc.wObNameLen != 0) ? (EC_T_CHAR*)(pTfer->pbyMbxTferData + 6) : EC_NULL;
        break;
    }
    default: { /* eMbxTferType_COE_GETENTRYDESC */
        if (dwLength < 10) {
            return EC_E_INVALIDSIZE;
        }
        const EC_T_DWORD dwCopied              = CopyReceived(pTfer, pbyData, dwLength);
        pRes->CoE_EntryDesc.wObIndex             = ReadWord(pbyData);
        pRes->CoE_EntryDesc.byObSubIndex         = pbyData[2];
        pRes->CoE_EntryDesc.byValueInfo          = pbyData[3];
        pRes->CoE_EntryDesc.wDataType            = ReadWord(pbyData + 4);
        pRes->CoE_EntryDesc.wBitLen              = ReadWord(pbyData + 6);
        // The low six bits are the access rights and the top two the PDO mapping: 0x47 gives
        // access 0x07, bRxPdoMapping true and bTxPdoMapping false.
        pRes->CoE_EntryDesc.byObAccess           = (EC_T_BYTE)(pbyData[8] & 0x3F);
        pRes->CoE_EntryDesc.bRxPdoMapping        = (pbyData[8] & 0x40) ? EC_TRUE : EC_FALSE;
        pRes->CoE_EntryDesc.bTxPdoMapping        = (pbyData[8] & 0x80) ? EC_TRUE : EC_FALSE;
        pRes->CoE_EntryDesc.bObCanBeUsedForBackup   = (pbyData[9] & 0x01) ? EC_TRUE : EC_FALSE;
        pRes->CoE_EntryDesc.bObCanBeUsedForSettings = (pbyData[9] & 0x02) ? EC_TRUE : EC_FALSE;
        // Data after the 10 fixed bytes is optional: 14 copied bytes give a length of 4, while 10
        // or fewer give length 0 and a null pointer.
        pRes->CoE_EntryDesc.wDataLen = (EC_T_WORD)((dwCopied > 10) ? (dwCopied - 10) : 0);
        pRes->CoE_EntryDesc.pbyData =
            (pRes->CoE_EntryDesc.wDataLen != 0) ? (pTfer->pbyMbxTferData + 10) : EC_NULL;
        break;
    }
    }
    return EC_E_NOERROR;
}

EC_T_BOOL IsAoeType(EC_T_MBXTFER_TYPE eType)
{
    return ((eType == eMbxTferType_AOE_READ) || (eType == eMbxTferType_AOE_WRITE) ||
            (eType == eMbxTferType_AOE_READWRITE) || (eType == eMbxTferType_AOE_WRITECONTROL))
               ? EC_TRUE
               : EC_FALSE;
}

// VoE reads join the reports here because their notification goes to all clients, but they are not
// report types: MboxNotify does not reset them to idle afterwards.
EC_T_BOOL IsBroadcastType(EC_T_MBXTFER_TYPE eType)
{
    return (IsReportType(eType) || (eType == eMbxTferType_VOE_MBX_READ)) ? EC_TRUE : EC_FALSE;
}

} // namespace

/* the result of a successful reply unpacked into the transfer */
EC_T_DWORD CQuorInterface::UnpackReply(EC_T_MBXTFERP* pTferP, const EC_T_BYTE* pbyData, EC_T_DWORD dwLength)
{
    EC_T_MBXTFER*  pTfer = &pTferP->MbxTfer;
    EcMailboxCmd*  pCmd  = &pTferP->oEcMbxCmd;
    // MboxNotify comes here only with a successful result and a data pointer that is not null. An
    // error returned from here becomes the transfer's error, so a malformed reply ends as a failed
    // transfer.
    switch (pTfer->eMbxTferType) {
    case eMbxTferType_COE_SDO_DOWNLOAD:
    case eMbxTferType_COE_SDO_UPLOAD: {
        CZentrel*  poMaster = m_oVelEcatDesc.poMaster;
        // The id is tested against the count before indexing; an id outside the table just leaves
        // the station address 0 and the reply is still accepted.
        CEcSlave*  pSlave   = ((poMaster != EC_NULL) && (pTferP->dwSlaveId < poMaster->m_nCfgSlaveCount))
                                  ? poMaster->m_ppEcSlave[pTferP->dwSlaveId]
                                  : EC_NULL;
        pTfer->MbxData.CoE.wStationAddress = (pSlave != EC_NULL) ? pSlave->m_wFixedAddr : (EC_T_WORD)0;
        pTfer->MbxData.CoE.wIndex          = pCmd->sIndex.index;
        pTfer->MbxData.CoE.bySubIndex      = pCmd->sIndex.subIndex;
        pTfer->MbxData.CoE.bCompleteAccess = (pCmd->dwMailboxFlags & EC_MAILBOX_FLAG_SDO_COMPLETE) ? EC_TRUE : EC_FALSE;
        // A download returns no data, so its buffer and dwDataLen keep what was sent.
        if (pTfer->eMbxTferType == eMbxTferType_COE_SDO_UPLOAD) {
            CopyReceived(pTfer, pbyData, dwLength);
        }
        return EC_E_NOERROR;
    }
    case eMbxTferType_COE_GETODLIST:
    case eMbxTferType_COE_GETOBDESC:
    case eMbxTferType_COE_GETENTRYDESC:
        return UnpackCoeInfo(pTfer, pbyData, dwLength);
    case eMbxTferType_COE_EMERGENCY:
    case eMbxTferType_SOE_NOTIFICATION:
    case eMbxTferType_SOE_EMERGENCY: {
        // For reports the low 16 bits of dwInvokeId carry the station address. For started
        // requests QueueMbxTfer puts the transfer id in the same field, so this reading holds for
        // report types alone.
        const EC_T_DWORD dwRes = UnpackReport(pTfer, pbyData, dwLength, (EC_T_WORD)(pCmd->dwInvokeId & 0xFFFF));
        if (dwRes == EC_E_NOERROR) {
            CopyReceived(pTfer, pbyData, dwLength);
        }
        return dwRes;
    }
    case eMbxTferType_RAWMBX:
        /* an answer's transfer holds the received message itself */
        pTfer->dwDataLen = dwLength;
        return EC_E_NOERROR;
    case eMbxTferType_SOE_READREQUEST:
    case eMbxTferType_SOE_WRITEREQUEST:
        /* the caller's element-flags byte gets the flags the drive answered with */
        if (pCmd->pbyElementFlags != EC_NULL) {
            *pCmd->pbyElementFlags = pTfer->MbxData.SoE.byElementFlags;
        }
        // A write leaves its data and length alone; only a read brings a value back into the
        // buffer.
        if (pTfer->eMbxTferType == eMbxTferType_SOE_READREQUEST) {
            CopyReceived(pTfer, pbyData, dwLength);
        }
        return EC_E_NOERROR;
    case eMbxTferType_AOE_READ:
    case eMbxTferType_AOE_READWRITE:
    case eMbxTferType_AOE_WRITECONTROL:
        CopyReceived(pTfer, pbyData, dwLength);
        return EC_E_NOERROR;
    default:
        /* a VoE, AoE or SoE command write carries nothing back; the VoE receive object was filled by the slave */
        return EC_E_NOERROR;
    }
}

// Clients get a pointer to a transfer, not its data. For a broadcast type dwClntId is ignored; for
// others an id of 0 means that nobody is told.
EC_T_VOID CQuorInterface::NotifyTransfer(EC_T_DWORD dwClntId, EC_T_MBXTFER_TYPE eType, EC_T_MBXTFER* pTfer)
{
    EC_T_NOTIFYPARMS oParms;
    memset(&oParms, 0, sizeof(oParms));
    oParms.pbyInBuf    = (EC_T_BYTE*)pTfer;
    oParms.dwInBufSize = sizeof(EC_T_MBXTFER);
    if (IsBroadcastType(eType)) {
        NotifyAllClients(EC_NOTIFY_MBOXRCV, 0, &oParms);
    } else if (dwClntId != 0) {
        NotifyClient(dwClntId, EC_NOTIFY_MBOXRCV, &oParms);
    }
}

// Completion path for each command that carries a transfer: intermediate FoE steps leave early,
// otherwise the reply is unpacked, the result fixed, the status stored and clients told. The
// result of the command goes into the transfer, while the return value tells the core merely
// whether the transfer was aborted.
EC_T_DWORD CQuorInterface::MboxNotify(PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData, EC_T_DWORD dwMbxDataLength,
                                      EC_T_DWORD dwMbxResult)
{
    // A command without a transfer behind it has nobody to inform and is accepted as it is.
    EC_T_MBXTFERP* pTferP = (pCmd == EC_NULL) ? EC_NULL : pCmd->pvContext;
    if (pTferP == EC_NULL) {
        return EC_E_NOERROR;
    }
    EC_T_MBXTFER*           pTfer   = &pTferP->MbxTfer;
    const EC_T_MBXTFER_TYPE eType   = pTfer->eMbxTferType;
    const EC_T_BOOL         bReport = IsReportType(eType);
    EC_T_DWORD              dwRes   = dwMbxResult;
    // Busy without data marks a step and not an end, so the error code and bInUseByInterface stay
    // untouched here.
    if ((dwRes == EC_E_BUSY) && (pbyMbxData == EC_NULL)) {
        /* an FoE packet went through: a whole-file transfer stays pending, a segmented one waits for the
         * application's continue */
        if ((eType == eMbxTferType_FOE_SEG_UPLOAD) || (eType == eMbxTferType_FOE_SEG_DOWNLOAD)) {
            EcWordStore((volatile EC_T_MBXTFER_STATUS*)&pTfer->eTferStatus, eMbxTferStatus_TferWaitingForContinue);
            NotifyTransfer(pTfer->dwClntId, eType, pTfer);
        }
        // MbxTferAbort only sets a flag; this return value is how the request reaches the core
        // between two packets.
        return pTferP->bAbort ? EC_E_CANCEL : EC_E_NOERROR;
    }
    if (bReport) {
        pTfer->eTferStatus = eMbxTferStatus_Pend;
    }
    // The unpack result replaces the success, so a reply that is too short is recorded as
    // EC_E_INVALIDSIZE below.
    if ((dwRes == EC_E_NOERROR) && (pbyMbxData != EC_NULL)) {
        dwRes = UnpackReply(pTferP, pbyMbxData, dwMbxDataLength);
    }
    if (IsAoeType(eType)) {
        /* the device's codes whatever the result; no data with an error */
        pTfer->MbxData.AoE_Response.dwErrorCode = pCmd->dwAoeErrorCode;
        pTfer->MbxData.AoE_Response.dwCmdResult = pCmd->dwAoeCmdResult;
        if (dwRes != EC_E_NOERROR) {
            pTfer->dwDataLen = 0;
        }
    }
    // The first error wins: a code already in the transfer is not overwritten by a later result.
    // This is also why the field must be cleared before each new use.
    if (pTfer->dwErrorCode == EC_E_NOERROR) {
        pTfer->dwErrorCode = dwRes;
    }
    // Given back before the end status is stored, because a caller that sees the end may start the
    // same transfer again at once.
    pCmd->bInUseByInterface = EC_FALSE;
    /* a blocking call's transfer may be released once its status is stored: what is needed afterwards is read
     * before */
    const EC_T_DWORD dwClntId  = pTfer->dwClntId;
    const EC_T_DWORD dwResult  = pTferP->bAbort ? EC_E_CANCEL : EC_E_NOERROR;
    const EC_T_MBXTFER_STATUS eEnd =
        (pTfer->dwErrorCode == EC_E_NOERROR) ? eMbxTferStatus_TferDone : eMbxTferStatus_TferReqError;
    // Any owner value other than the application's takes the blocking path, in which this method
    // must not touch the transfer after ending it.
    const EC_T_BOOL bBlocking =
        (EcWordLoad(&pTferP->dwOwner) != eMbxTferOwner_Application) ? EC_TRUE : EC_FALSE;
    if ((eType == eMbxTferType_VOE_MBX_READ) || bBlocking) {
        /* the VoE inbox is taken and cleared by the application once it is done, a blocking call's transfer is
         * released: the clients are told first, with a copy that shows the end already */
        EC_T_MBXTFER oTold = *pTfer;
        // The copy is needed because the real status cannot be stored yet. It lives on this stack,
        // so clients may use the pointer only during the notification.
        oTold.eTferStatus  = eEnd;
        NotifyTransfer(dwClntId, eType, &oTold);
        // From EndBlockingTfer on, the object may be gone. The method therefore leaves at once
        // with the result it computed earlier.
        if (bBlocking) {
            EndBlockingTfer(pTferP, eEnd);
            return dwResult;
        }
        EcWordStore((volatile EC_T_MBXTFER_STATUS*)&pTfer->eTferStatus, eEnd);
    } else {
        /* the status last: a waiting caller reads the rest once it changes */
        EcWordStore((volatile EC_T_MBXTFER_STATUS*)&pTfer->eTferStatus, eEnd);
        NotifyTransfer(dwClntId, eType, pTfer);
    }

    // Done after the notification so that clients still see this report's outcome. Without the
    // reset, one malformed report would leave its error in place for every later one, as the first
    // error is kept.
    if (bReport) {
        /* ready for the next report */
        pTfer->dwErrorCode = EC_E_NOERROR;
        pTfer->eTferStatus = eMbxTferStatus_Idle;
    }
    return dwResult;
}

// Sets a flag and returns without waiting; the transfer ends later through MboxNotify.
// EC_E_NOERROR therefore means that the abort was requested, not that the transfer has stopped.
EC_T_DWORD CQuorInterface::MbxTferAbort(EC_T_MBXTFER* pMbxTfer)
{
    if (pMbxTfer == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "ecatMbxTferAbort: pMbxTfer may not be EC_NULL!\n");
        return EC_E_INVALIDPARM;
    }
    switch (pMbxTfer->eMbxTferType) {
    case eMbxTferType_COE_SDO_DOWNLOAD:
    case eMbxTferType_COE_SDO_UPLOAD:
    case eMbxTferType_FOE_FILE_UPLOAD:
    case eMbxTferType_FOE_FILE_DOWNLOAD:
    case eMbxTferType_FOE_SEG_DOWNLOAD:
    case eMbxTferType_FOE_SEG_UPLOAD:
        ((EC_T_MBXTFERP*)pMbxTfer)->bAbort = EC_TRUE;
        return EC_E_NOERROR;
    default:
        return EC_E_NOTSUPPORTED;
    }
}

// Writes *pdwRes on each path, so callers can return it directly when the pointer is null:
// EC_E_INVALIDSTATE without a configured master, EC_E_NOTFOUND for an id outside the table or an
// empty entry.
CEcSlave* CQuorInterface::ConfiguredSlave(EC_T_DWORD dwSlaveId, EC_T_DWORD* pdwRes)
{
    CZentrel* poMaster = m_oVelEcatDesc.poMaster;
    if ((poMaster == EC_NULL) || !poMaster->m_bConfigured) {
        *pdwRes = EC_E_INVALIDSTATE;
        return EC_NULL;
    }
    // The range test comes before the table access: with 3 configured slaves the ids 0 to 2 are
    // looked up and 3 gives null.
    CEcSlave* pSlave = (dwSlaveId < poMaster->m_nCfgSlaveCount) ? poMaster->m_ppEcSlave[dwSlaveId] : EC_NULL;
    *pdwRes          = (pSlave == EC_NULL) ? EC_E_NOTFOUND : EC_E_NOERROR;
    return pSlave;
}

/* the checks of a transfer's target slave; 0 when it may be started */
EC_T_DWORD CQuorInterface::CheckMbxTferSlave(const EC_T_MBXTFERP* pTferP, EC_T_DWORD dwSlaveId)
{
    EC_T_DWORD dwRes  = EC_E_NOERROR;
    CEcSlave*  pSlave = ConfiguredSlave(dwSlaveId, &dwRes);
    if (pSlave == EC_NULL) {
        return dwRes;
    }
    /* the job task's scans write presence, link and states meanwhile */
    if (EcWordLoad(&pSlave->m_ePresenceOnBus) != ePRESENT) {
        return EC_E_SLAVE_NOT_PRESENT;
    }
    // Has to pass before the cast to CEcMbSlave further down, which is meant for slaves with a
    // mailbox.
    if (!pSlave->HasMailBox()) {
        return EC_E_NO_MBX_SUPPORT;
    }
    if (GetMasterState() == eEcatState_UNKNOWN) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "MbxTfer: Master State is UNKNOWN!\n");
        return EC_E_INVALIDSTATE;
    }
    // Both low bits must be set: 0x7 passes, while 0x1 or 0x2 means that only one of the two is
    // enabled and the transfer is refused.
    if ((__atomic_load_n(&pSlave->m_wSyncManagerEnabled, __ATOMIC_RELAXED) & 3) != 3) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "MbxTfer: Mailbox not setup yet!\n");
        return EC_E_INVALIDSTATE;
    }
    const EcMailboxCmd* pCmd = &pTferP->oEcMbxCmd;
    if (pCmd->wMbxType == ETHERCAT_MBOX_TYPE_FILEACCESS) {
        // The size is tested first because the subtraction below is unsigned and would wrap to a
        // huge limit for a mailbox under 12 bytes.
        const EC_T_DWORD dwMbxLen = ((const CEcMbSlave*)pSlave)->MbxOutLen();
        if (dwMbxLen < 12) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "MbxTfer: Mbx too small for FoE (set min %d, act %d)!\n", 12,
                      (int)dwMbxLen);
            return EC_E_INVALIDPARM;
        }
        // The name must fit behind the 12 bytes set aside and within the command's name field: a
        // 32-byte mailbox allows 20 characters, or fewer if EC_MAILBOX_FOE_FILENAME_LEN is
        // smaller.
        if (pCmd->FoE.dwFileNameLength > EC_MIN(dwMbxLen - 12, (EC_T_DWORD)EC_MAILBOX_FOE_FILENAME_LEN)) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                      "MbxTfer: Mbx sized %d bytes too small for FoE file name with len %d!\n", (int)dwMbxLen,
                      (int)pCmd->FoE.dwFileNameLength);
            return EC_E_INVALIDPARM;
        }
        // Returning here skips the BOOTSTRAP test, so file access is allowed in that state while
        // the other protocols are refused.
        return EC_E_NOERROR;
    }
    // Looks at the state the slave reports and at the one requested for it, so a transfer is also
    // refused while the slave is on its way into BOOTSTRAP.
    if ((BusSlaveAlState(m_oVelEcatDesc.poMaster->m_pBusTopology, pSlave) == eEcatState_BOOTSTRAP) ||
        (EcWordLoad(&pSlave->m_wReqStateMachDevState) == eEcatState_BOOTSTRAP)) {
        return EC_E_INVALID_SLAVE_STATE;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::MbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout,
                                   EC_T_BOOL bWait)
{
    if (bWait) {
        return RunBlockingMbxTfer(pMbxTferPriv, dwSlaveId, dwTimeout);
    }
    const EC_T_DWORD dwRes = StartMbxTfer(pMbxTferPriv, dwSlaveId, dwTimeout);
    // After a successful start the job task may already have completed the transfer, so the error
    // code read here can be 0 or an early failure.
    return (dwRes != EC_E_NOERROR) ? dwRes : pMbxTferPriv->MbxTfer.dwErrorCode;
}

EC_T_DWORD CQuorInterface::CheckMbxTferStart(const EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    // Ids up to 0xFFFF go through the slave checks; a larger id other than EC_INVALID_SLAVE_ID
    // skips them and only has its client checked.
    if (dwSlaveId == EC_INVALID_SLAVE_ID) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "MbxTfer: Invalid slave ID!\n");
        dwRes = EC_E_INVALIDPARM;
    } else if (dwSlaveId <= 0xFFFF) {
        dwRes = CheckMbxTferSlave(pMbxTferPriv, dwSlaveId);
    }
    const EC_T_DWORD dwClntId = pMbxTferPriv->MbxTfer.dwClntId;
    // Client 0 means that no client is to be notified, so it needs no registration.
    if ((dwRes == EC_E_NOERROR) && (dwClntId != 0) && !IsClientRegistered(dwClntId)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "MbxTfer: Invalid client ID %d", (int)dwClntId);
        dwRes = EC_E_INVALIDPARM;
    }
    return dwRes;
}

// Gives a transfer that never got queued the same end state as a failed one, so that code polling
// the status sees an end. No client is notified; the caller has the return value.
EC_T_VOID CQuorInterface::EndFailedMbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwRes)
{
    pMbxTferPriv->MbxTfer.eTferStatus        = eMbxTferStatus_TferReqError;
    pMbxTferPriv->MbxTfer.dwErrorCode        = dwRes;
    pMbxTferPriv->oEcMbxCmd.bInUseByInterface = EC_FALSE;
}

EC_T_DWORD CQuorInterface::QueueMbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    EC_T_MBXTFER* pTfer     = &pMbxTferPriv->MbxTfer;
    EcMailboxCmd* pCmd      = &pMbxTferPriv->oEcMbxCmd;
    pMbxTferPriv->dwSlaveId = dwSlaveId;
    // An abort left over from an earlier run would otherwise cancel the new one at its first
    // callback.
    pMbxTferPriv->bAbort    = EC_FALSE;
    if ((pTfer->eMbxTferType == eMbxTferType_FOE_FILE_UPLOAD) ||
        (pTfer->eMbxTferType == eMbxTferType_FOE_FILE_DOWNLOAD)) {
        pTfer->MbxData.FoE.dwFileSize = pTfer->dwDataLen;
    }
    pTfer->eTferStatus      = eMbxTferStatus_Pend;
    pCmd->length            = pTfer->dwDataLen;
    pCmd->pbyData           = pTfer->pbyMbxTferData;
    pTfer->dwErrorCode      = EC_E_NOERROR;
    pCmd->dwInvokeId        = pTfer->dwTferId;
    // This link is how MboxNotify gets from the command back to its transfer; a null here would
    // make the completion pass unnoticed.
    pCmd->pvContext         = pMbxTferPriv;
    pCmd->bInUseByInterface = EC_TRUE;
    CZentrel* poMaster      = m_oVelEcatDesc.poMaster;
    // A timeout of 0 selects the configured default instead of expiring at once.
    pCmd->oTimeout.Start((dwTimeout != 0) ? dwTimeout : poMaster->m_FeatureField.dwMbxCmdTimeout);
    // All fields must be set before this call, since the job task can complete the command while
    // this method is still running.
    const EC_T_DWORD dwRes = poMaster->SendMailboxCmd(dwSlaveId, pCmd);
    if (dwRes != EC_E_NOERROR) {
        EndFailedMbxTfer(pMbxTferPriv, dwRes);
    }
    return dwRes;
}

// A failed check is written into the transfer as well as returned, so both a polling and a
// directly testing caller learn of it.
EC_T_DWORD CQuorInterface::StartMbxTfer(EC_T_MBXTFERP* pMbxTferPriv, EC_T_DWORD dwSlaveId, EC_T_DWORD dwTimeout)
{
    const EC_T_DWORD dwRes = CheckMbxTferStart(pMbxTferPriv, dwSlaveId);
    if (dwRes != EC_E_NOERROR) {
        EndFailedMbxTfer(pMbxTferPriv, dwRes);
        return dwRes;
    }
    return QueueMbxTfer(pMbxTferPriv, dwSlaveId, dwTimeout);
}

/* a state change that a download to the master's own dictionary asked for */
EC_T_VOID CQuorInterface::RunMasterStateChangeRequest()
{
    CZentrel*       poMaster = m_oVelEcatDesc.poMaster;
    // 0xFFFF stands for no request. The value is read once, so the test and the state change work
    // on the same request.
    const EC_T_WORD wReq     = poMaster->m_wStateChngReq;
    if (wReq == 0xFFFF) {
        return;
    }
    if ((wReq == eEcatState_INIT) || (wReq == eEcatState_PREOP) || (wReq == eEcatState_SAFEOP) ||
        (wReq == eEcatState_OP)) {
        // Started with EC_NOWAIT, so this method does not wait for the new state to be reached.
        SetMasterStateEx(EC_NOWAIT, (EC_T_STATE)wReq);
    }
    // Cleared for values outside the four states too, so an unsupported request is dropped and not
    // looked at again on each call.
    poMaster->m_wStateChngReq = 0xFFFF;
}

EC_T_DWORD CQuorInterface::WrapperToMboxNotify(EC_T_DWORD dwInstanceID, PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData,
                                               EC_T_DWORD dwMbxDataLength, EC_T_DWORD dwMbxResult)
{
    /* called on the job task: the lookup that takes no lock, as for notifications */
    CQuorInterface* pInst = EC_NULL;
    // If the instance is not found, the transfer stays untouched and the core just gets
    // EC_E_INVALIDSTATE.
    if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstanceID, &pInst) != EC_E_NOERROR) {
        return EC_E_INVALIDSTATE;
    }
    return pInst->MboxNotify(pCmd, pbyMbxData, dwMbxDataLength, dwMbxResult);
}

// Shared body of the two public calls below; szFunction serves only to name the caller in the log.
EC_T_DWORD CQuorInterface::SetSlaveMbxSerialization(const EC_T_CHAR* szFunction, EC_T_DWORD dwSlaveId,
                                                    EC_T_BOOL bSerialize)
{
    if (dwSlaveId == EC_INVALID_SLAVE_ID) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: Invalid slave ID!\n", szFunction);
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwRes  = EC_E_NOERROR;
    CEcSlave*  pSlave = ConfiguredSlave(dwSlaveId, &dwRes);
    if (pSlave == EC_NULL) {
        return dwRes;
    }
    // The mailbox test guards the cast that follows, because the flag belongs to CEcMbSlave and
    // not to the plain slave class.
    if (!pSlave->HasMailBox()) {
        return EC_E_NO_MBX_SUPPORT;
    }
    ((CEcMbSlave*)pSlave)->m_bSerializeMbxProtocols = bSerialize;
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorInterface::SlaveSerializeMbxTfers(EC_T_DWORD dwSlaveId)
{
    return SetSlaveMbxSerialization("ecatSlaveSerializeMbxTfers", dwSlaveId, EC_TRUE);
}

EC_T_DWORD CQuorInterface::SlaveParallelMbxTfers(EC_T_DWORD dwSlaveId)
{
    return SetSlaveMbxSerialization("ecatSlaveParallelMbxTfers", dwSlaveId, EC_FALSE);
}
