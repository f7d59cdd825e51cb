/*
 * Probes the link's clock once at start-up and after that only reports and logs. The cyclic call
 * does nothing until the distributed clocks are initialised, then notifies the application once,
 * and again after a Reset. With logging on it also formats one line per call into a buffer from
 * the base class.
 */
#include "EcDcmLinkLayerRefClock.h"

#include "EcDistributedClocks.h"
#include "EcError.h"
#include "EcLog.h"
#include "EcMaster.h"

#include <stdio.h>
#include <string.h>

CEcDcmLinkLayerRefClock::CEcDcmLinkLayerRefClock(CZentrel* poMaster)
    : CEcDcmBase(poMaster), m_poBusSlaveBusTimeRef(EC_NULL), m_bInSync(EC_FALSE)
{
    memset(&m_oDcmConfig, 0, sizeof(m_oDcmConfig));
    // The columns must keep the order of the values printed in DistributeSystemTimeProcess.
    SetLogHeader("Time [ms];SetVal [ns];BusTime [ns];DC StartTime;DC InSync;SystemTimeDifference [ns]");
}

EC_T_DWORD CEcDcmLinkLayerRefClock::InitInstance(CZentrel* poMaster)
{
    EC_T_UINT64 qwLinkTime = 0;
    // The time read is thrown away, as only the result matters. Asking before the base class is
    // initialised lets an unsupported link be refused first.
    if (CEcDistributedClocks::LinkHostTime(poMaster, &qwLinkTime) != EC_E_NOERROR) {
        return EC_E_NOTSUPPORTED;
    }
    return CEcDcmBase::InitInstance(poMaster);
}

EC_T_DWORD CEcDcmLinkLayerRefClock::Configure(const EC_T_DCM_CONFIG* pConfig)
{
    m_oDcmConfig = pConfig->u.LinkLayerRefClock;
    // The descriptor points into this object's own copy, so it does not depend on the caller's
    // structure staying alive.
    m_pDcStartTimeCallbackDesc =
        (m_oDcmConfig.DcStartTimeCallbackDesc.pfnCallback != EC_NULL) ? &m_oDcmConfig.DcStartTimeCallbackDesc : EC_NULL;
    EC_T_LOG_PARMS* pLog = m_poMaster->GetLogParms();
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcmConfigure()\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DCM Mode               = eDcmMode_LinkLayerRefClock\n");
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Controller SetVal      = %d\n", m_oDcmConfig.nCtlSetVal);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "Logging enabled        = %d\n", (EC_T_INT)m_oDcmConfig.bLogEnabled);
    EC_LOGMSG(pLog, EC_LOG_LEVEL_INFO, "DcStartTimeCallback %s\n", (m_pDcStartTimeCallbackDesc != EC_NULL) ? "enabled" : "disabled");
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmLinkLayerRefClock::GetConfig(EC_T_DCM_CONFIG* pConfig)
{
    pConfig->eMode               = eDcmMode_LinkLayerRefClock;
    pConfig->u.LinkLayerRefClock = m_oDcmConfig;
    return EC_E_NOERROR;
}

EC_T_DWORD CEcDcmLinkLayerRefClock::DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2)
{
    EC_UNREFPARM(bStamped);
    EC_UNREFPARM(dwLocalTime);
    EC_UNREFPARM(dwLocalTime2);
    const CEcDistributedClocks* pClocks = m_poMaster->m_pDistributedClks;
    if (!pClocks->m_bDCInitialized) {
        return EC_E_NOERROR;
    }
    if (!m_bInSync) {
        m_bInSync = EC_TRUE;
        m_poMaster->NotifyDcmSync(EC_TRUE, 0, 0, 0);
    }
    if (!m_oDcmConfig.bLogEnabled) {
        return EC_E_NOERROR;
    }
    EC_T_CHAR* szLine = LogLineToWrite();
    // Without a free line this cycle's entry is dropped; the cycle itself still succeeds.
    if (szLine == EC_NULL) {
        return EC_E_NOERROR;
    }
    // Printing the bus time as two 32-bit halves avoids a 64-bit conversion: 0x100000002 appears
    // as 0x0000000100000002. The start time shows its low 32 bits only.
    snprintf(szLine, EC_DCM_LOG_LINE_LEN, "%u; %d; 0x%08X%08X; %u; %d; %d", (unsigned)m_poMaster->m_dwMsecCounter,
             m_oDcmConfig.nCtlSetVal, (unsigned)(pClocks->m_qwBusTime >> 32), (unsigned)pClocks->m_qwBusTime,
             (unsigned)m_qwDcStartTimeFirst, (EC_T_INT)pClocks->m_bInSync, pClocks->SyncWindowSystemTimeDifference());
    LogLineWritten();
    return EC_E_NOERROR;
}
