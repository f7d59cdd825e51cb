/*
 * CZentrel: the acyclic datagram queue, frame sending, time-outs and retries,
 * and the master's own raw transfer.
 */
#include "EcMaster.h"

#include <atomic>
#include <string.h>

#include "EcAtomicWord.h"
#include "EcDistributedClocks.h"
#include "EcBusSlave.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcRedDevice.h"
#include "EcSlave.h"

namespace {

// Register address and data length of the filler datagram that SendAcycFrames queues when a cycle
// has nothing else to send.
const EC_T_DWORD EC_FILLER_ADO = 0x0910;
const EC_T_WORD  EC_FILLER_LEN = 8;

/* set by a test while API threads and the job task queue */
std::atomic<EC_PF_ACYC_QUEUE_FAULT> S_pfQueueFault{EC_NULL};

/* the status a test's fault hook refuses the datagram with, 0 without one */
EC_T_DWORD InjectedQueueFault(EC_T_DWORD dwInvokeId, EC_T_BOOL bMbxQueue)
{
    // The pointer is loaded once into a local, so a hook removed by another thread between the
    // test and the call cannot turn into a call through null.
    EC_PF_ACYC_QUEUE_FAULT pfFault = S_pfQueueFault.load(std::memory_order_relaxed);
    return (pfFault == EC_NULL) ? EC_E_NOERROR : pfFault(dwInvokeId, bMbxQueue);
}

} // namespace

// Passing EC_NULL removes the hook. The store does not wait for a queue call that has already
// loaded the old pointer, so the old function must stay callable for a while afterwards.
EC_T_VOID EcMasterSetQueueFault(EC_PF_ACYC_QUEUE_FAULT pfFault)
{
    S_pfQueueFault.store(pfFault, std::memory_order_relaxed);
}

/* ---- frame slots ------------------------------------------------------------------ */

EC_T_DWORD CZentrel::StartNewFrame(EC_T_BOOL bMbxQueue)
{
    // Takes a descriptor from the free FIFO and makes it the current frame, to which AppendCmd
    // adds datagrams. Both callers hold the current-frame lock. With no free descriptor, nothing
    // is changed and the command is refused; bMbxQueue only selects the log text.
    ECAT_SLAVEFRAME_DESC* pDesc = EC_NULL;
    if ((m_pFreeSlaveFrameDescFifo == EC_NULL) || !m_pFreeSlaveFrameDescFifo->Remove(pDesc)) {
        if (bMbxQueue) {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_WARNING,
                      "CZentrel::QueueMbxCmdReq() - resource: cannot queue ecat command,\nParameter "
                      "MasterConfig.dwMaxAcycFramesQueued too small!\n");
        } else {
            EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_WARNING,
                      "CZentrel::QueueRegisterCmdReq(): cannot queue ecat command, Parameter "
                      "MasterConfig.dwMaxAcycFramesQueued too small!\n");
        }
        return EC_E_ACYC_FRM_FREEQ_EMPTY;
    }
    CEcSlaveFrame* poFrame          = pDesc->poEcSlaveFrame;
    // Descriptors are reused, so everything the previous use may have left behind is reset here:
    // time stamp request, repeat count, flags and the timer.
    pDesc->bIgnoreFrameInAcycLimits = EC_FALSE;
    pDesc->pdwTimeStamp             = EC_NULL;
    pDesc->pvTimeStampCtxt          = EC_NULL;
    pDesc->pfnTimeStamp             = EC_NULL;
    pDesc->pdwLastTSResult          = EC_NULL;
    pDesc->wTimestampOffset         = 0;
    pDesc->wTimestampSize           = 0;
    pDesc->dwRepeatCnt              = 0;
    pDesc->bDontSendOnRed           = EC_FALSE;
    poFrame->m_timeout.Stop();
    // The length starts at 0 and AppendCmd adds to it for each datagram.
    EcFrameHdrSet(poFrame->m_p88A4Header, 0);
    if (m_pEniMaster != EC_NULL) {
        memcpy(&poFrame->m_EthernetFrame[EC_FRAME_DST_MAC_OFFSET], m_pEniMaster->oMacDest.b, ETHERNET_ADDRESS_LEN);
    }
    memcpy(&poFrame->m_EthernetFrame[EC_FRAME_SRC_MAC_OFFSET], m_oMacSrc.b, ETHERNET_ADDRESS_LEN);
    // The duplicate table describes the current frame only, so it is emptied together with the
    // frame.
    m_dwDuplicateCheckCount      = 0;
    poFrame->m_nNumCmdsInFrame   = 0;
    // A null last header tells AppendCmd that the next datagram is the first one of the frame.
    poFrame->m_pLastEcCmdHeader  = EC_NULL;
    poFrame->m_nSpace            = m_dwMaxAcycFrameSize - m_wFrameHdrLen;
    m_pCurrPendingSlaveFrameDesc = pDesc;
    return EC_E_NOERROR;
}

