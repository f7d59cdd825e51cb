/*
 * Serialises a slave description into a fixed area of 128 bytes, a chain of categories closed by
 * 0xFFFF, and 0xFF up to the EEPROM size. Each category's body is gathered in a writer of its own
 * first, because its header states the size. Names go into one shared string table and the other
 * categories hold only their numbers, so the strings category is composed last although it stands
 * first in the image. A defect is put into the finished image, which leaves the rest of it as in
 * the valid one.
 */
#include "SiiImageBuilder.h"

#include <algorithm>

namespace {

// Appends values in little-endian order, low byte and low word first, the order in which SiiImage
// reads them back.
class WordWriter
{
public:
    void U8(uint8_t v) { m_a.push_back(v); }
    void U16(uint16_t v) { U8(static_cast<uint8_t>(v)); U8(static_cast<uint8_t>(v >> 8)); }
    void U32(uint32_t v) { U16(static_cast<uint16_t>(v)); U16(static_cast<uint16_t>(v >> 16)); }
    void Pad() { if (m_a.size() % 2) U8(0); }
    std::vector<uint8_t>& Bytes() { return m_a; }

private:
    std::vector<uint8_t> m_a;
};

// Hands out string numbers counted from 1, with 0 standing for no string, as SiiImage::String
// expects. Equal strings share a number: when the name equals the order code, both get 1.
class StringTable
{
public:
    uint8_t Add(const std::string& s)
    {
        if (s.empty())
            return 0;
        auto it = std::find(m_a.begin(), m_a.end(), s);
        if (it != m_a.end())
            return static_cast<uint8_t>(it - m_a.begin() + 1);
        // The length is stored in one byte, so a string is cut at 255 characters.
        m_a.push_back(s.substr(0, 255));
        return static_cast<uint8_t>(m_a.size());
    }
    const std::vector<std::string>& All() const { return m_a; }

private:
    std::vector<std::string> m_a;
};

// Pads the caller's data to whole words before measuring it, since the header counts words: 5
// bytes become 6 and are announced as 3. The two header words are not counted.
void Category(WordWriter& out, uint16_t type, WordWriter& data)
{
    data.Pad();
    out.U16(type);
    out.U16(static_cast<uint16_t>(data.Bytes().size() / 2));
    out.Bytes().insert(out.Bytes().end(), data.Bytes().begin(), data.Bytes().end());
}

/* one category per direction holding all its PDOs, as real images have them: a reader that
 * takes only the first category of a type still sees every PDO */
void Pdos(WordWriter& out, uint16_t type, const std::vector<SiiPdo>& pdos, StringTable& strings)
{
    // Without PDOs no category is written at all, not even an empty one.
    if (pdos.empty())
        return;
    WordWriter d;
    for (const SiiPdo& pdo : pdos) {
        d.U16(pdo.wIndex);
        d.U8(static_cast<uint8_t>(pdo.entries.size()));
        d.U8(pdo.bySm);
        d.U8(0);
        d.U8(strings.Add(pdo.name));
        d.U16(0);
        for (const SiiPdoEntry& e : pdo.entries) {
            d.U16(e.wIndex);
            d.U8(e.bySubIndex);
            d.U8(strings.Add(e.name));
            d.U8(e.byBitLen == 1 ? 0x01 : 0x07); /* BOOL or UINT32-ish; only the length matters here */
            d.U8(e.byBitLen);
            d.U16(0);
        }
    }
    Category(out, type, d);
}

/* Rewrites the configuration CRC or the size word of a category header. */
void Falsify(SiiImage& image, SiiDefect defect, uint16_t wCategory)
{
    // FindCategory returns the address of the data, so the size word to falsify is the one just
    // before it.
    uint32_t data = 0, words = 0;
    // The inverted byte differs from the right CRC in every bit, so it can never match by chance.
    if (defect == SiiDefect::BadChecksum)
        image.Bytes()[14] = static_cast<uint8_t>(~image.Bytes()[14]);
    else if (defect != SiiDefect::None && image.FindCategory(wCategory, data, words))
        image.WriteWord(data - 1, static_cast<uint16_t>(defect == SiiDefect::CategoryWraps ? 0x10000 - 2
                                                                                           : image.SizeWords() - data + 0x100));
}

} // namespace

