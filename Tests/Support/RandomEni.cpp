/*
 * Draws a small line of slaves from a seed and writes the matching EtherCAT configuration as XML.
 * The constructor makes all the random choices: process data sizes, cyclic layout, units and the
 * AL status read. Document only derives from them, so the same object gives the same text each
 * time. It first lays out the byte offsets of all slaves, then uses them for the slaves' process
 * data, FMMUs, cyclic datagrams and image variables, which must all agree. NumUnits and Describe
 * report the same choices to the caller.
 */
#include "RandomEni.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>

namespace {

// Outputs of all slaves start here in the logical space, and the inputs follow directly behind
// them.
const uint32_t kLogicalBase = 0x10000;
// The two areas lie 0x100 bytes apart, far more than the 4 bytes a direction can take at most.
const uint16_t kOutSmStart = 0x1000, kInSmStart = 0x1100;
const uint16_t kSmRegs = 0x0800, kFmmuRegs = 0x0600, kAlControl = 0x0120, kAlStatus = 0x0130;
const uint16_t kFirstStation = 1001;
// At most 8 slaves with 4 bytes each way use 64 bytes, so both the process data and the status
// copy at 400 fit.
const uint32_t kImageBytes = 512;
const uint32_t kAlStatusInOffs = 400; /* the AL-status copy, clear of the process data */

// Rounds up to whole bytes: 4 bits take 1 byte, 16 take 2, and 0 takes none.
uint16_t Bytes(uint16_t wBits)
{
    return static_cast<uint16_t>((wBits + 7) / 8);
}

// Knows just the sizes the constructor draws; callers leave out directions of 0 bits, which would
// otherwise come out as UDINT.
const char* DataType(uint16_t wBits)
{
    return (wBits == 4) ? "BIT4" : (wBits == 8) ? "USINT" : (wBits == 16) ? "UINT" : "UDINT";
}

/* one process variable per slave and direction, at its area in the image */
void Variable(std::ostringstream& o, size_t nSlave, const char* szDir, uint16_t wBits, uint32_t dwBitOffs)
{
    o << "        <Variable>\n"
      << "          <Name>Slave " << nSlave << "." << szDir << ".Value</Name>\n"
      << "          <DataType>" << DataType(wBits) << "</DataType>\n"
      << "          <BitSize>" << wBits << "</BitSize>\n"
      << "          <BitOffs>" << dwBitOffs << "</BitOffs>\n"
      << "        </Variable>\n";
}

/* little-endian bytes as the ENI's hex data */
struct Hex
{
    std::string text;
    // Appends the lowest byte first, so Add(0x1000, 2) gives "0010". Returning the object lets a
    // whole register block be written as one chain of fields.
    Hex& Add(uint32_t dwValue, int nBytes)
    {
        for (int i = 0; i < nBytes; i++) {
            // Two digits and the terminator; the mask below keeps the value within them.
            char sz[3];
            std::snprintf(sz, sizeof(sz), "%02x", (dwValue >> (8 * i)) & 0xFF);
            text += sz;
        }
        return *this;
    }
};

/* one register init command of the transitions named; a read with szValidate is checked against it (state and
 * error bits, or the state bits alone when bAnyError) */
void InitCmd(std::ostringstream& o, std::initializer_list<const char*> aTransitions, int nCmd, uint16_t wStation,
             uint16_t wAdo, const std::string& data, const char* szWhat, const char* szValidate = nullptr,
             bool bAnyError = false)
{
    o << "        <InitCmd>\n";
    for (const char* szTransition : aTransitions) {
        o << "          <Transition>" << szTransition << "</Transition>\n";
    }
    o << "          <Comment><![CDATA[" << szWhat << "]]></Comment>\n"
      << "          <Requires>cycle</Requires>\n"
      << "          <Cmd>" << nCmd << "</Cmd>\n"
      << "          <Adp>" << wStation << "</Adp>\n"
      << "          <Ado>" << wAdo << "</Ado>\n"
      << "          <Data>" << data << "</Data>\n"
      << "          <Cnt>1</Cnt>\n"
      << "          <Retries>3</Retries>\n";
    // Mask and data are little-endian like the register: "1f00" is 0x001f, the four state bits and
    // the error bit, while "0f00" leaves the error bit out.
    if (szValidate != nullptr) {
        o << "          <Validate>\n"
          << "            <Data>" << szValidate << "</Data>\n"
          << "            <DataMask>" << (bAnyError ? "0f00" : "1f00") << "</DataMask>\n"
          << "            <Timeout>5000</Timeout>\n"
          << "          </Validate>\n";
    }
    o << "        </InitCmd>\n";
}

/* the request of a state and the check that the slave is in it, as a configuration tool writes them */
void StateCmds(std::ostringstream& o, uint16_t wStation, const char* szState, const char* szData,
               std::initializer_list<const char*> aSet, std::initializer_list<const char*> aCheck,
               bool bAnyError = false)
{
    // The same szData is written to AL control and then expected in AL status. The "0000" of the
    // read only gives its two bytes of room.
    InitCmd(o, aSet, 5, wStation, kAlControl, szData, (std::string("set device state to ") + szState).c_str());
    InitCmd(o, aCheck, 4, wStation, kAlStatus, "0000", (std::string("check device state for ") + szState).c_str(),
            szData, bAnyError);
}

/* a cyclic datagram sent in SAFEOP and OP; offsets < 0 are left out */
void CycCmd(std::ostringstream& o, int nCmd, uint32_t dwAddr, uint32_t dwLen, uint32_t dwCnt, long lIn, long lOut)
{
    o << "        <Cmd>\n"
      << "          <State>SAFEOP</State>\n"
      << "          <State>OP</State>\n"
      << "          <Cmd>" << nCmd << "</Cmd>\n"
      << "          <Addr>" << dwAddr << "</Addr>\n"
      << "          <DataLength>" << dwLen << "</DataLength>\n"
      << "          <Cnt>" << dwCnt << "</Cnt>\n";
    if (lIn >= 0) {
        o << "          <InputOffs>" << lIn << "</InputOffs>\n";
    }
    if (lOut >= 0) {
        o << "          <OutputOffs>" << lOut << "</OutputOffs>\n";
    }
    o << "        </Cmd>\n";
}

} // namespace

