/*
 * Serves AoE requests from byte areas held in memory. OnMailboxRequest checks the framing, records
 * the request and has Serve run the command on the area that Access finds; Answer then builds the
 * reply out of the request's own header. Broken framing is answered with a mailbox error, a failed
 * command with an ordinary AoE answer that carries the result. The knobs act at different points
 * of this path, which decides whether a command still takes effect.
 */
#include "SimAoeServer.h"

#include "SimCoeTypes.h"

#include <algorithm>
#include <cstring>

using namespace SimCoe;

namespace {

const uint8_t kMbxAoe = 0x01;
const size_t kAoeHeader = 32;
const uint16_t kFlagsResponse = 0x0005; /* a response to an ADS command */

} // namespace

SimAoeServer::SimAoeServer()
{
    /* a PLC runtime on port 851 with its memory and a small parameter group */
    m_ports.insert(851);
    // Groups come into being here or through Group(); a request for an unknown one does not create
    // it, because Access only looks it up.
    m_groups[0x4020].assign(4096, 0);
    m_groups[0xF020].assign(4, 0);
}

void SimAoeServer::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    (void)byAlState;
    const size_t len = (nLen >= kMbxHeader) ? Get16(pbyMsg) : 0;
    // The stated length must fit into what arrived and hold at least the AoE header. Later steps
    // go by this length, so bytes received beyond it are ignored.
    if (nLen < kMbxHeader + kAoeHeader || len > nLen - kMbxHeader || len < kAoeHeader) {
        SendMessage(MailboxErrorReply(MbxErrSizeTooShort));
        return;
    }
    // Only the low four bits of this byte are compared as the protocol type.
    if ((pbyMsg[5] & 0x0F) != kMbxAoe) {
        SendMessage(MailboxErrorReply(MbxErrUnsupportedProtocol));
        return;
    }
    const uint8_t* aoe = pbyMsg + kMbxHeader;
    Request r;
    std::copy(aoe, aoe + 6, r.oTarget.begin());
    r.wTargetPort = Get16(aoe + 6);
    std::copy(aoe + 8, aoe + 14, r.oSender.begin());
    r.wSenderPort = Get16(aoe + 14);
    r.wCmdId = Get16(aoe + 16);
    r.dwInvokeId = Get32(aoe + 28);
    // Recorded before the port and the knobs are looked at, so refused and unanswered requests
    // appear in the list too.
    m_aRequests.push_back(r);
    /* the command header and data: as far as the header's size and the message go */
    const size_t nCmd = std::min<size_t>(Get32(aoe + 20), len - kAoeHeader);
    std::vector<uint8_t> aRead;
    if (m_ports.count(r.wTargetPort) == 0) {
        Answer(aoe, ErrTargetPortNotFound, {});
        return;
    }
    // A forced header error returns before Serve, so the command changes nothing.
    if (m_knobs.dwErrorCode != 0) {
        Answer(aoe, m_knobs.dwErrorCode, {});
        return;
    }
    uint32_t dwResult = Serve(r.wCmdId, aoe + kAoeHeader, nCmd, aRead);
    // A forced result replaces the real one only after the command has run: a write reported as
    // failed has still changed the area.
    if (m_knobs.dwResult != 0)
        dwResult = m_knobs.dwResult;
    std::vector<uint8_t> body(4, 0);
    Put32(&body[0], dwResult);
    // Both reading commands answer with result, length and data, the others with the result alone.
    // After an error the length is 0 and no data follows, unless the knob alters the length.
    if (r.wCmdId == CmdRead || r.wCmdId == CmdReadWrite) {
        if (dwResult != 0)
            aRead.clear();
        uint8_t n[4];
        // Only the stated length is altered, not the data: 4 bytes with a knob of 10 are announced
        // as 14.
        Put32(n, static_cast<uint32_t>(static_cast<int64_t>(aRead.size()) + m_knobs.iReadLengthLie));
        body.insert(body.end(), n, n + 4);
        body.insert(body.end(), aRead.begin(), aRead.end());
    }
    Answer(aoe, 0, body);
}

uint32_t SimAoeServer::Access(uint32_t dwGroup, uint32_t dwOffset, size_t nLen, std::vector<uint8_t>** ppArea)
{
    const auto it = m_groups.find(dwGroup);
    if (it == m_groups.end())
        return ErrInvalidGroup;
    // An offset equal to the size passes, and the subtraction below relies on this check not to
    // wrap. In an area of 4 bytes, offset 4 with length 0 is accepted, offset 2 with length 3 is a
    // bad size and offset 5 a bad offset.
    if (dwOffset > it->second.size())
        return ErrInvalidOffset;
    if (nLen > it->second.size() - dwOffset)
        return ErrInvalidSize;
    *ppArea = &it->second;
    return 0;
}

