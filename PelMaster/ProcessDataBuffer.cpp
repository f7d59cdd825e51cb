/*
 * Passes two receive and two transmit buffers between the master and the process-data tasks
 * without a lock. A party obtains a buffer through Take, which claims its state word by atomic
 * exchange, and hands it back through End, which also frees the other buffer of the pair if that
 * one holds older data. Inputs run from getRxFreeBuffer and indRxEnd to getInDataReceivedBuffer
 * and indRxMoveEnd, outputs from getOutDataWriteBuffer and indMoveEnd to getTxDataBuffer and
 * indTxEnd. init must run first, and while no buffer is held, since it frees both pairs.
 */
#include "ProcessDataBuffer.h"

#include <stdlib.h>

#include <ti/drv/uart/UART_stdio.h>

#include "FwAppError.h"

ProcessDataBuffer::ProcessDataBuffer() : txBufferByteSize(0), rxBufferByteSize(0)
{
    for (EC_T_INT i = 0; i < 2; i++) {
        processRx[i] = EC_NULL;
        processTx[i] = EC_NULL;
        txDataState[i] = PD_TX_FREE;
        rxDataState[i] = PD_RX_FREE;
    }
}

ProcessDataBuffer::~ProcessDataBuffer()
{
    for (EC_T_INT i = 0; i < 2; i++) {
        free(processRx[i]);
        free(processTx[i]);
    }
}

EC_T_VOID ProcessDataBuffer::init(EC_T_DWORD dwInSize, EC_T_DWORD dwOutSize)
{
    rxBufferByteSize = dwInSize;
    txBufferByteSize = dwOutSize;
    for (EC_T_INT i = 0; i < 2; i++) {
        // On the first call the pointers are still NULL from the constructor, and free ignores
        // NULL.
        free(processRx[i]);
        free(processTx[i]);
        processRx[i] = (EC_T_BYTE*)malloc(dwInSize);
        if (processRx[i] == EC_NULL) {
            /* "the area for sending and receiving process data could not be obtained" */
            UART_printf("\x83\x76\x83\x8d\x83\x5a\x83\x58\x83\x66\x81\x5b\x83\x5e\x91\x97\x8e\xf3\x90\x4d\x97\x70"
                        "\x83\x47\x83\x8a\x83\x41\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x81\x49\x81\x49\n");
        }
        processTx[i] = (EC_T_BYTE*)malloc(dwOutSize);
        if (processTx[i] == EC_NULL) {
            /* "the area for sending process data could not be obtained" */
            UART_printf("\x83\x76\x83\x8d\x83\x5a\x83\x58\x83\x66\x81\x5b\x83\x5e\x91\x97\x91\x97\x90\x4d\x97\x70"
                        "\x83\x47\x83\x8a\x83\x41\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x81\x49\x81\x49\n");
        }
        rxDataState[i] = PD_RX_FREE;
        txDataState[i] = PD_TX_FREE;
    }
}

EC_T_BYTE* ProcessDataBuffer::Take(EC_T_BYTE* const apBuf[2], std::atomic<EC_T_INT> aState[2], EC_T_INT nBusy,
                                   EC_T_INT nErrBusy, const EC_T_INT* anFrom, EC_T_INT nNumFrom, EC_T_INT nTo,
                                   EC_T_INT nErrNone)
{
    // A second request before the release is refused, even when the other buffer is free.
    if ((aState[0] == nBusy) || (aState[1] == nBusy)) {
        FwAppError::printError(nErrBusy);
        return EC_NULL;
    }
    for (EC_T_INT f = 0; f < nNumFrom; f++) {
        for (EC_T_INT i = 0; i < 2; i++) {
            /* the other party may move the word meanwhile: take it only from the state seen */
            EC_T_INT nSeen = anFrom[f];
            // A failed exchange overwrites nSeen with the state found, so it is set anew for each
            // buffer.
            if (aState[i].compare_exchange_strong(nSeen, nTo)) {
                return apBuf[i];
            }
        }
    }
    if (nErrNone != 0) {
        FwAppError::printError(nErrNone);
    }
    return EC_NULL;
}

