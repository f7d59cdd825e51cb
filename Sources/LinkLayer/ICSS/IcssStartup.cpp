/*
 * PRU-ICSS hardware start-up: clocks, wake-up, interrupt controller, IEP,
 * MDIO, MII path, PHY reset, firmware load, PRU start and the wait for a
 * stable link. The hardware waits have no time limit (the emulator guards
 * them with a watchdog on the host).
 */
#include "EcLog.h"
#include "IcssFirmwareImages.h"
#include "IcssHw.h"
#include "IcssInternal.h"
#include "IcssLinkStatus.h"

namespace {

/* PRU control */
const EC_T_DWORD kPruCtrlEnable = 1u << 1;
const EC_T_DWORD kPruCtppr0 = 0x28;
const EC_T_DWORD kPruCtppr1 = 0x2C;
/* CFG */
const EC_T_DWORD kCfgSyscfg = 0x04;
const EC_T_DWORD kCfgGpcfg0 = 0x08;
const EC_T_DWORD kCfgGpcfg1 = 0x0C;
const EC_T_DWORD kCfgMiiRt = 0x2C;
const EC_T_DWORD kCfgIepClk = 0x30;
const EC_T_DWORD kCfgSpp = 0x34;
/* INTC */
const EC_T_DWORD kIntcGer = 0x10;
const EC_T_DWORD kIntcSecr0 = 0x280;
const EC_T_DWORD kIntcSecr1 = ICSS_INTC_SECR1;
const EC_T_DWORD kIntcEsr0 = 0x300;
const EC_T_DWORD kIntcEsr1 = 0x304;
const EC_T_DWORD kIntcCmr0 = 0x400;
const EC_T_DWORD kIntcHmr0 = 0x800;
const EC_T_DWORD kIntcSipr0 = 0xD00;
const EC_T_DWORD kIntcSitr0 = 0xD80;
const EC_T_DWORD kIntcHier = 0x1500;
/* MDIO */
const EC_T_DWORD kMdioControl = 0x04;
const EC_T_DWORD kMdioLink = 0x0C;
const EC_T_DWORD kMdioLinkIntMasked = 0x14;
const EC_T_DWORD kMdioUserAccess0 = 0x80;
const EC_T_DWORD kMdioUserPhySel0 = 0x84;
const EC_T_DWORD kMdioGo = 1u << 31;
const EC_T_DWORD kMdioAck = 1u << 29;
/* GPIO */
const EC_T_DWORD kGpioCtrl = 0x130;
const EC_T_DWORD kGpioOe = 0x134;
const EC_T_DWORD kGpioClearDataOut = 0x190;
const EC_T_DWORD kGpioSetDataOut = 0x194;
const EC_T_DWORD kPadGpioPullUp = 0x0002000E;

const EC_T_DWORD kLinkWaitTimeoutMs = 12000;
const EC_T_DWORD kLinkWaitMinMs = 2000;
const EC_T_DWORD kLinkPollMs = 50;

struct IntcMapping { EC_T_DWORD dwFrom; EC_T_DWORD dwTo; };
// Events 22 and 24 share channel 4, and 23 and 25 share channel 5. These are the events TxTtsIsr
// handles for PRU 0 and PRU 1, so each port's pair arrives on a single channel. Event numbers must
// stay below 64, because ICSS_PRUSS_INTC_MapInterrupts keeps its enable masks in two 32-bit words.
const IntcMapping s_aEventToChannel[] = {{42, 0}, {54, 1}, {20, 2}, {21, 3}, {22, 4}, {23, 5}, {24, 4}, {41, 7}, {53, 8}, {25, 5}};
// Channels 7 and 8 skip host 7 and go to hosts 8 and 9. A host above 9 would also need a wider
// mask in the host enable write of ICSS_PRUSS_INTC_MapInterrupts.
const IntcMapping s_aChannelToHost[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 8}, {8, 9}};

