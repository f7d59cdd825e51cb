/*
 * The plain path's plan of the kept frames: steady cycles go out by it and
 * send what the full path sends; it is built again after each change that
 * makes it stale, and a cycle it does not foresee takes the full path. A
 * reply that is not exactly as expected is handed to the full processing
 * and reported as on the full path.
 */
#include "CyclicMasterOnBus.h"

#include "EcError.h"
#include "EcFrameLoss.h"

#include <string.h>
#include <vector>

namespace {

/* the embedded ENI in OP, two cycles done */
struct PlanOnBus : public CyclicMasterOnBus
{
    PlanOnBus()
    {
        EXPECT_EQ(EC_E_NOERROR, SetUpCyclic());
        Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
        CycFrames();
        CycFrames();
    }
    /* the entry's last frames went out by the plan */
    bool SentByPlan() const { return pMaster->CycPlan().Entry(0)->bSentByPlan != EC_FALSE; }
    /* the last frame sent, its index byte (the cycle's generation) left out */
    std::vector<uint8_t> LastSentWithoutIndex() const
    {
        std::vector<uint8_t> aFrame = pTap->m_aSent.back();
        aFrame[EC_FRAME_HDR_LEN_RAW + 1] = 0;
        return aFrame;
    }
};

EC_T_VOID IgnoreFrame(EC_T_VOID* pvContext, EC_T_DWORD dwFlags, EC_T_DWORD dwSize, EC_T_BYTE* pbyFrame)
{
    EC_UNREFPARM(pvContext);
    EC_UNREFPARM(dwFlags);
    EC_UNREFPARM(dwSize);
    EC_UNREFPARM(pbyFrame);
}

/* a provider that lends the output image it is given as context */
EC_T_VOID LendOutputs(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData)
{
    EC_UNREFPARM(dwTaskId);
    *ppbyPDData = static_cast<EC_T_BYTE*>(pvContext);
}
EC_T_VOID GiveBackOutputs(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId)
{
    EC_UNREFPARM(pvContext);
    EC_UNREFPARM(dwTaskId);
}

} // namespace

TEST(CycPlan, SteadyCyclesGoOutByThePlanAndSendWhatTheFullPathSends)
{
    PlanOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    ASSERT_TRUE(m.CycPlan().Entry(0)->bPlanned);
    EXPECT_EQ(m.CycPlan().State(), 8);
    EXPECT_TRUE(oBus.SentByPlan());
    const EcCycCmdConfigDesc* pLwr = oBus.Cmd(EC_CMD_TYPE_LWR);
    ASSERT_NE(pLwr, nullptr);
    oBus.Image(1)[pLwr->dwOutOffset] = 0x96;
    oBus.CycFrames();
    ASSERT_TRUE(oBus.SentByPlan());
    const std::vector<uint8_t> aByPlan = oBus.LastSentWithoutIndex();
    EXPECT_EQ(aByPlan[(size_t)pLwr->wCmdTypeOffset + 10], 0x96) << "the outputs went out";

    /* a frame logger takes every cycle to the full path */
    m.SetLogFrameCallBack(IgnoreFrame, EC_NULL);
    oBus.CycFrames();
    EXPECT_FALSE(oBus.SentByPlan());
    EXPECT_EQ(aByPlan, oBus.LastSentWithoutIndex()) << "the full path sends the same frame";
    EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));
    m.SetLogFrameCallBack(EC_NULL, EC_NULL);
    oBus.CycFrames();
    EXPECT_TRUE(oBus.SentByPlan());
    EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));
}

