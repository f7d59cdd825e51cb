#include "EcSlave.h"

#include "EcBusSlave.h"
#include "EcCfgMem.h"
#include "EcMaster.h"

namespace {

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

const EC_T_WORD C_wTransitionBefore = 0x8000;
/* the auto-increment address of an absent slave */
const EC_T_WORD C_wAbsentAutoIncAddr = 1;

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

CEcSlave::CEcSlave(CZentrel* pMaster, EC_T_ENI_SLAVE* pEniSlave)
    : m_pMaster(pMaster),
      m_pEniSlave(pEniSlave),
      m_dwSlaveId(0xFFFFFFFF),
      m_wFixedAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wPhysAddr),
      m_wAutoIncAddr((pEniSlave == EC_NULL) ? (EC_T_WORD)0 : pEniSlave->wAutoIncAddr),
      m_ePresenceOnBus(eUNKNOWN),
      m_ePresenceNotified(eUNKNOWN),
      m_bIsPresenceValid(EC_FALSE),
      m_bIgnoreAbsence(EC_FALSE),
      m_bDeviceEmulation(EC_FALSE),
      m_pBusSlave(EC_NULL),
      m_pBusSlaveCandidate(EC_NULL),
      m_dwHCGroupId(0),
      m_bIsGHCGroupHead(EC_FALSE),
      m_eMaxState(DEVICE_STATE_UNKNOWN),
      m_bStateMachineStable(EC_TRUE),
      m_bDcSendSyncActivation(EC_FALSE),
      m_bDclSendConfiguration(EC_FALSE),
      m_bDcInitializationRequired(EC_FALSE),
      m_wCurrStateMachDevState(DEVICE_STATE_UNKNOWN),
      m_wReqStateMachDevState(DEVICE_STATE_UNKNOWN),
      m_wAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wUnexpStateCurAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_wUnexpStateExpAlStatusNotified(DEVICE_STATE_UNKNOWN),
      m_aCycCmdWkcList(EC_NULL),
      m_dwNumCycCmdWkc(0)
{
}

CEcSlave::~CEcSlave()
{
    FreeCycCmdWkcList();
}

EC_T_VOID CEcSlave::FreeCycCmdWkcList()
{
    EcCfgFree((m_pMaster == EC_NULL) ? EC_NULL : m_pMaster->GetMemLog(), m_aCycCmdWkcList,
              m_dwNumCycCmdWkc * sizeof(EC_T_CYC_CMD_WKC_DESC_ENTRY));
    m_aCycCmdWkcList = EC_NULL;
    m_dwNumCycCmdWkc = 0;
}

EC_T_VOID CEcSlave::ProcessCmdResult(EC_T_DWORD dwResult, EC_T_DWORD dwInvokeId, ETYPE_EC_CMD_HEADER* pEcCmdHeader)
{
    // Filled in with the slave init commands
    EC_UNREFPARM(dwResult);
    EC_UNREFPARM(dwInvokeId);
    EC_UNREFPARM(pEcCmdHeader);
}

EC_T_VOID CEcSlave::GetSlaveProp(EC_T_SLAVE_PROP* pSlaveProp) const
{
    EcSlavePropSet(pSlaveProp, m_wFixedAddr, m_wAutoIncAddr, GetName());
}

EC_T_VOID CEcSlave::SetSlavePresence(EC_T_BOOL bPresent)
{
    /* the first appearance of a mandatory slave is not news; nor is its first absence when every slave
     * must reach the requested state anyway */
    EC_T_BOOL bFirstOfMandatory = ((m_dwHCGroupId == 0) && (m_ePresenceNotified == eUNKNOWN)) ? EC_TRUE : EC_FALSE;
    if (bPresent) {
        if (m_ePresenceOnBus != ePRESENT) {
            m_ePresenceOnBus = ePRESENT;
            if (bFirstOfMandatory) {
                m_ePresenceNotified = ePRESENT;
            }
        }
        if (m_pBusSlave != EC_NULL) {
            m_wAutoIncAddr = m_pBusSlave->GetAutoIncAddr();
        }
    } else {
        if (m_ePresenceOnBus != eABSENT) {
            m_ePresenceOnBus = eABSENT;
            if (bFirstOfMandatory && AllSlavesMustReachState()) {
                m_ePresenceNotified = eABSENT;
            }
        }
        m_wAutoIncAddr = C_wAbsentAutoIncAddr;
    }
    m_bIsPresenceValid = EC_TRUE;
    if (m_bIsGHCGroupHead && (m_pMaster != EC_NULL)) {
        EC_T_HOTCONNECT_GROUP* pGroup = m_pMaster->m_oHotConnect.GetGroup(m_dwHCGroupId);
        if (pGroup != EC_NULL) {
            m_pMaster->m_oHotConnect.RefreshGroupActive(pGroup);
        }
    }
}

EC_T_VOID CEcSlave::NotifyPresence()
{
    if (!m_bIsPresenceValid || (m_ePresenceOnBus == eUNKNOWN) || (m_ePresenceOnBus == m_ePresenceNotified)) {
        return;
    }
    /* never reported before: an optional slave when it appears, a mandatory one when it is missing */
    EC_T_BOOL bReport = EC_TRUE;
    if (m_ePresenceNotified == eUNKNOWN) {
        bReport = (m_ePresenceOnBus == ePRESENT) ? (EC_T_BOOL)(m_dwHCGroupId != 0)
                                                 : (EC_T_BOOL)((m_dwHCGroupId == 0) && !AllSlavesMustReachState());
    }
    m_ePresenceNotified = m_ePresenceOnBus;
    if (bReport && (m_pMaster != EC_NULL)) {
        m_pMaster->NotifySlavePresence(m_wFixedAddr, (m_ePresenceOnBus == ePRESENT) ? EC_TRUE : EC_FALSE);
    }
}

EC_T_BOOL CEcSlave::AllSlavesMustReachState() const
{
    return ((m_pMaster != EC_NULL) && m_pMaster->m_FeatureField.bAllSlavesMustReachState) ? EC_TRUE : EC_FALSE;
}

EC_T_BOOL CEcSlave::GetIdentification(EC_T_WORD* pwIdentAdo, EC_T_WORD* pwValue) const
{
    EC_T_WORD wAdo   = (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wIdentificationAdo;
    EC_T_WORD wValue = (m_pEniSlave == EC_NULL) ? (EC_T_WORD)0 : m_pEniSlave->wIdentificationValue;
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
    for (EC_T_DWORD dwPort = 0; (dwPort < EC_SLAVE_NUM_PORTS) && (m_pEniSlave->szPhysics[dwPort] != '\0'); dwPort++) {
        EC_T_CHAR chPhysics = m_pEniSlave->szPhysics[dwPort];
        EC_T_BYTE byPort    = ((chPhysics == 'Y') || (chPhysics == 'H')) ? (EC_T_BYTE)3 : (chPhysics == 'K') ? (EC_T_BYTE)2 : (EC_T_BYTE)0;
        byDesc              = (EC_T_BYTE)(byDesc | (byPort << (2 * dwPort)));
    }
    return byDesc;
}

const EC_T_CHAR* CEcSlave::GetStateChangeName(EC_T_WORD wTransition)
{
    if (wTransition & C_wTransitionBefore) {
        return "BEFORE";
    }
    const TransitionText* pText = FindTransitionText(wTransition);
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
    if (wDeviceState == DEVICE_STATE_UNKNOWN) {
        return "UNKNOWN";
    }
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
