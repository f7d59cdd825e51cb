/*
 * CEcDistributedClocks: what the cyclic frames carry for the clocks (the
 * reference clock's time to all slaves, a requested shift of it, the read of
 * one slave's system-time difference per cycle) and the sync-window
 * monitoring that decides from those differences whether the slaves are in
 * sync. Runs in every cycle: nothing here allocates or logs.
 */
#include "EcDistributedClocks.h"

#include "EcCycCmdConfig.h"

#include "EcBusSlave.h"
#include "EcBusTopology.h"
#include "EcDcmMasterRefClock.h"
#include "EcDevice.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcSdoServ.h"

namespace {

// A slave reports its difference as sign and magnitude: this bit is the sign and the lower 31 bits
// are the amount, so 0x80000005 stands for -5.
const EC_T_DWORD C_dwSignBit      = 0x80000000u;

/* a clock datagram with nothing to do this cycle keeps its register */
EC_T_VOID SetNop(ETYPE_EC_CMD_HEADER* pHdr)
{
    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_NOP);
    EcCmdHdrSetAdp(pHdr, 0);
}

/* the time into the datagram's data, 8 bytes or the low 4 */
EC_T_VOID PutTime(ETYPE_EC_CMD_HEADER* pHdr, EC_T_WORD wDataLen, EC_T_UINT64 qwTime)
{
    // With fewer than 4 bytes nothing is written and the datagram's data stays as it was.
    if (wDataLen >= 8) {
        EcSetQword(EcDgramData(pHdr), qwTime);
    } else if (wDataLen >= 4) {
        EcSetDword(EcDgramData(pHdr), (EC_T_DWORD)qwTime);
    }
}

} // namespace

// Sends one of three things: the master's variant if the reference is on its side, a NOP without a
// usable reference, otherwise a read of the reference slave's clock that may also hand its time to
// the other slaves. DistributeSystemTimeProcess later evaluates the answer together with the
// stamps left in pCmd.
EC_T_VOID CEcDistributedClocks::DistributeSystemTimeSend(struct _EC_T_DEVICE_FRAMEDESC* pFrameDesc,
                                                         EC_T_BOOL bPrevCycleComplete, EC_T_BOOL bStampJob,
                                                         EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    CEcBusTopology* pTopo = m_pMaster->m_pBusTopology;
    if ((pTopo != EC_NULL) && !pTopo->m_bTopologyKnown) {
        m_bCycDistributionActive  = EC_FALSE;
        m_bAcycDistributionActive = EC_FALSE;
    }
    // Cleared ahead of the early returns, because DistributeSystemTimeProcess passes this flag on
    // and must not take a stamp of an earlier cycle for one of this frame.
    pCmd->bThisTimeStamped = EC_FALSE;
    CEcDcmMasterRefClock* pMasterRef = MasterRefClock();
    if (pMasterRef != EC_NULL) {
        DistributeMasterTimeSend(pMasterRef, pHdr);
        return;
    }
    /* the link's own time in the datagram needs a link that stamps it: none does, so nothing is sent */
    if ((m_pBusSlaveRefClock == EC_NULL) || (m_eDcmMode == eDcmMode_LinkLayerRefClock)) {
        SetNop(pHdr);
        return;
    }
    // The count stops at its highest value; wrapping to 0 would make a long gap look like a fresh
    // send.
    if (m_dwBusTimeSendsSince != 0xFFFFFFFFu) {
        m_dwBusTimeSendsSince++;
    }
    const EC_T_UINT64 qwNext = (m_nDisableEstimationCnt != 0) ? 0 : NextBusTime();
    EC_T_LINK_FRAMEDESC* pLink = &pFrameDesc->oLinkFrameDesc;
    // CheckForStamp is asked only after a complete previous cycle and with the clocks initialized;
    // bStampJob gets a stamp without that initialization. The link is given pointers into pCmd, so
    // pCmd has to outlive the sending of the frame.
    if (bPrevCycleComplete && ((m_bDCInitialized && m_poDcm->CheckForStamp(pFrameDesc)) || bStampJob)) {
        pCmd->bThisTimeStamped    = EC_TRUE;
        pLink->pdwTimeStampLo     = &pCmd->dwTimeStampLo;
        pLink->pdwTimeStampPostLo = &pCmd->dwTimeStampPostLo;
        EC_PF_TIMESTAMP pfnStamp  = EC_NULL;
        m_poDcm->GetTimeStampCallback(&pfnStamp, &pLink->pvTimeStampCtxt, &pLink->pdwLastTSResult);
        pLink->pfnTimeStamp = pfnStamp;
    }
    EcCmdHdrSetAdp(pHdr, m_pBusSlaveRefClock->m_wStationFixedAddress);
    EcCmdHdrSetAdo(pHdr, C_wAdoSystemTime);
    const EC_T_WORD wDataLen = EC_MIN(pCmd->wDataLen, EcCmdHdrGetLen(pHdr));
    if (qwNext != 0) {
        PutTime(pHdr, wDataLen, qwNext);
        // With FRMW the addressed slave puts its time into the datagram and the others write what
        // they find there. Slaves ahead of the reference therefore take the estimate, so the
        // command is used only when qwNext has been filled in.
        EcCmdHdrSetCmd(pHdr, m_bCycDistributionActive ? EC_CMD_TYPE_FRMW : EC_CMD_TYPE_FPRD);
    } else {
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_FPRD);
    }
}

