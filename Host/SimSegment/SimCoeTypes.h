/*
 * Wire constants of CoE in the simulated slaves: data types, access bits,
 * SDO abort codes, mailbox and CoE header fields, and the little-endian
 * helpers the object dictionary and the SDO server share.
 */
#ifndef SIM_COE_TYPES_H
#define SIM_COE_TYPES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SimCoe {

/* Data types (the basic ones a simulated device needs). */
enum : uint16_t {
    DtBool = 0x0001, DtInt8 = 0x0002, DtInt16 = 0x0003, DtInt32 = 0x0004, DtUint8 = 0x0005, DtUint16 = 0x0006,
    DtUint32 = 0x0007, DtReal32 = 0x0008, DtVisibleString = 0x0009, DtOctetString = 0x000A, DtDomain = 0x000F,
    DtInt64 = 0x0015, DtUint64 = 0x001B, DtPdoMapping = 0x0021, DtIdentity = 0x0023, DtRecord = 0x002A
};

/* Object codes. */
enum : uint8_t { ObjVar = 7, ObjArray = 8, ObjRecord = 9 };

/* Entry access word: read and write per state, PDO mappable, backup, settings. */
enum : uint16_t {
    AccReadPreop = 0x0001, AccReadSafeop = 0x0002, AccReadOp = 0x0004,
    AccWritePreop = 0x0008, AccWriteSafeop = 0x0010, AccWriteOp = 0x0020,
    AccRxPdo = 0x0040, AccTxPdo = 0x0080, AccBackup = 0x0100, AccSettings = 0x0200,
    AccRead = 0x0007, AccWrite = 0x0038,
    AccRO = AccRead, AccRW = AccRead | AccWrite, AccRWPreop = AccRead | AccWritePreop, AccWO = AccWrite
};

/* SDO information list types. */
enum : uint16_t { ListLengths = 0, ListAll = 1, ListRxPdo = 2, ListTxPdo = 3, ListBackup = 4, ListSettings = 5 };

/* SDO abort codes. */
enum : uint32_t {
    AbortNone = 0,
    AbortToggle = 0x05030000,
    AbortCommand = 0x05040001,
    AbortUnsupportedAccess = 0x06010000,
    AbortWriteOnly = 0x06010001,
    AbortReadOnly = 0x06010002,
    AbortSi0MustBeZero = 0x06010003,
    AbortNoObject = 0x06020000,
    AbortNotMappable = 0x06040041,
    AbortLength = 0x06070010,
    AbortTooLong = 0x06070012,
    AbortTooShort = 0x06070013,
    AbortNoSubIndex = 0x06090011,
    AbortRange = 0x06090030,
    AbortTooHigh = 0x06090031,
    AbortTooLow = 0x06090032,
    AbortState = 0x08000022
};

/* Mailbox types and mailbox error reply codes. */
enum : uint8_t { MbxErr = 0x00, MbxCoe = 0x03 };
enum : uint16_t {
    MbxErrUnsupportedProtocol = 0x0002, MbxErrServiceNotSupported = 0x0004, MbxErrSizeTooShort = 0x0006, MbxErrInvalidSize = 0x0008
};

/* CoE services. */
enum : uint8_t { SrvEmergency = 1, SrvSdoRequest = 2, SrvSdoResponse = 3, SrvSdoInfo = 8 };

/* SDO information op codes. */
enum : uint8_t {
    InfoListReq = 1, InfoListRes = 2, InfoObjReq = 3, InfoObjRes = 4, InfoEntryReq = 5, InfoEntryRes = 6, InfoError = 7
};

constexpr size_t kMbxHeader = 6;
constexpr size_t kCoeHeader = 2;
constexpr size_t kSdoHeader = 8;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void Append16(std::vector<uint8_t>& a, uint16_t v)
{
    a.push_back(static_cast<uint8_t>(v));
    a.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& a, uint32_t v)
{
    Append16(a, static_cast<uint16_t>(v));
    Append16(a, static_cast<uint16_t>(v >> 16));
}
/* Little-endian value of up to 8 bytes. */
inline std::vector<uint8_t> Bytes(uint64_t v, size_t n)
{
    std::vector<uint8_t> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = static_cast<uint8_t>(v >> (8 * i));
    return a;
}

/* The mailbox error reply (mailbox type 0, service 1) with its code. */
inline std::vector<uint8_t> MailboxErrorReply(uint16_t wCode)
{
    std::vector<uint8_t> msg(kMbxHeader, 0);
    Put16(&msg[0], 4);
    msg[5] = MbxErr;
    Append16(msg, 0x0001);
    Append16(msg, wCode);
    return msg;
}

} // namespace SimCoe

#endif /* SIM_COE_TYPES_H */
