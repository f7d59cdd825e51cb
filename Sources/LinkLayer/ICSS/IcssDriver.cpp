/*
 * The PRU-ICSS link driver's table entries: open and close of a port, frame
 * send and receive through the PRU queues, link status and io-controls.
 */
#include "IcssDriver.h"

#include <stdlib.h>
#include <string.h>

#include "EcError.h"
#include "EcLog.h"
#include "IcssInternal.h"
#include "IcssLinkStatus.h"
#include "IcssPortTable.h"

namespace {

// Creates the receive buffers as one zeroed block, with the used flags in front and the frame
// buffers behind them. The zeroing marks every buffer as free.
EC_T_DWORD ICSS_PoolCreate(LinkLayerBuffers* pPool)
{
    const size_t nFlags = ICSS_POOL_BUFFER_COUNT * sizeof(EC_T_BOOL);
    EC_T_BYTE* pbyBlock = (EC_T_BYTE*)calloc(1, nFlags + (size_t)ICSS_POOL_BUFFER_COUNT * ICSS_POOL_BUFFER_SIZE);
    if (pbyBlock == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    pPool->m_dwBufferCount = ICSS_POOL_BUFFER_COUNT;
    pPool->m_dwBufferSize = ICSS_POOL_BUFFER_SIZE;
    pPool->m_dwBufferIdx = 0;
    pPool->m_pUsedFlag = (EC_T_BOOL*)(EC_T_VOID*)pbyBlock;
    pPool->m_pFirstBuffer = pbyBlock + nFlags;
    return EC_E_NOERROR;
}

// The flags are the start of the common block, so freeing them releases the buffers as well.
// Clearing both pointers lets the function run again without harm.
EC_T_VOID ICSS_PoolFree(LinkLayerBuffers* pPool)
{
    free(pPool->m_pUsedFlag);
    pPool->m_pUsedFlag = EC_NULL;
    pPool->m_pFirstBuffer = EC_NULL;
}

/* Frees what the open has built so far. */
EC_T_VOID ICSS_FreeInstance(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    // This runs on every path that gets here, also when the port was never claimed or when
    // EcLinkClose has already released it. ICSS_ReleasePort has to cope with both.
    ICSS_ReleasePort(pAdapter);
    ICSS_PoolFree(&pAdapter->memoryPool);
    // Without a context nothing was mapped. With one, the banks go first, because unmapping still
    // needs the context.
    if (pAdapter->pvLinkOsContext != EC_NULL) {
        ICSS_UnmapIoMemory(pAdapter);
        LinkOsReleaseContext(pAdapter->pvLinkOsContext);
    }
    free(pAdapter);
}

// Opens one port. Parameters are checked before anything is allocated; then the instance, its
// buffer pool, the OS context, the IO mapping, the port claim and the PRU start follow, each
// building on the one before. The instance is handed out only when all have succeeded, so the
// handle stays EC_NULL on failure. The callbacks are not used: received frames are fetched with
// EcLinkRecvFrame.
EC_T_DWORD EcLinkOpen(EC_T_PVOID pvLinkParms, EC_T_RECEIVEFRAMECALLBACK pfReceiveFrameCallback,
                      EC_T_LINK_NOTIFY pfLinkNotifyCallback, EC_T_PVOID pvContext, EC_T_PVOID* ppvInstance)
{
    EC_UNREFPARM(pfReceiveFrameCallback);
    EC_UNREFPARM(pfLinkNotifyCallback);
    EC_UNREFPARM(pvContext);
    const EC_T_LINK_PARMS_ICSS* pParms = (const EC_T_LINK_PARMS_ICSS*)pvLinkParms;
    if (ppvInstance == EC_NULL) {
        if (pParms != EC_NULL) {
            EC_LOGMSG(&pParms->linkParms.LogParms, EC_LOG_LEVEL_ERROR,
                      "EcLinkOpen(): No memory for Driver Instance handle provided (ppvInstance may not be EC_NULL)!\n");
        }
        return EC_E_INVALIDPARM;
    }
    if (pParms == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    *ppvInstance = EC_NULL;
    const EC_T_LOG_PARMS* pLog = &pParms->linkParms.LogParms;
    // The signature is checked before the size and the ICSS fields, since only a matching block
    // has those fields at all.
    if (pParms->linkParms.dwSignature != EC_LINK_PARMS_SIGNATURE_ICSS) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): Invalid Configuration for ICSS Link Layer!\n");
        return EC_E_INVALIDPARM;
    }
    /* every field after the common head, and the copy below, lie within the size the caller gives */
    if (pParms->linkParms.dwSize < EC_LINK_PARMS_ICSS_SIZE) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): parameter block of %u bytes too small, %u needed!\n",
                  (unsigned)pParms->linkParms.dwSize, (unsigned)EC_LINK_PARMS_ICSS_SIZE);
        return EC_E_INVALIDPARM;
    }
    if (pParms->linkParms.eLinkMode == EcLinkMode_INTERRUPT) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): interrupt mode not supported!\n");
        return EC_E_INVALIDPARM;
    }
    if (pParms->eBoardType < EcLinkIcssBoard_am572x || pParms->eBoardType > EcLinkIcssBoard_am3359) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): unknown board type specified!\n");
        return EC_E_INVALIDPARM;
    }
    /* the AM3359 has one PRU-ICSS: ports 3 and 4 would reach unmapped banks */
    const EC_T_DWORD dwInstance = pParms->linkParms.dwInstance;
    const EC_T_DWORD dwPorts = pParms->eBoardType == EcLinkIcssBoard_am3359 ? 2 : 4;
    if (dwInstance < 1 || dwInstance > dwPorts) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): port %u not available on this board!\n", (unsigned)dwInstance);
        return EC_E_INVALIDPARM;
    }

    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)calloc(1, sizeof(ICSS_ADAPTER_INTERNAL));
    if (pAdapter == EC_NULL) {
        return EC_E_ERROR;
    }
    // The instance works on its own copy from here on: the OS context is created from it and
    // EcLinkIoctl later reads bTts from it.
    memcpy(&pAdapter->oInitParms, pParms, sizeof(EC_T_LINK_PARMS_ICSS));
    if (ICSS_PoolCreate(&pAdapter->memoryPool) != EC_E_NOERROR) {
        // A plain free is enough, as neither pool nor context nor claim exists yet.
        free(pAdapter);
        return EC_E_NOMEMORY;
    }
    pAdapter->eBoardType = pParms->eBoardType;
    const EC_T_DWORD dwRes = LinkOsCreateContext(&pAdapter->oInitParms.linkParms, &pAdapter->pvLinkOsContext);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): failed call to LinkOsCreateContext().\n");
        // Makes ICSS_FreeInstance skip the unmapping and the context release, whatever the failed
        // call left in the pointer.
        pAdapter->pvLinkOsContext = EC_NULL;
        ICSS_FreeInstance(pAdapter);
        return dwRes;
    }
    if (!ICSS_MapIoMemory(pAdapter)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkOpen(): Could not map IO memory using QUORSYS driver!\n");
        ICSS_FreeInstance(pAdapter);
        return EC_E_INVALIDPARM;
    }
    memcpy(pAdapter->abyMac, pParms->abyMac, sizeof(pAdapter->abyMac));
    // Two ports share one PRU-ICSS: ports 1 and 2 give PRU-ICSS index 0 with PRU 0 and 1, ports 3
    // and 4 give index 1 with PRU 0 and 1. The range check above keeps the subtraction from
    // wrapping at instance 0.
    pAdapter->dwPrussNum = (dwInstance - 1) / 2;
    pAdapter->dwPruNum = (dwInstance - 1) % 2;
    pAdapter->pPruss = &pAdapter->platform.pruss[pAdapter->dwPrussNum];
    pAdapter->pPru = &pAdapter->pPruss->pru[pAdapter->dwPruNum];
    // Must come after ICSS_MapIoMemory, whose copy of the board table sets this flag to EC_FALSE.
    pAdapter->pPru->bMaster = pParms->bMaster;
    // The port is claimed before the initialisation below, so a refused claim ends the open
    // without having started anything on the PRU-ICSS.
    const EC_T_DWORD dwClaim = ICSS_ClaimPort(pAdapter);
    if (dwClaim != EC_E_NOERROR) {
        ICSS_FreeInstance(pAdapter);
        return dwClaim;
    }
    // The shared PRU-ICSS is brought up before the single PRU. ICSS_PrussStarted is reported in
    // between, and only on success; if the first step fails, the PRU is not touched.
    EC_T_BOOL bStarted = ICSS_InitializePruss(pAdapter);
    if (bStarted) {
        ICSS_PrussStarted(pAdapter);
        bStarted = ICSS_InitializePru(pAdapter);
    }
    if (!bStarted) {
        ICSS_FIRMWARE_RemoveTTSIrq(pAdapter);
        ICSS_FreeInstance(pAdapter);
        return EC_E_OPENFAILED;
    }
    *ppvInstance = pAdapter;
    return EC_E_NOERROR;
}

