/*
 * The slave information readers of the API beside the job task, on a
 * generated bus with clocks and two hot-connect groups.
 *
 * A topology is handed out whole: while a scan rebuilds it, slice by slice
 * over several cycles, the bus-slave records are refused as busy, and every
 * record handed out belongs to one built topology, whose links agree both
 * ways (read between the cycles of a bus driven in lockstep).
 *
 * An API task reads every slave's records, the scan's values and the
 * master's summary object while the job task runs the bus through state
 * changes, group and cable pulls: under ThreadSanitizer each read meets the
 * job task's writes atomically or under the bus-slave list lock, and every
 * answer is one the call may give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcHotConnect.h"
#include "EcIoctlCodes.h"
#include "EcMailboxCmd.h"
#include "EcMaster.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "IfOnBusTest.h"
#include "LinkOsLayer.h"
#include "SimSegment.h"

namespace {

const unsigned C_nFirstAddr = 1001;

/* a scan time-out that ends a scan of the line of 100 while it rebuilds the links */
const EC_T_DWORD C_dwFailingScanMs = 60;

/* neighbour ids of ports where no slave answers */
const EC_T_DWORD C_dwMainPortId = 0x10000;
const EC_T_DWORD C_dwNoNeighbour = 0xFFFFFFFF;

/* ten mandatory slaves with a junction at 3, clocks on every slave, a group of three at the end of the line and a
 * group of three CoE slaves at the junction: sixteen slaves */
EniLayout GroupsLayout()
{
    EniLayout oLayout;
    oLayout.nSlaves   = 10;
    oLayout.nJunction = 3;
    oLayout.bDc       = true;
    oLayout.aGroups   = {{9, 'B', 3, 0x11, false}, {3, 'C', 3, 0x13, true}};
    return oLayout;
}

EniLayout LineLayout(unsigned nSlaves)
{
    EniLayout oLayout;
    oLayout.nSlaves = nSlaves;
    return oLayout;
}

/* the bus-slave records of one moment, by bus position */
struct Round
{
    std::vector<EC_T_DWORD>          adwRes;
    std::vector<EC_T_BUS_SLAVE_INFO> aInfo;
};

Round ReadRound(unsigned nPositions)
{
    Round oRound;
    oRound.adwRes.resize(nPositions);
    oRound.aInfo.resize(nPositions);
    for (unsigned n = 0; n < nPositions; n++) {
        oRound.adwRes[n] = ztGetBusSlaveInfo(0, EC_FALSE, (EC_T_WORD)(0 - n), &oRound.aInfo[n]);
    }
    return oRound;
}

/* what is wrong with a round read between two cycles: empty when it is one whole topology (or refused whole) */
std::string RoundFault(const Round& o)
{
    std::ostringstream oFault;
    const size_t       nBusy = (size_t)std::count(o.adwRes.begin(), o.adwRes.end(), EC_E_BUSY);
    if ((nBusy != 0) && (nBusy != o.adwRes.size())) {
        oFault << "busy for some slaves only";
        return oFault.str();
    }
    std::map<EC_T_DWORD, const EC_T_BUS_SLAVE_INFO*> aById;
    unsigned                                         nMainPorts = 0;
    for (size_t n = 0; n < o.adwRes.size(); n++) {
        if ((o.adwRes[n] != EC_E_NOERROR) && (o.adwRes[n] != EC_E_NOTFOUND) && (o.adwRes[n] != EC_E_BUSY)) {
            oFault << "position " << n << " answered 0x" << std::hex << o.adwRes[n];
            return oFault.str();
        }
        if (o.adwRes[n] == EC_E_NOERROR) {
            aById[o.aInfo[n].dwSlaveId] = &o.aInfo[n];
        }
    }
    for (const auto& oEntry : aById) {
        const EC_T_BUS_SLAVE_INFO& a = *oEntry.second;
        for (unsigned p = 0; p < 4; p++) {
            const EC_T_DWORD dwId = a.adwPortSlaveIds[p];
            nMainPorts += (dwId == C_dwMainPortId) ? 1 : 0;
            if (dwId >= C_dwMainPortId) {
                continue;
            }
            const auto itB = aById.find(dwId);
            const bool bBack = (itB != aById.end()) &&
                               (std::count(std::begin(itB->second->adwPortSlaveIds), std::end(itB->second->adwPortSlaveIds),
                                           a.dwSlaveId) == 1);
            if (!bBack) {
                oFault << "slave " << a.dwSlaveId << " port " << p << " names " << dwId << ", which does not name it";
                return oFault.str();
            }
        }
    }
    if (!aById.empty() && (nMainPorts != 1)) {
        oFault << nMainPorts << " slaves at the master's main port";
    }
    return oFault.str();
}

