#include "SimSegmentLock.h"

#include <cstring>
#include <string>

#include "HostKernel.h"

namespace {

/* without its lock the segment has no sane way on: a call that fails ends the run with its reason */
void Check(int rc, const char* szCall)
{
    if (rc != 0) {
        HostFatal((std::string("simulated segment lock: ") + szCall + ": " + std::strerror(rc)).c_str());
    }
}

} // namespace

SimSegmentLock::SimSegmentLock()
{
    pthread_mutexattr_t attr;
    Check(pthread_mutexattr_init(&attr), "pthread_mutexattr_init");
    Check(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE), "pthread_mutexattr_settype");
    /* where the system has no priority inheritance, a plain recursive mutex */
    if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 || pthread_mutex_init(&m_mutex, &attr) != 0) {
        Check(pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE), "pthread_mutexattr_setprotocol");
        Check(pthread_mutex_init(&m_mutex, &attr), "pthread_mutex_init");
    }
    Check(pthread_mutexattr_destroy(&attr), "pthread_mutexattr_destroy");
}

SimSegmentLock::~SimSegmentLock()
{
    Check(pthread_mutex_destroy(&m_mutex), "pthread_mutex_destroy");
}

void SimSegmentLock::lock()
{
    Check(pthread_mutex_lock(&m_mutex), "pthread_mutex_lock");
}

void SimSegmentLock::unlock()
{
    Check(pthread_mutex_unlock(&m_mutex), "pthread_mutex_unlock");
}
