/*
 * Simulates one EtherCAT slave as a 64 KiB memory with the reactions that the slave controller and
 * the application behind it show to accesses. PowerOn sets up the registers; after that BeginFrame
 * must run at the start of a frame, to advance what depends on time, before ProcessDatagram
 * handles the frame's datagrams. Accesses end in PhysRead and PhysWrite, which first ask the sync
 * managers, then move the bytes and then trigger side effects. The AL state machine, mailbox, SII
 * and clock units meet in that memory: they read their settings from registers and leave their
 * status there, so the order of check, copy and effect matters.
 */
#include "SimSlave.h"

#include "SimAoeServer.h"
#include "SimEoeSlave.h"
#include "SimFoeServer.h"
#include "SimMailboxDispatcher.h"
#include "SimVoeServer.h"
#include "SimSdoServer.h"
#include "SimSoeServer.h"

#include <algorithm>
#include <cstring>

namespace {

// The values are compared with the command byte of a datagram, so the order of the names is fixed:
// counting from 0, CmdLrd is 10 and CmdFrmw is 14.
enum : uint8_t {
    CmdNop = 0, CmdAprd, CmdApwr, CmdAprw, CmdFprd, CmdFpwr, CmdFprw, CmdBrd, CmdBwr, CmdBrw,
    CmdLrd, CmdLwr, CmdLrw, CmdArmw, CmdFrmw
};

// The full range of a 16-bit address, so an index cast to uint16_t stays inside the memory even
// when address plus offset wraps.
constexpr size_t kMemSize = 0x10000;
constexpr uint16_t kMbxProtocolFoe = 0x0008; /* bit of the SII's mailbox protocols */
constexpr uint8_t kMbxTypeFoe = 0x04;
constexpr uint16_t kMbxProtocolVoe = 0x0020;
constexpr uint8_t kMbxTypeVoe = 0x0F;
constexpr uint16_t kMbxProtocolEoe = 0x0002;
constexpr uint8_t kMbxTypeEoe = 0x02;
constexpr uint16_t kMbxProtocolSoe = 0x0010;
constexpr uint8_t kMbxTypeSoe = 0x05;
constexpr uint16_t kMbxProtocolAoe = 0x0001;
constexpr uint8_t kMbxTypeAoe = 0x01;
// Below this address lie registers, with write masks and side effects; from here on lies plain
// memory, guarded by the sync managers alone.
constexpr uint16_t kRegEnd = 0x1000;
constexpr uint16_t kSmBase = 0x0800;
constexpr uint16_t kDcBase = 0x0900, kDcEnd = 0x0A00; /* the DC unit's registers */
constexpr uint16_t kFmmuBase = 0x0600;
/* EEPROM status (0x0502): the command error bit also stands for a missing acknowledge */
constexpr uint16_t kSiiBusy = 0x8000, kSiiErrWriteEnable = 0x4000, kSiiErrCommand = 0x2000, kSiiNotLoaded = 0x1000,
                   kSiiErrChecksum = 0x0800, kSiiCommandBits = 0x0700;
constexpr uint16_t kSiiRead8Bytes = 0x0040, kSiiAddress2Bytes = 0x0080;
// 1024 words of 16 bits make 16 Kbit; a larger image is announced in the EEPROM status as needing
// two address bytes.
constexpr size_t kSii16KbitWords = 1024;
constexpr uint8_t kSiiReload = 4;

uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) { return Rd16(p) | (static_cast<uint32_t>(Rd16(p + 2)) << 16); }
void Wr16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }

// The ranges are half open, so neighbours do not overlap: 0x0130 with length 2 and 0x0132 with
// length 2 give false. The 32-bit sums keep a range that ends at 0x10000 from wrapping to 0.
bool Overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen) { return a < b + blen && b < a + alen; }

/* Which register bits the EtherCAT side may write (everything else is
 * read-only, or handled after the write with the written value). */
const std::array<uint8_t, kRegEnd>& WriteMasks()
{
    // Built on first use and shared by the slaves. A register left at 0 keeps its value on a
    // write, yet the write can still have an effect: AfterRegisterWrite gets the incoming bytes,
    // which is how 0x0040, 0x0503 or 0x0910 work.
    static const std::array<uint8_t, kRegEnd> masks = [] {
        std::array<uint8_t, kRegEnd> m{};
        auto rw = [&m](uint16_t a, uint16_t n, uint8_t mask = 0xFF) { for (uint16_t i = 0; i < n; ++i) m[a + i] = mask; };
        rw(0x0010, 2);        /* station address */
        rw(0x0100, 1, 0x01);  /* DL control: forwarding rule */
        rw(0x0101, 1);        /* loop control */
        rw(0x0102, 1, 0x07);  /* tx buffer size */
        rw(0x0103, 1, 0x01);  /* alias activation */
        rw(0x0108, 2);        /* physical read/write offset */
        rw(0x0120, 2);        /* AL control */
        rw(0x0200, 2);        /* ECAT event mask */
        rw(0x0204, 4);        /* AL event mask */
        rw(0x0400, 2);        /* watchdog divider */
        rw(0x0410, 2);        /* PDI watchdog */
        rw(0x0420, 2);        /* process data watchdog */
        rw(0x0500, 1, 0x03);  /* SII: offer to PDI, force ECAT access */
        rw(0x0504, 4);        /* SII address */
        rw(0x0508, 8);        /* SII data */
        rw(kFmmuBase, 0x100); /* FMMUs */
        for (uint16_t sm = 0; sm < 16; ++sm)
            rw(static_cast<uint16_t>(kSmBase + 8 * sm + 6), 1, 0xC3); /* activate; the rest is checked per write */
        rw(0x0920, 12);       /* system time offset, delay */
        rw(0x0930, 2);        /* speed counter start */
        rw(0x0934, 2);        /* filter depths */
        rw(0x0980, 2);        /* cyclic unit control, activation */
        rw(0x0990, 8);        /* start time */
        rw(0x09A0, 8);        /* SYNC0/1 cycle times */
        rw(0x09A8, 2);        /* latch control */
        rw(0x0F00, 4);        /* digital I/O output data */
        rw(0x0F80, 0x80);     /* user RAM */
        return m;
    }();
    return masks;
}

} // namespace

// A copy of one sync manager's registers: start at offset 0, length at 2, control at 4, activate
// at 6 and the PDI's control at 7. The status byte at offset 5 is left out because it changes
// during an access and is read from memory directly.
struct SimSlave::SmView
{
    uint16_t wStart, wLen;
    uint8_t byCtrl, byAct, byPdi;
    // A length of 0 counts as disabled, which also keeps start + length - 1 from falling below the
    // start.
    bool Enabled() const { return (byAct & 0x01) && wLen != 0; }
    bool Mailbox() const { return (byCtrl & 0x03) == 0x02; }
    bool EcatWrites() const { return ((byCtrl >> 2) & 0x03) == 0x01; }
};

// m_sii is made from m_config and not from the parameter, which has been moved from by then. A
// slave with neither CoE nor a mailbox size in its SII returns early and has no mailbox handler.
SimSlave::SimSlave(SimSlaveConfig config) : m_config(std::move(config)), m_sii(m_config.sii), m_aMem(kMemSize, 0)
{
    if (m_config.name.empty())
        m_config.name = m_sii.OrderCode();
    // The register areas hold 16 FMMUs of 16 bytes and 16 sync managers of 8 bytes; the loops over
    // them rely on these limits to stay inside their area.
    m_config.byFmmus = std::min<uint8_t>(m_config.byFmmus, 16);
    m_config.bySyncManagers = std::min<uint8_t>(m_config.bySyncManagers, 16);
    m_anPdBytes.fill(-1);
    const bool mailbox = m_sii.StdRxMailboxSize() || m_sii.StdTxMailboxSize() || m_sii.BootRxMailboxSize() ||
                         m_sii.BootTxMailboxSize();
    if (!m_config.coe && !mailbox)
        return;
    auto dispatcher = std::make_shared<SimMailboxDispatcher>();
    if (m_config.coe) {
        m_pOd = std::make_unique<SimObjectDictionary>();
        // The dictionary exists before the server that is handed it, and BuildDictionary later
        // refills this same object instead of making a new one.
        m_pSdo = std::make_shared<SimSdoServer>(*m_pOd, m_sii.StdTxMailboxSize());
        dispatcher->Register(SimCoe::MbxCoe, m_pSdo);
        BuildDictionary();
    }
    // CoE follows the configuration, while the protocols from here on follow the SII's protocol
    // bits. A mailbox whose SII names none of them still gets a dispatcher, just with nothing
    // registered for these types.
    if (m_sii.MailboxProtocols() & kMbxProtocolFoe) {
        m_pFoe = std::make_shared<SimFoeServer>(m_sii.StdRxMailboxSize(), m_sii.StdTxMailboxSize());
        dispatcher->Register(kMbxTypeFoe, m_pFoe);
    }
    if (m_sii.MailboxProtocols() & kMbxProtocolVoe) {
        m_pVoe = std::make_shared<SimVoeServer>();
        dispatcher->Register(kMbxTypeVoe, m_pVoe);
    }
    if (m_sii.MailboxProtocols() & kMbxProtocolEoe) {
        m_pEoe = std::make_shared<SimEoeSlave>(m_sii.StdRxMailboxSize(), m_sii.StdTxMailboxSize());
        dispatcher->Register(kMbxTypeEoe, m_pEoe);
    }
    if (m_sii.MailboxProtocols() & kMbxProtocolSoe) {
        m_pSoe = std::make_shared<SimSoeServer>(m_sii.StdRxMailboxSize(), m_sii.StdTxMailboxSize());
        dispatcher->Register(kMbxTypeSoe, m_pSoe);
    }
    if (m_sii.MailboxProtocols() & kMbxProtocolAoe) {
        m_pAoe = std::make_shared<SimAoeServer>();
        dispatcher->Register(kMbxTypeAoe, m_pAoe);
    }
    SetMailboxHandler(std::move(dispatcher));
}

// Runs at construction and again at each power-on, so that values written over SDO do not outlive
// a reset.
void SimSlave::BuildDictionary()
{
    if (!m_pOd)
        return;
    *m_pOd = SimObjectDictionary();
    SimCoeDictionaryBuilder::Build(*m_pOd, *m_config.coe);
    // Hooked up after the build, so the first layout is made once by the explicit call below;
    // later changes of a PDO come through the callback.
    m_pOd->SetPdoChanged([this](uint16_t) { LayoutProcessData(); });
    LayoutProcessData();
}

