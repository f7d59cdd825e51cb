/*
 * The register sub-steps of the scan: the jobs the scan run asks for
 * (collection of a full scan, DL-status and AL-status refresh, fixed
 * addresses, alias activation, border close, event-mask set-up) as chains of
 * register steps. A step queues its datagrams over the bus slaves, a slice
 * per call and never more in flight than the cap, waits until every reply
 * came back (ProcessResult stores and counts them) and then compares the
 * replies accepted with the datagrams sent: a step with replies missing runs
 * again, only the scan request's time limit ends that.
 */
#include "EcBusTopology.h"

#include <string.h>

#include "EcBusTopologyScanHelpers.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcHotConnect.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcOsLockGuard.h"
#include "EcRedDevice.h"

namespace {

using namespace EcScan;

/* ESC registers the steps use */
const EC_T_WORD C_wAdoStationAddr = 0x0010;
const EC_T_WORD C_wAdoDlControl   = 0x0100;
const EC_T_WORD C_wAdoAliasEnable = 0x0103; /* the DL control byte with the station-alias enable */
const EC_T_WORD C_wAdoDlStatus    = 0x0110;
const EC_T_WORD C_wAdoPdiControl  = 0x0140;
const EC_T_WORD C_wAdoPdiWatchdog = 0x0410;
const EC_T_WORD C_wAdoFmmu        = 0x0600;
const EC_T_WORD C_wAdoRecvTimes   = 0x0900;
const EC_T_WORD C_wAdoSystemTime  = 0x0910;

const EC_T_WORD  C_wFmmuLen          = 16;
const EC_T_DWORD C_dwMaxFmmus        = 16; /* the FMMU register area 0x0600-0x06FF */
const EC_T_WORD  C_wAlStateInit      = 0x0001;
const EC_T_WORD  C_wLatchLen         = 8;
const EC_T_DWORD C_dwRetries         = 3;
const EC_T_DWORD C_dwIoctlLineCrossed = 59; /* 1 closes the redundancy port, 0 opens it */
const EC_T_BYTE  C_byPortSourceScan  = 2;   /* port changes of the scan at hot connect */
const EC_T_WORD  C_wPortCommLoop     = EC_BSPORT_LOOP_CLOSED | EC_BSPORT_COMMUNICATION;

EC_T_BOOL IsCollectionJob(ECBTSM_T_ESUBSTATES eJob)
{
    return ((eJob == ecbtsms_collectbusscan) || (eJob == ecbtsms_collectdlstatus) || (eJob == ecbtsms_collectalstatus))
               ? EC_TRUE
               : EC_FALSE;
}

/* job states and the two end states: the machine rests there until it is asked for something else */
EC_T_BOOL IsEndState(ECBTSM_T_ESUBSTATES eState)
{
    return ((eState >= ecbtsms_collectbusscan) && (eState <= ecbtsms_error)) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL SlicingOn(const CEcBusTopology& t)
{
    return (t.m_pMaster->m_wMaxSlavesProcessedPerCycle != t.m_pMaster->m_wMaxSlavesProcessedPerBusScanStep) ? EC_TRUE
                                                                                                             : EC_FALSE;
}

EC_T_BOOL EnhancedLineCrossedDetection(const CEcBusTopology& t)
{
    return (RingClosedAtStart(t) && t.m_pMaster->m_FeatureField.bRedEnhancedLineCrossedDetectionEnabled) ? EC_TRUE
                                                                                                           : EC_FALSE;
}

EC_T_VOID EndError(CEcBusTopology& t, EC_T_DWORD dwResult)
{
    t.m_dwSubResult  = dwResult;
    t.m_eCurSubState = ecbtsms_error;
    t.m_eReqSubState = ecbtsms_error;
}

EC_T_VOID EndJob(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eJob)
{
    if (t.m_dwSubResult == EC_E_BUSY) {
        t.m_dwSubResult = EC_E_NOERROR;
    }
    t.m_eCurSubState = eJob;
}

EC_T_VOID ClearCounters(CEcBusTopology& t)
{
    t.m_dwEcatCmdPending   = 0;
    t.m_dwEcatCmdSent      = 0;
    t.m_dwEcatCmdProcessed = 0;
    t.m_dwErrorCur         = 0;
}

/* a step's first state: counters cleared, cursor at the first bus slave */
EC_T_VOID BeginStep(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eSend)
{
    ClearCounters(t);
    t.m_pBusSlaveCur = t.m_pBusSlaveRoot;
    t.m_eCurSubState = eSend;
}

EC_T_VOID LogInState(CEcBusTopology& t, const EC_T_CHAR* szFormat)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, szFormat, CEcBusTopology::ESUBSTATESText(t.m_eCurSubState));
}

/* time-out and topology change end the job before a done state evaluates its step; TRUE when it may */
EC_T_BOOL DoneMayEvaluate(CEcBusTopology& t)
{
    if (t.m_eReqSubState == ecbtsms_timeout) {
        LogInState(t, "BTSubStateMachine: Timeout in %s\n");
        EndError(t, EC_E_TIMEOUT);
        return EC_FALSE;
    }
    if (t.TopologyChangedWhileScan()) {
        LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
        EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
        return EC_FALSE;
    }
    return EC_TRUE;
}

/* A send state stays while the master refuses its datagrams and would never reach its done state: once the time-out
 * is asked for, the job ends here as its done state would end it. */
EC_T_BOOL IsRefusedSendOnTimeout(const CEcBusTopology& t)
{
    static const EC_T_CHAR C_szSendSuffix[] = "_send";
    const EC_T_CHAR*       szState          = CEcBusTopology::ESUBSTATESText(t.m_eCurSubState);
    const size_t           nLen             = strlen(szState);
    const size_t           nSuffix          = sizeof(C_szSendSuffix) - 1;
    return ((t.m_eReqSubState == ecbtsms_timeout) && (nLen > nSuffix) &&
            (strcmp(szState + nLen - nSuffix, C_szSendSuffix) == 0))
               ? EC_TRUE
               : EC_FALSE;
}

EC_T_BOOL AllProcessed(const CEcBusTopology& t)
{
    return (t.m_dwEcatCmdProcessed == t.m_dwEcatCmdSent) ? EC_TRUE : EC_FALSE;
}

/* replies are missing: the step runs again from eStep */
EC_T_VOID Retry(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eStep)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTSubStateMachine: Retry in %s (Processed = %d, Sent = %d)\n",
              CEcBusTopology::ESUBSTATESText(t.m_eCurSubState), (EC_T_INT)t.m_dwEcatCmdProcessed,
              (EC_T_INT)t.m_dwEcatCmdSent);
    t.m_eCurSubState = eStep;
}

/* A step of the DL-status check may evaluate once every reply is in: an event source or a DL status not read would be
 * taken for a port unchanged, and the change missed for good (the port states kept are then the stale ones). Read
 * again until the run's time-out. */
EC_T_BOOL DlStatusStepDone(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eStep)
{
    if (!DoneMayEvaluate(t)) {
        return EC_FALSE;
    }
    if (!AllProcessed(t)) {
        Retry(t, eStep);
        return EC_FALSE;
    }
    return EC_TRUE;
}

/* a step with a retry counter: once it is used up, the step counts as complete */
EC_T_BOOL CountedStepComplete(CEcBusTopology& t, ECBTSM_T_ESUBSTATES eResend)
{
    if (AllProcessed(t) || (t.m_dwEcatCmdRetry == 0)) {
        return EC_TRUE;
    }
    Retry(t, eResend);
    t.m_dwEcatCmdRetry--;
    BeginStep(t, eResend);
    return EC_FALSE;
}

EC_T_VOID FlushFrame(CEcBusTopology& t, EC_T_WORD wRetry, EC_T_BOOL bDontSendOnRed = EC_FALSE)
{
    t.m_pMaster->EcatFlushCurrPendingSlaveFrameStamp(EC_NULL, EC_NULL, EC_NULL, 0, 0, 0, wRetry, bDontSendOnRed);
}

/* the frame so far goes out, then a NOP frame of its own, so that what was queued takes effect before the next
 * datagram; 0 or the queue's error */
EC_T_DWORD SendNopFrame(CEcBusTopology& t)
{
    FlushFrame(t, 0);
    EC_T_DWORD dwRes = t.m_pMaster->QueueRegisterCmdReq(EC_NULL, INVOKE_ID_SB_NOP, EC_CMD_TYPE_NOP, 0, 0, 0, EC_NULL);
    if (dwRes == EC_E_NOERROR) {
        FlushFrame(t, C_wSilentRetry);
    }
    return dwRes;
}

EC_T_VOID LogStartSnapshot(CEcBusTopology& t)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "/* m_dwSlavesAtStart = %d, m_bLineBreakAtStart = %d, m_wSlavesCntOnMainAtStart = %d, "
              "m_wSlavesCntOnRedAtStart = %d */\n",
              (EC_T_INT)t.m_dwSlavesAtStart, (EC_T_INT)t.m_bLineBreakAtStart, (EC_T_INT)t.m_wSlavesCntOnMainAtStart,
              (EC_T_INT)t.m_wSlavesCntOnRedAtStart);
}

/* removes a bus slave that did not answer in this run and tells its configured slave's presence */
EC_T_VOID RemoveUnanswered(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    CEcSlave* pCfgSlave = pBusSlave->m_pCfgSlave;
    t.RemoveBusSlave(pBusSlave);
    if (pCfgSlave != EC_NULL) {
        pCfgSlave->NotifyPresence();
    }
}

