/*
 * Split frame processing of the cyclic frames inside the master core: the
 * store-or-process decision, the per-entry frame stores and what they throw
 * away, the more-frames-expected flag and the cyclic-frames-received
 * callback. Frames arrive as the link device hands them over.
 */
#include "MasterRig.h"

#include "EcCfgMem.h"
#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcFrameStore.h"

namespace {

const EC_T_DWORD C_dwStoreCyclic = 0xFFFFFFFE;
const EC_T_DWORD C_dwAllEntries  = 0xFFFFFFFF;

/* entry 0 (task 10): frame 0 with an LRD of 3 bytes, frame 1 with an LRD of 4
 * bytes; entry 1 (task 11): frame 2 with an LRD of 2 bytes */
struct SplitRig
{
    MasterConfig               oCfg;
    EC_T_MEMORY_LOGGER         oLog = {0, 0};
    EC_DEVICE_CTOR_PARMS       oDevParms;
    CEcDevice                  oDevice;
    NotificationSink           oSink;
    std::unique_ptr<CZentrel>  pMaster;
    std::vector<EC_T_BYTE>     aIn = std::vector<EC_T_BYTE>(64);
    EcCycCmdConfigDesc         aCmd[3];
    EcCycFrameDesc             aFrame[3];
    EcCycCmdConfig             aCfg[2];
    std::vector<EC_T_DWORD>    aCallbacks;

    static EC_T_VOID OnCycFrames(EC_T_DWORD dwTaskId, EC_T_VOID* pvContext)
    {
        static_cast<SplitRig*>(pvContext)->aCallbacks.push_back(dwTaskId);
    }

    explicit SplitRig(bool bSplit = true) : oDevParms{&oCfg.oParms, &oLog}, oDevice(&oDevParms)
    {
        EC_T_MEMORY_LOGGER oFfLog = {0, 0};
        EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, &oFfLog);
        pFeatures->bSplittedFrameProcessing                 = bSplit ? EC_TRUE : EC_FALSE;
        pFeatures->oCycFrameRxCallbackDesc.pCallbackContext = this;
        pFeatures->oCycFrameRxCallbackDesc.pfnCallback      = &SplitRig::OnCycFrames;
        oCfg.oParms.dwMaxAcycFramesQueued = 4;
        pMaster.reset(new CZentrel(&oDevice, &oCfg.oCfg.m_oEniMaster, nullptr, &NotificationSink::Callback, 0,
                                   &oCfg.oParms, 0));
        EXPECT_EQ(EC_E_NOERROR, pMaster->InitInstance(pFeatures, &oCfg.oCfg));
        CZentrel::FreeFeatureField(pFeatures, &oFfLog);
        EXPECT_EQ(EC_E_NOERROR, pMaster->SetPDInPointer(aIn.data(), (EC_T_DWORD)aIn.size()));
        Configure();
    }
    ~SplitRig()
    {
        pMaster->FreeCyclicCmds();
        pMaster->FreeProcessImageData();
        pMaster.reset();
        EXPECT_EQ(0u, oLog.nCurrUsage) << "every store and buffer given back";
    }
    void Configure()
    {
        const EC_T_WORD awLen[3] = {3, 4, 2};
        memset(aCmd, 0, sizeof(aCmd));
        memset(aFrame, 0, sizeof(aFrame));
        memset(aCfg, 0, sizeof(aCfg));
        for (int i = 0; i < 3; i++) {
            EcCmdHdrInit(&aCmd[i].EcCmdHeader, EC_CMD_TYPE_LRD, 0, 0x10000u + 16u * i, awLen[i]);
            aCmd[i].wConfOpStatesMask = 0x0C;
            aCmd[i].wExpectedWkc = aCmd[i].wConfiguredWkc = 1;
            aCmd[i].bCheckWkc   = EC_TRUE;
            aCmd[i].bCopyInputs = EC_TRUE;
            aCmd[i].dwInOffset  = 16u * i;
            aFrame[i].wCmdCnt     = 1;
            aFrame[i].apCycCmd[0] = &aCmd[i];
        }
        aCfg[0].wNumFrames = 2;
        aCfg[0].apCycFrameDesc[0] = &aFrame[0];
        aCfg[0].apCycFrameDesc[1] = &aFrame[1];
        aCfg[0].dwTaskId = 10;
        aCfg[1].wNumFrames = 1;
        aCfg[1].apCycFrameDesc[0] = &aFrame[2];
        aCfg[1].dwTaskId = 11;
        EC_T_WORD wDiagBit = 1;
        EXPECT_EQ(EC_E_NOERROR, pMaster->CreateCyclicCmds(2, 0, &aCfg[0], &wDiagBit));
        EXPECT_EQ(EC_E_NOERROR, pMaster->CreateCyclicCmds(2, 1, &aCfg[1], &wDiagBit));
        EXPECT_EQ(EC_E_NOERROR, pMaster->CreateCycEntryIdxByFrameIdxLookupTable());
        EXPECT_EQ(EC_E_NOERROR, pMaster->CreateDiagnosisImage(1));
        pMaster->AdjustCycFramesToState(8);
        pMaster->m_wReqMasterDeviceState = pMaster->m_wCurMasterDeviceState = 8;
        /* as sent in cycle generation 0 */
        Entry(0).wFramesMonitoringSndCnt = 2;
        Entry(1).wFramesMonitoringSndCnt = 1;
    }
    CYCLIC_ENTRY_MGMT_DESC& Entry(EC_T_DWORD e) { return pMaster->m_aCyclicEntryMgmtDesc[e]; }
    CEcFrameStore*          Store(EC_T_DWORD e) { return pMaster->m_apPendingCycRxFrames[e]; }

