/*
 * Link OS layer on the SYS/BIOS kernel: thin wrappers around the kernel's
 * events, tasks, clock and timestamp, the runtime heap and the UART. The
 * interrupt installation lives in LinkOsIrq.cpp.
 */
#include "LinkOsLayer.h"

#include <atomic>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ti/drv/uart/UART_stdio.h>
#include <ti/sysbios/knl/Clock.h>
#include <ti/sysbios/knl/Event.h>
#include <ti/sysbios/knl/Task.h>
#include <xdc/runtime/Error.h>
#include <xdc/runtime/Timestamp.h>

#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"

/* Timestamp-counter ticks per µs. Set by every context creation (always to the
 * same value) and read by delays on other threads, hence atomic. */
static std::atomic<EC_T_DWORD> G_dwTicksIn1Usec{0};

// Counts the terminator, so 254 characters remain. The buffer lies on the calling task's stack, so
// enlarging it needs more stack in each task that prints.
#define LINKOS_PRINTF_BUFSIZE 255

/* ---- context, memory ---------------------------------------------------- */

EC_T_DWORD LinkOsCreateContext(EC_T_LINK_PARMS* pLinkParms, EC_T_LINKOS_CONTEXT** ppContext)
{
    // On either failure return *ppContext stays unwritten, so callers must go by the result and
    // not by the pointer.
    if ((pLinkParms == EC_NULL) || (ppContext == EC_NULL))
    {
        return EC_E_INVALIDPARM;
    }
    EC_T_LINKOS_CONTEXT* pContext = new (std::nothrow) EC_T_LINKOS_CONTEXT;
    if (pContext == EC_NULL)
    {
        EC_LOGMSG(&pLinkParms->LogParms, EC_LOG_LEVEL_ERROR, "LinkOsCreateContext(): Can't create link OS context\n");
        return EC_E_NOMEMORY;
    }
    // Copied by value, so later logging through the context does not depend on pLinkParms staying
    // alive.
    pContext->LogParms = pLinkParms->LogParms;

    Types_FreqHz oFreq;
    Timestamp_getFreq(&oFreq);
    // The kernel reports the frequency as two 32-bit halves. The division drops fractions of a
    // tick: 1,000,000,000 Hz gives 1000 ticks per µs.
    const EC_T_UINT64 qwFreqHz = ((EC_T_UINT64)oFreq.hi << 32) | (EC_T_UINT64)oFreq.lo;
    G_dwTicksIn1Usec.store((EC_T_DWORD)(qwFreqHz / 1000000u), std::memory_order_relaxed);

    *ppContext = pContext;
    return EC_E_NOERROR;
}

EC_T_VOID LinkOsReleaseContext(EC_T_LINKOS_CONTEXT* pContext)
{
    delete pContext;
}

EC_T_PVOID LinkOsMapMemory(EC_T_LINKOS_CONTEXT* pContext, EC_T_DWORD dwSize, EC_T_UINT64 qwPhysAddr)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(dwSize);
    /* memory is mapped one to one */
    return (EC_T_PVOID)(uintptr_t)qwPhysAddr;
}

EC_T_VOID LinkOsUnmapMemory(EC_T_LINKOS_CONTEXT* pContext, EC_T_PVOID pvAddr, EC_T_DWORD dwLen)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(pvAddr);
    EC_UNREFPARM(dwLen);
}

EC_T_VOID LinkOsAllocDmaBuffer(EC_T_LINKOS_CONTEXT* pContext, EC_T_PVOID* ppvCached, EC_T_PVOID* ppvUncached,
                               EC_T_UINT64* pqwPhys, EC_T_DWORD dwSize)
{
    EC_UNREFPARM(pContext);
    EC_T_PVOID pvBlock = malloc(dwSize);
    *ppvCached = pvBlock;
    *ppvUncached = pvBlock;
    *pqwPhys = (EC_T_UINT64)(uintptr_t)pvBlock;
}

EC_T_VOID LinkOsFreeDmaBuffer(EC_T_LINKOS_CONTEXT* pContext, EC_T_PVOID pvCached, EC_T_PVOID pvUncached,
                              EC_T_UINT64 qwPhys, EC_T_DWORD dwSize)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(pvUncached);
    EC_UNREFPARM(qwPhys);
    EC_UNREFPARM(dwSize);
    // Cached and uncached address name the same heap block, so it is freed once, through pvCached.
    // A NULL from a failed allocation is accepted.
    free(pvCached);
}

/* ---- copy --------------------------------------------------------------- */

