/*
 * Main link device: instance set-up, opening, frame descriptors and sending
 * on both lines, the acyclic send queue, interrupt-mode receive, link state
 * over both lines and debug text frames.
 */
#include <new>
#include <string.h>

#include "EcDevice.h"

#include "EcBusTopology.h"
#include "EcAtomicWord.h"
#include "EcCfgMem.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcEthSwitch.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcPrintf.h"
#include "EcProcessImage.h"
#include "EcRedDevice.h"
#include "EcTimer.h"
#include "LinkOsLayer.h"

// The alias gives the list type a plain name, which FreeInstance needs to call the destructor
// explicitly.
typedef CFiFoListDyn<ECAT_SLAVEFRAME_DESC*> CEcFrameDescFifo;

/* MAC address bits of the first byte: group (multicast) and locally administered */
#define EC_MAC_GROUP_BIT       ((EC_T_BYTE)0x01)
// OpenDevice clears both bits together: a first address byte of 0x07 becomes 0x04.
#define EC_MAC_LOCAL_ADMIN_BIT ((EC_T_BYTE)0x02)

/* debug frames go to every port from a fixed source */
static const EC_T_BYTE C_abyDbgDstMac[ETHERNET_ADDRESS_LEN] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static const EC_T_BYTE C_abyDbgSrcMac[ETHERNET_ADDRESS_LEN] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
#define EC_ETHERTYPE_MIN ((EC_T_WORD)0x0600) /* below: an IEEE 802.3 length, not a type */

/* hand-over states of the debug frame: any thread prepares it, the job that sends the acyclic frames sends it,
 * so that no other thread sends beside the job */
static const EC_T_DWORD C_dwDbgFrameFree    = 0;
// The states run Free, Filling, Ready and back to Free. Only the thread that moved Free to Filling
// may write m_pbyDbgMsg and m_dwDbgFrameLen; from Ready on they belong to SendDbgFrame.
static const EC_T_DWORD C_dwDbgFrameFilling = 1;
static const EC_T_DWORD C_dwDbgFrameReady   = 2;
static const EC_T_DWORD C_dwDbgFrameWaitMs  = 1000;

// Allocates nothing, as it has no way to report failure. InitInstance creates the lock, the queue
// and the debug buffer, and until then the null members make the methods that use them return
// early.
CEcDevice::CEcDevice(EC_DEVICE_CTOR_PARMS* pParms)
    : CEcDeviceBase(EC_FALSE), m_pIoImage(EC_NULL), m_pDeviceFrameDescFifo(EC_NULL), m_pbyDbgMsg(EC_NULL),
      m_dwDbgFrameLen(0), m_dwDbgFrameState(C_dwDbgFrameFree), m_poFrameDescLock(EC_NULL), m_pSwitch(EC_NULL), m_dwSwitchInstance(0), m_ELinkStatusNotified(eLinkStatus_UNDEFINED),
      m_bRedConfigured(EC_FALSE), m_pRedDevice(EC_NULL), m_pMLog((pParms != EC_NULL) ? pParms->pMLog : EC_NULL)
{
}

CEcDevice::~CEcDevice()
{
    // The link is closed before FreeInstance takes away the queue, the lock and the image.
    if (m_bOpened) {
        CloseDeviceBase(EC_FALSE);
    }
    FreeInstance();
}

// Also the clean-up path of a half-finished InitInstance, so it has to cope with members that were
// not created yet. Each pointer is reset after its release, which lets the destructor run it again
// after such a failure.
EC_T_VOID CEcDevice::FreeInstance()
{
    DeleteSwitch();
    EcCfgFree(m_pMLog, m_pbyDbgMsg, EC_DEVICE_DBGMSG_LEN);
    m_pbyDbgMsg = EC_NULL;
    CEcIoImage::DestroyInstance(m_pIoImage, m_pMLog);
    m_pIoImage = EC_NULL;
    if (m_pDeviceFrameDescFifo != EC_NULL) {
        // The queue was built with placement new in EcCfgAlloc memory, so destructor and release
        // are two steps. The lock goes after it because the queue was constructed with that lock.
        m_pDeviceFrameDescFifo->~CEcFrameDescFifo();
        EcCfgFree(m_pMLog, m_pDeviceFrameDescFifo, sizeof(CEcFrameDescFifo));
        m_pDeviceFrameDescFifo = EC_NULL;
    }
    if (m_poFrameDescLock != EC_NULL) {
        OsDeleteLock(m_poFrameDescLock);
        m_poFrameDescLock = EC_NULL;
    }
}

