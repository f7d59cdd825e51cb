/*
 * The link devices against a scripted driver: opening, the source address,
 * sending with driver buffers or without, the acyclic send queue and its
 * budgets, link state and io-controls, received frames that must be dropped,
 * and the instance's memory under failing allocations.
 */
#include "DeviceFixture.h"

#include "EcCfgMem.h"
#include "EcSlaveFrame.h"

// Drives a link device and its master through scripted driver answers and checks what reaches the
// driver, the owner of a command and the log. Typically a test opens the fixture's fake, queues
// register commands, lets the master send them, and then reads the recorded frames; for the
// receive side it fills the fake's rx queue and polls. Answers are scripted by setting the fake's
// fields before the step they should affect. The recorder pointer defined here is shared by the
// callbacks and belongs to the fixture currently alive. The allocation test works without a
// fixture and steers a fault hook through two globals.
MasterEvents* MasterEvents::s_pCurrent = nullptr;

namespace {

/* the frame bytes from the EtherCAT header on */
std::vector<EC_T_BYTE> FromEcatHeader(const std::vector<EC_T_BYTE>& f)
{
    // The frame must reach at least to that offset, otherwise the range would start behind its
    // end.
    return std::vector<EC_T_BYTE>(f.begin() + EC_FRAME_ECATHDR_OFFSET_RAW, f.end());
}

} // namespace

TEST(Device, OpenTakesTheDriverAddressWithoutGroupAndLocalBits)
{
    MasterWithDevice m;
    m.m_oFake.abyMac[0] = 0x03; /* group and locally administered bits set */
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    EXPECT_TRUE(m.Dev()->IsOpened());
    EXPECT_EQ(0x00, m.Dev()->GetMacAddress().b[0]);
    EXPECT_EQ(0x00, m.Master()->m_oMacSrc.b[0]);
    // The last byte of the port's address arrives unchanged, and it differs from the configured
    // 0x55, so the address really came from the driver.
    EXPECT_EQ(0xFF, m.Master()->m_oMacSrc.b[5]);
    /* every acyclic frame buffer carries it as source address */
    for (EC_T_DWORD i = 0; i < m.Master()->m_dwNumAcycFrames; i++) {
        // The source address starts at byte 6, behind the six bytes of the destination.
        EXPECT_EQ(0, memcmp(&m.Master()->m_aoEcSlaveFrame[i].m_EthernetFrame[6], m.Master()->m_oMacSrc.b, 6)) << i;
    }
    EXPECT_EQ(EcLinkMode_POLLING, m.Dev()->GetLinkModeStored());
    EXPECT_EQ(eLinkStatus_OK, m.Dev()->GetLinkStatus());

    /* open twice, close twice */
    EXPECT_EQ(EC_E_INVALIDSTATE, m.Dev()->OpenDevice(&m.m_oRestore));
    // The fixture's destructor asks IsOpened first, so closing here does not lead to another close
    // there.
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->CloseDevice(EC_FALSE));
    EXPECT_EQ(EC_E_INVALIDSTATE, m.Dev()->CloseDevice(EC_FALSE));
}

// Each row breaks one thing: the pattern in the upper 12 bits of the signature, the version in the
// next 4 bits, or the driver name. 0xBA120000 has the right pattern 0xba100000 but version
// 0x20000.
TEST(Device, OpenRefusesBadParameterBlocks)
{
    MasterWithDevice m;
    struct Case {
        EC_T_DWORD  dwSignature;
        const char* szIdent;
        EC_T_DWORD  dwExpected;
        const char* szLog;
    } cases[] = {
        {0xAB130000, "ICSS", EC_E_INVALIDPARM, "invalid device parameter pattern 0xab100000 instead of 0xba100000"},
        {0xBA120000, "ICSS", EC_E_INVALIDPARM, "invalid device parameter version 0x20000 instead of 0x30000"},
        {0xBA130000, "NONE", EC_E_OPENFAILED, "cannot find registration function for link layer 'NONE'"},
    };
    // All rows use the same device, so a refused open must also leave it ready for the next
    // attempt.
    for (const Case& c : cases) {
        EC_T_LINK_PARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        oParms.dwSignature = c.dwSignature;
        snprintf(oParms.szDriverIdent, sizeof(oParms.szDriverIdent), "%s", c.szIdent);
        EXPECT_EQ(c.dwExpected, m.Dev()->OpenDevice(&oParms)) << c.szLog;
        // The log is not cleared between rows, so each row needs a text of its own to prove
        // anything.
        EXPECT_TRUE(m.m_oEvents.LogContains(c.szLog)) << c.szLog;
        EXPECT_FALSE(m.Dev()->IsOpened());
    }
    /* a device without master cannot open */
    EC_DEVICE_CTOR_PARMS oCtor = m.m_oCtor;
    // Its constructor parameters point to the fixture's memory logger, so whatever this device
    // books is part of the check in the fixture's destructor.
    CEcDevice oLone(&oCtor);
    EC_T_LINK_DEV_RESTORE_PARAM oRestore = m.m_oFake.RestoreBlock();
    EXPECT_EQ(EC_E_OPENFAILED, oLone.OpenDevice(&oRestore));
}

