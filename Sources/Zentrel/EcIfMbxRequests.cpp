/*
 * Mailbox request builders: each checks its arguments, fills the transfer's
 * type and its mailbox command and starts it. The Req forms work on the
 * application's transfer and never wait; the blocking forms run a private
 * transfer around the caller's buffer and wait for its end.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcIfMbxBuild.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcMbxHeaders.h"

namespace {

/* the default timeout of a CoE information request started without one: 10 s, marked as the default */
const EC_T_DWORD C_dwCoeInfoDefaultTimeout = EC_TIMER_DEFAULT_TMO_MARK | 10000;

} // namespace

// Both the blocking SDO calls and the Req forms come through here before anything is written to a
// transfer. The tests run in a fixed order and the first that fails logs its reason and ends the
// check, so a call with several bad arguments reports only the first.
EC_T_DWORD CQuorInterface::CheckCoeSdoParms(EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_BYTE byObSubIndex,
                                            EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    // The Req forms are refused as well, although they do not wait: the time-out is also what ends
    // the request itself in the job task.
    if (dwTimeout == EC_NOWAIT) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidCoeSdoParms: dwTimeout is EC_NOWAIT!\n");
        return EC_E_INVALIDPARM;
    }
    // IsBufferMissing() lets NULL with length 0 pass, so this case has its own test. Together the
    // two refuse every NULL pbyData, while a buffer given with length 0 is accepted.
    if ((pbyData == EC_NULL) && (dwDataLen == 0)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidCoeSdoParms: pbyData and dwDataLen are NULL!\n");
        return EC_E_INVALIDPARM;
    }
    if (IsBufferMissing(pbyData, dwDataLen)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidCoeSdoParms: pbyData is NULL!\n");
        return EC_E_INVALIDPARM;
    }
    // Complete access may start at subindex 0 or 1 only: with the flag set, 1 passes and 2 is
    // refused. Without the flag every subindex passes.
    if ((dwFlags & EC_MAILBOX_FLAG_SDO_COMPLETE) && (byObSubIndex > 1)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidCoeSdoParms: bad subindex(%d) for complete access!\n",
                  (int)byObSubIndex);
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

// Compares what a transfer says about itself before a request is built on it. The caller must have
// ruled out a NULL pMbxTfer; szCheck only names the calling check in the log.
EC_T_DWORD CQuorInterface::CheckTransferLengths(const EC_T_CHAR* szCheck, const EC_T_MBXTFER* pMbxTfer)
{
    // The data length must lie within the buffer's size: 100 bytes in a buffer of 100 pass, 120
    // are refused.
    if (pMbxTfer->MbxTferDesc.dwMaxDataLen < pMbxTfer->dwDataLen) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "%s: mismatching data length pMbxTfer->MbxTferDesc.dwMaxDataLen = %d, pMbxTfer->dwDataLen = %d!\n",
                  szCheck, (int)pMbxTfer->MbxTferDesc.dwMaxDataLen, (int)pMbxTfer->dwDataLen);
        return EC_E_INVALIDPARM;
    }
    // Tested against the buffer's size and not the data length, so a NULL buffer with dwMaxDataLen
    // 64 and dwDataLen 0 is refused too. As the data length is no larger than the size by now, a
    // NULL buffer passes only when both are 0.
    if (IsBufferMissing(pMbxTfer->pbyMbxTferData, pMbxTfer->MbxTferDesc.dwMaxDataLen)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: no buffer for pMbxTfer->MbxTferDesc.dwMaxDataLen = %d!\n",
                  szCheck, (int)pMbxTfer->MbxTferDesc.dwMaxDataLen);
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

// The common end of the blocking and the Req forms of both SDO directions. It checks nothing
// itself: the arguments must have passed CheckCoeSdoParms(), as the transfer's type and command
// are overwritten at once.
EC_T_DWORD CQuorInterface::CoeSdoReq(EC_T_MBXTFERP* pTferP, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId,
                                     EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout,
                                     EC_T_DWORD dwFlags, EC_T_BOOL bWait)
{
    EcMailboxCmd* pCmd =
        bUpload ? PrepareCommand(pTferP, eMbxTferType_COE_SDO_UPLOAD, EC_MAILBOX_CMDID_COE_SDO, EC_MAILBOX_CMD_UPLOAD,
                                 ETHERCAT_MBOX_TYPE_CANOPEN, ETHERCAT_CANOPEN_TYPE_SDORES)
                : PrepareCommand(pTferP, eMbxTferType_COE_SDO_DOWNLOAD, EC_MAILBOX_CMDID_COE_SDO,
                                 EC_MAILBOX_CMD_DOWNLOAD, ETHERCAT_MBOX_TYPE_CANOPEN, ETHERCAT_CANOPEN_TYPE_SDOREQ);
    // PrepareCommand() has zeroed the whole command, so index, subindex and flags can only be set
    // after it.
    pCmd->sIndex.index    = wObIndex;
    pCmd->sIndex.subIndex = byObSubIndex;
    pCmd->dwMailboxFlags  = dwFlags;
    return MbxTfer(pTferP, dwSlaveId, dwTimeout, bWait);
}

