/*
 * The send and receive queues shared with the PRU Ethernet firmware: rings of
 * 32-byte blocks in the on-chip RAM, described by tables of 32-bit buffer
 * descriptors (frame length in bits 18 to 28) and a queue descriptor with a
 * read and a write offset. Each offset has one writer: the driver writes the
 * send write offsets and the receive read offsets, the firmware the others.
 */
#include "EcLog.h"
#include "IcssHw.h"
#include "IcssInternal.h"
#include "IcssLinkStatus.h"

namespace {

const EC_T_DWORD kBlockSize = 32;
const EC_T_DWORD kMinFrame = 60;
const EC_T_DWORD kMaxSendFrame = 1518;
const EC_T_DWORD kMaxMtu = 1518;
const EC_T_WORD kRxQueueBlocks = 194;
const EC_T_DWORD kTxQueueDesc = 0x1EC0;
const EC_T_DWORD kTxContext = 0x1EE0;

/* queue descriptor fields */
const EC_T_DWORD kQdRead = 0;
const EC_T_DWORD kQdWrite = 2;
const EC_T_DWORD kQdBusy = 4;

struct RxLayout { EC_T_WORD wBlocks; EC_T_WORD wBdTable; EC_T_WORD wQueueDesc; };
const RxLayout s_aRxLayout[2][2] = {
    {{0x0000, 0x0400, 0x1C88}, {0x1840, 0x0708, 0x1C90}},
    {{0x3080, 0x0A10, 0x1C98}, {0x48C0, 0x0D18, 0x1CA0}},
};
const EC_T_WORD s_awRxContext[2] = {0x1C48, 0x1C58};
const EC_T_WORD s_awRxBdTableEntry[2] = {0x1C68, 0x1C6C};
const EC_T_WORD s_awRxBlockEntry[2] = {0x1C70, 0x1C74};
const EC_T_WORD s_awRxQueueLength[2] = {0x1E30, 0x1E34};

const EC_T_WORD s_awTxBlocks[2] = {0x6100, 0x9180};
const EC_T_WORD s_awTxBdTable[2] = {0x1020, 0x1630};
const EC_T_WORD kTxBlockStride = 0xC20;
const EC_T_WORD kTxBdStride = 0x184;

EC_T_DWORD Blocks(EC_T_DWORD dwLen)
{
    /* a zero length still moves on by one descriptor, so a broken entry cannot jam the queue */
    return dwLen == 0 ? 1 : (dwLen + kBlockSize - 1) / kBlockSize;
}

EC_T_DWORD NextBd(const ICSS_QUEUE_INFORMATION* pQueue, EC_T_DWORD dwBd, EC_T_DWORD dwBlocks)
{
    EC_T_DWORD dwNext = dwBd + 4 * dwBlocks;
    if (dwNext >= pQueue->wBdTableEndOffset) {
        dwNext = pQueue->wBdTableOffset + (dwNext - pQueue->wBdTableEndOffset);
    }
    return dwNext;
}

/* Where the blocks of a ring lie in the on-chip RAM. */
struct RingSpan
{
    EC_T_DWORD dwStart;
    EC_T_DWORD dwEnd;
};

RingSpan Span(const ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_QUEUE_INFORMATION* pQueue)
{
    const EC_T_DWORD dwStart = pAdapter->pPruss->l3ocmc.dwVirt + pQueue->wBufferOffset;
    const RingSpan oSpan = {dwStart, dwStart + (EC_T_DWORD)(pQueue->wBdTableEndOffset - pQueue->wBdTableOffset) * 8};
    return oSpan;
}

EC_T_DWORD BlockOf(const ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_QUEUE_INFORMATION* pQueue, EC_T_DWORD dwBd)
{
    return pAdapter->pPruss->l3ocmc.dwVirt + pQueue->wBufferOffset + (dwBd - pQueue->wBdTableOffset) * 8;
}

/* Copies into the ring from dwAddr on, continuing at the ring start; returns the address after the copy. */
inline EC_T_DWORD RingWrite(const RingSpan& oSpan, EC_T_DWORD dwAddr, const EC_T_BYTE* pbySrc, EC_T_DWORD dwLen)
{
    const EC_T_DWORD dwFirst = EC_MIN(dwLen, oSpan.dwEnd - dwAddr);
    IcssCopyTo(dwAddr, pbySrc, dwFirst);
    if (dwFirst == dwLen) {
        return dwAddr + dwLen == oSpan.dwEnd ? oSpan.dwStart : dwAddr + dwLen;
    }
    IcssCopyTo(oSpan.dwStart, pbySrc + dwFirst, dwLen - dwFirst);
    return oSpan.dwStart + dwLen - dwFirst;
}

EC_T_VOID RingRead(const RingSpan& oSpan, EC_T_DWORD dwAddr, EC_T_BYTE* pbyDst, EC_T_DWORD dwLen)
{
    const EC_T_DWORD dwFirst = EC_MIN(dwLen, oSpan.dwEnd - dwAddr);
    IcssCopyFrom(pbyDst, dwAddr, dwFirst);
    if (dwFirst < dwLen) {
        IcssCopyFrom(pbyDst + dwFirst, oSpan.dwStart, dwLen - dwFirst);
    }
}

EC_T_VOID WriteQueueDescriptor(EC_T_DWORD dwAddr, EC_T_WORD wBd)
{
    IcssWr16(dwAddr + kQdRead, wBd);
    IcssWr16(dwAddr + kQdWrite, wBd);
    IcssWr32(dwAddr + kQdBusy, 0); /* busy, status, max fill level, overflow count */
}

EC_T_VOID WriteContext(EC_T_DWORD dwAddr, EC_T_WORD w0, EC_T_WORD w1, EC_T_WORD w2, EC_T_WORD w3)
{
    IcssWr16(dwAddr + 0, w0);
    IcssWr16(dwAddr + 2, w1);
    IcssWr16(dwAddr + 4, w2);
    IcssWr16(dwAddr + 6, w3);
}

/* Both offsets of a queue descriptor in one access: the read offset is the
 * low half of the little-endian word, and each half has one writer. */
EC_T_VOID ReadOffsets(EC_T_DWORD dwQd, EC_T_DWORD* pdwRead, EC_T_DWORD* pdwWrite)
{
    const EC_T_DWORD dwOffsets = IcssRd32(dwQd + kQdRead);
    *pdwRead = dwOffsets & 0xFFFF;
    *pdwWrite = dwOffsets >> 16;
}

/* The receive queue to take the next frame from (queue 0 first), or -1. */
EC_T_INT FirstPendingQueue(const ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD* pdwRead, EC_T_DWORD* pdwWrite)
{
    const EC_T_DWORD dwShrd = pAdapter->pPruss->shrdram2.dwVirt;
    for (EC_T_INT i = 0; i < 2; ++i) {
        ReadOffsets(dwShrd + pAdapter->receiveQueue[i].wQueueDescriptorsOffset, pdwRead, pdwWrite);
        if (*pdwRead != *pdwWrite) {
            return i;
        }
    }
    return -1;
}

EC_T_DWORD RxLength(const ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD dwBd)
{
    return (IcssRd32(pAdapter->pPruss->shrdram2.dwVirt + dwBd) >> 18) & 0x7FF;
}

EC_T_VOID ConsumeRx(const ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_INT iQueue, EC_T_DWORD dwNext)
{
    const ICSS_QUEUE_INFORMATION* pQueue = &pAdapter->receiveQueue[iQueue];
    IcssWr16(pAdapter->pPruss->shrdram2.dwVirt + pQueue->wQueueDescriptorsOffset + kQdRead, (EC_T_WORD)dwNext);
}

/* copies pNext's frame into pbyBuffer, which holds it, and takes it off its queue; the descriptor after it */
EC_T_DWORD TakePending(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext, EC_T_BYTE* pbyBuffer)
{
    const ICSS_QUEUE_INFORMATION* pQueue = &pAdapter->receiveQueue[pNext->iQueue];
    const EC_T_DWORD dwLen = pNext->dwLength;
    if (dwLen > kMaxMtu) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR,
                  "ICSS_ReceivePacket(): warning! packet in the receiving queue is larger than Max MTU!\n");
    }
    const EC_T_DWORD n = NextBd(pQueue, pNext->dwRead, Blocks(dwLen));
    RingRead(Span(pAdapter, pQueue), BlockOf(pAdapter, pQueue, pNext->dwRead), pbyBuffer, dwLen);
    ConsumeRx(pAdapter, pNext->iQueue, n);
    return n;
}

