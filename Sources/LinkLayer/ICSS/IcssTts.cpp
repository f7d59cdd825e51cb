/*
 * Time-triggered send: the firmware sends the cyclic frames at a fixed time
 * in each cycle and raises an interrupt at the start of each cycle, which
 * calls the application's cycle callback.
 */
#include "EcLog.h"
#include "IcssHw.h"
#include "IcssInternal.h"

namespace {

// Byte offsets into the settings block in the PRU's data memory. The firmware uses the same
// layout, so it cannot be changed on this side alone.
const EC_T_DWORD kTtsCycleStart = 0;   /* 64-bit */
const EC_T_DWORD kTtsCyclePeriod = 8;
const EC_T_DWORD kTtsConfigTime = 12;
const EC_T_DWORD kTtsStatus = 16;
const EC_T_DWORD kTtsMissedCycles = 20;
const EC_T_DWORD kTtsPrevTxSof = 24;   /* 64-bit */
const EC_T_DWORD kTtsCycTxSof = 32;    /* 64-bit */
const EC_T_DWORD kTtsIstStackSize = 8192;
const EC_T_DWORD kIntcSecr0 = 0x280;
const EC_T_DWORD kScmMmrLock2 = 0x544;
const EC_T_DWORD kScmCrossbarBase = 0xA48;
const EC_T_DWORD kMmrUnlock2 = 0xF757FDC0;
const EC_T_DWORD kMmrLock2 = 0xFDF45530;

// Writes the low word and then the high word as two separate accesses, so the firmware could see
// half of a new value. ICSS_FIRMWARE_ConfigureTTS therefore sets the enabling status bits after
// the 64-bit fields.
EC_T_VOID Wr64(EC_T_DWORD dwAddr, EC_T_UINT64 qwVal)
{
    IcssWr32(dwAddr, (EC_T_DWORD)qwVal);
    IcssWr32(dwAddr + 4, (EC_T_DWORD)(qwVal >> 32));
}

EC_T_DWORD ICSS_MPU_GetGicIrqFromMpuLine(EC_T_DWORD dwMpuLine) { return dwMpuLine + 32; }

// Routes the PRU's interrupt to an MPU line. The crossbar registers accept writes between the
// unlock and lock values, so the field update must stay between them.
EC_T_VOID ICSS_MPU_ConfigureCrossbarIrq_am57xx(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const ICSS_PRU_CONFIGURATION* pPru = pAdapter->pPru;
    const EC_T_DWORD dwScm = pAdapter->platform.mpuScm.dwVirt;
    EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_VERBOSE, "ICSS_FIRMWARE_ConfigureTTSIrq: Configuring IRQ crossbar\n");
    IcssWr32(dwScm + kScmMmrLock2, kMmrUnlock2);
    // Two instances share a 32-bit register: 1 and 2 use offset 0, 3 and 4 use offset 4. An odd
    // line number selects the upper half. Instances count from 1, and instance and line must
    // belong together or the wrong half is changed.
    IcssSetField32(dwScm + kScmCrossbarBase + 4 * ((pPru->dwTtsIrqCrossbarInstance - 1) / 2), 0xFF,
                   16 * (pPru->dwTtsMpuIrqLine % 2), pPru->dwTtsIrqCrossbarInput);
    IcssWr32(dwScm + kScmMmrLock2, kMmrLock2);
}

// Fills in the interrupt description, routes the line on AM57 and then registers it, so the route
// is in place when the handler goes live. A failure is logged and leaves bTtsIrqInstalled
// unchanged; the caller is not told. The description lives in the adapter because
// ICSS_FIRMWARE_RemoveTTSIrq needs it again.
EC_T_VOID ICSS_FIRMWARE_ConfigureTTSIrq(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_LOG_PARMS* pLog = IcssLogParms(pAdapter);
    EC_T_LINKOS_IRQ_PARM* pIrq = &pAdapter->ttsIrq;
    const EC_T_BOOL bAm57 = pAdapter->eBoardType == EcLinkIcssBoard_am572x || pAdapter->eBoardType == EcLinkIcssBoard_am571x;

    pIrq->pvAdapter = pAdapter;
    pIrq->dwSysIrq = bAm57 ? ICSS_MPU_GetGicIrqFromMpuLine(pAdapter->pPru->dwTtsMpuIrqLine)
                   : (pAdapter->eBoardType == EcLinkIcssBoard_am3359 ? pAdapter->pPru->dwTtsMpuIrqLine : 0);
    pIrq->pfIrqOpen = EC_NULL;
    pIrq->pfIrqClose = EC_NULL;
    pIrq->pfIstFunction = EC_NULL;
    pIrq->pfIsrFunction = EC_NULL;
    pIrq->pvIsrFuncCtxt = EC_NULL;
    pIrq->pvLOSALContext = EC_NULL;
    pIrq->pfIrqAckAll = TxTtsIsr;
    pIrq->dwIstPriority = pAdapter->oInitParms.linkParms.dwIstPriority;
    pIrq->dwIstStackSize = kTtsIstStackSize;
    pIrq->eIntSource = INTSOURCE_INTERNAL;
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_FIRMWARE_ConfigureTTSIrq: dwTtsMpuIrqLine=%d, dwTxGicIntNum=%d\n",
              (int)pAdapter->pPru->dwTtsMpuIrqLine, (int)pIrq->dwSysIrq);
    if (bAm57) {
        ICSS_MPU_ConfigureCrossbarIrq_am57xx(pAdapter);
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE,
              "ICSS_FIRMWARE_ConfigureTTSIrq: calling LinkOsInterruptInitialize, dwIstPriority=%d, dwSysIrq=%d\n",
              (int)pIrq->dwIstPriority, (int)pIrq->dwSysIrq);
    if (LinkOsInterruptInitialize(pAdapter->pvLinkOsContext, pIrq)) {
        pAdapter->bTtsIrqInstalled = EC_TRUE;
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_FIRMWARE_ConfigureTTSIrq: succeeded. exited\n");
    } else {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ICSS_FIRMWARE_ConfigureTTSIrq(): Cannot Initialize interrupt. exited\n");
    }
}

