/*
 * The four cyclic frame layouts. Set-up cases run on a master core without
 * link device; the bus cases run the embedded ENI's cyclic frame against the
 * simulated segment through the ICSS driver on the emulated PRU-ICSS, in
 * lockstep, with the slaves put into their states by the ENI's own init
 * commands. For IN_DMA the driver table is given a send-buffer allocator, as
 * a DMA-capable driver has one.
 */
#include "CyclicMasterOnBus.h"
#include "CyclicRig.h"
#include "MasterENI.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"

#include <map>
#include <string>

namespace {

/* ---- set-up without link device -------------------------------------------------------------- */

/* configured frames of small datagrams handed to CreateCyclicCmds in one entry */
struct LayoutRig : public PdRig
{
    std::vector<EcCycCmdConfigDesc> aPool;
    std::vector<EcCycFrameDesc>     aFrames;
    EcCycCmdConfig                  oCfg;
    EC_T_WORD                       wDiagBit = 1;

    LayoutRig(EC_T_CYCFRAME_LAYOUT eLayout, EC_T_DWORD dwOutSize = 32) : PdRig(32, dwOutSize)
    {
        pMaster->m_FeatureField.eCycFrameLayout = eLayout;
        pMaster->m_byMinAcycCmdIdx              = 200;
        memset(&oCfg, 0, sizeof(oCfg));
    }
    ~LayoutRig() { pMaster->FreeCyclicCmds(); }
    /* wFrames configured frames of wPerFrame LRD datagrams of wLen bytes each */
    EC_T_DWORD Configure(EC_T_WORD wFrames, EC_T_WORD wPerFrame, EC_T_WORD wLen)
    {
        aPool.assign((size_t)wFrames * wPerFrame, EcCycCmdConfigDesc{});
        aFrames.assign(wFrames, EcCycFrameDesc{});
        oCfg.wNumFrames = wFrames;
        for (EC_T_WORD f = 0; f < wFrames; f++) {
            for (EC_T_WORD i = 0; i < wPerFrame; i++) {
                EcCycCmdConfigDesc* pCmd = &aPool[(size_t)f * wPerFrame + i];
                EcCmdHdrInit(&pCmd->EcCmdHeader, EC_CMD_TYPE_LRD, 0, 0x10000u + f * 0x100u + i, wLen);
                pCmd->wConfOpStatesMask = 0x0C;
                aFrames[f].apCycCmd[aFrames[f].wCmdCnt++] = pCmd;
            }
            oCfg.apCycFrameDesc[f] = &aFrames[f];
        }
        oCfg.wTotalNumCmds = (EC_T_WORD)aPool.size();
        return pMaster->CreateCyclicCmds(1, 0, &oCfg, &wDiagBit);
    }
    const CYCLIC_ENTRY_MGMT_DESC& Entry() const { return pMaster->m_aCyclicEntryMgmtDesc[0]; }
};

TEST(CycLayout, DynamicPacksSmallDatagramsIntoOneFrame)
{
    LayoutRig oRig(eCycFrameLayout_DYNAMIC);
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure(3, 4, 2));
    ASSERT_EQ(oRig.Entry().wNumFrames, 1);
    const EcCycFrameDesc* pFrame = oRig.Entry().apEcCycFrameDesc[0];
    ASSERT_EQ(pFrame->wCmdCnt, 12);
    for (EC_T_WORD i = 0; i < 12; i++) {
        EXPECT_EQ(pFrame->apCycCmd[i], &oRig.aPool[i]) << "configuration order kept, datagram " << i;
    }
    EXPECT_EQ(oRig.pMaster->m_wAllCycEntriesNumFrames, 1);
}

