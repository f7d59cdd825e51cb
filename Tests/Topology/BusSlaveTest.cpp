/*
 * The bus-slave record: ESC information, port words from the DL status,
 * receive times and delays, port-change detection, the queries and the
 * statistics replies.
 */
#include "TopologyRig.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EcBusSlaveGenEni.h"
#include "EcError.h"
#include "EcHotConnect.h"

namespace {

/* the 20 bytes of registers 0x0000-0x0013 */
std::vector<EC_T_BYTE> DlInfo(EC_T_BYTE byType, EC_T_BYTE byRevision, EC_T_WORD wBuild, EC_T_BYTE byPortDesc,
                              EC_T_WORD wStation = 0x1001, EC_T_WORD wAlias = 0)
{
    std::vector<EC_T_BYTE> a(EC_BS_DLINFO_LEN, 0);
    a[0] = byType;
    a[1] = byRevision;
    EcSetWord(&a[2], wBuild);
    a[4] = 8;    /* FMMUs */
    a[5] = 8;    /* sync managers */
    a[6] = 8;    /* RAM kB */
    a[7] = byPortDesc;
    EcSetWord(&a[8], 0x01FC); /* features */
    EcSetWord(&a[16], wStation);
    EcSetWord(&a[18], wAlias);
    return a;
}

/* DL status bits of port p */
EC_T_WORD Link(EC_T_WORD p) { return (EC_T_WORD)(1 << (4 + p)); }
EC_T_WORD Loop(EC_T_WORD p) { return (EC_T_WORD)(1 << (8 + 2 * p)); }
EC_T_WORD Comm(EC_T_WORD p) { return (EC_T_WORD)(1 << (9 + 2 * p)); }

/* a datagram as received: header, data, working counter */
std::vector<EC_T_BYTE> Reply(const std::vector<EC_T_BYTE>& aData, EC_T_WORD wWkc)
{
    std::vector<EC_T_BYTE> a(ETYPE_EC_CMD_HEADER_LEN + aData.size() + ETYPE_EC_WKC_LEN, 0);
    auto* pHdr = reinterpret_cast<ETYPE_EC_CMD_HEADER*>(a.data());
    EcCmdHdrInit(pHdr, EC_CMD_TYPE_FPRD, 0, 0x03001001, (EC_T_WORD)aData.size());
    std::copy(aData.begin(), aData.end(), a.begin() + ETYPE_EC_CMD_HEADER_LEN);
    EcDgramSetWkc(pHdr, wWkc);
    return a;
}

} // namespace

TEST(BusSlave, PortStatusFollowsLinkLoopAndCommunication)
{
    struct Case
    {
        EC_T_WORD wDlStatus;
        EC_T_WORD wStatus; /* link 1, loop closed 2, communication 4, connected 8 */
    };
    const Case aCases[] = {
        {0, 0},
        {Link(0), 0x9},
        {Comm(0), 0xC},
        {(EC_T_WORD)(Link(0) | Comm(0)), 0xD},
        {Loop(0), 0x2},
        {(EC_T_WORD)(Loop(0) | Link(0)), 0x3},
        {(EC_T_WORD)(Loop(0) | Comm(0)), 0x6},
        {(EC_T_WORD)(Loop(0) | Comm(0) | Link(0)), 0x7},
    };
    CEcBusSlave oBus;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.wDlStatus);
        EXPECT_EQ(c.wStatus, oBus.CreateLinkPortStatusFromDlStatusX(0, c.wDlStatus));
        /* the same bits of port 3 */
        EC_T_WORD wPort3 = (EC_T_WORD)(((c.wDlStatus & 0x0010) << 3) | ((c.wDlStatus & 0x0300) << 6));
        EXPECT_EQ(c.wStatus, oBus.CreateLinkPortStatusFromDlStatusX(3, wPort3));
    }
}

