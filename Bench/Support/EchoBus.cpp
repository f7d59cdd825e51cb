/*
 * Supplies the cycle benchmarks with a bus that echoes frames with their working counters filled
 * in, a ring built from that bus, a generated cyclic configuration and a common main. A frame
 * passed to Send is copied, patched datagram by datagram and delivered through the callback before
 * Send returns, so SetDeliver has to come first. The process data's expected counters and Wkc rest
 * on the same bytes per slave and have to change together. Replacements of malloc, calloc and
 * realloc count the allocations.
 */
#include "EchoBus.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "IcssEmu.h"
#include "IcssEmuLinkParms.h"

namespace {
// Constant-initialised and atomic, so it can count allocations made before main and from several
// threads.
std::atomic<size_t> g_nAllocations{0};
} // namespace

// Whole slaves are counted by integer division: an LRW of 33 bytes covers three slaves and returns
// 9, an LRD or LWR of that length 3. BRD and ARMW fall to the default, m_wBrdWkc.
EC_T_WORD EchoBus::Wkc(EC_T_BYTE byCmd, EC_T_WORD wLen) const
{
    switch (byCmd) {
    case EC_CMD_TYPE_LRW:
        return (EC_T_WORD)(3 * (wLen / kBytesPerSlave));
    case EC_CMD_TYPE_LRD:
    case EC_CMD_TYPE_LWR:
        return (EC_T_WORD)(wLen / kBytesPerSlave);
    case EC_CMD_TYPE_NOP:
        return 0;
    case EC_CMD_TYPE_FPRD:
    case EC_CMD_TYPE_FPWR:
        return 1;
    default:
        return m_wBrdWkc;
    }
}

void EchoBus::Send(const uint8_t* pbyFrame, size_t nSize)
{
    if (nSize > sizeof(m_abyFrame)) {
        return;
    }
    memcpy(m_abyFrame, pbyFrame, nSize);
    m_abyFrame[6] |= 0x02;
    // Byte 16 starts the first datagram, behind 14 bytes of Ethernet and 2 of EtherCAT header. A
    // datagram has 10 header bytes, wLen data bytes and a 2-byte working counter; the word at
    // offset 6 holds the length in its low 11 bits and, in bit 15, whether another datagram
    // follows. One that would run past nSize ends the walk unpatched.
    size_t nAt = 16;
    for (;;) {
        EC_T_WORD wLen = (EC_T_WORD)(EcGetWord(&m_abyFrame[nAt + 6]) & 0x7FF);
        if (nAt + 12 + wLen > nSize) {
            break;
        }
        EcSetWord(&m_abyFrame[nAt + 10 + wLen], Wkc(m_abyFrame[nAt], wLen));
        if (!(EcGetWord(&m_abyFrame[nAt + 6]) & 0x8000)) {
            break;
        }
        nAt += 12 + wLen;
    }
    m_fnDeliver(m_abyFrame, nSize);
}

EchoRing::EchoRing(EC_T_WORD wBrdWkc) : m_oBus(wBrdWkc)
{
    // The callbacks capture this, so an EchoRing must not be copied or moved once it is built.
    m_oBus.SetDeliver([this](const uint8_t* pbyFrame, size_t nSize) { m_oRed.fnDeliver(pbyFrame, nSize); });
    m_oMain.fnSend = [this](const uint8_t* pbyFrame, size_t nSize) { m_oBus.Send(pbyFrame, nSize); };
    m_oRed.fnSend  = [this](const uint8_t* pbyFrame, size_t nSize) { m_oMain.fnDeliver(pbyFrame, nSize); };
}

