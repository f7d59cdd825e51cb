/*
 * CEcMbSlave: the AoE client. ADS read, write, read-write and write-control
 * requests go to a device behind the slave, addressed by AMS net id and
 * port, each in one mailbox (AoE fragments are not supported). An answer is
 * taken only when it matches the request in progress: its invoke id, its
 * command, and its addresses (from the device the request went to, to the
 * master that sent it). Answers to AoE init commands continue or end the
 * transition. The slave's net id comes from the ENI.
 *
 * Every length decoded is bounded by the received mailbox length (itself
 * bounded by the transport) and by the caller's buffer.
 */
#include "EcMbSlave.h"

#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcText.h"

namespace {

/* the AoE header's fields */
const EC_T_DWORD C_dwAoeTargetNetId = 0;
const EC_T_DWORD C_dwAoeTargetPort  = 6;
const EC_T_DWORD C_dwAoeSenderNetId = 8;
const EC_T_DWORD C_dwAoeSenderPort  = 14;
const EC_T_DWORD C_dwAoeCmdId       = 16;
const EC_T_DWORD C_dwAoeStateFlags  = 18;
const EC_T_DWORD C_dwAoeDataSize    = 20;
const EC_T_DWORD C_dwAoeErrorCode   = 24;
const EC_T_DWORD C_dwAoeInvokeId    = 28;
// A net id fills six bytes, so each port offset above is its net id's offset plus 6: 0 and 6 for
// the target, 8 and 14 for the sender.
const EC_T_DWORD C_dwNetIdLen       = 6;
const EC_T_WORD  C_wMasterPort      = 0xFFFF;
const EC_T_WORD  C_wFlagsResponse   = 0x0001;
const EC_T_WORD  C_wFlagsAdsCmd     = 0x0004;
/* command ids */
const EC_T_WORD C_wAoeRead         = 2;
const EC_T_WORD C_wAoeWrite        = 3;
const EC_T_WORD C_wAoeWriteControl = 5;
const EC_T_WORD C_wAoeReadWrite    = 9;
const EC_T_WORD C_wAoeFragment     = 0x0902;
/* the client's command ids */
const EC_T_DWORD C_dwCmdIdAoeRead         = 0xF101;
// These ids choose the layout in SendAoERequest. They are not what goes on the wire: the header
// takes its command from the request's wAoeCmdId.
const EC_T_DWORD C_dwCmdIdAoeWrite        = 0xF102;
const EC_T_DWORD C_dwCmdIdAoeReadWrite    = 0xF103;
const EC_T_DWORD C_dwCmdIdAoeWriteControl = 0xF104;
/* request headers, and the answers' result and read length */
const EC_T_DWORD C_dwReadReqLen         = 12;
const EC_T_DWORD C_dwWriteReqLen        = 12;
const EC_T_DWORD C_dwReadWriteReqLen    = 16;
const EC_T_DWORD C_dwWriteControlReqLen = 8;
const EC_T_DWORD C_dwReadResLen         = 8;
const EC_T_DWORD C_dwWriteResLen        = 4;
const EC_T_DWORD C_dwInitCmdResSize     = 4;
/* the status a refused init command reports in its log line */
const EC_T_DWORD C_dwValidationLogCode = 65547;
/* a message's mailbox and AoE headers */
const EC_T_DWORD C_dwAoeMsgOverhead = ETHERCAT_MBOX_HEADER_LEN + EC_AOE_HDR_LEN_BYTES;

} // namespace

