/*
 * Scans whose receive-time latch meets a 32-bit clock wrap: a slave's port
 * times are its local clock's low 32 bits, which wrap every 4.3 s, so on a
 * real bus a latch now and then has the frame come in before a wrap and back
 * after it. Configured DC lines of 24 and 100 slaves as a configurator writes
 * them, whose clocks wrap in the latch where a case puts it: the scan finds
 * the line as the segment holds it (input ports, delays, nothing crossed), and
 * so does the scan after it.
 */
#include "BusAsSegment.h"
#include "ClockWrap.h"
#include "DriftingClocks.h"
#include "ScanRig.h"

#include <random>

#include "EcError.h"
#include "EniGenerator.h"

namespace {

const EC_T_DWORD C_dwScanTimeoutMs = 10000;
const EC_T_DWORD C_dwMaxJobs       = C_dwScanTimeoutMs + 100;

/* where in the frame's pass the clock wraps: between its first and last port, at its first port, just before
 * the frame comes in or just after it last left */
int64_t Inside(const LatchPass& o)
{
    return WrapInsidePass(o);
}
int64_t AtEntry(const LatchPass& o)
{
    return o.llFirstRxNs;
}
int64_t Before(const LatchPass& o)
{
    return o.llFirstRxNs - 1;
}
int64_t After(const LatchPass& o)
{
    return o.llLastRxNs + 1;
}

/* one of them at random for every other slave, by seed */
WrapPlace Scattered(unsigned nSeed)
{
    auto pRandom = std::make_shared<std::mt19937>(nSeed);
    return [pRandom](const LatchPass& o) {
        const WrapPlace aPlaces[] = {Inside, AtEntry, Before, After};
        const unsigned  nPick     = (*pRandom)() % 8;
        return (nPick < 4) ? aPlaces[nPick](o) : C_llNoWrap;
    };
}

} // namespace

TEST(ScanClockWrap, ALineWhoseClocksWrapInTheLatchIsFoundAsItIs)
{
    struct Case
    {
        const char* szName;
        unsigned    nSlaves;
        WrapPlace   fnPlace;
    };
    const Case aCases[] = {
        /* the coupler holds the whole line's loop behind its port D */
        {"24, the first slave's clock inside the pass", 24,
         [](const LatchPass& o) { return (o.nSlave == 0) ? Inside(o) : C_llNoWrap; }},
        {"24, every clock inside the pass", 24, Inside},
        {"24, every clock at the entry", 24, AtEntry},
        {"24, every clock just before the frame", 24, Before},
        {"24, every clock just after the frame", 24, After},
        {"100, scattered", 100, Scattered(3)},
        {"100, scattered otherwise", 100, Scattered(4)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const std::string oEni = GenerateEni(c.nSlaves, false, true);
        ScanRigOptions    oOptions;
        oOptions.pEniDoc       = &oEni;
        oOptions.bMirror       = true;
        oOptions.bFeatureField = true;
        oOptions.fnVary        = DriftingClocks;
        ScanRig oRig(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oRig.dwOpenResult);
        CEcBusTopology& t = *oRig.pMaster->m_pBusTopology;
        const auto pMoved = WrapClocksAtLatches(*oRig.pSegment, c.fnPlace);
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        EXPECT_NE(0u, pMoved->load()) << "the latch met a wrap";
        ExpectBusAsSegment(t, *oRig.pSegment);
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
        /* the next scan, whose latch meets no wrap, finds the same */
        oRig.pSegment->fnBeforeLatch = nullptr;
        oRig.oSink.m_aRecords.clear();
        EXPECT_EQ(EC_E_NOERROR, oRig.Scan(C_dwScanTimeoutMs, C_dwMaxJobs));
        ExpectBusAsSegment(t, *oRig.pSegment);
        EXPECT_EQ(0u, oRig.oSink.Count(EC_NOTIFY_LINE_CROSSED));
    }
}
