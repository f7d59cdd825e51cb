/*
 * Plays the device end of Ethernet over EtherCAT. Mailbox messages enter through OnMailboxRequest,
 * fragments are joined into one Ethernet frame, and the finished frame is either answered on the
 * spot (ARP request, ping) or kept until TakeFrames collects it. Outgoing frames are cut to fit
 * the transmit mailbox, with optional faults for testing the receiver. One mutex guards addresses,
 * counters, knobs and frames; the handlers behind OnMailboxRequest run with it held, so they must
 * use SendFrameLocked and never the public methods, which lock again.
 */
#include "SimEoeSlave.h"

#include "SimCoeTypes.h"

#include <algorithm>
#include <atomic>

using namespace SimCoe;

namespace {

const uint8_t kMbxEoe = 0x02;
const size_t kEoeHeader = 4;
const uint8_t kTypeFragment = 0, kTypeIpParamReq = 2, kTypeIpParamRes = 3;
const size_t kEthHeader = 14;
const size_t kMinFrame = 60;
const size_t kMaxFrame = 1518;

/* every EoE slave of the process gets an address of its own */
std::atomic<unsigned> g_nNextMac{1};

// Big endian, for the Ethernet, ARP and IP fields; the mailbox and EoE headers go through Get16
// and Put16 instead.
uint16_t Get16Be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void Put16Be(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

/* the Internet checksum of n bytes */
uint16_t Checksum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += Get16Be(p + i);
    // An odd last byte counts as the high half of a word padded with zero.
    if (n & 1)
        sum += static_cast<uint32_t>(p[n - 1] << 8);
    // Folding can carry again, so it repeats: 0x1FFFF becomes 0x10000, then 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

SimEoeSlave::SimEoeSlave(uint16_t wRxMailboxSize, uint16_t wTxMailboxSize)
    : m_wRxMailboxSize(wRxMailboxSize), m_wTxMailboxSize(wTxMailboxSize)
{
    // The leading 0x02 marks a locally administered unicast address; the low 24 bits of the
    // counter fill the rest, so n = 258 ends in 00:01:02.
    const unsigned n = g_nNextMac++;
    m_mac = Mac{0x02, 0x00, 0x5E, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

SimEoeSlave::Mac SimEoeSlave::MacAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mac;
}

SimEoeSlave::Ip SimEoeSlave::IpAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ip;
}

void SimEoeSlave::SetIpAddress(const Ip& ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ip = ip;
}

void SimEoeSlave::SetKnobs(const Knobs& k)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_knobs = k;
}

SimEoeSlave::Counters SimEoeSlave::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::vector<std::vector<uint8_t>> SimEoeSlave::TakeFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::vector<uint8_t>> a;
    a.swap(m_aKept);
    return a;
}

void SimEoeSlave::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    (void)byAlState;
    const size_t len = (nLen >= kMbxHeader) ? Get16(pbyMsg) : 0;
    // The header test comes first so that nLen - kMbxHeader cannot wrap. Bytes behind the
    // announced length are ignored.
    if (nLen < kMbxHeader + kEoeHeader || len > nLen - kMbxHeader || len < kEoeHeader || len > m_wRxMailboxSize) {
        SendMessage(MailboxErrorReply(MbxErrSizeTooShort));
        return;
    }
    if ((pbyMsg[5] & 0x0F) != kMbxEoe) {
        SendMessage(MailboxErrorReply(MbxErrUnsupportedProtocol));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t* eoe = pbyMsg + kMbxHeader;
    switch (eoe[0] & 0x0F) {
    case kTypeFragment: OnFragment(eoe, len); break;
    case kTypeIpParamReq: OnIpParameters(eoe + kEoeHeader, len - kEoeHeader); break;
    default: SendMessage(MailboxErrorReply(MbxErrServiceNotSupported)); break;
    }
}

