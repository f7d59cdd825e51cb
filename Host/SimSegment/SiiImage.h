/*
 * A slave's SII EEPROM contents and what the simulated slave reads from it:
 * the configuration area, identity, mailbox layout and the categories that
 * decide which sync managers and process data sizes the slave expects.
 * Every offset and length from the image is bounded by the image size.
 */
#ifndef SII_IMAGE_H
#define SII_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* One sync manager as the SII describes it. */
struct SiiSyncManager
{
    uint16_t wStart = 0;
    uint16_t wLength = 0;
    uint8_t byControl = 0;
    uint8_t byEnable = 0;
    uint8_t byType = 0; /* 0 unused, 1 mailbox out, 2 mailbox in, 3 outputs, 4 inputs */
};

struct SiiPdoEntry
{
    uint16_t wIndex = 0;
    uint8_t bySubIndex = 0;
    uint8_t byBitLen = 0;
    std::string name;
};

struct SiiPdo
{
    uint16_t wIndex = 0;
    uint8_t bySm = 0;
    std::string name;
    std::vector<SiiPdoEntry> entries;
};

class SiiImage
{
public:
    enum : uint8_t { SmUnused = 0, SmMailboxOut = 1, SmMailboxIn = 2, SmOutputs = 3, SmInputs = 4 };

    SiiImage() = default;
    explicit SiiImage(std::vector<uint8_t> aBytes);

    /* Loads a raw image file unchanged; false when it can't be read. */
    static bool LoadFile(const std::string& path, SiiImage& image);

    /* CRC of the configuration area (words 0..6), as stored in word 7. */
    static uint8_t ConfigCrc(const uint8_t* pbyWords0To6);

    const std::vector<uint8_t>& Bytes() const { return m_aBytes; }
    std::vector<uint8_t>& Bytes() { return m_aBytes; }
    size_t SizeWords() const { return m_aBytes.size() / 2; }

    uint16_t Word(uint32_t dwWordAddr) const;
    uint32_t DWord(uint32_t dwWordAddr) const;
    bool WriteWord(uint32_t dwWordAddr, uint16_t wValue);
    /* A word of the configuration area (0..6), with its CRC brought up to date. */
    bool WriteConfigWord(uint32_t dwWordAddr, uint16_t wValue);
    bool ConfigCrcValid() const;

    uint32_t VendorId() const { return DWord(0x08); }
    uint32_t ProductCode() const { return DWord(0x0A); }
    uint32_t RevisionNo() const { return DWord(0x0C); }
    uint32_t SerialNo() const { return DWord(0x0E); }
    uint16_t ConfiguredAlias() const { return Word(0x04); }
    uint16_t StdRxMailboxOffset() const { return Word(0x18); }
    uint16_t StdRxMailboxSize() const { return Word(0x19); }
    uint16_t StdTxMailboxOffset() const { return Word(0x1A); }
    uint16_t StdTxMailboxSize() const { return Word(0x1B); }
    uint16_t BootRxMailboxOffset() const { return Word(0x14); }
    uint16_t BootRxMailboxSize() const { return Word(0x15); }
    uint16_t BootTxMailboxOffset() const { return Word(0x16); }
    uint16_t BootTxMailboxSize() const { return Word(0x17); }
    uint16_t MailboxProtocols() const { return Word(0x1C); }

    /* Parsed categories (re-parsed on demand after writes). */
    std::vector<SiiSyncManager> SyncManagers() const;
    /* The PDOs of the TxPDO (inputs) or RxPDO (outputs) categories, with their entries. */
    std::vector<SiiPdo> Pdos(bool bTx) const;
    /* Process data bits assigned to a sync manager by the PDO categories. */
    uint32_t PdoBitsForSm(uint8_t bySm) const;
    /* The order code string of the general category (e.g. "EK1100"), or "". */
    std::string OrderCode() const;

    /* Locates a category's data: word address and size in words; false if absent. */
    bool FindCategory(uint16_t wType, uint32_t& dwWordAddr, uint32_t& dwWords, size_t nSkip = 0) const;

private:
    std::string String(uint8_t byIndex) const;

    std::vector<uint8_t> m_aBytes;
};

#endif /* SII_IMAGE_H */
