#include "SimSlaveCatalog.h"

#include "SiiImageBuilder.h"

#include <dirent.h>

#include <algorithm>

namespace {

constexpr uint32_t kBeckhoff = 0x00000002;
constexpr uint32_t kTarvo = 0x00000B7D;
constexpr uint32_t kEk1100Product = 0x044C2C52;
constexpr uint32_t kEl2004Product = 0x07D43052;
constexpr uint16_t kMbxProtocolCoe = 0x0004; /* bit of the SII's mailbox protocols */

/* A process data sync manager and one PDO per channel of bBits each. */
void Channels(SiiDescription& d, bool bOutputs, uint8_t bySm, uint16_t wStart, uint16_t wFirstPdo, uint16_t wFirstObj,
              int nChannels, uint8_t byBits)
{
    const uint16_t bytes = static_cast<uint16_t>((nChannels * byBits + 7) / 8);
    while (d.aSyncManagers.size() < bySm)
        d.aSyncManagers.push_back(SiiSyncManager{});
    d.aSyncManagers.push_back(SiiSyncManager{wStart, bytes, static_cast<uint8_t>(bOutputs ? 0x24 : 0x20), 0x01,
                                             bOutputs ? SiiImage::SmOutputs : SiiImage::SmInputs});
    d.aFmmuUsage.push_back(bOutputs ? 1 : 2);
    for (int c = 0; c < nChannels; ++c) {
        SiiPdo pdo;
        pdo.wIndex = static_cast<uint16_t>(wFirstPdo + c);
        pdo.bySm = bySm;
        pdo.name = "Channel " + std::to_string(c + 1);
        pdo.entries.push_back(SiiPdoEntry{static_cast<uint16_t>(wFirstObj + 0x10 * c), 1, byBits, bOutputs ? "Output" : "Input"});
        (bOutputs ? d.aRxPdos : d.aTxPdos).push_back(pdo);
    }
}

/* A described slave's identity, PDI and names. */
SiiDescription Described(uint32_t dwVendor, uint32_t dwProduct, uint32_t dwRevision, uint16_t wPdiControl,
                         const char* orderCode, const char* name)
{
    SiiDescription d;
    d.dwVendorId = dwVendor;
    d.dwProductCode = dwProduct;
    d.dwRevisionNo = dwRevision;
    d.wPdiControl = wPdiControl;
    d.orderCode = orderCode;
    d.name = name;
    return d;
}

/* The mailbox of 128 bytes each way at 0x1000 and 0x1080 and its two sync managers. */
void Mailbox(SiiDescription& d, uint16_t wProtocols)
{
    d.wMailboxProtocols = wProtocols;
    d.wRxMailboxOffset = 0x1000;
    d.wRxMailboxSize = 128;
    d.wTxMailboxOffset = 0x1080;
    d.wTxMailboxSize = 128;
    d.aSyncManagers.push_back(SiiSyncManager{0x1000, 128, 0x26, 0x01, SiiImage::SmMailboxOut});
    d.aSyncManagers.push_back(SiiSyncManager{0x1080, 128, 0x22, 0x01, SiiImage::SmMailboxIn});
}

/* The object dictionary's identity, as the SII gives it. */
SimCoeDevice CoeIdentity(const SiiDescription& d, uint32_t dwDeviceType)
{
    SimCoeDevice coe;
    coe.dwDeviceType = dwDeviceType;
    coe.dwVendorId = d.dwVendorId;
    coe.dwProductCode = d.dwProductCode;
    coe.dwRevision = d.dwRevisionNo;
    coe.name = d.orderCode;
    coe.hardwareVersion = "00";
    coe.softwareVersion = "01";
    return coe;
}

/* A coupler or junction: no PDI (device emulation), no sync managers or FMMUs. */
SimSlaveConfig Passive(uint32_t dwProduct, uint32_t dwRevision, const char* orderCode, const char* name)
{
    const SiiDescription d = Described(kBeckhoff, dwProduct, dwRevision, 0x0100, orderCode, name);
    SimSlaveConfig c;
    c.sii = SiiImageBuilder::Build(d);
    c.bySyncManagers = 0;
    c.byFmmus = 0;
    return c;
}

/* The object dictionary a real image implies when it declares CoE: its identity and sync manager types, and
 * each PDO of its PDO categories as a mapping object, assigned when the image puts it into a process data sync
 * manager. */
SimCoeDevice CoeFromImage(const SiiImage& image)
{
    SimCoeDevice coe;
    coe.dwVendorId = image.VendorId();
    coe.dwProductCode = image.ProductCode();
    coe.dwRevision = image.RevisionNo();
    coe.dwSerial = image.SerialNo();
    coe.name = image.OrderCode();
    const std::vector<SiiSyncManager> sms = image.SyncManagers();
    coe.aSmTypes.clear();
    for (const SiiSyncManager& sm : sms)
        coe.aSmTypes.push_back(sm.byType);
    size_t widest = 0;
    for (bool tx : {false, true}) {
        const uint8_t type = tx ? SiiImage::SmInputs : SiiImage::SmOutputs;
        for (const SiiPdo& pdo : image.Pdos(tx)) {
            SimCoePdo mapping{pdo.wIndex, {}};
            for (const SiiPdoEntry& e : pdo.entries)
                mapping.aEntries.push_back(static_cast<uint32_t>(e.wIndex) << 16 | static_cast<uint32_t>(e.bySubIndex) << 8 | e.byBitLen);
            mapping.bAssigned = pdo.bySm < sms.size() && sms[pdo.bySm].byType == type;
            widest = std::max(widest, mapping.aEntries.size());
            (tx ? coe.aTxPdos : coe.aRxPdos).push_back(std::move(mapping));
        }
    }
    coe.byMappingCapacity = static_cast<uint8_t>(std::min<size_t>(std::max<size_t>(widest, coe.byMappingCapacity), 254));
    coe.byAssignCapacity = static_cast<uint8_t>(std::min<size_t>(std::max({coe.aRxPdos.size(), coe.aTxPdos.size(), size_t{coe.byAssignCapacity}}), 254));
    return coe;
}

/* The controller and ports of the slave a real image belongs to: those of the EK1100 and
 * EL2004 as on the devices, a full controller with two E-bus ports for any other. */
SimSlaveConfig FromImage(const SiiImage& image)
{
    SimSlaveConfig config;
    config.sii = image;
    if (image.VendorId() == kBeckhoff && image.ProductCode() == kEk1100Product) {
        /* X1 IN on port 0, the E-bus to the terminals on port 3, X2 OUT on port 1 */
        config.aPorts = {{SimPortKind::Mii, SimPortKind::Mii, SimPortKind::None, SimPortKind::Ebus}};
    }
    if (image.VendorId() == kBeckhoff && (image.ProductCode() == kEk1100Product || image.ProductCode() == kEl2004Product)) {
        config.bySyncManagers = 4;
        config.byFmmus = 3;
    }
    if ((image.MailboxProtocols() & kMbxProtocolCoe) && image.StdRxMailboxSize() != 0)
        config.coe = CoeFromImage(image);
    return config;
}

bool FromFile(const std::string& path, SimSlaveConfig& config)
{
    SiiImage image;
    if (!SiiImage::LoadFile(path, image))
        return false;
    config = FromImage(image);
    return true;
}

} // namespace

