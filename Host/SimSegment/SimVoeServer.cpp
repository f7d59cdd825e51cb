/*
 * Records each VoE message it is given, then sends those from the master back as an echo unless
 * the knob forbids it; Send frames messages of the slave's own.
 */
#include "SimVoeServer.h"

#include "SimCoeTypes.h"

#include <algorithm>

using namespace SimCoe;

namespace {

const uint8_t kMbxVoe = 0x0F;
const uint16_t kRawAddress = 0xF7E3;

} // namespace

void SimVoeServer::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    (void)byAlState;
    // The shorter of the length field and the bytes received: a field of 20 with 12 bytes there
    // gives 12.
    const size_t len = std::min<size_t>(Get16(pbyMsg), nLen - kMbxHeader);
    const uint16_t wAddress = Get16(pbyMsg + 2);
    m_aReceived.push_back(Received{wAddress, std::vector<uint8_t>(pbyMsg + kMbxHeader, pbyMsg + kMbxHeader + len)});
    const bool bFromMaster = wAddress == 0 || wAddress == kRawAddress;
    if (!bFromMaster || m_knobs.bNoEcho)
        return;
    // Copies the header too, so the address returns as it came; bytes past len are left out.
    std::vector<uint8_t> aEcho(pbyMsg, pbyMsg + kMbxHeader + len);
    Put16(aEcho.data(), static_cast<uint16_t>(len + m_knobs.iLengthLie));
    aEcho[5] = kMbxVoe;
    SendMessage(std::move(aEcho));
}

void SimVoeServer::Send(const std::vector<uint8_t>& aData, uint16_t wAddress)
{
    std::vector<uint8_t> aMsg(kMbxHeader, 0);
    Put16(aMsg.data(), static_cast<uint16_t>(aData.size()));
    Put16(aMsg.data() + 2, wAddress);
    aMsg[5] = kMbxVoe;
    aMsg.insert(aMsg.end(), aData.begin(), aData.end());
    SendMessage(std::move(aMsg));
}