/* ---- the queue service -------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::FailAllAoECmds(EC_T_DWORD dwResult)
{
    // The request in progress is answered before the queued ones, all with the same code.
    // StopCurrAoEMbxRequest clears the descriptor, so no request is in progress when the queue is
    // emptied.
    if (m_pAoEDesc->CurrPendAoeMbxCmdDesc.bIsValid) {
        StopCurrAoEMbxRequest(dwResult, 0, EC_NULL);
    }
    AnswerQueuedCmds(m_pAoEDesc->pPendMailboxCmdFifo, dwResult);
}

// One step of the service: it ends everything if the mailbox cannot be used, else takes one
// command if none is in progress or looks at the time-outs of the one that is, and then sends if a
// send is due. At most one request is in progress at a time.
EC_T_VOID CEcMbSlave::SendQueuedAoECmds()
{
    ECMBSLAVE_CUR_CMD_DESC& cur        = m_pAoEDesc->CurrPendAoeMbxCmdDesc;
    const EC_T_DWORD        dwUnusable = MbxUnusableCode();
    if (dwUnusable != EC_E_NOERROR) {
        FailAllAoECmds(dwUnusable);
        return;
    }
    if (!cur.bIsValid) {
        PEcMailboxCmd pCmd = TakeNextMbxCmd(eMbxProt_AoE, m_pAoEDesc->pPendMailboxCmdFifo);
        if (pCmd == EC_NULL) {
            return;
        }
        // The descriptor is cleared before it is filled, so no flag of the last request, such as
        // bWkcRetry, carries over to this one.
        memset(&cur, 0, sizeof(cur));
        cur.bIsValid              = EC_TRUE;
        cur.bSendEnabled          = EC_TRUE;
        cur.pCurrPendQueuedMbxCmd = pCmd;
        // Each request starts with the full number of repeats, whatever the one before it used up.
        m_pAoEDesc->wRetryCounter = m_wRetryAccessCount;
        // The time-out may have run out while the command waited in the queue. The command is
        // already the current one here, so StopCurrAoEMbxRequest can answer it in the usual way,
        // and nothing is sent.
        if (pCmd->oTimeout.IsElapsed()) {
            LogAoETimeout();
            StopCurrAoEMbxRequest(EC_E_TIMEOUT, 0, EC_NULL);
            return;
        }
    } else {
        // While a request is in progress nothing is taken from the queue, so the time-out of a
        // waiting command has to be looked at here.
        ExpireQueueHead(eMbxProt_AoE, m_pAoEDesc->pPendMailboxCmdFifo);
        // If the request has ended, its descriptor is cleared and there is nothing left to send.
        // The next command is taken in a later call.
        if (CurrAoECmdEnded()) {
            return;
        }
    }
    /* a request in progress goes on, also while states change: the transition's init commands wait for it */
    if (cur.bSendEnabled) {
        // Cleared before the call, because SendAoERequest sets it again when the mailbox could not
        // be queued. The other order would lose that repeat.
        cur.bSendEnabled = EC_FALSE;
        SendAoERequest();
    }
}

EC_T_VOID CEcMbSlave::LogAoETimeout()
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::SendQueuedAoECmds() m_pAoEDesc->CurrPendAoeMbxCmdDesc.pCurrPendQueuedMbxCmd->oTimeout.IsElapsed()\n");
}

// Needs a request in progress, since the command is used without a check. Returns EC_TRUE when the
// request was ended here; the descriptor is then empty and the command has been handed back.
EC_T_BOOL CEcMbSlave::CurrAoECmdEnded()
{
    ECMBSLAVE_CUR_CMD_DESC& cur  = m_pAoEDesc->CurrPendAoeMbxCmdDesc;
    PEcMailboxCmd           pCmd = cur.pCurrPendQueuedMbxCmd;
    const EC_T_BOOL bRetryDue    = (pCmd->bRetrySendMbx && pCmd->oRetryTimeout.IsElapsed()) ? EC_TRUE : EC_FALSE;
    // Two things end the request with a time-out: its own time limit, or a repeat that has fallen
    // due when none is left. The limit counts even if a repeat is due at the same moment.
    if (pCmd->oTimeout.IsElapsed() || (bRetryDue && (m_pAoEDesc->wRetryCounter == 0))) {
        LogAoETimeout();
        StopCurrAoEMbxRequest(EC_E_TIMEOUT, 0, EC_NULL);
        return EC_TRUE;
    }
    if (bRetryDue) {
        /* written again, with a new invoke id */
        DisarmWriteRetry(pCmd);
        // Example with a count of 2: the first write and two repeats may return with a working
        // counter of 0. The count goes 2, 1, 0, and the third such return finds 0 and ends the
        // request in ProcessAoEReturningRequest.
        m_pAoEDesc->wRetryCounter--;
        cur.bSendEnabled = EC_TRUE;
    }
    return EC_FALSE;
}

