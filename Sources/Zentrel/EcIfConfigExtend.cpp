/*
 * CQuorInterface::ConfigExtend (see EcIfConfigExtend.h).
 */
#include "EcIfConfigExtend.h"

#include "EcAtomicWord.h"
#include "EcBusSlaveGenEni.h"
#include "EcCfgMem.h"
#include "EcConfigData.h"
#include "EcCycCmdConfig.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMbSlave.h"
#include "EcSlave.h"
#include "EcText.h"

#include <new>
#include <string.h>

namespace {

const EC_T_DWORD C_dwJobGateTimeoutMs = 250;
const EC_T_DWORD C_dwScanMemPerSlave  = ECBT_GENENI_MEM_PER_SLAVE;
/* the extension generates its slaves' records up to PREOP only: they have no process data */
const EC_T_STATE C_eExtendedHighest   = eEcatState_PREOP;

} // namespace

EC_T_DWORD CQuorInterface::ConfigExtend(EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout)
{
    CConfigExtend oExtend(this);
    return oExtend.ConfigExtend(bResetConfig, dwTimeout);
}

CConfigExtend::CConfigExtend(CQuorInterface* pInterface)
    : m_pIf(pInterface), m_pMaster(pInterface->m_oVelEcatDesc.poMaster), m_pMLog(&pInterface->m_oMemLog),
      m_oTimeout(), m_oCtx(), m_dwUnexpected(0), m_apoCreated(EC_NULL), m_aoPool(EC_NULL), m_dwPoolSize(0),
      m_pbyScanMem(EC_NULL), m_dwScanMemSize(0), m_apoSlaves(EC_NULL), m_apoMbSlaves(EC_NULL), m_wArraySize(0)
{
}

template <class FN>
EC_T_VOID CConfigExtend::WithJobsHeld(FN fn)
{
    const EC_T_BOOL bOpen = EcWordLoad(&m_pIf->m_bJobGateOpen);
    if (bOpen) {
        /* a job task that does not run never answers the hold: the wait for it counts on the call's time */
        const EC_T_DWORD dwLeft = m_oTimeout.IsElapsed() ? 0 : m_oTimeout.GetRemainingTime();
        m_pIf->DisableJobs(EC_MIN(C_dwJobGateTimeoutMs, dwLeft));
    }
    fn();
    if (bOpen) {
        m_pIf->EnableJobs();
    }
}

EC_T_DWORD CConfigExtend::ConfigExtend(EC_T_BOOL bResetConfig, EC_T_DWORD dwTimeout)
{
    EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE, "+ztConfigExtend()\n");
    EC_T_DWORD dwRes   = EC_E_INVALIDPARM;
    EC_T_BOOL  bMasked = EC_FALSE;
    /* the extension copies the address ranges of the applied configuration and adds to its slaves */
    if ((dwTimeout != 0) && ((m_pIf->m_poEcConfigData == EC_NULL) || !m_pIf->IsConfiguredFor("ecatConfigExtend"))) {
        dwRes = EC_E_INVALIDSTATE;
    } else if (dwTimeout != 0) {
        m_oTimeout.Start(dwTimeout);
        WithJobsHeld([this] { m_dwUnexpected = m_pMaster->m_pBusTopology->m_dwBusSlavesUnexpected; });
        MaskNotifications(EC_TRUE);
        bMasked = EC_TRUE;
        dwRes   = Extend(bResetConfig);
    }
    CleanUp(bMasked);
    EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE, "-ztConfigExtend() = %s\n", EcErrorText(dwRes));
    return dwRes;
}

EC_T_VOID CConfigExtend::MaskNotifications(EC_T_BOOL bMask)
{
    WithJobsHeld([this, bMask] {
        m_pMaster->m_pBusTopology->m_bPortOperationsEnabled = bMask ? EC_FALSE : EC_TRUE;
        /* counters, not flags: another masking caller may hold them raised too; never below 0 */
        EC_T_DWORD* apdwMasked[] = {&m_pMaster->m_dwNotifySBMismatchMaskedCnt, &m_pMaster->m_dwNotifySBStatusMaskedCnt};
        for (EC_T_DWORD* pdwMasked : apdwMasked) {
            *pdwMasked = bMask ? (*pdwMasked + 1) : ((*pdwMasked != 0) ? (*pdwMasked - 1) : 0);
        }
    });
}

