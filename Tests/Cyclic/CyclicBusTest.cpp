/*
 * The embedded ENI's cyclic frames against the simulated segment, through
 * the ICSS driver on the emulated PRU-ICSS, in lockstep: the slaves are put
 * into SAFEOP and OP by the ENI's own init commands sent straight to the
 * segment, the master exchanges its cyclic frames every cycle.
 */
#include "CyclicMasterOnBus.h"

#include "EcCycCmdConfig.h"
#include "EcError.h"

#include <string>

namespace {

/* the embedded ENI's cyclic commands set up on its mirrored segment */
struct CyclicOnBus : public CyclicMasterOnBus
{
    CyclicOnBus() { EXPECT_EQ(EC_E_NOERROR, SetUpCyclic()); }
};

bool Bit(const EC_T_BYTE* p, EC_T_DWORD n) { return (p[n / 8] >> (n % 8)) & 1; }

} // namespace

TEST(CyclicBus, WorkingCountersFollowTheSlavesStatesAndTheIncrements)
{
    CyclicOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    const CYCLIC_ENTRY_MGMT_DESC& e = oBus.pMaster->m_aCyclicEntryMgmtDesc[0];
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(oBus.CycFrames(), e.wNumFrames);
        EXPECT_TRUE(oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF));
    }
    EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, oBus.pSegment->SlaveCount());
    EXPECT_EQ(oBus.pMaster->m_wAlStatusReg, 4) << "SAFEOP from the cyclic read";
    EXPECT_EQ(oBus.Cmd(EC_CMD_TYPE_LRD)->wLastWkc, oBus.Cmd(EC_CMD_TYPE_LRD)->wConfiguredWkc);

    oBus.Transition({ECAT_INITCMD_S_O}, 8);
    oBus.CycFrames();
    oBus.CycFrames();
    EXPECT_EQ(oBus.pMaster->m_wAlStatusReg, 8);
    for (EC_T_WORD i = 0; i < e.wTotalNumCmds; i++) {
        const EcCycCmdConfigDesc* pCmd = e.apEcAllCycCmdConfigDesc[i];
        if (!pCmd->bActive) {
            continue;
        }
        EXPECT_EQ(pCmd->wLastWkc, pCmd->wConfiguredWkc) << "datagram " << i;
        EXPECT_EQ(oBus.IncrementSum(pCmd), pCmd->wConfiguredWkc) << "the slaves' increments add up to the configured WKC, datagram " << i;
        EXPECT_FALSE(Bit(oBus.pMaster->m_pbyDiagnosisImage, pCmd->wWkcStateDiagOffs)) << "valid, datagram " << i;
    }
}

