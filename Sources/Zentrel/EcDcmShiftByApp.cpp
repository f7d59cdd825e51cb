/*
 * Leaves the control loop to the application and exchanges data with it through one shared block
 * of actual values. CheckForStamp picks the frames to be stamped, and for these
 * DistributeSystemTimeProcess publishes the time stamps, bus time and sync state. In the same pass
 * it takes the application's own in-sync verdict out of the block and reports a change. A second,
 * separately registered callback may choose the first DC start time.
 */
#include "EcDcmShiftByApp.h"

#include "EcError.h"
#include "EcMaster.h"
#include "EcSdoServ.h"

CZentrelShiftByApp::CZentrelShiftByApp(CZentrel* poMaster, EC_T_ACTUALVAL* poActualValues)
    : CEcDcmBase(poMaster), m_bInSync(EC_FALSE), m_pfnDcStartTime(EC_NULL), m_poDcStartTimeParm(EC_NULL),
      m_pfnTimeStamp(EC_NULL), m_pvTimeStampContext(EC_NULL), m_dwCheckForStampReload(0), m_dwCheckForStampCounter(0),
      m_poActualValues(poActualValues)
{
}

// Only the mode is filled in; the rest of the structure stays as the caller passed it.
EC_T_DWORD CZentrelShiftByApp::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    pConfig->eMode = eDcmMode_MasterShiftByApp;
    return EC_E_NOERROR;
}

EC_T_BOOL CZentrelShiftByApp::CheckForStamp(EC_T_PVOID pvFrameDesc)
{
    EC_UNREFPARM(pvFrameDesc);
    if ((m_pfnTimeStamp == EC_NULL) || (m_dwCheckForStampReload == 0)) {
        return EC_FALSE;
    }
    // The counter starts at 0, so the first frame is stamped. With a reload value of 3 the calls
    // give true, false, false, false and then true again.
    if (m_dwCheckForStampCounter == 0) {
        m_dwCheckForStampCounter = m_dwCheckForStampReload;
        return EC_TRUE;
    }
    m_dwCheckForStampCounter--;
    return EC_FALSE;
}

EC_T_DWORD CZentrelShiftByApp::RegisterStartTimeCallback(EC_T_PVOID pvRegDesc)
{
    const EC_T_DC_SYNCSO_REGDESC* pRegDesc = (const EC_T_DC_SYNCSO_REGDESC*)pvRegDesc;
    m_pfnDcStartTime    = pRegDesc->pfnCallback;
    m_poDcStartTimeParm = pRegDesc->pCallbackParm;
    return EC_E_NOERROR;
}

