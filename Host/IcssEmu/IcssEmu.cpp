/*
 * Routes accesses by physical address to banks of byte vectors and adds the register behaviour
 * that plain memory lacks. Read and Write take the lock, find the bank through Get and go either
 * straight to memory or through ReadSideEffect and WriteSideEffect. Time enters through one clock
 * function, from which the IEP counter and the PHY link states follow. Link changes and firmware
 * events end in RouteEvent, which may raise a host interrupt. The firmware models advance by Step,
 * by a committing write or in the thread of StartRun, and all three go through StepPort.
 */
#include "IcssEmu.h"

#include "HostPlatform.h"
#include "IcssEmuAccess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Atomic because accessors on other threads may read it while an emulator is installed or
// destroyed. It does not own the object.
std::atomic<CIcssEmu*> g_pInstalled{nullptr};

/* INTC registers */
constexpr uint32_t kIntcGer = 0x10;
constexpr uint32_t kIntcSrsr0 = 0x200;
constexpr uint32_t kIntcSecr0 = 0x280;
// ESR, like SRSR and SECR, holds 32 events to a word, while CMR has one byte per event and HMR one
// byte per channel. Event 41 is thus bit 9 of the word at 0x304, and its channel is the byte at
// 0x429.
constexpr uint32_t kIntcEsr0 = 0x300;
constexpr uint32_t kIntcCmr0 = 0x400;
constexpr uint32_t kIntcHmr0 = 0x800;
constexpr uint32_t kIntcHier = 0x1500;
/* MDIO registers */
constexpr uint32_t kMdioLink = 0x0C;
constexpr uint32_t kMdioLinkIntRaw = 0x10;
constexpr uint32_t kMdioLinkIntMasked = 0x14;
constexpr uint32_t kMdioUserAccess0 = 0x80;
constexpr uint32_t kMdioUserPhySel0 = 0x84;
constexpr uint32_t kMdioGo = 0x80000000u;
constexpr uint32_t kMdioWrite = 0x40000000u;
constexpr uint32_t kMdioAck = 0x20000000u;
/* GPIO registers */
constexpr uint32_t kGpioDataOut = 0x13C;
constexpr uint32_t kGpioClearDataOut = 0x190;
constexpr uint32_t kGpioSetDataOut = 0x194;
/* MDIO link-change system events of user-PHY-select 0 and 1 */
constexpr uint32_t kLinkEvent[2] = {41, 53};

/* Crossbar instance and MPU line of the time-triggered-send interrupts. */
struct CrossbarSlot { uint32_t dwInstance; uint32_t dwLine; };
constexpr CrossbarSlot kCrossbarSlots[] = {{136, 143}, {139, 146}, {124, 129}, {129, 136}};

// Ends the process, so that an endless wait or a stray access stops with its reason on stderr.
void DefaultWatchdog(const std::string& oWhat)
{
    std::fprintf(stderr, "emulated PRU-ICSS: %s\n", oWhat.c_str());
    std::abort();
}

} // namespace

// The order matters: all regions are inserted first, then the bank pointers are resolved, and the
// firmware models come last because they receive this object. The pointers stay valid because the
// vector holds unique_ptrs, so an insertion moves the owners but not the regions.
CIcssEmu::CIcssEmu(uint32_t dwBoard)
    : m_dwBoard(dwBoard), m_fnNowNs([] { return HostTimeNowUs() * 1000; }),
      m_fnRaiseIrq([](uint32_t dwIrq) { HostRaiseInterrupt(int32_t(dwIrq)); }), m_fnWatchdog(DefaultWatchdog)
{
    if (dwBoard == eIcssEmuBoard_am3359) {
        AddPruss(0, 0x4A300000u, 0x2000, 0x3000, 0x2000);
        AddRegion("scm", 0x44E10000u, 0x2000, eIcssBank_Scm);
        AddRegion("cm", 0x44E00000u, 0x4000, eIcssBank_Cm);
        AddRegion("gpio2", 0x481AC000u, 0x1000, eIcssBank_Gpio);
        AddRegion("gpio3", 0x481AE000u, 0x1000, eIcssBank_Gpio);
        m_oPhys.emplace_back(new CIcssPhy(1));
        m_oPhys.emplace_back(new CIcssPhy(3));
    } else {
        AddPruss(0, 0x4B200000u, 0x3000, 0x8000, 0x1000);
        AddPruss(1, 0x4B280000u, 0x3000, 0x8000, 0x1000);
        AddRegion("scm", 0x4A002000u, 0x2000, eIcssBank_Scm);
        AddRegion("cm", 0x4A008000u, 0x3000, eIcssBank_Cm);
        AddRegion("gpio3", 0x48057000u, 0x1000, eIcssBank_Gpio);
        AddRegion("gpio5", 0x4805B000u, 0x1000, eIcssBank_Gpio);
        for (uint32_t i = 0; i < 4; ++i) {
            // Both PRU-ICSS use PHY addresses 0 and 1, so an address identifies a port only
            // together with its instance, as in PortOf.
            m_oPhys.emplace_back(new CIcssPhy(i % 2));
        }
    }
    AddRegion("l3ocmc", 0x40300000u, 0x10000, eIcssBank_Ram);
    // Two ports make one PRU-ICSS: with 2 ports only entry 0 is filled and entry 1 keeps its null
    // pointers, with 4 ports both are filled.
    for (uint32_t dwPruss = 0; dwPruss * 2 < PortCount(); ++dwPruss) {
        m_aoPruss[dwPruss] = PrussBanks{Bank(dwPruss, "intc"), Bank(dwPruss, "mdio"),
                                        {Bank(dwPruss, "control0"), Bank(dwPruss, "control1")}};
    }
    m_pScm = Bank(0, "scm");
    // Any region will do here; it spares Get a null check on the first access.
    m_pLastFound = m_oRegions.front().get();
    for (uint32_t i = 0; i < PortCount(); ++i) {
        m_oFirmware.emplace_back(new CIcssFirmwareModel(*this, i / 2, i % 2));
    }
}

