/*
 * CZentrel: mailbox routing. A transfer's command goes by slave id to a
 * configured slave's mailbox or, for id 0x10000, to the master's own object
 * dictionary; every completed command comes back through MailboxResponse,
 * which counts it and hands it to the interface. Also the registration of
 * the slaves' bits in the logical mailbox-state area and the check of that
 * area as the cyclic frames bring it.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMbSlave.h"
#include "EcSdoServ.h"
#include "EcText.h"

namespace {

/* a raw mailbox to the master: mailbox header, CoE header, then the SDO header */
const EC_T_DWORD C_dwRawCoeHdr     = 6;  /* the CoE header's high byte holds the service */
// Behind 6 bytes of mailbox header and 2 of CoE header, the SDO part lies at fixed offsets:
// command at 8, index at 9 and 10, subindex at 11, four data bytes at 12 to 15. The index starts
// at an odd offset, so it is fetched with EcGetWord and not through a word pointer.
const EC_T_DWORD C_dwRawSdoCmd     = 8;
const EC_T_DWORD C_dwRawSdoIndex   = 9;
const EC_T_DWORD C_dwRawSdoSubIdx  = 11;
const EC_T_DWORD C_dwRawSdoData    = 12;
/* the request's bytes read, the reply's shortest form, and where a normal upload's data starts */
const EC_T_DWORD C_dwRawReqMinLen  = 12;
// Twelve bytes up to the subindex plus the four data bytes, which a reply carries even when it
// uses fewer of them.
const EC_T_DWORD C_dwRawRespMinLen = 16;
// The length word of a mailbox has 16 bits and does not count the header, so the longest message
// is 0xFFFF bytes plus that header. Capping the buffer here keeps the cast to EC_T_WORD in
// RawSdoUploadResponse from cutting off a length.
const EC_T_DWORD C_dwRawMaxLen     = 0xFFFF + ETHERCAT_MBOX_HEADER_LEN;
const EC_T_DWORD C_dwExpeditedMax  = 4;

/* a mailbox slave of a configured slave id, or NULL with the routing status */
CEcMbSlave* RoutedMbSlave(CEcSlave* const* ppSlaves, EC_T_DWORD dwCount, EC_T_DWORD dwSlaveId, EC_T_DWORD dwUnknown,
                          EC_T_DWORD* pdwStatus)
{
    // The id is compared with the count before it is used as an index, and a missing table is
    // treated like an unknown slave. The caller picks the status for that case: SendMailboxCmd
    // passes EC_E_INVALIDPARM, the segmented FoE calls pass EC_E_NOTFOUND.
    CEcSlave* pSlave = ((ppSlaves != EC_NULL) && (dwSlaveId < dwCount)) ? ppSlaves[dwSlaveId] : EC_NULL;
    if (pSlave == EC_NULL) {
        *pdwStatus = dwUnknown;
        return EC_NULL;
    }
    // This test must stay ahead of the static_cast below, which is not checked at run time and
    // relies on a slave with a mailbox being a CEcMbSlave.
    if (!pSlave->HasMailBox()) {
        *pdwStatus = EC_E_NO_MBX_SUPPORT;
        return EC_NULL;
    }
    // A configured slave can be absent from the bus; it is refused here, so a transfer to it fails
    // at once with its own status.
    if (pSlave->m_ePresenceOnBus != ePRESENT) {
        *pdwStatus = EC_E_SLAVE_NOT_PRESENT;
        return EC_NULL;
    }
    *pdwStatus = EC_E_NOERROR;
    return static_cast<CEcMbSlave*>(pSlave);
}

} // namespace

/* ---- routing ------------------------------------------------------------------------------------------ */

EC_T_DWORD CZentrel::SendMailboxCmd(EC_T_DWORD nSlave, PEcMailboxCmd pCmd)
{
    if (pCmd == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // The master's id is sorted out before the table is consulted, because it is no index into the
    // configured slaves.
    if (nSlave == EC_MASTER_SLAVE_ID) {
        /* a slave's message forwarded to the master would let any slave write the master's dictionary */
        if (pCmd->cmdId == EC_MAILBOX_CMDID_S2S) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::SendMailboxCmd(): slave to slave mailbox transfer to the master refused\n");
            return EC_E_INVALIDPARM;
        }
        return MasterLocalMailboxCmd(pCmd);
    }
    EC_T_DWORD  dwRes  = EC_E_NOERROR;
    CEcMbSlave* pSlave = RoutedMbSlave(m_ppEcSlave, m_nCfgSlaveCount, nSlave, EC_E_INVALIDPARM, &dwRes);
    return (pSlave == EC_NULL) ? dwRes : pSlave->SendMailboxCmd(pCmd);
}