enum class Change
{
    ScanRequested, /* the application asks for a bus scan */
    CablePulled,   /* the cable behind a mandatory slave is pulled: the rest of the line and a group leave */
    CablePlugged,  /* and plugged again */
    GroupPulled,   /* a group's head is unplugged */
};

struct TopologyCase
{
    friend void PrintTo(const TopologyCase& c, std::ostream* pOs) { *pOs << c.szName; }
    const char* szName;
    bool        bGroups;  /* the sixteen slaves with clocks and groups, else a line of nLine */
    unsigned    nLine;
    Change      eChange;
    unsigned    nPresentAfter; /* slaves on the bus once the change is taken */
};

/* a generated bus in OP, built a few slaves per cycle, with the scan's and hot connect's rest sampled after each
 * cycle on the job task */
class IfSlaveReadersBus : public IfOnBusTest
{
protected:
    void SetUpBus(const EniLayout& oLayout, EC_T_WORD wSlavesPerStep)
    {
        HostWatchdogSetLimitMs(120000);
        m_oEni = GenerateEni(oLayout);
        m_pRig.reset(new InterfaceOnBusRig(0, false, &m_oEni));
        m_pRig->oParms.dwMaxBusSlaves                    = (EC_T_DWORD)m_pRig->pSegment->SlaveCount() + 16;
        m_pRig->oParms.wMaxSlavesProcessedPerBusScanStep = wSlavesPerStep;
        m_pRig->dwInitResult = m_pRig->oApi.Run([this] { return CZentrelInterfaceProvider::InitMaster(0, &m_pRig->oParms); });
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        CZentrelInterfaceProvider::GetMasterInterfaceNoLock(0, &m_pRig->pIf);
        m_pRig->fnAfterCycle = [this](CQuorInterface& oIf) { Sample(*oIf.m_oVelEcatDesc.poMaster); };
        ConfigureTo(eEcatState_OP);
    }
    CZentrel& Master() { return *If().m_oVelEcatDesc.poMaster; }
    void      Sample(CZentrel& oMaster)
    {
        const CEcHotConnect& oHc = oMaster.m_oHotConnect;
        m_bSettled = (oMaster.m_dwScanBusResult != EC_E_BUSY) && (oHc.m_eCurState == oHc.m_eReqState) &&
                     (oHc.m_pCurRequest == nullptr) && (oHc.m_pRequest == nullptr) &&
                     !oMaster.m_pBusTopology->m_bTopologyChanged;
        m_dwBusSlaves = oMaster.m_pBusTopology->m_dwBusSlaves.load();
        m_bRebuilding = oMaster.m_pBusTopology->m_bRebuilding ? true : false;
    }
    /* lets the free-running job task work until fnDone holds, at most nMaxMs */
    static bool WaitFor(const std::function<bool()>& fnDone, unsigned nMaxMs = 10000)
    {
        for (unsigned n = 0; (n < nMaxMs) && !fnDone(); n++) {
            InterfaceOnBusRig::LetTimePass(1);
        }
        return fnDone();
    }
    /* the ENI index of the head of group n (1, 2) */
    unsigned GroupHead(unsigned nGroup) const
    {
        return m_pRig->oCfg.m_apoHotConnectGroup[nGroup - 1]->apGroupMember[0]->wPhysAddr - C_nFirstAddr;
    }

    std::string           m_oEni;
    std::atomic<bool>     m_bSettled{false};
    std::atomic<unsigned> m_dwBusSlaves{0};
    std::atomic<bool>     m_bRebuilding{false};
};

class IfSlaveReadersTopologyTest : public IfSlaveReadersBus, public ::testing::WithParamInterface<TopologyCase>
{
protected:
    void SetUp() override
    {
        const TopologyCase& c = GetParam();
        /* three slaves per cycle: every build spans several cycles */
        SetUpBus(c.bGroups ? GroupsLayout() : LineLayout(c.nLine), 3);
    }
};

} // namespace

