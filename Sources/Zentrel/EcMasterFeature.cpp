/*
 * CZentrel: the feature field: a new one with its defaults and owned strings,
 * the one held by value, applied member by member and handed out as a copy.
 */
#include "EcMaster.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcPrintf.h"
#include "EcString.h"
#include "EcSdoServ.h"

namespace {

// Creates, applies, reads back and frees the master's feature field. CreateFeatureField builds a
// separate field filled with defaults, and SetFeatureField spreads a field over m_FeatureField,
// the bus topology, the hot-connect object and the object dictionary. GetFeatureField gathers the
// values from those same places into a new copy, so a member stored elsewhere by the one has to be
// fetched from there by the other. Identity and strings pass through the dictionary by way of
// WriteIdentity and ReadIdentity. Fields from CreateFeatureField and GetFeatureField own their
// strings and are released with FreeFeatureField.
const EC_T_CHAR C_szDevicename[]  = "Zentrel";
const EC_T_WORD C_wDevicenameSize = 10;
const EC_T_WORD C_wVersionSize    = 14;

const EC_T_WORD C_wIdentityIndex = 0x1018;
const EC_T_WORD C_wFirstString   = 0x1008; /* device name, hardware and software version follow */
const EC_T_BYTE C_byIdentityEntries = 4;

/* the identity into 0x1018:1..4 and each non-empty string into 0x1008..0x100A, as forced writes: 0 or the
 * first failing write's status */
EC_T_DWORD WriteIdentity(CEcSdoServ* pOd, const EC_T_INTFEATUREFIELD_DESC* pF)
{
    const EC_T_DWORD adwId[] = {pF->dwVendorID, pF->dwProductcode, pF->dwRevision, pF->dwSerialnumber};
    // Subindex 0 of the identity object holds the entry count, so the values start at 1: i = 0
    // writes the vendor ID to 0x1018:1 and i = 3 the serial number to 0x1018:4.
    for (EC_T_BYTE i = 0; i < C_byIdentityEntries; i++) {
        EC_T_BYTE aby[sizeof(EC_T_DWORD)];
        EcSetDword(aby, adwId[i]);
        EC_T_DWORD dwRes =
            pOd->Write(C_wIdentityIndex, (EC_T_BYTE)(i + 1), sizeof(aby), EC_NULL, (EC_T_WORD*)aby, EC_FALSE, EC_TRUE);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    const EC_T_CHAR* const aszStr[] = {pF->szDevicename, pF->szHardwareversion, pF->szSoftwareversion};
    // Each size bounds the length count of its string below, so it has to be set along with the
    // pointer: a size of 0 makes the string count as empty.
    const EC_T_WORD        awSize[] = {pF->wDevicenameSize, pF->wHardwareversionSize, pF->wSoftwareversionSize};
    for (EC_T_WORD i = 0; i < 3; i++) {
        /* an empty string leaves the object empty (an empty write is refused) */
        const size_t nLen = (aszStr[i] == EC_NULL) ? 0 : EcStrLenBounded(aszStr[i], awSize[i]);
        if (nLen == 0) {
            continue;
        }
        // The index follows the array order: i = 0 writes the device name to 0x1008, i = 1 the
        // hardware version to 0x1009 and i = 2 the software version to 0x100A.
        EC_T_DWORD dwRes = pOd->Write((EC_T_WORD)(C_wFirstString + i), 0, (EC_T_DWORD)nLen, EC_NULL,
                                      (EC_T_WORD*)aszStr[i], EC_FALSE, EC_TRUE);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    return EC_E_NOERROR;
}

/* the identity and the strings back from the dictionary into a copy whose strings are NULL: 0, or 0x9811000A
 * with the strings allocated so far left in the copy */
EC_T_DWORD ReadIdentity(CEcSdoServ* pOd, EC_T_INTFEATUREFIELD_DESC* pCopy, EC_T_MEMORY_LOGGER* pMLog)
{
    EC_T_DWORD* const apdwId[] = {&pCopy->dwVendorID, &pCopy->dwProductcode, &pCopy->dwRevision,
                                  &pCopy->dwSerialnumber};
    for (EC_T_BYTE i = 0; i < C_byIdentityEntries; i++) {
        EC_T_BYTE aby[sizeof(EC_T_DWORD)];
        // A failed read is not an error here: the copy keeps the value it already had from
        // m_FeatureField.
        if (pOd->Read(C_wIdentityIndex, (EC_T_BYTE)(i + 1), sizeof(aby), EC_NULL, (EC_T_WORD*)aby, EC_FALSE) ==
            EC_E_NOERROR) {
            *apdwId[i] = EcGetDword(aby);
        }
    }
    EC_T_CHAR** const apszStr[] = {&pCopy->szDevicename, &pCopy->szHardwareversion, &pCopy->szSoftwareversion};
    EC_T_WORD* const  apwSize[] = {&pCopy->wDevicenameSize, &pCopy->wHardwareversionSize,
                                   &pCopy->wSoftwareversionSize};
    for (EC_T_WORD i = 0; i < 3; i++) {
        EC_T_WORD wBits = 0;
        // An object that is missing or empty leaves its string NULL with size 0, which matches the
        // empty strings WriteIdentity skips.
        if ((pOd->GetEntryBitLength((EC_T_WORD)(C_wFirstString + i), 0, &wBits) != EC_E_NOERROR) || (wBits == 0)) {
            continue;
        }
        // Bits are rounded up to whole bytes and one byte is added for the terminator: 56 bits
        // give 63 / 8 = 7, plus 1 makes 8.
        const EC_T_WORD wSize = (EC_T_WORD)((wBits + 7) / 8 + 1);
        EC_T_CHAR*      sz    = (EC_T_CHAR*)EcCfgAlloc(pMLog, wSize);
        if (sz == EC_NULL) {
            return EC_E_NOMEMORY;
        }
        *apszStr[i] = sz;
        *apwSize[i] = wSize;
        // Pointer and size are already in the copy at this point, so the caller's FreeFeatureField
        // also releases this string if the read runs out of memory.
        EC_T_DWORD dwRes = pOd->Read((EC_T_WORD)(C_wFirstString + i), 0, wSize, EC_NULL, (EC_T_WORD*)sz, EC_FALSE);
        sz[wSize - 1]    = '\0';
        // Only lack of memory ends the read-back; after another failure the loop goes on with the
        // next string.
        if (dwRes == EC_E_NOMEMORY) {
            return dwRes;
        }
    }
    return EC_E_NOERROR;
}

} // namespace

// Releases a field from CreateFeatureField or GetFeatureField together with its strings. It must
// not be given m_FeatureField, which is a member and not an allocation of its own. The size
// members have to be those used at allocation, since they are handed to EcCfgFree.
EC_T_VOID CZentrel::FreeFeatureField(EC_T_INTFEATUREFIELD_DESC* pFeatures, EC_T_MEMORY_LOGGER* pMLog)
{
    if (pFeatures == EC_NULL) {
        return;
    }
    // The strings go first, because their pointers and sizes are read from the structure freed
    // last.
    EcCfgFree(pMLog, pFeatures->szDevicename, pFeatures->wDevicenameSize);
    EcCfgFree(pMLog, pFeatures->szHardwareversion, pFeatures->wHardwareversionSize);
    EcCfgFree(pMLog, pFeatures->szSoftwareversion, pFeatures->wSoftwareversionSize);
    EcCfgFree(pMLog, pFeatures, sizeof(*pFeatures));
}

// Returns a field the caller owns, or NULL when one of its four allocations fails; in that case
// what was already allocated is freed again. Nothing in the master changes until the field is
// passed to SetFeatureField.
EC_T_INTFEATUREFIELD_DESC* CZentrel::CreateFeatureField(EC_T_DWORD dwSupportedFeatures, EC_T_MEMORY_LOGGER* pMLog)
{
    EC_T_INTFEATUREFIELD_DESC* pFeatures = (EC_T_INTFEATUREFIELD_DESC*)EcCfgAlloc(pMLog, sizeof(EC_T_INTFEATUREFIELD_DESC));
    if (pFeatures == EC_NULL) {
        return EC_NULL;
    }
    // The general defaults come first so that the assignments below can override them. The failure
    // paths further down also need string pointers not yet allocated to be NULL, since
    // FreeFeatureField passes on all three.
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
    pFeatures->szDevicename = (EC_T_CHAR*)EcCfgAlloc(pMLog, C_wDevicenameSize);
    if (pFeatures->szDevicename == EC_NULL) {
        FreeFeatureField(pFeatures, pMLog);
        return EC_NULL;
    }
    pFeatures->wDevicenameSize = C_wDevicenameSize;
    // Copies eight bytes, the seven letters and the terminator, into the buffer of ten.
    memcpy(pFeatures->szDevicename, C_szDevicename, sizeof(C_szDevicename));

    pFeatures->szHardwareversion = (EC_T_CHAR*)EcCfgAlloc(pMLog, C_wVersionSize);
    if (pFeatures->szHardwareversion == EC_NULL) {
        FreeFeatureField(pFeatures, pMLog);
        return EC_NULL;
    }
    pFeatures->wHardwareversionSize = C_wVersionSize;
    EcSnprintf(pFeatures->szHardwareversion, C_wVersionSize, "V%d.%d.%d.%02d", 3, 0, 1, 12);

    pFeatures->szSoftwareversion = (EC_T_CHAR*)EcCfgAlloc(pMLog, C_wVersionSize);
    if (pFeatures->szSoftwareversion == EC_NULL) {
        FreeFeatureField(pFeatures, pMLog);
        return EC_NULL;
    }
    pFeatures->wSoftwareversionSize = C_wVersionSize;
    // Copies the whole buffer of the hardware version, so that one has to be formatted before this
    // point and both strings start out equal.
    memcpy(pFeatures->szSoftwareversion, pFeatures->szHardwareversion, C_wVersionSize);
    return pFeatures;
}


// Applies the field member by member and leaves pFeatures with the caller. String pointers are not
// taken over: the texts go into the dictionary, and without an SDO service neither they nor the
// identity are stored. The steps are not undone on failure, so an error from the identity write
// leaves the members above it applied and those below it unchanged.
EC_T_DWORD CZentrel::SetFeatureField(EC_T_INTFEATUREFIELD_DESC* pFeatures)
{
    if (pFeatures == EC_NULL) {
        return EC_E_INVALIDPARM;
    }
    /* split processing, the frame layout and where copies run are among what it sets */
    MarkCycPathChanged();
    EC_T_INTFEATUREFIELD_DESC& oFf = m_FeatureField;
    oFf.dwSupportedFeatures         = pFeatures->dwSupportedFeatures;
    oFf.dwHCDetectionTimeout        = pFeatures->dwHCDetectionTimeout;
    oFf.dwStateChangeDefaultTimeout = pFeatures->dwStateChangeDefaultTimeout;
    oFf.bSlaveAliasAddressing       = pFeatures->bSlaveAliasAddressing;
    // Zero means keep the current value here, whereas the other time-outs are copied even when
    // they are 0.
    if (pFeatures->dwSBTimeout != 0) {
        oFf.dwSBTimeout = pFeatures->dwSBTimeout;
    }
    /* the bus scan's EEPROM checks live in the topology */
    if (m_pBusTopology != EC_NULL) {
        memcpy(m_pBusTopology->m_abReadEEPROMEntry, pFeatures->m_abReadEEPROMEntry,
               sizeof(m_pBusTopology->m_abReadEEPROMEntry));
        memcpy(m_pBusTopology->m_abCheckEEPROMSetByIoctl, pFeatures->m_abCheckEEPROMSetByIoctl,
               sizeof(m_pBusTopology->m_abCheckEEPROMSetByIoctl));
        memcpy(m_pBusTopology->m_aeCheckEEPROMEntry, pFeatures->m_aeCheckEEPROMEntry,
               sizeof(m_pBusTopology->m_aeCheckEEPROMEntry));
    }
    // The value comes from the master's own m_bDCSupportEnabled, not from the field being applied.
    if (m_pSDOService != EC_NULL) {
        m_pSDOService->EntrySet_SetDCEnabled(m_bDCSupportEnabled);
    }
    oFf.bTopologyChangeAutoMode    = pFeatures->bTopologyChangeAutoMode;
    oFf.dwTopologyChangeDelay      = pFeatures->dwTopologyChangeDelay;
    // The mode is kept in the hot-connect object, which is why GetFeatureField fetches it from
    // there and not from m_FeatureField.
    m_oHotConnect.SetMode(pFeatures->oHCMode);
    oFf.bNotifyUnexpectedBusSlaves = pFeatures->bNotifyUnexpectedBusSlaves;
    oFf.dwInitCmdRetryTimeout      = pFeatures->dwInitCmdRetryTimeout;
    oFf.dwMbxCmdTimeout            = pFeatures->dwMbxCmdTimeout;
    oFf.dwDefaultMbxPolling        = pFeatures->dwDefaultMbxPolling;
    // This can only be switched on: a field with the flag cleared leaves an earlier EC_TRUE and
    // the zeroed copy offset as they are.
    if (pFeatures->bPdOffsetCompMode) {
        oFf.bPdOffsetCompMode = EC_TRUE;
        m_dwCopyOffset        = 0;
    }
    // With bDcDefault set, the four members below are ignored and the present ones stay.
    // CreateFeatureField sets it, so a caller who starts from that field and wants its own clock
    // settings has to clear it first.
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
    if (m_pSDOService != EC_NULL) {
        EC_T_DWORD dwRes = WriteIdentity(m_pSDOService, pFeatures);
        if (dwRes != EC_E_NOERROR) {
            return dwRes;
        }
    }
    // A request for the fixed layout is passed over without an error while trace data or the sync
    // window monitoring is in use, and the previous layout stays. The trace size tested is the one
    // in force before this call, as the new one is stored only afterwards.
    if (!((pFeatures->eCycFrameLayout == eCycFrameLayout_FIXED) &&
          ((oFf.wTraceDataSize != 0) || oFf.bAddBrdSyncWindowMonitoring))) {
        oFf.eCycFrameLayout = pFeatures->eCycFrameLayout;
    }
    oFf.wTraceDataSize           = pFeatures->wTraceDataSize;
    oFf.bCopyInfoInSendCycFrames = pFeatures->bCopyInfoInSendCycFrames;
    oFf.bIgnoreInputsOnWkcError  = pFeatures->bIgnoreInputsOnWkcError;
    oFf.bZeroInputsOnWkcZero     = pFeatures->bZeroInputsOnWkcZero;
    // Zeroing takes precedence: if both flags are requested, bIgnoreInputsOnWkcError ends up
    // EC_FALSE.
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
    // Junction redundancy turns both port notifications off whatever the field asks for, so this
    // has to follow their assignments above, which would otherwise switch them on again.
    if (oFf.bJunctionRedundancyEnabled) {
        oFf.bNotifyNotConnectedPortA       = EC_FALSE;
        oFf.bNotifyUnexpectedConnectedPort = EC_FALSE;
    }
    oFf.bGenEniAssignEepromBackToEcat = pFeatures->bGenEniAssignEepromBackToEcat;
    oFf.bAutoAckAlStatusError         = pFeatures->bAutoAckAlStatusError;
    oFf.bAutoAdjustCycCmdWkc          = pFeatures->bAutoAdjustCycCmdWkc;
    // Setting the flag creates no stores. CreateCycEntryRxStore does that when it next runs with
    // the flag set, and until stores exist ProcessStoredCycFrames rejects a single entry.
    oFf.bSplittedFrameProcessing      = pFeatures->bSplittedFrameProcessing;
    oFf.bNewBusSlavesToInit           = pFeatures->bNewBusSlavesToInit;
    return EC_E_NOERROR;
}

// Returns a copy the caller owns and has to release with FreeFeatureField, or NULL when memory
// runs out. Later changes to the copy do not reach the master unless it is passed to
// SetFeatureField.
EC_T_INTFEATUREFIELD_DESC* CZentrel::GetFeatureField()
{
    // The clock and controller configuration are read back once the clocks hold them
    EC_T_INTFEATUREFIELD_DESC* pCopy =
        (EC_T_INTFEATUREFIELD_DESC*)EcCfgAlloc(GetMemLog(), sizeof(EC_T_INTFEATUREFIELD_DESC));
    if (pCopy == EC_NULL) {
        return EC_NULL;
    }
    *pCopy = m_FeatureField;
    // Overrides what the plain copy brought along, because SetFeatureField writes these arrays to
    // the topology and not to m_FeatureField.
    if (m_pBusTopology != EC_NULL) {
        memcpy(pCopy->m_abReadEEPROMEntry, m_pBusTopology->m_abReadEEPROMEntry, sizeof(pCopy->m_abReadEEPROMEntry));
        memcpy(pCopy->m_abCheckEEPROMSetByIoctl, m_pBusTopology->m_abCheckEEPROMSetByIoctl,
               sizeof(pCopy->m_abCheckEEPROMSetByIoctl));
        memcpy(pCopy->m_aeCheckEEPROMEntry, m_pBusTopology->m_aeCheckEEPROMEntry, sizeof(pCopy->m_aeCheckEEPROMEntry));
    }
    pCopy->oHCMode = m_oHotConnect.m_oHCMode;
    /* the strings of m_FeatureField belong to the feature field they were created with: the copy gets its own,
     * read back from the dictionary with the identity */
    pCopy->szDevicename         = EC_NULL;
    pCopy->szHardwareversion    = EC_NULL;
    pCopy->szSoftwareversion    = EC_NULL;
    // Sizes are cleared together with the pointers, and before ReadIdentity: if that fails, the
    // copy is freed, and pointers still shared with m_FeatureField would be freed with it.
    pCopy->wDevicenameSize      = 0;
    pCopy->wHardwareversionSize = 0;
    pCopy->wSoftwareversionSize = 0;
    // Without an SDO service the copy is still returned, with the identity values of
    // m_FeatureField and NULL strings.
    if ((m_pSDOService != EC_NULL) && (ReadIdentity(m_pSDOService, pCopy, GetMemLog()) != EC_E_NOERROR)) {
        FreeFeatureField(pCopy, GetMemLog());
        return EC_NULL;
    }
    return pCopy;
}

// Changes the time-outs in m_FeatureField only and reports success in each case. The description
// may be NULL, as CreateFeatureField calls the same helper that way.
EC_T_DWORD CZentrel::SetDefaultTimeouts(EC_T_MASTERDEFAULTTIMEOUTS_DESC* pDefaultTimeoutsDesc)
{
    EcFeatureFieldSetDefaultTimeouts(&m_FeatureField, pDefaultTimeoutsDesc);
    return EC_E_NOERROR;
}
