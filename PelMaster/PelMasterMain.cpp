/*
 * Runs the master once from a command line, built in or set beforehand, and turns the outcome into
 * 0, -1 or a syntax-error code. PelMasterMain copies the line, has ParsePelCommandLine fill a
 * settings record, starts logging and lets RunMaster create the bus-cycle event, then the clock or
 * task that signals it, then the master. Clean-up stops the source of the event before the event
 * and the logger go. When a job task outlives its run, both stay in file statics, and the next
 * call must release them before it starts anything.
 */
#include "PelMasterMain.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <ti/sysbios/knl/Task.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcString.h"
#include "LinkLayerCmdLine.h"
#include "MasterENI.h"
#include "PelMasterIni.h"
#include "QuorLogging.h"

// Read by the parser as: auxiliary clock with a 1000 usec cycle (1000 Hz), verbosity 2 (info
// level), 10000 ms duration, job measurement on. The words from -icss on match no option here and
// go to the link-layer parser.
const EC_T_CHAR* const G_szPelBuiltInCmdLine = "-auxclk 1000 -v 2 -t 10000 -perf -icss 4 1 m am572x-idk ";

// These four are NULL until initFw has run; nothing here deletes them, so they keep their contents
// from one run to the next.
PelDataInfo*       pelDataInfo   = EC_NULL;
ProcessDataBuffer* processData   = EC_NULL;
SlaveConfigInfo*   slaveConfInfo = EC_NULL;
PelMasterInfo*     pelMasterInfo = EC_NULL;

#define DEFAULT_DURATION_MSEC    120000
#define DEFAULT_VERBOSITY        1
// A shorter -auxclk period is raised to this without a message, while one above the maximum is a
// syntax error.
#define MIN_AUXCLK_CYCLE_USEC    10
/* the clock is set in whole Hz: at least once a second */
#define MAX_AUXCLK_CYCLE_USEC    1000000
#define LINK_IST_PRIORITY        12
#define TIMING_TASK_PRIO         12
#define TIMING_TASK_STACK        0x4000
#define LOG_ROLL_OVER            10000
#define LOG_TASK_PRIO            1
#define LOG_TASK_STACK           0x4000
#define LOG_RING_GENERAL         1000
#define LOG_RING_ERROR           500
#define LOG_RING_DCM             1000
#define FAILED_RUN_DRAIN_MSEC    5000
// From here on the cycle is divided into ticks; below it the timing task sleeps one tick, so that
// a sleep of 0 ticks cannot come out.
#define TIMING_SLEEP_LIMIT_USEC  2000
#define TIMING_TICK_USEC         1000

static const EC_T_CHAR* S_szCmdLineOverride = EC_NULL;
/* Not on the stack of the routine: the master and a job task that did not stop in time log through it
 * after the routine has returned. Then it keeps running until that run is released. */
static CQuorLogging     S_oLogging;
// Set from InitLogging until DeinitLogging, across calls if need be: it tells ReleaseLastRun
// whether there is a logger to shut down.
static EC_T_BOOL        S_bLoggingOn = EC_FALSE;
// Static because its event may have to outlive the call that created it; ReleaseLastRun finds it
// here on the next call.
static EC_T_TIMING_DESC S_oTiming;

#define LOG0(level, ...) EC_LOGMSG(&G_aLogParms[0], level, __VA_ARGS__)

// Only the pointer is kept, so the string must stay valid until PelMasterMain has copied it. NULL
// brings the built-in line back.
EC_T_VOID PelMasterSetCommandLine(const EC_T_CHAR* szCmdLine)
{
    S_szCmdLineOverride = szCmdLine;
}

// Creates the four objects on the first call only. pelDataInfo alone is tested and stands for all
// four, so they must be created together.
EC_T_VOID initFw(EC_T_VOID)
{
    if (pelDataInfo == EC_NULL) {
        pelDataInfo   = new PelDataInfo();
        processData   = new ProcessDataBuffer();
        slaveConfInfo = new SlaveConfigInfo();
        pelMasterInfo = new PelMasterInfo();
    }
}

