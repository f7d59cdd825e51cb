/*
 * Cost of one steady cycle of the process-data exchange on the master side:
 * the cyclic frames are built from the output image and sent through the ICSS
 * driver and the emulated PRU-ICSS, come back from a wire end that plays the
 * bus (every datagram answered with its expected working counter, no slave
 * model: the segment's own cost is BM_SimSegment's), and are processed into
 * the input image. N slaves with 11 bytes of inputs and 11 of outputs each,
 * in LRW datagrams, behind the AL-status read. Besides the time, the counters
 * report heap allocations per steady cycle (every malloc of the process) and
 * the master's booked memory, which must be 0.
 *
 * Instructions per cycle: scripts/bench-callgrind.sh runs this under
 * valgrind --tool=callgrind with --ec_cycles=N (a fixed number of steady
 * cycles per size), collecting only inside SteadyCycle(), and splits the
 * count into the master, the emulated PRU-ICSS and this harness.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "EcConfigData.h"
#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcLink.h"
#include "EcMaster.h"
#include "IcssEmu.h"
#include "IcssEmuLinkParms.h"
#include "WirePeer.h"

namespace {

std::atomic<size_t> g_nNews{0};

constexpr EC_T_WORD kBytesPerSlave = 11;

/* the bus: each datagram back with its expected working counter (an LRW of n
 * whole slaves: 3n), the slaves' bit in the source MAC set */
class EchoBus : public IWirePeer
{
public:
    explicit EchoBus(EC_T_WORD wBrdWkc) : m_wBrdWkc(wBrdWkc) {}
    void Send(const uint8_t* pbyFrame, size_t nSize) override
    {
        if (nSize > sizeof(m_abyFrame)) {
            return;
        }
        memcpy(m_abyFrame, pbyFrame, nSize);
        m_abyFrame[6] |= 0x02;
        size_t nAt = 16;
        for (;;) {
            EC_T_WORD wLen = (EC_T_WORD)(EcGetWord(&m_abyFrame[nAt + 6]) & 0x7FF);
            if (nAt + 12 + wLen > nSize) {
                break;
            }
            EcSetWord(&m_abyFrame[nAt + 10 + wLen],
                      (m_abyFrame[nAt] == EC_CMD_TYPE_LRW) ? (EC_T_WORD)(3 * (wLen / kBytesPerSlave)) : m_wBrdWkc);
            if (!(EcGetWord(&m_abyFrame[nAt + 6]) & 0x8000)) {
                break;
            }
            nAt += 12 + wLen;
        }
        m_fnDeliver(m_abyFrame, nSize);
    }
    void SetDeliver(Deliver fnDeliver) override { m_fnDeliver = fnDeliver; }

private:
    Deliver   m_fnDeliver;
    EC_T_WORD m_wBrdWkc;
    uint8_t   m_abyFrame[1536];
};

struct Exchange
{
    EC_T_MEMORY_LOGGER         oCfgLog{0, 0}, oDevLog{0, 0};
    CEcConfigData              oCfg{0, &oCfgLog};
    EC_T_INIT_MASTER_PARMS     oParms{};
    EC_T_LINK_PARMS_ICSS       oLinkParms{};
    CIcssEmu                   oEmu{eIcssEmuBoard_am572x};
    std::unique_ptr<EchoBus>   pBus;
    std::unique_ptr<CEcDevice> pDevice;
    std::unique_ptr<CZentrel>  pMaster;
    bool                       bOk = false;
    EC_T_DWORD                 dwSendRes = 0;

