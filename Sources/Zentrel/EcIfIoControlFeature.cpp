/*
 * Io-control dispatcher: the codes that set a member of the master's feature
 * field, with the rules some of them carry (options that exclude each other,
 * options fixed once the configuration is applied, the cyclic frame layout).
 */
#include "EcIfIoControl.h"

#include "EcError.h"
#include "EcIoctlCodes.h"
#include "EcLog.h"
#include "EcMaster.h"

namespace {

// Writes the settings of the master's feature field, plain flags through a table and the rest
// through a switch. EcIoctlFeature searches C_aFlags for the code; a hit goes to SetFlag, which
// checks the rules of that row and stores the value through its member pointer, and a miss falls
// to the switch, where the frame layout has its own checks in SetCycFrameLayout. The handlers
// change m_FeatureField in place, so an accepted value is there for later calls to test. Flags
// fixed by the configuration have to be set before it is applied.
typedef EC_T_BOOL EC_T_INTFEATUREFIELD_DESC::*T_FLAG_MEMBER;

// One row of the flag table: the code, the member it sets, how the input word is turned into a
// value, and whether an applied configuration locks it.
typedef struct
{
    // The search key. The first matching row wins, so a code may have only one row.
    EC_T_DWORD    dwCode;
    // A pointer to member, which lets SetFlag serve all rows with one assignment; only EC_T_BOOL
    // members fit.
    T_FLAG_MEMBER pbMember;
    EC_T_BOOL     bZeroOne;      /* any non-zero word stores 1; else the word is stored as it is */
    EC_T_BOOL     bFixedByConfig; /* refused once the configuration is applied */
} T_FLAG_SETTING;

// The last two columns are bZeroOne and bFixedByConfig, in that order. The EC_IOCTL_SB_ rows store
// the word as it comes, so 2 stays 2, while the rows above them turn 2 into 1. Only the cyclic
// command WKC adjustment and the deferred EoE switching are locked by the configuration.
const T_FLAG_SETTING C_aFlags[] = {
    {EC_IOCTL_ONLY_PROCESS_DATA_IN_IMAGE, &EC_T_INTFEATUREFIELD_DESC::bOnlyProcDataInImage, EC_TRUE, EC_FALSE},
    {EC_IOCTL_ALL_SLAVES_MUST_REACH_MASTER_STATE, &EC_T_INTFEATUREFIELD_DESC::bAllSlavesMustReachState, EC_TRUE,
     EC_FALSE},
    {EC_IOCTL_SET_COPYINFO_IN_SENDCYCFRAMES, &EC_T_INTFEATUREFIELD_DESC::bCopyInfoInSendCycFrames, EC_TRUE, EC_FALSE},
    {EC_IOCTL_ADDITIONAL_VARIABLES_FOR_SPECIFIC_DATA_TYPES, &EC_T_INTFEATUREFIELD_DESC::bAddVarsForSpecificDataTypes,
     EC_TRUE, EC_FALSE},
    {EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR, &EC_T_INTFEATUREFIELD_DESC::bIgnoreInputsOnWkcError, EC_TRUE, EC_FALSE},
    {EC_IOCTL_SET_GENENI_ASSIGN_EEPROM_BACK_TO_ECAT, &EC_T_INTFEATUREFIELD_DESC::bGenEniAssignEepromBackToEcat,
     EC_TRUE, EC_FALSE},
    {EC_IOCTL_SET_AUTO_ACK_AL_STATUS_ERROR_ENABLED, &EC_T_INTFEATUREFIELD_DESC::bAutoAckAlStatusError, EC_TRUE,
     EC_FALSE},
    {EC_IOCTL_SET_AUTO_ADJUST_CYCCMD_WKC_ENABLED, &EC_T_INTFEATUREFIELD_DESC::bAutoAdjustCycCmdWkc, EC_TRUE, EC_TRUE},
    {EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED, &EC_T_INTFEATUREFIELD_DESC::bSplittedFrameProcessing, EC_TRUE,
     EC_FALSE},
    {EC_IOCTL_SET_ADJUST_CYCFRAMES_AFTER_SLAVES_STATE_CHANGE,
     &EC_T_INTFEATUREFIELD_DESC::bAdjustCycFramesAfterslavesStateChange, EC_TRUE, EC_FALSE},
    {EC_IOCTL_SET_EOE_DEFFERED_SWITCHING_ENABLED, &EC_T_INTFEATUREFIELD_DESC::bEoeDeferredSwitching, EC_TRUE, EC_TRUE},
    {EC_IOCTL_SET_NEW_BUSSLAVES_TO_INIT, &EC_T_INTFEATUREFIELD_DESC::bNewBusSlavesToInit, EC_TRUE, EC_FALSE},
    {EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO, &EC_T_INTFEATUREFIELD_DESC::bZeroInputsOnWkcZero, EC_TRUE, EC_FALSE},
    {EC_IOCTL_DC_FIRST_DC_SLV_AS_REF_CLOCK, &EC_T_INTFEATUREFIELD_DESC::bFirstDcSlaveAsRefClock, EC_TRUE, EC_FALSE},
    {EC_IOCTL_SB_SET_ERROR_ON_CROSSED_LINES, &EC_T_INTFEATUREFIELD_DESC::bErrorOnLineCrossed, EC_FALSE, EC_FALSE},
    {EC_IOCTL_SB_SET_TOPOLOGY_CHANGE_AUTO_MODE, &EC_T_INTFEATUREFIELD_DESC::bTopologyChangeAutoMode, EC_FALSE,
     EC_FALSE},
    {EC_IOCTL_SB_NOTIFY_UNEXPECTED_BUS_SLAVES, &EC_T_INTFEATUREFIELD_DESC::bNotifyUnexpectedBusSlaves, EC_FALSE,
     EC_FALSE},
    {EC_IOCTL_SB_SET_RED_ENHANCED_LINE_CROSSED_DETECTION_ENABLED,
     &EC_T_INTFEATUREFIELD_DESC::bRedEnhancedLineCrossedDetectionEnabled, EC_FALSE, EC_FALSE},
    {EC_IOCTL_SB_SET_NOTIFY_NOT_CONNECTED_PORT_A, &EC_T_INTFEATUREFIELD_DESC::bNotifyNotConnectedPortA, EC_FALSE,
     EC_FALSE},
    {EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT, &EC_T_INTFEATUREFIELD_DESC::bNotifyUnexpectedConnectedPort,
     EC_FALSE, EC_FALSE},
    {EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED, &EC_T_INTFEATUREFIELD_DESC::bJunctionRedundancyEnabled, EC_FALSE,
     EC_FALSE},
    {EC_IOCTL_SB_SET_ERROR_ON_LINE_BREAK, &EC_T_INTFEATUREFIELD_DESC::bErrorOnLineBreak, EC_FALSE, EC_FALSE},
};

/* the highest cyclic frame layout the master knows */
const EC_T_DWORD C_dwMaxCycFrameLayout = eCycFrameLayout_IN_DMA;

/* io-control 52: FIXED keeps no room for trace data or the sync-window read; a value past the known layouts
 * would pick no frame set-up at all */
EC_T_DWORD SetCycFrameLayout(CQuorInterface& oIf, EC_T_DWORD dwLayout)
{
    EC_T_INTFEATUREFIELD_DESC* pFeatures = &oIf.m_oVelEcatDesc.poMaster->m_FeatureField;
    // Checked on the plain word before the cast below, so no value outside the enumeration's known
    // range is ever stored by this function. The bound itself, eCycFrameLayout_IN_DMA, is
    // accepted.
    if (dwLayout > C_dwMaxCycFrameLayout) {
        return EC_E_INVALIDPARM;
    }
    // The comparison leans on the order of the enumeration: with master redundancy on, FIXED and
    // every layout numbered above it are refused. A new layout's place in the enumeration
    // therefore decides whether redundancy allows it.
    if ((dwLayout >= eCycFrameLayout_FIXED) && EcIoctlMasterRedEnabled(oIf)) {
        return EC_E_NOTSUPPORTED;
    }
    // Either feature alone is enough to refuse FIXED: a trace size of 1 does so even with
    // sync-window monitoring off. Other layouts skip this test.
    if ((dwLayout == eCycFrameLayout_FIXED) &&
        ((pFeatures->wTraceDataSize != 0) || pFeatures->bAddBrdSyncWindowMonitoring)) {
        return EC_E_NOTSUPPORTED;
    }
    // Written only after all the refusals, so a rejected call leaves the layout in force as it
    // was.
    pFeatures->eCycFrameLayout = (EC_T_CYCFRAME_LAYOUT)dwLayout;
    return EC_E_NOERROR;
}

/* a flag of the table, with the rules that tie it to others */
EC_T_DWORD SetFlag(CQuorInterface& oIf, const T_FLAG_SETTING& oFlag, const CEcIoctlCall& oCall)
{
    CZentrel*                  poMaster  = oIf.m_oVelEcatDesc.poMaster;
    EC_T_INTFEATUREFIELD_DESC* pFeatures = &poMaster->m_FeatureField;
    // The refusals come before the field is touched. For a locked flag the word is not even looked
    // at, so asking for the value already set fails as well.
    if (oFlag.bFixedByConfig && poMaster->m_bConfigured) {
        return EC_E_INVALIDSTATE;
    }
    // The table has no column for this rule, so the code is tested by hand. It stands before the
    // word is read, so with master redundancy on even a request to switch the notification off is
    // refused.
    if ((oCall.Code() == EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT) && EcIoctlMasterRedEnabled(oIf)) {
        EC_LOGMSG(&oIf.m_oLogParms, EC_LOG_LEVEL_ERROR,
                  "EC_IOCTL_SB_SET_NOTIFY_UNEXPECTED_CONNECTED_PORT: not supported if master redundancy enabled!\n");
        return EC_E_NOTSUPPORTED;
    }
    /* no parameter block at all switches "process data only" on */
    const EC_T_DWORD dwWord = oCall.HasInput() ? oCall.InWord() : 1;
    // With the word 5, a row with bZeroOne stores 1 and a row without it stores 5.
    const EC_T_BOOL  bValue = oFlag.bZeroOne ? ((dwWord != 0) ? EC_TRUE : EC_FALSE) : (EC_T_BOOL)dwWord;
    pFeatures->*oFlag.pbMember = bValue;
    // Options that exclude each other are settled in favour of the one switched on last. Switching
    // on zero inputs clears ignore inputs, and the reverse; switching either off does not bring
    // the other back.
    if (bValue) {
        switch (oCall.Code()) {
        case EC_IOCTL_SET_IGNORE_INPUTS_ON_WKC_ERROR:
            pFeatures->bZeroInputsOnWkcZero = EC_FALSE;
            break;
        case EC_IOCTL_SET_ZERO_INPUTS_ON_WKC_ZERO:
            pFeatures->bIgnoreInputsOnWkcError = EC_FALSE;
            break;
        // Junction redundancy drops both port notifications at once, so they do not stay on beside
        // it.
        case EC_IOCTL_SB_SET_JUNCTION_REDUNDANCY_ENABLED:
            pFeatures->bNotifyNotConnectedPortA       = EC_FALSE;
            pFeatures->bNotifyUnexpectedConnectedPort = EC_FALSE;
            break;
        default:
            break;
        }
    }
    // Stands outside the test above because the cyclic path has to learn of the change when the
    // flag is cleared as well as when it is set.
    if (oCall.Code() == EC_IOCTL_SET_SPLITTED_FRAME_PROCESSING_ENABLED) {
        /* split processing is a stage of the cyclic path */
        poMaster->MarkCycPathChanged();
    }
    return EC_E_NOERROR;
}

} // namespace