CIcssEmu::~CIcssEmu()
{
    // The run thread uses the members, so it has to be joined before they are destroyed.
    StopRun();
    CIcssEmu* pSelf = this;
    // Clears the pointer only if it still names this object; an emulator installed later stays
    // installed.
    g_pInstalled.compare_exchange_strong(pSelf, nullptr);
}

// The bank offsets are common to the boards; only the base and three sizes differ. The sizes must
// keep the banks apart, as Lookup relies on it: miirt ends at 0x32000 + 0x400 = 0x32400, exactly
// where mdio begins.
void CIcssEmu::AddPruss(uint32_t dwPruss, uint32_t dwBase, uint32_t dwIramSize, uint32_t dwShrdSize, uint32_t dwCfgSize)
{
    AddRegion(dwPruss, "dram0", dwBase + 0x00000, 0x2000, eIcssBank_Ram, 0);
    AddRegion(dwPruss, "dram1", dwBase + 0x02000, 0x2000, eIcssBank_Ram, 1);
    AddRegion(dwPruss, "shrdram2", dwBase + 0x10000, dwShrdSize, eIcssBank_Ram);
    AddRegion(dwPruss, "intc", dwBase + 0x20000, 0x2000, eIcssBank_Intc);
    AddRegion(dwPruss, "control0", dwBase + 0x22000, 0x1000, eIcssBank_PruCtrl, 0);
    AddRegion(dwPruss, "control1", dwBase + 0x24000, 0x1000, eIcssBank_PruCtrl, 1);
    AddRegion(dwPruss, "cfg", dwBase + 0x26000, dwCfgSize, eIcssBank_Cfg);
    AddRegion(dwPruss, "iep", dwBase + 0x2E000, 0x1000, eIcssBank_Iep);
    AddRegion(dwPruss, "miirt", dwBase + 0x32000, 0x400, eIcssBank_MiiRt);
    AddRegion(dwPruss, "mdio", dwBase + 0x32400, 0x1000, eIcssBank_Mdio);
    AddRegion(dwPruss, "iram0", dwBase + 0x34000, dwIramSize, eIcssBank_Ram, 0);
    AddRegion(dwPruss, "iram1", dwBase + 0x38000, dwIramSize, eIcssBank_Ram, 1);
}

void CIcssEmu::AddRegion(const char* szBank, uint32_t dwBase, uint32_t dwSize, EIcssEmuBank eKind)
{
    InsertRegion(new Region{szBank, szBank, false, dwBase, dwSize, eKind, 0, 0, std::vector<uint8_t>(dwSize)});
}

void CIcssEmu::AddRegion(uint32_t dwPruss, const char* szBank, uint32_t dwBase, uint32_t dwSize, EIcssEmuBank eKind,
                         uint32_t dwPru)
{
    // Instances count from 0 in the code but from 1 in the names, so cfg of instance 0 is traced
    // as "pruss1.cfg".
    const std::string oName = "pruss" + std::to_string(dwPruss + 1) + "." + szBank;
    InsertRegion(new Region{oName, szBank, true, dwBase, dwSize, eKind, dwPruss, dwPru, std::vector<uint8_t>(dwSize)});
}

// Takes ownership before anything can throw, then inserts at the sorted position, which the binary
// search in Lookup depends on.
void CIcssEmu::InsertRegion(Region* pRegion)
{
    std::unique_ptr<Region> pOwned(pRegion);
    auto it = std::upper_bound(m_oRegions.begin(), m_oRegions.end(), pRegion->dwBase,
                               [](uint32_t dwBase, const std::unique_ptr<Region>& p) { return dwBase < p->dwBase; });
    m_oRegions.insert(it, std::move(pOwned));
}

void CIcssEmu::Install()
{
    // Set before the hooks go in, so that an accessor arriving through them already finds an
    // emulator.
    g_pInstalled = this;
    IcssEmuInstallHooks();
}
CIcssEmu* CIcssEmu::Installed() { return g_pInstalled; }

