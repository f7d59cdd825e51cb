/*
 * Writes a valid SII image from a description of a slave: configuration area
 * with its CRC, identity, mailbox layout, and the strings, general, FMMU, sync
 * manager, PDO and DC categories. Defective variants of the same image let a
 * reader's bounds be tested: a configuration CRC that does not fit, or a
 * category header whose size runs past the image end or takes a 16-bit word
 * cursor round onto the header itself.
 */
#ifndef SII_IMAGE_BUILDER_H
#define SII_IMAGE_BUILDER_H

#include "SiiImage.h"

#include <cstdint>
#include <string>
#include <vector>

struct SiiDescription
{
    uint32_t dwVendorId = 0;
    uint32_t dwProductCode = 0;
    uint32_t dwRevisionNo = 0;
    uint32_t dwSerialNo = 0;
    uint16_t wPdiControl = 0x0005;   /* register 0x0140 after load */
    uint16_t wConfiguredAlias = 0;
    uint16_t wMailboxProtocols = 0;  /* 0 = no mailbox */
    uint16_t wRxMailboxOffset = 0x1000, wRxMailboxSize = 0;
    uint16_t wTxMailboxOffset = 0x1080, wTxMailboxSize = 0;
    uint16_t wBootRxMailboxOffset = 0, wBootRxMailboxSize = 0; /* bootstrap mailbox; size 0: no BOOT state */
    uint16_t wBootTxMailboxOffset = 0, wBootTxMailboxSize = 0;
    std::string orderCode;
    std::string name;
    std::vector<uint8_t> aFmmuUsage;       /* 1 outputs, 2 inputs, 3 mailbox state */
    std::vector<SiiSyncManager> aSyncManagers;
    std::vector<SiiPdo> aRxPdos, aTxPdos;
    bool bDc = false;
    uint16_t wDcActivation = 0x0300; /* the DC category's AssignActivate: 0 for a slave that runs free */
    uint32_t dwSizeBytes = 2048;
};

enum class SiiDefect : uint8_t { None, BadChecksum, CategoryPastEnd, CategoryWraps };

class SiiImageBuilder
{
public:
    enum : uint16_t { CatStrings = 10, CatGeneral = 30, CatFmmu = 40, CatSyncManager = 41, CatTxPdo = 50, CatRxPdo = 51, CatDc = 60 };

    /* The category defects apply to the first category of type wCategory
     * (the image is built without defect when it has none). */
    static SiiImage Build(const SiiDescription& desc, SiiDefect defect = SiiDefect::None, uint16_t wCategory = CatStrings);
};

#endif /* SII_IMAGE_BUILDER_H */
