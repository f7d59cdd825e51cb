/*
 * The application's fixed master parameters and its default link parameters.
 */
#ifndef PEL_MASTER_INFO_H
#define PEL_MASTER_INFO_H

#include "EcInitMasterParms.h"
#include "LinkLayerParam.h"

class PelMasterInfo
{
public:
    static constexpr EC_T_DWORD BusCycleTimeUsec    = 1000;
    static constexpr EC_T_DWORD MaxBusSlaves        = 256;
    static constexpr EC_T_DWORD MaxQueuedPrames     = 32;
    static constexpr EC_T_DWORD MaxSlaveCmdPerFrame = 32;
    static constexpr EC_T_DWORD MaxSentQufrmPerCyc  = 3;
    static constexpr EC_T_DWORD MaxEcatCmdRetries   = 3;
    static constexpr EC_T_DWORD EoeTimeout          = 1000;
    static constexpr EC_T_DWORD FoeBusyTimeout      = 250;
    static constexpr EC_T_DWORD LogLevel            = 4;

    virtual ~PelMasterInfo() {}

    /* Fills the zeroed pParms for the link record: the fixed bus cycle
     * BusCycleTimeUsec whatever cycle the command line chose (so any cycle the
     * clock accepts, -b 0 too, brings the master up), no redundancy link, the
     * log parameters of G_aLogParms[0] for a verbosity above 0. */
    EC_T_VOID getMasterParam(EC_T_INIT_MASTER_PARMS* pParms, EC_T_LINK_PARMS* pLinkParms, EC_T_INT nVerbose) const;

    LinkLayerParam linkLayerParam;
};

#endif /* PEL_MASTER_INFO_H */
