/*
 * CEcDistributedClocks: the reference clock among the bus slaves, the
 * delays along the frame's path from the latched receive times, and the
 * system-time offsets; and the references kept valid when bus slaves go.
 */
#include "EcDistributedClocks.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSlave.h"

#include <string.h>

namespace {

// Turns the receive times latched in the slaves into propagation delays and system-time offsets,
// relative to a reference clock picked here. LookForRefBusSlaves and then
// ChooseSystemTimeOffsetRef settle the reference pointers. CalculatePortDelays must have filled
// the port and slave delays before CalculatePropagDelaysPrepare sets up a main and a red walk,
// which CalculatePropagDelays advances by one hop per call. CalculateSystemTimeOffset then needs
// the receive times and the chosen offset reference. The pointers to bus slaves kept between these
// calls stay valid because RemoveBusSlave clears or advances them when a slave goes.
const EC_T_WORD  C_wEscFeatureDc64     = 0x0008;
// Set on a slave at the end of each hop of the delay walk; a slave found with it set is being
// re-entered from a branch, so its cable is looked up instead of measured again.
const EC_T_WORD  C_wFlagVisited        = 0x0002;
/* the line delay of a cable whose receive times are not plausible */
const EC_T_DWORD C_dwFallbackLineDelay = 610;

const EC_T_CHAR* NameOf(const CEcBusSlave* pBusSlave)
{
    if (pBusSlave == EC_NULL) {
        return "NULL";
    }
    return (pBusSlave->m_pCfgSlave == EC_NULL) ? "Unknown" : pBusSlave->m_pCfgSlave->GetName();
}

/* the port by which the frame reaches the processing unit */
EC_T_WORD ProcessingUnitPort(const CEcBusSlave* pBusSlave)
{
    // Without a link at port 0 the frame gets to the unit from the slave's input port, so that
    // port decides when the walk stores the slave's delay.
    return (pBusSlave->m_awLinkPort[0] & EC_BSPORT_CONNECTED) ? (EC_T_WORD)0 : pBusSlave->m_wInputPort;
}

/* TRUE when a frame entering by wPortIn passes the processing unit after the last port it is received at:
 * the unit's time then lies on the frame's way back out of wPortIn, which the slave's own receive times do not
 * hold. So at the end of a line, and in a slave entered by another port than 0 whose ports after port 0 lead
 * nowhere, as on the red side of a broken ring */
EC_T_BOOL ProcessingUnitOnWayBack(const CEcBusSlave* pBusSlave, EC_T_WORD wPortIn)
{
    // Example with the order 0, 3, 1, 2: a frame entering by port 1 goes on to 2, then 0 and the
    // unit, then 3. A connected port 3 gives FALSE, an open one TRUE, whatever port 2 is.
    const EC_T_WORD* awOrder = CEcBusTopology::c_awFrameProcessingPortOrder;
    EC_T_WORD        wStart  = 0;
    for (EC_T_WORD wIdx = 0; wIdx < EC_BS_NUM_PORTS; wIdx++) {
        if (awOrder[wIdx] == wPortIn) {
            wStart = wIdx;
        }
    }
    // Entering by the first port of the order means the unit comes first, so a connected port
    // found afterwards is enough for FALSE.
    EC_T_BOOL bPastUnit = (awOrder[wStart] == 0) ? EC_TRUE : EC_FALSE;
    // Starts one past the entry port and wraps round, so the entry port itself is not tested; it
    // is connected anyway and would falsify the answer.
    for (EC_T_WORD wStep = 1; wStep < EC_BS_NUM_PORTS; wStep++) {
        const EC_T_WORD wPort = awOrder[(wStart + wStep) % EC_BS_NUM_PORTS];
        if (wPort == 0) {
            bPastUnit = EC_TRUE;
        } else if (bPastUnit && (pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_CONNECTED)) {
            return EC_FALSE;
        }
    }
    return EC_TRUE;
}

} // namespace

/* ---- the reference clock -------------------------------------------------------------------------------- */

