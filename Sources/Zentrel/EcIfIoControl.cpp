/*
 * Io-control dispatcher. Not built yet: every code is refused as not
 * supported until the dispatcher lands.
 */
#include "EcIf.h"

EC_T_DWORD CQuorInterface::IoControl(EC_T_DWORD /*dwCode*/, EC_T_IOCTLPARMS* pParms)
{
    if ((EC_NULL != pParms) && (EC_NULL != pParms->pdwNumOutData))
    {
        *pParms->pdwNumOutData = 0;
    }
    return EC_E_NOTSUPPORTED;
}
