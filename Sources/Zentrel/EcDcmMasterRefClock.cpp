/*
 * Subtracts the stored master time from the bus time in each cycle and lets the in-sync monitor
 * judge the difference. The monitor's result becomes the status, and it also goes to the log line
 * and the SDO service. SetMasterTime has to supply the matching time before
 * DistributeSystemTimeProcess runs. Status and difference are stored as atomic words because API
 * threads read or reset them while the cycle writes.
 */
#include "EcDcmMasterRefClock.h"

#include "EcDcmInSync.h"
#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <stdio.h>
#include <string.h>

namespace {
const EC_T_DWORD C_dwDefaultInSyncLimitNs    = 10000;
const EC_T_DWORD C_dwDefaultInSyncSettleTime = 2000;
} // namespace

// The status starts as busy because no difference has been judged yet.
CEcDcmMasterRefClock::CEcDcmMasterRefClock(CZentrel* poMaster)
    : CEcDcmBase(poMaster), m_poBusSlaveBusTimeRef(EC_NULL), m_qwMasterTime(0), m_nCtlErrorNsec(0), m_dwStatusCode(EC_E_BUSY)
{
    memset(&m_oDcmConfig, 0, sizeof(m_oDcmConfig));
    // The columns must keep the order of the arguments in WriteLog.
    SetLogHeader("Time [ms];SetVal [ns];BusTime [ns];MasterTime [ns];CtlErrBefFil [ns];DCM ErrorCode;DCM InSync;DC StartTime;"
                 "DC InSync;SystemTimeDifference [ns]");
}

// Each value is loaded on its own, so the four may come from different cycles. Average and maximum
// read 0 while a reset of the errors is pending.
EC_T_DWORD CEcDcmMasterRefClock::GetStatus(EC_T_DWORD* pdwErrorCode, EC_T_INT* pnDiffCur, EC_T_INT* pnDiffAvg, EC_T_INT* pnDiffMax)
{
    *pdwErrorCode = EcWordLoadRelaxed(&m_dwStatusCode);
    *pnDiffCur    = EcWordLoadRelaxed(&m_nCtlErrorNsec);
    *pnDiffAvg    = m_poInSync->ErrorAvg();
    *pnDiffMax    = m_poInSync->ErrorMax();
    return EC_E_NOERROR;
}

// Clears the status word only; average and maximum stay, and the next evaluated cycle stores its
// own status again.
EC_T_DWORD CEcDcmMasterRefClock::ResetStatus()
{
    /* from an API thread, while the cycle writes it */
    EcWordStoreRelaxed(&m_dwStatusCode, (EC_T_DWORD)EC_E_NOERROR);
    return EC_E_NOERROR;
}

EC_T_VOID CEcDcmMasterRefClock::Reset()
{
    m_poInSync->Reset();
}

EC_T_BOOL CEcDcmMasterRefClock::IsInSync()
{
    return m_poInSync->m_bInSync;
}

EC_T_DWORD CEcDcmMasterRefClock::Configure(const EC_T_DCM_CONFIG* pConfig)
{
    // A loaded configuration without bus shift is refused before any setting changes. With no
    // configuration loaded yet, the mode is accepted.
    if (m_poMaster->m_bConfigLoaded && !m_poMaster->m_pDistributedClks->m_bBusShiftConfiguredInEni) {
        return EC_E_FEATURE_DISABLED;
    }
    m_oDcmConfig                         = pConfig->u.MasterRefClock;
    // A 0 here selects the default. It must not reach the monitor, where a limit of 0 means no
    // limit and reports in sync at once.
    m_poInSync->m_dwInSyncLimit          = (m_oDcmConfig.dwInSyncLimit != 0) ? m_oDcmConfig.dwInSyncLimit : C_dwDefaultInSyncLimitNs;
    m_poInSync->m_dwInSyncSettleTime     = (m_oDcmConfig.dwInSyncSettleTime != 0) ? m_oDcmConfig.dwInSyncSettleTime : C_dwDefaultInSyncSettleTime;
    m_poInSync->m_dwMonitoringStartDelayCycles = 0;
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcmConfigure()\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Mode           = eDcmMode_MasterRefClock\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync limit       = %d\n", (EC_T_INT)m_poInSync->m_dwInSyncLimit);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "InSync settle time = %d\n", (EC_T_INT)m_poInSync->m_dwInSyncSettleTime);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller SetVal  = %d\n", m_oDcmConfig.nCtlSetVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Logging enabled    = %d\n", (EC_T_INT)m_oDcmConfig.bLogEnabled);
    return EC_E_NOERROR;
}

// Limit and settle time come from the monitor, so a configured 0 reads back as the default, 10000
// ns or 2000 ms.
EC_T_DWORD CEcDcmMasterRefClock::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    pConfig->eMode                               = eDcmMode_MasterRefClock;
    pConfig->u.MasterRefClock.nCtlSetVal         = m_oDcmConfig.nCtlSetVal;
    pConfig->u.MasterRefClock.bLogEnabled        = m_oDcmConfig.bLogEnabled;
    pConfig->u.MasterRefClock.dwInSyncLimit      = m_poInSync->m_dwInSyncLimit;
    pConfig->u.MasterRefClock.dwInSyncSettleTime = m_poInSync->m_dwInSyncSettleTime;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmMasterRefClock::DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    EC_UNREFPARM(bStamped);
    EC_UNREFPARM(dwLocalTime);
    EC_UNREFPARM(dwLocalTime2);
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    if (!pClocks->m_bDCInitialized) {
        return EC_E_NOERROR;
    }
    /* the low words only: the bus may count 32 bits */
    const EC_T_INT nError = (EC_T_INT)((EC_T_DWORD)pClocks->m_qwBusTime - (EC_T_DWORD)m_qwMasterTime);
    // Positive means the bus is ahead. The unsigned subtraction survives a wrap of the low words:
    // bus 0x00000010 against master 0xFFFFFFF0 gives 32. The sign holds only while the two are
    // less than about 2.1 s apart.
    EcWordStoreRelaxed(&m_nCtlErrorNsec, nError);
    const EC_T_DWORD dwStatus = m_poInSync->NotifyCtlError(nError);
    EcWordStoreRelaxed(&m_dwStatusCode, dwStatus);
    // Has to follow both stores above, since the line prints the difference and the status from
    // the members.
    WriteLog();
    // Passes the local status rather than the member, which an API thread may have reset in the
    // meantime.
    RefreshSdoService(m_poInSync->m_bInSync, dwStatus, pClocks->m_bInSync);
    return EC_E_NOERROR;
}

EC_T_VOID CEcDcmMasterRefClock::WriteLog()
{
    if (!m_oDcmConfig.bLogEnabled) {
        return;
    }
    EC_T_CHAR* szLine = LogLineToWrite();
    if (szLine == EC_NULL) {
        return;
    }
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    /* every argument matches its conversion: the widths differ between the board and the host */
    snprintf(szLine, EC_DCM_LOG_LINE_LEN, "%u; %d; %u; %u; %d; 0x%08X; %d; %u; %d; %d", (unsigned)m_poMaster->m_dwMsecCounter,
             m_oDcmConfig.nCtlSetVal, (unsigned)pClocks->m_qwBusTime, (unsigned)m_qwMasterTime, m_nCtlErrorNsec,
             (unsigned)EcWordLoadRelaxed(&m_dwStatusCode), (EC_T_INT)m_poInSync->m_bInSync, (unsigned)m_qwDcStartTimeFirst,
             (EC_T_INT)pClocks->m_bInSync, pClocks->SyncWindowSystemTimeDifference());
    LogLineWritten();
}