// Example: 0 is silent, 2 gives info, 5 verbose, 6 one level beyond. A negative number would also
// land beyond verbose, but the command line cannot deliver one, since OptionValue refuses values
// that begin with '-'.
EC_T_DWORD VerbosityToLogLevel(EC_T_INT nVerbose)
{
    if (nVerbose == 0) {
        return EC_LOG_LEVEL_SILENT;
    }
    if ((nVerbose >= 1) && (nVerbose <= 4)) {
        return EC_LOG_LEVEL_INFO;
    }
    return (nVerbose == 5) ? (EC_T_DWORD)EC_LOG_LEVEL_VERBOSE : (EC_T_DWORD)(EC_LOG_LEVEL_VERBOSE + 1);
}

namespace {

/* the word after an option; NULL, said, when there is none or it is another option */
EC_T_CHAR* OptionValue(const EC_T_CHAR* szOption)
{
    // Goes on in the line that ParsePelCommandLine began to split. strtok keeps one hidden
    // position, so no other string may be split with it until parsing is over.
    EC_T_CHAR* szValue = strtok(EC_NULL, " ");
    if (szValue == EC_NULL) {
        LOG0(EC_LOG_LEVEL_ERROR, "Syntax error: %s needs a value\n", szOption);
        return EC_NULL;
    }
    if (szValue[0] == '-') {
        LOG0(EC_LOG_LEVEL_ERROR, "Syntax error: %s needs a value, not %s (a value does not begin with '-')\n", szOption,
             szValue);
        return EC_NULL;
    }
    return szValue;
}

/* a value that may be quoted, with blanks inside the quotes, into szTarget */
EC_T_BOOL QuotedValue(const EC_T_CHAR* szOption, EC_T_CHAR* szTarget)
{
    EC_T_CHAR* szValue = OptionValue(szOption);
    if (szValue == EC_NULL) {
        return EC_FALSE;
    }
    // Example: for -f "my eni.xml" the first piece is "my with its opening quote. The second
    // strtok runs on to the closing quote, and putting the blank back joins both pieces to my
    // eni.xml. Without a closing quote the rest of the line becomes the value.
    if (szValue[0] == '"') {
        szValue++;
        EC_T_CHAR* pcClose = strchr(szValue, '"');
        if (pcClose != EC_NULL) {
            *pcClose = '\0';
        } else if (strtok(EC_NULL, "\"") != EC_NULL) {
            /* the tokenizer ended the first piece at a blank: give it back, up to the closing quote */
            szValue[strlen(szValue)] = ' ';
        }
    }
    // strncpy leaves no terminator when the value fills the buffer, hence the explicit one. Longer
    // values are cut, and each target must hold PEL_FILENAME_SIZE characters.
    strncpy(szTarget, szValue, PEL_FILENAME_SIZE - 1);
    szTarget[PEL_FILENAME_SIZE - 1] = '\0';
    return EC_TRUE;
}

/* a word that is not a number whole would be read as another value (-t abc as 0: for ever) */
EC_T_BOOL NotANumber(const EC_T_CHAR* szOption, const EC_T_CHAR* szValue)
{
    LOG0(EC_LOG_LEVEL_ERROR, "Syntax error: %s takes a number, not %s\n", szOption, szValue);
    return EC_FALSE;
}

/* read with automatic base (decimal, 0x hexadecimal, 0 octal) */
EC_T_BOOL NumberValue(const EC_T_CHAR* szOption, EC_T_DWORD* pdwValue)
{
    EC_T_CHAR* szValue = OptionValue(szOption);
    if (szValue == EC_NULL) {
        return EC_FALSE;
    }
    return EcStrToDword(szValue, pdwValue) ? EC_TRUE : NotANumber(szOption, szValue);
}

/* read in decimal */
EC_T_BOOL SignedValue(const EC_T_CHAR* szOption, EC_T_INT* pnValue)
{
    EC_T_CHAR* szValue = OptionValue(szOption);
    if (szValue == EC_NULL) {
        return EC_FALSE;
    }
    EC_T_CHAR* pszEnd = EC_NULL;
    // strtol sets errno on overflow but does not clear it on success; an older error would
    // otherwise make a good number fail.
    errno = 0;
    const long lValue = strtol(szValue, &pszEnd, 10);
    // Refuses words without digits, trailing characters and values outside the int range. Example:
    // 0x10 stops at the x after reading 0 and is refused, unlike in NumberValue.
    if ((pszEnd == szValue) || (*pszEnd != '\0') || (errno != 0) || (lValue > INT_MAX) || (lValue < INT_MIN)) {
        return NotANumber(szOption, szValue);
    }
    *pnValue = (EC_T_INT)lValue;
    return EC_TRUE;
}

/* one word and its values; *pbGetNextWord cleared when the next word is already in *pszWord */
EC_T_BOOL ParseWord(EC_T_CHAR** pszWord, EC_T_CHAR** pszCmdLine, EC_T_BOOL* pbGetNextWord, PEL_CMDLINE_SETTINGS* p)
{
    EC_T_CHAR* szWord = *pszWord;
    if (strcmp(szWord, "-f") == 0) {
        return QuotedValue(szWord, p->szEniFilename);
    }
    if (strcmp(szWord, "-log") == 0) {
        return QuotedValue(szWord, p->szLogFilePrefix);
    }
    if (strcmp(szWord, "-t") == 0) {
        return NumberValue(szWord, &p->dwDuration);
    }
    if (strcmp(szWord, "-auxclk") == 0) {
        p->bUseAuxClock = EC_TRUE;
        if (!NumberValue(szWord, &p->dwBusCycleTimeUsec)) {
            return EC_FALSE;
        }
        if (p->dwBusCycleTimeUsec < MIN_AUXCLK_CYCLE_USEC) {
            p->dwBusCycleTimeUsec = MIN_AUXCLK_CYCLE_USEC;
        }
        // RunMaster divides 1000000 by the cycle to get whole Hz; anything above 1000000 usec
        // would give 0.
        if (p->dwBusCycleTimeUsec > MAX_AUXCLK_CYCLE_USEC) {
            LOG0(EC_LOG_LEVEL_ERROR,
                 "Syntax error: -auxclk %lu: the cycle is too long; the auxiliary clock runs at least once a second "
                 "(at most %lu usec)\n",
                 (unsigned long)p->dwBusCycleTimeUsec, (unsigned long)MAX_AUXCLK_CYCLE_USEC);
            return EC_FALSE;
        }
        return EC_TRUE;
    }
    if (strcmp(szWord, "-b") == 0) {
        // -auxclk wins in either order: given later, it overwrites the time from -b; given first,
        // it makes -b ignored.
        if (!p->bUseAuxClock) {
            return NumberValue(szWord, &p->dwBusCycleTimeUsec);
        }
        LOG0(EC_LOG_LEVEL_INFO, "Using bus cycle time %d usec from auxclock parameter\n", (int)p->dwBusCycleTimeUsec);
        // The ignored value must still be consumed, or it would be parsed as the next word. It is
        // not checked to be a number.
        return (OptionValue(szWord) != EC_NULL) ? EC_TRUE : EC_FALSE;
    }
    if (strcmp(szWord, "-a") == 0) {
        return NumberValue(szWord, &p->dwCpuIndex);
    }
    if (strcmp(szWord, "-v") == 0) {
        return SignedValue(szWord, &p->nVerbose);
    }
    if (strcmp(szWord, "-perf") == 0) {
        p->bEnaPerfJobs = EC_TRUE;
        return EC_TRUE;
    }
    if (strcmp(szWord, "-flash") == 0) {
        return SignedValue(szWord, &p->nFlashAddress);
    }
    EC_T_CHAR szStorage[PEL_FILENAME_SIZE];
    // A word that is none of the options above is offered to the link-layer parser. That may
    // advance *pszWord, which is why the error message uses the copy in szWord.
    if (CreateLinkParmsFromCmdLine(pszWord, pszCmdLine, szStorage, pbGetNextWord,
                                   &p->apLinkParms[p->dwNumLinkParms]) != EC_E_NOERROR) {
        LOG0(EC_LOG_LEVEL_ERROR, "SYNTAX_ERROR: %s!\n", szWord);
        return EC_FALSE;
    }
    p->apLinkParms[p->dwNumLinkParms]->dwIstPriority = LINK_IST_PRIORITY;
    p->dwNumLinkParms++;
    // The entry is stored and counted before the limit is checked, so apLinkParms needs one slot
    // more than PEL_USED_LINK_PARMS. The surplus entry is in the count, and FreeLinkParms releases
    // it too.
    return (p->dwNumLinkParms <= PEL_USED_LINK_PARMS) ? EC_TRUE : EC_FALSE;
}

} // namespace