TEST(BusSlave, PortWordsCountConnectedPortsAndKeepTheirOtherBits)
{
    CEcBusSlave oBus;
    /* EBUS on ports 0 and 1, MII on port 3; port 2 not implemented */
    oBus.SetPortDescriptor(0xCA);
    EXPECT_EQ(EC_BSPORT_IMPLEMENTED, oBus.m_awLinkPort[0]);
    EXPECT_EQ(0, oBus.m_awLinkPort[2]);
    oBus.m_awLinkPort[0] |= EC_BSPORT_TAKEN | EC_BSPORT_FRAME_LOSS;
    oBus.m_awLinkPort[1] |= EC_BSPORT_FRAME_LOSS;

    /* ports 0, 1, 2 and 3 with link and communication, loop open; port 1 loop closed; PDI watchdog bit set */
    EC_T_WORD wDl = (EC_T_WORD)(0x0002 | Link(0) | Comm(0) | Link(1) | Comm(1) | Loop(1) | Link(2) | Comm(2) |
                                Link(3) | Comm(3));
    oBus.SetPortSetting(wDl);
    EXPECT_EQ(wDl, oBus.m_wDlStatus);
    /* port 0 connected: the frame-loss mark goes, the taken mark stays */
    EXPECT_EQ(EC_BSPORT_IMPLEMENTED | EC_BSPORT_TAKEN | 0xD, oBus.m_awLinkPort[0]);
    /* port 1: loop closed with communication keeps the frame-loss mark */
    EXPECT_EQ(EC_BSPORT_IMPLEMENTED | EC_BSPORT_FRAME_LOSS | 0x7, oBus.m_awLinkPort[1]);
    /* port 2 is not implemented, whatever the DL status says */
    EXPECT_EQ(0, oBus.m_awLinkPort[2]);
    EXPECT_EQ(2, oBus.m_byConnectedPortCnt);
    EXPECT_EQ(0, oBus.m_wFlagField & (EC_BSFLAG_BRANCHING | EC_BSFLAG_PDI_WATCHDOG_EXPIRED));

    /* without a descriptor every port counts: three connected make a branching slave; watchdog bit clear */
    CEcBusSlave oBranch;
    oBranch.SetPortSetting((EC_T_WORD)(Link(0) | Link(1) | Link(3)));
    EXPECT_EQ(3, oBranch.m_byConnectedPortCnt);
    EXPECT_NE(0, oBranch.m_wFlagField & EC_BSFLAG_BRANCHING);
    EXPECT_NE(0, oBranch.m_wFlagField & EC_BSFLAG_PDI_WATCHDOG_EXPIRED);
    /* the port state: connected 0, 1, 3 and their links */
    EXPECT_EQ(0x00B0 | 0x000B, oBranch.GetPortState());
}

TEST(BusSlave, PortStateReportsEveryBitOfImplementedPortsOnly)
{
    CEcBusSlave oBus;
    oBus.SetPortDescriptor(0x0F); /* ports 0 and 1 (MII) */
    oBus.m_awLinkPort[0] |= 0xD;  /* link, communication, connected */
    oBus.m_awLinkPort[1] |= 0x6;  /* loop closed with communication */
    oBus.m_awLinkPort[2] |= 0xF;  /* not implemented: not reported */
    EXPECT_EQ(0x1000 | 0x2000 | 0x0200 | 0x0010 | 0x0001, oBus.GetPortState());
}

TEST(BusSlave, EscInformationSetsTheEventAndAutoCloseFlagsByType)
{
    struct Case
    {
        EC_T_BYTE byType, byRevision;
        EC_T_WORD wBuild;
        bool      bEventRegs, bAutoClose;
    };
    const Case aCases[] = {
        {0x11, 0, 0, true, true},    {0x01, 0, 0, false, true}, {0x02, 3, 1, false, true},
        {0x05, 0, 0, false, true},   {0x81, 0, 9, true, false}, {0x80, 1, 8, true, true},
        {0x82, 1, 7, true, false},   {0x98, 0, 0, true, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)c.byType << " rev " << (int)c.byRevision);
        CEcBusSlave oBus;
        oBus.SetDlInfo(DlInfo(c.byType, c.byRevision, c.wBuild, 0x0F).data());
        EXPECT_EQ(c.bEventRegs, (oBus.m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS) != 0);
        EXPECT_EQ(c.bAutoClose, (oBus.m_wFlagField & EC_BSFLAG_AUTO_CLOSE) != 0);
    }
}