TEST(CycLayout, DynamicStartsANewFrameAtTheDatagramLimitAndAtTheFrameLength)
{
    struct Case { EC_T_WORD wFrames, wPerFrame, wLen; std::vector<EC_T_WORD> aExpected; };
    const Case aCases[] = {
        {2, 60, 1, {100, 20}},   /* small enough for one frame by bytes, not by count */
        {3, 100, 1, {100, 100, 100}},
        {3, 2, 600, {2, 2, 2}},  /* 4 x 612 bytes do not fit 1498 */
        {4, 1, 700, {2, 2}},
    };
    for (const Case& c : aCases) {
        LayoutRig oRig(eCycFrameLayout_DYNAMIC);
        ASSERT_EQ(EC_E_NOERROR, oRig.Configure(c.wFrames, c.wPerFrame, c.wLen));
        std::vector<EC_T_WORD> aCounts;
        for (EC_T_WORD f = 0; f < oRig.Entry().wNumFrames; f++) {
            aCounts.push_back(oRig.Entry().apEcCycFrameDesc[f]->wCmdCnt);
        }
        EXPECT_EQ(aCounts, c.aExpected) << c.wFrames << " x " << c.wPerFrame << " x " << c.wLen;
        EXPECT_LE(oRig.Entry().wNumFrames, oRig.Entry().wNumFramesAllocated);
    }
}

TEST(CycLayout, DynamicLeavesOutDatagramsNoSlaveAnswersButNotTheAlStatusRead)
{
    LayoutRig oRig(eCycFrameLayout_DYNAMIC);
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure(1, 3, 2));
    EcCycCmdConfigDesc* aCmd = oRig.aPool.data();
    for (int i = 0; i < 3; i++) {
        aCmd[i].bCheckWkc    = EC_TRUE;
        aCmd[i].wExpectedWkc = (i == 1) ? 2 : 0;
    }
    aCmd[2].bReadAlStatus = EC_TRUE;
    oRig.pMaster->AdjustCycFramesToState(8);
    EXPECT_FALSE(aCmd[0].bActive) << "expects no working counter";
    EXPECT_TRUE(aCmd[1].bActive);
    EXPECT_TRUE(aCmd[2].bActive) << "the AL-status read always goes out";
    EXPECT_EQ(EcCmdHdrGetIdx(&aCmd[1].EcCmdHeader), 0) << "the first datagram sent carries the frame number";
    EXPECT_FALSE(EcCmdHdrGetNext(&aCmd[2].EcCmdHeader));
}

TEST(CycLayout, FixedFramesLieInTheOutputImageAsNopTemplates)
{
    LayoutRig oRig(eCycFrameLayout_FIXED, 2 * C_dwCycFrameBufLen);
    ASSERT_EQ(EC_E_NOERROR, oRig.Configure(2, 3, 4));
    const CYCLIC_ENTRY_MGMT_DESC& e = oRig.Entry();
    ASSERT_EQ(e.wNumFrames, 2);
    for (EC_T_WORD f = 0; f < 2; f++) {
        const EcCycFrameDesc* pFrame = e.apEcCycFrameDesc[f];
        EXPECT_EQ(pFrame->pbyFrame, oRig.aOut.data() + f * C_dwCycFrameBufLen);
        EXPECT_EQ(pFrame->wSize, EC_FRAME_HDR_LEN_RAW + 3 * 16);
        EXPECT_EQ(EcFrameHdrGetLen(&pFrame->pbyFrame[EC_FRAME_ECATHDR_OFFSET_RAW]), 3 * 16);
        for (EC_T_WORD i = 0; i < 3; i++) {
            const EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
            EXPECT_EQ(pCmd->wCmdTypeOffset, EC_FRAME_HDR_LEN_RAW + i * 16);
            const ETYPE_EC_CMD_HEADER* pHdr = (const ETYPE_EC_CMD_HEADER*)&pFrame->pbyFrame[pCmd->wCmdTypeOffset];
            EXPECT_EQ(EcCmdHdrGetCmd(pHdr), EC_CMD_TYPE_NOP);
            EXPECT_EQ(EcCmdHdrGetAddr(pHdr), EcCmdHdrGetAddr(&pCmd->EcCmdHeader));
            EXPECT_EQ(EcCmdHdrGetNext(pHdr), i < 2 ? EC_TRUE : EC_FALSE);
        }
        EXPECT_EQ(EcCmdHdrGetIdx((const ETYPE_EC_CMD_HEADER*)&pFrame->pbyFrame[EC_FRAME_HDR_LEN_RAW]), f);
    }
    /* switching writes only the command bytes */
    oRig.pMaster->AdjustCycFramesToState(4);
    const EcCycFrameDesc* pFrame = e.apEcCycFrameDesc[1];
    EXPECT_EQ(pFrame->pbyFrame[pFrame->apCycCmd[2]->wCmdTypeOffset], EC_CMD_TYPE_LRD);
    oRig.pMaster->AdjustCycFramesToState(2);
    EXPECT_EQ(pFrame->pbyFrame[pFrame->apCycCmd[2]->wCmdTypeOffset], EC_CMD_TYPE_NOP);
    EXPECT_FALSE(pFrame->apCycCmd[2]->bActive);
}