TEST(Device, AcyclicBrdFrameIsByteExactOnTheWire)
{
    MasterWithDevice m(32);
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    EC_T_DWORD dwSent = 0;
    ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(&dwSent));
    EXPECT_EQ(1u, dwSent);
    ASSERT_EQ(1u, m.m_oFake.sent.size());
    const std::vector<EC_T_BYTE>& f = m.m_oFake.sent[0];
    EXPECT_EQ(60u, f.size()); /* 30 bytes go out padded */
    // The first two bytes are the little-endian word 0x100E: type 1 and length 14, made of a
    // 10-byte datagram header, 2 data bytes and a 2-byte working counter. Then follow command
    // 0x07, the index, address 0, offset 0x0130 and length 2. With the 14-byte Ethernet header
    // this makes 30 bytes.
    const std::vector<EC_T_BYTE> expected = {0x0E, 0x10, 0x07, 0xDF, 0x00, 0x00, 0x30, 0x01,
                                             0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<EC_T_BYTE> head = FromEcatHeader(f);
    // Cuts off the padding, which is not part of the comparison.
    head.resize(expected.size());
    EXPECT_EQ(expected, head);
    EXPECT_EQ(0, memcmp(&f[0], m.m_oEni.oMacDest.b, 6));
    EXPECT_EQ(0x88, f[12]);
    EXPECT_EQ(0xA4, f[13]);
    EXPECT_EQ(0, f[6] >> 4); /* first transmission */
    /* counted as one acyclic frame with one datagram */
    EXPECT_EQ(1u, *m.Master()->SDOGetTXFrameCrtPtr());
    EXPECT_EQ(1u, *m.Master()->SDOGetAcycFrameCrtPtr());
    EXPECT_EQ(1u, *m.Master()->SDOGetAcycDgramCrtPtr());
    EXPECT_EQ(0u, *m.Master()->SDOGetCycFrameCrtPtr());
}

TEST(Device, DriverBuffersGetExactlyTheFrame)
{
    MasterWithDevice m;
    m.m_oFake.bGiveBuffers = true;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    /* frame sizes that are no multiple of 4 */
    for (EC_T_WORD wLen : {1, 2, 3, 33, 45}) {
        ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, wLen));
    }
    EC_T_DWORD dwSent = 0;
    ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(&dwSent));
    EXPECT_EQ(5u, dwSent);
    EXPECT_TRUE(m.m_oFake.GuardsIntact());
    // One request for each frame: a driver that does give buffers goes on being asked.
    EXPECT_EQ(5, m.m_oFake.nAllocCalls);
}

TEST(Device, DriverWithoutBuffersIsAskedOnce)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    }
    ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    // The first refusal is remembered for the following frames, which still go out, from memory
    // that is not the driver's.
    EXPECT_EQ(1, m.m_oFake.nAllocCalls);
    EXPECT_FALSE(m.Dev()->IsLinkLayerFrameAllocSupported());
    EXPECT_EQ(3u, m.m_oFake.sent.size());
}

TEST(Device, FullTransmitQueueIsRetriedForAcyclicFramesOnly)
{
    MasterWithDevice m;
    m.m_oFake.bGiveBuffers  = true;
    // The driver refuses without end, so the number of calls shows where the device itself gives
    // up.
    m.m_oFake.nSendFailures = -1;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());

    // Serves just for its size here; the bytes to send lie in the buffer from FrameAlloc.
    EC_T_BYTE abyFrame[60] = {0};
    // An acyclic frame is offered once and then 2000 more times, while a cyclic frame gets a
    // single offer.
    struct { EC_T_FRAME_TYPE eType; int nCalls; } rows[] = {{eFrameType_ACYCLIC, 2001}, {eFrameType_CYCLIC, 1}};
    for (auto& r : rows) {
        m.m_oFake.nSendCalls = 0;
        EC_T_LINK_FRAMEDESC oDesc;
        // FrameSendAndFree uses up the descriptor even when the send fails, so each attempt
        // allocates a new one.
        ASSERT_EQ(EC_E_NOERROR, m.Dev()->FrameAlloc(&oDesc, sizeof(abyFrame)));
        EXPECT_EQ(EC_E_SENDFAILED, m.Dev()->FrameSendAndFree(&oDesc, r.eType, EC_FALSE));
        EXPECT_EQ(r.nCalls, m.m_oFake.nSendCalls);
    }
    /* a queue that drains in time: sent on the third offer */
    m.m_oFake.nSendFailures = 2;
    m.m_oFake.nSendCalls    = 0;
    EC_T_LINK_FRAMEDESC oDesc;
    ASSERT_EQ(EC_E_NOERROR, m.Dev()->FrameAlloc(&oDesc, sizeof(abyFrame)));
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->FrameSendAndFree(&oDesc, eFrameType_ACYCLIC, EC_FALSE));
    EXPECT_EQ(3, m.m_oFake.nSendCalls);
}

