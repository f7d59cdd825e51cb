/*
 * OS layer: initialisation, recursive locks, events, threads, the
 * configuration files (stubs on the board, which has no file system) and the
 * stubs of a platform without affinity or termination requests.
 */
#include "EcOs.h"
#include "IcssDriver.h"

#include <stdlib.h>
#include <string.h>

#include "EcError.h"
#include "EcLog.h"

#include <ti/sysbios/BIOS.h>
#include <ti/sysbios/gates/GateMutexPri.h>
#include <ti/sysbios/knl/Event.h>
#include <ti/sysbios/knl/Task.h>
#include <xdc/runtime/Error.h>
#ifdef EC_PLATFORM_FILE_SYSTEM
#include <PlatformFile.h>
#endif

/* ---- module state ---------------------------------------------------------- */

static EC_T_LOG_PARMS S_oLogParmsEcOs = {EC_LOG_LEVEL_ERROR, LogMsgOsPrintf, EC_NULL};
EC_T_LOG_PARMS*       G_pLogParmsEcOs = &S_oLogParmsEcOs;
/* atomic: two master instances may initialise and deinitialise the layer from their own threads */
std::atomic<EC_T_BOOL> G_bOsInit(EC_FALSE);
/* set while the layer is initialised, before the stack's threads run */
EC_PF_SYSTIME S_pfSystemTimeGet = EC_NULL;

std::atomic<EC_T_DWORD> G_dwOsLockCounter(0);
std::atomic<EC_T_DWORD> G_dwOsUnLockCounter(0);

/* ---- initialisation ---------------------------------------------------------- */

EC_T_DWORD EcOsInit(EC_T_OS_PARMS* pOsParms)
{
    if (G_bOsInit) {
        return EC_E_NOERROR;
    }
    if (pOsParms != EC_NULL) {
        if (pOsParms->dwSignature != EC_OS_PARMS_SIGNATURE) {
            EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR,
                      "ERROR: OsInit() OS layer parameter signature 0x%08X wrong! Expected EC_OS_PARMS_SIGNATURE "
                      "(0x%08X).\n",
                      (unsigned)pOsParms->dwSignature, (unsigned)EC_OS_PARMS_SIGNATURE);
            return EC_E_INVALIDPARM;
        }
        if (pOsParms->dwSize < EC_OS_PARMS_SIZE) {
            EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR,
                      "ERROR: OsInit() OS layer parameter size %d too small! Size of EC_T_OS_PARMS is %d bytes.\n",
                      (int)pOsParms->dwSize, (int)EC_OS_PARMS_SIZE);
            return EC_E_INVALIDPARM;
        }
        if (pOsParms->pLogParms != EC_NULL) {
            S_oLogParmsEcOs = *pOsParms->pLogParms;
        }
        if (pOsParms->pfSystemTimeGet != EC_NULL && S_pfSystemTimeGet == EC_NULL) {
            S_pfSystemTimeGet = pOsParms->pfSystemTimeGet;
        }
    }
    G_bOsInit = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD OsDeinit(EC_T_VOID)
{
    G_bOsInit = EC_FALSE;
    return EC_E_NOERROR;
}

/* ---- locks --------------------------------------------------------------------- */

/* The nesting count and the keys are only touched by the owner of hGate. */
typedef struct _OS_LOCK_DESC
{
    EC_T_OS_LOCK_TYPE   eLockType;
    EC_T_SDWORD         nLockCnt;
    GateMutexPri_Handle hGate;
    IArg                FirstKey;
    IArg                NestedKey;
} OS_LOCK_DESC;

EC_T_VOID* OsCreateLock(EC_T_VOID)
{
    return OsCreateLockTyped(eLockType_DEFAULT);
}

