/*
 * CZentrel: processing the cyclic frames that come back: the index check,
 * matching the datagrams, inputs and the AL-status read.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcDcmDcx.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcSdoServ.h"

namespace {

/* a datagram the master itself evaluates when it comes back: one test on the common path */
inline EC_T_BOOL CycCmdHasRecvRole(const EcCycCmdConfigDesc* pCmd)
{
    return (pCmd->bReadAlStatus | pCmd->bDcDistributeSystemTime | pCmd->bDcReadSystemTimeDiff | pCmd->bIsLogicalMBoxStateCmd) != 0;
}

} // namespace

EC_T_DWORD CZentrel::ProcessCycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize)
{
    if ((m_wAllCycEntriesNumFrames == 0) || (m_abyCycEntryIdxByFrameIdx == EC_NULL)) {
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwIdxAt = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1;
    if (dwSize <= dwIdxAt) {
        return EC_E_ERROR;
    }
    EC_T_BYTE byFrame = (EC_T_BYTE)(pbyFrame[dwIdxAt] % m_wAllCycEntriesNumFrames);
    return ProcessCycFrameOfEntry(pbyFrame, dwSize, m_abyCycEntryIdxByFrameIdx[byFrame], byFrame);
}

EC_T_DWORD CZentrel::ProcessCycFrameOfEntry(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwEntry, EC_T_BYTE byFrame)
{
    /* every length below is checked against the received size, not only against its own header */
    EC_T_DWORD dwFirst = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN;
    if (dwSize < dwFirst + ETYPE_EC_CMD_HEADER_LEN) {
        return EC_E_ERROR;
    }
    EC_T_DWORD dwRemaining = EC_MIN((EC_T_DWORD)EcFrameHdrGetLen(&pbyFrame[m_wEtherCAT_HeaderOffsetRecv]), dwSize - dwFirst);
    /* the lengths and the follow bit are read byte by byte where they lie; a
     * datagram at an odd address is read from its entry's aligned copy */
    EC_T_BYTE* pbyHdr = &pbyFrame[dwFirst];
    EC_T_BYTE byIdx   = pbyHdr[1];
    CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
    /* an entry's frames carry consecutive numbers from its first one on */
    EC_T_DWORD dwPosInEntry = (EC_T_DWORD)(byFrame - pEntry->byFrameIdxFirst);
    EcCycFrameDesc* pFrame  = ((dwPosInEntry < pEntry->wNumFrames) &&
                              (pEntry->apEcCycFrameDesc[dwPosInEntry]->byCmdHdrIdx == byFrame))
                                 ? pEntry->apEcCycFrameDesc[dwPosInEntry]
                                 : EC_NULL;
    if (pFrame == EC_NULL) {
        NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, byIdx);
        return EC_E_ERROR;
    }
    EC_T_BOOL  bInLent = EC_FALSE;
    EC_T_BYTE* pbyIn   = LendCycPdBase(EC_FALSE, dwEntry, (pEntry->wFramesMonitoringProcCnt == 0) ? EC_TRUE : EC_FALSE, &bInLent);
    pEntry->wFramesMonitoringProcCnt++;
    pFrame->bIsPending = EC_FALSE;

    /* FIXED and IN_DMA frames keep every datagram in place */
    const EC_T_BOOL bByPosition = ((m_FeatureField.eCycFrameLayout == eCycFrameLayout_FIXED) ||
                                   (m_FeatureField.eCycFrameLayout == eCycFrameLayout_IN_DMA)) ? EC_TRUE : EC_FALSE;
    EC_T_WORD wPos = 0;
    const EC_T_WORD wCmdCnt = pFrame->wCmdCnt;
    EcCycCmdConfigDesc* const* apCmd = pFrame->apCycCmd;
    for (;;) {
        /* length and follow bit share one word */
        EC_T_WORD wLenWord = EcGetWord(&pbyHdr[6]);
        EC_T_WORD wLen     = (EC_T_WORD)(wLenWord & EC_CMDHDR_LEN_MASK);
        EC_T_DWORD dwWire  = EcDgramWireLen(wLen);
        if (dwRemaining < dwWire) {
            ReportCorruptCycFrame();
            break;
        }
        /* an even address, the usual case, is used where it lies without a call */
        ETYPE_EC_CMD_HEADER* pHdr = ((((uintptr_t)pbyHdr) & 1) == 0) ? (ETYPE_EC_CMD_HEADER*)pbyHdr
                                                                    : AlignedCycCmdHeader(pbyHdr, dwWire, dwEntry);
        if ((EcCmdHdrGetIrq(pHdr) & (EC_DGRAM_IRQ_DL_STATUS | EC_DGRAM_IRQ_AL_STATUS)) != 0) {
            ReadEventBits(pHdr);
        }
        while (!bByPosition && (wPos < wCmdCnt) && !apCmd[wPos]->bActive) {
            wPos++;
        }
        if (wPos >= wCmdCnt) {
            NotifyFrameResponseError(0, 0, EC_TRUE, eRspErr_UNEXPECTED, 0, byIdx);
        } else {
            /* a fixed frame carries its inactive datagrams as NOP: nothing to do for them */
            EcCycCmdConfigDesc* pCmd = apCmd[wPos++];
            if (pCmd->bActive) {
                /* its working counter, its inputs and what the master reads from it */
                const EC_T_BYTE* pbyData = EcDgramData(pHdr);
                EC_T_WORD wWkc = EcGetWord(pbyData + wLen);
                pCmd->wLastWkc = wWkc;
                /* a clock datagram the master sent as NOP (no clock set up yet, no slave to read but the
                 * reference) asked nobody: its working counter of 0 is as expected */
                const EC_T_BOOL bSentAsNop = ((EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_NOP) &&
                                              (EcCmdHdrGetCmd(&pCmd->EcCmdHeader) != EC_CMD_TYPE_NOP)) ? EC_TRUE : EC_FALSE;
                EC_T_BOOL bWkcError = WkcStateProcess(pCmd, bSentAsNop ? pCmd->wExpectedWkc : wWkc);
                /* never more than the datagram carries, nor more than configured */
                EC_T_WORD wCopy = EC_MIN(wLen, pCmd->wDataLen);
                if (pCmd->bCopyInputs && (pbyIn != EC_NULL)) {
                    if ((wWkc != 0) && ((wWkc == pCmd->wExpectedWkc) ||
                                        (!m_FeatureField.bIgnoreInputsOnWkcError && (wWkc <= pCmd->wConfiguredWkc)))) {
                        memcpy(pbyIn + pCmd->dwInOffset, pbyData, wCopy);
                        if ((m_pDistributedClks != EC_NULL) && (m_pDistributedClks->m_eDcmMode == eDcmMode_Dcx)) {
                            static_cast<CEcDcx*>(m_pDistributedClks->m_poDcm)->RefreshExternalSyncStatus(pbyIn, pCmd->dwInOffset, wCopy);
                        }
                    } else if ((wWkc == 0) && m_FeatureField.bZeroInputsOnWkcZero) {
                        memset(pbyIn + pCmd->dwInOffset, 0, wCopy);
                    }
                }
                if (bWkcError && (m_dwCycCmdWkcErrorNotifyMaskedCnt == 0) && IsCycCmdWkcErrorReportable(pCmd)) {
                    NotifyCycCmdWkcError(pCmd);
                }
                if (CycCmdHasRecvRole(pCmd)) {
                    ProcessCycCmdRole(pCmd, pHdr, wLen, wWkc);
                }
            }
        }
        if ((wLenWord & EC_CMDHDR_NEXT_FLAG) == 0) {
            break;
        }
        dwRemaining -= dwWire;
        if (dwRemaining < ETYPE_EC_CMD_HEADER_LEN) {
            ReportCorruptCycFrame();
            break;
        }
        pbyHdr += dwWire;
    }
    if (pEntry->wFramesMonitoringProcCnt == pEntry->wFramesMonitoringSndCnt) {
        if (pEntry->wNumOfSwapInfos != 0) {
            SwapData(dwEntry, EC_TRUE, pbyIn);
        }
        if ((pEntry->wNumOfCopyInfos != 0) && !m_FeatureField.bCopyInfoInSendCycFrames) {
            S2SCopyData(dwEntry, pbyIn, RequestPDBasePointer(EC_TRUE, dwEntry));
            ReleasePDBasePointer(EC_TRUE, dwEntry);
        }
        if (m_wForceProcessDataEntries != 0) {
            ForceProcessDataInputs(pbyIn);
        }
        if (bInLent) {
            ReleasePDBasePointer(EC_FALSE, dwEntry);
        }
    }
    return EC_E_NOERROR;
}

