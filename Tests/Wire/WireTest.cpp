/*
 * The cable ends of the emulated port: a pcap tap that tshark reads, and a
 * raw socket on a veth pair carrying frames from the driver to another
 * program and back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

#include "../Icss/IcssTestPort.h"
#include "HostPlatform.h"
#include "PcapTap.h"
#include "RawSocketPeer.h"
#include "RealTimeRight.h"

namespace {

// Puts together four bytes with the lowest first, so D4 C3 B2 A1 gives 0xA1B2C3D4. There is no
// bounds check: the caller must make sure that nAt + 3 lies inside oData.
uint32_t Le32(const std::vector<uint8_t>& oData, size_t nAt)
{
    return uint32_t(oData[nAt]) | uint32_t(oData[nAt + 1]) << 8 | uint32_t(oData[nAt + 2]) << 16 | uint32_t(oData[nAt + 3]) << 24;
}

// Returns what the command wrote to standard output. The exit status is dropped and a failed popen
// also gives an empty string, so callers can only tell success by the text.
std::string RunShell(const std::string& oCommand)
{
    std::string oOut;
    FILE* pPipe = popen(oCommand.c_str(), "r");
    if (pPipe == nullptr) {
        return oOut;
    }
    char szBuf[256];
    while (std::fgets(szBuf, sizeof(szBuf), pPipe) != nullptr) {
        oOut += szBuf;
    }
    pclose(pPipe);
    return oOut;
}

TEST(WirePcapTap, WritesBothDirectionsWithTimeStampsThatTsharkReads)
{
    // The process id keeps test processes running at the same time from writing to the same
    // capture file.
    const std::string oPath = ::testing::TempDir() + "icss_tap_" + std::to_string(getpid()) + ".pcap";
    CIcssTestPort oPort(eIcssEmuBoard_am3359, 1);
    CPcapTap oTap(oPort.m_oPeer, [] { return HostTimeNowUs(); });
    ASSERT_TRUE(oTap.Open(oPath));
    oPort.m_oEmu.Plug(1, &oTap);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());

    HostTimeAdvanceUs(250);
    // One stamp is compared with all four records, so the time must not be advanced again before
    // Step has run.
    const uint64_t qwStampUs = HostTimeNowUs();
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(TestFrame(60, 1)));
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(TestFrame(1518, 2)));
    oPort.m_oEmu.Step();
    EXPECT_EQ(4u, oTap.FramesWritten()); /* two out, two back */
    oTap.Close();

    std::ifstream oFile(oPath, std::ios::binary);
    const std::vector<uint8_t> oData((std::istreambuf_iterator<char>(oFile)), std::istreambuf_iterator<char>());
    ASSERT_GE(oData.size(), 24u);
    EXPECT_EQ(0xA1B2C3D4u, Le32(oData, 0));
    EXPECT_EQ(1u, Le32(oData, 20)); /* Ethernet */
    // Records follow the 24-byte file header, each with a 16-byte header of seconds, microseconds,
    // captured length and original length. The four records end at 24 + 2 * (16 + 60) + 2 * (16 +
    // 1518) = 3244, which must be the file size.
    size_t nAt = 24;
    const size_t aSizes[] = {60, 60, 1518, 1518};
    for (size_t nSize : aSizes) {
        // Checked before the reads because Le32 would run past the end of a truncated file.
        ASSERT_LE(nAt + 16 + nSize, oData.size());
        EXPECT_EQ(qwStampUs / 1000000, Le32(oData, nAt));
        EXPECT_EQ(qwStampUs % 1000000, Le32(oData, nAt + 4));
        EXPECT_EQ(nSize, Le32(oData, nAt + 8));
        EXPECT_EQ(nSize, Le32(oData, nAt + 12));
        nAt += 16 + nSize;
    }
    EXPECT_EQ(oData.size(), nAt);

    if (RunShell("command -v tshark").empty()) {
        GTEST_SKIP() << "tshark is not installed: the capture file was checked by hand only";
    }
    const std::string oOut = RunShell("tshark -r " + oPath + " -T fields -e frame.len -e eth.type 2>/dev/null");
    EXPECT_EQ("60\t0x88a4\n60\t0x88a4\n1518\t0x88a4\n1518\t0x88a4\n", oOut);
    std::remove(oPath.c_str());
}

/* A veth pair that exists for the life of the test. */
class CVethPair
{
public:
    // Five digits of the process id at most keep the names within 8 characters, below the 15 that
    // Linux allows for an interface: process 1234567 gets h7a34567.
    CVethPair()
        : m_oA("h7a" + std::to_string(getpid() % 100000)), m_oB("h7b" + std::to_string(getpid() % 100000))
    {
        // Clears a pair of the same name that an earlier run may have left, which would make the
        // add fail.
        RunShell("ip link del " + m_oA + " 2>/dev/null");
        m_bUp = std::system(("ip link add " + m_oA + " type veth peer name " + m_oB + " 2>/dev/null").c_str()) == 0
                && std::system(("ip link set " + m_oA + " up && ip link set " + m_oB + " up").c_str()) == 0;
    }
    // Removing one end of a veth pair removes the other with it.
    ~CVethPair() { RunShell("ip link del " + m_oA + " 2>/dev/null"); }

