/*
 * One simulated EtherCAT slave controller (ESC): the register file and
 * process RAM, datagram processing with the working-counter rules, the AL
 * state machine, FMMUs and sync managers (process data gated by AL state,
 * mailbox rules, watchdog), the SII EEPROM interface (loading at power-on,
 * busy time, error bits, PDI ownership), the ports' loop control and DL
 * status (link, loop, communication; DL-status event), the PDI watchdog, the
 * station alias and the DC registers. The segment (SimSegment) moves frames
 * between slaves; a slave only sees the datagrams of a frame when the frame
 * passes its processing unit.
 *
 * The AL state machine is that of the application behind the PDI (or, in
 * device emulation, the controller's copy of AL control): it checks the
 * mailbox sync managers for PREOP and for BOOT (the SII's bootstrap mailbox;
 * without one BOOT is refused with 0x0013), the process data sync managers for
 * SAFEOP, holds an error until it is acknowledged (a request of INIT
 * acknowledges it too) and may take its time to answer or never answer.
 */
#ifndef SIM_SLAVE_H
#define SIM_SLAVE_H

#include "SiiImage.h"
#include "SimClock.h"
#include "SimCoeDictionaryBuilder.h"
#include "SimMailboxHandler.h"

#include <array>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class SimPortKind : uint8_t { None, Ebus, Mii };

class SimSlave;
class SimSdoServer;
class SimFoeServer;
class SimVoeServer;
class SimEoeSlave;
class SimSoeServer;
class SimAoeServer;

/* Register bytes that misbehave towards datagrams addressing them by
 * position, station or broadcast (not logical ones): reads return aReadsAs
 * (ORed in by broadcast reads; bytes past its end read as stored), writes
 * leave the bytes and what writing them does undone (bIgnoresWrites), and
 * the access adds nWkc to the working counter instead of what the
 * controller counts (-1: as counted). */
struct SimRegisterFault
{
    uint16_t wAddr = 0;
    uint16_t wLen = 1;
    std::vector<uint8_t> aReadsAs;
    bool bIgnoresWrites = false;
    int32_t nWkc = -1;
};

struct SimSlaveConfig
{
    std::string name;                  /* table label; defaults to the SII order code */
    SiiImage sii;
    std::array<SimPortKind, 4> aPorts{{SimPortKind::Ebus, SimPortKind::Ebus, SimPortKind::None, SimPortKind::None}};
    uint8_t byEscType = 0x11, byEscRevision = 0;
    uint16_t wEscBuild = 0;
    uint8_t byFmmus = 8, bySyncManagers = 8, byRamKb = 8;
    /* a DC unit; a controller without one has no registers 0x0900-0x09FF: datagrams there pass it uncounted */
    bool bDc = true;
    /* a 64-bit system time; without, the clock and its time registers are 32-bit (the high words read 0) */
    bool bDc64 = true;
    bool bExplicitDeviceId = false;    /* answers the AL control ID request */
    uint16_t wDeviceId = 0;
    /* An identification the application puts into a register at power-on
     * (e.g. a rotary switch); 0: none. */
    uint16_t wIdRegister = 0, wIdValue = 0;
    /* EEPROM: frames a command also stays busy (kSiiBusyForever: it never ends),
     * frames the load at power-on takes, an EEPROM that never acknowledges
     * (every command and load ends with the error bit), and a PDI that takes
     * the EEPROM when offered, or holds it from power-on and lets go only
     * when the master forces access. */
    static constexpr uint32_t kSiiBusyForever = 0xFFFFFFFF;
    uint32_t dwSiiBusyFrames = 0;
    uint32_t dwSiiLoadFrames = 0;
    bool bSiiNoAck = false;
    bool bPdiTakesSii = false;
    bool bPdiHoldsSii = false;
    /* EEPROM timing as the chip has it: a read or write command stays busy
     * until that long after it came, however many frames pass (an I2C EEPROM
     * at 400 kHz: 8 bytes read in 270 us, a word written in its 5 ms write
     * cycle; 0: frames only); reads of 4 bytes instead of 8; a write-protected
     * chip that acknowledges no write. */
    uint32_t dwSiiReadUs = 270;
    uint32_t dwSiiWriteUs = 5000;
    bool bSiiRead4Bytes = false;
    bool bSiiWriteProtected = false;
    /* The application behind the PDI no longer reloads the PDI watchdog
     * (slaves in device emulation never do). */
    bool bPdiStalled = false;
    /* Port 0 in to next port out, through the processing unit, and any other port in to next port out: an
     * E-bus controller's, whose processing unit adds some 10 ns to the forwarding. No master can tell the two
     * apart from receive times; a DC test that wants another split says so. */
    uint32_t dwProcessingDelayNs = 110;
    uint32_t dwForwardDelayNs = 100;
    std::array<uint32_t, 4> aPortTxDelayNs{}; /* extra delay out of each port (PHY) */
    int64_t llClockStartNs = 0;        /* local time at segment time 0 */
    double dDriftPpm = 0;
    /* A CoE slave: its object dictionary, rebuilt at every power-on, served
     * behind the mailbox; other mailbox types get the mailbox error reply. */
    std::optional<SimCoeDevice> coe;
    /* Test variations: a requested state the slave refuses with wRefuseCode,
     * and an SM watchdog that expires at the first frame in OP. */
    uint16_t wRefuseState = 0, wRefuseCode = 0;
    bool bWatchdogFails = false;
    /* The application answers an AL control request only dwAlAnswerUs after
     * it (kAlNeverAnswers: never; the status stays as it was, without error),
     * for requests of wAlSlowState only (0: every request); meanwhile it takes
     * the latest request, and one it answers at once ends the wait. A
     * controller in device emulation has no application and answers at once. */
    static constexpr uint32_t kAlNeverAnswers = 0xFFFFFFFF;
    uint32_t dwAlAnswerUs = 0;
    uint16_t wAlSlowState = 0;
    /* The application answers a mailbox request, and a repeat request, only
     * dwMbxAnswerUs after it came (kMbxNeverAnswers: never). It serves one
     * request at a time: the next waits in SM0 until the one taken is
     * answered, so that meanwhile SM0 refuses the master's further writes. */
    static constexpr uint32_t kMbxNeverAnswers = 0xFFFFFFFF;
    uint32_t dwMbxAnswerUs = 0;
    std::vector<SimRegisterFault> aRegisterFaults;
    /* The application behind the PDI that updates the inputs, called as each frame reaches the slave (with
     * the segment time); none: the inputs hold what was last written. */
    std::function<void(SimSlave&, int64_t)> fnPdiFrame;
};

