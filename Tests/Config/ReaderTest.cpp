/*
 * Feeds small XML documents, the embedded ENI and temporary files through the configuration reader
 * and checks status, logged message, stored records and memory use. Doc and Slave wrap fragments
 * into complete documents, which ReadEni turns into the contents of a CEcConfigData, while
 * LogCapture holds the messages. The memory logger is declared outside the scope of the
 * configuration object wherever the balance is checked, because it must read zero only once that
 * object is destroyed. Further cases call the value readers, the element table, the checksum and
 * the memory source directly. The last ones compare peak bookings of nested and parallel reads
 * with those of the same reads done alone.
 */
#include "ConfigTestUtil.h"
#include "EcCrc32.h"
#include "EcError.h"
#include "EcMemStore.h"
#include "EniGenerator.h"
#include "MasterENI.h"
#include "TempFile.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The body lands directly below Config, so a caller passes whole Master, Slave, Cyclic or
// ProcessImage elements.
std::string Doc(const std::string& oConfigBody)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATConfig><Config>" + oConfigBody + "</Config></EtherCATConfig>\n";
}

// The body follows a complete Info element, so a body may open a second Info whose values are
// added to the same slave. AutoIncAddr 0 lets a slave do without a PreviousPort; with 0xFFFF and
// no such element the read ends in EC_E_XML_PREV_PORT_MISSING. Documents with several slaves must
// pass different nPhys values, since a repeated station address is refused.
std::string Slave(const std::string& oBody, int nPhys = 1001, int nAutoInc = 0)
{
    return "<Slave><Info><Name>S</Name><PhysAddr>" + std::to_string(nPhys) + "</PhysAddr><AutoIncAddr>" + std::to_string(nAutoInc) +
           "</AutoIncAddr></Info>" + oBody + "</Slave>";
}

// Walks the element table once and checks that every row is found both by its state and by its
// parent and tag. A new row must keep the rows of its parent together and hang below a container
// or the root.
TEST(ConfigCatalogue, EveryRowIsReachableAndUnique)
{
    // Keyed by parent and tag together, because the same tag, such as InitCmd, may stand below
    // different parents.
    std::set<std::pair<int, std::string>> oSeen;
    EC_T_CHAR szBuf[256];
    for (EC_T_DWORD r = 0; r < C_dwNumCfgElementDesc; r++) {
        const EC_T_CFG_ELEMENT_DESC& o = C_aCfgElementDesc[r];
        EXPECT_EQ(CfgElementOfState(o.wState), &o) << o.szTag;
        EXPECT_TRUE(oSeen.insert({o.wParent, o.szTag}).second) << "tag twice below one parent: " << o.szTag;
        EXPECT_EQ(CfgFindChild(o.wParent, o.szTag), &o) << o.szTag;
        /* the parent accepts children and the rows of one parent stand together */
        if (o.wParent != eCfgState_Root) {
            EXPECT_EQ(CfgElementOfState(o.wParent)->byKind, eCfgKind_CONT) << o.szTag;
        }
        // Where the parent changes, the new one must not have occurred earlier. Row r - 1 is left
        // out since it is known to differ: for parents A, A, B, A the last row is compared with
        // rows 0 and 1 and fails.
        if ((r > 0) && (C_aCfgElementDesc[r - 1].wParent != o.wParent)) {
            for (EC_T_DWORD q = 0; q + 1 < r; q++) {
                EXPECT_NE(C_aCfgElementDesc[q].wParent, o.wParent) << "rows of a parent split at " << o.szTag;
            }
        }
        // The path is built from the root down, so it has to begin with the 15 characters of
        // /EtherCATConfig and end with the row's own tag.
        std::string oPath = CfgStateDescription(o.wState, szBuf, sizeof(szBuf));
        EXPECT_EQ(oPath.substr(0, 15), "/EtherCATConfig");
        EXPECT_EQ(oPath.substr(oPath.size() - strlen(o.szTag)), o.szTag);
    }
    // The root and error states have no row in the table and yet need a text for messages.
    EXPECT_STREQ(CfgStateDescription(eCfgState_Root, szBuf, sizeof(szBuf)), "/");
    EXPECT_STREQ(CfgStateDescription(eCfgState_ERROR, szBuf, sizeof(szBuf)), "Unknown Tag");
}

// Calls the static conversion functions without a document. Text they do not know gives 0, and
// only the boolean reader reports through a separate flag whether the text was valid.
TEST(ConfigReaderValues, ValueReadersTable)
{
    // "yes" and "false" both give 0, so a caller can tell them apart by bValid alone.
    struct { const char* sz; EC_T_BOOL b; EC_T_BOOL bValid; } aBool[] = {{"1", 1, 1}, {"true", 1, 1}, {"0", 0, 1}, {"false", 0, 1}, {"yes", 0, 0}};
    for (auto& c : aBool) {
        EC_T_BOOL bValid = EC_FALSE;
        EXPECT_EQ(CEcConfigXpat::CfgReadBoolean(c.sz, &bValid), c.b) << c.sz;
        EXPECT_EQ(bValid, c.bValid) << c.sz;
    }
    struct { const char* sz; EC_T_WORD w; } aState[] = {{"INIT", 1}, {"PREOP", 2}, {"SAFEOP", 4}, {"OP", 8}, {"BOOT", 0}};
    for (auto& c : aState) EXPECT_EQ(CEcConfigXpat::CfgReadState(c.sz), c.w) << c.sz;
    struct { const char* sz; EC_T_WORD w; } aTrans[] = {{"IP", 1}, {"PS", 2}, {"SO", 0x10}, {"OI", 0x100}, {"PP", 0x1000}, {"XX", 0}};
    for (auto& c : aTrans) EXPECT_EQ(CEcConfigXpat::CfgReadTransition(c.sz), c.w) << c.sz;
    EC_T_BYTE aby[6] = {};
    // The digits are stored in the order they are written, two to a byte: "a488" becomes A4 88.
    EXPECT_TRUE(CEcConfigXpat::CfgReadFixedSizeBinData(G_pLogParmsVelEthercat, "a488", 4, 2, aby));
    EXPECT_EQ(aby[0], 0xA4);
    EXPECT_EQ(aby[1], 0x88);
    // Six bytes need exactly twelve hexadecimal digits: eleven characters are too few, and twelve
    // ending in "xx" have the right length but the wrong characters.
    EXPECT_FALSE(CEcConfigXpat::CfgReadFixedSizeBinData(G_pLogParmsVelEthercat, "0102030405a", 11, 6, aby));
    EXPECT_FALSE(CEcConfigXpat::CfgReadFixedSizeBinData(G_pLogParmsVelEthercat, "0102030405xx", 12, 6, aby));
    EXPECT_EQ(CEcConfigXpat::ParseAoeNetId("5.39.180.200.1.1", 16, aby), EC_E_NOERROR);
    EXPECT_EQ(aby[0], 5); EXPECT_EQ(aby[2], 180); EXPECT_EQ(aby[5], 1);
    EXPECT_EQ(CEcConfigXpat::ParseAoeNetId("1.2.3.4.5", 9, aby), EC_E_AOE_INVALID_NETID);
    // A refused address leaves neither the 5 of the call before nor the 1 it starts with: the
    // first output byte is cleared.
    EXPECT_EQ(aby[0], 0);
    // An array declaration is looked up as a type of its own, and a name that is not known, like
    // MYTYPE, gives 0.
    struct { const char* sz; EC_T_WORD w; } aType[] = {{"BOOL", 1}, {"UINT", 6}, {"LREAL", 0x11}, {"BIT8", 0x37}, {"ARRAY [0..3] OF BYTE", 0x0A}, {"ARRAY [0..1] OF UDINT", 0x263}, {"MYTYPE", 0}};
    for (auto& c : aType) EXPECT_EQ(CEcConfigXpat::DataTypeName2DataTypeIdentifier(c.sz), c.w) << c.sz;
}

/* Numbers read the same on the 32-bit target and the 64-bit host: a magnitude beyond 32 bits
 * is refused, a negative decimal wraps as the target's strtoul wraps it; text that is not
 * wholly a number (blanks aside) is refused instead of read as 0 or as its leading digits. */