TEST(BusSlave, EscInformationKeepsAConfiguredDescriptorAndComparesWithoutTheStationAddress)
{
    CEcSlave    oCfg(nullptr, nullptr, nullptr);
    CEcBusSlave oBus;
    oBus.SetDlInfo(DlInfo(0x11, 2, 5, 0x0F, 0x1001, 7).data());
    EXPECT_EQ(0x1001, oBus.m_wStationFixedAddress);
    EXPECT_EQ(7, oBus.m_wStationAliasAddress);
    EXPECT_EQ(5, oBus.m_wBuild);

    /* a linked slave whose ESC reports no descriptor keeps the one it has */
    oBus.m_pCfgSlave = &oCfg;
    oBus.SetDlInfo(DlInfo(0x11, 2, 5, 0, 0x1002, 7).data());
    EXPECT_EQ(0x0F, oBus.m_byPortDescriptor);
    EXPECT_NE(0, oBus.m_awLinkPort[1] & EC_BSPORT_IMPLEMENTED);
    /* unlinked, a zero descriptor is taken */
    oBus.m_pCfgSlave = nullptr;
    oBus.SetDlInfo(DlInfo(0x11, 2, 5, 0, 0x1002, 7).data());
    EXPECT_EQ(0, oBus.m_byPortDescriptor);
    oBus.SetPortDescriptor(0x0F);

    EXPECT_TRUE(oBus.AreDlInfoEqual(DlInfo(0x11, 2, 5, 0x0F, 0x2222, 7).data())); /* another station address */
    EXPECT_TRUE(oBus.AreDlInfoEqual(DlInfo(0x11, 2, 5, 0, 0x1002, 7).data()));    /* no descriptor read */
    EXPECT_FALSE(oBus.AreDlInfoEqual(DlInfo(0x11, 2, 5, 0x03, 0x1002, 7).data()));
    EXPECT_FALSE(oBus.AreDlInfoEqual(DlInfo(0x11, 2, 6, 0x0F, 0x1002, 7).data()));
    EXPECT_FALSE(oBus.AreDlInfoEqual(DlInfo(0x11, 2, 5, 0x0F, 0x1002, 8).data()));
}

TEST(BusSlave, PdiControlBit8IsDeviceEmulation)
{
    CEcBusSlave oBus;
    oBus.SetPdiControl(0x0005);
    EXPECT_EQ(5, oBus.m_byPDI);
    EXPECT_EQ(0, oBus.m_wFlagField & EC_BSFLAG_DEVICE_EMULATION);
    oBus.SetPdiControl(0x0105);
    EXPECT_NE(0, oBus.m_wFlagField & EC_BSFLAG_DEVICE_EMULATION);
}

