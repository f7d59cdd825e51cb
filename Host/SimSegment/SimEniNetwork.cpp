#include "SimEniNetwork.h"

#include "EcConfigData.h"
#include "EcConfigXpat.h"
#include "EcError.h"
#include "SiiImageBuilder.h"
#include "SimNetworkBuilder.h"
#include "SimSlaveCatalog.h"

#include <algorithm>
#include <cstdio>
#include <map>

using namespace SimCoe;

namespace {

constexpr uint16_t kSmBase = 0x0800, kFmmuBase = 0x0600;
constexpr size_t kMaxBlocks = 16;
constexpr uint16_t kMailboxStateAddr = 0x080D;
constexpr size_t kMaxMappingEntries = 254; /* sub-indices of one mapping or assignment object */

enum : uint8_t { CmdAprd = 1, CmdApwr = 2, CmdAprw = 3, CmdFprd = 4, CmdFpwr = 5, CmdFprw = 6, CmdBwr = 8, CmdBrw = 9,
                 CmdArmw = 13, CmdFrmw = 14 };

bool Writes(uint8_t byCmd)
{
    return byCmd == CmdApwr || byCmd == CmdAprw || byCmd == CmdFpwr || byCmd == CmdFprw || byCmd == CmdBwr || byCmd == CmdBrw;
}

uint8_t SmType(uint8_t byControl)
{
    const bool ecatWrites = ((byControl >> 2) & 3) == 1;
    if ((byControl & 3) == 2)
        return ecatWrites ? SiiImage::SmMailboxOut : SiiImage::SmMailboxIn;
    return ecatWrites ? SiiImage::SmOutputs : SiiImage::SmInputs;
}

/* The sync managers and FMMUs the slave's register init commands set up
 * (blocks of 8 and 16 bytes a write covers whole and doesn't clear). Boot
 * transitions are left out: their mailbox is the boot mailbox. */
void ScanRegisterCmds(const EC_T_ENI_SLAVE& s, std::vector<SiiSyncManager>& aSms, std::vector<uint8_t>& aFmmus)
{
    std::map<size_t, SiiSyncManager> sms;
    std::map<size_t, uint8_t> fmmus;
    for (EC_T_WORD i = 0; i < s.wNumEcatInitCmds; ++i) {
        const EcInitCmdDesc* c = s.apPkdEcatInitCmdDesc[i];
        if ((EcInitCmdGetTransition(c) & ~(ECAT_INITCMD_I_B | ECAT_INITCMD_B_I)) == 0 || !Writes(EcCmdHdrGetCmd(&c->EcCmdHeader)))
            continue;
        const uint32_t ado = EcCmdHdrGetAdo(&c->EcCmdHeader), len = EcInitCmdGetDataLen(c);
        const uint8_t* data = EcInitCmdData(c);
        const auto block = [&](uint32_t dwAddr, uint32_t dwSize) -> const uint8_t* {
            if (dwAddr < ado || dwAddr + dwSize > ado + len)
                return nullptr;
            const uint8_t* p = data + (dwAddr - ado);
            return std::any_of(p, p + dwSize, [](uint8_t b) { return b != 0; }) ? p : nullptr;
        };
        for (size_t n = 0; n < kMaxBlocks; ++n) {
            if (const uint8_t* p = block(static_cast<uint32_t>(kSmBase + 8 * n), 8))
                sms[n] = SiiSyncManager{Get16(p), Get16(p + 2), p[4], p[6], SmType(p[4])};
            if (const uint8_t* p = block(static_cast<uint32_t>(kFmmuBase + 16 * n), 16))
                fmmus[n] = Get16(p + 8) == kMailboxStateAddr ? 3 : (p[11] & 0x02) ? 1 : 2;
        }
    }
    aSms.assign(sms.empty() ? 0 : sms.rbegin()->first + 1, SiiSyncManager{});
    for (const auto& kv : sms)
        aSms[kv.first] = kv.second;
    aFmmus.assign(fmmus.empty() ? 0 : fmmus.rbegin()->first + 1, 0);
    for (const auto& kv : fmmus)
        aFmmus[kv.first] = kv.second;
}

/* The slave's own init commands (not broadcasts) reach registers of the DC unit: its controller has one. */
bool AddressesDcUnit(const EC_T_ENI_SLAVE& s)
{
    for (EC_T_WORD i = 0; i < s.wNumEcatInitCmds; ++i) {
        const EcInitCmdDesc* c = s.apPkdEcatInitCmdDesc[i];
        const uint8_t cmd = EcCmdHdrGetCmd(&c->EcCmdHeader);
        const uint32_t ado = EcCmdHdrGetAdo(&c->EcCmdHeader);
        const bool own = (cmd >= CmdAprd && cmd <= CmdFprw) || cmd == CmdArmw || cmd == CmdFrmw;
        if (own && ado >= 0x0900 && ado < 0x0A00)
            return true;
    }
    return false;
}

/* Without register commands for them: the mailbox from the mailbox section,
 * then one sync manager (and FMMU) per process data area, outputs and
 * inputs in turn, packed behind the mailbox. Their length is left to the
 * master (0): the ENI's commands don't say it, so the slave takes any. */
void LayoutFromAreas(const EC_T_ENI_SLAVE& s, std::vector<SiiSyncManager>& aSms, std::vector<uint8_t>& aFmmus)
{
    uint32_t next = 0x1000;
    if (s.wMboxOutLen || s.wMboxInLen) {
        aSms.push_back(SiiSyncManager{s.wMboxOutStart, s.wMboxOutLen, 0x26, 0x01, SiiImage::SmMailboxOut});
        aSms.push_back(SiiSyncManager{s.wMboxInStart, s.wMboxInLen, 0x22, 0x01, SiiImage::SmMailboxIn});
        next = std::max<uint32_t>(s.wMboxOutStart + s.wMboxOutLen, s.wMboxInStart + s.wMboxInLen);
    }
    for (size_t a = 0; a < EC_CFG_MAX_PD_AREAS; ++a) {
        for (bool outputs : {true, false}) {
            const uint32_t bits = outputs ? s.adwPDOutSize[a] : s.adwPDInSize[a];
            if (bits == 0)
                continue;
            next = (next + 7) & ~7u;
            const uint16_t bytes = static_cast<uint16_t>(std::min<uint32_t>((bits + 7) / 8, 0xFFFF));
            aSms.push_back(SiiSyncManager{static_cast<uint16_t>(next), 0, static_cast<uint8_t>(outputs ? 0x64 : 0x20), 0x01,
                                          outputs ? SiiImage::SmOutputs : SiiImage::SmInputs});
            aFmmus.push_back(outputs ? 1 : 2);
            next += bytes;
        }
    }
}

uint16_t MailboxProtocols(const EC_T_ENI_SLAVE_PARM& p)
{
    return static_cast<uint16_t>((p.bAoeSupport ? 0x01 : 0) | (p.bEoeSupport ? 0x02 : 0) | (p.bCoeSupport ? 0x04 : 0) |
                                 (p.bFoeSupport ? 0x08 : 0) | (p.bSoeSupport ? 0x10 : 0) | (p.bVoeSupport ? 0x20 : 0));
}

struct CoeWrite
{
    bool bComplete;
    uint16_t wIndex;
    uint8_t bySub;
    std::vector<uint8_t> aData;
};

std::vector<CoeWrite> CoeDownloads(const EC_T_ENI_SLAVE& s)
{
    std::vector<CoeWrite> out;
    for (EC_T_WORD i = 0; i < s.wNumCoeInitCmds; ++i) {
        const EcMailboxCmdDesc* c = s.apPkdCoeInitCmdDesc[i];
        const uint8_t* p = EcMbxCmdPayload(c);
        const uint32_t len = EcMbxCmdGetDataLen(c);
        if (len < kSdoHeader || (p[0] >> 5) != 1)
            continue; /* downloads only: uploads change nothing */
        out.push_back(CoeWrite{(p[0] & 0x10) != 0, Get16(p + 1), p[3], std::vector<uint8_t>(p + kSdoHeader, p + len)});
    }
    return out;
}

/* What the init commands leave in the PDO mapping and assignment objects. */
std::map<uint16_t, std::vector<uint32_t>> PdoContent(const std::vector<CoeWrite>& aWrites)
{
    std::map<uint16_t, std::vector<uint32_t>> content;
    for (const CoeWrite& w : aWrites) {
        if (!SimObjectDictionary::IsPdoObject(w.wIndex))
            continue;
        const size_t width = w.wIndex == 0x1C12 || w.wIndex == 0x1C13 ? 2 : 4;
        const auto value = [&](size_t at) { return width == 2 ? Get16(&w.aData[at]) : Get32(&w.aData[at]); };
        std::vector<uint32_t>& list = content[w.wIndex];
        if (!w.bComplete) {
            if (w.bySub == 0 && !w.aData.empty())
                list.resize(w.aData[0], 0);
            else if (w.bySub != 0 && w.aData.size() >= width) {
                list.resize(std::max<size_t>(list.size(), w.bySub), 0);
                list[w.bySub - 1u] = value(0);
            }
            continue;
        }
        const size_t from = w.bySub == 0 ? 2 : 0;
        const size_t count = w.bySub == 0 && !w.aData.empty() ? w.aData[0] : w.aData.size() / width;
        list.clear();
        for (size_t k = 0; k < count && from + (k + 1) * width <= w.aData.size(); ++k)
            list.push_back(value(from + k * width));
    }
    for (auto& kv : content)
        kv.second.resize(std::min(kv.second.size(), kMaxMappingEntries));
    return content;
}

uint16_t TypeOfSize(size_t nBytes)
{
    return nBytes == 1 ? DtUint8 : nBytes == 2 ? DtUint16 : nBytes == 4 ? DtUint32 : nBytes == 8 ? DtUint64 : DtOctetString;
}

/* An entry sized as written, up to what a 16-bit bit length holds (a longer download is refused as too long). */
SimCoeEntry PlainEntry(const std::string& name, size_t nBytes, uint16_t wAccess = AccRW)
{
    nBytes = std::min<size_t>(nBytes, 0x1FFF);
    SimCoeEntry e = SimCoeDictionaryBuilder::Entry(name, TypeOfSize(nBytes), wAccess, std::vector<uint8_t>(nBytes, 0));
    e.wBitLength = static_cast<uint16_t>(nBytes * 8);
    return e;
}

/* Objects the init commands write that a standard dictionary lacks, sized as written. */
void AddWrittenObjects(const std::vector<CoeWrite>& aWrites, SimCoeDevice& dev)
{
    SimObjectDictionary standard;
    SimCoeDictionaryBuilder::Build(standard, dev);
    std::map<uint16_t, SimCoeObject> added;
    for (const CoeWrite& w : aWrites) {
        if (standard.Find(w.wIndex))
            continue;
        SimCoeObject& obj = added[w.wIndex];
        obj.wIndex = w.wIndex;
        obj.name = "Setting " + std::to_string(w.wIndex);
        if (w.bComplete) {
            /* an array of bytes: sub-index 0 (travelling as 16 bits) and the rest */
            const size_t n = std::min<size_t>(w.bySub == 0 ? (w.aData.size() > 2 ? w.aData.size() - 2 : 0) : w.aData.size(), 254);
            obj.byObjectCode = ObjArray;
            obj.aEntries.assign(1, PlainEntry("SubIndex 000", 1));
            obj.aEntries[0].aValue = {static_cast<uint8_t>(n)};
            for (size_t k = 1; k <= n; ++k)
                obj.aEntries.push_back(PlainEntry("SubIndex " + std::to_string(k), 1));
            continue;
        }
        if (w.bySub == 0 && obj.aEntries.empty()) {
            obj.byObjectCode = ObjVar;
            obj.aEntries.assign(1, PlainEntry(obj.name, w.aData.size()));
            continue;
        }
        if (obj.byObjectCode == ObjVar) { /* a record after all */
            obj.byObjectCode = ObjRecord;
            obj.aEntries.assign(1, PlainEntry("SubIndex 000", 1));
        }
        if (obj.aEntries.size() <= w.bySub)
            obj.aEntries.resize(w.bySub + 1u);
        if (w.bySub != 0)
            obj.aEntries[w.bySub] = PlainEntry("SubIndex " + std::to_string(w.bySub), w.aData.size());
        const uint8_t highest = obj.aEntries[0].aValue.empty() ? 0 : obj.aEntries[0].aValue[0];
        obj.aEntries[0].aValue = {std::max<uint8_t>(highest, w.bySub)};
    }
    for (auto& kv : added)
        dev.aObjects.push_back(std::move(kv.second));
}

/* Padding entries (index 0) that fill dwBits, as far as one mapping object holds. */
std::vector<uint32_t> Padding(uint32_t dwBits)
{
    std::vector<uint32_t> out;
    for (uint32_t left = dwBits; left > 0 && out.size() < kMaxMappingEntries;) {
        const uint32_t n = std::min<uint32_t>(left, 0xF8);
        out.push_back(n);
        left -= n;
    }
    return out;
}

/* A CoE slave's dictionary: identity, the PDOs the init commands map and
 * assign (unnamed padding where they leave a process data sync manager
 * empty), and the objects they write. */
SimCoeDevice CoeDevice(const EC_T_ENI_SLAVE& s, const std::vector<SiiSyncManager>& aSms)
{
    SimCoeDevice dev;
    dev.dwVendorId = s.dwVendorId;
    dev.dwProductCode = s.dwProductCode;
    dev.dwRevision = s.dwRevisionNumber;
    dev.dwSerial = s.dwSerialNumber;
    dev.name = s.szName;
    std::vector<uint8_t> types;
    for (const SiiSyncManager& sm : aSms)
        types.push_back(sm.byType);
    dev.aSmTypes = types;

    const std::vector<CoeWrite> writes = CoeDownloads(s);
    std::map<uint16_t, std::vector<uint32_t>> content = PdoContent(writes);
    for (uint16_t assign : {0x1C12, 0x1C13})
        for (uint32_t pdo : content[assign])
            content[static_cast<uint16_t>(pdo)]; /* an assigned PDO exists, if empty */
    size_t widest = 0, most = 0;
    for (bool outputs : {true, false}) {
        std::vector<SimCoePdo>& pdos = outputs ? dev.aRxPdos : dev.aTxPdos;
        const uint16_t first = outputs ? 0x1600 : 0x1A00;
        uint32_t bits = 0;
        for (const auto& kv : content) {
            if (kv.first < first || kv.first > first + 0x1FF)
                continue;
            pdos.push_back(SimCoePdo{kv.first, kv.second});
            for (uint32_t m : kv.second)
                bits += m & 0xFF;
        }
        const auto sm = std::find_if(aSms.begin(), aSms.end(), [&](const SiiSyncManager& x) {
            return x.byType == (outputs ? SiiImage::SmOutputs : SiiImage::SmInputs);
        });
        if (bits == 0 && sm != aSms.end() && sm->wLength != 0) {
            if (pdos.empty())
                pdos.push_back(SimCoePdo{first, {}});
            pdos[0].aEntries = Padding(sm->wLength * 8u);
        }
        for (const SimCoePdo& p : pdos)
            widest = std::max(widest, p.aEntries.size());
        most = std::max(most, pdos.size());
    }
    dev.byMappingCapacity = static_cast<uint8_t>(std::min<size_t>(std::max<size_t>(widest, 16), kMaxMappingEntries));
    dev.byAssignCapacity = static_cast<uint8_t>(std::min<size_t>(std::max<size_t>(most, 4), kMaxMappingEntries));
    AddWrittenObjects(writes, dev);
    return dev;
}

/* Identity words lie outside the CRC-checked configuration area. */
void SetIdentityWord(SimSlaveConfig& config, uint32_t dwWordAddr, uint32_t dwValue)
{
    config.sii.WriteWord(dwWordAddr, static_cast<uint16_t>(dwValue));
    config.sii.WriteWord(dwWordAddr + 1, static_cast<uint16_t>(dwValue >> 16));
}

/* What the slave shows where the ENI looks for its identification: the
 * alias register (loaded from the SII), the explicit device ID (AL status
 * code) or another register its application fills. */
void MirrorIdentification(uint16_t wAdo, uint16_t wValue, SimSlaveConfig& config)
{
    if (wAdo == 0x0012) {
        config.sii.WriteConfigWord(4, wValue);
    } else if (wAdo == 0x0134) {
        config.bExplicitDeviceId = true;
        config.wDeviceId = wValue;
    } else if (wAdo != 0) {
        config.wIdRegister = wAdo;
        config.wIdValue = wValue;
    }
}

/* A hot-connect group's head answers the value its group's identify commands expect: a read of the AL status
 * (0x0130, the code 4 bytes on) or of another register, with the expected data behind the command's own. */
void MirrorGroupIdentification(const EC_T_HC_GROUP_CFG_DESC& group, SimSlaveConfig& config)
{
    for (EC_T_WORD i = 0; i < group.wNumEcatIdentifyCmds; ++i) {
        const EcInitCmdDesc* pCmd = group.apPkdEcatIdentifyCmdDesc[i];
        if (!pCmd || !(EcInitCmdGetFlags(pCmd) & ECAT_INITCMD_FLAG_VALIDATE))
            continue;
        const uint16_t wAdo = EcCmdHdrGetAdo(&pCmd->EcCmdHeader);
        const uint16_t wLen = EcInitCmdGetDataLen(pCmd);
        const uint16_t wAt = wAdo == 0x0130 ? 4 : 0;
        if (wAdo == 0x0120 || wAdo == 0x0010 || wLen < wAt + 2)
            continue;
        const EC_T_BYTE* pbyExpected = EcInitCmdData(pCmd) + wLen + wAt;
        MirrorIdentification(wAdo == 0x0130 ? 0x0134 : wAdo, static_cast<uint16_t>(pbyExpected[0] | (pbyExpected[1] << 8)), config);
    }
}

/* In the SII and, for a CoE slave, in its identity object. */
void SetIdentity(SimSlaveConfig& config, uint32_t dwWordAddr, uint32_t SimCoeDevice::*pField, uint32_t dwValue)
{
    SetIdentityWord(config, dwWordAddr, dwValue);
    if (config.coe)
        (*config.coe).*pField = dwValue;
}

SimPortKind PortKind(char c)
{
    return c == 'Y' || c == 'H' ? SimPortKind::Mii : c == 'K' ? SimPortKind::Ebus : SimPortKind::None;
}

/* Padding entries of nBits in all, as far as one PDO holds; none for a gap that is not one. */
void Pad(SiiPdo& pdo, EC_T_INT nBits)
{
    if (nBits > 0)
        for (uint32_t dwBits : Padding(static_cast<uint32_t>(nBits)))
            pdo.entries.push_back(SiiPdoEntry{0, 0, static_cast<uint8_t>(dwBits), ""});
}

/* The PDOs of one direction as the ENI's process variables of the slave lay them out: each in the sync manager
 * of the process-data area that holds it (the n-th area in the n-th sync manager of that direction), entries
 * in bit order, a gap between two variables as a padding entry. A PDO whose last variable ends before the next
 * PDO or before the end of its area (a configurator's trailing padding) is padded up to there, so that the
 * PDOs fill the sync manager as the ENI sizes it. A sync manager whose length the ENI leaves open gets none:
 * its PDOs would set the length the slave expects. */
std::vector<SiiPdo> PdosFromVariables(CEcConfigData& cfg, const EC_T_ENI_SLAVE& s, const std::vector<SiiSyncManager>& aSms,
                                      bool bInputs)
{
    const uint8_t type = bInputs ? SiiImage::SmInputs : SiiImage::SmOutputs;
    std::vector<uint8_t> aAreaSm;
    for (size_t n = 0; n < aSms.size(); ++n)
        if (aSms[n].byType == type)
            aAreaSm.push_back(static_cast<uint8_t>(n));
    const EC_T_WORD wAreas = std::min<EC_T_WORD>(bInputs ? s.wPDInEntries : s.wPDOutEntries, EC_CFG_MAX_PD_AREAS);
    const EC_T_DWORD* adwOffs = bInputs ? s.adwPDInOffset : s.adwPDOutOffset;
    const EC_T_DWORD* adwSize = bInputs ? s.adwPDInSize : s.adwPDOutSize;
    std::vector<const EC_T_PD_VAR_INFO_INTERN*> aVars;
    const EC_T_DWORD dwCount = bInputs ? cfg.m_dwNumProcessInputVarInfoEntries : cfg.m_dwNumProcessOutputVarInfoEntries;
    for (EC_T_DWORD i = 0; i < dwCount; ++i) {
        EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
        if (cfg.GetProcessVarInfoEntry(&pVar, i, bInputs ? EC_TRUE : EC_FALSE) == EC_E_NOERROR && pVar->wFixedAddr == s.wPhysAddr &&
            pVar->wPdoIndex != 0 && pVar->nBitSize > 0 && pVar->nBitSize < 256 && pVar->nBitOffs >= 0)
            aVars.push_back(pVar);
    }
    std::sort(aVars.begin(), aVars.end(), [](const EC_T_PD_VAR_INFO_INTERN* a, const EC_T_PD_VAR_INFO_INTERN* b) {
        return a->nBitOffs < b->nBitOffs;
    });
    std::vector<SiiPdo> aPdos;
    EC_T_INT nEnd = 0;
    EC_T_INT nAreaEnd = 0; /* of the last PDO's area */
    for (const EC_T_PD_VAR_INFO_INTERN* pVar : aVars) {
        const EC_T_DWORD dwOffs = static_cast<EC_T_DWORD>(pVar->nBitOffs);
        EC_T_WORD wArea = 0;
        while (wArea < wAreas && !(dwOffs >= adwOffs[wArea] && dwOffs - adwOffs[wArea] < adwSize[wArea]))
            ++wArea;
        if (wArea >= wAreas || wArea >= aAreaSm.size() || aSms[aAreaSm[wArea]].wLength == 0)
            continue;
        if (aPdos.empty() || aPdos.back().wIndex != pVar->wPdoIndex || aPdos.back().bySm != aAreaSm[wArea]) {
            if (!aPdos.empty())
                Pad(aPdos.back(), (aPdos.back().bySm == aAreaSm[wArea] ? pVar->nBitOffs : nAreaEnd) - nEnd);
            aPdos.push_back(SiiPdo{pVar->wPdoIndex, aAreaSm[wArea], "PDO", {}});
            nEnd = pVar->nBitOffs;
            nAreaEnd = static_cast<EC_T_INT>(adwOffs[wArea] + adwSize[wArea]);
        }
        Pad(aPdos.back(), pVar->nBitOffs - nEnd);
        aPdos.back().entries.push_back(SiiPdoEntry{pVar->wIndex, static_cast<uint8_t>(pVar->wSubIndex),
                                                   static_cast<uint8_t>(pVar->nBitSize), pVar->szName});
        nEnd = std::max(nEnd, pVar->nBitOffs + pVar->nBitSize);
    }
    if (!aPdos.empty())
        Pad(aPdos.back(), nAreaEnd - nEnd);
    return aPdos;
}

/* imageName: the file of the real image the slave got, empty when its image is built from the ENI */
SimSlaveConfig MirrorSlave(CEcConfigData& cfg, const EC_T_ENI_SLAVE& s, const std::vector<SimSiiFile>& aImages,
                           std::string& imageName)
{
    std::vector<SiiSyncManager> sms;
    std::vector<uint8_t> fmmus;
    ScanRegisterCmds(s, sms, fmmus);
    if (sms.empty())
        LayoutFromAreas(s, sms, fmmus);
    const bool dc = s.sParm.bDc || s.bDcReferenceClock || s.bDcPotentialRefClock || s.dwDcRegisterCycleTime0 != 0 ||
                    AddressesDcUnit(s);

    SimSlaveConfig config;
    const bool coe = (s.sParm.bCoeSupport || s.wNumCoeInitCmds) && (s.wMboxOutLen || s.wMboxInLen);
    if (const SimSiiFile* pFile = SimSlaveCatalog::ByIdentity(aImages, s.dwVendorId, s.dwProductCode, s.dwRevisionNumber, config)) {
        imageName = pFile->name;
        config.bDc = config.bDc || dc;
        /* 0 and the reader's 0xFFFFFFFF mean the ENI names no serial number: the image keeps its own */
        if (s.dwSerialNumber != 0 && s.dwSerialNumber != 0xFFFFFFFF)
            SetIdentityWord(config, 0x0E, s.dwSerialNumber);
        if (coe)
            config.coe = CoeDevice(s, sms);
    } else {
        SiiDescription d;
        d.dwVendorId = s.dwVendorId;
        d.dwProductCode = s.dwProductCode;
        d.dwRevisionNo = s.dwRevisionNumber;
        d.dwSerialNo = s.dwSerialNumber;
        d.wMailboxProtocols = MailboxProtocols(s.sParm);
        d.wRxMailboxOffset = s.wMboxOutStart;
        d.wRxMailboxSize = s.wMboxOutLen;
        d.wTxMailboxOffset = s.wMboxInStart;
        d.wTxMailboxSize = s.wMboxInLen;
        d.wBootRxMailboxOffset = s.wMbxBootOutStart;
        d.wBootRxMailboxSize = s.wMbxBootOutLen;
        d.wBootTxMailboxOffset = s.wMbxBootInStart;
        d.wBootTxMailboxSize = s.wMbxBootInLen;
        d.orderCode = s.szName;
        d.name = s.szName;
        d.aSyncManagers = sms;
        /* a process-data sync manager the ENI leaves unused is listed disabled, as real EEPROMs list it */
        for (size_t n = (s.wMboxOutLen != 0) ? 2 : 0; n < d.aSyncManagers.size(); ++n)
            if (d.aSyncManagers[n].byType == SiiImage::SmUnused)
                d.aSyncManagers[n] = SiiSyncManager{0, 0, 0x24, 0, SiiImage::SmOutputs};
        d.aFmmuUsage = fmmus;
        d.aRxPdos = PdosFromVariables(cfg, s, sms, false);
        d.aTxPdos = PdosFromVariables(cfg, s, sms, true);
        d.bDc = dc;
        /* a slave whose ENI only clears its DC unit runs free */
        d.wDcActivation = (s.sParm.bDc || s.dwDcRegisterCycleTime0 != 0) ? 0x0300 : 0;
        config.sii = SiiImageBuilder::Build(d);
        config.bDc = dc;
        config.bySyncManagers = static_cast<uint8_t>(std::max<size_t>(8, sms.size()));
        config.byFmmus = static_cast<uint8_t>(std::max<size_t>(8, fmmus.size()));
        if (coe)
            config.coe = CoeDevice(s, sms);
    }
    config.name = s.szName;
    if (s.szPhysics[0] != '\0')
        for (size_t p = 0; p < 4; ++p)
            config.aPorts[p] = PortKind(p < sizeof(s.szPhysics) ? s.szPhysics[p] : '\0');
    if (config.aPorts[0] == SimPortKind::None)
        config.aPorts[0] = SimPortKind::Ebus;
    MirrorIdentification(s.wIdentificationAdo, s.wIdentificationValue, config);
    return config;
}

} // namespace

