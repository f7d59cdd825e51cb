/*
 * Runs two control loops for a bus that follows an external clock: the inherited bus-shift loop
 * works on the bridge's stamp difference, the contained master-shift part on the local times
 * handed in each cycle. SetExtClock binds four input variables, RefreshExternalSyncStatus copies
 * them from the arriving inputs, and DistributeSystemTimeProcess runs the master-shift part first,
 * then checks and uses the stamps. The first usable difference after a reset becomes the zero
 * point for later errors. Start times, timer adjustment and the plain status come from the
 * master-shift part, while GetDcxStatus answers for the external clock. Until a bridge is bound,
 * the external part is left out of the cycle.
 */
#include "EcDcmDcx.h"

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcDcmDcxInSync.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"
#include "EcSlave.h"

#include <stdio.h>
#include <string.h>

namespace {
/* the bridge's status object and its entries in the inputs */
const EC_T_WORD C_wExtSyncStatusIndex = 0x10F4;
// The four subindices have to stay consecutive and in this order, because SetExtClock subtracts
// the first one to get an array slot from 0 to 3.
const EC_T_WORD C_wSubTimeStampUpdate = 15;
const EC_T_WORD C_wSubNoExtDevice     = 16;
const EC_T_WORD C_wSubIntTimeStamp    = 17;
const EC_T_WORD C_wSubExtTimeStamp    = 18;
/* a bridge of this product refreshes its update toggle only in OP */
const EC_T_DWORD C_dwToggleOnlyInOpProduct = 0x1A243052;
const EC_T_DWORD C_dwUpdateWatchdogCycles  = 3;
// Holds only until Configure replaces it with the configured timeout.
const EC_T_DWORD C_dwExtClockTimeoutMsec   = 1000;

/* the bridge stamps its own DC time, which follows the reference clock through the bus's drift
 * compensation: a shift reaches the stamps only after that loop took it in, some milliseconds later.
 * Shifting again before would act on a stale error and the loop would swing up; hence one shift per
 * C_dwShiftHoldOffUsec at most. */
const EC_T_DWORD C_dwShiftHoldOffUsec = 10000;

// Turns the hold-off time into bus cycles: 1000 us gives 10 cycles, while 20000 us gives 0 and is
// raised to 1. An unknown or zero cycle time also gives 1, which avoids the division by zero.
EC_T_INT AdjustWaitCycles(const CZentrel* poMaster)
{
    const EC_T_DWORD dwCycleUsec = ((poMaster == EC_NULL) || (poMaster->m_pInitMasterParms == EC_NULL))
                                       ? 0
                                       : poMaster->m_pInitMasterParms->dwBusCycleTimeUsec;
    return (dwCycleUsec == 0) ? 1 : EC_MAX((EC_T_INT)(C_dwShiftHoldOffUsec / dwCycleUsec), 1);
}

// Builds the value from the highest byte down, so neither the alignment of pby nor the host's byte
// order matters. The bytes 01 02 followed by six zeros give 0x0201. Eight readable bytes are the
// caller's duty, met here by WithinRange.
EC_T_UINT64 ReadLe64(const EC_T_BYTE* pby)
{
    EC_T_UINT64 qw = 0;
    for (int i = 7; i >= 0; i--) {
        qw = (qw << 8) | pby[i];
    }
    return qw;
}

/* the variable's first byte and its byte count lie within the command's input bytes */
EC_T_BOOL WithinRange(const EC_T_PD_VAR_INFO_INTERN* pVar, EC_T_DWORD dwBytes, EC_T_DWORD dwInOffset, EC_T_DWORD dwLength)
{
    // A negative bit offset has to be refused before the cast below, which would turn it into a
    // huge unsigned position.
    if ((pVar == EC_NULL) || (pVar->nBitOffs < 0)) {
        return EC_FALSE;
    }
    const EC_T_UINT64 qwFirst = (EC_T_UINT64)pVar->nBitOffs / 8;
    // The sums are formed in 64 bits so that they cannot wrap. With offset 100 and length 20, an
    // 8-byte stamp at byte 112 ends exactly at 120 and is accepted, one at byte 113 is not.
    return ((qwFirst >= dwInOffset) && (qwFirst + dwBytes <= (EC_T_UINT64)dwInOffset + dwLength)) ? EC_TRUE : EC_FALSE;
}

// Bit offset 83 is bit 3 of byte 10. Neither the pointer nor the offset is checked here, so
// WithinRange has to accept the variable first.
EC_T_BOOL ReadBit(const EC_T_BYTE* pbyPDIn, const EC_T_PD_VAR_INFO_INTERN* pVar)
{
    return ((pbyPDIn[pVar->nBitOffs / 8] >> (pVar->nBitOffs % 8)) & 1) ? EC_TRUE : EC_FALSE;
}

/* the external and internal stamps taken down to the start-time grid */
EC_T_INT64 OnGrid(EC_T_UINT64 qwExt, EC_T_UINT64 qwInt, EC_T_DWORD dwGrid)
{
    if (dwGrid == 0) {
        return (EC_T_INT64)(qwExt - qwInt);
    }
    // Each stamp is rounded down by itself, so the result is a multiple of the grid: with grid
    // 1000, 5300 and 2700 give 5000 - 2000 = 3000, although the plain difference is 2600. An
    // external stamp behind the internal one wraps in unsigned arithmetic and becomes negative
    // through the cast.
    return (EC_T_INT64)((qwExt - qwExt % dwGrid) - (qwInt - qwInt % dwGrid));
}
} // namespace