// Cuts szCmdLine up in place, so a caller that still wants the text must copy it first. After
// EC_FALSE the settings may already own link parameters, and FreeLinkParms is due all the same.
EC_T_BOOL ParsePelCommandLine(EC_T_CHAR* szCmdLine, PEL_CMDLINE_SETTINGS* p)
{
    // Also drops the link-parameter pointers of an earlier parse, which must have been freed by
    // then.
    memset(p, 0, sizeof(*p));
    p->dwDuration         = DEFAULT_DURATION_MSEC;
    p->dwBusCycleTimeUsec = PelMasterInfo::BusCycleTimeUsec;
    p->nVerbose           = DEFAULT_VERBOSITY;
    // -1 cannot be typed, as a value may not begin with '-', so it means that -flash was not
    // given.
    p->nFlashAddress      = -1;
    EC_T_CHAR* szWord     = strtok(szCmdLine, " ");
    while (szWord != EC_NULL) {
        EC_T_BOOL bGetNextWord = EC_TRUE;
        if (!ParseWord(&szWord, &szCmdLine, &bGetNextWord, p)) {
            return EC_FALSE;
        }
        if (bGetNextWord) {
            szWord = strtok(EC_NULL, " ");
        }
    }
    /* the timing task sleeps whole ticks: any other cycle would run at another time than the one printed */
    if (!p->bUseAuxClock && ((p->dwBusCycleTimeUsec == 0) || ((p->dwBusCycleTimeUsec % TIMING_TICK_USEC) != 0))) {
        LOG0(EC_LOG_LEVEL_ERROR,
             "Syntax error: -b %lu: without -auxclk the cycle runs in whole milliseconds (1000, 2000, ... usec)\n",
             (unsigned long)p->dwBusCycleTimeUsec);
        return EC_FALSE;
    }
    return EC_TRUE;
}