/* The first outputs and the first inputs sync manager carry what 0x1C12 and
 * 0x1C13 assign. */
void SimSlave::LayoutProcessData()
{
    // -1 means that the dictionary says nothing about this sync manager, which
    // ExpectedProcessDataBytes tells apart from a known length of 0.
    m_anPdBytes.fill(-1);
    if (!m_pOd)
        return;
    const std::vector<SiiSyncManager> sms = m_sii.SyncManagers();
    bool outputs = false, inputs = false;
    for (size_t n = 0; n < sms.size() && n < m_anPdBytes.size(); ++n) {
        // For a type that is neither outputs nor inputs this picks the inputs flag, but the next
        // check skips such an entry before the flag is set.
        bool& done = sms[n].byType == SiiImage::SmOutputs ? outputs : inputs;
        if ((sms[n].byType != SiiImage::SmOutputs && sms[n].byType != SiiImage::SmInputs) || done)
            continue;
        done = true;
        // Bits are rounded up to whole bytes: 12 assigned bits give (12 + 7) / 8 = 2 bytes.
        m_anPdBytes[n] = static_cast<int32_t>((m_pOd->AssignedPdoBits(sms[n].byType == SiiImage::SmOutputs ? 0x1C12 : 0x1C13) + 7) / 8);
    }
}

// The length the master must have configured, from the first source that knows it: the
// dictionary's current assignment, then the length in the SII, then the SII's PDO bits rounded up.
// 0 stands for no expectation, and CheckProcessDataConfig then skips the sync manager.
uint32_t SimSlave::ExpectedProcessDataBytes(uint8_t bySm) const
{
    if (bySm < m_anPdBytes.size() && m_anPdBytes[bySm] >= 0)
        return static_cast<uint32_t>(m_anPdBytes[bySm]);
    const std::vector<SiiSyncManager> sms = m_sii.SyncManagers();
    if (bySm >= sms.size() || (sms[bySm].byType != SiiImage::SmOutputs && sms[bySm].byType != SiiImage::SmInputs))
        return 0;
    return sms[bySm].wLength ? sms[bySm].wLength : (m_sii.PdoBitsForSm(bySm) + 7) / 8;
}

SimSlave::~SimSlave()
{
    if (m_pMailbox)
        m_pMailbox->SetSend(nullptr); /* the server may outlive us */
}

// The slave's own register writes: low byte first, past the write masks and without the side
// effects of a master's write.
void SimSlave::Set16(uint16_t a, uint16_t v) { Wr16(&m_aMem[a], v); }
void SimSlave::Set32(uint16_t a, uint32_t v) { Set16(a, static_cast<uint16_t>(v)); Set16(static_cast<uint16_t>(a + 2), static_cast<uint16_t>(v >> 16)); }
void SimSlave::Set64(uint16_t a, uint64_t v) { Set32(a, static_cast<uint32_t>(v)); Set32(static_cast<uint16_t>(a + 4), static_cast<uint32_t>(v >> 32)); }

// Also serves as the reset after the sequence in 0x0040. Memory and protocol state start afresh,
// but m_abLink is kept, because the cables stay plugged when a slave restarts, and so is the
// content of m_sii.
void SimSlave::PowerOn(int64_t llNowNs)
{
    std::fill(m_aMem.begin(), m_aMem.end(), 0);
    m_bPowered = true;
    m_llNowNs = llNowNs;
    m_clock.Reset(llNowNs, m_config.llClockStartNs + llNowNs, m_config.dDriftPpm);
    m_aMem[0x0000] = m_config.byEscType;
    m_aMem[0x0001] = m_config.byEscRevision;
    Set16(0x0002, m_config.wEscBuild);
    m_aMem[0x0004] = m_config.byFmmus;
    m_aMem[0x0005] = m_config.bySyncManagers;
    m_aMem[0x0006] = m_config.byRamKb;
    uint8_t desc = 0;
    for (int p = 0; p < 4; ++p) {
        // Two bits per port, port 0 lowest: MII at port 0 and E-bus at port 1 give 3 | (2 << 2) =
        // 0x0B.
        const uint8_t kind = m_config.aPorts[p] == SimPortKind::Ebus ? 2 : m_config.aPorts[p] == SimPortKind::Mii ? 3 : 0;
        desc = static_cast<uint8_t>(desc | (kind << (2 * p)));
    }
    m_aMem[0x0007] = desc;
    Set16(0x0008, m_config.bDc ? (m_config.bDc64 ? 0x000C : 0x0004) : 0x0000);
    m_aMem[0x0100] = 0x01;
    Set16(0x0120, AlInit);
    Set16(0x0130, AlInit);
    // With the divider 0x09C2 one watchdog tick is (2498 + 2) * 40 ns = 100 us, so the 0x03E8 =
    // 1000 ticks set for both watchdogs below make 100 ms.
    Set16(0x0400, 0x09C2);
    Set16(0x0930, 0x1000); /* speed counter start */
    Set16(0x0410, 0x03E8);
    Set16(0x0420, 0x03E8);
    Set16(0x0440, 0x0001);
    // These bits describe what the EEPROM interface can do. Later status changes work on the
    // register's current value so that they survive.
    Set16(0x0502, static_cast<uint16_t>((m_config.bSiiRead4Bytes ? 0 : kSiiRead8Bytes) |
                                        (m_sii.SizeWords() > kSii16KbitWords ? kSiiAddress2Bytes : 0)));
    if (m_config.bPdiHoldsSii) {
        m_aMem[0x0500] = 0x01;
        m_aMem[0x0501] = 0x01;
    }
    m_abAutoClosed = {};
    m_bPdiWatchdogExpired = false;
    m_llPdiReloadNs = llNowNs;
    m_byResetStep = 0;
    m_bAlAnswerPending = false;
    m_bSyncRunning = false;
    m_dwSiiBusyLeft = 0;
    ResetMailbox();
    m_bLatchPending = false;
    // Written straight into memory, since the master's path would apply masks and sync manager
    // rules; it must come after the memory has been cleared.
    if (m_config.wIdRegister != 0)
        WriteMemory(m_config.wIdRegister, {static_cast<uint8_t>(m_config.wIdValue), static_cast<uint8_t>(m_config.wIdValue >> 8)});
    UpdateDlStatus();
    // Adds its busy bits to the status set above and, with no load frames configured, finishes the
    // load within the call.
    StartSiiLoad();
    BuildDictionary();
}

/* The ESC loads its configuration area at power-on: busy and not loaded
 * until it is done. */
void SimSlave::StartSiiLoad()
{
    // CompleteSiiCommand goes by this value, so the load at power-on ends the same way as a reload
    // that the master commands.
    m_wSiiCommand = kSiiReload;
    Set16(0x0502, Reg16(0x0502) | kSiiBusy | kSiiNotLoaded);
    m_dwSiiBusyLeft = m_config.dwSiiLoadFrames;
    if (m_dwSiiBusyLeft == 0)
        CompleteSiiCommand();
}

/* A failed load (bad CRC, no acknowledge) leaves the registers it would set
 * as they were and the device information "not loaded". */
void SimSlave::LoadSii()
{
    // A missing acknowledge is reported as a command error even if the image's checksum is good,
    // because nothing could have been read.
    const bool ok = !m_config.bSiiNoAck && m_sii.ConfigCrcValid();
    uint16_t status = Reg16(0x0502) & static_cast<uint16_t>(~(kSiiErrChecksum | kSiiNotLoaded));
    if (ok) {
        // The high byte of word 0 lands in 0x0141, whose bit 0 selects device emulation; the load
        // thereby decides whether OnAlControl checks requests or just copies them to the status.
        Set16(0x0140, m_sii.Word(0));
        Set16(0x0150, m_sii.Word(1));
        Set16(0x0982, m_sii.Word(2));
        Set16(0x0152, m_sii.Word(3));
        Set16(0x0012, m_sii.Word(4));
    } else {
        status |= kSiiNotLoaded | (m_config.bSiiNoAck ? kSiiErrCommand : kSiiErrChecksum);
    }
    Set16(0x0502, status);
    // Only bit 0 changes here, the link bits beside it stay. CheckPdiWatchdog needs the bit set to
    // count the application as running.
    m_aMem[0x0110] = static_cast<uint8_t>((m_aMem[0x0110] & ~0x01) | (ok ? 0x01 : 0x00)); /* PDI operational */
}

// Two bits per port in 0x0101 choose the rule: 0 follows the link, 1 also stays closed after a
// link loss until something re-opens it, 2 is open even without a link, 3 is closed. With 0x0C,
// port 1 reads (0x0C >> 2) & 3 = 3 and is closed whatever its link does. A port that the slave
// does not have is closed in every mode.
bool SimSlave::PortOpen(uint8_t byPort) const
{
    byPort &= 3;
    if (m_config.aPorts[byPort] == SimPortKind::None)
        return false;
    switch ((m_aMem[0x0101] >> (2 * byPort)) & 3) {
    case 0: return m_abLink[byPort];
    case 1: return m_abLink[byPort] && !m_abAutoClosed[byPort];
    case 2: return true;
    default: return false;
    }
}

void SimSlave::SetLink(uint8_t byPort, bool bUp)
{
    byPort &= 3;
    if (m_config.aPorts[byPort] == SimPortKind::None || m_abLink[byPort] == bUp)
        return;
    m_abLink[byPort] = bUp;
    // Without power the link is remembered for PowerOn, but no loss is counted and no status
    // changes.
    if (!m_bPowered)
        return;
    if (!bUp) {
        // The lost-link counters stop at 0xFF instead of wrapping to 0, so a master cannot mistake
        // many losses for none.
        if (m_aMem[0x0310 + byPort] < 0xFF)
            ++m_aMem[0x0310 + byPort];
        if (((m_aMem[0x0101] >> (2 * byPort)) & 3) == 1)
            m_abAutoClosed[byPort] = true;
    }
    UpdateDlStatus();
}