// Starts without an external clock and without a zero point. The wait cycles are worked out once,
// here, so the master's init parameters have to be set by now for the bus cycle time to count.
CEcDcx::CEcDcx(CZentrel* poMaster)
    : CEcDcmBusShift(poMaster), m_dwExtClockTimeout(C_dwExtClockTimeoutMsec), m_oDcmMasterShift(poMaster),
      m_poExtClockSlave(EC_NULL), m_bSystemTimeDistributionDetected(EC_FALSE), m_nTimeStampDiff(0), m_nTimeStampDiffFirst(0),
      m_bTimeStampDiffFirstMissing(EC_TRUE), m_bNoExtClock(EC_TRUE), m_dwTimeStampUpdateWatchdog(C_dwUpdateWatchdogCycles),
      m_pPdoTimeStampUpdate(EC_NULL), m_pPdoNoExtDevice(EC_NULL), m_pPdoIntTimeStamp(EC_NULL), m_pPdoExtTimeStamp(EC_NULL),
      m_bPdoTimeStampUpdate(EC_FALSE), m_bPdoTimeStampUpdateOld(EC_FALSE), m_bPdoNoExtDevice(EC_FALSE), m_qwPdoIntTimeStamp(0),
      m_qwPdoIntTimeStampOld(0), m_qwPdoExtTimeStamp(0), m_qwPdoExtTimeStampOld(0), m_nAdjustWaitCycles(AdjustWaitCycles(poMaster))
{
}

/* the monitor is a DCX monitor: unbooked with its own size before the base would take it as a plain one */
CEcDcx::~CEcDcx()
{
    if (m_poMaster != EC_NULL) {
        EcCfgDelete(m_poMaster->GetMemLog(), static_cast<CEcDcxInSync*>(m_poInSync));
    }
    m_poInSync = EC_NULL;
}

// Creates the DCX monitor only when there is none, so a repeated call keeps the existing one.
// Configure, GetConfig and GetDcxStatus use the monitor without a null check and therefore need
// this call to have succeeded.
EC_T_DWORD CEcDcx::InitInstance(CZentrel* poMaster)
{
    m_poMaster = poMaster;
    if (m_poInSync == EC_NULL) {
        m_poInSync = EcCfgNew<CEcDcxInSync>(poMaster->GetMemLog(), poMaster, this);
        if (m_poInSync == EC_NULL) {
            return EC_E_NOMEMORY;
        }
    }
    const EC_T_DWORD dwRes = m_oDcmMasterShift.InitInstance(poMaster);
    if (dwRes != EC_E_NOERROR) {
        // The monitor goes again when the master-shift part fails, so a failed start leaves no
        // half-built pair behind and a new attempt creates it afresh.
        EcCfgDelete(poMaster->GetMemLog(), static_cast<CEcDcxInSync*>(m_poInSync));
        m_poInSync = EC_NULL;
        return dwRes;
    }
    memset(&m_oDcShiftDesc, 0, sizeof(m_oDcShiftDesc));
    // The master-shift part's column titles come first, then this part's. UpdateLog writes its
    // values in the same order, so a column added or moved here has to be changed there too.
    snprintf(m_szLog, sizeof(m_szLog),
             "%.280s;IntTimeStamp[ns];ExtTimeStamp[ns]; TimeStampDiff[ns];SetVal(X) [ns];ActVal(X) [ns];CtlAdj(X);CtlErr(X) [ns];"
             "CtlErrFilt(X);Drift(X) [ppm];CtlErr(X) [1/10 pmil];CtlOutSum(X);CtlOutTot(X) [pmil];NoExtDev;DCX ErrorCode;DCX InSync",
             m_oDcmMasterShift.m_szLog);
    // The master-shift part's title line has just been copied, so its buffer is given back for the
    // next row. The release order keeps the copy above from being overtaken by the flag.
    __atomic_store_n(&m_oDcmMasterShift.m_bLogBufferAvailable, EC_TRUE, __ATOMIC_RELEASE);
    LogLineWritten();
    return EC_E_NOERROR;
}

