/*
 * CZentrel: the cyclic path's plan, for the plain path and for a ring. A
 * steady cycle of a planned entry walks the plan's flat arrays instead of the
 * entry's frames and datagrams;
 * whatever the plan does not foresee (a state switch, a frame not judged
 * yet, a lending provider, forced values, the receive-time latch, a reply
 * that is not exactly as expected) takes the full path for that entry or
 * frame, which reports it as ever.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcRedDevice.h"
#include "EcSdoServ.h"

namespace {

/* a datagram whose sending or reply only the full path handles */
EC_T_BOOL CycCmdNeedsFullPath(const EcCycCmdConfigDesc* pCmd)
{
    return (pCmd->bDcLatchReceiveTimes | pCmd->bDcDistributeSystemTime | pCmd->bDcShiftSystemTime | pCmd->bDcReadSystemTimeDiff |
            pCmd->bIsLogicalMBoxStateCmd) != 0;
}

} // namespace

EC_T_VOID CZentrel::BuildCycPlan()
{
    m_oCycPlan.Clear();
    const EC_T_CYCFRAME_LAYOUT eLayout = m_FeatureField.eCycFrameLayout;
    if (!m_oCycPlan.IsCreated() || (m_poEcDevice == EC_NULL) ||
        ((eLayout != eCycFrameLayout_STANDARD) && (eLayout != eCycFrameLayout_DYNAMIC))) {
        return;
    }
    EC_T_DWORD dwCmd = 0;
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        EC_T_CYC_PLAN_ENTRY* pPlanEntry      = m_oCycPlan.Entry(dwEntry);
        pPlanEntry->bPlanned = ((pEntry->wNumOfSwapInfos == 0) && (pEntry->wNumOfCopyInfos == 0)) ? EC_TRUE : EC_FALSE;
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            EcCycFrameDesc*      pFrame = pEntry->apEcCycFrameDesc[f];
            EC_T_CYC_PLAN_FRAME* pPlan  = m_oCycPlan.Frame(pFrame->byCmdHdrIdx);
            pPlan->pFrame    = pFrame;
            pPlan->pDesc     = &m_aoCycSendDesc[pFrame->byCmdHdrIdx];
            pPlan->wFirstCmd = (EC_T_WORD)dwCmd;
            if (pFrame->wSize <= m_wFrameHdrLen) {
                continue; /* no datagram is on in this state */
            }
            PrepareRingSendDesc(pPlan);
            pPlan->wDgramsLen = (EC_T_WORD)(pFrame->wSize - m_wFrameHdrLen);
            pPlan->wEcatHdr   = EcGetWord(&pFrame->pbyFrame[m_wEtherCAT_HeaderOffset]);
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
                if (!pCmd->bActive) {
                    continue;
                }
                if (dwCmd >= m_oCycPlan.NumCmds()) {
                    /* more datagrams than the frames held when the plan was sized */
                    pPlanEntry->bPlanned = EC_FALSE;
                    break;
                }
                if (CycCmdNeedsFullPath(pCmd)) {
                    pPlanEntry->bPlanned = EC_FALSE;
                }
                const ETYPE_EC_CMD_HEADER* pHdr = (const ETYPE_EC_CMD_HEADER*)&pFrame->pbyFrame[pCmd->wCmdTypeOffset];
                EC_T_CYC_PLAN_CMD* pPlanCmd = m_oCycPlan.Cmd(dwCmd++);
                memset(pPlanCmd, 0, sizeof(*pPlanCmd));
                pPlanCmd->pCmd        = pCmd;
                pPlanCmd->wHdrPos     = (EC_T_WORD)(pCmd->wCmdTypeOffset - m_wFrameHdrLen);
                pPlanCmd->wLen        = EcCmdHdrGetLen(pHdr);
                pPlanCmd->wLenWord    = EcGetWord(&pHdr->aby[6]);
                pPlanCmd->wCopyOut    = pCmd->bCopyOutputs ? pCmd->wDataLen : (EC_T_WORD)0;
                pPlanCmd->dwOutOffset = pCmd->dwOutOffset;
                pPlanCmd->wCopyIn     = pCmd->bCopyInputs ? EC_MIN(pPlanCmd->wLen, pCmd->wDataLen) : (EC_T_WORD)0;
                pPlanCmd->dwInOffset  = pCmd->dwInOffset;
                /* a bit past the image's end is left alone, as the full path leaves it */
                if (pCmd->bCheckWkc && (m_pbyDiagnosisImage != EC_NULL) &&
                    ((EC_T_INT)(pCmd->wWkcStateDiagOffs / 8u) < m_nDiagnosisImageSize)) {
                    pPlanCmd->wDiagByte  = (EC_T_WORD)(pCmd->wWkcStateDiagOffs / 8u);
                    pPlanCmd->byDiagMask = (EC_T_BYTE)(1u << (pCmd->wWkcStateDiagOffs & 7));
                }
                pPlanCmd->bMsu = ((pCmd->wMsuIdx != C_wNoMsu) && pCmd->bCheckWkc) ? EC_TRUE : EC_FALSE;
                pPlan->bRedAddressing = pPlan->bRedAddressing || CEcRedDevice::SplitsAddressing(pHdr);
                /* the AL status word must come back with it */
                pPlanCmd->bAlStatus = (pCmd->bReadAlStatus && (pPlanCmd->wLen >= 2)) ? EC_TRUE : EC_FALSE;
                if (pCmd->bReadAlStatus && !pPlanCmd->bAlStatus) {
                    pPlanEntry->bPlanned = EC_FALSE;
                }
                pPlan->wNumCmds++;
            }
        }
    }
    m_oCycPlan.SetState(m_wCycFramesDeviceState);
}

