/*
 * Send and receive queues between the driver and the firmware model: frame
 * sizes, ring ends, full queues, the receive pool, and the receive entries
 * that would otherwise block a queue for good.
 */
#include "IcssTestPort.h"

namespace {

/* Send queue 0 and receive queue 0 of PRU 0 (offsets within their banks). */
const uint32_t kTxQd = 0x1EC0;
// The end offset is exclusive and a descriptor takes 4 bytes, so the ring from 0x1020 to 0x11A4
// has 97 descriptors. One stays free so that a full ring differs from an empty one, which leaves
// 96 usable blocks of 32 bytes.
const uint32_t kTxStart = 0x1020;
const uint32_t kTxEnd = 0x11A4;
const uint32_t kTxBlocks = 0x6100;
const uint32_t kRxQd = 0x1C88;
// The receive ring has (0x0708 - 0x0400) / 4 = 194 descriptors, again with an exclusive end.
const uint32_t kRxStart = 0x0400;
const uint32_t kRxEnd = 0x0708;

// Each test gets a freshly opened port and can move the queue offsets directly in emulated memory.
// This puts a ring edge under the next frame without first sending enough traffic to get there.
// Equal read and write offsets mean an empty queue.
class IcssQueues : public ::testing::Test
{
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests can rely on an open
    // port.
    void SetUp() override { ASSERT_EQ(EC_E_NOERROR, m_oPort.Open()); }

    // Only the two 16-bit offsets change, not the descriptors. If they are set apart, the ring
    // claims entries that nobody filled in, so the firmware model must not be stepped afterwards.
    void SetSendOffsets(uint32_t dwRead, uint32_t dwWrite)
    {
        m_oPort.m_oEmu.Poke(m_oPort.Dram() + kTxQd, dwRead, 2);
        m_oPort.m_oEmu.Poke(m_oPort.Dram() + kTxQd + 2, dwWrite, 2);
    }
    uint32_t SendWrite() { return m_oPort.m_oEmu.Peek(m_oPort.Dram() + kTxQd + 2, 2); }
    // Descriptor and block share an index: 4 bytes of descriptor stand for 32 bytes of data, hence
    // the factor 8. Descriptor 0x1024 is index 1, and its block lies 0x20 after the first one.
    uint32_t TxBlock(uint32_t dwBd) { return m_oPort.m_oEmu.BankBase(0, "l3ocmc") + kTxBlocks + (dwBd - kTxStart) * 8; }

    // Both offsets get the same value, so the receive queue is empty and its next frame starts at
    // dwOffset.
    void SetReceiveOffsets(uint32_t dwOffset)
    {
        m_oPort.m_oEmu.Poke(m_oPort.Shrd() + kRxQd, dwOffset, 2);
        m_oPort.m_oEmu.Poke(m_oPort.Shrd() + kRxQd + 2, dwOffset, 2);
    }
    uint32_t ReceiveRead() { return m_oPort.m_oEmu.Peek(m_oPort.Shrd() + kRxQd, 2); }

    // Places a frame straight into a receive queue, bypassing the cable. dwDescLen is passed apart
    // from the real size so that a test can create an entry whose length does not match its data.
    // The result is false when the ring has no room.
    bool PutRx(uint32_t dwQueue, const std::vector<uint8_t>& oFrame, uint32_t dwDescLen)
    {
        return m_oPort.m_oEmu.Firmware(1).PutRxFrame(dwQueue, oFrame.data(), uint32_t(oFrame.size()), dwDescLen);
    }
    bool PutRx(uint32_t dwQueue, const std::vector<uint8_t>& oFrame) { return PutRx(dwQueue, oFrame, uint32_t(oFrame.size())); }

    // Gives the frame as it is expected on the wire: zero bytes up to the 60-byte minimum, longer
    // frames unchanged.
    static std::vector<uint8_t> Padded(std::vector<uint8_t> oFrame)
    {
        if (oFrame.size() < 60) {
            oFrame.resize(60, 0);
        }
        return oFrame;
    }

