/*
 * Scan notifications: after building and identification the scan walks the
 * bus slaves and reports a crossed line or an unexpectedly connected port, a
 * change of a junction-redundancy connection, an expired PDI watchdog, a slave
 * at a place the configuration does not allow and a mismatch between bus and
 * configuration (once per scan). Each check also writes the bus slave's scan
 * status. The records are built in the master's shared block: these run only
 * in the master timer job.
 */
#include "EcBusTopology.h"

#include <string.h>

#include "EcDevice.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

/* the configured junction-redundancy port of a configured slave; EC_BS_NO_PORT without one. A port
 * number the slave cannot have is taken as none: it would index past the port words */
EC_T_WORD JunctionRedPort(const CEcSlave* pCfgSlave)
{
    if ((pCfgSlave == EC_NULL) || (pCfgSlave->m_pEniSlave == EC_NULL) ||
        (pCfgSlave->m_pEniSlave->wJunctionRedPort >= EC_BS_NUM_PORTS)) {
        return EC_BS_NO_PORT;
    }
    return pCfgSlave->m_pEniSlave->wJunctionRedPort;
}

/* the previous ports the ENI gives for a configured slave (at most what the record holds) */
EC_T_DWORD NumPreviousPorts(const EC_T_ENI_SLAVE* pEni)
{
    // The limit keeps the loop over aoPreviousPort inside the array even if the ENI count is
    // larger.
    return EC_MIN((EC_T_DWORD)pEni->wNumPreviousPorts, (EC_T_DWORD)EC_CFG_MAX_PREV_PORTS);
}

} // namespace

// Picks at most one port to report. The conditions are tried in order of priority: a crossed line,
// then a missing connection at the first port, then an unexpected connection. Only the first does
// not depend on a feature switch.
EC_T_VOID CEcBusTopology::NotifyLineCrossed(CEcBusSlave* pBusSlave)
{
    const EC_T_INTFEATUREFIELD_DESC& oFf   = m_pMaster->m_FeatureField;
    EC_T_WORD                        wPort = EC_BS_NO_PORT;
    if (pBusSlave->m_wFlagField & EC_BSFLAG_LINE_CROSSED) {
        wPort = pBusSlave->m_wInputPort;
    } else if (oFf.bNotifyNotConnectedPortA && (pBusSlave->m_wFlagField & EC_BSFLAG_FIRST_PORT_NOT_CONNECTED) &&
               !HasPortBit(pBusSlave, EC_BSPORT_JUNCTION_RED_LINE_BREAK)) {
        wPort = 0;
    } else if (oFf.bNotifyUnexpectedConnectedPort && !m_bMaxBusSlaveExceeded &&
               (!IsRedConfigured() || oFf.bRedEnhancedLineCrossedDetectionEnabled || m_bLineBreakAtStart)) {
        // With redundancy configured this check needs the enhanced detection or a line break at
        // the start, and it is left out when there are more bus slaves than allowed.
        wPort = UnexpectedConnectedPort(pBusSlave);
    }
    if (wPort == EC_BS_NO_PORT) {
        // With nothing to report the mark of an earlier notification is taken back.
        pBusSlave->ChangeFlagField(0, EC_BSFLAG_LINE_CROSSED_NOTIFIED);
        return;
    }
    EC_T_SLAVE_PROP oProp;
    // The properties are gathered in a local record, because SendLineCrossed clears the shared
    // block before it copies them in.
    memset(&oProp, 0, sizeof(oProp));
    pBusSlave->GetSlaveProp(&oProp);
    SendLineCrossed(oProp, wPort);
    pBusSlave->ChangeFlagField(EC_BSFLAG_LINE_CROSSED_NOTIFIED, 0);
}

EC_T_VOID CEcBusTopology::SendLineCrossed(const EC_T_SLAVE_PROP& oProp, EC_T_WORD wPort)
{
    /* in the error form, as every notification from 0x10001 on: the slave's and the redundancy line's alike */
    EC_T_ERROR_NOTIFICATION_DESC* pErr = &m_pMaster->m_oNotificationSm.ErrorNotification;
    // The shared block still holds the previous notification. Only the header and the part used by
    // this type are cleared, the same length that is passed to Notify.
    memset(pErr, 0, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_LINE_CROSSED_DESC));
    pErr->dwNotifyErrorCode               = EC_NOTIFY_LINE_CROSSED;
    pErr->desc.LineCrossedDesc.SlaveProp  = oProp;
    pErr->desc.LineCrossedDesc.wInputPort = wPort;
    m_pMaster->Notify(EC_NOTIFY_LINE_CROSSED, 0, &m_pMaster->m_oNotificationSm,
                      EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_LINE_CROSSED_DESC));
    m_bLineCrossedNotified = EC_TRUE;
}

