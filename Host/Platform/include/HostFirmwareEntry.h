/*
 * The firmware's main as the host build names it (the host program has its
 * own main). Before calling it, the host plays the attached debugger and
 * clears dbg_flg.
 */
#ifndef HOST_FIRMWARE_ENTRY_H
#define HOST_FIRMWARE_ENTRY_H

int PelFirmwareMain();

#endif /* HOST_FIRMWARE_ENTRY_H */