// Checks how many queued frames one call may send under a byte and a frame budget. Data of 2 bytes
// makes a 30-byte frame before padding, 1486 bytes one of 1514. The first frame goes whatever its
// size, so an oversized one cannot block the queue. Cut to 16 bits, the budget 0x10000 + 30 would
// be 30 and 0x10001 would be 1, and a single frame would go instead of three.
TEST(Device, SendQueueBudgets)
{
    struct Case {
        const char* name;
        EC_T_DWORD  dwBytes, dwFrames;
        std::vector<EC_T_WORD> lens;   /* data length of each queued frame's datagram */
        std::vector<bool>      ignore; /* frame ignores the acyclic limits */
        size_t nSentFirstCall;
    } cases[] = {
        {"one frame per cycle", 1000, 1, {2, 2}, {false, false}, 1},
        {"large first frame goes anyway", 1000, 32, {1486, 2}, {false, false}, 1},
        {"large second frame waits", 1000, 32, {2, 1486}, {false, false}, 1},
        {"large second frame that ignores the limits", 1000, 32, {2, 1486}, {false, true}, 2},
        {"exact byte budget counts as over", 60, 32, {2, 2}, {false, false}, 1},
        {"budget above 16 bits does not wrap", 0x10000 + 30, 32, {2, 2, 2}, {false, false, false}, 3},
        {"frame budget above 16 bits does not wrap", 4096, 0x10001, {2, 2, 2}, {false, false, false}, 3},
    };
    for (const Case& c : cases) {
        MasterWithDevice m;
        ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
        for (size_t i = 0; i < c.lens.size(); i++) {
            // Called directly because QueueRaw does not pass on the flag for ignoring the limits.
            ASSERT_EQ(EC_E_NOERROR, m.Master()->QueueRegisterCmdReq(nullptr, INVOKE_ID_CLIENT_RAW_CMD_FIRST, EC_CMD_TYPE_BRD,
                                                                    0, 0x0130, c.lens[i], nullptr,
                                                                    c.ignore[i] ? EC_TRUE : EC_FALSE))
                << c.name;
            ASSERT_EQ(EC_E_NOERROR, m.Master()->EcatFlushCurrPendingSlaveFrame());
        }
        // Written straight into the master, just ahead of the send they are to limit.
        m.Master()->m_dwMaxAcycBytesPerCycle  = c.dwBytes;
        m.Master()->m_dwMaxAcycFramesPerCycle = c.dwFrames;
        EC_T_WORD wNum = 0;
        EXPECT_EQ(EC_E_NOERROR, m.Dev()->SendQueuedFrames(&wNum)) << c.name;
        EXPECT_EQ(c.nSentFirstCall, m.m_oFake.sent.size()) << c.name;
        EXPECT_EQ(c.nSentFirstCall, (size_t)wNum) << c.name;
        /* the rest goes out with the next calls, oldest first */
        for (int i = 0; i < 4; i++) {
            // No row leaves more than one frame behind, so four further calls are ample.
            m.Dev()->SendQueuedFrames(&wNum);
        }
        EXPECT_EQ(c.lens.size(), m.m_oFake.sent.size()) << c.name;
        for (size_t i = 0; i < m.m_oFake.sent.size(); i++) {
            const std::vector<EC_T_BYTE>& f = m.m_oFake.sent[i];
            // Comparing the lengths by position shows the order as well: a small frame that
            // overtook a large one would stand in the wrong place.
            EXPECT_EQ(c.lens[i], EcCmdHdrGetLen((const ETYPE_EC_CMD_HEADER*)&f[EC_FRAME_HDR_LEN_RAW])) << c.name;
        }
    }
}

TEST(Device, FrameThatCannotBeHandedToTheDriverStillTimesOut)
{
    MasterWithDevice m;
    m.m_oFake.bGiveBuffers  = true;
    // The driver supports buffers but has none left, which is a different answer from
    // EC_E_NOTSUPPORTED and must not be treated as one.
    m.m_oFake.dwAllocResult = EC_E_NOMEMORY;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    ECAT_SLAVEFRAME_DESC* pDesc = nullptr;
    // The descriptor is fetched before the send, because afterwards the queue no longer holds it
    // and its timer could not be looked up.
    ASSERT_TRUE(m.Dev()->DeviceFrameDescFifo()->PeakNoLock(pDesc));
    EC_T_WORD wNum = 0;
    EXPECT_EQ(EC_E_NOMEMORY, m.Dev()->SendQueuedFrames(&wNum));
    // The frame is taken off the queue despite the error, so the next call does not offer it
    // again.
    EXPECT_EQ(0u, m.Dev()->DeviceFrameDescFifo()->GetCount());
    /* the reply timer runs, so supervision takes the frame as lost */
    EXPECT_TRUE(pDesc->poEcSlaveFrame->m_timeout.IsStarted());
    EXPECT_TRUE(m.m_oEvents.LogContains("supported but reports no memory"));

    /* the same when the driver refuses the send */
    m.m_oFake.dwAllocResult = EC_E_NOERROR;
    m.m_oFake.dwSendError   = EC_E_ERROR;
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    // The first frame has left the queue, so this finds the second one.
    ASSERT_TRUE(m.Dev()->DeviceFrameDescFifo()->PeakNoLock(pDesc));
    EXPECT_EQ(EC_E_ERROR, m.Dev()->SendQueuedFrames(&wNum));
    EXPECT_TRUE(pDesc->poEcSlaveFrame->m_timeout.IsStarted());
}

