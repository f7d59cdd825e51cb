/*
 * Answers a master's SoE requests from a map of IDNs keyed by drive number and IDN, with replies
 * that the knobs can spoil. A request is checked and recorded, then goes by its op code to a read,
 * which gathers the asked elements and cuts them into fragments, or to a write, which collects
 * fragments until the closing message. The write state lives between calls, so the fragments of
 * one write must arrive in order. SoE messages leave through Send, where silence, wrong numbers
 * and lying lengths are put in; mailbox errors go round it.
 */
#include "SimSoeServer.h"

#include "SimCoeTypes.h"

#include <algorithm>

using namespace SimCoe;

namespace {

const uint8_t kMbxSoe = 0x05;
const size_t kSoeHeader = 4;
const uint8_t kOpMask = 0x07;

/* a list element (name, unit): its length, its maximum length, then its characters */
void PutList(std::vector<uint8_t>& out, const std::string& text)
{
    uint8_t len[4];
    Put16(len, static_cast<uint16_t>(text.size()));
    Put16(len + 2, static_cast<uint16_t>(text.size()));
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), text.begin(), text.end());
}

/* little-endian numbers of up to 8 bytes */
uint64_t Number(const std::vector<uint8_t>& a)
{
    uint64_t q = 0;
    // Goes from the highest byte down, so {0xE8, 0x03} gives 3, then 3 * 256 + 232 = 1000. No
    // bytes give 0, and those past the eighth are ignored.
    for (size_t i = std::min<size_t>(a.size(), 8); i-- > 0;)
        q = (q << 8) | a[i];
    return q;
}

} // namespace

SimSoeServer::SimSoeServer(uint16_t wRxMailboxSize, uint16_t wTxMailboxSize)
    : m_wRxMailboxSize(wRxMailboxSize), m_wTxMailboxSize(wTxMailboxSize)
{
    /* drive 0 as a servo drive has it: its cycle time with unit and limits, the operation mode, a procedure
     * command, the list of all its IDNs (long enough to need fragments) and a configuration block */
    Idn& cycle = At(0, 1);
    // Numbers are stored low byte first: 1000 us, allowed from 125 to 65000.
    cycle = Idn{{0xE8, 0x03}, 0x00020001, "NC cycle time (TNcyc)", "us", {0x7D, 0x00}, {0xE8, 0xFD}, false};
    At(0, 32) = Idn{{0x02, 0x00}, 0x00020000, "Primary operation mode", "", {}, {}, false};
    At(0, 99) = Idn{{0x00, 0x00}, 0x00020000, "Reset class 1 diagnostic", "", {}, {}, false};
    const uint16_t wCount = 200;
    // The first four bytes are room for the two lengths, which count only the IDNs: 200 of 2 bytes
    // make 400, and the whole value is 404 bytes long.
    std::vector<uint8_t> list(4, 0);
    Put16(&list[0], static_cast<uint16_t>(2 * wCount));
    Put16(&list[2], static_cast<uint16_t>(2 * wCount));
    for (uint16_t i = 1; i <= wCount; i++) {
        list.push_back(static_cast<uint8_t>(i));
        list.push_back(static_cast<uint8_t>(i >> 8));
    }
    At(0, 17) = Idn{list, 0x00050000, "IDN-list of all operation data", "", {}, {}, true};
    At(0, 0x8064) = Idn{{}, 0x00000000, "Configuration block", "", {}, {}, false};
}

void SimSoeServer::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    (void)byAlState;
    const size_t len = (nLen >= kMbxHeader) ? Get16(pbyMsg) : 0;
    // The first test keeps the subtraction in the second from wrapping below zero. The last
    // demands that the length field itself covers the SoE header.
    if (nLen < kMbxHeader + kSoeHeader || len > nLen - kMbxHeader || len < kSoeHeader) {
        SendMessage(MailboxErrorReply(MbxErrSizeTooShort));
        return;
    }
    if ((pbyMsg[5] & 0x0F) != kMbxSoe) {
        SendMessage(MailboxErrorReply(MbxErrUnsupportedProtocol));
        return;
    }
    const uint8_t* soe = pbyMsg + kMbxHeader;
    const uint16_t wField = Get16(soe + 2);
    // Recorded before the op code is looked at, so messages the switch ignores are listed too;
    // malformed ones and other protocols are not.
    m_aReceived.push_back(Received{soe[0], soe[1], wField, len - kSoeHeader});
    const uint8_t byDrive = static_cast<uint8_t>(soe[0] >> 5);
    switch (soe[0] & kOpMask) {
    case OpReadReq:
        // A read ends any write still being gathered; its bytes are cleared when the next write
        // begins.
        m_bWriting = false;
        if (m_knobs.wErrorCode != 0) {
            SendError(OpReadRes, byDrive, soe[1], wField, m_knobs.wErrorCode);
            return;
        }
        OnRead(byDrive, soe[1], wField);
        break;
    case OpWriteReq: OnWriteFragment(soe[0], soe[1], wField, soe + kSoeHeader, len - kSoeHeader); break;
    default: break;
    }
}

