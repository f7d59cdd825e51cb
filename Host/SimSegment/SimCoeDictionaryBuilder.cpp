/*
 * Turns a SimCoeDevice description into the objects of a CoE dictionary and keeps its diagnosis
 * history going afterwards. Build makes entries with Entry, wraps them with Var, Compound or
 * PdoObject and adds the results to the dictionary. The objects behind mapped entries go in before
 * the mapping and assignment objects, and the device's own objects last. PushDiagMessage later
 * works on the 0x10F3 object laid out by Build, so Build has to run first. The class holds no
 * state: both work on the dictionary they are given.
 */
#include "SimCoeDictionaryBuilder.h"

#include <algorithm>

using namespace SimCoe;

namespace {

// Longer messages are cut to this size, and each slot declares it as its length: 32 * 8 = 256
// bits.
constexpr size_t kDiagMessageBytes = 32;
// Sub-indices 1 to 5 of 0x10F3 are the fixed entries listed in Build, so this must move when one
// is added or removed there.
constexpr uint8_t kDiagFirstSlot = 6;

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The value itself sits in sub-index 0, so there is no count entry as in Compound.
SimCoeObject Var(uint16_t wIndex, const std::string& name, SimCoeEntry entry)
{
    SimCoeObject obj;
    obj.wIndex = wIndex;
    obj.name = name;
    obj.aEntries.push_back(std::move(entry));
    return obj;
}

/* An ARRAY or RECORD whose sub-index 0 is the count of the given entries. */
SimCoeObject Compound(uint16_t wIndex, uint8_t byCode, const std::string& name, std::vector<SimCoeEntry> aEntries,
                      uint16_t wSi0Access = AccRO)
{
    SimCoeObject obj;
    obj.wIndex = wIndex;
    obj.byObjectCode = byCode;
    obj.name = name;
    // The count is one byte, so it can express at most 255 entries. It goes in first, which puts
    // aEntries[n - 1] of the argument at sub-index n of the object.
    obj.aEntries.push_back(SimCoeDictionaryBuilder::Entry("SubIndex 000", DtUint8, wSi0Access,
                                                          {static_cast<uint8_t>(aEntries.size())}));
    for (SimCoeEntry& e : aEntries)
        obj.aEntries.push_back(std::move(e));
    return obj;
}

/* A PDO mapping or assignment object with a capacity and the used entries first. */
SimCoeObject PdoObject(uint16_t wIndex, const std::string& name, uint16_t wType, size_t nCapacity, const std::vector<uint32_t>& aUsed)
{
    std::vector<SimCoeEntry> entries;
    for (size_t s = 0; s < nCapacity; ++s) {
        // Unused sub-indices exist with value 0, so that the master can fill them later. With
        // capacity 4 and one used PDO 0x1600 the values are 0x1600, 0, 0, 0.
        const uint32_t v = s < aUsed.size() ? aUsed[s] : 0;
        entries.push_back(SimCoeDictionaryBuilder::Entry("SubIndex " + std::to_string(s + 1), wType, AccRWPreop,
                                                         Bytes(v, wType == DtUint32 ? 4 : 2)));
    }
    SimCoeObject obj = Compound(wIndex, ObjArray, name, std::move(entries), AccRWPreop);
    // Compound has counted the whole capacity; sub-index 0 must give only the entries in use, 1 in
    // the example above.
    obj.aEntries[0].aValue = {static_cast<uint8_t>(aUsed.size())};
    if (wType == DtUint32)
        obj.wDataType = DtPdoMapping;
    return obj;
}

/* The device objects behind the entries a PDO maps (0x6000+ inputs, 0x7000+ outputs, typically). */
void AddMappedObjects(SimObjectDictionary& od, const SimCoePdo& pdo, uint16_t wDirection)
{
    for (uint32_t m : pdo.aEntries) {
        // For example 0x60000108 is index 0x6000, sub-index 1, 8 bits.
        const uint16_t idx = static_cast<uint16_t>(m >> 16);
        const uint8_t sub = static_cast<uint8_t>(m >> 8), bits = static_cast<uint8_t>(m);
        if (idx == 0)
            continue;
        // Works on a copy of an object that is already there, so the sub-indices from earlier
        // mappings are kept.
        SimCoeObject obj = od.Find(idx) ? *od.Find(idx) : SimCoeObject{};
        if (!od.Find(idx)) {
            obj.wIndex = idx;
            obj.byObjectCode = sub == 0 ? ObjVar : ObjRecord;
            obj.name = "Process data " + std::to_string(idx);
            if (sub != 0)
                obj.aEntries.push_back(SimCoeDictionaryBuilder::Entry("SubIndex 000", DtUint8, AccRO, {0}));
        }
        // Sub-indices may be mapped in any order: sub-index 3 first makes four entries, and 1 and
        // 2 stay default entries until something maps them.
        if (obj.aEntries.size() <= sub)
            obj.aEntries.resize(sub + 1u);
        const uint16_t type = bits == 1 ? DtBool : bits == 8 ? DtUint8 : bits == 16 ? DtUint16 : bits == 32 ? DtUint32 : bits == 64 ? DtUint64 : DtOctetString;
        SimCoeEntry e = SimCoeDictionaryBuilder::Entry("Entry " + std::to_string(sub), type,
                                                       static_cast<uint16_t>((wDirection == AccRxPdo ? AccRW : AccRO) | wDirection),
                                                       std::vector<uint8_t>((bits + 7u) / 8u, 0));
        // Entry would give an odd size its length in whole bytes: 12 bits need 2 bytes and would
        // count as 16. The mapped length has to stay exact.
        e.wBitLength = bits;
        obj.aEntries[sub] = std::move(e);
        // With sub-index 0 mapped, entry 0 is the process value itself and must not be overwritten
        // by a count.
        if (sub != 0)
            obj.aEntries[0].aValue = {static_cast<uint8_t>(std::max<size_t>(obj.HighestSubIndex(), sub))};
        od.Add(std::move(obj));
    }
}

} // namespace

