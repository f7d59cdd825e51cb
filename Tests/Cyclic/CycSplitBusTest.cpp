/*
 * Split frame processing of the cyclic frames against the simulated segment,
 * through the ICSS driver on the emulated PRU-ICSS, in lockstep. The embedded
 * ENI's cyclic frame is split in two (AL-status read and LWR, then the LRD),
 * so that its one entry completes only with the second frame; or the LRD
 * goes to a second cyclic entry of its own.
 */
#include "CyclicMasterOnBus.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcFrameStore.h"

namespace {

/* the embedded ENI with the LRD in a second cyclic entry (task 2) */
const std::string* TwoEntryEni()
{
    static const std::string oDoc = EmbeddedEniWithLrdInSecondEntry();
    return &oDoc;
}

struct SplitOnBus : public CyclicMasterOnBus
{
    EcCycFrameDesc                oLrdFrame{};
    EcCycFrameDesc*               apFrames[2] = {};
    EcCycFrameDesc**              apCfgFrames = nullptr;
    EC_T_CYC_SWAP_INFO            oSwap{};
    EC_T_CYC_COPY_INFO            oCopy{};
    std::vector<EC_T_DWORD>       aCallbacks; /* task ids the cyclic-frames-received callback got */
    const EcCycCmdConfigDesc*     pAlRead = nullptr;
    const EcCycCmdConfigDesc*     pLrd    = nullptr;

    static EC_T_VOID OnCycFrames(EC_T_DWORD dwTaskId, EC_T_VOID* pvContext)
    {
        static_cast<SplitOnBus*>(pvContext)->aCallbacks.push_back(dwTaskId);
    }

    explicit SplitOnBus(bool bTwoEntries = false) : CyclicMasterOnBus({bTwoEntries ? TwoEntryEni() : nullptr})
    {
        /* a master with split processing on the opened device */
        EC_T_MEMORY_LOGGER oFfLog = {0, 0};
        EC_T_INTFEATUREFIELD_DESC* pFeatures = CZentrel::CreateFeatureField(0, &oFfLog);
        pFeatures->bSplittedFrameProcessing        = EC_TRUE;
        pFeatures->oCycFrameRxCallbackDesc.pCallbackContext = this;
        pFeatures->oCycFrameRxCallbackDesc.pfnCallback      = &SplitOnBus::OnCycFrames;
        ETHERNET_ADDRESS oMacSrc = pMaster->m_oMacSrc;
        std::unique_ptr<CZentrel> pSplit(new CZentrel(pDevice.get(), &oCfg.m_oEniMaster, nullptr,
                                                      &NotificationSink::Callback, 0, &oParms, 0x0300010C));
        EXPECT_EQ(EC_E_NOERROR, pSplit->InitInstance(pFeatures, &oCfg));
        CZentrel::FreeFeatureField(pFeatures, &oFfLog);
        pSplit->m_oMacSrc = oMacSrc;
        pDevice->SetMaster(pSplit.get());
        pMaster = std::move(pSplit);

        /* the LRD moves into a frame of its own */
        EC_T_CYCLIC_ENTRY_CFG_DESC* pEntryCfg = oCfg.m_apoCfgCyclic[0];
        EcCycFrameDesc* pFrame = pEntryCfg->apCyclicFrameDesc[0];
        EXPECT_EQ(1u, pEntryCfg->dwNumCyclicFrames);
        EXPECT_EQ(bTwoEntries ? 2 : 3, pFrame->wCmdCnt);
        if (!bTwoEntries) {
            oLrdFrame.apCycCmd[0] = pFrame->apCycCmd[2];
            oLrdFrame.wCmdCnt     = 1;
            pFrame->wCmdCnt       = 2;
            apFrames[0] = pFrame;
            apFrames[1] = &oLrdFrame;
            apCfgFrames = pEntryCfg->apCyclicFrameDesc;
            pEntryCfg->apCyclicFrameDesc = apFrames;
            pEntryCfg->dwNumCyclicFrames = 2;
        }

        EXPECT_EQ(EC_E_NOERROR, SetUpCyclic());

        CYCLIC_ENTRY_MGMT_DESC& e = Entry();
        EXPECT_EQ(bTwoEntries ? 2u : 1u, pMaster->m_dwNumCycConfigEntries);
        EXPECT_EQ(bTwoEntries ? 1 : 2, e.wNumFrames);
        pAlRead = e.apEcAllCycCmdConfigDesc[0];
        EXPECT_TRUE(pAlRead->bReadAlStatus);
        if (!bTwoEntries) {
            pLrd = e.apEcAllCycCmdConfigDesc[2];
            EXPECT_EQ(EC_CMD_TYPE_LRD, EcCmdHdrGetCmd(&pLrd->EcCmdHeader));
            /* the AL-status word (first frame) swapped, the LRD's inputs (second frame) copied to spare outputs */
            oSwap = {EC_TRUE, (EC_T_WORD)(pAlRead->dwInOffset * 8), 16};
            oCopy = {(EC_T_WORD)(pLrd->dwInOffset * 8), (EC_T_WORD)(C_dwSpareOut * 8), 16, 0, 0};
            e.pSwapInfo       = &oSwap;
            e.wNumOfSwapInfos = 1;
            e.pCopyInfo       = &oCopy;
            e.wNumOfCopyInfos = 1;
        }

        /* the ENI's own init commands bring every slave of the mirrored segment to SAFEOP */
        Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    }
    ~SplitOnBus()
    {
        /* the swap and copy entries are the rig's, not the master's */
        Entry().wNumOfSwapInfos = 0;
        Entry().pSwapInfo       = nullptr;
        Entry().wNumOfCopyInfos = 0;
        Entry().pCopyInfo       = nullptr;
        if (apCfgFrames != nullptr) {
            EC_T_CYCLIC_ENTRY_CFG_DESC* pEntryCfg = oCfg.m_apoCfgCyclic[0];
            pEntryCfg->apCyclicFrameDesc = apCfgFrames;
            pEntryCfg->dwNumCyclicFrames = 1;
            apFrames[0]->wCmdCnt         = 3;
        }
    }
    CEcFrameStore*          Store() { return pMaster->m_apPendingCycRxFrames[0]; }
    EC_T_BYTE*              AlStatusIn() { return Image(0) + pAlRead->dwInOffset; }
    EC_T_BYTE*              CopyOut() { return Image(1) + C_dwSpareOut; }

