/*
 * Interrupt installation of the link OS layer: the handler runs the driver's
 * short acknowledge work in interrupt context and wakes an interrupt-service
 * thread that does the rest.
 *
 * Nothing here waits with interrupts disabled (the kernel tick is an
 * interrupt, so a timed wait there would never time out), and every failure
 * and every removal frees what was created. Resources the service thread may
 * still touch are only freed once the thread has ended.
 */
#include "LinkOsLayer.h"

#include <atomic>
#include <new>

#include <ti/osal/HwiP.h>
#include <ti/sysbios/knl/Task.h>

#include "EcError.h"
#include "EcLog.h"

/* Bookkeeping of one installed interrupt. bStopThread and bThreadIsRunning
 * are shared between the installing task and the service thread: atomic.
 * pvHwi keeps the kernel handler so that it can be removed again. */
typedef struct _T_LOSAL_CEOSALIRQ
{
    EC_T_PVOID             pvIrqEvent = EC_NULL;    /* posted by the handler */
    EC_T_PVOID             pvIstThread = EC_NULL;
    EC_T_PVOID             pvStartEvent = EC_NULL;  /* the thread reports that it runs */
    std::atomic<EC_T_BOOL> bStopThread{EC_FALSE};
    std::atomic<EC_T_BOOL> bThreadIsRunning{EC_FALSE};
    HwiP_Handle            pvHwi = EC_NULL;
} T_LOSAL_CEOSALIRQ, *PT_LOSAL_CEOSALIRQ;

#define LINKOS_HWI_TRIGGER_SENSITIVITY 2u

static const EC_T_LOG_PARMS* LogParmsOf(const EC_T_LINKOS_CONTEXT* pContext)
{
    return (pContext != EC_NULL) ? &pContext->LogParms : EC_NULL;
}

static EC_T_VOID CallIrqFunc(EC_T_PFLINKOSIRQFUNC pfFunc, const EC_T_LINKOS_IRQ_PARM* pIrqParm)
{
    if (pfFunc != EC_NULL)
    {
        (void)pfFunc(pIrqParm->pvAdapter);
    }
}

/* Interrupt context */
static EC_T_VOID LinkOsIsr(uintptr_t arg)
{
    EC_T_LINKOS_IRQ_PARM* pIrqParm = reinterpret_cast<EC_T_LINKOS_IRQ_PARM*>(arg);
    PT_LOSAL_CEOSALIRQ pIrq = static_cast<PT_LOSAL_CEOSALIRQ>(pIrqParm->pvLOSALContext);
    if (pIrq == EC_NULL)
    {
        return;
    }
    CallIrqFunc(pIrqParm->pfIrqClose, pIrqParm);
    CallIrqFunc(pIrqParm->pfIrqAckAll, pIrqParm);
    if (pIrqParm->pfIsrFunction != EC_NULL)
    {
        pIrqParm->pfIsrFunction(pIrqParm->pvAdapter, pIrqParm->pvIsrFuncCtxt);
    }
    LinkOsSetEvent(pIrq->pvIrqEvent);
}

static EC_T_VOID tLinkOsIst(EC_T_VOID* pvParams)
{
    EC_T_LINKOS_IRQ_PARM* pIrqParm = static_cast<EC_T_LINKOS_IRQ_PARM*>(pvParams);
    if ((pIrqParm == EC_NULL) || (pIrqParm->pvLOSALContext == EC_NULL))
    {
        return;
    }
    PT_LOSAL_CEOSALIRQ pIrq = static_cast<PT_LOSAL_CEOSALIRQ>(pIrqParm->pvLOSALContext);
    pIrq->bThreadIsRunning.store(EC_TRUE);
    LinkOsSetEvent(pIrq->pvStartEvent);
    for (;;)
    {
        if ((LinkOsWaitForEvent(pIrq->pvIrqEvent, EC_WAITINFINITE) != EC_E_NOERROR) || pIrq->bStopThread.load())
        {
            break;
        }
        CallIrqFunc(pIrqParm->pfIrqOpen, pIrqParm);
        CallIrqFunc(pIrqParm->pfIstFunction, pIrqParm);
    }
    pIrq->bThreadIsRunning.store(EC_FALSE);
    /* exit notice for the removal, which still waits for the kernel's word */
    LinkOsSetEvent(pIrq->pvStartEvent);
}