/* PHY reset lines of the AM57x boards per port k: reset line on GPIO5 (AM572x, AM571x), second line on GPIO3 */
struct PhyResetPins { EC_T_DWORD dwPin572; EC_T_DWORD dwPad572; EC_T_DWORD dwPin571; EC_T_DWORD dwPad571; EC_T_DWORD dwPin2; EC_T_DWORD dwPad2; };
// Indexed by 2 * PRUSS number + PRU number, so PRUSS 1 with PRU 0 uses entry 2. On the AM571x,
// entries 0 and 1 name the same reset pin, as do entries 2 and 3, so a reset pulse for one port of
// such a pair also reaches the other.
const PhyResetPins s_aPhyResetPins[4] = {
    {6, 0x16C4, 8, 0x16CC, 28, 0x1554},
    {7, 0x16C8, 8, 0x16CC, 29, 0x1558},
    {8, 0x16CC, 9, 0x16D0, 30, 0x155C},
    {9, 0x16D0, 9, 0x16D0, 31, 0x1560},
};

// Indexed by PRUSS number. The two entries differ in a single register offset and share the clock
// state register and its mask.
const ICSS_PRCM_MODULE_DATA s_aPrussPrcmAm57[2] = {
    {"PRUSS", 0x1718, 2, 0x18FC, 0x6100},
    {"PRUSS", 0x1720, 2, 0x18FC, 0x6100},
};

// Every board type other than am3359 counts as AM57 here, so a newly added type takes the AM57
// paths in this file, while the time-triggered send code tests for the two AM57 types by name.
EC_T_BOOL IsAm57(const ICSS_ADAPTER_INTERNAL* pAdapter) { return pAdapter->eBoardType != EcLinkIcssBoard_am3359; }