// Both loops carry the same status, since each is queried separately: this part through
// GetDcxStatus, the master-shift part through GetStatus.
EC_T_VOID CEcDcx::SetStatus(EC_T_DWORD dwStatus)
{
    CEcDcmBusShift::SetStatus(dwStatus);
    m_oDcmMasterShift.SetStatus(dwStatus);
}

// Answers for the master's timer alone; a missing external clock does not show here but in
// GetDcxStatus.
EC_T_DWORD CEcDcx::GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax)
{
    return m_oDcmMasterShift.GetStatus(pdwErrorCode, pnDiffCur, pnDiffAvg, pnDiffMax);
}

// Clears both parts, but the returned code is that of the master-shift part.
EC_T_DWORD CEcDcx::ResetStatus()
{
    CEcDcmBusShift::ResetStatus();
    return m_oDcmMasterShift.ResetStatus();
}

EC_T_DWORD CEcDcx::ShowStatus()
{
    static const EC_T_CHAR* const C_szStars = "**********************************************************************\n";
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "%s", C_szStars);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Busshift Controller:\n");
    m_oController.StatusShow(EC_FALSE);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "%s", C_szStars);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Mastershift Controller:\n");
    return m_oDcmMasterShift.ShowStatus();
}

EC_T_VOID CEcDcx::Reset()
{
    DcxReset();
    m_oDcmMasterShift.Reset();
}

// Restarts only the external side. The bound bridge and the last stamps are kept; the next usable
// stamps set a new zero point, and the start timeout runs anew from the next cycle with SAFEOP or
// OP requested.
EC_T_VOID CEcDcx::DcxReset()
{
    EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_INFO, "DcxReset()\n");
    CEcDcmBusShift::Reset();
    m_bSystemTimeDistributionDetected = EC_FALSE;
    m_bTimeStampDiffFirstMissing      = EC_TRUE;
    EcWordStoreRelaxed(&m_bNoExtClock, (EC_T_BOOL)EC_TRUE);
    // A full count gives the bridge the whole tolerance again before an unchanged toggle becomes a
    // fault.
    m_dwTimeStampUpdateWatchdog       = C_dwUpdateWatchdogCycles;
}

// INIT restarts both loops, whereas PREOP restarts only the external side and leaves the
// master-shift part's control state alone. Other states change nothing.
EC_T_VOID CEcDcx::NotifyMasterStateChange(EC_T_DWORD eMasterState)
{
    if (eMasterState == (EC_T_DWORD)EC_MASTER_STATE_INIT) {
        Reset();
    } else if (eMasterState == (EC_T_DWORD)EC_MASTER_STATE_PREOP) {
        DcxReset();
    }
}

