/*
 * Runs one whole EtherCAT master session for two entries that differ by a flag. RunEntry resets
 * the shared state and initialises the master, BringUpAndRun configures it, starts the job task,
 * steps through the bus states and loops, and ShutDown takes everything down again, also after a
 * failure half-way. The state is static, so there is one run at a time, and its parameter record
 * is shared with the job task and the notification callback. When the job task does not end in
 * time, its objects are kept, and PelMasterReleaseLastRun has to free them before the next run.
 */
#include "PelMasterIni.h"

#include <string.h>

#include <ti/sysbios/knl/Task.h>

#include "DiagnosticPrint.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcPerfMeas.h"
#include "EcProcessImage.h"
#include "EmNotification.h"
#include "JobTask.h"
#include "PelMasterMain.h"
#include "ProcessDataProvider.h"
#include "QuorLogging.h"

// Has to be EC_TRUE before an entry is called: otherwise the first StopAsked ends the bring-up
// before the configuration, with EC_E_NOERROR. Atomic because the stop may come from another
// context than the run loop.
std::atomic<EC_T_BOOL> bRun{EC_FALSE};

#define STATE_CHANGE_TIMEOUT_MSEC 15000
#define SCAN_BUS_TIMEOUT_MSEC     10000
#define JOB_TASK_POLL_MSEC        10
#define MAIN_LOOP_SLEEP_MSEC      5
#define JOB_TASK_PRIO             12
#define PD_TASK_PRIO              12
#define APP_TASK_STACK            0x4000
#define MYAPP_PREPARE_NO_SLAVE    ((EC_T_DWORD)0xFFFFFFFF)
#define AL_STATE_MASK             ((EC_T_WORD)0x000F) /* the state without the error bit */
/* notification codes of the application (ztNotifyApp) */
#define APP_NOTIFY_FIRST          ((EC_T_DWORD)0x80000)
// Exclusive end of the range: 0x80001 reaches myAppNotify as code 1, while 0x90000 goes to the
// notification handler.
#define APP_NOTIFY_END            ((EC_T_DWORD)0x90000)

// The job task and the client callback hold a pointer to this record. Static storage keeps it
// valid when a late job task outlives RunEntry.
static T_DEMO_THREAD_PARAM  S_DemoThreadParam;
// A dwClntId of 0 means that no client is registered; ShutDown relies on it.
static EC_T_REGISTERRESULTS S_oRegisterResults;
static EC_T_VOID*           S_pvtJobThread = EC_NULL;
/* the job task did not stop in time: it, the master and what they use are kept until it has ended */
static EC_T_BOOL            S_bKeptForJobTask = EC_FALSE;
// Kept apart from the run's status, which ShutDown returns unchanged when only one of its own
// master calls fails.
static EC_T_DWORD           S_dwShutDownResult = EC_E_NOERROR;
/* the master instance exists: the shut-down de-initialises only a master that was initialised */
static EC_T_BOOL            S_bMasterInitialised = EC_FALSE;
// Counted only after the run loop, so a bring-up that fails earlier leaves it at 0.
static EC_T_DWORD           S_dwSlavesOutOfState = 0;
/* what the last shut-down found: configured slaves of no hot-connect group, and how many of them were not on the bus */
static EC_T_DWORD           S_dwSlavesMandatory = 0;
static EC_T_DWORD           S_dwSlavesMissing = 0;
/* the run is the older entry's (QUORDemo) */
static EC_T_BOOL            S_bOlderEntry = EC_FALSE;

/* the older entry: its acyclic limits below a 1 ms cycle, and its flash period */
#define QUOR_DEMO_SHORT_CYCLE_USEC      1000
#define QUOR_DEMO_SHORT_ACYC_BYTES      1500
#define QUOR_DEMO_SHORT_ACYC_FRAMES     1
#define QUOR_DEMO_SHORT_ACYC_CMDS       20
#define QUOR_DEMO_ACYC_BYTES            4096
#define QUOR_DEMO_FLASH_PERIOD_USEC     19999
#define QUOR_DEMO_FLASH_MAX_ADDRESS     0xFFFE

static EC_T_VOID RecordFlashSlave(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_WORD wFixedAddr);

// The format needs a %s and then a %lx, for the text and the number of the status. dwRes is
// expanded twice, so pass a variable and not a call.
#define LOG_ERR(fmt, dwRes) \
    EC_LOGMSG(&S_DemoThreadParam.LogParms, EC_LOG_LEVEL_ERROR, fmt, ecatGetText(dwRes), (unsigned long)(dwRes))
#define LOG_INFO(...) EC_LOGMSG(&S_DemoThreadParam.LogParms, EC_LOG_LEVEL_INFO, __VA_ARGS__)

