/*
 * CZentrel: switching the cyclic datagrams with the state, sending the frames
 * of an entry every cycle (STANDARD, DYNAMIC and FIXED layouts) and the
 * IN_DMA send straight from the output image. Each frame is written whole when
 * the datagrams are switched and kept, with its send descriptor, from cycle to
 * cycle: a cycle writes only the index, the working counters, the outputs and
 * what the AL-status and clock datagrams change.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"

namespace {

/* io-control dwCode with optional input on a line that asks for it */
EC_T_VOID LineIoctl(CEcDeviceBase* poDevice, EC_T_BOOL bRequired, EC_T_DWORD dwCode, EC_T_BYTE* pbyIn, EC_T_DWORD dwInSize)
{
    if ((poDevice != EC_NULL) && bRequired) {
        EC_T_LINK_IOCTLPARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        oParms.pbyInBuf    = pbyIn;
        oParms.dwInBufSize = dwInSize;
        poDevice->LinkIoctl(dwCode, &oParms);
    }
}

/* a datagram that is more than process data as it goes out: one test on the common path */
inline EC_T_BOOL CycCmdHasSendRole(const EcCycCmdConfigDesc* pCmd)
{
    return (pCmd->bReadAlStatus | pCmd->bDcLatchReceiveTimes | pCmd->bDcDistributeSystemTime | pCmd->bDcShiftSystemTime |
            pCmd->bDcReadSystemTimeDiff) != 0;
}

/* the AL-status read turned into the write that latches the ports' receive times in all slaves */
EC_T_VOID SetLatchReceiveTimes(ETYPE_EC_CMD_HEADER* pHdr)
{
    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_BWR);
    EcCmdHdrSetAdo(pHdr, C_wAdoRecvTimes);
}

/* the AL-status WKC from the link coming back until the first read */
const EC_T_WORD C_wAlStatusWkcLinkUp = 0xFFFF;

/* nothing can be sent: the AL status is unknown, unless no read has come since the link came back */
EC_T_VOID ForgetAlStatus(CZentrel& oMaster)
{
    if (oMaster.m_wALStatusWkc != C_wAlStatusWkcLinkUp) {
        oMaster.SetAlStatusWkc(0);
    }
}

/* A refused frame that held the AL-status read: nothing could be sent, as without a line, so the read is none the
 * bus left unanswered. A refused frame without it says nothing of the read. */
EC_T_VOID RefusedFrame(CZentrel& oMaster, const EcCycFrameDesc* pFrame)
{
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        if (pFrame->apCycCmd[i]->bReadAlStatus) {
            oMaster.m_bALStatusWkcStale = EC_FALSE;
            return;
        }
    }
}

} // namespace

/* ---- switching datagrams with the state ------------------------------------------------------ */