EC_T_DWORD CConfigExtend::Remaining(EC_T_DWORD* pdwMs) const
{
    if (m_oTimeout.IsElapsed()) {
        return EC_E_TIMEOUT;
    }
    *pdwMs = m_oTimeout.GetRemainingTime();
    return (*pdwMs == 0) ? EC_E_TIMEOUT : EC_E_NOERROR;
}

EC_T_DWORD CConfigExtend::Extend(EC_T_BOOL bResetConfig)
{
    EC_T_DWORD dwMs  = 0;
    EC_T_DWORD dwRes = EC_E_NOERROR;
    if (bResetConfig && (m_pIf->m_poEcConfigDataExtended != EC_NULL)) {
        EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE, "ecatConfigExtend(): Reset extended configuration\n");
        memset(&m_oCtx, 0, sizeof(m_oCtx));
        m_oCtx.bMcSmRequestResetConfig = EC_TRUE;
        dwRes = RunOrder("ecatConfigExtend()(Purge extended config): Error 0x%x in McSm state '%s' for requested "
                         "state '%s'\n",
                         EC_FALSE);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    if (bResetConfig || (m_dwUnexpected == 0)) {
        dwRes = Remaining(&dwMs);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
        /* a scan that did not get through counts nothing: "nothing to add" would hide its failure */
        dwRes = m_pIf->ScanBus(dwMs);
        if ((dwRes != EC_E_NOERROR) && (dwRes != EC_E_BUSCONFIG_MISMATCH)) {
            return dwRes;
        }
        WithJobsHeld([this] { m_dwUnexpected = m_pMaster->m_pBusTopology->m_dwBusSlavesUnexpected; });
    }
    EC_T_DWORD dwSlavesAtStart = 0;
    WithJobsHeld([this, &dwSlavesAtStart] { dwSlavesAtStart = m_pMaster->m_pBusTopology->m_dwSlavesAtStart; });
    if ((EC_T_DWORD)m_pMaster->m_wMaxBusSlaves < dwSlavesAtStart) {
        return EC_E_MAX_BUS_SLAVES_EXCEEDED;
    }
    if (m_dwUnexpected == 0) {
        return CheckNothingCutOff(EC_NULL);
    }
    dwRes = CheckConfiguredIdentities();
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (m_pIf->m_poEcConfigDataExtended == EC_NULL) {
        CEcConfigData* poExt = EcCfgNew<CEcConfigData>(m_pMLog, m_pIf->m_oVelEcatDesc.dwInstanceID, m_pMLog);
        if (poExt == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        poExt->Initialize();
        poExt->SetLogParms(&m_pIf->m_oLogParms);
        memcpy(poExt->m_abHugeRanges, m_pIf->m_poEcConfigData->m_abHugeRanges, sizeof(poExt->m_abHugeRanges));
        m_pIf->m_poEcConfigDataExtended = poExt;
    }
    dwRes = Allocate();
    if (dwRes == EC_E_NOERROR) {
        dwRes = ScanIntoPool();
    }
    /* the records are for the slaves counted (the master's maximum was checked above): a scan that runs out of them
     * found more beyond the configuration than were counted */
    const EC_T_BOOL bMoreFound = (dwRes == EC_E_MAX_BUS_SLAVES_EXCEEDED) ? EC_TRUE : EC_FALSE;
    if ((dwRes != EC_E_NOERROR) && !bMoreFound) {
        return dwRes;
    }
    CEcConfigData*   poExt   = m_pIf->m_poEcConfigDataExtended;
    const EC_T_DWORD dwFirst = poExt->m_dwNumCfgDataSlaves;
    EC_T_DWORD       dwUsed  = 0;
    CEcBusSlave*     pFirst  = UsedRecords(&dwUsed);
    if (bMoreFound || (dwUsed != m_dwUnexpected)) {
        /* slaves counted beyond the configuration were not found again (switched off, unplugged, restarting), or
         * more were found (plugged in, or back behind a port that opened again): the bus changed under the call,
         * which adds nothing; the next call counts them anew */
        EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "ecatConfigExtend(): %s%d unexpected slave(s) found for %d counted: the bus changed\n",
                  bMoreFound ? "more than " : "", (EC_T_INT)dwUsed, (EC_T_INT)m_dwUnexpected);
        return EC_E_BUSCONFIG_TOPOCHANGE;
    }
    dwRes = CheckNothingCutOff(pFirst);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes = m_pMaster->ConfigGenerate(poExt, pFirst, C_eExtendedHighest, EC_TRUE);
    if (dwRes == EC_E_NOERROR) {
        dwRes = CreateSlaves(dwFirst, pFirst);
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = Apply();
    }
    if (dwRes == EC_E_NOERROR) {
        dwRes = Remaining(&dwMs);
    }
    if (dwRes == EC_E_NOERROR) {
        EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "ecatConfigExtend(): Trigger bus scan to link unexpected bus slaves\n");
        dwRes = m_pIf->ScanBus(dwMs);
    }
    if (dwRes == EC_E_NOERROR) {
        EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE,
                  "ecatConfigExtend(): %d unexpected Slave(s) added to configuration\n", (EC_T_INT)m_dwUnexpected);
    }
    return dwRes;
}