// Restarts a module by switching its mode field to 0 and then to the wanted value, confirming each
// step by reading back. A module that is already running is therefore switched off for a moment.
// It serves both the PRUSS and the GPIO banks.
EC_T_VOID ICSS_EnablePrcmModule(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_PRCM_MODULE_DATA* pPrcm)
{
    const EC_T_LOG_PARMS* pLog = IcssLogParms(pAdapter);
    const EC_T_DWORD dwBase = pAdapter->platform.cmCore.dwVirt;
    const EC_T_DWORD dwClkCtrl = dwBase + pPrcm->dwModuleClkCtrlOffset;
    const EC_T_DWORD dwClkStCtrl = dwBase + pPrcm->dwParentDomainClkstCtrlOffset;

    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Entered - module %s\n", pPrcm->pszName);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: CLKCTRL=0x%08X, CLKSTCTRL=0x%08X\n",
              (unsigned)dwClkCtrl, (unsigned)dwClkStCtrl);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Disabling MODULEMODE in parent domain\n");
    IcssClearBits32(dwClkCtrl, 0x3);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Waiting until MODULEMODE is disabled...\n");
    while ((IcssRd32(dwClkCtrl) & 0x3) != 0) {
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Enabling MODULEMODE in parent domain\n");
    IcssSetField32(dwClkCtrl, 0x3, 0, pPrcm->dwModuleModeValue);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Waiting until MODULEMODE is ready...\n");
    // The mode value must fit in the two bits compared here, otherwise this loop cannot end.
    while ((IcssRd32(dwClkCtrl) & 0x3) != pPrcm->dwModuleModeValue) {
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Waiting for IDLEST idle status\n");
    (void)IcssRd32(dwClkCtrl);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Waiting for clocks");
    // All bits of the mask have to be set together. For 0x6100 these are bits 8, 13 and 14, and
    // one of them alone does not end the wait.
    while ((IcssRd32(dwClkStCtrl) & pPrcm->dwWaitClockMask) != pPrcm->dwWaitClockMask) {
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_EnablePrcmModule: Exited\n");
}

// Brings one PRUSS out of reset with its clocks running, then sets its own SYSCFG. The clocks have
// to come first, because SYSCFG lies inside the module that is being started. On the am3359 the
// PRUSS number selects no clock registers, just the SYSCFG address.
EC_T_VOID ICSS_PRUSS_WakeUp(ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD dwPruss)
{
    EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_VERBOSE, "ICSS_PRUSS_WakeUp: Wake up PRUSS %d\n", (int)dwPruss);
    if (IsAm57(pAdapter)) {
        ICSS_EnablePrcmModule(pAdapter, &s_aPrussPrcmAm57[dwPruss]);
    } else {
        const EC_T_DWORD dwCm = pAdapter->platform.cmCore.dwVirt;
        IcssSetBits32(dwCm + 0xC00, 1u << 1); /* PRU-ICSS local reset */
        // The reset bit must read back as set before it is released below, so that the module
        // really goes through reset before its clock is enabled.
        while ((IcssRd32(dwCm + 0xC00) & (1u << 1)) == 0) {
        }
        IcssClearBits32(dwCm + 0xC00, 1u << 1);
        IcssSetField32(dwCm + 0xE8, 0x3, 0, 2);
        while ((IcssRd32(dwCm + 0xE8) & 0x3) != 2) {
        }
        IcssSetField32(dwCm + 0x140, 0x3, 0, 2);
        while ((IcssRd32(dwCm + 0x140) & (1u << 4)) == 0) {
        }
        (void)IcssRd32(dwCm + 0xE8);
    }
    const EC_T_DWORD dwSyscfg = pAdapter->platform.pruss[dwPruss].cfg.dwVirt + kCfgSyscfg;
    // Together the three writes leave the low five bits of SYSCFG at 0x15: bit 4 set, and the
    // two-bit fields at bit 2 and bit 0 each holding 1. The other bits keep their values.
    IcssSetBits32(dwSyscfg, 1u << 4);
    IcssSetField32(dwSyscfg, 0x3, 2, 1);
    IcssSetField32(dwSyscfg, 0x3, 0, 1);
}

// Clears in 32-bit steps, so a size that is not a multiple of 4 is rounded up: 6 bytes clear 8. A
// size of 0 writes nothing. The address should be word aligned.
EC_T_VOID ICSS_ClearMemory(EC_T_DWORD dwAddr, EC_T_DWORD dwBytes)
{
    for (EC_T_DWORD dwOff = 0; dwOff < dwBytes; dwOff += 4) {
        IcssWr32(dwAddr + dwOff, 0);
    }
}

// Each map register holds four events, one byte each. Event 42 goes to register 10 (offset 0x428),
// byte 2, so its channel is shifted by 16. The value is ORed in, so the byte must be zero
// beforehand; mapping an event twice would mix the bits of both channel numbers.
EC_T_VOID ICSS_PRUSS_INTC_MapInterruptToChannel(EC_T_DWORD dwIntc, EC_T_DWORD dwEvent, EC_T_DWORD dwChannel)
{
    const EC_T_DWORD dwCmr = dwIntc + kIntcCmr0 + 4 * (dwEvent / 4);
    IcssWr32(dwCmr, IcssRd32(dwCmr) | (dwChannel << (8 * (dwEvent % 4))));
}

// Uses the same byte packing as the event map. Channel 7 with host 8 lands in the second register,
// byte 3, as 0x08000000. Here too the value is ORed into what the register already holds.
EC_T_VOID ICSS_PRUSS_INTC_MapChannelToInterrupt(EC_T_DWORD dwIntc, EC_T_DWORD dwChannel, EC_T_DWORD dwHost)
{
    const EC_T_DWORD dwHmr = dwIntc + kIntcHmr0 + 4 * (dwChannel / 4);
    IcssWr32(dwHmr, IcssRd32(dwHmr) | (dwHost << (8 * (dwChannel % 4))));
}

// Programs the controller from the two tables: event settings, event map, host map, event enables,
// host enables and at last the global enable. Keeping the global enable last means no interrupt
// goes out through a half-built map.
EC_T_VOID ICSS_PRUSS_INTC_MapInterrupts(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwIntc = pAdapter->pPruss->interruptController.dwVirt;
    EC_T_DWORD adwEnabled[2] = {0, 0};
    for (const IntcMapping& oMap : s_aEventToChannel) {
        // Builds one bit per mapped event. Events 20 to 25 give 0x03F00000 in word 0, and events
        // 41, 42, 53 and 54 give 0x00600600 in word 1.
        adwEnabled[oMap.dwFrom / 32] |= 1u << (oMap.dwFrom % 32);
    }
    IcssWr32(dwIntc + kIntcSipr0, 0xFFFFFFFF);
    IcssWr32(dwIntc + kIntcSipr0 + 4, 0xFFFFFFFF);
    IcssWr32(dwIntc + kIntcSitr0, 0);
    IcssWr32(dwIntc + kIntcSitr0 + 4, 0);
    // Sixteen registers with four events each cover events 0 to 63. They must be zeroed before the
    // loop below, which ORs its values in.
    for (EC_T_DWORD i = 0; i < 16; ++i) {
        IcssWr32(dwIntc + kIntcCmr0 + 4 * i, 0);
    }
    for (const IntcMapping& oMap : s_aEventToChannel) {
        ICSS_PRUSS_INTC_MapInterruptToChannel(dwIntc, oMap.dwFrom, oMap.dwTo);
    }
    IcssWr32(dwIntc + kIntcHmr0, 0);
    IcssWr32(dwIntc + kIntcHmr0 + 4, 0);
    for (const IntcMapping& oMap : s_aChannelToHost) {
        ICSS_PRUSS_INTC_MapChannelToInterrupt(dwIntc, oMap.dwFrom, oMap.dwTo);
    }
    IcssWr32(dwIntc + kIntcEsr0, adwEnabled[0]);
    // Clears status that was latched before this point, so an old event does not fire as soon as
    // the host lines are enabled.
    IcssWr32(dwIntc + kIntcSecr0, adwEnabled[0]);
    IcssWr32(dwIntc + kIntcEsr1, adwEnabled[1]);
    IcssWr32(dwIntc + kIntcSecr1, adwEnabled[1]);
    // 0x3FF enables hosts 0 to 9, which reaches the highest host number in the channel table.
    IcssSetBits32(dwIntc + kIntcHier, 0x3FF);
    IcssSetBits32(dwIntc + kIntcGer, 1);
}

// The bank must be clocked before its control register is written, hence the order. As
// ICSS_EnablePrcmModule switches the bank off first, the other pins of the bank go through this as
// well.
EC_T_VOID ICSS_GPIO_Enable(ICSS_ADAPTER_INTERNAL* pAdapter, const GPIO_PINMUX_INFORMATION* pGpio)
{
    ICSS_EnablePrcmModule(pAdapter, pGpio->pGpioPrcm);
    IcssClearBits32(pGpio->dwGpioVirtAddr + kGpioCtrl, 1);
}

// A set bit in the output-enable register makes the pin an input and a cleared bit makes it an
// output. The register is read, changed and written back, so the other pins of the bank keep their
// direction.
EC_T_VOID ICSS_GPIO_ConfigurePinMode(const GPIO_PINMUX_INFORMATION* pGpio, EC_T_BOOL bInput)
{
    if (bInput) {
        IcssSetBits32(pGpio->dwGpioVirtAddr + kGpioOe, 1u << pGpio->dwPin);
    } else {
        IcssClearBits32(pGpio->dwGpioVirtAddr + kGpioOe, 1u << pGpio->dwPin);
    }
}

// Setting and clearing have separate registers in which zero bits have no effect, so one plain
// write changes this pin and leaves its neighbours alone.
EC_T_VOID ICSS_GPIO_PinWrite(const GPIO_PINMUX_INFORMATION* pGpio, EC_T_BOOL bHigh)
{
    IcssWr32(pGpio->dwGpioVirtAddr + (bHigh ? kGpioSetDataOut : kGpioClearDataOut), 1u << pGpio->dwPin);
}

// Drives the line high, low and high again, and leaves it high so that the PHY stays out of reset.
// The waits add up to 300 + 300 + 1500 + 1500 = 3600, in the same unit as kLinkPollMs, and the
// caller is blocked for that time.
EC_T_VOID ICSS_PHY_Reset(ICSS_ADAPTER_INTERNAL* pAdapter, const GPIO_PINMUX_INFORMATION* pGpio)
{
    // A pad offset of 0 means that the pad is left as it is; the am3359 lines are passed this way.
    if (pGpio->dwPinMux != 0) {
        IcssWr32(pAdapter->platform.mpuScm.dwVirt + pGpio->dwPinMux, kPadGpioPullUp);
    }
    ICSS_GPIO_Enable(pAdapter, pGpio);
    ICSS_GPIO_ConfigurePinMode(pGpio, EC_FALSE);
    NoOsSleep(300);
    ICSS_GPIO_PinWrite(pGpio, EC_TRUE);
    NoOsSleep(300);
    ICSS_GPIO_PinWrite(pGpio, EC_FALSE);
    NoOsSleep(1500);
    ICSS_GPIO_PinWrite(pGpio, EC_TRUE);
    NoOsSleep(1500);
}

// Bundles a pin with its bank. The result points at the prcm data inside the module, so the module
// must outlive it. Here that holds because the modules are part of the adapter's platform data.
GPIO_PINMUX_INFORMATION ICSS_GpioLine(const ICSS_GPIOMODULE_DATA* pModule, EC_T_DWORD dwInstance, EC_T_DWORD dwPin,
                                      EC_T_DWORD dwPad)
{
    GPIO_PINMUX_INFORMATION oLine = {dwInstance, dwPin, dwPad, &pModule->prcm, pModule->io.dwVirt};
    return oLine;
}

// On AM57 each port pulses its own table entry. On the am3359 the adapter opened as master pulses
// the lines of both PHYs, and the other adapter does nothing, as a second pulse would drop links
// that are already up.
EC_T_VOID ICSS_PRUSS_PRU_ResetPhy(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    ICSS_BOARD_CONFIGURATION* pPlatform = &pAdapter->platform;
    if (IsAm57(pAdapter)) {
        const PhyResetPins& oPins = s_aPhyResetPins[2 * pAdapter->dwPrussNum + pAdapter->dwPruNum];
        const EC_T_BOOL b572 = pAdapter->eBoardType == EcLinkIcssBoard_am572x;
        const GPIO_PINMUX_INFORMATION oReset =
            ICSS_GpioLine(&pPlatform->mpuGpio5, 5, b572 ? oPins.dwPin572 : oPins.dwPin571, b572 ? oPins.dwPad572 : oPins.dwPad571);
        const GPIO_PINMUX_INFORMATION oSecond = ICSS_GpioLine(&pPlatform->mpuGpio3, 3, oPins.dwPin2, oPins.dwPad2);
        ICSS_PHY_Reset(pAdapter, &oReset);
        // The second line is not driven. Its pad is set, its bank is enabled and the pin becomes
        // an input.
        IcssWr32(pPlatform->mpuScm.dwVirt + oSecond.dwPinMux, kPadGpioPullUp);
        ICSS_GPIO_Enable(pAdapter, &oSecond);
        ICSS_GPIO_ConfigurePinMode(&oSecond, EC_TRUE);
    } else if (pAdapter->oInitParms.bMaster == 1) {
        const GPIO_PINMUX_INFORMATION oGpio3 = ICSS_GpioLine(&pPlatform->mpuGpio3, 3, 4, 0);
        const GPIO_PINMUX_INFORMATION oGpio2 = ICSS_GpioLine(&pPlatform->mpuGpio2, 2, 5, 0);
        ICSS_PHY_Reset(pAdapter, &oGpio3);
        ICSS_PHY_Reset(pAdapter, &oGpio2);
    }
}

// Sets up the receive and transmit path of one port. The per-port registers lie 4 bytes apart, so
// port 1 uses offsets 0x04, 0x14 and 0x34. The port number is also written into bit 3 of the
// receive setting and bit 8 of the transmit setting, so the two ports end up with different
// values.
EC_T_VOID ICSS_PRUSS_PRU_InitializeMiiRt(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwMiiRt = pAdapter->pPruss->miiRtCfg.dwVirt;
    const EC_T_DWORD p = pAdapter->dwPruNum;
    const EC_T_DWORD dwRxCfg = dwMiiRt + 0x00 + 4 * p;
    const EC_T_DWORD dwTxCfg = dwMiiRt + 0x10 + 4 * p;
    IcssSetBits32(dwRxCfg, 0x3);
    IcssSetField32(dwRxCfg, 0x1, 3, p);
    IcssSetBits32(dwRxCfg, (1u << 4) | (1u << 2) | (1u << 9));
    IcssWr8(dwMiiRt + 0x30 + 4 * p, 0xB8);
    // The transmit value is put together in a local variable and written once, so the hardware
    // does not see a partly changed setting. Port 0 gets 0x60400803 and port 1 gets 0x60400903,
    // plus whatever bits were set outside these fields.
    EC_T_DWORD dwTx = IcssRd32(dwTxCfg) | 0x3 | (1u << 11);
    dwTx = (dwTx & ~(1u << 8)) | (p << 8);
    dwTx = (dwTx & ~(0x3FFu << 16)) | (0x40u << 16);
    dwTx = (dwTx & ~(0x7u << 28)) | (6u << 28);
    IcssWr32(dwTxCfg, dwTx);
}

// Copies the image for this SoC family and PRU word by word into instruction memory. The PRU must
// be halted, since its instruction memory is not open to the host while it runs. The image length
// alone sets the copy size, so an image must fit into iram.
EC_T_VOID ICSS_PRUSS_PRU_LoadFirmware(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD* pdwImage;
    EC_T_DWORD dwWords;
    if (IsAm57(pAdapter)) {
        pdwImage = pAdapter->dwPruNum == 0 ? PRU0_FIRMWARE_am57xx : PRU1_FIRMWARE_am57xx;
        dwWords = pAdapter->dwPruNum == 0 ? PRU0_FIRMWARE_am57xx_WORDS : PRU1_FIRMWARE_am57xx_WORDS;
    } else {
        pdwImage = pAdapter->dwPruNum == 0 ? PRU0_FIRMWARE_am33xx : PRU1_FIRMWARE_am33xx;
        dwWords = pAdapter->dwPruNum == 0 ? PRU0_FIRMWARE_am33xx_WORDS : PRU1_FIRMWARE_am33xx_WORDS;
    }
    for (EC_T_DWORD i = 0; i < dwWords; ++i) {
        IcssWr32(pAdapter->pPru->iram.dwVirt + 4 * i, pdwImage[i]);
    }
}

// Polls the link until it looks settled. A link that drops and comes back is accepted at once; one
// that shows no drop must last past the minimum wait. With a link present from the start, the exit
// comes in pass 41, after 41 * 50 = 2050 ms of sleep. Running out of time is just logged, and the
// caller carries on without a link.
EC_T_VOID ICSS_PRUSS_PRU_WaitForStableConnection(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_LOG_PARMS* pLog = IcssLogParms(pAdapter);
    EC_T_DWORD dwElapsed = kLinkPollMs;
    EC_T_BOOL bLast = EC_FALSE;
    EC_T_BOOL bDropSeen = EC_FALSE;
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_PRUSS_PRU_WaitForStableConnection: waiting for link with timeout=%d.\n",
              (int)kLinkWaitTimeoutMs);
    for (;;) {
        const EC_T_BOOL bLink = ICSS_UpdatePortLinkStatus(pAdapter);
        // This test comes before the sleep, so a restored link ends the wait without another poll
        // interval.
        if (bLink && !bLast && bDropSeen) {
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE,
                      "ICSS_PRUSS_PRU_WaitForStableConnection: exiting because link drop detected and then link restored.\n");
            break;
        }
        NoOsSleep(kLinkPollMs);
        // A drop needs two neighbouring polls, up and then down. One that starts and ends between
        // two polls goes unseen, and the minimum wait then applies.
        if (!bLink && bLast) {
            bDropSeen = EC_TRUE;
        } else if (bLink && dwElapsed > kLinkWaitMinMs) {
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE,
                      "ICSS_PRUSS_PRU_WaitForStableConnection: exiting because no link drop detected and min wait time=%d reached.\n",
                      (int)kLinkWaitMinMs);
            break;
        }
        bLast = bLink;
        dwElapsed += kLinkPollMs;
        // The counter starts at one interval and is raised before this test, so it reaches 12100
        // in pass 241, after 12050 ms of sleep.
        if (dwElapsed >= kLinkWaitTimeoutMs + 100) {
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE,
                      "ICSS_PRUSS_PRU_WaitForStableConnection: stop waiting because max weit timeout=%d reached.\n",
                      (int)kLinkWaitTimeoutMs);
            if (!bLink) {
                EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_PRUSS_PRU_WaitForStableConnection: LINK NOT DETECTED!\n");
                return;
            }
            break;
        }
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "ICSS_PRUSS_PRU_WaitForStableConnection: LINK detected!\n");
}

