/*
 * Serves SDO reads and writes on a slave's object dictionary and answers with 0 or an abort code.
 * An upload looks up the entry, checks its access bits against the AL state and copies the value
 * out; complete access packs several entries into one bit image. A download passes CheckDownload,
 * is cut into one value per sub-index, has those values checked and only then reaches Store, so a
 * refused download changes nothing. PDO objects are checked as a whole when their count is
 * written, after which the change callback runs.
 */
#include "SimObjectDictionary.h"

#include <limits>

using namespace SimCoe;

namespace {

/* The access bit of reading in an AL state; write bits sit three places higher. */
uint16_t StateReadBit(uint8_t byAlState)
{
    // Only the low four bits select the state, so 0x14 counts as 4. Any other state, such as 1,
    // yields no bit, and CheckAccess then refuses with AbortState.
    switch (byAlState & 0x0F) {
    case 2: return AccReadPreop;
    case 4: return AccReadSafeop;
    case 8: return AccReadOp;
    default: return 0;
    }
}

uint32_t CheckAccess(const SimCoeEntry& e, bool bWrite, uint8_t byAlState)
{
    // The general direction is tested before the state, so writing a read-only entry gives
    // AbortReadOnly in every state and not AbortState.
    if (!(e.wAccess & (bWrite ? AccWrite : AccRead)))
        return bWrite ? AbortReadOnly : AbortWriteOnly;
    const uint16_t bit = static_cast<uint16_t>(StateReadBit(byAlState) << (bWrite ? 3 : 0));
    return (e.wAccess & bit) ? AbortNone : AbortState;
}

bool IsMapping(uint16_t wIndex) { return (wIndex >= 0x1600 && wIndex <= 0x17FF) || (wIndex >= 0x1A00 && wIndex <= 0x1BFF); }

bool GetBit(const uint8_t* p, uint32_t dwBit) { return (p[dwBit / 8] >> (dwBit % 8)) & 1; }
void SetBit(uint8_t* p, uint32_t dwBit, bool b)
{
    // A false bit is left as it is and not cleared, so callers must start from a zeroed buffer.
    if (b)
        p[dwBit / 8] = static_cast<uint8_t>(p[dwBit / 8] | (1u << (dwBit % 8)));
}

} // namespace

bool SimCoeEntry::VariableLength() const
{
    return wDataType == DtVisibleString || wDataType == DtOctetString || wDataType == DtDomain;
}

uint8_t SimCoeObject::HighestSubIndex() const
{
    // The stored count is returned without comparing it to the number of entries; loops that use
    // it also test aEntries.size().
    if (byObjectCode == ObjVar || aEntries.empty() || aEntries[0].aValue.empty())
        return 0;
    return aEntries[0].aValue[0];
}

uint16_t SimCoeObject::DataType() const
{
    if (wDataType != 0)
        return wDataType;
    if (byObjectCode == ObjVar)
        return aEntries.empty() ? 0 : aEntries[0].wDataType;
    if (byObjectCode == ObjArray)
        return aEntries.size() > 1 ? aEntries[1].wDataType : 0;
    return DtRecord;
}

bool SimObjectDictionary::IsPdoObject(uint16_t wIndex)
{
    return IsMapping(wIndex) || wIndex == 0x1C12 || wIndex == 0x1C13;
}

void SimObjectDictionary::Add(SimCoeObject object)
{
    // Defaults are taken here only, so later writes leave them alone. Replacing an object also
    // replaces its entries, which makes entry pointers obtained earlier invalid.
    for (SimCoeEntry& e : object.aEntries)
        e.aDefault = e.aValue;
    const uint16_t idx = object.wIndex;
    m_objects[idx] = std::move(object);
}

const SimCoeObject* SimObjectDictionary::Find(uint16_t wIndex) const
{
    const auto it = m_objects.find(wIndex);
    return it == m_objects.end() ? nullptr : &it->second;
}

const SimCoeEntry* SimObjectDictionary::FindEntry(uint16_t wIndex, uint8_t bySubIndex, uint32_t& dwAbort) const
{
    const SimCoeObject* obj = Find(wIndex);
    if (!obj) {
        dwAbort = AbortNoObject;
        return nullptr;
    }
    // A gap in a RECORD has a slot in the vector but type 0, and is refused just like a sub-index
    // past the end.
    if (bySubIndex >= obj->aEntries.size() || obj->aEntries[bySubIndex].wDataType == 0) {
        dwAbort = AbortNoSubIndex;
        return nullptr;
    }
    dwAbort = AbortNone;
    return &obj->aEntries[bySubIndex];
}