/* One access of the given width; the processor allows it unaligned */
template <typename T>
static inline EC_T_VOID CopyUnit(EC_T_BYTE*& pbyDst, const EC_T_BYTE*& pbySrc)
{
    // Going through a local with a fixed-size memcpy avoids dereferencing a misaligned or wrongly
    // typed pointer. Both pointers are references, so the caller's positions advance with each
    // unit.
    T value;
    memcpy(&value, pbySrc, sizeof(T));
    memcpy(pbyDst, &value, sizeof(T));
    pbyDst += sizeof(T);
    pbySrc += sizeof(T);
}

// Each stage leaves less than its own unit for the next. 47 bytes go as one burst of 32, then 8,
// 4, 2 and 1. The copy runs upward, so a destination that overlaps the source from above would
// read bytes already overwritten.
EC_T_VOID LinkOsMemcpyArm(EC_T_VOID* pvDst, const EC_T_VOID* pvSrc, EC_T_DWORD dwSize)
{
    EC_T_BYTE* pbyDst = static_cast<EC_T_BYTE*>(pvDst);
    const EC_T_BYTE* pbySrc = static_cast<const EC_T_BYTE*>(pvSrc);
    for (; dwSize >= 32; dwSize -= 32)
    {
        for (int i = 0; i < 8; ++i)
        {
            CopyUnit<EC_T_DWORD>(pbyDst, pbySrc);
        }
    }
    for (; dwSize > 7; dwSize -= 8)
    {
        CopyUnit<EC_T_DWORD>(pbyDst, pbySrc);
        CopyUnit<EC_T_DWORD>(pbyDst, pbySrc);
    }
    if (dwSize >= 4)
    {
        CopyUnit<EC_T_DWORD>(pbyDst, pbySrc);
        dwSize -= 4;
    }
    if (dwSize >= 2)
    {
        CopyUnit<EC_T_WORD>(pbyDst, pbySrc);
        dwSize -= 2;
    }
    if (dwSize != 0)
    {
        *pbyDst = *pbySrc;
    }
}

/* ---- events ------------------------------------------------------------- */

EC_T_PVOID LinkOsCreateEvent(EC_T_VOID)
{
    Event_Params oParams;
    Event_Params_init(&oParams);
    Error_Block oEb;
    // With an error block passed in, a failed creation comes back to this function instead of
    // ending the program.
    Error_init(&oEb);
    Event_Handle hEvent = Event_create(&oParams, &oEb);
    if (Error_check(&oEb) || (hEvent == EC_NULL))
    {
        return EC_NULL;
    }
    return hEvent;
}

EC_T_VOID LinkOsDeleteEvent(EC_T_PVOID pvEvent)
{
    // Event_delete clears only this local handle. The caller's pointer goes stale and must be
    // cleared there, as ReleaseInstallation does.
    Event_Handle hEvent = static_cast<Event_Handle>(pvEvent);
    Event_delete(&hEvent);
}

EC_T_DWORD LinkOsWaitForEvent(EC_T_PVOID pvEvent, EC_T_DWORD dwTimeout)
{
    // The wait consumes the event. Posts are not counted: two posts before a wait release it once,
    // so a waiter has to handle all work pending at that moment.
    const UInt uEvents = Event_pend(static_cast<Event_Handle>(pvEvent), Event_Id_NONE, Event_Id_00, dwTimeout);
    return (uEvents == 0) ? EC_E_TIMEOUT : EC_E_NOERROR;
}

EC_T_VOID LinkOsSetEvent(EC_T_PVOID pvEvent)
{
    Event_post(static_cast<Event_Handle>(pvEvent), Event_Id_00);
}

EC_T_VOID LinkOsResetEvent(EC_T_PVOID pvEvent)
{
    // A successful wait already clears the event. A post nobody has waited for yet stays pending
    // across this call.
    EC_UNREFPARM(pvEvent);
}

/* ---- threads ------------------------------------------------------------ */

static EC_T_VOID LinkOsThreadStub(UArg arg0, UArg arg1)
{
    // Argument order must match LinkOsCreateThread: entry first, parameter second. When the entry
    // returns, the task terminates, which is the state StopIstThread polls for.
    EC_PF_LINKOS_THREADENTRY pfEntry = reinterpret_cast<EC_PF_LINKOS_THREADENTRY>(arg0);
    pfEntry(reinterpret_cast<EC_T_VOID*>(arg1));
}