// Serves the command within the call. Once a service has run, the outcome is given both to
// MailboxResponse and as the return value, failures included. A command refused before that, for
// its type, its protocol or a missing SDO service, is answered by the return value alone and
// raises no callback.
EC_T_DWORD CZentrel::MasterLocalMailboxCmd(PEcMailboxCmd pCmd)
{
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_VERBOSE, "CZentrel::MasterLocalMailboxCmd()\n");
    const EC_T_BOOL bUpload = (pCmd->wMbxCmdType == EC_MAILBOX_CMD_UPLOAD) ? EC_TRUE : EC_FALSE;
    EC_T_DWORD      dwRes   = EC_E_NOERROR;
    switch (pCmd->cmdId) {
    case EC_MAILBOX_CMDID_COE_SDO:
        if (!bUpload && (pCmd->wMbxCmdType != EC_MAILBOX_CMD_DOWNLOAD)) {
            return EC_E_ACCESSDENIED;
        }
        if (m_pSDOService == EC_NULL) {
            return EC_E_INVALIDSTATE;
        }
        // Both services work directly on pCmd; the length they leave in it is what is reported at
        // the end.
        dwRes = bUpload ? m_pSDOService->SDOUpload(pCmd) : m_pSDOService->SDODownload(pCmd);
        break;
    case EC_MAILBOX_CMDID_COE_ODLIST:
    case EC_MAILBOX_CMDID_COE_OBDESC:
    case EC_MAILBOX_CMDID_COE_ENTRYDESC:
        if (!bUpload) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                      "CZentrel::MasterLocalMailboxCmd(): unknown mailbox protocol command ID\n");
            return EC_E_UNKNOWN_MBX_PROTOCOL;
        }
        if (m_pSDOService == EC_NULL) {
            return EC_E_INVALIDSTATE;
        }
        dwRes = (pCmd->cmdId == EC_MAILBOX_CMDID_COE_ODLIST)   ? m_pSDOService->GetObjDictList(pCmd)
                : (pCmd->cmdId == EC_MAILBOX_CMDID_COE_OBDESC) ? m_pSDOService->GetObjDescription(pCmd)
                                                               : m_pSDOService->GetEntryDescription(pCmd);
        break;
    case EC_MAILBOX_CMDID_RAW:
        if (bUpload) {
            // RawSdoUpload reports its own completion with the length of the whole raw reply.
            // Leaving the switch with break would report the command a second time.
            return RawSdoUpload(pCmd);
        }
        break;
    default:
        if ((pCmd->cmdId >= EC_MAILBOX_CMDID_FOE_FIRST) && (pCmd->cmdId <= EC_MAILBOX_CMDID_FOE_LAST)) {
            return EC_E_NO_FOE_SUPPORT;
        }
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::MasterLocalMailboxCmd(): unknown mailbox protocol command ID\n");
        return EC_E_UNKNOWN_MBX_PROTOCOL;
    }
    MailboxResponse(pCmd, pCmd->pbyData, pCmd->length, dwRes);
    return dwRes;
}

