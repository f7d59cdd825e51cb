/*
 * Master object: the limits derived from the initialisation parameters, the
 * frame layout, the frame pool built by InitInstance, the rewrite of the
 * master init commands and the release of everything it allocated.
 */
#include "MasterRig.h"

#include "EcCfgMem.h"
#include "EcSlaveFrame.h"

namespace {

// One row of the limit table: three parameters go in, five derived limits are expected back. Zero
// means the parameter was not given, so the limit comes from the other parameters or from a
// default.
struct LimitCase
{
    const char* szName;
    EC_T_DWORD  dwBytes, dwFrames, dwCmds;            /* parameters */
    EC_T_DWORD  dwCmdsPerFrame, dwBytesPerCycle, dwFramesPerCycle, dwFrameSize, dwCmdsPerCycle;
};

// Worked numbers: a 1000-byte limit minus 16 header bytes leaves 984, room for 82 empty datagrams
// of 12 bytes (10 header, 2 working counter). A full 1514-byte frame leaves 1498, hence 124. Two
// frames give 2 * 1514 = 3028 bytes and 2 * 124 = 248 commands. For 10000 bytes, 10000 / 1514
// gives 6 frames, while small byte limits still expect 3. A command limit also caps the commands
// per frame: 10 stays 10, but 200 stops at 124.
const LimitCase C_aLimitCases[] = {
    {"all zero",           0,    0, 0, 124, 4096, 32, 1514, 3968},
    {"1000 bytes",         1000, 0, 0, 82,  1000, 3,  1000, 1},
    {"2 frames",           0,    2, 0, 124, 3028, 2,  1514, 248},
    {"10000 bytes",        10000, 0, 0, 124, 10000, 6, 1514, 6},
    {"1000 bytes, 10 cmds", 1000, 0, 10, 10, 1000, 3, 1000, 10},
    {"200 cmds",           0,    0, 200, 124, 4096, 32, 1514, 200},
    {"byte limit below the header", 10, 0, 0, 124, 10, 3, 10, 1},
};

// The constructor alone has to derive the limits, as InitInstance is not called here. Each row
// gets a fresh configuration, so that no parameter carries over to the next row.
TEST(MasterLimits, DerivedFromParameters)
{
    for (const LimitCase& c : C_aLimitCases) {
        SCOPED_TRACE(c.szName);
        MasterConfig oCfg;
        oCfg.oParms.dwMaxAcycBytesPerCycle  = c.dwBytes;
        oCfg.oParms.dwMaxAcycFramesPerCycle = c.dwFrames;
        oCfg.oParms.dwMaxAcycCmdsPerCycle   = c.dwCmds;
        CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
        EXPECT_EQ(c.dwCmdsPerFrame, oMaster.m_dwMaxAcycCmdsPerFrame);
        EXPECT_EQ(c.dwBytesPerCycle, oMaster.m_dwMaxAcycBytesPerCycle);
        EXPECT_EQ(c.dwFramesPerCycle, oMaster.m_dwMaxAcycFramesPerCycle);
        EXPECT_EQ(c.dwFrameSize, oMaster.m_dwMaxAcycFrameSize);
        EXPECT_EQ(c.dwCmdsPerCycle, oMaster.m_dwMaxAcycCmdsPerCycle);
    }
}

// Zero asks for a derived value: 3 retries, and a timeout of 2 at a cycle of 1000 us but 3 at
// 1000000 us. Given values are kept, except that retries stop at 15: together with the first
// transmission that makes 16, as many as four bits can number.
TEST(MasterLimits, RetriesAndTimeout)
{
    struct { EC_T_DWORD dwRetries, dwTimeout, dwCycleUs, dwExpRetries, dwExpTimeout; } aCases[] = {
        {0, 0, 1000, 3, 2},
        {0, 0, 1000000, 3, 3},
        {5, 7, 1000, 5, 7},
        /* the 4-bit retry mark tells 16 transmissions apart */
        {40, 0, 1000, 15, 2},
    };
    for (const auto& c : aCases) {
        MasterConfig oCfg;
        oCfg.oParms.dwEcatCmdMaxRetries = c.dwRetries;
        oCfg.oParms.dwEcatCmdTimeout    = c.dwTimeout;
        oCfg.oParms.dwBusCycleTimeUsec  = c.dwCycleUs;
        CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
        EXPECT_EQ(c.dwExpRetries, oMaster.m_dwMaxAcycCmdRetries);
        EXPECT_EQ(c.dwExpTimeout, oMaster.m_dwAcycCmdTimeout);
    }
}

// Raw EtherCAT has 14 bytes of Ethernet header and 2 of EtherCAT header, so datagrams start at 16.
// EtherType 0x0800 (IPv4) adds 20 bytes of IP and 8 of UDP, which moves both offsets by 28. The
// data limit is what one datagram can carry: 1514 - 16 - 12 = 1486, or 1514 - 44 - 12 = 1458.
TEST(MasterLimits, FrameLayoutFollowsEtherType)
{
    MasterConfig oCfg;
    CZentrel oRaw(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    EXPECT_EQ(16, oRaw.m_wFrameHdrLen);
    EXPECT_EQ(14, oRaw.m_wEtherCAT_HeaderOffset);
    EXPECT_EQ(1486, oRaw.m_wMaxDataLen);
    EXPECT_FALSE(oRaw.m_bIpUdp);

    oCfg.oCfg.m_oEniMaster.wEtherType = 0x0800;
    CZentrel oUdp(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    EXPECT_EQ(44, oUdp.m_wFrameHdrLen);
    EXPECT_EQ(42, oUdp.m_wEtherCAT_HeaderOffset);
    EXPECT_EQ(42, oUdp.m_wEtherCAT_HeaderOffsetRecv);
    EXPECT_EQ(1458, oUdp.m_wMaxDataLen);
    EXPECT_TRUE(oUdp.m_bIpUdp);
}

TEST(MasterInit, FramePoolFromEmbeddedEni)
{
    MasterConfig oCfg;
    oCfg.oParms.dwMaxAcycFramesQueued = 8;
    // The logger and the device are declared before the master, so they are destroyed after it and
    // can still account for memory it gives back in its destructor.
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    EC_DEVICE_CTOR_PARMS oDevParms = {&oCfg.oParms, &oLog};
    CEcDevice oDevice(&oDevParms);
    CZentrel oMaster(&oDevice, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));

    // The pool takes the top of the index range below 255: with 8 frames the first index is 255 -
    // 8 = 247 and the last 254. Each frame keeps its own index and descriptor.
    EXPECT_EQ(247, oMaster.m_byMinAcycCmdIdx);
    EXPECT_EQ(8u, oMaster.m_pFreeSlaveFrameDescFifo->GetCount());
    for (EC_T_DWORD i = 0; i < 8; i++) {
        const CEcSlaveFrame& oFrame = oMaster.m_aoEcSlaveFrame[i];
        EXPECT_EQ(247 + i, oFrame.m_byEcCmdHeaderIDX);
        EXPECT_EQ(&oMaster.m_aSlaveFrameDesc[i], oFrame.m_pSlaveFrameDesc);
        EXPECT_EQ(0xFF, oFrame.m_EthernetFrame[0]);                  /* ENI destination */
        EXPECT_EQ(0x88, oFrame.m_EthernetFrame[12]);                 /* EtherType, big-endian */
        EXPECT_EQ(0xA4, oFrame.m_EthernetFrame[13]);
        // The EtherCAT header is little-endian, unlike the EtherType before it: 0x1000 holds type
        // 1 in the top four bits and length 0 below, and is stored as 00 10.
        EXPECT_EQ(0x00, oFrame.m_EthernetFrame[14]);                 /* length 0, type 1 */
        EXPECT_EQ(0x10, oFrame.m_EthernetFrame[15]);
    }
    EXPECT_EQ(oCfg.oCfg.m_dwNumCfgDataSlaves, oMaster.m_wNumAllocatedCfgSlaves);
    EXPECT_EQ(8u, oMaster.m_dwNumPortMBoxState); /* one mailbox-state byte */
    EXPECT_NE(nullptr, oMaster.m_pSDOService);
    EXPECT_NE(nullptr, oMaster.m_pEEPRom);
    EXPECT_EQ(&oMaster.m_pwAlignedAcycCmdBuffer, oMaster.m_apwAlignedCycCmdBuffers);

    oMaster.DeinitInstance();
    oMaster.DeinitInstance(); /* may run more than once */
    // The master still exists here, so the usage must drop to zero through DeinitInstance itself
    // and not through the destructor.
    EXPECT_EQ(0u, oLog.nCurrUsage);
}

TEST(MasterInit, WithoutConfigurationDataSlaveArraysHoldOneEntry)
{
    MasterConfig oCfg;
    CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, nullptr));
    EXPECT_EQ(1, oMaster.m_wNumAllocatedCfgSlaves);
    EXPECT_EQ(0u, oMaster.m_nCfgSlaveCount);
}

