/*
 * A master-side port of the simulated segment as the far end of the
 * master's cable: frames sent here enter the segment, frames leaving the
 * segment towards this port go to the delivery function (during Send: the
 * segment is a lockstep peer).
 */
#ifndef SIM_MASTER_PORT_H
#define SIM_MASTER_PORT_H

#include "WirePeer.h"

#include <cstdint>

class SimSegment;

class SimMasterPort : public IWirePeer
{
public:
    SimMasterPort(SimSegment& segment, uint8_t byIndex) : m_segment(segment), m_byIndex(byIndex) {}

    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override { m_fnDeliver = std::move(fnDeliver); }
    bool IsLinkUp() const override;

    void DeliverFrame(const uint8_t* pbyFrame, size_t nSize) const
    {
        if (m_fnDeliver)
            m_fnDeliver(pbyFrame, nSize);
    }

private:
    SimSegment& m_segment;
    uint8_t m_byIndex;
    Deliver m_fnDeliver;
};

#endif /* SIM_MASTER_PORT_H */
