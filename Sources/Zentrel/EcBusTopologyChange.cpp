/*
 * Topology change and link status: the flag that says the bus changed since
 * the last scan, raised by the cyclic AL-status working counter, by link
 * events of the main and redundancy port (at once or after a delay), by the
 * scan itself and by the application; the send masks of a side whose link
 * went down; and the test whether the bus changed while a scan runs.
 *
 * A forced change comes from an application thread. It writes only atomic
 * words: the flags, and a request to stop the delay timer, which the job task
 * carries out before it looks at the timer (OnTimer, the link events). The
 * timer itself is touched by the job task alone.
 */
#include "EcBusTopology.h"

#include "EcBusTopologyScanHelpers.h"
#include "EcDevice.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcRedDevice.h"

namespace {

/* the AL-status working counter while no cyclic AL-status read exists */
const EC_T_WORD C_wNoWkc = 0xFFFF;

/* calls in a row a differing working counter must be seen before it counts (a counter of 0: the bus is
 * probably only disturbed, so it must last much longer) */
const EC_T_DWORD C_dwChangeCalls     = 1;
const EC_T_DWORD C_dwChangeCallsZero = 64;

EC_T_BOOL IsUp(EC_T_LINKSTATUS eLinkStatus)
{
    return (eLinkStatus == eLinkStatus_OK) ? EC_TRUE : EC_FALSE;
}

} // namespace

EC_T_VOID CEcBusTopology::SetTopologyChanged()
{
    m_bTopologyChangeDelayStopRequested = EC_TRUE;
    if (m_bTopologyChangedMasked) {
        return;
    }
    /* raised twice at the same time (job task and application), it is taken and logged once */
    EC_T_BOOL bWasChanged = EC_FALSE;
    if (!m_bTopologyChanged.compare_exchange_strong(bWasChanged, EC_TRUE)) {
        return;
    }
    m_bTopologyKnown = EC_FALSE;
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "SetTopologyChanged() Slave count = %d, BusSlave count = %d, Expected WKC = %d\n",
              (EC_T_INT)((m_pMaster == EC_NULL) ? C_wNoWkc : m_pMaster->m_wALStatusWkc), (EC_T_INT)m_dwBusSlaves,
              (EC_T_INT)((m_pMaster == EC_NULL) ? C_wNoWkc : m_pMaster->m_wALStatusExpectedWkc));
}

EC_T_VOID CEcBusTopology::ApplyTopologyChangeDelayStop()
{
    if (m_bTopologyChangeDelayStopRequested.exchange(EC_FALSE)) {
        m_oTopologyChangeDelayTimer.Stop();
    }
}

EC_T_BOOL CEcBusTopology::IsTopologyChangedDetected()
{
    EC_T_WORD wWkc = (m_pMaster == EC_NULL) ? C_wNoWkc : m_pMaster->m_wALStatusWkc;
    if ((m_pMaster == EC_NULL) || (m_pMaster->m_nCfgSlaveCount == 0) || (wWkc == C_wNoWkc)) {
        return m_bTopologyChanged;
    }
    if (m_pMaster->m_bALStatusWkcStale && (m_dwBusSlaves != 0)) {
        /* unanswered lately, the count says nothing (its replies may only be late, a segment that stalls for some
         * tens of cycles): the bus is not known to differ */
        if (IsBusSilent()) {
            TakeSilence();
        }
        return m_bTopologyChanged;
    }
    m_bSilenceTaken = EC_FALSE;
    if (m_bTopologyChanged) {
        return EC_TRUE;
    }
    if ((EC_T_DWORD)wWkc == m_dwBusSlaves) {
        m_wTopologyChangeSlaveCount = C_wNoWkc;
        return EC_FALSE;
    }
    if (m_dwBusSlaves == 0) {
        SetTopologyChanged();
        return m_bTopologyChanged;
    }
    if (wWkc != m_wTopologyChangeSlaveCount) {
        m_wTopologyChangeSlaveCount = wWkc;
        m_dwTopologyChangeCounter   = (wWkc == 0) ? C_dwChangeCallsZero : C_dwChangeCalls;
        return EC_FALSE;
    }
    if (--m_dwTopologyChangeCounter != 0) {
        return EC_FALSE;
    }
    /* armed again: a count that stays apart is raised again, should this change be masked or dealt with */
    m_dwTopologyChangeCounter = (wWkc == 0) ? C_dwChangeCallsZero : C_dwChangeCalls;
    SetTopologyChanged();
    return m_bTopologyChanged;
}

