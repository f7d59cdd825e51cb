/* The standalone simulator: its command line is checked before anything is
 * opened, its help is on stdout, it finds its SII images beside itself, and
 * the program answers EtherCAT frames sent to it across a veth pair, prints
 * its table into a file only when it changes, then stops cleanly on SIGTERM,
 * or ends non-zero with a word when its interface is deleted. */
#include "EcTestPaths.h"
#include "ProgramRun.h"
#include "RawSocketPeer.h"
#include "SimServer.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* the threads of a process, other than its main thread, that leave a stop signal unblocked */
int ThreadsTakingStops(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::to_string(pid) == entry->d_name)
            continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                const unsigned long long stops = 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1);
                n += (mask & stops) != stops ? 1 : 0;
            }
        }
    }
    closedir(dir);
    return n;
}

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
        {{"--help"}, true}, /* the usage asked for */
        {{"-h", "-i", "a;b"}, true},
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
        EXPECT_EQ(c.args.size() > 0 && (c.args[0] == "--help" || c.args[0] == "-h"), options.help);
    }
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + part.size()))
        n++;
    return n;
}

/* the program's exit status, its stdout and its stderr apart */
int RunApart(const std::vector<std::string>& argv, const std::string& out, const std::string& err)
{
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* waits up to ms for the child to end: its exit status, -1 while it runs on */
int ExitWithin(Child& child, int ms)
{
    for (int i = 0; i < ms / 10; ++i) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    return -1;
}

} // namespace

TEST(SimApp, HelpIsOnStdoutWithExitZeroAndABadLineOnStderrWithTwo)
{
    const std::string ecsim = BuiltProgram("Host/ecsim");
    if (access(ecsim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the ecsim program is not built (" << ecsim << ")";
    const TempFile out("out.txt", "");
    const TempFile err("err.txt", "");
    for (const char* help : {"-h", "--help"}) {
        SCOPED_TRACE(help);
        EXPECT_EQ(0, RunApart({ecsim, help}, out.Path(), err.Path()));
        EXPECT_EQ(0u, ReadAll(out.Path()).rfind("usage: ecsim -i <interface>", 0)) << ReadAll(out.Path());
        EXPECT_NE(std::string::npos, ReadAll(out.Path()).find("-r")) << "the refresh is explained";
        EXPECT_EQ("", ReadAll(err.Path()));
    }
    EXPECT_EQ(2, RunApart({ecsim, "-x"}, out.Path(), err.Path()));
    EXPECT_EQ("", ReadAll(out.Path()));
    EXPECT_EQ(0u, ReadAll(err.Path()).rfind("ecsim: unknown option or missing value: -x", 0)) << ReadAll(err.Path());
}

/* A copy of the program elsewhere finds its SII images in the folder sii beside it, or names that folder and -s */
TEST(SimApp, TheSiiImagesAreFoundBesideTheProgram)
{
    const std::string ecsim = BuiltProgram("Host/ecsim");
    if (access(ecsim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the ecsim program is not built (" << ecsim << ")";
    const std::string dir = ::testing::TempDir() + "ecsim-moved-" + std::to_string(getpid());
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    const std::string moved = dir + "/ecsim";
    {
        std::ifstream in(ecsim, std::ios::binary);
        std::ofstream copy(moved, std::ios::binary);
        copy << in.rdbuf();
    }
    ASSERT_EQ(0, chmod(moved.c_str(), 0700));
    const TempFile out("out.txt", "");
    /* an interface that is not there: the program gets as far as opening it only with its images */
    EXPECT_EQ(1, RunProgram({moved, "-i", "ecsimnone0"}, nullptr, out.Path()));
    EXPECT_NE(std::string::npos, ReadAll(out.Path()).find("ecsim: no SII folder " + dir + "/sii: name one with -s"))
        << ReadAll(out.Path());
    ASSERT_EQ(0, mkdir((dir + "/sii").c_str(), 0700));
    for (const char* image : {"ek1100.bin", "el2004.bin"}) {
        std::ifstream in(std::string(EC_TESTS_SOURCE_DIR) + "/../Host/SimSegment/sii/" + image, std::ios::binary);
        std::ofstream copy(dir + "/sii/" + image, std::ios::binary);
        copy << in.rdbuf();
    }
    EXPECT_EQ(1, RunProgram({moved, "-i", "ecsimnone0"}, nullptr, out.Path()));
    EXPECT_NE(std::string::npos, ReadAll(out.Path()).find("no interface ecsimnone0")) << ReadAll(out.Path());
    for (const char* image : {"ek1100.bin", "el2004.bin"})
        unlink((dir + "/sii/" + image).c_str());
    rmdir((dir + "/sii").c_str());
    unlink(moved.c_str());
    rmdir(dir.c_str());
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
    /* only the main thread takes the stop: one held back by a thread that waits in a call never ends the program */
    EXPECT_EQ(0, ThreadsTakingStops(child.pid));
    EXPECT_EQ(0, child.Terminate()) << "a clean stop on SIGTERM";
}

/* Into a file the table comes with its legend, and again only when it changes (here: never, nothing changes the
 * slaves), not at every refresh; the interface deleted ends the program with a word and a non-zero status. */
TEST(SimApp, IntoAFileTheTableIsPrintedOnChangeAndADeletedInterfaceEndsTheProgram)
{
    const std::string ecsim = BuiltProgram("Host/ecsim");
    if (access(ecsim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the ecsim program is not built (" << ecsim << ")";
    VethPair veth;
    if (!veth.up)
        GTEST_SKIP() << "cannot create a veth pair here (needs root and the veth module)";
    const TempFile out("ecsim.txt", "");
    Child child;
    ASSERT_EQ(0, RunProgram({ecsim, "-i", veth.a, "-r", "100"}, &child.pid, out.Path()));
    for (int i = 0; i < 1000 && Count(ReadAll(out.Path()), "frames served") == 0; ++i)
        usleep(10000);
    ASSERT_EQ(1u, Count(ReadAll(out.Path()), "frames served")) << ReadAll(out.Path());
    usleep(1000000); /* ten refreshes */
    EXPECT_EQ(1u, Count(ReadAll(out.Path()), "frames served")) << ReadAll(out.Path());
    EXPECT_NE(std::string::npos, ReadAll(out.Path()).find("ports: - none, L link, o open without link"));
    ASSERT_EQ(0, RunProgram({"ip", "link", "del", veth.a}));
    EXPECT_EQ(1, ExitWithin(child, 10000)) << ReadAll(out.Path());
    EXPECT_NE(std::string::npos, ReadAll(out.Path()).find("ecsim: interface " + veth.a + " is gone")) << ReadAll(out.Path());
}

} // namespace