/* the bus time is read from the bus-time reference; the master's time moves on by one cycle */
EC_T_VOID CEcDistributedClocks::DistributeMasterTimeSend(CEcDcmMasterRefClock* pMasterRef, ETYPE_EC_CMD_HEADER* pHdr)
{
    const CEcBusSlave* pRef = pMasterRef->GetBusSlaveBusTimeRef();
    // Leaving here also keeps the master's time where it is: it moves on only in cycles that send
    // the read.
    if (!m_bCycDistributionActive || (pRef == EC_NULL)) {
        SetNop(pHdr);
        return;
    }
    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_FPRD);
    EcCmdHdrSetAdp(pHdr, pRef->m_wStationFixedAddress);
    EcCmdHdrSetAdo(pHdr, C_wAdoSystemTime);
    const EC_T_UINT64 qwMasterTime = pMasterRef->GetMasterTime();
    if (qwMasterTime != 0) {
        // The cycle time is widened before the multiplication: 1000 us become 1000000 ns, but
        // 5000000 us become 5000000000 ns, more than 32 bits hold. A master time of 0 is not moved
        // on, since 0 means that none is set.
        const EC_T_DWORD dwCycleUsec = (m_pMaster->m_pInitMasterParms == EC_NULL) ? 0 : m_pMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
        pMasterRef->SetMasterTime(qwMasterTime + (EC_T_UINT64)dwCycleUsec * 1000);
    }
}

EC_T_VOID CEcDistributedClocks::DistributeSystemTimeProcess(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    const EC_T_WORD wLen = EcCmdHdrGetLen(pHdr);
    // A working counter of 0 means that no slave served the datagram, so its data is not a time.
    // The bus time is then reported as invalid and DcmProcess is left out for this cycle.
    if ((EcDgramGetWkc(pHdr) == 0) || (EcCmdHdrGetCmd(pHdr) == EC_CMD_TYPE_NOP) || (wLen < 4)) {
        SetBusTime(0, EC_FALSE, EC_FALSE);
        return;
    }
    const EC_T_BYTE*  pbyData = EcDgramData(pHdr);
    const EC_T_BOOL   b64     = (wLen >= 8) ? EC_TRUE : EC_FALSE;
    const EC_T_UINT64 qwTime  = b64 ? EcGetQword(pbyData) : (EC_T_UINT64)EcGetDword(pbyData);
    SetBusTime(qwTime, EC_TRUE, b64);
    DcmProcess(pCmd->bThisTimeStamped, pCmd->dwTimeStampLo, pCmd->dwTimeStampPostLo);
}

EC_T_VOID CEcDistributedClocks::ShiftSystemTimeSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    const CEcDcmMasterRefClock* pMasterRef = MasterRefClock();
    // A master time of 0 is not broadcast; the next check turns that case into a NOP.
    if ((pMasterRef != EC_NULL) && (pMasterRef->m_qwMasterTime != 0)) {
        /* every slave takes the master's time */
        EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_BWR);
        EcCmdHdrSetAdp(pHdr, 0);
        EcCmdHdrSetAdo(pHdr, C_wAdoSystemTime);
        PutTime(pHdr, EC_MIN(pCmd->wDataLen, EcCmdHdrGetLen(pHdr)), pMasterRef->m_qwMasterTime);
        return;
    }
    if (IsMasterSideRefClock()) {
        SetNop(pHdr);
        EcCmdHdrSetAdo(pHdr, C_wAdoSystemTime);
        return;
    }
    // A shift request counts down by one per datagram: with 3 cycles requested, three writes go
    // out, and the fourth call finds 0, clears the shift and sends a NOP.
    if ((m_pBusSlaveRefClock == EC_NULL) || (m_oDcShiftConfig.dwCyclesToShift == 0)) {
        m_oDcShiftConfig.nShiftTime = 0;
        SetNop(pHdr);
        EcCmdHdrSetAdo(pHdr, C_wAdoSystemTime);
        return;
    }
    m_oDcShiftConfig.dwCyclesToShift--;
    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_FPWR);
    EcCmdHdrSetAdp(pHdr, m_pBusSlaveRefClock->m_wStationFixedAddress);
    EcCmdHdrSetAdo(pHdr, C_wAdoSystemTime);
    // The shift is sign-extended to 64 bits before the unsigned addition, so a negative one
    // subtracts: bus time 1000 with shift -100 gives 900.
    PutTime(pHdr, EC_MIN(pCmd->wDataLen, EcCmdHdrGetLen(pHdr)),
            m_qwBusTime + (EC_T_UINT64)(EC_T_INT64)m_oDcShiftConfig.nShiftTime);
}