uint64_t CIcssEmu::NowNs() const { return m_fnNowNs(); }

// An empty fnTrip restores the default. The handler runs while the emulator's lock is held, and
// the mutex is not recursive, so it must not call Read, Peek, Step or another locking method. If
// it returns, the access that tripped it goes on.
void CIcssEmu::SetWatchdog(std::function<void(const std::string&)> fnTrip, uint32_t dwReadLimit)
{
    m_fnWatchdog = fnTrip ? std::move(fnTrip) : DefaultWatchdog;
    m_dwReadLimit = dwReadLimit;
}

// The whole access must fit in the bank, not just its first byte. The sums are 64 bits wide so
// that an access near the top of the address space cannot wrap around and seem to fit.
bool CIcssEmu::Holds(const Region& r, uint32_t dwAddr, uint32_t dwLen)
{
    return dwAddr >= r.dwBase && uint64_t(dwAddr) + dwLen <= uint64_t(r.dwBase) + r.dwSize;
}

/* Accesses come in runs on one bank, so the bank of the last access is tried first. */
CIcssEmu::Region& CIcssEmu::Get(uint32_t dwAddr, uint32_t dwLen)
{
    return Holds(*m_pLastFound, dwAddr, dwLen) ? *m_pLastFound : Lookup(dwAddr, dwLen);
}

/* Regions never overlap: only the last one starting at or below the address can hold the access. */
CIcssEmu::Region& CIcssEmu::Lookup(uint32_t dwAddr, uint32_t dwLen)
{
    auto it = std::upper_bound(m_oRegions.begin(), m_oRegions.end(), dwAddr,
                               [](uint32_t dwA, const std::unique_ptr<Region>& p) { return dwA < p->dwBase; });
    // begin() means that the address lies below the first bank, so there is no predecessor to look
    // at.
    if (it == m_oRegions.begin() || !Holds(**--it, dwAddr, dwLen)) {
        return Unmapped(dwAddr, dwLen);
    }
    m_pLastFound = it->get();
    return *m_pLastFound;
}

// Reached past the first lines only if the watchdog handler returns. The access then lands in a
// zeroed scratch region based at the very address, so the callers compute offset 0 as usual. It is
// not remembered in m_pLastFound, and its contents are reset by the next unmapped access.
CIcssEmu::Region& CIcssEmu::Unmapped(uint32_t dwAddr, uint32_t dwLen)
{
    char szMsg[96];
    std::snprintf(szMsg, sizeof(szMsg), "access of %u bytes at unmapped address 0x%08X", dwLen, dwAddr);
    m_fnWatchdog(szMsg);
    static Region s_oScratch{"unmapped", "unmapped", false, 0, 0, eIcssBank_Ram, 0, 0, {}};
    s_oScratch.oMem.assign(dwLen, 0);
    s_oScratch.dwBase = dwAddr;
    s_oScratch.dwSize = dwLen;
    return s_oScratch;
}

/* Little endian, as the PRU-ICSS; the word case is spelled out since it is the common one. */
uint32_t CIcssEmu::Load(const Region& r, uint32_t dwOff, uint32_t dwBytes)
{
    const uint8_t* pby = r.oMem.data() + dwOff;
    if (dwBytes == 4) {
        return uint32_t(pby[0]) | uint32_t(pby[1]) << 8 | uint32_t(pby[2]) << 16 | uint32_t(pby[3]) << 24;
    }
    uint32_t dwValue = 0;
    for (uint32_t i = 0; i < dwBytes; ++i) {
        dwValue |= uint32_t(pby[i]) << (8 * i);
    }
    return dwValue;
}

// Only the low dwBytes bytes are kept: 0x11223344 stored with 2 bytes leaves 44 33 in memory.
void CIcssEmu::Store(Region& r, uint32_t dwOff, uint32_t dwValue, uint32_t dwBytes)
{
    uint8_t* pby = r.oMem.data() + dwOff;
    for (uint32_t i = 0; i < dwBytes; ++i) {
        pby[i] = uint8_t(dwValue >> (8 * i));
    }
}

// Counts consecutive reads of one address; a read elsewhere restarts the count, and so does a
// Write. The first read only records the address, so with a limit of 3 the fourth read in a row
// trips. The test is for equality, so a handler that returns is not called again on each further
// read.
void CIcssEmu::WatchRead(uint32_t dwAddr)
{
    if (dwAddr != m_dwLastRead) {
        m_dwLastRead = dwAddr;
        m_dwSameReads = 0;
        return;
    }
    if (++m_dwSameReads == m_dwReadLimit) {
        char szMsg[96];
        std::snprintf(szMsg, sizeof(szMsg), "register 0x%08X polled %u times without change: wait never ends",
                      dwAddr, m_dwReadLimit);
        m_fnWatchdog(szMsg);
    }
}

