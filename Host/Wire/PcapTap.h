/*
 * Taps a cable into a pcap capture file: every frame in both directions is
 * written with its time stamp (Ethernet link type), then passed on. The tap
 * sits between the port and the real far end and is itself the port's peer.
 */
#ifndef PCAP_TAP_H
#define PCAP_TAP_H

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "WirePeer.h"

class CPcapTap : public IWirePeer
{
public:
    /* fnNowUs gives the time stamps (µs); by default the wall clock. */
    CPcapTap(IWirePeer& oInner, std::function<uint64_t()> fnNowUs = nullptr);
    ~CPcapTap() override;
    CPcapTap(const CPcapTap&) = delete;
    CPcapTap& operator=(const CPcapTap&) = delete;

    /* Creates the file and writes its header; false (with errno set) on failure. */
    bool Open(const std::string& oPath);
    void Close();

    void Send(const uint8_t* pbyFrame, size_t nSize) override;
    void SetDeliver(Deliver fnDeliver) override;
    bool IsLinkUp() const override { return m_oInner.IsLinkUp(); }

    size_t FramesWritten() const { return m_nFrames; }

private:
    void Write(const uint8_t* pbyFrame, size_t nSize);

    IWirePeer& m_oInner;
    std::function<uint64_t()> m_fnNowUs;
    std::mutex m_oLock;
    std::FILE* m_pFile = nullptr;
    size_t m_nFrames = 0;
};

#endif /* PCAP_TAP_H */
