/*
 * Cable redundancy on the simulated segment of the embedded ENI closed to a
 * ring over the board's second PRU-ICSS port: an instance initialised with
 * redundancy link parameters sends every frame on both ports and merges the
 * two returning copies into one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "EcApi.h"
#include "EcMaster.h"
#include "EcRedDevice.h"
#include "InterfaceOnBusRig.h"
#include "MasterENI.h"
#include "SimSegment.h"
#include "SimSlave.h"

namespace
{

const EC_T_DWORD C_dwTimeoutMs   = 5000;
const unsigned   C_nRepairCycles = 5000;

struct RedClient {
    struct Change {
        EC_T_DWORD dwCode;
        EC_T_WORD  wMain;
        EC_T_WORD  wRed;
    };
    static EC_T_DWORD Notify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
    {
        RedClient* p = static_cast<RedClient*>(pParms->pCallerData);
        if ((dwCode == EC_NOTIFY_HC_TOPOCHGDONE) || (dwCode == EC_NOTIFY_LINE_CROSSED)) {
            /* the topology change's result, or the line-crossed record's input port */
            EC_T_DWORD dwWord = EC_E_ERROR;
            if ((dwCode == EC_NOTIFY_HC_TOPOCHGDONE) && (pParms->dwInBufSize >= sizeof(EC_T_DWORD))) {
                memcpy(&dwWord, pParms->pbyInBuf, sizeof(dwWord));
            } else if (dwCode == EC_NOTIFY_LINE_CROSSED) {
                EC_T_ERROR_NOTIFICATION_DESC oDesc;
                memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
                dwWord = oDesc.desc.LineCrossedDesc.wInputPort;
            }
            std::lock_guard<std::mutex> oGuard(p->oLock);
            p->aTopo.push_back({dwCode, dwWord});
            return 0;
        }
        if ((dwCode != EC_NOTIFY_RED_LINEBRK) && (dwCode != EC_NOTIFY_RED_LINEFIXED)) {
            return 0;
        }
        EC_T_ERROR_NOTIFICATION_DESC oDesc;
        memcpy(&oDesc, pParms->pbyInBuf, sizeof(oDesc));
        std::lock_guard<std::mutex> oGuard(p->oLock);
        p->aChanges.push_back({dwCode, oDesc.desc.RedChangeDesc.wNumOfSlavesMain, oDesc.desc.RedChangeDesc.wNumOfSlavesRed});
        return 0;
    }
    std::vector<Change> Changes()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aChanges;
    }
    struct Topo {
        EC_T_DWORD dwCode;
        EC_T_DWORD dwWord;
    };
    std::vector<Topo> TopoNotes()
    {
        std::lock_guard<std::mutex> oGuard(oLock);
        return aTopo;
    }
    std::mutex          oLock;
    std::vector<Change> aChanges;
    std::vector<Topo>   aTopo;
};

class IfRedundancyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRig.reset(new InterfaceOnBusRig(0, true, nullptr, nullptr, true));
        ASSERT_EQ(m_pRig->dwInitResult, EC_E_NOERROR);
        ASSERT_NE(m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice, nullptr);
        ASSERT_EQ(Api([] {
                      return ztConfigureMaster(0, eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                               (EC_T_DWORD)MasterENI_xml_data_size);
                  }),
                  EC_E_NOERROR);
        ASSERT_EQ(Api([&] { return m_pRig->pIf->RegisterClient(&RedClient::Notify, &m_oClient, &m_oResults); }),
                  EC_E_NOERROR);
        m_pRig->fnAfterCycle = [this](CQuorInterface& oIf) { m_nInvalid += CyclicWkcValid(*oIf.m_oVelEcatDesc.poMaster) ? 0 : 1; };
        m_pRig->StartJobTask();
    }
    void TearDown() override { m_pRig.reset(); }

    /* fnChange done with the job task held, as the segment's knobs must be */
    void Paused(const std::function<void()>& fnChange)
    {
        m_pRig->StopJobTask();
        fnChange();
        m_pRig->StartJobTask();
    }
    /* cycles run, those with an invalid working counter counted (on the job task: a sample taken here could
     * see one cycle twice) */
    unsigned InvalidCycles(unsigned nCycles)
    {
        const unsigned nBefore = m_nInvalid;
        InterfaceOnBusRig::LetTimePass(nCycles);
        return m_nInvalid - nBefore;
    }
    /* the first variable of a slave, by station address, as bit offset in its image */
    EC_T_INT FirstVarBit(EC_T_BOOL bOutput, EC_T_WORD wAddr)
    {
        EC_T_PROCESS_VAR_INFO oVar{};
        EC_T_WORD             wRead = 0;
        EXPECT_EQ(Api([&] {
                      return bOutput ? ztGetSlaveOutpVarInfo(0, EC_TRUE, wAddr, 1, &oVar, &wRead)
                                     : ztGetSlaveInpVarInfo(0, EC_TRUE, wAddr, 1, &oVar, &wRead);
                  }),
                  EC_E_NOERROR);
        return oVar.nBitOffs;
    }
    /* a fresh bit pattern through every output terminal and back from every input terminal of the segment */
    void ExpectProcessDataOnEverySlave(EC_T_BYTE byPattern)
    {
        EC_T_BYTE* pbyOut = ecatGetProcessImageOutputPtr();
        EC_T_BYTE* pbyIn  = ecatGetProcessImageInputPtr();
        Paused([&] {
            for (const Terminal& t : C_aTerminals) {
                if (t.bOutput) {
                    SetNibble(pbyOut, m_anVarBit[&t - C_aTerminals], byPattern);
                } else {
                    Sim(t.wAddr).WriteMemory(t.wPhys, {byPattern});
                }
            }
        });
        InvalidCycles(3);
        Paused([&] {
            for (const Terminal& t : C_aTerminals) {
                const EC_T_INT  nBit = m_anVarBit[&t - C_aTerminals];
                const EC_T_BYTE by   = t.bOutput ? Sim(t.wAddr).ReadMemory(t.wPhys, 1)[0] : (EC_T_BYTE)(pbyIn[nBit / 8] >> (nBit % 8));
                EXPECT_EQ(by & 0x0F, byPattern & 0x0F) << "terminal " << t.wAddr;
            }
        });
    }
    /* the four channels of a terminal from nBit on */
    static void SetNibble(EC_T_BYTE* pbyImage, EC_T_INT nBit, EC_T_BYTE byValue)
    {
        EC_T_BYTE& by = pbyImage[nBit / 8];
        by            = (EC_T_BYTE)((by & ~(0x0F << (nBit % 8))) | ((byValue & 0x0F) << (nBit % 8)));
    }
    SimSlave& Sim(EC_T_WORD wAddr) { return m_pRig->pSegment->Slave(ztGetSlaveId(0, wAddr)); }
    /* the digital terminals of the embedded ENI, two on each side of most breaks */
    struct Terminal {
        EC_T_WORD wAddr;
        EC_T_BOOL bOutput;
        uint16_t  wPhys;
    };
    static constexpr Terminal C_aTerminals[4] = {{1002, EC_TRUE, 0x0F00}, {1003, EC_TRUE, 0x0F00},
                                                 {1004, EC_FALSE, 0x1000}, {1005, EC_FALSE, 0x1000}};
    EC_T_INT m_anVarBit[4] = {};
    void     ToOp()
    {
        ASSERT_EQ(Api([this] { return m_pRig->pIf->SetMasterState(C_dwTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
        for (const Terminal& t : C_aTerminals) {
            m_anVarBit[&t - C_aTerminals] = FirstVarBit(t.bOutput, t.wAddr);
        }
    }
    std::atomic<unsigned> m_nInvalid{0};

    EC_T_DWORD Api(std::function<EC_T_DWORD()> fnCall) { return m_pRig->oApi.Run(std::move(fnCall)); }
    CZentrel& Master() { return *m_pRig->pIf->m_oVelEcatDesc.poMaster; }
    CEcRedDevice& Red() { return *m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice; }
    size_t Slaves() const { return m_pRig->pSegment->SlaveCount(); }

    RedClient                          m_oClient; /* outlives the instance */
    EC_T_REGISTERRESULTS               m_oResults{};
    std::unique_ptr<InterfaceOnBusRig> m_pRig;
};

} // namespace

TEST_F(IfRedundancyTest, BothPortsOfAnIntactRingCarryEveryFrameAndThePairsMergeIntoOne)
{
    /* the bus scan's frames: each leaves on both ports and its two copies come back as one */
    Api([] { return ecatScanBus(C_dwTimeoutMs); });
    m_pRig->StopJobTask();
    EXPECT_FALSE(Master().m_bRedLineBreak);
    EXPECT_EQ(Master().m_wRedNumSlavesOnMain, (EC_T_WORD)Slaves());
    EXPECT_EQ(Master().m_wRedNumSlavesOnRed, 0);
    ASSERT_GT(m_pRig->pRedTap->m_aSent.size(), 10u);
    /* numbered alike and marked apart; a frame kept off the redundancy line (the receive-time latch) carries 255 */
    std::set<uint8_t> oRedNums;
    for (const std::vector<uint8_t>& aRed : m_pRig->pRedTap->m_aSent) {
        EXPECT_EQ(aRed[6] & 0x08, 0x08);
        EXPECT_NE(aRed[7], 255);
        oRedNums.insert(aRed[7]);
    }
    size_t nMainOnly = 0;
    for (const std::vector<uint8_t>& aMain : m_pRig->pTap->m_aSent) {
        EXPECT_EQ(aMain[6] & 0x08, 0);
        EXPECT_TRUE((aMain[7] == 255) || (oRedNums.count(aMain[7]) != 0)) << (int)aMain[7];
        nMainOnly += (aMain[7] == 255) ? 1 : 0;
    }
    EXPECT_EQ(m_pRig->pTap->m_aSent.size(), m_pRig->pRedTap->m_aSent.size() + nMainOnly);
    /* the processed main copy came back on the redundancy port, the redundancy copy unprocessed on the main port */
    ASSERT_FALSE(m_pRig->pRedTap->m_aReceived.empty());
    EXPECT_EQ(m_pRig->pRedTap->m_aReceived.back()[6] & 0x0A, 0x02);
    EXPECT_EQ(m_pRig->pTap->m_aReceived.back()[6] & 0x0A, 0x08);
    const CEcRedDevice* pRed = m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice;
    EXPECT_EQ(pRed->QueuedFrames(EC_TRUE), 0u);
    EXPECT_FALSE(pRed->IsMainFrameLoss());
    EXPECT_FALSE(pRed->IsRedFrameLoss());
    EXPECT_TRUE(m_oClient.Changes().empty());
    m_pRig->StartJobTask();
}

TEST_F(IfRedundancyTest, AClosedRingInOpCountsEveryWorkingCounterOnceAndDrivesEverySlave)
{
    ToOp();
    /* a working counter counted twice, or inputs ORed from the unprocessed copy, would show here */
    EXPECT_EQ(InvalidCycles(20), 0u);
    ExpectProcessDataOnEverySlave(0x05);
    ExpectProcessDataOnEverySlave(0x0A);
    m_pRig->StopJobTask();
    EXPECT_FALSE(Master().m_bRedLineBreak);
    EXPECT_FALSE(Master().m_bRedLineCrossed);
    EXPECT_EQ(Master().m_wRedNumSlavesOnMain, (EC_T_WORD)Slaves());
    EXPECT_EQ(Master().m_wRedNumSlavesOnRed, 0);
    EXPECT_TRUE(m_oClient.Changes().empty());
    EXPECT_TRUE(Master().CycPlan().Entry(0)->bSentByPlan) << "a steady cycle of the ring goes by the plan";
    m_pRig->StartJobTask();
}

/* every cable of the ring from the main port's (0) to the redundancy port's (the last slave's port 1): the
 * slaves before the cable answer on the main line, those behind it on the redundancy line */
TEST_F(IfRedundancyTest, ABreakAtEveryCableLosesNoCycleIsReportedWithItsPositionAndItsRepairToo)
{
    ToOp();
    const size_t n = Slaves();
    for (size_t k = 0; k <= n; k++) {
        SCOPED_TRACE(::testing::Message() << "cable " << k);
        const size_t  nSlave = (k < n) ? k : n - 1;
        const uint8_t byPort = (k < n) ? 0 : 1;
        const size_t  nSeen  = m_oClient.Changes().size();
        Paused([&] { m_pRig->pSegment->SetCable(nSlave, byPort, false); });
        EXPECT_LE(InvalidCycles(30), 1u) << "only the cycle of the break";
        std::vector<RedClient::Change> aChanges = m_oClient.Changes();
        ASSERT_GT(aChanges.size(), nSeen);
        EXPECT_EQ(aChanges.back().dwCode, (EC_T_DWORD)EC_NOTIFY_RED_LINEBRK);
        EXPECT_EQ(aChanges.back().wMain, (EC_T_WORD)k);
        EXPECT_EQ(aChanges.back().wRed, (EC_T_WORD)(n - k));
        ExpectProcessDataOnEverySlave((EC_T_BYTE)(k + 1));
        for (size_t s = 0; s < n; s++) {
            EXPECT_EQ(m_pRig->pSegment->Slave(s).AlStatus() & 0x0F, 8) << "slave " << s;
        }
        /* the merged halves look like one line: the plan takes them, the data of both halves with them (with the
         * main port's own cable pulled that line cannot send: the full path) */
        Paused([&] { EXPECT_EQ(Master().CycPlan().Entry(0)->bSentByPlan != EC_FALSE, k != 0); });

        const size_t nBroken = m_oClient.Changes().size();
        Paused([&] { m_pRig->pSegment->SetCable(nSlave, byPort, true); });
        /* the ports that closed on the break open again when the topology change that their links raised has
         * been handled */
        unsigned nBad = 0;
        for (unsigned nCycle = 0; (m_oClient.Changes().size() == nBroken) && (nCycle < C_nRepairCycles); nCycle++) {
            nBad += InvalidCycles(1);
        }
        EXPECT_LE(nBad, 1u) << "only the cycle of the repair";
        aChanges = m_oClient.Changes();
        ASSERT_GT(aChanges.size(), nBroken);
        EXPECT_EQ(aChanges.back().dwCode, (EC_T_DWORD)EC_NOTIFY_RED_LINEFIXED);
        ExpectProcessDataOnEverySlave((EC_T_BYTE)(0x0F - k));
        m_pRig->StopJobTask();
        EXPECT_FALSE(Master().m_bRedLineBreak);
        EXPECT_EQ(Master().m_wRedNumSlavesOnMain, (EC_T_WORD)n);
        m_pRig->StartJobTask();
    }
    /* the slave at a break has its port towards it open: no crossed line at any position */
    for (const RedClient::Topo& o : m_oClient.TopoNotes()) {
        EXPECT_NE(o.dwCode, (EC_T_DWORD)EC_NOTIFY_LINE_CROSSED) << "input port " << o.dwWord;
        EXPECT_NE(o.dwWord, (EC_T_DWORD)EC_E_LINE_CROSSED);
    }
}

/* with the ring broken behind the third slave, flows that span both halves end as on a line */
TEST_F(IfRedundancyTest, AcrossABreakStateChangesSdoTransfersAndAScanReachEverySlave)
{
    ToOp();
    const size_t   n      = Slaves();
    const size_t   nBreak = 3;
    Paused([&] { m_pRig->pSegment->SetCable(nBreak, 0, false); });
    InvalidCycles(50);
    EXPECT_EQ(Api([this] { return m_pRig->pIf->SetMasterState(C_dwTimeoutMs, eEcatState_INIT); }), EC_E_NOERROR);
    EXPECT_EQ(Api([this] { return m_pRig->pIf->SetMasterState(C_dwTimeoutMs, eEcatState_OP); }), EC_E_NOERROR);
    for (size_t s = 0; s < n; s++) {
        EXPECT_EQ(m_pRig->pSegment->Slave(s).AlStatus() & 0x0F, 8) << "slave " << s;
    }
    /* the last slave, behind the break, answers its mailbox on the redundancy line */
    const EC_T_DWORD dwLast  = ztGetSlaveId(0, (EC_T_WORD)(1000 + n));
    EC_T_BYTE        abyVendor[4] = {0};
    EC_T_DWORD       dwRead       = 0;
    EXPECT_EQ(Api([&] { return ztCoeSdoUpload(0, dwLast, 0x1018, 1, abyVendor, 4, &dwRead, C_dwTimeoutMs, 0); }),
              EC_E_NOERROR);
    EXPECT_EQ(dwRead, 4u);
    EXPECT_NE(EcGetDword(abyVendor), 0u);
    /* a scan finds the slaves from both sides */
    EXPECT_EQ(Api([] { return ecatScanBus(C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(ztGetNumConnectedSlaves(0), (EC_T_DWORD)n);
    EXPECT_EQ(ztGetNumConnectedSlavesMain(0), (EC_T_DWORD)nBreak);
    EXPECT_EQ(ztGetNumConnectedSlavesRed(0), (EC_T_DWORD)(n - nBreak));
    EXPECT_EQ(InvalidCycles(20), 0u);
}

/* the drivers' sends of both lines counted and each frame kept as the driver was given it, and the next frame of
 * one of them refused as a full send queue refuses it */
template <int nLine> struct CountingSend {
    static EC_T_DWORD Send(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pFrame)
    {
        if (S_bRefuse.exchange(false)) {
            return EC_E_SENDFAILED;
        }
        S_nSent++;
        S_aFrames.emplace_back(pFrame->pbyFrame, pFrame->pbyFrame + pFrame->dwSize);
        return S_pfSend(pvInstance, pFrame);
    }
    /* the driver of that line wrapped (job task held) */
    static void Wrap(CEcDeviceBase* pLine)
    {
        S_pfSend                                  = pLine->GetLinkDrvDesc()->pfEcLinkSendFrame;
        pLine->GetLinkDrvDesc()->pfEcLinkSendFrame = Send;
        S_nSent                                   = 0;
        S_aFrames.clear();
    }
    static void Unwrap(CEcDeviceBase* pLine) { pLine->GetLinkDrvDesc()->pfEcLinkSendFrame = S_pfSend; }
    static std::atomic<bool>                 S_bRefuse;
    static std::atomic<unsigned>             S_nSent;
    static PF_EcLinkSendFrame                S_pfSend;
    static std::vector<std::vector<uint8_t>> S_aFrames; /* read with the job task held */
};
template <int nLine> std::atomic<bool> CountingSend<nLine>::S_bRefuse{false};
template <int nLine> std::atomic<unsigned> CountingSend<nLine>::S_nSent{0};
template <int nLine> PF_EcLinkSendFrame CountingSend<nLine>::S_pfSend = nullptr;
template <int nLine> std::vector<std::vector<uint8_t>> CountingSend<nLine>::S_aFrames;
typedef CountingSend<0> MainSend;
typedef CountingSend<1> RedSend;

/* one cycle sent by hand through both lines' drivers, wrapped: the job task held, the last cycle's replies taken
 * in as its next cycle would, with bFullPath a frame logger on (it takes the full path) */
static void HoldJobAndWrapSends(InterfaceOnBusRig& oRig, bool bFullPath)
{
    oRig.StopJobTask();
    EC_T_USER_JOB_PARMS oParms;
    oRig.pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oParms, EC_FALSE);
    if (bFullPath) {
        oRig.pIf->m_oVelEcatDesc.poMaster->SetLogFrameCallBack([](EC_T_VOID*, EC_T_DWORD, EC_T_DWORD, EC_T_BYTE*) {},
                                                              EC_NULL);
    }
    MainSend::Wrap(oRig.pIf->m_oVelEcatDesc.poEcDevice);
    RedSend::Wrap(oRig.pIf->m_oVelEcatDesc.poEcRedDevice);
}

/* the drivers and the plain path back (the job task still held) */
static void UnwrapSends(InterfaceOnBusRig& oRig)
{
    MainSend::Unwrap(oRig.pIf->m_oVelEcatDesc.poEcDevice);
    RedSend::Unwrap(oRig.pIf->m_oVelEcatDesc.poEcRedDevice);
    oRig.pIf->m_oVelEcatDesc.poMaster->SetLogFrameCallBack(EC_NULL, EC_NULL);
}

/* a cycle's frame goes out as the main copy, then the redundancy copy: a refusal of either is the cycle's result,
 * by the plan as on the full path (a frame logger takes the full path) */
TEST_F(IfRedundancyTest, ASendRefusedOnEitherLineIsTheCyclesResultThoughTheOtherCopyWentOut)
{
    ToOp();
    EXPECT_EQ(InvalidCycles(5), 0u);
    for (const bool bFullPath : {false, true}) {
        for (const bool bOnRed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (bFullPath ? "full path" : "plan") << ", refused on "
                                              << (bOnRed ? "red" : "main"));
            HoldJobAndWrapSends(*m_pRig, bFullPath);
            (bOnRed ? RedSend::S_bRefuse : MainSend::S_bRefuse) = true;
            EC_T_DWORD dwNumSent = 0;
            EXPECT_EQ(Master().SendCycFramesByTaskId(EC_PD_BASE_ALL_ENTRIES, EC_FALSE, &dwNumSent), EC_E_SENDFAILED);
            EXPECT_FALSE(MainSend::S_bRefuse || RedSend::S_bRefuse) << "the refused send was asked for";
            EXPECT_EQ(Master().CycPlan().Entry(0)->bSentByPlan != EC_FALSE, !bFullPath);
            /* the other copy went out all the same */
            EXPECT_EQ(MainSend::S_nSent, bOnRed ? 1u : 0u);
            EXPECT_EQ(RedSend::S_nSent, bOnRed ? 0u : 1u);
            UnwrapSends(*m_pRig);
            m_pRig->StartJobTask();
            /* the cycles after it judge the one whose copy was refused: the bus stays in OP */
            InvalidCycles(5);
            EXPECT_EQ(InvalidCycles(20), 0u);
            EXPECT_EQ(Master().m_wCurMasterDeviceState.load(), (EC_T_WORD)eEcatState_OP);
        }
    }
}

/* a cycle's frame without split addressing: its redundancy copy is the main copy marked, by the plan (which
 * sends both out of the kept frame) as on the full path (a frame logger), and the kept frame is left unmarked for
 * the frames that go out on the main line only */
TEST_F(IfRedundancyTest, TheRedundancyCopyIsTheMainCopyMarkedAndTheKeptFrameStaysUnmarked)
{
    ToOp();
    EXPECT_EQ(InvalidCycles(5), 0u);
    for (const bool bFullPath : {false, true}) {
        SCOPED_TRACE(bFullPath ? "full path" : "plan");
        HoldJobAndWrapSends(*m_pRig, bFullPath);
        EC_T_DWORD dwNumSent = 0;
        EXPECT_EQ(Master().SendCycFramesByTaskId(EC_PD_BASE_ALL_ENTRIES, EC_FALSE, &dwNumSent), EC_E_NOERROR);
        EXPECT_EQ(Master().CycPlan().Entry(0)->bSentByPlan != EC_FALSE, !bFullPath);
        UnwrapSends(*m_pRig);
        /* no early return: the job task is held */
        EXPECT_FALSE(MainSend::S_aFrames.empty());
        EXPECT_EQ(MainSend::S_aFrames.size(), RedSend::S_aFrames.size());
        for (size_t i = 0; i < std::min(MainSend::S_aFrames.size(), RedSend::S_aFrames.size()); i++) {
            std::vector<uint8_t> aMain = MainSend::S_aFrames[i];
            const std::vector<uint8_t>& aRed = RedSend::S_aFrames[i];
            EXPECT_EQ(aMain[6] & 0x08, 0) << "frame " << i;
            EXPECT_EQ(aRed[6] & 0x08, 0x08) << "frame " << i;
            EXPECT_NE(aMain[7], 255);
            aMain[6] |= 0x08;
            EXPECT_EQ(aMain, aRed) << "frame " << i;
        }
        const CYCLIC_ENTRY_MGMT_DESC& oEntry = Master().m_aCyclicEntryMgmtDesc[0];
        for (EC_T_WORD f = 0; f < oEntry.wNumFrames; f++) {
            EXPECT_EQ(oEntry.apEcCycFrameDesc[f]->pbyFrame[6] & 0x08, 0) << "kept frame " << f;
        }
        m_pRig->StartJobTask();
        InvalidCycles(5);
        EXPECT_EQ(InvalidCycles(20), 0u);
    }
}

/* the main port's link down at the master (its cable at the first slave pulled): every slave is reached over the
 * redundancy line only; the topology changes that follow find them there as one line seen from its other end,
 * whose first slave has its port towards the master open by the break itself, which is no crossed line */
TEST_F(IfRedundancyTest, TheMainPortsLinkDownLeavesEverySlaveOnRedAndItsTopologyChangeEndsWell)
{
    ToOp();
    const size_t n = Slaves();
    Paused([&] { m_pRig->pSegment->SetCable(0, 0, false); });
    EXPECT_LE(InvalidCycles(50), 1u);
    std::vector<RedClient::Change> aChanges = m_oClient.Changes();
    ASSERT_FALSE(aChanges.empty());
    EXPECT_EQ(aChanges.back().dwCode, (EC_T_DWORD)EC_NOTIFY_RED_LINEBRK);
    EXPECT_EQ(aChanges.back().wMain, 0);
    EXPECT_EQ(aChanges.back().wRed, (EC_T_WORD)n);
    ExpectProcessDataOnEverySlave(0x06);
    /* a scan over the redundancy line alone */
    EXPECT_EQ(Api([] { return ecatScanBus(C_dwTimeoutMs); }), EC_E_NOERROR);
    EXPECT_EQ(ztGetNumConnectedSlavesMain(0), 0u);
    EXPECT_EQ(ztGetNumConnectedSlavesRed(0), (EC_T_DWORD)n);
    Paused([&] { m_pRig->pSegment->SetCable(0, 0, true); });
    for (unsigned nCycle = 0; (m_oClient.Changes().size() == aChanges.size()) && (nCycle < C_nRepairCycles); nCycle++) {
        InvalidCycles(1);
    }
    EXPECT_EQ(m_oClient.Changes().back().dwCode, (EC_T_DWORD)EC_NOTIFY_RED_LINEFIXED);
    InvalidCycles(100);
    const std::vector<RedClient::Topo> aTopo = m_oClient.TopoNotes();
    EXPECT_FALSE(aTopo.empty()) << "the link changes are topology changes";
    for (const RedClient::Topo& o : aTopo) {
        EXPECT_EQ(o.dwCode, (EC_T_DWORD)EC_NOTIFY_HC_TOPOCHGDONE) << "input port " << o.dwWord;
        EXPECT_EQ(o.dwWord, (EC_T_DWORD)EC_E_NOERROR);
    }
    for (size_t s = 0; s < n; s++) {
        EXPECT_EQ(m_pRig->pSegment->Slave(s).AlStatus() & 0x0F, 8) << "slave " << s;
    }
}

/* both lines' receive drivers wrapped: the frames handed out and given back counted, a buffer given back filled
 * with a pattern at once (a frame read after it went back to its driver reads the pattern), and the line's frames
 * held in its driver while S_bHold */
template <int nLine> struct CountingRecv {
    static EC_T_DWORD Recv(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pFrame)
    {
        if (S_bHold) {
            pFrame->pbyFrame       = EC_NULL;
            pFrame->dwSize         = 0;
            pFrame->bBuffersFollow = EC_FALSE;
            return EC_E_NOERROR;
        }
        const EC_T_DWORD dwRes = S_pfRecv(pvInstance, pFrame);
        if ((dwRes == EC_E_NOERROR) && (pFrame->pbyFrame != EC_NULL)) {
            S_nOut++;
            S_aSizes.emplace_back(pFrame->pbyFrame, pFrame->dwSize);
        }
        return dwRes;
    }
    static EC_T_VOID Free(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pFrame)
    {
        for (auto it = S_aSizes.begin(); it != S_aSizes.end(); ++it) {
            if (it->first == pFrame->pbyFrame) {
                memset(pFrame->pbyFrame, 0xA5, it->second);
                S_aSizes.erase(it);
                S_nOut--;
                break;
            }
        }
        S_pfFree(pvInstance, pFrame);
    }
    static void Wrap(CEcDeviceBase* pLine)
    {
        S_pfRecv                                       = pLine->GetLinkDrvDesc()->pfEcLinkRecvFrame;
        S_pfFree                                       = pLine->GetLinkDrvDesc()->pfEcLinkFreeRecvFrame;
        pLine->GetLinkDrvDesc()->pfEcLinkRecvFrame     = Recv;
        pLine->GetLinkDrvDesc()->pfEcLinkFreeRecvFrame = Free;
        S_nOut                                         = 0;
        S_bHold                                        = false;
        S_aSizes.clear();
    }
    static void Unwrap(CEcDeviceBase* pLine)
    {
        pLine->GetLinkDrvDesc()->pfEcLinkRecvFrame     = S_pfRecv;
        pLine->GetLinkDrvDesc()->pfEcLinkFreeRecvFrame = S_pfFree;
    }
    /* set and read with the job task held */
    static bool                                       S_bHold;
    static int                                        S_nOut; /* handed out, not given back */
    static std::vector<std::pair<EC_T_BYTE*, size_t>> S_aSizes;
    static PF_EcLinkRecvFrame                         S_pfRecv;
    static PF_EcLinkFreeRecvFrame                     S_pfFree;
};
template <int nLine> bool CountingRecv<nLine>::S_bHold = false;
template <int nLine> int CountingRecv<nLine>::S_nOut = 0;
template <int nLine> std::vector<std::pair<EC_T_BYTE*, size_t>> CountingRecv<nLine>::S_aSizes;
template <int nLine> PF_EcLinkRecvFrame CountingRecv<nLine>::S_pfRecv = nullptr;
template <int nLine> PF_EcLinkFreeRecvFrame CountingRecv<nLine>::S_pfFree = nullptr;
typedef CountingRecv<0> MainRecv;
typedef CountingRecv<1> RedRecv;

/* a cycle sent by hand whose copies come back in the same polling round, or on one line a round (or several)
 * later: the first copy waits in its queue, every receive buffer goes back to its own driver once, in the round
 * it was received (a copy read after that reads the pattern), and the merged cycle is whole */
TEST_F(IfRedundancyTest, ACopysPartnerComingRoundsLaterFindsItWholeAndEveryBufferGoesBackInItsRound)
{
    ToOp();
    EXPECT_EQ(InvalidCycles(5), 0u);
    struct Case {
        unsigned nMainLate; /* rounds the main line's copies are held in its driver */
        unsigned nRedLate;
    };
    const Case aCases[] = {{0, 0}, {1, 0}, {3, 0}, {0, 1}};
    const EC_T_BYTE abyPattern[] = {0x03, 0x0C, 0x09, 0x06};
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::Message() << "main late " << c.nMainLate << ", red late " << c.nRedLate);
        const EC_T_BYTE byPattern = abyPattern[&c - aCases];
        m_pRig->StopJobTask();
        EC_T_USER_JOB_PARMS oParms;
        m_pRig->pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oParms, EC_FALSE);
        Sim(1004).WriteMemory(0x1000, {byPattern});
        MainRecv::Wrap(m_pRig->pIf->m_oVelEcatDesc.poEcDevice);
        RedRecv::Wrap(m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice);
        /* a cycle to bring the pattern into the inputs of the slave, then the cycle taken apart */
        for (int nCycle = 0; nCycle < 2; nCycle++) {
            EC_T_DWORD dwNumSent = 0;
            ASSERT_EQ(Master().SendCycFramesByTaskId(EC_PD_BASE_ALL_ENTRIES, EC_FALSE, &dwNumSent), EC_E_NOERROR);
            m_pRig->oEmu.Step(); /* the PRUs' turn, as the job task's after its cycle */
            const unsigned nMainLate = (nCycle == 0) ? 0 : c.nMainLate;
            const unsigned nRedLate  = (nCycle == 0) ? 0 : c.nRedLate;
            const unsigned nRounds   = std::max(nMainLate, nRedLate);
            for (unsigned nRound = 0; nRound <= nRounds; nRound++) {
                MainRecv::S_bHold = (nRound < nMainLate);
                RedRecv::S_bHold  = (nRound < nRedLate);
                oParms = EC_T_USER_JOB_PARMS();
                m_pRig->pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oParms, EC_FALSE);
                EXPECT_EQ(MainRecv::S_nOut, 0) << "round " << nRound;
                EXPECT_EQ(RedRecv::S_nOut, 0) << "round " << nRound;
                EXPECT_EQ(oParms.bAllCycFramesProcessed != EC_FALSE, nRound == nRounds) << "round " << nRound;
                if (nRound < nMainLate) {
                    EXPECT_GT(Red().QueuedFrames(EC_TRUE), 0u) << "round " << nRound;
                }
            }
            EXPECT_TRUE(CyclicWkcValid(Master()));
        }
        EXPECT_EQ(Red().QueuedFrames(EC_TRUE), 0u);
        EXPECT_EQ(Red().QueuedFrames(EC_FALSE), 0u);
        const EC_T_INT nBit = m_anVarBit[2];
        EXPECT_EQ((ecatGetProcessImageInputPtr()[nBit / 8] >> (nBit % 8)) & 0x0F, byPattern & 0x0F);
        MainRecv::Unwrap(m_pRig->pIf->m_oVelEcatDesc.poEcDevice);
        RedRecv::Unwrap(m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice);
        m_pRig->StartJobTask();
        InvalidCycles(5);
        EXPECT_EQ(InvalidCycles(20), 0u);
    }
}