TEST(Device, SendDisabledLinkIsDownAndFramesAreCancelled)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    // Queued while the link is still up, so the cancelling below meets a frame that was already
    // waiting.
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));

    EC_T_BYTE by = 0; /* receive and send off */
    EC_T_LINK_IOCTLPARMS oParms = {&by, 1, nullptr, 0, nullptr};
    ASSERT_EQ(EC_E_NOERROR, m.Dev()->LinkIoctl(EC_LINKIOCTL_SET_LINKENABLED, &oParms));
    // The fake still reports eLinkStatus_OK; the device itself turns disabled sending into a link
    // that is down.
    EXPECT_EQ(eLinkStatus_DISCONNECTED, m.Dev()->LinkGetStatus());
    EXPECT_TRUE(m.Dev()->RefreshLinkStatus());
    EXPECT_EQ(eLinkStatus_DISCONNECTED, m.Dev()->GetLinkStatus());
    EXPECT_FALSE(m.Dev()->IsSendEnabledOnMain());

    // Cancelling is no error for the sender. The command's owner learns of it through a completion
    // with EC_E_LINK_DISCONNECTED.
    EXPECT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    EXPECT_TRUE(m.m_oFake.sent.empty());
    ASSERT_EQ(1u, m.m_oEvents.rawDone.size());
    EXPECT_EQ(EC_E_LINK_DISCONNECTED, m.m_oEvents.rawDone[0].dwResult);

    /* a frame handed over while sending is off is dropped silently */
    EC_T_BYTE abyFrame[60] = {0};
    EC_T_LINK_FRAMEDESC oDesc;
    m.Dev()->FrameAlloc(&oDesc, 60); /* the driver gives no buffers */
    // Without a driver buffer the descriptor has to be pointed at the test's own memory, which
    // must outlive both sends below.
    oDesc.pbyFrame = abyFrame;
    oDesc.dwSize   = 60;
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->FrameSendAndFree(&oDesc, eFrameType_ACYCLIC, EC_FALSE));
    EXPECT_TRUE(m.m_oFake.sent.empty());
    /* debug frames are never dropped */
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->FrameSendAndFree(&oDesc, eFrameType_DEBUG, EC_TRUE));
    EXPECT_EQ(1u, m.m_oFake.sent.size());
}

TEST(Device, LinkEnableIoctlTable)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    // The rows build on each other: the refused value 4 must leave the state that 3 set, which is
    // receive on and send off.
    struct { EC_T_BYTE by; EC_T_DWORD dwRes; bool bRecv, bSend; } rows[] = {
        {0, EC_E_NOERROR, false, false}, {1, EC_E_NOERROR, true, true}, {2, EC_E_NOERROR, false, true},
        {3, EC_E_NOERROR, true, false},  {4, EC_E_INVALIDPARM, true, false},
    };
    for (auto& r : rows) {
        EC_T_BYTE by = r.by;
        EC_T_LINK_IOCTLPARMS oParms = {&by, 1, nullptr, 0, nullptr};
        EXPECT_EQ(r.dwRes, m.Dev()->LinkIoctl(EC_LINKIOCTL_SET_LINKENABLED, &oParms)) << (int)r.by;
        EXPECT_EQ(r.bRecv, m.Dev()->IsReceiveEnabled() != EC_FALSE) << (int)r.by;
        EXPECT_EQ(r.bSend, m.Dev()->IsSendEnabled() != EC_FALSE) << (int)r.by;
    }
    EC_T_LINK_IOCTLPARMS oEmpty = {nullptr, 0, nullptr, 0, nullptr};
    EXPECT_EQ(EC_E_INVALIDPARM, m.Dev()->LinkIoctl(EC_LINKIOCTL_SET_LINKENABLED, &oEmpty));

    /* receive off, send on: no frame is fetched, the status is still the driver's */
    EC_T_BYTE by = 2;
    EC_T_LINK_IOCTLPARMS oParms = {&by, 1, nullptr, 0, nullptr};
    m.Dev()->LinkIoctl(EC_LINKIOCTL_SET_LINKENABLED, &oParms);
    m.m_oFake.rx.push_back(std::vector<EC_T_BYTE>(60, 0));
    EC_T_LINK_FRAMEDESC oDesc{};
    // A preset that cannot be a result: the 0 below proves that RecvFrame clears the size itself,
    // without the driver's Recv.
    oDesc.dwSize = 123;
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->RecvFrame(&oDesc));
    EXPECT_EQ(0u, oDesc.dwSize);
    // The frame is still waiting in the driver, so switching reception off does not drain the
    // driver's queue.
    EXPECT_EQ(1u, m.m_oFake.rx.size());
    m.m_oFake.eStatus = eLinkStatus_DISCONNECTED;
    EXPECT_EQ(eLinkStatus_DISCONNECTED, m.Dev()->LinkGetStatus());

    /* speed: 4 bytes out, shorter buffers refused */
    EC_T_BYTE abyOut[4] = {0};
    EC_T_DWORD dwNum = 0;
    EC_T_LINK_IOCTLPARMS oSpeed = {nullptr, 0, abyOut, 4, &dwNum};
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->LinkIoctl(EC_LINKIOCTL_GET_SPEED, &oSpeed));
    // Matches the fixed value of FakeLink::Speed, delivered as a dword of 4 bytes, with the number
    // of bytes written in dwNum.
    EXPECT_EQ(100u, EcGetDword(abyOut));
    EXPECT_EQ(4u, dwNum);
    oSpeed.dwOutBufSize = 3;
    EXPECT_EQ(EC_E_INVALIDPARM, m.Dev()->LinkIoctl(EC_LINKIOCTL_GET_SPEED, &oSpeed));
    /* everything else is the driver's */
    EXPECT_EQ(EC_E_NOTSUPPORTED, m.Dev()->LinkIoctl(EC_LINKIOCTL_FLUSHFRAMES, &oEmpty));
}

