/*
 * Buffers log messages in rings so that callers do not wait for the console or a file. LogMsg,
 * LogDcm and the debug hook go through InsertNewMsgVa, which claims a slot under the insert lock,
 * formats the text outside it and marks the slot valid. The log task empties the rings in claim
 * order under the process lock: PrintMsg completes the line and drops repetitions, and EmitLine
 * sends it to the console, the caller's memory and the file. SetLogDir must come before
 * InitLogging, which builds the file names; DeinitLogging stops the task, drains the rings and
 * frees them.
 */
#include "QuorLogging.h"

#include <string.h>

#include <new>

#include <ti/sysbios/knl/Task.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcOsFile.h"
#include "EcPrintf.h"

EC_T_LOG_PARMS G_aLogParms[QUOR_LOG_MAX_MASTERS];
EC_T_BOOL      CQuorLogging::s_bLogParmsArrayInitialized = EC_FALSE;
// Read only while a ring is being set up, so a later change neither opens nor closes the files of
// existing rings.
EC_T_BOOL      CQuorLogging::s_bLogFileEnb = EC_FALSE;

namespace {

constexpr EC_T_DWORD kMsgsPerPass      = 20;   /* printed per ring and pass of the log task */
constexpr EC_T_DWORD kMaxLineLen       = 510;  /* a longer line is cut and ends with a line feed */
constexpr EC_T_DWORD kDrainPollMs      = 100;
constexpr EC_T_DWORD kDrainDotMs       = 3000;
constexpr EC_T_DWORD kMasterIdUnset    = 0xFFFF;
constexpr EC_T_DWORD kSeverityDcm      = EC_LOG_LEVEL_INFO;
// Stored with the message only: the debug hook skips the level test in LogMsg, so this value
// filters nothing.
constexpr EC_T_DWORD kSeverityOsDbg    = 0xFFFFFFFF;
constexpr EC_T_DWORD kFileFailPauseMs  = 3000;

/* The rings as the application creates them: the error ring keeps severities
 * 0 to 2 for the record, only the general ring reaches the console. */
struct RingSetup
{
    const EC_T_CHAR* szName;
    EC_T_BOOL        bSkipDuplicates;
    EC_T_BOOL        bPrintConsole;
    EC_T_BOOL        bPrintTimestamp;
    const EC_T_CHAR* szNoMemory;
    const EC_T_CHAR* szFileSuffix;  /* after the file name prefix */
    const EC_T_CHAR* szFileDefault; /* the file name without a prefix */
    const EC_T_CHAR* szFileExt;
};
const RingSetup kErrRing = {"Err", EC_TRUE, EC_FALSE, EC_TRUE,
                            "InitLogging: not enough memory for m_pErrorMsgBufferDesc\n", "_err", "er", "log"};
const RingSetup kLogRing = {"Log", EC_TRUE, EC_TRUE, EC_TRUE, "InitLogging: not enough memory for m_pAllMsgBufferDesc\n",
                            "", "ma", "log"};
// Repetitions are kept here because each row counts as data. The slots carry timestamp 0, which
// StoreLine still writes, so a stored row begins with "000000 : ".
const RingSetup kDcmRing = {"DCM", EC_FALSE, EC_FALSE, EC_FALSE,
                            "InitLogging: not enough memory for m_pDcmMsgBufferDesc\n", "_dcm", "dc", "csv"};

// Steps through the ring and wraps at its end: with 4 slots, 2 gives 3 and 3 gives 0. dwIndex must
// already be below dwNumMsgs.
EC_T_DWORD NextIndex(const MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwIndex)
{
    return (dwIndex + 1 == pMsgBuf->dwNumMsgs) ? 0 : dwIndex + 1;
}

// Equal indices mean empty, so a full ring must keep one slot unused to be told apart: 4 slots
// hold at most 3 messages.
EC_T_BOOL IsEmpty(const MSG_BUFFER_DESC* pMsgBuf)
{
    return pMsgBuf->dwNextPrintMsgIndex.load() == pMsgBuf->dwNextEmptyMsgIndex.load();
}

} // namespace

CQuorLogging::CQuorLogging()
    : m_pvLogThreadObj(EC_NULL), m_bLogTaskRunning(EC_FALSE), m_bShutdownLogTask(EC_FALSE),
      m_dwMasterID(kMasterIdUnset), m_dwLogLevel(0xFFFFFFFF), m_pFirstMsgBufferDesc(EC_NULL),
      m_pLastMsgBufferDesc(EC_NULL), m_pAllMsgBufferDesc(EC_NULL), m_pErrorMsgBufferDesc(EC_NULL),
      m_pDcmMsgBufferDesc(EC_NULL), m_poInsertMsgLock(EC_NULL), m_poProcessMsgLock(EC_NULL),
      m_pchTempbuffer(EC_NULL), m_bDbgMsgHookEnable(EC_TRUE), m_pchLogDir()
{
    // Cleared by the first object only; a later one would otherwise wipe the entries that running
    // loggers have registered.
    if (!s_bLogParmsArrayInitialized) {
        memset(G_aLogParms, 0, sizeof(G_aLogParms));
        s_bLogParmsArrayInitialized = EC_TRUE;
    }
}

// Frees nothing: after InitLogging, DeinitLogging must have run before the object goes away, as
// the log task works on it.
CQuorLogging::~CQuorLogging() {}

