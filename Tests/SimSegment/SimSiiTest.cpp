/*
 * Checks the EEPROM of simulated slaves from two sides. The SimSiiTest cases work on SiiImage
 * objects directly, taken from fixture files, the slave catalogue or the builder, and compare
 * identity, mailbox, sync manager and PDO data. The SimSiiAccessTest cases put such an image into
 * a one-slave bus and reach it as a master does, through register datagrams to station 0x1001.
 * Their fixture needs Make before Status or Command, because both use the bus it creates. Each
 * status read is itself a frame, so the number and order of reads matter where a busy or load
 * period is counted in frames.
 */
#include "SimTestSlaves.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

struct ImageCase
{
    const char* file;
    uint32_t product;
    uint32_t revision;
    const char* order;
};

TEST(SimSiiTest, RealImagesLoadUnchanged)
{
    const ImageCase cases[] = {{"ek1100.bin", 0x044C2C52, 0x00120000, "EK1100"}, {"el2004.bin", 0x07D43052, 0x00100000, "EL2004"}};
    for (const ImageCase& c : cases) {
        SiiImage img;
        // A failed load ends the test here, since every check below would only read an image that
        // was never filled.
        ASSERT_TRUE(SiiImage::LoadFile(SimSlaveCatalog::FixtureDir() + "/" + c.file, img)) << "fixture missing: " << c.file;
        EXPECT_EQ(img.Bytes().size(), 2048u);
        EXPECT_TRUE(img.ConfigCrcValid()) << c.file;
        EXPECT_EQ(img.VendorId(), 2u);
        EXPECT_EQ(img.ProductCode(), c.product);
        EXPECT_EQ(img.RevisionNo(), c.revision);
        EXPECT_EQ(img.OrderCode(), c.order);
    }
    SiiImage el2004;
    ASSERT_TRUE(SiiImage::LoadFile(SimSlaveCatalog::FixtureDir() + "/el2004.bin", el2004)) << "fixture missing: el2004.bin";
    const auto sms = el2004.SyncManagers();
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0].wStart, 0x0F00);
    EXPECT_EQ(sms[0].byType, SiiImage::SmOutputs);
    // Four outputs of one bit each; the category walk further down finds the same 4 bits in four
    // RxPDOs.
    EXPECT_EQ(el2004.PdoBitsForSm(0), 4u);
}

TEST(SimSiiTest, BuilderWritesAValidImage)
{
    const SiiImage img = SimSlaveCatalog::El4132().sii;
    EXPECT_TRUE(img.ConfigCrcValid());
    EXPECT_EQ(img.ProductCode(), 0x10243052u);
    EXPECT_EQ(img.StdRxMailboxOffset(), 0x1000);
    EXPECT_EQ(img.StdTxMailboxSize(), 128);
    EXPECT_EQ(img.MailboxProtocols(), 0x000C);
    EXPECT_EQ(img.OrderCode(), "EL4132");
    EXPECT_EQ(img.PdoBitsForSm(2), 32u);
    // The word holds the size in kbit less one: 2048 bytes are 16 kbit, so 15 is stored.
    EXPECT_EQ(img.Word(0x3E), 15) << "2 KiB = 16 kbit";
    const auto sms = img.SyncManagers();
    ASSERT_EQ(sms.size(), 4u);
    EXPECT_EQ(sms[1].byType, SiiImage::SmMailboxIn);
}

/* Real images hold all PDOs of a direction in one TxPDO and one RxPDO category; a reader that
 * takes only the first category of a type (as independent masters do) must still see them all. */