EC_T_DWORD LinkIoctlRed(CEcBusTopology& t, EC_T_DWORD dwInput)
{
    CEcRedDevice* pRed = (t.m_poEthDevice == EC_NULL) ? EC_NULL : t.m_poEthDevice->GetRedDevice();
    if (pRed == EC_NULL) {
        return EC_E_NOTSUPPORTED;
    }
    EC_T_BYTE abyIn[4] = {(EC_T_BYTE)dwInput, 0, 0, 0};
    EC_T_LINK_IOCTLPARMS oParms = {abyIn, sizeof(abyIn), EC_NULL, 0, EC_NULL};
    return pRed->LinkIoctl(C_dwIoctlLineCrossed, &oParms);
}

EC_T_VOID LogBackupPortInfos(CEcBusTopology& t, const CEcBusSlave* pBusSlave)
{
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BackupPortInfos() AutoInc 0x%04X DlStatus 0x%04X\n",
              (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)pBusSlave->m_wDlStatus);
}

/* a new port connection at a slave: a change for the manual mode, else raised now or after the change delay */
EC_T_VOID HandleNewRedPortConnection(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    const EC_T_INTFEATUREFIELD_DESC& oFeatures = t.m_pMaster->m_FeatureField;
    EC_T_BOOL bOnlyFastHcPorts = EC_FALSE;
    if (!pBusSlave->DetectNewPortConnection(&bOnlyFastHcPorts)) {
        return;
    }
    if (!oFeatures.bTopologyChangeAutoMode) {
        t.m_dwSubResult = EC_E_BUSCONFIG_TOPOCHANGE;
    } else if ((oFeatures.dwTopologyChangeDelay == 0) || bOnlyFastHcPorts) {
        t.SetTopologyChanged();
    } else {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "Start %d ms Topology change delay\n",
                  (EC_T_INT)oFeatures.dwTopologyChangeDelay);
        t.m_oTopologyChangeDelayTimer.Start(oFeatures.dwTopologyChangeDelay, &t.m_pMaster->m_dwMsecCounter);
    }
}

/* ---- datagrams of one bus slave per step; 0 or the queue's error (the slave is then sent again) ---- */

typedef EC_T_DWORD (*PFN_SEND_SLAVE)(CEcBusTopology& t, CEcBusSlave* pBusSlave);

EC_T_DWORD SendWriteTmpAddr(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (SlicingOn(t) && (pBusSlave->m_dwScanStatus == EC_BS_SCANSTATUS_UNANSWERED)) {
        RemoveUnanswered(t, pBusSlave);
        return EC_E_NOERROR;
    }
    if (pBusSlave->m_wStationFixedAddress == pBusSlave->m_wSlaveTmpFixAddr) {
        return EC_E_NOERROR;
    }
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "ecbtsms_writetmpaddr: Slave 0x%04X : Fixed = 0x%04X, Alias = 0x%04X, Temp:= 0x%04X\n",
              (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)pBusSlave->m_wStationFixedAddress,
              (unsigned)pBusSlave->m_wStationAliasAddress, (unsigned)pBusSlave->m_wSlaveTmpFixAddr);
    EC_T_BYTE abyAddr[2];
    EcSetWord(abyAddr, pBusSlave->m_wSlaveTmpFixAddr);
    return QueueCounted(t, INVOKE_ID_SB_WRITETMPADDR, EC_CMD_TYPE_APWR, pBusSlave->GetAutoIncAddr(), C_wAdoStationAddr,
                        sizeof(abyAddr), abyAddr);
}

/* the slave at its position holds the address, and only one slave answers to it */
EC_T_DWORD SendAddressCheck(CEcBusTopology& t, CEcBusSlave* pBusSlave, EC_T_DWORD dwPositionInvokeId, EC_T_WORD wAddr)
{
    EC_T_DWORD dwRes = QueueCounted(t, dwPositionInvokeId, EC_CMD_TYPE_APRD, pBusSlave->GetAutoIncAddr(),
                                    C_wAdoStationAddr, 2, EC_NULL);
    if (dwRes == EC_E_NOERROR) {
        dwRes = QueueCounted(t, INVOKE_ID_SB_FPRDSTATIONADDR, EC_CMD_TYPE_FPRD, wAddr, C_wAdoStationAddr, 2, EC_NULL);
    }
    return dwRes;
}

EC_T_DWORD SendChkWrtTmpAddr(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    return SendAddressCheck(t, pBusSlave, INVOKE_ID_SB_CHKWRTTMPADDR, pBusSlave->m_wSlaveTmpFixAddr);
}

EC_T_DWORD SendReadAlStatus(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    EC_T_WORD wFixed = pBusSlave->m_wStationFixedAddress;
    if (!(pBusSlave->m_wFlagField & EC_BSFLAG_NEW) || !t.m_pMaster->m_FeatureField.bNewBusSlavesToInit) {
        return QueueCounted(t, INVOKE_ID_SB_READALSTATUS, EC_CMD_TYPE_FPRD, wFixed, C_wAdoAlStatus, C_wAlStatusReadLen,
                            EC_NULL);
    }
    EC_T_BYTE abyInit[2];
    EcSetWord(abyInit, C_wAlStateInit);
    EC_T_DWORD dwRes = QueueCounted(t, INVOKE_ID_SB_WRITEALCONTROL, EC_CMD_TYPE_FPWR, wFixed, C_wAdoAlControl,
                                    sizeof(abyInit), abyInit);
    /* the FMMU count comes from the slave: only the 16 FMMUs of the register area are cleared */
    EC_T_DWORD dwFmmus = EC_MIN((EC_T_DWORD)pBusSlave->m_bySupportedFmmuEntities, C_dwMaxFmmus);
    if ((dwRes == EC_E_NOERROR) && (dwFmmus != 0)) {
        dwRes = QueueCounted(t, INVOKE_ID_SB_WRITEALCONTROL, EC_CMD_TYPE_FPWR, wFixed, C_wAdoFmmu,
                             (EC_T_WORD)(dwFmmus * C_wFmmuLen), EC_NULL);
    }
    return dwRes;
}

EC_T_DWORD SendClearBusSlave(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    EC_T_WORD wAlControl = 0;
    if ((pBusSlave->m_wFlagField & EC_BSFLAG_NEW) && ((pBusSlave->m_wAlStatus & C_wAlStateMask) == C_wAlStateBootstrap)) {
        wAlControl = (EC_T_WORD)((pBusSlave->m_wAlStatus & (EC_T_WORD)~C_wAlStateMask) | C_wAlStateInit);
    } else if (t.ShallAckAlStatusError(pBusSlave)) {
        /* writing the status back sets the acknowledge bit where the error bit is */
        wAlControl = pBusSlave->m_wAlStatus;
    } else {
        return EC_E_NOERROR;
    }
    EC_T_BYTE abyAlControl[2];
    EcSetWord(abyAlControl, wAlControl);
    return QueueCounted(t, INVOKE_ID_SB_WRITEALCONTROL, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                        C_wAdoAlControl, sizeof(abyAlControl), abyAlControl);
}

EC_T_DWORD SendReadDlStatus(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    return QueueCounted(t, INVOKE_ID_SB_PORTSTATUS, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress, C_wAdoDlStatus,
                        2, EC_NULL);
}

EC_T_DWORD SendReadPortCtrl(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    return QueueCounted(t, INVOKE_ID_SB_READPORTCTRL, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                        C_wAdoDlControl, 4, EC_NULL);
}

/* the loop setting one port of a slave shall have; *pbWrite when it is to be written, *pbFlush when the change
 * must take effect before the next datagram */
EC_T_BYTE WantedLoopSetting(CEcBusTopology& t, CEcBusSlave* pBusSlave, EC_T_WORD wPort, EC_T_BOOL* pbWrite,
                            EC_T_BOOL* pbFlush)
{
    EC_T_BYTE byCur         = pBusSlave->PortLoopControlX(wPort);
    EC_T_WORD wPortWord     = pBusSlave->m_awLinkPort[wPort];
    EC_T_BOOL bLoopWithComm = ((wPortWord & C_wPortCommLoop) == C_wPortCommLoop) ? EC_TRUE : EC_FALSE;
    *pbWrite                = EC_FALSE;
    *pbFlush                = EC_FALSE;
    if (t.m_pMaster->m_oHotConnect.IsPortClosed(pBusSlave->m_wStationFixedAddress, wPort) ||
        (wPortWord & EC_BSPORT_FRAME_LOSS)) {
        *pbWrite = (byCur != EC_BS_LOOP_CLOSED) ? EC_TRUE : EC_FALSE;
        *pbFlush = *pbWrite;
        return EC_BS_LOOP_CLOSED;
    }
    const EC_T_WORD wAutoCloseFlags = EC_BSFLAG_ECAT_EVENT_REGS | EC_BSFLAG_AUTO_CLOSE;
    if ((pBusSlave->m_wFlagField & wAutoCloseFlags) == wAutoCloseFlags) {
        /* writing auto close again re-opens a port that closed itself */
        *pbWrite = ((byCur != EC_BS_LOOP_AUTO_CLOSE) || bLoopWithComm) ? EC_TRUE : EC_FALSE;
        *pbFlush = ((byCur == EC_BS_LOOP_AUTO_CLOSE) && bLoopWithComm) ? EC_TRUE : EC_FALSE;
        return EC_BS_LOOP_AUTO_CLOSE;
    }
    *pbWrite = ((byCur != EC_BS_LOOP_AUTO) || bLoopWithComm) ? EC_TRUE : EC_FALSE;
    *pbFlush = bLoopWithComm;
    return EC_BS_LOOP_AUTO;
}

EC_T_BOOL HasLoopClosedWithComm(const CEcBusSlave* pBusSlave)
{
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if ((pBusSlave->m_awLinkPort[wPort] & C_wPortCommLoop) == C_wPortCommLoop) {
            return EC_TRUE;
        }
    }
    return EC_FALSE;
}

