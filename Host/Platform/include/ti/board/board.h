/* Board library: board start-up and the identity record of the board's EEPROM. */
#ifndef TI_BOARD_BOARD_H
#define TI_BOARD_BOARD_H

#include <stdint.h>

typedef int32_t  Board_STATUS;
typedef uint32_t Board_initCfg;

#define BOARD_SOK  ((Board_STATUS)0)
#define BOARD_FAIL ((Board_STATUS)-1)

#define BOARD_INIT_UNLOCK_MMR    (1u << 1)
#define BOARD_INIT_MODULE_CLOCK  (1u << 3)
#define BOARD_INIT_PINMUX_CONFIG (1u << 6)
#define BOARD_INIT_UART_STDIO    (1u << 7)

#define BOARD_NAME_LENGTH 20

/* 160 bytes; only boardName is used by the firmware */
typedef struct Board_IDInfo
{
    char header[20];
    char boardName[BOARD_NAME_LENGTH];
    char version[20];
    char serialNum[20];
    char config[40];
    char macAddr0[20];
    char macAddr1[20];
} Board_IDInfo;

#ifdef __cplusplus
extern "C" {
#endif

Board_STATUS Board_init(Board_initCfg cfg);
Board_STATUS Board_getIDInfo(Board_IDInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* TI_BOARD_BOARD_H */