TEST(ConfigReaderValues, NumbersAreReadIn32BitsOnEveryHost)
{
    // Each row gives the text, whether it counts as a number, and the value stored. A leading 0
    // means octal, so "010" is 8 and "08" is refused for its digit 8. "-4294967295" wraps to 2^32
    // - 4294967295 = 1, while "040000000000" is 2^32 itself and one too large. The long row of
    // zeros shows that the magnitude decides, not the number of digits.
    struct
    {
        const char* sz;
        bool        bNumber;
        EC_T_DWORD  dw;
    } aNum[] = {
        {"#x10", true, 16},          {"010", true, 8},                  {"16", true, 16},
        {"0x1F", true, 31},          {"0X1f", true, 31},                {"0", true, 0},
        {"4294967295", true, 0xFFFFFFFF},  {"0xFFFFFFFF", true, 0xFFFFFFFF},
        {"#xFFFFFFFF", true, 0xFFFFFFFF}, {"037777777777", true, 0xFFFFFFFF}, {"-1", true, 0xFFFFFFFF},
        {"-4294967295", true, 1},    {"-0x10", true, 0xFFFFFFF0},       {"+7", true, 7},
        {" \t12", true, 12},         {"12 \r\n", true, 12},
        {"000000000000000000000000000000000000000000000000000000000000000000001", true, 1},
        {"abc", false, 0},           {"zz", false, 0},                  {"", false, 0},
        {"12abc", false, 0},         {"08", false, 0},                  {"0x", false, 0},
        {"#x", false, 0},            {"#xG1", false, 0},                {"#x-5", false, 0},
        {"-", false, 0},             {"1 2", false, 0},                 {"1.5", false, 0},
        {"4294967296", false, 0},    {"#x100000008", false, 0},         {"0x100000000", false, 0},
        {"040000000000", false, 0},  {"-4294967296", false, 0},         {"99999999999999999999999999", false, 0},
    };
    for (auto& c : aNum) {
        // Preset to a value that no row expects, so a refused text has to store 0 rather than
        // leave the variable as it was.
        EC_T_DWORD dw = 0x12345678;
        EXPECT_EQ(CEcConfigXpat::CfgParseDword(c.sz, &dw) != EC_FALSE, c.bNumber) << c.sz;
        EXPECT_EQ(dw, c.dw) << c.sz;
    }

    /* in a document: the word form keeps the low 16 bits, a value beyond 32 bits ends the read naming element and text */
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        // The same text #x12345 goes into a 32-bit and a 16-bit field: ProductCode keeps 0x12345,
        // and Start keeps 0x12345 & 0xFFFF = 0x2345.
        ASSERT_EQ(ReadEni(oCfg, Doc(Slave("<Info><VendorId>-1</VendorId><ProductCode>#x12345</ProductCode></Info><Mailbox><Send><Start>#x12345</Start></Send></Mailbox>"))).dwStatus,
                  EC_E_NOERROR);
        EXPECT_EQ(oCfg.GetEniSlave(0)->dwVendorId, 0xFFFFFFFFu);
        EXPECT_EQ(oCfg.GetEniSlave(0)->dwProductCode, 0x12345u);
        EXPECT_EQ(oCfg.GetEniSlave(0)->wMboxOutStart, 0x2345);
    }
    LogCapture oCapture;
    {
        CEcConfigData oCfg(0, &oLog);
        // Cut to 32 bits this text would be 8, a valid command code. The count of 0 below shows
        // that no command was stored from it.
        ReadResult oRes = ReadEni(oCfg, Doc("<Master><InitCmds><InitCmd><Cmd>#x100000008</Cmd></InitCmd></InitCmds></Master>"));
        EXPECT_EQ(oRes.dwStatus, EC_E_WRONG_FORMAT);
        EXPECT_TRUE(oRes.bErrorHit);
        EXPECT_EQ(oCfg.m_oEniMaster.wNumEcatInitCmds, 0) << "no BWR made of #x100000008";
    }
    EXPECT_NE(oCapture.Text().find("value #x100000008 at /EtherCATConfig/Config/Master/InitCmds/InitCmd/Cmd is no number of 32 bits"), std::string::npos)
        << oCapture.Text();
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

/* Numbers, sizes and data that would make something else of the document are refused when it is
 * read, each with a message naming the element and the text, instead of failing (or booking
 * gigabytes) later on the bus. */
TEST(ConfigReaderValues, BadNumbersSizesAndDataAreRefusedWhenRead)
{
    // Left open on purpose: each row appends its BitSize and BitOffs and then closes Variable.
    const std::string oVar = "<Variable><Name>V</Name><DataType>BOOL</DataType>";
    // Cyclic, Frame and Cmd stay open here and are closed by the rows that use them. The TaskId
    // row takes only the first 8 characters, which are the tag <Cyclic>.
    const std::string oCmd = "<Cyclic><Frame><Cmd><State>OP</State><Cmd>12</Cmd><Addr>#x10000</Addr><DataLength>2</DataLength>";
    // Bit sizes and offsets are held as signed numbers, so 3000000000 is refused although it fits
    // 32 unsigned bits. ByteSize has a much lower bound, tested on both sides with 67582 and
    // 67583. Hexadecimal data must have an even number of digits and no 0x prefix, but blanks
    // around it are accepted.
    struct
    {
        const char* szName;
        std::string oBody;
        EC_T_DWORD  dwStatus;
        const char* szMessage; /* "" when the read succeeds */
    } aCase[] = {
        {"BitSize zz", "<ProcessImage><Inputs>" + oVar + "<BitSize>zz</BitSize><BitOffs>0</BitOffs></Variable></Inputs></ProcessImage>",
         EC_E_WRONG_FORMAT, "value zz at /EtherCATConfig/Config/ProcessImage/Inputs/Variable/BitSize is no number from 0 to 2147483647"},
        {"BitSize -1", "<ProcessImage><Inputs>" + oVar + "<BitSize>-1</BitSize><BitOffs>0</BitOffs></Variable></Inputs></ProcessImage>",
         EC_E_WRONG_FORMAT, "value -1 at /EtherCATConfig/Config/ProcessImage/Inputs/Variable/BitSize is no number from 0 to 2147483647"},
        {"BitOffs beyond int", "<ProcessImage><Outputs>" + oVar + "<BitSize>1</BitSize><BitOffs>3000000000</BitOffs></Variable></Outputs></ProcessImage>",
         EC_E_WRONG_FORMAT, "value 3000000000 at /EtherCATConfig/Config/ProcessImage/Outputs/Variable/BitOffs is no number from 0 to 2147483647"},
        {"ByteSize of 1 GB", "<ProcessImage><Inputs><ByteSize>999991536</ByteSize></Inputs></ProcessImage>", EC_E_WRONG_FORMAT,
         "value 999991536 at /EtherCATConfig/Config/ProcessImage/Inputs/ByteSize is no number from 0 to 67582"},
        {"ByteSize one past", "<ProcessImage><Outputs><ByteSize>67583</ByteSize></Outputs></ProcessImage>", EC_E_WRONG_FORMAT,
         "value 67583 at /EtherCATConfig/Config/ProcessImage/Outputs/ByteSize is no number from 0 to 67582"},
        {"ByteSize at the limit", "<ProcessImage><Outputs><ByteSize>67582</ByteSize></Outputs></ProcessImage>", EC_E_NOERROR, ""},
        {"ByteSize 12abc", "<ProcessImage><Outputs><ByteSize>12abc</ByteSize></Outputs></ProcessImage>", EC_E_WRONG_FORMAT,
         "value 12abc at /EtherCATConfig/Config/ProcessImage/Outputs/ByteSize is no number"},
        {"PDO entry BitLen -8", Slave("<ProcessData><TxPdo Sm=\"3\"><Index>#x1a00</Index><Entry><Index>#x6000</Index><BitLen>-8</BitLen></Entry></TxPdo></ProcessData>"),
         EC_E_WRONG_FORMAT, "value -8 at /EtherCATConfig/Config/Slave/ProcessData/TxPdo/Entry/BitLen is no number"},
        {"Recv BitLength of text", Slave("<ProcessData><Recv><BitStart>0</BitStart><BitLength>eight</BitLength></Recv></ProcessData>"),
         EC_E_WRONG_FORMAT, "value eight at /EtherCATConfig/Config/Slave/ProcessData/Recv/BitLength is no number"},
        {"InputOffs -2", oCmd + "<Cnt>3</Cnt><InputOffs>-2</InputOffs><OutputOffs>0</OutputOffs></Cmd></Frame></Cyclic>", EC_E_WRONG_FORMAT,
         "value -2 at /EtherCATConfig/Config/Cyclic/Frame/Cmd/InputOffs is no number"},
        {"Cnt of text", oCmd + "<Cnt>three</Cnt><InputOffs>0</InputOffs><OutputOffs>0</OutputOffs></Cmd></Frame></Cyclic>", EC_E_WRONG_FORMAT,
         "value three at /EtherCATConfig/Config/Cyclic/Frame/Cmd/Cnt is no number of 32 bits"},
        {"Identification Value attribute", "<Slave><Info><Name>S</Name><PhysAddr>1001</PhysAddr><Identification Value=\"x1\"/></Info></Slave>", EC_E_WRONG_FORMAT,
         "value x1 at /EtherCATConfig/Config/Slave/Info/Identification is no number of 32 bits"},
        {"TaskId of text only warns", oCmd.substr(0, 8) + "<TaskId>fast</TaskId></Cyclic>", EC_E_NOERROR, "TaskId is not numeric!"},
        {"init-command Data not hex", "<Master><InitCmds><InitCmd><Cmd>2</Cmd><Data>00zz</Data></InitCmd></InitCmds></Master>", EC_E_WRONG_FORMAT,
         "00zz at /EtherCATConfig/Config/Master/InitCmds/InitCmd/Data is no hexadecimal data"},
        {"init-command Data of an odd length", Slave("<InitCmds><InitCmd><Cmd>5</Cmd><Data>01020</Data></InitCmd></InitCmds>"), EC_E_WRONG_FORMAT,
         "01020 at /EtherCATConfig/Config/Slave/InitCmds/InitCmd/Data is no hexadecimal data"},
        {"validation mask not hex", Slave("<InitCmds><InitCmd><Cmd>4</Cmd><Validate><Data>0102</Data><DataMask>ffgg</DataMask></Validate></InitCmd></InitCmds>"),
         EC_E_WRONG_FORMAT, "ffgg at /EtherCATConfig/Config/Slave/InitCmds/InitCmd/Validate/DataMask is no hexadecimal data"},
        {"CoE Data not hex", Slave("<Mailbox><CoE><InitCmds><InitCmd><Index>#x1c12</Index><Data>0x01</Data></InitCmd></InitCmds></CoE></Mailbox>"),
         EC_E_WRONG_FORMAT, "0x01 at /EtherCATConfig/Config/Slave/Mailbox/CoE/InitCmds/InitCmd/Data is no hexadecimal data"},
        {"hex data with blanks around", Slave("<InitCmds><InitCmd><Cmd>5</Cmd><Data>\n  0102AbcD\n  </Data></InitCmd></InitCmds>"), EC_E_NOERROR, ""},
    };
    // Each case gets its own logger and capture, so a message or booking of one row cannot satisfy
    // or spoil the next.
    for (auto& c : aCase) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        LogCapture oCapture(4);
        {
            CEcConfigData oCfg(0, &oLog);
            EXPECT_EQ(ReadEni(oCfg, Doc(c.oBody)).dwStatus, c.dwStatus) << c.szName;
            if (std::string(c.szName) == "hex data with blanks around") {
                const EC_T_ENI_SLAVE* pSlave = oCfg.GetEniSlave(0);
                ASSERT_NE(pSlave, nullptr);
                ASSERT_EQ(pSlave->wNumEcatInitCmds, 1);
                // The word at offset 6 of the command carries the data length in its low 11 bits,
                // hence the mask. Eight hexadecimal digits between the blanks make 4 bytes.
                EXPECT_EQ(EcGetWord(EcInitCmdBytes(pSlave->apPkdEcatInitCmdDesc[0]) + 6) & 0x7FF, 4) << "bytes 01 02 AB CD";
            }
        }
        // An empty szMessage is found in every text, so for the rows expected to succeed this line
        // asks nothing of the log.
        EXPECT_NE(oCapture.Text().find(c.szMessage), std::string::npos) << c.szName << ":\n" << oCapture.Text();
        EXPECT_EQ(oLog.nCurrUsage, 0u) << c.szName;
    }
}

