/*
 * The emulated PRU-ICSS of one board: the physical address space of the
 * PRU-ICSS instances, the control module, the clock manager and the GPIO
 * banks as memory, with the registers whose side effects the driver relies on
 * (clock enable read-back, write-1-to-clear interrupt status, MDIO link and
 * user access, the IEP counter, GPIO set/clear, the PRU enable bit). The
 * driver reaches it through the accessors of IcssHw.h, which go to the
 * installed emulator. Per port there is a PHY model and a firmware model.
 *
 * Polling waits are guarded: a register read over and over with no write in
 * between trips the watchdog, which fails the test instead of hanging it.
 *
 * Threads: every public call takes the emulator's lock once, since in the host
 * run the firmware steps in its own thread (StartRun) while the driver's task
 * and interrupt threads access the registers and queues. Step() holds it for
 * the whole turn; the firmware model works under it with the unlocked
 * accessors. Banks the emulator and the model use all the time are resolved
 * once at construction.
 */
#ifndef ICSS_EMU_H
#define ICSS_EMU_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IcssFirmwareModel.h"
#include "IcssPhy.h"

class IWirePeer;

enum EIcssEmuBoard : uint32_t
{
    eIcssEmuBoard_am572x = 1,
    eIcssEmuBoard_am571x = 2,
    eIcssEmuBoard_am3359 = 3
};

enum EIcssEmuBank : uint32_t
{
    eIcssBank_Ram,     /* instruction, data, shared and on-chip RAM */
    eIcssBank_Cm,
    eIcssBank_Scm,
    eIcssBank_Gpio,
    eIcssBank_Intc,
    eIcssBank_Cfg,
    eIcssBank_Iep,
    eIcssBank_MiiRt,
    eIcssBank_Mdio,
    eIcssBank_PruCtrl
};

/* One register write seen by the emulator (RAM writes are not traced). */
struct IcssEmuWrite
{
    std::string oBank;   /* e.g. "pruss1.cfg", "cm", "gpio5" */
    uint32_t dwOffset;
    uint32_t dwValue;
    uint32_t dwBytes;
    bool bBarrier;       /* a barrier followed before the next access */
};

class CIcssEmu
{
public:
    explicit CIcssEmu(uint32_t dwBoard);
    ~CIcssEmu();
    CIcssEmu(const CIcssEmu&) = delete;
    CIcssEmu& operator=(const CIcssEmu&) = delete;

    /* Makes this the emulator the driver's accessors reach. */
    void Install();
    static CIcssEmu* Installed();

    /* Accessor side (with side effects, traced). */
    uint32_t Read(uint32_t dwAddr, uint32_t dwBytes);
    void Write(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes);
    void Barrier();
    void CopyTo(uint32_t dwAddr, const void* pvSrc, uint32_t dwLen);
    void CopyFrom(void* pvDst, uint32_t dwAddr, uint32_t dwLen);

    /* Raw memory (no side effects, not traced): tests. */
    uint32_t Peek(uint32_t dwAddr, uint32_t dwBytes);
    void Poke(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes);
    void PeekBlock(void* pvDst, uint32_t dwAddr, uint32_t dwLen);
    void PokeBlock(uint32_t dwAddr, const void* pvSrc, uint32_t dwLen);

    /* Platform wiring: emulated time (default: the host platform's time) and
     * the interrupt line to HwiP (default: HostRaiseInterrupt). */
    void SetClock(std::function<uint64_t()> fnNowNs) { m_fnNowNs = std::move(fnNowNs); }
    void SetIrqRaiser(std::function<void(uint32_t)> fnRaise) { m_fnRaiseIrq = std::move(fnRaise); }
    void SetWatchdog(std::function<void(const std::string&)> fnTrip, uint32_t dwReadLimit);
    uint64_t NowNs() const;

    /* Fault injection: clocks that never report ready, an MDIO GO bit that never clears. */
    void SetClockStall(bool bStall) { m_bClockStall = bStall; }
    void SetMdioStall(bool bStall) { m_bMdioStall = bStall; }

    void TraceStart();
    std::vector<IcssEmuWrite> TraceStop();

    /* Ports 1 to 4 (PRU 0/1 of PRU-ICSS 1, then of PRU-ICSS 2). */
    uint32_t PortCount() const { return m_dwBoard == eIcssEmuBoard_am3359 ? 2u : 4u; }
    CIcssPhy& Phy(uint32_t dwInstance);
    CIcssFirmwareModel& Firmware(uint32_t dwInstance);
    void Plug(uint32_t dwInstance, IWirePeer* pPeer);

    /* One lockstep turn of every running PRU firmware, frames one port answers on another included. */
    void Step();
    /* Steps a port's firmware as soon as the driver commits a frame to one
     * of its send queues, as the PRU would take it within microseconds; off
     * in lockstep tests, which step by themselves. */
    void SetStepOnCommit(bool bOn);
    /* Every port's firmware puts a frame its cable delivers from the cable's
     * own thread into the receive queue at once (CIcssFirmwareModel); off in
     * lockstep tests. Not to be called under the emulator's lock. */
    void SetTakeOnDelivery(bool bOn);
    /* Steps the firmware from its own thread until StopRun (the host run),
     * with step on commit and take on delivery. The thread sleeps until what
     * time alone makes due (a time-triggered cycle start or send), until a
     * write changes what a turn would do (a PRU started, a PHY selected for
     * link watching, the IEP counter started or stopped, the time-triggered
     * settings) or until a frame waits in a port's inbox; the link state,
     * which nothing announces, it looks at every dwLinkPollUsec. */
    void StartRun(uint32_t dwLinkPollUsec);
    void StopRun();

