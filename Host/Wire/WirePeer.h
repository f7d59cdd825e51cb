/*
 * The far end of an Ethernet cable on the host. An emulated port puts every
 * frame it sends on the wire with Send(); whatever is at the other end (the
 * simulated segment, a Linux interface, a loopback) hands frames back through
 * the delivery function. A lockstep peer delivers during Send(); a live peer
 * delivers later from its own thread.
 */
#ifndef WIRE_PEER_H
#define WIRE_PEER_H

#include <cstddef>
#include <cstdint>
#include <functional>

class IWirePeer
{
public:
    using Deliver = std::function<void(const uint8_t* pbyFrame, size_t nSize)>;

    virtual ~IWirePeer() = default;

    /* One frame leaves the port (destination MAC first, no FCS). */
    virtual void Send(const uint8_t* pbyFrame, size_t nSize) = 0;

    /* Where frames coming back towards the port go. */
    virtual void SetDeliver(Deliver fnDeliver) = 0;

    /* Link state as the PHY at this end of the cable sees it. */
    virtual bool IsLinkUp() const { return true; }
};

#endif /* WIRE_PEER_H */