TEST(BusSlave, ReceiveTimesFartherThanABusCycleFromTheProcessingUnitOrUnmovedSinceTheLatchBeforeAreUnusable)
{
    TopologyRig r(false);
    ASSERT_EQ(1000u, r.oParms.dwBusCycleTimeUsec);
    CEcBusSlave oBus;
    oBus.InitInstance(r.pMaster.get());
    oBus.m_awLinkPort[0] = EC_BSPORT_CONNECTED;
    oBus.m_awLinkPort[1] = EC_BSPORT_CONNECTED;
    oBus.m_adwRecvTime[2] = 77; /* not connected: kept */

    auto Times = [](EC_T_DWORD dwPort0, EC_T_DWORD dwPort1, EC_T_UINT64 qwProcUnit) {
        std::vector<EC_T_BYTE> a(EC_BS_RECVTIMES_LEN, 0);
        EcSetDword(&a[0], dwPort0);
        EcSetDword(&a[4], dwPort1);
        EcSetDword(&a[8], 0x55555555);
        EcSetDword(&a[24], (EC_T_DWORD)qwProcUnit);
        EcSetDword(&a[28], (EC_T_DWORD)(qwProcUnit >> 32));
        return a;
    };

    oBus.SetRecvTimes(Times(4000000, 5000100, 0x100000000ull + 5000000).data(), EC_FALSE);
    EXPECT_EQ(0u, oBus.m_awLinkPort[0] & EC_BSPORT_RECV_TIME_UNUSABLE); /* exactly 1,000,000 ns away */
    EXPECT_EQ(0u, oBus.m_awLinkPort[1] & EC_BSPORT_RECV_TIME_UNUSABLE);
    EXPECT_NE(0, oBus.m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE);
    EXPECT_EQ(4000000u, oBus.m_adwRecvTime[0]);
    EXPECT_EQ(77u, oBus.m_adwRecvTime[2]);
    EXPECT_EQ(0x100000000ull + 5000000, oBus.m_qwRecvTimeProcessingUnit);

    oBus.SetRecvTimes(Times(3999999, 5000100, 5000000).data(), EC_FALSE);
    EXPECT_NE(0, oBus.m_awLinkPort[0] & EC_BSPORT_RECV_TIME_UNUSABLE);
    EXPECT_EQ(0, oBus.m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE);

    /* the 32-bit port time wraps before the processing unit's low word: still 0x20 ns apart */
    oBus.ResetRecvTimes();
    EXPECT_EQ(0, oBus.m_awLinkPort[0] & EC_BSPORT_RECV_TIME_UNUSABLE);
    oBus.SetRecvTimes(Times(0xFFFFFFF0, 0x00000008, 0x100000010ull).data(), EC_FALSE);
    EXPECT_NE(0, oBus.m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE);

    /* without a processing-unit time nothing is judged */
    oBus.SetRecvTimes(Times(1, 900000000, 0).data(), EC_FALSE);
    EXPECT_NE(0, oBus.m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE);

    /* a port the latch frame did not come in at keeps an older latch's time (here 0): within the bound of a
     * processing unit just past its wrap, it is told only by a second latch, where it has not moved. That latch's
     * verdicts replace the first's, also where a port comes back */
    oBus.ResetRecvTimes();
    oBus.m_wFlagField |= EC_BSFLAG_RECV_TIMES_READABLE;
    oBus.SetRecvTimes(Times(0x00000200, 0x00000000, 0x100000200ull).data(), EC_FALSE);
    EXPECT_EQ(0u, oBus.m_awLinkPort[1] & EC_BSPORT_RECV_TIME_UNUSABLE) << "no bound tells it";
    oBus.SetRecvTimes(Times(0x000F4440, 0x00000000, 0x1000F4440ull).data(), EC_TRUE);
    EXPECT_EQ(0u, oBus.m_awLinkPort[0] & EC_BSPORT_RECV_TIME_UNUSABLE);
    EXPECT_NE(0u, oBus.m_awLinkPort[1] & EC_BSPORT_RECV_TIME_UNUSABLE);
    EXPECT_EQ(0, oBus.m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE);
    oBus.CalculatePortDelays(0);
    EXPECT_EQ(0, oBus.m_wInputPort) << "the port left unreached is no input";
    EXPECT_EQ(0u, oBus.m_dwSlaveDelay);
    oBus.SetRecvTimes(Times(0x001E8680, 0x001E8E80, 0x1001E8680ull).data(), EC_TRUE);
    EXPECT_EQ(0u, oBus.m_awLinkPort[1] & EC_BSPORT_RECV_TIME_UNUSABLE);
    EXPECT_NE(0, oBus.m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE);
    oBus.CalculatePortDelays(0);
    EXPECT_EQ(0x800u, oBus.m_dwSlaveDelay);
}

