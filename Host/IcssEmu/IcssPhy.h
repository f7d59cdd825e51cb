/*
 * PHY model of one emulated PRU-ICSS port: the link is up while a cable is
 * plugged, the far end reports link and the PHY is not held in reset; tests
 * can schedule a link change at a point of emulated time. The speed is what
 * the PHY status register reports through MDIO.
 */
#ifndef ICSS_PHY_H
#define ICSS_PHY_H

#include <cstdint>
#include <deque>
#include <utility>

class IWirePeer;

class CIcssPhy
{
public:
    explicit CIcssPhy(uint32_t dwMdioAddr) : m_dwMdioAddr(dwMdioAddr) {}

    uint32_t MdioAddr() const { return m_dwMdioAddr; }

    /* Cable handling: pulling it takes the link down at once. */
    void SetCablePlugged(bool bPlugged) { m_bPlugged = bPlugged; m_oSchedule.clear(); }
    /* The cable state becomes bPlugged once the emulated time reaches qwAtNs
     * (changes are applied in the order they were scheduled). */
    void ScheduleCable(bool bPlugged, uint64_t qwAtNs) { m_oSchedule.push_back({qwAtNs, bPlugged}); }
    void SetPeer(const IWirePeer* pPeer) { m_pPeer = pPeer; }
    void SetReset(bool bInReset) { m_bInReset = bInReset; }
    void SetSpeed10(bool bTen) { m_bSpeed10 = bTen; }

    bool IsLinkUp(uint64_t qwNowNs);
    /* PHY register read over MDIO; register 16 bit 1 reports 10 Mbit/s. */
    uint16_t ReadRegister(uint32_t dwReg, uint64_t qwNowNs);

private:
    uint32_t m_dwMdioAddr;
    const IWirePeer* m_pPeer = nullptr;
    bool m_bPlugged = true;
    std::deque<std::pair<uint64_t, bool>> m_oSchedule;
    bool m_bInReset = false;
    bool m_bSpeed10 = false;
};

#endif /* ICSS_PHY_H */