TEST_P(IfSlaveReadersTopologyTest, EveryRecordHandedOutBelongsToOneBuiltTopology)
{
    const TopologyCase& c          = GetParam();
    const unsigned      nPositions = (unsigned)m_pRig->pSegment->SlaveCount();
    /* the cable behind the sixth slave, or the first group's head */
    const unsigned nCable = (c.eChange == Change::GroupPulled) ? GroupHead(1) : 5;
    const unsigned nPort  = (c.eChange == Change::GroupPulled) ? 0 : 1;
    if (c.eChange == Change::CablePlugged) {
        m_pRig->pSegment->SetCable(nCable, nPort, false);
        InterfaceOnBusRig::LetTimePass(100);
        EXPECT_TRUE(WaitFor([this] { return m_bSettled.load(); }));
    }
    EXPECT_TRUE(RoundFault(ReadRound(nPositions)).empty());

    /* from here on the test thread moves time, one cycle at a time, and reads between the cycles */
    m_pRig->StopJobTask();
    HostTimeDriverScope oDriver;
    m_pRig->bTimeDriven = true;
    m_pRig->StartJobTask();
    switch (c.eChange) {
    case Change::ScanRequested: ASSERT_EQ(ztIoCtl(0, EC_IOCTL_SB_RESTART, nullptr, 0, nullptr, 0, nullptr), EC_E_NOERROR); break;
    case Change::CablePulled:
    case Change::GroupPulled: m_pRig->pSegment->SetCable(nCable, nPort, false); break;
    case Change::CablePlugged: m_pRig->pSegment->SetCable(nCable, nPort, true); break;
    }
    unsigned nBusy = 0;
    unsigned nMs   = 0;
    bool     bSeen = false; /* the change was taken up */
    for (; nMs < 5000; nMs++) {
        HostTimeAdvanceMs(1);
        const Round       oRound = ReadRound(nPositions);
        const std::string oFault = RoundFault(oRound);
        ASSERT_TRUE(oFault.empty()) << oFault << " after " << nMs << " ms";
        nBusy += (oRound.adwRes[0] == EC_E_BUSY) ? 1 : 0;
        bSeen = bSeen || !m_bSettled;
        if (bSeen && m_bSettled) {
            break;
        }
    }
    EXPECT_LT(nMs, 5000u) << "the change was taken";
    EXPECT_GT(nBusy, 0u) << "the scan refused the readers while it ran";

    /* the next calls: the new topology, whole, with every slave that is on the bus */
    const Round oAfter = ReadRound(nPositions);
    EXPECT_EQ(RoundFault(oAfter), "");
    EXPECT_EQ((size_t)std::count(oAfter.adwRes.begin(), oAfter.adwRes.end(), EC_E_NOERROR), (size_t)c.nPresentAfter);
    EXPECT_EQ(m_dwBusSlaves.load(), c.nPresentAfter);
    m_pRig->StopJobTask();
    m_pRig->bTimeDriven = false;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, IfSlaveReadersTopologyTest,
    ::testing::Values(TopologyCase{"ScanOfGroupsBus", true, 0, Change::ScanRequested, 16},
                      TopologyCase{"CablePulledOnGroupsBus", true, 0, Change::CablePulled, 6 + 3},
                      TopologyCase{"CablePluggedOnGroupsBus", true, 0, Change::CablePlugged, 16},
                      TopologyCase{"GroupPulledOnGroupsBus", true, 0, Change::GroupPulled, 13},
                      TopologyCase{"ScanOf100", false, 100, Change::ScanRequested, 100},
                      TopologyCase{"CablePulledOn100", false, 100, Change::CablePulled, 6}),
    [](const ::testing::TestParamInfo<TopologyCase>& oInfo) { return std::string(oInfo.param.szName); });

namespace {

class IfSlaveReadersLineTest : public IfSlaveReadersBus
{
protected:
    void SetUp() override { SetUpBus(LineLayout(100), 3); }
};

} // namespace

/* a scan that fails while it rebuilds the links leaves them as it stopped: the records are handed out again, with
 * the failure as the scan's result, not refused as busy until another scan */
