/*
 * CQuorInterface: the user jobs that the application's job task calls every
 * cycle, the job gate that keeps them away from an instance being rebuilt,
 * and the process-data requests that the master timer job serves.
 *
 * The gate flags and the request hand-over words are shared between the API
 * threads and the job thread; they are plain record fields, read and written
 * here through atomic accesses only.
 */
#include "EcIf.h"

#include "EcAtomicWord.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcEthSwitch.h"
#include "EcLog.h"
#include "EcOs.h"
#include "EcRedDevice.h"
#include "EcTimer.h"
#include "LinkOsLayer.h"

#include <cstring>

namespace {

/* hand-over states of bRequestStarted: the job claims a started request before it touches the caller's
 * buffer, so a caller that withdraws a timed-out request knows whether the job is still at it */
const EC_T_BOOL C_bRequestIdle    = EC_FALSE;
const EC_T_BOOL C_bRequestStarted = EC_TRUE;
// The field is declared as a boolean but carries this third value, so waiting code compares with
// C_bRequestIdle instead of testing for EC_TRUE. Only the job enters this state, and only the job
// leaves it.
const EC_T_BOOL C_bRequestServing = 2;

/* a running job task takes a new controller up in its next cycle: a few cycles without it mean it does not run */
const EC_T_DWORD C_dwDcmTakeUpCycles = 4;
// Lower bound of the take-up wait, so that a short bus cycle still leaves time for a delayed job
// task: at 1 ms per cycle four cycles are 4 ms, and 20 ms are waited instead.
const EC_T_DWORD C_dwDcmTakeUpMinMs  = 20;
/* a job leaves the master well within this */
const EC_T_DWORD C_dwDcmKeepOutMs = 250;


/* dwBitLen bits from bit dwSrcBit of pbySrc to bit dwDstBit of pbyDst (bit 0 is the least significant bit of
 * byte 0); destination bits outside the range keep their value */
EC_T_VOID CopyBits(EC_T_BYTE* pbyDst, EC_T_DWORD dwDstBit, const EC_T_BYTE* pbySrc, EC_T_DWORD dwSrcBit,
                   EC_T_DWORD dwBitLen)
{
    // The byte-wise copy needs both offsets and the length to be multiples of 8; OR-ing them tests
    // the low three bits of all three at once.
    if (((dwDstBit | dwSrcBit | dwBitLen) & 7u) == 0) {
        memcpy(pbyDst + dwDstBit / 8u, pbySrc + dwSrcBit / 8u, dwBitLen / 8u);
        return;
    }
    while (dwBitLen > 0) {
        // A chunk ends at the next byte border of either side or at the end of the range, so each
        // pass reads one source byte and changes one destination byte. For destination bit 6,
        // source bit 0 and 5 bits, the first pass moves 2 bits with mask 0xC0, the second moves 3
        // bits from source bit 2 to destination bit 8 with mask 0x07.
        EC_T_DWORD dwChunk = 8u - (dwDstBit & 7u);
        dwChunk = EC_MIN(dwChunk, 8u - (dwSrcBit & 7u));
        dwChunk = EC_MIN(dwChunk, dwBitLen);
        const EC_T_BYTE byMask = (EC_T_BYTE)(((1u << dwChunk) - 1u) << (dwDstBit & 7u));
        const EC_T_BYTE byBits = (EC_T_BYTE)(((pbySrc[dwSrcBit / 8u] >> (dwSrcBit & 7u)) << (dwDstBit & 7u)) & byMask);
        // The neighbouring bits are written back as just read, so a change made to them by another
        // thread in between would be lost.
        pbyDst[dwDstBit / 8u]  = (EC_T_BYTE)((pbyDst[dwDstBit / 8u] & ~byMask) | byBits);
        dwDstBit += dwChunk;
        dwSrcBit += dwChunk;
        dwBitLen -= dwChunk;
    }
}

// Covers the redundancy device only, which may be absent. The callers poll poEcDevice themselves
// right afterwards, because they differ in what they do with its result.
EC_T_VOID PollDevices(CQuorInterface& oIf, EC_T_DWORD dwEntry)
{
    if (oIf.m_oVelEcatDesc.poEcRedDevice != EC_NULL) {
        oIf.m_oVelEcatDesc.poEcRedDevice->HandleLinkPolling(dwEntry);
    }
}

EC_T_DWORD JobProcessAllRxFrames(CQuorInterface& oIf, EC_T_USER_JOB_PARMS* pParms)
{
    CZentrel*       poMaster  = oIf.m_oVelEcatDesc.poMaster;
    // Read once and kept, so that the request here and the release at the end stay paired even if
    // the flag changes while the job runs.
    const EC_T_BOOL bProvider = poMaster->m_bRequestPDMemory.load();
    if (bProvider) {
        poMaster->RequestPDBasePointer(EC_FALSE, EC_PD_BASE_ALL_ENTRIES);
    }
    // Frames stored earlier are processed before the links are polled, so older data is handled
    // ahead of what the polling brings in.
    if (poMaster->m_apPendingCycRxFrames != EC_NULL) {
        poMaster->ProcessStoredCycFrames(EC_PD_BASE_ALL_ENTRIES);
    }
    if (poMaster->m_pPendingAcycRxFrames != EC_NULL) {
        poMaster->ProcessStoredAcycFrames();
    }
    PollDevices(oIf, EC_PD_BASE_ALL_ENTRIES);
    EC_T_DWORD dwRes = oIf.m_oVelEcatDesc.poEcDevice->HandleLinkPolling(EC_PD_BASE_ALL_ENTRIES);
    // Receiving starts a new count of cyclic frames; JobSendAllCycFrames adds to it until the next
    // receive job.
    oIf.m_oVelEcatDesc.wNumSendCycFrames = 0;
    EC_T_BOOL bAllProcessed = EC_TRUE;
    // Without a usable link the polling result is replaced by the link error, and bAllProcessed
    // keeps EC_TRUE: the caller has to look at the return code to tell this from a complete cycle.
    if (!oIf.IsAnyLinkUsable()) {
        dwRes = EC_E_LINK_DISCONNECTED;
    } else {
        bAllProcessed = poMaster->AreCycFramesProcessed(EC_PD_BASE_ALL_ENTRIES);
    }
    if (pParms != EC_NULL) {
        pParms->bAllCycFramesProcessed = bAllProcessed;
    }
    if (bProvider) {
        poMaster->ReleasePDBasePointer(EC_FALSE, EC_PD_BASE_ALL_ENTRIES);
    }
    return dwRes;
}

EC_T_DWORD JobSendAllCycFrames(CQuorInterface& oIf, EC_T_USER_JOB_PARMS* pParms, EC_T_BOOL bStamp)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    /* between two cycles: the controller an API call replaced is no longer in use from here on */
    poMaster->m_pDistributedClks->DcmTakeUp();
    poMaster->RefreshLinkStatus();
    // Tells JobSendAcycFrames that the link status was refreshed in this cycle already.
    oIf.m_oVelEcatDesc.dwRefreshLinkStatusCnt++;
    // Stays the result when the master is not configured: no cyclic frame is sent then, though the
    // take-up and the link refresh above have been done.
    EC_T_DWORD dwRes = EC_E_INVALIDSTATE;
    if (poMaster->m_bConfigured) {
        // In interrupt mode the count is restarted here, so it does not depend on the receive-all
        // job being run between two sends.
        if (oIf.m_oVelEcatDesc.eLinkMode == EcLinkMode_INTERRUPT) {
            oIf.m_oVelEcatDesc.wNumSendCycFrames = 0;
        }
        EC_T_DWORD dwSent = 0;
        // bStamp reaches only the send by task id; with the in-DMA layout the stamped and the
        // plain job do the same.
        dwRes = (poMaster->m_FeatureField.eCycFrameLayout == eCycFrameLayout_IN_DMA)
                    ? poMaster->SendCycFramesInDma(&dwSent)
                    : poMaster->SendCycFramesByTaskId(EC_PD_BASE_ALL_ENTRIES, bStamp, &dwSent);
        // Accumulates outside interrupt mode: two calls that send 2 frames each, with no receive
        // job in between, report 2 and then 4. In interrupt mode both report 2.
        oIf.m_oVelEcatDesc.wNumSendCycFrames = (EC_T_WORD)(oIf.m_oVelEcatDesc.wNumSendCycFrames + dwSent);
    }
    if (pParms != EC_NULL) {
        pParms->dwNumFramesSent = oIf.m_oVelEcatDesc.wNumSendCycFrames;
    }
    return dwRes;
}

