/*
 * Records the kernel's time stamps of cyclic EtherCAT frames on one interface, using a thread of
 * its own. The constructor opens and binds a packet socket, then starts Run(), which sorts the
 * stamps by direction into two vectors. Those vectors have no lock, so read them only after Stop()
 * has joined the thread. A failed setup leaves neither socket nor thread.
 */
#include "WireCapture.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr uint16_t kEtherCat      = 0x88A4;
constexpr size_t   kEthHeader     = 14;
constexpr size_t   kEcatHeader    = 2;
constexpr size_t   kDgHeader      = 10;
constexpr size_t   kWkc           = 2;
constexpr uint8_t  kFirstLogical  = 10; /* LRD, LWR, LRW */
constexpr uint8_t  kLastLogical   = 12;
constexpr uint16_t kLenMask       = 0x07FF;
constexpr uint16_t kMoreFollows   = 0x8000;

/* an EtherCAT frame with a logical datagram: the process data, sent once per cycle */
bool IsCyclic(const uint8_t* pby, size_t nLen)
{
    if (nLen < kEthHeader || uint16_t((pby[12] << 8) | pby[13]) != kEtherCat) {
        return false;
    }
    // The bound keeps a whole datagram header inside the received bytes, so a cut-off frame ends
    // the walk instead of reading past it.
    for (size_t n = kEthHeader + kEcatHeader; n + kDgHeader <= nLen;) {
        if (pby[n] >= kFirstLogical && pby[n] <= kLastLogical) {
            return true;
        }
        const uint16_t wLen = uint16_t(pby[n + 6] | (pby[n + 7] << 8));
        if ((wLen & kMoreFollows) == 0) {
            return false;
        }
        // The next datagram follows header, data and working counter: one at 16 with 4 data bytes
        // puts it at 16 + 10 + 4 + 2 = 32.
        n += kDgHeader + (wLen & kLenMask) + kWkc;
    }
    return false;
}

} // namespace

CWireCapture::CWireCapture(const std::string& oInterface)
{
    const unsigned nIndex = if_nametoindex(oInterface.c_str());
    /* every protocol: only that way does the socket see the frames sent from this end too */
    m_nSocket = nIndex == 0 ? -1 : socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (m_nSocket < 0) {
        return;
    }
    const int nBuffer = 32 << 20;
    const int nOn     = 1;
    // A receive gives up after 100 ms, so Run() gets to check m_bStop on a silent wire and the
    // join in Stop() can end.
    const timeval oPoll{0, 100000};
    sockaddr_ll oAddr{};
    oAddr.sll_family   = AF_PACKET;
    oAddr.sll_protocol = htons(ETH_P_ALL);
    oAddr.sll_ifindex  = int(nIndex);
    // SO_RCVBUFFORCE may exceed the system's buffer limit and needs CAP_NET_ADMIN; if any of these
    // calls is refused, Ok() is false.
    if (setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUFFORCE, &nBuffer, sizeof nBuffer) != 0 ||
        setsockopt(m_nSocket, SOL_SOCKET, SO_TIMESTAMPNS, &nOn, sizeof nOn) != 0 ||
        setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &oPoll, sizeof oPoll) != 0 ||
        bind(m_nSocket, reinterpret_cast<sockaddr*>(&oAddr), sizeof oAddr) != 0) {
        close(m_nSocket);
        m_nSocket = -1;
        return;
    }
    m_oThread = std::thread([this] { Run(); });
}

CWireCapture::~CWireCapture()
{
    Stop();
}

void CWireCapture::Stop()
{
    if (m_oThread.joinable()) {
        m_bStop = true;
        m_oThread.join();
        // The drop count belongs to the socket, so it is read before the close. A second Stop(),
        // as from the destructor, finds nothing to join and keeps the count.
        tpacket_stats oStats{};
        socklen_t     nSize = sizeof oStats;
        if (getsockopt(m_nSocket, SOL_PACKET, PACKET_STATISTICS, &oStats, &nSize) == 0) {
            m_dwDropped = oStats.tp_drops;
        }
    }
    if (m_nSocket >= 0) {
        close(m_nSocket);
        m_nSocket = -1;
    }
}

void CWireCapture::Run()
{
    /* a reader that falls behind on a busy machine loses frames from the socket's buffer */
    sched_param oParam{};
    oParam.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &oParam);
    uint8_t aFrame[2048];
    char    aControl[256];
    while (!m_bStop) {
        // Rebuilt each round because recvmsg overwrites the name and control lengths with what it
        // delivered.
        sockaddr_ll oFrom{};
        iovec       oData{aFrame, sizeof aFrame};
        msghdr      oMsg{};
        oMsg.msg_name       = &oFrom;
        oMsg.msg_namelen    = sizeof oFrom;
        oMsg.msg_iov        = &oData;
        oMsg.msg_iovlen     = 1;
        oMsg.msg_control    = aControl;
        oMsg.msg_controllen = sizeof aControl;
        const ssize_t nLen  = recvmsg(m_nSocket, &oMsg, 0);
        // A timeout also lands here, as -1, and leads back to the m_bStop check.
        if (nLen <= 0 || !IsCyclic(aFrame, size_t(nLen))) {
            continue;
        }
        for (cmsghdr* p = CMSG_FIRSTHDR(&oMsg); p != nullptr; p = CMSG_NXTHDR(&oMsg, p)) {
            if (p->cmsg_level == SOL_SOCKET && p->cmsg_type == SCM_TIMESTAMPNS) {
                timespec oStamp{};
                std::memcpy(&oStamp, CMSG_DATA(p), sizeof oStamp);
                const int64_t llNs = int64_t(oStamp.tv_sec) * 1000000000 + oStamp.tv_nsec;
                (oFrom.sll_pkttype == PACKET_OUTGOING ? m_aOutNs : m_aInNs).push_back(llNs);
            }
        }
    }
}