TEST(BusSlave, PortDelaysFollowTheFrameThroughThePorts)
{
    struct Case
    {
        const char* szName;
        EC_T_WORD   awConnected[4];
        EC_T_DWORD  adwTime[4];
        EC_T_WORD   wInputPort;    /* after the calculation */
        EC_T_DWORD  dwSlaveDelay;
        EC_T_DWORD  adwPortDelay[4];
    };
    const Case aCases[] = {
        {"only the input port", {1, 0, 0, 0}, {1000, 0, 0, 0}, 0, 0, {0, 0, 0, 0}},
        /* in at 0, out at 1 and back 1500 ns later (processing unit 10 ns) */
        {"line", {1, 1, 0, 0}, {1000, 2500, 0, 0}, 0, 1500, {0, 1490, 0, 0}},
        /* ports 0, 3 and 1: the frame visits 3 before 1 */
        {"branch", {1, 1, 0, 1}, {1000, 2600, 0, 1400}, 0, 1600, {0, 1200, 0, 390}},
        /* the frame entered at port 1: it becomes the input port */
        {"crossed", {1, 1, 0, 0}, {2500, 1000, 0, 0}, 1, 1500, {1500, 0, 0, 0}},
    };
    /* the 32-bit clock may wrap anywhere in the frame's pass: before it, between its ports, at a port */
    const EC_T_DWORD adwClockAt0[] = {0, 0u - 1200u, 0u - 1000u, 0u - 2550u, 0u - 1450u};
    for (const Case& c : aCases) {
        for (EC_T_DWORD dwAt0 : adwClockAt0) {
            SCOPED_TRACE(std::string(c.szName) + ", times moved by " + std::to_string((EC_T_INT)dwAt0) + " ns");
            CEcBusSlave oBus;
            oBus.m_wFlagField |= EC_BSFLAG_RECV_TIMES_READABLE;
            for (EC_T_WORD p = 0; p < 4; p++) {
                oBus.m_awLinkPort[p]  = c.awConnected[p] ? EC_BSPORT_CONNECTED : 0;
                oBus.m_adwRecvTime[p] = c.awConnected[p] ? c.adwTime[p] + dwAt0 : 0;
            }
            oBus.CalculatePortDelays(0);
            EXPECT_EQ(c.wInputPort, oBus.m_wInputPort);
            EXPECT_EQ(c.dwSlaveDelay, oBus.m_dwSlaveDelay);
            for (EC_T_WORD p = 0; p < 4; p++) {
                EXPECT_EQ(c.adwPortDelay[p], oBus.m_adwPortDelay[p]) << "port " << p;
            }
        }
    }

    /* without readable receive-time registers (a new record assumes them) nothing is calculated; a port with an
     * unusable time is left out */
    CEcBusSlave oBus;
    oBus.m_wFlagField &= (EC_T_WORD)~EC_BSFLAG_RECV_TIMES_READABLE;
    oBus.m_awLinkPort[0] = oBus.m_awLinkPort[1] = EC_BSPORT_CONNECTED;
    oBus.m_adwRecvTime[0] = 1000;
    oBus.m_adwRecvTime[1] = 2500;
    oBus.CalculatePortDelays(0);
    EXPECT_EQ(0u, oBus.m_dwSlaveDelay);
    oBus.m_wFlagField |= EC_BSFLAG_RECV_TIMES_READABLE;
    oBus.m_awLinkPort[1] |= EC_BSPORT_RECV_TIME_UNUSABLE;
    oBus.CalculatePortDelays(0);
    EXPECT_EQ(0u, oBus.m_dwSlaveDelay);
    /* averaged over measuring cycles */
    oBus.m_awLinkPort[1] &= (EC_T_WORD)~EC_BSPORT_RECV_TIME_UNUSABLE;
    oBus.m_dwSlaveDelay = 1500;
    oBus.CalculatePortDelays(2);
    EXPECT_EQ(1500u, oBus.m_dwSlaveDelay);
}

TEST(BusSlave, PortChangesAgainstTheSavedPortWords)
{
    const EC_T_WORD wLinkComm = EC_BSPORT_IMPLEMENTED | EC_BSPORT_LINK | EC_BSPORT_COMMUNICATION | EC_BSPORT_CONNECTED;
    CEcBusSlave oBus;
    oBus.m_wFlagField &= (EC_T_WORD)~EC_BSFLAG_NEW;
    oBus.BackupPortInfos();
    EXPECT_EQ(0, oBus.m_awLinkPortBackup[0]); /* nothing to save */

    oBus.m_awLinkPort[0] = wLinkComm;
    oBus.m_awLinkPort[1] = EC_BSPORT_IMPLEMENTED;
    oBus.BackupPortInfos();
    EXPECT_EQ(wLinkComm | EC_BSPORT_BACKUP_SAVED, oBus.m_awLinkPortBackup[0]);
    EXPECT_EQ(EC_BSPORT_IMPLEMENTED | EC_BSPORT_BACKUP_SAVED, oBus.m_awLinkPortBackup[1]);
    EXPECT_FALSE(oBus.DetectPortChanges());

    /* bits other than link, loop and communication do not count */
    oBus.m_awLinkPort[0] |= EC_BSPORT_TAKEN;
    EXPECT_FALSE(oBus.DetectPortChanges());
    oBus.m_awLinkPort[1] |= EC_BSPORT_LINK;
    EXPECT_TRUE(oBus.DetectPortChanges());

    /* a new slave reports a port with loop closed and communication */
    CEcBusSlave oNew;
    oNew.m_awLinkPort[1] = EC_BSPORT_IMPLEMENTED | EC_BSPORT_LOOP_CLOSED;
    EXPECT_FALSE(oNew.DetectPortChanges());
    oNew.m_awLinkPort[1] |= EC_BSPORT_COMMUNICATION;
    EXPECT_TRUE(oNew.DetectPortChanges());
}