std::string SimSlaveCatalog::FixtureDir()
{
    return EC_SII_FIXTURE_DIR;
}

std::string SimSlaveCatalog::FixtureProblem(const std::string& siiDir)
{
    for (const char* file : {"ek1100.bin", "el2004.bin"}) {
        SiiImage image;
        const std::string path = siiDir + "/" + file;
        if (!SiiImage::LoadFile(path, image))
            return "SII image " + path + " is missing or unreadable";
    }
    return std::string();
}

bool SimSlaveCatalog::Ek1100(const std::string& siiDir, SimSlaveConfig& config)
{
    return FromFile(siiDir + "/ek1100.bin", config);
}

bool SimSlaveCatalog::El2004(const std::string& siiDir, SimSlaveConfig& config)
{
    return FromFile(siiDir + "/el2004.bin", config);
}

SimSlaveConfig SimSlaveCatalog::El1014()
{
    /* PDI digital I/O, device emulation */
    SiiDescription d = Described(kBeckhoff, 0x03F63052, 0x00100000, 0x0104, "EL1014", "EL1014 4K. Dig. Eingang 24V, 10us");
    Channels(d, false, 0, 0x1000, 0x1A00, 0x6000, 4, 1);
    SimSlaveConfig c;
    c.sii = SiiImageBuilder::Build(d);
    c.bySyncManagers = 4;
    c.byFmmus = 3;
    return c;
}

SimSlaveConfig SimSlaveCatalog::El4132()
{
    /* a µC behind the PDI: a real application state machine */
    SiiDescription d = Described(kBeckhoff, 0x10243052, 0x00100000, 0x0005, "EL4132", "EL4132 2K. Ana. Ausgang +/-10V, 16bit");
    Mailbox(d, 0x000C); /* CoE, FoE */
    Channels(d, true, 2, 0x1100, 0x1600, 0x7000, 2, 16);
    d.aSyncManagers.push_back(SiiSyncManager{0x1180, 0, 0x20, 0x00, SiiImage::SmInputs});
    d.aFmmuUsage.push_back(3);
    d.bDc = true;
    SimSlaveConfig c;
    c.sii = SiiImageBuilder::Build(d);

    SimCoeDevice coe = CoeIdentity(d, 0x01900191); /* analog output */
    coe.aRxPdos = {SimCoePdo{0x1600, {0x70000110}}, SimCoePdo{0x1601, {0x70100110}}};
    /* each channel's settings: written in PREOP only, the offset within its range */
    for (uint16_t ch = 0; ch < 2; ++ch) {
        SimCoeObject settings;
        settings.wIndex = static_cast<uint16_t>(0x8000 + 0x10 * ch);
        settings.byObjectCode = SimCoe::ObjRecord;
        settings.name = "AO Settings Ch." + std::to_string(ch + 1);
        settings.aEntries = {SimCoeDictionaryBuilder::Entry("SubIndex 000", SimCoe::DtUint8, SimCoe::AccRO, {2}),
                             SimCoeDictionaryBuilder::Entry("Enable user scale", SimCoe::DtBool, SimCoe::AccRWPreop, {0}),
                             SimCoeDictionaryBuilder::Entry("Offset", SimCoe::DtInt16, SimCoe::AccRWPreop, {0, 0})};
        settings.aEntries[2].bRange = true;
        settings.aEntries[2].llMin = -1000;
        settings.aEntries[2].llMax = 1000;
        coe.aObjects.push_back(std::move(settings));
    }
    c.coe = std::move(coe);
    return c;
}

