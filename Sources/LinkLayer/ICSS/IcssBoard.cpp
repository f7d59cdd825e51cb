/*
 * The address maps of the supported boards and the mapping of their banks.
 */
#include "EcLog.h"
#include "IcssInternal.h"

namespace {

// The third value is the virtual address. It starts at 0, which the unmap takes as not mapped, and
// is filled in by ICSS_MapMemoryBank.
#define ICSS_BANK(phys, size) {(phys), (size), 0}
// A physical address of 0 marks a bank the board does not have or the driver does not use. Mapping
// skips it and reports success.
#define ICSS_NO_BANK {0, 0, 0}

// Template for both AM57xx boards. ICSS_MapIoMemory copies it into the adapter and writes the
// virtual addresses there, so the constant table stays unmapped and can serve several ports. Both
// PRU-ICSS entries end with the same physical range at 0x40300000, which is therefore mapped once
// for each entry.
const ICSS_BOARD_CONFIGURATION s_oBoardAm57xx = {
    {
        {   /* PRU-ICSS 1 */
            {
                {ICSS_BANK(0x4B234000, 0x3000), ICSS_BANK(0x4B222000, 0x1000), ICSS_BANK(0x4B200000, 0x2000), 0, 188, 136, 143, EC_FALSE},
                {ICSS_BANK(0x4B238000, 0x3000), ICSS_BANK(0x4B224000, 0x1000), ICSS_BANK(0x4B202000, 0x2000), 1, 189, 139, 146, EC_FALSE},
            },
            ICSS_BANK(0x4B220000, 0x2000), ICSS_BANK(0x4B226000, 0x1000), ICSS_BANK(0x4B22E000, 0x1000),
            ICSS_BANK(0x4B232000, 0x1000), ICSS_BANK(0x4B232400, 0x1000), ICSS_BANK(0x4B210000, 0x8000),
            ICSS_BANK(0x40300000, 0x10000),
        },
        {   /* PRU-ICSS 2 */
            {
                {ICSS_BANK(0x4B2B4000, 0x3000), ICSS_BANK(0x4B2A2000, 0x1000), ICSS_BANK(0x4B280000, 0x2000), 0, 198, 124, 129, EC_FALSE},
                {ICSS_BANK(0x4B2B8000, 0x3000), ICSS_BANK(0x4B2A4000, 0x1000), ICSS_BANK(0x4B282000, 0x2000), 1, 199, 129, 136, EC_FALSE},
            },
            ICSS_BANK(0x4B2A0000, 0x2000), ICSS_BANK(0x4B2A6000, 0x1000), ICSS_BANK(0x4B2AE000, 0x1000),
            ICSS_BANK(0x4B2B2000, 0x1000), ICSS_BANK(0x4B2B2400, 0x1000), ICSS_BANK(0x4B290000, 0x8000),
            ICSS_BANK(0x40300000, 0x10000),
        },
    },
    {{"GPIO2_UNUSED", 0, 0, 0, 0}, ICSS_NO_BANK},
    {{"GPIO3", 0x1768, 1, 0x1700, 0}, ICSS_BANK(0x48057000, 0x1000)},
    {{"GPIO5", 0x1778, 1, 0x1700, 0}, ICSS_BANK(0x4805B000, 0x1000)},
    ICSS_BANK(0x4A002000, 0x2000),
    ICSS_BANK(0x4A008000, 0x3000),
};

// Template for the AM3359. The second PRU-ICSS entry consists of empty banks, so its virtual
// addresses stay 0 after a successful mapping. EcLinkOpen therefore has to limit this board to
// ports 1 and 2, which lie in the first entry.
const ICSS_BOARD_CONFIGURATION s_oBoardAm3359 = {
    {
        {   /* PRU-ICSS 1 */
            {
                {ICSS_BANK(0x4A334000, 0x2000), ICSS_BANK(0x4A322000, 0x1000), ICSS_BANK(0x4A300000, 0x2000), 1, 0, 0, 22, EC_FALSE},
                {ICSS_BANK(0x4A338000, 0x2000), ICSS_BANK(0x4A324000, 0x1000), ICSS_BANK(0x4A302000, 0x2000), 3, 0, 0, 23, EC_FALSE},
            },
            ICSS_BANK(0x4A320000, 0x2000), ICSS_BANK(0x4A326000, 0x2000), ICSS_BANK(0x4A32E000, 0x1000),
            ICSS_BANK(0x4A332000, 0x1000), ICSS_BANK(0x4A332400, 0x1000), ICSS_BANK(0x4A310000, 0x3000),
            ICSS_BANK(0x40300000, 0x10000),
        },
        {   /* no PRU-ICSS 2 */
            {
                {ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK, 0, 0, 0, 0, EC_FALSE},
                {ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK, 0, 0, 0, 0, EC_FALSE},
            },
            ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK, ICSS_NO_BANK,
        },
    },
    {{"GPIO2", 0xB0, 2, 0, 0x100}, ICSS_BANK(0x481AC000, 0x1000)},
    {{"GPIO3", 0xB4, 2, 0, 0x100}, ICSS_BANK(0x481AE000, 0x1000)},
    {{"GPIO5_UNUSED", 0, 0, 0, 0}, ICSS_NO_BANK},
    ICSS_BANK(0x44E10000, 0x2000),
    ICSS_BANK(0x44E00000, 0x4000),
};

// Maps one bank and records the result in its dwVirt. EC_FALSE means that a bank with a physical
// address could not be mapped; szName serves only the error message.
EC_T_BOOL ICSS_MapMemoryBank(ICSS_ADAPTER_INTERNAL* pAdapter, ICSS_IO_ADDRESS* pBank, const EC_T_CHAR* szName)
{
    if (pBank->dwPhys == 0) {
        return EC_TRUE;
    }
    // The address is kept in 32 bits, so this relies on a target whose mapped addresses fit that
    // width. A result of 0 counts as failure, in line with the meaning of 0 in dwVirt.
    pBank->dwVirt = (EC_T_DWORD)(uintptr_t)LinkOsMapMemory(pAdapter->pvLinkOsContext, pBank->dwSize, pBank->dwPhys);
    if (pBank->dwVirt == 0) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR,
                  "ICSS_MapMemoryBank(): unable to map IO memory %s into user space.\n", szName);
        return EC_FALSE;
    }
    return EC_TRUE;
}