EC_T_DWORD SendWritePortCtrl(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    const EC_T_INTFEATUREFIELD_DESC& oFeatures = t.m_pMaster->m_FeatureField;
    EC_T_BOOL bNew = (pBusSlave->m_wFlagField & EC_BSFLAG_NEW) ? EC_TRUE : EC_FALSE;
    if ((t.m_eReqState != ecbtsm_busscan_accepttopo) && !bNew && !oFeatures.bTopologyChangeAutoMode) {
        return EC_E_NOERROR;
    }
    if (bNew && HasLoopClosedWithComm(pBusSlave) && (oFeatures.dwTopologyChangeDelay != 0) && !t.m_bOpenClosedPorts) {
        /* something is connected behind a closed port of a new slave: it is opened after the change delay */
        if (!t.m_oOpenClosedPortsTimeout.IsStarted()) {
            t.m_oOpenClosedPortsTimeout.Start(oFeatures.dwTopologyChangeDelay, &t.m_pMaster->m_dwMsecCounter);
        }
        return EC_E_NOERROR;
    }
    EC_T_DWORD dwDlControl = pBusSlave->m_dwDlControl;
    EC_T_BOOL  bChanged    = EC_FALSE;
    EC_T_BOOL  bFlush      = EC_FALSE;
    for (EC_T_WORD wPort = 0; wPort < EC_BS_NUM_PORTS; wPort++) {
        if (!(pBusSlave->m_awLinkPort[wPort] & EC_BSPORT_IMPLEMENTED)) {
            continue;
        }
        EC_T_BOOL bWrite     = EC_FALSE;
        EC_T_BOOL bPortFlush = EC_FALSE;
        EC_T_BYTE bySetting  = WantedLoopSetting(t, pBusSlave, wPort, &bWrite, &bPortFlush);
        if (!bWrite) {
            continue;
        }
        EC_T_DWORD dwShift = 8 + 2 * (EC_T_DWORD)wPort;
        dwDlControl        = (dwDlControl & ~((EC_T_DWORD)3 << dwShift)) | ((EC_T_DWORD)bySetting << dwShift);
        bChanged           = EC_TRUE;
        bFlush             = bFlush || bPortFlush;
    }
    if (!bChanged) {
        UnmaskLinesAt(t, pBusSlave);
        return EC_E_NOERROR;
    }
    EC_T_BYTE abyDlControl[4];
    EcSetDword(abyDlControl, dwDlControl);
    EC_T_DWORD dwRes = QueueCounted(t, INVOKE_ID_SB_WRITEPORTCTRL, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                                    C_wAdoDlControl, sizeof(abyDlControl), abyDlControl);
    if ((dwRes == EC_E_NOERROR) && bFlush) {
        SendNopFrame(t);
    }
    return dwRes;
}

EC_T_DWORD SendRefreshPortStatus(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (t.m_bPortOperationsEnabled) {
        return SendReadDlStatus(t, pBusSlave);
    }
    pBusSlave->BackupPortInfos();
    return EC_E_NOERROR;
}

EC_T_DWORD SendReadRecvTimes(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    if (t.m_bRedEnhancedLineCrossedDetectionRunning) {
        dwRes = SendReadDlStatus(t, pBusSlave);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = QueueCounted(t, INVOKE_ID_SB_READRECVTIMES, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                             C_wAdoRecvTimes, EC_BS_RECVTIMES_LEN, EC_NULL);
    }
    return dwRes;
}

EC_T_DWORD SendReadInterrupt(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (!(pBusSlave->m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS)) {
        return EC_E_NOERROR;
    }
    return QueueCounted(t, INVOKE_ID_SB_READINTERRUPT, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                        C_wAdoEventMask, 2, EC_NULL);
}

EC_T_DWORD SendCfgInterrupt(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (!(pBusSlave->m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS)) {
        return EC_E_NOERROR;
    }
    EC_T_WORD  wFixed = pBusSlave->m_wStationFixedAddress;
    EC_T_DWORD dwRes  = EC_E_NOERROR;
    if (pBusSlave->m_wFlagField & EC_BSFLAG_DEVICE_EMULATION) {
        dwRes = QueueCounted(t, INVOKE_ID_SB_CFGINTERRUPT, EC_CMD_TYPE_FPWR, wFixed, C_wAdoPdiWatchdog, 2, EC_NULL);
    }
    EC_T_WORD wMask = pBusSlave->m_wEcatEventMask;
    if ((t.m_eReqSubState == ecbtsms_collectbusscan) || (t.m_eReqSubState == ecbtsms_enainterrupt)) {
        wMask = (EC_T_WORD)(wMask | C_wEventDlStatus);
    } else if (t.m_eReqSubState == ecbtsms_disinterrupt) {
        wMask = (EC_T_WORD)(wMask & ~C_wEventDlStatus);
    }
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (wMask == pBusSlave->m_wEcatEventMask) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "ecbtsms_cfginterrupt_send: Slave 0x%04X : Fixed = 0x%04X, EventMask = 0x%04X\n",
                  (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)wFixed, (unsigned)wMask);
        return EC_E_NOERROR;
    }
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "ecbtsms_cfginterrupt_send: Slave 0x%04X : Fixed = 0x%04X, EventMask:= 0x%04X\n",
              (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)wFixed, (unsigned)wMask);
    EC_T_BYTE abyMask[2];
    EcSetWord(abyMask, wMask);
    return QueueCounted(t, INVOKE_ID_SB_CFGINTERRUPT, EC_CMD_TYPE_FPWR, wFixed, C_wAdoEventMask, sizeof(abyMask),
                        abyMask);
}

EC_T_DWORD SendReadPdiControl(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    return QueueCounted(t, INVOKE_ID_SB_READPDICONTROL, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                        C_wAdoPdiControl, 2, EC_NULL);
}

EC_T_DWORD SendProbeDcUnit(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    return QueueCounted(t, INVOKE_ID_SB_PROBEDCUNIT, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress,
                        C_wAdoSystemTime, 4, EC_NULL);
}

EC_T_DWORD SendFindIntSource(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    EC_T_WORD wAdo = (pBusSlave->m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS) ? C_wAdoEventReq : C_wAdoAlStatus;
    return QueueCounted(t, INVOKE_ID_SB_FINDINTSOURCE, EC_CMD_TYPE_FPRD, pBusSlave->m_wStationFixedAddress, wAdo, 2,
                        EC_NULL);
}

EC_T_DWORD SendAckInterrupt(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    /* reading the DL status acknowledges its event */
    if ((pBusSlave->m_wFlagField & EC_BSFLAG_DLSTATUS_EVENT) || !(pBusSlave->m_wFlagField & EC_BSFLAG_ECAT_EVENT_REGS)) {
        return SendReadDlStatus(t, pBusSlave);
    }
    return EC_E_NOERROR;
}

/* the station address a slave is to end the scan with: its configured one, else a temporary one */
EC_T_WORD FinalAddress(const CEcBusSlave* pBusSlave)
{
    return (pBusSlave->m_pCfgSlave != EC_NULL) ? pBusSlave->m_pCfgSlave->GetCfgFixedAddr() : pBusSlave->m_wSlaveTmpFixAddr;
}

EC_T_DWORD SendWriteFixAddr(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    if (pBusSlave->m_pCfgSlave == EC_NULL) {
        pBusSlave->m_wSlaveTmpFixAddr = t.TakeTmpFixedAddress();
    }
    EC_T_WORD wTarget = FinalAddress(pBusSlave);
    if (pBusSlave->m_wStationFixedAddress == wTarget) {
        return EC_E_NOERROR;
    }
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "ecbtsms_writefixaddr: Slave 0x%04X : Fixed = 0x%04X, Alias = 0x%04X, Temp = 0x%04X, Cfg:= 0x%04X\n",
              (unsigned)pBusSlave->GetAutoIncAddr(), (unsigned)pBusSlave->m_wStationFixedAddress,
              (unsigned)pBusSlave->m_wStationAliasAddress, (unsigned)pBusSlave->m_wSlaveTmpFixAddr, (unsigned)wTarget);
    EC_T_BYTE abyAddr[2];
    EcSetWord(abyAddr, wTarget);
    if (t.m_bFixAddrByPosition) {
        return QueueCounted(t, INVOKE_ID_SB_WRITEFIXADDR, EC_CMD_TYPE_APWR, pBusSlave->GetAutoIncAddr(),
                            C_wAdoStationAddr, sizeof(abyAddr), abyAddr);
    }
    return QueueCounted(t, INVOKE_ID_SB_WRITEFIXADDR, EC_CMD_TYPE_FPWR, pBusSlave->m_wStationFixedAddress,
                        C_wAdoStationAddr, sizeof(abyAddr), abyAddr);
}

EC_T_DWORD SendCheckFixedAddress(CEcBusTopology& t, CEcBusSlave* pBusSlave)
{
    return SendAddressCheck(t, pBusSlave, INVOKE_ID_SB_CHECKFIXEDADDR, FinalAddress(pBusSlave));
}

/* the _send state: a slice of bus slaves from the cursor, never more datagrams in flight than the cap; a failed
 * queue ends the call in the same state. TRUE when the loop goes on (nothing in flight) */
