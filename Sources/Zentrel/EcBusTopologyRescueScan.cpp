#include "EcBusTopologyRescueScan.h"

#include "EcAtomicWord.h"
#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcError.h"
#include "EcFiFo.h"
#include "EcIf.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOs.h"
#include "EcOsLockGuard.h"
#include "EcSlave.h"
#include "EcText.h"

#include <new>

namespace {

/* the next port after p in frame order (0, 3, 1, 2); 0: the slave is done */
const EC_T_WORD c_awNextPortToCheckOrder[EC_BS_NUM_PORTS] = {3, 2, 0, 1};

/* ports 1 to 3 closed, port 0 on auto close, forwarding bit and RX FIFO size as after power-on */
const EC_T_DWORD c_dwDlControlCloseAllButPort0 = 0x0007FD01;
/* the same with every port on auto close, as the search opens them: what a slave gets back whose DL control
 * could not be read before its ports were closed */
const EC_T_DWORD c_dwDlControlAutoCloseAll = 0x00075501;

const EC_T_DWORD C_dwInvokeIdRescue = 0x20025;
const EC_T_WORD  C_wAdoDlControl    = 0x0100;
const EC_T_WORD  C_wLenDlControl    = 4;
const EC_T_DWORD C_dwLoopAutoClose  = 1;
const EC_T_DWORD C_dwLoopClosed     = 3;

const EC_T_WORD C_wCandidatePort = EC_BSPORT_IMPLEMENTED | EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION;

/* raises or lowers a masking counter, never below 0 */
EC_T_VOID StepCount(EC_T_DWORD* pdwCount, EC_T_BOOL bUp)
{
    if (bUp) {
        (*pdwCount)++;
    } else if (*pdwCount != 0) {
        (*pdwCount)--;
    }
}

} // namespace

CRescueScan::CRescueScan(CQuorInterface* pInterface)
    : m_pInterface(pInterface), m_pMaster(pInterface->m_oVelEcatDesc.poMaster), m_dwScanMs(0), m_bUnanswered(EC_FALSE),
      m_aClosed(EC_NULL), m_dwClosed(0), m_dwClosedMax(0)
{
}

EC_T_VOID CRescueScan::MaskNotifications(EC_T_BOOL bMask)
{
    StepCount(&m_pMaster->m_dwFrameResponseNotifyMaskedCnt, bMask);
    StepCount(&m_pMaster->m_dwNotifySBMismatchMaskedCnt, bMask);
    StepCount(&m_pMaster->m_dwNotifySBStatusMaskedCnt, bMask);
    StepCount(&m_pMaster->m_dwNotifyJunctionRedChangeMaskedCnt, bMask);
    m_pMaster->m_pBusTopology->m_bPortOperationsEnabled = bMask ? EC_FALSE : EC_TRUE;
}

EC_T_DWORD CRescueScan::RescueScan(EC_T_DWORD dwTimeout)
{
    CFiFoListDyn<EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION> oLocations;
    EC_T_DWORD dwRes = oLocations.InitInstance(4 * (EC_T_DWORD)m_pMaster->m_wMaxBusSlaves);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    /* each slave is closed once, when the search reaches it */
    m_dwClosedMax = (EC_T_DWORD)m_pMaster->m_wMaxBusSlaves + 1;
    m_aClosed     = new (std::nothrow) EC_T_RESCUE_CLOSED_SLAVE[m_dwClosedMax];
    if (m_aClosed == EC_NULL) {
        return EC_E_NOMEMORY;
    }
    m_dwClosed = 0;
    MaskNotifications(EC_TRUE);
    /* the search times itself and its scans on the jobs' clock, which stands still while the job task is held
     * (the gate's wait before this call): started on it stale, the wait would count against the search and as the
     * first scan's length, and the reserve for the reopening would end the search before it had begun */
    EcWordStoreRelaxed(&m_pMaster->m_dwMsecCounter, OsQueryMsecCount());
    /* without a limit the scans still get theirs (a scan with limit 0 would only be queued) */
    if (dwTimeout != EC_WAITINFINITE) {
        m_Timeout.Start(dwTimeout, &m_pMaster->m_dwMsecCounter);
    }
    do {
        dwRes = Scan();
    } while ((dwRes == EC_E_BUSY) && !Elapsed());
    /* each port the search opens waits the topology-change delay: a bus with nothing to rescue is not searched */
    if (!NothingToRescue(dwRes)) {
        dwRes = Search(&oLocations);
    }
    /* however the search ended, the bus is left as it was found but for the ports closed for good */
    const EC_T_DWORD dwReopen = Reopen();
    if (dwRes == EC_E_NOERROR) {
        dwRes = dwReopen;
    }
    delete[] m_aClosed;
    m_aClosed = EC_NULL;
    /* without a slave left to answer, the topology the locations would name is gone */
    EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION oLocation;
    while ((dwRes == EC_E_FRAMELOSS_AFTER_SLAVE) && oLocations.Remove(oLocation)) {
        CEcBusSlave* pBusSlave = BusSlaveAt(oLocation.wAutoIncAddr);
        if (pBusSlave != EC_NULL) {
            pBusSlave->m_awLinkPort[oLocation.wPort] |= EC_BSPORT_FRAME_LOSS;
            m_pMaster->NotifyFramelossAfterSlave(pBusSlave, oLocation.wPort);
        }
    }
    MaskNotifications(EC_FALSE);
    m_pMaster->NotifyTopologyChangeDone(dwRes);
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "RescueScan: %s (0x%x)\n", EcErrorText(dwRes),
              (unsigned)dwRes);
    return dwRes;
}