TEST(Device, ForcedLinkStatusSurvivesRefreshes)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    CEcDeviceBase* pBase = m.Dev();
    m.Dev()->ForceLinkStatus(eLinkStatus_DISCONNECTED);
    // The qualified call runs the base class's version, even if the device overrides the method.
    EXPECT_FALSE(pBase->CEcDeviceBase::RefreshLinkStatus()); /* the line itself reports no change */
    EXPECT_EQ(eLinkStatus_DISCONNECTED, m.Dev()->GetLinkStatusStored());
    m.m_oFake.eStatus = eLinkStatus_OK;
    EXPECT_FALSE(m.Dev()->RefreshLinkStatus()); /* nor does the device once it settled */
    EXPECT_EQ(eLinkStatus_DISCONNECTED, m.Dev()->GetLinkStatus());
    // eLinkStatus_UNDEFINED lifts the forcing, so the next refresh takes over the driver's status
    // and reports a change.
    m.Dev()->ForceLinkStatus(eLinkStatus_UNDEFINED);
    EXPECT_TRUE(m.Dev()->RefreshLinkStatus());
    EXPECT_EQ(eLinkStatus_OK, m.Dev()->GetLinkStatus());
}

TEST(Device, MalformedAndForeignFramesAreDroppedWithoutHarm)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    ASSERT_EQ(1u, m.m_oFake.sent.size());
    // A frame really sent serves as the template, so its index and source address fit the pending
    // command and each case fails for its one change alone.
    const std::vector<EC_T_BYTE> good = m.m_oFake.sent[0];

    struct Case {
        const char* name;
        std::vector<EC_T_BYTE> frame;
    };
    std::vector<Case> cases;
    // Takes a plain function pointer, so the lambdas passed in cannot capture anything; each gets
    // a fresh copy of the good frame.
    auto mutated = [&](void (*fn)(std::vector<EC_T_BYTE>&)) {
        std::vector<EC_T_BYTE> f = good;
        fn(f);
        return f;
    };
    // The datagram fills bytes 16 to 29, so 25 bytes end within its header, while the 10 bytes of
    // the next case do not even hold the Ethernet header.
    cases.push_back({"truncated inside the datagram", std::vector<EC_T_BYTE>(good.begin(), good.begin() + 25)});
    cases.push_back({"truncated inside the Ethernet header", std::vector<EC_T_BYTE>(good.begin(), good.begin() + 10)});
    // 0x7FF claims 2047 bytes of datagrams where 44 follow the header of the 60-byte frame.
    cases.push_back({"frame length beyond the frame", mutated([](std::vector<EC_T_BYTE>& f) { EcFrameHdrSet(&f[14], 0x7FF); })});
    cases.push_back({"datagram length lies",
                     mutated([](std::vector<EC_T_BYTE>& f) { EcCmdHdrSetLen((ETYPE_EC_CMD_HEADER*)&f[16], 0x7F0); })});
    cases.push_back({"follow flag without a follower",
                     mutated([](std::vector<EC_T_BYTE>& f) { EcCmdHdrSetNext((ETYPE_EC_CMD_HEADER*)&f[16], EC_TRUE); })});
    // An exclusive or with a value other than zero changes the byte whatever it was.
    cases.push_back({"foreign source address", mutated([](std::vector<EC_T_BYTE>& f) { f[11] ^= 0x5A; })});
    cases.push_back({"wrong index", mutated([](std::vector<EC_T_BYTE>& f) { f[17] = 0x10; })});
    // Puts 4 into the type nibble of the EtherCAT header, where the template has 1.
    cases.push_back({"not an EtherCAT frame", mutated([](std::vector<EC_T_BYTE>& f) { f[15] = 0x40; })});

    m.Master()->m_FeatureField.dwFrameResponseErrorNotifyMask = 0xFFFFFFFF; /* non-EtherCAT frames are masked by default */
    EC_T_DWORD dwMalformedBefore = m.Master()->m_dwMalformedFrames;
    for (const Case& c : cases) {
        m.m_oFake.rx.push_back(c.frame);
    }
    const EC_T_DWORD dwRxBefore = *m.Master()->SDOGetRXFrameCrtPtr();
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->HandleLinkPolling(0xFFFFFFFF));
    EXPECT_TRUE(m.m_oFake.rx.empty());
    EXPECT_TRUE(m.m_oFake.held.empty()); /* every buffer went back */
    EXPECT_EQ((int)cases.size(), m.m_oFake.nFreeRecv);
    // Dropped frames count as received all the same.
    EXPECT_EQ(dwRxBefore + cases.size(), *m.Master()->SDOGetRXFrameCrtPtr());
    // The eight cases split in two. The cut datagram, the two false lengths and the false follow
    // flag count as malformed. The other four are reported as response errors, in the order in
    // which they were queued.
    EXPECT_EQ(dwMalformedBefore + 4, m.Master()->m_dwMalformedFrames);
    EXPECT_TRUE(m.m_oEvents.LogContains("malformed frame"));
    EXPECT_TRUE(m.m_oEvents.rawDone.empty()); /* nothing reached the owner */
    /* a frame too short for its EtherCAT header is no EtherCAT frame */
    std::vector<EC_T_FRAME_RSPERR_TYPE> expected = {eRspErr_NON_ECAT_FRAME, eRspErr_FOREIGN_SRC_MAC, eRspErr_WRONG_IDX,
                                                    eRspErr_NON_ECAT_FRAME};
    EXPECT_EQ(expected, m.m_oEvents.rspErrors);

    /* the well-formed reply still gets through afterwards */
    std::vector<EC_T_BYTE> reply = good;
    reply[6] |= 0x02; /* slaves set the locally administered bit */
    // A counter of 3 differs from the 0 that was sent, so the result below must come from this
    // reply.
    EcDgramSetWkc((ETYPE_EC_CMD_HEADER*)&reply[16], 3);
    m.m_oFake.rx.push_back(reply);
    m.m_oFake.rx.push_back(reply); /* a duplicate finds no pending frame */
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->HandleLinkPolling(0xFFFFFFFF));
    ASSERT_EQ(1u, m.m_oEvents.rawDone.size());
    EXPECT_EQ(EC_E_NOERROR, m.m_oEvents.rawDone[0].dwResult);
    EXPECT_EQ(3u, m.m_oEvents.rawDone[0].dwWkc);
}