class SimSlave
{
public:
    enum : uint16_t {
        AlInit = 1, AlPreop = 2, AlBoot = 3, AlSafeop = 4, AlOp = 8, AlErrorFlag = 0x10, AlIdLoaded = 0x20
    };
    enum : uint16_t {
        AlCodeNone = 0x0000, AlCodeInvalidStateChange = 0x0011, AlCodeUnknownState = 0x0012,
        AlCodeBootNotSupported = 0x0013, AlCodeInvalidBootMailboxConfig = 0x0015, AlCodeInvalidMailboxConfig = 0x0016,
        AlCodeSyncError = 0x001A, AlCodeSmWatchdog = 0x001B,
        AlCodeInvalidOutputConfig = 0x001D, AlCodeInvalidInputConfig = 0x001E
    };

    explicit SimSlave(SimSlaveConfig config);
    ~SimSlave();
    SimSlave(const SimSlave&) = delete;
    SimSlave& operator=(const SimSlave&) = delete;

    const SimSlaveConfig& Config() const { return m_config; }
    /* A register fault from now on (kept over power cycles, as the configured ones). */
    void AddRegisterFault(SimRegisterFault fault) { m_config.aRegisterFaults.push_back(std::move(fault)); }
    const std::string& Name() const { return m_config.name; }
    SiiImage& Sii() { return m_sii; }

    /* Power: off loses the register file; on starts as after reset and loads the SII. */
    void PowerOn(int64_t llNowNs);
    void PowerOff() { m_bPowered = false; }
    bool Powered() const { return m_bPowered; }

    /* ---- frame processing, driven by the segment ---- */
    void BeginFrame(int64_t llNowNs);
    /* One datagram at pbyDg (header, data, WKC; length checked by the caller). */
    void ProcessDatagram(uint8_t* pbyDg, uint16_t wLen, int64_t llProcNs);
    /* A write to 0x0900 asks for receive times; called at the end of each frame. */
    bool LatchPending() const { return m_bLatchPending; }
    /* the ports' loop control (the high byte of DL control) when the receive times were last latched */
    uint8_t LoopControlAtLatch() const { return m_byLoopAtLatch; }
    void ApplyLatch(const int64_t* pllPortRxNs, uint8_t byPortMask, int64_t llProcNs);

    /* ---- ports (the segment owns the cables) ---- */
    SimPortKind PortKind(uint8_t byPort) const { return m_config.aPorts[byPort & 3]; }
    void SetLink(uint8_t byPort, bool bUp);
    bool Link(uint8_t byPort) const { return m_abLink[byPort & 3]; }
    bool PortOpen(uint8_t byPort) const;
    /* A frame arrived at a closed port: an auto-closed port with link opens again. */
    void FrameAtClosedPort(uint8_t byPort);

