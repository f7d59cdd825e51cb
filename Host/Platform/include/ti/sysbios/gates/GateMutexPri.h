/*
 * Priority-inheriting mutex gate. The owner may enter again; each enter
 * returns a key and the gate is free once the outermost enter's key is given
 * back to GateMutexPri_leave.
 */
#ifndef TI_SYSBIOS_GATES_GATEMUTEXPRI_H
#define TI_SYSBIOS_GATES_GATEMUTEXPRI_H

#include <xdc/std.h>
#include <xdc/runtime/Error.h>

typedef struct GateMutexPri_Object* GateMutexPri_Handle;

typedef struct GateMutexPri_Params
{
    IInstance_Params* instance;
    IInstance_Params  instanceParams;
} GateMutexPri_Params;

#ifdef __cplusplus
extern "C" {
#endif

void                GateMutexPri_Params_init(GateMutexPri_Params* params);
GateMutexPri_Handle GateMutexPri_create(const GateMutexPri_Params* params, Error_Block* eb);
void                GateMutexPri_delete(GateMutexPri_Handle* handle);
IArg                GateMutexPri_enter(GateMutexPri_Handle handle);
void                GateMutexPri_leave(GateMutexPri_Handle handle, IArg key);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_GATES_GATEMUTEXPRI_H */
