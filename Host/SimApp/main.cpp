/*
 * ecsim: the simulated EtherCAT network as a program of its own, served on a
 * Linux network interface (e.g. one end of a veth pair, with a master or
 * tshark on the other), printing a table of the slaves until SIGINT or
 * SIGTERM, or until a served interface is deleted. Needs CAP_NET_RAW.
 */
#include "HostPlatform.h"
#include "SimServer.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t s_bStop = 0;

void OnSignal(int)
{
    s_bStop = 1;
}

constexpr uint32_t kTickMs = 100; /* how soon a signal or a deleted interface is seen */

const char* const kLegend =
    "pos: auto-increment position; addr: station address; ports: - none, L link, o open without link,\n"
    "  >n.p cabled to slave n's port p, >Mk to master port k; rx errors and lost links: per port (0x0300, 0x0310);\n"
    "  state: AL state, +ERR with the AL status code, off: not powered\n";

/* the folder sii beside this program, where the build puts the images; empty when there is none */
std::string SiiDirBesideProgram(std::string* pLookedAt)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    std::string dir(path, size_t(n));
    dir = dir.substr(0, dir.rfind('/')) + "/sii";
    *pLookedAt = dir;
    struct stat st {};
    return (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? dir : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    SimServer::Options options;
    std::string message;
    if (!SimServer::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), options, message)) {
        std::fprintf(stderr, "ecsim: %s\n", message.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(SimServer::Usage().c_str(), stdout);
        return 0;
    }
    if (options.siiDir.empty()) {
        std::string lookedAt = "beside the program";
        options.siiDir = SiiDirBesideProgram(&lookedAt);
        if (options.siiDir.empty()) {
            std::fprintf(stderr, "ecsim: no SII folder %s: name one with -s (the repository's Host/SimSegment/sii)\n",
                         lookedAt.c_str());
            return 1;
        }
    }
    /* a stop is taken by this thread alone: the platform's and the server's threads start with it blocked, since a
     * thread that waits long in a call may hold a signal's handler back (the thread sanitizer runs it at the thread's
     * next call) */
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    HostPlatformStart(HostTimeMode::Real);
    std::string images;
    auto segment = SimServer::LoadNetwork(options, &SimSegment::HostClockNs, message, &images);
    if (!segment) {
        std::fprintf(stderr, "ecsim: %s\n", message.c_str());
        return 1;
    }
    std::fputs(images.c_str(), stdout);
    /* before the first frame is served: a peer that got its answer may stop us at once */
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    SimServer server(std::move(segment));
    if (!server.Start(options.interface, options.ringInterface, message)) {
        std::fprintf(stderr, "ecsim: %s\n", message.c_str());
        return 1;
    }

    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr); /* a stop that came meanwhile is taken now */

    /* into a file or a pipe only what changed, not a table a second */
    const bool tty = isatty(STDOUT_FILENO);
    if (!tty)
        std::fputs(kLegend, stdout);
    std::string lastTable;
    std::string gone;
    for (uint32_t dwSinceMs = options.dwRefreshMs; !s_bStop; dwSinceMs += kTickMs) {
        gone = server.GoneInterface();
        if (!gone.empty())
            break;
        if (dwSinceMs >= options.dwRefreshMs) {
            dwSinceMs = 0;
            const std::string table = server.Segment().Table();
            if (tty || table != lastTable) {
                std::printf("%s%s on %s%s%s, %llu frames served\n%s%s\n", tty ? "\033[H\033[2J" : "", "ecsim",
                            options.interface.c_str(), options.ringInterface.empty() ? "" : " and ",
                            options.ringInterface.c_str(), static_cast<unsigned long long>(server.FramesServed()),
                            table.c_str(), tty ? kLegend : "");
                std::fflush(stdout);
                lastTable = table;
            }
        }
        timespec wait{0, long(kTickMs) * 1000000L};
        nanosleep(&wait, nullptr); /* a signal ends the wait early */
    }
    server.Stop();
    if (!gone.empty()) {
        std::fprintf(stderr, "ecsim: interface %s is gone: nothing can be served there any more\n", gone.c_str());
        return 1;
    }
    std::printf("ecsim: stopped\n");
    return 0;
}