TEST(SimSiiTest, PdosStandInOneCategoryPerDirectionAsInRealImages)
{
    SiiImage el2004;
    ASSERT_TRUE(SiiImage::LoadFile(SimSlaveCatalog::FixtureDir() + "/el2004.bin", el2004));
    struct
    {
        const char* name;
        SiiImage img;
        // Expected PDO counts and bit sums per direction. A zero also covers an image without that
        // category, because the walk is then skipped and both sums stay 0.
        uint8_t byTxPdos, byRxPdos;
        uint32_t dwTxBits, dwRxBits;
    } cases[] = {
        {"el2004.bin", el2004, 0, 4, 0, 4},
        {"EL1014", SimSlaveCatalog::El1014().sii, 4, 0, 4, 0},
        {"EL4132", SimSlaveCatalog::El4132().sii, 0, 2, 0, 32},
    };
    for (const auto& c : cases) {
        for (uint16_t wCat : {uint16_t(SiiImageBuilder::CatTxPdo), uint16_t(SiiImageBuilder::CatRxPdo)}) {
            const bool bTx = (wCat == SiiImageBuilder::CatTxPdo);
            uint32_t addr = 0, words = 0;
            // The last argument is a zero-based index, so 1 asks for a second category of the same
            // type, which must not exist.
            EXPECT_FALSE(c.img.FindCategory(wCat, addr, words, 1)) << c.name << ": a second category " << wCat;
            uint8_t byPdos = 0;
            uint32_t dwBits = 0;
            if (c.img.FindCategory(wCat, addr, words)) {
                /* the first category alone: PDO headers of 4 words, 4 words per entry */
                for (uint32_t p = addr; p + 4 <= addr + words; byPdos++) {
                    // The entry count is the low byte of the header's second word; the cast drops
                    // the high byte.
                    const uint8_t entries = static_cast<uint8_t>(c.img.Word(p + 1));
                    p += 4;
                    // An entry's bit length is the high byte of its third word. A PDO with two
                    // entries moves p by 4 + 2 * 4 = 12 words, which is where the next header must
                    // start.
                    for (uint8_t e = 0; e < entries; ++e, p += 4)
                        dwBits += static_cast<uint8_t>(c.img.Word(p + 2) >> 8);
                }
            }
            EXPECT_EQ(byPdos, bTx ? c.byTxPdos : c.byRxPdos) << c.name << " category " << wCat;
            EXPECT_EQ(dwBits, bTx ? c.dwTxBits : c.dwRxBits) << c.name << " category " << wCat;
        }
    }
}

TEST(SimSiiTest, TruncatedOrRunawayCategoriesStayInBounds)
{
    SiiImage img = SimSlaveCatalog::El4132().sii;
    // Word 0x41 is the length in the header at 0x40. The next header would be at 0x42 + 0xFFF0 =
    // 0x10032, far behind the 1024 words of the image, so the search must end with empty results.
    img.WriteWord(0x41, 0xFFF0); /* the first category claims far more than the image holds */
    EXPECT_TRUE(img.SyncManagers().empty());
    EXPECT_EQ(img.OrderCode(), "");
    // 0x90 bytes are 0x48 words: the first category header at 0x40 still fits, but only six words
    // of what follows it do.
    std::vector<uint8_t> tiny(img.Bytes().begin(), img.Bytes().begin() + 0x90);
    SiiImage small(tiny);
    // A word outside the image reads as 0xFFFF. The two calls after this have no expected value;
    // they only have to return without leaving the short buffer.
    EXPECT_EQ(small.Word(0x1000), 0xFFFF);
    (void)small.SyncManagers();
    (void)small.PdoBitsForSm(2);
}

TEST(SimSiiTest, ImageFilesAreBounded)
{
    // Per process: several builds may run this test at the same time
    const std::string path = "/tmp/sim_sii_" + std::to_string(getpid()) + "_big.bin";
    {
        // One byte more than 512 KiB. The enclosing block closes the stream, so the whole file is
        // written before LoadFile opens it.
        std::ofstream out(path, std::ios::binary);
        out << std::string(512 * 1024 + 1, '\xFF');
    }
    SiiImage img;
    EXPECT_FALSE(SiiImage::LoadFile(path, img)) << "larger than any EEPROM";
    std::remove(path.c_str());
    // A file that cannot be opened is reported by the return value, like one that is too large.
    EXPECT_FALSE(SiiImage::LoadFile("/nonexistent/sii.bin", img));
}

