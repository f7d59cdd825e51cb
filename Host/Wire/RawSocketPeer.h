/*
 * A cable into a Linux network interface: EtherCAT frames (EtherType 0x88A4)
 * go out through a raw packet socket bound to the interface, and frames of
 * that type arriving on it are delivered to the port from a receive thread.
 * The interface is put into promiscuous mode for the socket, since EtherCAT
 * frames are not addressed to the host. Needs CAP_NET_RAW.
 */
#ifndef RAW_SOCKET_PEER_H
#define RAW_SOCKET_PEER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "WirePeer.h"

class CRawSocketPeer : public IWirePeer
{
public:
    CRawSocketPeer() = default;
    ~CRawSocketPeer() override;
    CRawSocketPeer(const CRawSocketPeer&) = delete;
    CRawSocketPeer& operator=(const CRawSocketPeer&) = delete;

    /* Opens the socket on the interface and starts receiving; false with a
     * reason in Error() when the interface or the socket is not available. */
    bool Open(const std::string& oInterface);
    void Close();
    const std::string& Error() const { return m_oError; }
    bool IsOpen() const { return m_nSocket >= 0; }
    /* the interface the socket was opened on no longer exists (deleted, or
     * another of the same name made since): nothing passes it any more */
    bool IsInterfaceGone() const;
    const std::string& Interface() const { return m_oInterface; }

    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override;
    bool IsLinkUp() const override;

    static const uint16_t kEtherType = 0x88A4;

private:
    void ReceiveLoop();

    int m_nSocket = -1;
    int m_nIfIndex = 0;
    std::string m_oInterface;
    std::string m_oError;
    std::mutex m_oLock;
    Deliver m_fnDeliver;
    std::atomic<bool> m_bRun{false};
    std::thread m_oThread;
};

#endif /* RAW_SOCKET_PEER_H */