EC_T_BOOL CRescueScan::NothingToRescue(EC_T_DWORD dwFirstScan)
{
    /* frames lost at a slave or cable leave no slave answering: a scan that reaches slaves, and no closed port
     * with something behind it that may hide more, leave nothing to locate */
    return ((dwFirstScan == EC_E_NOERROR) && (ConnectedSlaves() != 0) &&
            !m_pMaster->m_pBusTopology->HasNewPortConnection() && !Elapsed())
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_DWORD CRescueScan::Search(CFiFoListDyn<EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION>* poLocations)
{
    EC_T_DWORD dwFound  = 0;
    EC_T_WORD  wAutoInc = 0;
    EC_T_WORD  wPort    = 0;
    for (;;) {
        if (Elapsed()) {
            /* a search cut short has not shown the bus free of frame loss */
            return (dwFound != 0) ? EC_E_FRAMELOSS_AFTER_SLAVE : EC_E_TIMEOUT;
        }
        const EC_T_DWORD dwRes = CheckPortForFrameLoss(wAutoInc, wPort);
        if (dwRes == EC_E_FRAMELOSS_AFTER_SLAVE) {
            EC_T_FRAMELOSS_AFTER_SLAVE_LOCATION oLocation = {wAutoInc, wPort};
            if (poLocations->Add(oLocation)) {
                dwFound++;
            }
        } else if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        if (ConnectedSlaves() == 0) {
            return m_pInterface->IsAnyLinkUsable() ? EC_E_FRAME_LOST : EC_E_LINK_DISCONNECTED;
        }
        if (!GetNextPortToCheck(&wAutoInc, &wPort)) {
            return Elapsed() ? EC_E_TIMEOUT : ((dwFound != 0) ? EC_E_FRAMELOSS_AFTER_SLAVE : EC_E_NOERROR);
        }
    }
}

CEcBusSlave* CRescueScan::BusSlaveAt(EC_T_WORD wAutoIncAddr) const
{
    CEcBusTopology* pTopo     = m_pMaster->m_pBusTopology;
    CEcBusSlave*    pBusSlave = EC_NULL;
    if (pTopo->m_pBusSlavesByIndex == EC_NULL) {
        return EC_NULL;
    }
    CEcOsLockGuard oLock(pTopo->m_poBusSlaveListLock);
    const EC_T_DWORD dwBusIndex = (EC_T_WORD)(0 - wAutoIncAddr);
    return pTopo->m_pBusSlavesByIndex->LookupNoLock(dwBusIndex, pBusSlave) ? pBusSlave : EC_NULL;
}

CEcBusSlave* CRescueScan::JunctionPartner(const CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_WORD* pwPartnerPort) const
{
    const CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
    if ((pCfgSlave == EC_NULL) || (pCfgSlave->m_pEniSlave == EC_NULL) ||
        (pCfgSlave->m_pEniSlave->wJunctionRedPort != wPort)) {
        return EC_NULL;
    }
    const CEcSlave* pPartner = m_pMaster->GetSlaveByAddr(pCfgSlave->m_pEniSlave->wJunctionRedSlave);
    if ((pPartner == EC_NULL) || (pPartner->m_pBusSlave == EC_NULL) || (pPartner->m_pEniSlave == EC_NULL) ||
        (pPartner->m_pEniSlave->wJunctionRedPort >= EC_BS_NUM_PORTS)) {
        return EC_NULL;
    }
    *pwPartnerPort = pPartner->m_pEniSlave->wJunctionRedPort;
    return pPartner->m_pBusSlave;
}

EC_T_DWORD CRescueScan::WriteDlControl(EC_T_BYTE byCmd, EC_T_WORD wAdp, EC_T_DWORD dwDlControl, EC_T_BOOL bCloses)
{
    EC_T_BYTE abyData[C_wLenDlControl];
    EcSetDword(abyData, dwDlControl);
    const EC_T_DWORD dwRes =
        m_pInterface->TransferRegisterCmd(EC_NULL, C_dwInvokeIdRescue, byCmd, ((EC_T_DWORD)wAdp << 16) | C_wAdoDlControl,
                                          abyData, C_wLenDlControl, TransferMs());
    /* closing a port can swallow the answer to the write that closes it */
    return ((dwRes == EC_E_TIMEOUT) && bCloses) ? EC_E_NOERROR : dwRes;
}

EC_T_DWORD CRescueScan::CloseAllButPort0(EC_T_WORD wAutoIncAddr)
{
    if (m_dwClosed == m_dwClosedMax) {
        return EC_E_NOMEMORY;
    }
    EC_T_BYTE        abyData[C_wLenDlControl] = {0, 0, 0, 0};
    const EC_T_DWORD dwRead = m_pInterface->TransferRegisterCmd(EC_NULL, C_dwInvokeIdRescue, EC_CMD_TYPE_APRD,
                                                                ((EC_T_DWORD)wAutoIncAddr << 16) | C_wAdoDlControl,
                                                                abyData, C_wLenDlControl, TransferMs());
    m_aClosed[m_dwClosed].wAutoIncAddr = wAutoIncAddr;
    m_aClosed[m_dwClosed].dwDlControl  = (dwRead == EC_E_NOERROR) ? EcGetDword(abyData) : c_dwDlControlAutoCloseAll;
    m_dwClosed++;
    return WriteDlControl(EC_CMD_TYPE_APWR, wAutoIncAddr, c_dwDlControlCloseAllButPort0);
}

EC_T_VOID CRescueScan::KeepClosed(EC_T_WORD wAutoIncAddr, EC_T_WORD wPort)
{
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwClosed; dwIdx++) {
        if (m_aClosed[dwIdx].wAutoIncAddr == wAutoIncAddr) {
            m_aClosed[dwIdx].dwDlControl = EcDlControlSetPortLoop(m_aClosed[dwIdx].dwDlControl, wPort, C_dwLoopClosed);
        }
    }
}