// A frame needs at least 28 bytes, 16 of headers plus 12 for an empty datagram, so 27 is refused
// and 28 accepted. The queue must hold 1 to 127 frames; 127 puts the first index at 255 - 127 =
// 128. A refused InitInstance must also leave no memory allocated.
TEST(MasterInit, RefusesQueueSizesThatCollideOrLeaveNoRoom)
{
    struct { EC_T_DWORD dwFrames, dwBytes; } aCases[] = {{0, 0}, {128, 0}, {256, 0}, {300, 0}, {32, 27}};
    for (const auto& c : aCases) {
        MasterConfig oCfg;
        oCfg.oParms.dwMaxAcycFramesQueued  = c.dwFrames;
        oCfg.oParms.dwMaxAcycBytesPerCycle = c.dwBytes;
        EC_T_MEMORY_LOGGER oLog = {0, 0};
        EC_DEVICE_CTOR_PARMS oDevParms = {&oCfg.oParms, &oLog};
        CEcDevice oDevice(&oDevParms);
        CZentrel oMaster(&oDevice, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
        EXPECT_EQ(EC_E_INVALIDPARM, oMaster.InitInstance(nullptr, &oCfg.oCfg)) << c.dwFrames << " " << c.dwBytes;
        EXPECT_EQ(0u, oLog.nCurrUsage);
    }
    /* the largest queue and the smallest frame that still takes a datagram */
    struct { EC_T_DWORD dwFrames, dwBytes; } aGood[] = {{127, 0}, {1, 28}};
    for (const auto& c : aGood) {
        MasterConfig oCfg;
        oCfg.oParms.dwMaxAcycFramesQueued  = c.dwFrames;
        oCfg.oParms.dwMaxAcycBytesPerCycle = c.dwBytes;
        CZentrel oMaster(nullptr, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
        EXPECT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));
        EXPECT_EQ(255 - c.dwFrames, oMaster.m_byMinAcycCmdIdx);
    }
}