EC_T_VOID CEcDistributedClocks::LookForRefBusSlaves(CEcBusSlave* pBusSlave)
{
    // The result depends on the order of the calls: a slave lies before the reference when it is
    // passed in while none has been found yet. When a slave is to be the reference, the bus slave
    // needs its configured slave, as pCfg is read unchecked.
    CEcSlave* pCfg = pBusSlave->m_pCfgSlave;
    const EC_T_BOOL bMasterSideRef = IsMasterSideRefClock();
    if (bMasterSideRef) {
        /* the master or the link is the reference: the first slave with a clock unit gives the bus time */
        if ((m_poDcm->GetBusSlaveBusTimeRef() == EC_NULL) && (pBusSlave->m_wFlagField & EC_BSFLAG_DC_UNIT)) {
            m_poDcm->SetBusSlaveBusTimeRef(pBusSlave);
        }
    } else if (!m_bBusSlaveRefClockFound) {
        CEcBusSlave* pChosen = EC_NULL;
        // A configured reference that is absent, or present without a bus slave, does not count,
        // and the search falls back to the substitutes below.
        const EC_T_BOOL bRefPresent = ((m_pCfgSlaveRefClock != EC_NULL) && (m_pCfgSlaveRefClock->m_ePresenceOnBus == ePRESENT) &&
                                       (m_pCfgSlaveRefClock->m_pBusSlave != EC_NULL))
                                          ? EC_TRUE
                                          : EC_FALSE;
        // This feature overrides the configured reference: the first slave using the clocks is
        // taken, so the error for slaves before the reference cannot arise.
        if (m_pMaster->m_FeatureField.bFirstDcSlaveAsRefClock) {
            pChosen = pCfg->UsesDc() ? pBusSlave : EC_NULL;
        } else if (bRefPresent) {
            if (pCfg == m_pCfgSlaveRefClock) {
                pChosen = pBusSlave;
            } else if (pCfg->UsesDc()) {
                // The slave is not chosen, so the search goes on and can still find the configured
                // reference in a later call, but the run's result is already an error.
                m_dwDCResult = EC_E_DC_SLAVES_BEFORE_REF_CLOCK;
                m_wStationNotAnswered = pBusSlave->m_wStationFixedAddress;
                LogRunFailure();
            }
        } else if ((pCfg->m_pEniSlave != EC_NULL) && pCfg->m_pEniSlave->bDcPotentialRefClock) {
            pChosen = pBusSlave;
        } else if (pCfg->UsesDc()) {
            // A missing reference with a non-zero m_dwHCGroupId may be replaced by the first slave
            // using the clocks. Otherwise the run fails, and the test for EC_E_BUSY keeps an
            // earlier error and logs only once.
            if ((m_pCfgSlaveRefClock != EC_NULL) && (m_pCfgSlaveRefClock->m_dwHCGroupId != 0)) {
                pChosen = pBusSlave;
            } else if (m_dwDCResult == EC_E_BUSY) {
                m_dwDCResult = EC_E_DC_SLAVES_BEFORE_REF_CLOCK;
                m_wStationNotAnswered = pBusSlave->m_wStationFixedAddress;
                LogRunFailure();
            }
        }
        if (pChosen != EC_NULL) {
            m_bBusSlaveRefClockFound = EC_TRUE;
            // Finding the same slave again leaves the distribution flags alone and notifies
            // nobody. Only a different slave ends the distribution, which was active for the
            // former reference.
            if (pChosen != m_pBusSlaveRefClock) {
                m_pBusSlaveRefClock        = pChosen;
                m_bBusSlaveRefClockChanged = EC_TRUE;
                m_bCycDistributionActive   = EC_FALSE;
                m_bAcycDistributionActive  = EC_FALSE;
                m_pMaster->NotifyRefClockPresence(pChosen);
            }
        }
    }
    if (m_bBusSlaveRefClockFound && !bMasterSideRef) {
        // Reached again for each later slave once the reference is found; the EC_E_BUSY test makes
        // the failure count and be logged a single time.
        if (!(m_pBusSlaveRefClock->m_wFlagField & EC_BSFLAG_DC_UNIT) && (m_dwDCResult == EC_E_BUSY)) {
            m_dwDCResult = EC_E_DC_REF_CLOCK_SYNC_OUT_UNIT_DISABLED;
            EC_LOGMSG(Log(), EC_LOG_LEVEL_INFO, "DC (time loop control) unit of reference clock (%s) disabled\n",
                      NameOf(m_pBusSlaveRefClock));
            m_wStationNotAnswered = m_pBusSlaveRefClock->m_wStationFixedAddress;
            LogRunFailure();
        }
        // Only slaves from the reference onwards get here, so the first of those with sync
        // activation becomes the sync reference and slaves ahead of it are passed over.
        if ((m_poDcm->m_poCfgSlaveSyncRef == EC_NULL) && pCfg->m_bDcSendSyncActivation) {
            m_poDcm->m_poCfgSlaveSyncRef = pCfg;
        }
    }
    // Bus indexes count the main side first: with 5 slaves on main, 0 to 4 are on main and 5
    // upwards on red. The red side needs a reference of its own only when the bus's reference is
    // on the other side of the break.
    const EC_T_BOOL bRefOnMain = bMasterSideRef || ((m_pBusSlaveRefClock != EC_NULL) &&
                                                    (m_pBusSlaveRefClock->m_dwBusIndex < m_pMaster->m_wRedNumSlavesOnMain));
    if (m_bLineBreakAtStart && (m_pRedBusSlaveRefClock == EC_NULL) && bRefOnMain &&
        (pBusSlave->m_dwBusIndex >= m_pMaster->m_wRedNumSlavesOnMain) && pBusSlave->IsDcEnabled()) {
        m_pRedBusSlaveRefClock                   = pBusSlave;
        EcWordStoreRelaxed(&pBusSlave->m_dwSystemTimeDifference, (EC_T_DWORD)0);
    }
    /* the bus's running time is the one of a clock that stayed on it: one found anew ran apart while it was away */
    if ((m_pBusSlaveSystemTimeOffsetRef == EC_NULL) && (pBusSlave->m_wFeaturesSupported & C_wEscFeatureDc64) &&
        pBusSlave->m_bDcInitialized && !pBusSlave->m_bDcOffsetToReadBack) {
        m_pBusSlaveSystemTimeOffsetRef = pBusSlave;
    }
}