TEST_F(IfSlaveReadersLineTest, AScanThatFailsWhileRebuildingHandsTheRecordsOutAgain)
{
    const unsigned nPositions = (unsigned)m_pRig->pSegment->SlaveCount();
    m_pRig->StopJobTask();
    HostTimeDriverScope oDriver;
    m_pRig->bTimeDriven = true;
    m_pRig->StartJobTask();
    ApiTask oScan;
    oScan.Post([] { return ztScanBus(0, C_dwFailingScanMs); });
    bool bRebuildingAtEnd = false;
    for (unsigned nMs = 0; (nMs < 5000) && oScan.Busy(); nMs++) {
        bRebuildingAtEnd = m_bRebuilding;
        HostTimeAdvanceMs(1);
        const std::string oFault = RoundFault(ReadRound(nPositions));
        ASSERT_TRUE(oFault.empty()) << oFault << " after " << nMs << " ms";
    }
    EXPECT_EQ(oScan.Wait(), EC_E_TIMEOUT);
    EXPECT_TRUE(bRebuildingAtEnd) << "the scan ended before or after the rebuilding";
    /* the run ends once the frames in flight are back */
    for (unsigned nMs = 0; (nMs < C_dwFailingScanMs) && (ReadRound(1).adwRes[0] == EC_E_BUSY); nMs++) {
        HostTimeAdvanceMs(1);
    }
    /* the next calls: answered, and by a second client at once */
    EC_T_BUS_SLAVE_INFO oInfo;
    EXPECT_EQ(ztGetBusSlaveInfo(0, EC_FALSE, 0, &oInfo), EC_E_NOERROR);
    EXPECT_EQ(oScan.Run([] {
                  EC_T_BUS_SLAVE_INFO oOther;
                  return ztGetBusSlaveInfo(0, EC_FALSE, 0, &oOther);
              }),
              EC_E_NOERROR);
    EXPECT_EQ(ztIoCtl(0, EC_IOCTL_SB_RESTART, nullptr, 0, nullptr, 0, nullptr), EC_E_NOERROR);
    bool bSeen = false;
    for (unsigned nMs = 0; nMs < 5000; nMs++) {
        HostTimeAdvanceMs(1);
        const bool bBusy = (ReadRound(1).adwRes[0] == EC_E_BUSY);
        bSeen            = bSeen || bBusy;
        if (bSeen && !bBusy) {
            break;
        }
    }
    EXPECT_TRUE(bSeen);
    /* a scan that succeeds builds the whole line again */
    const Round oAfter = ReadRound(nPositions);
    EXPECT_EQ(RoundFault(oAfter), "");
    EXPECT_EQ((size_t)std::count(oAfter.adwRes.begin(), oAfter.adwRes.end(), EC_E_NOERROR), (size_t)nPositions);
    m_pRig->StopJobTask();
    m_pRig->bTimeDriven = false;
}

