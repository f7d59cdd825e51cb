/*
 * Frame logging: the frames of a real run reach every logger of the
 * instance's multiplexer, and the frame spy's datagram walk, which hands on
 * only datagrams that lie whole inside their frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "EcApi.h"
#include "FrameSpy.h"
#include "InterfaceOnBusRig.h"

namespace {

const EC_T_DWORD kStateTimeoutMs = 15000;

/* a spy that keeps the lengths and first bytes (the command) of the datagrams it is handed */
class RecordingSpy : public CFrameSpy
{
public:
    EC_T_VOID DatagramHandler(EC_T_DWORD, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame, EC_T_BYTE* pbyDatagram,
                              EC_T_DWORD dwDatagramLen) override
    {
        EXPECT_LE((size_t)(pbyDatagram - pbyFrame) + dwDatagramLen, (size_t)dwFrameSize);
        aLengths.push_back(dwDatagramLen);
        aCommands.push_back(pbyDatagram[0]);
        nDatagrams++;
    }
    std::vector<EC_T_DWORD> aLengths;
    std::vector<EC_T_BYTE>  aCommands;
    std::atomic<int>        nDatagrams{0};
};

/* an EtherCAT frame of the given datagrams (command, data length, more-follows flag as the header says) */
struct DatagramSpec
{
    EC_T_BYTE  byCmd;
    EC_T_WORD  wLenField; /* the header's length word, flags included */
    EC_T_DWORD dwDataBytes; /* bytes of data actually placed */
};
std::vector<EC_T_BYTE> Frame(const std::vector<DatagramSpec>& aSpecs, EC_T_WORD wEtherType = 0x88A4)
{
    std::vector<EC_T_BYTE> aFrame(14, 0);
    aFrame[12] = (EC_T_BYTE)(wEtherType >> 8);
    aFrame[13] = (EC_T_BYTE)wEtherType;
    aFrame.push_back(0);
    aFrame.push_back(0x10);
    for (const DatagramSpec& oSpec : aSpecs) {
        EC_T_BYTE abyHdr[10] = {oSpec.byCmd, 0, 0, 0, 0, 0, (EC_T_BYTE)oSpec.wLenField,
                                (EC_T_BYTE)(oSpec.wLenField >> 8), 0, 0};
        aFrame.insert(aFrame.end(), abyHdr, abyHdr + 10);
        aFrame.insert(aFrame.end(), oSpec.dwDataBytes + 2, 0xEE);
    }
    return aFrame;
}

TEST(FrameSpy, WalksEveryDatagramInsideTheFrame)
{
    struct Case
    {
        const char*                szName;
        std::vector<EC_T_BYTE>     aFrame;
        std::vector<EC_T_DWORD>    aExpectedLengths;
    };
    std::vector<Case> aCases = {
        {"three datagrams, the first two with the more flag",
         Frame({{4, 0x8002, 2}, {7, 0x8000 | 11, 11}, {12, 4, 4}}), {14, 23, 16}},
        {"the walk ends at a datagram without the more flag", Frame({{4, 2, 2}, {7, 2, 2}}), {14}},
        {"a datagram that says it is longer than the frame's rest is not handed on",
         Frame({{4, 0x8002, 2}, {7, 0x8000 | 0x7FF, 10}}), {14}},
        {"a first datagram running past the end", Frame({{4, 40, 20}}), {}},
        {"a more flag on the last datagram stops at the frame's end", Frame({{4, 0x8002, 2}}), {14}},
        {"the frame ends inside the next header", {}, {14}},
        {"not EtherCAT", Frame({{4, 2, 2}}, 0x0800), {}},
    };
    /* a more flag followed by six bytes: too few for another header */
    aCases[5].aFrame = Frame({{4, 0x8002, 2}});
    aCases[5].aFrame.insert(aCases[5].aFrame.end(), 6, 0);
    for (Case& oCase : aCases) {
        RecordingSpy oSpy;
        oSpy.FrameHandler(0, (EC_T_DWORD)oCase.aFrame.size(), oCase.aFrame.data());
        EXPECT_EQ(oCase.aExpectedLengths, oSpy.aLengths) << oCase.szName;
    }
    /* 25 bytes are too short for an EtherCAT frame, even when they hold a whole small datagram */
    std::vector<EC_T_BYTE> aShort = Frame({{4, 0, 0}});
    aShort.resize(25);
    RecordingSpy oSpy;
    oSpy.FrameHandler(0, (EC_T_DWORD)aShort.size(), aShort.data());
    EXPECT_TRUE(oSpy.aLengths.empty());
}