// Counts down to 0 and clears each pointer, so a second call does nothing. It works equally after
// a parse that failed halfway.
EC_T_VOID FreeLinkParms(PEL_CMDLINE_SETTINGS* p)
{
    while (p->dwNumLinkParms > 0) {
        p->dwNumLinkParms--;
        free(p->apLinkParms[p->dwNumLinkParms]);
        p->apLinkParms[p->dwNumLinkParms] = EC_NULL;
    }
}

EC_T_VOID ShowSyntax(EC_T_VOID)
{
    static const EC_T_CHAR* const s_aszHead[] = {
        "Syntax:\n",
        "ZentrelDemo [-f ENI-FileName] [-t time] [-b time] [-a affinity] [-v lvl] [-perf] [-log Prefix]",
        " [-auxclk period]"};
    static const EC_T_CHAR* const s_aszOptions[] = {
        "   -f                Use given ENI file\n",
        "     FileName        file name .xml\n",
        "   -t                Demo duration\n",
        "     time            Time in msec, 0 = forever (default = 120000)\n",
        "   -b                Bus cycle time\n",
        "     cycle time      Cycle time in usec\n",
        "   -a                CPU affinity\n",
        "     affinity        0 = first CPU, 1 = second, ...\n",
        "   -v                Set verbosity level\n",
        "     lvl             Level: 0=off, 1(default) ...n=more messages\n",
        "   -perf             Enable job measurement\n",
        "   -log              Use given file name prefix for log files\n",
        "     Prefix          prefix\n",
        "   -flash            Flash outputs\n",
        "     address         0=all, >0 = slave address",
        "   -auxclk           use auxiliary clock\n",
        "     period          clock period in usec\n"};
    for (const EC_T_CHAR* szLine : s_aszHead) {
        LOG0(EC_LOG_LEVEL_ERROR, "%s", szLine);
    }
    // The last two head lines have no line end, so the link-layer text continues the syntax line
    // before the options are explained.
    ShowLinkLayerSyntax1();
    for (const EC_T_CHAR* szLine : s_aszOptions) {
        LOG0(EC_LOG_LEVEL_ERROR, "%s", szLine);
    }
    ShowLinkLayerSyntax2();
}