    /* ---- application (PDI) side ---- */
    uint16_t AlStatus() const { return Reg16(0x0130); }
    uint16_t AlStatusCode() const { return Reg16(0x0134); }
    void RaiseAlError(uint16_t wState, uint16_t wCode);
    /* From now on (a request waiting for its answer included): see dwAlAnswerUs and wAlSlowState. */
    void SetAlAnswer(uint16_t wSlowState, uint32_t dwAnswerUs)
    {
        m_config.wAlSlowState = wSlowState;
        m_config.dwAlAnswerUs = dwAnswerUs;
    }
    void SetRegisterFaults(std::vector<SimRegisterFault> aFaults) { m_config.aRegisterFaults = std::move(aFaults); }
    /* From now on: see wRefuseState and wRefuseCode. */
    void SetRefuseState(uint16_t wState, uint16_t wCode)
    {
        m_config.wRefuseState = wState;
        m_config.wRefuseCode  = wCode;
    }
    /* From now on: the value the explicit device ID request answers (e.g. a duplicate group identification). */
    void SetDeviceId(uint16_t wDeviceId) { m_config.wDeviceId = wDeviceId; }
    uint16_t StationAddress() const { return Reg16(0x0010); }
    std::vector<uint8_t> ReadMemory(uint16_t wAddr, uint16_t wLen) const;
    void WriteMemory(uint16_t wAddr, const std::vector<uint8_t>& aData);
    uint16_t Reg16(uint16_t wAddr) const { return static_cast<uint16_t>(m_aMem[wAddr] | (m_aMem[wAddr + 1] << 8)); }
    uint32_t Reg32(uint16_t wAddr) const { return Reg16(wAddr) | (static_cast<uint32_t>(Reg16(wAddr + 2)) << 16); }
    uint64_t Reg64(uint16_t wAddr) const { return Reg32(wAddr) | (static_cast<uint64_t>(Reg32(wAddr + 4)) << 32); }
    void SetErrorCounter(uint16_t wAddr, uint8_t byValue);
    /* EEPROM commands stay busy that many frames from now on (kSiiBusyForever: a hung EEPROM); a command in
     * work ends after as many more, so a hung one recovers */
    void SetSiiBusyFrames(uint32_t dwFrames);
    /* From now on: the EEPROM fields of config (busy frames and times, read size, write protection, missing
     * acknowledge, a PDI that takes the EEPROM); the read size shows in 0x0502 at once. */
    void SetSiiAccess(const SimSlaveConfig& config);
    /* The application's own EEPROM access through the PDI: only while the PDI holds the EEPROM. */
    bool PdiReadSii(uint32_t dwWordAddr, uint16_t& wValue) const;
    bool PdiWriteSii(uint32_t dwWordAddr, uint16_t wValue);
    const SimClock& Clock() const { return m_clock; }
    uint64_t LocalTime(int64_t llNowNs) const { return ClockWidth(m_clock.Local(llNowNs)); }
    /* the truth of the clocks: the system time the slave holds at a point of segment time, and its SYNC0
     * unit (running since the start time it was activated with) */
    uint64_t SystemTimeAt(int64_t llNs) const { return ClockWidth(m_clock.Local(llNs) + Reg64(0x0920)); }
    /* The local clock moved by llDeltaNs, as if it had started that much earlier; bKeepSystemTime: the system
     * time offset (0x0920) takes the move back, so that the system time runs on as before. */
    void ShiftClock(int64_t llDeltaNs, bool bKeepSystemTime);
    bool SyncRunning() const { return m_bSyncRunning; }
    uint64_t SyncStartTime() const { return m_qwSyncStart; }

    /* Mailbox: a request the master wrote goes to the protocol server at the
     * slave's next frame (without a server it waits in SM0 until
     * TakeMailboxRequest); replies queue until SM1 is free and get the
     * mailbox counter 1..7 (bRepeatCounter: the previous one again). A
     * repeat request (SM1's repeat bit toggled) puts the message the master
     * read last into SM1 again, one waiting there going after it, and then
     * toggles the acknowledge. The mailbox starts afresh (counters, queues)
     * whenever the slave comes back to INIT. Every slave with a mailbox has
     * an application behind it: without CoE it answers with the mailbox
     * error reply. */
    void SetMailboxHandler(std::shared_ptr<SimMailboxHandler> pHandler);
    bool TakeMailboxRequest(std::vector<uint8_t>& aRequest);
    /* the requests of that mailbox type (low nibble of header byte 5) taken so far, a repeat dropped not counted */
    uint64_t TakenMailboxes(uint8_t byType) const { return m_aTaken[byType & 0x0F]; }
    void PostMailbox(std::vector<uint8_t> aReply, bool bRepeatCounter = false);
    /* From now on (requests and a repeat waiting for their answer included): see dwMbxAnswerUs. */
    void SetMailboxAnswer(uint32_t dwAnswerUs) { m_config.dwMbxAnswerUs = dwAnswerUs; }

