/*
 * Holds an EEPROM image as little-endian bytes and reads it by 16-bit word address. Word answers
 * 0xFFFF outside the image, so the parsers above it need no check of their own for each word.
 * FindCategory walks the chain of category headers, and the sync manager, PDO and string readers
 * start from the area it finds. Nothing parsed is kept: each call walks the current bytes, so a
 * write shows in the next call.
 */
#include "SiiImage.h"

#include <fstream>

namespace {
constexpr uint32_t kFirstCategory = 0x40;
constexpr size_t kMaxImageBytes = 512 * 1024; /* the largest EEPROM an ESC addresses (4 Mbit) */
constexpr uint16_t kCatStrings = 10;
constexpr uint16_t kCatGeneral = 30;
constexpr uint16_t kCatSyncM = 41;
constexpr uint16_t kCatTxPdo = 50;
constexpr uint16_t kCatRxPdo = 51;
constexpr uint16_t kCatEnd = 0xFFFF;
} // namespace

// An odd image gets one 0xFF byte more, so that SizeWords counts the last byte and Word can fetch
// both halves of it.
SiiImage::SiiImage(std::vector<uint8_t> aBytes) : m_aBytes(std::move(aBytes))
{
    if (m_aBytes.size() % 2 != 0)
        m_aBytes.push_back(0xFF);
}

bool SiiImage::LoadFile(const std::string& path, SiiImage& image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes;
    char c;
    // The loop may take one byte more than the limit; that extra byte is how the check below tells
    // an oversized file from one of exactly the largest size.
    while (bytes.size() <= kMaxImageBytes && in.get(c))
        bytes.push_back(static_cast<uint8_t>(c));
    // The smallest image is 128 bytes, the fixed area before the first category at word 0x40. The
    // caller's image is left untouched on failure.
    if (bytes.size() < 2 * kFirstCategory || bytes.size() > kMaxImageBytes)
        return false;
    image = SiiImage(std::move(bytes));
    return true;
}