/* ---- sending ----------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::SendAoERequest()
{
    // Builds the request in the descriptor: command header first, then the size check, then the
    // AoE header. The AoE header stays there after sending, because AnswersAoERequest compares the
    // answer with it.
    TECMBSLAVE_AOE_DESC& d    = *m_pAoEDesc;
    PEcMailboxCmd        pCmd = d.CurrPendAoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
    EC_AOE_CMD_HDR&      ch   = d.oEcAoeCmdHeader;
    // For a read this is the number of bytes wanted; for the other commands it is the number of
    // bytes to send.
    const EC_T_DWORD     L    = pCmd->length;
    memset(&ch, 0, sizeof(ch));
    /* what the request and its answer need of the slave's mailboxes: both must fit, AoE is never fragmented */
    EC_T_DWORD       dwRequest = 0;
    EC_T_DWORD       dwAnswer  = 0;
    EC_T_DWORD       dwData    = L;
    const EC_T_CHAR* szKind    = "write";
    switch (pCmd->cmdId) {
    case C_dwCmdIdAoeRead:
        EcSetDword(&ch.uCmd[0], pCmd->dwIndexGroup);
        EcSetDword(&ch.uCmd[4], pCmd->dwIndexOffset);
        EcSetDword(&ch.uCmd[8], L);
        ch.dwUsedLength = C_dwReadReqLen;
        // A read sends no data, so its length counts towards the answer instead. Reading 100 bytes
        // makes a request of 12 bytes and an answer of 108.
        dwData          = 0;
        dwAnswer        = C_dwReadResLen + L;
        szKind          = "read";
        break;
    case C_dwCmdIdAoeWrite:
        EcSetDword(&ch.uCmd[0], pCmd->dwIndexGroup);
        EcSetDword(&ch.uCmd[4], pCmd->dwIndexOffset);
        EcSetDword(&ch.uCmd[8], L);
        ch.dwUsedLength = C_dwWriteReqLen;
        dwAnswer        = C_dwWriteResLen;
        break;
    case C_dwCmdIdAoeReadWrite:
        EcSetDword(&ch.uCmd[0], pCmd->dwIndexGroup);
        EcSetDword(&ch.uCmd[4], pCmd->dwIndexOffset);
        // The read length stands before the write length. Reading 4 bytes and writing 10 makes a
        // request of 16 + 10 = 26 bytes and an answer of 8 + 4 = 12.
        EcSetDword(&ch.uCmd[8], pCmd->dwAoeReadLength);
        EcSetDword(&ch.uCmd[12], L);
        ch.dwUsedLength = C_dwReadWriteReqLen;
        dwAnswer        = C_dwReadResLen + pCmd->dwAoeReadLength;
        szKind          = "ReadWrite";
        break;
    case C_dwCmdIdAoeWriteControl:
        EcSetWord(&ch.uCmd[0], pCmd->wAoEState);
        EcSetWord(&ch.uCmd[2], pCmd->wDeviceState);
        // The two states are words and the length is a double word, which gives the 8 bytes of
        // this header.
        EcSetDword(&ch.uCmd[4], L);
        ch.dwUsedLength = C_dwWriteControlReqLen;
        dwAnswer        = C_dwWriteResLen;
        break;
    default:
        return; /* not sent: it ends by its time-out */
    }
    dwRequest = ch.dwUsedLength + dwData;
    // Example: with a mailbox header of 6 bytes and an AoE header of 32, an input mailbox of 128
    // bytes leaves 90. The result and read length take 8, so a read may ask for at most 82. Data
    // announced without a buffer is refused here too, with the same log line and code.
    if ((dwRequest > (EC_T_DWORD)MbxOutLen() - C_dwAoeMsgOverhead) ||
        (dwAnswer > (EC_T_DWORD)MbxInLen() - C_dwAoeMsgOverhead) || ((dwData != 0) && (pCmd->pbyData == EC_NULL))) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::SendQueuedAoECmds(): Fragmented AoE %s not yet supported!\n", szKind);
        // The request ends before an invoke id is drawn, so a refused request uses none up.
        StopCurrAoEMbxRequest(EC_E_NOTSUPPORTED, 0, EC_NULL);
        return;
    }
    EC_T_BYTE* h = d.oEcAoeHeader.aby;
    memcpy(h + C_dwAoeTargetNetId, pCmd->oTargetNetId, C_dwNetIdLen);
    EcSetWord(h + C_dwAoeTargetPort, pCmd->wTargetPort);
    memcpy(h + C_dwAoeSenderNetId, m_pMaster->m_oNetId.aby, C_dwNetIdLen);
    EcSetWord(h + C_dwAoeSenderPort, C_wMasterPort);
    EcSetWord(h + C_dwAoeCmdId, pCmd->wAoeCmdId);
    EcSetWord(h + C_dwAoeStateFlags, C_wFlagsAdsCmd);
    // This size covers the command header and the data, without the AoE header. The mailbox length
    // set below counts the AoE header as well.
    EcSetDword(h + C_dwAoeDataSize, dwRequest);
    EcSetDword(h + C_dwAoeErrorCode, 0);
    EcSetDword(h + C_dwAoeInvokeId, d.dwAoeInvokeId++);
    // The id is kept in the command so that the counter can be set back to it if the send fails.
    pCmd->dwAoeInvokeId = EcGetDword(h + C_dwAoeInvokeId);
    ETHERCAT_MBOX_HEADER oMbx;
    memset(&oMbx, 0, sizeof(oMbx));
    EcMbxHdrSetLength(&oMbx, (EC_T_WORD)(EC_AOE_HDR_LEN_BYTES + dwRequest));
    EcMbxHdrSetType(&oMbx, ETHERCAT_MBOX_TYPE_ADS);
    if (EcatMbxSendCmdReq(MbxSender(eMbxProt_AoE, EC_FALSE), (dwData != 0) ? pCmd->pbyData : EC_NULL, &oMbx, EC_NULL,
                          EC_NULL, EC_NULL, EC_NULL, EC_NULL, &d.oEcAoeHeader, &ch) != EC_E_NOERROR) {
        /* not queued: the queue service sends it again, with the invoke id it did not use */
        d.dwAoeInvokeId                      = pCmd->dwAoeInvokeId;
        // The next call of SendQueuedAoECmds tries again. This does not use up a repeat, so the
        // request's own time-out is what bounds such attempts.
        d.CurrPendAoeMbxCmdDesc.bSendEnabled = EC_TRUE;
    }
}

