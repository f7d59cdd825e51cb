/*
 * Plays the firmware side of the descriptor rings that the driver keeps in emulated memory. Step()
 * moves frames from the send rings to the peer, then empties the inbox into receive queue 0. The
 * peer's frames arrive through Inbox::Deliver(), which either hands them to the live model at once
 * or stores them for the next turn. Ring state is loaded from emulated memory for each operation,
 * so driver changes take effect without any call here. Memory is touched under the emulator's
 * lock, which PutRxFrame() and TakeDelivered() take themselves and the other methods expect to be
 * held.
 */
#include "IcssFirmwareModel.h"

#include <algorithm>

#include "IcssEmu.h"
#include "WirePeer.h"

namespace {

constexpr uint32_t kTxQueueDesc = 0x1EC0;  /* data RAM, 8 bytes per queue */
constexpr uint32_t kTxContext = 0x1EE0;    /* data RAM, 8 bytes per queue */
constexpr uint32_t kSendQueues = 4;
constexpr uint32_t kRxContext[2] = {0x1C48, 0x1C58}; /* shared RAM, per PRU */
constexpr uint32_t kTtsSettings = 0x1E98;  /* data RAM */
constexpr uint32_t kTtsSettingsSize = 20;  /* cycle start, period, configured send time, status */
constexpr uint32_t kTtsCycleStartEvent = 24; /* + PRU number */
constexpr uint32_t kTtsSentEvent = 22;       /* + PRU number */

constexpr size_t kFrameBuffer = 1536; /* room of a frame buffer before it ever grows */

// Number of 32-byte blocks a frame takes, rounded up: 64 bytes take 2, 65 take 3. An empty frame
// still takes one, so that a ring pointer moves on for every frame.
uint32_t Blocks(uint32_t dwLen) { return dwLen == 0 ? 1 : (dwLen + 31) / 32; }

/* Set while this thread puts a frame on a cable, under the emulator's lock: a
 * far end that answers during the send delivers into the inbox. */
thread_local bool t_bSending = false;

} // namespace

void CIcssFirmwareModel::Inbox::Deliver(const uint8_t* pbyFrame, size_t nSize)
{
    // During a send this thread already holds the emulator's lock, which TakeDelivered() would
    // lock again and so block on itself; such a frame goes to the inbox instead.
    if (!t_bSending) {
        // Held for the whole of TakeDelivered(), so SetTakeOnDelivery(false), and with it the
        // destructor, waits until a delivery in progress has left the model.
        std::lock_guard<std::mutex> oGuard(oLiveLock);
        if (pLive != nullptr) {
            pLive->TakeDelivered(pbyFrame, nSize);
            return;
        }
    }
    Put(pbyFrame, nSize);
}

void CIcssFirmwareModel::Inbox::Put(const uint8_t* pbyFrame, size_t nSize)
{
    std::lock_guard<std::mutex> oGuard(oLock);
    // A full ring is turned until its oldest frame is in slot 0, because a slot appended to a
    // wrapped ring would fall between newer and older frames. With 3 slots and nHead 2, the
    // rotation by 2 puts the oldest first and the new frame goes into slot 3.
    if (nCount == oSlots.size()) {
        std::rotate(oSlots.begin(), oSlots.begin() + nHead, oSlots.end());
        nHead = 0;
        oSlots.emplace_back();
        oSlots.back().reserve(kFrameBuffer);
    }
    oSlots[(nHead + nCount) % oSlots.size()].assign(pbyFrame, pbyFrame + nSize);
    ++nCount;
}

bool CIcssFirmwareModel::Inbox::Take(std::vector<uint8_t>& oFrame)
{
    std::lock_guard<std::mutex> oGuard(oLock);
    if (nCount == 0) {
        return false;
    }
    // Swapping hands the caller's old buffer back to the ring, so both sides keep their capacity
    // and no bytes are copied.
    oFrame.swap(oSlots[nHead]);
    nHead = (nHead + 1) % oSlots.size();
    --nCount;
    return true;
}