// Runs after the bus slaves went through LookForRefBusSlaves, which may already have set the
// reference to a clock that kept running. If not, the fallbacks are the first 64-bit clock found
// anew, then the bus-time reference.
EC_T_VOID CEcDistributedClocks::ChooseSystemTimeOffsetRef()
{
    if (m_pBusSlaveSystemTimeOffsetRef != EC_NULL) {
        /* the bus ran on: clocks found anew while they ran (a group back) are set to its time like new ones */
        for (CEcBusSlave* p = RootBusSlave(); p != EC_NULL; p = p->m_pNext) {
            if (p->m_bDcOffsetToReadBack) {
                // Taking the initialised mark away makes the run write these clocks again; left
                // set, they would keep a time that drifted apart from the bus.
                p->m_bDcInitialized = false;
            }
        }
        return;
    }
    /* every clock was found anew (a bus back after an outage): they keep the time they ran on */
    for (CEcBusSlave* p = RootBusSlave(); (p != EC_NULL) && (m_pBusSlaveSystemTimeOffsetRef == EC_NULL); p = p->m_pNext) {
        // Here the clocks keep their initialised mark, unlike above: no other time exists on the
        // bus that they would have to be set to.
        if ((p->m_pCfgSlave != EC_NULL) && (p->m_wFeaturesSupported & C_wEscFeatureDc64) && p->m_bDcOffsetToReadBack) {
            m_pBusSlaveSystemTimeOffsetRef = p;
        }
    }
    if (m_pBusSlaveSystemTimeOffsetRef == EC_NULL) {
        // This may still be NULL, in which case CalculateSystemTimeOffset gives every slave offset
        // 0.
        m_pBusSlaveSystemTimeOffsetRef = m_poDcm->GetBusSlaveBusTimeRef();
    }
}