// Returns the lowest port that is connected without a known neighbour or, where junction
// redundancy is checked, whose junction link does not agree with the configuration. EC_BS_NO_PORT
// means that all ports fit.
EC_T_WORD CEcBusTopology::UnexpectedConnectedPort(const CEcBusSlave* pBusSlave) const
{
    const EC_T_WORD wJunctionPort = JunctionRedPort(pBusSlave->m_pCfgSlave);
    /* a junction slave whose port 1 is the junction link carries it where the configuration does not say */
    const EC_T_BOOL bCheckJunction =
        m_pMaster->m_bJunctionRedCheckConnection &&
        !((pBusSlave->m_wFlagField & EC_BSFLAG_BRANCHING) && (pBusSlave->m_awLinkPort[1] & EC_BSPORT_JUNCTION_RED_LINK));
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        EC_T_WORD wWord = pBusSlave->m_awLinkPort[wPort];
        // The ports towards the master, on the main and on the redundancy line, have no slave as
        // neighbour and would otherwise be reported as unexpected.
        if (!(wWord & EC_BSPORT_CONNECTED) || (wWord & EC_BSPORT_EBUS_SHORT_LOOP) ||
            ((pBusSlave == m_pBusSlaveMainPort) && (wPort == pBusSlave->m_wInputPort)) ||
            ((pBusSlave == m_pBusSlaveRedPort) && (wPort == m_wRedPort))) {
            continue;
        }
        EC_T_BOOL bJunctionLink = (wWord & EC_BSPORT_JUNCTION_RED_LINK) ? EC_TRUE : EC_FALSE;
        // A misfit is a difference between the two statements. With junction port 2 configured,
        // port 2 without the link bit and port 1 with it are both misfits. Without a configured
        // junction port each port carrying the bit is one.
        EC_T_BOOL bMisfit       = bCheckJunction && ((wPort == wJunctionPort) != (bJunctionLink != EC_FALSE));
        if ((pBusSlave->m_apBusSlaveChildren[wPort] == EC_NULL) || bMisfit) {
            return wPort;
        }
    }
    return EC_BS_NO_PORT;
}

// First brings the port bits in line with the configured junction connection, then compares break
// and notified bits to find a change, and last records whether a reported break still stands. The
// order matters, as a break marked in the first part is notified in the same call.
EC_T_VOID CEcBusTopology::NotifyJunctionRedChange(CEcBusSlave* pBusSlave)
{
    const EC_T_WORD wJunctionPort = JunctionRedPort(pBusSlave->m_pCfgSlave);
    if (m_pMaster->m_bJunctionRedCheckConnection && (wJunctionPort != EC_BS_NO_PORT)) {
        CEcBusSlave* pNeighbour = pBusSlave->m_apBusSlaveChildren[wJunctionPort];
        CEcSlave*    pJunction  = m_pMaster->GetSlaveByCfgFixedAddr(pBusSlave->m_pCfgSlave->m_pEniSlave->wJunctionRedSlave);
        // An open junction port is marked both as junction link and as line break; port 0 is
        // marked as lying in the junction segment.
        if (!(pBusSlave->m_awLinkPort[wJunctionPort] & EC_BSPORT_CONNECTED)) {
            pBusSlave->ChangeLinkPort(wJunctionPort, (EC_T_WORD)(EC_BSPORT_JUNCTION_RED_LINK | EC_BSPORT_JUNCTION_RED_LINE_BREAK), 0);
            pBusSlave->ChangeLinkPort(0, EC_BSPORT_IN_JUNCTION_RED_SEGMENT, 0);
        } else if ((pJunction != EC_NULL) && (pNeighbour != EC_NULL) && (pNeighbour->m_pCfgSlave == pJunction)) {
            // The link is confirmed only if the neighbour at the port is paired with the
            // configured partner, so the slaves must have been identified before.
            pBusSlave->ChangeLinkPort(wJunctionPort, EC_BSPORT_JUNCTION_RED_LINK, 0);
        }
    }
    EC_T_WORD wChanged = EC_BS_NO_PORT;
    for (EC_T_WORD wPort = 0; (wPort < EC_BS_NUM_PORTS) && (wChanged == EC_BS_NO_PORT); wPort++) {
        EC_T_WORD wWord = pBusSlave->m_awLinkPort[wPort];
        // Break set and notified clear is a new break, break clear and notified set is a repaired
        // one, and equal bits mean no change. At most one port, the lowest that changed, is
        // handled per call.
        if (((wWord & EC_BSPORT_JUNCTION_RED_LINE_BREAK) != 0) != ((wWord & EC_BSPORT_JUNCTION_RED_NOTIFIED) != 0)) {
            wChanged = wPort;
        }
    }
    if (wChanged != EC_BS_NO_PORT) {
        EC_T_WORD& rwWord     = pBusSlave->m_awLinkPort[wChanged];
        EC_T_BOOL  bLineBreak = (rwWord & EC_BSPORT_JUNCTION_RED_LINE_BREAK) ? EC_TRUE : EC_FALSE;
        m_pMaster->NotifyJunctionRedChange(pBusSlave, wChanged, bLineBreak);
        // The notified bit follows the state just reported, so the next run stays silent until the
        // break bit changes again.
        if (bLineBreak) {
            rwWord |= EC_BSPORT_JUNCTION_RED_NOTIFIED;
        } else {
            rwWord &= (EC_T_WORD)~EC_BSPORT_JUNCTION_RED_NOTIFIED;
        }
    }
    /* only changes are notified, but every run tells whether a reported break still stands: the run clears the
     * flag when it starts */
    if (HasPortBit(pBusSlave, EC_BSPORT_JUNCTION_RED_NOTIFIED)) {
        m_bJunctionRedLineBreakNotified = EC_TRUE;
    }
}