/* A port of the scanned bus that closed itself with something behind it (an auto-close port whose neighbour was
 * switched off or unplugged for a moment) hides slaves that are there: this call's scans leave the ports alone, and
 * the master opens it again once the call has ended, on the DL-status event. Adding what the scan saw would not be adding what is there. */
EC_T_DWORD CConfigExtend::CheckNothingCutOff(const CEcBusSlave* pRecords)
{
    EC_T_BOOL bCutOff = EC_FALSE;
    WithJobsHeld([this, &bCutOff] { bCutOff = m_pMaster->m_pBusTopology->HasNewPortConnection(); });
    /* the slaves beyond the configuration that the scan found are in the call's own records */
    for (const CEcBusSlave* pRecord = pRecords; (pRecord != EC_NULL) && !bCutOff; pRecord = pRecord->m_pNext) {
        bCutOff = pRecord->DetectNewPortConnection();
    }
    if (!bCutOff) {
        return EC_E_NOERROR;
    }
    /* the event that makes the master open the port may have been cleared by this call's own scans before it
     * reached the master: raised here, it is not lost */
    WithJobsHeld([this] { m_pMaster->m_bDLStatusIRQ = EC_TRUE; });
    EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_ERROR,
              "ecatConfigExtend(): slaves cut off behind a port that closed itself: the bus changed\n");
    return EC_E_BUSCONFIG_TOPOCHANGE;
}

/* Without identity checks in the configuration the scan links configured slaves by position: a slave inserted
 * or replaced moves them onto other devices, and the unexpected slave is then not the one beyond the
 * configuration. Extending such a bus would make the wrong device a configured one. */
EC_T_DWORD CConfigExtend::CheckConfiguredIdentities()
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    WithJobsHeld([this, &dwRes] {
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_pMaster->m_nCfgSlaveCount; dwIdx++) {
            const CEcSlave*       pSlave = m_pMaster->m_ppEcSlave[dwIdx];
            const CEcBusSlave*    pBus   = (pSlave == EC_NULL) ? EC_NULL : pSlave->m_pBusSlave;
            const EC_T_ENI_SLAVE* pEni   = (pSlave == EC_NULL) ? EC_NULL : pSlave->m_pEniSlave;
            if ((pBus == EC_NULL) || (pEni == EC_NULL) ||
                ((pBus->m_dwVendorId == pEni->dwVendorId) && (pBus->m_dwProductCode == pEni->dwProductCode))) {
                continue;
            }
            EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_ERROR,
                      "ecatConfigExtend(): slave %d (%s) is a device of vendor 0x%x, product 0x%x on the bus\n",
                      (EC_T_INT)pEni->wPhysAddr, pSlave->GetName(), (unsigned)pBus->m_dwVendorId,
                      (unsigned)pBus->m_dwProductCode);
            dwRes = EC_E_BUSCONFIG_MISMATCH;
        }
    });
    return dwRes;
}