/* the redundancy port's frames wait for their partners in its driver's buffers while the round runs: a flush in
 * the middle of the round (a configuration load hands the drivers over) gives every one back, the frames still
 * waiting copied out first, so that the main port's copies that come after still merge into a whole cycle */
TEST_F(IfRedundancyTest, AFlushBetweenThePortsPollsGivesTheWaitingFramesBuffersBackAndKeepsTheFrames)
{
    ToOp();
    EXPECT_EQ(InvalidCycles(5), 0u);
    m_pRig->StopJobTask();
    EC_T_USER_JOB_PARMS oParms;
    m_pRig->pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oParms, EC_FALSE);
    const EC_T_BYTE byPattern = 0x05;
    Sim(1004).WriteMemory(0x1000, {byPattern});
    CEcDevice*    pMain = m_pRig->pIf->m_oVelEcatDesc.poEcDevice;
    CEcRedDevice* pRed  = m_pRig->pIf->m_oVelEcatDesc.poEcRedDevice;
    MainRecv::Wrap(pMain);
    RedRecv::Wrap(pRed);
    for (int nCycle = 0; nCycle < 2; nCycle++) { /* the pattern into the slave's inputs, then the cycle checked */
        EC_T_DWORD dwNumSent = 0;
        ASSERT_EQ(Master().SendCycFramesByTaskId(EC_PD_BASE_ALL_ENTRIES, EC_FALSE, &dwNumSent), EC_E_NOERROR);
        m_pRig->oEmu.Step();
        pRed->HandleLinkPolling(EC_PD_BASE_ALL_ENTRIES);
        EXPECT_GT(RedRecv::S_nOut, 0);
        EXPECT_GT(Red().QueuedFrames(EC_TRUE), 0u);
        EXPECT_EQ(pRed->DeviceFlushRecvFrames(), EC_E_NOERROR);
        EXPECT_EQ(RedRecv::S_nOut, 0);
        pMain->HandleLinkPolling(EC_PD_BASE_ALL_ENTRIES);
        EXPECT_EQ(MainRecv::S_nOut, 0);
        EXPECT_TRUE(Master().AreCycFramesProcessed(EC_PD_BASE_ALL_ENTRIES));
        EXPECT_TRUE(CyclicWkcValid(Master()));
        EXPECT_EQ(Red().QueuedFrames(EC_TRUE), 0u);
    }
    const EC_T_INT nBit = m_anVarBit[2];
    EXPECT_EQ((ecatGetProcessImageInputPtr()[nBit / 8] >> (nBit % 8)) & 0x0F, byPattern & 0x0F);
    MainRecv::Unwrap(pMain);
    RedRecv::Unwrap(pRed);
    m_pRig->StartJobTask();
    InvalidCycles(5);
    EXPECT_EQ(InvalidCycles(20), 0u);
}