// Splits the DCX settings between the two loops and the monitor. The bridge address among them is
// not applied here: binding it is left to SetExtClock.
EC_T_DWORD CEcDcx::Configure(const EC_T_DCM_CONFIG* pConfig)
{
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    // A loaded configuration without bus shift is refused before any setting is changed; with no
    // configuration loaded, the settings are accepted.
    if (m_poMaster->m_bConfigLoaded && !pClocks->m_bBusShiftConfiguredInEni) {
        return EC_E_FEATURE_DISABLED;
    }
    const EC_T_DCM_CONFIG_DCX oDcx = pConfig->u.Dcx;
    memset(&m_oDcmConfig, 0, sizeof(m_oDcmConfig));
    m_oDcmConfig.nCtlSetVal         = oDcx.nCtlSetVal;
    m_oDcmConfig.nCtlGain           = oDcx.nCtlGain;
    m_oDcmConfig.nCtlDriftErrorGain = oDcx.nCtlDriftErrorGain;
    m_oDcmConfig.nMaxValidVal       = oDcx.nMaxValidVal;
    m_oDcmConfig.bLogEnabled        = oDcx.bLogEnabled;
    m_oDcmConfig.dwInSyncLimit      = oDcx.dwInSyncLimit;
    m_oDcmConfig.dwInSyncSettleTime = oDcx.dwInSyncSettleTime;
    m_oDcmConfig.bCtlOff            = oDcx.bCtlOff;
    m_dwExtClockTimeout             = oDcx.dwExtClockTimeout;

    EC_T_DCM_CONFIG oMasterShift;
    memset(&oMasterShift, 0, sizeof(oMasterShift));
    oMasterShift.eMode                     = eDcmMode_MasterShift;
    oMasterShift.u.MasterShift             = oDcx.MasterShift;
    // One switch governs both logs, overriding the master-shift part's own setting, because each
    // row written by UpdateLog contains a row of that part.
    oMasterShift.u.MasterShift.bLogEnabled = oDcx.bLogEnabled;
    EC_T_DWORD dwRes                       = m_oDcmMasterShift.Configure(&oMasterShift);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    m_bLogEnabled = m_oDcmConfig.bLogEnabled;
    m_bCtlOff     = m_oDcmConfig.bCtlOff;
    // The defaults depend on the bus cycle time and are laid down before the controller takes the
    // configured values; keep this order.
    CEcDcmController::SetDefaults(&m_oCtlparam, BusCycleNsec());
    if (m_oController.Configure(&m_oDcmConfig) != EC_E_NOERROR) {
        return EC_E_ERROR;
    }
    ConfigureInSync(m_oDcmConfig.dwInSyncLimit, m_oDcmConfig.dwInSyncSettleTime, EC_TRUE);

    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcmConfigure()\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Mode                = eDcmMode_Dcx\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Ext clock fixed address = %d\n",
              (EC_T_INT)((m_poExtClockSlave == EC_NULL) ? 0 : m_poExtClockSlave->GetCfgFixedAddr()));
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Ext clock timeout       = %d\n", (EC_T_INT)m_dwExtClockTimeout);
    // Limits and gains are logged from the monitor and the control parameters rather than from the
    // request, so the log shows the values held there.
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync limit            = %d\n", (EC_T_INT)m_poInSync->m_dwInSyncLimit);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync settle time      = %d\n", (EC_T_INT)m_poInSync->m_dwInSyncSettleTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller SetVal       = %d\n", m_oDcmConfig.nCtlSetVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller gain         = %d\n", m_oCtlparam.nGain);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Drift error gain        = %d\n", m_oCtlparam.nDriftErrorGain);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Max valid value         = %d\n", m_oCtlparam.nMaxValidVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller off          = %d\n", (EC_T_INT)m_oDcmConfig.bCtlOff);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Logging enabled         = %d\n", (EC_T_INT)m_oDcmConfig.bLogEnabled);
    return EC_E_NOERROR;
}

// Gathers the settings from where they are held: the master-shift part, the controller, the
// monitor and this object. The result can therefore differ from what was passed to Configure. The
// bridge address is 0 while none is bound.
EC_T_DWORD CEcDcx::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    EC_T_DCM_CONFIG oMasterShift;
    memset(&oMasterShift, 0, sizeof(oMasterShift));
    m_oDcmMasterShift.GetConfig(&oMasterShift);
    EC_T_DCM_CONFIG_BUSSHIFT oCtl;
    memset(&oCtl, 0, sizeof(oCtl));
    m_oController.GetConfig(&oCtl);
    EC_T_DCM_CONFIG_DCX oDcx;
    memset(&oDcx, 0, sizeof(oDcx));
    oDcx.MasterShift        = oMasterShift.u.MasterShift;
    oDcx.nCtlSetVal         = oCtl.nCtlSetVal;
    oDcx.nCtlGain           = oCtl.nCtlGain;
    oDcx.nCtlDriftErrorGain = oCtl.nCtlDriftErrorGain;
    oDcx.nMaxValidVal       = oCtl.nMaxValidVal;
    oDcx.bLogEnabled        = m_oDcmConfig.bLogEnabled;
    oDcx.dwInSyncLimit      = m_poInSync->m_dwInSyncLimit;
    oDcx.dwInSyncSettleTime = m_poInSync->m_dwInSyncSettleTime;
    oDcx.bCtlOff            = m_oDcmConfig.bCtlOff;
    oDcx.wExtClockFixedAddr = (m_poExtClockSlave == EC_NULL) ? (EC_T_WORD)0 : m_poExtClockSlave->GetCfgFixedAddr();
    oDcx.dwExtClockTimeout  = m_dwExtClockTimeout;
    pConfig->eMode          = eDcmMode_Dcx;
    pConfig->u.Dcx          = oDcx;
    return EC_E_NOERROR;
}

