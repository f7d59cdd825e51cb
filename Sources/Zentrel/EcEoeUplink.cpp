/*
 * Presents an application with a polled link driver whose far end is a port on the EoE Ethernet
 * switch. Registration builds an uplink and its port, connects the port to the switch and fills
 * the caller's descriptor with static functions plus the uplink as instance; the functions that do
 * real work find their objects through that pointer. Frames the application sends go straight into
 * the switch, while frames for it wait in the port until a receive call takes them. Frame
 * descriptors only lend switch buffers, so a buffer handed out must come back through a send or
 * free call.
 */
#include "EcEoeUplink.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMemLog.h"

namespace {

const EC_T_CHAR C_szUplinkPort[] = "UplinkPort";

/* the uplink behind a driver function's instance argument and its frame descriptor */
CEcEoEUplink* UplinkOf(EC_T_PVOID pvInstance)
{
    // The cast is unchecked: the pointer must be the one EoELinkRegister stored in pvLinkInstance,
    // which is also what EoELinkOpen returns.
    return static_cast<CEcEoEUplink*>(pvInstance);
}

// Nothing is copied: pbyFrame points into the switch buffer itself, and pvContext carries the
// buffer back to the send and free functions. The frame may therefore be touched only until the
// buffer is returned.
EC_T_VOID FillFrameDesc(EC_T_LINK_FRAMEDESC* pLinkFrameDesc, SWITCH_DATA_BUFFER* pData)
{
    memset(pLinkFrameDesc, 0, sizeof(*pLinkFrameDesc));
    pLinkFrameDesc->pvContext = pData;
    pLinkFrameDesc->pbyFrame  = pData->abyFrame;
    pLinkFrameDesc->dwSize    = pData->nData;
}

} // namespace

/* ---- the uplink's port -------------------------------------------------------------------------------- */

CEoEUplinkEthernetPort::CEoEUplinkEthernetPort(EC_T_DWORD dwInstanceId, PSendFrameCallback pCallback,
                                               CEcEoEUplink* pUplink)
    : CEthernetPort(dwInstanceId, pCallback, pUplink, C_szUplinkPort), m_pEoEUplink(pUplink)
{
}

// A frame goes on to the base class only while the application has the uplink open, so none pile
// up for a reader that is not there. The buffer is used up on refusal too; a caller that gets
// EC_E_ERROR must not free it again.
EC_T_DWORD CEoEUplinkEthernetPort::SendFrame(SWITCH_DATA_BUFFER* pData, EC_T_DWORD prio)
{
    if ((m_pEoEUplink == EC_NULL) || !m_pEoEUplink->IsOpen()) {
        /* nobody takes frames: the buffer goes back */
        FreeSendBuffer(pData);
        return EC_E_ERROR;
    }
    return CEthernetPort::SendFrame(pData, prio);
}

EC_T_VOID CEoEUplinkEthernetPort::OnSwitchGone()
{
    m_pEoEUplink->SwitchGone();
}

/* ---- registration -------------------------------------------------------------------------------------- */

CEcEoEUplink::CEcEoEUplink(EC_T_DWORD dwInstanceId)
    : m_bIsOpen(false), m_dwInstanceId(dwInstanceId), m_pEthernetPort(EC_NULL), m_pvCallerContext(EC_NULL),
      m_pfReceiveCbk(EC_NULL), m_pfNotificationCbk(EC_NULL), m_pMLog(EC_NULL), m_bCutOff(EC_FALSE)
{
}

// Both objects were booked on the switch's memory logger at registration, so both sizes are taken
// off while that logger can still be used. Clearing the pointer afterwards keeps the later delete
// from booking on it again. The uplink itself lives on until it is unregistered.
EC_T_VOID CEcEoEUplink::SwitchGone()
{
    EcMemLogSubMem(m_pMLog, sizeof(CEcEoEUplink) + sizeof(CEoEUplinkEthernetPort));
    m_pMLog   = EC_NULL;
    m_bCutOff = EC_TRUE;
}

// Makes the same checks as CheckDesc but logs nothing, so a null or foreign descriptor simply
// gives EC_FALSE. The order matters: the instance is followed only after pattern and version have
// matched. An unregistered descriptor has a null instance and also gives EC_FALSE.
EC_T_BOOL CEcEoEUplink::IsCutOff(const EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    return ((pLinkDrvDesc != EC_NULL) && (pLinkDrvDesc->dwValidationPattern == EC_LINK_DRV_DESC_PATTERN) &&
            (pLinkDrvDesc->dwInterfaceVersion == EC_LINK_DRV_DESC_VERSION) && (pLinkDrvDesc->pvLinkInstance != EC_NULL) &&
            UplinkOf(pLinkDrvDesc->pvLinkInstance)->m_bCutOff)
               ? EC_TRUE
               : EC_FALSE;
}