// A second registration is refused until the first is removed. The caller receives the address of
// the shared block, where it reads the values and sets bDcmCtlInSync.
EC_T_DWORD CZentrelShiftByApp::RegisterTimeStampCallback(EC_T_PVOID pvParms, EC_T_PVOID pvResults)
{
    if (m_pfnTimeStamp != EC_NULL) {
        return EC_E_INVALIDSTATE;
    }
    const EC_T_REGISTER_TSPARMS* pParms = (const EC_T_REGISTER_TSPARMS*)pvParms;
    m_pfnTimeStamp                      = pParms->pfTimeStamp;
    m_pvTimeStampContext                = pParms->pCallerData;
    m_dwCheckForStampReload             = pParms->dwUpdateMultiplier;
    ((EC_T_REGISTER_TSRESULTS*)pvResults)->pActualValues = m_poActualValues;
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrelShiftByApp::UnregisterTimeStampCallback()
{
    m_pfnTimeStamp           = EC_NULL;
    m_pvTimeStampContext     = EC_NULL;
    m_dwCheckForStampReload  = 0;
    // With the counter at 0, the next registration stamps its first frame again.
    m_dwCheckForStampCounter = 0;
    return EC_E_NOERROR;
}

// Each output is optional. The last one is the address of the result word, not a copy, so a result
// stored through it reaches the shared block with the next update.
EC_T_DWORD CZentrelShiftByApp::GetTimeStampCallback(EC_PF_TIMESTAMP* ppfnTimeStamp, EC_T_PVOID* ppvContext,
                                                    EC_T_DWORD** ppdwLastTSResult)
{
    if (ppfnTimeStamp != EC_NULL) {
        *ppfnTimeStamp = m_pfnTimeStamp;
    }
    if (ppvContext != EC_NULL) {
        *ppvContext = m_pvTimeStampContext;
    }
    if (ppdwLastTSResult != EC_NULL) {
        *ppdwLastTSResult = &m_dwTimeStampLastResult;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CZentrelShiftByApp::DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    const EC_T_DWORD dwPeriod = (EC_T_DWORD)GetBusCycleTimeNsec();
    // Without a stamp or a bus cycle time the block stays untouched, and the application's verdict
    // is not picked up either.
    if (!bStamped || (dwPeriod == 0)) {
        return EC_E_NOERROR;
    }
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    EC_T_ACTUALVAL*             p       = m_poActualValues;
    /* the application's reader takes a copy only when both counters match before and after */
    (void)__atomic_add_fetch(&p->dwBeginUpdateCnt, 1, __ATOMIC_SEQ_CST);
    // From here until the closing increment the begin count runs ahead, for example 8 against 7,
    // which tells a reader to try again. The 64-bit times are stored as two halves, so they need
    // this protection too.
    p->dwBusSyncFrameSendTimeLo     = dwLocalTime;
    p->dwBusTimeHi                  = (EC_T_DWORD)(pClocks->m_qwBusTime >> 32);
    p->dwBusTimeLo                  = (EC_T_DWORD)pClocks->m_qwBusTime;
    p->dwBusSyncFramePostSendTimeLo = dwLocalTime2;
    p->dwSyncPulseGridOffsetHi      = (EC_T_DWORD)(m_qwDcStartTimeFirst >> 32);
    p->dwSyncPulseGridOffsetLo      = (EC_T_DWORD)m_qwDcStartTimeFirst;
    p->dwSyncPeriodLength           = dwPeriod;
    p->dwLastTimeStampResult        = m_dwTimeStampLastResult;
    p->bSlavesInSync                = pClocks->m_bInSync;
    // This field flows the other way: the application writes it. Reducing it to EC_TRUE or
    // EC_FALSE keeps two different non-zero values from looking like a change.
    const EC_T_BOOL bInSync         = p->bDcmCtlInSync ? EC_TRUE : EC_FALSE;
    const EC_T_BOOL bChanged        = (bInSync != m_bInSync) ? EC_TRUE : EC_FALSE;
    m_bInSync                       = bInSync;
    (void)__atomic_add_fetch(&p->dwEndUpdateCnt, 1, __ATOMIC_RELEASE);
    if (m_poMaster->m_pSDOService != EC_NULL) {
        m_poMaster->m_pSDOService->EntrySet_SetDCMInSync(bInSync);
    }
    // Notifying after the end count is raised lets a callback that reads the block find a finished
    // update.
    if (bChanged) {
        m_poMaster->NotifyDcmSync(bInSync, 0, 0, 0);
    }
    return EC_E_NOERROR;
}

EC_T_UINT64 CZentrelShiftByApp::CalculateDcStartTimeFirst()
{
    const EC_T_UINT64 qwBus = m_poMaster->m_pDistributedClks->m_qwBusTime;
    // The application is asked only if both the callback and its parameter block are registered;
    // otherwise the current bus time is used.
    if ((m_pfnDcStartTime == EC_NULL) || (m_poDcStartTimeParm == EC_NULL)) {
        return qwBus;
    }
    EC_T_DC_SYNCSO_CB_PARM* p = m_poDcStartTimeParm;
    p->dwTimeStamp            = m_poActualValues->dwBusSyncFrameSendTimeLo;
    p->dwPostTimeStamp        = m_poActualValues->dwBusSyncFrameSendTimeLo;
    p->dwBusTimeLo            = (EC_T_DWORD)qwBus;
    p->dwBusTimeHi            = (EC_T_DWORD)(qwBus >> 32);
    p->dwSyncPeriodLength     = (EC_T_DWORD)GetBusCycleTimeNsec();
    p->dwTimeStampResult      = m_pfnDcStartTime(p);
    const EC_T_UINT64 qwStart = ((EC_T_UINT64)p->dwStartSyncTimeHi << 32) | p->dwStartSyncTimeLo;
    // The callback returns its choice in the parameter block, high word 1 and low word 5 making
    // 0x100000005. A start time of 0 counts as no choice and falls back to the bus time.
    return (qwStart != 0) ? qwStart : qwBus;
}
