/*
 * Supplies the neutral answers of a controller that steers nothing, plus the services the other
 * modes inherit. Start times are kept as a first and a next value, where 0 means not yet set; a
 * slave's request takes the application's value, reuses the stored one or calculates a new one.
 * Log text passes through a single-line buffer whose flag says which side may touch it.
 * UpdateSdoService gathers the virtual status queries into the dictionary record, so an overriding
 * mode changes the record without touching that code. InitInstance has to run before anything that
 * uses the in-sync monitor.
 */
#include "EcDcmBase.h"

#include "EcCfgMem.h"
#include "EcDcmInSync.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSdoServ.h"
#include "EcSlave.h"

#include <string.h>

namespace {
/* the cycles a refresh of the dictionary's record may lag behind the controller's errors */
const EC_T_DWORD C_dwSdoRefreshCycles = 16;
} // namespace

CEcDcmBase::CEcDcmBase(CZentrel* poMaster)
    : m_dwRefPulseLength(0), m_poMaster(poMaster), m_poInSync(EC_NULL), m_poCfgSlaveSyncRef(EC_NULL),
      m_qwDcStartTimeFirst(0), m_qwDcStartTimeNext(0), m_pDcStartTimeCallbackDesc(EC_NULL), m_dwTimeStampLastResult(0),
      m_bLogBufferAvailable(EC_TRUE), m_bSdoDcmInSync(EC_FALSE), m_bSdoDcInSync(EC_FALSE), m_dwSdoErrorCode(0),
      m_dwSdoRefreshCycles(0)
{
    m_szLog[0] = '\0';
}

// The monitor is deleted against the master's memory log, so the master must still exist when its
// controller is destroyed.
CEcDcmBase::~CEcDcmBase()
{
    if (m_poMaster != EC_NULL) {
        EcCfgDelete(m_poMaster->GetMemLog(), m_poInSync);
    }
}

// May be called again: an existing monitor is kept and only the master pointer is renewed.
EC_T_DWORD CEcDcmBase::InitInstance(CZentrel* poMaster)
{
    m_poMaster = poMaster;
    if (m_poInSync == EC_NULL) {
        m_poInSync = EcCfgNew<CEcDcmInSync>(poMaster->GetMemLog(), poMaster);
    }
    return (m_poInSync == EC_NULL) ? EC_E_NOMEMORY : EC_E_NOERROR;
}

EC_T_VOID CEcDcmBase::SetStatus(EC_T_DWORD dwStatus)
{
    EC_UNREFPARM(dwStatus);
}

EC_T_DWORD CEcDcmBase::GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax)
{
    EC_UNREFPARM(pdwErrorCode);
    EC_UNREFPARM(pnDiffCur);
    EC_UNREFPARM(pnDiffAvg);
    EC_UNREFPARM(pnDiffMax);
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcDcmBase::ResetStatus()
{
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmBase::ShowStatus()
{
    return EC_E_NOTSUPPORTED;
}

EC_T_DWORD CEcDcmBase::DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    EC_UNREFPARM(bStamped);
    EC_UNREFPARM(dwLocalTime);
    EC_UNREFPARM(dwLocalTime2);
    return EC_E_NOERROR;
}

EC_T_VOID CEcDcmBase::Reset() {}

// Publishes the record at once, so the dictionary shows the new mode without waiting for a cyclic
// refresh.
EC_T_DWORD CEcDcmBase::Configure(const EC_T_DCM_CONFIG* pConfig)
{
    EC_UNREFPARM(pConfig);
    UpdateSdoService();
    return EC_E_NOERROR;
}

EC_T_VOID CEcDcmBase::UpdateSdoService()
{
    if ((m_poMaster == EC_NULL) || (m_poMaster->m_pSDOService == EC_NULL) || (m_poMaster->m_pDistributedClks == EC_NULL)) {
        return;
    }
    // Preset because GetStatus may write nothing: with the base version the record shows
    // EC_E_ERROR and three zero differences.
    EC_T_DWORD dwError = EC_E_ERROR;
    EC_T_INT   nCur = 0, nAvg = 0, nMax = 0;
    GetStatus(&dwError, &nCur, &nAvg, &nMax);
    // The error code and both verdicts are remembered for RefreshSdoService, which compares the
    // next cycle's values with them and comes back here early on a change.
    m_dwSdoErrorCode     = dwError;
    m_bSdoDcInSync       = m_poMaster->m_pDistributedClks->m_bInSync;
    m_bSdoDcmInSync      = IsInSync();
    // Reloaded on every update, early ones too. With 16, the sixteenth unchanged RefreshSdoService
    // call counts down to 0 and updates again.
    m_dwSdoRefreshCycles = C_dwSdoRefreshCycles;
    EC_T_OBJ2102& oObj = m_poMaster->m_pSDOService->m_oDcmBusShiftObject;
    oObj.dwErrorCode   = dwError;
    oObj.bDcInSync     = m_bSdoDcInSync;
    oObj.bDcmInSync    = m_bSdoDcmInSync;
    oObj.nCtlSetVal    = GetCtlSetVal();
    oObj.nCtlErrorFilt = nCur;
    oObj.nCtlErrorAvg  = nAvg;
    oObj.nCtlErrorMax  = nMax;
    m_poMaster->m_pSDOService->EntrySet_SetDCMInSync(m_bSdoDcmInSync);
}

EC_T_DWORD CEcDcmBase::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    EC_UNREFPARM(pConfig);
    return EC_E_NOERROR;
}