bool SimEniNetwork::ReadEni(const std::string& doc, CEcConfigData& cfg, std::string& error)
{
    std::vector<EC_T_BYTE> bytes(doc.begin(), doc.end());
    EC_T_CONFIGPARM_DESC parm = {eCnfType_Data, bytes.data(), static_cast<EC_T_DWORD>(bytes.size())};
    CEcConfigXpat reader(&cfg);
    EC_T_DWORD status = reader.InitInstance(&cfg);
    if (status == EC_E_NOERROR)
        status = reader.Init(&parm);
    if (status != EC_E_NOERROR || reader.IsErrorHit()) {
        char text[64];
        std::snprintf(text, sizeof text, "the ENI could not be read (status 0x%08X)", static_cast<unsigned>(status));
        error = text;
        return false;
    }
    return true;
}

SimEniNetwork::SimEniNetwork(CEcConfigData& cfg, const std::string& siiDir)
{
    const std::string dir = siiDir.empty() ? SimSlaveCatalog::FixtureDir() : siiDir;
    std::vector<SimSiiFile> aImages;
    SimSlaveCatalog::LoadFolder(dir, aImages, m_sProblem);
    for (EC_T_DWORD i = 0; i < cfg.m_dwNumCfgDataSlaves; ++i) {
        const EC_T_ENI_SLAVE* s = cfg.GetEniSlave(i);
        if (!s)
            continue; /* excluded */
        Node node;
        node.config = MirrorSlave(cfg, *s, aImages, node.imageName);
        node.wPhysAddr = s->wPhysAddr;
        if (s->wNumPreviousPorts > 0) {
            const EC_T_SLAVE_PORT_DESC& prev = s->aoPreviousPort[0];
            for (size_t j = 0; j < m_aNodes.size(); ++j) {
                if (m_aNodes[j].wPhysAddr != prev.wSlaveAddress)
                    continue;
                node.nParent = static_cast<int>(j);
                node.byParentPort = static_cast<uint8_t>(prev.wPortNumber & 3);
                if (m_aNodes[j].config.aPorts[node.byParentPort] == SimPortKind::None)
                    m_aNodes[j].config.aPorts[node.byParentPort] = SimPortKind::Ebus;
                break;
            }
        }
        m_aNodes.push_back(std::move(node));
    }
    for (EC_T_DWORD g = 0; g < cfg.m_dwNumHCGroups; ++g) {
        const EC_T_HC_GROUP_CFG_DESC* pGroup = cfg.m_apoHotConnectGroup[g];
        if (!pGroup || pGroup->dwNumGroupMembers == 0 || !pGroup->apGroupMember || !pGroup->apGroupMember[0])
            continue;
        for (Node& n : m_aNodes)
            if (n.wPhysAddr == pGroup->apGroupMember[0]->wPhysAddr)
                MirrorGroupIdentification(*pGroup, n.config);
    }
}

