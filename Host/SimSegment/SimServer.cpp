/*
 * Turns the command line into a network and carries that network's frames between its master ports
 * and real interfaces. The steps are meant in order: ParseArgs checks the options, LoadNetwork
 * builds the segment from them, the constructor takes it over, and Start opens the sockets and
 * then the link watch. From there frames are moved by the callbacks that Serve ties between a
 * socket and a master port, while a separate thread copies link changes to the cables. Stop undoes
 * this in reverse and also runs after a failed Start and from the destructor.
 */
#include "SimServer.h"

#include "EcConfigData.h"
#include "SimEniNetwork.h"
#include "SimSlaveCatalog.h"
#include "SimNetworkBuilder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <net/if.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The ENI is held in memory as one string, so its size is checked against this first; a file of
// exactly 67108864 bytes still passes.
constexpr off_t kMaxEniBytes = 64 * 1024 * 1024;

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string SimServer::Usage()
{
    return "usage: ecsim -i <interface> [-i <ring interface>] [-e <eni.xml>] [-s <sii folder>] [-r <refresh ms, 100..60000>]\n"
           "  serves a simulated EtherCAT network on the interface: the one of the ENI, or the default network;\n"
           "  a second -i closes it to a ring, whose last slave's free port is cabled to that interface\n"
           "  (for a master with cable redundancy); a link taken down is a cable pulled\n"
           "  an ENI slave whose vendor, product and revision match an image (*.bin) of the SII folder gets that image;\n"
           "  the SII folder is -s, else the folder sii beside the program\n"
           "  the slave table is shown every -r ms (default 1000); when the output is not a terminal it is\n"
           "  printed only when it changes\n";
}

// IFNAMSIZ counts the terminating zero, so with Linux's 16 the longest name accepted has 15
// characters. The two dot names are refused by hand because the character loop would let them
// pass.
bool SimServer::ValidInterfaceName(const std::string& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                        c == '.' || c == '@';
        if (!ok)
            return false;
    }
    return true;
}

bool SimServer::ParseArgs(const std::vector<std::string>& aArgs, Options& options, std::string& message)
{
    options = Options{};
    for (size_t i = 0; i < aArgs.size(); ++i) {
        const std::string& opt = aArgs[i];
        // Ends the parse at once: later arguments are not looked at and no interface is demanded,
        // but a bad argument before this one has already failed.
        if (opt == "-h" || opt == "--help") {
            options.help = true;
            return true;
        }
        if ((opt != "-i" && opt != "-e" && opt != "-s" && opt != "-r") || i + 1 >= aArgs.size()) {
            message = "unknown option or missing value: " + opt + "\n" + Usage();
            return false;
        }
        const std::string& value = aArgs[++i];
        // A zero byte inside the value would cut it short wherever it is passed on as a C string,
        // as to stat.
        if (value.empty() || value.find('\0') != std::string::npos) {
            message = "empty value for " + opt;
            return false;
        }
        if (opt == "-i") {
            if (!ValidInterfaceName(value)) {
                message = "not an interface name: " + value;
                return false;
            }
            // On the first -i both names are still empty and value is not, so the test passes. "-i
            // a -i b" fills both names, "-i a -i a" fails on the second, and a third -i fails
            // because the ring's name is taken.
            if (!options.ringInterface.empty() || value == options.interface) {
                message = "at most two distinct interfaces: the line's start and the ring's return";
                return false;
            }
            (options.interface.empty() ? options.interface : options.ringInterface) = value;
        } else if (opt == "-e") {
            options.eniPath = value;
        } else if (opt == "-s") {
            if (!IsDirectory(value)) {
                message = "not a folder: " + value;
                return false;
            }
            options.siiDir = value;
        } else {
            // Five digits are enough for 60000 and keep stoul from overflowing; everything else
            // becomes 0, which the range check below refuses with the same message.
            const bool digits = value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long ms = digits ? std::stoul(value) : 0;
            if (ms < 100 || ms > 60000) {
                message = "refresh must be 100..60000 ms: " + value;
                return false;
            }
            options.dwRefreshMs = static_cast<uint32_t>(ms);
        }
    }
    if (options.interface.empty()) {
        message = "an interface is needed\n" + Usage();
        return false;
    }
    return true;
}