// Answers a raw SDO upload in the caller's own buffer: takes index, subindex and complete access
// from the request, lets the SDO service read the object behind the space for the headers, then
// has RawSdoUploadResponse turn the request's headers into those of the reply.
EC_T_DWORD CZentrel::RawSdoUpload(PEcMailboxCmd pCmd)
{
    if (m_pSDOService == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    /* the request's SDO header must have come, and the buffer must take the reply; the data may use the rest
     * of the buffer, as far as a mailbox length can tell */
    EC_T_BYTE*       pby   = pCmd->pbyData;
    // Without a transfer context the request's length is the only known size of the buffer. A bare
    // 12 byte request is then refused below, since the shortest reply needs 16.
    const EC_T_DWORD dwCap = EC_MIN((pCmd->pvContext != EC_NULL) ? pCmd->pvContext->MbxTfer.MbxTferDesc.dwMaxDataLen
                                                                 : pCmd->length,
                                    C_dwRawMaxLen);
    if ((pby == EC_NULL) || (pCmd->length < C_dwRawReqMinLen) || (dwCap < C_dwRawRespMinLen)) {
        return EC_E_INVALIDSIZE;
    }
    // pCmd->length is about to carry the room for the object and then its size, so the request's
    // length is kept for the reply and for the failure case.
    const EC_T_DWORD dwReqLen = pCmd->length;
    pCmd->sIndex.index        = EcGetWord(&pby[C_dwRawSdoIndex]);
    pCmd->sIndex.subIndex     = pby[C_dwRawSdoSubIdx];
    // The flag is set or cleared to match the request, so that a value left in the command from
    // before cannot decide how the object is read.
    pCmd->dwMailboxFlags      = (pby[C_dwRawSdoCmd] & SDO_HDR_COMPLETE_ACCESS)
                                    ? (pCmd->dwMailboxFlags | EC_MAILBOX_FLAG_SDO_COMPLETE)
                                    : (pCmd->dwMailboxFlags & ~EC_MAILBOX_FLAG_SDO_COMPLETE);
    /* the object is read where a normal upload response carries it */
    pCmd->pbyData        = pby + C_dwRawRespMinLen;
    // Only the room behind the reply's headers is offered: a 64 byte buffer leaves 48 bytes for
    // the object.
    pCmd->length         = dwCap - C_dwRawRespMinLen;
    EC_T_DWORD dwRes     = m_pSDOService->SDOUpload(pCmd);
    EC_T_DWORD dwObjLen  = pCmd->length;
    // The caller's pointer is put back before the callback and the return, so both see the start
    // of the mailbox and not the object inside it.
    pCmd->pbyData        = pby;
    EC_T_DWORD dwRespLen = RawSdoUploadResponse(pby, dwRes, dwObjLen, dwReqLen);
    // After a failure the command gets its request length back, while the callback is told the
    // length of the abort reply. With a 12 byte request, pCmd->length is 12 again and the callback
    // receives 16.
    pCmd->length         = (dwRes == EC_E_NOERROR) ? dwRespLen : dwReqLen;
    MailboxResponse(pCmd, pby, dwRespLen, dwRes);
    return dwRes;
}

// Rewrites the request in place. Index, subindex and the mailbox header behind its length word
// stay as the request had them, which lets the requester match the reply. On success the object
// must already lie at offset 16. Returns the length of the message with its mailbox header.
EC_T_DWORD CZentrel::RawSdoUploadResponse(EC_T_BYTE* pbyMbx, EC_T_DWORD dwStatus, EC_T_DWORD dwObjLen, EC_T_DWORD dwReqLen)
{
    EC_T_BYTE& byCmd     = pbyMbx[C_dwRawSdoCmd];
    EC_T_DWORD dwRespLen = 0;
    if (dwStatus != EC_E_NOERROR) {
        EcSetDword(&pbyMbx[C_dwRawSdoData], EcConvertEcErrorToCoeError(dwStatus));
        EcSetWord(&pbyMbx[0], (EC_T_WORD)(ETHERCAT_CANOPEN_HEADER_LEN + EC_SDO_HDR_LEN));
        // The top three bits of the command byte hold the command specifier; the lower five stay
        // as they came.
        byCmd     = (EC_T_BYTE)((byCmd & 0x1F) | (SDO_CCS_ABORT_TRANSFER << 5));
        // The reply never gets shorter than its four bytes of abort code require: a 12 byte
        // request yields 16, a 20 byte request stays at 20.
        dwRespLen = EC_MAX(dwReqLen, C_dwRawRespMinLen);
    } else {
        // An expedited reply holds one to four bytes in the data field itself. An empty object
        // takes the other branch, because the two bits for unused bytes can express 0 to 3 but not
        // 4.
        if ((dwObjLen >= 1) && (dwObjLen <= C_dwExpeditedMax)) {
            // The size was unknown until the service had run, so a small object is moved forward
            // from offset 16 to 12 only now. The bytes it does not fill are zeroed, or the reply
            // would carry leftovers of the buffer.
            memmove(&pbyMbx[C_dwRawSdoData], &pbyMbx[C_dwRawRespMinLen], dwObjLen);
            memset(&pbyMbx[C_dwRawSdoData + dwObjLen], 0, C_dwExpeditedMax - dwObjLen);
            // The low four bits are built anew and bit 4, complete access, survives. For a 2 byte
            // object the unused count is 2, shifted to 0x08; with the size and expedited bits this
            // gives 0x0B, and the upload specifier below makes it 0x4B.
            byCmd = (EC_T_BYTE)((byCmd & 0xF0) | SDO_HDR_SIZE_INDICATOR | SDO_HDR_EXPEDITED |
                                ((C_dwExpeditedMax - dwObjLen) << 2));
            dwRespLen = C_dwRawRespMinLen;
        } else {
            /* the complete size, then all the data behind it */
            EcSetDword(&pbyMbx[C_dwRawSdoData], dwObjLen);
            byCmd     = (EC_T_BYTE)((byCmd & 0xF0) | SDO_HDR_SIZE_INDICATOR);
            // A 10 byte object gives a reply of 26 bytes, and a mailbox length of 20 once the
            // header is taken off.
            dwRespLen = dwObjLen + C_dwRawRespMinLen;
        }
        byCmd = (EC_T_BYTE)((byCmd & 0x1F) | (SDO_SCS_INITIATE_UPLOAD << 5));
        EcSetWord(&pbyMbx[0], (EC_T_WORD)(dwRespLen - ETHERCAT_MBOX_HEADER_LEN));
    }
    // The service sits in the upper four bits of this byte; the lower four are kept.
    pbyMbx[C_dwRawCoeHdr + 1] = (EC_T_BYTE)((pbyMbx[C_dwRawCoeHdr + 1] & 0x0F) | (ETHERCAT_CANOPEN_TYPE_SDORES << 4));
    return dwRespLen;
}

/* ---- completion --------------------------------------------------------------------------------------- */

namespace {

// Count and bytes are two separate atomic additions, so a reader may briefly see the one without
// the other. The pCur counters are plain increments, so calls for the same entry must not overlap.
EC_T_VOID CountTransfer(EC_T_STATISTIC_TRANSFER* pFull, EC_T_STATISTIC_TRANSFER_CUR* pCur, EC_T_DWORD dwBytes)
{
    /* the totals are read by API callers (the master info) */
    EcWordAddRelaxed(&pFull->Cnt.dwTotal, (EC_T_DWORD)1);
    EcWordAddRelaxed(&pFull->Bytes.dwTotal, dwBytes);
    pCur->dwCnt++;
    pCur->dwBytes += dwBytes;
}

} // namespace

// Counts one direction for a caller that already knows the entry. eEntry is used as an index
// unchecked and must be below eMbxStatistics_Count.
EC_T_VOID CZentrel::CountMbxTransfer(EC_T_MBX_STATISTICS_ENTRY eEntry, EC_T_BOOL bRead, EC_T_DWORD dwBytes)
{
    if (bRead) {
        CountTransfer(&m_MailboxStatistics[eEntry].Read, &m_MailboxStatisticsCur[eEntry].Read, dwBytes);
    } else {
        CountTransfer(&m_MailboxStatistics[eEntry].Write, &m_MailboxStatisticsCur[eEntry].Write, dwBytes);
    }
}

// Counts first and calls back second, so totals read inside the callback already include this
// transfer. The count rises whatever the result is. The return value is the callback's, or
// EC_E_NOERROR when none is registered.
EC_T_DWORD CZentrel::MailboxResponse(PEcMailboxCmd pCmd, EC_T_BYTE* pbyMbxData, EC_T_DWORD dwMbxDataLength,
                                     EC_T_DWORD dwMbxResult)
{
    const EC_T_MBXTFERP* pTfer = pCmd->pvContext;
    // Transfers with the master's own dictionary are left out of the statistics, as are commands
    // without a transfer context, whose type and slave are not known here.
    if ((pTfer != EC_NULL) && (pTfer->dwSlaveId != EC_MASTER_SLAVE_ID)) {
        EC_T_MBX_STATISTICS_ENTRY eEntry = eMbxStatistics_Count;
        EC_T_BOOL                 bRead  = EC_FALSE;
        EC_T_BOOL                 bWrite = EC_FALSE;
        EC_T_DWORD                dwBytes = dwMbxDataLength;
        switch (pTfer->MbxTfer.eMbxTferType) {
        case eMbxTferType_COE_SDO_DOWNLOAD:
            eEntry = eMbxStatistics_CoE;
            bWrite = EC_TRUE;
            break;
        case eMbxTferType_COE_SDO_UPLOAD:
        case eMbxTferType_COE_GETODLIST:
        case eMbxTferType_COE_GETOBDESC:
        case eMbxTferType_COE_GETENTRYDESC:
        case eMbxTferType_COE_EMERGENCY:
            eEntry = eMbxStatistics_CoE;
            bRead  = EC_TRUE;
            break;
        case eMbxTferType_FOE_FILE_UPLOAD:
        case eMbxTferType_FOE_SEG_UPLOAD:
            eEntry = eMbxStatistics_FoE;
            bRead  = EC_TRUE;
            break;
        case eMbxTferType_FOE_FILE_DOWNLOAD:
        case eMbxTferType_FOE_SEG_DOWNLOAD:
            eEntry  = eMbxStatistics_FoE;
            bWrite  = EC_TRUE;
            // Bytes of a FoE download count only while the transfer reports EC_E_BUSY; the call
            // with the final result adds none. Three busy reports of 512 bytes and a final one
            // give 1536 bytes and a count of 4.
            dwBytes = (dwMbxResult == EC_E_BUSY) ? dwMbxDataLength : 0;
            break;
        case eMbxTferType_SOE_READREQUEST:
        case eMbxTferType_SOE_READRESPONSE:
        case eMbxTferType_SOE_NOTIFICATION:
        case eMbxTferType_SOE_EMERGENCY:
            eEntry = eMbxStatistics_SoE;
            bRead  = EC_TRUE;
            break;
        case eMbxTferType_SOE_WRITEREQUEST:
        case eMbxTferType_SOE_WRITERESPONSE:
            eEntry = eMbxStatistics_SoE;
            bWrite = EC_TRUE;
            break;
        case eMbxTferType_VOE_MBX_READ:
            eEntry = eMbxStatistics_VoE;
            bRead  = EC_TRUE;
            break;
        case eMbxTferType_VOE_MBX_WRITE:
            eEntry = eMbxStatistics_VoE;
            bWrite = EC_TRUE;
            break;
        case eMbxTferType_AOE_READ:
            eEntry = eMbxStatistics_AoE;
            bRead  = EC_TRUE;
            break;
        case eMbxTferType_AOE_WRITE:
        case eMbxTferType_AOE_WRITECONTROL:
            eEntry = eMbxStatistics_AoE;
            bWrite = EC_TRUE;
            break;
        // Both directions get the same number of bytes: a result of 100 adds 100 to the reads and
        // 100 to the writes.
        case eMbxTferType_AOE_READWRITE:
            eEntry = eMbxStatistics_AoE;
            bRead  = EC_TRUE;
            bWrite = EC_TRUE;
            break;
        case eMbxTferType_RAWMBX:
            eEntry = eMbxStatistics_RawMbx;
            bRead  = EC_TRUE;
            bWrite = EC_TRUE;
            break;
        case eMbxTferType_S2SMBX:
            eEntry = eMbxStatistics_S2S;
            bRead  = EC_TRUE;
            bWrite = EC_TRUE;
            break;
        // An unlisted type leaves both flags false, so eMbxStatistics_Count, which is no valid
        // index, is not used on the arrays below. A new transfer type must set the entry together
        // with its direction.
        default:
            break;
        }
        if (bRead) {
            CountTransfer(&m_MailboxStatistics[eEntry].Read, &m_MailboxStatisticsCur[eEntry].Read, dwBytes);
        }
        if (bWrite) {
            CountTransfer(&m_MailboxStatistics[eEntry].Write, &m_MailboxStatisticsCur[eEntry].Write, dwBytes);
        }
    }
    if (m_pfMbCallBack == EC_NULL) {
        return EC_E_NOERROR;
    }
    return m_pfMbCallBack(m_dwInstanceID, pCmd, pbyMbxData, dwMbxDataLength, dwMbxResult);
}

/* ---- segmented FoE and the look-ups of the interface ------------------------------------------------------ */

EC_T_DWORD CZentrel::FoeSegmentedUploadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                             EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword)
{
    EC_T_DWORD  dwRes  = EC_E_NOERROR;
    // The slave is looked up anew for each segmented call, so one that has left the bus since the
    // last segment is noticed here.
    CEcMbSlave* pSlave = RoutedMbSlave(m_ppEcSlave, m_nCfgSlaveCount, pMbxTferPriv->dwSlaveId, EC_E_NOTFOUND, &dwRes);
    return (pSlave == EC_NULL)
               ? dwRes
               : pSlave->FoeSegmentedUploadStart(pMbxTferPriv, szDstFileName, dwFileNameLen, dwFileSize, dwPassword);
}