EC_T_PVOID LinkOsCreateThread(EC_T_LINKOS_CONTEXT* pContext, const EC_T_CHAR* szThreadName,
                              EC_PF_LINKOS_THREADENTRY pfThreadEntry, EC_T_DWORD dwPrio, EC_T_DWORD dwStackSize,
                              EC_T_VOID* pvParams)
{
    EC_UNREFPARM(pContext);
    Task_Params oParams;
    Task_Params_init(&oParams);
    oParams.priority = (Int)dwPrio;
    oParams.stackSize = dwStackSize;
    oParams.instance->name = const_cast<String>(szThreadName);
    oParams.arg0 = reinterpret_cast<UArg>(pfThreadEntry);
    oParams.arg1 = reinterpret_cast<UArg>(pvParams);
    Error_Block oEb;
    Error_init(&oEb);
    // A task of higher priority than the caller can run before this returns, so whatever pvParams
    // points to must be complete beforehand.
    Task_Handle hTask = Task_create(LinkOsThreadStub, &oParams, &oEb);
    if (Error_check(&oEb) || (hTask == EC_NULL))
    {
        return EC_NULL;
    }
    return hTask;
}

EC_T_VOID LinkOsDeleteThreadHandle(EC_T_PVOID pvThreadObject)
{
    /* ended or not, the task's record and stack go (the kernel keeps those of terminated tasks) */
    Task_Handle hTask = static_cast<Task_Handle>(pvThreadObject);
    Task_delete(&hTask);
}

/* ---- delays ------------------------------------------------------------- */

/* Kernel ticks for a number of milliseconds, at least one. 64-bit so that
 * long sleeps do not wrap into short ones. */
static UInt32 MsecToTicks(EC_T_DWORD dwMsec)
{
    // The tick period is in µs: 5 ms at a period of 1000 gives 5 ticks, at 10000 it gives 0 and is
    // raised to 1.
    EC_T_UINT64 qwTicks = ((EC_T_UINT64)dwMsec * 1000u) / Clock_tickPeriod;
    if (qwTicks == 0)
    {
        qwTicks = 1;
    }
    // Only a tick period below 1000 µs can exceed 32 bits here; the value is then capped instead
    // of truncated.
    return (qwTicks > 0xFFFFFFFFu) ? (UInt32)0xFFFFFFFFu : (UInt32)qwTicks;
}

EC_T_VOID NoOsSleep(EC_T_DWORD dwMsec)
{
    Task_sleep(MsecToTicks(dwMsec));
}

EC_T_VOID LinkOsSysDelay(EC_T_DWORD dwTimeUsec)
{
    // Taken before the sleep, so the loop below waits only for the remainder: 2500 µs sleeps 2 ms
    // and spins for what is left. Up to 1000 µs is spun entirely.
    const EC_T_UINT64 qwStart = OsMeasGetCounterTicks();
    if (dwTimeUsec > 1000)
    {
        /* sleep the whole milliseconds; the sleep counts toward the delay */
        NoOsSleep(dwTimeUsec / 1000);
    }
    // The factor is 0 until a context has been created, and the spin then ends at once. The
    // product needs 64 bits: at 1000 ticks per µs, 32 bits would overflow after about 4.29 s.
    const EC_T_UINT64 qwDelayTicks =
        (EC_T_UINT64)dwTimeUsec * G_dwTicksIn1Usec.load(std::memory_order_relaxed);
    while ((OsMeasGetCounterTicks() - qwStart) < qwDelayTicks)
    {
    }
}

/* ---- console ------------------------------------------------------------ */

EC_T_INT LinkOsUartVprintf(const EC_T_CHAR* szFormat, va_list vaArgs)
{
    EC_T_CHAR szBuf[LINKOS_PRINTF_BUFSIZE];
    const int nRes = vsnprintf(szBuf, sizeof(szBuf), szFormat, vaArgs);
    if (nRes < 0)
    {
        return nRes;
    }
    // vsnprintf returns the untruncated length, so the buffer is measured instead: a 300-character
    // text gives nRes 300 but nLen 254.
    const size_t nLen = strlen(szBuf);
    for (size_t i = 0; i < nLen; ++i)
    {
        UART_putc(szBuf[i]);
        if (szBuf[i] == '\n')
        {
            // Added carriage returns are not counted: "ab\n" sends four bytes and returns 3.
            UART_putc('\r');
        }
    }
    return (EC_T_INT)nLen;
}

EC_T_INT LinkOsVprintf(const EC_T_CHAR* szFormat, va_list vaArgs)
{
    return LinkOsUartVprintf(szFormat, vaArgs);
}

/* ---- nothing to do on this platform ------------------------------------- */

EC_T_VOID LinkOsPlatformInit(EC_T_VOID)
{
}

EC_T_VOID LinkOsDbgAssertFunc(EC_T_BOOL bAssertCondition, const EC_T_CHAR* szFile, EC_T_DWORD dwLine)
{
    // A failed condition is neither reported nor stops the caller; execution continues after the
    // assertion.
    EC_UNREFPARM(bAssertCondition);
    EC_UNREFPARM(szFile);
    EC_UNREFPARM(dwLine);
}

EC_T_VOID LinkOsInterruptDisable(EC_T_LINKOS_CONTEXT* pContext)
{
    EC_UNREFPARM(pContext);
}