// Reads one PHY register through this PRU's own access register; the two lie 8 bytes apart. The
// data is returned even when the PHY did not answer, so the caller must look at *pbAck before
// using it.
EC_T_DWORD ICSS_MDIO_ReadPhyReg(ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD dwReg, EC_T_BOOL* pbAck)
{
    const EC_T_DWORD dwUserAccess = pAdapter->pPruss->mdio.dwVirt + kMdioUserAccess0 + 8 * pAdapter->dwPruNum;
    while ((IcssRd32(dwUserAccess) & kMdioGo) != 0) {
    }
    // Register 16 of the PHY at address 1 gives 0x80000000 | 0x02000000 | 0x00010000 = 0x82010000.
    // Both numbers are cut to five bits.
    IcssWr32(dwUserAccess, kMdioGo | ((dwReg & 0x1F) << 21) | ((pAdapter->pPru->dwPhyPortAddr << 16) & 0x1F0000));
    EC_T_DWORD dwValue;
    // The value that ends the loop is kept, so the go bit, the acknowledge bit and the data all
    // come from the same read.
    while (((dwValue = IcssRd32(dwUserAccess)) & kMdioGo) != 0) {
    }
    *pbAck = (dwValue & kMdioAck) != 0;
    return dwValue & 0xFFFF;
}