/* The EtherCAT side of the EEPROM interface at 0x0500. */
class SimSiiAccessTest : public ::testing::Test
{
protected:
    /* an EEPROM that is busy for a count of frames only */
    void Make(uint32_t busyFrames, bool pdiTakes = false)
    {
        SimSlaveConfig cfg = PlainSlave(0x0042);
        cfg.dwSiiBusyFrames = busyFrames;
        // The default times are not zero. Left in place, they could keep a command busy after its
        // frames are used up, and the poll count would no longer equal busyFrames.
        cfg.dwSiiReadUs = cfg.dwSiiWriteUs = 0;
        cfg.bPdiTakesSii = pdiTakes;
        Make(cfg);
    }
    // Replaces the previous bus, so each call starts with a fresh slave and ends the life of
    // references into the old one. The station address is already assigned on return.
    void Make(SimSlaveConfig cfg) { bus = OneSlaveBus(std::move(cfg)); }
    // Sends a frame of its own, which counts towards a busy period measured in frames.
    uint16_t Status() { return bus->FpRd(0x1001, 0x0502, 2).U16(); }
    /* Issues a command and polls until not busy, one poll a 1 ms cycle; returns the number of busy polls. */
    int Command(uint16_t control, uint32_t addr, const std::vector<uint8_t>& data = {})
    {
        if (!data.empty())
            bus->FpWr(0x1001, 0x0508, data);
        // Data and address go out before the control word, because writing the control word starts
        // the command with whatever they hold then.
        bus->FpWr(0x1001, 0x0504, Le(addr, 4));
        bus->FpWr(0x1001, 0x0502, Le(control, 2));
        int polls = 0;
        // The limit of 100 ends the wait for an EEPROM that never finishes, so a result of 100
        // means still busy. With three busy frames the status is read four times and the result is
        // 3.
        while ((Status() & 0x8000) && polls < 100) {
            ++polls;
            bus->Advance(1'000'000);
        }
        return polls;
    }
    std::unique_ptr<SimBus> bus;
};

TEST_F(SimSiiAccessTest, ReadIsBusyForTheConfiguredFrames)
{
    for (uint32_t busy : {0u, 1u, 3u}) {
        Make(busy);
        EXPECT_EQ(Command(0x0100, 0x0008), static_cast<int>(busy));
        // The read starts at word 8 and is little-endian: vendor 0x0000ABCD fills the low half and
        // product 0x00001234 the high half.
        EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 8).U64(), 0x000012340000ABCDull) << "vendor and product, 8 bytes";
        EXPECT_EQ(Status() & 0x0040, 0x0040) << "8-byte reads";
    }
}

/* As a controller's EEPROM interface does, a command of the default slave stays busy for its time (a read of
 * 8 bytes from an I2C EEPROM at 400 kHz, a word's write cycle), however many frames ask meanwhile, and ends
 * once its time has passed whether a frame came in between or not. */
TEST_F(SimSiiAccessTest, ACommandIsBusyForItsTimeNotForACountOfFrames)
{
    Make(PlainSlave(0x0042));
    const SimSlaveConfig& cfg = bus->Slave(0).Config();
    for (const auto& c : {std::make_pair(uint16_t{0x0100}, cfg.dwSiiReadUs), std::make_pair(uint16_t{0x0201}, cfg.dwSiiWriteUs)}) {
        SCOPED_TRACE(c.first);
        // A time left at zero would make the busy checks pointless, and the subtraction below
        // needs at least 1 us.
        ASSERT_GT(c.second, 100u);
        bus->FpWr(0x1001, 0x0508, Le(0x0042, 2)); /* the alias it holds */
        // Word 4 is the configured alias. Writing back the value it holds leaves the image and its
        // checksum as they were.
        bus->FpWr(0x1001, 0x0504, Le(0x0004, 4));
        bus->FpWr(0x1001, 0x0502, Le(c.first, 2));
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(Status() & 0x8000, 0x8000) << "busy through frame " << i;
        // Microseconds become nanoseconds, less 1 us: a time of 200 us advances by 199000 ns and
        // the last 1000 ns follow below. The cast comes before the product so that it is computed
        // in 64 bits.
        bus->Advance(static_cast<int64_t>(c.second) * 1000 - 1000);
        EXPECT_EQ(Status() & 0x8000, 0x8000) << "busy until its time has passed";
        bus->Advance(1000);
        EXPECT_EQ(Status() & 0x8000, 0) << "done at its time";
    }
}

