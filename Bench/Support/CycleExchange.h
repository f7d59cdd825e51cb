/* The steady cycle the cyclic benchmarks measure: the master's cyclic frames
 * built from the output image, sent through the ICSS driver and the emulated
 * PRU-ICSS, sent back by the echo bus and processed into the input image. With
 * the clocks, the frame also carries the latch, the distribution of the
 * reference clock's time and the read of one slave's system-time difference,
 * with the clocks as a finished start-up leaves them: a reference clock, its
 * time distributed, the sync window watched slave by slave. */
#ifndef CYCLE_EXCHANGE_H
#define CYCLE_EXCHANGE_H

#include <memory>

#include <benchmark/benchmark.h>

#include "EcBusSlave.h"
#include "EcConfigData.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "EchoBus.h"
#include "IcssEmu.h"
#include "IcssEmuLinkParms.h"

/* the bus the cycle runs on: a line with the outputs and inputs in LRW datagrams; the same line with the ENI a
 * ring needs (an LWR and an LRD in their place: a ring adds up the working counters of its two halves, which is
 * ambiguous for a read-write of several slaves); that bus closed to a ring over a second port, which a redundancy
 * device drives */
enum class CycleBus { Line, LineWithRingEni, Ring };

class CycleExchange
{
public:
    /* eDcm: with the clocks, the master's synchronisation controller runs in that mode */
    CycleExchange(unsigned nSlaves, bool bDc, CycleBus eBus = CycleBus::Line, EC_T_DCM_MODE eDcm = eDcmMode_Off);
    ~CycleExchange();
    CycleExchange(const CycleExchange&) = delete;
    CycleExchange& operator=(const CycleExchange&) = delete;

    /* the measured cycle: kept out of line so that callgrind can collect from its entry on */
    __attribute__((noinline)) void SteadyCycle() { Cycle(); }
    void Cycle();

    EC_T_MEMORY_LOGGER         oCfgLog{0, 0}, oDevLog{0, 0};
    CEcConfigData              oCfg{0, &oCfgLog};
    EC_T_INIT_MASTER_PARMS     oParms{};
    EC_T_LINK_PARMS_ICSS       oLinkParms{};
    CIcssEmu                   oEmu{eIcssEmuBoard_am572x};
    EC_T_LINK_PARMS_ICSS       oRedLinkParms{};
    std::unique_ptr<EchoBus>   pBus;
    std::unique_ptr<EchoRing>  pRing;
    std::unique_ptr<CEcDevice> pDevice;
    std::unique_ptr<CEcRedDevice> pRedDevice;
    std::unique_ptr<CZentrel>  pMaster;
    bool                       bOk       = false;
    EC_T_DWORD                 dwSendRes = 0;

private:
    /* the clocks' slaves as the topology would know them after a start-up */
    EC_T_VOID StartClocks(unsigned nSlaves, EC_T_DCM_MODE eDcm);
    bool      ClocksAtWork() const;
    bool      ControllerAtWork() const;
    /* the redundancy device opened on the ring's second port and given to the main device */
    bool      OpenRedDevice();

    std::unique_ptr<CEcBusSlave[]> m_aClocks;
    unsigned                       m_nClocks = 0;
};

/* the benchmark's loop over steady cycles of state.range(0) slaves, with its counters */
void RunCycleExchange(benchmark::State& state, bool bDc, CycleBus eBus = CycleBus::Line,
                      EC_T_DCM_MODE eDcm = eDcmMode_Off);

#endif