/* ---- returned writes ---------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessAoEReturningRequest(EC_T_BOOL bIsInitCmd, EC_T_WORD wWkc, ETYPE_EC_CMD_HEADER* pEcCmdHeader,
                                                 ETHERCAT_MBOX_HEADER* pMBox)
{
    EC_UNREFPARM(pEcCmdHeader);
    EC_UNREFPARM(pMBox);
    /* a slave without AoE may still be sent an AoE init command: it has no request of its own */
    ECMBSLAVE_CUR_CMD_DESC  oNone;
    memset(&oNone, 0, sizeof(oNone));
    ECMBSLAVE_CUR_CMD_DESC& cur = (m_pAoEDesc != EC_NULL) ? m_pAoEDesc->CurrPendAoeMbxCmdDesc : oNone;
    if (wWkc == 1) {
        if (cur.bIsValid) {
            // The slave has taken the request, so a later return with a working counter of 0 arms
            // no further write. What remains is to wait for the answer until the time-out.
            m_pAoEDesc->wRetryCounter = 0;
        }
        if (bIsInitCmd && (CurrentMbxInitCmd() != EC_NULL)) {
            EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessAoEReturningRequest() %s, complete\n",
                      GetName());
        }
        RequestMbxReadNow();
        return;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
              "CEcMbSlave::ProcessAoEReturningRequest() WKC not correct. MBXSnd Slave '%s' WKC set/act=1/%d", GetName(),
              (int)wWkc);
    if (bIsInitCmd) {
        // Only a working counter of 0 is tried again; any other wrong value ends the transition at
        // once. RetryMbxInitCmdWrite also returns EC_TRUE when no init command is current, as
        // there is then nothing to stop.
        if ((wWkc == 0) && RetryMbxInitCmdWrite()) {
            return;
        }
        StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, EC_E_MBX_CMD_WKC_ERROR);
    } else if ((wWkc == 0) && cur.bIsValid && (m_pAoEDesc->wRetryCounter > 0)) {
        // The request stays in progress. CurrAoECmdEnded sends it again once the retry time has
        // passed.
        ArmWriteRetry(cur.pCurrPendQueuedMbxCmd);
        return;
    }
    // Reached also after a failed init command, so a request in progress ends together with the
    // transition.
    if (cur.bIsValid) {
        StopCurrAoEMbxRequest(EC_E_MBX_CMD_WKC_ERROR, 0, EC_NULL);
    }
}

/* ---- responses ---------------------------------------------------------------------------------------- */