    /* the reply of cyclic frame number f: its LRD with data bytes f+1 .. and WKC 1 */
    std::vector<EC_T_BYTE> CycReply(int f)
    {
        std::vector<EC_T_BYTE> a(16, 0);
        a[12] = 0x88;
        a[13] = 0xA4;
        EC_T_WORD wLen = EcCmdHdrGetLen(&aCmd[f].EcCmdHeader);
        a.resize(16 + 12 + wLen);
        memcpy(&a[16], &aCmd[f].EcCmdHeader, 10);
        EcCmdHdrSetIdx((ETYPE_EC_CMD_HEADER*)&a[16], (EC_T_BYTE)f);
        EcCmdHdrSetNext((ETYPE_EC_CMD_HEADER*)&a[16], EC_FALSE);
        for (EC_T_WORD i = 0; i < wLen; i++) {
            a[26 + i] = (EC_T_BYTE)(0x10 * (f + 1) + i);
        }
        EcSetWord(&a[26 + wLen], 1);
        EcFrameHdrSet(&a[14], (EC_T_WORD)(a.size() - 16));
        a.resize(60, 0);
        return a;
    }
    std::vector<EC_T_BYTE> AcycReply()
    {
        std::vector<EC_T_BYTE> a(60, 0);
        a[12] = 0x88;
        a[13] = 0xA4;
        a[14] = 12;
        a[15] = 0x10;
        a[17] = pMaster->m_byMinAcycCmdIdx;
        return a;
    }
    static EC_T_LINK_FRAMEDESC Desc(std::vector<EC_T_BYTE>& a)
    {
        EC_T_LINK_FRAMEDESC o;
        memset(&o, 0, sizeof(o));
        o.pbyFrame = a.data();
        o.dwSize   = (EC_T_DWORD)a.size();
        return o;
    }
    /* what the link device does with a received frame while a job polls with dwCycEntryIdx */
    EC_T_VOID Arrive(std::vector<EC_T_BYTE> a, EC_T_DWORD dwCycEntryIdx, EC_T_BOOL* pbMore = nullptr)
    {
        EC_T_LINK_FRAMEDESC oDesc = Desc(a);
        EC_T_BOOL bMore = EC_TRUE;
        ASSERT_NE(nullptr, pMaster->ValidateEcatFrame(&oDesc));
        if (pMaster->ShallStoreEcatFrame(&oDesc, dwCycEntryIdx)) {
            EXPECT_EQ(EC_E_NOERROR, pMaster->StoreEcatFrame(oDesc.pbyFrame, oDesc.dwSize));
        } else {
            pMaster->ProcessEcatFrame(&oDesc, (pbMore != nullptr) ? pbMore : &bMore);
        }
    }
    size_t Unexpected() const { return oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR); }
    bool   InputOf(int f) const { return aIn[16u * f] == (EC_T_BYTE)(0x10 * (f + 1)); }
};

} // namespace

