/*
 * The PRU port's link state as the driver asks for it: inline, as every send
 * asks, so that while no link event waits it costs one register read.
 */
#ifndef ICSS_LINK_STATUS_H
#define ICSS_LINK_STATUS_H

#include "IcssHw.h"
#include "IcssInternal.h"

/* the PRU's link event in the interrupt controller's status word 1: system event 41 or 53 */
#define ICSS_INTC_SECR1 0x284
static inline EC_T_DWORD ICSS_LinkEventBit(const ICSS_ADAPTER_INTERNAL* pAdapter)
{
    return pAdapter->dwPruNum == 0 ? (1u << 9) : (1u << 21);
}

/* the link as the MDIO block last reported it */
static inline EC_T_BOOL ICSS_UpdatePortLinkStatus(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    if ((IcssRd32(pAdapter->pPruss->interruptController.dwVirt + ICSS_INTC_SECR1) & ICSS_LinkEventBit(pAdapter)) == 0) {
        return pAdapter->bLink; /* ICSS_PRUSS_MDIO_GetLinkStatus */
    }
    return ICSS_TakeLinkEvent(pAdapter);
}

#endif /* ICSS_LINK_STATUS_H */
