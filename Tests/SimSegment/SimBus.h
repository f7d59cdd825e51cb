/*
 * Test helper: builds EtherCAT frames of datagrams, sends them into a
 * simulated segment on master port 0 (or 1) and parses what comes back, with
 * a manual clock the tests advance.
 */
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include "SimSegment.h"

#include <cstdint>
#include <memory>
#include <vector>

enum SimCmd : uint8_t {
    NOP = 0, APRD, APWR, APRW, FPRD, FPWR, FPRW, BRD, BWR, BRW, LRD, LWR, LRW, ARMW, FRMW
};

struct Datagram
{
    uint8_t cmd = NOP;
    uint16_t adp = 0;
    uint16_t ado = 0;
    std::vector<uint8_t> data;
    uint16_t wkc = 0;
    uint16_t irq = 0;
    uint8_t idx = 0;
    bool circulating = false;

    static Datagram Read(uint8_t c, uint16_t adp, uint16_t ado, uint16_t len) { return Datagram{c, adp, ado, std::vector<uint8_t>(len, 0)}; }
    static Datagram Write(uint8_t c, uint16_t adp, uint16_t ado, std::vector<uint8_t> d) { return Datagram{c, adp, ado, std::move(d)}; }
    static Datagram Logical(uint8_t c, uint32_t addr, std::vector<uint8_t> d)
    {
        return Datagram{c, static_cast<uint16_t>(addr), static_cast<uint16_t>(addr >> 16), std::move(d)};
    }
    uint16_t U16(size_t at = 0) const { return static_cast<uint16_t>(data.at(at) | (data.at(at + 1) << 8)); }
    uint32_t U32(size_t at = 0) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
    uint64_t U64(size_t at = 0) const { return U32(at) | (static_cast<uint64_t>(U32(at + 4)) << 32); }
};

std::vector<uint8_t> Le(uint64_t value, size_t bytes);
std::vector<uint8_t> MakeFrame(const std::vector<Datagram>& dgs);
/* Wraps the EtherCAT part of an Ethernet frame in IPv4/UDP. */
std::vector<uint8_t> ToUdp(const std::vector<uint8_t>& ethFrame);
bool ParseReply(const std::vector<uint8_t>& frame, std::vector<Datagram>& dgs, size_t ecatOffset = 14);

class SimBus
{
public:
    SimBus(std::unique_ptr<SimSegment> seg, std::shared_ptr<int64_t> now);
    SimSegment& Seg() { return *m_seg; }
    SimSlave& Slave(size_t n) { return m_seg->Slave(n); }
    int64_t& Now() { return *m_now; }
    static SimSegment::TimeSource Clock(std::shared_ptr<int64_t> now);
    void Advance(int64_t ns) { *m_now += ns; }

    /* Sends one frame on a master port; returns the replies delivered to each master port. */
    std::vector<std::vector<uint8_t>>& Replies(uint8_t port) { return m_replies[port]; }
    void SendRaw(const std::vector<uint8_t>& frame, uint8_t port = 0);
    /* One frame, exactly one reply expected on port 0 (or the given port); else empty. */
    std::vector<Datagram> Exchange(const std::vector<Datagram>& dgs, uint8_t sendPort = 0, uint8_t replyPort = 0);
    Datagram One(const Datagram& dg) { auto r = Exchange({dg}); return r.empty() ? Datagram{} : r[0]; }

    uint16_t FpWr(uint16_t station, uint16_t ado, std::vector<uint8_t> d) { return One(Datagram::Write(FPWR, station, ado, std::move(d))).wkc; }
    Datagram FpRd(uint16_t station, uint16_t ado, uint16_t len) { return One(Datagram::Read(FPRD, station, ado, len)); }
    /* Station addresses 0x1001.. by auto-increment position. */
    void AssignStations();
    /* AL control write, then the AL status read back. */
    uint16_t RequestState(uint16_t station, uint16_t state);

    static std::shared_ptr<int64_t> NewClock() { return std::make_shared<int64_t>(1000000); }

private:
    std::shared_ptr<int64_t> m_now;
    std::unique_ptr<SimSegment> m_seg;
    std::vector<std::vector<uint8_t>> m_replies[2];
};

/* A bus on the default network (fails the test, naming the file, if an SII image is missing). */
std::unique_ptr<SimBus> DefaultBus();

#endif /* SIM_BUS_H */