TEST_F(SimSiiAccessTest, WriteNeedsWriteEnableAndReloadAppliesIt)
{
    Make(1);
    Command(0x0200, 0x0004, Le(0x0099, 2));
    EXPECT_EQ(Status() & 0x4000, 0x4000) << "write without enable";
    EXPECT_EQ(bus->Slave(0).Sii().ConfiguredAlias(), 0x0042);

    Command(0x0201, 0x0004, Le(0x0099, 2));
    // Covers both error bits, 0x2000 and 0x4000, so the refused write before must not leave its
    // mark on this one.
    EXPECT_EQ(Status() & 0x6000, 0);
    EXPECT_EQ(bus->Slave(0).Sii().ConfiguredAlias(), 0x0099);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), 0x0042) << "registers change on reload only";

    // The alias was changed without its checksum, so the reload is rejected and the alias register
    // keeps 0x0042 instead of being cleared.
    Command(0x0400, 0);
    EXPECT_EQ(Status() & 0x0800, 0x0800) << "the stored CRC no longer fits";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), 0x0042);

    SiiImage& sii = bus->Slave(0).Sii();
    // Byte 14 is the low byte of word 7. The checksum is computed in the slave's image itself,
    // then the same word is written through the bus before the reload that needs it.
    sii.Bytes()[14] = SiiImage::ConfigCrc(sii.Bytes().data());
    Command(0x0201, 0x0007, Le(sii.Word(7), 2));
    Command(0x0400, 0);
    EXPECT_EQ(Status() & 0x0800, 0);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), 0x0099);
}

TEST_F(SimSiiAccessTest, AddressOutsideTheImageIsACommandError)
{
    Make(1);
    // This address needs more than 16 bits; cut to 16 it would become word 0 and the read would
    // wrongly succeed.
    Command(0x0100, 0x00010000);
    EXPECT_EQ(Status() & 0x2000, 0x2000);
    Command(0x0100, 0x0008);
    EXPECT_EQ(Status() & 0x2000, 0) << "cleared by the next command";
}

TEST_F(SimSiiAccessTest, PdiOwnershipLocksTheEtherCatSide)
{
    Make(0, true);
    bus->FpWr(0x1001, 0x0500, {0x01}); /* offer to the PDI */
    EXPECT_EQ(bus->FpRd(0x1001, 0x0501, 1).data[0] & 1, 1);
    Command(0x0100, 0x0008);
    // The bus is new, so no earlier read can have filled the data register and zero shows that the
    // command did not run.
    EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0u) << "ignored while the PDI owns it";
    bus->FpWr(0x1001, 0x0500, {0x02}); /* force EtherCAT access */
    EXPECT_EQ(bus->FpRd(0x1001, 0x0501, 1).data[0] & 1, 0);
    Command(0x0100, 0x0008);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0xABCDu);
}

TEST_F(SimSiiAccessTest, EepromThatStaysBusy)
{
    SimSlaveConfig cfg = PlainSlave(0x0042);
    cfg.dwSiiBusyFrames = SimSlaveConfig::kSiiBusyForever;
    Make(cfg);
    // 100 is the limit in Command, not a property of the slave.
    EXPECT_EQ(Command(0x0100, 0x0008), 100) << "still busy after every poll";
    // Written directly, as Command would poll up to its limit once more.
    bus->FpWr(0x1001, 0x0504, Le(0x000A, 4));
    bus->FpWr(0x1001, 0x0502, Le(0x0100, 2));
    EXPECT_EQ(Status() & 0x8100, 0x8100) << "the first read still runs; a new command is ignored";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0u);
}

TEST_F(SimSiiAccessTest, EepromThatNeverAcknowledges)
{
    SimSlaveConfig cfg = PlainSlave(0x0042);
    cfg.bSiiNoAck = true;
    Make(cfg);
    // The mask joins 0x2000 (no acknowledge), 0x1000 (not loaded) and 0x0800 (checksum error);
    // only the last must be clear, as there was no data to check.
    EXPECT_EQ(Status() & 0x3800, 0x3000) << "load failed: not loaded, no acknowledge, no checksum verdict";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), 0) << "alias not loaded";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0110, 2).U16() & 0x0001, 0) << "PDI not operational";
    // The read is busy at the first poll; its default time passes within the 1 ms that Command
    // then advances, and it ends with the error.
    EXPECT_EQ(Command(0x0100, 0x0008), 1);
    EXPECT_EQ(Status() & 0x2000, 0x2000);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0u) << "no data";
}

TEST_F(SimSiiAccessTest, LoadAtPowerOnTakesItsFrames)
{
    SimSlaveConfig cfg = PlainSlave(0x0042);
    cfg.dwSiiLoadFrames = 4;
    Make(cfg); /* one frame: the station address */
    // The four load frames are the station address, this status read, the alias read and the
    // command write below. Another access in between would end the load early and break the
    // checks.
    EXPECT_EQ(Status() & 0x9000, 0x9000) << "busy and not loaded";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), 0);
    bus->FpWr(0x1001, 0x0502, Le(0x0100, 2));
    EXPECT_EQ(Status() & 0x0700, 0) << "no command while it loads";
    EXPECT_EQ(Status() & 0x9000, 0) << "loaded after four frames";
    EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), 0x0042);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0110, 2).U16() & 0x0001, 0x0001);
}

