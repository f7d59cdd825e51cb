#include "PelMasterInfo.h"

#include "EcLog.h"
#include "QuorLogging.h"

/* acyclic limits of a short cycle */
#define SHORT_CYCLE_ACYC_BYTES  1500
#define SHORT_CYCLE_ACYC_FRAMES 1
#define SHORT_CYCLE_ACYC_CMDS   20
#define LONG_CYCLE_ACYC_BYTES   4096

EC_T_VOID PelMasterInfo::getMasterParam(EC_T_INIT_MASTER_PARMS* pParms, EC_T_LINK_PARMS* pLinkParms, EC_T_INT nVerbose,
                                        EC_T_DWORD dwBusCycleTimeUsec) const
{
    pParms->dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
    pParms->dwSize                = EC_INIT_MASTER_PARMS_SIZE;
    pParms->pOsParms              = EC_NULL;
    pParms->pLinkParms            = pLinkParms;
    pParms->pLinkParmsRed         = EC_NULL;
    pParms->dwBusCycleTimeUsec    = dwBusCycleTimeUsec;
    pParms->dwMaxBusSlaves        = MaxBusSlaves;
    pParms->dwMaxAcycFramesQueued = MaxQueuedPrames;
    if (dwBusCycleTimeUsec < BusCycleTimeUsec) {
        pParms->dwMaxAcycBytesPerCycle  = SHORT_CYCLE_ACYC_BYTES;
        pParms->dwMaxAcycFramesPerCycle = SHORT_CYCLE_ACYC_FRAMES;
        pParms->dwMaxAcycCmdsPerCycle   = SHORT_CYCLE_ACYC_CMDS;
    } else {
        pParms->dwMaxAcycBytesPerCycle = LONG_CYCLE_ACYC_BYTES;
    }
    pParms->dwEcatCmdMaxRetries = MaxEcatCmdRetries;
    if (nVerbose > 0) {
        pParms->LogParms            = G_aLogParms[0];
        pParms->LogParms.dwLogLevel = (nVerbose <= 3) ? EC_LOG_LEVEL_WARNING
                                      : (nVerbose == 4) ? EC_LOG_LEVEL_INFO
                                      : (nVerbose == 5) ? EC_LOG_LEVEL_VERBOSE
                                                        : (EC_T_DWORD)(EC_LOG_LEVEL_VERBOSE + 1);
    }
}