EC_T_INT CEcDcmBase::GetCtlSetVal()
{
    return 0;
}

EC_T_BOOL CEcDcmBase::IsInSync()
{
    return EC_TRUE;
}

/* the flag hands the buffer between the job task (writer) and an API thread (reader) without lock */
EC_T_DWORD CEcDcmBase::GetLog(EC_T_CHAR* szLine)
{
    // The acquire load pairs with the release store in LogLineWritten: once the flag reads false,
    // the whole text written before it is visible here.
    if ((szLine == EC_NULL) || __atomic_load_n(&m_bLogBufferAvailable, __ATOMIC_ACQUIRE)) {
        return EC_E_ERROR;
    }
    // Copies the full buffer whatever the text length, so szLine must have room for
    // EC_DCM_LOG_LINE_LEN characters.
    memcpy(szLine, m_szLog, sizeof(m_szLog));
    szLine[EC_DCM_LOG_LINE_LEN - 1] = '\0';
    // Must come after the copy, as from this store on the writer may overwrite the buffer.
    __atomic_store_n(&m_bLogBufferAvailable, EC_TRUE, __ATOMIC_RELEASE);
    return EC_E_NOERROR;
}

// NULL means the previous line is still waiting; the buffer then belongs to the reader and must
// not be written.
EC_T_CHAR* CEcDcmBase::LogLineToWrite()
{
    return __atomic_load_n(&m_bLogBufferAvailable, __ATOMIC_ACQUIRE) ? m_szLog : EC_NULL;
}

EC_T_VOID CEcDcmBase::LogLineWritten()
{
    __atomic_store_n(&m_bLogBufferAvailable, EC_FALSE, __ATOMIC_RELEASE);
}

EC_T_VOID CEcDcmBase::SetLogHeader(const EC_T_CHAR* szHeader)
{
    strncpy(m_szLog, szHeader, sizeof(m_szLog) - 1);
    // strncpy leaves no terminator when the header fills the space it is given, so the last
    // character is set here.
    m_szLog[sizeof(m_szLog) - 1] = '\0';
    LogLineWritten();
}

EC_T_DWORD CEcDcmBase::GetLog(EC_T_DCM_LOG* pLog)
{
    if (pLog == EC_NULL) {
        return EC_E_NOERROR;
    }
    return m_oLog.Read(pLog);
}

EC_T_UINT64 CEcDcmBase::GetDcStartTimeFirst()
{
    return m_qwDcStartTimeFirst;
}

// Returns 0 when neither source gives a cycle, so callers must test it before dividing. The factor
// is applied in 64 bits, as a 32-bit product would overflow above 4,294,967 µs.
EC_T_UINT64 CEcDcmBase::GetBusCycleTimeNsec() const
{
    if ((m_poMaster != EC_NULL) && (m_poMaster->m_pInitMasterParms != EC_NULL) &&
        (m_poMaster->m_pInitMasterParms->dwBusCycleTimeUsec != 0)) {
        return (EC_T_UINT64)m_poMaster->m_pInitMasterParms->dwBusCycleTimeUsec * 1000;
    }
    if ((m_poCfgSlaveSyncRef == EC_NULL) || (m_poCfgSlaveSyncRef->m_pEniSlave == EC_NULL)) {
        return 0;
    }
    const EC_T_ENI_SLAVE* pEni = m_poCfgSlaveSyncRef->m_pEniSlave;
    return EC_MAX(pEni->dwDcRegisterCycleTime0, pEni->dwDcRegisterCycleTime1);
}

