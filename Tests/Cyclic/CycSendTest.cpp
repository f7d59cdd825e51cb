/*
 * Sending the cyclic frames on the bus: which datagrams go out while the
 * master changes state, the frame indices over the cycle generations, an
 * entry with nothing to send, the loss report of the previous cycle and a
 * link outage.
 */
#include "CyclicMasterOnBus.h"

#include "EcError.h"
#include "EcNotification.h"
#include "EcSdoServ.h"
#include "MasterENI.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

/* the commands of a frame on the wire, in order */
std::vector<EC_T_BYTE> Commands(const std::vector<uint8_t>& aFrame)
{
    std::vector<EC_T_BYTE> a;
    for (size_t n = EC_FRAME_HDR_LEN_RAW; n + 12 <= aFrame.size();) {
        EC_T_WORD wLenWord = EcGetWord(&aFrame[n + 6]);
        a.push_back(aFrame[n]);
        if ((wLenWord & 0x8000) == 0) {
            break;
        }
        n += 12 + (wLenWord & 0x07FF);
    }
    return a;
}

bool Sends(const std::vector<std::vector<uint8_t>>& aFrames, EC_T_BYTE byCmd)
{
    for (const auto& f : aFrames) {
        for (EC_T_BYTE by : Commands(f)) {
            if (by == byCmd) return true;
        }
    }
    return false;
}

bool DiagBit(const EC_T_BYTE* p, EC_T_DWORD n) { return (p[n / 8] >> (n % 8)) & 1; }

size_t CyclicResponseErrors(const NotificationSink& oSink, EC_T_FRAME_RSPERR_TYPE eType)
{
    size_t n = 0;
    for (const auto& r : oSink.m_aRecords) {
        const auto* p = (const EC_T_ERROR_NOTIFICATION_DESC*)r.aPayload.data();
        n += (r.dwCode == EC_NOTIFY_FRAME_RESPONSE_ERROR) && p->desc.FrameRspErrDesc.bIsCyclicFrame &&
             (p->desc.FrameRspErrDesc.EErrorType == eType);
    }
    return n;
}

} // namespace

/* The datagrams follow the requested state, except that going down the
 * higher state's datagrams stay until the master has left it; with
 * bAdjustCycFramesAfterslavesStateChange they follow the current state. */
TEST(CycSend, DatagramsFollowTheRequestedStateButStayUntilAHigherStateIsLeft)
{
    struct Case
    {
        const char* szName;
        bool        bAfterSlaves;
        EC_T_WORD   wReq, wCur;
        EC_T_WORD   wSwitchedFor;
    };
    const Case aCases[] = {
        {"going up: the requested state", false, 8, 4, 8},
        {"going down: still the current state", false, 4, 8, 8},
        {"current state unknown: the requested state", false, 4, DEVICE_STATE_UNKNOWN, 4},
        {"steady", false, 4, 4, 4},
        {"after the slaves, going up: the current state", true, 8, 4, 4},
        {"after the slaves, going down: the current state", true, 4, 8, 8},
    };
    /* the outputs written in OP only, so that the state switched for shows on the wire */
    auto fnOutputsInOpOnly = [](CyclicMasterOnBus& oBus) {
        const_cast<EcCycCmdConfigDesc*>(oBus.Cmd(EC_CMD_TYPE_LWR))->wConfOpStatesMask = 8;
    };
    for (const Case& c : aCases) {
        CyclicMasterOnBus oBus;
        ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
        fnOutputsInOpOnly(oBus);
        oBus.pMaster->m_FeatureField.bAdjustCycFramesAfterslavesStateChange = c.bAfterSlaves ? EC_TRUE : EC_FALSE;
        oBus.pMaster->m_wReqMasterDeviceState = c.wReq;
        oBus.pMaster->m_wCurMasterDeviceState = c.wCur;
        oBus.pTap->m_aSent.clear();
        oBus.CycFrames();
        EXPECT_EQ(c.wSwitchedFor, oBus.pMaster->m_wCycFramesDeviceState) << c.szName;
        EXPECT_EQ(c.wSwitchedFor == 8, Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_LWR)) << "outputs only in OP: " << c.szName;
        EXPECT_TRUE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_LRD)) << c.szName;
    }
    /* the master reports SAFEOP: the OP datagrams go */
    CyclicMasterOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
    fnOutputsInOpOnly(oBus);
    oBus.pMaster->m_wReqMasterDeviceState = 4;
    oBus.pMaster->m_wCurMasterDeviceState = 8;
    oBus.CycFrames();
    oBus.pMaster->m_wCurMasterDeviceState = 4;
    oBus.pTap->m_aSent.clear();
    oBus.CycFrames();
    EXPECT_FALSE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_LWR));
}