bool SimObjectDictionary::SetValue(uint16_t wIndex, uint8_t bySubIndex, std::vector<uint8_t> aValue)
{
    uint32_t abort = 0;
    // This check must come first: operator[] below would create an empty object for an unknown
    // index. The value is stored with whatever length it has, and the PDO callback is not called
    // on this path.
    if (!FindEntry(wIndex, bySubIndex, abort))
        return false;
    m_objects[wIndex].aEntries[bySubIndex].aValue = std::move(aValue);
    return true;
}

std::vector<uint8_t> SimObjectDictionary::Value(uint16_t wIndex, uint8_t bySubIndex) const
{
    uint32_t abort = 0;
    const SimCoeEntry* e = FindEntry(wIndex, bySubIndex, abort);
    return e ? e->aValue : std::vector<uint8_t>();
}

uint32_t SimObjectDictionary::CompleteLayout(const SimCoeObject& obj, uint8_t bySubIndex, uint8_t byHighest,
                                             std::vector<Part>& aParts)
{
    /* sub-index 0 travels as 16 bits: its byte and a padding byte */
    uint32_t bits = 0;
    if (bySubIndex == 0) {
        aParts.push_back(Part{0, 0, 8});
        bits = 16;
    }
    // Entries are packed bit by bit without alignment, and gaps take no room. From sub-index 0
    // with entries of 16 and 8 bits, the offsets are 16 and 32 and the total is 40 bits, or 5
    // bytes; from sub-index 1 the offsets are 0 and 16. The size_t counter can pass 255, so a
    // highest sub-index of 255 still ends the loop.
    for (size_t s = 1; s <= byHighest && s < obj.aEntries.size(); ++s) {
        const SimCoeEntry& e = obj.aEntries[s];
        if (e.wDataType == 0)
            continue;
        aParts.push_back(Part{static_cast<uint8_t>(s), bits, e.wBitLength});
        bits += e.wBitLength;
    }
    return bits;
}

uint32_t SimObjectDictionary::Upload(uint16_t wIndex, uint8_t bySubIndex, bool bComplete, uint8_t byAlState,
                                     std::vector<uint8_t>& aOut) const
{
    uint32_t abort = 0;
    if (!bComplete) {
        const SimCoeEntry* e = FindEntry(wIndex, bySubIndex, abort);
        if (!e)
            return abort;
        if ((abort = CheckAccess(*e, false, byAlState)) != 0)
            return abort;
        aOut = e->aValue;
        return AbortNone;
    }
    const SimCoeObject* obj = Find(wIndex);
    if (!obj)
        return AbortNoObject;
    if (obj->byObjectCode == ObjVar || bySubIndex > 1 || obj->aEntries.empty())
        return AbortUnsupportedAccess;
    std::vector<Part> parts;
    const uint32_t bits = CompleteLayout(*obj, bySubIndex, obj->HighestSubIndex(), parts);
    // The zero fill supplies the padding after sub-index 0 and the unused tail of short strings,
    // since SetBit only sets ones.
    aOut.assign((bits + 7) / 8, 0);
    for (const Part& part : parts) {
        const SimCoeEntry& e = obj->aEntries[part.bySubIndex];
        // One unreadable entry refuses the whole upload. By then aOut may be partly filled, so it
        // counts only when the result is 0.
        if ((abort = CheckAccess(e, false, byAlState)) != 0)
            return abort;
        for (uint32_t b = 0; b < part.wBits && b / 8 < e.aValue.size(); ++b)
            SetBit(aOut.data(), part.dwBitOffset + b, GetBit(e.aValue.data(), b));
    }
    return AbortNone;
}

uint32_t SimObjectDictionary::CheckDownload(uint16_t wIndex, uint8_t bySubIndex, bool bComplete, uint8_t byAlState,
                                            size_t nLen) const
{
    uint32_t abort = 0;
    if (!bComplete) {
        const SimCoeEntry* e = FindEntry(wIndex, bySubIndex, abort);
        if (!e)
            return abort;
        if ((abort = CheckAccess(*e, true, byAlState)) != 0)
            return abort;
        // Entries of a PDO object may change only while its count is 0: with 0x1C12:00 at 1, a
        // write to 0x1C12:01 is refused. Find cannot return null here because FindEntry has
        // already succeeded.
        if (IsPdoObject(wIndex) && bySubIndex != 0 && Find(wIndex)->HighestSubIndex() != 0)
            return AbortSi0MustBeZero;
        if (nLen > e->ByteSize())
            return AbortTooLong;
        // Strings, octet strings and domains may be shorter than their capacity; other types need
        // their exact size.
        if (nLen < e->ByteSize() && !e->VariableLength())
            return AbortTooShort;
        return AbortNone;
    }
    const SimCoeObject* obj = Find(wIndex);
    if (!obj)
        return AbortNoObject;
    if (obj->byObjectCode == ObjVar || bySubIndex > 1 || obj->aEntries.empty())
        return AbortUnsupportedAccess;
    /* before the data is there, the whole capacity is what may be written */
    std::vector<Part> parts;
    // The new count is still unknown here, so access is checked for the entries up to the full
    // capacity, including those beyond the count in use, and the length is only held to an upper
    // limit. Download compares the exact length later.
    const uint32_t bits = CompleteLayout(*obj, bySubIndex, static_cast<uint8_t>(obj->aEntries.size() - 1), parts);
    for (const Part& part : parts)
        if ((abort = CheckAccess(obj->aEntries[part.bySubIndex], true, byAlState)) != 0)
            return abort;
    // Complete access from sub-index 0 is let through with a non-zero count, because it brings a
    // new count along with the entries.
    if (IsPdoObject(wIndex) && bySubIndex != 0 && obj->HighestSubIndex() != 0)
        return AbortSi0MustBeZero;
    return nLen > (bits + 7) / 8 ? AbortTooLong : AbortNone;
}