EC_T_VOID CZentrel::AdjustCycFramesToState(EC_T_WORD wState)
{
    const EC_T_CHAR* szState = "STATE INVALID";
    switch (wState) {
    case 1: szState = "INIT"; break;
    case 2: szState = "PREOP"; break;
    case 3: szState = "BOOTSTRAP"; break;
    case 4: szState = "SAFEOP"; break;
    case 8: szState = "OP"; break;
    case 0: case DEVICE_STATE_UNKNOWN: szState = "UNKNOWN"; break;
    default: break;
    }
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_INFO, "AdjustCycFramesToState(%s)\n", szState);
    const EC_T_CYCFRAME_LAYOUT eLayout = m_FeatureField.eCycFrameLayout;
    const EC_T_BOOL bFixed   = ((eLayout == eCycFrameLayout_FIXED) || (eLayout == eCycFrameLayout_IN_DMA)) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bDynamic = (eLayout == eCycFrameLayout_DYNAMIC) ? EC_TRUE : EC_FALSE;
    EC_T_BYTE* pbyDmaFrame = EC_NULL;
    if (eLayout == eCycFrameLayout_IN_DMA) {
        EC_T_MEMPROV_DESC oProv;
        GetPDMemProvider(&oProv);
        pbyDmaFrame = oProv.pbyPDOutData;
    }
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            EcCycFrameDesc*     pFrame = pEntry->apEcCycFrameDesc[f];
            EC_T_BYTE*          pbyFixed = (pbyDmaFrame != EC_NULL) ? pbyDmaFrame : pFrame->pbyFrame;
            EcCycCmdConfigDesc* pFirst = EC_NULL;
            EcCycCmdConfigDesc* pLast  = EC_NULL;
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
                pCmd->bActive = ((wState & pCmd->wConfOpStatesMask) != 0) ? EC_TRUE : EC_FALSE;
                if (bFixed) {
                    /* the fixed frame keeps every datagram: only the command byte changes */
                    if (pbyFixed != EC_NULL) {
                        pbyFixed[pCmd->wCmdTypeOffset] = pCmd->bActive ? EcCmdHdrGetCmd(&pCmd->EcCmdHeader) : EC_CMD_TYPE_NOP;
                    }
                    continue;
                }
                if (bDynamic && pCmd->bCheckWkc && (pCmd->wExpectedWkc == 0) && !pCmd->bReadAlStatus) {
                    /* no slave answers it in this state */
                    pCmd->bActive = EC_FALSE;
                }
                if (!pCmd->bActive) {
                    continue;
                }
                EcCmdHdrSetIdx(&pCmd->EcCmdHeader, 0);
                EcCmdHdrSetNext(&pCmd->EcCmdHeader, EC_TRUE);
                pFirst = (pFirst == EC_NULL) ? pCmd : pFirst;
                pLast  = pCmd;
            }
            if (pFirst != EC_NULL) {
                EcCmdHdrSetIdx(&pFirst->EcCmdHeader, pFrame->byCmdHdrIdx);
                EcCmdHdrSetNext(&pLast->EcCmdHeader, EC_FALSE);
            }
            if (!bFixed) {
                WriteActiveCycFrame(pFrame);
            }
        }
    }
    BuildCycPlan();
}

EC_T_VOID CZentrel::RewriteCycCmd(const EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, const EC_T_BYTE* pbyOut)
{
    memcpy(pHdr, &pCmd->EcCmdHeader, ETYPE_EC_CMD_HEADER_LEN);
    if (!pCmd->bCopyOutputs || (pbyOut == EC_NULL)) {
        memset(EcDgramData(pHdr), 0, pCmd->wDataLen);
    }
}

EC_T_VOID CZentrel::WriteActiveCycFrame(EcCycFrameDesc* pFrame)
{
    /* kept until the next switch: a cycle only writes the index, the working counters and the data */
    EC_T_BYTE* pbyFrame = pFrame->pbyFrame;
    memcpy(pbyFrame, pFrame->byFrameHdr, m_wFrameHdrLen);
    EC_T_DWORD dwPos = m_wFrameHdrLen;
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        if (!pCmd->bActive) {
            continue;
        }
        pCmd->wCmdTypeOffset = (EC_T_WORD)dwPos;
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&pbyFrame[dwPos];
        RewriteCycCmd(pCmd, pHdr, EC_NULL);
        dwPos += EcDgramWireLen(pCmd->wDataLen);
    }
    CloseCycFrameTemplate(pFrame, pbyFrame, dwPos);
}

EC_T_WORD CZentrel::CycFramesTargetState(EC_T_BOOL bByRequest) const
{
    /* the job task writes the current state itself: one relaxed read serves every test */
    const EC_T_WORD wCurState = m_wCurMasterDeviceState.load(std::memory_order_relaxed);
    if (!bByRequest && m_FeatureField.bAdjustCycFramesAfterslavesStateChange) {
        return wCurState;
    }
    if ((wCurState != DEVICE_STATE_UNKNOWN) && (m_wReqMasterDeviceState < wCurState)) {
        /* going down, the datagrams of the higher state stay until it is left */
        return wCurState;
    }
    return m_wReqMasterDeviceState;
}

EC_T_DWORD CZentrel::SwitchCycFramesForState()
{
    const EC_T_WORD wState = CycFramesTargetState(EC_FALSE);
    /* a steady cycle finds them switched already: no call */
    return (wState == m_wCycFramesDeviceState) ? EC_E_NOERROR : SwitchCycFramesToState(wState);
}