EC_T_UINT64 CEcDcmBase::CalculateDcStartTimeFirst()
{
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    // The set value is sign-extended before the unsigned addition, so a negative one moves the
    // start back: -500 gives the bus time less 500 ns.
    EC_T_UINT64 qwStart = pClocks->m_qwBusTime + (EC_T_UINT64)(EC_T_INT64)GetCtlSetVal();
    return CEcDistributedClocks::NextOnGrid(qwStart, pClocks->m_dwDcStartTimeGrid);
}

// Tries three sources in turn: the application's callback, the stored next start while it is far
// enough ahead, and a new calculation from the bus time. The result is stored, so slaves asking
// shortly after each other get the same start.
EC_T_UINT64 CEcDcmBase::GetDcStartTimeNext(CEcSlave* pCfgSlave)
{
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    EC_T_LOG_PARMS*             pLog    = m_poMaster->GetLogParms();
    if ((m_pDcStartTimeCallbackDesc != EC_NULL) && (m_pDcStartTimeCallbackDesc->pfnCallback != EC_NULL) && (pCfgSlave != EC_NULL)) {
        const EC_T_WORD  wAddr = pCfgSlave->GetCfgFixedAddr();
        const EC_T_DWORD dwRes = m_pDcStartTimeCallbackDesc->pfnCallback(m_pDcStartTimeCallbackDesc->pvContext, wAddr, &m_qwDcStartTimeNext);
        EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "pfnDcStartTimeCallback() Slave 0x%04X: 0x%08X%08X (0x%x)\n", (unsigned)wAddr,
                  (unsigned)(m_qwDcStartTimeNext >> 32), (unsigned)m_qwDcStartTimeNext, (unsigned)dwRes);
        if (m_qwDcStartTimeFirst == 0) {
            m_qwDcStartTimeFirst = m_qwDcStartTimeNext;
        }
        // Only a successful callback decides the start time; after an error the request goes on to
        // the reuse test below.
        if (dwRes == EC_E_NOERROR) {
            return m_qwDcStartTimeNext;
        }
    }
    const EC_T_UINT64 qwBus    = pClocks->m_qwBusTime;
    const EC_T_UINT64 qwSafety = pClocks->m_qwDcStartTimeSafetyNsec;
    // Reuse needs only half the safety margin, while a new start is set with about the whole one.
    // With a margin of 10,000,000 ns a stored start serves until it is less than 5,000,000 ns
    // ahead.
    if ((m_qwDcStartTimeNext != 0) && (m_qwDcStartTimeNext >= qwBus + qwSafety / 2)) {
        return m_qwDcStartTimeNext;
    }
    /* without a known cycle the start lies a safety margin ahead, off any grid */
    const EC_T_UINT64 qwCycle = GetBusCycleTimeNsec();
    // The smallest whole number of cycles above the margin: 50,000,000 ns at a cycle of 1,000,000
    // ns gives 51 cycles. Whole cycles keep the phase of the time they are added to.
    const EC_T_UINT64 qwAhead = (qwCycle == 0) ? qwSafety : ((qwSafety / qwCycle) + 1) * qwCycle;
    if ((m_qwDcStartTimeFirst != 0) && (qwCycle != 0)) {
        m_qwDcStartTimeNext = qwBus - ((qwBus - m_qwDcStartTimeFirst) % qwCycle) + qwAhead;
    } else {
        // The calculation is virtual, so a mode can choose the phase of the first start; the lead
        // is added here for all of them.
        m_qwDcStartTimeFirst = CalculateDcStartTimeFirst() + qwAhead;
        m_qwDcStartTimeNext  = m_qwDcStartTimeFirst;
    }
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "GetDcStartTimeNext(): (Re)Calculate DcStartTime\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcStartTime     = 0x%08X%08X\n", (unsigned)(m_qwDcStartTimeFirst >> 32),
              (unsigned)m_qwDcStartTimeFirst);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcStartTimeNext = 0x%08X%08X\n", (unsigned)(m_qwDcStartTimeNext >> 32),
              (unsigned)m_qwDcStartTimeNext);
    return m_qwDcStartTimeNext;
}