// A port in auto-close mode opens again when a frame arrives at it while its link is up. In the
// other modes the call changes nothing.
void SimSlave::FrameAtClosedPort(uint8_t byPort)
{
    byPort &= 3;
    if (m_abAutoClosed[byPort] && m_abLink[byPort] && ((m_aMem[0x0101] >> (2 * byPort)) & 3) == 1) {
        m_abAutoClosed[byPort] = false;
        UpdateDlStatus();
    }
}

/* Per port: link, loop closed, communication (a stable link, also behind a
 * closed loop). A change of a port raises the DL-status event. */
void SimSlave::UpdateDlStatus()
{
    const uint16_t old = Reg16(0x0110);
    uint16_t st = m_aMem[0x0110] & 0x01; /* PDI operational: set by the EEPROM load */
    if (!m_bPdiWatchdogExpired)
        st |= 0x02;
    st |= 0x04; /* enhanced link detection */
    for (uint8_t p = 0; p < 4; ++p) {
        // For port 2 this sets 0x40 for the link and 0x2000 for communication; a closed loop adds
        // 0x1000 below.
        if (m_abLink[p])
            st |= static_cast<uint16_t>((0x10 << p) | (0x200 << (2 * p)));
        if (!PortOpen(p))
            st |= static_cast<uint16_t>(0x100 << (2 * p));
    }
    Set16(0x0110, st);
    // The mask leaves out the low four bits, so a change of the PDI or watchdog bits alone raises
    // no event.
    if ((old ^ st) & 0xFFF0)
        m_aMem[0x0210] |= 0x04; /* DL-status event */
}

// The divider counts 40 ns steps and is stored less 2. With the power-on values this is 2500 * 40
// * 1000 = 100000000 ns, or 100 ms; the cast comes first so that the product is computed in 64
// bits.
int64_t SimSlave::WatchdogNs(uint16_t wTimeReg) const
{
    return static_cast<int64_t>(Reg16(0x0400) + 2) * 40 * Reg16(wTimeReg);
}

/* An application behind the PDI reloads the PDI watchdog all the time; a
 * slave in device emulation has none, so its watchdog expires after the
 * time in 0x0410 unless that is 0 (switched off). */
void SimSlave::CheckPdiWatchdog(int64_t llNowNs)
{
    // Three things must hold for the application to count as alive: no device emulation, a
    // successful EEPROM load, and no configured stall.
    const bool reloaded = !(m_aMem[0x0141] & 0x01) && (m_aMem[0x0110] & 0x01) && !m_config.bPdiStalled;
    if (reloaded) {
        m_llPdiReloadNs = llNowNs;
        if (m_bPdiWatchdogExpired) {
            m_bPdiWatchdogExpired = false;
            UpdateDlStatus();
        }
        return;
    }
    // An expired watchdog is not counted again until a reload has cleared it, so one stall adds
    // one to the counter at 0x0443.
    if (m_bPdiWatchdogExpired || Reg16(0x0410) == 0 || llNowNs - m_llPdiReloadNs <= WatchdogNs(0x0410))
        return;
    m_bPdiWatchdogExpired = true;
    if (m_aMem[0x0443] < 0xFF)
        ++m_aMem[0x0443];
    UpdateDlStatus();
}

// Lets the owner of the slave preset an error counter; addresses outside 0x0300 to 0x0313 are
// ignored.
void SimSlave::SetErrorCounter(uint16_t wAddr, uint8_t byValue)
{
    if (wAddr >= 0x0300 && wAddr <= 0x0313)
        m_aMem[wAddr] = byValue;
}

/* ---------------- AL state machine ---------------- */

void SimSlave::SetAlStatus(uint16_t wStatus, uint16_t wCode)
{
    // The event follows the status alone, so a new code with an unchanged status raises none. This
    // and the INIT check below compare with the old status and must come before it is overwritten.
    if (Reg16(0x0130) != wStatus)
        m_aMem[0x0210] |= 0x08; /* AL status event */
    if ((wStatus & 0x0F) == AlInit && (Reg16(0x0130) & 0x0F) != AlInit)
        ResetMailbox(); /* the application stops its mailbox */
    Set16(0x0130, wStatus);
    Set16(0x0134, wCode);
    // Reads the state back from 0x0130, so it has to follow the write above.
    ApplyStateGating();
}

void SimSlave::RaiseAlError(uint16_t wState, uint16_t wCode)
{
    SetAlStatus(static_cast<uint16_t>((wState & 0x0F) | AlErrorFlag), wCode);
}

/* SM0 and SM1 as the SII lays out the standard mailbox (PREOP) or the bootstrap mailbox (BOOT). */
uint16_t SimSlave::CheckMailboxConfig(bool bBoot) const
{
    const uint16_t rxOffset = bBoot ? m_sii.BootRxMailboxOffset() : m_sii.StdRxMailboxOffset();
    const uint16_t rxSize = bBoot ? m_sii.BootRxMailboxSize() : m_sii.StdRxMailboxSize();
    const uint16_t txOffset = bBoot ? m_sii.BootTxMailboxOffset() : m_sii.StdTxMailboxOffset();
    const uint16_t txSize = bBoot ? m_sii.BootTxMailboxSize() : m_sii.StdTxMailboxSize();
    // A slave without a mailbox of this kind has nothing to compare and accepts the state change.
    if (rxSize == 0 && txSize == 0)
        return AlCodeNone;
    const uint8_t* s0 = &m_aMem[kSmBase];
    const uint8_t* s1 = &m_aMem[kSmBase + 8];
    // The low control nibble must be 0x06 for a mailbox the master writes and 0x02 for one it
    // reads; the upper bits are not compared, so 0x26 passes as well.
    const bool ok0 = (s0[6] & 1) && Rd16(s0) == rxOffset && Rd16(s0 + 2) == rxSize && (s0[4] & 0x0F) == 0x06;
    const bool ok1 = (s1[6] & 1) && Rd16(s1) == txOffset && Rd16(s1 + 2) == txSize && (s1[4] & 0x0F) == 0x02;
    if (ok0 && ok1)
        return AlCodeNone;
    return bBoot ? AlCodeInvalidBootMailboxConfig : AlCodeInvalidMailboxConfig;
}

// Compares length, direction, buffered mode and activation of each process data sync manager named
// in the SII. The start address is not compared, and a sync manager with no expected length is
// skipped.
uint16_t SimSlave::CheckProcessDataConfig() const
{
    const std::vector<SiiSyncManager> sms = m_sii.SyncManagers();
    for (size_t n = 0; n < sms.size() && n < m_config.bySyncManagers; ++n) {
        const SiiSyncManager& want = sms[n];
        if (want.byType != SiiImage::SmOutputs && want.byType != SiiImage::SmInputs)
            continue;
        const uint32_t len = ExpectedProcessDataBytes(static_cast<uint8_t>(n));
        if (len == 0)
            continue;
        const uint8_t* s = &m_aMem[kSmBase + 8 * n];
        const bool outputs = want.byType == SiiImage::SmOutputs;
        const bool ok = (s[6] & 1) && Rd16(s + 2) == len && (s[4] & 0x03) == 0x00 &&
                        ((s[4] >> 2) & 0x03) == (outputs ? 1 : 0);
        if (!ok)
            return outputs ? AlCodeInvalidOutputConfig : AlCodeInvalidInputConfig;
    }
    return AlCodeNone;
}

/* A request the application answers late waits for a frame that finds it due (BeginFrame); one it answers
 * at once ends any wait. */
void SimSlave::OnAlControlWrite()
{
    // Taken from the register and not from the datagram, so a write of just one of the two bytes
    // is judged with the other as it stands.
    const uint16_t control = Reg16(0x0120);
    if (!AnswersLate(control)) {
        m_bAlAnswerPending = false;
        OnAlControl(control);
    } else if (!m_bAlAnswerPending) {
        // A further write during the wait does not restart the time. When the wait ends,
        // BeginFrame reads 0x0120 again, so the latest request is the one answered.
        m_bAlAnswerPending = true;
        m_llAlRequestNs = m_llNowNs;
    }
}

bool SimSlave::AnswersLate(uint16_t wControl) const
{
    // Device emulation has no application that could be slow. A slow state of 0 delays every
    // request, another value just the requests for that state.
    return m_config.dwAlAnswerUs != 0 && !(m_aMem[0x0141] & 0x01) &&
           (m_config.wAlSlowState == 0 || (wControl & 0x0F) == m_config.wAlSlowState);
}

/* once its time has come, or as soon as the application no longer answers it late */
bool SimSlave::AlAnswerDue(int64_t llNowNs) const
{
    if (!AnswersLate(Reg16(0x0120)))
        return true;
    return m_config.dwAlAnswerUs != SimSlaveConfig::kAlNeverAnswers &&
           llNowNs - m_llAlRequestNs >= static_cast<int64_t>(m_config.dwAlAnswerUs) * 1000;
}