EC_T_DWORD CZentrel::SwitchCycFramesToState(EC_T_WORD wState)
{
    if (wState == m_wCycFramesDeviceState) {
        return EC_E_NOERROR;
    }
    m_wCycFramesDeviceState = wState;
    m_oCycPlan.Clear();
    if (wState == DEVICE_STATE_UNKNOWN) {
        return EC_E_INVALIDSTATE;
    }
    if ((wState == 1) || (wState == 2) || (wState == 4) || (wState == 8)) {
        AdjustCycFramesToState(wState);
    }
    return EC_E_NOERROR;
}

/* ---- the plain path ---------------------------------------------------------------------------- */

EC_T_VOID CZentrel::SetLogFrameCallBack(EC_T_PFLOGFRAME_CB pfLogFrame, EC_T_VOID* pvContext)
{
    m_FeatureField.pvLogFrameCallBackContext = pvContext;
    m_FeatureField.pvLogFrameCallBack        = pfLogFrame;
    MarkCycPathChanged();
}

EC_T_VOID CZentrel::RefreshCycPath()
{
    /* cleared first: a change made while this runs is taken up by the next cycle */
    m_bCycPathStale = EC_FALSE;
    const CEcDevice* poDev = m_poEcDevice;
    const EC_T_BOOL  bNoStore = m_FeatureField.bSplittedFrameProcessing ? EC_FALSE : EC_TRUE;
    m_bCycPathPlain = ((poDev != EC_NULL) && poDev->IsPlainLine() && (m_FeatureField.pvLogFrameCallBack == EC_NULL) && bNoStore)
                          ? EC_TRUE
                          : EC_FALSE;
    /* the plan pads the kept frame and hands it to the drivers itself: a driver that lends send buffers, a
     * send loss simulation or a frame logger takes the full path */
    m_bCycPlanOn = (m_bCycPathPlain || ((poDev != EC_NULL) && poDev->IsPlainRing() &&
                                        (m_FeatureField.pvLogFrameCallBack == EC_NULL) && bNoStore))
                       ? EC_TRUE
                       : EC_FALSE;
    BuildCycPlan();
}

/* ---- sending ---------------------------------------------------------------------------------- */