void CIcssFirmwareModel::Inbox::Clear()
{
    std::lock_guard<std::mutex> oGuard(oLock);
    // The slots keep their buffers; resetting the indexes is enough to forget the frames.
    nHead = 0;
    nCount = 0;
}

bool CIcssFirmwareModel::Inbox::Empty()
{
    std::lock_guard<std::mutex> oGuard(oLock);
    return nCount == 0;
}

CIcssFirmwareModel::CIcssFirmwareModel(CIcssEmu& oEmu, uint32_t dwPruss, uint32_t dwPru)
    : m_oEmu(oEmu), m_dwPruss(dwPruss), m_dwPru(dwPru), m_dwDram(oEmu.BankBase(dwPruss, dwPru == 0 ? "dram0" : "dram1")),
      m_dwShrd(oEmu.BankBase(dwPruss, "shrdram2")), m_dwOcmc(oEmu.BankBase(dwPruss, "l3ocmc"))
{
    m_oTxFrame.reserve(kFrameBuffer);
    m_oRxFrame.reserve(kFrameBuffer);
}

CIcssFirmwareModel::~CIcssFirmwareModel()
{
    // The peer may still hold the inbox through its delivery function; from here on its frames are
    // just stored there.
    SetTakeOnDelivery(false);
}

void CIcssFirmwareModel::Plug(IWirePeer* pPeer)
{
    // The old peer is detached first, so that two cables cannot feed the same inbox.
    if (m_pPeer != nullptr) {
        m_pPeer->SetDeliver(nullptr);
    }
    m_pPeer = pPeer;
    if (pPeer != nullptr) {
        // The function captures the shared inbox and not this, since the peer may call it after
        // the model is gone.
        std::shared_ptr<Inbox> pInbox = m_pInbox;
        pPeer->SetDeliver([pInbox](const uint8_t* pbyFrame, size_t nSize) { pInbox->Deliver(pbyFrame, nSize); });
    }
}

void CIcssFirmwareModel::SetTakeOnDelivery(bool bOn)
{
    std::lock_guard<std::mutex> oGuard(m_pInbox->oLiveLock);
    m_pInbox->pLive = bOn ? this : nullptr;
}

void CIcssFirmwareModel::TakeDelivered(const uint8_t* pbyFrame, size_t nSize)
{
    std::lock_guard<std::mutex> oGuard(m_oEmu.m_oLock);
    /* as Step() would: a stopped PRU or a link that is down takes nothing */
    if (m_oEmu.PruRunningLocked(m_dwPruss, m_dwPru) && LinkUp()) {
        PutFrame(0, pbyFrame, uint32_t(nSize), uint32_t(nSize));
    }
}

void CIcssFirmwareModel::OnStart()
{
    // A restarted PRU begins without a send left over from its last run and without frames that
    // arrived before the start.
    m_bCycleSendPending = false;
    m_pInbox->Clear();
}

CIcssFirmwareModel::Ring CIcssFirmwareModel::SendRing(uint32_t dwQueue) const
{
    // Context entry of a send queue: block offset in OCMC at +0, table start at +4 and last
    // descriptor at +6. Adding 4, the size of a descriptor, turns the last one into an exclusive
    // end.
    const uint32_t dwCtx = m_dwDram + kTxContext + 8 * dwQueue;
    return Ring{m_dwDram, m_dwDram + kTxQueueDesc + 8 * dwQueue, m_oEmu.LoadAt(dwCtx + 4, 2), m_oEmu.LoadAt(dwCtx + 6, 2) + 4,
                m_dwOcmc + m_oEmu.LoadAt(dwCtx, 2)};
}