enum EQueuePut
{
    eQueuePut_DONE,
    eQueuePut_FULL,
    eQueuePut_TTS_BUSY /* a cyclic frame waits for its time slot */
};

EC_T_BOOL QueueEmpty(const ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD dwQueue)
{
    EC_T_DWORD r;
    EC_T_DWORD w;
    ReadOffsets(pAdapter->pPru->dram.dwVirt + pAdapter->sendQueue[dwQueue].wQueueDescriptorsOffset, &r, &w);
    return r == w;
}

/* Puts one frame into a send queue; bOnlyWhenEmpty: a time-triggered cyclic frame. */
EQueuePut PutFrame(ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_DWORD dwQueue, EC_T_BOOL bOnlyWhenEmpty,
                   const EC_T_BYTE* pbyFrame, EC_T_DWORD dwLength)
{
    const ICSS_QUEUE_INFORMATION* pQueue = &pAdapter->sendQueue[dwQueue];
    const EC_T_DWORD dwDram = pAdapter->pPru->dram.dwVirt;
    const EC_T_DWORD dwQd = dwDram + pQueue->wQueueDescriptorsOffset;
    const EC_T_DWORD dwStart = pQueue->wBdTableOffset;
    const EC_T_DWORD dwEnd = pQueue->wBdTableEndOffset;

    IcssWr8(dwQd + kQdBusy, 1);
    EC_T_DWORD r;
    EC_T_DWORD w;
    ReadOffsets(dwQd, &r, &w);
    EQueuePut eResult = eQueuePut_FULL;

    if (bOnlyWhenEmpty && w != r) {
        eResult = eQueuePut_TTS_BUSY;
    } else {
        const EC_T_DWORD dwBlocks = dwLength < kMinFrame ? 2 : Blocks(dwLength);
        EC_T_DWORD n = w + 4 * dwBlocks;
        EC_T_BOOL bFull = (w + 4 == dwEnd && r == dwStart) || r == w + 4;
        if (!bFull) {
            if (r > w) {
                bFull = n >= r;
            } else if (n >= dwEnd) {
                n = dwStart + (n - dwEnd);
                bFull = r < w && n >= r;
            }
        }
        if (!bFull) {
            static const EC_T_BYTE s_abyZero[kMinFrame] = {0};
            const RingSpan oSpan = Span(pAdapter, pQueue);
            const EC_T_DWORD dwAfter = RingWrite(oSpan, BlockOf(pAdapter, pQueue, w), pbyFrame, dwLength);
            const EC_T_DWORD dwSent = EC_MAX(dwLength, kMinFrame);
            if (dwLength < kMinFrame) {
                RingWrite(oSpan, dwAfter, s_abyZero, kMinFrame - dwLength);
            }
            IcssWr32(dwDram + w, dwSent << 18);
            IcssWr16(dwQd + kQdWrite, (EC_T_WORD)n);
            eResult = eQueuePut_DONE;
        }
    }
    IcssWr8(dwQd + kQdBusy, 0);
    return eResult;
}

} // namespace