/* frames of the bus run through the multiplexer of instance 0 to a counting logger and a spy */
TEST(FrameLog, FramesOfARunReachTwoLoggers)
{
    InterfaceOnBusRig oRig;
    ASSERT_EQ(oRig.dwInitResult, EC_E_NOERROR);
    ASSERT_EQ(oRig.Configure(), EC_E_NOERROR);

    struct Counter
    {
        std::atomic<int>        nFrames{0};
        std::atomic<EC_T_DWORD> dwLastSize{0};
        static EC_T_VOID Log(EC_T_VOID* pvContext, EC_T_DWORD, EC_T_DWORD dwFrameSize, EC_T_BYTE* pbyFrame)
        {
            Counter* pThis = (Counter*)pvContext;
            EXPECT_NE(pbyFrame, nullptr);
            pThis->dwLastSize = dwFrameSize;
            pThis->nFrames++;
        }
    } oCounter;
    CFrameLogMultiplexer& oMux = G_aLogMultiplexer[0];
    EXPECT_EQ(oMux.AddFrameLogger(&oCounter, Counter::Log), EC_E_NOERROR);
    RecordingSpy oSpy;
    EXPECT_EQ(oSpy.Install(0), EC_E_NOERROR);
    EXPECT_EQ(oSpy.Install(0), EC_E_NOERROR); /* a second install joins the list no second time */
    EXPECT_EQ(oMux.GetMasterId(), 0u);
    oMux.RemoveFrameLogger(&oSpy, Counter::Log); /* no such pair: nothing changes */

    oRig.StartJobTask();
    ASSERT_EQ(oRig.oApi.Run([] { return ecatSetMasterState(kStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    InterfaceOnBusRig::LetTimePass(50);
    oRig.StopJobTask();

    const int nFrames = oCounter.nFrames;
    EXPECT_GT(nFrames, 50);
    EXPECT_GE(oCounter.dwLastSize.load(), 28u);
    /* each frame has at least one datagram, and the spy saw each frame once */
    EXPECT_GE(oSpy.nDatagrams.load(), nFrames);
    /* the cyclic frame's logical read and write datagrams were among them */
    for (EC_T_BYTE byCmd : {10, 11}) {
        EXPECT_NE(std::find(oSpy.aCommands.begin(), oSpy.aCommands.end(), byCmd), oSpy.aCommands.end()) << (int)byCmd;
    }

    /* a removed logger and an uninstalled spy are called no more */
    oMux.RemoveFrameLogger(&oCounter, Counter::Log);
    oSpy.Uninstall();
    EXPECT_EQ(oSpy.GetMasterId(), FRAME_LOG_NO_MASTER);
    const int nDatagramsBefore = oSpy.nDatagrams;
    oRig.StartJobTask();
    InterfaceOnBusRig::LetTimePass(20);
    oRig.StopJobTask();
    EXPECT_EQ(oCounter.nFrames.load(), nFrames);
    EXPECT_EQ(oSpy.nDatagrams.load(), nDatagramsBefore);

    /* logging goes off before the instance does; a refused enable leaves the shared multiplexer off */
    EXPECT_EQ(ztLogFrameDisable(0), EC_E_NOERROR);
    EXPECT_NE(oMux.LogFrameEnable(FRAME_LOG_NO_MASTER), EC_E_NOERROR);
    EXPECT_EQ(oMux.GetMasterId(), FRAME_LOG_NO_MASTER);
}

TEST(FrameLog, ARefusedEnableLeavesTheMultiplexerOff)
{
    /* no instance exists: the master refuses the frame logger */
    CFrameLogMultiplexer oMux(3);
    EXPECT_EQ(oMux.GetMasterId(), FRAME_LOG_NO_MASTER);
    RecordingSpy oSpy;
    EXPECT_NE(oSpy.Install(20), EC_E_NOERROR);
    EXPECT_EQ(oSpy.GetMasterId(), FRAME_LOG_NO_MASTER);
}

} // namespace