/* Silent for longer than a stall: its slaves are gone as behind a pulled cable, and the next scan finds them absent.
 * Also while a change is being dealt with: a run that began before the silence scans again (it counts the silences),
 * and a silence that ends before its scan is reported all the same. */
EC_T_VOID CEcBusTopology::TakeSilence()
{
    if (!m_bSilenceTaken) {
        m_bSilenceTaken        = EC_TRUE;
        m_dwSilencesTaken      = m_dwSilencesTaken + 1;
        m_bLinkWasDisconnected = EC_TRUE;
    }
    SetTopologyChanged();
}

EC_T_BOOL CEcBusTopology::IsBusSilent() const
{
    return ((m_pMaster != EC_NULL) && m_pMaster->m_bALStatusWkcStale &&
            ((EC_T_DWORD)(m_pMaster->m_dwMsecCounter - m_pMaster->m_dwALStatusAnsweredMs) >= C_dwSilentCountMs))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL CEcBusTopology::IsTopologyChanging()
{
    EC_T_WORD wWkc = (m_pMaster == EC_NULL) ? C_wNoWkc : m_pMaster->m_wALStatusWkc;
    return ((wWkc != C_wNoWkc) && ((EC_T_DWORD)wWkc != m_dwBusSlaves)) ? EC_TRUE : EC_FALSE;
}

/* ---- link status ------------------------------------------------------------------------------ */

EC_T_VOID CEcBusTopology::LinkStatusChanged()
{
    if (m_poEthDevice == EC_NULL) {
        return;
    }
    const CEcRedDevice* pRed  = m_poEthDevice->GetRedDevice();
    EC_T_LINKSTATUS     eMain = m_poEthDevice->GetLinkStatusStored();
    EC_T_LINKSTATUS     eRed  = (pRed == EC_NULL) ? eLinkStatus_UNDEFINED : pRed->GetLinkStatusStored();
    MainLinkStatusChanged(eMain, eRed);
    RedLinkStatusChanged(eMain, eRed);
}

EC_T_VOID CEcBusTopology::LinkSideChanged(EC_T_BOOL bRedSide, EC_T_LINKSTATUS eOwn, EC_T_LINKSTATUS eOther)
{
    const EC_T_CHAR* szFunc    = bRedSide ? "RedLinkStatusChanged()" : "MainLinkStatusChanged()";
    EC_T_BOOL&       rbOwnMask = bRedSide ? m_bSendMaskedOnRed : m_bSendMaskedOnMain;
    EC_T_BOOL        bAuto     = (m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bTopologyChangeAutoMode;
    EC_T_DWORD       dwDelay   = (m_pMaster == EC_NULL) ? 0 : m_pMaster->m_FeatureField.dwTopologyChangeDelay;

    ApplyTopologyChangeDelayStop();
    if (!bAuto) {
        if (!IsUp(eOwn)) {
            MaskLinkSide(bRedSide);
        } else if (m_bLinkWasDisconnected) {
            rbOwnMask = EC_FALSE;
        } else if (m_bSendMaskedOnMain && m_bSendMaskedOnRed) {
            m_bLinkWasDisconnected = EC_TRUE;
        }
    } else if (dwDelay == 0) {
        if (!IsUp(eOwn) && !IsUp(eOther)) {
            m_bLinkWasDisconnected = EC_TRUE;
        }
        SetTopologyChanged();
    } else if (!IsUp(eOwn)) {
        MaskLinkSide(bRedSide);
        SetTopologyChanged();
    } else {
        if (m_bSendMaskedOnMain && m_bSendMaskedOnRed) {
            m_bLinkWasDisconnected = EC_TRUE;
        }
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s Start %d ms Topology change delay\n", szFunc, (EC_T_INT)dwDelay);
        m_oTopologyChangeDelayTimer.Start(dwDelay, &m_pMaster->m_dwMsecCounter);
    }
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "%s m_bSendMaskedOnMain = %d, m_bSendMaskedOnRed = %d\n", szFunc,
              (EC_T_INT)m_bSendMaskedOnMain, (EC_T_INT)m_bSendMaskedOnRed);
}

EC_T_VOID CEcBusTopology::MaskLinkSide(EC_T_BOOL bRedSide)
{
    if (bRedSide) {
        m_bSendMaskedOnRed = EC_TRUE;
        m_pBusSlaveRedPort = EC_NULL;
        m_wRedPort         = EC_BS_NO_PORT;
    } else {
        m_bSendMaskedOnMain = EC_TRUE;
        m_pBusSlaveMainPort = EC_NULL;
    }
    if (m_bSendMaskedOnMain && m_bSendMaskedOnRed) {
        m_bLinkWasDisconnected = EC_TRUE;
    }
}

EC_T_VOID CEcBusTopology::MainLinkStatusChanged(EC_T_LINKSTATUS eMainLinkStatus, EC_T_LINKSTATUS eRedLinkStatus)
{
    LinkSideChanged(EC_FALSE, eMainLinkStatus, eRedLinkStatus);
}

EC_T_VOID CEcBusTopology::RedLinkStatusChanged(EC_T_LINKSTATUS eMainLinkStatus, EC_T_LINKSTATUS eRedLinkStatus)
{
    LinkSideChanged(EC_TRUE, eRedLinkStatus, eMainLinkStatus);
}

/* ---- changes during a scan -------------------------------------------------------------------- */

EC_T_BOOL CEcBusTopology::TopologyChangedWhileScan()
{
    EC_T_WORD wWkc = (m_pMaster == EC_NULL) ? C_wNoWkc : m_pMaster->m_wALStatusWkc;
    if ((wWkc != C_wNoWkc) && ((EC_T_DWORD)wWkc != m_dwSlavesAtStart)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileScan() WKC change detected at start %d, now %d \n",
                  (EC_T_INT)m_dwSlavesAtStart, (EC_T_INT)wWkc);
        return EC_TRUE;
    }
    const CEcDeviceBase* pRed = (m_poEthDevice == EC_NULL) ? EC_NULL : m_poEthDevice->GetRedDevice();
    EC_T_BOOL bConnected = EcScan::LinkUsable(m_poEthDevice) || EcScan::LinkUsable(pRed);
    EC_T_BOOL bMainSend  = (m_poEthDevice != EC_NULL) && m_poEthDevice->IsSendEnabledOnMain();
    EC_T_BOOL bRedSend   = (m_poEthDevice != EC_NULL) && m_poEthDevice->IsSendEnabledOnRed();
    if (bConnected != (m_bLinkConnectedAtStart != EC_FALSE)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileScan() Link dis-/connection detected\n");
        return EC_TRUE;
    }
    /* while the redundancy line is opened on purpose, or the receive times are latched, these change by design */
    if (m_bRedEnhancedLineCrossedDetectionRunning || (m_eCurSubState == ecbtsms_latchrecvtimes_wait) ||
        (m_pMaster == EC_NULL)) {
        return EC_FALSE;
    }
    if (((m_pMaster->m_bRedLineBreak != EC_FALSE) != (m_bLineBreakAtStart != EC_FALSE)) ||
        (m_pMaster->m_wRedNumSlavesOnMain != m_wSlavesCntOnMainAtStart) ||
        (m_pMaster->m_wRedNumSlavesOnRed != m_wSlavesCntOnRedAtStart)) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileScan() Line break change detected\n");
        return EC_TRUE;
    }
    if ((bMainSend != (m_bIsSendEnabledOnMainAtStart != EC_FALSE)) ||
        (bRedSend != (m_bIsSendEnabledOnRedAtStart != EC_FALSE))) {
        EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "TopologyChangedWhileScan() Main/Red link dis-/connection detected\n");
        return EC_TRUE;
    }
    return EC_FALSE;
}
