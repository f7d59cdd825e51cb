/*
 * Checks the simulated bus against an independent decoder. Four datagrams go one by one through a
 * capture tap on the master port of a three-slave line, the tap writes them and their replies to a
 * pcap file, and tshark turns that file into one comma-separated text line per frame. The tap must
 * be closed before tshark reads the file.
 */
#include "SimTestSlaves.h"

#include "PcapTap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace {

std::string RunCommand(const std::string& cmd)
{
    std::string out;
    // If the pipe can't be opened the result stays empty, and the caller's comparison fails
    // instead of the process.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

/* A scripted exchange captured through the pcap tap and decoded by tshark:
 * commands, addresses, lengths and working counters must read as sent and
 * as the slaves answered. */
TEST(SimTsharkTest, CaptureDecodesAsExpected)
{
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark not installed: cross-check skipped";
    auto bus = LineBus(3);
    // The tap's clock reads this variable by reference, so raising it after each datagram gives
    // later frames a later time.
    int64_t now = 0;
    CPcapTap tap(bus->Seg().MasterPort(0), [&now] { return static_cast<uint64_t>(now); });
    // The process id keeps test runs in parallel from sharing a file.
    const std::string path = "/tmp/sim_segment_" + std::to_string(getpid()) + ".pcap";
    ASSERT_TRUE(tap.Open(path));
    std::vector<std::vector<uint8_t>> replies;
    tap.SetDeliver([&replies](const uint8_t* f, size_t n) { replies.emplace_back(f, f + n); });
    const std::vector<Datagram> script = {
        Datagram::Read(BRD, 0, 0x0000, 2),
        Datagram::Write(APWR, 0xFFFF, 0x0010, Le(0x1002, 2)),
        Datagram::Read(FPRD, 0x1002, 0x0130, 2),
        Datagram::Read(APRD, 0xFFFE, 0x0000, 8),
    };
    for (const Datagram& d : script) {
        const auto f = MakeFrame({d});
        tap.Send(f.data(), f.size());
        ++now;
    }
    tap.Close();
    ASSERT_EQ(replies.size(), script.size());

    const std::string out = RunCommand("tshark -r " + path + " -T fields -E separator=, -e ecat.cmd -e ecat.adp -e ecat.ado -e ecat.subframe.length -e ecat.cnt 2>/dev/null");
    std::remove(path.c_str());
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    /* request then reply for each datagram; ADP of auto-increment commands comes back incremented */
    const std::vector<std::string> expect = {
        "0x07,0x0000,0x0000,2,0", "0x07,0x0003,0x0000,2,3",
        "0x02,0xffff,0x0010,2,0", "0x02,0x0002,0x0010,2,1",
        "0x04,0x1002,0x0130,2,0", "0x04,0x1002,0x0130,2,1",
        "0x01,0xfffe,0x0000,8,0", "0x01,0x0001,0x0000,8,1",
    };
    EXPECT_EQ(got, expect) << out;
}

} // namespace
