/*
 * Fills a simulated slave's object dictionary with what every CoE slave
 * has: device type 0x1000, device name 0x1008, hardware and software
 * versions 0x1009/0x100A, identity 0x1018, diagnosis history 0x10F3, PDO
 * mappings 0x1600+/0x1A00+, sync-manager types 0x1C00 and PDO assignments
 * 0x1C12/0x1C13, plus a device object for every entry the PDOs map (so that
 * the mappings are valid). Device-specific objects are added on top with
 * SimObjectDictionary::Add.
 */
#ifndef SIM_COE_DICTIONARY_BUILDER_H
#define SIM_COE_DICTIONARY_BUILDER_H

#include "SimObjectDictionary.h"

#include <string>
#include <vector>

struct SimCoePdo
{
    uint16_t wIndex = 0;               /* 0x1600+ (outputs) or 0x1A00+ (inputs) */
    std::vector<uint32_t> aEntries;    /* index << 16 | sub-index << 8 | bit length; index 0 pads */
    bool bAssigned = true;             /* in 0x1C12 / 0x1C13 from the start; else a mapping the master may assign */
};

struct SimCoeDevice
{
    uint32_t dwDeviceType = 0;
    uint32_t dwVendorId = 0, dwProductCode = 0, dwRevision = 0, dwSerial = 0;
    std::string name, hardwareVersion, softwareVersion;
    std::vector<uint8_t> aSmTypes{1, 2, 3, 4}; /* 1 mailbox out, 2 mailbox in, 3 outputs, 4 inputs */
    std::vector<SimCoePdo> aRxPdos, aTxPdos;  /* assigned in this order to 0x1C12 / 0x1C13 */
    uint8_t byMappingCapacity = 16;           /* sub-indices per mapping object */
    uint8_t byAssignCapacity = 4;             /* sub-indices per assignment object */
    uint8_t byDiagMessages = 8;               /* message slots of 0x10F3 */
    std::vector<SimCoeObject> aObjects;       /* device-specific objects, added last */
};

class SimCoeDictionaryBuilder
{
public:
    static void Build(SimObjectDictionary& od, const SimCoeDevice& device);

    /* Appends a message to the diagnosis history (0x10F3): the oldest slot is
     * overwritten when all are used; newest message and "new messages" follow. */
    static void PushDiagMessage(SimObjectDictionary& od, const std::vector<uint8_t>& aMessage);

    /* One entry of a given type and access; strings take their capacity from the value. */
    static SimCoeEntry Entry(const std::string& name, uint16_t wDataType, uint16_t wAccess, std::vector<uint8_t> aValue);
    static uint16_t BitLength(uint16_t wDataType);
};

#endif /* SIM_COE_DICTIONARY_BUILDER_H */