    CIcssTestPort m_oPort{eIcssEmuBoard_am572x, 1};
};

// Covers both sides of the accepted range of 14 to 1518 bytes. Accepted frames are followed
// through the descriptor, the write offset, the cable and back through the receive path. Refused
// ones must leave the write offset alone.
TEST_F(IcssQueues, FrameSizesOnTheWire)
{
    struct Case { size_t nSize; EC_T_DWORD dwResult; const char* szMessage; uint32_t dwBlocks; };
    const Case aCases[] = {
        {13, EC_E_SENDFAILED, "ICSS_SendPacket(): packetLength is short.\n", 0},
        {14, EC_E_NOERROR, nullptr, 2},
        {59, EC_E_NOERROR, nullptr, 2},
        {60, EC_E_NOERROR, nullptr, 2},
        {1518, EC_E_NOERROR, nullptr, 48},
        {1519, EC_E_SENDFAILED, "ICSS_SendPacket(): packetLength is too big.\n", 0},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.nSize);
        const std::vector<uint8_t> oFrame = TestFrame(oCase.nSize, uint8_t(oCase.nSize));
        const uint32_t dwWriteBefore = SendWrite();
        SetSendOffsets(dwWriteBefore, dwWriteBefore);
        // Fills the two blocks that a short frame will occupy with 0xEE. If the driver only raised
        // the length to 60 without writing zeros, these bytes would show up in the sent frame.
        m_oPort.m_oEmu.PokeBlock(TxBlock(dwWriteBefore), std::vector<uint8_t>(64, 0xEE).data(), 64); /* stale bytes */
        EXPECT_EQ(oCase.dwResult, m_oPort.Send(oFrame));
        if (oCase.szMessage != nullptr) {
            EXPECT_TRUE(m_oPort.m_oLog.Contains(oCase.szMessage));
            EXPECT_EQ(dwWriteBefore, SendWrite());
            continue;
        }
        // The frame length sits in the descriptor from bit 18 upwards and already includes the
        // padding: a 14-byte frame is entered as 60 << 18.
        EXPECT_EQ(EC_T_DWORD(std::max<size_t>(oCase.nSize, 60)) << 18, m_oPort.m_oEmu.Peek(m_oPort.Dram() + dwWriteBefore, 4));
        // One descriptor per started 32-byte block: 60 bytes take 2 and move the offset by 8, 1518
        // bytes take 48 and move it by 192.
        uint32_t dwNext = dwWriteBefore + 4 * oCase.dwBlocks;
        // Reaching the end counts as passing it, because the end offset is not a descriptor. From
        // 0x11A0, two blocks give 0x11A8, which wraps to 0x1024.
        if (dwNext >= kTxEnd) {
            dwNext = kTxStart + dwNext - kTxEnd;
        }
        EXPECT_EQ(dwNext, SendWrite());
        m_oPort.m_oEmu.Step();
        EXPECT_EQ(std::vector<std::vector<uint8_t>>{Padded(oFrame)}, m_oPort.m_oPeer.TakeSent());
        std::vector<uint8_t> oBack;
        // The loopback cable has returned the frame. Taking it here also leaves the receive queue
        // empty for the next case.
        EXPECT_EQ(EC_E_NOERROR, m_oPort.Recv(&oBack));
        EXPECT_EQ(Padded(oFrame), oBack);
    }
}

