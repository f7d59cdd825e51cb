/* Kernel tasks as threads, the kernel start and the sleep. */
#include "HostKernel.h"

#include <pthread.h>

#include <ti/sysbios/BIOS.h>

namespace {
// The body of each task's thread: waits for the scheduler, runs the task function, then settles
// under the lock who frees the record, this thread or Task_delete.
void TaskMain(Task_Object* task)
{
    HostKernel& k = HostKernel::Get();
    HostSetCurrentTask(task);
    if (!task->name.empty()) {
        // Linux allows 15 characters and a terminator; a longer name would be refused and not cut.
        pthread_setname_np(pthread_self(), task->name.substr(0, 15).c_str()); /* for debuggers */
    }
    {
        HostKernel::Lock lk(k.m);
        const unsigned gen = task->generation;
        // A new platform generation also ends this wait, so a thread left over from an earlier one
        // does not block here forever.
        k.Wait(lk, &k.schedulerStarted, [&k, gen] { return k.schedulerStarted || k.generation != gen; }, false, 0);
        task->mode = Task_Mode_RUNNING;
    }
    HostUseRealTimePriority(task->priority);
    task->fxn(task->arg0, task->arg1);
    bool destroy;
    {
        HostKernel::Lock lk(k.m);
        task->mode = Task_Mode_TERMINATED;
        // liveTasks counts the current generation only: a leftover thread that decremented it
        // would end BIOS_start too early.
        if (task->generation == k.generation) {
            --k.liveTasks;
        }
        destroy = task->deleted;
        if (!destroy) {
            /* the kernel keeps a terminated task's record until Task_delete,
             * but nothing is left to run: the host thread goes now, and the
             * record no longer waits for it */
            task->thread.detach();
        }
        k.StateChanged();
        k.tasksEndedCv.notify_all();
    }
    HostSetCurrentTask(nullptr);
    if (destroy) {
        delete task; /* its thread was detached by Task_delete or the reset */
    }
}
} // namespace

void Task_Params_init(Task_Params* params)
{
    *params = Task_Params{};
    params->instance = &params->instanceParams;
    params->priority = 1;
    params->stackSize = 2048;
}

Task_Handle Task_create(Task_FuncPtr fxn, const Task_Params* params, Error_Block* eb)
{
    Task_Params defaults;
    if (params == nullptr) {
        Task_Params_init(&defaults);
        params = &defaults;
    }
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // TakeFailure comes last, so a create refused for its arguments does not use up an injected
    // failure.
    if (fxn == nullptr || params->priority < -1 || params->priority >= Task_numPriorities ||
        k.TakeFailure(HostObject::Task)) {
        HostRaiseError(eb, "Task_create failed");
        return nullptr;
    }
    Task_Object* task = new Task_Object{};
    task->fxn = fxn;
    task->arg0 = params->arg0;
    task->arg1 = params->arg1;
    task->priority = params->priority;
    if (params->instance != nullptr && params->instance->name != nullptr) {
        task->name = params->instance->name;
    }
    task->mode = Task_Mode_READY;
    task->generation = k.generation;
    ++k.liveTasks;
    k.tasks.insert(task);
    // The lock is still held, so the new thread stops at its first lock in TaskMain until the
    // thread member is assigned; its later detach relies on that.
    task->thread = std::thread(TaskMain, task);
    return task;
}

void Task_delete(Task_Handle* handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    Task_Object* task = *handle;
    *handle = nullptr;
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    k.tasks.erase(task);
    if (task->mode == Task_Mode_TERMINATED) {
        /* its thread has let go of it (see TaskMain) */
        delete task;
        return;
    }
    /* a thread cannot be stopped from outside: it runs on, detached, and
     * frees its record when it ends */
    task->deleted = true;
    // A std::thread destroyed while joinable ends the process, so it is detached before TaskMain
    // deletes the record.
    task->thread.detach();
}

Task_Mode Task_getMode(Task_Handle handle)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    if (handle == HostCurrentTask()) {
        return Task_Mode_RUNNING;
    }
    // Several threads may be marked RUNNING at once, but only the caller counts as running, as on
    // a single core; the others are reported as READY.
    return handle->mode == Task_Mode_RUNNING ? Task_Mode_READY : handle->mode;
}

Int Task_getPri(Task_Handle handle)
{
    return handle->priority;
}

Task_Handle Task_self(void)
{
    return HostCurrentTask();
}

void Task_sleep(UInt32 nticks)
{
    if (nticks == 0) {
        std::this_thread::yield();
        return;
    }
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    const bool timed = nticks != BIOS_WAIT_FOREVER;
    // The predicate never holds, so only the deadline ends the sleep. It lies on a tick boundary:
    // with a tick offset of 0, a sleep of 2 ticks at 5.3 ms ends at the start of tick 7, after 1.7
    // ms.
    k.Wait(lk, nullptr, [] { return false; }, timed, timed ? k.DeadlineAfterTicks(nticks) : 0);
}

void Task_yield(void)
{
    std::this_thread::yield();
}

void BIOS_start(void)
{
    HostKernel& k = HostKernel::Get();
    HostKernel::Lock lk(k.m);
    k.schedulerStarted = true;
    k.Notify(&k.schedulerStarted);
    // Returns at once when no task is live. A task created by a running task is counted before its
    // creator ends, so the count cannot touch zero between them.
    k.tasksEndedCv.wait(lk, [&k] { return k.liveTasks == 0; });
}

int HostTaskPriority(void* taskHandle)
{
    return static_cast<Task_Object*>(taskHandle)->priority;
}

unsigned HostTaskWakeups(void* taskHandle)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return static_cast<Task_Object*>(taskHandle)->wakeups;
}

// Needs no lock: Task_create sets the name before it returns the handle. A task created without a
// name gives an empty string.
std::string HostTaskName(void* taskHandle)
{
    return static_cast<Task_Object*>(taskHandle)->name;
}
