/*
 * ecsim: the simulated EtherCAT network as a program of its own, served on a
 * Linux network interface (e.g. one end of a veth pair, with a master or
 * tshark on the other), printing a live table of the slaves until SIGINT or
 * SIGTERM. Needs CAP_NET_RAW.
 */
#include "HostPlatform.h"
#include "SimServer.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t s_bStop = 0;

void OnSignal(int)
{
    s_bStop = 1;
}

} // namespace

int main(int argc, char** argv)
{
    SimServer::Options options;
    std::string message;
    if (!SimServer::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), options, message)) {
        std::fputs(message.c_str(), stderr);
        std::fputs("\n", stderr);
        return 2;
    }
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

    const bool tty = isatty(STDOUT_FILENO);
    while (!s_bStop) {
        const std::string table = server.Segment().Table();
        std::printf("%s%s on %s%s%s, %llu frames served\n%s\n", tty ? "\033[H\033[2J" : "", "ecsim", options.interface.c_str(),
                    options.ringInterface.empty() ? "" : " and ", options.ringInterface.c_str(),
                    static_cast<unsigned long long>(server.FramesServed()), table.c_str());
        std::fflush(stdout);
        timespec wait{static_cast<time_t>(options.dwRefreshMs / 1000), static_cast<long>(options.dwRefreshMs % 1000) * 1000000L};
        nanosleep(&wait, nullptr); /* a signal ends the wait early */
    }
    server.Stop();
    std::printf("ecsim: stopped\n");
    return 0;
}