EC_T_VOID ProcessDataBuffer::End(EC_T_BYTE* const apBuf[2], std::atomic<EC_T_INT> aState[2], EC_T_BYTE* pbyBuffer,
                                 EC_T_INT nFrom, EC_T_INT nTo, EC_T_INT nErrNotOwn, EC_T_INT nErrState)
{
    // NULL is ruled out first, or it would match a buffer whose allocation failed.
    const EC_T_INT i = (pbyBuffer == EC_NULL) ? -1 : (pbyBuffer == apBuf[0]) ? 0 : (pbyBuffer == apBuf[1]) ? 1 : -1;
    if (i < 0) {
        FwAppError::printError(nErrNotOwn);
        return;
    }
    EC_T_INT nSeen = nFrom;
    if (!aState[i].compare_exchange_strong(nSeen, nTo)) {
        FwAppError::printError(nErrState);
        return;
    }
    EC_T_INT nOther = nTo;
    // Both free states are 0. Without this step two buffers could stay WRITTEN, and Take, which
    // tries index 0 first, could hand out the older one.
    aState[1 - i].compare_exchange_strong(nOther, 0);
}

EC_T_BYTE* ProcessDataBuffer::getRxFreeBuffer()
{
    // WRITTEN comes last: with buffer 0 READING and buffer 1 WRITTEN, the master overwrites buffer
    // 1, so unread inputs give way to newer ones.
    static const EC_T_INT s_anFrom[] = {PD_RX_FREE, PD_RX_READ, PD_RX_WRITTEN};
    return Take(processRx, rxDataState, PD_RX_WRITING, 12, s_anFrom, 3, PD_RX_WRITING, 9);
}

EC_T_VOID ProcessDataBuffer::indRxEnd(EC_T_BYTE* pbyBuffer)
{
    End(processRx, rxDataState, pbyBuffer, PD_RX_WRITING, PD_RX_WRITTEN, 10, 11);
}

EC_T_BYTE* ProcessDataBuffer::getInDataReceivedBuffer()
{
    // Finding no new inputs is normal, so the 0 keeps Take silent and the caller just gets NULL.
    static const EC_T_INT s_anFrom[] = {PD_RX_WRITTEN};
    return Take(processRx, rxDataState, PD_RX_READING, 13, s_anFrom, 1, PD_RX_READING, 0);
}

EC_T_VOID ProcessDataBuffer::indRxMoveEnd(EC_T_BYTE* pbyBuffer)
{
    End(processRx, rxDataState, pbyBuffer, PD_RX_READING, PD_RX_READ, 14, 15);
}

EC_T_BYTE* ProcessDataBuffer::getOutDataWriteBuffer()
{
    // WRITTEN is left out: with one buffer READING and the other WRITTEN the request fails with
    // error 6 and the waiting outputs stay as they are.
    static const EC_T_INT s_anFrom[] = {PD_TX_FREE, PD_TX_SENT};
    return Take(processTx, txDataState, PD_TX_WRITING, 5, s_anFrom, 2, PD_TX_WRITING, 6);
}

EC_T_VOID ProcessDataBuffer::indMoveEnd(EC_T_BYTE* pbyBuffer)
{
    End(processTx, txDataState, pbyBuffer, PD_TX_WRITING, PD_TX_WRITTEN, 7, 8);
}

EC_T_BYTE* ProcessDataBuffer::getTxDataBuffer()
{
    // SENT as second choice repeats the last outputs when no newer ones are waiting.
    static const EC_T_INT s_anFrom[] = {PD_TX_WRITTEN, PD_TX_SENT};
    return Take(processTx, txDataState, PD_TX_READING, 1, s_anFrom, 2, PD_TX_READING, 2);
}

EC_T_VOID ProcessDataBuffer::indTxEnd(EC_T_BYTE* pbyBuffer)
{
    End(processTx, txDataState, pbyBuffer, PD_TX_READING, PD_TX_SENT, 3, 4);
}

EC_T_VOID ProcessDataBuffer::checkTxAddr(EC_T_BYTE* pbyBuffer)
{
    if ((pbyBuffer == EC_NULL) || ((pbyBuffer != processTx[0]) && (pbyBuffer != processTx[1]))) {
        UART_printf("Error :TX buffer address !! %lx", (unsigned long)(size_t)pbyBuffer);
    }
}
