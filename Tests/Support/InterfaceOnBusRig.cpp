/*
 * Runs a master instance between three tasks: the test's own, a job task that does the cyclic work
 * and steps the emulated board, and an API task for calls that block. The rig cables the board to
 * the mirrored segment first, then creates the instance on the API task. The tasks share atomics:
 * flags tell a task to stop and report that it has ended, and waits poll them through
 * HostWaitUntil. The job task has to end before the instance is removed.
 */
#include "InterfaceOnBusRig.h"

#include "EcMaster.h"

#include "EcError.h"
#include "EcOs.h"
#include "HostPlatform.h"
#include "IcssEmuLinkParms.h"
#include "LinkOsLayer.h"
#include "MasterENI.h"
#include "RequireNetwork.h"

ApiTask::ApiTask()
{
    m_pvEvent = EcOsCreateEvent();
    EXPECT_NE(m_pvEvent, nullptr);
    // The event exists before the task starts, since Entry waits on it at once.
    EXPECT_NE(EcOsCreateThread("apiTask", Entry, 1, 0x4000, this), nullptr);
}

// The stop flag is set before the event, so that the woken task sees it. The event is deleted only
// after the task has reported its end, as the task may still be using it.
ApiTask::~ApiTask()
{
    m_bStop = true;
    EcOsSetEvent(m_pvEvent);
    HostWaitUntil([this] { return m_bEnded.load(); }, "API task end");
    OsDeleteEvent(m_pvEvent);
}

// The call is stored and marked busy before the event wakes the task. There is room for one call:
// a second Post before Wait would overwrite m_fnCall while it may be running.
EC_T_VOID ApiTask::Post(std::function<EC_T_DWORD()> fnCall)
{
    m_fnCall = std::move(fnCall);
    m_bBusy  = true;
    EcOsSetEvent(m_pvEvent);
}

EC_T_DWORD ApiTask::Wait()
{
    HostWaitUntil([this] { return !m_bBusy.load(); }, "API call");
    return m_dwResult;
}

EC_T_VOID ApiTask::Entry(EC_T_VOID* pvParams)
{
    ApiTask* pTask = static_cast<ApiTask*>(pvParams);
    for (;;) {
        EcOsWaitForEvent(pTask->m_pvEvent, EC_WAITINFINITE);
        // Checked before the call, so that the destructor's wake-up does not run the last call
        // again.
        if (pTask->m_bStop) {
            break;
        }
        const uint64_t qwStart = HostTimeNowUs();
        pTask->m_dwResult      = pTask->m_fnCall();
        pTask->m_qwCallUs      = HostTimeNowUs() - qwStart;
        // Cleared last: once Wait sees it, the result and the call's duration are already stored.
        pTask->m_bBusy         = false;
    }
    pTask->m_bEnded = true;
}

bool CyclicWkcValid(CZentrel& oMaster)
{
    const CEcHotConnect& oHc = oMaster.m_oHotConnect;
    for (EC_T_DWORD i = 0; i < oHc.m_dwCmdsInList; i++) {
        const EcCycCmdConfigDesc* pCmd = oHc.m_apCmdDescList[i];
        const EC_T_WORD           wBit = pCmd->wWkcStateDiagOffs;
        // A set bit means a wrong working counter. Offset 19, for example, is bit 3 of byte 2 (19
        // / 8 = 2, 19 % 8 = 3). Inactive and unchecked commands are passed over.
        if (pCmd->bActive && pCmd->bCheckWkc && ((oMaster.m_pbyDiagnosisImage[wBit / 8] >> (wBit % 8)) & 1)) {
            return false;
        }
    }
    return true;
}

InterfaceOnBusRig::InterfaceOnBusRig(EC_T_DWORD dwInstanceId, bool bCreateInstance, const std::string* pEniDoc,
                                     const std::function<void(SimEniNetwork&)>& fnVary, bool bRing)
    : MasterConfig(pEniDoc), dwInstance(dwInstanceId), oEmu(eIcssEmuBoard_am572x),
      m_oEniDoc((pEniDoc != nullptr) ? *pEniDoc : std::string())
{
    oLinkParms        = IcssEmuLinkParms(eIcssEmuBoard_am572x);
    oParms.pLinkParms = &oLinkParms.linkParms;
    oEmu.Install();
    SimEniNetwork oNet(oCfg);
    if (fnVary) {
        // The last chance to change the mirrored slaves: the segment is built from oNet right
        // after.
        fnVary(oNet);
    }
    pSegment = RequireMirror(oNet, &SimSegment::HostClockNs);
    pTap.reset(new WireTap(&pSegment->MasterPort(0)));
    oEmu.Plug(1, pTap.get());
    if (bRing) {
        // The segment's far end goes to the board's second port, and the redundancy parameters
        // have to be in oParms before CreateInstance passes them on.
        EXPECT_TRUE(pSegment->CloseRing()) << pSegment->Table();
        oRedLinkParms        = IcssEmuLinkParms(eIcssEmuBoard_am572x, 2, EC_FALSE);
        oParms.pLinkParmsRed = &oRedLinkParms.linkParms;
        pRedTap.reset(new WireTap(&pSegment->MasterPort(1)));
        oEmu.Plug(2, pRedTap.get());
    }
    if (bCreateInstance) {
        CreateInstance();
    }
}