EC_T_DWORD CConfigExtend::RunOrder(const EC_T_CHAR* szFailMsg, EC_T_BOOL bScan)
{
    EC_T_DWORD dwMs  = 0;
    EC_T_DWORD dwRes = Remaining(&dwMs);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    EC_T_MCSM_ORDER_CONTEXT oContext;
    memset(&oContext, 0, sizeof(oContext));
    oContext.pConfigExtend   = &m_oCtx;
    EC_T_MCSM_ORDER* poOrder = EC_NULL;
    dwRes = m_pIf->McSmOrderAdd(eMcSmOrderType_REQ_EXTENDED_CONFIG, &poOrder, EC_FALSE, dwMs, eEcatState_UNKNOWN,
                                eEcatMcSmState_UNKNOWN, &oContext);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    if (!AwaitOrder(poOrder, &dwRes)) {
        return EcWordLoad(&m_pIf->m_bDeinitRequested) ? EC_E_CANCEL : EC_E_TIMEOUT;
    }
    if (dwRes == EC_E_BUSY) {
        /* the order is another caller's now: not ours to release */
        return EC_E_BUSY;
    }
    /* the scan that fills the records is expected to find slaves the configuration lacks */
    if (bScan && (dwRes == EC_E_BUSCONFIG_MISMATCH)) {
        dwRes = EC_E_NOERROR;
    }
    if (dwRes != EC_E_NOERROR) {
        EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_ERROR, szFailMsg, (unsigned)dwRes,
                  EcMcSmStateString(poOrder->EMcSmErrorState), EcMcSmStateString(poOrder->EMcSmReqState));
    }
    m_pIf->m_oVelEcatDesc.McSmOrderRelease(poOrder);
    return dwRes;
}

/* The order works on this call's context and records: it may be left only while no job task has started it. A
 * started one ends at its own time-out where a job task runs it; past the call's time-out (or at a de-init) this
 * caller cancels it and, holding the jobs, runs the state machine itself until the order has ended. */
EC_T_BOOL CConfigExtend::AwaitOrder(EC_T_MCSM_ORDER* poOrder, EC_T_DWORD* pdwRes)
{
    const EC_T_DWORD dwOrderId = poOrder->dwOrderId;
    while (!m_pIf->OrderEnded(poOrder, dwOrderId, pdwRes)) {
        if (!m_pIf->BlockingWaitEnds(m_oTimeout)) {
            m_pIf->DriveJobsWhileInactive();
            ServeRequests();
            continue;
        }
        if (m_pIf->m_oVelEcatDesc.McSmOrderWithdraw(poOrder)) {
            return EC_FALSE;
        }
        EcWordStore(&poOrder->bCancel, (EC_T_BOOL)EC_TRUE);
        WithJobsHeld([this, poOrder, dwOrderId, pdwRes] {
            while (!m_pIf->OrderEnded(poOrder, dwOrderId, pdwRes)) {
                m_pIf->DriveJobsWhileInactive();
                ServeRequests();
            }
        });
        /* the order has ended: its cancel was this caller's time-out (read again, it would say cancelled) */
        if (*pdwRes == EC_E_CANCEL) {
            *pdwRes = EcWordLoad(&m_pIf->m_bDeinitRequested) ? EC_E_CANCEL : EC_E_TIMEOUT;
        }
        return EC_TRUE;
    }
    return EC_TRUE;
}

EC_T_VOID CConfigExtend::ServeRequests()
{
    if (EcWordLoad(&m_oCtx.bApiRequestResetConfig)) {
        RemoveExtendedSlaves();
        EcWordStore(&m_oCtx.bApiRequestResetConfig, (EC_T_BOOL)EC_FALSE);
    }
    if (EcWordLoad(&m_oCtx.bApiRequestRecreateCfgTopology)) {
        RecreateCfgTopology(m_pIf->m_poEcConfigDataExtended);
        EcWordStore(&m_oCtx.bApiRequestRecreateCfgTopology, (EC_T_BOOL)EC_FALSE);
    }
}

EC_T_VOID CConfigExtend::DeleteSlave(CEcSlave* pSlave)
{
    EC_T_MEMORY_LOGGER* pMLog  = m_pMaster->GetMemLog();
    const EC_T_DWORD    dwSize = pSlave->GetThisSize();
    pSlave->~CEcSlave();
    EcCfgFree(pMLog, pSlave, dwSize);
}

