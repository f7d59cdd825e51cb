/*
 * The scan-run machine: it takes one request at a time and works it off as
 * a run (snapshot, reset of what the last run found, collection by the
 * register sub-steps, check against the configuration, fixed addresses,
 * border close and alias addressing, presence, object dictionary,
 * notifications), ending every run through the final handling (the
 * request's timer stopped, the result kept, the machine idle again).
 *
 * Walks over the bus slaves and the configured slaves are sliced: each walk
 * of a state handles at most the master's slaves-per-scan-step of each per
 * call and goes on from its cursor at the next call.
 */
#include "EcBusTopology.h"

#include <string.h>

#include "EcBusTopologyScanHelpers.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcNotification.h"
#include "EcRedDevice.h"

namespace {

using namespace EcScan;

// Counted in bytes: the AL status register that QueueAlStatusRead asks for is two bytes wide.
const EC_T_WORD  C_wAlStatusLen       = 2;
const EC_T_DWORD C_dwFirstExtraEEPEntry = ECBT_EEP_IDX_BOOTRCVMBX; /* entries 5 to 10 only to generate a configuration */

// The callers pass m_eReqState, which keeps the kind of run while m_eCurState moves through the
// steps. The other two kinds, ecbtsm_dlstatus_ist and ecbtsm_alstatusrefresh, refresh slaves known
// before, so for them the check against the configuration, the fixed addresses and the mismatch
// reports are left out.
EC_T_BOOL IsFullScan(ECBTSM_T_ESTATES eRun)
{
    return ((eRun == ecbtsm_busscan_automatic) || (eRun == ecbtsm_busscan_manual) || (eRun == ecbtsm_busscan_accepttopo))
               ? EC_TRUE
               : EC_FALSE;
}

// For each sub-machine a current state equal to the requested one means that nothing is
// outstanding. Setting both sides to unknown therefore makes all three look settled at once, which
// is the condition ecbtsm_abort_wait tests and from which the next job can be requested.
EC_T_VOID ResetSubMachines(CEcBusTopology& t)
{
    t.m_eCurSubState = ecbtsms_unknown;
    t.m_eReqSubState = ecbtsms_unknown;
    t.m_eCurEEPState = ecbtsme_unknown;
    t.m_eReqEEPState = ecbtsme_unknown;
    t.m_eCurChkState = ecbtsmchk_unknown;
    t.m_eReqChkState = ecbtsmchk_unknown;
}

/* asks the sub-step machine for a job; the run waits for it in the next state */
EC_T_VOID RequestSubJob(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eJob, ECBTSM_T_ESTATES eWaitState)
{
    t.m_eReqSubState = eJob;
    t.m_eCurState    = eWaitState;
}

/* a walk state: the run goes on to eNext once the walk is through, else it waits for the next call */
EC_T_BOOL GoOnWhenThrough(CEcBusTopology& t, EC_T_BOOL bThrough, ECBTSM_T_ESTATES eNext)
{
    if (bThrough) {
        t.m_eCurState = eNext;
    }
    return bThrough;
}

/* waits for the sub-step machine's job; once it is reached, the machine is reset and the run goes on to eDone */
EC_T_BOOL AwaitSubJob(CEcBusTopology& t, ECBTSM_T_ESTATES eDone)
{
    if (t.m_eCurSubState != t.m_eReqSubState) {
        return EC_FALSE;
    }
    // Both sides have to be cleared together. If just one were, the pair would look like a job
    // still running and ecbtsm_abort_wait would not get past it.
    t.m_eCurSubState = ecbtsms_unknown;
    t.m_eReqSubState = ecbtsms_unknown;
    t.m_eCurState    = eDone;
    return EC_TRUE;
}

EC_T_VOID LogTopologyChanged(CEcBusTopology& t)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Topology changed while scan in %s\n",
              CEcBusTopology::ESTATESText(t.m_eCurState));
}

EC_T_VOID LogSubResult(CEcBusTopology& t)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Sub state machine returns 0x%04X in %s\n",
              (unsigned)t.m_dwSubResult, CEcBusTopology::ESTATESText(t.m_eCurState));
}

/* a sub-step or the check timed out, or the bus did not answer: the run winds down with that result */
EC_T_VOID AbortWith(CEcBusTopology& t, EC_T_DWORD dwResult)
{
    // The timer is stopped before the result is set, because the elapsed check at the end of the
    // loop pass would otherwise replace dwResult with EC_E_TIMEOUT.
    if (t.m_pCurRequest != EC_NULL) {
        t.m_pCurRequest->oTimeout.Stop();
    }
    t.m_dwBTResult = dwResult;
    // From ecbtsm_abort_wait the run goes to its requested state, where just EC_E_BUSY is turned
    // into EC_E_NOERROR, so dwResult is what the request's holder finds in the end.
    t.m_eCurState  = ecbtsm_abort_wait;
}

/* a run that ends outside its final state: its holder gets the result it has, never a busy that stays */
EC_T_VOID ParkRun(CEcBusTopology& t)
{
    // A result already decided, such as EC_E_LINK_DISCONNECTED, is kept; just the busy of a run
    // without a verdict becomes EC_E_NOERROR.
    if (t.m_dwBTResult == EC_E_BUSY) {
        t.m_dwBTResult = EC_E_NOERROR;
    }
    // With current and requested state equal the machine counts as free. The next call of
    // BTStateMachine finds m_pCurRequest still set, stops its timer and lets go of it; a waiting
    // request is taken at the call after that.
    t.m_eCurState = ecbtsm_stuck;
    t.m_eReqState = ecbtsm_stuck;
}

/* the common tail of the done states that evaluate a sub-step; TRUE on success (the caller goes on),
 * else the next state is set and *pbContinue says whether the loop goes on */
