/*
 * Property over small random networks: brought to SAFEOP and OP by their own
 * init commands, every cyclic datagram's working counter as the master keeps
 * it equals what the simulated segment returned, and equals the sum of the
 * configured slaves' increments (in OP, where every slave answers all its
 * datagrams; in SAFEOP for the datagrams that only read). In OP every
 * datagram and every master sync unit is marked valid.
 */
#include "CyclicMasterOnBus.h"
#include "RandomEni.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"

namespace {

const uint32_t kSeeds = 20;

/* the master on a segment that mirrors the random network, its cyclic commands set up */
struct RandomOnBus : public CyclicMasterOnBus
{
    explicit RandomOnBus(const std::string& oDoc)
        : CyclicMasterOnBus({&oDoc, eCycFrameLayout_STANDARD, nullptr, /* bAlReadExpectsAllSlaves */ true})
    {
        EXPECT_EQ(EC_E_NOERROR, SetUpCyclic());
    }
    /* one bus cycle, sent without error and every frame back */
    void CycFramesBack()
    {
        CycFrames();
        EXPECT_EQ(EC_E_NOERROR, dwSendResult);
        EXPECT_TRUE(pMaster->AreCycFramesProcessed(0xFFFFFFFF));
    }
};

/* the working counters of a frame as it came back, in datagram order */
std::vector<EC_T_WORD> ReturnedWkcs(const std::vector<uint8_t>& aFrame)
{
    std::vector<EC_T_WORD> aWkc;
    for (size_t nAt = 16; nAt + 12 <= aFrame.size();) {
        EC_T_WORD wLenWord = EcGetWord(&aFrame[nAt + 6]);
        size_t    nLen     = wLenWord & 0x7FF;
        if (nAt + 12 + nLen > aFrame.size()) {
            break;
        }
        aWkc.push_back(EcGetWord(&aFrame[nAt + 10 + nLen]));
        if ((wLenWord & 0x8000) == 0) {
            break;
        }
        nAt += 12 + nLen;
    }
    return aWkc;
}

bool Bit(const EC_T_BYTE* p, EC_T_DWORD n)
{
    return (p[n / 8] >> (n % 8)) & 1;
}

bool ReadsOnly(const EcCycCmdConfigDesc* pCmd)
{
    EC_T_BYTE byCmd = EcCmdHdrGetCmd(&pCmd->EcCmdHeader);
    return (byCmd == EC_CMD_TYPE_LRD) || (byCmd == EC_CMD_TYPE_BRD);
}

/* one cycle more, then every sent datagram against the segment's reply and the slaves' increments */
void CheckCycle(RandomOnBus& oBus, bool bOp)
{
    oBus.pTap->m_aReceived.clear();
    oBus.CycFramesBack();
    ASSERT_EQ(oBus.pTap->m_aReceived.size(), 1u) << "one frame per cycle";
    std::vector<EC_T_WORD> aReturned = ReturnedWkcs(oBus.pTap->m_aReceived.back());
    const EcCycFrameDesc* pFrame = oBus.pMaster->m_aCyclicEntryMgmtDesc[0].apEcCycFrameDesc[0];
    size_t nSent = 0;
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        const EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        if (!pCmd->bActive) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "datagram " << i << " cmd " << (int)EcCmdHdrGetCmd(&pCmd->EcCmdHeader)
                                          << (bOp ? " in OP" : " in SAFEOP"));
        ASSERT_LT(nSent, aReturned.size());
        EXPECT_EQ(pCmd->wLastWkc, aReturned[nSent++]) << "what the segment returned";
        if (bOp || ReadsOnly(pCmd)) {
            EXPECT_EQ(pCmd->wLastWkc, oBus.IncrementSum(pCmd)) << "the slaves' increments";
        }
        if (bOp && pCmd->bCheckWkc) {
            EXPECT_EQ(pCmd->wLastWkc, pCmd->wConfiguredWkc);
            EXPECT_FALSE(Bit(oBus.pMaster->m_pbyDiagnosisImage, pCmd->wWkcStateDiagOffs)) << "valid";
        }
    }
    EXPECT_EQ(nSent, aReturned.size());
    /* every datagram of a unit came back complete: the unit is valid */
    for (EC_T_WORD u = 0; bOp && (u < oBus.pMaster->m_wNumMsuMgmtDesc); u++) {
        const EC_T_MSU_INFO* pInfo = oBus.pMaster->m_aMsuMgmtDesc[u].pMsuInfo;
        for (EC_T_WORD wBit : {(EC_T_WORD)pInfo->wWkcStateDiagOffsIn, (EC_T_WORD)pInfo->wWkcStateDiagOffsOut}) {
            EXPECT_NE(wBit, 0xFFFF) << "unit " << u << ": every unit's range is some datagram's";
            if ((wBit != 0) && (wBit != 0xFFFF)) {
                EXPECT_FALSE(Bit(oBus.pMaster->m_pbyDiagnosisImage, wBit)) << "unit " << u << " bit " << wBit;
            }
        }
    }
}

} // namespace

TEST(CycProperty, WorkingCountersOfRandomNetworksMatchTheSegmentAndTheIncrements)
{
    for (uint32_t dwSeed = 1; dwSeed <= kSeeds; dwSeed++) {
        RandomEni oEni(dwSeed);
        SCOPED_TRACE(oEni.Describe());
        RandomOnBus oBus(oEni.Document());
        ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
        ASSERT_EQ(oBus.apSlaves.size(), oEni.Slaves().size());
        EXPECT_EQ(oBus.pMaster->m_wNumMsuMgmtDesc, oEni.NumUnits()) << "the ENI's master sync units";

        oBus.Transition({ECAT_INITCMD_I_P}, 2);
        oBus.Transition({ECAT_INITCMD_P_S}, 4);
        oBus.CycFramesBack();
        CheckCycle(oBus, false);
        /* an LRW comes back short in SAFEOP, where no slave takes outputs: that one is reported */
        size_t nWkcErrors = oBus.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR);
        oBus.Transition({ECAT_INITCMD_S_O}, 8);
        oBus.CycFramesBack();
        CheckCycle(oBus, true);
        EXPECT_EQ(oBus.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR), nWkcErrors) << "none in OP";
        if (HasFatalFailure()) {
            return;
        }
    }
}
