/* A call on a master instance under its lock, as the exported functions make it. */
#ifndef INSTANCE_CALL_H
#define INSTANCE_CALL_H

#include "EcIf.h"

template <class FN>
EC_T_DWORD WithInstance(EC_T_DWORD dwInstance, EC_T_BOOL bExclusive, FN fnCall)
{
    const EC_T_IF_HOLD eHold = bExclusive ? eIfHold_CallExclusive : eIfHold_Call;
    CQuorInterface*    pIf   = nullptr;
    EC_T_DWORD         dwRes = CZentrelInterfaceProvider::GetMasterInterface(dwInstance, &pIf, eHold);
    if (dwRes != EC_E_NOERROR) {
        return dwRes;
    }
    dwRes = fnCall(pIf);
    CZentrelInterfaceProvider::ReleaseMasterInterface(pIf, eHold);
    return dwRes;
}

#endif