EC_T_DWORD CRescueScan::Reopen()
{
    /* a write that no slave takes finds no slave at its position: one behind a port that closed itself while its
     * neighbour was off or its cable out (an auto-close port opens again only when written again), or one just
     * powered on and still loading. The writes start again from the first slave, while the time left holds each of
     * them once more and the scan after them; without a time-out, until for the master's scan time-out no write has
     * been taken further than before. A write whose answer is lost is made again while a port change may take to
     * settle: the port it opens may have connected a loss the search did not reach */
    const EC_T_DWORD dwUntakenMs = m_pMaster->m_FeatureField.dwSBTimeout;
    const EC_T_DWORD dwSettleMs  = m_pMaster->m_FeatureField.dwTopologyChangeDelay;
    CEcTimer         oUntaken;
    CEcTimer         oSettle;
    oUntaken.Start(dwUntakenMs, &m_pMaster->m_dwMsecCounter);
    oSettle.Start(dwSettleMs, &m_pMaster->m_dwMsecCounter);
    EC_T_DWORD dwRes   = EC_E_NOERROR;
    EC_T_DWORD dwIdx   = 0;
    EC_T_DWORD dwTaken = 0; /* the writes taken so far, counted from the first slave */
    while (dwIdx < m_dwClosed) {
        const EC_T_DWORD dwWrite = WriteDlControl(EC_CMD_TYPE_APWR, m_aClosed[dwIdx].wAutoIncAddr,
                                                  m_aClosed[dwIdx].dwDlControl, EC_FALSE);
        if ((dwWrite == EC_E_NOERROR) && (dwIdx >= dwTaken)) {
            dwTaken = dwIdx + 1;
            oUntaken.Start(dwUntakenMs, &m_pMaster->m_dwMsecCounter);
            oSettle.Start(dwSettleMs, &m_pMaster->m_dwMsecCounter);
        }
        const EC_T_BOOL bTimeLeft = m_Timeout.IsStarted() ? (m_Timeout.GetRemainingTime() > ReopenMs(1))
                                                          : !oUntaken.IsElapsed();
        const EC_T_BOOL bAgain    = ((dwWrite == EC_E_NOTREADY) || ((dwWrite == EC_E_TIMEOUT) && !oSettle.IsElapsed())) &&
                                 bTimeLeft;
        if (!bAgain) {
            if (dwRes == EC_E_NOERROR) {
                dwRes = dwWrite;
            }
            dwIdx++;
        } else if (dwWrite == EC_E_NOTREADY) {
            dwIdx = 0;
        }
    }
    /* the last scan of the search did not see the slaves behind the ports just opened: left unknown, the next
     * topology change would take them for new ones, with temporary addresses under which the closed-port list
     * does not know their ports, and open what the application closed */
    if ((m_dwClosed != 0) && !m_Timeout.IsElapsed()) {
        const EC_T_DWORD dwScan = Scan(EC_TRUE);
        if (dwRes == EC_E_NOERROR) {
            dwRes = dwScan;
        }
    }
    return dwRes;
}