/* the n-th allocation from now fails */
unsigned S_nAllocCountdown = 0;
// Counts down to the chosen allocation. Set to 3, it lets two pass and fails the third; the
// counter is then 0, and the first condition keeps it there, so later allocations succeed and the
// unsigned value cannot wrap.
EC_T_BOOL FailNthAllocation(size_t)
{
    return (S_nAllocCountdown != 0) && (--S_nAllocCountdown == 0) ? EC_TRUE : EC_FALSE;
}

// Walks the failure point through InitInstance: round n fails the n-th allocation, until a round
// finishes with the countdown not used up. The configuration is shared by all rounds, so an
// aborted initialisation must leave it usable for the next one.
TEST(MasterInit, EveryFailedAllocationReleasesEverything)
{
    MasterConfig oCfg;
    EC_T_MEMORY_LOGGER oLog = {0, 0};
    EC_DEVICE_CTOR_PARMS oDevParms = {&oCfg.oParms, &oLog};
    CEcDevice oDevice(&oDevParms);
    unsigned nFailures = 0;
    for (unsigned n = 1; n < 1000; n++) {
        CZentrel oMaster(&oDevice, &oCfg.oCfg.m_oEniMaster, nullptr, nullptr, 0, &oCfg.oParms, 0);
        // The hook is armed only after the master is constructed, so the countdown is spent on the
        // allocations made by InitInstance.
        S_nAllocCountdown = n;
        EcCfgSetAllocFault(&FailNthAllocation);
        EC_T_DWORD dwRes = oMaster.InitInstance(nullptr, &oCfg.oCfg);
        // Must be read before the counter is reset below: zero means that the chosen allocation
        // was reached and failed.
        bool bHit = (S_nAllocCountdown == 0);
        EcCfgSetAllocFault(nullptr);
        S_nAllocCountdown = 0;
        if (!bHit) {
            EXPECT_EQ(EC_E_NOERROR, dwRes);
            break;
        }
        nFailures++;
        EXPECT_EQ(EC_E_NOMEMORY, dwRes) << "allocation " << n;
        EXPECT_EQ(0u, oLog.nCurrUsage) << "allocation " << n;
    }
    // Guards against a test that proves nothing: if the hook were not consulted, the loop would
    // end in its first round without a single failure.
    EXPECT_GT(nFailures, 10u);
    EXPECT_EQ(0u, oLog.nCurrUsage);
}