EC_T_WORD CEcDistributedClocks::ReadSystemTimeDifferenceSend(EcCycCmdConfigDesc* pCmd, ETYPE_EC_CMD_HEADER* pHdr)
{
    EC_UNREFPARM(pCmd);
    const EC_T_WORD wStation = GetSyncWindowMonitoringFixedAddr();
    if (wStation == 0) {
        SetNop(pHdr);
        return 0;
    }
    EcCmdHdrSetCmd(pHdr, EC_CMD_TYPE_FPRD);
    // Only command and station are set; the register offset stays as the header already has it.
    EcCmdHdrSetAdp(pHdr, wStation);
    return wStation;
}

/* ---- sync-window monitoring ------------------------------------------------------------------------ */

EC_T_VOID CEcDistributedClocks::SetInSyncState(EC_T_BOOL bInSync)
{
    // The deviation and its sign are copied from the members, so callers update those first.
    m_bInSync                             = bInSync;
    m_oSlaveSyncNotification.IsInSync     = bInSync;
    m_oSlaveSyncNotification.IsNegative   = m_bDeviationIsNegative;
    m_oSlaveSyncNotification.dwDeviation  = m_dwDeviation;
    if (m_pMaster->m_pSDOService != EC_NULL) {
        m_pMaster->m_pSDOService->EntrySet_SetDCInSync(bInSync);
    }
}

EC_T_VOID CEcDistributedClocks::MarkSyncWindowMeasured()
{
    m_bSyncWindowMeasured    = EC_TRUE;
    m_dwSyncWindowMeasuredMs = m_pMaster->m_dwMsecCounter;
}

// Returns the station to read now and leaves the cursor on the next slave to be read. With slaves
// 1002 and 1003 behind the reference, the calls return 1002 (cursor on 1003), 1003 (cursor null),
// then 1002 again in a new pass.
EC_T_WORD CEcDistributedClocks::GetSyncWindowMonitoringFixedAddr()
{
    EC_T_BOOL bNewPass = EC_FALSE;
    if (m_pBusSlaveSyncWindowMonitoring == EC_NULL) {
        /* with the reference on the master's side every slave's clock is compared with it */
        const EC_T_BOOL bFromRoot = IsMasterSideRefClock();
        // Checked only between passes: if monitoring is switched off during a pass, the remaining
        // slaves are still read.
        if (!m_bSyncWindowMonitoringActive || (!bFromRoot && (m_pBusSlaveRefClock == EC_NULL))) {
            m_pBusSlaveSyncWindowMonitoring     = EC_NULL;
            m_pBusSlaveSyncWindowMonitoringLast = EC_NULL;
            return 0;
        }
        m_pBusSlaveSyncWindowMonitoring = bFromRoot ? RootBusSlave() : m_pBusSlaveRefClock->m_pNext;
        m_dwSystemTimeDifference        = 0;
        bNewPass                        = EC_TRUE;
    }
    CEcBusSlave* p = m_pBusSlaveSyncWindowMonitoring;
    while ((p != EC_NULL) && (!p->m_bDcInitialized || (p == m_pRedBusSlaveRefClock))) {
        p = p->m_pNext;
    }
    if (p == EC_NULL) {
        // During a running pass this happens when the remaining slaves have lost their DC
        // initialization; the state is left alone and the next call begins a new pass.
        m_pBusSlaveSyncWindowMonitoring = EC_NULL;
        if (bNewPass) {
            /* only the reference clock: nothing can deviate from it */
            const EC_T_BOOL bWasInSync = m_bInSync;
            m_dwDeviation              = 0;
            m_bDeviationIsNegative     = EC_FALSE;
            MarkSyncWindowMeasured();
            SetInSyncState(EC_TRUE);
            if (!bWasInSync && m_bInSyncNotifyActive) {
                m_pMaster->NotifyDcSlvStatus(EC_TRUE, EC_FALSE, 0, EC_NULL);
            }
        }
        return 0;
    }
    CEcBusSlave* pNext = p->m_pNext;
    // Looking ahead here makes the cursor null as soon as the last slave is read, which is how
    // RefreshSyncWindowMonitoring recognizes the end of a pass.
    while ((pNext != EC_NULL) && (!pNext->m_bDcInitialized || (pNext == m_pRedBusSlaveRefClock))) {
        pNext = pNext->m_pNext;
    }
    m_pBusSlaveSyncWindowMonitoring = pNext;
    return p->m_wStationFixedAddress;
}