TEST(CycLayout, FixedLayoutRefusesAnOutputImageTooSmallForItsFrames)
{
    LayoutRig oRig(eCycFrameLayout_FIXED, 2 * C_dwCycFrameBufLen - 1);
    EXPECT_EQ(EC_E_NOMEMORY, oRig.Configure(2, 1, 4));
}

TEST(CycLayout, InDmaRefusesSwapInfosAndADriverWithoutSendBuffers)
{
    LayoutRig oSwap(eCycFrameLayout_IN_DMA);
    EC_T_CYC_SWAP_INFO oSwapInfo = {EC_FALSE, 0, 16};
    oSwap.oCfg.wNumOfSwapInfos   = 1;
    oSwap.oCfg.pSwapInfo         = &oSwapInfo;
    EXPECT_EQ(EC_E_NOTSUPPORTED, oSwap.Configure(1, 1, 2));

    LayoutRig oNoLink(eCycFrameLayout_IN_DMA);
    EXPECT_EQ(EC_E_NOTSUPPORTED, oNoLink.Configure(1, 1, 2)) << "no link frame";
}

/* ---- on the bus -------------------------------------------------------------------------------- */

/* send buffers of a DMA-capable driver */
struct DmaBuffers
{
    static EC_T_BYTE s_aaby[4][C_dwCycFrameBufLen];
    static bool      s_abUsed[4];
    static int       s_nAllocs;
    static EC_T_DWORD Alloc(EC_T_PVOID, EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwSize)
    {
        for (int i = 0; i < 4; i++) {
            if (!s_abUsed[i] && (dwSize <= C_dwCycFrameBufLen)) {
                s_abUsed[i]              = true;
                pLinkFrameDesc->pbyFrame = s_aaby[i];
                s_nAllocs++;
                return EC_E_NOERROR;
            }
        }
        return EC_E_NOMEMORY;
    }
    static EC_T_VOID Free(EC_T_PVOID, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
    {
        for (int i = 0; i < 4; i++) {
            s_abUsed[i] = s_abUsed[i] && (pLinkFrameDesc->pbyFrame != s_aaby[i]);
        }
    }
};
EC_T_BYTE DmaBuffers::s_aaby[4][C_dwCycFrameBufLen];
bool      DmaBuffers::s_abUsed[4];
int       DmaBuffers::s_nAllocs;

struct LayoutOnBus : public CyclicMasterOnBus
{
    /* pOutBuffer: registered as the output image with 16 bytes fewer than it holds; pEniDoc: instead of the embedded ENI */
    explicit LayoutOnBus(EC_T_CYCFRAME_LAYOUT eLayout, std::vector<EC_T_BYTE>* pOutBuffer = nullptr,
                         const std::string* pEniDoc = nullptr)
        : CyclicMasterOnBus({pEniDoc, eLayout, pOutBuffer})
    {
        if (eLayout == eCycFrameLayout_IN_DMA) {
            memset(DmaBuffers::s_abUsed, 0, sizeof(DmaBuffers::s_abUsed));
            DmaBuffers::s_nAllocs = 0;
            pDevice->GetLinkDrvDesc()->pfEcLinkAllocSendFrame = &DmaBuffers::Alloc;
            pDevice->GetLinkDrvDesc()->pfEcLinkFreeSendFrame  = &DmaBuffers::Free;
        }
        SetUpCyclic();
    }
    /* where the application puts a datagram's outputs: its image offset, or its place in the frame */
    EC_T_BYTE* Outputs(const EcCycCmdConfigDesc* pCmd)
    {
        EC_T_BYTE* pbyImage = Image(1);
        switch (oOptions.eLayout) {
        case eCycFrameLayout_FIXED: return Entry().apEcCycFrameDesc[0]->pbyFrame + pCmd->wCmdTypeOffset + 10;
        case eCycFrameLayout_IN_DMA: return pbyImage + pCmd->wCmdTypeOffset + 10;
        default: return pbyImage + pCmd->dwOutOffset;
        }
    }
};

/* datagrams of a frame on the wire: (command, address) in order */
std::vector<std::pair<EC_T_BYTE, EC_T_DWORD>> Dgrams(const std::vector<uint8_t>& aFrame)
{
    std::vector<std::pair<EC_T_BYTE, EC_T_DWORD>> a;
    size_t n = EC_FRAME_HDR_LEN_RAW;
    while (n + 12 <= aFrame.size()) {
        EC_T_WORD wLenWord = EcGetWord(&aFrame[n + 6]);
        a.emplace_back(aFrame[n], EcGetDword(&aFrame[n + 2]));
        if ((wLenWord & 0x8000) == 0) {
            break;
        }
        n += 12 + (wLenWord & 0x7FF);
    }
    return a;
}

const char* Name(EC_T_CYCFRAME_LAYOUT e)
{
    static const char* s_a[] = {"STANDARD", "DYNAMIC", "FIXED", "IN_DMA"};
    return s_a[e];
}

} // namespace