EC_T_BOOL SendToBusSlaves(CEcBusTopology& t, PFN_SEND_SLAVE pfnSend)
{
    EC_T_DWORD dwBudget = SliceSize(t);
    while ((t.m_pBusSlaveCur != EC_NULL) && (dwBudget != 0) && (t.m_dwEcatCmdPending < t.m_dwEcatCmdPendingMax)) {
        CEcBusSlave* pNext = t.m_pBusSlaveCur->m_pNext;
        if (pfnSend(t, t.m_pBusSlaveCur) != EC_E_NOERROR) {
            return EC_FALSE;
        }
        t.m_pBusSlaveCur = pNext;
        dwBudget--;
    }
    t.m_eCurSubState = (ECBTSM_T_ESUBSTATES)(t.m_eCurSubState + 1);
    return (t.m_dwEcatCmdPending == 0) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL SendGetBusSlaves(CEcBusTopology& t)
{
    EC_T_DWORD dwBudget = SliceSize(t);
    while ((t.m_dwEcatCmdSent < t.m_dwSlavesAtStart) && (dwBudget != 0) &&
           (t.m_dwEcatCmdPending < t.m_dwEcatCmdPendingMax)) {
        if (QueueCounted(t, INVOKE_ID_SB_GETBUSSLAVES, EC_CMD_TYPE_APRD, (EC_T_WORD)(0 - t.m_dwEcatCmdSent), 0,
                         EC_BS_DLINFO_LEN, EC_NULL) != EC_E_NOERROR) {
            return EC_FALSE;
        }
        dwBudget--;
    }
    t.m_eCurSubState = ecbtsms_getbusslaves_wait;
    return (t.m_dwEcatCmdPending == 0) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL SendCountSlaves(CEcBusTopology& t)
{
    if ((t.m_dwSlavesAtStart == 0) && (SendNopFrame(t) != EC_E_NOERROR)) {
        return EC_FALSE;
    }
    if (QueueCounted(t, INVOKE_ID_SB_COUNTSLAVES, EC_CMD_TYPE_BRD, 0, C_wAdoAlStatus, 2, EC_NULL) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    t.m_eCurSubState = ecbtsms_countslaves_wait;
    return EC_FALSE;
}

/* the scan's time limit has run out: a wait ends also with replies missing, since a datagram whose result never
 * comes must not keep the scan beyond its limit; the done state that follows ends the job with the time-out */
EC_T_BOOL TimeUp(const CEcBusTopology& t)
{
    return (t.m_eReqSubState == ecbtsms_timeout) ? EC_TRUE : EC_FALSE;
}

/* the _wait state: back to _send while bus slaves are left, else to _done */
EC_T_BOOL WaitForReplies(CEcBusTopology& t, EC_T_BOOL bMoreToSend)
{
    if ((t.m_dwEcatCmdPending != 0) && !TimeUp(t)) {
        return EC_FALSE;
    }
    t.m_eCurSubState = (ECBTSM_T_ESUBSTATES)(t.m_eCurSubState + ((bMoreToSend && !TimeUp(t)) ? -1 : 1));
    return EC_TRUE;
}

/* ---- the done states ---------------------------------------------------------------------------------------- */

EC_T_VOID DoneCountSlaves(CEcBusTopology& t)
{
    if (!CountedStepComplete(t, ecbtsms_countslaves_send)) {
        return;
    }
    /* a count that never came back is no count: a bus that does not answer in time is neither empty nor changed */
    if (t.m_bCountUnanswered) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "BTSubStateMachine: No reply to the slave count on any send: the bus did not answer\n");
        EndError(t, EC_E_FRAME_LOST);
        return;
    }
    LogStartSnapshot(t);
    EC_T_DWORD dwPerFrame = t.m_pMaster->m_dwMaxAcycCmdsPerFrame;
    dwPerFrame            = (dwPerFrame == 0) ? 1 : dwPerFrame;
    /* about a tenth of the slaves in flight, in whole frames, plus one frame */
    t.m_dwEcatCmdPendingMax = ((t.m_dwSlavesAtStart * 10) / 100 / dwPerFrame) * dwPerFrame + dwPerFrame;
    if (t.m_dwSlavesAtStart == 0) {
        EndError(t, EC_E_LINK_DISCONNECTED);
        return;
    }
    switch (t.m_eReqSubState) {
    case ecbtsms_collectbusscan:
        t.m_eCurSubState = ecbtsms_getbusslaves;
        break;
    case ecbtsms_collectdlstatus:
    case ecbtsms_collectalstatus:
        if (t.m_dwSlavesAtStart == t.m_dwBusSlaves) {
            t.m_eCurSubState = (t.m_eReqSubState == ecbtsms_collectdlstatus) ? ecbtsms_findintsource : ecbtsms_readalstatus;
        } else {
            /* the slaves changed: they are found again and the job reports the change */
            t.m_dwSubResult  = EC_E_BUSCONFIG_TOPOCHANGE;
            t.m_eCurSubState = ecbtsms_getbusslaves;
        }
        break;
    default:
        EndError(t, EC_E_NOTSUPPORTED);
        break;
    }
}

EC_T_BOOL DoneGetBusSlaves(CEcBusTopology& t)
{
    if (t.m_dwErrorCur == EC_E_MAX_BUS_SLAVES_EXCEEDED) {
        t.m_bMaxBusSlaveExceeded = EC_TRUE;
    } else if (t.m_dwErrorCur != EC_E_NOERROR) {
        EndError(t, t.m_dwErrorCur);
        return EC_TRUE;
    }
    if (!AllProcessed(t)) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_ERROR, "BTSubStateMachine: Not all commands processed in %s\n",
                  CEcBusTopology::ESUBSTATESText(t.m_eCurSubState));
        EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
        return EC_TRUE;
    }
    EC_T_BOOL bRemoved = EC_FALSE;
    if (!SlicingOn(t)) {
        CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot;
        while (pBusSlave != EC_NULL) {
            CEcBusSlave* pNext = pBusSlave->m_pNext;
            if (pBusSlave->m_dwScanStatus == EC_BS_SCANSTATUS_UNANSWERED) {
                RemoveUnanswered(t, pBusSlave);
                bRemoved = EC_TRUE;
            }
            pBusSlave = pNext;
        }
    }
    t.m_eCurSubState = ecbtsms_writetmpaddr;
    return bRemoved ? EC_FALSE : EC_TRUE;
}

EC_T_VOID DoneChkWrtTmpAddr(CEcBusTopology& t)
{
    if (t.m_dwErrorCur != EC_E_NOERROR) {
        /* an address is lost or held twice: the collection starts again from counting, and the slaves found so far
         * are to be found again, as at the run's start; still marked answered, each would answer the next search
         * as a duplicate of itself and leave a record behind that answers nowhere */
        for (CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
            EcWordStoreRelaxed(&pBusSlave->m_dwScanStatus, (EC_T_DWORD)EC_BS_SCANSTATUS_UNANSWERED);
        }
        t.m_eCurSubState = ecbtsms_countslaves;
    } else if (AllProcessed(t)) {
        t.m_eCurSubState = ecbtsms_readalstatus;
    } else {
        Retry(t, ecbtsms_chkwrttmpaddr);
    }
}

/* the send mask of a line whose link is up again is lifted, and the run restarts with the line sending */
EC_T_BOOL LiftSendMasks(CEcBusTopology& t)
{
    CEcDevice* pDevice = t.m_poEthDevice;
    if ((pDevice == EC_NULL) || !pDevice->IsRedConfigured() || t.m_oTopologyChangeDelayTimer.IsStarted()) {
        return EC_FALSE;
    }
    EC_T_BOOL bMainBack = (t.m_bSendMaskedOnMain && LinkUsable(pDevice)) ? EC_TRUE : EC_FALSE;
    EC_T_BOOL bRedBack  = (t.m_bSendMaskedOnRed && LinkUsable(pDevice->GetRedDevice())) ? EC_TRUE : EC_FALSE;
    if (!bMainBack && !bRedBack) {
        return EC_FALSE;
    }
    if (bMainBack) {
        t.m_bSendMaskedOnMain = EC_FALSE;
    }
    if (bRedBack) {
        t.m_bSendMaskedOnRed = EC_FALSE;
    }
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTStateMachine: Send NOP frame ans restart\n");
    SendNopFrame(t);
    EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
    return EC_TRUE;
}

/* the scan has read every port: the DL-status event is dealt with when the scan acts on the ports. One that leaves
 * them (port operations off: the configuration extension, the rescue scan) leaves the event to the master, which
 * then looks at the ports and opens again one that closed itself (an auto-close port whose link went down) */
EC_T_VOID TakeDlStatusEvent(CEcBusTopology& t)
{
    if (t.m_bPortOperationsEnabled) {
        t.m_pMaster->m_bDLStatusIRQ = EC_FALSE;
    }
}

EC_T_VOID DoneRefreshPortStatus(CEcBusTopology& t)
{
    if (LiftSendMasks(t) || !DoneMayEvaluate(t)) {
        return;
    }
    if (t.m_dwErrorCur == EC_E_BUSCONFIG_TOPOCHANGE) {
        /* a reply saw a new port connection */
        LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
        EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
    } else if (AllProcessed(t)) {
        TakeDlStatusEvent(t);
        t.m_eCurSubState = ecbtsms_detect_linecrossed;
    } else {
        Retry(t, ecbtsms_refreshportstatus);
    }
}