TEST(CyclicBus, OutputsArriveAndInputsComeBackBitExact)
{
    CyclicOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
    const EcCycCmdConfigDesc* pLwr = oBus.Cmd(EC_CMD_TYPE_LWR);
    const EcCycCmdConfigDesc* pLrd = oBus.Cmd(EC_CMD_TYPE_LRD);
    ASSERT_NE(pLwr, nullptr);
    ASSERT_NE(pLrd, nullptr);
    EC_T_BYTE* pbyOut = oBus.Image(1);
    EC_T_BYTE* pbyIn  = oBus.Image(0);
    for (EC_T_WORD i = 0; i < pLwr->wDataLen; i++) {
        pbyOut[pLwr->dwOutOffset + i] = (EC_T_BYTE)(0xA5 ^ (i * 0x3B));
    }
    /* the input slaves' inputs as their application would set them */
    for (const SlaveFmmu& f : oBus.aFmmus) {
        if (f.byType & 1) {
            oBus.pSegment->Slave(f.nSlave).WriteMemory(f.wPhysStart, {(EC_T_BYTE)(0x5A + f.nSlave)});
        }
    }
    oBus.CycFrames();
    oBus.CycFrames();
    int nChecked = 0;
    /* the LWR left with the image's bytes and all three output slaves took it */
    const std::vector<uint8_t>& aSent = oBus.pTap->m_aSent.back();
    const std::vector<uint8_t>& aRecv = oBus.pTap->m_aReceived.back();
    size_t nAt = 16;
    while ((nAt + 12 <= aSent.size()) && (aSent[nAt] != EC_CMD_TYPE_LWR)) {
        nAt += 12 + (EcGetWord(&aSent[nAt + 6]) & 0x7FF);
    }
    ASSERT_LT(nAt + 12 + pLwr->wDataLen, aSent.size());
    EXPECT_TRUE(std::equal(pbyOut + pLwr->dwOutOffset, pbyOut + pLwr->dwOutOffset + pLwr->wDataLen, &aSent[nAt + 10]));
    EXPECT_EQ(EcGetWord(&aRecv[nAt + 10 + pLwr->wDataLen]), pLwr->wConfiguredWkc);
    for (const SlaveFmmu& f : oBus.aFmmus) {
        const EcCycCmdConfigDesc* pCmd = (f.byType & 2) ? pLwr : pLrd;
        const EC_T_BYTE* pbyImage = (f.byType & 2) ? pbyOut + pLwr->dwOutOffset : pbyIn + pLrd->dwInOffset;
        EC_T_DWORD dwCmdAddr = EcCmdHdrGetAddr(&pCmd->EcCmdHeader);
        EC_T_DWORD dwFirst = (f.dwLogStart - dwCmdAddr) * 8 + f.byLogStartBit;
        EC_T_DWORD dwLast  = (f.dwLogStart + f.wLen - 1 - dwCmdAddr) * 8 + f.byLogEndBit;
        std::vector<uint8_t> aMem = oBus.pSegment->Slave(f.nSlave).ReadMemory(f.wPhysStart, f.wLen);
        for (EC_T_DWORD b = dwFirst; b <= dwLast; b++, nChecked++) {
            EC_T_DWORD dwPhysBit = f.byPhysStartBit + (b - dwFirst);
            EXPECT_EQ(Bit(pbyImage, b), Bit(aMem.data(), dwPhysBit)) << "slave " << f.nSlave << " image bit " << b;
        }
    }
    EXPECT_GE(nChecked, 40);
}

TEST(CyclicBus, LostReplyIsReportedAndMarkedInvalid)
{
    CyclicOnBus oBus;
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    oBus.CycFrames();
    const EcCycCmdConfigDesc* pLrd = oBus.Cmd(EC_CMD_TYPE_LRD);
    EXPECT_FALSE(Bit(oBus.pMaster->m_pbyDiagnosisImage, pLrd->wWkcStateDiagOffs));
    oBus.pTap->m_bLinkUp = false;
    EC_T_DWORD dwSent = 0;
    oBus.pMaster->SendCycFramesByTaskId(0xFFFFFFFF, EC_FALSE, &dwSent);
    oBus.oEmu.Step();
    oBus.pDevice->HandleLinkPolling(0xFFFFFFFF);
    EXPECT_FALSE(oBus.pMaster->AreCycFramesProcessed(0xFFFFFFFF));
    EXPECT_TRUE(Bit(oBus.pMaster->m_pbyDiagnosisImage, pLrd->wWkcStateDiagOffs));
    /* ten sends without an AL-status reply (the lost one and nine more) make the value stale */
    for (int n = 0; n < 9; n++) {
        EXPECT_NE(oBus.pMaster->m_wALStatusWkc, 0) << n;
        oBus.CycFrames();
    }
    EXPECT_EQ(oBus.pMaster->m_wALStatusWkc, 0);
}

/* Every process variable of the ENI lies inside its own slave's FMMU, in the
 * direction it is declared for: an application writing a variable reaches that
 * terminal, and a variable read comes from it. The variables the master adds
 * (the AL-status copy) lie inside the input image, clear of every FMMU. */