/* Which datagrams leave in each state: STANDARD and DYNAMIC send the active ones only (no frame
 * without any), FIXED and IN_DMA send the whole frame with the inactive ones as NOP. */
TEST(CycLayoutBus, DatagramsSentPerLayoutAndState)
{
    const EC_T_CYCFRAME_LAYOUT aLayouts[] = {eCycFrameLayout_STANDARD, eCycFrameLayout_DYNAMIC, eCycFrameLayout_FIXED,
                                             eCycFrameLayout_IN_DMA};
    /* BRD AL status (every state: the device factory places it), LWR and LRD (SAFEOP, OP);
     * '-' NOP, absent: not sent */
    const std::map<EC_T_WORD, std::vector<std::string>> aExpected = {
        {1, {"B", "B", "B--", "B--"}},
        {2, {"B", "B", "B--", "B--"}},
        {4, {"BWR", "BWR", "BWR", "BWR"}},
        {8, {"BWR", "BWR", "BWR", "BWR"}},
    };
    for (int l = 0; l < 4; l++) {
        LayoutOnBus oBus(aLayouts[l]);
        ASSERT_EQ(EC_E_NOERROR, oBus.dwSetUpResult) << Name(aLayouts[l]);
        for (const auto& st : aExpected) {
            oBus.pMaster->m_wReqMasterDeviceState = oBus.pMaster->m_wCurMasterDeviceState = st.first;
            oBus.pTap->m_aSent.clear();
            oBus.CycFrames();
            std::string oSent;
            for (const auto& f : oBus.pTap->m_aSent) {
                for (const auto& d : Dgrams(f)) {
                    oSent += (d.first == EC_CMD_TYPE_NOP) ? '-' : (d.first == EC_CMD_TYPE_BRD) ? 'B'
                           : (d.first == EC_CMD_TYPE_LWR) ? 'W' : (d.first == EC_CMD_TYPE_LRD) ? 'R' : '?';
                }
            }
            EXPECT_EQ(oSent, st.second[l]) << Name(aLayouts[l]) << " state " << st.first;
        }
    }
}

/* The same outputs and inputs through every layout reach the same slave memory and the same input
 * image as with the STANDARD layout, with every working counter as configured. */
