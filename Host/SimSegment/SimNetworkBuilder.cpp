/*
 * Puts a segment together slave by slave, noting for each one which ports are taken and which one
 * its cable enters. Add finds a free port on the last slave and leaves the rest to AddAt, which
 * places the new slave and cables it through Connect. Build starts the segment and gives it away,
 * so a builder makes one network. The ready-made networks go through CatalogNetwork, which loads
 * the slave images and then calls a layout function on a fresh builder.
 */
#include "SimNetworkBuilder.h"

#include "SimSlaveCatalog.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

// The order in which a frame visits a slave's ports, read as a circle from the port it enters.
constexpr uint8_t kFrameOrder[4] = {0, 3, 1, 2};

/* The catalog slaves backed by real SII images. */
struct ImageSlaves
{
    SimSlaveConfig ek1100, el2004;
};

/* A network of catalog slaves laid out by fnLay; nullptr when the real images can't be read. */
std::unique_ptr<SimSegment> CatalogNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir,
                                           const std::function<void(SimNetworkBuilder&, const ImageSlaves&)>& fnLay)
{
    const std::string dir = siiDir.empty() ? SimSlaveCatalog::FixtureDir() : siiDir;
    ImageSlaves img;
    if (!SimSlaveCatalog::Ek1100(dir, img.ek1100) || !SimSlaveCatalog::El2004(dir, img.el2004))
        return nullptr;
    SimNetworkBuilder b(std::move(fnNowNs));
    fnLay(b, img);
    return b.Build();
}

/* The default network's slaves in bus order. */
std::vector<SimSlaveConfig> DefaultSlaves(const ImageSlaves& img)
{
    return {img.ek1100, img.el2004, img.el2004, SimSlaveCatalog::El1014(), SimSlaveCatalog::El1014(),
            SimSlaveCatalog::El4132(), SimSlaveCatalog::Ek1110(), SimSlaveCatalog::TarvoPel()};
}

/* The default network's slaves, changed by fnVary, in a line. */
std::unique_ptr<SimSegment> DefaultLine(SimSegment::TimeSource fnNowNs, const std::string& siiDir,
                                        const std::function<void(std::vector<SimSlaveConfig>&)>& fnVary)
{
    // fnVary can be captured by reference because CatalogNetwork runs the layout before it
    // returns.
    return CatalogNetwork(std::move(fnNowNs), siiDir, [&fnVary](SimNetworkBuilder& b, const ImageSlaves& img) {
        std::vector<SimSlaveConfig> slaves = DefaultSlaves(img);
        fnVary(slaves);
        for (size_t i = 0; i < slaves.size(); ++i)
            b.Add(std::move(slaves[i]), i == 0 ? 50 : 0);
    });
}

} // namespace

SimNetworkBuilder::SimNetworkBuilder(SimSegment::TimeSource fnNowNs)
    : m_pSegment(std::make_unique<SimSegment>(std::move(fnNowNs)))
{
}

int SimNetworkBuilder::FreePort(size_t nSlave) const
{
    const SimSlave& s = static_cast<const SimSegment&>(*m_pSegment).Slave(nSlave);
    size_t in = 0;
    // Ends without a bounds check because Place masks the entry port to 0..3 and each of these
    // values is in kFrameOrder.
    while (kFrameOrder[in] != m_aInPort[nSlave])
        ++in;
    // Starts at 1 to skip the entry port itself. For a slave entered at port 1 (in = 2) the ports
    // tried are 2, 0, 3; for one entered at port 0 they are 3, 1, 2.
    for (size_t i = 1; i < 4; ++i) {
        const uint8_t p = kFrameOrder[(in + i) % 4];
        if (s.PortKind(p) != SimPortKind::None && !m_aUsed[nSlave][p])
            return p;
    }
    return -1;
}

size_t SimNetworkBuilder::Place(SimSlaveConfig config, uint8_t byInPort)
{
    // The index from the segment is also used for m_aUsed and m_aInPort, so the three must grow
    // together, one entry per slave.
    const size_t n = m_pSegment->AddSlave(std::move(config));
    m_aUsed.push_back({});
    m_aInPort.push_back(static_cast<uint8_t>(byInPort & 3));
    return n;
}

size_t SimNetworkBuilder::Add(SimSlaveConfig config, uint32_t dwCableNs, uint8_t byInPort)
{
    if (m_aUsed.empty()) {
        const size_t n = Place(std::move(config), byInPort);
        // The master's cable doesn't go through Connect, so the port is marked here; otherwise
        // FreePort could be asked about a port whose use was never noted.
        m_aUsed[n][byInPort & 3] = true;
        m_pSegment->ConnectMaster(0, n, byInPort, dwCableNs);
        return n;
    }
    const size_t parent = m_aUsed.size() - 1;
    const int port = FreePort(parent);
    // Port 1 stands in when the parent has no free port left.
    return AddAt(parent, static_cast<uint8_t>(port < 0 ? 1 : port), std::move(config), dwCableNs, byInPort);
}

size_t SimNetworkBuilder::AddAt(size_t nParent, uint8_t byParentPort, SimSlaveConfig config, uint32_t dwCableNs, uint8_t byInPort)
{
    // The slave has to be placed first: Connect marks ports of both ends and at() throws for an
    // index without an entry.
    const size_t n = Place(std::move(config), byInPort);
    Connect(nParent, byParentPort, n, byInPort, dwCableNs);
    return n;
}