uint32_t CIcssEmu::Read(uint32_t dwAddr, uint32_t dwBytes)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    Region& r = Get(dwAddr, dwBytes);
    WatchRead(dwAddr);
    const uint32_t dwOff = dwAddr - r.dwBase;
    return r.eKind == eIcssBank_Ram ? Load(r, dwOff, dwBytes) : ReadSideEffect(r, dwOff, dwBytes);
}

// Register writes are traced and get their side effects; RAM writes go straight to memory but may
// set the firmware going. Any write ends a polling run, since it may change what the next read
// returns.
void CIcssEmu::Write(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    Region& r = Get(dwAddr, dwBytes);
    m_dwSameReads = 0;
    m_dwLastRead = 0;
    const uint32_t dwOff = dwAddr - r.dwBase;
    if (r.eKind == eIcssBank_Ram) {
        m_bLastWriteTraced = false;
        Store(r, dwOff, dwValue, dwBytes);
        const uint32_t dwPort = r.dwPruss * 2 + r.dwPru;
        // bInPruss is needed because the on-chip RAM carries instance 0 and PRU 0 as mere defaults
        // and would otherwise pass for port 0.
        if (m_bStepOnCommit && r.bInPruss) {
            const CIcssFirmwareModel& oFirmware = *m_oFirmware[dwPort];
            if (oFirmware.CommitsSend(dwAddr, dwValue, dwBytes)) {
                StepPort(dwPort);
                TakeRingAnswersLocked(); /* before the send returns */
            } else if (oFirmware.SetsTimeTrigger(dwAddr, dwBytes)) {
                // The run thread may be asleep until a deadline computed from the old settings.
                WakeRun();
            }
        }
        return;
    }
    if (m_bTracing) {
        m_oTrace.push_back(IcssEmuWrite{r.oName, dwOff, dwValue, dwBytes, false});
    }
    m_bLastWriteTraced = m_bTracing;
    WriteSideEffect(r, dwOff, dwValue, dwBytes);
}

void CIcssEmu::Barrier()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    // The flag can be left over from a write before TraceStart emptied the list, so the list is
    // checked as well before back().
    if (m_bLastWriteTraced && !m_oTrace.empty()) {
        m_oTrace.back().bBarrier = true;
    }
    m_bLastWriteTraced = false;
}

// A block copy has no side effects and never commits a send: the firmware is stepped only for the
// single Write that CommitsSend recognises, so the frame data can be copied in beforehand.
void CIcssEmu::CopyTo(uint32_t dwAddr, const void* pvSrc, uint32_t dwLen)
{
    PokeBlock(dwAddr, pvSrc, dwLen);
}

void CIcssEmu::CopyFrom(void* pvDst, uint32_t dwAddr, uint32_t dwLen)
{
    PeekBlock(pvDst, dwAddr, dwLen);
}

// Returns the stored bytes, without the bits ReadSideEffect adds, and does not count as a poll for
// the watchdog.
uint32_t CIcssEmu::Peek(uint32_t dwAddr, uint32_t dwBytes)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    return LoadAt(dwAddr, dwBytes);
}

void CIcssEmu::Poke(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    StoreAt(dwAddr, dwValue, dwBytes);
}

void CIcssEmu::PeekBlock(void* pvDst, uint32_t dwAddr, uint32_t dwLen)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    LoadBlock(pvDst, dwAddr, dwLen);
}

void CIcssEmu::PokeBlock(uint32_t dwAddr, const void* pvSrc, uint32_t dwLen)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    StoreBlock(dwAddr, pvSrc, dwLen);
}

// For callers that already hold the lock, such as the firmware models during a step; Peek would
// deadlock there.
uint32_t CIcssEmu::LoadAt(uint32_t dwAddr, uint32_t dwBytes)
{
    Region& r = Get(dwAddr, dwBytes);
    return Load(r, dwAddr - r.dwBase, dwBytes);
}

void CIcssEmu::StoreAt(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes)
{
    Region& r = Get(dwAddr, dwBytes);
    Store(r, dwAddr - r.dwBase, dwValue, dwBytes);
}

void CIcssEmu::LoadBlock(void* pvDst, uint32_t dwAddr, uint32_t dwLen)
{
    Region& r = Get(dwAddr, dwLen);
    std::memcpy(pvDst, r.oMem.data() + (dwAddr - r.dwBase), dwLen);
}

void CIcssEmu::StoreBlock(uint32_t dwAddr, const void* pvSrc, uint32_t dwLen)
{
    Region& r = Get(dwAddr, dwLen);
    std::memcpy(r.oMem.data() + (dwAddr - r.dwBase), pvSrc, dwLen);
    // A barrier after this copy must not be credited to an earlier traced register write.
    m_bLastWriteTraced = false;
}