// Reports 10 when the PHY answered with bit 1 set and 100 in all other cases, including a PHY that
// did not acknowledge the read.
EC_T_DWORD ICSS_PHY_GetSpeed(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    EC_T_BOOL bAck = EC_FALSE;
    const EC_T_DWORD dwStatus = ICSS_MDIO_ReadPhyReg(pAdapter, 16, &bAck);
    return (bAck && (dwStatus & 0x2) != 0) ? 10 : 100;
}

} // namespace

// Sets up what both PRUs of a PRUSS share. The master does this once and the other port returns at
// once, so the master has to be initialised first. Otherwise the second port would write to a
// module that is not yet clocked.
EC_T_BOOL ICSS_InitializePruss(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    if (!pAdapter->pPru->bMaster) {
        return EC_TRUE;
    }
    ICSS_PRUSS_WakeUp(pAdapter, 0);
    if (IsAm57(pAdapter)) {
        // The second PRUSS is woken too, because ICSS_InitializePru writes the CFG registers of
        // both on the AM571x.
        ICSS_PRUSS_WakeUp(pAdapter, 1);
    }
    /* ICSS_PRUSS_ClearMemory */
    ICSS_ClearMemory(pAdapter->pPruss->shrdram2.dwVirt, 0x3000);
    ICSS_ClearMemory(pAdapter->pPruss->l3ocmc.dwVirt, pAdapter->pPruss->l3ocmc.dwSize);
    const EC_T_DWORD dwCfg = pAdapter->pPruss->cfg.dwVirt;
    IcssSetBits32(dwCfg + kCfgIepClk, 1);       /* ICSS_PRUSS_InitializeSetIepClockSource */
    IcssSetBits32(dwCfg + kCfgMiiRt, 1);        /* ICSS_PRUSS_InitializeEnableMiiRtMapping */
    IcssSetBits32(dwCfg + kCfgSpp, 1u << 1);    /* ICSS_PRUSS_InitializeEnableSppXfrShift */
    ICSS_PRUSS_INTC_MapInterrupts(pAdapter);
    // The counter has to run before ICSS_FIRMWARE_ConfigureTTS reads it to work out the first
    // cycle start.
    IcssWr16(pAdapter->pPruss->iep.dwVirt + 0x00, 0x0551); /* ICSS_PRUSS_EnableIepCounter */
    IcssWr32(pAdapter->pPruss->mdio.dwVirt + kMdioControl, 0x4000009F); /* ICSS_PRUSS_MDIO_InitializeStateMachine */
    NoOsSleep(50);
    return EC_TRUE;
}