// Checks the checksum against known values, then reads a memory document of 10000 bytes in blocks
// of 6912, the size in which the reader asks for its data.
TEST(ConfigSources, CrcAndMemoryChunks)
{
    CEcCRC32 oCrc;
    // The sum starts with all bits set and GetSum returns it without the final inversion of the
    // usual CRC-32. That is why the well-known check value for "123456789" appears only after the
    // ~ below.
    EXPECT_EQ(oCrc.GetSum(), 0xFFFFFFFFu);
    oCrc.AddData((const EC_T_BYTE*)"abc", 3);
    EXPECT_EQ(oCrc.GetSum(), 0xCADBBE3Du);
    CEcCRC32 oCheck;
    oCheck.AddData((const EC_T_BYTE*)"123456789", 9);
    EXPECT_EQ(~oCheck.GetSum(), 0xCBF43926u);

    std::string oDoc(10000, 'x');
    EC_T_CONFIGPARM_DESC oParm = {eCnfType_Data, (EC_T_BYTE*)oDoc.data(), 10000};
    CEcMemStore oStore(&oParm);
    ASSERT_TRUE(oStore.Open());
    // Filled with q so that bytes the source leaves untouched would show. The second block
    // delivers 10000 - 6912 = 3088 bytes and must zero the rest of the buffer.
    std::string oBuf(6912, 'q');
    EXPECT_EQ(oStore.ReadData(&oBuf[0], 6912), 6912u);
    EXPECT_EQ(oStore.ReadData(&oBuf[0], 6912), 3088u);
    EXPECT_EQ(oBuf[3087], 'x');
    EXPECT_EQ(oBuf.find_first_not_of('\0', 3088), std::string::npos);
    // The end is reported by a count of 0 on the next call as well as by EndOfData.
    EXPECT_EQ(oStore.ReadData(&oBuf[0], 6912), 0u);
    EXPECT_TRUE(oStore.EndOfData());
}

/* A named file is read through the OS layer as a memory document is: the same
 * configuration and checksum, also when the file ends on a chunk's end; a
 * file that cannot be opened, read or parsed fails with its message. */