EC_T_VOID CEcDistributedClocks::RemoveBusSlave(CEcBusSlave* pBusSlave)
{
    if (pBusSlave == EC_NULL) {
        return;
    }
    // One slave can be both the bus-time reference and the reference clock; collecting the loss in
    // a flag gives one notification, sent after both pointers are cleared.
    EC_T_BOOL bRefGone = EC_FALSE;
    if (pBusSlave == m_poDcm->GetBusSlaveBusTimeRef()) {
        m_poDcm->SetBusSlaveBusTimeRef(EC_NULL);
        bRefGone = EC_TRUE;
    }
    if (pBusSlave == m_pBusSlaveRefClock) {
        m_pBusSlaveRefClock      = EC_NULL;
        m_bCycDistributionActive = EC_FALSE;
        m_bAcycDistributionActive = EC_FALSE;
        bRefGone                 = EC_TRUE;
    }
    if (bRefGone) {
        m_pMaster->NotifyRefClockPresence(EC_NULL);
    }
    /* cursors move on past it, references forget it */
    if (m_pBusSlaveSyncWindowMonitoring == pBusSlave) {
        // Must run while the slave's m_pNext is still valid, so before it is unlinked. At the end
        // of the list the cursor becomes NULL.
        m_pBusSlaveSyncWindowMonitoring = pBusSlave->m_pNext;
    }
    if (m_pBusSlaveCur == pBusSlave) {
        m_pBusSlaveCur = pBusSlave->m_pNext;
    }
    if (m_pBusSlaveSyncWindowMonitoringLast == pBusSlave) {
        m_pBusSlaveSyncWindowMonitoringLast = EC_NULL;
    }
    if (m_pBusSlaveSystemTimeOffsetRef == pBusSlave) {
        m_pBusSlaveSystemTimeOffsetRef = EC_NULL;
    }
    if (m_pRedBusSlaveRefClock == pBusSlave) {
        m_pRedBusSlaveRefClock = EC_NULL;
    }
    // A zeroed context has a NULL pBusSlaveCur. CalculatePropagDelays reads that cursor unchecked,
    // so it has to be tested before each further hop.
    EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT* apContext[] = {&m_oCalculatePropagDelaysMainContext,
                                                          &m_oCalculatePropagDelaysRedContext};
    for (EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT* pContext : apContext) {
        if ((pContext->pBusSlaveRef == pBusSlave) || (pContext->pBusSlaveCur == pBusSlave) ||
            (pContext->pBusSlaveLast == pBusSlave) || (pContext->pBusSlaveEndOfJunctionRed == pBusSlave)) {
            /* the walk cannot go on through a slave that is gone: it ends */
            memset(pContext, 0, sizeof(*pContext));
        }
    }
}

/* ---- delays ------------------------------------------------------------------------------------------------ */

EC_T_VOID CEcDistributedClocks::CalculatePortDelays(CEcBusSlave* pBusSlave, EC_T_INT nMeasCnt, EC_T_INT nMeasCycles,
                                                    EC_T_BOOL bCumulate)
{
    // Measurement 1 starts a new series. Line delays are cleared in any case, as the walk derives
    // them afresh; with bCumulate the port delays and the propagation delay of earlier series
    // stay.
    if (nMeasCnt == 1) {
        memset(pBusSlave->m_adwLineDelay, 0, sizeof(pBusSlave->m_adwLineDelay));
        if (!bCumulate) {
            EcWordStoreRelaxed(&pBusSlave->m_dwPropagDelay, (EC_T_DWORD)0);
            memset(pBusSlave->m_adwPortDelay, 0, sizeof(pBusSlave->m_adwPortDelay));
        }
    }
    // The slave gets the number of cycles only with the last measurement: for nMeasCycles 4, the
    // calls 1 to 3 pass 0 and call 4 passes 4. With a single cycle, the same call both clears and
    // finishes.
    pBusSlave->CalculatePortDelays((nMeasCnt == nMeasCycles) ? nMeasCycles : 0);
}

