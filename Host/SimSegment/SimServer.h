/*
 * Serves a simulated segment on a Linux network interface: EtherCAT frames
 * (EtherType 0x88A4) arriving there go into the segment's master port 0 and
 * its replies go back out, so that any master on the other end of the cable
 * (a veth peer, a real NIC) sees our bus. Given a second interface, the
 * segment is closed to a ring whose return (master port 1) is served there,
 * for a master with cable redundancy. The cable at each master port follows
 * its interface's link, so that a link taken down there is a cable pulled at
 * the slave (which then closes its port, as a ring's break needs). Also the
 * command line of the standalone simulator: options are checked here and
 * never reach a shell.
 */
#ifndef SIM_SERVER_H
#define SIM_SERVER_H

#include "RawSocketPeer.h"
#include "SimSegment.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class SimServer
{
public:
    struct Options
    {
        std::string interface;
        std::string ringInterface; /* a second -i: the ring's return; empty: a line */
        std::string eniPath;   /* empty: the default network */
        std::string siiDir;    /* folder of SII images (*.bin), matched by identity; empty: the fixture folder */
        uint32_t dwRefreshMs = 1000;
        bool help = false;     /* -h or --help: the usage asked for, nothing else done */
    };

    static std::string Usage();
    /* Arguments after the program name; false with the complaint (and the usage) in message. */
    static bool ParseArgs(const std::vector<std::string>& aArgs, Options& options, std::string& message);
    static bool ValidInterfaceName(const std::string& name);
    /* The network of the options: mirrored from the ENI file or the default one; for an ENI,
     * pImages (when given) receives which slave got which SII image. */
    static std::unique_ptr<SimSegment> LoadNetwork(const Options& options, SimSegment::TimeSource fnNowNs, std::string& error,
                                                   std::string* pImages = nullptr);

    explicit SimServer(std::unique_ptr<SimSegment> pSegment);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    /* ringInterface empty: a line; else the segment is closed to a ring served there */
    bool Start(const std::string& interface, const std::string& ringInterface, std::string& error);
    void Stop();

    /* a served interface that no longer exists (deleted under us), empty while all do */
    std::string GoneInterface() const;

    SimSegment& Segment() { return *m_pSegment; }
    uint64_t FramesServed() const { return m_qwFrames; }

private:
    static constexpr uint32_t kLinkWatchMs = 5; /* how soon a link change reaches the segment's cable */

    bool Serve(uint8_t byMasterPort, const std::string& interface, std::string& error);
    void WatchLinks();

    std::unique_ptr<SimSegment> m_pSegment;
    CRawSocketPeer m_aPeers[SimSegment::kMasterPorts];
    std::atomic<uint64_t> m_qwFrames{0};
    std::atomic<bool> m_bWatch{false};
    std::thread m_watch;
};

#endif /* SIM_SERVER_H */