TEST(BusSlave, NewPortConnectionsLeaveFrameLossAndHotConnectPortsAlone)
{
    TopologyRig r(false);
    EC_T_ENI_SLAVE oEni = *r.oCfg.GetEniSlave(0);
    strcpy(oEni.szPhysics, "YHYH");
    CEcSlave* pCfg = r.AddCfgSlave(&oEni);
    CEcBusSlave oBus;
    oBus.InitInstance(r.pMaster.get());
    oBus.m_wStationFixedAddress = 0x1001;
    oBus.m_pCfgSlave            = pCfg;

    const EC_T_WORD wClosedComm = EC_BSPORT_IMPLEMENTED | EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION;
    EC_T_BOOL bOnlyFast = EC_FALSE;
    EXPECT_FALSE(oBus.DetectNewPortConnection(&bOnlyFast));

    oBus.m_awLinkPort[1] = wClosedComm; /* 'H': fast hot connect */
    EXPECT_TRUE(oBus.DetectNewPortConnection(&bOnlyFast));
    EXPECT_TRUE(bOnlyFast);
    oBus.m_awLinkPort[2] = wClosedComm; /* 'Y' */
    EXPECT_TRUE(oBus.DetectNewPortConnection(&bOnlyFast));
    EXPECT_FALSE(bOnlyFast);
    EXPECT_TRUE(oBus.DetectNewPortConnection());

    /* frame loss located there, or closed by hot connect: not new */
    oBus.m_awLinkPort[1] |= EC_BSPORT_FRAME_LOSS;
    EC_T_SLAVE_PORT_DESC_EX oClosed = {};
    oClosed.m_wSlaveAddress = 0x1001;
    oClosed.m_wFlags[2]     = CEcHotConnect::CreatePortChangeFlags(EC_TRUE, EC_TRUE, EC_HC_SOURCE_BUSSCAN);
    r.pMaster->m_oHotConnect.m_oClosedPorts = {1, 1, &oClosed};
    EXPECT_FALSE(oBus.DetectNewPortConnection(&bOnlyFast));
    EXPECT_FALSE(bOnlyFast);
    r.pMaster->m_oHotConnect.m_oClosedPorts = {0, 0, nullptr};

    /* without a configured slave no port is a fast hot-connect port */
    oBus.m_pCfgSlave = nullptr;
    EXPECT_FALSE(oBus.IsFastHcPortX(1));
    /* nor where the physics text ends before the port */
    strcpy(oEni.szPhysics, "Y");
    oBus.m_pCfgSlave = pCfg;
    EXPECT_FALSE(oBus.IsFastHcPortX(1));
}

TEST(BusSlave, LoopControlDcUseAndProperties)
{
    TopologyRig r(false);
    CEcSlave*   pCfg = r.AddCfgSlave(r.oCfg.GetEniSlave(1));
    CEcBusSlave oBus;
    oBus.InitInstance(r.pMaster.get());
    oBus.m_dwDlControl = 0x0000E400; /* port 0 auto, 1 auto close, 2 open, 3 closed */
    EXPECT_EQ(EC_BS_LOOP_AUTO, oBus.PortLoopControlX(0));
    EXPECT_EQ(EC_BS_LOOP_AUTO_CLOSE, oBus.PortLoopControlX(1));
    EXPECT_EQ(EC_BS_LOOP_OPEN, oBus.PortLoopControlX(2));
    EXPECT_EQ(EC_BS_LOOP_CLOSED, oBus.PortLoopControlX(3));

    /* DC: the unit found and the configured slave using it */
    oBus.m_wFlagField |= EC_BSFLAG_DC_UNIT;
    EXPECT_FALSE(oBus.IsDcEnabled());
    oBus.m_pCfgSlave = pCfg;
    EXPECT_FALSE(oBus.IsDcEnabled());
    pCfg->m_bDclSendConfiguration = EC_TRUE;
    EXPECT_TRUE(oBus.IsDcEnabled());

    /* unconfigured: own station address, negated bus index, "Unknown" */
    EC_T_SLAVE_PROP oProp;
    oBus.m_pCfgSlave            = nullptr;
    oBus.m_dwBusIndex           = 2;
    oBus.m_wStationFixedAddress = 0x0102;
    oBus.GetSlaveProp(&oProp);
    EXPECT_EQ(0x0102, oProp.wStationAddress);
    EXPECT_EQ(0xFFFE, oProp.wAutoIncAddr);
    EXPECT_STREQ("Unknown", oProp.achName);
    /* configured: the configured slave's */
    oBus.m_pCfgSlave = pCfg;
    oBus.GetSlaveProp(&oProp);
    EXPECT_EQ(pCfg->m_wFixedAddr, oProp.wStationAddress);
    EXPECT_STREQ(pCfg->GetName(), oProp.achName);

    EC_T_SB_SLAVEINFO_DESC oInfo;
    oBus.m_dwVendorId   = 2;
    oBus.m_dwScanStatus = EC_E_BUSCONFIG_MISMATCH;
    oBus.GetSlaveInfo(&oInfo);
    oBus.GetSlaveInfo(nullptr);
    EXPECT_EQ(EC_E_BUSCONFIG_MISMATCH, oInfo.dwScanBusStatus);
    EXPECT_EQ(2u, oInfo.dwVendorId);
    EXPECT_EQ(0xFFFFFFFFu, oInfo.dwSerialNumber); /* not read */
}