TEST(ConfigReaderFile, ReadsTheNamedFileOrSaysWhyNot)
{
    const std::string oEni((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    EC_T_MEMORY_LOGGER oMemLog = {0, 0};
    // Reference for the file reads below: the same bytes taken from memory.
    CEcConfigData oFromMemory(0, &oMemLog);
    ASSERT_EQ(ReadEni(oFromMemory, oEni).dwStatus, EC_E_NOERROR);

    std::string oChunkEnd = oEni;
    // Rounds up to the next multiple of the chunk size with newlines, which XML allows after the
    // root element. At least one byte is added, since a size that is already a multiple gets a
    // further whole chunk.
    oChunkEnd.resize((oEni.size() / EC_CFG_XPAT_CHUNK_SIZE + 1) * EC_CFG_XPAT_CHUNK_SIZE, '\n');
    const std::string oGarbage(300, '\x01');
    const TempFile oGood("eni.xml", oEni);
    const TempFile oWhole("chunks.xml", oChunkEnd);
    const TempFile oEmpty("empty.xml", "");
    const TempFile oJunk("junk.xml", oGarbage);
    // Derived from the path of a file that exists, so only the file itself is missing and not its
    // folder.
    const std::string oMissing = oGood.Path() + ".missing";
    // A folder stands for something that is found but gives no data, which has to be reported as a
    // read error and not as a missing file.
    const std::string oFolder = ::testing::TempDir();
    struct Case
    {
        // Only a reference is kept, so the strings and temporary files above must live as long as
        // the table.
        const std::string& oPath;
        EC_T_DWORD dwStatus;
        std::string oMessage;
    };
    const Case aCases[] = {
        {oGood.Path(), EC_E_NOERROR, ""},
        {oWhole.Path(), EC_E_NOERROR, ""},
        {oMissing, EC_E_CFGFILENOTFOUND, "Error reading file " + oMissing + " (e.g. not found)!"},
        {oFolder, EC_E_CONFIGDATAREAD, "Configuration file read error!"},
        {oEmpty.Path(), EC_E_WRONG_FORMAT, "Empty configuration file!"},
        {oJunk.Path(), EC_E_WRONG_FORMAT, "Parse error at line 1"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.oPath);
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        LogCapture oCapture;
        {
            CEcConfigData oCfg(0, &oLog);
            EXPECT_EQ(ReadEni(oCfg, c.oPath, eCnfType_Filename).dwStatus, c.dwStatus);
            if (c.dwStatus == EC_E_NOERROR) {
                EXPECT_EQ(oCfg.m_dwNumCfgDataSlaves, oFromMemory.m_dwNumCfgDataSlaves);
                // The padded file holds the same configuration but more bytes, and the checksum
                // covers every byte. It must therefore equal the reference for the unpadded file
                // and differ for the padded one.
                EXPECT_EQ(oCfg.m_dwConfigCheckSum == oFromMemory.m_dwConfigCheckSum, c.oPath == oGood.Path());
            }
        }
        EXPECT_NE(oCapture.Text().find(c.oMessage), std::string::npos) << oCapture.Text();
        EXPECT_EQ(oLog.nCurrUsage, 0u);
    }
}

// Each document breaks one rule, and the exact status is checked because different rules end in
// different codes.
TEST(ConfigReader, MalformedDocumentsFailCleanly)
{
    struct Case { const char* szName; std::string oDoc; EC_T_DWORD dwStatus; };
    // The counts claim more than is there: 3 members in a document with one slave, or #x1FFFFFFF
    // of them. DataLength 2048 is one beyond the 11 bits of the length field, and 2 * 0x10000
    // digits make 65536 bytes, one more than 16 bits can count. The last row joins one
    // PreviousPort and six more, which makes seven.
    const Case aCases[] = {
        {"empty", "", EC_E_WRONG_FORMAT},
        {"syntax", "<EtherCATConfig><Config></EtherCATConfig>", EC_E_WRONG_FORMAT},
        {"root", "<Other/>", EC_E_WRONG_FORMAT},
        {"previous port letter", Doc(Slave("<PreviousPort><Port>E</Port><PhysAddr>1</PhysAddr></PreviousPort>")), EC_E_WRONG_FORMAT},
        {"previous port missing", Doc(Slave("", 1002, 0xFFFF)), EC_E_XML_PREV_PORT_MISSING},
        {"sm 8", Doc(Slave("<ProcessData><RxPdo Sm=\"8\"><Index>1</Index></RxPdo></ProcessData>")), EC_E_WRONG_FORMAT},
        {"mac", Doc("<Master><Info><Destination>0102030405a</Destination></Info></Master>"), EC_E_WRONG_FORMAT},
        {"netid", Doc(Slave("<Mailbox><AoE><NetId>1.2.3.4.5</NetId></AoE></Mailbox>")), EC_E_AOE_INVALID_NETID},
        {"identification", Doc(Slave("<Info><Identification><Ado>4660</Ado></Identification></Info>")), EC_E_WRONG_FORMAT},
        {"hc group without count", Doc(Slave("<HotConnect><GroupName>g</GroupName></HotConnect>")), EC_E_INVALIDPARM},
        {"hc group count too large", Doc(Slave("<HotConnect><GroupMemberCnt>3</GroupMemberCnt></HotConnect>")), EC_E_WRONG_FORMAT},
        {"hc group count huge", Doc(Slave("<HotConnect><GroupMemberCnt>#x1FFFFFFF</GroupMemberCnt></HotConnect>")), EC_E_WRONG_FORMAT},
        {"init cmd too long", Doc("<Master><InitCmds><InitCmd><Cmd>2</Cmd><DataLength>2048</DataLength></InitCmd></InitCmds></Master>"), EC_E_INVALIDSIZE},
        {"data too long", Doc("<Master><InitCmds><InitCmd><Data>" + std::string(2 * 0x10000, '0') + "</Data></InitCmd></InitCmds></Master>"), EC_E_INVALIDSIZE},
        {"seven previous ports", Doc(Slave(std::string("<PreviousPort><Port>A</Port></PreviousPort>").append(6 * 44, ' ').replace(44, 6 * 44, [] { std::string s; for (int i = 0; i < 6; i++) s += "<PreviousPort><Port>A</Port></PreviousPort>"; return s; }()))), EC_E_WRONG_FORMAT},
    };
    for (const Case& c : aCases) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            CEcConfigData oCfg(0, &oLog);
            ReadResult oRes = ReadEni(oCfg, c.oDoc);
            EXPECT_EQ(oRes.dwStatus, c.dwStatus) << c.szName;
            // A checksum of 0 goes with a failed read, even if parts of the document had already
            // been taken in.
            EXPECT_EQ(oCfg.m_dwConfigCheckSum, 0u) << c.szName;
        }
        EXPECT_EQ(oLog.nCurrUsage, 0u) << c.szName;
        // Limits the peak as well as the final balance: room booked for #x1FFFFFFF group members
        // would exceed one megabyte by far, even at one byte each.
        EXPECT_LT(oLog.nMaxUsage, 1024u * 1024u) << c.szName << ": memory for what the document holds, not for what it claims";
    }
}

// Mixes unknown elements with known ones below Info, where they are only reported, and checks that
// the known values after them are still read.
TEST(ConfigReader, UnknownElementsSkippedWithTheirSubtreeAndLeadingBlanks)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData oCfg(0, &oLog);
    // Extra contains a tag that is known one level higher, and the values of Destination and Count
    // begin with line breaks and blanks that have to be dropped before conversion.
    std::string oDoc = Doc("<Master><Info><Extra><Destination>000000000000</Destination></Extra>"
                           "<Destination>\n    0a0b0c0d0e0f</Destination><EtherType>a488</EtherType></Info>"
                           "<MailboxStates><Count>\n\t #x10</Count></MailboxStates></Master>" +
                           Slave("<Info><Foo><Bar/></Foo><VendorId>2</VendorId></Info><Mailbox><Protocol>CoEFoE</Protocol></Mailbox>"));
    LogCapture oCapture;
    ASSERT_EQ(ReadEni(oCfg, oDoc).dwStatus, EC_E_NOERROR);
    const std::string& oLogText = oCapture.Text();
    EXPECT_NE(oLogText.find("unknown tag below /EtherCATConfig/Config/Master/Info: Extra"), std::string::npos);
    EXPECT_NE(oLogText.find("unknown tag below /EtherCATConfig/Config/Slave/Info: Foo"), std::string::npos);
    EXPECT_EQ(oLogText.find("Bar"), std::string::npos) << "the subtree is skipped whole";
    EXPECT_EQ(oCfg.m_oEniMaster.oMacDest.b[0], 0x0a);
    EXPECT_EQ(oCfg.m_oEniMaster.oMacDest.b[5], 0x0f);
    // The bytes A4 88 are taken as a little-endian word, which gives 0x88A4.
    EXPECT_EQ(oCfg.m_oEniMaster.wEtherType, 0x88A4);
    EXPECT_EQ(oCfg.m_oEniMaster.wSizeAddressMBoxStates, 16);
    ASSERT_EQ(oCfg.m_dwNumCfgDataSlaves, 1u);
    EC_T_ENI_SLAVE* pSlave = oCfg.GetEniSlave(0);
    EXPECT_EQ(pSlave->dwVendorId, 2u);
    // A single Protocol text may name several protocols without a separator: CoEFoE sets two flags
    // and leaves the EoE flag clear.
    EXPECT_TRUE(pSlave->sParm.bCoeSupport);
    EXPECT_TRUE(pSlave->sParm.bFoeSupport);
    EXPECT_FALSE(pSlave->sParm.bEoeSupport);
}

/* An element the reader does not know where every element sets up the bus (a configurator's construct this
 * master does not take) refuses the document with a message naming it and where it stands; below the
 * descriptive elements it is skipped as above. */
