/*
 * CEcSlave: construction, initialisation, teardown, identity and texts.
 */
#include "EcSlave.h"

#include <string.h>

#include "EcCfgMem.h"
#include "EcError.h"
#include "EcMaster.h"
#include "EcOs.h"

namespace {

// One row of the text table. The code is matched as a whole, so a combination has a text only if
// it has a row of its own.
struct TransitionText
{
    EC_T_WORD        wTransition;
    const EC_T_CHAR* szName;
    const EC_T_CHAR* szShort;
};

/* the single transitions and the combinations that log lines name */
constexpr TransitionText C_aTransitionTexts[] = {
    {0x0001, "INIT to PREOP", "IP"},
    {0x0002, "PREOP to SAFEOP", "PS"},
    {0x0003, "IP+PS", "IP+PS"},
    {0x0004, "PREOP to INIT", "PI"},
    {0x0008, "SAFEOP to PREOP", "SP"},
    {0x0010, "SAFEOP to OP", "SO"},
    {0x0020, "SAFEOP to INIT", "SI"},
    {0x0040, "OP to SAFEOP", "OS"},
    {0x0080, "OP to PREOP", "OP"},
    {0x0088, "BACKTO PREOP", "BACKTO_P"},
    {0x0100, "OP to INIT", "OI"},
    {0x0120, "SO to INIT", "SO_I"},
    {0x0124, "OSP to INIT", "OSP_I"},
    {0x0125, "OSP to INIT, INIT to PREOP", "OSP_I+I_P"},
    {0x01A8, "SP to SI, OP to OI", "SP+SI+OP+OI"},
    {0x01A9, "ISO to PREOP, SO to INIT", "IP+SP+SI+OP+OI"},
    {0x0200, "INIT to BOOT", "IB"},
    {0x0201, "INIT to PB", "I_PB"},
    {0x0325, "OSP to INIT, INIT to BP", "OSP_I+I_BP"},
    {0x0400, "BOOT to INIT", "BI"},
    {0x0401, "BI+IP", "BI+IP"},
    {0x0524, "BACKTO INIT", "BACKTO_I"},
    {0x0525, "IP+PI+BI+SI+OI", "IP+PI+BI+SI+OI"},
    {0x0800, "INIT to INIT", "II"},
    {0x1000, "PREOP to PREOP", "PP"},
    {0x7FFE, "ADDRESS ERROR", "ADR_ERR"},
    {0x7FFF, "INITCMD FAILURE", "FAIL"},
};

// Flag on top of a transition code. The text functions test it before the table, so 0x8001 gives
// "BEFORE" whatever the lower bits say.
const EC_T_WORD C_wTransitionBefore = 0x8000;

/* the single transitions and the state each leads to */
struct TransitionTarget
{
    EC_T_WORD wTransition;
    EC_T_WORD wTarget;
};
// Only single transitions have a row, since a combination such as 0x0003 has no one target. A new
// transition code needs a row here, or GetTargetState answers DEVICE_STATE_UNKNOWN for it.
constexpr TransitionTarget C_aTransitionTargets[] = {
    {EC_TRANSITION_I_P, eEcatState_PREOP},  {EC_TRANSITION_P_S, eEcatState_SAFEOP}, {EC_TRANSITION_P_I, eEcatState_INIT},
    {EC_TRANSITION_S_P, eEcatState_PREOP},  {EC_TRANSITION_S_O, eEcatState_OP},     {EC_TRANSITION_S_I, eEcatState_INIT},
    {EC_TRANSITION_O_S, eEcatState_SAFEOP}, {EC_TRANSITION_O_P, eEcatState_PREOP},  {EC_TRANSITION_O_I, eEcatState_INIT},
    {EC_TRANSITION_I_B, eEcatState_BOOTSTRAP}, {EC_TRANSITION_B_I, eEcatState_INIT}, {EC_TRANSITION_I_I, eEcatState_INIT},
    {EC_TRANSITION_P_P, eEcatState_PREOP},
};

/* EEPROM word addresses of the identity */
const EC_T_WORD C_wEepVendorId    = 8;
const EC_T_WORD C_wEepProductCode = 10;
const EC_T_WORD C_wEepRevision    = 12;
const EC_T_WORD C_wEepSerial      = 14;

EC_T_MEMORY_LOGGER* MemLog(const CZentrel* pMaster)
{
    // A slave may exist without a master; its memory is then released without a log to book it
    // off.
    return (pMaster == EC_NULL) ? EC_NULL : pMaster->GetMemLog();
}

const TransitionText* FindTransitionText(EC_T_WORD wTransition)
{
    for (const TransitionText& oText : C_aTransitionTexts) {
        if (oText.wTransition == wTransition) {
            return &oText;
        }
    }
    return EC_NULL;
}

} // namespace