CEcEoEUplink::~CEcEoEUplink()
{
    // The port is missing when its allocation failed in EoELinkRegister, which deletes the uplink
    // on that path as well.
    if (m_pEthernetPort != EC_NULL) {
        /* off the switch before its destruction starts: until then the switch may call its SendFrame, and a port
         * half destroyed is no longer an uplink port */
        m_pEthernetPort->Disconnect();
    }
    EcCfgDelete(m_pMLog, m_pEthernetPort);
}

// The pattern is tested before the version, since the version field means something only in a
// descriptor that carries the pattern. The instance pointer is not looked at; callers handle a
// null one themselves.
EC_T_DWORD CEcEoEUplink::CheckDesc(const EC_T_LINK_DRV_DESC* pLinkDrvDesc, const EC_T_CHAR* szFunction)
{
    if (pLinkDrvDesc == EC_NULL) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR, "CEcEoEUplink::%s: drive descriptor is NULL", szFunction);
        return EC_E_INVALIDPARM;
    }
    if (pLinkDrvDesc->dwValidationPattern != EC_LINK_DRV_DESC_PATTERN) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR,
                  "CEcEoEUplink::%s: invalid drive descriptor pattern 0x%x instead of 0x%x\n", szFunction,
                  (unsigned)pLinkDrvDesc->dwValidationPattern, (unsigned)EC_LINK_DRV_DESC_PATTERN);
        return EC_E_INVALIDPARM;
    }
    if (pLinkDrvDesc->dwInterfaceVersion != EC_LINK_DRV_DESC_VERSION) {
        EC_MODULE_LOGMSG(EC_LOG_LEVEL_ERROR,
                  "CEcEoEUplink::%s: invalid drive descriptor interface version 0x%x instead of 0x%x\n", szFunction,
                  (unsigned)pLinkDrvDesc->dwInterfaceVersion, (unsigned)EC_LINK_DRV_DESC_VERSION);
        return EC_E_INVALIDPARM;
    }
    return EC_E_NOERROR;
}