// Each draw takes the next number of one generator, so adding, removing or reordering a draw
// changes the network every seed stands for.
RandomEni::RandomEni(uint32_t dwSeed) : m_dwSeed(dwSeed)
{
    /* mt19937's sequence is fixed by the standard; the distributions are not, so none is used */
    std::mt19937 oRng(dwSeed);
    const uint16_t awBits[] = {0, 4, 8, 16, 32};
    size_t nSlaves = 1 + oRng() % 8;
    for (size_t n = 0; n < nSlaves; n++) {
        // Sizes of 0 are drawn too, so a slave may have inputs only, outputs only or no process
        // data at all.
        uint16_t wIn  = awBits[oRng() % 5];
        uint16_t wOut = awBits[oRng() % 5];
        m_aSlaves.push_back({wIn, wOut, 0});
    }
    m_eLayout       = static_cast<Layout>(oRng() % 3);
    m_bAlStatusRead = (oRng() % 2) != 0;
    /* a datagram covering several units would count for one of them only */
    size_t nUnits = (m_eLayout == ePerSlave) ? 1 + oRng() % 3 : 1;
    for (size_t n = 0; n < nSlaves; n++) {
        // Spreads the slaves over the units in contiguous runs: 5 slaves and 3 units give 0, 0, 1,
        // 1, 2. With fewer slaves than units some units stay empty, as 2 slaves and 3 units give 0
        // and 1. The result stays below the number of slaves, which NumUnits relies on for its
        // index.
        m_aSlaves[n].wUnit = static_cast<uint16_t>(n * nUnits / nSlaves);
    }
}

// Counts the units that hold at least one slave with process data; a unit whose slaves all have 0
// bits does not count, so the result can be 0.
size_t RandomEni::NumUnits() const
{
    std::vector<bool> aUsed(m_aSlaves.size(), false);
    for (const Slave& s : m_aSlaves) {
        if ((s.wInBits | s.wOutBits) != 0) {
            aUsed[s.wUnit] = true;
        }
    }
    return static_cast<size_t>(std::count(aUsed.begin(), aUsed.end(), true));
}

std::string RandomEni::Describe() const
{
    std::ostringstream o;
    // The seed alone reproduces the network; the rest lets a failure be read without generating it
    // again.
    o << "seed " << m_dwSeed << ", layout " << m_eLayout << (m_bAlStatusRead ? ", AL read" : "")
      << ", slaves (in/out bits, unit):";
    for (const Slave& s : m_aSlaves) {
        o << " " << s.wInBits << "/" << s.wOutBits << "/" << s.wUnit;
    }
    return o.str();
}