/* each change that makes the plan stale takes that cycle to the full path and plans again where it can */
TEST(CycPlan, ChangesAfterPlannedCyclesTakeTheFullPathUntilThePlanHoldsAgain)
{
    struct Row
    {
        const char* szName;
        void (*fnOn)(PlanOnBus&);
        void (*fnOff)(PlanOnBus&);
    };
    const Row aRows[] = {
        {"frame logger", [](PlanOnBus& b) { b.pMaster->SetLogFrameCallBack(IgnoreFrame, EC_NULL); },
         [](PlanOnBus& b) { b.pMaster->SetLogFrameCallBack(EC_NULL, EC_NULL); }},
        {"send loss simulation", [](PlanOnBus& b) { b.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 1, 1); },
         [](PlanOnBus& b) { b.pDevice->TxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0); }},
        {"receive loss simulation", [](PlanOnBus& b) { b.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 1, 1); },
         [](PlanOnBus& b) { b.pDevice->RxFrameLoss()->SetFrameLossSimulation(0, 0, 0, 0); }},
        {"link down", [](PlanOnBus& b) { b.pTap->m_bLinkUp = false; b.pDevice->RefreshLinkStatus(); },
         [](PlanOnBus& b) { b.pTap->m_bLinkUp = true; b.pDevice->RefreshLinkStatus(); }},
        {"forced value", [](PlanOnBus& b) {
             EC_T_FORCE_RELEASE_PROCESS_DATA_REQ o;
             memset(&o, 0, sizeof(o));
             o.dwClientId  = 1;
             o.bOutput     = EC_TRUE;
             o.dwBitOffset = b.Cmd(EC_CMD_TYPE_LWR)->dwOutOffset * 8;
             o.wBitLength  = 8;
             EXPECT_EQ(b.pMaster->ManageForceData(&o), EC_E_NOERROR);
         },
         nullptr},
        {"lending provider", [](PlanOnBus& b) {
             EC_T_MEMPROV_DESC o;
             b.pMaster->GetPDMemProvider(&o);
             o.pvContext              = b.Image(1);
             o.pfPDOutDataReadRequest = LendOutputs;
             o.pfPDOutDataReadRelease = GiveBackOutputs;
             EXPECT_EQ(b.pMaster->SetPDMemProvider(&o), EC_E_NOERROR);
         },
         nullptr},
    };
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.szName);
        PlanOnBus oBus;
        ASSERT_TRUE(oBus.SentByPlan());
        r.fnOn(oBus);
        oBus.CycFrames();
        EXPECT_FALSE(oBus.SentByPlan());
        oBus.CycFrames();
        EXPECT_FALSE(oBus.SentByPlan());
        if (r.fnOff == nullptr) {
            continue;
        }
        r.fnOff(oBus);
        oBus.CycFrames(); /* this one still judges the last cycle of the change */
        oBus.CycFrames();
        EXPECT_TRUE(oBus.SentByPlan()) << "planned again";
        EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF));
    }
}

TEST(CycPlan, IsBuiltAgainForEachStateAndEachRewriteOfTheFrames)
{
    PlanOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    const std::vector<uint8_t> aOp = oBus.LastSentWithoutIndex();
    oBus.Transition({ECAT_INITCMD_O_S, ECAT_INITCMD_S_P}, 2);
    oBus.CycFrames();
    EXPECT_FALSE(oBus.SentByPlan()) << "the switch is the full path's";
    EXPECT_EQ(m.CycPlan().State(), 2);
    const std::vector<uint8_t> aPreOp = oBus.LastSentWithoutIndex();
    EXPECT_NE(aOp, aPreOp);
    oBus.CycFrames();
    oBus.CycFrames();
    EXPECT_TRUE(oBus.SentByPlan());
    EXPECT_EQ(aPreOp, oBus.LastSentWithoutIndex()) << "the plan sends the frame switched for PREOP";
    EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));

    /* the frames rewritten for OP with the state left as it is: the full path would send them as
     * they are now kept, and so does the plan */
    m.AdjustCycFramesToState(8);
    oBus.CycFrames();
    EXPECT_TRUE(oBus.SentByPlan());
    EXPECT_EQ(aOp, oBus.LastSentWithoutIndex());
    oBus.CycFrames();
    EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));
}

namespace {

/* what a reply leaves behind: the notifications it caused, the datagrams' working counters and diagnosis
 * bits, the inputs, the AL status and the frame counts */
struct Outcome
{
    std::vector<std::pair<EC_T_DWORD, std::vector<EC_T_BYTE>>> aNotified;
    std::vector<EC_T_WORD>  aLastWkc;
    std::vector<EC_T_BYTE>  aDiag;
    std::vector<EC_T_BYTE>  aInputs;
    EC_T_WORD               wAlStatus = 0, wAlStatusWkc = 0, wProc = 0;
    EC_T_DWORD              dwMalformed = 0;
    bool operator==(const Outcome& o) const
    {
        return (aNotified == o.aNotified) && (aLastWkc == o.aLastWkc) && (aDiag == o.aDiag) && (aInputs == o.aInputs) &&
               (wAlStatus == o.wAlStatus) && (wAlStatusWkc == o.wAlStatusWkc) && (wProc == o.wProc) &&
               (dwMalformed == o.dwMalformed);
    }
};

/* One cycle whose reply is the last good reply with the cycle's index, changed by fnChange; bFullPath: a
 * frame logger keeps the cycle off the plain path and so off the plan. */
Outcome ReplyOutcome(void (*fnChange)(const PlanOnBus&, std::vector<uint8_t>&), bool bFullPath)
{
    PlanOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    if (bFullPath) {
        m.SetLogFrameCallBack(IgnoreFrame, EC_NULL);
        oBus.CycFrames();
    }
    std::vector<uint8_t> aReply = oBus.pTap->m_aReceived.back();
    const size_t nRecords       = oBus.oSink.m_aRecords.size();
    oBus.DropReplies(1);
    EXPECT_EQ(EC_E_NOERROR, m.SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, EC_NULL));
    EXPECT_EQ(oBus.SentByPlan(), !bFullPath);
    /* the frame is still in the port's queue: its index as it is kept */
    aReply[EC_FRAME_HDR_LEN_RAW + 1] = oBus.Entry().apEcCycFrameDesc[0]->pbyFrame[EC_FRAME_HDR_LEN_RAW + 1];
    fnChange(oBus, aReply);
    oBus.pTap->Inject(aReply);
    oBus.oEmu.Step();
    oBus.pDevice->HandleLinkPolling(0xFFFFFFFF);