SiiImage SiiImageBuilder::Build(const SiiDescription& desc, SiiDefect defect, uint16_t wCategory)
{
    WordWriter head;
    head.U16(desc.wPdiControl);
    head.U16(0);
    head.U16(0);
    head.U16(0);
    head.U16(desc.wConfiguredAlias);
    head.U16(0);
    head.U16(0);
    head.U16(0); /* CRC below */
    head.U32(desc.dwVendorId);
    head.U32(desc.dwProductCode);
    head.U32(desc.dwRevisionNo);
    head.U32(desc.dwSerialNo);
    head.U32(0); /* execution delay, port delays */
    head.U32(0);
    head.U16(desc.wBootRxMailboxOffset);
    head.U16(desc.wBootRxMailboxSize);
    head.U16(desc.wBootTxMailboxOffset);
    head.U16(desc.wBootTxMailboxSize);
    head.U16(desc.wRxMailboxOffset);
    head.U16(desc.wRxMailboxSize);
    head.U16(desc.wTxMailboxOffset);
    head.U16(desc.wTxMailboxSize);
    head.U16(desc.wMailboxProtocols);
    // Filling up to byte 0x7C leaves room for the size and version words, so that the categories
    // start at byte 0x80, which is word 0x40.
    while (head.Bytes().size() < 0x7C)
        head.U16(0);
    // The size is stored in Kbit less one: 2048 bytes are 16 Kbit and give 15. The lower bound of
    // 1 keeps an image under 128 bytes from wrapping below 0.
    const uint32_t kbit = std::max<uint32_t>(1, desc.dwSizeBytes * 8 / 1024);
    head.U16(static_cast<uint16_t>(kbit - 1));
    head.U16(1); /* version */
    // The CRC covers the first 14 bytes, so it is set once they are final.
    head.Bytes()[14] = SiiImage::ConfigCrc(head.Bytes().data());

    StringTable strings;
    const uint8_t order = strings.Add(desc.orderCode);
    const uint8_t name = strings.Add(desc.name);

    WordWriter cats;
    {
        WordWriter g;
        g.U8(0);
        g.U8(0);
        g.U8(order);
        g.U8(name);
        g.U8(0);
        g.U8(desc.wMailboxProtocols & 0x04 ? 0x01 : 0x00); /* CoE details: SDO */
        g.U8(0);
        g.U8(0);
        while (g.Bytes().size() < 32)
            g.U8(0);
        Category(cats, SiiImageBuilder::CatGeneral, g);
    }
    if (!desc.aFmmuUsage.empty()) {
        WordWriter f;
        for (uint8_t u : desc.aFmmuUsage)
            f.U8(u);
        Category(cats, SiiImageBuilder::CatFmmu, f);
    }
    if (!desc.aSyncManagers.empty()) {
        WordWriter s;
        for (const SiiSyncManager& sm : desc.aSyncManagers) {
            s.U16(sm.wStart);
            s.U16(sm.wLength);
            s.U8(sm.byControl);
            s.U8(0);
            s.U8(sm.byEnable);
            s.U8(sm.byType);
        }
        Category(cats, SiiImageBuilder::CatSyncManager, s);
    }
    Pdos(cats, SiiImageBuilder::CatTxPdo, desc.aTxPdos, strings);
    Pdos(cats, SiiImageBuilder::CatRxPdo, desc.aRxPdos, strings);
    if (desc.bDc) {
        WordWriter d;
        d.U32(0);      /* cycle time sync0 */
        d.U32(0);      /* shift time sync0 */
        d.U32(0);      /* shift time sync1 */
        d.U16(0);      /* sync1 cycle factor */
        d.U16(desc.wDcActivation); /* assign activate */
        d.U16(0);      /* sync0 cycle factor */
        // Adds to the string table, and so has to run before the table is written out below.
        d.U8(strings.Add("DC"));
        d.U8(0);
        d.U16(0);
        while (d.Bytes().size() < 24)
            d.U8(0);
        Category(cats, SiiImageBuilder::CatDc, d);
    }

    // All strings must have been added by now: one added later would have a number but no text in
    // the image. The body is a count byte, then each string behind its length byte.
    WordWriter s;
    s.U8(static_cast<uint8_t>(strings.All().size()));
    for (const std::string& str : strings.All()) {
        s.U8(static_cast<uint8_t>(str.size()));
        s.Bytes().insert(s.Bytes().end(), str.begin(), str.end());
    }

    std::vector<uint8_t> image = head.Bytes();
    WordWriter all;
    Category(all, SiiImageBuilder::CatStrings, s);
    all.Bytes().insert(all.Bytes().end(), cats.Bytes().begin(), cats.Bytes().end());
    all.U16(0xFFFF);
    image.insert(image.end(), all.Bytes().begin(), all.Bytes().end());
    // Pads but never cuts: categories that need more than dwSizeBytes make the image larger than
    // described.
    image.resize(std::max<size_t>(image.size(), desc.dwSizeBytes), 0xFF);
    SiiImage sii(std::move(image));
    Falsify(sii, defect, wCategory);
    return sii;
}