// Writes one datagram behind the last one and fills the matching command descriptor. It checks
// neither space nor count: the caller must hold the current-frame lock, have a current frame, and
// have asked CurrFrameTakes or just started a new frame.
EC_T_VOID CZentrel::AppendCmd(EC_T_DWORD dwInvokeId, ECAT_SLAVECMD_CONTEXT* pContext, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                              EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData, EC_T_WORD wWkc,
                              EC_T_BOOL bIgnoreFrameInAcycLimits)
{
    ECAT_SLAVEFRAME_DESC* pDesc = m_pCurrPendingSlaveFrameDesc;
    CEcSlaveFrame* poFrame      = pDesc->poEcSlaveFrame;
    ETYPE_EC_CMD_HEADER* pPrev  = poFrame->m_pLastEcCmdHeader;
    ETYPE_EC_CMD_HEADER* pHdr;
    EC_T_BYTE byIdx;

    if (pPrev == EC_NULL) {
        pHdr  = (ETYPE_EC_CMD_HEADER*)(poFrame->m_p88A4Header + ETYPE_88A4_HEADER_LEN);
        byIdx = poFrame->m_byEcCmdHeaderIDX;
    } else {
        // The previous datagram was the last one until now; its header must announce that another
        // follows. The new header starts directly behind the previous datagram's wire length.
        EcCmdHdrSetNext(pPrev, EC_TRUE);
        pHdr  = (ETYPE_EC_CMD_HEADER*)((EC_T_BYTE*)pPrev + EcDgramWireLen(EcCmdHdrGetLen(pPrev)));
        // Only the first datagram carries the frame's index, the following ones get 0.
        byIdx = 0;
    }
    // The slave address goes into the low word and the register offset into the high word: wAdp
    // 0x03E9 and wAdo 0x0120 give 0x012003E9. The key in IsMbxDuplicate has the two words the
    // other way round.
    EcCmdHdrInit(pHdr, byCmd, byIdx, (EC_T_DWORD)wAdp | ((EC_T_DWORD)wAdo << 16), wLen);
    if (pData != EC_NULL) {
        memcpy(EcDgramData(pHdr), pData, wLen);
    } else {
        // Without data the area is zeroed, so no bytes of an earlier use of the slot are sent.
        // QueueMbxCmdReq relies on this before it fills in the mailbox headers.
        memset(EcDgramData(pHdr), 0, wLen);
    }
    EcDgramSetWkc(pHdr, wWkc);

    ECAT_SLAVECMD_DESC* pCmd = &poFrame->m_aEcCmdDesc[poFrame->m_nNumCmdsInFrame];
    pCmd->invokeId           = dwInvokeId;
    if (pContext != EC_NULL) {
        // The context is copied, so the caller's object may go out of scope after queueing, as the
        // local one in StartTransferRawCmd does.
        pCmd->oContext = *pContext;
    } else {
        memset(&pCmd->oContext, 0, sizeof(pCmd->oContext));
    }
    pCmd->pEcCmdHeader = pHdr;
    pCmd->cmd          = byCmd;
    pCmd->byIdx        = byIdx;
    pCmd->ado          = wAdo;
    pCmd->len          = wLen;
    poFrame->m_nNumCmdsInFrame++;
    poFrame->m_pLastEcCmdHeader = pHdr;

    EC_T_DWORD dwWire = EcDgramWireLen(wLen);
    // The space is unsigned, so it is held at 0 instead of wrapping round to a huge value that
    // would let CurrFrameTakes accept more datagrams.
    poFrame->m_nSpace = (poFrame->m_nSpace > dwWire) ? (poFrame->m_nSpace - dwWire) : 0;
    EC_T_WORD wEcatLen = (EC_T_WORD)(poFrame->GetEcatLen() + dwWire);
    EcFrameHdrSet(poFrame->m_p88A4Header, wEcatLen);
    // The flag is only ever set here, not cleared: one such command marks the whole frame until
    // StartNewFrame resets it.
    if (bIgnoreFrameInAcycLimits) {
        pDesc->bIgnoreFrameInAcycLimits = EC_TRUE;
    }
    // The IP/UDP header depends on the payload length, so it is rebuilt after every datagram.
    if (m_bIpUdp) {
        CreateIpUdpHeader(poFrame->m_EthernetFrame, (EC_T_WORD)(wEcatLen + ETYPE_88A4_HEADER_LEN));
    }
}

/* ---- queueing -------------------------------------------------------------------- */