EC_T_DWORD CZentrel::SendCycFramesByTaskId(EC_T_DWORD dwTaskId, EC_T_BOOL bStampJob, EC_T_DWORD* pdwNumSent)
{
    EC_T_DWORD dwNumSent = 0;
    EC_T_DWORD dwRes     = EC_E_NOERROR;
    if (m_bCycPathStale) {
        RefreshCycPath();
    }
    if ((dwTaskId == EC_PD_BASE_ALL_ENTRIES) ||
        ((m_dwNumCycConfigEntries != 0) && (dwTaskId == m_aCyclicEntryMgmtDesc[0].dwTaskId))) {
        BusLoadMeaCycleComplete();
    }
    if (m_byMaxCycleIdx != 0) {
        m_byCurCycleIdx = (EC_T_BYTE)((m_byCurCycleIdx + 1u) % m_byMaxCycleIdx);
    }
    /* a plain line has no second line and its driver asks for no frame types and no flush */
    const EC_T_BOOL bPlain = m_bCycPathPlain;
    const EC_T_BOOL bPlan  = (m_bCycPlanOn && IsCycPlanSendable()) ? EC_TRUE : EC_FALSE;
    CEcDeviceBase* poMain = EC_NULL;
    CEcDeviceBase* poRed  = EC_NULL;
    if (!bPlain) {
        poMain = m_poEcDevice;
        poRed  = m_poEcDevice->IsSendEnabledOnRed() ? (CEcDeviceBase*)m_poEcDevice->GetRedDevice() : EC_NULL;
    }
    /* only time-triggered drivers ask for the frame types */
    const EC_T_BOOL bFramesTypeOnMain = ((poMain != EC_NULL) && poMain->IsFramesTypeRequired()) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bFramesTypeOnRed  = ((poRed != EC_NULL) && poRed->IsFramesTypeRequired()) ? EC_TRUE : EC_FALSE;
    /* a link that cannot send ends no entry early: each must mark its own frames as lost */
    for (EC_T_DWORD dwEntry = 0; (dwEntry < m_dwNumCycConfigEntries) && ((dwRes == EC_E_NOERROR) || (dwRes == EC_E_LINK_DISCONNECTED));
         dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        if ((dwTaskId != EC_PD_BASE_ALL_ENTRIES) && (pEntry->dwTaskId != dwTaskId)) {
            continue;
        }
        if (bFramesTypeOnMain || bFramesTypeOnRed) {
            EC_T_BYTE abyTaskId[4];
            EcSetDword(abyTaskId, pEntry->dwTaskId);
            LineIoctl(poMain, bFramesTypeOnMain, EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
            LineIoctl(poRed, bFramesTypeOnRed, EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
        }
        if (!bPlan || !SendCycEntryByPlan(dwEntry, bStampJob, (poRed != EC_NULL) ? EC_TRUE : EC_FALSE, &dwRes)) {
            dwRes = SendCycFramesByEntry(dwEntry, bStampJob);
        }
        dwNumSent += pEntry->wFramesMonitoringSndCnt;
    }
    if (!bPlain) {
        LineIoctl(poMain, (poMain != EC_NULL) && poMain->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
        LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    }
    if (pdwNumSent != EC_NULL) {
        *pdwNumSent = dwNumSent;
    }
    return dwRes;
}

EC_T_DWORD CZentrel::SendCycFramesByEntry(EC_T_DWORD dwEntry, EC_T_BOOL bStampJob)
{
    if (dwEntry >= m_dwNumCycConfigEntries) {
        return EC_E_INVALIDPARM;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    if (m_oCycPlan.IsCreated()) {
        /* its replies take the full processing */
        m_oCycPlan.Entry(dwEntry)->bSentByPlan = EC_FALSE;
    }
    /* the previous cycle is judged also while the link is down: its frames may never have come back */
    if (pEntry->wFramesMonitoringProcCnt < pEntry->wFramesMonitoringSndCnt) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_NO_RESPONSE, 0, 0);
        ReleasePDBasePointer(EC_FALSE, dwEntry);
        if (m_pdwLostFrameCrt != EC_NULL) {
            EcWordAddRelaxed(m_pdwLostFrameCrt, (EC_T_DWORD)1);
        }
    }
    if (pEntry->wFramesMonitoringRcvCnt > pEntry->wFramesMonitoringSndCnt) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, 0);
    }
    m_bCycPrevCycleComplete = ((pEntry->wFramesMonitoringSndCnt != 0) &&
                               (pEntry->wFramesMonitoringProcCnt >= pEntry->wFramesMonitoringSndCnt)) ? EC_TRUE : EC_FALSE;
    pEntry->wFramesMonitoringSndCnt  = 0;
    pEntry->wFramesMonitoringRcvCnt  = 0;
    pEntry->wFramesMonitoringProcCnt = 0;
    m_bCycSendStampJob = bStampJob;
    if ((m_poEcDevice == EC_NULL) || !IsSendEnabled()) {
        MarkCycFramesUnsent(pEntry);
        return EC_E_LINK_DISCONNECTED;
    }
    EC_T_DWORD dwRes = SwitchCycFramesForState();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_BOOL  bOutLent = EC_FALSE;
    EC_T_BYTE* pbyOut   = LendCycPdBase(EC_TRUE, dwEntry, EC_TRUE, &bOutLent);
    /* swaps, slave-to-slave copies and forced values: one test each when the configuration has none */
    const EC_T_BOOL bSwap = (pEntry->wNumOfSwapInfos != 0) ? EC_TRUE : EC_FALSE;
    if (bSwap) {
        SwapData(dwEntry, EC_FALSE, pbyOut);
    }
    if ((pEntry->wNumOfCopyInfos != 0) && m_FeatureField.bCopyInfoInSendCycFrames && (pbyOut != EC_NULL)) {
        /* the entry's inputs are lent for the copy only: given back before its frames leave */
        S2SCopyData(dwEntry, RequestPDBasePointer(EC_FALSE, dwEntry), pbyOut);
        ReleasePDBasePointer(EC_FALSE, dwEntry);
    }
    if (m_wForceProcessDataEntries != 0) {
        ForceProcessDataOutputs(pbyOut);
    }
    for (EC_T_WORD f = 0; (f < pEntry->wNumFrames) && (dwRes == EC_E_NOERROR); f++) {
        dwRes = SendCycFrame(pEntry, pEntry->apEcCycFrameDesc[f], pbyOut, dwEntry);
        if (dwRes != EC_E_NOERROR) {
            RefusedFrame(*this, pEntry->apEcCycFrameDesc[f]);
        }
    }
    if (bSwap) {
        SwapData(dwEntry, EC_FALSE, pbyOut);
    }
    if (bOutLent) {
        ReleasePDBasePointer(EC_TRUE, dwEntry);
    }
    return dwRes;
}