// Each case sets read and write offsets near an edge and sends one frame. The free space is the
// distance from write to read around the ring, less one descriptor. With read 8 bytes ahead only
// one block is free and a 60-byte frame, which needs two, is diverted; with 12 bytes ahead it
// fits. A diverted frame still counts as sent.
TEST_F(IcssQueues, SendRingEdges)
{
    struct Case
    {
        const char* szWhat;
        uint32_t dwRead;
        uint32_t dwWrite;
        size_t nSize;
        bool bFits; /* into queue 0; otherwise queue 1 takes it */
        uint32_t dwNewWrite;
    };
    const Case aCases[] = {
        {"ends exactly at the ring end", kTxEnd - 8, kTxEnd - 8, 64, true, kTxStart},
        {"split at the ring end", kTxEnd - 8, kTxEnd - 8, 100, true, kTxStart + 8},
        {"padding passes the ring end", kTxEnd - 4, kTxEnd - 4, 14, true, kTxStart + 4},
        {"write on the last descriptor, read on the first", kTxStart, kTxEnd - 4, 14, false, kTxEnd - 4},
        {"read right after write", kTxStart + 0x40, kTxStart + 0x3C, 14, false, kTxStart + 0x3C},
        {"would reach the read offset", kTxStart + 8, kTxStart, 60, false, kTxStart},
        {"stops one block before the read offset", kTxStart + 12, kTxStart, 60, true, kTxStart + 8},
        {"wraps and would reach the read offset", kTxStart + 4, kTxEnd - 8, 100, false, kTxEnd - 8},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        // Clears the captured log so that it holds only the messages of the current case.
        m_oPort.m_oLog.oLines.clear();
        SetSendOffsets(oCase.dwRead, oCase.dwWrite);
        // Stale bytes in the first eight blocks reveal a wrapped part, data or padding, that was
        // not written to the ring start.
        std::vector<uint8_t> oStale(0x100, 0xEE);
        m_oPort.m_oEmu.PokeBlock(TxBlock(kTxStart), oStale.data(), uint32_t(oStale.size()));
        const std::vector<uint8_t> oFrame = TestFrame(oCase.nSize, 0x40);
        EXPECT_EQ(EC_E_NOERROR, m_oPort.Send(oFrame));
        EXPECT_EQ(oCase.dwNewWrite, SendWrite());
        EXPECT_EQ(0u, m_oPort.m_oEmu.Peek(m_oPort.Dram() + kTxQd + 4, 1)); /* busy flag back to 0 */
        const uint32_t dwQueue1 = m_oPort.Dram() + kTxQd + 8;
        // Queue 1 must be empty exactly when queue 0 took the frame. Its descriptor follows 8
        // bytes after that of queue 0 and has the same layout of read and write offsets.
        EXPECT_EQ(oCase.bFits, m_oPort.m_oEmu.Peek(dwQueue1, 2) == m_oPort.m_oEmu.Peek(dwQueue1 + 2, 2));
        if (!oCase.bFits) {
            // Moving the write offset back to the read offset empties queue 1. A frame left there
            // would draw the next case's frame into queue 1 as well, even with room in queue 0.
            m_oPort.m_oEmu.Poke(dwQueue1 + 2, m_oPort.m_oEmu.Peek(dwQueue1, 2), 2); /* forget it */
            continue;
        }
        /* what the blocks at the ring start hold after a wrap */
        const std::vector<uint8_t> oPadded = Padded(oFrame);
        // Bytes that fit before the ring end. Writing at kTxEnd - 8 leaves 2 blocks or 64 bytes,
        // so a 100-byte frame has its last 36 bytes at the ring start. In the padding case 32
        // bytes fit, and the 28 after the wrap are all zeros.
        const uint32_t dwFirstPart = (kTxEnd - oCase.dwWrite) / 4 * 32;
        if (oCase.dwRead == oCase.dwWrite && oPadded.size() > dwFirstPart) {
            std::vector<uint8_t> oStart(oPadded.size() - dwFirstPart);
            m_oPort.m_oEmu.PeekBlock(oStart.data(), TxBlock(kTxStart), uint32_t(oStart.size()));
            EXPECT_EQ(std::vector<uint8_t>(oPadded.begin() + dwFirstPart, oPadded.end()), oStart);
        }
        // Only a queue that started empty is stepped. In the other cases the offsets claim entries
        // without valid descriptors, which the firmware model would try to send too.
        if (oCase.dwRead == oCase.dwWrite) {
            m_oPort.m_oEmu.Step();
            EXPECT_EQ(std::vector<std::vector<uint8_t>>{oPadded}, m_oPort.m_oPeer.TakeSent());
        }
    }
}