EC_T_DWORD CEcDevice::InitInstance(EC_DEVICE_CTOR_PARMS* pParms)
{
    if ((pParms == EC_NULL) || (pParms->pInitMasterParms == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // Created first because the queue takes the lock in its constructor.
    m_poFrameDescLock = OsCreateLockTyped(eLockType_SPIN);
    if (m_poFrameDescLock == EC_NULL) {
        return EC_E_LOCK_CREATE_FAILED;
    }
    EC_T_VOID* pvFifo = EcCfgAlloc(m_pMLog, sizeof(CEcFrameDescFifo));
    if (pvFifo == EC_NULL) {
        FreeInstance();
        return EC_E_NOMEMORY;
    }
    m_pDeviceFrameDescFifo = new (pvFifo) CEcFrameDescFifo(m_poFrameDescLock);
    if (m_pDeviceFrameDescFifo->InitInstance(pParms->pInitMasterParms->dwMaxAcycFramesQueued) != EC_E_NOERROR) {
        FreeInstance();
        return EC_E_NOMEMORY;
    }
    m_pbyDbgMsg = (EC_T_BYTE*)EcCfgAlloc(m_pMLog, EC_DEVICE_DBGMSG_LEN);
    if (m_pbyDbgMsg == EC_NULL) {
        FreeInstance();
        return EC_E_NOMEMORY;
    }
    return EC_E_NOERROR;
}

/* ---- opening and closing ------------------------------------------------------ */

EC_T_DWORD CEcDevice::OpenDevice(EC_T_VOID* pvLinkParms)
{
    // The callback context is the master's instance number carried in a pointer, not an address,
    // so it must not be dereferenced.
    EC_T_VOID* pvContext = (m_pMaster != EC_NULL) ? (EC_T_VOID*)(uintptr_t)m_pMaster->m_dwInstanceID : EC_NULL;
    EC_T_DWORD dwRes     = OpenDeviceBase(pvLinkParms, pvContext, ReceiveFrameCallbackStatic);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* slave controllers set the locally administered bit in frames they
     * process, so it must leave clear; a group address is no valid source
     * (a port address with it set would make every frame multicast) */
    m_oLinkMacAddress.b[0] &= (EC_T_BYTE)~(EC_MAC_LOCAL_ADMIN_BIT | EC_MAC_GROUP_BIT);
    m_pMaster->m_oMacSrc = m_oLinkMacAddress;
    // The acyclic frames already exist when the link opens, so the port's address is patched into
    // each of them in place.
    for (EC_T_DWORD i = 0; (m_pMaster->m_aoEcSlaveFrame != EC_NULL) && (i < m_pMaster->m_dwNumAcycFrames); i++) {
        memcpy(&m_pMaster->m_aoEcSlaveFrame[i].m_EthernetFrame[EC_FRAME_SRC_MAC_OFFSET], m_oLinkMacAddress.b,
               ETHERNET_ADDRESS_LEN);
    }
    /* the master was built before the link's status was read: a change is one from what the link shows now */
    m_pMaster->m_eLinkStatusNotified = GetLinkStatus();
    // Set last: a failed opening leaves the flag alone, so that CloseDevice and the destructor do
    // not close a link that was not opened here.
    m_bOpened = EC_TRUE;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDevice::CloseDevice(EC_T_BOOL bDeinitForConfiguration)
{
    if (!m_bOpened) {
        return EC_E_INVALIDSTATE;
    }
    return CloseDeviceBase(bDeinitForConfiguration);
}

/* ---- frames -------------------------------------------------------------------- */

CEcDeviceBase* CEcDevice::RedDeviceBase() const
{
    return m_pRedDevice;
}

// The descriptor must come in zeroed, since a null pbyFrame is how a line without a driver buffer
// is recognised. With a driver buffer the frame is copied, or left for the caller to fill when
// bCopyFrame is false. Without one the descriptor points at pbyFrame itself, which must then stay
// valid and unchanged until the send has returned.
EC_T_DWORD CEcDevice::DeviceFrameDescCreate(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_BOOL bCopyFrame,
                                            EC_T_BYTE* pbyFrame, EC_T_DWORD dwSize)
{
    EC_T_DWORD dwRes = FrameAlloc(&pDevFrameDesc->oLinkFrameDesc, dwSize);
    // EC_E_NOTSUPPORTED is no failure here: the driver lends no buffers, and the caller's own is
    // used below.
    if ((dwRes != EC_E_NOERROR) && (dwRes != EC_E_NOTSUPPORTED)) {
        return dwRes;
    }
    CEcDeviceBase* pRed = RedDeviceBase();
    if (pRed != EC_NULL) {
        dwRes = pRed->FrameAlloc(&pDevFrameDesc->oRedLinkFrameDesc, dwSize);
        if ((dwRes != EC_E_NOERROR) && (dwRes != EC_E_NOTSUPPORTED)) {
            // The main line's buffer is already allocated and would be lost to its driver if it
            // were not handed back here.
            FrameFree(&pDevFrameDesc->oLinkFrameDesc);
            return dwRes;
        }
    }
    // Both fields are reset here, so callers must set them after this call, as SendOneQueuedFrame
    // does.
    pDevFrameDesc->dwNumCmdsInFrame = 0;
    pDevFrameDesc->bDontSendOnRed   = EC_FALSE;

    EC_T_LINK_FRAMEDESC* pMain = &pDevFrameDesc->oLinkFrameDesc;
    if (pMain->pbyFrame == EC_NULL) {
        pMain->pbyFrame = pbyFrame;
    } else if (bCopyFrame) {
        /* exactly the frame: the source buffer holds no more than dwSize
         * bytes and the driver buffer was allocated for dwSize */
        memcpy(pMain->pbyFrame, pbyFrame, dwSize);
    }
    pMain->dwSize = dwSize;

    if (pRed != EC_NULL) {
        pDevFrameDesc->oRedLinkFrameDesc.dwSize = dwSize;
        if (pDevFrameDesc->oRedLinkFrameDesc.pbyFrame == EC_NULL) {
            // The redundancy copy needs a buffer of its own. It is not filled here;
            // DeviceFrameSendAndFree has GenerateRedFrame do that just before sending.
            pDevFrameDesc->oRedLinkFrameDesc.pbyFrame = m_pRedDevice->RedFrameBuffer();
        }
    }
    return EC_E_NOERROR;
}

// For a descriptor that was created but will not be sent. DeviceFrameSendAndFree gives up both
// copies itself, so a descriptor goes through one of the two, not both.
EC_T_VOID CEcDevice::DeviceFrameFree(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc)
{
    FrameFree(&pDevFrameDesc->oLinkFrameDesc);
    if (RedDeviceBase() != EC_NULL) {
        RedDeviceBase()->FrameFree(&pDevFrameDesc->oRedLinkFrameDesc);
    }
}

// Each copy is either sent or freed, whatever the link states are, so the caller has nothing to
// release afterwards. An error from the main line takes precedence over the result of the
// redundancy line.
EC_T_DWORD CEcDevice::DeviceFrameSendAndFree(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_FRAME_TYPE eFrameType)
{
    EC_T_DWORD dwRes    = EC_E_NOERROR;
    EC_T_DWORD dwFrames = 0;
    EC_T_DWORD dwBytes  = 0;
    EC_T_DWORD dwDgrams = 0;

    if (m_pRedDevice != EC_NULL) {
        // Must come before the main send, which gives up the main copy's buffer that the
        // redundancy copy is derived from.
        m_pRedDevice->GenerateRedFrame(pDevFrameDesc);
    }
    if (IsSendEnabledOnMain()) {
        dwRes = FrameSendAndFree(&pDevFrameDesc->oLinkFrameDesc, eFrameType, EC_FALSE);
        if (dwRes == EC_E_NOERROR) {
            dwFrames = 1;
            dwBytes  = pDevFrameDesc->oLinkFrameDesc.dwSize;
            // Datagrams are counted with the main copy only, as the second copy carries the same
            // ones. A 100-byte frame with 3 datagrams sent on both lines counts as 2 frames, 200
            // bytes and 3 datagrams.
            dwDgrams = pDevFrameDesc->dwNumCmdsInFrame;
        }
    } else {
        FrameFree(&pDevFrameDesc->oLinkFrameDesc);
    }

    CEcDeviceBase* pRed = RedDeviceBase();
    if (pRed != EC_NULL) {
        if (IsSendEnabledOnRed() && !pDevFrameDesc->bDontSendOnRed) {
            const EC_T_DWORD dwRedRes = pRed->FrameSendAndFree(&pDevFrameDesc->oRedLinkFrameDesc, eFrameType, EC_FALSE);
            if (dwRedRes == EC_E_NOERROR) {
                dwFrames++;
                dwBytes += pDevFrameDesc->oRedLinkFrameDesc.dwSize;
            }
            /* a copy the main line refused is no success because the other copy went out */
            dwRes = (dwRes != EC_E_NOERROR) ? dwRes : dwRedRes;
        } else {
            pRed->FrameFree(&pDevFrameDesc->oRedLinkFrameDesc);
        }
        // The larger remaining count of the two lines is kept, because SendOneQueuedFrame
        // subtracts it from the requested repeats to learn how many were sent.
        pDevFrameDesc->oLinkFrameDesc.dwRepeatCnt =
            EC_MAX(pDevFrameDesc->oLinkFrameDesc.dwRepeatCnt, pDevFrameDesc->oRedLinkFrameDesc.dwRepeatCnt);
    }

    // Called on errors too, so that a copy that did go out on one line is still counted.
    CountSentFrames(eFrameType, dwFrames, dwBytes, dwDgrams);
    return dwRes;
}

EC_T_BOOL CEcDevice::IsPlainLine() const
{
    return ((m_pRedDevice == EC_NULL) && IsPlainSend() && !m_bIsFramesTypeRequired && !m_bIsFlushFramesRequired &&
            !m_oRxFrameLoss.IsOn())
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcDevice::IsPlainRing() const
{
    return ((m_pRedDevice != EC_NULL) && IsPlainSend() && m_pRedDevice->IsPlainSend()) ? EC_TRUE : EC_FALSE;
}

EC_T_DWORD CEcDevice::SendRingCopies(EC_T_DEVICE_FRAMEDESC* pDevFrameDesc, EC_T_BOOL bOnRed, EC_T_BOOL bAddressing,
                                     EC_T_DWORD* pdwFrames, EC_T_DWORD* pdwBytes, EC_T_DWORD* pdwDgrams)
{
    /* the drivers are done with a frame when its send returns: a redundancy copy that differs from the main copy
     * in its mark only goes out of the main copy's buffer, marked for its send and unmarked again for any other
     * path; one whose addressing is split is made in its own buffer */
    EC_T_LINK_FRAMEDESC* pMain       = &pDevFrameDesc->oLinkFrameDesc;
    EC_T_LINK_FRAMEDESC* pRed        = &pDevFrameDesc->oRedLinkFrameDesc;
    EC_T_BYTE* const     pbyRedOwn   = pRed->pbyFrame;
    // Only split addressing makes the two copies differ in more than the mark, and only then is
    // the second buffer needed.
    const EC_T_BOOL      bSharedCopy = bAddressing ? EC_FALSE : EC_TRUE;
    if (bSharedCopy) {
        // Redirected before PrepareRedCopy, which thus already sees the shared buffer. The own
        // pointer is kept in pbyRedOwn and put back at the end.
        pRed->pbyFrame = pMain->pbyFrame;
    }
    m_pRedDevice->PrepareRedCopy(pDevFrameDesc, EC_TRUE, bOnRed, bAddressing);
    // The main copy has to leave before the mark is set below, since in the shared case both sends
    // read the same bytes.
    EC_T_DWORD dwRes = SendFrameDrv(pMain);
    if (dwRes == EC_E_NOERROR) {
        (*pdwFrames)++;
        *pdwBytes += pMain->dwSize;
        *pdwDgrams += pDevFrameDesc->dwNumCmdsInFrame;
    }
    if (bOnRed && !pDevFrameDesc->bDontSendOnRed) {
        if (bSharedCopy) {
            CEcRedDevice::SetRedMark(pRed->pbyFrame, EC_TRUE);
        }
        const EC_T_DWORD dwRedRes = m_pRedDevice->SendFrameDrv(pRed);
        if (dwRedRes == EC_E_NOERROR) {
            (*pdwFrames)++;
            *pdwBytes += pRed->dwSize;
        }
        // Both lines are tried even if the first refuses; the main line's error then remains the
        // result.
        dwRes = (dwRes != EC_E_NOERROR) ? dwRes : dwRedRes;
    }
    if (bSharedCopy) {
        // Done even when nothing went out on the redundancy line, so the main buffer is unmarked
        // on every return.
        CEcRedDevice::SetRedMark(pMain->pbyFrame, EC_FALSE);
        pRed->pbyFrame = pbyRedOwn;
    }
    return dwRes;
}

EC_T_VOID CEcDevice::SetRedDevice(CEcRedDevice* pRedDevice)
{
    m_pRedDevice = pRedDevice;
    if (m_pMaster != EC_NULL) {
        // IsPlainLine and IsPlainRing both depend on m_pRedDevice, so a send path the master chose
        // for its cyclic frames may no longer apply.
        m_pMaster->MarkCycPathChanged();
    }
}

/* ---- the acyclic send queue ------------------------------------------------------ */

EC_T_DWORD CEcDevice::SendOneQueuedFrame(ECAT_SLAVEFRAME_DESC* pDesc, EC_T_DWORD dwSize, EC_T_DWORD* pdwNumSent)
{
    *pdwNumSent = 0;
    CEcSlaveFrame* poFrame = pDesc->poEcSlaveFrame;
    /* the reply timer runs from here on, also when the frame cannot be handed
     * to the driver: supervision then treats it as lost and retries it
     * instead of leaving it pending without a time-out */
    poFrame->m_timeout.Start(m_pMaster->m_dwAcycCmdTimeout, &m_pMaster->m_dwMsecCounter);

    EC_T_DEVICE_FRAMEDESC oDevFrameDesc;
    // Required by DeviceFrameDescCreate, which tests pbyFrame for null, and it leaves the
    // time-stamp fields empty for frames that want no stamp.
    memset(&oDevFrameDesc, 0, sizeof(oDevFrameDesc));
    EC_T_DWORD dwRes = DeviceFrameDescCreate(&oDevFrameDesc, EC_TRUE, poFrame->m_EthernetFrame, dwSize);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Set only now because DeviceFrameDescCreate resets both values.
    oDevFrameDesc.dwNumCmdsInFrame = poFrame->m_nNumCmdsInFrame;
    oDevFrameDesc.bDontSendOnRed   = pDesc->bDontSendOnRed;

    EC_T_LINK_FRAMEDESC* pMain = &oDevFrameDesc.oLinkFrameDesc;
    // The queued descriptor brings its own callback, context and target, and both stamp pointers
    // lead to the same word. Only the place for the last stamp's result comes from the clock
    // controller, hence the two null arguments below.
    if (pDesc->pfnTimeStamp != EC_NULL) {
        pMain->pdwTimeStampLo     = pDesc->pdwTimeStamp;
        pMain->pdwTimeStampPostLo = pDesc->pdwTimeStamp;
        pMain->pvTimeStampCtxt    = pDesc->pvTimeStampCtxt;
        pMain->pfnTimeStamp       = pDesc->pfnTimeStamp;
        CEcDistributedClocks* pDc = m_pMaster->m_pDistributedClks;
        if ((pDc != EC_NULL) && (pDc->m_poDcm != EC_NULL)) {
            pDc->m_poDcm->GetTimeStampCallback(EC_NULL, EC_NULL, &pMain->pdwLastTSResult);
        }
    }
    pMain->wTimestampOffset = pDesc->wTimestampOffset;
    pMain->wTimestampSize   = pDesc->wTimestampSize;
    pMain->dwRepeatCnt      = pDesc->dwRepeatCnt;

    // The remaining repeat count is read back after this call. With 3 requested and 1 left, 2
    // frames are reported; a request of 0 or 1 reports one.
    dwRes = DeviceFrameSendAndFree(&oDevFrameDesc, eFrameType_ACYCLIC);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* a repeated frame counts as often as the drivers sent it */
    *pdwNumSent = (pDesc->dwRepeatCnt < 2) ? 1 : (pDesc->dwRepeatCnt - pMain->dwRepeatCnt);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDevice::SendQueuedFrames(EC_T_WORD* pwNumFrames)
{
    // Comes before the checks and outside the budgets, so a waiting debug frame goes out even when
    // there is no queue or no master.
    SendDbgFrame();
    if ((m_pDeviceFrameDescFifo == EC_NULL) || (m_pMaster == EC_NULL)) {
        return EC_E_NOERROR;
    }
    /* 32-bit budgets: configured limits above 0xFFFF must not wrap */
    EC_T_DWORD dwBytesLeft  = m_pMaster->m_dwMaxAcycBytesPerCycle;
    EC_T_DWORD dwFramesLeft = m_pMaster->m_dwMaxAcycFramesPerCycle;
    EC_T_BOOL  bFirst       = EC_TRUE;
    ECAT_SLAVEFRAME_DESC* pDesc = EC_NULL;

    // The head is only looked at here and removed once it may go, so a frame over the budget keeps
    // its place for the next cycle.
    while (m_pDeviceFrameDescFifo->PeakNoLock(pDesc)) {
        // The padded length counts against the budget and is also the length sent, so short frames
        // cost the minimum frame size.
        EC_T_DWORD dwSize = (EC_T_DWORD)pDesc->poEcSlaveFrame->GetEcatLen() + m_pMaster->m_wFrameHdrLen;
        dwSize            = EC_MAX(dwSize, (EC_T_DWORD)EC_FRAME_MIN_LEN);

        // Stops at 0 instead of wrapping. With 4000 bytes allowed and frames of 1500, the budget
        // falls to 2500, then 1000, then 0, and the third frame waits.
        dwBytesLeft = (dwSize > dwBytesLeft) ? 0 : (dwBytesLeft - dwSize);
        if ((dwBytesLeft > 0) && (dwFramesLeft > 0)) {
            dwFramesLeft--;
        } else {
            if (dwFramesLeft > 0) {
                dwFramesLeft--;
            }
            // The first frame of a call goes out whatever the limits say; otherwise a frame larger
            // than the byte budget would block the queue for good. Frames marked to ignore the
            // limits pass as well, but an unmarked one ahead of them still holds them back.
            if (!bFirst && !pDesc->bIgnoreFrameInAcycLimits) {
                return EC_E_NOERROR;
            }
        }
        bFirst = EC_FALSE;
        m_pDeviceFrameDescFifo->Remove(pDesc);

        EC_T_DWORD dwNumSent = 0;
        EC_T_DWORD dwRes     = SendOneQueuedFrame(pDesc, dwSize, &dwNumSent);
        // Ends the round. The frame has left the queue already, and its running reply timer leads
        // to the retry; the frames behind it stay queued.
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        if (pwNumFrames != EC_NULL) {
            *pwNumFrames = (EC_T_WORD)(*pwNumFrames + dwNumSent);
        }
    }
    return EC_E_NOERROR;
}

EC_T_VOID CEcDevice::CancelQueuedFrames(EC_T_DWORD dwCmdResult)
{
    if ((m_pMaster == EC_NULL) || (m_pDeviceFrameDescFifo == EC_NULL)) {
        return;
    }
    // Flushed before the queue is drained, so that a frame this adds to the queue is cancelled
    // with the others.
    m_pMaster->EcatFlushCurrPendingSlaveFrame();
    ECAT_SLAVEFRAME_DESC* pDesc = EC_NULL;
    while (m_pDeviceFrameDescFifo->Remove(pDesc)) {
        m_pMaster->CancelAcycFrame(pDesc, dwCmdResult);
    }
}

/* ---- receiving in interrupt mode ------------------------------------------------- */

EC_T_DWORD CEcDevice::ReceiveFrameCallback(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL* pbFrameProcessed)
{
    // The outcome reaches the driver through pbFrameProcessed; the return value is EC_E_NOERROR in
    // every case.
    ProcessFrameOnDelivery(pLinkFrameDesc, pbFrameProcessed);
    return EC_E_NOERROR;
}

/* ---- link state over both lines ---------------------------------------------------- */

EC_T_LINKSTATUS CEcDevice::GetLinkStatus() const
{
    CEcDeviceBase* pRed = RedDeviceBase();
    // One working line is enough. The result is either OK or DISCONNECTED, so an undefined state
    // on both lines reads as disconnected.
    EC_T_BOOL bOk = (m_ELinkStatus == eLinkStatus_OK) ||
                    ((pRed != EC_NULL) && (pRed->GetLinkStatusStored() == eLinkStatus_OK));
    return bOk ? eLinkStatus_OK : eLinkStatus_DISCONNECTED;
}

EC_T_BOOL CEcDevice::RefreshLinkStatus()
{
    // Taken before either line is refreshed, as the return value reports a change of the combined
    // state only. If the main line drops while the redundancy line stays up, the result is
    // EC_FALSE.
    EC_T_LINKSTATUS eBefore = GetLinkStatus();
    CEcDeviceBase::RefreshLinkStatus();
    if (m_pRedDevice != EC_NULL) {
        RedDeviceBase()->RefreshLinkStatus();
    }
    EC_T_LINKSTATUS eAfter = GetLinkStatus();
    // Reached at each refresh while both lines are down, not just when the state changes.
    if ((eAfter != eLinkStatus_OK) && (m_pRedDevice != EC_NULL)) {
        m_pRedDevice->ClearLinkWasConnected();
    }
    return (eBefore != eAfter) ? EC_TRUE : EC_FALSE;
}

EC_T_LINK_FRAMEDESC* CEcDevice::CableRedFrameHandler(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_BOOL bIsRedFrame)
{
    if (m_pRedDevice == EC_NULL) {
        return pLinkFrameDesc;
    }
    // The qualified name calls this class's handler directly, without virtual dispatch.
    return m_pRedDevice->CEcRedDevice::CableRedFrameHandler(pLinkFrameDesc, bIsRedFrame);
}

/* ---- process-data image and EoE switch -------------------------------------------- */

EC_T_DWORD CEcDevice::CreateImage(EC_T_DWORD nInSize, EC_T_DWORD nOutSize)
{
    // The old image goes first, so pointers obtained from ProcessDataPtr before this call are no
    // longer valid.
    CEcIoImage::DestroyInstance(m_pIoImage, m_pMLog);
    m_pIoImage = EC_NULL;
    EC_T_DWORD nNewOutSize = nOutSize;
    if ((m_pMaster != EC_NULL) && (m_pMaster->m_FeatureField.wTraceDataSize != 0)) {
        const EC_T_INTFEATUREFIELD_DESC& oFeatures = m_pMaster->m_FeatureField;
        nNewOutSize = nOutSize + oFeatures.wTraceDataSize;
        if ((oFeatures.eCycFrameLayout == eCycFrameLayout_IN_DMA) && (m_pMaster->m_dwCopyOffset == 0) &&
            !oFeatures.bPdOffsetCompMode) {
            // Stays set in the master, so a later call finds it non-zero and takes the branch
            // below directly.
            m_pMaster->m_dwCopyOffset = 10;
        }
        // With 100 output bytes and 8 trace bytes, the image has 108 bytes and the trace data
        // start at 100. With a copy offset it has 120 bytes and they start at 110.
        if (m_pMaster->m_dwCopyOffset != 0) {
            nOutSize += 10;
            nNewOutSize += 12;
        }
        /* the trace data follow the slaves' outputs */
        m_pMaster->m_dwTraceDataOffset = nOutSize;
    }
    m_pIoImage = CEcIoImage::CreateInstance(nInSize, nNewOutSize, m_pMLog);
    if (m_pIoImage == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    if (m_pMaster != EC_NULL) {
        // The master works on the image through these pointers, so they have to follow each new
        // image.
        m_pMaster->SetPDInPointer(m_pIoImage->m_pIn, m_pIoImage->m_nInSize);
        m_pMaster->SetPDOutPointer(m_pIoImage->m_pOut, m_pIoImage->m_nOutSize);
    }
    return EC_E_NOERROR;
}

EC_T_BYTE* CEcDevice::ProcessDataPtr(EC_T_DWORD dwSelector, EC_T_DWORD dwOffset, EC_T_DWORD dwSize)
{
    if (m_pIoImage == EC_NULL) {
        return EC_NULL;
    }
    // Selector 0 means inputs and 1 outputs, the same as in ProcessDataSize.
    switch (dwSelector) {
    case 0:  return m_pIoImage->GetInputPtr(dwOffset, dwSize);
    case 1:  return m_pIoImage->GetOutputPtr(dwOffset, dwSize);
    default: return EC_NULL;
    }
}

EC_T_INT CEcDevice::ProcessDataSize(EC_T_DWORD dwSelector)
{
    if ((m_pIoImage == EC_NULL) || (dwSelector > 1)) {
        // Negative, so that a missing image or a bad selector differs from an image of size 0.
        return -1;
    }
    return (EC_T_INT)((dwSelector == 0) ? m_pIoImage->m_nInSize : m_pIoImage->m_nOutSize);
}

EC_T_DWORD CEcDevice::CreateSwitch(TEthernetCreateSwitch* pCreate)
{
    // The device holds one switch at a time. The old one is gone before the new one is built, so a
    // failure below leaves the device without a switch.
    DeleteSwitch();
    CEcEthSwitch* pSwitch = EcCfgNew<CEcEthSwitch>(m_pMLog, (EC_T_INT)pCreate->dwMaxPorts, (EC_T_INT)pCreate->dwMaxFrames,
                                                   (EC_T_INT)pCreate->dwMaxMACs, m_pMLog);
    if (pSwitch == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pSwitch->SetLogParms(LogParms());
    EC_T_DWORD dwRes = pSwitch->InitInstance((EC_T_INT)pCreate->dwMaxPorts, (EC_T_INT)pCreate->dwMaxFrames,
                                             (EC_T_INT)pCreate->dwMaxMACs, pCreate->bEoeDeferredSwitching);
    if (dwRes == EC_E_NOERROR) {
        // Registered only after its set-up succeeded, so nobody can look up a half-built switch.
        dwRes = CEcEthSwitch::SetInstance(pCreate->dwInstanceId, pSwitch);
    }
    if (dwRes != EC_E_NOERROR) {
        EcCfgDelete(m_pMLog, pSwitch);
        return dwRes;
    }
    // The device takes ownership only here; on the error paths the switch was deleted above and
    // m_pSwitch is still null.
    m_pSwitch          = pSwitch;
    m_dwSwitchInstance = pCreate->dwInstanceId;
    return EC_E_NOERROR;
}

CEcEthSwitch* CEcDevice::TakeSwitch()
{
    CEcEthSwitch* pSwitch = m_pSwitch;
    /* ports still holding on find no switch from now on */
    if ((pSwitch != EC_NULL) && (CEcEthSwitch::GetInstance(m_dwSwitchInstance) == pSwitch)) {
        // Done only while the table still holds this very switch, so one registered later under
        // the same number stays in place.
        CEcEthSwitch::SetInstance(m_dwSwitchInstance, EC_NULL);
    }
    m_pSwitch = EC_NULL;
    return pSwitch;
}

EC_T_VOID CEcDevice::DeleteSwitch()
{
    // TakeSwitch unregisters the switch before it is deleted, so the table never leads to freed
    // memory.
    EcCfgDelete(m_pMLog, TakeSwitch());
}

/* ---- debug text frames ------------------------------------------------------------- */

EC_T_DWORD CEcDevice::EthDbgMsg(EC_T_DWORD dwLevel, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                                const EC_T_CHAR* szMsg, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szMsg);
    EC_T_DWORD dwRes = EthDbgMsgV(dwLevel, byEthTypeByte0, byEthTypeByte1, szMsg, vaArgs);
    va_end(vaArgs);
    return dwRes;
}

EC_T_DWORD CEcDevice::EthDbgMsgV(EC_T_DWORD dwLevel, EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1,
                                 const EC_T_CHAR* szMsg, va_list vaArgs)
{
    EC_T_BOOL bLog    = (dwLevel & EC_DEVICE_DBGMSG_LOG) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bSendOk = IsSendEnabledOnMain();
    // Leaves early when the text would be neither logged nor sent. A message for sending only,
    // with the main line down, is dropped and still reported as EC_E_NOERROR.
    if ((!bSendOk && !bLog) || (!bLog && !(dwLevel & EC_DEVICE_DBGMSG_SEND)) || (m_pbyDbgMsg == EC_NULL)) {
        return EC_E_NOERROR;
    }
    // Formatted on the stack, because the shared frame buffer may belong to another thread until
    // QueueDbgFrame has claimed it.
    EC_T_CHAR szText[EC_DEVICE_DBGMSG_TEXT_LEN];
    EcVsnprintf(szText, EC_DEVICE_DBGMSG_TEXT_LEN, szMsg, vaArgs);
    szText[EC_DEVICE_DBGMSG_TEXT_LEN - 1] = '\0';

    EC_T_DWORD dwRes    = EC_E_NOERROR;
    // Bytes 0x88 and 0xA4 give 0x88A4, which may be sent; 0x01 and 0x00 give 0x0100, which is
    // below the limit, so such a text is at most logged.
    EC_T_WORD  wEthType = (EC_T_WORD)((byEthTypeByte0 << 8) | byEthTypeByte1);
    if ((dwLevel & EC_DEVICE_DBGMSG_SEND) && bSendOk && (wEthType >= EC_ETHERTYPE_MIN)) {
        dwRes = QueueDbgFrame(byEthTypeByte0, byEthTypeByte1, szText);
    }
    // Independent of the queueing result, so the text is logged even when dwRes is EC_E_BUSY.
    if (bLog) {
        EC_LOGMSG(LogParms(), EC_LOG_LEVEL_INFO, "%s", szText);
    }
    return dwRes;
}

EC_T_DWORD CEcDevice::QueueDbgFrame(EC_T_BYTE byEthTypeByte0, EC_T_BYTE byEthTypeByte1, const EC_T_CHAR* szText)
{
    /* one frame waits at a time; a caller behind it waits until the job has sent it */
    CEcTimer oWait(C_dwDbgFrameWaitMs);
    // The atomic swap lets exactly one of several waiting threads claim the buffer. The others
    // sleep in 1 ms steps and give up after C_dwDbgFrameWaitMs.
    while (!EcWordCompareSwap(&m_dwDbgFrameState, C_dwDbgFrameFree, C_dwDbgFrameFilling)) {
        if (oWait.IsElapsed()) {
            return EC_E_BUSY;
        }
        NoOsSleep(1);
    }
    // Clears the previous text; the zeros also serve as the new text's terminator and as padding
    // of a short frame.
    memset(m_pbyDbgMsg, 0, EC_DEVICE_DBGMSG_LEN);
    memcpy(&m_pbyDbgMsg[EC_FRAME_DST_MAC_OFFSET], C_abyDbgDstMac, ETHERNET_ADDRESS_LEN);
    memcpy(&m_pbyDbgMsg[EC_FRAME_SRC_MAC_OFFSET], C_abyDbgSrcMac, ETHERNET_ADDRESS_LEN);
    m_pbyDbgMsg[EC_FRAME_ETHERTYPE_OFFSET]     = byEthTypeByte0;
    m_pbyDbgMsg[EC_FRAME_ETHERTYPE_OFFSET + 1] = byEthTypeByte1;
    /* the text is terminated within its 256 bytes */
    const EC_T_DWORD dwTextLen = (EC_T_DWORD)strlen(szText);
    // The longest text has 255 characters, so 14 + 255 + 1 = 270 bytes fill the buffer exactly.
    memcpy(&m_pbyDbgMsg[EC_DEVICE_DBGMSG_HDR_LEN], szText, dwTextLen);
    /* header, text and its terminating zero */
    m_dwDbgFrameLen = EC_MAX(dwTextLen + EC_DEVICE_DBGMSG_HDR_LEN + 1, (EC_T_DWORD)EC_FRAME_MIN_LEN);
    // Must be the last step: from here on the sending job may read the buffer and the length.
    EcWordStore(&m_dwDbgFrameState, C_dwDbgFrameReady);
    return EC_E_NOERROR;
}

EC_T_VOID CEcDevice::SendDbgFrame()
{
    // While the main line cannot send, the frame stays ready and keeps the slot, so further
    // QueueDbgFrame calls run into their time-out.
    if ((EcWordLoad(&m_dwDbgFrameState) != C_dwDbgFrameReady) || !IsSendEnabledOnMain()) {
        return;
    }
    EC_T_DEVICE_FRAMEDESC oDevFrameDesc;
    memset(&oDevFrameDesc, 0, sizeof(oDevFrameDesc));
    if (DeviceFrameDescCreate(&oDevFrameDesc, EC_TRUE, m_pbyDbgMsg, m_dwDbgFrameLen) == EC_E_NOERROR) {
        DeviceFrameSendAndFree(&oDevFrameDesc, eFrameType_DEBUG);
    }
    // Released only after the send, which may read straight from m_pbyDbgMsg if the driver lends
    // no buffer. A frame that could not be sent is dropped, not retried.
    EcWordStore(&m_dwDbgFrameState, C_dwDbgFrameFree);
}
