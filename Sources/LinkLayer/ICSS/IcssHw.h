/*
 * Register and PRU memory access of the PRU-ICSS driver. The driver only
 * holds 32-bit addresses (the mapped bank addresses) and reaches the hardware
 * through these functions, so its source is the same on the board and on the
 * host: on the ARM target they are volatile accesses, each write followed by a
 * data synchronisation barrier; on the host they go to the emulated PRU-ICSS,
 * which sees every access.
 */
#ifndef ICSS_HW_H
#define ICSS_HW_H

#include "EcType.h"

#if defined(__arm__)

#include "LinkOsLayer.h"

static inline void IcssBarrier() { __asm__ volatile("dsb" ::: "memory"); }
static inline EC_T_DWORD IcssRd32(EC_T_DWORD dwAddr) { return *(volatile EC_T_DWORD*)(uintptr_t)dwAddr; }
static inline EC_T_WORD  IcssRd16(EC_T_DWORD dwAddr) { return *(volatile EC_T_WORD*)(uintptr_t)dwAddr; }
static inline EC_T_BYTE  IcssRd8(EC_T_DWORD dwAddr)  { return *(volatile EC_T_BYTE*)(uintptr_t)dwAddr; }
static inline void IcssWr32(EC_T_DWORD dwAddr, EC_T_DWORD dwVal) { *(volatile EC_T_DWORD*)(uintptr_t)dwAddr = dwVal; IcssBarrier(); }
static inline void IcssWr16(EC_T_DWORD dwAddr, EC_T_WORD wVal)   { *(volatile EC_T_WORD*)(uintptr_t)dwAddr = wVal; IcssBarrier(); }
static inline void IcssWr8(EC_T_DWORD dwAddr, EC_T_BYTE byVal)   { *(volatile EC_T_BYTE*)(uintptr_t)dwAddr = byVal; IcssBarrier(); }
static inline void IcssCopyTo(EC_T_DWORD dwAddr, const EC_T_VOID* pvSrc, EC_T_DWORD dwLen)
{
    LinkOsMemcpyArm((EC_T_VOID*)(uintptr_t)dwAddr, pvSrc, dwLen);
}
static inline void IcssCopyFrom(EC_T_VOID* pvDst, EC_T_DWORD dwAddr, EC_T_DWORD dwLen)
{
    LinkOsMemcpyArm(pvDst, (const EC_T_VOID*)(uintptr_t)dwAddr, dwLen);
}

#else

/* Set by the emulated PRU-ICSS (Host/IcssEmu) when it is installed. A write
 * is followed by its barrier, as every write on the target is. */
typedef struct _ICSS_HW_HOOKS
{
    EC_T_DWORD (*pfRead)(EC_T_DWORD dwAddr, EC_T_DWORD dwBytes);
    void (*pfWrite)(EC_T_DWORD dwAddr, EC_T_DWORD dwVal, EC_T_DWORD dwBytes);
    void (*pfCopyTo)(EC_T_DWORD dwAddr, const EC_T_VOID* pvSrc, EC_T_DWORD dwLen);
    void (*pfCopyFrom)(EC_T_VOID* pvDst, EC_T_DWORD dwAddr, EC_T_DWORD dwLen);
} ICSS_HW_HOOKS;
extern const ICSS_HW_HOOKS* G_pIcssHwHooks;

static inline EC_T_DWORD IcssEmuRead(EC_T_DWORD dwAddr, EC_T_DWORD dwBytes) { return G_pIcssHwHooks->pfRead(dwAddr, dwBytes); }
static inline void IcssEmuWrite(EC_T_DWORD dwAddr, EC_T_DWORD dwVal, EC_T_DWORD dwBytes) { G_pIcssHwHooks->pfWrite(dwAddr, dwVal, dwBytes); }
static inline void IcssEmuCopyTo(EC_T_DWORD dwAddr, const EC_T_VOID* pvSrc, EC_T_DWORD dwLen) { G_pIcssHwHooks->pfCopyTo(dwAddr, pvSrc, dwLen); }
static inline void IcssEmuCopyFrom(EC_T_VOID* pvDst, EC_T_DWORD dwAddr, EC_T_DWORD dwLen) { G_pIcssHwHooks->pfCopyFrom(pvDst, dwAddr, dwLen); }

static inline EC_T_DWORD IcssRd32(EC_T_DWORD dwAddr) { return IcssEmuRead(dwAddr, 4); }
static inline EC_T_WORD  IcssRd16(EC_T_DWORD dwAddr) { return (EC_T_WORD)IcssEmuRead(dwAddr, 2); }
static inline EC_T_BYTE  IcssRd8(EC_T_DWORD dwAddr)  { return (EC_T_BYTE)IcssEmuRead(dwAddr, 1); }
static inline void IcssWr32(EC_T_DWORD dwAddr, EC_T_DWORD dwVal) { IcssEmuWrite(dwAddr, dwVal, 4); }
static inline void IcssWr16(EC_T_DWORD dwAddr, EC_T_WORD wVal)   { IcssEmuWrite(dwAddr, wVal, 2); }
static inline void IcssWr8(EC_T_DWORD dwAddr, EC_T_BYTE byVal)   { IcssEmuWrite(dwAddr, byVal, 1); }
static inline void IcssCopyTo(EC_T_DWORD dwAddr, const EC_T_VOID* pvSrc, EC_T_DWORD dwLen) { IcssEmuCopyTo(dwAddr, pvSrc, dwLen); }
static inline void IcssCopyFrom(EC_T_VOID* pvDst, EC_T_DWORD dwAddr, EC_T_DWORD dwLen) { IcssEmuCopyFrom(pvDst, dwAddr, dwLen); }

#endif

/* Read-modify-write helpers on top of the accessors. */
static inline void IcssSetBits32(EC_T_DWORD dwAddr, EC_T_DWORD dwBits) { IcssWr32(dwAddr, IcssRd32(dwAddr) | dwBits); }
static inline void IcssClearBits32(EC_T_DWORD dwAddr, EC_T_DWORD dwBits) { IcssWr32(dwAddr, IcssRd32(dwAddr) & ~dwBits); }
static inline void IcssSetField32(EC_T_DWORD dwAddr, EC_T_DWORD dwMask, EC_T_DWORD dwShift, EC_T_DWORD dwVal)
{
    IcssWr32(dwAddr, (IcssRd32(dwAddr) & ~(dwMask << dwShift)) | ((dwVal & dwMask) << dwShift));
}

#endif /* ICSS_HW_H */
