/*
 * Carries one Ethernet frame at a time through simulated slaves joined by cables and hands what
 * comes out to a master port. Send copies the frame, ParseFrame finds its EtherCAT datagrams, and
 * WalkFrom follows the cables from port to port, calling ProcessAt where the frame passes a
 * processing unit; scripted faults act before, during and after the walk. The current frame, its
 * layout and the traces of the slaves it reached are shared members. Attach keeps the cable table,
 * and UpdateLinks turns cabling, plug state and power into the links the walk obeys, so a slave
 * must be connected and powered before a frame can reach it.
 */
#include "SimSegment.h"

#include "HostPlatform.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

constexpr uint16_t kEtherTypeEcat = 0x88A4;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint8_t kNextPort[4] = {3, 2, 0, 1}; /* frame order 0 -> 3 -> 1 -> 2 -> 0 */

// Ethernet, IP and UDP fields are big-endian, EtherCAT fields little-endian; ParseFrame needs
// both.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }

} // namespace

int64_t SimSegment::HostClockNs()
{
    return static_cast<int64_t>(HostTimeNowNs());
}

SimSegment::SimSegment(TimeSource fnNowNs) : m_fnNow(std::move(fnNowNs))
{
    for (uint8_t k = 0; k < kMasterPorts; ++k)
        m_apMasterPorts[k] = std::make_unique<SimMasterPort>(*this, k);
}

size_t SimSegment::AddSlave(SimSlaveConfig config)
{
    // m_aSlaves, m_aPortCable, m_aSwallow and m_aTrace are parallel and share the slave index, so
    // they must grow together. A port cable of -1 means that no cable is there.
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    m_aSlaves.push_back(std::make_unique<SimSlave>(std::move(config)));
    m_aPortCable.push_back({{-1, -1, -1, -1}});
    m_aSwallow.push_back({});
    m_aTrace.emplace_back();
    return m_aSlaves.size() - 1;
}

// Gives an index into m_aCables, or -1 for no cable. A negative node stands for a master port: -1
// is port 0 and -2 is port 1, so -1 - nNode recovers the port.
int SimSegment::CableAt(const End& e) const
{
    if (e.nNode < 0)
        return m_anMasterCable[static_cast<size_t>(-1 - e.nNode)];
    return m_aPortCable[static_cast<size_t>(e.nNode)][e.byPort & 3];
}

// The end must lie on the cable, since whatever is not end a is taken for end b. Node and port are
// both compared, which also keeps the two ends apart when a cable joins two ports of one slave.
SimSegment::End SimSegment::OtherEnd(int nCable, const End& e) const
{
    const Cable& c = m_aCables[static_cast<size_t>(nCable)];
    return (c.a.nNode == e.nNode && c.a.byPort == e.byPort) ? c.b : c.a;
}

void SimSegment::Attach(const End& a, const End& b, uint32_t dwCableNs)
{
    // CloseRing gets here with the lock already held, as Table does with PeerOf and Position, so
    // the lock must let the same thread take it again.
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    // When a and b are already joined by one cable, the first pass clears both ends and the second
    // finds -1 and skips.
    for (const End& e : {a, b}) {
        const int old = CableAt(e);
        if (old < 0)
            continue;
        /* unhook the old cable at both ends; the slot stays (indices are stable) */
        Cable& c = m_aCables[static_cast<size_t>(old)];
        for (const End& x : {c.a, c.b}) {
            if (x.nNode < 0)
                m_anMasterCable[static_cast<size_t>(-1 - x.nNode)] = -1;
            else
                m_aPortCable[static_cast<size_t>(x.nNode)][x.byPort & 3] = -1;
        }
    }
    // A new cable always takes a new slot and starts plugged, so the indices stored at other ports
    // stay valid.
    m_aCables.push_back(Cable{a, b, dwCableNs, true});
    const int idx = static_cast<int>(m_aCables.size() - 1);
    for (const End& e : {a, b}) {
        if (e.nNode < 0)
            m_anMasterCable[static_cast<size_t>(-1 - e.nNode)] = idx;
        else
            m_aPortCable[static_cast<size_t>(e.nNode)][e.byPort & 3] = idx;
    }
    UpdateLinks();
}

