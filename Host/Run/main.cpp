/*
 * The host run of the firmware: the board start-up on the host platform in
 * real time, then the auxiliary cycle clock for a few cycles. The master
 * application replaces the rest once it is built.
 */
#include <cstdio>

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"

#include <ti/board/board.h>
#include <ti/drv/uart/UART_stdio.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>

namespace {
constexpr EC_T_DWORD kCycleHz = 1000;
constexpr int        kCycles = 5;
} // namespace

int main()
{
    HostPlatformStart(HostTimeMode::Real);
    Board_init(BOARD_INIT_UNLOCK_MMR | BOARD_INIT_MODULE_CLOCK | BOARD_INIT_PINMUX_CONFIG | BOARD_INIT_UART_STDIO);
    Board_IDInfo oInfo = {};
    Board_getIDInfo(&oInfo);
    UART_printf("boardName: %s\n", oInfo.boardName);

    if (EcOsInit(EC_NULL) != EC_E_NOERROR) {
        return 1;
    }
    g_auxClocksTimerHandle = Timer_getHandle(1);
    EC_T_VOID* pvCycleEvent = EcOsCreateEvent();
    if (pvCycleEvent == EC_NULL || OsAuxClkInit(0, kCycleHz, pvCycleEvent) != EC_E_NOERROR) {
        SysBiosPrintf("cycle clock could not be started\n");
        return 1;
    }
    const EC_T_DWORD dwStart = OsQueryMsecCount();
    for (int i = 0; i < kCycles; i++) {
        EcOsWaitForEvent(pvCycleEvent, EC_WAITINFINITE);
    }
    SysBiosPrintf("cycle clock ticks: %d cycles at %u Hz in %u ms\n", kCycles, (unsigned)kCycleHz,
                  (unsigned)(OsQueryMsecCount() - dwStart));
    OsAuxClkDeinit();
    OsDeleteEvent(pvCycleEvent);

    SysBiosPrintf("The master application is not built yet: nothing more to run.\n");
    std::fflush(stdout);
    return 0;
}