// Answers a request in the AL control register. The branches settle the next state, a possible
// refusal and its code, and a single SetAlStatus at the end publishes the outcome together with
// the event, mailbox reset and sync manager gating.
void SimSlave::OnAlControl(uint16_t wControl)
{
    uint16_t status = Reg16(0x0130);
    uint16_t code = Reg16(0x0134);
    if (m_aMem[0x0141] & 0x01) { /* device emulation: the control register is the status */
        // The process data watchdog counts from the entry into OP; without this an old write time
        // could trip it in the first frame.
        if ((wControl & 0x0F) == AlOp && (Reg16(0x0130) & 0x0F) != AlOp)
            m_llLastPdWriteNs = m_llNowNs;
        SetAlStatus(wControl & 0x1F, AlCodeNone);
        return;
    }
    const uint16_t cur = status & 0x0F;
    const uint16_t req = wControl & 0x0F;
    // With the error flag set, a request for PREOP, say, is ignored until it carries the
    // acknowledge bit; status and code then stay as they are.
    if ((status & AlErrorFlag) && !(wControl & AlErrorFlag) && req != AlInit) {
        /* an error waits for its acknowledge; a request of INIT acknowledges it too */
    } else {
        status = cur;
        code = AlCodeNone;
        uint16_t refuse = AlCodeNone;
        uint16_t next = cur;
        // A configured refusal comes before the regular checks, so it hits transitions that would
        // otherwise succeed. Asking for the state the slave is already in is not refused by it.
        if (m_config.wRefuseState != 0 && req == m_config.wRefuseState && req != cur)
            refuse = m_config.wRefuseCode ? m_config.wRefuseCode : static_cast<uint16_t>(AlCodeInvalidStateChange);
        else if (req != AlInit && req != AlPreop && req != AlBoot && req != AlSafeop && req != AlOp)
            refuse = AlCodeUnknownState;
        else if (req == cur || req == AlInit)
            next = req;
        else if (cur == AlInit && req == AlPreop) {
            // next is set even when the check fails; refuse alone decides below whether it is
            // used.
            refuse = CheckMailboxConfig(false);
            next = AlPreop;
        } else if (cur == AlInit && req == AlBoot) {
            refuse = m_sii.BootRxMailboxSize() ? CheckMailboxConfig(true) : static_cast<uint16_t>(AlCodeBootNotSupported);
            next = AlBoot;
        } else if (cur == AlPreop && req == AlSafeop) {
            refuse = CheckProcessDataConfig();
            next = AlSafeop;
        } else if ((cur == AlSafeop && (req == AlOp || req == AlPreop)) || (cur == AlOp && (req == AlSafeop || req == AlPreop)))
            next = req;
        else
            refuse = AlCodeInvalidStateChange;
        // A refused request leaves the slave in its old state with the error flag added and the
        // reason in the code register.
        if (refuse != AlCodeNone) {
            status = static_cast<uint16_t>(cur | AlErrorFlag);
            code = refuse;
        } else {
            status = next;
            if (next == AlOp && cur != AlOp)
                m_llLastPdWriteNs = m_llNowNs;
        }
    }
    // Bit 0x20 of the request asks for the device ID, which then takes the place of the error code
    // in 0x0134. While an error stands the code keeps its reason, and without the request both the
    // ID flag and the code are cleared.
    if (m_config.bExplicitDeviceId && (wControl & 0x20) && !(status & AlErrorFlag)) {
        status |= AlIdLoaded;
        code = m_config.wDeviceId;
    } else if (!(status & AlErrorFlag)) {
        status &= static_cast<uint16_t>(~AlIdLoaded);
        code = AlCodeNone;
    }
    SetAlStatus(status, code);
}

/* Process data sync managers follow the state as the slave application
 * drives them: inputs from SAFEOP, outputs only in OP, mailboxes from PREOP. */
void SimSlave::ApplyStateGating()
{
    const uint16_t st = Reg16(0x0130) & 0x0F;
    for (uint8_t n = 0; n < m_config.bySyncManagers; ++n) {
        uint8_t* s = &m_aMem[kSmBase + 8 * n];
        bool active;
        if ((s[4] & 0x03) == 0x02)
            active = st != AlInit;
        else if (((s[4] >> 2) & 0x03) == 0x01)
            active = st == AlOp;
        else
            active = st == AlSafeop || st == AlOp;
        // SmAllows refuses accesses while this bit is set. The repeat acknowledge in bit 1 of the
        // same byte must be kept, or a repeat that has been answered would look open again.
        s[7] = static_cast<uint8_t>((s[7] & ~0x01) | (active ? 0 : 1));
    }
}

/* ---------------- frame processing ---------------- */

void SimSlave::BeginFrame(int64_t llNowNs)
{
    // Stored first because the steps below and the register handlers of the coming datagrams take
    // the frame's time from here.
    m_llNowNs = llNowNs;
    if (m_bAlAnswerPending && AlAnswerDue(llNowNs)) {
        m_bAlAnswerPending = false;
        OnAlControl(Reg16(0x0120));
    }
    // Judges the frame before this one, so it must run before a datagram of the new frame can
    // write 0x0040.
    ResetSequenceFrame();
    if (m_config.fnPdiFrame)
        m_config.fnPdiFrame(*this, llNowNs);
    // Frames are counted down first and the time is checked after that: with 2 busy frames the
    // first two calls count to 0 and the third completes the command, provided its time is over as
    // well.
    if ((Reg16(0x0502) & kSiiBusy) && m_dwSiiBusyLeft != SimSlaveConfig::kSiiBusyForever) {
        if (m_dwSiiBusyLeft != 0)
            --m_dwSiiBusyLeft;
        else if (llNowNs >= m_llSiiDoneNs)
            CompleteSiiCommand();
    }
    CheckPdiWatchdog(llNowNs);
    /* process data watchdog, triggered by writes to SMs that have it enabled */
    const uint32_t wdTime = Reg16(0x0420);
    // The watchdog is armed by at least one enabled sync manager that the master writes and whose
    // watchdog bit 0x40 is set.
    bool armed = false;
    for (uint8_t n = 0; n < m_config.bySyncManagers && !armed; ++n) {
        const uint8_t* s = &m_aMem[kSmBase + 8 * n];
        armed = (s[6] & 1) && (s[4] & 0x40) && ((s[4] >> 2) & 3) == 1;
    }
    const bool inOp = (Reg16(0x0130) & 0x0F) == AlOp;
    if ((armed && wdTime != 0 && (m_aMem[0x0440] & 1) && inOp) || (m_config.bWatchdogFails && inOp)) {
        if (m_config.bWatchdogFails || llNowNs - m_llLastPdWriteNs > WatchdogNs(0x0420)) {
            // Cleared until AfterSmAccess sees the next process data write, so a normal expiry is
            // counted once and not again in each following frame.
            m_aMem[0x0440] &= static_cast<uint8_t>(~1);
            if (m_aMem[0x0442] < 0xFF)
                ++m_aMem[0x0442];
            /* only an application behind the PDI leaves OP; in device emulation the state is the master's */
            if (!(m_aMem[0x0141] & 0x01))
                RaiseAlError(AlSafeop, AlCodeSmWatchdog);
        }
    }
    // Runs last so that the handler is given the AL state as it is after a late answer or a
    // watchdog error.
    ServeMailbox();
}

// pbyDg points at the 10-byte datagram header, followed by wLen data bytes and the 2-byte working
// counter, so wLen + 12 bytes must be accessible. The datagram is changed in place, as the next
// slave is to see it.
void SimSlave::ProcessDatagram(uint8_t* pbyDg, uint16_t wLen, int64_t llProcNs)
{
    m_llProcNs = llProcNs;
    const uint8_t cmd = pbyDg[0];
    const uint16_t adp = Rd16(pbyDg + 2);
    const uint16_t ado = Rd16(pbyDg + 4);
    uint8_t* data = pbyDg + 10;
    uint8_t* wkcp = data + wLen;
    uint16_t wkc = Rd16(wkcp);
    bool addressed = false;
    switch (cmd) {
    case CmdAprd: case CmdApwr: case CmdAprw: case CmdArmw:
        // The position counts up at each slave, and the one that finds 0 is meant. A master
        // reaches the third slave with 0xFFFE: the first passes on 0xFFFF, the second 0, and the
        // third is addressed.
        addressed = adp == 0;
        Wr16(pbyDg + 2, static_cast<uint16_t>(adp + 1));
        break;
    case CmdBrd: case CmdBwr: case CmdBrw:
        addressed = true;
        Wr16(pbyDg + 2, static_cast<uint16_t>(adp + 1));
        break;
    case CmdFprd: case CmdFpwr: case CmdFprw: case CmdFrmw:
        // The alias in 0x0012 counts beside the station address, but only after the master has
        // switched it on in 0x0103.
        addressed = adp == Reg16(0x0010) || ((m_aMem[0x0103] & 1) && adp == Reg16(0x0012));
        break;
    default:
        break;
    }
    uint16_t counted = 0;
    switch (cmd) {
    case CmdAprd: case CmdFprd: case CmdBrd:
        if (addressed && RegisterRead(ado, data, wLen, cmd == CmdBrd))
            counted = 1;
        break;
    case CmdApwr: case CmdFpwr: case CmdBwr:
        if (addressed && RegisterWrite(ado, data, wLen))
            counted = 1;
        break;
    case CmdAprw: case CmdFprw: case CmdBrw:
        if (addressed) {
            // The read replaces the datagram's data with the slave's, so what the master sent is
            // set aside first and written from the copy. A read adds 1 and a write 2, so success
            // in both gives 3.
            m_aIncoming.assign(data, data + wLen);
            if (RegisterRead(ado, data, wLen, cmd == CmdBrw))
                counted = 1;
            if (RegisterWrite(ado, m_aIncoming.data(), wLen))
                counted = static_cast<uint16_t>(counted + 2);
        }
        break;
    case CmdArmw: case CmdFrmw:
        // The addressed slave reads into the datagram and the others write what they find there,
        // which is how a value read at one slave reaches those behind it in the same frame.
        if (addressed ? RegisterRead(ado, data, wLen, false) : RegisterWrite(ado, data, wLen))
            counted = 1;
        break;
    case CmdLrd: case CmdLwr: case CmdLrw: {
        bool r = false, w = false;
        // For logical commands the two 16-bit address fields form one 32-bit address.
        LogicalAccess(cmd, Rd32(pbyDg + 2), data, wLen, r, w);
        counted = static_cast<uint16_t>((r ? 1 : 0) + (w ? (cmd == CmdLrw ? 2 : 1) : 0));
        break;
    }
    default:
        break;
    }
    /* register faults meet the slave's own register accesses: every slave takes part in a read-multiple-write */
    const bool logical = cmd == CmdLrd || cmd == CmdLwr || cmd == CmdLrw;
    const bool faulted = !m_config.aRegisterFaults.empty() && !logical && (addressed || cmd == CmdArmw || cmd == CmdFrmw);
    const int32_t faultWkc = faulted ? FaultWkc(ado, wLen) : -1;
    // A configured fault count of 0 or more replaces the count earned by the access, while -1
    // leaves that in place. Either is added to what earlier slaves counted, modulo 65536.
    Wr16(wkcp, static_cast<uint16_t>(wkc + (faultWkc >= 0 ? static_cast<uint16_t>(faultWkc) : counted)));
    // Events the master has unmasked are ORed into the datagram, so those reported by earlier
    // slaves are kept.
    const uint16_t irq = static_cast<uint16_t>(Rd16(&m_aMem[0x0210]) & Rd16(&m_aMem[0x0200]));
    Wr16(pbyDg + 8, static_cast<uint16_t>(Rd16(pbyDg + 8) | irq));
}