// Checks the application's transfer for both SDO directions. Every check comes before the first
// write, so a refused call leaves the transfer as the application had it, its status and error
// code included.
EC_T_DWORD CQuorInterface::CoeSdoReqChecked(EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId,
                                            EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout,
                                            EC_T_DWORD dwFlags)
{
    if (pMbxTfer == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "IsValidCoeSdoParmsNonBlocking: pMbxTfer is NULL!\n");
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwRes = CheckTransferLengths("IsValidCoeSdoParmsNonBlocking", pMbxTfer);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // This is stricter than the length check before it: a transfer with no buffer and both lengths
    // 0 passes CheckTransferLengths() but is refused here.
    dwRes = CheckCoeSdoParms(pMbxTfer->pbyMbxTferData, pMbxTfer->dwDataLen, byObSubIndex, dwTimeout, dwFlags);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // The cast relies on the application's transfer being the leading part of an EC_T_MBXTFERP:
    // the command and the slave id are written to members outside the EC_T_MBXTFER itself.
    return CoeSdoReq((EC_T_MBXTFERP*)pMbxTfer, bUpload, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags,
                     EC_FALSE);
}

EC_T_DWORD CQuorInterface::CoeSdoDownloadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                             EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    return CoeSdoReqChecked(pMbxTfer, EC_FALSE, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags);
}

EC_T_DWORD CQuorInterface::CoeSdoUploadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                           EC_T_BYTE byObSubIndex, EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    return CoeSdoReqChecked(pMbxTfer, EC_TRUE, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags);
}

// Blocking download: the arguments are checked first, then a private transfer is set up around
// pbyData, so the application needs no transfer of its own.
EC_T_DWORD CQuorInterface::CoeSdoDownload(EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                                          EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD dwTimeout,
                                          EC_T_DWORD dwFlags)
{
    EC_T_DWORD dwRes = CheckCoeSdoParms(pbyData, dwDataLen, byObSubIndex, dwTimeout, dwFlags);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MBXTFERP oTferP;
    // Sets buffer size and data length both to dwDataLen, so the two cannot disagree and
    // CheckTransferLengths() is not needed on this path. With dwDataLen 0 the transfer gets no
    // buffer, even if pbyData is given.
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    dwRes = CoeSdoReq(&oTferP, EC_FALSE, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags, EC_TRUE);
    // An error of the call itself goes first; the error code kept in the transfer counts only when
    // the call reports none.
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}