EC_T_VOID ICSS_FIRMWARE_InitializeReceiveQueues(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwShrd = pAdapter->pPruss->shrdram2.dwVirt;
    const EC_T_DWORD p = pAdapter->dwPruNum;
    for (EC_T_DWORD i = 0; i < 2; ++i) {
        const RxLayout& oLayout = s_aRxLayout[p][i];
        IcssWr16(dwShrd + s_awRxQueueLength[p] + 2 * i, kRxQueueBlocks);
        WriteContext(dwShrd + s_awRxContext[p] + 8 * i, oLayout.wBlocks, oLayout.wQueueDesc, oLayout.wBdTable,
                     (EC_T_WORD)(oLayout.wBdTable + 0x304));
        IcssWr16(dwShrd + s_awRxBdTableEntry[p] + 2 * i, oLayout.wBdTable);
        IcssWr16(dwShrd + s_awRxBlockEntry[p] + 2 * i, oLayout.wBlocks);
        WriteQueueDescriptor(dwShrd + oLayout.wQueueDesc, oLayout.wBdTable);
        const ICSS_QUEUE_INFORMATION oQueue = {oLayout.wBlocks, oLayout.wBdTable, oLayout.wQueueDesc,
                                               (EC_T_WORD)(oLayout.wBdTable + 0x308)};
        pAdapter->receiveQueue[i] = oQueue;
    }
}