// Zeroing both values makes the next request neither reuse the old start nor keep its phase.
EC_T_VOID CEcDcmBase::ResetDcStartTime()
{
    m_qwDcStartTimeFirst = 0;
    m_qwDcStartTimeNext  = 0;
}

EC_T_BOOL CEcDcmBase::CheckForStamp(EC_T_PVOID pvFrameDesc)
{
    EC_UNREFPARM(pvFrameDesc);
    return EC_FALSE;
}

EC_T_DWORD CEcDcmBase::RegisterStartTimeCallback(EC_T_PVOID pvRegDesc)
{
    EC_UNREFPARM(pvRegDesc);
    return EC_E_INVALIDSTATE;
}

EC_T_DWORD CEcDcmBase::RegisterTimeStampCallback(EC_T_PVOID pvParms, EC_T_PVOID pvResults)
{
    EC_UNREFPARM(pvParms);
    EC_UNREFPARM(pvResults);
    return EC_E_INVALIDSTATE;
}

EC_T_DWORD CEcDcmBase::UnregisterTimeStampCallback()
{
    return EC_E_INVALIDSTATE;
}

EC_T_DWORD CEcDcmBase::TimeStampNone(EC_T_PVOID pvContext, EC_T_DWORD* pdwTimeStamp)
{
    EC_UNREFPARM(pvContext);
    if (pdwTimeStamp != EC_NULL) {
        *pdwTimeStamp = 0;
    }
    return EC_E_NOERROR;
}

// Fills the outputs even though it returns EC_E_INVALIDSTATE, so the caller gets a callable
// function that reports time 0.
EC_T_DWORD CEcDcmBase::GetTimeStampCallback(EC_PF_TIMESTAMP* ppfnTimeStamp, EC_T_PVOID* ppvContext,
                                            EC_T_DWORD** ppdwLastTSResult)
{
    if (ppfnTimeStamp != EC_NULL) {
        *ppfnTimeStamp = &CEcDcmBase::TimeStampNone;
    }
    if (ppvContext != EC_NULL) {
        *ppvContext = this;
    }
    if (ppdwLastTSResult != EC_NULL) {
        *ppdwLastTSResult = &m_dwTimeStampLastResult;
    }
    return EC_E_INVALIDSTATE;
}

// The hold-off that CEcDcmBusShift::ApplyOutput loads after a shift: with 1, one call with output
// is skipped before the next shift.
EC_T_DWORD CEcDcmBase::GetAdjustWaitCycles()
{
    return 1;
}

EC_T_DWORD CEcDcmBase::GetAdjust(EC_T_INT* pnAdjustPermil)
{
    EC_UNREFPARM(pnAdjustPermil);
    return EC_E_INVALIDSTATE;
}

CEcBusSlave* CEcDcmBase::GetBusSlaveBusTimeRef()
{
    return ((m_poMaster == EC_NULL) || (m_poMaster->m_pDistributedClks == EC_NULL))
               ? EC_NULL
               : m_poMaster->m_pDistributedClks->m_pBusSlaveRefClock;
}

EC_T_VOID CEcDcmBase::SetBusSlaveBusTimeRef(CEcBusSlave* pBusSlave)
{
    EC_UNREFPARM(pBusSlave);
}

// sizeof sees only the static type, so a derived class must override this to report its own size.
EC_T_DWORD CEcDcmBase::GetThisSize()
{
    return (EC_T_DWORD)sizeof(*this);
}

// Reset is virtual: a mode that holds control state clears it on entering INIT, while here nothing
// happens.
EC_T_VOID CEcDcmBase::NotifyMasterStateChange(EC_T_DWORD eMasterState)
{
    if (eMasterState == (EC_T_DWORD)EC_MASTER_STATE_INIT) {
        Reset();
    }
}

EC_T_BOOL CEcDcmBase::UseDcLoopControlStdValues()
{
    return EC_TRUE;
}