/* The polling stops with the frame that the driver says is the last one waiting, without asking an
 * empty queue; a driver that does not say is asked until it hands out nothing. */
TEST(Device, PollingStopsWhereTheDriverSaysNothingMoreWaits)
{
    // Three frames wait in each case. A driver that tells the truth is asked three times, a silent
    // one a fourth time that brings nothing, and one that denies followers once, which leaves two
    // frames.
    struct Case { const char* szName; int nAnswer; int nCalls; size_t nLeft; };
    const Case aCases[] = {
        {"driver that says", 1, 3, 0},
        {"driver that does not say", -1, 4, 0},
        {"driver that says none follows: the rest waits for the next poll", 0, 1, 2},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        MasterWithDevice m;
        ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
        for (int i = 0; i < 3; i++) {
            // Byte 15 becomes 0, 1 or 2, so its upper nibble, the EtherCAT type, is 0 in each
            // frame.
            m.m_oFake.rx.push_back(std::vector<EC_T_BYTE>(60, (EC_T_BYTE)i)); /* no EtherCAT frames: dropped */
        }
        m.m_oFake.nFollowAnswer = c.nAnswer;
        // Taking the difference keeps calls made before the poll out of the result.
        const int nBefore = m.m_oFake.nRecvCalls;
        EXPECT_EQ(EC_E_NOERROR, m.Dev()->HandleLinkPolling(0xFFFFFFFF));
        EXPECT_EQ(c.nCalls, m.m_oFake.nRecvCalls - nBefore);
        EXPECT_EQ(c.nLeft, m.m_oFake.rx.size());
        EXPECT_TRUE(m.m_oFake.held.empty());
    }
}