EC_T_VOID ICSS_FIRMWARE_InitializeSendQueues(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    const EC_T_DWORD dwDram = pAdapter->pPru->dram.dwVirt;
    const EC_T_DWORD p = pAdapter->dwPruNum;
    for (EC_T_DWORD j = 0; j < 4; ++j) {
        const EC_T_WORD wBlocks = (EC_T_WORD)(s_awTxBlocks[p] + j * kTxBlockStride);
        const EC_T_WORD wBd = (EC_T_WORD)(s_awTxBdTable[p] + j * kTxBdStride);
        const EC_T_WORD wQd = (EC_T_WORD)(kTxQueueDesc + 8 * j);
        WriteQueueDescriptor(dwDram + wQd, wBd);
        WriteContext(dwDram + kTxContext + 8 * j, wBlocks, (EC_T_WORD)(wBlocks + 0xC00), wBd, (EC_T_WORD)(wBd + 0x180));
        const ICSS_QUEUE_INFORMATION oQueue = {wBlocks, wBd, wQd, (EC_T_WORD)(wBd + 0x184)};
        pAdapter->sendQueue[j] = oQueue;
    }
    pAdapter->bSendOverflow = EC_FALSE;
}

EC_T_DWORD ICSS_SendPacket(ICSS_ADAPTER_INTERNAL* pAdapter, const EC_T_BYTE* pbyFrame, EC_T_DWORD dwLength)
{
    const EC_T_LOG_PARMS* pLog = IcssLogParms(pAdapter);
    if (dwLength > kMaxSendFrame) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ICSS_SendPacket(): packetLength is too big.\n");
        return 0;
    }
    if (dwLength <= 13) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ICSS_SendPacket(): packetLength is short.\n");
        return 0;
    }
    /* the link state as the MDIO block last reported it, not as a caller last
     * asked for it: a frame queued while the link is down would go out stale
     * once it is back */
    if (!ICSS_UpdatePortLinkStatus(pAdapter)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ICSS_SendPacket(): no connection.\n");
        return 0;
    }
    EQueuePut ePut;
    if (pAdapter->oInitParms.bTts == 1) {
        ePut = PutFrame(pAdapter, pAdapter->bCyclicFramesMode ? 0 : 1, pAdapter->bCyclicFramesMode, pbyFrame, dwLength);
    } else {
        /* One queue holds two full frames, while the frames of one cycle
         * come faster than the cable takes them. Queue 1, unused without
         * time-triggered sending, takes what queue 0 has no room for, and
         * the frames after it as long as it holds any: the firmware empties
         * queue 0 first, so the frames keep their order. */
        if (pAdapter->bSendOverflow && QueueEmpty(pAdapter, 1)) {
            pAdapter->bSendOverflow = EC_FALSE;
        }
        ePut = pAdapter->bSendOverflow ? eQueuePut_FULL : PutFrame(pAdapter, 0, EC_FALSE, pbyFrame, dwLength);
        if (ePut == eQueuePut_FULL) {
            ePut = PutFrame(pAdapter, 1, EC_FALSE, pbyFrame, dwLength);
            pAdapter->bSendOverflow = pAdapter->bSendOverflow || (ePut == eQueuePut_DONE);
        }
    }
    if (ePut == eQueuePut_TTS_BUSY) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ICSS_SendPacket(): error: it TTS mode the priority queue should be empty.\n");
    } else if (ePut == eQueuePut_FULL) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "ICSS_SendPacket(): no more space in sending pQueue.\n");
    }
    return (ePut == eQueuePut_DONE) ? 1 : 0;
}

