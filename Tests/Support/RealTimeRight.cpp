#include "RealTimeRight.h"

#include <pthread.h>
#include <sched.h>
#include <thread>

bool RealTimeAllowed()
{
    /* tried on a thread of its own, which ends with the priority it got */
    bool allowed = false;
    std::thread([&allowed] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return allowed;
}
