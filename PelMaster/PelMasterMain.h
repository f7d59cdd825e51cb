/*
 * The application's main routine, run by "MainTask": the command line (the
 * built-in one unless replaced), buffered logging, the ENI, the bus-cycle
 * event and the clock that posts it, the master's run (PelMasterIni) and the
 * final clean-up. Also the application's singletons and the timing task that
 * posts the cycle event when the auxiliary clock is not used.
 */
#ifndef PEL_MASTER_MAIN_H
#define PEL_MASTER_MAIN_H

#include <atomic>

#include "EcLink.h"
#include "EcType.h"
#include "PelDataInfo.h"
#include "PelMasterInfo.h"
#include "ProcessDataBuffer.h"
#include "SlaveConfigInfo.h"

#define PEL_CMDLINE_SIZE      512
#define PEL_FILENAME_SIZE     256
#define PEL_MAX_LINK_PARMS    5
#define PEL_USED_LINK_PARMS   2
#define PEL_SYNTAX_ERROR      (-2)

/* the command line built into the image */
extern const EC_T_CHAR* const G_szPelBuiltInCmdLine;

/* the application's singletons, made once by initFw and never deleted */
extern PelDataInfo*       pelDataInfo;
extern ProcessDataBuffer* processData;
extern SlaveConfigInfo*   slaveConfInfo;
extern PelMasterInfo*     pelMasterInfo;

/* the record shared with the timing task */
typedef struct _EC_T_TIMING_DESC
{
    EC_T_VOID*             pvTimingEvent;
    EC_T_DWORD             dwBusCycleTimeUsec;
    std::atomic<EC_T_BOOL> bShutdown;
    std::atomic<EC_T_BOOL> bIsRunning;
    EC_T_BOOL              bUseAuxClock;
    EC_T_VOID*             pvAuxClkEvent; /* unused */
    EC_T_DWORD             dwCpuIndex;
} EC_T_TIMING_DESC;

/* what the command line sets */
typedef struct _PEL_CMDLINE_SETTINGS
{
    EC_T_CHAR        szEniFilename[PEL_FILENAME_SIZE];
    EC_T_CHAR        szLogFilePrefix[PEL_FILENAME_SIZE];
    EC_T_DWORD       dwDuration; /* ms, 0 = no limit */
    EC_T_DWORD       dwBusCycleTimeUsec;
    EC_T_BOOL        bUseAuxClock;
    EC_T_DWORD       dwCpuIndex;
    EC_T_INT         nVerbose;
    EC_T_BOOL        bEnaPerfJobs;
    EC_T_INT         nFlashAddress;
    EC_T_LINK_PARMS* apLinkParms[PEL_MAX_LINK_PARMS]; /* heap records of the link-layer parser */
    EC_T_DWORD       dwNumLinkParms;
} PEL_CMDLINE_SETTINGS;

/* 0 when PelMasterIni returned 0, PEL_SYNTAX_ERROR after a command-line
 * error, -1 after any other failure */
EC_T_INT PelMasterMain(EC_T_VOID);

/* Replaces the built-in command line for the next runs (NULL: the built-in
 * one again); the text is copied at the start of a run. */
EC_T_VOID PelMasterSetCommandLine(const EC_T_CHAR* szCmdLine);

EC_T_VOID initFw(EC_T_VOID);
EC_T_VOID ShowSyntax(EC_T_VOID);

/* Defaults into pSettings, then the words of szCmdLine (cut up in place);
 * EC_TRUE when every word was accepted. Link records are made even when a
 * later word fails: free them with FreeLinkParms. */
EC_T_BOOL ParsePelCommandLine(EC_T_CHAR* szCmdLine, PEL_CMDLINE_SETTINGS* pSettings);
EC_T_VOID FreeLinkParms(PEL_CMDLINE_SETTINGS* pSettings);
/* the application log level of a verbosity */
EC_T_DWORD VerbosityToLogLevel(EC_T_INT nVerbose);

/* task entry; pvParams: the EC_T_TIMING_DESC */
EC_T_VOID tEcTimingTask(EC_T_VOID* pvParams);

#endif /* PEL_MASTER_MAIN_H */