// This is the master-shift part's set value; the one of the bus-shift loop is found through
// GetConfig.
EC_T_INT CEcDcx::GetCtlSetVal()
{
    return m_oDcmMasterShift.GetCtlSetVal();
}

// Both loops have to be settled. ProcessExtClock also uses this answer to decide whether bad
// bridge data are reported.
EC_T_BOOL CEcDcx::IsInSync()
{
    return (CEcDcmBusShift::IsInSync() && m_oDcmMasterShift.IsInSync()) ? EC_TRUE : EC_FALSE;
}

EC_T_UINT64 CEcDcx::GetDcStartTimeFirst()
{
    return m_oDcmMasterShift.GetDcStartTimeFirst();
}

EC_T_UINT64 CEcDcx::GetDcStartTimeNext(CEcSlave* pCfgSlave)
{
    // The sync reference is handed on before each request, as the master-shift part computes with
    // its own copy of the pointer and would otherwise use an outdated one.
    m_oDcmMasterShift.m_poCfgSlaveSyncRef = m_poCfgSlaveSyncRef;
    return m_oDcmMasterShift.GetDcStartTimeNext(pCfgSlave);
}

EC_T_VOID CEcDcx::ResetDcStartTime()
{
    m_oDcmMasterShift.ResetDcStartTime();
}

EC_T_DWORD CEcDcx::GetAdjust(EC_T_INT* pnAdjustPermil)
{
    return m_oDcmMasterShift.GetAdjust(pnAdjustPermil);
}

// Collects the variables and the slave in locals and stores them only when all are found, so a
// failed call leaves an earlier binding in force.
EC_T_DWORD CEcDcx::SetExtClock(EC_T_WORD wFixedAddress)
{
    if (wFixedAddress == 0) {
        return EC_E_FEATURE_DISABLED;
    }
    const EC_T_PD_VAR_INFO_INTERN* apVar[4] = {EC_NULL, EC_NULL, EC_NULL, EC_NULL};
    EC_T_DWORD                     dwFound  = 0;
    for (EC_T_DWORD i = 0; (i < m_poMaster->m_dwProcVarInfoNumEntriesInp) && (dwFound < 4); i++) {
        const EC_T_PD_VAR_INFO_INTERN* pVar = m_poMaster->m_apProcVarInfoEntriesInp[i];
        if ((pVar == EC_NULL) || (pVar->wFixedAddr != wFixedAddress) || (pVar->wIndex != C_wExtSyncStatusIndex) ||
            (pVar->wSubIndex < C_wSubTimeStampUpdate) || (pVar->wSubIndex > C_wSubExtTimeStamp)) {
            continue;
        }
        // Subindex 17, for example, goes to slot 17 - 15 = 2, the internal time stamp.
        const EC_T_PD_VAR_INFO_INTERN** ppSlot = &apVar[pVar->wSubIndex - C_wSubTimeStampUpdate];
        // The first match wins and a duplicate is not counted, so a count of four means four
        // different variables.
        if (*ppSlot == EC_NULL) {
            *ppSlot = pVar;
            dwFound++;
        }
    }
    if (dwFound < 4) {
        EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_ERROR, "CEcDcx::SetExtClock(): External Sync Status PDO not found. Slave %d\n",
                  (EC_T_INT)wFixedAddress);
        return EC_E_NOTFOUND;
    }
    CEcSlave* pSlave = m_poMaster->GetSlaveByCfgFixedAddr(wFixedAddress);
    if (pSlave == EC_NULL) {
        EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_ERROR, "CEcDcx::SetExtClock(): External Sync Slave %d not found\n",
                  (EC_T_INT)wFixedAddress);
        return EC_E_NOTFOUND;
    }
    m_pPdoTimeStampUpdate = apVar[0];
    m_pPdoNoExtDevice     = apVar[1];
    m_pPdoIntTimeStamp    = apVar[2];
    m_pPdoExtTimeStamp    = apVar[3];
    m_poExtClockSlave     = pSlave;
    // The internal stamp is taken in the bridge's DC time, so this slave needs its DC set up.
    pSlave->m_bDcInitializationRequired = EC_TRUE;
    return EC_E_NOERROR;
}