EC_T_VOID CZentrel::MarkCycFramesUnsent(CYCLIC_ENTRY_MGMT_DESC* pEntry)
{
    /* No line can send: the cycle's data are as good as lost, so the application must not go on
     * reading the last ones as valid. The datagrams keep the state they were last switched for. */
    EC_T_BOOL bAnyActive = EC_FALSE;
    for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
        const EcCycFrameDesc* pFrame = pEntry->apEcCycFrameDesc[f];
        for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
            bAnyActive = bAnyActive || pFrame->apCycCmd[i]->bActive;
            WkcStateFrameLoss(pFrame->apCycCmd[i]);
        }
    }
    if (bAnyActive) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_NO_RESPONSE, 0, 0);
        if (m_pdwLostFrameCrt != EC_NULL) {
            EcWordAddRelaxed(m_pdwLostFrameCrt, (EC_T_DWORD)1);
        }
    }
    ForgetAlStatus(*this);
}

EC_T_DEVICE_FRAMEDESC* CZentrel::CycFrameSendDesc(EcCycFrameDesc* pFrame)
{
    EC_T_DEVICE_FRAMEDESC* pDesc = &m_aoCycSendDesc[pFrame->byCmdHdrIdx];
    CEcDevice*             poDev = m_poEcDevice;
    if (!poDev->IsLinkLayerFrameAllocSupported() && (poDev->GetRedDevice() == EC_NULL)) {
        /* the frame goes out of its own buffer: the descriptor stays as it was set up */
        pDesc->oLinkFrameDesc.pbyFrame = pFrame->pbyFrame;
        return pDesc;
    }
    /* the driver lends a buffer (or a second line needs its copy): the kept frame goes into it */
    if (poDev->DeviceFrameDescCreate(pDesc, EC_FALSE, pFrame->pbyFrame, C_dwCycFrameBufLen) != EC_E_NOERROR) {
        return EC_NULL;
    }
    if (pDesc->oLinkFrameDesc.pbyFrame != pFrame->pbyFrame) {
        memcpy(pDesc->oLinkFrameDesc.pbyFrame, pFrame->pbyFrame, pFrame->wSize);
    }
    return pDesc;
}

