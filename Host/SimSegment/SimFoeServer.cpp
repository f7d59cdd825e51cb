/*
 * Serves file transfers one mailbox message at a time: OnMailboxRequest checks the message and
 * hands it by opcode to a handler, which moves a small state machine on and answers through Send.
 * A read or write request picks the file and resets the packet number, offset and busy count;
 * after that the master's acknowledges drive a read and its data packets drive a write. A packet
 * shorter than the mailbox could carry ends the transfer in either direction. Written data
 * collects in a buffer and reaches the stored file only with that last packet, so a broken-off
 * write leaves the old contents.
 */
#include "SimFoeServer.h"

#include "SimCoeTypes.h"

#include <algorithm>

using namespace SimCoe;

namespace {

const uint8_t kMbxFoe = 0x04;
const size_t kFoeHeader = 6;

} // namespace

SimFoeServer::SimFoeServer(uint16_t wRxMailboxSize, uint16_t wTxMailboxSize)
    : m_wRxMailboxSize(wRxMailboxSize), m_wTxMailboxSize(wTxMailboxSize)
{
}

void SimFoeServer::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    (void)byAlState;
    const size_t len = (nLen >= kMbxHeader) ? Get16(pbyMsg) : 0;
    // The order of these tests matters: nLen - kMbxHeader is computed only once nLen is known to
    // cover both headers, so it can't wrap around.
    if (nLen < kMbxHeader + kFoeHeader || len > nLen - kMbxHeader || len < kFoeHeader) {
        SendMessage(MailboxErrorReply(MbxErrSizeTooShort));
        return;
    }
    if ((pbyMsg[5] & 0x0F) != kMbxFoe) {
        SendMessage(MailboxErrorReply(MbxErrUnsupportedProtocol));
        return;
    }
    const uint8_t* foe = pbyMsg + kMbxHeader;
    const uint32_t dwField = Get32(foe + 2);
    const uint8_t* data = foe + kFoeHeader;
    const size_t nData = len - kFoeHeader;
    switch (foe[0]) {
    case OpRead:
    case OpWrite: OnRequest(foe[0], dwField, std::string(reinterpret_cast<const char*>(data), nData)); break;
    case OpAck: OnAck(dwField); break;
    case OpData: OnData(dwField, data, nData); break;
    case OpError:
        m_aErrorsReceived.push_back(dwField);
        m_eState = State::Idle;
        break;
    default: SendError(ErrIllegal); break;
    }
}

void SimFoeServer::OnRequest(uint8_t byOp, uint32_t dwPassword, const std::string& name)
{
    // A new request drops the transfer in progress, even if the request itself is then refused.
    m_eState = State::Idle;
    if (m_knobs.dwErrorCode != 0) {
        SendError(m_knobs.dwErrorCode, m_knobs.errorText);
        return;
    }
    const auto it = m_files.find(name);
    if (byOp == OpRead && it == m_files.end()) {
        SendError(ErrNotFound, "no such file");
        return;
    }
    // An existing file asks for its password for writing too; a write to an unknown name passes
    // and creates the file later.
    if (it != m_files.end() && it->second.dwPassword != dwPassword) {
        SendError(ErrAccess, "wrong password");
        return;
    }
    m_name = name;
    m_dwPacket = 0;
    m_nOffset = 0;
    m_nSent = 0;
    m_nBusyLeft = m_knobs.nBusy;
    if (byOp == OpWrite) {
        m_eState = State::Writing;
        m_aWrite.clear();
        Send(OpAck, 0);
        return;
    }
    m_eState = State::Reading;
    if (m_nBusyLeft != 0) {
        SendBusy();
        return;
    }
    SendReadPacket();
}

void SimFoeServer::SendBusy()
{
    // Low half: the step now reached, high half: the total. With nBusy = 3 the answers carry
    // 0x00030001, 0x00030002, 0x00030003. Callers check that m_nBusyLeft isn't 0, or the decrement
    // would wrap.
    const uint32_t dwDone = m_knobs.nBusy - m_nBusyLeft + 1;
    m_nBusyLeft--;
    static const char kComment[] = "flashing";
    Send(OpBusy, dwDone | (static_cast<uint32_t>(m_knobs.nBusy) << 16), reinterpret_cast<const uint8_t*>(kComment),
         sizeof(kComment) - 1);
}

void SimFoeServer::SendReadPacket()
{
    const std::vector<uint8_t>& file = m_files[m_name].aData;
    const size_t nFull = (m_wTxMailboxSize > kMbxHeader + kFoeHeader) ? m_wTxMailboxSize - kMbxHeader - kFoeHeader : 0;
    // A file that fills its last packet exactly is followed by an empty one: with nFull = 100, 200
    // bytes go out as 100, 100 and 0, and the 0 tells the master that the file is complete.
    m_nSent = std::min(nFull, file.size() - m_nOffset);
    m_dwPacket++;
    Send(OpData, m_dwPacket, file.data() + m_nOffset, m_nSent, m_dwPacket == m_knobs.dwRepeatPacket);
}