EC_T_DWORD CRescueScan::ReopenMs(EC_T_DWORD dwTries) const
{
    /* a scan that finds slaves anew takes longer than those of the search, each of which found one */
    return 2 * m_dwScanMs + m_dwClosed * dwTries * (m_pMaster->m_dwAcycCmdTimeout + 1);
}

EC_T_DWORD CRescueScan::SearchRemaining() const
{
    if (!m_Timeout.IsStarted()) {
        return EC_WAITINFINITE;
    }
    const EC_T_DWORD dwRemaining = m_Timeout.GetRemainingTime();
    const EC_T_DWORD dwReserve   = ReopenMs(2);
    return (dwRemaining > dwReserve) ? (dwRemaining - dwReserve) : 0;
}

EC_T_BOOL CRescueScan::Elapsed() const
{
    return (m_Timeout.IsElapsed() || (SearchRemaining() == 0)) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CRescueScan::Delay(EC_T_DWORD dwMs)
{
    /* the jobs are stopped for the rescue scan: waiting without driving them would stop the bus cycle too; the
     * rescue scan's own limit cuts the wait short */
    CEcTimer oDelay;
    oDelay.Start(dwMs);
    while (!oDelay.IsElapsed() && !Elapsed()) {
        m_pInterface->DriveJobsWhileInactive();
    }
}

EC_T_DWORD CRescueScan::TransferMs() const
{
    const EC_T_DWORD dwAcyc = m_pMaster->m_dwAcycCmdTimeout;
    return m_Timeout.IsStarted() ? EC_MAX((EC_T_DWORD)1, EC_MIN(dwAcyc, m_Timeout.GetRemainingTime())) : dwAcyc;
}

EC_T_DWORD CRescueScan::MsecNow() const
{
    return EcWordLoad(&m_pMaster->m_dwMsecCounter);
}

EC_T_DWORD CRescueScan::Scan(EC_T_BOOL bFinal)
{
    m_bUnanswered = EC_FALSE;
    for (;;) {
        /* a scan whose frames are lost repeats its steps until its limit: the scan timeout of the master bounds
         * each scan, and the rescue scan's own limit bounds them all */
        EC_T_DWORD dwLimit = m_pMaster->m_FeatureField.dwSBTimeout;
        if (m_Timeout.IsStarted()) {
            const EC_T_DWORD dwLeft = bFinal ? m_Timeout.GetRemainingTime() : SearchRemaining();
            dwLimit                 = EC_MAX((EC_T_DWORD)1, EC_MIN(dwLimit, dwLeft));
        }
        const EC_T_DWORD dwStart = MsecNow();
        const EC_T_DWORD dwRes   = m_pInterface->ScanBus(dwLimit);
        m_dwScanMs               = EC_MAX(m_dwScanMs, MsecNow() - dwStart);
        switch (dwRes) {
        case EC_E_BUSCONFIG_MISMATCH:
        case EC_E_REDLINEBREAK:
        case EC_E_LINE_CROSSED:
        case EC_E_JUNCTION_RED_LINE_BREAK:
            return EC_E_NOERROR;
        case EC_E_TIMEOUT:
        case EC_E_FRAME_LOST:
            if (bFinal ? m_Timeout.IsElapsed() : Elapsed()) {
                return EC_E_TIMEOUT;
            }
            /* no slave answers a broadcast either: the frames are lost; else the scan is tried again */
            if (!SlavesAnswer()) {
                m_bUnanswered = EC_TRUE;
                return EC_E_NOERROR;
            }
            break;
        default:
            return dwRes;
        }
    }
}

EC_T_BOOL CRescueScan::SlavesAnswer()
{
    EC_T_BYTE abyData[2] = {0, 0};
    return (m_pInterface->TransferRegisterCmd(EC_NULL, C_dwInvokeIdRescue, EC_CMD_TYPE_BRD, 0, abyData, sizeof(abyData),
                                              TransferMs()) == EC_E_NOERROR)
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_DWORD CRescueScan::ConnectedSlaves()
{
    return m_bUnanswered ? 0 : m_pInterface->GetNumConnectedSlaves();
}

EC_T_DWORD CRescueScan::CheckPortForFrameLoss(EC_T_WORD wAutoIncAddr, EC_T_WORD wPort)
{
    const EC_T_BOOL bFirst       = ((wAutoIncAddr == 0) && (wPort == 0)) ? EC_TRUE : EC_FALSE;
    EC_T_WORD       wStation     = 0;
    EC_T_DWORD      dwDlControl  = 0;
    EC_T_WORD       wPartner     = 0;
    EC_T_WORD       wPartnerPort = 0;
    EC_T_WORD       wPartnerAuto = 0;
    EC_T_DWORD      dwPartnerCtl = 0;
    EC_T_DWORD      dwRes        = EC_E_NOERROR;
    const EC_T_DWORD dwClosedBefore = m_dwClosed;
    if (bFirst) {
        dwRes = CloseAllButPort0(0);
    } else {
        const CEcBusSlave* pBusSlave = BusSlaveAt(wAutoIncAddr);
        if (pBusSlave == EC_NULL) {
            return EC_E_NOTFOUND;
        }
        wStation    = pBusSlave->m_wStationFixedAddress;
        dwDlControl = pBusSlave->m_dwDlControl;
        EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "RescueScanCheckPortForFrameLoss: 0x%04x, %d, %d...\n",
                  (unsigned)wStation, (int)(EC_T_SWORD)wAutoIncAddr, (int)wPort);
        const CEcBusSlave* pPartner = JunctionPartner(pBusSlave, wPort, &wPartnerPort);
        if (pPartner != EC_NULL) {
            wPartner     = pPartner->m_wStationFixedAddress;
            wPartnerAuto = pPartner->GetAutoIncAddr();
            dwPartnerCtl = pPartner->m_dwDlControl;
            dwRes        = WriteDlControl(EC_CMD_TYPE_FPWR, wPartner, EcDlControlSetPortLoop(dwPartnerCtl, wPartnerPort, C_dwLoopAutoClose));
        }
        if (dwRes == EC_E_NOERROR) {
            dwRes = WriteDlControl(EC_CMD_TYPE_FPWR, wStation, EcDlControlSetPortLoop(dwDlControl, wPort, C_dwLoopAutoClose));
        }
        Delay(m_pMaster->m_FeatureField.dwTopologyChangeDelay);
        if ((dwRes == EC_E_NOERROR) && Elapsed()) {
            dwRes = EC_E_TIMEOUT;
        }
        if ((dwRes == EC_E_NOERROR) && (wPartner == 0)) {
            /* ports open in frame order and every later one is still closed: the slave just reached is the last */
            dwRes = CloseAllButPort0((EC_T_WORD)(0 - ConnectedSlaves()));
        }
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = Scan();
    }
    if ((dwRes == EC_E_NOERROR) && (ConnectedSlaves() == 0)) {
        dwRes = EC_E_FRAMELOSS_AFTER_SLAVE;
        if (!bFirst) {
            /* the port stays closed, and the bus before it is scanned again; the slave behind it is out of reach */
            m_dwClosed = dwClosedBefore;
            KeepClosed(wAutoIncAddr, wPort);
            EC_T_DWORD dwClose = EC_E_NOERROR;
            if (wPartner != 0) {
                KeepClosed(wPartnerAuto, wPartnerPort);
                dwClose = WriteDlControl(EC_CMD_TYPE_FPWR, wPartner, EcDlControlSetPortLoop(dwPartnerCtl, wPartnerPort, C_dwLoopClosed));
            }
            if (dwClose == EC_E_NOERROR) {
                dwClose = WriteDlControl(EC_CMD_TYPE_FPWR, wStation, EcDlControlSetPortLoop(dwDlControl, wPort, C_dwLoopClosed));
            }
            if (dwClose == EC_E_NOERROR) {
                dwClose = Scan();
            }
            if (dwClose != EC_E_NOERROR) {
                dwRes = dwClose;
            }
        }
    }
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "RescueScanCheckPortForFrameLoss: %d, %d, %d: %s (0x%x)\n",
              (int)wStation, (int)(EC_T_SWORD)wAutoIncAddr, (int)wPort, EcErrorText(dwRes), (unsigned)dwRes);
    return dwRes;
}

