/*
 * CZentrel: the feature field held by value, applied member by member and
 * handed out as a copy.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcSdoServ.h"

EC_T_DWORD CZentrel::SetFeatureField(EC_T_INTFEATUREFIELD_DESC* pFeatures)
{
    if (pFeatures == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    EC_T_INTFEATUREFIELD_DESC& oFf = m_FeatureField;
    oFf.dwSupportedFeatures         = pFeatures->dwSupportedFeatures;
    oFf.dwHCDetectionTimeout        = pFeatures->dwHCDetectionTimeout;
    oFf.dwStateChangeDefaultTimeout = pFeatures->dwStateChangeDefaultTimeout;
    oFf.bSlaveAliasAddressing       = pFeatures->bSlaveAliasAddressing;
    if (pFeatures->dwSBTimeout != 0) {
        oFf.dwSBTimeout = pFeatures->dwSBTimeout;
    }
    // The bus scan's EEPROM tables and the hot-connect mode are handed over once those components exist
    memcpy(oFf.m_abReadEEPROMEntry, pFeatures->m_abReadEEPROMEntry, sizeof(oFf.m_abReadEEPROMEntry));
    memcpy(oFf.m_abCheckEEPROMSetByIoctl, pFeatures->m_abCheckEEPROMSetByIoctl, sizeof(oFf.m_abCheckEEPROMSetByIoctl));
    memcpy(oFf.m_aeCheckEEPROMEntry, pFeatures->m_aeCheckEEPROMEntry, sizeof(oFf.m_aeCheckEEPROMEntry));
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->EntrySet_SetDCEnabled(m_bDCSupportEnabled);
    }
    oFf.bTopologyChangeAutoMode    = pFeatures->bTopologyChangeAutoMode;
    oFf.dwTopologyChangeDelay      = pFeatures->dwTopologyChangeDelay;
    oFf.oHCMode                    = pFeatures->oHCMode;
    oFf.bNotifyUnexpectedBusSlaves = pFeatures->bNotifyUnexpectedBusSlaves;
    oFf.dwInitCmdRetryTimeout      = pFeatures->dwInitCmdRetryTimeout;
    oFf.dwMbxCmdTimeout            = pFeatures->dwMbxCmdTimeout;
    oFf.dwDefaultMbxPolling        = pFeatures->dwDefaultMbxPolling;
    if (pFeatures->bPdOffsetCompMode) {
        oFf.bPdOffsetCompMode = EC_TRUE;
    }
    if (!pFeatures->bDcDefault) {
        // The clocks and the synchronisation controller are configured with them once they exist
        oFf.bAddBrdSyncWindowMonitoring = pFeatures->bAddBrdSyncWindowMonitoring;
        oFf.dwDcmInSyncTimeout          = pFeatures->dwDcmInSyncTimeout;
        oFf.DcConfig                    = pFeatures->DcConfig;
        oFf.DcmConfig                   = pFeatures->DcmConfig;
    }
    oFf.bFirstDcSlaveAsRefClock        = pFeatures->bFirstDcSlaveAsRefClock;
    oFf.dwNotificationMask             = pFeatures->dwNotificationMask;
    oFf.dwFrameResponseErrorNotifyMask = pFeatures->dwFrameResponseErrorNotifyMask;
    // The identity goes to object 0x1018 and the strings to 0x1008 to 0x100A once the dictionary is built
    if (!((pFeatures->eCycFrameLayout == eCycFrameLayout_FIXED) &&
          ((oFf.wTraceDataSize != 0) || oFf.bAddBrdSyncWindowMonitoring))) {
        oFf.eCycFrameLayout = pFeatures->eCycFrameLayout;
    }
    oFf.wTraceDataSize           = pFeatures->wTraceDataSize;
    oFf.bCopyInfoInSendCycFrames = pFeatures->bCopyInfoInSendCycFrames;
    oFf.bIgnoreInputsOnWkcError  = pFeatures->bIgnoreInputsOnWkcError;
    oFf.bZeroInputsOnWkcZero     = pFeatures->bZeroInputsOnWkcZero;
    if (oFf.bZeroInputsOnWkcZero) {
        oFf.bIgnoreInputsOnWkcError = EC_FALSE;
    }
    oFf.bAddVarsForSpecificDataTypes            = pFeatures->bAddVarsForSpecificDataTypes;
    oFf.bRedEnhancedLineCrossedDetectionEnabled = pFeatures->bRedEnhancedLineCrossedDetectionEnabled;
    oFf.bErrorOnLineBreak                       = pFeatures->bErrorOnLineBreak;
    oFf.bErrorOnLineCrossed                     = pFeatures->bErrorOnLineCrossed;
    oFf.bNotifyNotConnectedPortA                = pFeatures->bNotifyNotConnectedPortA;
    oFf.bNotifyUnexpectedConnectedPort          = pFeatures->bNotifyUnexpectedConnectedPort;
    oFf.bJunctionRedundancyEnabled              = pFeatures->bJunctionRedundancyEnabled;
    if (oFf.bJunctionRedundancyEnabled) {
        oFf.bNotifyNotConnectedPortA       = EC_FALSE;
        oFf.bNotifyUnexpectedConnectedPort = EC_FALSE;
    }
    oFf.bGenEniAssignEepromBackToEcat = pFeatures->bGenEniAssignEepromBackToEcat;
    oFf.bAutoAckAlStatusError         = pFeatures->bAutoAckAlStatusError;
    oFf.bAutoAdjustCycCmdWkc          = pFeatures->bAutoAdjustCycCmdWkc;
    oFf.bSplittedFrameProcessing      = pFeatures->bSplittedFrameProcessing;
    oFf.bNewBusSlavesToInit           = pFeatures->bNewBusSlavesToInit;
    return EC_E_NOERROR;
}

EC_T_INTFEATUREFIELD_DESC* CZentrel::GetFeatureField()
{
    // The live component values (EEPROM tables, hot-connect mode, clock and
    // controller configuration, identity and strings) are read back once those components exist
    EC_T_INTFEATUREFIELD_DESC* pCopy =
        (EC_T_INTFEATUREFIELD_DESC*)EcCfgAlloc(GetMemLog(), sizeof(EC_T_INTFEATUREFIELD_DESC));
    if (pCopy == EC_NULL) {
        return EC_NULL;
    }
    *pCopy                      = m_FeatureField;
    /* the strings belong to the feature field they were created with */
    pCopy->szDevicename         = EC_NULL;
    pCopy->szHardwareversion    = EC_NULL;
    pCopy->szSoftwareversion    = EC_NULL;
    pCopy->wDevicenameSize      = 0;
    pCopy->wHardwareversionSize = 0;
    pCopy->wSoftwareversionSize = 0;
    return pCopy;
}

EC_T_DWORD CZentrel::SetDefaultTimeouts(EC_T_MASTERDEFAULTTIMEOUTS_DESC* pDefaultTimeoutsDesc)
{
    EcFeatureFieldSetDefaultTimeouts(&m_FeatureField, pDefaultTimeoutsDesc);
    return EC_E_NOERROR;
}
