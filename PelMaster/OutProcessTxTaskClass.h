/*
 * The transmit process-data task "tprocTxTask": each time the job task posts
 * its event, it copies the application's output array into a free Tx buffer
 * for the master to send.
 */
#ifndef OUT_PROCESS_TX_TASK_CLASS_H
#define OUT_PROCESS_TX_TASK_CLASS_H

#include <atomic>

#include "EcType.h"
#include "InProcessRxTaskClass.h"

typedef struct _ST_PRO_TX_TASK_PRAM
{
    ProcessDataBuffer* dataBuffer;
    EC_T_VOID*         eventHnd;
    EC_T_BYTE*         outputDataBuff;
    EC_T_INT           outputDataSize;
    /* shut-down: set bStop and post the event; the task clears bRunning as it ends */
    std::atomic<EC_T_BOOL> bStop;
    std::atomic<EC_T_BOOL> bRunning;
} ST_PRO_TX_TASK_PRAM;

class OutProcessTxTaskClass
{
public:
    explicit OutProcessTxTaskClass(ST_PRO_TX_TASK_PRAM* pParam) : taskParam(pParam) {}
    virtual ~OutProcessTxTaskClass() {}

    /* one pass after an event: the output array into a Tx buffer */
    EC_T_VOID transmit();

    ST_PRO_TX_TASK_PRAM* taskParam;
};

/* task entry; pvParams: the ST_PRO_TX_TASK_PRAM */
EC_T_VOID OutProcessTxTask(EC_T_VOID* pvParams);

#endif /* OUT_PROCESS_TX_TASK_CLASS_H */