// Adjusts only the value returned; the bank's memory keeps what was stored. Offsets without a case
// read back as plain memory.
uint32_t CIcssEmu::ReadSideEffect(Region& r, uint32_t dwOff, uint32_t dwBytes)
{
    uint32_t dwValue = Load(r, dwOff, dwBytes);
    switch (r.eKind) {
    case eIcssBank_Cm:
        // With the stall on, the ready bits are left out and a driver waiting for them keeps
        // polling until the watchdog trips.
        if (m_bClockStall) {
            break;
        }
        if (m_dwBoard != eIcssEmuBoard_am3359 && dwOff == 0x18FC) {
            dwValue |= 0x6100; /* PRU-ICSS clocks running */
        } else if (m_dwBoard == eIcssEmuBoard_am3359 && dwOff == 0x0) {
            // This bit shows only while the low two bits of the stored value are 2, so the driver
            // has to write the enable first.
            dwValue |= 0x100;  /* L4 clock running */
        } else if (m_dwBoard == eIcssEmuBoard_am3359 && dwOff == 0x140 && (dwValue & 3) == 2) {
            dwValue |= 0x10;
        }
        break;
    case eIcssBank_Intc:
        // Link changes are found by looking, so they are looked up before the pending bits are
        // read; otherwise a poll would miss a link that has just come up.
        UpdateLinks();
        if (dwOff == kIntcSrsr0 || dwOff == kIntcSecr0) {
            dwValue = uint32_t(m_aqwPending[r.dwPruss]);
        } else if (dwOff == kIntcSrsr0 + 4 || dwOff == kIntcSecr0 + 4) {
            dwValue = uint32_t(m_aqwPending[r.dwPruss] >> 32);
        }
        break;
    case eIcssBank_Mdio:
        UpdateLinks();
        if (dwOff == kMdioLink) {
            // Built afresh from the PHY models, one bit per MDIO address rather than per port:
            // PHYs 1 and 3 both up read as 0x0A.
            dwValue = 0;
            for (uint32_t dwPru = 0; dwPru < 2; ++dwPru) {
                const uint32_t dwPort = r.dwPruss * 2 + dwPru;
                if (dwPort < m_oPhys.size() && m_oPhys[dwPort]->IsLinkUp(NowNs())) {
                    dwValue |= 1u << m_oPhys[dwPort]->MdioAddr();
                }
            }
        }
        break;
    case eIcssBank_Iep:
        // The 64-bit nanosecond count is split over two registers: 5,000,000,000 ns reads as
        // 0x2A05F200 here and 1 at 0x14.
        if (dwOff == 0x0C || dwOff == 0x10) {
            dwValue = uint32_t(IepNs(r.dwPruss));
        } else if (dwOff == 0x14) {
            dwValue = uint32_t(IepNs(r.dwPruss) >> 32);
        }
        break;
    case eIcssBank_Gpio:
        // The set and clear registers have no contents of their own; both read back the output
        // latch.
        if (dwOff == kGpioClearDataOut || dwOff == kGpioSetDataOut) {
            dwValue = Load(r, kGpioDataOut, 4);
        }
        break;
    default:
        break;
    }
    return dwValue;
}

// A case that returns has dealt with the store itself; one that breaks falls through to the plain
// store at the end.
void CIcssEmu::WriteSideEffect(Region& r, uint32_t dwOff, uint32_t dwValue, uint32_t dwBytes)
{
    switch (r.eKind) {
    case eIcssBank_Cm:
        if (!m_bClockStall) {
            Store(r, dwOff, dwValue, dwBytes);
        }
        return;
    case eIcssBank_Intc:
        if (dwOff == kIntcSecr0 || dwOff == kIntcSecr0 + 4) {
            const uint32_t dwShift = dwOff == kIntcSecr0 ? 0 : 32;
            // Event 41 is cleared by writing 0x200 to the second word. Bits written as 0 leave
            // their events pending.
            m_aqwPending[r.dwPruss] &= ~(uint64_t(dwValue) << dwShift); /* write 1 to clear */
            return;
        }
        break;
    case eIcssBank_Mdio:
        if (dwOff == kMdioLinkIntRaw || dwOff == kMdioLinkIntMasked) {
            Store(r, dwOff, Load(r, dwOff, 4) & ~dwValue, 4);
            return;
        }
        if (dwOff == kMdioUserAccess0 || dwOff == kMdioUserAccess0 + 8) {
            MdioUserAccess(r, dwOff, dwValue);
            return;
        }
        if (dwOff == kMdioUserPhySel0 || dwOff == kMdioUserPhySel0 + 8) {
            /* the MDIO block starts watching the selected PHY from "down" */
            m_abMdioSeen[r.dwPruss][(dwOff - kMdioUserPhySel0) / 8] = false;
            // The link of the newly selected PHY is then looked at in the next turn, not at the
            // next link poll.
            WakeRun();
        }
        break;
    case eIcssBank_Iep:
        if (dwOff == 0x00) {
            const bool bEnable = (dwValue & 1) != 0;
            // Only a change from stopped to running takes a new start time, so writing the enable
            // bit again does not set a running counter back to 0.
            if (bEnable && !m_abIepRunning[r.dwPruss]) {
                m_aqwIepStartNs[r.dwPruss] = NowNs();
            }
            m_abIepRunning[r.dwPruss] = bEnable;
            WakeRun(); /* the time-triggered cycle follows the counter */
        }
        break;
    case eIcssBank_Gpio:
        // Set and clear touch only the bits written as 1, so pins sharing a bank do not disturb
        // each other.
        if (dwOff == kGpioSetDataOut) {
            Store(r, kGpioDataOut, Load(r, kGpioDataOut, 4) | dwValue, 4);
            return;
        }
        if (dwOff == kGpioClearDataOut) {
            Store(r, kGpioDataOut, Load(r, kGpioDataOut, 4) & ~dwValue, 4);
            return;
        }
        break;
    case eIcssBank_PruCtrl:
        if (dwOff == 0) {
            // Read before the store, since OnStart is meant for the change from disabled to
            // enabled only. Rewriting the control register of a running PRU does not restart its
            // firmware model.
            const bool bWasRunning = (Load(r, 0, 4) & 2) != 0;
            Store(r, dwOff, dwValue, dwBytes);
            if (!bWasRunning && (Load(r, 0, 4) & 2) != 0) {
                m_oFirmware[r.dwPruss * 2 + r.dwPru]->OnStart();
            }
            WakeRun();
            return;
        }
        break;
    default:
        break;
    }
    Store(r, dwOff, dwValue, dwBytes);
}

