/*
 * Kernel tasks. On the host every task is a thread; priorities and names are
 * recorded but scheduling does not follow them. The kernel has 16 priorities.
 */
#ifndef TI_SYSBIOS_KNL_TASK_H
#define TI_SYSBIOS_KNL_TASK_H

#include <xdc/std.h>
#include <xdc/runtime/Error.h>

typedef struct Task_Object* Task_Handle;
typedef void (*Task_FuncPtr)(UArg arg0, UArg arg1);

typedef enum Task_Mode
{
    Task_Mode_RUNNING    = 0,
    Task_Mode_READY      = 1,
    Task_Mode_BLOCKED    = 2,
    Task_Mode_TERMINATED = 3,
    Task_Mode_INACTIVE   = 4
} Task_Mode;

#define Task_numPriorities 16

typedef struct Task_Params
{
    IInstance_Params* instance; /* points to instanceParams after Task_Params_init */
    UArg              arg0;
    UArg              arg1;
    Int               priority;
    Ptr               stack;
    SizeT             stackSize;
    IInstance_Params  instanceParams;
} Task_Params;

#ifdef __cplusplus
extern "C" {
#endif

void        Task_Params_init(Task_Params* params);
Task_Handle Task_create(Task_FuncPtr fxn, const Task_Params* params, Error_Block* eb);
void        Task_delete(Task_Handle* handle);
Task_Mode   Task_getMode(Task_Handle handle);
Int         Task_getPri(Task_Handle handle);
Task_Handle Task_self(void);
void        Task_sleep(UInt32 nticks);
void        Task_yield(void);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_KNL_TASK_H */
