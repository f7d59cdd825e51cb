/*
 * Cost of the simulated segment, so that a long test's time can be split into
 * the master's own cost and the bus's: one cyclic frame (LRW of every
 * slave's process data, ARMW of the DC system time, BRD of the AL status)
 * through a line of 100 slaves, reported per frame and per slave.
 */
#include "SiiImageBuilder.h"
#include "SimNetworkBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint16_t kBytesPerSlave = 2;

void Put16(std::vector<uint8_t>& f, uint16_t v)
{
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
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
    std::vector<uint8_t> f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5, 0x88, 0xA4, 0, 0};
    Datagram(f, 12, 0, 0, static_cast<uint16_t>(slaves * kBytesPerSlave), true); /* LRW */
    Datagram(f, 13, 0, 0x0910, 8, true);                                      /* ARMW */
    Datagram(f, 7, 0, 0x0130, 2, false);                                      /* BRD */
    const size_t len = f.size() - 16;
    f[14] = static_cast<uint8_t>(len);
    f[15] = static_cast<uint8_t>(0x10 | (len >> 8));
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
    std::vector<uint8_t> f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5, 0x88, 0xA4, 14, 0x10};
    Datagram(f, 7, 0, 0x0130, 2, false);
    for (auto _ : state)
        seg->MasterPort(0).Send(f.data(), f.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DefaultNetworkBrd);

} // namespace

BENCHMARK_MAIN();