EC_T_VOID CZentrel::ReportCorruptCycFrame()
{
    /* its datagrams up to here are taken; it counts as malformed like a frame the link device drops */
    m_dwMalformedFrames++;
    EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::ProcessCycFrame(): corrupt frame!\n");
}

inline EC_T_VOID CZentrel::ProcessCycCmdRole(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr, EC_T_WORD wLen, EC_T_WORD wWkc)
{
    const EC_T_BYTE* pbyData = EcDgramData(pHdr);
    if (pCmd->bDcDistributeSystemTime) {
        if (m_pDistributedClks != EC_NULL) {
            m_pDistributedClks->DistributeSystemTimeProcess(pCmd, pHdr);
        }
        return;
    }
    if (pCmd->bDcReadSystemTimeDiff) {
        /* the difference word must have come back with the datagram */
        if ((m_pDistributedClks != EC_NULL) && (wLen >= 4)) {
            m_pDistributedClks->RefreshSyncWindowMonitoring(EcCmdHdrGetAdp(pHdr), EcGetDword(pbyData));
        }
        return;
    }
    if (pCmd->bIsLogicalMBoxStateCmd) {
        CheckLogicalStateMBox(pHdr, wLen);
        return;
    }
    if ((EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_BWR) && (EcCmdHdrGetAdo(pHdr) == C_wAdoRecvTimes)) {
        m_bLatchReceiveTimesRequest = EC_FALSE;
        if (m_FeatureField.eCycFrameLayout == eCycFrameLayout_IN_DMA) {
            /* back to the AL-status read in the frame the image holds */
            EC_T_MEMPROV_DESC oProv;
            GetPDMemProvider(&oProv);
            if (oProv.pbyPDOutData != EC_NULL) {
                ETYPE_EC_CMD_HEADER* pImageHdr = (ETYPE_EC_CMD_HEADER*)&oProv.pbyPDOutData[pCmd->wCmdTypeOffset];
                EcCmdHdrSetCmd(pImageHdr, EcCmdHdrGetCmd(&pCmd->EcCmdHeader));
                EcCmdHdrSetAdo(pImageHdr, C_wAdoAlStatus);
            }
        }
        return;
    }
    /* the AL status word must have come back with the datagram; one that comes back as sent to nobody (half of a
     * broken ring whose other half's copy was lost) is unanswered and ages */
    if ((wLen < 2) || (EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_NOP)) {
        return;
    }
    /* the job task's own word: no ordering needed */
    const EC_T_WORD wCur      = m_wCurMasterDeviceState.load(std::memory_order_relaxed);
    const EC_T_WORD wAlStatus = (EC_T_WORD)(EcGetWord(pbyData) & ~C_wAlStatusMaskOut);
    if ((wAlStatus != m_wAlStatusReg) && m_bStateMachIsStable && ((wAlStatus & DEVICE_STATE_MASK) != wCur) &&
        (m_pBusTopology != EC_NULL) && m_pBusTopology->m_bTopologyKnown.load(std::memory_order_relaxed)) {
        /* a slave left the master's state by itself (a watchdog, a power cycle): the slaves' states are read
         * anew, as for an AL-status event (a bus that changed is scanned first, which reads them too) */
        m_bALStatusIRQ = EC_TRUE;
    }
    SetAlStatusWkc(wWkc);
    m_wALStatusExpectedWkc = pCmd->wExpectedWkc;
    m_wAlStatusReg         = wAlStatus;
    pCmd->wALStatusAging   = C_wAlStatusAging;
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetAlStatusBrd((wWkc == pCmd->wExpectedWkc) ? EC_TRUE : EC_FALSE, m_wAlStatusReg);
    }
    const EC_T_WORD wLower = EC_MIN(m_wReqMasterDeviceState, wCur);
    if ((m_wAlStatusReg & C_wAlStatusErrorBit) && ((wCur == DEVICE_STATE_UNKNOWN) || (wLower != 1))) {
        m_bSlaveErrorDetected = EC_TRUE;
        NotifyStatusSlaveError();
    }
}
