/*
 * Folds each control error into a running average and a signed peak, then judges it against the
 * limit. Evaluate does the work: a settle timer driven by the master's millisecond counter delays
 * the change to in sync, and NotifyInSync passes each change to the master.
 */
#include "EcDcmInSync.h"

#include "EcError.h"
#include "EcMaster.h"

CEcDcmInSync::CEcDcmInSync(CZentrel* poMaster)
    : m_dwInSyncLimit(25000), m_dwInSyncSettleTime(1500), m_dwCycleCnt(0), m_dwMonitoringStartDelayCycles(0),
      m_poMaster(poMaster), m_nCtlErrorNsecAvg(0), m_nCtlErrorNsecMax(0), m_bInSync(EC_FALSE),
      m_bErrorsReset(EC_FALSE)
{
}

// Drops to out of sync without telling the application. The zeroed cycle count makes the start
// delay run again.
EC_T_VOID CEcDcmInSync::Reset()
{
    m_dwCycleCnt = 0;
    m_bInSync    = EC_FALSE;
    m_oInSyncSettleTime.Stop();
    SetErrors(0, 0);
}

EC_T_VOID CEcDcmInSync::NotifyInSync(EC_T_BOOL bInSync, EC_T_INT nCtlErrorNsec, EC_T_DWORD dwErrorCode)
{
    EC_UNREFPARM(dwErrorCode);
    m_bInSync = bInSync;
    m_poMaster->NotifyDcmSync(bInSync, nCtlErrorNsec, ErrorAvg(), ErrorMax());
}

EC_T_DWORD CEcDcmInSync::Evaluate(EC_T_INT nCtlErrorNsec)
{
    if (ErrorsReset()) {
        EcWordStore(&m_bErrorsReset, (EC_T_BOOL)EC_FALSE);
        SetErrors(0, 0);
    }
    /* 64 bits: 4095 times a large average leaves 32 */
    const EC_T_INT   nAvg        = (EC_T_INT)(((EC_T_INT64)nCtlErrorNsec + 4095 * (EC_T_INT64)m_nCtlErrorNsecAvg) / 4096);
    const EC_T_INT64 llMagnitude = (nCtlErrorNsec < 0) ? -(EC_T_INT64)nCtlErrorNsec : (EC_T_INT64)nCtlErrorNsec;
    const EC_T_INT64 llMax       = (m_nCtlErrorNsecMax < 0) ? -(EC_T_INT64)m_nCtlErrorNsecMax : (EC_T_INT64)m_nCtlErrorNsecMax;
    // The peak keeps its sign: 300 then -500 leaves -500. One error of 9192 moves an average of
    // 1000 only to 1002.
    SetErrors(nAvg, (llMagnitude > llMax) ? nCtlErrorNsec : m_nCtlErrorNsecMax);
    if (m_dwInSyncLimit == 0) {
        if (!m_bInSync) {
            NotifyInSync(EC_TRUE, nCtlErrorNsec, EC_E_NOERROR);
        }
        return EC_E_NOERROR;
    }
    // An error equal to the limit still counts as inside. Stopping the timer makes the settle time
    // start over.
    if (llMagnitude > (EC_T_INT64)m_dwInSyncLimit) {
        m_oInSyncSettleTime.Stop();
        if (!m_bInSync) {
            return EC_E_NOERROR;
        }
        NotifyInSync(EC_FALSE, nCtlErrorNsec, EC_E_DCM_SYNC_OUT_OF_LIMIT);
        return EC_E_DCM_SYNC_OUT_OF_LIMIT;
    }
    if (m_bInSync) {
        return EC_E_NOERROR;
    }
    if (!m_oInSyncSettleTime.IsStarted()) {
        m_oInSyncSettleTime.Start(m_dwInSyncSettleTime, &m_poMaster->m_dwMsecCounter);
    }
    if (!m_oInSyncSettleTime.IsElapsed()) {
        return EC_E_BUSY;
    }
    m_oInSyncSettleTime.Stop();
    NotifyInSync(EC_TRUE, nCtlErrorNsec, EC_E_NOERROR);
    return EC_E_NOERROR;
}