// Prepares one PRU and starts it. The order matters: halt before touching its memories, clear the
// data memory before filling in the MAC address and queues, load the firmware, and start the PRU
// once everything it reads is in place. It returns EC_TRUE even if no link came up.
EC_T_BOOL ICSS_InitializePru(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    ICSS_PRU_CONFIGURATION* pPru = pAdapter->pPru;
    const EC_T_DWORD dwDram = pPru->dram.dwVirt;
    const EC_T_BOOL bMaster = pPru->bMaster;

    ICSS_HaltPru(pAdapter);                      /* ICSS_PRUSS_PRU_Halt */
    ICSS_ClearMemory(dwDram, pPru->dram.dwSize); /* ICSS_PRUSS_PRU_ClearMemory */
    ICSS_PRUSS_PRU_InitializeMiiRt(pAdapter);
    IcssWr32(pPru->control.dwVirt + kPruCtppr0, 0x100); /* ICSS_PRUSS_PRU_InitializeConstantTable */
    // The address is given in units of 256 bytes and cut to 16 bits. A physical address of
    // 0x40300000, for example, gives 0x3000. Any offset below 256 would be lost.
    IcssWr32(pPru->control.dwVirt + kPruCtppr1, (pAdapter->pPruss->l3ocmc.dwPhys >> 8) & 0xFFFF);
    ICSS_PRUSS_PRU_ResetPhy(pAdapter);
    if (bMaster && pAdapter->eBoardType == EcLinkIcssBoard_am571x) { /* ICSS_PRUSS_InitializeGpMux */
        IcssSetField32(pAdapter->platform.pruss[0].cfg.dwVirt + kCfgGpcfg1, 0xF, 26, 4);
        IcssSetField32(pAdapter->platform.pruss[1].cfg.dwVirt + kCfgGpcfg0, 0xF, 26, 4);
        IcssSetField32(pAdapter->platform.pruss[1].cfg.dwVirt + kCfgGpcfg1, 0xF, 26, 4);
    }
    if (bMaster) { /* ICSS_PRUSS_InitializeGpiMode */
        IcssSetField32(pAdapter->pPruss->cfg.dwVirt + kCfgGpcfg0, 0x3, 0, 3);
        IcssSetField32(pAdapter->pPruss->cfg.dwVirt + kCfgGpcfg1, 0x3, 0, 3);
    }
    /* ICSS_PRUSS_MDIO_EnableLinkInterrupt */
    IcssWr32(pAdapter->pPruss->mdio.dwVirt + kMdioUserPhySel0 + 8 * pAdapter->dwPruNum, pPru->dwPhyPortAddr | 0x40);
    for (EC_T_DWORD i = 0; i < 6; ++i) { /* ICSS_FIRMWARE_SetMacAddr */
        IcssWr8(dwDram + ICSS_DRAM_MAC_ADDR + i, pAdapter->abyMac[i]);
    }
    ICSS_FIRMWARE_InitializeReceiveQueues(pAdapter);
    ICSS_FIRMWARE_InitializeSendQueues(pAdapter);
    // The firmware starts with the link marked as down.
    IcssWr8(dwDram + ICSS_DRAM_LINK_BYTE, 0);
    ICSS_PRUSS_PRU_LoadFirmware(pAdapter);
    IcssSetBits32(pPru->control.dwVirt, kPruCtrlEnable); /* ICSS_PRUSS_PRU_Start */
    ICSS_PRUSS_PRU_WaitForStableConnection(pAdapter);
    pAdapter->bCyclicFramesMode = EC_TRUE;
    // Comes after the link wait because the first cycle is placed one period after the current
    // counter value. Set before a wait of seconds, that start time would already have passed.
    ICSS_FIRMWARE_ConfigureTTS(pAdapter);
    return EC_TRUE;
}