// Releases the bank if it is mapped and clears the whole record. A second call on the same bank
// does nothing, and a later ICSS_MapMemoryBank would skip it, because the physical address is gone
// until the board table is copied again.
EC_T_VOID ICSS_UnmapMemoryBank(ICSS_ADAPTER_INTERNAL* pAdapter, ICSS_IO_ADDRESS* pBank)
{
    if (pBank->dwVirt != 0) {
        LinkOsUnmapMemory(pAdapter->pvLinkOsContext, (EC_T_PVOID)(uintptr_t)pBank->dwVirt, pBank->dwSize);
    }
    pBank->dwPhys = 0;
    pBank->dwSize = 0;
    pBank->dwVirt = 0;
}

} // namespace

// Fills the adapter's address map from the table of its board and maps the banks. pvLinkOsContext
// must already exist, since the mapping calls go through it.
EC_T_BOOL ICSS_MapIoMemory(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    // The copy below replaces the whole platform record, including the virtual addresses and the
    // bMaster flags of the PRUs. Values a caller wants to keep in it, such as bMaster, have to be
    // written after this function.
    ICSS_BOARD_CONFIGURATION* pPlatform = &pAdapter->platform;
    *pPlatform = (pAdapter->eBoardType == EcLinkIcssBoard_am3359) ? s_oBoardAm3359 : s_oBoardAm57xx;

    // The chain stops at the first bank that fails. Nothing is rolled back here: banks mapped
    // before it keep their dwVirt, and EcLinkOpen reacts to EC_FALSE with ICSS_FreeInstance.
    if (!ICSS_MapMemoryBank(pAdapter, &pPlatform->mpuGpio2.io, "gpio2")
        || !ICSS_MapMemoryBank(pAdapter, &pPlatform->mpuGpio3.io, "gpio3")
        || !ICSS_MapMemoryBank(pAdapter, &pPlatform->mpuGpio5.io, "gpio5")
        || !ICSS_MapMemoryBank(pAdapter, &pPlatform->mpuScm, "SCM")
        || !ICSS_MapMemoryBank(pAdapter, &pPlatform->cmCore, "CM_CORE(PRCM)")) {
        return EC_FALSE;
    }
    // Both PRU-ICSS entries are mapped whichever port is opened. On the AM3359 the second pass
    // finds only empty banks and succeeds without mapping anything.
    for (EC_T_DWORD i = 0; i < 2; ++i) {
        ICSS_PRUSS_CONFIGURATION* pPruss = &pPlatform->pruss[i];
        if (!ICSS_MapMemoryBank(pAdapter, &pPruss->interruptController, "intc")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->shrdram2, "shrdram2")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->cfg, "cfg")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->iep, "IEP")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->miiRtCfg, "MiiRtCfg")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->mdio, "mdio")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->l3ocmc, "l3ocmc")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->pru[0].dram, "dram0")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->pru[1].dram, "dram1")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->pru[0].iram, "iram0")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->pru[1].iram, "iram1")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->pru[0].control, "control0")
            || !ICSS_MapMemoryBank(pAdapter, &pPruss->pru[1].control, "control1")) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

// Can follow a mapping that failed halfway, because ICSS_UnmapMemoryBank tests dwVirt for each
// bank it is given. It must run before LinkOsReleaseContext, as the unmapping uses the context.
EC_T_VOID ICSS_UnmapIoMemory(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    ICSS_BOARD_CONFIGURATION* pPlatform = &pAdapter->platform;
    ICSS_UnmapMemoryBank(pAdapter, &pPlatform->mpuScm);
    ICSS_UnmapMemoryBank(pAdapter, &pPlatform->mpuGpio3.io);
    ICSS_UnmapMemoryBank(pAdapter, &pPlatform->mpuGpio5.io);
    for (EC_T_DWORD i = 0; i < 2; ++i) {
        ICSS_PRUSS_CONFIGURATION* pPruss = &pPlatform->pruss[i];
        // Pointers rather than copies, so that the clearing in ICSS_UnmapMemoryBank reaches the
        // adapter's own records.
        ICSS_IO_ADDRESS* apBanks[] = {&pPruss->interruptController, &pPruss->shrdram2, &pPruss->cfg, &pPruss->iep,
                                      &pPruss->miiRtCfg, &pPruss->mdio, &pPruss->l3ocmc,
                                      &pPruss->pru[0].dram, &pPruss->pru[1].dram, &pPruss->pru[0].iram,
                                      &pPruss->pru[1].iram, &pPruss->pru[0].control, &pPruss->pru[1].control};
        for (ICSS_IO_ADDRESS* pBank : apBanks) {
            ICSS_UnmapMemoryBank(pAdapter, pBank);
        }
    }
}
