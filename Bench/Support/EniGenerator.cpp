/*
 * Writes the EtherCAT network information of a generated network as XML text. GenerateEni has
 * Layout turn the requested line and groups into one list of slaves in frame order, with parents,
 * ports and image offsets, then adds up sizes and counts over that list. One CWriter collects the
 * text: the master's part first, then process data, mailbox and init commands slave by slave, then
 * the cyclic frame and the variables. Logical addresses, image offsets and working counters in
 * these parts come from the same list, so a change in one part often has to be matched in the
 * others.
 */
#include "EniGenerator.h"

#include <stdarg.h>
#include <stdio.h>
#include <vector>

namespace {

const unsigned C_nFirstAddr = 1001;
const unsigned C_nVendorId  = 2;
/* the logical address of the output image, the input image behind it */
const unsigned C_nImageAddr = 0x00010000;
/* the logical mailbox-state area */
const unsigned C_nMbxStateAddr = 0x09000000;

enum class EKind { Coupler, Junction, DigitalOut, DigitalIn, AnalogOut, AnalogIn, DcxBridge };

// Besides the mailbox itself, this decides the sync managers and memory addresses of the process
// data, 16-bit instead of 1-bit channels, and which product codes the mailbox options change.
bool HasMailbox(EKind e) { return (e == EKind::AnalogOut) || (e == EKind::AnalogIn); }

// One slave of the network. OfKind fills the kind, name, product code and bit sizes and zeroes the
// rest; Layout sets the offsets, parent and port, and marks the head of a group. An nGroupMembers
// of 0 means that the slave is no head.
struct SSlave
{
    EKind       eKind;
    const char* szType;
    unsigned    nProduct;
    unsigned    nOutBits;
    unsigned    nInBits;
    unsigned    nOutOffs; /* bit offsets in the images */
    unsigned    nInOffs;
    /* where it hangs: the previous slave (index into the written list) and its port; the first has none */
    unsigned    nParent;
    char        cPort;
    /* a group head: its member count and identification */
    unsigned    nGroupMembers;
    unsigned    nGroupId;
};

// The initialisers are positional, so a field inserted in the middle of SSlave shifts them. The
// bit sizes have to agree with the PDOs ProcessData lists: four 1-bit channels for the digital
// kinds, two of 16 bits for the analog ones.
SSlave OfKind(EKind eKind)
{
    switch (eKind) {
    case EKind::Coupler: return {EKind::Coupler, "EK1100", 0x044C2C52, 0, 0, 0, 0, 0, 0, 0, 0};
    case EKind::Junction: return {EKind::Junction, "EK1122", 0x04622C52, 0, 0, 0, 0, 0, 0, 0, 0};
    case EKind::DigitalOut: return {EKind::DigitalOut, "EL2004", 0x07D43052, 4, 0, 0, 0, 0, 0, 0, 0};
    case EKind::DigitalIn: return {EKind::DigitalIn, "EL1014", 0x03F63052, 0, 4, 0, 0, 0, 0, 0, 0};
    case EKind::AnalogOut: return {EKind::AnalogOut, "EL4132", 0x10243052, 32, 0, 0, 0, 0, 0, 0, 0};
    /* toggle, no-device bit, 14 bits of padding, two 64-bit time stamps */
    case EKind::DcxBridge: return {EKind::DcxBridge, "EL6695", 0x1A273052, 0, 144, 0, 0, 0, 0, 0, 0};
    default: return {EKind::AnalogIn, "EL3102", 0x0C1E3052, 0, 32, 0, 0, 0, 0, 0, 0};
    }
}

class CWriter
{
public:
    // One call yields at most 511 characters, as vsnprintf cuts the text to the buffer; longer
    // text has to be split over several calls or appended through Text(). The format attribute
    // counts this as argument 1, hence 2 and 3.
    void Add(const char* szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        char ach[512];
        va_list a;
        va_start(a, szFormat);
        vsnprintf(ach, sizeof(ach), szFormat, a);
        va_end(a);
        m_oText += ach;
    }
    std::string& Text() { return m_oText; }

private:
    std::string m_oText;
};

/* szValidate: the data a read must return (under mask 0x1f of its first byte), NULL for none */
void InitCmd(CWriter& w, const char* szTransitions, const char* szComment, unsigned nCmd, unsigned nAdp, unsigned nAdo, const char* szData, unsigned nCnt,
             const char* szValidate = nullptr)
{
    w.Add("        <InitCmd>\n");
    // szTransitions is a run of letter pairs, each written as its own element: "IPSPOP" gives IP,
    // SP and OP. Its length must be even, as the loop steps by two and an odd one would pass over
    // the terminating zero.
    for (const char* p = szTransitions; *p != '\0'; p += 2) {
        w.Add("          <Transition>%c%c</Transition>\n", p[0], p[1]);
    }
    w.Add("          <Comment><![CDATA[%s]]></Comment>\n          <Requires>cycle</Requires>\n", szComment);
    w.Add("          <Cmd>%u</Cmd>\n          <Adp>%u</Adp>\n          <Ado>%u</Ado>\n          <Data>%s</Data>\n", nCmd, nAdp, nAdo, szData);
    w.Add("          <Cnt>%u</Cnt>\n          <Retries>3</Retries>\n", nCnt);
    // Data and mask are bytes in wire order, so 1f00 keeps the low five bits of the first byte. In
    // the AL status these are the state and the error bit: a slave that has reached the state but
    // reports an error does not pass.
    if (szValidate != nullptr) {
        w.Add("          <Validate>\n            <Data>%s</Data>\n            <DataMask>1f00</DataMask>\n            <Timeout>5000</Timeout>\n"
              "          </Validate>\n",
              szValidate);
    }
    w.Add("        </InitCmd>\n");
}

/* a broadcast of the master over nLen zero bytes, before the slaves are switched when bBefore */
void MasterCmd(CWriter& w, const char* szTransitions, bool bBefore, const char* szComment, unsigned nCmd, unsigned nAdo, unsigned nLen, unsigned nCnt)
{
    w.Add("        <InitCmd>\n");
    for (const char* p = szTransitions; *p != '\0'; p += 2) {
        w.Add("          <Transition>%c%c</Transition>\n", p[0], p[1]);
    }
    if (bBefore) {
        w.Add("          <BeforeSlave>1</BeforeSlave>\n");
    }
    w.Add("          <Comment><![CDATA[%s]]></Comment>\n          <Requires>cycle</Requires>\n", szComment);
    w.Add("          <Cmd>%u</Cmd>\n          <Adp>0</Adp>\n          <Ado>%u</Ado>\n          <DataLength>%u</DataLength>\n", nCmd, nAdo, nLen);
    w.Add("          <Cnt>%u</Cnt>\n          <Retries>3</Retries>\n        </InitCmd>\n", nCnt);
}

/* the AL control write of a transition and the AL status read that waits for its state */
void StateChange(CWriter& w, const char* szTransitions, unsigned nAddr, const char* szState)
{
    // Commands 5 and 4 are FPWR and FPRD. The same byte string is written to AL control and
    // awaited in AL status, low byte first: "0200" is state 2, PREOP. The write has to stand
    // before the read that waits for its effect.
    InitCmd(w, szTransitions, "set device state", 5, nAddr, 0x120, szState, 1);
    InitCmd(w, szTransitions, "check device state", 4, nAddr, 0x130, "0000", 1, szState);
}

/* a sync manager's 8 bytes: start, length, control, enabled */
std::string SmData(unsigned nStart, unsigned nLen, unsigned nControl)
{
    // Start 0x1000, length 128 and control 0x26 give 0010800026000100: two words low byte first,
    // control, status 0, activation 1 and a last zero byte.
    char sz[64];
    snprintf(sz, sizeof(sz), "%02x%02x%02x%02x%02x000100", nStart & 0xFF, (nStart >> 8) & 0xFF, nLen & 0xFF, (nLen >> 8) & 0xFF, nControl & 0xFF);
    return sz;
}

/* an FMMU's 16 bytes: nLen bytes from logical address nLog (up to bit nEndBit of the last) onto nPhys, nType 1
 * reads, 2 writes */
std::string FmmuData(unsigned nLog, unsigned nLen, unsigned nEndBit, unsigned nPhys, unsigned nType)
{
    // An EL2004 at logical address 0x10000 gives, without the blanks, 00000100 0100 00 03 000f 00
    // 02 01000000: address, length 1, logical bits 0 to 3, physical 0x0F00 from bit 0, type 2 and
    // the enable byte. nEndBit is the number of the last bit used, not a count, so 4 bits pass 3
    // and 32 bits pass 7.
    char sz[64];
    snprintf(sz, sizeof(sz), "%02x%02x%02x%02x%02x%02x00%02x%02x%02x00%02x01000000", nLog & 0xFF, (nLog >> 8) & 0xFF, (nLog >> 16) & 0xFF,
             (nLog >> 24) & 0xFF, nLen & 0xFF, (nLen >> 8) & 0xFF, nEndBit & 0xFF, nPhys & 0xFF, (nPhys >> 8) & 0xFF, nType & 0xFF);
    return sz;
}

/* The process data sync manager and FMMU of one direction: the digital terminals use sync manager 0, the analog
 * ones (behind their mailbox) 2 for outputs and 3 for inputs; nLog is the area's logical address. */
void ProcessDataCmds(CWriter& w, const SSlave& s, bool bOutputs, unsigned nAddr, unsigned nLog, unsigned nMbx)
{
    const unsigned nBits = bOutputs ? s.nOutBits : s.nInBits;
    if (nBits == 0) {
        return;
    }
    const bool     bDigital = !HasMailbox(s.eKind);
    const unsigned nSm = bDigital ? 0 : (bOutputs ? 2 : 3);
    // With a 128-byte mailbox the two mailbox buffers fill 0x1000 to 0x10FF, so analog outputs
    // start at 0x1100 and analog inputs at 0x1180. A larger mailbox moves both starts up by twice
    // the increase.
    const unsigned nPhys = bDigital ? (bOutputs ? 0x0F00 : 0x1000) : (0x1000 + 2 * nMbx + (bOutputs ? 0 : 0x80));
    const unsigned nLen = (nBits + 7) / 8;
    char szComment[40];
    snprintf(szComment, sizeof(szComment), "set sm %u (%s)", nSm, bOutputs ? "outputs" : "inputs");
    InitCmd(w, "PS", szComment, 5, nAddr, 0x800 + 8 * nSm, SmData(nPhys, nLen, bDigital ? (bOutputs ? 0x44 : 0x00) : (bOutputs ? 0x24 : 0x20)).c_str(), 1);
    snprintf(szComment, sizeof(szComment), "set fmmu %u (%s)", bOutputs ? 0 : 1, bOutputs ? "outputs" : "inputs");
    InitCmd(w, "PS", szComment, 5, nAddr, bOutputs ? 0x600 : 0x610, FmmuData(nLog, nLen, (nBits - 1) % 8, nPhys, bOutputs ? 2 : 1).c_str(), 1);
}

/* the identity checks a configurator writes: the EEPROM word set (APWR 0x0502), then its value read and checked
 * (APRD 0x0508); the master takes the pair as the identity the bus scan compares, not as commands to send */
void IdentityChecks(CWriter& w, unsigned nAutoInc, unsigned nProduct)
{
    const struct
    {
        unsigned    nWord;
        unsigned    nValue;
        const char* szWhat;
    } aChecks[] = {{8, C_nVendorId, "check vendor id"}, {10, nProduct, "check product code"}};
    // Each checked word takes two commands that belong together: the write carries the EEPROM read
    // command 0x0100 and the word address in 6 bytes, the read fetches 4 bytes that are compared
    // low byte first. Product code 0x10243052 at word 10 is requested with 00010a000000 and
    // awaited as 52302410.
    for (const auto& c : aChecks) {
        w.Add("        <InitCmd>\n          <Transition>IP</Transition>\n          <Comment><![CDATA[%s]]></Comment>\n", c.szWhat);
        w.Add("          <Requires>cycle</Requires>\n          <Cmd>2</Cmd>\n          <Adp>%u</Adp>\n          <Ado>1282</Ado>\n"
              "          <Data>0001%02x000000</Data>\n          <Cnt>1</Cnt>\n          <Retries>3</Retries>\n        </InitCmd>\n",
              nAutoInc, c.nWord);
        w.Add("        <InitCmd>\n          <Transition>IP</Transition>\n          <Comment><![CDATA[%s]]></Comment>\n", c.szWhat);
        w.Add("          <Requires>cycle</Requires>\n          <Cmd>1</Cmd>\n          <Adp>%u</Adp>\n          <Ado>1288</Ado>\n"
              "          <DataLength>4</DataLength>\n          <Cnt>1</Cnt>\n          <Retries>3</Retries>\n",
              nAutoInc);
        w.Add("          <Validate>\n            <Data>%02x%02x%02x%02x</Data>\n            <Timeout>100</Timeout>\n          </Validate>\n"
              "        </InitCmd>\n",
              c.nValue & 0xFF, (c.nValue >> 8) & 0xFF, (c.nValue >> 16) & 0xFF, c.nValue >> 24);
    }
}

/* nMbxStateBit: the slave's bit in the logical mailbox-state area, -1 without one; nOutLog, nInLog: the logical
 * addresses of its process data */
void SlaveInitCmds(CWriter& w, const SSlave& s, unsigned nAddr, unsigned nAutoInc, unsigned nProduct, int nMbxStateBit, unsigned nOutLog,
                   unsigned nInLog, unsigned nMbx, bool bDc)
{
    char szAddr[16];
    snprintf(szAddr, sizeof(szAddr), "%02x%02x", nAddr & 0xFF, nAddr >> 8);
    w.Add("      <InitCmds>\n");
    InitCmd(w, "BISIOIPI", "set device state to INIT", 5, nAddr, 0x120, "0100", 1);
    InitCmd(w, "IPPIBISIOI", "check device state for INIT", 4, nAddr, 0x130, "0000", 1, "0100");
    InitCmd(w, "IP", "set physical address", 2, nAutoInc, 0x10, szAddr, 1);
    IdentityChecks(w, nAutoInc, nProduct);
    InitCmd(w, "IP", "clear dc activation", 5, nAddr, 0x981, "00", 1);
    if (HasMailbox(s.eKind)) {
        // The two mailbox buffers lie back to back from 4096: with 128 bytes the second starts at
        // 4224. Mailbox writes the same starts and lengths, and ProcessDataCmds puts the analog
        // process data behind them, so the three have to change together.
        InitCmd(w, "IP", "set sm 0 (mailbox out)", 5, nAddr, 0x800, SmData(4096, nMbx, 0x26).c_str(), 1);
        InitCmd(w, "IP", "set sm 1 (mailbox in)", 5, nAddr, 0x808, SmData(4096 + nMbx, nMbx, 0x22).c_str(), 1);
    }
    if (nMbxStateBit >= 0) {
        /* fmmu 2 reads the full bit (3) of sm 1's status (0x80d) into the slave's bit of the area */
        const unsigned nLog = C_nMbxStateAddr + (unsigned)nMbxStateBit / 8, nBit = (unsigned)nMbxStateBit % 8;
        char szFmmu[40];
        // State bit 9 gives logical address 0x09000001 and bit 1. nBit is written twice because a
        // single-bit mapping starts and ends at the same logical bit.
        snprintf(szFmmu, sizeof(szFmmu), "%02x%02x%02x%02x01000%x0%x0d08030101000000", nLog & 0xFF, (nLog >> 8) & 0xFF,
                 (nLog >> 16) & 0xFF, nLog >> 24, nBit, nBit);
        InitCmd(w, "IP", "set fmmu 2 (mailbox state)", 5, nAddr, 0x620, szFmmu, 1);
    }
    ProcessDataCmds(w, s, true, nAddr, nOutLog, nMbx);
    ProcessDataCmds(w, s, false, nAddr, nInLog, nMbx);
    if (bDc) {
        /* SYNC0 every 1 ms from the start time (an offset to the one the master works out) on */
        InitCmd(w, "PS", "set dc cycle time", 5, nAddr, 0x9a0, "40420f0000000000", 1);
        InitCmd(w, "PS", "set dc start time", 5, nAddr, 0x990, "0000000000000000", 1);
        // Two bytes are written: 00 goes to 0x980 and 03 to 0x981, the activation register that
        // was cleared on IP. This comes last so that cycle and start time are in place when SYNC0
        // is switched on.
        InitCmd(w, "PS", "activate dc sync0", 5, nAddr, 0x980, "0003", 1);
    }
    // The state changes are written behind the settings of the same transition, so PREOP is
    // requested after the mailbox sync managers and SAFEOP after the process data setup. The same
    // calls cover the way back, SP and OP to PREOP and OS to SAFEOP.
    StateChange(w, "IPSPOP", nAddr, "0200");
    StateChange(w, "PSOS", nAddr, "0400");
    StateChange(w, "SO", nAddr, "0800");
    w.Add("      </InitCmds>\n");
}

/* nChannels PDOs from nPdoBase (every nPdoStep), one entry each at subindex nSub of nIndexBase + 0x10 per channel */
void Pdos(CWriter& w, const char* szDir, unsigned nSm, unsigned nPdoBase, unsigned nPdoStep, unsigned nIndexBase, unsigned nSub, unsigned nChannels,
          unsigned nBits, const char* szType)
{
    // The analog inputs use base 0x1a00 with step 2 and entries from 0x6000: channel 1 is PDO
    // 0x1a00 with entry 0x6000:17, channel 2 is 0x1a02 with 0x6010:17. Indexes are written in
    // hexadecimal behind #x, the subindex in decimal.
    for (unsigned c = 0; c < nChannels; c++) {
        w.Add("        <%s Fixed=\"1\" Mandatory=\"1\" Sm=\"%u\">\n          <Index>#x%04x</Index>\n          <Name>Channel %u</Name>\n", szDir, nSm,
              nPdoBase + c * nPdoStep, c + 1);
        w.Add("          <Entry>\n            <Index>#x%04x</Index>\n            <SubIndex>%u</SubIndex>\n            <BitLen>%u</BitLen>\n", nIndexBase + 0x10 * c, nSub, nBits);
        w.Add("            <Name>Value</Name>\n            <DataType>%s</DataType>\n          </Entry>\n        </%s>\n", szType, szDir);
    }
}

/* the sync manager element of a direction, listing the PDOs assigned to it */
void SmElement(CWriter& w, unsigned nSm, bool bOutputs, unsigned nBits, unsigned nPdoBase, unsigned nPdoStep, unsigned nPdos)
{
    w.Add("        <Sm%u>\n          <Type>%s</Type>\n          <DefaultSize>%u</DefaultSize>\n          <Enable>1</Enable>\n", nSm, bOutputs ? "Outputs" : "Inputs",
          (nBits + 7) / 8);
    // These indexes have to name PDOs that are also written out: ProcessData passes the same base,
    // step and count to Pdos, and DcxBridgePdo has its single index 0x1a00 built in.
    for (unsigned p = 0; p < nPdos; p++) {
        w.Add("          <Pdo>#x%04x</Pdo>\n", nPdoBase + p * nPdoStep);
    }
    w.Add("        </Sm%u>\n", nSm);
}

/* the bridge's entries of its status object in one PDO: (subindex, bits, type); subindex 0 is padding */
const struct
{
    unsigned    nSub;
    unsigned    nBits;
    const char* szType;
} C_aDcxEntries[] = {{15, 1, "BOOL"}, {16, 1, "BOOL"}, {0, 14, ""}, {17, 64, "ULINT"}, {18, 64, "ULINT"}};

// The entry sizes add up to 1 + 1 + 14 + 64 + 64 = 144 bits, the nInBits that OfKind gives the
// bridge, and Variables walks the same table, so a changed entry also needs a new sum in OfKind.
// Padding gets index 0 and neither name nor type.
void DcxBridgePdo(CWriter& w)
{
    w.Add("        <TxPdo Fixed=\"1\" Mandatory=\"1\" Sm=\"0\">\n          <Index>#x1a00</Index>\n          <Name>External sync status</Name>\n");
    for (const auto& e : C_aDcxEntries) {
        w.Add("          <Entry>\n            <Index>#x%04x</Index>\n            <SubIndex>%u</SubIndex>\n            <BitLen>%u</BitLen>\n",
              (e.nSub == 0) ? 0u : 0x10F4u, e.nSub, e.nBits);
        if (e.nSub != 0) {
            w.Add("            <Name>Status %u</Name>\n            <DataType>%s</DataType>\n", e.nSub, e.szType);
        }
        w.Add("          </Entry>\n");
    }
    w.Add("        </TxPdo>\n");
}

void ProcessData(CWriter& w, const SSlave& s)
{
    // Couplers and junctions map nothing and get no element. That leaves AnalogIn as the one kind
    // that reaches the default case of the switch.
    if ((s.nOutBits == 0) && (s.nInBits == 0)) {
        return;
    }
    w.Add("      <ProcessData>\n");
    if (s.nOutBits != 0) {
        w.Add("        <Send>\n          <BitStart>%u</BitStart>\n          <BitLength>%u</BitLength>\n        </Send>\n", s.nOutOffs, s.nOutBits);
    }
    if (s.nInBits != 0) {
        w.Add("        <Recv>\n          <BitStart>%u</BitStart>\n          <BitLength>%u</BitLength>\n        </Recv>\n", s.nInOffs, s.nInBits);
    }
    switch (s.eKind) {
    case EKind::DigitalOut:
        SmElement(w, 0, true, s.nOutBits, 0x1600, 1, 4);
        Pdos(w, "RxPdo", 0, 0x1600, 1, 0x7000, 1, 4, 1, "BOOL");
        break;
    case EKind::DigitalIn:
        SmElement(w, 0, false, s.nInBits, 0x1a00, 1, 4);
        Pdos(w, "TxPdo", 0, 0x1a00, 1, 0x6000, 1, 4, 1, "BOOL");
        break;
    case EKind::AnalogOut:
        SmElement(w, 2, true, s.nOutBits, 0x1600, 1, 2);
        Pdos(w, "RxPdo", 2, 0x1600, 1, 0x7000, 1, 2, 16, "INT");
        break;
    case EKind::DcxBridge:
        SmElement(w, 0, false, s.nInBits, 0x1a00, 1, 1);
        DcxBridgePdo(w);
        break;
    default:
        SmElement(w, 3, false, s.nInBits, 0x1a00, 2, 2);
        Pdos(w, "TxPdo", 3, 0x1a00, 2, 0x6000, 0x11, 2, 16, "INT");
        break;
    }
    w.Add("      </ProcessData>\n");
}

/* the SoE init commands of a drive: its cycle time (S-0-0001, 1000 us) and a configuration block (P-0-0100)
 * of nLen bytes */
void SoeInitCmds(CWriter& w, unsigned nLen)
{
    // The block is filled with the pattern (7i + 3) mod 256: 03, 0a, 11 and so on, wrapping from
    // ff at i = 36 to 06. It has to outlive aCmds and stay unchanged, as the table keeps its
    // c_str().
    std::string block;
    for (unsigned i = 0; i < nLen; i++) {
        char sz[3];
        snprintf(sz, sizeof(sz), "%02x", (i * 7 + 3) & 0xFF);
        block += sz;
    }
    w.Add("        <SoE>\n          <InitCmds>\n");
    // Manufacturer parameters have bit 15 set in their number, so P-0-0100 is 0x8000 + 100 =
    // 0x8064. The cycle time e803 is 1000, low byte first.
    const struct
    {
        unsigned    nIdn;
        const char* szComment;
        const char* szData;
    } aCmds[] = {{1, "NC cycle time", "e803"}, {0x8064, "configuration block", block.c_str()}};
    for (const auto& c : aCmds) {
        w.Add("            <InitCmd>\n              <Transition>PS</Transition>\n              <Comment><![CDATA[%s]]></Comment>\n", c.szComment);
        w.Add("              <Timeout>0</Timeout>\n              <OpCode>3</OpCode>\n              <DriveNo>0</DriveNo>\n              <IDN>%u</IDN>\n", c.nIdn);
        /* the data may be longer than one formatted line */
        w.Add("              <Elements>64</Elements>\n              <Attribute>0</Attribute>\n              <Data>");
        w.Text() += c.szData;
        w.Add("</Data>\n            </InitCmd>\n");
    }
    w.Add("          </InitCmds>\n        </SoE>\n");
}

/* the AoE part of a terminal: its net id (5.0.0.0.2.1 plus its position) and an ADS write of four bytes to index
 * group 0xF020, offset 0, from the master (net id 0.0.0.0.0.0, port 0xFFFF) to port 851 */
void AoeInitCmds(CWriter& w, unsigned nSlave)
{
    w.Add("        <AoE>\n          <InitCmds>\n            <InitCmd>\n              <Transition>PS</Transition>\n");
    w.Add("              <Comment><![CDATA[ADS write]]></Comment>\n              <Timeout>0</Timeout>\n");
    /* the AoE header (target net id and port, sender net id and port, command 3, flags 4, 16 data bytes, error 0,
     * invoke id 0), then index group, index offset, write length and the data */
    w.Add("              <Data>05000000%02x%02x"  /* target net id */
          "5303"                              /* target port 851 */
          "000000000000" "ffff"               /* sender net id and port */
          "0300" "0400" "10000000"            /* command, flags, data size */
          "00000000" "00000000"               /* error code, invoke id */
          "20f00000" "00000000" "04000000"    /* index group, index offset, write length */
          "01020304</Data>\n",
          (nSlave >> 8) & 0xFF, nSlave & 0xFF);
    // The net id here and the target net id in the data are both made from nSlave and have to
    // agree: position 300 is 0x012C and gives 5.0.0.0.1.44.
    w.Add("            </InitCmd>\n          </InitCmds>\n          <NetId>5.0.0.0.%u.%u</NetId>\n        </AoE>\n",
          (nSlave >> 8) & 0xFF, nSlave & 0xFF);
}

/* the mailbox with its CoE init commands: the PDO assignment of both directions cleared, the PDOs written and
 * their count set, as configurators write it */
void Mailbox(CWriter& w, const SSlave& s, unsigned nPos, int nMbxStateBit, const EniMailboxOptions& oMbx)
{
    w.Add("      <Mailbox DataLinkLayer=\"true\">\n        <Send>\n          <Start>4096</Start>\n          <Length>%u</Length>\n        </Send>\n",
          oMbx.nMbxSize);
    w.Add("        <Recv>\n          <Start>%u</Start>\n          <Length>%u</Length>\n", 4096 + oMbx.nMbxSize, oMbx.nMbxSize);
    // With a state bit, waiting mail shows in the cyclic mailbox-state datagram; with -1, a poll
    // time is written instead.
    if (nMbxStateBit >= 0) {
        w.Add("          <StatusBitAddr>%d</StatusBitAddr>\n        </Recv>\n", nMbxStateBit);
    } else {
        w.Add("          <PollTime>20</PollTime>\n        </Recv>\n");
    }
    w.Add("        <Protocol>CoE</Protocol>\n%s%s%s%s%s        <CoE>\n          <InitCmds>\n", oMbx.bFoe ? "        <Protocol>FoE</Protocol>\n" : "",
          oMbx.bVoe ? "        <Protocol>VoE</Protocol>\n" : "", oMbx.bEoe ? "        <Protocol>EoE</Protocol>\n" : "",
          oMbx.bSoe ? "        <Protocol>SoE</Protocol>\n" : "", oMbx.bAoe ? "        <Protocol>AoE</Protocol>\n" : "");
    struct SSdo
    {
        unsigned    nIndex;
        unsigned    nSub;
        const char* szData;
        const char* szComment;
    };
    // The count at subindex 0 is cleared before the entries are written and set after them, as CoE
    // requires for a PDO assignment. Indexes are low byte first: 0016 is 0x1600 and 021a is
    // 0x1a02, the PDOs that ProcessData lists. aOut and aIn need the same number of rows, because
    // the conditional expression in the loop below has to yield one array type.
    const SSdo aOut[] = {
        {0x1c12, 0, "00", "clear sm pdos (0x1C12)"}, {0x1c12, 1, "0016", "download pdo 0x1C12:01 index"},
        {0x1c12, 2, "0116", "download pdo 0x1C12:02 index"}, {0x1c12, 0, "02", "download pdo 0x1C12 count"},
        {0x1c13, 0, "00", "clear sm pdos (0x1C13)"},
    };
    const SSdo aIn[] = {
        {0x1c12, 0, "00", "clear sm pdos (0x1C12)"}, {0x1c13, 0, "00", "clear sm pdos (0x1C13)"},
        {0x1c13, 1, "001a", "download pdo 0x1C13:01 index"}, {0x1c13, 2, "021a", "download pdo 0x1C13:02 index"},
        {0x1c13, 0, "02", "download pdo 0x1C13 count"},
    };
    for (const SSdo& o : (s.eKind == EKind::AnalogOut) ? aOut : aIn) {
        w.Add("            <InitCmd Fixed=\"true\">\n              <Transition>PS</Transition>\n              <Comment><![CDATA[%s]]></Comment>\n", o.szComment);
        w.Add("              <Timeout>0</Timeout>\n              <Ccs>1</Ccs>\n              <Index>#x%04x</Index>\n              <SubIndex>%u</SubIndex>\n", o.nIndex, o.nSub);
        w.Add("              <Data>%s</Data>\n            </InitCmd>\n", o.szData);
    }
    w.Add("          </InitCmds>\n        </CoE>\n");
    if (oMbx.bEoe) {
        /* the IP parameter request of the slave: an IP address of its own, 10.0.x.y after its position */
        w.Add("        <EoE>\n          <InitCmds>\n            <InitCmd>\n              <Transition>PS</Transition>\n");
        w.Add("              <Comment><![CDATA[set ip parameter]]></Comment>\n              <Timeout>2000</Timeout>\n");
        // The address is stored low byte first: position 3 gives 0300000a, which is 10.0.0.3.
        w.Add("              <Data>0200000002000000000000000000%02x%02x000a</Data>\n            </InitCmd>\n          </InitCmds>\n        </EoE>\n",
              nPos & 0xFF, (nPos >> 8) & 0xFF);
    }
    if (oMbx.bSoe) {
        SoeInitCmds(w, oMbx.nSoeBlockLen);
    }
    if (oMbx.bAoe) {
        AoeInitCmds(w, nPos - 1);
    }
    w.Add("      </Mailbox>\n");
}

/* the mandatory line of nSlaves (a coupler, then the terminal mix), the groups hanging at their ports */
struct SNode
{
    SSlave                                 oSlave;
    std::vector<std::pair<char, unsigned>> aChildren; /* port and node */
};

// Builds a tree of nodes, flattens it in frame order and assigns the image offsets. While the tree
// grows, parents and children are node indexes, which stay valid when the vector moves; the
// returned slaves carry nParent as an index into the flattened list, from which GenerateEni works
// out the parent's station address.
std::vector<SSlave> Layout(const EniLayout& oLayout)
{
    static const EKind C_aeMix[] = {EKind::AnalogIn, EKind::DigitalOut, EKind::DigitalIn, EKind::AnalogOut};
    std::vector<SNode> aNodes;
    const unsigned nLine = oLayout.nSlaves + (oLayout.bDcxBridge ? 1 : 0);
    for (unsigned i = 0; i < nLine; i++) {
        // The mix is picked by i % 4, so positions 1, 2, 3 and 4 are EL2004, EL1014, EL4132 and
        // EL3102. Ten slaves thus hold four mailbox terminals, at 3, 4, 7 and 8. An nJunction of 0
        // places no junction, as position 0 stays the coupler.
        EKind eKind = (i == 0) ? EKind::Coupler : C_aeMix[i % 4];
        if ((i != 0) && (i == oLayout.nJunction)) {
            eKind = EKind::Junction;
        }
        if (i == oLayout.nSlaves) {
            eKind = EKind::DcxBridge;
        }
        aNodes.push_back({OfKind(eKind), {}});
        if (i > 0) {
            aNodes[i - 1].aChildren.push_back({(i == 1) ? 'D' : 'B', i});
        }
    }
    for (const EniHcGroup& g : oLayout.aGroups) {
        // nParent is a node index from before the reordering below: the line has 0 to nLine - 1
        // and group members follow in the order of aGroups, so a group can hang at a member of an
        // earlier one. cPort has to be B, C or D, the ports the walk visits.
        unsigned nPrev = g.nParent;
        char     cPort = g.cPort;
        for (unsigned m = 0; m < g.nMembers; m++) {
            const EKind eKind = (m == 0) ? EKind::Coupler
                                         : (g.bMailbox ? ((m % 2) ? EKind::AnalogOut : EKind::AnalogIn)
                                                       : ((m % 2) ? EKind::DigitalOut : EKind::DigitalIn));
            SSlave s = OfKind(eKind);
            if (m == 0) {
                s.nGroupMembers = g.nMembers;
                s.nGroupId      = g.nId;
            }
            aNodes.push_back({s, {}});
            aNodes[nPrev].aChildren.push_back({cPort, (unsigned)aNodes.size() - 1});
            nPrev = (unsigned)aNodes.size() - 1;
            cPort = (m == 0) ? 'D' : 'B';
        }
    }
    /* written in the order a frame passes the slaves: behind each port D, then B, then C */
    std::vector<SSlave>   aSlaves;
    std::vector<unsigned> aWritten(aNodes.size());
    std::vector<std::pair<unsigned, char>> aStack = {{0, 'A'}};
    std::vector<unsigned>                  aParentOf(aNodes.size(), 0);
    // A depth-first walk with a stack: a slave is written when popped and its children are pushed
    // C, B, D, so the whole branch at D comes out first. With three slaves in the line and a
    // two-member group at port D of node 1, the nodes come out as 0, 1, 3, 4, 2. A parent is
    // written before its children are pushed, so aWritten already holds its new index when nParent
    // is looked up.
    while (!aStack.empty()) {
        const unsigned n     = aStack.back().first;
        const char     cPort = aStack.back().second;
        aStack.pop_back();
        aWritten[n] = (unsigned)aSlaves.size();
        SSlave s    = aNodes[n].oSlave;
        s.nParent   = aWritten[aParentOf[n]];
        s.cPort     = cPort;
        aSlaves.push_back(s);
        for (const char c : {'C', 'B', 'D'}) {
            for (const auto& oChild : aNodes[n].aChildren) {
                if (oChild.first == c) {
                    aParentOf[oChild.second] = n;
                    aStack.push_back({oChild.second, c});
                }
            }
        }
    }
    // With ten slaves an EL2004 takes 1 byte and an EL4132 takes 4, so the outputs at positions 1,
    // 3, 5, 7 and 9 start at bits 0, 8, 40, 48 and 80, 11 bytes in all; the inputs take 10.
    // GenerateEni adds up the same rounded sizes, and the two have to agree.
    unsigned nOut = 0, nIn = 0;
    for (SSlave& s : aSlaves) {
        /* areas start on whole bytes, as configurators lay them out */
        s.nOutOffs = nOut;
        s.nInOffs  = nIn;
        nOut += (s.nOutBits + 7) / 8 * 8;
        nIn += (s.nInBits + 7) / 8 * 8;
    }
    return aSlaves;
}

/* the head's identification: the explicit device ID asked for, then read from the AL status code */
void HotConnect(CWriter& w, const SSlave& s, unsigned nAutoInc)
{
    // Both commands address the head by its position, nAutoInc, so they do not depend on a station
    // address. The answer is compared with the low 16 bits of the group id, low byte first: id 5
    // is awaited as 0500.
    w.Add("      <HotConnect>\n        <GroupName><![CDATA[Group %u]]></GroupName>\n        <GroupMemberCnt>%u</GroupMemberCnt>\n",
          s.nGroupId, s.nGroupMembers);
    w.Add("        <IdentifyCmd>\n          <Comment><![CDATA[request device id]]></Comment>\n          <Requires>cycle</Requires>\n");
    w.Add("          <Cmd>2</Cmd>\n          <Adp>%u</Adp>\n          <Ado>#x0120</Ado>\n          <Data>2000</Data>\n          <Cnt>1</Cnt>\n"
          "        </IdentifyCmd>\n",
          nAutoInc);
    w.Add("        <IdentifyCmd>\n          <Comment><![CDATA[read device id]]></Comment>\n          <Requires>cycle</Requires>\n");
    w.Add("          <Cmd>1</Cmd>\n          <Adp>%u</Adp>\n          <Ado>#x0134</Ado>\n          <DataLength>2</DataLength>\n          <Cnt>1</Cnt>\n",
          nAutoInc);
    w.Add("          <Retries>3</Retries>\n          <Validate>\n            <Data>%02x%02x</Data>\n            <DataMask>ffff</DataMask>\n"
          "            <Timeout>100</Timeout>\n          </Validate>\n        </IdentifyCmd>\n      </HotConnect>\n",
          s.nGroupId & 0xFF, (s.nGroupId >> 8) & 0xFF);
}

void Variables(CWriter& w, const std::vector<SSlave>& aSlaves, bool bInputs)
{
    for (size_t i = 0; i < aSlaves.size(); i++) {
        const SSlave& s = aSlaves[i];
        if (s.eKind == EKind::DcxBridge) {
            // nOffs moves on past the padding too, though that gets no variable: with the bridge's
            // inputs at bit 80, status 15 is at 80, 16 at 81, 17 at 96 and 18 at 160. In the
            // outputs pass nothing is written for the bridge.
            unsigned nOffs = s.nInOffs;
            for (const auto& e : C_aDcxEntries) {
                if (bInputs && (e.nSub != 0)) {
                    w.Add("        <Variable>\n          <Name>Term %u (%s).Status %u</Name>\n          <DataType>%s</DataType>\n", (unsigned)i + 1,
                          s.szType, e.nSub, e.szType);
                    w.Add("          <BitSize>%u</BitSize>\n          <BitOffs>%u</BitOffs>\n        </Variable>\n", e.nBits, nOffs);
                }
                nOffs += e.nBits;
            }
            continue;
        }
        unsigned nBits = bInputs ? s.nInBits : s.nOutBits;
        unsigned nChannelBits = HasMailbox(s.eKind) ? 16 : 1;
        for (unsigned c = 0; c * nChannelBits < nBits; c++) {
            w.Add("        <Variable>\n          <Name>Term %u (%s).Channel %u.Value</Name>\n          <DataType>%s</DataType>\n", (unsigned)i + 1, s.szType, c + 1,
                  nChannelBits == 1 ? "BOOL" : "INT");
            w.Add("          <BitSize>%u</BitSize>\n          <BitOffs>%u</BitOffs>\n        </Variable>\n", nChannelBits,
                  (bInputs ? s.nInOffs : s.nOutOffs) + c * nChannelBits);
        }
    }
}

/* a cyclic datagram of the clocks, read into the input image at nInOffs */
void ClockCmd(CWriter& w, const char* szComment, unsigned nCmd, unsigned nAdo, unsigned nLen, unsigned nCnt, unsigned nInOffs)
{
    w.Add("        <Cmd>\n          <State>PREOP</State>\n          <State>SAFEOP</State>\n          <State>OP</State>\n");
    w.Add("          <Comment><![CDATA[%s]]></Comment>\n          <Cmd>%u</Cmd>\n          <Adp>0</Adp>\n          <Ado>%u</Ado>\n", szComment, nCmd,
          nAdo);
    w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <InputOffs>%u</InputOffs>\n        </Cmd>\n", nLen, nCnt, nInOffs);
}

} // namespace

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState, bool bDc)
{
    EniLayout oLayout;
    oLayout.nSlaves          = nSlaves;
    oLayout.bLogicalMbxState = bLogicalMbxState;
    oLayout.bDc              = bDc;
    return GenerateEni(oLayout);
}

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState, const EniMailboxOptions& oMbx)
{
    EniLayout oLayout;
    oLayout.nSlaves          = nSlaves;
    oLayout.bLogicalMbxState = bLogicalMbxState;
    oLayout.oMbx             = oMbx;
    return GenerateEni(oLayout);
}