// The driver must join a frame that lies on both sides of the ring end and wrap the read offset in
// the same way. From kRxEnd - 8, 100 bytes take 4 blocks, two on each side, so reading ends at
// kRxStart + 8.
TEST_F(IcssQueues, ReceiveRingEdges)
{
    struct Case { const char* szWhat; uint32_t dwOffset; size_t nSize; uint32_t dwNewRead; };
    const Case aCases[] = {
        {"ends exactly at the ring end", kRxEnd - 8, 64, kRxStart},
        {"split at the ring end", kRxEnd - 8, 100, kRxStart + 8},
        {"one block on the last descriptor", kRxEnd - 4, 20, kRxStart},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        SetReceiveOffsets(oCase.dwOffset);
        const std::vector<uint8_t> oFrame = TestFrame(oCase.nSize, 0x11);
        ASSERT_TRUE(PutRx(0, oFrame));
        std::vector<uint8_t> oBack;
        EC_T_LINK_FRAMEDESC oDesc{};
        EXPECT_EQ(EC_E_NOERROR, m_oPort.Recv(&oBack, true, &oDesc));
        EXPECT_EQ(oFrame, oBack);
        EXPECT_EQ(oCase.dwNewRead, ReceiveRead());
        EXPECT_FALSE(oDesc.bBuffersFollow) << "the queue is empty once its frame across the edge is taken";
    }
}

// A 60-byte frame takes 2 blocks, so the 96 usable blocks of a queue hold 48 frames. Nothing steps
// the firmware during the loop, so no space is released until the refusal has been checked.
TEST_F(IcssQueues, FullSendQueueRefusesWithoutLosingFrames)
{
    /* 48 short frames fill queue 0, 48 more queue 1 */
    std::vector<std::vector<uint8_t>> oSent;
    for (int i = 0; i < 96; ++i) {
        oSent.push_back(TestFrame(60, uint8_t(i)));
        ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(oSent.back())) << i;
    }
    EXPECT_EQ(EC_E_SENDFAILED, m_oPort.Send(TestFrame(60, 0x99)));
    EXPECT_TRUE(m_oPort.m_oLog.Contains("ICSS_SendPacket(): no more space in sending pQueue.\n"));
    m_oPort.m_oEmu.Step();
    // The whole list is compared, which covers loss, duplicates and order across the change from
    // queue 0 to queue 1. The refused frame must not appear in it.
    EXPECT_EQ(oSent, m_oPort.m_oPeer.TakeSent());
    EXPECT_EQ(EC_E_NOERROR, m_oPort.Send(TestFrame(60, 0x99)));
}

// A 1500-byte frame takes 47 blocks. Two of them use 94 of the 96 in queue 0, so the third moves
// to queue 1. From then on later frames must follow it, since queue 0 is sent first and a frame
// placed there would overtake those waiting.
TEST_F(IcssQueues, FramesOfOneCycleBeyondQueueZeroGoOutInOrder)
{
    /* four full frames, as the process data of 500 slaves take: queue 0 holds two */
    const uint32_t kTx1Qd = kTxQd + 8;
    std::vector<std::vector<uint8_t>> oSent;
    for (int i = 0; i < 4; ++i) {
        oSent.push_back(TestFrame(1500, uint8_t(i)));
        ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(oSent.back())) << i;
    }
    EXPECT_NE(m_oPort.m_oEmu.Peek(m_oPort.Dram() + kTx1Qd, 2), m_oPort.m_oEmu.Peek(m_oPort.Dram() + kTx1Qd + 2, 2));
    /* queue 0 still has room for a short frame, but it queues behind the frames in queue 1 */
    const uint32_t dwWrite0 = SendWrite();
    // This frame needs exactly the 2 blocks still free in queue 0, so only the ordering rule can
    // send it to queue 1.
    oSent.push_back(TestFrame(60, 9));
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(oSent.back()));
    EXPECT_EQ(dwWrite0, SendWrite());
    m_oPort.m_oEmu.Step();
    EXPECT_EQ(oSent, m_oPort.m_oPeer.TakeSent());
    /* queue 1 empty again: the next frame goes to queue 0 */
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(TestFrame(60, 10)));
    EXPECT_NE(dwWrite0, SendWrite());
    EXPECT_FALSE(m_oPort.m_oLog.Contains("ICSS_SendPacket(): no more space in sending pQueue.\n"));
}

