/*
 * The synchronisation controller's in-sync monitor: in sync once the control
 * error stays within the limit for the settle time, out of sync as soon as
 * one error leaves it; each change is reported to the application once.
 */
#ifndef EC_DCMINSYNC_H
#define EC_DCMINSYNC_H

#include "EcAtomicWord.h"
#include "EcError.h"
#include "EcTimer.h"
#include "EcType.h"

class CZentrel;

class CEcDcmInSync
{
public:
    explicit CEcDcmInSync(CZentrel* poMaster);
    virtual ~CEcDcmInSync() {}

    /* counts the cycle; EC_E_BUSY during the start delay and the settle time, EC_E_DCM_SYNC_OUT_OF_LIMIT
     * when the error left the limit, else 0 */
    EC_T_DWORD NotifyCtlError(EC_T_INT nCtlErrorNsec)
    {
        const EC_T_DWORD dwBefore = m_dwCycleCnt;
        if (dwBefore != 0xFFFFFFFF) {
            m_dwCycleCnt = dwBefore + 1;
        }
        return (dwBefore < m_dwMonitoringStartDelayCycles) ? EC_E_BUSY : Evaluate(nCtlErrorNsec);
    }
    EC_T_VOID  Reset();
    virtual EC_T_VOID NotifyInSync(EC_T_BOOL bInSync, EC_T_INT nCtlErrorNsec, EC_T_DWORD dwErrorCode);
    /* the average and the largest error, as any thread reads them: 0 from a reset on */
    EC_T_INT ErrorAvg() const { return ErrorsReset() ? 0 : EcWordLoadRelaxed(&m_nCtlErrorNsecAvg); }
    EC_T_INT ErrorMax() const { return ErrorsReset() ? 0 : EcWordLoadRelaxed(&m_nCtlErrorNsecMax); }
    /* an API thread's reset of both, carried out by the next evaluation (which writes them) */
    EC_T_VOID ResetErrors() { EcWordStore(&m_bErrorsReset, (EC_T_BOOL)EC_TRUE); }

    EC_T_DWORD m_dwInSyncLimit; /* ns, 0: no limit */
    CEcTimer   m_oInSyncSettleTime;
    EC_T_DWORD m_dwInSyncSettleTime; /* ms */
    EC_T_DWORD m_dwCycleCnt;
    EC_T_DWORD m_dwMonitoringStartDelayCycles;
    CZentrel*  m_poMaster;
    EC_T_INT   m_nCtlErrorNsecAvg;
    EC_T_INT   m_nCtlErrorNsecMax;
    EC_T_BOOL  m_bInSync;

private:
    EC_T_BOOL  ErrorsReset() const { return EcWordLoad(&m_bErrorsReset); }
    EC_T_VOID  SetErrors(EC_T_INT nAvg, EC_T_INT nMax)
    {
        EcWordStoreRelaxed(&m_nCtlErrorNsecAvg, nAvg);
        EcWordStoreRelaxed(&m_nCtlErrorNsecMax, nMax);
    }
    EC_T_DWORD Evaluate(EC_T_INT nCtlErrorNsec);

    EC_T_BOOL  m_bErrorsReset;
};

#endif /* EC_DCMINSYNC_H */