EC_T_VOID CConfigExtend::RemoveExtendedSlaves()
{
    CEcConfigData*   poExt     = m_pIf->m_poEcConfigDataExtended;
    const EC_T_DWORD dwEntries = poExt->m_dwNumCfgDataSlaves;
    EC_T_DWORD       dwRemoved = 0;
    for (EC_T_DWORD dwIdx = dwEntries; dwIdx > 0; dwIdx--) {
        const EC_T_ENI_SLAVE* pEni   = poExt->GetEniSlave(dwIdx - 1);
        CEcSlave*             pSlave = EC_NULL;
        WithJobsHeld([this, pEni, &pSlave] {
            pSlave = (pEni == EC_NULL) ? EC_NULL : m_pMaster->GetSlaveByCfgFixedAddr(pEni->wPhysAddr);
            if (pSlave != EC_NULL) {
                pSlave->m_bRemoveOnTimer = EC_TRUE;
            }
        });
        if (pSlave == EC_NULL) {
            continue;
        }
        /* the master's timer takes it out of the arrays once no request of it is pending */
        EC_T_BOOL bPending = EC_TRUE;
        while (bPending) {
            m_pIf->DriveJobsWhileInactive();
            WithJobsHeld([pSlave, &bPending] { bPending = pSlave->m_bRemoveOnTimer; });
        }
        DeleteSlave(pSlave);
        dwRemoved++;
    }
    EcCfgDelete(m_pMLog, poExt);
    m_pIf->m_poEcConfigDataExtended = EC_NULL;
    RecreateCfgTopology(m_pIf->m_poEcConfigData);
    EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "ecatConfigExtend(): %d Slave(s) removed from extended configuration\n", (EC_T_INT)dwRemoved);
}

EC_T_VOID CConfigExtend::RecreateCfgTopology(CEcConfigData* poCfg)
{
    WithJobsHeld([this, poCfg] {
        m_pMaster->SBDeleteCfgTopology();
        m_pMaster->SBCreateCfgTopology();
        for (EC_T_DWORD dwIdx = 0; dwIdx < m_pMaster->SBFreeRanges(); dwIdx++) {
            const ECX_T_ADDRRANGE* pRange = (poCfg == EC_NULL) ? EC_NULL : poCfg->GetAddressRange(dwIdx);
            m_pMaster->SBSetFreeRange(dwIdx, (pRange == EC_NULL) ? 0 : pRange->wBegin,
                                      (pRange == EC_NULL) ? 0 : pRange->wEnd);
        }
    });
}

EC_T_DWORD CConfigExtend::Allocate()
{
    const EC_T_DWORD dwExisting = m_pMaster->m_nCfgSlaveCount;
    m_wArraySize = (EC_T_WORD)(m_dwUnexpected + m_pIf->m_poEcConfigData->m_dwNumCfgDataSlaves +
                               m_pIf->m_poEcConfigDataExtended->m_dwNumCfgDataSlaves);
    /* a count cut to 16 bits could leave the arrays short of what goes into them */
    if ((EC_T_DWORD)m_wArraySize < dwExisting + m_dwUnexpected) {
        return EC_E_NOMEMORY;
    }
    const size_t nArray = (size_t)m_wArraySize * sizeof(CEcSlave*);
    m_apoSlaves         = (CEcSlave**)EcCfgAlloc(m_pMLog, nArray);
    m_apoMbSlaves       = (CEcMbSlave**)EcCfgAlloc(m_pMLog, (size_t)m_wArraySize * sizeof(CEcMbSlave*));
    m_apoCreated        = (CEcSlave**)EcCfgAlloc(m_pMLog, (size_t)m_dwUnexpected * sizeof(CEcSlave*));
    m_pbyScanMem        = (EC_T_BYTE*)EcCfgAlloc(m_pMLog, (size_t)m_dwUnexpected * C_dwScanMemPerSlave);
    m_aoPool = (CEcBusSlaveGenEni*)EcCfgAlloc(m_pMLog, (size_t)m_dwUnexpected * sizeof(CEcBusSlaveGenEni));
    if ((m_apoSlaves == EC_NULL) || (m_apoMbSlaves == EC_NULL) || (m_apoCreated == EC_NULL) ||
        (m_pbyScanMem == EC_NULL) || (m_aoPool == EC_NULL)) {
        return EC_E_NOMEMORY;
    }
    m_dwScanMemSize = m_dwUnexpected * C_dwScanMemPerSlave;
    memset(m_apoSlaves, 0, nArray);
    memset(m_apoMbSlaves, 0, (size_t)m_wArraySize * sizeof(CEcMbSlave*));
    memset(m_apoCreated, 0, (size_t)m_dwUnexpected * sizeof(CEcSlave*));
    memset(m_pbyScanMem, 0, m_dwScanMemSize);
    for (m_dwPoolSize = 0; m_dwPoolSize < m_dwUnexpected; m_dwPoolSize++) {
        new (&m_aoPool[m_dwPoolSize]) CEcBusSlaveGenEni();
    }
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwPoolSize; dwIdx++) {
        m_aoPool[dwIdx].m_pNext = (dwIdx + 1 < m_dwPoolSize) ? &m_aoPool[dwIdx + 1] : EC_NULL;
    }
    return EC_E_NOERROR;
}