// Shuts the port down in the order interrupt, PRU, claim, memory. The result is EC_E_NOERROR even
// when the instance has to be kept; only the log shows that case.
EC_T_DWORD EcLinkClose(EC_T_PVOID pvInstance)
{
    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)pvInstance;
    if (pAdapter == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* the time-triggered interrupt reads the instance: it goes before the instance */
    const EC_T_BOOL bIrqRemoved = ICSS_FIRMWARE_RemoveTTSIrq(pAdapter);
    // The PRU has to stand still before the claim is given up, since another open may take the
    // port from then on.
    ICSS_HaltPru(pAdapter);
    /* the PRU is halted: the port is free even when the instance has to be kept */
    ICSS_ReleasePort(pAdapter);
    if (!bIrqRemoved) {
        /* its service thread did not end and may still use the instance: keep it */
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR,
                  "EcLinkClose(): time-triggered interrupt not removed, instance kept.\n");
        return EC_E_NOERROR;
    }
    ICSS_FreeInstance(pAdapter);
    return EC_E_NOERROR;
}

// Hands the frame to the PRU queue. A result of 0 from ICSS_SendPacket means the frame was not
// accepted, which the caller sees as EC_E_SENDFAILED.
EC_T_DWORD EcLinkSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)pvInstance;
    if (ICSS_SendPacket(pAdapter, pLinkFrameDesc->pbyFrame, pLinkFrameDesc->dwSize) == 0) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR, "EcLinkSendFrame(): cannot send frame!\n");
        return EC_E_SENDFAILED;
    }
    return EC_E_NOERROR;
}

