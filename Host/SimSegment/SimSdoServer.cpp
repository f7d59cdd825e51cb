/*
 * Answers the CoE mailbox requests of a simulated slave: SDO downloads and uploads, SDO
 * information, and emergencies posted by the application. OnMailboxRequest checks the framing and
 * passes the message to a handler, which works on the dictionary and replies through SendCoe. One
 * transfer at most is open at a time; an initiate request starts it and records its object, size,
 * data and toggle bit, the segment handlers continue it, and an abort or a new initiate ends it.
 * The fields of m_knobs replace, suppress or distort replies on purpose.
 */
#include "SimSdoServer.h"

#include <algorithm>
#include <utility>

using namespace SimCoe;

namespace {

/* Command specifiers, client side (bits 5-7 of the SDO command byte). */
enum : uint8_t { CcsDownloadSegment = 0, CcsInitiateDownload = 1, CcsInitiateUpload = 2, CcsUploadSegment = 3, CcsAbort = 4 };
/* Server side. */
enum : uint8_t { ScsUploadSegment = 0x00, ScsDownloadSegment = 0x20, ScsInitiateUpload = 0x40, ScsInitiateDownload = 0x60, SdoAbort = 0x80 };
// Two values are used twice: 0x10 is complete access in an initiate command and the toggle in a
// segment, and 0x01 is size indicated or last segment in the same way.
enum : uint8_t { CmdSizeIndicated = 0x01, CmdExpedited = 0x02, CmdComplete = 0x10, CmdToggle = 0x10, CmdLast = 0x01 };

constexpr size_t kSegmentMin = 10; /* mailbox length of a segment carrying up to 7 bytes */

} // namespace

SimSdoServer::SimSdoServer(SimObjectDictionary& od, uint16_t wTxMailboxSize) : m_od(od), m_wTxMailboxSize(wTxMailboxSize)
{
}

void SimSdoServer::OnMailboxRequest(const uint8_t* pbyMsg, size_t nLen, uint8_t byAlState)
{
    if (nLen < kMbxHeader) {
        SendMailboxError(MbxErrSizeTooShort);
        return;
    }
    const size_t len = Get16(pbyMsg);
    // Bytes beyond the stated length are tolerated and ignored; only a length larger than the
    // received data is refused. The check above keeps the subtraction from wrapping.
    if (len > nLen - kMbxHeader) {
        SendMailboxError(MbxErrInvalidSize);
        return;
    }
    if ((pbyMsg[5] & 0x0F) != MbxCoe) {
        SendMailboxError(MbxErrUnsupportedProtocol);
        return;
    }
    // Placed after the framing checks, so a malformed message or one of another protocol still
    // gets its mailbox error, while a CoE request meets silence.
    if (m_knobs.bNoAnswer)
        return;
    if (len < kCoeHeader) {
        SendMailboxError(MbxErrSizeTooShort);
        return;
    }
    const uint8_t* coe = pbyMsg + kMbxHeader;
    // The service is in the top four bits of the 16-bit little endian CoE header, hence in its
    // second byte.
    switch (coe[1] >> 4) {
    case SrvSdoRequest: OnSdo(coe, len, byAlState); break;
    case SrvSdoInfo: OnSdoInfo(coe, len); break;
    default: SendMailboxError(MbxErrServiceNotSupported); break;
    }
}

void SimSdoServer::OnSdo(const uint8_t* pbyCoe, size_t nLen, uint8_t byAlState)
{
    // The handlers below read up to byte 9 of the message without checking again, so the 10-byte
    // minimum must be enforced here.
    if (nLen < kCoeHeader + kSdoHeader) {
        SendMailboxError(MbxErrSizeTooShort);
        return;
    }
    const uint8_t cmd = pbyCoe[2];
    // Prepared replies are used up one per request, and neither the dictionary nor an open
    // transfer is touched. An abort from the master gets no answer, so it must not consume one.
    if (!m_knobs.aReplies.empty() && (cmd >> 5) != CcsAbort) {
        std::vector<uint8_t> reply = std::move(m_knobs.aReplies.front());
        m_knobs.aReplies.erase(m_knobs.aReplies.begin());
        SendCoe(SrvSdoResponse, std::move(reply));
        return;
    }
    if (m_knobs.dwAbortCode != AbortNone && (cmd >> 5) != CcsAbort) {
        // Only initiate requests carry index and sub-index in these bytes; in a segment they are
        // data. An abort of a segment therefore names the object of the last initiate.
        if ((cmd >> 5) == CcsInitiateDownload || (cmd >> 5) == CcsInitiateUpload) {
            m_wIndex = Get16(pbyCoe + 3);
            m_bySubIndex = pbyCoe[5];
        }
        SendAbort(m_knobs.dwAbortCode);
        return;
    }
    switch (cmd >> 5) {
    case CcsInitiateDownload: OnInitiateDownload(pbyCoe, nLen, byAlState); break;
    case CcsDownloadSegment: OnDownloadSegment(pbyCoe, nLen, byAlState); break;
    case CcsInitiateUpload: OnInitiateUpload(pbyCoe, byAlState); break;
    case CcsUploadSegment: OnUploadSegment(cmd); break;
    case CcsAbort: m_eTransfer = Transfer::None; break; /* the master gives up: nothing to answer */
    default: SendAbort(AbortCommand); break;
    }
}