// The slave starts unpaired, with unknown state and presence and nothing requested. Both addresses
// are copied from the ENI record, so they can change later while GetCfgFixedAddr keeps returning
// the configured one. The record itself is referenced, not copied, and must outlive the slave.
CEcSlave::CEcSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave, CEcDevice* poEcDevice)
    : m_pMaster(pMaster),
      m_poEcDevice(poEcDevice),
      m_pBusSlave(EC_NULL),
      m_pBusSlaveCandidate(EC_NULL),
      m_poSlaveLock(EC_NULL),
      m_pEniSlave(pEniSlave),
      m_bIsExtended(EC_FALSE),
      m_bExtendedDcUnit(EC_FALSE),
      m_dwSlaveId(0xFFFFFFFF),
      m_wFixedAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wPhysAddr),
      m_wAutoIncAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wAutoIncAddr),
      m_bDeviceEmulation(EC_FALSE),
      m_wAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wUnexpStateCurAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wUnexpStateExpAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wCurrStateMachDevState(DEVICE_STATE_UNKNOWN),
      m_wReqStateMachDevState(DEVICE_STATE_UNKNOWN),
      m_ppInitCmds(EC_NULL),
      m_wInitCmdsCount(0),
      m_wMaxNumInitCmds(0),
      m_wInitCmdsCurrent(EC_SLAVE_NO_INITCMD),
      m_wMasterInitCmdsCurrent(EC_SLAVE_NO_INITCMD),
      m_wActTransition(0),
      m_bStateMachineStable(EC_FALSE),
      m_bStandardInitCmdsFirst(EC_FALSE),
      m_bStandardInitCmdsDone(EC_FALSE),
      m_bInitCmdFailedError(EC_FALSE),
      m_aCycCmdWkcList(EC_NULL),
      m_dwNumCycCmdWkc(0),
      m_bCycCmdWkcErrorNotifyMasked(EC_FALSE),
      m_wWkcStateInEntries(0),
      m_wWkcStateOutEntries(0),
      m_bEnableLinkMessages(EC_FALSE),
      m_ePresenceOnBus(eUNKNOWN),
      m_ePresenceNotified(eUNKNOWN),
      m_bIsPresenceValid(EC_TRUE),
      m_bIgnoreAbsence(EC_FALSE),
      m_eMaxState(eEcatState_OP),
      m_bIsGHCGroupHead(EC_FALSE),
      m_dwHCGroupId(0),
      m_wSyncManagerEnabled(0),
      m_bCancelStateMachine(EC_FALSE),
      m_bDcSendSyncActivation(EC_FALSE),
      m_bDclSendConfiguration(EC_FALSE),
      m_bDcInitializationRequired(EC_FALSE),
      m_qwDcStartTime(0),
      m_wDcStartTimeInitCmdIdx(EC_SLAVE_NO_INITCMD),
      m_bRemoveOnTimer(EC_FALSE)
{
    memset(m_awWkcStateDiagOffsIn, 0, sizeof(m_awWkcStateDiagOffsIn));
    memset(m_awWkcStateDiagOffsOut, 0, sizeof(m_awWkcStateDiagOffsOut));
    // With no init command running at the start, neither timer may appear to be counting or
    // elapsed.
    m_oInitCmdTimeout.Stop();
    m_oInitCmdRetryTimeout.Stop();
}