EC_T_DWORD CConfigExtend::ScanIntoPool()
{
    EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE,
              "ecatConfigExtend(): Trigger a bus scan to fill unexpected GenEniBusSlaves \n");
    memset(&m_oCtx, 0, sizeof(m_oCtx));
    m_oCtx.bMcSmRequestBusScan = EC_TRUE;
    m_oCtx.poBusSlavePool      = &m_aoPool[0];
    m_oCtx.pbyBusSlavesMem     = m_pbyScanMem;
    m_oCtx.dwBusSlavesMemSize  = m_dwScanMemSize;
    return RunOrder("ecatConfigExtend()(Trigger BusScanEni): Error 0x%x in McSm state '%s' for requested state "
                    "'%s'\n",
                    EC_TRUE);
}

CEcBusSlave* CConfigExtend::UsedRecords(EC_T_DWORD* pdwUsed)
{
    *pdwUsed = 0;
    /* the records still on the free list the scan gave back are unused; the others hold the slaves it found,
     * in the order it found them */
    CEcBusSlaveGenEni* pFirst = EC_NULL;
    CEcBusSlaveGenEni* pLast  = EC_NULL;
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwPoolSize; dwIdx++) {
        CEcBusSlaveGenEni* pRecord = &m_aoPool[dwIdx];
        EC_T_BOOL          bFree   = EC_FALSE;
        for (CEcBusSlave* p = m_oCtx.poBusSlavePool; (p != EC_NULL) && !bFree; p = p->m_pNext) {
            bFree = (p == pRecord) ? EC_TRUE : EC_FALSE;
        }
        if (bFree) {
            continue;
        }
        pRecord->m_pNext = EC_NULL;
        (*pdwUsed)++;
        if (pLast == EC_NULL) {
            pFirst = pRecord;
        } else {
            pLast->m_pNext = pRecord;
        }
        pLast = pRecord;
    }
    return pFirst;
}

EC_T_DWORD CConfigExtend::CreateSlaves(EC_T_DWORD dwFirstEntry, CEcBusSlave* pFirstRecord)
{
    EC_T_DWORD dwRes = EC_E_NOERROR;
    WithJobsHeld([this, dwFirstEntry, pFirstRecord, &dwRes] {
        /* the generation made an entry for each record not linked to a configured slave, in record order */
        CEcBusSlave* pRecord = pFirstRecord;
        const EC_T_DWORD dwExisting = m_pMaster->m_nCfgSlaveCount;
        EC_T_DWORD       dwMb       = m_pMaster->m_nEcMbSlave;
        for (EC_T_DWORD dwIdx = 0; dwIdx < dwExisting; dwIdx++) {
            m_apoSlaves[dwIdx] = m_pMaster->m_ppEcSlave[dwIdx];
        }
        for (EC_T_DWORD dwIdx = 0; dwIdx < dwMb; dwIdx++) {
            m_apoMbSlaves[dwIdx] = m_pMaster->m_ppEcMbSlave[dwIdx];
        }
        for (EC_T_DWORD k = 0; (k < m_dwUnexpected) && (dwRes == EC_E_NOERROR); k++) {
            CEcSlave* pSlave =
                m_pMaster->CreateSlave(m_pIf->m_poEcConfigDataExtended->GetEniSlave(dwFirstEntry + k));
            if (pSlave == EC_NULL) {
                dwRes = EC_E_NOMEMORY;
                break;
            }
            const EC_T_DWORD dwId = dwExisting + k;
            while ((pRecord != EC_NULL) && (pRecord->m_pCfgSlave != EC_NULL)) {
                pRecord = pRecord->m_pNext;
            }
            pSlave->m_dwSlaveId       = dwId;
            pSlave->m_bIsExtended     = EC_TRUE;
            /* its records take it no further: the master's requests for SAFEOP and OP leave it in PREOP */
            pSlave->m_eMaxState       = C_eExtendedHighest;
            pSlave->m_bExtendedDcUnit = ((pRecord != EC_NULL) && (pRecord->m_wFlagField & EC_BSFLAG_DC_UNIT)) ? EC_TRUE : EC_FALSE;
            pRecord                   = (pRecord != EC_NULL) ? pRecord->m_pNext : EC_NULL;
            m_apoSlaves[dwId]     = pSlave;
            m_apoCreated[k]       = pSlave;
            if (pSlave->HasMailBox()) {
                m_apoMbSlaves[dwMb++] = static_cast<CEcMbSlave*>(pSlave);
            }
            /* its share of the cyclic working counters, which the automatic adjustment takes out and adds again
             * as for a configured slave */
            dwRes = CreateJoiningCycCmdWkcList(m_pMaster, pSlave);
        }
        m_oCtx.wSlaveCnt   = (EC_T_WORD)(dwExisting + m_dwUnexpected);
        m_oCtx.wMbSlaveCnt = (EC_T_WORD)dwMb;
    });
    return dwRes;
}