SimSlaveConfig SimSlaveCatalog::TarvoPel()
{
    /* a µC behind the PDI */
    SiiDescription d = Described(kTarvo, 3, 0x00010000, 0x0005, "Tarvo PEL", "Tarvo PEL process I/O");
    Mailbox(d, 0x0004); /* CoE */
    d.aSyncManagers.push_back(SiiSyncManager{0x1100, 2, 0x24, 0x01, SiiImage::SmOutputs});
    d.aSyncManagers.push_back(SiiSyncManager{0x1180, 2, 0x20, 0x01, SiiImage::SmInputs});
    d.aFmmuUsage = {1, 2, 3};
    d.aRxPdos.push_back(SiiPdo{0x1600, 2, "Outputs", {SiiPdoEntry{0x7000, 1, 8, "Output 1"}, SiiPdoEntry{0x7000, 2, 8, "Output 2"}}});
    d.aTxPdos.push_back(SiiPdo{0x1A00, 3, "Inputs", {SiiPdoEntry{0x6000, 1, 8, "Input 1"}, SiiPdoEntry{0x6000, 2, 8, "Input 2"}}});
    d.bDc = true;
    SimSlaveConfig c;
    c.sii = SiiImageBuilder::Build(d);
    /* two Ethernet ports, as a device cabled behind an EK1110 has */
    c.aPorts = {{SimPortKind::Mii, SimPortKind::Mii, SimPortKind::None, SimPortKind::None}};
    SimCoeDevice coe = CoeIdentity(d, 0x00030191); /* generic I/O, digital inputs and outputs */
    coe.aRxPdos = {SimCoePdo{0x1600, {0x70000108, 0x70000208}}};
    coe.aTxPdos = {SimCoePdo{0x1A00, {0x60000108, 0x60000208}}};
    c.coe = std::move(coe);
    return c;
}

SimSlaveConfig SimSlaveCatalog::Ek1110()
{
    SimSlaveConfig c = Passive(0x04562C52, 0x00110000, "EK1110", "EK1110 EtherCAT extension");
    c.aPorts = {{SimPortKind::Ebus, SimPortKind::Mii, SimPortKind::None, SimPortKind::None}};
    return c;
}

SimSlaveConfig SimSlaveCatalog::Ek1122()
{
    SimSlaveConfig c = Passive(0x04622C52, 0x00110000, "EK1122", "EK1122 2 port EtherCAT junction");
    c.aPorts = {{SimPortKind::Ebus, SimPortKind::Ebus, SimPortKind::Mii, SimPortKind::Mii}};
    return c;
}

bool SimSlaveCatalog::LoadFolder(const std::string& siiDir, std::vector<SimSiiFile>& aImages, std::string& error)
{
    aImages.clear();
    DIR* pDir = opendir(siiDir.c_str());
    if (pDir == nullptr) {
        error = "cannot open the SII folder " + siiDir;
        return false;
    }
    std::vector<std::string> aNames;
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string name = pEntry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
            aNames.push_back(name);
    }
    closedir(pDir);
    std::sort(aNames.begin(), aNames.end()); /* the first of two images of one identity does not depend on the folder's order */
    for (const std::string& name : aNames) {
        SimSiiFile file;
        file.name = name;
        if (!SiiImage::LoadFile(siiDir + "/" + name, file.image)) {
            error = "SII image " + siiDir + "/" + name + " is unreadable";
            return false;
        }
        aImages.push_back(std::move(file));
    }
    return true;
}

const SimSiiFile* SimSlaveCatalog::ByIdentity(const std::vector<SimSiiFile>& aImages, uint32_t dwVendor, uint32_t dwProduct,
                                              uint32_t dwRevision, SimSlaveConfig& config)
{
    for (const SimSiiFile& file : aImages) {
        const SiiImage& img = file.image;
        if (img.VendorId() == dwVendor && img.ProductCode() == dwProduct && (dwRevision == 0 || img.RevisionNo() == dwRevision)) {
            config = FromImage(img);
            return &file;
        }
    }
    return nullptr;
}
