/*
 * SDO downloads across link outages through the exported API, on the simulated segment in lockstep: a download
 * is reported done only when the slave has taken it, never on the answer the slave still owed to a request that
 * was failed before the outage. A soak of downloads read back by uploads on a DC bus with frames lost, outages
 * and slaves powered off and on: every value read back is the one written, unless its download was reported
 * failed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EcApi.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EniGenerator.h"
#include "HostPlatform.h"
#include "InterfaceOnBusRig.h"
#include "LinkOsLayer.h"

namespace {

const EC_T_WORD  C_wCoeStation   = 1006; /* the embedded ENI's EL4132 */
const EC_T_WORD  C_wValueObject  = 0x2100;
const EC_T_DWORD C_dwTimeoutMs   = 8000;
const EC_T_DWORD C_dwStateTimeMs = 15000;
/* the out-mailbox status register (sync manager 0): bit 3 full */
const EC_T_WORD  C_wSm0Status = 0x0805;

/* a writable 32-bit value in every CoE slave's dictionary, there again after each power-on */
void AddValueObject(SimEniNetwork& oNet)
{
    for (size_t i = 0; i < oNet.Count(); i++) {
        SimSlaveConfig& c = oNet.Config(i);
        if (!c.coe) {
            continue;
        }
        SimCoeObject o;
        o.wIndex = C_wValueObject;
        o.name   = "Value";
        SimCoeEntry e;
        e.name       = "Value";
        e.wDataType  = SimCoe::DtUint32;
        e.wBitLength = 32;
        e.wAccess    = SimCoe::AccRW;
        e.aValue     = {0, 0, 0, 0};
        o.aEntries.push_back(e);
        c.coe->aObjects.push_back(o);
    }
}

/* the CoE slaves' applications answer in 10 ms; one stalled for a while takes longer than a transfer's time-out */
const uint32_t C_dwAnswerUs  = 10000;
const uint32_t C_dwStalledUs = 1500000;

/* the value object, and applications that take 10 ms to answer: an outage often comes while an answer is owed */
void AddSlowValueObject(SimEniNetwork& oNet)
{
    AddValueObject(oNet);
    for (size_t i = 0; i < oNet.Count(); i++) {
        if (oNet.Config(i).coe) {
            oNet.Config(i).dwMbxAnswerUs = C_dwAnswerUs;
        }
    }
}

EC_T_DWORD Download(EC_T_DWORD dwSlave, EC_T_DWORD dwValue)
{
    EC_T_BYTE aby[4];
    EcSetDword(aby, dwValue);
    return ztCoeSdoDownload(0, dwSlave, C_wValueObject, 0, aby, 4, C_dwTimeoutMs, 0);
}

} // namespace

/* The outage comes right after the slave's out-mailbox took download A and before the slave read it; the slave's
 * application answers a request only two seconds after it came, so that A's answer is still in the slave when the
 * next download B is written. B is reported done only after the slave has taken it. */