TEST(CycSplitStore, StoreOrProcessByTheJobsEntryArgument)
{
    SplitRig oRig;
    struct Case { int nFrame; EC_T_DWORD dwArg; bool bStore; };
    const Case aCases[] = {
        /* frame 0 belongs to entry 0, frame 2 to entry 1, -1 is an acyclic frame */
        {0, 0, false}, {0, 1, true},  {0, C_dwStoreCyclic, true},  {0, C_dwAllEntries, false},
        {2, 0, true},  {2, 1, false}, {2, C_dwStoreCyclic, true},  {2, C_dwAllEntries, false},
        {-1, 0, true}, {-1, 1, true}, {-1, C_dwStoreCyclic, false}, {-1, C_dwAllEntries, false},
    };
    for (EC_T_BOOL bOnReceive : {EC_TRUE, EC_FALSE}) {
        oRig.pMaster->m_bProcessFramesOnReceive = bOnReceive;
        for (const Case& c : aCases) {
            std::vector<EC_T_BYTE> a = (c.nFrame < 0) ? oRig.AcycReply() : oRig.CycReply(c.nFrame);
            EC_T_LINK_FRAMEDESC oDesc = SplitRig::Desc(a);
            /* interrupt mode stores everything */
            EXPECT_EQ((c.bStore || !bOnReceive) ? EC_TRUE : EC_FALSE, oRig.pMaster->ShallStoreEcatFrame(&oDesc, c.dwArg))
                << "frame " << c.nFrame << " argument 0x" << std::hex << c.dwArg << " on receive " << bOnReceive;
        }
    }
}

TEST(CycSplitStore, StoredFramesAreProcessedOldestFirstByTheirEntrysJob)
{
    SplitRig oRig;
    oRig.Arrive(oRig.CycReply(0), C_dwStoreCyclic);
    oRig.Arrive(oRig.CycReply(2), C_dwStoreCyclic);
    EXPECT_EQ(std::vector<EC_T_DWORD>{11}, oRig.aCallbacks) << "entry 1 complete with its only frame";
    oRig.Arrive(oRig.CycReply(1), C_dwStoreCyclic);
    EXPECT_EQ((std::vector<EC_T_DWORD>{11, 10}), oRig.aCallbacks);
    EXPECT_FALSE(oRig.InputOf(0));

    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->ProcessStoredCycFrames(0));
    EXPECT_TRUE(oRig.InputOf(0));
    EXPECT_TRUE(oRig.InputOf(1));
    EXPECT_FALSE(oRig.InputOf(2)) << "entry 1's frame waits for its own job";
    EXPECT_TRUE(oRig.pMaster->AreCycFramesProcessed(0));
    EXPECT_FALSE(oRig.Store(1)->IsEmpty());
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->ProcessStoredCycFrames(C_dwAllEntries));
    EXPECT_TRUE(oRig.InputOf(2));
    EXPECT_EQ(0u, oRig.Unexpected());

    EXPECT_EQ(EC_E_INVALIDPARM, oRig.pMaster->ProcessStoredCycFrames(2));
    SplitRig oPlain(false);
    EXPECT_EQ(EC_E_FEATURE_DISABLED, oPlain.pMaster->ProcessStoredCycFrames(0));
    EXPECT_EQ(EC_E_FEATURE_DISABLED, oPlain.pMaster->ProcessStoredAcycFrames());
}

/* The entry's first frame again while a frame of the entry is stored: the
 * stored one is of an older arrival and is thrown away, reported once with
 * its index; the new frame is kept. A full store does the same. */
TEST(CycSplitStore, FirstFrameAgainOrAFullStoreThrowsTheStoredFramesAway)
{
    SplitRig oRig;
    oRig.Arrive(oRig.CycReply(0), C_dwStoreCyclic);
    oRig.Arrive(oRig.CycReply(0), C_dwStoreCyclic);
    ASSERT_EQ(1u, oRig.Unexpected());
    const auto* pErr = (const EC_T_ERROR_NOTIFICATION_DESC*)oRig.oSink.Last(EC_NOTIFY_FRAME_RESPONSE_ERROR)->aPayload.data();
    EXPECT_EQ(eRspErr_UNEXPECTED, pErr->desc.FrameRspErrDesc.EErrorType);
    EXPECT_TRUE(pErr->desc.FrameRspErrDesc.bIsCyclicFrame);
    EXPECT_EQ(0, pErr->desc.FrameRspErrDesc.byEcCmdHeaderIdxAct);
    EXPECT_FALSE(oRig.Store(0)->IsFull()) << "one frame left";

    /* frame 1 twice: the store of two is full, both thrown away, the second copy kept */
    oRig.Arrive(oRig.CycReply(1), C_dwStoreCyclic);
    EXPECT_TRUE(oRig.Store(0)->IsFull());
    oRig.Arrive(oRig.CycReply(1), C_dwStoreCyclic);
    EXPECT_EQ(2u, oRig.Unexpected());
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->ProcessStoredCycFrames(0));
    EXPECT_EQ(1, oRig.Entry(0).wFramesMonitoringProcCnt);
    EXPECT_FALSE(oRig.InputOf(0));
    EXPECT_TRUE(oRig.InputOf(1));
}