EC_T_DWORD CZentrel::FoeSegmentedDownloadStart(EC_T_MBXTFERP* pMbxTferPriv, const EC_T_CHAR* szDstFileName,
                                               EC_T_DWORD dwFileNameLen, EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword)
{
    EC_T_DWORD  dwRes  = EC_E_NOERROR;
    CEcMbSlave* pSlave = RoutedMbSlave(m_ppEcSlave, m_nCfgSlaveCount, pMbxTferPriv->dwSlaveId, EC_E_NOTFOUND, &dwRes);
    return (pSlave == EC_NULL)
               ? dwRes
               : pSlave->FoeSegmentedDownloadStart(pMbxTferPriv, szDstFileName, dwFileNameLen, dwFileSize, dwPassword);
}

// The status returned covers the routing only: EC_E_NOERROR means the call reached the slave, not
// that the segment succeeded.
EC_T_DWORD CZentrel::FoeSegmentedUploadContinue(EC_T_MBXTFERP* pMbxTferPriv)
{
    EC_T_DWORD  dwRes  = EC_E_NOERROR;
    CEcMbSlave* pSlave = RoutedMbSlave(m_ppEcSlave, m_nCfgSlaveCount, pMbxTferPriv->dwSlaveId, EC_E_NOTFOUND, &dwRes);
    if (pSlave != EC_NULL) {
        pSlave->FoeSegmentedUploadContinue(pMbxTferPriv);
    }
    return dwRes;
}

