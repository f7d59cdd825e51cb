/*
 * Derives the link state on demand: each query first applies the cable changes that have come due,
 * then combines cable, reset and peer. Register reads go through the same query, so they apply due
 * changes too.
 */
#include "IcssPhy.h"

#include "WirePeer.h"

bool CIcssPhy::IsLinkUp(uint64_t qwNowNs)
{
    while (!m_oSchedule.empty() && qwNowNs >= m_oSchedule.front().first) {
        m_bPlugged = m_oSchedule.front().second;
        m_oSchedule.pop_front();
    }
    return m_bPlugged && !m_bInReset && m_pPeer != nullptr && m_pPeer->IsLinkUp();
}

uint16_t CIcssPhy::ReadRegister(uint32_t dwReg, uint64_t qwNowNs)
{
    switch (dwReg) {
    case 1: /* basic status: link bit 2, auto-negotiation complete bit 5 */
        return static_cast<uint16_t>(IsLinkUp(qwNowNs) ? 0x0024 : 0x0000);
    case 16: /* PHY status: bit 0 link, bit 1 10 Mbit/s */
        return static_cast<uint16_t>((IsLinkUp(qwNowNs) ? 0x0001 : 0) | (m_bSpeed10 ? 0x0002 : 0));
    default:
        return 0;
    }
}