TEST(CycSplitStore, NoFreeBufferDropsTheNewFrame)
{
    SplitRig oRig;
    std::vector<EC_T_BYTE> aFirst = oRig.CycReply(0), aSecond = oRig.CycReply(1);
    ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->StoreEcatFrame(aFirst.data(), (EC_T_DWORD)aFirst.size()));
    /* the job holds the first frame while processing it */
    EC_STORED_FRAME_DESC oHeld;
    ASSERT_TRUE(oRig.Store(0)->TakeOldest(&oHeld));
    ASSERT_EQ(EC_E_NOERROR, oRig.pMaster->StoreEcatFrame(aSecond.data(), (EC_T_DWORD)aSecond.size()));
    EXPECT_EQ(EC_E_NOMEMORY, oRig.pMaster->StoreEcatFrame(aSecond.data(), (EC_T_DWORD)aSecond.size()));
    oRig.Store(0)->Release(&oHeld);
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->ProcessStoredCycFrames(0));
    EXPECT_EQ(1, oRig.Entry(0).wFramesMonitoringProcCnt) << "the second copy was not stored";
    EXPECT_TRUE(oRig.aCallbacks.empty()) << "nothing completed the entry";
}

/* Processed on receive: the caller's link polling may stop once the entry is
 * complete (split processing only); the callback comes either way. */
TEST(CycSplitStore, CompleteEntryClearsTheMoreFramesFlagAndCallsBack)
{
    for (bool bSplit : {true, false}) {
        SplitRig oRig(bSplit);
        EC_T_BOOL bMore = EC_TRUE;
        oRig.Arrive(oRig.CycReply(0), 0, &bMore);
        EXPECT_TRUE(bMore);
        EXPECT_TRUE(oRig.aCallbacks.empty());
        oRig.Arrive(oRig.CycReply(1), 0, &bMore);
        EXPECT_EQ(bSplit ? EC_FALSE : EC_TRUE, bMore) << "split " << bSplit;
        EXPECT_EQ(std::vector<EC_T_DWORD>{10}, oRig.aCallbacks) << "split " << bSplit;
        bMore = EC_TRUE;
        oRig.Arrive(oRig.AcycReply(), C_dwAllEntries, &bMore);
        EXPECT_TRUE(bMore) << "an acyclic frame completes nothing";
    }
}

/* Stored frames lie in the store's buffers at odd addresses too; a job
 * reads their datagrams through its own entry's aligned buffer, never the
 * acyclic one, which the receive path may be using at the same time. */
TEST(CycSplitStore, EachEntryAlignsInItsOwnBuffer)
{
    SplitRig oRig;
    ASSERT_NE(nullptr, oRig.pMaster->m_apwAlignedCycCmdBuffers);
    ASSERT_NE(oRig.pMaster->m_apwAlignedCycCmdBuffers[0], oRig.pMaster->m_apwAlignedCycCmdBuffers[1]);
    oRig.Arrive(oRig.CycReply(0), C_dwStoreCyclic);
    oRig.Arrive(oRig.CycReply(1), C_dwStoreCyclic);
    /* the second buffer starts one byte past an even frame size */
    EXPECT_EQ(1u, (uintptr_t)(oRig.Store(0)->m_abyFramesBuffer + oRig.Store(0)->m_dwFrameSize + 1) & 1u);
    EC_T_BYTE* pbyAcyc = (EC_T_BYTE*)oRig.pMaster->m_pwAlignedAcycCmdBuffer;
    memset(pbyAcyc, 0x5A, 32);
    EXPECT_EQ(EC_E_NOERROR, oRig.pMaster->ProcessStoredCycFrames(0));
    EXPECT_TRUE(oRig.InputOf(0));
    EXPECT_TRUE(oRig.InputOf(1));
    EXPECT_EQ(0x23, oRig.aIn[16 + 3]) << "all four bytes of the odd datagram";
    EXPECT_EQ(0x5A, pbyAcyc[0]) << "the acyclic buffer untouched";
    const EC_T_BYTE* pbyEntry = (const EC_T_BYTE*)oRig.pMaster->m_apwAlignedCycCmdBuffers[0];
    EXPECT_EQ(EC_CMD_TYPE_LRD, pbyEntry[0]) << "the odd datagram went through the entry's buffer";
    EXPECT_EQ(0x20, pbyEntry[10]);
}