void SimSdoServer::OnInitiateDownload(const uint8_t* pbyCoe, size_t nLen, uint8_t byAlState)
{
    const uint8_t cmd = pbyCoe[2];
    m_eTransfer = Transfer::None; /* a new initiate ends whatever ran before */
    m_wIndex = Get16(pbyCoe + 3);
    m_bySubIndex = pbyCoe[5];
    m_bComplete = (cmd & CmdComplete) != 0;
    const uint8_t* following = pbyCoe + kCoeHeader + kSdoHeader;
    const size_t inMessage = nLen - kCoeHeader - kSdoHeader;
    uint32_t abort = AbortNone;
    // Expedited data sits in the four bytes of the data field, and two command bits say how many
    // are unused: command 0x2B has 2 there, so 4 - 2 = 2 bytes are written.
    if (cmd & CmdExpedited) {
        /* size not indicated: nothing to write (how an empty download travels) */
        const size_t n = (cmd & CmdSizeIndicated) ? 4u - ((cmd >> 2) & 3u) : 0u;
        abort = m_od.Download(m_wIndex, m_bySubIndex, m_bComplete, byAlState, pbyCoe + 6, n);
    } else {
        const size_t size = (cmd & CmdSizeIndicated) ? Get32(pbyCoe + 6) : inMessage;
        // A value that is complete in this message is written at once. With no size indicated,
        // everything after the SDO header is taken as the value.
        if (size <= inMessage) {
            // Access and size are checked before any segment is accepted, so the master gets a
            // refusal now and not after sending all the data.
            abort = m_od.Download(m_wIndex, m_bySubIndex, m_bComplete, byAlState, following, size);
        } else if ((abort = m_od.CheckDownload(m_wIndex, m_bySubIndex, m_bComplete, byAlState, size)) == AbortNone) {
            /* the checked size bounds what the segments may bring */
            m_eTransfer = Transfer::Download;
            m_nSize = size;
            // The initiate message may already carry the start of the value: with a size of 20 and
            // 10 bytes here, the segments must bring the other 10.
            m_aData.assign(following, following + inMessage);
            m_bToggle = false;
        }
    }
    if (abort != AbortNone)
        SendAbort(abort);
    else
        SendSdoResponse(static_cast<uint8_t>(ScsInitiateDownload | (cmd & CmdComplete)), 0);
}

void SimSdoServer::OnDownloadSegment(const uint8_t* pbyCoe, size_t nLen, uint8_t byAlState)
{
    const uint8_t cmd = pbyCoe[2];
    const bool toggle = (cmd & CmdToggle) != 0;
    if (m_eTransfer != Transfer::Download) {
        SendAbort(AbortCommand);
        return;
    }
    if (toggle != m_bToggle) {
        SendAbort(AbortToggle);
        return;
    }
    /* a 10-byte segment says in n how many of its 7 bytes are unused; a longer one is full */
    const size_t n = nLen == kSegmentMin ? 7u - ((cmd >> 1) & 7u) : nLen - 3u;
    // The total may never pass the announced size, and the last segment must reach it exactly. Any
    // mismatch ends the transfer with nothing written.
    if (m_aData.size() + n > m_nSize || ((cmd & CmdLast) && m_aData.size() + n != m_nSize)) {
        SendAbort(AbortLength);
        return;
    }
    m_aData.insert(m_aData.end(), pbyCoe + 3, pbyCoe + 3 + n);
    if (cmd & CmdLast) {
        m_eTransfer = Transfer::None;
        // The dictionary is changed only here, once the value is complete. Download repeats all
        // checks with the current AL state, which may differ from the one at the initiate.
        const uint32_t abort = m_od.Download(m_wIndex, m_bySubIndex, m_bComplete, byAlState, m_aData.data(), m_aData.size());
        if (abort != AbortNone) {
            SendAbort(abort);
            return;
        }
    }
    // The reply uses the toggle of the request just handled, while m_bToggle moves on to the value
    // expected in the next segment.
    m_bToggle = !m_bToggle;
    std::vector<uint8_t> body(kSdoHeader, 0);
    body[0] = static_cast<uint8_t>(ScsDownloadSegment | (Toggle(toggle) ? CmdToggle : 0));
    SendCoe(SrvSdoResponse, std::move(body));
}

