/*
 * Turns the EtherCAT stack's notifications into log lines and hands those that need further work
 * to a job queue. NotifyWrapper finds the object, ecatNotify splits the codes into state and error
 * notifications, and their handlers pass on to those for collective records, single slaves, frames
 * and mailbox transfers. A handler returns EC_FALSE for an unknown code or a record that is too
 * short, and ecatNotify then logs the bare code. Bus mismatches, raw command results and FoE
 * segments are queued, so ProcessNotificationJobs has to be called regularly. Counters hold back
 * repeats of some errors until they are cleared.
 */
#include "EmNotification.h"

#include <stddef.h>
#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "QuorLogging.h"
#include "SlaveNameTables.h"

namespace {

constexpr EC_T_DWORD kLevelError = EC_LOG_LEVEL_ERROR;
constexpr EC_T_DWORD kLevelInfo  = EC_LOG_LEVEL_INFO;

/* text ids of the stack's text table */
constexpr EC_T_DWORD kTextStateBase      = 576; /* + state: "UNKNOWN" ... "OP" */
constexpr EC_T_DWORD kTextStateErrorBase = 624; /* + state: "UNKNOWN ERROR" ... "OP ERROR" */
constexpr EC_T_DWORD kTextAlStatusBase   = 768; /* + AL status code */
constexpr EC_T_DWORD kTextNone           = 0x1FF; /* an id without text: "Unknown Text" */
constexpr EC_T_DWORD kMaxStateValue      = 8;     /* OP: the highest state with a name */
constexpr EC_T_DWORD kMaxAlStatusCode    = 0xFF;  /* the AL status code texts end at id 768 + 0xFF */

constexpr EC_T_DWORD kRawCmdHeadLen    = 24;   /* the raw command result before its data pointer */
// Longer raw results are cut here. With the 24 head bytes a job takes up to 1538 bytes, and
// EnqueueJob refuses more than EM_NOTIFY_JOB_DATA_SIZE, so raising this value means checking that
// size too.
constexpr EC_T_DWORD kRawCmdMaxDataLen = 1514;
constexpr EC_T_DWORD kBlockNodeTimeout = 2000;
constexpr EC_T_DWORD kHcGroupToBlock   = 1;
// Auto-increment addresses count down from 0, so the address before the first slave's 0 would be
// 1. ProcessMismatchJob reads 1 as "no slave before this one".
constexpr EC_T_WORD  kFirstSlaveAutoInc = 1;
constexpr EC_T_DWORD kSdoSubIndexMissing = 0x98110053; /* "ERROR SDO: Sub-index does not exist" */

const EC_T_CHAR* const kInternalError     = "@@internal error@@";
const EC_T_CHAR* const kInternalErrorLine = "@@internal error@@\n";

/* shared by all instances: when the error counters are cleared next */
std::atomic<EC_T_DWORD> s_dwClearErrorMsecCount{0};
// False until the first clearing, because the stored time means nothing before that.
std::atomic<EC_T_BOOL>  s_bClearErrorArmed{EC_FALSE};

/* a state value from the bus names a state only up to OP */
const EC_T_CHAR* StateText(EC_T_DWORD dwState)
{
    // A value above 8 falls back to offset 0, so it cannot run on into unrelated texts: state 8
    // gives id 584, state 9 gives id 576.
    return ecatGetText(kTextStateBase + ((dwState <= kMaxStateValue) ? dwState : 0));
}

const EC_T_CHAR* AlStatusCodeText(EC_T_DWORD dwCode)
{
    // Code 0x1B gives id 768 + 27 = 795, while 0x100 lies past the last status text and gets the
    // "Unknown Text" id.
    return ecatGetText((dwCode <= kMaxAlStatusCode) ? (kTextAlStatusBase + dwCode) : kTextNone);
}

/* the state bits of a collective error entry */
const EC_T_CHAR* StateWordText(EC_T_WORD wStatus)
{
    // The mask drops the error bit 0x10, which the caller logs as a word of its own: 0x14 yields
    // the text for 4 here.
    switch (wStatus & 0xF) {
    case 1: return "INIT";
    case 2: return "PRE OPERATIONAL";
    case 3: return "BOOTSTRAP";
    case 4: return "SAFE OPERATIONAL";
    case 8: return "OPERATIONAL";
    default: return "INVALID STATE VALUE!!!";
    }
}

/* a text of a fixed-size field, which the sender need not have terminated */
template <size_t N>
struct BoundedText
{
    // Taking the array by reference ties N to the field's real length: a wrong length in the
    // template argument does not compile.
    explicit BoundedText(const EC_T_CHAR (&achField)[N])
    {
        // All N bytes are copied whatever they hold, and the extra element ends the string. A
        // field of 4 characters with no zero among them still gives a proper text of length 4.
        memcpy(achText, achField, N);
        achText[N] = '\0';
    }
    EC_T_CHAR achText[N + 1];
};

/* the record a notification carries, or NULL when its buffer is too short for it */
template <typename T>
const T* Record(const EC_T_NOTIFYPARMS* pParms, EC_T_DWORD dwSize = (EC_T_DWORD)sizeof(T))
{
    // The pointer leads into the notification's own buffer, so it may be used during the
    // notification but not kept. If a caller passes a dwSize smaller than the type, just that many
    // bytes are known to be there.
    return ((pParms->pbyInBuf != EC_NULL) && (pParms->dwInBufSize >= dwSize)) ? (const T*)pParms->pbyInBuf : EC_NULL;
}

/* an error notification whose record is at least dwDescSize bytes */
const EC_T_ERROR_NOTIFICATION_DESC* ErrorRecord(const EC_T_NOTIFYPARMS* pParms, EC_T_DWORD dwDescSize)
{
    // The size asked for is the header plus the one description in use, not the whole union, so a
    // sender may leave out the union's unused tail.
    return Record<EC_T_ERROR_NOTIFICATION_DESC>(pParms, EC_ERROR_NOTIFICATION_HDR_LEN + dwDescSize);
}

/* entries of a collective record that its count names and its buffer holds */
EC_T_DWORD EntriesHeld(const EC_T_NOTIFYPARMS* pParms, EC_T_DWORD dwFirstOffset, EC_T_DWORD dwEntrySize,
                       EC_T_DWORD dwCount)
{
    // The subtraction below is unsigned: a buffer of 1 byte with the entries at offset 2 would
    // give a huge count.
    if (pParms->dwInBufSize < dwFirstOffset) {
        return 0;
    }
    // Division drops an entry that is cut off at the end. With 20 bytes, entries from offset 2 and
    // 4 bytes each, 18 / 4 leaves 4 entries, even if the record's count says 6.
    const EC_T_DWORD dwHeld = (pParms->dwInBufSize - dwFirstOffset) / dwEntrySize;
    return EC_MIN(EC_MIN(dwCount, dwHeld), (EC_T_DWORD)EC_NOTIFY_COLLECT_MAX);
}

/* text ids of the slave error notifications that print the slave's name and station address only */
EC_T_DWORD SlaveOnlyTextId(EC_T_DWORD dwCode)
{
    // The result 0 tells NotifySlaveError that the code is not of this kind, so it goes on to the
    // next group. The texts listed here must take a name and an address, in that order.
    switch (dwCode) {
    case EC_NOTIFY_SLAVE_NOT_ADDRESSABLE: return 555;
    case EC_NOTIFY_MBXRCV_INVALID_DATA:   return 605;
    case EC_NOTIFY_PDIWATCHDOG:           return 606;
    case EC_NOTIFY_SLAVE_NOTSUPPORTED:    return 607;
    case EC_NOTIFY_EEPROM_CHECKSUM_ERROR: return 614;
    default:                              return 0;
    }
}

/* text ids of the mailbox send working-counter errors */
EC_T_DWORD MbxSendWkcTextId(EC_T_DWORD dwCode)
{
    // These texts take the same arguments as the slave's init command error, text 527, which is
    // why NotifySlaveError logs both kinds with one call. Again 0 means another kind of code.
    switch (dwCode) {
    case EC_NOTIFY_EOE_MBXSND_WKC_ERROR: return 532;
    case EC_NOTIFY_COE_MBXSND_WKC_ERROR: return 533;
    case EC_NOTIFY_FOE_MBXSND_WKC_ERROR: return 534;
    case EC_NOTIFY_SOE_MBXSND_WKC_ERROR: return 535;
    case EC_NOTIFY_VOE_MBXSND_WKC_ERROR: return 612;
    default:                             return 0;
    }
}

} // namespace

