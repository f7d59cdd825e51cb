/*
 * Stores the new in-sync state, then reports it to the master with the current, average and
 * largest error and the stamp difference, both for monitor changes and for a lost external clock.
 */
#include "EcDcmDcxInSync.h"

#include "EcDcmDcx.h"
#include "EcMaster.h"

CEcDcxInSync::CEcDcxInSync(CZentrel* poMaster, CEcDcx* poDcx) : CEcDcmInSync(poMaster), m_poDcx(poDcx) {}

EC_T_VOID CEcDcxInSync::NotifyInSync(EC_T_BOOL bInSync, EC_T_INT nCtlErrorNsec, EC_T_DWORD dwErrorCode)
{
    m_bInSync = bInSync;
    EC_T_DCX_SYNC_NTFY_DESC oDesc;
    oDesc.IsInSync         = bInSync;
    oDesc.nCtlErrorNsecCur = nCtlErrorNsec;
    oDesc.nCtlErrorNsecAvg = ErrorAvg();
    oDesc.nCtlErrorNsecMax = ErrorMax();
    oDesc.nTimeStampDiff   = m_poDcx->m_nTimeStampDiff;
    oDesc.dwErrorCode      = dwErrorCode;
    m_poMaster->NotifyDcxSync(&oDesc);
}