// Each variable is tested by itself, since the inputs may arrive in several datagrams; one outside
// the range keeps its value. The variables' offsets count from pbyPDIn, the start of the inputs,
// not from dwInOffset. Before SetExtClock the variables are null and nothing is read.
EC_T_VOID CEcDcx::RefreshExternalSyncStatus(const EC_T_BYTE* pbyPDIn, EC_T_DWORD dwInOffset, EC_T_DWORD dwLength)
{
    if (pbyPDIn == EC_NULL) {
        return;
    }
    if (WithinRange(m_pPdoIntTimeStamp, 8, dwInOffset, dwLength)) {
        // The former value moves aside only when a new one is read, which lets CheckExtClockData
        // recognise stamps that stand still.
        m_qwPdoIntTimeStampOld = m_qwPdoIntTimeStamp;
        m_qwPdoIntTimeStamp    = ReadLe64(pbyPDIn + m_pPdoIntTimeStamp->nBitOffs / 8);
    }
    if (WithinRange(m_pPdoExtTimeStamp, 8, dwInOffset, dwLength)) {
        m_qwPdoExtTimeStampOld = m_qwPdoExtTimeStamp;
        m_qwPdoExtTimeStamp    = ReadLe64(pbyPDIn + m_pPdoExtTimeStamp->nBitOffs / 8);
    }
    if (WithinRange(m_pPdoNoExtDevice, 1, dwInOffset, dwLength)) {
        m_bPdoNoExtDevice = ReadBit(pbyPDIn, m_pPdoNoExtDevice);
    }
    if (WithinRange(m_pPdoTimeStampUpdate, 1, dwInOffset, dwLength)) {
        m_bPdoTimeStampUpdateOld = m_bPdoTimeStampUpdate;
        m_bPdoTimeStampUpdate    = ReadBit(pbyPDIn, m_pPdoTimeStampUpdate);
    }
}

// A missing external clock takes precedence over the controller's own code, so the error reads
// EC_E_DCX_NO_EXT_CLOCK from construction or DcxReset until the first usable stamps. The
// difference values belong to the bus-shift loop.
EC_T_DWORD CEcDcx::GetDcxStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax,
                                EC_T_INT64* pnTimeStampDiff)
{
    *pdwErrorCode    = EcWordLoadRelaxed(&m_bNoExtClock) ? EC_E_DCX_NO_EXT_CLOCK : m_oController.StatusCode();
    *pnDiffCur       = EcWordLoadRelaxed(&m_oCtlparam.nCtlErrorNsec);
    *pnDiffAvg       = m_poInSync->ErrorAvg();
    *pnDiffMax       = m_poInSync->ErrorMax();
    *pnTimeStampDiff = EcWordLoadRelaxed(&m_nTimeStampDiff);
    return EC_E_NOERROR;
}

// Goes through all checks without leaving early, so several faults can be logged in one cycle and
// the watchdog is kept up even when a stamp is bad. The caller has to make sure that a bridge is
// bound.
EC_T_BOOL CEcDcx::CheckExtClockData(EC_T_BOOL bReport)
{
    EC_T_LOG_PARMS* pLog   = bReport ? m_poMaster->GetLogParms() : EC_NULL;
    EC_T_BOOL       bValid = EC_TRUE;
    // Only two zero stamps together count as invalid; a single zero is accepted.
    if ((m_qwPdoIntTimeStamp == 0) && (m_qwPdoExtTimeStamp == 0)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "DCX Error: TimeStamps invalid\n");
        bValid = EC_FALSE;
    }
    // One stamp that moves is enough to pass this check.
    if ((m_qwPdoIntTimeStamp == m_qwPdoIntTimeStampOld) && (m_qwPdoExtTimeStamp == m_qwPdoExtTimeStampOld)) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "DCX Error: TimeStamps not refreshed\n");
        bValid = EC_FALSE;
    }
    if (m_bPdoNoExtDevice) {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "DCX Error: External device not connected\n");
        bValid = EC_FALSE;
    }
    const EC_T_ENI_SLAVE*    pEni       = m_poExtClockSlave->m_pEniSlave;
    const CEcBusSlave*       pBusSlave  = m_poExtClockSlave->m_pBusSlave;
    const EC_T_BOOL          bInOp      = ((pBusSlave != EC_NULL) && ((pBusSlave->m_wAlStatus & DEVICE_STATE_MASK) == (EC_T_WORD)eEcatState_OP))
                                              ? EC_TRUE
                                              : EC_FALSE;
    // For this product the toggle says nothing outside OP, so the watchdog is kept full there
    // instead of running out.
    const EC_T_BOOL          bToggleOff = ((pEni != EC_NULL) && (pEni->dwProductCode == C_dwToggleOnlyInOpProduct) && !bInOp) ? EC_TRUE : EC_FALSE;
    if ((m_bPdoTimeStampUpdate != m_bPdoTimeStampUpdateOld) || bToggleOff) {
        m_dwTimeStampUpdateWatchdog = C_dwUpdateWatchdogCycles;
    } else if (m_dwTimeStampUpdateWatchdog > 0) {
        // From 3, unchanged cycles count 2, 1, 0 and still pass; the fourth in a row is a fault.
        // The count then stays at 0, so further cycles fail until the toggle changes.
        m_dwTimeStampUpdateWatchdog--;
    } else {
        EC_LOGMSG(pLog, EC_LOG_LEVEL_ERROR, "DCX Error: TimeStamp update watchdog violation\n");
        bValid = EC_FALSE;
    }
    return bValid;
}

