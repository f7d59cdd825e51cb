/*
 * The application's buffered logger, the message sink of the whole system.
 * A writer formats its message into a slot of a ring and returns; the log
 * task "tQuorLog" empties the rings once per millisecond, stamps the lines,
 * skips repeated ones and prints on the console. Rings: "Err" (severity 0 to
 * 2), "Log" (everything that passes the level) and "DCM" (LogDcm).
 */
#ifndef QUOR_LOGGING_H
#define QUOR_LOGGING_H

#include <stdarg.h>

#include <atomic>

#include "EcType.h"
#include "LogRepeatFold.h"

#define QUOR_LOG_MAX_MASTERS   12
#define QUOR_LOG_MSG_SIZE      512  /* text characters per slot */
#define QUOR_LOG_TIMESTAMP_LEN 12   /* "0000012345: " */
#define QUOR_LOG_NAME_LEN      256  /* file names and the log directory, terminator included */
#define QUOR_LOG_TEMP_LEN      1024 /* the scratch buffer of file output */
#define QUOR_LOG_MEM_ENTRY_MAX 511  /* characters of one in-memory log entry */
#define QUOR_LOG_MEM_RESERVE   1536 /* an in-memory log is full this close to its end */

/* Log parameters of each master instance (index = master id); entry 0 is the
 * one the application and the master use. */
extern EC_T_LOG_PARMS G_aLogParms[QUOR_LOG_MAX_MASTERS];

/* One slot of a ring. bValid publishes the slot: set by the writer once the
 * text is complete, cleared by the log task when it releases the slot. */
typedef struct _LOG_MSG_DESC
{
    std::atomic<EC_T_BOOL> bValid;
    EC_T_DWORD             dwSeverity;
    EC_T_CHAR*             szMsgBuffer; /* dwMsgSize + 1 characters */
    EC_T_DWORD             dwLen;
    EC_T_DWORD             dwMsgTimestamp; /* ms */
} LOG_MSG_DESC;

/* One ring. A ring holds at most dwNumMsgs - 1 messages: one slot stays free
 * to tell full from empty. Writers move the write index under the insert
 * lock; only the log task moves the read index. */
typedef struct _MSG_BUFFER_DESC
{
    struct _MSG_BUFFER_DESC* pNextMsgBuf;
    LOG_MSG_DESC*            paMsg;
    EC_T_CHAR*               pchMsgText; /* the slots' text, dwNumMsgs x (dwMsgSize + 1) */
    EC_T_DWORD               dwMsgSize;
    EC_T_DWORD               dwNumMsgs;
    std::atomic<EC_T_DWORD>  dwNextEmptyMsgIndex;
    std::atomic<EC_T_DWORD>  dwNextPrintMsgIndex;
    EC_T_BOOL                bPrintTimestamp;
    EC_T_BOOL                bPrintConsole;
    EC_T_BOOL                bIsInitialized;
    EC_T_BOOL                bSkipDuplicateMessages;
    /* the log task's own copies of the last lines printed (the slots they came
     * from are handed back to the writers) and the repeats counted since */
    CLogRepeatFold           oFold;
    EC_T_CHAR                szLogName[16];
    /* log file: the name without its roll-over index, the name in use, the
     * extension; a new file after wEntryCounterLimit messages (0: never) */
    EC_T_CHAR                szMsgLogFileBase[QUOR_LOG_NAME_LEN];
    EC_T_CHAR                szMsgLogFileName[QUOR_LOG_NAME_LEN];
    EC_T_CHAR                szMsgLogFileExt[4];
    EC_T_VOID*               pfMsgFile;
    EC_T_WORD                wLogFileIndex;
    EC_T_WORD                wEntryCounter;
    EC_T_WORD                wEntryCounterLimit;
    /* optional in-memory log: entries appended as one text */
    EC_T_BYTE*               pbyLogMemory;
    EC_T_BYTE*               pbyNextLogMsg;
    EC_T_DWORD               dwLogMemorySize;
    EC_T_BOOL                bLogBufferFull;
} MSG_BUFFER_DESC;