void SimSegment::Connect(size_t nSlaveA, uint8_t byPortA, size_t nSlaveB, uint8_t byPortB, uint32_t dwCableNs)
{
    Attach(End{static_cast<int32_t>(nSlaveA), static_cast<uint8_t>(byPortA & 3)},
           End{static_cast<int32_t>(nSlaveB), static_cast<uint8_t>(byPortB & 3)}, dwCableNs);
}

void SimSegment::ConnectMaster(uint8_t byMasterPort, size_t nSlave, uint8_t byPort, uint32_t dwCableNs)
{
    // Master port 1 becomes End{-2, 0}. A master end has port 0 throughout, because OtherEnd
    // compares the port too.
    Attach(End{-1 - static_cast<int32_t>(byMasterPort % kMasterPorts), 0},
           End{static_cast<int32_t>(nSlave), static_cast<uint8_t>(byPort & 3)}, dwCableNs);
}

void SimSegment::Start()
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    // The clock is read once, so the slaves switched on here all get the same power-on time.
    const int64_t now = m_fnNow();
    for (auto& s : m_aSlaves)
        if (!s->Powered())
            s->PowerOn(now);
    UpdateLinks();
}

// A master end counts as up at all times; a slave end needs power and a port that is implemented.
bool SimSegment::EndUp(const End& e) const
{
    if (e.nNode < 0)
        return true;
    const SimSlave& s = *m_aSlaves[static_cast<size_t>(e.nNode)];
    return s.Powered() && s.PortKind(e.byPort) != SimPortKind::None;
}

// Works out every link afresh from cable, plug state and both ends. The condition is symmetric, so
// the two slaves on a cable agree on the link. It has to run after each change to cabling, plug
// state or power, otherwise the walk goes by old links.
void SimSegment::UpdateLinks()
{
    for (size_t n = 0; n < m_aSlaves.size(); ++n) {
        for (uint8_t p = 0; p < 4; ++p) {
            const End me{static_cast<int32_t>(n), p};
            const int c = CableAt(me);
            const bool up = c >= 0 && m_aCables[static_cast<size_t>(c)].bPlugged && EndUp(me) && EndUp(OtherEnd(c, me));
            m_aSlaves[n]->SetLink(p, up);
        }
    }
}

bool SimSegment::CloseRing(uint32_t dwCableNs)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    size_t nLast = 0;
    int nLastPos = -1;
    // The last slave is the one with the highest position on a walk from master port 0. Slaves
    // that are off or not linked have position -1, and if none is reached there is nothing to
    // close.
    for (size_t n = 0; n < m_aSlaves.size(); ++n) {
        if (Position(n) > nLastPos) {
            nLastPos = Position(n);
            nLast = n;
        }
    }
    if (nLastPos < 0)
        return false;
    /* the frame leaves the last slave at the first port after its processing unit that leads nowhere */
    for (uint8_t p = kNextPort[0]; p != 0; p = kNextPort[p]) {
        // Ports are tried in the order 3, 1, 2. PeerOf also reports unplugged cables, so a port
        // whose cable is merely pulled does not count as free.
        if (m_aSlaves[nLast]->PortKind(p) != SimPortKind::None && PeerOf(nLast, p) == kNoPeer) {
            ConnectMaster(1, nLast, p, dwCableNs);
            return true;
        }
    }
    return false;
}

bool SimSegment::MasterLinkUp(uint8_t byMasterPort) const
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    const End me{-1 - static_cast<int32_t>(byMasterPort % kMasterPorts), 0};
    const int c = CableAt(me);
    return c >= 0 && m_aCables[static_cast<size_t>(c)].bPlugged && EndUp(OtherEnd(c, me));
}

