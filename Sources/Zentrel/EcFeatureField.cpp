/*
 * Defaults of the feature field: those a master holds before any field is
 * applied and the default timeouts.
 */
#include <string.h>

#include "EcFeatureField.h"

// These two apply only at construction; EcFeatureFieldSetDefaultTimeouts leaves their fields
// alone.
static const EC_T_DWORD C_dwDefaultSBTimeout     = 10000;
static const EC_T_DWORD C_dwDefaultHCDetTimeout  = 15000;

EC_T_VOID EcFeatureFieldSetCtorDefaults(EC_T_INTFEATUREFIELD_DESC* pFeatures)
{
    // Must come first: fields not set below rely on it for zero, among them the mailbox and init
    // command timeouts. It also overwrites the owned string pointers without freeing them, so the
    // field must not hold strings yet.
    memset(pFeatures, 0, sizeof(*pFeatures));
    pFeatures->dwSBTimeout                    = C_dwDefaultSBTimeout;
    pFeatures->dwStateChangeDefaultTimeout    = EC_FF_DEFAULT_STATECHANGE_TIMEOUT;
    pFeatures->dwHCDetectionTimeout           = C_dwDefaultHCDetTimeout;
    pFeatures->dwDcmInSyncTimeout             = EC_FF_DEFAULT_DCM_INSYNC_TIMEOUT;
    pFeatures->bAllSlavesMustReachState       = EC_TRUE;
    pFeatures->dwNotificationMask             = EC_FF_DEFAULT_NOTIFICATION_MASK;
    pFeatures->dwFrameResponseErrorNotifyMask = EC_FF_DEFAULT_RSPERR_NOTIFY_MASK;
    pFeatures->bAutoAckAlStatusError          = EC_TRUE;
}

// Zero stands for "not given", so a caller cannot request a timeout of zero.
static EC_T_DWORD ValueOrDefault(EC_T_DWORD dwValue, EC_T_DWORD dwDefault)
{
    return (dwValue != 0) ? dwValue : dwDefault;
}

EC_T_VOID EcFeatureFieldSetDefaultTimeouts(EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                           const EC_T_MASTERDEFAULTTIMEOUTS_DESC* pDefaultTimeoutsDesc)
{
    // Starting from zeros lets a null descriptor take the same path as one with empty entries. For
    // dwInitCmdRetry, 0 gives 10 while 25 stays 25.
    EC_T_MASTERDEFAULTTIMEOUTS_DESC oDesc = {0, 0, 0, 0, 0, {}};
    if (pDefaultTimeoutsDesc != EC_NULL) {
        oDesc = *pDefaultTimeoutsDesc;
    }
    pFeatures->dwStateChangeDefaultTimeout = ValueOrDefault(oDesc.dwMasterStateChange, EC_FF_DEFAULT_STATECHANGE_TIMEOUT);
    pFeatures->dwInitCmdRetryTimeout       = ValueOrDefault(oDesc.dwInitCmdRetry, EC_FF_DEFAULT_INITCMD_RETRY_TIMEOUT);
    pFeatures->dwMbxCmdTimeout             = ValueOrDefault(oDesc.dwMbxCmd, EC_FF_DEFAULT_MBXCMD_TIMEOUT);
    pFeatures->dwDefaultMbxPolling         = ValueOrDefault(oDesc.dwMbxPolling, EC_FF_DEFAULT_MBX_POLLING);
    pFeatures->dwDcmInSyncTimeout          = ValueOrDefault(oDesc.dwDcmInSync, EC_FF_DEFAULT_DCM_INSYNC_TIMEOUT);
}