EC_T_DWORD CZentrel::FoeSegmentedDownloadContinue(EC_T_MBXTFERP* pMbxTferPriv)
{
    EC_T_DWORD  dwRes  = EC_E_NOERROR;
    CEcMbSlave* pSlave = RoutedMbSlave(m_ppEcSlave, m_nCfgSlaveCount, pMbxTferPriv->dwSlaveId, EC_E_NOTFOUND, &dwRes);
    if (pSlave != EC_NULL) {
        pSlave->FoeSegmentedDownloadContinue(pMbxTferPriv);
    }
    return dwRes;
}

// Hands out the slave's own receive object, not a copy. The output is cleared first, so it stays
// EC_NULL on the later error returns.
EC_T_DWORD CZentrel::GetVoeMbxTferObjBySlaveId(EC_T_DWORD dwSlaveID, EC_T_MBXTFERP** ppvVoeMbxTferObj)
{
    if (ppvVoeMbxTferObj == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *ppvVoeMbxTferObj = EC_NULL;
    // Presence on the bus is not asked for here, unlike in RoutedMbSlave, so the object can be had
    // while the slave is absent.
    CEcSlave* pSlave = ((m_ppEcSlave != EC_NULL) && (dwSlaveID < m_nCfgSlaveCount)) ? m_ppEcSlave[dwSlaveID] : EC_NULL;
    if (pSlave == EC_NULL) {
        return EC_E_ERROR;
    }
    if (!pSlave->HasMailBox()) {
        return EC_E_NO_MBX_SUPPORT;
    }
    CEcMbSlave* pMbSlave = static_cast<CEcMbSlave*>(pSlave);
    /* the receive object comes with the VoE client: a slave without one has no VoE to read yet */
    if ((pMbSlave->m_pVoEDesc == EC_NULL) || (pMbSlave->m_pvVoeMbxTferObj == EC_NULL)) {
        return EC_E_NO_VOE_SUPPORT;
    }
    *ppvVoeMbxTferObj = pMbSlave->m_pvVoeMbxTferObj;
    return EC_E_NOERROR;
}

// Works from the configuration like the VoE look-up, without a presence check, but reports an
// unknown slave as EC_E_NOTFOUND.
EC_T_DWORD CZentrel::GetSlaveNetId(EC_T_DWORD dwSlaveId, EC_T_AOE_NETID* poAoeNetId)
{
    if (poAoeNetId == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    CEcSlave* pSlave = ((m_ppEcSlave != EC_NULL) && (dwSlaveId < m_nCfgSlaveCount)) ? m_ppEcSlave[dwSlaveId] : EC_NULL;
    if (pSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    if (!pSlave->HasMailBox()) {
        return EC_E_NO_MBX_SUPPORT;
    }
    return static_cast<CEcMbSlave*>(pSlave)->GetNetId(poAoeNetId);
}

/* ---- the logical mailbox-state area ------------------------------------------------------------------- */

EC_T_BOOL CZentrel::RegisterLogicalStateMBoxPolling(CEcMbSlave* pSlave, EC_T_WORD slaveAddressMBoxState,
                                                    EC_T_BOOL bUnregister)
{
    // The address is a bit number within the area and serves as index into the table.
    if ((m_ppEcPortMBoxState == EC_NULL) || (slaveAddressMBoxState >= m_dwNumPortMBoxState)) {
        return EC_FALSE;
    }
    CEcMbSlave*& pEntry = m_ppEcPortMBoxState[slaveAddressMBoxState];
    if (bUnregister) {
        /* only the slave that holds the bit gives it back */
        if (pEntry != pSlave) {
            return EC_FALSE;
        }
        pEntry = EC_NULL;
        return EC_TRUE;
    }
    // The first holder keeps the bit. Registering again fails even for the same slave, which has
    // to unregister before.
    if (pEntry != EC_NULL) {
        return EC_FALSE;
    }
    pEntry = pSlave;
    return EC_TRUE;
}

EC_T_VOID CZentrel::CheckLogicalStateMBox(ETYPE_EC_CMD_HEADER* pEcCmdHeader, EC_T_DWORD dwLength)
{
    // Only the datagram whose logical address is that of the configured area is evaluated; others
    // leave here untouched.
    if ((pEcCmdHeader == EC_NULL) || (m_pEniMaster == EC_NULL) || (m_ppEcPortMBoxState == EC_NULL) ||
        (EcCmdHdrGetAddr(pEcCmdHeader) != m_pEniMaster->dwLogAddressMBoxStates)) {
        return;
    }
    /* no more bytes than the datagram brought and the area has */
    const EC_T_DWORD dwBytes =
        EC_MIN(EC_MIN(dwLength, (EC_T_DWORD)EcCmdHdrGetLen(pEcCmdHeader)), m_dwNumPortMBoxState / 8);
    const EC_T_BYTE* pbyData = EcDgramData(pEcCmdHeader);
    for (EC_T_DWORD dwByte = 0; dwByte < dwBytes; dwByte++) {
        // A byte of zero ends its loop at once, the common case when no slave has mail. Otherwise
        // bit n of byte b belongs to entry b * 8 + n: bit 3 of byte 2 is entry 19.
        for (EC_T_DWORD dwBit = 0; (dwBit < 8) && (pbyData[dwByte] != 0); dwBit++) {
            CEcMbSlave* pSlave = m_ppEcPortMBoxState[dwByte * 8 + dwBit];
            // A slave already reading its mailbox gets no new request; if its bit is still set in
            // a later cycle, the request is made then.
            if (((pbyData[dwByte] >> dwBit) & 1) && (pSlave != EC_NULL) && (pSlave->m_ePresenceOnBus == ePRESENT) &&
                !(pSlave->m_wMailboxActionState & EC_MBX_ACTION_READ)) {
                // The bit is or-ed in, so other pending requests remain and seeing the same mail
                // in several cycles still leaves a single read request.
                pSlave->m_wMailboxActionRequest |= EC_MBX_ACTION_READ;
            }
        }
    }
}