// Seven commands go in and six come out. The added write to 0x0010 becomes one to 0x0410 and its
// transition mask changes from 0x0001 to 0x8524, while the write to 0x0200 is dropped from the
// master's list.
TEST(MasterInit, MasterInitCommandsAreRewrittenInPlace)
{
    MasterConfig oCfg;
    EC_T_ENI_MASTER& oEni = oCfg.oCfg.m_oEniMaster;
    /* the embedded ENI: BRD 0x0130, BWR 0x0600, BWR 0x0800, BWR 0x0110, BWR 0x0300; add BWR 0x0010 and 0x0200 */
    ASSERT_EQ(5, oEni.wNumEcatInitCmds);
    const EC_T_WORD awAdo[2] = {0x0010, 0x0200};
    for (EC_T_WORD wAdo : awAdo) {
        EC_T_ECAT_INIT_CMDS_DESC oDesc;
        memset(&oDesc, 0, sizeof(oDesc));
        // The register offset belongs in the upper half of the 32-bit address and the slave
        // address, here 0, in the lower half: 0x0010 becomes 0x00100000.
        EcCmdHdrInit(&oDesc.EcInitCmdsDesc.EcCmdHeader, EC_CMD_TYPE_BWR, 0, (EC_T_DWORD)wAdo << 16, 0);
        EcInitCmdSetTransition(&oDesc.EcInitCmdsDesc, 0x0001);
        oDesc.bMasterInitCmd = EC_TRUE;
        ASSERT_EQ(EC_E_NOERROR, oCfg.oCfg.CreateECatInitCmd(&oEni.apPkdEcatInitCmdDesc, &oEni.wNumEcatInitCmds, &oDesc));
    }
    CZentrel oMaster(nullptr, &oEni, nullptr, nullptr, 0, &oCfg.oParms, 0);
    ASSERT_EQ(EC_E_NOERROR, oMaster.InitInstance(nullptr, &oCfg.oCfg));

    ASSERT_EQ(6, oMaster.m_nInitCmdsCount); /* BWR 0x0200 stays out */
    struct { EC_T_BYTE byCmd; EC_T_WORD wAdo, wTransition; } aExp[] = {
        {EC_CMD_TYPE_BRD, 0x0130, 0x8001}, /* marked BeforeSlave in the ENI, as the clear sm below */
        {EC_CMD_TYPE_BWR, 0x0600, 0x8001},
        {EC_CMD_TYPE_BWR, 0x0800, 0x8524},
        {EC_CMD_TYPE_BWR, 0x0110, 0x0001},
        {EC_CMD_TYPE_BWR, 0x0300, 0x0525},
        {EC_CMD_TYPE_BWR, 0x0410, 0x8524},
    };
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const EcInitCmdDesc* p = oMaster.m_ppInitCmds[i];
        EXPECT_EQ(aExp[i].byCmd, EcCmdHdrGetCmd(&p->EcCmdHeader));
        EXPECT_EQ(aExp[i].wAdo, EcCmdHdrGetAdo(&p->EcCmdHeader));
        EXPECT_EQ(aExp[i].wTransition, EcInitCmdGetTransition(p));
    }
    /* the records of the configuration itself were rewritten */
    EXPECT_EQ(0x0410, EcCmdHdrGetAdo(&oEni.apPkdEcatInitCmdDesc[5]->EcCmdHeader));
}

} // namespace