TEST(CycLayoutBus, ProcessDataAndWorkingCountersMatchTheStandardLayout)
{
    std::map<int, std::vector<std::vector<uint8_t>>> aSlaveMemory;
    std::map<int, std::vector<uint8_t>>              aInputs;
    for (int l = 0; l < 4; l++) {
        LayoutOnBus oBus((EC_T_CYCFRAME_LAYOUT)l);
        ASSERT_EQ(EC_E_NOERROR, oBus.dwSetUpResult) << Name((EC_T_CYCFRAME_LAYOUT)l);
        oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
        const EcCycCmdConfigDesc* pLwr = oBus.Cmd(EC_CMD_TYPE_LWR);
        const EcCycCmdConfigDesc* pLrd = oBus.Cmd(EC_CMD_TYPE_LRD);
        ASSERT_NE(pLwr, nullptr);
        ASSERT_NE(pLrd, nullptr);
        for (EC_T_WORD i = 0; i < pLwr->wDataLen; i++) {
            oBus.Outputs(pLwr)[i] = (EC_T_BYTE)(0xA5 ^ (i * 0x3B));
        }
        for (const SlaveFmmu& f : oBus.aFmmus) {
            if (f.byType & 1) {
                oBus.pSegment->Slave(f.nSlave).WriteMemory(f.wPhysStart, {(EC_T_BYTE)(0x5A + f.nSlave), 0x3C});
            }
        }
        for (int n = 0; n < 3; n++) {
            EXPECT_EQ(oBus.CycFrames(), 1u) << Name((EC_T_CYCFRAME_LAYOUT)l);
            EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF));
        }
        for (EC_T_WORD i = 0; i < oBus.Entry().wTotalNumCmds; i++) {
            const EcCycCmdConfigDesc* pCmd = oBus.Entry().apEcAllCycCmdConfigDesc[i];
            EXPECT_EQ(pCmd->wLastWkc, pCmd->wConfiguredWkc) << Name((EC_T_CYCFRAME_LAYOUT)l) << " datagram " << i;
            EXPECT_FALSE((oBus.pMaster->m_pbyDiagnosisImage[pCmd->wWkcStateDiagOffs / 8] >> (pCmd->wWkcStateDiagOffs % 8)) & 1);
        }
        EXPECT_EQ(oBus.pMaster->m_wAlStatusReg, 8) << Name((EC_T_CYCFRAME_LAYOUT)l);
        for (const SlaveFmmu& f : oBus.aFmmus) {
            aSlaveMemory[l].push_back(oBus.pSegment->Slave(f.nSlave).ReadMemory(f.wPhysStart, f.wLen));
        }
        const EC_T_BYTE* pbyIn = oBus.pDevice->ProcessDataPtr(0, 0, 0) + pLrd->dwInOffset;
        aInputs[l].assign(pbyIn, pbyIn + pLrd->wDataLen);
    }
    EXPECT_NE(aInputs[0], std::vector<uint8_t>(aInputs[0].size(), 0)) << "inputs arrived";
    for (int l = 1; l < 4; l++) {
        EXPECT_EQ(aSlaveMemory[l], aSlaveMemory[0]) << Name((EC_T_CYCFRAME_LAYOUT)l);
        EXPECT_EQ(aInputs[l], aInputs[0]) << Name((EC_T_CYCFRAME_LAYOUT)l);
    }
}

/* A receive-time latch request turns the AL-status read into a BWR to 0x0900 for one round trip;
 * with IN_DMA the frame in the output image is rewritten and restored. */
TEST(CycLayoutBus, ReceiveTimeLatchRoundTrip)
{
    for (EC_T_CYCFRAME_LAYOUT eLayout : {eCycFrameLayout_STANDARD, eCycFrameLayout_FIXED, eCycFrameLayout_IN_DMA}) {
        LayoutOnBus oBus(eLayout);
        ASSERT_EQ(EC_E_NOERROR, oBus.dwSetUpResult) << Name(eLayout);
        oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
        oBus.CycFrames();
        EC_T_WORD wAlWkc = oBus.pMaster->m_wALStatusWkc;
        ASSERT_EQ(wAlWkc, oBus.pSegment->SlaveCount()) << Name(eLayout);

        oBus.pMaster->m_bLatchReceiveTimesRequest = EC_TRUE;
        oBus.pTap->m_aSent.clear();
        oBus.pTap->m_aReceived.clear();
        oBus.CycFrames();
        ASSERT_EQ(oBus.pTap->m_aSent.size(), 1u);
        auto aOut = Dgrams(oBus.pTap->m_aSent[0]);
        EXPECT_EQ(aOut[0].first, EC_CMD_TYPE_BWR) << Name(eLayout);
        EXPECT_EQ(aOut[0].second >> 16, C_wAdoRecvTimes);
        const std::vector<uint8_t>& aBack = oBus.pTap->m_aReceived.back();
        EXPECT_EQ(EcGetWord(&aBack[EC_FRAME_HDR_LEN_RAW + 12]), oBus.pSegment->SlaveCount()) << "every slave latched";
        EXPECT_FALSE(oBus.pMaster->m_bLatchReceiveTimesRequest) << Name(eLayout);
        EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, wAlWkc) << "the latch is no AL-status reply";

        oBus.pTap->m_aSent.clear();
        oBus.CycFrames();
        aOut = Dgrams(oBus.pTap->m_aSent[0]);
        EXPECT_EQ(aOut[0].first, EC_CMD_TYPE_BRD) << Name(eLayout) << ": the AL-status read again";
        EXPECT_EQ(aOut[0].second >> 16, C_wAdoAlStatus);
    }
}