TEST(CyclicBus, ProcessVariablesLieInTheirSlavesFmmus)
{
    CyclicOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    const EcCycCmdConfigDesc* apCmd[2] = {oBus.Cmd(EC_CMD_TYPE_LRD), oBus.Cmd(EC_CMD_TYPE_LWR)};
    ASSERT_NE(apCmd[0], nullptr);
    ASSERT_NE(apCmd[1], nullptr);
    EC_T_DWORD adwImage[2] = {0, 0};
    oBus.oCfg.GetProcessImageParams(&adwImage[0], &adwImage[1]);
    EC_T_DWORD adwNum[2] = {oBus.oCfg.m_dwNumProcessInputVarInfoEntries, oBus.oCfg.m_dwNumProcessOutputVarInfoEntries};
    int nSlaveVars = 0, nImplicit = 0;
    for (int nOut = 0; nOut < 2; nOut++) {
        const EcCycCmdConfigDesc* pCmd = apCmd[nOut];
        EC_T_DWORD dwImageBit = 8 * (nOut ? pCmd->dwOutOffset : pCmd->dwInOffset);
        EC_T_DWORD dwCmdAddr  = EcCmdHdrGetAddr(&pCmd->EcCmdHeader);
        for (EC_T_DWORD v = 0; v < adwNum[nOut]; v++) {
            EC_T_PD_VAR_INFO_INTERN* pVar = nullptr;
            ASSERT_EQ(EC_E_NOERROR, oBus.oCfg.GetProcessVarInfoEntry(&pVar, v, nOut ? EC_FALSE : EC_TRUE));
            std::string oName(pVar->szName);
            EC_T_DWORD  dwVarFirst = (EC_T_DWORD)pVar->nBitOffs, dwVarLast = dwVarFirst + (EC_T_DWORD)pVar->nBitSize - 1;
            EXPECT_LT(dwVarLast, 8 * adwImage[nOut]) << oName << " past the image";
            const SlaveFmmu* pHit = nullptr;
            bool bOverlaps = false;
            for (const SlaveFmmu& f : oBus.aFmmus) {
                if ((f.byType & (nOut ? 2 : 1)) == 0) {
                    continue;
                }
                EC_T_DWORD dwFirst = dwImageBit + (f.dwLogStart - dwCmdAddr) * 8 + f.byLogStartBit;
                EC_T_DWORD dwLast  = dwImageBit + (f.dwLogStart + f.wLen - 1 - dwCmdAddr) * 8 + f.byLogEndBit;
                bOverlaps = bOverlaps || ((dwVarFirst <= dwLast) && (dwFirst <= dwVarLast));
                if ((dwVarFirst >= dwFirst) && (dwVarLast <= dwLast)) {
                    EXPECT_EQ(pHit, nullptr) << oName << " in two FMMUs";
                    pHit = &f;
                }
            }
            if (oName.compare(0, 7, "Inputs.") == 0) {
                nImplicit++;
                EXPECT_FALSE(bOverlaps) << oName << " overlaps process data";
                continue;
            }
            nSlaveVars++;
            ASSERT_NE(pHit, nullptr) << oName << " outside every FMMU";
            std::string oSlave(oBus.oCfg.GetEniSlave((EC_T_DWORD)pHit->nSlave)->szName);
            EXPECT_EQ(oName.compare(0, oName.find(" ("), oSlave, 0, oSlave.find(" (")), 0) << oName << " maps to " << oSlave;
        }
    }
    EXPECT_EQ(nSlaveVars, 22);
    EXPECT_EQ(nImplicit, 1) << "the AL-status copy";
}

/* An output slave falls back to SAFEOP while the master stays in OP: its
 * outputs are no longer written, so the LWR comes back one short and each
 * such cycle raises exactly one working-counter notification, for the LWR
 * only. Once the master itself heads for SAFEOP the short LWR is expected. */
