/*
 * Both allocators go through one helper that asks the fault hook, takes heap memory and books the
 * requested size; the release undoes that booking. Separately, the module's log record is stored
 * and copied under one lock word.
 */
#include "EcCfgMem.h"

#include <stdlib.h>

#include "EcSharedLogParms.h"

static EC_PF_CFG_ALLOC_FAULT S_pfAllocFault = EC_NULL;

static EC_T_LOG_PARMS S_oLogParmsVelEthercat = {0, EC_NULL, EC_NULL};
EC_T_LOG_PARMS*       G_pLogParmsVelEthercat = &S_oLogParmsVelEthercat;
static EC_T_BOOL      S_bLogParmsLocked      = EC_FALSE;

EC_T_VOID EcModuleLogParmsSet(const EC_T_LOG_PARMS* pLogParms)
{
    EcLogParmsStore(&S_bLogParmsLocked, &S_oLogParmsVelEthercat, pLogParms);
}

EC_T_LOG_PARMS EcModuleLogParms()
{
    return EcLogParmsLoad(&S_bLogParmsLocked, &S_oLogParmsVelEthercat);
}

static EC_T_VOID* CfgAlloc(EC_T_MEMORY_LOGGER* pMLog, size_t nSize, EC_T_BOOL bZeroed)
{
    if ((S_pfAllocFault != EC_NULL) && S_pfAllocFault(nSize)) {
        return EC_NULL;
    }
    // A request for 0 bytes still takes 1 from the heap, so EC_NULL means failure alone; 0 is
    // booked, matching a release with size 0.
    const size_t nBytes = (nSize == 0) ? 1 : nSize;
    EC_T_VOID*   pvMem  = bZeroed ? calloc(1, nBytes) : malloc(nBytes);
    if (pvMem != EC_NULL) {
        EcMemLogAddMem(pMLog, nSize);
    }
    return pvMem;
}

EC_T_VOID* EcCfgAlloc(EC_T_MEMORY_LOGGER* pMLog, size_t nSize)
{
    return CfgAlloc(pMLog, nSize, EC_TRUE);
}

EC_T_VOID* EcCfgAllocUninit(EC_T_MEMORY_LOGGER* pMLog, size_t nSize)
{
    return CfgAlloc(pMLog, nSize, EC_FALSE);
}

EC_T_VOID EcCfgFree(EC_T_MEMORY_LOGGER* pMLog, EC_T_VOID* pvMem, size_t nSize)
{
    // A failed allocation booked nothing, so its null pointer must not unbook nSize.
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