TEST(CycLayoutBus, InDmaSendsOneFrameFromTheOutputImage)
{
    LayoutOnBus oBus(eCycFrameLayout_IN_DMA);
    ASSERT_EQ(EC_E_NOERROR, oBus.dwSetUpResult);
    EXPECT_EQ(DmaBuffers::s_nAllocs, 1) << "one link frame, at set-up";
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    const EcCycFrameDesc* pFrame = oBus.Entry().apEcCycFrameDesc[0];
    const EC_T_BYTE* pbyImage = oBus.pDevice->ProcessDataPtr(1, 0, 0);
    for (int n = 0; n < 3; n++) {
        oBus.pTap->m_aSent.clear();
        EXPECT_EQ(oBus.CycFrames(), 1u);
        ASSERT_EQ(oBus.pTap->m_aSent.size(), 1u);
        EXPECT_TRUE(std::equal(pbyImage + EC_FRAME_HDR_LEN_RAW, pbyImage + pFrame->wSize,
                               oBus.pTap->m_aSent[0].begin() + EC_FRAME_HDR_LEN_RAW))
            << "the frame as the image holds it";
    }
    EXPECT_EQ(DmaBuffers::s_nAllocs, 1) << "nothing allocated per cycle";
}

/* A sync unit's datagram sent from the image is counted as sent like in every
 * other layout: its reply clears the unit's bit and leaves no count behind. */
TEST(CycLayoutBus, InDmaCountsSyncUnitDatagramsAsSent)
{
    LayoutOnBus oBus(eCycFrameLayout_IN_DMA);
    ASSERT_EQ(EC_E_NOERROR, oBus.dwSetUpResult);
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    EcCycCmdConfigDesc* pLrd = const_cast<EcCycCmdConfigDesc*>(oBus.Cmd(EC_CMD_TYPE_LRD));
    ASSERT_NE(pLrd, nullptr);
    /* one unit holding the input datagram, its bit in the diagnosis image's last bit */
    EC_T_MSU_INFO      oInfo{};
    EC_T_MSU_MGMT_DESC oUnit{};
    oUnit.pMsuInfo = &oInfo;
    EC_T_MSU_MGMT_DESC* pOwnUnits = oBus.pMaster->m_aMsuMgmtDesc; /* the master's, back for it to free */
    EC_T_WORD           wOwnUnits = oBus.pMaster->m_wNumMsuMgmtDesc;
    EC_T_WORD wBit = (EC_T_WORD)(oBus.pMaster->m_nDiagnosisImageSize * 8 - 1);
    oBus.pMaster->m_aMsuMgmtDesc    = &oUnit;
    oBus.pMaster->m_wNumMsuMgmtDesc = 1;
    pLrd->wMsuIdx                   = 0;
    pLrd->wMsuWkcStateDiagOffsIn    = wBit;
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(oBus.CycFrames(), 1u);
        EXPECT_EQ(pLrd->wLastWkc, pLrd->wExpectedWkc) << n;
        EXPECT_EQ(oUnit.wPendingCmdsIn, 0) << "every datagram sent came back, cycle " << n;
        EXPECT_EQ(oUnit.wInvalidCmdsIn, 0) << n;
        EXPECT_FALSE((oBus.pMaster->m_pbyDiagnosisImage[wBit / 8] >> (wBit % 8)) & 1) << "unit valid, cycle " << n;
    }
    oBus.pMaster->m_aMsuMgmtDesc    = pOwnUnits;
    oBus.pMaster->m_wNumMsuMgmtDesc = wOwnUnits;
}