// The busy flag is set by hand after a complete send, as if the driver were still in the middle of
// one. The firmware model must leave the queue alone yet keep the frame, which goes out once the
// flag is cleared.
TEST_F(IcssQueues, FirmwareSkipsASendQueueWhileTheDriverIsUpdatingIt)
{
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Send(TestFrame(60)));
    m_oPort.m_oEmu.Poke(m_oPort.Dram() + kTxQd + 4, 1, 1);
    m_oPort.m_oEmu.Step();
    EXPECT_TRUE(m_oPort.m_oPeer.TakeSent().empty());
    m_oPort.m_oEmu.Poke(m_oPort.Dram() + kTxQd + 4, 0, 1);
    m_oPort.m_oEmu.Step();
    EXPECT_EQ(1u, m_oPort.m_oPeer.TakeSent().size());
}

// The pool has 32 buffers and each stays taken until its descriptor is freed. Running out must
// leave the waiting frame in the queue, so that freeing one buffer is enough to receive it.
TEST_F(IcssQueues, AllPoolBuffersHeldThenTheNextFrameWaits)
{
    for (int i = 0; i < 33; ++i) {
        m_oPort.m_oPeer.Inject(TestFrame(64, uint8_t(i)));
    }
    m_oPort.m_oEmu.Step();
    std::vector<EC_T_LINK_FRAMEDESC> oHeld(32);
    std::vector<uint8_t> oFrame;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame, false, &oHeld[i])) << i;
        EXPECT_EQ(TestFrame(64, uint8_t(i)), oFrame);
    }
    EXPECT_EQ(EC_E_NOMEMORY, m_oPort.Recv(&oFrame));
    EXPECT_TRUE(oFrame.empty());
    EXPECT_TRUE(m_oPort.m_oLog.Contains("EcLinkRecvFrame(): warning, no more available memory.\n"));

    m_oPort.m_oDrv.pfEcLinkFreeRecvFrame(m_oPort.m_pvInstance, &oHeld[5]);
    EXPECT_EQ(nullptr, oHeld[5].pbyFrame);
    // Slot 5 is reused for the new frame, so the loop at the end releases all 32 buffers held at
    // that point.
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame, false, &oHeld[5]));
    EXPECT_EQ(TestFrame(64, 32), oFrame); /* the 33rd frame waited in the queue */
    for (auto& oDesc : oHeld) {
        m_oPort.m_oDrv.pfEcLinkFreeRecvFrame(m_oPort.m_pvInstance, &oDesc);
    }
}

// The frame in queue 1 is put in first, so the order of arrival cannot explain the result. The
// pending size must describe the frame that the next receive returns.
TEST_F(IcssQueues, ReceiveQueueZeroGoesFirst)
{
    ASSERT_TRUE(PutRx(1, TestFrame(70, 1)));
    ASSERT_TRUE(PutRx(0, TestFrame(80, 2)));
    EXPECT_EQ(80u, ICSS_ReceiveGetPendingPacketSize(m_oPort.Adapter()));
    std::vector<uint8_t> oFrame;
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame));
    EXPECT_EQ(TestFrame(80, 2), oFrame);
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame));
    EXPECT_EQ(TestFrame(70, 1), oFrame);
    // An empty queue is not an error: the call succeeds and hands out no frame.
    ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame));
    EXPECT_TRUE(oFrame.empty());
}

/* Each frame handed out says whether another one waits, in either queue, so that the master stops
 * polling with the last one instead of asking an empty queue. */
