/*
 * Passes frames and link queries on to the segment with this port's index.
 */
#include "SimMasterPort.h"

#include "SimSegment.h"

void SimMasterPort::Send(const uint8_t* pbyFrame, size_t nSize)
{
    m_segment.Send(m_byIndex, pbyFrame, nSize);
}

bool SimMasterPort::IsLinkUp() const
{
    return m_segment.MasterLinkUp(m_byIndex);
}