EC_T_VOID DoneReadRecvTimes(CEcBusTopology& t)
{
    ECBTSM_T_ESUBSTATES eNext = t.m_bRedEnhancedLineCrossedDetectionRunning ? ecbtsms_redopenport
                                                                             : ecbtsms_detect_linecrossed_done;
    if ((t.m_dwErrorCur == EC_E_BUSCONFIG_TOPOCHANGE) || t.TopologyChangedWhileScan()) {
        LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
        t.m_dwSubResult  = EC_E_BUSCONFIG_TOPOCHANGE;
        t.m_eCurSubState = eNext;
        return;
    }
    if (t.m_eReqSubState == ecbtsms_timeout) {
        t.m_eCurSubState = eNext;
        return;
    }
    if (AllProcessed(t)) {
        /* On a ring closed to the master's second port the latch frame leaves the segment at the ring's far end: no
         * port on its way there sees it come back, and those keep an older latch. A second latch tells them: their
         * times do not move (the enhanced detection opens the ring instead). */
        const EC_T_BOOL bLatchAgain = (RingClosedAtStart(t) && !t.m_bRedEnhancedLineCrossedDetectionRunning &&
                                       !t.m_bSecondRecvTimesLatch)
                                          ? EC_TRUE
                                          : EC_FALSE;
        t.m_bSecondRecvTimesLatch = bLatchAgain;
        t.m_eCurSubState          = bLatchAgain ? ecbtsms_latchrecvtimes : eNext;
        return;
    }
    if (t.m_dwEcatCmdRetry == 0) {
        /* a read that never came back leaves the receive times unknown, not 0: the delays are not measured */
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "BTSubStateMachine: Receive times not read: %d of %d replies missing on every send\n",
                  (EC_T_INT)(t.m_dwEcatCmdSent - t.m_dwEcatCmdProcessed), (EC_T_INT)t.m_dwEcatCmdSent);
        t.m_dwSubResult  = EC_E_FRAME_LOST;
        t.m_eCurSubState = eNext;
        return;
    }
    EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "ecbtsms_readrecvtimes: m_dwEcatCmdProcessed = %d,  m_dwEcatCmdSent = %d, m_dwEcatCmdRetry = %d\n",
              (EC_T_INT)t.m_dwEcatCmdProcessed, (EC_T_INT)t.m_dwEcatCmdSent, (EC_T_INT)t.m_dwEcatCmdRetry);
    t.m_dwEcatCmdRetry--;
    BeginStep(t, ecbtsms_readrecvtimes_send);
}

EC_T_VOID DoneCfgInterrupt(CEcBusTopology& t, EC_T_BOOL* pbContinue)
{
    if (!AllProcessed(t)) {
        Retry(t, ecbtsms_cfginterrupt);
        return;
    }
    switch (t.m_eReqSubState) {
    case ecbtsms_enainterrupt:
    case ecbtsms_disinterrupt:
        EndJob(t, t.m_eReqSubState);
        break;
    case ecbtsms_collectbusscan:
        t.m_eCurSubState = ecbtsms_readbusconfig;
        *pbContinue      = EC_FALSE;
        break;
    default:
        EndError(t, EC_E_NOTSUPPORTED);
        break;
    }
}

/* ---- line crossing of the redundancy line and receive times ------------------------------------------------- */

EC_T_VOID StateRedClosePort(CEcBusTopology& t)
{
    t.m_pBusSlaveRedPort = EC_NULL;
    t.m_wRedPort         = EC_BS_NO_PORT;
    ClearCounters(t);
    t.m_bTopologyChangedMasked                  = EC_TRUE;
    t.m_bRedEnhancedLineCrossedDetectionRunning = EC_TRUE;
    t.m_pMaster->m_bDLStatusIRQMasked           = EC_TRUE;
    t.m_eCurSubState = (LinkIoctlRed(t, 1) == EC_E_NOERROR) ? ecbtsms_redcloseport_wait : ecbtsms_redopenport_done;
}

EC_T_BOOL StateRedClosePortWait(CEcBusTopology& t)
{
    if (t.m_eReqSubState == ecbtsms_timeout) {
        t.m_eCurSubState = ecbtsms_redcloseport_done;
        return EC_TRUE;
    }
    if (t.TopologyChangedWhileScan()) {
        LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
        t.m_dwSubResult      = EC_E_BUSCONFIG_TOPOCHANGE;
        t.m_dwEcatCmdPending = 0;
        t.m_eCurSubState     = ecbtsms_redopenport;
        return EC_TRUE;
    }
    if (!t.m_pMaster->m_bRedLineBreak) {
        /* a changing pending count keeps the run sending frames, so that the master sees the line break */
        t.m_dwEcatCmdPending++;
        return EC_FALSE;
    }
    t.m_dwEcatCmdPending = 0;
    t.m_eCurSubState     = ecbtsms_redcloseport_done;
    return EC_TRUE;
}

EC_T_BOOL StateLatchRecvTimes(CEcBusTopology& t)
{
    CZentrel& oMaster = *t.m_pMaster;
    ClearCounters(t);
    if (!oMaster.m_bConfigured || (oMaster.m_wCurMasterDeviceState == C_wDevStateUnknown) || !oMaster.m_bJobsActive) {
        FlushFrame(t, 0);
        if (oMaster.QueueRegisterCmdReq(EC_NULL, INVOKE_ID_SB_LATCHRECVTIMES, EC_CMD_TYPE_BWR, 0, C_wAdoRecvTimes,
                                        C_wLatchLen, EC_NULL) != EC_E_NOERROR) {
            return EC_FALSE;
        }
        FlushFrame(t, C_wSilentRetry, RingClosedAtStart(t));
    } else {
        oMaster.m_bLatchReceiveTimesRequest = EC_TRUE;
    }
    t.m_eCurSubState = ecbtsms_latchrecvtimes_wait;
    return EC_FALSE;
}

EC_T_BOOL StateLatchRecvTimesWait(CEcBusTopology& t)
{
    if (t.m_eReqSubState == ecbtsms_timeout) {
        t.m_eCurSubState = t.m_bRedEnhancedLineCrossedDetectionRunning ? ecbtsms_redopenport
                                                                       : ecbtsms_detect_linecrossed_done;
        return EC_TRUE;
    }
    if (t.m_pMaster->m_bLatchReceiveTimesRequest || (t.m_dwEcatCmdPending != 0)) {
        return EC_FALSE;
    }
    t.m_eCurSubState = ecbtsms_latchrecvtimes_done;
    return EC_TRUE;
}

EC_T_VOID StateRedOpenPort(CEcBusTopology& t)
{
    t.m_dwEcatCmdPending   = 0;
    t.m_dwEcatCmdSent      = 0;
    t.m_dwEcatCmdProcessed = 0;
    EC_T_DWORD dwHalfLimit = (t.m_pCurRequest == EC_NULL) ? 0 : t.m_pCurRequest->oTimeout.GetDuration() / 2;
    t.m_oRedOpenPortTimeout.Start(dwHalfLimit, &t.m_pMaster->m_dwMsecCounter);
    t.m_eCurSubState = (LinkIoctlRed(t, 0) == EC_E_NOERROR) ? ecbtsms_redopenport_wait : ecbtsms_redopenport_done;
}

EC_T_BOOL StateRedOpenPortWait(CEcBusTopology& t)
{
    if (t.m_oTopologyChangeDelayTimer.IsStarted()) {
        t.m_oRedOpenPortTimeout.Stop();
        return EC_FALSE;
    }
    if (t.m_oRedOpenPortTimeout.IsElapsed()) {
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTSubStateMachine: Open redundancy port timeout (%dms) elapsed in %s\n",
                  (EC_T_INT)t.m_oRedOpenPortTimeout.GetDuration(),
                  CEcBusTopology::ESUBSTATESText(t.m_eCurSubState));
        t.m_dwSubResult = EC_E_BUSCONFIG_TOPOCHANGE;
    }
    if (t.m_eReqSubState == ecbtsms_timeout) {
        t.m_eCurSubState = ecbtsms_redopenport_done;
        return EC_TRUE;
    }
    if (t.TopologyChangedWhileScan()) {
        LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
        t.m_dwSubResult = EC_E_BUSCONFIG_TOPOCHANGE;
    }
    if (t.m_dwSubResult == EC_E_BUSCONFIG_TOPOCHANGE) {
        t.m_dwEcatCmdPending = 0;
        t.m_eCurSubState     = ecbtsms_redopenport_done;
        return EC_TRUE;
    }
    if (t.m_pMaster->m_bRedLineBreak) {
        t.m_dwEcatCmdPending++;
        return EC_FALSE;
    }
    t.m_dwEcatCmdPending = 0;
    t.m_eCurSubState     = ecbtsms_redopenportrefreshportstatus_send;
    return EC_TRUE;
}

EC_T_VOID StateRedOpenPortDone(CEcBusTopology& t)
{
    t.m_bTopologyChangedMasked                  = EC_FALSE;
    t.m_bRedEnhancedLineCrossedDetectionRunning = EC_FALSE;
    t.m_pMaster->m_bDLStatusIRQMasked           = EC_FALSE;
    CEcBusSlave* pRedSlave                      = t.m_pBusSlaveRedPort;
    if (pRedSlave != EC_NULL) {
        HandleNewRedPortConnection(t, pRedSlave);
        LogBackupPortInfos(t, pRedSlave);
        pRedSlave->BackupPortInfos();
    }
    t.m_eCurSubState = ecbtsms_detect_linecrossed_done;
}

EC_T_VOID StateDetectLineCrossedDone(CEcBusTopology& t)
{
    if (t.m_eReqSubState == ecbtsms_timeout) {
        LogInState(t, "BTSubStateMachine: Timeout in %s\n");
        EndError(t, EC_E_TIMEOUT);
    } else if ((t.m_dwSubResult == EC_E_BUSCONFIG_TOPOCHANGE) || (t.m_dwSubResult == EC_E_FRAME_LOST)) {
        EndError(t, t.m_dwSubResult);
    } else if (t.TopologyChangedWhileScan()) {
        LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
        EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
    } else if (t.m_eReqSubState == ecbtsms_collectbusscan) {
        t.m_eCurSubState = ecbtsms_readinterrupt;
    } else {
        EndError(t, EC_E_NOTSUPPORTED);
    }
}