EC_T_VOID CEcBusTopology::NotifyPdiWatchdog(CEcBusSlave* pBusSlave)
{
    if (!(pBusSlave->m_wFlagField & EC_BSFLAG_PDI_WATCHDOG_EXPIRED)) {
        return;
    }
    // Cleared before the device type is tested, so an expiry is consumed in either case and
    // reported at most once.
    pBusSlave->ChangeFlagField(0, EC_BSFLAG_PDI_WATCHDOG_EXPIRED);
    /* an emulated device has no application behind its PDI to watch */
    if (pBusSlave->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION) {
        return;
    }
    EC_T_ERROR_NOTIFICATION_DESC* pErr = &m_pMaster->m_oNotificationSm.ErrorNotification;
    memset(pErr, 0, EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_PDIWATCHDOG_DESC));
    pErr->dwNotifyErrorCode = EC_NOTIFY_PDIWATCHDOG;
    pBusSlave->GetSlaveProp(&pErr->desc.PdiWatchdogDesc.SlaveProp);
    m_pMaster->Notify(EC_NOTIFY_PDIWATCHDOG, 0, &m_pMaster->m_oNotificationSm,
                      EC_ERROR_NOTIFICATION_HDR_LEN + sizeof(EC_T_PDIWATCHDOG_DESC));
    EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_INFO, "Notify EC_NOTIFY_PDIWATCHDOG(0x%04X, %d)\n",
              (unsigned)pErr->desc.PdiWatchdogDesc.SlaveProp.wAutoIncAddr,
              (EC_T_INT)pErr->desc.PdiWatchdogDesc.SlaveProp.wStationAddress);
}

