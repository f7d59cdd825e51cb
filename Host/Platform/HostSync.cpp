/* Kernel events and the priority-inheriting mutex gate. */
#include "HostKernel.h"

#include <ti/sysbios/BIOS.h>
#include <ti/sysbios/gates/GateMutexPri.h>
#include <ti/sysbios/knl/Event.h>

struct Event_Object
{
    UInt posted;
};

/* The gate is its own word, not part of the kernel's state: an uncontended
 * enter and leave touch only the gate, as on the target, so that two threads
 * meet (and a race detector sees them meet) only where they use the same
 * gate. A task that has to wait does so in the kernel, where it counts as
 * blocked for manual time. */
struct GateMutexPri_Object
{
    /* bit 0: held; the rest: threads blocked in the kernel for it, in steps of 2. One word, so that a leave
     * releases the gate and learns of waiters in one access and never touches the gate after it is free (its
     * owner may delete it at once) */
    std::atomic<unsigned>        state{0};
    std::atomic<std::thread::id> owner{};

    static constexpr unsigned kHeld   = 1;
    static constexpr unsigned kWaiter = 2;

    bool IsHeld() const { return (state.load() & kHeld) != 0; }
    bool TryTake()
    {
        unsigned s = state.load();
        while ((s & kHeld) == 0) {
            if (state.compare_exchange_weak(s, s | kHeld)) {
                return true;
            }
        }
        return false;
    }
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
    k.Notify(handle);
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
        ok = k.Wait(lk, handle, pred, timed, timed ? k.DeadlineAfterTicks(timeout) : 0);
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
    return new GateMutexPri_Object();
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
    const std::thread::id self = std::this_thread::get_id();
    if (handle->owner.load() == self) {
        return kNestedEnter;
    }
    if (!handle->TryTake()) {
        HostKernel& k = HostKernel::Get();
        HostKernel::Lock lk(k.m);
        /* counted before the gate is looked at again, so that a leave
         * after that look sees a waiter to wake */
        handle->state.fetch_add(GateMutexPri_Object::kWaiter);
        do {
            k.Wait(lk, handle, [handle] { return !handle->IsHeld(); }, false, 0);
        } while (!handle->TryTake());
        handle->state.fetch_sub(GateMutexPri_Object::kWaiter);
    }
    handle->owner.store(self);
    return kFirstEnter;
}

void GateMutexPri_leave(GateMutexPri_Handle handle, IArg key)
{
    if (key != kFirstEnter) {
        return;
    }
    handle->owner.store(std::thread::id());
    const unsigned before = handle->state.fetch_and(~GateMutexPri_Object::kHeld);
    if (before >= GateMutexPri_Object::kWaiter) {
        HostKernel& k = HostKernel::Get();
        std::lock_guard<std::mutex> g(k.m);
        k.Notify(handle);
    }
}