CIcssFirmwareModel::Ring CIcssFirmwareModel::ReceiveRing(uint32_t dwQueue) const
{
    // Unlike a send context, this one also names the queue descriptor's offset, at +2.
    const uint32_t dwCtx = m_dwShrd + kRxContext[m_dwPru] + 8 * dwQueue;
    return Ring{m_dwShrd, m_dwShrd + m_oEmu.LoadAt(dwCtx + 2, 2), m_oEmu.LoadAt(dwCtx + 4, 2), m_oEmu.LoadAt(dwCtx + 6, 2) + 4,
                m_dwOcmc + m_oEmu.LoadAt(dwCtx, 2)};
}

void CIcssFirmwareModel::CopyRing(const Ring& r, uint32_t dwBd, uint8_t* pbyOut, const uint8_t* pbyIn, uint32_t dwLen) const
{
    // Each 4-byte descriptor stands for one 32-byte block, hence the factor 8. With a table from
    // 0x100 to 0x140 the ring holds 512 bytes; descriptor 0x13C starts at byte 480, so a 60-byte
    // frame has 32 bytes at the end and 28 at the start. One wrap is handled, so dwLen must not
    // exceed the ring.
    const uint32_t dwStart = r.dwBlocks + (dwBd - r.dwBdTable) * 8;
    const uint32_t dwRingEnd = r.dwBlocks + (r.dwBdEnd - r.dwBdTable) * 8;
    const uint32_t dwFirst = dwLen < dwRingEnd - dwStart ? dwLen : dwRingEnd - dwStart;
    if (pbyOut != nullptr) {
        m_oEmu.LoadBlock(pbyOut, dwStart, dwFirst);
        m_oEmu.LoadBlock(pbyOut + dwFirst, r.dwBlocks, dwLen - dwFirst);
    } else {
        m_oEmu.StoreBlock(dwStart, pbyIn, dwFirst);
        m_oEmu.StoreBlock(r.dwBlocks, pbyIn + dwFirst, dwLen - dwFirst);
    }
}

uint32_t CIcssFirmwareModel::Advance(const Ring& r, uint32_t dwBd, uint32_t dwLen) const
{
    uint32_t dwNext = dwBd + 4 * Blocks(dwLen);
    // Wraps by the excess past the end: in a table from 0x100 to 0x140, a 60-byte frame at 0x13C
    // takes two descriptors, reaches 0x144 and continues at 0x104.
    if (dwNext >= r.dwBdEnd) {
        dwNext = r.dwBdTable + (dwNext - r.dwBdEnd);
    }
    return dwNext;
}

bool CIcssFirmwareModel::CommitsSend(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes) const
{
    // The busy byte is at +4 of each 8-byte queue descriptor; a wider write that happens to cover
    // it does not count as a commit.
    const uint32_t dwBusy = m_dwDram + kTxQueueDesc + 4;
    return dwBytes == 1 && dwValue == 0 && dwAddr >= dwBusy && dwAddr < dwBusy + 8 * kSendQueues &&
           (dwAddr - dwBusy) % 8 == 0;
}

bool CIcssFirmwareModel::SetsTimeTrigger(uint32_t dwAddr, uint32_t dwBytes) const
{
    const uint32_t dwTts = m_dwDram + kTtsSettings;
    // Overlap of two half-open ranges: a write that ends exactly at the first setting, or starts
    // just behind the last, does not count.
    return dwAddr + dwBytes > dwTts && dwAddr < dwTts + kTtsSettingsSize;
}

