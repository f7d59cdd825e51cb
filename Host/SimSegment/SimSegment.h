/*
 * The simulated EtherCAT segment: slaves (SimSlave) joined by cables at
 * their ports 0..3, one or two master ports, and the frame walk between them
 * (ports in the order 0, 3, 1, 2; closed ports loop back, and a frame that
 * arrives at one is lost but opens it again if it was auto-closed;
 * processing when a frame passes port 0), with per-port cable and forwarding
 * delays, receive times latched per port, hot connect, power cycling and
 * scripted faults.
 *
 * Master port 0 is the start of the line/ring, master port 1 the end of a
 * redundancy ring. Use MasterPort(k) as the IWirePeer at the end of the
 * master's cable; replies are delivered during Send (lockstep). Deliver
 * callbacks must not keep the frame pointer past their return.
 */
#ifndef SIM_SEGMENT_H
#define SIM_SEGMENT_H

#include "SimFault.h"
#include "SimMasterPort.h"
#include "SimSegmentLock.h"
#include "SimSlave.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SimSegment
{
public:
    using TimeSource = std::function<int64_t()>;
    static constexpr uint8_t kMasterPorts = 2;

    /* The host platform's time (manual in tests, monotonic in a real run), in ns.
     * Tests that need a clock of their own pass it. */
    static int64_t HostClockNs();

    explicit SimSegment(TimeSource fnNowNs = &SimSegment::HostClockNs);
    SimSegment(const SimSegment&) = delete;
    SimSegment& operator=(const SimSegment&) = delete;

    /* ---- building (see SimNetworkBuilder) ---- */
    size_t AddSlave(SimSlaveConfig config);
    /* Cable between two slave ports; replaces whatever was at either end. */
    void Connect(size_t nSlaveA, uint8_t byPortA, size_t nSlaveB, uint8_t byPortB, uint32_t dwCableNs = 0);
    void ConnectMaster(uint8_t byMasterPort, size_t nSlave, uint8_t byPort, uint32_t dwCableNs = 0);
    /* Closes the ring: the last slave's first free port after port 0 to master port 1; false: no free port. */
    bool CloseRing(uint32_t dwCableNs = 0);
    /* Powers every slave that isn't yet and brings the links up. */
    void Start();

    /* ---- master side ---- */
    IWirePeer& MasterPort(uint8_t byIndex) { return *m_apMasterPorts[byIndex % kMasterPorts]; }
    void Send(uint8_t byMasterPort, const uint8_t* pbyFrame, size_t nSize);
    bool MasterLinkUp(uint8_t byMasterPort) const;

    /* ---- run time ---- */
    /* Pulls (false) or plugs (true) the cable at a slave port; both ends see it. */
    void SetCable(size_t nSlave, uint8_t byPort, bool bPlugged);
    void SetPower(size_t nSlave, bool bOn);
    /* A port that drops every frame entering or leaving through it. */
    void SetPortSwallow(size_t nSlave, uint8_t byPort, bool bSwallow);
    /* The slave leaves writes to wLen registers from wAddr undone from now on (e.g. DL control: a port
     * setting it refuses); reads and working counters as before. */
    void RefuseWrites(size_t nSlave, uint16_t wAddr, uint16_t wLen);
    void AddFault(const SimFault& fault);
    void ClearFaults();
    /* A frame that arrives at a master port unasked, before the next reply. */
    void InjectFrame(uint8_t byMasterPort, std::vector<uint8_t> aFrame);
    /* Delivers every held (delayed) reply now. */
    void FlushHeld();

    /* ---- inspection ---- */
    size_t SlaveCount() const { return m_aSlaves.size(); }
    SimSlave& Slave(size_t nSlave) { return *m_aSlaves.at(nSlave); }
    const SimSlave& Slave(size_t nSlave) const { return *m_aSlaves.at(nSlave); }
    uint64_t FramesSent() const { return m_qwFramesSent; }
    int64_t Now() const { return m_fnNow(); }
    /* Auto-increment position as seen from master port 0, or -1 if unreached. */
    int Position(size_t nSlave) const;
    /* What the cable at a slave port leads to (plugged or not): a slave
     * index with its port in *pbyPeerPort, -1 - k for master port k, or
     * kNoPeer when no cable is there. */
    static constexpr int kNoPeer = -1000;
    int PeerOf(size_t nSlave, uint8_t byPort, uint8_t* pbyPeerPort = nullptr) const;
    /* When the last frame that reached the slave passed its processing unit, in segment time: the
     * difference between two slaves is the true delay of the frame from one to the other. */
    int64_t LastProcessingNs(size_t nSlave) const;
    /* Diagnostic table, one row per slave: index, auto-increment position,
     * name, identity, station address, alias, ports (-: not implemented,
     * o: no link, L: link; >n.p: cable to slave n port p, >Mk: master port k),
     * error counters per port (invalid frames, lost links) and AL state
     * ("off" when powered down, "+ERR 0x...." with the code). */
    std::string Table() const;
    /* Every slave shows the AL state byState (1 INIT ... 8 OP); false without slaves. */
    bool AllInState(uint8_t byState) const;

    /* ---- test hook ---- */
    /* Called for each slave about to latch its receive times, with the segment times the frame came in at the
     * ports of byPortMask and passed the processing unit (e.g. to choose where the slave's clock wraps). */
    std::function<void(size_t nSlave, const int64_t* pllPortRxNs, uint8_t byPortMask, int64_t llProcNs)> fnBeforeLatch;

private:
    struct End
    {
        int32_t nNode = -1; /* slave index, or -1 - master port */
        uint8_t byPort = 0;
    };
    struct Cable
    {
        End a, b;
        uint32_t dwDelayNs = 0;
        bool bPlugged = true;
    };
    struct Trace
    {
        std::array<int64_t, 4> allRxNs{};
        uint8_t byRxMask = 0;
        int64_t llProcNs = 0;
        bool bBegun = false;
    };
    struct Held
    {
        uint8_t byPort;
        std::vector<uint8_t> aFrame;
        uint32_t dwLeft;
    };
    struct ActiveFault
    {
        SimFault fault;
        uint32_t dwSeen = 0;
        uint32_t dwFired = 0;
    };
    struct Layout
    {
        bool bEcat = false;
        size_t nUdpChecksum = 0; /* offset of the UDP checksum, 0 if not UDP */
        size_t nEcatHeader = 0;
        std::vector<size_t> aDgOffset;
        std::vector<uint16_t> aDgLen;
        std::vector<uint8_t> aSkip;
    };

    static void ParseFrame(uint8_t* pbyFrame, size_t nSize, Layout& layout);
    /* Walks the current frame from a master port; returns the master port it leaves at, or -1 if lost. */
    int WalkFrom(uint8_t byMasterPort, bool bProcess, std::vector<size_t>* pOrder);
    bool ProcessAt(size_t nSlave, int64_t llNs, bool bLooped);

    int CableAt(const End& e) const;
    End OtherEnd(int nCable, const End& e) const;
    void Attach(const End& a, const End& b, uint32_t dwCableNs);
    void UpdateLinks();
    bool EndUp(const End& e) const;
    bool FrameMatches(ActiveFault& af, bool bHasCommand);
    void DeliverTo(uint8_t byPort, const uint8_t* pbyFrame, size_t nSize);
    void ReleaseHeld();

    mutable SimSegmentLock m_mutex;
    TimeSource m_fnNow;
    std::vector<std::unique_ptr<SimSlave>> m_aSlaves;
    std::vector<std::array<int, 4>> m_aPortCable;
    std::vector<std::array<bool, 4>> m_aSwallow;
    std::array<int, kMasterPorts> m_anMasterCable{{-1, -1}};
    std::array<std::unique_ptr<SimMasterPort>, kMasterPorts> m_apMasterPorts;
    std::vector<Cable> m_aCables;
    std::vector<Trace> m_aTrace;
    std::vector<size_t> m_aTouched;
    std::vector<ActiveFault> m_aFaults;
    std::vector<Held> m_aHeld;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> m_aInjected;
    std::vector<uint8_t> m_aFrame;
    Layout m_layout;
    uint64_t m_qwFramesSent = 0;
};

#endif /* SIM_SEGMENT_H */