void SimSegment::SetCable(size_t nSlave, uint8_t byPort, bool bPlugged)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    const int c = CableAt(End{static_cast<int32_t>(nSlave), static_cast<uint8_t>(byPort & 3)});
    if (c < 0)
        return;
    // The cable keeps its slot, its ends and its delay while pulled, so plugging it again restores
    // the same connection.
    m_aCables[static_cast<size_t>(c)].bPlugged = bPlugged;
    UpdateLinks();
}

void SimSegment::SetPower(size_t nSlave, bool bOn)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    SimSlave& s = Slave(nSlave);
    // Switching on a slave that already has power does not restart it.
    if (bOn && !s.Powered())
        s.PowerOn(m_fnNow());
    else if (!bOn)
        s.PowerOff();
    UpdateLinks();
}

void SimSegment::SetPortSwallow(size_t nSlave, uint8_t byPort, bool bSwallow)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    m_aSwallow.at(nSlave)[byPort & 3] = bSwallow;
}

// The fault is stored in the slave and not in m_aFaults, so ClearFaults does not lift it.
void SimSegment::RefuseWrites(size_t nSlave, uint16_t wAddr, uint16_t wLen)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    SimRegisterFault fault;
    fault.wAddr = wAddr;
    fault.wLen = wLen;
    fault.bIgnoresWrites = true;
    Slave(nSlave).AddRegisterFault(std::move(fault));
}

void SimSegment::AddFault(const SimFault& fault)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    // Both counters start at zero, so dwAfter and dwTimes count from the moment the fault is
    // added.
    m_aFaults.push_back(ActiveFault{fault, 0, 0});
}

void SimSegment::ClearFaults()
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    // Replies already held back by a delay fault stay in m_aHeld and still come out later.
    m_aFaults.clear();
}

void SimSegment::InjectFrame(uint8_t byMasterPort, std::vector<uint8_t> aFrame)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    m_aInjected.emplace_back(static_cast<uint8_t>(byMasterPort % kMasterPorts), std::move(aFrame));
}

/* ---------------- frames ---------------- */

void SimSegment::ParseFrame(uint8_t* f, size_t n, Layout& l)
{
    // The layout is reused from frame to frame, so old datagrams must go before any of the early
    // returns. nEcatHeader may stay stale because it is read only when bEcat is set.
    l.bEcat = false;
    l.nUdpChecksum = 0;
    l.aDgOffset.clear();
    l.aDgLen.clear();
    l.aSkip.clear();
    if (n < 14)
        return;
    // The type field follows the two 6-byte MAC addresses; a VLAN tag moves it from offset 12 to
    // 16.
    size_t pos = 12;
    uint16_t type = Be16(f + pos);
    if (type == kEtherTypeVlan && n >= 18) {
        pos += 4;
        type = Be16(f + pos);
    }
    pos += 2;
    size_t end = n;
    if (type == kEtherTypeIpv4) {
        // Only IPv4 (version 4) carrying UDP (protocol 17) to port 0x88A4 goes further.
        if (n < pos + 20 || (f[pos] >> 4) != 4 || f[pos + 9] != 17)
            return;
        // The IP header length is counted in 4-byte words. Without a VLAN tag and with the usual 5
        // words, IP starts at 14, UDP at 34, its checksum at 40 and the EtherCAT header at 42.
        const size_t ihl = static_cast<size_t>(f[pos] & 0x0F) * 4;
        const size_t ipEnd = pos + Be16(f + pos + 2);
        const size_t udp = pos + ihl;
        if (ihl < 20 || n < udp + 8 || Be16(f + udp + 2) != kEtherTypeEcat)
            return;
        // The smallest of frame, IP and UDP length is the limit, so Ethernet padding is not read
        // as datagrams.
        end = std::min({n, ipEnd, udp + Be16(f + udp + 4)});
        l.nUdpChecksum = udp + 6;
        pos = udp + 8;
    } else if (type != kEtherTypeEcat) {
        return;
    }
    if (end < pos + 2)
        return;
    // The low 11 bits are the length and the top 4 the type. 0x100E, for instance, is type 1 with
    // 14 bytes, which is one datagram with 2 data bytes.
    const uint16_t hdr = Le16(f + pos);
    if ((hdr >> 12) != 1)
        return; /* not datagrams: passed on unprocessed */
    l.bEcat = true;
    l.nEcatHeader = pos;
    end = std::min(end, pos + 2 + (hdr & 0x07FF));
    size_t dg = pos + 2;
    // A datagram takes 10 header bytes, its data and a 2-byte working counter, hence 12 + len. In
    // an untagged raw frame the first one starts at 16; with 2 data bytes the next starts at 30.
    // Bit 15 of the length word says that another follows.
    while (dg + 12 <= end) {
        const uint16_t lenFlags = Le16(f + dg + 6);
        const uint16_t len = lenFlags & 0x07FF;
        if (dg + 12 + len > end)
            break; /* a datagram running past the frame is not processed */
        l.aDgOffset.push_back(dg);
        l.aDgLen.push_back(len);
        l.aSkip.push_back(0);
        dg += 12 + len;
        if (!(lenFlags & 0x8000))
            break;
    }
}

