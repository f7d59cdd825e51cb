/*
 * The application's double buffers of process data: two receive (Rx) buffers
 * that the master writes its inputs into and the receive task reads, two
 * transmit (Tx) buffers that the transmit task writes outputs into and the
 * master reads. Each buffer has a state word; a party takes a buffer by
 * moving its word from the state it expects, so the master (job task) and a
 * process-data task never hold the same buffer. The words are atomics: the
 * tasks may run on other cores or interleave.
 *
 * Illegal requests and releases print their error number (FwAppError) and
 * change nothing; a failed request returns NULL.
 */
#ifndef PROCESS_DATA_BUFFER_H
#define PROCESS_DATA_BUFFER_H

#include <atomic>

#include "EcType.h"

/* Rx states */
#define PD_RX_FREE    0
#define PD_RX_WRITING 1 /* master */
#define PD_RX_WRITTEN 2 /* newest inputs */
#define PD_RX_READING 3 /* application */
#define PD_RX_READ    4
/* Tx states */
#define PD_TX_FREE    0
#define PD_TX_READING 11 /* master */
#define PD_TX_SENT    12
#define PD_TX_WRITING 13 /* application */
#define PD_TX_WRITTEN 14 /* newest outputs */

class ProcessDataBuffer
{
public:
    ProcessDataBuffer();
    virtual ~ProcessDataBuffer();
    ProcessDataBuffer(const ProcessDataBuffer&) = delete;
    ProcessDataBuffer& operator=(const ProcessDataBuffer&) = delete;

    /* Allocates the two Rx buffers with the input size and the two Tx buffers
     * with the output size (a failed allocation is printed and leaves that
     * buffer NULL); every state becomes free. Sizes are whole image sizes:
     * an image may exceed 64 KiB. */
    EC_T_VOID init(EC_T_DWORD dwInSize, EC_T_DWORD dwOutSize);

    /* master side of the inputs */
    EC_T_BYTE* getRxFreeBuffer();
    EC_T_VOID  indRxEnd(EC_T_BYTE* pbyBuffer);
    /* application side of the inputs */
    EC_T_BYTE* getInDataReceivedBuffer();
    EC_T_VOID  indRxMoveEnd(EC_T_BYTE* pbyBuffer);
    /* application side of the outputs */
    EC_T_BYTE* getOutDataWriteBuffer();
    EC_T_VOID  indMoveEnd(EC_T_BYTE* pbyBuffer);
    /* master side of the outputs */
    EC_T_BYTE* getTxDataBuffer();
    EC_T_VOID  indTxEnd(EC_T_BYTE* pbyBuffer);
    /* prints when the pointer is no Tx buffer */
    EC_T_VOID  checkTxAddr(EC_T_BYTE* pbyBuffer);

    EC_T_DWORD txBufferByteSize;
    EC_T_DWORD rxBufferByteSize;
    EC_T_BYTE* processRx[2];
    EC_T_BYTE* processTx[2];
    std::atomic<EC_T_INT> txDataState[2];
    std::atomic<EC_T_INT> rxDataState[2];

private:
    /* the buffer in state busy gives errBusy; else the first buffer taken from
     * one of the states in anFrom (in that order of preference) moves to
     * nTo; with none, errNone (0: no message) */
    static EC_T_BYTE* Take(EC_T_BYTE* const apBuf[2], std::atomic<EC_T_INT> aState[2], EC_T_INT nBusy,
                           EC_T_INT nErrBusy, const EC_T_INT* anFrom, EC_T_INT nNumFrom, EC_T_INT nTo,
                           EC_T_INT nErrNone);
    /* the buffer must be one of the pair (else errNotOwn) in state from (else
     * errState); it moves to nTo, and the other, if in state nTo, becomes free:
     * only the newest data is kept */
    static EC_T_VOID End(EC_T_BYTE* const apBuf[2], std::atomic<EC_T_INT> aState[2], EC_T_BYTE* pbyBuffer,
                         EC_T_INT nFrom, EC_T_INT nTo, EC_T_INT nErrNotOwn, EC_T_INT nErrState);
};

#endif /* PROCESS_DATA_BUFFER_H */