/* ---- start and stop -------------------------------------------------------------- */

EC_T_VOID CQuorLogging::InitLogging(EC_T_DWORD dwMasterId, EC_T_DWORD dwLogLevel, EC_T_WORD wRollOver,
                                    EC_T_DWORD dwPrio, EC_T_DWORD dwCpuIndex, const EC_T_CHAR* szFilenamePrefix,
                                    EC_T_DWORD dwStackSize, EC_T_DWORD dwNumLogMsgs, EC_T_DWORD dwNumErrMsgs,
                                    EC_T_DWORD dwNumDcmMsgs)
{
    m_dwMasterID = dwMasterId;
    m_dwLogLevel = dwLogLevel;
    // The insert lock covers only the claim of a slot, which is short enough for a spin lock. The
    // process lock is held during console and file output and is an ordinary one. Both must exist
    // before the rings are added, since AddLogBuffer takes the process lock.
    m_poInsertMsgLock = OsCreateLockTyped(eLockType_SPIN);
    m_poProcessMsgLock = OsCreateLock();
    m_pchTempbuffer = new (std::nothrow) EC_T_CHAR[QUOR_LOG_TEMP_LEN]();
    // Not fatal: StoreLine does nothing without this buffer, while console output goes on.
    if (m_pchTempbuffer == EC_NULL) {
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "InitLogging: not enough memory for m_pchTempbuffer\n");
    }

    const EC_T_BOOL bPrefix = (szFilenamePrefix != EC_NULL && szFilenamePrefix[0] != '\0') ? EC_TRUE : EC_FALSE;
    auto AddRing = [&](const RingSetup& oSetup, EC_T_DWORD dwNumMsgs) {
        EC_T_CHAR szFileName[QUOR_LOG_NAME_LEN];
        // AddLogBuffer puts the directory in front and the master ID behind. For master 0 without
        // roll-over, the prefix "run" gives run_err0.log, run0.log and run_dcm0.csv; without a
        // prefix the names are er0.log, ma0.log and dc0.csv.
        if (bPrefix) {
            EcSnprintf(szFileName, (EC_T_INT)sizeof(szFileName), "%s%s", szFilenamePrefix, oSetup.szFileSuffix);
        } else {
            EcSnprintf(szFileName, (EC_T_INT)sizeof(szFileName), "%s", oSetup.szFileDefault);
        }
        MSG_BUFFER_DESC* pMsgBuf = AddLogBuffer(dwMasterId, wRollOver, dwNumMsgs, oSetup.bSkipDuplicates, oSetup.szName,
                                                szFileName, oSetup.szFileExt, oSetup.bPrintConsole,
                                                oSetup.bPrintTimestamp);
        if (pMsgBuf == EC_NULL) {
            EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "%s", oSetup.szNoMemory);
        }
        return pMsgBuf;
    };
    // The order of these calls is the order in which each pass of the log task serves the rings.
    m_pErrorMsgBufferDesc = AddRing(kErrRing, dwNumErrMsgs);
    m_pAllMsgBufferDesc = AddRing(kLogRing, dwNumLogMsgs);
    m_pDcmMsgBufferDesc = AddRing(kDcmRing, dwNumDcmMsgs);

    // Must be cleared before the task starts, or LogTask would leave its loop at once.
    m_bShutdownLogTask = EC_FALSE;
    m_pvLogThreadObj = EcOsCreateThread("tQuorLog", tQuorLogWrapper, dwPrio, dwStackSize, this);
    if (m_pvLogThreadObj == EC_NULL) {
        /* nothing would ever set the running flag: waiting for it would hang */
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "InitLogging: cannot create the log task\n");
    } else {
        // Once this wait is over, DeinitLogging can rely on the running flag. If the task had not
        // started yet, the flag would read as stopped and the rings would be freed before the task
        // used them.
        while (!m_bLogTaskRunning) {
            Task_sleep(1);
        }
        if (!OsSetThreadAffinity(m_pvLogThreadObj, (EC_T_CPUSET)dwCpuIndex)) {
            EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "Error: Set log task affinitiy, invalid CPU index %d\n",
                      (int)dwCpuIndex);
        }
    }
    // Registered last, when the rings exist. With an ID outside the array the logger still works,
    // but only for callers that hold the object.
    if (dwMasterId < QUOR_LOG_MAX_MASTERS) {
        G_aLogParms[dwMasterId].dwLogLevel = dwLogLevel;
        G_aLogParms[dwMasterId].pfLogMsg = LogMsg;
        G_aLogParms[dwMasterId].pLogContext = (struct _EC_T_LOG_CONTEXT*)this;
    }
}