EC_T_VOID CEcDistributedClocks::CalculatePropagDelaysPrepare()
{
    // Both contexts start empty, so a side that does not qualify below keeps a NULL pBusSlaveCur
    // and has no walk.
    memset(&m_oCalculatePropagDelaysMainContext, 0, sizeof(m_oCalculatePropagDelaysMainContext));
    memset(&m_oCalculatePropagDelaysRedContext, 0, sizeof(m_oCalculatePropagDelaysRedContext));
    CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    if (pTopo == EC_NULL) {
        return;
    }
    if ((m_pMaster->m_wRedNumSlavesOnRed != 0) && (pTopo->m_pBusSlaveRedPort != EC_NULL) &&
        (pTopo->m_wRedPort < EC_BS_NUM_PORTS)) {
        EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT& oRed = m_oCalculatePropagDelaysRedContext;
        // Without a red reference clock the delays on the red side count from the bus-time
        // reference, provided the red walk comes past it.
        oRed.pBusSlaveRef = (m_pRedBusSlaveRefClock != EC_NULL) ? m_pRedBusSlaveRefClock : m_poDcm->GetBusSlaveBusTimeRef();
        oRed.pBusSlaveCur = pTopo->m_pBusSlaveRedPort;
        oRed.wPortInCur   = pTopo->m_wRedPort;
        pTopo->m_pBusSlaveRedPort->ChangeLinkPort(0, EC_BSPORT_TAKEN, 0);
    }
    // When a break leaves no slave on the main side, the slaves are reached through the red port
    // only, and a walk from the root by port 0 would follow a path no frame takes.
    const EC_T_BOOL bNoMain = (m_bLineBreakAtStart && (m_pMaster->m_wRedNumSlavesOnMain == 0)) ? EC_TRUE : EC_FALSE;
    if (!bNoMain && (pTopo->m_pBusSlaveRoot != EC_NULL)) {
        EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT& oMain = m_oCalculatePropagDelaysMainContext;
        oMain.pBusSlaveRef = m_poDcm->GetBusSlaveBusTimeRef();
        oMain.pBusSlaveCur = pTopo->m_pBusSlaveRoot;
        oMain.wPortInCur   = 0;
        pTopo->m_pBusSlaveRoot->ChangeLinkPort(0, EC_BSPORT_TAKEN, 0);
    }
}