EC_T_DWORD JobSendAcycFrames(CQuorInterface& oIf, EC_T_USER_JOB_PARMS* pParms)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    // Equal counters mean that no send-all job has refreshed the link status since the last
    // acyclic send, so it is done here. With both at 7 the status is refreshed; after a cyclic
    // send has raised the current one to 8 it is skipped, and 8 is remembered.
    if (oIf.m_oVelEcatDesc.dwPrevRefreshLinkStatusCnt == oIf.m_oVelEcatDesc.dwRefreshLinkStatusCnt) {
        poMaster->RefreshLinkStatus();
    }
    oIf.m_oVelEcatDesc.dwPrevRefreshLinkStatusCnt = oIf.m_oVelEcatDesc.dwRefreshLinkStatusCnt;
    EC_T_DWORD       dwSent = 0;
    const EC_T_DWORD dwRes  = poMaster->SendAcycFrames(&dwSent);
    oIf.m_oVelEcatDesc.wNumSendAcycFrames = (EC_T_WORD)dwSent;
    if (pParms != EC_NULL) {
        pParms->dwNumFramesSent = oIf.m_oVelEcatDesc.wNumSendAcycFrames;
    }
    return dwRes;
}

EC_T_DWORD JobProcessRxFramesByTaskId(CQuorInterface& oIf, EC_T_USER_JOB_PARMS* pParms)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    // Both early returns come before the process-data pointer is requested, so neither has
    // anything to release.
    if (poMaster->m_apPendingCycRxFrames == EC_NULL) {
        return EC_E_FEATURE_DISABLED;
    }
    EC_T_DWORD dwEntry = 0;
    if ((pParms == EC_NULL) ||
        !poMaster->GetCycEntryIdxByTaskId(pParms->ProcessRxFramesByTaskId.dwTaskId, &dwEntry)) {
        return EC_E_INVALIDPARM;
    }
    EC_T_DWORD dwRes = EC_E_NOERROR;
    poMaster->RequestPDBasePointer(EC_FALSE, dwEntry);
    poMaster->ProcessStoredCycFrames(dwEntry);
    EC_T_BOOL bProcessed = poMaster->AreCycFramesProcessed(dwEntry);
    // The links are polled only if the stored frames did not complete the entry. Polling may store
    // further frames, hence the second processing pass and the second check.
    if (!bProcessed) {
        PollDevices(oIf, dwEntry);
        oIf.m_oVelEcatDesc.poEcDevice->HandleLinkPolling(dwEntry);
        if (!oIf.IsAnyLinkUsable()) {
            // A lost link is reported as processed together with the error, so a caller that
            // repeats the job until the flag is set does not wait for frames that cannot arrive.
            dwRes      = EC_E_LINK_DISCONNECTED;
            bProcessed = EC_TRUE;
        } else {
            poMaster->ProcessStoredCycFrames(dwEntry);
            bProcessed = poMaster->AreCycFramesProcessed(dwEntry);
        }
    }
    pParms->ProcessRxFramesByTaskId.bCycFramesProcessed = bProcessed;
    poMaster->ReleasePDBasePointer(EC_FALSE, dwEntry);
    return dwRes;
}

