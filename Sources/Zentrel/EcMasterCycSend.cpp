/*
 * CZentrel: switching the cyclic datagrams with the state, building and
 * sending the frames of an entry every cycle.
 */
#include "EcMaster.h"

#include <string.h>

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
    for (EC_T_DWORD dwEntry = 0; dwEntry < m_dwNumCycConfigEntries; dwEntry++) {
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        for (EC_T_WORD f = 0; f < pEntry->wNumFrames; f++) {
            EcCycFrameDesc*     pFrame = pEntry->apEcCycFrameDesc[f];
            EcCycCmdConfigDesc* pFirst = EC_NULL;
            EcCycCmdConfigDesc* pLast  = EC_NULL;
            for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
                EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
                pCmd->bActive = ((wState & pCmd->wConfOpStatesMask) != 0) ? EC_TRUE : EC_FALSE;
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
        }
    }
}

EC_T_DWORD CZentrel::SwitchCycFramesForState()
{
    EC_T_WORD wState = m_wReqMasterDeviceState;
    if (m_FeatureField.bAdjustCycFramesAfterslavesStateChange) {
        wState = m_wCurMasterDeviceState;
    } else if ((m_wCurMasterDeviceState != DEVICE_STATE_UNKNOWN) && (m_wReqMasterDeviceState < m_wCurMasterDeviceState)) {
        /* going down, the datagrams of the higher state stay until it is left */
        wState = m_wCurMasterDeviceState;
    }
    if (wState == m_wCycFramesDeviceState) {
        return EC_E_NOERROR;
    }
    m_wCycFramesDeviceState = wState;
    if (wState == DEVICE_STATE_UNKNOWN) {
        return EC_E_INVALIDSTATE;
    }
    if ((wState == 1) || (wState == 2) || (wState == 4) || (wState == 8)) {
        AdjustCycFramesToState(wState);
    }
    return EC_E_NOERROR;
}

/* ---- sending ---------------------------------------------------------------------------------- */

EC_T_DWORD CZentrel::SendCycFramesByTaskId(EC_T_DWORD dwTaskId, EC_T_BOOL bStampJob, EC_T_DWORD* pdwNumSent)
{
    EC_T_DWORD dwNumSent = 0;
    EC_T_DWORD dwRes     = EC_E_NOERROR;
    if ((dwTaskId == EC_PD_BASE_ALL_ENTRIES) ||
        ((m_dwNumCycConfigEntries != 0) && (dwTaskId == m_aCyclicEntryMgmtDesc[0].dwTaskId))) {
        BusLoadMeaCycleComplete();
    }
    if (m_byMaxCycleIdx != 0) {
        m_byCurCycleIdx = (EC_T_BYTE)((m_byCurCycleIdx + 1u) % m_byMaxCycleIdx);
    }
    CEcDeviceBase* poMain = m_poEcDevice;
    CEcDeviceBase* poRed  = ((m_poEcDevice != EC_NULL) && m_poEcDevice->IsSendEnabledOnRed())
                                ? (CEcDeviceBase*)m_poEcDevice->GetRedDevice()
                                : EC_NULL;
    for (EC_T_DWORD dwEntry = 0; (dwEntry < m_dwNumCycConfigEntries) && (dwRes == EC_E_NOERROR); dwEntry++) {
        CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        if ((dwTaskId != EC_PD_BASE_ALL_ENTRIES) && (pEntry->dwTaskId != dwTaskId)) {
            continue;
        }
        EC_T_BYTE abyTaskId[4];
        EcSetDword(abyTaskId, pEntry->dwTaskId);
        LineIoctl(poMain, (poMain != EC_NULL) && poMain->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
        LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_CYCLIC, abyTaskId, 4);
        dwRes = SendCycFramesByEntry(dwEntry, bStampJob);
        dwNumSent += pEntry->wFramesMonitoringSndCnt;
    }
    LineIoctl(poMain, (poMain != EC_NULL) && poMain->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    LineIoctl(poRed, (poRed != EC_NULL) && poRed->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES, EC_NULL, 0);
    if (pdwNumSent != EC_NULL) {
        *pdwNumSent = dwNumSent;
    }
    return dwRes;
}

EC_T_DWORD CZentrel::SendCycFramesByEntry(EC_T_DWORD dwEntry, EC_T_BOOL bStampJob)
{
    EC_UNREFPARM(bStampJob);
    if (dwEntry >= m_dwNumCycConfigEntries) {
        return EC_E_INVALIDPARM;
    }
    if ((m_poEcDevice == EC_NULL) || !IsSendEnabled()) {
        return EC_E_LINK_DISCONNECTED;
    }
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    /* judge the previous cycle */
    if (pEntry->wFramesMonitoringProcCnt < pEntry->wFramesMonitoringSndCnt) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_NO_RESPONSE, 0, 0);
        ReleasePDBasePointer(EC_FALSE, dwEntry);
        if (m_pdwLostFrameCrt != EC_NULL) {
            (*m_pdwLostFrameCrt)++;
        }
    }
    if (pEntry->wFramesMonitoringRcvCnt > pEntry->wFramesMonitoringSndCnt) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, 0);
    }
    pEntry->wFramesMonitoringSndCnt  = 0;
    pEntry->wFramesMonitoringRcvCnt  = 0;
    pEntry->wFramesMonitoringProcCnt = 0;

    EC_T_DWORD dwRes = SwitchCycFramesForState();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_BYTE* pbyOut = RequestPDBasePointer(EC_TRUE, dwEntry);
    SwapData(dwEntry, EC_FALSE, pbyOut);
    if ((pEntry->wNumOfCopyInfos != 0) && m_FeatureField.bCopyInfoInSendCycFrames && (pbyOut != EC_NULL)) {
        S2SCopyData(dwEntry, RequestPDBasePointer(EC_FALSE, EC_PD_BASE_SINGLE_USE1), pbyOut);
    }
    if (m_wForceProcessDataEntries != 0) {
        ForceProcessDataOutputs(pbyOut);
    }
    for (EC_T_WORD f = 0; (f < pEntry->wNumFrames) && (dwRes == EC_E_NOERROR); f++) {
        dwRes = SendCycFrame(pEntry, pEntry->apEcCycFrameDesc[f], pbyOut, dwEntry);
    }
    SwapData(dwEntry, EC_FALSE, pbyOut);
    ReleasePDBasePointer(EC_TRUE, dwEntry);
    return dwRes;
}