namespace {

/* the scan's values: a slave gone, a scan running, or the bus to be scanned again as never scanned (after a change
 * hot connect could not bring back in order) */
const std::vector<EC_T_DWORD> C_aScanAnswers = {EC_E_NOTFOUND, EC_E_BUSY, EC_E_NOTREADY};

/* the calls an API task makes about one slave (at its bus position while the whole bus is there), each checked
 * against the answers it may give; what no call may give is told */
class SlaveReader
{
public:
    SlaveReader(unsigned nPosition, EC_T_DWORD dwSlaveId)
        : m_wAutoInc((EC_T_WORD)(0 - nPosition)), m_wStation((EC_T_WORD)(C_nFirstAddr + nPosition)), m_dwSlaveId(dwSlaveId)
    {
    }
    /* empty, or the first answer no call may give */
    std::string Read() const
    {
        std::ostringstream oFault;
        EC_T_BUS_SLAVE_INFO oBus;
        Expect(oFault, "ztGetBusSlaveInfo", ztGetBusSlaveInfo(0, EC_FALSE, m_wAutoInc, &oBus), {EC_E_NOTFOUND, EC_E_BUSY},
               [&] { return BusRecordFault(oBus); });
        EC_T_GET_SLAVE_INFO oAll;
        Expect(oFault, "ztGetSlaveInfo", ztGetSlaveInfo(0, EC_TRUE, m_wStation, &oAll), {EC_E_BUSY},
               [&] { return (oAll.dwSlaveId == m_dwSlaveId) ? "" : "another slave"; });
        EC_T_CFG_SLAVE_INFO oCfg;
        Expect(oFault, "ztGetCfgSlaveInfo", ztGetCfgSlaveInfo(0, EC_TRUE, m_wStation, &oCfg), {},
               [&] { return (oCfg.dwSlaveId == m_dwSlaveId) ? "" : "another slave"; });
        EC_T_SLAVE_PROP oProp;
        Expect(oFault, "ztGetSlaveProp", ztGetSlaveProp(0, m_dwSlaveId, &oProp) ? EC_E_NOERROR : EC_E_ERROR, {},
               [&] { return (oProp.wStationAddress == m_wStation) ? "" : "another station"; });
        EC_T_SLVSTATISTICS_DESC oStatistics;
        Expect(oFault, "ztGetSlaveStatistics", ztGetSlaveStatistics(0, m_dwSlaveId, &oStatistics), {EC_E_NOTFOUND});
        EC_T_WORD wPortState = 0;
        Expect(oFault, "ztGetSlavePortState", ztGetSlavePortState(0, m_dwSlaveId, &wPortState),
               {EC_E_NOTFOUND, EC_E_SLAVE_NOT_PRESENT});
        EC_T_WORD wCur = 0;
        EC_T_WORD wReq = 0;
        Expect(oFault, "ztGetSlaveState", ztGetSlaveState(0, m_dwSlaveId, &wCur, &wReq), {EC_E_SLAVE_NOT_PRESENT});
        EC_T_SB_STATUS_NTFY_DESC oStatus;
        Expect(oFault, "EC_IOCTL_SB_STATUS_GET", Ioctl(EC_IOCTL_SB_STATUS_GET, nullptr, 0, &oStatus, sizeof(oStatus)), {});
        EC_T_WORD              wAutoInc = m_wAutoInc;
        EC_T_SB_SLAVEINFO_DESC oScan;
        Expect(oFault, "EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO",
               Ioctl(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO, &wAutoInc, sizeof(wAutoInc), &oScan, sizeof(oScan)), C_aScanAnswers);
        EC_T_SB_SLAVEINFO_EEP_REQ_DESC oEepReq = {sbsit_bustopology, m_wAutoInc, eEEP_VendorId};
        EC_T_SB_SLAVEINFO_EEP_RES_DESC oEepRes;
        Expect(oFault, "EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EEP",
               Ioctl(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EEP, &oEepReq, sizeof(oEepReq), &oEepRes, sizeof(oEepRes)),
               C_aScanAnswers, [&] { return (oEepRes.dwEEPROMValue == 2) ? "" : "another vendor"; });
        EC_T_BYTE                  abyPorts[2] = {};
        EC_T_SB_SLAVEINFO_REQ_DESC oExReq      = {eie_portstate, m_wAutoInc};
        EC_T_SB_SLAVEINFO_RES_DESC oExRes      = {eie_portstate, (EC_T_DWORD)sizeof(abyPorts), abyPorts};
        Expect(oFault, "EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX",
               Ioctl(EC_IOCTL_SB_BUSCNF_GETSLAVE_INFO_EX, &oExReq, sizeof(oExReq), &oExRes, sizeof(oExRes)),
               C_aScanAnswers);
        EC_T_BYTE  abySummary[4] = {};
        EC_T_DWORD dwLen         = 0;
        Expect(oFault, "summary 0x2001",
               ztCoeSdoUpload(0, EC_MASTER_SLAVE_ID, 0x2001, 0, abySummary, sizeof(abySummary), &dwLen, 1000, 0), {},
               [&] { return (dwLen == 4) ? "" : "not 4 bytes"; });
        return oFault.str();
    }

private:
    static EC_T_DWORD Ioctl(EC_T_DWORD dwCode, EC_T_VOID* pvIn, size_t nIn, EC_T_VOID* pvOut, size_t nOut)
    {
        EC_T_DWORD dwOut = 0;
        return ztIoCtl(0, dwCode, (EC_T_BYTE*)pvIn, (EC_T_DWORD)nIn, (EC_T_BYTE*)pvOut, (EC_T_DWORD)nOut, &dwOut);
    }
    /* success, or one of the other answers allowed; a successful answer checked by fnValues (empty: right) */
    static void Expect(std::ostringstream& oFault, const char* szCall, EC_T_DWORD dwRes, std::vector<EC_T_DWORD> aAllowed,
                       const std::function<std::string()>& fnValues = nullptr)
    {
        if (!oFault.str().empty()) {
            return;
        }
        if ((dwRes == EC_E_NOERROR) && fnValues) {
            const std::string oValues = fnValues();
            if (!oValues.empty()) {
                oFault << szCall << ": " << oValues;
            }
        } else if ((dwRes != EC_E_NOERROR) && (std::find(aAllowed.begin(), aAllowed.end(), dwRes) == aAllowed.end())) {
            oFault << szCall << " answered 0x" << std::hex << dwRes;
        }
    }
    std::string BusRecordFault(const EC_T_BUS_SLAVE_INFO& o) const
    {
        if (o.wAutoIncAddress != m_wAutoInc) {
            return "another position";
        }
        for (EC_T_DWORD dwId : o.adwPortSlaveIds) {
            const EC_T_DWORD dwBare = dwId & ~(EC_T_DWORD)0x100000;
            if ((dwId != C_dwNoNeighbour) && (dwBare >= 16) && (dwBare != C_dwMainPortId) && (dwBare != 0x20000) &&
                (dwBare != 0x30000) && (dwBare != 0x40000)) {
                return "a neighbour id no port may name";
            }
        }
        return "";
    }