std::string SimEniNetwork::ImageReport() const
{
    std::string report;
    for (const Node& n : m_aNodes) {
        char line[48];
        std::snprintf(line, sizeof line, "slave %u ", static_cast<unsigned>(n.wPhysAddr));
        report += line + n.config.name + ": " + (n.imageName.empty() ? std::string("SII image built from the ENI") : "SII image " + n.imageName) + "\n";
    }
    return report;
}

SimEniNetwork& SimEniNetwork::Remove(size_t nPos)
{
    const Node gone = m_aNodes.at(nPos);
    m_aNodes.erase(m_aNodes.begin() + static_cast<std::ptrdiff_t>(nPos));
    for (Node& n : m_aNodes) {
        if (n.nParent == static_cast<int>(nPos)) {
            n.nParent = gone.nParent;
            n.byParentPort = gone.byParentPort;
        } else if (n.nParent > static_cast<int>(nPos)) {
            --n.nParent;
        }
    }
    return *this;
}

SimEniNetwork& SimEniNetwork::Insert(size_t nPos, SimSlaveConfig config)
{
    nPos = std::min(nPos, m_aNodes.size());
    for (Node& n : m_aNodes)
        if (n.nParent >= static_cast<int>(nPos))
            ++n.nParent;
    Node extra;
    extra.config = std::move(config);
    if (nPos < m_aNodes.size()) {
        Node& next = m_aNodes[nPos];
        extra.nParent = next.nParent;
        extra.byParentPort = next.byParentPort;
        next.nParent = static_cast<int>(nPos);
        next.byParentPort = 1;
        if (extra.config.aPorts[1] == SimPortKind::None)
            extra.config.aPorts[1] = SimPortKind::Ebus;
    }
    m_aNodes.insert(m_aNodes.begin() + static_cast<std::ptrdiff_t>(nPos), std::move(extra));
    return *this;
}