EC_T_VOID CEcMbSlave::ProcessAoEResponse(EC_T_BOOL bIsInitCmd, ETHERCAT_MBOX_HEADER* pMBox)
{
    const EC_T_WORD wMbxLen = EcMbxHdrGetLength(pMBox);
    // Checked before any header field is read, so the offsets up to the invoke id lie within the
    // received mailbox.
    if (wMbxLen < EC_AOE_HDR_LEN_BYTES) {
        DropMbxNoClient("short AoE", pMBox);
        return;
    }
    const EC_T_BYTE* h = pMBox->aby + ETHERCAT_MBOX_HEADER_LEN;
    if (bIsInitCmd) {
        ProcessAoEInitCmdResponse(h);
        return;
    }
    // An answer that comes after its request has ended, for example by time-out, is dropped here.
    if ((m_pAoEDesc == EC_NULL) || !m_pAoEDesc->CurrPendAoeMbxCmdDesc.bIsValid) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "CEcMbSlave::ProcessAoEResponse()  m_pAoEDesc->CurrPendAoeMbxCmdDesc.bIsValid == FALSE \n");
        return;
    }
    const EC_T_WORD  wCmdId   = EcGetWord(h + C_dwAoeCmdId);
    const EC_T_DWORD dwInvoke = EcGetDword(h + C_dwAoeInvokeId);
    // Tested before the supported commands, because a fragment ends the request at once, while an
    // unknown command is dropped and the request goes on waiting.
    if (wCmdId == C_wAoeFragment) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "Received AoE fragment discarded! AoE fragmentation is not yet supported!\n");
        StopCurrAoEMbxRequest(EC_E_NOTSUPPORTED, 0, EC_NULL);
        return;
    }
    if ((wCmdId != C_wAoeRead) && (wCmdId != C_wAoeWrite) && (wCmdId != C_wAoeWriteControl) &&
        (wCmdId != C_wAoeReadWrite)) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "Unsupported AoE command received! Invoke ID: %d, AoE command 0x%x\n",
                  (int)dwInvoke, (unsigned)wCmdId);
        return;
    }
    // An answer that does not match leaves the request in progress, so the right one can still
    // arrive before the time-out.
    if (!AnswersAoERequest(h)) {
        return;
    }
    if (!(EcGetWord(h + C_dwAoeStateFlags) & (C_wFlagsResponse | C_wFlagsAdsCmd))) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "AoE header response flag not set! (AoE invoke ID = %d)\n",
                  (int)dwInvoke);
        return;
    }
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
              "CEcMbSlave::ProcessAoEResponse() read/write response. m_wMbxInitCmdsCurrent = %d\n",
              (int)m_wMbxInitCmdsCurrent);
    PEcMailboxCmd    pCmd     = m_pAoEDesc->CurrPendAoeMbxCmdDesc.pCurrPendQueuedMbxCmd;
    const EC_T_DWORD dwError  = EcGetDword(h + C_dwAoeErrorCode);
    const EC_T_DWORD dwSize   = EcGetDword(h + C_dwAoeDataSize);
    // This is what was really received behind the AoE header, while dwSize is what the header
    // claims. The length check at the top keeps the subtraction from wrapping.
    const EC_T_DWORD dwBehind = (EC_T_DWORD)wMbxLen - EC_AOE_HDR_LEN_BYTES;
    const EC_T_BYTE* pbyRes   = h + EC_AOE_HDR_LEN_BYTES;
    pCmd->dwAoeErrorCode      = dwError;
    // An error in the AoE header ends the request without looking at the payload.
    if (dwError != 0) {
        StopCurrAoEMbxRequest(EcConvertAdsErrorToEcError(dwError), 0, EC_NULL);
        return;
    }
    if ((wCmdId == C_wAoeWrite) || (wCmdId == C_wAoeWriteControl)) {
        // Both the claimed and the received size must hold the 4-byte result before it is read.
        if ((dwSize < C_dwWriteResLen) || (dwBehind < C_dwWriteResLen)) {
            StopCurrAoEMbxRequest(EC_E_AOE_INVALID_RESPONSE, 0, EC_NULL);
            return;
        }
        // The header can be free of errors while the device still refuses the command; this result
        // then decides the return code.
        pCmd->dwAoeCmdResult = EcGetDword(pbyRes);
        StopCurrAoEMbxRequest(EcConvertAdsErrorToEcError(pCmd->dwAoeCmdResult), 0, EC_NULL);
        return;
    }
    // The read length lies behind the 4-byte result and is fetched only if all 8 bytes arrived.
    // Example: a read length of 12 needs a data size of 20 and at least 20 received bytes. A read
    // length of 0xFFFFFFFC plus 8 wraps to 4 and would match a data size of 4, but it is larger
    // than that size and so is refused.
    const EC_T_DWORD dwReadLen = (dwBehind >= C_dwReadResLen) ? EcGetDword(pbyRes + 4) : 0;
    /* an answer that carries less than it says it read is no answer: its data would be cut silently */
    if ((dwBehind < C_dwReadResLen) || (dwReadLen + C_dwReadResLen != dwSize) || (dwReadLen > dwSize) ||
        (dwReadLen > dwBehind - C_dwReadResLen)) {
        StopCurrAoEMbxRequest(EC_E_AOE_INVALID_RESPONSE, 0, EC_NULL);
        return;
    }
    pCmd->dwAoeCmdResult = EcGetDword(pbyRes);
    if (pCmd->dwAoeCmdResult != 0) {
        StopCurrAoEMbxRequest(EcConvertAdsErrorToEcError(pCmd->dwAoeCmdResult), 0, EC_NULL);
        return;
    }
    /* what the device read, as far as the request asked (the interface bounds it by the caller's buffer) */
    const EC_T_DWORD dwAsked = (wCmdId == C_wAoeReadWrite) ? pCmd->dwAoeReadLength : pCmd->length;
    // If 4 bytes were asked for and the device delivers 10, 4 are passed on; if it delivers 2, the
    // count is 2.
    const EC_T_DWORD n       = EC_MIN(dwReadLen, dwAsked);
    if (wCmdId == C_wAoeReadWrite) {
        // Until now this held the number of bytes written. It is replaced before the command is
        // handed back, and only after the asked length was taken from dwAoeReadLength.
        pCmd->length = n;
    }
    // The data pointer leads into the received mailbox, behind the result and the read length.
    StopCurrAoEMbxRequest(EC_E_NOERROR, n, (EC_T_BYTE*)pbyRes + C_dwReadResLen);
}

