/*
 * The receive process-data task "tprocRxTask": each time the job task posts
 * its event, it copies the newest inputs the master wrote into the
 * application's input array.
 */
#ifndef IN_PROCESS_RX_TASK_CLASS_H
#define IN_PROCESS_RX_TASK_CLASS_H

#include <atomic>

#include "EcType.h"
#include "ProcessDataBuffer.h"

/* bytes of each image the application arrays exchange */
#define PD_APP_EXCHANGE_SIZE 192
/* size of the application arrays */
#define PD_APP_ARRAY_SIZE 200

/* what both process-data tasks get */
struct PROCESS_DATA_TASK_PRAM
{
    ProcessDataBuffer* dataBuffer;
    EC_T_VOID*         eventHnd;
    /* shut-down: set bStop and post the event; the task clears bRunning as it ends */
    std::atomic<EC_T_BOOL> bStop;
    std::atomic<EC_T_BOOL> bRunning;
};

struct ST_PRO_RX_TASK_PRAM : PROCESS_DATA_TASK_PRAM
{
    EC_T_BYTE* inputDataBuff;
    EC_T_INT   inputDataSize; /* not used by the task */
};

class InProcessRxTaskClass
{
public:
    explicit InProcessRxTaskClass(ST_PRO_RX_TASK_PRAM* pParam) : taskParam(pParam) {}
    virtual ~InProcessRxTaskClass() {}

    /* one pass after an event: the newest inputs, if any, into the array */
    EC_T_VOID receive();

    ST_PRO_RX_TASK_PRAM* taskParam;
};

/* task entry; pvParams: the ST_PRO_RX_TASK_PRAM */
EC_T_VOID InProcessRxTask(EC_T_VOID* pvParams);

#endif /* IN_PROCESS_RX_TASK_CLASS_H */
