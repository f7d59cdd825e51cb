/*
 * The EoE side of a simulated slave, written from the protocol's public
 * definition: Ethernet frames the master sends in mailbox fragments are
 * reassembled; an ARP request for the slave's IP address and an ICMP echo
 * request to it are answered, every other frame for it (its own address,
 * broadcast or multicast) is kept for the test; the IP
 * parameter request sets the slave's addresses and is answered; and the
 * slave sends frames of its own, cut into fragments of its send mailbox.
 * Knobs make the next frame it sends faulty: a fragment left out, a fragment
 * with a wrong number or offset, a frame longer than its first fragment
 * announces.
 * A mutex guards the slave's own state; sending (SendFrame) posts to the
 * slave's mailbox like PostMailbox, so tests call it while the segment is
 * not running.
 */
#ifndef SIM_EOE_SLAVE_H
#define SIM_EOE_SLAVE_H

#include "SimMailboxHandler.h"

#include <array>
#include <mutex>
#include <vector>

class SimEoeSlave : public SimMailboxHandler
{
public:
    using Mac = std::array<uint8_t, 6>;
    using Ip  = std::array<uint8_t, 4>; /* network order */

    struct Knobs
    {
        int  iLoseFragment    = -1; /* the next frame sent goes without this fragment */
        int  iWrongFragmentNo = -1; /* ... or with this fragment numbered one too high */
        int  iWrongOffset     = -1; /* ... or with this fragment (not the first) one 32-byte block too far on */
        bool bLongerThanAnnounced = false; /* ... or announcing two 32-byte blocks fewer than it has */
    };

    struct Counters
    {
        unsigned nFramesReceived   = 0; /* whole frames reassembled */
        unsigned nFragmentsDropped = 0; /* fragments that did not fit the frame being reassembled */
        unsigned nArpAnswered      = 0;
        unsigned nEchoAnswered     = 0;
        unsigned nIpParamRequests  = 0;
    };

    /* wRxMailboxSize, wTxMailboxSize: the slave's receive (SM0) and send (SM1) mailboxes; the send mailbox
     * sizes the fragments the slave sends */
    SimEoeSlave(uint16_t wRxMailboxSize, uint16_t wTxMailboxSize);

    void OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState) override;

    /* a frame of the slave's own (Ethernet header first), sent at once in fragments */
    void SendFrame(const std::vector<uint8_t>& aFrame);

    Mac MacAddress() const;
    Ip  IpAddress() const;
    void SetIpAddress(const Ip& ip);
    void SetKnobs(const Knobs& k);
    Counters Count() const;
    /* frames the slave received and did not answer, oldest first; taken out */
    std::vector<std::vector<uint8_t>> TakeFrames();

private:
    void OnFragment(const uint8_t* pbyEoe, size_t nLen);
    void OnFrame(const std::vector<uint8_t>& aFrame);
    bool AnswerArp(const std::vector<uint8_t>& aFrame);
    bool AnswerEcho(const std::vector<uint8_t>& aFrame);
    void OnIpParameters(const uint8_t* pbyData, size_t nLen);
    void SendFrameLocked(const std::vector<uint8_t>& aFrame);

    mutable std::mutex m_mutex;
    uint16_t m_wRxMailboxSize;
    uint16_t m_wTxMailboxSize;
    Mac m_mac;
    Ip m_ip{};
    Knobs m_knobs;
    Counters m_count;
    std::vector<std::vector<uint8_t>> m_aKept;
    /* reassembly */
    std::vector<uint8_t> m_aFrame;
    bool m_bCollecting = false;
    unsigned m_nNextFragment = 0;
    unsigned m_nFrameNo = 0;
    size_t m_nAnnounced = 0;
    /* sending */
    unsigned m_nSendFrameNo = 0;
};

#endif /* SIM_EOE_SLAVE_H */