void SimSdoServer::OnInitiateUpload(const uint8_t* pbyCoe, uint8_t byAlState)
{
    const uint8_t cmd = pbyCoe[2];
    m_eTransfer = Transfer::None;
    m_wIndex = Get16(pbyCoe + 3);
    m_bySubIndex = pbyCoe[5];
    m_bComplete = (cmd & CmdComplete) != 0;
    std::vector<uint8_t> data;
    const uint32_t abort = m_od.Upload(m_wIndex, m_bySubIndex, m_bComplete, byAlState, data);
    if (abort != AbortNone) {
        SendAbort(abort);
        return;
    }
    const uint8_t ca = cmd & CmdComplete;
    // The 16 bytes taken off are the mailbox, CoE and SDO headers, so a 128-byte mailbox leaves
    // 112. A mailbox too small for them gives 0 instead of wrapping.
    const size_t room = m_wTxMailboxSize > kMbxHeader + kCoeHeader + kSdoHeader ? m_wTxMailboxSize - kMbxHeader - kCoeHeader - kSdoHeader : 0;
    // The offset alters only the announced size, not the data sent, and expedited replies do not
    // use it.
    const uint32_t size = static_cast<uint32_t>(static_cast<int64_t>(data.size()) + m_knobs.iSizeLie);
    // Empty data cannot go expedited, since two bits cannot express 4 unused bytes; it takes the
    // next branch with size 0. Two bytes give command 0x4B: 0x40, plus 0x03 for expedited and size
    // indicated, plus 2 unused shifted by 2.
    if (!data.empty() && data.size() <= 4) {
        uint8_t field[4] = {};
        std::copy(data.begin(), data.end(), field);
        SendSdoResponse(static_cast<uint8_t>(ScsInitiateUpload | ca | CmdExpedited | CmdSizeIndicated | ((4 - data.size()) << 2)),
                        Get32(field));
    } else if (data.size() <= room) {
        SendSdoResponse(ScsInitiateUpload | ca | CmdSizeIndicated, size, data.data(), data.size());
    } else {
        /* segmented: the first part fills this response, segments bring the rest */
        m_eTransfer = Transfer::Upload;
        // The value is kept as read at the initiate, so a dictionary change during the transfer
        // does not mix old and new bytes.
        m_aData = std::move(data);
        m_nOffset = room;
        m_bToggle = false;
        SendSdoResponse(ScsInitiateUpload | ca | CmdSizeIndicated, size, m_aData.data(), room);
    }
}

void SimSdoServer::OnUploadSegment(uint8_t byCmd)
{
    const bool toggle = (byCmd & CmdToggle) != 0;
    if (m_eTransfer != Transfer::Upload) {
        SendAbort(AbortCommand);
        return;
    }
    if (toggle != m_bToggle) {
        SendAbort(AbortToggle);
        return;
    }
    // A segment has only a command byte after the CoE header, so it carries more than the initiate
    // response: 119 bytes from a 128-byte mailbox.
    const size_t room = m_wTxMailboxSize > kMbxHeader + 3 ? m_wTxMailboxSize - kMbxHeader - 3u : 0u;
    const size_t n = std::min(room, m_aData.size() - m_nOffset);
    const bool last = m_nOffset + n == m_aData.size();
    /* up to 7 bytes travel in a 10-byte segment that says how many are unused */
    std::vector<uint8_t> body(1 + std::max<size_t>(n, 7), 0);
    // With 3 bytes left, 7 - 3 = 4 unused shifted by 1 gives 0x08, and the last mark makes 0x09
    // before the toggle is added.
    body[0] = static_cast<uint8_t>(ScsUploadSegment | (Toggle(toggle) ? CmdToggle : 0) | (n < 7 ? (7 - n) << 1 : 0) |
                                   (last ? CmdLast : 0));
    std::copy(m_aData.begin() + static_cast<std::ptrdiff_t>(m_nOffset),
              m_aData.begin() + static_cast<std::ptrdiff_t>(m_nOffset + n), body.begin() + 1);
    m_nOffset += n;
    m_bToggle = !m_bToggle;
    // After the last segment the transfer is closed, so a further segment request is refused with
    // AbortCommand.
    if (last)
        m_eTransfer = Transfer::None;
    SendCoe(SrvSdoResponse, std::move(body), m_knobs.iSegmentLengthLie);
}

