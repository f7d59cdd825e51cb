/*
 * Copies one received input buffer into the application's array per pass, with receive as the step
 * that RunProcessDataTask is given.
 */
#include "InProcessRxTaskClass.h"

#include <string.h>

#include "ProcessDataTaskLoop.h"

EC_T_VOID InProcessRxTaskClass::receive()
{
    EC_T_BYTE* pbyBuffer = taskParam->dataBuffer->getInDataReceivedBuffer();
    if (pbyBuffer != EC_NULL) {
        memcpy(taskParam->inputDataBuff, pbyBuffer, PD_APP_EXCHANGE_SIZE);
        // Called only after the copy is complete.
        taskParam->dataBuffer->indRxMoveEnd(pbyBuffer);
    }
}

EC_T_VOID InProcessRxTask(EC_T_VOID* pvParams)
{
    RunProcessDataTask((ST_PRO_RX_TASK_PRAM*)pvParams, &InProcessRxTaskClass::receive);
}
