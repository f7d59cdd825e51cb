/* A call on a master instance under its lock, as the exported functions make it. */
#ifndef INSTANCE_CALL_H
#define INSTANCE_CALL_H

#include "EcIf.h"

template <class FN>
EC_T_DWORD WithInstance(EC_T_DWORD dwInstance, EC_T_BOOL bExclusive, FN fnCall)
{
    CQuorInterface* pIf   = nullptr;
    EC_T_DWORD      dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwInstance, &pIf, bExclusive);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes = fnCall(pIf);
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf);
    return dwRes;
}

#endif
