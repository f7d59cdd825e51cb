#include "EniGenerator.h"

#include <stdarg.h>
#include <stdio.h>
#include <vector>

namespace {

const unsigned C_nFirstAddr = 1001;
/* the logical mailbox-state area */
const unsigned C_nMbxStateAddr = 0x09000000;

enum class EKind { Coupler, DigitalOut, DigitalIn, AnalogOut };

struct SSlave
{
    EKind       eKind;
    const char* szType;
    unsigned    nProduct;
    unsigned    nOutBits;
    unsigned    nInBits;
    unsigned    nOutOffs; /* bit offsets in the images */
    unsigned    nInOffs;
};

class CWriter
{
public:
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
    for (const char* p = szTransitions; *p != '\0'; p += 2) {
        w.Add("          <Transition>%c%c</Transition>\n", p[0], p[1]);
    }
    w.Add("          <Comment><![CDATA[%s]]></Comment>\n          <Requires>cycle</Requires>\n", szComment);
    w.Add("          <Cmd>%u</Cmd>\n          <Adp>%u</Adp>\n          <Ado>%u</Ado>\n          <Data>%s</Data>\n", nCmd, nAdp, nAdo, szData);
    w.Add("          <Cnt>%u</Cnt>\n          <Retries>3</Retries>\n", nCnt);
    if (szValidate != nullptr) {
        w.Add("          <Validate>\n            <Data>%s</Data>\n            <DataMask>1f00</DataMask>\n            <Timeout>5000</Timeout>\n"
              "          </Validate>\n",
              szValidate);
    }
    w.Add("        </InitCmd>\n");
}

/* the AL control write of a transition and the AL status read that waits for its state */
void StateChange(CWriter& w, const char* szTransitions, unsigned nAddr, const char* szState)
{
    InitCmd(w, szTransitions, "set device state", 5, nAddr, 0x120, szState, 1);
    InitCmd(w, szTransitions, "check device state", 4, nAddr, 0x130, "0000", 1, szState);
}

/* nMbxStateBit: the slave's bit in the logical mailbox-state area, -1 without one */
void SlaveInitCmds(CWriter& w, const SSlave& s, unsigned nAddr, unsigned nAutoInc, int nMbxStateBit)
{
    char szAddr[16];
    snprintf(szAddr, sizeof(szAddr), "%02x%02x", nAddr & 0xFF, nAddr >> 8);
    w.Add("      <InitCmds>\n");
    InitCmd(w, "BISIOIPI", "set device state to INIT", 5, nAddr, 0x120, "0100", 1);
    InitCmd(w, "IPPIBISIOI", "check device state for INIT", 4, nAddr, 0x130, "0000", 1, "0100");
    InitCmd(w, "IP", "set physical address", 2, nAutoInc, 0x10, szAddr, 1);
    InitCmd(w, "IP", "clear sm 0/1", 5, nAddr, 0x800, "00000000000000000000000000000000", 1);
    if (s.eKind == EKind::AnalogOut) {
        InitCmd(w, "IP", "set sm 0 (mailbox out)", 5, nAddr, 0x800, "0010800026000100", 1);
        InitCmd(w, "IP", "set sm 1 (mailbox in)", 5, nAddr, 0x808, "8010800022000100", 1);
    }
    if (nMbxStateBit >= 0) {
        /* fmmu 2 reads the full bit (3) of sm 1's status (0x80d) into the slave's bit of the area */
        const unsigned nLog = C_nMbxStateAddr + (unsigned)nMbxStateBit / 8, nBit = (unsigned)nMbxStateBit % 8;
        char szFmmu[40];
        snprintf(szFmmu, sizeof(szFmmu), "%02x%02x%02x%02x01000%x0%x0d08030101000000", nLog & 0xFF, (nLog >> 8) & 0xFF,
                 (nLog >> 16) & 0xFF, nLog >> 24, nBit, nBit);
        InitCmd(w, "IP", "set fmmu 2 (mailbox state)", 5, nAddr, 0x620, szFmmu, 1);
    }
    if (s.nOutBits != 0) {
        InitCmd(w, "PS", "set sm 2 (outputs)", 5, nAddr, 0x810, "000f010044000100", 1);
        InitCmd(w, "PS", "set fmmu 0 (outputs)", 5, nAddr, 0x600, "0000010001000007000f000201000000", 1);
    }
    if (s.nInBits != 0) {
        InitCmd(w, "PS", "set sm 3 (inputs)", 5, nAddr, 0x818, "0010010000000100", 1);
        InitCmd(w, "PS", "set fmmu 1 (inputs)", 5, nAddr, 0x610, "00000100010000070010000101000000", 1);
    }
    StateChange(w, "IPSPOP", nAddr, "0200");
    StateChange(w, "PSOS", nAddr, "0400");
    StateChange(w, "SO", nAddr, "0800");
    w.Add("      </InitCmds>\n");
}

void Pdos(CWriter& w, const char* szDir, unsigned nSm, unsigned nPdoBase, unsigned nIndexBase, unsigned nChannels, unsigned nBits, const char* szType)
{
    for (unsigned c = 0; c < nChannels; c++) {
        w.Add("        <%s Fixed=\"1\" Mandatory=\"1\" Sm=\"%u\">\n          <Index>#x%04x</Index>\n          <Name>Channel %u</Name>\n", szDir, nSm, nPdoBase + c, c + 1);
        w.Add("          <Entry>\n            <Index>#x%04x</Index>\n            <SubIndex>1</SubIndex>\n            <BitLen>%u</BitLen>\n", nIndexBase + 0x10 * c, nBits);
        w.Add("            <Name>Value</Name>\n            <DataType>%s</DataType>\n          </Entry>\n        </%s>\n", szType, szDir);
    }
}

void ProcessData(CWriter& w, const SSlave& s)
{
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
    unsigned nOutSm = (s.eKind == EKind::AnalogOut) ? 2 : 0;
    if (s.nOutBits != 0) {
        w.Add("        <Sm%u>\n          <Type>Outputs</Type>\n          <DefaultSize>%u</DefaultSize>\n          <Enable>1</Enable>\n", nOutSm, (s.nOutBits + 7) / 8);
        w.Add("          <Pdo>#x1600</Pdo>\n        </Sm%u>\n", nOutSm);
    }
    if (s.nInBits != 0) {
        w.Add("        <Sm0>\n          <Type>Inputs</Type>\n          <DefaultSize>1</DefaultSize>\n          <Enable>1</Enable>\n          <Pdo>#x1a00</Pdo>\n        </Sm0>\n");
    }
    if (s.eKind == EKind::DigitalOut) {
        Pdos(w, "RxPdo", 0, 0x1600, 0x7000, 4, 1, "BOOL");
    } else if (s.eKind == EKind::DigitalIn) {
        Pdos(w, "TxPdo", 0, 0x1a00, 0x6000, 4, 1, "BOOL");
    } else {
        Pdos(w, "RxPdo", 2, 0x1600, 0x7000, 2, 16, "INT");
    }
    w.Add("      </ProcessData>\n");
}

void Mailbox(CWriter& w, int nMbxStateBit)
{
    w.Add("      <Mailbox DataLinkLayer=\"true\">\n        <Send>\n          <Start>4096</Start>\n          <Length>128</Length>\n        </Send>\n");
    w.Add("        <Recv>\n          <Start>4224</Start>\n          <Length>128</Length>\n");
    if (nMbxStateBit >= 0) {
        w.Add("          <StatusBitAddr>%d</StatusBitAddr>\n        </Recv>\n", nMbxStateBit);
    } else {
        w.Add("          <PollTime>20</PollTime>\n        </Recv>\n");
    }
    w.Add("        <Protocol>CoE</Protocol>\n        <CoE>\n          <InitCmds>\n");
    const struct { unsigned nIndex; unsigned nSub; const char* szData; const char* szComment; } aSdo[] = {
        {0x1c12, 0, "00", "clear sm pdos (0x1C12)"}, {0x1c12, 1, "0016", "download pdo 0x1C12:01 index"},
        {0x1c12, 2, "0116", "download pdo 0x1C12:02 index"}, {0x1c12, 0, "02", "download pdo 0x1C12 count"},
        {0x1c13, 0, "00", "clear sm pdos (0x1C13)"},
    };
    for (const auto& o : aSdo) {
        w.Add("            <InitCmd Fixed=\"true\">\n              <Transition>PS</Transition>\n              <Comment><![CDATA[%s]]></Comment>\n", o.szComment);
        w.Add("              <Timeout>0</Timeout>\n              <Ccs>1</Ccs>\n              <Index>#x%04x</Index>\n              <SubIndex>%u</SubIndex>\n", o.nIndex, o.nSub);
        w.Add("              <Data>%s</Data>\n            </InitCmd>\n", o.szData);
    }
    w.Add("          </InitCmds>\n        </CoE>\n      </Mailbox>\n");
}

std::vector<SSlave> Layout(unsigned nSlaves)
{
    std::vector<SSlave> aSlaves;
    unsigned nOut = 0, nIn = 0;
    for (unsigned i = 0; i < nSlaves; i++) {
        SSlave s = {EKind::Coupler, "EK1100", 0x044C2C52, 0, 0, 0, 0};
        if (i > 0) {
            switch (i % 3) {
            case 1: s = {EKind::DigitalOut, "EL2004", 0x07D43052, 4, 0, 0, 0}; break;
            case 2: s = {EKind::DigitalIn, "EL1014", 0x03F63052, 0, 4, 0, 0}; break;
            default: s = {EKind::AnalogOut, "EL4132", 0x10243052, 32, 0, 0, 0}; break;
            }
        }
        /* areas start on whole bytes, as configurators lay them out */
        s.nOutOffs = nOut;
        s.nInOffs = nIn;
        nOut += (s.nOutBits + 7) / 8 * 8;
        nIn += (s.nInBits + 7) / 8 * 8;
        aSlaves.push_back(s);
    }
    return aSlaves;
}

void Variables(CWriter& w, const std::vector<SSlave>& aSlaves, bool bInputs)
{
    for (size_t i = 0; i < aSlaves.size(); i++) {
        const SSlave& s = aSlaves[i];
        unsigned nBits = bInputs ? s.nInBits : s.nOutBits;
        unsigned nChannelBits = (s.eKind == EKind::AnalogOut) ? 16 : 1;
        for (unsigned c = 0; c * nChannelBits < nBits; c++) {
            w.Add("        <Variable>\n          <Name>Term %u (%s).Channel %u.Value</Name>\n          <DataType>%s</DataType>\n", (unsigned)i + 1, s.szType, c + 1,
                  nChannelBits == 1 ? "BOOL" : "INT");
            w.Add("          <BitSize>%u</BitSize>\n          <BitOffs>%u</BitOffs>\n        </Variable>\n", nChannelBits,
                  (bInputs ? s.nInOffs : s.nOutOffs) + c * nChannelBits);
        }
    }
}

} // namespace