// Compares an answer with the header last sent. A request written again carries a new invoke id,
// so a late answer to its earlier write is discarded.
EC_T_BOOL CEcMbSlave::AnswersAoERequest(const EC_T_BYTE* h) const
{
    const EC_T_BYTE* req        = m_pAoEDesc->oEcAoeHeader.aby;
    const EC_T_DWORD dwExpected = EcGetDword(req + C_dwAoeInvokeId);
    const EC_T_DWORD dwInvoke   = EcGetDword(h + C_dwAoeInvokeId);
    if (dwInvoke != dwExpected) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "Unexpected AoE response received (discarded). Expected AoE invoke ID 0x%x / Received AoE invoke ID "
                  "0x%x\n",
                  (unsigned)dwExpected, (unsigned)dwInvoke);
        return EC_FALSE;
    }
    /* the answer comes from the device the request went to, to the master that sent it, for the same command */
    const EC_T_BOOL bSame =
        ((memcmp(h + C_dwAoeSenderNetId, req + C_dwAoeTargetNetId, C_dwNetIdLen) == 0) &&
         (EcGetWord(h + C_dwAoeSenderPort) == EcGetWord(req + C_dwAoeTargetPort)) &&
         (memcmp(h + C_dwAoeTargetNetId, req + C_dwAoeSenderNetId, C_dwNetIdLen) == 0) &&
         (EcGetWord(h + C_dwAoeTargetPort) == EcGetWord(req + C_dwAoeSenderPort)) &&
         (EcGetWord(h + C_dwAoeCmdId) == EcGetWord(req + C_dwAoeCmdId)))
            ? EC_TRUE
            : EC_FALSE;
    if (!bSame) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "Unexpected AoE response received (discarded). AoE invoke ID 0x%x: other net id, port or command\n",
                  (unsigned)dwInvoke);
    }
    return bSame;
}

