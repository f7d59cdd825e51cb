/*
 * Host build only: where the register accessors find the emulated PRU-ICSS.
 * The emulator points this at itself when it is installed; before that, an
 * access stops the program with a clear message instead of a stray pointer.
 */
#include "IcssHw.h"

#if !defined(__arm__)
#include <stdio.h>
#include <stdlib.h>

namespace {

void NoEmulator()
{
    fprintf(stderr, "PRU-ICSS register access on the host without an installed emulator\n");
    abort();
}

EC_T_DWORD Read(EC_T_DWORD, EC_T_DWORD) { NoEmulator(); return 0; }
void Write(EC_T_DWORD, EC_T_DWORD, EC_T_DWORD) { NoEmulator(); }
void CopyTo(EC_T_DWORD, const EC_T_VOID*, EC_T_DWORD) { NoEmulator(); }
void CopyFrom(EC_T_VOID*, EC_T_DWORD, EC_T_DWORD) { NoEmulator(); }

const ICSS_HW_HOOKS s_oNoEmulator = {Read, Write, CopyTo, CopyFrom};

} // namespace

const ICSS_HW_HOOKS* G_pIcssHwHooks = &s_oNoEmulator;
#endif