TEST_F(SimSiiAccessTest, PdiThatHoldsTheEeprom)
{
    SimSlaveConfig cfg = PlainSlave(0x0042);
    cfg.bPdiHoldsSii = true;
    Make(cfg);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0501, 1).data[0] & 1, 1);
    bus->One(Datagram::Write(BWR, 0, 0x0500, {0x00})); /* the master takes the EEPROM back, unforced */
    EXPECT_EQ(bus->FpRd(0x1001, 0x0501, 1).data[0] & 1, 1) << "the PDI keeps it";
    // A refused command never turns busy, so the first poll already ends the wait.
    EXPECT_EQ(Command(0x0100, 0x0008), 0);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0u) << "refused";
    bus->FpWr(0x1001, 0x0500, {0x02});
    EXPECT_EQ(bus->FpRd(0x1001, 0x0501, 1).data[0] & 1, 0) << "forced";
    Command(0x0100, 0x0008);
    EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0xABCDu);
}

struct DefectCase
{
    SiiDefect defect;
    // Also the expected checksum result: only a bad checksum stops the load, while broken
    // categories lie outside the checked configuration area.
    bool loaded;
    const char* name; /* the order code, where the strings category can be found */
};

/* A reader that walks the categories with a 16-bit word cursor, as an EEPROM
 * reader of a master does; returns where it would read the next header. */
uint16_t NextHeader(const SiiImage& image, uint16_t header)
{
    // The cast lets the cursor wrap as a 16-bit one does: from header 0x40 a length of 0xFFFE
    // gives 0x10040, which becomes 0x40 again, and such a walk never ends.
    return static_cast<uint16_t>(header + 2 + image.Word(header + 1u));
}

TEST_F(SimSiiAccessTest, DefectiveImages)
{
    const DefectCase cases[] = {
        {SiiDefect::BadChecksum, false, "PLAIN"},
        {SiiDefect::CategoryPastEnd, true, ""},
        {SiiDefect::CategoryWraps, true, ""},
    };
    for (const DefectCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.defect));
        SimSlaveConfig cfg;
        cfg.sii = SiiImageBuilder::Build(PlainDescription(0x0042), c.defect);
        const SiiImage& sii = cfg.sii;
        EXPECT_EQ(sii.ConfigCrcValid(), c.loaded);
        // Passes a copy, so sii still refers to an intact image for the comparisons below.
        Make(cfg);
        EXPECT_EQ(Status() & 0x1800, c.loaded ? 0 : 0x1800) << "checksum error, not loaded";
        EXPECT_EQ(bus->FpRd(0x1001, 0x0012, 2).U16(), c.loaded ? 0x0042 : 0);
        EXPECT_EQ(bus->FpRd(0x1001, 0x0140, 2).U16(), c.loaded ? 0x0005 : 0) << "PDI control";
        Command(0x0100, 0x0040);
        // The read starts at word 0x40, so byte offset 2 of the reply is word 0x41, the category's
        // length.
        const uint16_t size = bus->FpRd(0x1001, 0x0508, 4).U16(2);
        EXPECT_EQ(size, sii.Word(0x41)) << "the header reads as stored";
        if (c.defect == SiiDefect::CategoryPastEnd) {
            EXPECT_GT(0x42u + size, sii.SizeWords());
            EXPECT_GT(NextHeader(sii, 0x40), 0x40) << "no wrap";
        } else if (c.defect == SiiDefect::CategoryWraps) {
            EXPECT_EQ(NextHeader(sii, 0x40), 0x40) << "a 16-bit cursor comes back to the same header";
        }
        // Both category defects hide the strings, so the name is empty; a bad checksum leaves them
        // readable.
        EXPECT_EQ(bus->Slave(0).Name(), c.name) << "the image's own reader stays in bounds";
        Command(0x0100, 0x0008);
        EXPECT_EQ(bus->FpRd(0x1001, 0x0508, 4).U32(), 0xABCDu) << "identity still readable";
    }
}

} // namespace