// A refused argument returns before *pdwOutDataLen is written. Once the request has been tried the
// length is written whatever the result, so the caller must look at the return value before using
// it.
EC_T_DWORD CQuorInterface::CoeSdoUpload(EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex, EC_T_BYTE byObSubIndex,
                                        EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                                        EC_T_DWORD dwTimeout, EC_T_DWORD dwFlags)
{
    /* without the length the caller cannot tell how much of the buffer the answer filled */
    if (pdwOutDataLen == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwRes = CheckCoeSdoParms(pbyData, dwDataLen, byObSubIndex, dwTimeout, dwFlags);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    dwRes = CoeSdoReq(&oTferP, EC_TRUE, dwSlaveId, wObIndex, byObSubIndex, dwTimeout, dwFlags, EC_TRUE);
    /* a failed transfer leaves its length as it was given: a short buffer reports its own length */
    *pdwOutDataLen = EC_MIN(dwDataLen, oTferP.MbxTfer.dwDataLen);
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}

// Common start of the three CoE information requests, which differ only in type, command id and
// what they put into the index. Unlike the SDO requests they accept EC_NOWAIT, which here chooses
// between waiting and not waiting.
EC_T_DWORD CQuorInterface::CoeInfoReq(EC_T_MBXTFER* pMbxTfer, const EC_T_CHAR* szMissingMsg, EC_T_MBXTFER_TYPE eType,
                                      EC_T_DWORD dwCmdId, EC_T_DWORD dwSlaveId, EC_T_MAILBOX_CMD_INDEX oIndex,
                                      EC_T_DWORD dwTimeout)
{
    if (pMbxTfer == EC_NULL) {
        // The message is passed as an argument to "%s", so it is printed as it stands and not read
        // as a format.
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s", szMissingMsg);
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP* pTferP = (EC_T_MBXTFERP*)pMbxTfer;
    EcMailboxCmd*  pCmd   = PrepareCommand(pTferP, eType, dwCmdId, EC_MAILBOX_CMD_UPLOAD, ETHERCAT_MBOX_TYPE_CANOPEN,
                                           ETHERCAT_CANOPEN_TYPE_SDOINFO);
    // The whole index is replaced, after PrepareCommand() has zeroed the command; set earlier it
    // would be lost.
    pCmd->sIndex          = oIndex;
    /* without a timeout the request runs under the default one and the call does not wait */
    const EC_T_BOOL bWait = (dwTimeout != EC_NOWAIT) ? EC_TRUE : EC_FALSE;
    // With a dwTimeout of 5000 the request runs under 5000 and the call waits. With EC_NOWAIT it
    // runs under the marked default of 10000 and the call returns without waiting, so the transfer
    // must then stay valid until it has ended.
    return MbxTfer(pTferP, dwSlaveId, bWait ? dwTimeout : C_dwCoeInfoDefaultTimeout, bWait);
}

EC_T_DWORD CQuorInterface::CoeGetODList(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_COE_ODLIST_TYPE eListType,
                                        EC_T_DWORD dwTimeout)
{
    // A list request names no object, so the list type travels in the place of the object index.
    EC_T_MAILBOX_CMD_INDEX oIndex = {(EC_T_WORD)eListType, 0, 0};
    return CoeInfoReq(pMbxTfer, "ecatCoeGetODList: pMbxTfer missing!\n", eMbxTferType_COE_GETODLIST,
                      EC_MAILBOX_CMDID_COE_ODLIST, dwSlaveId, oIndex, dwTimeout);
}

EC_T_DWORD CQuorInterface::CoeGetObjectDesc(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                            EC_T_DWORD dwTimeout)
{
    EC_T_MAILBOX_CMD_INDEX oIndex = {wObIndex, 0, 0};
    return CoeInfoReq(pMbxTfer, "ecatCoeGetObjectDesc: pMbxTfer missing!\n", eMbxTferType_COE_GETOBDESC,
                      EC_MAILBOX_CMDID_COE_OBDESC, dwSlaveId, oIndex, dwTimeout);
}

EC_T_DWORD CQuorInterface::CoeGetEntryDesc(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, EC_T_WORD wObIndex,
                                           EC_T_BYTE byObSubIndex, EC_T_BYTE byValueInfo, EC_T_DWORD dwTimeout)
{
    // The order of the values matters: index, subindex, then the value info, which the other two
    // information requests leave 0.
    EC_T_MAILBOX_CMD_INDEX oIndex = {wObIndex, byObSubIndex, byValueInfo};
    return CoeInfoReq(pMbxTfer, "ecatCoeGetEntryDesc: pMbxTfer missing!\n", eMbxTferType_COE_GETENTRYDESC,
                      EC_MAILBOX_CMDID_COE_ENTRYDESC, dwSlaveId, oIndex, dwTimeout);
}

/* ---- FoE ---------------------------------------------------------------------------------------------- */

EC_T_DWORD CQuorInterface::CheckFoeNameLen(const EC_T_CHAR* szFunction, EC_T_DWORD dwFileNameLen)
{
    // The limit itself is allowed, and so is a length of 0. This test is what bounds the copy of
    // the name into the command in FoeFileReq().
    if (dwFileNameLen > EC_MAILBOX_FOE_FILENAME_LEN) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: dwFileNameLen too long (set max %d, act %d)!\n", szFunction,
                  EC_MAILBOX_FOE_FILENAME_LEN, (int)dwFileNameLen);
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

// The blocking FoE calls need a time-out to wait for; the name length is tested first, so at most
// one message is logged.
EC_T_DWORD CQuorInterface::CheckFoeBlocking(const EC_T_CHAR* szFunction, EC_T_DWORD dwFileNameLen,
                                            EC_T_DWORD dwTimeout)
{
    EC_T_DWORD dwRes = CheckFoeNameLen(szFunction, dwFileNameLen);
    if ((dwRes == EC_E_NOERROR) && (dwTimeout == EC_NOWAIT)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: dwTimeout = EC_NOWAIT not supported!\n", szFunction);
        dwRes = EC_E_INVALIDPARM;
    }
    return dwRes;
}

// Builds the command for both directions and both calling forms. The name length must have been
// checked by the caller, as it is copied here without a further test.
EC_T_DWORD CQuorInterface::FoeFileReq(EC_T_MBXTFERP* pTferP, EC_T_BOOL bUpload, EC_T_DWORD dwSlaveId,
                                      const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword,
                                      EC_T_DWORD dwTimeout, EC_T_BOOL bWait)
{
    EcMailboxCmd* pCmd =
        bUpload ? PrepareCommand(pTferP, eMbxTferType_FOE_FILE_UPLOAD, EC_MAILBOX_CMDID_FOE_UPLOAD,
                                 EC_MAILBOX_CMD_UPLOAD, ETHERCAT_MBOX_TYPE_FILEACCESS, 1)
                : PrepareCommand(pTferP, eMbxTferType_FOE_FILE_DOWNLOAD, EC_MAILBOX_CMDID_FOE_DOWNLOAD,
                                 EC_MAILBOX_CMD_DOWNLOAD, ETHERCAT_MBOX_TYPE_FILEACCESS, 2);
    // The name is taken by its length and needs no terminator; what follows it in the command
    // stays zero from PrepareCommand().
    if ((achFileName != EC_NULL) && (dwFileNameLen != 0)) {
        memcpy(pCmd->FoE.achFileName, achFileName, dwFileNameLen);
    }
    pCmd->FoE.dwFileNameLength = dwFileNameLen;
    pCmd->FoE.dwPassword       = dwPassword;
    // Clears the results of an earlier run. Otherwise a transfer used again that fails early would
    // still show the old dwTransferredBytes.
    memset(&pTferP->MbxTfer.MbxData.FoE, 0, sizeof(pTferP->MbxTfer.MbxData.FoE));
    return MbxTfer(pTferP, dwSlaveId, dwTimeout, bWait);
}

// Non-blocking FoE for both directions. Name, transfer and lengths are checked before the first
// write, so a refused call leaves the transfer unchanged.
EC_T_DWORD CQuorInterface::FoeReq(const EC_T_CHAR* szFunction, EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bUpload,
                                  EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                                  EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    EC_T_DWORD dwRes = CheckFoeNameLen(szFunction, dwFileNameLen);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (pMbxTfer == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* the file goes to or comes from the transfer's buffer: never beyond it */
    dwRes = CheckTransferLengths(szFunction, pMbxTfer);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    return FoeFileReq((EC_T_MBXTFERP*)pMbxTfer, bUpload, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout,
                      EC_FALSE);
}

EC_T_DWORD CQuorInterface::FoeUploadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                                        EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return FoeReq("ecatFoeUploadReq", pMbxTfer, EC_TRUE, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout);
}

EC_T_DWORD CQuorInterface::FoeDownloadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                                          EC_T_DWORD dwFileNameLen, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return FoeReq("ecatFoeDownloadReq", pMbxTfer, EC_FALSE, dwSlaveId, achFileName, dwFileNameLen, dwPassword,
                  dwTimeout);
}

EC_T_DWORD CQuorInterface::FoeFileUpload(EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName, EC_T_DWORD dwFileNameLen,
                                         EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen, EC_T_DWORD* pdwOutDataLen,
                                         EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    EC_T_DWORD dwRes = CheckFoeBlocking("ecatFoeFileUpload", dwFileNameLen, dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Unlike an SDO upload, a NULL buffer with length 0 is accepted here; only a length without a
    // buffer is refused.
    if ((pdwOutDataLen == EC_NULL) || IsBufferMissing(pbyData, dwDataLen)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    dwRes = FoeFileReq(&oTferP, EC_TRUE, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout, EC_TRUE);
    /* what came into the buffer, also when the transfer failed on the way */
    *pdwOutDataLen = EC_MIN(dwDataLen, oTferP.MbxTfer.MbxData.FoE.dwTransferredBytes);
    // An error and a nonzero length can come together: if 600 bytes reached a buffer of 1000
    // before the failure, the caller gets 600 and the error code.
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}

EC_T_DWORD CQuorInterface::FoeFileDownload(EC_T_DWORD dwSlaveId, const EC_T_CHAR* achFileName,
                                           EC_T_DWORD dwFileNameLen, EC_T_BYTE* pbyData, EC_T_DWORD dwDataLen,
                                           EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    EC_T_DWORD dwRes = CheckFoeBlocking("ecatFoeFileDownload", dwFileNameLen, dwTimeout);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // NULL with length 0 passes, as there are no bytes to read from the buffer.
    if (IsBufferMissing(pbyData, dwDataLen)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP oTferP;
    InitPrivateTransfer(&oTferP, pbyData, dwDataLen);
    dwRes = FoeFileReq(&oTferP, EC_FALSE, dwSlaveId, achFileName, dwFileNameLen, dwPassword, dwTimeout, EC_TRUE);
    return (dwRes != EC_E_NOERROR) ? dwRes : oTferP.MbxTfer.dwErrorCode;
}

// One entry point for starting and continuing a segmented transfer. The application calls it again
// with the same transfer, and the status decides: idle or ended starts a new file, waiting goes on
// with the current one, pending is refused.
EC_T_DWORD CQuorInterface::FoeSegmentedReq(const EC_T_CHAR* szFunction, EC_T_MBXTFER* pMbxTfer, EC_T_BOOL bUpload,
                                           EC_T_DWORD dwSlaveId, const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen,
                                           EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    // The length counts only when a name is given; without a name it is passed on untested.
    if ((szFileName != EC_NULL) && (dwFileNameLen > EC_MAILBOX_FOE_FILENAME_LEN)) {
        /* the name printed with its given length: it need not be terminated */
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: szDstFileName %.*s longer than %d bytes!\n", szFunction,
                  (int)dwFileNameLen, szFileName, EC_MAILBOX_FOE_FILENAME_LEN);
        return EC_E_INVALIDPARM;
    }
    if (pMbxTfer == EC_NULL) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: pMbxTfer may not be EC_NULL!\n", szFunction);
        return EC_E_INVALIDPARM;
    }
    EC_T_MBXTFERP* pTferP   = (EC_T_MBXTFERP*)pMbxTfer;
    CZentrel*      poMaster = m_oVelEcatDesc.poMaster;
    // The status is loaded once as an atomic word and the whole decision rests on that value, as
    // the job task may change it meanwhile.
    switch (EcWordLoad((volatile EC_T_MBXTFER_STATUS*)&pMbxTfer->eTferStatus)) {
    case eMbxTferStatus_Pend:
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_ERROR, "%s: pMbxTfer currently owned by master!\n", szFunction);
        // A pending transfer belongs to the master: it is returned untouched, without even an
        // error recorded in it.
        return EC_E_INVALIDSTATE;
    case eMbxTferStatus_Idle:
    case eMbxTferStatus_TferDone:
    case eMbxTferStatus_TferReqError: {
        EC_T_DWORD dwRes = CheckTransferLengths(szFunction, pMbxTfer);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        // Set before the start calls, which are given the transfer but no slave id of their own.
        pTferP->dwSlaveId = dwSlaveId;
        dwRes = bUpload ? poMaster->FoeSegmentedUploadStart(pTferP, szFileName, dwFileNameLen, dwFileSize, dwPassword)
                        : poMaster->FoeSegmentedDownloadStart(pTferP, szFileName, dwFileNameLen, dwFileSize,
                                                              dwPassword);
        // The failure is recorded in the transfer as well as returned, so an application that
        // polls the status sees it. The status set here is one that allows a new start, so the
        // same transfer can be tried again.
        if (dwRes != EC_E_NOERROR) {
            pMbxTfer->eTferStatus = eMbxTferStatus_TferReqError;
            pMbxTfer->dwErrorCode = dwRes;
            return dwRes;
        }
        // Only the start queues the transfer here, and it never waits: the application follows the
        // status to see when to call again.
        return MbxTfer(pTferP, dwSlaveId, dwTimeout, EC_FALSE);
    }
    case eMbxTferStatus_TferWaitingForContinue:
        // Only the transfer is passed on: slave id, file size, password and time-out of this call
        // are ignored, and the name is used for nothing but the length test above.
        return bUpload ? poMaster->FoeSegmentedUploadContinue(pTferP) : poMaster->FoeSegmentedDownloadContinue(pTferP);
    default:
        return EC_E_ERROR;
    }
}

EC_T_DWORD CQuorInterface::FoeSegmentedUploadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                 const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen,
                                                 EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return FoeSegmentedReq("ecatFoeSegmentedUploadReq", pMbxTfer, EC_TRUE, dwSlaveId, szFileName, dwFileNameLen,
                           dwFileSize, dwPassword, dwTimeout);
}

EC_T_DWORD CQuorInterface::FoeSegmentedDownloadReq(EC_T_MBXTFER* pMbxTfer, EC_T_DWORD dwSlaveId,
                                                   const EC_T_CHAR* szFileName, EC_T_DWORD dwFileNameLen,
                                                   EC_T_DWORD dwFileSize, EC_T_DWORD dwPassword, EC_T_DWORD dwTimeout)
{
    return FoeSegmentedReq("ecatFoeSegmentedDownloadReq", pMbxTfer, EC_FALSE, dwSlaveId, szFileName, dwFileNameLen,
                           dwFileSize, dwPassword, dwTimeout);
}