    /* CoE slaves only (else nullptr). Accepted PDO assignment and mapping
     * changes set the process data sizes the slave expects in its output
     * and input sync managers from then on. */
    SimObjectDictionary* Dictionary() { return m_pOd.get(); }
    SimSdoServer* SdoServer() { return m_pSdo.get(); }
    /* the FoE server, when the SII names FoE among the mailbox protocols */
    SimFoeServer* FoeServer() { return m_pFoe.get(); }
    /* the VoE application, when the SII names VoE among the mailbox protocols */
    SimVoeServer* VoeServer() { return m_pVoe.get(); }
    /* the EoE side, when the SII names EoE among the mailbox protocols */
    SimEoeSlave* EoeSlave() { return m_pEoe.get(); }
    /* the SoE server (slaves whose SII lists SoE), NULL without one */
    SimSoeServer* SoeServer() { return m_pSoe.get(); }
    /* the AoE server (slaves whose SII lists AoE), NULL without one */
    SimAoeServer* AoeServer() { return m_pAoe.get(); }
    /* Bytes the slave expects in a process data sync manager (0: unused). */
    uint32_t ExpectedProcessDataBytes(uint8_t bySm) const;

private:
    struct SmView;

    void LoadSii();
    void SetAlStatus(uint16_t wStatus, uint16_t wCode);
    void OnAlControlWrite();
    bool AnswersLate(uint16_t wControl) const;
    bool AlAnswerDue(int64_t llNowNs) const;
    void OnAlControl(uint16_t wControl);
    uint16_t CheckMailboxConfig(bool bBoot) const;
    uint16_t CheckProcessDataConfig() const;
    void ApplyStateGating();
    void BuildDictionary();
    void LayoutProcessData();

    /* the whole access lies in registers this controller does not have */
    bool OutsideController(uint16_t wAddr, uint16_t wLen) const;
    bool PhysRead(uint16_t wAddr, uint8_t* pbyOut, uint16_t wLen, bool bOr);
    bool PhysWrite(uint16_t wAddr, const uint8_t* pbyIn, uint16_t wLen);
    /* Reads and writes of datagrams that address the registers: the register faults apply */
    bool RegisterRead(uint16_t wAddr, uint8_t* pbyOut, uint16_t wLen, bool bOr)
    {
        return m_config.aRegisterFaults.empty() ? PhysRead(wAddr, pbyOut, wLen, bOr) : FaultedRead(wAddr, pbyOut, wLen, bOr);
    }
    bool RegisterWrite(uint16_t wAddr, const uint8_t* pbyIn, uint16_t wLen)
    {
        return m_config.aRegisterFaults.empty() ? PhysWrite(wAddr, pbyIn, wLen) : FaultedWrite(wAddr, pbyIn, wLen);
    }
    bool FaultedRead(uint16_t wAddr, uint8_t* pbyOut, uint16_t wLen, bool bOr);
    bool FaultedWrite(uint16_t wAddr, const uint8_t* pbyIn, uint16_t wLen);
    bool WriteIgnored(uint16_t wAddr) const;
    int32_t FaultWkc(uint16_t wAddr, uint16_t wLen) const;
    bool SmAllows(uint16_t wAddr, uint16_t wLen, bool bWrite) const;
    void AfterSmAccess(uint16_t wAddr, uint16_t wLen, bool bWrite);
    void RefreshDynamic(uint16_t wAddr, uint16_t wLen);
    void AfterRegisterRead(uint16_t wAddr, uint16_t wLen);
    void AfterRegisterWrite(uint16_t wFirst, uint16_t wLast, const uint8_t* pbyIn, uint16_t wInAddr);
    void OnSmActivate(uint8_t bySm, uint8_t byOld);
    void OnSiiCommand(uint16_t wValue);
    void CompleteSiiCommand();
    void StartSiiLoad();
    void OnSiiControl();
    /* 'R' 'E' 'S' written to 0x0040 in three frames in a row reset the controller; reads show the steps taken */
    bool OnResetWrite(uint8_t byValue);
    void ResetSequenceFrame();
    void CheckPdiWatchdog(int64_t llNowNs);
    int64_t WatchdogNs(uint16_t wTimeReg) const;
    void OnSystemTimeWrite(uint64_t qwValue, bool b64);
    void UpdateDlStatus();
    void OnSyncActivation();
    uint64_t SystemTime() const { return SystemTimeAt(m_llProcNs); }
    uint64_t ClockWidth(uint64_t qwTime) const { return m_config.bDc64 ? qwTime : (qwTime & 0xFFFFFFFFu); }
    void FillMailboxIn();
    void PutIntoMailboxIn(std::vector<uint8_t> aMessage);
    void ServeMailbox();
    bool MailboxAnswerDue(int64_t llSinceNs) const;
    void OnRepeatRequest();
    void RepeatMailbox();
    void ResetMailbox();