TEST_F(IcssQueues, EachFrameSaysWhetherAnotherWaitsInEitherQueue)
{
    ASSERT_TRUE(PutRx(0, TestFrame(80, 1)));
    ASSERT_TRUE(PutRx(0, TestFrame(80, 2)));
    ASSERT_TRUE(PutRx(1, TestFrame(70, 3)));
    /* the second frame of queue 0 still has one of queue 1 behind it; the last answer is also given to
     * a caller that asks with the flag set, as the master does */
    const struct { uint8_t bySeq; EC_T_BOOL bFollows; } aSteps[] = {{1, EC_TRUE}, {2, EC_TRUE}, {3, EC_FALSE}, {0, EC_FALSE}};
    for (const auto& oStep : aSteps) {
        SCOPED_TRACE((int)oStep.bySeq);
        EC_T_LINK_FRAMEDESC oDesc{};
        // Preset to true so that a receive that leaves the field untouched on empty queues fails
        // the last step.
        oDesc.bBuffersFollow = EC_TRUE;
        ASSERT_EQ(EC_E_NOERROR, m_oPort.m_oDrv.pfEcLinkRecvFrame(m_oPort.m_pvInstance, &oDesc));
        EXPECT_EQ(oStep.bySeq == 0, oDesc.pbyFrame == nullptr);
        EXPECT_EQ(oStep.bFollows, oDesc.bBuffersFollow);
        m_oPort.m_oDrv.pfEcLinkFreeRecvFrame(m_oPort.m_pvInstance, &oDesc);
    }
}

// An entry of length 0 or above 1536 bytes must be removed, not just refused, or it would stay at
// the head of the queue. A good frame is queued behind each one to show that the queue moves on.
TEST_F(IcssQueues, EntriesThatDoNotFitAPoolBufferAreDroppedAndCounted)
{
    struct Case { const char* szWhat; uint32_t dwQueue; size_t nSize; uint32_t dwDescLen; bool bDropped; };
    const Case aCases[] = {
        {"length 0", 0, 60, 0, true},
        {"longer than a pool buffer", 0, 1537, 1537, true},
        {"longest the field holds", 1, 2047, 2047, true},
        {"exactly a pool buffer, above the MTU", 0, 1536, 1536, false},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        const EC_T_DWORD dwDroppedBefore = m_oPort.Adapter()->dwRxDropped;
        ASSERT_TRUE(PutRx(oCase.dwQueue, TestFrame(oCase.nSize, 3), oCase.dwDescLen));
        ASSERT_TRUE(PutRx(oCase.dwQueue, TestFrame(64, 4)));
        std::vector<uint8_t> oFrame;
        // A dropped entry is skipped within the same call, so this first receive already returns
        // the 64-byte frame behind it. The 1536-byte frame exceeds the MTU but fits the buffer, so
        // it is delivered with a warning.
        ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame));
        if (!oCase.bDropped) {
            EXPECT_EQ(TestFrame(oCase.nSize, 3), oFrame);
            EXPECT_TRUE(m_oPort.m_oLog.Contains(
                "ICSS_ReceivePacket(): warning! packet in the receiving queue is larger than Max MTU!\n"));
            ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame));
        }
        EXPECT_EQ(TestFrame(64, 4), oFrame);
        // The counter runs on across the cases, so only its change is compared.
        EXPECT_EQ(dwDroppedBefore + (oCase.bDropped ? 1 : 0), m_oPort.Adapter()->dwRxDropped);
        ASSERT_EQ(EC_E_NOERROR, m_oPort.Recv(&oFrame));
        EXPECT_TRUE(oFrame.empty());
    }
}

TEST_F(IcssQueues, FullReceiveRingCountsOverflows)
{
    uint32_t dwAccepted = 0;
    // The loop ends at the first refusal, which is why exactly one overflow is expected below.
    while (PutRx(0, TestFrame(1024))) {
        ++dwAccepted;
    }
    EXPECT_EQ(6u, dwAccepted); /* 194 blocks: six frames of 32 blocks, the seventh does not fit */
    EXPECT_EQ(1u, m_oPort.m_oEmu.Firmware(1).RxOverflows());
    // The same overflow must also be counted in byte 7 of the queue descriptor in shared memory.
    EXPECT_EQ(1u, m_oPort.m_oEmu.Peek(m_oPort.Shrd() + kRxQd + 7, 1));
}

} // namespace