TEST(ConfigReader, UnknownElementsThatWouldSetUpTheBusRefuseTheDocument)
{
    struct Case
    {
        const char* szWhere;
        std::string oDoc;
        const char* szTag;
        const char* szPath;
    };
    // Several rows use a name close to a known one, such as Receive for Recv or BitOffset for
    // BitOffs. Skipping it would leave the record without a value the bus needs. The known
    // elements beside it show that the rest of the fragment is accepted.
    const Case aCases[] = {
        {"mailbox", Doc(Slave("<Mailbox><Send><Start>4096</Start><Length>128</Length></Send><Receive><Start>4224</Start></Receive></Mailbox>")),
         "Receive", "/EtherCATConfig/Config/Slave/Mailbox"},
        {"process data", Doc(Slave("<ProcessData><Receive><BitStart>0</BitStart></Receive></ProcessData>")), "Receive",
         "/EtherCATConfig/Config/Slave/ProcessData"},
        {"PDO entry", Doc(Slave("<ProcessData><TxPdo Sm=\"3\"><Index>#x1a00</Index><Entry><Index>1</Index><Offset>0</Offset></Entry></TxPdo></ProcessData>")),
         "Offset", "/EtherCATConfig/Config/Slave/ProcessData/TxPdo/Entry"},
        {"CoE init command", Doc(Slave("<Mailbox><CoE><InitCmds><InitCmd><Index>#x1c12</Index><Value>0</Value></InitCmd></InitCmds></CoE></Mailbox>")),
         "Value", "/EtherCATConfig/Config/Slave/Mailbox/CoE/InitCmds/InitCmd"},
        {"slave init command", Doc(Slave("<InitCmds><InitCmd><Transition>IP</Transition><When>cycle</When></InitCmd></InitCmds>")), "When",
         "/EtherCATConfig/Config/Slave/InitCmds/InitCmd"},
        {"master init command", Doc("<Master><InitCmds><InitCmd><Transition>IP</Transition><BeforeSlaves>1</BeforeSlaves></InitCmd></InitCmds></Master>"),
         "BeforeSlaves", "/EtherCATConfig/Config/Master/InitCmds/InitCmd"},
        {"cyclic command", Doc("<Cyclic><Frame><Cmd><Cmd>12</Cmd><Repeat>2</Repeat></Cmd></Frame></Cyclic>"), "Repeat",
         "/EtherCATConfig/Config/Cyclic/Frame/Cmd"},
        {"process image", Doc("<ProcessImage><Inputs><Variable><Name>a</Name><BitOffset>0</BitOffset></Variable></Inputs></ProcessImage>"), "BitOffset",
         "/EtherCATConfig/Config/ProcessImage/Inputs/Variable"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhere);
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            CEcConfigData oCfg(0, &oLog);
            LogCapture    oCapture;
            EXPECT_EQ(ReadEni(oCfg, c.oDoc).dwStatus, EC_E_WRONG_FORMAT);
            // Tag and parent path are checked in one piece, so a message naming the right element
            // at the wrong place does not pass.
            const std::string oExpected = std::string("element ") + c.szTag + " below " + c.szPath;
            EXPECT_NE(oCapture.Text().find(oExpected), std::string::npos) << oCapture.Text();
            EXPECT_NE(oCapture.Text().find("is not supported: configuration refused"), std::string::npos);
        }
        EXPECT_EQ(oLog.nCurrUsage, 0u);
    }
}

/* the data source cannot be allocated: a status, not an abort; a syntax error names the
 * document's length and the chunk's */
TEST(ConfigReader, SourceAllocationFailureAndParseErrorReport)
{
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        // Switched on only after oCfg exists and off again before the first check, so the failure
        // hits the read and neither the set-up nor the reporting.
        FailNothrowNew(true);
        ReadResult oRes = ReadEni(oCfg, Doc(""));
        FailNothrowNew(false);
        EXPECT_EQ(oRes.dwStatus, EC_E_NOMEMORY);
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);

    // 7000 blanks and 41 characters of markup make 7041 bytes. The first chunk of 6912 holds
    // nothing but blanks, so the error is found in the second one, whose length is 7041 - 6912 =
    // 129. Leading blanks are possible here because the text has no XML declaration, which would
    // have to come first.
    const std::string oDoc = std::string(7000, ' ') + "<EtherCATConfig><Config></EtherCATConfig>";
    LogCapture oCapture;
    CEcConfigData oCfg(0, &oLog);
    EXPECT_EQ(ReadEni(oCfg, oDoc).dwStatus, EC_E_WRONG_FORMAT);
    EXPECT_NE(oCapture.Text().find("Parse error at line 1 col"), std::string::npos) << oCapture.Text();
    EXPECT_NE(oCapture.Text().find("Data Length " + std::to_string(oDoc.size()) + " CurrentLength " + std::to_string(oDoc.size() - 6912) + "\n"),
              std::string::npos) << oCapture.Text();
}

/* refusals that must say why: two slaves at one station address, a hot-connect group that does
 * not say how many slaves it has; slaves without a station address may be many */
TEST(ConfigReader, AmbiguousSlavesAreRefusedWithTheReason)
{
    // Unlike Slave, this lets the name be chosen, as the messages quote it, and writes no
    // AutoIncAddr.
    auto Named = [](const char* szName, int nPhys, const std::string& oBody = "") {
        return "<Slave><Info><Name>" + std::string(szName) + "</Name><PhysAddr>" + std::to_string(nPhys) + "</PhysAddr></Info>" + oBody + "</Slave>";
    };
    struct Case
    {
        const char* szName;
        std::string oDoc;
        EC_T_DWORD  dwStatus;
        const char* szLog;
    };
    // Addresses are compared as numbers, so 1 and #x1 collide although the texts differ. Address 0
    // counts as having none and may occur repeatedly. Slaves are numbered from 0 in document
    // order, which makes the third one slave 2. A member count of 0 is treated like a missing
    // count.
    const Case aCases[] = {
        {"same address", Doc(Named("A", 1001) + Named("B", 1002) + Named("C", 1001)), EC_E_DUPLICATE,
         "station address 1001 of slave 2 (C) is already used by slave 0 (A)\n"},
        {"same address #x", Doc(Named("A", 1) + Named("B", 0) + "<Slave><Info><Name>C</Name><PhysAddr>#x1</PhysAddr></Info></Slave>"), EC_E_DUPLICATE,
         "station address 1 of slave 2 (C) is already used by slave 0 (A)\n"},
        {"no address twice", Doc(Named("A", 0) + Named("B", 0) + Named("C", 65535)), EC_E_NOERROR, ""},
        {"group without count", Doc(Named("H", 1001, "<HotConnect><GroupName>g</GroupName></HotConnect>")), EC_E_INVALIDPARM,
         "hot-connect group of slave 0 (H) has no GroupMemberCnt: the slaves that belong to it are unknown\n"},
        {"group with count 0", Doc(Named("H", 1001, "<HotConnect><GroupMemberCnt>0</GroupMemberCnt></HotConnect>")), EC_E_INVALIDPARM,
         "hot-connect group of slave 0 (H) has no GroupMemberCnt"},
    };
    for (const Case& c : aCases) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        LogCapture oCapture;
        {
            CEcConfigData oCfg(0, &oLog);
            ReadResult oRes = ReadEni(oCfg, c.oDoc);
            EXPECT_EQ(oRes.dwStatus, c.dwStatus) << c.szName;
        }
        EXPECT_NE(oCapture.Text().find(c.szLog), std::string::npos) << c.szName << ": " << oCapture.Text();
        EXPECT_EQ(oLog.nCurrUsage, 0u) << c.szName;
    }
}

/* a tag split across the chunk boundary, a document exactly one chunk long */
TEST(ConfigReader, ChunkBoundaries)
{
    // \xC4 is one character in ISO-8859-1 but no complete sequence in UTF-8, so the name can be
    // read only if the declared encoding is honoured.
    const std::string oHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATConfig><Config><Master><Info><Name>\xC4rger</Name></Info></Master>";
    const std::string oTail = "<Slave><Info><PhysAddr>1001</PhysAddr></Info></Slave></Config></EtherCATConfig>";
    // The sizes are exactly one chunk, ten bytes into the second, and three bytes short of two
    // chunks.
    for (size_t nTotal : {(size_t)6912, (size_t)6912 + 10, (size_t)2 * 6912 - 3}) {
        for (size_t nShift = 0; nShift < 12; nShift += 3) {
            // Moves nShift bytes from the blanks in the middle to newlines at the end, so the tail
            // shifts while the total stays the same. With 6912 + 10 bytes the chunk boundary falls
            // 10, 7, 4 and 1 characters before the end of the closing root tag, a different split
            // each time.
            std::string oDoc = oHead + std::string(nTotal - oHead.size() - oTail.size() - nShift, ' ') + oTail + std::string(nShift, '\n');
            ASSERT_EQ(oDoc.size(), nTotal);
            EC_T_MEMORY_LOGGER oLog = {0, 0};
            {
                CEcConfigData oCfg(0, &oLog);
                ASSERT_EQ(ReadEni(oCfg, oDoc).dwStatus, EC_E_NOERROR) << nTotal << " " << nShift;
                ASSERT_EQ(oCfg.m_dwNumCfgDataSlaves, 1u);
                EXPECT_EQ(oCfg.GetEniSlave(0)->wPhysAddr, 1001);
                // Calculated in one go over the whole text, trailing newlines included, to show
                // that the sum the reader builds chunk by chunk does not depend on where the
                // chunks end.
                CEcCRC32 oCrc;
                oCrc.AddData((const EC_T_BYTE*)oDoc.data(), (EC_T_DWORD)oDoc.size());
                EXPECT_EQ(oCfg.m_dwConfigCheckSum, oCrc.GetSum());
            }
            EXPECT_EQ(oLog.nCurrUsage, 0u);
        }
    }
}