namespace {

// Clears the pointers without freeing what they point to, so the last run must have been released
// before. oDuration is stopped through its own method; only plain records are zeroed with memset.
EC_T_VOID ResetDemoThreadParam(T_DEMO_THREAD_PARAM* p)
{
    p->dwMasterID = 0;
    p->oDuration.Stop();
    p->bJobThreadRunning  = EC_FALSE;
    p->bJobThreadShutdown = EC_FALSE;
    p->pvTimingEvent      = EC_NULL;
    p->pvTtsEvent         = EC_NULL;
    p->dwCpuIndex         = 0;
    memset(&p->LogParms, 0, sizeof(p->LogParms));
    p->nVerbose             = 0;
    p->pNotInst             = EC_NULL;
    p->pvApplSpecParm1      = EC_NULL;
    p->pvApplSpecParm2      = EC_NULL;
    p->dwDcmCtlCycleDivider = 0;
    p->bDcmCtlInitialized   = EC_FALSE;
    p->dwBusCycleTimeUsec   = 0;
    memset(&p->TscMeasDesc, 0, sizeof(p->TscMeasDesc));
    memset(&p->FlashData, 0, sizeof(p->FlashData));
    p->byDigInputLastVal = 0;
}

/* waits, 10 ms a check, until the job task's running flag reads bRunning; EC_FALSE after the bound */
EC_T_BOOL WaitForJobTask(EC_T_BOOL bRunning)
{
    for (EC_T_DWORD dwWaited = 0; dwWaited < JOB_TASK_START_STOP_MSEC; dwWaited += JOB_TASK_POLL_MSEC) {
        if (S_DemoThreadParam.bJobThreadRunning == bRunning) {
            return EC_TRUE;
        }
        Task_sleep(JOB_TASK_POLL_MSEC); /* 1 ms tick */
    }
    // One more look after the last sleep, so that a change within the final 10 ms still counts.
    return (S_DemoThreadParam.bJobThreadRunning == bRunning) ? EC_TRUE : EC_FALSE;
}

/* A stop asked for meanwhile (bRun cleared: on the host Ctrl-C or SIGTERM) ends the bring-up where it stands,
 * before the next step; the shut-down follows as after the run. */
EC_T_BOOL StopAsked(const EC_T_CHAR* szNextStep)
{
    if (bRun) {
        return EC_FALSE;
    }
    LOG_INFO("Stop requested: the bring-up ends before %s\n", szNextStep);
    return EC_TRUE;
}

/* a state request and the notification jobs it left */
EC_T_DWORD RequestState(EC_T_STATE eState, const EC_T_CHAR* szFailure)
{
    const EC_T_DWORD dwRes = ecatSetMasterState(STATE_CHANGE_TIMEOUT_MSEC, eState);
    // Run after a failed request too, so that the notifications raised on the way to the failure
    // are handled before its error line appears.
    S_DemoThreadParam.pNotInst->ProcessNotificationJobs();
    if (dwRes != EC_E_NOERROR) {
        LOG_ERR(szFailure, dwRes);
    }
    return dwRes;
}


EC_T_BOOL StartProcessDataTask(PROCESS_DATA_TASK_PRAM* pParam, const EC_T_CHAR* szName, EC_PF_THREADENTRY pfEntry)
{
    pParam->dataBuffer = processData;
    pParam->eventHnd   = EcOsCreateEvent();
    pParam->bStop      = EC_FALSE;
    // Set here and not left to the task: a stop that follows at once then waits for a task that
    // has not been scheduled yet, instead of deleting the event it is about to use.
    pParam->bRunning   = EC_TRUE;
    if ((pParam->eventHnd == EC_NULL) ||
        (EcOsCreateThread(szName, pfEntry, PD_TASK_PRIO, APP_TASK_STACK, pParam) == EC_NULL)) {
        // No task will ever clear the flag in this case, and StopProcessDataTask would wait for it
        // forever. An event that was created stays in eventHnd and is deleted there.
        pParam->bRunning = EC_FALSE;
        return EC_FALSE;
    }
    return EC_TRUE;
}

/* only once the job task, which posts its event, has ended */
EC_T_VOID StopProcessDataTask(PROCESS_DATA_TASK_PRAM* pParam)
{
    // Without an event there is no task to stop. The handle is cleared at the end, so a second
    // call returns here.
    if (pParam->eventHnd == EC_NULL) {
        return;
    }
    // The flag goes before the event, so that the task woken by it finds the stop request.
    pParam->bStop = EC_TRUE;
    EcOsSetEvent(pParam->eventHnd);
    // There is no time limit: the event may only be deleted once the task no longer waits on it.
    while (pParam->bRunning) {
        Task_sleep(1);
    }
    OsDeleteEvent(pParam->eventHnd);
    pParam->eventHnd = EC_NULL;
}

/* the shut-down's first failure, for those who judge the whole run */
EC_T_VOID NoteShutDownFailure(EC_T_DWORD dwRes)
{
    // Later failures are often consequences of the first, so the first one is kept.
    if (S_dwShutDownResult == EC_E_NOERROR) {
        S_dwShutDownResult = dwRes;
    }
}

/* The configured slaves of no hot-connect group (a group may be away) that the master does not see or, with
 * eState other than UNKNOWN, that are not in eState; how many there are in *pdwMandatory when given. */
EC_T_DWORD CountMandatorySlaves(EC_T_STATE eState, EC_T_DWORD* pdwMandatory = EC_NULL)
{
    EC_T_DWORD       dwMandatory  = 0;
    const EC_T_DWORD dwConfigured = ecatGetNumConfiguredSlaves();
    EC_T_DWORD       dwSeen       = 0;
    EC_T_DWORD       dwCounted    = 0;
    /* a configuration gives the auto-increment addresses 0, 0xFFFF, ... down to 1 */
    for (EC_T_DWORD dwPos = 0; (dwPos < 0x10000) && (dwSeen < dwConfigured); dwPos++) {
        EC_T_CFG_SLAVE_INFO oInfo;
        memset(&oInfo, 0, sizeof(oInfo));
        // The cast to 16 bits gives the sequence: position 0 is 0x10000 and becomes 0, position 1
        // is 0xFFFF, position 0xFFFF is 1. Positions without a configured slave are skipped.
        if (ecatGetCfgSlaveInfo(EC_FALSE, (EC_T_WORD)(0x10000 - dwPos), &oInfo) != EC_E_NOERROR) {
            continue;
        }
        // Counted before the hot-connect test, because dwConfigured includes those slaves too; the
        // loop can then end as soon as all configured slaves have been found.
        dwSeen++;
        if (oInfo.dwHCGroupIdx != 0) {
            continue;
        }
        dwMandatory++;
        EC_T_WORD wCurrent = 0;
        EC_T_WORD wRequested = 0;
        // An absent slave counts without its state being asked for, and so does one whose state
        // cannot be read. The mask drops the error bit: a status of 0x18 becomes 8 and still
        // passes as OP.
        if (!oInfo.bIsPresent ||
            ((eState != eEcatState_UNKNOWN) &&
             ((ztGetSlaveState(0, oInfo.dwSlaveId, &wCurrent, &wRequested) != EC_E_NOERROR) ||
              ((wCurrent & AL_STATE_MASK) != (EC_T_WORD)eState)))) {
            dwCounted++;
        }
    }
    if (pdwMandatory != EC_NULL) {
        *pdwMandatory = dwMandatory;
    }
    return dwCounted;
}

/* the shut-down steps that need the job task ended */
EC_T_VOID ReleaseAfterJobTask()
{
    // Works from the users down to what they use: the process-data tasks end before the master
    // goes, and the notification handler goes last because the client callback calls into it. Each
    // step tests whether its object exists, so a run that failed early can pass through as well.
    T_DEMO_THREAD_PARAM* p = &S_DemoThreadParam;
    if (S_pvtJobThread != EC_NULL) {
        OsDeleteThreadHandle(S_pvtJobThread);
        S_pvtJobThread = EC_NULL;
    }
    StopProcessDataTask(&processRxTaskParam);
    StopProcessDataTask(&processTxTaskParam);
    if (S_bMasterInitialised) {
        // Cleared before the call, so that a failing de-initialisation is not tried again by a
        // later release.
        S_bMasterInitialised      = EC_FALSE;
        const EC_T_DWORD dwDeinit = ecatDeinitMaster();
        if (dwDeinit != EC_E_NOERROR) {
            LOG_ERR("Cannot de-initialize EtherCAT-Master: %s (0x%lx)\n", dwDeinit);
            NoteShutDownFailure(dwDeinit);
        }
    }
    if (p->TscMeasDesc.bMeasEnabled) {
        ecatPerfMeasDeinit(&p->TscMeasDesc);
        JobTimesLockDelete();
    }
    delete p->pNotInst;
    p->pNotInst = EC_NULL;
}

EC_T_DWORD ConfigureMaster(EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen)
{
    const EC_T_DWORD dwRes = ecatConfigureMaster(eCnfType, pbyCnfData, dwCnfDataLen);
    if (dwRes != EC_E_NOERROR) {
        LOG_ERR("Cannot configure EtherCAT-Master: %s (0x%lx))\n", dwRes);
    }
    return dwRes;
}

/* the older entry fills the parameters itself: its cycle time, its redundancy record and, below 1 ms,
 * smaller acyclic limits */
EC_T_VOID QuorDemoMasterParms(EC_T_INIT_MASTER_PARMS* pParms, EC_T_DWORD dwBusCycleTimeUsec,
                              EC_T_LINK_PARMS* poLinkParmsRed)
{
    // Runs after getMasterParam and replaces its fixed 1000 us cycle with the caller's.
    pParms->dwBusCycleTimeUsec = dwBusCycleTimeUsec;
    pParms->pLinkParmsRed = poLinkParmsRed;
    // A 500 us cycle gets 1500 bytes, one frame and 20 commands per cycle. Exactly 1000 us already
    // takes the other branch, which leaves frames and commands as they were.
    if (dwBusCycleTimeUsec < QUOR_DEMO_SHORT_CYCLE_USEC) {
        pParms->dwMaxAcycBytesPerCycle = QUOR_DEMO_SHORT_ACYC_BYTES;
        pParms->dwMaxAcycFramesPerCycle = QUOR_DEMO_SHORT_ACYC_FRAMES;
        pParms->dwMaxAcycCmdsPerCycle = QUOR_DEMO_SHORT_ACYC_CMDS;
    } else {
        pParms->dwMaxAcycBytesPerCycle = QUOR_DEMO_ACYC_BYTES;
    }
}

/* steps 9 to 21 of the bring-up and the run; the first failure's status */
EC_T_DWORD BringUpAndRun(EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen, EC_T_DWORD dwDuration,
                         EC_T_BOOL bEnaPerfJobs)
{
    T_DEMO_THREAD_PARAM* p     = &S_DemoThreadParam;
    EC_T_DWORD           dwRes = EC_E_NOERROR;
    /* the older entry configures the master only once its job task runs, and has no process-data
     * buffers, memory provider or slave list */
    if (StopAsked("the configuration")) {
        // A requested stop is no failure, so here and at the later checks the bring-up ends with
        // EC_E_NOERROR and RunEntry goes on to the shut-down.
        return EC_E_NOERROR;
    }
    if (!S_bOlderEntry) {
        dwRes = ConfigureMaster(eCnfType, pbyCnfData, dwCnfDataLen);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        // Done before the job task exists: that task posts the events of the process-data tasks,
        // so neither is woken while the buffers are being set up.
        SetUpProcessData(pelDataInfo, processData);
        slaveConfInfo->readEniInfo();
        slaveConfInfo->print();
    }

    // Both flags are cleared before the thread is created. Cleared afterwards, they could wipe out
    // the running flag of a task that has already started, and the wait below would time out.
    p->bJobThreadRunning  = EC_FALSE;
    p->bJobThreadShutdown = EC_FALSE;
    S_pvtJobThread        = EcOsCreateThread("tEcJobTask", S_bOlderEntry ? tEcJobTaskQuorDemo : tEcJobTask,
                                             JOB_TASK_PRIO, APP_TASK_STACK, p);
    // A thread that could not be created has no branch of its own: the running flag stays EC_FALSE
    // and the wait ends in EC_E_TIMEOUT.
    if (!WaitForJobTask(EC_TRUE)) {
        EC_LOGMSG(&p->LogParms, EC_LOG_LEVEL_ERROR, "Timeout starting JobTask\n");
        return EC_E_TIMEOUT;
    }
    if (S_bOlderEntry) {
        dwRes = ConfigureMaster(eCnfType, pbyCnfData, dwCnfDataLen);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }

    if (StopAsked("the client's registration")) {
        return EC_E_NOERROR;
    }
    memset(&S_oRegisterResults, 0, sizeof(S_oRegisterResults));
    // The parameter record is passed as caller data and comes back as pCallerData in
    // ecatNotifyCallback, which needs pNotInst from it; RunEntry has created that handler before.
    dwRes = ecatRegisterClient(ecatNotifyCallback, p, &S_oRegisterResults);
    if (dwRes != EC_E_NOERROR) {
        LOG_ERR("Cannot register client: %s (0x%lx))\n", dwRes);
        return dwRes;
    }
    p->pNotInst->SetClientID(S_oRegisterResults.dwClntId);
    // The size of the whole output image in bytes, used when flashing all outputs.
    // RecordFlashSlave may replace it with one slave's size, which is in bits.
    p->FlashData.dwFlashPDOutSize = S_oRegisterResults.dwPDOutSize;

    if (StopAsked("the bus scan")) {
        return EC_E_NOERROR;
    }
    // The explicit scan belongs to the more verbose runs; at verbosity 0 or 1 the bring-up goes
    // straight to the INIT request.
    if (p->nVerbose > 1) {
        dwRes = ecatScanBus(SCAN_BUS_TIMEOUT_MSEC);
        p->pNotInst->ProcessNotificationJobs();
        // With these two errors there is still a slave list worth printing, as it shows what
        // differs. They end the bring-up below all the same.
        if ((dwRes == EC_E_NOERROR) || (dwRes == EC_E_BUSCONFIG_MISMATCH) || (dwRes == EC_E_LINE_CROSSED)) {
            PrintSlaveInfos(p);
        } else {
            LOG_ERR("Cannot scan bus: %s (0x%lx)\n", dwRes);
        }
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }

    if (StopAsked("the INIT request")) {
        return EC_E_NOERROR;
    }
    LOG_INFO("=====================\n");
    LOG_INFO("Start EtherCAT Master\n");
    LOG_INFO("=====================\n");
    dwRes = RequestState(eEcatState_INIT, "Cannot start set master state to INIT: %s (0x%lx))\n");
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Looks up the slaves after INIT and before PREOP. A result other than EC_E_NOERROR ends the
    // bring-up here, with the master left in INIT.
    dwRes = S_bOlderEntry ? myAppPrepareQuorDemo(p) : myAppPrepare(p);
    if (dwRes != EC_E_NOERROR) {
        LOG_ERR("myAppPrepare failed: %s (0x%lx))\n", dwRes);
        return dwRes;
    }
    if (StopAsked("the PREOP request")) {
        return EC_E_NOERROR;
    }
    dwRes = RequestState(eEcatState_PREOP, "Cannot start set master state to PREOP: %s (0x%lx))\n");
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Without configuration data the run stays in PREOP: application set-up, SAFEOP and OP are
    // left out, and the slave check after the loop is skipped as well.
    if (pbyCnfData != EC_NULL) {
        dwRes = myAppSetup(p);
        if (dwRes != EC_E_NOERROR) {
            LOG_ERR("myAppSetup failed: %s (0x%lx))\n", dwRes);
            return dwRes;
        }
        if (StopAsked("the SAFEOP request")) {
            return EC_E_NOERROR;
        }
        dwRes = RequestState(eEcatState_SAFEOP, "Cannot start set master state to SAFEOP: %s (0x%lx))\n");
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        if (StopAsked("the OP request")) {
            return EC_E_NOERROR;
        }
        dwRes = RequestState(eEcatState_OP, "Cannot start set master state to OP: %s (0x%lx))\n");
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    } else {
        LOG_INFO("No ENI file provided. Zentrel started with generated ENI file.\n");
    }

    if (bEnaPerfJobs) {
        LOG_INFO("\n");
        LOG_INFO("Job times during startup <INIT> to <%s>:\n", ecatStateToStr(ecatGetMasterState()));
        ShowJobTimes(p);
        LOG_INFO("\n");
        // Starts the measurement afresh, so that the times shown before the shut-down cover the
        // run without the start-up.
        ResetJobTimes(p);
    }
    // A duration of 0 leaves the timer unstarted, and the run lasts until a stop is requested.
    // Started only here, the timer does not count the bring-up.
    if (dwDuration != 0) {
        p->oDuration.Start(dwDuration);
    }
    // IsStarted is tested first, so a timer that was never started cannot end the run.
    while (bRun && !(p->oDuration.IsStarted() && p->oDuration.IsElapsed())) {
        if (p->nVerbose > 1) {
            ShowJobTimes(p);
        }
        bRun = OsTerminateAppRequest() ? EC_FALSE : EC_TRUE;
        myAppDiagnosis(p);
        // Notifications are worked off in this thread, once per pass, so whatever delays the loop
        // delays them too.
        p->pNotInst->ProcessNotificationJobs();
        Task_sleep(MAIN_LOOP_SLEEP_MSEC);
    }
    if (bEnaPerfJobs) {
        LOG_INFO("\n");
        LOG_INFO("Job times before shutdown\n");
        ShowJobTimes(p);
    }
    /* nothing asks for OP again once slaves leave it: a run that ends with them out of it did not succeed */
    S_dwSlavesOutOfState = (pbyCnfData != EC_NULL) ? CountMandatorySlaves(eEcatState_OP) : 0;
    if (S_dwSlavesOutOfState != 0) {
        EC_LOGMSG(&p->LogParms, EC_LOG_LEVEL_ERROR, "%lu configured slaves are not in OP at the end of the run\n",
                  (unsigned long)S_dwSlavesOutOfState);
        // Reported even though each step of the bring-up succeeded; the shut-down still follows
        // and keeps this status.
        return EC_E_INVALIDSTATE;
    }
    return EC_E_NOERROR;
}

/* the shut-down steps; dwRes is the run's result so far */
EC_T_DWORD ShutDown(EC_T_DWORD dwRes)
{
    T_DEMO_THREAD_PARAM* p = &S_DemoThreadParam;
    LOG_INFO("========================\n");
    LOG_INFO("Shutdown EtherCAT Master\n");
    LOG_INFO("========================\n");
    // An unknown state means there is no running master to bring back to INIT, as after a failure
    // before its initialisation.
    if (ecatGetMasterState() != eEcatState_UNKNOWN) {
        const EC_T_DWORD dwStop = ecatSetMasterState(STATE_CHANGE_TIMEOUT_MSEC, eEcatState_INIT);
        if (dwStop != EC_E_NOERROR) {
            LOG_ERR("Cannot stop EtherCAT-Master: %s (0x%lx))\n", dwStop);
            // Only noted: the remaining steps have to run anyway, and the caller reads this
            // failure through PelMasterShutDownResult.
            NoteShutDownFailure(dwStop);
        }
        /* the master reaches INIT with slaves gone too: those it could not ask are not in INIT */
        S_dwSlavesMissing = CountMandatorySlaves(eEcatState_UNKNOWN, &S_dwSlavesMandatory);
        if (S_dwSlavesMissing != 0) {
            EC_LOGMSG(&p->LogParms, EC_LOG_LEVEL_ERROR,
                      "%lu configured slaves are not on the bus: the shut-down did not bring them back to INIT\n",
                      (unsigned long)S_dwSlavesMissing);
            NoteShutDownFailure(EC_E_NOTFOUND);
        }
    }
    // The client goes while the notification handler still exists, so that no callback can arrive
    // after its deletion.
    if (S_oRegisterResults.dwClntId != 0) {
        const EC_T_DWORD dwUnreg = ecatUnregisterClient(S_oRegisterResults.dwClntId);
        if (dwUnreg != EC_E_NOERROR) {
            LOG_ERR("Cannot unregister client: %s (0x%lx))\n", dwUnreg);
        }
        S_oRegisterResults.dwClntId = 0;
    }
    // The job task is asked to end through this flag, and its own running flag shows that it has.
    // It is stopped after the INIT request because it drives the master during that change.
    p->bJobThreadShutdown = EC_TRUE;
    if (!WaitForJobTask(EC_FALSE)) {
        /* the job task still drives the master, its notifications and the process-data events: deleting
         * any of them now would pull them from under it */
        EC_LOGMSG(&p->LogParms, EC_LOG_LEVEL_ERROR,
                  "Timeout stopping JobTask: master, notification handler and job task are not deleted\n");
        // Tells PelMasterReleaseLastRun that the release is still owed.
        S_bKeptForJobTask = EC_TRUE;
        // An earlier failure of the run outweighs the timeout, which is reported only for a run
        // that went well until then.
        return (dwRes != EC_E_NOERROR) ? dwRes : EC_E_TIMEOUT;
    }
    ReleaseAfterJobTask();
    return dwRes;
}

/* a whole run of either entry */
EC_T_DWORD RunEntry(EC_T_BOOL bOlderEntry, EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen,
                    EC_T_DWORD dwBusCycleTimeUsec, EC_T_INT nVerbose, EC_T_DWORD dwDuration,
                    EC_T_LINK_PARMS* poLinkParms, EC_T_VOID* pvTimingEvent, EC_T_DWORD dwCpuIndex,
                    EC_T_BOOL bEnaPerfJobs, EC_T_INT nFlashAddress, EC_T_LINK_PARMS* poLinkParmsRed)
{
    T_DEMO_THREAD_PARAM* p = &S_DemoThreadParam;
    // Comes before the reset, which would overwrite the flags and the handler pointer that a late
    // job task still uses.
    if (!PelMasterReleaseLastRun()) {
        // Uses the global log parameters because those in the shared record still belong to the
        // last run.
        EC_LOGMSG(&G_aLogParms[0], EC_LOG_LEVEL_ERROR, "The job task of the last run still runs: no new run\n");
        return EC_E_BUSY;
    }
    S_bOlderEntry = bOlderEntry;
    S_dwShutDownResult = EC_E_NOERROR;
    S_dwSlavesOutOfState = 0;
    S_dwSlavesMandatory = 0;
    S_dwSlavesMissing = 0;
    ResetDemoThreadParam(p);
    p->pvTimingEvent              = pvTimingEvent;
    // Has to be set before the first LOG_ERR or LOG_INFO, since both read the record that was just
    // zeroed.
    p->LogParms                   = G_aLogParms[0];
    p->nVerbose                   = nVerbose;
    p->dwCpuIndex                 = dwCpuIndex;
    p->dwBusCycleTimeUsec         = dwBusCycleTimeUsec;
    p->FlashData.nFlashAddress    = nFlashAddress;
    // Lets ShutDown be called from here on: with no client there is nothing to unregister.
    S_oRegisterResults.dwClntId   = 0;

    EC_T_DWORD dwRes = EC_E_NOERROR;
    if (poLinkParms->eLinkMode != EcLinkMode_POLLING) {
        dwRes = EC_E_INVALIDPARM;
        EC_LOGMSG(&p->LogParms, EC_LOG_LEVEL_ERROR,
                  "Error: Link layer in 'interrupt' mode is not supported by ZentrelDemo. Please select 'polling' "
                  "mode.\n");
        // ShutDown also suits a run that has created nothing: its steps are guarded, and the wait
        // for the job task returns at once because the running flag is EC_FALSE.
        return ShutDown(dwRes);
    }
    if (!OsSetThreadAffinity(EC_NULL, (EC_T_CPUSET)dwCpuIndex)) {
        EC_LOGMSG(&p->LogParms, EC_LOG_LEVEL_ERROR, "Error: Set thread affinitiy, invalid CPU index %d\n",
                  (int)dwCpuIndex);
        return ShutDown(EC_E_INVALIDPARM);
    }
    p->pNotInst = new CEmNotification(0, EC_FALSE);
    if (p->pNotInst == EC_NULL) {
        return ShutDown(EC_E_NOMEMORY);
    }
    // The measurement and its lock are set up before the job task is created and torn down after
    // it has ended.
    if (bEnaPerfJobs) {
        ecatPerfMeasInit(&p->TscMeasDesc, 0, JOB_MEAS_NUM, EC_NULL);
        JobTimesLockCreate();
        ecatPerfMeasEnable(&p->TscMeasDesc);
        // The frequency is in units of 100 kHz, ten of which make 1 MHz: 7500 is shown as 750 MHz.
        LOG_INFO("OsMeasGet100kHzFrequency(): %d MHz\n", (int)(OsMeasGet100kHzFrequency() / 10));
    }
    dwRes = bOlderEntry ? myAppInitQuorDemo(p) : myAppInit(p);
    if (dwRes != EC_E_NOERROR) {
        LOG_ERR("myAppInit failed: %s (0x%lx))\n", dwRes);
        return ShutDown(dwRes);
    }
    LOG_INFO("==========================\n");
    LOG_INFO("Initialize EtherCAT Master\n");
    LOG_INFO("==========================\n");
    EC_T_INIT_MASTER_PARMS oInitParms;
    // Needed because getMasterParam leaves some fields alone, among them the log parameters at
    // verbosity 0.
    memset(&oInitParms, 0, sizeof(oInitParms));
    pelMasterInfo->getMasterParam(&oInitParms, poLinkParms, nVerbose);
    /* a second link record opens the redundancy port of a ring */
    oInitParms.pLinkParmsRed = poLinkParmsRed;
    if (bOlderEntry) {
        QuorDemoMasterParms(&oInitParms, dwBusCycleTimeUsec, poLinkParmsRed);
    }
    /* the link's start-up is seconds of silence otherwise */
    LOG_INFO("Opening the link: PHY reset and wait for a stable link, about 6 s per port (up to 16 s while its link "
             "is down)\n");
    dwRes = ecatInitMaster(&oInitParms);
    // A master whose initialisation failed must not be de-initialised, so the flag follows the
    // result.
    S_bMasterInitialised = (dwRes == EC_E_NOERROR) ? EC_TRUE : EC_FALSE;
    if (dwRes != EC_E_NOERROR) {
        LOG_ERR("Cannot initialize EtherCAT-Master: %s (0x%lx))\n", dwRes);
        return ShutDown(dwRes);
    }
    if (nVerbose > 0) {
        ETHERNET_ADDRESS oMac;
        memset(&oMac, 0, sizeof(oMac));
        // The address is only information for the log; failing to read it does not end the run.
        const EC_T_DWORD dwMac = ecatGetSrcMacAddress(&oMac);
        if (dwMac != EC_E_NOERROR) {
            LOG_ERR("Cannot get MAC address: %s (0x%lx))\n", dwMac);
        }
        LOG_INFO("EtherCAT network adapter MAC: %02X-%02X-%02X-%02X-%02X-%02X\n", oMac.b[0], oMac.b[1], oMac.b[2],
                 oMac.b[3], oMac.b[4], oMac.b[5]);
    }
    // The argument is evaluated first: the whole run takes place inside this call, and its status
    // is then passed through the shut-down.
    return ShutDown(BringUpAndRun(eCnfType, pbyCnfData, dwCnfDataLen, dwDuration, bEnaPerfJobs));
}

} // namespace