SimEniNetwork& SimEniNetwork::SetRevision(size_t nPos, uint32_t dwRevision)
{
    SetIdentity(Config(nPos), 0x0C, &SimCoeDevice::dwRevision, dwRevision);
    return *this;
}

SimEniNetwork& SimEniNetwork::SetSerial(size_t nPos, uint32_t dwSerial)
{
    SetIdentity(Config(nPos), 0x0E, &SimCoeDevice::dwSerial, dwSerial);
    return *this;
}

SimEniNetwork& SimEniNetwork::SetProduct(size_t nPos, uint32_t dwProduct)
{
    SetIdentity(Config(nPos), 0x0A, &SimCoeDevice::dwProductCode, dwProduct);
    return *this;
}

SimEniNetwork& SimEniNetwork::SetAlias(size_t nPos, uint16_t wAlias)
{
    Config(nPos).sii.WriteConfigWord(4, wAlias);
    return *this;
}

SimEniNetwork& SimEniNetwork::SetDeviceId(size_t nPos, uint16_t wDeviceId)
{
    Config(nPos).bExplicitDeviceId = true;
    Config(nPos).wDeviceId = wDeviceId;
    return *this;
}

SimEniNetwork& SimEniNetwork::Swap(size_t nPos)
{
    Node& a = m_aNodes.at(nPos);
    Node& b = m_aNodes.at(nPos + 1);
    std::swap(a.config, b.config);
    std::swap(a.wPhysAddr, b.wPhysAddr);
    return *this;
}