EC_T_VOID* OsCreateLockTyped(EC_T_OS_LOCK_TYPE eLockType)
{
    OS_LOCK_DESC* pLockDesc = (OS_LOCK_DESC*)calloc(1, sizeof(OS_LOCK_DESC));
    if (pLockDesc == EC_NULL) {
        return EC_NULL;
    }
    pLockDesc->eLockType = eLockType;
    pLockDesc->nLockCnt = 0;

    GateMutexPri_Params oParams;
    GateMutexPri_Params_init(&oParams);
    Error_Block oErrorBlock;
    Error_init(&oErrorBlock);
    pLockDesc->hGate = GateMutexPri_create(&oParams, &oErrorBlock);
    if (pLockDesc->hGate == EC_NULL) {
        /* a lock without its mutex would not lock: report it like no memory */
        free(pLockDesc);
        return EC_NULL;
    }
    return pLockDesc;
}

EC_T_VOID OsDeleteLock(EC_T_VOID* pvLockHandle)
{
    OS_LOCK_DESC* pLockDesc = (OS_LOCK_DESC*)pvLockHandle;
    if (pLockDesc == EC_NULL) {
        return;
    }
    GateMutexPri_delete(&pLockDesc->hGate);
    free(pLockDesc);
}

EC_T_VOID OsLock(EC_T_VOID* pvLockHandle)
{
    OS_LOCK_DESC* pLockDesc = (OS_LOCK_DESC*)pvLockHandle;
    if (pLockDesc == EC_NULL) {
        return;
    }
    IArg key = GateMutexPri_enter(pLockDesc->hGate);
    if (pLockDesc->nLockCnt == 0) {
        pLockDesc->FirstKey = key;
    } else {
        pLockDesc->NestedKey = key;
    }
    pLockDesc->nLockCnt++;
    G_dwOsLockCounter.fetch_add(1, std::memory_order_relaxed);
}

EC_T_VOID OsUnlock(EC_T_VOID* pvLockHandle)
{
    OS_LOCK_DESC* pLockDesc = (OS_LOCK_DESC*)pvLockHandle;
    if (pLockDesc == EC_NULL) {
        return;
    }
    G_dwOsUnLockCounter.fetch_add(1, std::memory_order_relaxed);
    pLockDesc->nLockCnt--;
    if (pLockDesc->nLockCnt == 0) {
        GateMutexPri_leave(pLockDesc->hGate, pLockDesc->FirstKey);
    } else {
        GateMutexPri_leave(pLockDesc->hGate, pLockDesc->NestedKey);
    }
}

/* ---- events --------------------------------------------------------------------- */

EC_T_VOID* EcOsCreateEvent(EC_T_VOID)
{
    Error_Block oErrorBlock;
    Error_init(&oErrorBlock);
    return Event_create(EC_NULL, &oErrorBlock);
}

EC_T_VOID OsDeleteEvent(EC_T_VOID* pvEvent)
{
    Event_Handle hEvent = (Event_Handle)pvEvent;
    Event_delete(&hEvent);
}

EC_T_VOID EcOsSetEvent(EC_T_VOID* pvEvent)
{
    Event_post((Event_Handle)pvEvent, Event_Id_00);
}

EC_T_DWORD EcOsWaitForEvent(EC_T_VOID* pvEvent, EC_T_DWORD dwTimeout)
{
    EC_UNREFPARM(dwTimeout);
    UInt events = Event_pend((Event_Handle)pvEvent, Event_Id_NONE, Event_Id_00, BIOS_WAIT_FOREVER);
    return ((events & Event_Id_00) != 0) ? EC_E_NOERROR : EC_E_ERROR;
}

/* ---- threads -------------------------------------------------------------------- */

/* The kernel calls task functions with two word arguments: the parameter and
 * the entry travel in them, so the entry is called with its own type. */
static void ThreadStub(UArg arg0, UArg arg1)
{
    EC_PF_THREADENTRY pfThreadEntry = (EC_PF_THREADENTRY)arg1;
    pfThreadEntry((EC_T_VOID*)arg0);
}

