/*
 * The board's port table (IcssPortTable.h): one entry per port, under a lock
 * word, since instances open and close their ports from their own tasks.
 */
#include "IcssPortTable.h"

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcLog.h"

namespace {

struct PortEntry
{
    EC_T_BOOL  bOpen;
    EC_T_BOOL  bMaster;
    EC_T_BOOL  bPrussStarted; /* master port: its PRU-ICSS start-up is done */
    EC_T_DWORD dwL3Phys;      /* the on-chip RAM its rings lie in */
    EC_T_DWORD dwL3Size;
};

volatile EC_T_BOOL s_bLock = EC_FALSE;
PortEntry s_aPorts[4];

EC_T_DWORD PortOf(EC_T_DWORD dwPruss, EC_T_DWORD dwPru) { return 2 * dwPruss + dwPru; }

/* the same PRU's rings in on-chip RAM that overlaps */
EC_T_BOOL SameFrameMemory(const PortEntry& oEntry, EC_T_DWORD dwPort, const ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const ICSS_IO_ADDRESS& oL3 = pAdapter->pPruss->l3ocmc;
    return dwPort % 2 == pAdapter->dwPruNum && oEntry.dwL3Phys < oL3.dwPhys + oL3.dwSize
           && oL3.dwPhys < oEntry.dwL3Phys + oEntry.dwL3Size;
}

/* with the lock held: the open port that refuses this open and the code; EC_E_NOERROR when none does */
EC_T_DWORD CheckPort(const ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD* pdwOther)
{
    for (EC_T_DWORD dwPort = 0; dwPort < 4; dwPort++) {
        *pdwOther = dwPort;
        if (s_aPorts[dwPort].bOpen && (pAdapter->pPru->bMaster || SameFrameMemory(s_aPorts[dwPort], dwPort, pAdapter))) {
            return EC_E_BUSY;
        }
    }
    if (pAdapter->pPru->bMaster) {
        return EC_E_NOERROR;
    }
    *pdwOther = PortOf(pAdapter->dwPrussNum, 1 - pAdapter->dwPruNum);
    const PortEntry& oMaster = s_aPorts[*pdwOther];
    return (oMaster.bOpen && oMaster.bMaster && oMaster.bPrussStarted) ? EC_E_NOERROR : EC_E_INVALIDSTATE;
}

} // namespace

EC_T_DWORD ICSS_ClaimPort(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwPort = PortOf(pAdapter->dwPrussNum, pAdapter->dwPruNum);
    EC_T_DWORD dwOther = 0;
    EcWordLock(&s_bLock);
    const EC_T_DWORD dwRes = CheckPort(pAdapter, &dwOther);
    if (dwRes == EC_E_NOERROR) {
        const PortEntry oEntry = {EC_TRUE, pAdapter->pPru->bMaster ? EC_TRUE : EC_FALSE, EC_FALSE,
                                  pAdapter->pPruss->l3ocmc.dwPhys, pAdapter->pPruss->l3ocmc.dwSize};
        s_aPorts[dwPort] = oEntry;
        pAdapter->bPortClaimed = EC_TRUE;
    }
    EcWordUnlock(&s_bLock);
    if (dwRes == EC_E_BUSY) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR,
                  pAdapter->pPru->bMaster
                      ? "EcLinkOpen(): port %u refused: its PRU-ICSS start-up clears memory in use by running port %u!\n"
                      : "EcLinkOpen(): port %u refused: its frame memory is in use by running port %u!\n",
                  (unsigned)dwPort + 1, (unsigned)dwOther + 1);
    } else if (dwRes == EC_E_INVALIDSTATE) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR,
                  "EcLinkOpen(): port %u refused: open the master port of its PRU-ICSS first (port %u)!\n",
                  (unsigned)dwPort + 1, (unsigned)dwOther + 1);
    }
    return dwRes;
}

EC_T_VOID ICSS_PrussStarted(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    EcWordLock(&s_bLock);
    s_aPorts[PortOf(pAdapter->dwPrussNum, pAdapter->dwPruNum)].bPrussStarted = EC_TRUE;
    EcWordUnlock(&s_bLock);
}

EC_T_VOID ICSS_ReleasePort(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    if (!pAdapter->bPortClaimed) {
        return;
    }
    EcWordLock(&s_bLock);
    const PortEntry oFree = {EC_FALSE, EC_FALSE, EC_FALSE, 0, 0};
    s_aPorts[PortOf(pAdapter->dwPrussNum, pAdapter->dwPruNum)] = oFree;
    EcWordUnlock(&s_bLock);
    pAdapter->bPortClaimed = EC_FALSE;
}
