/*
 * The cyclic path with nothing special configured skips its optional stages
 * behind one flag. Steady cycles on the bus take it and keep the dictionary's
 * counters right; an optional stage switched on at run time after such
 * cycles runs from the next cycle on, and the path turns plain again once it
 * is switched off.
 */
#include "CyclicMasterOnBus.h"

#include "EcError.h"
#include "EcFrameLoss.h"

#include <string.h>
#include <vector>

namespace {

/* the embedded ENI in OP, two plain cycles done */
struct PlainOnBus : public CyclicMasterOnBus
{
    PlainOnBus()
    {
        EXPECT_EQ(EC_E_NOERROR, SetUpCyclic());
        Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
        CycFrames();
        CycFrames();
        EXPECT_TRUE(pMaster->AreCycFramesProcessed(0xFFFFFFFF));
        EXPECT_TRUE(pMaster->IsCycPathPlain());
    }
    EC_T_DWORD ActiveCmds() const
    {
        EC_T_DWORD dwActive = 0;
        for (EC_T_WORD i = 0; i < Entry().wTotalNumCmds; i++) {
            dwActive += Entry().apEcAllCycCmdConfigDesc[i]->bActive ? 1 : 0;
        }
        return dwActive;
    }
};

struct LoggedFrame
{
    EC_T_DWORD dwFlags;
    EC_T_DWORD dwSize;
};

EC_T_VOID LogFrame(EC_T_VOID* pvContext, EC_T_DWORD dwFlags, EC_T_DWORD dwSize, EC_T_BYTE* pbyFrame)
{
    EC_UNREFPARM(pbyFrame);
    static_cast<std::vector<LoggedFrame>*>(pvContext)->push_back({dwFlags, dwSize});
}

const EC_T_DWORD C_dwEcatFrameFlag = 0x80000;

} // namespace

TEST(CycPlainPath, SteadyCyclesCountEachFrameAndDatagramInTheDictionary)
{
    PlainOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    ASSERT_NE(m.SDOGetCycFrameCrtPtr(), nullptr);
    const EC_T_DWORD dwTx = *m.SDOGetTXFrameCrtPtr(), dwRx = *m.SDOGetRXFrameCrtPtr();
    const EC_T_DWORD dwCyc = *m.SDOGetCycFrameCrtPtr(), dwDgrams = *m.SDOGetCycDgramCrtPtr();
    const size_t nSent = oBus.pTap->m_aSent.size();
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(oBus.CycFrames(), oBus.Entry().wNumFrames);
    }
    EXPECT_TRUE(m.IsCycPathPlain());
    const EC_T_DWORD dwFrames = 3u * oBus.Entry().wNumFrames;
    EXPECT_EQ(oBus.pTap->m_aSent.size() - nSent, dwFrames);
    EXPECT_EQ(*m.SDOGetTXFrameCrtPtr() - dwTx, dwFrames);
    EXPECT_EQ(*m.SDOGetRXFrameCrtPtr() - dwRx, dwFrames);
    EXPECT_EQ(*m.SDOGetCycFrameCrtPtr() - dwCyc, dwFrames);
    EXPECT_EQ(*m.SDOGetCycDgramCrtPtr() - dwDgrams, 3u * oBus.ActiveCmds());
    EXPECT_EQ(m.m_dwBytesPerCycleCnt, (EC_T_DWORD)oBus.pTap->m_aSent.back().size() * oBus.Entry().wNumFrames)
        << "the bytes of the last cycle";
}