TEST(IfSdoOutage, ADownloadIsDoneOnlyOnTheAnswerToItselfNotOnTheOneOwedBeforeAnOutage)
{
    InterfaceOnBusRig oRig(0, true, nullptr, AddValueObject);
    ASSERT_EQ(EC_E_NOERROR, oRig.dwInitResult);
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure());
    oRig.StartJobTask();
    ASSERT_EQ(EC_E_NOERROR, oRig.oApi.Run([] { return ecatSetMasterState(C_dwStateTimeMs, eEcatState_OP); }));
    const EC_T_DWORD dwSlave = ztGetSlaveId(0, C_wCoeStation);
    ASSERT_NE(0xFFFFFFFFu, dwSlave);
    SimSlave&             oSim = oRig.pSegment->Slave(dwSlave);
    std::atomic<uint32_t> dwPulledAt{0};
    uint32_t              dwCycle = 0;
    oRig.StopJobTask();
    oSim.SetMailboxAnswer(2000000);
    /* on the job task: the link goes down once A is in the slave's mailbox, and comes back 50 cycles later */
    oRig.fnAfterCycle = [&](CQuorInterface&) {
        dwCycle++;
        if ((dwPulledAt == 0) && (oSim.ReadMemory(C_wSm0Status, 1)[0] & 0x08)) {
            oRig.pTap->m_bLinkUp = false;
            dwPulledAt           = dwCycle;
        } else if ((dwPulledAt != 0) && (dwCycle == dwPulledAt + 50)) {
            oRig.pTap->m_bLinkUp = true;
        }
    };
    oRig.StartJobTask();

    /* on the API task, so that the whole flow runs in lockstep: A, then B as soon as the slave is back */
    const EC_T_DWORD dwA = 0x11111111, dwB = 0x22222222;
    EC_T_DWORD       dwResA = EC_E_NOERROR;
    const EC_T_DWORD dwResB = oRig.oApi.Run([&] {
        dwResA           = Download(dwSlave, dwA);
        EC_T_DWORD dwRes = EC_E_SLAVE_NOT_PRESENT;
        for (int i = 0; (i < 1000) && ((dwRes == EC_E_SLAVE_NOT_PRESENT) || (dwRes == EC_E_INVALID_SLAVE_STATE)); i++) {
            NoOsSleep(1);
            dwRes = Download(dwSlave, dwB);
        }
        return dwRes;
    });
    ASSERT_NE(0u, dwPulledAt.load());
    ASSERT_NE(EC_E_NOERROR, dwResA) << "A ends with the outage";
    oRig.StopJobTask();
    const std::vector<uint8_t> aHeld = oSim.Dictionary()->Value(C_wValueObject, 0);
    oRig.StartJobTask();
    ASSERT_EQ(4u, aHeld.size());
    ASSERT_EQ(EC_E_NOERROR, dwResB) << "B is taken once the slave is back";
    EXPECT_EQ(dwB, EcGetDword(aHeld.data())) << "B reported done while the slave held another value";
    EC_T_BYTE  aby[4] = {};
    EC_T_DWORD dwRead = 0;
    ASSERT_EQ(EC_E_NOERROR, oRig.oApi.Run([&] {
        return ztCoeSdoUpload(0, dwSlave, C_wValueObject, 0, aby, 4, &dwRead, C_dwTimeoutMs, 0);
    }));
    EXPECT_EQ(dwB, EcGetDword(aby));
    oRig.StopJobTask();
    oRig.fnAfterCycle = nullptr;
}

namespace {

/* the soak's simulated time: shorter under the sanitizers, where the same paths run many times slower */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const uint64_t C_qwSoakMs = 8000;
#else
const uint64_t C_qwSoakMs = 30000;
#endif
const unsigned   C_nSoakSlaves   = 33;
const EC_T_DWORD C_dwLossPpm     = 10000; /* 1 % of the frames, each way */
const EC_T_DWORD C_dwSoakTfrMs   = 1000;


/* outages of the link, power cycles of single slaves and stalled applications, at random cycles of the job
 * task */
class BusEvents
{
public:
    BusEvents(InterfaceOnBusRig& oRig, const std::vector<size_t>& aPowered, const std::vector<size_t>& aCoe)
        : m_oRig(oRig), m_aPowered(aPowered), m_aCoe(aCoe), m_aGen(oRig.pSegment->SlaveCount())
    {
    }
    /* on the job task, after each cycle */
    void Cycle()
    {
        m_dwCycle++;
        if (m_dwCycle < m_dwNext) {
            return;
        }
        if (m_bLinkDown) {
            m_oRig.pTap->m_bLinkUp = true;
            m_bLinkDown            = false;
        } else if (m_nOff != kNone) {
            m_oRig.pSegment->SetPower(m_nOff, true);
            m_nOff = kNone;
        } else if (m_nStalled != kNone) {
            m_oRig.pSegment->Slave(m_nStalled).SetMailboxAnswer(C_dwAnswerUs);
            m_nStalled = kNone;
        } else if (m_bStopped) {
            return;
        } else if ((m_oRandom() % 4) == 0) {
            m_nStalled = m_aCoe[m_oRandom() % m_aCoe.size()];
            m_oRig.pSegment->Slave(m_nStalled).SetMailboxAnswer(C_dwStalledUs);
            m_dwStalls++;
            m_dwNext = m_dwCycle + 1200;
            return;
        } else if ((m_oRandom() % 3) != 0) {
            m_oRig.pTap->m_bLinkUp = false;
            m_bLinkDown            = true;
            m_dwOutages++;
            m_dwNext = m_dwCycle + 20 + (m_oRandom() % 60);
            return;
        } else {
            m_nOff = m_aPowered[m_oRandom() % m_aPowered.size()];
            m_aGen[m_nOff]++;
            m_oRig.pSegment->SetPower(m_nOff, false);
            m_dwPowerCycles++;
            m_dwNext = m_dwCycle + 30 + (m_oRandom() % 200);
            return;
        }
        m_dwNext = m_dwCycle + 500 + (m_oRandom() % 1000);
    }
    /* no new event; the one running ends */
    void Stop() { m_bStopped = true; }
    bool Quiet() const { return m_bStopped && !m_bLinkDown && (m_nOff == kNone) && (m_nStalled == kNone); }
    /* power cycles of that slave so far */
    unsigned Generation(size_t nSlave) const { return m_aGen[nSlave]; }
    unsigned Outages() const { return m_dwOutages; }
    unsigned PowerCycles() const { return m_dwPowerCycles; }
    unsigned Stalls() const { return m_dwStalls; }

private:
    static constexpr size_t kNone = (size_t)-1;