EC_T_VOID CZentrel::PrepareRingSendDesc(EC_T_CYC_PLAN_FRAME* pPlan)
{
    const CEcRedDevice* pRed = m_poEcDevice->GetRedDevice();
    if (pRed == EC_NULL) {
        return;
    }
    /* the kept frame and the redundancy device's copy buffer, from cycle to cycle: the drivers lend no buffers */
    EC_T_DEVICE_FRAMEDESC* pDesc = pPlan->pDesc;
    memset(pDesc, 0, sizeof(*pDesc));
    pDesc->oLinkFrameDesc.pbyFrame    = pPlan->pFrame->pbyFrame;
    pDesc->oRedLinkFrameDesc.pbyFrame = pRed->RedFrameBuffer();
}

EC_T_BOOL CZentrel::SendCycEntryByPlan(EC_T_DWORD dwEntry, EC_T_BOOL bStampJob, EC_T_BOOL bOnRed, EC_T_DWORD* pdwRes)
{
    EC_T_CYC_PLAN_ENTRY*    pPlanEntry = m_oCycPlan.Entry(dwEntry);
    CYCLIC_ENTRY_MGMT_DESC* pEntry     = &m_aCyclicEntryMgmtDesc[dwEntry];
    EC_T_BYTE*              pbyOut     = EC_NULL;
    /* the last cycle judged whole, the receive-time latch not asked for, the outputs not lent */
    if (!pPlanEntry->bPlanned || (pEntry->wFramesMonitoringProcCnt != pEntry->wFramesMonitoringSndCnt) ||
        (pEntry->wFramesMonitoringRcvCnt > pEntry->wFramesMonitoringSndCnt) || ((dwEntry == 0) && m_bLatchReceiveTimesRequest) ||
        !PlainCycPdBase(EC_TRUE, dwEntry, EC_TRUE, &pbyOut) || (pbyOut == EC_NULL)) {
        return EC_FALSE;
    }
    m_bCycPrevCycleComplete = (pEntry->wFramesMonitoringSndCnt != 0) ? EC_TRUE : EC_FALSE;
    m_bCycSendStampJob      = bStampJob;
    pEntry->wFramesMonitoringSndCnt  = 0;
    pEntry->wFramesMonitoringRcvCnt  = 0;
    pEntry->wFramesMonitoringProcCnt = 0;
    pPlanEntry->bSentByPlan = EC_TRUE;
    const EC_T_BOOL bRing = (m_poEcDevice->GetRedDevice() != EC_NULL) ? EC_TRUE : EC_FALSE;
    EC_T_DWORD dwRes = EC_E_NOERROR, dwFrames = 0, dwBytes = 0, dwDgrams = 0;
    const EC_T_BYTE byIdxStep = (EC_T_BYTE)(m_byCurCycleIdx * m_wAllCycEntriesNumFrames);
    for (EC_T_WORD f = 0; (f < pEntry->wNumFrames) && (dwRes == EC_E_NOERROR); f++) {
        const EC_T_CYC_PLAN_FRAME* pPlan = m_oCycPlan.Frame(pEntry->apEcCycFrameDesc[f]->byCmdHdrIdx);
        if (pPlan->wNumCmds == 0) {
            continue;
        }
        EcCycFrameDesc* pFrame   = pPlan->pFrame;
        EC_T_BYTE*      pbyDgram = &pFrame->pbyFrame[m_wFrameHdrLen];
        const EC_T_CYC_PLAN_CMD* pCmd = m_oCycPlan.Cmd(pPlan->wFirstCmd);
        for (const EC_T_CYC_PLAN_CMD* pEnd = pCmd + pPlan->wNumCmds; pCmd != pEnd; pCmd++) {
            EC_T_BYTE* pbyHdr = &pbyDgram[pCmd->wHdrPos];
            if (pCmd->wCopyOut != 0) {
                memcpy(pbyHdr + ETYPE_EC_CMD_HEADER_LEN, pbyOut + pCmd->dwOutOffset, pCmd->wCopyOut);
            }
            if (pCmd->bAlStatus) {
                SendAlStatusRead(pCmd->pCmd, (ETYPE_EC_CMD_HEADER*)pbyHdr); /* the latch is the full path's */
            }
            if (pCmd->bMsu) {
                WkcStateSend(pCmd->pCmd);
            }
            EcSetWord(pbyHdr + ETYPE_EC_CMD_HEADER_LEN + pCmd->wLen, 0);
        }
        /* the cycle's generation, as the full path marks it, only with a frame that goes out */
        pEntry->byFramesMonitoringCycleIdx = m_byCurCycleIdx;
        pEntry->wFramesMonitoringSndCnt++;
        pFrame->bIsPending = EC_TRUE;
        pbyDgram[1] = (EC_T_BYTE)(pFrame->byCmdHdrIdx + byIdxStep);
        EC_T_DWORD dwSize = pFrame->wSize;
        if (dwSize < EC_FRAME_MIN_LEN) {
            memset(&pFrame->pbyFrame[dwSize], 0, EC_FRAME_MIN_LEN - dwSize);
            dwSize = EC_FRAME_MIN_LEN;
        }
        EC_T_DEVICE_FRAMEDESC* pDesc    = pPlan->pDesc;
        pDesc->oLinkFrameDesc.pbyFrame  = pFrame->pbyFrame;
        pDesc->oLinkFrameDesc.dwSize    = dwSize;
        pDesc->dwNumCmdsInFrame         = pPlan->wNumCmds;
        if (bRing) {
            /* a receive-time latch sent by the full path may have kept its frame off the redundancy line */
            pDesc->oRedLinkFrameDesc.dwSize = dwSize;
            pDesc->bDontSendOnRed           = EC_FALSE;
            dwRes = m_poEcDevice->SendRingCopies(pDesc, bOnRed, pPlan->bRedAddressing, &dwFrames, &dwBytes, &dwDgrams);
            continue;
        }
        dwRes = m_poEcDevice->SendFrameDrv(&pDesc->oLinkFrameDesc);
        if (dwRes == EC_E_NOERROR) {
            dwFrames++;
            dwBytes += dwSize;
            dwDgrams += pPlan->wNumCmds;
        }
    }
    m_poEcDevice->CountSentFrames(eFrameType_CYCLIC, dwFrames, dwBytes, dwDgrams);
    *pdwRes = dwRes;
    return EC_TRUE;
}