TEST(Device, RxLossDropsBeforeCountingAndTxLossDropsSilently)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    m.Master()->m_FeatureField.dwFrameResponseErrorNotifyMask = 0xFFFFFFFF;
    // With these settings the first of the two frames is lost and the second gets through.
    m.Dev()->RxFrameLoss()->SetFrameLossSimulation(0, 0, 1, 1);
    m.m_oFake.rx.push_back(std::vector<EC_T_BYTE>(60, 0));
    m.m_oFake.rx.push_back(std::vector<EC_T_BYTE>(60, 0));
    m.Dev()->HandleLinkPolling(0xFFFFFFFF);
    EXPECT_EQ(1u, *m.Master()->SDOGetRXFrameCrtPtr()); /* the first was lost uncounted */
    EXPECT_EQ(1u, m.m_oEvents.rspErrors.size());       /* the second is no EtherCAT frame */

    m.Dev()->TxFrameLoss()->SetFrameLossSimulation(0, 0, 1, 1);
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 2));
    EXPECT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    // One of the two frames is missing although the send reported success, so the sender does not
    // notice a simulated loss.
    EXPECT_EQ(1u, m.m_oFake.sent.size());
}

TEST(Device, DebugTextFrames)
{
    MasterWithDevice m;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    // The size is 14 header bytes, the text and its terminator: 14 + 100 + 1 = 115, while the
    // short text's 25 bytes are padded to 60. 0x05FF lies below 0x0600, where Ethernet types
    // begin, so the frame is withheld though the call succeeds.
    struct { const char* text; EC_T_BYTE by0, by1; size_t nSize; } rows[] = {
        {"0123456789", 0x88, 0xA4, 60},
        {"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
         0x88, 0xA4, 115},
        {"0123456789", 0x05, 0xFF, 0}, /* a length, not a type: not sent */
    };
    for (auto& r : rows) {
        m.m_oFake.sent.clear();
        EXPECT_EQ(EC_E_NOERROR, m.Dev()->EthDbgMsg(EC_DEVICE_DBGMSG_SEND, r.by0, r.by1, "%s", r.text));
        /* the frame waits for the job's acyclic send */
        EXPECT_TRUE(m.m_oFake.sent.empty());
        EXPECT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
        if (r.nSize == 0) {
            EXPECT_TRUE(m.m_oFake.sent.empty());
            continue;
        }
        ASSERT_EQ(1u, m.m_oFake.sent.size());
        const std::vector<EC_T_BYTE>& f = m.m_oFake.sent[0];
        EXPECT_EQ(r.nSize, f.size());
        EXPECT_EQ(std::vector<EC_T_BYTE>(6, 0xFF), std::vector<EC_T_BYTE>(f.begin(), f.begin() + 6));
        EXPECT_EQ(std::vector<EC_T_BYTE>(6, 0x01), std::vector<EC_T_BYTE>(f.begin() + 6, f.begin() + 12));
        EXPECT_EQ(r.by0, f[12]);
        EXPECT_EQ(r.by1, f[13]);
        // Can be compared as a string because the terminator travels in the frame.
        EXPECT_STREQ(r.text, (const char*)&f[14]);
    }
    /* logging only */
    m.m_oFake.sent.clear();
    // Had this text been left waiting, the next one could not be queued, or more than one frame
    // would go out below.
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->EthDbgMsg(EC_DEVICE_DBGMSG_LOG, 0x88, 0xA4, "hc %d", 7));
    EXPECT_TRUE(m.m_oFake.sent.empty());
    EXPECT_TRUE(m.m_oEvents.LogContains("hc 7"));
    /* a text longer than the buffer is cut, never overruns it */
    std::string oLong(600, 'x');
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->EthDbgMsg(EC_DEVICE_DBGMSG_SEND, 0x88, 0xA4, "%s", oLong.c_str()));
    EXPECT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    ASSERT_EQ(1u, m.m_oFake.sent.size());
    // The limit covers the whole frame including its Ethernet header, not the text alone.
    EXPECT_EQ((size_t)EC_DEVICE_DBGMSG_LEN, m.m_oFake.sent[0].size());
    /* a second text waits for the first to go out, and gives up when no job sends it in time */
    m.m_oFake.sent.clear();
    EXPECT_EQ(EC_E_NOERROR, m.Dev()->EthDbgMsg(EC_DEVICE_DBGMSG_SEND, 0x88, 0xA4, "first"));
    EXPECT_EQ(EC_E_BUSY, m.Dev()->EthDbgMsg(EC_DEVICE_DBGMSG_SEND, 0x88, 0xA4, "second"));
    EXPECT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    ASSERT_EQ(1u, m.m_oFake.sent.size());
    // The refused second text must not have overwritten the one that was waiting.
    EXPECT_STREQ("first", (const char*)&m.m_oFake.sent[0][14]);
}

namespace {
// Number of the allocation that shall fail, counted from 0; with -1 none does.
int g_nFailAt = -1;
int g_nAllocs = 0;
// The hook gets nothing but a size, so its count and target are globals. With g_nFailAt at 2,
// calls 0 and 1 pass, the third fails and later ones pass again.
EC_T_BOOL FailNthAlloc(size_t)
{
    return (g_nAllocs++ == g_nFailAt) ? EC_TRUE : EC_FALSE;
}
} // namespace