/* A new configuration replaces the stores; without split processing the
 * entries share the acyclic buffer and have no stores. */
TEST(CycSplitStore, StoresFollowTheConfiguration)
{
    SplitRig oRig;
    EC_T_DWORD dwUsage = (EC_T_DWORD)oRig.oLog.nCurrUsage;
    oRig.Configure();
    EXPECT_EQ(dwUsage, (EC_T_DWORD)oRig.oLog.nCurrUsage);
    EXPECT_EQ(2u, oRig.Store(0)->m_dwFrameCount);
    EXPECT_EQ(1u, oRig.Store(1)->m_dwFrameCount);

    SplitRig oPlain(false);
    EXPECT_EQ(nullptr, oPlain.pMaster->m_apPendingCycRxFrames);
    EXPECT_EQ(&oPlain.pMaster->m_pwAlignedAcycCmdBuffer, oPlain.pMaster->m_apwAlignedCycCmdBuffers);
}

/* Every index byte a reply can carry is judged as its number says: the acyclic range passes, a
 * cyclic index passes (and counts as received in its frame's entry) only of the generation last
 * sent, anything else is refused; once the cyclic frames are gone no index counts as cyclic. */
TEST(CycSplitStore, EveryFrameIndexIsJudgedByItsFrameAndGeneration)
{
    SplitRig oRig;
    CZentrel* pM = oRig.pMaster.get();
    const EC_T_DWORD dwFrames = pM->m_wAllCycEntriesNumFrames;
    ASSERT_EQ(3u, dwFrames);
    ASSERT_GT(pM->m_byMaxCycleIdx, 2);
    const EC_T_BYTE byGeneration = 2;
    oRig.Entry(0).byFramesMonitoringCycleIdx = byGeneration;
    oRig.Entry(1).byFramesMonitoringCycleIdx = byGeneration;
    for (EC_T_DWORD dwIdx = 0; dwIdx < 256; dwIdx++) {
        std::vector<EC_T_BYTE> a = oRig.CycReply(0);
        a[17] = (EC_T_BYTE)dwIdx;
        EC_T_LINK_FRAMEDESC oDesc = SplitRig::Desc(a);
        const EC_T_WORD awRcvBefore[2] = {oRig.Entry(0).wFramesMonitoringRcvCnt, oRig.Entry(1).wFramesMonitoringRcvCnt};
        const bool bAcyc = (pM->m_dwNumAcycFrames != 0) && (dwIdx >= pM->m_byMinAcycCmdIdx) &&
                           (dwIdx < pM->m_byMinAcycCmdIdx + pM->m_dwNumAcycFrames);
        const bool bCyc  = dwIdx <= pM->m_byMaxCycCmdIdx;
        const bool bNow  = bCyc && (dwIdx / dwFrames == byGeneration);
        const EC_T_DWORD dwEntry = (dwIdx % dwFrames < 2) ? 0 : 1;
        EXPECT_EQ(bAcyc || bNow, pM->ValidateEcatFrame(&oDesc) != nullptr) << "index " << dwIdx;
        for (EC_T_DWORD e = 0; e < 2; e++) {
            EXPECT_EQ(awRcvBefore[e] + ((!bAcyc && bNow && (e == dwEntry)) ? 1 : 0), oRig.Entry(e).wFramesMonitoringRcvCnt)
                << "index " << dwIdx << ", entry " << e;
        }
    }
    pM->FreeCyclicCmds();
    for (EC_T_DWORD dwIdx = 0; dwIdx < pM->m_byMinAcycCmdIdx; dwIdx++) {
        std::vector<EC_T_BYTE> a = oRig.CycReply(0);
        a[17] = (EC_T_BYTE)dwIdx;
        EC_T_LINK_FRAMEDESC oDesc = SplitRig::Desc(a);
        EXPECT_EQ(nullptr, pM->ValidateEcatFrame(&oDesc)) << "index " << dwIdx;
    }
}