// Returns false only when the frame is destroyed here. In all other cases it travels on, even if
// this slave left it untouched.
bool SimSegment::ProcessAt(size_t nSlave, int64_t llNs, bool bLooped)
{
    SimSlave& s = *m_aSlaves[nSlave];
    Trace& tr = m_aTrace[nSlave];
    if (!tr.bBegun) {
        tr.bBegun = true;
        m_aTouched.push_back(nSlave);
        s.BeginFrame(llNs);
    }
    tr.llProcNs = llNs;
    if (!m_layout.bEcat)
        return true;
    if (bLooped && !m_layout.aDgOffset.empty()) {
        /* port 0 closed: a frame that already circulated once is destroyed */
        uint8_t* first = &m_aFrame[m_layout.aDgOffset[0]];
        if (first[7] & 0x40)
            return false;
        // 0x40 in byte 7 is bit 14 of the length word, so the 11 length bits stay intact. All
        // datagrams are marked, though only the first is tested on the next pass.
        for (size_t off : m_layout.aDgOffset)
            m_aFrame[off + 7] |= 0x40;
    }
    // A mute slave still forwards the frame and has its time recorded, but the working counters do
    // not move. This fault bypasses FrameMatches, so dwAfter and dwTimes have no effect on it; it
    // lasts until ClearFaults.
    for (const ActiveFault& af : m_aFaults)
        if (af.fault.kind == SimFault::Kind::SlaveMute && af.fault.nSlave == static_cast<int>(nSlave))
            return true;
    m_aFrame[6] |= 0x02; /* source MAC: processed by a slave */
    // A skipped datagram passes every slave unprocessed and keeps the working counter it was sent
    // with.
    for (size_t i = 0; i < m_layout.aDgOffset.size(); ++i)
        if (!m_layout.aSkip[i])
            s.ProcessDatagram(&m_aFrame[m_layout.aDgOffset[i]], m_layout.aDgLen[i], llNs);
    return true;
}