/* A comment or start tag longer than many chunks is one token for the parser: it must still
 * arrive whole (the reader hands it over in growing pieces), what follows it must be read as
 * usual, and one that never ends is a syntax error with everything given back. */
TEST(ConfigReader, TokensLongerThanManyChunks)
{
    // 524305 characters, more than 75 chunks of 6912, and also twice the length a value may have.
    const std::string oLong(512 * 1024 + 17, 'x');
    const std::string oSlave = "<Slave><Info><Name>S</Name><PhysAddr>1001</PhysAddr></Info></Slave>";
    // Comments and attributes are not element values, so the length limit for values must not stop
    // them; neither must it stop the text of ProductRevision, which is not read. In the third row
    // substr(0, 7) is <Slave> and substr(13) is what follows <Slave><Info>, so the Info tag is
    // replaced by one with a long attribute.
    struct
    {
        const char* szName;
        std::string oBody;
        EC_T_DWORD  dwStatus;
    } aCase[] = {
        {"comment", "<!--" + oLong + "-->" + oSlave, EC_E_NOERROR},
        {"attribute", "<Slave Note=\"" + oLong + "\"><Info><Name>S</Name><PhysAddr>1001</PhysAddr></Info></Slave>", EC_E_NOERROR},
        {"two of them", "<!--" + oLong + "-->" + oSlave.substr(0, 7) + "<Info Note=\"" + oLong + "\">" + oSlave.substr(13), EC_E_NOERROR},
        {"unread text", "<Slave><Info><ProductRevision>" + oLong + "</ProductRevision><PhysAddr>1001</PhysAddr></Info></Slave>", EC_E_NOERROR},
        {"comment that never ends", oSlave + "<!--" + oLong, EC_E_WRONG_FORMAT},
    };
    for (auto& c : aCase) {
        const std::string oDoc = Doc(c.oBody);
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            CEcConfigData oCfg(0, &oLog);
            ASSERT_EQ(ReadEni(oCfg, oDoc).dwStatus, c.dwStatus) << c.szName;
            // The endless comment comes after a complete slave, so the count is compared only for
            // documents that were accepted.
            if (c.dwStatus == EC_E_NOERROR) {
                ASSERT_EQ(oCfg.m_dwNumCfgDataSlaves, 1u) << c.szName;
                EXPECT_EQ(oCfg.GetEniSlave(0)->wPhysAddr, 1001) << c.szName;
                CEcCRC32 oCrc;
                oCrc.AddData((const EC_T_BYTE*)oDoc.data(), (EC_T_DWORD)oDoc.size());
                EXPECT_EQ(oCfg.m_dwConfigCheckSum, oCrc.GetSum()) << c.szName;
            }
        }
        EXPECT_EQ(oLog.nCurrUsage, 0u) << c.szName;
    }
}

// Reads the embedded configuration and compares selected values with those known for this network,
// from the slaves to the process image and the free address ranges. A change of the ENI has to be
// followed here.
TEST(ConfigReader, EmbeddedEni)
{
    // The whole document, no terminating zero
    const std::string oTail = "</EtherCATConfig>\r\n";
    // Must hold before the next line subtracts the length of the tail from the size.
    ASSERT_GT(MasterENI_xml_data_size, oTail.size());
    EXPECT_EQ(std::string((const char*)MasterENI_xml_data + MasterENI_xml_data_size - oTail.size(), oTail.size()), oTail);
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        ReadResult oRes = ReadEni(oCfg, std::string((const char*)MasterENI_xml_data, MasterENI_xml_data_size));
        ASSERT_EQ(oRes.dwStatus, EC_E_NOERROR);
        ASSERT_EQ(oCfg.m_dwNumCfgDataSlaves, 8u);
        /* seven Beckhoff slaves and the customer's device behind the EK1110 */
        const EC_T_DWORD adwVendor[8]  = {2, 2, 2, 2, 2, 2, 2, 0x0B7D};
        const EC_T_DWORD adwProduct[8] = {0x044C2C52, 0x07D43052, 0x07D43052, 0x03F63052, 0x03F63052, 0x10243052, 0x04562C52, 3};
        for (EC_T_DWORD i = 0; i < 8; i++) {
            EC_T_ENI_SLAVE* p = oCfg.GetEniSlave(i);
            EXPECT_EQ(p->dwVendorId, adwVendor[i]);
            EXPECT_EQ(p->dwProductCode, adwProduct[i]);
            // Station addresses run from 1001 to 1008 in document order, so slave i has address
            // 1001 + i. The addresses checked further down refer to this numbering.
            EXPECT_EQ(p->wPhysAddr, 1001 + i);
            EXPECT_GT(p->wNumEcatInitCmds, 10);
        }
        EC_T_ENI_SLAVE* pAo = oCfg.GetEniSlave(5);
        EXPECT_TRUE(pAo->sParm.bMailbox);
        EXPECT_TRUE(pAo->sParm.bCoeSupport);
        EXPECT_EQ(pAo->wNumCoeInitCmds, 7);
        EXPECT_EQ(pAo->wMboxOutStart, 0x1000);
        EC_T_ENI_SLAVE* pPel = oCfg.GetEniSlave(7);
        EXPECT_TRUE(pPel->sParm.bCoeSupport);
        EXPECT_EQ(pPel->wNumCoeInitCmds, 6);
        ASSERT_EQ(pPel->wNumPreviousPorts, 1);
        // Address 1007 belongs to the slave with index 6, the one directly before this slave in
        // the document.
        EXPECT_EQ(pPel->aoPreviousPort[0].wSlaveAddress, 1007);
        EXPECT_EQ(pPel->aoPreviousPort[0].wPortNumber, 1);
        EXPECT_EQ(pPel->adwPDOutOffset[0], 48u);
        EXPECT_EQ(pPel->adwPDOutSize[0], 16u);
        EXPECT_EQ(pPel->adwPDInOffset[0], 16u);
        EXPECT_EQ(pPel->adwPDInSize[0], 16u);
        EXPECT_EQ(oCfg.m_dwInputByteSize, 1536u);
        EXPECT_EQ(oCfg.m_dwOutputByteSize, 1536u);
        EXPECT_EQ(oCfg.m_dwNumCyclicEntries, 1u);
        EXPECT_EQ(oCfg.GetNumCyclicFrames(0), 1u);
        EXPECT_EQ(oCfg.GetNumCyclicCmds(0, 0), 3);
        EXPECT_EQ(oCfg.m_dwNumProcessInputVarInfoEntries, 10u);
        EXPECT_EQ(oCfg.m_dwNumProcessOutputVarInfoEntries, 12u);
        EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
        // EC_FALSE selects the output variables, as in the loop over both directions further down.
        // Entry 9 is the tenth output, and its address 1006 is the slave with index 5.
        ASSERT_EQ(oCfg.GetProcessVarInfoEntry(&pVar, 9, EC_FALSE), EC_E_NOERROR);
        EXPECT_EQ(pVar->wFixedAddr, 1006);
        EXPECT_EQ(pVar->wIndex, 0x7010);
        EXPECT_EQ(pVar->wDataType, 3);
        EXPECT_EQ(oCfg.m_oEniMaster.wNumEcatInitCmds, 5);
        // The first range begins just behind the last slave address, 1008, and the second covers 1
        // to 1000, everything below the first slave.
        EXPECT_EQ(oCfg.GetAddressRange(0)->wBegin, 1009);
        EXPECT_EQ(oCfg.GetAddressRange(1)->wBegin, 1);
        EXPECT_EQ(oCfg.GetAddressRange(1)->wEnd, 1000);
        CEcCRC32 oCrc;
        oCrc.AddData(MasterENI_xml_data, MasterENI_xml_data_size);
        EXPECT_EQ(oCfg.m_dwConfigCheckSum, oCrc.GetSum());
    }
    EXPECT_EQ(oLog.nCurrUsage, 0u);
}

/* Each variable goes to the first slave, in document order, with an area (or, for a slave with
 * PDO entries, an entry) that holds its bit offset, whatever order the variables come in:
 * overlapping slaves, variables that step back before the previous match, an offset inside a
 * slave's span but in none of its areas, a zero-size area, a variable nothing holds. */