std::string GenerateEni(unsigned nSlaves, bool bLogicalMbxState)
{
    std::vector<SSlave> aSlaves = Layout(nSlaves);
    unsigned nOutBytes = 0, nInBytes = 0, nOutSlaves = 0, nInSlaves = 0, nMbxSlaves = 0;
    for (const SSlave& s : aSlaves) {
        nMbxSlaves += (s.eKind == EKind::AnalogOut) ? 1 : 0;
        nOutBytes += (s.nOutBits + 7) / 8;
        nInBytes += (s.nInBits + 7) / 8;
        nOutSlaves += (s.nOutBits != 0) ? 1 : 0;
        nInSlaves += (s.nInBits != 0) ? 1 : 0;
    }
    CWriter w;
    w.Add("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATConfig Version=\"1.3\">\n  <Config>\n    <Master>\n      <Info>\n");
    w.Add("        <Name><![CDATA[Generated master]]></Name>\n        <Destination>ffffffffffff</Destination>\n        <Source>010101010101</Source>\n");
    w.Add("        <EtherType>a488</EtherType>\n      </Info>\n      <MailboxStates>\n        <StartAddr>150994944</StartAddr>\n        <Count>%u</Count>\n",
          (nSlaves + 7) / 8);
    w.Add("      </MailboxStates>\n      <InitCmds>\n");
    InitCmd(w, "IP", "read slave count", 7, 0, 0x130, "0000", nSlaves);
    InitCmd(w, "PIBISIOI", "clear fmmu", 8, 0, 0x600, "00000000000000000000000000000000", 0);
    w.Add("      </InitCmds>\n    </Master>\n");
    int nMbxBit = 0;
    for (size_t i = 0; i < aSlaves.size(); i++) {
        const SSlave& s = aSlaves[i];
        unsigned nAddr = C_nFirstAddr + (unsigned)i;
        unsigned nAutoInc = (0x10000u - (unsigned)i) & 0xFFFF;
        w.Add("    <Slave>\n      <Info>\n        <Name><![CDATA[Term %u (%s)]]></Name>\n        <PhysAddr>%u</PhysAddr>\n", (unsigned)i + 1, s.szType, nAddr);
        w.Add("        <AutoIncAddr>%u</AutoIncAddr>\n        <Physics>YY</Physics>\n        <VendorId>2</VendorId>\n        <ProductCode>%u</ProductCode>\n", nAutoInc,
              s.nProduct);
        w.Add("        <RevisionNo>1048576</RevisionNo>\n        <SerialNo>0</SerialNo>\n      </Info>\n");
        ProcessData(w, s);
        const int nMbxStateBit = (bLogicalMbxState && (s.eKind == EKind::AnalogOut)) ? nMbxBit++ : -1;
        if (s.eKind == EKind::AnalogOut) {
            Mailbox(w, nMbxStateBit);
        }
        SlaveInitCmds(w, s, nAddr, nAutoInc, nMbxStateBit);
        if (i > 0) {
            w.Add("      <PreviousPort Selected=\"1\">\n        <Port>%c</Port>\n        <PhysAddr>%u</PhysAddr>\n      </PreviousPort>\n", i == 1 ? 'D' : 'B',
                  nAddr - 1);
        }
        w.Add("    </Slave>\n");
    }
    w.Add("    <Cyclic>\n      <CycleTime>1000</CycleTime>\n      <Frame>\n");
    w.Add("        <Cmd>\n          <State>SAFEOP</State>\n          <State>OP</State>\n          <Cmd>11</Cmd>\n          <Addr>65536</Addr>\n");
    w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <OutputOffs>0</OutputOffs>\n        </Cmd>\n", nOutBytes, nOutSlaves);
    w.Add("        <Cmd>\n          <State>SAFEOP</State>\n          <State>OP</State>\n          <Cmd>10</Cmd>\n          <Addr>%u</Addr>\n", 65536 + nOutBytes);
    w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <InputOffs>0</InputOffs>\n        </Cmd>\n", nInBytes, nInSlaves);
    if (bLogicalMbxState && (nMbxSlaves != 0)) {
        w.Add("        <Cmd>\n          <State>PREOP</State>\n          <State>SAFEOP</State>\n          <State>OP</State>\n");
        w.Add("          <Comment><![CDATA[mailbox state]]></Comment>\n          <Cmd>10</Cmd>\n          <Addr>%u</Addr>\n", C_nMbxStateAddr);
        /* behind the inputs in the input image */
        w.Add("          <DataLength>%u</DataLength>\n          <Cnt>%u</Cnt>\n          <InputOffs>%u</InputOffs>\n        </Cmd>\n",
              (nMbxSlaves + 7) / 8, nMbxSlaves, nInBytes);
    }
    const unsigned nInImage = nInBytes + (bLogicalMbxState ? (nMbxSlaves + 7) / 8 : 0);
    w.Add("      </Frame>\n    </Cyclic>\n    <ProcessImage>\n      <Inputs>\n        <ByteSize>%u</ByteSize>\n", (nInImage + 1535) / 1536 * 1536);
    Variables(w, aSlaves, true);
    w.Add("      </Inputs>\n      <Outputs>\n        <ByteSize>%u</ByteSize>\n", (nOutBytes + 1535) / 1536 * 1536);
    Variables(w, aSlaves, false);
    w.Add("      </Outputs>\n    </ProcessImage>\n  </Config>\n</EtherCATConfig>\n");
    return w.Text();
}