// The table is searched first, so the switch sees only codes without a row. Giving a row to a code
// that also has a case here would make that case unreachable.
EC_T_DWORD EcIoctlFeature(CQuorInterface& oIf, CEcIoctlCall& oCall)
{
    CZentrel*                  poMaster  = oIf.m_oVelEcatDesc.poMaster;
    EC_T_INTFEATUREFIELD_DESC* pFeatures = &poMaster->m_FeatureField;
    for (const T_FLAG_SETTING& oFlag : C_aFlags) {
        if (oFlag.dwCode == oCall.Code()) {
            return SetFlag(oIf, oFlag, oCall);
        }
    }
    switch (oCall.Code()) {
    case EC_IOCTL_SET_FRAME_RESPONSE_ERROR_NOTIFY_MASK:
        pFeatures->dwFrameResponseErrorNotifyMask = oCall.InWord();
        break;
    case EC_IOCTL_ADD_BRD_SYNC_WINDOW_MONITORING:
        // Switches on only; the input is not read, and a FIXED layout is refused from then on.
        pFeatures->bAddBrdSyncWindowMonitoring = EC_TRUE;
        break;
    case EC_IOCTL_REGISTER_CYCFRAME_RX_CB:
        pFeatures->oCycFrameRxCallbackDesc = oCall.In<EC_T_CYCFRAME_RX_CBDESC>();
        break;
    case EC_IOCTL_SET_PD_OFFSET_COMPAT_MODE:
        // Another switch without a way back here: the input is ignored and the master's copy
        // offset goes to 0 in the same call.
        pFeatures->bPdOffsetCompMode = EC_TRUE;
        poMaster->m_dwCopyOffset     = 0;
        break;
    case EC_IOCTL_SET_CYCFRAME_LAYOUT:
        // Returned directly, since the layout can be refused, whereas the cases that break end in
        // EC_E_NOERROR.
        return SetCycFrameLayout(oIf, oCall.InWord());
    case EC_IOCTL_SB_ENABLE:
        /* 0 keeps the time-out in force */
        if (oCall.InWord() != 0) {
            pFeatures->dwSBTimeout = oCall.InWord();
        }
        break;
    case EC_IOCTL_SLV_ALIAS_ENABLE:
        pFeatures->bSlaveAliasAddressing = EC_TRUE;
        break;
    default: /* EC_IOCTL_SB_SET_TOPOLOGY_CHANGED_DELAY */
        // Any code without a row or case lands here, so a new feature code needs one of its own or
        // its word would overwrite the topology change delay.
        pFeatures->dwTopologyChangeDelay = oCall.InWord();
        break;
    }
    return EC_E_NOERROR;
}