SimNetworkBuilder& SimNetworkBuilder::Connect(size_t nSlaveA, uint8_t byPortA, size_t nSlaveB, uint8_t byPortB, uint32_t dwCableNs)
{
    m_pSegment->Connect(nSlaveA, byPortA, nSlaveB, byPortB, dwCableNs);
    m_aUsed.at(nSlaveA)[byPortA & 3] = true;
    m_aUsed.at(nSlaveB)[byPortB & 3] = true;
    return *this;
}

SimNetworkBuilder& SimNetworkBuilder::RingReturn(size_t nSlave, uint8_t byPort, uint32_t dwCableNs)
{
    m_pSegment->ConnectMaster(1, nSlave, byPort, dwCableNs);
    // Marked as taken so that a later Add doesn't choose the port of the return cable.
    m_aUsed.at(nSlave)[byPort & 3] = true;
    return *this;
}

std::unique_ptr<SimSegment> SimNetworkBuilder::Build()
{
    m_pSegment->Start();
    m_aUsed.clear();
    m_aInPort.clear();
    // Leaves m_pSegment null, so nothing can be added or connected after this.
    return std::move(m_pSegment);
}

std::unique_ptr<SimSegment> SimNetworkBuilder::DefaultNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    return DefaultLine(std::move(fnNowNs), siiDir, [](std::vector<SimSlaveConfig>&) {});
}

std::unique_ptr<SimSegment> SimNetworkBuilder::SevenSlaveNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    // The last entry of DefaultSlaves is the customer's device; without it seven of the eight
    // remain.
    return DefaultLine(std::move(fnNowNs), siiDir, [](std::vector<SimSlaveConfig>& slaves) { slaves.pop_back(); });
}

std::unique_ptr<SimSegment> SimNetworkBuilder::MismatchedNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    return DefaultLine(std::move(fnNowNs), siiDir, [](std::vector<SimSlaveConfig>& slaves) {
        // Index 1 is an EL2004, and position 3 lies right behind the two at 1 and 2, which makes
        // nine slaves. The copy is taken first because the insert moves the elements.
        SimSlaveConfig third = slaves[1];
        slaves.insert(slaves.begin() + 3, std::move(third));
    });
}

std::unique_ptr<SimSegment> SimNetworkBuilder::LineNetwork(size_t nSlaves, SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    return CatalogNetwork(std::move(fnNowNs), siiDir, [nSlaves](SimNetworkBuilder& b, const ImageSlaves& img) {
        // For nSlaves = 4 this gives EK1100, EL2004, EL1014, EL2004; only the first cable has a
        // delay.
        for (size_t i = 0; i < nSlaves; ++i)
            b.Add(i == 0 ? img.ek1100 : i % 2 ? img.el2004 : SimSlaveCatalog::El1014(), i == 0 ? 50 : 0);
    });
}

std::unique_ptr<SimSegment> SimNetworkBuilder::BranchNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    return CatalogNetwork(std::move(fnNowNs), siiDir, [](SimNetworkBuilder& b, const ImageSlaves& img) {
        b.Add(img.ek1100, 50);
        b.Add(img.el2004);
        const size_t junction = b.Add(SimSlaveCatalog::Ek1122());
        // The inner AddAt returns the index of the slave it hung on the junction, and the outer
        // one uses it as parent. The branches are added at ports 3, 1, 2, the frame order, so the
        // indexes run 3 and 4, then 5 and 6, then 7 and 8 as on the bus.
        b.AddAt(b.AddAt(junction, 3, img.ek1100, 100), 3, SimSlaveCatalog::El1014());
        b.AddAt(b.AddAt(junction, 1, SimSlaveCatalog::El1014()), 1, SimSlaveCatalog::Ek1110());
        b.AddAt(b.AddAt(junction, 2, img.ek1100, 100), 3, img.el2004);
    });
}

std::unique_ptr<SimSegment> SimNetworkBuilder::StarNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    return CatalogNetwork(std::move(fnNowNs), siiDir, [](SimNetworkBuilder& b, const ImageSlaves& img) {
        b.Add(img.ek1100, 50);
        const size_t first = b.Add(SimSlaveCatalog::Ek1122());
        /* added in frame order, so that index and position agree */
        b.AddAt(b.AddAt(first, 3, img.ek1100, 100), 3, img.el2004);
        // The second junction and its branches (indexes 4 to 8) come before port 2 of the first,
        // because a frame returns from port 1 only after passing all of them.
        const size_t second = b.AddAt(first, 1, SimSlaveCatalog::Ek1122());
        b.AddAt(b.AddAt(second, 3, img.ek1100, 100), 3, img.el2004);
        b.AddAt(b.AddAt(second, 2, img.ek1100, 100), 3, SimSlaveCatalog::El1014());
        b.AddAt(b.AddAt(first, 2, img.ek1100, 100), 3, SimSlaveCatalog::El1014());
    });
}

std::unique_ptr<SimSegment> SimNetworkBuilder::CrossedLineNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    return CatalogNetwork(std::move(fnNowNs), siiDir, [](SimNetworkBuilder& b, const ImageSlaves& img) {
        b.Add(img.ek1100, 50);
        b.Add(img.el2004);
        b.Add(SimSlaveCatalog::Ek1110());
        // The new EK1100 is entered at port 1. Its port 3 is named outright because Add would try
        // ports 2 and 0 before it.
        b.AddAt(b.Add(img.ek1100, 100, 1), 3, SimSlaveCatalog::El1014());
    });
}