/* The frame is kept from cycle to cycle: every cycle carries that cycle's outputs with its working
 * counters cleared, a switch of state takes datagrams out and puts them back, and the AL-status read
 * goes out as configured again after a cycle that latched the receive times. */
TEST(CycSend, AKeptFrameCarriesEachCyclesOutputsAndFollowsEverySwitch)
{
    for (EC_T_CYCFRAME_LAYOUT eLayout : {eCycFrameLayout_STANDARD, eCycFrameLayout_DYNAMIC}) {
        SCOPED_TRACE((int)eLayout);
        CyclicBusOptions oOptions;
        oOptions.eLayout = eLayout;
        CyclicMasterOnBus oBus(oOptions);
        ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
        EcCycCmdConfigDesc* pLwr = const_cast<EcCycCmdConfigDesc*>(oBus.Cmd(EC_CMD_TYPE_LWR));
        ASSERT_NE(nullptr, pLwr);
        pLwr->wConfOpStatesMask = 8;
        oBus.pMaster->m_wReqMasterDeviceState = oBus.pMaster->m_wCurMasterDeviceState = 8;
        EC_T_BYTE* pbyOut = oBus.Image(1);
        /* the frame on the wire with the LWR, and where its data lie */
        auto fnLwrData = [&](size_t* pnAt) {
            for (const auto& f : oBus.pTap->m_aSent) {
                for (size_t n = EC_FRAME_HDR_LEN_RAW; n + 12 <= f.size();) {
                    EC_T_WORD wLenWord = EcGetWord(&f[n + 6]);
                    if (f[n] == EC_CMD_TYPE_LWR) {
                        *pnAt = n;
                        return f;
                    }
                    if ((wLenWord & 0x8000) == 0) {
                        break;
                    }
                    n += 12 + (wLenWord & 0x07FF);
                }
            }
            return std::vector<uint8_t>();
        };
        for (EC_T_BYTE byCycle = 1; byCycle <= 3; byCycle++) {
            memset(pbyOut + pLwr->dwOutOffset, byCycle * 0x11, pLwr->wDataLen);
            oBus.pTap->m_aSent.clear();
            oBus.CycFrames();
            size_t nAt = 0;
            std::vector<uint8_t> aFrame = fnLwrData(&nAt);
            ASSERT_FALSE(aFrame.empty()) << "cycle " << (int)byCycle;
            EXPECT_EQ(std::vector<uint8_t>(pLwr->wDataLen, (uint8_t)(byCycle * 0x11)),
                      std::vector<uint8_t>(&aFrame[nAt + 10], &aFrame[nAt + 10 + pLwr->wDataLen]));
            EXPECT_EQ(0, EcGetWord(&aFrame[nAt + 10 + pLwr->wDataLen])) << "the working counter leaves cleared";
        }
        /* SAFEOP: the LWR is taken out, the rest still goes */
        oBus.pMaster->m_wReqMasterDeviceState = oBus.pMaster->m_wCurMasterDeviceState = 4;
        oBus.pTap->m_aSent.clear();
        oBus.CycFrames();
        EXPECT_FALSE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_LWR));
        EXPECT_TRUE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_LRD));
        /* OP again: back with this cycle's outputs */
        oBus.pMaster->m_wReqMasterDeviceState = oBus.pMaster->m_wCurMasterDeviceState = 8;
        memset(pbyOut + pLwr->dwOutOffset, 0x5A, pLwr->wDataLen);
        oBus.pTap->m_aSent.clear();
        oBus.CycFrames();
        size_t nAt = 0;
        std::vector<uint8_t> aFrame = fnLwrData(&nAt);
        ASSERT_FALSE(aFrame.empty());
        EXPECT_EQ(0x5A, aFrame[nAt + 10]);
        /* a cycle that latches the receive times, then the AL-status read as configured */
        ASSERT_NE(nullptr, oBus.Cmd(EC_CMD_TYPE_BRD));
        oBus.pMaster->m_bLatchReceiveTimesRequest = EC_TRUE;
        oBus.pTap->m_aSent.clear();
        oBus.CycFrames();
        EXPECT_TRUE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_BWR));
        oBus.pMaster->m_bLatchReceiveTimesRequest = EC_FALSE;
        oBus.pTap->m_aSent.clear();
        oBus.CycFrames();
        EXPECT_FALSE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_BWR));
        EXPECT_TRUE(Sends(oBus.pTap->m_aSent, EC_CMD_TYPE_BRD));
    }
}