// Returns null with the reason in error when there is no network to serve. fnNowNs is moved on
// into the segment, and pImages is written only once an ENI has passed its checks.
std::unique_ptr<SimSegment> SimServer::LoadNetwork(const Options& options, SimSegment::TimeSource fnNowNs, std::string& error,
                                                   std::string* pImages)
{
    if (options.eniPath.empty()) {
        auto seg = SimNetworkBuilder::DefaultNetwork(std::move(fnNowNs), options.siiDir);
        if (!seg)
            error = SimSlaveCatalog::FixtureProblem(options.siiDir.empty() ? SimSlaveCatalog::FixtureDir() : options.siiDir);
        return seg;
    }
    struct stat st {};
    if (stat(options.eniPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a file: " + options.eniPath;
        return nullptr;
    }
    if (st.st_size > kMaxEniBytes) {
        error = "ENI file too big: " + options.eniPath;
        return nullptr;
    }
    std::ifstream in(options.eniPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed without having reached its end,
    // which is the case caught here.
    if (!in.good() && !in.eof()) {
        error = "cannot read " + options.eniPath;
        return nullptr;
    }
    EC_T_MEMORY_LOGGER log = {0, 0};
    CEcConfigData cfg(0, &log);
    if (!SimEniNetwork::ReadEni(text.str(), cfg, error))
        return nullptr;
    SimEniNetwork net(cfg, options.siiDir);
    if (net.Count() == 0) {
        error = "the ENI configures no slave";
        return nullptr;
    }
    if (!net.Problem().empty()) {
        error = net.Problem();
        return nullptr;
    }
    if (pImages != nullptr)
        *pImages = net.ImageReport();
    return net.Build(std::move(fnNowNs));
}

// The segment must not be null, since Start, Stop and with it the destructor use it unchecked.
SimServer::SimServer(std::unique_ptr<SimSegment> pSegment) : m_pSegment(std::move(pSegment))
{
}

SimServer::~SimServer()
{
    // The watch thread must be joined before the members go: destroying a thread that is still
    // joinable terminates the program.
    Stop();
}

bool SimServer::Start(const std::string& interface, const std::string& ringInterface, std::string& error)
{
    // The ring is closed before the sockets open and the watch starts, because WatchLinks looks up
    // the slave behind each master port once, at its beginning.
    if (!ringInterface.empty() && !m_pSegment->CloseRing()) {
        error = "the network cannot be closed to a ring: its last slave has no free port";
        return false;
    }
    if (!Serve(0, interface, error) || (!ringInterface.empty() && !Serve(1, ringInterface, error))) {
        Stop();
        return false;
    }
    // Set before the thread exists; the other way round the loop could find it false and end at
    // once.
    m_bWatch = true;
    m_watch = std::thread(&SimServer::WatchLinks, this);
    return true;
}

bool SimServer::Serve(uint8_t byMasterPort, const std::string& interface, std::string& error)
{
    if (!ValidInterfaceName(interface)) {
        error = "not an interface name: " + interface;
        return false;
    }
    CRawSocketPeer& peer = m_aPeers[byMasterPort];
    IWirePeer& port = m_pSegment->MasterPort(byMasterPort);
    // Both directions are connected before the socket opens, so the first frame received already
    // has somewhere to go. The callbacks refer to the socket and the master port themselves, which
    // is why Stop takes them out again.
    port.SetDeliver([&peer](const uint8_t* pbyFrame, size_t nSize) { peer.Send(pbyFrame, nSize); });
    peer.SetDeliver([this, &port](const uint8_t* pbyFrame, size_t nSize) {
        ++m_qwFrames;
        port.Send(pbyFrame, nSize);
    });
    if (!peer.Open(interface)) {
        error = peer.Error();
        return false;
    }
    return true;
}

std::string SimServer::GoneInterface() const
{
    for (const CRawSocketPeer& peer : m_aPeers) {
        if (peer.IsInterfaceGone())
            return peer.Interface();
    }
    return std::string();
}

void SimServer::WatchLinks()
{
    /* the slave end of each master port's cable, where pulling it is seen */
    int anSlave[SimSegment::kMasterPorts] = {-1, -1};
    uint8_t abyPort[SimSegment::kMasterPorts] = {0, 0};
    for (size_t n = 0; n < m_pSegment->SlaveCount(); ++n) {
        for (uint8_t p = 0; p < 4; ++p) {
            const int nPeer = m_pSegment->PeerOf(n, p);
            // PeerOf gives a master port as a negative number above kNoPeer: -1 becomes index 0
            // and -2 becomes index 1.
            if (nPeer < 0 && nPeer > SimSegment::kNoPeer) {
                anSlave[-1 - nPeer] = int(n);
                abyPort[-1 - nPeer] = p;
            }
        }
    }
    bool abPlugged[SimSegment::kMasterPorts] = {true, true};
    while (m_bWatch) {
        for (uint8_t k = 0; k < SimSegment::kMasterPorts; ++k) {
            // A port without an open socket counts as unchanged, so on a line the unused second
            // port never moves a cable.
            const bool bUp = m_aPeers[k].IsOpen() ? m_aPeers[k].IsLinkUp() : abPlugged[k];
            if (bUp != abPlugged[k] && anSlave[k] >= 0) {
                abPlugged[k] = bUp;
                m_pSegment->SetCable(size_t(anSlave[k]), abyPort[k], bUp);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLinkWatchMs));
    }
}

void SimServer::Stop()
{
    // The watch ends first because it uses both the sockets and the segment; it may take one
    // kLinkWatchMs sleep to notice. The sockets are then closed before their callbacks are
    // removed. A second call finds no thread to join.
    m_bWatch = false;
    if (m_watch.joinable())
        m_watch.join();
    for (uint8_t k = 0; k < SimSegment::kMasterPorts; ++k) {
        m_aPeers[k].Close();
        m_aPeers[k].SetDeliver(nullptr);
        m_pSegment->MasterPort(k).SetDeliver(nullptr);
    }
}