TEST(ConfigReader, ProcessVariablesGoToTheFirstSlaveThatHoldsThem)
{
    // szDir is the tag itself: Send describes an area of the output image and Recv one of the
    // input image.
    auto Area = [](const char* szDir, int nStart, int nLen) {
        return std::string("<") + szDir + "><BitStart>" + std::to_string(nStart) + "</BitStart><BitLength>" + std::to_string(nLen) + "</BitLength></" + szDir + ">";
    };
    // An entry has no offset of its own. Its position follows from the lengths of the entries
    // before it, so the order of the calls matters.
    auto Entry = [](const char* szIndex, int nBits) {
        return std::string("<Entry><Index>") + szIndex + "</Index><SubIndex>1</SubIndex><BitLen>" + std::to_string(nBits) + "</BitLen></Entry>";
    };
    // The output areas in bits are 0 to 31 for 1001, 16 to 23 for 1002, 24 to 39 and an empty one
    // at 48 for 1003, 64 to 79 for 1004, and 44 to 51 for 1005. In 1004 the entries split the area
    // into bit 64, a gap from 65 to 71 and 72 to 79. The input areas are 0 to 7 for 1001 and 8 to
    // 15 for 1006.
    const std::string oSlaves =
        Slave("<ProcessData>" + Area("Send", 0, 32) + Area("Recv", 0, 8) + "</ProcessData>", 1001) +
        Slave("<ProcessData>" + Area("Send", 16, 8) + "</ProcessData>", 1002) +
        Slave("<ProcessData>" + Area("Send", 24, 16) + Area("Send", 48, 0) + "</ProcessData>", 1003) +
        Slave("<ProcessData>" + Area("Send", 64, 16) + "<Sm2><Type>Outputs</Type><Pdo>#x1600</Pdo></Sm2><RxPdo Sm=\"2\"><Index>#x1600</Index>" +
              Entry("#x7000", 1) + Entry("0", 7) + Entry("#x7010", 8) + "</RxPdo></ProcessData>", 1004) +
        Slave("<ProcessData>" + Area("Send", 44, 8) + "</ProcessData>", 1005) +
        Slave("<ProcessData>" + Area("Recv", 8, 8) + "</ProcessData>", 1006);
    struct Var { int nOffs; int nSize; EC_T_WORD wSlave; EC_T_WORD wIndex; };
    // Bit 30 lies in 1001 and 1003 and goes to 1001, the earlier one; bit 35 is past the end of
    // 1001 and goes to 1003. At bit 48 a variable of size 0 matches the empty area of 1003, while
    // one of size 1 needs real room and goes to 1005. Bit 66 falls into the gap entry, so the
    // slave is known but the index is 0. Bit 100 belongs to nobody and gets address 0.
    const Var aOut[] = {
        {35, 1, 1003, 0},      {30, 1, 1001, 0},      {33, 1, 1003, 0}, {20, 1, 1001, 0}, {48, 0, 1003, 0}, {48, 1, 1005, 0},
        {72, 8, 1004, 0x7010}, {66, 1, 1004, 0},      {64, 1, 1004, 0x7000}, {100, 1, 0, 0}, {0, 1, 1001, 0},
    };
    // Bit 16 is the first one behind the area of 1006, so it tests the end of the range and finds
    // no slave.
    const Var aIn[] = {{10, 1, 1006, 0}, {4, 1, 1001, 0}, {16, 1, 0, 0}};
    auto Vars = [](const Var* a, size_t n) {
        std::string o;
        for (size_t i = 0; i < n; i++) {
            o += "<Variable><Name>v" + std::to_string(i) + "</Name><DataType>BOOL</DataType><BitSize>" + std::to_string(a[i].nSize) + "</BitSize><BitOffs>" +
                 std::to_string(a[i].nOffs) + "</BitOffs></Variable>";
        }
        return o;
    };
    // 16 bytes are 128 bits, so bit 100 lies inside the image and is accepted even though no slave
    // holds it.
    const std::string oDoc = Doc(oSlaves + "<ProcessImage><Inputs><ByteSize>16</ByteSize>" + Vars(aIn, 3) + "</Inputs><Outputs><ByteSize>16</ByteSize>" +
                                 Vars(aOut, sizeof(aOut) / sizeof(aOut[0])) + "</Outputs></ProcessImage>");
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData oCfg(0, &oLog);
    ASSERT_EQ(ReadEni(oCfg, oDoc).dwStatus, EC_E_NOERROR);
    ASSERT_EQ(oCfg.m_dwNumCfgDataSlaves, 6u);
    // Inputs and outputs share bit numbers but are matched separately: bit 4 as an input is looked
    // up among the Recv areas only.
    for (EC_T_BOOL bInput : {EC_FALSE, EC_TRUE}) {
        const Var* a = bInput ? aIn : aOut;
        size_t nVars = bInput ? 3 : sizeof(aOut) / sizeof(aOut[0]);
        ASSERT_EQ(bInput ? oCfg.m_dwNumProcessInputVarInfoEntries : oCfg.m_dwNumProcessOutputVarInfoEntries, nVars);
        for (size_t i = 0; i < nVars; i++) {
            EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
            ASSERT_EQ(oCfg.GetProcessVarInfoEntry(&pVar, (EC_T_DWORD)i, bInput), EC_E_NOERROR);
            EXPECT_EQ(pVar->wFixedAddr, a[i].wSlave) << (bInput ? "input " : "output ") << i << " at bit " << a[i].nOffs;
            EXPECT_EQ(pVar->wIndex, a[i].wIndex) << (bInput ? "input " : "output ") << i;
        }
    }
}

/* every allocation of a whole read fails in turn: a status, never a crash or a leak */
TEST(ConfigReaderFaults, EveryAllocationOfTheEmbeddedEniFailsCleanly)
{
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    // The loop has no fixed end, as the number of allocations is not known beforehand. It stops at
    // the first n that lies beyond the last allocation, where the read succeeds.
    for (unsigned n = 1;; n++) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        ReadResult oRes;
        {
            CEcConfigData oCfg(0, &oLog);
            // Armed after oCfg has been built, so the count starts with the allocations of the
            // read.
            FailAllocationNumber(n);
            oRes = ReadEni(oCfg, oDoc);
            bool bInjected = (n > 0) && (oRes.dwStatus != EC_E_NOERROR);
            // Failing ends before any check and before the destructor of oCfg runs, so neither of
            // them is affected by it.
            StopFailingAllocations();
            if (!bInjected) {
                EXPECT_EQ(oCfg.m_dwNumCfgDataSlaves, 8u);
                break;
            }
        }
        EXPECT_EQ(oLog.nCurrUsage, 0u) << "allocation " << n;
        // Ends the loop with a failure if the read still does not succeed after 100000 rounds.
        ASSERT_LT(n, 100000u);
    }
}

} // namespace

namespace {

/* Only the text of elements whose value is read is kept, and no value may be longer than
 * 256 KiB: a multi-megabyte text costs bounded memory whether it is read or not. */
TEST(ConfigReaderText, LongTextIsRefusedOrNotKept)
{
    // 4 MiB is sixteen times the limit of 262144 characters, so keeping even a small part of it
    // would show in the peak.
    const std::string oHuge(4 * 1024 * 1024, 'a');
    struct Case
    {
        const char* szName;
        std::string oDoc;
        EC_T_DWORD  dwStatus;
        size_t      nMaxBooked;
        const char* szLog;
    };
    // The value that is read may book twice the limit, 524288 bytes, before it is refused. The
    // other three must stay below 65536 bytes, less than a sixtieth of the text. In the last row
    // the text stands directly in a container and has to be dropped without harming the Name that
    // follows it.
    const Case aCases[] = {
        {"read value", Doc(Slave("<Info><Name>" + oHuge + "</Name></Info>")), EC_E_INVALIDSIZE, 2 * 256 * 1024,
         "value of /EtherCATConfig/Config/Slave/Info/Name longer than 262144 characters"},
        {"value not read", Doc(Slave("<Info><ProductRevision>" + oHuge + "</ProductRevision></Info>")), EC_E_NOERROR, 64 * 1024,
         "entry /EtherCATConfig/Config/Slave/Info/ProductRevision not handled"},
        {"unknown element", Doc(Slave("<Info><Foo>" + oHuge + "</Foo></Info>")), EC_E_NOERROR, 64 * 1024, "unknown tag below"},
        {"container", Doc(Slave("<Info>" + oHuge + "<Name>n</Name></Info>")), EC_E_NOERROR, 64 * 1024, ""},
    };
    for (const Case& c : aCases) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        LogCapture oCapture(4);
        {
            CEcConfigData oCfg(0, &oLog);
            EXPECT_EQ(ReadEni(oCfg, c.oDoc).dwStatus, c.dwStatus) << c.szName;
        }
        // The peak tells whether the text was collected for a while; the balance in the next line
        // would be zero either way.
        EXPECT_LT(oLog.nMaxUsage, c.nMaxBooked) << c.szName;
        EXPECT_EQ(oLog.nCurrUsage, 0u) << c.szName;
        EXPECT_NE(oCapture.Text().find(c.szLog), std::string::npos) << c.szName;
    }
}

