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
#include "EchoBus.h"
#include "WirePeer.h"

namespace {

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
        FillCycleBenchParms(&oParms, &oLinkParms);
        const EC_T_DWORD dwImage = BuildLrwCyclicConfig(oCfg, nSlaves);
        if (dwImage == 0) {
            return;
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
    size_t nNewsBefore  = HeapAllocationCount();
    size_t nBookedBefore = oX.oDevLog.nCurrUsage;
    for (auto _ : state) {
        oX.SteadyCycle();
    }
    state.counters["allocs_per_cycle"] =
        benchmark::Counter((double)(HeapAllocationCount() - nNewsBefore), benchmark::Counter::kAvgIterations);
    state.counters["booked_bytes_delta"] = (double)(oX.oDevLog.nCurrUsage - nBookedBefore);
    state.counters["slaves"] = (double)state.range(0);
}
} // namespace

int main(int argc, char** argv)
{
    static const long C_anSizes[] = {10, 100, 500, 0};
    return RunCycleBenchmark(argc, argv, "BM_CyclicExchange", BM_CyclicExchange, C_anSizes);
}
