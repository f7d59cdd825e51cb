/*
 * Brings the board up, creates one task and hands control to the SYS/BIOS scheduler; that task
 * then stores the timer handle and runs PelMasterMain, whose result lands in a global atomic.
 */
#include "main.h"

#include <string.h>

#include <ti/board/board.h>
#include <ti/drv/uart/UART_stdio.h>
#include <ti/sysbios/BIOS.h>
#include <ti/sysbios/knl/Task.h>
#include <ti/sysbios/timers/dmtimer/Timer.h>
#include <xdc/runtime/Error.h>

#include "EcOs.h"
#include "PelMasterMain.h"

std::atomic<EC_T_SDWORD> dbg_flg{1};
std::atomic<EC_T_INT>    g_nPelMasterMainResult{0};

#define MAIN_TASK_PRIO   1
#define MAIN_TASK_STACK  5120
#define AUX_CLOCK_TIMER  1
#define BOARD_INIT_CFG   (BOARD_INIT_UNLOCK_MMR | BOARD_INIT_MODULE_CLOCK | BOARD_INIT_PINMUX_CONFIG | BOARD_INIT_UART_STDIO)

EC_T_VOID TimerEmptyISR(UArg arg)
{
    (void)arg;
}

EC_T_VOID InitAuxClockTimer(EC_T_VOID)
{
    g_auxClocksTimerHandle = (EC_T_VOID*)Timer_getHandle(AUX_CLOCK_TIMER);
}

EC_T_VOID TaskFxn(UArg arg0, UArg arg1)
{
    (void)arg0;
    (void)arg1;
    InitAuxClockTimer();
    UART_printf("\n\rSYS/BIOS ZentrelDemo ICSS Sample application\n\r");
    g_nPelMasterMainResult = PelMasterMain();
}

int main()
{
    // The atomic load on each pass lets a write from outside end the loop.
    while (dbg_flg != 0) {
    }
    Board_init(BOARD_INIT_CFG);
    Board_IDInfo oBoardInfo;
    // Cleared first, so boardName is an empty string if the call leaves it unfilled.
    memset(&oBoardInfo, 0, sizeof(oBoardInfo));
    Board_getIDInfo(&oBoardInfo);
    UART_printf("boardName: %s\n", oBoardInfo.boardName);
    /* the board type is only reported */
    if (strcmp(oBoardInfo.boardName, "AM571IDK") == 0) {
        UART_printf("board type is AM571IDK\n");
    } else {
        UART_printf("board type is AM572IDK\n");
    }
    Task_Params oParams;
    Task_Params_init(&oParams);
    oParams.priority  = MAIN_TASK_PRIO;
    oParams.stackSize = MAIN_TASK_STACK;
    // Static, so the name outlives main's stack frame.
    static EC_T_CHAR s_szMainTaskName[] = "MainTask";
    oParams.instance->name = s_szMainTaskName;
    Error_Block oErrorBlock;
    Error_init(&oErrorBlock);
    Task_create(TaskFxn, &oParams, &oErrorBlock);
    // The created task first runs once the scheduler is started here.
    BIOS_start();
    return 0;
}