EC_T_DWORD BuildLrwCyclicConfig(CEcConfigData& oCfg, unsigned nSlaves, bool bDc, bool bSplitRw)
{
    oCfg.m_oEniMaster.wEtherType = ETHERNET_FRAME_TYPE_BKHF;
    memset(oCfg.m_oEniMaster.oMacDest.b, 0xFF, 6);
    /* one entry: the AL-status read, then LRW datagrams of whole slaves, as many per frame as fit */
    EC_T_CYCLIC_ENTRY_CFG_DESC* pEntry = nullptr;
    EcCycFrameDesc* pFrame = nullptr;
    if ((oCfg.CreateCyclicEntry(&pEntry) != EC_E_NOERROR) || (oCfg.CreateCyclicFrame(pEntry, &pFrame, 0) != EC_E_NOERROR)) {
        return 0;
    }
    EC_T_DWORD dwImage = 2 + nSlaves * kBytesPerSlave;
    oCfg.GenerateCyclicFrameCmd(pFrame, 0x0F, EC_CMD_TYPE_BRD, 0, 0x0130, 0, 2, (EC_T_WORD)nSlaves, dwImage, 0);
    EC_T_DWORD dwFree = 1498 - 14;
    // Ten slaves make an output image of 112 bytes; the AL status goes to input byte 112, and dwIn
    // starts at 114 and reaches 130 with the clocks' 16 bytes.
    EC_T_DWORD dwIn   = dwImage + 2;
    if (bDc) {
        /* as a configurator writes them behind the AL-status read: latch, distribution, difference read */
        const struct
        {
            EC_T_BYTE byCmd;
            EC_T_WORD wAdo, wLen, wWkc;
        } aClock[] = {{EC_CMD_TYPE_NOP, 0x0900, 4, 0}, {EC_CMD_TYPE_ARMW, 0x0910, 8, (EC_T_WORD)nSlaves}, {EC_CMD_TYPE_BRD, 0x092C, 4, 1}};
        for (const auto& c : aClock) {
            oCfg.GenerateCyclicFrameCmd(pFrame, 0x0E, c.byCmd, 0, c.wAdo, 0, c.wLen, c.wWkc, dwIn, 0);
            dwIn += c.wLen;
            dwFree -= 12u + c.wLen;
        }
    }
    /* the datagrams of a group of slaves: one read-write, or a write and a read */
    const unsigned nDgrams   = bSplitRw ? 2u : 1u;
    const unsigned nPerDgram = (1498 - 14 - 12 * nDgrams) / (nDgrams * kBytesPerSlave);
    for (unsigned s = 0; s < nSlaves;) {
        /* a frame that holds more than the AL-status read is filled up first */
        const unsigned nFit = (dwFree > nDgrams * (12u + kBytesPerSlave))
                                  ? (unsigned)((dwFree - 12u * nDgrams) / (nDgrams * kBytesPerSlave))
                                  : 0u;
        // n is at least 1 even if nothing fits, and the test below then opens a new frame. With
        // 200 slaves on a line without clocks, nFit is 1472 / 11 = 133, which leaves 9 bytes; the
        // next datagram takes one slave into a new frame, and the remaining 66 follow there.
        unsigned n = std::min(std::min(nSlaves - s, nPerDgram), std::max(nFit, 1u));
        EC_T_WORD wLen = (EC_T_WORD)(n * kBytesPerSlave);
        if (dwFree < nDgrams * (12u + wLen)) {
            oCfg.CreateCyclicFrame(pEntry, &pFrame, pEntry->dwNumCyclicFrames);
            dwFree = 1498;
        }
        /* image offset 0 stands for "none" in the generator: the slaves' data start at byte 2 */
        EC_T_DWORD dwOffs = 2 + s * kBytesPerSlave;
        if (bSplitRw) {
            oCfg.GenerateCyclicFrameCmd(pFrame, 0x0C, EC_CMD_TYPE_LWR, 0, 0, 0x10000 + dwOffs, wLen, (EC_T_WORD)n, 0, dwOffs);
            oCfg.GenerateCyclicFrameCmd(pFrame, 0x0C, EC_CMD_TYPE_LRD, 0, 0, 0x10000 + dwOffs, wLen, (EC_T_WORD)n, dwOffs, 0);
        } else {
            oCfg.GenerateCyclicFrameCmd(pFrame, 0x0C, EC_CMD_TYPE_LRW, 0, 0, 0x10000 + dwOffs, wLen, (EC_T_WORD)(3 * n),
                                        dwOffs, dwOffs);
        }
        dwFree -= nDgrams * (12u + wLen);
        s += n;
    }
    /* the images the device makes for the configuration */
    oCfg.m_dwInputByteSize  = dwIn;
    oCfg.m_dwOutputByteSize = dwImage;
    return dwImage;
}

EC_T_VOID FillCycleBenchParms(EC_T_INIT_MASTER_PARMS* pParms, EC_T_LINK_PARMS_ICSS* pLinkParms)
{
    memset(pParms, 0, sizeof(*pParms));
    pParms->dwSignature           = EC_INIT_MASTER_PARMS_SIGNATURE;
    pParms->dwSize                = EC_INIT_MASTER_PARMS_SIZE;
    pParms->dwBusCycleTimeUsec    = 1000;
    pParms->dwMaxBusSlaves        = 512;
    pParms->dwMaxAcycFramesQueued = 32;
    *pLinkParms                   = IcssEmuLinkParms(eIcssEmuBoard_am572x);
    // The parameters keep a pointer into pLinkParms, so that structure has to live as long as
    // pParms is used.
    pParms->pLinkParms            = &pLinkParms->linkParms;
}

int RunCycleBenchmark(int argc, char** argv, const char* szName, void (*fnBench)(benchmark::State&),
                      const long* anSizes)
{
    // --ec_cycles is taken out of argv, the other arguments moving up, because the library would
    // report it as unrecognised. A value that does not parse to a positive number leaves the count
    // to the library.
    long nCycles = 0;
    int  nArgs   = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strncmp(argv[i], "--ec_cycles=", 12) == 0) {
            nCycles = std::atol(argv[i] + 12);
        } else {
            argv[nArgs++] = argv[i];
        }
    }
    benchmark::internal::Benchmark* pBench = benchmark::RegisterBenchmark(szName, fnBench);
    for (const long* pn = anSizes; *pn != 0; pn++) {
        pBench->Arg(*pn);
    }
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

size_t HeapAllocationCount()
{
    return g_nAllocations.load();
}

/* every heap allocation of the process (firmware, driver, emulator, C++ runtime) is counted */
extern "C" {
void* __libc_malloc(size_t nSize);
void* __libc_calloc(size_t nNum, size_t nSize);
void* __libc_realloc(void* p, size_t nSize);
// The work is handed to glibc's __libc_ functions, since calling malloc from here would recurse.
// Freeing does not lower the count, and a realloc counts as one allocation whether or not the
// block moves.
void* malloc(size_t nSize)
{
    g_nAllocations++;
    return __libc_malloc(nSize);
}
void* calloc(size_t nNum, size_t nSize)
{
    g_nAllocations++;
    return __libc_calloc(nNum, nSize);
}
void* realloc(void* p, size_t nSize)
{
    g_nAllocations++;
    return __libc_realloc(p, nSize);
}
}