uint32_t SimAoeServer::Serve(uint16_t wCmdId, const uint8_t* pbyCmd, size_t nCmd, std::vector<uint8_t>& aRead)
{
    std::vector<uint8_t>* pArea = nullptr;
    switch (wCmdId) {
    case CmdRead: {
        if (nCmd < 12)
            return ErrInvalidSize;
        const uint32_t dwOffset = Get32(pbyCmd + 4), dwLen = Get32(pbyCmd + 8);
        const uint32_t dwRes = Access(Get32(pbyCmd), dwOffset, dwLen, &pArea);
        if (dwRes == 0)
            aRead.assign(pArea->begin() + dwOffset, pArea->begin() + dwOffset + dwLen);
        return dwRes;
    }
    case CmdWrite:
    case CmdReadWrite: {
        // Write sends group, offset and length; read-write puts the read length before the write
        // length. The write length is thus the last header field in both, at nHdr - 4.
        const size_t nHdr = (wCmdId == CmdWrite) ? 12 : 16;
        if (nCmd < nHdr)
            return ErrInvalidSize;
        const uint32_t dwOffset = Get32(pbyCmd + 4);
        const uint32_t dwWrite = Get32(pbyCmd + nHdr - 4);
        if (dwWrite > nCmd - nHdr)
            return ErrInvalidSize;
        const uint32_t dwRead = (wCmdId == CmdReadWrite) ? Get32(pbyCmd + 8) : 0;
        // Both directions start at the same offset, so checking the longer one covers both, and
        // nothing is written if either does not fit.
        const uint32_t dwRes = Access(Get32(pbyCmd), dwOffset, std::max(dwWrite, dwRead), &pArea);
        if (dwRes != 0)
            return dwRes;
        // Writing comes first, so the answer shows the new data: with 2 bytes written and 4 read,
        // the last 2 are what the area held before.
        std::copy(pbyCmd + nHdr, pbyCmd + nHdr + dwWrite, pArea->begin() + dwOffset);
        aRead.assign(pArea->begin() + dwOffset, pArea->begin() + dwOffset + dwRead);
        return 0;
    }
    case CmdWriteControl:
        if (nCmd < 8)
            return ErrInvalidSize;
        m_wAoeState = Get16(pbyCmd);
        m_wDeviceState = Get16(pbyCmd + 2);
        return 0;
    default: return ErrServiceNotSupported;
    }
}

void SimAoeServer::Answer(const uint8_t* pbyReqAoe, uint32_t dwError, const std::vector<uint8_t>& aBody)
{
    // Counts down for AoE answers only; mailbox error replies don't pass here. The command has
    // already run when its answer is dropped.
    if (m_knobs.nSilent != 0) {
        m_knobs.nSilent--;
        return;
    }
    std::vector<uint8_t> msg(kMbxHeader + kAoeHeader, 0);
    uint8_t* aoe = &msg[kMbxHeader];
    /* back to the sender, from the target */
    std::copy(pbyReqAoe + 8, pbyReqAoe + 16, aoe);
    // Net id and port together take 8 bytes, so each address is moved as one block.
    std::copy(pbyReqAoe, pbyReqAoe + 8, aoe + 8);
    if (m_knobs.bWrongNetId)
        aoe[8] ^= 0x01;
    if (m_knobs.bWrongPort)
        Put16(aoe + 14, static_cast<uint16_t>(Get16(aoe + 14) + 1));
    Put16(aoe + 16, m_knobs.bFragment ? static_cast<uint16_t>(CmdFragment) : Get16(pbyReqAoe + 16));
    Put16(aoe + 18, kFlagsResponse);
    Put32(aoe + 20, static_cast<uint32_t>(aBody.size()));
    Put32(aoe + 24, dwError);
    Put32(aoe + 28, Get32(pbyReqAoe + 28) + (m_knobs.bWrongInvokeId ? 1 : 0));
    msg.insert(msg.end(), aBody.begin(), aBody.end());
    // Signed arithmetic lets the knob shorten the length too, down to 0: 40 bytes with a knob of
    // -50 give 0, while the message still carries the whole body.
    const int64_t len = static_cast<int64_t>(kAoeHeader + aBody.size()) + m_knobs.iLengthLie;
    Put16(&msg[0], static_cast<uint16_t>(std::max<int64_t>(0, len)));
    msg[5] = kMbxAoe;
    SendMessage(std::move(msg));
}