void SimSdoServer::OnSdoInfo(const uint8_t* pbyCoe, size_t nLen)
{
    /* request bytes after the CoE header: op code, reserved, fragments left (2), then the service data */
    const uint8_t op = nLen >= kCoeHeader + 4 ? pbyCoe[2] & 0x7F : 0;
    const size_t need = op == InfoListReq || op == InfoObjReq ? 8u : op == InfoEntryReq ? 10u : 6u;
    if (nLen < need) {
        SendMailboxError(MbxErrSizeTooShort);
        return;
    }
    const uint8_t* sd = pbyCoe + 6;
    std::vector<uint8_t> out;
    // The forced abort code applies to information requests too, but only to those that passed the
    // length check.
    if (m_knobs.dwAbortCode != AbortNone) {
        SendInfo(InfoError, Bytes(m_knobs.dwAbortCode, 4));
        return;
    }
    if (op == InfoListReq) {
        const uint16_t type = Get16(sd);
        if (type > ListSettings) {
            SendInfo(InfoError, Bytes(AbortRange, 4));
            return;
        }
        Append16(out, type);
        if (type == ListLengths) {
            for (uint16_t t = ListAll; t <= ListSettings; ++t)
                Append16(out, static_cast<uint16_t>(m_od.List(t).size()));
        } else {
            for (uint16_t idx : m_od.List(type))
                Append16(out, idx);
        }
        SendInfo(InfoListRes, out);
    } else if (op == InfoObjReq) {
        const SimCoeObject* obj = m_od.Find(Get16(sd));
        if (!obj) {
            SendInfo(InfoError, Bytes(AbortNoObject, 4));
            return;
        }
        Append16(out, obj->wIndex);
        Append16(out, obj->DataType());
        // This is the highest sub-index the object has room for, not the count currently in entry
        // 0: 9 entries report 8.
        out.push_back(obj->aEntries.empty() ? 0 : static_cast<uint8_t>(obj->aEntries.size() - 1));
        out.push_back(obj->byObjectCode);
        out.insert(out.end(), obj->name.begin(), obj->name.end());
        SendInfo(InfoObjRes, out);
    } else if (op == InfoEntryReq) {
        const SimCoeObject* obj = m_od.Find(Get16(sd));
        const uint8_t sub = sd[2];
        if (!obj || sub >= obj->aEntries.size() || obj->aEntries[sub].wDataType == 0) {
            SendInfo(InfoError, Bytes(obj ? AbortNoSubIndex : AbortNoObject, 4));
            return;
        }
        const SimCoeEntry& e = obj->aEntries[sub];
        /* value info: 0x10 default, 0x20 minimum, 0x40 maximum, where this entry has them */
        const uint8_t info = static_cast<uint8_t>(sd[3] & ((e.VariableLength() ? 0 : 0x10) | (e.bRange ? 0x60 : 0)));
        Append16(out, obj->wIndex);
        out.push_back(sub);
        out.push_back(info);
        Append16(out, e.wDataType);
        Append16(out, e.wBitLength);
        Append16(out, e.wAccess);
        if (info & 0x10) {
            std::vector<uint8_t> def = e.aDefault;
            // The default is padded or cut to the entry's size because the reader finds the next
            // field by that size.
            def.resize(e.ByteSize(), 0);
            out.insert(out.end(), def.begin(), def.end());
        }
        const std::pair<uint8_t, int64_t> limits[] = {{0x20, e.llMin}, {0x40, e.llMax}};
        for (const auto& limit : limits) {
            if (info & limit.first) {
                const std::vector<uint8_t> b = Bytes(static_cast<uint64_t>(limit.second), e.ByteSize());
                out.insert(out.end(), b.begin(), b.end());
            }
        }
        // The name carries no length of its own and runs to the end of the service data, so it
        // must stay last.
        out.insert(out.end(), e.name.begin(), e.name.end());
        SendInfo(InfoEntryRes, out);
    } else {
        SendInfo(InfoError, Bytes(AbortCommand, 4));
    }
}

