/*
 * A lockstep cable end for tests and for running without a bus: it records
 * every frame the port sends, hands each one straight back when echoing is
 * on, and lets a test put frames on the wire towards the port (a scripted
 * peer). Its link state can be switched to emulate the far end going away.
 */
#ifndef LOOPBACK_PEER_H
#define LOOPBACK_PEER_H

#include <atomic>
#include <mutex>
#include <vector>

#include "WirePeer.h"

class CLoopbackPeer : public IWirePeer
{
public:
    explicit CLoopbackPeer(bool bEcho = true) : m_bEcho(bEcho) {}

    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override;
    bool IsLinkUp() const override { return m_bLinkUp; }

    void SetEcho(bool bEcho) { m_bEcho = bEcho; }
    void SetLinkUp(bool bUp) { m_bLinkUp = bUp; }
    /* A frame from the far end towards the port. */
    void Inject(const std::vector<uint8_t>& oFrame);
    /* Frames the port has sent, oldest first; TakeSent empties the list. */
    std::vector<std::vector<uint8_t>> TakeSent();

private:
    std::mutex m_oLock;
    Deliver m_fnDeliver;
    std::vector<std::vector<uint8_t>> m_oSent;
    bool m_bEcho;
    std::atomic<bool> m_bLinkUp{true}; /* switched by a test while a port's firmware runs */
};

#endif /* LOOPBACK_PEER_H */