// dwBusCycleTimeUsec is stored in the shared parameter record only; the master itself is given the
// fixed PelMasterInfo cycle.
EC_T_DWORD PelMasterIni(EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen,
                        EC_T_DWORD dwBusCycleTimeUsec, EC_T_INT nVerbose, EC_T_DWORD dwDuration,
                        EC_T_LINK_PARMS* poLinkParms, EC_T_VOID* pvTimingEvent, EC_T_DWORD dwCpuIndex,
                        EC_T_BOOL bEnaPerfJobs, EC_T_INT nFlashAddress, EC_T_LINK_PARMS* poLinkParmsRed)
{
    return RunEntry(EC_FALSE, eCnfType, pbyCnfData, dwCnfDataLen, dwBusCycleTimeUsec, nVerbose, dwDuration,
                    poLinkParms, pvTimingEvent, dwCpuIndex, bEnaPerfJobs, nFlashAddress, poLinkParmsRed);
}

// Here the caller's cycle time reaches the master, through QuorDemoMasterParms. The application
// hooks, the job task function and the moment of the configuration differ as well.
EC_T_DWORD QUORDemo(EC_T_CNF_TYPE eCnfType, EC_T_PBYTE pbyCnfData, EC_T_DWORD dwCnfDataLen,
                    EC_T_DWORD dwBusCycleTimeUsec, EC_T_INT nVerbose, EC_T_DWORD dwDuration,
                    EC_T_LINK_PARMS* poLinkParms, EC_T_VOID* pvTimingEvent, EC_T_DWORD dwCpuIndex,
                    EC_T_BOOL bEnaPerfJobs, EC_T_INT nFlashAddress, EC_T_LINK_PARMS* poLinkParmsRed)
{
    return RunEntry(EC_TRUE, eCnfType, pbyCnfData, dwCnfDataLen, dwBusCycleTimeUsec, nVerbose, dwDuration,
                    poLinkParms, pvTimingEvent, dwCpuIndex, bEnaPerfJobs, nFlashAddress, poLinkParmsRed);
}

