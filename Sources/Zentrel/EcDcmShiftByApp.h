/*
 * The application runs the synchronisation controller itself. The master
 * time-stamps the cyclic clock frame with the application's function,
 * publishes each stamped cycle's bus time, send times, DC start time and
 * period in a record shared with the application, asks it for the DC start
 * time, and takes its in-sync verdict into the dictionary and the
 * notifications. The shared record belongs to the clocks, so that a pointer
 * the application holds stays valid when this controller is replaced; the
 * clocks clear it when they put this controller in place, as the one it
 * replaces may write it until then.
 */
#ifndef EC_DCMSHIFTBYAPP_H
#define EC_DCMSHIFTBYAPP_H

#include "EcDcmBase.h"
#include "EcDistributedClocks.h"

class CZentrelShiftByApp : public CEcDcmBase
{
public:
    CZentrelShiftByApp(CZentrel* poMaster, EC_T_ACTUALVAL* poActualValues);

    EC_T_DWORD  DistributeSystemTimeProcess(EC_T_BOOL bStamped, EC_T_DWORD dwLocalTime, EC_T_DWORD dwLocalTime2) override;
    EC_T_VOID   Reset() override { m_poActualValues->bResetRequest = EC_TRUE; }
    EC_T_DWORD  GetConfig(EC_T_DCM_CONFIG* pConfig) override;
    EC_T_BOOL   IsInSync() override { return m_poActualValues->bDcmCtlInSync; }
    EC_T_BOOL   CheckForStamp(EC_T_PVOID pvFrameDesc) override;
    EC_T_DWORD  RegisterStartTimeCallback(EC_T_PVOID pvRegDesc) override;
    EC_T_DWORD  RegisterTimeStampCallback(EC_T_PVOID pvParms, EC_T_PVOID pvResults) override;
    EC_T_DWORD  UnregisterTimeStampCallback() override;
    EC_T_DWORD  GetTimeStampCallback(EC_PF_TIMESTAMP* ppfnTimeStamp, EC_T_PVOID* ppvContext, EC_T_DWORD** ppdwLastTSResult) override;
    EC_T_DWORD  GetThisSize() override { return (EC_T_DWORD)sizeof(*this); }
    EC_T_UINT64 CalculateDcStartTimeFirst() override;

    /* the in-sync state last reported */
    EC_T_BOOL               m_bInSync;
    EC_T_PFSYNCSO_CB        m_pfnDcStartTime;
    EC_T_DC_SYNCSO_CB_PARM* m_poDcStartTimeParm; /* the application's */
    EC_PF_TIMESTAMP         m_pfnTimeStamp;
    EC_T_PVOID              m_pvTimeStampContext;
    /* every (reload + 1)-th cyclic clock frame is stamped */
    EC_T_DWORD              m_dwCheckForStampReload;
    EC_T_DWORD              m_dwCheckForStampCounter;
    EC_T_ACTUALVAL*         m_poActualValues;
};

#endif /* EC_DCMSHIFTBYAPP_H */