// Compares the slave's actual predecessor and port with the previous ports the ENI allows. Slaves
// at a break, without a neighbour at port 0 or without a configured predecessor are left out, as
// there is nothing to compare.
EC_T_VOID CEcBusTopology::NotifyUnexpectedLocation(CEcBusSlave* pBusSlave)
{
    CEcBusSlave*    pPrev = pBusSlave->m_apBusSlaveChildren[0];
    const CEcSlave* pCfg  = pBusSlave->m_pCfgSlave;
    if (IsBusSlaveAtLineBreak(pBusSlave) || HasPortBit(pBusSlave, EC_BSPORT_JUNCTION_RED_LINE_BREAK) ||
        (pPrev == EC_NULL) || (pCfg == EC_NULL) || (pCfg->m_pEniSlave == EC_NULL) ||
        (pCfg->m_pEniSlave->wNumPreviousPorts == 0)) {
        return;
    }
    EC_T_WORD wPrevPort = EC_BS_NO_PORT;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        // Looks for the predecessor's port that leads here. A junction link is passed over because
        // it closes the ring and is not the way the slave is reached.
        if ((pPrev->m_apBusSlaveChildren[wPort] == pBusSlave) &&
            !(pPrev->m_awLinkPort[wPort] & EC_BSPORT_JUNCTION_RED_LINK)) {
            wPrevPort = wPort;
            break;
        }
    }
    const EC_T_ENI_SLAVE* pEni = pCfg->m_pEniSlave;
    for (EC_T_DWORD dwIdx = 0; dwIdx < NumPreviousPorts(pEni); dwIdx++) {
        const EC_T_SLAVE_PORT_DESC& oPrev   = pEni->aoPreviousPort[dwIdx];
        const CEcSlave*             pNamed  = m_pMaster->GetSlaveByCfgFixedAddr(oPrev.wSlaveAddress);
        // One fitting entry is enough, but address and port must match in the same entry: with
        // 1001 port 1 and 1002 port 2 allowed, a slave at 1001 port 2 is misplaced. An entry
        // without a port, or one naming a slave whose absence is ignored, is accepted unchecked.
        if (((oPrev.wSlaveAddress == pPrev->m_wStationFixedAddress) && (oPrev.wPortNumber == wPrevPort)) ||
            (oPrev.wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG) || ((pNamed != EC_NULL) && pNamed->m_bIgnoreAbsence)) {
            return;
        }
    }
    // The status is written for each misplaced slave, while the notification below goes out only
    // for the first mismatch of the run.
    EcWordStoreRelaxed(&pBusSlave->m_dwScanStatus, (EC_T_DWORD)EC_E_BUSCONFIG_MISMATCH);
    if (!m_bBusMismatchNotified) {
        m_pMaster->NotifyScanBusMismatch(pBusSlave, pPrev, wPrevPort, EC_NULL);
        m_bBusMismatchNotified = EC_TRUE;
    }
}

// Takes an unexpected bus slave, a missing configured slave or both, and tries to derive the one
// not given, so that the notification can name what was found and what was expected at that place.
EC_T_VOID CEcBusTopology::NotifyBusMismatch(CEcBusSlave* pBusSlaveUnexpected, CEcSlave* pCfgSlaveMissing)
{
    // Only the notifications depend on this; the scan status of the bus slave is updated either
    // way.
    const EC_T_BOOL bAllowed    = !m_bBusMismatchNotified && m_pMaster->m_FeatureField.bNotifyUnexpectedBusSlaves;
    CEcBusSlave*    pUnexpected = pBusSlaveUnexpected;
    CEcSlave*       pMissing    = pCfgSlaveMissing;
    CEcBusSlave*    pPrev       = EC_NULL;
    EC_T_WORD       wPrevPort   = EC_BS_NO_PORT;

    if (pUnexpected != EC_NULL) {
        wPrevPort = pUnexpected->m_wPortAtParent;
        pPrev     = (pUnexpected->m_wParentPort < EC_BS_NUM_PORTS)
                        ? pUnexpected->m_apBusSlaveChildren[pUnexpected->m_wParentPort]
                        : EC_NULL;
        if (pMissing == EC_NULL) {
            if (pPrev != EC_NULL) {
                CEcSlave* pPrevCfg = pPrev->m_pCfgSlave;
                if ((pPrevCfg != EC_NULL) && (wPrevPort < EC_BS_NUM_PORTS)) {
                    CEcSlaveList::CNode* pNode = pPrevCfg->m_aoPossiblePortChildrenList[wPrevPort].GetFirstNode();
                    // The first slave configured for the parent's port is taken as the one that
                    // should be here.
                    pMissing                   = (pNode == EC_NULL) ? EC_NULL : pNode->data;
                }
            } else if ((pUnexpected == m_pBusSlaveRoot) && (m_pMaster->m_nCfgSlaveCount != 0)) {
                pMissing = m_pMaster->m_ppEcSlave[0];
            }
            // A derived slave is dropped if it is present elsewhere or belongs to a hot-connect
            // group, whose absence is allowed.
            if ((pMissing != EC_NULL) && ((pMissing->m_ePresenceOnBus == ePRESENT) || (pMissing->m_dwHCGroupId != 0))) {
                pMissing = EC_NULL;
            }
        }
    } else if ((pMissing != EC_NULL) && (pMissing->m_pEniSlave != EC_NULL)) {
        pUnexpected = UnexpectedAtPlaceOf(pMissing, &pPrev, &wPrevPort);
    }

    if (pUnexpected != EC_NULL) {
        CEcSlave* pSame = m_pMaster->GetSlaveByIdentification(pUnexpected->m_wIdentificationValue);
        // Another bus slave already stands for the configured slave with this identification
        // value, so this one is a second copy of it.
        if ((pSame != EC_NULL) && (pSame->m_pBusSlave != EC_NULL) && (pSame->m_pBusSlave != pUnexpected)) {
            pUnexpected->m_pBusSlaveDuplicate = pSame->m_pBusSlave;
        }
        CEcBusSlave* pDup = pUnexpected->m_pBusSlaveDuplicate;
        if (pDup != EC_NULL) {
            EcWordStoreRelaxed(&pUnexpected->m_dwScanStatus, (EC_T_DWORD)EC_E_DUPLICATE);
            if (bAllowed) {
                m_pMaster->NotifyScanBusDuplicateHcNode(pUnexpected, pPrev, wPrevPort, pDup->m_pCfgSlave);
                m_bBusMismatchNotified = EC_TRUE;
            }
            // A duplicate has a status and a notification of its own and must not go on to be
            // reported as a plain mismatch.
            return;
        }
        EcWordStoreRelaxed(&pUnexpected->m_dwScanStatus, (EC_T_DWORD)EC_E_BUSCONFIG_MISMATCH);
    }
    if (bAllowed) {
        m_pMaster->NotifyScanBusMismatch(pUnexpected, pPrev, wPrevPort, pMissing);
        m_bBusMismatchNotified = EC_TRUE;
    }
}

