/*
 * The PRU Ethernet firmware images, one per board family and PRU. They are
 * opaque PRU programs supplied with the board support; the driver only loads
 * them into the PRU's instruction RAM.
 */
#ifndef ICSS_FIRMWARE_IMAGES_H
#define ICSS_FIRMWARE_IMAGES_H

#include "EcType.h"

#define PRU0_FIRMWARE_am57xx_WORDS 859
#define PRU1_FIRMWARE_am57xx_WORDS 867
#define PRU0_FIRMWARE_am33xx_WORDS 960
#define PRU1_FIRMWARE_am33xx_WORDS 979

extern const EC_T_DWORD PRU0_FIRMWARE_am57xx[PRU0_FIRMWARE_am57xx_WORDS];
extern const EC_T_DWORD PRU1_FIRMWARE_am57xx[PRU1_FIRMWARE_am57xx_WORDS];
extern const EC_T_DWORD PRU0_FIRMWARE_am33xx[PRU0_FIRMWARE_am33xx_WORDS];
extern const EC_T_DWORD PRU1_FIRMWARE_am33xx[PRU1_FIRMWARE_am33xx_WORDS];

#endif /* ICSS_FIRMWARE_IMAGES_H */