EC_T_DWORD CZentrel::SendCycFrame(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycFrameDesc* pFrame, const EC_T_BYTE* pbyOut,
                                  EC_T_DWORD dwEntry)
{
    /* a FIXED frame keeps its inactive datagrams as NOP; the others hold the active ones only */
    const EC_T_BOOL bFixed = (m_FeatureField.eCycFrameLayout == eCycFrameLayout_FIXED) ? EC_TRUE : EC_FALSE;
    if (pFrame->wSize <= m_wFrameHdrLen) {
        return EC_E_NOERROR; /* no datagram is on in this state */
    }
    EC_T_DEVICE_FRAMEDESC* pDesc = CycFrameSendDesc(pFrame);
    if (pDesc == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    EC_T_BYTE* pbyFrame = pDesc->oLinkFrameDesc.pbyFrame;
    EC_T_DWORD dwCmds   = bFixed ? pFrame->wCmdCnt : 0;
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        if (!pCmd->bActive) {
            continue;
        }
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&pbyFrame[pCmd->wCmdTypeOffset];
        /* a FIXED frame lies in the output image: its data are already in place; the others keep
         * zeros where no outputs go, also when the output base is gone */
        if (pCmd->bCopyOutputs && !bFixed) {
            if (pbyOut != EC_NULL) {
                memcpy(EcDgramData(pHdr), pbyOut + pCmd->dwOutOffset, pCmd->wDataLen);
            } else {
                memset(EcDgramData(pHdr), 0, pCmd->wDataLen);
            }
        }
        if (CycCmdHasSendRole(pCmd)) {
            if (!bFixed && !pCmd->bReadAlStatus) {
                /* a role rewrites its datagram as it goes out: it starts from the configured one each cycle;
                 * the AL-status read sets the only fields it changes (command, address) each cycle itself */
                RewriteCycCmd(pCmd, pHdr, pbyOut);
            }
            SendCycCmdRole(pCmd, pHdr, pDesc, dwEntry);
        }
        if (pCmd->wMsuIdx != C_wNoMsu) { /* only sync units count datagrams on the way out */
            WkcStateSend(pCmd);
        }
        EcDgramSetWkc(pHdr, 0);
        dwCmds += bFixed ? 0 : 1;
    }
    pEntry->byFramesMonitoringCycleIdx = m_byCurCycleIdx;
    pEntry->wFramesMonitoringSndCnt++;
    pFrame->bIsPending = EC_TRUE;
    EcCmdHdrSetIdx((ETYPE_EC_CMD_HEADER*)&pbyFrame[m_wFrameHdrLen],
                   (EC_T_BYTE)(pFrame->byCmdHdrIdx + m_byCurCycleIdx * m_wAllCycEntriesNumFrames));
    EC_T_DWORD dwSize = pFrame->wSize;
    if (dwSize < EC_FRAME_MIN_LEN) {
        memset(&pbyFrame[dwSize], 0, EC_FRAME_MIN_LEN - dwSize);
        dwSize = EC_FRAME_MIN_LEN;
    }
    pDesc->oLinkFrameDesc.dwSize    = dwSize;
    pDesc->oRedLinkFrameDesc.dwSize = dwSize;
    pDesc->dwNumCmdsInFrame         = dwCmds;
    if (!m_bCycPathPlain) {
        return m_poEcDevice->DeviceFrameSendAndFree(pDesc, eFrameType_CYCLIC);
    }
    /* one line, found able to send for this entry, sending from the frame's own buffer: the
     * frame goes straight to the driver */
    EC_T_DWORD dwRes = m_poEcDevice->SendFrameDrv(&pDesc->oLinkFrameDesc);
    if (dwRes == EC_E_NOERROR) {
        m_poEcDevice->CountSentFrames(eFrameType_CYCLIC, 1, dwSize, dwCmds);
    }
    return dwRes;
}

inline EC_T_VOID CZentrel::SendCycCmdRole(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_DEVICE_FRAMEDESC* pDesc,
                                   EC_T_DWORD dwEntry)
{
    if (pCmd->bReadAlStatus) {
        SendAlStatusCmd(pCmd, pHdr, pDesc, dwEntry);
    } else if (pCmd->bDcLatchReceiveTimes) {
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
    } else if (m_pDistributedClks == EC_NULL) {
        return;
    } else if (pCmd->bDcDistributeSystemTime) {
        m_pDistributedClks->DistributeSystemTimeSend(pDesc, m_bCycPrevCycleComplete, m_bCycSendStampJob, pCmd, pHdr);
    } else if (pCmd->bDcShiftSystemTime) {
        m_pDistributedClks->ShiftSystemTimeSend(pCmd, pHdr);
    } else {
        m_pDistributedClks->ReadSystemTimeDifferenceSend(pCmd, pHdr);
    }
}

EC_T_VOID CZentrel::SendAlStatusCmd(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_DEVICE_FRAMEDESC* pDesc,
                                     EC_T_DWORD dwEntry)
{
    if ((dwEntry == 0) && m_bLatchReceiveTimesRequest) {
        SetLatchReceiveTimes(pHdr);
        /* in a closed ring a latch from both ends would mix the ports' receive times */
        pDesc->bDontSendOnRed = m_bRedLineBreak ? EC_FALSE : EC_TRUE;
        return;
    }
    SendAlStatusRead(pCmd, pHdr);
}