EC_T_DWORD InterfaceOnBusRig::CreateInstance()
{
    /* creation waits for the link: on the API task, so that time moves */
    dwInitResult = oApi.Run([this] { return CZentrelInterfaceProvider::InitMaster(dwInstance, &oParms); });
    if (dwInitResult == EC_E_NOERROR) {
        CZentrelInterfaceProvider::GetMasterInterfaceNoLock(dwInstance, &pIf);
    }
    return dwInitResult;
}

// The job task is stopped first, so that no cycle uses the instance while it is being removed. pIf
// is set only by a successful CreateInstance, so an instance a test made by other means is not
// removed here.
InterfaceOnBusRig::~InterfaceOnBusRig()
{
    StopJobTask();
    if (pIf != nullptr) {
        oApi.Run([this] { return CZentrelInterfaceProvider::DeinitMaster(dwInstance); });
    }
    /* the module's log parameters are the instance's, whose sink ends with this rig */
    *G_pLogParmsVelEthercat = {0, nullptr, nullptr};
}

EC_T_VOID InterfaceOnBusRig::JobTaskEntry(EC_T_VOID* pvParams)
{
    InterfaceOnBusRig* pRig = static_cast<InterfaceOnBusRig*>(pvParams);
    while (!pRig->m_bJobStop) {
        NoOsSleep(pRig->nCycleMs);
        EC_T_USER_JOB_PARMS oParms;
        CQuorInterface*     pIf = nullptr;
        // Looked up again each cycle, without a lock: while there is no instance the jobs are left
        // out, but the board still steps and the cycle still counts.
        if (CZentrelInterfaceProvider::GetMasterInterfaceNoLock(pRig->dwInstance, &pIf) == EC_E_NOERROR) {
            pIf->ExecJobPrivate(eUsrJob_ProcessAllRxFrames, &oParms, EC_FALSE);
            pIf->ExecJobPrivate(eUsrJob_SendAllCycFrames, &oParms, EC_FALSE);
            pRig->dwLastTimerJobResult = pIf->ExecJobPrivate(eUsrJob_MasterTimer, EC_NULL, EC_FALSE);
            pIf->ExecJobPrivate(eUsrJob_SendAcycFrames, &oParms, EC_FALSE);
            if (pRig->fnAfterCycle) {
                pRig->fnAfterCycle(*pIf);
            }
        }
        pRig->oEmu.Step();
        pRig->dwCycles++;
    }
    pRig->m_bJobEnded = true;
}

EC_T_VOID InterfaceOnBusRig::StartJobTask()
{
    // Both flags are reset before the task exists, so that JobTaskRunning is true at once and a
    // following StopJobTask really waits.
    m_bJobStop  = false;
    m_bJobEnded = false;
    EXPECT_NE(EcOsCreateThread("tEcJobTask", JobTaskEntry, 12, 0x4000, this), nullptr);
    if (bTimeDriven) {
        /* the first cycle a cycle from now, not from wherever the driver has moved time before the task sleeps */
        HostTasksWaitIdle();
    }
}

EC_T_VOID InterfaceOnBusRig::StopJobTask()
{
    m_bJobStop = true;
    // With the test driving time, the task's sleep ends only when time is moved here, 1 ms at a
    // time until it has seen the flag. If the task was never started, m_bJobEnded is still true
    // and both waits end at once.
    while (bTimeDriven && !m_bJobEnded) {
        HostTimeAdvanceMs(1);
    }
    HostWaitUntil([this] { return m_bJobEnded.load(); }, "job task end");
}

EC_T_DWORD InterfaceOnBusRig::Configure()
{
    return oApi.Run([this] {
        CQuorInterface* p     = nullptr;
        EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwInstance, &p, eIfHold_Exclusive);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        dwRes = m_oEniDoc.empty()
                    ? p->ConfigureMaster(eCnfType_Data, (EC_T_BYTE*)MasterENI_xml_data,
                                         (EC_T_DWORD)MasterENI_xml_data_size)
                    : p->ConfigureMaster(eCnfType_Data, (EC_T_BYTE*)m_oEniDoc.data(), (EC_T_DWORD)m_oEniDoc.size());
        // Released with the same hold it was taken with, also when ConfigureMaster fails; a failed
        // GetMasterInterface returns earlier, with nothing to release.
        CZentrelInterfaceProvider::ReleaseMasterInterface(p, eIfHold_Exclusive);
        return dwRes;
    });
}

EC_T_VOID InterfaceOnBusRig::LetTimePass(uint64_t ms)
{
    const uint64_t qwEnd = HostTimeNowUs() + ms * 1000;
    HostWaitUntil([qwEnd] { return HostTimeNowUs() >= qwEnd; }, "time passing");
}