void CIcssFirmwareModel::DrainSendQueue(uint32_t dwQueue, uint32_t dwMaxFrames)
{
    const Ring r = SendRing(dwQueue);
    if (m_oEmu.LoadAt(r.dwQueueDesc + 4, 1) != 0) {
        return; /* the driver is updating this queue */
    }
    uint32_t dwRead = m_oEmu.LoadAt(r.dwQueueDesc, 2);
    // Read once, so this call stops at the frames that were queued when it began.
    const uint32_t dwWrite = m_oEmu.LoadAt(r.dwQueueDesc + 2, 2);
    for (uint32_t i = 0; i < dwMaxFrames && dwRead != dwWrite; ++i) {
        // The frame length is in bits 18 to 28 of the descriptor, at most 2047 bytes.
        const uint32_t dwLen = (m_oEmu.LoadAt(r.dwBdArea + dwRead, 4) >> 18) & 0x7FF;
        m_oTxFrame.resize(dwLen);
        CopyRing(r, dwRead, m_oTxFrame.data(), nullptr, dwLen);
        dwRead = Advance(r, dwRead, dwLen);
        // The slot is released before the send; the frame is already copied to m_oTxFrame, so the
        // ring is no longer needed for it.
        m_oEmu.StoreAt(r.dwQueueDesc, dwRead, 2);
        ++m_dwTxFrames;
        if (m_pPeer != nullptr) {
            // Tells Deliver() that an answer arriving inside Send() must go to the inbox.
            t_bSending = true;
            m_pPeer->Send(m_oTxFrame.data(), m_oTxFrame.size());
            t_bSending = false;
        }
    }
}

bool CIcssFirmwareModel::PutRxFrame(uint32_t dwQueue, const uint8_t* pbyFrame, uint32_t dwLen, uint32_t dwDescLen)
{
    std::lock_guard<std::mutex> oGuard(m_oEmu.m_oLock);
    return PutFrame(dwQueue, pbyFrame, dwLen, dwDescLen);
}

bool CIcssFirmwareModel::PutFrame(uint32_t dwQueue, const uint8_t* pbyFrame, uint32_t dwLen, uint32_t dwDescLen)
{
    const Ring r = ReceiveRing(dwQueue);
    const uint32_t dwRead = m_oEmu.LoadAt(r.dwQueueDesc, 2);
    const uint32_t dwWrite = m_oEmu.LoadAt(r.dwQueueDesc + 2, 2);
    const uint32_t dwRingBytes = r.dwBdEnd - r.dwBdTable;
    // Adding the ring size keeps the unsigned difference from going below zero after a wrap: in a
    // 64-byte table, write 0x104 and read 0x13C give 8 bytes, two descriptors in use.
    const uint32_t dwUsed = (dwWrite + dwRingBytes - dwRead) % dwRingBytes;
    const uint32_t dwNeed = 4 * Blocks(dwDescLen);
    // A frame that would fill the ring exactly is refused too, because equal read and write
    // pointers mean empty.
    if (dwUsed + dwNeed >= dwRingBytes) {
        ++m_dwRxOverflows;
        // The overflow counter in the queue descriptor is one byte and goes from 255 back to 0.
        m_oEmu.StoreAt(r.dwQueueDesc + 7, (m_oEmu.LoadAt(r.dwQueueDesc + 7, 1) + 1) & 0xFF, 1);
        return false;
    }
    // Copies no more than the blocks that dwDescLen claims, so a shorter claimed length cannot
    // overwrite frames behind it.
    CopyRing(r, dwWrite, nullptr, pbyFrame, dwLen < dwNeed * 8 ? dwLen : dwNeed * 8);
    m_oEmu.StoreAt(r.dwBdArea + dwWrite, (dwDescLen & 0x7FF) << 18, 4);
    // The write pointer moves last, once data and descriptor are in place, as it is what makes the
    // frame visible.
    m_oEmu.StoreAt(r.dwQueueDesc + 2, Advance(r, dwWrite, dwDescLen), 2);
    ++m_dwRxFrames;
    return true;
}

bool CIcssFirmwareModel::TimeTriggered() const
{
    const uint32_t dwTts = m_dwDram + kTtsSettings;
    // A period of 0 counts as not time-triggered; the catch-up loop in StepTimeTriggered() would
    // not end with it.
    return (m_oEmu.LoadAt(dwTts + 16, 4) & 1) != 0 && m_oEmu.LoadAt(dwTts + 8, 4) != 0;
}