EC_T_DWORD CZentrel::SendCycFramesInDma(EC_T_DWORD* pdwNumSent)
{
    if (pdwNumSent != EC_NULL) {
        *pdwNumSent = 0;
    }
    if ((m_poEcDevice == EC_NULL) || !IsSendEnabled()) {
        ForgetAlStatus(*this);
        return EC_E_LINK_DISCONNECTED;
    }
    if ((m_dwNumCycConfigEntries == 0) || (m_aCyclicEntryMgmtDesc[0].wNumFrames == 0)) {
        return EC_E_NOERROR;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry   = &m_aCyclicEntryMgmtDesc[0];
    pEntry->wFramesMonitoringSndCnt  = 0;
    pEntry->wFramesMonitoringRcvCnt  = 0;
    pEntry->wFramesMonitoringProcCnt = 0;
    EC_T_DWORD dwRes = SwitchCycFramesToState(CycFramesTargetState(EC_TRUE));
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EcCycFrameDesc* pFrame = pEntry->apEcCycFrameDesc[0];
    EC_T_MEMPROV_DESC oProv;
    GetPDMemProvider(&oProv);
    EC_T_BYTE* pbyImage = oProv.pbyPDOutData;
    for (EC_T_WORD i = 0; (i < pFrame->wCmdCnt) && (pbyImage != EC_NULL); i++) {
        EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        if (!pCmd->bReadAlStatus) {
            continue;
        }
        if (m_bLatchReceiveTimesRequest) {
            /* turned back into the AL-status read when it comes back */
            SetLatchReceiveTimes((ETYPE_EC_CMD_HEADER*)&pbyImage[pCmd->wCmdTypeOffset]);
        }
        AgeAlStatusRead(pCmd);
    }
    if ((pFrame->wSize == 0) || (pbyImage == EC_NULL)) {
        return EC_E_NOERROR;
    }
    CEcDeviceBase* poMain = m_poEcDevice;
    CEcDeviceBase* poRed  = m_poEcDevice->IsSendEnabledOnRed() ? (CEcDeviceBase*)m_poEcDevice->GetRedDevice() : EC_NULL;
    EC_T_BYTE abyTaskId[4];
    EcSetDword(abyTaskId, pEntry->dwTaskId);
    LineIoctl(poMain, poMain->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
    LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
    pEntry->wFramesMonitoringSndCnt++;
    pFrame->bIsPending = EC_TRUE;
    /* counted as sent like in every other layout, or the sync units' counters would run below zero on the reply */
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        WkcStateSend(pFrame->apCycCmd[i]);
    }
    if (m_poEcDevice->IsSendEnabledOnMain()) {
        /* the template was checked at set-up to fit the image and the link frame, rounded up */
        EC_T_LINK_FRAMEDESC* pLinkFrame = (EC_T_LINK_FRAMEDESC*)pFrame->pvContext;
        memcpy(pLinkFrame->pbyFrame, pbyImage, EcCfgRoundUp(pFrame->wSize, C_dwCycDmaCopyAlign));
        pLinkFrame->dwSize = pFrame->wSize;
        dwRes = m_poEcDevice->SendFrameDrv(pLinkFrame);
    }
    if (dwRes != EC_E_NOERROR) {
        RefusedFrame(*this, pFrame);
    } else if (pdwNumSent != EC_NULL) {
        *pdwNumSent = 1;
    }
    LineIoctl(poMain, poMain->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    return dwRes;
}

EC_T_VOID CZentrel::ResetCyclicFrmMgr()
{
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry   = &m_aCyclicEntryMgmtDesc[dwEntry];
        pEntry->wFramesMonitoringSndCnt = 0;
        pEntry->wFramesMonitoringRcvCnt = 0;
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            pEntry->apEcCycFrameDesc[f]->bIsPending = EC_FALSE;
        }
    }
}