uint32_t SimObjectDictionary::Download(uint16_t wIndex, uint8_t bySubIndex, bool bComplete, uint8_t byAlState,
                                       const uint8_t* pbyData, size_t nLen)
{
    uint32_t abort = CheckDownload(wIndex, bySubIndex, bComplete, byAlState, nLen);
    if (abort != 0)
        return abort;
    const SimCoeObject& obj = m_objects[wIndex];
    // Values are collected here first, so that a refusal at a later entry leaves the earlier ones
    // unwritten.
    std::map<uint8_t, std::vector<uint8_t>> values;
    if (!bComplete) {
        values[bySubIndex].assign(pbyData, pbyData + nLen);
    } else {
        if (bySubIndex == 0 && nLen == 0)
            return AbortTooShort;
        // From sub-index 0 the first data byte is the new count and decides how many entries must
        // follow; from 1 the stored count does. A count of 2 with 16-bit entries needs 16 + 32
        // bits, so exactly 6 bytes.
        const uint8_t highest = bySubIndex == 0 ? pbyData[0] : obj.HighestSubIndex();
        if (highest >= obj.aEntries.size())
            return AbortTooHigh;
        std::vector<Part> parts;
        const size_t need = (CompleteLayout(obj, bySubIndex, highest, parts) + 7) / 8;
        if (nLen != need)
            return nLen > need ? AbortTooLong : AbortTooShort;
        for (const Part& part : parts) {
            std::vector<uint8_t>& v = values[part.bySubIndex];
            v.assign((part.wBits + 7u) / 8u, 0);
            for (uint32_t b = 0; b < part.wBits; ++b)
                SetBit(v.data(), b, GetBit(pbyData, part.dwBitOffset + b));
        }
    }
    for (const auto& kv : values)
        if ((abort = CheckValue(obj, kv.first, kv.second)) != 0)
            return abort;
    // A mapping or assignment is examined only when its count is among the new values; single
    // entries written before that may still be incomplete.
    if (IsPdoObject(wIndex) && values.count(0) && (abort = CheckPdoContent(obj, values)) != 0)
        return abort;
    Store(wIndex, values);
    return AbortNone;
}

