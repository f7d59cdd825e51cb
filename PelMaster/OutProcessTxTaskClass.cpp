/*
 * Moves the application's output array into the master's Tx buffers, one buffer per event, taking
 * a free buffer, filling it and handing it back with indMoveEnd.
 */
#include "OutProcessTxTaskClass.h"

#include <string.h>

#include <ti/drv/uart/UART_stdio.h>

#include "ProcessDataTaskLoop.h"

EC_T_VOID OutProcessTxTaskClass::transmit()
{
    EC_T_BYTE* pbyBuffer = taskParam->dataBuffer->getOutDataWriteBuffer();
    if (pbyBuffer == EC_NULL) {
        UART_printf("no buffer for transmission data.");
        return;
    }
    memcpy(pbyBuffer, taskParam->outputDataBuff, PD_APP_EXCHANGE_SIZE);
    taskParam->dataBuffer->indMoveEnd(pbyBuffer);
}

EC_T_VOID OutProcessTxTask(EC_T_VOID* pvParams)
{
    RunProcessDataTask((ST_PRO_TX_TASK_PRAM*)pvParams, &OutProcessTxTaskClass::transmit);
}
