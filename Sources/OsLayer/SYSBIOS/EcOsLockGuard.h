/*
 * CEcOsLockGuard: holds one of the recursive OS locks for a scope; a NULL
 * lock is not taken.
 */
#ifndef EC_OSLOCKGUARD_H
#define EC_OSLOCKGUARD_H

#include "EcOs.h"

class CEcOsLockGuard
{
public:
    explicit CEcOsLockGuard(EC_T_VOID* pvLock) : m_pvLock(pvLock)
    {
        if (m_pvLock != EC_NULL) {
            OsLock(m_pvLock);
        }
    }
    ~CEcOsLockGuard()
    {
        if (m_pvLock != EC_NULL) {
            OsUnlock(m_pvLock);
        }
    }
    CEcOsLockGuard(const CEcOsLockGuard&)            = delete;
    CEcOsLockGuard& operator=(const CEcOsLockGuard&) = delete;

private:
    EC_T_VOID* m_pvLock;
};

#endif /* EC_OSLOCKGUARD_H */