// Goes to the place where the missing slave should be and returns the bus slave found there, if it
// is unpaired. The two outputs are written only if the configured predecessor is on the bus, so
// the caller must preset them.
CEcBusSlave* CEcBusTopology::UnexpectedAtPlaceOf(CEcSlave* pMissing, CEcBusSlave** ppPrev, EC_T_WORD* pwPrevPort)
{
    const EC_T_ENI_SLAVE* pEni     = pMissing->m_pEniSlave;
    CEcSlave*             pPrevCfg = EC_NULL;
    EC_T_WORD             wPort    = EC_BS_NO_PORT;
    if (pEni->wNumPreviousPorts != 0) {
        const EC_T_SLAVE_PORT_DESC& oPrev = pEni->aoPreviousPort[0];
        if (oPrev.wPortNumber & EC_CFG_PORT_EXCLUDED_FLAG) {
            // Without a port the predecessor is the entry before in the configuration: slave 4
            // follows entry 3, and slave 0 has none. As no port is known, the predecessor is
            // handed back but no bus slave can be named.
            pPrevCfg = (pMissing->m_dwSlaveId == 0) ? EC_NULL : m_pMaster->m_ppEcSlave[pMissing->m_dwSlaveId - 1];
        } else {
            pPrevCfg = m_pMaster->GetSlaveByCfgFixedAddr(oPrev.wSlaveAddress);
            /* a port the slave cannot have names no neighbour */
            wPort = (oPrev.wPortNumber < EC_BS_NUM_PORTS) ? oPrev.wPortNumber : EC_BS_NO_PORT;
        }
    }
    CEcBusSlave* pUnexpected = EC_NULL;
    if ((pPrevCfg != EC_NULL) && (pPrevCfg->m_pBusSlave != EC_NULL)) {
        *ppPrev     = pPrevCfg->m_pBusSlave;
        *pwPrevPort = wPort;
        pUnexpected = (wPort == EC_BS_NO_PORT) ? EC_NULL : (*ppPrev)->m_apBusSlaveChildren[wPort];
    } else if ((m_pMaster->m_nCfgSlaveCount != 0) && (pMissing == m_pMaster->m_ppEcSlave[0])) {
        // The first configured slave has no predecessor to start from; its place is the start of
        // the bus.
        pUnexpected = m_pBusSlaveRoot;
    }
    /* only a bus slave that stands for no configured slave takes the missing one's place */
    return ((pUnexpected != EC_NULL) && (pUnexpected->m_pCfgSlave == EC_NULL)) ? pUnexpected : EC_NULL;
}