EC_T_BOOL EvaluateSubResult(CEcBusTopology& t, EC_T_BOOL* pbContinue)
{
    *pbContinue = EC_TRUE;
    if (t.AbortState()) {
        t.m_eCurState = ecbtsm_abort_wait;
        *pbContinue   = EC_FALSE;
        return EC_FALSE;
    }
    if (t.TopologyChangedWhileScan()) {
        LogTopologyChanged(t);
        t.m_eCurState = ecbtsm_restart;
        return EC_FALSE;
    }
    LogSubResult(t);
    switch (t.m_dwSubResult) {
    case EC_E_NOERROR:
        if (!IsFullScan(t.m_eReqState)) {
            ParkRun(t);
            *pbContinue = EC_FALSE;
            return EC_FALSE;
        }
        return EC_TRUE;
    case EC_E_TIMEOUT:
        AbortWith(t, EC_E_TIMEOUT);
        return EC_FALSE;
    case EC_E_BUSCONFIG_TOPOCHANGE:
        t.m_eCurState = ecbtsm_restart;
        return EC_FALSE;
    // An unexpected result leaves the sub-machines in a condition this code does not know, so they
    // are put back to unknown before the run begins again from ecbtsm_restart.
    default:
        ResetSubMachines(t);
        t.m_eCurState = ecbtsm_restart;
        return EC_FALSE;
    }
}

// Called from StateRestart, so a run that begins again compares with the bus as it is then and not
// as it was at the first try. A missing device or master gives FALSE and zero counts instead of a
// null access.
EC_T_VOID TakeStartSnapshot(CEcBusTopology& t)
{
    CEcDevice*    pDevice    = t.m_poEthDevice;
    CEcRedDevice* pRedDevice = (pDevice == EC_NULL) ? EC_NULL : pDevice->GetRedDevice();
    // One usable link, on the main or on the redundancy adapter, is enough for the run to scan.
    t.m_bLinkConnectedAtStart       = (LinkUsable(pDevice) || LinkUsable(pRedDevice)) ? EC_TRUE : EC_FALSE;
    t.m_bIsSendEnabledOnMainAtStart = (pDevice != EC_NULL) && pDevice->IsSendEnabledOnMain();
    t.m_bIsSendEnabledOnRedAtStart  = (pDevice != EC_NULL) && pDevice->IsSendEnabledOnRed();
    t.m_bLineBreakAtStart           = (t.m_pMaster != EC_NULL) && t.m_pMaster->m_bRedLineBreak;
    t.m_wSlavesCntOnMainAtStart     = (t.m_pMaster == EC_NULL) ? 0 : t.m_pMaster->m_wRedNumSlavesOnMain;
    t.m_wSlavesCntOnRedAtStart      = (t.m_pMaster == EC_NULL) ? 0 : t.m_pMaster->m_wRedNumSlavesOnRed;
}

// Entered at the start of a run and again at each restart within it. It clears what the last pass
// reported, decides whether the known slaves must go, and sets the cursors for StateStartWait.
// m_dwBTResult is not put back to busy here; that is done in ecbtsm_start, once per request.
EC_T_VOID StateRestart(CEcBusTopology& t, EC_T_BOOL* pbContinue)
{
    if (t.AbortState()) {
        t.m_eCurState = ecbtsm_abort_wait;
        *pbContinue   = EC_FALSE;
        return;
    }
    /* what a run reports is looked at again in every run: a repaired bus must not keep its old error */
    t.m_bBusMismatchNotified          = EC_FALSE;
    t.m_bJunctionRedLineBreakNotified = EC_FALSE;
    t.ReleaseTmpFixedAddress();
    switch (t.m_eReqState) {
    case ecbtsm_busscan_accepttopo:
        t.SetTopologyChanged();
        [[fallthrough]];
    case ecbtsm_busscan_automatic:
    case ecbtsm_busscan_manual: {
        t.m_bMaxBusSlaveExceeded = EC_FALSE;
        t.m_bLineCrossedNotified = EC_FALSE;
        // Without a configuration nothing ties the old slaves to anything, so they are dropped and
        // found anew. With 3 slaves known, this pass sets the purge flag, StateStartWait removes
        // the 3, StateStartDone clears the flag and restarts; the second pass finds an empty list,
        // leaves the flag alone and goes on to the collection.
        if (!HasConfiguration(t) && (t.m_pBusSlaveRoot != EC_NULL)) {
            t.m_bPurgeBusSlavesAndNotify = EC_TRUE;
        }
        t.m_pMaster->SDOClearSlaves(t.m_dwBusSlaves);
        // The extra entries are wanted when there is no configuration yet or when one is to be
        // generated on request. The loop also writes FALSE, so entries switched on for an earlier
        // scan do not stay on.
        EC_T_BOOL bGenerate = (!HasConfiguration(t) || t.m_bNextBusScanGenEni) ? EC_TRUE : EC_FALSE;
        for (EC_T_DWORD dwIdx = C_dwFirstExtraEEPEntry; dwIdx < ECBT_EEP_NUM_ENTRIES; dwIdx++) {
            t.m_abReadEEPROMEntry[dwIdx] = bGenerate;
        }
        t.m_bNextBusScanGenEni = EC_FALSE;
        break;
    }
    case ecbtsm_dlstatus_ist:
    case ecbtsm_alstatusrefresh:
        break;
    // A kind of run not handled above has no steps here, so it is parked instead of being carried
    // through the states.
    default:
        ParkRun(t);
        *pbContinue = EC_FALSE;
        return;
    }
    TakeStartSnapshot(t);
    // Even if the link is back by now, the slaves known before the loss are taken as gone. With a
    // configuration their absence is notified first and the real scan follows, because
    // StateNotifyApplicationDone restarts the run when the link is up.
    if (t.m_bLinkWasDisconnected) {
        t.m_bLinkWasDisconnected = EC_FALSE;
        if (t.m_pBusSlaveRoot != EC_NULL) {
            t.m_bPurgeBusSlavesAndNotify = EC_TRUE;
        }
    }
    if (!t.m_bLinkConnectedAtStart) {
        if (t.m_pBusSlaveRoot != EC_NULL) {
            t.m_bPurgeBusSlavesAndNotify = EC_TRUE;
        }
        EC_T_HOTCONNECT_GROUP* pGroup0 = t.m_pMaster->m_oHotConnect.GetGroup(0);
        // A missing link is an error of the run just when group 0 has members. Otherwise the
        // result stays busy and ends as EC_E_NOERROR, since no slave of that group is missed.
        if ((pGroup0 != EC_NULL) && (pGroup0->dwGrpMembers != 0)) {
            t.m_dwBTResult = EC_E_LINK_DISCONNECTED;
        }
    }
    t.m_pBusSlaveCur     = t.m_pBusSlaveRoot;
    t.m_dwCfgSlaveIdxCur = 0;
    t.m_eCurState        = ecbtsm_start_wait;
}