EC_T_BOOL PelMasterReleaseLastRun(EC_T_VOID)
{
    if (!S_bKeptForJobTask) {
        return EC_TRUE;
    }
    /* the timing task's last post lets a late job task see its shut-down: give it the time the shut-down gives */
    if (!WaitForJobTask(EC_FALSE)) {
        // Nothing has been released yet and the flag stays set, so the call can be repeated later.
        return EC_FALSE;
    }
    ReleaseAfterJobTask();
    S_bKeptForJobTask = EC_FALSE;
    return EC_TRUE;
}

// The first failure noted by the last shut-down. It stays readable until the next run begins and
// resets it.
EC_T_DWORD PelMasterShutDownResult(EC_T_VOID)
{
    return S_dwShutDownResult;
}

EC_T_DWORD PelMasterSlavesOutOfState(EC_T_VOID)
{
    return S_dwSlavesOutOfState;
}

// pdwMandatory is written without a test, so it must not be null. Both numbers stay 0 when the
// shut-down found no master to stop.
EC_T_DWORD PelMasterSlavesMissing(EC_T_DWORD* pdwMandatory)
{
    *pdwMandatory = S_dwSlavesMandatory;
    return S_dwSlavesMissing;
}

EC_T_DWORD myAppInit(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    EC_UNREFPARM(pDemoThreadParam);
    memset(inputProcessData, 0, sizeof(inputProcessData));
    memset(outputProcessData, 0, sizeof(outputProcessData));
    // The array pointers are filled in before the tasks start, because a task may use them on its
    // first event.
    processRxTaskParam.inputDataBuff  = inputProcessData;
    processRxTaskParam.inputDataSize  = PD_APP_ARRAY_SIZE;
    processTxTaskParam.outputDataBuff = outputProcessData;
    processTxTaskParam.outputDataSize = PD_APP_ARRAY_SIZE;
    StartProcessDataTask(&processRxTaskParam, "tprocRxTask", InProcessRxTask);
    StartProcessDataTask(&processTxTaskParam, "tprocTxTask", OutProcessTxTask);
    return EC_E_NOERROR;
}