TEST(CycPlainPath, FrameLoggerRegisteredAfterPlainCyclesSeesEveryCyclicFrameUntilRemoved)
{
    PlainOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    std::vector<LoggedFrame> aLogged;
    m.SetLogFrameCallBack(LogFrame, &aLogged);
    EXPECT_FALSE(m.IsCycPathPlain()) << "left at once";
    oBus.CycFrames();
    EXPECT_FALSE(m.IsCycPathPlain());
    const EC_T_WORD wFrames = oBus.Entry().wNumFrames;
    ASSERT_EQ(aLogged.size(), 2u * wFrames) << "each frame sent and received";
    for (EC_T_WORD f = 0; f < wFrames; f++) {
        EXPECT_EQ(aLogged[f].dwFlags & C_dwEcatFrameFlag, 0u) << "sent";
        EXPECT_EQ(aLogged[f].dwFlags & 0xFFFF, 8u) << "OP";
        EXPECT_NE(aLogged[wFrames + f].dwFlags & C_dwEcatFrameFlag, 0u) << "received";
        EXPECT_EQ(aLogged[wFrames + f].dwSize, aLogged[f].dwSize);
    }
    EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));

    m.SetLogFrameCallBack(EC_NULL, EC_NULL);
    oBus.CycFrames();
    EXPECT_TRUE(m.IsCycPathPlain()) << "plain again from the cycle after";
    EXPECT_EQ(aLogged.size(), 2u * wFrames);
}

/* the loss simulation set after plain cycles (one good, one lost frame) drops every second frame of its direction */
TEST(CycPlainPath, LossSimulationSetAfterPlainCyclesDropsFramesFromTheNextCycleOn)
{
    struct Row
    {
        const char* szName;
        bool        bSend;
    } aRows[] = {{"send", true}, {"receive", false}};
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.szName);
        PlainOnBus oBus;
        CZentrel& m = *oBus.pMaster;
        ASSERT_EQ(oBus.Entry().wNumFrames, 1);
        ASSERT_NE(m.m_pdwLostFrameCrt, nullptr);
        const EC_T_DWORD dwLost = *m.m_pdwLostFrameCrt;
        auto Loss = [&]() { return r.bSend ? oBus.pDevice->TxFrameLoss() : oBus.pDevice->RxFrameLoss(); };
        Loss()->SetFrameLossSimulation(0, 0, 1, 1);
        const size_t nSent = oBus.pTap->m_aSent.size();
        oBus.CycFrames();
        EXPECT_FALSE(m.IsCycPathPlain());
        EXPECT_FALSE(m.AreCycFramesProcessed(0xFFFFFFFF)) << "the first frame is lost";
        EXPECT_EQ(oBus.pTap->m_aSent.size() - nSent, r.bSend ? 0u : 1u) << "a frame lost on sending never reaches the wire";
        oBus.CycFrames();
        EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF)) << "the second passes";
        EXPECT_EQ(*m.m_pdwLostFrameCrt - dwLost, 1u) << "the first judged lost by the cycle after";
        EXPECT_EQ(Loss()->GetLostFrameCounter(), 1u);

        Loss()->SetFrameLossSimulation(0, 0, 0, 0);
        oBus.CycFrames();
        EXPECT_TRUE(m.IsCycPathPlain()) << "plain again once it is off";
        EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));
    }
}

TEST(CycPlainPath, ValueForcedAfterPlainCyclesGoesOutWithTheNextFrame)
{
    PlainOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    const EcCycCmdConfigDesc* pLwr = oBus.Cmd(EC_CMD_TYPE_LWR);
    ASSERT_NE(pLwr, nullptr);
    oBus.Image(1)[pLwr->dwOutOffset] = 0x00;
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ o;
    memset(&o, 0, sizeof(o));
    o.dwClientId  = 1;
    o.bOutput     = EC_TRUE;
    o.dwBitOffset = pLwr->dwOutOffset * 8;
    o.wBitLength  = 8;
    o.abyData[0]  = 0x5A;
    ASSERT_EQ(m.ManageForceData(&o), EC_E_NOERROR);
    oBus.CycFrames();
    /* the LWR's data follow its 10-byte header behind the Ethernet and EtherCAT headers */
    const std::vector<uint8_t>& aFrame = oBus.pTap->m_aSent.back();
    const size_t nAt = (size_t)pLwr->wCmdTypeOffset + 10;
    ASSERT_GT(aFrame.size(), nAt);
    EXPECT_EQ(aFrame[nAt], 0x5A);
}