// Signals the bus-cycle event once per sleep until bShutdown is set. bIsRunning is cleared last,
// after the final use of the event, so whoever sees it cleared may delete the event.
EC_T_VOID tEcTimingTask(EC_T_VOID* pvParams)
{
    EC_T_TIMING_DESC* pDesc = (EC_T_TIMING_DESC*)pvParams;
    OsSetThreadAffinity(EC_NULL, (EC_T_CPUSET)pDesc->dwCpuIndex);
    pDesc->bIsRunning = EC_TRUE;
    while (!pDesc->bShutdown) {
        // Example: 4000 usec gives 4 ticks, 1000 usec gives 1.
        const EC_T_DWORD dwSleepMsec =
            (pDesc->dwBusCycleTimeUsec >= TIMING_SLEEP_LIMIT_USEC) ? (pDesc->dwBusCycleTimeUsec / TIMING_TICK_USEC) : 1;
        Task_sleep(dwSleepMsec); /* 1 ms tick */
        EcOsSetEvent(pDesc->pvTimingEvent);
    }
    pDesc->bIsRunning = EC_FALSE;
}

namespace {

/* logs, picks the clock, runs the master; -1 or PelMasterIni's verdict */
EC_T_INT RunMaster(PEL_CMDLINE_SETTINGS* p, EC_T_TIMING_DESC* pTiming)
{
    EC_T_CNF_TYPE eCnfType     = eCnfType_Data;
    EC_T_BYTE*    pbyCnfData   = (EC_T_BYTE*)MasterENI_xml_data;
    EC_T_DWORD    dwCnfDataLen = MasterENI_xml_data_size;
    // With -f the configuration data is the file name itself, and the length passed is that of its
    // buffer, not of the text. Otherwise the configuration built into the program is used.
    if (p->szEniFilename[0] != '\0') {
        eCnfType     = eCnfType_Filename;
        pbyCnfData   = (EC_T_BYTE*)p->szEniFilename;
        dwCnfDataLen = PEL_FILENAME_SIZE;
    }
    // A failure here is only logged; the run goes on with the affinity it has.
    if (!OsSetThreadAffinity(EC_NULL, (EC_T_CPUSET)p->dwCpuIndex)) {
        LOG0(EC_LOG_LEVEL_ERROR, "ERROR: Set Affinity Failed!\n");
    }
    pTiming->dwCpuIndex         = p->dwCpuIndex;
    pTiming->dwBusCycleTimeUsec = p->dwBusCycleTimeUsec;
    pTiming->bUseAuxClock       = p->bUseAuxClock;
    // Must exist before the clock or the timing task starts, as both are handed it. The early
    // returns below leave it in place, and ReleaseLastRun deletes it.
    pTiming->pvTimingEvent      = EcOsCreateEvent();
    if (pTiming->pvTimingEvent == EC_NULL) {
        LOG0(EC_LOG_LEVEL_ERROR, "ERROR: insufficient memory to create timing event!\n");
        return -1;
    }
    if (p->bUseAuxClock) {
        // The division drops the remainder: 1000 usec gives 1000 Hz, 300 usec gives 3333 Hz.
        if (OsAuxClkInit(p->dwCpuIndex, 1000000 / p->dwBusCycleTimeUsec, pTiming->pvTimingEvent) != EC_E_NOERROR) {
            LOG0(EC_LOG_LEVEL_ERROR, "ERROR at auxiliary clock initialization!\n");
            return -1;
        }
    } else {
        if (EcOsCreateThread("tEcTimingTask", tEcTimingTask, TIMING_TASK_PRIO, TIMING_TASK_STACK, pTiming) == EC_NULL) {
            return -1;
        }
        // PelMasterMain stops the task only if bIsRunning is set. Returning before the task has
        // set it could leave the task running on an event that is then deleted.
        while (!pTiming->bIsRunning) {
            Task_sleep(1);
        }
    }
    LOG0(EC_LOG_LEVEL_INFO, "Run demo now with cycle time %d usec\n", (int)p->dwBusCycleTimeUsec);
    LOG0(EC_LOG_LEVEL_INFO, "Using %s\n", p->bUseAuxClock ? "AuxClock" : "Sleep");
    const EC_T_DWORD dwRes =
        PelMasterIni(eCnfType, pbyCnfData, dwCnfDataLen, p->dwBusCycleTimeUsec, p->nVerbose, p->dwDuration,
                     p->apLinkParms[0], pTiming->pvTimingEvent, p->dwCpuIndex, p->bEnaPerfJobs, p->nFlashAddress,
                     (p->dwNumLinkParms > 1) ? p->apLinkParms[1] : EC_NULL);
    // The master's error code is folded into -1 here, so the caller cannot tell the causes apart.
    return (dwRes == EC_E_NOERROR) ? 0 : -1;
}

/* the bus-cycle event and logging of the last run, and what it kept for a job task that did not stop in
 * time, once that task has ended; EC_FALSE while it still runs */
EC_T_BOOL ReleaseLastRun()
{
    // This has to come first: a job task that still runs uses both the event and the logger. Each
    // of them is marked as gone afterwards, so further calls do nothing.
    if (!PelMasterReleaseLastRun()) {
        return EC_FALSE;
    }
    if (S_oTiming.pvTimingEvent != EC_NULL) {
        OsDeleteEvent(S_oTiming.pvTimingEvent);
        S_oTiming.pvTimingEvent = EC_NULL;
    }
    if (S_bLoggingOn) {
        S_oLogging.DeinitLogging();
        S_bLoggingOn = EC_FALSE;
    }
    return EC_TRUE;
}

} // namespace

