/*
 * CZentrel: received frames. Foreign-frame filter, index check, frame store,
 * matching an acyclic reply with its pending frame and routing every
 * datagram's result to the owner its invoke id names.
 *
 * Lengths in a received frame come from the wire: an acyclic frame is
 * walked only after its whole datagram chain has been checked against the
 * received size (EcFrameCheckDatagrams, by the link device before the index
 * check, by the acyclic processing for stored frames); anything else is
 * dropped, counted and logged. The cyclic processing bounds its own walk, so
 * a cyclic frame is walked once, there (the redundancy handling's walks bound
 * themselves datagram by datagram).
 */
#include "EcMaster.h"

#include <string.h>

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDistributedClocks.h"
#include "EcEEPRom.h"
#include "EcFrameStore.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcSlave.h"

namespace {

const EC_T_DWORD EC_ALIGNED_BUF_LEN = 1536;
const EC_T_DWORD EC_CYC_ENTRY_ALL   = 0xFFFFFFFF;
const EC_T_DWORD EC_CYC_ENTRY_NONE  = 0xFFFFFFFE;

/* first byte of the first datagram header */
EC_T_BYTE* FirstCmdHeader(EC_T_BYTE* pbyFrame, EC_T_WORD wEcatHdrOffset)
{
    return pbyFrame + wEcatHdrOffset + ETYPE_88A4_HEADER_LEN;
}

} // namespace

/* ---- pre-processing ------------------------------------------------------------------- */

EC_T_BOOL CZentrel::ShallStoreEcatFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwCycEntryIdx)
{
    if (!m_bProcessFramesOnReceive) {
        return EC_TRUE;
    }
    EC_T_DWORD dwEntry = 0;
    if (CycFrameEntry(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, &dwEntry)) {
        /* cyclic frames: processed by the job that waits for their entry */
        return ((dwCycEntryIdx == EC_CYC_ENTRY_ALL) || (dwCycEntryIdx == dwEntry)) ? EC_FALSE : EC_TRUE;
    }
    /* acyclic frames: stored while one cyclic entry is being processed */
    return (dwCycEntryIdx < EC_CYC_ENTRY_NONE) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CZentrel::DiscardStoredFrames(CEcFrameStore* pStore, EC_T_BOOL bCyclic, EC_T_BOOL bAll)
{
    EC_STORED_FRAME_DESC oOldest;
    if (!pStore->TakeOldest(&oOldest)) {
        return;
    }
    EC_T_DWORD dwIdxAt = (EC_T_DWORD)m_wEtherCAT_HeaderOffsetRecv + ETYPE_88A4_HEADER_LEN + 1;
    EC_T_BYTE byIdx    = (oOldest.dwSize > dwIdxAt) ? oOldest.pbyFrame[dwIdxAt] : (EC_T_BYTE)0;
    pStore->Release(&oOldest);
    if (bAll) {
        pStore->ReleaseAll();
    }
    NotifyFrameResponseError(0, 0, bCyclic, eRspErr_UNEXPECTED, 0, byIdx);
}

EC_T_DWORD CZentrel::StoreEcatFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize)
{
    EC_T_DWORD dwEntry = 0;
    EC_T_BYTE byFrame  = 0;
    if (CycFrameEntry(pbyFrame, dwSize, &dwEntry, &byFrame)) {
        if (m_apPendingCycRxFrames == EC_NULL) {
            return EC_E_INVALIDSTATE;
        }
        CEcFrameStore* pStore                = m_apPendingCycRxFrames[dwEntry];
        const CYCLIC_ENTRY_MGMT_DESC* pEntry = &m_aCyclicEntryMgmtDesc[dwEntry];
        /* an entry's first frame again: what is still stored is of an older cycle */
        if (pStore->IsFull() || ((byFrame == pEntry->byFrameIdxFirst) && !pStore->IsEmpty())) {
            DiscardStoredFrames(pStore, EC_TRUE, EC_TRUE);
        }
        EC_T_BOOL bCompletes = (pEntry->wFramesMonitoringRcvCnt == pEntry->wFramesMonitoringSndCnt) ? EC_TRUE : EC_FALSE;
        EC_T_DWORD dwRes     = pStore->Store(pbyFrame, dwSize);
        if ((dwRes == EC_E_NOERROR) && bCompletes) {
            NotifyCycFramesReceived(dwEntry);
        }
        return dwRes;
    }
    if (m_pPendingAcycRxFrames == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    if (m_pPendingAcycRxFrames->IsFull()) {
        DiscardStoredFrames(m_pPendingAcycRxFrames, EC_FALSE, EC_FALSE);
    }
    return m_pPendingAcycRxFrames->Store(pbyFrame, dwSize);
}

EC_T_DWORD CZentrel::ProcessEcatFrame(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbMoreFramesExpected)
{
    EC_T_DWORD dwEntry = 0;
    EC_T_BYTE byFrame  = 0;
    if (CycFrameEntry(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, &dwEntry, &byFrame)) {
        return ProcessReceivedCycFrame(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize, dwEntry, byFrame,
                                       pbMoreFramesExpected);
    }
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsLock(m_poProcessEcatFrameLock);
    }
    const EC_T_DWORD dwRes = ProcessAcycFrame(pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize);
    if (m_poProcessEcatFrameLock != EC_NULL) {
        OsUnlock(m_poProcessEcatFrameLock);
    }
    return dwRes;
}