// One hop: works out the cable into pBusSlaveCur, adds it to the running delay, then moves the
// cursor to the next slave on the frame's path. A slave with branches is visited once per entry.
// The caller repeats this and must not call it with a NULL cursor.
EC_T_VOID CEcDistributedClocks::CalculatePropagDelays(EC_T_DC_CALCULATEPROPAGDELAYS_CONTEXT* pContext)
{
    CEcBusSlave* pCur    = pContext->pBusSlaveCur;
    EC_T_WORD    wPortIn = pContext->wPortInCur;
    EC_T_WORD    wPortOut = EC_BS_NO_PORT;
    CEcBusSlave* pNext    = EC_NULL;
    EC_T_WORD    wPortInNext = EC_BS_NO_PORT;
    // The way out is needed before the cable is worked out: it is stored as wPortOutLast, and the
    // next slave's cable is measured from that port's delay.
    m_pMaster->m_pBusTopology->GetNextBusSlaveByPropagation(pCur, wPortIn, EC_FALSE, &wPortOut, &pNext, &wPortInNext);
    CEcBusSlave* pLast = pContext->pBusSlaveLast;
    const EC_T_WORD wOutLast = pContext->wPortOutLast;
    // The first slave of a walk has no predecessor and so no cable to measure. The port checks
    // also keep EC_BS_NO_PORT from being used as an array index.
    if ((pCur->m_wFlagField & EC_BSFLAG_RECV_TIMES_READABLE) && (pLast != EC_NULL) && (wOutLast < EC_BS_NUM_PORTS) &&
        (wPortIn < EC_BS_NUM_PORTS)) {
        EC_T_DWORD      dwLine     = 0;
        EC_T_BOOL       bPlausible = (pCur->m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE) ? EC_TRUE : EC_FALSE;
        EC_T_LOG_PARMS* pLog       = Log();
        if (pCur->m_wFlagField & C_wFlagVisited) {
            /* back out of a branch: the cable is the one measured on the way in */
            if ((pCur == pLast) && (wPortOut < EC_BS_NUM_PORTS)) {
                // pCur is still the last plausible slave, so nothing plausible was passed since
                // the walk left it; the whole port delay then stands as the line delay of the port
                // left next.
                pCur->m_adwLineDelay[wPortOut] = pCur->m_adwPortDelay[wPortOut];
            }
            dwLine = pLast->m_adwLineDelay[wOutLast];
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "CalculatePropagDelays(): Slave=%4d PortOut=%d backward line delay = %d\n",
                      (EC_T_INT)pCur->m_wStationFixedAddress, (EC_T_INT)wPortOut, (EC_T_INT)dwLine);
        } else {
            if (bPlausible) {
                /* the processing unit's time on the frame's way back through this slave is no cable. A slave
                 * delay above the round trip would wrap: the cable is then as short as can be. The halving's
                 * odd half nanosecond goes on to the next cable: dropped at every cable, it would add up to a
                 * quarter of a nanosecond per slave along a long line. */
                const EC_T_DWORD dwRound = pLast->m_adwPortDelay[wOutLast];
                const EC_T_DWORD dwTurn  = pCur->m_dwSlaveDelay +
                                          (ProcessingUnitOnWayBack(pCur, wPortIn) ? pCur->m_dwProcessingUnitDelay : 0);
                // Half the round trip is one cable. Example: round 1001, turn 340, nothing carried
                // gives 661, so a line of 330 and 1 carried. The next cable with round 701 and
                // turn 340 gives 361 + 1 = 362, so 181.
                const EC_T_DWORD dwTwice = (dwRound > dwTurn) ? (dwRound - dwTurn + pContext->dwHalfNsCarried) : 0;
                dwLine                     = dwTwice >> 1;
                pContext->dwHalfNsCarried = dwTwice & 1;
                // Stored at both ends of the cable, because on the way back the other slave is the
                // last one and its entry port is looked up.
                pLast->m_adwLineDelay[wOutLast] = dwLine;
                pCur->m_adwLineDelay[wPortIn]   = dwLine;
            } else {
                // The assumed value is used for this hop only: it is not stored as a line delay,
                // and the carried half nanosecond waits for the next measured cable.
                dwLine = C_dwFallbackLineDelay;
            }
            EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "CalculatePropagDelays(): Slave=%4d, PortOut=%d forward line delay = %d\n",
                      (EC_T_INT)pCur->m_wStationFixedAddress, (EC_T_INT)wPortOut, (EC_T_INT)dwLine);
        }
        if (pContext->bBehindBusSlaveRef) {
            // Two sums run side by side. With 1000 ns at the last plausible slave, an implausible
            // one gets 1000 + 610 = 1610, while dwPropagDelay stays 1000. The next plausible cable
            // is measured from the last plausible slave, spanning the one between, so it is added
            // to 1000 and not to 1610.
            EC_T_DWORD dwSum = bPlausible ? (pContext->dwPropagDelay + dwLine) : (pContext->dwPropagDelayExtrapolated + dwLine);
            if (bPlausible) {
                pContext->dwPropagDelay = dwSum;
            }
            // A slave passed several times gets its delay only on the entry that leads to its
            // processing unit, where its clock takes the receive time.
            if (wPortIn == ProcessingUnitPort(pCur)) {
                EcWordStoreRelaxed(&pCur->m_dwPropagDelay, dwSum); /* API threads read it */
                EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "CalculatePropagDelays(): Slave=%4d set propag delay = %d\n",
                          (EC_T_INT)pCur->m_wStationFixedAddress, (EC_T_INT)dwSum);
                // Added after the slave's own delay is stored: that delay ends at the unit's
                // input, and only slaves further along the path have the unit's time in theirs.
                dwSum += pCur->m_dwProcessingUnitDelay;
                if (bPlausible) {
                    pContext->dwPropagDelay = dwSum;
                }
            }
            pContext->dwPropagDelayExtrapolated = dwSum;
        }
    }
    // Checked after the summing, so the reference's own delay is not written here and slaves
    // passed before it get none. With a NULL reference the walk runs through without setting any
    // propagation delay.
    if (!pContext->bBehindBusSlaveRef && (pCur == pContext->pBusSlaveRef)) {
        pContext->bBehindBusSlaveRef        = EC_TRUE;
        pContext->dwPropagDelay             = pCur->m_dwProcessingUnitDelay;
        pContext->dwPropagDelayExtrapolated = pCur->m_dwProcessingUnitDelay;
    }
    // An implausible slave does not become the start of the next cable, as its port delays cannot
    // be used; the next plausible slave is measured from the one before it.
    if (pCur->m_wFlagField & EC_BSFLAG_RECV_TIMES_PLAUSIBLE) {
        pContext->pBusSlaveLast = pCur;
        pContext->wPortOutLast  = wPortOut;
    }
    // Set only after this hop has tested it, otherwise a first entry would be taken for a return
    // from a branch.
    pCur->ChangeFlagField(C_wFlagVisited, 0);
    pContext->pBusSlaveCur = pNext;
    pContext->wPortInCur   = wPortInNext;
}