// 'at' is the end the frame is about to leave from, and t adds up simulated delays without
// waiting. With bProcess false no slave, trace or frame byte changes; only pOrder is filled, and
// it keeps the slaves reached even if the frame is lost further on.
int SimSegment::WalkFrom(uint8_t byMasterPort, bool bProcess, std::vector<size_t>* pOrder)
{
    End at{-1 - static_cast<int32_t>(byMasterPort), 0};
    int64_t t = m_fnNow();
    // Bounds the walk when the cabling forms a loop that never leads to a master. Three slaves
    // allow 40 hops, while a plain line of three needs 6 cable crossings there and back.
    const size_t maxHops = 8 * (m_aSlaves.size() + 2);
    for (size_t hop = 0; hop < maxHops; ++hop) {
        /* the frame leaves 'at' over its cable */
        const int c = CableAt(at);
        if (c < 0 || !m_aCables[static_cast<size_t>(c)].bPlugged)
            return -1;
        if (at.nNode >= 0 && m_aSwallow[static_cast<size_t>(at.nNode)][at.byPort])
            return -1;
        const End rx = OtherEnd(c, at);
        t += m_aCables[static_cast<size_t>(c)].dwDelayNs;
        // Turns the negative node back into the master port, for example -2 into 1.
        if (rx.nNode < 0)
            return -1 - rx.nNode;
        const size_t n = static_cast<size_t>(rx.nNode);
        SimSlave& s = *m_aSlaves[n];
        if (!s.Powered() || !s.Link(rx.byPort) || m_aSwallow[n][rx.byPort])
            return -1;
        if (!s.PortOpen(rx.byPort)) {
            if (bProcess)
                s.FrameAtClosedPort(rx.byPort);
            return -1;
        }
        Trace& tr = m_aTrace[n];
        if (bProcess) {
            // BeginFrame runs once per slave and frame, although a slave in the middle of a line
            // meets the frame twice, on the way out and on the way back. Each arrival fills its
            // own port's receive time.
            if (!tr.bBegun) {
                tr.bBegun = true;
                m_aTouched.push_back(n);
                s.BeginFrame(t);
            }
            tr.allRxNs[rx.byPort] = t;
            tr.byRxMask = static_cast<uint8_t>(tr.byRxMask | (1u << rx.byPort));
        }
        /* inside the slave: on to the next open port; closed ports loop back */
        uint8_t p = rx.byPort;
        bool processed = false;
        // With ports 0 and 1 open, a frame entering at 0 is processed, skips closed port 3 and
        // leaves at 1. Coming back in at 1 it skips 2 and leaves at open port 0 unprocessed. With
        // only port 0 open it is processed, passes 3, 1 and 2, and leaves at 0. Four steps
        // suffice, since they lead back to the entry port, which is known to be open.
        for (int i = 0; i < 4; ++i) {
            if (p == 0) {
                processed = true;
                if (pOrder && std::find(pOrder->begin(), pOrder->end(), n) == pOrder->end())
                    pOrder->push_back(n);
                if (bProcess && !ProcessAt(n, t, rx.byPort != 0))
                    return -1;
            }
            p = kNextPort[p];
            if (s.PortOpen(p))
                break;
        }
        // Passing the processing unit costs the processing delay, a mere transit the forwarding
        // delay; the delay of the port it leaves by comes on top.
        t += (processed ? s.Config().dwProcessingDelayNs : s.Config().dwForwardDelayNs) + s.Config().aPortTxDelayNs[p];
        at = End{rx.nNode, p};
    }
    return -1;
}

// Counts as well as tests, so call it at most once per fault and frame. With dwAfter 2 and dwTimes
// 1, the first two matching frames pass, the third fires and later ones pass again; dwTimes 0
// means no limit.
bool SimSegment::FrameMatches(ActiveFault& af, bool bHasCommand)
{
    if (af.fault.dwTimes != 0 && af.dwFired >= af.fault.dwTimes)
        return false;
    if (!bHasCommand)
        return false;
    if (af.dwSeen++ < af.fault.dwAfter)
        return false;
    ++af.dwFired;
    return true;
}