/* With 110 generations of two frames the first datagram's index runs
 * 0/1, 2/3 ... 218/219 and starts again at 0/1. */
TEST(CycSend, FrameIndicesRunThroughTheGenerations)
{
    std::string oDoc((const char*)MasterENI_xml_data, MasterENI_xml_data_size);
    size_t nAt = oDoc.rfind("<Cmd>", oDoc.find("<Comment><![CDATA[cyclic inputs]]>"));
    ASSERT_NE(std::string::npos, nAt);
    oDoc.insert(nAt, "</Frame><Frame>");
    CyclicBusOptions oOptions;
    oOptions.pEniDoc = &oDoc;
    CyclicMasterOnBus oBus(oOptions);
    oBus.pMaster->m_byMinAcycCmdIdx = 223; /* (223 - 3) / 2 frames = 110 generations */
    ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
    ASSERT_EQ(110, oBus.pMaster->m_byMaxCycleIdx);
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    oBus.pTap->m_aSent.clear();
    for (int n = 0; n < 111; n++) {
        EXPECT_EQ(2u, oBus.CycFrames()) << n;
        EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF)) << "both replies accepted, cycle " << n;
    }
    ASSERT_EQ(222u, oBus.pTap->m_aSent.size());
    /* the first send of the master's life is generation 1 */
    for (size_t n = 0; n < 222; n++) {
        size_t nGeneration = (n / 2 + 1) % 110;
        EXPECT_EQ(nGeneration * 2 + n % 2, oBus.pTap->m_aSent[n][EC_FRAME_HDR_LEN_RAW + 1]) << "frame " << n;
    }
}

/* An entry with no datagram for the state sends nothing, and the next cycle
 * finds nothing missing. */
TEST(CycSend, AnEntryWithNothingToSendSendsNoFrameAndMissesNothing)
{
    CyclicMasterOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
    for (EC_T_WORD i = 0; i < oBus.Entry().wTotalNumCmds; i++) {
        oBus.Entry().apEcAllCycCmdConfigDesc[i]->wConfOpStatesMask = 8;
    }
    oBus.pMaster->m_wReqMasterDeviceState = 4;
    oBus.pMaster->m_wCurMasterDeviceState = 4;
    oBus.pTap->m_aSent.clear();
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(0u, oBus.CycFrames()) << n;
        EXPECT_EQ(0, oBus.Entry().wFramesMonitoringSndCnt) << n;
        EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF)) << n;
    }
    EXPECT_TRUE(oBus.pTap->m_aSent.empty());
    EXPECT_EQ(0u, CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE));
    EXPECT_EQ(0u, oBus.pMaster->m_pSDOService->m_oBusDiagnosis.dwLostFrames);
}

