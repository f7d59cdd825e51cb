/*
 * Defaults of the feature field and its owned strings.
 */
#include <string.h>

#include "EcFeatureField.h"
#include "EcCfgMem.h"
#include "EcPrintf.h"

static const EC_T_CHAR C_szDevicename[]          = "Zentrel";
static const EC_T_WORD C_wDevicenameSize         = 10;
static const EC_T_WORD C_wVersionSize            = 14;
static const EC_T_DWORD C_dwDefaultSBTimeout     = 10000;
static const EC_T_DWORD C_dwDefaultHCDetTimeout  = 15000;

static EC_T_CHAR* AllocString(EC_T_MEMORY_LOGGER* pMLog, EC_T_WORD wSize)
{
    return (EC_T_CHAR*)EcCfgAlloc(pMLog, wSize);
}

EC_T_VOID EcFeatureFieldSetCtorDefaults(EC_T_INTFEATUREFIELD_DESC* pFeatures)
{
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

EC_T_VOID EcFeatureFieldFree(EC_T_INTFEATUREFIELD_DESC* pFeatures, EC_T_MEMORY_LOGGER* pMLog)
{
    if (pFeatures == EC_NULL) {
        return;
    }
    EcCfgFree(pMLog, pFeatures->szDevicename, pFeatures->wDevicenameSize);
    EcCfgFree(pMLog, pFeatures->szHardwareversion, pFeatures->wHardwareversionSize);
    EcCfgFree(pMLog, pFeatures->szSoftwareversion, pFeatures->wSoftwareversionSize);
    EcCfgFree(pMLog, pFeatures, sizeof(*pFeatures));
}

EC_T_INTFEATUREFIELD_DESC* EcFeatureFieldCreate(EC_T_DWORD dwSupportedFeatures, EC_T_MEMORY_LOGGER* pMLog)
{
    EC_T_INTFEATUREFIELD_DESC* pFeatures = (EC_T_INTFEATUREFIELD_DESC*)EcCfgAlloc(pMLog, sizeof(EC_T_INTFEATUREFIELD_DESC));
    if (pFeatures == EC_NULL) {
        return EC_NULL;
    }
    EcFeatureFieldSetCtorDefaults(pFeatures);
    pFeatures->bTopologyChangeAutoMode    = EC_TRUE;
    pFeatures->dwTopologyChangeDelay      = 1000;
    pFeatures->oHCMode                    = echm_automatic;
    pFeatures->bNotifyUnexpectedBusSlaves = EC_TRUE;
    EcFeatureFieldSetDefaultTimeouts(pFeatures, EC_NULL);
    for (EC_T_DWORD i = 0; i < 4; i++) {
        pFeatures->m_abReadEEPROMEntry[i] = EC_TRUE;
    }
    for (EC_T_DWORD i = 0; i < EC_FF_NUM_CHECK_EEPROM_ENTRIES; i++) {
        pFeatures->m_aeCheckEEPROMEntry[i] = eCheckEEPROMEntry_ANY;
    }
    pFeatures->bDcDefault                    = EC_TRUE;
    pFeatures->dwSupportedFeatures           = dwSupportedFeatures;
    pFeatures->dwVendorID                    = 0x564C;
    pFeatures->dwProductcode                 = 0x726F7571;
    pFeatures->dwRevision                    = 0x0300010C;
    pFeatures->bAddVarsForSpecificDataTypes  = EC_TRUE;
    pFeatures->bErrorOnLineCrossed           = EC_TRUE;
    pFeatures->bNotifyNotConnectedPortA      = EC_TRUE;
    pFeatures->bNotifyUnexpectedConnectedPort = EC_TRUE;
    pFeatures->bGenEniAssignEepromBackToEcat = EC_TRUE;
    pFeatures->dwBlockNodeTimeout            = 5000;

    /* sizes are set as each string is allocated, so a failure frees exactly
     * what exists */
    pFeatures->szDevicename = AllocString(pMLog, C_wDevicenameSize);
    if (pFeatures->szDevicename == EC_NULL) {
        EcFeatureFieldFree(pFeatures, pMLog);
        return EC_NULL;
    }
    pFeatures->wDevicenameSize = C_wDevicenameSize;
    memcpy(pFeatures->szDevicename, C_szDevicename, sizeof(C_szDevicename));

    pFeatures->szHardwareversion = AllocString(pMLog, C_wVersionSize);
    if (pFeatures->szHardwareversion == EC_NULL) {
        EcFeatureFieldFree(pFeatures, pMLog);
        return EC_NULL;
    }
    pFeatures->wHardwareversionSize = C_wVersionSize;
    EcSnprintf(pFeatures->szHardwareversion, C_wVersionSize, "V%d.%d.%d.%02d", 3, 0, 1, 12);

    pFeatures->szSoftwareversion = AllocString(pMLog, C_wVersionSize);
    if (pFeatures->szSoftwareversion == EC_NULL) {
        EcFeatureFieldFree(pFeatures, pMLog);
        return EC_NULL;
    }
    pFeatures->wSoftwareversionSize = C_wVersionSize;
    memcpy(pFeatures->szSoftwareversion, pFeatures->szHardwareversion, C_wVersionSize);
    return pFeatures;
}

static EC_T_DWORD ValueOrDefault(EC_T_DWORD dwValue, EC_T_DWORD dwDefault)
{
    return (dwValue != 0) ? dwValue : dwDefault;
}

EC_T_VOID EcFeatureFieldSetDefaultTimeouts(EC_T_INTFEATUREFIELD_DESC* pFeatures,
                                           const EC_T_MASTERDEFAULTTIMEOUTS_DESC* pDefaultTimeoutsDesc)
{
    EC_T_MASTERDEFAULTTIMEOUTS_DESC oDesc = {0, 0, 0, 0, 0};
    if (pDefaultTimeoutsDesc != EC_NULL) {
        oDesc = *pDefaultTimeoutsDesc;
    }
    pFeatures->dwStateChangeDefaultTimeout = ValueOrDefault(oDesc.dwMasterStateChange, EC_FF_DEFAULT_STATECHANGE_TIMEOUT);
    pFeatures->dwInitCmdRetryTimeout       = ValueOrDefault(oDesc.dwInitCmdRetry, EC_FF_DEFAULT_INITCMD_RETRY_TIMEOUT);
    pFeatures->dwMbxCmdTimeout             = ValueOrDefault(oDesc.dwMbxCmd, EC_FF_DEFAULT_MBXCMD_TIMEOUT);
    pFeatures->dwDefaultMbxPolling         = ValueOrDefault(oDesc.dwMbxPolling, EC_FF_DEFAULT_MBX_POLLING);
    pFeatures->dwDcmInSyncTimeout          = ValueOrDefault(oDesc.dwDcmInSync, EC_FF_DEFAULT_DCM_INSYNC_TIMEOUT);
}