uint8_t SiiImage::ConfigCrc(const uint8_t* pbyWords0To6)
{
    // CRC-8 with polynomial 0x07 and start value 0xFF, highest bit first, over the 14 bytes of
    // words 0 to 6.
    uint8_t crc = 0xFF;
    for (int i = 0; i < 14; ++i) {
        crc ^= pbyWords0To6[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t SiiImage::Word(uint32_t dwWordAddr) const
{
    // 0xFFFF is also the end marker of the category chain.
    if (dwWordAddr >= SizeWords())
        return 0xFFFF;
    return static_cast<uint16_t>(m_aBytes[2 * dwWordAddr] | (m_aBytes[2 * dwWordAddr + 1] << 8));
}

uint32_t SiiImage::DWord(uint32_t dwWordAddr) const
{
    return Word(dwWordAddr) | (static_cast<uint32_t>(Word(dwWordAddr + 1)) << 16);
}

bool SiiImage::WriteWord(uint32_t dwWordAddr, uint16_t wValue)
{
    if (dwWordAddr >= SizeWords())
        return false;
    m_aBytes[2 * dwWordAddr] = static_cast<uint8_t>(wValue);
    m_aBytes[2 * dwWordAddr + 1] = static_cast<uint8_t>(wValue >> 8);
    return true;
}

bool SiiImage::WriteConfigWord(uint32_t dwWordAddr, uint16_t wValue)
{
    // Word 7 is refused because it holds the CRC itself, and the image must have 8 words for that
    // CRC to have a place.
    if (dwWordAddr >= 7 || SizeWords() < 8)
        return false;
    WriteWord(dwWordAddr, wValue);
    // Only the low byte of word 7 is the CRC; the high byte stays as it was.
    m_aBytes[14] = ConfigCrc(m_aBytes.data());
    return true;
}

bool SiiImage::ConfigCrcValid() const
{
    return SizeWords() >= 8 && ConfigCrc(m_aBytes.data()) == m_aBytes[14];
}

bool SiiImage::FindCategory(uint16_t wType, uint32_t& dwWordAddr, uint32_t& dwWords, size_t nSkip) const
{
    uint32_t addr = kFirstCategory;
    // Both header words, type and size, must lie within the image.
    while (addr + 2 <= SizeWords()) {
        const uint16_t type = Word(addr);
        const uint32_t words = Word(addr + 1);
        if (type == kCatEnd)
            return false;
        if (addr + 2 + words > SizeWords())
            return false; /* a category running past the image ends the walk */
        // nSkip counts down only on a matching type, since the left side is tested first: with
        // nSkip 1 the second category of that type is returned.
        if (type == wType && nSkip-- == 0) {
            dwWordAddr = addr + 2;
            dwWords = words;
            return true;
        }
        // The size leaves out the two header words: a category at 0x40 with 16 words of data puts
        // the next header at 0x52.
        addr += 2 + words;
    }
    return false;
}

std::vector<SiiSyncManager> SiiImage::SyncManagers() const
{
    std::vector<SiiSyncManager> sms;
    uint32_t addr = 0, words = 0;
    if (!FindCategory(kCatSyncM, addr, words))
        return sms;
    // Each sync manager takes four words; a remainder shorter than that is ignored.
    for (uint32_t i = 0; i + 4 <= words; i += 4) {
        SiiSyncManager sm;
        sm.wStart = Word(addr + i);
        sm.wLength = Word(addr + i + 1);
        sm.byControl = static_cast<uint8_t>(Word(addr + i + 2));
        sm.byEnable = static_cast<uint8_t>(Word(addr + i + 3));
        sm.byType = static_cast<uint8_t>(Word(addr + i + 3) >> 8);
        sms.push_back(sm);
    }
    return sms;
}

std::vector<SiiPdo> SiiImage::Pdos(bool bTx) const
{
    std::vector<SiiPdo> pdos;
    uint32_t addr = 0, words = 0;
    // n asks for the next category of the same type on each round, so PDOs spread over several
    // categories are all collected.
    for (size_t n = 0; FindCategory(bTx ? kCatTxPdo : kCatRxPdo, addr, words, n); ++n) {
        const uint32_t end = addr + words;
        uint32_t p = addr;
        /* PDO header: index(2) entries(1) sm(1) synch(1) name(1) flags(2), then 8 bytes per entry:
         * index(2) subindex(1) name(1) data type(1) bit length(1) flags(2) */
        while (p + 4 <= end) {
            SiiPdo pdo;
            pdo.wIndex = Word(p);
            const uint8_t entries = static_cast<uint8_t>(Word(p + 1));
            pdo.bySm = static_cast<uint8_t>(Word(p + 1) >> 8);
            pdo.name = String(static_cast<uint8_t>(Word(p + 2) >> 8));
            p += 4;
            // The category's end bounds the loop as well as the entry count, so a count that is
            // too large gives a shorter list and no entries from the next category.
            for (uint8_t e = 0; e < entries && p + 4 <= end; ++e, p += 4)
                pdo.entries.push_back(SiiPdoEntry{Word(p), static_cast<uint8_t>(Word(p + 1)),
                                                  static_cast<uint8_t>(Word(p + 2) >> 8), String(static_cast<uint8_t>(Word(p + 1) >> 8))});
            pdos.push_back(std::move(pdo));
        }
    }
    return pdos;
}

uint32_t SiiImage::PdoBitsForSm(uint8_t bySm) const
{
    uint32_t bits = 0;
    for (bool tx : {true, false})
        for (const SiiPdo& pdo : Pdos(tx))
            if (pdo.bySm == bySm)
                for (const SiiPdoEntry& e : pdo.entries)
                    bits += e.byBitLen;
    return bits;
}

std::string SiiImage::String(uint8_t byIndex) const
{
    uint32_t addr = 0, words = 0;
    if (byIndex == 0 || !FindCategory(kCatStrings, addr, words))
        return {};
    // Strings are packed by bytes, each behind its length byte, so the walk leaves word addresses
    // here and must pass every earlier string to reach number byIndex, counted from 1.
    size_t pos = 2 * addr;
    const size_t end = pos + 2 * words;
    const uint8_t count = m_aBytes[pos++];
    for (uint8_t i = 1; i <= count && pos < end; ++i) {
        const size_t len = m_aBytes[pos++];
        if (pos + len > end)
            return {};
        if (i == byIndex)
            return std::string(reinterpret_cast<const char*>(&m_aBytes[pos]), len);
        pos += len;
    }
    return {};
}

std::string SiiImage::OrderCode() const
{
    uint32_t addr = 0, words = 0;
    if (!FindCategory(kCatGeneral, addr, words) || words < 4)
        return {};
    /* group(0) image(1) order(2) name(3) */
    return String(static_cast<uint8_t>(Word(addr + 1)));
}