/* a value spread over many chunks, with the collecting buffer grown several times on the way,
 * arrives whole; the longest data a command may carry stays below the value limit */
TEST(ConfigReaderText, LongValueArrivesWholeAcrossChunks)
{
    // Two digits per byte make 60000 and 130816 characters, about 9 and 19 chunks, both below the
    // limit of 262144.
    for (size_t nBytes : {(size_t)30000, (size_t)0xFF80}) {
        std::string oHex;
        for (size_t i = 0; i < nBytes; i++) {
            static const char C_acDigits[] = "0123456789abcdef";
            // Byte i has the value i modulo 256, high digit first. For i = 300 the digits are (300
            // / 16) % 16 = 2 and 300 % 16 = c, and 0x2c is 44 = 300 - 256.
            oHex += C_acDigits[(i / 16) % 16];
            oHex += C_acDigits[i % 16];
        }
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        {
            CEcConfigData oCfg(0, &oLog);
            ASSERT_EQ(ReadEni(oCfg, Doc(Slave("<Mailbox><CoE><InitCmds><InitCmd><Index>#x1c12</Index><Data>" + oHex + "</Data></InitCmd></InitCmds></CoE></Mailbox>"))).dwStatus,
                      EC_E_NOERROR) << nBytes;
            EC_T_ENI_SLAVE* pSlave = oCfg.GetEniSlave(0);
            ASSERT_EQ(pSlave->wNumCoeInitCmds, 1);
            const EcMailboxCmdDesc* pCoe = pSlave->apPkdCoeInitCmdDesc[0];
            ASSERT_EQ(EcMbxCmdGetDataLen(pCoe), 8u + nBytes);
            // Skips the 8 header bytes that the reader puts before the data of a CoE command, the
            // same 8 that are added to the length above.
            const EC_T_BYTE* pbyData = EcMbxCmdPayload(pCoe) + 8;
            // Mismatches are counted and checked once, so a shifted value gives one failure
            // instead of thousands.
            size_t nWrong = 0;
            for (size_t i = 0; i < nBytes; i++) {
                nWrong += (pbyData[i] != (EC_T_BYTE)(((i / 16) % 16) << 4 | (i % 16))) ? 1 : 0;
            }
            EXPECT_EQ(nWrong, 0u) << nBytes;
        }
        EXPECT_EQ(oLog.nCurrUsage, 0u);
    }
}

/* DC reference clock flags are XML booleans as configurators write them */
TEST(ConfigReaderValues, ReferenceClocksAreBooleans)
{
    struct
    {
        const char* sz;
        // "yes" is not a valid boolean: it reads as false and is reported, but the document is
        // still accepted.
        EC_T_BOOL   b;
    } aCases[] = {{"true", EC_TRUE}, {"false", EC_FALSE}, {"1", EC_TRUE}, {"0", EC_FALSE}, {"yes", EC_FALSE}};
    std::string oSlaves;
    int nPhys = 1001;
    for (auto& c : aCases) {
        // The address goes up with every slave, because two slaves at the same station address
        // would have the document refused.
        oSlaves += Slave(std::string("<DC><ReferenceClock>") + c.sz + "</ReferenceClock><PotentialReferenceClock>" + c.sz + "</PotentialReferenceClock></DC>", nPhys++);
    }
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    CEcConfigData oCfg(0, &oLog);
    LogCapture oCapture(4);
    ASSERT_EQ(ReadEni(oCfg, Doc(oSlaves)).dwStatus, EC_E_NOERROR);
    for (EC_T_DWORD i = 0; i < sizeof(aCases) / sizeof(aCases[0]); i++) {
        EXPECT_EQ(oCfg.GetEniSlave(i)->bDcReferenceClock, aCases[i].b) << aCases[i].sz;
        EXPECT_EQ(oCfg.GetEniSlave(i)->bDcPotentialRefClock, aCases[i].b) << aCases[i].sz;
    }
    EXPECT_NE(oCapture.Text().find("invalid boolean value (yes) at /EtherCATConfig/Config/Slave/DC/ReferenceClock"), std::string::npos);
    EXPECT_NE(oCapture.Text().find("invalid boolean value (yes) at /EtherCATConfig/Config/Slave/DC/PotentialReferenceClock"), std::string::npos);
}

} // namespace

namespace {

/* the highest booking of one whole read; everything is given back afterwards */
size_t PeakOfRead(const std::string& oDoc)
{
    // Returns 0 if something is still booked after the read, so a leak shows up as an impossible
    // peak in the callers. The status of the read is not looked at.
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    {
        CEcConfigData oCfg(0, &oLog);
        ReadEni(oCfg, oDoc);
    }
    return (oLog.nCurrUsage == 0) ? oLog.nMaxUsage : 0;
}

/* A read started from inside another read's handler on the same thread: after it, the outer
 * parser's new blocks (deeper elements than before) are still booked in the outer logger. */
TEST(ConfigReaderMemory, ReadInsideAnotherReadBooksInItsOwnLogger)
{
    // The unknown tag Extra comes first and triggers the message from which the inner read starts.
    // The nested PDO elements follow, so the outer parser needs further memory after the inner
    // read has finished.
    const std::string oOuter = Doc("<Master><Extra/></Master>" + Slave("<ProcessData><RxPdo><Entry><Index>1</Index></Entry></RxPdo></ProcessData>"));
    const std::string oInner = Doc(Slave("<Info><VendorId>2</VendorId></Info>"));
    size_t nOuterAlone = 0;
    {
        // Read alone, this document logs its unknown tag as well, so a capture is in place for the
        // reference measurement too.
        LogCapture oQuiet;
        nOuterAlone = PeakOfRead(oOuter);
    }
    const size_t nInnerAlone = PeakOfRead(oInner);
    ASSERT_GT(nOuterAlone, 0u);
    ASSERT_GT(nInnerAlone, 0u);

    size_t nInnerNested = 0;
    EC_T_MEMORY_LOGGER oOuterLog = {0, 0};
    {
        LogCapture oCapture(2, [&](const std::string& oMsg) {
            // The check for 0 limits the inner read to the first such message. The inner document
            // has only known tags and so does not enter this branch again.
            if ((nInnerNested == 0) && (oMsg.find("unknown tag") != std::string::npos)) {
                nInnerNested = PeakOfRead(oInner);
            }
        });
        CEcConfigData oCfg(0, &oOuterLog);
        EXPECT_EQ(ReadEni(oCfg, oOuter).dwStatus, EC_E_NOERROR);
    }
    // Both directions are checked: blocks of the outer read booked in the inner logger would
    // change the first figure, and blocks of the inner read in the outer logger could raise the
    // second.
    EXPECT_EQ(nInnerNested, nInnerAlone);
    EXPECT_EQ(oOuterLog.nMaxUsage, nOuterAlone);
    EXPECT_EQ(oOuterLog.nCurrUsage, 0u);
}

/* two instances configured on two threads at once: each logger sees exactly its own read */
TEST(ConfigReaderMemory, ReadsOnTwoThreadsBookInTheirOwnLoggers)
{
    const std::string aoDoc[2] = {GenerateEni(20), GenerateEni(60)};
    const size_t anAlone[2] = {PeakOfRead(aoDoc[0]), PeakOfRead(aoDoc[1])};
    // The two peaks must differ, otherwise a booking in the wrong logger could go unnoticed in the
    // comparison at the end.
    ASSERT_NE(anAlone[0], anAlone[1]);
    // One list per thread, so the threads share no container they write to and need no lock.
    std::vector<size_t> anPeaks[2];
    std::vector<std::thread> aoThreads;
    for (int t = 0; t < 2; t++) {
        // t is copied because the loop goes on changing it while the thread runs. The rest is
        // taken by reference and stays valid until the threads are joined below.
        aoThreads.emplace_back([&, t] {
            for (int i = 0; i < 20; i++) {
                anPeaks[t].push_back(PeakOfRead(aoDoc[t]));
            }
        });
    }
    // All threads must have ended before their lists are read, and the comparisons are then made
    // on the main thread.
    for (std::thread& o : aoThreads) {
        o.join();
    }
    for (int t = 0; t < 2; t++) {
        for (size_t n : anPeaks[t]) {
            EXPECT_EQ(n, anAlone[t]) << "thread " << t;
        }
    }
}

} // namespace