// The switch of this instance must exist before an uplink can be registered. The descriptor is
// written only after every step has succeeded, so a failed call leaves it as it was.
EC_T_DWORD CEcEoEUplink::EoELinkRegister(EC_T_DWORD dwInstanceId, const EC_T_CHAR* szDrvIdent,
                                         EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    EC_UNREFPARM(szDrvIdent);
    EC_T_DWORD dwRes = CheckDesc(pLinkDrvDesc, "EoELinkRegister");
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    CEcEthSwitch* pSwitch = CEcEthSwitch::GetInstance(dwInstanceId);
    if (pSwitch == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_MEMORY_LOGGER* pMLog   = pSwitch->MemLog();
    CEcEoEUplink*       pUplink = EcCfgNew<CEcEoEUplink>(pMLog, dwInstanceId);
    if (pUplink == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    // Set before anything else can fail, because the destructor deletes the port through this
    // logger.
    pUplink->m_pMLog         = pMLog;
    pUplink->m_pEthernetPort = EcCfgNew<CEoEUplinkEthernetPort>(pMLog, dwInstanceId, &EoELinkIncomingFrameCbk, pUplink);
    dwRes = (pUplink->m_pEthernetPort == EC_NULL) ? EC_E_NOMEMORY : pUplink->m_pEthernetPort->InitInstance(pSwitch);
    if ((dwRes == EC_E_NOERROR) && !pUplink->m_pEthernetPort->IsConnected()) {
        dwRes = EC_E_NOMEMORY; /* the switch has no room for another port */
    }
    if (dwRes != EC_E_NOERROR) {
        // Deleting the uplink is enough: its destructor disconnects the port and deletes it too.
        EcCfgDelete(pMLog, pUplink);
        return dwRes;
    }
    pLinkDrvDesc->pfEcLinkOpen               = &EoELinkOpen;
    pLinkDrvDesc->pfEcLinkClose              = &EoELinkClose;
    pLinkDrvDesc->pfEcLinkSendFrame          = &EoELinkSendFrame;
    pLinkDrvDesc->pfEcLinkSendAndFreeFrame   = &EoELinkSendAndFreeFrame;
    pLinkDrvDesc->pfEcLinkRecvFrame          = &EoELinkRecvFrame;
    pLinkDrvDesc->pfEcLinkAllocSendFrame     = &EoELinkAllocSendFrame;
    pLinkDrvDesc->pfEcLinkFreeSendFrame      = &EoELinkFreeSendFrame;
    pLinkDrvDesc->pfEcLinkFreeRecvFrame      = &EoELinkFreeRecvFrame;
    pLinkDrvDesc->pfEcLinkGetEthernetAddress = &EoELinkGetEthernetAddress;
    pLinkDrvDesc->pfEcLinkGetStatus          = &EoELinkGetStatus;
    pLinkDrvDesc->pfEcLinkGetSpeed           = &EoELinkGetSpeed;
    pLinkDrvDesc->pfEcLinkGetMode            = &EoELinkGetMode;
    pLinkDrvDesc->pfEcLinkIoctl              = &EoELinkIoctl;
    // The application passes this same pointer as pvUplink when it calls EoELinkOpen.
    pLinkDrvDesc->pvLinkInstance             = pUplink;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcEoEUplink::EoELinkUnregister(EC_T_LINK_DRV_DESC* pLinkDrvDesc)
{
    const EC_T_DWORD dwRes = CheckDesc(pLinkDrvDesc, "EoELinkUnregister");
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    CEcEoEUplink* pUplink        = UplinkOf(pLinkDrvDesc->pvLinkInstance);
    // Cleared before the delete, so a second unregister finds null and returns without error. The
    // instance handed out by EoELinkOpen is the same object and must not be used after this call.
    pLinkDrvDesc->pvLinkInstance = EC_NULL;
    if (pUplink != EC_NULL) {
        EcCfgDelete(pUplink->m_pMLog, pUplink);
    }
    return EC_E_NOERROR;
}

/* ---- driver functions ---------------------------------------------------------------------------------- */

EC_T_DWORD CEcEoEUplink::EoELinkIncomingFrameCbk(EC_T_VOID* pContext, SWITCH_DATA_BUFFER* pData, EC_T_DWORD nData)
{
    EC_UNREFPARM(pContext);
    EC_UNREFPARM(pData);
    EC_UNREFPARM(nData);
    return EC_E_NOTREADY; /* frames wait in the port until the application fetches them */
}

EC_T_DWORD CEcEoEUplink::EoELinkOpen(EC_T_PVOID pvLinkParms, EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback,
                                     EC_T_LINK_NOTIFY pfLinkNotifyCallback, EC_T_PVOID pvContext,
                                     EC_T_PVOID* ppvInstance)
{
    // The notification callback is not kept here; the application learns of a link change by
    // asking EoELinkGetStatus.
    EC_UNREFPARM(pfLinkNotifyCallback);
    const EC_T_LINK_PARMS_EOE* pParms = static_cast<const EC_T_LINK_PARMS_EOE*>(pvLinkParms);
    if ((pParms == EC_NULL) || (pParms->pvUplink == EC_NULL) || (pParms->byConnect == 0) || (ppvInstance == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    CEcEoEUplink* pUplink = UplinkOf(pParms->pvUplink);
    // One user at a time: a second open is refused until EoELinkClose has reset the flag.
    if (pUplink->m_bIsOpen.load()) {
        return EC_E_ACCESSDENIED;
    }
    // Context and callback are stored before the flag turns true, so a thread that sees the uplink
    // open also finds them set.
    pUplink->m_pvCallerContext = pvContext;
    pUplink->m_pfReceiveCbk    = pfReceiveFrameCallback;
    pUplink->m_bIsOpen.store(true);
    *ppvInstance = pUplink;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcEoEUplink::EoELinkClose(EC_T_PVOID pvInstance)
{
    if (pvInstance == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Only the flag changes. Uplink and port stay in place for another open, and from now on the
    // port turns back frames the switch sends it.
    UplinkOf(pvInstance)->m_bIsOpen.store(false);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcEoEUplink::EoELinkSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    EC_UNREFPARM(pvInstance);
    EC_UNREFPARM(pLinkFrameDesc);
    // Sending works only with a buffer from EoELinkAllocSendFrame, passed to
    // EoELinkSendAndFreeFrame.
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcEoEUplink::EoELinkSendAndFreeFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    if ((pvInstance == EC_NULL) || (pLinkFrameDesc == EC_NULL) || (pLinkFrameDesc->pvContext == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    SWITCH_DATA_BUFFER* pData = static_cast<SWITCH_DATA_BUFFER*>(pLinkFrameDesc->pvContext);
    // Asked before the buffer is touched, since even writing its length would hit released memory
    // if the buffer came from an earlier switch.
    if (!UplinkOf(pvInstance)->m_pEthernetPort->IsOwnBuffer(pData)) {
        return EC_E_INVALIDPARM; /* allocated before the switch was replaced: its memory went with it */
    }
    /* a size beyond the buffer is refused by the port, which gives the buffer back */
    pData->nData = (EC_T_WORD)((pLinkFrameDesc->dwSize > SWITCH_FRAME_BUF_LEN) ? 0 : pLinkFrameDesc->dwSize);
    // The size was compared before its cast to 16 bits: 65596 would be cut to 60 and pass as a
    // short frame, but becomes 0 instead. The port takes over the buffer here while pvContext
    // stays set, so the descriptor must not be given to EoELinkFreeSendFrame afterwards.
    return UplinkOf(pvInstance)->m_pEthernetPort->SwitchFrame(pData, 0, 0, 0);
}

EC_T_DWORD CEcEoEUplink::EoELinkRecvFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    if ((pvInstance == EC_NULL) || (pLinkFrameDesc == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    // What the port has queued for sending is what the application receives. An empty queue gives
    // EC_E_ERROR and leaves the descriptor untouched, which is an ordinary result when polling. A
    // frame taken here goes back through EoELinkFreeRecvFrame.
    SWITCH_DATA_BUFFER* pData = UplinkOf(pvInstance)->m_pEthernetPort->GetQueuedSendFrame(EC_NULL);
    if (pData == EC_NULL) {
        return EC_E_ERROR;
    }
    FillFrameDesc(pLinkFrameDesc, pData);
    return EC_E_NOERROR;
}

EC_T_DWORD CEcEoEUplink::EoELinkAllocSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc,
                                               EC_T_DWORD dwSize)
{
    if ((pvInstance == EC_NULL) || (pLinkFrameDesc == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    SWITCH_DATA_BUFFER* pData = EC_NULL;
    // If the port has no buffer to give, its error is passed on and the descriptor stays
    // unchanged.
    const EC_T_DWORD    dwRes = UplinkOf(pvInstance)->m_pEthernetPort->AllocSendBuffer(dwSize, &pData);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    FillFrameDesc(pLinkFrameDesc, pData);
    return EC_E_NOERROR;
}

EC_T_VOID CEcEoEUplink::EoELinkFreeSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    /* a buffer allocated and never sent goes back to the pool */
    if ((pvInstance != EC_NULL) && (pLinkFrameDesc != EC_NULL) && (pLinkFrameDesc->pvContext != EC_NULL)) {
        UplinkOf(pvInstance)->m_pEthernetPort->FreeSendBuffer(static_cast<SWITCH_DATA_BUFFER*>(pLinkFrameDesc->pvContext));
        // With the context cleared, freeing the same descriptor twice does nothing the second
        // time.
        pLinkFrameDesc->pvContext = EC_NULL;
    }
}

EC_T_VOID CEcEoEUplink::EoELinkFreeRecvFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    if ((pvInstance != EC_NULL) && (pLinkFrameDesc != EC_NULL) && (pLinkFrameDesc->pvContext != EC_NULL)) {
        // A received frame came out of the port's send queue, so it is returned as a completed
        // transmission rather than as an unused send buffer.
        UplinkOf(pvInstance)->m_pEthernetPort->SendFrameComplete(
            static_cast<SWITCH_DATA_BUFFER*>(pLinkFrameDesc->pvContext));
        pLinkFrameDesc->pvContext = EC_NULL;
    }
}

EC_T_DWORD CEcEoEUplink::EoELinkGetEthernetAddress(EC_T_PVOID pvInstance, EC_T_BYTE* pbyEthernetAddress)
{
    EC_UNREFPARM(pvInstance);
    EC_UNREFPARM(pbyEthernetAddress);
    return EC_E_NOERROR;
}

EC_T_LINKSTATUS CEcEoEUplink::EoELinkGetStatus(EC_T_PVOID pvInstance)
{
    // The link counts as up only while the uplink is open and its switch still exists. Closing and
    // reopening does not clear the cut-off mark; a new registration is needed.
    return ((pvInstance != EC_NULL) && UplinkOf(pvInstance)->IsOpen() && !UplinkOf(pvInstance)->m_bCutOff)
               ? eLinkStatus_OK
               : (EC_T_LINKSTATUS)0;
}

EC_T_DWORD CEcEoEUplink::EoELinkGetSpeed(EC_T_PVOID pvInstance)
{
    EC_UNREFPARM(pvInstance);
    // A fixed value, returned for a null instance as well; nothing is measured.
    return 100;
}

EC_T_LINKMODE CEcEoEUplink::EoELinkGetMode(EC_T_PVOID pvInstance)
{
    EC_UNREFPARM(pvInstance);
    // Tells the application to fetch frames itself with EoELinkRecvFrame; the incoming-frame
    // callback delivers none.
    return EcLinkMode_POLLING;
}

EC_T_DWORD CEcEoEUplink::EoELinkIoctl(EC_T_PVOID pvInstance, EC_T_DWORD dwCode, EC_T_LINK_IOCTLPARMS* pParms)
{
    EC_UNREFPARM(pvInstance);
    EC_UNREFPARM(dwCode);
    EC_UNREFPARM(pParms);
    return EC_E_NOTSUPPORTED;
}