    explicit Exchange(unsigned nSlaves)
    {
        pBus.reset(new EchoBus((EC_T_WORD)nSlaves));
        oParms.dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
        oParms.dwSize                = EC_INIT_MASTER_PARMS_SIZE;
        oParms.dwBusCycleTimeUsec    = 1000;
        oParms.dwMaxBusSlaves        = 512;
        oParms.dwMaxAcycFramesQueued = 32;
        oLinkParms        = IcssEmuLinkParms(eIcssEmuBoard_am572x);
        oParms.pLinkParms = &oLinkParms.linkParms;
        oCfg.m_oEniMaster.wEtherType = ETHERNET_FRAME_TYPE_BKHF;
        memset(oCfg.m_oEniMaster.oMacDest.b, 0xFF, 6);

        /* one entry: the AL-status read, then LRW datagrams of whole slaves, as many per frame as fit */
        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = nullptr;
        EcCycFrameDesc* pFrame = nullptr;
        if ((oCfg.CreateCyclicEntry(&pEntry) != EC_E_NOERROR) || (oCfg.CreateCyclicFrame(pEntry, &pFrame, 0) != EC_E_NOERROR)) {
            return;
        }
        EC_T_DWORD dwImage = 2 + nSlaves * kBytesPerSlave;
        oCfg.GenerateCyclicFrameCmd(pFrame, 0x0F, EC_CMD_TYPE_BRD, 0, 0x0130, 0, 2, (EC_T_WORD)nSlaves, dwImage, 0);
        EC_T_DWORD dwFree = 1498 - 14;
        const unsigned nPerDgram = (1498 - 14 - 12) / kBytesPerSlave;
        for (unsigned s = 0; s < nSlaves;) {
            unsigned n = std::min(nSlaves - s, nPerDgram);
            EC_T_WORD wLen = (EC_T_WORD)(n * kBytesPerSlave);
            if (dwFree < 12u + wLen) {
                oCfg.CreateCyclicFrame(pEntry, &pFrame, pEntry->dwNumCyclicFrames);
                dwFree = 1498;
            }
            /* image offset 0 stands for "none" in the generator: the slaves' data start at byte 2 */
            EC_T_DWORD dwOffs = 2 + s * kBytesPerSlave;
            oCfg.GenerateCyclicFrameCmd(pFrame, 0x0C, EC_CMD_TYPE_LRW, 0, 0, 0x10000 + dwOffs, wLen, (EC_T_WORD)(3 * n),
                                        dwOffs, dwOffs);
            dwFree -= 12u + wLen;
            s += n;
        }
        oEmu.Install();
        oEmu.Plug(1, pBus.get());
        EC_DEVICE_CTOR_PARMS oDevParms = {&oParms, &oDevLog};
        pDevice.reset(new CEcDevice(&oDevParms));
        pMaster.reset(new CZentrel(pDevice.get(), &oCfg.m_oEniMaster, nullptr, nullptr, 0, &oParms, 0x0300010C));
        if ((pDevice->InitInstance(&oDevParms) != EC_E_NOERROR) || (pMaster->InitInstance(nullptr, &oCfg) != EC_E_NOERROR)) {
            return;
        }
        pDevice->SetMaster(pMaster.get());
        if ((pDevice->OpenDevice(&oLinkParms) != EC_E_NOERROR) || (pDevice->CreateImage(dwImage + 2, dwImage) != EC_E_NOERROR)) {
            return;
        }
        EC_T_INT nDiag = 0;
        if ((DeviceFactoryCreateCyclicCmds(&oCfg, pMaster.get(), &nDiag) != EC_E_NOERROR) ||
            (pMaster->CreateDiagnosisImage((EC_T_DWORD)nDiag) != EC_E_NOERROR)) {
            return;
        }
        pMaster->m_bConfigured           = EC_TRUE;
        pMaster->m_wReqMasterDeviceState = 8;
        pMaster->m_wCurMasterDeviceState = 8;
        for (int i = 0; i < 20; i++) {
            Cycle(); /* the link comes up, the datagrams are switched for OP */
        }
        bOk = pMaster->AreCycFramesProcessed(0xFFFFFFFF) &&
              (pMaster->m_aCyclicEntryMgmtDesc[0].wFramesMonitoringSndCnt == pMaster->m_aCyclicEntryMgmtDesc[0].wNumFrames);
    }
    ~Exchange()
    {
        if (pMaster) {
            pMaster->FreeCyclicCmds();
            pMaster->FreeProcessImageData();
        }
        pMaster.reset();
        pDevice.reset();
    }
    /* the measured cycle: kept out of line so that callgrind can collect from its entry on */
    __attribute__((noinline)) void SteadyCycle() { Cycle(); }

    void Cycle()
    {
        EC_T_DWORD dwSent = 0;
        dwSendRes = pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent);
        /* the emulated PRU moves a bounded number of frames per step */
        const CYCLIC_ENTRY_MGMT_DESC& e = pMaster->m_aCyclicEntryMgmtDesc[0];
        for (int i = 0; (i < 8) && ((i == 0) || (e.wFramesMonitoringProcCnt < e.wFramesMonitoringSndCnt)); i++) {
            oEmu.Step();
            pDevice->HandleLinkPolling(0xFFFFFFFF);
        }
    }
};

void BM_CyclicExchange(benchmark::State& state)
{
    Exchange oX((unsigned)state.range(0));
    if (!oX.bOk) {
        char szWhy[96];
        std::snprintf(szWhy, sizeof(szWhy), "not every cyclic frame came back (send status 0x%08x)", (unsigned)oX.dwSendRes);
        state.SkipWithError(szWhy);
        return;
    }
    size_t nNewsBefore  = g_nNews.load();
    size_t nBookedBefore = oX.oDevLog.nCurrUsage;
    for (auto _ : state) {
        oX.SteadyCycle();
    }
    state.counters["allocs_per_cycle"] =
        benchmark::Counter((double)(g_nNews.load() - nNewsBefore), benchmark::Counter::kAvgIterations);
    state.counters["booked_bytes_delta"] = (double)(oX.oDevLog.nCurrUsage - nBookedBefore);
    state.counters["slaves"] = (double)state.range(0);
}
} // namespace

/* every heap allocation of the process (firmware, driver, emulator, C++ runtime) is counted */
extern "C" {
void* __libc_malloc(size_t nSize);
void* __libc_calloc(size_t nNum, size_t nSize);
void* __libc_realloc(void* p, size_t nSize);
void* malloc(size_t nSize)
{
    g_nNews++;
    return __libc_malloc(nSize);
}
void* calloc(size_t nNum, size_t nSize)
{
    g_nNews++;
    return __libc_calloc(nNum, nSize);
}
void* realloc(void* p, size_t nSize)
{
    g_nNews++;
    return __libc_realloc(p, nSize);
}
}

/* --ec_cycles=N runs exactly N steady cycles per size (for callgrind); without it the library picks the count */
int main(int argc, char** argv)
{
    long nCycles = 0;
    int nArgs = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strncmp(argv[i], "--ec_cycles=", 12) == 0) {
            nCycles = std::atol(argv[i] + 12);
        } else {
            argv[nArgs++] = argv[i];
        }
    }
    benchmark::internal::Benchmark* pBench = benchmark::RegisterBenchmark("BM_CyclicExchange", BM_CyclicExchange);
    pBench->Arg(10)->Arg(100)->Arg(500);
    if (nCycles > 0) {
        pBench->Iterations(nCycles);
    }
    benchmark::Initialize(&nArgs, argv);
    if (benchmark::ReportUnrecognizedArguments(nArgs, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