void SimEoeSlave::OnFragment(const uint8_t* pbyEoe, size_t nLen)
{
    // Bits 0-5 hold the fragment number, bits 6-11 a count of 32-byte blocks, bits 12-15 the frame
    // number: 0x1081 is fragment 1 at block 2 (byte 64) of frame 1.
    const uint16_t w = Get16(pbyEoe + 2);
    const unsigned frag = w & 0x3F, blocks = (w >> 6) & 0x3F, frame = (w >> 12) & 0x0F;
    const bool last = (pbyEoe[1] & 0x01) != 0;
    const uint8_t* data = pbyEoe + kEoeHeader;
    const size_t n = nLen - kEoeHeader;
    if (frag == 0) {
        // A new first fragment gives up an unfinished frame, which counts as one drop.
        if (m_bCollecting)
            m_count.nFragmentsDropped++;
        m_aFrame.clear();
        m_bCollecting = true;
        m_nNextFragment = 0;
        m_nFrameNo = frame;
        // In the first fragment the block field is the size of the whole frame, rounded up; in
        // later ones it is the offset.
        m_nAnnounced = blocks * 32u;
    } else if (!m_bCollecting || frag != m_nNextFragment || frame != m_nFrameNo || blocks * 32u != m_aFrame.size()) {
        // The offset must equal the bytes collected so far, so each fragment but the last has to
        // carry a multiple of 32 bytes. After a mismatch the rest of the frame is dropped, one
        // count per fragment, until a fragment 0 arrives.
        m_count.nFragmentsDropped++;
        m_bCollecting = false;
        return;
    }
    // The field can announce up to 63 * 32 = 2016 bytes, hence the second limit. A frame ending
    // below its announced size is accepted, since that size is rounded up.
    if (m_aFrame.size() + n > std::min(m_nAnnounced, kMaxFrame)) {
        m_count.nFragmentsDropped++;
        m_bCollecting = false;
        return;
    }
    m_aFrame.insert(m_aFrame.end(), data, data + n);
    m_nNextFragment = frag + 1;
    if (!last)
        return;
    m_bCollecting = false;
    m_count.nFramesReceived++;
    OnFrame(m_aFrame);
}

void SimEoeSlave::OnFrame(const std::vector<uint8_t>& aFrame)
{
    if (aFrame.size() < kEthHeader)
        return;
    /* as a network adapter filters: frames to other unicast addresses are not the slave's */
    if ((aFrame[0] & 0x01) == 0 && !std::equal(m_mac.begin(), m_mac.end(), aFrame.begin()))
        return;
    if (AnswerArp(aFrame) || AnswerEcho(aFrame))
        return;
    m_aKept.push_back(aFrame);
}

bool SimEoeSlave::AnswerArp(const std::vector<uint8_t>& f)
{
    const size_t kArp = kEthHeader;
    // The size test precedes the reads inside the ARP packet. Operation 1 is a request, and the
    // target address at offset 24 must be the slave's own.
    if (Get16Be(&f[12]) != 0x0806 || f.size() < kArp + 28 || Get16Be(&f[kArp + 6]) != 1 ||
        !std::equal(m_ip.begin(), m_ip.end(), f.begin() + kArp + 24))
        return false;
    std::vector<uint8_t> r(kMinFrame, 0);
    std::copy(f.begin() + 6, f.begin() + 12, r.begin());           /* to the asker */
    std::copy(m_mac.begin(), m_mac.end(), r.begin() + 6);
    Put16Be(&r[12], 0x0806);
    std::copy(f.begin() + kArp, f.begin() + kArp + 6, r.begin() + kArp); /* hardware and protocol types, lengths */
    Put16Be(&r[kArp + 6], 2);
    std::copy(m_mac.begin(), m_mac.end(), r.begin() + kArp + 8);
    std::copy(m_ip.begin(), m_ip.end(), r.begin() + kArp + 14);
    std::copy(f.begin() + kArp + 8, f.begin() + kArp + 18, r.begin() + kArp + 18); /* the asker's addresses */
    m_count.nArpAnswered++;
    SendFrameLocked(r);
    return true;
}

bool SimEoeSlave::AnswerEcho(const std::vector<uint8_t>& f)
{
    const size_t kIp = kEthHeader;
    if (Get16Be(&f[12]) != 0x0800 || f.size() < kIp + 20)
        return false;
    // The header length is in 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    const size_t ihl = (f[kIp] & 0x0F) * 4u;
    const size_t total = Get16Be(&f[kIp + 2]);
    if ((f[kIp] >> 4) != 4 || ihl < 20 || total < ihl + 8 || kIp + total > f.size() || f[kIp + 9] != 1 ||
        !std::equal(m_ip.begin(), m_ip.end(), f.begin() + kIp + 16) || f[kIp + ihl] != 8)
        return false;
    // Cutting at the IP total length leaves Ethernet padding out of the ICMP checksum; identifier,
    // sequence number and payload return unchanged.
    std::vector<uint8_t> r(f.begin(), f.begin() + static_cast<long>(kIp + total));
    std::copy(f.begin() + 6, f.begin() + 12, r.begin());
    std::copy(m_mac.begin(), m_mac.end(), r.begin() + 6);
    std::copy(f.begin() + kIp + 16, f.begin() + kIp + 20, r.begin() + kIp + 12);
    std::copy(f.begin() + kIp + 12, f.begin() + kIp + 16, r.begin() + kIp + 16);
    r[kIp + 8] = 64;
    // The checksum field must be zero while summing, and the addresses and time to live must
    // already be final.
    Put16Be(&r[kIp + 10], 0);
    Put16Be(&r[kIp + 10], Checksum(&r[kIp], ihl));
    r[kIp + ihl] = 0; /* echo reply */
    Put16Be(&r[kIp + ihl + 2], 0);
    Put16Be(&r[kIp + ihl + 2], Checksum(&r[kIp + ihl], total - ihl));
    if (r.size() < kMinFrame)
        r.resize(kMinFrame, 0);
    m_count.nEchoAnswered++;
    SendFrameLocked(r);
    return true;
}

