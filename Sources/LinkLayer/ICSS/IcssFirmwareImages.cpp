/*
 * Host build only: placeholders for the PRU Ethernet firmware images. The
 * emulated PRU does not execute them (its firmware model stands in), so each
 * is an array of the image's size whose first word marks which image it is.
 * The target build takes the real images from the board support instead.
 */
#include "IcssFirmwareImages.h"

#if !defined(__arm__)
const EC_T_DWORD PRU0_FIRMWARE_am57xx[PRU0_FIRMWARE_am57xx_WORDS] = {0xF57A0000u};
const EC_T_DWORD PRU1_FIRMWARE_am57xx[PRU1_FIRMWARE_am57xx_WORDS] = {0xF57A0001u};
const EC_T_DWORD PRU0_FIRMWARE_am33xx[PRU0_FIRMWARE_am33xx_WORDS] = {0xF33A0000u};
const EC_T_DWORD PRU1_FIRMWARE_am33xx[PRU1_FIRMWARE_am33xx_WORDS] = {0xF33A0001u};
#endif