namespace {

/* a provider that lends its own output buffer and counts its calls */
struct CountingProvider
{
    std::vector<EC_T_BYTE> aOut;
    int                    nRequests = 0;
    int                    nReleases = 0;
    static EC_T_VOID Request(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId, EC_T_PBYTE* ppbyPDData)
    {
        EC_UNREFPARM(dwTaskId);
        CountingProvider* p = static_cast<CountingProvider*>(pvContext);
        p->nRequests++;
        *ppbyPDData = p->aOut.data();
    }
    static EC_T_VOID Release(EC_T_PVOID pvContext, EC_T_DWORD dwTaskId)
    {
        EC_UNREFPARM(dwTaskId);
        static_cast<CountingProvider*>(pvContext)->nReleases++;
    }
};

} // namespace

TEST(CycPlainPath, ProviderRegisteredAfterPlainCyclesLendsTheOutputsOfTheNextCycle)
{
    PlainOnBus oBus;
    CZentrel& m = *oBus.pMaster;
    const EcCycCmdConfigDesc* pLwr = oBus.Cmd(EC_CMD_TYPE_LWR);
    ASSERT_NE(pLwr, nullptr);
    EC_T_MEMPROV_DESC oProv;
    m.GetPDMemProvider(&oProv);
    CountingProvider oCounting;
    oCounting.aOut.assign(oProv.dwPDOutDataLength, 0);
    oCounting.aOut[pLwr->dwOutOffset] = 0xC3;
    oProv.pvContext              = &oCounting;
    oProv.pfPDOutDataReadRequest = CountingProvider::Request;
    oProv.pfPDOutDataReadRelease = CountingProvider::Release;
    ASSERT_EQ(m.SetPDMemProvider(&oProv), EC_E_NOERROR);
    oBus.CycFrames();
    EXPECT_EQ(oCounting.nRequests, 1);
    EXPECT_EQ(oCounting.nReleases, 1);
    const std::vector<uint8_t>& aFrame = oBus.pTap->m_aSent.back();
    const size_t nAt = (size_t)pLwr->wCmdTypeOffset + 10;
    ASSERT_GT(aFrame.size(), nAt);
    EXPECT_EQ(aFrame[nAt], 0xC3) << "the provider's outputs went out";
}

/* A provider registered after plain cycles takes the inputs of the next cycle: one with callbacks is
 * asked once and given back once per cycle; one without callbacks is read anew (a publication since
 * the last cycle) and its buffer used as it stands, for the outputs as for the inputs. */
TEST(CycPlainPath, ProviderRegisteredAfterPlainCyclesServesTheNextCycleInEachDirection)
{
    struct Row
    {
        const char* szName;
        bool        bOutput;
        bool        bCallbacks;
    } aRows[] = {{"inputs, callbacks", false, true}, {"inputs, buffer only", false, false}, {"outputs, buffer only", true, false}};
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.szName);
        PlainOnBus oBus;
        CZentrel& m = *oBus.pMaster;
        const EcCycCmdConfigDesc* pCmd = r.bOutput ? oBus.Cmd(EC_CMD_TYPE_LWR) : oBus.Cmd(EC_CMD_TYPE_LRD);
        ASSERT_NE(pCmd, nullptr);
        ASSERT_TRUE(r.bOutput ? pCmd->bCopyOutputs : pCmd->bCopyInputs);
        EC_T_MEMPROV_DESC oProv;
        m.GetPDMemProvider(&oProv);
        CountingProvider oCounting;
        oCounting.aOut.assign(r.bOutput ? oProv.dwPDOutDataLength : oProv.dwPDInDataLength, 0xEE);
        oProv.pvContext = &oCounting;
        if (r.bOutput) {
            oProv.pbyPDOutData = oCounting.aOut.data();
        } else if (r.bCallbacks) {
            oProv.pfPDInDataWriteRequest = CountingProvider::Request;
            oProv.pfPDInDataWriteRelease = CountingProvider::Release;
        } else {
            oProv.pbyPDInData = oCounting.aOut.data();
        }
        ASSERT_EQ(m.SetPDMemProvider(&oProv), EC_E_NOERROR);
        oBus.CycFrames();
        EXPECT_TRUE(m.AreCycFramesProcessed(0xFFFFFFFF));
        EXPECT_EQ(oCounting.nRequests, r.bCallbacks ? 1 : 0);
        EXPECT_EQ(oCounting.nReleases, r.bCallbacks ? 1 : 0);
        /* the datagram's data follow its 10-byte header behind the Ethernet and EtherCAT headers */
        const std::vector<uint8_t>& aFrame = r.bOutput ? oBus.pTap->m_aSent.back() : oBus.pTap->m_aReceived.back();
        const size_t nAt = (size_t)pCmd->wCmdTypeOffset + 10;
        ASSERT_GE(aFrame.size(), nAt + pCmd->wDataLen);
        const EC_T_DWORD dwOffset = r.bOutput ? pCmd->dwOutOffset : pCmd->dwInOffset;
        EXPECT_EQ(0, memcmp(&aFrame[nAt], &oCounting.aOut[dwOffset], pCmd->wDataLen)) << "the provider's buffer was used";
    }
}

