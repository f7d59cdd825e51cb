/*
 * Moves Ethernet frames between its user and one Linux interface through an AF_PACKET socket.
 * Open() sets up the socket completely before it starts the receive thread, which polls, reads a
 * frame and passes it to the delivery function; Send() writes to the same socket on the caller's
 * thread. The mutex guards just the delivery function, and an atomic flag tells the thread to end.
 * Open() and the destructor both go through Close().
 */
#include "RawSocketPeer.h"

#include "HostPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

CRawSocketPeer::~CRawSocketPeer()
{
    Close();
}

bool CRawSocketPeer::Open(const std::string& oInterface)
{
    Close();
    m_oInterface = oInterface;
    // The index is kept because IsInterfaceGone() compares it later: an interface made anew under
    // the same name gets another index.
    m_nIfIndex = int(if_nametoindex(oInterface.c_str()));
    if (m_nIfIndex == 0) {
        m_oError = "no interface " + oInterface;
        return false;
    }
    m_nSocket = socket(AF_PACKET, SOCK_RAW, htons(kEtherType));
    if (m_nSocket < 0) {
        m_oError = std::string("raw socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_ll oAddr{};
    oAddr.sll_family = AF_PACKET;
    oAddr.sll_protocol = htons(kEtherType);
    oAddr.sll_ifindex = m_nIfIndex;
    // Promiscuous mode is requested as a membership of this socket, so the kernel withdraws it
    // when the socket closes.
    packet_mreq oPromisc{};
    oPromisc.mr_ifindex = m_nIfIndex;
    oPromisc.mr_type = PACKET_MR_PROMISC;
    if (bind(m_nSocket, reinterpret_cast<sockaddr*>(&oAddr), sizeof(oAddr)) != 0
        || setsockopt(m_nSocket, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &oPromisc, sizeof(oPromisc)) != 0) {
        m_oError = std::string("bind to ") + oInterface + ": " + std::strerror(errno);
        close(m_nSocket);
        m_nSocket = -1;
        return false;
    }
    m_bRun = true;
    m_oThread = std::thread(&CRawSocketPeer::ReceiveLoop, this);
    return true;
}

void CRawSocketPeer::Close()
{
    // The order matters: the loop sees the flag within one 20 ms poll, and the descriptor is
    // closed after the join, so the thread cannot poll a number already reused.
    m_bRun = false;
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
    if (m_nSocket >= 0) {
        close(m_nSocket);
        m_nSocket = -1;
    }
}

void CRawSocketPeer::Send(const uint8_t* pbyFrame, size_t nSize)
{
    if (m_nSocket >= 0) {
        /* a frame the interface refuses is lost, as on a cable */
        (void)send(m_nSocket, pbyFrame, nSize, 0);
    }
}

void CRawSocketPeer::SetDeliver(Deliver fnDeliver)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    m_fnDeliver = std::move(fnDeliver);
}

bool CRawSocketPeer::IsLinkUp() const
{
    if (m_nSocket < 0) {
        return false;
    }
    ifreq oReq{};
    std::strncpy(oReq.ifr_name, m_oInterface.c_str(), IFNAMSIZ - 1);
    if (ioctl(m_nSocket, SIOCGIFFLAGS, &oReq) != 0) {
        return false;
    }
    return (oReq.ifr_flags & IFF_UP) != 0 && (oReq.ifr_flags & IFF_RUNNING) != 0;
}

bool CRawSocketPeer::IsInterfaceGone() const
{
    return m_nSocket >= 0 && if_nametoindex(m_oInterface.c_str()) != unsigned(m_nIfIndex);
}

void CRawSocketPeer::ReceiveLoop()
{
    /* this thread is the port's receiving hardware: a frame must not wait behind the machine's other work */
    HostUseHardwarePriority();
    uint8_t abyFrame[2048];
    while (m_bRun) {
        pollfd oPoll{m_nSocket, POLLIN, 0};
        if (poll(&oPoll, 1, 20) <= 0) {
            continue;
        }
        sockaddr_ll oFrom{};
        socklen_t nFromLen = sizeof(oFrom);
        const ssize_t nLen = recvfrom(m_nSocket, abyFrame, sizeof(abyFrame), 0, reinterpret_cast<sockaddr*>(&oFrom), &nFromLen);
        if (nLen <= 0 || oFrom.sll_pkttype == PACKET_OUTGOING) {
            continue; /* our own frames come back on the socket: not from the cable */
        }
        // The function is copied under the lock but called without it, so a delivery may itself
        // call SetDeliver() without deadlock.
        Deliver fnDeliver;
        {
            std::lock_guard<std::mutex> oGuard(m_oLock);
            fnDeliver = m_fnDeliver;
        }
        if (fnDeliver) {
            fnDeliver(abyFrame, size_t(nLen));
        }
    }
}