void SimEoeSlave::OnIpParameters(const uint8_t* pbyData, size_t nLen)
{
    /* flags, then the MAC address and the IP address (a 32-bit number, little endian) when flagged */
    m_count.nIpParamRequests++;
    uint16_t wResult = 0;
    if (nLen < 4) {
        wResult = 0x0001;
    } else {
        const uint32_t flags = Get32(pbyData);
        size_t pos = 4;
        if ((flags & 0x01) && nLen >= pos + 6)
            std::copy(pbyData + pos, pbyData + pos + 6, m_mac.begin());
        // The MAC field takes its six bytes even when not flagged, so the IP address is read at
        // offset 10.
        pos += 6;
        // Bytes 01 00 A8 C0 give 192.168.0.1.
        if ((flags & 0x02) && nLen >= pos + 4)
            m_ip = Ip{pbyData[pos + 3], pbyData[pos + 2], pbyData[pos + 1], pbyData[pos]};
    }
    std::vector<uint8_t> msg(kMbxHeader + kEoeHeader, 0);
    Put16(&msg[0], static_cast<uint16_t>(kEoeHeader));
    msg[5] = kMbxEoe;
    msg[kMbxHeader] = kTypeIpParamRes;
    Put16(&msg[kMbxHeader + 2], wResult);
    SendMessage(std::move(msg));
}

void SimEoeSlave::SendFrame(const std::vector<uint8_t>& aFrame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SendFrameLocked(aFrame);
}

void SimEoeSlave::SendFrameLocked(const std::vector<uint8_t>& aFrame)
{
    // Rounded down to whole blocks because offsets are sent in blocks: 118 bytes of room give
    // fragments of 96. The mailbox must have room for at least 32 data bytes.
    const size_t maxFrag = ((m_wTxMailboxSize - kMbxHeader - kEoeHeader) / 32u) * 32u;
    // Knobs work once, on whichever frame goes out next, be it an ARP or echo reply.
    const Knobs k = m_knobs;
    m_knobs = Knobs();
    m_nSendFrameNo = (m_nSendFrameNo + 1) & 0x0F;
    size_t blocks = (aFrame.size() + 31) / 32;
    // Announces two blocks too few: 100 bytes need 4 blocks but 2 are announced, so the data
    // overruns 64 bytes.
    if (k.bLongerThanAnnounced)
        blocks = (blocks > 2) ? blocks - 2 : 0;
    unsigned frag = 0;
    // The test for offset 0 lets an empty frame go out as a single fragment.
    for (size_t off = 0; off < aFrame.size() || off == 0; frag++) {
        const size_t n = std::min(maxFrag, aFrame.size() - off);
        const bool last = off + n >= aFrame.size();
        // A lost fragment still advances number and offset, so the receiver sees a gap.
        if (static_cast<int>(frag) != k.iLoseFragment) {
            const unsigned number = frag + (static_cast<int>(frag) == k.iWrongFragmentNo ? 1u : 0u);
            std::vector<uint8_t> msg(kMbxHeader + kEoeHeader + n, 0);
            Put16(&msg[0], static_cast<uint16_t>(kEoeHeader + n));
            msg[5] = kMbxEoe;
            msg[kMbxHeader] = kTypeFragment;
            msg[kMbxHeader + 1] = last ? 0x01 : 0x00;
            // A 200-byte frame in fragments of 96 carries 7 (its size), then offsets 3 and 6.
            const size_t field = (frag == 0) ? blocks : off / 32 + (static_cast<int>(frag) == k.iWrongOffset ? 1u : 0u);
            Put16(&msg[kMbxHeader + 2], static_cast<uint16_t>((number & 0x3F) | ((field & 0x3F) << 6) |
                                                              ((m_nSendFrameNo & 0x0F) << 12)));
            std::copy(aFrame.begin() + static_cast<long>(off), aFrame.begin() + static_cast<long>(off + n),
                      msg.begin() + kMbxHeader + kEoeHeader);
            SendMessage(std::move(msg));
        }
        off += n;
        if (n == 0)
            break;
    }
}
