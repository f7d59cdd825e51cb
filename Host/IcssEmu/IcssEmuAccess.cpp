/*
 * The host side of the driver's register accessors (IcssHw.h): every access
 * goes to the installed emulated PRU-ICSS.
 */
#include "IcssEmuAccess.h"

#include <cstdio>
#include <cstdlib>

#include "IcssEmu.h"
#include "IcssHw.h"

namespace {

CIcssEmu& Emu()
{
    // Looked up anew on each access instead of being cached, so a driver access that comes after
    // the emulator is gone ends in the message and abort, not in a stale pointer.
    CIcssEmu* pEmu = CIcssEmu::Installed();
    if (pEmu == nullptr) {
        std::fprintf(stderr, "PRU-ICSS access after the emulator was destroyed\n");
        std::abort();
    }
    return *pEmu;
}

EC_T_DWORD Read(EC_T_DWORD dwAddr, EC_T_DWORD dwBytes) { return Emu().Read(dwAddr, dwBytes); }
void Write(EC_T_DWORD dwAddr, EC_T_DWORD dwVal, EC_T_DWORD dwBytes)
{
    // One lookup serves both calls, so the barrier goes to the same emulator that took the write.
    CIcssEmu& oEmu = Emu();
    oEmu.Write(dwAddr, dwVal, dwBytes);
    oEmu.Barrier();
}
void CopyTo(EC_T_DWORD dwAddr, const EC_T_VOID* pvSrc, EC_T_DWORD dwLen) { Emu().CopyTo(dwAddr, pvSrc, dwLen); }
void CopyFrom(EC_T_VOID* pvDst, EC_T_DWORD dwAddr, EC_T_DWORD dwLen) { Emu().CopyFrom(pvDst, dwAddr, dwLen); }

// Filled by position: the order must match the members of ICSS_HW_HOOKS.
const ICSS_HW_HOOKS s_oHooks = {Read, Write, CopyTo, CopyFrom};

} // namespace

void IcssEmuInstallHooks()
{
    G_pIcssHwHooks = &s_oHooks;
}