    /* Layout facts the firmware model and tests use. */
    uint32_t Board() const { return m_dwBoard; }
    uint32_t BankBase(uint32_t dwPruss, const char* szName) const;
    bool PruRunning(uint32_t dwPruss, uint32_t dwPru);
    uint64_t IepNs(uint32_t dwPruss);
    void RaiseEvent(uint32_t dwPruss, uint32_t dwEvent);
    uint64_t PendingEvents(uint32_t dwPruss) const { return m_aqwPending[dwPruss]; }
    uint32_t RaisedIrqs() const { return m_dwRaisedIrqs; }

private:
    friend class CIcssFirmwareModel; /* works under the lock held by Step() */

    struct Region
    {
        std::string oName;   /* as traced, e.g. "pruss1.cfg" */
        const char* szBank;  /* without the instance, e.g. "cfg" */
        bool bInPruss;
        uint32_t dwBase;
        uint32_t dwSize;
        EIcssEmuBank eKind;
        uint32_t dwPruss;
        uint32_t dwPru;
        std::vector<uint8_t> oMem;
    };

    /* the banks of one PRU-ICSS that the emulator itself reaches on every step */
    struct PrussBanks
    {
        Region* pIntc;
        Region* pMdio;
        Region* apControl[2];
    };

    void AddRegion(const char* szBank, uint32_t dwBase, uint32_t dwSize, EIcssEmuBank eKind);
    void AddRegion(uint32_t dwPruss, const char* szBank, uint32_t dwBase, uint32_t dwSize, EIcssEmuBank eKind,
                   uint32_t dwPru = 0);
    void InsertRegion(Region* pRegion);
    Region* Bank(uint32_t dwPruss, const char* szName) const;
    void AddPruss(uint32_t dwPruss, uint32_t dwBase, uint32_t dwIramSize, uint32_t dwShrdSize, uint32_t dwCfgSize);
    static bool Holds(const Region& r, uint32_t dwAddr, uint32_t dwLen);
    Region& Get(uint32_t dwAddr, uint32_t dwLen);
    Region& Lookup(uint32_t dwAddr, uint32_t dwLen);
    __attribute__((noinline, cold)) Region& Unmapped(uint32_t dwAddr, uint32_t dwLen);
    static uint32_t Load(const Region& r, uint32_t dwOff, uint32_t dwBytes);
    static void Store(Region& r, uint32_t dwOff, uint32_t dwValue, uint32_t dwBytes);
    /* Raw memory and events with the lock already held. */
    uint32_t LoadAt(uint32_t dwAddr, uint32_t dwBytes);
    void StoreAt(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes);
    void LoadBlock(void* pvDst, uint32_t dwAddr, uint32_t dwLen);
    void StoreBlock(uint32_t dwAddr, const void* pvSrc, uint32_t dwLen);
    void RaiseEventLocked(uint32_t dwPruss, uint32_t dwEvent);
    bool PruRunningLocked(uint32_t dwPruss, uint32_t dwPru);
    void StepLocked();
    void TakeRingAnswersLocked();
    void StepPort(uint32_t dwPort);
    void RunLoop(uint64_t qwLinkPollNs);
    /* with the lock held: the run thread takes another turn at once */
    void WakeRun();
    /* a running port's firmware has a frame waiting for its next turn */
    bool FrameWaitsInInbox();
    uint32_t ReadSideEffect(Region& r, uint32_t dwOff, uint32_t dwBytes);
    void WriteSideEffect(Region& r, uint32_t dwOff, uint32_t dwValue, uint32_t dwBytes);
    void WatchRead(uint32_t dwAddr);
    void UpdateLinks();
    void MdioUserAccess(Region& r, uint32_t dwOff, uint32_t dwValue);
    void RouteEvent(uint32_t dwPruss, uint32_t dwEvent);
    uint32_t PortOf(uint32_t dwPruss, uint32_t dwPhyAddr) const;

    uint32_t m_dwBoard;
    std::mutex m_oLock;
    std::vector<std::unique_ptr<Region>> m_oRegions; /* by base; they never overlap */
    PrussBanks m_aoPruss[2] = {};
    Region* m_pScm = nullptr;
    Region* m_pLastFound = nullptr; /* bank of the last access */
    std::vector<std::unique_ptr<CIcssPhy>> m_oPhys;
    std::vector<std::unique_ptr<CIcssFirmwareModel>> m_oFirmware;
    uint64_t m_aqwPending[2] = {0, 0};
    bool m_abMdioSeen[2][2] = {{false, false}, {false, false}};
    uint64_t m_aqwIepStartNs[2] = {0, 0};
    bool m_abIepRunning[2] = {false, false};
    std::function<uint64_t()> m_fnNowNs;
    std::function<void(uint32_t)> m_fnRaiseIrq;
    std::function<void(const std::string&)> m_fnWatchdog;
    uint32_t m_dwReadLimit = 1000000;
    uint32_t m_dwLastRead = 0;
    uint32_t m_dwSameReads = 0;
    bool m_bClockStall = false;
    bool m_bMdioStall = false;
    bool m_bStepOnCommit = false;
    bool m_bTracing = false;
    bool m_bLastWriteTraced = false;
    std::vector<IcssEmuWrite> m_oTrace;
    uint32_t m_dwRaisedIrqs = 0;
    std::thread m_oRunThread;
    std::condition_variable m_oRunWake; /* with m_oLock */
    bool m_bRun = false;                /* under m_oLock, as is m_bRunWake */
    bool m_bRunWake = false;
};

#endif /* ICSS_EMU_H */