    /* one bus cycle: both frames sent without error, the link polled as the job asks */
    EC_T_VOID Cycle(EC_T_DWORD dwCycEntryIdx) { EXPECT_EQ(2u, CycFrames(dwCycEntryIdx)); }
    std::vector<EC_T_BYTE> Bytes(const EC_T_BYTE* p) const { return {p[0], p[1]}; }

    static const EC_T_DWORD C_dwSpareOut = 64; /* no datagram sends these output bytes */
};

const EC_T_DWORD C_dwStoreCyclic = 0xFFFFFFFE;
const EC_T_DWORD C_dwAllEntries  = 0xFFFFFFFF;

} // namespace

/* Stored by a job that processes acyclic frames only, the entry's two
 * frames are processed by its own job: after the first nothing is swapped
 * nor copied, after the second the AL-status word is swapped once and the
 * LRD's inputs are copied. */
TEST(CycSplitBus, SwapAndCopyRunOnceAfterTheSecondFrame)
{
    SplitOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    memset(oBus.CopyOut(), 0xEE, 2);
    oBus.Cycle(C_dwStoreCyclic);
    EXPECT_EQ(0, oBus.Entry().wFramesMonitoringProcCnt) << "both frames stored";
    ASSERT_FALSE(oBus.Store()->IsEmpty());
    EXPECT_EQ(std::vector<EC_T_DWORD>{oBus.Entry().dwTaskId}, oBus.aCallbacks) << "once, when the second frame arrived";

    EC_STORED_FRAME_DESC oStored;
    ASSERT_TRUE(oBus.Store()->TakeOldest(&oStored));
    EXPECT_EQ(EC_E_NOERROR, oBus.pMaster->ProcessCycFrame(oStored.pbyFrame, oStored.dwSize));
    oBus.Store()->Release(&oStored);
    EXPECT_EQ(oBus.Bytes(oBus.AlStatusIn()), (std::vector<EC_T_BYTE>{0x04, 0x00})) << "SAFEOP, not yet swapped";
    EXPECT_EQ(oBus.Bytes(oBus.CopyOut()), (std::vector<EC_T_BYTE>{0xEE, 0xEE})) << "not yet copied";

    EXPECT_EQ(EC_E_NOERROR, oBus.pMaster->ProcessStoredCycFrames(0));
    EXPECT_TRUE(oBus.Store()->IsEmpty());
    EXPECT_EQ(oBus.Bytes(oBus.AlStatusIn()), (std::vector<EC_T_BYTE>{0x00, 0x04})) << "swapped once";
    EXPECT_EQ(oBus.Bytes(oBus.CopyOut()), oBus.Bytes(oBus.Image(0) + oBus.pLrd->dwInOffset));
    EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0));
    EXPECT_EQ(oBus.pLrd->wLastWkc, oBus.pLrd->wConfiguredWkc);

    /* the next cycle the same, through the job's own processing of all entries */
    oBus.Cycle(C_dwStoreCyclic);
    EXPECT_EQ(EC_E_NOERROR, oBus.pMaster->ProcessStoredCycFrames(C_dwAllEntries));
    EXPECT_EQ(oBus.Bytes(oBus.AlStatusIn()), (std::vector<EC_T_BYTE>{0x00, 0x04}));
    EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(C_dwAllEntries));
    EXPECT_EQ(2u, oBus.aCallbacks.size());
}

