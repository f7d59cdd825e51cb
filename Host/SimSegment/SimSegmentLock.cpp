#include "SimSegmentLock.h"

SimSegmentLock::SimSegmentLock()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    /* where the system has no priority inheritance, a plain recursive mutex */
    if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 || pthread_mutex_init(&m_mutex, &attr) != 0) {
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&m_mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
}

SimSegmentLock::~SimSegmentLock()
{
    pthread_mutex_destroy(&m_mutex);
}

void SimSegmentLock::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void SimSegmentLock::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}