uint64_t CIcssFirmwareModel::CycleStart() const
{
    const uint32_t dwTts = m_dwDram + kTtsSettings;
    return m_oEmu.LoadAt(dwTts, 4) | uint64_t(m_oEmu.LoadAt(dwTts + 4, 4)) << 32;
}

uint64_t CIcssFirmwareModel::NsToTimedTurn()
{
    if (!LinkUp() || !TimeTriggered()) {
        return UINT64_MAX;
    }
    uint64_t qwDueNs = CycleStart();
    // A send still pending from the cycle already begun can be due before the next cycle start.
    if (m_bCycleSendPending) {
        qwDueNs = std::min(qwDueNs, m_qwCycleSendAtNs);
    }
    const uint64_t qwNow = m_oEmu.IepNs(m_dwPruss);
    return qwDueNs > qwNow ? qwDueNs - qwNow : 0;
}

bool CIcssFirmwareModel::HasInbox() const
{
    return !m_pInbox->Empty();
}

void CIcssFirmwareModel::StepTimeTriggered()
{
    const uint32_t dwTts = m_dwDram + kTtsSettings;
    const uint64_t qwNow = m_oEmu.IepNs(m_dwPruss);
    uint64_t qwCycleStart = CycleStart();
    const uint32_t dwPeriod = m_oEmu.LoadAt(dwTts + 8, 4);
    // Catches up on every cycle that has begun since the last turn, one event for each, but keeps
    // only the newest send time. With start 1000, period 500 and now 2100, it raises three events
    // and leaves 2500 as the next start.
    while (qwNow >= qwCycleStart) {
        m_bCycleSendPending = true;
        m_qwCycleSendAtNs = qwCycleStart + m_oEmu.LoadAt(dwTts + 12, 4);
        qwCycleStart += dwPeriod;
        m_oEmu.RaiseEventLocked(m_dwPruss, kTtsCycleStartEvent + m_dwPru);
    }
    // The next start goes back to the settings, where CycleStart() and the driver read it.
    m_oEmu.StoreAt(dwTts, uint32_t(qwCycleStart), 4);
    m_oEmu.StoreAt(dwTts + 4, uint32_t(qwCycleStart >> 32), 4);
    if (m_bCycleSendPending && qwNow >= m_qwCycleSendAtNs) {
        m_bCycleSendPending = false;
        // One frame per cycle; the sent event follows even if the queue had none.
        DrainSendQueue(0, 1);
        m_oEmu.RaiseEventLocked(m_dwPruss, kTtsSentEvent + m_dwPru);
    }
}

void CIcssFirmwareModel::TakeInbox(bool bLink)
{
    // With the link down the frames are still taken out, and dropped, so they do not turn up later
    // when the link returns.
    while (m_pInbox->Take(m_oRxFrame)) {
        if (bLink) {
            PutFrame(0, m_oRxFrame.data(), uint32_t(m_oRxFrame.size()), uint32_t(m_oRxFrame.size()));
        }
    }
}

bool CIcssFirmwareModel::LinkUp() const
{
    // PHYs are numbered through from 1, two per PRUSS: m_dwPruss 1 with PRU 0 gives 3.
    return m_oEmu.Phy(m_dwPruss * 2 + m_dwPru + 1).IsLinkUp(m_oEmu.NowNs());
}

void CIcssFirmwareModel::Step()
{
    const bool bLink = LinkUp();
    if (bLink) {
        if (TimeTriggered()) {
            StepTimeTriggered();
        } else {
            DrainSendQueue(0, UINT32_MAX);
        }
        for (uint32_t dwQueue = 1; dwQueue < kSendQueues; ++dwQueue) {
            DrainSendQueue(dwQueue, UINT32_MAX);
        }
    }
    // Last, so that answers the far end gave during the sends above are received in this same
    // turn.
    TakeInbox(bLink);
}