    EC_T_WORD  m_wAutoInc;
    EC_T_WORD  m_wStation;
    EC_T_DWORD m_dwSlaveId;
};

class IfSlaveReadersRaceTest : public IfSlaveReadersBus
{
protected:
    void SetUp() override
    {
        SetUpBus(GroupsLayout(), 4);
        /* the error counters collected all the time (the setting is the job task's: made while it is held) */
        m_pRig->StopJobTask();
        Master().SetSlaveStatisticsPeriod(5);
        m_pRig->StartJobTask();
    }
    /* the cable at the slave's port pulled and plugged again, each taken by the bus with nPresent slaves */
    void PullAndPlug(unsigned nSlave, unsigned nPort, unsigned nPresent)
    {
        m_pRig->pSegment->SetCable(nSlave, nPort, false);
        EXPECT_TRUE(WaitFor([&] { return m_bSettled && (m_dwBusSlaves == nPresent); })) << "pulled at " << nSlave;
        m_pRig->pSegment->SetCable(nSlave, nPort, true);
        EXPECT_TRUE(WaitFor([&] { return m_bSettled && (m_dwBusSlaves == 16); })) << "plugged at " << nSlave;
    }
};

} // namespace

TEST_F(IfSlaveReadersRaceTest, ReadersBesideTheJobTaskThroughStateChangesGroupAndCablePulls)
{
    std::vector<SlaveReader> aReaders;
    for (unsigned n = 0; n < 16; n++) {
        aReaders.emplace_back(n, ztGetSlaveId(0, (EC_T_WORD)(C_nFirstAddr + n)));
    }
    /* two API tasks read the same slaves at once, in opposite orders */
    std::atomic<bool>     bReading{true};
    std::atomic<unsigned> nReads{0};
    std::string           aoFirstFault[2];
    ApiTask               aoReader[2];
    for (unsigned t = 0; t < 2; t++) {
        aoReader[t].Post([&, t] {
            for (unsigned n = 0; bReading; n = (n + 1) % 16) {
                const unsigned    nSlave = (t == 0) ? n : 15 - n;
                const std::string oFault = aReaders[nSlave].Read();
                if (!oFault.empty()) {
                    aoFirstFault[t] = "slave " + std::to_string(nSlave) + ": " + oFault;
                    return EC_E_ERROR;
                }
                nReads++;
                NoOsSleep(1);
            }
            return EC_E_NOERROR;
        });
    }
    for (EC_T_STATE eState : {eEcatState_INIT, eEcatState_PREOP, eEcatState_OP}) {
        EXPECT_EQ(Api([eState] { return ecatSetMasterState(C_dwStateTimeoutMs, eState); }), EC_E_NOERROR) << eState;
    }
    PullAndPlug(GroupHead(1), 0, 13);
    PullAndPlug(GroupHead(2), 0, 13);
    PullAndPlug(5, 1, 9);
    /* the mandatory slaves that left are brought back */
    EXPECT_EQ(Api([] { return ecatSetMasterState(C_dwStateTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    bReading = false;
    for (unsigned t = 0; t < 2; t++) {
        EXPECT_EQ(aoReader[t].Wait(), EC_E_NOERROR) << aoFirstFault[t];
    }
    EXPECT_GT(nReads.load(), 1000u);

    /* the next calls: the whole bus, in OP, as built */
    const Round oAfter = ReadRound(16);
    EXPECT_EQ(RoundFault(oAfter), "");
    EXPECT_EQ((size_t)std::count(oAfter.adwRes.begin(), oAfter.adwRes.end(), EC_E_NOERROR), (size_t)16);
    for (unsigned n = 0; n < 16; n++) {
        EXPECT_EQ(oAfter.aInfo[n].wAlStatus & 0x0F, eEcatState_OP) << n;
        EXPECT_EQ(aReaders[n].Read(), "") << n;
    }
}

/* controller orders by bus position beside cable pulls: the job task takes records out of the topology and builds
 * them again for other slaves while the orders look their slaves up. Each order goes to the station its lookup
 * found, read while the record was still that slave's (under ThreadSanitizer: no read of a record the job task
 * rebuilds), and every call ends within its time-out; two tasks at once meet at the same positions. Afterwards a
 * reload at every position loads that slave's own EEPROM */
TEST_F(IfSlaveReadersRaceTest, ControllerOrdersByPositionBesideCablePulls)
{
    const EC_T_DWORD C_dwOrderMs = 500;
    std::atomic<bool> bOrdering{true};
    std::atomic<unsigned> nDone{0};
    std::string       aoFirstFault[2];
    ApiTask           aoCaller[2];
    for (unsigned t = 0; t < 2; t++) {
        aoCaller[t].Post([&, t] {
            for (unsigned n = 0; bOrdering; n = (n + 1) % 16) {
                const EC_T_WORD  wAutoInc = (EC_T_WORD)(0 - ((t == 0) ? n : 15 - n));
                const uint64_t   qwStart  = HostTimeNowUs();
                const EC_T_DWORD dwRes    = ztReloadSlaveEEPRom(0, EC_FALSE, wAutoInc, C_dwOrderMs);
                const uint64_t   qwUs     = HostTimeNowUs() - qwStart;
                if (qwUs > (uint64_t)C_dwOrderMs * 1000 + 1000) {
                    aoFirstFault[t] = "position " + std::to_string(n) + " took " + std::to_string(qwUs) + " us";
                    return EC_E_ERROR;
                }
                if (dwRes == EC_E_NOERROR) {
                    nDone++;
                }
            }
            return EC_E_NOERROR;
        });
    }
    PullAndPlug(GroupHead(1), 0, 13);
    PullAndPlug(5, 1, 9);
    PullAndPlug(GroupHead(2), 0, 13);
    bOrdering = false;
    for (unsigned t = 0; t < 2; t++) {
        EXPECT_EQ(aoCaller[t].Wait(), EC_E_NOERROR) << aoFirstFault[t];
    }
    EXPECT_GT(nDone.load(), 100u);

    /* the next calls: a new alias in every slave's EEPROM, loaded by the reload at its position */
    SimSegment& oSeg = *m_pRig->pSegment;
    m_pRig->StopJobTask();
    for (size_t s = 0; s < oSeg.SlaveCount(); s++) {
        ASSERT_TRUE(oSeg.Slave(s).Sii().WriteConfigWord(4, (EC_T_WORD)(0x2200 + s)));
    }
    m_pRig->StartJobTask();
    for (unsigned n = 0; n < 16; n++) {
        EC_T_BUS_SLAVE_INFO oInfo = {};
        ASSERT_EQ(ztGetBusSlaveInfo(0, EC_FALSE, (EC_T_WORD)(0 - n), &oInfo), EC_E_NOERROR) << n;
        EXPECT_EQ(Api([n] { return ztReloadSlaveEEPRom(0, EC_FALSE, (EC_T_WORD)(0 - n), C_dwOrderMs); }), EC_E_NOERROR)
            << n;
        for (size_t s = 0; s < oSeg.SlaveCount(); s++) {
            const std::vector<uint8_t> aAlias = oSeg.Slave(s).ReadMemory(0x0012, 2);
            const bool bReloaded = (oSeg.Slave(s).StationAddress() == oInfo.wStationAddress);
            if (bReloaded) {
                EXPECT_EQ(aAlias[0] | (aAlias[1] << 8), 0x2200 + (int)s) << "position " << n;
            }
        }
    }
}