/* On the plain path a cyclic reply of the last cycle skips the link device's
 * separate checks; a reply that is not one is still checked and reported:
 * a stale copy, one from a foreign source, one cut short in its first datagram. */
TEST(CycPlainPath, ReplyThatIsNoCyclicFrameOfTheLastCycleIsStillCheckedAndReported)
{
    struct Case
    {
        const char*           szName;
        EC_T_FRAME_RSPERR_TYPE eErr; /* eRspErr_UNDEFINED: counted malformed, not notified */
        void (*fnMutate)(std::vector<uint8_t>&);
    };
    const Case aCases[] = {
        {"stale copy", eRspErr_UNEXPECTED, [](std::vector<uint8_t>&) {}},
        {"foreign source", eRspErr_FOREIGN_SRC_MAC, [](std::vector<uint8_t>& f) { f[11] ^= 0x5A; }},
        {"cut short", eRspErr_UNDEFINED, [](std::vector<uint8_t>& f) { f.resize(25); }},
    };
    for (const Case& c : aCases) {
        PlainOnBus oBus;
        CZentrel& m = *oBus.pMaster;
        std::vector<uint8_t> aReply = oBus.pTap->m_aReceived.back();
        oBus.CycFrames(); /* the copy is of the cycle before */
        c.fnMutate(aReply);
        const size_t nErrors              = oBus.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR);
        const EC_T_DWORD dwMalformed      = m.m_dwMalformedFrames;
        const EC_T_WORD wRcv = oBus.Entry().wFramesMonitoringRcvCnt, wProc = oBus.Entry().wFramesMonitoringProcCnt;

        oBus.pTap->Inject(aReply);
        oBus.oEmu.Step();
        EXPECT_EQ(EC_E_NOERROR, oBus.pDevice->HandleLinkPolling(0xFFFFFFFF)) << c.szName;
        EXPECT_TRUE(m.IsCycPathPlain()) << c.szName;
        EXPECT_EQ(wRcv, oBus.Entry().wFramesMonitoringRcvCnt) << c.szName;
        EXPECT_EQ(wProc, oBus.Entry().wFramesMonitoringProcCnt) << c.szName;
        if (c.eErr == eRspErr_UNDEFINED) {
            EXPECT_EQ(dwMalformed + 1, m.m_dwMalformedFrames) << c.szName;
            EXPECT_EQ(nErrors, oBus.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR)) << c.szName;
            continue;
        }
        ASSERT_EQ(nErrors + 1, oBus.oSink.Count(EC_NOTIFY_FRAME_RESPONSE_ERROR)) << c.szName;
        const auto* pErr = (const EC_T_ERROR_NOTIFICATION_DESC*)oBus.oSink.Last(EC_NOTIFY_FRAME_RESPONSE_ERROR)->aPayload.data();
        EXPECT_EQ(c.eErr, pErr->desc.FrameRspErrDesc.EErrorType) << c.szName;
    }
}