std::string RandomEni::Document() const
{
    /* byte-aligned areas per slave: outputs, then inputs, in the logical space and in the images */
    std::vector<uint32_t> aOutOffs, aInOffs;
    uint32_t dwOutBytes = 0, dwInBytes = 0;
    uint32_t dwInCnt = 0, dwOutCnt = 0;
    // A slave's offset is the total before its own size is added: outputs of 4, 16 and 8 bits get
    // the offsets 0, 1 and 3, with 4 bytes in all. The counts take in only slaves that have data
    // in that direction, since only these raise the working counter.
    for (const Slave& s : m_aSlaves) {
        aOutOffs.push_back(dwOutBytes);
        aInOffs.push_back(dwInBytes);
        dwOutBytes += Bytes(s.wOutBits);
        dwInBytes += Bytes(s.wInBits);
        dwInCnt += (s.wInBits != 0) ? 1 : 0;
        dwOutCnt += (s.wOutBits != 0) ? 1 : 0;
    }
    // With 4 output bytes the inputs start at logical 0x10004.
    const uint32_t dwInLogical = kLogicalBase + dwOutBytes;
    /* an LRW brings the echo of the outputs into the input image in front of the inputs */
    const uint32_t dwInImageBase = (m_eLayout == eReadWrite) ? dwOutBytes : 0;

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      << "<EtherCATConfig Version=\"1.3\">\n"
      << "  <Config>\n"
      << "    <Master>\n"
      << "      <Info>\n"
      << "        <Name><![CDATA[Random " << m_dwSeed << "]]></Name>\n"
      << "        <Destination>ffffffffffff</Destination>\n"
      << "        <Source>010101010101</Source>\n"
      << "        <EtherType>a488</EtherType>\n"
      << "      </Info>\n"
      << "    </Master>\n";
    for (size_t n = 0; n < m_aSlaves.size(); n++) {
        const Slave& s = m_aSlaves[n];
        const uint16_t wStation = static_cast<uint16_t>(kFirstStation + n);
        // The auto-increment address counts down from 0 along the line: 0, 65535, 65534. The
        // product code is built from the sizes, so 8 bits in and 16 out give 0x7A000810, and
        // slaves of equal sizes share a code.
        o << "    <Slave>\n"
          << "      <Info>\n"
          << "        <Name><![CDATA[Slave " << n << " (" << s.wInBits << "I/" << s.wOutBits << "O)]]></Name>\n"
          << "        <PhysAddr>" << wStation << "</PhysAddr>\n"
          << "        <AutoIncAddr>" << ((0x10000 - n) & 0xFFFF) << "</AutoIncAddr>\n"
          << "        <Physics>KK</Physics>\n"
          << "        <VendorId>153</VendorId>\n"
          << "        <ProductCode>" << (0x7A000000u + s.wInBits * 0x100u + s.wOutBits) << "</ProductCode>\n"
          << "        <RevisionNo>1</RevisionNo>\n"
          << "      </Info>\n"
          << "      <ProcessData>\n";
        // Bit positions in the image are byte offsets times 8, as each area starts on a byte. The
        // inputs below also add dwInImageBase, which keeps them behind the echoed outputs of a
        // read-write datagram.
        if (s.wOutBits != 0) {
            o << "        <Send>\n          <BitStart>" << aOutOffs[n] * 8 << "</BitStart>\n          <BitLength>" << s.wOutBits
              << "</BitLength>\n        </Send>\n";
        }
        if (s.wInBits != 0) {
            o << "        <Recv>\n          <BitStart>" << (dwInImageBase + aInOffs[n]) * 8
              << "</BitStart>\n          <BitLength>" << s.wInBits << "</BitLength>\n        </Recv>\n";
        }
        struct Area { uint16_t wBits; uint16_t wSmStart; uint8_t byControl; uint32_t dwLogical; uint8_t byType; const char* szWhat; };
        // The three loops over this table must keep its order and skip the same empty areas, as
        // each numbers the sync managers anew by counting.
        const Area aAreas[] = {
            {s.wOutBits, kOutSmStart, 0x64, kLogicalBase + aOutOffs[n], 2, "outputs"},
            {s.wInBits, kInSmStart, 0x20, dwInLogical + aInOffs[n], 1, "inputs"},
        };
        /* one sync manager per direction, outputs first, as the init commands below set them up */
        uint16_t wSm = 0;
        // Empty directions take no number, so a slave with inputs only has them on Sm0. The stream
        // is set back to decimal before the closing tag, which would otherwise be at the mercy of
        // the hex addresses.
        for (const Area& a : aAreas) {
            if (a.wBits != 0) {
                const bool bOut = (a.byType == 2);
                o << "        <Sm" << wSm << ">\n"
                  << "          <Type>" << (bOut ? "Outputs" : "Inputs") << "</Type>\n"
                  << "          <DefaultSize>" << Bytes(a.wBits) << "</DefaultSize>\n"
                  << "          <StartAddress>#x" << std::hex << a.wSmStart << "</StartAddress>\n"
                  << "          <ControlByte>#x" << static_cast<int>(a.byControl) << "</ControlByte>\n"
                  << "          <Enable>1</Enable>\n"
                  << "          <Pdo>#x" << (bOut ? 0x1600 : 0x1a00) << std::dec << "</Pdo>\n"
                  << "        </Sm" << wSm << ">\n";
                wSm++;
            }
        }
        // Counted from 0 again, so that each PDO names the sync manager written for the same area
        // above.
        wSm = 0;
        for (const Area& a : aAreas) {
            if (a.wBits != 0) {
                const bool bOut = (a.byType == 2);
                o << "        <" << (bOut ? "RxPdo" : "TxPdo") << " Fixed=\"1\" Mandatory=\"1\" Sm=\"" << wSm++ << "\" Su=\""
                  << s.wUnit << "\">\n"
                  << "          <Index>#x" << (bOut ? "1600" : "1a00") << "</Index>\n"
                  << "          <Name>" << a.szWhat << "</Name>\n"
                  << "          <Entry>\n"
                  << "            <Index>#x" << (bOut ? "7000" : "6000") << "</Index>\n"
                  << "            <SubIndex>1</SubIndex>\n"
                  << "            <BitLen>" << a.wBits << "</BitLen>\n"
                  << "            <Name>Value</Name>\n"
                  << "            <DataType>" << DataType(a.wBits) << "</DataType>\n"
                  << "          </Entry>\n"
                  << "        </" << (bOut ? "RxPdo" : "TxPdo") << ">\n";
            }
        }
        o << "      </ProcessData>\n"
          << "      <InitCmds>\n";
        // The INIT check also runs on the way from INIT to PREOP, ahead of the PREOP request. It
        // ignores the error bit, so a slave that sits in INIT with an error still passes.
        StateCmds(o, wStation, "INIT", "0100", {"PI", "SI", "OI"}, {"IP", "PI", "SI", "OI"}, true);
        StateCmds(o, wStation, "PREOP", "0200", {"IP", "SP", "OP"}, {"IP", "SP", "OP"});
        uint16_t wFmmu = 0;
        wSm = 0;
        for (const Area& a : aAreas) {
            if (a.wBits == 0) {
                continue;
            }
            const uint16_t wLen = Bytes(a.wBits);
            // Sync manager blocks are 8 bytes apart, and the fields add up to 8. Outputs of 16
            // bits give "0010020064000100": start 0x1000, length 2, control 0x64, then the enable
            // byte between two zeros.
            InitCmd(o, {"PS"}, 5, wStation, static_cast<uint16_t>(kSmRegs + 8 * wSm++),
                    Hex().Add(a.wSmStart, 2).Add(wLen, 2).Add(a.byControl, 1).Add(0, 1).Add(1, 1).Add(0, 1).text, a.szWhat);
            // FMMU blocks are 16 bytes apart, and the fields fill one block. The stop bit is the
            // last used bit of the last byte: 4 bits give 3, while 8, 16 and 32 bits give 7. It
            // maps the slave's logical area onto the memory its sync manager guards.
            InitCmd(o, {"PS"}, 5, wStation, static_cast<uint16_t>(kFmmuRegs + 16 * wFmmu++),
                    Hex().Add(a.dwLogical, 4).Add(wLen, 2).Add(0, 1).Add((a.wBits - 1) % 8, 1).Add(a.wSmStart, 2).Add(0, 1)
                        .Add(a.byType, 1).Add(1, 1).Add(0, 3).text,
                    a.szWhat);
        }
        // Written after the sync managers and FMMUs, so that in the transition PS these are set up
        // before SAFEOP is requested.
        StateCmds(o, wStation, "SAFEOP", "0400", {"PS", "OS"}, {"PS", "OS"});
        StateCmds(o, wStation, "OP", "0800", {"SO"}, {"SO"});
        o << "      </InitCmds>\n";
        if (n != 0) {
            /* a line: behind port B of the slave before */
            o << "      <PreviousPort Selected=\"1\">\n"
              << "        <Port>B</Port>\n"
              << "        <PhysAddr>" << (wStation - 1) << "</PhysAddr>\n"
              << "      </PreviousPort>\n";
        }
        o << "    </Slave>\n";
    }
    o << "    <Cyclic>\n"
      << "      <CycleTime>1000</CycleTime>\n"
      << "      <Frame>\n";
    // A broadcast read of the AL status, 304 being 0x130, which each slave answers, hence the
    // count of all slaves. Unlike the process data it is also sent in PREOP.
    if (m_bAlStatusRead) {
        o << "        <Cmd>\n"
          << "          <State>PREOP</State>\n"
          << "          <State>SAFEOP</State>\n"
          << "          <State>OP</State>\n"
          << "          <Cmd>7</Cmd>\n"
          << "          <Adp>0</Adp>\n"
          << "          <Ado>304</Ado>\n"
          << "          <DataLength>2</DataLength>\n"
          << "          <Cnt>" << m_aSlaves.size() << "</Cnt>\n"
          << "          <InputOffs>" << kAlStatusInOffs << "</InputOffs>\n"
          << "        </Cmd>\n";
    }
    // The layouts differ only in how datagrams cut up the same logical range. Directions without
    // data are left out, so no datagram of length 0 is written.
    switch (m_eLayout) {
    case eReadAndWrite:
        // The write has only an output offset and the read only an input offset; -1 suppresses the
        // other.
        if (dwOutBytes != 0) {
            CycCmd(o, 11, kLogicalBase, dwOutBytes, dwOutCnt, -1, 0);
        }
        if (dwInBytes != 0) {
            CycCmd(o, 10, dwInLogical, dwInBytes, dwInCnt, 0, -1);
        }
        break;
    case eReadWrite:
        // In a read-write datagram a slave adds 1 for reading and 2 for writing: 3 slaves with
        // inputs and 2 with outputs give 3 + 2 * 2 = 7. Both offsets are 0, as one datagram covers
        // outputs and inputs together.
        if (dwOutBytes + dwInBytes != 0) {
            CycCmd(o, 12, kLogicalBase, dwOutBytes + dwInBytes, dwInCnt + 2 * dwOutCnt, 0, 0);
        }
        break;
    case ePerSlave:
        // Each area gets its own datagram with a count of 1, so a missing slave shows in its own
        // datagrams alone.
        for (size_t n = 0; n < m_aSlaves.size(); n++) {
            if (m_aSlaves[n].wOutBits != 0) {
                CycCmd(o, 11, kLogicalBase + aOutOffs[n], Bytes(m_aSlaves[n].wOutBits), 1, -1, aOutOffs[n]);
            }
            if (m_aSlaves[n].wInBits != 0) {
                CycCmd(o, 10, dwInLogical + aInOffs[n], Bytes(m_aSlaves[n].wInBits), 1, aInOffs[n], -1);
            }
        }
        break;
    }
    o << "      </Frame>\n"
      << "    </Cyclic>\n"
      << "    <ProcessImage>\n"
      << "      <Inputs>\n        <ByteSize>" << kImageBytes << "</ByteSize>\n";
    // The offsets are computed as for the slave's Recv entry, so the variable and the process data
    // name the same bits.
    for (size_t n = 0; n < m_aSlaves.size(); n++) {
        if (m_aSlaves[n].wInBits != 0) {
            Variable(o, n, "Inputs", m_aSlaves[n].wInBits, (dwInImageBase + aInOffs[n]) * 8);
        }
    }
    o << "      </Inputs>\n"
      << "      <Outputs>\n        <ByteSize>" << kImageBytes << "</ByteSize>\n";
    // Outputs need no base, as they start the output image in all three layouts.
    for (size_t n = 0; n < m_aSlaves.size(); n++) {
        if (m_aSlaves[n].wOutBits != 0) {
            Variable(o, n, "Outputs", m_aSlaves[n].wOutBits, aOutOffs[n] * 8);
        }
    }
    o << "      </Outputs>\n"
      << "    </ProcessImage>\n"
      << "  </Config>\n"
      << "</EtherCATConfig>\n";
    return o.str();
}