// Clears what the last run left on both lists, in slices. It returns TRUE when both walks are
// through; a walk that is through has its cursor at the end and does nothing more while the other
// one catches up.
EC_T_BOOL StateStartWait(CEcBusTopology& t)
{
    EC_T_DWORD dwBudget = SliceSize(t);
    if (t.m_bPurgeBusSlavesAndNotify) {
        // Removal takes the head of the list each time until the slice is used up. With a slice of
        // 4 and 10 slaves, three calls remove 4, 4 and 2.
        while ((t.m_pBusSlaveRoot != EC_NULL) && (dwBudget-- != 0)) {
            t.RemoveBusSlave(t.m_pBusSlaveRoot);
        }
        t.m_pBusSlaveCur = t.m_pBusSlaveRoot;
    } else {
        while ((t.m_pBusSlaveCur != EC_NULL) && (dwBudget != 0)) {
            CEcBusSlave* pBusSlave = t.m_pBusSlaveCur;
            // The successor is fetched before the slave may be removed, since pBusSlave must not
            // be touched after RemoveBusSlave.
            t.m_pBusSlaveCur       = pBusSlave->m_pNext;
            /* a slave of a run that never reported it is found anew */
            if (pBusSlave->m_wFlagField & EC_BSFLAG_NEW) {
                t.RemoveBusSlave(pBusSlave);
                continue;
            }
            // A slave that is kept counts as unanswered until this run hears from it, so the
            // answer of the last run cannot pass for a new one.
            EcWordStoreRelaxed(&pBusSlave->m_dwScanStatus, (EC_T_DWORD)EC_BS_SCANSTATUS_UNANSWERED);
            // Runs that just read the DL or AL status keep the receive times of the slaves.
            if (IsFullScan(t.m_eReqState)) {
                pBusSlave->ResetRecvTimes();
            }
            dwBudget--;
        }
    }
    EC_T_BOOL bPurge   = t.m_bPurgeBusSlavesAndNotify;
    // A purge settles the presence at once as absent. Otherwise the old presence is just declared
    // not valid: the collection may confirm it, and StateRefreshPresenceWait sets to absent what
    // is still unconfirmed by then.
    EC_T_BOOL bCfgDone = WalkCfgSlaves(t, [bPurge](CEcSlave* pCfgSlave) {
        if (bPurge) {
            pCfgSlave->SetSlavePresence(EC_FALSE);
        } else {
            pCfgSlave->m_bIsPresenceValid = EC_FALSE;
        }
    });
    return ((t.m_pBusSlaveCur == EC_NULL) && bCfgDone) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID StateStartDone(CEcBusTopology& t, EC_T_BOOL* pbContinue)
{
    // Cleared here because a run without a link, or one that purges, skips the collection and
    // would otherwise carry the mark of an earlier one into StateRefreshPresenceWait.
    t.m_bCollectionCutShort = EC_FALSE;
    if (t.AbortState()) {
        t.m_eCurState = ecbtsm_abort_wait;
        *pbContinue   = EC_FALSE;
    } else if (t.m_bPurgeBusSlavesAndNotify) {
        /* taken as gone, not scanned: a silence or a pulled cable met while a change was being dealt with finds
         * the bus still known from that change's scan */
        t.m_bTopologyKnown  = EC_FALSE;
        // With no slave left on the bus, ecbtsm_storeinfo takes this zero as the first index for
        // absent slaves, so they are stored from index 0 on.
        t.m_dwSlavesAtStart = 0;
        // With a configuration the purge flag stays set on purpose: the run passes presence,
        // object dictionary and notifications once with the slaves gone, and
        // StateNotifyApplicationDone clears the flag. Without one there is no configured slave to
        // report, so the flag is cleared here and the scan can start right away.
        if (HasConfiguration(t)) {
            t.m_eCurState = ecbtsm_refresh_slaves_presence;
        } else {
            t.m_bPurgeBusSlavesAndNotify = EC_FALSE;
            t.m_eCurState                = ecbtsm_restart;
        }
    } else {
        // Without a link there is nothing to collect. The configured slaves have lost their valid
        // presence in StateStartWait and become absent in the next step.
        t.m_eCurState = t.m_bLinkConnectedAtStart ? ecbtsm_collectinfo : ecbtsm_refresh_slaves_presence;
    }
}

// Picks the way on from the collection's result and the kind of run. The topology tests come
// before the result is evaluated, and their order tells the kinds apart: an AL-status run ends, a
// full scan restarts, and a DL-status run goes on.
EC_T_VOID StateCollectInfoDone(CEcBusTopology& t, EC_T_BOOL* pbContinue)
{
    ECBTSM_T_ESTATES eRun = t.m_eReqState;
    if (t.AbortState()) {
        t.m_eCurState = ecbtsm_abort_wait;
        *pbContinue   = EC_FALSE;
        return;
    }
    if ((eRun == ecbtsm_alstatusrefresh) &&
        (t.TopologyChangedWhileScan() || (t.m_dwSubResult == EC_E_BUSCONFIG_TOPOCHANGE))) {
        /* the states are read again by the run for the topology change, which waits for this one to end: run
         * again instead, it would meet the changed bus each time, and hold off that run (a group plugged in
         * would join only at this run's time-out) */
        LogTopologyChanged(t);
        t.SetTopologyChanged();
        AbortWith(t, EC_E_BUSCONFIG_TOPOCHANGE);
        return;
    }
    // A DL-status run is left out because finding changed links is its purpose: it goes on to
    // ecbtsm_checkdlstatusint, where the ports are looked at slave by slave.
    if ((eRun != ecbtsm_dlstatus_ist) && t.TopologyChangedWhileScan()) {
        LogTopologyChanged(t);
        t.m_eCurState = ecbtsm_restart;
        return;
    }
    LogSubResult(t);
    EC_T_DWORD dwSubResult = t.m_dwSubResult;
    if ((dwSubResult == EC_E_BUSCONFIG_TOPOCHANGE) && (eRun == ecbtsm_busscan_manual)) {
        /* a manual topology change takes the bus as it is */
        dwSubResult = EC_E_NOERROR;
    }
    switch (dwSubResult) {
    case EC_E_NOERROR:
        if (eRun == ecbtsm_dlstatus_ist) {
            t.m_eCurState = ecbtsm_checkdlstatusint;
        } else if (IsFullScan(eRun) && HasConfiguration(t)) {
            // Checking and the steps behind it need something to compare with, so a full scan
            // without a configuration goes straight to the presence step.
            t.m_eCurState = ecbtsm_checktopo;
        } else {
            t.m_eCurState = ecbtsm_refresh_slaves_presence;
        }
        break;
    case EC_E_TIMEOUT:
    case EC_E_FRAME_LOST:
        AbortWith(t, dwSubResult);
        break;
    // Ends through ecbtsm_error, which shares the final handling and leaves EC_E_NOMEMORY as the
    // result. A restart would meet the same shortage again.
    case EC_E_NOMEMORY:
        t.m_dwBTResult = EC_E_NOMEMORY;
        t.m_eCurState  = ecbtsm_error;
        break;
    case EC_E_LINK_DISCONNECTED:
        // Known slaves have to be removed and reported as gone, so the run begins again with the
        // purge flag set. With an empty list there is nothing to remove, and the run goes on to
        // the notifications.
        if (t.m_pBusSlaveRoot != EC_NULL) {
            if (!IsFullScan(eRun)) {
                t.SetTopologyChanged();
            }
            t.m_bPurgeBusSlavesAndNotify = EC_TRUE;
            t.m_eCurState                = ecbtsm_restart;
        } else {
            t.m_eCurState = ecbtsm_notify_application;
        }
        break;
    case EC_E_BUSCONFIG_TOPOCHANGE:
        // The change is raised for a scan to follow, but this run still goes through the slaves it
        // has, so that their port changes are detected and backed up.
        if (eRun == ecbtsm_dlstatus_ist) {
            t.SetTopologyChanged();
            t.m_eCurState = ecbtsm_checkdlstatusint;
        } else {
            t.m_eCurState = ecbtsm_restart;
        }
        break;
    default:
        ResetSubMachines(t);
        t.m_eCurState = ecbtsm_restart;
        break;
    }
}

EC_T_VOID StateCheckTopoDone(CEcBusTopology& t, EC_T_BOOL* pbContinue)
{
    if (t.AbortState()) {
        t.m_eCurState = ecbtsm_abort_wait;
        *pbContinue   = EC_FALSE;
        return;
    }
    if (t.TopologyChangedWhileScan()) {
        LogTopologyChanged(t);
        t.m_eCurState = ecbtsm_restart;
        return;
    }
    if (t.m_oLogParms.dwLogLevel > EC_LOG_LEVEL_INFO) {
        t.PrintTopologyTest(t.m_pBusSlaveRoot);
    }
    // A mismatch or a crossed line does not stop the run: the slaves that were found still get
    // their addresses. The final result is picked in StateNotifyApplicationDone.
    switch (t.m_dwChkResult) {
    case EC_E_NOERROR:
    case EC_E_BUSCONFIG_MISMATCH:
    case EC_E_LINE_CROSSED:
        if (IsFullScan(t.m_eReqState)) {
            t.m_eCurState = ecbtsm_writefixaddr;
        } else {
            ParkRun(t);
            *pbContinue = EC_FALSE;
        }
        break;
    case EC_E_TIMEOUT:
        AbortWith(t, EC_E_TIMEOUT);
        break;
    case EC_E_BUSCONFIG_TOPOCHANGE:
        t.m_eCurState = ecbtsm_restart;
        break;
    default:
        ResetSubMachines(t);
        t.m_eCurState = ecbtsm_restart;
        break;
    }
}

// Three conditions must hold together: no mismatch notified since the last restart, at least two
// groups, and the border-close bit set in the mode. The mode is tested as a bit mask, so other
// bits set beside it do not matter.
EC_T_BOOL BorderCloseWanted(const CEcBusTopology& t)
{
    const CEcHotConnect& oHC = t.m_pMaster->m_oHotConnect;
    return (!t.m_bBusMismatchNotified && (oHC.m_dwHotConGroupListLen > 1) &&
            (((EC_T_DWORD)oHC.m_oHCMode & (EC_T_DWORD)echm_borderclose) != 0))
               ? EC_TRUE
               : EC_FALSE;
}

// Settles the presence once the collection and the checks are behind. Presence must be final for
// the configured slaves before ecbtsm_refresh_slaves_presence_done recalculates the working
// counters from it.
EC_T_BOOL StateRefreshPresenceWait(CEcBusTopology& t)
{
    EC_T_BOOL bBusDone = WalkBusSlaves(t, [&t](CEcBusSlave* pBusSlave) {
        // No later step of the run decides on the slave any more, so one still undecided here
        // counts as good.
        if (pBusSlave->m_dwScanStatus == EC_BS_SCANSTATUS_UNDECIDED) {
            EcWordStoreRelaxed(&pBusSlave->m_dwScanStatus, (EC_T_DWORD)EC_E_NOERROR);
        }
        // Slaves without a configured partner, or whose partner does not use distributed clocks,
        // are not counted. The count grows in m_dwBusSlavesDCCur over several calls and is copied
        // to m_dwBusSlavesDC at the end, so a reader does not see half a count.
        if ((pBusSlave->m_wFlagField & EC_BSFLAG_DC_UNIT) && (pBusSlave->m_pCfgSlave != EC_NULL) &&
            pBusSlave->m_pCfgSlave->UsesDc()) {
            t.m_dwBusSlavesDCCur++;
        }
    });
    /* a DL-status read cut short by a topology change did not reach every slave: those it missed are not gone on
     * that account (the full scan the change starts decides), and a group still running must not be taken out */
    const EC_T_BOOL bKeepUnread = ((t.m_eReqState == ecbtsm_dlstatus_ist) && t.m_bCollectionCutShort) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bCfgDone = WalkCfgSlaves(t, [&t, bKeepUnread](CEcSlave* pCfgSlave) {
        if (!pCfgSlave->m_bIsPresenceValid && !bKeepUnread) {
            pCfgSlave->SetSlavePresence(EC_FALSE);
        }
        t.m_pMaster->m_oHotConnect.RefreshCfgSlavePresence(pCfgSlave);
    });
    return (bBusDone && bCfgDone) ? EC_TRUE : EC_FALSE;
}

// Present slaves are stored at their own bus index, absent ones behind the slaves counted at
// start. With m_dwSlavesAtStart at 3, the first two absent slaves get the indices 3 and 4. The
// running index is a member because the walk may stretch over several calls.
EC_T_BOOL StateStoreInfoWait(CEcBusTopology& t)
{
    EC_T_BOOL bBusDone = WalkBusSlaves(t, [&t](CEcBusSlave* pBusSlave) {
        t.StorePresentSlave(pBusSlave, pBusSlave->m_dwBusIndex);
    });
    EC_T_BOOL bCfgDone = WalkCfgSlaves(t, [&t](CEcSlave* pCfgSlave) {
        if (pCfgSlave->m_pBusSlave == EC_NULL) {
            t.StoreAbsentSlave(pCfgSlave, t.m_dwAbsentIdxCur++);
        }
    });
    return (bBusDone && bCfgDone) ? EC_TRUE : EC_FALSE;
}

/* the configured slave belongs to a hot-connect group that is active */
EC_T_BOOL InActiveGroup(const CEcBusTopology& t, const CEcSlave* pCfgSlave)
{
    const EC_T_HOTCONNECT_GROUP* pGroup = t.m_pMaster->m_oHotConnect.GetGroup(pCfgSlave->m_dwHCGroupId);
    return ((pGroup != EC_NULL) && pGroup->bGroupActive) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL StateNotifyApplicationWait(CEcBusTopology& t)
{
    ECBTSM_T_ESTATES eRun     = t.m_eReqState;
    EC_T_BOOL        bFull    = IsFullScan(eRun);
    EC_T_BOOL        bCfgDone = WalkCfgSlaves(t, [&t, bFull](CEcSlave* pCfgSlave) {
        pCfgSlave->NotifyPresence();
        // An absent slave is a mismatch just after a full scan, when its absence is not to be
        // ignored and its group is active. An optional group that is not plugged in thus raises no
        // error.
        if (bFull && (pCfgSlave->m_ePresenceOnBus != ePRESENT) && !pCfgSlave->m_bIgnoreAbsence &&
            InActiveGroup(t, pCfgSlave)) {
            t.NotifyBusMismatch(EC_NULL, pCfgSlave);
        }
    });
    EC_T_BOOL bVerify  = (HasConfiguration(t) && t.m_bTopologyVerificationEnabled) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bBusDone = WalkBusSlaves(t, [&t, eRun, bFull, bVerify](CEcBusSlave* pBusSlave) {
        // The slave is reported from here on and loses its mark as new. If a run ends before this
        // point the mark stays, and StateStartWait of the next run removes the slave so that it is
        // found and reported afresh.
        pBusSlave->ChangeFlagField(0, EC_BSFLAG_NEW);
        t.NotifyJunctionRedChange(pBusSlave);
        if (bFull) {
            t.NotifyLineCrossed(pBusSlave);
            // Leaves the handling of this one slave, not the walk. Without verification line
            // crossings are still notified, but slaves in excess or at an unexpected place are
            // not.
            if (!bVerify) {
                return;
            }
            if (pBusSlave->m_pCfgSlave == EC_NULL) {
                t.m_dwBusSlavesUnexpectedCur++;
                t.NotifyBusMismatch(pBusSlave, EC_NULL);
            } else {
                t.NotifyUnexpectedLocation(pBusSlave);
            }
        } else if (eRun == ecbtsm_dlstatus_ist) {
            t.NotifyPdiWatchdog(pBusSlave);
        }
    });
    return (bBusDone && bCfgDone) ? EC_TRUE : EC_FALSE;
}

/* the cable-redundancy line crossing that the master itself detected, once */
EC_T_VOID NotifyRedLineCrossed(CEcBusTopology& t)
{
    // This crossing belongs to no single slave, so the notification carries zeroed properties with
    // the name "Unknown" and no port.
    EC_T_SLAVE_PROP oProp;
    memset(&oProp, 0, sizeof(oProp));
    EcSlavePropSet(&oProp, 0, 1, "Unknown");
    t.SendLineCrossed(oProp, EC_BS_NO_PORT);
}

// Publishes the count of unexpected slaves, then either begins the real scan after a purge or
// settles the result. Moving to m_eReqState leads into the final handling within the same call.
EC_T_VOID StateNotifyApplicationDone(CEcBusTopology& t)
{
    CZentrel& oMaster         = *t.m_pMaster;
    t.m_dwBusSlavesUnexpected = t.m_dwBusSlavesUnexpectedCur;
    // Stands before the choice of the result because that choice reads m_bLineCrossedNotified.
    if ((t.m_poEthDevice != EC_NULL) && t.m_poEthDevice->IsRedConfigured() && !t.m_bLineCrossedNotified &&
        oMaster.m_bRedLineCrossed) {
        NotifyRedLineCrossed(t);
    }
    if (t.m_bPurgeBusSlavesAndNotify) {
        t.m_bPurgeBusSlavesAndNotify = EC_FALSE;
        // The loss of the old slaves has been notified by now. With a link the run starts over to
        // scan the bus; without one it ends here, keeping the result StateRestart gave it.
        if (t.m_bLinkConnectedAtStart) {
            t.m_eCurState = ecbtsm_restart;
            return;
        }
    } else if (t.m_dwBTResult == EC_E_BUSY) {
        const EC_T_INTFEATUREFIELD_DESC& oFeatures = oMaster.m_FeatureField;
        if (t.m_bBusMismatchNotified) {
            t.m_dwBTResult = EC_E_BUSCONFIG_MISMATCH;
        }
        if (t.m_bLineCrossedNotified && oFeatures.bErrorOnLineCrossed) {
            t.m_dwBTResult = EC_E_LINE_CROSSED;
        }
        if (oMaster.m_bRedLineBreak && oFeatures.bErrorOnLineBreak) {
            t.m_dwBTResult = EC_E_REDLINEBREAK;
        }
        if (t.m_bJunctionRedLineBreakNotified && oFeatures.bErrorOnLineBreak) {
            t.m_dwBTResult = EC_E_JUNCTION_RED_LINE_BREAK;
        }
        if (t.m_bMaxBusSlaveExceeded) {
            t.m_dwBTResult = EC_E_MAX_BUS_SLAVES_EXCEEDED;
        }
    }
    t.m_eCurState = t.m_eReqState;
}

// Looks for changed ports in slices and leaves the finding in m_dwBTResult, which
// ecbtsm_checkdlstatusint_done evaluates once the walk is through.
EC_T_BOOL StateCheckDlStatusIntWait(CEcBusTopology& t)
{
    return WalkBusSlaves(t, [&t](CEcBusSlave* pBusSlave) {
        const EC_T_INTFEATUREFIELD_DESC& oFeatures = t.m_pMaster->m_FeatureField;
        EC_T_BOOL bOnlyFastHcPorts = EC_FALSE;
        if (pBusSlave->DetectNewPortConnection(&bOnlyFastHcPorts)) {
            EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "DetectNewPortConnection() AutoInc 0x%04X new connection detected\n",
                      (unsigned)pBusSlave->GetAutoIncAddr());
            // The delay gives a new connection time to settle before a scan. It is left out when
            // just fast hot-connect ports are concerned, when automatic mode is off or when the
            // delay is 0; the change is then raised at the end of this walk.
            if (oFeatures.bTopologyChangeAutoMode && (oFeatures.dwTopologyChangeDelay != 0) && !bOnlyFastHcPorts) {
                EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "Start %d ms Topology change delay\n",
                          (EC_T_INT)oFeatures.dwTopologyChangeDelay);
                t.m_oTopologyChangeDelayTimer.Start(oFeatures.dwTopologyChangeDelay, &t.m_pMaster->m_dwMsecCounter);
            }
            t.m_dwBTResult = EC_E_DLSTATUS_IRQ_TOPOCHANGED;
        }
        // While the delay runs, other port changes do not raise a change of their own; the one due
        // when the delay elapses covers them.
        if (pBusSlave->DetectPortChanges() && !t.m_oTopologyChangeDelayTimer.IsStarted()) {
            t.m_dwBTResult = EC_E_DLSTATUS_IRQ_TOPOCHANGED;
        }
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BackupPortInfos() AutoInc 0x%04X DlStatus 0x%04X\n",
                  (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)pBusSlave->m_wDlStatus);
        // The backup comes after both detections, so that they work against the port infos kept
        // from before this slave's turn.
        pBusSlave->BackupPortInfos();
    });
}