void SimSoeServer::OnRead(uint8_t byDrive, uint8_t byElements, uint16_t wIdn)
{
    // Looked up with find, since At would create the missing IDN.
    const auto it = m_idns.find(Key(byDrive, wIdn));
    if (it == m_idns.end()) {
        SendError(OpReadRes, byDrive, byElements, wIdn, ErrNoIdn);
        return;
    }
    const Idn& idn = it->second;
    std::vector<uint8_t> data;
    // Elements are added in bit order, from data state to value; the shift past 0x80 yields 0 and
    // ends the loop. Nothing is sent until all are gathered, so one missing element turns the
    // whole read into an error.
    for (uint8_t bit = 1; bit != 0; bit = static_cast<uint8_t>(bit << 1)) {
        if (!(byElements & bit))
            continue;
        uint8_t attr[4];
        switch (bit) {
        case ElemDataState: data.insert(data.end(), 2, 0); break;
        case ElemName:
            if (idn.name.empty())
                return SendError(OpReadRes, byDrive, byElements, wIdn, ErrNoName);
            PutList(data, idn.name);
            break;
        case ElemAttribute:
            Put32(attr, idn.dwAttribute);
            data.insert(data.end(), attr, attr + 4);
            break;
        case ElemUnit:
            if (idn.unit.empty())
                return SendError(OpReadRes, byDrive, byElements, wIdn, ErrNoUnit);
            PutList(data, idn.unit);
            break;
        case ElemMin:
            if (idn.aMin.empty())
                return SendError(OpReadRes, byDrive, byElements, wIdn, ErrNoMin);
            data.insert(data.end(), idn.aMin.begin(), idn.aMin.end());
            break;
        case ElemMax:
            if (idn.aMax.empty())
                return SendError(OpReadRes, byDrive, byElements, wIdn, ErrNoMax);
            data.insert(data.end(), idn.aMax.begin(), idn.aMax.end());
            break;
        case ElemValue: data.insert(data.end(), idn.aValue.begin(), idn.aValue.end()); break;
        default: return SendError(OpReadRes, byDrive, byElements, wIdn, ErrNoDefault);
        }
    }
    /* fragments of T bytes, each counting the fragments still to come; the last carries the IDN */
    const size_t T = (m_wTxMailboxSize > kMbxHeader + kSoeHeader) ? m_wTxMailboxSize - kMbxHeader - kSoeHeader : 1;
    const uint8_t byHeader = static_cast<uint8_t>(OpReadRes | (byDrive << 5));
    size_t nOffset = 0;
    unsigned nFragment = 0;
    while (data.size() - nOffset > T) {
        // The count is how many messages follow this one. With T = 100 the 404 bytes of the IDN
        // list go out with counts 4, 3, 2 and 1 and a last message of 4 bytes. The - 1 keeps the
        // count right when the rest is a multiple of T: 200 bytes left give 1, not 2.
        uint16_t wLeft = static_cast<uint16_t>((data.size() - nOffset - 1) / T);
        if (m_knobs.bSkipFragment && nFragment == 1)
            wLeft--;
        Send(static_cast<uint8_t>(byHeader | FlagIncomplete), byElements, wLeft, data.data() + nOffset, T);
        if (m_knobs.bRepeatFragment && nFragment == 0)
            Send(static_cast<uint8_t>(byHeader | FlagIncomplete), byElements, wLeft, data.data() + nOffset, T);
        nOffset += T;
        nFragment++;
    }
    Send(byHeader, byElements, wIdn, data.data() + nOffset, data.size() - nOffset);
}

void SimSoeServer::OnWriteFragment(uint8_t byHeader, uint8_t byElements, uint16_t wField, const uint8_t* pbyData,
                                   size_t nData)
{
    const uint8_t byDrive = static_cast<uint8_t>(byHeader >> 5);
    if (byHeader & FlagIncomplete) {
        if (m_bWriting && wField == m_wFragmentsLeft)
            return; /* a repeat of the fragment taken last */
        // Counts must fall by one, as 3, 2, 1. The sum is computed as int, so a count of 65535
        // does not wrap to 0.
        if (m_bWriting && wField + 1 != m_wFragmentsLeft) {
            m_bWriting = false;
            return; /* out of sequence: the write is dropped, the master's time-out ends it */
        }
        if (!m_bWriting)
            m_aWrite.clear();
        m_bWriting = true;
        m_wFragmentsLeft = wField;
        m_aWrite.insert(m_aWrite.end(), pbyData, pbyData + nData);
        return;
    }
    if (!m_bWriting)
        m_aWrite.clear();
    else if (m_wFragmentsLeft != 1)
        m_aWrite.clear(); /* fragments went missing: nothing is applied */
    // Worked out before m_bWriting is reset. With nothing gathered, this message is a write by
    // itself; otherwise the last count taken must be 1, meaning only this message was outstanding.
    const bool bComplete = !m_bWriting || m_wFragmentsLeft == 1;
    m_bWriting = false;
    m_aWrite.insert(m_aWrite.end(), pbyData, pbyData + nData);
    // The knob acts on the closing message because the fragments before it get no reply.
    if (m_knobs.wErrorCode != 0) {
        SendError(OpWriteRes, byDrive, byElements, wField, m_knobs.wErrorCode);
        return;
    }
    const uint16_t wCode = bComplete ? ApplyWrite(byDrive, byElements, wField) : static_cast<uint16_t>(ErrNoIdn);
    if (wCode != 0) {
        SendError(OpWriteRes, byDrive, byElements, wField, wCode);
        return;
    }
    Send(static_cast<uint8_t>(OpWriteRes | (byDrive << 5)), byElements, wField, nullptr, 0);
}