// Sends the 8-byte emergency without any request and leaves an open SDO transfer as it is.
void SimSdoServer::PostEmergency(uint16_t wErrorCode, uint8_t byErrorRegister, const std::array<uint8_t, 5>& aData)
{
    std::vector<uint8_t> body;
    Append16(body, wErrorCode);
    body.push_back(byErrorRegister);
    body.insert(body.end(), aData.begin(), aData.end());
    SendCoe(SrvEmergency, std::move(body));
}

void SimSdoServer::SendSdoResponse(uint8_t byCmd, uint32_t dwDataField, const uint8_t* pbyData, size_t nData)
{
    std::vector<uint8_t> body(kSdoHeader, 0);
    body[0] = byCmd;
    Put16(&body[1], m_wIndex);
    body[3] = m_bySubIndex;
    // The data field holds the value itself in an expedited upload, the announced size in a normal
    // one and 0 in a download response.
    Put32(&body[4], dwDataField);
    if (nData)
        body.insert(body.end(), pbyData, pbyData + nData);
    SendCoe(SrvSdoResponse, std::move(body));
}

void SimSdoServer::SendAbort(uint32_t dwCode)
{
    // Every abort closes the open transfer, so the master has to start again with an initiate.
    m_eTransfer = Transfer::None;
    /* an abort from the slave travels as an SDO request */
    std::vector<uint8_t> body(kSdoHeader, 0);
    body[0] = SdoAbort;
    Put16(&body[1], m_wIndex);
    body[3] = m_bySubIndex;
    Put32(&body[4], dwCode);
    SendCoe(SrvSdoRequest, std::move(body));
}

void SimSdoServer::SendInfo(uint8_t byOpCode, const std::vector<uint8_t>& aData)
{
    /* service data that does not fit the send mailbox goes in fragments;
     * each says how many follow and all but the last are marked incomplete */
    const size_t header = kMbxHeader + kCoeHeader + 4;
    // With 12 header bytes a 128-byte mailbox holds 116, so 300 bytes go out as 3 fragments that
    // announce 2, 1 and 0 to follow. The minimum of 1 keeps the division valid, and empty data
    // still gives one message.
    const size_t room = m_wTxMailboxSize > header ? m_wTxMailboxSize - header : 1u;
    const size_t count = aData.empty() ? 1 : (aData.size() + room - 1) / room;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * room, n = std::min(room, aData.size() - from);
        std::vector<uint8_t> body(4, 0);
        body[0] = static_cast<uint8_t>(byOpCode | (i + 1 < count ? 0x80 : 0));
        Put16(&body[2], static_cast<uint16_t>(count - 1 - i));
        body.insert(body.end(), aData.begin() + static_cast<std::ptrdiff_t>(from),
                    aData.begin() + static_cast<std::ptrdiff_t>(from + n));
        SendCoe(SrvSdoInfo, std::move(body));
    }
}

void SimSdoServer::SendCoe(uint8_t byService, std::vector<uint8_t> aBody, int iLengthLie)
{
    // The body is cut before the length is computed, so a shortened reply still states its true
    // length unless a length offset is set as well.
    if (m_knobs.bShortReply && aBody.size() > 4)
        aBody.resize(4);
    std::vector<uint8_t> msg(kMbxHeader + kCoeHeader, 0);
    // Both offsets change only the length field while the bytes sent stay the same; a negative
    // result is held at 0.
    const int64_t len = static_cast<int64_t>(kCoeHeader + aBody.size()) + m_knobs.iLengthLie + iLengthLie;
    Put16(&msg[0], static_cast<uint16_t>(std::max<int64_t>(0, len)));
    msg[5] = MbxCoe;
    Put16(&msg[6], static_cast<uint16_t>(byService << 12));
    msg.insert(msg.end(), aBody.begin(), aBody.end());
    SendMessage(std::move(msg), m_knobs.bWrongCounter);
}

void SimSdoServer::SendMailboxError(uint16_t wCode)
{
    SendMessage(MailboxErrorReply(wCode));
}
