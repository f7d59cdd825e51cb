/*
 * Kernel events: 32 event bits per object. Posts of a bit nobody has
 * consumed yet merge into one. Event_pend returns the consumed bits, 0 on
 * time-out.
 */
#ifndef TI_SYSBIOS_KNL_EVENT_H
#define TI_SYSBIOS_KNL_EVENT_H

#include <xdc/std.h>
#include <xdc/runtime/Error.h>

typedef struct Event_Object* Event_Handle;

#define Event_Id_NONE 0u
#define Event_Id_00   (1u << 0)
#define Event_Id_01   (1u << 1)
#define Event_Id_02   (1u << 2)
#define Event_Id_03   (1u << 3)
#define Event_Id_04   (1u << 4)
#define Event_Id_05   (1u << 5)
#define Event_Id_06   (1u << 6)
#define Event_Id_07   (1u << 7)

typedef struct Event_Params
{
    IInstance_Params* instance;
    IInstance_Params  instanceParams;
} Event_Params;

#ifdef __cplusplus
extern "C" {
#endif

void         Event_Params_init(Event_Params* params);
Event_Handle Event_create(const Event_Params* params, Error_Block* eb);
void         Event_delete(Event_Handle* handle);
void         Event_post(Event_Handle handle, UInt eventMask);
UInt         Event_pend(Event_Handle handle, UInt andMask, UInt orMask, UInt32 timeout);
UInt         Event_getPostedEvents(Event_Handle handle);

#ifdef __cplusplus
}
#endif

#endif /* TI_SYSBIOS_KNL_EVENT_H */
