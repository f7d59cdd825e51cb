/*
 * The OS layer: the only place where the master stack touches the kernel.
 * Free functions over the SYS/BIOS kernel, the runtime and the board's UART:
 * initialisation, recursive locks, events, threads, the millisecond count,
 * the system time, the calibrated timestamp counter, the auxiliary cycle
 * clock, console printing, the default log sink and a few stubs.
 */
#ifndef EC_OS_H
#define EC_OS_H

#include <stdarg.h>

#include <atomic>

#include "EcType.h"
#include "EcLink.h"

/* ---- initialisation ------------------------------------------------------ */

#define EC_OS_PARMS_SIGNATURE ((EC_T_DWORD)0x5BA10000)
#define EC_OS_PARMS_SIZE      ((EC_T_DWORD)40) /* size of EC_T_OS_PARMS on the target */

typedef EC_T_DWORD (*EC_PF_SYSTIME)(EC_T_UINT64* pqwSystemTime);
typedef EC_T_DWORD (*EC_PF_OSPARMSCALLBACK)(EC_T_VOID);

typedef struct _EC_T_OS_PARMS
{
    EC_T_DWORD            dwSignature;         /* EC_OS_PARMS_SIGNATURE */
    EC_T_DWORD            dwSize;              /* bytes the caller filled, at least EC_OS_PARMS_SIZE */
    EC_T_LOG_PARMS*       pLogParms;           /* NULL keeps the current ones */
    EC_PF_SYSTIME         pfSystemTimeGet;     /* optional system-time source */
    EC_T_DWORD            dwSupportedFeatures; /* neither read nor changed here */
    EC_PF_OSPARMSCALLBACK pfSystemQueryMsecCount;     /* not used on this platform */
    EC_PF_OSPARMSCALLBACK pfHwTimerGetInputFrequency; /* not used on this platform */
    EC_PF_OSPARMSCALLBACK pfHwTimerModifyInitialCount; /* not used on this platform */
    EC_PF_OSPARMSCALLBACK pfHwTimerGetCurrentCount;   /* not used on this platform */
    EC_T_DWORD            dwReserved;          /* pads the record to its published size */
} EC_T_OS_PARMS;
EC_TARGET_SIZE_ASSERT(EC_T_OS_PARMS, 40);

EC_T_DWORD EcOsInit(EC_T_OS_PARMS* pOsParms);
EC_T_DWORD OsDeinit(EC_T_VOID);

extern EC_T_LOG_PARMS* G_pLogParmsEcOs;
extern std::atomic<EC_T_BOOL> G_bOsInit;

/* ---- locks ---------------------------------------------------------------- */

typedef enum _EC_T_OS_LOCK_TYPE
{
    eLockType_DEFAULT   = 1,
    eLockType_SPIN      = 2, /* blocks like the default type on this platform */
    eLockType_INTERFACE = 3, /* blocks like the default type on this platform */
    eLockType_BCppDummy = 0xFFFFFFFF
} EC_T_OS_LOCK_TYPE;

EC_T_VOID* OsCreateLock(EC_T_VOID);
EC_T_VOID* OsCreateLockTyped(EC_T_OS_LOCK_TYPE eLockType);
EC_T_VOID  OsDeleteLock(EC_T_VOID* pvLockHandle);
EC_T_VOID  OsLock(EC_T_VOID* pvLockHandle);
EC_T_VOID  OsUnlock(EC_T_VOID* pvLockHandle);

/* statistics: raised by every OsLock / OsUnlock on a handle; tasks run
 * concurrently, so they are relaxed atomics */
extern std::atomic<EC_T_DWORD> G_dwOsLockCounter;
extern std::atomic<EC_T_DWORD> G_dwOsUnLockCounter;

/* ---- events (event id 0 of a kernel event) ------------------------------ */

EC_T_VOID* EcOsCreateEvent(EC_T_VOID);
EC_T_VOID  OsDeleteEvent(EC_T_VOID* pvEvent);
EC_T_VOID  EcOsSetEvent(EC_T_VOID* pvEvent);
/* waits without time limit; dwTimeout is accepted and not applied */
EC_T_DWORD EcOsWaitForEvent(EC_T_VOID* pvEvent, EC_T_DWORD dwTimeout);

/* ---- threads ------------------------------------------------------------- */

#define EC_OS_NUM_PRIORITIES 16 /* kernel priorities as configured */