std::string GenerateEni(const EniLayout& oLayout)
{
    const bool               bLogicalMbxState = oLayout.bLogicalMbxState;
    const bool               bDc              = oLayout.bDc;
    const EniMailboxOptions& oMbx             = oLayout.oMbx;
    // Anything beyond a 128-byte mailbox with CoE alone sets the top bit in the product codes of
    // the mailbox terminals, which tells them apart from the plain ones: 0x10243052 becomes
    // 0x90243052. The slave's info and its identity check both get the changed code.
    const bool               bOwnProduct      = (oMbx.nMbxSize != 128) || oMbx.bFoe || oMbx.bVoe || oMbx.bEoe || oMbx.bSoe || oMbx.bAoe;
    std::vector<SSlave>      aSlaves          = Layout(oLayout);
    const unsigned           nSlaves          = (unsigned)aSlaves.size();
    // The slave counts become the expected working counters of the process data: a logical write
    // or read raises the counter by one in each slave that maps data in its range.
    unsigned nOutBytes = 0, nInBytes = 0, nOutSlaves = 0, nInSlaves = 0, nMbxSlaves = 0;
    for (const SSlave& s : aSlaves) {
        nMbxSlaves += HasMailbox(s.eKind) ? 1 : 0;
        nOutBytes += (s.nOutBits + 7) / 8;
        nInBytes += (s.nInBits + 7) / 8;
        nOutSlaves += (s.nOutBits != 0) ? 1 : 0;
        nInSlaves += (s.nInBits != 0) ? 1 : 0;
    }
    CWriter w;
    w.Add("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATConfig Version=\"1.3\">\n  <Config>\n    <Master>\n      <Info>\n");
    w.Add("        <Name><![CDATA[Generated master]]></Name>\n        <Destination>ffffffffffff</Destination>\n        <Source>010101010101</Source>\n");
    // 150994944 is C_nMbxStateAddr, 0x09000000, in decimal; the two have to stay equal. a488 is
    // EtherType 0x88A4, low byte first.
    w.Add("        <EtherType>a488</EtherType>\n      </Info>\n      <MailboxStates>\n        <StartAddr>150994944</StartAddr>\n        <Count>%u</Count>\n",
          (nSlaves + 7) / 8);
    w.Add("      </MailboxStates>\n");
    if (oMbx.bEoe) {
        /* a port per EoE slave and one for an application endpoint, as configurators size the switch */
        w.Add("      <EoE>\n        <MaxPorts>%u</MaxPorts>\n        <MaxFrames>%u</MaxFrames>\n        <MaxMACs>%u</MaxMACs>\n      </EoE>\n",
              nMbxSlaves + 1, 20 * nMbxSlaves + 100, 2 * nMbxSlaves + 20);
    }
    w.Add("      <InitCmds>\n");
    /* the registers of every slave cleared before the slaves are switched, the error counters after them */
    MasterCmd(w, "IP", true, "read slave count", 7, 0x130, 2, nSlaves);
    MasterCmd(w, "IPPIBISIOI", true, "clear fmmu", 8, 0x600, 256, 0);
    MasterCmd(w, "IPPIBISIOI", true, "clear sm", 8, 0x800, 256, 0);
    MasterCmd(w, "IPPIBISIOI", false, "clear crc register", 8, 0x300, 8, 0);
    w.Add("      </InitCmds>\n    </Master>\n");
    int nMbxBit = 0;
    for (size_t i = 0; i < aSlaves.size(); i++) {
        const SSlave& s = aSlaves[i];
        unsigned nAddr = C_nFirstAddr + (unsigned)i;
        // Position addresses count down from 0: the first slave has 0, the second 0xFFFF, the
        // third 0xFFFE. The mask turns the first one's 0x10000 into 0.
        unsigned nAutoInc = (0x10000u - (unsigned)i) & 0xFFFF;
        w.Add("    <Slave>\n      <Info>\n        <Name><![CDATA[Term %u (%s)]]></Name>\n        <PhysAddr>%u</PhysAddr>\n", (unsigned)i + 1, s.szType, nAddr);
        const unsigned nProduct = (bOwnProduct && HasMailbox(s.eKind)) ? (s.nProduct | 0x80000000u) : s.nProduct;
        w.Add("        <AutoIncAddr>%u</AutoIncAddr>\n        <Physics>%s</Physics>\n        <VendorId>%u</VendorId>\n        <ProductCode>%u</ProductCode>\n",
              nAutoInc, (s.eKind == EKind::Junction) ? "YYYY" : "YY", C_nVendorId, nProduct);
        w.Add("        <RevisionNo>1048576</RevisionNo>\n        <SerialNo>0</SerialNo>\n      </Info>\n");
        ProcessData(w, s);
        // Bits are handed out to mailbox terminals alone and without gaps, because nMbxBit moves
        // on in this branch only; the length and count of the cyclic mailbox-state datagram rest
        // on that.
        const int nMbxStateBit = (bLogicalMbxState && HasMailbox(s.eKind)) ? nMbxBit++ : -1;
        if (HasMailbox(s.eKind)) {
            Mailbox(w, s, (unsigned)i + 1, nMbxStateBit, oMbx);
        }
        // Bit offsets turn into byte addresses here, which works because Layout starts each area
        // on a whole byte. Inputs lie behind all outputs: with ten slaves the first EL3102 has
        // input bit 8 and gets 0x10000 + 11 + 1 = 0x1000C.
        SlaveInitCmds(w, s, nAddr, nAutoInc, nProduct, nMbxStateBit, C_nImageAddr + s.nOutOffs / 8, C_nImageAddr + nOutBytes + s.nInOffs / 8,
                      oMbx.nMbxSize, bDc);
        if (i > 0) {
            w.Add("      <PreviousPort Selected=\"1\">\n        <Port>%c</Port>\n        <PhysAddr>%u</PhysAddr>\n      </PreviousPort>\n", s.cPort,
                  C_nFirstAddr + s.nParent);
        }
        if (s.nGroupMembers != 0) {
            HotConnect(w, s, nAutoInc);
        }
        if (bDc) {
            w.Add("      <DC>\n        <ReferenceClock>%u</ReferenceClock>\n        <CycleTime0>1000000</CycleTime0>\n      </DC>\n", i == 0 ? 1u : 0u);
        }
        w.Add("    </Slave>\n");
    }
    // With ten slaves, mailbox state and clocks, 10 input bytes and 1 byte of mailbox bits put the
    // AL status at 11, the latch at 13, the system time at 17 and the difference at 25, ending at
    // 29.
    const unsigned nInImagePd = nInBytes + (bLogicalMbxState ? (nMbxSlaves + 7) / 8 : 0);
    w.Add("    <Cyclic>\n      <CycleTime>1000</CycleTime>\n      <Frame>\n");
    if (bDc) {
        /* behind the process inputs: AL status 2, latch 4, system time 8, difference 4 bytes */
        ClockCmd(w, "read AL status", 7, 0x130, 2, nSlaves, nInImagePd);
        ClockCmd(w, "latch receive times", 0, 0x900, 4, 0, nInImagePd + 2);
        ClockCmd(w, "distribute system time", 13, 0x910, 8, nSlaves, nInImagePd + 6);
        ClockCmd(w, "read system time difference", 7, 0x92c, 4, 1, nInImagePd + 14);
        if (oLayout.bDcxBridge) {
            w.Add("        <Cmd>\n          <State>PREOP</State>\n          <State>SAFEOP</State>\n          <State>OP</State>\n");
            w.Add("          <Comment><![CDATA[external clock]]></Comment>\n          <Cmd>0</Cmd>\n          <Adp>%u</Adp>\n",
                  (0x10000u - (nSlaves - 1)) & 0xFFFF);
            w.Add("          <Ado>%u</Ado>\n          <DataLength>4</DataLength>\n          <Cnt>0</Cnt>\n        </Cmd>\n", 0x950u);
        }
        if (oLayout.bBusShift) {
            /* written from the outputs' place: the master puts the shifted time in as it sends */
            w.Add("        <Cmd>\n          <State>PREOP</State>\n          <State>SAFEOP</State>\n          <State>OP</State>\n");
            w.Add("          <Comment><![CDATA[shift system time]]></Comment>\n          <Cmd>2</Cmd>\n          <Adp>0</Adp>\n");
            w.Add("          <Ado>%u</Ado>\n          <DataLength>8</DataLength>\n          <Cnt>1</Cnt>\n          <OutputOffs>0</OutputOffs>\n        </Cmd>\n", 0x910u);
        }
    }
    // Commands 11 and 10 are LWR and LRD. Ten slaves give a write of 11 bytes at 0x10000 with
    // count 5 and a read of 10 bytes at 0x1000B with count 4, the same areas that the slaves'
    // FMMUs map.
    w.Add("        <Cmd>\n          <State>SAFEOP</State>\n          <State>OP</State>\n          <Cmd>11</Cmd>\n          <Addr>%u</Addr>\n", C_nImageAddr);
    w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <OutputOffs>0</OutputOffs>\n        </Cmd>\n", nOutBytes, nOutSlaves);
    w.Add("        <Cmd>\n          <State>SAFEOP</State>\n          <State>OP</State>\n          <Cmd>10</Cmd>\n          <Addr>%u</Addr>\n", C_nImageAddr + nOutBytes);
    w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <InputOffs>0</InputOffs>\n        </Cmd>\n", nInBytes, nInSlaves);
    // The mailbox bits are read from PREOP on, as mail is exchanged there too. Four mailbox
    // terminals need one byte and count 4; without a mailbox terminal the length would be 0, so
    // the datagram is left out.
    if (bLogicalMbxState && (nMbxSlaves != 0)) {
        w.Add("        <Cmd>\n          <State>PREOP</State>\n          <State>SAFEOP</State>\n          <State>OP</State>\n");
        w.Add("          <Comment><![CDATA[mailbox state]]></Comment>\n          <Cmd>10</Cmd>\n          <Addr>%u</Addr>\n", C_nMbxStateAddr);
        /* behind the inputs in the input image */
        w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <InputOffs>%u</InputOffs>\n        </Cmd>\n",
              (nMbxSlaves + 7) / 8, nMbxSlaves, nInBytes);
    }
    // 18 is 2 + 4 + 8 + 4, the clocks' data. Both images are rounded up to multiples of 1536, so
    // 29 bytes become 1536, while an image of 0 bytes stays 0.
    const unsigned nInImage = nInImagePd + (bDc ? 18 : 0);
    w.Add("      </Frame>\n    </Cyclic>\n    <ProcessImage>\n      <Inputs>\n        <ByteSize>%u</ByteSize>\n", (nInImage + 1535) / 1536 * 1536);
    Variables(w, aSlaves, true);
    w.Add("      </Inputs>\n      <Outputs>\n        <ByteSize>%u</ByteSize>\n", (nOutBytes + 1535) / 1536 * 1536);
    Variables(w, aSlaves, false);
    w.Add("      </Outputs>\n    </ProcessImage>\n  </Config>\n</EtherCATConfig>\n");
    return w.Text();
}
