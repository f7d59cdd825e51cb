/* Interrupts: handlers by number, the global disable and test-raised lines. */
#include "HostKernel.h"

// Keeps a table of interrupt objects by number and a set of raised numbers, both under the
// kernel's lock. Raising a line only records it and kicks the dispatcher thread, which calls the
// handler while holding the global interrupt lock. The same lock backs the disable and restore
// pair, so no handler is dispatched while a thread holds it.
void HwiP_Params_init(HwiP_Params* params)
{
    *params = HwiP_Params{};
    params->enableIntr = 1;
}

HwiP_Handle HwiP_create(int32_t interruptNum, HwiP_Fxn hwiFxn, const HwiP_Params* params)
{
    HwiP_Params defaults;
    if (params == nullptr) {
        HwiP_Params_init(&defaults);
        params = &defaults;
    }
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // The prepared failure is asked for last, so a create refused for another reason does not use
    // it up.
    if (hwiFxn == nullptr || k.hwis.count(interruptNum) != 0 || k.TakeFailure(HostObject::Hwi)) {
        return nullptr;
    }
    HostHwi* hwi = new HostHwi{interruptNum, hwiFxn, params->arg, params->triggerSensitivity, params->enableIntr != 0, true};
    k.hwis[interruptNum] = hwi;
    // A line raised before its handler existed is still pending and can be dispatched now.
    k.KickDispatcher();
    return hwi;
}

HwiP_Status HwiP_delete(HwiP_Handle handle)
{
    if (handle == nullptr) {
        return HwiP_FAILURE;
    }
    HostHwi* hwi = static_cast<HostHwi*>(handle);
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    auto it = k.hwis.find(hwi->intNum);
    // After a reset the number may belong to a newer object, so the entry is removed only if it is
    // this one.
    if (hwi->installed && it != k.hwis.end() && it->second == hwi) {
        k.hwis.erase(it);
        k.StateChanged();
    }
    delete hwi;
    return HwiP_OK;
}

// The key makes nesting work: the outermost call returns 0, a nested one by the same thread 1, and
// HwiP_restore releases only on 0.
uintptr_t HwiP_disable(void)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    const std::thread::id self = std::this_thread::get_id();
    if (k.hwiHeld && k.hwiOwner == self) {
        return 1;
    }
    k.Wait(lk, &k.hwiHeld, [&k] { return !k.hwiHeld; }, false, 0);
    k.hwiHeld = true;
    k.hwiOwner = self;
    return 0;
}

void HwiP_restore(uintptr_t key)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (key == 0 && k.hwiHeld && k.hwiOwner == std::this_thread::get_id()) {
        k.ReleaseHwi();
    }
}

namespace {
void SetLineEnabled(int32_t interruptNum, bool enabled)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    auto it = k.hwis.find(interruptNum);
    if (it != k.hwis.end()) {
        it->second->enabled = enabled;
        // Enabling may free a pending line for dispatch; disabling may end a wait for idle, which
        // ignores disabled lines.
        k.KickDispatcher();
        k.StateChanged();
    }
}
} // namespace

void HwiP_enableInterrupt(int32_t interruptNum)
{
    SetLineEnabled(interruptNum, true);
}

void HwiP_disableInterrupt(int32_t interruptNum)
{
    SetLineEnabled(interruptNum, false);
}

void HwiP_clearInterrupt(int32_t interruptNum)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    k.pendingIrqs.erase(interruptNum);
    k.StateChanged();
}

void HostRaiseInterrupt(int32_t intNum)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // Dispatch erases the number before the call, so a line raised twice before it is served gets
    // one call.
    k.pendingIrqs.insert(intNum);
    k.KickDispatcher();
}

void HostInterruptsWaitIdle()
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    HostWatchdog watchdog(k.stateChanges, k.watchdogMs);
    while (k.isrRunning || k.EnabledIrqPending()) {
        if (k.stateCv.wait_until(lk, watchdog.Limit()) == std::cv_status::timeout && watchdog.Expired()) {
            lk.unlock();
            HostFatal("watchdog: gave up waiting for raised interrupts to be dispatched");
        }
    }
}

bool HostInterruptInstalled(int32_t intNum)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return k.hwis.count(intNum) != 0;
}

uint32_t HostInterruptTrigger(int32_t intNum)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    auto it = k.hwis.find(intNum);
    return it == k.hwis.end() ? 0 : it->second->trigger;
}