/* ---- EEPROM, topology building ------------------------------------------------------------------------------ */

/* the building starts over from the first bus slave; bResetRedPort as BuildBusTopologyPrepare */
EC_T_VOID StartBuild(CEcBusTopology& t, EC_T_BOOL bResetRedPort)
{
    /* API threads read the links and the main and redundancy port under the list lock */
    CEcOsLockGuard oLock(t.m_poBusSlaveListLock);
    t.BuildBusTopologyPrepare(bResetRedPort);
    t.m_pBusSlaveCur = t.m_pBusSlaveRoot;
}

/* a slice of topology building; TRUE when every bus slave is in */
EC_T_BOOL BuildSlice(CEcBusTopology& t)
{
    CEcOsLockGuard oLock(t.m_poBusSlaveListLock);
    return WalkBusSlaves(t, [&t](CEcBusSlave* pBusSlave) { t.BuildBusTopology(pBusSlave); });
}

EC_T_BOOL StateBuildBusTopologyWait(CEcBusTopology& t)
{
    if (!BuildSlice(t)) {
        return EC_FALSE;
    }
    if ((t.m_eCurSubState == ecbtsms_buildbustopology_wait) && t.m_pMaster->m_FeatureField.bJunctionRedundancyEnabled &&
        RingClosedAtStart(t)) {
        /* junction redundancy: a second pass once every slave is known, the redundancy port kept */
        StartBuild(t, EC_FALSE);
        t.m_eCurSubState = ecbtsms_rebuildbustopology_wait;
    } else {
        t.MarkRebuilding(EC_FALSE);
        t.m_eCurSubState = ecbtsms_buildbustopology_done;
    }
    return EC_TRUE;
}

EC_T_VOID StateBuildBusTopologyDone(CEcBusTopology& t)
{
    if ((t.m_dwSubResult == EC_E_DLSTATUS_IRQ_TOPOCHANGED) && !t.m_oTopologyChangeDelayTimer.IsStarted()) {
        EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
    } else if (!DoneMayEvaluate(t)) {
        return;
    } else if (t.m_eReqSubState == ecbtsms_collectbusscan) {
        EndJob(t, ecbtsms_collectbusscan);
    } else {
        EndError(t, EC_E_NOTSUPPORTED);
    }
}

/* ---- border close, alias activation ------------------------------------------------------------------------- */

/* the port changes border close asks for, queued at the hot-connect manager: every port the analysis of a bus slave
 * marks; the number queued */
EC_T_DWORD QueueBorderPortChanges(CEcBusTopology& t)
{
    CEcHotConnect& oHC      = t.m_pMaster->m_oHotConnect;
    EC_T_DWORD     dwQueued = 0;
    for (CEcBusSlave* pBusSlave = t.m_pBusSlaveRoot; pBusSlave != EC_NULL; pBusSlave = pBusSlave->m_pNext) {
        EC_T_DWORD dwAnalysis = t.ChangePortAnalysis(pBusSlave);
        for (EC_T_WORD wPort = 1; wPort < EC_BS_NUM_PORTS; wPort++) {
            EC_T_DWORD dwPortBits = (dwAnalysis >> (8 * wPort)) & 0xC0;
            if (dwPortBits == 0) {
                continue;
            }
            EC_T_BOOL bClose = (dwPortBits & 0x80) ? EC_TRUE : EC_FALSE;
            EC_T_WORD wFlags = CEcHotConnect::CreatePortChangeFlags(bClose, bClose, C_byPortSourceScan);
            if (oHC.QueueChangePortRequest(pBusSlave->m_wStationFixedAddress, wPort, wFlags) == EC_E_NOERROR) {
                dwQueued++;
            }
        }
    }
    return dwQueued;
}

EC_T_BOOL StateParsePorts(CEcBusTopology& t)
{
    CEcHotConnect&   oHC       = t.m_pMaster->m_oHotConnect;
    const EC_T_DWORD dwTimeout = t.m_pMaster->m_FeatureField.dwSBTimeout;
    EC_T_BOOL        bRun      = EC_FALSE;
    if (t.CountUnusedFreeHookElements() != 0) {
        /* a group head still missing may appear behind any port the scan closed: those open again (the run is
         * requested with them) */
        bRun = (oHC.OpenPortsBySource(C_byPortSourceScan, dwTimeout) != 0) ? EC_TRUE : EC_FALSE;
    } else if (QueueBorderPortChanges(t) != 0) {
        bRun = (oHC.StartChangePort(dwTimeout) == EC_E_NOERROR) ? EC_TRUE : EC_FALSE;
    }
    if (!bRun) {
        t.m_eCurSubState = ecbtsms_parseports_done;
        return EC_TRUE;
    }
    t.m_eCurSubState = ecbtsms_parseports_wait;
    return EC_FALSE;
}

EC_T_BOOL StateParsePortsWait(CEcBusTopology& t)
{
    CEcHotConnect& oHC   = t.m_pMaster->m_oHotConnect;
    EC_T_DWORD     dwRes = oHC.PollChangePort();
    if ((dwRes == EC_E_BUSY) || (dwRes == EC_E_NOTREADY)) {
        return EC_FALSE;
    }
    if (dwRes != EC_E_NOERROR) {
        /* the scan's time limit does not reach this wait: a run that failed (its time-out) ends border close with
         * the ports as they are, and the scan goes on */
        EC_LOGMSG(&t.m_oLogParms, EC_LOG_LEVEL_ERROR, "BTSubStateMachine: Port operation returns 0x%08X in %s\n",
                  (unsigned)dwRes, CEcBusTopology::ESUBSTATESText(t.m_eCurSubState));
        t.m_eCurSubState = ecbtsms_parseports_done;
    } else if ((t.CountUnusedFreeHookElements() != 0) && (oHC.CountClosedPortsBySource(C_byPortSourceScan) != 0)) {
        t.m_eCurSubState = ecbtsms_parseports;
    } else {
        t.m_eCurSubState = ecbtsms_parseports_done;
    }
    return EC_TRUE;
}

EC_T_BOOL StateActivateAlias(CEcBusTopology& t)
{
    ClearCounters(t);
    EC_T_BYTE byEnable = 0x01;
    if (QueueCounted(t, INVOKE_ID_SB_ACTIVATEALIAS, EC_CMD_TYPE_BWR, 0, C_wAdoAliasEnable, 1, &byEnable) != EC_E_NOERROR) {
        return EC_FALSE;
    }
    t.m_eCurSubState = ecbtsms_activatealias_wait;
    return EC_FALSE;
}

/* the next step of the job after a step whose replies all came back; the step runs again while some are missing */
EC_T_VOID GoOnAfterStep(CEcBusTopology& t)
{
    ECBTSM_T_ESUBSTATES eDone = t.m_eCurSubState;
    ECBTSM_T_ESUBSTATES eJob  = t.m_eReqSubState;
    if (!AllProcessed(t) && (eDone != ecbtsms_readinterrupt_done)) {
        Retry(t, (ECBTSM_T_ESUBSTATES)(eDone - 3));
        return;
    }
    ECBTSM_T_ESUBSTATES eNext = ecbtsms_error;
    switch (eDone) {
    case ecbtsms_writetmpaddr_done:
        eNext = ecbtsms_chkwrttmpaddr;
        break;
    case ecbtsms_readalstatus_done:
        eNext = (eJob == ecbtsms_collectdlstatus) ? ecbtsms_findintsource : ecbtsms_clearbusslaves;
        break;
    case ecbtsms_clearbusslaves_done:
        if (eJob == ecbtsms_collectalstatus) {
            EndJob(t, eJob);
            return;
        }
        eNext = (eJob == ecbtsms_collectbusscan) ? ecbtsms_getportstatus : ecbtsms_error;
        break;
    case ecbtsms_getportstatus_done:
        TakeDlStatusEvent(t);
        eNext = ecbtsms_readportctrl;
        break;
    case ecbtsms_readportctrl_done:
        eNext = ecbtsms_writeportctrl;
        break;
    case ecbtsms_writeportctrl_done:
        eNext = ecbtsms_refreshportstatus;
        break;
    case ecbtsms_readinterrupt_done:
        eNext = ((eJob == ecbtsms_collectbusscan) || (eJob == ecbtsms_enainterrupt) || (eJob == ecbtsms_disinterrupt))
                    ? ecbtsms_cfginterrupt
                    : ecbtsms_error;
        break;
    case ecbtsms_readpdicontrol_done:
        eNext = ecbtsms_probedcunit;
        break;
    case ecbtsms_probedcunit_done:
        eNext = ecbtsms_buildbustopology;
        break;
    case ecbtsms_writefixaddr_done:
        eNext = ecbtsms_checkfixedaddress;
        break;
    default:
        break;
    }
    if (eNext == ecbtsms_error) {
        /* a step reached for a job it does not belong to */
        EndError(t, EC_E_NOTSUPPORTED);
    } else {
        t.m_eCurSubState = eNext;
    }
}

