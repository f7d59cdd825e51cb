/*
 * The frames on one end of a veth pair as a packet socket there sees them,
 * stamped by the kernel when they were handed to the pair: the cyclic frames
 * (those with a logical datagram) that came in from the other end, and those
 * that went out of this one. Times are the wall clock's, in ns.
 */
#ifndef WIRE_CAPTURE_H
#define WIRE_CAPTURE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class CWireCapture
{
public:
    explicit CWireCapture(const std::string& oInterface);
    ~CWireCapture();
    CWireCapture(const CWireCapture&) = delete;
    CWireCapture& operator=(const CWireCapture&) = delete;

    /* false when the socket could not be opened (needs CAP_NET_RAW) */
    bool Ok() const { return m_nSocket >= 0; }
    /* ends the capture; the times are complete after it */
    void Stop();

    std::vector<int64_t> m_aInNs;  /* cyclic frames from the other end */
    std::vector<int64_t> m_aOutNs; /* cyclic frames sent from this end */
    uint32_t             m_dwDropped = 0; /* frames the socket could not keep */

private:
    void Run();

    int               m_nSocket = -1;
    std::atomic<bool> m_bStop{false};
    std::thread       m_oThread;
};

#endif /* WIRE_CAPTURE_H */