// The output image goes back through the read release and the input image through the write
// release, since a master reads outputs and writes inputs. A provider may leave either callback
// unset.
EC_T_VOID GiveBackProviderImage(CQuorInterface& oIf, EC_T_BOOL bOutput)
{
    EC_T_MEMPROV_DESC oProv;
    oIf.m_oVelEcatDesc.poMaster->GetPDMemProvider(&oProv);
    EC_T_PFMEMREL pfRelease = bOutput ? oProv.pfPDOutDataReadRelease : oProv.pfPDInDataWriteRelease;
    if (pfRelease != EC_NULL) {
        pfRelease(oProv.pvContext, EC_PD_BASE_ALL_ENTRIES);
    }
}

EC_T_VOID ServeProcessDataRequest(CQuorInterface& oIf, EC_T_SET_GET_PROCESS_DATA_DESC* pReq, EC_T_BOOL bWrite)
{
    // Only a started request is claimed. If the caller has withdrawn it first, the exchange fails
    // and neither the descriptor nor the caller's buffer is touched.
    if (!EcWordCompareSwap(&pReq->bRequestStarted, C_bRequestStarted, C_bRequestServing)) {
        return;
    }
    CZentrel*       poMaster  = oIf.m_oVelEcatDesc.poMaster;
    const EC_T_BOOL bProvider = poMaster->m_bRequestPDMemory.load();
    // Writes always go to the output image; ProcessDataRequest has refused writes to inputs before
    // queueing them.
    const EC_T_BOOL bOutput   = bWrite ? EC_TRUE : pReq->bOutputData;
    EC_T_BYTE*      pbyImage  = poMaster->RequestPDBasePointer(bOutput, EC_PD_BASE_SINGLE_USE2);
    if (pbyImage != EC_NULL) {
        if (bWrite) {
            CopyBits(pbyImage, pReq->dwBitOffset, pReq->pbyData, 0, pReq->dwBitLength);
        } else {
            CopyBits(pReq->pbyData, 0, pbyImage, pReq->dwBitOffset, pReq->dwBitLength);
        }
        if (bProvider) {
            GiveBackProviderImage(oIf, bOutput);
        }
    }
    // Has to be the last access to the request: once the waiting caller sees idle, it returns, and
    // its buffer and the descriptor may be reused.
    EcWordStore(&pReq->bRequestStarted, C_bRequestIdle);
}

EC_T_DWORD JobMasterTimer(CQuorInterface& oIf)
{
    CZentrel* poMaster        = oIf.m_oVelEcatDesc.poMaster;
    // The millisecond counter is brought up to date first, so the state machine and timer steps
    // below run with the current time.
    EcWordStoreRelaxed(&poMaster->m_dwMsecCounter, OsQueryMsecCount());
    oIf.McStateMachine();
    oIf.m_oVelEcatDesc.dwOnMasterTimerCnt++;
    const EC_T_DWORD dwRes = poMaster->OnMasterTimer();
    // Requests are served after the timer work, at most one of each kind per call. Their outcome
    // does not enter the job's result, which is that of OnMasterTimer alone.
    ServeProcessDataRequest(oIf, &oIf.m_oVelEcatDesc.oGetProcessDataDesc, EC_FALSE);
    ServeProcessDataRequest(oIf, &oIf.m_oVelEcatDesc.oSetProcessDataDesc, EC_TRUE);
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ* pForce = &oIf.m_oVelEcatDesc.oForceProcessDataDesc;
    // The same claim and finish protocol as in ServeProcessDataRequest, but the data lies in the
    // request itself, so no caller buffer is involved.
    if (EcWordCompareSwap(&pForce->bRequestStarted, C_bRequestStarted, C_bRequestServing)) {
        poMaster->ManageForceData(pForce);
        EcWordStore(&pForce->bRequestStarted, C_bRequestIdle);
    }
    return dwRes;
}

