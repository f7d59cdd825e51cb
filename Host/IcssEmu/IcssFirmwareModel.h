/*
 * What the PRU Ethernet firmware of one port does, as far as the driver can
 * see it: it drains the send queues onto the cable (queue 0 first) while the
 * link is up, fills receive queue 0 from the cable (counting what does not
 * fit), and in time-triggered mode starts a cycle each period, raising the
 * cycle-start and send events in the interrupt controller. It reads the queue
 * layout from the contexts the driver wrote, as the firmware would. Step() is
 * one lockstep turn; frames from the cable wait in an inbox until then, unless
 * it takes them on delivery (the host run): a frame that a live cable (a
 * network interface) delivers from its own thread then goes into the receive
 * queue at once, as the PRU would take it off the wire. Its banks are
 * resolved once, at construction.
 */
#ifndef ICSS_FIRMWARE_MODEL_H
#define ICSS_FIRMWARE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CIcssEmu;
class IWirePeer;

class CIcssFirmwareModel
{
public:
    CIcssFirmwareModel(CIcssEmu& oEmu, uint32_t dwPruss, uint32_t dwPru);

    CIcssFirmwareModel(const CIcssFirmwareModel&) = delete;
    CIcssFirmwareModel& operator=(const CIcssFirmwareModel&) = delete;
    ~CIcssFirmwareModel();

    /* Connects the port's cable; nullptr leaves it unplugged. */
    void Plug(IWirePeer* pPeer);
    /* Whether a frame delivered outside a send of this port goes into the
     * receive queue at once (it takes the emulator's lock: not to be called
     * with it held) or waits for the next Step(). A frame the far end answers
     * during a send waits for the end of that Step() either way. */
    void SetTakeOnDelivery(bool bOn);
    IWirePeer* Peer() const { return m_pPeer; }

    /* Both run under the emulator's lock. */
    void OnStart();
    /* One turn of the firmware. */
    void Step();
    /* Whether this write ends the driver's update of one of the send queues
     * (its busy byte back to 0): the moment the PRU may take the frame. */
    bool CommitsSend(uint32_t dwAddr, uint32_t dwValue, uint32_t dwBytes) const;
    /* Whether this write reaches the time-triggered settings. */
    bool SetsTimeTrigger(uint32_t dwAddr, uint32_t dwBytes) const;
    /* Emulated nanoseconds until a turn that time alone makes due (the next
     * time-triggered cycle start or send; 0 when due now), UINT64_MAX when
     * none is, as with the link down or not time-triggered. */
    uint64_t NsToTimedTurn();
    /* A frame from the cable waits for the next turn. */
    bool HasInbox() const;

    /* Puts a frame into receive queue dwQueue as the firmware would; the
     * descriptor gets dwDescLen, which also sets the blocks taken (a test can
     * claim a length the frame does not have; length 0 takes one block). False when the ring has no room (counted as an overflow). */
    bool PutRxFrame(uint32_t dwQueue, const uint8_t* pbyFrame, uint32_t dwLen, uint32_t dwDescLen);

    uint32_t RxOverflows() const { return m_dwRxOverflows; }
    uint32_t TxFrames() const { return m_dwTxFrames; }
    uint32_t RxFrames() const { return m_dwRxFrames; }

private:
    struct Ring
    {
        uint32_t dwBdArea;  /* absolute address of the area holding the table */
        uint32_t dwQueueDesc; /* absolute address of the queue descriptor */
        uint32_t dwBdTable; /* offsets within the area */
        uint32_t dwBdEnd;
        uint32_t dwBlocks;  /* absolute address of the first block */
    };

    Ring SendRing(uint32_t dwQueue) const;
    Ring ReceiveRing(uint32_t dwQueue) const;
    void CopyRing(const Ring& r, uint32_t dwBd, uint8_t* pbyOut, const uint8_t* pbyIn, uint32_t dwLen) const;
    uint32_t Advance(const Ring& r, uint32_t dwBd, uint32_t dwLen) const;
    void DrainSendQueue(uint32_t dwQueue, uint32_t dwMaxFrames);
    bool PutFrame(uint32_t dwQueue, const uint8_t* pbyFrame, uint32_t dwLen, uint32_t dwDescLen);
    bool TimeTriggered() const;
    uint64_t CycleStart() const; /* in IEP nanoseconds */
    void StepTimeTriggered();
    void TakeInbox(bool bLink);
    bool LinkUp() const;
    /* a frame from the cable's own thread, into the receive queue */
    void TakeDelivered(const uint8_t* pbyFrame, size_t nSize);

    CIcssEmu& m_oEmu;
    uint32_t m_dwPruss;
    uint32_t m_dwPru;
    uint32_t m_dwDram;  /* bank bases */
    uint32_t m_dwShrd;
    uint32_t m_dwOcmc;
    IWirePeer* m_pPeer = nullptr;
    /* Shared with the peer's delivery function, so a peer that outlives the
     * emulator delivers into a harmless orphan instead of freed memory. A ring
     * of frame buffers that keep their size, so that a steady exchange
     * allocates nothing. */
    struct Inbox
    {
        /* what the cable delivers: taken at once by the live model, else put */
        void Deliver(const uint8_t* pbyFrame, size_t nSize);
        void Put(const uint8_t* pbyFrame, size_t nSize);
        /* swaps the oldest frame into oFrame, whose old buffer takes its slot */
        bool Take(std::vector<uint8_t>& oFrame);
        void Clear();
        bool Empty();

        std::mutex oLock;
        std::vector<std::vector<uint8_t>> oSlots;
        size_t nHead = 0;
        size_t nCount = 0;
        /* taken before the emulator's lock, never while holding it */
        std::mutex oLiveLock;
        CIcssFirmwareModel* pLive = nullptr;
    };
    std::shared_ptr<Inbox> m_pInbox = std::make_shared<Inbox>();
    std::vector<uint8_t> m_oTxFrame; /* the frame on its way to the cable */
    std::vector<uint8_t> m_oRxFrame; /* the frame on its way into receive queue 0 */
    bool m_bCycleSendPending = false;
    uint64_t m_qwCycleSendAtNs = 0;
    uint32_t m_dwRxOverflows = 0;
    uint32_t m_dwTxFrames = 0;
    uint32_t m_dwRxFrames = 0;
};

#endif /* ICSS_FIRMWARE_MODEL_H */