/* ---- acyclic replies ---------------------------------------------------------------------- */

EC_T_VOID CZentrel::PendingFifoPushFront(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc)
{
    m_pPendingSlaveFrameDescFifo->Lock();
    EC_T_DWORD dwCount = m_pPendingSlaveFrameDescFifo->GetCount();
    m_pPendingSlaveFrameDescFifo->AddNoLock(pSlaveFrameDesc);
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwCount; dwIdx++) {
        ECAT_SLAVEFRAME_DESC* pEntry = EC_NULL;
        m_pPendingSlaveFrameDescFifo->RemoveNoLock(pEntry);
        m_pPendingSlaveFrameDescFifo->AddNoLock(pEntry);
    }
    m_pPendingSlaveFrameDescFifo->Unlock();
}

ETYPE_EC_CMD_HEADER* CZentrel::AlignedCmdHeader(EC_T_BYTE* pbyHdr, EC_T_DWORD dwBytes, EC_T_WORD* pwBuffer)
{
    if ((((uintptr_t)pbyHdr) & 1) == 0) {
        return (ETYPE_EC_CMD_HEADER*)pbyHdr;
    }
    memcpy(pwBuffer, pbyHdr, EC_MIN(dwBytes, EC_ALIGNED_BUF_LEN));
    return (ETYPE_EC_CMD_HEADER*)pwBuffer;
}

ETYPE_EC_CMD_HEADER* CZentrel::AlignedCmdHeader(EC_T_BYTE* pbyHdr, EC_T_DWORD dwBytes)
{
    return AlignedCmdHeader(pbyHdr, dwBytes, m_pwAlignedAcycCmdBuffer);
}

EC_T_VOID CZentrel::ReadEventBits(const ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_T_WORD wIrq = EcCmdHdrGetIrq(pEcCmdHeader);
    if ((wIrq & EC_DGRAM_IRQ_DL_STATUS) && !m_bDLStatusIRQMasked) {
        m_bDLStatusIRQ = EC_TRUE;
    }
    if (wIrq & EC_DGRAM_IRQ_AL_STATUS) {
        m_bALStatusIRQ = EC_TRUE;
    }
}