// Maps a logical address range through the FMMUs to memory, at bit resolution. bRead and bWrite
// report whether at least one mapping succeeded, so several FMMUs hit by one datagram still count
// once in the working counter.
void SimSlave::LogicalAccess(uint8_t byCmd, uint32_t dwLogical, uint8_t* pbyData, uint16_t wLen, bool& bRead, bool& bWrite)
{
    const bool wantRead = byCmd != CmdLwr;
    const bool wantWrite = byCmd != CmdLrd;
    const uint8_t* writeSrc = pbyData;
    // The read pass overwrites the datagram before the write pass runs, so the master's data must
    // be copied first.
    if (wantRead && wantWrite) {
        m_aIncoming.assign(pbyData, pbyData + wLen);
        writeSrc = m_aIncoming.data();
    }
    // Positions are counted in bits and kept in 64 bits, since a 32-bit logical address times 8
    // would not fit. With wLen 0 the last bit would lie before the first, so that case leaves
    // before either is used.
    const uint64_t dgFirst = static_cast<uint64_t>(dwLogical) * 8;
    const uint64_t dgLast = dgFirst + static_cast<uint64_t>(wLen) * 8 - 1;
    if (wLen == 0)
        return;
    /* reads first (they see memory as the frame arrives), then writes */
    for (int pass = 0; pass < 2; ++pass) {
        const bool write = pass == 1;
        if (write ? !wantWrite : !wantRead)
            continue;
        for (uint8_t f = 0; f < m_config.byFmmus; ++f) {
            const uint8_t* r = &m_aMem[kFmmuBase + 16 * f];
            if (!(r[12] & 1) || !(r[11] & (write ? 2 : 1)))
                continue;
            const uint16_t flen = Rd16(r + 4);
            if (flen == 0)
                continue;
            // Start and stop bit are both inclusive: logical address 0x1000 with length 1, start
            // bit 4 and stop bit 7 covers the bits 0x8004 to 0x8007, the upper half of one byte.
            const uint64_t fFirst = static_cast<uint64_t>(Rd32(r)) * 8 + (r[6] & 7);
            const uint64_t fLast = (static_cast<uint64_t>(Rd32(r)) + flen - 1) * 8 + (r[7] & 7);
            const uint64_t b0 = std::max(fFirst, dgFirst), b1 = std::min(fLast, dgLast);
            if (fLast < fFirst || b0 > b1)
                continue;
            const uint64_t physBase = static_cast<uint64_t>(Rd16(r + 8)) * 8 + (r[10] & 7);
            const uint64_t p0 = physBase + (b0 - fFirst), p1 = physBase + (b1 - fFirst);
            const uint16_t physByte = static_cast<uint16_t>(p0 / 8);
            // Counts the bytes touched, not the bits divided by 8: four bits starting at bit 6 run
            // from 6 to 9 and need 9 / 8 - 6 / 8 + 1 = 2 bytes.
            const uint32_t physLen = static_cast<uint32_t>(p1 / 8 - p0 / 8 + 1);
            // A mapping that is too long or leaves the memory is skipped as a whole and adds
            // nothing to the working counter.
            if (physLen > 0x800 || p1 / 8 >= kMemSize)
                continue;
            std::vector<uint8_t>& phys = m_aPhys;
            // Filled with the present memory because a write of single bits goes back as whole
            // bytes; the neighbouring bits must keep their values.
            phys.assign(&m_aMem[physByte], &m_aMem[physByte] + physLen);
            if (!write) {
                if (!PhysRead(physByte, phys.data(), static_cast<uint16_t>(physLen), false))
                    continue;
            }
            // Copying bytes is right only if the range starts on a byte border on both sides and
            // also ends on one; otherwise the loop below moves single bits.
            if (p0 % 8 == 0 && b0 % 8 == 0 && (b1 + 1) % 8 == 0) {
                /* whole bytes: the common case */
                const size_t bytes = static_cast<size_t>((b1 - b0 + 1) / 8), db = static_cast<size_t>((b0 - dgFirst) / 8);
                if (write)
                    std::memcpy(phys.data(), writeSrc + db, bytes);
                else
                    std::memcpy(pbyData + db, phys.data(), bytes);
            } else {
                for (uint64_t b = b0; b <= b1; ++b) {
                    // pb counts from the start of the phys buffer and db from the start of the
                    // datagram's data; either is then split into a byte index and a bit mask.
                    const uint64_t pb = physBase + (b - fFirst) - static_cast<uint64_t>(physByte) * 8;
                    const uint64_t db = b - dgFirst;
                    const uint8_t pm = static_cast<uint8_t>(1u << (pb & 7)), dm = static_cast<uint8_t>(1u << (db & 7));
                    if (write) {
                        const bool v = writeSrc[db / 8] & dm;
                        phys[pb / 8] = static_cast<uint8_t>(v ? phys[pb / 8] | pm : phys[pb / 8] & ~pm);
                    } else {
                        const bool v = phys[pb / 8] & pm;
                        pbyData[db / 8] = static_cast<uint8_t>(v ? pbyData[db / 8] | dm : pbyData[db / 8] & ~dm);
                    }
                }
            }
            if (write) {
                // Goes through PhysWrite rather than into memory directly, so that the sync
                // managers can refuse it and see the buffer's last byte being written.
                if (!PhysWrite(physByte, phys.data(), static_cast<uint16_t>(physLen)))
                    continue;
                bWrite = true;
            } else {
                bRead = true;
            }
        }
    }
}

// Decides whether the master may access a range now. Registers are free, as is memory that no
// enabled sync manager covers; otherwise each overlapping sync manager must agree. A refusal
// leaves the working counter as it was, which tells the master to try again.
bool SimSlave::SmAllows(uint16_t wAddr, uint16_t wLen, bool bWrite) const
{
    if (static_cast<uint32_t>(wAddr) + wLen <= kRegEnd)
        return true;
    for (uint8_t n = 0; n < m_config.bySyncManagers; ++n) {
        const uint8_t* s = &m_aMem[kSmBase + 8 * n];
        const SmView sm{Rd16(s), Rd16(s + 2), s[4], s[6], s[7]};
        if (!sm.Enabled() || !Overlaps(wAddr, wLen, sm.wStart, sm.wLen))
            continue;
        if (sm.byPdi & 0x01)
            return false; /* deactivated by the application */
        if (sm.Mailbox()) {
            const bool full = s[5] & 0x08;
            // A mailbox works in one direction, and its full bit takes turns: a write needs it
            // empty, a read needs it full. This keeps a message from being overwritten or read
            // twice.
            if (bWrite != sm.EcatWrites())
                return false;
            if (bWrite ? full : !full)
                return false;
        } else if (bWrite && !sm.EcatWrites()) {
            return false;
        }
    }
    return true;
}

void SimSlave::AfterSmAccess(uint16_t wAddr, uint16_t wLen, bool bWrite)
{
    for (uint8_t n = 0; n < m_config.bySyncManagers; ++n) {
        uint8_t* s = &m_aMem[kSmBase + 8 * n];
        const SmView sm{Rd16(s), Rd16(s + 2), s[4], s[6], s[7]};
        if (!sm.Enabled())
            continue;
        /* a mailbox's interrupt bits: 'written' lasts until the reader's first byte, 'read' until the writer's */
        if (sm.Mailbox() && wAddr <= sm.wStart && sm.wStart < static_cast<uint32_t>(wAddr) + wLen)
            s[5] &= static_cast<uint8_t>(bWrite ? ~0x02 : ~0x01);
        // For a mailbox at 0x1000 of length 128 this is 0x107F. A master that writes a short
        // message must therefore still touch that byte, or the mailbox does not become full.
        const uint32_t last = static_cast<uint32_t>(sm.wStart) + sm.wLen - 1;
        if (!(wAddr <= last && last < static_cast<uint32_t>(wAddr) + wLen))
            continue; /* the buffer changes hands only when its last byte is accessed */
        if (sm.Mailbox()) {
            if (bWrite) {
                // Sets full (0x08) and written (0x01) together; the read branch below clears full
                // and sets read (0x02).
                s[5] |= 0x09;
                if (n == 0)
                    m_llMbxWrittenNs = m_llNowNs; /* when the application sees the request */
            } else {
                s[5] = static_cast<uint8_t>((s[5] & ~0x08) | 0x02);
                if (n == 1)
                    m_aLastMailboxRead = std::move(m_aInMailboxIn); /* what a repeat puts back */
            }
        } else if (bWrite) {
            s[5] |= 0x01;
            if (sm.byCtrl & 0x40) {
                // Only sync managers with the watchdog bit restart the time, and the same write
                // marks the watchdog in 0x0440 as good again.
                m_llLastPdWriteNs = m_llNowNs;
                m_aMem[0x0440] |= 1;
            }
        }
    }
}

// Brings registers up to date that change with time or with other state, just before a read covers
// them. Nothing updates them in between, so reading m_aMem directly can give an old value.
void SimSlave::RefreshDynamic(uint16_t wAddr, uint16_t wLen)
{
    if (Overlaps(wAddr, wLen, 0x0910, 8))
        Set64(0x0910, SystemTime());
    const uint32_t cycle = Reg32(0x09A0);
    if (m_bSyncRunning && cycle != 0 && (Overlaps(wAddr, wLen, 0x098E, 1) || Overlaps(wAddr, wLen, 0x0990, 8))) {
        const uint64_t sys = SystemTime();
        // With start 1000, cycle 500 and system time 2100 there have been 1100 / 500 + 1 = 3
        // pulses, and the next one is due at 1000 + 3 * 500 = 2500. Before the start the count is
        // 0 and the start itself is next.
        const uint64_t pulses = sys >= m_qwSyncStart ? (sys - m_qwSyncStart) / cycle + 1 : 0;
        if (pulses > m_qwSyncPulsesSeen) {
            m_aMem[0x098E] |= 0x01;
            m_qwSyncPulsesSeen = pulses;
        }
        Set64(0x0990, m_qwSyncStart + pulses * cycle); /* the next SYNC0 pulse */
    }
    if (Overlaps(wAddr, wLen, 0x0210, 2)) {
        // The low four bits are stored events and are kept; the mailbox bits are worked out anew.
        // A full SM1 that the master reads gives 0x10 << 1 = 0x20.
        uint16_t ev = Reg16(0x0210) & 0x000F;
        for (uint8_t n = 0; n < m_config.bySyncManagers && n < 8; ++n) {
            const uint8_t* s = &m_aMem[kSmBase + 8 * n];
            if ((s[6] & 1) && (s[4] & 0x03) == 0x02 && !(((s[4] >> 2) & 3) == 1) && (s[5] & 0x08))
                ev = static_cast<uint16_t>(ev | (0x10 << n));
        }
        Set16(0x0210, ev);
    }
}