/* Every IN_DMA template lies at the start of the output image, so a second
 * frame, of the same entry or of another, is refused rather than overwriting
 * the first. */
TEST(CycLayoutBus, InDmaRefusesASecondFrame)
{
    const std::string oEni((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    /* a second entry needs its own AL-status read with this layout */
    size_t nAlRead = oEni.rfind("<Cmd>", oEni.find("<Comment><![CDATA[read AL status]]>"));
    ASSERT_NE(std::string::npos, nAlRead);
    /* past the command number's own </Cmd> to the datagram's */
    const size_t      nAlEnd  = oEni.find("</Cmd>", oEni.find("</Cmd>", nAlRead) + 6) + 6;
    const std::string oAlRead = oEni.substr(nAlRead, nAlEnd - nAlRead);
    for (const std::string& oSplit : {std::string("</Frame><Frame>"),
                                      "</Frame></Cyclic><Cyclic><CycleTime>1000</CycleTime><TaskId>2</TaskId><Frame>" + oAlRead}) {
        std::string oDoc = oEni;
        size_t nAt = oDoc.rfind("<Cmd>", oDoc.find("<Comment><![CDATA[cyclic inputs]]>"));
        ASSERT_NE(std::string::npos, nAt);
        oDoc.insert(nAt, oSplit);
        LayoutOnBus oBus(eCycFrameLayout_IN_DMA, nullptr, &oDoc);
        EXPECT_EQ(EC_E_NOTSUPPORTED, oBus.dwSetUpResult) << oSplit;
        EXPECT_EQ(DmaBuffers::s_nAllocs, 1) << "the first frame only";
    }
    LayoutOnBus oOne(eCycFrameLayout_IN_DMA);
    EXPECT_EQ(EC_E_NOERROR, oOne.dwSetUpResult) << "one frame is what the layout carries";
}

TEST(CycLayoutBus, InDmaTemplateLargerThanTheOutputImageIsRefused)
{
    /* the master is told 16 bytes less than the buffer holds: the frame (62 bytes) would not fit 48 */
    std::vector<EC_T_BYTE> aOut(64, 0xEE);
    LayoutOnBus oBus(eCycFrameLayout_IN_DMA, &aOut);
    EXPECT_EQ(EC_E_INVALIDSIZE, oBus.dwSetUpResult);
    EXPECT_EQ(aOut, std::vector<EC_T_BYTE>(64, 0xEE)) << "nothing written";
    EXPECT_TRUE(oBus.Logged("exceeds the output image or the link frame"));
}

/* A link that refuses every send (the driver knows, the link device was not told) leaves no AL-status count that
 * only went unanswered: nothing could be sent, as without a line, so the count is 0 and the detector counts it.
 * The same in every layout that sends from its own buffers and in IN_DMA. A bus that leaves the sent reads
 * unanswered makes the count stale. */
TEST(CycLayoutBus, ARefusedAlStatusReadLeavesNoStaleCount)
{
    for (EC_T_CYCFRAME_LAYOUT eLayout : {eCycFrameLayout_STANDARD, eCycFrameLayout_IN_DMA}) {
        SCOPED_TRACE(Name(eLayout));
        LayoutOnBus oBus(eLayout);
        ASSERT_EQ(EC_E_NOERROR, oBus.dwSetUpResult);
        oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
        oBus.CycFrames();
        ASSERT_EQ(oBus.pMaster->m_wALStatusWkc, oBus.pSegment->SlaveCount());

        oBus.DropReplies(0);
        for (int n = 0; n < 20; n++) {
            oBus.CycFrames();
        }
        EXPECT_TRUE(oBus.pMaster->m_bALStatusWkcStale) << "sent and left unanswered";
        oBus.pSegment->ClearFaults();
        oBus.pTap->m_bLinkUp = false;
        for (int n = 0; n < 20; n++) {
            EXPECT_NE(EC_E_NOERROR, oBus.CycFrames()) << "refused";
        }
        EXPECT_FALSE(oBus.pMaster->m_bALStatusWkcStale) << "refused, never sent";
        EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, 0);

        oBus.pTap->m_bLinkUp = true;
        oBus.CycFrames();
        oBus.CycFrames();
        EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, oBus.pSegment->SlaveCount()) << "counted again";
    }
}