// Returns 0 for a type without a fixed length here, such as strings; Entry then goes by the
// value's size.
uint16_t SimCoeDictionaryBuilder::BitLength(uint16_t wDataType)
{
    switch (wDataType) {
    case DtBool: return 1;
    case DtInt8: case DtUint8: return 8;
    case DtInt16: case DtUint16: return 16;
    case DtInt32: case DtUint32: case DtReal32: return 32;
    case DtInt64: case DtUint64: return 64;
    default: return 0;
    }
}

SimCoeEntry SimCoeDictionaryBuilder::Entry(const std::string& name, uint16_t wDataType, uint16_t wAccess, std::vector<uint8_t> aValue)
{
    SimCoeEntry e;
    e.name = name;
    e.wDataType = wDataType;
    e.wAccess = wAccess;
    const uint16_t bits = BitLength(wDataType);
    // Must be read before the value is moved away below. A three-character string gives 24 bits,
    // an empty one 0.
    e.wBitLength = bits ? bits : static_cast<uint16_t>(aValue.size() * 8);
    e.aValue = std::move(aValue);
    e.aDefault = e.aValue;
    return e;
}

void SimCoeDictionaryBuilder::Build(SimObjectDictionary& od, const SimCoeDevice& device)
{
    od.Add(Var(0x1000, "Device type", Entry("Device type", DtUint32, AccRO, Bytes(device.dwDeviceType, 4))));
    od.Add(Var(0x1008, "Device name", Entry("Device name", DtVisibleString, AccRO, Text(device.name))));
    od.Add(Var(0x1009, "Hardware version", Entry("Hardware version", DtVisibleString, AccRO, Text(device.hardwareVersion))));
    od.Add(Var(0x100A, "Software version", Entry("Software version", DtVisibleString, AccRO, Text(device.softwareVersion))));

    // The order of the entries fixes their sub-indices: vendor 1, product 2, revision 3, serial
    // number 4.
    SimCoeObject identity = Compound(0x1018, ObjRecord, "Identity",
                                     {Entry("Vendor ID", DtUint32, AccRO, Bytes(device.dwVendorId, 4)),
                                      Entry("Product code", DtUint32, AccRO, Bytes(device.dwProductCode, 4)),
                                      Entry("Revision", DtUint32, AccRO, Bytes(device.dwRevision, 4)),
                                      Entry("Serial number", DtUint32, AccRO, Bytes(device.dwSerial, 4))});
    identity.wDataType = DtIdentity;
    od.Add(std::move(identity));

    std::vector<SimCoeEntry> diag{Entry("Maximum messages", DtUint8, AccRO, {device.byDiagMessages}),
                                  Entry("Newest message", DtUint8, AccRO, {0}),
                                  Entry("Newest acknowledged message", DtUint8, AccRW, {0}),
                                  Entry("New messages available", DtBool, AccRO, {0}),
                                  Entry("Flags", DtUint16, AccRW, {0, 0})};
    for (uint8_t i = 0; i < device.byDiagMessages; ++i) {
        SimCoeEntry slot = Entry("Diagnosis message " + std::to_string(i + 1), DtOctetString, AccRO, {});
        // The slot starts with an empty value, from which Entry derives length 0, so its capacity
        // is set by hand.
        slot.wBitLength = kDiagMessageBytes * 8;
        diag.push_back(std::move(slot));
    }
    SimCoeObject history = Compound(0x10F3, ObjRecord, "Diagnosis history", std::move(diag));
    // Overrides the count from Compound, which includes the empty slots: with 8 slots it would be
    // 13 instead of 5.
    history.aEntries[0].aValue = {static_cast<uint8_t>(kDiagFirstSlot - 1)}; /* no message yet */
    od.Add(std::move(history));

    for (const SimCoePdo& pdo : device.aRxPdos)
        AddMappedObjects(od, pdo, AccRxPdo);
    for (const SimCoePdo& pdo : device.aTxPdos)
        AddMappedObjects(od, pdo, AccTxPdo);
    // Only assigned PDOs are collected, without gaps: if the second of three is unassigned, the
    // assignment object uses two sub-indices. Its mapping object is still added.
    std::vector<uint32_t> rxAssign, txAssign;
    for (const SimCoePdo& pdo : device.aRxPdos) {
        od.Add(PdoObject(pdo.wIndex, "RxPDO mapping", DtUint32, device.byMappingCapacity, pdo.aEntries));
        if (pdo.bAssigned)
            rxAssign.push_back(pdo.wIndex);
    }
    for (const SimCoePdo& pdo : device.aTxPdos) {
        od.Add(PdoObject(pdo.wIndex, "TxPDO mapping", DtUint32, device.byMappingCapacity, pdo.aEntries));
        if (pdo.bAssigned)
            txAssign.push_back(pdo.wIndex);
    }

    std::vector<SimCoeEntry> smTypes;
    // Sub-index i + 1 describes sync manager i, so with the default types sub-index 3 says that
    // sync manager 2 carries outputs.
    for (size_t i = 0; i < device.aSmTypes.size(); ++i)
        smTypes.push_back(Entry("SubIndex " + std::to_string(i + 1), DtUint8, AccRO, {device.aSmTypes[i]}));
    od.Add(Compound(0x1C00, ObjArray, "Sync manager type", std::move(smTypes)));
    // The capacity grows with the list, so that each assigned PDO has a sub-index: capacity 4 with
    // 5 assigned PDOs gives 5.
    od.Add(PdoObject(0x1C12, "RxPDO assign", DtUint16, std::max<size_t>(device.byAssignCapacity, rxAssign.size()), rxAssign));
    od.Add(PdoObject(0x1C13, "TxPDO assign", DtUint16, std::max<size_t>(device.byAssignCapacity, txAssign.size()), txAssign));
    for (const SimCoeObject& obj : device.aObjects)
        od.Add(obj);
}