// Polls for one frame and copies it into a pool buffer, which stays in use until
// EcLinkFreeRecvFrame gets it back. EC_E_NOERROR with pbyFrame still EC_NULL means that no frame
// was waiting. The descriptor is cleared first, so it holds no old pointer on any early return.
EC_T_DWORD EcLinkRecvFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)pvInstance;
    LinkLayerBuffers* pPool = &pAdapter->memoryPool;
    const EC_T_LOG_PARMS* pLog = IcssLogParms(pAdapter);
    pLinkFrameDesc->pbyFrame = EC_NULL;
    pLinkFrameDesc->dwSize = 0;
    pLinkFrameDesc->bBuffersFollow = EC_FALSE;

    ICSS_RX_PENDING oNext;
    // Looking at the next frame does not remove it. The loop therefore ends either with a frame
    // that fits or with an empty queue.
    while (ICSS_ReceiveNextPending(pAdapter, &oNext) && (oNext.dwLength > pPool->m_dwBufferSize)) {
        /* longer than a pool buffer: it cannot be handed out, and left in place it would block the queue */
        ICSS_ReceiveDropPending(pAdapter, &oNext);
        EC_LOGMSG(pLog, EC_LOG_LEVEL_WARNING, "EcLinkRecvFrame(): frame of %u bytes dropped, larger than a receive buffer.\n",
                  (unsigned)oNext.dwLength);
    }
    // Relies on ICSS_ReceiveNextPending setting the length to 0 when nothing is pending.
    if (oNext.dwLength == 0) {
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwIdx = pPool->m_dwBufferIdx;
    EC_T_DWORD dwTried = 0;
    // Searches round the pool from the last position. With 4 buffers, start 3, buffer 3 in use and
    // buffer 0 free, it stops at index 0 after one step. A free buffer is found after at most 3
    // steps, so a count of 4 means that all are in use.
    while (pPool->m_pUsedFlag[dwIdx] && dwTried < pPool->m_dwBufferCount) {
        dwIdx = (dwIdx + 1) % pPool->m_dwBufferCount;
        ++dwTried;
    }
    pPool->m_dwBufferIdx = dwIdx;
    if (dwTried == pPool->m_dwBufferCount) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "EcLinkRecvFrame(): warning, no more available memory.\n");
        // The frame has not been taken from the queue, so it is found again by a later call once a
        // buffer has been freed.
        return EC_E_NOMEMORY;
    }
    // The index is not moved past this buffer. The next search begins here and uses the buffer
    // again if it has been returned by then, otherwise it steps on.
    pPool->m_pUsedFlag[dwIdx] = EC_TRUE;
    EC_T_BYTE* pbyBuffer = pPool->m_pFirstBuffer + dwIdx * pPool->m_dwBufferSize;
    /* the frame fits the buffer: a longer one was dropped above */
    pLinkFrameDesc->bBuffersFollow = ICSS_ReceiveTakePending(pAdapter, &oNext, pbyBuffer);
    pLinkFrameDesc->pbyFrame = pbyBuffer;
    pLinkFrameDesc->dwSize = oNext.dwLength;
    return EC_E_NOERROR;
}