EC_T_VOID CQuorLogging::DeinitLogging()
{
    // Unregistering first stops messages that arrive through G_aLogParms; writers that call the
    // object directly are stopped by the flag below.
    if (m_dwMasterID < QUOR_LOG_MAX_MASTERS) {
        memset(&G_aLogParms[m_dwMasterID], 0, sizeof(G_aLogParms[m_dwMasterID]));
    }
    /* under the insert lock: no slot is claimed after it */
    OsLock(m_poInsertMsgLock);
    m_bShutdownLogTask = EC_TRUE;
    OsUnlock(m_poInsertMsgLock);
    // LogTask clears the flag as its last act, so from here on this caller alone empties the
    // rings.
    while (m_bLogTaskRunning) {
        Task_sleep(1);
    }
    // Frees the contents but leaves the descriptors linked: draining one ring walks the whole list
    // through ProcessAllMsgs, which passes over rings already closed. The descriptors are
    // therefore deleted in a loop of their own further down.
    for (MSG_BUFFER_DESC* pMsgBuf = m_pFirstMsgBufferDesc; pMsgBuf != EC_NULL; pMsgBuf = pMsgBuf->pNextMsgBuf) {
        DeinitMsgBuffer(pMsgBuf);
    }
    if (m_pvLogThreadObj != EC_NULL) {
        OsDeleteThreadHandle(m_pvLogThreadObj);
        m_pvLogThreadObj = EC_NULL;
    }
    while (m_pFirstMsgBufferDesc != EC_NULL) {
        MSG_BUFFER_DESC* pNext = m_pFirstMsgBufferDesc->pNextMsgBuf;
        delete m_pFirstMsgBufferDesc;
        m_pFirstMsgBufferDesc = pNext;
    }
    m_pLastMsgBufferDesc = EC_NULL;
    m_pAllMsgBufferDesc = EC_NULL;
    m_pErrorMsgBufferDesc = EC_NULL;
    m_pDcmMsgBufferDesc = EC_NULL;
    // The locks and the temporary buffer go last, because draining the rings still uses them.
    if (m_poInsertMsgLock != EC_NULL) {
        OsDeleteLock(m_poInsertMsgLock);
        m_poInsertMsgLock = EC_NULL;
    }
    if (m_poProcessMsgLock != EC_NULL) {
        OsDeleteLock(m_poProcessMsgLock);
        m_poProcessMsgLock = EC_NULL;
    }
    delete[] m_pchTempbuffer;
    m_pchTempbuffer = EC_NULL;
}

EC_T_BOOL CQuorLogging::SetLogThreadAffinity(EC_T_DWORD dwCpuIndex)
{
    // Without a log task there is nothing to move; this counts as success and the CPU index is not
    // checked.
    if (m_pvLogThreadObj == EC_NULL) {
        return EC_TRUE;
    }
    return OsSetThreadAffinity(m_pvLogThreadObj, (EC_T_CPUSET)dwCpuIndex);
}

/* ---- rings --------------------------------------------------------------------------- */

MSG_BUFFER_DESC* CQuorLogging::AddLogBuffer(EC_T_DWORD dwMasterId, EC_T_WORD wRollOver, EC_T_DWORD dwNumMsgs,
                                            EC_T_BOOL bSkipDuplicates, const EC_T_CHAR* szLogName,
                                            const EC_T_CHAR* szFileName, const EC_T_CHAR* szFileExt,
                                            EC_T_BOOL bPrintConsole, EC_T_BOOL bPrintTimestamp)
{
    // Keeps ProcessMsgs from working on the rings while the new one is set up and linked.
    OsLock(m_poProcessMsgLock);
    MSG_BUFFER_DESC* pMsgBuf = new (std::nothrow) MSG_BUFFER_DESC();
    if (pMsgBuf == EC_NULL) {
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "AddLogBuffer: cannot allocate message buffer descriptor\n");
    } else {
        pMsgBuf->bSkipDuplicateMessages = bSkipDuplicates;
        pMsgBuf->bPrintConsole = bPrintConsole;
        pMsgBuf->bPrintTimestamp = bPrintTimestamp;
        EcSnprintf(pMsgBuf->szMsgLogFileBase, (EC_T_INT)sizeof(pMsgBuf->szMsgLogFileBase), "%s%s%d", m_pchLogDir,
                   szFileName, (int)dwMasterId);
        EcSnprintf(pMsgBuf->szMsgLogFileExt, (EC_T_INT)sizeof(pMsgBuf->szMsgLogFileExt), "%s", szFileExt);
        // The ring is linked only after this succeeds, so the log task finds no half-made ring in
        // the list.
        if (!InitMsgBuffer(pMsgBuf, dwNumMsgs, szLogName, wRollOver)) {
            delete pMsgBuf;
            pMsgBuf = EC_NULL;
        } else if (m_pLastMsgBufferDesc == EC_NULL) {
            m_pFirstMsgBufferDesc = m_pLastMsgBufferDesc = pMsgBuf;
        } else {
            m_pLastMsgBufferDesc->pNextMsgBuf = pMsgBuf;
            m_pLastMsgBufferDesc = pMsgBuf;
        }
    }
    OsUnlock(m_poProcessMsgLock);
    return pMsgBuf;
}

