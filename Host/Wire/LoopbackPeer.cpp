/*
 * Keeps a copy of each frame sent and gives the frame to the deliver function when echoing; Inject
 * delivers whether or not echoing is on.
 */
#include "LoopbackPeer.h"

void CLoopbackPeer::Send(const uint8_t* pbyFrame, size_t nSize)
{
    Deliver fnDeliver;
    {
        std::lock_guard<std::mutex> oGuard(m_oLock);
        m_oSent.emplace_back(pbyFrame, pbyFrame + nSize);
        if (m_bEcho) {
            fnDeliver = m_fnDeliver;
        }
    }
    // Calls a copy outside the lock, because the receiver may send again from within and the mutex
    // is not recursive.
    if (fnDeliver) {
        fnDeliver(pbyFrame, nSize);
    }
}

void CLoopbackPeer::SetDeliver(Deliver fnDeliver)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    m_fnDeliver = std::move(fnDeliver);
}

void CLoopbackPeer::Inject(const std::vector<uint8_t>& oFrame)
{
    Deliver fnDeliver;
    {
        std::lock_guard<std::mutex> oGuard(m_oLock);
        fnDeliver = m_fnDeliver;
    }
    if (fnDeliver) {
        fnDeliver(oFrame.data(), oFrame.size());
    }
}

std::vector<std::vector<uint8_t>> CLoopbackPeer::TakeSent()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    return std::move(m_oSent);
}