EC_T_VOID* EcOsCreateThread(const EC_T_CHAR* szThreadName, EC_PF_THREADENTRY pfThreadEntry, EC_T_DWORD dwPrio,
                            EC_T_DWORD dwStackSize, EC_T_VOID* pvParams)
{
    EC_UNREFPARM(szThreadName);
    if (dwPrio == 0 || dwPrio >= EC_OS_NUM_PRIORITIES) {
        EC_LOGMSG(G_pLogParmsEcOs, EC_LOG_LEVEL_ERROR, "An invalid task priority was used %d \n", (int)dwPrio);
        return EC_NULL;
    }
    Task_Params oParams;
    Task_Params_init(&oParams);
    oParams.arg0 = (UArg)pvParams;
    oParams.arg1 = (UArg)pfThreadEntry;
    oParams.priority = (Int)dwPrio;
    oParams.stackSize = (SizeT)dwStackSize;
    Error_Block oErrorBlock;
    Error_init(&oErrorBlock);
    return Task_create(ThreadStub, &oParams, &oErrorBlock);
}

EC_T_VOID OsDeleteThreadHandle(EC_T_VOID* pvThreadObject)
{
    /* the kernel does not delete terminated tasks itself: an ended task is
     * deleted here like any other, or its record and stack would stay */
    Task_Handle hTask = (Task_Handle)pvThreadObject;
    Task_delete(&hTask);
}

EC_T_BOOL OsSetThreadAffinity(EC_T_VOID* pvThreadObject, EC_T_CPUSET CpuSet)
{
    EC_UNREFPARM(pvThreadObject);
    EC_UNREFPARM(CpuSet);
    return EC_TRUE;
}

EC_T_BOOL OsTerminateAppRequest(EC_T_VOID)
{
    return EC_FALSE;
}

/* ---- configuration files ------------------------------------------------------------ */

#ifdef EC_PLATFORM_FILE_SYSTEM
/* a platform with files (the host): the named file, read as it is */

EC_T_VOID* OsCfgFileOpen(const EC_T_CHAR* szCfgFileName)
{
    return PlatformFileOpen(szCfgFileName, "rb");
}

EC_T_INT OsCfgFileClose(EC_T_VOID* pvCfgFile)
{
    return PlatformFileClose(pvCfgFile);
}

EC_T_INT OsCfgFileRead(EC_T_VOID* pvCfgFile, EC_T_VOID* pvDst, EC_T_INT nLen)
{
    return PlatformFileRead(pvCfgFile, pvDst, nLen);
}

EC_T_INT OsCfgFileError(EC_T_VOID* pvCfgFile)
{
    return PlatformFileError(pvCfgFile);
}

EC_T_BOOL OsCfgFileEof(EC_T_VOID* pvCfgFile)
{
    return (PlatformFileEof(pvCfgFile) != 0) ? EC_TRUE : EC_FALSE;
}

#else
/* the board has no file system: a configuration comes from memory */

EC_T_VOID* OsCfgFileOpen(const EC_T_CHAR* szCfgFileName)
{
    EC_UNREFPARM(szCfgFileName);
    return EC_NULL;
}

EC_T_INT OsCfgFileClose(EC_T_VOID* pvCfgFile)
{
    EC_UNREFPARM(pvCfgFile);
    return 0;
}

EC_T_INT OsCfgFileRead(EC_T_VOID* pvCfgFile, EC_T_VOID* pvDst, EC_T_INT nLen)
{
    EC_UNREFPARM(pvCfgFile);
    EC_UNREFPARM(pvDst);
    EC_UNREFPARM(nLen);
    return 0;
}

EC_T_INT OsCfgFileError(EC_T_VOID* pvCfgFile)
{
    EC_UNREFPARM(pvCfgFile);
    return 0;
}

EC_T_BOOL OsCfgFileEof(EC_T_VOID* pvCfgFile)
{
    EC_UNREFPARM(pvCfgFile);
    return EC_TRUE;
}
#endif

/* ---- link driver lookup ------------------------------------------------------------- */

EC_PF_LLREGISTER OsGetLinkLayerRegFunc(const EC_T_CHAR* szDriverIdent)
{
    /* the PRU-ICSS driver is the only link driver */
    if (szDriverIdent != EC_NULL && strcmp(szDriverIdent, EC_LINK_PARMS_IDENT_ICSS) == 0) {
        return ztllRegisterICSS;
    }
    return EC_NULL;
}
