#include "EcCfgMem.h"

#include <stdlib.h>

static EC_PF_CFG_ALLOC_FAULT S_pfAllocFault = EC_NULL;

static EC_T_LOG_PARMS S_oLogParmsVelEthercat = {0, EC_NULL, EC_NULL};
EC_T_LOG_PARMS*       G_pLogParmsVelEthercat = &S_oLogParmsVelEthercat;

EC_T_VOID* EcCfgAlloc(EC_T_MEMORY_LOGGER* pMLog, size_t nSize)
{
    if ((S_pfAllocFault != EC_NULL) && S_pfAllocFault(nSize)) {
        return EC_NULL;
    }
    EC_T_VOID* pvMem = calloc(1, (nSize == 0) ? 1 : nSize);
    if (pvMem != EC_NULL) {
        EcMemLogAddMem(pMLog, nSize);
    }
    return pvMem;
}

EC_T_VOID EcCfgFree(EC_T_MEMORY_LOGGER* pMLog, EC_T_VOID* pvMem, size_t nSize)
{
    if (pvMem == EC_NULL) {
        return;
    }
    free(pvMem);
    EcMemLogSubMem(pMLog, nSize);
}

EC_T_VOID EcCfgSetAllocFault(EC_PF_CFG_ALLOC_FAULT pfFault)
{
    S_pfAllocFault = pfFault;
}