/* A reply that never came is reported by the entry's next send, once, and
 * counted as one lost frame. */
TEST(CycSend, APreviousCyclesLostFrameIsReportedByTheNextSend)
{
    CyclicMasterOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    oBus.CycFrames();
    oBus.DropReplies(1);
    oBus.CycFrames();
    EXPECT_EQ(0u, CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE)) << "judged by the next send";
    EC_T_DWORD dwSent = 0;
    EXPECT_EQ(EC_E_NOERROR, oBus.pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent));
    EXPECT_EQ(1u, CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE));
    EXPECT_EQ(1u, oBus.pMaster->m_pSDOService->m_oBusDiagnosis.dwLostFrames);
    oBus.oEmu.Step();
    oBus.pDevice->HandleLinkPolling(0xFFFFFFFF);
    oBus.CycFrames();
    EXPECT_EQ(1u, CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE)) << "the reply came again";
}

/* A link outage of several cycles: the inputs must not go on looking valid. Whether the link
 * device learns that the link is lost (nothing can be sent) or the frames simply never come
 * back (a driver that drops them unnoticed), the datagrams' diagnosis bits turn invalid, the
 * missing responses are reported and the AL-status WKC is no longer the last good one; with
 * the link back, all is valid again. */
TEST(CycSend, LinkOutageShowsInTheDiagnosisBitsAndIsReported)
{
    for (bool bDeviceNotices : {true, false}) {
        SCOPED_TRACE(bDeviceNotices ? "the link device learns the link state" : "only the driver learns the link state");
        CyclicMasterOnBus oBus;
        ASSERT_EQ(EC_E_NOERROR, oBus.SetUpCyclic());
        oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
        const CYCLIC_ENTRY_MGMT_DESC& e = oBus.Entry();
        /* one bus cycle as the jobs and the master timer run it */
        auto fnCycle = [&oBus, bDeviceNotices] {
            if (bDeviceNotices) {
                oBus.pDevice->RefreshLinkStatus();
            }
            oBus.CycFrames();
            oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF);
        };
        auto fnValid = [&oBus, &e](bool bValid) {
            int nChecked = 0;
            for (EC_T_WORD i = 0; i < e.wTotalNumCmds; i++) {
                const EcCycCmdConfigDesc* pCmd = e.apEcAllCycCmdConfigDesc[i];
                if (pCmd->bActive && pCmd->bCheckWkc) {
                    nChecked++;
                    EXPECT_EQ(bValid, !DiagBit(oBus.pMaster->m_pbyDiagnosisImage, pCmd->wWkcStateDiagOffs)) << "datagram " << i;
                }
            }
            EXPECT_GE(nChecked, 2);
        };
        for (int n = 0; n < 3; n++) {
            fnCycle();
        }
        fnValid(true);
        ASSERT_EQ(oBus.pMaster->m_wALStatusWkc, oBus.pSegment->SlaveCount());
        ASSERT_EQ(0u, CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE));

        oBus.pTap->m_bLinkUp = false;
        for (int n = 0; n < 10; n++) {
            fnCycle();
            fnValid(false);
            EXPECT_GE(CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE), (size_t)n) << "outage cycle " << n;
        }
        /* unasked, the driver refuses every frame while the link is down */
        EXPECT_EQ(oBus.dwSendResult, bDeviceNotices ? EC_E_LINK_DISCONNECTED : EC_E_SENDFAILED);
        EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, 0) << "the AL status is no longer known";

        oBus.pTap->m_bLinkUp = true;
        fnCycle();
        size_t nReported = CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE);
        fnCycle();
        fnValid(true);
        EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, oBus.pSegment->SlaveCount());
        EXPECT_EQ(nReported, CyclicResponseErrors(oBus.oSink, eRspErr_NO_RESPONSE)) << "nothing missing with the link back";
    }
}
