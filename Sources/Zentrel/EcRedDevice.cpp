/*
 * Cable-redundancy device: opening the second port, preparing both copies of
 * every frame, pairing the returning copies and merging them, and the line
 * state (intact, broken, fixed) that the merges find.
 */
#include <string.h>

#include "EcRedDevice.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcCfgMem.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcFrameTypes.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"

/* byte 6 of a frame (first byte of the source address) */
#define EC_RED_PROCESSED_BIT ((EC_T_BYTE)0x02) /* a slave controller processed the frame */
// The byte behind the one with the marks. PrepareRedCopy writes the running number into it and
// TakePartner finds the other copy of a frame by it.
#define EC_RED_FRAME_NUM_OFFSET 7
// A frame with this number has no partner to wait for, so CableRedFrameHandler merges it at once
// without looking into a queue.
#define EC_RED_ONE_LINE_NUM     ((EC_T_BYTE)255)
#define EC_RED_LAST_FRAME_NUM   ((EC_T_BYTE)254)
// Time-outs in a row, without a frame from the missing line between them, after which that line
// counts as lost. CableRedFrameHandler sets the count back to 0 with each frame the line delivers.
#define EC_RED_LOSS_LIMIT       3
#define EC_RED_ADO_SYSTIME      ((EC_T_WORD)0x0910)
// The status register answers a broadcast read in each slave, and each answer raises the working
// counter by one. The counter of this read is therefore the number of slaves the frame reached.
#define EC_RED_ADO_ALSTATUS     ((EC_T_WORD)0x0130)

namespace {

// Tells which copy a frame is, not where it arrived. In a closed ring each copy comes back on the
// other port, so mark and port differ; at a break they agree.
inline EC_T_BOOL IsRedCopy(const EC_T_BYTE* pbyFrame)
{
    return (pbyFrame[EC_FRAME_SRC_MAC_OFFSET] & EC_RED_MARK_BIT) ? EC_TRUE : EC_FALSE;
}

inline EC_T_BOOL IsProcessed(const EC_T_BYTE* pbyFrame)
{
    return (pbyFrame[EC_FRAME_SRC_MAC_OFFSET] & EC_RED_PROCESSED_BIT) ? EC_TRUE : EC_FALSE;
}

// The commands that address a slave by its position. Such an address is counted up by each slave
// it passes, so it has to be recalculated when the bus falls into two halves.
inline EC_T_BOOL IsAutoInc(EC_T_BYTE byCmd)
{
    return ((byCmd == EC_CMD_TYPE_APRD) || (byCmd == EC_CMD_TYPE_APWR) || (byCmd == EC_CMD_TYPE_APRW) ||
            (byCmd == EC_CMD_TYPE_ARMW))
               ? EC_TRUE
               : EC_FALSE;
}

inline EC_T_BOOL IsAlStatusRead(const ETYPE_EC_CMD_HEADER* pHdr)
{
    return ((EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_BRD) && (EcCmdHdrGetAdo(pHdr) == EC_RED_ADO_ALSTATUS)) ? EC_TRUE
                                                                                                       : EC_FALSE;
}

/* the datagram at dwOffset when it lies whole within the frame, else NULL: lengths from the wire are
 * never followed past the frame */
inline ETYPE_EC_CMD_HEADER* DgramAt(const EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize, EC_T_DWORD dwOffset)
{
    // Two steps: the length field may be read only once the header is known to lie within the
    // frame, and only then can the end of the data be checked.
    if ((dwOffset + ETYPE_EC_OVERHEAD) > dwSize) {
        return EC_NULL;
    }
    ETYPE_EC_CMD_HEADER* pHdr = (ETYPE_EC_CMD_HEADER*)&pbyFrame[dwOffset];
    return ((dwOffset + EcDgramWireLen(EcCmdHdrGetLen(pHdr))) <= dwSize) ? pHdr : EC_NULL;
}

/* the offset of the datagram after pHdr, or 0 after the last one */
inline EC_T_DWORD NextDgram(const ETYPE_EC_CMD_HEADER* pHdr, EC_T_DWORD dwOffset)
{
    // 0 can serve as the end mark because a datagram lies behind the frame's headers and so never
    // starts at offset 0.
    return EcCmdHdrGetNext(pHdr) ? (dwOffset + EcDgramWireLen(EcCmdHdrGetLen(pHdr))) : 0;
}

/* a machine word at a time: a broken ring's two halves are merged in every cycle */
EC_T_VOID OrData(EC_T_BYTE* pbyTo, const EC_T_BYTE* pbyFrom, EC_T_WORD wLen)
{
    // The copies through memcpy allow for data at odd addresses, which a cast to a 64-bit pointer
    // would not. With 13 bytes the first loop takes 8 and the second the other 5.
    EC_T_DWORD i = 0;
    for (; (i + sizeof(EC_T_UINT64)) <= wLen; i += sizeof(EC_T_UINT64)) {
        EC_T_UINT64 qwTo   = 0;
        EC_T_UINT64 qwFrom = 0;
        memcpy(&qwTo, &pbyTo[i], sizeof(qwTo));
        memcpy(&qwFrom, &pbyFrom[i], sizeof(qwFrom));
        qwTo |= qwFrom;
        memcpy(&pbyTo[i], &qwTo, sizeof(qwTo));
    }
    for (; i < wLen; i++) {
        pbyTo[i] |= pbyFrom[i];
    }
}

EC_T_VOID EmptyQueue(EC_RED_UNPROC_T* pQueue)
{
    // Only the counters are reset. Slots that hold lent driver buffers stay listed in
    // m_apLentSlots until GiveBackLentFrames returns them.
    pQueue->dwNum     = 0;
    pQueue->dwHeadIdx = 0;
    pQueue->dwTailIdx = 0;
}

inline EC_T_DWORD NextSlot(EC_T_DWORD dwIdx)
{
    return (dwIdx + 1) % EC_RED_UNPROC_SLOTS;
}

} // namespace

CEcRedDevice::CEcRedDevice(CEcDevice* poEcDevice)
    : CEcDeviceBase(EC_TRUE), m_bLinkWasConnected(EC_TRUE), m_poEcDevice(poEcDevice), m_dwMainFrameLossCnt(0),
      m_bMainFrameLoss(EC_FALSE), m_dwMainHeardMs(0), m_dwRedFrameLossCnt(0), m_bRedFrameLoss(EC_FALSE),
      m_dwRedHeardMs(0), m_pbyRedFrame(EC_NULL),
      m_byRedFrameId(0), m_pMLog(poEcDevice->GetMemLog()), m_bLendFrames(EC_FALSE), m_dwLentFrames(0)
{
    // The buffers come only with InitInstance. Until then the cleared queues hold null frame
    // pointers, which is also what FreeInstance leaves behind.
    memset(m_apLentSlots, 0, sizeof(m_apLentSlots));
    memset(&m_scMainLineUnproc, 0, sizeof(m_scMainLineUnproc));
    memset(&m_scRedLineUnproc, 0, sizeof(m_scRedLineUnproc));
    SetMaster(poEcDevice->GetMaster());
}