void SimFoeServer::OnAck(uint32_t dwPacket)
{
    if (m_eState != State::Reading) {
        SendError(ErrIllegal);
        return;
    }
    // During a read each acknowledge uses up one busy answer, whatever its number. The count isn't
    // refilled, so busy comes only before the first packet.
    if (m_nBusyLeft != 0) {
        SendBusy();
        return;
    }
    if (m_dwPacket == 0 && dwPacket == 0) {
        SendReadPacket(); /* the acknowledge of a busy before the first packet */
        return;
    }
    if (dwPacket != m_dwPacket) {
        if (dwPacket + 1 != m_dwPacket) { /* the previous one once more is not answered */
            m_eState = State::Idle;
            SendError(ErrPacketNo);
        }
        return;
    }
    const size_t nFull = (m_wTxMailboxSize > kMbxHeader + kFoeHeader) ? m_wTxMailboxSize - kMbxHeader - kFoeHeader : 0;
    if (m_nSent < nFull) {
        m_eState = State::Idle; /* the final packet was taken */
        return;
    }
    m_nOffset += m_nSent;
    SendReadPacket();
}

void SimFoeServer::OnData(uint32_t dwPacket, const uint8_t* pbyData, size_t nLen)
{
    if (m_eState != State::Writing) {
        SendError(ErrIllegal);
        return;
    }
    // Must come before the sequence test, which would refuse a repeat. Number 0 is left out
    // because m_dwPacket starts at 0 with no data taken.
    if (dwPacket == m_dwPacket && dwPacket != 0) {
        Send(OpAck, dwPacket); /* a repeat: acknowledged again, not taken twice */
        return;
    }
    if (dwPacket != m_dwPacket + 1) {
        m_eState = State::Idle;
        SendError(ErrPacketNo);
        return;
    }
    // The data is not kept and m_dwPacket stays, so the master has to send the same packet again:
    // with nBusy = 2, packet 1 is taken the third time it arrives.
    if (m_nBusyLeft != 0) {
        SendBusy();
        return;
    }
    if (m_aWrite.size() + nLen > m_nMaxFileSize) {
        m_eState = State::Idle;
        SendError(ErrDiskFull, "file too large");
        return;
    }
    m_aWrite.insert(m_aWrite.end(), pbyData, pbyData + nLen);
    m_dwPacket = dwPacket;
    m_nBusyLeft = m_knobs.nBusy;
    const size_t nFull = (m_wRxMailboxSize > kMbxHeader + kFoeHeader) ? m_wRxMailboxSize - kMbxHeader - kFoeHeader : 0;
    if (nLen < nFull) {
        m_eState = State::Idle;
        // Only aData is replaced: an existing file keeps its password, a new one gets 0.
        File& f = m_files[m_name];
        f.aData = m_aWrite;
    }
    Send(OpAck, dwPacket, nullptr, 0, dwPacket == m_knobs.dwRepeatPacket);
}

void SimFoeServer::Send(uint8_t byOp, uint32_t dwField, const uint8_t* pbyData, size_t nLen, bool bTwice)
{
    // Compared before bWrongPacketNo changes the number, so the knob names the true packet. By
    // then OnData has taken the packet whose acknowledge is held back.
    if (m_knobs.dwSilentPacket != 0 && dwField == m_knobs.dwSilentPacket && (byOp == OpData || byOp == OpAck))
        return;
    if (m_knobs.bWrongPacketNo && (byOp == OpData || byOp == OpAck))
        dwField++;
    std::vector<uint8_t> msg(kMbxHeader + kFoeHeader, 0);
    // Only the length field lies, the bytes sent stay the same. Below zero it is held at 0: 10
    // data bytes with iLengthLie = -20 give 6 + 10 - 20 = -4, sent as 0.
    const int64_t len = static_cast<int64_t>(kFoeHeader + nLen) + m_knobs.iLengthLie;
    Put16(&msg[0], static_cast<uint16_t>(std::max<int64_t>(0, len)));
    msg[5] = kMbxFoe;
    msg[6] = byOp;
    Put32(&msg[8], dwField);
    if (nLen != 0)
        msg.insert(msg.end(), pbyData, pbyData + nLen);
    if (bTwice)
        SendMessage(msg);
    SendMessage(std::move(msg));
}

void SimFoeServer::SendError(uint32_t dwCode, const std::string& text)
{
    Send(OpError, dwCode, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