EC_T_DWORD CZentrel::SendCycFrame(CYCLIC_ENTRY_MGMT_DESC* pEntry, EcCycFrameDesc* pFrame, const EC_T_BYTE* pbyOut,
                                  EC_T_DWORD dwEntry)
{
    EC_T_BYTE* pbyFrame = pFrame->pbyFrame;
    memcpy(pbyFrame, pFrame->byFrameHdr, m_wFrameHdrLen);
    EC_T_DWORD dwPos   = m_wFrameHdrLen;
    EC_T_DWORD dwCmds  = 0;
    ETYPE_EC_CMD_HEADER* pFirstHdr = EC_NULL;
    for (EC_T_WORD i = 0; i < pFrame->wCmdCnt; i++) {
        EcCycCmdConfigDesc* pCmd = pFrame->apCycCmd[i];
        if (!pCmd->bActive) {
            continue;
        }
        ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&pbyFrame[dwPos];
        memcpy(pHdr, &pCmd->EcCmdHeader, ETYPE_EC_CMD_HEADER_LEN);
        EC_T_BYTE* pbyData = EcDgramData(pHdr);
        if (pCmd->bCopyOutputs && (pbyOut != EC_NULL)) {
            memcpy(pbyData, pbyOut + pCmd->dwOutOffset, pCmd->wDataLen);
        } else {
            memset(pbyData, 0, pCmd->wDataLen);
        }
        if (pCmd->bReadAlStatus) {
            if ((dwEntry == 0) && m_bLatchReceiveTimesRequest) {
                /* latch the ports' receive times in all slaves */
                EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_BWR);
                EcCmdHdrSetAdo(pHdr, C_wAdoRecvTimes);
            } else if ((pCmd->wALStatusAging != 0) && (--pCmd->wALStatusAging == 0)) {
                m_wALStatusWkc = 0;
            }
        } else if (pCmd->bDcLatchReceiveTimes) {
            EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
        }
        if (pCmd->bCheckWkc) {
            WkcStateSend(pCmd);
        }
        EcDgramSetWkc(pHdr, 0);
        pFirstHdr = (pFirstHdr == EC_NULL) ? pHdr : pFirstHdr;
        dwPos += EcDgramWireLen(pCmd->wDataLen);
        dwCmds++;
    }
    if (dwCmds == 0) {
        return EC_E_NOERROR;
    }
    pEntry->byFramesMonitoringCycleIdx = m_byCurCycleIdx;
    pEntry->wFramesMonitoringSndCnt++;
    pFrame->bIsPending = EC_TRUE;
    EC_T_WORD wEcatLen = (EC_T_WORD)(dwPos - m_wFrameHdrLen);
    EcFrameHdrSet(&pbyFrame[m_wEtherCAT_HeaderOffset], wEcatLen);
    if (m_bIpUdp) {
        EcFrameCreateIpUdpHeader(pbyFrame, (EC_T_WORD)(wEcatLen + ETYPE_88A4_HEADER_LEN));
    }
    EcCmdHdrSetIdx(pFirstHdr, (EC_T_BYTE)(pFrame->byCmdHdrIdx + m_byCurCycleIdx * m_wAllCycEntriesNumFrames));
    EC_T_DWORD dwSize = dwPos;
    if (dwSize < EC_FRAME_MIN_LEN) {
        memset(&pbyFrame[dwSize], 0, EC_FRAME_MIN_LEN - dwSize);
        dwSize = EC_FRAME_MIN_LEN;
    }
    EC_T_DEVICE_FRAMEDESC oDevFrameDesc;
    memset(&oDevFrameDesc, 0, sizeof(oDevFrameDesc));
    EC_T_DWORD dwRes = m_poEcDevice->DeviceFrameDescCreate(&oDevFrameDesc, EC_TRUE, pbyFrame, dwSize);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    oDevFrameDesc.dwNumCmdsInFrame = dwCmds;
    return m_poEcDevice->DeviceFrameSendAndFree(&oDevFrameDesc, eFrameType_CYCLIC);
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