/* the first state of a job: the machine's start */
EC_T_VOID StateStart(CEcBusTopology& t)
{
    CZentrel& oMaster = *t.m_pMaster;
    t.m_dwSubResult   = EC_E_BUSY;
    if (IsCollectionJob(t.m_eReqSubState)) {
        if (oMaster.m_bJobsActive && (oMaster.m_wCurMasterDeviceState != C_wDevStateUnknown) &&
            (oMaster.m_wALStatusWkc != 0) && (oMaster.m_wALStatusWkc != 0xFFFF)) {
            /* the cyclic AL-status read counted the slaves already; an earlier run's unanswered count is not
             * this run's */
            ClearCounters(t);
            t.m_bCountUnanswered = EC_FALSE;
            t.m_dwSlavesAtStart  = oMaster.m_wALStatusWkc;
            t.m_eCurSubState     = ecbtsms_countslaves_done;
        } else {
            t.m_eCurSubState = ecbtsms_countslaves;
        }
        return;
    }
    ECBTSM_T_ESUBSTATES eFirst = ecbtsms_error;
    switch (t.m_eReqSubState) {
    case ecbtsms_borderclose:
        eFirst = ecbtsms_parseports;
        break;
    case ecbtsms_aliasactive:
        eFirst = ecbtsms_activatealias;
        break;
    case ecbtsms_wrtfaddr:
        t.m_bFixAddrByPosition = EC_FALSE;
        eFirst                 = ecbtsms_writefixaddr;
        break;
    case ecbtsms_enainterrupt:
    case ecbtsms_disinterrupt:
        t.m_eCurSubState = ecbtsms_readinterrupt;
        return;
    default:
        EndError(t, EC_E_NOTSUPPORTED);
        return;
    }
    if (HasConfiguration(t)) {
        t.m_eCurSubState = eFirst;
    } else {
        EndJob(t, t.m_eReqSubState);
    }
}

/* one state of the machine; TRUE when the loop goes on */
EC_T_BOOL RunSubState(CEcBusTopology& t)
{
    EC_T_BOOL bContinue = EC_TRUE;
    switch (t.m_eCurSubState) {
    case ecbtsms_unknown:
        t.m_eCurSubState = ecbtsms_start;
        break;
    case ecbtsms_start:
        if (TimeUp(t)) {
            EndError(t, EC_E_TIMEOUT);
            break;
        }
        StateStart(t);
        break;

    /* counting and finding the slaves */
    case ecbtsms_countslaves:
        BeginStep(t, ecbtsms_countslaves_send);
        t.m_dwEcatCmdRetry   = C_dwRetries;
        t.m_bCountUnanswered = EC_FALSE;
        break;
    case ecbtsms_countslaves_send:
        return SendCountSlaves(t);
    case ecbtsms_countslaves_wait:
        return WaitForReplies(t, EC_FALSE);
    case ecbtsms_countslaves_done:
        if (DoneMayEvaluate(t)) {
            DoneCountSlaves(t);
        }
        break;
    case ecbtsms_getbusslaves:
        t.MarkRebuilding(EC_TRUE);
        BeginStep(t, ecbtsms_getbusslaves_send);
        LogStartSnapshot(t);
        break;
    case ecbtsms_getbusslaves_send:
        return SendGetBusSlaves(t);
    case ecbtsms_getbusslaves_wait:
        return WaitForReplies(t, (t.m_dwEcatCmdSent < t.m_dwSlavesAtStart) ? EC_TRUE : EC_FALSE);
    case ecbtsms_getbusslaves_done:
        return DoneMayEvaluate(t) ? DoneGetBusSlaves(t) : EC_TRUE;
    case ecbtsms_writetmpaddr:
        BeginStep(t, ecbtsms_writetmpaddr_send);
        break;
    case ecbtsms_writetmpaddr_send:
        return SendToBusSlaves(t, SendWriteTmpAddr);
    case ecbtsms_chkwrttmpaddr:
        BeginStep(t, ecbtsms_chkwrttmpaddr_send);
        break;
    case ecbtsms_chkwrttmpaddr_send:
        return SendToBusSlaves(t, SendChkWrtTmpAddr);
    case ecbtsms_chkwrttmpaddr_done:
        if (DoneMayEvaluate(t)) {
            DoneChkWrtTmpAddr(t);
        }
        break;

    /* AL status and port set-up */
    case ecbtsms_readalstatus:
        BeginStep(t, ecbtsms_readalstatus_send);
        break;
    case ecbtsms_readalstatus_send:
        return SendToBusSlaves(t, SendReadAlStatus);
    case ecbtsms_clearbusslaves:
        BeginStep(t, ecbtsms_clearbusslaves_send);
        break;
    case ecbtsms_clearbusslaves_send:
        return SendToBusSlaves(t, SendClearBusSlave);
    case ecbtsms_getportstatus:
        BeginStep(t, ecbtsms_getportstatus_send);
        if (t.m_bMaxBusSlaveExceeded && (QueueCounted(t, INVOKE_ID_SB_PORTSTATUS, EC_CMD_TYPE_BRD, 0, C_wAdoDlStatus, 2,
                                                      EC_NULL) != EC_E_NOERROR)) {
            /* the slaves beyond the bus-slave elements still answer the broadcast; tried again at the next call */
            t.m_eCurSubState = ecbtsms_getportstatus;
            return EC_FALSE;
        }
        break;
    case ecbtsms_getportstatus_send:
        return SendToBusSlaves(t, SendReadDlStatus);
    case ecbtsms_readportctrl:
        BeginStep(t, ecbtsms_readportctrl_send);
        break;
    case ecbtsms_readportctrl_send:
        return SendToBusSlaves(t, SendReadPortCtrl);
    case ecbtsms_writeportctrl:
        BeginStep(t, ecbtsms_writeportctrl_send);
        t.m_oOpenClosedPortsTimeout.Stop();
        t.m_bOpenClosedPorts = EC_FALSE;
        if (!t.m_bPortOperationsEnabled) {
            t.m_eCurSubState = ecbtsms_writeportctrl_done;
        }
        break;
    case ecbtsms_writeportctrl_send:
        return SendToBusSlaves(t, SendWritePortCtrl);
    case ecbtsms_writeportctrl_wait:
        if (TimeUp(t)) {
            t.m_eCurSubState = ecbtsms_writeportctrl_done;
        } else if (t.m_dwEcatCmdPending != 0) {
            return EC_FALSE;
        } else if (t.m_pBusSlaveCur != EC_NULL) {
            t.m_eCurSubState = ecbtsms_writeportctrl_send;
        } else if (t.m_oOpenClosedPortsTimeout.IsStarted()) {
            if (!t.m_oOpenClosedPortsTimeout.IsElapsed()) {
                return EC_FALSE;
            }
            /* the change delay is over: the ports of the new slaves are handled now */
            t.m_oOpenClosedPortsTimeout.Stop();
            t.m_bOpenClosedPorts = EC_TRUE;
            t.m_pBusSlaveCur     = t.m_pBusSlaveRoot;
            t.m_eCurSubState     = ecbtsms_writeportctrl_send;
        } else {
            t.m_eCurSubState = ecbtsms_writeportctrl_done;
        }
        break;
    case ecbtsms_refreshportstatus:
        BeginStep(t, ecbtsms_refreshportstatus_send);
        break;
    case ecbtsms_refreshportstatus_send:
        return SendToBusSlaves(t, SendRefreshPortStatus);
    case ecbtsms_refreshportstatus_done:
        DoneRefreshPortStatus(t);
        break;

    /* line crossing of the redundancy line and receive times */
    case ecbtsms_detect_linecrossed:
        t.m_bSecondRecvTimesLatch = EC_FALSE;
        t.m_eCurSubState          = EnhancedLineCrossedDetection(t) ? ecbtsms_redcloseport : ecbtsms_latchrecvtimes;
        break;
    case ecbtsms_redcloseport:
        StateRedClosePort(t);
        break;
    case ecbtsms_redcloseport_wait:
        return StateRedClosePortWait(t);
    case ecbtsms_redcloseport_done:
        t.m_eCurSubState = ecbtsms_latchrecvtimes;
        break;
    case ecbtsms_latchrecvtimes:
        return StateLatchRecvTimes(t);
    case ecbtsms_latchrecvtimes_wait:
        return StateLatchRecvTimesWait(t);
    case ecbtsms_latchrecvtimes_done:
        t.m_eCurSubState = ecbtsms_readrecvtimes;
        break;
    case ecbtsms_readrecvtimes:
        BeginStep(t, ecbtsms_readrecvtimes_send);
        t.m_dwEcatCmdRetry = C_dwRetries;
        break;
    case ecbtsms_readrecvtimes_send:
        return SendToBusSlaves(t, SendReadRecvTimes);
    case ecbtsms_readrecvtimes_done:
        DoneReadRecvTimes(t);
        break;
    case ecbtsms_redopenport:
        StateRedOpenPort(t);
        break;
    case ecbtsms_redopenport_wait:
        return StateRedOpenPortWait(t);
    case ecbtsms_redopenportrefreshportstatus_send:
        if ((t.m_pBusSlaveRedPort != EC_NULL) && (SendReadDlStatus(t, t.m_pBusSlaveRedPort) != EC_E_NOERROR)) {
            return EC_FALSE;
        }
        t.m_eCurSubState = ecbtsms_redopenportrefreshportstatus_wait;
        break;
    case ecbtsms_redopenportrefreshportstatus_wait:
        if ((t.m_dwEcatCmdPending != 0) && !TimeUp(t)) {
            return EC_FALSE;
        }
        t.m_eCurSubState = ecbtsms_redopenport_done;
        break;
    case ecbtsms_redopenport_done:
        StateRedOpenPortDone(t);
        break;
    case ecbtsms_detect_linecrossed_done:
        StateDetectLineCrossedDone(t);
        break;

    /* event masks */
    case ecbtsms_readinterrupt:
        BeginStep(t, ecbtsms_readinterrupt_send);
        t.m_dwEcatCmdRetry = C_dwRetries;
        break;
    case ecbtsms_readinterrupt_send:
        return SendToBusSlaves(t, SendReadInterrupt);
    case ecbtsms_readinterrupt_done:
        if (DoneMayEvaluate(t) && CountedStepComplete(t, ecbtsms_readinterrupt_send)) {
            GoOnAfterStep(t);
        }
        break;
    case ecbtsms_cfginterrupt:
        BeginStep(t, ecbtsms_cfginterrupt_send);
        break;
    case ecbtsms_cfginterrupt_send:
        return SendToBusSlaves(t, SendCfgInterrupt);
    case ecbtsms_cfginterrupt_done:
        if (DoneMayEvaluate(t)) {
            DoneCfgInterrupt(t, &bContinue);
        }
        break;

    /* EEPROM */
    case ecbtsms_readbusconfig:
        t.m_eReqEEPState = ecbtsme_done;
        t.m_eCurSubState = ecbtsms_readbusconfig_wait;
        break;
    case ecbtsms_readbusconfig_wait:
        if (t.m_eCurEEPState != t.m_eReqEEPState) {
            return EC_FALSE;
        }
        t.m_eCurEEPState = ecbtsme_unknown;
        t.m_eReqEEPState = ecbtsme_unknown;
        t.m_eCurSubState = ecbtsms_readbusconfig_done;
        break;
    case ecbtsms_readbusconfig_done:
        if (t.m_dwEEPResult != EC_E_NOERROR) {
            EndError(t, t.m_dwEEPResult);
            break;
        }
        t.m_eCurSubState = ecbtsms_readpdicontrol;
        return EC_FALSE;

    /* PDI, DC unit, topology */
    case ecbtsms_readpdicontrol:
        BeginStep(t, ecbtsms_readpdicontrol_send);
        break;
    case ecbtsms_readpdicontrol_send:
        return SendToBusSlaves(t, SendReadPdiControl);
    case ecbtsms_probedcunit:
        BeginStep(t, ecbtsms_probedcunit_send);
        break;
    case ecbtsms_probedcunit_send:
        return SendToBusSlaves(t, SendProbeDcUnit);
    case ecbtsms_buildbustopology:
        StartBuild(t, EC_TRUE);
        t.m_eCurSubState = ecbtsms_buildbustopology_wait;
        break;
    case ecbtsms_buildbustopology_wait:
    case ecbtsms_rebuildbustopology_wait:
        return StateBuildBusTopologyWait(t);
    case ecbtsms_buildbustopology_done:
        StateBuildBusTopologyDone(t);
        break;

    /* DL-status event source */
    case ecbtsms_findintsource:
        BeginStep(t, ecbtsms_findintsource_send);
        break;
    case ecbtsms_findintsource_send:
        return SendToBusSlaves(t, SendFindIntSource);
    case ecbtsms_findintsource_done:
        if (DlStatusStepDone(t, ecbtsms_findintsource)) {
            if (t.m_eReqSubState == ecbtsms_collectdlstatus) {
                t.m_eCurSubState = ecbtsms_ackinterrupt;
            } else {
                EndError(t, EC_E_NOTSUPPORTED);
            }
        }
        break;
    case ecbtsms_ackinterrupt:
        BeginStep(t, ecbtsms_ackinterrupt_send);
        break;
    case ecbtsms_ackinterrupt_send:
        return SendToBusSlaves(t, SendAckInterrupt);
    case ecbtsms_ackinterrupt_done:
        if (DlStatusStepDone(t, ecbtsms_ackinterrupt)) {
            if (t.m_eReqSubState == ecbtsms_collectdlstatus) {
                EndJob(t, ecbtsms_collectdlstatus);
            } else {
                EndError(t, EC_E_NOTSUPPORTED);
            }
        }
        break;

    /* border close, alias activation, fixed addresses */
    case ecbtsms_parseports:
        return StateParsePorts(t);
    case ecbtsms_parseports_wait:
        return StateParsePortsWait(t);
    case ecbtsms_parseports_done:
        if (t.TopologyChangedWhileScan()) {
            LogInState(t, "BTSubStateMachine: Topology changed while scan in %s\n");
            EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
        } else {
            EndJob(t, ecbtsms_borderclose);
        }
        break;
    case ecbtsms_activatealias:
        return StateActivateAlias(t);
    case ecbtsms_activatealias_wait:
        return WaitForReplies(t, EC_FALSE);
    case ecbtsms_activatealias_done:
        if (DoneMayEvaluate(t)) {
            if (AllProcessed(t)) {
                EndJob(t, ecbtsms_aliasactive);
            } else {
                Retry(t, ecbtsms_activatealias);
            }
        }
        break;
    case ecbtsms_writefixaddr:
        BeginStep(t, ecbtsms_writefixaddr_send);
        t.ReleaseTmpFixedAddress();
        break;
    case ecbtsms_writefixaddr_send:
        return SendToBusSlaves(t, SendWriteFixAddr);
    case ecbtsms_checkfixedaddress:
        BeginStep(t, ecbtsms_checkfixedaddress_send);
        break;
    case ecbtsms_checkfixedaddress_send:
        return SendToBusSlaves(t, SendCheckFixedAddress);
    case ecbtsms_checkfixedaddress_done:
        if (!DoneMayEvaluate(t)) {
            break;
        }
        if (t.m_dwErrorCur != EC_E_NOERROR) {
            EndError(t, EC_E_BUSCONFIG_TOPOCHANGE);
        } else if (AllProcessed(t)) {
            EndJob(t, ecbtsms_wrtfaddr);
        } else {
            Retry(t, ecbtsms_checkfixedaddress);
        }
        break;

    /* the _wait states of the plain steps and the done states that only go on */
    case ecbtsms_writetmpaddr_wait:
    case ecbtsms_chkwrttmpaddr_wait:
    case ecbtsms_readalstatus_wait:
    case ecbtsms_clearbusslaves_wait:
    case ecbtsms_getportstatus_wait:
    case ecbtsms_readportctrl_wait:
    case ecbtsms_refreshportstatus_wait:
    case ecbtsms_readrecvtimes_wait:
    case ecbtsms_readinterrupt_wait:
    case ecbtsms_cfginterrupt_wait:
    case ecbtsms_readpdicontrol_wait:
    case ecbtsms_probedcunit_wait:
    case ecbtsms_findintsource_wait:
    case ecbtsms_ackinterrupt_wait:
    case ecbtsms_writefixaddr_wait:
    case ecbtsms_checkfixedaddress_wait:
        return WaitForReplies(t, (t.m_pBusSlaveCur != EC_NULL) ? EC_TRUE : EC_FALSE);
    case ecbtsms_writetmpaddr_done:
    case ecbtsms_readalstatus_done:
    case ecbtsms_clearbusslaves_done:
    case ecbtsms_getportstatus_done:
    case ecbtsms_readportctrl_done:
    case ecbtsms_writeportctrl_done:
    case ecbtsms_readpdicontrol_done:
    case ecbtsms_probedcunit_done:
        if (DoneMayEvaluate(t)) {
            GoOnAfterStep(t);
        }
        break;
    case ecbtsms_writefixaddr_done:
        if (DoneMayEvaluate(t)) {
            t.m_bFixAddrByPosition = AllProcessed(t) ? EC_FALSE : EC_TRUE;
            GoOnAfterStep(t);
        }
        break;

    default:
        if (IsEndState(t.m_eCurSubState)) {
            /* asked for another job after the last one ended */
            t.m_eCurSubState = ecbtsms_start;
        } else {
            EndError(t, EC_E_NOTSUPPORTED);
        }
        break;
    }
    return bContinue;
}

} // namespace