class CQuorLogging
{
public:
    CQuorLogging();
    virtual ~CQuorLogging();
    CQuorLogging(const CQuorLogging&) = delete;
    CQuorLogging& operator=(const CQuorLogging&) = delete;

    /* Creates the rings and the log task and makes this logger the sink of
     * G_aLogParms[dwMasterId]. The file name prefix and the roll-over count
     * name log files, which this platform (no file system) never writes. */
    EC_T_VOID InitLogging(EC_T_DWORD dwMasterId, EC_T_DWORD dwLogLevel, EC_T_WORD wRollOver, EC_T_DWORD dwPrio,
                          EC_T_DWORD dwCpuIndex, const EC_T_CHAR* szFilenamePrefix, EC_T_DWORD dwStackSize,
                          EC_T_DWORD dwNumLogMsgs, EC_T_DWORD dwNumErrMsgs, EC_T_DWORD dwNumDcmMsgs);
    /* Stops the task (after its last pass, the rest of each ring is printed
     * here) and frees everything. */
    EC_T_VOID DeinitLogging();

    /* Message functions (EC_PF_LOGMSGHK): the ring writer (context: the
     * logger), immediate console output without level test, and a sink that
     * drops everything. */
    static EC_T_DWORD LogMsg(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity,
                             const EC_T_CHAR* szFormat, ...);
    static const EC_PF_LOGMSGHK LogMsgOsPrintf;
    static EC_T_DWORD LogMsgStub(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity,
                                 const EC_T_CHAR* szFormat, ...);

    /* Into the "DCM" ring with severity 4. */
    EC_T_DWORD LogDcm(const EC_T_CHAR* szFormat, ...);

    EC_T_DWORD GetLogLevel() const { return m_dwLogLevel; }
    /* EC_TRUE when every ring's messages have been printed (or there are no rings) */
    EC_T_BOOL IsDrained() const;
    /* EC_TRUE when there is no task yet */
    EC_T_BOOL SetLogThreadAffinity(EC_T_DWORD dwCpuIndex);

    /* The directory log file names start with (set before InitLogging); EC_E_NOMEMORY
     * when it has QUOR_LOG_NAME_LEN characters or more. */
    EC_T_DWORD SetLogDir(const EC_T_CHAR* szLogDir);
    /* File output of every logger made after this; off unless switched on, and on a
     * platform without files no file opens. */
    static EC_T_VOID SetLogFileEnable(EC_T_BOOL bEnable) { s_bLogFileEnb = bEnable; }

    /* An in-memory log of the "Log", "Err" or "DCM" ring (after InitLogging): the
     * area is zeroed and filled with the ring's lines, each "%06d : " with its
     * millisecond stamp, until it is full. The area must outlive the logger's use
     * of it; EC_E_INVALIDSTATE when the ring does not exist. */
    EC_T_DWORD SetLogMsgBuf(EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize);
    EC_T_DWORD SetLogErrBuf(EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize);
    EC_T_DWORD SetLogDcmBuf(EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize);