EC_T_DWORD EcLinkAllocSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc, EC_T_DWORD dwSize)
{
    EC_UNREFPARM(pvInstance);
    EC_UNREFPARM(pLinkFrameDesc);
    EC_UNREFPARM(dwSize);
    // The driver lends out no send buffers; frames are sent from the caller's memory with
    // EcLinkSendFrame.
    return EC_E_NOTSUPPORTED;
}

EC_T_VOID EcLinkFreeSendFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    EC_UNREFPARM(pvInstance);
    EC_UNREFPARM(pLinkFrameDesc);
}

EC_T_VOID EcLinkFreeRecvFrame(EC_T_PVOID pvInstance, EC_T_LINK_FRAMEDESC* pLinkFrameDesc)
{
    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)pvInstance;
    LinkLayerBuffers* pPool = &pAdapter->memoryPool;
    // An empty receive leaves this pointer EC_NULL, so its descriptor may be passed here as well.
    if (pLinkFrameDesc->pbyFrame == EC_NULL) {
        return;
    }
    /* only a pointer into the pool frees a buffer */
    const EC_T_BYTE* pbyFirst = pPool->m_pFirstBuffer;
    if (pLinkFrameDesc->pbyFrame >= pbyFirst
        && pLinkFrameDesc->pbyFrame < pbyFirst + (size_t)pPool->m_dwBufferCount * pPool->m_dwBufferSize) {
        // The division rounds down, so a pointer anywhere inside a buffer finds its flag. If
        // buffers were 2000 bytes long, offset 4100 would give index 2.
        pPool->m_pUsedFlag[(EC_T_DWORD)(pLinkFrameDesc->pbyFrame - pbyFirst) / pPool->m_dwBufferSize] = EC_FALSE;
    }
    // A repeated call with the same descriptor then returns early and cannot free a buffer that
    // has been handed out again.
    pLinkFrameDesc->pbyFrame = EC_NULL;
}

EC_T_DWORD EcLinkGetEthernetAddress(EC_T_PVOID pvInstance, EC_T_BYTE* pbyEthernetAddress)
{
    // Returns the address given in the link parameters at open. The destination needs room for 6
    // bytes.
    memcpy(pbyEthernetAddress, ((ICSS_ADAPTER_INTERNAL*)pvInstance)->abyMac, 6);
    return EC_E_NOERROR;
}

EC_T_LINKSTATUS EcLinkGetStatus(EC_T_PVOID pvInstance)
{
    // Each query runs the link status update instead of only reading a stored value.
    return ICSS_UpdatePortLinkStatus((ICSS_ADAPTER_INTERNAL*)pvInstance) ? eLinkStatus_OK : eLinkStatus_DISCONNECTED;
}