/* ---- offsets ------------------------------------------------------------------------------------------------- */

EC_T_VOID CEcDistributedClocks::CalculateSystemTimeOffset(CEcBusSlave* pBusSlave)
{
    const CEcBusSlave* pRef = m_pBusSlaveSystemTimeOffsetRef;
    if (pRef == EC_NULL) {
        pBusSlave->m_qwSystemTimeOffset = 0;
        return;
    }
    // Other runs set the clocks to the host's time; a topology-changed run must keep the time the
    // bus already has, or the clocks still running would see a jump.
    if (m_eReqState != ecdcsm_dctopologychanged) {
        EC_T_UINT64 qwHost = m_qwReferenceTimeHost;
        if ((m_dwDcStartTimeGrid != 0) && (m_eDcmMode != eDcmMode_Off)) {
            // NextOnGrid goes strictly above: host time 10300 with grid 1000 gives 11000. The set
            // value is sign-extended before it is subtracted, so a set value of -200 gives 11200.
            qwHost = NextOnGrid(qwHost, m_dwDcStartTimeGrid) - (EC_T_UINT64)(EC_T_INT64)m_poDcm->GetCtlSetVal();
        }
        // Dates the host time back to the moment of the latch. Reference latched at 5000 and read
        // at 5400, slave latched at 900, host 100000: the offset is 98700, and the slave's latch
        // time becomes 99600, 400 before the host time. Negative steps between wrap and cancel out
        // in unsigned arithmetic.
        pBusSlave->m_qwSystemTimeOffset =
            pRef->m_qwRecvTimeProcessingUnit - m_qwReferenceTimeBus - pBusSlave->m_qwRecvTimeProcessingUnit + qwHost;
        return;
    }
    const CEcBusSlave* pBusTimeRef = m_poDcm->GetBusSlaveBusTimeRef();
    EC_T_UINT64 qwBase = pRef->m_qwRecvTimeProcessingUnit;
    if ((pBusTimeRef == EC_NULL) || !(pBusTimeRef->m_wFeaturesSupported & C_wEscFeatureDc64)) {
        // Without a 64-bit bus-time reference the high half comes from the sampled bus time,
        // turned into the reference's local time by taking off its offset. A difference of
        // 0x500001000 and a latched low word of 0x00000F00 give 0x500000F00.
        const EC_T_UINT64 qwHigh = (m_qwBusTime - pRef->m_qwSystemTimeOffset) & 0xFFFFFFFF00000000ull;
        qwBase = qwHigh | (EC_T_DWORD)pRef->m_qwRecvTimeProcessingUnit;
    }
    // Gives the slave the reference's system time at the latch: base 7000, reference offset 100000
    // and slave latch 2000 give 105000. The reference itself gets its old offset back when the
    // base is its own latched time.
    pBusSlave->m_qwSystemTimeOffset = qwBase + pRef->m_qwSystemTimeOffset - pBusSlave->m_qwRecvTimeProcessingUnit;
}