// Completes an MDIO transfer within the write itself: the GO bit is already clear when the driver
// first polls. The register number is in bits 21 to 25, the PHY address in bits 16 to 20 and the
// data in the low 16 bits.
void CIcssEmu::MdioUserAccess(Region& r, uint32_t dwOff, uint32_t dwValue)
{
    // Under a stall the value is stored with GO still set, and nothing clears it afterwards.
    if ((dwValue & kMdioGo) == 0 || m_bMdioStall) {
        Store(r, dwOff, dwValue, 4);
        return;
    }
    const uint32_t dwPort = PortOf(r.dwPruss, (dwValue >> 16) & 0x1F);
    // ACK is dropped first and set again only if a PHY has the address, so a transfer to an absent
    // PHY finishes without it.
    uint32_t dwResult = dwValue & ~(kMdioGo | kMdioAck);
    if (dwPort != UINT32_MAX) {
        dwResult |= kMdioAck;
        if ((dwValue & kMdioWrite) == 0) {
            dwResult = (dwResult & ~0xFFFFu) | m_oPhys[dwPort]->ReadRegister((dwValue >> 21) & 0x1F, NowNs());
        }
    }
    Store(r, dwOff, dwResult, 4);
}

// Searches only the two ports of the given instance and returns UINT32_MAX if neither PHY has the
// address; callers must check before using it as an index.
uint32_t CIcssEmu::PortOf(uint32_t dwPruss, uint32_t dwPhyAddr) const
{
    for (uint32_t dwPru = 0; dwPru < 2; ++dwPru) {
        const uint32_t dwPort = dwPruss * 2 + dwPru;
        if (dwPort < m_oPhys.size() && m_oPhys[dwPort]->MdioAddr() == dwPhyAddr) {
            return dwPort;
        }
    }
    return UINT32_MAX;
}

// Compares the link of each watched PHY with the state last seen and raises an event on a change
// in either direction. It runs on every turn and on every INTC or MDIO register read, so the order
// of those does not matter: whichever comes first reports the change, once.
void CIcssEmu::UpdateLinks()
{
    for (uint32_t dwPruss = 0; dwPruss * 2 < m_oPhys.size(); ++dwPruss) {
        Region& r = *m_aoPruss[dwPruss].pMdio;
        for (uint32_t dwSel = 0; dwSel < 2; ++dwSel) {
            const uint32_t dwPhySel = Load(r, kMdioUserPhySel0 + 8 * dwSel, 4);
            // Bit 6 of the PHY select register switches the link watching on; without it no change
            // is recorded.
            if ((dwPhySel & 0x40) == 0) {
                continue;
            }
            const uint32_t dwPort = PortOf(dwPruss, dwPhySel & 0x1F);
            const bool bUp = dwPort != UINT32_MAX && m_oPhys[dwPort]->IsLinkUp(NowNs());
            if (bUp != m_abMdioSeen[dwPruss][dwSel]) {
                m_abMdioSeen[dwPruss][dwSel] = bUp;
                Store(r, kMdioLinkIntRaw, Load(r, kMdioLinkIntRaw, 4) | (1u << dwSel), 4);
                Store(r, kMdioLinkIntMasked, Load(r, kMdioLinkIntMasked, 4) | (1u << dwSel), 4);
                RaiseEventLocked(dwPruss, kLinkEvent[dwSel]);
            }
        }
    }
}