EC_T_DWORD CZentrel::QueueRegisterCmdReq(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd,
                                         EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData,
                                         EC_T_BOOL bIgnoreFrameInAcycLimits)
{
    // Checks the request without the lock, then adds it to the current frame. A frame that cannot
    // take the datagram is flushed first and a new one started. The command goes out with a later
    // send, not from here.
    if (wLen > m_wMaxDataLen) {
        return EC_E_INVALIDSIZE;
    }
    // Invoke ids below this limit belong to a configured slave, which must be found through the
    // context's station address and be present. A null context is therefore refused with
    // EC_E_SLAVE_NOT_PRESENT as well.
    if (dwInvokeId < INVOKE_ID_BUS_SLAVE_FIRST) {
        CEcSlave* pSlave = (pContext == EC_NULL) ? EC_NULL : GetSlaveByCfgFixedAddr(pContext->wFixedAddr);
        if ((pSlave == EC_NULL) || (pSlave->m_ePresenceOnBus != ePRESENT)) {
            return EC_E_SLAVE_NOT_PRESENT;
        }
    } else if ((dwInvokeId == INVOKE_ID_MASTER_RAW_CMD) && !m_bStateMachIsStable) {
        return EC_E_BUSY;
    }
    EC_T_DWORD dwFault = InjectedQueueFault(dwInvokeId, EC_FALSE);
    if (dwFault != EC_E_NOERROR) {
        return dwFault;
    }

    // Held to the end, so that testing, flushing, starting and appending work on the same current
    // frame even when several threads queue commands.
    CEcOsLockGuard oLock(m_poCurrPendingSlaveFrameLock);
    if ((m_pCurrPendingSlaveFrameDesc != EC_NULL) && !CurrFrameTakes(wLen)) {
        EC_T_DWORD dwRes = EcatFlushCurrPendingSlaveFrame();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    if (m_pCurrPendingSlaveFrameDesc == EC_NULL) {
        EC_T_DWORD dwRes = StartNewFrame(EC_FALSE);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // Register commands start with a working counter of 0, while mailbox commands pass their own
    // value.
    AppendCmd(dwInvokeId, pContext, byCmd, wAdp, wAdo, wLen, pData, 0, bIgnoreFrameInAcycLimits);
    return EC_E_NOERROR;
}

// Tells whether one more datagram fits by count and by bytes. The count is limited by the
// configured maximum and by the descriptor array of the frame: with 20 configured and room for 16,
// a frame holding 16 commands takes no more. There must be a current frame.
EC_T_BOOL CZentrel::CurrFrameTakes(EC_T_WORD wLen) const
{
    const CEcSlaveFrame* poFrame = m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame;
    EC_T_DWORD dwMaxCmds         = EC_MIN(m_dwMaxAcycCmdsPerFrame, poFrame->m_dwCmdDescCapacity);
    return ((poFrame->m_nNumCmdsInFrame < dwMaxCmds) && (poFrame->m_nSpace >= EcDgramWireLen(wLen))) ? EC_TRUE : EC_FALSE;
}

/* one frame never holds two accesses to one mailbox address, nor a mailbox
 * write and a mailbox read of one slave */
EC_T_BOOL CZentrel::IsMbxDuplicate(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_WORD wAdo) const
{
    const EC_T_WORD wMbxArea = 0x1000;
    // Slave address in the high word, offset in the low word: slave 0x03E9 and offset 0x1000 give
    // 0x03E91000.
    EC_T_DWORD dwKey         = ((EC_T_DWORD)wAdp << 16) | wAdo;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwDuplicateCheckCount; dwIdx++) {
        EC_T_DWORD dwEntry = m_adwDuplicateCheckAddress[dwIdx];
        // The same slave and offset count as a duplicate whatever the command is.
        if (dwEntry == dwKey) {
            return EC_TRUE;
        }
        // With a write to 0x1000 of slave 0x03E9 in the table, a read from 0x1400 of that slave is
        // refused here, as the commands differ. A second write to 0x1200 passes, and so does an
        // access to another slave.
        if (((dwEntry >> 16) == wAdp) && ((dwEntry & 0xFFFF) >= wMbxArea) && (wAdo >= wMbxArea) &&
            (m_adwDuplicateCheckCmd[dwIdx] != byCmd)) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

namespace {

/* mailbox header, protocol header and payload into a datagram's data area
 * (zeroed before); nothing is written beyond dwDgramLen */
EC_T_VOID FillMbxData(EC_T_BYTE* pbyDst, EC_T_DWORD dwDgramLen, const EC_T_VOID* pData,
                      const ETHERCAT_MBOX_HEADER* pMbx, const ETHERCAT_ETHERNET_HEADER* pEoe,
                      const ETHERCAT_CANOPEN_HEADER* pCoe, const EC_SDO_HDR* pSdo, const EC_FOE_HDR* pFoe,
                      const EC_SOE_HDR* pSoe, const EC_AOE_HDR* pAoe, const EC_AOE_CMD_HDR* pAoeCmd)
{
    // The members are filled by position, so the order here must follow EC_T_MBX_MSG: the headers
    // first and the payload last, unlike the parameter list.
    const EC_T_MBX_MSG oMsg = {pMbx, pEoe, pCoe, pSdo, pFoe, pSoe, pAoe, pAoeCmd, pData};
    EcMbxFillMsg(pbyDst, dwDgramLen, oMsg);
}

} // namespace

// Queues a mailbox datagram in the same way as QueueRegisterCmdReq, but keeps conflicting mailbox
// accesses in separate frames and builds the data area from the protocol headers and the payload.
// It does not check here whether the slave is present.
EC_T_DWORD CZentrel::QueueMbxCmdReq(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_DWORD dwInvokeId, EC_T_BYTE byCmd,
                                    EC_T_WORD wAdp, EC_T_WORD wAdo, EC_T_WORD wLen, const EC_T_VOID* pData,
                                    EC_T_WORD wWkc, const ETHERCAT_MBOX_HEADER* pMbx,
                                    const ETHERCAT_ETHERNET_HEADER* pEoe, const ETHERCAT_CANOPEN_HEADER* pCoe,
                                    const EC_SDO_HDR* pSdo, const EC_FOE_HDR* pFoe, const EC_SOE_HDR* pSoe,
                                    const EC_AOE_HDR* pAoe, const EC_AOE_CMD_HDR* pAoeCmd)
{
    if (wLen > m_wMaxDataLen) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::QueueMbxCmdReq() - ecat command is too long!\n");
        return EC_E_INVALIDSIZE;
    }
    EC_T_DWORD dwFault = InjectedQueueFault(dwInvokeId, EC_TRUE);
    if (dwFault != EC_E_NOERROR) {
        return dwFault;
    }
    CEcOsLockGuard oLock(m_poCurrPendingSlaveFrameLock);
    // The duplicate test is only of interest when the datagram would fit; otherwise the next step
    // flushes the frame anyway.
    if ((m_pCurrPendingSlaveFrameDesc != EC_NULL) && CurrFrameTakes(wLen) && IsMbxDuplicate(byCmd, wAdp, wAdo)) {
        EcatFlushCurrPendingSlaveFrame();
    }
    if ((m_pCurrPendingSlaveFrameDesc != EC_NULL) && !CurrFrameTakes(wLen)) {
        EC_T_DWORD dwRes = EcatFlushCurrPendingSlaveFrame();
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    if (m_pCurrPendingSlaveFrameDesc == EC_NULL) {
        EC_T_DWORD dwRes = StartNewFrame(EC_TRUE);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // No data is passed, so AppendCmd clears the area and FillMbxData then writes into zeroed
    // bytes.
    AppendCmd(dwInvokeId, pContext, byCmd, wAdp, wAdo, wLen, EC_NULL, wWkc, EC_FALSE);
    CEcSlaveFrame* poFrame = m_pCurrPendingSlaveFrameDesc->poEcSlaveFrame;
    FillMbxData(EcDgramData(poFrame->m_pLastEcCmdHeader), wLen, pData, pMbx, pEoe, pCoe, pSdo, pFoe, pSoe, pAoe,
                pAoeCmd);
    // The access is recorded after it has been appended, so that the following mailbox commands
    // are checked against it. Register commands are not entered in this table.
    if (m_dwDuplicateCheckCount < EC_NUMOF_DUPLICATE_CHECK) {
        m_adwDuplicateCheckAddress[m_dwDuplicateCheckCount] = ((EC_T_DWORD)wAdp << 16) | wAdo;
        m_adwDuplicateCheckCmd[m_dwDuplicateCheckCount]     = byCmd;
        m_dwDuplicateCheckCount++;
    }
    return EC_E_NOERROR;
}

// Writes the number of the transmission into the frame, counted from 0. With 3 retries the first
// sending gets 3 - 3 = 0, and after one loss m_retry is 2 and the mark becomes 1. Silent frames
// are not retried and keep mark 0.
EC_T_VOID CZentrel::WriteRetryMark(CEcSlaveFrame* poFrame)
{
    EC_T_DWORD dwTransmission = (poFrame->m_retry == EC_SLAVEFRAME_SILENT)
                                    ? 0
                                    : (EC_T_DWORD)(poFrame->m_wRetryStart - poFrame->m_retry);
    EcFrameSetRetryMark(poFrame->m_EthernetFrame, dwTransmission);
}

// Puts the frame on the device's send FIFO; SendAcycFrames does the sending. AddNoLock is used
// because the FIFO is guarded by the device's own descriptor lock. Returns false without a FIFO or
// when the FIFO does not take the entry.
EC_T_BOOL CZentrel::QueueForSending(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc)
{
    CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>* pSendFifo = m_poEcDevice->DeviceFrameDescFifo();
    if (pSendFifo == EC_NULL) {
        return EC_FALSE;
    }
    CEcOsLockGuard oLock(m_poEcDevice->FrameDescLock());
    return pSendFifo->AddNoLock(pSlaveFrameDesc);
}

// Closes the current frame: sets retries and time stamp options, hands it to the send FIFO and
// lists it as pending for the time-out check. Afterwards there is no current frame, so the next
// command starts a new one.
EC_T_DWORD CZentrel::EcatFlushCurrPendingSlaveFrameStamp(EC_PF_TIMESTAMP pfnTimeStamp, EC_T_PVOID pvTimeStampCtxt,
                                                         EC_T_DWORD* pdwTimeStamp, EC_T_WORD wTimestampOffset,
                                                         EC_T_WORD wTimestampSize, EC_T_DWORD dwRepeatCnt,
                                                         EC_T_WORD wRetry, EC_T_BOOL bDontSendOnRed)
{
    CEcOsLockGuard oLock(m_poCurrPendingSlaveFrameLock);
    ECAT_SLAVEFRAME_DESC* pDesc = m_pCurrPendingSlaveFrameDesc;
    // Nothing collected is not an error, so callers may flush without asking first.
    if (pDesc == EC_NULL) {
        return EC_E_NOERROR;
    }
    CEcSlaveFrame* poFrame = pDesc->poEcSlaveFrame;

    // 0 selects the configured number of retries, EC_SLAVEFRAME_SILENT means no retry and no
    // result delivery, and other values are taken up to 15.
    if (wRetry == 0) {
        poFrame->m_retry = (EC_T_WORD)m_dwMaxAcycCmdRetries;
    } else if (wRetry == EC_SLAVEFRAME_SILENT) {
        poFrame->m_retry = EC_SLAVEFRAME_SILENT;
    } else {
        /* more transmissions than the 4-bit mark can tell apart would let a
         * reply to an old one through */
        poFrame->m_retry = (EC_T_WORD)EC_MIN((EC_T_DWORD)wRetry, (EC_T_DWORD)15);
    }
    // The start value must be stored before the mark is written, because WriteRetryMark computes
    // the difference of the two.
    poFrame->m_wRetryStart  = poFrame->m_retry;
    WriteRetryMark(poFrame);
    pDesc->wTimestampOffset = wTimestampOffset;
    pDesc->wTimestampSize   = wTimestampSize;
    pDesc->dwRepeatCnt      = dwRepeatCnt;
    pDesc->bDontSendOnRed   = bDontSendOnRed;
    if (pfnTimeStamp != EC_NULL) {
        pDesc->pfnTimeStamp    = pfnTimeStamp;
        pDesc->pvTimeStampCtxt = pvTimeStampCtxt;
        pDesc->pdwTimeStamp    = pdwTimeStamp;
        if ((m_pDistributedClks != EC_NULL) && (m_pDistributedClks->m_poDcm != EC_NULL)) {
            m_pDistributedClks->m_poDcm->GetTimeStampCallback(EC_NULL, EC_NULL, &pDesc->pdwLastTSResult);
        }
    }

    // On failure the frame stays the current one with its commands, so a later flush can try
    // again.
    if ((m_poEcDevice == EC_NULL) || !QueueForSending(pDesc)) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_WARNING,
                  "EcatFlushCurrPendingSlaveFrame(): cannot queue ethernet frame!\nConfiguration Parameter "
                  "MasterConfig.dwMaxAcycFramesQueued too small?\n");
        return EC_E_BUSY;
    }
    // From here on SuperviseAcycFrames watches the frame until it is answered, retried or
    // cancelled.
    m_pPendingSlaveFrameDescFifo->Add(pDesc);
    m_pCurrPendingSlaveFrameDesc = EC_NULL;
    return EC_E_NOERROR;
}

// Lets a caller make sure that its next dwNumCmds datagrams can share one frame. If they do not
// fit, the current frame is flushed and the next queue call starts an empty one. Without a current
// frame there is nothing to do.
EC_T_DWORD CZentrel::PrepareFreeFrameSpace(EC_T_DWORD dwMinSpace, EC_T_DWORD dwNumCmds)
{
    if (dwMinSpace > m_wMaxDataLen) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::PrepareFreeFrameSpace() - ecat command is too long!\n");
        return EC_E_INVALIDSIZE;
    }
    CEcOsLockGuard oLock(m_poCurrPendingSlaveFrameLock);
    ECAT_SLAVEFRAME_DESC* pDesc = m_pCurrPendingSlaveFrameDesc;
    if (pDesc == EC_NULL) {
        return EC_E_NOERROR;
    }
    CEcSlaveFrame* poFrame = pDesc->poEcSlaveFrame;
    EC_T_DWORD dwMaxCmds   = EC_MIN(m_dwMaxAcycCmdsPerFrame, poFrame->m_dwCmdDescCapacity);
    // With a limit of 10 commands and 8 already in the frame, 2 more are accepted, while 3 give 11
    // and cause a flush.
    if ((poFrame->m_nNumCmdsInFrame + dwNumCmds <= dwMaxCmds) && (poFrame->m_nSpace >= dwMinSpace)) {
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwRes        = EcatFlushCurrPendingSlaveFrame();
    m_dwDuplicateCheckCount = 0;
    return dwRes;
}

/* ---- sending ---------------------------------------------------------------------- */

namespace {

/* io-control dwCode on a line that asks for it (bRequired) */
EC_T_VOID LinkIoctlIfRequired(CEcDeviceBase* poDevice, EC_T_BOOL bRequired, EC_T_DWORD dwCode)
{
    if ((poDevice != EC_NULL) && bRequired) {
        EC_T_LINK_IOCTLPARMS oParms;
        memset(&oParms, 0, sizeof(oParms));
        poDevice->LinkIoctl(dwCode, &oParms);
    }
}

} // namespace

// Sends what has been queued and reports the number of frames. The link is told the frame type
// before sending and asked to flush after it, on both lines where they require it.
EC_T_DWORD CZentrel::SendAcycFrames(EC_T_DWORD* pdwNumSendFrames)
{
    EC_T_WORD wNumFrames = 0;
    if (pdwNumSendFrames != EC_NULL) {
        *pdwNumSendFrames = 0;
    }
    if (m_poEcDevice == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    // Without a link the queued frames are cancelled, so that their requesters get a result
    // instead of waiting. This is not reported as an error.
    if (!IsSendEnabled()) {
        m_poEcDevice->CancelQueuedFrames(EC_E_LINK_DISCONNECTED);
        return EC_E_NOERROR;
    }
    // While this request is set nothing is sent; the frames stay queued for a later call.
    if (m_bLatchReceiveTimesRequest) {
        return EC_E_NOERROR;
    }
    // The partly filled current frame is closed so that its commands go out with this call.
    EcatFlushCurrPendingSlaveFrame();

    CEcDeviceBase* poMain = m_poEcDevice;
    CEcDeviceBase* poRed  = m_poEcDevice->IsSendEnabledOnRed() ? (CEcDeviceBase*)m_poEcDevice->GetRedDevice() : EC_NULL;
    LinkIoctlIfRequired(poMain, poMain->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_ACYCLIC);
    // The null test is repeated here because the argument is evaluated before LinkIoctlIfRequired
    // can test the pointer.
    LinkIoctlIfRequired(poRed, (poRed != EC_NULL) && poRed->IsFramesTypeRequired(), EC_LINKIOCTL_FRAMETYPE_ACYCLIC);

    EC_T_DWORD dwRes = m_poEcDevice->SendQueuedFrames(&wNumFrames);
    // Fillers are sent only when sending succeeded, no frame went out, and clock distribution is
    // active with a known reference clock.
    if ((dwRes == EC_E_NOERROR) && (wNumFrames == 0) && (m_pDistributedClks != EC_NULL) &&
        m_pDistributedClks->m_bAcycDistributionActive && (m_pDistributedClks->m_pBusSlaveRefClock != EC_NULL)) {
        /* keep the clocks' system time moving while nothing else is sent */
        EC_T_WORD wRefClock     = m_pDistributedClks->m_pBusSlaveRefClock->m_wStationFixedAddress;
        EC_T_DWORD dwFramesSet  = (m_pInitMasterParms == EC_NULL) ? 0 : m_pInitMasterParms->dwMaxAcycFramesPerCycle;
        // At least one filler is sent: a setting of 0, or missing parameters, gives 1, a setting
        // of 3 gives 3.
        EC_T_DWORD dwNumFillers = EC_MAX(dwFramesSet, (EC_T_DWORD)1);
        for (EC_T_DWORD dwIdx = 0; (dwIdx < dwNumFillers) && (dwRes == EC_E_NOERROR); dwIdx++) {
            dwRes = QueueRegisterCmdReq(EC_NULL, INVOKE_ID_DC_SYSTIME_FILLER, EC_CMD_TYPE_FRMW, wRefClock,
                                        (EC_T_WORD)EC_FILLER_ADO, EC_FILLER_LEN, EC_NULL);
            if (dwRes == EC_E_NOERROR) {
                // Flushing after each datagram gives every filler a frame of its own; otherwise
                // they would gather in one frame.
                dwRes = EcatFlushCurrPendingSlaveFrame();
            }
        }
        if (dwRes == EC_E_NOERROR) {
            dwRes = m_poEcDevice->SendQueuedFrames(&wNumFrames);
        }
    }
    LinkIoctlIfRequired(poMain, poMain->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES);
    LinkIoctlIfRequired(poRed, (poRed != EC_NULL) && poRed->IsFlushFramesRequired(), EC_LINKIOCTL_FLUSHFRAMES);
    if (pdwNumSendFrames != EC_NULL) {
        *pdwNumSendFrames = wNumFrames;
    }
    return dwRes;
}

/* ---- time-outs, retries and cancellation -------------------------------------------- */

EC_T_VOID CZentrel::SuperviseAcycFrames()
{
    // Frames on the lost FIFO are handled first, without waiting for their time-out. This FIFO is
    // read without a lock of its own, so the caller must hold the frame processing lock.
    ECAT_SLAVEFRAME_DESC* pDesc = EC_NULL;
    while ((m_pLostSlaveFrameDescFifo != EC_NULL) && m_pLostSlaveFrameDescFifo->RemoveNoLock(pDesc)) {
        ProcessLostSlaveFrame(pDesc);
    }
    while (m_pPendingSlaveFrameDescFifo != EC_NULL) {
        // Looking at the head and removing it happen under one lock, so that no other thread can
        // take or replace the head in between.
        m_pPendingSlaveFrameDescFifo->Lock();
        EC_T_BOOL bElapsed = m_pPendingSlaveFrameDescFifo->PeakNoLock(pDesc) &&
                             pDesc->poEcSlaveFrame->m_timeout.IsElapsed();
        if (bElapsed) {
            m_pPendingSlaveFrameDescFifo->RemoveNoLock(pDesc);
        }
        m_pPendingSlaveFrameDescFifo->Unlock();
        // Only the head is examined. Frames behind a head that has not elapsed wait for a later
        // call.
        if (!bElapsed) {
            break;
        }
        // Called after unlocking, because it adds the frame to this FIFO again or searches the
        // FIFO for it, and both take the lock themselves.
        ProcessLostSlaveFrame(pDesc);
    }
}

// Decides between retry and cancellation for a frame that has already been taken out of the
// pending or lost FIFO. With 3 retries a frame is sent 4 times: the losses at 3, 2 and 1 lead to a
// retransmission, the loss at 0 ends it with EC_E_TIMEOUT.
EC_T_VOID CZentrel::ProcessLostSlaveFrame(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc)
{
    CEcSlaveFrame* poFrame = pSlaveFrameDesc->poEcSlaveFrame;
    poFrame->m_timeout.Stop();
    if (m_pdwLostFrameCrt != EC_NULL) {
        EcWordAddRelaxed(m_pdwLostFrameCrt, (EC_T_DWORD)1);
    }
    // With sending disabled a retry is pointless, and a silent frame has none. Both are cancelled
    // without a retry failure notification.
    if (!IsSendEnabled() || (poFrame->m_retry == EC_SLAVEFRAME_SILENT)) {
        CancelAcycFrame(pSlaveFrameDesc, EC_E_TIMEOUT);
        return;
    }
    if (poFrame->m_retry == 0) {
        NotifyFrameResponseError(0, 0, EC_FALSE, eRspErr_RETRY_FAIL, poFrame->m_byEcCmdHeaderIDX,
                                 poFrame->m_byEcCmdHeaderIDX);
        CancelAcycFrame(pSlaveFrameDesc, EC_E_TIMEOUT);
        return;
    }
    EC_LOGMSG(GetLogParms(), (m_dwFrameResponseNotifyMaskedCnt != 0) ? EC_LOG_LEVEL_VERBOSE : EC_LOG_LEVEL_WARNING,
              "Timeout elapsed for acyclic frame IDX=0x%x, retry count = %d\n", (EC_T_DWORD)poFrame->m_byEcCmdHeaderIDX,
              (EC_T_INT)poFrame->m_retry);
    poFrame->m_retry--;
    pSlaveFrameDesc->dwRepeatCnt = 0;
    // Must come before the frame is queued again, because it changes the datagrams that will be
    // sent.
    CancelMbxCmds(pSlaveFrameDesc, EC_E_FRAME_LOST);
    // Written after the decrement, so that the new transmission has a different mark from the one
    // before.
    WriteRetryMark(poFrame);
    if (!QueueForSending(pSlaveFrameDesc)) {
        CancelAcycFrame(pSlaveFrameDesc, EC_E_TIMEOUT);
        return;
    }
    // The frame goes to the end of the pending list, behind those sent earlier.
    m_pPendingSlaveFrameDescFifo->Add(pSlaveFrameDesc);
}

// Passes a command's result to its requester. Ids above the configured slaves' range are handled
// by the master, the others by the slave with the station address in the context.
EC_T_VOID CZentrel::DeliverCmdResult(EC_T_DWORD dwResult, ECAT_SLAVECMD_DESC* pSlaveCmd,
                                     ETYPE_EC_CMD_HEADER* pEcCmdHeader, const EC_T_CHAR* szNoSlaveMsg)
{
    EC_T_DWORD dwInvokeId = pSlaveCmd->invokeId;
    if (dwInvokeId > INVOKE_ID_CFG_SLAVE_LAST) {
        ProcessCmdResult(dwResult, pSlaveCmd, pEcCmdHeader);
        return;
    }
    // These commands have already been reported or withdrawn, so nobody is to receive a second
    // result.
    if ((dwInvokeId == eMbxInvokeId_INVALIDATED_RECV_FROM_SLAVE) ||
        (dwInvokeId == eMbxInvokeId_INVALIDATED_SEND_TO_SLAVE)) {
        return;
    }
    CEcSlave* pSlave = GetSlaveByCfgFixedAddr(pSlaveCmd->oContext.wFixedAddr);
    if (pSlave == EC_NULL) {
        EC_LOGMSG(GetLogParms(), EC_LOG_LEVEL_WARNING, "%s", szNoSlaveMsg);
        return;
    }
    pSlave->ProcessCmdResult(dwResult, dwInvokeId, pEcCmdHeader);
}

// Ends the mailbox reads of a lost frame before it is retransmitted. The other datagrams, mailbox
// writes included, stay as they are and are sent again.
EC_T_VOID CZentrel::CancelMbxCmds(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc, EC_T_DWORD dwResult)
{
    CEcSlaveFrame* poFrame = pSlaveFrameDesc->poEcSlaveFrame;
    for (EC_T_DWORD dwIdx = 0; dwIdx < poFrame->m_nNumCmdsInFrame; dwIdx++) {
        ECAT_SLAVECMD_DESC* pCmd = &poFrame->m_aEcCmdDesc[dwIdx];
        if (!EcInvokeIdIsMbxRead(pCmd->invokeId) || (pCmd->cmd != EC_CMD_TYPE_FPRD)) {
            continue;
        }
        DeliverCmdResult(dwResult, pCmd, pCmd->pEcCmdHeader, "CZentrel::CancelMbxCmds() - EC_E_SLAVE_NOT_PRESENT\n");
        /* a retransmission never reads a mailbox again: the slave reads anew itself */
        EcCmdHdrSetCmd(pCmd->pEcCmdHeader, EC_CMD_TYPE_NOP);
        pCmd->cmd      = EC_CMD_TYPE_NOP;
        // With this id DeliverCmdResult drops the command, so a later cancellation of the frame
        // does not report the read twice.
        pCmd->invokeId = eMbxInvokeId_INVALIDATED_RECV_FROM_SLAVE;
    }
}

namespace {

/* takes one descriptor out of a FIFO, keeping the order of the others */
EC_T_BOOL RemoveFromFifoNoLock(CFiFoListDyn<ECAT_SLAVEFRAME_DESC*>* pFifo, ECAT_SLAVEFRAME_DESC* pDesc)
{
    EC_T_BOOL bFound   = EC_FALSE;
    // The count is read once, because entries put back would otherwise extend the loop. Each entry
    // passes through exactly once: removing B from A, B, C appends A, drops B and appends C, which
    // leaves A, C.
    EC_T_DWORD dwCount = pFifo->GetCount();
    for (EC_T_DWORD dwIdx = 0; dwIdx < dwCount; dwIdx++) {
        ECAT_SLAVEFRAME_DESC* pEntry = EC_NULL;
        pFifo->RemoveNoLock(pEntry);
        if (pEntry == pDesc) {
            bFound = EC_TRUE;
        } else {
            pFifo->AddNoLock(pEntry);
        }
    }
    return bFound;
}

} // namespace

// Removes the frame from both lists it may be on. A frame that is on neither is no problem, as the
// lists then come out unchanged.
EC_T_VOID CZentrel::RemoveFromPendingFifo(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc)
{
    /* in interrupt mode the link thread's reply processing moves frames from
     * the pending to the lost FIFO under the frame processing lock; the lost
     * FIFO has no lock of its own (the master timer holds this one already) */
    CEcOsLockGuard oLock(m_poProcessEcatFrameLock);
    if (m_pPendingSlaveFrameDescFifo != EC_NULL) {
        m_pPendingSlaveFrameDescFifo->Lock();
        RemoveFromFifoNoLock(m_pPendingSlaveFrameDescFifo, pSlaveFrameDesc);
        m_pPendingSlaveFrameDescFifo->Unlock();
    }
    if (m_pLostSlaveFrameDescFifo != EC_NULL) {
        RemoveFromFifoNoLock(m_pLostSlaveFrameDescFifo, pSlaveFrameDesc);
    }
}

// Returns the slot to the FIFO from which StartNewFrame takes its frames. Another thread may reuse
// it at once, so the caller must not touch the descriptor afterwards.
EC_T_VOID CZentrel::FreeSlaveFrame(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc)
{
    pSlaveFrameDesc->poEcSlaveFrame->m_timeout.Stop();
    m_pFreeSlaveFrameDescFifo->Add(pSlaveFrameDesc);
}

// Ends a frame for good: takes it off the lists, reports dwResult for each of its commands and
// frees the slot. Commands of a silent frame get no result.
EC_T_VOID CZentrel::CancelAcycFrame(ECAT_SLAVEFRAME_DESC* pSlaveFrameDesc, EC_T_DWORD dwResult)
{
    CEcSlaveFrame* poFrame = pSlaveFrameDesc->poEcSlaveFrame;
    /* a frame cancelled from the send queue is still listed as pending: a
     * later reply must not find it there once its slot is reused */
    RemoveFromPendingFifo(pSlaveFrameDesc);
    if (poFrame->m_retry != EC_SLAVEFRAME_SILENT) {
        for (EC_T_DWORD dwIdx = 0; dwIdx < poFrame->m_nNumCmdsInFrame; dwIdx++) {
            ECAT_SLAVECMD_DESC* pCmd = &poFrame->m_aEcCmdDesc[dwIdx];
            DeliverCmdResult(dwResult, pCmd, pCmd->pEcCmdHeader, "CZentrel::CancelAcycFrame() - EC_E_SLAVE_NOT_PRESENT\n");
        }
    }
    // Freeing comes last, because the delivery above still reads the descriptors and headers in
    // the slot.
    FreeSlaveFrame(pSlaveFrameDesc);
}

/* ---- the master's raw transfer --------------------------------------------------------- */

EC_T_DWORD CZentrel::StartTransferRawCmd(ECAT_SLAVECMD_CONTEXT* pContext, EC_T_BYTE byCmd, EC_T_WORD wAdp,
                                         EC_T_WORD wAdo, EC_T_WORD wLen, EC_T_VOID* pData)
{
    // Starts the master's only raw transfer slot and returns without waiting for the reply. A
    // successful start must be followed by FinishTransferRawCmd, otherwise the slot stays taken.
    if (wLen > m_wMaxDataLen) {
        return EC_E_INVALIDSIZE;
    }
    /* the slot's datagram carries the caller's client word and the transfer's own tag */
    ECAT_SLAVECMD_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    if (pContext != EC_NULL) {
        oContext.dwClientId = pContext->dwClientId;
    }
    {
        CEcOsLockGuard oLock(m_poEcTransferRawCmdLock);
        // The pending flag keeps the slot occupied even when the status is no longer busy, until
        // the result has been collected.
        if ((m_dwRawTferStatus == EC_E_BUSY) || m_bRawTferPending) {
            return EC_E_BUSY;
        }
        m_dwRawTferStatus = EC_E_BUSY;
        m_bRawTferPending = EC_TRUE;
        /* never 0, so that a datagram queued under the slot's invoke id with a zeroed context is not taken
         * for this transfer's reply */
        m_dwRawTferTag = (m_dwRawTferTag == 0xFFFFFFFF) ? 1 : (m_dwRawTferTag + 1);
        oContext.oSlaveRegisterTferDesc.dwTferId = m_dwRawTferTag;
        if ((byCmd == EC_CMD_TYPE_LWR) || (byCmd == EC_CMD_TYPE_BWR)) {
            m_pbyRawTferData  = EC_NULL;
            m_wRawTferDataLen = 0;
        } else {
            // The caller's pointer is kept until FinishTransferRawCmd clears it, so the buffer
            // must stay valid for that long.
            m_pbyRawTferData  = (EC_T_BYTE*)pData;
            m_wRawTferDataLen = wLen;
        }
    }
    // Queued only after the slot has been set up, so that status, tag and buffer are in place
    // before the datagram can be sent. The slot's lock is no longer held at this point.
    EC_T_DWORD dwRes = QueueRegisterCmdReq(&oContext, INVOKE_ID_MASTER_RAW_CMD, byCmd, wAdp, wAdo, wLen, pData);
    if (dwRes != EC_E_NOERROR) {
        // Nothing was queued, so no reply will come and the slot is released at once. The caller
        // gets the queueing error, not the slot's status.
        FinishTransferRawCmd();
    }
    return dwRes;
}

// Collects the status and frees the slot for the next transfer. If the reply has not arrived, it
// returns EC_E_BUSY and gives the transfer up; the next one gets a new tag, which tells it apart
// from the abandoned one.
EC_T_DWORD CZentrel::FinishTransferRawCmd()
{
    CEcOsLockGuard oLock(m_poEcTransferRawCmdLock);
    // The status must be read before it is reset below.
    EC_T_DWORD dwRes   = m_dwRawTferStatus;
    m_bRawTferPending  = EC_FALSE;
    m_dwRawTferStatus  = EC_E_NOERROR;
    m_pbyRawTferData   = EC_NULL;
    m_wRawTferDataLen  = 0;
    return dwRes;
}