/* one cycle of the bus-shift part on the bridge's data */
EC_T_DWORD CEcDcx::ProcessExtClock()
{
    const EC_T_WORD wReq = m_poMaster->m_wReqMasterDeviceState;
    const EC_T_BOOL bRun = ((wReq == (EC_T_WORD)eEcatState_SAFEOP) || (wReq == (EC_T_WORD)eEcatState_OP)) ? EC_TRUE : EC_FALSE;
    // The flag makes the timer start once per reset, on the first cycle with SAFEOP or OP
    // requested, rather than anew every cycle.
    if (!m_bSystemTimeDistributionDetected && bRun) {
        m_bSystemTimeDistributionDetected = EC_TRUE;
        m_oNoExtClockTimer.Start(m_dwExtClockTimeout, &m_poMaster->m_dwMsecCounter);
    }
    // Bad data are reported only when both loops were in sync or the start timeout has run out.
    // Before that the cycle still returns the error, but logs and notifies nothing.
    const EC_T_BOOL bReport = (IsInSync() || m_oNoExtClockTimer.IsElapsed()) ? EC_TRUE : EC_FALSE;
    if (!CheckExtClockData(bReport)) {
        if (bReport) {
            EcWordStoreRelaxed(&m_bNoExtClock, (EC_T_BOOL)EC_TRUE);
            m_oNoExtClockTimer.Stop();
            // The application is notified only while SAFEOP or OP is requested, so bad data in a
            // lower state raise no notification.
            if (bRun) {
                m_poInSync->NotifyInSync(EC_FALSE, m_oCtlparam.nCtlErrorNsec, EC_E_DCX_NO_EXT_CLOCK);
            }
        }
        return EC_E_DCX_NO_EXT_CLOCK;
    }
    // Read before the flag is cleared below, so the message appears once per return of the clock
    // and not every cycle.
    if (m_bNoExtClock) {
        EC_LOGMSG(m_poMaster->GetLogParms(), EC_LOG_LEVEL_INFO, "DCX: External device detected\n");
    }
    /* API threads read both while the cycle writes them */
    EcWordStoreRelaxed(&m_bNoExtClock, (EC_T_BOOL)EC_FALSE);
    m_oNoExtClockTimer.Stop();
    // Subtracted unsigned and then taken as signed, so an external stamp behind the internal one
    // gives a negative difference.
    EcWordStoreRelaxed(&m_nTimeStampDiff, (EC_T_INT64)(m_qwPdoExtTimeStamp - m_qwPdoIntTimeStamp));
    if (m_bTimeStampDiffFirstMissing) {
        // The zero point lies on the start-time grid, not on the raw difference. With 2600
        // measured and 3000 stored, the loop later starts from an error of -400 and works off that
        // remainder, which keeps both clocks' grids aligned.
        m_nTimeStampDiffFirst = OnGrid(m_qwPdoExtTimeStamp, m_qwPdoIntTimeStamp, m_poMaster->m_pDistributedClks->m_dwDcStartTimeGrid);
        EC_T_LOG_PARMS* pLog  = m_poMaster->GetLogParms();
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "DCX TimeStamp difference at startup = 0x%08X%08X\n",
                  (EC_T_DWORD)((EC_T_UINT64)m_nTimeStampDiff >> 32), (EC_T_DWORD)m_nTimeStampDiff);
        EC_LOGMSG(pLog, EC_LOG_LEVEL_VERBOSE, "DCX TimeStamp difference normalized = 0x%08X%08X\n",
                  (EC_T_DWORD)((EC_T_UINT64)m_nTimeStampDiffFirst >> 32), (EC_T_DWORD)m_nTimeStampDiffFirst);
        m_bTimeStampDiffFirstMissing = EC_FALSE;
        // The cycle that sets the zero point does no control step; the loop begins with the next
        // usable stamps.
        return EC_E_ERROR;
    }
    // The controller takes the low 32 bits as a signed number of nanoseconds, which holds for
    // deviations within about 2.1 s either way.
    m_oController.ProcessCtlError((EC_T_INT)(EC_T_DWORD)(EC_T_UINT64)(m_nTimeStampDiff - m_nTimeStampDiffFirst));
    ApplyAndJudge();
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcx::DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    // The master-shift part runs every cycle, even before DC is initialised or without a bridge,
    // and its return value is not passed on.
    m_oDcmMasterShift.DistributeSystemTimeProcess(bStamped, dwLocalTime, dwLocalTime2);
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    if (!pClocks->m_bDCInitialized) {
        return EC_E_NOERROR;
    }
    // Without a bus time reference or a bound bridge the external part is skipped, which counts as
    // success.
    const EC_T_DWORD dwRes = ((GetBusSlaveBusTimeRef() == EC_NULL) || (m_poExtClockSlave == EC_NULL)) ? EC_E_NOERROR : ProcessExtClock();
    // Logged after the processing, so the row shows this cycle's error and state, including cycles
    // with bad bridge data.
    if (m_bLogEnabled) {
        UpdateLog();
    }
    return dwRes;
}