void SimSegment::Send(uint8_t byMasterPort, const uint8_t* pbyFrame, size_t nSize)
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    byMasterPort %= kMasterPorts;
    ++m_qwFramesSent;
    for (auto& inj : m_aInjected)
        DeliverTo(inj.first, inj.second.data(), inj.second.size());
    m_aInjected.clear();

    // The slaves write into this copy; the caller's buffer stays as it was.
    m_aFrame.assign(pbyFrame, pbyFrame + nSize);
    ParseFrame(m_aFrame.data(), m_aFrame.size(), m_layout);
    // A negative field accepts anything, and all the others must fit the same datagram. The
    // command is the datagram's first byte, and nAdo is compared with the word at offset 4.
    auto matches = [this](const SimFault& f, size_t i) {
        return (f.nDatagram < 0 || static_cast<size_t>(f.nDatagram) == i) &&
               (f.nCommand < 0 || m_aFrame[m_layout.aDgOffset[i]] == f.nCommand) &&
               (f.nAdo < 0 || Le16(&m_aFrame[m_layout.aDgOffset[i] + 4]) == f.nAdo) &&
               (f.nLength < 0 || static_cast<int>(m_layout.aDgLen[i]) == f.nLength);
    };
    auto hasCommand = [this, &matches](const SimFault& f) {
        for (size_t i = 0; i < m_layout.aDgOffset.size(); ++i)
            if (matches(f, i))
                return true;
        return false;
    };
    // Does not stop at the first hit, so that each fault of this kind counts the frame. With
    // nCommand negative the frame matches without a look at its datagrams, which lets such faults
    // hit frames that have none.
    auto frameFires = [&](SimFault::Kind kind) {
        bool fire = false;
        for (ActiveFault& af : m_aFaults)
            if (af.fault.kind == kind && FrameMatches(af, af.fault.nCommand < 0 || hasCommand(af.fault)))
                fire = true;
        return fire;
    };
    /* per-datagram faults pick their datagrams now, before the slaves see them */
    std::vector<uint16_t> forcedWkc(m_layout.aDgOffset.size(), 0xFFFF);
    bool forced = false;
    // 0xFFFF in forcedWkc marks a datagram whose counter is left alone. If several faults pick the
    // same datagram, the last one's value stands.
    for (ActiveFault& af : m_aFaults) {
        if (af.fault.kind != SimFault::Kind::DropDatagram && af.fault.kind != SimFault::Kind::ForceWkc)
            continue;
        if (!FrameMatches(af, hasCommand(af.fault)))
            continue;
        for (size_t i = 0; i < m_layout.aDgOffset.size(); ++i) {
            if (!matches(af.fault, i))
                continue;
            if (af.fault.kind == SimFault::Kind::DropDatagram) {
                m_layout.aSkip[i] = 1;
            } else {
                forcedWkc[i] = static_cast<uint16_t>(af.fault.dwValue);
                forced = true;
            }
        }
    }
    // The slaves never see this frame, yet it still counts as a send for the held replies.
    if (frameFires(SimFault::Kind::DropFrame)) {
        ReleaseHeld();
        return;
    }

    // Must come before the walk, because a bBegun left over from the previous frame would suppress
    // BeginFrame. m_aTouched limits the work to the slaves that frame reached.
    for (size_t n : m_aTouched)
        m_aTrace[n] = Trace{};
    m_aTouched.clear();
    const int exitPort = WalkFrom(byMasterPort, true, nullptr);
    // Latching waits until the walk is over, since the receive times at the outer ports are known
    // only once the frame has come back. It also happens when the frame was lost on the way.
    for (size_t n : m_aTouched) {
        SimSlave& s = *m_aSlaves[n];
        if (!s.LatchPending())
            continue;
        if (fnBeforeLatch)
            fnBeforeLatch(n, m_aTrace[n].allRxNs.data(), m_aTrace[n].byRxMask, m_aTrace[n].llProcNs);
        s.ApplyLatch(m_aTrace[n].allRxNs.data(), m_aTrace[n].byRxMask, m_aTrace[n].llProcNs);
    }
    if (m_layout.bEcat && m_layout.nUdpChecksum)
        PutLe16(&m_aFrame[m_layout.nUdpChecksum], 0); /* the payload changed: no UDP checksum */
    // Written after the walk so that it replaces what the slaves counted. The counter sits behind
    // the data, at offset 12 for 2 data bytes.
    if (forced)
        for (size_t i = 0; i < m_layout.aDgOffset.size(); ++i)
            if (forcedWkc[i] != 0xFFFF)
                PutLe16(&m_aFrame[m_layout.aDgOffset[i] + 10 + m_layout.aDgLen[i]], forcedWkc[i]);
    // Lengths are falsified only now, so the slaves have worked with the true ones. 0xF800 keeps
    // the bits above the length: 0x8004 with value 6 becomes 0x8006. A negative nDatagram changes
    // the frame header instead of a datagram.
    for (ActiveFault& af : m_aFaults) {
        if (af.fault.kind != SimFault::Kind::CorruptLength || !m_layout.bEcat ||
            !FrameMatches(af, af.fault.nCommand < 0 || hasCommand(af.fault)))
            continue;
        if (af.fault.nDatagram < 0) {
            const uint16_t h = Le16(&m_aFrame[m_layout.nEcatHeader]);
            PutLe16(&m_aFrame[m_layout.nEcatHeader], static_cast<uint16_t>((h & 0xF800) | (af.fault.dwValue & 0x07FF)));
        } else if (static_cast<size_t>(af.fault.nDatagram) < m_layout.aDgOffset.size()) {
            uint8_t* lf = &m_aFrame[m_layout.aDgOffset[static_cast<size_t>(af.fault.nDatagram)] + 6];
            PutLe16(lf, static_cast<uint16_t>((Le16(lf) & 0xF800) | (af.fault.dwValue & 0x07FF)));
        }
    }
    // A frame lost on the way does not use up a DropReply fault, because the check stops at
    // exitPort.
    if (exitPort < 0 || frameFires(SimFault::Kind::DropReply)) {
        ReleaseHeld();
        return;
    }
    const uint8_t out = static_cast<uint8_t>(exitPort);
    for (ActiveFault& af : m_aFaults) {
        if (af.fault.kind == SimFault::Kind::DelayReply &&
            FrameMatches(af, af.fault.nCommand < 0 || hasCommand(af.fault))) {
            // Older replies are counted down before this one is added, so its own send does not
            // count. A value of 1 brings it out at the end of the next Send, after that frame's
            // own reply; 0 is raised to 1 because the countdown would wrap.
            ReleaseHeld();
            m_aHeld.push_back(Held{out, m_aFrame, std::max<uint32_t>(1, af.fault.dwValue)});
            return;
        }
    }
    const bool dup = frameFires(SimFault::Kind::DuplicateReply);
    const std::vector<uint8_t> reply = m_aFrame; /* a deliver callback may send again */
    DeliverTo(out, reply.data(), reply.size());
    if (dup)
        DeliverTo(out, reply.data(), reply.size());
    ReleaseHeld();
}