CEcRedDevice::~CEcRedDevice()
{
    if (m_bOpened) {
        // Lent buffers belong to the link, so they go back while it is still open, and before
        // FreeInstance releases the slots that refer to them.
        GiveBackLentFrames();
        CloseDeviceBase(EC_FALSE);
    }
    FreeInstance();
}

EC_T_VOID CEcRedDevice::FreeInstance()
{
    // Each pointer is cleared after its block is freed, as this can run twice: once when
    // InitInstance fails and again in the destructor.
    EcCfgFree(m_pMLog, m_pbyRedFrame, EC_RED_FRAME_BUFFER_LEN);
    m_pbyRedFrame = EC_NULL;
    EcCfgFree(m_pMLog, m_scMainLineUnproc.pbyFrames, EC_RED_UNPROC_SLOTS * sizeof(EC_RED_UNPROC_SLOT));
    m_scMainLineUnproc.pbyFrames = EC_NULL;
    EcCfgFree(m_pMLog, m_scRedLineUnproc.pbyFrames, EC_RED_UNPROC_SLOTS * sizeof(EC_RED_UNPROC_SLOT));
    m_scRedLineUnproc.pbyFrames = EC_NULL;
}

EC_T_DWORD CEcRedDevice::InitInstance(EC_T_VOID* pvUnused)
{
    EC_UNREFPARM(pvUnused);
    m_pbyRedFrame                = (EC_T_BYTE*)EcCfgAlloc(m_pMLog, EC_RED_FRAME_BUFFER_LEN);
    m_scMainLineUnproc.pbyFrames = (EC_RED_UNPROC_SLOT*)EcCfgAlloc(m_pMLog, EC_RED_UNPROC_SLOTS * sizeof(EC_RED_UNPROC_SLOT));
    m_scRedLineUnproc.pbyFrames  = (EC_RED_UNPROC_SLOT*)EcCfgAlloc(m_pMLog, EC_RED_UNPROC_SLOTS * sizeof(EC_RED_UNPROC_SLOT));
    // All or nothing: when one block is missing the others are freed too, so a failed call leaves
    // no half-built queue.
    if ((m_pbyRedFrame == EC_NULL) || (m_scMainLineUnproc.pbyFrames == EC_NULL) || (m_scRedLineUnproc.pbyFrames == EC_NULL)) {
        FreeInstance();
        return EC_E_NOMEMORY;
    }
    memset(m_pbyRedFrame, 0, EC_RED_FRAME_BUFFER_LEN);
    memset(m_scMainLineUnproc.pbyFrames, 0, EC_RED_UNPROC_SLOTS * sizeof(EC_RED_UNPROC_SLOT));
    memset(m_scRedLineUnproc.pbyFrames, 0, EC_RED_UNPROC_SLOTS * sizeof(EC_RED_UNPROC_SLOT));
    // Each descriptor starts out pointing at its own slot's buffer. That equality is the sign of a
    // slot that is not lent, and QueueFrame and GiveBackLentFrames rely on it.
    for (EC_T_DWORD i = 0; i < EC_RED_UNPROC_SLOTS; i++) {
        m_scMainLineUnproc.pbyFrames[i].oDesc.pbyFrame = m_scMainLineUnproc.pbyFrames[i].abyFrame;
        m_scRedLineUnproc.pbyFrames[i].oDesc.pbyFrame  = m_scRedLineUnproc.pbyFrames[i].abyFrame;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CEcRedDevice::OpenDevice(EC_T_VOID* pvLinkParms)
{
    // The callback context carries the master's instance id as a number in a pointer's clothing:
    // it must not be dereferenced.
    EC_T_VOID* pvContext = (m_pMaster != EC_NULL) ? (EC_T_VOID*)(uintptr_t)m_pMaster->m_dwInstanceID : EC_NULL;
    EC_T_DWORD dwRes     = OpenDeviceBase(pvLinkParms, pvContext, ReceiveFrameCallbackStatic);
    if (dwRes == EC_E_NOERROR) {
        m_bOpened     = EC_TRUE;
        // A lent frame stays in the driver's buffer while it waits for its partner. That is done
        // only in polling mode without a receive lock; otherwise QueueFrame copies each waiting
        // frame.
        m_bLendFrames = ((m_eLinkMode == EcLinkMode_POLLING) && (m_pvRecvFrameLock == EC_NULL)) ? EC_TRUE : EC_FALSE;
    }
    return dwRes;
}

EC_T_DWORD CEcRedDevice::CloseDevice(EC_T_BOOL bDeinitForConfiguration)
{
    if (!m_bOpened) {
        return EC_E_INVALIDSTATE;
    }
    // Comes before the base class closes the link, since the buffers are returned through it.
    // Switching lending off afterwards keeps new frames from being lent.
    GiveBackLentFrames();
    m_bLendFrames = EC_FALSE;
    return CloseDeviceBase(bDeinitForConfiguration);
}

EC_T_DWORD CEcRedDevice::DeviceFlushRecvFrames()
{
    // Frames still waiting are first copied into their slots, so they can be paired after the
    // flush although their driver buffers are gone.
    GiveBackLentFrames();
    return CEcDeviceBase::DeviceFlushRecvFrames();
}

EC_T_DWORD CEcRedDevice::ReceiveFrameCallback(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbFrameProcessed)
{
    ProcessFrameOnDelivery(pLinkFrameDesc, pbFrameProcessed);
    // Whatever the processing wrote there, the link is told that the frame is done with.
    if (pbFrameProcessed != EC_NULL) {
        *pbFrameProcessed = EC_TRUE;
    }
    return EC_E_NOERROR;
}

EC_T_WORD CEcRedDevice::FirstDgramOffset() const
{
    // The position depends on where the master's EtherCAT header starts, so it is taken from there
    // and not fixed. Sending and merging both begin their walk here.
    return (EC_T_WORD)(m_pMaster->m_wEtherCAT_HeaderOffset + ETYPE_88A4_HEADER_LEN);
}

/* ---- sending ---------------------------------------------------------------------------------- */

EC_T_VOID CEcRedDevice::GenerateRedFrame(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc)
{
    PrepareRedCopy(pDevFrameDesc, m_poEcDevice->IsSendEnabledOnMain(), m_poEcDevice->IsSendEnabledOnRed(), EC_TRUE);
}

// Numbers the frame, makes the redundancy copy, sets the marks and, when asked, splits the
// addressing between the copies. The flags say which lines can send now.
EC_T_VOID CEcRedDevice::PrepareRedCopy(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_BOOL bOnMain, EC_T_BOOL bOnRed,
                                       EC_T_BOOL bAddressing)
{
    EC_T_LINK_FRAMEDESC* pMain = &pDevFrameDesc->oLinkFrameDesc;
    EC_T_LINK_FRAMEDESC* pRed  = &pDevFrameDesc->oRedLinkFrameDesc;
    if ((pMain->pbyFrame == EC_NULL) || (pRed->pbyFrame == EC_NULL) || (pMain->dwSize > EC_RED_FRAME_BUFFER_LEN)) {
        return;
    }
    if (bOnMain && bOnRed && !pDevFrameDesc->bDontSendOnRed) {
        /* 255 marks a frame sent on one line only: numbers of frames sent on both skip it */
        m_byRedFrameId = (m_byRedFrameId >= EC_RED_LAST_FRAME_NUM) ? (EC_T_BYTE)0 : (EC_T_BYTE)(m_byRedFrameId + 1);
        // Written into the main copy before it is duplicated, so that both copies carry the same
        // number. The sequence runs 253, 254, 0, 1.
        pMain->pbyFrame[EC_RED_FRAME_NUM_OFFSET] = m_byRedFrameId;
    } else {
        pMain->pbyFrame[EC_RED_FRAME_NUM_OFFSET] = EC_RED_ONE_LINE_NUM;
        if (pDevFrameDesc->bDontSendOnRed) {
            // Only the main copy will leave: the redundancy descriptor is not touched, and this
            // one-line frame says nothing about the state of the line.
            return;
        }
        if (!m_pMaster->m_bRedLineBreak) {
            // One line cannot send although no break is known yet. This only announces a change;
            // the state itself switches at the next AL-status read that comes back.
            m_pMaster->m_bRedLineChanging = EC_TRUE;
        }
    }
    if (pRed->pbyFrame != pMain->pbyFrame) {
        memcpy(pRed->pbyFrame, pMain->pbyFrame, pMain->dwSize);
        SetRedMark(pRed->pbyFrame, EC_TRUE);
    } /* else the copy is marked in the main copy's buffer once the main copy has left (SendRingCopies) */
    pRed->dwSize = pMain->dwSize;
    // Done after the duplication. With a shared buffer the mark stays clear, because the main copy
    // is the first to leave.
    SetRedMark(pMain->pbyFrame, EC_FALSE);
    if (!bOnMain) {
        /* the redundancy copy carries the time stamp the main copy cannot */
        pRed->pdwTimeStampLo     = pMain->pdwTimeStampLo;
        pRed->pdwTimeStampPostLo = pMain->pdwTimeStampPostLo;
        pRed->pvTimeStampCtxt    = pMain->pvTimeStampCtxt;
        pRed->pfnTimeStamp       = pMain->pfnTimeStamp;
        pRed->pdwLastTSResult    = pMain->pdwLastTSResult;
        pRed->dwRepeatCnt        = pMain->dwRepeatCnt;
    }
    // The two copies get different commands and addresses, so this needs separate buffers. A
    // caller with a shared buffer has to leave it out here.
    if (bAddressing) {
        ApplyDgramAddressing(pMain->pbyFrame, pRed->pbyFrame, pMain->dwSize);
    }
}

// Says whether ApplyDgramAddressing would make the two copies of this datagram differ. The
// conditions are the same as there, so the two methods have to be changed together.
EC_T_BOOL CEcRedDevice::SplitsAddressing(const ETYPE_EC_CMD_HEADER* pHdr)
{
    const EC_T_BYTE byCmd = EcCmdHdrGetCmd(pHdr);
    return (IsAutoInc(byCmd) || ((byCmd == EC_CMD_TYPE_FRMW) && (EcCmdHdrGetAdo(pHdr) == EC_RED_ADO_SYSTIME))) ? EC_TRUE
                                                                                                              : EC_FALSE;
}

EC_T_VOID CEcRedDevice::ApplyDgramAddressing(EC_T_BYTE* pbyMain, EC_T_BYTE* pbyRed, EC_T_DWORD dwSize)
{
    // In a closed ring this is the count of the whole bus, so the addresses of existing slaves
    // stay with the main copy.
    const EC_T_INT nOnMain = (EC_T_INT)m_pMaster->m_wRedNumSlavesOnMain;
    for (EC_T_DWORD dwOffset = FirstDgramOffset(); dwOffset != 0;) {
        ETYPE_EC_CMD_HEADER* pMainHdr = DgramAt(pbyMain, dwSize, dwOffset);
        if (pMainHdr == EC_NULL) {
            return;
        }
        ETYPE_EC_CMD_HEADER* pRedHdr = (ETYPE_EC_CMD_HEADER*)&pbyRed[dwOffset];
        const EC_T_BYTE      byCmd   = EcCmdHdrGetCmd(pMainHdr);
        if (IsAutoInc(byCmd)) {
            /* the position of the slave counted from the break, on the redundancy side */
            const EC_T_INT s = (EC_T_INT)(EC_T_SWORD)EcCmdHdrGetAdp(pMainHdr) + nOnMain;
            // A position address is the negative index of the slave. With 3 slaves on the main
            // side, index 4 is sent as -4 and gives s = -1: the second slave behind the break,
            // reached by the redundancy copy alone. Index 2 gives s = 1 and stays on the main
            // side. Index 3 gives 0, the first slave behind the break.
            if (s <= 0) {
                // The main copy passes its half without effect. MergeDgrams recognises the NOP and
                // fetches command, address, data and counter from the redundancy copy.
                EcCmdHdrSetCmd(pMainHdr, EC_CMD_TYPE_NOP);
                EcCmdHdrSetAdp(pRedHdr, (EC_T_WORD)s);
            } else {
                EcCmdHdrSetCmd(pRedHdr, EC_CMD_TYPE_NOP);
            }
        } else if ((byCmd == EC_CMD_TYPE_FRMW) && (EcCmdHdrGetAdo(pMainHdr) == EC_RED_ADO_SYSTIME)) {
            if (!m_pMaster->m_bRedLineBreak) {
                // Without a break the main copy passes the whole bus, so the redundancy copy must
                // not distribute the time a second time.
                EcCmdHdrSetCmd(pRedHdr, EC_CMD_TYPE_NOP);
            } else {
                RedirectSystemTime((EC_T_BYTE*)pRedHdr);
            }
        }
        dwOffset = NextDgram(pMainHdr, dwOffset);
    }
}

// Gives the slaves behind the break a time although the reference clock is on the main side. A
// slave there stands in as reference: one datagram writes the corrected time to it and the next
// lets it spread its own time, in turn.
EC_T_VOID CEcRedDevice::RedirectSystemTime(EC_T_BYTE* pbyRedDgram)
{
    ETYPE_EC_CMD_HEADER*  pHdr = (ETYPE_EC_CMD_HEADER*)pbyRedDgram;
    CEcDistributedClocks* pDc  = m_pMaster->m_pDistributedClks;
    if (pDc == EC_NULL) {
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
        return;
    }
    /* a reference clock behind the break reaches the slaves there itself */
    const CEcBusSlave* pRef = pDc->m_pBusSlaveRefClock;
    // Bus indexes below the main count lie in front of the break, so an index equal to the count
    // is the first one behind it.
    if ((pRef != EC_NULL) && (pRef->m_dwBusIndex >= (EC_T_DWORD)m_pMaster->m_wRedNumSlavesOnMain)) {
        return;
    }
    const CEcBusSlave* pRedRef = pDc->m_pRedBusSlaveRefClock;
    if (pRedRef == EC_NULL) {
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
        return;
    }
    EcCmdHdrSetAdp(pHdr, pRedRef->m_wStationFixedAddress);
    EC_T_BYTE*       pbyData = EcDgramData(pHdr);
    // Any length other than 8 is treated as the 4-byte form of the time.
    const EC_T_BOOL  b64     = (EcCmdHdrGetLen(pHdr) == 8) ? EC_TRUE : EC_FALSE;
    const EC_T_UINT64 qwTime = b64 ? EcGetQword(pbyData) : (EC_T_UINT64)EcGetDword(pbyData);
    if (qwTime == 0) {
        pDc->m_bRedSynchronizeBusTime = EC_FALSE;
        return;
    }
    if (b64) {
        // The delay is added as a signed number, so it may also move the time back.
        EcSetQword(pbyData, (EC_T_UINT64)((EC_T_INT64)qwTime + pDc->m_nRedPropagDelay));
    } else {
        // The cast keeps the low 32 bits, so the short form wraps just as the 32-bit time does.
        EcSetDword(pbyData, (EC_T_DWORD)((EC_T_INT64)qwTime + pDc->m_nRedPropagDelay));
    }
    // Set, the flag selects the distribution (FRMW), clear the write (FPWR). It is turned over
    // afterwards, so with non-zero times the two alternate.
    EcCmdHdrSetCmd(pHdr, pDc->m_bRedSynchronizeBusTime ? EC_CMD_TYPE_FRMW : EC_CMD_TYPE_FPWR);
    pDc->m_bRedSynchronizeBusTime = pDc->m_bRedSynchronizeBusTime ? EC_FALSE : EC_TRUE;
}

/* ---- receiving -------------------------------------------------------------------------------- */

EC_T_VOID CEcRedDevice::ReceivedOnDisabledLine(EC_T_BOOL bIsRedFrame)
{
    CEcDeviceBase*  pDev  = bIsRedFrame ? (CEcDeviceBase*)this : (CEcDeviceBase*)m_poEcDevice;
    CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO,
              bIsRedFrame ? "EcRedDevice::CableRedFrameHandler(): Receiving frames on red but send isn't enabled!\n"
                          : "EcRedDevice::CableRedFrameHandler(): Receiving frames on main but send isn't enabled!\n");
    // A frame has arrived, so the line works after all: the mask that kept it from sending is
    // lifted. For the main line the topology is reported as changed as well.
    if (pTopo != EC_NULL) {
        if (bIsRedFrame) {
            pTopo->m_bSendMaskedOnRed = EC_FALSE;
        } else {
            pTopo->m_bSendMaskedOnMain = EC_FALSE;
            pTopo->SetTopologyChanged();
        }
    }
    pDev->RefreshLinkStatus();
}

inline EC_T_BOOL CEcRedDevice::LineCanSend(EC_T_BOOL bRedLine) const
{
    return bRedLine ? m_poEcDevice->IsSendEnabledOnRed() : m_poEcDevice->IsSendEnabledOnMain();
}

EC_T_BOOL CEcRedDevice::LineMayAnswer(EC_T_BOOL bRedLine) const
{
    // The unsigned difference stays right when the millisecond counter wraps: heard at 0xFFFFFFFE
    // and asked at 5 gives 7 ms.
    const EC_T_DWORD dwHeardMs = bRedLine ? m_dwRedHeardMs : m_dwMainHeardMs;
    return (LineCanSend(bRedLine) &&
            ((EC_T_DWORD)(m_pMaster->m_dwMsecCounter - dwHeardMs) < CEcBusTopology::C_dwSilentCountMs))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_VOID CEcRedDevice::ChargePartnerTimeout(EC_T_BOOL bIsRedFrame)
{
    /* charged once per elapsed time-out: the next one starts with the next frame that waits */
    if (!m_oUnprocTimeout.IsElapsed()) {
        return;
    }
    m_oUnprocTimeout.Stop();
    if (bIsRedFrame) {
        /* the frame came on the redundancy line: its partner on the main line is missing */
        m_dwMainFrameLossCnt++;
        // The third time-out in a row sets the flag. From then on CableRedFrameHandler stops
        // waiting for the main line, until a frame from it clears both count and flag.
        m_bMainFrameLoss = (m_dwMainFrameLossCnt >= EC_RED_LOSS_LIMIT) ? EC_TRUE : EC_FALSE;
    } else {
        m_dwRedFrameLossCnt++;
        if (m_dwRedFrameLossCnt >= EC_RED_LOSS_LIMIT) {
            m_bRedFrameLoss = EC_TRUE;
            // Drops what waits from the redundancy line once that line counts as lost. Only the
            // counters are reset, so lent buffers are still returned later.
            EmptyQueue(&m_scRedLineUnproc);
        }
    }
}

EC_T_VOID CEcRedDevice::QueueFrame(EC_RED_UNPROC_T* pQueue, EC_T_LINK_FRAMEDESC* pFrame, EC_T_BOOL bLend)
{
    /* a frame longer than a slot is no EtherCAT frame of this master: refused, never copied past the slot */
    if (pFrame->dwSize > EC_RED_UNPROC_FRAME_LEN) {
        return;
    }
    // A full queue gives up its oldest frame: the tail moves on, and the head, which stands on
    // that same slot, is free to write.
    if (pQueue->dwNum >= EC_RED_UNPROC_SLOTS) {
        pQueue->dwTailIdx = NextSlot(pQueue->dwTailIdx);
        pQueue->dwNum--;
    }
    EC_RED_UNPROC_SLOT* pSlot = &pQueue->pbyFrames[pQueue->dwHeadIdx];
    // A descriptor that points elsewhere still holds a driver buffer. Overwriting it would lose
    // the only pointer to that buffer, so all lent ones are returned first, which also sets the
    // list's count back to 0.
    if (pSlot->oDesc.pbyFrame != pSlot->abyFrame) {
        GiveBackLentFrames(); /* the head came round to a lent frame within one round */
    }
    pSlot->oDesc = *pFrame;
    if (bLend) {
        m_apLentSlots[m_dwLentFrames++] = pSlot;
        // The slot now holds the buffer. Without this the caller could still use or release it
        // while the frame waits.
        pFrame->pbyFrame                = EC_NULL;
    } else {
        memcpy(pSlot->abyFrame, pFrame->pbyFrame, pFrame->dwSize);
        // The descriptor assignment above brought the driver's pointer along, so the slot's own
        // buffer has to be put back.
        pSlot->oDesc.pbyFrame = pSlot->abyFrame;
    }
    pQueue->dwHeadIdx     = NextSlot(pQueue->dwHeadIdx);
    pQueue->dwNum++;
    // The time runs from the first frame that waits; later ones do not extend it.
    if (!m_oUnprocTimeout.IsStarted()) {
        const EC_T_DWORD dwTwoCyclesUs = 2 * m_pMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
        // Two bus cycles in whole milliseconds, but at least 1: a 250 us cycle gives 500 us and so
        // 1 ms, a 2000 us cycle gives 4 ms. A result of 0 would leave no time to wait.
        m_oUnprocTimeout.Start((dwTwoCyclesUs < 1000) ? 1 : (dwTwoCyclesUs / 1000), &m_pMaster->m_dwMsecCounter);
    }
}

// Returns the lent driver buffers and moves the frames still waiting into their slots, so the
// queue itself does not change. It must run before the link is closed or flushed.
EC_T_VOID CEcRedDevice::GiveBackLentFrames()
{
    // Only frames from the redundancy line are lent, so this is the one queue to look at. A slot
    // still waits when its distance from the tail, counted round the ring, is below the fill
    // level. In a ring of 8 with the tail at 6, slot 1 is (1 + 8 - 6) % 8 = 3 steps away and waits
    // if at least 4 frames are queued.
    const EC_RED_UNPROC_T* pQueue = &m_scRedLineUnproc;
    for (EC_T_DWORD i = 0; i < m_dwLentFrames; i++) {
        EC_RED_UNPROC_SLOT* pSlot = m_apLentSlots[i];
        /* one that left the queue (in a closed ring's cycle, every one) is not read again */
        if ((pQueue->dwNum != 0) &&
            ((((EC_T_DWORD)(pSlot - pQueue->pbyFrames) + EC_RED_UNPROC_SLOTS - pQueue->dwTailIdx) % EC_RED_UNPROC_SLOTS) <
             pQueue->dwNum)) {
            memcpy(pSlot->abyFrame, pSlot->oDesc.pbyFrame, pSlot->oDesc.dwSize);
        }
        FreeRecvFrame(&pSlot->oDesc);
        // Only after the release, which needs the driver's pointer. From here on the slot counts
        // as not lent.
        pSlot->oDesc.pbyFrame = pSlot->abyFrame;
    }
    m_dwLentFrames = 0;
}

// Looks for the frame number from the oldest entry on. The result points into the queue, so it has
// to be used before more frames are queued.
EC_RED_UNPROC_SLOT* CEcRedDevice::TakePartner(EC_RED_UNPROC_T* pQueue, EC_T_BYTE byFrameNum)
{
    EC_T_DWORD dwIdx = pQueue->dwTailIdx;
    for (EC_T_DWORD n = 0; n < pQueue->dwNum; n++) {
        EC_RED_UNPROC_SLOT* pSlot = &pQueue->pbyFrames[dwIdx];
        if (pSlot->oDesc.pbyFrame[EC_RED_FRAME_NUM_OFFSET] == byFrameNum) {
            /* the copy stays in place until the queue's head comes round to it again */
            pQueue->dwTailIdx = NextSlot(dwIdx);
            // Frames older than the partner are dropped with it. With 7, 8 and 9 waiting and 8
            // wanted, n is 1, two entries leave and only 9 remains.
            pQueue->dwNum -= (n + 1);
            return pSlot;
        }
        dwIdx = NextSlot(dwIdx);
    }
    return EC_NULL;
}

// Takes each frame as it arrives; bIsRedFrame names the port, not the copy. The result is the
// frame the master is to process, which can be the partner that had been waiting, or null when the
// frame was too short or now waits itself.
EC_T_LINK_FRAMEDESC* CEcRedDevice::CableRedFrameHandler(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame)
{
    const EC_T_BYTE* pbyFrame = pLinkFrameDesc->pbyFrame;
    // Bytes 6 and 7, the marks and the number, are read below, so at least 8 bytes are needed.
    if (pLinkFrameDesc->dwSize <= EC_RED_FRAME_NUM_OFFSET) {
        return EC_NULL;
    }
    if (bIsRedFrame) {
        // Any frame from a line, paired or not, proves that it delivers, so its losses start again
        // from 0.
        m_dwRedFrameLossCnt = 0;
        m_bRedFrameLoss     = EC_FALSE;
        m_dwRedHeardMs      = m_pMaster->m_dwMsecCounter;
    } else {
        m_dwMainFrameLossCnt = 0;
        m_bMainFrameLoss     = EC_FALSE;
        m_dwMainHeardMs      = m_pMaster->m_dwMsecCounter;
    }
    CEcDeviceBase*  pOwnDev        = bIsRedFrame ? (CEcDeviceBase*)this : (CEcDeviceBase*)m_poEcDevice;
    const EC_T_BOOL bOwnCanSend    = LineCanSend(bIsRedFrame);
    const EC_T_BOOL bOwnDisabled   = (!bOwnCanSend && !pOwnDev->IsLinkStatusForced()) ? EC_TRUE : EC_FALSE;
    // A copy that returns to the port it left by was turned round at a break. In a closed ring
    // each copy arrives on the opposite port.
    const EC_T_BOOL bBackOnOwnPort = (IsRedCopy(pbyFrame) == bIsRedFrame) ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bCleanUp       = (!m_bLinkWasConnected || bBackOnOwnPort) ? EC_TRUE : EC_FALSE;
    /* the other line's state as the frame came in: read at once when a link's state is read again or the queues
     * are cleaned up below, else only when the frame finds no partner (nothing between changes it) */
    const EC_T_BOOL bOtherAtOnce  = (bOwnDisabled || bCleanUp) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL       bOtherCanSend = bOtherAtOnce ? LineCanSend(!bIsRedFrame) : EC_FALSE;
    if (bOwnDisabled) {
        ReceivedOnDisabledLine(bIsRedFrame);
    }
    if (bCleanUp) {
        if (!m_bLinkWasConnected) {
            // After an interruption nothing that waited before it may be paired, because the
            // numbers repeat after 255 frames.
            EmptyQueue(&m_scMainLineUnproc);
            EmptyQueue(&m_scRedLineUnproc);
        } else {
            // Both selections pick the state of one fixed line, whichever port the frame came on:
            // here the main line, below the redundancy line. A line that cannot send loses its
            // waiting frames.
            if (!(bIsRedFrame ? bOtherCanSend : bOwnCanSend)) {
                EmptyQueue(&m_scMainLineUnproc);
            }
            if (!(bIsRedFrame ? bOwnCanSend : bOtherCanSend)) {
                EmptyQueue(&m_scRedLineUnproc);
            }
        }
        m_bLinkWasConnected = EC_TRUE;
    }
    EC_T_LINK_FRAMEDESC* pMainArg = bIsRedFrame ? EC_NULL : pLinkFrameDesc;
    EC_T_LINK_FRAMEDESC* pRedArg  = bIsRedFrame ? pLinkFrameDesc : EC_NULL;
    const EC_T_BYTE      byNum    = pbyFrame[EC_RED_FRAME_NUM_OFFSET];
    // The frame left on one line only, so it is passed on alone and the queues are not searched.
    if (byNum == EC_RED_ONE_LINE_NUM) {
        return RedFrameMerge(pMainArg, pRedArg);
    }
    EC_RED_UNPROC_T*    pOwn     = bIsRedFrame ? &m_scRedLineUnproc : &m_scMainLineUnproc;
    EC_RED_UNPROC_T*    pOther   = bIsRedFrame ? &m_scMainLineUnproc : &m_scRedLineUnproc;
    EC_RED_UNPROC_SLOT* pPartner = TakePartner(pOther, byNum);
    if (pPartner != EC_NULL) {
        m_oUnprocTimeout.Stop();
        EC_T_LINK_FRAMEDESC* pMerged = bIsRedFrame ? RedFrameMerge(&pPartner->oDesc, pLinkFrameDesc)
                                                   : RedFrameMerge(pLinkFrameDesc, &pPartner->oDesc);
        // What still waits on this frame's own line arrived before it, and its partners were
        // passed over, so it is given up.
        EmptyQueue(pOwn);
        return pMerged;
    }
    /* no partner (yet): when the other line cannot deliver it, this frame goes on alone */
    if (!bOtherAtOnce) {
        bOtherCanSend = LineCanSend(!bIsRedFrame);
    }
    const EC_T_BOOL bOtherGone = (!bOtherCanSend || (bIsRedFrame ? m_bMainFrameLoss : m_bRedFrameLoss)) ? EC_TRUE : EC_FALSE;
    if (bOtherGone) {
        // The waiting frames go to the master first, so that this line's frames are processed in
        // the order they arrived.
        RedProcessQueuedFrames(bIsRedFrame);
        return RedFrameMerge(pMainArg, pRedArg);
    }
    // Comes after the loss flag was read, so the time-out that reaches the limit does not affect
    // this frame, which is still offered to the queue. The next one goes on alone.
    ChargePartnerTimeout(bIsRedFrame);
    /* in the closed ring's cycle the main copy comes back here first: kept where the driver put it */
    QueueFrame(pOwn, pLinkFrameDesc, (bIsRedFrame && m_bLendFrames && (m_dwLentFrames < EC_RED_LENT_MAX)) ? EC_TRUE : EC_FALSE);
    return EC_NULL;
}

EC_T_VOID CEcRedDevice::RedProcessQueuedFrames(EC_T_BOOL bIsRedFrame)
{
    EC_RED_UNPROC_T* pQueue = bIsRedFrame ? &m_scRedLineUnproc : &m_scMainLineUnproc;
    while (pQueue->dwNum != 0) {
        EC_RED_UNPROC_SLOT* pSlot = &pQueue->pbyFrames[pQueue->dwTailIdx];
        // The entry leaves the queue before it is processed. Its data stay in place until the head
        // reaches the slot again.
        pQueue->dwTailIdx         = NextSlot(pQueue->dwTailIdx);
        pQueue->dwNum--;
        if (!IsProcessed(pSlot->oDesc.pbyFrame)) {
            continue; /* it passed no slave: nothing in it for the master */
        }
        EC_T_LINK_FRAMEDESC* pFrame = bIsRedFrame ? RedFrameMerge(EC_NULL, &pSlot->oDesc)
                                                  : RedFrameMerge(&pSlot->oDesc, EC_NULL);
        // Earlier frames are handed over here directly, while the frame that caused this is
        // returned by CableRedFrameHandler.
        m_pMaster->ProcessEcatFrame(pFrame, EC_NULL);
    }
    EmptyQueue(pQueue);
}

/* ---- merging ---------------------------------------------------------------------------------- */

EC_T_LINK_FRAMEDESC* CEcRedDevice::RedFrameMerge(EC_T_LINK_FRAMEDESC* pMain, EC_T_LINK_FRAMEDESC* pRed)
{
    if ((pMain != EC_NULL) && (pRed != EC_NULL)) {
        // A mark without the processed bit on the main port means that the redundancy copy ran
        // through the whole ring without a slave working on it. The work was then done on the main
        // copy, which needs no merging.
        const EC_T_BYTE byMainMark = (EC_T_BYTE)(pMain->pbyFrame[EC_FRAME_SRC_MAC_OFFSET] & (EC_RED_MARK_BIT | EC_RED_PROCESSED_BIT));
        if ((byMainMark == EC_RED_MARK_BIT) && !IsRedCopy(pRed->pbyFrame) && !m_pMaster->m_bRedFrameSplitEnabled) {
            /* the ring is closed: the main copy passed every slave and came back on the redundancy port */
            RedGetNumSlaves(pRed);
            return pRed;
        }
        // Once set, closed-ring pairs take the long way too, until LineStateAtAlStatus has seen
        // the break end and clears the flag. Without it the shortcut would skip the very merge
        // that finds the ring closed.
        m_pMaster->m_bRedFrameSplitEnabled = EC_TRUE;
        RedBreakFrameMerge(pMain, pRed);
        return pMain;
    }
    // A single copy cannot show that the ring is closed, so the next pair is examined in full.
    m_pMaster->m_bRedFrameSplitEnabled = EC_TRUE;
    RedBreakFrameMerge(pMain, pRed);
    return (pMain != EC_NULL) ? pMain : pRed;
}

EC_T_VOID CEcRedDevice::RedGetNumSlaves(const EC_T_LINK_FRAMEDESC* pFrame)
{
    for (EC_T_DWORD dwOffset = FirstDgramOffset(); dwOffset != 0;) {
        const ETYPE_EC_CMD_HEADER* pHdr = DgramAt(pFrame->pbyFrame, pFrame->dwSize, dwOffset);
        if (pHdr == EC_NULL) {
            return;
        }
        // The first such read settles the counts: the main copy reached the whole bus, so its
        // counter goes to the main side and the other side gets 0. A frame without this read
        // leaves the counts as they are.
        if (IsAlStatusRead(pHdr)) {
            m_pMaster->m_wRedNumSlavesOnMain = EcDgramGetWkc(pHdr);
            m_pMaster->m_wRedNumSlavesOnRed  = 0;
            m_pMaster->RedUpdateOd();
            return;
        }
        dwOffset = NextDgram(pHdr, dwOffset);
    }
}

EC_T_VOID CEcRedDevice::RedBreakFrameMerge(EC_T_LINK_FRAMEDESC* pMain, EC_T_LINK_FRAMEDESC* pRed)
{
    EC_T_BOOL bNotify = EC_FALSE;
    if ((pMain != EC_NULL) && (pRed != EC_NULL)) {
        const EC_T_BYTE* pbyM   = pMain->pbyFrame;
        // A break is seen only when both copies returned on their own ports.
        const EC_T_BOOL  bBreak = (IsRedCopy(pRed->pbyFrame) && !IsRedCopy(pbyM)) ? EC_TRUE : EC_FALSE;
        // The redundancy copy came in on the main port and was worked on by slaves, which in a
        // ring cabled the right way round happens only to the main copy.
        m_pMaster->m_bRedLineCrossed =
            ((pbyM[EC_FRAME_SRC_MAC_OFFSET] & (EC_RED_MARK_BIT | EC_RED_PROCESSED_BIT)) == (EC_RED_MARK_BIT | EC_RED_PROCESSED_BIT))
                ? EC_TRUE
                : EC_FALSE;
        if (!bBreak) {
            if (m_pMaster->m_pDistributedClks != EC_NULL) {
                m_pMaster->m_pDistributedClks->m_pRedBusSlaveRefClock = EC_NULL;
            }
            if (m_pMaster->m_bRedLineBreak) {
                // The recorded state is a break but this pair shows none. The change takes effect
                // at the AL-status datagram, where the new counts are known.
                m_pMaster->m_bRedLineChanging = EC_TRUE;
            }
        } else if (!m_pMaster->m_bRedLineBreak) {
            m_pMaster->m_bRedLineChanging = EC_TRUE;
        }
        MergeDgrams(pMain->pbyFrame, pMain->dwSize, pRed->pbyFrame, pRed->dwSize, bBreak, &bNotify);
    } else {
        const EC_T_LINK_FRAMEDESC* pOne = (pMain != EC_NULL) ? pMain : pRed;
        // A frame from the main port is taken as one half of a broken bus. One from the redundancy
        // port counts only if it is the redundancy copy: the main copy arriving there has crossed
        // the ring, and the loop below is skipped.
        const EC_T_BOOL bBreak = ((pMain != EC_NULL) || IsRedCopy(pRed->pbyFrame)) ? EC_TRUE : EC_FALSE;
        /* the other half of the bus may still answer on the other line, whose copy was only lost: this half's count
         * is neither the line's state nor the bus's slave count, and the cyclic AL-status read goes back as
         * unanswered (sent to nobody), like a lost one. A line silent for longer has lost its slaves. */
        const EC_T_BOOL bHalfOnly = LineMayAnswer((pMain != EC_NULL) ? EC_TRUE : EC_FALSE);
        for (EC_T_DWORD dwOffset = FirstDgramOffset(); bBreak && (dwOffset != 0);) {
            ETYPE_EC_CMD_HEADER* pHdr = DgramAt(pOne->pbyFrame, pOne->dwSize, dwOffset);
            if (pHdr == EC_NULL) {
                break;
            }
            if (IsAlStatusRead(pHdr) && bHalfOnly) {
                if (m_pMaster->IsSelfBoundedCycFrame(pOne)) {
                    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
                }
            } else if (IsAlStatusRead(pHdr)) {
                const EC_T_WORD w = EcDgramGetWkc(pHdr);
                // The counter goes to the side the frame came from, and the silent side gets 0.
                SingleLineStateAtAlStatus((pMain != EC_NULL) ? w : (EC_T_WORD)0, (pMain != EC_NULL) ? (EC_T_WORD)0 : w,
                                          &bNotify);
            }
            dwOffset = NextDgram(pHdr, dwOffset);
        }
    }
    // Sent once per frame and only after the datagrams were walked through, so the notice carries
    // the final counts.
    if (bNotify) {
        NotifyLineState();
    }
}

EC_T_VOID CEcRedDevice::MergeDgrams(EC_T_BYTE* pbyMain, EC_T_DWORD dwMainSize, const EC_T_BYTE* pbyRed,
                                    EC_T_DWORD dwRedSize, EC_T_BOOL bBreak, EC_T_BOOL* pbNotify)
{
    // Taken before the loop, because an AL-status read in this frame may change the count while
    // the datagrams behind it still need the one they were sent with.
    const EC_T_WORD wOnRed = m_pMaster->m_wRedNumSlavesOnRed;
    for (EC_T_DWORD dwOffset = FirstDgramOffset(); dwOffset != 0;) {
        ETYPE_EC_CMD_HEADER*       pM = DgramAt(pbyMain, dwMainSize, dwOffset);
        const ETYPE_EC_CMD_HEADER* pR = DgramAt(pbyRed, dwRedSize, dwOffset);
        /* both copies left as one frame: a datagram that differs in length in the other is not merged */
        if ((pM == EC_NULL) || (pR == EC_NULL) || (EcCmdHdrGetLen(pM) != EcCmdHdrGetLen(pR))) {
            return;
        }
        // An event raised on either half must reach the master, so the two interrupt fields are
        // combined.
        EcSetWord(&pM->aby[8], (EC_T_WORD)(EcCmdHdrGetIrq(pM) | EcCmdHdrGetIrq(pR)));
        const EC_T_WORD  m     = EcDgramGetWkc(pM);
        const EC_T_WORD  r     = EcDgramGetWkc(pR);
        const EC_T_WORD  wLen  = EcCmdHdrGetLen(pM);
        EC_T_BYTE*       pbyM  = EcDgramData(pM);
        const EC_T_BYTE* pbyR  = EcDgramData((ETYPE_EC_CMD_HEADER*)pR);
        // Stays set where the counters of both halves add up to the counter one pass over the
        // whole bus would give. Position commands clear it, as only one half holds the slave.
        EC_T_BOOL        bSum  = EC_TRUE;
        switch (EcCmdHdrGetCmd(pM)) {
        case EC_CMD_TYPE_NOP:
            bSum = EC_FALSE;
            if (IsAutoInc(EcCmdHdrGetCmd(pR))) {
                /* the datagram went to a slave on the redundancy side */
                EcCmdHdrSetCmd(pM, EcCmdHdrGetCmd(pR));
                // The address must read as if the datagram had passed the whole bus. With 3 slaves
                // on the main side and 2 behind the break, index 4 goes out as -4 + 3 = -1 on the
                // redundancy side and returns as 1, which is already -4 + 5. Nothing is added at a
                // break.
                EcCmdHdrSetAdp(pM, (EC_T_WORD)(EcCmdHdrGetAdp(pR) + (bBreak ? 0 : wOnRed)));
                EcCmdHdrSetAdo(pM, EcCmdHdrGetAdo(pR));
                memcpy(pbyM, pbyR, wLen);
                // The main copy was a NOP with no counter of its own, so the other one replaces
                // it.
                EcDgramSetWkc(pM, r);
            }
            break;
        case EC_CMD_TYPE_APRD:
        case EC_CMD_TYPE_APWR:
        case EC_CMD_TYPE_APRW:
        case EC_CMD_TYPE_ARMW:
            bSum = EC_FALSE;
            if (bBreak) {
                // Only the main half has counted the address up. Index 2 leaves as -2, returns
                // from 3 slaves as 1, and with the 2 slaves behind the break becomes 3 = -2 + 5.
                EcCmdHdrSetAdp(pM, (EC_T_WORD)(EcCmdHdrGetAdp(pM) + wOnRed));
            }
            break;
        case EC_CMD_TYPE_FPRD:
            // Data count only from a half whose counter shows an answer. When both halves
            // answered, their bits are combined as one pass would have done.
            if ((m != 0) && (r != 0)) {
                OrData(pbyM, pbyR, wLen);
            } else if (r != 0) {
                memcpy(pbyM, pbyR, wLen);
            }
            break;
        case EC_CMD_TYPE_FPRW:
        case EC_CMD_TYPE_LRW:
            if ((m == 0) && (r != 0)) {
                memcpy(pbyM, pbyR, wLen);
            }
            break;
        case EC_CMD_TYPE_BRD:
            if (EcCmdHdrGetAdo(pM) == EC_RED_ADO_ALSTATUS) {
                // Called with the two separate counters, before they are added up below: each is
                // the slave count of its half.
                LineStateAtAlStatus(m, r, pbNotify);
            }
            // Slaves OR their value into a broadcast read, so OR-ing the halves gives what one
            // pass over the whole bus would return.
            OrData(pbyM, pbyR, wLen);
            break;
        case EC_CMD_TYPE_LRD:
            OrData(pbyM, pbyR, wLen);
            break;
        // The data stay those of the main copy; only the counters are added up.
        case EC_CMD_TYPE_FPWR:
        case EC_CMD_TYPE_BWR:
        case EC_CMD_TYPE_LWR:
        case EC_CMD_TYPE_FRMW:
            break;
        case EC_CMD_TYPE_BRW:
            // Neither data nor counter is merged: the main copy's result stands and the use is
            // logged.
            bSum = EC_FALSE;
            EC_LOGMSG(LogParms(), EC_LOG_LEVEL_ERROR, "CZentrel::RedBreakFrameMerge() invalid command BRW in redundancy mode.\n");
            break;
        default:
            bSum = EC_FALSE;
            break;
        }
        if (bSum) {
            EcDgramSetWkc(pM, (EC_T_WORD)(m + r));
        }
        // The walk follows the main copy. The changes above leave its length and its next mark
        // alone, so the offset fits both copies.
        dwOffset = NextDgram(pM, dwOffset);
    }
}

// The point where a pending change becomes the new line state. It needs both counters: m from the
// frame on the main port, r from the one on the redundancy port.
EC_T_VOID CEcRedDevice::LineStateAtAlStatus(EC_T_WORD m, EC_T_WORD r, EC_T_BOOL* pbNotify)
{
    CZentrel* pM = m_pMaster;
    if (pM->m_bRedLineChanging) {
        pM->m_bRedLineChanging = EC_FALSE;
        *pbNotify              = pM->m_bRedNotifyActive;
        // A change pending during a recorded break means that the ring has closed again. The
        // shortcut in RedFrameMerge is released, and the counts are taken crosswise, since the
        // main copy with the whole count now arrives on the redundancy port.
        if (pM->m_bRedLineBreak) {
            pM->m_bRedFrameSplitEnabled = EC_FALSE;
            pM->m_bRedLineBreak         = EC_FALSE;
            pM->m_wRedNumSlavesOnMain   = r;
            pM->m_wRedNumSlavesOnRed    = m;
            pM->RedUpdateOd();
            return;
        }
        // A change without a recorded break is a new break. The counts are then set by the block
        // below, for example 3 and 2 on a bus of 5.
        pM->m_bRedLineBreak = EC_TRUE;
        if (pM->m_bRedNotifyActive && (pM->m_pBusTopology != EC_NULL)) {
            pM->m_pBusTopology->SetTopologyChanged();
        }
    }
    if (pM->m_bRedLineBreak) {
        // During a break a notice is due again only when slaves appear or vanish on either side,
        // not with each cycle.
        if ((m != pM->m_wRedNumSlavesOnMain) || (r != pM->m_wRedNumSlavesOnRed)) {
            pM->m_wRedNumSlavesOnMain = m;
            pM->m_wRedNumSlavesOnRed  = r;
            *pbNotify                 = *pbNotify || pM->m_bRedNotifyActive;
        }
        pM->RedUpdateOd();
        return;
    }
    /* a closed ring: the main copy, with every slave's count, came back on the redundancy port */
    pM->m_wRedNumSlavesOnMain = r;
    // The redundancy copy comes back on the main port, so its counter belongs to the other side,
    // normally 0.
    pM->m_wRedNumSlavesOnRed  = m;
    pM->RedUpdateOd();
}

// The same decision when only one copy is there; the caller passes 0 for the missing side. It can
// enter the broken state but never leave it, as one copy does not prove a closed ring.
EC_T_VOID CEcRedDevice::SingleLineStateAtAlStatus(EC_T_WORD wMain, EC_T_WORD wRed, EC_T_BOOL* pbNotify)
{
    CZentrel* pM = m_pMaster;
    if (pM->m_bRedLineChanging) {
        pM->m_bRedLineChanging = EC_FALSE;
        pM->m_bRedLineBreak    = EC_TRUE;
        if (pM->m_bRedNotifyActive) {
            *pbNotify = EC_TRUE;
            if (pM->m_pBusTopology != EC_NULL) {
                pM->m_pBusTopology->SetTopologyChanged();
            }
        }
    }
    // Without a recorded break the counts stay untouched, so one lost copy does not make half of
    // the bus disappear.
    if (pM->m_bRedLineBreak) {
        if ((wMain != pM->m_wRedNumSlavesOnMain) || (wRed != pM->m_wRedNumSlavesOnRed)) {
            pM->m_wRedNumSlavesOnMain = wMain;
            pM->m_wRedNumSlavesOnRed  = wRed;
            *pbNotify                 = *pbNotify || pM->m_bRedNotifyActive;
        }
        pM->RedUpdateOd();
    }
}

// Reports the state as it now stands in the master, so the flags and counts must be updated before
// the call.
EC_T_VOID CEcRedDevice::NotifyLineState()
{
    CZentrel*                  pM    = m_pMaster;
    EC_T_NOTIFICATION_INTDESC* pSlot = pM->AllocNotification();
    if (pSlot == EC_NULL) {
        return; /* the state changed all the same: only its notice is lost */
    }
    EC_T_DWORD dwCode;
    if (pM->m_bRedLineBreak) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_RED_LINEBRK (%d, %d)\n",
                  (EC_T_INT)pM->m_wRedNumSlavesOnMain, (EC_T_INT)pM->m_wRedNumSlavesOnRed);
        dwCode = EC_NOTIFY_RED_LINEBRK;
    } else {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_RED_LINEFIXED\n");
        dwCode = EC_NOTIFY_RED_LINEFIXED;
    }
    EC_T_ERROR_NOTIFICATION_DESC* pErr            = &pSlot->uNotification.ErrorNotification;
    // The code is stored in the record as well as passed to NotifyAndFree, and both must name the
    // same event.
    pErr->dwNotifyErrorCode                       = dwCode;
    // The counts go along with either code: 3 and 2 for a break in a bus of 5, 5 and 0 once it is
    // fixed.
    pErr->desc.RedChangeDesc.wNumOfSlavesMain     = pM->m_wRedNumSlavesOnMain;
    pErr->desc.RedChangeDesc.wNumOfSlavesRed      = pM->m_wRedNumSlavesOnRed;
    // The announced length is the 12 bytes in front plus the 4 of the two counts, so 16, not the
    // size of the whole union. The slot is handed over with this call and must not be touched
    // afterwards.
    pM->NotifyAndFree(dwCode, pSlot, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_RED_CHANGE_DESC));
}