    bool m_bUp;
    std::string m_oA;
    std::string m_oB;
};

TEST(WireRawSocket, FrameCrossesAVethPairAndComesBack)
{
    CVethPair oVeth;
    if (!oVeth.m_bUp) {
        GTEST_SKIP() << "cannot create a veth pair here (needs root and the veth module)";
    }
    CRawSocketPeer oPortEnd;
    CRawSocketPeer oFarEnd;
    if (!oPortEnd.Open(oVeth.m_oA) || !oFarEnd.Open(oVeth.m_oB)) {
        GTEST_SKIP() << "raw sockets not available: " << oPortEnd.Error() << oFarEnd.Error();
    }
    HostWaitUntil([&] { return oPortEnd.IsLinkUp(); }, "veth link up");
    /* the other program answers every EtherCAT frame with its working counter raised */
    oFarEnd.SetDeliver([&oFarEnd](const uint8_t* pbyFrame, size_t nSize) {
        std::vector<uint8_t> oReply(pbyFrame, pbyFrame + nSize);
        oReply[nSize - 1] = uint8_t(oReply[nSize - 1] + 1);
        oFarEnd.Send(oReply.data(), oReply.size());
    });

    CIcssTestPort oPort(eIcssEmuBoard_am572x, 1);
    oPort.m_oEmu.Plug(1, &oPortEnd);
    ASSERT_EQ(EC_E_NOERROR, oPort.Open());
    ASSERT_EQ(eLinkStatus_OK, oPort.m_oDrv.pfEcLinkGetStatus(oPort.m_pvInstance));

    const std::vector<uint8_t> oFrame = TestFrame(100, 5);
    ASSERT_EQ(EC_E_NOERROR, oPort.Send(oFrame));
    std::vector<uint8_t> oBack;
    // Recv can succeed without a frame, so the wait also asks for a non-empty buffer. Each poll
    // steps the emulation first.
    HostWaitUntil(
        [&] {
            oPort.m_oEmu.Step();
            return oPort.Recv(&oBack) == EC_E_NOERROR && !oBack.empty();
        },
        "the frame back from the veth peer");
    std::vector<uint8_t> oExpected = oFrame;
    oExpected.back() = uint8_t(oExpected.back() + 1);
    EXPECT_EQ(oExpected, oBack);
    oPort.Close();
    oFarEnd.SetDeliver(nullptr);
}

/* The receiving end of a cable is hardware: in a real-time run a frame must not wait for the machine's other work
 * to let a plain thread take it in, or a loaded host delays every reply past the cycle. */
TEST(WireRawSocket, InARealTimeRunFramesAreTakenInAtTheHardwaresPriority)
{
    CVethPair oVeth;
    if (!oVeth.m_bUp) {
        GTEST_SKIP() << "cannot create a veth pair here (needs root and the veth module)";
    }
    // Decides at the end which scheduling policy the receiving thread must have had.
    const bool bAllowed = RealTimeAllowed();
    HostPlatformStart(HostTimeMode::Real);
    // -1 stands for no frame yet; it is no valid policy, SCHED_OTHER being 0 on Linux.
    std::atomic<int> nPolicy{-1};
    std::atomic<int> nPriority{-1};
    {
        // The inner block destroys both sockets before the platform is reset.
        CRawSocketPeer oPortEnd;
        CRawSocketPeer oFarEnd;
        if (!oPortEnd.Open(oVeth.m_oA) || !oFarEnd.Open(oVeth.m_oB)) {
            // GTEST_SKIP returns from the test, so the reset after the block would not be reached.
            HostPlatformReset();
            GTEST_SKIP() << "raw sockets not available: " << oPortEnd.Error() << oFarEnd.Error();
        }
        // Runs on the thread that delivers the frame, so pthread_self names the very thread being
        // tested.
        oFarEnd.SetDeliver([&](const uint8_t*, size_t) {
            sched_param oParam{};
            int nMine = -1;
            pthread_getschedparam(pthread_self(), &nMine, &oParam);
            // The priority is stored before the policy because the wait below watches only the
            // policy; once that changes, the priority is valid too.
            nPriority = oParam.sched_priority;
            nPolicy   = nMine;
        });
        HostWaitUntil([&] { return oPortEnd.IsLinkUp() && oFarEnd.IsLinkUp(); }, "veth link up");
        const std::vector<uint8_t> oFrame = TestFrame(100, 5);
        oPortEnd.Send(oFrame.data(), oFrame.size());
        HostWaitUntil([&] { return nPolicy.load() != -1; }, "the frame at the far end");
        oFarEnd.SetDeliver(nullptr);
    }
    HostPlatformReset();
    if (bAllowed) {
        EXPECT_EQ(SCHED_FIFO, nPolicy.load());
        EXPECT_EQ(sched_get_priority_max(SCHED_FIFO), nPriority.load());
    } else {
        EXPECT_EQ(SCHED_OTHER, nPolicy.load());
    }
}

} // namespace