// A broadcast read is answered by each slave on the bus, so its working counter tells how many
// there are and one command serves for the whole bus.
EC_T_VOID QueueAlStatusRead(CEcBusTopology& t)
{
    t.m_pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_SB_ALSTATUS, EC_CMD_TYPE_BRD, 0, C_wAdoAlStatus, C_wAlStatusLen,
                                     EC_NULL);
}

/* the end of every call: keeps the master's AL-status count fresh while frames go out without cyclic jobs, and
 * sends the frame at once while the redundancy port is being closed or opened */
EC_T_VOID EndOfCall(CEcBusTopology& t, EC_T_DWORD dwPendingAtEntry)
{
    CZentrel& oMaster = *t.m_pMaster;
    // The read is queued just when this call changed the number of pending commands, and not while
    // the receive times are latched. With jobs active and the master state known, the extra read
    // is not needed.
    if ((t.m_dwEcatCmdPending != dwPendingAtEntry) && (t.m_eCurSubState != ecbtsms_latchrecvtimes) &&
        (!oMaster.m_bJobsActive || (oMaster.m_wCurMasterDeviceState == C_wDevStateUnknown))) {
        QueueAlStatusRead(t);
    }
    if ((t.m_eCurSubState == ecbtsms_redcloseport_wait) || (t.m_eCurSubState == ecbtsms_redopenport_wait)) {
        oMaster.EcatFlushCurrPendingSlaveFrameStamp(EC_NULL, EC_NULL, EC_NULL, 0, 0, 0, C_wSilentRetry, EC_FALSE);
    }
}

} // namespace