CEcSlave::~CEcSlave()
{
    FreeCycCmdWkcList();
    // The size booked off comes from the capacity m_wMaxNumInitCmds, not from the number of
    // commands in use, and must be computed before the member is zeroed. Only the pointer array is
    // released; the commands it points to belong to the configuration.
    EcCfgFree(MemLog(m_pMaster), m_ppInitCmds, (size_t)m_wMaxNumInitCmds * sizeof(EcInitCmdDesc*));
    m_ppInitCmds      = EC_NULL;
    m_wMaxNumInitCmds = 0;
    m_wInitCmdsCount  = 0;
    // A slave without a mailbox normally has no lock, so the pointer is still NULL from the
    // constructor.
    if (m_poSlaveLock != EC_NULL) {
        OsDeleteLock(m_poSlaveLock);
        m_poSlaveLock = EC_NULL;
    }
}

EC_T_DWORD CEcSlave::InitInstance(EC_T_ENI_SLAVE* pEniSlave)
{
    memset(m_awWkcStateDiagOffsIn, 0, sizeof(m_awWkcStateDiagOffsIn));
    memset(m_awWkcStateDiagOffsOut, 0, sizeof(m_awWkcStateDiagOffsOut));
    // The status of the list construction is the result of the initialisation, so a caller must
    // not use the slave's init commands after a failure.
    return BuildInitCmdList(pEniSlave);
}