EC_T_BOOL CQuorLogging::InitMsgBuffer(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwNumMsgs, const EC_T_CHAR* szLogName,
                                      EC_T_WORD wRollOver)
{
    pMsgBuf->dwMsgSize = QUOR_LOG_MSG_SIZE;
    pMsgBuf->dwNumMsgs = dwNumMsgs;
    pMsgBuf->dwNextEmptyMsgIndex = 0;
    pMsgBuf->dwNextPrintMsgIndex = 0;
    // One character more than the message size, for the terminator.
    const EC_T_DWORD dwSlotChars = pMsgBuf->dwMsgSize + 1;
    /* a ring needs its free slot and one for a message */
    if (dwNumMsgs >= 2) {
        pMsgBuf->paMsg = new (std::nothrow) LOG_MSG_DESC[dwNumMsgs]();
        pMsgBuf->pchMsgText = new (std::nothrow) EC_T_CHAR[(size_t)dwNumMsgs * dwSlotChars]();
    }
    // With fewer than 2 messages nothing was allocated and both pointers are still NULL, so a ring
    // that is too small fails here like one without memory. delete[] accepts the NULL pointers.
    if (pMsgBuf->paMsg == EC_NULL || pMsgBuf->pchMsgText == EC_NULL || !pMsgBuf->oFold.Init(dwSlotChars)) {
        SysBiosPrintf("CQuorLogging::InitMsgBuffer: cannot get memory for logging buffer '%s'\n", szLogName);
        delete[] pMsgBuf->paMsg;
        delete[] pMsgBuf->pchMsgText;
        pMsgBuf->oFold.Free();
        return EC_FALSE;
    }
    // All texts share one block: slot 0 starts at 0, slot 1 at dwSlotChars, slot 2 at twice that.
    // Only the block is freed later, never a slot's own pointer.
    for (EC_T_DWORD i = 0; i < dwNumMsgs; i++) {
        pMsgBuf->paMsg[i].szMsgBuffer = &pMsgBuf->pchMsgText[(size_t)i * dwSlotChars];
    }
    pMsgBuf->wLogFileIndex = 0;
    pMsgBuf->wEntryCounter = 0;
    pMsgBuf->wEntryCounterLimit = wRollOver;
    // A missing file does not fail the ring. pfMsgFile stays NULL, StoreLine and CountFileEntry
    // pass over the file, and console and memory output still work.
    if (!s_bLogFileEnb) {
        pMsgBuf->szMsgLogFileName[0] = '\0';
    } else if (!OpenLogFile(pMsgBuf)) {
        Task_sleep(kFileFailPauseMs);
    }
    EcSnprintf(pMsgBuf->szLogName, (EC_T_INT)sizeof(pMsgBuf->szLogName), "%s", szLogName);
    // Set last, since writers and the log task take this flag as leave to use the slots.
    pMsgBuf->bIsInitialized = EC_TRUE;
    return EC_TRUE;
}

// With roll-over the name carries the file index in hexadecimal: base ma0 gives ma0_0.log first
// and ma0_a.log for index 10. Mode "w" empties a file that already has the name.
EC_T_BOOL CQuorLogging::OpenLogFile(MSG_BUFFER_DESC* pMsgBuf)
{
    if (pMsgBuf->wEntryCounterLimit != 0) {
        EcSnprintf(pMsgBuf->szMsgLogFileName, (EC_T_INT)sizeof(pMsgBuf->szMsgLogFileName), "%s_%x.%s",
                   pMsgBuf->szMsgLogFileBase, (unsigned)pMsgBuf->wLogFileIndex, pMsgBuf->szMsgLogFileExt);
    } else {
        EcSnprintf(pMsgBuf->szMsgLogFileName, (EC_T_INT)sizeof(pMsgBuf->szMsgLogFileName), "%s.%s",
                   pMsgBuf->szMsgLogFileBase, pMsgBuf->szMsgLogFileExt);
    }
    pMsgBuf->pfMsgFile = OsFopen(pMsgBuf->szMsgLogFileName, "w");
    if (pMsgBuf->pfMsgFile == EC_NULL) {
        SysBiosPrintf("ERROR: cannot create EtherCAT log file %s\n", pMsgBuf->szMsgLogFileName);
        return EC_FALSE;
    }
    return EC_TRUE;
}