EC_T_INT CEcDistributedClocks::SyncWindowSystemTimeDifference() const
{
    if (m_pBusSlaveSyncWindowMonitoring == EC_NULL) {
        return 0;
    }
    /* sign and magnitude as the slave reports it */
    const EC_T_DWORD dwRaw = m_pBusSlaveSyncWindowMonitoring->m_dwSystemTimeDifference;
    const EC_T_INT   nDiff = (EC_T_INT)(dwRaw & ~C_dwSignBit);
    return (dwRaw & C_dwSignBit) ? -nDiff : nDiff;
}

// Takes one slave's answer. During a pass it only collects and reports single outliers; the
// in-sync state is decided with the last slave's answer. A station that is not found changes
// nothing.
EC_T_VOID CEcDistributedClocks::RefreshSyncWindowMonitoring(EC_T_WORD wStationAddress, EC_T_DWORD dwSystemTimeDifference)
{
    CEcBusSlave* pBusSlave = BusSlaveByStation(wStationAddress);
    if (pBusSlave == EC_NULL) {
        return;
    }
    MarkSyncWindowMeasured();
    EcWordStoreRelaxed(&pBusSlave->m_dwSystemTimeDifference, dwSystemTimeDifference); /* API threads read it */
    m_pBusSlaveSyncWindowMonitoringLast = pBusSlave;
    if ((m_pBusSlaveRefClock != EC_NULL) || IsMasterSideRefClock()) {
        // The OR is never below the largest amount but can exceed it: 5 and 8 give 13. One
        // negative difference is enough to set the sign.
        m_dwSystemTimeDifference |= dwSystemTimeDifference;
    }
    const EC_T_BOOL  bEndOfPass = (m_pBusSlaveSyncWindowMonitoring == EC_NULL) ? EC_TRUE : EC_FALSE;
    const EC_T_DWORD dwLimit    = m_dwDeviationLimit;
    const EC_T_DWORD dwDiff     = dwSystemTimeDifference & ~C_dwSignBit;
    const EC_T_BOOL  bNegative  = (dwSystemTimeDifference & C_dwSignBit) ? EC_TRUE : EC_FALSE;
    if (!bEndOfPass) {
        // The outlier is reported at once, but m_bInSync keeps its value until the pass ends.
        if ((dwLimit != 0) && (dwDiff > dwLimit) && m_bInSync) {
            SetInSyncState(m_bInSync);
            m_pMaster->NotifyDcSlvStatus(EC_FALSE, bNegative, dwDiff, pBusSlave);
        }
        return;
    }
    m_dwDeviation          = m_dwSystemTimeDifference & ~C_dwSignBit;
    m_bDeviationIsNegative = (m_dwSystemTimeDifference & C_dwSignBit) ? EC_TRUE : EC_FALSE;
    if ((dwLimit != 0) && (m_dwDeviation > dwLimit)) {
        const EC_T_BOOL bWasInSync = m_bInSync;
        m_oInSyncSettleTime.Stop();
        SetInSyncState(EC_FALSE);
        // Earlier outliers were reported when their answers came in. With limit 100, a first slave
        // at 300 and a last one at 20, the OR is 316: sync is lost here without a second report.
        if ((dwDiff > dwLimit) && bWasInSync) {
            m_pMaster->NotifyDcSlvStatus(EC_FALSE, bNegative, dwDiff, pBusSlave);
        }
        return;
    }
    if (m_bInSync) {
        SetInSyncState(EC_TRUE);
        return;
    }
    // The deviation has to stay within the limit for the whole settle time, and a pass above it
    // stops the timer. Without a limit (0) the slaves count as in sync after one complete pass.
    if (dwLimit != 0) {
        if (!m_oInSyncSettleTime.IsStarted()) {
            m_oInSyncSettleTime.Start(m_dwInSyncSettleTime, &m_pMaster->m_dwMsecCounter);
        }
        if (!m_oInSyncSettleTime.IsElapsed()) {
            m_oSlaveSyncNotification.IsInSync = EC_FALSE;
            return;
        }
        m_oInSyncSettleTime.Stop();
    }
    SetInSyncState(EC_TRUE);
    // Only the report of reaching sync depends on this switch; reports of lost sync go out
    // regardless.
    if (m_bInSyncNotifyActive) {
        m_pMaster->NotifyDcSlvStatus(EC_TRUE, m_bDeviationIsNegative, m_dwDeviation, EC_NULL);
    }
}