uint16_t SimSoeServer::ApplyWrite(uint8_t byDrive, uint8_t byElements, uint16_t wIdn)
{
    const auto it = m_idns.find(Key(byDrive, wIdn));
    if (it == m_idns.end())
        return ErrNoIdn;
    Idn& idn = it->second;
    // The whole byte is compared, so a write must name exactly one element; two bits together end
    // in default.
    switch (byElements) {
    case ElemValue: break;
    case ElemName: return ErrNameReadOnly;
    case ElemAttribute: return ErrAttrReadOnly;
    case ElemUnit: return ErrUnitReadOnly;
    case ElemMin: return ErrMinReadOnly;
    case ElemMax: return ErrMaxReadOnly;
    default: return ErrNoIdn;
    }
    // Comes before the read-only test, so an empty write succeeds on any existing IDN and leaves
    // its value alone.
    if (m_aWrite.empty()) {
        m_nAborts++; /* a procedure command's abort: a write without data */
        return 0;
    }
    if (idn.bReadOnly)
        return ErrReadOnly;
    // Limits apply just to values of their own size, compared as unsigned, and are themselves
    // allowed: for the cycle time 125 passes and 124 is refused.
    if (!idn.aMin.empty() && m_aWrite.size() == idn.aMin.size() && Number(m_aWrite) < Number(idn.aMin))
        return ErrBelowMin;
    if (!idn.aMax.empty() && m_aWrite.size() == idn.aMax.size() && Number(m_aWrite) > Number(idn.aMax))
        return ErrAboveMax;
    idn.aValue = m_aWrite;
    return 0;
}

void SimSoeServer::SendNotification(uint8_t byDrive, uint16_t wIdn, const std::vector<uint8_t>& aData)
{
    Send(static_cast<uint8_t>(OpNotify | (byDrive << 5)), ElemValue, wIdn, aData.data(), aData.size());
}

void SimSoeServer::SendEmergency(uint8_t byDrive, const std::vector<uint8_t>& aData)
{
    Send(static_cast<uint8_t>(OpEmergency | (byDrive << 5)), 0, 0, aData.data(), aData.size());
}

void SimSoeServer::Send(uint8_t byHeader, uint8_t byElements, uint16_t wField, const uint8_t* pbyData, size_t nLen)
{
    // Each message counts, so a reply in three fragments uses up three.
    if (m_knobs.nSilent != 0) {
        m_knobs.nSilent--;
        return;
    }
    // Flips the lowest bit of the drive number: 0 becomes 1 and 1 becomes 0.
    if (m_knobs.bWrongDrive)
        byHeader = static_cast<uint8_t>(byHeader ^ 0x20);
    // A fragment has its count in this field, so it is left alone.
    if (m_knobs.bWrongIdn && !(byHeader & FlagIncomplete))
        wField++;
    std::vector<uint8_t> msg(kMbxHeader + kSoeHeader, 0);
    // Signed, so a lie larger than the message stops at 0 instead of wrapping: 6 bytes with a lie
    // of -10 give 0. Only the field lies; the data is sent whole.
    const int64_t len = static_cast<int64_t>(kSoeHeader + nLen) + m_knobs.iLengthLie;
    Put16(&msg[0], static_cast<uint16_t>(std::max<int64_t>(0, len)));
    msg[5] = kMbxSoe;
    msg[6] = byHeader;
    msg[7] = byElements;
    Put16(&msg[8], wField);
    if (nLen != 0)
        msg.insert(msg.end(), pbyData, pbyData + nLen);
    SendMessage(std::move(msg));
}

void SimSoeServer::SendError(uint8_t byOp, uint8_t byDrive, uint8_t byElements, uint16_t wIdn, uint16_t wCode)
{
    uint8_t code[2];
    Put16(code, wCode);
    Send(static_cast<uint8_t>(byOp | FlagError | (byDrive << 5)), byElements, wIdn, code, 2);
}