// Reading a status acknowledges its event. It runs after the bytes were copied, so the read that
// clears a bit in 0x098E still returns it.
void SimSlave::AfterRegisterRead(uint16_t wAddr, uint16_t wLen)
{
    if (Overlaps(wAddr, wLen, 0x0130, 2))
        m_aMem[0x0210] &= static_cast<uint8_t>(~0x08);
    if (Overlaps(wAddr, wLen, 0x0110, 2))
        m_aMem[0x0210] &= static_cast<uint8_t>(~0x04);
    if (Overlaps(wAddr, wLen, 0x098E, 1))
        m_aMem[0x098E] &= static_cast<uint8_t>(~0x01);
}

// A slave without DC does not answer accesses lying wholly within the DC registers, so they are
// not counted.
bool SimSlave::OutsideController(uint16_t wAddr, uint16_t wLen) const
{
    return !m_config.bDc && wAddr >= kDcBase && static_cast<uint32_t>(wAddr) + wLen <= kDcEnd;
}

// Reads as the master does. With bOr, used for broadcast reads, the bytes are combined with what
// earlier slaves left in the frame instead of replacing it.
bool SimSlave::PhysRead(uint16_t wAddr, uint8_t* pbyOut, uint16_t wLen, bool bOr)
{
    if (!SmAllows(wAddr, wLen, false) || OutsideController(wAddr, wLen))
        return false;
    if (wAddr < kRegEnd)
        RefreshDynamic(wAddr, wLen);
    for (uint16_t i = 0; i < wLen; ++i) {
        const uint8_t v = m_aMem[static_cast<uint16_t>(wAddr + i)];
        pbyOut[i] = bOr ? static_cast<uint8_t>(pbyOut[i] | v) : v;
    }
    if (wAddr < kRegEnd)
        AfterRegisterRead(wAddr, wLen);
    AfterSmAccess(wAddr, wLen, false);
    // Reading the mailbox's last byte has just emptied SM1, so the next waiting message can move
    // in at once. If SM1 is still full the call does nothing.
    if (wLen)
        FillMailboxIn();
    return true;
}

bool SimSlave::FaultedRead(uint16_t wAddr, uint8_t* pbyOut, uint16_t wLen, bool bOr)
{
    // On a broadcast read PhysRead mixes the true register values into the frame. The bytes as
    // they arrived are kept so that the faulty value can be combined with those instead.
    m_aFrameBytes.assign(pbyOut, pbyOut + wLen);
    if (!PhysRead(wAddr, pbyOut, wLen, bOr))
        return false;
    for (const SimRegisterFault& f : m_config.aRegisterFaults) {
        for (size_t k = 0; k < f.aReadsAs.size() && k < f.wLen; ++k) {
            const uint16_t i = static_cast<uint16_t>(f.wAddr + k - wAddr); /* wraps past wLen when outside */
            if (i < wLen)
                pbyOut[i] = bOr ? static_cast<uint8_t>(m_aFrameBytes[i] | f.aReadsAs[k]) : f.aReadsAs[k];
        }
    }
    return true;
}

// The unsigned difference covers both ends in one comparison: an address below the fault's start
// wraps to a large number and falls outside its length.
bool SimSlave::WriteIgnored(uint16_t wAddr) const
{
    for (const SimRegisterFault& f : m_config.aRegisterFaults)
        if (f.bIgnoresWrites && static_cast<uint16_t>(wAddr - f.wAddr) < f.wLen)
            return true;
    return false;
}

/* The bytes outside write-ignoring faults are written run by run, each with what writing it does. */
bool SimSlave::FaultedWrite(uint16_t wAddr, const uint8_t* pbyIn, uint16_t wLen)
{
    // Checked for the whole range up front, because a write whose bytes are all ignored still
    // counts as accepted as long as the sync managers allow it.
    if (!SmAllows(wAddr, wLen, true) || OutsideController(wAddr, wLen))
        return false;
    uint16_t i = 0;
    while (i < wLen) {
        if (WriteIgnored(static_cast<uint16_t>(wAddr + i))) {
            ++i;
            continue;
        }
        uint16_t end = static_cast<uint16_t>(i + 1);
        while (end < wLen && !WriteIgnored(static_cast<uint16_t>(wAddr + end)))
            ++end;
        PhysWrite(static_cast<uint16_t>(wAddr + i), pbyIn + i, static_cast<uint16_t>(end - i));
        i = end;
    }
    return true;
}

// The first fault in the configured order that overlaps the access and sets a count wins; -1 means
// that no fault interferes.
int32_t SimSlave::FaultWkc(uint16_t wAddr, uint16_t wLen) const
{
    for (const SimRegisterFault& f : m_config.aRegisterFaults)
        if (f.nWkc >= 0 && Overlaps(wAddr, wLen, f.wAddr, f.wLen))
            return f.nWkc;
    return -1;
}

// Writes as the master does: registers pass through their masks, memory is taken as it comes.
// False means that nothing was changed.
bool SimSlave::PhysWrite(uint16_t wAddr, const uint8_t* pbyIn, uint16_t wLen)
{
    if (!SmAllows(wAddr, wLen, true) || OutsideController(wAddr, wLen))
        return false;
    const auto& masks = WriteMasks();
    /* the EEPROM registers do not change while the PDI holds the EEPROM or a command runs */
    const bool siiLocked = (m_aMem[0x0501] & 0x01) || (Reg16(0x0502) & kSiiBusy);
    // Starts as an empty range, first above last, and stays so when the write touches no register;
    // the side effects are then skipped.
    uint32_t regFirst = kMemSize, regLast = 0;
    for (uint16_t i = 0; i < wLen; ++i) {
        const uint16_t a = static_cast<uint16_t>(wAddr + i);
        if (a >= kRegEnd) {
            m_aMem[a] = pbyIn[i];
            continue;
        }
        uint8_t mask = masks[a];
        // For address 0x080A the activate byte looked at is 0x0808 + 6 = 0x080E. The loop runs
        // upwards, so a single write of all 8 bytes can still store start, length and control
        // before its byte 6 enables the sync manager.
        if (a >= kSmBase && a < kSmBase + 0x80 && (a & 7) <= 4 && !(m_aMem[(a & ~7u) + 6] & 1))
            mask = 0xFF; /* SM settings change only while the SM is disabled */
        if (siiLocked && a >= 0x0502 && a <= 0x050F)
            mask = 0;
        m_aMem[a] = static_cast<uint8_t>((m_aMem[a] & ~mask) | (pbyIn[i] & mask));
        regFirst = std::min<uint32_t>(regFirst, a);
        regLast = std::max<uint32_t>(regLast, a);
    }
    // Called after the last byte is in place, so that handlers of registers with several bytes
    // find the complete value in memory.
    if (regFirst <= regLast)
        AfterRegisterWrite(static_cast<uint16_t>(regFirst), static_cast<uint16_t>(regLast), pbyIn, wAddr);
    AfterSmAccess(wAddr, wLen, true);
    return true;
}

// Starts what a write to a register sets off. Registers the master cannot change are taken from
// the incoming bytes through in8, the others from memory, where the mask has already been applied.
// in8 is valid just for addresses that covers has confirmed.
void SimSlave::AfterRegisterWrite(uint16_t wFirst, uint16_t wLast, const uint8_t* pbyIn, uint16_t wInAddr)
{
    const uint32_t len = static_cast<uint32_t>(wLast) - wFirst + 1;
    auto in8 = [&](uint16_t a) { return pbyIn[static_cast<uint16_t>(a - wInAddr)]; };
    auto covers = [&](uint16_t a) { return a >= wFirst && a <= wLast; };

    // A completed reset has set up the slave afresh, so the other effects of this write no longer
    // apply.
    if (covers(0x0040) && OnResetWrite(in8(0x0040)))
        return;
    if (covers(0x0101)) {
        /* writing auto close again re-opens an auto-closed port; the other
         * bytes of DL control (forwarding, buffer, alias enable) leave it */
        for (uint8_t p = 0; p < 4; ++p)
            if (((m_aMem[0x0101] >> (2 * p)) & 3) == 1 && m_abLink[p])
                m_abAutoClosed[p] = false;
        UpdateDlStatus();
    }
    if (Overlaps(wFirst, len, 0x0120, 2))
        OnAlControlWrite();
    // One write anywhere in this block clears all twelve counters, whatever its value; the
    // counters listed below are cleared one by one.
    if (Overlaps(wFirst, len, 0x0300, 0x0C))
        std::fill(&m_aMem[0x0300], &m_aMem[0x030C], 0);
    for (uint16_t a : {0x030C, 0x030D, 0x0310, 0x0311, 0x0312, 0x0313, 0x0442, 0x0443})
        if (covers(a))
            m_aMem[a] = 0;
    if (covers(0x0500))
        OnSiiControl();
    // The command is in the high byte, so a write without 0x0503 starts nothing. A missing low
    // byte counts as 0, which leaves out the write enable. Address bytes in the same datagram have
    // been stored already and are used by the command.
    if (!(m_aMem[0x0501] & 1) && Overlaps(wFirst, len, 0x0502, 2) && covers(0x0503))
        OnSiiCommand(static_cast<uint16_t>(in8(0x0503) << 8 | (covers(0x0502) ? in8(0x0502) : 0)));
    for (uint8_t n = 0; n < m_config.bySyncManagers; ++n) {
        const uint16_t act = static_cast<uint16_t>(kSmBase + 8 * n + 6);
        if (covers(act))
            OnSmActivate(n, in8(act));
    }
    // Just noted here: the receive times of the ports are known to the caller, which hands them
    // over through ApplyLatch.
    if (covers(0x0900) || covers(0x0901) || covers(0x0902) || covers(0x0903))
        m_bLatchPending = true;
    if (covers(0x0930) || covers(0x0931))
        m_clock.ForgetSpeed(m_llProcNs);
    if (covers(0x0981))
        OnSyncActivation();
    // At least the lower four bytes must be written; all eight make it a 64-bit time. The loop
    // starts at the highest byte so that the lowest one ends up in the low bits.
    if (covers(0x0910) && covers(0x0913)) {
        uint64_t v = 0;
        const bool b64 = covers(0x0917);
        for (int i = b64 ? 7 : 3; i >= 0; --i)
            v = (v << 8) | in8(static_cast<uint16_t>(0x0910 + i));
        OnSystemTimeWrite(v, b64);
    }
}