uint32_t SimObjectDictionary::CheckValue(const SimCoeObject& obj, uint8_t bySubIndex, const std::vector<uint8_t>& aValue) const
{
    const SimCoeEntry& e = obj.aEntries[bySubIndex];
    // The count may not exceed the last slot: an object with 3 entries accepts 0 to 2.
    if (obj.byObjectCode != ObjVar && bySubIndex == 0)
        return !aValue.empty() && aValue[0] >= obj.aEntries.size() ? AbortTooHigh : AbortNone;
    if (e.wDataType == DtBool && !aValue.empty() && aValue[0] > 1)
        return AbortRange;
    if (!e.bRange || aValue.empty() || aValue.size() > 8)
        return AbortNone;
    uint64_t raw = 0;
    for (size_t i = 0; i < aValue.size(); ++i)
        raw |= static_cast<uint64_t>(aValue[i]) << (8 * i);
    const bool isSigned = e.wDataType == DtInt8 || e.wDataType == DtInt16 || e.wDataType == DtInt32 || e.wDataType == DtInt64;
    const unsigned width = static_cast<unsigned>(aValue.size() * 8);
    if (isSigned) {
        int64_t v = static_cast<int64_t>(raw);
        // Sign extension for types under 64 bits: the bytes FE FF of an Int16 give raw 0xFFFE, bit
        // 15 is set, and filling the upper bits makes it -2. At 64 bits the shift by width would
        // be undefined, and the cast alone is enough.
        if (width < 64 && (raw >> (width - 1)) & 1)
            v = static_cast<int64_t>(raw | (~0ULL << width));
        return v < e.llMin ? AbortTooLow : v > e.llMax ? AbortTooHigh : AbortNone;
    }
    // Such a value lies above anything llMax can hold, and casting it would turn it negative and
    // report it as too low.
    if (raw > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return AbortTooHigh;
    const int64_t v = static_cast<int64_t>(raw);
    return v < e.llMin ? AbortTooLow : v > e.llMax ? AbortTooHigh : AbortNone;
}

uint32_t SimObjectDictionary::CheckPdoContent(const SimCoeObject& obj, const std::map<uint8_t, std::vector<uint8_t>>& aNew) const
{
    // New values take precedence over stored ones, so the check sees the object as it would be
    // after Store. Indexing the entries relies on CheckValue having bounded the new count.
    const auto value = [&](uint8_t s) -> const std::vector<uint8_t>& {
        const auto it = aNew.find(s);
        return it != aNew.end() ? it->second : obj.aEntries[s].aValue;
    };
    const uint8_t count = value(0).empty() ? 0 : value(0)[0];
    for (uint8_t s = 1; s <= count; ++s) {
        const std::vector<uint8_t>& v = value(s);
        if (IsMapping(obj.wIndex)) {
            // A mapping value holds index, sub-index and bit length: 0x60000110 means 0x6000,
            // sub-index 1, 16 bits. The target must exist, be mappable in the PDO's direction and
            // have exactly that length. A value under 4 bytes reads as 0 and passes as padding.
            const uint32_t m = v.size() >= 4 ? Get32(v.data()) : 0;
            const uint16_t idx = static_cast<uint16_t>(m >> 16);
            if (idx == 0)
                continue; /* padding */
            uint32_t abort = 0;
            const SimCoeEntry* e = FindEntry(idx, static_cast<uint8_t>(m >> 8), abort);
            const uint16_t dir = obj.wIndex < 0x1A00 ? AccRxPdo : AccTxPdo;
            if (!e || !(e->wAccess & dir) || e->wBitLength != (m & 0xFF))
                return AbortNotMappable;
        } else {
            const uint16_t pdo = v.size() >= 2 ? Get16(v.data()) : 0;
            const uint16_t first = obj.wIndex == 0x1C12 ? 0x1600 : 0x1A00;
            // 0x1C12 may name 0x1600 to 0x17FF and 0x1C13 may name 0x1A00 to 0x1BFF, and the PDO
            // object must already exist.
            if (pdo < first || pdo > first + 0x1FF || !Find(pdo))
                return AbortRange;
        }
    }
    return AbortNone;
}

void SimObjectDictionary::Store(uint16_t wIndex, const std::map<uint8_t, std::vector<uint8_t>>& aNew)
{
    // Callers must have checked the index and sub-indexes. The values are in place before the
    // callback runs, so it can call AssignedPdoBits and get the new layout.
    SimCoeObject& obj = m_objects[wIndex];
    for (const auto& kv : aNew)
        obj.aEntries[kv.first].aValue = kv.second;
    /* the count is what puts a mapping or assignment into effect */
    if (IsPdoObject(wIndex) && aNew.count(0) && m_fnPdoChanged)
        m_fnPdoChanged(wIndex);
}

std::vector<uint16_t> SimObjectDictionary::List(uint16_t wListType) const
{
    static const uint16_t kListBit[] = {0, 0, AccRxPdo, AccTxPdo, AccBackup, AccSettings};
    std::vector<uint16_t> out;
    if (wListType < ListAll || wListType > ListSettings)
        return out;
    for (const auto& kv : m_objects) {
        bool in = wListType == ListAll;
        for (const SimCoeEntry& e : kv.second.aEntries)
            in = in || (e.wAccess & kListBit[wListType]);
        if (in)
            out.push_back(kv.first);
    }
    return out;
}

uint32_t SimObjectDictionary::AssignedPdoBits(uint16_t wAssignIndex) const
{
    uint32_t bits = 0;
    const SimCoeObject* assign = Find(wAssignIndex);
    if (!assign)
        return 0;
    for (uint8_t s = 1; s <= assign->HighestSubIndex() && s < assign->aEntries.size(); ++s) {
        const std::vector<uint8_t>& v = assign->aEntries[s].aValue;
        const SimCoeObject* map = v.size() >= 2 ? Find(Get16(v.data())) : nullptr;
        if (!map)
            continue;
        for (uint8_t m = 1; m <= map->HighestSubIndex() && m < map->aEntries.size(); ++m)
            bits += map->aEntries[m].aValue.empty() ? 0 : map->aEntries[m].aValue[0];
    }
    return bits;
}