// Needs GetLogParms in scope, so it works in the class's methods but not in the free functions
// above.
#define EM_LOG(level, ...) EC_LOGMSG(GetLogParms(), level, __VA_ARGS__)
/* text n of the table as the format */
#define EM_LOG_TEXT(level, dwTextId, ...) EC_LOGMSG(GetLogParms(), level, ecatGetText(dwTextId), __VA_ARGS__)

// The client id starts at 0xFFFFFFFF, the value it is also given when a registration is dropped
// for a new configuration.
CEmNotification::CEmNotification(EC_T_DWORD dwMasterInstance, EC_T_BOOL bRasClient)
    : m_dwMasterInstance(dwMasterInstance), m_bAllDevsOperational(EC_FALSE), m_dwClientID(0xFFFFFFFF),
      m_bRasClient(bRasClient), m_bDidIssueBlock(EC_FALSE)
{
    ResetErrorCounters();
    memset(m_oSlaveJobQueue.Jobs, 0, sizeof(m_oSlaveJobQueue.Jobs));
    // Equal pointers mean an empty queue, so both have to start at the same slot.
    m_oSlaveJobQueue.pWrite = &m_oSlaveJobQueue.Jobs[0];
    m_oSlaveJobQueue.pRead  = &m_oSlaveJobQueue.Jobs[0];
}

EC_T_LOG_PARMS* CEmNotification::GetLogParms() const
{
    /* an instance without an entry of its own logs through the system's sink */
    const EC_T_DWORD dwEntry = m_dwMasterInstance & 0xFFFF;
    // Only the low 16 bits of the instance select the entry, so instance 0x10002 is treated as 2.
    // An index at or past QUOR_LOG_MAX_MASTERS uses entry 0, which keeps the access inside the
    // array.
    return &G_aLogParms[(dwEntry < QUOR_LOG_MAX_MASTERS) ? dwEntry : 0];
}

// Counters are cleared one after another, not as a set, so an error counted meanwhile may be lost
// or kept. The effect is one log line more or less.
EC_T_VOID CEmNotification::ResetErrorCounters()
{
    for (std::atomic<EC_T_DWORD>& dwCounter : m_adwErrorCounter) {
        dwCounter = 0;
    }
}

