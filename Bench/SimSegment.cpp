/*
 * Cost of the simulated segment, so that a long test's time can be split into
 * the master's own cost and the bus's: one cyclic frame (LRW of every
 * slave's process data, ARMW of the DC system time, BRD of the AL status)
 * through a line of 100 slaves, reported per frame and per slave, and one
 * mailbox round trip (an SDO upload written into SM0, its reply read out of
 * SM1).
 */
#include "SiiImageBuilder.h"
#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kBytesPerSlave = 2;

void Put16(std::vector<uint8_t>& f, uint16_t v)
{
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> Frame()
{
    return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5, 0x88, 0xA4, 0, 0};
}

/* The EtherCAT header's length of everything after it. */
void Seal(std::vector<uint8_t>& f)
{
    const size_t len = f.size() - 16;
    f[14] = static_cast<uint8_t>(len);
    f[15] = static_cast<uint8_t>(0x10 | (len >> 8));
}

void Datagram(std::vector<uint8_t>& f, uint8_t cmd, uint16_t adp, uint16_t ado, uint16_t len, bool more)
{
    f.push_back(cmd);
    f.push_back(0);
    Put16(f, adp);
    Put16(f, ado);
    Put16(f, static_cast<uint16_t>(len | (more ? 0x8000 : 0)));
    Put16(f, 0);
    f.insert(f.end(), len + 2u, 0);
}

std::vector<uint8_t> CyclicFrame(size_t slaves)
{
    std::vector<uint8_t> f = Frame();
    Datagram(f, 12, 0, 0, static_cast<uint16_t>(slaves * kBytesPerSlave), true); /* LRW */
    Datagram(f, 13, 0, 0x0910, 8, true);                                      /* ARMW */
    Datagram(f, 7, 0, 0x0130, 2, false);                                      /* BRD */
    Seal(f);
    return f;
}

/* One datagram of a frame of its own, with its data. */
std::vector<uint8_t> OneDatagram(uint8_t cmd, uint16_t adp, uint16_t ado, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f = Frame();
    Datagram(f, cmd, adp, ado, static_cast<uint16_t>(data.size()), false);
    std::copy(data.begin(), data.end(), f.begin() + 26);
    Seal(f);
    return f;
}

/* A line of slaves in OP-like shape: one output byte and one input byte each,
 * mapped by two FMMUs to consecutive logical addresses. */
std::unique_ptr<SimSegment> Line(size_t slaves)
{
    SiiDescription d;
    d.dwVendorId = 0x99;
    d.orderCode = "BENCH";
    SimSlaveConfig cfg;
    cfg.sii = SiiImageBuilder::Build(d);
    SimNetworkBuilder b([] { return int64_t{0}; });
    for (size_t i = 0; i < slaves; ++i)
        b.Add(cfg, 10);
    auto seg = b.Build();
    for (size_t i = 0; i < slaves; ++i) {
        const uint32_t log = static_cast<uint32_t>(i * kBytesPerSlave);
        std::vector<uint8_t> fmmu(32, 0);
        for (int k = 0; k < 2; ++k) {
            uint8_t* r = &fmmu[16 * k];
            r[0] = static_cast<uint8_t>(log + k);
            r[1] = static_cast<uint8_t>((log + k) >> 8);
            r[4] = 1;
            r[7] = 7;
            r[8] = static_cast<uint8_t>(0x00 + k);
            r[9] = 0x10;
            r[11] = static_cast<uint8_t>(k == 0 ? 2 : 1);
            r[12] = 1;
        }
        seg->Slave(i).WriteMemory(0x0600, fmmu);
    }
    return seg;
}

void BM_CyclicFrame(benchmark::State& state)
{
    const size_t slaves = static_cast<size_t>(state.range(0));
    auto seg = Line(slaves);
    const auto frame = CyclicFrame(slaves);
    size_t replies = 0;
    seg->MasterPort(0).SetDeliver([&replies](const uint8_t*, size_t) { ++replies; });
    for (auto _ : state)
        seg->MasterPort(0).Send(frame.data(), frame.size());
    if (replies != static_cast<size_t>(state.iterations()))
        state.SkipWithError("a frame got no reply");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["per_slave"] = benchmark::Counter(static_cast<double>(state.iterations() * slaves),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CyclicFrame)->Arg(7)->Arg(100);

void BM_DefaultNetworkBrd(benchmark::State& state)
{
    auto seg = SimNetworkBuilder::DefaultNetwork([] { return int64_t{0}; });
    if (!seg) {
        state.SkipWithError("SII fixtures missing");
        return;
    }
    std::vector<uint8_t> f = Frame();
    Datagram(f, 7, 0, 0x0130, 2, false);
    Seal(f);
    for (auto _ : state)
        seg->MasterPort(0).Send(f.data(), f.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DefaultNetworkBrd);

/* An EL4132 in PREOP: each round trip writes an expedited SDO upload request
 * (its mailbox counter moved on) and reads the reply, two frames. */
void BM_MailboxRoundTrip(benchmark::State& state)
{
    SimNetworkBuilder b([] { return int64_t{0}; });
    b.Add(SimSlaveCatalog::El4132());
    auto seg = b.Build();
    IWirePeer& port = seg->MasterPort(0);
    size_t replies = 0, answered = 0;
    port.SetDeliver([&](const uint8_t* f, size_t n) {
        ++replies;
        answered += n > 46 && f[n - 2] == 1 && (f[26 + 7] >> 4) == 3; /* the read counted, an SDO response */
    });
    const auto send = [&port](const std::vector<uint8_t>& f) { port.Send(f.data(), f.size()); };
    send(OneDatagram(2, 0, 0x0010, {0x01, 0x10}));                                      /* APWR station */
    send(OneDatagram(5, 0x1001, 0x0800, {0x00, 0x10, 0x80, 0, 0x26, 0, 1, 0, 0x80, 0x10, 0x80, 0, 0x22, 0, 1, 0}));
    send(OneDatagram(5, 0x1001, 0x0120, {0x02, 0x00}));                                 /* PREOP */
    std::vector<uint8_t> sdo = {10, 0, 0, 0, 0, 0x03, 0x00, 0x20, 0x40, 0x18, 0x10, 2, 0, 0, 0, 0};
    sdo.resize(128, 0);
    auto request = OneDatagram(5, 0x1001, 0x1000, sdo);
    const auto read = OneDatagram(4, 0x1001, 0x1080, std::vector<uint8_t>(128, 0));
    uint8_t counter = 0;
    replies = 0;
    for (auto _ : state) {
        counter = static_cast<uint8_t>(counter % 7 + 1);
        request[26 + 5] = static_cast<uint8_t>(0x03 | (counter << 4));
        send(request);
        send(read);
    }
    if (replies != 2 * static_cast<size_t>(state.iterations()) || answered != static_cast<size_t>(state.iterations()))
        state.SkipWithError("a round trip got no answer");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MailboxRoundTrip);

} // namespace

BENCHMARK_MAIN();