EC_T_BOOL CZentrel::TakePlannedCycReply(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwEntry, EC_T_BYTE byFrame)
{
    CYCLIC_ENTRY_MGMT_DESC*    pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    const EC_T_CYC_PLAN_FRAME* pPlan  = m_oCycPlan.Frame(byFrame);
    const EC_T_DWORD           dwFirst = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN;
    EC_T_BYTE*                 pbyIn   = EC_NULL;
    if (!m_oCycPlan.Entry(dwEntry)->bSentByPlan || (pPlan->wNumCmds == 0) || (m_wForceProcessDataEntries != 0) ||
        (dwSize < dwFirst + pPlan->wDgramsLen) || (EcGetWord(&pbyFrame[dwFirst - ETYPE_88A4_HEADER_LEN]) != pPlan->wEcatHdr) ||
        !PlainCycPdBase(EC_FALSE, dwEntry, (pEntry->wFramesMonitoringProcCnt == 0) ? EC_TRUE : EC_FALSE, &pbyIn)) {
        return EC_FALSE;
    }
    /* every datagram as sent, no event bit, every working counter as expected: else the full walk reports it */
    const EC_T_BYTE*         pbyDgram = &pbyFrame[dwFirst];
    const EC_T_CYC_PLAN_CMD* pFirst   = m_oCycPlan.Cmd(pPlan->wFirstCmd);
    const EC_T_CYC_PLAN_CMD* pEnd     = pFirst + pPlan->wNumCmds;
    EC_T_DWORD dwDeviation = 0;
    for (const EC_T_CYC_PLAN_CMD* pCmd = pFirst; pCmd != pEnd; pCmd++) {
        const EC_T_BYTE* pbyHdr = &pbyDgram[pCmd->wHdrPos];
        const EC_T_WORD  wWkc   = EcGetWord(pbyHdr + ETYPE_EC_CMD_HEADER_LEN + pCmd->wLen);
        dwDeviation |= (EC_T_DWORD)(EcGetWord(&pbyHdr[6]) ^ pCmd->wLenWord) |
                       (EC_T_DWORD)(EcGetWord(&pbyHdr[8]) & (EC_DGRAM_IRQ_DL_STATUS | EC_DGRAM_IRQ_AL_STATUS)) |
                       (EC_T_DWORD)(wWkc ^ pCmd->pCmd->wExpectedWkc) | ((wWkc == 0) ? 1u : 0u);
        if (pCmd->bAlStatus) {
            /* the AL status as last read, with no error and read as sent: nothing to report or change */
            const EC_T_WORD wAlStatus = (EC_T_WORD)(EcGetWord(pbyHdr + ETYPE_EC_CMD_HEADER_LEN) & ~C_wAlStatusMaskOut);
            dwDeviation |= (EC_T_DWORD)(pbyHdr[0] ^ EC_CMD_TYPE_BRD) | (EC_T_DWORD)(wAlStatus ^ m_wAlStatusReg) |
                           (EC_T_DWORD)(wAlStatus & C_wAlStatusErrorBit) |
                           (EC_T_DWORD)(wWkc ^ m_wALStatusWkc) | (EC_T_DWORD)(wWkc ^ m_wALStatusExpectedWkc);
        }
    }
    if (dwDeviation != 0) {
        return EC_FALSE;
    }
    for (const EC_T_CYC_PLAN_CMD* pCmd = pFirst; pCmd != pEnd; pCmd++) {
        const EC_T_BYTE* pbyData = &pbyDgram[pCmd->wHdrPos + ETYPE_EC_CMD_HEADER_LEN];
        pCmd->pCmd->wLastWkc = pCmd->pCmd->wExpectedWkc;
        if (pCmd->byDiagMask != 0) {
            m_pbyDiagnosisImage[pCmd->wDiagByte] &= (EC_T_BYTE)~pCmd->byDiagMask;
        }
        if (pCmd->bMsu) {
            MsuStateProcess(pCmd->pCmd, EC_TRUE);
        }
        if ((pCmd->wCopyIn != 0) && (pbyIn != EC_NULL)) {
            memcpy(pbyIn + pCmd->dwInOffset, pbyData, pCmd->wCopyIn);
        }
        if (pCmd->bAlStatus) {
            pCmd->pCmd->wALStatusAging = C_wAlStatusAging;
            if (m_pSDOService != EC_NULL) {
                m_pSDOService->SetAlStatusBrd(EC_TRUE, m_wAlStatusReg);
            }
        }
    }
    pEntry->wFramesMonitoringProcCnt++;
    pPlan->pFrame->bIsPending = EC_FALSE;
    return EC_TRUE;
}