EC_T_VOID ICSS_HaltPru(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    IcssClearBits32(pAdapter->pPru->control.dwVirt, kPruCtrlEnable);
}

// Acknowledges a link change and then passes the current state to the adapter and the firmware.
// The state is read after both acknowledges, so a later change raises a new event instead of being
// lost. Returns whether the link is up.
EC_T_BOOL ICSS_TakeLinkEvent(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwMdio = pAdapter->pPruss->mdio.dwVirt;
    const EC_T_DWORD dwDram = pAdapter->pPru->dram.dwVirt;
    // Gives 1 for PRU 0 and 2 for PRU 1, which is one bit per port. The source in the MDIO is
    // cleared before the interrupt controller's status, so it does not set that status again.
    IcssWr32(dwMdio + kMdioLinkIntMasked, pAdapter->dwPruNum + 1);
    IcssWr32(pAdapter->pPruss->interruptController.dwVirt + kIntcSecr1, ICSS_LinkEventBit(pAdapter));
    if ((IcssRd32(dwMdio + kMdioLink) & (1u << pAdapter->pPru->dwPhyPortAddr)) == 0) {
        pAdapter->bLink = EC_FALSE;
        IcssWr8(dwDram + ICSS_DRAM_LINK_BYTE, 0);
        IcssWr8(dwDram + ICSS_DRAM_LINK_BYTE2, 0);
        return EC_FALSE;
    }
    pAdapter->bLink = EC_TRUE;
    IcssWr8(dwDram + ICSS_DRAM_LINK_BYTE, 1);
    IcssWr8(dwDram + ICSS_DRAM_LINK_BYTE2, 1);
    // The speed is read only while the link is up; after a link loss the old value stays in place.
    // Both possible results, 10 and 100, fit into the byte.
    IcssWr8(dwDram + ICSS_DRAM_PORT_SPEED, (EC_T_BYTE)ICSS_PHY_GetSpeed(pAdapter)); /* ICSS_FIRMWARE_SetPortSpeed */
    return EC_TRUE;
}
