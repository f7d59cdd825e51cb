/*
 * The CoE object dictionary of one simulated mailbox slave: objects with
 * their entries (data type, bit length, access per AL state, value range,
 * value), read and written as the SDO server asks, with the refusal of each
 * access given as its SDO abort code. PDO mapping and assignment objects
 * follow the usual rule (sub-index 0 is 0 while entries are written, then
 * set to the count, which is when the mapping is checked) and report every
 * accepted change, so that the slave can lay out its process data anew.
 */
#ifndef SIM_OBJECT_DICTIONARY_H
#define SIM_OBJECT_DICTIONARY_H

#include "SimCoeTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SimCoeEntry
{
    std::string name;
    uint16_t wDataType = 0;      /* 0: no such sub-index (a gap in a RECORD) */
    uint16_t wBitLength = 0;     /* strings, octet strings, domains: their capacity */
    uint16_t wAccess = SimCoe::AccRO;
    std::vector<uint8_t> aValue; /* little endian; strings may be shorter than the capacity */
    bool bRange = false;         /* integer types: llMin..llMax checked on download */
    int64_t llMin = 0, llMax = 0;
    std::vector<uint8_t> aDefault; /* the value the entry was added with */

    size_t ByteSize() const { return (wBitLength + 7u) / 8u; }
    bool VariableLength() const;
};

struct SimCoeObject
{
    uint16_t wIndex = 0;
    uint8_t byObjectCode = SimCoe::ObjVar;
    uint16_t wDataType = 0; /* 0: the type of entry 1 (ARRAY) or 0 (VAR) */
    std::string name;
    /* By sub-index. ARRAY and RECORD: entry 0 holds the highest sub-index in
     * use; the vector's size is the capacity. */
    std::vector<SimCoeEntry> aEntries;

    uint8_t HighestSubIndex() const;
    uint16_t DataType() const;
};

class SimObjectDictionary
{
public:
    using PdoChanged = std::function<void(uint16_t wIndex)>;

    /* Adds an object, replacing one of the same index; entry defaults are the values given. */
    void Add(SimCoeObject object);
    const SimCoeObject* Find(uint16_t wIndex) const;
    const std::map<uint16_t, SimCoeObject>& Objects() const { return m_objects; }

    /* Application side: no access or range checks. */
    bool SetValue(uint16_t wIndex, uint8_t bySubIndex, std::vector<uint8_t> aValue);
    std::vector<uint8_t> Value(uint16_t wIndex, uint8_t bySubIndex) const;

    /* SDO side; byAlState is the slave's AL state (2 PREOP, 4 SAFEOP, 8 OP).
     * Each returns 0 or the SDO abort code of the refusal. */
    uint32_t Upload(uint16_t wIndex, uint8_t bySubIndex, bool bComplete, uint8_t byAlState, std::vector<uint8_t>& aOut) const;
    /* Everything a download can be refused for before its data is there. */
    uint32_t CheckDownload(uint16_t wIndex, uint8_t bySubIndex, bool bComplete, uint8_t byAlState, size_t nLen) const;
    uint32_t Download(uint16_t wIndex, uint8_t bySubIndex, bool bComplete, uint8_t byAlState, const uint8_t* pbyData, size_t nLen);

    /* Indexes of an SDO information list type (1 all, 2 RxPDO, 3 TxPDO, 4 backup, 5 settings). */
    std::vector<uint16_t> List(uint16_t wListType) const;

    /* Called after each accepted write of the count (sub-index 0) of a PDO
     * mapping or assignment object, alone or by complete access. */
    void SetPdoChanged(PdoChanged fn) { m_fnPdoChanged = std::move(fn); }
    /* Process-data bits of an assignment object (0x1C12 or 0x1C13) as assigned and mapped now. */
    uint32_t AssignedPdoBits(uint16_t wAssignIndex) const;

    static bool IsPdoObject(uint16_t wIndex);

private:
    struct Part
    {
        uint8_t bySubIndex;
        uint32_t dwBitOffset;
        uint16_t wBits;
    };

    const SimCoeEntry* FindEntry(uint16_t wIndex, uint8_t bySubIndex, uint32_t& dwAbort) const;
    /* Where each entry sits in the complete-access image from bySubIndex up to byHighest. */
    static uint32_t CompleteLayout(const SimCoeObject& obj, uint8_t bySubIndex, uint8_t byHighest, std::vector<Part>& aParts);
    uint32_t CheckValue(const SimCoeObject& obj, uint8_t bySubIndex, const std::vector<uint8_t>& aValue) const;
    uint32_t CheckPdoContent(const SimCoeObject& obj, const std::map<uint8_t, std::vector<uint8_t>>& aNew) const;
    void Store(uint16_t wIndex, const std::map<uint8_t, std::vector<uint8_t>>& aNew);

    std::map<uint16_t, SimCoeObject> m_objects;
    PdoChanged m_fnPdoChanged;
};

#endif /* SIM_OBJECT_DICTIONARY_H */
