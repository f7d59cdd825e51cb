/* What the cyclic benchmarks share: the bus, which sends every datagram of a
 * frame back with its expected working counter (no slave model), the cyclic
 * configuration they measure (N slaves with 11 bytes of inputs and 11 of
 * outputs each, in LRW datagrams behind the AL-status read and, for the
 * clocks' variant, its three datagrams), and the count of
 * heap allocations of the whole process. */
#ifndef ECHO_BUS_H
#define ECHO_BUS_H

#include <cstddef>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "EcConfigData.h"
#include "EcInitMasterParms.h"
#include "EcLink.h"
#include "WirePeer.h"

constexpr EC_T_WORD kBytesPerSlave = 11;

/* each datagram back with its expected working counter (an LRW of n whole slaves: 3n, a NOP 0, a read or write
 * of one station 1, the AL-status read and the others wBrdWkc), the slaves' bit in the source MAC set */
class EchoBus : public IWirePeer
{
public:
    explicit EchoBus(EC_T_WORD wBrdWkc) : m_wBrdWkc(wBrdWkc) {}
    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override { m_fnDeliver = fnDeliver; }

private:
    EC_T_WORD Wkc(EC_T_BYTE byCmd, EC_T_WORD wLen) const;

    Deliver   m_fnDeliver;
    EC_T_WORD m_wBrdWkc;
    uint8_t   m_abyFrame[1536];
};

/* the echo bus closed to a ring over two master ports: a frame sent on the main end comes back processed on the
 * redundancy end, as it leaves the last slave; one sent on the redundancy end comes back as sent on the main end,
 * as the slaves pass it on unprocessed */
class EchoRing
{
public:
    explicit EchoRing(EC_T_WORD wBrdWkc);
    IWirePeer& Main() { return m_oMain; }
    IWirePeer& Red() { return m_oRed; }

private:
    struct End : IWirePeer
    {
        void Send(const uint8_t* pbyFrame, size_t nSize) override { fnSend(pbyFrame, nSize); }
        void SetDeliver(Deliver fnDeliverTo) override { fnDeliver = fnDeliverTo; }
        Deliver fnSend;
        Deliver fnDeliver;
    };
    EchoBus m_oBus;
    End     m_oMain, m_oRed;
};

/* one cyclic entry of nSlaves in oCfg, the ENI master addressed to broadcast, with bDc the distributed clocks'
 * datagrams too, with bSplitRw each LRW as an LWR of the outputs and an LRD of the inputs; the size of the output
 * image (the input image's is oCfg's m_dwInputByteSize), 0 when the configuration could not be made */
EC_T_DWORD BuildLrwCyclicConfig(CEcConfigData& oCfg, unsigned nSlaves, bool bDc = false, bool bSplitRw = false);

/* initialisation parameters of a 1 ms bus of up to 512 slaves on the emulated board's ICSS port */
EC_T_VOID FillCycleBenchParms(EC_T_INIT_MASTER_PARMS* pParms, EC_T_LINK_PARMS_ICSS* pLinkParms);

/* every heap allocation of the process so far */
size_t HeapAllocationCount();

/* main of a cycle benchmark: registers fnBench as szName for each slave count of anSizes (0 ends the list);
 * --ec_cycles=N runs exactly N steady cycles per size (for callgrind), without it the library picks the count */
int RunCycleBenchmark(int argc, char** argv, const char* szName, void (*fnBench)(benchmark::State&),
                      const long* anSizes);

#endif