    InterfaceOnBusRig&                 m_oRig;
    const std::vector<size_t>          m_aPowered;
    const std::vector<size_t>          m_aCoe;
    std::vector<std::atomic<unsigned>> m_aGen;
    std::mt19937                       m_oRandom{4711};
    uint32_t                           m_dwCycle = 0, m_dwNext = 300;
    bool                               m_bLinkDown = false;
    size_t                             m_nOff      = kNone;
    size_t                             m_nStalled  = kNone;
    std::atomic<bool>                  m_bStopped{false};
    std::atomic<unsigned>              m_dwOutages{0}, m_dwPowerCycles{0}, m_dwStalls{0};
};

struct SoakSlave
{
    size_t     nSim;
    EC_T_DWORD dwSlaveId;
};

} // namespace

TEST(IfSdoOutage, SoakDownloadsReadBackAsWrittenOrReportedFailedThroughOutagesPowerCyclesAndLoss)
{
    /* a hundred thousand cycles of a 33-slave bus under a sanitizer on a busy machine outlast the default guard */
    HostWatchdogSetLimitMs(300000);
    const std::string oEni = GenerateEni(C_nSoakSlaves, false, true);
    InterfaceOnBusRig oRig(0, false, &oEni, AddSlowValueObject);
    oRig.oParms.dwMaxBusSlaves = C_nSoakSlaves + 16;
    ASSERT_EQ(EC_E_NOERROR, oRig.CreateInstance());
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure());
    CEcDevice* poDevice = oRig.pIf->m_oVelEcatDesc.poEcDevice;
    poDevice->RxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
    poDevice->TxFrameLoss()->SetFrameLossSimulation(0, C_dwLossPpm, 0, 0);
    oRig.StartJobTask();
    ASSERT_EQ(EC_E_NOERROR, oRig.oApi.Run([] { return ecatSetMasterState(C_dwStateTimeMs, eEcatState_OP); }));

    oRig.StopJobTask();
    std::vector<SoakSlave> aSlaves;
    std::vector<size_t>    aPowered;
    for (size_t i = 0; i < oRig.pSegment->SlaveCount(); i++) {
        SimSlave& oSim = oRig.pSegment->Slave(i);
        if (oSim.Dictionary() != nullptr) {
            aSlaves.push_back(SoakSlave{i, ztGetSlaveId(0, oSim.StationAddress())});
            ASSERT_NE(0xFFFFFFFFu, aSlaves.back().dwSlaveId);
        }
        /* the last slaves, so that a power cycle cuts off few others */
        if (i + 4 >= oRig.pSegment->SlaveCount()) {
            aPowered.push_back(i);
        }
    }
    ASSERT_GE(aSlaves.size(), 14u);
    std::vector<size_t> aCoe;
    for (const SoakSlave& s : aSlaves) {
        aCoe.push_back(s.nSim);
    }
    BusEvents oEvents(oRig, aPowered, aCoe);
    oRig.fnAfterCycle = [&oEvents](CQuorInterface&) { oEvents.Cycle(); };
    oRig.StartJobTask();

    /* the loop runs on the API task, a kernel task like the job task: time moves only while both wait, so the
     * soak is the same run whatever the machine's load */
    unsigned                nWritten = 0, nFailed = 0, nChecked = 0;
    std::vector<std::string> aWrong;
    oRig.oApi.Run([&] {
        EC_T_DWORD     dwValue  = 0x1000;
        const uint64_t qwEndUs  = HostTimeNowUs() + C_qwSoakMs * 1000;
        bool           bRestore = false;
        while (HostTimeNowUs() < qwEndUs) {
            /* a slave a power cycle took out of OP comes back, as an application asks for it */
            if (bRestore) {
                ecatSetMasterState(C_dwSoakTfrMs, eEcatState_OP);
            }
            bRestore = false;
            for (const SoakSlave& s : aSlaves) {
                /* two downloads in a row: the second comes right after a first that failed */
                const unsigned nGen   = oEvents.Generation(s.nSim);
                EC_T_DWORD     dwOut  = 0;
                EC_T_DWORD     dwDown = EC_E_NOERROR;
                EC_T_BYTE      aby[4];
                for (int i = 0; i < 2; i++) {
                    dwOut = ++dwValue;
                    EcSetDword(aby, dwOut);
                    dwDown = ztCoeSdoDownload(0, s.dwSlaveId, C_wValueObject, 0, aby, 4, C_dwSoakTfrMs, 0);
                    nWritten += (dwDown == EC_E_NOERROR) ? 1 : 0;
                }
                if (dwDown != EC_E_NOERROR) {
                    /* a slave out of its state is asked back; one that is away is given time */
                    nFailed++;
                    bRestore = bRestore || (dwDown == EC_E_INVALID_SLAVE_STATE) || (dwDown == EC_E_INVALIDSTATE);
                    NoOsSleep(10);
                    continue;
                }
                memset(aby, 0, sizeof(aby));
                EC_T_DWORD       dwRead = 0;
                const EC_T_DWORD dwUp   = ztCoeSdoUpload(0, s.dwSlaveId, C_wValueObject, 0, aby, 4, &dwRead,
                                                         C_dwSoakTfrMs, 0);
                /* a slave powered off and on in between holds its default again */
                if ((dwUp == EC_E_NOERROR) && (oEvents.Generation(s.nSim) == nGen)) {
                    nChecked++;
                    if (EcGetDword(aby) != dwOut) {
                        aWrong.push_back("slave " + std::to_string(s.dwSlaveId) + ": wrote " + std::to_string(dwOut) +
                                         ", read back " + std::to_string(EcGetDword(aby)));
                    }
                }
            }
        }
        return EC_E_NOERROR;
    });
    for (const std::string& oWrong : aWrong) {
        ADD_FAILURE() << oWrong;
    }
    oEvents.Stop();
    HostWaitUntil([&] { return oEvents.Quiet(); }, "the last bus event's end");
    oRig.StopJobTask();
    oRig.fnAfterCycle = nullptr;
    /* the soak went through its events, and the bus worked between them */
    EXPECT_GE(oEvents.Outages(), (unsigned)(C_qwSoakMs / 3000));
    EXPECT_GE(oEvents.PowerCycles(), (unsigned)(C_qwSoakMs / 10000));
    EXPECT_GE(oEvents.Stalls(), (unsigned)(C_qwSoakMs / 10000));
    EXPECT_GE(nChecked, (unsigned)(C_qwSoakMs / 1000));
    RecordProperty("outages", (int)oEvents.Outages());
    RecordProperty("power_cycles", (int)oEvents.PowerCycles());
    RecordProperty("stalls", (int)oEvents.Stalls());
    RecordProperty("downloads_done", (int)nWritten);
    RecordProperty("downloads_failed", (int)nFailed);
    RecordProperty("read_back", (int)nChecked);
}