EC_T_DWORD CConfigExtend::Apply()
{
    EC_LOGMSG(&m_pIf->m_oLogParms, EC_LOG_LEVEL_VERBOSE, "ecatConfigExtend(): Apply unexpected slaves to master\n");
    const EC_T_WORD wSlaveCnt   = m_oCtx.wSlaveCnt;
    const EC_T_WORD wMbSlaveCnt = m_oCtx.wMbSlaveCnt;
    memset(&m_oCtx, 0, sizeof(m_oCtx));
    m_oCtx.bMcSmRequestApplyConfig = EC_TRUE;
    m_oCtx.apoSlaves               = m_apoSlaves;
    m_oCtx.wSlaveCnt               = wSlaveCnt;
    m_oCtx.apoMbSlaves             = m_apoMbSlaves;
    m_oCtx.wMbSlaveCnt             = wMbSlaveCnt;
    m_oCtx.wMaxNumSlaves           = m_wArraySize;
    const EC_T_DWORD dwRes =
        RunOrder("ecatConfigExtend()(Apply unexpected slaves): Error 0x%x in McSm state '%s' for requested state "
                 "'%s'\n",
                 EC_FALSE);
    /* an order that failed after the master took the arrays (its time ran out meanwhile) has given the old ones
     * back too: whatever the result, the arrays the context holds now are the ones to free */
    if (m_oCtx.apoSlaves != m_apoSlaves) {
        m_apoSlaves   = m_oCtx.apoSlaves;
        m_apoMbSlaves = m_oCtx.apoMbSlaves;
        m_wArraySize  = m_oCtx.wMaxNumSlaves;
        memset(m_apoCreated, 0, (size_t)m_dwUnexpected * sizeof(CEcSlave*));
    }
    return dwRes;
}

EC_T_VOID CConfigExtend::CleanUp(EC_T_BOOL bMasked)
{
    for (EC_T_DWORD k = 0; (m_apoCreated != EC_NULL) && (k < m_dwUnexpected); k++) {
        CEcSlave* pSlave = m_apoCreated[k];
        if (pSlave == EC_NULL) {
            continue;
        }
        WithJobsHeld([pSlave] {
            if (pSlave->m_pBusSlave != EC_NULL) {
                pSlave->m_pBusSlave->m_pCfgSlave = EC_NULL;
            }
        });
        DeleteSlave(pSlave);
    }
    CEcConfigData* poExt = m_pIf->m_poEcConfigDataExtended;
    if ((poExt != EC_NULL) && (poExt->m_dwNumCfgDataSlaves == 0)) {
        EcCfgDelete(m_pMLog, poExt);
        m_pIf->m_poEcConfigDataExtended = EC_NULL;
    }
    EcCfgFree(m_pMLog, m_apoCreated, (size_t)m_dwUnexpected * sizeof(CEcSlave*));
    EcCfgFree(m_pMLog, m_pbyScanMem, m_dwScanMemSize);
    for (EC_T_DWORD dwIdx = 0; dwIdx < m_dwPoolSize; dwIdx++) {
        m_aoPool[dwIdx].~CEcBusSlaveGenEni();
    }
    EcCfgFree(m_pMLog, m_aoPool, (size_t)m_dwUnexpected * sizeof(CEcBusSlaveGenEni));
    EcCfgFree(m_pMLog, m_apoSlaves, (size_t)m_wArraySize * sizeof(CEcSlave*));
    EcCfgFree(m_pMLog, m_apoMbSlaves, (size_t)m_wArraySize * sizeof(CEcMbSlave*));
    if (bMasked) {
        MaskNotifications(EC_FALSE);
    }
}