// One call carries the run through as many states as it can and returns when a state has to wait
// for frames or has used up its slice. Current and requested state being equal means that no run
// is under way, and just then a waiting request is looked at.
EC_T_VOID CEcBusTopology::BTStateMachine()
{
    if (m_pMaster == EC_NULL) {
        return;
    }
    EC_T_DWORD dwPendingAtEntry = m_dwEcatCmdPending;
    if (m_eCurState == m_eReqState) {
        // Such a request belongs to a run that was parked. It is closed first and the call ends,
        // so a new request starts at the next call at the earliest.
        if (m_pCurRequest != EC_NULL) {
            m_pCurRequest->oTimeout.Stop();
            m_pCurRequest = EC_NULL;
            EndOfCall(*this, dwPendingAtEntry);
            return;
        }
        if (m_pRequest == EC_NULL) {
            EndOfCall(*this, dwPendingAtEntry);
            return;
        }
        if (m_pRequest->bCancelRequest) {
            /* cancelled before it started: its holder's wait ends with the cancel, and the slot of waiting
             * requests is free again for the next request */
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Cancel request %s in %s\n",
                      ESTATESText(m_pRequest->eState), ESTATESText(m_eCurState));
            m_pRequest->oTimeout.Stop();
            m_pRequest   = EC_NULL;
            m_dwBTResult = EC_E_CANCEL;
            EndOfCall(*this, dwPendingAtEntry);
            return;
        }
        // Moving the request out of m_pRequest frees the waiting slot while this run is at work.
        // m_eReqState now differs from ecbtsm_start, which marks the run as under way.
        m_pCurRequest = m_pRequest;
        m_pRequest    = EC_NULL;
        m_eCurState   = ecbtsm_start;
        m_eReqState   = m_pCurRequest->eState;
    }

    EC_T_BOOL bContinue = EC_TRUE;
    while (bContinue) {
        // A run whose request has been taken away has nobody left to report to. Both states are
        // set to stuck, so the next call finds them equal and can take another request.
        if ((m_pCurRequest == EC_NULL) && (m_eCurState != m_eReqState) && (m_eCurState != ecbtsm_idle)) {
            m_eCurState = ecbtsm_stuck;
            m_eReqState = ecbtsm_stuck;
            break;
        }
        // The sub-machines are stepped before the state is looked at, in each pass. A job
        // requested in one pass thus begins in the next pass of the same call, and one that has
        // finished is seen by its wait state at once.
        BTSubStateMachine();
        BTEEPStateMachine();
        ECBTSM_T_ESTATES eOldState = m_eCurState;
        switch (m_eCurState) {
        // Passed once per request; restarts go to ecbtsm_restart and keep the result and the
        // pending count.
        case ecbtsm_start:
            m_dwBTResult       = EC_E_BUSY;
            m_dwEcatCmdPending = 0;
            m_eCurState        = ecbtsm_restart;
            break;

        case ecbtsm_restart:
            StateRestart(*this, &bContinue);
            break;

        case ecbtsm_start_wait:
            bContinue = GoOnWhenThrough(*this, StateStartWait(*this), ecbtsm_start_done);
            break;

        case ecbtsm_start_done:
            StateStartDone(*this, &bContinue);
            break;

        case ecbtsm_collectinfo:
            RequestSubJob(*this,
                          IsFullScan(m_eReqState)               ? ecbtsms_collectbusscan
                          : (m_eReqState == ecbtsm_dlstatus_ist) ? ecbtsms_collectdlstatus
                                                                 : ecbtsms_collectalstatus,
                          ecbtsm_collectinfo_wait);
            break;

        case ecbtsm_collectinfo_wait:
            // Has to be read before AwaitSubJob, which puts m_eCurSubState back to unknown.
            // StateRefreshPresenceWait uses it to spare slaves that a DL-status read did not
            // reach.
            m_bCollectionCutShort = (m_eCurSubState == ecbtsms_error) ? EC_TRUE : EC_FALSE;
            bContinue             = AwaitSubJob(*this, ecbtsm_collectinfo_done);
            break;

        case ecbtsm_collectinfo_done:
            StateCollectInfoDone(*this, &bContinue);
            break;

        case ecbtsm_checktopo:
            m_eReqChkState = ecbtsmchk_done;
            m_eCurState    = ecbtsm_checktopo_wait;
            break;

        case ecbtsm_checktopo_wait:
            // The check machine is stepped here and not at the top of the loop, so it moves just
            // while the run waits for it.
            BTChkStateMachine();
            if (m_eCurChkState == m_eReqChkState) {
                m_eCurChkState = ecbtsmchk_unknown;
                m_eReqChkState = ecbtsmchk_unknown;
                m_eCurState    = ecbtsm_checktopo_done;
            } else {
                bContinue = EC_FALSE;
            }
            break;

        case ecbtsm_checktopo_done:
            StateCheckTopoDone(*this, &bContinue);
            break;

        case ecbtsm_writefixaddr:
            RequestSubJob(*this, ecbtsms_wrtfaddr, ecbtsm_writefixaddr_wait);
            break;

        case ecbtsm_writefixaddr_wait:
            bContinue = AwaitSubJob(*this, ecbtsm_writefixaddr_done);
            break;

        case ecbtsm_writefixaddr_done:
            if (EvaluateSubResult(*this, &bContinue)) {
                m_eCurState = BorderCloseWanted(*this) ? ecbtsm_borderclose : ecbtsm_refresh_slaves_presence;
            }
            break;

        case ecbtsm_borderclose:
            RequestSubJob(*this, ecbtsms_borderclose, ecbtsm_borderclose_wait);
            break;

        case ecbtsm_borderclose_wait:
            bContinue = AwaitSubJob(*this, ecbtsm_borderclose_done);
            break;

        case ecbtsm_borderclose_done:
            if (EvaluateSubResult(*this, &bContinue)) {
                m_eCurState = m_pMaster->m_FeatureField.bSlaveAliasAddressing ? ecbtsm_aliasaddressing
                                                                              : ecbtsm_refresh_slaves_presence;
            }
            break;

        case ecbtsm_aliasaddressing:
            RequestSubJob(*this, ecbtsms_aliasactive, ecbtsm_aliasaddressing_wait);
            break;

        case ecbtsm_aliasaddressing_wait:
            bContinue = AwaitSubJob(*this, ecbtsm_aliasaddressing_done);
            break;

        case ecbtsm_aliasaddressing_done:
            if (EvaluateSubResult(*this, &bContinue)) {
                m_eCurState = ecbtsm_refresh_slaves_presence;
            }
            break;

        // The cursors are set in a state of their own, because the wait state behind it is entered
        // again at each call and must go on from where it stopped.
        case ecbtsm_refresh_slaves_presence:
            m_pBusSlaveCur     = m_pBusSlaveRoot;
            m_dwBusSlavesDCCur = 0;
            m_dwCfgSlaveIdxCur = 0;
            m_eCurState        = ecbtsm_refresh_slaves_presence_wait;
            break;

        case ecbtsm_refresh_slaves_presence_wait:
            bContinue = GoOnWhenThrough(*this, StateRefreshPresenceWait(*this), ecbtsm_refresh_slaves_presence_done);
            break;

        case ecbtsm_refresh_slaves_presence_done:
            m_dwBusSlavesDC = m_dwBusSlavesDCCur;
            // Comes after the walk is through, since it needs the presence of the whole
            // configuration and not of the slices done so far.
            m_pMaster->m_oHotConnect.RecalculateWKC(EC_TRUE);
            /* the master re-evaluates its cyclic frames for the slaves found */
            m_pMaster->m_wCycFramesDeviceState = C_wDevStateUnknown;
            m_eCurState                        = ecbtsm_storeinfo;
            break;

        case ecbtsm_storeinfo:
            m_pMaster->SDOSetSlaveAmount(m_dwBusSlaves, m_dwBusSlavesDC);
            m_pBusSlaveCur     = m_pBusSlaveRoot;
            m_dwCfgSlaveIdxCur = 0;
            m_dwAbsentIdxCur   = m_dwSlavesAtStart;
            m_eCurState        = ecbtsm_storeinfo_wait;
            break;

        case ecbtsm_storeinfo_wait:
            bContinue = GoOnWhenThrough(*this, StateStoreInfoWait(*this), ecbtsm_storeinfo_done);
            break;

        case ecbtsm_storeinfo_done:
            /* only a scan of the whole bus knows it: not the slaves taken as gone before it scans (a silence, a
             * pulled cable), nor a refresh of the states or links of the slaves known before */
            if (IsFullScan(m_eReqState) && !m_bPurgeBusSlavesAndNotify) {
                m_bTopologyKnown = EC_TRUE;
            }
            m_eCurState = ecbtsm_notify_application;
            break;

        case ecbtsm_notify_application:
            m_dwBusSlavesUnexpectedCur = 0;
            m_pBusSlaveCur             = m_pBusSlaveRoot;
            m_dwCfgSlaveIdxCur         = 0;
            m_eCurState                = ecbtsm_notify_application_wait;
            break;

        case ecbtsm_notify_application_wait:
            bContinue = GoOnWhenThrough(*this, StateNotifyApplicationWait(*this), ecbtsm_notify_application_done);
            break;

        case ecbtsm_notify_application_done:
            StateNotifyApplicationDone(*this);
            break;

        case ecbtsm_checkdlstatusint:
            m_pBusSlaveCur     = m_pBusSlaveRoot;
            m_dwCfgSlaveIdxCur = 0;
            m_eCurState        = ecbtsm_checkdlstatusint_wait;
            break;

        case ecbtsm_checkdlstatusint_wait:
            bContinue = GoOnWhenThrough(*this, StateCheckDlStatusIntWait(*this), ecbtsm_checkdlstatusint_done);
            break;

        case ecbtsm_checkdlstatusint_done:
            if (m_dwBTResult == EC_E_DLSTATUS_IRQ_TOPOCHANGED) {
                // With a delay of 1000 ms running, the walk has left EC_E_DLSTATUS_IRQ_TOPOCHANGED
                // as the result; it goes back to busy and the run can end as EC_E_NOERROR. Without
                // a running timer the result stays and the change is raised now.
                if (m_oTopologyChangeDelayTimer.IsStarted()) {
                    /* the delay raises the change when it elapses */
                    m_dwBTResult = EC_E_BUSY;
                } else {
                    SetTopologyChanged();
                }
            }
            m_eCurState = ecbtsm_refresh_slaves_presence;
            break;

        case ecbtsm_abort_wait:
            // The run may not end while a sub-machine is still at a job, since a late answer would
            // then fall into the next run. Once the three pairs are equal they are reset and the
            // requested state does the final handling in the same call.
            if ((m_eCurSubState == m_eReqSubState) && (m_eCurEEPState == m_eReqEEPState) &&
                (m_eCurChkState == m_eReqChkState)) {
                ResetSubMachines(*this);
                m_eCurState = m_eReqState;
            } else {
                bContinue = EC_FALSE;
            }
            break;

        case ecbtsm_busscan_automatic:
        case ecbtsm_busscan_manual:
        case ecbtsm_busscan_accepttopo:
        case ecbtsm_dlstatus_ist:
        case ecbtsm_alstatusrefresh:
            if (m_dwBTResult == EC_E_BUSY) {
                m_dwBTResult = EC_E_NOERROR;
            }
            /* the final handling */
            [[fallthrough]];
        // Reached directly, this state leaves the result untouched, while the states above fall
        // into it after replacing a remaining busy.
        case ecbtsm_error:
            if (m_pCurRequest != EC_NULL) {
                m_pCurRequest->oTimeout.Stop();
                m_pCurRequest = EC_NULL;
            }
            m_eCurState = ecbtsm_idle;
            m_eReqState = ecbtsm_idle;
            if (m_bRebuilding) {
                /* a run that failed before its links were built: nothing rebuilds them any more */
                MarkRebuilding(EC_FALSE);
            }
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine %s->%s (%s, 0x%08X)\n", ESTATESText(eOldState),
                      ESTATESText(ecbtsm_idle), ESTATESText(ecbtsm_idle), (unsigned)m_dwBTResult);
            EndOfCall(*this, dwPendingAtEntry);
            // Returns without passing the elapsed check below, so a result that has been settled
            // can no longer turn into a time-out.
            return;

        case ecbtsm_stuck:
            bContinue = (m_eCurSubState == m_eReqSubState) ? EC_TRUE : EC_FALSE;
            if (bContinue) {
                m_eCurState = ecbtsm_idle;
            }
            break;

        case ecbtsm_idle:
        default:
            m_eCurState = ecbtsm_stuck;
            bContinue   = EC_FALSE;
            break;
        }

        // The state itself is not changed: the sub-machines are sent to their time-out states, and
        // the wait state goes on when its job gets there. EC_E_TIMEOUT stays the result even if
        // the run still reaches the notifications, because StateNotifyApplicationDone picks
        // another one just for a busy run. Stopping the timer makes this happen once.
        if ((m_pCurRequest != EC_NULL) && m_pCurRequest->oTimeout.IsElapsed()) {
            m_pCurRequest->oTimeout.Stop();
            m_dwBTResult   = EC_E_TIMEOUT;
            m_eReqSubState = ecbtsms_timeout;
            m_eReqEEPState = ecbtsme_timeout;
        }
        if (eOldState != m_eCurState) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine %s->%s (%s, 0x%08X)\n", ESTATESText(eOldState),
                      ESTATESText(m_eCurState), ESTATESText(m_eReqState), (unsigned)m_dwBTResult);
        }
    }
    EndOfCall(*this, dwPendingAtEntry);
}