/* Polled for its own entry, the frames are processed as they arrive: the
 * entry completes once, the callback is called once, nothing is stored. */
TEST(CycSplitBus, FramesOfTheAwaitedEntryAreProcessedOnReceive)
{
    SplitOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    for (EC_T_DWORD dwArg : {(EC_T_DWORD)0, C_dwAllEntries}) {
        oBus.aCallbacks.clear();
        oBus.Cycle(dwArg);
        EXPECT_TRUE(oBus.Store()->IsEmpty()) << dwArg;
        EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0)) << dwArg;
        EXPECT_EQ(oBus.Bytes(oBus.AlStatusIn()), (std::vector<EC_T_BYTE>{0x00, 0x04})) << "swapped once, " << dwArg;
        EXPECT_EQ(std::vector<EC_T_DWORD>{oBus.Entry().dwTaskId}, oBus.aCallbacks) << dwArg;
    }
}

/* A second copy of the entry's first frame while the first is stored: the
 * stored frames are of an older arrival and are thrown away, reported once. */
TEST(CycSplitBus, SecondCopyOfTheFirstFrameThrowsTheStoredFramesAway)
{
    SplitOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.Cycle(C_dwStoreCyclic);
    ASSERT_GE(oBus.pTap->m_aReceived.size(), 2u);
    std::vector<uint8_t> aFirst = oBus.pTap->m_aReceived[oBus.pTap->m_aReceived.size() - 2];
    EC_T_BYTE byFirstIdx = aFirst[17];
    EXPECT_EQ(byFirstIdx % oBus.pMaster->m_wAllCycEntriesNumFrames, oBus.Entry().byFrameIdxFirst);
    size_t nErrors = oBus.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR);

    oBus.pTap->Inject(aFirst);
    oBus.oEmu.Step();
    oBus.pDevice->HandleLinkPolling(C_dwStoreCyclic);
    ASSERT_EQ(nErrors + 1, oBus.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR));
    const auto* pErr = (const EC_T_ERROR_NOTIFICATION_DESC*)oBus.oSink.Last(EC_NOTIFY_FRAME_RESPONSE_ERROR)->aPayload.data();
    EXPECT_EQ(eRspErr_UNEXPECTED, pErr->desc.FrameRspErrDesc.EErrorType);
    EXPECT_TRUE(pErr->desc.FrameRspErrDesc.bIsCyclicFrame);
    EXPECT_EQ(byFirstIdx, pErr->desc.FrameRspErrDesc.byEcCmdHeaderIdxAct);

    /* only the copy is left */
    EXPECT_EQ(EC_E_NOERROR, oBus.pMaster->ProcessStoredCycFrames(0));
    EXPECT_EQ(1, oBus.Entry().wFramesMonitoringProcCnt);
    EXPECT_FALSE(oBus.pMaster->AreCycFramesProcessed(0));
}

/* In interrupt mode every frame is stored, also those of the entry a job
 * polls for; the job processes them. */
TEST(CycSplitBus, InterruptModeStoresEveryFrame)
{
    SplitOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.pMaster->m_bProcessFramesOnReceive = EC_FALSE;
    oBus.Cycle(C_dwAllEntries);
    EXPECT_EQ(0, oBus.Entry().wFramesMonitoringProcCnt);
    EXPECT_EQ(2, oBus.Entry().wFramesMonitoringRcvCnt);
    EXPECT_EQ(1u, oBus.aCallbacks.size());
    EXPECT_EQ(EC_E_NOERROR, oBus.pMaster->ProcessStoredCycFrames(C_dwAllEntries));
    EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(C_dwAllEntries));
    EXPECT_EQ(oBus.pAlRead->wLastWkc, oBus.pSegment->SlaveCount());
}

/* The job of all entries polls until every entry's frames are in: the
 * first entry's completion must not leave the second one's frame in the
 * link, to be judged lost. */
TEST(CycSplitBus, PollingForAllEntriesGoesOnPastTheFirstCompleteEntry)
{
    SplitOnBus oBus(true);
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    EXPECT_EQ(2u, oBus.pMaster->m_aCyclicEntryMgmtDesc[1].dwTaskId);
    oBus.Cycle(C_dwAllEntries);
    EXPECT_EQ((std::vector<EC_T_DWORD>{oBus.Entry().dwTaskId, 2}), oBus.aCallbacks);
    EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(C_dwAllEntries));

    /* the first entry's job stops at its entry; the second entry's job takes the rest */
    oBus.aCallbacks.clear();
    oBus.Cycle(0);
    EXPECT_EQ(std::vector<EC_T_DWORD>{oBus.Entry().dwTaskId}, oBus.aCallbacks);
    EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0));
    oBus.pDevice->HandleLinkPolling(1);
    EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(C_dwAllEntries));
}