#define LINKOS_IST_END_YIELDS 10000u

/* Asks the service thread to end and waits, bounded, until the kernel reports
 * it ended; only then may its task, events and record go. The thread's exit
 * notice usually ends the wait without any time passing; the last few
 * instructions of the thread are awaited by yielding, and by sleeping when
 * the thread has a lower priority than the caller. */
static EC_T_BOOL StopIstThread(PT_LOSAL_CEOSALIRQ pIrq)
{
    Task_Handle hTask = static_cast<Task_Handle>(pIrq->pvIstThread);
    pIrq->bStopThread.store(EC_TRUE);
    LinkOsSetEvent(pIrq->pvIrqEvent);
    (void)LinkOsWaitForEvent(pIrq->pvStartEvent, LINKOS_IST_START_TIMEOUT);
    for (EC_T_DWORD dwYields = 0; (dwYields < LINKOS_IST_END_YIELDS) && (Task_getMode(hTask) != Task_Mode_TERMINATED);
         ++dwYields)
    {
        Task_yield();
    }
    for (EC_T_DWORD dwWaited = 0; Task_getMode(hTask) != Task_Mode_TERMINATED; ++dwWaited)
    {
        if (dwWaited >= LINKOS_IST_START_TIMEOUT)
        {
            return EC_FALSE;
        }
        Task_sleep(1);
    }
    Task_delete(&hTask);
    pIrq->pvIstThread = EC_NULL;
    return EC_TRUE;
}

/* Undoes an installation and leaves the record empty for reuse. FALSE, with
 * the thread's events kept, when the thread does not end. */
static EC_T_BOOL ReleaseInstallation(const EC_T_LINKOS_CONTEXT* pContext, PT_LOSAL_CEOSALIRQ pIrq)
{
    if (pIrq->pvHwi != EC_NULL)
    {
        /* with interrupts disabled no handler is half-way through its run */
        const uintptr_t key = HwiP_disable();
        (void)HwiP_delete(pIrq->pvHwi);
        HwiP_restore(key);
        pIrq->pvHwi = EC_NULL;
    }
    if ((pIrq->pvIstThread != EC_NULL) && !StopIstThread(pIrq))
    {
        EC_LOGMSG(LogParmsOf(pContext), EC_LOG_LEVEL_ERROR,
                  "LinkOsInterrupt: interrupt service thread does not end\n");
        return EC_FALSE;
    }
    if (pIrq->pvIrqEvent != EC_NULL)
    {
        LinkOsDeleteEvent(pIrq->pvIrqEvent);
        pIrq->pvIrqEvent = EC_NULL;
    }
    if (pIrq->pvStartEvent != EC_NULL)
    {
        LinkOsDeleteEvent(pIrq->pvStartEvent);
        pIrq->pvStartEvent = EC_NULL;
    }
    return EC_TRUE;
}

/* Frees the record once nothing uses it any more */
static EC_T_VOID ReleaseRecord(const EC_T_LINKOS_CONTEXT* pContext, EC_T_LINKOS_IRQ_PARM* pIrqParm)
{
    PT_LOSAL_CEOSALIRQ pIrq = static_cast<PT_LOSAL_CEOSALIRQ>(pIrqParm->pvLOSALContext);
    if (ReleaseInstallation(pContext, pIrq))
    {
        pIrqParm->pvLOSALContext = EC_NULL;
        delete pIrq;
    }
}