EC_T_BOOL ICSS_ReceiveNextPending(ICSS_ADAPTER_INTERNAL* pAdapter, ICSS_RX_PENDING* pNext)
{
    while ((pNext->iQueue = FirstPendingQueue(pAdapter, &pNext->dwRead, &pNext->dwWrite)) >= 0) {
        pNext->dwLength = RxLength(pAdapter, pNext->dwRead);
        if (pNext->dwLength != 0) {
            return EC_TRUE;
        }
        /* an empty entry would otherwise hide every frame behind it */
        ConsumeRx(pAdapter, pNext->iQueue, NextBd(&pAdapter->receiveQueue[pNext->iQueue], pNext->dwRead, 1));
        ++pAdapter->dwRxDropped;
    }
    pNext->dwLength = 0;
    return EC_FALSE;
}

EC_T_DWORD ICSS_ReceiveGetPendingPacketSize(ICSS_ADAPTER_INTERNAL* pAdapter)
{
    ICSS_RX_PENDING oNext;
    return ICSS_ReceiveNextPending(pAdapter, &oNext) ? oNext.dwLength : 0;
}

EC_T_VOID ICSS_ReceiveDropPending(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext)
{
    ConsumeRx(pAdapter, pNext->iQueue,
              NextBd(&pAdapter->receiveQueue[pNext->iQueue], pNext->dwRead, Blocks(pNext->dwLength)));
    ++pAdapter->dwRxDropped;
}

EC_T_DWORD ICSS_ReceivePendingPacket(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext, EC_T_BYTE* pbyBuffer,
                                     EC_T_DWORD dwBufferSize, EC_T_BOOL* pbMore)
{
    if (dwBufferSize < pNext->dwLength) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR, "ICSS_ReceivePacket(): User buffer is too small.\n");
        return 0;
    }
    const EC_T_DWORD n = TakePending(pAdapter, pNext, pbyBuffer);
    if (pbMore != EC_NULL) {
        const ICSS_QUEUE_INFORMATION* pQueue = &pAdapter->receiveQueue[pNext->iQueue];
        *pbMore = n != IcssRd16(pAdapter->pPruss->shrdram2.dwVirt + pQueue->wQueueDescriptorsOffset + kQdWrite);
    }
    return pNext->dwLength;
}

EC_T_BOOL ICSS_ReceiveTakePending(ICSS_ADAPTER_INTERNAL* pAdapter, const ICSS_RX_PENDING* pNext, EC_T_BYTE* pbyBuffer)
{
    if (TakePending(pAdapter, pNext, pbyBuffer) != pNext->dwWrite) {
        return EC_TRUE;
    }
    /* queue 0 goes first: the queues before the taken one were empty when it was found */
    const EC_T_DWORD dwShrd = pAdapter->pPruss->shrdram2.dwVirt;
    for (EC_T_INT i = pNext->iQueue + 1; i < 2; ++i) {
        EC_T_DWORD dwRead;
        EC_T_DWORD dwWrite;
        ReadOffsets(dwShrd + pAdapter->receiveQueue[i].wQueueDescriptorsOffset, &dwRead, &dwWrite);
        if (dwRead != dwWrite) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

EC_T_DWORD ICSS_ReceivePacket(ICSS_ADAPTER_INTERNAL* pAdapter, EC_T_BYTE* pbyBuffer, EC_T_DWORD dwBufferSize,
                              EC_T_BOOL* pbMore)
{
    ICSS_RX_PENDING oNext;
    oNext.iQueue = FirstPendingQueue(pAdapter, &oNext.dwRead, &oNext.dwWrite);
    if (oNext.iQueue < 0) {
        EC_LOGMSG(IcssLogParms(pAdapter), EC_LOG_LEVEL_ERROR, "ICSS_ReceivePacket(): warning, no packet in the queue.\n");
        return 0;
    }
    oNext.dwLength = RxLength(pAdapter, oNext.dwRead);
    return ICSS_ReceivePendingPacket(pAdapter, &oNext, pbyBuffer, dwBufferSize, pbMore);
}
