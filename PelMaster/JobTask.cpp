#include "JobTask.h"

#include "BusSilenceWatch.h"
#include "EcApi.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcPerfMeas.h"
#include "PelMasterIni.h"
#include "ProcessDataProvider.h"

const EC_T_CHAR* const S_aszMeasInfo[JOB_MEAS_NUM] = {
    "JOB_ProcessAllRxFrames", "JOB_SendAllCycFrames  ", "JOB_MasterTimer       ",
    "JOB_SendAcycFrames    ", "Cycle Time            ", "myAppWorkPd           "};

/* frame-loss score: +10 per cycle with frames missing, -1 per complete one */
#define JOB_OVERLOAD_STEP  10
#define JOB_OVERLOAD_LIMIT 49

static EC_T_VOID* S_pvJobTimesLock = EC_NULL;

EC_T_VOID JobTimesLockCreate(EC_T_VOID)
{
    S_pvJobTimesLock = OsCreateLock();
}

EC_T_VOID JobTimesLockDelete(EC_T_VOID)
{
    if (S_pvJobTimesLock != EC_NULL) {
        OsDeleteLock(S_pvJobTimesLock);
        S_pvJobTimesLock = EC_NULL;
    }
}

EC_T_VOID ShowJobTimes(T_DEMO_THREAD_PARAM* pParam)
{
    OsLock(S_pvJobTimesLock);
    ecatPerfMeasShow(&pParam->TscMeasDesc, EC_PERF_MEAS_ALL, S_aszMeasInfo);
    OsUnlock(S_pvJobTimesLock);
}

EC_T_VOID ResetJobTimes(T_DEMO_THREAD_PARAM* pParam)
{
    OsLock(S_pvJobTimesLock);
    ecatPerfMeasReset(&pParam->TscMeasDesc, EC_PERF_MEAS_ALL);
    OsUnlock(S_pvJobTimesLock);
}

