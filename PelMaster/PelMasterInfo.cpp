/*
 * Translates the application's constants, a link record and a verbosity into the master's
 * initialisation record, leaving fields it does not set as the caller zeroed them.
 */
#include "PelMasterInfo.h"

#include "EcLog.h"
#include "QuorLogging.h"

/* acyclic bytes per cycle; frames and commands per cycle stay the master's defaults */
#define ACYC_BYTES_PER_CYCLE 4096

EC_T_VOID PelMasterInfo::getMasterParam(EC_T_INIT_MASTER_PARMS* pParms, EC_T_LINK_PARMS* pLinkParms,
                                        EC_T_INT nVerbose) const
{
    pParms->dwSignature            = EC_INIT_MASTER_PARMS_SIGNATURE;
    pParms->dwSize                 = EC_INIT_MASTER_PARMS_SIZE;
    pParms->pOsParms               = EC_NULL;
    pParms->pLinkParms             = pLinkParms;
    pParms->pLinkParmsRed          = EC_NULL;
    pParms->dwBusCycleTimeUsec     = BusCycleTimeUsec;
    pParms->dwMaxBusSlaves         = MaxBusSlaves;
    pParms->dwMaxAcycFramesQueued  = MaxQueuedPrames;
    pParms->dwMaxAcycBytesPerCycle = ACYC_BYTES_PER_CYCLE;
    pParms->dwEcatCmdMaxRetries    = MaxEcatCmdRetries;
    if (nVerbose > 0) {
        pParms->LogParms            = G_aLogParms[0];
        // Set after the copy, which would overwrite it. Verbosity 1 to 3 gives WARNING, 4 INFO, 5
        // VERBOSE, and 6 or more one level beyond VERBOSE. At 0 or below the log parameters stay
        // zero.
        pParms->LogParms.dwLogLevel = (nVerbose <= 3) ? EC_LOG_LEVEL_WARNING
                                      : (nVerbose == 4) ? EC_LOG_LEVEL_INFO
                                      : (nVerbose == 5) ? EC_LOG_LEVEL_VERBOSE
                                                        : (EC_T_DWORD)(EC_LOG_LEVEL_VERBOSE + 1);
    }
}