// Uses the slots as a ring and finds its place from sub-index 2, the newest message. Does nothing
// if the object is absent or has no message slot.
void SimCoeDictionaryBuilder::PushDiagMessage(SimObjectDictionary& od, const std::vector<uint8_t>& aMessage)
{
    const SimCoeObject* history = od.Find(0x10F3);
    if (!history || history->aEntries.size() <= kDiagFirstSlot)
        return;
    const uint8_t last = static_cast<uint8_t>(history->aEntries.size() - 1);
    const uint8_t newest = history->aEntries[2].aValue.empty() ? 0 : history->aEntries[2].aValue[0];
    // With 8 slots the last sub-index is 13: newest 0 (no message yet) gives slot 6, 6 gives 7,
    // and 13 wraps back to 6.
    const uint8_t slot = newest < kDiagFirstSlot || newest >= last ? kDiagFirstSlot : static_cast<uint8_t>(newest + 1);
    std::vector<uint8_t> msg = aMessage;
    if (msg.size() > kDiagMessageBytes)
        msg.resize(kDiagMessageBytes);
    od.SetValue(0x10F3, slot, std::move(msg));
    od.SetValue(0x10F3, 2, {slot});
    od.SetValue(0x10F3, 4, {1});
    // The maximum keeps the count from falling when the ring wraps: after slot 13 comes slot 6,
    // but all the slots stay counted.
    od.SetValue(0x10F3, 0, {std::max(history->HighestSubIndex(), slot)});
}