// The am3359 counter has 32 bits and is widened with zeros, while the AM57 one is joined from two
// words. Other board types yield 0.
EC_T_UINT64 ICSS_ReadIepCounter(const ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwIep = pAdapter->pPruss->iep.dwVirt;
    if (pAdapter->eBoardType == EcLinkIcssBoard_am3359) {
        return IcssRd32(dwIep + 0x0C);
    }
    if (pAdapter->eBoardType == EcLinkIcssBoard_am572x || pAdapter->eBoardType == EcLinkIcssBoard_am571x) {
        const EC_T_DWORD dwLow = IcssRd32(dwIep + 0x10);
        return ((EC_T_UINT64)IcssRd32(dwIep + 0x14) << 32) | dwLow;
    }
    return 0;
}

} // namespace

// Writes the send timing to the firmware. Values of bTts other than 0 and 1 leave the settings
// untouched. The interrupt is installed first, so a handler is there when the first cycle starts.
EC_T_VOID ICSS_FIRMWARE_ConfigureTTS(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_LOG_PARMS* pLog = IcssLogParms(pAdapter);
    const EC_T_DWORD dwTts = pAdapter->pPru->dram.dwVirt + ICSS_DRAM_TTS_SETTINGS;
    const EC_T_BOOL bTts = pAdapter->oInitParms.bTts;

    if (bTts == 0) {
        IcssWr32(dwTts + kTtsStatus, IcssRd32(dwTts + kTtsStatus) | ~(EC_T_DWORD)0x9);
        Wr64(dwTts + kTtsCycleStart, 0);
        IcssWr32(dwTts + kTtsCyclePeriod, 0);
        IcssWr32(dwTts + kTtsConfigTime, 0);
        return;
    }
    if (bTts != 1) {
        return;
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_FIRMWARE_ConfigureTTS: TTS flag is enabled\n");
    ICSS_FIRMWARE_ConfigureTTSIrq(pAdapter);
    // Zeroing the status first keeps the firmware from working with old flags while the fields
    // below change.
    IcssWr32(dwTts + kTtsStatus, 0);
    IcssWr32(dwTts + kTtsMissedCycles, 0);
    Wr64(dwTts + kTtsCycTxSof, 0);
    Wr64(dwTts + kTtsPrevTxSof, 0);
    const EC_T_UINT64 qwCounter = ICSS_ReadIepCounter(pAdapter);
    const EC_T_DWORD dwCycleNs = pAdapter->oInitParms.dwTtsCycleTimeUsec * 1000;
    // The first cycle starts one period from now. With a 1000 us cycle and a counter at 5000000,
    // the start is 6000000. The product is 32 bits wide, so cycle times must stay below about 4.29
    // seconds.
    Wr64(dwTts + kTtsCycleStart, qwCounter + dwCycleNs);
    IcssWr32(dwTts + kTtsCyclePeriod, dwCycleNs);
    IcssWr32(dwTts + kTtsConfigTime, pAdapter->oInitParms.dwTtsSendTimeUsec * 1000);
    // Written last, since these bits (0, 3 and 4) put the finished settings into effect.
    IcssSetBits32(dwTts + kTtsStatus, 0x19);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_FIRMWARE_ConfigureTTS: exited\n");
}

// Can be called repeatedly: without an installed interrupt it reports success. If the removal
// fails, the flag stays set, so a later call tries again.
EC_T_BOOL ICSS_FIRMWARE_RemoveTTSIrq(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    if (!pAdapter->bTtsIrqInstalled) {
        return EC_TRUE;
    }
    if (!LinkOsInterruptDeinitialize(pAdapter->pvLinkOsContext, &pAdapter->ttsIrq)) {
        return EC_FALSE;
    }
    pAdapter->bTtsIrqInstalled = EC_FALSE;
    return EC_TRUE;
}

// Handles the two events of this port: bits 24 and 22 for PRU 0, bits 25 and 23 for PRU 1. The
// other port's bits are left for its own handler call.
EC_T_DWORD TxTtsIsr(EC_T_PVOID pvAdapter)
{
    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)pvAdapter;
    if (pAdapter == EC_NULL) {
        return 0;
    }
    const EC_T_DWORD dwSecr0 = pAdapter->pPruss->interruptController.dwVirt + kIntcSecr0;
    const EC_T_DWORD dwCycleStart = 1u << (24 + pAdapter->dwPruNum);
    const EC_T_DWORD dwOther = 1u << (22 + pAdapter->dwPruNum);
    /* SECR0 is write-1-to-clear: acknowledge only this port's events */
    if ((IcssRd32(dwSecr0) & dwCycleStart) != 0) {
        const EC_T_LINK_ICSS_TTS_CALLBACK pfnStartCycle = pAdapter->oInitParms.pfnTtsStartCycle;
        // The callback runs inside this handler and before the acknowledge, so it should be short.
        // Without a callback the event is still acknowledged.
        if (pfnStartCycle != EC_NULL) {
            pfnStartCycle(pAdapter->oInitParms.pvTtsStartCycleContext);
        }
        IcssWr32(dwSecr0, dwCycleStart);
    }
    // The status is read again, so an event that arrived during the callback is handled in the
    // same call.
    if ((IcssRd32(dwSecr0) & dwOther) != 0) {
        IcssWr32(dwSecr0, dwOther);
    }
    return 0;
}