/* in 64 bits, so that a byte-wise offset or length times 8 cannot wrap into the image */
EC_T_DWORD CheckProcessDataRange(CQuorInterface& oIf, EC_T_BOOL bOutputData, EC_T_UINT64 qwBitOffset,
                                 EC_T_UINT64 qwBitLength)
{
    CZentrel*        poMaster = oIf.m_oVelEcatDesc.poMaster;
    EC_T_MEMPROV_DESC oProv;
    poMaster->GetPDMemProvider(&oProv);
    const EC_T_UINT64 qwImageBits = (EC_T_UINT64)(bOutputData ? oProv.dwPDOutDataLength : oProv.dwPDInDataLength) * 8u;
    // For an image of 10 bytes (80 bits), offset 81 is an invalid offset. Offset 80 passes here,
    // but any length above 0 then fails the size check; offset 76 takes 4 bits, and 5 bits are too
    // many.
    if (qwImageBits < qwBitOffset) {
        return EC_E_INVALIDOFFSET;
    }
    if (qwImageBits < qwBitOffset + qwBitLength) {
        return EC_E_INVALIDSIZE;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD WaitForProcessDataRequest(EC_T_BOOL* pbRequestStarted, EC_T_DWORD dwTimeout)
{
    // The timeout bounds only the time until the job claims the request. Once it is claimed, the
    // call can last longer, and it then returns EC_E_NOERROR.
    CEcTimer oTimeout(dwTimeout);
    while (EcWordLoad(pbRequestStarted) != C_bRequestIdle) {
        if (oTimeout.IsElapsed()) {
            /* withdrawn unless the job claimed it already: then it is served, and the caller's buffer is
             * only handed back once the job has left it */
            if (EcWordCompareSwap(pbRequestStarted, C_bRequestStarted, C_bRequestIdle)) {
                return EC_E_TIMEOUT;
            }
            while (EcWordLoad(pbRequestStarted) != C_bRequestIdle) {
                NoOsSleep(1);
            }
            return EC_E_NOERROR;
        }
        NoOsSleep(1);
    }
    return EC_E_NOERROR;
}

/* a read or write request, checked, then queued for the master timer job and waited for */
EC_T_DWORD ProcessDataRequest(CQuorInterface& oIf, EC_T_BOOL bWrite, EC_T_BOOL bOutputData, EC_T_UINT64 qwBitOffset,
                              EC_T_BYTE* pbyData, EC_T_UINT64 qwBitLength, EC_T_DWORD dwTimeout)
{
    // A timeout of 0 is refused because the request is served by another job run, so the caller
    // has to wait for it. For the same reason a call from the only thread that runs the master
    // timer job cannot succeed.
    if ((dwTimeout == 0) || (qwBitLength == 0) || (pbyData == EC_NULL)) {
        return EC_E_INVALIDPARM;
    }
    const EC_T_DWORD dwRes = CheckProcessDataRange(oIf, bOutputData, qwBitOffset, qwBitLength);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    // Checked after the range, so a write to inputs that is also out of range reports the range
    // error.
    if (bWrite && !bOutputData) {
        return EC_E_ACCESSDENIED;
    }
    EC_T_VELECATDESC&               oDesc  = oIf.m_oVelEcatDesc;
    EC_T_SET_GET_PROCESS_DATA_DESC* pReq   = bWrite ? &oDesc.oSetProcessDataDesc : &oDesc.oGetProcessDataDesc;
    EC_T_VOID*                      poLock = bWrite ? oDesc.poSetProcessDataDescLock : oDesc.poGetProcessDataDescLock;
    // Held until the request is finished, since there is one descriptor for reads and one for
    // writes. Time spent waiting for this lock is not part of dwTimeout, which starts in
    // WaitForProcessDataRequest.
    OsLock(poLock);
    pReq->bOutputData = bOutputData;
    pReq->dwBitOffset = (EC_T_DWORD)qwBitOffset;
    pReq->pbyData     = pbyData;
    pReq->dwBitLength = (EC_T_DWORD)qwBitLength;
    // Stored last: from here on the job may claim the request and read the fields filled in above.
    EcWordStore(&pReq->bRequestStarted, C_bRequestStarted);
    const EC_T_DWORD dwWait = WaitForProcessDataRequest(&pReq->bRequestStarted, dwTimeout);
    OsUnlock(poLock);
    return dwWait;
}

/* a force (pbyData: the bits to force) or release request, waited for like a read or write */
EC_T_DWORD QueueForceRequest(CQuorInterface& oIf, EC_T_DWORD dwClientId, EC_T_BOOL bOutput, EC_T_DWORD dwBitOffset,
                             EC_T_WORD wBitLength, const EC_T_BYTE* pbyData, EC_T_BOOL bReleaseAll, EC_T_DWORD dwTimeout)
{
    EC_T_FORCE_RELEASE_PROCESS_DATA_REQ* pReq = &oIf.m_oVelEcatDesc.oForceProcessDataDesc;
    OsLock(oIf.m_oVelEcatDesc.poForceRelProcessDataDescLock);
    pReq->dwClientId  = dwClientId;
    pReq->bOutput     = bOutput;
    // A missing buffer is what marks a release; ForceProcessDataBits refuses a null buffer, so a
    // force cannot turn into one.
    pReq->bRelease    = (pbyData == EC_NULL) ? EC_TRUE : EC_FALSE;
    pReq->bReleaseAll = bReleaseAll;
    pReq->dwBitOffset = dwBitOffset;
    pReq->wBitLength  = wBitLength;
    memset(pReq->abyData, 0, sizeof(pReq->abyData));
    if (pbyData != EC_NULL) {
        // Rounded up to whole bytes: 12 bits copy 2 bytes, and the 64 bits that
        // ForceProcessDataBits allows at most copy 8. The job works on this copy and not on the
        // caller's buffer.
        memcpy(pReq->abyData, pbyData, (wBitLength + 7u) / 8u);
    }
    EcWordStore(&pReq->bRequestStarted, C_bRequestStarted);
    const EC_T_DWORD dwRes = WaitForProcessDataRequest(&pReq->bRequestStarted, dwTimeout);
    OsUnlock(oIf.m_oVelEcatDesc.poForceRelProcessDataDescLock);
    return dwRes;
}

// Only the four plain states are passed on; any other value, such as a state with a further bit
// set, becomes eEcatState_UNKNOWN.
EC_T_STATE DeviceStateToEcatState(EC_T_WORD wDeviceState)
{
    switch (wDeviceState) {
    case eEcatState_INIT:
    case eEcatState_PREOP:
    case eEcatState_SAFEOP:
    case eEcatState_OP:
        return (EC_T_STATE)wDeviceState;
    default:
        return eEcatState_UNKNOWN;
    }
}

// Dispatches without looking at the job gate; ExecJobPrivate decides beforehand whether the job
// may run.
EC_T_DWORD RunUserJob(CQuorInterface& oIf, EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pParms)
{
    CZentrel* poMaster = oIf.m_oVelEcatDesc.poMaster;
    switch (eUserJob) {
    case eUsrJob_ProcessAllRxFrames:
        return JobProcessAllRxFrames(oIf, pParms);
    case eUsrJob_SendAllCycFrames:
    case eUsrJob_StampSendAllCycFrames:
        return JobSendAllCycFrames(oIf, pParms, (eUserJob == eUsrJob_StampSendAllCycFrames) ? EC_TRUE : EC_FALSE);
    // Accepted without doing anything, so that a job task which still calls them gets no error.
    // The McStateMachine step is run by the master timer job.
    case eUsrJob_RunMcSm:
    case eUsrJob_FlushQueuedCmds:
        return EC_E_NOERROR;
    case eUsrJob_MasterTimer:
        return JobMasterTimer(oIf);
    case eUsrJob_SendAcycFrames:
        return JobSendAcycFrames(oIf, pParms);
    case eUsrJob_SendCycFramesByTaskId:
    case eUsrJob_StampSendCycFramesByTaskId: {
        if (pParms == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        // Unlike the send-all job, which returns EC_E_INVALIDSTATE, an unconfigured master counts
        // as success here.
        if (!poMaster->m_bConfigured) {
            return EC_E_NOERROR;
        }
        // A cyclic send by task id is a border between two cycles as well, so a job task that
        // never uses the send-all job also takes up a new controller.
        poMaster->m_pDistributedClks->DcmTakeUp();
        EC_T_DWORD dwSent = 0;
        return poMaster->SendCycFramesByTaskId(pParms->dwTaskIdToSend,
                                               (eUserJob == eUsrJob_StampSendCycFramesByTaskId) ? EC_TRUE : EC_FALSE,
                                               &dwSent);
    }
    // Keeps time and the call counter going, but runs no state machine and serves no process-data
    // requests: with this job alone, such requests run into their timeout.
    case eUsrJob_MasterTimerMinimal:
        EcWordStoreRelaxed(&poMaster->m_dwMsecCounter, OsQueryMsecCount());
        oIf.m_oVelEcatDesc.dwOnMasterTimerCnt++;
        return EC_E_NOERROR;
    case eUsrJob_ProcessRxFramesByTaskId:
        return JobProcessRxFramesByTaskId(oIf, pParms);
    case eUsrJob_ProcessAcycRxFrames: {
        // Needs the store for pending acyclic frames; without it the job is refused before any
        // polling.
        if (poMaster->m_pPendingAcycRxFrames == EC_NULL) {
            return EC_E_FEATURE_DISABLED;
        }
        poMaster->ProcessStoredAcycFrames();
        PollDevices(oIf, EC_PD_BASE_SINGLE_USE1);
        return oIf.m_oVelEcatDesc.poEcDevice->HandleLinkPolling(EC_PD_BASE_SINGLE_USE1);
    }
    case eUsrJob_SwitchEoeFrames: {
        if (pParms == EC_NULL) {
            return EC_E_INVALIDPARM;
        }
        CEcDevice*    poDevice = oIf.m_oVelEcatDesc.poEcDevice;
        CEcEthSwitch* pSwitch  = (poDevice == EC_NULL) ? EC_NULL : poDevice->EthernetSwitch();
        if (pSwitch == EC_NULL) {
            return EC_E_INVALIDSTATE;
        }
        return pSwitch->SwitchFrames(pParms->SwitchEoeFrames.dwMaxPortsToProcess,
                                     &pParms->SwitchEoeFrames.dwNumFramesProcessed);
    }
    default:
        return EC_E_INVALIDPARM;
    }
}

} // namespace

// Any old stop request is cleared first and the gate opened last. In the other order a job could
// pass the gate and take the stale request for a new one, closing the gate again.
EC_T_VOID CQuorInterface::EnableJobs()
{
    EcWordStore(&m_oVelEcatDesc.bReqJobsInactive, (EC_T_BOOL)EC_FALSE);
    EcWordStore(&m_oVelEcatDesc.bJobsActive, (EC_T_BOOL)EC_TRUE);
    if (m_oVelEcatDesc.poMaster != EC_NULL) {
        m_oVelEcatDesc.poMaster->m_bJobsActive = EC_TRUE;
    }
    EcWordStore(&m_bJobGateOpen, (EC_T_BOOL)EC_TRUE);
}

// Returns with the gate closed and no counted job left in the master. It must not be called from
// inside a gated job: that job is in the count itself, and the last loop would never end.
EC_T_VOID CQuorInterface::DisableJobs(EC_T_DWORD dwTimeout)
{
    if (dwTimeout != 0) {
        // Asks the job task to stop by itself: its next call in ExecJobPrivate acknowledges by
        // clearing bJobsActive. If no job is called in time, the loop ends and the gate is closed
        // from here.
        EcWordStore(&m_oVelEcatDesc.bReqJobsInactive, (EC_T_BOOL)EC_TRUE);
        CEcTimer oTimeout(dwTimeout);
        while (EcWordLoad(&m_oVelEcatDesc.bJobsActive) && !oTimeout.IsElapsed()) {
            NoOsSleep(1);
        }
        EcWordStore(&m_oVelEcatDesc.bReqJobsInactive, (EC_T_BOOL)EC_FALSE);
    }
    EcWordStore(&m_bJobGateOpen, (EC_T_BOOL)EC_FALSE);
    EcWordStore(&m_oVelEcatDesc.bJobsActive, (EC_T_BOOL)EC_FALSE);
    /* a job that passed the gate before it closed is still inside the master: the caller is about to
     * rebuild or delete it, so wait until that job has left */
    while (EcWordLoad(&m_dwJobsInside) != 0) {
        NoOsSleep(1);
    }
    if (m_oVelEcatDesc.poMaster != EC_NULL) {
        m_oVelEcatDesc.poMaster->m_bJobsActive = EC_FALSE;
    }
}

// A job refused by the gate returns EC_E_INVALIDSTATE. The call that acknowledges a stop request
// returns the same and does not run its job either.
EC_T_DWORD CQuorInterface::ExecJobPrivate(EC_T_USER_JOB eUserJob, EC_T_USER_JOB_PARMS* pUserJobParms,
                                          EC_T_BOOL bForceJob)
{
    // A forced job passes neither the gate nor the count, so DisableJobs does not wait for it.
    // UsrCtlClkHelper guards its forced jobs with m_bJobsDriven instead.
    if (bForceJob) {
        return RunUserJob(*this, eUserJob, pUserJobParms);
    }
    /* counted before the gate is read: DisableJobs closes the gate, then waits for the count */
    EcWordAdd(&m_dwJobsInside, (EC_T_DWORD)1);
    EC_T_DWORD dwRes = EC_E_INVALIDSTATE;
    if (!EcWordLoad(&m_bJobGateOpen) || !EcWordLoad(&m_oVelEcatDesc.bJobsActive)) {
        /* gate closed */
    } else if (EcWordLoad(&m_oVelEcatDesc.bReqJobsInactive)) {
        /* the acknowledgement: the job side is outside the stack from now on */
        EcWordStore(&m_bJobGateOpen, (EC_T_BOOL)EC_FALSE);
        EcWordStore(&m_oVelEcatDesc.bJobsActive, (EC_T_BOOL)EC_FALSE);
        EcWordStore(&m_oVelEcatDesc.bReqJobsInactive, (EC_T_BOOL)EC_FALSE);
        m_oVelEcatDesc.poMaster->m_bJobsActive = EC_FALSE;
    } else {
        dwRes = RunUserJob(*this, eUserJob, pUserJobParms);
    }
    // Adding -1 as an unsigned value wraps around and so subtracts one. Every path after the
    // increment comes through here; a missed decrement would leave DisableJobs waiting forever.
    EcWordAdd(&m_dwJobsInside, (EC_T_DWORD)-1);
    return dwRes;
}

EC_T_VOID CQuorInterface::UsrCtlClkHelper()
{
    /* one thread drives the jobs: a second caller that waits meanwhile leaves the round to it */
    if (!EcWordCompareSwap(&m_bJobsDriven, (EC_T_BOOL)EC_FALSE, (EC_T_BOOL)EC_TRUE)) {
        return;
    }
    // One round without cyclic frames: receive, run the timer step, then send acyclic frames. The
    // results are dropped, and the jobs run even while the gate is closed.
    ExecJobPrivate(eUsrJob_ProcessAllRxFrames, EC_NULL, EC_TRUE);
    ExecJobPrivate(eUsrJob_MasterTimer, EC_NULL, EC_TRUE);
    ExecJobPrivate(eUsrJob_SendAcycFrames, EC_NULL, EC_TRUE);
    EcWordStore(&m_bJobsDriven, (EC_T_BOOL)EC_FALSE);
}

// Opens the reservation that EndDcmHandOver gives back; a controller is offered between the two
// calls.
EC_T_BOOL CQuorInterface::BeginDcmHandOver()
{
    return m_oVelEcatDesc.poMaster->m_pDistributedClks->m_oDcmHandOver.Reserve();
}

// Without an offer, dwRes is handed back as it came in; with one, the outcome of the hand-over
// replaces it. The reservation is released in both cases, also after a failed hand-over.
EC_T_DWORD CQuorInterface::EndDcmHandOver(EC_T_DWORD dwRes)
{
    CEcDcmHandOver& oHandOver = m_oVelEcatDesc.poMaster->m_pDistributedClks->m_oDcmHandOver;
    if (oHandOver.HasOffered()) {
        dwRes = FinishDcmHandOver();
    }
    oHandOver.Release();
    return dwRes;
}

EC_T_DWORD CQuorInterface::FinishDcmHandOver()
{
    CEcDistributedClocks* pClocks   = m_oVelEcatDesc.poMaster->m_pDistributedClks;
    CEcDcmHandOver&       oHandOver = pClocks->m_oDcmHandOver;
    // Rounded up to whole milliseconds, so that a cycle below 1 ms does not count as 0: 500 us
    // give 1 ms and a wait of 20 ms, 10000 us give 10 ms and a wait of 40 ms.
    const EC_T_DWORD dwCycleMs = (m_oVelEcatDesc.pInitMasterParms->dwBusCycleTimeUsec + 999) / 1000;
    CEcTimer oTakeUp(EC_MAX(C_dwDcmTakeUpCycles * dwCycleMs, C_dwDcmTakeUpMinMs));
    while (!oHandOver.IsTakenUp() && !oTakeUp.IsElapsed()) {
        NoOsSleep(1);
    }
    // Withdrawing succeeds only if the job task has not claimed the offer. This thread then puts
    // the controller in itself, which is allowed only while the jobs are kept out.
    if (oHandOver.Withdraw()) {
        EC_T_BOOL bGateWasOpen = EC_FALSE;
        if (!KeepJobsOut(C_dwDcmKeepOutMs, &bGateWasOpen)) {
            // The jobs could not be kept out in time, so the offer is dropped and the exchange
            // does not take place.
            pClocks->DropDcmOffer();
            return EC_E_TIMEOUT;
        }
        pClocks->PutDcmOffer();
        LetJobsIn(bGateWasOpen);
    }
    /* claimed: the job task takes it up within a few instructions */
    while (!oHandOver.IsTakenUp()) {
        NoOsSleep(1);
    }
    return pClocks->DcmOfferTakenUp();
}

// Holds off both ways into the master: m_bJobsDriven stops the forced rounds of UsrCtlClkHelper,
// the gate stops the other jobs. After EC_TRUE the caller must call LetJobsIn with the value
// stored in pbGateWasOpen; after EC_FALSE it must not, as nothing is held any more.
EC_T_BOOL CQuorInterface::KeepJobsOut(EC_T_DWORD dwTimeout, EC_T_BOOL* pbGateWasOpen)
{
    // One timer covers both waits, so the time spent on getting m_bJobsDriven is missing for the
    // jobs still inside.
    CEcTimer oTimeout(dwTimeout);
    while (!EcWordCompareSwap(&m_bJobsDriven, (EC_T_BOOL)EC_FALSE, (EC_T_BOOL)EC_TRUE)) {
        if (oTimeout.IsElapsed()) {
            return EC_FALSE;
        }
        NoOsSleep(1);
    }
    *pbGateWasOpen = EcWordLoad(&m_bJobGateOpen);
    EcWordStore(&m_bJobGateOpen, (EC_T_BOOL)EC_FALSE);
    /* counted before the gate is read: a job that passed it before it closed is waited for */
    while (EcWordLoad(&m_dwJobsInside) != 0) {
        if (oTimeout.IsElapsed()) {
            LetJobsIn(*pbGateWasOpen);
            return EC_FALSE;
        }
        NoOsSleep(1);
    }
    return EC_TRUE;
}

// Reopens the gate only if it was open before; otherwise jobs that had been disabled would start
// running again.
EC_T_VOID CQuorInterface::LetJobsIn(EC_T_BOOL bGateWasOpen)
{
    if (bGateWasOpen) {
        EcWordStore(&m_bJobGateOpen, (EC_T_BOOL)EC_TRUE);
    }
    EcWordStore(&m_bJobsDriven, (EC_T_BOOL)EC_FALSE);
}

EC_T_DWORD CQuorInterface::GetProcessDataBits(EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd, EC_T_BYTE* pbyDataDst,
                                              EC_T_DWORD dwBitLengthDst, EC_T_DWORD dwTimeout)
{
    return ProcessDataRequest(*this, EC_FALSE, bOutputData, dwBitOffsetPd, pbyDataDst, dwBitLengthDst, dwTimeout);
}

EC_T_DWORD CQuorInterface::SetProcessDataBits(EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd, EC_T_BYTE* pbyDataSrc,
                                              EC_T_DWORD dwBitLengthSrc, EC_T_DWORD dwTimeout)
{
    return ProcessDataRequest(*this, EC_TRUE, bOutputData, dwBitOffsetPd, pbyDataSrc, dwBitLengthSrc, dwTimeout);
}

// Offset and length are in bytes. They are widened before the multiplication: in 32 bits, byte
// offset 0x20000000 times 8 would wrap to bit 0 and pass the range check.
EC_T_DWORD CQuorInterface::GetProcessData(EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData,
                                          EC_T_DWORD dwLength, EC_T_DWORD dwTimeout)
{
    return ProcessDataRequest(*this, EC_FALSE, bOutputData, (EC_T_UINT64)dwOffset * 8u, pbyData,
                              (EC_T_UINT64)dwLength * 8u, dwTimeout);
}

EC_T_DWORD CQuorInterface::SetProcessData(EC_T_BOOL bOutputData, EC_T_DWORD dwOffset, EC_T_BYTE* pbyData,
                                          EC_T_DWORD dwLength, EC_T_DWORD dwTimeout)
{
    return ProcessDataRequest(*this, EC_TRUE, bOutputData, (EC_T_UINT64)dwOffset * 8u, pbyData,
                              (EC_T_UINT64)dwLength * 8u, dwTimeout);
}

EC_T_DWORD CQuorInterface::ForceProcessDataBits(EC_T_DWORD dwClientId, EC_T_BOOL bOutputData, EC_T_DWORD dwBitOffsetPd,
                                                EC_T_WORD wBitLength, EC_T_BYTE* pbyData, EC_T_DWORD dwTimeout)
{
    if ((dwClientId == 0) || (dwTimeout == 0) || (wBitLength == 0) || (pbyData == EC_NULL) ||
        !IsClientRegistered(dwClientId)) {
        return EC_E_INVALIDPARM;
    }
    // Bounds the copy into the request's fixed data field in QueueForceRequest.
    if (wBitLength > 64) {
        return EC_E_INVALIDSIZE;
    }
    const EC_T_DWORD dwRes = CheckProcessDataRange(*this, bOutputData, dwBitOffsetPd, wBitLength);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    return QueueForceRequest(*this, dwClientId, bOutputData, dwBitOffsetPd, wBitLength, pbyData, EC_FALSE, dwTimeout);
}

EC_T_DWORD CQuorInterface::ReleaseProcessDataBits(EC_T_DWORD dwClientId, EC_T_BOOL bOutputData,
                                                  EC_T_DWORD dwBitOffsetPd, EC_T_WORD wBitLength, EC_T_DWORD dwTimeout,
                                                  EC_T_BOOL bReleaseAll)
{
    /* bits are forced and released under a registered client's id */
    if ((dwTimeout == 0) || !IsClientRegistered(dwClientId)) {
        return EC_E_INVALIDPARM;
    }
    // The null buffer marks the release. The bit range is passed on without the checks that a
    // force gets here.
    return QueueForceRequest(*this, dwClientId, bOutputData, dwBitOffsetPd, wBitLength, EC_NULL, bReleaseAll, dwTimeout);
}

EC_T_STATE CQuorInterface::GetMasterState()
{
    return DeviceStateToEcatState(m_oVelEcatDesc.poMaster->m_wCurMasterDeviceState);
}

// Goes by the stored link status and does not query the link, so it is as current as the last
// refresh. A link counts only if sending is enabled on it too. poEcDevice must be set; only the
// redundancy device may be missing.
EC_T_BOOL CQuorInterface::IsAnyLinkUsable() const
{
    const CEcDevice*    poDev = m_oVelEcatDesc.poEcDevice;
    const CEcRedDevice* poRed = m_oVelEcatDesc.poEcRedDevice;
    if ((poDev->GetLinkStatusStored() == eLinkStatus_OK) && poDev->IsSendEnabled()) {
        return EC_TRUE;
    }
    return ((poRed != EC_NULL) && (poRed->GetLinkStatusStored() == eLinkStatus_OK) && poRed->IsSendEnabled())
               ? EC_TRUE
               : EC_FALSE;
}
