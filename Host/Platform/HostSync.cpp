/* Kernel events and the priority-inheriting mutex gate. */
#include "HostKernel.h"

#include <ti/sysbios/BIOS.h>
#include <ti/sysbios/gates/GateMutexPri.h>
#include <ti/sysbios/knl/Event.h>

struct Event_Object
{
    UInt posted;
};

struct GateMutexPri_Object
{
    bool            held;
    std::thread::id owner;
};

namespace {
constexpr IArg kFirstEnter = 0;
constexpr IArg kNestedEnter = 1;
} // namespace

void Event_Params_init(Event_Params* params)
{
    *params = Event_Params{};
    params->instance = &params->instanceParams;
}

Event_Handle Event_create(const Event_Params* params, Error_Block* eb)
{
    (void)params;
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (k.TakeFailure(HostObject::Event)) {
        HostRaiseError(eb, "Event_create failed");
        return nullptr;
    }
    return new Event_Object{0};
}

void Event_delete(Event_Handle* handle)
{
    if (handle != nullptr) {
        delete *handle;
        *handle = nullptr;
    }
}

void Event_post(Event_Handle handle, UInt eventMask)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    handle->posted |= eventMask;
    k.cv.notify_all();
}

UInt Event_pend(Event_Handle handle, UInt andMask, UInt orMask, UInt32 timeout)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    auto andMet = [handle, andMask] { return andMask != 0 && (handle->posted & andMask) == andMask; };
    auto pred = [handle, orMask, andMet] { return andMet() || (handle->posted & orMask) != 0; };
    bool ok;
    if (timeout == BIOS_NO_WAIT) {
        ok = pred();
    } else {
        const bool timed = timeout != BIOS_WAIT_FOREVER;
        ok = k.Wait(lk, pred, timed, timed ? k.DeadlineAfterTicks(timeout) : 0);
    }
    if (!ok) {
        return 0;
    }
    const UInt consumed = (andMet() ? andMask : 0u) | (handle->posted & orMask);
    handle->posted &= ~consumed;
    return consumed;
}

UInt Event_getPostedEvents(Event_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return handle->posted;
}

void GateMutexPri_Params_init(GateMutexPri_Params* params)
{
    *params = GateMutexPri_Params{};
    params->instance = &params->instanceParams;
}

GateMutexPri_Handle GateMutexPri_create(const GateMutexPri_Params* params, Error_Block* eb)
{
    (void)params;
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (k.TakeFailure(HostObject::Gate)) {
        HostRaiseError(eb, "GateMutexPri_create failed");
        return nullptr;
    }
    return new GateMutexPri_Object{false, std::thread::id()};
}

void GateMutexPri_delete(GateMutexPri_Handle* handle)
{
    if (handle != nullptr) {
        delete *handle;
        *handle = nullptr;
    }
}

IArg GateMutexPri_enter(GateMutexPri_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    const std::thread::id self = std::this_thread::get_id();
    if (handle->held && handle->owner == self) {
        return kNestedEnter;
    }
    k.Wait(lk, [handle] { return !handle->held; }, false, 0);
    handle->held = true;
    handle->owner = self;
    return kFirstEnter;
}

void GateMutexPri_leave(GateMutexPri_Handle handle, IArg key)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (key == kFirstEnter) {
        handle->held = false;
        handle->owner = std::thread::id();
        k.cv.notify_all();
    }
}