EC_T_DWORD CEmNotification::NotifyWrapper(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    // The stack hands back the caller data given at registration, which has to be a
    // CEmNotification: the cast below does not check it.
    if ((pParms == EC_NULL) || (pParms->pCallerData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    return static_cast<CEmNotification*>(pParms->pCallerData)->ecatNotify(dwCode, pParms);
}

const EC_T_CHAR* CEmNotification::ecatSlaveStateText(EC_T_WORD wAlStatus)
{
    // Bits 0 to 3 hold the state and bit 4 the error flag. Status 0x14 has the flag set, leaves
    // state 4 and gives id 624 + 4 = 628; status 0x08 gives the plain state text, id 584.
    const EC_T_DWORD dwState = wAlStatus & 0x1F;
    if ((dwState & 0x10) == 0) {
        return StateText(dwState);
    }
    const EC_T_DWORD dwErrState = dwState & 0xF;
    return ecatGetText(kTextStateErrorBase + ((dwErrState <= kMaxStateValue) ? dwErrState : 0));
}

EC_T_BOOL CEmNotification::CountRateLimited(EC_T_DWORD dwCode)
{
    // The low 16 bits of the code are the counter's index, so 0x10003 uses counter 3. A code past
    // the array has no counter and is reported each time.
    const EC_T_DWORD dwIndex = dwCode & 0xFFFF;
    if (dwIndex >= EM_NOTIFY_NUM_ERROR_COUNTERS) {
        return EC_TRUE;
    }
    // Counting and testing are one atomic step, so of two threads with the same error just one
    // sees 1 and logs. The second and later errors find 2 or more and stay silent until the
    // counters are cleared.
    return (++m_adwErrorCounter[dwIndex] <= 1) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CEmNotification::ClearErrorCountersWhenDue()
{
    /* compared as a difference: right across the wrap of the millisecond count */
    const EC_T_DWORD dwNow = OsQueryMsecCount();
    // If the counters are due at 0x10 and the time is 0xFFFFFFF0, the difference is -32 and
    // nothing happens; at 0x11 it is 1 and they are cleared. Without the signed cast the first
    // case would look long overdue.
    if (s_bClearErrorArmed && ((EC_T_INT)(dwNow - s_dwClearErrorMsecCount) <= 0)) {
        return;
    }
    ResetErrorCounters();
    // The next time counts from now and not from the old due time, so a quiet spell does not lead
    // to several clearings in a row.
    s_dwClearErrorMsecCount = dwNow + EM_NOTIFY_CLEAR_ERRORS_MS;
    s_bClearErrorArmed      = EC_TRUE;
}

EC_T_DWORD CEmNotification::ecatNotify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    EC_T_BOOL bHandled = EC_FALSE;
    if (pParms != EC_NULL) {
        // The state codes lie below 0x10000 and the error codes from there on. The error handlers
        // use the low half of the code as a counter index, so the split and CountRateLimited
        // belong together.
        bHandled = (dwCode < 0x10000) ? NotifyState(dwCode, pParms) : NotifyError(dwCode, pParms);
    }
    if (!bHandled) {
        // Unknown codes and known codes with a missing or short record both end here. A handler
        // that holds back a repeated error has to return EC_TRUE, or this line would appear for
        // it.
        EM_LOG(kLevelError, "ecatNotify: name = %s code = 0x%x\n", ecatGetNotifyText(dwCode), (unsigned)dwCode);
    }
    // There is no timer: the clearing is driven by notifications. It comes after the handler, so
    // an error that arrives when the time is up is still judged by the old counters.
    ClearErrorCountersWhenDue();
    return EC_E_NOERROR;
}

/* codes below 0x10000; EC_FALSE: unknown, or the record is missing */
EC_T_BOOL CEmNotification::NotifyState(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms)
{
    // Each case that reads a record asks for it by type first and gives up with EC_FALSE if the
    // buffer is too short, so the fields below such a check lie inside the buffer.
    switch (dwCode) {
    case EC_NOTIFY_STATECHANGED: {
        const EC_T_STATECHANGE* pChange = Record<EC_T_STATECHANGE>(pParms);
        if (pChange == EC_NULL) {
            return EC_FALSE;
        }
        EM_LOG_TEXT(kLevelInfo, 513, StateText(pChange->oldState), StateText(pChange->newState));
        // Reaching OP sets the flag, but leaving OP does not clear it here; NotifyError does that
        // on EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL.
        if (pChange->newState == eEcatState_OP) {
            m_bAllDevsOperational = EC_TRUE;
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_ETH_LINK_CONNECTED:
        // A table text without arguments goes through %s, so it is not read as a format.
        EM_LOG(kLevelError, "%s", ecatGetText(549));
        return EC_TRUE;
    case EC_NOTIFY_SB_STATUS: {
        const EC_T_SB_STATUS_NTFY_DESC* pStatus = Record<EC_T_SB_STATUS_NTFY_DESC>(pParms);
        if (pStatus == EC_NULL) {
            return EC_FALSE;
        }
        /* a failed scan is not reported as successful */
        if (pStatus->dwResultCode == EC_E_NOERROR) {
            EM_LOG_TEXT(kLevelInfo, 514, (EC_T_INT)pStatus->dwSlaveCount);
        } else {
            EM_LOG(kLevelError, "Scan Bus returned with error: %s (0x%x)\n", ecatGetText(pStatus->dwResultCode),
                   (unsigned)pStatus->dwResultCode);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_DC_STATUS: {
        const EC_T_DWORD* pdwStatus = Record<EC_T_DWORD>(pParms);
        if (pdwStatus == EC_NULL) {
            return EC_FALSE;
        }
        // The record is a bare status word. Success counts as handled but logs nothing.
        if (*pdwStatus != EC_E_NOERROR) {
            EM_LOG(kLevelError, "Error: DC Initialization failed. ErrorCode = 0x%x\n", (unsigned)*pdwStatus);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_DC_SLV_SYNC: {
        const EC_T_DC_SYNC_NTFY_DESC* pSync = Record<EC_T_DC_SYNC_NTFY_DESC>(pParms);
        if (pSync == EC_NULL) {
            return EC_FALSE;
        }
        if (pSync->IsInSync) {
            EM_LOG_TEXT(kLevelInfo, 557, (unsigned)pSync->dwDeviation);
        } else {
            EM_LOG_TEXT(kLevelError, 558, (unsigned)pSync->dwDeviation);
            EM_LOG(kLevelError, "DC Slave \"%s\", EtherCAT address = %d\n", pSync->SlaveProp.achName,
                   (EC_T_INT)pSync->SlaveProp.wStationAddress);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_DCM_SYNC: {
        const EC_T_DCM_SYNC_NTFY_DESC* pSync = Record<EC_T_DCM_SYNC_NTFY_DESC>(pParms);
        if (pSync == EC_NULL) {
            return EC_FALSE;
        }
        // Texts 565 and 566 are chosen by the sync state but get the same three arguments, so
        // their placeholders have to agree.
        EM_LOG_TEXT(pSync->IsInSync ? kLevelInfo : kLevelError, pSync->IsInSync ? 565 : 566,
                    pSync->nCtlErrorNsecCur, pSync->nCtlErrorNsecAvg, pSync->nCtlErrorNsecMax);
        return EC_TRUE;
    }
    case EC_NOTIFY_DCX_SYNC: {
        const EC_T_DCX_SYNC_NTFY_DESC* pSync = Record<EC_T_DCX_SYNC_NTFY_DESC>(pParms);
        if (pSync == EC_NULL) {
            return EC_FALSE;
        }
        // The cast keeps the low 32 bits and reads them as signed, to match an int placeholder; a
        // difference outside that range shows as another number.
        const EC_T_INT nTimeStampDiff = (EC_T_INT)(EC_T_DWORD)pSync->nTimeStampDiff;
        EM_LOG_TEXT(pSync->IsInSync ? kLevelInfo : kLevelError, pSync->IsInSync ? 568 : 569,
                    pSync->nCtlErrorNsecCur, pSync->nCtlErrorNsecAvg, pSync->nCtlErrorNsecMax, nTimeStampDiff);
        // The error code is shown as a second line, and just while out of sync.
        if (!pSync->IsInSync) {
            EM_LOG(kLevelError, "%s", ecatGetText(pSync->dwErrorCode));
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVE_STATECHANGED: {
        const EC_T_SLAVE_STATECHANGED_NTFY_DESC* pChange = Record<EC_T_SLAVE_STATECHANGED_NTFY_DESC>(pParms);
        if (pChange == EC_NULL) {
            return EC_FALSE;
        }
        EM_LOG_TEXT(kLevelInfo, 567, (EC_T_INT)pChange->SlaveProp.wStationAddress, StateText(pChange->newState));
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVES_STATECHANGED:
    case EC_NOTIFY_SLAVES_PRESENCE:
        return NotifyCollective(dwCode, pParms);
    case EC_NOTIFY_RAWCMD_DONE: {
        const EC_T_RAWCMDRESPONSE_NTFY_DESC* pRaw = Record<EC_T_RAWCMDRESPONSE_NTFY_DESC>(pParms);
        if (pRaw == EC_NULL) {
            return EC_FALSE;
        }
        QueueRawCmdResult(pRaw);
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVE_PRESENCE: {
        const EC_T_SLAVE_PRESENCE_NTFY_DESC* pPresence = Record<EC_T_SLAVE_PRESENCE_NTFY_DESC>(pParms);
        if (pPresence == EC_NULL) {
            return EC_FALSE;
        }
        EM_LOG_TEXT(kLevelInfo, pPresence->bPresent ? 595 : 594, (EC_T_INT)pPresence->wStationAddress);
        return EC_TRUE;
    }
    case EC_NOTIFY_MASTER_RED_STATECHANGE: {
        const EC_T_DWORD* pdwActive = Record<EC_T_DWORD>(pParms);
        if (pdwActive == EC_NULL) {
            return EC_FALSE;
        }
        // Any value other than 1 is reported as inactive.
        EM_LOG_TEXT(kLevelInfo, 618, (*pdwActive == 1) ? "ACTIVE" : "INACTIVE");
        return EC_TRUE;
    }
    // Accepted without a line; EC_FALSE would make ecatNotify log it as unhandled.
    case EC_NOTIFY_MASTER_RED_FOREIGN_SRC_MAC:
        return EC_TRUE;
    default:
        return EC_FALSE;
    }
}

/* the per-entry lines of the collective records */
EC_T_BOOL CEmNotification::NotifyCollective(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms)
{
    switch (dwCode) {
    case EC_NOTIFY_SLAVES_STATECHANGED: {
        // Two bytes are asked for, enough for the count alone, because a sender may pass a buffer
        // that ends after its last entry. Asking for the whole type would reject such a record;
        // EntriesHeld then limits the entries to those present.
        const EC_T_SLAVES_STATECHANGED_NTFY_DESC* pColl =
            Record<EC_T_SLAVES_STATECHANGED_NTFY_DESC>(pParms, sizeof(EC_T_WORD));
        if (pColl == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_DWORD dwCount =
            EntriesHeld(pParms, (EC_T_DWORD)offsetof(EC_T_SLAVES_STATECHANGED_NTFY_DESC, SlaveStates),
                        (EC_T_DWORD)sizeof(pColl->SlaveStates[0]), pColl->wCount);
        for (EC_T_DWORD i = 0; i < dwCount; i++) {
            EM_LOG_TEXT(kLevelInfo, 567, (EC_T_INT)pColl->SlaveStates[i].wStationAddress,
                        StateText(pColl->SlaveStates[i].byState));
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVES_PRESENCE: {
        const EC_T_SLAVES_PRESENCE_NTFY_DESC* pColl = Record<EC_T_SLAVES_PRESENCE_NTFY_DESC>(pParms, sizeof(EC_T_WORD));
        if (pColl == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_DWORD dwCount =
            EntriesHeld(pParms, (EC_T_DWORD)offsetof(EC_T_SLAVES_PRESENCE_NTFY_DESC, SlavePresence),
                        (EC_T_DWORD)sizeof(pColl->SlavePresence[0]), pColl->wCount);
        for (EC_T_DWORD i = 0; i < dwCount; i++) {
            EM_LOG_TEXT(kLevelInfo, pColl->SlavePresence[i].bPresent ? 595 : 594,
                        (EC_T_INT)pColl->SlavePresence[i].wStationAddress);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVES_UNEXPECTED_STATE: {
        // The offset is counted from the start of the buffer, so the notification header is added
        // to the entries' place in the description. Without it EntriesHeld would allow entries
        // past the buffer's end.
        const EC_T_DWORD                      dwFirst = EC_ERROR_NOTIFICATION_HDR_LEN +
                                   (EC_T_DWORD)offsetof(EC_T_SLAVES_UNEXPECTED_STATE_DESC, SlaveStates);
        const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_WORD));
        if (pErr == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_SLAVES_UNEXPECTED_STATE_DESC& oColl = pErr->desc.SlavesUnexpectedStateDesc;
        const EC_T_DWORD dwCount = EntriesHeld(pParms, dwFirst, (EC_T_DWORD)sizeof(oColl.SlaveStates[0]), oColl.wCount);
        for (EC_T_DWORD i = 0; i < dwCount; i++) {
            const EC_T_SLAVES_UNEXPECTED_STATE_DESC_ENTRY oEntry = oColl.SlaveStates[i];
            EM_LOG_TEXT(kLevelError, 617, (EC_T_INT)oEntry.wStationAddress, StateText(oEntry.curState),
                        StateText(oEntry.expState));
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVES_ERROR_STATUS: {
        const EC_T_DWORD dwFirst =
            EC_ERROR_NOTIFICATION_HDR_LEN + (EC_T_DWORD)offsetof(EC_T_SLAVES_ERROR_DESC, SlaveError);
        const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_WORD));
        if (pErr == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_SLAVES_ERROR_DESC& oColl = pErr->desc.SlavesErrDesc;
        const EC_T_DWORD dwCount = EntriesHeld(pParms, dwFirst, (EC_T_DWORD)sizeof(oColl.SlaveError[0]), oColl.wCount);
        for (EC_T_DWORD i = 0; i < dwCount; i++) {
            const EC_T_SLAVES_ERROR_DESC_ENTRY& oEntry = oColl.SlaveError[i];
            // Text 554 is shared with the single-slave error status, so both calls pass name,
            // address, state, suffix, status word, status text and status code in that order. Here
            // the suffix carries the error bit: 0x14 gives "SAFE OPERATIONAL" and " ERROR".
            EM_LOG_TEXT(kLevelError, 554, "", (EC_T_INT)oEntry.wStationAddress, StateWordText(oEntry.wStatus),
                        (oEntry.wStatus & 0x10) ? " ERROR" : "", (unsigned)oEntry.wStatus,
                        AlStatusCodeText(oEntry.wStatusCode), (unsigned)oEntry.wStatusCode);
        }
        return EC_TRUE;
    }
    default:
        return EC_FALSE;
    }
}

/* codes from 0x10000 */
EC_T_BOOL CEmNotification::NotifyError(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms)
{
    switch (dwCode) {
    case EC_NOTIFY_FRAME_RESPONSE_ERROR: {
        const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_FRAME_RSPERR_DESC));
        if (pErr == EC_NULL) {
            return EC_FALSE;
        }
        // A held-back error still returns EC_TRUE below, as it was understood and merely not
        // logged.
        if (CountRateLimited(dwCode)) {
            NotifyFrameResponseError(pErr);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_MASTER_INITCMD_WKC_ERROR:
    case EC_NOTIFY_CYCCMD_WKC_ERROR: {
        const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_WKCERR_DESC));
        if (pErr == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_WKCERR_DESC& oWkc = pErr->desc.WkcErrDesc;
        // The order of the test matters: an init command error is logged each time and touches no
        // counter, while cyclic errors, which can come with each cycle, are limited.
        if ((dwCode == EC_NOTIFY_MASTER_INITCMD_WKC_ERROR) || CountRateLimited(dwCode)) {
            EM_LOG_TEXT(kLevelError, (dwCode == EC_NOTIFY_CYCCMD_WKC_ERROR) ? 525 : 526, EcCmdName(oWkc.byCmd),
                        (unsigned)oWkc.dwAddr, (EC_T_INT)oWkc.wWkcAct, (EC_T_INT)oWkc.wWkcSet);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_MASTER_INITCMD_RESPONSE_ERROR: {
        const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_INITCMD_ERR_DESC));
        if (pErr == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_INITCMD_ERR_DESC& oInit = pErr->desc.InitCmdErrDesc;
        const BoundedText<EC_INITCMD_STATECHANGE_NAME_LEN> oName(oInit.achStateChangeName);
        // Text 544 stands for no response and 545 for a failed validation; other error types have
        // no text here and give the internal error line.
        if ((oInit.EErrorType == eInitCmdErr_NO_RESPONSE) || (oInit.EErrorType == eInitCmdErr_VALIDATION_ERR)) {
            EM_LOG_TEXT(kLevelError, (oInit.EErrorType == eInitCmdErr_NO_RESPONSE) ? 544 : 545, oName.achText);
        } else {
            EM_LOG(kLevelError, "%s", kInternalErrorLine);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL:
        // Set before the rate limit is asked, so the flag follows the bus even when the line is
        // held back.
        m_bAllDevsOperational = EC_FALSE;
        if (CountRateLimited(dwCode)) {
            EM_LOG(kLevelError, "%s", ecatGetText(548));
        }
        return EC_TRUE;
    case EC_NOTIFY_ETH_LINK_NOT_CONNECTED:
    case EC_NOTIFY_STATUS_SLAVE_ERROR:
        // The two codes share this branch but have counters of their own, so a lost link does not
        // silence a slave error.
        if (CountRateLimited(dwCode)) {
            EM_LOG(kLevelError, "%s", ecatGetText((dwCode == EC_NOTIFY_ETH_LINK_NOT_CONNECTED) ? 550 : 553));
        }
        return EC_TRUE;
    case EC_NOTIFY_RED_LINEBRK: {
        const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_RED_CHANGE_DESC));
        if (pErr == EC_NULL) {
            return EC_FALSE;
        }
        EM_LOG_TEXT(kLevelError, 552, (EC_T_INT)pErr->desc.RedChangeDesc.wNumOfSlavesMain,
                    (EC_T_INT)pErr->desc.RedChangeDesc.wNumOfSlavesRed);
        return EC_TRUE;
    }
    case EC_NOTIFY_CLIENTREGISTRATION_DROPPED: {
        const EC_T_DWORD* pdwReason = Record<EC_T_DWORD>(pParms);
        // A missing record is not refused here: without a reason the general text 562 is logged
        // and the client id stays as it is.
        if ((pdwReason != EC_NULL) && (*pdwReason == 1)) {
            /* de-initialised for a new configuration */
            EM_LOG(kLevelInfo, "Re-configuring Zentrel\n");
            m_dwClientID = 0xFFFFFFFF;
        } else {
            EM_LOG(kLevelInfo, "%s", ecatGetText(562));
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_RED_LINEFIXED:
        EM_LOG(kLevelError, "%s", ecatGetText(563));
        return EC_TRUE;
    case EC_NOTIFY_ALL_DEVICES_OPERATIONAL:
        m_bAllDevsOperational = EC_TRUE;
        EM_LOG(kLevelError, "%s", ecatGetText(609));
        return EC_TRUE;
    case EC_NOTIFY_SLAVES_UNEXPECTED_STATE:
    case EC_NOTIFY_SLAVES_ERROR_STATUS:
        return NotifyCollective(dwCode, pParms);
    case EC_NOTIFY_S2SMBX_ERROR:
        /* the table has no text 640 */
        EM_LOG(kLevelError, "%s", ecatGetText(640));
        return EC_TRUE;
    case EC_NOTIFY_MBOXRCV: {
        // Checked by hand instead of through Record, whose result is const: NotifyMbxTfer writes
        // the transfer's status back into this buffer.
        if ((pParms->pbyInBuf == EC_NULL) || (pParms->dwInBufSize < sizeof(EC_T_MBXTFER))) {
            return EC_FALSE;
        }
        NotifyMbxTfer((EC_T_MBXTFER*)pParms->pbyInBuf);
        return EC_TRUE;
    }
    case EC_NOTIFY_SB_MISMATCH:
    case EC_NOTIFY_SB_DUPLICATE_HC_NODE: {
        const EC_T_SB_MISMATCH_DESC* pMismatch = Record<EC_T_SB_MISMATCH_DESC>(pParms);
        if (pMismatch == EC_NULL) {
            return EC_FALSE;
        }
        // Just copied here. Logging the mismatch and calling ztBlockNode, which takes a time-out,
        // are left to ProcessNotificationJobs, outside the notification.
        QueueJob(dwCode, pMismatch, (EC_T_DWORD)sizeof(*pMismatch));
        return EC_TRUE;
    }
    case EC_NOTIFY_HC_DETECTADDGROUPS:
    case EC_NOTIFY_HC_PROBEALLGROUPS: {
        const EC_T_HC_DETECTALLGROUP_NTFY_DESC* pGroups = Record<EC_T_HC_DETECTALLGROUP_NTFY_DESC>(pParms);
        if (pGroups == EC_NULL) {
            return EC_FALSE;
        }
        if (pGroups->dwResultCode == EC_E_NOERROR) {
            EM_LOG_TEXT(kLevelInfo, 592, (EC_T_INT)pGroups->dwGroupCount, (EC_T_INT)pGroups->dwGroupsPresent,
                        (unsigned)pGroups->dwGroupMask);
        } else {
            EM_LOG_TEXT(kLevelError, 593, ecatGetText(pGroups->dwResultCode), (unsigned)pGroups->dwResultCode,
                        (EC_T_INT)pGroups->dwGroupCount);
        }
        return EC_TRUE;
    }
    case EC_NOTIFY_HC_TOPOCHGDONE: {
        const EC_T_DWORD* pdwResult = Record<EC_T_DWORD>(pParms);
        if (pdwResult == EC_NULL) {
            return EC_FALSE;
        }
        EM_LOG_TEXT(kLevelInfo, 596, ecatGetText(*pdwResult), (unsigned)*pdwResult);
        return EC_TRUE;
    }
    default:
        return NotifySlaveError(dwCode, pParms);
    }
}

/* the error notifications about one slave: their records begin with the slave's properties */
EC_T_BOOL CEmNotification::NotifySlaveError(EC_T_DWORD dwCode, const EC_T_NOTIFYPARMS* pParms)
{
    const EC_T_ERROR_NOTIFICATION_DESC* pErr = ErrorRecord(pParms, sizeof(EC_T_SLAVE_PROP));
    // The size test alone cannot tell what a record holds, so the code has to lie in the range of
    // error notifications before its start is read as slave properties.
    if ((pErr == EC_NULL) || (dwCode < 0x10000) || (dwCode > EC_NOTIFY_S2SMBX_ERROR)) {
        return EC_FALSE;
    }
    const EC_T_ERROR_NOTIFICATION_PARM& oDesc    = pErr->desc;
    // Relies on the slave properties being the first member of each description handled below. A
    // description that starts differently must not be routed here.
    const EC_T_SLAVE_PROP*              pProp    = (const EC_T_SLAVE_PROP*)&pErr->desc;
    const EC_T_CHAR*                    szName   = pProp->achName;
    const EC_T_INT                      nStation = (EC_T_INT)pProp->wStationAddress;
    const EC_T_INT                      nAutoInc = (EC_T_INT)pProp->wAutoIncAddr;
    const EC_T_DWORD dwSlaveOnlyText = SlaveOnlyTextId(dwCode);
    if (dwSlaveOnlyText != 0) {
        EM_LOG_TEXT(kLevelError, dwSlaveOnlyText, szName, nStation);
        return EC_TRUE;
    }
    // The slave's init command error joins the mailbox send errors because it needs the same
    // record and the same arguments, merely with text 527.
    const EC_T_DWORD dwWkcText = (dwCode == EC_NOTIFY_SLAVE_INITCMD_WKC_ERROR) ? 527 : MbxSendWkcTextId(dwCode);
    if (dwWkcText != 0) {
        // The check at the top covered the slave properties alone, so each branch that reads
        // further asks again for the size of its own description.
        if (ErrorRecord(pParms, sizeof(EC_T_WKCERR_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_WKCERR_DESC& oWkc = oDesc.WkcErrDesc;
        EM_LOG_TEXT(kLevelError, dwWkcText, szName, nStation, EcCmdName(oWkc.byCmd), (unsigned)oWkc.dwAddr,
                    (EC_T_INT)oWkc.wWkcAct, (EC_T_INT)oWkc.wWkcSet);
        return EC_TRUE;
    }
    switch (dwCode) {
    case EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR:
    case EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT:
    case EC_NOTIFY_SOE_WRITE_ERROR: {
        if (ErrorRecord(pParms, sizeof(EC_T_INITCMD_ERR_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_INITCMD_ERR_DESC&                       oInit = oDesc.InitCmdErrDesc;
        const BoundedText<EC_INITCMD_STATECHANGE_NAME_LEN> oStateChange(oInit.achStateChangeName);
        // Preset for the time-out (547) and the SoE write error (564); a response error replaces
        // it below according to its type.
        EC_T_DWORD dwText = (dwCode == EC_NOTIFY_MBSLAVE_INITCMD_TIMEOUT) ? 547 : 564;
        if (dwCode == EC_NOTIFY_SLAVE_INITCMD_RESPONSE_ERROR) {
            switch (oInit.EErrorType) {
            case eInitCmdErr_NO_RESPONSE:    dwText = 541; break;
            case eInitCmdErr_VALIDATION_ERR: dwText = 542; break;
            case eInitCmdErr_FAILED:         dwText = 543; break;
            default:
                // Counts as handled, so ecatNotify does not add a second line for the same
                // notification.
                EM_LOG(kLevelError, "%s", kInternalErrorLine);
                return EC_TRUE;
            }
        }
        EM_LOG_TEXT(kLevelError, dwText, szName, nStation, oStateChange.achText);
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVE_ERROR_STATUS_INFO: {
        if (ErrorRecord(pParms, sizeof(EC_T_SLAVE_ERROR_INFO_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_SLAVE_ERROR_INFO_DESC& oInfo = oDesc.SlaveErrInfoDesc;
        // The suffix is empty because ecatSlaveStateText already picks a text that includes the
        // error.
        EM_LOG_TEXT(kLevelError, 554, szName, nStation, ecatSlaveStateText(oInfo.wStatus), "",
                    (unsigned)oInfo.wStatus, AlStatusCodeText(oInfo.wStatusCode), (unsigned)oInfo.wStatusCode);
        return EC_TRUE;
    }
    case EC_NOTIFY_MBSLAVE_COE_SDO_ABORT: {
        if (ErrorRecord(pParms, sizeof(EC_T_MBOX_SDO_ABORT_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_MBOX_SDO_ABORT_DESC& oAbort = oDesc.SdoAbortDesc;
        EM_LOG_TEXT(kLevelError, 556, szName, nStation, ecatGetText(oAbort.dwErrorCode), (unsigned)oAbort.dwErrorCode,
                    (unsigned)oAbort.wObjIndex, (unsigned)oAbort.bySubIndex);
        return EC_TRUE;
    }
    case EC_NOTIFY_FOE_MBSLAVE_ERROR: {
        if (ErrorRecord(pParms, sizeof(EC_T_MBOX_FOE_ABORT_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_MBOX_FOE_ABORT_DESC&          oAbort = oDesc.FoeAbortDesc;
        // The error string comes from the slave and may fill its field without a terminator, so it
        // is copied into a longer, terminated one before it is logged.
        const BoundedText<EC_MAX_SLAVE_NAME_LEN> oText(oAbort.achErrorString);
        EM_LOG_TEXT(kLevelError, 604, szName, nStation, oText.achText, (unsigned)oAbort.dwErrorCode);
        return EC_TRUE;
    }
    case EC_NOTIFY_SLAVE_UNEXPECTED_STATE: {
        if (ErrorRecord(pParms, sizeof(EC_T_SLAVE_UNEXPECTED_STATE_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_SLAVE_UNEXPECTED_STATE_DESC& oState = oDesc.SlaveUnexpectedStateDesc;
        EM_LOG_TEXT(kLevelError, 608, szName, nStation, StateText(oState.curState), StateText(oState.expState));
        return EC_TRUE;
    }
    case EC_NOTIFY_LINE_CROSSED: {
        if (ErrorRecord(pParms, sizeof(EC_T_LINE_CROSSED_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        // Texts 616 and 633 take the auto-increment address before the station address, unlike the
        // other texts in this method.
        EM_LOG_TEXT(kLevelError, 616, szName, nAutoInc, nStation, (EC_T_INT)oDesc.LineCrossedDesc.wInputPort);
        return EC_TRUE;
    }
    case EC_NOTIFY_JUNCTION_RED_CHANGE: {
        if (ErrorRecord(pParms, sizeof(EC_T_JUNCTION_RED_CHANGE_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        const EC_T_JUNCTION_RED_CHANGE_DESC& oChange = oDesc.JunctionRedChangeDesc;
        EM_LOG_TEXT(kLevelError, 615, (EC_T_INT)oChange.bLineBreak, szName, nStation, (EC_T_INT)oChange.wPort);
        return EC_TRUE;
    }
    case EC_NOTIFY_FRAMELOSS_AFTER_SLAVE: {
        if (ErrorRecord(pParms, sizeof(EC_T_FRAMELOSS_AFTER_SLAVE_NTFY_DESC)) == EC_NULL) {
            return EC_FALSE;
        }
        EM_LOG_TEXT(kLevelError, 633, szName, nAutoInc, nStation, (EC_T_INT)oDesc.FramelossAfterSlaveDesc.wPort);
        return EC_TRUE;
    }
    default:
        return EC_FALSE;
    }
}

// Logs one line for the cause and then details that depend on whether the frame was cyclic.
// NotifyError applies the rate limit around the whole call, so these lines appear together or not
// at all.
EC_T_VOID CEmNotification::NotifyFrameResponseError(const EC_T_ERROR_NOTIFICATION_DESC* pErr)
{
    const EC_T_FRAME_RSPERR_DESC& oRsp    = pErr->desc.FrameRspErrDesc;
    const EC_T_BOOL               bCyclic = oRsp.bIsCyclicFrame;
    if (oRsp.EErrorType == eRspErr_FRAME_RETRY) {
        EM_LOG_TEXT(kLevelError, 536, ecatGetText(571), "timeout\n");
    } else {
        // Stays in place for an error type without a text. It has no newline, since it is put into
        // the middle of text 537.
        const EC_T_CHAR* szCause = kInternalError;
        switch (oRsp.EErrorType) {
        case eRspErr_NO_RESPONSE: szCause = ecatGetText(572); break;
        case eRspErr_WRONG_IDX:   szCause = ecatGetText(573); break;
        case eRspErr_UNEXPECTED:  szCause = ecatGetText(574); break;
        case eRspErr_RETRY_FAIL:  szCause = ecatGetText(575); break;
        default:                  break;
        }
        EM_LOG_TEXT(kLevelError, 537, szCause, ecatGetText(bCyclic ? 570 : 571));
    }
    // A cyclic frame is described by the error info, if there is any, and for a wrong index by the
    // index received. The index expected is logged for acyclic frames alone.
    if (bCyclic) {
        const BoundedText<EC_NOTIFY_ERRORINFO_LEN> oInfo(pErr->achErrorInfo);
        if (oInfo.achText[0] != '\0') {
            EM_LOG_TEXT(kLevelError, 538, oInfo.achText);
        }
        if (oRsp.EErrorType == eRspErr_WRONG_IDX) {
            EM_LOG_TEXT(kLevelError, 539, (unsigned)oRsp.byEcCmdHeaderIdxAct);
        }
        return;
    }
    // An unexpected frame answers no request, so there is no expected index to show. For a wrong
    // index both lines appear, first the expected index (540) and then the received one (539).
    if (oRsp.EErrorType != eRspErr_UNEXPECTED) {
        EM_LOG_TEXT(kLevelError, 540, (unsigned)oRsp.byEcCmdHeaderIdxSet);
    }
    if ((oRsp.EErrorType == eRspErr_WRONG_IDX) || (oRsp.EErrorType == eRspErr_UNEXPECTED)) {
        EM_LOG_TEXT(kLevelError, 539, (unsigned)oRsp.byEcCmdHeaderIdxAct);
    }
}

// Reports a mailbox transfer by its type, queues segmented FoE work, and for some types sets the
// status back to idle. Common failure lines are not logged in the cases: these just choose a text
// in dwFailureText, and one call after the switch logs it if the transfer failed.
EC_T_VOID CEmNotification::NotifyMbxTfer(EC_T_MBXTFER* pMbxTfer)
{
    const EC_T_MBXTFER_STATUS eStatus  = pMbxTfer->eTferStatus;
    const EC_T_DWORD          dwError  = pMbxTfer->dwErrorCode;
    // Either sign is enough: a transfer that ended as done but carries an error code counts as
    // failed, and so does one in any other status.
    const EC_T_BOOL           bFailed  = ((eStatus != eMbxTferStatus_TferDone) || (dwError != EC_E_NOERROR)) ? EC_TRUE
                                                                                                             : EC_FALSE;
    const EC_T_MBX_DATA       oData    = pMbxTfer->MbxData;
    // Starts as true, and the cases whose status must stay as it is clear it. A new type that
    // needs its status later has to do the same.
    EC_T_BOOL                 bToIdle  = EC_TRUE;
    EC_T_DWORD                dwFailureText = 0; /* the failure line of types that report nothing else */
    switch (pMbxTfer->eMbxTferType) {
    case eMbxTferType_COE_SDO_DOWNLOAD:
    case eMbxTferType_COE_SDO_UPLOAD:
        if (bFailed) {
            // Download and upload differ in the text id alone, so 518 and 519 must take the same
            // seven arguments.
            EM_LOG_TEXT(kLevelError, (pMbxTfer->eMbxTferType == eMbxTferType_COE_SDO_DOWNLOAD) ? 518 : 519,
                        (EC_T_INT)oData.CoE.wStationAddress, (unsigned)oData.CoE.wIndex,
                        (unsigned)oData.CoE.bySubIndex, (EC_T_INT)oData.CoE.bCompleteAccess, (EC_T_INT)eStatus,
                        (unsigned)dwError, ecatGetText(dwError));
        }
        break;
    case eMbxTferType_COE_GETODLIST:  dwFailureText = 520; break;
    case eMbxTferType_COE_GETOBDESC:  dwFailureText = 521; break;
    case eMbxTferType_COE_GETENTRYDESC:
        /* a missing sub-index ends an entry walk: no failure */
        if ((dwError != EC_E_INVALIDDATA) && (dwError != kSdoSubIndexMissing)) {
            dwFailureText = 522;
        }
        break;
    case eMbxTferType_COE_EMERGENCY:
        bToIdle = EC_FALSE;
        if (bFailed) {
            dwFailureText = 523;
        } else {
            const EC_T_COE_EMERGENCY& oEmcy = oData.CoE_Emergency;
            EM_LOG_TEXT(kLevelInfo, 524, (unsigned)pMbxTfer->dwTferId, (EC_T_INT)pMbxTfer->dwDataLen,
                        (EC_T_INT)oEmcy.wStationAddress, (unsigned)oEmcy.wErrorCode, (unsigned)oEmcy.byErrorRegister,
                        oEmcy.abyData[0], oEmcy.abyData[1], oEmcy.abyData[2], oEmcy.abyData[3], oEmcy.abyData[4]);
        }
        break;
    case eMbxTferType_FOE_FILE_UPLOAD:
    case eMbxTferType_FOE_FILE_DOWNLOAD: {
        const EC_T_BOOL  bUpload = (pMbxTfer->eMbxTferType == eMbxTferType_FOE_FILE_UPLOAD) ? EC_TRUE : EC_FALSE;
        // Progress notices also arrive in a status other than done, which bFailed would count as a
        // failure. The status is therefore looked at directly, and the failure text is chosen for
        // a request error alone.
        if (eStatus == eMbxTferStatus_TferReqError) {
            dwFailureText = bUpload ? 560 : 561;
        } else if (eStatus == eMbxTferStatus_TferDone) {
            EM_LOG(kLevelInfo, bUpload ? "FoE upload done\n" : "FoE download done\n");
        } else {
            // The whole size is kept in different places: in the transfer's data length for an
            // upload, in the FoE data for a download.
            const EC_T_DWORD dwWhole = bUpload ? pMbxTfer->dwDataLen : oData.FoE.dwFileSize;
            // Multiplied in 64 bits: 50,000,000 bytes times 100 is 5,000,000,000, more than 32
            // bits hold. Of 200,000,000 bytes that gives 25. A whole of 0 shows 0 instead of
            // dividing by it.
            const EC_T_DWORD dwPercent =
                (dwWhole == 0) ? 0 : (EC_T_DWORD)((EC_T_UINT64)oData.FoE.dwTransferredBytes * 100 / dwWhole);
            EM_LOG(kLevelInfo, bUpload ? "FoE upload %3d%%\n" : "FoE download %3d%%\n", (EC_T_INT)dwPercent);
        }
        break;
    }
    case eMbxTferType_SOE_READREQUEST:  bToIdle = EC_FALSE; dwFailureText = 599; break;
    case eMbxTferType_SOE_WRITEREQUEST: bToIdle = EC_FALSE; dwFailureText = 598; break;
    case eMbxTferType_SOE_NOTIFICATION:
    case eMbxTferType_SOE_EMERGENCY:
        bToIdle = EC_FALSE;
        if (bFailed) {
            dwFailureText = (pMbxTfer->eMbxTferType == eMbxTferType_SOE_NOTIFICATION) ? 602 : 600;
        } else if (pMbxTfer->eMbxTferType == eMbxTferType_SOE_NOTIFICATION) {
            const EC_T_SOE_NOTIFICATION& oNtfy = oData.SoE_Notification;
            EM_LOG_TEXT(kLevelInfo, 603, (unsigned)pMbxTfer->dwTferId, (EC_T_INT)pMbxTfer->dwDataLen,
                        (EC_T_INT)oNtfy.wStationAddress, (unsigned)oNtfy.wHeader, (EC_T_INT)oNtfy.wIdn,
                        oNtfy.abyData[0], oNtfy.abyData[1], oNtfy.abyData[2], oNtfy.abyData[3], oNtfy.abyData[4]);
        } else {
            const EC_T_SOE_EMERGENCY& oEmcy = oData.SoE_Emergency;
            EM_LOG_TEXT(kLevelInfo, 601, (unsigned)pMbxTfer->dwTferId, (EC_T_INT)pMbxTfer->dwDataLen,
                        (EC_T_INT)oEmcy.wStationAddress, (unsigned)oEmcy.wHeader, oEmcy.abyData[0],
                        oEmcy.abyData[1], oEmcy.abyData[2], oEmcy.abyData[3], oEmcy.abyData[4]);
        }
        break;
    case eMbxTferType_VOE_MBX_READ:  bToIdle = EC_FALSE; dwFailureText = 611; break;
    case eMbxTferType_VOE_MBX_WRITE: bToIdle = EC_FALSE; dwFailureText = 610; break;
    case eMbxTferType_AOE_READ:
    case eMbxTferType_AOE_WRITE:
        bToIdle = EC_FALSE;
        if (bFailed) {
            EM_LOG_TEXT(kLevelError, 613, (unsigned)dwError, ecatGetText(dwError),
                        (unsigned)oData.AoE_Response.dwErrorCode, (unsigned)oData.AoE_Response.dwCmdResult);
        }
        break;
    case eMbxTferType_FOE_SEG_DOWNLOAD:
        /* the job continues the transfer itself, which lives as long as its request: never a copy of it */
        bToIdle = EC_FALSE;
        // The address of the pointer is passed, so the job holds the pointer's bytes.
        // ProcessFoeSegmentJob looks at type and status again when it runs, since the job is
        // queued in whatever status the transfer has.
        QueueJob(EC_NOTIFY_MBOXRCV, &pMbxTfer, (EC_T_DWORD)sizeof(pMbxTfer));
        break;
    case eMbxTferType_FOE_SEG_UPLOAD:
        bToIdle = EC_FALSE;
        if (eStatus == eMbxTferStatus_TferWaitingForContinue) {
            EM_LOG(kLevelInfo, "Foe segment of size %d uploaded.\n", (EC_T_INT)pMbxTfer->dwDataLen);
            QueueJob(EC_NOTIFY_MBOXRCV, &pMbxTfer, (EC_T_DWORD)sizeof(pMbxTfer));
        }
        break;
    default:
        bToIdle = EC_FALSE;
        break;
    }
    // Several cases set a text without looking at the outcome, so bFailed has to be tested here as
    // well. Such texts share one set of arguments: status, error code and error text.
    if ((dwFailureText != 0) && bFailed) {
        EM_LOG_TEXT(kLevelError, dwFailureText, (EC_T_INT)eStatus, (unsigned)dwError, ecatGetText(dwError));
    }
    if (bToIdle) {
        // Written to the caller's transfer and not to the copy above. It comes last, after the
        // lines that report the old status.
        pMbxTfer->eTferStatus = eMbxTferStatus_Idle;
    }
}

EC_T_VOID CEmNotification::QueueJob(EC_T_DWORD dwCode, const EC_T_VOID* pvSrc, EC_T_DWORD dwSize)
{
    // EnqueueJob builds the job here before copying it into the queue. It is a whole job on the
    // caller's stack, so the notifying thread needs room for EM_NOTIFY_JOB_DATA_SIZE bytes and
    // more.
    T_SLAVEJOBS oScratch;
    (EC_T_VOID) EnqueueJob(&oScratch, dwCode, pvSrc, dwSize);
}

// The record just points to its data, which may be gone once the notification returns, so the
// bytes themselves are packed behind the record's first 24 bytes.
EC_T_VOID CEmNotification::QueueRawCmdResult(const EC_T_RAWCMDRESPONSE_NTFY_DESC* pRaw)
{
    T_SLAVEJOBS      oScratch;
    // A null pointer counts as no data, whatever length is given. A length of 100 makes a job of
    // 124 bytes, a length of 2000 is cut to 1514 and makes 1538.
    const EC_T_DWORD dwDataLen = (pRaw->pbyData == EC_NULL) ? 0 : EC_MIN(pRaw->dwLength, kRawCmdMaxDataLen);
    EC_T_BYTE        abyResult[kRawCmdHeadLen + kRawCmdMaxDataLen];
    memcpy(abyResult, pRaw, kRawCmdHeadLen);
    if (dwDataLen != 0) {
        memcpy(&abyResult[kRawCmdHeadLen], pRaw->pbyData, dwDataLen);
    }
    (EC_T_VOID) EnqueueJob(&oScratch, EC_NOTIFY_RAWCMD_DONE, abyResult, kRawCmdHeadLen + dwDataLen);
}

EC_T_BOOL CEmNotification::EnqueueJob(T_SLAVEJOBS* pJob, EC_T_DWORD dwCode, const EC_T_VOID* pbySrc,
                                      EC_T_DWORD dwSize)
{
    // Protects the fixed JobData array from the copy below.
    if (dwSize > EM_NOTIFY_JOB_DATA_SIZE) {
        return EC_FALSE;
    }
    // Only this side moves pWrite, so its own value needs no ordering. This holds for a single
    // producer: two threads queuing at once would take the same slot.
    T_SLAVEJOBS* const pWrite = m_oSlaveJobQueue.pWrite.load(std::memory_order_relaxed);
    T_SLAVEJOBS* const pNext =
        (pWrite == &m_oSlaveJobQueue.Jobs[EM_NOTIFY_NUM_JOBS - 1]) ? &m_oSlaveJobQueue.Jobs[0] : pWrite + 1;
    // One slot stays empty so that equal pointers can mean an empty queue: with 4 slots, 3 jobs
    // fit. The acquire pairs with the release in DequeueJob, so a slot is reused only after its
    // job was copied out. A new job is dropped rather than overwriting an old one.
    if (pNext == m_oSlaveJobQueue.pRead.load(std::memory_order_acquire)) {
        EM_LOG(kLevelError,
               "ERROR: Unable to enqueue %s job! Missing calls to ProcessNotificationJobs or queue too small.\n",
               ecatGetNotifyText(dwCode));
        return EC_FALSE;
    }
    pJob->dwCode = dwCode;
    // Just dwSize bytes are set and the rest of JobData is left as it was. No length is stored, so
    // a reader has to know from the code how much is valid.
    memcpy(pJob->JobData, pbySrc, dwSize);
    memcpy(pWrite, pJob, sizeof(*pWrite));
    // Published last: the release makes the job's contents visible before the new pointer. Moved
    // up, it would let the reader copy a half-written job.
    m_oSlaveJobQueue.pWrite.store(pNext, std::memory_order_release);
    return EC_TRUE;
}

EC_T_BOOL CEmNotification::DequeueJob(T_SLAVEJOBS* pJob)
{
    // The mirror of EnqueueJob: this side alone moves pRead, so there must be one reading thread,
    // and the acquire on pWrite makes the job's contents visible before they are copied.
    T_SLAVEJOBS* const pRead = m_oSlaveJobQueue.pRead.load(std::memory_order_relaxed);
    if (pRead == m_oSlaveJobQueue.pWrite.load(std::memory_order_acquire)) {
        return EC_FALSE;
    }
    // Copied out before pRead moves on, because from then on the producer may fill the slot again.
    memcpy(pJob, pRead, sizeof(*pJob));
    m_oSlaveJobQueue.pRead.store(
        (pRead == &m_oSlaveJobQueue.Jobs[EM_NOTIFY_NUM_JOBS - 1]) ? &m_oSlaveJobQueue.Jobs[0] : pRead + 1,
        std::memory_order_release);
    return EC_TRUE;
}

// Empties the queue in one call, including jobs that arrive while it runs. The result is true if a
// mismatch was handled or a segmented download was continued; jobs that led to nothing leave it
// false.
EC_T_BOOL CEmNotification::ProcessNotificationJobs()
{
    EC_T_BOOL   bActed = EC_FALSE;
    T_SLAVEJOBS oJob;
    while (DequeueJob(&oJob)) {
        switch (oJob.dwCode) {
        case EC_NOTIFY_SB_MISMATCH:
        case EC_NOTIFY_SB_DUPLICATE_HC_NODE: {
            EC_T_SB_MISMATCH_DESC oMismatch;
            // Copied into a variable of the right type instead of casting JobData, which as plain
            // bytes need not be aligned for it.
            memcpy(&oMismatch, oJob.JobData, sizeof(oMismatch));
            ProcessMismatchJob(oJob.dwCode, oMismatch);
            bActed = EC_TRUE;
            break;
        }
        case EC_NOTIFY_MBOXRCV: {
            /* the transfer the notification queued */
            EC_T_MBXTFER* pMbxTfer = EC_NULL;
            memcpy(&pMbxTfer, oJob.JobData, sizeof(pMbxTfer));
            // Keeps an earlier true, so a job without effect does not hide one that acted.
            bActed = ProcessFoeSegmentJob(pMbxTfer) ? EC_TRUE : bActed;
            break;
        }
        default:
            /* raw command results: nothing waits for them here */
            break;
        }
    }
    return bActed;
}

/* a segmented FoE download waiting for its next segment is continued without further data */
EC_T_BOOL CEmNotification::ProcessFoeSegmentJob(EC_T_MBXTFER* pMbxTfer)
{
    // The transfer may have moved on between queuing and now, so it is read afresh. An upload
    // segment or a download in another status is left alone.
    if ((pMbxTfer->eMbxTferType != eMbxTferType_FOE_SEG_DOWNLOAD) ||
        (pMbxTfer->eTferStatus != eMbxTferStatus_TferWaitingForContinue)) {
        return EC_FALSE;
    }
    // Cleared before the request, to agree with the null data pointer and zero length passed to
    // it.
    pMbxTfer->dwDataLen    = 0;
    const EC_T_DWORD dwRes = ztFoeSegmentedDownloadReq(m_dwMasterInstance, pMbxTfer, 0, EC_NULL, 0, 0, 0, 0);
    if (dwRes != EC_E_NOERROR) {
        EM_LOG(kLevelError, "Cannot continue segmented FoE download: %s (0x%x)\n", ecatGetText(dwRes),
               (unsigned)dwRes);
    }
    // A refused request also counts as acted: it was tried and its error has been logged.
    return EC_TRUE;
}

// Logs where the mismatch was found, then what differs, and at last tries to block the port in
// front of the unexpected slave. It runs from the job queue and may wait up to the time-out given
// to ztBlockNode.
EC_T_VOID CEmNotification::ProcessMismatchJob(EC_T_DWORD dwCode, const EC_T_SB_MISMATCH_DESC& oMismatch)
{
    const EC_T_WORD wPrevAInc = oMismatch.wPrevAIncAddress;
    const EC_T_WORD wBusAInc  = oMismatch.wBusAIncAddress;
    if (wPrevAInc == kFirstSlaveAutoInc) {
        EM_LOG(kLevelError, "Scan bus mismatch for the first slave on bus");
    } else {
        EM_LOG(kLevelError, "Slave mismatch after %d, Auto-inc Address 0x%04x, port %d:",
               (EC_T_INT)oMismatch.wPrevFixedAddress, (unsigned)wPrevAInc, (EC_T_INT)oMismatch.wPrevPort);
    }
    const T_eEtherCAT_Vendor      eBusVendor  = (T_eEtherCAT_Vendor)oMismatch.dwBusVendorId;
    const T_eEtherCAT_ProductCode eBusProduct = (T_eEtherCAT_ProductCode)oMismatch.dwBusProdCode;
    // With this flag the vendor and product are not compared in the log; the line is about the
    // identification value, dwCmdData as read and, for a wrong value, dwCmdVData as expected.
    if (oMismatch.bIdentValidationError) {
        if (dwCode == EC_NOTIFY_SB_DUPLICATE_HC_NODE) {
            EM_LOG(kLevelError, "Identification value of slave %s (Auto inc. address: 0x%x) is duplicated: %d",
                   SlaveProdCodeText(eBusVendor, eBusProduct), (unsigned)wBusAInc, (EC_T_INT)oMismatch.dwCmdData);
        } else {
            EM_LOG(kLevelError,
                   "Identification value of slave %s (Auto inc. address: 0x%x) is incorrect. Actual: %d -> expected: %d",
                   SlaveProdCodeText(eBusVendor, eBusProduct), (unsigned)wBusAInc, (EC_T_INT)oMismatch.dwCmdData,
                   (EC_T_INT)oMismatch.dwCmdVData);
        }
    } else {
        const T_eEtherCAT_Vendor eCfgVendor = (T_eEtherCAT_Vendor)oMismatch.dwCfgVendorId;
        // A product code of 0 stands for no slave at this place, so dashes are shown instead of a
        // looked-up name. The same holds for the slave found, below.
        if (oMismatch.dwCfgProdCode == 0) {
            EM_LOG(kLevelError, "Expected Slave: ----\n");
        } else {
            EM_LOG(kLevelError, "Expected Slave: %s (0x%x), %s (0x%x)\n",
                   SlaveProdCodeText(eCfgVendor, (T_eEtherCAT_ProductCode)oMismatch.dwCfgProdCode),
                   (unsigned)oMismatch.dwCfgProdCode, SlaveVendorText(eCfgVendor), (unsigned)oMismatch.dwCfgVendorId);
        }
        if (oMismatch.dwBusProdCode == 0) {
            EM_LOG(kLevelError, "Found Slave...: ----\n");
        } else {
            EM_LOG(kLevelError, "Found Slave...: %s (0x%x), %s (0x%x)\n", SlaveProdCodeText(eBusVendor, eBusProduct),
                   (unsigned)oMismatch.dwBusProdCode, SlaveVendorText(eBusVendor), (unsigned)oMismatch.dwBusVendorId);
        }
    }
    /* a hot-connect set-up: close the port behind which the unexpected slave sits */
    if ((wBusAInc == kFirstSlaveAutoInc) || (wPrevAInc == kFirstSlaveAutoInc) ||
        (ztHCGetNumGroupMembers(m_dwMasterInstance, kHcGroupToBlock) == 0)) {
        // Nothing is blocked if either address is 1, where the bus has no usable neighbour to
        // name, or if hot-connect group 1 has no members.
        return;
    }
    // ztBlockNode takes a pointer it may write through, while the mismatch is const here, so it
    // works on a copy and the lines below log the original values.
    EC_T_SB_MISMATCH_DESC oBlock = oMismatch;
    const EC_T_DWORD      dwRes  = ztBlockNode(m_dwMasterInstance, &oBlock, kBlockNodeTimeout);
    if (dwRes == EC_E_NOERROR) {
        EM_LOG(kLevelInfo, "Slave blocked: %d (0x%x) port %d\n", (EC_T_INT)oMismatch.wPrevFixedAddress,
               (unsigned)oMismatch.wPrevFixedAddress, (EC_T_INT)oMismatch.wPrevPort);
        // Set after a successful block and not cleared in this method, so it records that at least
        // one block was issued.
        m_bDidIssueBlock = EC_TRUE;
    } else {
        EM_LOG(kLevelError, "Cannot block unexpected bus slave! (Result = %s (0x%x))\n", ecatGetText(dwRes),
               (unsigned)dwRes);
    }
}