void SimSegment::ReleaseHeld()
{
    // Due frames are moved out before any is delivered, because a callback that sends again
    // changes m_aHeld while the loop would still be using it.
    std::vector<Held> due;
    for (auto it = m_aHeld.begin(); it != m_aHeld.end();) {
        if (--it->dwLeft == 0) {
            due.push_back(std::move(*it));
            it = m_aHeld.erase(it);
        } else {
            ++it;
        }
    }
    for (const Held& h : due)
        DeliverTo(h.byPort, h.aFrame.data(), h.aFrame.size());
}

void SimSegment::FlushHeld()
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    std::vector<Held> due;
    // Emptying the list first keeps a send made from a callback from counting down or delivering
    // these frames again.
    due.swap(m_aHeld);
    for (const Held& h : due)
        DeliverTo(h.byPort, h.aFrame.data(), h.aFrame.size());
}

void SimSegment::DeliverTo(uint8_t byPort, const uint8_t* pbyFrame, size_t nSize)
{
    m_apMasterPorts[byPort % kMasterPorts]->DeliverFrame(pbyFrame, nSize);
}

/* ---------------- inspection ---------------- */

int SimSegment::Position(size_t nSlave) const
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    std::vector<size_t> order;
    const_cast<SimSegment*>(this)->WalkFrom(0, false, &order); /* a dry walk changes nothing */
    // The position is the place in the order of first processing: if the walk processes slaves 2,
    // 0, 1, slave 0 has position 1.
    auto it = std::find(order.begin(), order.end(), nSlave);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

