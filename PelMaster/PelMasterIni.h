/*
 * One master instance (instance 0) from creation to deletion on the calling
 * thread: notification handler, process-data tasks and provider, master
 * initialisation and configuration, the job task, the notification client,
 * the bus scan, INIT, PREOP, SAFEOP and OP in turn, the run for its duration
 * and the shut-down in reverse. Around these steps sit the application's
 * hooks.
 */
#ifndef PEL_MASTER_INI_H
#define PEL_MASTER_INI_H

#include <atomic>

#include "DemoThreadParam.h"
#include "EcApi.h"

/* the customer's slave the bring-up requires */
#define ecvendor_tarvo       ((EC_T_DWORD)0x00000B7D)
#define ecprodcode_tarvo_pel ((EC_T_DWORD)0x00000003)

/* the run goes on while set */
extern std::atomic<EC_T_BOOL> bRun;

/* ms the job task has to start and to stop */
#define JOB_TASK_START_STOP_MSEC 2000

EC_T_DWORD PelMasterIni(EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen,
                        EC_T_DWORD dwBusCycleTimeUsec, EC_T_INT nVerbose, EC_T_DWORD dwDuration,
                        EC_T_LINK_PARMS* poLinkParms, EC_T_VOID* pvTimingEvent, EC_T_DWORD dwCpuIndex,
                        EC_T_BOOL bEnaPerfJobs, EC_T_INT nFlashAddress, EC_T_LINK_PARMS* poLinkParmsRed);

/* The older entry, part of the image but not called: the same run with the older job task, which
 * flashes outputs every cycle; it fills the master parameters itself (the cycle time given, the
 * redundancy record, smaller acyclic limits below 1 ms), configures the master once its job task runs
 * and has no process-data tasks, buffers, memory provider or slave list. nFlashAddress 0 flashes the
 * whole output image, 1 to 0xFFFE the first 8 output bits of the slave at that station address. */
EC_T_DWORD QUORDemo(EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen,
                    EC_T_DWORD dwBusCycleTimeUsec, EC_T_INT nVerbose, EC_T_DWORD dwDuration,
                    EC_T_LINK_PARMS* poLinkParms, EC_T_VOID* pvTimingEvent, EC_T_DWORD dwCpuIndex,
                    EC_T_BOOL bEnaPerfJobs, EC_T_INT nFlashAddress, EC_T_LINK_PARMS* poLinkParmsRed);

/* A run whose job task did not stop in time keeps that task, the master, the notification handler and
 * the process-data tasks; the caller keeps the bus-cycle event and the logger they use. Once the job
 * task has ended this finishes that run's shut-down. EC_TRUE when nothing of a last run is kept (any
 * more); EC_FALSE while its job task still runs. A new run is refused until then. */
EC_T_BOOL PelMasterReleaseLastRun(EC_T_VOID);

/* the first failure of the last shut-down's INIT request or master de-initialisation, 0 when both
 * succeeded: a run may end with result 0 and still leave the bus not stopped */
EC_T_DWORD PelMasterShutDownResult(EC_T_VOID);

/* the configured slaves of no hot-connect group that were not in OP when the last run's time ended (the run
 * then fails with EC_E_INVALIDSTATE), 0 when all were or the run ended before */
EC_T_DWORD PelMasterSlavesOutOfState(EC_T_VOID);

/* the configured slaves of no hot-connect group that the last shut-down did not find on the bus, and in
 * *pdwMandatory how many such slaves there are (both 0 when the shut-down did not look: the master was not up) */
EC_T_DWORD PelMasterSlavesMissing(EC_T_DWORD* pdwMandatory);

/* application hooks */
EC_T_DWORD myAppInit(T_DEMO_THREAD_PARAM* pDemoThreadParam);
/* 0xFFFFFFFF when the customer's slave is not on the bus */
EC_T_DWORD myAppPrepare(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_DWORD myAppSetup(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_DWORD myAppWorkpd(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BYTE* pbyPDIn, EC_T_BYTE* pbyPDOut);
EC_T_DWORD myAppDiagnosis(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_DWORD myAppNotify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

/* the older entry's own hooks: no process-data tasks, the slave to flash by its station address, and
 * the output flashing every 20 ms (called every cycle) */
EC_T_DWORD myAppInitQuorDemo(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_DWORD myAppPrepareQuorDemo(T_DEMO_THREAD_PARAM* pDemoThreadParam);
EC_T_DWORD myAppWorkpdQuorDemo(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BYTE* pbyPDIn, EC_T_BYTE* pbyPDOut);

/* the registered client's callback; pCallerData is the T_DEMO_THREAD_PARAM */
EC_T_DWORD ecatNotifyCallback(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms);

#endif /* PEL_MASTER_INI_H */
