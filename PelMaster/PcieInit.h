/*
 * Board routines prepared for a PCIe data path, which the firmware does not
 * use (nothing calls them): the MMU's first two gigabytes mapped through the
 * kernel's second-level tables, the clearing of the shared memory window and
 * a data-cache write-back.
 */
#ifndef PCIE_INIT_H
#define PCIE_INIT_H

#include "EcType.h"

#define PCIE_SHARED_WINDOW_ADDR ((EC_T_DWORD)0xFE000000)
#define PCIE_SHARED_WINDOW_SIZE ((EC_T_DWORD)0x100104)

EC_T_VOID pcieMmuInitial(EC_T_VOID);
EC_T_VOID PcieRegisterInitial(EC_T_VOID);
EC_T_VOID cache_writeback(EC_T_VOID* pvAddr, EC_T_DWORD dwSize);

#endif /* PCIE_INIT_H */