void SimSlave::OnSmActivate(uint8_t bySm, uint8_t byWritten)
{
    uint8_t* s = &m_aMem[kSmBase + 8 * bySm];
    if (!(byWritten & 1)) {
        s[5] = 0; /* disabling a sync manager empties it */
        return;
    }
    // The activate byte of SM1 also carries the repeat request in bit 1, so writing it can ask for
    // the last message again.
    if (bySm == 1)
        OnRepeatRequest();
    // The settings may have been changed while the sync manager was disabled, so whether the
    // present state allows it has to be worked out again.
    ApplyStateGating();
}

/* ---------------- mailbox (application side) ---------------- */

bool SimSlave::TakeMailboxRequest(std::vector<uint8_t>& aRequest)
{
    uint8_t* s = &m_aMem[kSmBase];
    if (!(s[6] & 1) || !(s[5] & 0x08) || (s[4] & 0x03) != 0x02)
        return false;
    const uint16_t start = Rd16(s), len = Rd16(s + 2);
    aRequest.assign(&m_aMem[start], &m_aMem[start] + std::min<uint32_t>(len, kMemSize - start));
    // Emptied before the counter is looked at, so a dropped repeat also makes room for the
    // master's next request.
    s[5] = static_cast<uint8_t>((s[5] & ~0x09) | 0x02); /* empty, read by the PDI */
    /* the message is its header plus the length it states, never more than the SM holds */
    if (aRequest.size() >= 6)
        aRequest.resize(std::min<size_t>(aRequest.size(), 6u + (aRequest[0] | (aRequest[1] << 8))));
    /* a request with the counter of the previous one is a repeat: drop it */
    if (aRequest.size() >= 6) {
        // Counter 0 is exempt from the repeat check, so requests without a counter are all taken.
        const uint8_t cnt = (aRequest[5] >> 4) & 0x07;
        if (cnt != 0 && cnt == m_byLastRxCounter)
            return false;
        m_byLastRxCounter = cnt;
        // Counts accepted requests by the mailbox type in the low four bits of the header's last
        // byte.
        m_aTaken[aRequest[5] & 0x0F]++;
    }
    return true;
}

void SimSlave::SetMailboxHandler(std::shared_ptr<SimMailboxHandler> pHandler)
{
    m_pMailbox = std::move(pHandler);
    if (m_pMailbox)
        m_pMailbox->SetSend([this](std::vector<uint8_t> aMessage, bool bRepeat) { PostMailbox(std::move(aMessage), bRepeat); });
}

void SimSlave::PostMailbox(std::vector<uint8_t> aReply, bool bRepeatCounter)
{
    if (aReply.size() >= 6) {
        // The counter runs from 1 to 7 and skips 0: after 6 comes 7, and after 7 comes 7 % 7 + 1 =
        // 1. With bRepeatCounter the message carries the last number once more, unless none has
        // been used yet.
        if (!bRepeatCounter || m_byTxCounter == 0)
            m_byTxCounter = static_cast<uint8_t>(m_byTxCounter % 7 + 1);
        aReply[5] = static_cast<uint8_t>((aReply[5] & 0x8F) | (m_byTxCounter << 4));
    }
    m_aMailboxOut.push_back(std::move(aReply));
    FillMailboxIn();
}

void SimSlave::FillMailboxIn()
{
    const uint8_t* s = &m_aMem[kSmBase + 8];
    // Moves one message, and only into an enabled and empty mailbox, so messages leave in the
    // order of the queue. Callers may try at any time.
    if (m_aMailboxOut.empty() || !(s[6] & 1) || (s[5] & 0x08) || (s[4] & 0x03) != 0x02)
        return;
    PutIntoMailboxIn(std::move(m_aMailboxOut.front()));
    m_aMailboxOut.pop_front();
    m_bRepeatInMailboxIn = false;
}

/* The application writes a whole message into SM1 (padded to its length): full, written by the PDI. */
void SimSlave::PutIntoMailboxIn(std::vector<uint8_t> aMessage)
{
    uint8_t* s = &m_aMem[kSmBase + 8];
    const uint16_t start = Rd16(s), len = Rd16(s + 2);
    // Pads a short message with zeros and cuts a longer one, so the master, which must read up to
    // the last byte, gets no remains of an earlier message.
    aMessage.resize(len, 0);
    std::memcpy(&m_aMem[start], aMessage.data(), std::min<uint32_t>(len, kMemSize - start));
    // Kept beside the memory because it becomes m_aLastMailboxRead once the master has read it, or
    // returns to the queue if a repeat pushes it out.
    m_aInMailboxIn = std::move(aMessage);
    s[5] = static_cast<uint8_t>((s[5] & ~0x02) | 0x09);
}

bool SimSlave::MailboxAnswerDue(int64_t llSinceNs) const
{
    // A delay of 0 is due at once, within the same frame; kMbxNeverAnswers is never due.
    return m_config.dwMbxAnswerUs != SimSlaveConfig::kMbxNeverAnswers &&
           m_llNowNs - llSinceNs >= static_cast<int64_t>(m_config.dwMbxAnswerUs) * 1000;
}

/* The application takes a request out of SM0 (at the slave's next frame,
 * once it has answered the one before) and answers it dwMbxAnswerUs after it
 * had it: since the master wrote it, or since the answer before when it had
 * to wait for that. */
void SimSlave::ServeMailbox()
{
    if (m_bRepeatPending && MailboxAnswerDue(m_llRepeatNs))
        RepeatMailbox();
    // Goes on as long as requests can be taken and answered at once. It ends when SM0 holds
    // nothing new or the pending answer is not due yet.
    while (m_pMailbox) {
        if (!m_bRequestPending && TakeMailboxRequest(m_aMailboxRequest)) {
            m_bRequestPending = true;
            // A request written at 10 ms while the answer before went out at 12 ms is timed from
            // 12 ms; with a delay of 5 ms it is answered in the first frame from 17 ms on.
            m_llRequestNs = std::max(m_llMbxWrittenNs, m_llAnsweredNs);
        }
        if (!m_bRequestPending || !MailboxAnswerDue(m_llRequestNs))
            break;
        m_bRequestPending = false;
        m_llAnsweredNs = m_llNowNs;
        m_pMailbox->OnMailboxRequest(m_aMailboxRequest.data(), m_aMailboxRequest.size(),
                                     static_cast<uint8_t>(m_aMem[0x0130] & 0x0F));
    }
    FillMailboxIn();
}

/* The master toggled SM1's repeat bit: answered at once or when the application's time has come. */
void SimSlave::OnRepeatRequest()
{
    const uint8_t* s = &m_aMem[kSmBase + 8];
    // A request is open while the request bit in the activate byte differs from the acknowledge
    // bit in the PDI's byte. One that is already waiting keeps its time.
    if (((s[6] ^ s[7]) & 0x02) == 0 || m_bRepeatPending)
        return;
    m_bRepeatPending = true;
    m_llRepeatNs = m_llNowNs;
    if (MailboxAnswerDue(m_llRepeatNs))
        RepeatMailbox();
}

/* The master lost what it read last: that message goes into SM1 again. A
 * newer one already there is taken back (the application resets the
 * buffer) and goes after it; nothing read yet leaves SM1 as it is. */
void SimSlave::RepeatMailbox()
{
    m_bRepeatPending = false;
    uint8_t* s = &m_aMem[kSmBase + 8];
    const bool req = s[6] & 0x02;
    // Looked at again because the answer may come frames later: the master may have taken the
    // request back or disabled SM1 since.
    if (req == ((s[7] & 0x02) != 0) || !(s[6] & 1) || (s[4] & 0x0F) != 0x02)
        return;
    // If SM1 still holds an unread repeat, putting it there again would push that repeat into the
    // queue as if it were a new message.
    if (!m_aLastMailboxRead.empty() && !((s[5] & 0x08) && m_bRepeatInMailboxIn)) {
        if (s[5] & 0x08)
            m_aMailboxOut.push_front(std::move(m_aInMailboxIn));
        PutIntoMailboxIn(m_aLastMailboxRead);
        m_bRepeatInMailboxIn = true;
    }
    // Acknowledged last, when the message is in place, and also if there was nothing to repeat;
    // otherwise the master would wait for the bit in vain.
    s[7] = static_cast<uint8_t>((s[7] & ~0x02) | (req ? 0x02 : 0));
}

void SimSlave::ResetMailbox()
{
    // Both counters at 0 mean that no message has been seen yet, so the first request is not taken
    // for a repeat and the first reply is numbered 1.
    m_byLastRxCounter = 0;
    m_byTxCounter = 0;
    m_bRequestPending = false;
    m_aMailboxOut.clear();
    m_aInMailboxIn.clear();
    m_bRepeatInMailboxIn = false;
    m_aLastMailboxRead.clear();
    m_bRepeatPending = false;
    /* the buffers are reset and the repeat acknowledge starts at 0 again */
    m_aMem[kSmBase + 5] = 0;
    m_aMem[kSmBase + 8 + 5] = 0;
    m_aMem[kSmBase + 8 + 7] &= static_cast<uint8_t>(~0x02);
}

// Copies memory as it stands, without permission checks, refreshed registers or read side effects;
// addresses wrap after 0xFFFF.
std::vector<uint8_t> SimSlave::ReadMemory(uint16_t wAddr, uint16_t wLen) const
{
    std::vector<uint8_t> out(wLen);
    for (uint16_t i = 0; i < wLen; ++i)
        out[i] = m_aMem[static_cast<uint16_t>(wAddr + i)];
    return out;
}

// Bypasses masks, sync managers and handlers in the same way, so writing a control register here
// starts nothing.
void SimSlave::WriteMemory(uint16_t wAddr, const std::vector<uint8_t>& aData)
{
    for (size_t i = 0; i < aData.size(); ++i)
        m_aMem[static_cast<uint16_t>(wAddr + i)] = aData[i];
}