    /* Messages of the OS layer: into the "Log" ring of the logger of master 0
     * while its hook is enabled (the default), else straight to the console. */
    EC_T_VOID OsDbgMsgHookEnable(EC_T_BOOL bEnable) { m_bDbgMsgHookEnable = bEnable; }
    static EC_T_VOID OsDbgMsgHookWrapper(const EC_T_CHAR* szFormat, va_list vaArgs);

protected:
    /* Hooks of a derived logger: called with each formatted text; EC_TRUE
     * from FilterMsg discards the message; PrintConsole writes one line. */
    virtual EC_T_VOID OnLogMsg(const EC_T_CHAR* szMsg);
    virtual EC_T_BOOL FilterMsg(const EC_T_CHAR* szMsg);
    virtual EC_T_VOID PrintConsole(const EC_T_CHAR* szMsg);

private:
    EC_T_DWORD InsertNewMsgVa(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwSeverity, const EC_T_CHAR* szFormat,
                              va_list vaArgs);
    MSG_BUFFER_DESC* AddLogBuffer(EC_T_DWORD dwMasterId, EC_T_WORD wRollOver, EC_T_DWORD dwNumMsgs,
                                  EC_T_BOOL bSkipDuplicates, const EC_T_CHAR* szLogName, const EC_T_CHAR* szFileName,
                                  const EC_T_CHAR* szFileExt, EC_T_BOOL bPrintConsole, EC_T_BOOL bPrintTimestamp);
    EC_T_BOOL  InitMsgBuffer(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwNumMsgs, const EC_T_CHAR* szLogName,
                             EC_T_WORD wRollOver);
    /* opens the ring's file under its current index; EC_FALSE when it cannot */
    EC_T_BOOL  OpenLogFile(MSG_BUFFER_DESC* pMsgBuf);
    EC_T_DWORD SetMsgBuf(MSG_BUFFER_DESC* pMsgBuf, EC_T_BYTE* pbyLogMem, EC_T_DWORD dwSize);
    /* one text as an entry of the ring's in-memory log and file, formed in the scratch buffer */
    EC_T_VOID  StoreLine(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwTimestamp, const EC_T_CHAR* szText);
    EC_T_VOID  StoreInMemory(MSG_BUFFER_DESC* pMsgBuf, EC_T_DWORD dwLen);
    EC_T_VOID  CountFileEntry(MSG_BUFFER_DESC* pMsgBuf);
    EC_T_VOID  DeinitMsgBuffer(MSG_BUFFER_DESC* pMsgBuf);
    EC_T_VOID  ProcessAllMsgs();
    EC_T_VOID  ProcessMsgs(MSG_BUFFER_DESC* pMsgBuf);
    /* stamps, ends and prints one message; EC_TRUE: skipped as a repetition */
    EC_T_BOOL  PrintMsg(MSG_BUFFER_DESC* pMsgBuf, LOG_MSG_DESC* pMsg);
    /* prints and stores one line (szLine with its stamp, szText without), after the count of the repeats before it */
    EC_T_VOID  EmitLine(MSG_BUFFER_DESC* pMsgBuf, const EC_T_CHAR* szLine, const EC_T_CHAR* szText,
                        EC_T_DWORD dwTimestamp);
    /* a fold that ended on the older of two alternating lines, printed once it has stood */
    EC_T_VOID  EmitOverdueRepeat(MSG_BUFFER_DESC* pMsgBuf);
    EC_T_VOID  LogTask();
    static EC_T_VOID tQuorLogWrapper(EC_T_VOID* pvParams);

    EC_T_VOID*               m_pvLogThreadObj;
    std::atomic<EC_T_BOOL>   m_bLogTaskRunning;
    std::atomic<EC_T_BOOL>   m_bShutdownLogTask;
    EC_T_DWORD               m_dwMasterID;
    EC_T_DWORD               m_dwLogLevel;
    MSG_BUFFER_DESC*         m_pFirstMsgBufferDesc;
    MSG_BUFFER_DESC*         m_pLastMsgBufferDesc;
    MSG_BUFFER_DESC*         m_pAllMsgBufferDesc;
    MSG_BUFFER_DESC*         m_pErrorMsgBufferDesc;
    MSG_BUFFER_DESC*         m_pDcmMsgBufferDesc;
    EC_T_VOID*               m_poInsertMsgLock;
    EC_T_VOID*               m_poProcessMsgLock;
    EC_T_CHAR*               m_pchTempbuffer; /* QUOR_LOG_TEMP_LEN characters for file output */
    EC_T_BOOL                m_bDbgMsgHookEnable;
    EC_T_CHAR                m_pchLogDir[QUOR_LOG_NAME_LEN];

    static EC_T_BOOL s_bLogParmsArrayInitialized;
    static EC_T_BOOL s_bLogFileEnb;
};

#endif /* QUOR_LOGGING_H */