int SimSegment::PeerOf(size_t nSlave, uint8_t byPort, uint8_t* pbyPeerPort) const
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    const End me{static_cast<int32_t>(nSlave), static_cast<uint8_t>(byPort & 3)};
    // An unknown slave index gives kNoPeer, like a port without a cable, and *pbyPeerPort is then
    // left unwritten.
    const int c = nSlave < m_aSlaves.size() ? CableAt(me) : -1;
    if (c < 0)
        return kNoPeer;
    const End peer = OtherEnd(c, me);
    if (pbyPeerPort)
        *pbyPeerPort = peer.byPort;
    return peer.nNode;
}

bool SimSegment::AllInState(uint8_t byState) const
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    for (const auto& pSlave : m_aSlaves) {
        // Only the low four bits are compared, so a slave in SAFEOP with the error bit set (0x14)
        // still counts as being in state 4.
        if ((pSlave->AlStatus() & 0x0F) != byState) {
            return false;
        }
    }
    return !m_aSlaves.empty();
}

std::string SimSegment::Table() const
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    static const char* const kStates[16] = {"?", "INIT", "PREOP", "BOOT", "SAFEOP", "?", "?", "?", "OP", "?", "?", "?", "?", "?", "?", "?"};
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "%-4s %-4s %-10s %-10s %-10s %-10s %-6s %-6s %-32s %-16s %-16s %s\n", "#", "pos", "name",
                  "vendor", "product", "revision", "addr", "alias", "ports 0..3", "rx errors 0..3", "lost links 0..3", "state");
    out << line;
    for (size_t n = 0; n < m_aSlaves.size(); ++n) {
        SimSlave& s = *m_aSlaves[n];
        std::string ports;
        for (uint8_t p = 0; p < 4; ++p) {
            std::string cell = s.PortKind(p) == SimPortKind::None ? "-" : s.Link(p) ? "L" : "o";
            uint8_t peerPort = 0;
            const int peer = PeerOf(n, p, &peerPort);
            if (peer != kNoPeer)
                cell += peer < 0 ? ">M" + std::to_string(-1 - peer) : ">" + std::to_string(peer) + "." + std::to_string(peerPort);
            // Each cell is padded or cut to 8 characters, so four of them fill the 32-character
            // column, for example "L>2.1   " or "L>M0    ".
            cell.resize(8, ' ');
            ports += cell;
        }
        const uint16_t al = s.AlStatus();
        std::string state = s.Powered() ? kStates[al & 0x0F] : "off";
        // Bit 4 of the AL status is the error flag; the status code is shown only when it is set.
        if (s.Powered() && (al & 0x10)) {
            char err[24];
            std::snprintf(err, sizeof err, "+ERR 0x%04X", s.AlStatusCode());
            state += err;
        }
        /* error counters: invalid frames (0x0300 + 2p) and lost links (0x0310 + p) per port */
        char rxErrors[24], lost[24];
        // 0x14 bytes reach up to register 0x0313, so index 0x10 + p holds the lost links of port
        // p.
        const std::vector<uint8_t> counters = s.ReadMemory(0x0300, 0x14);
        std::snprintf(rxErrors, sizeof rxErrors, "%u/%u/%u/%u", counters[0], counters[2], counters[4], counters[6]);
        std::snprintf(lost, sizeof lost, "%u/%u/%u/%u", counters[0x10], counters[0x11], counters[0x12], counters[0x13]);
        std::snprintf(line, sizeof line, "%-4zu %-4d %-10s 0x%08X 0x%08X 0x%08X 0x%04X 0x%04X %-32s %-16s %-16s %s\n", n,
                      Position(n), s.Name().substr(0, 10).c_str(), s.Sii().VendorId(), s.Sii().ProductCode(), s.Sii().RevisionNo(),
                      s.StationAddress(), s.Reg16(0x0012), ports.c_str(), rxErrors, lost, state.c_str());
        out << line;
    }
    return out.str();
}

int64_t SimSegment::LastProcessingNs(size_t nSlave) const
{
    std::lock_guard<SimSegmentLock> lock(m_mutex);
    // An unknown slave index throws std::out_of_range.
    return m_aTrace.at(nSlave).llProcNs;
}
