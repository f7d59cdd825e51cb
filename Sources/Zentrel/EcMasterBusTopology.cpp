/*
 * The forwarders to the bus topology and hot connect, the link state the
 * master follows and the scan objects of the object dictionary.
 */
#include "EcMaster.h"

#include "EcBusTopology.h"
#include "EcDevice.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcOsLockGuard.h"
#include "EcSdoServ.h"
#include "EcSlave.h"

/* ---- requests of the bus topology ------------------------------------------------------------- */

EC_T_DWORD CZentrel::StartBTBusScan(EC_T_DWORD dwTimeout)
{
    // Without a topology object there is nothing to scan, so the refusal comes before
    // MarkScanBusy(), which needs the lock that object owns.
    if (m_pBusTopology == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    // The mark must come before the start. StoreScanBusResult() lets a success through only while
    // the result reads EC_E_BUSY, and marking afterwards could overwrite the result of a run that
    // has already ended.
    MarkScanBusy();
    return m_pBusTopology->StartBusScan(dwTimeout);
}

// Takes the timeout from dwSBTimeout in the feature field, whereas StartBTBusScan() uses the one
// its caller passes.
EC_T_DWORD CZentrel::StartBTTopologyChange()
{
    if (m_pBusTopology == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    MarkScanBusy();
    return m_pBusTopology->StartTopologyChange(m_FeatureField.dwSBTimeout);
}

EC_T_DWORD CZentrel::StartBTAcceptTopologyChange()
{
    if (m_pBusTopology == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    MarkScanBusy();
    return m_pBusTopology->StartAcceptTopologyChange(m_FeatureField.dwSBTimeout);
}

// Sets the state that StoreScanBusResult() later tests. The starters check m_pBusTopology first,
// because BusSlaveListLock() yields EC_NULL without it and the guard would have no lock to take.
EC_T_VOID CZentrel::MarkScanBusy()
{
    CEcOsLockGuard oLock(BusSlaveListLock());
    m_dwScanBusResult = EC_E_BUSY;
}

// Does not mark a scan as busy, so a later success of this run leaves the stored result of the
// last scan as it was, while a failure replaces it.
EC_T_DWORD CZentrel::StartBTDlStatusInt()
{
    return (m_pBusTopology == EC_NULL) ? EC_E_INVALIDSTATE : m_pBusTopology->StartDlStatusInt(m_FeatureField.dwSBTimeout);
}

EC_T_DWORD CZentrel::StartBTAlStatusRefresh()
{
    return (m_pBusTopology == EC_NULL) ? EC_E_INVALIDSTATE
                                       : m_pBusTopology->StartAlStatusRefresh(m_FeatureField.dwSBTimeout);
}

// Meant to be called repeatedly. EC_E_NOTREADY and EC_E_BUSY both come back as EC_E_BUSY and store
// nothing; the first other result is final and is kept through StoreScanBusResult().
EC_T_DWORD CZentrel::WaitForBTStateMachine()
{
    if (m_pBusTopology == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    EC_T_DWORD dwRes = m_pBusTopology->WaitForBTStateMachine();
    if ((dwRes == EC_E_NOTREADY) || (dwRes == EC_E_BUSY)) {
        return EC_E_BUSY;
    }
    return StoreScanBusResult(dwRes);
}

// The argument is returned unchanged even when it is not stored. Example: the stored result is a
// failure and a later run succeeds without MarkScanBusy(); the caller gets EC_E_NOERROR while
// m_dwScanBusResult still holds the failure.
EC_T_DWORD CZentrel::StoreScanBusResult(EC_T_DWORD dwResult)
{
    /* a success overwrites only a scan marked busy; a failure always */
    if ((dwResult != EC_E_NOERROR) || (m_dwScanBusResult == EC_E_BUSY)) {
        m_dwScanBusResult = dwResult;
    }
    return dwResult;
}

EC_T_DWORD CZentrel::ReleaseBTStateMachine(EC_T_DWORD dwResult)
{
    if (m_pBusTopology == EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    const EC_T_DWORD dwRes = m_pBusTopology->ReleaseBTStateMachine();
    // A release that answers EC_E_BUSY carries no final result, so the caller's reason, for
    // instance its timeout, is stored instead. Otherwise the result of the state machine wins over
    // dwResult.
    return StoreScanBusResult((dwRes == EC_E_BUSY) ? dwResult : dwRes);
}

EC_T_DWORD CZentrel::CancelBTStateMachine()
{
    return (m_pBusTopology == EC_NULL) ? EC_E_INVALIDSTATE : m_pBusTopology->CancelBTStateMachine();
}

/* ---- configured topology and scan settings ---------------------------------------------------- */

EC_T_DWORD CZentrel::SBCreateCfgTopology()
{
    return (m_pBusTopology == EC_NULL) ? EC_E_INVALIDSTATE : m_pBusTopology->CreateCfgTopology();
}

EC_T_DWORD CZentrel::SBDeleteCfgTopology()
{
    return (m_pBusTopology == EC_NULL) ? EC_E_INVALIDSTATE : m_pBusTopology->DeleteCfgTopology();
}

// EC_NULL means that there is no topology and so no list to protect; whoever builds a guard from
// this value has to rule that case out first.
EC_T_VOID* CZentrel::BusSlaveListLock() const
{
    return (m_pBusTopology == EC_NULL) ? EC_NULL : m_pBusTopology->m_poBusSlaveListLock;
}

EC_T_DWORD CZentrel::SBFreeRanges() const
{
    // With 0 ranges a loop over the result does nothing, so callers need no check of their own for
    // the topology.
    return (m_pBusTopology == EC_NULL) ? 0 : (EC_T_DWORD)ECBT_NUM_ADDR_RANGES;
}

EC_T_VOID CZentrel::SBSetFreeRange(EC_T_DWORD dwIdx, EC_T_WORD wBegin, EC_T_WORD wEnd)
{
    // Without a topology the range is dropped silently. dwIdx is handed on as given;
    // SBFreeRanges() tells how many ranges there are.
    if (m_pBusTopology != EC_NULL) {
        m_pBusTopology->FreeRangeSet(dwIdx, wBegin, wEnd);
    }
}

EC_T_VOID CZentrel::SetSBVerificationEnable(EC_T_BOOL bEnable)
{
    if (m_pBusTopology != EC_NULL) {
        m_pBusTopology->m_bTopologyVerificationEnabled = bEnable;
    }
}

EC_T_DWORD CZentrel::GetScanBusSlaveCount() const
{
    // The count is read with load() and without the slave list lock, so it may differ from a list
    // looked at a moment later.
    return (m_pBusTopology == EC_NULL) ? 0 : m_pBusTopology->m_dwBusSlaves.load();
}

/* ---- hot connect ------------------------------------------------------------------------------ */

EC_T_DWORD CZentrel::CreatePortList()
{
    /* a port may be closed at any slave on the bus, configured or not, and at its neighbour too */
    return m_oHotConnect.CreatePortList(EC_MAX((EC_T_DWORD)m_nCfgSlaveCount, (EC_T_DWORD)m_wMaxBusSlaves));
}

EC_T_VOID CZentrel::CreateCycCmdHC(EC_T_DWORD dwNumCmds)
{
    m_oHotConnect.CreateCycCmd(dwNumCmds);
}

EC_T_VOID CZentrel::AddCycCmdHC(EcCycCmdConfigDesc* pCmd)
{
    m_oHotConnect.AddCycCmd(pCmd);
}

EC_T_DWORD CZentrel::RecalculateHCWKC(EC_T_BOOL bAuto)
{
    return m_oHotConnect.RecalculateWKC(bAuto);
}

/* ---- link state -------------------------------------------------------------------------------- */

EC_T_DWORD CZentrel::SetHCMode(EC_T_EHOTCONNECTMODE oHCMode)
{
    return m_oHotConnect.SetMode(oHCMode);
}

EC_T_DWORD CZentrel::HCConfigureTimeouts(const EC_T_HC_CONFIGURETIMEOUTS_DESC* pDesc)
{
    if (pDesc == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    // Just the detection timeout is taken from the descriptor; it is kept in the feature field.
    m_FeatureField.dwHCDetectionTimeout = pDesc->dwDetectionTimeout;
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrel::StartHCManualContinue()
{
    return m_oHotConnect.StartManualContinue();
}

EC_T_DWORD CZentrel::StartHCTopologyChange()
{
    return m_oHotConnect.StartTopologyChange();
}

EC_T_DWORD CZentrel::WaitForHCStateMachine()
{
    return m_oHotConnect.WaitForHCStateMachine();
}

EC_T_DWORD CZentrel::ReleaseHCStateMachine(EC_T_DWORD dwResult)
{
    /* the run's own result stands; the caller's is that of its wait, the same */
    EC_UNREFPARM(dwResult);
    return m_oHotConnect.ReleaseHCStateMachine();
}

// Polls the link and does the follow-up work once per change, whereas the return value gives the
// present state on every call. A missing device counts as a disconnected link.
EC_T_DWORD CZentrel::RefreshLinkStatus()
{
    if (m_poEcDevice == EC_NULL) {
        return EC_E_LINK_DISCONNECTED;
    }
    EC_T_BOOL       bChanged    = m_poEcDevice->RefreshLinkStatus();
    EC_T_LINKSTATUS eLinkStatus = m_poEcDevice->GetLinkStatus();
    if (bChanged) {
        if (eLinkStatus == eLinkStatus_OK) {
            /* unknown until the cyclic AL-status read has come back over the new link */
            SetAlStatusWkc(0xFFFF);
            // Frames still under way were lost with the old link. Clearing their counts keeps the
            // next SendCycFramesByEntry() from reporting them as missing responses.
            ResetCyclicFrmMgr();
        } else {
            // 0xFFFF stands for "not known yet" and stays so; a count that was already known drops
            // to 0, because no slave answers over a broken link.
            if (m_wALStatusWkc != 0xFFFF) {
                SetAlStatusWkc(0);
            }
            // Both counts must be zero before RedUpdateOd(), which copies them to the object
            // dictionary.
            m_wRedNumSlavesOnMain = 0;
            m_wRedNumSlavesOnRed  = 0;
            RedUpdateOd();
        }
        // The topology learns of the change before the application is notified.
        if (m_pBusTopology != EC_NULL) {
            m_pBusTopology->LinkStatusChanged();
        }
        NotifyLinkStatus(eLinkStatus);
    }
    return (eLinkStatus == eLinkStatus_OK) ? EC_E_NOERROR : EC_E_LINK_DISCONNECTED;
}

EC_T_VOID CZentrel::RedUpdateOd()
{
    if (m_pSDOService != EC_NULL) {
        // Redundancy counts as present when the main device has a second device attached, whether
        // or not that line is in order; a break is passed separately as m_bRedLineBreak.
        const EC_T_BOOL bRed = ((m_poEcDevice != EC_NULL) && (m_poEcDevice->GetRedDevice() != EC_NULL)) ? EC_TRUE : EC_FALSE;
        m_pSDOService->UpdateRedundancy((EC_T_BYTE)(bRed ? 1 : 0), m_wRedNumSlavesOnMain, m_wRedNumSlavesOnRed,
                                        (EC_T_BYTE)(m_bRedLineBreak ? 1 : 0));
    }
}

/* ---- scan objects of the object dictionary ------------------------------------------------------ */

EC_T_VOID CZentrel::SDOClearSlaves(EC_T_DWORD dwCount)
{
    if (m_pSDOService != EC_NULL) {
        // Limited before the cast, since the cast alone would drop the upper bits: 0x12345 slaves
        // would become 0x2345, here they become 0xFFFF.
        m_pSDOService->CleanSlaves((EC_T_WORD)EC_MIN(dwCount, (EC_T_DWORD)0xFFFF));
    }
}

EC_T_VOID CZentrel::SDOSetSlaveAmount(EC_T_DWORD dwSlavesFound, EC_T_DWORD dwDCSlavesFound)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->SetSlaveAmount(dwSlavesFound, dwDCSlavesFound, m_nCfgSlaveCount, m_nEcMbSlave);
    }
}

EC_T_VOID CZentrel::SDOAddSlave(EC_T_DWORD dwSDOSlaveIdx, EC_T_DWORD dwVendorId, EC_T_DWORD dwProdCode,
                                EC_T_DWORD dwRevisionNo, EC_T_DWORD dwSerialNo, EC_T_WORD wMbxSupportedProtocols,
                                EC_T_WORD wAutoIncAddr, EC_T_WORD wPhysAddr, EC_T_WORD wAliasAddr, EC_T_WORD wPortState,
                                EC_T_BOOL bDCSupport, EC_T_BOOL bDC64Support, EC_T_DWORD dwSBErrorCode, EC_T_BYTE byFmmus,
                                EC_T_BYTE bySyncManagers, EC_T_BYTE byRamSizeKb, EC_T_BYTE byPortDescriptor,
                                EC_T_BYTE byESCType, CEcSlave* pCfgSlave)
{
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->AddSlave(dwSDOSlaveIdx, dwVendorId, dwProdCode, dwRevisionNo, dwSerialNo, wMbxSupportedProtocols,
                                wAutoIncAddr, wPhysAddr, wAliasAddr, wPortState, bDCSupport, bDC64Support, dwSBErrorCode,
                                byFmmus, bySyncManagers, byRamSizeKb, byPortDescriptor, byESCType, pCfgSlave);
    }
}

EC_T_VOID CZentrel::SDOAddConnectedSlave(CEcBusSlave* pCfgBusSlave)
{
    // A bus slave that is EC_NULL is skipped, so callers may pass on the result of a search that
    // found nothing.
    if ((m_pSDOService != EC_NULL) && (pCfgBusSlave != EC_NULL)) {
        m_pSDOService->AddConnectedSlave(pCfgBusSlave);
    }
}