SimEniNetwork& SimEniNetwork::MoveToPort(size_t nPos, uint8_t byParentPort)
{
    Node& node = m_aNodes.at(nPos);
    node.byParentPort = static_cast<uint8_t>(byParentPort & 3);
    if (node.nParent >= 0 && m_aNodes[static_cast<size_t>(node.nParent)].config.aPorts[node.byParentPort] == SimPortKind::None)
        m_aNodes[static_cast<size_t>(node.nParent)].config.aPorts[node.byParentPort] = SimPortKind::Ebus;
    return *this;
}

SimEniNetwork& SimEniNetwork::RefuseState(size_t nPos, uint16_t wState, uint16_t wAlCode)
{
    Config(nPos).wRefuseState = wState;
    Config(nPos).wRefuseCode = wAlCode;
    return *this;
}

SimEniNetwork& SimEniNetwork::AnswerLate(size_t nPos, uint16_t wState, uint32_t dwUs)
{
    Config(nPos).wAlSlowState = wState;
    Config(nPos).dwAlAnswerUs = dwUs;
    return *this;
}

SimEniNetwork& SimEniNetwork::FaultRegister(size_t nPos, SimRegisterFault fault)
{
    Config(nPos).aRegisterFaults.push_back(std::move(fault));
    return *this;
}

