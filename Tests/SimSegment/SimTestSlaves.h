/* Small slave descriptions shared by the simulated-segment tests. */
#ifndef SIM_TEST_SLAVES_H
#define SIM_TEST_SLAVES_H

#include "SiiImageBuilder.h"
#include "SimBus.h"
#include "SimNetworkBuilder.h"

#include <memory>

/* A slave with a microcontroller (real AL state machine), no mailbox, no process data. */
inline SiiDescription PlainDescription(uint16_t alias = 0)
{
    SiiDescription d;
    d.dwVendorId = 0x0000ABCD;
    d.dwProductCode = 0x1234;
    d.wConfiguredAlias = alias;
    d.orderCode = "PLAIN";
    return d;
}

inline SimSlaveConfig PlainSlave(uint16_t alias = 0)
{
    SimSlaveConfig c;
    c.sii = SiiImageBuilder::Build(PlainDescription(alias));
    return c;
}

/* The working counter of a BRD: the slaves a frame passes; kNoReply without an answer at replyPort. */
constexpr uint16_t kNoReply = 0xFFFF;
inline uint16_t CountSlaves(SimBus& bus, uint8_t port = 0, uint8_t replyPort = 0)
{
    auto r = bus.Exchange({Datagram::Read(BRD, 0, 0x0000, 1)}, port, replyPort);
    return r.empty() ? kNoReply : r[0].wkc;
}

/* A bus of one slave, station 0x1001. */
inline std::unique_ptr<SimBus> OneSlaveBus(SimSlaveConfig cfg)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    b.Add(std::move(cfg));
    auto bus = std::make_unique<SimBus>(b.Build(), now);
    bus->AssignStations();
    return bus;
}

/* A bus of n plain slaves in a line (stations not yet assigned). */
inline std::unique_ptr<SimBus> LineBus(size_t n, SimSlaveConfig (*make)(uint16_t) = &PlainSlave)
{
    auto now = SimBus::NewClock();
    SimNetworkBuilder b(SimBus::Clock(now));
    for (size_t i = 0; i < n; ++i)
        b.Add(make(0));
    return std::make_unique<SimBus>(b.Build(), now);
}

#endif /* SIM_TEST_SLAVES_H */

#include "SimSlaveCatalog.h"

/* Sync manager register block (8 bytes). */
inline std::vector<uint8_t> SmBlock(uint16_t start, uint16_t len, uint8_t control, uint8_t activate = 0x01)
{
    return {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(len),
            static_cast<uint8_t>(len >> 8), control, 0, activate, 0};
}

/* FMMU register block (16 bytes): type 1 read, 2 write. */
inline std::vector<uint8_t> FmmuBlock(uint32_t logical, uint16_t len, uint8_t startBit, uint8_t endBit, uint16_t phys,
                                      uint8_t physBit, uint8_t type)
{
    std::vector<uint8_t> f = Le(logical, 4);
    const auto l = Le(len, 2);
    f.insert(f.end(), l.begin(), l.end());
    f.push_back(startBit);
    f.push_back(endBit);
    const auto p = Le(phys, 2);
    f.insert(f.end(), p.begin(), p.end());
    f.push_back(physBit);
    f.push_back(type);
    f.push_back(0x01);
    f.resize(16, 0);
    return f;
}

/* The EL4132's standard mailbox: SM0 at 0x1000 and SM1 at 0x1080, 128 bytes each. */
inline void ConfigureMailbox(SimBus& bus, uint16_t station)
{
    auto sm = SmBlock(0x1000, 128, 0x26);
    const auto sm1 = SmBlock(0x1080, 128, 0x22);
    sm.insert(sm.end(), sm1.begin(), sm1.end());
    bus.FpWr(station, 0x0800, sm);
}