// Shared banks such as "scm" match by full name whatever dwPruss is; banks of a PRU-ICSS match by
// short name and instance. The scan compares strings, which is why the banks used in every step
// are kept in m_aoPruss. An unknown name gives nullptr, and BankBase turns that into 0.
CIcssEmu::Region* CIcssEmu::Bank(uint32_t dwPruss, const char* szName) const
{
    for (const auto& pRegion : m_oRegions) {
        const bool bOfPruss = pRegion->bInPruss && pRegion->dwPruss == dwPruss;
        if (pRegion->oName == szName || (bOfPruss && std::strcmp(pRegion->szBank, szName) == 0)) {
            return pRegion.get();
        }
    }
    return nullptr;
}

uint32_t CIcssEmu::BankBase(uint32_t dwPruss, const char* szName) const
{
    const Region* pRegion = Bank(dwPruss, szName);
    return pRegion != nullptr ? pRegion->dwBase : 0;
}

bool CIcssEmu::PruRunning(uint32_t dwPruss, uint32_t dwPru)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    return PruRunningLocked(dwPruss, dwPru);
}

// Bit 1 of the control register at offset 0 is the enable that the driver writes; no separate
// running flag is kept.
bool CIcssEmu::PruRunningLocked(uint32_t dwPruss, uint32_t dwPru)
{
    return (Load(*m_aoPruss[dwPruss].apControl[dwPru], 0, 4) & 2) != 0;
}

// Derived from the clock on demand, so nothing has to tick it. A stopped counter reads 0, and a
// restart counts from 0 again.
uint64_t CIcssEmu::IepNs(uint32_t dwPruss)
{
    return m_abIepRunning[dwPruss] ? NowNs() - m_aqwIepStartNs[dwPruss] : 0;
}

void CIcssEmu::RaiseEvent(uint32_t dwPruss, uint32_t dwEvent)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    RaiseEventLocked(dwPruss, dwEvent);
}

// The event becomes pending even if it is masked or not routed, so a driver that polls the status
// registers still sees it.
void CIcssEmu::RaiseEventLocked(uint32_t dwPruss, uint32_t dwEvent)
{
    m_aqwPending[dwPruss] |= uint64_t(1) << dwEvent;
    RouteEvent(dwPruss, dwEvent);
}

// Follows an event through the global enable, its own enable, its channel and the host interrupt
// to an ARM interrupt number. Any disabled stage ends the path silently. Routing is done only when
// the event is raised, so enabling a stage later does not deliver events already pending.
void CIcssEmu::RouteEvent(uint32_t dwPruss, uint32_t dwEvent)
{
    const Region& oIntc = *m_aoPruss[dwPruss].pIntc;
    if ((Load(oIntc, kIntcGer, 4) & 1) == 0 || (Load(oIntc, kIntcEsr0 + 4 * (dwEvent / 32), 4) & (1u << (dwEvent % 32))) == 0) {
        return;
    }
    const uint32_t dwChannel = Load(oIntc, kIntcCmr0 + dwEvent, 1);
    const uint32_t dwHost = Load(oIntc, kIntcHmr0 + dwChannel, 1);
    if (dwHost >= 10 || (Load(oIntc, kIntcHier, 4) & (1u << dwHost)) == 0) {
        return;
    }
    /* Only host interrupts 4 and 5 (the time-triggered send) reach the ARM in this system. */
    if (dwHost != 4 && dwHost != 5) {
        return;
    }
    uint32_t dwIrq = 0;
    if (m_dwBoard == eIcssEmuBoard_am3359) {
        dwIrq = 18 + dwHost; /* host interrupts 2 to 9 are ARM lines 20 to 27 */
    } else {
        // Host interrupt 4 is crossbar input 188 for the first PRU-ICSS and 198 for the second;
        // host interrupt 5 is one higher.
        const uint32_t dwInput = (dwPruss == 0 ? 186u : 196u) + dwHost - 2;
        for (const CrossbarSlot& oSlot : kCrossbarSlots) {
            const uint32_t dwReg = Load(*m_pScm, 0xA48 + 4 * ((oSlot.dwInstance - 1) / 2), 4);
            if (((dwReg >> (16 * (oSlot.dwLine % 2))) & 0xFF) == dwInput) {
                dwIrq = oSlot.dwLine + 32;
            }
        }
        if (dwIrq == 0) {
            return; /* crossbar not routed */
        }
    }
    ++m_dwRaisedIrqs;
    // Called with the emulator's lock held, so a raiser must not access the registers from within
    // this call.
    if (m_fnRaiseIrq) {
        m_fnRaiseIrq(dwIrq);
    }
}

void CIcssEmu::TraceStart()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    m_oTrace.clear();
    m_bTracing = true;
}

std::vector<IcssEmuWrite> CIcssEmu::TraceStop()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    m_bTracing = false;
    return std::move(m_oTrace);
}

// Instances count from 1. at() throws std::out_of_range for a port the board does not have, and
// for 0 as well, since 0 - 1 wraps to a huge index.
CIcssPhy& CIcssEmu::Phy(uint32_t dwInstance) { return *m_oPhys.at(dwInstance - 1); }
CIcssFirmwareModel& CIcssEmu::Firmware(uint32_t dwInstance) { return *m_oFirmware.at(dwInstance - 1); }

