/*
 * Decides for each queueing the master reports through its test hook whether it is refused. The
 * static Hook finds the one active object through S_pActive, and Decide counts the matching calls
 * atomically.
 */
#include "QueueRefusal.h"

#include <cassert>

namespace {

std::atomic<QueueRefusal*> S_pActive{nullptr};

} // namespace

QueueRefusal::QueueRefusal(EC_T_DWORD dwFirstId, EC_T_DWORD dwLastId, uint32_t dwAfter, uint32_t dwTimes,
                           EC_T_DWORD dwStatus)
    : m_dwFirstId(dwFirstId), m_dwLastId(dwLastId), m_dwAfter(dwAfter), m_dwTimes(dwTimes), m_dwStatus(dwStatus)
{
    QueueRefusal* pNone = nullptr;
    const bool    bFree = S_pActive.compare_exchange_strong(pNone, this);
    assert(bFree && "one queue refusal at a time");
    (void)bFree;
    EcMasterSetQueueFault(&QueueRefusal::Hook);
}

QueueRefusal::~QueueRefusal()
{
    // The hook goes first, so later queueings no longer look for this object.
    EcMasterSetQueueFault(EC_NULL);
    S_pActive.store(nullptr);
}

EC_T_DWORD QueueRefusal::Hook(EC_T_DWORD dwInvokeId, EC_T_BOOL bMbxQueue)
{
    (void)bMbxQueue;
    QueueRefusal* pKnob = S_pActive.load();
    return (pKnob == nullptr) ? EC_E_NOERROR : pKnob->Decide(dwInvokeId);
}

EC_T_DWORD QueueRefusal::Decide(EC_T_DWORD dwInvokeId)
{
    if ((dwInvokeId < m_dwFirstId) || (dwInvokeId > m_dwLastId) || m_bStopped.load()) {
        return EC_E_NOERROR;
    }
    // With dwAfter 2 and dwTimes 1, numbers 0 and 1 pass, 2 is refused and 3 passes again.
    const uint32_t dwNth = m_dwSeen.fetch_add(1);
    if ((dwNth < m_dwAfter) || ((m_dwTimes != 0) && (dwNth >= m_dwAfter + m_dwTimes))) {
        return EC_E_NOERROR;
    }
    m_dwRefused.fetch_add(1);
    return m_dwStatus;
}