namespace {

/* one job, measured, its error logged unless it is one of the quiet results */
EC_T_DWORD RunJob(T_DEMO_THREAD_PARAM* pParam, EC_T_DWORD dwMeas, EC_T_USER_JOB eJob, EC_T_USER_JOB_PARMS* pJobParms,
                  EC_T_BOOL bQuietLinkDown, const EC_T_CHAR* szFormat)
{
    ecatPerfMeasStart(&pParam->TscMeasDesc, dwMeas);
    const EC_T_DWORD dwRes = ecatExecJob(eJob, pJobParms);
    if ((dwRes != EC_E_NOERROR) && (dwRes != EC_E_INVALIDSTATE) &&
        !(bQuietLinkDown && (dwRes == EC_E_LINK_DISCONNECTED))) {
        EC_LOGMSG(&pParam->LogParms, EC_LOG_LEVEL_ERROR, szFormat, ecatGetText(dwRes), (unsigned long)dwRes);
    }
    ecatPerfMeasEnd(&pParam->TscMeasDesc, dwMeas);
    return dwRes;
}

EC_T_VOID AccountFrames(T_DEMO_THREAD_PARAM* pParam, EC_T_BOOL bAllProcessed, EC_T_INT* pnOverloadCounter)
{
    if (bAllProcessed) {
        if (*pnOverloadCounter > 0) {
            (*pnOverloadCounter)--;
        }
        return;
    }
    *pnOverloadCounter += JOB_OVERLOAD_STEP;
    if (*pnOverloadCounter > JOB_OVERLOAD_LIMIT) {
        EC_LOGMSG(&pParam->LogParms, EC_LOG_LEVEL_ERROR, "Error: System overload: Cycle time too short or huge jitter!\n");
    } else {
        EC_LOGMSG(&pParam->LogParms, EC_LOG_LEVEL_ERROR,
                  "eUsrJob_ProcessAllRxFrames - not all previously sent frames are received/processed (frame loss)!\n");
    }
    if (pParam->TscMeasDesc.bMeasEnabled && (pParam->TscMeasDesc.aTscTime != EC_NULL)) {
        const EC_T_DWORD dwCurr = pParam->TscMeasDesc.aTscTime[JOB_MEAS_CYCLE_TIME].dwCurr;
        EC_LOGMSG(&pParam->LogParms, EC_LOG_LEVEL_INFO, "PerfMsmt '%s' (current) [usec]: %3d.%d\n",
                  S_aszMeasInfo[JOB_MEAS_CYCLE_TIME], (int)(dwCurr / 10), (int)(dwCurr % 10));
    }
}

/* The cycle's frames for the frame-loss score and for the bus's silence. dwSentBefore: the cyclic frames the cycle
 * before sent. While the bus is silent its per-cycle messages are held back; once it answers again the score
 * starts afresh, as the loss was the bus's and not the cycle's timing. */
EC_T_VOID AccountCycle(T_DEMO_THREAD_PARAM* pParam, CBusSilenceWatch* pSilence, EC_T_DWORD dwRxRes,
                       EC_T_BOOL bAllProcessed, EC_T_DWORD dwSentBefore, EC_T_INT* pnOverloadCounter)
{
    const EC_T_BOOL bExpected = ((dwRxRes == EC_E_NOERROR) && (dwSentBefore != 0)) ? EC_TRUE : EC_FALSE;
    if ((dwRxRes == EC_E_LINK_DISCONNECTED) || (bExpected && !bAllProcessed)) {
        pSilence->Missing(&pParam->LogParms, OsQueryMsecCount());
    } else if (bExpected) {
        if (pSilence->IsSilent()) {
            *pnOverloadCounter = 0;
        }
        pSilence->Answered(&pParam->LogParms);
    }
    if ((dwRxRes == EC_E_NOERROR) && !pSilence->IsSilent()) {
        AccountFrames(pParam, bAllProcessed, pnOverloadCounter);
    }
}

/* in master shift the controller hands an adjustment of the cycle: the auxiliary clock takes it (other modes
 * refuse the query, and the kernel-Clock form cannot be trimmed) */
EC_T_VOID AdjustCycleClock(T_DEMO_THREAD_PARAM* pParam)
{
    EC_T_INT nAdjustPermil = 0;
    if ((ztDcmGetAdjust(pParam->dwMasterID, &nAdjustPermil) == EC_E_NOERROR) && (nAdjustPermil != 0)) {
        OsAuxClkAdjust(nAdjustPermil);
    }
}

/* The job loop of both entries. The current one signals the receive task in slot 5 and, every 1000
 * cycles, calls its process-data hook and signals the transmit task; the older one calls its output
 * flashing with the process image every cycle in slot 5. */
EC_T_VOID RunJobLoop(T_DEMO_THREAD_PARAM* pParam, EC_T_BOOL bOlderEntry)
{
    if (!OsSetThreadAffinity(EC_NULL, (EC_T_CPUSET)pParam->dwCpuIndex)) {
        EC_LOGMSG(&pParam->LogParms, EC_LOG_LEVEL_ERROR, "Error: Set job task affinitiy, invalid CPU index %d\n",
                  (int)pParam->dwCpuIndex);
        return;
    }
    pParam->bJobThreadRunning = EC_TRUE;
    EC_T_INT            nOverloadCounter = 0;
    EC_T_INT            nRxCount         = 0;
    EC_T_DWORD          dwCycFramesSent  = 0;
    CBusSilenceWatch    oSilence;
    EC_T_USER_JOB_PARMS oJobParms;
    memset(&oJobParms, 0, sizeof(oJobParms));
    do {
        EcOsWaitForEvent(pParam->pvTimingEvent, EC_WAITINFINITE);
        OsLock(S_pvJobTimesLock);
        ecatPerfMeasEnd(&pParam->TscMeasDesc, JOB_MEAS_CYCLE_TIME);
        ecatPerfMeasStart(&pParam->TscMeasDesc, JOB_MEAS_CYCLE_TIME);

        const EC_T_DWORD dwRxRes = RunJob(pParam, JOB_MEAS_RX_FRAMES, eUsrJob_ProcessAllRxFrames, &oJobParms, EC_TRUE,
                                          "ERROR: ecatExecJob( eUsrJob_ProcessAllRxFrames): %s (0x%lx)\n");
        AccountCycle(pParam, &oSilence, dwRxRes, oJobParms.bAllCycFramesProcessed, dwCycFramesSent,
                     &nOverloadCounter);
        ecatPerfMeasStart(&pParam->TscMeasDesc, JOB_MEAS_APP_WORKPD);
        if (bOlderEntry) {
            EC_T_BYTE* pbyPDIn = ecatGetProcessImageInputPtr();
            EC_T_BYTE* pbyPDOut = ecatGetProcessImageOutputPtr();
            if (pbyPDIn != EC_NULL && pbyPDOut != EC_NULL) {
                myAppWorkpdQuorDemo(pParam, pbyPDIn, pbyPDOut);
            }
        } else {
            EcOsSetEvent(processRxTaskParam.eventHnd);
        }
        ecatPerfMeasEnd(&pParam->TscMeasDesc, JOB_MEAS_APP_WORKPD);

        const EC_T_DWORD dwSendRes = RunJob(pParam, JOB_MEAS_SEND_CYC, eUsrJob_SendAllCycFrames, &oJobParms, EC_TRUE,
                                            "ecatExecJob( eUsrJob_SendAllCycFrames,    EC_NULL ): %s (0x%lx)\n");
        /* a refused job leaves the parameters as they were */
        dwCycFramesSent = (dwSendRes == EC_E_NOERROR) ? oJobParms.dwNumFramesSent : 0;
        RunJob(pParam, JOB_MEAS_MASTER_TMR, eUsrJob_MasterTimer, EC_NULL, EC_FALSE,
               "ecatExecJob(eUsrJob_MasterTimer, EC_NULL): %s (0x%lx)\n");
        AdjustCycleClock(pParam);
        RunJob(pParam, JOB_MEAS_SEND_ACYC, eUsrJob_SendAcycFrames, EC_NULL, EC_TRUE,
               "ecatExecJob(eUsrJob_SendAcycFrames, EC_NULL): %s (0x%lx)\n");

        if (!bOlderEntry && ++nRxCount >= JOB_TX_SIGNAL_CYCLES) {
            nRxCount = 0;
            myAppWorkpd(pParam, inputProcessData, outputProcessData);
            EcOsSetEvent(processTxTaskParam.eventHnd);
        }
        OsUnlock(S_pvJobTimesLock);
    } while (!pParam->bJobThreadShutdown);
    ShowJobTimes(pParam);
    pParam->bJobThreadRunning = EC_FALSE;
}

} // namespace

EC_T_VOID tEcJobTask(EC_T_VOID* pvParams)
{
    RunJobLoop((T_DEMO_THREAD_PARAM*)pvParams, EC_FALSE);
}

EC_T_VOID tEcJobTaskQuorDemo(EC_T_VOID* pvParams)
{
    RunJobLoop((T_DEMO_THREAD_PARAM*)pvParams, EC_TRUE);
}
