/*
 * Writes a status block with two clock readings for the same instant into the slave's memory,
 * paced by segment time and not by the number of frames.
 */
#include "SimDcxBridge.h"

#include "SimSlave.h"

#include <vector>

namespace {
const uint16_t kSm0        = 0x0800;
// Two bytes of flags and two 64-bit times: 2 + 8 + 8.
const uint16_t kStatusSize = 18;

void PutLe64(std::vector<uint8_t>& a, size_t nAt, uint64_t qw)
{
    for (size_t i = 0; i < 8; i++)
        a[nAt + i] = static_cast<uint8_t>(qw >> (8 * i));
}
} // namespace

SimDcxBridge::SimDcxBridge(int64_t llExtStartNs, double dDriftPpm)
{
    m_oExt.Reset(0, llExtStartNs, dDriftPpm);
}

void SimDcxBridge::Frame(SimSlave& oSlave, int64_t llNowNs)
{
    /* the inputs exist once the master has set up the sync manager */
    if (oSlave.Reg16(kSm0 + 2) < kStatusSize || bFrozen.load())
        return;
    if (m_bStamped && llNowNs - m_llLastStampNs < kMinStampIntervalNs)
        return;
    // Reached only when a stamp will be written, so a skipped frame neither flips the toggle nor
    // restarts the interval.
    m_bStamped      = true;
    m_llLastStampNs = llNowNs;
    m_bToggle = !m_bToggle;
    std::vector<uint8_t> a(kStatusSize, 0);
    a[0] = static_cast<uint8_t>((m_bToggle ? 1 : 0) | (bNoExtDevice.load() ? 2 : 0));
    PutLe64(a, 2, oSlave.SystemTimeAt(llNowNs));
    PutLe64(a, 10, ExternalAt(llNowNs));
    oSlave.WriteMemory(oSlave.Reg16(kSm0), a);
}
