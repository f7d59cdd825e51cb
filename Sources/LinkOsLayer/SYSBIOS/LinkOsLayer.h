/*
 * Platform layer of the link drivers: log context, memory mapping, DMA
 * buffers, word-wise copy, kernel events and threads, interrupt installation
 * with an interrupt-service thread, delays and console output. Drivers use
 * this instead of the stack's OS layer.
 */
#ifndef LINK_OS_LAYER_H
#define LINK_OS_LAYER_H

#include <stdarg.h>

#include "EcLink.h"
#include "EcType.h"

/* Kernel ticks the installation waits for its interrupt-service thread to
 * start (and the removal for it to end) */
#define LINKOS_IST_START_TIMEOUT ((EC_T_DWORD)3000)

/* Per driver instance: a copy of the driver's log parameters */
typedef struct _EC_T_LINKOS_CONTEXT
{
    EC_T_LOG_PARMS LogParms;
} EC_T_LINKOS_CONTEXT;
EC_TARGET_SIZE_ASSERT(EC_T_LINKOS_CONTEXT, 16);

typedef enum _EC_T_INTSOURCE
{
    INTSOURCE_PCI      = 0,
    INTSOURCE_INTERNAL = 1,
    INTSOURCE_BCppDummy = 0x7FFFFFFF
} EC_T_INTSOURCE;

/* Driver callbacks of an interrupt; the result is ignored */
typedef EC_T_DWORD (*EC_T_PFLINKOSIRQFUNC)(EC_T_PVOID pvAdapter);
/* Work done in interrupt context */
typedef EC_T_VOID (*EC_T_PFLINKOSISRFUNC)(EC_T_PVOID pvAdapter, EC_T_PVOID pvContext);

/* Interrupt description, filled and owned by the driver */
typedef struct _EC_T_LINKOS_IRQ_PARM
{
    EC_T_PVOID           pvAdapter;       /* passed to every function below */
    EC_T_DWORD           dwSysIrq;        /* kernel interrupt number */
    EC_T_PFLINKOSIRQFUNC pfIrqOpen;       /* enables the device's interrupt; may be NULL */
    EC_T_PFLINKOSIRQFUNC pfIrqAckAll;     /* acknowledges its sources; may be NULL */
    EC_T_PFLINKOSIRQFUNC pfIrqClose;      /* disables the device's interrupt; may be NULL */
    EC_T_PFLINKOSIRQFUNC pfIstFunction;   /* work of the interrupt-service thread; may be NULL */
    EC_T_DWORD           dwIstPriority;
    EC_T_DWORD           dwIstStackSize;
    EC_T_PFLINKOSISRFUNC pfIsrFunction;   /* when set, no thread is started */
    EC_T_PVOID           pvIsrFuncCtxt;
    EC_T_PVOID           pvLOSALContext;  /* the layer's bookkeeping; NULL before installation */
    EC_T_DWORD           dwLosalHandle;   /* unused here */
    EC_T_INTSOURCE       eIntSource;
    EC_T_PVOID           pPciInfo;        /* unused here */
} EC_T_LINKOS_IRQ_PARM;

typedef EC_T_VOID (*EC_PF_LINKOS_THREADENTRY)(EC_T_VOID* pvParams);

/* ---- context, memory ---------------------------------------------------- */

EC_T_DWORD LinkOsCreateContext(EC_T_LINK_PARMS* pLinkParms, EC_T_LINKOS_CONTEXT** ppContext);
EC_T_VOID  LinkOsReleaseContext(EC_T_LINKOS_CONTEXT* pContext);

EC_T_PVOID LinkOsMapMemory(EC_T_LINKOS_CONTEXT* pContext, EC_T_DWORD dwSize, EC_T_UINT64 qwPhysAddr);
EC_T_VOID  LinkOsUnmapMemory(EC_T_LINKOS_CONTEXT* pContext, EC_T_PVOID pvAddr, EC_T_DWORD dwLen);