EC_T_BOOL CRescueScan::GetNextPortToCheck(EC_T_WORD* pwAutoIncAddr, EC_T_WORD* pwPort)
{
    CEcBusSlave* pBusSlave = BusSlaveAt(*pwAutoIncAddr);
    if (pBusSlave == EC_NULL) {
        return EC_FALSE;
    }
    EC_T_WORD wPort = *pwPort;
    EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE, "RescueScanGetNextPortToCheck: 0x%04x, %d, %d\n",
              (unsigned)pBusSlave->m_wStationFixedAddress, (int)(EC_T_SWORD)*pwAutoIncAddr, (int)wPort);
    EC_T_BOOL bCameUp = EC_FALSE;
    while (!Elapsed()) {
        CEcBusSlave* pNeighbour = (wPort < EC_BS_NUM_PORTS) ? pBusSlave->m_apBusSlaveChildren[wPort] : EC_NULL;
        if (!bCameUp && (pNeighbour != EC_NULL) && !(pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_JUNCTION_RED_LINK)) {
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "RescueScanGetNextPortToCheck: descent from %d, %d to %d, %d\n", (int)pBusSlave->m_dwBusIndex,
                      (int)wPort, (int)pNeighbour->m_dwBusIndex, (int)pNeighbour->m_wParentPort);
            pBusSlave = pNeighbour;
            wPort     = pNeighbour->m_wParentPort;
        }
        bCameUp = EC_FALSE;
        wPort   = (wPort < EC_BS_NUM_PORTS) ? c_awNextPortToCheckOrder[wPort] : 0;
        if (wPort == 0) {
            CEcBusSlave* pParent = (pBusSlave->m_wParentPort < EC_BS_NUM_PORTS)
                                       ? pBusSlave->m_apBusSlaveChildren[pBusSlave->m_wParentPort]
                                       : EC_NULL;
            if (pParent == EC_NULL) {
                return EC_FALSE;
            }
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "RescueScanGetNextPortToCheck: ascend from %d, %d to %d, %d\n", (int)pBusSlave->m_dwBusIndex,
                      (int)wPort, (int)pParent->m_dwBusIndex, (int)pBusSlave->m_wPortAtParent);
            wPort     = pBusSlave->m_wPortAtParent;
            pBusSlave = pParent;
            bCameUp   = EC_TRUE;
            continue;
        }
        if (((pBusSlave->m_awLinkPort[wPort] & C_wCandidatePort) == C_wCandidatePort) &&
            !m_pMaster->m_oHotConnect.IsPortClosed(pBusSlave->m_wStationFixedAddress, wPort)) {
            EC_LOGMSG(m_pMaster->GetLogParms(), EC_LOG_LEVEL_VERBOSE,
                      "RescueScanGetNextPortToCheck: new port connection 0x%04x, %d, 0x%04x, %d\n",
                      (unsigned)pBusSlave->m_wStationFixedAddress, (int)pBusSlave->m_dwBusIndex,
                      (unsigned)pBusSlave->m_awLinkPort[wPort], (int)wPort);
            *pwAutoIncAddr = pBusSlave->GetAutoIncAddr();
            *pwPort        = wPort;
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}
