/*
 * The simulated segment's lock: recursive, and priority-inheriting, so that a
 * thread holding it (ecsim's main loop reading its table, the link watch)
 * runs at the priority of the real-time thread that answers frames as soon
 * as that thread waits for it. With a plain mutex a holder that the machine's
 * other work keeps from running would hold the answers back as long.
 * BasicLockable, for std::lock_guard. A lock that cannot be made, or a call
 * on it that fails (an unlock by a thread that does not hold it), ends the
 * run with the failing call and its reason.
 */
#ifndef SIM_SEGMENT_LOCK_H
#define SIM_SEGMENT_LOCK_H

#include <pthread.h>

class SimSegmentLock
{
public:
    SimSegmentLock();
    ~SimSegmentLock();
    SimSegmentLock(const SimSegmentLock&) = delete;
    SimSegmentLock& operator=(const SimSegmentLock&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

#endif /* SIM_SEGMENT_LOCK_H */
