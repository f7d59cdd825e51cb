/*
 * The loop both process-data tasks run: on CPU 0, one pass of their work per
 * post of their event, until a post finds bStop set. Whoever creates the task
 * sets bRunning first; the task clears it as it ends.
 */
#ifndef PROCESS_DATA_TASK_LOOP_H
#define PROCESS_DATA_TASK_LOOP_H

#include "EcOs.h"

template <typename TParam, typename TTask>
EC_T_VOID RunProcessDataTask(TParam* pParam, EC_T_VOID (TTask::*pfPass)())
{
    if (OsSetThreadAffinity(EC_NULL, 0)) {
        TTask oTask(pParam);
        for (;;) {
            EcOsWaitForEvent(pParam->eventHnd, EC_WAITINFINITE);
            if (pParam->bStop) {
                break;
            }
            (oTask.*pfPass)();
        }
    }
    pParam->bRunning = EC_FALSE;
}

#endif /* PROCESS_DATA_TASK_LOOP_H */
