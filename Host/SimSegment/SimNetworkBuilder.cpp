#include "SimNetworkBuilder.h"

#include "SimSlaveCatalog.h"

SimNetworkBuilder::SimNetworkBuilder(SimSegment::TimeSource fnNowNs)
    : m_pSegment(std::make_unique<SimSegment>(std::move(fnNowNs)))
{
}

int SimNetworkBuilder::FreePort(size_t nSlave) const
{
    const SimSlave& s = static_cast<const SimSegment&>(*m_pSegment).Slave(nSlave);
    for (uint8_t p : {3, 1, 2})
        if (s.PortKind(p) != SimPortKind::None && !m_aUsed[nSlave][p])
            return p;
    return -1;
}

size_t SimNetworkBuilder::Add(SimSlaveConfig config, uint32_t dwCableNs)
{
    if (m_aUsed.empty()) {
        const size_t n = m_pSegment->AddSlave(std::move(config));
        m_aUsed.push_back({});
        m_aUsed[n][0] = true;
        m_pSegment->ConnectMaster(0, n, 0, dwCableNs);
        return n;
    }
    const size_t parent = m_aUsed.size() - 1;
    const int port = FreePort(parent);
    return AddAt(parent, static_cast<uint8_t>(port < 0 ? 1 : port), std::move(config), dwCableNs);
}

size_t SimNetworkBuilder::AddAt(size_t nParent, uint8_t byParentPort, SimSlaveConfig config, uint32_t dwCableNs)
{
    const size_t n = m_pSegment->AddSlave(std::move(config));
    m_aUsed.push_back({});
    Connect(nParent, byParentPort, n, 0, dwCableNs);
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
    m_aUsed.at(nSlave)[byPort & 3] = true;
    return *this;
}

std::unique_ptr<SimSegment> SimNetworkBuilder::Build()
{
    m_pSegment->Start();
    m_aUsed.clear();
    return std::move(m_pSegment);
}

std::unique_ptr<SimSegment> SimNetworkBuilder::DefaultNetwork(SimSegment::TimeSource fnNowNs, const std::string& siiDir)
{
    const std::string dir = siiDir.empty() ? SimSlaveCatalog::FixtureDir() : siiDir;
    SimSlaveConfig ek1100, el2004;
    if (!SimSlaveCatalog::Ek1100(dir, ek1100) || !SimSlaveCatalog::El2004(dir, el2004))
        return nullptr;
    SimNetworkBuilder b(std::move(fnNowNs));
    b.Add(ek1100, 50);
    b.Add(el2004);
    b.Add(el2004);
    b.Add(SimSlaveCatalog::El1014());
    b.Add(SimSlaveCatalog::El1014());
    b.Add(SimSlaveCatalog::El4132());
    b.Add(SimSlaveCatalog::Ek1110());
    return b.Build();
}
