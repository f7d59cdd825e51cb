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

/* why an open is refused, each with its code and its message (the port, then the port that refuses it) */
enum ERefusal
{
    eRefusal_None,
    eRefusal_OpenAlready,
    eRefusal_StartUpClears,
    eRefusal_FrameMemory,
    eRefusal_NoMasterPort,
    eRefusal_MasterIsSecondPort,
    eRefusal_MasterStarting
};

const EC_T_CHAR* const C_aszRefusal[] = {
    "",
    "EcLinkOpen(): port %u refused: it is open already!\n",
    "EcLinkOpen(): port %u refused: its PRU-ICSS start-up clears memory in use by running port %u!\n",
    "EcLinkOpen(): port %u refused: its frame memory is in use by running port %u!\n",
    "EcLinkOpen(): port %u refused: open the master port of its PRU-ICSS first (port %u)!\n",
    "EcLinkOpen(): port %u refused: its PRU-ICSS has no master port, port %u runs as a second port!\n",
    "EcLinkOpen(): port %u refused: master port %u is still starting its PRU-ICSS!\n"};

EC_T_DWORD RefusalCode(ERefusal eRefusal)
{
    switch (eRefusal) {
    case eRefusal_None:
        return EC_E_NOERROR;
    case eRefusal_OpenAlready:
    case eRefusal_StartUpClears:
    case eRefusal_FrameMemory:
        return EC_E_BUSY;
    default:
        return EC_E_INVALIDSTATE;
    }
}

/* with the lock held: why the open is refused and the open port that refuses it */
ERefusal CheckPort(const ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD dwPort, EC_T_DWORD* pdwOther)
{
    *pdwOther = dwPort;
    if (s_aPorts[dwPort].bOpen) {
        return eRefusal_OpenAlready;
    }
    for (EC_T_DWORD dwOpen = 0; dwOpen < 4; dwOpen++) {
        *pdwOther = dwOpen;
        if (s_aPorts[dwOpen].bOpen && pAdapter->pPru->bMaster) {
            return eRefusal_StartUpClears;
        }
        if (s_aPorts[dwOpen].bOpen && SameFrameMemory(s_aPorts[dwOpen], dwOpen, pAdapter)) {
            return eRefusal_FrameMemory;
        }
    }
    if (pAdapter->pPru->bMaster) {
        return eRefusal_None;
    }
    *pdwOther = PortOf(pAdapter->dwPrussNum, 1 - pAdapter->dwPruNum);
    const PortEntry& oMaster = s_aPorts[*pdwOther];
    if (!oMaster.bOpen) {
        return eRefusal_NoMasterPort;
    }
    if (!oMaster.bMaster) {
        return eRefusal_MasterIsSecondPort;
    }
    return oMaster.bPrussStarted ? eRefusal_None : eRefusal_MasterStarting;
}

} // namespace

EC_T_DWORD ICSS_ClaimPort(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwPort = PortOf(pAdapter->dwPrussNum, pAdapter->dwPruNum);
    EC_T_DWORD dwOther = 0;
    EcWordLock(&s_bLock);
    const ERefusal eRefusal = CheckPort(pAdapter, dwPort, &dwOther);
    if (eRefusal == eRefusal_None) {
        const PortEntry oEntry = {EC_TRUE, pAdapter->pPru->bMaster ? EC_TRUE : EC_FALSE, EC_FALSE,
                                  pAdapter->pPruss->l3ocmc.dwPhys, pAdapter->pPruss->l3ocmc.dwSize};
        s_aPorts[dwPort] = oEntry;
        pAdapter->bPortClaimed = EC_TRUE;
    }
    EcWordUnlock(&s_bLock);
    if (eRefusal != eRefusal_None) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR, C_aszRefusal[eRefusal], (unsigned)dwPort + 1,
                  (unsigned)dwOther + 1);
    }
    return RefusalCode(eRefusal);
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