EC_T_DWORD EcLinkGetSpeed(EC_T_PVOID pvInstance)
{
    EC_UNREFPARM(pvInstance);
    // The speed is a constant in Mbit/s and is not read from the PHY.
    return 100;
}

EC_T_LINKMODE EcLinkGetMode(EC_T_PVOID pvInstance)
{
    EC_UNREFPARM(pvInstance);
    // EcLinkOpen refuses interrupt mode, so an open port is a polled one.
    return EcLinkMode_POLLING;
}

EC_T_DWORD EcLinkIoctl(EC_T_PVOID pvInstance, EC_T_DWORD dwCode, EC_T_LINK_IOCTLPARMS* pParms)
{
    ICSS_ADAPTER_INTERNAL* pAdapter = (ICSS_ADAPTER_INTERNAL*)pvInstance;
    switch (dwCode) {
    case EC_LINKIOCTL_FRAMETYPE_CYCLIC:
        // Only records which kind of frames the caller sends next; the mode holds until the
        // opposite code arrives.
        pAdapter->bCyclicFramesMode = EC_TRUE;
        return EC_E_NOERROR;
    case EC_LINKIOCTL_FRAMETYPE_ACYCLIC:
        pAdapter->bCyclicFramesMode = EC_FALSE;
        return EC_E_NOERROR;
    case EC_LINKIOCTL_IS_FRAMETYPE_REQUIRED: {
        // The answer is a 32-bit EC_T_BOOL, so a smaller output buffer is refused before anything
        // is written.
        if (pParms == EC_NULL || pParms->pbyOutBuf == EC_NULL || pParms->dwOutBufSize < sizeof(EC_T_BOOL)) {
            return EC_E_INVALIDPARM;
        }
        // Exactly 1 counts as set; any other value of bTts is answered with EC_FALSE.
        const EC_T_BOOL bRequired = pAdapter->oInitParms.bTts == 1 ? EC_TRUE : EC_FALSE;
        // Copied bytewise, because the byte buffer need not be aligned for a 32-bit write.
        memcpy(pParms->pbyOutBuf, &bRequired, sizeof(bRequired));
        return EC_E_NOERROR;
    }
    default:
        return EC_E_NOTSUPPORTED;
    }
}

} // namespace

// Fills the caller's driver table with the functions above. The table is checked first, so a
// refused one is left without any of these entries.
EC_T_DWORD ztllRegisterICSS(EC_T_LINK_DRV_DESC* pLinkDrvDesc, EC_T_DWORD dwLinkDrvDescSize)
{
    const EC_T_DWORD dwRes = EcLinkCheckDrvDesc(pLinkDrvDesc, dwLinkDrvDescSize);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    pLinkDrvDesc->pfEcLinkOpen = EcLinkOpen;
    pLinkDrvDesc->pfEcLinkClose = EcLinkClose;
    pLinkDrvDesc->pfEcLinkSendFrame = EcLinkSendFrame;
    // The same function serves both entries: EcLinkAllocSendFrame never hands out a frame, so
    // there is none to free after sending.
    pLinkDrvDesc->pfEcLinkSendAndFreeFrame = EcLinkSendFrame;
    pLinkDrvDesc->pfEcLinkRecvFrame = EcLinkRecvFrame;
    pLinkDrvDesc->pfEcLinkAllocSendFrame = EcLinkAllocSendFrame;
    pLinkDrvDesc->pfEcLinkFreeSendFrame = EcLinkFreeSendFrame;
    pLinkDrvDesc->pfEcLinkFreeRecvFrame = EcLinkFreeRecvFrame;
    pLinkDrvDesc->pfEcLinkGetEthernetAddress = EcLinkGetEthernetAddress;
    pLinkDrvDesc->pfEcLinkGetStatus = EcLinkGetStatus;
    pLinkDrvDesc->pfEcLinkGetSpeed = EcLinkGetSpeed;
    pLinkDrvDesc->pfEcLinkGetMode = EcLinkGetMode;
    pLinkDrvDesc->pfEcLinkIoctl = EcLinkIoctl;
    return EC_E_NOERROR;
}