static EC_T_BOOL InstallHandlerAndThread(const EC_T_LINKOS_CONTEXT* pContext, EC_T_LINKOS_IRQ_PARM* pIrqParm,
                                         PT_LOSAL_CEOSALIRQ pIrq)
{
    pIrq->pvIrqEvent = LinkOsCreateEvent();
    pIrq->pvStartEvent = LinkOsCreateEvent();
    if ((pIrq->pvIrqEvent == EC_NULL) || (pIrq->pvStartEvent == EC_NULL))
    {
        return EC_FALSE;
    }
    pIrq->bStopThread.store(EC_FALSE);
    pIrq->bThreadIsRunning.store(EC_FALSE);

    /* the bookkeeping is complete before the handler can run */
    HwiP_Params oHwiParams;
    HwiP_Params_init(&oHwiParams);
    oHwiParams.arg = reinterpret_cast<uintptr_t>(pIrqParm);
    oHwiParams.triggerSensitivity = LINKOS_HWI_TRIGGER_SENSITIVITY;
    pIrq->pvHwi = HwiP_create((int32_t)pIrqParm->dwSysIrq, LinkOsIsr, &oHwiParams);
    if (pIrq->pvHwi == EC_NULL)
    {
        EC_LOGMSG(LogParmsOf(pContext), EC_LOG_LEVEL_ERROR, "LinkOsInterruptInitialize: Error connecting interrupt handler");
        return EC_FALSE;
    }

    if (pIrqParm->pfIsrFunction == EC_NULL)
    {
        pIrq->pvIstThread = LinkOsCreateThread(const_cast<EC_T_LINKOS_CONTEXT*>(pContext), "tLOsaL_IST", tLinkOsIst,
                                               pIrqParm->dwIstPriority, pIrqParm->dwIstStackSize, pIrqParm);
        if (pIrq->pvIstThread == EC_NULL)
        {
            return EC_FALSE;
        }
        if (LinkOsWaitForEvent(pIrq->pvStartEvent, LINKOS_IST_START_TIMEOUT) != EC_E_NOERROR)
        {
            EC_LOGMSG(LogParmsOf(pContext), EC_LOG_LEVEL_ERROR, "LinkOsInterruptInitialize(): Cannot Initialize interrupt\n");
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

EC_T_BOOL LinkOsInterruptInitialize(EC_T_LINKOS_CONTEXT* pContext, EC_T_LINKOS_IRQ_PARM* pIrqParm)
{
    if (pIrqParm == EC_NULL)
    {
        return EC_FALSE;
    }
    PT_LOSAL_CEOSALIRQ pIrq = static_cast<PT_LOSAL_CEOSALIRQ>(pIrqParm->pvLOSALContext);
    if (pIrq == EC_NULL)
    {
        pIrq = new (std::nothrow) T_LOSAL_CEOSALIRQ;
        if (pIrq == EC_NULL)
        {
            return EC_FALSE;
        }
        pIrqParm->pvLOSALContext = pIrq;
    }
    else if (!ReleaseInstallation(pContext, pIrq))
    {
        /* the earlier service thread still runs on this record */
        return EC_FALSE;
    }

    /* quiet the device; short, so done with interrupts disabled */
    const uintptr_t key = HwiP_disable();
    CallIrqFunc(pIrqParm->pfIrqClose, pIrqParm);
    CallIrqFunc(pIrqParm->pfIrqAckAll, pIrqParm);
    HwiP_restore(key);

    if (!InstallHandlerAndThread(pContext, pIrqParm, pIrq))
    {
        ReleaseRecord(pContext, pIrqParm);
        return EC_FALSE;
    }
    CallIrqFunc(pIrqParm->pfIrqOpen, pIrqParm);
    return EC_TRUE;
}

EC_T_BOOL LinkOsInterruptDeinitialize(EC_T_LINKOS_CONTEXT* pContext, EC_T_LINKOS_IRQ_PARM* pIrqParm)
{
    if ((pIrqParm == EC_NULL) || (pIrqParm->pvLOSALContext == EC_NULL))
    {
        return EC_TRUE;
    }
    CallIrqFunc(pIrqParm->pfIrqClose, pIrqParm);
    ReleaseRecord(pContext, pIrqParm);
    return (pIrqParm->pvLOSALContext == EC_NULL) ? EC_TRUE : EC_FALSE;
}