EC_T_LOG_PARMS* CEcSlave::LogParms() const
{
    return (m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetLogParms();
}

EC_T_VOID CEcSlave::FreeCycCmdWkcList()
{
    // The byte count is derived from m_dwNumCycCmdWkc, which therefore has to match the allocation
    // until this point; pointer and count are reset together so that the list reads as empty
    // afterwards.
    EcCfgFree(MemLog(m_pMaster), m_aCycCmdWkcList, m_dwNumCycCmdWkc * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    m_aCycCmdWkcList = EC_NULL;
    m_dwNumCycCmdWkc = 0;
}

EC_T_DWORD CEcSlave::AddCoeInitCmds(struct _EC_T_ADD_COE_INITCMD_DESC_ENTRY* pEntries, EC_T_WORD wCount)
{
    EC_UNREFPARM(pEntries);
    EC_UNREFPARM(wCount);
    return EC_E_NOTSUPPORTED;
}

EC_T_BOOL CEcSlave::HasPendingRequests()
{
    // Both tests are virtual, so a derived slave that overrides them to cover further commands
    // changes this answer as well.
    return (AreInitCmdsActive() && !AreAllInitCmdsProcessed()) ? EC_TRUE : EC_FALSE;
}

EC_T_VOID CEcSlave::GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const
{
    // This reports the current station address in m_wFixedAddr, not the configured one. The
    // auto-increment address is read with one atomic load, as another thread may be changing it.
    EcSlavePropSet(pSlaveProp, m_wFixedAddr, EcWordLoadRelaxed(&m_wAutoIncAddr), GetName());
}

EC_T_DWORD CEcSlave::GetConfigValue(EC_T_WORD wAddr, EC_T_DWORD& dwVal) const
{
    if (m_pEniSlave == EC_NULL) {
        return EC_E_NOTFOUND;
    }
    // Only the first word address of each value is accepted: 8 returns the vendor id, while 9, its
    // second word, ends in EC_E_NOTFOUND. On that result dwVal is left untouched.
    switch (wAddr) {
    case C_wEepVendorId:
        dwVal = m_pEniSlave->dwVendorId;
        break;
    case C_wEepProductCode:
        dwVal = m_pEniSlave->dwProductCode;
        break;
    case C_wEepRevision:
        dwVal = m_pEniSlave->dwRevisionNumber;
        break;
    case C_wEepSerial:
        dwVal = m_pEniSlave->dwSerialNumber;
        break;
    default:
        return EC_E_NOTFOUND;
    }
    return EC_E_NOERROR;
}

EC_T_BOOL CEcSlave::GetIdentification(EC_T_WORD* pwIdentAdo, EC_T_WORD* pwValue) const
{
    EC_T_WORD wAdo   = (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wIdentificationAdo;
    EC_T_WORD wValue = (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wIdentificationValue;
    // The values are handed out even when the result is EC_FALSE, so a caller can see which of the
    // two is 0.
    if (pwIdentAdo != EC_NULL) {
        *pwIdentAdo = wAdo;
    }
    if (pwValue != EC_NULL) {
        *pwValue = wValue;
    }
    return ((wAdo != 0) && (wValue != 0)) ? EC_TRUE : EC_FALSE;
}

EC_T_BYTE CEcSlave::GetPhysicsDesc() const
{
    if (m_pEniSlave == EC_NULL) {
        return 0;
    }
    EC_T_BYTE byDesc = 0;
    // The text may be shorter than the number of ports; ports behind its end keep the value 0.
    for (EC_T_DWORD dwPort = 0; (dwPort < EC_SLAVE_NUM_PORTS) && (m_pEniSlave->szPhysics[dwPort] != '\0'); dwPort++) {
        EC_T_CHAR chPhysics = m_pEniSlave->szPhysics[dwPort];
        EC_T_BYTE byPort    = ((chPhysics == 'Y') || (chPhysics == 'H')) ? (EC_T_BYTE)3 : (chPhysics == 'K') ? (EC_T_BYTE)2 : (EC_T_BYTE)0;
        // Port n takes bits 2n and 2n + 1. "YKY" gives 3, then 2 shifted by 2 and 3 shifted by 4,
        // together 0x3B. An unlisted character counts as 0 but still uses up its port, so "Y Y"
        // gives 0x33.
        byDesc              = (EC_T_BYTE)(byDesc | (byPort << (2 * dwPort)));
    }
    return byDesc;
}

EC_T_WORD CEcSlave::GetTargetState(EC_T_WORD wTransition)
{
    // The comparison is for equality, not for a contained bit: 0x0002 leads to SAFEOP, but 0x0003
    // matches no row and yields DEVICE_STATE_UNKNOWN.
    for (const TransitionTarget& oTarget : C_aTransitionTargets) {
        if (oTarget.wTransition == wTransition) {
            return oTarget.wTarget;
        }
    }
    return DEVICE_STATE_UNKNOWN;
}

const EC_T_CHAR* CEcSlave::GetStateChangeName(EC_T_WORD wTransition)
{
    if (wTransition & C_wTransitionBefore) {
        return "BEFORE";
    }
    const TransitionText* pText = FindTransitionText(wTransition);
    // A code without a row, for example 0x0005, still yields a printable text, so log lines can
    // use the result without a NULL check.
    return (pText == EC_NULL) ? "invalid transition" : pText->szName;
}

const EC_T_CHAR* CEcSlave::GetStateChangeNameShort(EC_T_WORD wTransition)
{
    if (wTransition & C_wTransitionBefore) {
        return "BEFORE";
    }
    const TransitionText* pText = FindTransitionText(wTransition);
    return (pText == EC_NULL) ? "TRANS?" : pText->szShort;
}

const EC_T_CHAR* CEcSlave::GetDeviceStateText(EC_T_WORD wDeviceState)
{
    // This test has to come before the mask below: the low four bits of the unknown state are 0xF,
    // which would end in the default branch.
    if (wDeviceState == DEVICE_STATE_UNKNOWN) {
        return "UNKNOWN";
    }
    // Only the state bits select the text, so a known state with the error bit set is still named
    // by its state: 0x0014 reads "SAFE OPERATIONAL". The error bit matters only when the low bits
    // match no state.
    switch (wDeviceState & 0x000F) {
    case eEcatState_INIT:
        return "INIT";
    case eEcatState_PREOP:
        return "PRE OPERATIONAL";
    case eEcatState_BOOTSTRAP:
        return "BOOTSTRAP";
    case eEcatState_SAFEOP:
        return "SAFE OPERATIONAL";
    case eEcatState_OP:
        return "OPERATIONAL";
    default:
        return (wDeviceState & DEVICE_STATE_ERROR) ? "ERROR" : "INVALID STATE VALUE!!!";
    }
}