EC_T_DWORD myAppPrepare(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    EC_T_WORD wFixedAddr = 0;
    if (!FindSlaveGetFixedAddr(pDemoThreadParam, 0, ecvendor_tarvo, ecprodcode_tarvo_pel, &wFixedAddr)) {
        /* the failure's own line names no device */
        EC_LOGMSG(&pDemoThreadParam->LogParms, EC_LOG_LEVEL_ERROR,
                  "The customer's device (vendor 0x%04lX, product %lu) is not on the bus: the application works with "
                  "it, so the bring-up stops after INIT\n",
                  (unsigned long)ecvendor_tarvo, (unsigned long)ecprodcode_tarvo_pel);
        // The status makes BringUpAndRun return before PREOP is requested.
        return MYAPP_PREPARE_NO_SLAVE;
    }
    RecordFlashSlave(pDemoThreadParam, wFixedAddr);
    return EC_E_NOERROR;
}

/* the output bits of the slave at that station address, for the flashing */
static EC_T_VOID RecordFlashSlave(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_WORD wFixedAddr)
{
    EC_T_CFG_SLAVE_INFO oInfo;
    memset(&oInfo, 0, sizeof(oInfo));
    // EC_TRUE selects the slave by its station address; CountMandatorySlaves passes EC_FALSE to go
    // by auto-increment address. Failing here is only logged, since the bring-up can go on without
    // flashing.
    const EC_T_DWORD dwRes = ecatGetCfgSlaveInfo(EC_TRUE, wFixedAddr, &oInfo);
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&pDemoThreadParam->LogParms, EC_LOG_LEVEL_ERROR,
                  "ERROR: ecatGetCfgSlaveInfo() returns with error=0x%x, slave address=%d\n", (unsigned)dwRes,
                  (int)wFixedAddr);
    } else if (oInfo.dwPdSizeOut != 0) {
        // Size and offset are both in bits. A slave without outputs leaves the earlier values in
        // place.
        pDemoThreadParam->FlashData.dwFlashPDOutSize = oInfo.dwPdSizeOut;
        pDemoThreadParam->FlashData.dwFlashPdOffsOut = oInfo.dwPdOffsOut;
    } else {
        EC_LOGMSG(&pDemoThreadParam->LogParms, EC_LOG_LEVEL_ERROR,
                  "Slave address=%d has no outputs, therefore flashing not possible\n", (int)wFixedAddr);
    }
}