    Outcome o;
    for (size_t i = nRecords; i < oBus.oSink.m_aRecords.size(); i++) {
        o.aNotified.push_back({oBus.oSink.m_aRecords[i].dwCode, oBus.oSink.m_aRecords[i].aPayload});
    }
    for (EC_T_WORD i = 0; i < oBus.Entry().wTotalNumCmds; i++) {
        o.aLastWkc.push_back(oBus.Entry().apEcAllCycCmdConfigDesc[i]->wLastWkc);
    }
    o.aDiag.assign(m.m_pbyDiagnosisImage, m.m_pbyDiagnosisImage + m.m_nDiagnosisImageSize);
    EC_T_MEMPROV_DESC oProv;
    m.GetPDMemProvider(&oProv);
    o.aInputs.assign(oBus.Image(0), oBus.Image(0) + oProv.dwPDInDataLength);
    o.wAlStatus    = m.m_wAlStatusReg;
    o.wAlStatusWkc = m.m_wALStatusWkc;
    o.wProc        = oBus.Entry().wFramesMonitoringProcCnt;
    o.dwMalformed  = m.m_dwMalformedFrames;
    return o;
}

/* the position of a datagram's data in a raw frame, and of its working counter */
size_t DataAt(const EcCycCmdConfigDesc* pCmd) { return (size_t)pCmd->wCmdTypeOffset + 10; }
size_t WkcAt(const EcCycCmdConfigDesc* pCmd) { return DataAt(pCmd) + pCmd->wDataLen; }
const EcCycCmdConfigDesc* AlStatusCmd(const PlanOnBus& b)
{
    for (EC_T_WORD i = 0; i < b.Entry().wTotalNumCmds; i++) {
        if (b.Entry().apEcAllCycCmdConfigDesc[i]->bReadAlStatus) {
            return b.Entry().apEcAllCycCmdConfigDesc[i];
        }
    }
    return nullptr;
}

} // namespace

TEST(CycPlan, ReplyNotAsExpectedIsReportedAsOnTheFullPath)
{
    struct Case
    {
        const char* szName;
        void (*fnChange)(const PlanOnBus&, std::vector<uint8_t>&);
    };
    const Case aCases[] = {
        {"as expected", [](const PlanOnBus&, std::vector<uint8_t>&) {}},
        {"inputs working counter one short", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[WkcAt(b.Cmd(EC_CMD_TYPE_LRD))]--; }},
        {"outputs working counter zero", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[WkcAt(b.Cmd(EC_CMD_TYPE_LWR))] = 0; }},
        {"AL status changed", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[DataAt(AlStatusCmd(b))] = 0x04; }},
        {"AL status error", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[DataAt(AlStatusCmd(b))] |= 0x10; }},
        {"AL status working counter one short", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[WkcAt(AlStatusCmd(b))]--; }},
        {"AL status event bit", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[(size_t)AlStatusCmd(b)->wCmdTypeOffset + 8] |= 0x08; }},
        {"inputs of a changed length", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f[(size_t)b.Cmd(EC_CMD_TYPE_LRD)->wCmdTypeOffset + 6]--; }},
        {"cut short in the inputs", [](const PlanOnBus& b, std::vector<uint8_t>& f) { f.resize(DataAt(b.Cmd(EC_CMD_TYPE_LRD)) + 1); }},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        {
            PlanOnBus oBus;
            ASSERT_NE(oBus.Cmd(EC_CMD_TYPE_LRD), nullptr);
            ASSERT_NE(oBus.Cmd(EC_CMD_TYPE_LWR), nullptr);
            ASSERT_NE(AlStatusCmd(oBus), nullptr);
        }
        const Outcome oPlan = ReplyOutcome(c.fnChange, false);
        const Outcome oFull = ReplyOutcome(c.fnChange, true);
        EXPECT_TRUE(oPlan == oFull);
        EXPECT_EQ(oPlan.aDiag, oFull.aDiag);
        EXPECT_EQ(oPlan.aInputs, oFull.aInputs);
        EXPECT_EQ(oPlan.wAlStatusWkc, oFull.wAlStatusWkc);
        EXPECT_EQ(oPlan.wProc, oFull.wProc);
        EXPECT_EQ(oPlan.dwMalformed, oFull.dwMalformed);

        EXPECT_EQ(oPlan.aNotified.size(), oFull.aNotified.size());
        EXPECT_EQ(oPlan.aLastWkc, oFull.aLastWkc);
        EXPECT_EQ(oPlan.wAlStatus, oFull.wAlStatus);
    }
}
