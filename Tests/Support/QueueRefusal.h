/*
 * The fault knob of the master's acyclic queue: queueings of datagrams whose
 * invoke id lies in a range are refused as a full queue refuses them
 * (0x98110009, nothing queued), from the Nth matching one on, once or a number
 * of times or for as long as the knob lives. One knob at a time; it is taken
 * off when the object goes. The queueing functions consult it through the
 * master's test hook: without a knob the hook is NULL and costs one test.
 */
#ifndef QUEUE_REFUSAL_H
#define QUEUE_REFUSAL_H

#include "EcMaster.h"

#include <atomic>
#include <cstdint>

class QueueRefusal
{
public:
    /* refuses matching queueings number dwAfter + 1 to dwAfter + dwTimes (dwTimes 0: every one from then on) */
    QueueRefusal(EC_T_DWORD dwFirstId, EC_T_DWORD dwLastId, uint32_t dwAfter = 0, uint32_t dwTimes = 1,
                 EC_T_DWORD dwStatus = EC_E_ACYC_FRM_FREEQ_EMPTY);
    ~QueueRefusal();
    QueueRefusal(const QueueRefusal&) = delete;
    QueueRefusal& operator=(const QueueRefusal&) = delete;

    /* matching queueings seen, and refused */
    uint32_t Seen() const { return m_dwSeen.load(); }
    uint32_t Refused() const { return m_dwRefused.load(); }
    /* no further refusal (the count so far stays) */
    void Stop() { m_bStopped.store(true); }

private:
    static EC_T_DWORD Hook(EC_T_DWORD dwInvokeId, EC_T_BOOL bMbxQueue);
    EC_T_DWORD        Decide(EC_T_DWORD dwInvokeId);

    const EC_T_DWORD      m_dwFirstId, m_dwLastId;
    const uint32_t        m_dwAfter, m_dwTimes;
    const EC_T_DWORD      m_dwStatus;
    std::atomic<uint32_t> m_dwSeen{0};
    std::atomic<uint32_t> m_dwRefused{0};
    std::atomic<bool>     m_bStopped{false};
};

#endif /* QUEUE_REFUSAL_H */