EC_T_DWORD CZentrel::ProcessAcycFrame(EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize)
{
    EC_T_DWORD dwNumDgrams = 0;
    if ((pbyFrame == EC_NULL) || (m_pPendingSlaveFrameDescFifo == EC_NULL) ||
        (EcFrameCheckDatagrams(pbyFrame, dwSize, m_wEtherCAT_HeaderOffsetRecv, &dwNumDgrams) != EC_E_NOERROR) ||
        (dwNumDgrams == 0)) {
        m_dwMalformedFrames++;
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::ProcessAcycFrame(): malformed frame of %d bytes dropped\n",
                  (EC_T_INT)dwSize);
        return EC_E_INVALIDSIZE;
    }
    EC_T_BYTE* pbyRxHdr = FirstCmdHeader(pbyFrame, m_wEtherCAT_HeaderOffsetRecv);
    EC_T_BYTE byIdx     = pbyRxHdr[1];

    ECAT_SLAVEFRAME_DESC* pDesc = EC_NULL;
    m_pPendingSlaveFrameDescFifo->Lock();
    for (;;) {
        if (!m_pPendingSlaveFrameDescFifo->RemoveNoLock(pDesc)) {
            pDesc = EC_NULL;
            break;
        }
        if (!pDesc->poEcSlaveFrame->m_timeout.IsStarted()) {
            /* still waiting in the send queue, like every frame behind it: the
             * reply is not for it (a copy of an earlier use of its slot at
             * most), and passing it over would queue it twice */
            PendingFifoPushFront(pDesc);
            pDesc = EC_NULL;
            break;
        }
        if (pDesc->poEcSlaveFrame->m_byEcCmdHeaderIDX == byIdx) {
            break;
        }
        /* passed over by this reply: retried by the next master timer tick */
        m_pLostSlaveFrameDescFifo->AddNoLock(pDesc);
    }
    m_pPendingSlaveFrameDescFifo->Unlock();
    if (pDesc == EC_NULL) {
        NotifyFrameResponseError(0, 0, EC_FALSE, eRspErr_UNEXPECTED, 0, byIdx);
        return EC_E_INVALIDINDEX;
    }
    CEcSlaveFrame* poFrame = pDesc->poEcSlaveFrame;
    if (EcFrameGetRetryMark(pbyFrame) != EcFrameGetRetryMark(poFrame->m_EthernetFrame)) {
        /* a reply to an earlier transmission: the frame stays pending for
         * its current one */
        PendingFifoPushFront(pDesc);
        NotifyFrameResponseError(0, 0, EC_FALSE, eRspErr_UNEXPECTED, 0, byIdx);
        return EC_E_INVALIDINDEX;
    }

    EC_T_DWORD dwRxLeft = dwNumDgrams;
    for (EC_T_DWORD dwIdx = 0; dwIdx < poFrame->m_nNumCmdsInFrame; dwIdx++) {
        ECAT_SLAVECMD_DESC* pCmd   = &poFrame->m_aEcCmdDesc[dwIdx];
        ETYPE_EC_CMD_HEADER* pHdr  = EC_NULL;
        EC_T_DWORD dwResult        = EC_E_CMD_MISSING;
        EC_T_BYTE* pbyNextRxHdr    = EC_NULL;
        if (dwRxLeft != 0) {
            /* the chain was checked against the received size above */
            EC_T_WORD wRxLen = EcCmdHdrGetLen((const ETYPE_EC_CMD_HEADER*)pbyRxHdr);
            EC_T_BOOL bNext  = EcCmdHdrGetNext((const ETYPE_EC_CMD_HEADER*)pbyRxHdr);
            pHdr             = AlignedCmdHeader(pbyRxHdr, EcDgramWireLen(wRxLen));
            ReadEventBits(pHdr);
            dwResult = ((EcCmdHdrGetCmd(pHdr) == pCmd->cmd) && (EcCmdHdrGetIdx(pHdr) == pCmd->byIdx) &&
                        (EcCmdHdrGetAdo(pHdr) == pCmd->ado) && (wRxLen == pCmd->len))
                           ? EC_E_NOERROR
                           : EC_E_FRAME_LOST;
            dwRxLeft--;
            if (bNext && (dwRxLeft != 0)) {
                pbyNextRxHdr = pbyRxHdr + EcDgramWireLen(wRxLen);
            } else {
                dwRxLeft = 0;
            }
        }
        DeliverCmdResult(dwResult, pCmd, pHdr, "CZentrel::ProcessAcycFrame() - EC_E_SLAVE_NOT_PRESENT\n");
        pbyRxHdr = pbyNextRxHdr;
    }

    if (pDesc->dwRepeatCnt > 1) {
        /* further repetitions of this frame are still to come back */
        pDesc->dwRepeatCnt--;
        PendingFifoPushFront(pDesc);
        return EC_E_NOERROR;
    }
    FreeSlaveFrame(pDesc);
    return EC_E_NOERROR;
}