EC_T_VOID CEcMbSlave::ProcessAoEInitCmdResponse(const EC_T_BYTE* h)
{
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE,
              "CEcMbSlave::ProcessAoEResponse() read/write response. m_wMbxInitCmdsCurrent = %d\n",
              (int)m_wMbxInitCmdsCurrent);
    const EcMailboxCmdDesc* pCmd = CurrentMbxInitCmd();
    // The command's data must hold a whole AoE header, because its target address is read from
    // there below.
    if ((pCmd == EC_NULL) || (EcMbxCmdGetProtocol(pCmd) != ETHERCAT_MBOX_TYPE_ADS) ||
        (EcMbxCmdGetDataLen(pCmd) < EC_AOE_HDR_LEN_BYTES)) {
        return;
    }
    /* only the answer of the device the command went to is taken */
    const EC_T_BYTE* req = EcMbxCmdPayload(pCmd);
    if ((memcmp(h + C_dwAoeSenderNetId, req + C_dwAoeTargetNetId, C_dwNetIdLen) != 0) ||
        (EcGetWord(h + C_dwAoeSenderPort) != EcGetWord(req + C_dwAoeTargetPort))) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "ProcessAoEResponse: Init command response of another net id or port discarded!\n");
        return;
    }
    // An answer with another command id is logged and ignored; it neither continues nor ends the
    // transition.
    if (EcGetWord(h + C_dwAoeCmdId) != C_wAoeWrite) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "ProcessAoEResponse: Init command read response received though not supported!\n");
        return;
    }
    const EC_T_DWORD dwSize = EcGetDword(h + C_dwAoeDataSize);
    // A different size is only logged. The error code in the AoE header alone decides how the
    // transition goes on.
    if (dwSize != C_dwInitCmdResSize) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR,
                  "Warning: Invalid AoE init command response data size (expected %d byte length, received %d byte "
                  "length)!\n",
                  (int)C_dwInitCmdResSize, (int)dwSize);
    }
    const EC_T_DWORD dwError = EcGetDword(h + C_dwAoeErrorCode);
    if (dwError == 0) {
        EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_VERBOSE, "CEcMbSlave::ProcessAoEResponse() %s: start next init command\n",
                  GetName());
        StartInitCmds(m_wActTransition, EC_FALSE);
        return;
    }
    // The converted error goes to the notification and to the end of the transition, while the log
    // line prints the fixed code.
    const EC_T_DWORD dwRes = EcConvertAdsErrorToEcError(dwError);
    m_pMaster->NotifySlaveInitCmdResponseError(this, m_wActTransition, eInitCmdErr_VALIDATION_ERR,
                                               EcMbxCmdComment(pCmd), EcMbxCmdGetCmtLen(pCmd), dwRes);
    EC_LOGMSG(MbxLogParms(), EC_LOG_LEVEL_ERROR, "CEcSlave::ProcessCmdResult() '%s' (%d): '%s' failed! Error: '%d'. \n",
              GetName(), (int)m_wFixedAddr, GetStateChangeName(m_wActTransition), (int)C_dwValidationLogCode);
    StopInitCmds(EC_TRANSITION_FAILED, m_wActTransition, dwRes);
}

// The common end of a request in progress, for success, error and time-out. A call without one
// does nothing, so a request is not answered twice.
EC_T_VOID CEcMbSlave::StopCurrAoEMbxRequest(EC_T_DWORD dwReturnCode, EC_T_DWORD nData, EC_T_BYTE* pData)
{
    ECMBSLAVE_CUR_CMD_DESC& cur = m_pAoEDesc->CurrPendAoeMbxCmdDesc;
    if (!cur.bIsValid) {
        return;
    }
    PEcMailboxCmd pCmd = cur.pCurrPendQueuedMbxCmd;
    // The command pointer is saved first, then the descriptor is cleared before the result is
    // passed on, so the request is no longer in progress by then. This also ends the hold on the
    // mailbox that OtherMbxProtocolHolds sees for AoE.
    memset(&cur, 0, sizeof(cur));
    // Both timers are stopped before MailboxRes hands the command back; it is not touched here
    // afterwards.
    pCmd->oTimeout.Stop();
    DisarmWriteRetry(pCmd);
    MailboxRes(pCmd, dwReturnCode, nData, pData);
}

EC_T_DWORD CEcMbSlave::GetNetId(EC_T_AOE_NETID* poAoeNetId)
{
    if (poAoeNetId == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    if (m_pAoEDesc == EC_NULL) {
        return EC_E_NO_AOE_SUPPORT;
    }
    static const EC_T_BYTE C_abyNone[C_dwNetIdLen] = {0, 0, 0, 0, 0, 0};
    // A net id of all zeros counts as not set. The caller's variable is written only on success.
    if (memcmp(m_pAoEDesc->oAoeNetId.aby, C_abyNone, C_dwNetIdLen) == 0) {
        return EC_E_NOTFOUND;
    }
    *poAoeNetId = m_pAoEDesc->oAoeNetId;
    return EC_E_NOERROR;
}