// Returns 0 after a good run, PEL_SYNTAX_ERROR for a bad command line or one without a link layer,
// and -1 for other failures, including a refused start. Its settings and buffers are static, so
// calls must not overlap.
EC_T_INT PelMasterMain(EC_T_VOID)
{
    initFw();
    /* before anything reads the system time, which counts in the timestamp counter's ticks */
    OsMeasCalibrate(0);
    EC_T_INT nRes = -1;
    // Comes before any shared state is reset, because the kept job task may still be logging and
    // waiting on the event.
    if (!ReleaseLastRun()) {
        LOG0(EC_LOG_LEVEL_ERROR, "The job task of the last run still runs: no new run\n");
        return nRes;
    }
    // Until the verbosity is known, messages go straight to the console at full level, so that
    // syntax errors found by the parser are seen.
    G_aLogParms[0].dwLogLevel  = 0xFFFFFFFF;
    G_aLogParms[0].pfLogMsg    = CQuorLogging::LogMsgOsPrintf;
    G_aLogParms[0].pLogContext = EC_NULL;

    srand((unsigned)OsQueryMsecCount());
    bRun = EC_TRUE;
    static EC_T_CHAR s_szCmdLine[PEL_CMDLINE_SIZE];
    static EC_T_CHAR s_szFullCmdLine[PEL_CMDLINE_SIZE];
    const EC_T_CHAR* szSource = (S_szCmdLineOverride != EC_NULL) ? S_szCmdLineOverride : G_szPelBuiltInCmdLine;
    strncpy(s_szCmdLine, szSource, PEL_CMDLINE_SIZE - 1);
    s_szCmdLine[PEL_CMDLINE_SIZE - 1] = '\0';
    // The parser writes terminators into s_szCmdLine; this copy keeps the whole line for the log.
    strcpy(s_szFullCmdLine, s_szCmdLine);

    static PEL_CMDLINE_SETTINGS s_oSettings;
    // An earlier run with the timing task leaves bShutdown set, which would end a new task before
    // its first cycle.
    S_oTiming.bShutdown  = EC_FALSE;
    S_oTiming.bIsRunning = EC_FALSE;
    EC_T_BOOL bSyntaxError = EC_FALSE;
    if (!ParsePelCommandLine(s_szCmdLine, &s_oSettings)) {
        bSyntaxError = EC_TRUE;
    } else {
        const EC_T_DWORD dwLevel  = VerbosityToLogLevel(s_oSettings.nVerbose);
        G_aLogParms[0].dwLogLevel = dwLevel;
        // The logger is initialised before messages are directed to it. LogMsg and its context
        // belong together, just as the console function goes with a NULL context.
        S_oLogging.InitLogging(0, dwLevel, LOG_ROLL_OVER, LOG_TASK_PRIO, s_oSettings.dwCpuIndex,
                               s_oSettings.szLogFilePrefix, LOG_TASK_STACK, LOG_RING_GENERAL, LOG_RING_ERROR,
                               LOG_RING_DCM);
        G_aLogParms[0].pfLogMsg    = CQuorLogging::LogMsg;
        G_aLogParms[0].pLogContext = (struct _EC_T_LOG_CONTEXT*)&S_oLogging;
        S_bLoggingOn               = EC_TRUE;
        S_oLogging.SetLogThreadAffinity(s_oSettings.dwCpuIndex);
        LOG0(EC_LOG_LEVEL_INFO, "Full command line: %s\n", s_szFullCmdLine);
        if (s_oSettings.dwNumLinkParms == 0) {
            LOG0(EC_LOG_LEVEL_ERROR, "Syntax error: missing link layer command line parameter\n");
            bSyntaxError = EC_TRUE;
        } else {
            nRes = RunMaster(&s_oSettings, &S_oTiming);
        }
    }
    // Covers both a line that did not parse and one without a link layer. In neither case has
    // RunMaster been called, so there is no clock to stop.
    if (bSyntaxError) {
        nRes = PEL_SYNTAX_ERROR;
        ShowSyntax();
    }
    LOG0(EC_LOG_LEVEL_INFO, "ZentrelDemo stop.\n");
    /* a failed run's messages are printed before the clean-up goes on: as long as the log task needs to
     * drain its rings, at most FAILED_RUN_DRAIN_MSEC */
    for (EC_T_DWORD dwWaited = 0;
         (nRes != 0) && S_bLoggingOn && !S_oLogging.IsDrained() && (dwWaited < FAILED_RUN_DRAIN_MSEC); dwWaited++) {
        Task_sleep(1);
    }
    // Stays clear when the auxiliary clock is used. Waiting for the task to end matters because
    // ReleaseLastRun below deletes the event it signals.
    if (S_oTiming.bIsRunning) {
        S_oTiming.bShutdown = EC_TRUE;
        while (S_oTiming.bIsRunning) {
            Task_sleep(1);
        }
    }
    // For the same reason the clock stops before its event is deleted.
    if (s_oSettings.bUseAuxClock && !bSyntaxError) {
        OsAuxClkDeinit();
    }
    // When this fails, the log target stays on S_oLogging, which the job task still uses, and the
    // next PelMasterMain call tries the release again.
    if (ReleaseLastRun()) {
        /* messages go to the console again */
        G_aLogParms[0].pfLogMsg    = CQuorLogging::LogMsgOsPrintf;
        G_aLogParms[0].pLogContext = EC_NULL;
    } else {
        LOG0(EC_LOG_LEVEL_ERROR, "The job task still runs: the master, its bus-cycle event and logging are kept\n");
    }
    OsDeinit();
    FreeLinkParms(&s_oSettings);
    return nRes;
}