/* ---- diagnosis -------------------------------------------------------------------------------------------- */

EC_T_VOID CEcDistributedClocks::PrintPortDelays(CEcBusSlave* pBusSlaveRoot)
{
    EC_T_LOG_PARMS* pLog = Log();
    // The columns follow the frame's way through the ports, A, D, B, C, which are the indexes 0,
    // 3, 1, 2; labels and order must be changed together.
    static const EC_T_WORD C_awOrder[EC_BS_NUM_PORTS] = {0, 3, 1, 2};
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "PortRecvTimes\n");
    for (CEcBusSlave* p = pBusSlaveRoot; p != EC_NULL; p = p->m_pNext) {
        // The 64-bit time is printed as two 32-bit halves, so the high half must come first and
        // the low one keep its leading zeros.
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "Slave=%4d - ProcUnit=0x%08X%08X PA=%10u PD=%10u PB=%10u PC=%10u\n",
                  (EC_T_INT)p->m_wStationFixedAddress, (unsigned)(p->m_qwRecvTimeProcessingUnit >> 32),
                  (unsigned)p->m_qwRecvTimeProcessingUnit, (unsigned)p->m_adwRecvTime[C_awOrder[0]],
                  (unsigned)p->m_adwRecvTime[C_awOrder[1]], (unsigned)p->m_adwRecvTime[C_awOrder[2]],
                  (unsigned)p->m_adwRecvTime[C_awOrder[3]]);
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "SlaveDelay / PortDelay\n");
    for (CEcBusSlave* p = pBusSlaveRoot; p != EC_NULL; p = p->m_pNext) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "Slave=%4d - SDelay=%6u PA=%6u PD=%6u PB=%6u PC=%6u\n",
                  (EC_T_INT)p->m_wStationFixedAddress, (unsigned)p->m_dwSlaveDelay, (unsigned)p->m_adwPortDelay[C_awOrder[0]],
                  (unsigned)p->m_adwPortDelay[C_awOrder[1]], (unsigned)p->m_adwPortDelay[C_awOrder[2]],
                  (unsigned)p->m_adwPortDelay[C_awOrder[3]]);
    }
}

EC_T_VOID CEcDistributedClocks::PrintPropagDelays(CEcBusSlave* pBusSlaveRoot)
{
    EC_T_LOG_PARMS* pLog = Log();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "PropagDelay / LineDelay\n");
    for (CEcBusSlave* p = pBusSlaveRoot; p != EC_NULL; p = p->m_pNext) {
        // Same column order as in PrintPortDelays, so lines of both tables can be compared port by
        // port. A 0 also stands for a cable that was not measured in this series.
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "Slave=%4d - PDelay=%6u PA=%6u PD=%6u PB=%6u PC=%6u\n",
                  (EC_T_INT)p->m_wStationFixedAddress, (unsigned)p->m_dwPropagDelay, (unsigned)p->m_adwLineDelay[0],
                  (unsigned)p->m_adwLineDelay[3], (unsigned)p->m_adwLineDelay[1], (unsigned)p->m_adwLineDelay[2]);
    }
}