// The PHY and the firmware model must get the same peer, so both are switched under one hold of
// the lock and no turn can run in between.
void CIcssEmu::Plug(uint32_t dwInstance, IWirePeer* pPeer)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    Phy(dwInstance).SetPeer(pPeer);
    Firmware(dwInstance).Plug(pPeer);
}

void CIcssEmu::Step()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    StepLocked();
    TakeRingAnswersLocked();
}

/* A ring answers a port's frame on another port, which may have had its turn already: the PRU takes it
 * within microseconds, in the same turn. */
void CIcssEmu::TakeRingAnswersLocked()
{
    // The bound keeps a ring that goes on answering from holding the caller forever: a board with
    // 4 ports takes at most 4 extra turns.
    for (size_t n = 0; FrameWaitsInInbox() && (n < m_oFirmware.size()); ++n) {
        StepLocked();
    }
}

void CIcssEmu::StepLocked()
{
    // Before the ports, so that their firmware already finds this turn's link events pending.
    UpdateLinks();
    for (uint32_t i = 0; i < m_oFirmware.size(); ++i) {
        StepPort(i);
    }
}

// A halted PRU is skipped; whatever waits for it stays until it is enabled.
void CIcssEmu::StepPort(uint32_t dwPort)
{
    if (PruRunningLocked(dwPort / 2, dwPort % 2)) {
        m_oFirmware[dwPort]->Step();
    }
}

void CIcssEmu::SetStepOnCommit(bool bOn)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    m_bStepOnCommit = bOn;
}

void CIcssEmu::SetTakeOnDelivery(bool bOn)
{
    for (const auto& pFirmware : m_oFirmware) {
        pFirmware->SetTakeOnDelivery(bOn);
    }
}

void CIcssEmu::StartRun(uint32_t dwLinkPollUsec)
{
    // Joins a thread from an earlier StartRun; assigning to a std::thread that is still joinable
    // would terminate the process.
    StopRun();
    SetStepOnCommit(true);
    SetTakeOnDelivery(true);
    {
        std::lock_guard<std::mutex> oGuard(m_oLock);
        // Must be set before the thread exists, or RunLoop would find it false and return at once.
        m_bRun = true;
        m_bRunWake = false;
    }
    m_oRunThread = std::thread([this, dwLinkPollUsec] { RunLoop(uint64_t(dwLinkPollUsec) * 1000); });
}

// Holds the lock except while it waits, so the driver's accesses get in between turns and never
// see a half-finished one.
void CIcssEmu::RunLoop(uint64_t qwLinkPollNs)
{
    HostUseHardwarePriority();
    std::unique_lock<std::mutex> oGuard(m_oLock);
    while (m_bRun) {
        StepLocked();
        if (FrameWaitsInInbox()) {
            continue; /* delivered to a port stepped before the sender */
        }
        // The link poll is the longest sleep; a running port with timed work shortens it. With a
        // poll of 1,000,000 ns and a send due in 250,000 ns the thread sleeps 250,000 ns.
        uint64_t qwWaitNs = qwLinkPollNs;
        for (uint32_t dwPort = 0; dwPort < m_oFirmware.size(); ++dwPort) {
            if (PruRunningLocked(dwPort / 2, dwPort % 2)) {
                qwWaitNs = std::min(qwWaitNs, m_oFirmware[dwPort]->NsToTimedTurn());
            }
        }
        /* the emulated time follows the monotonic clock in the host run */
        const auto oDeadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(qwWaitNs);
        // The flag keeps a wake-up that arrives before the wait begins, when a notification alone
        // would be lost, and the predicate also filters out spurious wake-ups.
        m_oRunWake.wait_until(oGuard, oDeadline, [this] { return m_bRunWake || !m_bRun; });
        m_bRunWake = false;
    }
}

void CIcssEmu::WakeRun()
{
    m_bRunWake = true;
    m_oRunWake.notify_one();
}

// Ports with a halted PRU do not count: no step would empty their inbox, and RunLoop would spin
// without ever sleeping.
bool CIcssEmu::FrameWaitsInInbox()
{
    for (uint32_t dwPort = 0; dwPort < m_oFirmware.size(); ++dwPort) {
        if (PruRunningLocked(dwPort / 2, dwPort % 2) && m_oFirmware[dwPort]->HasInbox()) {
            return true;
        }
    }
    return false;
}

// May be called with no thread running; the stepping settings of a lockstep test are then left
// alone.
void CIcssEmu::StopRun()
{
    {
        // Released again before the join, because the run thread needs the lock to leave its wait
        // and see that m_bRun is false.
        std::lock_guard<std::mutex> oGuard(m_oLock);
        m_bRun = false;
        m_oRunWake.notify_one();
    }
    if (m_oRunThread.joinable()) {
        m_oRunThread.join();
        SetStepOnCommit(false);
        SetTakeOnDelivery(false);
    }
}