/* ---- routing by invoke id ------------------------------------------------------------------ */

EC_T_VOID CZentrel::ProcessCmdResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                     ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    EC_T_DWORD dwInvokeId = pSlaveCmd->invokeId;
    switch (EcInvokeIdOwner(dwInvokeId)) {
    case eInvokeIdOwner_BUS_SLAVE: {
        CEcBusSlave* pBusSlave = EC_NULL;
        if ((m_pBusTopology != EC_NULL) && (m_pBusTopology->m_pBusSlavesByFixedAddress != EC_NULL) &&
            m_pBusTopology->m_pBusSlavesByFixedAddress->Lookup(pSlaveCmd->oContext.wFixedAddr, pBusSlave) &&
            (pBusSlave != EC_NULL)) {
            pBusSlave->ProcessCmdResult(dwResult, dwInvokeId, pEcCmdHeader);
        }
        break;
    }
    case eInvokeIdOwner_MASTER_INITCMD:
        ProcessMasterInitCmd(dwResult, dwInvokeId, pEcCmdHeader);
        break;
    case eInvokeIdOwner_BUS_TOPOLOGY:
        if (m_pBusTopology != EC_NULL) {
            m_pBusTopology->ProcessResult(dwResult, pSlaveCmd, pEcCmdHeader);
        }
        break;
    case eInvokeIdOwner_HOT_CONNECT:
        m_oHotConnect.ProcessResult(dwResult, dwInvokeId, pEcCmdHeader);
        break;
    case eInvokeIdOwner_DIST_CLOCKS:
        if (m_pDistributedClks != EC_NULL) {
            m_pDistributedClks->ProcessResult(dwResult, dwInvokeId, pEcCmdHeader);
        }
        break;
    case eInvokeIdOwner_EEPROM:
        if (m_pEEPRom != EC_NULL) {
            m_pEEPRom->ProcessResult(dwResult, dwInvokeId, pEcCmdHeader);
        }
        break;
    case eInvokeIdOwner_SLV_REGISTER:
        NotifySlaveRegisterTransfer(dwResult, pSlaveCmd, pEcCmdHeader);
        break;
    case eInvokeIdOwner_MASTER_RAW_CMD: {
        OsLock(m_poEcTransferRawCmdLock);
        if ((m_dwRawTferStatus == EC_E_BUSY) && (pSlaveCmd->oContext.oSlaveRegisterTferDesc.dwTferId == m_dwRawTferTag)) {
            if (dwResult != EC_E_NOERROR) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                          "CZentrel::ProcessCmdResult() 'Master' : Communication Error '0x%x'.\n", dwResult);
                m_dwRawTferStatus = dwResult;
            } else if (EcDgramGetWkc(pEcCmdHeader) == 0) {
                EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR,
                          "CZentrel::ProcessCmdResult(): invalid working counter %d when receiving raw command result "
                          "(Master)\n",
                          0);
                m_dwRawTferStatus = EC_E_NOTREADY;
            } else {
                /* never more than the caller's buffer, whatever the reply says */
                EC_T_WORD wCopy = EC_MIN(m_wRawTferDataLen, EcCmdHdrGetLen(pEcCmdHeader));
                if ((m_pbyRawTferData != EC_NULL) && (wCopy != 0)) {
                    memcpy(m_pbyRawTferData, EcDgramData(pEcCmdHeader), wCopy);
                }
                m_dwRawTferStatus = EC_E_NOERROR;
            }
        }
        OsUnlock(m_poEcTransferRawCmdLock);
        break;
    }
    case eInvokeIdOwner_CLIENT_RAW_CMD:
        NotifyRawCmdDone(dwResult, pSlaveCmd, pEcCmdHeader);
        break;
    default:
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::ProcessCmdResult() Invalid invokeId = 0x%lx\n",
                  (unsigned long)dwInvokeId);
        break;
    }
}
