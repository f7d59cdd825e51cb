/*
 * The job task "tEcJobTask", the only thread that drives the bus: once per
 * bus cycle it processes the frames of the previous cycle, signals the
 * receive process-data task, sends the cyclic frames, runs the master timer
 * and sends the queued acyclic frames. Every 1000 cycles it calls the
 * application's process-data hook and signals the transmit task.
 */
#ifndef JOB_TASK_H
#define JOB_TASK_H

#include "DemoThreadParam.h"

/* job-time measurement slots */
#define JOB_MEAS_RX_FRAMES   0
#define JOB_MEAS_SEND_CYC    1
#define JOB_MEAS_MASTER_TMR  2
#define JOB_MEAS_SEND_ACYC   3
#define JOB_MEAS_CYCLE_TIME  4
#define JOB_MEAS_APP_WORKPD  5
#define JOB_MEAS_NUM         6

/* cycles between two calls of the process-data hook and transmit signals */
#define JOB_TX_SIGNAL_CYCLES 1000

/* the names of the measurements, each 22 characters */
extern const EC_T_CHAR* const S_aszMeasInfo[JOB_MEAS_NUM];

/* The job times are taken on the job task and shown or reset by the main task too: with measurement on,
 * both sides work on them under a lock, made before the job task starts and deleted after it ended. */
EC_T_VOID JobTimesLockCreate(EC_T_VOID);
EC_T_VOID JobTimesLockDelete(EC_T_VOID);
EC_T_VOID ShowJobTimes(T_DEMO_THREAD_PARAM* pParam);
EC_T_VOID ResetJobTimes(T_DEMO_THREAD_PARAM* pParam);

/* task entry; pvParams: the T_DEMO_THREAD_PARAM */
EC_T_VOID tEcJobTask(EC_T_VOID* pvParams);
/* the older entry's job task (QUORDemo): the same cycle, without the process-data tasks' signals; in
 * slot 5 it hands the process image to the output flashing every cycle */
EC_T_VOID tEcJobTaskQuorDemo(EC_T_VOID* pvParams);

#endif /* JOB_TASK_H */