// Hook between PREOP and SAFEOP, reached only with configuration data; a status other than
// EC_E_NOERROR would end the bring-up.
EC_T_DWORD myAppSetup(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    EC_UNREFPARM(pDemoThreadParam);
    return EC_E_NOERROR;
}

EC_T_DWORD myAppWorkpd(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BYTE* pbyPDIn, EC_T_BYTE* pbyPDOut)
{
    EC_UNREFPARM(pDemoThreadParam);
    EC_UNREFPARM(pbyPDIn);
    EC_UNREFPARM(pbyPDOut);
    return EC_E_NOERROR;
}

// Hook called on each pass of the run loop, before the notifications; its result is not looked at.
EC_T_DWORD myAppDiagnosis(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    EC_UNREFPARM(pDemoThreadParam);
    return EC_E_NOERROR;
}

EC_T_DWORD myAppNotify(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    EC_UNREFPARM(pParms);
    if (dwCode == 1) {
        LOG_INFO("Application notification code=%d received\n", (int)dwCode);
    }
    return EC_E_ERROR;
}

EC_T_DWORD ecatNotifyCallback(EC_T_DWORD dwCode, EC_T_NOTIFYPARMS* pParms)
{
    // Without caller data there is no parameter record, and so no handler to pass the notification
    // to.
    if ((pParms == EC_NULL) || (pParms->pCallerData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    if ((dwCode >= APP_NOTIFY_FIRST) && (dwCode < APP_NOTIFY_END)) {
        return myAppNotify(dwCode - APP_NOTIFY_FIRST, pParms);
    }
    T_DEMO_THREAD_PARAM* p = (T_DEMO_THREAD_PARAM*)pParms->pCallerData;
    return p->pNotInst->ecatNotify(dwCode, pParms);
}

// Starts no process-data tasks, as this entry has no buffers for them.
EC_T_DWORD myAppInitQuorDemo(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    EC_UNREFPARM(pDemoThreadParam);
    return EC_E_NOERROR;
}

EC_T_DWORD myAppPrepareQuorDemo(T_DEMO_THREAD_PARAM* pDemoThreadParam)
{
    const EC_T_INT nAddress = pDemoThreadParam->FlashData.nFlashAddress;
    // Address 0 means the whole output image and a negative one no flashing, so neither needs a
    // slave's outputs looked up. This is no error.
    if (nAddress < 1 || nAddress > QUOR_DEMO_FLASH_MAX_ADDRESS) {
        return EC_E_NOERROR;
    }
    RecordFlashSlave(pDemoThreadParam, (EC_T_WORD)nAddress);
    return EC_E_NOERROR;
}

EC_T_DWORD myAppWorkpdQuorDemo(T_DEMO_THREAD_PARAM* pDemoThreadParam, EC_T_BYTE* pbyPDIn, EC_T_BYTE* pbyPDOut)
{
    EC_UNREFPARM(pbyPDIn);
    T_DEMO_FLASH_DATA* pFlash = &pDemoThreadParam->FlashData;
    // The timer adds up cycle times instead of reading a clock. At 1000 us per cycle the 20th call
    // reaches 20000, exceeds 19999 and changes the outputs, so they change every 20 ms.
    pFlash->dwFlashTimer += pDemoThreadParam->dwBusCycleTimeUsec;
    if (pFlash->dwFlashTimer <= QUOR_DEMO_FLASH_PERIOD_USEC) {
        return EC_E_NOERROR;
    }
    pFlash->dwFlashTimer = 0;
    if (pFlash->nFlashAddress == 0) {
        /* the whole output image, byte by byte */
        memset(pbyPDOut, pFlash->byFlashVal, pFlash->dwFlashPDOutSize);
        // The byte wraps from 255 to 0, so the pattern repeats after 256 changes.
        pFlash->byFlashVal++;
    } else if (pFlash->nFlashAddress > 0) {
        /* the slave's outputs as a one-byte counter: at most its first 8 bits */
        const EC_T_DWORD dwBits = (pFlash->dwFlashPDOutSize < 8) ? pFlash->dwFlashPDOutSize : 8;
        // The counter continues from what the outputs hold now. With four output bits at 1111 it
        // reads 15, counts to 16 and writes the low four bits back as 0000; neighbouring bits in
        // the image are not touched.
        EcCopyBits(&pFlash->byFlashVal, 0, pbyPDOut, pFlash->dwFlashPdOffsOut, dwBits);
        pFlash->byFlashVal++;
        EcCopyBits(pbyPDOut, pFlash->dwFlashPdOffsOut, &pFlash->byFlashVal, 0, dwBits);
    }
    return EC_E_NOERROR;
}