// Lets the first allocation fail, then the second, and so on, until n lies past the last one and
// InitInstance succeeds. That way each failure path is taken once, without the test knowing how
// many allocations there are.
TEST(Device, FailingAllocationsInInitInstanceLeaveNothingBooked)
{
    EC_T_INIT_MASTER_PARMS oParms;
    memset(&oParms, 0, sizeof(oParms));
    oParms.dwMaxAcycFramesQueued = 32;
    EcCfgSetAllocFault(FailNthAlloc);
    bool bSucceeded = false;
    for (int n = 0; (n < 20) && !bSucceeded; n++) {
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        EC_DEVICE_CTOR_PARMS oCtor = {&oParms, &oLog};
        // The count starts anew for each device and must be reset before the constructor, whose
        // allocations may count as well.
        g_nAllocs = 0;
        g_nFailAt = n;
        {
            CEcDevice oDev(&oCtor);
            EC_T_DWORD dwRes = oDev.InitInstance(&oCtor);
            bSucceeded = (dwRes == EC_E_NOERROR);
            if (!bSucceeded) {
                EXPECT_EQ(EC_E_NOMEMORY, dwRes) << n;
                // Checked while the device still exists: a failed InitInstance has to give its
                // memory back itself and not leave that to the destructor.
                EXPECT_EQ(0u, oLog.nCurrUsage) << n;
            }
        }
        EXPECT_EQ(0u, oLog.nCurrUsage) << n;
    }
    // The hook is global and would reach into the tests that run afterwards.
    EcCfgSetAllocFault(EC_NULL);
    // Without this, a loop that ended at its limit of 20 would pass although some allocations were
    // not tried.
    EXPECT_TRUE(bSucceeded);
}

TEST(Device, RandomFramesAreReceivedWithoutHarm)
{
    MasterWithDevice m;
    m.m_oParms.LogParms.dwLogLevel = EC_LOG_LEVEL_SILENT;
    ASSERT_EQ(EC_E_NOERROR, m.OpenFake());
    ASSERT_EQ(EC_E_NOERROR, m.QueueRaw(EC_CMD_TYPE_BRD, 0, 0x0130, 8));
    ASSERT_EQ(EC_E_NOERROR, m.Master()->SendAcycFrames(nullptr));
    ASSERT_EQ(1u, m.m_oFake.sent.size());
    std::vector<EC_T_BYTE> reply = m.m_oFake.sent[0];
    reply[6] |= 0x02;

    /* fixed seed: the same frames every run; half are a reply with a few
     * bytes changed, half random bytes of random length */
    uint32_t dwSeed = 12345;
    auto next = [&dwSeed]() {
        dwSeed = dwSeed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so bits 8 to 23 are used,
        // giving values from 0 to 65535.
        return (dwSeed >> 8) & 0xFFFF;
    };
    const int nFrames = 3000;
    for (int i = 0; i < nFrames; i++) {
        std::vector<EC_T_BYTE> f;
        if (i & 1) {
            f = reply;
            // Between one and four bytes are changed; the same position may be hit twice.
            for (int k = 0, n = 1 + (int)(next() % 4); k < n; k++) {
                f[next() % f.size()] = (EC_T_BYTE)next();
            }
            // Cuts the 60-byte reply to between 14 and 60 bytes: next() % 47 adds 0 to 46. The
            // Ethernet header stays and the frame does not grow.
            f.resize(14 + next() % (f.size() - 13));
        } else {
            f.resize(1 + next() % 1518);
            for (auto& by : f) {
                by = (EC_T_BYTE)next();
            }
            // Bytes 6 to 11 and 15 must exist before they are written. The matching type and
            // source address let random content get past these two checks to the datagrams.
            if (f.size() > 16) {
                f[15] = (EC_T_BYTE)((f[15] & 0x0F) | 0x10); /* mostly EtherCAT frames */
                memcpy(&f[6], reply.data() + 6, 6);
            }
        }
        m.m_oFake.rx.push_back(f);
        // Polls in batches of 16; frames that a poll leaves behind stay in rx and count towards
        // the next batch.
        if (m.m_oFake.rx.size() == 16) {
            EXPECT_EQ(EC_E_NOERROR, m.Dev()->HandleLinkPolling(0xFFFFFFFF));
        }
    }
    /* polling stops early once the master expects no further frame */
    for (int i = 0; (i < nFrames) && !m.m_oFake.rx.empty(); i++) {
        EXPECT_EQ(EC_E_NOERROR, m.Dev()->HandleLinkPolling(0xFFFFFFFF));
    }
    EXPECT_TRUE(m.m_oFake.rx.empty());
    EXPECT_TRUE(m.m_oFake.held.empty());
    // Together with the empty held list this shows that each frame was given back once, whatever
    // its content.
    EXPECT_EQ(nFrames, m.m_oFake.nFreeRecv);
    EXPECT_LE(m.m_oEvents.rawDone.size(), 1u); /* the one pending frame completes at most once */
}