TEST(BusSlave, StatisticsRepliesAreStoredOnlyWhenWellFormed)
{
    struct Case
    {
        const char* szName;
        EC_T_DWORD  dwInvokeId;
        EC_T_DWORD  dwResult;
        EC_T_WORD   wWkc;
        size_t      nLen;
        bool        bStored;
        const char* szLogged; /* nullptr: nothing at level 2 */
    };
    const Case aCases[] = {
        {"good", INVOKE_ID_SLV_STATISTICS_READ, 0, 1, 20, true, nullptr},
        {"time-out", INVOKE_ID_SLV_STATISTICS_READ, EC_E_TIMEOUT, 1, 20, false, nullptr},
        {"nobody answered", INVOKE_ID_SLV_STATISTICS_READ, 0, 0, 20, false, nullptr},
        {"answered twice", INVOKE_ID_SLV_STATISTICS_READ, 0, 2, 20, false, "Malformed response"},
        {"short", INVOKE_ID_SLV_STATISTICS_READ, 0, 1, 19, false, "Malformed response"},
        {"clear", INVOKE_ID_SLV_STATISTICS_CLEAR, 0, 1, 20, false, nullptr},
        {"clear all", INVOKE_ID_SLV_STATISTICS_CLR_ALL, 0, 1, 20, false, nullptr},
        {"foreign", 0x11003, 0, 1, 20, false, "invalid dwInvokeId = 0x11003"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        TopologyRig r(false);
        CEcBusSlave oBus;
        oBus.InitInstance(r.pMaster.get());
        std::vector<EC_T_BYTE> aData(c.nLen);
        for (size_t i = 0; i < c.nLen; i++) {
            aData[i] = (EC_T_BYTE)(i + 1);
        }
        std::vector<EC_T_BYTE> aReply = Reply(aData, c.wWkc);
        oBus.ProcessCmdResult(c.dwResult, c.dwInvokeId, reinterpret_cast<ETYPE_EC_CMD_HEADER*>(aReply.data()));
        EC_T_SLVSTATISTICS_DESC oStat;
        ASSERT_EQ(EC_E_NOERROR, oBus.GetStatisticCounters(&oStat));
        if (c.bStored) {
            EXPECT_EQ(0x0201, oStat.wRxErrorCounter[0]);
            EXPECT_EQ(0x0807, oStat.wRxErrorCounter[3]);
            EXPECT_EQ(9, oStat.byFwdRxErrorCounter[0]);
            EXPECT_EQ(13, oStat.byEcatProcUnitErrorCounter);
            EXPECT_EQ(14, oStat.byPDIErrorCounter);
            EXPECT_EQ(17, oStat.byLostLinkCounter[0]);
            EXPECT_EQ(20, oStat.byLostLinkCounter[3]);
        } else {
            EXPECT_EQ(0, oStat.wRxErrorCounter[0]);
            EXPECT_EQ(0, oStat.byLostLinkCounter[3]);
        }
        EXPECT_EQ(c.szLogged != nullptr, c.szLogged != nullptr && r.Logged(c.szLogged));
        if (c.bStored) {
            oBus.ClearStatisticCounters();
            oBus.GetStatisticCounters(&oStat);
            EXPECT_EQ(0, oStat.wRxErrorCounter[0]);
        }
    }
    CEcBusSlave oBus;
    oBus.ProcessCmdResult(0, INVOKE_ID_SLV_STATISTICS_READ, nullptr); /* no datagram: nothing */
    EXPECT_EQ(EC_E_INVALIDPARM, oBus.GetStatisticCounters(nullptr));
}

TEST(BusSlave, InitInstanceMakesAUsedRecordNew)
{
    CEcSlave    oCfg(nullptr, nullptr, nullptr);
    CEcBusSlave oBus;
    oBus.m_pCfgSlave        = &oCfg;
    oBus.m_wFlagField       = EC_BSFLAG_DC_UNIT;
    oBus.m_awLinkPort[2]    = 0xFFFF;
    oBus.m_dwScanStatus     = 0;
    oBus.m_wParentPort      = 1;
    oBus.m_dwSlaveDelay     = 5;
    oBus.m_wRxErrCounter[1] = 3;
    oBus.InitInstance(nullptr);
    EXPECT_EQ(nullptr, oBus.m_pCfgSlave);
    EXPECT_EQ(EC_BSFLAG_INITIAL, oBus.m_wFlagField);
    EXPECT_EQ(0, oBus.m_awLinkPort[2]);
    EXPECT_EQ(EC_BS_SCANSTATUS_UNDECIDED, oBus.m_dwScanStatus);
    EXPECT_EQ(EC_BS_NO_PORT, oBus.m_wParentPort);
    EXPECT_EQ(EC_BS_NO_PORT, oBus.m_wPortAtParent);
    EXPECT_EQ(0xFFFFFFFFu, oBus.m_dwBusIndex);
    EXPECT_EQ(0xFFFFFFFFu, oBus.m_dwVendorId);
    EXPECT_EQ(EC_BS_PROC_UNIT_DELAY, oBus.m_dwProcessingUnitDelay);
    EXPECT_EQ(0u, oBus.m_dwSlaveDelay);
    EXPECT_EQ(0, oBus.m_wRxErrCounter[1]);
    EXPECT_EQ(nullptr, oBus.GetBusSlaveGenEni());

    CEcBusSlaveGenEni oGen;
    oGen.m_aSmInpEntries[3].byIdx = 1;
    oGen.m_poTxPdoList            = reinterpret_cast<ECBT_T_PDOLIST*>(&oGen);
    oGen.m_wEEPROMAddrCur         = 0x40;
    oGen.InitInstance(nullptr);
    EXPECT_EQ(&oGen, oGen.GetBusSlaveGenEni());
    EXPECT_EQ(EC_BSGE_SM_UNUSED, oGen.m_aSmInpEntries[3].byIdx);
    EXPECT_EQ(nullptr, oGen.m_poTxPdoList);
    EXPECT_EQ(0, oGen.m_wEEPROMAddrCur);
    EXPECT_EQ(EC_BSFLAG_INITIAL, oGen.m_wFlagField);
}

TEST(BusSlave, CopyFromTakesEveryFieldButTheListLinks)
{
    CEcBusSlave oNext, oPrev, oSrc;
    CEcBusSlaveGenEni oDst;
    oDst.m_pNext = &oNext;
    oDst.m_pPrev = &oPrev;
    oSrc.m_dwBusIndex           = 4;
    oSrc.m_wStationFixedAddress = 0x1004;
    oSrc.m_awLinkPortBackup[3]  = 0x8001;
    oSrc.m_qwRecvTimeProcessingUnit = 0x1122334455667788ull;
    oSrc.m_pNext = &oSrc;
    oDst.CopyFrom(oSrc);
    EXPECT_EQ(&oNext, oDst.m_pNext);
    EXPECT_EQ(&oPrev, oDst.m_pPrev);
    EXPECT_EQ(4u, oDst.m_dwBusIndex);
    EXPECT_EQ(0x1004, oDst.m_wStationFixedAddress);
    EXPECT_EQ(0x8001, oDst.m_awLinkPortBackup[3]);
    EXPECT_EQ(0x1122334455667788ull, oDst.m_qwRecvTimeProcessingUnit);
    /* the record stays what it is */
    EXPECT_EQ(&oDst, oDst.GetBusSlaveGenEni());
}