typedef EC_T_VOID (*EC_PF_THREADENTRY)(EC_T_VOID* pvParams);

EC_T_VOID* EcOsCreateThread(const EC_T_CHAR* szThreadName, EC_PF_THREADENTRY pfThreadEntry, EC_T_DWORD dwPrio,
                            EC_T_DWORD dwStackSize, EC_T_VOID* pvParams);
EC_T_VOID  OsDeleteThreadHandle(EC_T_VOID* pvThreadObject);
EC_T_BOOL  OsSetThreadAffinity(EC_T_VOID* pvThreadObject, EC_T_CPUSET CpuSet);
EC_T_BOOL  OsTerminateAppRequest(EC_T_VOID);

/* ---- time ---------------------------------------------------------------- */

EC_T_DWORD  OsQueryMsecCount(EC_T_VOID);
EC_T_VOID   OsMeasCalibrate(EC_T_UINT64 dwlFreqSet);
EC_T_DWORD  OsMeasGet100kHzFrequency(EC_T_VOID);
EC_T_UINT64 OsMeasGetCounterTicks(EC_T_VOID);
EC_T_DWORD  OsSystemTimeGet(EC_T_UINT64* pqwSystemTime);

/* ---- auxiliary cycle clock ------------------------------------------------ */

/* Handle of the application's DM timer (a Timer_Handle); NULL until the
 * application sets it, and the aux clock then runs on a kernel Clock. */
extern EC_T_VOID* g_auxClocksTimerHandle;

EC_T_DWORD OsAuxClkInit(EC_T_DWORD dwCpuIndex, EC_T_DWORD dwFrequencyHz, EC_T_VOID* pvOsEvent);
EC_T_DWORD OsAuxClkDeinit(EC_T_VOID);
/* Moves the timer form's cycle by nAdjustPermil thousandths of its period (positive: later), worked off in
 * steps of at most a thousandth of the period per period; 0x98110001 on the kernel-Clock form or before
 * OsAuxClkInit. */
EC_T_DWORD OsAuxClkAdjust(EC_T_INT nAdjustPermil);

/* ---- console and logging -------------------------------------------------- */

EC_T_INT   OsUartPutStringWithCR(const EC_T_CHAR* szString, EC_T_INT nMaxLength);
EC_T_INT   OsUartVprintf(const EC_T_CHAR* szFormat, va_list vaArgs);
EC_T_INT   SysBiosVprintf(const EC_T_CHAR* szFormat, va_list vaArgs);
EC_T_INT   SysBiosVprintf(const EC_T_CHAR* szFormat, ...);
EC_T_INT   SysBiosPrintf(const EC_T_CHAR* szFormat, ...);
EC_T_DWORD LogMsgOsPrintf(struct _EC_T_LOG_CONTEXT* pContext, EC_T_DWORD dwLogMsgSeverity, const EC_T_CHAR* szFormat,
                          ...);
EC_T_VOID  OsTrcMsg(const EC_T_CHAR* szFormat, ...);
EC_T_VOID  OsDbgAssertFunc(EC_T_BOOL bAssertCondition, const EC_T_CHAR* szFile, EC_T_DWORD dwLine);

#define OsDbgAssert(cond) OsDbgAssertFunc((EC_T_BOOL)((cond) ? EC_TRUE : EC_FALSE), __FILE__, (EC_T_DWORD)__LINE__)

/* ---- configuration files: stubs on the target, which has no file system (a
 * file never opens); a platform with files defines EC_PLATFORM_FILE_SYSTEM ---- */

EC_T_VOID* OsCfgFileOpen(const EC_T_CHAR* szCfgFileName);
EC_T_INT   OsCfgFileClose(EC_T_VOID* pvCfgFile);
EC_T_INT   OsCfgFileRead(EC_T_VOID* pvCfgFile, EC_T_VOID* pvDst, EC_T_INT nLen);
EC_T_INT   OsCfgFileError(EC_T_VOID* pvCfgFile);
EC_T_BOOL  OsCfgFileEof(EC_T_VOID* pvCfgFile);

/* ---- link driver lookup --------------------------------------------------- */

/* Registration function of the link driver with that identifier ("ICSS"
 * is the only one); NULL for any other identifier. */
EC_PF_LLREGISTER OsGetLinkLayerRegFunc(const EC_T_CHAR* szDriverIdent);

#endif /* EC_OS_H */