EC_T_DWORD CEcDcx::UpdateLog()
{
    /* the job task writes both records: the read never waits */
    EC_T_DCM_LOG oLog;
    m_oDcmMasterShift.m_oLog.Read(&oLog);
    // The master-shift part's record is published as this object's own, so the record read from
    // here describes the master's timer.
    m_oLog.Publish(&oLog);
    EC_T_CHAR* szLine = LogLineToWrite();
    if (szLine == EC_NULL) {
        return EC_E_NOERROR;
    }
    // A set flag means that the master-shift part has no finished row to take, so no row is
    // written this cycle.
    if (__atomic_load_n(&m_oDcmMasterShift.m_bLogBufferAvailable, __ATOMIC_ACQUIRE)) {
        return EC_E_ERROR;
    }
    /* the master-shift part's row is taken into this one; the bounds only quiet the compiler, both rows are
     * far shorter */
    EC_T_CHAR szRow[EC_DCM_LOG_LINE_LEN];
    if (m_oDcmMasterShift.GetLog(szRow) != EC_E_NOERROR) {
        return EC_E_ERROR;
    }
    const DCBS_CTL_PARAM& p = m_oCtlparam;
    // Follows the column order of the title line from InitInstance. The stamps are printed as two
    // 32-bit halves, and of the stamp difference only the low 32 bits appear.
    snprintf(szLine, EC_DCM_LOG_LINE_LEN, "%.256s; 0x%08X%08X; 0x%08X%08X; %d; %d; %d; %d; %d; %d; %d; %d; %d; %d; %d; %u; %d", szRow,
             (unsigned)(m_qwPdoIntTimeStamp >> 32), (unsigned)m_qwPdoIntTimeStamp, (unsigned)(m_qwPdoExtTimeStamp >> 32),
             (unsigned)m_qwPdoExtTimeStamp, (int)(EC_T_INT)m_nTimeStampDiff, (int)m_oController.GetSetVal(),
             (int)m_oController.m_nActValNsec, (int)m_poMaster->m_pDistributedClks->m_oDcShiftConfig.nShiftTime, (int)p.nCtlErrorNsec,
             (int)p.nCtlErrorFilt, (int)(p.nCurrDrift / 10), (int)p.nCtlErrorPmil, (int)p.nCtlOutputSumComp, (int)p.nCtlOutputTotal,
             (int)m_bNoExtClock, (unsigned)m_oController.m_dwStatusCode, (int)m_poInSync->m_bInSync);
    LogLineWritten();
    return EC_E_NOERROR;
}
