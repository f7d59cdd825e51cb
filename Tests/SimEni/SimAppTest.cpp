/* The standalone simulator: its command line is checked before anything is
 * opened, and the program answers EtherCAT frames sent to it across a veth
 * pair, then stops cleanly on SIGTERM. */
#include "ProgramRun.h"
#include "RawSocketPeer.h"
#include "SimServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace {

TEST(SimAppArgs, CommandLineIsCheckedBeforeUse)
{
    struct Case
    {
        std::vector<std::string> args;
        bool ok;
    };
    const Case cases[] = {
        {{"-i", "veth0"}, true},
        {{"-i", "veth0", "-r", "250"}, true},
        {{"-i", "eth0.100", "-s", "/"}, true},
        {{"-i", "veth0", "-i", "veth1"}, true}, /* a ring: its return on the second */
        {{"-i", "veth0", "-i", "veth0"}, false},
        {{"-i", "veth0", "-i", "veth1", "-i", "veth2"}, false},
        {{"-i", "veth0", "-i", "a;b"}, false},
        {{}, false},
        {{"-i"}, false},
        {{"-i", "eth0; reboot"}, false},
        {{"-i", "a b"}, false},
        {{"-i", "../etc"}, false},
        {{"-i", ".."}, false},
        {{"-i", "averyveryverylongname"}, false},
        {{"-i", "veth0", "-r", "50"}, false},
        {{"-i", "veth0", "-r", "1e3"}, false},
        {{"-i", "veth0", "-s", "/no/such/folder"}, false},
        {{"-i", "veth0", "-x", "1"}, false},
        {{"--help"}, false},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        SimServer::Options options;
        std::string message;
        EXPECT_EQ(c.ok, SimServer::ParseArgs(c.args, options, message)) << message;
        EXPECT_EQ(c.ok, message.empty());
    }
}

TEST(SimAppArgs, EniFileMustBeAReadableRegularFile)
{
    for (const char* path : {"/no/such/file.xml", "/", "/dev/zero"}) {
        SCOPED_TRACE(path);
        SimServer::Options options;
        options.eniPath = path;
        std::string error;
        EXPECT_EQ(nullptr, SimServer::LoadNetwork(options, [] { return int64_t(0); }, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SimApp, AnswersAFrameOnAVethPeerAndStopsOnSigterm)
{
    const std::string ecsim = BuiltProgram("Host/ecsim");
    if (access(ecsim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the ecsim program is not built (" << ecsim << ")";
    VethPair veth;
    if (!veth.up)
        GTEST_SKIP() << "cannot create a veth pair here (needs root and the veth module)";
    CRawSocketPeer master;
    if (!master.Open(veth.b))
        GTEST_SKIP() << "raw sockets not available: " << master.Error();

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<uint8_t> reply;
    master.SetDeliver([&](const uint8_t* p, size_t n) {
        std::lock_guard<std::mutex> guard(lock);
        reply.assign(p, p + n);
        arrived.notify_all();
    });

    Child child;
    ASSERT_EQ(0, RunProgram({ecsim, "-i", veth.a, "-r", "100"}, &child.pid));

    /* BRD of the AL status: every slave of the default network answers */
    std::vector<uint8_t> frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xA4,
                                  14, 0x10, 7, 0x5A, 0, 0, 0x30, 0x01, 2, 0, 0, 0, 0, 0, 0, 0};
    frame.resize(60, 0);
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        master.Send(frame.data(), frame.size()); /* again: the program may not listen yet */
        std::unique_lock<std::mutex> guard(lock);
        answered = arrived.wait_for(guard, std::chrono::milliseconds(200), [&] { return !reply.empty(); });
    }
    master.SetDeliver(nullptr);
    ASSERT_TRUE(answered) << "no answer from ecsim on " << veth.a;
    ASSERT_GE(reply.size(), 30u);
    EXPECT_EQ(0x5A, reply[17]) << "the datagram index comes back";
    EXPECT_EQ(0x01, reply[26] & 0x0F) << "all in INIT";
    EXPECT_EQ(8, reply[28] | (reply[29] << 8)) << "working counter: the eight slaves";
    EXPECT_EQ(0x02, reply[6] & 0x02) << "processed by a slave";
    EXPECT_EQ(0, child.Terminate()) << "a clean stop on SIGTERM";
}

} // namespace
