/*
 * The transmit process-data task "tprocTxTask": each time the job task posts
 * its event, it copies the application's output array into a free Tx buffer
 * for the master to send.
 */
#ifndef OUT_PROCESS_TX_TASK_CLASS_H
#define OUT_PROCESS_TX_TASK_CLASS_H

#include "EcType.h"
#include "InProcessRxTaskClass.h"

struct ST_PRO_TX_TASK_PRAM : PROCESS_DATA_TASK_PRAM
{
    EC_T_BYTE* outputDataBuff;
    EC_T_INT   outputDataSize; /* not used by the task */
};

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