/* All three outputs are the block's address; NULL when the heap is exhausted */
EC_T_VOID LinkOsAllocDmaBuffer(EC_T_LINKOS_CONTEXT* pContext, EC_T_PVOID* ppvCached, EC_T_PVOID* ppvUncached,
                               EC_T_UINT64* pqwPhys, EC_T_DWORD dwSize);
EC_T_VOID LinkOsFreeDmaBuffer(EC_T_LINKOS_CONTEXT* pContext, EC_T_PVOID pvCached, EC_T_PVOID pvUncached,
                              EC_T_UINT64 qwPhys, EC_T_DWORD dwSize);

/* Copies in 32-bit words (32-byte bursts); neither side needs to be aligned */
EC_T_VOID LinkOsMemcpyArm(EC_T_VOID* pvDst, const EC_T_VOID* pvSrc, EC_T_DWORD dwSize);

/* ---- events, threads ---------------------------------------------------- */

EC_T_PVOID LinkOsCreateEvent(EC_T_VOID);
EC_T_VOID  LinkOsDeleteEvent(EC_T_PVOID pvEvent);
/* 0 when posted, EC_E_TIMEOUT when dwTimeout kernel ticks passed first */
EC_T_DWORD LinkOsWaitForEvent(EC_T_PVOID pvEvent, EC_T_DWORD dwTimeout);
EC_T_VOID  LinkOsSetEvent(EC_T_PVOID pvEvent);
EC_T_VOID  LinkOsResetEvent(EC_T_PVOID pvEvent);

EC_T_PVOID LinkOsCreateThread(EC_T_LINKOS_CONTEXT* pContext, const EC_T_CHAR* szThreadName,
                              EC_PF_LINKOS_THREADENTRY pfThreadEntry, EC_T_DWORD dwPrio, EC_T_DWORD dwStackSize,
                              EC_T_VOID* pvParams);
EC_T_VOID  LinkOsDeleteThreadHandle(EC_T_PVOID pvThreadObject);

/* ---- interrupts --------------------------------------------------------- */

/* Installs the interrupt of pIrqParm: the handler acknowledges in interrupt
 * context and wakes the interrupt-service thread (unless pfIsrFunction is set).
 * FALSE on failure, with nothing left allocated and pvLOSALContext NULL
 * (unless a service thread does not end: what it may still use is kept).
 * Installing again with the same description first removes the earlier
 * installation and reuses its bookkeeping record. No wait happens with
 * interrupts disabled. */
EC_T_BOOL LinkOsInterruptInitialize(EC_T_LINKOS_CONTEXT* pContext, EC_T_LINKOS_IRQ_PARM* pIrqParm);

/* Removes what LinkOsInterruptInitialize installed: disables the device's
 * interrupt, removes the handler, ends the thread, frees events and record.
 * FALSE when the thread did not end in time; its resources are then kept,
 * since it may still use them. */
EC_T_BOOL LinkOsInterruptDeinitialize(EC_T_LINKOS_CONTEXT* pContext, EC_T_LINKOS_IRQ_PARM* pIrqParm);

EC_T_VOID LinkOsInterruptDisable(EC_T_LINKOS_CONTEXT* pContext);

/* ---- delays, console, misc ---------------------------------------------- */

EC_T_VOID LinkOsSysDelay(EC_T_DWORD dwTimeUsec);
EC_T_VOID NoOsSleep(EC_T_DWORD dwMsec);

/* Formats (at most 254 characters) and writes to the UART, each line feed as
 * line feed + carriage return; returns the number of characters formatted */
EC_T_INT LinkOsVprintf(const EC_T_CHAR* szFormat, va_list vaArgs);
EC_T_INT LinkOsUartVprintf(const EC_T_CHAR* szFormat, va_list vaArgs);

EC_T_VOID LinkOsPlatformInit(EC_T_VOID);
EC_T_VOID LinkOsDbgAssertFunc(EC_T_BOOL bAssertCondition, const EC_T_CHAR* szFile, EC_T_DWORD dwLine);

#endif /* LINK_OS_LAYER_H */