// The directory is put directly before the file name, so it must end with its own separator. NULL
// means no directory. Rings that exist already keep their names.
EC_T_DWORD CQuorLogging::SetLogDir(const EC_T_CHAR* szLogDir)
{
    const EC_T_CHAR* szDir = (szLogDir == EC_NULL) ? "" : szLogDir;
    /* the terminator must lie within the directory's room */
    const EC_T_CHAR* pchEnd = (const EC_T_CHAR*)memchr(szDir, '\0', QUOR_LOG_NAME_LEN);
    // Too long, terminator included: the directory set before stays in force.
    if (pchEnd == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    memcpy(m_pchLogDir, szDir, (size_t)(pchEnd - szDir) + 1);
    return EC_E_NOERROR;
}

EC_T_DWORD CQuorLogging::SetLogMsgBuf(EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize)
{
    return SetMsgBuf(m_pAllMsgBufferDesc, pbyLogMem, dwSize);
}

EC_T_DWORD CQuorLogging::SetLogErrBuf(EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize)
{
    return SetMsgBuf(m_pErrorMsgBufferDesc, pbyLogMem, dwSize);
}

EC_T_DWORD CQuorLogging::SetLogDcmBuf(EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize)
{
    return SetMsgBuf(m_pDcmMsgBufferDesc, pbyLogMem, dwSize);
}

EC_T_DWORD CQuorLogging::SetMsgBuf(MSG_BUFFER_DESC* pMsgBuf, EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize)
{
    // This is the case before InitLogging, after DeinitLogging, and for a ring that could not be
    // made.
    if (pMsgBuf == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    /* the log task stores under the same lock */
    OsLock(m_poProcessMsgLock);
    if (pbyLogMem != EC_NULL) {
        memset(pbyLogMem, 0, dwSize);
    }
    // The memory remains the caller's and is written in place, so it must stay valid until it is
    // replaced or DeinitLogging has finished. NULL switches the in-memory log off, and a new call
    // starts again at the beginning, even after the log was full.
    pMsgBuf->pbyLogMemory = pbyLogMem;
    pMsgBuf->pbyNextLogMsg = pbyLogMem;
    pMsgBuf->dwLogMemorySize = (pbyLogMem != EC_NULL) ? dwSize : 0;
    pMsgBuf->bLogBufferFull = EC_FALSE;
    OsUnlock(m_poProcessMsgLock);
    return EC_E_NOERROR;
}

EC_T_VOID CQuorLogging::DeinitMsgBuffer(MSG_BUFFER_DESC* pMsgBuf)
{
    // Makes a second call for the same ring do nothing.
    if (!pMsgBuf->bIsInitialized) {
        return;
    }
    if (!IsEmpty(pMsgBuf)) {
        SysBiosPrintf("Store unsaved messages in '%s' message/logging buffer...", pMsgBuf->szLogName);
        EC_T_DWORD dwDotStart = OsQueryMsecCount();
        // Each pass handles at most kMsgsPerPass messages per ring, so 50 distinct messages take
        // three passes (20, 20 and 10) with two pauses between them. The loop also waits for a
        // writer that has claimed a slot but not finished its text.
        for (;;) {
            ProcessAllMsgs();
            if (IsEmpty(pMsgBuf)) {
                break;
            }
            Task_sleep(kDrainPollMs);
            // The unsigned difference stays right when the millisecond count wraps to 0.
            if (OsQueryMsecCount() - dwDotStart >= kDrainDotMs) {
                SysBiosPrintf(".");
                dwDotStart = OsQueryMsecCount();
            }
        }
        SysBiosPrintf(" done!\n");
    }
    // ProcessMsgs tests bIsInitialized under this lock, so it sees either the complete ring or a
    // closed one.
    OsLock(m_poProcessMsgLock);
    pMsgBuf->bIsInitialized = EC_FALSE;
    delete[] pMsgBuf->paMsg;
    delete[] pMsgBuf->pchMsgText;
    pMsgBuf->oFold.Free();
    pMsgBuf->paMsg = EC_NULL;
    pMsgBuf->pchMsgText = EC_NULL;
    pMsgBuf->dwNextEmptyMsgIndex = 0;
    pMsgBuf->dwNextPrintMsgIndex = 0;
    if (pMsgBuf->pfMsgFile != EC_NULL) {
        OsFclose(pMsgBuf->pfMsgFile);
        pMsgBuf->pfMsgFile = EC_NULL;
    }
    // Only forgotten, not freed: this memory belongs to whoever passed it to SetMsgBuf.
    pMsgBuf->pbyLogMemory = EC_NULL;
    pMsgBuf->pbyNextLogMsg = EC_NULL;
    pMsgBuf->dwLogMemorySize = 0;
    pMsgBuf->bLogBufferFull = EC_FALSE;
    OsUnlock(m_poProcessMsgLock);
}

/* ---- writers ---------------------------------------------------------------------------- */

EC_T_DWORD CQuorLogging::LogMsg(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity,
                                const EC_T_CHAR* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    CQuorLogging* pThis = (CQuorLogging*)pContext;
    EC_T_DWORD dwRes = EC_E_NOERROR;
    if (!s_bLogParmsArrayInitialized || pThis == EC_NULL) {
        SysBiosVprintf(szFormat, vaArgs);
    } else if (pThis->m_dwLogLevel != 0 && pThis->m_dwLogLevel >= dwLogMsgSeverity) {
        if (dwLogMsgSeverity <= EC_LOG_LEVEL_ERROR) {
            va_list vaErr;
            // Formatting uses up an argument list, and an error is formatted twice, once for each
            // ring. The result returned is that of the general ring.
            va_copy(vaErr, vaArgs);
            dwRes = pThis->InsertNewMsgVa(pThis->m_pErrorMsgBufferDesc, dwLogMsgSeverity, szFormat, vaErr);
            va_end(vaErr);
        }
        dwRes = pThis->InsertNewMsgVa(pThis->m_pAllMsgBufferDesc, dwLogMsgSeverity, szFormat, vaArgs);
    }
    va_end(vaArgs);
    return dwRes;
}

/* the OS layer's console sink: prints at once, without level test */
const EC_PF_LOGMSGHK CQuorLogging::LogMsgOsPrintf = ::LogMsgOsPrintf;

EC_T_DWORD CQuorLogging::LogMsgStub(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity,
                                    const EC_T_CHAR* szFormat, ...)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(dwLogMsgSeverity);
    EC_UNREFPARM(szFormat);
    return EC_E_NOERROR;
}

EC_T_VOID CQuorLogging::OsDbgMsgHookWrapper(const EC_T_CHAR* szFormat, va_list vaArgs)
{
    // The hook gets no context, so the logger is looked up in entry 0. Comparing pfLogMsg first
    // makes sure that pLogContext really points to a CQuorLogging.
    CQuorLogging* pLogger = (G_aLogParms[0].pfLogMsg == LogMsg) ? (CQuorLogging*)G_aLogParms[0].pLogContext : EC_NULL;
    if (pLogger != EC_NULL && pLogger->m_bDbgMsgHookEnable) {
        pLogger->InsertNewMsgVa(pLogger->m_pAllMsgBufferDesc, kSeverityOsDbg, szFormat, vaArgs);
    } else {
        SysBiosVprintf(szFormat, vaArgs);
    }
}

EC_T_DWORD CQuorLogging::LogDcm(const EC_T_CHAR* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    // Goes to the ring without a level test, so rows are recorded whatever m_dwLogLevel is.
    EC_T_DWORD dwRes = InsertNewMsgVa(m_pDcmMsgBufferDesc, kSeverityDcm, szFormat, vaArgs);
    va_end(vaArgs);
    return dwRes;
}

EC_T_DWORD CQuorLogging::InsertNewMsgVa(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwSeverity, const EC_T_CHAR* szFormat,
                                        va_list vaArgs)
{
    /* a ring that could not be made refuses its messages; they never go to another ring */
    if (pMsgBuf == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    /* only the claim is shared; the text is written into the claimed slot
     * outside the lock, and the log task waits for it in claim order. Shut-down
     * is seen under the lock before the ring is touched: a slot claimed before
     * it is drained before the ring is freed. */
    OsLock(m_poInsertMsgLock);
    if (m_bShutdownLogTask || !pMsgBuf->bIsInitialized) {
        OsUnlock(m_poInsertMsgLock);
        return EC_E_INVALIDSTATE;
    }
    const EC_T_DWORD dwIndex = pMsgBuf->dwNextEmptyMsgIndex.load();
    const EC_T_DWORD dwNext = NextIndex(pMsgBuf, dwIndex);
    // Full: with 4 slots, print index 0 and empty index 3, the next index would be 0 and the ring
    // would look empty. The new message is dropped and the writer does not wait.
    if (dwNext == pMsgBuf->dwNextPrintMsgIndex.load()) {
        OsUnlock(m_poInsertMsgLock);
        return EC_E_NOMEMORY;
    }
    // From here the slot belongs to this writer. Its bValid is still false, which makes the log
    // task stop in front of it until the text is complete.
    pMsgBuf->dwNextEmptyMsgIndex = dwNext;
    OsUnlock(m_poInsertMsgLock);

    LOG_MSG_DESC* pMsg = &pMsgBuf->paMsg[dwIndex];
    pMsg->dwSeverity = dwSeverity;
    EC_T_DWORD dwStart = 0;
    if (pMsgBuf->bPrintTimestamp) {
        pMsg->dwMsgTimestamp = OsQueryMsecCount();
        // Leaves room for the timestamp, which PrintMsg writes later in the log task.
        dwStart = QUOR_LOG_TIMESTAMP_LEN;
    } else {
        pMsg->dwMsgTimestamp = 0;
    }
    EC_T_CHAR* szText = &pMsg->szMsgBuffer[dwStart];
    const EC_T_INT nSpace = (EC_T_INT)(pMsgBuf->dwMsgSize + 1 - dwStart);
    // The length includes the room for the timestamp. An empty text therefore still gives a line
    // in a ring with timestamps, but has length 0 and is dropped in one without.
    pMsg->dwLen = dwStart + (EC_T_DWORD)EcVsnprintf(szText, nSpace, szFormat, vaArgs);
    // Both hooks run in the writer's task and outside the lock, so several tasks may be in them at
    // once.
    OnLogMsg(szText);
    // Later slots may be claimed already, so this one cannot be given back; length 0 tells the log
    // task to release it without output.
    if (FilterMsg(szText)) {
        szText[0] = '\0';
        pMsg->dwLen = 0;
    }
    // Pairs with the acquire load in ProcessMsgs: a reader that sees the flag also sees the text
    // and the length.
    pMsg->bValid.store(EC_TRUE, std::memory_order_release);
    return EC_E_NOERROR;
}

/* ---- the log task ------------------------------------------------------------------------ */

EC_T_VOID CQuorLogging::tQuorLogWrapper(EC_T_VOID* pvParams)
{
    if (pvParams != EC_NULL) {
        ((CQuorLogging*)pvParams)->LogTask();
    }
}

EC_T_VOID CQuorLogging::LogTask()
{
    m_bLogTaskRunning = EC_TRUE;
    while (!m_bShutdownLogTask) {
        ProcessAllMsgs();
        Task_sleep(1);
    }
    // Picks up messages that arrived after the last pass. It is one pass with the usual limit;
    // DeinitMsgBuffer drains what remains.
    ProcessAllMsgs();
    // Must stay the last access to the object, because DeinitLogging starts freeing once it sees
    // this.
    m_bLogTaskRunning = EC_FALSE;
}

// The print index moves on only after a line has been output, so an empty ring means its lines are
// out. A slot that is claimed but still being written counts as not drained.
EC_T_BOOL CQuorLogging::IsDrained() const
{
    for (const MSG_BUFFER_DESC* pMsgBuf = m_pFirstMsgBufferDesc; pMsgBuf != EC_NULL; pMsgBuf = pMsgBuf->pNextMsgBuf) {
        if (pMsgBuf->bIsInitialized && !IsEmpty(pMsgBuf)) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

EC_T_VOID CQuorLogging::ProcessAllMsgs()
{
    // The lock is taken for each ring separately, and the limit per ring keeps a busy one from
    // holding up the others.
    for (MSG_BUFFER_DESC* pMsgBuf = m_pFirstMsgBufferDesc; pMsgBuf != EC_NULL; pMsgBuf = pMsgBuf->pNextMsgBuf) {
        ProcessMsgs(pMsgBuf);
    }
}

EC_T_VOID CQuorLogging::ProcessMsgs(MSG_BUFFER_DESC* pMsgBuf)
{
    OsLock(m_poProcessMsgLock);
    EC_T_DWORD dwBudget = kMsgsPerPass;
    while (pMsgBuf->bIsInitialized && dwBudget > 0 && !IsEmpty(pMsgBuf)) {
        const EC_T_DWORD dwIndex = pMsgBuf->dwNextPrintMsgIndex.load();
        LOG_MSG_DESC* pMsg = &pMsgBuf->paMsg[dwIndex];
        if (!pMsg->bValid.load(std::memory_order_acquire)) {
            break; /* still being written: keep the order of the claims */
        }
        /* a filtered message (no text) is only released; a skipped
         * repetition costs nothing of the budget */
        if (pMsg->dwLen == 0 || !PrintMsg(pMsgBuf, pMsg)) {
            dwBudget--;
        }
        // The flag must be cleared before the index moves. The other way round, a writer could
        // claim the slot while the old flag still marks it valid, or lose the flag it has just
        // set.
        pMsg->bValid.store(EC_FALSE, std::memory_order_release);
        pMsgBuf->dwNextPrintMsgIndex = NextIndex(pMsgBuf, dwIndex);
    }
    // Checked on each pass, also without new messages, so that a held-back repetition can come out
    // while the ring is quiet.
    if (pMsgBuf->bIsInitialized && pMsgBuf->bSkipDuplicateMessages) {
        EmitOverdueRepeat(pMsgBuf);
    }
    OsUnlock(m_poProcessMsgLock);
}

EC_T_BOOL CQuorLogging::PrintMsg(MSG_BUFFER_DESC* pMsgBuf, LOG_MSG_DESC* pMsg)
{
    EC_T_CHAR* szMsg = pMsg->szMsgBuffer;
    EC_T_DWORD dwLen = pMsg->dwLen;
    const EC_T_CHAR* szText = szMsg;
    // Ten digits, a colon and a space go into the room left by InsertNewMsgVa: time 1500 gives
    // "0000001500: ".
    if (pMsgBuf->bPrintTimestamp) {
        /* unsigned: the count passes 2^31 ms after 24.8 days */
        EcSnprintf(szMsg, QUOR_LOG_TIMESTAMP_LEN - 1, "%010u", (unsigned)pMsg->dwMsgTimestamp);
        szMsg[QUOR_LOG_TIMESTAMP_LEN - 2] = ':';
        szMsg[QUOR_LOG_TIMESTAMP_LEN - 1] = ' ';
        szText = &szMsg[QUOR_LOG_TIMESTAMP_LEN];
    }
    // Needs a length of at least 1, which ProcessMsgs ensures by not passing on empty slots.
    if (szMsg[dwLen - 1] != '\n') {
        // A line of 20 characters grows to 21. One of 510 would become 511, so it stays at 510 and
        // its last character gives way to the line feed.
        dwLen = (dwLen + 1 > kMaxLineLen) ? kMaxLineLen : dwLen + 1;
        szMsg[dwLen - 1] = '\n';
        szMsg[dwLen] = '\0';
    }
    // Compares the text without its timestamp, which would make equal messages differ.
    if (pMsgBuf->bSkipDuplicateMessages && pMsgBuf->oFold.Repeats(szText, pMsg->dwMsgTimestamp)) {
        return EC_TRUE;
    }
    EmitLine(pMsgBuf, szMsg, szText, pMsg->dwMsgTimestamp);
    return EC_FALSE;
}

EC_T_VOID CQuorLogging::EmitLine(MSG_BUFFER_DESC* pMsgBuf, const EC_T_CHAR* szLine, const EC_T_CHAR* szText,
                                 EC_T_DWORD dwTimestamp)
{
    EC_T_CHAR szSkipped[64];
    szSkipped[0] = '\0';
    if (pMsgBuf->bSkipDuplicateMessages) {
        // szSkipped stays empty unless Shown writes a note into it; the note goes out ahead of the
        // line.
        pMsgBuf->oFold.Shown(szText, szSkipped, (EC_T_DWORD)sizeof(szSkipped));
    }
    if (pMsgBuf->bPrintConsole) {
        if (szSkipped[0] != '\0') {
            PrintConsole(szSkipped);
        }
        PrintConsole(szLine);
    }
    if (szSkipped[0] != '\0') {
        StoreLine(pMsgBuf, dwTimestamp, szSkipped);
    }
    // Stores the text without the console's prefix, because StoreLine adds its own: time 1500
    // appears as "0000001500: " on the console and as "001500 : " here.
    StoreLine(pMsgBuf, dwTimestamp, szText);
    // A line and the note before it count as one entry for the roll-over.
    CountFileEntry(pMsgBuf);
}

EC_T_VOID CQuorLogging::EmitOverdueRepeat(MSG_BUFFER_DESC* pMsgBuf)
{
    EC_T_DWORD       dwTimestamp = 0;
    const EC_T_CHAR* szText      = pMsgBuf->oFold.Overdue(OsQueryMsecCount(), &dwTimestamp);
    if (szText == EC_NULL) {
        return;
    }
    // Built on the stack because the slot that held the original line has been released. The log
    // task's stack must have room for a whole message here.
    EC_T_CHAR szLine[QUOR_LOG_MSG_SIZE + 1];
    if (pMsgBuf->bPrintTimestamp) {
        EcSnprintf(szLine, (EC_T_INT)sizeof(szLine), "%010u: %s", (unsigned)dwTimestamp, szText);
    } else {
        EcSnprintf(szLine, (EC_T_INT)sizeof(szLine), "%s", szText);
    }
    EmitLine(pMsgBuf, szLine, szText, dwTimestamp);
}

EC_T_VOID CQuorLogging::StoreLine(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwTimestamp, const EC_T_CHAR* szText)
{
    const EC_T_BOOL bToMemory = (pMsgBuf->pbyLogMemory != EC_NULL && !pMsgBuf->bLogBufferFull) ? EC_TRUE : EC_FALSE;
    // Saves the formatting when neither destination would take the line.
    if (m_pchTempbuffer == EC_NULL || (!bToMemory && pMsgBuf->pfMsgFile == EC_NULL)) {
        return;
    }
    /* one entry, as the in-memory log and the file both take it */
    const EC_T_INT nLen = EcSnprintf(m_pchTempbuffer, QUOR_LOG_MEM_ENTRY_MAX + 1, "%06d : %s", (int)dwTimestamp,
                                     szText);
    if (bToMemory) {
        StoreInMemory(pMsgBuf, (EC_T_DWORD)nLen);
    }
    if (pMsgBuf->pfMsgFile != EC_NULL) {
        OsFwrite(m_pchTempbuffer, (EC_T_DWORD)nLen, pMsgBuf->pfMsgFile);
    }
}

EC_T_VOID CQuorLogging::StoreInMemory(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwLen)
{
    const EC_T_BYTE* pbyEnd = pMsgBuf->pbyLogMemory + pMsgBuf->dwLogMemorySize;
    EC_T_DWORD dwLeft = (EC_T_DWORD)(pbyEnd - pMsgBuf->pbyNextLogMsg);
    /* the reserve is larger than an entry: an entry and its terminator always fit */
    if (dwLeft > QUOR_LOG_MEM_RESERVE) {
        memcpy(pMsgBuf->pbyNextLogMsg, m_pchTempbuffer, dwLen + 1);
        // Advances by the text only, so the next entry overwrites the terminator and the memory
        // reads as one string: entries of 40 and 30 characters start at 0 and 40, with the
        // terminator at 70.
        pMsgBuf->pbyNextLogMsg += dwLen;
        dwLeft -= dwLen;
    }
    // The memory does not wrap: the oldest entries are kept and later ones are left out. Memory no
    // larger than the reserve is reported full at the first line, with nothing stored.
    if (dwLeft <= QUOR_LOG_MEM_RESERVE) {
        // Set before the message below, so that the message is not stored in this memory again and
        // the report comes once.
        pMsgBuf->bLogBufferFull = EC_TRUE;
        // Called with the process lock held; this works because LogMsg takes only the insert lock
        // and leaves the output to a later step.
        LogMsg((struct _EC_T_LOG_CONTEXT*)this, EC_LOG_LEVEL_INFO, "logging buffer %s is full, logging stopped!\n",
               pMsgBuf->szLogName);
    }
}

EC_T_VOID CQuorLogging::CountFileEntry(MSG_BUFFER_DESC* pMsgBuf)
{
    if (pMsgBuf->pfMsgFile == EC_NULL || pMsgBuf->wEntryCounterLimit == 0) {
        return;
    }
    // With a limit of 3 the first two entries return here and the third closes the file, so each
    // file holds 3 entries.
    if (++pMsgBuf->wEntryCounter < pMsgBuf->wEntryCounterLimit) {
        return;
    }
    OsFclose(pMsgBuf->pfMsgFile);
    pMsgBuf->pfMsgFile = EC_NULL;
    pMsgBuf->wEntryCounter = 0;
    pMsgBuf->wLogFileIndex++;
    // If the new file cannot be created, pfMsgFile stays NULL and the ring writes to no file from
    // then on, while its other outputs continue.
    OpenLogFile(pMsgBuf);
}

/* ---- hooks --------------------------------------------------------------------------------- */

EC_T_VOID CQuorLogging::OnLogMsg(const EC_T_CHAR* szMsg)
{
    EC_UNREFPARM(szMsg);
}

// EC_TRUE would drop the message before it is output; here every message passes.
EC_T_BOOL CQuorLogging::FilterMsg(const EC_T_CHAR* szMsg)
{
    EC_UNREFPARM(szMsg);
    return EC_FALSE;
}

EC_T_VOID CQuorLogging::PrintConsole(const EC_T_CHAR* szMsg)
{
    // The message is passed as an argument, so a percent sign in it is not taken as a format.
    SysBiosPrintf("%s", szMsg);
}
