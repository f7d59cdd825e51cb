/*
 * Turns datagram lists into Ethernet frames, sends them through a simulated segment and turns the
 * replies back into datagrams. Exchange is the usual path: it builds the frame, SendRaw drops the
 * old replies and sends, the segment's deliver callbacks fill the list of each master port, and
 * ParseReply decodes the one frame expected. Replies have to arrive during the send, as nothing
 * waits for them. Station addressing works only after the addresses have been assigned.
 */
#include "SimBus.h"

#include "RequireNetwork.h"

#include <gtest/gtest.h>

// Low byte first: Le(0x1234, 2) gives 34 12. At most 8 bytes, since a shift by 64 or more is
// undefined.
std::vector<uint8_t> Le(uint64_t value, size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<uint8_t>(value >> (8 * i));
    return v;
}

std::vector<uint8_t> MakeFrame(const std::vector<Datagram>& dgs)
{
    std::vector<uint8_t> f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0xA4, 0, 0};
    for (size_t i = 0; i < dgs.size(); ++i) {
        const Datagram& d = dgs[i];
        // Bits 0 to 10 hold the data length, 0x4000 marks a circulating frame and 0x8000 says
        // another datagram follows. Data must stay under 2048 bytes, or its length would run into
        // the flags.
        const uint16_t lf = static_cast<uint16_t>(d.data.size() | (d.circulating ? 0x4000 : 0) | (i + 1 < dgs.size() ? 0x8000 : 0));
        const std::vector<uint8_t> h = {d.cmd, d.idx, static_cast<uint8_t>(d.adp), static_cast<uint8_t>(d.adp >> 8),
                                        static_cast<uint8_t>(d.ado), static_cast<uint8_t>(d.ado >> 8),
                                        static_cast<uint8_t>(lf), static_cast<uint8_t>(lf >> 8),
                                        static_cast<uint8_t>(d.irq), static_cast<uint8_t>(d.irq >> 8)};
        f.insert(f.end(), h.begin(), h.end());
        f.insert(f.end(), d.data.begin(), d.data.end());
        f.push_back(static_cast<uint8_t>(d.wkc));
        f.push_back(static_cast<uint8_t>(d.wkc >> 8));
    }
    // Taken before the padding, so the header counts datagrams only. One datagram with 2 data
    // bytes gives 10 + 2 + 2 = 14, while the frame grows to 60.
    const size_t len = f.size() - 16;
    f[14] = static_cast<uint8_t>(len);
    f[15] = static_cast<uint8_t>(0x10 | ((len >> 8) & 0x07));
    if (f.size() < 60)
        f.resize(60, 0);
    return f;
}

std::vector<uint8_t> ToUdp(const std::vector<uint8_t>& eth)
{
    // Header plus the length it states, which leaves the Ethernet padding behind.
    const size_t ecatLen = 2 + ((eth[14] | (eth[15] << 8)) & 0x7FF);
    std::vector<uint8_t> f(eth.begin(), eth.begin() + 12);
    const size_t udpLen = 8 + ecatLen, ipLen = 20 + udpLen;
    const std::vector<uint8_t> ipUdp = {0x08, 0x00, 0x45, 0, static_cast<uint8_t>(ipLen >> 8), static_cast<uint8_t>(ipLen),
                                        0, 0, 0, 0, 64, 17, 0, 0, 192, 168, 0, 1, 255, 255, 255, 255,
                                        0x88, 0xA4, 0x88, 0xA4, static_cast<uint8_t>(udpLen >> 8), static_cast<uint8_t>(udpLen), 0x12, 0x34};
    f.insert(f.end(), ipUdp.begin(), ipUdp.end());
    f.insert(f.end(), eth.begin() + 14, eth.begin() + 14 + static_cast<long>(ecatLen));
    return f;
}

bool ParseReply(const std::vector<uint8_t>& f, std::vector<Datagram>& dgs, size_t at)
{
    dgs.clear();
    if (f.size() < at + 2)
        return false;
    const size_t end = at + 2 + ((f[at] | (f[at + 1] << 8)) & 0x7FF);
    size_t p = at + 2;
    // 12 is the smallest datagram: a 10-byte header and the 2-byte working counter.
    while (p + 12 <= end && end <= f.size()) {
        Datagram d;
        d.cmd = f[p];
        d.idx = f[p + 1];
        d.adp = static_cast<uint16_t>(f[p + 2] | (f[p + 3] << 8));
        d.ado = static_cast<uint16_t>(f[p + 4] | (f[p + 5] << 8));
        const uint16_t lf = static_cast<uint16_t>(f[p + 6] | (f[p + 7] << 8));
        const size_t len = lf & 0x7FF;
        d.circulating = lf & 0x4000;
        d.irq = static_cast<uint16_t>(f[p + 8] | (f[p + 9] << 8));
        // On this return dgs may already hold earlier datagrams, so callers must go by the result.
        if (p + 12 + len > end)
            return false;
        d.data.assign(f.begin() + static_cast<long>(p + 10), f.begin() + static_cast<long>(p + 10 + len));
        d.wkc = static_cast<uint16_t>(f[p + 10 + len] | (f[p + 11 + len] << 8));
        dgs.push_back(d);
        p += 12 + len;
        if (!(lf & 0x8000))
            break;
    }
    return !dgs.empty();
}

SimSegment::TimeSource SimBus::Clock(std::shared_ptr<int64_t> now)
{
    return [now] { return *now; };
}

SimBus::SimBus(std::unique_ptr<SimSegment> seg, std::shared_ptr<int64_t> now) : m_now(std::move(now)), m_seg(std::move(seg))
{
    // The callbacks capture this, so the object must stay at its address while the segment can
    // deliver.
    for (uint8_t p = 0; p < 2; ++p)
        m_seg->MasterPort(p).SetDeliver([this, p](const uint8_t* f, size_t n) { m_replies[p].emplace_back(f, f + n); });
}

void SimBus::SendRaw(const std::vector<uint8_t>& frame, uint8_t port)
{
    m_replies[0].clear();
    m_replies[1].clear();
    m_seg->MasterPort(port).Send(frame.data(), frame.size());
}

std::vector<Datagram> SimBus::Exchange(const std::vector<Datagram>& dgs, uint8_t sendPort, uint8_t replyPort)
{
    SendRaw(MakeFrame(dgs), sendPort);
    std::vector<Datagram> out;
    // No reply, several replies or a malformed one all give an empty result.
    if (m_replies[replyPort].size() != 1 || !ParseReply(m_replies[replyPort][0], out))
        out.clear();
    return out;
}

void SimBus::AssignStations()
{
    // Each slave increments the address and the one that sees 0 takes the datagram, so position 2
    // is sent as 0xFFFE and gets 0x1003.
    for (size_t pos = 0; pos < m_seg->SlaveCount(); ++pos)
        One(Datagram::Write(APWR, static_cast<uint16_t>(-static_cast<int>(pos)), 0x0010, Le(0x1001 + pos, 2)));
}

uint16_t SimBus::RequestState(uint16_t station, uint16_t state)
{
    FpWr(station, 0x0120, Le(state, 2));
    // Read without advancing the clock, so a slow slave still shows its old state. Without a
    // reply, U16 throws, as there is no data.
    return FpRd(station, 0x0130, 2).U16();
}

std::unique_ptr<SimBus> DefaultBus()
{
    // Segment and bus share this clock; Advance therefore moves the slaves' time too.
    auto now = SimBus::NewClock();
    auto seg = RequireDefaultNetwork(SimBus::Clock(now));
    return std::make_unique<SimBus>(std::move(seg), now);
}