EC_T_VOID CEcBusTopology::BTSubStateMachine()
{
    if (m_pMaster == EC_NULL) {
        return;
    }
    EC_T_BOOL bContinue = EC_TRUE;
    while (bContinue && (m_eCurSubState != m_eReqSubState)) {
        ECBTSM_T_ESUBSTATES eOldState = m_eCurSubState;
        bContinue                     = RunSubState(*this);
        if (!bContinue && (eOldState == m_eCurSubState) && IsRefusedSendOnTimeout(*this)) {
            LogInState(*this, "BTSubStateMachine: Timeout in %s\n");
            EndError(*this, EC_E_TIMEOUT);
        }
        if (eOldState != m_eCurSubState) {
            EC_LOGMSG(&m_oLogParms, EC_LOG_LEVEL_VERBOSE, "BTSubStateMachine %s->%s (%s, 0x%08X)\n",
                      ESUBSTATESText(eOldState), ESUBSTATESText(m_eCurSubState), ESUBSTATESText(m_eReqSubState),
                      (unsigned)m_dwSubResult);
        }
    }
}

EC_T_DWORD CEcBusTopology::ChangePortAnalysis(CEcBusSlave* pBusSlave)
{
    EC_T_DWORD dwAnalysis = 0;
    for (EC_T_WORD wPort = 1; wPort < EC_BS_NUM_PORTS; wPort++) {
        EC_T_WORD wPortWord = pBusSlave->m_awLinkPort[wPort];
        if (!(wPortWord & EC_BSPORT_IMPLEMENTED) || (wPortWord & EC_BSPORT_CONNECTED)) {
            continue;
        }
        /* a configured slave expected behind the open port and not found keeps the port open for it */
        EC_T_BOOL bAwaited = EC_FALSE;
        if (pBusSlave->m_pCfgSlave != EC_NULL) {
            CEcSlaveList& oChildren = pBusSlave->m_pCfgSlave->m_aoPossiblePortChildrenList[wPort];
            for (CEcSlaveList::CNode* pNode = oChildren.GetFirstNode(); pNode != EC_NULL; pNode = pNode->pNext) {
                if ((pNode->data != EC_NULL) && (pNode->data->m_pBusSlave == EC_NULL)) {
                    bAwaited = EC_TRUE;
                    break;
                }
            }
        }
        dwAnalysis |= (bAwaited ? (EC_T_DWORD)0x40 : (EC_T_DWORD)0x80) << (8 * wPort);
    }
    return dwAnalysis;
}
