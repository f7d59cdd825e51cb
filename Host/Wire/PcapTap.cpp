/*
 * Writes the frames passing in either direction to a classic pcap file while handing them on
 * unchanged. Send and the function wrapped by SetDeliver both go through Write, whose lock keeps
 * records from two threads from mixing.
 */
#include "PcapTap.h"

#include <chrono>

namespace {

const uint32_t kSnapLen = 65535;
const uint32_t kLinkTypeEthernet = 1;

void PutLe(std::FILE* pFile, uint32_t dwValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i) {
        std::fputc(int((dwValue >> (8 * i)) & 0xFF), pFile);
    }
}

uint64_t WallClockUs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count());
}

} // namespace

CPcapTap::CPcapTap(IWirePeer& oInner, std::function<uint64_t()> fnNowUs)
    : m_oInner(oInner), m_fnNowUs(fnNowUs ? std::move(fnNowUs) : WallClockUs)
{
}

CPcapTap::~CPcapTap()
{
    // The wrapped function holds this, so the inner peer must let go of it before the tap is gone.
    m_oInner.SetDeliver(nullptr);
    Close();
}

bool CPcapTap::Open(const std::string& oPath)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
    // A failed open leaves m_pFile null, so Write records nothing and frames still pass.
    m_pFile = std::fopen(oPath.c_str(), "wb");
    if (m_pFile == nullptr) {
        return false;
    }
    /* classic pcap header, little-endian, microsecond stamps */
    PutLe(m_pFile, 0xA1B2C3D4u, 4);
    PutLe(m_pFile, 2, 2);
    PutLe(m_pFile, 4, 2);
    PutLe(m_pFile, 0, 4);
    PutLe(m_pFile, 0, 4);
    PutLe(m_pFile, kSnapLen, 4);
    PutLe(m_pFile, kLinkTypeEthernet, 4);
    std::fflush(m_pFile);
    return true;
}

void CPcapTap::Close()
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

void CPcapTap::Write(const uint8_t* pbyFrame, size_t nSize)
{
    std::lock_guard<std::mutex> oGuard(m_oLock);
    if (m_pFile == nullptr) {
        return;
    }
    const uint64_t qwUs = m_fnNowUs();
    // A longer frame is cut to 65535 bytes, while the second size field keeps its full length.
    const uint32_t dwCaptured = nSize > kSnapLen ? kSnapLen : uint32_t(nSize);
    PutLe(m_pFile, uint32_t(qwUs / 1000000), 4);
    PutLe(m_pFile, uint32_t(qwUs % 1000000), 4);
    PutLe(m_pFile, dwCaptured, 4);
    PutLe(m_pFile, uint32_t(nSize), 4);
    std::fwrite(pbyFrame, 1, dwCaptured, m_pFile);
    std::fflush(m_pFile);
    ++m_nFrames;
}

void CPcapTap::Send(const uint8_t* pbyFrame, size_t nSize)
{
    // Recorded first, since an inner peer that echoes delivers the answer within Send, and it
    // would otherwise stand before its request in the file.
    Write(pbyFrame, nSize);
    m_oInner.Send(pbyFrame, nSize);
}

void CPcapTap::SetDeliver(Deliver fnDeliver)
{
    // An empty function is passed on as null; if wrapped, it would be called on the next frame and
    // throw.
    if (!fnDeliver) {
        m_oInner.SetDeliver(nullptr);
        return;
    }
    m_oInner.SetDeliver([this, fnDeliver](const uint8_t* pbyFrame, size_t nSize) {
        Write(pbyFrame, nSize);
        fnDeliver(pbyFrame, nSize);
    });
}
