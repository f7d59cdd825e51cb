/*
 * The external-clock mode's in-sync monitor: judged like any other, but its
 * changes are reported as the external synchronisation's, with the
 * time-stamp difference the mode keeps.
 */
#ifndef EC_DCMDCXINSYNC_H
#define EC_DCMDCXINSYNC_H

#include "EcDcmInSync.h"

class CEcDcx;

class CEcDcxInSync : public CEcDcmInSync
{
public:
    CEcDcxInSync(CZentrel* poMaster, CEcDcx* poDcx);

    EC_T_VOID NotifyInSync(EC_T_BOOL bInSync, EC_T_INT nCtlErrorNsec, EC_T_DWORD dwErrorCode) override;

    CEcDcx* m_poDcx;
};

#endif /* EC_DCMDCXINSYNC_H */