SimEniNetwork& SimEniNetwork::FailWatchdog(size_t nPos)
{
    Config(nPos).bWatchdogFails = true;
    return *this;
}

SimEniNetwork& SimEniNetwork::PullCable(size_t nPos, uint8_t byPort)
{
    m_aNodes.at(nPos).aPulled.push_back(static_cast<uint8_t>(byPort & 3));
    return *this;
}

std::unique_ptr<SimSegment> SimEniNetwork::Build(SimSegment::TimeSource fnNowNs) const
{
    if (!m_sProblem.empty())
        return nullptr;
    SimNetworkBuilder b(std::move(fnNowNs));
    for (const Node& n : m_aNodes) {
        if (n.nParent < 0) {
            b.Add(n.config);
            continue;
        }
        /* a cable joins two ports of one kind: the input port takes the kind of the port it hangs at, which an
         * ENI's physics of a pass-through terminal may name otherwise */
        SimSlaveConfig config = n.config;
        config.aPorts[0] = m_aNodes[static_cast<size_t>(n.nParent)].config.aPorts[n.byParentPort];
        b.AddAt(static_cast<size_t>(n.nParent), n.byParentPort, std::move(config));
    }
    std::unique_ptr<SimSegment> seg = b.Build();
    for (size_t i = 0; i < m_aNodes.size(); ++i)
        for (uint8_t port : m_aNodes[i].aPulled)
            seg->SetCable(i, port, false);
    return seg;
}