    void LogicalAccess(uint8_t byCmd, uint32_t dwLogical, uint8_t* pbyData, uint16_t wLen, bool& bRead, bool& bWrite);

    void Set16(uint16_t wAddr, uint16_t wValue);
    void Set32(uint16_t wAddr, uint32_t dwValue);
    void Set64(uint16_t wAddr, uint64_t qwValue);

    SimSlaveConfig m_config;
    SiiImage m_sii;
    std::vector<uint8_t> m_aMem; /* 64 KiB: registers and process RAM */
    SimClock m_clock;
    bool m_bPowered = false;
    std::array<bool, 4> m_abLink{};
    std::array<bool, 4> m_abAutoClosed{};
    bool m_bPdiWatchdogExpired = false;
    int64_t m_llPdiReloadNs = 0;
    int64_t m_llNowNs = 0;
    int64_t m_llProcNs = 0;
    bool m_bLatchPending = false;
    uint8_t m_byLoopAtLatch = 0;
    uint8_t m_byResetStep = 0;
    bool m_bResetWrittenInFrame = false;
    int64_t m_llSiiDoneNs = 0;         /* an EEPROM command is not done before */
    bool m_bAlAnswerPending = false;   /* an AL control request the application answers late */
    int64_t m_llAlRequestNs = 0;
    bool m_bSyncRunning = false;       /* SYNC0 pulses: start time was ahead at activation */
    uint64_t m_qwSyncStart = 0;
    uint64_t m_qwSyncPulsesSeen = 0;
    uint16_t m_wSiiCommand = 0;
    uint32_t m_dwSiiBusyLeft = 0;
    int64_t m_llLastPdWriteNs = 0;
    uint8_t m_byLastRxCounter = 0;
    uint8_t m_byTxCounter = 0;
    std::array<uint64_t, 16> m_aTaken{};          /* by mailbox type: counted, never recorded one by one */
    std::vector<uint8_t> m_aMailboxRequest;       /* taken out of SM0 ... */
    bool m_bRequestPending = false;               /* ... and not yet answered */
    int64_t m_llRequestNs = 0;                    /* since when the application works on it */
    int64_t m_llMbxWrittenNs = 0;                 /* when the master filled SM0 last */
    int64_t m_llAnsweredNs = 0;                   /* when the application answered last */
    std::deque<std::vector<uint8_t>> m_aMailboxOut; /* waiting for SM1 */
    std::vector<uint8_t> m_aInMailboxIn;          /* what the application put into SM1 last */
    bool m_bRepeatInMailboxIn = false;            /* ... and it is the repeated message */
    std::vector<uint8_t> m_aLastMailboxRead;      /* the message the master read out of SM1 last */
    bool m_bRepeatPending = false;                /* a repeat request the application answers late */
    int64_t m_llRepeatNs = 0;
    std::vector<uint8_t> m_aIncoming; /* a read-write datagram's data as it arrived */
    std::vector<uint8_t> m_aFrameBytes; /* a read's data as the frame brought it, for a faulted broadcast read */
    std::vector<uint8_t> m_aPhys;     /* physical bytes behind one FMMU */
    std::array<int32_t, 16> m_anPdBytes{}; /* per SM: bytes as the PDO mapping says, -1: as the SII says */
    std::unique_ptr<SimObjectDictionary> m_pOd;
    std::shared_ptr<SimSdoServer> m_pSdo;
    std::shared_ptr<SimFoeServer> m_pFoe;
    std::shared_ptr<SimVoeServer> m_pVoe;
    std::shared_ptr<SimEoeSlave> m_pEoe;
    std::shared_ptr<SimSoeServer> m_pSoe;
    std::shared_ptr<SimAoeServer> m_pAoe;
    std::shared_ptr<SimMailboxHandler> m_pMailbox; /* last: goes before the servers it calls */
};

#endif /* SIM_SLAVE_H */