TEST(CyclicBus, OutputSlaveDroppingOutOfOpRaisesTheWkcErrorOncePerCycle)
{
    CyclicOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S, ECAT_INITCMD_S_O}, 8);
    const EcCycCmdConfigDesc* pLwr = oBus.Cmd(EC_CMD_TYPE_LWR);
    ASSERT_NE(pLwr, nullptr);
    oBus.CycFrames();
    oBus.CycFrames();
    EXPECT_EQ(oBus.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR), 0u) << "all slaves in OP";

    /* a terminal whose outputs lie behind a sync manager (register-mapped outputs stay writable) */
    const SlaveFmmu* pOut = nullptr;
    for (const SlaveFmmu& f : oBus.aFmmus) {
        pOut = ((pOut == nullptr) && (f.byType & 2) && (f.wPhysStart >= 0x1000)) ? &f : pOut;
    }
    ASSERT_NE(pOut, nullptr);
    const size_t nOutSlave = pOut->nSlave;
    oBus.pSegment->Slave(nOutSlave).RaiseAlError(SimSlave::AlSafeop, SimSlave::AlCodeSmWatchdog);

    oBus.CycFrames();
    ASSERT_EQ(oBus.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR), 1u);
    const NotificationRecord* pRec = oBus.oSink.Last(EC_NOTIFY_CYCCMD_WKC_ERROR);
    ASSERT_EQ(pRec->dwSize, 108u);
    EC_T_WKCERR_DESC oDesc;
    memcpy(&oDesc, &pRec->aPayload[EC_ERROR_NOTIFICATION_HDR_LEN], sizeof(oDesc));
    EXPECT_EQ(oDesc.byCmd, EC_CMD_TYPE_LWR);
    EXPECT_EQ(oDesc.dwAddr, EcCmdHdrGetAddr(&pLwr->EcCmdHeader));
    EXPECT_EQ(oDesc.wWkcSet, pLwr->wExpectedWkc);
    EXPECT_EQ(oDesc.wWkcAct, pLwr->wConfiguredWkc - 1);
    EXPECT_TRUE(Bit(oBus.pMaster->m_pbyDiagnosisImage, pLwr->wWkcStateDiagOffs));
    EXPECT_EQ(oBus.oSink.Count(EC_NOTIFY_STATUS_SLAVE_ERROR), 1u) << "the AL-status read saw the error bit";

    oBus.CycFrames();
    EXPECT_EQ(oBus.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR), 2u) << "the next cycle with the short LWR";

    oBus.pMaster->m_wReqMasterDeviceState = 4;
    oBus.CycFrames();
    oBus.CycFrames();
    EXPECT_EQ(oBus.oSink.Count(EC_NOTIFY_CYCCMD_WKC_ERROR), 2u) << "LWR short while the master leaves OP";
    EXPECT_EQ(pLwr->wLastWkc, pLwr->wConfiguredWkc - 1) << "the LWR was still sent";
}

TEST(CyclicBus, BusLoadCountsTheBytesOfEachCycleOnceTheMasterHasLeftInit)
{
    CyclicOnBus oBus;
    ASSERT_EQ(EC_E_NOERROR, oBus.dwOpenResult);
    oBus.Transition({ECAT_INITCMD_I_P, ECAT_INITCMD_P_S}, 4);
    oBus.CycFrames();
    EXPECT_EQ(0u, oBus.pMaster->m_dwBytesPerCycleAct) << "nothing is measured up to INIT";
    EXPECT_EQ(0xFFFFFFFFu, oBus.pMaster->m_dwBytesPerCycleMin);

    oBus.pMaster->m_eCurMasterLogicalState = (EC_MASTER_STATE)(EC_MASTER_STATE_INIT + 5); /* a state above INIT */
    oBus.CycFrames(); /* closes the cycle counted so far, which began before */
    oBus.pTap->m_aSent.clear();
    oBus.CycFrames();
    size_t nBytes = 0;
    for (const auto& f : oBus.pTap->m_aSent) nBytes += f.size();
    oBus.CycFrames();
    EXPECT_EQ(nBytes, oBus.pMaster->m_dwBytesPerCycleAct) << "every frame sent in the cycle";
    EXPECT_EQ(nBytes, oBus.pMaster->m_dwBytesPerCycleMax);
    EXPECT_LE(oBus.pMaster->m_dwBytesPerCycleMin, nBytes);

    /* a task id of no first entry leaves the cycle open */
    EC_T_DWORD dwSent = 0;
    EC_T_DWORD dwActBefore = oBus.pMaster->m_dwBytesPerCycleAct;
    oBus.pMaster->SendCycFramesByTaskId(0x12345678, EC_FALSE, &dwSent);
    EXPECT_EQ(0u, dwSent);
    EXPECT_EQ(dwActBefore, oBus.pMaster->m_dwBytesPerCycleAct);
}

/* The frame numbers must stay clear of the acyclic index range by three: with the acyclic range
 * starting at 3 not even one cyclic frame fits, and the refusal names that start. */
TEST(CyclicBus, FramesBeyondTheIndexRangeAreRefusedNamingItsLimit)
{
    CyclicMasterOnBus oBus;
    oBus.pMaster->m_byMinAcycCmdIdx = 3;
    EXPECT_EQ(EC_E_CYC_CMDS_OVERFLOW, oBus.SetUpCyclic());
    EXPECT_TRUE(oBus.Logged("CZentrel::CreateCyclicCmds(): too many cyclic commands in XML configuration file (max = 3)\n"));
}