/* ---------------- SII ---------------- */

/* 0x0500: the master offers the EEPROM to the PDI (bit 0) or forces its own
 * access (bit 1); a PDI that holds the EEPROM ignores a withdrawn offer. */
void SimSlave::OnSiiControl()
{
    const bool offered = m_aMem[0x0500] & 0x01;
    const bool held = m_aMem[0x0501] & 0x01;
    // Forcing wins over an offer and takes the EEPROM from the PDI. The force bit is cleared at
    // the end of the call, so it acts once per write.
    if (m_aMem[0x0500] & 0x02)
        m_aMem[0x0501] = 0;
    else
        m_aMem[0x0501] = (offered && (m_config.bPdiTakesSii || m_config.bPdiHoldsSii)) || (held && m_config.bPdiHoldsSii) ? 1 : 0;
    m_aMem[0x0500] &= 0x01;
}

void SimSlave::OnSiiCommand(uint16_t wValue)
{
    uint16_t st = Reg16(0x0502);
    if (st & kSiiBusy)
        return; /* a command while busy is ignored */
    // Errors of the previous command go away with the next one, including command 0, which does
    // nothing else.
    st &= static_cast<uint16_t>(~(kSiiErrCommand | kSiiErrWriteEnable | kSiiCommandBits | 0x0001));
    const uint16_t cmd = (wValue >> 8) & 0x07;
    const uint32_t addr = Reg32(0x0504);
    if (cmd == 0) {
        Set16(0x0502, st);
        return;
    }
    // The accepted commands are 1 for read, 2 for write and 4 for reload. The address matters to
    // the first two alone, so a reload works whatever 0x0504 holds.
    if ((cmd != 1 && cmd != 2 && cmd != 4) || ((cmd == 1 || cmd == 2) && addr >= m_sii.SizeWords())) {
        Set16(0x0502, st | kSiiErrCommand);
        return;
    }
    // A write needs the enable bit in the same register write as the command; the bit is not
    // stored, so it cannot stay on for a later one.
    if (cmd == 2 && !(wValue & 0x0001)) {
        Set16(0x0502, st | kSiiErrWriteEnable);
        return;
    }
    m_wSiiCommand = cmd;
    Set16(0x0502, static_cast<uint16_t>(st | kSiiBusy | (cmd << 8) | (cmd == kSiiReload ? kSiiNotLoaded : 0)));
    m_dwSiiBusyLeft = m_config.dwSiiBusyFrames;
    const uint32_t us = cmd == 2 ? m_config.dwSiiWriteUs : m_config.dwSiiReadUs;
    m_llSiiDoneNs = m_llNowNs + static_cast<int64_t>(us) * 1000;
    // Without a configured delay the result is there before this datagram is done. Otherwise
    // BeginFrame completes the command when both the frames and the time have run out.
    if (m_dwSiiBusyLeft == 0 && us == 0)
        CompleteSiiCommand();
}

void SimSlave::SetSiiBusyFrames(uint32_t dwFrames)
{
    m_config.dwSiiBusyFrames = dwFrames;
    // A running command takes over the new count, so one that was set to stay busy forever can be
    // released this way.
    if (Reg16(0x0502) & kSiiBusy)
        m_dwSiiBusyLeft = dwFrames;
}

void SimSlave::CompleteSiiCommand()
{
    // Busy goes away before the outcome is known; errors are added afterwards, so the master sees
    // either a running command or a finished one.
    Set16(0x0502, Reg16(0x0502) & static_cast<uint16_t>(~(kSiiBusy | kSiiCommandBits)));
    if (m_wSiiCommand == kSiiReload) {
        LoadSii();
        return;
    }
    if (m_config.bSiiNoAck || (m_wSiiCommand == 2 && m_config.bSiiWriteProtected)) {
        Set16(0x0502, Reg16(0x0502) | kSiiErrCommand);
        return;
    }
    const uint32_t addr = Reg32(0x0504);
    // A read fills 8 bytes, or 4 when so configured: from word address 0x10 the words 0x10 to 0x13
    // go to 0x0508 up to 0x050F.
    if (m_wSiiCommand == 1)
        for (uint32_t i = 0; i < (m_config.bSiiRead4Bytes ? 2u : 4u); ++i)
            Set16(static_cast<uint16_t>(0x0508 + 2 * i), m_sii.Word(addr + i));
    else if (m_wSiiCommand == 2)
        m_sii.WriteWord(addr, Reg16(0x0508));
}

// Changes the EEPROM's behaviour on a running slave. The status bit for the read size must follow
// the setting, because the master takes from it how many bytes a read delivers.
void SimSlave::SetSiiAccess(const SimSlaveConfig& config)
{
    SetSiiBusyFrames(config.dwSiiBusyFrames);
    m_config.dwSiiReadUs = config.dwSiiReadUs;
    m_config.dwSiiWriteUs = config.dwSiiWriteUs;
    m_config.bSiiRead4Bytes = config.bSiiRead4Bytes;
    m_config.bSiiWriteProtected = config.bSiiWriteProtected;
    m_config.bSiiNoAck = config.bSiiNoAck;
    m_config.bPdiTakesSii = config.bPdiTakesSii;
    Set16(0x0502, static_cast<uint16_t>((Reg16(0x0502) & ~kSiiRead8Bytes) | (config.bSiiRead4Bytes ? 0 : kSiiRead8Bytes)));
}

// The application's own access, open only while the PDI holds the EEPROM according to 0x0501;
// wValue is left alone on failure.
bool SimSlave::PdiReadSii(uint32_t dwWordAddr, uint16_t& wValue) const
{
    if (!(m_aMem[0x0501] & 0x01) || dwWordAddr >= m_sii.SizeWords())
        return false;
    wValue = m_sii.Word(dwWordAddr);
    return true;
}

bool SimSlave::PdiWriteSii(uint32_t dwWordAddr, uint16_t wValue)
{
    return (m_aMem[0x0501] & 0x01) && !m_config.bSiiWriteProtected && m_sii.WriteWord(dwWordAddr, wValue);
}

bool SimSlave::OnResetWrite(uint8_t byValue)
{
    static const uint8_t seq[3] = {0x52, 0x45, 0x53};
    m_bResetWrittenInFrame = true;
    // A wrong byte starts over, but if it is itself the first byte it counts as step one: 0x52,
    // 0x52, 0x45, 0x53 still resets.
    m_byResetStep = byValue == seq[m_byResetStep] ? static_cast<uint8_t>(m_byResetStep + 1) : (byValue == seq[0] ? 1 : 0);
    if (m_byResetStep == 3) {
        PowerOn(m_llNowNs);
        return true;
    }
    // The register shows how many steps have been done, not the byte that was written.
    m_aMem[0x0040] = m_byResetStep;
    return false;
}

/* a frame that passes without a step of the sequence breaks it */
void SimSlave::ResetSequenceFrame()
{
    if (!m_bResetWrittenInFrame) {
        m_byResetStep = 0;
        m_aMem[0x0040] = 0;
    }
    m_bResetWrittenInFrame = false;
}

/* ---------------- distributed clocks ---------------- */

void SimSlave::ApplyLatch(const int64_t* pllPortRxNs, uint8_t byPortMask, int64_t llProcNs)
{
    m_bLatchPending = false;
    m_byLoopAtLatch = m_aMem[0x0101];
    // Ports outside the mask keep their earlier receive time. The registers hold the low 32 bits
    // of the local time, which wrap about every 4.3 seconds.
    for (uint8_t p = 0; p < 4; ++p)
        if (byPortMask & (1u << p))
            Set32(static_cast<uint16_t>(0x0900 + 4 * p), static_cast<uint32_t>(m_clock.Local(pllPortRxNs[p])));
    Set64(0x0918, LocalTime(llProcNs));
}

void SimSlave::ShiftClock(int64_t llDeltaNs, bool bKeepSystemTime)
{
    // Moving the clock alone would move the system time as well; taking the same amount off the
    // offset in 0x0920 balances it, so a shift of +100 lowers the offset by 100.
    m_clock.Shift(llDeltaNs);
    if (bKeepSystemTime)
        Set64(0x0920, ClockWidth(Reg64(0x0920) - static_cast<uint64_t>(llDeltaNs)));
}

/* Cyclic unit: SYNC0 runs from the start time on when it was still ahead at
 * activation; a start time already past never fires (as on a real ESC, where
 * it would wait for the 32-bit wrap). */
void SimSlave::OnSyncActivation()
{
    const uint8_t act = m_aMem[0x0981];
    // Activation needs both low bits and a start time ahead of the system time at this moment.
    // Start time and cycle must therefore be written before the activation, since a later change
    // of the start is not picked up here.
    m_bSyncRunning = m_config.bDc && (act & 0x03) == 0x03 && Reg64(0x0990) > SystemTime();
    m_qwSyncStart = Reg64(0x0990);
    m_qwSyncPulsesSeen = 0;
    m_aMem[0x098E] = 0;
    m_aMem[0x0984] = m_bSyncRunning ? 0x01 : 0x00; /* activation status: SYNC0 */
}

void SimSlave::OnSystemTimeWrite(uint64_t qwValue, bool b64)
{
    if (!m_config.bDc)
        return;
    const uint64_t own = SystemTime();
    // The received time is older by the travel time from the reference clock, which the master has
    // put into 0x0928.
    const uint64_t received = qwValue + Reg32(0x0928);
    // In 32 bits the subtraction wraps and the sign comes from the cast: own 0x00000010 against
    // received 0xFFFFFFF0 gives +32 instead of a huge negative number.
    const int64_t diff = (b64 && m_config.bDc64) ? static_cast<int64_t>(own - received)
                             : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(own) - static_cast<uint32_t>(received)));
    const uint64_t mag = static_cast<uint64_t>(diff < 0 ? -diff : diff);
    // Stored as magnitude and sign, not as two's complement: a clock 5 ns behind reads 0x80000005.
    // Larger differences stop at 0x7FFFFFFF so that they do not spill into the sign bit.
    Set32(0x092C, static_cast<uint32_t>(std::min<uint64_t>(mag, 0x7FFFFFFF)) | (diff < 0 ? 0x80000000u : 0));
    m_clock.Steer(m_llProcNs, diff, Reg16(0x0930));
}
